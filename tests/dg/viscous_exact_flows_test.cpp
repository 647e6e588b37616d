// Plane Couette flow of the Navier-Stokes law in whole runs of the residual
// and the time stepping. Between a wall at rest (y = 0) and a plane moving at
// unit speed (y = 1), with constant viscosity 1/Re and heat conductivity
// 1/(Re Pr) for the internal energy e, the steady flow is
//   u = y,   p uniform,   e = e_w + Pr/2 y (1 - y)   (isothermal wall, e(1) = e_w)
//                         e = e_w + Pr/2 (1 - y^2)   (adiabatic wall)
// by hand: the shear stress 1/Re is uniform, and the energy balance
// (e'/(Re Pr) + u u'/Re)' = 0 gives e'' = -Pr. The density is p / ((gamma - 1) e).
// The moving plane and the sides take the exact state (with its gradients)
// as the outer trace of the law's interior flux; the wall takes the law's own
// condition (tags 500 and 400).
// Also, by the total energy of closed boxes: the heat-flux wall (tag 999)
// and the isothermal wall's end state; and the conductive state of natural
// convection, at rest.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "NavierStokes.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

constexpr double kGamma = 1.4;
constexpr double kPressure = 1.0;  // e_w = 2.5: the heating of 0.125 Pr is 5 % of it
constexpr double kWallEnergy = kPressure / ((kGamma - 1.0) * 1.0);

struct Couette {
  double pr;
  bool adiabatic;
  int along;  // the moving plane's momentum component: 1 (x) or, in 3-D, 4 (z)
  double e(double y) const {
    return adiabatic ? kWallEnergy + 0.5 * pr * (1.0 - y * y) : kWallEnergy + 0.5 * pr * y * (1.0 - y);
  }
  double de(double y) const { return adiabatic ? -pr * y : 0.5 * pr * (1.0 - 2.0 * y); }
  // The conservative state and its y-derivatives (five fields: the 3-D
  // layout, whose first four are the 2-D one).
  void state(double y, double *U, double *dU) const {
    const double ee = e(y), rho = kPressure / ((kGamma - 1.0) * ee);
    const double drho = -rho * de(y) / ee;
    for (int i = 0; i < 5; ++i) U[i] = dU[i] = 0.0;
    U[0] = rho;
    U[along] = rho * y;
    U[3] = kPressure / (kGamma - 1.0) + 0.5 * rho * y * y;
    dU[0] = drho;
    dU[along] = drho * y + rho;
    dU[3] = 0.5 * drho * y * y + rho * y;
  }
};

class CouetteField : public FieldEvaluator {
public:
  // fields: the law's (5 in 3-D, whatever the plane's direction: every
  // one is set, rho w = 0 too when the plane moves along x).
  CouetteField(const Couette &c, int fields) : c(c), fields(fields) {}
  void eval(const mPoint &p, double, double *v) const override {
    double U[5], dU[5];
    c.state(p.y(), U, dU);
    for (int i = 0; i < fields; ++i) v[i] = U[i];
  }
  int order() const override { return 0; }

private:
  Couette c;
  int fields;
};

// The wall on the bottom side (model side 1, y = 0); every other side is
// given the exact state, with its gradients, as the outer trace of the law's
// interior flux. In 3-D the state carries rho w (zero) after rho E.
template <class Law>
class CouetteLaw : public Law {
public:
  CouetteLaw(FieldEvaluator *exact, const Couette &c, double re, int wallTag)
      : Law(exact, std::map<int, bc>(), kGamma, c.pr, re), c(c), wallTag(wallTag) {}
  void boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U, double *F,
                    double t) const override {
    if (tag == 1) return Law::boundaryFlux(n, wallTag, p, U, F, t);
    const int nb = this->nbFields();
    double W[4 * 5] = {}, dU[5], scratch[5];
    c.state(p.y(), W, dU);
    for (int i = nb; i < 5; ++i) W[i] = 0.0;  // 2-D: the fifth entry is a gradient's
    for (int i = 0; i < nb; ++i) W[nb + 3 * i + 1] = dU[i];
    this->riemannSolver(n, p, U, W, F, scratch);
  }

