// Limiting passes (jump indicator, stencil bounds, limiter calls) and the
// forward Euler update of one time level.

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGPassFilters.h"
#include "DGLimiter.h"
#include "DGParameters.h"
#include "GlobalParamManager.h"
#include "mAdjacencyContainer.h"
#include "mEntity.h"
#include "mMesh.h"

using KORA::mEntity;

namespace {

using dgpass::cellOf;
using dgpass::cellOfLevel;
using dgpass::faceOfLevel;

// Increment buffer of the updates, grown on demand and reused.
double *incrementScratch(std::size_t n) {
  static std::vector<double> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

}  // namespace

void cellMeansAt(const DGCell *cell, double T, double *means) {
  const DG_Dofs *d = cell->dofs;
  const double a = (d->t == d->tprev) ? 0.0 : (T - d->tprev) / (d->t - d->tprev);
  const double *c0 = d->levels[0];
  const double *c1 = d->levels[1];
  const int nb = d->nbFunctions;
  for (int f = 0; f < d->nbFields; ++f) means[f] = (1.0 - a) * c0[f * nb] + a * c1[f * nb];
}

// ---------------------------------------------------------------------------
// Limiting passes

void ZeroInfo::operator()(DGCell *cell) const {
  if (!cellOfLevel(cell, level)) return;
  cell->jumpSum = cell->jumpWeight = cell->limiterMeasure = 0.0;
}

void ComputeJumps::operator()(DGBoundaryCell *face) const {
  if (!faceOfLevel(face, level) || !face->right) return;
  addFaceJumps(face, cellOf(face->left), cellOf(face->right));
}

void addFaceJumps(const DGBoundaryCell *face, DGCell *L, DGCell *R) {
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    const double *UL = face->UL(k), *UR = face->UR(k);
    if (!UL || !UR) continue;
    const double w = face->jacW(k);
    const double a = std::abs(UL[0] - UR[0]) * w;
    L->jumpSum += a;
    L->jumpWeight += w;
    R->jumpSum += a;
    R->jumpWeight += w;
  }
}

void InitStencilAverages::operator()(DGCell *cell) const {
  if (!cellOfLevel(cell, level)) return;
  double means[dgpass::kMaxFields];
  cellMeansAt(cell, t, means);
  const int m = std::min<int>({n, cell->dofs->nbFields, static_cast<int>(cell->stencilMax.size())});
  for (int i = 0; i < m; ++i) cell->stencilMax[i] = cell->stencilMin[i] = means[i];
}

void ComputeStencilAverages::operator()(DGBoundaryCell *face) const {
  if (!faceOfLevel(face, level) || !face->right) return;
  DGCell *L = cellOf(face->left);
  DGCell *R = cellOf(face->right);
  double mL[dgpass::kMaxFields];
  double mR[dgpass::kMaxFields];
  cellMeansAt(L, t, mL);
  cellMeansAt(R, t, mR);
  const int m = std::min<int>({n, L->dofs->nbFields, R->dofs->nbFields,
                               static_cast<int>(L->stencilMax.size()),
                               static_cast<int>(R->stencilMax.size())});
  for (int i = 0; i < m; ++i) {
    L->stencilMax[i] = std::max(L->stencilMax[i], mR[i]);
    L->stencilMin[i] = std::min(L->stencilMin[i], mR[i]);
    R->stencilMax[i] = std::max(R->stencilMax[i], mL[i]);
    R->stencilMin[i] = std::min(R->stencilMin[i], mL[i]);
  }
}

void EnhanceStencilToCorners::operator()(mEntity *vertex) const {
  KORA::mAdjacencyContainer around;
  vertex->getHigherOrderUpward(dim, around);
  double vmin[dgpass::kMaxFields];
  double vmax[dgpass::kMaxFields];
  double means[dgpass::kMaxFields];
  int m = std::min(n, dgpass::kMaxFields);
  bool first = true;
  for (int k = 0; k < around.size(); ++k) {
    // Elements that are not leaves of the refinement tree carry no cell.
    const DGCell *c = dgCellOf(around[k]);
    if (!c) continue;
    m = std::min<int>({m, c->dofs->nbFields, static_cast<int>(c->stencilMax.size())});
    cellMeansAt(c, t, means);
    for (int i = 0; i < m; ++i) {
      if (first) {
        vmin[i] = vmax[i] = means[i];
      } else {
        vmin[i] = std::min(vmin[i], means[i]);
        vmax[i] = std::max(vmax[i], means[i]);
      }
    }
    first = false;
  }
  if (first) return;
  for (int k = 0; k < around.size(); ++k) {
    DGCell *c = dgCellOf(around[k]);
    if (!c) continue;
    for (int i = 0; i < m; ++i) {
      c->stencilMin[i] = std::min(c->stencilMin[i], vmin[i]);
      c->stencilMax[i] = std::max(c->stencilMax[i], vmax[i]);
    }
  }
}

void LimitCell::operator()(DGCell *cell) const {
  if (!limiter || !cellOfLevel(cell, level)) return;
  if (limiter->needStencilAverages()) {
    const double A = cell->jumpWeight;
    const double v = (A > 0.0) ? cell->jumpSum / (A * cell->coef0[0]) : 0.0;
    // A not-a-number indicator fails the comparison and limits nothing.
    if (!(threshold - 0.001 < v)) return;
  }
  limiter->limit(cell);
}

// ---------------------------------------------------------------------------
// The three stencil passes of the analysis's limiting, on kept neighbourhoods

namespace {

// What the stencil passes walk, as indices into one table of cells: the cells
// of the cell list first (in list order), then any other cell they reach; the
// two sides of every face of the face list; the cells around every mesh vertex
// that carries one (vertices in the mesh's order, the cells of each in the
// order getHigherOrderUpward collects them). Walking the vertices' upward
// adjacencies and finding the cells of their elements cost more than the
// limiting itself, so all this is kept while no DG cell is made or destroyed
// (every change of the mesh, of a cell's order or of the mesh itself makes or
// destroys cells) and the lists and the mesh stay the same.
// The places of cells in the neighbourhoods' table: an open-addressing table
// of pointers, at most half full, without a heap node per cell. A cell is
// known by the address of its element's slot data, so that an element's slot
// can be looked up without reading the cell it points to.
class CellPlaces {
 public:
  using Key = const KORA::mAttachableData *;
  explicit CellPlaces(std::size_t cells) { resize(2 * cells + 16); }
  // The place of c; a cell not there yet is given `place`.
  int placeOf(const DGCell *c, int place) {
    const Key key = c;
    std::size_t k = home(key);
    while (slots_[k].cell) {
      if (slots_[k].cell == key) return slots_[k].place;
      k = (k + 1) & mask_;
    }
    slots_[k] = Slot{key, place};
    if (2 * ++used_ > slots_.size()) resize(2 * slots_.size());
    return place;
  }
  // Asks for the memory where d's place is looked up first (a hint only).
  void prefetch(Key d) const { __builtin_prefetch(&slots_[home(d)]); }
  // The place of the cell whose slot data is at d, or -1 when none is there.
  int find(Key d) const {
    std::size_t k = home(d);
    while (slots_[k].cell) {
      if (slots_[k].cell == d) return slots_[k].place;
      k = (k + 1) & mask_;
    }
    return -1;
  }

