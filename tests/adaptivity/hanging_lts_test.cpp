// Faces between cells of different refinement levels and local time stepping
// on such a mesh: a uniform state has a zero residual, both variants of local
// time stepping walk per-level lists yet give the step that the passes over
// the full lists give, to the bit, and with all cells at one level the first
// variant is a sequence of global steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "DGAdaptation.h"
#include "DGAnalysisPasses.h"
#include "DGErrorEstimators.h"
#include "DGLimiters.h"
#include "Euler.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// A density front on an nx by 2 grid of triangles, refined around the
// front (two levels) when `refine` is set: a mesh whose faces around
// the refined band have a coarse cell on one side and two fine ones on the
// other. No limiter, so that every pass is plain arithmetic on the cells.
struct Tube {
  const double gamma = 1.4;
  // The width of the front.
  const double width;
  // A steep but smooth density front at rest, in pressure balance.
  Field initial{[g = gamma, w = width](const mPoint &p, double *U) {
                  U[0] = 1.0 - 0.3 * (1.0 + std::tanh((p.x() - 0.5) / w));
                  U[1] = 0.1 * U[0];
                  U[2] = 0.0;
                  U[3] = 1.0 / (g - 1.0) + 0.005 * U[0];
                },
                0};
  Euler2d *law = new Euler2d(false, std::map<int, bc>{{999, bc(1)}}, &initial, false, false, gamma,
                             287.0, 0, nullptr, nullptr);
  Scope scope;
  DGAnalysis a;
  Tube(int nx, int order, bool refine, double frontWidth = 0.04)
      : width(frontWidth),
        scope(law, grid(nx, 2, 1.0 / nx, 1.0 / nx, false), nullptr, new DGErrorEstimatorJump) {
    a.init(order, 1);
    if (refine) {
      DGParameters &p = Scope::param();
      p.href.doWe = 1;
      p.href.maxLevelOfRefinement = 2;
      p.href.samplePeriodExportMesh = 0;
      a.adaptH_newVersion(1);
      a.adaptH_newVersion(1);
    }
  }
  double total(int f) const {
    double s = 0.0;
    for (const DGCell *c : a.cells) s += c->dofs->levels[0][f * c->dofs->nbFunctions] * c->Volume();
    return s;
  }
  std::vector<double> coefficients() const {
    std::vector<double> v;
    for (const DGCell *c : a.cells) v.insert(v.end(), c->coef0, c->coef0 + c->rhs.size());
    return v;
  }
};

TEST(HangingFaces, UniformStateHasNoResidual) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE(order);
    Tube tube(12, order, true);
    ASSERT_GT(lt::hangingFaces(tube.a), 0);
    // Density 1, velocity (0.3, -0.2), pressure 1: every face flux balances
    // the volume term of the cell exactly (walls see no normal velocity only
    // where the flow is along them, so the residual is checked away from
    // the boundary faces' cells).
    const double rho = 1.0, u = 0.3, v = -0.2, pr = 1.0;
    const double U[4] = {rho, rho * u, rho * v, pr / (tube.gamma - 1.0) + 0.5 * rho * (u * u + v * v)};
    for (DGCell *c : tube.a.cells) {
      const int nb = c->dofs->nbFunctions;
      // The first basis function is constant: its coefficient times it is the mean.
      const double phi0 = c->pt(0)->phi[0];
      for (int f = 0; f < 4; ++f)
        for (int j = 0; j < nb; ++j) c->dofs->levels[0][f * nb + j] = j == 0 ? U[f] / phi0 : 0.0;
    }
    tube.a.cSpatialOperator(0.0, -1, tube.a.cells, tube.a.boundaryCells);
    std::map<const DGCell *, bool> onWall;
    for (const DGBoundaryCell *f : tube.a.boundaryCells)
      if (!f->right) onWall[dgCellOf(f->left)] = true;
    int checked = 0;
    for (const DGCell *c : tube.a.cells) {
      if (onWall.count(c)) continue;
      ++checked;
      for (double r : c->rhs) EXPECT_NEAR(r, 0.0, 1e-12);
    }
    EXPECT_GT(checked, 0);
  }
}

// The levels of a macro step as the definition gives them, over the full
// lists: every update passes all cells and faces and lets them filter.
double referenceMacroStep(DGAnalysis &a) {
  DGParameters &p = Scope::param();
  const double T = p.state.t;
  double dt = p.time.dtRef;
  for (DGCell *c : a.cells) {
    c->beginTimeStep(T);
    c->tag = 0;
    c->adaptTimeStep(p.time.cflMax, dt);
  }
  p.time.dt = dt;
  a.tagCells(dt, p.time.cflMax);
  std::map<int, int> done;
  double resid = 0.0;
  for (int m : a.levelSequence) {
    const short level = static_cast<short>(m);
    const double t = T + done[m]++ * m * dt;
    a.cSpatialOperator(t, level, a.cells, a.boundaryCells);
    resid += a.forwardEuler(m * dt, a.cells, level);
    a.applyLimiter(T, level, a.cells, a.boundaryCells);
  }
  return resid;
}

