// The order of the cell lists: a Hilbert curve through the element centroids,
// independent of how the mesh was built.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "CellOrder.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"
#include "analysis_testlaw.h"

using namespace antest;

namespace {

// Lattice points 0..n-1 along each of `dims` axes (the others 0), shuffled.
std::vector<std::array<int, 3>> shuffledLattice(int n, int dims) {
  std::vector<std::array<int, 3>> pts;
  for (int k = 0; k < (dims > 2 ? n : 1); ++k)
    for (int j = 0; j < (dims > 1 ? n : 1); ++j)
      for (int i = 0; i < n; ++i) pts.push_back({i, j, k});
  std::mt19937 rng(7);
  std::shuffle(pts.begin(), pts.end(), rng);
  return pts;
}

// A Hilbert curve visits a 2^k lattice from one point to a neighbour at unit
// distance each time, and every point once.
TEST(CellOrder, KeysWalkALatticeByUnitSteps) {
  for (const auto &[n, dims] : {std::pair{16, 2}, std::pair{8, 3}, std::pair{2, 2}, std::pair{9, 1}}) {
    SCOPED_TRACE(testing::Message() << n << "^" << dims);
    const auto pts = shuffledLattice(n, dims);
    std::vector<double> xyz;
    for (const auto &p : pts)
      for (int a = 0; a < 3; ++a) xyz.push_back(0.5 + 0.25 * p[a]);  // any box does
    const std::vector<std::uint64_t> keys = hilbertKeys(xyz);
    ASSERT_EQ(keys.size(), pts.size());
    std::vector<std::size_t> order(pts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    for (std::size_t i = 1; i < order.size(); ++i) {
      const auto &p = pts[order[i - 1]], &q = pts[order[i]];
      EXPECT_LT(keys[order[i - 1]], keys[order[i]]);
      EXPECT_EQ(std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]), 1) << "step " << i;
    }
  }
}

// The same at the finest levels of the keys: a 32 x 32 block of the 2^31
// lattice, aligned to 32, is one stretch of the curve (1024 consecutive
// keys) walked by unit steps, wherever the block lies. The box's corners
// make the lattice the integers, and each point is a cell's middle.
TEST(CellOrder, KeysWalkAnAlignedBlockOfTheFinestLevelsByUnitSteps) {
  const double top = static_cast<double>((1u << 31) - 1);
  for (const auto &[bx, by] : {std::pair{0u, 0u}, std::pair{0x2A5B3C0u, 0x7FFFFE0u}, std::pair{0x12345660u, 0x5ABCDE0u},
                               std::pair{0x7FFFFFE0u, 0x40000000u}, std::pair{0x1E0u, 0x7FFFFFE0u}}) {
    SCOPED_TRACE(testing::Message() << bx << ", " << by);
    std::vector<double> xyz{0.0, 0.0, 0.0, top, top, 0.0};
    for (unsigned j = 0; j < 32; ++j)
      for (unsigned i = 0; i < 32; ++i) xyz.insert(xyz.end(), {bx + i + 0.5, by + j + 0.5, 0.0});
    const std::vector<std::uint64_t> keys = hilbertKeys(xyz);
    ASSERT_EQ(keys.size(), 1026u);
    std::vector<std::size_t> order(1024);
    std::iota(order.begin(), order.end(), std::size_t{2});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(keys[order.front()] % 1024, 0u);
    for (std::size_t i = 1; i < order.size(); ++i) {
      const std::size_t p = order[i - 1] - 2, q = order[i] - 2;
      EXPECT_EQ(keys[order[i]], keys[order[i - 1]] + 1) << "step " << i;
      const int dx = static_cast<int>(p % 32) - static_cast<int>(q % 32);
      const int dy = static_cast<int>(p / 32) - static_cast<int>(q / 32);
      EXPECT_EQ(std::abs(dx) + std::abs(dy), 1) << "step " << i;
    }
  }
}

