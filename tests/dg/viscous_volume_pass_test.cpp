// The viscous volume pass: on hexahedra, and on tetrahedra from order 4, it
// goes one direction at a time (states and gradients, then the sums),
// elsewhere point by point. Either
// way it must give the quadrature sum that defines it, sum over the points
// of w detJ ((Fi(U) + Fv(U, grad U)) . grad phi_j + S(U, grad U) phi_j),
// with grad U and grad phi_j physical gradients; and on a trilinear
// hexahedron or a tetrahedron a state linear in x (which the basis holds
// exactly) has a constant gradient, so a purely diffusive law's residual is
// the boundary flux of its constant viscous flux (divergence theorem).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "DGAnalysisPasses.h"
#include "GaussQuadrature.h"
#include "NavierStokes.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

// Three fields: advected (F_f = a_f U_f), diffused with a coupling to the
// next field (Fv_f = -nu_f grad U_f - mu grad U_f+1) and a source that reads
// the gradients (S_f = -s_f U_f + b_f . grad U_f).
class ViscousLinearLaw : public AdvectionLaw {
public:
  ViscousLinearLaw() : AdvectionLaw(3) {}
  double a[3][3] = {{0.7, -1.3, 0.4}, {-0.2, 0.5, 1.1}, {1.6, 0.3, -0.9}};
  double nu[3] = {0.3, 0.05, 1.2};
  double mu = 0.2;
  double s[3] = {0.25, -0.5, 1.5};
  double b[3][3] = {{0.1, 0.4, -0.3}, {0.6, -0.2, 0.2}, {-0.5, 0.3, 0.7}};
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override {
    flux = mVector(a[i][0], a[i][1], a[i][2]) * U[i];
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < 3; ++i) Fi(i, p, U, flux[i]);
  }
  bool isViscous() const override { return true; }
  bool needTheHigherOrderGradients() const override { return true; }
  void Fv(const mPoint &, const double *, const mVector *G, mVector *flux) const override {
    for (int i = 0; i < 3; ++i) flux[i] = G[i] * -nu[i] + G[(i + 1) % 3] * -mu;
  }
  void RHS(const double *U, const mVector *G, const mPoint &, double *S) const override {
    for (int i = 0; i < 3; ++i) S[i] = -s[i] * U[i] + (G ? mVector(b[i][0], b[i][1], b[i][2]) * G[i] : 0.0);
  }
  bool hasSource() const override { return true; }
};

struct Cells {
  mMesh mesh{1};
  gEntity *g3 = mesh.getGEntity(1, 3);
  int next = 1;
  // a + s e1 + t e2 + r e3 for s, t, r in [0, 1]; the last vertex moved by
  // `skew` (a trilinear map).
  mEntity *hex(mPoint a, mVector e1, mVector e2, mVector e3, mVector skew) {
    auto at = [&](int s, int t, int r) { return a + e1 * s + e2 * t + e3 * r; };
    const mPoint q[8] = {at(0, 0, 0), at(1, 0, 0), at(1, 1, 0), at(0, 1, 0),
                         at(0, 0, 1), at(1, 0, 1), at(1, 1, 1) + skew, at(0, 1, 1)};
    mVertex *w[8];
    for (int i = 0; i < 8; ++i) w[i] = mesh.createVertex(next++, q[i](0), q[i](1), q[i](2), g3);
    return mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
  }
  mEntity *tet(mPoint a, mPoint b, mPoint c, mPoint d) {
    mVertex *w[4];
    const mPoint q[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) w[i] = mesh.createVertex(next++, q[i](0), q[i](1), q[i](2), g3);
    return mesh.createTetWithVertices(w[0], w[1], w[2], w[3], g3);
  }
};

std::vector<double> viscousPass(DGCell *cell, const ConservationLaw &law) {
  std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
  ComputeVolumeContributionViscous volume{};
  volume.n = law.nbFields();
  volume.level = -1;
  volume.law = &law;
  volume(cell);
  return std::vector<double>(cell->rhs.begin(), cell->rhs.end());
}