TEST(LocalTimeStepping, LevelListsGiveTheStepOfTheFullLists) {
  for (const int nbSub : {2, 3}) {
    SCOPED_TRACE(nbSub);
    std::vector<double> byLists, byReference;
    double residLists = 0.0, residReference = 0.0;
    for (const bool reference : {false, true}) {
      Tube tube(12, 1, true);
      DGParameters &p = Scope::param();
      p.time.nbSub = nbSub;
      p.time.cflMax = 0.5;
      p.time.dtRef = 1000.0;
      p.time.tend = 1000.0;
      p.state.t = 0.0;
      double gain = 0.0, macro = 0.0;
      for (int step = 0; step < 3; ++step) {
        const double r = reference ? referenceMacroStep(tube.a) : tube.a.localTimeStepping(gain, macro);
        (reference ? residReference : residLists) += r;
        p.state.t += (1 << (nbSub - 1)) * p.time.dt;
      }
      if (!reference) {
        // The refined cells are smaller: more than one level is in use.
        EXPECT_GT(gain, 1.0);
      }
      (reference ? byReference : byLists) = tube.coefficients();
    }
    ASSERT_EQ(byLists.size(), byReference.size());
    EXPECT_EQ(0, std::memcmp(byLists.data(), byReference.data(), sizeof(double) * byLists.size()));
    EXPECT_EQ(residLists, residReference);
  }
}

// The goal-step variant with its cell and face lists per substep against the
// same passes over the full lists (the definition of the variant).
double referenceGoalStep(DGAnalysis &a, long long &updates) {
  DGParameters &p = Scope::param();
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  const int n = law->nbFields();
  const double T = p.state.t, cfl = p.time.cflMax, goal = p.time.dtRef;
  BeginTimeStep begin{T};
  for (DGCell *c : a.cells) begin(c);
  double smin = goal;
  for (const DGCell *c : a.cells) c->adaptTimeStep(0.5 * cfl, smin);
  int k = 1;
  while ((k + 1) * smin < goal) ++k;
  const double fine = goal / k;
  p.time.dt = fine;
  TagBoundaryCells all{k, true};
  for (DGBoundaryCell *f : a.boundaryCells) all(f);
  ComputeSolutionOnBothSides start{T, false, 0, n, n};
  for (DGBoundaryCell *f : a.boundaryCells) start(f);
  double resid = 0.0;
  TagBoundaryCells retag{k, false};
  for (int jj = 0; jj < k; ++jj) {
    const short j = static_cast<short>(jj);
    const double tj = jj * fine + T;
    ZeroInfo zero{j};
    for (DGCell *c : a.cells) zero(c);
    ComputeSolutionOnBothSides states{tj, false, j, n, n};
    for (DGBoundaryCell *f : a.boundaryCells) states(f);
    ComputeJumps jumps{tj, j};
    for (DGBoundaryCell *f : a.boundaryCells) jumps(f);
    a.cSpatialOperator(tj, j, a.cells, a.boundaryCells);
    double substep = 0.0;
    AdvanceInTime_Version2 advance{n, fine, cfl, &substep, j, static_cast<short>(k), &updates, 1e300};
    for (DGCell *c : a.cells) advance(c);
    resid += substep;
    for (DGBoundaryCell *f : a.boundaryCells) retag(f);
  }
  return resid;
}

// Two macro steps of the goal-step variant on a tube (nx cells, order 1),
// once through the substep lists and once through the reference over the
// full lists, with the goal dtRef = goal * the least half-CFL step.
struct GoalStepComparison {
  std::vector<double> byLists, byReference;
  double residLists = 0.0, residReference = 0.0, gain = 0.0;
  long long updatesReference = 0;
};
GoalStepComparison compareGoalSteps(int nx, bool refine, double frontWidth, double goal) {
  GoalStepComparison c;
  for (const bool reference : {false, true}) {
    Tube tube(nx, 1, refine, frontWidth);
    DGParameters &p = Scope::param();
    p.time.mode = 2;
    p.time.cflMax = 0.5;
    p.time.tend = 1000.0;
    p.state.t = 0.0;
    double smin = 1e30;
    tube.a.computeTimeStep(smin, 0.5 * p.time.cflMax);
    p.time.dtRef = goal * smin;
    for (int step = 0; step < 2; ++step) {
      double macro = 0.0;
      const double r = reference ? referenceGoalStep(tube.a, c.updatesReference)
                                 : tube.a.localTimeStepping_Version2(c.gain, macro);
      (reference ? c.residReference : c.residLists) += r;
      p.state.t += p.time.dtRef;
    }
    (reference ? c.byReference : c.byLists) = tube.coefficients();
  }
  return c;
}

