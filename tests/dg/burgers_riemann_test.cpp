// Burgers' law u_t + (u^2/2)_x + u_y = 0 in whole runs of the residual and
// the time stepping: a Riemann problem u = 1 left of x0, 0 right of it,
// the same at every y. Its shock runs at the Rankine-Hugoniot speed
// (1 + 0) / 2, so at time T it stands at x0 + T/2, and the integral of u
// over the unit square is x0 + T/2: the inflow at x = 0 brings 1/2 per unit
// time, nothing leaves at x = 1, and what enters at y = 0 leaves at y = 1.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "BurgersLaw.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

constexpr double kX0 = 0.3;

double riemannState(const mPoint &p, double t) { return p.x() < kX0 + 0.5 * t ? 1.0 : 0.0; }

struct Outcome {
  double mass;   // integral of u over the square
  double front;  // where u falls through 1/2 along y = 1/2
  double time;
};

Outcome runRiemann(int n, int p, bool quads, double T) {
  LambdaField exact([](const mPoint &x, double t, double *v) { v[0] = riemannState(x, t); }, 0);
  LambdaField velocity([](const mPoint &, double, double *v) { v[0] = 1.0, v[1] = v[2] = 0.0; }, 0);
  testing::internal::CaptureStdout();
  ContextScope scope(new BurgersLaw(&exact, &velocity, &exact), grid2d(n, n, quads));
  testing::internal::GetCapturedStdout();
  DGParameters &prm = scope.param();
  prm.time.nbSub = 1;
  prm.time.cflMax = 0.2;
  DGAnalysis a;
  a.init(p, 1);
  double t = 0.0;
  int steps = 0;
  while (t < T * (1.0 - 1e-12) && steps < 100000) {
    prm.state.t = t;
    prm.time.dtRef = T - t;
    double gain = 0.0, macro = 0.0;
    a.localTimeStepping(gain, macro);
    t += macro;
    ++steps;
  }
  Outcome o{totalIntegral(a, 0), -1.0, t};
  // The front: the first sample along y = 1/2 (left to right) below 1/2.
  const int samples = 400;
  for (int s = 0; s < samples && o.front < 0.0; ++s) {
    const mPoint x((s + 0.5) / samples, 0.5 + 0.1 / n, 0.0);
    for (DGCell *c : a.cells) {
      double U[1], u, v, w;
      if (!c->inCell(x, U, u, v, w, nullptr)) continue;
      if (U[0] < 0.5) o.front = x.x();
      break;
    }
  }
  return o;
}

TEST(BurgersRiemann, ShockRunsAtTheRankineHugoniotSpeed) {
  const double T = 0.4;
  struct Case {
    int n, p;
    bool quads;
  };
  for (const Case c : {Case{20, 0, false}, Case{20, 0, true}, Case{16, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.n) + " cells, order " + std::to_string(c.p) +
                 (c.quads ? " quads" : " triangles"));
    const Outcome o = runRiemann(c.n, c.p, c.quads, T);
    EXPECT_NEAR(o.time, T, 1e-12);
    // The bottom takes the sharp exact state in while the top lets the
    // smeared one out: the mass is kept up to that smearing (measured 2e-2
    // on triangles, 3e-4 on squares at order 0, 6e-3 at order 1), where a
    // wrong shock speed or inflow flux moves it by tenths.
    EXPECT_NEAR(o.mass, kX0 + 0.5 * T, 1.0 / c.n);
    // The shock at 0.5, smeared over a cell or two.
    EXPECT_NEAR(o.front, kX0 + 0.5 * T, 2.0 / c.n);
  }
}

}  // namespace
