// The goal-step variant on a graded mesh: every cell's update takes the
// largest whole number of fine steps that stays below the cell's own stable
// step c h / ((2p + 1)(|v| + a)), worked out here from the state the update
// started from, and never runs past the end of the macro step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "Euler.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

const double kGamma = 1.4;

// Cells shrink towards x = 0 (widths from 1/64 to 15/64 with eight columns):
// their stable steps spread over many fine steps.
mPoint squeezed(double x, double y, double) { return mPoint(x * x, y, 0.0); }

// Smoothly varying Euler means, one per cell (taken at its first volume
// point), with no higher coefficients.
void varyingState(DGAnalysis &a) {
  for (DGCell *c : a.cells) {
    const int nb = c->getFunctionSpace()->size();
    const mPoint x = volumePoint(c, 0);
    const double rho = 1.5 + 0.3 * std::sin(3.0 * x.x() + 2.0 * x.y());
    const double u = 0.3 * std::cos(2.0 * x.x() - x.y()), v = 0.3 * std::sin(x.x() + 3.0 * x.y());
    const double p = 1.5 + 0.3 * std::cos(x.x() + x.y());
    const double mean[4] = {rho, rho * u, rho * v, p / (kGamma - 1.0) + 0.5 * rho * (u * u + v * v)};
    double *c0 = c->dofs->levels[0];
    for (int f = 0; f < 4; ++f)
      for (int j = 0; j < nb; ++j) c0[f * nb + j] = j == 0 ? mean[f] : 0.0;
  }
}

// Stable step of a cell of order p and size h for the Euler means U.
double stableStep(const double *U, int nb, int p, double h, double cfl) {
  const double rho = U[0], mx = U[nb], my = U[2 * nb], E = U[3 * nb];
  const double speed = std::sqrt(mx * mx + my * my) / rho;
  const double pressure = (kGamma - 1.0) * (E - 0.5 * (mx * mx + my * my) / rho);
  return cfl * h / ((2 * p + 1) * (speed + std::sqrt(kGamma * pressure / rho)));
}

struct Case {
  const char *name;
  bool quads;
  int order;
  double goalInSmin;  // goal step over the smallest half-CFL step
};
const Case kCases[] = {{"tri_p1", false, 1, 12.5}, {"quad_p2", true, 2, 9.3}, {"tri_p2", false, 2, 8.7}};

Euler2d *closedBox() {
  static LambdaField far([](const mPoint &, double, double *u) {
    u[0] = 1.0; u[1] = 0.0; u[2] = 0.0; u[3] = 1.0 / (kGamma - 1.0);
  }, 0);
  const std::map<int, bc> walls = {{1, bc(1)}, {2, bc(1)}, {3, bc(1)}, {4, bc(1)}};
  return new Euler2d(false, walls, &far, false, false, kGamma, 287.0, 0, nullptr, nullptr);
}

