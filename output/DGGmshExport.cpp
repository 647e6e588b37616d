// Gmsh views of one field of interest of the sensor being written
// (DGSensor::current): over the leaf faces, each face cut into small straight
// triangles by the polynomial order of the cell it samples, and over the leaf
// tetrahedra and hexahedra.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "CellSamples.h"
#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "DGSensor.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "GmshProcessor.h"
#include "Mapping.h"
#include "MeshEpoch.h"
#include "SplitTri.h"
#include "gEntity.h"
#include "mEntity.h"
#include "mMesh.h"

using KORA::mEntity;
using KORA::mMesh;
using KORA::mPoint;
using KORA::mVector;

namespace {

DGSensor *sensorBeingWritten() {
  DGSensor *s = DGSensor::current;
  if (!s) throw std::string("Gmsh export: no sensor is being written");
  return s;
}

// Working storage of one export call: the law's values and gradients at one
// point, sized from the number of fields (grown only for a cell with more),
// and the sampler's basis rows.
struct PointBuffers {
  std::vector<double> values;
  std::vector<mVector> grads;
  CellSampler sampler;

  explicit PointBuffers(int nbFields)
      : values(std::max(nbFields, 1), 0.0), grads(std::max(nbFields, 1)) {}
  void fit(int nbFields) {
    if (nbFields > static_cast<int>(values.size())) {
      values.resize(nbFields, 0.0);
      grads.resize(nbFields);
    }
  }
};

int lawFields() {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  return law ? law->nbFields() : 1;
}

// Components of the field at reference point (u, v, w) of the cell, whose
// physical point is p, into out[0..size-1] (zero-filled first). With a
// table, (u, v, w) is its point k; without, the basis is evaluated there.
// The gradients are made only for a field that reads them (zeros else).
// Values made beforehand (given, nbFields of the cell) are taken as they are;
// the gradients, for a field that reads them, are made here (with the
// mapping's inverse Jacobian at the point when it is given).
void sampleField(const DGSensor &sensor, int field, bool grads, const DGCell &cell,
                 const BasisSampleTable *table, int k, double u, double v, double w,
                 const mPoint &p, double t, PointBuffers &buf, double *out, int size,
                 const double *given = nullptr, const KORA::mTensor2 *inverse = nullptr,
                 const mVector *givenGrads = nullptr) {
  buf.fit(cell.nbFields());
  std::fill(buf.values.begin(), buf.values.end(), 0.0);
  std::fill(buf.grads.begin(), buf.grads.end(), mVector(0.0, 0.0, 0.0));
  if (given && givenGrads) {
    std::copy(given, given + cell.nbFields(), buf.values.begin());
    if (grads) std::copy(givenGrads, givenGrads + cell.nbFields(), buf.grads.begin());
  } else if (given) {
    std::copy(given, given + cell.nbFields(), buf.values.begin());
    if (grads) {
      if (table && inverse)
        buf.sampler.gradsFromTableWith(cell, *table, k, *inverse, buf.grads.data());
      else if (table)
        buf.sampler.gradsFromTable(cell, *table, k, u, v, w, buf.grads.data());
      else
        CellSampler::atPoint(cell, u, v, w, buf.values.data(), buf.grads.data());
    }
  } else if (!grads) {
    if (table)
      buf.sampler.valuesFromTable(cell, *table, k, buf.values.data());
    else
      CellSampler::valuesAtPoint(cell, u, v, w, buf.values.data());
  } else if (table) {
    buf.sampler.fromTable(cell, *table, k, u, v, w, buf.values.data(), buf.grads.data());
  } else {
    CellSampler::atPoint(cell, u, v, w, buf.values.data(), buf.grads.data());
  }
  std::fill(out, out + size, 0.0);
  sensor.getIthFieldOfInterest(field, p, buf.values.data(), buf.grads.data(), out, t, cell.getEntity());
}

// One sampled node of a face's subdivision: reference point in the cell,
// physical point and the field's components.
struct FaceNode {
  double ref[3];
  double x, y, z;
  double comps[3];
};

// Reference triangles covering a face, as (P1, P2, P3) of the subdivision.
struct RefTriangle {
  double p[3][2];
};
constexpr RefTriangle kTriangleFace[1] = {{{{0, 0}, {0, 1}, {1, 0}}}};
constexpr RefTriangle kQuadFace[4] = {
    {{{-1, -1}, {-1, 1}, {0, 0}}},  // side u = -1
    {{{-1, 1}, {1, 1}, {0, 0}}},    // side v = 1
    {{{1, 1}, {1, -1}, {0, 0}}},    // side u = 1
    {{{-1, -1}, {1, -1}, {0, 0}}},  // side v = -1
};

// True when the face of a three-dimensional mesh lies on a model face or
// bounds a single region.
bool onSurface(const mEntity *face) {
  const KORA::gEntity *g = face->getClassification();
  if (g && g->getLevel() == 2) return true;
  const KORA::mAdjacencyContainer *regions = face->getAdjacencyList(3);
  return regions && regions->size() == 1;
}

// Number of divisions of each reference triangle's edges for a cell.
int divisionsFor(const DGCell &cell) {
  const int p = cell.getFunctionSpace()->order();
  const int g = cell.getMapping()->geomOrder();
  const int n = 3 * (p + g - 2);
  return n > 0 ? n : 1;
}

// The coordinates' text of kept view elements (as the view writes it), one
// after the other: element i's text ends at ends[i]. Kept up to 64 MB;
// beyond, the coordinates are written afresh.
struct KeptText {
  static constexpr std::size_t kMax = std::size_t{1} << 26;
  std::string text;
  std::vector<std::size_t> ends;
  bool hasRoom() const { return text.size() < kMax; }
  std::size_t count() const { return ends.size(); }
  // The element whose text was just appended to text ends here.
  void close() { ends.push_back(text.size()); }
  std::string_view element(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text.data() + begin, ends[i] - begin);
  }
  void clear() {
    text.clear();
    ends.clear();
  }
};