 private:
  struct Slot {
    Key cell = nullptr;
    int place = 0;
  };
  std::size_t home(Key c) const {
    const auto a = reinterpret_cast<std::uintptr_t>(c) >> 4;
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  void resize(std::size_t least) {
    int bits = 4;
    while ((std::size_t(1) << bits) < least) ++bits;
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(std::size_t(1) << bits, Slot{});
    bits_ = bits;
    mask_ = slots_.size() - 1;
    for (const Slot &x : old)
      if (x.cell) {
        std::size_t k = home(x.cell);
        while (slots_[k].cell) k = (k + 1) & mask_;
        slots_[k] = x;
      }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
  int bits_ = 0;
};

// The list getHigherOrderUpward(d) reads first: x's own list of dimension
// d, or else its first list of a higher dimension (null when none).
const KORA::mAdjacencyContainer *upwardList(const KORA::mEntity *x, int d) {
  if (x->isAdjacencyCreated(d)) return x->getAdjacencyList(d);
  for (int k = x->getLevel() + 1; k <= 3; ++k)
    if (x->isAdjacencyCreated(k)) return x->getAdjacencyList(k);
  return nullptr;
}

// The DG cells of the elements around each vertex of a mesh (vertices in the
// mesh's order, the cells of each in the order getHigherOrderUpward collects
// the elements; elements without a cell left out), kept while no DG cell is
// made or destroyed and the mesh keeps its dimension and vertex count. It
// does not depend on the lists: every level's table reads the same walk.
struct VertexCells {
  unsigned long generation = 0;
  const KORA::mMesh *mesh = nullptr;
  int dim = -1;
  int nbVertices = -1;
  bool built = false;
  std::vector<int> start{0};  // per vertex of the mesh, into cells
  std::vector<DGCell *> cells;
  // Each entry's cell by number (the cells numbered in the order they are
  // first reached), and the numbers of the cells.
  std::vector<int> ids;
  std::vector<DGCell *> distinct;
  CellPlaces idOf{0};
  // Per numbered cell: its field count and the count of its stencil bounds
  // (a cell keeps both for its life).
  std::vector<int> fieldCount, boundCount;
  std::vector<int> kind;  // per numbered cell: its element's type

  bool matches(const KORA::mMesh *m, int d) const {
    return built && generation == dgCellGeneration && mesh == m && dim == d && nbVertices == m->size(0);
  }

  // The walks over flat lists ask for the next items' memory ahead (hints
  // only): on a large mesh the vertices, their elements and the cells are far
  // apart in memory, and one item after the other the walk waits on each.
  void build(KORA::mMesh *m, int d) {
    built = true;
    generation = dgCellGeneration;
    mesh = m;
    dim = d;
    nbVertices = m->size(0);
    std::vector<KORA::mEntity *> vertices;
    vertices.reserve(static_cast<std::size_t>(std::max(nbVertices, 0)));
    for (auto it = m->beginall(0); it != m->endall(0); ++it) vertices.push_back(*it);
    // The elements around each vertex, as getHigherOrderUpward gives them.
    std::vector<const KORA::mEntity *> elements;
    std::vector<int> elementStart(1, 0);
    elements.reserve(7 * vertices.size());
    elementStart.reserve(vertices.size() + 1);
    KORA::mAdjacencyContainer around;
    const std::size_t nv = vertices.size();
    for (std::size_t v = 0; v < nv; ++v) {
      if (v + 8 < nv) {
        const char *ahead = reinterpret_cast<const char *>(vertices[v + 8]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(KORA::mEntity) - 1);
      }
      if (v + 6 < nv)
        if (const KORA::mAdjacencyContainer *up = upwardList(vertices[v + 6], dim))
          if (const void *block = up->block()) __builtin_prefetch(block);
      // A vertex without its own list of elements reaches them through the
      // entities of its first list above (its edges): those too.
      if (v + 3 < nv && !vertices[v + 3]->isAdjacencyCreated(dim))
        if (const KORA::mAdjacencyContainer *up = upwardList(vertices[v + 3], dim))
          for (int k = 0; k < up->size(); ++k) {
            const char *x = reinterpret_cast<const char *>((*up)[k]);
            __builtin_prefetch(x);
            __builtin_prefetch(x + sizeof(KORA::mEntity) - 1);
          }
      if (v + 1 < nv && !vertices[v + 1]->isAdjacencyCreated(dim))
        if (const KORA::mAdjacencyContainer *up = upwardList(vertices[v + 1], dim))
          for (int k = 0; k < up->size(); ++k)
            if (const KORA::mEntity *x = (*up)[k])
              if (const KORA::mAdjacencyContainer *l = upwardList(x, dim))
                if (const void *block = l->block()) __builtin_prefetch(block);
      around.clear();
      vertices[v]->getHigherOrderUpward(dim, around);
      for (int k = 0; k < around.size(); ++k) elements.push_back(around[k]);
      elementStart.push_back(static_cast<int>(elements.size()));
    }
    // Each element's cell. Elements that are not leaves of the refinement
    // tree carry none.
    const std::size_t ne = elements.size();
    std::vector<DGCell *> cellOf(ne, nullptr);
    for (std::size_t e = 0; e < ne; ++e) {
      if (e + 12 < ne) {
        const char *ahead = reinterpret_cast<const char *>(elements[e + 12]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(KORA::mEntity) - 1);
      }
      if (e + 6 < ne && elements[e + 6])
        if (const KORA::mAttachableData *ahead = elements[e + 6]->getFastData()) __builtin_prefetch(ahead);
      if (elements[e]) cellOf[e] = dgCellOf(const_cast<KORA::mEntity *>(elements[e]));
    }
    start.assign(1, 0);
    start.reserve(nv + 1);
    cells.clear();
    cells.reserve(ne);
    for (std::size_t v = 0; v < nv; ++v) {
      for (int e = elementStart[v]; e < elementStart[v + 1]; ++e)
        if (cellOf[e]) cells.push_back(cellOf[e]);
      start.push_back(static_cast<int>(cells.size()));
    }
    distinct.clear();
    ids.resize(cells.size());
    idOf = CellPlaces(cells.size() / 4 + 1);
    for (std::size_t e = 0; e < cells.size(); ++e) {
      ids[e] = idOf.placeOf(cells[e], static_cast<int>(distinct.size()));
      if (ids[e] == static_cast<int>(distinct.size())) distinct.push_back(cells[e]);
    }
    fieldCount.resize(distinct.size());
    boundCount.resize(distinct.size());
    kind.resize(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
      if (i + 8 < distinct.size()) {
        __builtin_prefetch(distinct[i + 8]->dofs);
        __builtin_prefetch(distinct[i + 8]->getEntity());
      }
      kind[i] = distinct[i]->getEntity()->getType();
      fieldCount[i] = distinct[i]->dofs->nbFields;
      boundCount[i] = static_cast<int>(std::min<std::size_t>(distinct[i]->stencilMax.size(), INT_MAX));
    }
  }
};

VertexCells &keptVertexCells() {
  static VertexCells kept;
  return kept;
}

const VertexCells &vertexCellsOf(KORA::mMesh *m, int dim) {
  VertexCells &kept = keptVertexCells();
  if (!kept.matches(m, dim)) kept.build(m, dim);
  return kept;
}

// With one level the table is made once per change of the cells: the walk
// need not be kept in between (a few hundred bytes per cell).
void releaseVertexCells() {
  VertexCells &kept = keptVertexCells();
  if (!kept.built) return;
  kept = VertexCells();
}

struct StencilNeighbourhoods {
  unsigned long generation = 0;
  const KORA::mMesh *mesh = nullptr;
  int dim = -1;
  int nbVertices = -1;
  int lawFields = -1;
  bool built = false;
  std::size_t listSize = 0;                   // table[0, listSize) is the cell list
  std::vector<DGCell *> table;
  std::vector<int> tableFields;               // per table cell: fields with bounds
  std::vector<const DGBoundaryCell *> faces;  // the face list
  std::vector<int> faceSides;                 // per face: left, right (-1: none)
  std::vector<int> vertexStart;               // per vertex with cells, into vertexCells
  std::vector<int> vertexCells;
  std::vector<int> vertexFields;              // per such vertex: least field count
  // The same lists turned round: per table place, the vertices above (in
  // the order of vertexStart) whose lists hold it, once per time they do.
  std::vector<int> placeVertexStart;
  std::vector<int> placeVertices;
  mutable std::vector<double> vertexLo, vertexHi;  // per such vertex: stride values
  std::vector<int> primary;                   // per listed cell: its first place in the list
  std::vector<int> placeByNumber;             // of build: per numbered cell around the vertices
  std::vector<int> numberOfPlace;             // of build: per table place
  int stride = 0;                             // values per table cell below
  int allFields = -1;                         // the field count of every table cell, or -1
  // Scratch of every pass: per table cell its means, then its lower and its
  // upper bounds (stride values each), side by side in a block of
  // cellStride values aligned to a cache line, so that a cell that a face or
  // a vertex reaches costs two lines (not three arrays' worth of them).
  std::size_t cellStride = 0;
  mutable std::vector<double> values;
  double *means() const { return alignedValues(); }
  double *lo() const { return alignedValues() + stride; }
  double *hi() const { return alignedValues() + 2 * stride; }
  double *alignedValues() const {
    const auto at = reinterpret_cast<std::uintptr_t>(values.data());
    return values.data() + ((64 - at % 64) % 64) / sizeof(double);
  }
  mutable std::vector<double> jumpSums;       // per table cell: its jump sum and weight
  // The limiter's choice of the listed cells by their element kinds: every
  // one, or those in limited (in list order).
  const DGLimiter *limiter = nullptr;
  bool allLimited = true;
  DGCellList limited;
  // The least weight of a point of an interior face of the list (0 when
  // one is not finite and positive, or there is none).
  double leastWeight = 0.0;

  // The memory the table holds, in bytes.
  std::size_t bytes() const {
    auto of = [](const auto &v) { return v.capacity() * sizeof(v[0]); };
    return of(table) + of(tableFields) + of(faces) + of(faceSides) + of(vertexStart) + of(vertexCells) +
           of(vertexFields) + of(placeVertexStart) + of(placeVertices) + of(vertexLo) + of(vertexHi) + of(primary) +
           of(placeByNumber) + of(numberOfPlace) + of(values) + of(jumpSums) + of(limited);
  }

  bool matches(const KORA::mMesh *m, const DGLimiter *l, int n, const DGCellList &cells,
               const DGBoundaryCellList &faceList) const {
    if (!built || generation != dgCellGeneration || mesh != m || limiter != l || lawFields != n) return false;
    if (m && (dim != m->getDim() || nbVertices != m->size(0))) return false;
    if (listSize != cells.size() || faces.size() != faceList.size()) return false;
    return std::equal(cells.begin(), cells.end(), table.begin()) &&
           std::equal(faceList.begin(), faceList.end(), faces.begin());
  }

  void build(KORA::mMesh *m, const DGLimiter *l, int n, const DGCellList &cells,
             const DGBoundaryCellList &faceList) {
    built = true;
    limiter = l;
    lawFields = n;
    generation = dgCellGeneration;
    mesh = m;
    dim = m ? m->getDim() : -1;
    nbVertices = m ? m->size(0) : -1;
    listSize = cells.size();
    table.assign(cells.begin(), cells.end());
    // The cells around the vertices, by number: their places are looked up
    // by number in the vertex walk below (-1: none yet), the others by address.
    const VertexCells *around = m ? &vertexCellsOf(m, m->getDim()) : nullptr;
    placeByNumber.assign(around ? around->distinct.size() : 0, -1);
    // Each table place's number (-1: none), for the field counts below.
    numberOfPlace.assign(cells.size(), -1);
    auto numbered = [&](const DGCell *c, int place) {
      if (!around) return;
      const int id = around->idOf.find(c);
      if (id >= 0 && placeByNumber[id] < 0) {
        placeByNumber[id] = place;
        numberOfPlace[place] = id;
      }
    };
    CellPlaces index(cells.size());
    primary.resize(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k + 8 < cells.size()) {
        index.prefetch(cells[k + 8]);
        if (around) around->idOf.prefetch(cells[k + 8]);
      }
      primary[k] = index.placeOf(cells[k], static_cast<int>(k));
      numbered(cells[k], primary[k]);
    }
    // The limiter's choice by element kind, asked once per kind (the kinds
    // of the numbered cells kept, the others read from their elements).
    limited.clear();
    {
      constexpr int kKinds = 32;
      signed char choice[kKinds];
      std::fill(choice, choice + kKinds, static_cast<signed char>(-1));
      for (std::size_t k = 0; k < cells.size(); ++k) {
        const int id = around ? numberOfPlace[primary[k]] : -1;
        const int type = id >= 0 ? around->kind[id] : cells[k]->getEntity()->getType();
        bool limits;
        if (type >= 0 && type < kKinds) {
          if (choice[type] < 0) choice[type] = l->limitsKind(type) ? 1 : 0;
          limits = choice[type] == 1;
        } else {
          limits = l->limitsKind(type);
        }
        if (limits) limited.push_back(cells[k]);
      }
    }
    allLimited = limited.size() == cells.size();
    if (allLimited) DGCellList().swap(limited);
    auto indexOf = [&](DGCell *c) {
      const int place = index.placeOf(c, static_cast<int>(table.size()));
      if (place == static_cast<int>(table.size())) {
        table.push_back(c);
        numberOfPlace.push_back(-1);
        numbered(c, place);
      }
      return place;
    };
    faces.assign(faceList.begin(), faceList.end());
    faceSides.assign(2 * faces.size(), -1);
    leastWeight = std::numeric_limits<double>::infinity();
    const std::size_t nf = faces.size();
    for (std::size_t k = 0; k < nf; ++k) {
      // The faces, their elements and the places of their cells, asked for
      // ahead (hints only).
      if (k + 8 < nf) __builtin_prefetch(faces[k + 8]);
      if (k + 4 < nf && faces[k + 4]->right) {
        for (const KORA::mEntity *x : {faces[k + 4]->left, faces[k + 4]->right}) {
          const char *a = reinterpret_cast<const char *>(x);
          __builtin_prefetch(a);
          __builtin_prefetch(a + sizeof(KORA::mEntity) - 1);
        }
      }
      if (k + 2 < nf && faces[k + 2]->right) {
        index.prefetch(faces[k + 2]->left->getFastData());
        index.prefetch(faces[k + 2]->right->getFastData());
      }
      const DGBoundaryCell *face = faces[k];
      if (!face->right) continue;
      DGCell *L = dgpass::cellOf(face->left);
      DGCell *R = dgpass::cellOf(face->right);
      if (!L || !R) continue;
      faceSides[2 * k] = indexOf(L);
      faceSides[2 * k + 1] = indexOf(R);
      for (int q = 0; q < face->nbPtGauss(); ++q) {
        const double w = face->jacW(q);
        leastWeight = (w > 0.0 && std::isfinite(w)) ? std::min(leastWeight, w) : 0.0;
      }
    }
    if (!std::isfinite(leastWeight)) leastWeight = 0.0;
    vertexStart.assign(1, 0);
    vertexCells.clear();
    vertexFields.clear();
    // A level's list of a run with several levels holds a part of the mesh.
    // The bounds that a pass leaves in the cells of the level are all that
    // is read of them (the limiter limits those alone, and the next pass of
    // another level sets its own cells' bounds afresh): when every listed
    // cell starts from its own means (no more bound fields than the law's),
    // only the vertices of listed cells matter, and the cells around the
    // others need neither a place nor means. Each listed cell still meets
    // all its vertices, in the same order, with the extremes of all their
    // cells: the same bounds.
    bool listedVerticesOnly = false;
    if (around && listSize < around->distinct.size()) {
      listedVerticesOnly = true;
      for (std::size_t k = 0; k < listSize && listedVerticesOnly; ++k) {
        const int id = numberOfPlace[primary[k]];
        const int fields = id >= 0 ? around->fieldCount[id] : cells[k]->dofs->nbFields;
        const int bounds = id >= 0 ? around->boundCount[id] : static_cast<int>(cells[k]->stencilMax.size());
        listedVerticesOnly = std::min(fields, bounds) <= n;
      }
    }
    if (around) {
      // The cells around each vertex, in mesh order, take their places (a
      // cell reached first here takes the next place of the table).
      const std::size_t nv = around->start.size() - 1;
      const int listed = static_cast<int>(listSize);
      for (std::size_t v = 0; v < nv; ++v) {
        if (listedVerticesOnly) {
          bool any = false;
          for (int e = around->start[v]; e < around->start[v + 1] && !any; ++e) {
            const int place = placeByNumber[around->ids[e]];
            any = place >= 0 && place < listed;
          }
          if (!any) continue;
        }
        const std::size_t before = vertexCells.size();
        for (int e = around->start[v]; e < around->start[v + 1]; ++e) {
          int &place = placeByNumber[around->ids[e]];
          if (place < 0) {
            place = static_cast<int>(table.size());
            table.push_back(around->distinct[around->ids[e]]);
            numberOfPlace.push_back(around->ids[e]);
          }
          vertexCells.push_back(place);
        }
        if (vertexCells.size() > before) vertexStart.push_back(static_cast<int>(vertexCells.size()));
      }
    }
    // The cells' field counts are read in table order, once per cell: in the
    // vertex walk above each cell would be reached several times, far from
    // its neighbours in memory, which on a large mesh costs more than the
    // rest of the walk.
    tableFields.resize(table.size());
    stride = 1;
    allFields = table.empty() ? -1 : dgpass::kMaxFields;
    for (std::size_t k = 0; k < table.size(); ++k) {
      const int id = numberOfPlace[k];
      int fields, bounds;
      if (id >= 0) {
        fields = around->fieldCount[id];
        bounds = around->boundCount[id];
      } else {
        const DGCell *c = table[k];
        fields = c->dofs->nbFields;
        bounds = static_cast<int>(c->stencilMax.size());
      }
      tableFields[k] = std::min<int>(fields, bounds);
      stride = std::max<int>(stride, fields);
      if (k == 0) allFields = tableFields[k];
      if (tableFields[k] != allFields) allFields = -1;
    }
    // Vertex field counts are the least over their cells, capped as the passes cap them.
    vertexFields.resize(vertexStart.size() - 1);
    for (std::size_t v = 0; v + 1 < vertexStart.size(); ++v) {
      int fields = dgpass::kMaxFields;
      for (int k = vertexStart[v]; k < vertexStart[v + 1]; ++k) fields = std::min(fields, tableFields[vertexCells[k]]);
      vertexFields[v] = fields;
    }
    if (allFields > dgpass::kMaxFields) allFields = -1;
    const std::size_t nbListed = vertexStart.size() - 1;
    placeVertexStart.assign(table.size() + 1, 0);
    for (int place : vertexCells) ++placeVertexStart[place + 1];
    for (std::size_t k = 0; k < table.size(); ++k) placeVertexStart[k + 1] += placeVertexStart[k];
    placeVertices.resize(vertexCells.size());
    {
      std::vector<int> next(placeVertexStart.begin(), placeVertexStart.end() - 1);
      for (std::size_t v = 0; v < nbListed; ++v)
        for (int k = vertexStart[v]; k < vertexStart[v + 1]; ++k)
          placeVertices[next[vertexCells[k]]++] = static_cast<int>(v);
    }
    vertexLo.assign(nbListed * static_cast<std::size_t>(stride), 0.0);
    vertexHi.assign(vertexLo.size(), 0.0);
    cellStride = (3 * static_cast<std::size_t>(stride) + 7) / 8 * 8;
    values.assign(table.size() * cellStride + 8, 0.0);
    jumpSums.assign(2 * table.size(), 0.0);
  }
};

// The stencil bounds of the level's cells, as the passes InitStencilAverages,
// ComputeStencilAverages (over the face list) and EnhanceStencilToCorners
// (over every vertex of the mesh) leave them, in the same order of operations.
// With several time levels the passes alternate between the levels' lists
// (1, 2, 1 with two levels): one table per level is kept, up to four, so
// that a level whose lists did not change since its last pass finds its
// table again instead of making it afresh. The least recently used goes,
// and the others beyond kKeptTablesBytes in all (on a large mesh each table
// takes a few hundred bytes per cell): the one in use always stays.
constexpr std::size_t kKeptTablesBytes = std::size_t(1) << 30;
StencilNeighbourhoods &keptNeighbourhoods(KORA::mMesh *mesh, const DGLimiter *limiter, int n, DGCellList &cellList,
                                          DGBoundaryCellList &faceList, int levels) {
  static std::vector<std::unique_ptr<StencilNeighbourhoods>> kept;  // most recently used first
  const std::size_t capacity = static_cast<std::size_t>(std::clamp(levels, 1, 4));
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (kept[i]->matches(mesh, limiter, n, cellList, faceList)) {
      std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                  kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return *kept.front();
    }
  // Tables beyond the capacity (fewer levels than before) are let go.
  while (kept.size() > capacity) kept.pop_back();
  if (kept.size() < capacity)
    kept.insert(kept.begin(), std::make_unique<StencilNeighbourhoods>());
  else
    std::rotate(kept.begin(), kept.end() - 1, kept.end());
  kept.front()->build(mesh, limiter, n, cellList, faceList);
  // A list of a part of the cells (the due cells of a goal step's substep)
  // is followed by another list: the walk stays for its table.
  const VertexCells &around = keptVertexCells();
  const bool part = around.built && kept.front()->listSize < around.distinct.size();
  if (levels <= 1 && !part) releaseVertexCells();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    bytes += kept[i]->bytes();
    if (i > 0 && bytes > kKeptTablesBytes) {
      kept.resize(i);
      break;
    }
  }
  return *kept.front();
}

// ComputeJumps over the face list, with the cells of the faces' sides from
// the kept table (not from their elements), and with each interior face of
// the level handed to bounds(l, r) (the table places of its sides) after its
// jumps: the face passes of the stencil bounds go along in the same walk.
// sums(l, r) tells where the jump sums and weights of the sides are. Without
// kJumps, the bounds alone (the faces' states are not read).
struct JumpSums {
  double *sumL, *weightL, *sumR, *weightR;
};

// A face whose terms the residual's sweep took (terms, see FaceJumpTerms)
// adds those, in the same order, instead of reading its states.
template <bool kJumps = true, class Bounds, class Sums>
void facesPass(const StencilNeighbourhoods &s, short level, const FaceJumpTerms *terms, Bounds &&bounds,
               Sums &&sums) {
  const std::size_t count = s.faces.size();
  // The sweep's terms cover the face list's places (the same list).
  auto termsOf = [terms](std::size_t k) { return terms ? terms->at(k) : FaceJumpTerms::kNone; };
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 6 < count) {
      const DGBoundaryCell *ahead = s.faces[k + 6];
      __builtin_prefetch(ahead);
      __builtin_prefetch(reinterpret_cast<const char *>(ahead) + 64);
    }
    if (kJumps && k + 3 < count) {
      const DGBoundaryCell *ahead = s.faces[k + 3];
      __builtin_prefetch(ahead->pointRows);
      // Only the first entry of each point's two states is read: with the
      // gradients that viscous laws keep there every point's states lie on
      // lines of their own, each point's line is asked for; short states
      // are asked for line after line up to the last point's.
      const double *states = termsOf(k + 3) == FaceJumpTerms::kNone ? ahead->UL(0) : nullptr;
      if (states) {
        const int points = ahead->nbPtGauss();
        const std::size_t size = static_cast<std::size_t>(ahead->stateSize);
        const std::size_t last = points > 0 ? (2 * static_cast<std::size_t>(points) - 1) * size : 0;
        if (size >= 8) {
          for (std::size_t q = 0; q <= last; q += size) __builtin_prefetch(states + q);
        } else {
          for (std::size_t q = 0; q < last; q += 8) __builtin_prefetch(states + q);
          __builtin_prefetch(states + last);
        }
      }
      const int l = s.faceSides[2 * (k + 3)], r = s.faceSides[2 * (k + 3) + 1];
      if (r >= 0) {
        const JumpSums ahead = sums(l, r);
        __builtin_prefetch(ahead.sumL, 1);
        __builtin_prefetch(ahead.sumR, 1);
      }
    }
    const int l = s.faceSides[2 * k], r = s.faceSides[2 * k + 1];
    const DGBoundaryCell *face = s.faces[k];
    if (r < 0 || !faceOfLevel(face, level)) continue;
    const JumpSums j = sums(l, r);
    if (const std::uint32_t from = termsOf(k); kJumps && from != FaceJumpTerms::kNone) {
      const double *taken = terms->terms() + from;
      for (int q = 0; q < face->nbPtGauss(); ++q) {
        const double a = taken[q], w = face->jacW(q);
        *j.sumL += a;
        *j.weightL += w;
        *j.sumR += a;
        *j.weightR += w;
      }
      bounds(l, r);
      continue;
    }
    for (int q = 0; kJumps && q < face->nbPtGauss(); ++q) {
      const double *UL = face->UL(q), *UR = face->UR(q);
      if (!UL || !UR) continue;
      const double w = face->jacW(q);
      const double a = std::abs(UL[0] - UR[0]) * w;
      *j.sumL += a;
      *j.weightL += w;
      *j.sumR += a;
      *j.weightR += w;
    }
    bounds(l, r);
  }
}

