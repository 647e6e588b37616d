// DG cells: the inverse mass matrix a cell keeps is made the same way to the
// bit whatever the sizes of the cells built before it (restarts and stored
// coefficients rely on the same rounding): a diagonal one is the dense LU
// inverse's diagonal, a whole one the Cholesky inverse, symmetric to the bit
// and equal to the LU inverse to round-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DGCellScratch.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A mesh of one advected field whose cells the tests make one by one.
struct CellScene {
  AdvectionLaw law{1};
  LawScope scope{&law};
  mMesh mesh{1};
  gEntity *g2 = mesh.getGEntity(1, 2), *g3 = mesh.getGEntity(1, 3);
  int next = 1;
  mVertex *vertex(double x, double y, double z) { return mesh.createVertex(next++, x, y, z, g3); }
};

}  // namespace

TEST(CellMassInverse, SameBitsAcrossShrinkingAndGrowingSizes) {
  CellScene scene;
  mMesh &mesh = scene.mesh;
  gEntity *g2 = scene.g2, *g3 = scene.g3;
  auto v = [&](double x, double y, double z = 0.0) { return scene.vertex(x, y, z); };
  // Distorted shapes (full inverses) and straight ones (a scaled identity
  // to round-off), in an order whose basis sizes go up and down.
  auto bilinear = [&] { return mesh.createFaceWithVertices(v(0, 0), v(2, 0.2), v(1.8, 1.5), v(-0.2, 1.1), g2); };
  auto parallelogram = [&] { return mesh.createFaceWithVertices(v(0, 0), v(2, 0.5), v(2.6, 1.7), v(0.6, 1.2), g2); };
  auto triangle = [&] { return mesh.createFaceWithVertices(v(0.2, 0.1), v(1.7, 0.4), v(0.5, 1.9), g2); };
  auto hexahedron = [&] {
    mVertex *w[8] = {v(0, 0, 0), v(1, 0, 0), v(1, 1, 0), v(0, 1, 0), v(0, 0, 1), v(1, 0, 1), v(1.4, 0.7, 1.5), v(0, 1, 1)};
    return mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g3);
  };
  struct Step {
    std::string name;
    mEntity *e;
    int order;
  };
  const Step steps[] = {{"trilinear hexahedron p2", hexahedron(), 2}, {"triangle p1", triangle(), 1},
                        {"bilinear quadrilateral p3", bilinear(), 3}, {"triangle p4", triangle(), 4},
                        {"parallelogram p1", parallelogram(), 1},     {"bilinear quadrilateral p1", bilinear(), 1},
                        {"triangle p0", triangle(), 0},               {"bilinear quadrilateral p2", bilinear(), 2},
                        {"trilinear hexahedron p4", hexahedron(), 4}, {"bilinear quadrilateral p7", bilinear(), 7},
                        {"triangle p2", triangle(), 2},               {"parallelogram p2", parallelogram(), 2}};
  bool sawFull = false, sawScaled = false;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    DGCell *cell = makeCell(step.e, step.order);
    const int n = cell->getFunctionSpace()->size();
    double **M = allocateMatrix(n, n), **Y = allocateMatrix(n, n), **S = allocateMatrix(n, n);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), step.e, M, 1.0);
    ASSERT_TRUE(dgdetail::symmetricInverse(M, S, n));
    invmat(M, Y, n);
    if (cell->invMass && !cell->massDiagonal) {
      sawFull = true;
      double largest = 0.0;
      for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(Y[i][i]));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          EXPECT_TRUE(sameBits(cell->invMassEntry(i, j), S[i][j])) << i << "," << j;
          EXPECT_TRUE(sameBits(cell->invMassEntry(i, j), cell->invMassEntry(j, i))) << i << "," << j;
          EXPECT_NEAR(cell->invMassEntry(i, j), Y[i][j], 1e-12 * largest) << i << "," << j;
        }
    } else if (cell->invMass) {
      for (int i = 0; i < n; ++i) EXPECT_TRUE(sameBits(cell->invMassEntry(i, i), Y[i][i])) << i;
    } else {
      // Kept as its first entry and the reference ratios.
      sawScaled = true;
      EXPECT_TRUE(sameBits(cell->invMassEntry(0, 0), Y[0][0]));
    }
    freeMatrix(M);
    freeMatrix(Y);
    freeMatrix(S);
  }
  EXPECT_TRUE(sawFull);
  EXPECT_TRUE(sawScaled);
}

