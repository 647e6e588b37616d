// Error estimation sums each cell's face contributions in an order fixed by
// the mesh alone: read from the analysis's own lists in any order, or from a
// walk of the mesh when the lists no longer hold every cell and face, every
// cell's error and the extremes come out the same to the last bit. Checked
// for each estimator on a partly refined grid (hanging faces, cells of two
// levels).

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DGAdaptation.h"
#include "DGAnalysisPasses.h"
#include "DGErrorEstimators.h"
#include "limit_fixture.h"
#include "mVertex.h"

using namespace lt;

namespace {

struct Errors {
  double maxError = 0.0, minError = 0.0;
  std::vector<double> sum, weight;  // by element, in a fixed order
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct CurvedGrid {
  Field curved{[](const mPoint &p, double *U) {
                 U[0] = 2.0 + std::sin(3.0 * p.x()) * std::cos(2.0 * p.y());
                 U[1] = 1.0 + p.x() * p.y();
               },
               1};
  TestLaw *law = new TestLaw(2, &curved);
  Scope scope;
  DGAnalysis a;
  mMesh *mesh;
  std::vector<mEntity *> elements;  // the leaves, in a fixed order
  CurvedGrid(bool quads, DGErrorEstimator *estimator)
      : scope(law, grid(6, 5, 1.0 / 6, 1.0 / 5, quads), nullptr, estimator) {
    mesh = GlobalParamManager::Instance()->mesh;
    a.init(2, 1);
    // The cells left of x = 0.4 one level down.
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) {
      double x = 0.0;
      for (int i = 0; i < (*it)->size(0); ++i) x += static_cast<KORA::mVertex *>((*it)->get(0, i))->point()(0);
      setTargetLevel(*it, a.optimumLevelTag, x / (*it)->size(0) < 0.4 ? 1 : 0);
    }
    refineToTargets(a, 1.0);
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) (*it)->deleteData(a.optimumLevelTag);
    a.init(-1, 0);
    for (DGCell *c : a.cells) elements.push_back(c->getEntity());
  }
  // Hierarchical adaptation on, two levels down, no mesh snapshots.
  void adaptToTwoLevels() {
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = 2;
    p.href.samplePeriodExportMesh = 0;
  }
  Errors errors() {
    Errors e;
    a.zeroError();
    a.computeError(e.maxError, e.minError);
    for (mEntity *x : elements) {
      const DGCell *c = dgCellOf(x);
      e.sum.push_back(c->errorSum);
      e.weight.push_back(c->errorWeight);
    }
    return e;
  }
};

void expectSame(const Errors &a, const Errors &b) {
  EXPECT_TRUE(sameBits(a.maxError, b.maxError)) << a.maxError << " " << b.maxError;
  EXPECT_TRUE(sameBits(a.minError, b.minError)) << a.minError << " " << b.minError;
  ASSERT_EQ(a.sum.size(), b.sum.size());
  for (std::size_t i = 0; i < a.sum.size(); ++i) {
    EXPECT_TRUE(sameBits(a.sum[i], b.sum[i])) << i << ": " << a.sum[i] << " " << b.sum[i];
    EXPECT_TRUE(sameBits(a.weight[i], b.weight[i])) << i;
  }
}

// The gradient (0), jump (1) and HD (2) estimators, new.
DGErrorEstimator *estimatorOfKind(int kind) {
  if (kind == 0) return new DGErrorEstimatorGrad;
  if (kind == 1) return new DGErrorEstimatorJump;
  return new DGErrorEstimatorHD;
}

TEST(ErrorLists, ListOrderAndMeshWalkGiveTheSameErrors) {
  for (const bool quads : {true, false})
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(quads ? "quads" : "triangles") + ", estimator " + std::to_string(kind));
      DGErrorEstimator *estimator = estimatorOfKind(kind);
      CurvedGrid g(quads, estimator);  // the scope deletes the estimator
      ASSERT_GT(g.elements.size(), 30u);  // the refinement took place
      // States on the faces for the jump estimator.
      g.a.computeSolutionsOnBothSides(0.0, false, -1, g.a.boundaryCells);
      const Errors first = g.errors();
      EXPECT_GT(first.maxError, 0.0);
      EXPECT_GE(first.maxError, first.minError);

      // The same lists in the reverse order.
      std::reverse(g.a.cells.begin(), g.a.cells.end());
      std::reverse(g.a.boundaryCells.begin(), g.a.boundaryCells.end());
      expectSame(first, g.errors());

      // Lists that no longer hold every face (cells of no such level
      // dropped, faces of none kept): the errors come from the mesh.
      g.a.cleanCells(-7);
      ASSERT_TRUE(g.a.boundaryCells.empty());
      expectSame(first, g.errors());
    }
}

