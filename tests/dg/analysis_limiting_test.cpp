// Limiting passes and the update: stencil bounds over face and vertex
// neighbours, the jump indicator against the threshold, the level and active
// filters, and face states interpolated in time between coefficient levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "DGAnalysisPasses.h"
#include "analysis_fixture.h"
#include "analysis_testlaw.h"

using namespace antest;

namespace {

class SpyLimiter : public DGLimiter {
public:
  // onlyKind >= 0: the limiter limits elements of that kind alone.
  explicit SpyLimiter(bool stencil, std::set<const DGCell *> *log, int onlyKind = -1)
      : stencil(stencil), kind(onlyKind), limited(log) {}
  void limit(DGCell *cell) override {
    limited->insert(cell);
    if (cell == poisoned) cell->coef0[0] = std::nan("");
  }
  void readBounds(bool reads) { stencilReader = reads; }
  // A cell whose mean the limiter turns into not-a-number.
  const DGCell *poisoned = nullptr;
  bool needStencilAverages() const override { return stencil; }
  bool limitsKind(int type) const override { return kind < 0 || type == kind; }

private:
  bool stencil;
  int kind;
  std::set<const DGCell *> *limited;
};

LambdaField &unitField() {
  static LambdaField f([](const mPoint &, double, double *u) { u[0] = 1.0; }, 0);
  return f;
}

// 3 x 3 quadrilaterals of order 0; cell (i, j) gets the mean values[j][i].
struct Board {
  std::set<const DGCell *> limited;
  ContextScope scope;
  DGAnalysis a;
  DGCell *at[3][3] = {};
  Board(bool stencil, const double values[3][3], int onlyKind = -1)
      : scope(new SpeedLaw(1, &unitField()), grid2d(3, 3, true), new SpyLimiter(stencil, &limited, onlyKind)) {
    a.init(0, 1);
    limited.clear();
    for (DGCell *c : a.cells) {
      double x, y, z;
      c->getMapping()->eval(0, 0, 0, x, y, z);
      const int i = static_cast<int>(x * 3), j = static_cast<int>(y * 3);
      at[j][i] = c;
      c->dofs->levels[0][0] = values[j][i];
    }
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  }
  SpyLimiter *spy() { return static_cast<SpyLimiter *>(GlobalParamManager::Instance()->limiter); }
};

TEST(AnalysisLimiting, StencilBoundsCoverFaceAndVertexNeighbours) {
  const double values[3][3] = {{1, 3, 2}, {5, 4, 0.5}, {7, 6, 8}};
  Board b(true, values);
  b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      double lo = 1e30, hi = -1e30;
      for (int jj = std::max(j - 1, 0); jj <= std::min(j + 1, 2); ++jj)
        for (int ii = std::max(i - 1, 0); ii <= std::min(i + 1, 2); ++ii) {
          lo = std::min(lo, values[jj][ii]);
          hi = std::max(hi, values[jj][ii]);
        }
      EXPECT_EQ(b.at[j][i]->stencilMin[0], lo) << i << "," << j;
      EXPECT_EQ(b.at[j][i]->stencilMax[0], hi) << i << "," << j;
    }
}

// With several time levels (or a goal step's substeps, in a run of one
// level) each pass takes its own lists, and only the vertices of the listed
// cells are walked: every listed cell must still meet all its vertices, with
// the means of every cell around them (of any level), pass after pass with
// the kept tables (one per list, or one made afresh for each list).
class StencilBoundsOfPartLists : public ::testing::TestWithParam<int> {};