// The same in three dimensions (21 bits an axis): an 8 x 8 x 8 block of
// the finest lattice, aligned to 8, is 512 consecutive keys walked by unit
// steps. The points come in an order of their own, the two corners first,
// so that runs of several points at once and the points left after them
// both take part.
TEST(CellOrder, KeysWalkAnAlignedCubeOfTheFinestLevelsByUnitSteps) {
  const double top = static_cast<double>((1u << 21) - 1);
  struct Corner {
    unsigned x, y, z;
  };
  for (const Corner c : {Corner{0, 0, 0}, Corner{0x1FFFF8u, 0x1FFFF8u, 0x1FFFF8u}, Corner{0x12340u, 0x1ABC8u, 0xFFFF8u},
                         Corner{0x100000u, 0x0FFFF8u, 0x1u << 3}}) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
    std::vector<double> xyz{0.0, 0.0, 0.0, top, top, top};
    std::vector<std::array<unsigned, 3>> cells;
    for (unsigned k = 0; k < 8; ++k)
      for (unsigned j = 0; j < 8; ++j)
        for (unsigned i = 0; i < 8; ++i) cells.push_back({i, j, k});
    std::mt19937 rng(11);
    std::shuffle(cells.begin(), cells.end(), rng);
    for (const auto &q : cells) xyz.insert(xyz.end(), {c.x + q[0] + 0.5, c.y + q[1] + 0.5, c.z + q[2] + 0.5});
    const std::vector<std::uint64_t> keys = hilbertKeys(xyz);
    ASSERT_EQ(keys.size(), 514u);
    std::vector<std::size_t> order(512);
    std::iota(order.begin(), order.end(), std::size_t{2});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(keys[order.front()] % 512, 0u);
    for (std::size_t i = 1; i < order.size(); ++i) {
      const auto &p = cells[order[i - 1] - 2], &q = cells[order[i] - 2];
      EXPECT_EQ(keys[order[i]], keys[order[i - 1]] + 1) << "step " << i;
      int steps = 0;
      for (int a = 0; a < 3; ++a) steps += std::abs(static_cast<int>(p[a]) - static_cast<int>(q[a]));
      EXPECT_EQ(steps, 1) << "step " << i;
    }
  }
}

// The top bits of a key name the quadrant (octant) of the box: the top bit
// of each axis, Gray-coded in axis order (x, x^y, x^y^z). The curve thus
// leaves the origin's quadrant along y in two dimensions.
TEST(CellOrder, TopBitsOfTheKeysGrayCodeTheQuadrant) {
  for (const int dims : {2, 3}) {
    SCOPED_TRACE(dims);
    std::vector<double> xyz;
    std::vector<int> expected;
    for (int c = 0; c < (1 << dims); ++c) {
      const int x = c & 1, y = (c >> 1) & 1, z = (c >> 2) & 1;
      xyz.insert(xyz.end(), {0.25 + 0.5 * x, 0.25 + 0.5 * y, dims == 3 ? 0.25 + 0.5 * z : 0.0});
      expected.push_back(dims == 2 ? 2 * x + (x ^ y) : 4 * x + 2 * (x ^ y) + (x ^ y ^ z));
    }
    const std::vector<std::uint64_t> keys = hilbertKeys(xyz);
    const int shift = dims == 2 ? 2 * 31 - 2 : 3 * 21 - 3;
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(static_cast<int>(keys[i] >> shift), expected[i]) << "corner " << i;
      EXPECT_LT(keys[i], std::uint64_t{1} << (shift + dims));
    }
  }
}

TEST(CellOrder, DegenerateSetsGetZeroKeys) {
  EXPECT_TRUE(hilbertKeys({}).empty());
  EXPECT_EQ(hilbertKeys({1, 2, 3, 1, 2, 3}), (std::vector<std::uint64_t>{0, 0}));
  // A spread that is not finite leaves that axis out; nothing else breaks.
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const auto keys = hilbertKeys({0, 0, 0, inf, 0, 0, nan, 1, 0});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_LT(keys[0], keys[2]);
}

LambdaField &unitField() {
  static LambdaField f([](const mPoint &, double, double *u) { u[0] = 1.0; }, 0);
  return f;
}

mPoint centroid(const DGCell *c) {
  const mEntity *e = c->getEntity();
  double x = 0, y = 0;
  for (int v = 0; v < e->size(0); ++v) {
    const mPoint p = static_cast<const KORA::mVertex *>(e->get(0, v))->point();
    x += p.x();
    y += p.y();
  }
  return mPoint(x / e->size(0), y / e->size(0), 0.0);
}

bool shareAFace(const DGCell *a, const DGCell *b) {
  const mEntity *ea = a->getEntity(), *eb = b->getEntity();
  for (int i = 0; i < ea->size(1); ++i)
    for (int j = 0; j < eb->size(1); ++j)
      if (ea->get(1, i) == eb->get(1, j)) return true;
  return false;
}