// The same with the sums in the cells themselves.
template <class Bounds>
void facesPass(const StencilNeighbourhoods &s, short level, const FaceJumpTerms *terms, Bounds &&bounds) {
  facesPass(s, level, terms, std::forward<Bounds>(bounds), [&](int l, int r) {
    DGCell *L = s.table[l], *R = s.table[r];
    return JumpSums{&L->jumpSum, &L->jumpWeight, &R->jumpSum, &R->jumpWeight};
  });
}

// ZeroInfo over the list.
void zeroJumps(const StencilNeighbourhoods &s, short level) {
  for (std::size_t k = 0; k < s.listSize; ++k) {
    DGCell *c = s.table[k];
    if (cellOfLevel(c, level)) c->jumpSum = c->jumpWeight = c->limiterMeasure = 0.0;
  }
}

// ZeroInfo over the list, then ComputeJumps over the face list.
void jumps(const StencilNeighbourhoods &s, short level, const FaceJumpTerms *terms) {
  zeroJumps(s, level);
  facesPass(s, level, terms, [](int, int) {});
}

// a[i] = std::max(a[i], b[i]) and a[i] = std::min(a[i], b[i]) for i < 4:
// two lanes at a time where the processor has them (the lane operations
// choose as std::max and std::min do, unordered pairs included).
inline void maxOfFour(double *a, const double *b) {
#if defined(__SSE2__)
  _mm_storeu_pd(a, _mm_max_pd(_mm_loadu_pd(b), _mm_loadu_pd(a)));
  _mm_storeu_pd(a + 2, _mm_max_pd(_mm_loadu_pd(b + 2), _mm_loadu_pd(a + 2)));
#else
  for (int i = 0; i < 4; ++i) a[i] = std::max(a[i], b[i]);
#endif
}

