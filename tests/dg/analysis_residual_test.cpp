// Residual assembly and time advance checked against exact solutions:
// linear exactness of scalar advection (global and local time stepping),
// free-stream preservation of the Euler laws on distorted meshes, and
// conservation of mass and energy in closed domains.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "Euler.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"
#include "../common/sanitizer.h"

using namespace antest;

namespace {

// u_t + a . grad u = 0 with a = (1, 0.5): u = 1 + 2x - 3y - 0.5 t is exact.
double linearExact(const mPoint &p, double t) { return 1.0 + 2.0 * p.x() - 3.0 * p.y() - 0.5 * t; }

ScalarLaw *linearAdvection() {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1.0; a[1] = 0.5; a[2] = 0.0; }, 0);
  static LambdaField exact([](const mPoint &p, double t, double *u) { u[0] = linearExact(p, t); }, 1);
  return new ScalarLaw(&exact, &velocity, &exact);
}

// Largest difference between the solution and the exact field at every
// volume quadrature point of every cell.
double linearError(const DGAnalysis &a, double t) {
  double err = 0.0;
  for (const DGCell *c : a.cells) {
    const int nb = c->getFunctionSpace()->size();
    for (int k = 0; k < c->nbPtGauss(); ++k) {
      double u = 0.0;
      for (int j = 0; j < nb; ++j) u += c->dofs->levels[0][j] * c->pt(k)->phi[j];
      err = std::max(err, std::fabs(u - linearExact(volumePoint(c, k), t)));
    }
  }
  return err;
}

mPoint sheared(double x, double y, double) { return mPoint(x + 0.3 * y, 0.8 * y, 0.0); }
mPoint jiggled(double x, double y, double z) { return wavy(x, y, z); }
// Cells shrink geometrically towards x = 0: stable steps spread over several levels.
mPoint graded(double x, double y, double) { return mPoint(x * x * x, y, 0.0); }

struct LinearCase {
  const char *name;
  bool quads;
  int order;
  int mode;   // 1: power-of-two levels, 2: goal-step substeps
  int nbSub;  // levels of mode 1
  PointMap map;
};

// Shown by its name (the padding of the record would otherwise be printed).
void PrintTo(const LinearCase &c, std::ostream *os) { *os << c.name; }

class LinearExactness : public ::testing::TestWithParam<LinearCase> {};