private:
  Couette c;
  int wallTag;
};

// The unit square or cube of one element kind (0 triangles, 1 quadrilaterals,
// 2 tetrahedra, 3 hexahedra), n2 cells a side in 2-D and n3 in 3-D.
mMesh *unitBox(int kind, int n2, int n3, const PointMap &map) {
  return kind == 0 ? grid2d(n2, n2, false, map)
         : kind == 1 ? grid2d(n2, n2, true, map)
         : kind == 2 ? grid3d(n3, map)
                     : hexGrid(n3, map);
}

struct Errors {
  double u, e;  // L2 over the unit square or cube
};

// mesh: 0 triangles, 1 quadrilaterals, 2 tetrahedra, 3 hexahedra, n cells a side.
Errors runCouette(int mesh, int n, int wallTag, int along, double re, double pr, double T) {
  const Couette c{pr, wallTag == 400, along};
  CouetteField exact(c, mesh >= 2 ? 5 : 4);
  ConservationLaw *law = mesh >= 2 ? static_cast<ConservationLaw *>(new CouetteLaw<NavierStokes3d>(&exact, c, re, wallTag))
                                   : new CouetteLaw<NavierStokes2d>(&exact, c, re, wallTag);
  mMesh *m = unitBox(mesh, n, n, identity);
  ContextScope scope(law, m);
  DGParameters &p = scope.param();
  p.time.nbSub = 1;
  p.time.cflMax = 0.5;
  DGAnalysis a;
  a.init(1, 1);
  stepTo(a, p, T);
  const int nb = law->nbFields();
  Errors r{0.0, 0.0};
  forEachVolumePoint<5>(a.cells, [&](const double *U, const mPoint &x, double dw) {
    const double y = x.y();
    const double du = U[c.along] / U[0] - y;
    const double m2 = U[1] * U[1] + U[2] * U[2] + (nb == 5 ? U[4] * U[4] : 0.0);
    const double de = (U[3] - 0.5 * m2 / U[0]) / U[0] - c.e(y);
    r.u += du * du * dw;
    r.e += de * de * dw;
  });
  r.u = std::sqrt(r.u);
  r.e = std::sqrt(r.e);
  return r;
}

}  // namespace

// Each wall on each kind of element, order 1, Re = 10, Pr = 0.72 (so that a
// conductivity or a heating that left out the Prandtl number, or took it
// twice, shows). The runs start from the exact flow and go on until t = 1,
// by which the discrete flow has settled near the wall. The velocity and the
// internal energy stay within 1e-3 in L2 of the exact ones: a ninetieth of
// the heating's peak Pr/8 = 0.09, a 360th of the adiabatic wall's rise Pr/2.
// Measured: at most 4.9e-4 (u) and 3.7e-4 (e), on 8 x 8 squares or
// triangles, 4^3 hexahedra and 6 x 3^3 tetrahedra; a conductivity of 1/Re
// in place of 1/(Re Pr) gives 9e-3 in e.
TEST(Couette, LinearVelocityAndViscousHeatingProfilesHold) {
  struct Case {
    int mesh, n, along;
  };
  // In 3-D the plane also moves along z, the momentum component after the
  // energy.
  const Case cases[] = {{0, 8, 1}, {1, 8, 1}, {2, 3, 1}, {3, 4, 1}, {3, 4, 4}};
  for (int wallTag : {500, 400})
    for (const Case &c : cases) {
      SCOPED_TRACE("wall " + std::to_string(wallTag) + ", mesh " + std::to_string(c.mesh) +
                   ", moving along " + (c.along == 1 ? "x" : "z"));
      testing::internal::CaptureStdout();
      const Errors r = runCouette(c.mesh, c.n, wallTag, c.along, 10.0, 0.72, 1.0);
      testing::internal::GetCapturedStdout();
      EXPECT_LT(r.u, 1e-3);
      EXPECT_LT(r.e, 1e-3);
    }
}