inline void minOfFour(double *a, const double *b) {
#if defined(__SSE2__)
  _mm_storeu_pd(a, _mm_min_pd(_mm_loadu_pd(b), _mm_loadu_pd(a)));
  _mm_storeu_pd(a + 2, _mm_min_pd(_mm_loadu_pd(b + 2), _mm_loadu_pd(a + 2)));
#else
  for (int i = 0; i < 4; ++i) a[i] = std::min(a[i], b[i]);
#endif
}

// The face step of stencilBounds for four fields everywhere: each field's
// operations in the same order.
inline void faceOfFour(const double *means, double *lo, double *hi, std::size_t jl, std::size_t jr) {
  maxOfFour(hi + jl, means + jr);
  minOfFour(lo + jl, means + jr);
  maxOfFour(hi + jr, means + jl);
  minOfFour(lo + jr, means + jl);
}

// The vertex pass of stencilBounds: every cell around a vertex takes in the
// extremes of all their means, m(v) fields (fields(v)). The extremes of each
// vertex are taken first, in its list's order; then each table place takes
// in those of its vertices in vertex order, which is the order of operations
// of a walk that hands each vertex's extremes to its cells at once (per
// place the same sequence of minima and maxima), while each place's bounds
// are read and written once, in table order, not once per vertex around it.
template <int M, class Fields>
void vertexPass(const StencilNeighbourhoods &s, const double *means, double *lo, double *hi, std::size_t stride,
                Fields &&fields) {
  const std::size_t vs = static_cast<std::size_t>(s.stride);
  double *vlo = s.vertexLo.data(), *vhi = s.vertexHi.data();
  const std::size_t nv = s.vertexStart.size() - 1;
  for (std::size_t v = 0; v < nv; ++v) {
    if (v + 2 < nv)
      for (int k = s.vertexStart[v + 2]; k < s.vertexStart[v + 3]; ++k)
        __builtin_prefetch(means + s.vertexCells[k] * stride);
    const int *ids = s.vertexCells.data() + s.vertexStart[v];
    const int around = s.vertexStart[v + 1] - s.vertexStart[v];
    double *vmin = vlo + v * vs, *vmax = vhi + v * vs;
    if constexpr (M == 4) {
      std::memcpy(vmin, means + ids[0] * stride, 4 * sizeof(double));
      std::memcpy(vmax, vmin, 4 * sizeof(double));
      for (int k = 1; k < around; ++k) {
        minOfFour(vmin, means + ids[k] * stride);
        maxOfFour(vmax, means + ids[k] * stride);
      }
    } else {
      const int m = M > 0 ? M : fields(v);
      const double *m0 = means + ids[0] * stride;
      for (int i = 0; i < m; ++i) vmin[i] = vmax[i] = m0[i];
      for (int k = 1; k < around; ++k) {
        const double *mk = means + ids[k] * stride;
        for (int i = 0; i < m; ++i) {
          vmin[i] = std::min(vmin[i], mk[i]);
          vmax[i] = std::max(vmax[i], mk[i]);
        }
      }
    }
  }
  const std::size_t count = s.placeVertexStart.size() - 1;
  for (std::size_t p = 0; p < count; ++p) {
    const int first = s.placeVertexStart[p], last = s.placeVertexStart[p + 1];
    if (first == last) continue;
    double *loP = lo + p * stride, *hiP = hi + p * stride;
    for (int k = first; k < last; ++k) {
      const std::size_t v = static_cast<std::size_t>(s.placeVertices[k]);
      const double *vmin = vlo + v * vs, *vmax = vhi + v * vs;
      if constexpr (M == 4) {
        minOfFour(loP, vmin);
        maxOfFour(hiP, vmax);
      } else {
        const int m = M > 0 ? M : fields(v);
        for (int i = 0; i < m; ++i) {
          loP[i] = std::min(loP[i], vmin[i]);
          hiP[i] = std::max(hiP[i], vmax[i]);
        }
      }
    }
  }
}