TEST_P(LinearExactness, TenStepsReproduceTheExactLinearField) {
  const LinearCase &c = GetParam();
  ContextScope scope(linearAdvection(), grid2d(6, 5, c.quads, c.map));
  DGParameters &p = scope.param();
  p.time.cflMax = 0.4;
  p.time.mode = c.mode;
  p.time.nbSub = c.nbSub;
  DGAnalysis a;
  a.init(c.order, 1);
  int M;
  computeSequense(a.levelSequence, c.nbSub, M);
  if (c.mode == 2) {
    double smin = 1e30;
    a.computeTimeStep(smin, 0.5 * p.time.cflMax);
    p.time.dtRef = 7.5 * smin;  // several substeps per goal step
  }
  ASSERT_LT(linearError(a, 0.0), 1e-12);
  for (int step = 0; step < 10; ++step) {
    double gain = 0.0, macro = 0.0;
    if (c.mode == 1)
      a.localTimeStepping(gain, macro);
    else
      a.localTimeStepping_Version2(gain, macro);
    EXPECT_GE(gain, 1.0);
    p.state.t += macro;
    // Every cell ends the macro step at the same time and stays active.
    for (const DGCell *cell : a.cells) {
      ASSERT_NEAR(cell->t(), p.state.t, 1e-12 * (1.0 + p.state.t));
      ASSERT_TRUE(cell->active);
    }
  }
  EXPECT_LT(linearError(a, p.state.t), 1e-12) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Assembly, LinearExactness,
    ::testing::Values(LinearCase{"tri_p1", false, 1, 1, 1, jiggled}, LinearCase{"tri_p2", false, 2, 1, 1, jiggled},
                      LinearCase{"quad_p1", true, 1, 1, 1, sheared}, LinearCase{"quad_p2", true, 2, 1, 1, sheared},
                      LinearCase{"tri_p1_levels3", false, 1, 1, 3, graded},
                      LinearCase{"quad_p2_levels2", true, 2, 1, 2, graded},
                      LinearCase{"tri_p1_substeps", false, 1, 2, 1, graded},
                      LinearCase{"quad_p1_substeps", true, 1, 2, 1, graded}),
    [](const ::testing::TestParamInfo<LinearCase> &i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Free stream

const double kFree2d[4] = {1.2, 1.2 * 0.3, 1.2 * -0.2, 1.0 / 0.4 + 0.5 * 1.2 * (0.09 + 0.04)};
const double kFree3d[5] = {0.9, 0.9 * 0.3, 0.9 * -0.2, 2.0 / 0.4 + 0.5 * 0.9 * (0.09 + 0.04 + 0.25), 0.9 * 0.5};

double largestResidual(const DGAnalysis &a) {
  double r = 0.0;
  for (const DGCell *c : a.cells)
    for (double v : c->rhs) r = std::max(r, std::fabs(v));
  return r;
}

struct FreeStreamCase {
  const char *name;
  int dim;
  bool quads;
  int order;
  // Quadrilaterals through the smooth distortion: bilinear, no two sides
  // parallel, their Jacobian varying from point to point.
  bool bilinear = false;
};

class FreeStream : public ::testing::TestWithParam<FreeStreamCase> {};

TEST_P(FreeStream, UniformStateHasZeroResidualOnADistortedMesh) {
  const FreeStreamCase &c = GetParam();
  ConservationLaw *law;
  mMesh *mesh;
  const std::map<int, bc> farOnly;  // empty map: every boundary face is far field
  if (c.dim == 2) {
    static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree2d, kFree2d + 4, u); }, 0);
    law = new Euler2d(false, farOnly, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr);
    // Triangles take the smooth distortion; quadrilaterals are sheared
    // (parallelograms) or bilinear.
    mesh = grid2d(5, 4, c.quads, c.quads && !c.bilinear ? sheared : jiggled);
  } else {
    static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree3d, kFree3d + 5, u); }, 0);
    law = new Euler3dRoe(false, farOnly, &far, false, 1.4, 287.0, nullptr, nullptr);
    // Hexahedra through the smooth distortion are trilinear: their
    // Jacobian varies from point to point.
    mesh = c.quads ? hexGrid(3, wavy) : grid3d(3, wavy);
  }
  ContextScope scope(law, mesh);
  DGAnalysis a;
  a.init(c.order, 1);
  ASSERT_FALSE(a.cells.empty());
  a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
  EXPECT_LT(largestResidual(a), 1e-12) << c.name;
  // One update keeps the state uniform.
  a.forwardEuler(1e-3, a.cells, -1);
  const double *ref = c.dim == 2 ? kFree2d : kFree3d;
  for (const DGCell *cell : a.cells) {
    const int nb = cell->getFunctionSpace()->size();
    for (int f = 0; f < cell->nbFields(); ++f)
      for (int j = 0; j < nb; ++j)
        ASSERT_NEAR(cell->dofs->levels[0][f * nb + j], j == 0 ? ref[f] : 0.0, 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Assembly, FreeStream,
                         ::testing::Values(FreeStreamCase{"tri_p1", 2, false, 1},
                                           FreeStreamCase{"tri_p2", 2, false, 2},
                                           FreeStreamCase{"quad_p1", 2, true, 1}, FreeStreamCase{"quad_p2", 2, true, 2},
                                           FreeStreamCase{"bilinear_quad_p1", 2, true, 1, true},
                                           FreeStreamCase{"bilinear_quad_p2", 2, true, 2, true},
                                           FreeStreamCase{"bilinear_quad_p3", 2, true, 3, true},
                                           FreeStreamCase{"bilinear_quad_p4", 2, true, 4, true},
                                           FreeStreamCase{"tet_p1", 3, false, 1},
                                           FreeStreamCase{"tet_p0", 3, false, 0},
                                           FreeStreamCase{"tet_p4", 3, false, 4},
                                           FreeStreamCase{"tet_p5", 3, false, 5},
                                           FreeStreamCase{"tet_p6", 3, false, 6},
                                           FreeStreamCase{"tet_p7", 3, false, 7},
                                           FreeStreamCase{"tet_p8", 3, false, 8},
                                           FreeStreamCase{"hex_p1", 3, true, 1},
                                           FreeStreamCase{"hex_p4", 3, true, 4},
                                           FreeStreamCase{"hex_p6", 3, true, 6}),
                         [](const ::testing::TestParamInfo<FreeStreamCase> &i) {
                           return std::string(i.param.name);
                         });

// A uniform state on triangles and tetrahedra of orders 1 and 2 (tabulated
// rules): the projection leaves no slopes and a step adds none, to the
// round-off of the state's size (not the 1e-14 of a rule short of digits;
// higher orders' larger basis values take their round-off to a few 1e-15).
TEST(FreeStreamRoundOff, UniformStateOnSimplicesKeepsNoSlopes) {
  const std::map<int, bc> farOnly;
  for (int dim : {2, 3})
    for (int order = 1; order <= 2; ++order) {
      SCOPED_TRACE((dim == 2 ? std::string("triangles order ") : std::string("tetrahedra order ")) +
                   std::to_string(order));
      ConservationLaw *law;
      mMesh *mesh;
      if (dim == 2) {
        static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree2d, kFree2d + 4, u); }, 0);
        law = new Euler2d(false, farOnly, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr);
        mesh = grid2d(5, 4, false, jiggled);
      } else {
        static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree3d, kFree3d + 5, u); }, 0);
        law = new Euler3dRoe(false, farOnly, &far, false, 1.4, 287.0, nullptr, nullptr);
        mesh = grid3d(2, wavy);
      }
      ContextScope scope(law, mesh);
      DGAnalysis a;
      a.init(order, 1);
      ASSERT_FALSE(a.cells.empty());
      const double *ref = dim == 2 ? kFree2d : kFree3d;
      auto largestSlope = [&]() {
        double s = 0.0;
        for (const DGCell *cell : a.cells) {
          const int nb = cell->getFunctionSpace()->size();
          for (int f = 0; f < cell->nbFields(); ++f)
            for (int j = 1; j < nb; ++j)
              s = std::max(s, std::fabs(cell->dofs->levels[0][f * nb + j]) / std::fabs(ref[f]));
        }
        return s;
      };
      EXPECT_LT(largestSlope(), 1e-15);
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      a.forwardEuler(1e-3, a.cells, -1);
      EXPECT_LT(largestSlope(), 1e-15);
    }
}

