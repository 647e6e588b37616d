// The inviscid volume pass on hexahedra (one direction at a time) and on
// tetrahedra (products over all points, cells alone or in groups): against closed-form integrals of
// Legendre products on affine hexahedra, and against the quadrature sum that
// defines the pass, sum over the points of w detJ (F(U) . grad phi_j +
// S phi_j), on trilinear hexahedra and on tetrahedra.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DGAnalysisPasses.h"
#include "DGResidualDetail.h"
#include "Euler.h"
#include "GaussQuadrature.h"
#include "WideLanes.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

// Three fields, each carried by its own velocity and decaying at its own
// rate: F_f = a_f U_f, S_f = -s_f U_f.
class LinearLaw : public AdvectionLaw {
public:
  LinearLaw() : AdvectionLaw(3) {}
  static constexpr double a[3][3] = {{0.7, -1.3, 0.4}, {-0.2, 0.5, 1.1}, {1.6, 0.3, -0.9}};
  static constexpr double s[3] = {0.25, -0.5, 1.5};
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override {
    flux = mVector(a[i][0], a[i][1], a[i][2]) * U[i];
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < 3; ++i) Fi(i, p, U, flux[i]);
  }
  void RHS(const double *U, const mVector *, const mPoint &, double *S) const override {
    for (int i = 0; i < 3; ++i) S[i] = -s[i] * U[i];
  }
  bool hasSource() const override { return true; }
};

double legendre(int n, double x) {
  double p0 = 1.0, p1 = x;
  if (n == 0) return p0;
  for (int k = 1; k < n; ++k) {
    const double p2 = ((2 * k + 1) * x * p1 - k * p0) / (k + 1);
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

double dlegendre(int n, double x) {
  // P_n' = sum over m < n with n - m odd of (2m + 1) P_m.
  double d = 0.0;
  for (int m = n - 1; m >= 0; m -= 2) d += (2 * m + 1) * legendre(m, x);
  return d;
}

// Legendre products P_i(u) P_j(v) P_l(w) of every degree up to p in each
// direction, in an order of their own (constant first, then by highest
// degree, w fastest reversed), so that the pass has to find the products.
class LegendreHexSpace : public PolynomialFunctionSpace {
public:
  explicit LegendreHexSpace(int p) : PolynomialFunctionSpace(p) {
    for (int i = 0; i <= p; ++i)
      for (int j = 0; j <= p; ++j)
        for (int l = 0; l <= p; ++l) triples.push_back({i, j, l});
    std::stable_sort(triples.begin(), triples.end(), [](const auto &x, const auto &y) {
      const int mx = std::max({x[0], x[1], x[2]}), my = std::max({y[0], y[1], y[2]});
      return mx != my ? mx < my : x[2] > y[2];
    });
  }
  int size(int p) const override { return (p + 1) * (p + 1) * (p + 1); }
  using PolynomialFunctionSpace::size;
  void fcts(double u, double v, double w, std::vector<double> &values) const override {
    for (int q = 0; q < size(); ++q) {
      const auto &t = triples[q];
      values[q] = legendre(t[0], u) * legendre(t[1], v) * legendre(t[2], w);
    }
  }
  void grads(double u, double v, double w, std::vector<mVector> &g) const override {
    for (int q = 0; q < size(); ++q) {
      const auto &t = triples[q];
      const double lu = legendre(t[0], u), lv = legendre(t[1], v), lw = legendre(t[2], w);
      g[q] = mVector(dlegendre(t[0], u) * lv * lw, lu * dlegendre(t[1], v) * lw, lu * lv * dlegendre(t[2], w));
    }
  }
  std::vector<std::array<int, 3>> triples;

protected:
  int maxOrder() const override { return -1; }
  const char *familyName() const override { return "test hexahedron"; }
};

// The product triples of the hexahedron basis of order 1: 1, u, v, w, uv,
// uw, vw, uvw.
const std::vector<std::array<int, 3>> kOrderOneTriples = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                                          {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

struct Hexes {
  mMesh mesh{1};
  gEntity *g3 = mesh.getGEntity(1, 3);
  int next = 1;
  // a + s e1 + t e2 + r e3 for s, t, r in [0, 1]; the last vertex moved by
  // `skew` (a trilinear map).
  mEntity *hex(mPoint a, mVector e1, mVector e2, mVector e3, mVector skew = mVector()) {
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

DGCell *cellWith(mEntity *e, FunctionSpace *space) {
  MappingBuilder builder;
  DGCell *c = new DGCell(e, space, builder.BuildMapping(e, 0));
  e->attachFastData(c);
  return c;
}

// Coefficients with no structure the pass could lean on.
void fillCoefficients(DGCell *cell) {
  const int n = cell->nbFcts * cell->nbFieldCount;
  for (int i = 0; i < n; ++i) cell->coef0[i] = std::sin(1.7 * i + 0.3) / (1.0 + 0.2 * (i % cell->nbFcts));
}

std::vector<double> volumePass(DGCell *cell, const ConservationLaw &law) {
  std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
  ComputeVolumeContributionInviscid volume{};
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
    std::vector<double> U(nf), S(nf);
    std::vector<mVector> F(nf);
    double x, y, z;
    cell->interpolate(rp.u, rp.v, rp.w, U.data());
    cell->getMapping()->eval(rp.u, rp.v, rp.w, x, y, z);
    law.Fi(mPoint(x, y, z), U.data(), F.data());
    law.RHS(U.data(), nullptr, mPoint(x, y, z), S.data());
    cell->physicalGradients(k, dphi.data());
    const double w = rp.weight * cell->jacDetAt(k);
    for (int f = 0; f < nf; ++f)
      for (int j = 0; j < nb; ++j) r[f * nb + j] += w * (F[f] * dphi[j] + S[f] * cell->gaussPoints[k].phi[j]);
  }
  return r;
}

void expectClose(const std::vector<double> &got, const std::vector<double> &want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  double scale = 0.0;
  for (double x : want) scale = std::max(scale, std::fabs(x));
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol * scale) << "entry " << i;
}

const mPoint kCorner(0.1, -0.2, 0.3);
const mVector kE1(1.5, 0.2, 0.0), kE2(0.3, 1.2, 0.1), kE3(0.1, 0.2, 1.1);

// On the affine hexahedron x = corner + (xi + 1)/2 . [e1 e2 e3] the residual
// of field f, basis function (i, j, l) is detJ times the reference integral
// of U (b . grad phi - s phi), b = J^-1 a_f; with U and phi Legendre
// products it factors into one-dimensional integrals: int P_m P_i = 2/(2i+1)
// if m = i, int P_m P_i' = 2 if i > m and i - m is odd, else 0.
TEST(VolumePass, AffineHexahedraMatchClosedFormIntegrals) {
  LinearLaw law;
  LawScope scope(&law);
  // J = [e1 e2 e3] / 2 and its inverse by cofactors.
  const double J[3][3] = {{kE1(0) / 2, kE2(0) / 2, kE3(0) / 2},
                          {kE1(1) / 2, kE2(1) / 2, kE3(1) / 2},
                          {kE1(2) / 2, kE2(2) / 2, kE3(2) / 2}};
  const double det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                     J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                     J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (J[r1][c1] * J[r2][c2] - J[r1][c2] * J[r2][c1]) / det;
    }
  auto mass = [](int m, int i) { return m == i ? 2.0 / (2 * i + 1) : 0.0; };
  auto drift = [](int m, int i) { return i > m && (i - m) % 2 == 1 ? 2.0 : 0.0; };
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    // A cell of the program's own basis of the same size and rule goes
    // first: the tables it leaves behind must not serve the other family.
    {
      Hexes other;
      DGCell *first = cellWith(other.hex(kCorner, kE1, kE2, kE3), new HexFunctionSpace(p));
      fillCoefficients(first);
      volumePass(first, law);
    }
    FunctionSpace *space = p == 1 ? static_cast<FunctionSpace *>(new HexFunctionSpace(1)) : new LegendreHexSpace(p);
    const auto &triples = p == 1 ? kOrderOneTriples : static_cast<LegendreHexSpace *>(space)->triples;
    DGCell *cell = cellWith(h.hex(kCorner, kE1, kE2, kE3), space);
    ASSERT_TRUE(cell->affine);
    fillCoefficients(cell);
    const int nb = cell->nbFcts;
    std::vector<double> exact(3 * nb, 0.0);
    for (int f = 0; f < 3; ++f) {
      double b[3];
      for (int r = 0; r < 3; ++r) b[r] = inv[r][0] * law.a[f][0] + inv[r][1] * law.a[f][1] + inv[r][2] * law.a[f][2];
      for (int q = 0; q < nb; ++q) {
        const auto &m = triples[q];
        const double c = cell->coef0[f * nb + q];
        for (int j = 0; j < nb; ++j) {
          const auto &t = triples[j];
          const double grad = b[0] * drift(m[0], t[0]) * mass(m[1], t[1]) * mass(m[2], t[2]) +
                              b[1] * mass(m[0], t[0]) * drift(m[1], t[1]) * mass(m[2], t[2]) +
                              b[2] * mass(m[0], t[0]) * mass(m[1], t[1]) * drift(m[2], t[2]);
          const double source = -law.s[f] * mass(m[0], t[0]) * mass(m[1], t[1]) * mass(m[2], t[2]);
          exact[f * nb + j] += det * c * (grad + source);
        }
      }
    }
    expectClose(volumePass(cell, law), exact, 1e-13);
  }
}

// Trilinear hexahedra (their Jacobian varies from point to point) and
// tetrahedra, against the quadrature sum of the pass; orders 1 to 4, the
// hexahedra's above 1 in the test basis.
TEST(VolumePass, CurvedHexahedraAndTetrahedraMatchTheirQuadrature) {
  LinearLaw law;
  LawScope scope(&law);
  for (int p = 1; p <= 4; ++p) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    FunctionSpace *space = p == 1 ? static_cast<FunctionSpace *>(new HexFunctionSpace(1)) : new LegendreHexSpace(p);
    DGCell *hex = cellWith(h.hex(mPoint(0, 0, 0), mVector(1, 0, 0), mVector(0, 1, 0), mVector(0, 0, 1),
                                 mVector(0.4, -0.3, 0.5)),
                           space);
    ASSERT_FALSE(hex->affine);
    fillCoefficients(hex);
    expectClose(volumePass(hex, law), quadratureSum(hex, law), 1e-13);
    DGCell *tet = cellWith(h.tet(mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2),
                                 mPoint(0.2, 0.3, 1.4)),
                           new OrthogonalTetFunctionSpace(p));
    fillCoefficients(tet);
    expectClose(volumePass(tet, law), quadratureSum(tet, law), 1e-13);
  }
}