TEST_P(StencilBoundsOfPartLists, MeetEveryCellAroundTheListedCellsVertices) {
  double values[3][3] = {{1, 3, 2}, {5, 4, 0.5}, {7, 6, 8}};
  Board b(true, values);
  ContextScope::param().time.nbSub = GetParam();
  // Level 1: two opposite corners, which meet the centre through a vertex
  // alone; level 2: the other seven cells.
  auto fine = [](int i, int j) { return (i == 0 && j == 0) || (i == 2 && j == 2); };
  DGCellList lists[2];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      b.at[j][i]->setTag(fine(i, j) ? 1 : 2);
      lists[fine(i, j) ? 0 : 1].push_back(b.at[j][i]);
    }
  DGBoundaryCellList faces[2];
  for (DGBoundaryCell *f : b.a.boundaryCells) {
    DGCell *L, *R;
    f->sideCells(L, R);
    f->leftTag = L->tag;
    f->rightTag = R ? R->tag : 0;
    if (L->tag == 1 || (R && R->tag == 1)) faces[0].push_back(f);
    if (L->tag == 2 || (R && R->tag == 2)) faces[1].push_back(f);
  }
  // Level 1, 2, 1 as a macro step takes them, the means changed before each.
  const short levels[] = {1, 2, 1, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        values[j][i] = std::fmod(values[j][i] * 7.0 + pass + i, 10.0);
        b.at[j][i]->dofs->levels[0][0] = values[j][i];
      }
    const short level = levels[pass];
    b.a.applyLimiter(0.0, level, lists[level - 1], faces[level - 1]);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        if (b.at[j][i]->tag != level) continue;
        double lo = 1e30, hi = -1e30;
        for (int jj = std::max(j - 1, 0); jj <= std::min(j + 1, 2); ++jj)
          for (int ii = std::max(i - 1, 0); ii <= std::min(i + 1, 2); ++ii) {
            lo = std::min(lo, values[jj][ii]);
            hi = std::max(hi, values[jj][ii]);
          }
        EXPECT_EQ(b.at[j][i]->stencilMin[0], lo) << "pass " << pass << " cell " << i << "," << j;
        EXPECT_EQ(b.at[j][i]->stencilMax[0], hi) << "pass " << pass << " cell " << i << "," << j;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(AnalysisLimiting, StencilBoundsOfPartLists, ::testing::Values(1, 2));

TEST(AnalysisLimiting, IndicatorAgainstTheThreshold) {
  // Means 2 everywhere except one cell of mean 3 and one of mean -1.
  const double values[3][3] = {{2, 2, 2}, {2, 3, 2}, {2, 2, -1}};
  struct Case {
    double threshold;
    std::set<std::pair<int, int>> expected;  // (i, j) of the limited cells
  };
  // Indicators (jump sum over face measure and mean): the centre 1/3; the
  // two cells between the centre and the negative cell 2/3; the corners next
  // to the centre's row 0 or 1/6; the cell of mean -1 gets -3.
  const double third = 1.0 / 3.0;
  {
    Board probe(true, values);
    probe.a.applyLimiter(0.0, -1, probe.a.cells, probe.a.boundaryCells);
    auto indicator = [&](int i, int j) {
      const DGCell *c = probe.at[j][i];
      return c->jumpSum / (c->jumpWeight * c->theMean(0));
    };
    EXPECT_NEAR(indicator(1, 1), third, 1e-14);
    EXPECT_NEAR(indicator(2, 1), 2 * third, 1e-14);
    EXPECT_NEAR(indicator(1, 0), 0.5 * third, 1e-14);
    EXPECT_NEAR(indicator(0, 0), 0.0, 1e-14);
    EXPECT_NEAR(indicator(2, 2), -3.0, 1e-14);
  }
  const Case cases[] = {
      {0.0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}}},  // all but the negative cell
      {third + 0.0005, {{1, 1}, {2, 1}, {1, 2}}},  // limited when threshold - 0.001 < indicator
      {third + 0.0015, {{2, 1}, {1, 2}}},
      {0.7, {}},
      {-1e9, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}}},
  };
  // The same for a limiter that reads no bounds, and for either kind with the
  // faces' states known to be finite (a step of one level): the indicator may
  // then be taken only for the cells that need it.
  for (const int way : {0, 1, 2, 3})
    for (const Case &c : cases) {
      const bool statesFinite = way >= 2;
      Board b(true, values);
      b.spy()->readBounds(way == 0 || way == 3);
      b.scope.param().general.detector = c.threshold;
      b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells, statesFinite);
      std::set<const DGCell *> expected;
      for (auto [i, j] : c.expected) expected.insert(b.at[j][i]);
      EXPECT_EQ(b.limited, expected) << "threshold " << c.threshold << (statesFinite ? ", finite states" : "");
    }
}