// ---------------------------------------------------------------------------
// Conservation

// Random admissible order-1 Euler state: means of density, velocity and
// pressure drawn in safe ranges, small random slopes.
void randomEulerState(DGAnalysis &a, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  for (DGCell *c : a.cells) {
    const int nb = c->getFunctionSpace()->size();
    const double rho = 1.0 + U(gen), u = 0.6 * U(gen) - 0.3, v = 0.6 * U(gen) - 0.3, p = 1.0 + U(gen);
    const double mean[4] = {rho, rho * u, rho * v, p / 0.4 + 0.5 * rho * (u * u + v * v)};
    double *c0 = c->dofs->levels[0];
    for (int f = 0; f < 4; ++f) {
      c0[f * nb] = mean[f];
      for (int j = 1; j < nb; ++j) c0[f * nb + j] = 0.02 * mean[f] * (U(gen) - 0.5);
    }
  }
}

TEST(AnalysisConservation, EulerInAClosedBoxKeepsMassAndEnergy) {
  // Order 3 on the jiggled quadrilaterals: every cell applies its whole
  // (symmetric, half-stored) inverse mass matrix.
  const std::pair<bool, int> cases[] = {{false, 1}, {true, 1}, {true, 3}};
  for (const auto &[quads, order] : cases) {
    SCOPED_TRACE(std::string(quads ? "quads" : "triangles") + " order " + std::to_string(order));
    static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree2d, kFree2d + 4, u); }, 0);
    const std::map<int, bc> walls = {{1, bc(1)}, {2, bc(1)}, {3, bc(1)}, {4, bc(1)}};
    ContextScope scope(new Euler2d(false, walls, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr),
                       grid2d(6, 6, quads, jiggled));
    scope.param().time.cflMax = 0.1;
    DGAnalysis a;
    a.init(order, 1);
    if (quads) {
      bool whole = false;
      for (const DGCell *c : a.cells) whole = whole || c->invMassCols != nullptr;
      EXPECT_TRUE(whole) << "no cell keeps a whole inverse mass matrix";
    }
    randomEulerState(a, 7);
    const double mass0 = totalIntegral(a, 0), energy0 = totalIntegral(a, 3);
    globalSteps(a, scope.param().state.t, 50);
    EXPECT_GT(scope.param().state.t, 0.0);
    EXPECT_NEAR(totalIntegral(a, 0), mass0, 1e-13 * mass0) << (quads ? "quads" : "triangles");
    EXPECT_NEAR(totalIntegral(a, 3), energy0, 1e-13 * energy0) << (quads ? "quads" : "triangles");
  }
}