// The Cholesky inverse of larger matrices, whose rows go through the sums
// several at a time: M = L L^T with L unit lower bidiagonal (ones on the
// diagonal and just below) is tridiagonal (2 on the diagonal but 1 at the
// first, 1 beside it); L^-1(k, i) = (-1)^(k-i) for k >= i, so
// M^-1(i, j) = sum over k >= max(i, j) of (-1)^(k-i) (-1)^(k-j)
//            = (-1)^(i+j) (n - max(i, j)),
// integers that every step makes without rounding. Sizes around the groups
// of four rows and of four terms, and those of hexahedra of orders 2 to 5.
TEST(CellMassInverse, CholeskyInverseOfTridiagonalMatricesOfManySizes) {
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 27, 64, 125, 216}) {
    SCOPED_TRACE(n);
    double **M = allocateMatrix(n, n), **Y = allocateMatrix(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) M[i][j] = i == j ? (i == 0 ? 1.0 : 2.0) : (std::abs(i - j) == 1 ? 1.0 : 0.0);
    ASSERT_TRUE(dgdetail::symmetricInverse(M, Y, n));
    int wrong = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const double exact = ((i + j) % 2 ? -1.0 : 1.0) * (n - std::max(i, j));
        if (Y[i][j] != exact && ++wrong <= 5) ADD_FAILURE() << i << "," << j << ": " << Y[i][j] << " != " << exact;
      }
    EXPECT_EQ(wrong, 0);
    freeMatrix(M);
    freeMatrix(Y);
  }
}

// The Cholesky inverse against exact ones: M = L L^T with L unit lower
// triangular of small integers has integer factors and an integer inverse,
// which every step makes without rounding; a symmetric matrix that is not
// positive definite (or holds a NaN) is refused.
TEST(CellMassInverse, CholeskyInverseOfExactCasesAndRefusals) {
  // L = [1 0 0 0; 2 1 0 0; -1 3 1 0; 0 -2 1 1]; L^-1 by hand:
  // [1 0 0 0; -2 1 0 0; 7 -3 1 0; -11 5 -1 1].
  const double L[4][4] = {{1, 0, 0, 0}, {2, 1, 0, 0}, {-1, 3, 1, 0}, {0, -2, 1, 1}};
  const double Linv[4][4] = {{1, 0, 0, 0}, {-2, 1, 0, 0}, {7, -3, 1, 0}, {-11, 5, -1, 1}};
  double **M = allocateMatrix(4, 4), **Y = allocateMatrix(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      M[i][j] = 0.0;
      for (int k = 0; k < 4; ++k) M[i][j] += L[i][k] * L[j][k];
    }
  ASSERT_TRUE(dgdetail::symmetricInverse(M, Y, 4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double exact = 0.0;  // (L^-T L^-1)(i, j)
      for (int k = 0; k < 4; ++k) exact += Linv[k][i] * Linv[k][j];
      EXPECT_EQ(Y[i][j], exact) << i << "," << j;
    }
  // A diagonal matrix of squares: the reciprocals exactly.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = i == j ? double(1 << (2 * i)) : 0.0;
  ASSERT_TRUE(dgdetail::symmetricInverse(M, Y, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Y[i][i], 1.0 / double(1 << (2 * i))) << i;
  struct Refused {
    const char *name;
    double a[2][2];
  };
  const Refused refused[] = {{"indefinite", {{1, 2}, {2, 1}}},
                             {"singular", {{1, 1}, {1, 1}}},
                             {"negative", {{-1, 0}, {0, 1}}},
                             {"not a number", {{1, 0}, {0, std::nan("")}}}};
  for (const Refused &c : refused) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) M[i][j] = c.a[i][j];
    EXPECT_FALSE(dgdetail::symmetricInverse(M, Y, 2));
  }
  freeMatrix(M);
  freeMatrix(Y);
}

