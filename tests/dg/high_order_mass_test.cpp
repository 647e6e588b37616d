// Mass matrices and the cells' inverse mass matrices at high orders on
// hexahedra and tetrahedra, against integrals worked out by hand:
// - Legendre products on a hexahedron: the integral of P_a P_a' over [-1, 1]
//   is 2 / (2a + 1) when a = a' and 0 otherwise, and that of w P_c P_c' is
//   2 (c + 1) / ((2c + 1)(2c + 3)) when c' = c + 1 (from (2c + 1) w P_c =
//   (c + 1) P_c+1 + c P_c-1), 0 unless |c - c'| = 1;
// - the orthonormal tetrahedron functions: the constant has squared norm 1/6
//   on the reference tetrahedron, the others norm 1 and are orthogonal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "GaussQuadrature.h"
#include "SHF.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

// Integral over [-1, 1] of P_a P_b (s = 0) or of (1 + s t) P_a P_b.
double legendreProduct(int a, int b, double s) {
  if (a == b) return 2.0 / (2 * a + 1);
  if (std::abs(a - b) != 1) return 0.0;
  const int c = std::min(a, b);
  return s * 2.0 * (c + 1) / ((2.0 * c + 1) * (2.0 * c + 3));
}

struct Matrix {
  explicit Matrix(int n) : n(n), m(allocateMatrix(n, n)) {}
  ~Matrix() { freeMatrix(m); }
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  int n;
  double **m;
};

// Largest deviation of M from exact(i, j), relative to the largest exact entry.
template <class Exact>
double relativeError(double **M, int n, Exact &&exact) {
  double big = 0.0, err = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      big = std::max(big, std::fabs(exact(i, j)));
      err = std::max(err, std::fabs(M[i][j] - exact(i, j)));
    }
  return err / big;
}

// (M^-1 M)_ij = delta_ij for the cell's inverse and exact(i, j), on every
// seventh row.
template <class Cell, class Exact>
void expectInverseOf(const Cell *cell, int n, Exact &&exact) {
  for (int i = 0; i < n; i += 7) {
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
      double s = 0.0;
      for (int k = 0; k < n; ++k) s += cell->invMassEntry(i, k) * exact(k, j);
      worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
    }
    EXPECT_LT(worst, 1e-11) << "row " << i;
  }
}

}  // namespace

// x = x0 + A (u, v, w) with A a product of the box's half-sides and a shear,
// or a trilinear map x = u (1 + alpha w), y = v (1 + beta u), z = w whose
// Jacobian determinant (1 + alpha w)(1 + beta u) factors by direction.
TEST(HighOrderMass, HexahedronMassMatrixEqualsTheLegendreIntegrals) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  struct Case {
    std::string name;
    int order;
    double shear, alpha, beta;  // shear: x += shear * z (affine); alpha, beta: trilinear
  };
  const Case cases[] = {{"sheared parallelepiped p6", 6, 0.3, 0.0, 0.0},
                        {"parallelepiped p4", 4, 0.0, 0.0, 0.0},
                        {"trilinear p5", 5, 0.0, 0.4, 0.0},
                        {"trilinear in two directions p4", 4, 0.0, 0.3, -0.25}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mMesh mesh(1);
    gEntity *g3 = mesh.getGEntity(1, 3);
    // Half-sides 0.5, 0.25, 0.75 of the parallelepiped; the trilinear map is
    // taken as is.
    const double hx = c.alpha == 0.0 && c.beta == 0.0 ? 0.5 : 1.0;
    const double hy = c.alpha == 0.0 && c.beta == 0.0 ? 0.25 : 1.0;
    const double hz = c.alpha == 0.0 && c.beta == 0.0 ? 0.75 : 1.0;
    mVertex *w[8];
    for (int k = 0; k < 8; ++k) {
      // Corner k of the reference cube: u from bit 0 with 1, 2 on the right
      // (the vertex order of the hexahedron: bottom face then top face).
      const double u = (k == 1 || k == 2 || k == 5 || k == 6) ? 1.0 : -1.0;
      const double v = (k == 2 || k == 3 || k == 6 || k == 7) ? 1.0 : -1.0;
      const double t = k >= 4 ? 1.0 : -1.0;
      const double x = hx * u * (1.0 + c.alpha * t) + c.shear * hz * t + 1.0;
      const double y = hy * v * (1.0 + c.beta * u) - 2.0;
      const double z = hz * t + 0.5;
      w[k] = mesh.createVertex(k + 1, x, y, z, g3);
    }
    mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
    DGCell *cell = makeCell(hex, c.order);
    const int n = cell->getFunctionSpace()->size();
    ASSERT_EQ(n, (c.order + 1) * (c.order + 1) * (c.order + 1));
    // The reference cube's corners land on the vertices in this order.
    double px, py, pz;
    cell->getMapping()->eval(1.0, -1.0, -1.0, px, py, pz);
    ASSERT_NEAR(px, w[1]->point()(0), 1e-14);
    ASSERT_NEAR(py, w[1]->point()(1), 1e-14);
    cell->getMapping()->eval(-1.0, 1.0, 1.0, px, py, pz);
    ASSERT_NEAR(py, w[7]->point()(1), 1e-14);
    ASSERT_NEAR(pz, w[7]->point()(2), 1e-14);

    const double det = hx * hy * hz;
    auto exact = [&](int r, int s) {
      int a, b, cc, a2, b2, c2;
      getHexOrders(r, a, b, cc);
      getHexOrders(s, a2, b2, c2);
      // (1 + alpha w) weighs w's direction, (1 + beta u) u's.
      return det * legendreProduct(a, a2, c.beta) * legendreProduct(b, b2, 0.0) * legendreProduct(cc, c2, c.alpha);
    };
    Matrix M(n);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), hex, M.m, 1.0);
    EXPECT_LT(relativeError(M.m, n, exact), 1e-13);

    // The cell's inverse: that of the exact matrix. On the parallelepipeds
    // it is diagonal, 1 / exact(i, i).
    const bool affine = c.alpha == 0.0 && c.beta == 0.0;
    if (affine) {
      EXPECT_TRUE(cell->massDiagonal);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(cell->invMassEntry(i, i) * exact(i, i), 1.0, 1e-12) << i;
    } else {
      // (M^-1 M)_ij = delta_ij with the exact M, on a sample of rows.
      expectInverseOf(cell, n, exact);
    }
  }
}

