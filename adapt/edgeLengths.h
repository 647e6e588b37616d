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
  // The slot of the key, or the empty slot where it goes.
  std::size_t find(std::uint64_t key) const {
    const std::size_t mask = slots_.size() - 1;
    // The product's top bits: they depend on both ids.
    std::size_t k = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(slots_.size())));
    while (slots_[k].key != 0 && slots_[k].key != key) k = (k + 1) & mask;
    return k;
  }
  const metricField* field_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

#endif