// A run whose settings read no previous level (one time level, no limiter
// of stencil averages) keeps none: each step adds its increment to level 0
// in place. The steps give the values of a run that keeps the level, bit
// for bit (the same sums in the same order), mass stays to round-off, and
// setting a second time level afterwards is refused with a text.
TEST(AnalysisConservation, StepsWithoutThePreviousLevelGiveTheSameValues) {
  for (const bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quadrilaterals" : "triangles");
    static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree2d, kFree2d + 4, u); }, 0);
    const std::map<int, bc> walls = {{1, bc(1)}, {2, bc(1)}, {3, bc(1)}, {4, bc(1)}};
    // The coefficients and times of every cell after 20 steps, in list order
    // (the same mesh each time, so the same list).
    struct Outcome {
      std::vector<double> values, times;
      double mass0 = 0.0, mass = 0.0, t = 0.0;
    };
    const auto run = [&](bool onDemand) {
      ContextScope scope(new Euler2d(false, walls, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr),
                         grid2d(5, 5, quads, jiggled));
      scope.param().time.cflMax = 0.1;
      DGAnalysis a;
      a.previousLevelOnDemand = onDemand;
      a.init(2, 1);
      EXPECT_EQ(a.store->keepsPrevious(), !onDemand);
      randomEulerState(a, 11);
      Outcome o;
      o.mass0 = totalIntegral(a, 0);
      globalSteps(a, scope.param().state.t, 20);
      o.t = scope.param().state.t;
      o.mass = totalIntegral(a, 0);
      for (const DGCell *c : a.cells) {
        EXPECT_EQ(c->dofs->levels[1] == nullptr, onDemand);
        EXPECT_EQ(c->coef0, c->dofs->levels[0]);
        o.values.insert(o.values.end(), c->coef0, c->coef0 + c->dofs->nbValues());
        o.times.push_back(c->dofs->t);
        o.times.push_back(c->dofs->tprev);
      }
      if (onDemand) {
        // Two time levels blend each face's sides in time: refused.
        scope.param().time.nbSub = 2;
        double gain, macro;
        try {
          a.localTimeStepping(gain, macro);
          ADD_FAILURE() << "a second time level was accepted without the previous level";
        } catch (const std::string &what) {
          EXPECT_NE(what.find("previous coefficient level"), std::string::npos) << what;
        }
      }
      return o;
    };
    const Outcome kept = run(false), dropped = run(true);
    EXPECT_GT(dropped.t, 0.0);
    EXPECT_EQ(dropped.t, kept.t);
    EXPECT_EQ(dropped.times, kept.times);
    EXPECT_EQ(dropped.values, kept.values);
    EXPECT_NEAR(dropped.mass, dropped.mass0, 1e-13 * dropped.mass0);
  }
}

