#ifndef DG_ADAPT_EDGELENGTHS_H
#define DG_ADAPT_EDGELENGTHS_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AdaptUtil.h"
#include "KORA.h"
#include "MT_topology.h"
#include "MT_vector.h"
#include "metricField.h"
#include "mPrefetchWalk.h"
#include "templatesUtil.h"

// Metric lengths of the edges between the driver's passes: the size check
// at the end of a pass and the marking of short edges after the next
// refinement measure every edge, most of which no pass changed. An edge's
// length, templatesUtil::XYZ_distanceM of its vertices in their metrics,
// depends on its two vertices alone (their points and metrics) while no
// vertex moves; vertex ids are never handed out twice. So an open-addressing
// table keyed by the ids of the edge's vertices, in the edge's order, keeps
// it. Edges with a vertex without a metric are measured each time. Being a
// cache, the table starts again empty when its slots fill it.
class EdgeLengths {
 public:
  EdgeLengths(const metricField* field, int edges) : field_(field) {
    std::size_t n = 64;
    while (n < 2 * static_cast<std::size_t>(std::max(edges, 0))) n *= 2;
    slots_.assign(n, Slot{});
  }

  // XYZ_distanceM of the edge's vertices in their metrics; `metrics` tells
  // whether both have one.
  double of(KORA::pEdge e, bool& metrics) {
    KORA::pVertex a = KORA::E_vertex(e, 0), b = KORA::E_vertex(e, 1);
    const int ia = a->getId(), ib = b->getId();
    const std::uint64_t key = keyOf(ia, ib);
    std::size_t k = find(key);
    if (slots_[k].key == key) {
      metrics = true;
      return slots_[k].length;
    }
    double xa[3], xb[3];
    KORA::V_coord(a, xa);
    KORA::V_coord(b, xb);
    const metric* ma = AdaptUtil::getMetric(field_, a);
    const metric* mb = AdaptUtil::getMetric(field_, b);
    const double l = templatesUtil::XYZ_distanceM(xa, xb, ma, mb);
    metrics = ma && mb;
    if (!metrics) return l;
    if (4 * ++used_ > 3 * slots_.size()) {
      slots_.assign(slots_.size(), Slot{});
      used_ = 1;
      k = find(key);
    }
    slots_[k] = Slot{key, l};
    return l;
  }

  // Asks for the slot where the edge's length is looked for first, once the
  // edge's vertices are at hand: a large mesh's table is read at random
  // places, and a walk over the edges waits on each of them otherwise.
  void prefetch(const KORA::mEntity* e) const {
    const KORA::mEntity* a = e->get(0, 0);
    const KORA::mEntity* b = e->get(0, 1);
    if (!a || !b) return;
    __builtin_prefetch(slots_.data() + home(keyOf(a->getId(), b->getId())));
  }

  // Room for a mesh of `edges` edges: a table that the mesh has outgrown
  // starts again empty at twice its size.
  void fitTo(int edges) {
    std::size_t n = slots_.size();
    while (n < 2 * static_cast<std::size_t>(std::max(edges, 0))) n *= 2;
    if (n == slots_.size()) return;
    slots_.assign(n, Slot{});
    used_ = 0;
  }

  // The value of lengthSquare for the edge (XYZ_distanceM squared, or the
  // squared distance where a vertex has no metric).
  double square(KORA::pEdge e) {
    bool metrics = false;
    const double l = of(e, metrics);
    if (metrics) return l * l;
    double xa[3], xb[3];
    KORA::V_coord(KORA::E_vertex(e, 0), xa);
    KORA::V_coord(KORA::E_vertex(e, 1), xb);
    return XYZ_distance2(xa, xb);
  }

 private:
  // The ids of an edge's two vertices, which differ: never 0 (an empty slot).
  struct Slot {
    std::uint64_t key = 0;
    double length = 0.0;
  };
  static std::uint64_t keyOf(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
  }
  // The first slot looked at for the key: the product's top bits, which
  // depend on both ids.
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots_.size())));
  }
  // The slot of the key, or the empty slot where it goes.
  std::size_t find(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = home(key);
    while (slots_[k].key != 0 && slots_[k].key != key) k = (k + 1) & mask;
    return k;
  }
  const metricField* field_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Calls visit(e) for every edge from `first` to `last` in walk order, as
// KORA::walkWithVertices does, and with `lengths` asks for each edge's slot
// in it 4 steps before the visit, once its vertices (asked for 8 steps
// before) have come: the table, like the edges, is read at random places.
// visit must not add or remove edges.
template <class Visit>
void walkEdgesWithLengths(const EdgeLengths* lengths, KORA::mEntityHashTableIterator first,
                          KORA::mEntityHashTableIterator last, Visit visit) {
  constexpr unsigned kSlotDelay = 4;
  KORA::mEntity* asked[kSlotDelay] = {};
  unsigned next = 0;
  KORA::walkPrefetched(
      first, last,
      [](KORA::mEntity* e) {
        if (const KORA::mAdjacencyContainer* l = e->getAdjacencyList(0))
          if (const void* b = l->block()) KORA::prefetchLines(b);
      },
      [&](KORA::mEntity* e) {
        for (int i = 0; i < e->size(0); ++i) KORA::prefetchLines(e->get(0, i), 2);
        if (lengths) {
          if (const KORA::mEntity* due = asked[next]) lengths->prefetch(due);
          asked[next] = e;
          next = (next + 1) % kSlotDelay;
        }
      },
      visit);
}

#endif