namespace {

// A box closed by walls: the bottom (model side 1) and, when `topHeated`, the
// top (model side 3 in 2-D and 3-D) are heat-flux walls (tag 999), every
// other side an adiabatic no-slip wall (400).
template <class Law>
class HeatedBoxLaw : public Law {
public:
  template <class... A>
  HeatedBoxLaw(bool topHeated, A &&...a) : Law(std::forward<A>(a)...), topHeated(topHeated) {}
  void boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U, double *F,
                    double t) const override {
    const bool heated = tag == 1 || (topHeated && tag == 3);
    Law::boundaryFlux(n, heated ? 999 : 400, p, U, F, t);
  }

private:
  bool topHeated;
};

}  // namespace

// The heat-flux wall passes the energy flux n_y Q / (gamma - 1) (Q the
// Reynolds number of the plain form, the Quorl number of the convection
// form) and no mass: into the gas through a bottom wall, out of it through a
// top one. In a closed box the total energy grows by exactly that flux times
// the wall's area and the time, to round-off, and the mass stays.
TEST(HeatFluxWall, TotalEnergyGrowsByTheWallsFlux) {
  constexpr double kP = 5.0;
  LambdaField rest2d([](const mPoint &, double, double *v) { v[0] = 1, v[1] = v[2] = 0, v[3] = kP / 0.4; }, 0);
  LambdaField rest3d([](const mPoint &, double, double *v) { v[0] = 1, v[1] = v[2] = v[4] = 0, v[3] = kP / 0.4; }, 0);
  struct Case {
    const char *name;
    int mesh;  // 0 triangles, 1 quadrilaterals, 2 tetrahedra, 3 hexahedra
    bool convection;
    bool topHeated;
    double q;  // the law's Q
  };
  const Case cases[] = {
      {"plain form, triangles", 0, false, false, 1.0},
      {"plain form, quadrilaterals, top heated too", 1, false, true, 1.0},
      {"convection form, quadrilaterals", 1, true, false, 2.0},
      {"plain form, tetrahedra", 2, false, false, 1.0},
      {"plain form, hexahedra", 3, false, false, 1.0},
      {"plain form, hexahedra, top heated too", 3, false, true, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool threeD = c.mesh >= 2;
    ConservationLaw *law;
    if (threeD)
      law = new HeatedBoxLaw<NavierStokes3d>(c.topHeated, &rest3d, std::map<int, bc>(), kGamma, 1.0, c.q);
    else if (c.convection)
      law = new HeatedBoxLaw<NavierStokes2d>(c.topHeated, false, kGamma, std::map<int, bc>(), &rest2d,
                                             true, false, c.q, 1.0);
    else
      law = new HeatedBoxLaw<NavierStokes2d>(c.topHeated, &rest2d, std::map<int, bc>(), kGamma, 1.0, c.q);
    mMesh *mesh = unitBox(c.mesh, 4, 2, wavy);
    testing::internal::CaptureStdout();
    ContextScope scope(law, mesh);
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(1, 1);
    const double mass = totalIntegral(a, 0), energy = totalIntegral(a, 3);
    const double t = stepTimes(a, prm, 40);
    testing::internal::GetCapturedStdout();
    // The wavy map keeps the unit box: the bottom (and top) have unit area.
    const double gained = c.topHeated ? 0.0 : t * c.q / (kGamma - 1.0);
    EXPECT_GT(t, 0.0);
    EXPECT_NEAR(totalIntegral(a, 0), mass, 1e-13 * mass);
    EXPECT_NEAR(totalIntegral(a, 3) - energy, gained, 1e-12 * energy) << "time " << t;
  }
}

namespace {

// The convection form with gravity and the heat-flux wall (999) on the
// bottom and the top, adiabatic no-slip walls (400) on the other sides.
template <class Law>
class ConductingBoxLaw : public Law {
public:
  ConductingBoxLaw(FieldEvaluator *initial, double q)
      : Law(false, kGamma, std::map<int, bc>(), initial, true, false, q, 1.0) {}
  void boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U, double *F,
                    double t) const override {
    Law::boundaryFlux(n, tag == 1 || tag == 3 ? 999 : 400, p, U, F, t);
  }
};

}  // namespace

