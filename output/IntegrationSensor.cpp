#include "IntegrationSensor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "KORA.h"
#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "LagrangeMapping.h"
#include "ProbeSupport.h"
#include "mElementKeys.h"
#include "mBlockPool.h"
#include "mFace.h"
#include "mHex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mPrism.h"
#include "mTet.h"
#include "mVertex.h"

using KORA::mEntity;
using KORA::mPoint;

namespace {
// The disc the sensor integrates over.
constexpr double kDiscX = 0.5, kDiscY = 0.5, kDiscRadius = 0.1;
}  // namespace

double level_func(mPoint &p) {
  const double dx = p.x() - kDiscX, dy = p.y() - kDiscY;
  return std::sqrt(dx * dx + dy * dy) - kDiscRadius;
}

namespace {

// The clipping reads the corners of these kinds only.
int cornersOf(int kind) { return kind == mEntity::TRI ? 3 : kind == mEntity::QUAD ? 4 : 0; }

// Marks a kept kind whose clip keeps nothing: such an element's corners are
// not kept (most elements lie wholly outside the disc).
constexpr unsigned char kClipsToNothing = 0x80;

// Whether clipping to level_func <= 0 keeps nothing of the polygon with
// these corners: no corner's value is negative and not every one is at or
// below zero (a value that is not a number counts as neither).
bool keepsNothing(const mPoint *corners, int n) {
  bool allNonPos = true;
  for (int i = 0; i < n; ++i) {
    mPoint p = corners[i];
    // Far from the disc (a tenth of its radius beyond it) the value is
    // plainly positive: no square root is needed to tell.
    const double dx = p.x() - kDiscX, dy = p.y() - kDiscY;
    if (dx * dx + dy * dy > 1.21 * kDiscRadius * kDiscRadius) {
      allNonPos = false;
      continue;
    }
    const double phi = level_func(p);
    if (phi < 0.0) return false;
    allNonPos = allNonPos && phi <= 0.0;
  }
  return !allNonPos;
}

void refuseWithoutElements(const KORA::mMesh &mesh, const char *name, const char *meshFile) {
  // An empty file, or one that holds no mesh, reads as a mesh without
  // elements: the sensor wrote zeros as if its disc missed the mesh.
  if (mesh.getDim() < 2 || mesh.size(mesh.getDim()) == 0)
    throw std::string("the integration sensor ") + name + ": its mesh file " + (meshFile ? meshFile : "") +
        " holds no triangles, quadrilaterals, tetrahedra or hexahedra";
}

// An element listed twice (Gmsh writes the elements of an area or volume in
// two physical groups once per group) would count its area twice in every
// sum. An entity's id is the sum of its vertices' keys: elements of one id
// are compared by their vertices.
void refuseElementsListedTwice(KORA::mMesh &mesh, const char *meshFile) {
  const int d = mesh.getDim();
  std::vector<mEntity *> leaves;
  leaves.reserve(static_cast<std::size_t>(mesh.size(d)));
  for (auto it = mesh.beginall(d); it != mesh.endall(d); ++it)
    if (KORA::isLeaf(*it)) leaves.push_back(*it);
  std::sort(leaves.begin(), leaves.end(), [](mEntity *a, mEntity *b) { return a->getId() < b->getId(); });
  for (std::size_t i = 1; i < leaves.size(); ++i) {
    if (leaves[i]->getId() != leaves[i - 1]->getId()) continue;
    for (std::size_t j = i; j > 0 && leaves[j - 1]->getId() == leaves[i]->getId(); --j) {
      mEntity *a = leaves[j - 1], *b = leaves[i];
      const std::vector<int> ids = KORA::sortedVertexIds(a);
      if (ids != KORA::sortedVertexIds(b)) continue;
      std::string list;
      for (int id : ids) {
        if (!list.empty()) list += ' ';
        list += std::to_string(id);
      }
      throw std::string("the mesh file ") + (meshFile ? meshFile : "") +
          " of the integration sensor lists an element (vertices " + list + ") twice (" +
          KORA::twoTags(a, b) + "): each element is listed once (" +
          KORA::listedTwiceCause(a, b, d == 2 ? "an area" : "a volume", false) + ")";
    }
  }
}

}  // namespace