// A hexahedron with every vertex moved off the box's corners: its Jacobian
// determinant is a trilinear map's, of degree 2 in each direction and not a
// product of one factor per direction, so no entry factors as above. The
// integrand phi_a phi_b |J| has degree at most 2p + 2 per direction; the
// exact integrals are taken here with a product rule of p + 4 points per
// direction (exact from p + 2 on), the basis as the products of Legendre
// polynomials and the determinant from the vertices, independently of the
// program's rule and tables. The orders are the smallest that takes the
// sums by direction and one near the top.
TEST(HighOrderMass, SkewedHexahedronMassMatrixEqualsTheExactIntegrals) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  // Vertex order: bottom face then top face, corner k at (u, v, w) below.
  const double sign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const double moved[8][3] = {{0.06, -0.04, 0.05}, {-0.05, 0.03, -0.06}, {0.04, 0.06, 0.03}, {-0.03, -0.05, -0.04},
                              {0.05, 0.04, -0.03}, {0.03, -0.06, 0.05},  {-0.06, 0.05, 0.04}, {0.04, -0.03, -0.05}};
  double X[8][3];
  for (int k = 0; k < 8; ++k)
    for (int d = 0; d < 3; ++d) X[k][d] = 0.5 + 0.25 * sign[k][d] + moved[k][d];
  // |det J| of x = sum_k X_k (1 + s_k u)(1 + s_k v)(1 + s_k w) / 8.
  auto detJ = [&](double u, double v, double w) {
    double J[3][3] = {};
    for (int k = 0; k < 8; ++k) {
      const double fu = 1 + sign[k][0] * u, fv = 1 + sign[k][1] * v, fw = 1 + sign[k][2] * w;
      const double d[3] = {sign[k][0] * fv * fw / 8, fu * sign[k][1] * fw / 8, fu * fv * sign[k][2] / 8};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) J[r][c] += X[k][r] * d[c];
    }
    return std::fabs(J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                     J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                     J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]));
  };
  for (int order : {3, 7}) {
    SCOPED_TRACE("order " + std::to_string(order));
    mMesh mesh(1);
    gEntity *g3 = mesh.getGEntity(1, 3);
    mVertex *w[8];
    for (int k = 0; k < 8; ++k) w[k] = mesh.createVertex(k + 1, X[k][0], X[k][1], X[k][2], g3);
    mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
    DGCell *cell = makeCell(hex, order);
    double px, py, pz;
    cell->getMapping()->eval(1.0, 1.0, -1.0, px, py, pz);
    ASSERT_NEAR(px, X[2][0], 1e-14);
    ASSERT_NEAR(py, X[2][1], 1e-14);
    ASSERT_NEAR(pz, X[2][2], 1e-14);
    const int n = cell->getFunctionSpace()->size();
    ASSERT_EQ(n, (order + 1) * (order + 1) * (order + 1));
    std::vector<int> o(3 * n);
    for (int i = 0; i < n; ++i) getHexOrders(i, o[3 * i], o[3 * i + 1], o[3 * i + 2]);
    const int Q = order + 4;
    double *x, *g;
    GaussLegendre1D(Q, &x, &g);
    std::vector<double> exact(static_cast<std::size_t>(n) * n, 0.0), phi(n);
    for (int i = 0; i < Q; ++i)
      for (int j = 0; j < Q; ++j)
        for (int k = 0; k < Q; ++k) {
          const double c = g[i] * g[j] * g[k] * detJ(x[i], x[j], x[k]);
          for (int a = 0; a < n; ++a)
            phi[a] = LegendrePolynomial(o[3 * a], x[i]) * LegendrePolynomial(o[3 * a + 1], x[j]) *
                     LegendrePolynomial(o[3 * a + 2], x[k]);
          for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) exact[static_cast<std::size_t>(a) * n + b] += c * phi[a] * phi[b];
        }
    auto E = [&](int a, int b) { return exact[static_cast<std::size_t>(a) * n + b]; };
    Matrix M(n);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), hex, M.m, 1.0);
    EXPECT_LT(relativeError(M.m, n, E), 1e-13);
    // Symmetric to the bit.
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < a; ++b) ASSERT_EQ(M.m[a][b], M.m[b][a]) << a << " " << b;
    // The cell's inverse against the exact matrix, on a sample of rows.
    EXPECT_FALSE(cell->massDiagonal);
    expectInverseOf(cell, n, E);
  }
}