// After hierarchical adaptations the lists carry each face's sides and key
// from the order they were made in: the errors read through them are those
// of the lists taken in another order and of the mesh walk, bit for bit.
TEST(ErrorLists, ListsOfAnAdaptationGiveTheSameErrors) {
  for (const bool quads : {true, false})
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(quads ? "quads" : "triangles") + ", estimator " + std::to_string(kind));
      DGErrorEstimator *estimator = estimatorOfKind(kind);
      CurvedGrid g(quads, estimator);
      g.adaptToTwoLevels();
      const std::size_t before = g.a.cells.size();
      for (int k = 0; k < 3; ++k) g.a.adaptH_newVersion(0);
      EXPECT_NE(g.a.cells.size(), before);  // the adaptations changed the mesh
      g.elements.clear();
      for (DGCell *c : g.a.cells) g.elements.push_back(c->getEntity());
      g.a.computeSolutionsOnBothSides(0.0, false, -1, g.a.boundaryCells);
      const Errors first = g.errors();
      EXPECT_GT(first.maxError, 0.0);
      {
        // Through the kept order the sums are written over, not added to:
        // what the cells held before does not count (the adaptation does
        // not zero them).
        for (DGCell *c : g.a.cells) c->errorWeight = c->errorSum = 1e30;
        Errors over;
        g.a.computeError(over.maxError, over.minError);
        for (mEntity *x : g.elements) {
          over.sum.push_back(dgCellOf(x)->errorSum);
          over.weight.push_back(dgCellOf(x)->errorWeight);
        }
        expectSame(first, over);
      }
      std::reverse(g.a.cells.begin(), g.a.cells.end());
      std::reverse(g.a.boundaryCells.begin(), g.a.boundaryCells.end());
      expectSame(first, g.errors());
      g.a.cleanCells(-7);
      expectSame(first, g.errors());
    }
}

// The gradient estimator, with one chosen cell's error replaced.
class OddCellEstimator : public DGErrorEstimatorGrad {
 public:
  using DGErrorEstimatorGrad::computeError;
  void computeError(DGCell *cell) const override {
    if (cell->getEntity() == chosen) {
      cell->errorWeight = 1.0;
      cell->errorSum = value;
    }
  }
  const mEntity *chosen = nullptr;
  double value = 0.0;
};

TEST(ErrorLists, ExtremesWithANaNOrANegativeZeroAreThoseOfTheElementOrder) {
  // A NaN error counts as the largest double wherever its cell stands; a -0
  // and a +0 are equal but show in their bits. Whatever the lists' order,
  // the extremes are those of the element order.
  for (const bool quads : {true, false}) {
    auto *estimator = new OddCellEstimator;
    CurvedGrid g(quads, estimator);
    mEntity *first = g.elements.front(), *last = g.elements.front();
    for (mEntity *x : g.elements) {
      if (entityPrecedes(x, first)) first = x;
      if (entityPrecedes(last, x)) last = x;
    }
    const double nan = std::nan("");
    struct Case {
      mEntity *chosen;
      double value;
      bool largest;  // the largest error is the largest double
    } cases[] = {{first, nan, true}, {last, nan, true}, {first, -0.0, false}, {last, -0.0, false}};
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(quads ? "quads" : "triangles") + (c.chosen == first ? ", first" : ", last") +
                   " element " + std::to_string(c.value));
      estimator->chosen = c.chosen;
      estimator->value = c.value;
      g.a.gatherCells();
      const Errors listed = g.errors();
      EXPECT_FALSE(std::isnan(listed.maxError));
      EXPECT_FALSE(std::isnan(listed.minError));
      EXPECT_EQ(listed.maxError == DBL_MAX, c.largest);
      std::reverse(g.a.cells.begin(), g.a.cells.end());
      std::reverse(g.a.boundaryCells.begin(), g.a.boundaryCells.end());
      expectSame(listed, g.errors());
      g.a.cleanCells(-7);  // from the mesh, in the order of the elements
      expectSame(listed, g.errors());
    }
  }
}

// The gradient estimator, stopped on demand in its pass over the cells.
class StoppingEstimator : public DGErrorEstimatorGrad {
 public:
  using DGErrorEstimatorGrad::computeError;
  void computeError(DGCell *) const override {
    if (stop) throw std::string("stopped");
  }
  bool stop = false;
};