// The sum that defines the pass, point by point with physical gradients.
std::vector<double> quadratureSum(DGCell *cell, const ConservationLaw &law) {
  const int nb = cell->nbFcts, nf = law.nbFields();
  std::vector<double> r(nb * nf, 0.0);
  std::vector<mVector> dphi(nb);
  for (int k = 0; k < cell->nbPtGauss(); ++k) {
    const RulePoint &rp = cell->rule[k];
    const std::vector<double> &phi = cell->gaussPoints[k].phi;
    cell->physicalGradients(k, dphi.data());
    double U[6] = {0, 0, 0, 0, 0, 0}, S[6], x, y, z;
    mVector G[6], F[6], V[6];
    for (int f = 0; f < nf; ++f)
      for (int j = 0; j < nb; ++j) {
        U[f] += cell->coef0[f * nb + j] * phi[j];
        G[f] += dphi[j] * cell->coef0[f * nb + j];
      }
    cell->getMapping()->eval(rp.u, rp.v, rp.w, x, y, z);
    const mPoint X(x, y, z);
    law.Fi(X, U, F);
    law.Fv(X, U, G, V);
    law.RHS(U, G, X, S);
    const double w = rp.weight * cell->jacDetAt(k);
    for (int f = 0; f < nf; ++f)
      for (int j = 0; j < nb; ++j) r[f * nb + j] += w * ((F[f] + V[f]) * dphi[j] + S[f] * phi[j]);
  }
  return r;
}

void expectClose(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  double scale = 0.0;
  for (double x : want) scale = std::max(scale, std::fabs(x));
  ASSERT_GT(scale, 0.0);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * scale) << "entry " << i;
}

// Coefficients with no structure the pass could lean on.
void fillCoefficients(DGCell *cell) {
  const int n = cell->nbFcts * cell->nbFieldCount;
  for (int i = 0; i < n; ++i) cell->coef0[i] = std::sin(1.7 * i + 0.3) / (1.0 + 0.2 * (i % cell->nbFcts));
}

const mVector kE1(1.5, 0.2, 0.0), kE2(0.3, 1.2, 0.1), kE3(0.1, 0.2, 1.1);

// Hexahedra of every order through 8, trilinear and affine (the pass's
// sizes differ: the rules of trilinear cells have more points), and
// tetrahedra, against the quadrature sum.
TEST(ViscousVolumePass, HexahedraAndTetrahedraMatchTheirQuadrature) {
  ViscousLinearLaw law;
  LawScope scope(&law);
  for (int p = 1; p <= 8; ++p)
    for (bool curved : {true, false}) {
      if (!curved && p % 2 == 0 && p > 2) continue;  // affine: orders 1, 2, 3, 5, 7
      SCOPED_TRACE(testing::Message() << (curved ? "trilinear" : "affine") << " hexahedron, order " << p);
      Cells h;
      DGCell *hex = makeCell(h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3,
                                   curved ? mVector(0.4, -0.3, 0.5) : mVector(0, 0, 0)),
                             p, true);
      ASSERT_EQ(hex->affine, !curved);
      fillCoefficients(hex);
      expectClose(viscousPass(hex, law), quadratureSum(hex, law), 1e-12);
    }
  // Tetrahedra: point by point to order 3, one direction at a time on the
  // collapsed rule from order 4 (a skewed cell and a sliver).
  const mPoint skewed[4] = {mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2), mPoint(0.2, 0.3, 1.4)};
  const mPoint sliver[4] = {mPoint(0, 0, 0), mPoint(1, 0, 0), mPoint(0, 1, 0), mPoint(0.45, 0.5, 0.04)};
  for (const mPoint *v : {skewed, sliver})
    for (int p = 1; p <= 8; ++p) {
      if (v == sliver && p < 4) continue;
      SCOPED_TRACE(testing::Message() << (v == skewed ? "skewed" : "sliver") << " tetrahedron, order " << p);
      Cells h;
      DGCell *tet = makeCell(h.tet(v[0], v[1], v[2], v[3]), p, true);
      fillCoefficients(tet);
      expectClose(viscousPass(tet, law), quadratureSum(tet, law), 1e-12);
    }
}

// Fields that do not meet: field f (numbered from `first`) advected,
// diffused and with a source that reads its gradient, each with its own
// numbers.
class UncoupledViscousLaw : public AdvectionLaw {
public:
  UncoupledViscousLaw(int fields, int first) : AdvectionLaw(fields), first_(first) {}
  mVector a(int i) const {
    const int g = first_ + i;
    return mVector(0.7 - 0.3 * g, -1.3 + 0.4 * g, 0.4 + 0.2 * g);
  }
  double nu(int i) const { return 0.3 + 0.1 * (first_ + i); }
  double s(int i) const { return 0.25 - 0.2 * (first_ + i); }
  mVector b(int i) const {
    const int g = first_ + i;
    return mVector(0.1 * g, 0.4 - 0.1 * g, -0.3 + 0.05 * g);
  }
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override { flux = a(i) * U[i]; }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < fields_; ++i) Fi(i, p, U, flux[i]);
  }
  bool isViscous() const override { return true; }
  bool needTheHigherOrderGradients() const override { return true; }
  void Fv(const mPoint &, const double *, const mVector *G, mVector *flux) const override {
    for (int i = 0; i < fields_; ++i) flux[i] = G[i] * -nu(i);
  }
  void RHS(const double *U, const mVector *G, const mPoint &, double *S) const override {
    for (int i = 0; i < fields_; ++i) S[i] = -s(i) * U[i] + (G ? b(i) * G[i] : 0.0);
  }
  bool hasSource() const override { return true; }