// A box whose vertices carry rounding of 1e-13 of its coordinates (as a mesh
// generator's interpolated points do) has the box's mass matrix to that
// rounding, and the cell keeps a diagonal inverse: no dense n x n product
// in the update.
TEST(HighOrderMass, BoxWithRoundedVerticesKeepsADiagonalInverse) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  mMesh mesh(1);
  gEntity *g3 = mesh.getGEntity(1, 3);
  const double x0 = 0.125, x1 = 0.1875, y0 = -0.45, y1 = -0.4, z0 = 0.0625, z1 = 0.125;
  const double e = 3e-13;  // rounding, about 1e-12 of the coordinates, 5e-12 of the sides
  const double c[8][3] = {{x0 + e, y0, z0},     {x1, y0 - e, z0},    {x1, y1, z0 + e}, {x0, y1 + e, z0},
                          {x0 - e, y0, z1 + e}, {x1, y0 + e, z1},    {x1 + e, y1, z1}, {x0, y1, z1 - e}};
  mVertex *w[8];
  for (int k = 0; k < 8; ++k) w[k] = mesh.createVertex(k + 1, c[k][0], c[k][1], c[k][2], g3);
  mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
  const int order = 6;
  DGCell *cell = makeCell(hex, order);
  const int n = cell->getFunctionSpace()->size();
  const double det = (x1 - x0) * (y1 - y0) * (z1 - z0) / 8.0;
  EXPECT_TRUE(cell->massDiagonal);
  for (int i = 0; i < n; ++i) {
    int a, b, l;
    getHexOrders(i, a, b, l);
    const double m = det * 8.0 / ((2 * a + 1) * (2 * b + 1) * (2 * l + 1));
    EXPECT_NEAR(cell->invMassEntry(i, i) * m, 1.0, 1e-10) << i;
  }
}

// The same box at the low orders, whose bases are below the size that takes
// the shared reference inverse: each cell's own inverse is diagonal too, its
// entries the inverses of the Legendre integrals (the dense update there cost
// a twentieth of a step at order 2).
TEST(HighOrderMass, BoxWithRoundedVerticesKeepsADiagonalInverseAtLowOrders) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  const double x0 = 0.125, x1 = 0.1875, y0 = -0.45, y1 = -0.4, z0 = 0.0625, z1 = 0.125;
  const double det = (x1 - x0) * (y1 - y0) * (z1 - z0) / 8.0;
  struct Case {
    int order;
    double e;  // rounding moved onto the vertices
  };
  const Case cases[] = {{1, 3e-13}, {2, 3e-13}, {3, 3e-13}, {2, 1e-13}};
  for (const Case &cs : cases) {
    SCOPED_TRACE("order " + std::to_string(cs.order) + ", rounding " + std::to_string(cs.e));
    mMesh mesh(1);
    gEntity *g3 = mesh.getGEntity(1, 3);
    const double e = cs.e;
    const double c[8][3] = {{x0 + e, y0, z0},     {x1, y0 - e, z0}, {x1, y1, z0 + e}, {x0, y1 + e, z0},
                            {x0 - e, y0, z1 + e}, {x1, y0 + e, z1}, {x1 + e, y1, z1}, {x0, y1, z1 - e}};
    mVertex *w[8];
    for (int k = 0; k < 8; ++k) w[k] = mesh.createVertex(k + 1, c[k][0], c[k][1], c[k][2], g3);
    mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
    DGCell *cell = makeCell(hex, cs.order);
    const int n = cell->getFunctionSpace()->size();
    ASSERT_EQ(n, (cs.order + 1) * (cs.order + 1) * (cs.order + 1));
    EXPECT_TRUE(cell->massDiagonal);
    for (int i = 0; i < n; ++i) {
      int a, b, l;
      getHexOrders(i, a, b, l);
      const double m = det * 8.0 / ((2 * a + 1) * (2 * b + 1) * (2 * l + 1));
      EXPECT_NEAR(cell->invMassEntry(i, i) * m, 1.0, 1e-10) << i;
    }
  }
}