TEST(AnalysisLimiting, IndicatorOfZeroMeans) {
  // Means 0 but one cell of mean 5 in a corner: its two face neighbours have
  // jumps over a zero mean (an infinite indicator: limited); the other zero
  // cells have no jump (0 / 0, not a number: not limited); the corner cell
  // has a positive indicator. Threshold 0.
  const double values[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 5}};
  for (const bool readsBounds : {false, true})
    for (const bool statesFinite : {false, true}) {
      Board b(true, values);
      b.spy()->readBounds(readsBounds);
      b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells, statesFinite);
      const std::set<const DGCell *> expected{b.at[2][2], b.at[2][1], b.at[1][2]};
      EXPECT_EQ(b.limited, expected) << (statesFinite ? "finite states" : "") << (readsBounds ? ", bounds" : "");
    }
}

TEST(AnalysisLimiting, ElementKindsTheLimiterLeavesAlone) {
  // A limiter of triangles alone on quadrilaterals: no cell is handed to it,
  // and the indicator is not taken (the sentinel stays) unless the
  // h-adaptation reads it; a limiter of quadrilaterals gets every cell.
  const double values[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (const int adapt : {0, 1}) {
    Board b(true, values, KORA::mEntity::TRI);
    b.scope.param().href.doWe = adapt;
    for (DGCell *c : b.a.cells) c->jumpSum = c->jumpWeight = 42.0;
    b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells);
    EXPECT_TRUE(b.limited.empty());
    // Centre cell: jumps |5-2| + |5-4| + |5-6| + |5-8| over faces of length 1/3.
    EXPECT_DOUBLE_EQ(b.at[1][1]->jumpSum, adapt ? 8.0 / 3.0 : 42.0) << adapt;
    EXPECT_DOUBLE_EQ(b.at[1][1]->jumpWeight, adapt ? 4.0 / 3.0 : 42.0) << adapt;
    b.scope.param().href.doWe = 0;
  }
  Board q(true, values, KORA::mEntity::QUAD);
  q.spy()->readBounds(false);
  q.a.applyLimiter(0.0, -1, q.a.cells, q.a.boundaryCells, true);
  EXPECT_EQ(q.limited.size(), 9u);
}

TEST(AnalysisLimiting, FiltersOfLevelAndActivity) {
  const double values[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  // Without stencil: every active cell of the level, no accumulator touched.
  Board b(false, values);
  for (DGCell *c : b.a.cells) c->jumpSum = 42.0;
  b.at[0][0]->active = false;
  b.at[1][1]->setTag(2);
  b.a.applyLimiter(0.0, 0, b.a.cells, b.a.boundaryCells);
  EXPECT_EQ(b.limited.size(), 7u);
  EXPECT_FALSE(b.limited.count(b.at[0][0]));
  EXPECT_FALSE(b.limited.count(b.at[1][1]));
  for (const DGCell *c : b.a.cells) EXPECT_EQ(c->jumpSum, 42.0);
  // The update reaches inactive cells of the level too, and only the level.
  const double t0 = b.at[0][0]->t();
  b.a.forwardEuler(0.5, b.a.cells, 0);
  EXPECT_EQ(b.at[0][0]->t(), t0 + 0.5);
  EXPECT_EQ(b.at[1][1]->t(), t0);
  // No limiter: nothing at all.
  DGLimiter *installed = GlobalParamManager::Instance()->limiter;
  GlobalParamManager::Instance()->limiter = nullptr;
  b.limited.clear();
  b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells);
  EXPECT_TRUE(b.limited.empty());
  GlobalParamManager::Instance()->limiter = installed;
}

