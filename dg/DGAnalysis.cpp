#include "DGAnalysis.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <cmath>
#include <vector>
#include <unordered_map>
#include <utility>
#include <string>
#include <typeinfo>

#include "CellOrder.h"
#include "CellStore.h"
#include "ConservationLaw.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGParameters.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "KORA_Util.h"
#include "LagrangeMapping.h"
#include "MeshEpoch.h"
#include "mBlockPool.h"
#include "Octree.h"
#include "ParUtil.h"
#include "ParticleTracker.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"

using KORA::mEntity;
using KORA::mMesh;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

const char *kindName(int type) {
  switch (type) {
    case mEntity::VERTEX: return "vertex";
    case mEntity::EDGE: return "edge";
    case mEntity::TRI: return "triangle";
    case mEntity::QUAD: return "quadrilateral";
    case mEntity::HEX: return "hexahedron";
    case mEntity::PRISM: return "prism";
    case mEntity::PYRAMID: return "pyramid";
    case mEntity::TET: return "tetrahedron";
    default: return "unknown element kind";
  }
}

// Faces keyed by the position of their left element in the cell list: a face
// pass then walks the cells nearly in list order. Faces of one element come by
// their sorted vertex ids, which do not depend on the order in which a face's
// vertices were listed when it was made: the order depends on the mesh alone.
// Large temporaries of the set-up: on huge pages, and what one gives back is
// taken by the next one (or the cells' slabs) without fresh pages.
template <class T>
using SetUpVector = std::vector<T, KORA::mLargeAllocator<T>>;

template <class Face, class EntityOf, class Alloc>
void sortByLeftPosition(std::vector<std::pair<std::size_t, Face *>, Alloc> &faces, EntityOf entityOf) {
  struct Keyed {
    std::size_t left;
    std::array<int, 4> ids;
    Face *face;
  };
  const auto keyOf = [&entityOf](std::size_t left, Face *face) {
    const mEntity *e = entityOf(face);
    return Keyed{left, DGAnalysis::sortedFaceIds(e), face};
  };
  const auto precedes = [](const Keyed &a, const Keyed &b) {
    return a.left != b.left ? a.left < b.left : a.ids < b.ids;
  };
  // The positions are those of a cell list (one past its end for a face
  // without a left cell): grouped by position first, each group (the few
  // faces of one cell) then by ids. No two faces have the same vertices, so
  // the order is the one a comparison sort gives.
  std::size_t top = 0;
  for (const auto &f : faces) top = std::max(top, f.first);
  SetUpVector<Keyed> keyed;
  if (top > 8 * faces.size() + 64) {
    keyed.reserve(faces.size());
    for (const auto &[left, face] : faces) keyed.push_back(keyOf(left, face));
    std::sort(keyed.begin(), keyed.end(), precedes);
  } else {
    // Counted into their groups: one array of keys and one of group starts
    // (each start ends up one group on, at its group's end). Only a group
    // of two faces or more reads its faces' vertex ids, to order them.
    SetUpVector<std::size_t> end(top + 1, 0);
    for (const auto &f : faces) ++end[f.first];
    std::size_t sum = 0;
    for (std::size_t &e : end) sum += std::exchange(e, sum);
    keyed.resize(faces.size());
    for (const auto &[left, face] : faces) keyed[end[left]++] = Keyed{left, {}, face};
    for (std::size_t l = 0, first = 0; l < end.size(); first = end[l++]) {
      Keyed *a = keyed.data() + first, *b = keyed.data() + end[l];
      if (b - a < 2) continue;
      for (Keyed *k = a; k < b; ++k) k->ids = DGAnalysis::sortedFaceIds(entityOf(k->face));
      if (b - a > 16) {
        std::sort(a, b, precedes);
        continue;
      }
      for (Keyed *i = a + 1; i < b; ++i)  // insertion sort of a small group
        for (Keyed *j = i; j > a && precedes(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
    }
  }
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = {keyed[i].left, keyed[i].face};
}

// Slots looked up by an element's address, open addressing in one array
// (no heap node per element): a slot whose element is null is free. The
// array holds twice the count or more, a power of two.
template <class Slot>
class AddressSlots {
 public:
  explicit AddressSlots(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) capacity <<= 1;
    mask_ = capacity - 1;
    slots_.assign(capacity, Slot{});
  }
  // e's slot, or the free slot where it goes.
  Slot &slotOf(const mEntity *e) {
    std::size_t i = indexOf(e);
    while (slots_[i].e && slots_[i].e != e) i = (i + 1) & mask_;
    return slots_[i];
  }
  const Slot &slotOf(const mEntity *e) const { return const_cast<AddressSlots *>(this)->slotOf(e); }
  // Asks for the memory of e's slot.
  void prefetch(const mEntity *e) const { KORA::prefetchLines(&slots_[indexOf(e)]); }

 private:
  std::size_t indexOf(const mEntity *e) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(e);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & mask_;
  }
  SetUpVector<Slot> slots_;
  std::size_t mask_ = 0;
};

