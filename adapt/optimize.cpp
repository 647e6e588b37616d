// Shape passes of the adaptation driver: edge swaps that clearly improve the
// worst element around an edge, then repairs of flat triangles and of flat
// tetrahedra, each choosing the candidate modification that leaves the best
// worst shape.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AdaptUtil.h"
#include "ConformalAdapter.h"
#include "EdgeCollapsMod.h"
#include "EdgeSwapMod.h"
#include "FaceSwapMod.h"
#include "MT_topology.h"
#include "MT_vector.h"
#include "RegionCollapsMod_2.h"
#include "faceRatings.h"
#include "mAddressTable.h"
#include "mPrefetchWalk.h"
#include "SplitCollapsMod.h"

using namespace KORA;

namespace {

constexpr double kSliver = 0.002;  // shape value below which an element is flat
// A flat tetrahedron that no repair can replace with cells above the shape
// measure's floor may be replaced with cells rated at least kSliverGain times
// its own rating and at least kLeastRepaired.
constexpr double kSliverGain = 10.0;
constexpr double kLeastRepaired = 1e-4;
// Worst mean ratio around an edge above which a swap cannot win by the factor
// 1.5 (1.5 * 0.7 = 1.05 leaves room for round-off in the metric frames).
constexpr double kNoSwapGain = 0.7;

// The entities a repair deletes, whatever its kind: every change reports the
// elements it replaces, so the callback sees them all before they go. The
// caller's own callback is called on.
struct RemovalLog {
  CBFunction callback;
  void* userData;
  std::unordered_set<pEntity> removed;