// A node of a face's subdivision: its reference point in the sampled cell
// (in three dimensions the face's point inverted through the cell's
// mapping, the dearest part of a view) and its physical point.
struct SurfaceNode {
  double ref[3];
  double x, y, z;
};

// The nodes of the last views, face after face in the walk's order,
// kept while the mesh stands: every field's view and every sample of a
// fixed mesh find the same faces and points (a mesh change advances the
// epoch, which drops them all). A face is taken only with the
// same entity, cell and divisions as when it was kept.
struct SurfaceNodes {
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct Face {
    const mEntity *face;
    const DGCell *cell;
    int n;
    std::size_t first;  // its first node in nodes
    // Its first sub-triangle in text, or kNone: the coordinates' text
    // is kept only for faces whose nodes are all finite.
    std::size_t firstText = kNone;
    // Its first node's inverse Jacobian in inverses, or kNone.
    std::size_t firstInverse = kNone;
    // In three dimensions, its first reference triangle's basis table in
    // tables (one per reference triangle), or kNone.
    std::size_t firstTable = kNone;
    // In three dimensions, where its nodes' field values start in values,
    // or kNone (see values).
    std::size_t firstValues = kNone;
  };
  const DGAnalysis *analysis = nullptr;
  unsigned long epoch = 0;
  std::vector<Face> faces;
  std::vector<SurfaceNode> nodes;
  // The coordinates' text of the kept faces' sub-triangles.
  KeptText text;
  // Kept up to this many nodes (48 bytes each, 48 MB); beyond, made for
  // each view.
  static constexpr std::size_t kMaxNodes = std::size_t{1} << 20;
  // The inverse Jacobians of the cells' mappings at the nodes of the faces
  // whose gradients a view has read (in three dimensions those with
  // tables), up to 2^19 (72 bytes each, 36 MB); beyond, made at every node
  // of every such view.
  std::vector<KORA::mTensor2> inverses;
  static constexpr std::size_t kMaxInverses = std::size_t{1} << 19;
  // In three dimensions the nodes are the cell's own points, not a
  // reference face's: the basis values and reference gradients at the nodes
  // of each kept face, made once, up to 2^22 numbers (32 MB); beyond, the
  // basis is evaluated at every node of every view.
  std::vector<BasisSampleTable> tables;
  std::size_t tableNumbers = 0;
  static constexpr std::size_t kMaxTableNumbers = std::size_t{1} << 22;
  // In three dimensions the fields without gradients of one sample (every
  // view of it reads all the cell's fields at the same nodes): per face
  // without tables, a header (the numbers of fields and functions, whether
  // the rest is whole), the cell's coefficients the values came from, then
  // every node's values, up to 2^22 numbers (32 MB). A view takes them while
  // the cell's coefficients are those, to the bit.
  std::vector<double> values;
  static constexpr std::size_t kMaxValues = std::size_t{1} << 22;

  void clear() {
    faces.clear();
    nodes.clear();
    dropDerived();
  }
  // What was made from the nodes of the faces kept.
  void dropDerived() {
    text.clear();
    inverses.clear();
    tables.clear();
    tableNumbers = 0;
    values.clear();
    for (Face &f : faces) f.firstText = f.firstInverse = f.firstTable = f.firstValues = kNone;
  }
};
// The sub-triangles of a reference triangle cut n times, as splitTri hands
// them out (grid node numbers), made once for each n.
const std::vector<std::array<int, 3>> &subTrianglesOf(int n) {
  static std::vector<std::vector<std::array<int, 3>>> made;
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) >= made.size()) made.resize(n + 1);
  std::vector<std::array<int, 3>> &tris = made[n];
  if (tris.empty() && n > 0) {
    splitTri split(n, mPoint(0, 0, 0), mPoint(0, 1, 0), mPoint(1, 0, 0));
    std::array<int, 3> c;
    while (split.nextTri(c[0], c[1], c[2])) tris.push_back(c);
  }
  return tris;
}

