// Creation and removal of adjacency lists between two dimensions.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "gEntity.h"
#include "mEdge.h"
#include "mVertex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"

namespace KORA {

namespace {

// Takes q as e's sub-entity: e's classification passes to q when it is the
// lower one.
void linkFound(mEntity* e, mEntity* q, bool upward, int room = 1) {
  gEntity* ge = e->getClassification();
  gEntity* gq = q->getClassification();
  if (ge && (!gq || ge->getLevel() < gq->getLevel())) q->classify(ge);
  e->add(q, room);
  if (upward) q->appendUnique(e);
}

}  // namespace

namespace {

// Zeroed room for the edge index, on huge pages where the system has them,
// and given back to the system whole when freed: the index lives for one
// pass, and its pages kept for later blocks would stay resident past it.
constexpr std::size_t kIndexPage = std::size_t(2) << 20;

std::size_t indexMappedBytes(std::size_t bytes) { return (bytes + kIndexPage - 1) / kIndexPage * kIndexPage; }

void* mapIndex(std::size_t bytes) {
#if defined(__linux__)
  const std::size_t length = indexMappedBytes(bytes);
  const std::size_t total = length + kIndexPage;
  void* raw = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  char* start = static_cast<char*>(raw);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kIndexPage - 1) /
                                          kIndexPage * kIndexPage);
  if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
  if (start + total > aligned + length) ::munmap(aligned + length, static_cast<std::size_t>(start + total - (aligned + length)));
#if defined(MADV_HUGEPAGE)
  ::madvise(aligned, length, MADV_HUGEPAGE);
#endif
  return aligned;
#else
  void* p = std::calloc(bytes, 1);
  if (!p) throw std::bad_alloc();
  return p;
#endif
}

void unmapIndex(void* p, std::size_t bytes) noexcept {
  if (!p) return;
#if defined(__linux__)
  ::munmap(p, indexMappedBytes(bytes));
#else
  (void)bytes;
  std::free(p);
#endif
}

}  // namespace

// Edges by the ids of their two vertices, in either order (what the mesh's
// table compares edges by): one open-addressed array of 16-byte slots on
// huge pages, so that a look-up reads one line where the table reads its
// bucket, the edges found there and their vertices. Built for one pass of
// faces to edges from the edges the mesh already has, and given every edge
// the pass makes.
class mEdgeIndex {
 public:
  // Room for `expected` edges at most half full; it grows past that.
  explicit mEdgeIndex(std::size_t expected) { allocate(std::max<std::size_t>(2 * expected, 64)); }
  ~mEdgeIndex() { unmapIndex(slots_, capacity_ * sizeof(Slot)); }
  mEdgeIndex(const mEdgeIndex&) = delete;
  mEdgeIndex& operator=(const mEdgeIndex&) = delete;

  static int idOf(const mEntity* v) { return v ? v->getId() : 0; }

  mEdge* find(int a, int b) const {
    const std::uint64_t key = keyOf(a, b);
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.edge) return nullptr;
      if (s.key == key) return s.edge;
    }
  }

  // Asks for the slot where the edge of these ids is or would go.
  void prefetch(int a, int b) const { prefetchLines(&slots_[slotOf(keyOf(a, b))]); }

  // False, with nothing changed, when an edge of these ids is already there.
  bool insert(int a, int b, mEdge* e) {
    if (4 * (count_ + 1) > 3 * capacity_) grow();
    const std::uint64_t key = keyOf(a, b);
    std::size_t i = slotOf(key);
    for (; slots_[i].edge; i = (i + 1) & mask_)
      if (slots_[i].key == key) return false;
    slots_[i] = Slot{key, e};
    ++count_;
    return true;
  }

 private:
  struct Slot {
    std::uint64_t key;
    mEdge* edge;  // null: an empty slot
  };

  static std::uint64_t keyOf(int a, int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
  }
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void allocate(std::size_t atLeast) {
    capacity_ = 64;
    shift_ = 58;
    while (capacity_ < atLeast) {
      capacity_ *= 2;
      --shift_;
    }
    mask_ = capacity_ - 1;
    // Fresh room reads as zeros: every slot empty.
    slots_ = static_cast<Slot*>(mapIndex(capacity_ * sizeof(Slot)));
    count_ = 0;
  }

  void grow() {
    Slot* old = slots_;
    const std::size_t oldCapacity = capacity_;
    allocate(2 * oldCapacity);
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i].edge) {
        std::size_t j = slotOf(old[i].key);
        while (slots_[j].edge) j = (j + 1) & mask_;
        slots_[j] = old[i];
        ++count_;
      }
    unmapIndex(old, oldCapacity * sizeof(Slot));
  }

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0, mask_ = 0, count_ = 0;
  int shift_ = 58;
};