// Positions of elements in a list, looked up by address: open addressing in
// one array, without a heap node per element. The first entry of an element
// counts; positions count the distinct elements. Each entry also keeps a key
// of its element in the order of entityPrecedes (type and first three vertex
// ids), read once per element, so that two elements of the list are mostly
// ordered without going back to the elements and their vertices.
class PositionTable {
 public:
  struct Slot {
    const mEntity *e;
    std::size_t position;
    std::uint64_t hi, lo;
  };
  explicit PositionTable(const std::vector<mEntity *> &elements) : slots_(elements.size()) {
    const std::size_t count = elements.size();
    for (std::size_t k = 0; k < count; ++k) {
      // Records, vertex lists, vertices and entries asked for ahead.
      if (k + 16 < count) KORA::prefetchLines(elements[k + 16], 2);
      if (k + 8 < count) KORA::prefetchLists(elements[k + 8]);
      if (k + 4 < count) {
        const mEntity *a = elements[k + 4];
        KORA::prefetchListed(a, 0);
        if (!a->isAdjacencyCreated(0) && a->getLevel() >= 2) KORA::prefetchListed(a, 1);
        prefetch(a);
      }
      const mEntity *e = elements[k];
      Slot &s = slots_.slotOf(e);
      if (s.e) continue;
      s = Slot{e, size_++, 0, 0};
      // Ids with the sign bit flipped keep their signed order; a missing
      // id is 0, so that a shorter list comes first or ties.
      const int n = e->getNbTemplates(0);
      const auto id = [&](int i) -> std::uint64_t {
        return i < n ? (static_cast<std::uint32_t>(e->get(0, i)->getId()) ^ 0x80000000u) : 0u;
      };
      s.hi = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->getType())) << 32) | id(0);
      s.lo = (id(1) << 32) | id(2);
    }
  }
  std::size_t size() const { return size_; }
  // The position of e, or `none` when it is not in the list.
  std::size_t find(const mEntity *e, std::size_t none) const {
    const Slot *s = entry(e);
    return s ? s->position : none;
  }
  // The entry of e, or null when it is not in the list.
  const Slot *entry(const mEntity *e) const {
    const Slot &s = slots_.slotOf(e);
    return s.e ? &s : nullptr;
  }
  // Asks for the memory of e's entry.
  void prefetch(const mEntity *e) const { slots_.prefetch(e); }
  // Whether b's element comes before a's by entityPrecedes.
  static bool precedes(const Slot &b, const Slot &a) {
    if (b.hi != a.hi) return b.hi < a.hi;
    if (b.lo != a.lo) return b.lo < a.lo;
    return entityPrecedes(b.e, a.e);
  }

 private:
  AddressSlots<Slot> slots_;
  std::size_t size_ = 0;
};

// Elements' places in a cell list: an open-addressed table on the elements'
// addresses; an element added again keeps its first place.
class CellPlaces {
 public:
  explicit CellPlaces(std::size_t count) : slots_(count) {}
  void add(const mEntity *e, std::size_t place) {
    Slot &s = slots_.slotOf(e);
    if (!s.e) s = Slot{e, place};
  }
  // The place of e, or `none` when it has none.
  std::size_t find(const mEntity *e, std::size_t none) const {
    const Slot &s = slots_.slotOf(e);
    return s.e ? s.place : none;
  }
  void prefetch(const mEntity *e) const { slots_.prefetch(e); }

 private:
  struct Slot {
    const mEntity *e;
    std::size_t place;
  };
  AddressSlots<Slot> slots_;
};

mMesh *requireMesh(const char *who) {
  mMesh *mesh = context()->mesh;
  if (!mesh) throw std::string(who) + ": no mesh";
  return mesh;
}


}  // namespace

