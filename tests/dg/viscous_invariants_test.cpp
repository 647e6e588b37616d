// What the viscous laws must keep exactly, in whole runs of the residual and
// the time stepping:
//   - a uniform state stays uniform (to round-off) on distorted meshes of
//     triangles, quadrilaterals and tetrahedra: the viscous fluxes of a
//     constant state vanish, and so do the penalty and the gradients;
//   - in a box closed by adiabatic no-slip walls the Navier-Stokes law keeps
//     its mass and its total energy (no mass or energy crosses such a wall,
//     the plain form has no source), to round-off, while the flow inside
//     swirls and slows down.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "NavierStokes.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

constexpr double kGamma = 1.4;
constexpr double kPressure = 5.0;

// Largest distance of any field's coefficients from those of the state U
// (the first coefficient holds the mean, the others must vanish).
double departure(const DGAnalysis &a, const double *U, int nf) {
  double worst = 0.0;
  for (const DGCell *c : a.cells) {
    const int nb = c->getFunctionSpace()->size();
    // The constant function of the cell's basis, times the state, is the
    // projection of the state: compare through a cell integral instead of
    // the basis normalisation.
    double volume = 0.0;
    {
      KORA::GaussIntegrator gauss(c->getEntity());
      const int q = c->computeOrder();
      for (int k = 0; k < c->nbPtGauss(); ++k) {
        double u, v, w, weight;
        gauss.iPoint(k, q, u, v, w, weight);
        volume += c->jacDetAt(k) * weight;
      }
    }
    for (int f = 0; f < nf; ++f) {
      worst = std::fmax(worst, std::fabs(cellIntegral(c, f) / volume - U[f]) / std::fmax(1.0, std::fabs(U[f])));
      for (int j = 1; j < nb; ++j) worst = std::fmax(worst, std::fabs(c->dofs->levels[0][f * nb + j]));
    }
  }
  return worst;
}