// An adaptation stopped in its estimate leaves no answer about the lists
// behind: lists put out of their curve order afterwards are read as such,
// and give the errors of the mesh walk, bit for bit.
TEST(ErrorLists, AnAdaptationStoppedInItsEstimateLeavesTheListsAsked) {
  for (const bool quads : {true, false}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    auto *estimator = new StoppingEstimator;
    CurvedGrid g(quads, estimator);
    g.adaptToTwoLevels();
    g.a.adaptH_newVersion(0);  // the lists now in the curve order kept
    estimator->stop = true;
    EXPECT_THROW(g.a.adaptH_newVersion(0), std::string);
    estimator->stop = false;
    g.elements.clear();
    for (DGCell *c : g.a.cells) g.elements.push_back(c->getEntity());
    std::reverse(g.a.cells.begin(), g.a.cells.end());
    std::reverse(g.a.boundaryCells.begin(), g.a.boundaryCells.end());
    g.a.computeSolutionsOnBothSides(0.0, false, -1, g.a.boundaryCells);
    const Errors reversed = g.errors();
    EXPECT_GT(reversed.maxError, 0.0);
    g.a.cleanCells(-7);  // from the mesh
    expectSame(g.errors(), reversed);
  }
}

}  // namespace

// The jumps of an adaptation read through each face's sides by position are
// those of the pass over the faces' elements, bit for bit, for a list in
// its own order and reversed (the sums follow the face order given).
TEST(ErrorLists, JumpsBySidePositionAreThoseOfTheFacePass) {
  for (const bool quads : {true, false}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    CurvedGrid g(quads, new DGErrorEstimatorGrad);
    g.adaptToTwoLevels();
    for (int k = 0; k < 2; ++k) g.a.adaptH_newVersion(0);
    g.a.computeSolutionsOnBothSides(0.0, false, -1, g.a.boundaryCells);
    for (const bool reversed : {false, true}) {
      if (reversed) std::reverse(g.a.boundaryCells.begin(), g.a.boundaryCells.end());
      const std::vector<DGCell *> &cells = g.a.cells;
      std::vector<std::int64_t> sides;
      std::size_t interior = 0;
      for (DGBoundaryCell *f : g.a.boundaryCells) {
        for (mEntity *side : {f->left, f->right}) {
          const auto at = side ? std::find(cells.begin(), cells.end(), dgCellOf(side)) : cells.end();
          ASSERT_TRUE(!side || at != cells.end());
          sides.push_back(side ? at - cells.begin() : -1);
        }
        interior += f->right ? 1 : 0;
      }
      ASSERT_GT(interior, 0u);
      const auto sums = [&cells] {
        std::vector<double> s;
        for (DGCell *c : cells) {
          s.push_back(c->jumpSum);
          s.push_back(c->jumpWeight);
          c->jumpSum = c->jumpWeight = 0.0;
        }
        return s;
      };
      sums();
      ComputeJumps pass{0.0, -1};
      applyToAll(g.a.boundaryCells, pass);
      const std::vector<double> expected = sums();
      addJumpsByPosition(g.a.boundaryCells, cells, sides.data());
      const std::vector<double> got = sums();
      ASSERT_EQ(expected.size(), got.size());
      double total = 0.0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(sameBits(expected[i], got[i])) << i << ": " << expected[i] << " " << got[i];
        total += got[i];
      }
      EXPECT_GT(total, 0.0);
    }
  }
}

namespace {

// Each leaf by its vertex ids, the leaves in order: the mesh an adaptation
// left, whatever the order of its lists.
std::vector<std::vector<int>> leavesByVertices(const DGAnalysis &a) {
  std::vector<std::vector<int>> out;
  for (const DGCell *c : a.cells) {
    std::vector<int> ids;
    for (int i = 0; i < c->getEntity()->size(0); ++i) ids.push_back(c->getEntity()->get(0, i)->getId());
    std::sort(ids.begin(), ids.end());
    out.push_back(ids);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t leavesWithTargets(DGAnalysis &a) {
  std::size_t n = 0;
  for (DGCell *c : a.cells) n += c->getEntity()->getData(a.optimumLevelTag) ? 1 : 0;
  return n;
}

}  // namespace

// Every adaptation takes every leaf's target away (the cells kept without a
// target are not looked at), and the next one sets each leaf's target anew:
// a target written on the leaves in between, which the estimate then
// overrides, leaves the mesh of the same adaptations without it.
TEST(ErrorLists, AdaptationsLeaveNoTargetsAndOverrideTargetsWrittenBetween) {
  for (const bool quads : {true, false}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    std::vector<std::vector<int>> plain;
    for (const bool written : {false, true}) {
      SCOPED_TRACE(written ? "targets written between" : "plain");
      CurvedGrid g(quads, new DGErrorEstimatorGrad);
      g.adaptToTwoLevels();
      for (int k = 0; k < 4; ++k) {
        if (written && k == 3)
          for (DGCell *c : g.a.cells) setTargetLevel(c->getEntity(), g.a.optimumLevelTag, 2);
        g.a.adaptH_newVersion(0);
        EXPECT_EQ(leavesWithTargets(g.a), 0u) << "after adaptation " << k;
      }
      if (written)
        EXPECT_EQ(leavesByVertices(g.a), plain);
      else
        plain = leavesByVertices(g.a);
    }
  }
}
