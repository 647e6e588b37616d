// The advection-diffusion law u_t + a . grad(u) = D lap(u), D = 1/alpha, in
// whole runs against its exact Gaussian: started as
//   u = exp(-|x - x0|^2 / w0^2),
// it stays a Gaussian carried at the speed a and widened by the diffusion,
//   u = w0^2 / (w0^2 + 4 D t) exp(-|x - x0 - a t|^2 / (w0^2 + 4 D t))
// (in two dimensions), so that its peak falls to w0^2 / (w0^2 + 4 D t). The
// diffusivity enters the volume flux, the interface average and its jump
// penalty and the stable step: one of them that read another alpha leaves
// an error that refinement does not remove.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ScalarLaw.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

constexpr double kW0 = 0.01;  // w0^2
constexpr double kX0 = 0.3, kY0 = 0.35, kAx = 1.0, kAy = 0.5, kEnd = 0.2;

double gaussian(const mPoint &p, double t, double D) {
  const double w2 = kW0 + 4.0 * D * t;
  const double dx = p.x() - kX0 - kAx * t, dy = p.y() - kY0 - kAy * t;
  return kW0 / w2 * std::exp(-(dx * dx + dy * dy) / w2);
}

struct Result {
  double l2;    // L2 error over the unit square at kEnd
  double peak;  // largest value at the volume points
};

// On n x n squares of the unit square (cut in triangles or not), at the
// given order; the inflow takes the exact solution (the Gaussian is below
// 2e-3 of its peak on every side up to kEnd, where the law lets no
// diffusive flux through).
Result run(double alpha, int n, bool quads, int order) {
  const double D = 1.0 / alpha;
  LambdaField exact([D](const mPoint &p, double t, double *v) { v[0] = gaussian(p, t, D); }, 0);
  LambdaField velocity([](const mPoint &, double, double *v) { v[0] = kAx, v[1] = kAy, v[2] = 0.0; }, 0);
  testing::internal::CaptureStdout();
  auto *law = new advectionDiffusion(&exact, &velocity, &exact, nullptr, alpha);
  ContextScope scope(law, grid2d(n, n, quads));
  DGParameters &p = scope.param();
  p.time.nbSub = 1;
  p.time.cflMax = quads ? 0.2 : 0.3;
  DGAnalysis a;
  a.init(order, 1);
  const double t = stepTo(a, p, kEnd);
  testing::internal::GetCapturedStdout();
  Result r{0.0, 0.0};
  forEachVolumePoint<1>(a.cells, [&](const double *U, const mPoint &x, double dA) {
    const double e = U[0] - gaussian(x, t, D);
    r.l2 += e * e * dA;
    r.peak = std::fmax(r.peak, U[0]);
  });
  r.l2 = std::sqrt(r.l2);
  return r;
}

}  // namespace

// Diffusivities 1/100, 1/500 and 0 (alpha 1e12: pure advection) at order
// 1 and 2: the steps are forward Euler steps, of a length proportional to
// the cells' size, so the L2 error falls as h (by at least 2^0.7 from 16 to
// 32 squares a side) whatever the order, and on the finer grid the peak is
// within 6 % of w0^2 / (w0^2 + 4 D t): 0.556, 0.862 and 1 (an alpha taken
// as the diffusivity itself, or ignored, would give 1 or 0.556 for all
// three).
TEST(AdvectionDiffusionExact, GaussianSpreadsAsItsDiffusivitySays) {
  struct Case {
    double alpha;
    bool quads;
    int order;
  };
  const Case cases[] = {{100.0, false, 1}, {500.0, false, 1}, {1e12, false, 1},
                        {100.0, true, 1},  {500.0, false, 2}, {100.0, true, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE("alpha " + std::to_string(c.alpha) + (c.quads ? ", squares" : ", triangles") + ", order " +
                 std::to_string(c.order));
    const Result coarse = run(c.alpha, 16, c.quads, c.order), fine = run(c.alpha, 32, c.quads, c.order);
    EXPECT_GT(std::log2(coarse.l2 / fine.l2), 0.7) << coarse.l2 << " " << fine.l2;
    const double peak = kW0 / (kW0 + 4.0 / c.alpha * kEnd);
    EXPECT_NEAR(fine.peak, peak, 0.06 * peak);
  }
}