namespace {

// sum over k in [from, to) of x[k] y[k] as the inverse defines it: four
// partial sums (term k in sum (k - from) mod 4 while four terms remain, the
// rest in the first), added as (s0 + s1) + (s2 + s3).
double fourSums(const double *x, const double *y, int from, int to) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int k = from;
  for (; k + 4 <= to; k += 4)
    for (int q = 0; q < 4; ++q) s[q] += x[k + q] * y[k + q];
  for (; k < to; ++k) s[0] += x[k] * y[k];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

// The Cholesky inverse of full symmetric positive definite matrices, the
// sizes of the bases of simplices and hexahedra up to order 8 and sizes
// around the groups of four: every entry must be its sum of the definition to
// the bit, column after column (L(i, j) = (a(i, j) - sum over k < j of
// L(i, k) L(j, k)) / L(j, j), the columns of L^-1 by forward substitution,
// y(i, j) = sum over k >= max(i, j) of L^-1(k, i) L^-1(k, j)), however the
// work is arranged; and y A = I to round-off.
TEST(CellMassInverse, CholeskyInverseIsTheDefinitionsSumsToTheBit) {
  std::mt19937 random(2024);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (int n : {3, 5, 6, 7, 9, 10, 11, 35, 64, 165, 343, 729}) {
    SCOPED_TRACE(n);
    const std::size_t N = static_cast<std::size_t>(n);
    std::vector<double> B(N * N);
    for (double &b : B) b = entry(random);
    double **A = allocateMatrix(n, n), **Y = allocateMatrix(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j) {
        double s = i == j ? 1.0 : 0.0;
        for (int k = 0; k < n; ++k) s += B[i * N + k] * B[j * N + k] / n;
        A[i][j] = A[j][i] = s;
      }
    // The definition, column after column.
    std::vector<double> L(N * N, 0.0), W(N * N, 0.0), want(N * N);
    for (int j = 0; j < n; ++j) {
      const double *lj = &L[j * N];
      L[j * N + j] = std::sqrt(A[j][j] - fourSums(lj, lj, 0, j));
      for (int i = j + 1; i < n; ++i) L[i * N + j] = (A[i][j] - fourSums(&L[i * N], lj, 0, j)) / L[j * N + j];
    }
    for (int j = 0; j < n; ++j) {
      double *wj = &W[j * N];
      wj[j] = 1.0 / L[j * N + j];
      for (int i = j + 1; i < n; ++i) wj[i] = -fourSums(&L[i * N], wj, j, i) / L[i * N + i];
    }
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) want[i * N + j] = want[j * N + i] = fourSums(&W[i * N], &W[j * N], j, n);
    ASSERT_TRUE(dgdetail::symmetricInverse(A, Y, n));
    int wrong = 0;
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (!sameBits(Y[i][j], want[i * N + j]) && ++wrong <= 5)
          ADD_FAILURE() << i << "," << j << ": " << Y[i][j] << " != " << want[i * N + j];
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += Y[i][k] * A[k][j];
        worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_LT(worst, 1e-10);
    freeMatrix(A);
    freeMatrix(Y);
  }
}

// A matrix that stops being positive definite at a later row (inside a
// group of four, past the first groups) is refused, as is one whose entry
// below that row is not a number.
TEST(CellMassInverse, CholeskyInverseRefusesALaterRow) {
  const int n = 11;
  for (int bad : {5, 6, 9, 10}) {
    for (bool nan : {false, true}) {
      SCOPED_TRACE(std::to_string(bad) + (nan ? " not a number" : " indefinite"));
      double **M = allocateMatrix(n, n), **Y = allocateMatrix(n, n);
      // Tridiagonal 2, 1 (positive definite); row bad's diagonal made 0.5
      // (its pivot 0.5 - 1 / (2 - ...) < 0), or an entry below it a NaN.
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) M[i][j] = i == j ? 2.0 : (std::abs(i - j) == 1 ? 1.0 : 0.0);
      if (nan)
        M[bad][bad - 1] = M[bad - 1][bad] = std::nan("");
      else
        M[bad][bad] = 0.5;
      EXPECT_FALSE(dgdetail::symmetricInverse(M, Y, n));
      freeMatrix(M);
      freeMatrix(Y);
    }
  }
}

namespace {

// The largest magnitude off the diagonal of an n x n matrix.
double largestOff(double *const *y, int n) {
  double off = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) off = std::max(off, std::fabs(y[i][j]));
  return off;
}

}  // namespace

