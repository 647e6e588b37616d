// The isentropic vortex: the exact field is a steady Euler vortex carried by
// the stream and periodic in space and time; the far field reads the running
// solution at the periodic image of boundary points.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../dg/analysis_fixture.h"
#include "Euler.h"
#include "IsentropicVortex.h"
#include "ParUtil.h"

using KORA::mPoint;

namespace {

struct State {
  double rho, u, v, p;
};

State exactAt(double x, double y, double t) {
  static const IsentropicVortexExact exact;
  double U[256];
  exact.eval(mPoint(x, y, 0.0), t, U);
  const double u = U[1] / U[0], v = U[2] / U[0];
  return {U[0], u, v, 0.4 * (U[3] - 0.5 * U[0] * (u * u + v * v))};
}

TEST(IsentropicVortexExactField, SteadyVortexInTheFrameOfTheStream) {
  // Relative to the stream (1, 1) the velocity is tangential, the flow is
  // isentropic (p = rho^gamma) and the pressure gradient balances the
  // centrifugal force: dp/dr = rho v_theta^2 / r.
  const double h = 1e-5;
  for (double r : {0.3, 1.0, 1.7, 3.0})
    for (double theta : {0.0, 1.1, 2.5, 4.0}) {
      const double x = r * std::cos(theta), y = r * std::sin(theta);
      const State s = exactAt(x, y, 0.0);
      const double ur = s.u - 1.0, vr = s.v - 1.0;
      EXPECT_NEAR(ur * x + vr * y, 0.0, 1e-14) << r << " " << theta;
      EXPECT_NEAR(s.p, std::pow(s.rho, 1.4), 1e-14);
      const double vTheta = (x * vr - y * ur) / r;
      EXPECT_NEAR(vTheta, 5.0 * r * std::exp((1 - r * r) / 2) / (2 * M_PI), 1e-14);
      const double pPlus = exactAt((r + h) * std::cos(theta), (r + h) * std::sin(theta), 0).p;
      const double pMinus = exactAt((r - h) * std::cos(theta), (r - h) * std::sin(theta), 0).p;
      EXPECT_NEAR((pPlus - pMinus) / (2 * h), s.rho * vTheta * vTheta / r, 1e-8);
    }
  const State c = exactAt(0, 0, 0);
  const double T = 1.0 - 0.4 * 25.0 * std::exp(1.0) / (8.0 * 1.4 * M_PI * M_PI);
  EXPECT_NEAR(c.rho, std::pow(T, 2.5), 1e-15);
  EXPECT_NEAR(c.u, 1.0, 1e-15);
  EXPECT_NEAR(c.v, 1.0, 1e-15);
}

TEST(IsentropicVortexExactField, CarriedByTheStreamAndPeriodicInSpaceAndTime) {
  for (double x : {-4.9, -1.3, 0.0, 2.2, 5.0})
    for (double y : {-4.7, 0.4, 3.3, 5.0}) {
      const State s0 = exactAt(x, y, 0.0);
      for (double t : {10.0, 20.0, 30.0}) {
        const State st = exactAt(x, y, t);
        EXPECT_NEAR(st.rho, s0.rho, 1e-12) << x << " " << y << " " << t;
        EXPECT_NEAR(st.u, s0.u, 1e-12);
        EXPECT_NEAR(st.p, s0.p, 1e-12);
      }
      // Translation with the stream.
      const State moved = exactAt(x + 0.05, y + 0.05, 0.05);
      EXPECT_NEAR(moved.rho, s0.rho, 1e-14);
      EXPECT_NEAR(moved.v, s0.v, 1e-14);
    }
  // The side x = -5 is the same place as x = 5.
  for (double y : {-2.0, 0.5}) {
    EXPECT_EQ(exactAt(-5.0, y, 0.0).rho, exactAt(5.0, y, 0.0).rho);
    EXPECT_EQ(exactAt(y, -5.0, 0.0).v, exactAt(y, 5.0, 0.0).v);
  }
}

TEST(IsentropicVortexFarField, PeriodicImagesOfBoundaryPoints) {
  struct Case {
    double x, y;
    bool onBoundary;
    double ix, iy;
  };
  const Case cases[] = {
      {-5.0, 1.0, true, 5.0, 1.0},
      {-4.9999999999999991, 1.0, true, 5.0, 1.0},
      {5.0000000000000009, -3.0, true, -5.0, -3.0},
      {2.0, 5.0, true, 2.0, -5.0},
      {2.0, -5.0, true, 2.0, 5.0},
      {-5.0, -5.0, true, 5.0, -5.0},  // a corner moves along x only
      {-5.0, -5.0000000000000009, true, 5.0, -5.0},
      {4.99, 1.0, false, 0, 0},
      {0.0, 0.0, false, 0, 0},
      // Beyond the square: the boundary of a larger mesh has no image.
      {6.0, 1.0, false, 0, 0},
      {-5.5, -2.0, false, 0, 0},
      {1.0, 6.0, false, 0, 0},
      {-6.0, -6.0, false, 0, 0},
      {-5.0, 5.001, false, 0, 0},
  };
  for (const Case &c : cases) {
    mPoint image;
    EXPECT_EQ(isentropicVortexPeriodicImage(mPoint(c.x, c.y, 0.0), image), c.onBoundary)
        << c.x << " " << c.y;
    if (!c.onBoundary) continue;
    EXPECT_EQ(image.x(), c.ix) << c.x << " " << c.y;
    EXPECT_EQ(image.y(), c.iy) << c.x << " " << c.y;
  }
}

TEST(IsentropicVortexFarField, StartsFromTheVortexAndRefusesInteriorPointsLater) {
  const IsentropicVortex far;
  double a[256], b[256];
  far.eval(mPoint(0.7, -1.2, 0.0), 0.0, a);
  isentropicVortexState(0.7, -1.2, 5.0, 1.4, 1.0, 1.0, 1.0, b);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i], b[i]);
  try {
    far.eval(mPoint(0.7, -1.2, 0.0), 0.5, a);
    ADD_FAILURE();
  } catch (const std::string &what) {
    EXPECT_NE(what.find("asked at (0.7, -1.2), which is not on the boundary"), std::string::npos)
        << what;
  }
  EXPECT_EQ(far.order(), 3);
  EXPECT_EQ(IsentropicVortexExact().order(), 3);
}