private:
  int first_;
};

// From order 4 the tetrahedra's states and gradients go four fields at a
// time in lanes and a field left over with four columns of points side by
// side: every field of a run of five or six (one or two left over) must get,
// to the bit, the residual it gets alone (where it goes the second way), and
// the quadrature sum.
TEST(ViscousVolumePass, TetrahedraGiveEachFieldTheBitsItHasAlone) {
  const mPoint v[4] = {mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2), mPoint(0.2, 0.3, 1.4)};
  for (const int fields : {5, 6})
    for (int p = 4; p <= 8; ++p) {
      SCOPED_TRACE(testing::Message() << fields << " fields, order " << p);
      UncoupledViscousLaw law(fields, 0);
      Cells h;
      std::vector<double> all;
      int nb = 0;
      {
        LawScope scope(&law);
        DGCell *tet = makeCell(h.tet(v[0], v[1], v[2], v[3]), p, true);
        fillCoefficients(tet);
        nb = tet->nbFcts;
        all = viscousPass(tet, law);
        expectClose(all, quadratureSum(tet, law), 1e-12);
        for (int f = 0; f < fields; ++f) {
          UncoupledViscousLaw one(1, f);
          LawScope oneScope(&one);
          DGCell *alone = makeCell(h.tet(v[0], v[1], v[2], v[3]), p, true);
          std::copy(tet->coef0 + f * nb, tet->coef0 + (f + 1) * nb, alone->coef0);
          const std::vector<double> want = viscousPass(alone, one);
          for (int j = 0; j < nb; ++j) EXPECT_EQ(all[f * nb + j], want[j]) << "field " << f << ", function " << j;
        }
      }
    }
}

// The same law with fluxes and sources that vary over space: the passes
// must hand each point's own physical point to the law.
class ViscousPointLaw : public ViscousLinearLaw {
public:
  static double factor(const mPoint &x) { return 1.0 + 0.3 * x(0) - 0.2 * x(1) + 0.5 * x(2); }
  void Fi(int i, const mPoint &x, const double *U, mVector &flux) const override {
    flux = mVector(a[i][0], a[i][1], a[i][2]) * (U[i] * factor(x));
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < 3; ++i) Fi(i, p, U, flux[i]);
  }
  void RHS(const double *U, const mVector *G, const mPoint &x, double *S) const override {
    ViscousLinearLaw::RHS(U, G, x, S);
    for (int i = 0; i < 3; ++i) S[i] += (i + 1) * (0.4 * x(0) + 0.1 * x(1) - 0.7 * x(2) * x(2));
  }
};

// Hexahedra (orders 1 to 5, trilinear and affine) and tetrahedra (orders 1
// to 5) that keep their points' coordinates: against the quadrature sum,
// whose points come from the mapping.
TEST(ViscousVolumePass, LawThatReadsThePointGetsEachPointsOwn) {
  ViscousPointLaw law;
  LawScope scope(&law);
  for (int p = 1; p <= 5; ++p)
    for (int kind : {0, 1, 2}) {  // trilinear hexahedron, affine hexahedron, tetrahedron
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", order " << p);
      Cells h;
      mEntity *e = kind == 2 ? h.tet(mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2),
                                     mPoint(0.2, 0.3, 1.4))
                             : h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3,
                                     kind == 0 ? mVector(0.4, -0.3, 0.5) : mVector(0, 0, 0));
      DGCell *cell = makeCell(e, p, true);
      ASSERT_EQ(cell->pointCoords.size(), 3 * static_cast<std::size_t>(cell->nbPtGauss()) + 3);
      fillCoefficients(cell);
      expectClose(viscousPass(cell, law), quadratureSum(cell, law), 1e-12);
    }
}