void createDownwardFunctor::operator()(mEntity* e) const {
  if (e->isAdjacencyCreated(dim)) return;
  const int n = e->getNbTemplates(dim);
  if (dim == 1 && e->getLevel() == 2) {
    // A face's edges: looked up by their two vertices first, so that an edge
    // the mesh has already costs no new edge made and dropped again.
    mVertex* v[4];
    bool all = n <= 4;
    for (int i = 0; all && i < n; ++i) all = (v[i] = static_cast<mVertex*>(e->get(0, i))) != nullptr;
    if (all) {
      constexpr int kRoom = 4;
      for (int i = 0; i < n; ++i) {
        mVertex* a = v[i];
        mVertex* b = v[(i + 1) % n];
        // The face's list is made with room for all its edges at once: four,
        // the room growth would reach, so that its blocks stay of the size
        // that lists grown one entry at a time free and take again.
        if (mEdge* q = edges ? edges->find(a->getId(), b->getId()) : mesh->getEdge(a, b)) {
          linkFound(e, q, upward, kRoom);
          continue;
        }
        if (!create) continue;
        mEdge* t = new mEdge(a, b, e->getClassification());
        e->add(t, kRoom);
        if (upward) t->appendUnique(e);
        mesh->add(t);
        if (edges) edges->insert(a->getId(), b->getId(), t);
      }
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    mEntity* t = e->getTemplate(i, dim, with);
    if (!t) continue;  // a template the element cannot give
    mEntity* q = mesh->find(t);
    if (!q) {
      if (!create) {
        delete t;
        continue;
      }
      e->add(t);
      if (upward) t->appendUnique(e);
      mesh->add(t);
      if (edges && t->getLevel() == 1)
        edges->insert(mEdgeIndex::idOf(t->get(0, 0)), mEdgeIndex::idOf(t->get(0, 1)), static_cast<mEdge*>(t));
      continue;
    }
    linkFound(e, q, upward);
    if (q != t) delete t;
  }
}

void createUpwardFunctor::operator()(mEntity* e) const {
  if (!e->isAdjacencyCreated(dim)) return;
  const int n = e->size(dim);
  std::list<mEntity*> leaves;
  for (int i = 0; i < n; ++i) {
    mEntity* d = e->get(dim, i);
    if (!d->isAdjacencyCreated(d->getLevel())) {
      d->appendUnique(e);  // d is its own only leaf
      continue;
    }
    leaves.clear();
    d->getLeaves(leaves);
    for (mEntity* leaf : leaves) leaf->appendUnique(e);
  }
}

void deleteAdjFunctor::operator()(mEntity* e) const { e->deleteAdjacencies(dim); }

void mMesh::modifyState(int from, int to, bool state, int with) {
  upwardExact_ = false;
  if (!state) {
    // The lists' blocks go back to the pools in the walk's order, asked for
    // ahead.
    deleteAdjFunctor f(to);
    walkPrefetched(
        beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); }, [](mEntity*) {},
        [&f](mEntity* e) { f(e); });
  } else if (from > to) {
    createDownwardLists(from, to, with, false);
  } else if (from < to) {
    // The leaves of the walk of dimension to, their lists and the entities
    // of dimension from that they list asked for ahead.
    createUpwardFunctor f(from);
    walkPrefetched(
        beginall(to), endall(to), [](mEntity* e) { prefetchLists(e); },
        [from](mEntity* e) {
          if (isLeaf(e)) prefetchListed(e, from);
        },
        [&f](mEntity* e) {
          if (isLeaf(e)) f(e);
        });
  }
}