// A matrix diagonal but for entries off it of at most 2^-30 of its smallest
// diagonal one: the LU inverse's diagonal is the reciprocals of the
// diagonal to the bit, and its entries off the diagonal stay below 1.1 *
// 2^-30 of its largest one. Sizes from 1 to 40, diagonals spread over a
// factor of 1 or 1000, entries off it at none, a little, half and all of
// the bound (both signs), whole matrices scaled from 1e-12 to 1e12.
TEST(CellMassInverse, NearDiagonalInverseIsTheInversionsDiagonal) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int sizes[] = {1, 2, 3, 6, 10, 21, 34, 40};
  const double spreads[] = {1.0, 1000.0};
  const double fractions[] = {0.0, 1e-8, 0.5, 1.0};
  const double scales[] = {1e-12, 1.0, 1e12};
  int checked = 0;
  for (int n : sizes)
    for (double spread : spreads)
      for (double fraction : fractions)
        for (double scale : scales) {
          SCOPED_TRACE("n " + std::to_string(n) + " spread " + std::to_string(spread) + " fraction " +
                       std::to_string(fraction) + " scale " + std::to_string(scale));
          double **M = allocateMatrix(n, n), **A = allocateMatrix(n, n), **Y = allocateMatrix(n, n),
                 **Z = allocateMatrix(n, n);
          double smallest = 0.0;
          for (int i = 0; i < n; ++i) {
            M[i][i] = scale * (1.0 + (spread - 1.0) * unit(random));
            smallest = i == 0 ? M[i][i] : std::min(smallest, M[i][i]);
          }
          const double bound = std::ldexp(smallest, -30);
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
              if (i != j) {
                // Every other entry at the bound itself when the fraction is 1.
                const double f = fraction == 1.0 && (i + j) % 2 == 0 ? 1.0 : fraction * unit(random);
                M[i][j] = (unit(random) < 0.5 ? -1.0 : 1.0) * f * bound;
              }
          std::vector<double> d(n);
          ASSERT_TRUE(dgdetail::nearDiagonalInverse(M, n, d.data()));
          for (int i = 0; i < n; ++i) std::copy(M[i], M[i] + n, A[i]);
          invmat(A, Y, n);
          for (int i = 0; i < n; ++i) std::copy(M[i], M[i] + n, A[i]);
          dgdetail::invertRows(A[0], Z[0], n);
          double largest = 0.0;
          for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(sameBits(d[i], 1.0 / M[i][i])) << i;
            EXPECT_TRUE(sameBits(d[i], Y[i][i])) << i;
            EXPECT_TRUE(sameBits(d[i], Z[i][i])) << i;
            largest = std::max(largest, std::fabs(Y[i][i]));
          }
          EXPECT_LE(largestOff(Y, n), 1.1 * std::ldexp(largest, -30));
          EXPECT_LE(largestOff(Z, n), 1.1 * std::ldexp(largest, -30));
          ++checked;
          freeMatrix(M);
          freeMatrix(A);
          freeMatrix(Y);
          freeMatrix(Z);
        }
  EXPECT_EQ(checked, 8 * 2 * 4 * 3);
}

// Matrices outside the bound are left to the inversion: an entry off the
// diagonal one place above the bound, a diagonal entry that is zero,
// negative, not finite or outside [2^-900, 2^900], a not-a-number off the
// diagonal, and sizes 0 and above 1024.
TEST(CellMassInverse, NearDiagonalInverseRefusals) {
  const double bound = std::ldexp(2.0, -30);  // smallest diagonal entry 2
  struct Case {
    const char *name;
    double a[3][3];
  };
  const Case cases[] = {
      {"above the bound", {{2, 0, 0}, {0, 3, std::nextafter(bound, 1.0)}, {0, 0, 4}}},
      {"above the bound, negative", {{2, 0, -std::nextafter(bound, 1.0)}, {0, 3, 0}, {0, 0, 4}}},
      {"zero diagonal", {{2, 0, 0}, {0, 0, 0}, {0, 0, 4}}},
      {"negative diagonal", {{2, 0, 0}, {0, -3, 0}, {0, 0, 4}}},
      {"infinite diagonal", {{2, 0, 0}, {0, HUGE_VAL, 0}, {0, 0, 4}}},
      {"not-a-number diagonal", {{2, 0, 0}, {0, std::nan(""), 0}, {0, 0, 4}}},
      {"not-a-number off the diagonal", {{2, 0, 0}, {std::nan(""), 3, 0}, {0, 0, 4}}},
      {"diagonal below 2^-900", {{2, 0, 0}, {0, std::ldexp(1.0, -901), 0}, {0, 0, 4}}},
      {"diagonal above 2^900", {{2, 0, 0}, {0, std::ldexp(1.0, 901), 0}, {0, 0, 4}}},
  };
  double **M = allocateMatrix(3, 3);
  double d[3];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) std::copy(c.a[i], c.a[i] + 3, M[i]);
    EXPECT_FALSE(dgdetail::nearDiagonalInverse(M, 3, d));
  }
  // At the bound itself it is taken.
  const double at[3][3] = {{2, 0, 0}, {0, 3, bound}, {-bound, 0, 4}};
  for (int i = 0; i < 3; ++i) std::copy(at[i], at[i] + 3, M[i]);
  EXPECT_TRUE(dgdetail::nearDiagonalInverse(M, 3, d));
  EXPECT_FALSE(dgdetail::nearDiagonalInverse(M, 0, d));
  freeMatrix(M);
  double **big = allocateMatrix(1025, 1025);
  for (int i = 0; i < 1025; ++i)
    for (int j = 0; j < 1025; ++j) big[i][j] = i == j ? 1.0 : 0.0;
  std::vector<double> e(1025);
  EXPECT_FALSE(dgdetail::nearDiagonalInverse(big, 1025, e.data()));
  EXPECT_TRUE(dgdetail::nearDiagonalInverse(big, 1024, e.data()));
  freeMatrix(big);
}