SurfaceNodes &surfaceNodes() {
  static SurfaceNodes kept;
  return kept;
}

}  // namespace

void DGAnalysis::exportGmsh(GmshProcessor &processor, const char *viewName, int field) {
  const DGSensor &sensor = *sensorBeingWritten();
  GlobalParamManager *ctx = GlobalParamManager::Instance();

  int size = 0;
  std::string name;
  sensor.getNameAndSize(field, size, name);
  const bool reserved = sensor.takesReservedValue(field);
  const bool errest = reserved && name == "errest";
  const bool tag = reserved && name == "tag";
  if (errest || tag) size = 1;
  if (errest) DGSensor::prepareErrorEstimates(*this);

  processor.startView(viewName);
  mMesh *mesh = ctx->mesh;
  if (!mesh || size < 1 || size > 3) {
    processor.endView();
    return;
  }

  const bool threeD = ctx->dim == 3;
  const double t = ctx->parameters->state.t;
  const bool grads = sensor.fieldOfInterestReadsGradients(field);
  PointBuffers buf(lawFields());
  std::vector<FaceNode> faceNodes;
  SurfaceNodes &kept = surfaceNodes();
  if (kept.analysis != this || kept.epoch != meshepoch::current) {
    kept.analysis = this;
    kept.epoch = meshepoch::current;
    kept.clear();
  }
  std::size_t surfaceFace = 0;      // the face's place among the faces drawn
  std::vector<SurfaceNode> fresh;  // a face's nodes made where none are kept
  std::vector<double> refPoints;   // 3 per node
  std::vector<double> nodeValues;  // the cell's fields, per node
  std::vector<mVector> nodeGrads;  // their gradients, per node (hexahedra without tables)
  BasisSampleTable nodeTable;      // the basis at a face's nodes where none is kept
  double x[3], y[3], z[3];
  double vals[9];

  for (auto it = mesh->begin(2); it != mesh->end(2); ++it) {
    mEntity *face = *it;
    const DGCell *cell = nullptr;
    const KORA::Mapping *faceMapping = nullptr;
    if (threeD) {
      if (!onSurface(face)) continue;
      const DGBoundaryCell *b = dgBoundaryCellOf(face);
      if (!b) continue;
      cell = b->getLeft() ? dgCellOf(b->getLeft()) : nullptr;
      faceMapping = b->getMapping();
    } else {
      cell = dgCellOf(face);
    }
    if (!cell) continue;
    const KORA::Mapping *cellMapping = cell->getMapping();

    const RefTriangle *refs = nullptr;
    int nbRefs = 0;
    switch (face->getType()) {
      case mEntity::TRI: refs = kTriangleFace; nbRefs = 1; break;
      case mEntity::QUAD: refs = kQuadFace; nbRefs = 4; break;
      default: continue;
    }
    const int n = divisionsFor(*cell);
    // The face's nodes, every reference triangle's after the previous one's.
    const SurfaceNode *surface = nullptr;
    SurfaceNodes::Face *keptFace = nullptr;
    {
      const std::size_t f = surfaceFace++;
      if (f < kept.faces.size() && kept.faces[f].face == face && kept.faces[f].cell == cell &&
          kept.faces[f].n == n) {
        surface = &kept.nodes[kept.faces[f].first];
      } else {
        if (f < kept.faces.size()) {
          kept.nodes.resize(kept.faces[f].first);
          kept.faces.resize(f);
          kept.dropDerived();
        }
        const std::size_t perRef = static_cast<std::size_t>(n + 1) * (n + 2) / 2;
        const std::size_t count = perRef * static_cast<std::size_t>(nbRefs);
        const bool keep = f == kept.faces.size() && kept.nodes.size() + count <= SurfaceNodes::kMaxNodes;
        std::vector<SurfaceNode> &into = keep ? kept.nodes : fresh;
        if (!keep) into.clear();
        const std::size_t first = into.size();
        into.resize(first + count);
        for (int r = 0; r < nbRefs; ++r) {
          const RefTriangle &rt = refs[r];
          splitTri split(n, mPoint(rt.p[0][0], rt.p[0][1], 0.0), mPoint(rt.p[1][0], rt.p[1][1], 0.0),
                         mPoint(rt.p[2][0], rt.p[2][1], 0.0));
          SurfaceNode *block = &into[first + perRef * static_cast<std::size_t>(r)];
          for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= i; ++j) {
              SurfaceNode &sn = block[splitTri::nodeIndex(i, j)];
              const mPoint q = split.gridNode(i, j);
              sn.ref[0] = q.x();
              sn.ref[1] = q.y();
              sn.ref[2] = q.z();
              if (threeD) {
                // Face reference coordinates to the sampled element's.
                double px, py, pz, u = 0.0, v = 0.0, w = 0.0;
                faceMapping->eval(q.x(), q.y(), 0.0, px, py, pz);
                cellMapping->invert(px, py, pz, u, v, w);
                sn.ref[0] = u;
                sn.ref[1] = v;
                sn.ref[2] = w;
              }
            }
          for (std::size_t k = 0; k < perRef; ++k) {
            SurfaceNode &sn = block[k];
            cellMapping->eval(sn.ref[0], sn.ref[1], sn.ref[2], sn.x, sn.y, sn.z);
          }
        }
        if (keep) kept.faces.push_back({face, cell, n, first});
        surface = &into[first];
      }
      keptFace = f < kept.faces.size() ? &kept.faces[f] : nullptr;
    }
    // The face's sub-triangles go out with their kept coordinates' text,
    // made at the first view that meets the face with room left.
    const std::size_t perRefTris = static_cast<std::size_t>(n) * n;
    const bool asText = processor.takesTriangleText() && keptFace;
    bool makeText = false;
    if (asText && keptFace->firstText == SurfaceNodes::kNone &&
        kept.text.hasRoom()) {
      const std::size_t count = static_cast<std::size_t>(n + 1) * (n + 2) / 2 * nbRefs;
      bool finite = true;
      for (std::size_t k = 0; k < count && finite; ++k)
        finite = std::isfinite(surface[k].x) && std::isfinite(surface[k].y) &&
                 std::isfinite(surface[k].z);
      makeText = finite;
    }
    // Where the face's text starts; the face takes it only once it is whole
    // (a field that throws halfway leaves none to the next view).
    const std::size_t firstText = makeText ? kept.text.count() : asText ? keptFace->firstText : 0;
    const bool withText = makeText || (asText && firstText != SurfaceNodes::kNone);
    const std::vector<std::array<int, 3>> &subTriangles = subTrianglesOf(n);
    // In three dimensions a kept face takes its nodes' basis from its own
    // tables, made at the first view that meets it with room left.
    const BasisSampleTable *faceTables = nullptr;
    if (threeD && !errest && !tag && keptFace) {
      const std::size_t perRef = static_cast<std::size_t>(n + 1) * (n + 2) / 2;
      const std::size_t fcts = static_cast<std::size_t>(cell->getFunctionSpace()->size());
      const std::size_t numbers = 4 * fcts * perRef * nbRefs;
      if (keptFace->firstTable == SurfaceNodes::kNone &&
          kept.tableNumbers + numbers <= SurfaceNodes::kMaxTableNumbers) {
        const std::size_t first = kept.tables.size();
        refPoints.resize(3 * perRef);
        for (int r = 0; r < nbRefs; ++r) {
          for (std::size_t k = 0; k < perRef; ++k)
            for (int c = 0; c < 3; ++c) refPoints[3 * k + c] = surface[perRef * r + k].ref[c];
          kept.tables.push_back(
              basisTableAt(*cell->getFunctionSpace(), refPoints.data(), static_cast<int>(perRef)));
        }
        kept.tableNumbers += numbers;
        keptFace->firstTable = first;
      }
      if (keptFace->firstTable != SurfaceNodes::kNone) faceTables = &kept.tables[keptFace->firstTable];
    }
    // A field that reads gradients (in three dimensions on a face with
    // tables) takes the mapping's inverse Jacobian at each node from the
    // kept ones, made at the first such view that meets the face with room
    // left.
    const KORA::mTensor2 *inverses = nullptr;
    if ((!threeD || faceTables) && grads && !errest && !tag && keptFace) {
      const std::size_t count = static_cast<std::size_t>(n + 1) * (n + 2) / 2 * nbRefs;
      if (keptFace->firstInverse == SurfaceNodes::kNone &&
          kept.inverses.size() + count <= SurfaceNodes::kMaxInverses) {
        const std::size_t first = kept.inverses.size();
        for (std::size_t k = 0; k < count; ++k) {
          KORA::mTensor2 inverse(0.0);
          cellMapping->jacInverse(surface[k].ref[0], surface[k].ref[1], surface[k].ref[2], inverse);
          kept.inverses.push_back(inverse);
        }
        keptFace->firstInverse = first;
      }
      if (keptFace->firstInverse != SurfaceNodes::kNone) inverses = &kept.inverses[keptFace->firstInverse];
    }
    // The nodes' values of a field without gradients: those kept for the
    // face while the cell's coefficients are the same (else made and kept,
    // where there is room).
    const double *keptValues = nullptr;
    double *keepValues = nullptr;
    if (threeD && !faceTables && !grads && !errest && !tag && keptFace) {
      const DG_Dofs &d = *cell->dofs;
      const std::size_t m = static_cast<std::size_t>(d.nbValues());
      const std::size_t count = static_cast<std::size_t>(n + 1) * (n + 2) / 2 * nbRefs * d.nbFields;
      constexpr std::size_t kHeader = 3;
      // The block is sized for the fields and functions of its first use.
      if (keptFace->firstValues == SurfaceNodes::kNone &&
          kept.values.size() + kHeader + m + count <= SurfaceNodes::kMaxValues) {
        keptFace->firstValues = kept.values.size();
        kept.values.resize(kept.values.size() + kHeader + m + count, 0.0);
        double *block = kept.values.data() + keptFace->firstValues;
        block[0] = -1.0;
        block[1] = d.nbFields;
        block[2] = d.nbFunctions;
      }
      if (keptFace->firstValues != SurfaceNodes::kNone) {
        double *block = kept.values.data() + keptFace->firstValues;
        if (block[1] == d.nbFields && block[2] == d.nbFunctions) {
          if (block[0] > 0.0 && std::memcmp(block + kHeader, d.levels[0], m * sizeof(double)) == 0) {
            keptValues = block + kHeader + m;
          } else {
            // Taken by a later view only once the face's values are all in.
            block[0] = -1.0;
            std::memcpy(block + kHeader, d.levels[0], m * sizeof(double));
            keepValues = block + kHeader + m;
          }
        }
      }
    }
    double errorValue = 0.0;
    if (errest) errorValue = DGSensor::reservedFieldValue(name, cell->getEntity());
    const double tagValue = static_cast<double>(cell->getTag());

    for (int r = 0; r < nbRefs; ++r) {
      const RefTriangle &rt = refs[r];
      splitTri split(n, mPoint(rt.p[0][0], rt.p[0][1], 0.0), mPoint(rt.p[1][0], rt.p[1][1], 0.0),
                     mPoint(rt.p[2][0], rt.p[2][1], 0.0));
      // Every grid node once (it is a corner of up to six sub-triangles).
      const int nbNodes = split.nbNodes();
      if (static_cast<int>(faceNodes.size()) < nbNodes) faceNodes.resize(nbNodes);
      const SurfaceNode *block = surface + static_cast<std::size_t>(nbNodes) * r;
      for (int k = 0; k < nbNodes; ++k) {
        FaceNode &fn = faceNodes[k];
        for (int c = 0; c < 3; ++c) fn.ref[c] = block[k].ref[c];
        fn.x = block[k].x;
        fn.y = block[k].y;
        fn.z = block[k].z;
      }
      // In two dimensions the points are those of the reference face: the
      // basis there is a table shared by every cell of the family and order.
      const BasisSampleTable *table = faceTables ? faceTables + r : nullptr;
      // In three dimensions a face without tables whose field reads
      // gradients takes the basis at its nodes in one pass over them (the
      // same numbers as node by node), where its space can.
      if (threeD && !table && grads && !errest && !tag) {
        refPoints.resize(3 * static_cast<std::size_t>(nbNodes));
        for (int k = 0; k < nbNodes; ++k)
          for (int c = 0; c < 3; ++c) refPoints[3 * k + c] = faceNodes[k].ref[c];
        if (basisTableAtMany(*cell->getFunctionSpace(), refPoints.data(), nbNodes, nodeTable))
          table = &nodeTable;
      }
      if (!threeD && !errest && !tag) {
        refPoints.resize(3 * static_cast<std::size_t>(nbNodes));
        for (int k = 0; k < nbNodes; ++k)
          for (int c = 0; c < 3; ++c) refPoints[3 * k + c] = faceNodes[k].ref[c];
        table = &basisSamples(*cell->getFunctionSpace(),
                              {sampleLayout::kViewFace, 4 * face->getType() + r, n},
                              refPoints.data(), nbNodes);
      }
      // A field takes the values of all the nodes at once: from the table's
      // rows, four nodes side by side, where there is one (every 2-D face,
      // a kept 3-D face); else, in three dimensions, for a field without
      // gradients, from the basis at the nodes.
      const double *given = nullptr;
      const mVector *givenGrads = nullptr;
      const int nf = cell->nbFields();
      if (table) {
        nodeValues.resize(static_cast<std::size_t>(nbNodes) * nf);
        buf.sampler.valuesFromTableAt(*cell, *table, nbNodes, nodeValues.data(), nf);
        given = nodeValues.data();
      } else if (keptValues) {
        given = keptValues + static_cast<std::size_t>(nbNodes) * nf * r;
      } else if (threeD && !grads && !errest && !tag) {
        refPoints.resize(3 * static_cast<std::size_t>(nbNodes));
        for (int k = 0; k < nbNodes; ++k)
          for (int c = 0; c < 3; ++c) refPoints[3 * k + c] = faceNodes[k].ref[c];
        double *into;
        if (keepValues) {
          into = keepValues + static_cast<std::size_t>(nbNodes) * nf * r;
        } else {
          nodeValues.resize(static_cast<std::size_t>(nbNodes) * nf);
          into = nodeValues.data();
        }
        CellSampler::valuesAtPoints(*cell, refPoints.data(), nbNodes, into, nf);
        given = into;
      } else if (threeD && grads && !errest && !tag) {
        // Hexahedra: the values and gradients of all the nodes, four side by
        // side (the numbers of the node-by-node evaluation).
        refPoints.resize(3 * static_cast<std::size_t>(nbNodes));
        for (int k = 0; k < nbNodes; ++k)
          for (int c = 0; c < 3; ++c) refPoints[3 * k + c] = faceNodes[k].ref[c];
        nodeValues.resize(static_cast<std::size_t>(nbNodes) * nf);
        nodeGrads.resize(static_cast<std::size_t>(nbNodes) * nf);
        if (CellSampler::hexAtPoints(*cell, refPoints.data(), nbNodes, nodeValues.data(), nodeGrads.data(), nf)) {
          given = nodeValues.data();
          givenGrads = nodeGrads.data();
        }
      }
      for (int k = 0; k < nbNodes; ++k) {
        FaceNode &fn = faceNodes[k];
        if (errest) {
          fn.comps[0] = errorValue;
        } else if (tag) {
          fn.comps[0] = tagValue;
        } else {
          sampleField(sensor, field, grads, *cell, table, k, fn.ref[0], fn.ref[1], fn.ref[2],
                      mPoint(fn.x, fn.y, fn.z), t, buf, fn.comps, size,
                      given ? given + static_cast<std::size_t>(k) * nf : nullptr,
                      inverses ? inverses + static_cast<std::size_t>(nbNodes) * r + k : nullptr,
                      givenGrads ? givenGrads + static_cast<std::size_t>(k) * nf : nullptr);
        }
      }
      std::size_t textIndex = withText ? firstText + perRefTris * r : 0;
      for (const std::array<int, 3> &corner : subTriangles) {
        if (size == 1) {
          for (int k = 0; k < 3; ++k) vals[k] = faceNodes[corner[k]].comps[0];
        } else if (size == 2) {
          for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k) vals[3 * c + k] = faceNodes[corner[k]].comps[c];
        } else {
          for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) vals[3 * k + c] = faceNodes[corner[k]].comps[c];
        }
        const GmshDrawable::gType type = size == 3 ? GmshDrawable::VT : GmshDrawable::ST;
        const int samples = size == 2 ? 2 : 1;
        if (!withText || makeText) {
          for (int k = 0; k < 3; ++k) {
            const FaceNode &fn = faceNodes[corner[k]];
            x[k] = fn.x;
            y[k] = fn.y;
            z[k] = fn.z;
          }
        }
        if (!withText) {
          processor.addDrawable(type, samples, x, y, z, vals);
          continue;
        }
        if (makeText) {
          processor.appendTriangleCoordinates(x, y, z, kept.text.text);
          kept.text.close();
        }
        processor.addTriangle(type, samples, kept.text.element(textIndex++), vals);
      }
    }
    if (makeText) keptFace->firstText = firstText;
    if (keepValues) kept.values[keptFace->firstValues] = 1.0;
  }
  processor.endView();
}