// NavierStokes3d in the plain form and in the convection form with gravity
// (a source), each beside a law derived from it, which gives no terms in
// lanes (the passes then ask it point by point), and a smooth flow.
struct NavierStokesForms {
  struct DerivedNs : NavierStokes3d {
    using NavierStokes3d::NavierStokes3d;
  };
  FunctionField far{{[](double, double, double) { return 1.0; }, [](double, double, double) { return 0.0; },
                     [](double, double, double) { return 0.0; }, [](double, double, double) { return 2.5; },
                     [](double, double, double) { return 0.0; }},
                    0};
  const std::map<int, bc> none{};
  NavierStokes3d plain{&far, none, 1.4, 0.72, 80.0}, convection{false, 1.4, none, &far, true, false, 6.5, 0.7};
  DerivedNs plainDerived{&far, none, 1.4, 0.72, 80.0},
      convectionDerived{false, 1.4, none, &far, true, false, 6.5, 0.7};
  FunctionField flow{{[](double x, double y, double z) { return 1.0 + 0.2 * std::sin(x + 2 * y - z); },
                      [](double x, double y, double z) { return 0.4 * std::cos(2 * x - y) + 0.1 * z; },
                      [](double x, double y, double z) { return -0.3 + 0.2 * std::sin(3 * z + x * y); },
                      [](double x, double y, double z) { return 3.0 + 0.3 * std::cos(x * z + y); },
                      [](double x, double y, double z) { return 0.25 * std::sin(y - z) * (1.0 + x); }},
                     4};
  NavierStokes3d &lanes(int form) { return form == 0 ? plain : convection; }
  const NavierStokes3d &points(int form) const {
    return form == 0 ? static_cast<const NavierStokes3d &>(plainDerived) : convectionDerived;
  }
};

// Both routes of a cell (terms in lanes, and point by point) must give the
// same bits, and the quadrature sum.
void expectLanesAreThePointCalls(DGCell *cell, NavierStokesForms &ns, int form) {
  ASSERT_EQ(cell->nbFieldCount, 5);
  cell->L2ProjInitial(&ns.flow);
  const std::vector<double> got = viscousPass(cell, ns.lanes(form)), want = viscousPass(cell, ns.points(form));
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);
  expectClose(got, quadratureSum(cell, ns.lanes(form)), 1e-12);
}

// The same on a hexahedron of order p, trilinear (curved) or affine.
void expectHexLanesAreThePointCalls(NavierStokesForms &ns, int form, int p, bool curved) {
  SCOPED_TRACE(testing::Message() << (form == 0 ? "plain" : "convection") << ", "
                                  << (curved ? "trilinear" : "affine") << " hexahedron, order " << p);
  Cells h;
  DGCell *hex = makeCell(h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3,
                               curved ? mVector(0.4, -0.3, 0.5) : mVector(0, 0, 0)),
                         p, true);
  expectLanesAreThePointCalls(hex, ns, form);
}

// NavierStokes3d gives its terms in lanes, which the hexahedron pass takes
// at orders 2 to 4; a law derived from it gives none, and the pass asks it
// point by point. Both routes must give the same bits, and the quadrature
// sum, in the plain form and in the convection form with gravity (a source),
// on trilinear and affine hexahedra of a smooth flow.
TEST(ViscousVolumePass, NavierStokesTermsInLanesGiveThePointCallsBits) {
  NavierStokesForms ns;
  for (int form = 0; form < 2; ++form) {
    ASSERT_TRUE(ns.lanes(form).viscousTermsInLanes());
    ASSERT_FALSE(ns.points(form).viscousTermsInLanes());
    LawScope scope(&ns.lanes(form));
    for (int p = 2; p <= 4; ++p)
      for (bool curved : {true, false}) expectHexLanesAreThePointCalls(ns, form, p, curved);
  }
}