// The same in three dimensions at high order: walls on the six sides of
// the distorted cube (trilinear hexahedra and tetrahedra), a smooth random
// admissible state of orders 4 to 8 (the highest a run takes); mass and
// energy stay to round-off. Under the sanitizers (an unoptimised build) the
// orders above 6 are left out.
TEST(AnalysisConservation, EulerInAClosedCubeKeepsMassAndEnergyAtHighOrder) {
  const std::pair<bool, int> cases[] = {{true, 4}, {false, 4}, {false, 6}, {true, 6},
                                        {true, 7}, {true, 8}, {false, 7}, {false, 8}};
  for (const auto &[hexes, order] : cases) {
    if (dgtest::kAddressSanitizer && order > 6) continue;
    SCOPED_TRACE(std::string(hexes ? "hexahedra" : "tetrahedra") + " order " + std::to_string(order));
    static LambdaField far([](const mPoint &, double, double *u) { std::copy(kFree3d, kFree3d + 5, u); }, 0);
    std::map<int, bc> walls;
    for (int tag = 1; tag <= 6; ++tag) walls.emplace(tag, bc(1));
    ContextScope scope(new Euler3dRoe(false, walls, &far, false, 1.4, 287.0, nullptr, nullptr),
                       hexes ? hexGrid(2, wavy) : grid3d(2, wavy));
    scope.param().time.cflMax = 0.1;
    DGAnalysis a;
    a.init(order, 1);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    for (DGCell *c : a.cells) {
      const int nb = c->getFunctionSpace()->size();
      const double rho = 1.0 + U(gen), u = 0.4 * U(gen) - 0.2, v = 0.4 * U(gen) - 0.2, w = 0.4 * U(gen) - 0.2,
                   p = 1.0 + U(gen);
      const double mean[5] = {rho, rho * u, rho * v, p / 0.4 + 0.5 * rho * (u * u + v * v + w * w), rho * w};
      double *c0 = c->dofs->levels[0];
      for (int f = 0; f < 5; ++f) {
        c0[f * nb] = mean[f];
        for (int j = 1; j < nb; ++j) c0[f * nb + j] = 0.01 * mean[f] * (U(gen) - 0.5) / (1 + j);
      }
    }
    const double mass0 = totalIntegral(a, 0), energy0 = totalIntegral(a, 3);
    globalSteps(a, scope.param().state.t, 5);
    EXPECT_GT(scope.param().state.t, 0.0);
    EXPECT_NEAR(totalIntegral(a, 0), mass0, 1e-13 * mass0);
    EXPECT_NEAR(totalIntegral(a, 3), energy0, 1e-13 * energy0);
  }
}

TEST(AnalysisConservation, AdvectionOfACompactBumpKeepsItsIntegral) {
  // A rotation whose normal component vanishes on the boundary of the unit
  // square, and a bump that is zero outside a disc inside the square.
  static LambdaField velocity(
      [](const mPoint &p, double, double *a) {
        a[0] = M_PI * std::sin(M_PI * p.x()) * std::cos(M_PI * p.y());
        a[1] = -M_PI * std::cos(M_PI * p.x()) * std::sin(M_PI * p.y());
        a[2] = 0.0;
      },
      0);
  static LambdaField bump(
      [](const mPoint &p, double, double *u) {
        const double r2 = (p.x() - 0.35) * (p.x() - 0.35) + (p.y() - 0.5) * (p.y() - 0.5);
        u[0] = r2 < 0.04 ? (0.04 - r2) * (0.04 - r2) * 1e3 : 0.0;
      },
      4);
  for (int order : {1, 2}) {
    ContextScope scope(new ScalarLaw(&bump, &velocity, nullptr), grid2d(8, 8, false, jiggled));
    scope.param().time.cflMax = 0.3;
    DGAnalysis a;
    a.init(order, 1);
    const double mass0 = totalIntegral(a, 0);
    ASSERT_GT(mass0, 0.0);
    globalSteps(a, scope.param().state.t, 50);
    EXPECT_NEAR(totalIntegral(a, 0), mass0, 1e-13 * mass0) << "order " << order;
  }
}

}  // namespace