// Quadrilaterals in the plane go one direction at a time too, fields two
// at a time (a last odd one alone): a trapezoid (a Jacobian per point) and
// a parallelogram (one for all points), orders 1 to 6 (the last with sizes
// known at run time only), three fields with sources, against the
// quadrature sum.
TEST(VolumePass, QuadrilateralsMatchTheirQuadrature) {
  LinearLaw law;
  LawScope scope(&law);
  const double corners[2][4][2] = {{{0.1, -0.2}, {1.4, 0.1}, {1.2, 1.3}, {0.3, 0.9}},
                                   {{0.1, -0.2}, {1.4, 0.1}, {1.9, 1.2}, {0.6, 0.9}}};
  for (int shape = 0; shape < 2; ++shape)
    for (int p = 1; p <= 6; ++p) {
      SCOPED_TRACE(testing::Message() << (shape == 0 ? "trapezoid" : "parallelogram") << " order " << p);
      mMesh mesh(1);
      gEntity *g = mesh.getGEntity(1, 2);
      mVertex *v[4];
      for (int i = 0; i < 4; ++i) v[i] = mesh.createVertex(i + 1, corners[shape][i][0], corners[shape][i][1], 0, g);
      DGCell *quad = makeCell(mesh.createFaceWithVertices(v[0], v[1], v[2], v[3], g), p);
      ASSERT_TRUE(quad->planar);
      EXPECT_EQ(quad->affine, shape == 1);
      EXPECT_EQ(quad->nbFcts, (p + 1) * (p + 1));  // a product basis
      fillCoefficients(quad);
      expectClose(volumePass(quad, law), quadratureSum(quad, law), 1e-13);
    }
}