// The same on tetrahedra of orders 1 to 6 (eight points to a call of the
// law; at orders 2 and 3 the states and gradients eight points at a time
// from basis tables shared by the cells of a rule, so a second cell of
// another shape, a sliver turned the other way, takes the tables the first
// made; on the collapsed rule from order 4, its states laid out point after
// point) and on hexahedra of orders 6 to 8 (sizes known when compiled, the
// states field after field) and a trilinear one of order 9 (the pass of
// sizes read at run time, point after point).
TEST(ViscousVolumePass, NavierStokesTermsInLanesOnTetrahedraGiveThePointCallsBits) {
  NavierStokesForms ns;
  const mPoint skewed[4] = {mPoint(0.2, -0.1, 0.05), mPoint(1.1, 0.3, -0.2), mPoint(0.4, 1.2, 0.3),
                            mPoint(-0.1, 0.5, 1.3)};
  const mPoint sliver[4] = {mPoint(0, 0, 0), mPoint(0, 1, 0), mPoint(1, 0, 0), mPoint(0.45, 0.5, -0.04)};
  for (int form = 0; form < 2; ++form) {
    LawScope scope(&ns.lanes(form));
    for (int p = 1; p <= 6; ++p)
      for (const mPoint *v : {skewed, sliver}) {
        SCOPED_TRACE(testing::Message() << (form == 0 ? "plain" : "convection") << ", "
                                        << (v == skewed ? "skewed" : "sliver") << " tetrahedron, order " << p);
        Cells h;
        DGCell *tet = makeCell(h.tet(v[0], v[1], v[2], v[3]), p, true);
        expectLanesAreThePointCalls(tet, ns, form);
      }
    for (int p = 6; p <= 9; ++p)
      for (bool curved : {true, false})
        if (p < 9 || curved) expectHexLanesAreThePointCalls(ns, form, p, curved);
  }
}

// NavierStokes2d gives its terms in lanes (a law derived from it does
// not): the states and gradients eight points at a time from the rule's
// tables, with one inverse Jacobian on affine cells (triangles, a
// parallelogram) and one per point on quadrilaterals whose sides meet at
// angles; a second cell of another shape takes the tables the first made,
// and at the higher orders a quadrilateral's points fill more than one
// block of eight. Both routes must give the same bits, and the quadrature sum, in
// the plain form and in the convection form with gravity.
TEST(ViscousVolumePass, PlaneNavierStokesTermsInLanesGiveThePointCallsBits) {
  struct DerivedNs : NavierStokes2d {
    using NavierStokes2d::NavierStokes2d;
  };
  FunctionField far{{[](double, double, double) { return 1.0; }, [](double, double, double) { return 0.0; },
                     [](double, double, double) { return 0.0; }, [](double, double, double) { return 2.5; }},
                    0};
  FunctionField flow{{[](double x, double y, double) { return 1.0 + 0.2 * std::sin(x + 2 * y); },
                      [](double x, double y, double) { return 0.4 * std::cos(2 * x - y) - 0.1 * y; },
                      [](double x, double y, double) { return -0.3 + 0.2 * std::sin(3 * y + x * y); },
                      [](double x, double y, double) { return 3.0 + 0.3 * std::cos(x * y + y); }},
                     4};
  const std::map<int, bc> none{};
  NavierStokes2d plain{&far, none, 1.4, 0.72, 80.0}, convection{false, 1.4, none, &far, true, false, 6.5, 0.7};
  DerivedNs plainDerived{&far, none, 1.4, 0.72, 80.0},
      convectionDerived{false, 1.4, none, &far, true, false, 6.5, 0.7};
  for (int form = 0; form < 2; ++form) {
    NavierStokes2d &lanes = form == 0 ? plain : convection;
    const NavierStokes2d &points = form == 0 ? static_cast<NavierStokes2d &>(plainDerived) : convectionDerived;
    ASSERT_TRUE(lanes.viscousTermsInLanes());
    ASSERT_FALSE(points.viscousTermsInLanes());
    LawScope scope(&lanes);
    for (int p = 1; p <= 4; ++p)
      // two triangles of other shapes, two quadrilaterals no two of whose
      // sides are parallel (the second turned, its first vertex elsewhere),
      // a parallelogram
      for (int shape : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << (form == 0 ? "plain" : "convection") << ", shape " << shape << ", order "
                                        << p);
        mMesh mesh(1);
        gEntity *g2 = mesh.getGEntity(1, 2);
        mVertex *a = mesh.createVertex(1, 0.1, -0.2, 0.0, g2), *b = mesh.createVertex(2, 1.3, 0.1, 0.0, g2),
                *c = mesh.createVertex(3, 1.1, 1.4, 0.0, g2), *d = mesh.createVertex(4, -0.2, 0.9, 0.0, g2),
                *e5 = mesh.createVertex(5, 2.0, 1.6, 0.0, g2), *q = mesh.createVertex(6, 1.0, 1.2, 0.0, g2);
        mEntity *e = shape == 4   ? mesh.createFaceWithVertices(a, b, q, d, g2)
                     : shape == 3 ? mesh.createFaceWithVertices(b, e5, c, d, g2)
                     : shape == 2 ? mesh.createFaceWithVertices(a, b, c, d, g2)
                     : shape == 1 ? mesh.createFaceWithVertices(c, d, b, g2)
                                  : mesh.createFaceWithVertices(a, b, c, g2);
        DGCell *cell = makeCell(e, p, true);
        ASSERT_EQ(cell->nbFieldCount, 4);
        ASSERT_EQ(cell->affine, shape != 2 && shape != 3);
        cell->L2ProjInitial(&flow);
        const std::vector<double> got = viscousPass(cell, lanes), want = viscousPass(cell, points);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0);
        expectClose(got, quadratureSum(cell, lanes), 1e-12);
      }
  }
}

