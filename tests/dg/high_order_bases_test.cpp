// Bases beyond the low orders: triangles to 12, tetrahedra to 8, hexahedra to
// 12. Gram matrices on the reference elements with the test's own rules, the
// exact projection of every monomial of the space, the hexahedron index
// order, and the high simplex rows against the monomial tables.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FunctionSpace.h"
#include "SHF.h"
#include "TetBasisAtFour.h"
#include "shf_quadrature.h"

using shftest::Point;

namespace {

enum Kind { TRI, TET, HEX };

std::unique_ptr<FunctionSpace> spaceOf(Kind k, int p) {
  if (k == TRI) return std::make_unique<OrthogonalTriangleFunctionSpace>(p);
  if (k == TET) return std::make_unique<OrthogonalTetFunctionSpace>(p);
  return std::make_unique<HexFunctionSpace>(p);
}

// Exact for products of two functions of the space of order p.
std::vector<Point> ruleOf(Kind k, int p) {
  if (k == TRI) return shftest::triangleRule(p + 2);
  if (k == TET) return shftest::tetRule(p + 3);
  const shftest::Rule1 g = shftest::gaussLegendre(p + 1);
  std::vector<Point> pts;
  for (int i = 0; i <= p; ++i)
    for (int j = 0; j <= p; ++j)
      for (int l = 0; l <= p; ++l) pts.push_back({g.x[i], g.x[j], g.x[l], g.w[i] * g.w[j] * g.w[l]});
  return pts;
}

// Exponents of a monomial basis of the space: total degree <= p on simplices,
// degree <= p in each variable on the hexahedron.
std::vector<std::tuple<int, int, int>> monomialsOf(Kind k, int p) {
  std::vector<std::tuple<int, int, int>> m;
  for (int a = 0; a <= p; ++a)
    for (int b = 0; b <= p; ++b)
      for (int c = 0; c <= (k == TRI ? 0 : p); ++c)
        if (k == HEX || a + b + c <= p) m.emplace_back(a, b, c);
  return m;
}

// The squared norm function i must have: the reference measure for the
// simplices' constant, 1 for their other functions, 8/((2i+1)(2j+1)(2l+1))
// for the hexahedron's Legendre product.
double normOf(Kind k, int i) {
  if (k == TRI) return i == 0 ? 0.5 : 1.0;
  if (k == TET) return i == 0 ? 1.0 / 6.0 : 1.0;
  int a, b, c;
  getHexOrders(i, a, b, c);
  return 8.0 / ((2 * a + 1) * (2 * b + 1) * (2 * c + 1));
}

struct Case {
  Kind kind;
  int order;
};

}  // namespace

// Gram matrix = diag(norms) to 1e-12, and the L2 projection with the space's
// own functions reproduces every monomial of the space at points off the rule.
TEST(HighOrderBases, OrthogonalAndProjectEveryPolynomialOfTheirOrder) {
  std::vector<Case> cases;
  for (int p = 9; p <= 12; ++p) cases.push_back({TRI, p});
  for (int p = 5; p <= 8; ++p) cases.push_back({TET, p});
  for (int p = 2; p <= 5; ++p) cases.push_back({HEX, p});
  for (int p = 6; p <= 8; ++p) cases.push_back({HEX, p});
  for (const Case &c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " order " + std::to_string(c.order));
    auto space = spaceOf(c.kind, c.order);
    const int n = space->size();
    const std::vector<Point> rule = ruleOf(c.kind, c.order);
    const auto monomials = monomialsOf(c.kind, c.order);
    ASSERT_EQ(static_cast<int>(monomials.size()), n);
    std::vector<double> phi(n), G(n * n, 0.0);
    std::vector<double> proj(monomials.size() * n, 0.0);
    for (const Point &q : rule) {
      space->fcts(q.u, q.v, q.w, phi);
      if (!G.empty())
        for (int i = 0; i < n; ++i)
          for (int j = 0; j <= i; ++j) G[i * n + j] += q.weight * phi[i] * phi[j];
      for (size_t m = 0; m < monomials.size(); ++m) {
        const auto [a, b, e] = monomials[m];
        const double f = std::pow(q.u, a) * std::pow(q.v, b) * std::pow(q.w, e) * q.weight;
        for (int i = 0; i < n; ++i) proj[m * n + i] += f * phi[i];
      }
    }
    double worst = 0.0;
    for (int i = 0; i < n && !G.empty(); ++i)
      for (int j = 0; j <= i; ++j) worst = std::max(worst, std::fabs(G[i * n + j] - (i == j ? normOf(c.kind, i) : 0.0)));
    EXPECT_LT(worst, 1e-12);
    // Points inside the element, none of them a rule point.
    const double pts[3][3] = {{0.13, 0.21, 0.17}, {0.61, 0.07, 0.3}, {0.05, 0.72, 0.11}};
    double worstProj = 0.0;
    for (const auto &x : pts) {
      const double u = c.kind == HEX ? 2 * x[0] - 0.9 : x[0], v = c.kind == HEX ? 2 * x[1] - 0.3 : x[1];
      const double w = c.kind == TRI ? 0.0 : (c.kind == HEX ? 2 * x[2] - 0.1 : x[2]);
      space->fcts(u, v, w, phi);
      for (size_t m = 0; m < monomials.size(); ++m) {
        const auto [a, b, e] = monomials[m];
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += proj[m * n + i] / normOf(c.kind, i) * phi[i];
        worstProj = std::max(worstProj, std::fabs(s - std::pow(u, a) * std::pow(v, b) * std::pow(w, e)));
      }
    }
    EXPECT_LT(worstProj, 1e-11);
  }
}

