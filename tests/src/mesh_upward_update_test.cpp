// The upward lists brought up to date around a refinement pass equal, entry
// for entry and in order, those of a whole-mesh rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "files_helpers.h"
#include "mFace.h"
#include "mTet.h"
#include "mUpwardUpdate.h"
#include "mVertex.h"

namespace {

using namespace KORA;
using filestest::ScriptedCallback;

std::vector<std::pair<int, int>> upwardPairs(int d) {
  std::vector<std::pair<int, int>> p{{d - 1, d}, {0, 1}};
  if (d == 3) p.emplace_back(1, 2);
  return p;
}

void rebuild(mMesh& m, int d) {
  for (auto [from, to] : upwardPairs(d)) {
    m.modifyState(from, to, false, 0);
    m.modifyState(from, to, true, 0);
  }
}

// Every upward list of the mesh: absent, or its entries in order.
using Lists = std::map<std::pair<mEntity*, int>, std::vector<mEntity*>>;
Lists upwardLists(mMesh& m, int d) {
  Lists out;
  for (int k = 0; k < d; ++k)
    for (auto it = m.beginall(k), last = m.endall(k); it != last; ++it)
      for (int u = k + 1; u <= d; ++u)
        if (const mAdjacencyContainer* l = (*it)->getAdjacencyList(u))
          out[{*it, u}] = std::vector<mEntity*>(l->begin(), l->end());
  return out;
}

mPoint centre(mEntity* e) {
  mPoint s(0, 0, 0);
  const int n = e->size(0);
  for (int i = 0; i < n; ++i) s += static_cast<mVertex*>(e->get(0, i))->point();
  return s * (1.0 / n);
}

// An n x n grid of quadrilaterals (or of triangles, two per square) on the unit square.
void grid2d(mMesh& m, int n, bool triangles) {
  gEntity* g = m.getGEntity(1, 2);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.createVertex(1 + i + j * (n + 1), double(i) / n, double(j) / n, 0, g);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = 1 + i + j * (n + 1), b = a + 1, c = b + n + 1, e = a + n + 1;
      if (triangles) {
        m.createFaceWithVertices(a, b, c, g);
        m.createFaceWithVertices(a, c, e, g);
      } else {
        m.createFaceWithVertices(a, b, c, e, g);
      }
    }
  m.modifyState(2, 1, true, 0);
}

// An n x n x n grid of cubes cut into six tetrahedra each.
void gridTets(mMesh& m, int n) {
  gEntity* g = m.getGEntity(1, 3);
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.createVertex(id(i, j, k), double(i) / n, double(j) / n, double(k) / n, g);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        int v[8];
        for (int c = 0; c < 8; ++c) v[c] = id(i + (c & 1), j + ((c >> 1) & 1), k + (c >> 2));
        // The six tetrahedra around the diagonal from corner 0 to corner 7.
        const int path[6][2] = {{1, 3}, {3, 2}, {2, 6}, {6, 4}, {4, 5}, {5, 1}};
        for (const auto& p : path) m.createTetWithVertices(v[0], v[p[0]], v[p[1]], v[7], g);
      }
  m.modifyState(3, 2, true, 0);
  m.modifyState(2, 1, true, 0);
}

// One pass of refunref with the local upkeep, then the lists compared with a rebuild's.
void passMatchesRebuild(mMesh& m, int d, const std::function<int(mEntity*)>& answer, const char* what) {
  const int before = m.size(d);
  mUpwardUpdate log(&m, upwardPairs(d));
  m.setUpwardLog(&log);
  ScriptedCallback cb(answer);
  m.refunref(cb);
  m.setUpwardLog(nullptr);
  ASSERT_NE(m.size(d), before) << what << ": the pass changed nothing";
  ASSERT_TRUE(log.finish()) << what;
  const Lists local = upwardLists(m, d);
  rebuild(m, d);
  const Lists whole = upwardLists(m, d);
  EXPECT_EQ(local.size(), whole.size()) << what;
  EXPECT_TRUE(local == whole) << what;
}

struct Case {
  const char* name;
  int dim;
  std::function<void(mMesh&)> build;
};