std::array<int, 4> DGAnalysis::sortedFaceIds(const mEntity *e) {
  // Faces have 2 to 4 vertices; a face that is a vertex has its own id.
  std::array<int, 4> ids{-1, -1, -1, -1};
  const int n = std::clamp(e->size(0), 0, 4);
  for (int i = 0; i < n; ++i) {
    int id = e->get(0, i)->getId(), k = i;
    for (; k > 0 && ids[k - 1] > id; --k) ids[k] = ids[k - 1];
    ids[k] = id;
  }
  if (n == 0) ids[0] = e->getId();
  return ids;
}

// ---------------------------------------------------------------------------
// Construction and destruction

DGAnalysis::DGAnalysis()
    : octree(nullptr),
      boundaryCells(),
      cells(),
      levelSequence(),
      sensors(),
      trackers(),
      // Look the name up first: a second analysis shares the registered tag.
      optimumLevelTag(KORA::KORA_Util::Instance()->getMeshDataId("_optimum_level")) {
  meshepoch::advance();
}

DGAnalysis::~DGAnalysis() {
  if (octree) KORA::Octree_Delete(octree);
  octree = nullptr;
  meshepoch::advance();
  // The cells usually go soon after (with the mesh): rather than copy their
  // values out, the store stays until the last one leaves.
  if (store) store.release()->orphan();
}

long long DGAnalysis::nbrDofs() const {
  if (cells.empty()) return 0;
  const ConservationLaw *law = context()->law;
  if (!law) throw std::string("degrees of freedom: no conservation law");
  return dofCount(law->nbFields(), cells, [](const DGCell *c) { return c->getFunctionSpace()->size(); });
}

// ---------------------------------------------------------------------------
// Cells and interface cells

DGCell *DGAnalysis::getCell(mEntity *e) { return dgCellOf(e); }

void DGAnalysis::makeStore() { store = std::make_unique<CellStore>(!previousLevelOnDemand || previousLevelRead()); }

DGCell *DGAnalysis::addCell(mEntity *element, int order) {
  DGCell *cell = newCell(element, order);
  // The previous cell of the element (if any) goes only once the new one exists.
  element->attachFastData(cell);
  listsGathered = false;
  // Cells made one after the other lie one after the other: made in the
  // mesh's order, they need no move when the lists are gathered.
  if (!store) makeStore();
  store->append(cell);
  return cell;
}

DGCell *DGAnalysis::newCell(mEntity *element, int order) {
  if (!element) throw std::string("cell creation: no element");
  GlobalParamManager *ctx = context();
  if (!ctx->law) throw std::string("cell creation: no conservation law");
  // Every cell of a kind and order refers to one shared space.
  const int type = element->getType();
  FunctionSpace *space = sharedFunctionSpace(type, order);
  if (!space) throw std::string("cell creation: no function space for a ") + kindName(type) + " element";
  KORA::MappingBuilder builder;
  KORA::Mapping *mapping = builder.BuildMapping(element, ctx->parameters->general.axi);
  // The cell takes ownership of the mapping, also when it throws.
  return ctx->law->needTheHigherOrderGradients() ? new DGAnyViscousCell(element, space, mapping)
                                                 : new DGCell(element, space, mapping);
}

DGBoundaryCell *DGAnalysis::addBoundaryCell(mEntity *face) {
  if (!face) throw std::string("interface cell creation: no face");
  if (DGBoundaryCell *existing = slotCell<DGBoundaryCell>(face)) {
    if (!keepUnchangedFaces)
      existing->check();
    else if (!existing->recheck(keepFaceStates) && keepFaceStates)
      refreshedFaces.push_back(existing);
    return existing;
  }
  listsGathered = false;
  KORA::MappingBuilder builder;
  KORA::Mapping *mapping = builder.BuildMapping(face, context()->parameters->general.axi);
  DGBoundaryCell *cell = new DGBoundaryCell(face, mapping);
  face->attachFastData(cell);
  if (keepFaceStates) refreshedFaces.push_back(cell);
  return cell;
}

