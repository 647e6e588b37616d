// DG cells: the inverse mass matrix a cell keeps is the dense LU inverse of
// its mass matrix to the bit (restarts and stored coefficients rely on the
// same rounding), whatever the sizes of the cells built before it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(CellMassInverse, EqualsTheDenseInverseBitForBitAcrossShrinkingAndGrowingSizes) {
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
                        {"trilinear hexahedron p4", hexahedron(), 4}, {"bilinear quadrilateral p7", bilinear(), 7}};
  bool sawFull = false, sawScaled = false;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    DGCell *cell = makeCell(step.e, step.order);
    const int n = cell->getFunctionSpace()->size();
    double **M = allocateMatrix(n, n), **Y = allocateMatrix(n, n);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), step.e, M, 1.0);
    invmat(M, Y, n);
    if (cell->invMass) {
      sawFull = sawFull || !cell->massDiagonal;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          if (!(cell->massDiagonal && i != j)) {
            EXPECT_TRUE(sameBits(cell->invMassEntry(i, j), Y[i][j])) << i << "," << j;
          }
    } else {
      // Kept as its first entry and the reference ratios.
      sawScaled = true;
      EXPECT_TRUE(sameBits(cell->invMassEntry(0, 0), Y[0][0]));
    }
    freeMatrix(M);
    freeMatrix(Y);
  }
  EXPECT_TRUE(sawFull);
  EXPECT_TRUE(sawScaled);
}
