// The limiting keeps the neighbourhoods it walks (cells around each vertex,
// the sides of each face, the leaf faces around a cell) from one pass to the
// next. These tests change the cells in between (a new mesh, cells replaced by
// cells of another order) and compare with what a walk of the mesh as it is
// now gives: the stencil passes applied one by one, and limiters that have
// never limited a cell before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "DGAnalysisPasses.h"
#include "DGLimiters.h"
#include "analysis_fixture.h"
#include "analysis_testlaw.h"

using namespace antest;

namespace {

// Passes no cell to the limiter of the pass (the bounds are what is looked at).
class BoundsOnly : public DGLimiter {
public:
  void limit(DGCell *) override {}
};

// Deterministic scattered means: the bounds of neighbouring cells differ.
double meanOf(int cell, int field, int seed) {
  const unsigned h = static_cast<unsigned>(cell * 7919 + field * 104729 + seed * 1299709);
  return static_cast<double>((h * 2654435761u) % 1000u) / 100.0 - 5.0;
}

void scatterMeans(DGAnalysis &a, int seed) {
  int k = 0;
  for (DGCell *c : a.cells) {
    for (int f = 0; f < c->dofs->nbFields; ++f) c->dofs->levels[0][f * c->dofs->nbFunctions] = meanOf(k, f, seed);
    ++k;
  }
}

// The stencil bounds of the cells, field by field (min, max).
std::vector<double> boundsOf(const DGCellList &cells, int n) {
  std::vector<double> out;
  for (const DGCell *c : cells)
    for (int f = 0; f < n; ++f) {
      out.push_back(c->stencilMin[f]);
      out.push_back(c->stencilMax[f]);
    }
  return out;
}

// Every cell's bounds set to a value no pass leaves.
void clearBounds(DGCellList &cells, int n) {
  for (DGCell *c : cells)
    for (int f = 0; f < n; ++f) c->stencilMin[f] = c->stencilMax[f] = 1e300;
}

// The bounds of `cells` as the three stencil passes leave them, over those
// cells, those faces and every vertex of the mesh.
std::vector<double> walkedBounds(DGCellList &cells, DGBoundaryCellList &faces, int n) {
  InitStencilAverages init{n, 0.0, -1};
  applyToAll(cells, init);
  ComputeStencilAverages across{0.0, n, -1};
  applyToAll(faces, across);
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  EnhanceStencilToCorners corners{-1, 0.0, n, mesh->getDim()};
  for (auto it = mesh->beginall(0); it != mesh->endall(0); ++it) corners(*it);
  return boundsOf(cells, n);
}

// The bounds as the three stencil passes leave them, walking the mesh.
std::vector<double> walkedBounds(DGAnalysis &a, int n) { return walkedBounds(a.cells, a.boundaryCells, n); }

// The jump sums and weights as ZeroInfo and ComputeJumps leave them, walking
// the faces (from the faces' states of the cells' present means).
std::vector<double> walkedJumps(DGAnalysis &a) {
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  ZeroInfo zero{-1};
  applyToAll(a.cells, zero);
  ComputeJumps jumps{0.0, -1};
  applyToAll(a.boundaryCells, jumps);
  std::vector<double> out;
  for (const DGCell *c : a.cells) {
    out.push_back(c->jumpSum);
    out.push_back(c->jumpWeight);
  }
  return out;
}

std::vector<double> limiterBounds(DGAnalysis &a, int n, std::vector<double> *jumps = nullptr) {
  for (DGCell *c : a.cells) {
    for (int f = 0; f < n; ++f) c->stencilMin[f] = c->stencilMax[f] = 1e300;  // nothing left from before
    c->jumpSum = c->jumpWeight = 1e300;
  }
  if (jumps) a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);
  std::vector<double> out;
  for (const DGCell *c : a.cells)
    for (int f = 0; f < n; ++f) {
      out.push_back(c->stencilMin[f]);
      out.push_back(c->stencilMax[f]);
    }
  if (jumps) {
    jumps->clear();
    for (const DGCell *c : a.cells) {
      jumps->push_back(c->jumpSum);
      jumps->push_back(c->jumpWeight);
    }
  }
  return out;
}

LambdaField &zeroField() {
  static LambdaField f([](const mPoint &, double, double *u) { u[0] = u[1] = 0.0; }, 0);
  return f;
}

}  // namespace