DGIntegrationSensor::DGIntegrationSensor(const char *name, double dt, const char *meshFile, bool asImport)
    : DGSensor(name, dt) {
  KORA::KORA_Util *util = KORA::KORA_Util::Instance();
  // The run's mesh as read from the same bytes walks its elements as a
  // second read would: its kinds and corners are the ones to keep.
  KORA::mMesh *run = GlobalParamManager::Instance()->mesh;
  if (run && util->holdsLastImport(meshFile, run)) {
    refuseWithoutElements(*run, name, meshFile);
    keepElements(run, true);
  } else if (!asImport && KORA::readPlaneFacesInWalkOrder(meshFile, kinds, corners)) {
    // The faces of a plain plane file in the walk order of its import.
    dropCornersOfEmptyClips();
  } else {
    auto mesh = std::make_unique<KORA::mMesh>(1);
    util->importGeometry(meshFile, mesh.get());
    // Records the reader makes nothing of (second-order elements, pyramids)
    // would leave their area out of every sum.
    const std::string skipped = util->skippedElementsText();
    if (!skipped.empty())
      throw std::string("the mesh file ") + (meshFile ? meshFile : "") +
          " of the integration sensor holds element records of kinds that are not read: " + skipped +
          "; it may hold lines, triangles, quadrilaterals, tetrahedra, hexahedra, prisms and points, "
          "of the first order";
    refuseWithoutElements(*mesh, name, meshFile);
    refuseElementsListedTwice(*mesh, meshFile);
    keepElements(mesh.get(), false);
  }
  probe::truncate(this->name);
}

DGIntegrationSensor::~DGIntegrationSensor() = default;

void DGIntegrationSensor::keepElements(KORA::mMesh *mesh, bool isRun) {
  const int d = mesh->getDim();
  const std::size_t count = static_cast<std::size_t>(mesh->size(d));
  KORA::reserveOnHugePages(kinds, count);
  KORA::reserveOnHugePages(corners, 3 * count);
  // The leaves in the mesh's walk order, their vertex lists and vertices
  // asked for ahead.
  const auto lists = [](mEntity *e) { KORA::prefetchLists(e); };
  const auto vertices = [](mEntity *e) {
    if (!KORA::isLeaf(e)) return;
    // The corners' coordinates themselves: a vertex's point may lie past
    // the record's first lines.
    for (int i = 0, n = std::min(e->size(0), 4); i < n; ++i) {
      const KORA::mPoint *p = static_cast<KORA::mVertex *>(e->get(0, i))->ppoint();
      KORA::prefetchRecord(p, sizeof *p);
    }
  };
  KORA::walkPrefetched(mesh->beginall(d), mesh->endall(d), lists, vertices, [&](mEntity *e) {
    if (!KORA::isLeaf(e)) return;
    const int kind = KORA::M_GetElementType(e);
    const int n = cornersOf(kind);
    // A mesh file's elements list their vertices: one without them would
    // be clipped as an element of no kind.
    if (e->size(0) < n)
      throw std::string("the integration sensor ") + this->name + ": an element of its mesh has no vertices";
    const std::size_t first = corners.size();
    for (int i = 0; i < n; ++i) corners.push_back(static_cast<KORA::mVertex *>(e->get(0, i))->point());
    if (n > 0 && keepsNothing(corners.data() + first, n)) {
      corners.resize(first);
      kinds.push_back(static_cast<unsigned char>(kind) | kClipsToNothing);
      return;
    }
    kinds.push_back(static_cast<unsigned char>(kind));
    if (isRun && n > 0) owners.push_back(e);
  });
  if (isRun) {
    ownersSerial = mesh->getEntities().table().serial();
    ownersChanges = mesh->getEntities().table().changes(d);
  }
  // Room left by quadrilaterals' growth (the room was for triangles) goes.
  if (corners.capacity() - corners.size() > corners.size() / 4) corners.shrink_to_fit();
}

void DGIntegrationSensor::dropCornersOfEmptyClips() {
  std::size_t from = 0, to = 0;
  for (unsigned char &kind : kinds) {
    const int n = cornersOf(kind);
    if (n > 0 && keepsNothing(corners.data() + from, n)) {
      kind |= kClipsToNothing;
    } else {
      std::copy(corners.begin() + static_cast<std::ptrdiff_t>(from),
                corners.begin() + static_cast<std::ptrdiff_t>(from + n), corners.begin() + static_cast<std::ptrdiff_t>(to));
      to += static_cast<std::size_t>(n);
    }
    from += static_cast<std::size_t>(n);
  }
  corners.resize(to);
  corners.shrink_to_fit();
}