TEST(IsentropicVortexLaw, TwoDimensionalFarFieldLawWithItsExactField) {
  std::unique_ptr<ConservationLaw> law(createIsentropicVortex());
  auto *e = dynamic_cast<Euler2dExactRiemann *>(law.get());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->getBoundaryConditions().empty());
  EXPECT_EQ(e->getGasConstant(), 287.0);
  ASSERT_NE(law->getExactField(), nullptr);
  EXPECT_NE(dynamic_cast<IsentropicVortexExact *>(law->getExactField()), nullptr);
  EXPECT_EQ(law->getNbFieldsOfInterest(), 11);
  std::string name;
  int size = 0;
  law->getNameAndSize(10, size, name);
  EXPECT_EQ(name, "dens-exactdens");
}

mPoint square10(double x, double y, double z) { return mPoint(10 * x - 5, 10 * y - 5, z); }

// A vortex on the square [-5, 5]^2 of 6 x 6 cells, its analysis the context's
// (the far field reads the solution through it) until the end of the scope.
struct VortexOnGrid {
  antest::ContextScope scope;
  DGAnalysis analysis;
  DGAnalysis *saved;
  VortexOnGrid(bool quads, int order, double cfl = 0.0, const antest::PointMap &map = square10)
      : scope(createIsentropicVortex(), antest::grid2d(6, 6, quads, map)) {
    KORA::ParUtil::Instance()->setVerbosity(0);
    GlobalParamManager *ctx = GlobalParamManager::Instance();
    saved = ctx->analysis;
    ctx->analysis = &analysis;
    if (cfl > 0.0) scope.param().time.cflMax = cfl;
    testing::internal::CaptureStdout();
    analysis.init(order, 1);
    testing::internal::GetCapturedStdout();
  }
  ~VortexOnGrid() { GlobalParamManager::Instance()->analysis = saved; }
  const FieldEvaluator &farField() const { return *GlobalParamManager::Instance()->law->getFarField(); }
  // Steps of one level; the first step (at t = 0) still sees the analytic
  // vortex outside.
  void step() {
    if (!sequenced) {
      int M;
      computeSequense(analysis.levelSequence, 1, M);
      sequenced = true;
    }
    double gain, macro;
    analysis.localTimeStepping(gain, macro);
    scope.param().state.t += macro;
  }
  bool sequenced = false;
};