// A uniform stream of the Navier-Stokes law at Reynolds number 10, far field
// on every side, or the advection-diffusion law's uniform 1.
TEST(ViscousInvariants, UniformStateStaysUniformOnDistortedMeshes) {
  static const double stream2d[4] = {1.0, 0.8, -0.6, kPressure / (kGamma - 1.0) + 0.5};
  static const double stream3d[5] = {1.0, 0.8, -0.6, kPressure / (kGamma - 1.0) + 0.5 * 1.09, 0.3};
  LambdaField far2d([](const mPoint &, double, double *v) { for (int f = 0; f < 4; ++f) v[f] = stream2d[f]; }, 0);
  LambdaField far3d([](const mPoint &, double, double *v) { for (int f = 0; f < 5; ++f) v[f] = stream3d[f]; }, 0);
  LambdaField one([](const mPoint &, double, double *v) { v[0] = 1.0; }, 0);
  LambdaField velocity([](const mPoint &, double, double *v) { v[0] = 1.0, v[1] = 2.0, v[2] = 0.0; }, 0);
  struct Case {
    const char *name;
    int law;  // 0 Navier-Stokes 2-D, 1 Navier-Stokes 3-D, 2 advection-diffusion
    bool quads;
    int order;
  };
  const Case cases[] = {
      {"Navier-Stokes, triangles", 0, false, 2}, {"Navier-Stokes, quadrilaterals", 0, true, 2},
      {"Navier-Stokes, tetrahedra", 1, false, 1}, {"Navier-Stokes, tetrahedra, order 5", 1, false, 5},
      {"Navier-Stokes, tetrahedra, order 8", 1, false, 8}, {"advection-diffusion, triangles", 2, false, 2},
      {"advection-diffusion, quadrilaterals", 2, true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ConservationLaw *law = nullptr;
    const double *U = nullptr;
    int nf = 0;
    if (c.law == 0) {
      law = new NavierStokes2d(&far2d, std::map<int, bc>(), kGamma, 0.72, 10.0);
      U = stream2d;
      nf = 4;
    } else if (c.law == 1) {
      law = new NavierStokes3d(&far3d, std::map<int, bc>(), kGamma, 0.72, 10.0);
      U = stream3d;
      nf = 5;
    } else {
      law = new advectionDiffusion(&one, &velocity, nullptr, nullptr, 5.0);
      static const double unit[1] = {1.0};
      U = unit;
      nf = 1;
    }
    testing::internal::CaptureStdout();
    ContextScope scope(law, c.law == 1 ? grid3d(c.order > 5 ? 2 : 3, wavy) : grid2d(5, 5, c.quads, wavy));
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(c.order, 1);
    stepTimes(a, prm, 20);
    testing::internal::GetCapturedStdout();
    EXPECT_LT(departure(a, U, nf), 1e-12);
  }
}

// The plain Navier-Stokes law with every side an adiabatic no-slip wall.
class ClosedBoxLaw : public NavierStokes2d {
public:
  explicit ClosedBoxLaw(FieldEvaluator *initial)
      : NavierStokes2d(initial, std::map<int, bc>(), kGamma, 1.0, 50.0) {}
  void boundaryFlux(const mVector &n, int, const mPoint &p, double *U, double *F,
                    double t) const override {
    NavierStokes2d::boundaryFlux(n, 400, p, U, F, t);
  }
};

TEST(ViscousInvariants, ClosedBoxKeepsItsMassAndEnergy) {
  // A swirl and a density bump inside the unit square.
  LambdaField initial(
      [](const mPoint &x, double, double *v) {
        const double dx = x.x() - 0.5, dy = x.y() - 0.5;
        const double g = std::exp(-20.0 * (dx * dx + dy * dy));
        const double rho = 1.0 + 0.2 * g, u = -dy * g, w = dx * g;
        v[0] = rho;
        v[1] = rho * u;
        v[2] = rho * w;
        v[3] = kPressure / (kGamma - 1.0) + 0.5 * rho * (u * u + w * w);
      },
      4);
  for (bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quadrilaterals" : "triangles");
    testing::internal::CaptureStdout();
    ContextScope scope(new ClosedBoxLaw(&initial), grid2d(6, 6, quads, wavy));
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(2, 1);
    const double mass = totalIntegral(a, 0), energy = totalIntegral(a, 3);
    const double momentum = std::fabs(totalIntegral(a, 1)) + std::fabs(totalIntegral(a, 2));
    const double kinetic0 = cellwiseAbsIntegral(a, 1);
    stepTimes(a, prm, 200);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(totalIntegral(a, 0), mass, 1e-13 * mass);
    EXPECT_NEAR(totalIntegral(a, 3), energy, 1e-13 * energy);
    // Not a still state: the swirl is there and moves (its x momentum per
    // cell is of the order of its start), and the box does not drift.
    EXPECT_GT(cellwiseAbsIntegral(a, 1), 0.1 * kinetic0);
    EXPECT_LT(std::fabs(totalIntegral(a, 1)) + std::fabs(totalIntegral(a, 2)), 1e-2 + momentum);
  }
}

// The plain 3-D law with every side a slip wall (tag 200: the wall's normal
// pressure, no mass, no energy, no viscous term).
class SlipBoxLaw : public NavierStokes3d {
public:
  explicit SlipBoxLaw(FieldEvaluator *initial)
      : NavierStokes3d(initial, std::map<int, bc>(), kGamma, 1.0, 100.0) {}
  void boundaryFlux(const mVector &n, int, const mPoint &p, double *U, double *F,
                    double t) const override {
    NavierStokes3d::boundaryFlux(n, 200, p, U, F, t);
  }
};

}  // namespace

// Tetrahedra at high orders (their volume rules of order 2p + 2 and face
// rules of order 2p + 1 are the collapsed products): in a box closed by slip
// walls a swirl with a density bump keeps the box's mass and total energy to
// round-off, as no mass or energy crosses such a wall and every interior
// face passes to one side what it takes from the other.
TEST(ViscousInvariants, SlipWalledBoxOfTetrahedraKeepsMassAndEnergyAtHighOrders) {
  LambdaField initial(
      [](const mPoint &x, double, double *v) {
        const double dx = x.x() - 0.5, dy = x.y() - 0.5, dz = x.z() - 0.5;
        const double g = std::exp(-8.0 * (dx * dx + dy * dy + dz * dz));
        const double rho = 1.0 + 0.2 * g, u = -dy * g, w = dx * g, s = 0.5 * dz * g;
        v[0] = rho;
        v[1] = rho * u;
        v[2] = rho * w;
        v[3] = kPressure / (kGamma - 1.0) + 0.5 * rho * (u * u + w * w + s * s);
        v[4] = rho * s;
      },
      5);
  for (int order : {5, 8}) {
    SCOPED_TRACE("order " + std::to_string(order));
    testing::internal::CaptureStdout();
    ContextScope scope(new SlipBoxLaw(&initial), grid3d(2, wavy));
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(order, 1);
    const double mass = totalIntegral(a, 0), energy = totalIntegral(a, 3);
    const double kinetic0 = cellwiseAbsIntegral(a, 1);
    stepTimes(a, prm, 10);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(totalIntegral(a, 0), mass, 1e-13 * mass);
    EXPECT_NEAR(totalIntegral(a, 3), energy, 1e-13 * energy);
    EXPECT_GT(cellwiseAbsIntegral(a, 1), 0.1 * kinetic0);
  }
}