TEST(KeptNeighbourhoods, StencilBoundsFollowNewMeshesAndReplacedCells) {
  constexpr int n = 2;
  // One mesh after the other in the same process: the cells of a later mesh
  // may take the addresses of the cells of an earlier one.
  const struct {
    int nx, ny;
    bool quads;
  } meshes[] = {{4, 4, true}, {4, 4, false}, {3, 5, true}, {4, 4, true}};
  int seed = 0;
  for (const auto &m : meshes) {
    SCOPED_TRACE(testing::Message() << m.nx << "x" << m.ny << (m.quads ? " quads" : " triangles"));
    ContextScope scope(new SpeedLaw(n, &zeroField()), grid2d(m.nx, m.ny, m.quads), new BoundsOnly);
    DGAnalysis a;
    a.init(1, 1);
    scatterMeans(a, ++seed);
    EXPECT_EQ(limiterBounds(a, n), walkedBounds(a, n));
    // A second pass on the same cells with other means; the jump sums and
    // weights of the indicator too, taken in the same walk.
    scatterMeans(a, ++seed);
    std::vector<double> jumps;
    EXPECT_EQ(limiterBounds(a, n, &jumps), walkedBounds(a, n));
    EXPECT_EQ(jumps, walkedJumps(a));
    // Every other cell replaced by one of order 2: the lists are gathered anew.
    std::vector<mEntity *> elements;
    for (std::size_t k = 0; k < a.cells.size(); k += 2) elements.push_back(a.cells[k]->getEntity());
    for (mEntity *e : elements) a.modifyOrder(e, 2);
    a.gatherCells();
    scatterMeans(a, ++seed);
    EXPECT_EQ(limiterBounds(a, n), walkedBounds(a, n));
  }
}