void mMesh::createDownwardAndUpward(int from, int to) {
  upwardExact_ = false;
  if (from > to) createDownwardLists(from, to, 0, true);
}

// The downward lists from `from` to `to` (from > to), in the table's order.
// With upwardToo, each leaf of dimension from is appended to the upward
// lists of what it lists right after its own list is made: the upward pass
// walks the same entities in the same order and reads nothing this pass
// changes but the walked entity's own list, so its lists come out the same,
// built while the entities are still in the cache.
void mMesh::createDownwardLists(int from, int to, int with, bool upwardToo) {
  // In the table's order, as a plain walk; each entity's lists and the
  // vertices they lead to are asked for ahead (a large mesh's entities lie
  // in memory in creation order, not in that of the walk).
  createDownwardFunctor f(to, with, this, true, false);
  const createUpwardFunctor up(to);
  auto build = [&f, &up, upwardToo](mEntity* e) {
    f(e);
    if (upwardToo && isLeaf(e)) up(e);
  };
  // Faces to edges: the edges are looked up by their vertices' ids in an
  // index of their own. One that two edges of the mesh share already (an
  // edge listed twice) leaves the look-ups to the table, which decides
  // between them.
  std::unique_ptr<mEdgeIndex> index;
  if (from == 2 && to == 1) {
    index = std::make_unique<mEdgeIndex>(static_cast<std::size_t>(size(1)) + 2 * static_cast<std::size_t>(size(2)));
    bool unique = true;
    for (auto it = beginall(1); unique && it != endall(1); ++it) {
      mEntity* edge = *it;
      unique = edge->getType() == mEntity::EDGE &&
               index->insert(mEdgeIndex::idOf(edge->get(0, 0)), mEdgeIndex::idOf(edge->get(0, 1)),
                             static_cast<mEdge*>(edge));
    }
    if (unique) f.edges = index.get();
  }
  if (!f.edges) {
    walkPrefetched(
        beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); },
        [](mEntity* e) { prefetchListed(e, 0); }, build);
    return;
  }
  // Each face is built a few steps after the index slots of its sides and
  // the table's buckets of the edges it may make (where its vertices' keys
  // are known) have been asked for; the faces keep the walk's order.
  const mEntityHashTable& table = entities_.table();
  auto ask = [&](const mEntity* e) {
    if (e->isAdjacencyCreated(1)) return;
    const int n = e->size(0);
    for (int i = 0; i < n; ++i) {
      const mEntity* a = e->get(0, i);
      const mEntity* b = e->get(0, (i + 1) % n);
      if (!a || !b) continue;
      index->prefetch(a->getId(), b->getId());
      const mVertex* va = static_cast<const mVertex*>(a);
      const mVertex* vb = static_cast<const mVertex*>(b);
      if (va->keyComputed() && vb->keyComputed()) table.prefetchBucket(1, va->getRAND() + vb->getRAND());
    }
  };
  constexpr unsigned kDelay = 4;
  mEntity* waiting[kDelay];
  unsigned count = 0, head = 0;
  walkPrefetched(
      beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); },
      [](mEntity* e) { prefetchListed(e, 0); },
      [&](mEntity* e) {
        ask(e);
        if (count < kDelay) {
          waiting[(head + count++) % kDelay] = e;
          return;
        }
        mEntity* next = waiting[head];
        waiting[head] = e;
        head = (head + 1) % kDelay;
        build(next);
      });
  for (; count > 0; --count, head = (head + 1) % kDelay) build(waiting[head]);
}

void mMesh::rebuildUpward(int from, int to) {
  upwardExact_ = false;
  walkPrefetched(
      beginall(from), endall(from), [](mEntity* e) { prefetchLists(e); }, [](mEntity*) {},
      [to](mEntity* e) { e->emptyAdjacencies(to); });
  modifyState(from, to, true, 0);
}

}  // namespace KORA