void DGAnalysis::gatherCells() {
  // Without a mesh there is nothing to gather from: the lists stay as they are.
  mMesh *mesh = context()->mesh;
  if (!mesh) return;
  boundaryCells.clear();
  cells.clear();
  listsGathered = false;
  const int dim = mesh->getDim();
  if (dim < 1) return;
  std::vector<mEntity *> elements;
  // The leaves in the leaf walk's order, each one's cell asked for ahead.
  KORA::walkPrefetched(
      mesh->beginall(dim), mesh->endall(dim),
      [](mEntity *e) {
        if (KORA::isLeaf(e))
          if (const void *cell = e->getFastData()) KORA::prefetchLines(cell);
      },
      [](mEntity *) {},
      [&](mEntity *e) {
        if (KORA::isLeaf(e) && slotCell<DGCell>(e)) elements.push_back(e);
      });
  sortAlongCurve(elements);
  gatherInOrder(mesh, elements);
}

void DGAnalysis::gatherInOrder(mMesh *mesh, const std::vector<mEntity *> &elements,
                               const std::vector<mEntity *> *faces) {
  boundaryCells.clear();
  cells.clear();
  const int dim = mesh->getDim();
  if (faces) {
    KORA::reserveOnHugePages(cells, elements.size());
    for (mEntity *e : elements)
      if (DGCell *c = slotCell<DGCell>(e)) cells.push_back(c);
    KORA::reserveOnHugePages(boundaryCells, faces->size());
    for (mEntity *f : *faces)
      if (DGBoundaryCell *b = slotCell<DGBoundaryCell>(f)) boundaryCells.push_back(b);
    if (!store) makeStore();
    store->pack(cells);
    listsGathered = true;
    ++listsGeneration;
    return;
  }
  // Each element's first place in the cell list, in a table open to the
  // walk's requests ahead.
  CellPlaces position(elements.size());
  for (mEntity *e : elements)
    if (DGCell *c = slotCell<DGCell>(e)) {
      position.add(e, cells.size());
      cells.push_back(c);
    }
  std::vector<std::pair<std::size_t, DGBoundaryCell *>> keyed;
  // The leaf faces in the order of the leaf walk; each one's interface cell,
  // then its left element's entry asked for ahead.
  KORA::walkPrefetched(
      mesh->beginall(dim - 1), mesh->endall(dim - 1),
      [](mEntity *f) {
        if (KORA::isLeaf(f))
          if (const void *cell = f->getFastData()) KORA::prefetchLines(cell, 2);
      },
      [&position](mEntity *f) {
        if (!KORA::isLeaf(f)) return;
        if (const DGBoundaryCell *b = slotCell<DGBoundaryCell>(f)) position.prefetch(b->left);
      },
      [&](mEntity *f) {
        if (!KORA::isLeaf(f)) return;
        if (DGBoundaryCell *b = slotCell<DGBoundaryCell>(f)) keyed.emplace_back(position.find(b->left, cells.size()), b);
      });
  sortByLeftPosition(keyed, [](const DGBoundaryCell *b) { return b->getEntity(); });
  boundaryCells.reserve(keyed.size());
  for (const auto &k : keyed) boundaryCells.push_back(k.second);
  if (!store) makeStore();
  store->pack(cells);
  listsGathered = true;
  ++listsGeneration;
}

void DGAnalysis::cleanCells(int level) {
  listsGathered = false;
  DGCellList keptCells;
  keptCells.reserve(cells.size());
  for (DGCell *c : cells)
    if (c->getTag() != level) keptCells.push_back(c);
  cells.swap(keptCells);
  DGBoundaryCellList keptFaces;
  keptFaces.reserve(boundaryCells.size());
  for (DGBoundaryCell *b : boundaryCells)
    if (b->leftTag == level || b->rightTag == level) keptFaces.push_back(b);
  boundaryCells.swap(keptFaces);
}