// A varying state: each cell's last update of a macro step (from substep j,
// m fine steps, always to the end) stays below the stable step of the state
// it started from.
TEST(GoalStepMultiples, EveryLastUpdateStaysBelowTheStableStepOfItsStartState) {
  for (const Case &c : kCases) {
    ContextScope scope(closedBox(), grid2d(8, 3, c.quads, squeezed));
    DGParameters &p = scope.param();
    const double cfl = 0.5;
    p.time.mode = 2;
    p.time.cflMax = cfl;
    DGAnalysis a;
    a.init(c.order, 1);
    varyingState(a);
    double smin = 1e30;
    a.computeTimeStep(smin, 0.5 * cfl);
    p.time.dtRef = c.goalInSmin * smin;
    int above = 0;  // last updates of more than one fine step
    for (int step = 0; step < 3; ++step) {
      const double T = p.state.t;
      double gain = 0.0, macro = 0.0;
      a.localTimeStepping_Version2(gain, macro);
      const double fine = p.time.dt;
      const int k = static_cast<int>(std::lround(macro / fine));
      ASSERT_NEAR(k * fine, p.time.dtRef, 1e-12 * p.time.dtRef) << c.name;
      for (const DGCell *cell : a.cells) {
        const double start = cell->dofs->tprev, end = cell->t();
        const int j = static_cast<int>(std::lround((start - T) / fine));
        ASSERT_NEAR(start, T + j * fine, 1e-12 * (1.0 + T)) << c.name;
        ASSERT_NEAR(end, T + k * fine, 1e-12 * (1.0 + T)) << c.name;
        const int m = k - j;
        ASSERT_GE(m, 1) << c.name;
        above += m > 1;
        const int nb = cell->getFunctionSpace()->size();
        const double s = stableStep(cell->dofs->levels[1], nb, c.order, cell->size(), cfl);
        EXPECT_LT(m * fine, s) << c.name << ": an update above the cell's stable step";
      }
      EXPECT_GT(gain, 1.0) << c.name;
      p.state.t += macro;
    }
    EXPECT_GT(above, 0) << c.name;  // the grading makes multiples above 1
  }
}

// Gas at rest keeps its stable steps, so the whole schedule is known: a cell
// whose largest multiple below its stable step is M (at least 1) is updated
// ceil(k / M) times, the last time from substep M floor((k - 1) / M); the
// gain is k N over the updates made. The state stays at rest to round-off.
TEST(GoalStepMultiples, GasAtRestFollowsTheScheduleOfItsStableSteps) {
  for (const Case &c : kCases) {
    ContextScope scope(closedBox(), grid2d(8, 3, c.quads, squeezed));
    DGParameters &p = scope.param();
    const double cfl = 0.5;
    p.time.mode = 2;
    p.time.cflMax = cfl;
    p.state.t = 0.25;
    DGAnalysis a;
    a.init(c.order, 1);  // the far field: density 1, pressure 1, at rest
    const double c0 = std::sqrt(kGamma);
    double smin = 1e30;
    for (const DGCell *cell : a.cells)
      smin = std::min(smin, 0.5 * cfl * cell->size() / ((2 * c.order + 1) * c0));
    p.time.dtRef = c.goalInSmin * smin;
    // k: the largest whole number with k smin below the goal step.
    int k = 1;
    while ((k + 1) * smin < p.time.dtRef) ++k;
    const double fine = p.time.dtRef / k;
    double gain = 0.0, macro = 0.0;
    a.localTimeStepping_Version2(gain, macro);
    EXPECT_NEAR(p.time.dt, fine, 1e-15 * fine) << c.name;
    EXPECT_NEAR(macro, p.time.dtRef, 1e-12 * p.time.dtRef) << c.name;
    long updates = 0;
    int above = 0;
    for (const DGCell *cell : a.cells) {
      const double s = cfl * cell->size() / ((2 * c.order + 1) * c0);
      int M = 1;
      while ((M + 1) * fine < s) ++M;
      M = std::min(M, k);
      above += M > 1;
      updates += (k + M - 1) / M;
      const int lastStart = M * ((k - 1) / M);
      EXPECT_NEAR(cell->dofs->tprev, 0.25 + lastStart * fine, 1e-12) << c.name << " M " << M;
      EXPECT_NEAR(cell->t(), 0.25 + k * fine, 1e-12) << c.name;
      const int nb = cell->getFunctionSpace()->size();
      const double rest[4] = {1.0, 0.0, 0.0, 1.0 / (kGamma - 1.0)};
      for (int f = 0; f < 4; ++f)
        for (int j = 0; j < nb; ++j)
          EXPECT_NEAR(cell->dofs->levels[0][f * nb + j], j == 0 ? rest[f] : 0.0, 1e-12) << c.name;
    }
    EXPECT_GT(above, 0) << c.name;
    EXPECT_DOUBLE_EQ(gain, static_cast<double>(k) * a.cells.size() / updates) << c.name;
  }
}

}  // namespace