// Four or five fields coupled in a ring, in the plane: each field's
// advection, diffusion, coupling to the next field's gradient and source
// differ, so fields taken for one another or a gradient component taken for
// another change the residual.
class PlanarRingLaw : public AdvectionLaw {
public:
  explicit PlanarRingLaw(int fields) : AdvectionLaw(fields) {}
  static double c(int i, int k) { return std::sin(1.3 * i + 0.7 * k + 0.2); }
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override {
    flux = mVector(c(i, 0), c(i, 1), 0.0) * U[i];
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < fields_; ++i) Fi(i, p, U, flux[i]);
  }
  bool isViscous() const override { return true; }
  bool needTheHigherOrderGradients() const override { return true; }
  void Fv(const mPoint &, const double *, const mVector *G, mVector *flux) const override {
    for (int i = 0; i < fields_; ++i)
      flux[i] = G[i] * -(1.1 + c(i, 2)) + mVector(G[(i + 1) % fields_](1), G[(i + 1) % fields_](0), 0.0) * c(i, 3);
  }
  void RHS(const double *U, const mVector *G, const mPoint &, double *S) const override {
    for (int i = 0; i < fields_; ++i) S[i] = c(i, 4) * U[i] + (G ? mVector(c(i, 5), c(i, 6), 0.0) * G[i] : 0.0);
  }
  bool hasSource() const override { return true; }
};

// Triangles and quadrilaterals in the plane, orders 1 to 5 (basis sizes the
// pass unrolls and others), four and five fields, against the quadrature
// sum: an affine triangle and a quadrilateral no two of whose sides are
// parallel (an inverse Jacobian per point).
TEST(ViscousVolumePass, PlanarCellsOfFourAndFiveFieldsMatchTheirQuadrature) {
  for (int fields : {4, 5}) {
    PlanarRingLaw law(fields);
    LawScope scope(&law);
    for (int p = 1; p <= 5; ++p)
      for (bool quad : {false, true}) {
        SCOPED_TRACE(testing::Message() << fields << " fields, " << (quad ? "quadrilateral" : "triangle") << ", order "
                                        << p);
        mMesh mesh(1);
        gEntity *g2 = mesh.getGEntity(1, 2);
        mVertex *a = mesh.createVertex(1, 0.1, -0.2, 0.0, g2), *b = mesh.createVertex(2, 1.3, 0.1, 0.0, g2),
                *c = mesh.createVertex(3, 1.1, 1.4, 0.0, g2), *d = mesh.createVertex(4, -0.2, 0.9, 0.0, g2);
        mEntity *e = quad ? mesh.createFaceWithVertices(a, b, c, d, g2) : mesh.createFaceWithVertices(a, b, c, g2);
        DGCell *cell = makeCell(e, p, true);
        ASSERT_EQ(cell->nbFieldCount, fields);
        ASSERT_EQ(cell->affine, !quad);
        fillCoefficients(cell);
        expectClose(viscousPass(cell, law), quadratureSum(cell, law), 1e-12);
      }
  }
}

// A law of diffusion alone: Fv_f = -nu_f grad U_f.
class DiffusionLaw : public ViscousLinearLaw {
public:
  DiffusionLaw() {
    for (auto &row : a) std::fill(row, row + 3, 0.0);
    mu = 0.0;
  }
  void RHS(const double *, const mVector *, const mPoint &, double *S) const override { S[0] = S[1] = S[2] = 0.0; }
  bool hasSource() const override { return false; }
};