TEST(LocalTimeStepping, SubstepListsGiveTheStepOfTheFullLists) {
  // Several substeps, the coarse cells taking several at once.
  const GoalStepComparison c = compareGoalSteps(12, true, 0.04, 6.5);
  const double gain = c.gain;
  const std::vector<double> &byLists = c.byLists, &byReference = c.byReference;
  const double residLists = c.residLists, residReference = c.residReference;
  EXPECT_GT(gain, 1.0);
  ASSERT_EQ(byLists.size(), byReference.size());
  EXPECT_EQ(0, std::memcmp(byLists.data(), byReference.data(), sizeof(double) * byLists.size()));
  EXPECT_EQ(residLists, residReference);
}

// The faces of each cell (and each face's cells) that both variants keep from
// one macro step to the next belong to the lists they were made from: after
// a refinement between macro steps (more cells, other faces) the steps must
// again be those of the full lists, and every face must carry its cells'
// levels (the level variant's faces take them from a table by position).
TEST(LocalTimeStepping, ListsFollowARefinementBetweenMacroSteps) {
  struct Case {
    const char *what;
    int mode;   // 1: levels, 2: goal step
    int nbSub;  // levels of the first variant
  };
  for (const Case c : {Case{"goal step", 2, 1}, Case{"two levels", 1, 2}, Case{"three levels", 1, 3}}) {
    SCOPED_TRACE(c.what);
    std::vector<double> byLists, byReference;
    double residLists = 0.0, residReference = 0.0;
    long long updatesReference = 0;
    std::size_t cellsBefore = 0, cellsAfter = 0;
    int wrongFaceLevels = 0;
    for (const bool reference : {false, true}) {
      Tube tube(12, 1, true);
      DGParameters &p = Scope::param();
      p.time.mode = c.mode;
      p.time.nbSub = c.nbSub;
      p.time.cflMax = 0.5;
      p.time.tend = 1000.0;
      p.state.t = 0.0;
      double smin = 1e30;
      tube.a.computeTimeStep(smin, 0.5 * p.time.cflMax);
      p.time.dtRef = c.mode == 2 ? 6.5 * smin : 1000.0;
      for (int step = 0; step < 4; ++step) {
        if (step == 2) {
          cellsBefore = tube.a.cells.size();
          p.href.maxLevelOfRefinement = 3;
          tube.a.adaptH_newVersion(1);
          cellsAfter = tube.a.cells.size();
        }
        double macro = 0.0, gain = 0.0;
        double r = 0.0;
        if (c.mode == 2)
          r = reference ? referenceGoalStep(tube.a, updatesReference)
                        : tube.a.localTimeStepping_Version2(gain, macro);
        else
          r = reference ? referenceMacroStep(tube.a) : tube.a.localTimeStepping(gain, macro);
        (reference ? residReference : residLists) += r;
        if (c.mode == 1 && !reference) {
          // The levels hold through the macro step: each face's are its
          // cells' (the top level outside the domain).
          const short top = static_cast<short>(1 << (c.nbSub - 1));
          for (const DGBoundaryCell *f : tube.a.boundaryCells) {
            DGCell *L, *R;
            f->sideCells(L, R);
            if (f->leftTag != L->tag || f->rightTag != (R ? R->tag : top)) ++wrongFaceLevels;
          }
        }
        p.state.t += c.mode == 2 ? p.time.dtRef : (1 << (c.nbSub - 1)) * p.time.dt;
      }
      (reference ? byReference : byLists) = tube.coefficients();
    }
    EXPECT_GT(cellsAfter, cellsBefore);
    EXPECT_EQ(wrongFaceLevels, 0);
    ASSERT_EQ(byLists.size(), byReference.size());
    EXPECT_EQ(0, std::memcmp(byLists.data(), byReference.data(), sizeof(double) * byLists.size()));
    EXPECT_EQ(residLists, residReference);
  }
}

// Cells of one size whose sound speeds differ by a factor below 1.6 take one
// or two fine steps at a time: with k = 4 every cell is due again at the
// second substep, filed there by the first substep (the slower, denser
// cells) and by the second (the faster ones), not in list order. The
// residual total is still summed in list order, as over the full lists.
TEST(LocalTimeStepping, EveryCellDueAgainIsUpdatedInListOrder) {
  // A wide front, dense on the right: every cell has a residual of its own
  // to sum, and the list (left to right) meets the faster cells first.
  // k = 4, a fine step of 1.125 s_min: the slowest cells take one fine
  // step, those 12.5 % faster two, none three (the speeds differ by a
  // factor below 1.6).
  const GoalStepComparison c = compareGoalSteps(24, false, -0.3, 4.5);
  const double gain = c.gain;
  const std::vector<double> &byLists = c.byLists, &byReference = c.byReference;
  const double residLists = c.residLists, residReference = c.residReference;
  // Both kinds of cells: between one and two updates per cell and substep.
  EXPECT_GT(gain, 1.0);
  EXPECT_LT(gain, 2.0);
  ASSERT_EQ(byLists.size(), byReference.size());
  EXPECT_EQ(0, std::memcmp(byLists.data(), byReference.data(), sizeof(double) * byLists.size()));
  EXPECT_EQ(residLists, residReference);
}