mEntity *DGIntegrationSensor::standIn(int kind, const mPoint *at) {
  if (standIns.size() <= static_cast<std::size_t>(kind)) standIns.resize(static_cast<std::size_t>(kind) + 1);
  std::unique_ptr<mEntity> &slot = standIns[static_cast<std::size_t>(kind)];
  if (!slot) {
    // Reference corners: a solid must not be flat when made; the corners of
    // a triangle or quadrilateral are moved to each element's in turn.
    static const double unit[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    static const double tet[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static const double prism[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const int n = kind == mEntity::TET ? 4 : kind == mEntity::PRISM ? 6 : kind == mEntity::HEX ? 8
                                                                                                : cornersOf(kind);
    const double(*ref)[3] = kind == mEntity::TET ? tet : kind == mEntity::PRISM ? prism : unit;
    std::vector<KORA::mVertex *> v;
    for (int i = 0; i < n; ++i) {
      const int id = static_cast<int>(standInVertices.size()) + 1;
      standInVertices.push_back(std::make_unique<KORA::mVertex>(id, mPoint(ref[i][0], ref[i][1], ref[i][2]), nullptr));
      // Keys without reseeding the runtime's generator.
      standInVertices.back()->computeKeyQuietly();
      v.push_back(standInVertices.back().get());
    }
    switch (kind) {
      case mEntity::TRI: slot = std::make_unique<KORA::mFace>(v[0], v[1], v[2], nullptr); break;
      case mEntity::QUAD: slot = std::make_unique<KORA::mFace>(v[0], v[1], v[2], v[3], nullptr); break;
      case mEntity::TET: slot = std::make_unique<KORA::mTet>(v[0], v[1], v[2], v[3], nullptr); break;
      case mEntity::PRISM:
        slot = std::make_unique<KORA::mPrism>(v[0], v[1], v[2], v[3], v[4], v[5], nullptr);
        break;
      case mEntity::HEX:
        slot = std::make_unique<KORA::mHex>(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], nullptr);
        break;
      default: throw std::string("the integration sensor ") + this->name + ": an element of its mesh is of no kind it clips";
    }
  }
  mEntity *e = slot.get();
  for (int i = 0, n = cornersOf(kind); i < n; ++i) static_cast<KORA::mVertex *>(e->get(0, i))->move(at[i]);
  return e;
}

namespace {

// Whether p lies inside the box of the element's vertices: strictly along
// the axes the box spans, on its plane along the others.
bool withinVertexBox(mEntity *e, const mPoint &p) {
  mPoint lo, hi;
  KORA::vertexBoundingBox(e, lo, hi);
  for (int i = 0; i < 3; ++i) {
    const bool inside = lo(i) < hi(i) ? lo(i) < p(i) && p(i) < hi(i) : lo(i) == p(i) && p(i) == hi(i);
    if (!inside) return false;
  }
  return true;
}

// Whether the analysis locates p. A point that the run's element `owner`
// (null when unknown) holds is located by the search too, which finds some
// element holding it; only a point that owner does not plainly hold is
// searched for.
bool located(DGAnalysis *analysis, mEntity *owner, const mPoint &p, double *values) {
  if (owner && withinVertexBox(owner, p) && analysis->evalFound(p, owner, values, nullptr)) return true;
  return analysis->eval(p, values, nullptr, nullptr) != nullptr;
}

// Integrates one clipped piece with the order-3 rule of the element's cached
// type; adds J w of every located Gauss point to the sums.
void integratePiece(DGAnalysis *analysis, mEntity *owner, mEntity *e, const KORA::Mapping &piece,
                    int pieceKind, const KORA::GaussIntegrator &rule, double *sums, int nbFields) {
  const int n = rule.nbIntegrationPoints_way2(3);
  std::cout << "here it is " << n << "\n";
  std::cout << "the element type is " << pieceKind << "\n";
  std::cout << "The entity type is " << static_cast<int>(e->getElementType()) << "\n";
  std::cout << "The entity dimension " << e->getElementDim() << "\n";
  // Only whether a point is located counts: its values go unread and its
  // gradients are not asked for.
  double values[probe::kMaxValues];
  double area = 0.0;
  for (int i = 0; i < n; ++i) {
    double u, v, w, weight;
    rule.iPoint_way2(i, 3, u, v, w, weight);
    const double dj = piece.detJac_way2(u, v, w);
    std::cout << " weight := " << weight << " detJac: = " << dj << "\n";
    double x, y, z;
    piece.eval(u, v, w, x, y, z);
    if (analysis && located(analysis, owner, mPoint(x, y, z), values)) {
      for (int j = 0; j < nbFields; ++j) sums[j] += dj * weight;
      area += dj * weight;
    }
  }
  std::cout << " The Area of the entity is : " << area << "\n";
}

// The pieces' report (a few lines per element of the sensor's mesh) goes to
// a line-buffered standard output: one write per line would cost more than
// the integration. While it lasts the stream is block-buffered (all output
// keeps its order through the one buffer), and it is flushed and line-
// buffered again when the evaluation ends or throws. glibc changes the mode
// of a stream in use without touching its buffer; elsewhere the stream stays
// as it is.
class BlockBufferedStdout {
public:
  BlockBufferedStdout() {
#if defined(__GLIBC__)
    lineBuffered_ = __flbf(stdout) != 0;
    if (lineBuffered_) std::setvbuf(stdout, nullptr, _IOFBF, 0);
#endif
  }
  ~BlockBufferedStdout() {
    if (!lineBuffered_) return;
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
  }
  BlockBufferedStdout(const BlockBufferedStdout &) = delete;
  BlockBufferedStdout &operator=(const BlockBufferedStdout &) = delete;

private:
  bool lineBuffered_ = false;
};

}  // namespace

void DGIntegrationSensor::eval(DGAnalysis *analysis, int dim, int iter, double time) {
  (void)dim;
  (void)iter;
  if (!dowe(time)) return;
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  int nbFields = law ? law->nbFields() : 0;
  if (nbFields > probe::kMaxValues) nbFields = probe::kMaxValues;
  double sums[probe::kMaxValues] = {};

  if (!kinds.empty()) {
    BlockBufferedStdout blocks;
    // The run's elements kept with the corners are still those of its mesh
    // while the mesh's table has had no element added or taken away.
    const KORA::mMesh *run = GlobalParamManager::Instance()->mesh;
    const bool ownersHold = !owners.empty() && run && run->getEntities().table().serial() == ownersSerial &&
                            run->getEntities().table().changes(run->getDim()) == ownersChanges;
    std::size_t nextOwner = 0;
    const mPoint *at = corners.data();
    for (const unsigned char kept : kinds) {
      // Most elements lie wholly outside the level set: their clip keeps
      // nothing, and the clip's two report lines are all they give. The
      // corners' signs were read as the clip reads them (no corner below
      // zero and not all at or below it) when the elements were kept.
      if (kept & kClipsToNothing) {
        std::fputs("Elementtype    0\n Wrong Entity type \n", stdout);
        continue;
      }
      const int kind = kept;
      const int nc = cornersOf(kind);
      mEntity *owner = nc > 0 && ownersHold && nextOwner < owners.size() ? owners[nextOwner] : nullptr;
      if (nc > 0) ++nextOwner;
      mEntity *e = standIn(kind, at);
      at += nc;
      KORA::LagrangeMapping clipped(e, level_func, -1);
      if (e->getElementDim() > 0) {
        KORA::GaussIntegrator rule(e);
        if (e->getElementDim() == 2 && clipped.getType() == 5) {
          const auto &k = clipped.getKnots();
          std::vector<mPoint> tri{k[0], k[1], k[2]};
          std::vector<mPoint> quad{k[2], k[3], k[4], k[0]};
          e->setElementType(mEntity::TRI);
          KORA::LagrangeMapping triPiece(e, &tri);
          integratePiece(analysis, owner, e, triPiece, triPiece.getType(), rule, sums, nbFields);
          e->setElementType(mEntity::QUAD);
          KORA::LagrangeMapping quadPiece(e, &quad);
          integratePiece(analysis, owner, e, quadPiece, quadPiece.getType(), rule, sums, nbFields);
        } else {
          e->setElementType(static_cast<mEntity::mType>(clipped.getType()));
          integratePiece(analysis, owner, e, clipped, clipped.getType(), rule, sums, nbFields);
        }
      }
      e->setElementType(KORA::M_GetElementType(e));
    }
  }

  std::cout << "proc " << 0 << " write\n";
  std::cout.flush();
  probe::File f = probe::open(name, "a");
  if (!f) return;
  std::fprintf(f.get(), "%12.5E ", time);
  for (int j = 0; j < nbFields; ++j) std::fprintf(f.get(), "%12.5E ", sums[j]);
  std::fputs("\n", f.get());
}