namespace {

// Four fields with their planar fluxes in one call (as the 2-D gas laws
// give them): F_f = (b_f0, b_f1) U_f, S_f = -r_f U_f when sources are on.
class FourFieldPlanarLaw : public AdvectionLaw {
public:
  explicit FourFieldPlanarLaw(bool sources) : AdvectionLaw(4), sources(sources) {}
  static constexpr double b[4][2] = {{0.7, -1.3}, {-0.2, 0.5}, {1.6, 0.3}, {-0.8, -1.1}};
  static constexpr double r[4] = {0.25, -0.5, 1.5, 0.75};
  bool sources;
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override {
    flux = mVector(b[i][0], b[i][1], 0.0) * U[i];
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < 4; ++i) Fi(i, p, U, flux[i]);
  }
  bool planarFluxesAt(int K, const double *U, int stride, double *Fx, double *Fy) const override {
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < 4; ++i) {
        Fx[4 * k + i] = b[i][0] * U[k * stride + i];
        Fy[4 * k + i] = b[i][1] * U[k * stride + i];
      }
    return true;
  }
  bool volumeTermsNeedPoints() const override { return false; }
  void RHS(const double *U, const mVector *, const mPoint &, double *S) const override {
    for (int i = 0; i < 4; ++i) S[i] = sources ? -r[i] * U[i] : 0.0;
  }
  bool hasSource() const override { return sources; }
};

}  // namespace

// Triangles with four fields (the gas laws' count) take their states and
// sums with the four fields side by side: on affine triangles of orders 1 to
// 4 (the sizes with their own lanes) and 5 (the general pass), with and
// without sources, each of several cells in turn gives the quadrature sum
// that defines the pass.
TEST(VolumePass, FourFieldTrianglesMatchTheirQuadrature) {
  const double corners[2][3][2] = {{{0.1, -0.2}, {1.4, 0.1}, {0.3, 0.9}}, {{2.0, 1.0}, {1.2, 2.1}, {0.7, 0.4}}};
  for (bool sources : {false, true}) {
    FourFieldPlanarLaw law(sources);
    LawScope scope(&law);
    for (int p = 1; p <= 5; ++p) {
      mMesh mesh(1);
      gEntity *g = mesh.getGEntity(1, 2);
      for (int shape = 0; shape < 2; ++shape) {
        SCOPED_TRACE(testing::Message() << (sources ? "sources" : "no sources") << " order " << p << " shape "
                                        << shape);
        mVertex *v[3];
        for (int i = 0; i < 3; ++i)
          v[i] = mesh.createVertex(3 * shape + i + 1, corners[shape][i][0], corners[shape][i][1], 0, g);
        DGCell *tri = makeCell(mesh.createFaceWithVertices(v[0], v[1], v[2], g), p);
        ASSERT_TRUE(tri->planar);
        ASSERT_TRUE(tri->affine);
        ASSERT_EQ(tri->nbFieldCount, 4);
        fillCoefficients(tri);
        expectClose(volumePass(tri, law), quadratureSum(tri, law), 1e-13);
      }
    }
  }
}

// Orders from 8 take the pass with sizes known at run time only (more than
// 8 functions and points per direction): on a trilinear hexahedron (order 8)
// and an affine one (order 9) it must give the quadrature sum that defines
// it. (Larger orders take seconds to set up: the program's runs check them.)
TEST(VolumePass, HighOrderHexahedraMatchTheirQuadrature) {
  LinearLaw law;
  LawScope scope(&law);
  for (int p : {8, 9}) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    const bool curved = p == 8;
    DGCell *hex = cellWith(h.hex(mPoint(0, 0, 0), kE1, kE2, kE3, curved ? mVector(0.4, -0.3, 0.5) : mVector()),
                           new LegendreHexSpace(p));
    ASSERT_EQ(hex->affine, !curved);
    fillCoefficients(hex);
    expectClose(volumePass(hex, law), quadratureSum(hex, law), 1e-13);
  }
}

// The law above without its source: F_f = a_f U_f.
class SourceFreeLaw : public LinearLaw {
public:
  bool hasSource() const override { return false; }
};

// A uniform state U_f = c_f carries the constant flux c_f a_f, of zero
// divergence: by the divergence theorem the residual of basis function j is
// the flux through the boundary, c_f int over the boundary of phi_j a_f . n,
// here by Gauss-Legendre on the six faces of the trilinear hexahedron (exact:
// on a face n dS is bilinear in the face's coordinates, phi_j of degree p in
// each). Orders through the pass sized at compile time, the stack sized one
// and the run-time sized one (larger orders take seconds to set up).
TEST(VolumePass, UniformStateOnCurvedHexahedraGivesItsBoundaryFlux) {
  SourceFreeLaw law;
  LawScope scope(&law);
  const double c[3] = {1.25, -0.75, 2.0};
  for (int p : {3, 7, 8}) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    auto *space = new HexFunctionSpace(p);
    DGCell *hex = cellWith(h.hex(mPoint(0.2, -0.1, 0.3), kE1, kE2, kE3, mVector(-0.3, 0.35, 0.25)), space);
    ASSERT_FALSE(hex->affine);
    const int nb = hex->nbFcts;
    std::vector<double> phi(nb), phi2(nb);
    // The first function is the constant.
    space->fcts(-0.3, 0.6, 0.2, phi);
    space->fcts(0.8, -0.1, -0.7, phi2);
    ASSERT_EQ(phi[0], phi2[0]);
    for (int f = 0; f < 3; ++f)
      for (int j = 0; j < nb; ++j) hex->coef0[f * nb + j] = j == 0 ? c[f] / phi[0] : 0.0;
    // x(u, v, w) is linear in each coordinate: central differences give its
    // derivatives exactly.
    const Mapping *map = hex->getMapping();
    auto x = [&](const double r[3]) {
      double X[3];
      map->eval(r[0], r[1], r[2], X[0], X[1], X[2]);
      return mVector(X[0], X[1], X[2]);
    };
    auto derivative = [&](const double r[3], int d) {
      double a[3] = {r[0], r[1], r[2]}, b[3] = {r[0], r[1], r[2]};
      a[d] += 0.5;
      b[d] -= 0.5;
      return x(a) - x(b);
    };
    double *nodes, *weights;
    const int nq = p + 2;
    GaussLegendre1D(nq, &nodes, &weights);
    std::vector<double> exact(3 * nb, 0.0);
    for (int d = 0; d < 3; ++d)
      for (int side : {-1, 1})
        for (int a = 0; a < nq; ++a)
          for (int b = 0; b < nq; ++b) {
            double r[3];
            r[d] = side;
            r[(d + 1) % 3] = nodes[a];
            r[(d + 2) % 3] = nodes[b];
            // Outward n dS for a map of positive Jacobian: side (x_d+1 x x_d+2).
            const mVector ndS = (derivative(r, (d + 1) % 3) % derivative(r, (d + 2) % 3)) * (side * weights[a] * weights[b]);
            space->fcts(r[0], r[1], r[2], phi);
            for (int f = 0; f < 3; ++f) {
              const double flux = c[f] * (mVector(law.a[f][0], law.a[f][1], law.a[f][2]) * ndS);
              for (int j = 0; j < nb; ++j) exact[f * nb + j] += flux * phi[j];
            }
          }
    ASSERT_GT(hex->jacDetAt(0), 0.0);
    std::vector<double> got = volumePass(hex, law);
    expectClose(got, exact, 1e-13);
    // The constant has no gradient: no residual.
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(got[f * nb], 0.0, 1e-14) << "field " << f;
  }
}