// U_f = alpha_f + beta_f . x on a trilinear hexahedron: x(u, v, w) is
// trilinear, so U_f is in the basis from order 1; its coefficients come from
// the cell's own projection. Fv_f = -nu_f beta_f is constant, and the
// residual of phi_j is the flux of Fv_f through the boundary weighted by
// phi_j, here by Gauss-Legendre on the six faces (exact: n dS is bilinear
// in the face's coordinates).
TEST(ViscousVolumePass, LinearStateOnTrilinearHexahedraGivesItsBoundaryFlux) {
  DiffusionLaw law;
  LawScope scope(&law);
  const double alpha[3] = {1.25, -0.75, 2.0};
  const mVector beta[3] = {mVector(0.4, -1.1, 0.7), mVector(-0.3, 0.2, 0.9), mVector(1.5, 0.6, -0.8)};
  for (int p : {1, 2, 4, 6, 8}) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Cells h;
    DGCell *hex = makeCell(h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3, mVector(-0.3, 0.35, 0.25)), p, true);
    ASSERT_FALSE(hex->affine);
    FunctionField state({[&](double x, double y, double z) { return alpha[0] + beta[0] * mVector(x, y, z); },
                         [&](double x, double y, double z) { return alpha[1] + beta[1] * mVector(x, y, z); },
                         [&](double x, double y, double z) { return alpha[2] + beta[2] * mVector(x, y, z); }},
                        3);
    hex->L2ProjInitial(&state);
    const int nb = hex->nbFcts;
    // The projection holds the state: its gradient is beta_f at the points.
    std::vector<mVector> dphi(nb);
    hex->physicalGradients(hex->nbPtGauss() / 2, dphi.data());
    for (int f = 0; f < 3; ++f) {
      mVector g;
      for (int j = 0; j < nb; ++j) g += dphi[j] * hex->coef0[f * nb + j];
      ASSERT_NEAR((g - beta[f]).length(), 0.0, 1e-11) << "field " << f;
    }
    const Mapping *map = hex->getMapping();
    auto x = [&](const double r[3]) {
      double X[3];
      map->eval(r[0], r[1], r[2], X[0], X[1], X[2]);
      return mVector(X[0], X[1], X[2]);
    };
    // x(u, v, w) is linear in each coordinate: central differences give its
    // derivatives exactly.
    auto derivative = [&](const double r[3], int d) {
      double a[3] = {r[0], r[1], r[2]}, b[3] = {r[0], r[1], r[2]};
      a[d] += 0.5;
      b[d] -= 0.5;
      return x(a) - x(b);
    };
    double *nodes, *weights;
    const int nq = p + 2;
    GaussLegendre1D(nq, &nodes, &weights);
    std::vector<double> phi(nb), exact(3 * nb, 0.0);
    for (int d = 0; d < 3; ++d)
      for (int side : {-1, 1})
        for (int a = 0; a < nq; ++a)
          for (int b = 0; b < nq; ++b) {
            double r[3];
            r[d] = side;
            r[(d + 1) % 3] = nodes[a];
            r[(d + 2) % 3] = nodes[b];
            const mVector ndS =
                (derivative(r, (d + 1) % 3) % derivative(r, (d + 2) % 3)) * (side * weights[a] * weights[b]);
            hex->getFunctionSpace()->fcts(r[0], r[1], r[2], phi);
            for (int f = 0; f < 3; ++f) {
              const double flux = (beta[f] * -law.nu[f]) * ndS;
              for (int j = 0; j < nb; ++j) exact[f * nb + j] += flux * phi[j];
            }
          }
    ASSERT_GT(hex->jacDetAt(0), 0.0);
    std::vector<double> got = viscousPass(hex, law);
    expectClose(got, exact, 1e-11);
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(got[f * nb], 0.0, 1e-12) << "field " << f;
  }
}