// On a 2^k grid the cells follow the curve: each one shares a face with the
// next, and the faces come by the position of their left cell.
TEST(CellOrder, GridCellsFollowTheCurveAndFacesTheirLeftCells) {
  ContextScope scope(new SpeedLaw(1, &unitField()), grid2d(16, 16, true));
  DGAnalysis a;
  a.init(0, 1);
  ASSERT_EQ(a.cells.size(), 256u);
  for (std::size_t i = 1; i < a.cells.size(); ++i) EXPECT_TRUE(shareAFace(a.cells[i - 1], a.cells[i])) << i;
  std::vector<std::size_t> positions;
  for (const DGBoundaryCell *f : a.boundaryCells) {
    const DGCell *left = dgCellOf(f->left);
    positions.push_back(std::find(a.cells.begin(), a.cells.end(), left) - a.cells.begin());
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // Regathering keeps the lists as they are.
  const DGCellList cells = a.cells;
  const DGBoundaryCellList faces = a.boundaryCells;
  a.gatherCells();
  EXPECT_EQ(a.cells, cells);
  EXPECT_EQ(a.boundaryCells, faces);
}

// The faces of one left cell come by their vertex ids, smallest first (the
// ids sorted within each face), on triangles, quadrilaterals and tetrahedra,
// as init makes them and as gatherCells finds them again.
TEST(CellOrder, FacesOfOneCellComeByTheirSortedVertexIds) {
  struct Case {
    const char *name;
    std::function<mMesh *()> mesh;
  };
  const Case cases[] = {
      {"triangles", [] { return grid2d(8, 8, false); }},
      {"quadrilaterals", [] { return grid2d(8, 8, true); }},
      {"tetrahedra", [] { return grid3d(4); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ContextScope scope(new SpeedLaw(1, &unitField()), c.mesh());
    DGAnalysis a;
    a.init(0, 1);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "init" : "gatherCells");
      std::size_t groups = 0, inGroups = 0;
      for (std::size_t k = 1; k < a.boundaryCells.size(); ++k) {
        const DGBoundaryCell *f = a.boundaryCells[k - 1], *g = a.boundaryCells[k];
        if (f->left != g->left) {
          ++groups;
          continue;
        }
        ++inGroups;
        const auto ids = [](const DGBoundaryCell *b) {
          std::vector<int> v;
          for (int i = 0; i < b->getEntity()->size(0); ++i) v.push_back(b->getEntity()->get(0, i)->getId());
          std::sort(v.begin(), v.end());
          return v;
        };
        EXPECT_LT(ids(f), ids(g)) << k;
      }
      // At most one group per cell, and most faces share theirs.
      EXPECT_LE(groups + 1, a.cells.size());
      EXPECT_GT(inGroups, a.cells.size() / 2);
      a.gatherCells();
    }
  }
}

// The same triangles made in the opposite order give the same lists.
TEST(CellOrder, ListsDoNotDependOnTheOrderOfCreation) {
  auto build = [](bool reversed) {
    const int n = 6;
    mMesh *m = new mMesh(0);
    KORA::gEntity *region = m->getGEntity(kRegionTag, 2);
    auto id = [&](int i, int j) { return 1 + i + (n + 1) * j; };
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i)
        m->createVertex(id(i, j), double(i) / n, double(j) / n + 0.01 * i * i, 0.0, region);
    std::vector<std::array<int, 3>> tris;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    if (reversed) std::reverse(tris.begin(), tris.end());
    for (const auto &t : tris) m->createFaceWithVertices(t[0], t[1], t[2], region);
    m->modifyState(2, 1);
    m->modifyState(1, 2);
    m->modifyState(0, 1);
    return m;
  };
  std::vector<std::vector<double>> lists[2];
  for (int r = 0; r < 2; ++r) {
    ContextScope scope(new SpeedLaw(1, &unitField()), build(r == 1));
    DGAnalysis a;
    a.init(1, 1);
    for (const DGCell *c : a.cells) lists[r].push_back({centroid(c).x(), centroid(c).y()});
    for (const DGBoundaryCell *f : a.boundaryCells) {
      const mPoint p = static_cast<const KORA::mVertex *>(f->getEntity()->get(0, 0))->point();
      const mPoint q = static_cast<const KORA::mVertex *>(f->getEntity()->get(0, 1))->point();
      lists[r].push_back({p.x() + q.x(), p.y() + q.y()});
    }
  }
  EXPECT_EQ(lists[0], lists[1]);
}

}  // namespace