// The mean of the solutions of the cells that hold (x, y) (at a corner two
// triangles share it); returns how many cells hold it.
int heldMean(DGAnalysis &analysis, double x, double y, double mean[4]) {
  int holding = 0;
  for (int i = 0; i < 4; ++i) mean[i] = 0.0;
  for (DGCell *cell : analysis.cells) {
    double values[256], u, v, w;
    if (!cell->inCell(mPoint(x, y, 0.0), values, u, v, w, nullptr)) continue;
    ++holding;
    for (int i = 0; i < 4; ++i) mean[i] += values[i];
  }
  if (holding > 0)
    for (int i = 0; i < 4; ++i) mean[i] /= holding;
  return holding;
}

TEST(IsentropicVortexFarField, ReadsTheSolutionAtTheOppositeSideOfAMesh) {
  VortexOnGrid run(false, 2);
  DGAnalysis &analysis = run.analysis;
  const FieldEvaluator &far = run.farField();
  struct Case {
    double x, y, ix, iy;
  };
  const Case cases[] = {
      {-5.0, 1.0, 5.0, 1.0},
      {-4.9999999999999991, 1.3, 5.0, 1.3},
      {2.0, 5.0, 2.0, -5.0},
      {5.0, -2.5, -5.0, -2.5},
      {-5.0, -5.0, 5.0, -5.0},
  };
  // Twice: the second time every coefficient is doubled, and the far field
  // (which keeps where it found each image) reads the solution as it is then.
  for (int pass = 0; pass < 2; ++pass) {
  if (pass == 1)
    for (DGCell *cell : analysis.cells) {
      DG_Dofs &d = *cell->dofs;
      for (int i = 0; i < d.nbFields * d.nbFunctions; ++i) d.levels[0][i] *= 2.0;
    }
  for (const Case &c : cases) {
    double got[256], expected[4] = {0, 0, 0, 0}, exact[256];
    far.eval(mPoint(c.x, c.y, 0.0), 0.5, got);
    // The solution of the cell that holds the image; at the corner, which two
    // triangles share, the mean of theirs.
    ASSERT_GE(heldMean(analysis, c.ix, c.iy, expected), 1);
    IsentropicVortexExact().eval(mPoint(c.ix, c.iy, 0.0), 0.0, exact);
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(got[i], expected[i]) << c.x << " " << c.y << " field " << i << " pass " << pass;
      // The projected start is close to the vortex, nearly uniform out there.
      EXPECT_NEAR(got[i], (pass + 1) * exact[i], 0.02 * (pass + 1)) << c.x << " " << c.y << " field " << i;
    }
  }
  }
}