// Cells of one size and nearly one speed all take level 1: a macro step of
// two levels is two global steps of the fine step (the second level holds no
// cell), and conserves mass and energy on the closed tube.
TEST(LocalTimeStepping, OneLevelInUseIsGlobalStepping) {
  std::vector<double> stepped, global;
  double dt = 0.0, mass0 = 0.0, energy0 = 0.0;
  for (const bool reference : {false, true}) {
    Tube tube(16, 1, false);
    DGParameters &p = Scope::param();
    p.time.nbSub = 2;
    p.time.cflMax = 0.5;
    p.time.dtRef = 1000.0;
    p.time.tend = 1000.0;
    p.state.t = 0.0;
    if (reference) {
      for (int s = 0; s < 2; ++s) {
        for (DGCell *c : tube.a.cells) c->beginTimeStep(p.state.t);
        tube.a.cSpatialOperator(p.state.t, -1, tube.a.cells, tube.a.boundaryCells);
        tube.a.forwardEuler(dt, tube.a.cells, -1);
        p.state.t += dt;
      }
      global = tube.coefficients();
    } else {
      mass0 = tube.total(0);
      energy0 = tube.total(3);
      double gain = 0.0, macro = 0.0;
      tube.a.localTimeStepping(gain, macro);
      EXPECT_EQ(gain, 1.0);
      dt = p.time.dt;
      EXPECT_DOUBLE_EQ(macro, 2 * dt);
      for (const DGCell *c : tube.a.cells) EXPECT_EQ(c->tag, 1);
      stepped = tube.coefficients();
      EXPECT_NEAR(tube.total(0), mass0, 1e-14 * mass0);
      EXPECT_NEAR(tube.total(3), energy0, 1e-14 * energy0);
    }
  }
  ASSERT_EQ(stepped.size(), global.size());
  for (std::size_t i = 0; i < stepped.size(); ++i) EXPECT_NEAR(stepped[i], global[i], 1e-14) << i;
}

// Each side of a face between two levels takes the face's flux at its own
// update times (the coarse side once at the macro step's start, the fine
// side at every fine step, with the coarse side interpolated in time): the
// two sums differ by a step times the change of the flux over the step, so
// the mass of a closed tube drifts by an amount of first order in the step.
// A flux counted on one side only would drift by an amount that does not
// fall with the step. Over the same time, halving the CFL number must halve
// the drift; global stepping on the same cells keeps the mass to round-off.
TEST(LocalTimeStepping, MassDriftBetweenLevelsIsOfFirstOrderInTheStep) {
  const double tEnd = 0.1;
  auto drift = [&](int nbSub, double cfl, double &gain) {
    Tube tube(12, 1, true, 0.08);
    DGParameters &p = Scope::param();
    p.time.nbSub = nbSub;
    p.time.cflMax = cfl;
    p.time.dtRef = 1000.0;
    p.time.tend = 1000.0;
    p.state.t = 0.0;
    const double mass0 = tube.total(0);
    gain = 0.0;
    double g = 0.0, macro = 0.0;
    int steps = 0;
    while (p.state.t < tEnd) {
      tube.a.localTimeStepping(g, macro);
      p.state.t += macro;
      gain = std::max(gain, g);
      ++steps;
    }
    // The last macro step overshoots tEnd by less than 2 % of the time.
    EXPECT_LT(macro, 0.02 * p.state.t) << steps;
    return (tube.total(0) - mass0) / mass0 / p.state.t;
  };
  double gain = 0.0;
  const double global = drift(1, 0.2, gain);
  EXPECT_LT(std::fabs(global), 1e-13);
  const double coarse = drift(2, 0.2, gain);
  EXPECT_GT(gain, 1.0);  // both levels in use
  const double fine = drift(2, 0.1, gain);
  EXPECT_GT(gain, 1.0);
  // Well above round-off, and of first order.
  EXPECT_GT(std::fabs(coarse), 1e-9);
  const double ratio = coarse / fine;
  EXPECT_GT(ratio, 1.8) << coarse << " " << fine;
  EXPECT_LT(ratio, 2.2) << coarse << " " << fine;
}

}  // namespace