  static void record(pPList olds, pPList news, void* data, modType kind, pEntity e) {
    auto* log = static_cast<RemovalLog*>(data);
    void* it = nullptr;
    while (void* x = PList_next(olds, &it)) log->removed.insert(static_cast<pEntity>(x));
    if (log->callback) log->callback(olds, news, log->userData, kind, e);
  }
  void route(LocMeshMod& op) {
    op.callback = &RemovalLog::record;
    op.userData = this;
  }
  void add(pPList l) {
    void* it = nullptr;
    while (void* x = PList_next(l, &it)) removed.insert(static_cast<pEntity>(x));
  }
  // True (once) when e went in an earlier repair.
  bool takeOut(pEntity e) { return removed.erase(e) > 0; }
};

// Edges by address: the swap pass asks the set of every edge of its walk,
// without reading the edge.
using EdgeSet = KORA::mAddressTable<char>;

void insertEdgesOf(EdgeSet& set, pFace f) {
  const int n = F_numEdges(f);
  for (int i = 0; i < n; ++i) set.insert(F_edge(f, i));
}

template <class T>
void sortWorstFirst(std::vector<std::pair<double, T>>& v) {
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

int ConformalAdapter::optimize() {
  meanRatio shape(field, 0.05);
  FaceRatings ratings(&shape, M_numRegions(mesh) == 0 ? M_numFaces(mesh) : 0);
  return optimize(ratings);
}

int ConformalAdapter::optimize(FaceRatings& ratings) {
  const double tol = M_getTolerance();
  const int n = M_numEdges(mesh);
  meanRatio shape(field, 0.05);
  EdgeSwapMod swp(mesh, field, &shape, sizMeasure, results);
  configure(swp, &shape, 0);
  int count = 0;
  // A mesh without regions gives every edge an empty list of them: the walk
  // up to each edge's faces and the list are skipped. Its faces are rated
  // first, in one walk over the face table.
  // An edge passes the bar below only with a face rated at most kNoSwapGain:
  // the edges of such faces, and of the faces each swap makes, are the only
  // ones whose faces the walk reads. The others are passed over as the bar
  // would pass them, in the same walk.
  const bool noRegions = M_numRegions(mesh) == 0;
  EdgeSet candidates;
  if (noRegions) {
    std::vector<pFace> low;
    ratings.rateAll(mesh, kNoSwapGain, [&low](pFace f) { low.push_back(f); });
    candidates.reserve(3 * low.size());
    for (pFace f : low) insertEdgesOf(candidates, f);
  } else {
    ratings.clear();  // swaps of a tetrahedral mesh change faces the table does not follow
  }
  EIter it = M_edgeIter(mesh);
  // Swaps add edges to the walk: it stops after the edges there were at the start.
  for (int visited = 0; visited <= n; ++visited) {
    pEdge e = EIter_next(it);
    if (!e) break;
    if (!noRegions) {
      KORA::prefetchAheadOf(it);
    } else if (const KORA::mEntity* a = it->ahead(4); a && candidates.contains(a)) {
      // The records of a candidate's faces, a few steps ahead.
      KORA::prefetchListed(a, 2);
    }
    // A triangle's mean ratio is at most 1 (the equilateral triangle in its
    // metric): around an edge whose triangles are rated above kNoSwapGain no
    // swap can reach 1.5 times their worst, so such an edge is passed over
    // before its topology is checked or its swap rated (reading the ratings
    // changes nothing).
    if (noRegions && !candidates.contains(e)) continue;
    const double around = noRegions ? ratings.worstAround(e) : 0.0;
    if (noRegions && around > kNoSwapGain) continue;
    pPList regions = noRegions ? nullptr : E_regions(e);
    if (!regions || PList_size(regions) <= 5) {
      swp.setSwapEdge(e);
      if (swp.topoCheck()) {
        const double worst = noRegions ? around : AdaptUtil::E_worstShp(&shape, regions, e);
        if (swp.geomCheck()) {
          double bar = 1.5 * worst;
          if (std::fabs(worst) < tol) {
            std::printf("WARNING: flat elements (ConformalAdapter::optimize())");
            bar = worst + tol;
          }
          if (results->worstShape > bar) {
            if (noRegions) ratings.dropFacesOf(e);
            pPList made = nullptr;
            if (swp.apply(&made)) ++count;
            if (made) {
              if (noRegions) {
                void* at = nullptr;
                while (void* f = PList_next(made, &at)) insertEdgesOf(candidates, static_cast<pFace>(f));
              }
              PList_delete(made);
            }
          }
        }
      }
    }
    if (regions) PList_delete(regions);
  }
  EIter_delete(it);
  if (!noRegions) ratings.clear();
  std::cout << count << " edge swap are performed" << std::endl;
  return count;
}

void ConformalAdapter::removeSliverFaces() { removeSliverFaces(nullptr); }

void ConformalAdapter::removeSliverFaces(FaceRatings* ratings) {
  std::vector<std::pair<double, pFace>> slivers;
  FIter it = M_faceIter(mesh);
  while (pFace f = FIter_next(it)) {
    double s = 0.0;
    if (ratings) {
      s = ratings->of(f);
    } else {
      KORA::prefetchAheadOf(it);
      shpMeasure->get2D(f, &s);
    }
    if (s < kSliver) slivers.emplace_back(s, f);
  }
  FIter_delete(it);
  // The repairs below take faces away without dropping their ratings.
  if (ratings) ratings->closeWalk();
  sortWorstFirst(slivers);
  std::printf("%d sliver faces detected\n", static_cast<int>(slivers.size()));
  std::fflush(stdout);

  RemovalLog log{callback, userData, {}};
  for (const auto& [s, f] : slivers) {
    if (log.takeOut(f)) continue;
    LocMeshMod* best = nullptr;
    pPList affected = nullptr;
    if (!handleSliverFace(f, s, &best, &affected)) continue;
    log.add(affected);
    PList_delete(affected);
    log.route(*best);
    best->apply();
    delete best;
  }
}

int ConformalAdapter::handleSliverFace(pFace face, double shape, LocMeshMod** best, pPList* affected) {
  *best = nullptr;
  double bestShape = shape;
  EdgeSwapMod swp(mesh, field, shpMeasure, sizMeasure, results);
  configure(swp, shpMeasure, 1);
  EdgeCollapsMod clps(mesh, field, shpMeasure, sizMeasure, results);
  configure(clps, shpMeasure, 1);

  pEdge longest = nullptr;
  double ratio = 0.0;
  if (!AdaptUtil::F_longestEdge(field, face, &longest, &ratio)) {
    longest = nullptr;
    std::printf("WARNING: problem in finding the longest edge\n");
  } else {
    swp.setSwapEdge(longest);
    AdaptUtil::evalEswp(&swp, best, &bestShape);
  }
  for (int i = 0; i < 3; ++i) {
    pEdge e = F_edge(face, i);
    if (e == longest) continue;
    for (int j = 0; j < 2; ++j) {
      clps.setCollaps(e, E_vertex(e, j), E_vertex(e, 1 - j));
      AdaptUtil::evalEclps(field, &clps, best, &bestShape);
    }
  }
  if (!*best) return 0;
  if ((*best)->type() == ECOLLAPSE)
    *affected = V_faces(static_cast<EdgeCollapsMod*>(*best)->vertD());
  else
    *affected = E_faces(longest);
  return 1;
}

void ConformalAdapter::removeSliverRegions() {
  std::vector<std::pair<double, pRegion>> slivers;
  RIter it = M_regionIter(mesh);
  while (pRegion r = RIter_next(it)) {
    double s = 0.0;
    shpMeasure->get(r, &s);
    if (s < kSliver) slivers.emplace_back(s, r);
  }
  RIter_delete(it);
  sortWorstFirst(slivers);
  std::printf("%d sliver regions detected\n", static_cast<int>(slivers.size()));
  std::fflush(stdout);

  RemovalLog log{callback, userData, {}};
  for (const auto& [s, r] : slivers) {
    if (log.takeOut(r)) continue;
    LocMeshMod* best = nullptr;
    if (!swapOrsplitPbTet(r, s, &best)) continue;
    pPList affected = nullptr;
    best->getAffectedRgns(&affected);
    if (affected) {
      log.add(affected);
      PList_delete(affected);
    }
    log.route(*best);
    best->apply();
    delete best;
  }
}

// A flat tetrahedron among anisotropic cells often has no repair whose new
// cells all rate above the measure's floor, while a repair that leaves them
// far better than the sliver exists: the stable step follows the worst cell.
// When the floor refuses every candidate, they are tried again with the floor
// lowered to kSliverGain times the sliver's rating, never below
// kLeastRepaired, so that no flat cell replaces it. Each candidate is rated
// afresh against that floor.
int ConformalAdapter::swapOrsplitPbTet(pRegion region, double shape, LocMeshMod** best) {
  if (pbTetRepair(region, shape, best)) return 1;
  const double floor = std::max(kSliverGain * shape, kLeastRepaired);
  if (!(floor < shpMeasure->threshold)) return 0;
  struct Lowered {
    shapeMeasure* m;
    double kept;
    ~Lowered() { m->threshold = kept; }
  } lowered{shpMeasure, shpMeasure->threshold};
  shpMeasure->threshold = floor;
  return pbTetRepair(region, shape, best);
}

int ConformalAdapter::pbTetRepair(pRegion region, double shape, LocMeshMod** best) {
  *best = nullptr;
  double bestShape = shape;
  pFace f0 = R_face(region, 0);
  pVertex v = R_fcOpVt(region, f0);
  pEntity keys[4] = {nullptr, nullptr, nullptr, nullptr};
  double areas[4], point[3];
  const int kind = AdaptUtil::getTetInfo(region, f0, v, 1, keys, areas, point);
  if (kind == 0) return 0;

  EdgeSwapMod swp(mesh, field, shpMeasure, sizMeasure, results);
  configure(swp, shpMeasure, 0);
  SplitCollapsMod sc(mesh, field, shpMeasure, sizMeasure, results);
  configure(sc, shpMeasure, 0);

  if (kind == 3 || kind == 5 || kind == 6) {
    for (int i = 0; i < 2; ++i) {
      swp.setSwapEdge(static_cast<pEdge>(keys[i]));
      AdaptUtil::evalEswp(&swp, best, &bestShape);
    }
    if (*best) return 1;
    for (int i = 0; i < 2; ++i) {
      sc.reset(static_cast<pEdge>(keys[i]), static_cast<pFace>(keys[2 + i]));
      AdaptUtil::evalSpltClps(&sc, best, &bestShape);
    }
    if (*best) return 1;
    RegionCollapsMod_2 rc(mesh, field, shpMeasure, sizMeasure, results);
    configure(rc, shpMeasure, 0);
    double xyz[3];
    pEdge e0 = static_cast<pEdge>(keys[0]), e1 = static_cast<pEdge>(keys[1]);
    AdaptUtil::centroidOfMEdge(E_whatInType(e0) == 3 ? e1 : e0, xyz);
    rc.setCollaps(region, e0, e1, xyz);
    if (rc.topoCheck() && rc.geomCheck()) {
      *best = new RegionCollapsMod_2(rc);
      return 1;
    }
    return 0;
  }

  pFace f = static_cast<pFace>(keys[0]);
  for (int i = 0; i < 3; ++i) {
    swp.setSwapEdge(F_edge(f, i));
    AdaptUtil::evalEswp(&swp, best, &bestShape);
  }
  FaceSwapMod fs(mesh, field, shpMeasure, sizMeasure, results);
  configure(fs, shpMeasure, 0);
  fs.setSwapFace(f);
  if (fs.topoCheck() && fs.geomCheck() && results->worstShape > 1.5 * bestShape) {
    delete *best;
    *best = new FaceSwapMod(fs);
  }
  if (*best) return 1;
  sc.reset(static_cast<pEdge>(keys[1]), static_cast<pFace>(keys[2]));
  AdaptUtil::evalSpltClps(&sc, best, &bestShape);
  return *best ? 1 : 0;
}