// Tetrahedra of orders 4 to 8 sum one direction at a time on the
// collapsed product rule (every field in turn): on tetrahedra of several
// shapes it must give the quadrature sum that defines the pass, the
// sources included.
TEST(VolumePass, HighOrderTetrahedraMatchTheirQuadrature) {
  LinearLaw law;
  LawScope scope(&law);
  struct Case {
    int p;
    mPoint a, b, c, d;
  };
  const Case cases[] = {
      {4, mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2), mPoint(0.2, 0.3, 1.4)},
      {5, mPoint(-0.4, 0.2, 0.1), mPoint(0.6, -0.3, 0.2), mPoint(0.1, 0.9, -0.2), mPoint(0.3, 0.1, 0.5)},
      // A flat sliver (small volume, large gradients) and a large cell.
      {6, mPoint(0, 0, 0), mPoint(2.0, 0.1, 0.0), mPoint(0.4, 1.5, 0.05), mPoint(0.9, 0.6, 0.12)},
      {7, mPoint(3.0, -1.0, 2.0), mPoint(8.0, -0.5, 2.5), mPoint(4.0, 5.0, 1.0), mPoint(3.5, 0.5, 7.0)},
      {8, mPoint(0.3, 0.2, -0.1), mPoint(-0.9, 0.4, 0.3), mPoint(0.1, -0.6, 0.5), mPoint(0.2, 0.5, 0.9)},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(testing::Message() << "order " << t.p);
    Hexes h;
    DGCell *tet = cellWith(h.tet(t.a, t.b, t.c, t.d), new OrthogonalTetFunctionSpace(t.p));
    fillCoefficients(tet);
    expectClose(volumePass(tet, law), quadratureSum(tet, law), 1e-13);
  }
}

// Any number of fields, each carried by its own velocity and decaying at its
// own rate (as LinearLaw).
class ManyFieldLaw : public AdvectionLaw {
public:
  explicit ManyFieldLaw(int fields) : AdvectionLaw(fields) {}
  static mVector velocity(int i) { return mVector(std::sin(1.0 + i), std::cos(2.0 * i), 0.3 * i - 1.0); }
  static double rate(int i) { return 0.2 * (i - 3); }
  void Fi(int i, const mPoint &, const double *U, mVector &flux) const override { flux = velocity(i) * U[i]; }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < fields_; ++i) Fi(i, p, U, flux[i]);
  }
  void RHS(const double *U, const mVector *, const mPoint &, double *S) const override {
    for (int i = 0; i < fields_; ++i) S[i] = -rate(i) * U[i];
  }
  bool hasSource() const override { return true; }
};

// The collapsed passes (and the lanes of orders 2 and 3, five fields at a
// time) read each point's fields side by side: one field, five
// (Euler in 3-D), seven and eleven, with sources, must each give every
// field's own quadrature sum (a field given another's fluxes, or a stride
// of another field count, shows).
TEST(VolumePass, HighOrderTetrahedraOfManyFieldsMatchTheirQuadrature) {
  for (const int fields : {1, 5, 7, 11})
    for (const int p : {2, 3, 4, 6, 8}) {
      SCOPED_TRACE(testing::Message() << fields << " fields, order " << p);
      ManyFieldLaw law(fields);
      LawScope scope(&law);
      Hexes h;
      DGCell *tet = cellWith(h.tet(mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2),
                                   mPoint(0.2, 0.3, 1.4)),
                             new OrthogonalTetFunctionSpace(p));
      fillCoefficients(tet);
      expectClose(volumePass(tet, law), quadratureSum(tet, law), 1e-13);
    }
}