TEST(UpwardUpdate, RefiningAndCoarseningLeaveTheListsOfAWholeRebuild) {
  const std::vector<Case> cases = {{"quadrilaterals", 2, [](mMesh& m) { grid2d(m, 4, false); }},
                                   {"triangles", 2, [](mMesh& m) { grid2d(m, 3, true); }},
                                   {"tetrahedra", 3, [](mMesh& m) { gridTets(m, 1); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMesh m(1);
    c.build(m);
    // Room enough that no table grows its buckets (which would reorder every walk).
    for (int k = 0; k < 4; ++k) m.getEntities().resize(k, 4000);
    rebuild(m, c.dim);
    // Two levels in the left half: neighbours two levels apart, hanging faces.
    passMatchesRebuild(
        m, c.dim,
        [&](mEntity* e) { return centre(e)(0) < 0.5 && m.getRefinementLevel(e) < 2 ? 1 : 0; },
        "refinement");
    // Merging in the lower left quarter while the upper right is refined.
    passMatchesRebuild(
        m, c.dim,
        [&](mEntity* e) {
          const mPoint x = centre(e);
          if (x(0) < 0.5 && x(1) < 0.5) return -1;
          return x(0) > 0.5 && x(1) > 0.5 && m.getRefinementLevel(e) < 1 ? 1 : 0;
        },
        "coarsening");
  }
}


// Every entity of dimensions 1 to d by its sorted vertex coordinates, with
// whether it is split: the mesh as geometry, whatever the entities' ids.
using Shape = std::vector<std::array<double, 3>>;
std::vector<std::pair<Shape, bool>> shapes(mMesh& m, int d) {
  std::vector<std::pair<Shape, bool>> out;
  for (int k = 1; k <= d; ++k)
    for (auto it = m.beginall(k), last = m.endall(k); it != last; ++it) {
      Shape s;
      for (int i = 0; i < (*it)->size(0); ++i) {
        const mPoint p = static_cast<mVertex*>((*it)->get(0, i))->point();
        s.push_back({p(0), p(1), p(2)});
      }
      std::sort(s.begin(), s.end());
      const mAdjacencyContainer* c = (*it)->getAdjacencyList(k);
      out.emplace_back(s, c && c->size() > 0);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// Passes of mixed splits and merges, chosen by a hash of each element's
// vertices (the same in two copies of a mesh): with the upward lists kept
// through the log, the faces and edges left without users are merged from
// the children's upward lists and the entities the pass made; without it,
// from a walk over every element. Both leave the same mesh, pass by pass
// (hanging faces two levels apart, merges next to splits of the same pass).
TEST(UpwardUpdate, MergesAroundThePassLeaveTheMeshOfAWalkOverEveryElement) {
  const std::vector<Case> cases = {{"quadrilaterals", 2, [](mMesh& m) { grid2d(m, 6, false); }},
                                   {"triangles", 2, [](mMesh& m) { grid2d(m, 5, true); }},
                                   {"tetrahedra", 3, [](mMesh& m) { gridTets(m, 2); }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMesh logged(1), walked(1);
    for (mMesh* m : {&logged, &walked}) {
      c.build(*m);
      for (int k = 0; k < 4; ++k) m->getEntities().resize(k, 20000);
    }
    rebuild(logged, c.dim);
    int merges = 0;
    for (int pass = 0; pass < 8; ++pass) {
      SCOPED_TRACE(pass);
      const auto answer = [pass](mMesh& m, mEntity* e) {
        std::uint64_t h = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(pass + 1);
        Shape s;
        for (int i = 0; i < e->size(0); ++i) {
          const mPoint p = static_cast<mVertex*>(e->get(0, i))->point();
          s.push_back({p(0), p(1), p(2)});
        }
        std::sort(s.begin(), s.end());
        for (const auto& x : s)
          for (double v : x) h = (h ^ static_cast<std::uint64_t>(v * 4096.0 + 7.0)) * 0x100000001B3ull;
        const int r = static_cast<int>((h >> 33) % 5);
        if (r < 2 && m.getRefinementLevel(e) < 2) return 1;
        return r < 4 ? -1 : 0;
      };
      {
        mUpwardUpdate log(&logged, upwardPairs(c.dim));
        logged.setUpwardLog(&log);
        ScriptedCallback cb([&](mEntity* e) { return answer(logged, e); });
        logged.refunref(cb);
        logged.setUpwardLog(nullptr);
        if (!log.finish()) rebuild(logged, c.dim);
      }
      ScriptedCallback cb([&](mEntity* e) { return answer(walked, e); });
      walked.refunref(cb);
      merges += cb.unsplitCount;
      for (int k = 0; k <= c.dim; ++k) ASSERT_EQ(logged.size(k), walked.size(k)) << "dimension " << k;
      ASSERT_TRUE(shapes(logged, c.dim) == shapes(walked, c.dim));
    }
    EXPECT_GT(merges, 20);
  }
}

}  // namespace