// Straight cells of many shapes and sizes (slivers, cells of 1e-5 and 1e5)
// and orders: their mass matrices are within the bound, and the inverse the
// cell keeps is the dense inversion's diagonal to the bit (a scaled one its
// first entry).
TEST(CellMassInverse, StraightCellsKeepTheInversionsDiagonal) {
  CellScene scene;
  mMesh &mesh = scene.mesh;
  gEntity *g2 = scene.g2, *g3 = scene.g3;
  auto v = [&](double x, double y, double z = 0.0) { return scene.vertex(x, y, z); };
  struct Shape {
    const char *name;
    double s;  // size
    double c[4][3];
    bool solid;
  };
  const Shape shapes[] = {
      {"right triangle", 1.0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, false},
      {"obtuse triangle", 1.0, {{0.2, 0.1, 0}, {1.7, 0.4, 0}, {0.5, 1.9, 0}}, false},
      {"sliver triangle", 1.0, {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-3, 0}}, false},
      {"small triangle", 1e-5, {{0.3, 0.1, 0}, {1.1, 0.2, 0}, {0.4, 0.9, 0}}, false},
      {"large triangle", 1e5, {{0.3, 0.1, 0}, {1.1, 0.2, 0}, {0.4, 0.9, 0}}, false},
      {"triangle far from the origin", 1.0, {{1e4 + 0.3, 1e4, 0}, {1e4 + 1.1, 1e4 + 0.2, 0}, {1e4 + 0.4, 1e4 + 0.9, 0}}, false},
      {"tetrahedron", 1.0, {{0, 0, 0}, {1, 0.1, 0}, {0.2, 1, 0.1}, {0.3, 0.2, 1.2}}, true},
  };
  bool sawScaled = false;
  for (const Shape &shape : shapes)
    for (int order = 0; order <= 4; ++order) {
      SCOPED_TRACE(std::string(shape.name) + " p" + std::to_string(order));
      mVertex *w[4];
      for (int k = 0; k < (shape.solid ? 4 : 3); ++k)
        w[k] = v(shape.s * shape.c[k][0], shape.s * shape.c[k][1], shape.s * shape.c[k][2]);
      mEntity *e = shape.solid ? static_cast<mEntity *>(mesh.createTetWithVertices(w[0], w[1], w[2], w[3], g3))
                               : static_cast<mEntity *>(mesh.createFaceWithVertices(w[0], w[1], w[2], g2));
      DGCell *cell = makeCell(e, order);
      const int n = cell->getFunctionSpace()->size();
      if (n >= 35) continue;  // the shared reference inverse's case
      double **M = allocateMatrix(n, n), **Y = allocateMatrix(n, n);
      massMatrix(cell->getFunctionSpace(), cell->getMapping(), e, M, 1.0);
      std::vector<double> d(n);
      EXPECT_TRUE(dgdetail::nearDiagonalInverse(M, n, d.data()));
      invmat(M, Y, n);
      EXPECT_TRUE(cell->massDiagonal);
      if (cell->invMass) {
        for (int i = 0; i < n; ++i) EXPECT_TRUE(sameBits(cell->invMassEntry(i, i), Y[i][i])) << i;
      } else {
        // A scaled one keeps the first entry, the others through the
        // reference ratios (to round-off).
        sawScaled = sawScaled || n > 1;
        EXPECT_TRUE(sameBits(cell->invMassEntry(0, 0), Y[0][0]));
        for (int i = 1; i < n; ++i) EXPECT_NEAR(cell->invMassEntry(i, i), Y[i][i], 1e-13 * std::fabs(Y[i][i])) << i;
      }
      freeMatrix(M);
      freeMatrix(Y);
    }
  EXPECT_TRUE(sawScaled);
}