// Field `which` of ManyFieldLaw as a law of its own, with or without its
// source.
class OneOfManyLaw : public AdvectionLaw {
public:
  OneOfManyLaw(int which, bool source) : AdvectionLaw(1), which_(which), source_(source) {}
  void Fi(int, const mPoint &, const double *U, mVector &flux) const override {
    flux = ManyFieldLaw::velocity(which_) * U[0];
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override { Fi(0, p, U, flux[0]); }
  void RHS(const double *U, const mVector *, const mPoint &, double *S) const override {
    S[0] = source_ ? -ManyFieldLaw::rate(which_) * U[0] : 0.0;
  }
  bool hasSource() const override { return source_; }

private:
  int which_;
  bool source_;
};

// ManyFieldLaw without its sources.
class ManySourceFreeLaw : public ManyFieldLaw {
public:
  using ManyFieldLaw::ManyFieldLaw;
  void RHS(const double *, const mVector *, const mPoint &, double *S) const override {
    for (int i = 0; i < fields_; ++i) S[i] = 0.0;
  }
  bool hasSource() const override { return false; }
};

// The collapsed passes take several fields side by side in lanes, each
// lane with its field's own operations, and a field left over from the
// groups of four (as one alone) with four columns of points side by side:
// every field of a run of five, six or eleven (groups of four and one, two
// or three fields left over) must get, to the bit, the residual the field
// gets alone, with sources and without.
TEST(VolumePass, HighOrderTetrahedraGiveEachFieldTheBitsItHasAlone) {
  const mPoint corners[4] = {mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2), mPoint(0.2, 0.3, 1.4)};
  for (const bool source : {true, false})
    for (const int fields : {5, 6, 11})
      for (const int p : {4, 5, 6, 7, 8}) {
        SCOPED_TRACE(testing::Message() << fields << " fields, order " << p << (source ? ", sources" : ""));
        std::unique_ptr<ManyFieldLaw> law;
        if (source)
          law = std::make_unique<ManyFieldLaw>(fields);
        else
          law = std::make_unique<ManySourceFreeLaw>(fields);
        std::vector<double> all;
        int nb = 0;
        Hexes h;
        {
          LawScope scope(law.get());
          DGCell *tet = cellWith(h.tet(corners[0], corners[1], corners[2], corners[3]),
                                 new OrthogonalTetFunctionSpace(p));
          fillCoefficients(tet);
          nb = tet->nbFcts;
          all = volumePass(tet, *law);
          for (int f = 0; f < fields; ++f) {
            OneOfManyLaw one(f, source);
            LawScope oneScope(&one);
            DGCell *alone = cellWith(h.tet(corners[0], corners[1], corners[2], corners[3]),
                                     new OrthogonalTetFunctionSpace(p));
            std::copy(tet->coef0 + f * nb, tet->coef0 + (f + 1) * nb, alone->coef0);
            const std::vector<double> want = volumePass(alone, one);
            for (int j = 0; j < nb; ++j) EXPECT_EQ(all[f * nb + j], want[j]) << "field " << f << ", function " << j;
          }
        }
      }
}

// The gas in 3-D gives an affine cell's fluxes with their three components
// apart, taken in lanes: its residual must be, to the bit, that of a law
// derived from it, whose fluxes go point by point (the route of any law),
// with gravity (sources) and without, on tetrahedra of orders 1 to 5.
TEST(VolumePass, GasOnAffineTetrahedraGivesThePointByPointResidual) {
  struct PointByPoint : Euler3d {
    using Euler3d::Euler3d;
    void Fi(const mPoint &p, const double *U, mVector *F) const override { Euler3d::Fi(p, U, F); }
  };
  for (const bool gravity : {false, true})
    for (int p = 1; p <= 5; ++p) {
      SCOPED_TRACE(testing::Message() << "order " << p << (gravity ? ", gravity" : ""));
      Euler3d gas(false, {}, nullptr, gravity, 1.4, 287, nullptr, nullptr);
      PointByPoint other(false, {}, nullptr, gravity, 1.4, 287, nullptr, nullptr);
      ASSERT_TRUE(other.volumeTermsNeedPoints());
      LawScope scope(&gas);
      Hexes h;
      DGCell *tet = cellWith(h.tet(mPoint(-0.4, 0.2, 0.1), mPoint(0.6, -0.3, 0.2), mPoint(0.1, 0.9, -0.2),
                                   mPoint(0.3, 0.1, 0.5)),
                             new OrthogonalTetFunctionSpace(p));
      ASSERT_TRUE(tet->affine);
      // A gas near rest (density about 1, energy about 2.5 at the points)
      // with a little of every mode.
      const int nb = tet->nbFcts;
      const double mean[5] = {1.0, 0.1, -0.2, 2.5, 0.15};
      const double phi0 = tet->gaussPoints[0].phi[0];
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j)
          tet->coef0[f * nb + j] = j == 0 ? mean[f] / phi0 : 0.02 * std::sin(1.3 * j + f) / (1.0 + 0.1 * j);
      const std::vector<double> want = volumePass(tet, other);
      const std::vector<double> got = volumePass(tet, gas);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]) << "entry " << i;
      expectClose(got, quadratureSum(tet, gas), 1e-13);
    }
}

// The gas on affine tetrahedra of orders 4 to 8, with gravity (sources) and
// without: a state whose fluxes are polynomials (density 1, momentum linear
// and energy quadratic in x, so F is of degree 3 and S linear) gives the
// exact integral of F . grad phi_j + S phi_j, taken from the state itself by
// a collapsed rule of 12 points per direction (exact to degree 21), and its
// residual is, to the bit, that of a law derived from the gas whose fluxes go
// point by point.
TEST(VolumePass, GasOnAffineHighOrderTetrahedraGivesExactIntegrals) {
  struct PointByPoint : Euler3d {
    using Euler3d::Euler3d;
    void Fi(const mPoint &p, const double *U, mVector *F) const override { Euler3d::Fi(p, U, F); }
  };
  // Fields in the gas's order (rho, rho u, rho v, E, rho w).
  const auto state = [](double x, double y, double z, double *U) {
    U[0] = 1.0;
    U[1] = 0.1 + 0.2 * x - 0.1 * y;
    U[2] = -0.2 + 0.1 * z;
    U[3] = 2.5 + 0.1 * x * x - 0.05 * y * z + 0.2 * z;
    U[4] = 0.15 + 0.1 * x + 0.05 * y;
  };
  constexpr int kFine = 12;
  std::vector<IntPt3d> fine(kFine * kFine * kFine);
  GaussLegendreTet(kFine, kFine, kFine, fine.data());
  const double volume = 1.0 / 6.0;  // of the reference tetrahedron (the rule's weights sum to 1)
  for (const bool gravity : {false, true}) {
    Euler3d gas(false, {}, nullptr, gravity, 1.4, 287, nullptr, nullptr);
    PointByPoint other(false, {}, nullptr, gravity, 1.4, 287, nullptr, nullptr);
    ASSERT_FALSE(gas.volumeTermsNeedPoints());
    ASSERT_TRUE(other.volumeTermsNeedPoints());
    LawScope scope(&gas);
    for (int p = 4; p <= 8; ++p) {
      SCOPED_TRACE(testing::Message() << "order " << p << (gravity ? ", gravity" : ""));
      Hexes h;
      auto *space = new OrthogonalTetFunctionSpace(p);
      DGCell *tet = cellWith(h.tet(mPoint(0.2, -0.1, 0.3), mPoint(1.4, 0.1, 0.2), mPoint(0.5, 1.2, -0.1),
                                   mPoint(0.1, 0.4, 1.3)),
                             space);
      ASSERT_TRUE(tet->affine);
      const Mapping *map = tet->getMapping();
      const int nb = tet->nbFcts;
      std::vector<double> phi(nb), proj(5 * nb, 0.0), norm(nb, 0.0), exact(5 * nb, 0.0);
      std::vector<mVector> dphi(nb);
      for (const IntPt3d &q : fine) {
        double x, y, z, U[5], S[5];
        mVector F[5];
        map->eval(q.u, q.v, q.w, x, y, z);
        const double detJ = space->grads(q.u, q.v, q.w, map, dphi);
        ASSERT_GT(detJ, 0.0);
        space->fcts(q.u, q.v, q.w, phi);
        state(x, y, z, U);
        gas.Fi(mPoint(x, y, z), U, F);
        gas.RHS(U, nullptr, mPoint(x, y, z), S);
        for (int j = 0; j < nb; ++j) norm[j] += q.weight * phi[j] * phi[j];
        for (int f = 0; f < 5; ++f)
          for (int j = 0; j < nb; ++j) {
            proj[f * nb + j] += q.weight * U[f] * phi[j];
            exact[f * nb + j] += volume * q.weight * detJ * (F[f] * dphi[j] + S[f] * phi[j]);
          }
      }
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j) tet->coef0[f * nb + j] = proj[f * nb + j] / norm[j];
      const std::vector<double> got = volumePass(tet, gas);
      expectClose(got, exact, 1e-12);
      const std::vector<double> want = volumePass(tet, other);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "entry " << i;
    }
  }
}