// Hexahedron indices: shells of the largest degree, each complete, so the
// first (p+1)^3 are the products of degree <= p in each variable; the first
// eight are 1, u, v, w, uv, uw, vw, uvw; values and derivatives are the
// Legendre products of the listed orders, P_12 included.
TEST(HighOrderBases, HexahedronIndicesAreShellsOfLegendreProducts) {
  std::set<std::tuple<int, int, int>> seen;
  int k = 0;
  for (int p = 0; p <= 12; ++p) {
    for (; k < (p + 1) * (p + 1) * (p + 1); ++k) {
      int i, j, l;
      getHexOrders(k, i, j, l);
      EXPECT_EQ(std::max({i, j, l}), p) << k;
      EXPECT_TRUE(seen.insert({i, j, l}).second) << k;
    }
  }
  const int first[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  for (int q = 0; q < 8; ++q) {
    int i, j, l;
    getHexOrders(q, i, j, l);
    EXPECT_EQ(std::make_tuple(i, j, l), std::make_tuple(first[q][0], first[q][1], first[q][2])) << q;
  }
  // P_12 by its closed form at x: sum over m of (-1)^m (24-2m)! / (2^12 m! (12-m)! (12-2m)!) x^(12-2m).
  auto p12 = [](double x) {
    double s = 0.0;
    for (int m = 0; m <= 6; ++m) {
      double c = std::tgamma(25.0 - 2 * m) / (std::pow(2.0, 12) * std::tgamma(m + 1.0) * std::tgamma(13.0 - m) *
                                               std::tgamma(13.0 - 2 * m));
      s += (m % 2 ? -c : c) * std::pow(x, 12 - 2 * m);
    }
    return s;
  };
  HexFunctionSpace hex(12);
  std::vector<double> phi(hex.size());
  std::vector<KORA::mVector> g(hex.size());
  const double u = 0.37, v = -0.81, w = 0.55;
  hex.fcts(u, v, w, phi);
  hex.grads(u, v, w, g);
  const int last = hex.size() - 1;  // P_12(u) P_12(v) P_12(w)
  EXPECT_NEAR(phi[last], p12(u) * p12(v) * p12(w), 1e-13);
  // Derivatives against central differences of the values.
  const double h = 1e-5;
  for (int q : {8, 100, 1000, last}) {
    std::vector<double> a(hex.size()), b(hex.size());
    hex.fcts(u + h, v, w, a);
    hex.fcts(u - h, v, w, b);
    EXPECT_NEAR(g[q][0], (a[q] - b[q]) / (2 * h), 1e-6 * (1 + std::fabs(g[q][0]))) << q;
    hex.fcts(u, v, w + h, a);
    hex.fcts(u, v, w - h, b);
    EXPECT_NEAR(g[q][2], (a[q] - b[q]) / (2 * h), 1e-6 * (1 + std::fabs(g[q][2]))) << q;
    EXPECT_EQ(phi[q], SHF::getHexFct(q, u, v, w));
  }
}

// The block tables hold the same functions as the monomial tables on the rows
// both have, and the batch evaluation at the new orders keeps the old
// functions' values bit for bit; derivatives agree with differences of values.
TEST(HighOrderBases, HighSimplexRowsContinueTheMonomialTables) {
  const double u = 0.21, v = 0.33, w = 0.17;
  double tri[91], triU[91], triV[91], triLow[45];
  SHF::PascalgetAllOrthogonal(91, u, v, tri, triU, triV);
  SHF::PascalgetAllOrthogonal(45, u, v, triLow, nullptr, nullptr);
  for (int k = 0; k < 45; ++k) EXPECT_EQ(tri[k], triLow[k]) << k;
  double tet[165], tetW[165], tetLow[35];
  SHF::getTetAllOrthogonal(165, u, v, w, tet, nullptr, nullptr, tetW);
  SHF::getTetAllOrthogonal(35, u, v, w, tetLow, nullptr, nullptr, nullptr);
  for (int k = 0; k < 35; ++k) EXPECT_EQ(tet[k], tetLow[k]) << k;
  const double h = 1e-6;
  for (int k : {45, 60, 90}) {
    EXPECT_EQ(tri[k], SHF::PascalgetFctOrthogonal(k, u, v)) << k;
    const double d = (SHF::PascalgetFctOrthogonal(k, u + h, v) - SHF::PascalgetFctOrthogonal(k, u - h, v)) / (2 * h);
    EXPECT_NEAR(triU[k], d, 1e-6 * (1 + std::fabs(d))) << k;
    const double e = (SHF::PascalgetFctOrthogonal(k, u, v + h) - SHF::PascalgetFctOrthogonal(k, u, v - h)) / (2 * h);
    EXPECT_NEAR(triV[k], e, 1e-6 * (1 + std::fabs(e))) << k;
  }
  for (int k : {35, 100, 164}) {
    EXPECT_EQ(tet[k], SHF::getTetFctOrthogonal(k, u, v, w)) << k;
    const double d = (SHF::getTetFctOrthogonal(k, u, v, w + h) - SHF::getTetFctOrthogonal(k, u, v, w - h)) / (2 * h);
    EXPECT_NEAR(tetW[k], d, 1e-6 * (1 + std::fabs(d))) << k;
  }
}

TEST(HighOrderBases, ValuesAndGradientsAtOnceAreThoseOfTheSeparateCalls) {
  // The views' sampling takes both from one evaluation: the numbers must be
  // those of fcts and grads to the bit, at every order of each family.
  const Point pts[] = {{0.1, 0.2, 0.3, 0}, {0.61, 0.17, 0.05, 0}, {-0.7, 0.4, 0.9, 0}};
  for (Kind k : {TRI, TET, HEX}) {
    const int top = k == TET ? 8 : k == HEX ? 12 : 6;
    for (int p = 0; p <= top; ++p) {
      SCOPED_TRACE(std::to_string(k) + " p" + std::to_string(p));
      const auto space = spaceOf(k, p);
      const int n = space->size();
      std::vector<double> f(n), fa(n);
      std::vector<KORA::mVector> g(n), ga(n);
      int differ = 0;
      for (const Point &q : pts) {
        space->fcts(q.u, q.v, q.w, f);
        space->grads(q.u, q.v, q.w, g);
        space->fctsAndGrads(q.u, q.v, q.w, fa, ga);
        for (int i = 0; i < n; ++i) {
          differ += f[i] != fa[i];
          for (int c = 0; c < 3; ++c) differ += g[i](c) != ga[i](c);
        }
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

TEST(HighOrderBases, TetrahedronValuesAtFourPointsAreThoseOfOnePointAtATime) {
  // The views evaluate the basis at four points at once: every value must be
  // the one-point evaluation's to the bit, at every order, corners and faces
  // included.
  const double u[4] = {0.0, 1.0, 0.21, 0.05}, v[4] = {0.0, 0.0, 0.33, 0.61}, w[4] = {1.0, 0.0, 0.17, 0.3};
  for (int p = 0; p <= 8; ++p) {
    const int nf = (p + 1) * (p + 2) * (p + 3) / 6;
    std::vector<double> four(4 * nf), one(nf);
    double *rows[4] = {&four[0], &four[nf], &four[2 * nf], &four[3 * nf]};
    SHF::getTetAllOrthogonalAtFour(nf, u, v, w, rows);
    int differ = 0;
    for (int i = 0; i < 4; ++i) {
      SHF::getTetAllOrthogonal(nf, u[i], v[i], w[i], one.data(), nullptr, nullptr, nullptr);
      for (int k = 0; k < nf; ++k) differ += rows[i][k] != one[k];
    }
    EXPECT_EQ(differ, 0) << "order " << p;
  }
  // Counts that stop inside a degree's block (the sums go several functions
  // at a time): the first nf functions of the full evaluation.
  for (int nf : {2, 7, 33, 36, 38, 57, 101, 164}) {
    std::vector<double> four(4 * nf), one(165);
    double *rows[4] = {&four[0], &four[nf], &four[2 * nf], &four[3 * nf]};
    SHF::getTetAllOrthogonalAtFour(nf, u, v, w, rows);
    int differ = 0;
    for (int i = 0; i < 4; ++i) {
      SHF::getTetAllOrthogonal(165, u[i], v[i], w[i], one.data(), nullptr, nullptr, nullptr);
      for (int k = 0; k < nf; ++k) differ += rows[i][k] != one[k];
    }
    EXPECT_EQ(differ, 0) << nf << " functions";
  }
}

TEST(HighOrderBases, TetrahedronGradientsAtFourPointsAreThoseOfOnePointAtATime) {
  // The views' faces take values and gradients four nodes at a time: each
  // number must be the one-point evaluation's to the bit (orders 0 to 8 and
  // counts that stop inside a degree's block), and the derivatives must be
  // those of the values (central differences, error O(h^2)). Two sets of
  // four points: corners, and points whose products round unevenly.
  const double points[2][3][4] = {
      {{0.0, 1.0, 0.21, 0.05}, {0.0, 0.0, 0.33, 0.61}, {1.0, 0.0, 0.17, 0.3}},
      {{0.137, 0.291, 0.4037, 0.0713}, {0.5123, 0.1911, 0.2219, 0.6871}, {0.3011, 0.4733, 0.1357, 0.1234}}};
  std::vector<int> counts;
  for (int p = 0; p <= 8; ++p) counts.push_back((p + 1) * (p + 2) * (p + 3) / 6);
  for (int nf : {2, 7, 33, 36, 37, 38, 57, 101, 164}) counts.push_back(nf);
  for (const auto &set : points)
    for (int nf : counts) {
      const double *u = set[0], *v = set[1], *w = set[2];
      std::vector<double> four(16 * nf);
      double *f[4], *fu[4], *fv[4], *fw[4];
      for (int i = 0; i < 4; ++i) {
        f[i] = &four[(4 * i) * nf];
        fu[i] = &four[(4 * i + 1) * nf];
        fv[i] = &four[(4 * i + 2) * nf];
        fw[i] = &four[(4 * i + 3) * nf];
      }
      tetOrthogonalWithGradientsAtFour(nf, u, v, w, f, fu, fv, fw);
      std::vector<double> one(165), du(165), dv(165), dw(165);
      int differ = 0;
      for (int i = 0; i < 4; ++i) {
        SHF::getTetAllOrthogonal(165, u[i], v[i], w[i], one.data(), du.data(), dv.data(), dw.data());
        for (int k = 0; k < nf; ++k)
          differ += (f[i][k] != one[k]) + (fu[i][k] != du[k]) + (fv[i][k] != dv[k]) + (fw[i][k] != dw[k]);
      }
      EXPECT_EQ(differ, 0) << nf << " functions";
    }
  // Derivatives against the values' central differences at an inner point.
  const double h = 1e-5;
  const double c[3] = {0.21, 0.33, 0.17};
  const int nf = 165;
  std::vector<double> base(4 * nf), plus(nf), minus(nf);
  double *f[4] = {&base[0], &base[0], &base[0], &base[0]};
  double *g[3][4];
  std::vector<double> grads(3 * nf);
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 4; ++i) g[d][i] = &grads[d * nf];
  const double cu[4] = {c[0], c[0], c[0], c[0]}, cv[4] = {c[1], c[1], c[1], c[1]}, cw[4] = {c[2], c[2], c[2], c[2]};
  tetOrthogonalWithGradientsAtFour(nf, cu, cv, cw, f, g[0], g[1], g[2]);
  for (int d = 0; d < 3; ++d) {
    double p[3] = {c[0], c[1], c[2]}, m[3] = {c[0], c[1], c[2]};
    p[d] += h;
    m[d] -= h;
    SHF::getTetAllOrthogonal(nf, p[0], p[1], p[2], plus.data(), nullptr, nullptr, nullptr);
    SHF::getTetAllOrthogonal(nf, m[0], m[1], m[2], minus.data(), nullptr, nullptr, nullptr);
    for (int k = 0; k < nf; ++k) {
      const double fd = (plus[k] - minus[k]) / (2 * h);
      EXPECT_NEAR(grads[d * nf + k], fd, 1e-5 * (1 + std::fabs(fd))) << "function " << k << " direction " << d;
    }
  }
}

TEST(HighOrderBases, TetrahedronValuesAtEightPointsAreThoseOfOnePointAtATime) {
  // Where the processor has the lanes, the views' value-only faces go eight
  // nodes at a time: every value the one-point evaluation's to the bit, at
  // every order and at counts that stop inside a degree's block.
  const double u[8] = {0.0, 1.0, 0.21, 0.05, 0.137, 0.291, 0.4037, 0.0713};
  const double v[8] = {0.0, 0.0, 0.33, 0.61, 0.5123, 0.1911, 0.2219, 0.6871};
  const double w[8] = {1.0, 0.0, 0.17, 0.3, 0.3011, 0.4733, 0.1357, 0.1234};
  std::vector<int> counts;
  for (int p = 0; p <= 8; ++p) counts.push_back((p + 1) * (p + 2) * (p + 3) / 6);
  for (int nf : {2, 7, 33, 36, 38, 57, 101, 164}) counts.push_back(nf);
  for (int nf : counts) {
    std::vector<double> eight(8 * nf, -1.0), one(165);
    double *rows[8];
    for (int i = 0; i < 8; ++i) rows[i] = &eight[i * nf];
    if (!tetOrthogonalAtEight(nf, u, v, w, rows)) GTEST_SKIP() << "no 512-bit lanes on this processor";
    int differ = 0;
    for (int i = 0; i < 8; ++i) {
      SHF::getTetAllOrthogonal(165, u[i], v[i], w[i], one.data(), nullptr, nullptr, nullptr);
      for (int k = 0; k < nf; ++k) differ += rows[i][k] != one[k];
    }
    EXPECT_EQ(differ, 0) << nf << " functions";
  }
}

TEST(HighOrderBases, TetrahedronGradientsAtEightPointsAreThoseOfOnePointAtATime) {
  // The views' faces that read gradients take eight nodes at a time where
  // the processor has the lanes: values and derivatives the one-point
  // evaluation's to the bit.
  const double u[8] = {0.0, 1.0, 0.21, 0.05, 0.137, 0.291, 0.4037, 0.0713};
  const double v[8] = {0.0, 0.0, 0.33, 0.61, 0.5123, 0.1911, 0.2219, 0.6871};
  const double w[8] = {1.0, 0.0, 0.17, 0.3, 0.3011, 0.4733, 0.1357, 0.1234};
  std::vector<int> counts;
  for (int p = 0; p <= 8; ++p) counts.push_back((p + 1) * (p + 2) * (p + 3) / 6);
  for (int nf : {2, 7, 33, 36, 37, 38, 57, 101, 164}) counts.push_back(nf);
  for (int nf : counts) {
    std::vector<double> all(32 * nf, -1.0);
    double *f[8], *fu[8], *fv[8], *fw[8];
    for (int i = 0; i < 8; ++i) {
      f[i] = &all[(4 * i) * nf];
      fu[i] = &all[(4 * i + 1) * nf];
      fv[i] = &all[(4 * i + 2) * nf];
      fw[i] = &all[(4 * i + 3) * nf];
    }
    if (!tetOrthogonalWithGradientsAtEight(nf, u, v, w, f, fu, fv, fw))
      GTEST_SKIP() << "no 512-bit lanes on this processor";
    std::vector<double> one(165), du(165), dv(165), dw(165);
    int differ = 0;
    for (int i = 0; i < 8; ++i) {
      SHF::getTetAllOrthogonal(165, u[i], v[i], w[i], one.data(), du.data(), dv.data(), dw.data());
      for (int k = 0; k < nf; ++k)
        differ += (f[i][k] != one[k]) + (fu[i][k] != du[k]) + (fv[i][k] != dv[k]) + (fw[i][k] != dw[k]);
    }
    EXPECT_EQ(differ, 0) << nf << " functions";
  }
}