void DGAnalysis::init(int order, int initialise) {
  mMesh *mesh = requireMesh("cell creation");
  const int dim = mesh->getDim();
  KORA::ParUtil *par = KORA::ParUtil::Instance();
  // Cells are made in the order in which the passes walk them (gatherCells),
  // and interface cells in the order of the face passes, so that the cells,
  // their points and their values lie in memory in that order.
  std::vector<mEntity *> elements;
  KORA::reserveOnHugePages(elements, static_cast<std::size_t>(std::max(mesh->size(dim), 0)));
  for (auto it = mesh->begin(dim), last = mesh->end(dim); it != last; ++it) elements.push_back(*it);
  sortAlongCurve(elements);
  if (order >= 0) {
    par->Msg(KORA::ParUtil::INFO, "Creating Cells ...\n");
    // The store takes room for all the cells at once, judged by the first
    // one (the cells of a mesh of one kind are alike): the appends then move
    // nothing.
    const std::size_t count = elements.size();
    for (std::size_t i = 0; i < count; ++i) {
      // The elements lie in memory in no order of the curve: each one's
      // record, lists and vertices are asked for ahead.
      if (i + 16 < count) KORA::prefetchLines(elements[i + 16], 2);
      if (i + 8 < count) KORA::prefetchLists(elements[i + 8]);
      if (i + 4 < count) KORA::prefetchListed(elements[i + 4], 0);
      DGCell *cell = addCell(elements[i], order);
      if (i == 0 && store) store->reserve(elements.size() * cell->dofs->nbValues(), elements.size());
    }
  }
  if (initialise) par->Msg(KORA::ParUtil::INFO, "Creating  Boundary Cells ...\n");
  std::vector<mEntity *> sortedFaces;
  if (dim >= 1) {
    SetUpVector<std::pair<std::size_t, mEntity *>> faces;
    // Room for every face of the mesh: pages that the leaves leave unused are
    // never touched.
    faces.reserve(static_cast<std::size_t>(std::max(mesh->size(dim - 1), 0)));
    {
      // The table goes before the faces are sorted: its pages serve the sort.
      const PositionTable position(elements);
      // The leaves in the order of the mesh's leaf walk, their lists and the
      // table's entries of their elements asked for ahead.
      const auto lists = [](mEntity *f) { KORA::prefetchLists(f); };
      const auto entries = [&position, dim](mEntity *f) {
        if (!KORA::isLeaf(f)) return;
        if (const KORA::mAdjacencyContainer *up = f->getAdjacencyList(dim))
          for (int i = 0; i < up->size() && i < 2; ++i) position.prefetch((*up)[i]);
      };
      KORA::walkPrefetched(mesh->beginall(dim - 1), mesh->endall(dim - 1), lists, entries, [&](mEntity *f) {
        if (!KORA::isLeaf(f)) return;
        const KORA::mAdjacencyContainer *up = f->getAdjacencyList(dim);
        std::size_t rank = position.size();
        if (up && !up->empty()) {
          mEntity *left = (*up)[0], *right = up->size() > 1 ? (*up)[1] : nullptr;
          // The side that orderSides puts left, from the table's keys when
          // both sides are in it.
          const PositionTable::Slot *l = position.entry(left);
          const PositionTable::Slot *r = right ? position.entry(right) : nullptr;
          if (l && (!right || r)) {
            rank = r && PositionTable::precedes(*r, *l) ? r->position : l->position;
          } else {
            orderSides(left, right);
            rank = position.find(left, rank);
          }
        }
        faces.emplace_back(rank, f);
      });
    }
    sortByLeftPosition(faces, [](const mEntity *f) { return f; });
    KORA::reserveOnHugePages(sortedFaces, faces.size());
    const std::size_t count = faces.size();
    for (std::size_t k = 0; k < count; ++k) {
      // The faces come in cell order, their entities in no order: each
      // face's record, then its lists and interface cell, then its
      // elements' records asked for ahead,
      if (k + 16 < count) KORA::prefetchLines(faces[k + 16].second, 2);
      if (k + 8 < count) {
        mEntity *f = faces[k + 8].second;
        KORA::prefetchLists(f);
        if (const void *cell = f->getFastData()) KORA::prefetchLines(cell, 2);
      }
      if (k + 4 < count) {
        mEntity *f = faces[k + 4].second;
        KORA::prefetchListed(f, dim);
      }
      // and last the lists (vertices, faces) of those elements.
      if (k + 2 < count)
        if (const KORA::mAdjacencyContainer *up = faces[k + 2].second->getAdjacencyList(dim))
          for (int i = 0; i < up->size() && i < 2; ++i) KORA::prefetchLists((*up)[i]);
      addBoundaryCell(faces[k].second);
      sortedFaces.push_back(faces[k].second);
    }
  }
  // When every element has its cell, the elements are in the order that
  // gatherCells would find (the curve through the same centroids), and the
  // faces too (keyed by the same left sides): the lists take them as they are.
  if (dim >= 1 &&
      std::all_of(elements.begin(), elements.end(), [](mEntity *e) { return slotCell<DGCell>(e) != nullptr; }))
    gatherInOrder(mesh, elements, &sortedFaces);
  else
    gatherCells();
  if (initialise) {
    par->Msg(KORA::ParUtil::INFO, "Computing Initial Solution ...\n");
    computeInitialSolution();
  }
  // The large blocks that the reading and this set-up gave back go back to
  // the system rather than stay resident through the run, and so do the
  // ones given back later.
  KORA::largeSetUpDone();
}