// A state that is a polynomial of the basis's degree, U_f = (1 + g_f . x)^p,
// its coefficients projected with a collapsed rule of 12 points per
// direction (exact to degree 21): the residual is then the integral of
// U_f (a_f . grad phi_j - s_f phi_j), of degree 2p - 1, which that rule gives
// exactly from U_f itself. Orders 4 to 8, each state summed from every
// function of its degree, on a skewed tetrahedron.
TEST(VolumePass, PolynomialStatesOnHighOrderTetrahedraGiveExactIntegrals) {
  LinearLaw law;
  LawScope scope(&law);
  const double g[3][3] = {{0.3, -0.5, 0.2}, {-0.4, 0.1, 0.6}, {0.25, 0.35, -0.3}};
  constexpr int kFine = 12;
  std::vector<IntPt3d> fine(kFine * kFine * kFine);
  GaussLegendreTet(kFine, kFine, kFine, fine.data());
  const double volume = 1.0 / 6.0;  // of the reference tetrahedron (the rule's weights sum to 1)
  for (int p = 4; p <= 8; ++p) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    auto *space = new OrthogonalTetFunctionSpace(p);
    DGCell *tet = cellWith(h.tet(mPoint(0.2, -0.1, 0.3), mPoint(1.4, 0.1, 0.2), mPoint(0.5, 1.2, -0.1),
                                 mPoint(0.1, 0.4, 1.3)),
                           space);
    const Mapping *map = tet->getMapping();
    const int nb = tet->nbFcts;
    std::vector<double> phi(nb), proj(3 * nb, 0.0), norm(nb, 0.0), exact(3 * nb, 0.0);
    std::vector<mVector> dphi(nb);
    for (const IntPt3d &q : fine) {
      double x, y, z;
      map->eval(q.u, q.v, q.w, x, y, z);
      const double detJ = space->grads(q.u, q.v, q.w, map, dphi);
      ASSERT_GT(detJ, 0.0);
      space->fcts(q.u, q.v, q.w, phi);
      for (int j = 0; j < nb; ++j) norm[j] += q.weight * phi[j] * phi[j];
      for (int f = 0; f < 3; ++f) {
        const double U = std::pow(1.0 + g[f][0] * x + g[f][1] * y + g[f][2] * z, p);
        const mVector a(law.a[f][0], law.a[f][1], law.a[f][2]);
        for (int j = 0; j < nb; ++j) {
          proj[f * nb + j] += q.weight * U * phi[j];
          exact[f * nb + j] += volume * q.weight * detJ * U * (a * dphi[j] - law.s[f] * phi[j]);
        }
      }
    }
    for (int f = 0; f < 3; ++f)
      for (int j = 0; j < nb; ++j) tet->coef0[f * nb + j] = proj[f * nb + j] / norm[j];
    expectClose(volumePass(tet, law), exact, 1e-12);
  }
}

// A sweep may hold tetrahedra of orders 6 to 8 back and sum them in groups
// of cells of one basis: every cell's residual is then the same, to the bit,
// as when the pass runs on it alone. The list fills a group, breaks one by a
// change of order, puts cells of orders 4 and 5 (which go alone) between
// held ones and ends with a group not full, each cell with its own shape and
// coefficients; with and without a source.
TEST(VolumePass, GroupedHighOrderTetrahedraGiveTheResidualsOfLoneCells) {
  LinearLaw withSource;
  SourceFreeLaw sourceFree;
  ConservationLaw *laws[] = {&withSource, &sourceFree};
  const int orders[] = {4, 4, 4, 4, 4, 6, 6, 4, 8, 6, 8, 8, 8, 8, 8, 5, 7, 7};
  for (ConservationLaw *law : laws) {
    SCOPED_TRACE(testing::Message() << "source " << law->hasSource());
    LawScope scope(law);
    Hexes h;
    std::vector<DGCell *> cells;
    for (int i = 0; i < static_cast<int>(std::size(orders)); ++i) {
      const double t = 0.1 * i;
      DGCell *c = cellWith(h.tet(mPoint(t, -t, 0.5 * t), mPoint(1.2 + t, 0.1, 0.2 * t), mPoint(0.3, 1.1 - 0.3 * t, t),
                                 mPoint(0.2 * t, 0.4, 1.3 + t)),
                           new OrthogonalTetFunctionSpace(orders[i]));
      const int n = c->nbFcts * c->nbFieldCount;
      for (int k = 0; k < n; ++k) c->coef0[k] = std::sin(1.7 * k + 0.3 + i) / (1.0 + 0.2 * (k % c->nbFcts));
      cells.push_back(c);
    }
    std::vector<std::vector<double>> alone;
    for (DGCell *c : cells) alone.push_back(volumePass(c, *law));
    for (DGCell *c : cells) std::fill(c->rhs.begin(), c->rhs.end(), 0.0);
    ComputeVolumeContributionInviscid volume{};
    volume.n = law->nbFields();
    volume.level = -1;
    volume.law = law;
    volume.grouped = true;
    for (DGCell *c : cells) volume(c);
    volume.finish();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "cell " << i << ", order " << orders[i]);
      ASSERT_EQ(cells[i]->rhs.size(), alone[i].size());
      for (std::size_t k = 0; k < alone[i].size(); ++k) ASSERT_EQ(cells[i]->rhs[k], alone[i][k]) << "entry " << k;
    }
  }
}