// Whether place k of the table is a cell's first place (a cell listed twice
// has its results at its first place).
inline bool firstPlace(const StencilNeighbourhoods &s, std::size_t k) {
  return k >= s.listSize || static_cast<std::size_t>(s.primary[k]) == k;
}

// What jumpsAndBounds leaves of the cell at (first) place k of the table: its
// stencil bounds and (withJumps) jump sums into the cell, and the limiter
// measure of a listed cell of the level cleared (as ZeroInfo).
inline void writeCell(const StencilNeighbourhoods &s, std::size_t k, short level, bool withJumps) {
  DGCell *c = s.table[k];
  const std::size_t stride = s.cellStride;
  const int m = s.tableFields[k];
  std::memcpy(c->stencilMin.data(), s.lo() + k * stride, m * sizeof(double));
  std::memcpy(c->stencilMax.data(), s.hi() + k * stride, m * sizeof(double));
  if (!withJumps) return;
  c->jumpSum = s.jumpSums[2 * k];
  c->jumpWeight = s.jumpSums[2 * k + 1];
  if (k < s.listSize && cellOfLevel(c, level)) c->limiterMeasure = 0.0;
}

// jumps and the stencil bounds together: the bounds of the level's cells as
// the passes InitStencilAverages, ComputeStencilAverages (over the face list)
// and EnhanceStencilToCorners (over every vertex of the mesh) leave them, in
// the same order of operations. The cell passes go in one walk, and so do the
// face passes: the jumps touch nothing the bounds read. The jumps are summed
// and the bounds taken in arrays in table order, in the same order of
// operations, and written into the cells at the end: the cells of the list
// too when writeList, else the caller writes them (writeCell) before it reads
// them. Without withJumps, the bounds alone (the jump sums are left as they
// are).
void jumpsAndBounds(const StencilNeighbourhoods &s, double t, int n, short level, bool writeList, bool withJumps,
                    const FaceJumpTerms *terms) {
  // Every table cell's values lie cellStride apart (see StencilNeighbourhoods).
  const std::size_t stride = s.cellStride;
  const std::size_t count = s.table.size();
  double *means = s.means();
  double *lo = s.lo();
  double *hi = s.hi();
  double *jumps = s.jumpSums.data();
  // A listed cell of the level that is its own first place starts from its
  // means below: its old bounds are not read.
  auto reset = [&](std::size_t k) {
    return k < s.listSize && static_cast<std::size_t>(s.primary[k]) == k && cellOfLevel(s.table[k], level) &&
           std::min(n, s.tableFields[k]) == s.tableFields[k];
  };
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 8 < count) {
      const DGCell *ahead = s.table[k + 8];
      __builtin_prefetch(&ahead->dofs);
      __builtin_prefetch(&ahead->stencilMin);
      __builtin_prefetch(&ahead->jumpSum);
    }
    if (k + 4 < count) {
      const DGCell *ahead = s.table[k + 4];
      __builtin_prefetch(ahead->dofs);
      if (!reset(k + 4)) {
        __builtin_prefetch(ahead->stencilMin.data());
        __builtin_prefetch(ahead->stencilMax.data());
      }
    }
    const DGCell *c = s.table[k];
    // ZeroInfo of a listed cell of the level: its sums start at 0, the
    // others' at what they hold.
    const bool ofLevel = k < s.listSize && cellOfLevel(c, level);
    if (withJumps && firstPlace(s, k)) {
      jumps[2 * k] = ofLevel ? 0.0 : c->jumpSum;
      jumps[2 * k + 1] = ofLevel ? 0.0 : c->jumpWeight;
    }
    cellMeansAt(c, t, means + k * stride);
    if (!reset(k)) {
      const int m = s.tableFields[k];
      std::memcpy(lo + k * stride, c->stencilMin.data(), m * sizeof(double));
      std::memcpy(hi + k * stride, c->stencilMax.data(), m * sizeof(double));
    }
    // The level's active cells start at their own means (a cell listed again
    // at its first place, whose means are in).
    if (!ofLevel) continue;
    const std::size_t j = static_cast<std::size_t>(s.primary[k]) * stride;
    const int m = std::min(n, s.tableFields[k]);
    for (int i = 0; i < m; ++i) hi[j + i] = lo[j + i] = means[j + i];
  }

  // Both cells of an interior face of the level take in the other's means;
  // then the cells around a vertex take in the extremes of all their means.
  // M > 0 fixes the field count of every face and vertex (M == n and every
  // cell of the table has M fields); the same operations either way.
  const auto sums = [jumps](int l, int r) {
    return JumpSums{jumps + 2 * l, jumps + 2 * l + 1, jumps + 2 * r, jumps + 2 * r + 1};
  };
  auto faceAndVertexPasses = [&](auto fixed, auto taken) {
    constexpr int M = decltype(fixed)::value;
    constexpr bool kJumps = decltype(taken)::value;
    if constexpr (M == 4) {
      facesPass<kJumps>(
          s, level, terms, [&](int l, int r) { faceOfFour(means, lo, hi, l * stride, r * stride); }, sums);
      vertexPass<4>(s, means, lo, hi, stride, [](std::size_t) { return 4; });
      return;
    }
    facesPass<kJumps>(
        s, level, terms,
        [&](int l, int r) {
          const std::size_t jl = l * stride, jr = r * stride;
          const double *mL = means + jl, *mR = means + jr;
          double *hiL = hi + jl, *loL = lo + jl, *hiR = hi + jr, *loR = lo + jr;
          const int m = M > 0 ? M : std::min({n, s.tableFields[l], s.tableFields[r]});
          for (int i = 0; i < m; ++i) {
            hiL[i] = std::max(hiL[i], mR[i]);
            loL[i] = std::min(loL[i], mR[i]);
            hiR[i] = std::max(hiR[i], mL[i]);
            loR[i] = std::min(loR[i], mL[i]);
          }
        },
        sums);

    vertexPass<M>(s, means, lo, hi, stride,
                  [&](std::size_t v) { return std::min({n, dgpass::kMaxFields, s.vertexFields[v]}); });
  };
  using Yes = std::true_type;
  using No = std::false_type;
  const bool four = n == 4 && s.allFields == 4;
  const bool five = n == 5 && s.allFields == 5;
  if (four && withJumps)
    faceAndVertexPasses(std::integral_constant<int, 4>{}, Yes{});
  else if (four)
    faceAndVertexPasses(std::integral_constant<int, 4>{}, No{});
  else if (five && withJumps)
    faceAndVertexPasses(std::integral_constant<int, 5>{}, Yes{});
  else if (five)
    faceAndVertexPasses(std::integral_constant<int, 5>{}, No{});
  else if (withJumps)
    faceAndVertexPasses(std::integral_constant<int, 0>{}, Yes{});
  else
    faceAndVertexPasses(std::integral_constant<int, 0>{}, No{});

  for (std::size_t k = writeList ? 0 : s.listSize; k < count; ++k) {
    if (k + 4 < count) {
      const DGCell *ahead = s.table[k + 4];
      __builtin_prefetch(ahead->stencilMin.data(), 1);
      __builtin_prefetch(ahead->stencilMax.data(), 1);
      __builtin_prefetch(&ahead->jumpSum, 1);
    }
    if (firstPlace(s, k)) writeCell(s, k, level, withJumps);
  }
}