void DGAnalysis::computeInitialSolution() {
  GlobalParamManager *ctx = context();
  if (!ctx->law) throw std::string("initial solution: no conservation law");
  FieldEvaluator *field = ctx->law->getFarField();
  if (!field) throw std::string("initial solution: the conservation law has no far field");
  const std::size_t count = cells.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The cells lie in the walk's order, their elements in the mesh's: each
    // cell's record, then its element and mapping, are asked for ahead.
    if (i + 16 < count) KORA::prefetchLines(cells[i + 16], 2);
    if (i + 8 < count) {
      KORA::prefetchLines(cells[i + 8]->entity, 2);
      KORA::prefetchLines(cells[i + 8]->mapping, 2);
    }
    DGCell *c = cells[i];
    c->L2ProjInitial(field);
    if (c->active) {
      std::fill(c->rhs.begin(), c->rhs.end(), 0.0);
      c->jumpSum = c->jumpWeight = c->limiterMeasure = 0.0;
    }
  }
  const double t = ctx->parameters->state.t;
  // The states are for the passes that read them after the residual's face
  // sweep (which computes them itself); without such a pass the faces keep
  // none.
  if (faceStatesReadAfterSweep()) computeSolutionsOnBothSides(t, false, -1, boundaryCells);
  applyLimiter(t, -1, cells, boundaryCells);
}

// ---------------------------------------------------------------------------
// Point evaluation

void DGAnalysis::buildOctree() {
  if (octree) return;
  mMesh *mesh = requireMesh("point location");
  const int dim = mesh->getDim();
  // The mesh walks each of its leaves once. Buckets are arranged where
  // searches go: a sensor that looks in one region arranges only that part.
  ++octreeBuilds;
  octree = KORA::Octree_KORA_CreateOverLeaves(mesh->beginall(dim), mesh->endall(dim), 20,
                                              static_cast<std::size_t>(std::max(mesh->size(dim), 0)), true);
}

namespace {

// A two-dimensional mesh lies in some plane z = constant, not always z = 0:
// a point is looked for in that plane (the middle of the located elements'
// z range), as sensors and problems give their points in x and y.
KORA::mPoint inMeshPlane(const KORA::mPoint &p, const KORA::Octree *octree, int dim) {
  if (dim != 2 || !octree || !octree->root) return p;
  return KORA::mPoint(p.x(), p.y(), 0.5 * (octree->root->minPt[2] + octree->root->maxPt[2]));
}

}  // namespace

mEntity *DGAnalysis::eval(const KORA::mPoint &given, double *values, double &u, double &v,
                          double &w, mEntity *hint, KORA::mVector *grads) {
  (void)hint;
  return evalIn(given, search(given), values, u, v, w, grads);
}