// A uniform state on a tetrahedron: by the divergence theorem the residual
// of basis function j is c_f a_f . N_s times the integral of phi_j over each
// face s (N_s its outward normal times its area), each face integral by a
// collapsed Gauss-Legendre rule exact for the degree of phi_j.
TEST(VolumePass, UniformStateOnHighOrderTetrahedraGivesItsBoundaryFlux) {
  SourceFreeLaw law;
  LawScope scope(&law);
  const double c[3] = {1.25, -0.75, 2.0};
  // The reference corners and the faces (corner triples).
  const double ref[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int p : {4, 6, 8}) {
    SCOPED_TRACE(testing::Message() << "order " << p);
    Hexes h;
    const mPoint X[4] = {mPoint(0.2, -0.1, 0.3), mPoint(1.4, 0.1, 0.2), mPoint(0.5, 1.2, -0.1),
                         mPoint(0.1, 0.4, 1.3)};
    auto *space = new OrthogonalTetFunctionSpace(p);
    DGCell *tet = cellWith(h.tet(X[0], X[1], X[2], X[3]), space);
    const Mapping *map = tet->getMapping();
    for (int v = 0; v < 4; ++v) {
      double x, y, z;
      map->eval(ref[v][0], ref[v][1], ref[v][2], x, y, z);
      ASSERT_NEAR((mVector(x, y, z) - mVector(X[v](0), X[v](1), X[v](2))).length(), 0.0, 1e-14) << "corner " << v;
    }
    const int nb = tet->nbFcts;
    std::vector<double> phi(nb), phi2(nb);
    space->fcts(0.1, 0.2, 0.3, phi);
    space->fcts(0.5, 0.1, 0.05, phi2);
    ASSERT_EQ(phi[0], phi2[0]);
    for (int f = 0; f < 3; ++f)
      for (int j = 0; j < nb; ++j) tet->coef0[f * nb + j] = j == 0 ? c[f] / phi[0] : 0.0;
    double *nodes, *weights;
    const int nq = p + 2;
    GaussLegendre1D(nq, &nodes, &weights);
    const mVector centre = (mVector(X[0](0), X[0](1), X[0](2)) + mVector(X[1](0), X[1](1), X[1](2)) +
                            mVector(X[2](0), X[2](1), X[2](2)) + mVector(X[3](0), X[3](1), X[3](2))) *
                           0.25;
    std::vector<double> exact(3 * nb, 0.0);
    for (const auto &s : faces) {
      const mVector P0(X[s[0]](0), X[s[0]](1), X[s[0]](2)), P1(X[s[1]](0), X[s[1]](1), X[s[1]](2)),
          P2(X[s[2]](0), X[s[2]](1), X[s[2]](2));
      mVector N = (P1 - P0) % (P2 - P0);  // twice the area
      if (N * (P0 - centre) < 0) N = N * -1.0;
      // Points (s, t) = (u, v (1 - u)) of the triangle s, t >= 0, s + t <= 1,
      // weight (1 - u) du dv; twice the area maps the unit triangle's 1/2.
      std::vector<double> integral(nb, 0.0);
      for (int a = 0; a < nq; ++a)
        for (int b = 0; b < nq; ++b) {
          const double u = 0.5 * (nodes[a] + 1), v = 0.5 * (nodes[b] + 1);
          const double w = 0.25 * weights[a] * weights[b] * (1 - u);
          const double st[2] = {u, v * (1 - u)};
          double r[3];
          for (int d = 0; d < 3; ++d)
            r[d] = ref[s[0]][d] + st[0] * (ref[s[1]][d] - ref[s[0]][d]) + st[1] * (ref[s[2]][d] - ref[s[0]][d]);
          space->fcts(r[0], r[1], r[2], phi);
          for (int j = 0; j < nb; ++j) integral[j] += w * phi[j];
        }
      for (int f = 0; f < 3; ++f) {
        const double flux = c[f] * (mVector(law.a[f][0], law.a[f][1], law.a[f][2]) * N);
        for (int j = 0; j < nb; ++j) exact[f * nb + j] += flux * integral[j];
      }
    }
    std::vector<double> got = volumePass(tet, law);
    expectClose(got, exact, 1e-13);
    for (int f = 0; f < 3; ++f) EXPECT_NEAR(got[f * nb], 0.0, 1e-14) << "field " << f;
  }
}

}  // namespace

namespace {

// Fluxes and sources that change with the point: F_f = (x, y, 0) (1 + f) U_f,
// S_f = -(x - y) U_f, so that points taken at the wrong place change the
// residual.
class PointLaw : public AdvectionLaw {
public:
  PointLaw() : AdvectionLaw(2) {}
  void Fi(int i, const mPoint &x, const double *U, mVector &flux) const override {
    flux = mVector(x(0), x(1), 0.0) * ((1.0 + i) * U[i]);
  }
  void Fi(const mPoint &p, const double *U, mVector *flux) const override {
    for (int i = 0; i < 2; ++i) Fi(i, p, U, flux[i]);
  }
  void RHS(const double *U, const mVector *, const mPoint &x, double *S) const override {
    for (int i = 0; i < 2; ++i) S[i] = -(x(0) - x(1)) * U[i];
  }
  bool hasSource() const override { return true; }
};

}  // namespace