// Affine tetrahedra at orders up to the largest: M = 6 V diag(1/6, 1, ..., 1),
// V the volume (6 V the Jacobian determinant).
TEST(HighOrderMass, TetrahedronMassMatrixIsTheOrthonormalDiagonal) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  struct Case {
    int order;
    double p[4][3];
  };
  const Case cases[] = {{5, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
                        {8, {{0.1, -0.2, 0.3}, {1.4, 0.1, 0.2}, {0.3, 0.9, 0.1}, {0.5, 0.4, 1.6}}},
                        {7, {{2.0, 1.0, 1.0}, {2.5, 1.1, 1.0}, {2.1, 1.3, 1.05}, {2.2, 1.1, 1.7}}}};
  for (const Case &c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order));
    mMesh mesh(1);
    gEntity *g3 = mesh.getGEntity(1, 3);
    mVertex *v[4];
    for (int k = 0; k < 4; ++k) v[k] = mesh.createVertex(k + 1, c.p[k][0], c.p[k][1], c.p[k][2], g3);
    mEntity *tet = mesh.createTetWithVertices(v[0], v[1], v[2], v[3], g3);
    DGCell *cell = makeCell(tet, c.order);
    const int n = cell->getFunctionSpace()->size();
    ASSERT_EQ(n, (c.order + 1) * (c.order + 2) * (c.order + 3) / 6);
    double a[3], b[3], d[3];
    for (int i = 0; i < 3; ++i) {
      a[i] = c.p[1][i] - c.p[0][i];
      b[i] = c.p[2][i] - c.p[0][i];
      d[i] = c.p[3][i] - c.p[0][i];
    }
    const double det6V = std::fabs(a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                                   a[2] * (b[0] * d[1] - b[1] * d[0]));
    auto exact = [&](int i, int j) { return i != j ? 0.0 : i == 0 ? det6V / 6.0 : det6V; };
    Matrix M(n);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), tet, M.m, 1.0);
    EXPECT_LT(relativeError(M.m, n, exact), 1e-12);
    EXPECT_TRUE(cell->massDiagonal);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(cell->invMassEntry(i, i) * exact(i, i), 1.0, 1e-11) << i;
  }
}

// Which hexahedra count as affine to their vertices' rounding: a box whose
// points carry 1e-12 of its coordinates does; a box with one corner moved by
// 1e-7 of its side does not, near the origin or far from it (where the
// coordinates' rounding would be 1e-6 of the side, more than the Jacobian
// can be trusted to lose).
TEST(HighOrderMass, AffineToVertexRoundingTellsRoundingFromShape) {
  struct Case {
    std::string name;
    double origin, side, move;  // the box [origin, origin + side]^3; corner 6 moved by move along x
    bool affine;
  };
  const Case cases[] = {{"unit box", 0.0, 1.0, 0.0, true},
                        {"small box with rounding", 0.125, 0.0625, 3e-13, true},
                        {"corner moved by 1e-7 of the side", 0.0, 1.0, 1e-7, false},
                        {"far box, corner moved by 1e-7", 1e6, 1.0, 1e-7, false},
                        {"far box with its own rounding", 1e6, 1.0, 1e-11, true},
                        {"a tenth of the side", 0.0, 1.0, 0.1, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mMesh mesh(1);
    gEntity *g3 = mesh.getGEntity(1, 3);
    mVertex *w[8];
    for (int k = 0; k < 8; ++k) {
      const double u = (k == 1 || k == 2 || k == 5 || k == 6) ? 1.0 : 0.0;
      const double v = (k == 2 || k == 3 || k == 6 || k == 7) ? 1.0 : 0.0;
      const double t = k >= 4 ? 1.0 : 0.0;
      const double x = c.origin + c.side * u + (k == 6 ? c.move : 0.0);
      w[k] = mesh.createVertex(k + 1, x, c.origin + c.side * v, c.origin + c.side * t, g3);
    }
    mEntity *hex = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
    MappingBuilder builder;
    Mapping *m = builder.BuildMapping(hex, 0);
    EXPECT_EQ(affineToVertexRounding(m), c.affine);
    delete m;
  }
}