TEST(KeptNeighbourhoods, FaceLimitersAfterCellsAreReplaced) {
  // A limiter that has limited the cells before they were replaced gives the
  // same coefficients as one that meets the new cells for the first time.
  constexpr int n = 1;
  for (const int kind : {2, 4, 3}) {
    SCOPED_TRACE(kind);
    ContextScope scope(new SpeedLaw(n, &zeroField()), grid2d(4, 4, true));
    DGAnalysis a;
    a.init(2, 1);
    auto make = [kind]() -> std::unique_ptr<DGLimiter> {
      if (kind == 3) return std::make_unique<DGPhysicalLimiter>(-1.0, 1.0);
      return std::make_unique<DGMomentLimiterRegularCube>(kind == 4);
    };
    std::unique_ptr<DGLimiter> warm = make();
    // Coefficients 0.6 sin-like pattern: some moments exceed the differences.
    auto fill = [&a](int seed) {
      int k = 0;
      for (DGCell *c : a.cells) {
        for (int j = 0; j < c->dofs->nbFunctions; ++j) c->dofs->levels[0][j] = meanOf(k, j, seed) / 5.0;
        ++k;
      }
    };
    fill(1);
    testing::internal::CaptureStdout();
    for (DGCell *c : a.cells) warm->limit(c);
    // Cells replaced (other orders, new objects); the faces are rebuilt.
    std::vector<mEntity *> elements;
    for (DGCell *c : a.cells) elements.push_back(c->getEntity());
    for (std::size_t k = 0; k < elements.size(); ++k) a.modifyOrder(elements[k], k % 3 == 0 ? 1 : 2);
    a.gatherCells();
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    fill(2);
    std::vector<std::vector<double>> start;
    for (DGCell *c : a.cells) start.emplace_back(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
    for (DGCell *c : a.cells) warm->limit(c);
    std::vector<std::vector<double>> byWarm;
    for (DGCell *c : a.cells) byWarm.emplace_back(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
    for (std::size_t k = 0; k < a.cells.size(); ++k)
      std::copy(start[k].begin(), start[k].end(), a.cells[k]->dofs->levels[0]);
    std::unique_ptr<DGLimiter> fresh = make();
    for (DGCell *c : a.cells) fresh->limit(c);
    testing::internal::GetCapturedStdout();
    bool changed = false;
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
      const DGCell *c = a.cells[k];
      EXPECT_EQ(std::vector<double>(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues()), byWarm[k]) << k;
      changed = changed || byWarm[k] != start[k];
    }
    EXPECT_TRUE(changed) << "the data should make the limiter act";
  }
}

TEST(KeptNeighbourhoods, PartOfTheCellsTakesItsCornersFromCellsOutsideIt) {
  // A part of the cells with the faces between them, as a time level's lists
  // are: the cells outside it that touch it only at a vertex or across a face
  // of another list still count in its bounds, as the passes give them.
  constexpr int n = 2;
  const struct {
    int nx, ny;
    bool quads;
  } meshes[] = {{4, 4, true}, {5, 3, false}};
  for (const auto &m : meshes) {
    SCOPED_TRACE(testing::Message() << m.nx << "x" << m.ny << (m.quads ? " quads" : " triangles"));
    ContextScope scope(new SpeedLaw(n, &zeroField()), grid2d(m.nx, m.ny, m.quads), new BoundsOnly);
    DGAnalysis a;
    a.init(1, 1);
    scatterMeans(a, 11);
    DGCellList part(a.cells.begin(), a.cells.begin() + a.cells.size() / 2);
    auto inPart = [&](mEntity *e) {
      const DGCell *c = e ? dgCellOf(e) : nullptr;
      return c && std::find(part.begin(), part.end(), c) != part.end();
    };
    DGBoundaryCellList faces;
    for (DGBoundaryCell *f : a.boundaryCells)
      if (f->right && inPart(f->left) && inPart(f->right)) faces.push_back(f);
    auto partBounds = [&]() { return boundsOf(part, n); };
    auto clear = [&]() { clearBounds(a.cells, n); };
    clear();
    const std::vector<double> walked = walkedBounds(part, faces, n);
    clear();
    a.applyLimiter(0.0, -1, part, faces);
    EXPECT_EQ(partBounds(), walked);
  }
}

TEST(KeptNeighbourhoods, ThreeDimensionalBoundsKeepTheWalksOrderToTheBit) {
  // Tetrahedra and hexahedra, with one field count of each way the passes
  // take (four fields, five, and any other count). Many means are +0 or -0
  // and a few are not numbers: the minimum or maximum of such a pair depends
  // on which comes first, so only the order of the walks themselves gives
  // the same bits.
  auto bits = [](const std::vector<double> &v) {
    std::vector<std::uint64_t> out(v.size());
    std::memcpy(out.data(), v.data(), v.size() * sizeof(double));
    return out;
  };
  for (const bool hexes : {false, true})
    for (const int n : {2, 4, 5}) {
      SCOPED_TRACE(testing::Message() << (hexes ? "hexahedra" : "tetrahedra") << ", " << n << " fields");
      ContextScope scope(new SpeedLaw(n, &zeroField()), hexes ? hexGrid(3, wavy) : grid3d(2, wavy), new BoundsOnly);
      DGAnalysis a;
      a.init(1, 1);
      scatterMeans(a, 5);
      const double nan = std::numeric_limits<double>::quiet_NaN();
      for (std::size_t k = 0; k < a.cells.size(); ++k) {
        DG_Dofs *d = a.cells[k]->dofs;
        for (int f = 0; f < n; ++f) {
          // Both levels: the mean at the time is (1 - 0) c0 + 0 c1, which
          // keeps -0 only when c1 is -0 too.
          double &c0 = d->levels[0][f * d->nbFunctions], &c1 = d->levels[1][f * d->nbFunctions];
          // Zeros between numbers of one sign: above them for the even
          // fields (the zeros are the lower bounds), below for the odd.
          const std::size_t pick = (k * 7 + f) % 6;
          c0 = pick < 2 ? (pick == 0 ? -0.0 : 0.0) : (f % 2 ? -1.0 : 1.0) * (1.0 + std::abs(c0));
          if (k % 7 == 3 && f == static_cast<int>(k % n)) c0 = nan;
          c1 = c0;
        }
      }
      const std::vector<double> kept = limiterBounds(a, n);
      const std::vector<double> walked = walkedBounds(a, n);
      EXPECT_EQ(bits(kept), bits(walked));
      // The data reach the cases that tell orders apart: bounds of +0, of
      // -0 and not numbers, and others.
      int plus = 0, minus = 0, odd = 0;
      for (const double b : walked) {
        plus += b == 0.0 && !std::signbit(b);
        minus += b == 0.0 && std::signbit(b);
        odd += std::isnan(b);
      }
      EXPECT_GT(plus, 0);
      EXPECT_GT(minus, 0);
      EXPECT_GT(odd, 0);
      EXPECT_LT(plus + minus + odd, static_cast<int>(walked.size()));
    }
}

TEST(KeptNeighbourhoods, LevelsTakenInTurnEachGetTheirOwnBounds) {
  // With several time levels the limiting alternates between the levels'
  // lists (1, 2, 1 with two levels) and keeps a table for each: each pass
  // must give the bounds that the walk of its own part gives, also when a
  // part's lists change between passes (same sizes, other cells), when the
  // cells are replaced, and when the level count drops to one.
  constexpr int n = 2;
  for (const bool quads : {true, false}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    ContextScope scope(new SpeedLaw(n, &zeroField()), grid2d(4, 5, quads), new BoundsOnly);
    ContextScope::param().time.nbSub = 3;
    DGAnalysis a;
    a.init(1, 1);
    // A part: the cells k with k % 3 == r, or (r = 3) the first half, with
    // the faces both of whose sides are in it.
    auto partOf = [&](int r) {
      DGCellList part;
      for (std::size_t k = 0; k < a.cells.size(); ++k)
        if (r == 3 ? 2 * k < a.cells.size() : static_cast<int>(k % 3) == r) part.push_back(a.cells[k]);
      DGBoundaryCellList faces;
      auto in = [&](mEntity *e) {
        const DGCell *c = e ? dgCellOf(e) : nullptr;
        return c && std::find(part.begin(), part.end(), c) != part.end();
      };
      for (DGBoundaryCell *f : a.boundaryCells)
        if (f->right && (in(f->left) || in(f->right))) faces.push_back(f);
      return std::make_pair(part, faces);
    };
    auto bounds = [&](const DGCellList &part) { return boundsOf(part, n); };
    auto clear = [&]() { clearBounds(a.cells, n); };
    auto walked = [&](DGCellList &part, DGBoundaryCellList &faces) {
      clear();
      return walkedBounds(part, faces, n);
    };
    auto kept = [&](DGCellList &part, DGBoundaryCellList &faces) {
      clear();
      a.applyLimiter(0.0, -1, part, faces);
      return bounds(part);
    };
    // Parts 0, 1, 2 in turns, 0 and 1 again, then part 2 replaced by the
    // cells k % 3 == 2 of another count (the first half), which must not
    // take part 2's table; each pass on other means.
    const int turns[] = {0, 1, 0, 2, 1, 0, 2, 3, 2, 3};
    int seed = 20;
    for (const int r : turns) {
      SCOPED_TRACE(r);
      auto [part, faces] = partOf(r);
      scatterMeans(a, ++seed);
      EXPECT_EQ(kept(part, faces), walked(part, faces));
    }
    // Same sizes, other cells: the parts shifted by one place.
    {
      auto [part, faces] = partOf(0);
      auto [other, otherFaces] = partOf(1);
      if (part.size() == other.size()) {
        scatterMeans(a, ++seed);
        EXPECT_EQ(kept(part, faces), walked(part, faces));
        EXPECT_EQ(kept(other, otherFaces), walked(other, otherFaces));
      }
    }
    // The cells replaced by cells of order 2: no table of before holds.
    std::vector<mEntity *> elements;
    for (DGCell *c : a.cells) elements.push_back(c->getEntity());
    for (mEntity *e : elements) a.modifyOrder(e, 2);
    a.gatherCells();
    for (const int r : {1, 0, 1}) {
      SCOPED_TRACE(testing::Message() << "order 2, part " << r);
      auto [part, faces] = partOf(r);
      scatterMeans(a, ++seed);
      EXPECT_EQ(kept(part, faces), walked(part, faces));
    }
    // One level again: a single table, still right for either part.
    ContextScope::param().time.nbSub = 1;
    for (const int r : {0, 2, 0}) {
      SCOPED_TRACE(testing::Message() << "one level, part " << r);
      auto [part, faces] = partOf(r);
      scatterMeans(a, ++seed);
      EXPECT_EQ(kept(part, faces), walked(part, faces));
    }
  }
}