namespace {

// How far the reference point (u, v, w) lies inside the reference element of
// the kind, in reference units (negative outside).
double referenceMargin(int type, double u, double v, double w) {
  switch (type) {
    case mEntity::TRI: return std::min({u, v, 1.0 - u - v});
    case mEntity::QUAD: return std::min(1.0 - std::fabs(u), 1.0 - std::fabs(v));
    case mEntity::TET: return std::min({u, v, w, 1.0 - u - v - w});
    case mEntity::HEX: return std::min({1.0 - std::fabs(u), 1.0 - std::fabs(v), 1.0 - std::fabs(w)});
    case mEntity::PRISM: return std::min({u, v, 1.0 - u - v, 1.0 - std::fabs(w)});
    default: return 0.0;
  }
}

// An element's vertex ids, smallest first.
std::vector<int> sortedVertexIds(mEntity *e) {
  std::vector<int> ids;
  for (int k = 0, n = e->size(0); k < n; ++k) ids.push_back(e->get(0, k)->getId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// A point on sides shared by elements (within the search's tolerance, 1e-5
// of the reference element) lies in each of them, and the solution,
// discontinuous there, has a value in each. The element the octree meets
// first depends on the order of the mesh's walk, which is not the same after
// a restart of an adapted mesh, nor after other searches: such a point gets,
// of the elements that hold it, the one whose vertex ids, sorted, come first
// (vertices keep their ids through a checkpoint and a restart).
mEntity *DGAnalysis::search(const KORA::mPoint &given) {
  buildOctree();
  const KORA::mPoint p = inMeshPlane(given, octree, requireMesh("point location")->getDim());
  double xyz[3] = {p.x(), p.y(), p.z()};
  mEntity *first = static_cast<mEntity *>(KORA::Octree_Search(xyz, octree));
  if (!first) return nullptr;
  // Well inside: no neighbour of less than 100 times its size holds p.
  {
    KORA::LagrangeMapping m(first);
    double u = 0.0, v = 0.0, w = 0.0;
    if (m.invert(p.x(), p.y(), p.z(), u, v, w) && referenceMargin(first->getType(), u, v, w) > 1.0e-3)
      return first;
  }
  std::vector<void *> all;
  if (KORA::Octree_SearchAllLeaves(xyz, octree, all).size() < 2) return first;
  mEntity *best = first;
  std::vector<int> bestIds = sortedVertexIds(first);
  for (void *c : all) {
    mEntity *e = static_cast<mEntity *>(c);
    std::vector<int> ids = sortedVertexIds(e);
    if (ids < bestIds) {
      best = e;
      bestIds = std::move(ids);
    }
  }
  return best;
}

mEntity *DGAnalysis::evalIn(const KORA::mPoint &given, mEntity *e, double *values, double &u, double &v,
                            double &w, KORA::mVector *grads) {
  const KORA::mPoint p = inMeshPlane(given, octree, requireMesh("point location")->getDim());
  const ConservationLaw *law = context()->law;
  const int n = law ? law->nbFields() : 0;
  for (int i = 0; i < n; ++i) values[i] = -1.0e24;
  if (!e) return nullptr;
  DGCell *cell = dgCellOf(e);
  if (!cell) return nullptr;
  if (!cell->inCell(p, values, u, v, w, grads)) return nullptr;
  return e;
}

mEntity *DGAnalysis::evalFound(const KORA::mPoint &p, mEntity *found, double *values, KORA::mVector *grads) {
  double u, v, w;
  return evalIn(p, found, values, u, v, w, grads);
}

mEntity *DGAnalysis::eval(const KORA::mPoint &p, double *values, mEntity *hint,
                          KORA::mVector *grads) {
  double u, v, w;
  return eval(p, values, u, v, w, hint, grads);
}

mEntity *DGAnalysis::evalavg(const KORA::mPoint &given, double *values) {
  buildOctree();
  const KORA::mPoint p = inMeshPlane(given, octree, requireMesh("point location")->getDim());
  double xyz[3] = {p.x(), p.y(), p.z()};
  mEntity *e = static_cast<mEntity *>(KORA::Octree_Search(xyz, octree));
  if (!e) return nullptr;
  DGCell *cell = dgCellOf(e);
  if (!cell) return nullptr;
  const DG_Dofs *dofs = cell->getCoefficients();
  if (dofs->t != dofs->tprev && !dofs->levels[1])
    throw std::string("point means: the previous coefficient level is not kept in this run");
  const double *c = (dofs->t != dofs->tprev) ? dofs->levels[1] : dofs->levels[0];
  for (int f = 0; f < dofs->nbFields; ++f) values[f] = c[f * dofs->nbFunctions];
  return e;
}

// ---------------------------------------------------------------------------
// Sensors, trackers and the (empty) partition exchange

void DGAnalysis::addSensor(DGSensor *sensor) { sensors.push_back(sensor); }

void DGAnalysis::addTracker(ParticleTracker *tracker) { trackers.push_back(tracker); }

void DGAnalysis::evalTrackers(int iteration) {
  // The solution after a step offered under the time before it would move
  // the particles a second time within the step, with the later velocity.
  if (offerUnderStartTime) return;
  GlobalParamManager *ctx = context();
  const double t = ctx->parameters->state.t;
  for (ParticleTracker *tr : trackers) tr->eval(this, ctx->dim, iteration, t);
}

void DGAnalysis::comm_Ul(double, short) {}
void DGAnalysis::comm_GradsUl(double, short) {}
void DGAnalysis::comm_Tags() {}