// LimitCell over the list, asking ahead for what a limiter reads of a cell:
// the cell, then its coefficients and its stencil bounds (hints only).
// Returns whether every cell is finite after it.
bool limitCells(const DGCellList &cells, const LimitCell &limit) {
  bool finite = true;
  const std::size_t count = cells.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The cell's first line further ahead: reading its dofs pointer
    // below would otherwise wait for it.
    if (i + 16 < count) __builtin_prefetch(cells[i + 16]);
    if (i + 8 < count) {
      const DGCell *next = cells[i + 8];
      __builtin_prefetch(&next->tag);
      __builtin_prefetch(&next->jumpSum);
      __builtin_prefetch(&next->stencilMin);
      __builtin_prefetch(next->dofs);
    }
    if (i + 4 < count) {
      const DGCell *c = cells[i + 4];
      __builtin_prefetch(c->stencilMax.data());
      __builtin_prefetch(c->stencilMin.data());
      const int m = c->nbFieldCount * c->nbFcts;
      for (int k = 0; k < m; k += 8) __builtin_prefetch(c->coef0 + k);
    }
    limit(cells[i]);
    finite = coefficientsFinite(cells[i]) && finite;
  }
  return finite;
}

// Whether a cell is limited whatever its jumps when the threshold lies below
// the indicator's margin: a finite mean c0 > 0 whose product with the least
// point weight is above 0 gives v = jumpSum / (jumpWeight * c0) = 0, v >= 0 or
// v = inf, above the threshold.
bool limitedWhateverItsJumps(const DGCell *cell, const StencilNeighbourhoods &s) {
  const double c0 = cell->coef0[0];
  return c0 > 0.0 && c0 <= std::numeric_limits<double>::max() && c0 * s.leastWeight > 0.0;
}