namespace {

// Sample points of a hexahedron in the reference cube: corners 0-7, centre 8,
// face centres 9-14.
constexpr double kHexPoints[15][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1},
    {1, -1, 1},   {1, 1, 1},   {-1, 1, 1}, {0, 0, 0},   {-1, 0, 0},
    {1, 0, 0},    {0, -1, 0},  {0, 1, 0},  {0, 0, -1},  {0, 0, 1},
};
// The 24 tetrahedra around the centre: (centre, edge end, face centre, other
// edge end), faces v = -1, v = 1, u = 1, u = -1, w = -1, w = 1.
constexpr int kHexTets[24][4] = {
    {8, 4, 11, 5}, {8, 5, 11, 1}, {8, 1, 11, 0}, {8, 0, 11, 4},  //
    {8, 7, 12, 6}, {8, 6, 12, 2}, {8, 2, 12, 3}, {8, 3, 12, 7},  //
    {8, 5, 10, 6}, {8, 6, 10, 2}, {8, 2, 10, 1}, {8, 1, 10, 5},  //
    {8, 4, 9, 7},  {8, 7, 9, 3},  {8, 3, 9, 0},  {8, 0, 9, 4},   //
    {8, 0, 13, 1}, {8, 1, 13, 2}, {8, 2, 13, 3}, {8, 3, 13, 0},  //
    {8, 4, 14, 5}, {8, 5, 14, 6}, {8, 6, 14, 7}, {8, 7, 14, 4},
};
constexpr double kTetPoints[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The volume views' cells, in the walk's order, kept while the mesh stands
// as the surface's faces are: each one's physical sample points, and what is
// made from them at the first view that needs it (the inverse Jacobians at
// the points, the coordinates' text of its tetrahedra). A cell is taken only
// with the same cell and kind as when it was kept.
struct VolumeCells {
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct Cell {
    const DGCell *cell;
    int type;
    std::size_t first;                 // its first point in points
    std::size_t firstInverse = kNone;  // its first point's in inverses
    std::size_t firstText = kNone;     // its first tetrahedron in text
  };
  const DGAnalysis *analysis = nullptr;
  unsigned long epoch = 0;
  std::vector<Cell> cells;
  std::vector<std::array<double, 3>> points;
  std::vector<KORA::mTensor2> inverses;
  KeptText text;
  // Points up to 2^21 (48 MB), inverses up to 2^19 (36 MB); beyond, made at
  // every view.
  static constexpr std::size_t kMaxPoints = std::size_t{1} << 21;
  static constexpr std::size_t kMaxInverses = std::size_t{1} << 19;

  void clear() {
    cells.clear();
    points.clear();
    dropDerived();
  }
  void dropDerived() {
    inverses.clear();
    text.clear();
    for (Cell &c : cells) c.firstInverse = c.firstText = kNone;
  }
};

VolumeCells &volumeCells() {
  static VolumeCells kept;
  return kept;
}

}  // namespace