// The conductive state of natural convection: gas at rest, unit density,
// pressure p = (2 - y) q in balance with the gravity q (the source -rho q of
// the y momentum), internal energy p / (gamma - 1) falling linearly, so that
// the conducted heat q / (gamma - 1) per unit area is uniform: the heat-flux
// walls pass exactly that in at the bottom and out at the top. Every field is
// linear, so order 1 holds it exactly: the gas stays at rest to round-off
// over these steps, however unstable the state is over a long run (at the
// Quorl number 1e5 problem 10's round-off grows into convection cells).
TEST(NaturalConvection, ConductiveStateStaysAtRest) {
  constexpr double q = 1e5;
  LambdaField conductive2d(
      [](const mPoint &x, double, double *v) {
        v[0] = 1.0, v[1] = v[2] = 0.0, v[3] = (2.0 - x.y()) * q / (kGamma - 1.0);
      },
      1);
  LambdaField conductive3d(
      [](const mPoint &x, double, double *v) {
        v[0] = 1.0, v[1] = v[2] = v[4] = 0.0, v[3] = (2.0 - x.y()) * q / (kGamma - 1.0);
      },
      1);
  for (int mesh : {0, 1, 2, 3}) {
    SCOPED_TRACE(mesh);
    ConservationLaw *law = mesh >= 2 ? static_cast<ConservationLaw *>(new ConductingBoxLaw<NavierStokes3d>(&conductive3d, q))
                                     : new ConductingBoxLaw<NavierStokes2d>(&conductive2d, q);
    mMesh *m = unitBox(mesh, 4, 2, wavy);
    testing::internal::CaptureStdout();
    ContextScope scope(law, m);
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(1, 1);
    const double t = stepTimes(a, prm, 100);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(t, 0.0);
    // The speed of the gas against the sound speed sqrt(gamma (gamma - 1) e),
    // some 400 at the bottom: at rest to round-off (measured: at most 2e-11;
    // without the Quorl number on the 3-D gravity, 70).
    double fastest = 0.0;
    const int nb = law->nbFields();
    for (const DGCell *c : a.cells)
      for (int k = 0; k < c->nbPtGauss(); ++k) {
        double U[5] = {};
        c->interpolate(U, c->pt(k)->phi);
        const double m2 = U[1] * U[1] + U[2] * U[2] + (nb == 5 ? U[4] * U[4] : 0.0);
        fastest = std::fmax(fastest, std::sqrt(m2) / U[0]);
      }
    EXPECT_LT(fastest, 1e-9);
  }
}

namespace {

// A box whose bottom (model side 1) is an isothermal wall (tag 500), every
// other side an adiabatic no-slip wall (400).
template <class Law>
class CoolingBoxLaw : public Law {
public:
  explicit CoolingBoxLaw(FieldEvaluator *field) : Law(field, std::map<int, bc>(), kGamma, 1.0, 1.0) {}
  void boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U, double *F,
                    double t) const override {
    Law::boundaryFlux(n, tag == 1 ? 500 : 400, p, U, F, t);
  }
};

}  // namespace