// limitCells over the table's list (the whole cell list, every cell of a kind
// the limiter limits) after jumpsAndBounds without writeList: each cell takes
// its bounds and jump sums just before it is limited (a limiter reads only
// the bounds of the cell it limits, and the indicator of LimitCell only its
// sums), so that each cell is reached once after the passes. When late (the
// passes took no jumps), the indicator is taken only when a cell needs it,
// as limitCellsTakingJumpsLate does.
bool writeAndLimitCells(const StencilNeighbourhoods &s, const LimitCell &limit, short level, bool late,
                        const FaceJumpTerms *terms) {
  bool taken = false;
  bool finite = true;
  const std::size_t count = s.listSize;
  for (std::size_t i = 0; i < count; ++i) {
    // The cell's first line further ahead: reading its dofs pointer
    // below would otherwise wait for it.
    if (i + 16 < count) __builtin_prefetch(s.table[i + 16]);
    if (i + 8 < count) {
      const DGCell *next = s.table[i + 8];
      __builtin_prefetch(&next->tag);
      __builtin_prefetch(&next->jumpSum, 1);
      __builtin_prefetch(&next->stencilMin);
      __builtin_prefetch(next->dofs);
    }
    if (i + 4 < count) {
      const DGCell *c = s.table[i + 4];
      __builtin_prefetch(c->stencilMax.data(), 1);
      __builtin_prefetch(c->stencilMin.data(), 1);
      const int m = c->nbFieldCount * c->nbFcts;
      for (int k = 0; k < m; k += 8) __builtin_prefetch(c->coef0 + k);
    }
    if (firstPlace(s, i)) writeCell(s, i, level, !late);
    DGCell *cell = s.table[i];
    if (late && cellOfLevel(cell, level)) {
      if (limitedWhateverItsJumps(cell, s)) {
        limit.limiter->limit(cell);
        finite = coefficientsFinite(cell) && finite;
        continue;
      }
      if (!taken) jumps(s, level, terms);
      taken = true;
    }
    limit(cell);
    finite = coefficientsFinite(cell) && finite;
  }
  return finite;
}

// limitCells for a limiter that reads no stencil bounds, with a threshold
// below the indicator's margin (threshold - 0.001 < 0) and the faces' states
// finite: the jump indicator v = jumpSum / (jumpWeight * c0) is then taken
// only when a cell needs it. The jump sum is finite and not negative and the
// weight is 0 or at least the least point weight, so a cell of a finite mean
// c0 > 0 whose product with that weight is above 0 has v = 0, v >= 0 or
// v = inf, above the threshold: it is limited whatever its jumps. Any other
// cell is looked at as LimitCell does, after the jump pass (which reads the
// faces' states alone, which no limiting changes).
bool limitCellsTakingJumpsLate(const DGCellList &cells, const LimitCell &limit, const StencilNeighbourhoods &s,
                               short level, const FaceJumpTerms *terms) {
  bool taken = false;
  bool finite = true;
  const std::size_t count = cells.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The cell's first line further ahead: reading its dofs pointer
    // below would otherwise wait for it.
    if (i + 16 < count) __builtin_prefetch(cells[i + 16]);
    if (i + 8 < count) {
      const DGCell *next = cells[i + 8];
      __builtin_prefetch(&next->tag);
      __builtin_prefetch(&next->coef0);
      __builtin_prefetch(next->dofs);
    }
    if (i + 4 < count) {
      const DGCell *c = cells[i + 4];
      const int m = c->nbFieldCount * c->nbFcts;
      for (int k = 0; k < m; k += 8) __builtin_prefetch(c->coef0 + k);
    }
    DGCell *cell = cells[i];
    if (!cellOfLevel(cell, level)) continue;
    if (limitedWhateverItsJumps(cell, s)) {
      limit.limiter->limit(cell);
      finite = coefficientsFinite(cell) && finite;
      continue;
    }
    if (!taken) jumps(s, level, terms);
    taken = true;
    limit(cell);
    finite = coefficientsFinite(cell) && finite;
  }
  return finite;
}

}  // namespace