void DGAnalysis::exportGmsh_Volume(GmshProcessor &processor, const char *viewName, int field) {
  const DGSensor &sensor = *sensorBeingWritten();
  GlobalParamManager *ctx = GlobalParamManager::Instance();

  int size = 0;
  std::string name;
  sensor.getNameAndSize(field, size, name);
  // The cell's estimated error and local time level, as the faces' view of
  // the same file shows them (that view, written first, made the estimates).
  const bool reserved = sensor.takesReservedValue(field);
  const bool errest = reserved && name == "errest";
  const bool tag = reserved && name == "tag";
  if (errest || tag) size = 1;

  processor.startView(viewName);
  mMesh *mesh = ctx->mesh;
  if (!mesh || size < 1 || size > 2) {
    processor.endView();
    return;
  }

  const double t = ctx->parameters->state.t;
  const bool grads = !errest && !tag && sensor.fieldOfInterestReadsGradients(field);
  PointBuffers buf(lawFields());
  VolumeCells &kept = volumeCells();
  if (kept.analysis != this || kept.epoch != meshepoch::current) {
    kept.analysis = this;
    kept.epoch = meshepoch::current;
    kept.clear();
  }
  const bool asText = processor.takesTriangleText();
  std::size_t place = 0;  // the cell's place among the cells drawn
  std::array<double, 3> freshPoints[15];
  KORA::mTensor2 freshInverses[15];
  double nodeValues[15 * 16];
  double comps[15][2];
  double x[4], y[4], z[4];
  double vals[8];

  for (auto it = mesh->begin(3); it != mesh->end(3); ++it) {
    mEntity *region = *it;
    const DGCell *cell = getCell(region);
    if (!cell) continue;
    const int type = region->getType();
    const double(*ref)[3] = nullptr;
    int nbPoints = 0;
    if (type == mEntity::HEX) {
      ref = kHexPoints;
      nbPoints = 15;
    } else if (type == mEntity::TET) {
      ref = kTetPoints;
      nbPoints = 4;
    } else {
      continue;
    }
    const KORA::Mapping *mapping = cell->getMapping();
    const BasisSampleTable &table =
        basisSamples(*cell->getFunctionSpace(), {sampleLayout::kViewVolume, type, 0}, &ref[0][0],
                     nbPoints);
    // The cell's physical points (and inverse Jacobians, for a field that
    // reads gradients), kept while the mesh stands.
    const std::array<double, 3> *points = freshPoints;
    const KORA::mTensor2 *inverses = nullptr;
    VolumeCells::Cell *keptCell = nullptr;
    {
      const std::size_t c = place++;
      if (c < kept.cells.size() && kept.cells[c].cell == cell && kept.cells[c].type == type) {
        keptCell = &kept.cells[c];
      } else {
        if (c < kept.cells.size()) {
          kept.points.resize(kept.cells[c].first);
          kept.cells.resize(c);
          kept.dropDerived();
        }
        const bool keep = c == kept.cells.size() &&
                          kept.points.size() + nbPoints <= VolumeCells::kMaxPoints;
        std::array<double, 3> *into = freshPoints;
        if (keep) {
          kept.cells.push_back({cell, type, kept.points.size()});
          kept.points.resize(kept.points.size() + nbPoints);
          keptCell = &kept.cells.back();
          into = &kept.points[keptCell->first];
        }
        for (int k = 0; k < nbPoints; ++k)
          mapping->eval(ref[k][0], ref[k][1], ref[k][2], into[k][0], into[k][1], into[k][2]);
      }
      if (keptCell) points = &kept.points[keptCell->first];
    }
    if (grads) {
      if (keptCell && keptCell->firstInverse == VolumeCells::kNone &&
          kept.inverses.size() + nbPoints <= VolumeCells::kMaxInverses) {
        keptCell->firstInverse = kept.inverses.size();
        for (int k = 0; k < nbPoints; ++k) {
          KORA::mTensor2 inverse(0.0);
          mapping->jacInverse(ref[k][0], ref[k][1], ref[k][2], inverse);
          kept.inverses.push_back(inverse);
        }
      }
      if (keptCell && keptCell->firstInverse != VolumeCells::kNone) {
        inverses = &kept.inverses[keptCell->firstInverse];
      } else {
        for (int k = 0; k < nbPoints; ++k) {
          freshInverses[k] = KORA::mTensor2(0.0);
          mapping->jacInverse(ref[k][0], ref[k][1], ref[k][2], freshInverses[k]);
        }
        inverses = freshInverses;
      }
    }
    if (errest || tag) {
      const double value = errest ? DGSensor::reservedFieldValue(name, cell->getEntity())
                                  : static_cast<double>(cell->getTag());
      for (int k = 0; k < nbPoints; ++k) comps[k][0] = value;
    } else {
      // The values of all the points from the table's rows, four side by side.
      const int nf = cell->nbFields();
      const double *given = nullptr;
      if (nf <= 16) {
        buf.sampler.valuesFromTableAt(*cell, table, nbPoints, nodeValues, nf);
        given = nodeValues;
      }
      for (int k = 0; k < nbPoints; ++k)
        sampleField(sensor, field, grads, *cell, &table, k, ref[k][0], ref[k][1], ref[k][2],
                    mPoint(points[k][0], points[k][1], points[k][2]), t, buf, comps[k], size,
                    given ? given + static_cast<std::size_t>(k) * nf : nullptr,
                    inverses ? inverses + k : nullptr);
    }

    // The tetrahedra's coordinates go out as their kept text, made at the
    // first view that meets the cell with room left and finite points.
    const int nbTets = type == mEntity::HEX ? 24 : 1;
    bool makeText = false;
    if (asText && keptCell && keptCell->firstText == VolumeCells::kNone &&
        kept.text.hasRoom()) {
      bool finite = true;
      for (int k = 0; k < nbPoints && finite; ++k)
        finite = std::isfinite(points[k][0]) && std::isfinite(points[k][1]) &&
                 std::isfinite(points[k][2]);
      makeText = finite;
    }
    const std::size_t firstText = makeText ? kept.text.count() : keptCell ? keptCell->firstText : 0;
    const bool withText = asText && keptCell && (makeText || firstText != VolumeCells::kNone);
    std::size_t textIndex = firstText;
    static constexpr int kTetNodes[1][4] = {{0, 1, 2, 3}};
    const int(*tets)[4] = type == mEntity::HEX ? kHexTets : kTetNodes;
    for (int e = 0; e < nbTets; ++e) {
      const int *pts = tets[e];
      for (int c = 0; c < size; ++c)
        for (int k = 0; k < 4; ++k) vals[4 * c + k] = comps[pts[k]][c];
      if (!withText || makeText) {
        for (int k = 0; k < 4; ++k) {
          x[k] = points[pts[k]][0];
          y[k] = points[pts[k]][1];
          z[k] = points[pts[k]][2];
        }
      }
      if (!withText) {
        processor.addDrawable(GmshDrawable::SS, size, x, y, z, vals);
        continue;
      }
      if (makeText) {
        processor.appendTetrahedronCoordinates(x, y, z, kept.text.text);
        kept.text.close();
      }
      processor.addTetrahedron(size, kept.text.element(textIndex++), vals);
    }
    if (makeText) keptCell->firstText = firstText;
  }
  processor.endView();
}