// Once one side is refined, the image of the middle point of a side opposite
// falls on a vertex that two cells share. The far field takes the mean of the
// two, whichever of them the search found before (it took that one: a restart,
// whose mesh is walked in another order, then went on from other values).
TEST(IsentropicVortexFarField, AnImageOnAVertexTakesTheMeanOfTheCellsMeetingThere) {
  VortexOnGrid run(true, 0);  // constant in each cell: the mean is exact
  DGAnalysis &analysis = run.analysis;
  const FieldEvaluator &far = run.farField();
  const double y = square10(1.0, 4.0 / 6.0, 0.0).y();  // a vertex of the side x = 5
  double below[256], above[256];
  ASSERT_NE(analysis.eval(mPoint(4.5, y - 0.5, 0.0), below, nullptr, nullptr), nullptr);
  ASSERT_NE(analysis.eval(mPoint(4.5, y + 0.5, 0.0), above, nullptr, nullptr), nullptr);
  ASSERT_NE(below[1], above[1]);
  for (double before : {y - 0.5, y + 0.5}) {
    double seen[256], got[256];
    ASSERT_NE(analysis.eval(mPoint(4.5, before, 0.0), seen, nullptr, nullptr), nullptr);
    far.eval(mPoint(-5.0, y, 0.0), 0.5, got);
    for (int i = 0; i < 4; ++i)
      EXPECT_DOUBLE_EQ(got[i], 0.5 * (below[i] + above[i]))
          << "after a search at y = " << before << ", field " << i;
  }
}

TEST(IsentropicVortexFarField, PeriodicBoundariesConserveMassAndEnergy) {
  // What leaves through one side enters through the opposite one, so the
  // totals stay constant to round-off while the vortex moves.
  VortexOnGrid run(false, 1, 0.2);
  DGAnalysis &analysis = run.analysis;
  run.step();
  const double mass0 = antest::totalIntegral(analysis, 0);
  const double energy0 = antest::totalIntegral(analysis, 3);
  for (int k = 0; k < 20; ++k) run.step();
  EXPECT_GT(run.scope.param().state.t, 0.1);
  EXPECT_NEAR(antest::totalIntegral(analysis, 0), mass0, 1e-13 * mass0);
  EXPECT_NEAR(antest::totalIntegral(analysis, 3), energy0, 1e-13 * energy0);
}

// A square whose sides lie a little inside [-5, 5]^2 (5e-10, within the
// tolerance the mesh is checked with, more than rounding): the mesh is the
// square, but an image placed on the square itself lies outside every
// element's box. The far field found no cell there and stopped the run at its
// first step (with a rotated Gmsh square, 4.999999999999998, as well).
TEST(IsentropicVortexFarField, FindsImagesOnSidesJustInsideTheSquare) {
  const double s = 5.0 * (1.0 - 1e-10);
  ASSERT_LT(s, 5.0 - kPeriodicTolerance / 4);
  auto inset = [](double x, double y, double z) {
    const mPoint p = square10(x, y, z);
    return mPoint(p.x() * (1.0 - 1e-10), p.y() * (1.0 - 1e-10), z);
  };
  for (bool quads : {false, true}) {
    VortexOnGrid run(quads, 1, 0.2, inset);
    DGAnalysis &analysis = run.analysis;
    const FieldEvaluator &far = run.farField();
    struct Case {
      double x, y, ix, iy;
    };
    const Case cases[] = {
        {-s, 1.0, s, 1.0},
        {s, -2.5, -s, -2.5},
        {1.3, s, 1.3, -s},
        {-0.4, -s, -0.4, s},
        {-s, -s, s, -s},
    };
    for (const Case &c : cases) {
      double got[256], expected[4] = {0, 0, 0, 0};
      try {
        far.eval(mPoint(c.x, c.y, 0.0), 0.5, got);
      } catch (const std::string &what) {
        ADD_FAILURE() << what;
        continue;
      }
      ASSERT_GE(heldMean(analysis, c.ix, c.iy, expected), 1);
      for (int i = 0; i < 4; ++i)
        // (read 2e-9 inside: within 1e-9 of the value on the side)
        EXPECT_NEAR(got[i], expected[i], 1e-9 * std::fabs(expected[i]))
            << c.x << " " << c.y << " field " << i << (quads ? " quads" : " triangles");
    }
    // And the steps go on with the sides joined: the mass stays to round-off.
    run.step();
    const double mass0 = antest::totalIntegral(analysis, 0);
    for (int k = 0; k < 10; ++k) run.step();
    EXPECT_NEAR(antest::totalIntegral(analysis, 0), mass0, 1e-13 * mass0) << (quads ? "quads" : "triangles");
  }
}

}  // namespace
