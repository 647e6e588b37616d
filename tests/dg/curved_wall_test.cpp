// Inviscid walls on curved boundaries: a gas in solid-body rotation between
// two circles is a steady solution of the Euler equations, the walls along
// the circles holding it. On straight-sided cells the walls are polygons
// whose normals turn at every vertex; the error they leave must still fall
// under refinement, on both the inner (convex) and the outer (concave) wall.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "Euler.h"
#include "analysis_fixture.h"
#include "../common/grid_cells.h"

using namespace antest;

namespace {

constexpr double kGamma = 1.4;
constexpr double kInner = 0.5, kOuter = 1.0;
constexpr int kInnerTag = 1, kOuterTag = 2;
// u = -w y, v = w x at unit density: the pressure gradient w^2 r balances the
// centripetal acceleration. p0 makes the Mach number at most 0.26.
constexpr double kOmega = 1.0, kP0 = 10.0;

double exactPressure(double x, double y) { return kP0 + 0.5 * kOmega * kOmega * (x * x + y * y); }

// The annulus in nr rings of nt cells, the rings' vertices on the circles
// (quadrilaterals, or each cut in two triangles).
mMesh *annulus(int nr, int nt, bool quads) {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(kRegionTag, 2);
  auto id = [&](int i, int j) { return 1 + i + (nr + 1) * (j % nt); };
  for (int j = 0; j < nt; ++j)
    for (int i = 0; i <= nr; ++i) {
      const double r = kInner + (kOuter - kInner) * i / nr, a = 2.0 * M_PI * j / nt;
      m->createVertex(id(i, j), r * std::cos(a), r * std::sin(a), 0.0, region);
    }
  for (int j = 0; j < nt; ++j) {
    m->createEdge(id(0, j), id(0, j + 1), m->getGEntity(kInnerTag, 1));
    m->createEdge(id(nr, j), id(nr, j + 1), m->getGEntity(kOuterTag, 1));
  }
  dgtest::addGridCells(m, nr, nt, quads, false, region, id);
  return m;
}

struct RotationErrors {
  double pressure;  // L2 norm of p - p_exact over the annulus
  double radial;    // L2 norm of the radial momentum (0 in the exact flow)
};

// Runs the rotation from its exact state up to T and measures its errors.
RotationErrors runRotation(int nr, bool quads, int order, double T) {
  static LambdaField rotation(
      [](const mPoint &x, double, double *U) {
        const double u = -kOmega * x.y(), v = kOmega * x.x();
        U[0] = 1.0;
        U[1] = u;
        U[2] = v;
        U[3] = exactPressure(x.x(), x.y()) / (kGamma - 1.0) + 0.5 * (u * u + v * v);
      },
      2);
  const std::map<int, bc> walls = {{kInnerTag, bc(1)}, {kOuterTag, bc(1)}};
  ContextScope scope(new Euler2d(false, walls, &rotation, false, false, kGamma, 287.0, 0, nullptr, nullptr),
                     annulus(nr, 6 * nr, quads));
  DGParameters &prm = scope.param();
  prm.time.nbSub = 1;
  prm.time.cflMax = 0.1;
  DGAnalysis a;
  a.init(order, 1);
  EXPECT_NEAR(stepTo(a, prm, T), T, 1e-12);
  RotationErrors e{0.0, 0.0};
  forEachVolumePoint<4>(a.cells, [&](const double *U, const mPoint &x, double dA) {
    const double p = (kGamma - 1.0) * (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2]) / U[0]);
    const double r = std::hypot(x.x(), x.y());
    const double dp = p - exactPressure(x.x(), x.y()), mr = (U[1] * x.x() + U[2] * x.y()) / r;
    e.pressure += dp * dp * dA;
    e.radial += mr * mr * dA;
  });
  e.pressure = std::sqrt(e.pressure);
  e.radial = std::sqrt(e.radial);
  return e;
}

// Halving the cells at least halves the errors: first order, which the
// polygonal walls allow whatever the order of the basis (orders 1 and 2 both
// gain a factor of 2.5 to 2.8 here).
TEST(CurvedWalls, RotationBetweenTwoCirclesConvergesUnderRefinement) {
  const double T = 0.25;
  struct Case {
    bool quads;
    int order;
  };
  for (const Case &cs : {Case{true, 1}, Case{false, 1}, Case{true, 2}, Case{false, 2}}) {
    SCOPED_TRACE(std::string(cs.quads ? "quadrilaterals" : "triangles") + " order " + std::to_string(cs.order));
    const RotationErrors coarse = runRotation(4, cs.quads, cs.order, T);
    const RotationErrors fine = runRotation(8, cs.quads, cs.order, T);
    EXPECT_GT(coarse.pressure / fine.pressure, 1.8);
    EXPECT_GT(coarse.radial / fine.radial, 1.8);
  }
}

}  // namespace
