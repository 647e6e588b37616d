// A walk over one dimension of a hash table, in the table's order, that asks
// for the memory of the entities ahead of time. The entities of a large mesh
// lie in memory in creation order while walks follow the hash keys, so a
// plain walk waits on memory at every step; whole-mesh passes (classification
// after a read, destruction) use this one.
#ifndef KORA_MPREFETCHWALK_H
#define KORA_MPREFETCHWALK_H

#include <cstddef>
#include <cstdint>

#include "mEntity.h"
#include "mHashTable.h"
#include "mIterator.h"

namespace KORA {

// Hint that *p will be read soon (no effect on the program's meaning).
inline void prefetchLines(const void* p, int lines = 1) {
#if defined(__GNUC__)
  const char* c = static_cast<const char*>(p);
  for (int k = 0; k < lines; ++k) __builtin_prefetch(c + 64 * k);
#else
  (void)p;
  (void)lines;
#endif
}

// Hint that the record of `bytes` bytes at p will be read soon: every cache
// line it covers (a record not aligned to the lines spans one more).
inline void prefetchRecord(const void* p, std::size_t bytes) {
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(p) / 64;
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(p) + bytes - 1) / 64;
  prefetchLines(p, static_cast<int>(last - first + 1));
}

// Requests the blocks of the entity's stored lists (downward and upward).
inline void prefetchLists(const mEntity* e) {
  for (int d = 0; d < 4; ++d)
    if (const mAdjacencyContainer* l = e->getAdjacencyList(d))
      if (const void* b = l->block()) prefetchLines(b);
}

// Requests the records of the entities in the entity's stored list of dimension d.
inline void prefetchListed(const mEntity* e, int d) {
  if (const mAdjacencyContainer* l = e->getAdjacencyList(d))
    for (int i = 0; i < l->size(); ++i)
      if (const mEntity* x = l->get(i)) prefetchLines(x, 2);
}

// Staged requests for a snapshot walk that reads each entity's vertices and
// its neighbours one dimension down and up (a face's edges, an edge's faces):
// called after each next(), it asks for the lists of the entity 10 steps
// ahead (its record was asked for by the iterator), for the records they list
// 5 steps ahead, and 2 steps ahead for the vertices' fast data and the lists
// of the neighbours.
inline void prefetchAheadOf(const mIteratorNew* it) {
  if (const mEntity* e = it->ahead(10)) prefetchLists(e);
  const int dim = it->getDim();
  const int down = dim >= 2 ? dim - 1 : -1, up = dim < 3 ? dim + 1 : -1;
  if (const mEntity* e = it->ahead(5)) {
    prefetchListed(e, 0);
    if (down > 0) prefetchListed(e, down);
    if (up > 0) prefetchListed(e, up);
  }
  if (const mEntity* e = it->ahead(2)) {
    if (const mAdjacencyContainer* l = e->getAdjacencyList(0))
      for (int i = 0; i < l->size(); ++i)
        if (const mEntity* v = l->get(i))
          if (const void* d = v->getFastData()) prefetchLines(d);
    for (int d : {down, up})
      if (d > 0)
        if (const mAdjacencyContainer* l = e->getAdjacencyList(d))
          for (int i = 0; i < l->size(); ++i)
            if (const mEntity* x = l->get(i)) prefetchLists(x);
  }
}

// Calls visit(e) for every entity from `first` to `last` in walk order. Each
// entity's first two cache lines are requested 24 steps before it is visited;
// far(e) is called 16 steps before, to request what e points to (its lists),
// and near(e) 8 steps before, to request what those lead to (its vertices).
// visit may delete the entity it gets but must not add or remove entities of
// the walked dimension.
template <class Far, class Near, class Visit>
void walkPrefetched(mEntityHashTableIterator first, mEntityHashTableIterator last, Far far,
                    Near near, Visit visit) {
  constexpr unsigned kWindow = 24, kFar = 16, kNear = 8;
  mEntity* ring[kWindow];
  unsigned filled = 0, head = 0;
  for (; filled < kWindow && first != last; ++first) {
    ring[filled] = *first;
    prefetchLines(ring[filled], 2);
    ++filled;
  }
  for (unsigned k = 0; k < filled && k < kFar; ++k) far(ring[k]);
  for (unsigned k = 0; k < filled && k < kNear; ++k) near(ring[k]);
  while (filled) {
    mEntity* e = ring[head];
    // Entities kFar and kNear steps ahead, when there are that many left.
    if (filled > kFar) far(ring[(head + kFar) % kWindow]);
    if (filled > kNear) near(ring[(head + kNear) % kWindow]);
    if (first != last) {
      ring[head] = *first;
      prefetchLines(ring[head], 2);
      ++first;
    } else {
      --filled;
    }
    head = (head + 1) % kWindow;
    visit(e);
  }
}

// walkPrefetched for a visit that reads each entity's vertices: far asks
// for its vertex list, near for the vertices.
template <class Visit>
void walkWithVertices(mEntityHashTableIterator first, mEntityHashTableIterator last, Visit visit) {
  walkPrefetched(
      first, last,
      [](mEntity* e) {
        if (const mAdjacencyContainer* l = e->getAdjacencyList(0))
          if (const void* b = l->block()) prefetchLines(b);
      },
      [](mEntity* e) {
        for (int i = 0; i < e->size(0); ++i) prefetchLines(e->get(0, i), 2);
      },
      visit);
}

}  // namespace KORA

#endif