// A law that reads the points: the cells keep their volume points' physical
// coordinates, and the pass on them gives the residual of the points mapped
// at every pass (to the bit) and the quadrature sum that defines it, for each
// of several cells in turn (a table left from another cell would show).
TEST(VolumePass, KeptPointsOfPointDependentLawsAreEachCellsOwn) {
  PointLaw law;
  LawScope scope(&law);
  ASSERT_TRUE(law.volumeTermsNeedPoints());
  const double shapes[3][4][2] = {{{0.1, -0.2}, {1.4, 0.1}, {1.2, 1.3}, {0.3, 0.9}},
                                  {{2.1, -0.2}, {3.4, 0.1}, {3.9, 1.2}, {2.6, 0.9}},
                                  {{-1.0, 0.5}, {0.2, 0.4}, {-0.3, 1.7}, {0, 0}}};
  for (int p = 1; p <= 3; ++p) {
    mMesh mesh(1);
    gEntity *g = mesh.getGEntity(1, 2);
    int id = 0;
    std::vector<DGCell *> kept, mapped;
    for (int shape = 0; shape < 3; ++shape)
      for (int copy = 0; copy < 2; ++copy) {
        const int nv = shape == 2 ? 3 : 4;
        mVertex *v[4];
        for (int i = 0; i < nv; ++i) v[i] = mesh.createVertex(++id, shapes[shape][i][0], shapes[shape][i][1], 0, g);
        mEntity *e = nv == 3 ? mesh.createFaceWithVertices(v[0], v[1], v[2], g)
                             : mesh.createFaceWithVertices(v[0], v[1], v[2], v[3], g);
        DGCell *c = makeCell(e, p);
        fillCoefficients(c);
        EXPECT_EQ(c->pointCoords.size(), 3u * c->nbPtGauss() + 3);
        if (copy == 1) c->pointCoords.clear();  // maps its points at every pass
        (copy == 0 ? kept : mapped).push_back(c);
      }
    for (int shape = 0; shape < 3; ++shape) {
      SCOPED_TRACE(testing::Message() << "shape " << shape << " order " << p);
      const std::vector<double> a = volumePass(kept[shape], law), b = volumePass(mapped[shape], law);
      EXPECT_EQ(a, b);
      expectClose(a, quadratureSum(kept[shape], law), 1e-13);
    }
  }
}

// Where the processor has 512-bit lanes the collapsed sums of eight points
// a direction (order 6) take two i of four fields, or eight columns' i of a
// field left over, at a time; other processors and sizes run four lanes. Both must give the same bits, from kept
// entries and from an affine cell's flux components, with and without
// sources, for groups of four with none to three fields left over and a
// field alone (the odd point counts leave a last i alone), and leave the
// fields past m as they were.
TEST(VolumePass, CollapsedSumsInWideLanesGiveTheBitsOfFourLanes) {
  if (!hasWide8Lanes()) GTEST_SKIP() << "no 512-bit lanes here: only the four-lane sums run";
  LinearLaw law;
  LawScope scope(&law);
  const double t[9] = {1.3, -0.2, 0.1, 0.25, 0.9, -0.4, -0.15, 0.3, 1.1};
  const double detJ = 0.37;
  for (int p = 4; p <= 8; ++p) {
    Hexes h;
    DGCell *tet = cellWith(h.tet(mPoint(0.1, 0, 0), mPoint(1.3, 0.2, 0.1), mPoint(0.3, 1.1, 0.2),
                                 mPoint(0.2, 0.3, 1.4)),
                           new OrthogonalTetFunctionSpace(p));
    int P = 0, N = 0;
    const dgresidual::TetFactorTables *T = dgresidual::tetFactorTablesFor(tet, P, N);
    ASSERT_NE(T, nullptr) << "order " << p;
    const int K = N * N * N, nb = tet->nbFcts;
    for (const auto &[m, nf] : std::vector<std::pair<int, int>>{{1, 1}, {3, 5}, {4, 4}, {5, 5}, {6, 6}, {7, 9}})
      for (const bool source : {true, false}) {
        SCOPED_TRACE(testing::Message() << "order " << p << " (" << N << " points a direction), " << m << " of "
                                        << nf << " fields" << (source ? ", sources" : ""));
        const std::size_t total = static_cast<std::size_t>(K) * nf;
        std::vector<double> e(7 * total);
        for (std::size_t i = 0; i < e.size(); ++i) e[i] = std::sin(0.37 * i + 0.11) * (1.0 + 0.01 * (i % 13));
        std::vector<double> w(total);
        for (std::size_t i = 0; i < total; ++i) w[i] = 0.01 + 0.001 * ((i / nf) % 17);
        const double *A0 = e.data(), *A1 = A0 + total, *A2 = A1 + total, *S = A2 + total;
        const double *Fx = S + total, *Fy = Fx + total, *Fz = Fy + total;
        std::vector<double> start(nf * nb);
        for (std::size_t i = 0; i < start.size(); ++i) start[i] = std::cos(0.7 * i);
        std::vector<double> wide = start, four = start;
        ASSERT_TRUE(dgresidual::tetFactorSumsOf(P, N, *T, A0, A1, A2, S, source, m, nf, wide.data()));
        ASSERT_TRUE(dgresidual::tetFactorSumsInQuadsOf(P, N, *T, A0, A1, A2, S, source, m, nf, four.data()));
        std::vector<double> wideAffine = start, fourAffine = start;
        ASSERT_TRUE(dgresidual::tetFactorAffineSumsOf(P, N, *T, detJ, t, w.data(), Fx, Fy, Fz, S, source, m, nf,
                                                      wideAffine.data()));
        ASSERT_TRUE(dgresidual::tetFactorAffineSumsInQuadsOf(P, N, *T, detJ, t, w.data(), Fx, Fy, Fz, S, source, m,
                                                             nf, fourAffine.data()));
        std::vector<int> changed(nf, 0);
        for (std::size_t i = 0; i < start.size(); ++i) {
          ASSERT_EQ(wide[i], four[i]) << "kept entries: field " << i / nb << ", function " << i % nb;
          ASSERT_EQ(wideAffine[i], fourAffine[i]) << "affine: field " << i / nb << ", function " << i % nb;
          changed[i / nb] += (wide[i] != start[i]) + (wideAffine[i] != start[i]);
        }
        // Every summed field takes its integrals (all but the constant's
        // without sources), the others none.
        for (int f = 0; f < nf; ++f) EXPECT_GE(changed[f], f < m ? 2 * nb - 2 : 0) << "field " << f;
        for (int f = m; f < nf; ++f) EXPECT_EQ(changed[f], 0) << "field " << f << " past m changed";
      }
  }
}