// The same on a tetrahedron (affine: a linear state is in the basis from
// order 1), through the general pass and the collapsed one: the residual of
// phi_j is the flux of the constant Fv_f through the four flat faces
// weighted by phi_j, by a collapsed Gauss-Legendre rule on each face (exact
// for the degree of phi_j).
TEST(ViscousVolumePass, LinearStateOnTetrahedraGivesItsBoundaryFlux) {
  DiffusionLaw law;
  LawScope scope(&law);
  const double alpha[3] = {0.5, 1.75, -1.25};
  const mVector beta[3] = {mVector(-0.6, 1.3, 0.2), mVector(0.8, -0.4, 1.1), mVector(0.3, 0.9, -1.7)};
  const double ref[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int p : {1, 4, 5, 6, 8}) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Cells h;
    DGCell *tet = makeCell(h.tet(mPoint(0.2, -0.1, 0.05), mPoint(1.1, 0.3, -0.2), mPoint(0.4, 1.2, 0.3),
                                 mPoint(-0.1, 0.5, 1.3)),
                           p, true);
    FunctionField state({[&](double x, double y, double z) { return alpha[0] + beta[0] * mVector(x, y, z); },
                         [&](double x, double y, double z) { return alpha[1] + beta[1] * mVector(x, y, z); },
                         [&](double x, double y, double z) { return alpha[2] + beta[2] * mVector(x, y, z); }},
                        3);
    tet->L2ProjInitial(&state);
    const int nb = tet->nbFcts;
    const Mapping *map = tet->getMapping();
    auto x = [&](const double r[3]) {
      double X[3];
      map->eval(r[0], r[1], r[2], X[0], X[1], X[2]);
      return mVector(X[0], X[1], X[2]);
    };
    double *nodes, *weights;
    const int nq = p + 2;
    GaussLegendre1D(nq, &nodes, &weights);
    std::vector<double> phi(nb), exact(3 * nb, 0.0);
    for (int opposite = 0; opposite < 4; ++opposite) {
      int v[3], c = 0;
      for (int i = 0; i < 4; ++i)
        if (i != opposite) v[c++] = i;
      const mVector xa = x(ref[v[0]]), xb = x(ref[v[1]]), xc = x(ref[v[2]]);
      mVector area = (xb - xa) % (xc - xa);
      if (area * (xa - x(ref[opposite])) < 0.0) area = area * -1.0;
      for (int a = 0; a < nq; ++a)
        for (int b = 0; b < nq; ++b) {
          const double s = 0.5 * (1.0 + nodes[a]), t = 0.5 * (1.0 + nodes[b]) * (1.0 - s);
          const double w = weights[a] * weights[b] * 0.25 * (1.0 - s);
          double r[3];
          for (int d = 0; d < 3; ++d)
            r[d] = ref[v[0]][d] + s * (ref[v[1]][d] - ref[v[0]][d]) + t * (ref[v[2]][d] - ref[v[0]][d]);
          tet->getFunctionSpace()->fcts(r[0], r[1], r[2], phi);
          for (int f = 0; f < 3; ++f) {
            const double flux = (beta[f] * -law.nu[f]) * area * w;
            for (int j = 0; j < nb; ++j) exact[f * nb + j] += flux * phi[j];
          }
        }
    }
    std::vector<double> got = viscousPass(tet, law);
    expectClose(got, exact, 1e-11);
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(got[f * nb], 0.0, 1e-12) << "field " << f;
  }
}

}  // namespace

// A pass told to clear the residual first sums into a cleared residual
// whatever the cell held (and clears the indicator's sums, as ZeroRHS does);
// a cell of another level is left as it was.
TEST(ViscousVolumePass, ClearingFirstSumsFromZero) {
  ViscousLinearLaw law;
  LawScope scope(&law);
  const mPoint v[4] = {mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2), mPoint(0.2, 0.3, 1.4)};
  for (const bool hexahedron : {false, true})
    for (const int p : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << (hexahedron ? "hexahedron" : "tetrahedron") << ", order " << p);
      Cells h;
      DGCell *cell = makeCell(hexahedron ? h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3, mVector(0.4, -0.3, 0.5))
                                         : h.tet(v[0], v[1], v[2], v[3]),
                              p, true);
      fillCoefficients(cell);
      cell->tag = 1;
      ComputeVolumeContributionViscous volume{};
      volume.n = law.nbFields();
      volume.law = &law;
      volume.zeroFirst = law.nbFields();
      auto dirty = [cell]() {
        for (std::size_t i = 0; i < cell->rhs.size(); ++i) cell->rhs[i] = 1e3 + static_cast<double>(i);
        cell->jumpSum = cell->jumpWeight = cell->limiterMeasure = 7.0;
      };
      dirty();
      const std::vector<double> held(cell->rhs.begin(), cell->rhs.end());
      volume.level = 2;  // not the cell's level
      volume(cell);
      EXPECT_EQ(std::vector<double>(cell->rhs.begin(), cell->rhs.end()), held);
      EXPECT_EQ(cell->jumpSum, 7.0);
      volume.level = 1;
      volume(cell);
      const std::vector<double> want = quadratureSum(cell, law);
      expectClose(std::vector<double>(cell->rhs.begin(), cell->rhs.begin() + want.size()), want, 1e-12);
      EXPECT_EQ(cell->jumpSum, 0.0);
      EXPECT_EQ(cell->jumpWeight, 0.0);
      EXPECT_EQ(cell->limiterMeasure, 0.0);
    }
}
