// DG cells: the inverse mass matrix a cell keeps is made the same way to the
// bit whatever the sizes of the cells built before it (restarts and stored
// coefficients rely on the same rounding): a diagonal one is the dense LU
// inverse's diagonal, a whole one the Cholesky inverse, symmetric to the bit
// and equal to the LU inverse to round-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DGCellScratch.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(CellMassInverse, SameBitsAcrossShrinkingAndGrowingSizes) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  mMesh mesh(1);
  gEntity *g2 = mesh.getGEntity(1, 2), *g3 = mesh.getGEntity(1, 3);
  int next = 1;
  auto v = [&](double x, double y, double z = 0.0) { return mesh.createVertex(next++, x, y, z, g3); };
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