bool limiterMayLimitMesh(const DGLimiter *limiter, const KORA::mMesh *mesh) {
  if (!limiter || !mesh) return limiter != nullptr;
  // The kinds of the mesh's elements, looked at again when cells were made or
  // destroyed (every change of the mesh makes or destroys cells).
  static const DGLimiter *keptLimiter = nullptr;
  static const KORA::mMesh *keptMesh = nullptr;
  static unsigned long keptGeneration = 0;
  static int keptSize = -1;
  static bool keptAnswer = true;
  const int dim = mesh->getDim();
  const int size = mesh->size(dim);
  if (limiter == keptLimiter && mesh == keptMesh && keptGeneration == dgCellGeneration && keptSize == size)
    return keptAnswer;
  bool any = false;
  for (auto it = mesh->beginall(dim); it != mesh->endall(dim) && !any; ++it)
    any = limiter->limitsKind((*it)->getType());
  keptLimiter = limiter;
  keptMesh = mesh;
  keptGeneration = dgCellGeneration;
  keptSize = size;
  keptAnswer = any;
  return any;
}

// ---------------------------------------------------------------------------
// The residual's jump terms

void FaceJumpTerms::begin(const void *faceList, std::size_t count, short l) {
  complete = false;
  list = faceList;
  size = count;
  level = l;
  start.assign(count, kNone);
  used = 0;
}

void FaceJumpTerms::take(std::size_t k, const DGBoundaryCell *face) {
  const int K = face->nbPtGauss();
  if (k >= start.size() || !face->right || K <= 0 || !faceOfLevel(face, level)) return;
  // Borrowed states are the sweep's scratch, gone after the face.
  if (!face->stateBlock || face->stateBlock.isBorrowed() || !face->hasRightStates) return;
  const std::size_t need = used + static_cast<std::size_t>(K);
  if (need >= kNone) return;
  if (values.size() < need) values.resize(std::max(need, 2 * values.size()));
  double *a = values.data() + used;
  for (int q = 0; q < K; ++q) {
    const double *UL = face->UL(q), *UR = face->UR(q);
    a[q] = std::abs(UL[0] - UR[0]) * face->jacW(q);
  }
  start[k] = static_cast<std::uint32_t>(used);
  used = need;
}

void FaceJumpTerms::done() {
  complete = true;
  writes = dgFaceStateWrites;
  cells = dgCellGeneration;
  interfaces = dgInterfaceGeneration;
}

bool FaceJumpTerms::holdFor(const void *faceList, std::size_t count, short l) const {
  return complete && list == faceList && size == count && level == l && writes == dgFaceStateWrites &&
         cells == dgCellGeneration && interfaces == dgInterfaceGeneration;
}

// ---------------------------------------------------------------------------
// Updates

void AdvanceInTime::operator()(DGCell *cell) const {
  if (level != -1 && cell->tag != level) return;
  double *dU = incrementScratch(cell->rhs.size());
  *accumulator += cell->computeInvMassMatrixMultRHSDT(dt, dU);
  if (!cell->advanceLevels(dU, dt)) *finite = false;
  ++*advanced;
}

void BeginTimeStep::operator()(DGCell *cell) const {
  cell->beginTimeStep(t);
  cell->tag = 0;
}

void TagBoundaryCells::operator()(DGBoundaryCell *face) const {
  DGCell *L, *R;
  face->sideCells(L, R);
  face->leftTag = L->tag;
  if (R)
    face->rightTag = R->tag;
  else if (setOutside)
    face->rightTag = static_cast<short>(outside);
}

// ---------------------------------------------------------------------------
// The analysis's limiting and update operations

bool DGAnalysis::applyLimiter(double t, short level, DGCellList &cellList, DGBoundaryCellList &faceList,
                              bool statesFinite, const FaceJumpTerms *swept) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  DGLimiter *limiter = ctx->limiter;
  if (!limiter) return true;
  ++dgSolutionWrites;
  const DGCellList *limited = &cellList;
  const double threshold = ctx->parameters->general.detector;
  const StencilNeighbourhoods *late = nullptr;
  const FaceJumpTerms *lateTerms = nullptr;
  if (limiter->needStencilAverages()) {
    if (!ctx->law) throw std::string("limiting: no conservation law");
    const int n = ctx->law->nbFields();
    const StencilNeighbourhoods &kept =
        keptNeighbourhoods(ctx->mesh, limiter, n, cellList, faceList, ctx->parameters->time.nbSub);
    // The residual's terms, while they hold for these faces (no limiter
    // writes a face state).
    const FaceJumpTerms *terms = swept && swept->holdFor(&faceList, faceList.size(), level) ? swept : nullptr;
    if (!kept.allLimited) limited = &kept.limited;
    // Cells that the limiter passes over read neither the indicator nor the
    // bounds; the h-adaptation still reads the indicator.
    const bool none = !kept.allLimited && kept.limited.empty();
    if (!none || ctx->parameters->href.doWe) {
      // With the threshold below the indicator's margin and the faces' states
      // finite, the indicator is taken only for the cells that need it (see
      // limitCellsTakingJumpsLate), unless the h-adaptation reads it.
      const bool lateJumps =
          statesFinite && !ctx->parameters->href.doWe && threshold - 0.001 < 0.0 && kept.leastWeight > 0.0;
      if (limiter->readsStencilBounds() && kept.allLimited) {
        jumpsAndBounds(kept, t, n, level, false, !lateJumps, terms);
        return writeAndLimitCells(kept, LimitCell{limiter, level, threshold}, level, lateJumps, terms);
      }
      if (limiter->readsStencilBounds())
        jumpsAndBounds(kept, t, n, level, true, true, terms);
      else if (lateJumps)
        late = &kept, lateTerms = terms;
      else
        jumps(kept, level, terms);
    }
  }
  LimitCell limit{limiter, level, threshold};
  if (late) return limitCellsTakingJumpsLate(*limited, limit, *late, level, lateTerms);
  return limitCells(*limited, limit);
}

double DGAnalysis::forwardEuler(double dt, DGCellList &cellList, short level, bool *allAdvancedFinite) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("update: no conservation law");
  double sum = 0.0;
  std::size_t advanced = 0;
  bool finite = true;
  AdvanceInTime advance{law->nbFields(), dt, &sum, level, &advanced, &finite};
  dgpass::sweepCells<true>(cellList, advance);
  if (allAdvancedFinite) *allAdvancedFinite = finite && advanced == cellList.size();
  return sum;
}