TEST(AnalysisLimiting, TellsWhetherTheLimitedCellsAreFinite) {
  // Every path of the limiting pass (stencil bounds read or not, faces'
  // states known finite or not, no stencil) answers whether every cell it
  // limited is finite after it: a run skips its own read of the cells only
  // on a yes, so a cell the limiter left not finite must give a no.
  const double values[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  for (const int way : {0, 1, 2, 3, 4})
    for (const bool poison : {false, true}) {
      Board b(way < 4, values);
      b.spy()->readBounds(way == 0 || way == 3);
      if (poison) b.spy()->poisoned = b.at[2][1];
      const bool finite = b.a.applyLimiter(0.0, -1, b.a.cells, b.a.boundaryCells, way == 2 || way == 3);
      EXPECT_EQ(b.limited.size(), 9u) << "way " << way;
      EXPECT_EQ(finite, !poison) << "way " << way;
    }
}

// The residual's face sweep takes the jump terms of the faces' states, and
// the limiting after it reads them in place of the states while they hold.
// Behind the passes' back (no writer counts it) every interior face's states
// are then made equal on both sides: limiting that still finds the jumps of
// the sweep read its terms; limiting that finds none read the states. Every
// way the terms stop holding (states written again, other faces, other
// cells) must leave the limiting on the states as they are.
TEST(AnalysisLimiting, JumpsFromTheSweepsTermsOnlyWhileTheStatesStand) {
  // As in IndicatorAgainstTheThreshold: indicators 1/3 at the centre, 2/3
  // at (2, 1) and (1, 2) with the means of the sweep.
  const double values[3][3] = {{2, 2, 2}, {2, 3, 2}, {2, 2, -1}};
  const double third = 1.0 / 3.0;
  enum Then { kNothing, kNewMeansAndStates, kStatesGrown, kOtherList, kCellsRemade, kFaceChecked, kOtherLevel };
  struct Case {
    Then then;
    double centre, side;  // indicators of (1, 1) and (2, 1) after it
  };
  // The centre's mean 5 (states computed again): jumps 3 over its four
  // faces of length 1/3, so 4 / (4/3 * 5) = 0.6; (2, 1) has jumps 3 and 3
  // over three faces, 2 / (1 * 2) = 1.
  const Case cases[] = {
      {kNothing, third, 2 * third},   {kNewMeansAndStates, 0.6, 1.0}, {kStatesGrown, 0.0, 0.0},
      {kOtherList, 0.0, 0.0},         {kCellsRemade, 0.0, 0.0},       {kFaceChecked, 0.0, 0.0},
      {kOtherLevel, 0.0, 0.0},
  };
  // A limiter that reads bounds or not; with the faces' states known finite
  // and a threshold below the indicator's margin, the jumps taken late (only
  // when a cell needs them: here the cell of mean -1 does).
  for (const int way : {0, 1, 2, 3})
    for (const Case &c : cases) {
      const bool readsBounds = way == 0 || way == 3, statesFinite = way >= 2;
      Board b(true, values);
      b.spy()->readBounds(readsBounds);
      if (statesFinite) b.scope.param().general.detector = -1.0;
      b.a.cSpatialOperator(0.0, -1, b.a.cells, b.a.boundaryCells);
      ASSERT_TRUE(b.a.sweptJumps.holdFor(&b.a.boundaryCells, b.a.boundaryCells.size(), -1));
      for (DGBoundaryCell *f : b.a.boundaryCells)
        if (f->right)
          for (int k = 0; k < f->nbPtGauss(); ++k) f->UL(k)[0] = f->UR(k)[0] = 7.0;
      DGBoundaryCellList copy = b.a.boundaryCells;
      DGBoundaryCellList *faces = &b.a.boundaryCells;
      short level = -1;
      switch (c.then) {
      case kNothing: break;
      case kNewMeansAndStates:
        b.at[1][1]->dofs->levels[0][0] = 5.0;
        b.a.computeSolutionsOnBothSides(0.0, false, -1, b.a.boundaryCells);
        break;
      case kStatesGrown:
        // A block too small is replaced by a zeroed one: that face's
        // states are 0 on both sides, the others' stay as made above.
        b.a.boundaryCells.front()->ensureStates(8, true);
        break;
      case kOtherList: faces = &copy; break;
      case kCellsRemade: ++dgCellGeneration; break;
      case kFaceChecked: {
        // A boundary face's points built again: its states go.
        for (DGBoundaryCell *f : b.a.boundaryCells)
          if (!f->right) {
            f->check();
            break;
          }
        break;
      }
      case kOtherLevel:
        // Every cell and face at level 1: the same faces as the sweep's,
        // whose terms were taken for the level -1.
        for (DGCell *cell : b.a.cells) cell->setTag(1);
        b.a.tagBoundaryCells(true, 2);
        level = 1;
        break;
      }
      b.a.applyLimiter(0.0, level, b.a.cells, *faces, statesFinite, &b.a.sweptJumps);
      auto indicator = [&](int i, int j) {
        const DGCell *cell = b.at[j][i];
        return cell->jumpSum / (cell->jumpWeight * cell->theMean(0));
      };
      EXPECT_NEAR(indicator(1, 1), c.centre, 1e-14) << "case " << c.then << ", way " << way;
      EXPECT_NEAR(indicator(2, 1), c.side, 1e-14) << "case " << c.then << ", way " << way;
      // Face lengths 1/3: the centre's four faces weigh 4/3 either way.
      EXPECT_NEAR(b.at[1][1]->jumpWeight, 4 * third, 1e-14) << "case " << c.then;
    }
}

// Two quadrilaterals side by side, order 1: the left at the pass level, the
// right at another level with its coefficients at two times.
TEST(AnalysisLimiting, FaceStatesInterpolateAndExtrapolateInTime) {
  ContextScope scope(new SpeedLaw(1, &unitField()), grid2d(2, 1, true));
  DGAnalysis a;
  a.init(1, 1);
  DGCell *left = nullptr, *right = nullptr;
  for (DGCell *c : a.cells) {
    double x, y, z;
    c->getMapping()->eval(0, 0, 0, x, y, z);
    (x < 0.5 ? left : right) = c;
  }
  DGBoundaryCell *shared = nullptr;
  for (DGBoundaryCell *f : a.boundaryCells)
    if (f->right) shared = f;
  ASSERT_NE(shared, nullptr);
  left->setTag(1);
  right->setTag(2);
  a.tagBoundaryCells(true, 4);
  // Right cell: constant 10 at time 1 (previous), 20 at time 2 (current).
  right->dofs->tprev = 1.0;
  right->dofs->t = 2.0;
  right->dofs->levels[1][0] = 10.0;
  right->dofs->levels[0][0] = 20.0;
  const bool rightIsRight = dgCellOf(shared->right) == right;
  struct Case {
    double t, expected;
  };
  for (const Case &c : {Case{1.0, 10.0}, Case{1.25, 12.5}, Case{2.0, 20.0}, Case{3.0, 30.0}}) {
    ComputeSolutionOnBothSides pass{c.t, false, 1, 1, 1};
    pass(shared);
    for (int gk = 0; gk < shared->nbPtGauss(); ++gk) {
      EXPECT_NEAR((rightIsRight ? shared->UR(gk) : shared->UL(gk))[0], c.expected, 1e-12) << c.t;
      EXPECT_NEAR((rightIsRight ? shared->UL(gk) : shared->UR(gk))[0], 1.0, 1e-12);
    }
  }
  // Level -1: every side from its current coefficients.
  ComputeSolutionOnBothSides all{1.0, false, -1, 1, 1};
  all(shared);
  EXPECT_NEAR((rightIsRight ? shared->UR(0) : shared->UL(0))[0], 20.0, 1e-12);
  // Stencil means weight the other way: previous at the current time.
  double mean;
  cellMeansAt(right, 2.0, &mean);
  EXPECT_EQ(mean, 10.0);
  cellMeansAt(right, 1.0, &mean);
  EXPECT_EQ(mean, 20.0);
  cellMeansAt(right, 1.25, &mean);
  EXPECT_DOUBLE_EQ(mean, 17.5);
}

}  // namespace