// The isothermal wall takes its temperature from the law's far field at the
// wall: gas at rest, hotter than the wall (internal energy 3 against 2),
// cools until all of it is at the wall's temperature and at rest, the mass
// kept. Its total energy then is the mass times the wall's internal energy,
// 1 x 2 in the unit box: the wall has taken the heat 1. At Reynolds and
// Prandtl numbers 1 the heat diffuses across the box in a time of order 1;
// the weakly imposed wall temperature makes the last of it go at a rate of
// about 0.5 (on 4 x 4 cells 7e-6 of the heat is left at t = 12): by t = 20
// the energy is the wall's to within 1e-6 of the heat (measured on these
// coarse boxes: 8e-9 triangles, 1e-11 squares, 2e-9 hexahedra).
TEST(IsothermalWall, GasCoolsToTheWallsTemperature) {
  constexpr double eWall = 2.0, eGas = 3.0;
  // The wall (y = 0) at eWall, the gas inside (where the cells' points lie)
  // at eGas; both at rest with unit density.
  LambdaField field2d([](const mPoint &x, double, double *v) { v[0] = 1, v[1] = v[2] = 0, v[3] = x.y() == 0.0 ? eWall : eGas; }, 0);
  LambdaField field3d([](const mPoint &x, double, double *v) { v[0] = 1, v[1] = v[2] = v[4] = 0, v[3] = x.y() == 0.0 ? eWall : eGas; }, 0);
  for (int mesh : {0, 1, 3}) {
    SCOPED_TRACE(mesh);
    ConservationLaw *law = mesh >= 2 ? static_cast<ConservationLaw *>(new CoolingBoxLaw<NavierStokes3d>(&field3d))
                                     : new CoolingBoxLaw<NavierStokes2d>(&field2d);
    mMesh *m = unitBox(mesh, 2, 2, wavy);
    testing::internal::CaptureStdout();
    ContextScope scope(law, m);
    DGParameters &prm = scope.param();
    prm.time.nbSub = 1;
    prm.time.cflMax = 0.3;
    DGAnalysis a;
    a.init(1, 1);
    const double mass = totalIntegral(a, 0), energy = totalIntegral(a, 3);
    const double T = 20.0;
    stepTo(a, prm, T);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(mass, 1.0, 1e-12);
    EXPECT_NEAR(energy, eGas, 1e-12);
    EXPECT_NEAR(totalIntegral(a, 0), mass, 1e-12);
    EXPECT_NEAR(totalIntegral(a, 3), mass * eWall, 1e-6 * (eGas - eWall));
  }
}

namespace {

// L2 norm over the box of the rate of change, over one short step, of the
// projected steady Couette flow (adiabatic wall on y = 0): the scheme's
// residual of the exact flow, all five fields.
double couetteRate(int mesh, int n, int order, double dt) {
  const Couette c{0.72, true, 1};
  CouetteField exact(c, 5);
  ContextScope scope(new CouetteLaw<NavierStokes3d>(&exact, c, 10.0, 400), unitBox(mesh, n, n, identity));
  DGParameters &p = scope.param();
  p.time.nbSub = 1;
  p.time.cflMax = 0.5;
  DGAnalysis a;
  a.init(order, 1);
  std::vector<double> before;
  forEachVolumePoint<5>(a.cells, [&](const double *U, const mPoint &, double) {
    for (int f = 0; f < 5; ++f) before.push_back(U[f]);
  });
  stepTo(a, p, dt);
  double s = 0.0;
  std::size_t i = 0;
  forEachVolumePoint<5>(a.cells, [&](const double *U, const mPoint &, double dw) {
    for (int f = 0; f < 5; ++f, ++i) s += (U[f] - before[i]) * (U[f] - before[i]) * dw;
  });
  return std::sqrt(s) / dt;
}

}  // namespace

// The Couette flow is analytic (its density p / ((gamma - 1) e), e a
// quadratic bounded away from 0), so on a fixed mesh the residual of its
// projection falls geometrically with the order: the viscous stress, the
// heat flux, the viscous heating, the wall's condition and the face
// penalty, with the volume and face rules of the high orders, all stay
// consistent. 6 x 2^3 tetrahedra and 2^3 hexahedra, orders 1 to 8. Each
// order gains at least a factor 5 and order 8 a factor 1e7 over order 1
// (measured: 7.4 to 14 per order, 2.4e-8 on tetrahedra and 5e-8 on
// hexahedra overall); triangle rules of four degrees too low above order 6
// (the tetrahedra's faces from order 3 of the basis) leave order 3 four
// times above order 2 and order 8 at 3.8e-7 of order 1.
TEST(Couette, ResidualOfTheExactFlowFallsGeometricallyWithTheOrder) {
  for (int mesh : {2, 3}) {
    SCOPED_TRACE(mesh == 2 ? "tetrahedra" : "hexahedra");
    double first = 0.0, previous = 0.0;
    for (int order = 1; order <= 8; ++order) {
      SCOPED_TRACE("order " + std::to_string(order));
      testing::internal::CaptureStdout();
      const double r = couetteRate(mesh, 2, order, 1e-6);
      testing::internal::GetCapturedStdout();
      if (order == 1) {
        first = r;
      } else {
        EXPECT_LT(r, previous / 5.0);
      }
      if (order == 8) {
        EXPECT_LT(r, 1e-7 * first);
      }
      previous = r;
    }
  }
}
