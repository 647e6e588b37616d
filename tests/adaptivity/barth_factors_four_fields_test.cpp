// Barth-Jespersen factors of four fields at once (the Euler equations in two
// dimensions) and of five (in three): every field gets the factor it gets
// alone.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DGLimiters.h"
#include "Euler.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// One unit square of the given order (basis 1, u, v, uv, ... on [-1,1]^2):
// the test points are the centre and the four corners, where a field with
// coefficients mean and c1 only is mean + c1 u.
struct OneSquare {
  Scope scope;
  DGAnalysis a;
  DGCell *cell;
  OneSquare(ConservationLaw *law, int order) : scope(law, grid(1, 1, 1.0, 1.0, true)) {
    a.init(order, 0);
    cell = a.cells.at(0);
  }
};

// One field alone: its mean, its u coefficient, its stencil bounds and the
// factor from the definition (the share of mean + c1 u - mean that keeps the
// corner values within [lo, hi]; deviations within 1e-4 (hi - lo) ignored).
struct FieldCase {
  const char *what;
  double mean, c1, lo, hi, ratio;
};
const FieldCase kFields[] = {
    {"inside the bounds", 1, 0.5, 0, 2, 1},
    {"both corners beyond", 1, 2, 0, 2, 0.5},
    {"one corner beyond", 1, 2, 0.5, 4, 0.25},
    {"the other corner beyond", 1, -2, 0.5, 4, 0.25},
    {"deviation within the tolerance", 1, 5e-5, 0, 1, 1},
    {"deviation beyond the tolerance", 1, 2e-4, 0, 1, 0},
    {"flat stencil", 1, 1e-12, 1, 1, 0},
    {"mean above the stencil", 2, 1, 0, 1, 0},
};
constexpr int kNbFields = sizeof(kFields) / sizeof(kFields[0]);

TEST(BarthFactorsOfFourFields, EachFieldAsAlone) {
  // Four fields (two-dimensional Euler) and five (three-dimensional), each
  // with the count of the linear terms given as the Barth limiter gives it
  // (the modes above them are 0) and without it.
  for (int nbFields : {4, 5})
    for (int order : {1, 2})
      for (int linearTerms : {-1, 4}) {
        OneSquare q(new TestLaw(nbFields), order);
        // Every case in every field, next to every other: fields may not mix.
        for (int start = 0; start < kNbFields; ++start) {
          for (int f = 0; f < nbFields; ++f) {
            const FieldCase &c = kFields[(start + 3 * f) % kNbFields];
            for (int j = 0; j < q.cell->nbFcts; ++j) coef(q.cell, f, j) = 0.0;
            coef(q.cell, f, 0) = c.mean;
            coef(q.cell, f, 1) = c.c1;
            q.cell->stencilMin[f] = c.lo;
            q.cell->stencilMax[f] = c.hi;
          }
          double ratio[256];
          DGBarthLimiter().computeMinMax(q.cell, ratio, linearTerms);
          for (int f = 0; f < nbFields; ++f) {
            const FieldCase &c = kFields[(start + 3 * f) % kNbFields];
            EXPECT_DOUBLE_EQ(ratio[f], c.ratio) << nbFields << " fields, order " << order << ", linear terms "
                                                << linearTerms << ", field " << f << ": " << c.what;
          }
        }
      }
}

TEST(BarthFactorsOfFourFields, OneInadmissiblePointZeroesEveryField) {
  // Field 0 must not fall below 0; fields 1 to 3 stay inside their bounds.
  OneSquare q(new TestLaw(4, nullptr, 0.0), 1);
  for (int f = 0; f < 4; ++f) {
    coef(q.cell, f, 0) = 1.0;
    q.cell->stencilMin[f] = -10.0;
    q.cell->stencilMax[f] = 10.0;
  }
  coef(q.cell, 1, 1) = 0.5;
  // Field 0 is 1 - 2 = -1 at the left corners.
  coef(q.cell, 0, 1) = 2.0;
  double ratio[256];
  DGBarthLimiter().computeMinMax(q.cell, ratio);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(ratio[f], 0.0) << "field " << f;
  // Admissible everywhere: every factor 1.
  coef(q.cell, 0, 1) = 0.5;
  DGBarthLimiter().computeMinMax(q.cell, ratio);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(ratio[f], 1.0) << "field " << f;
}


TEST(BarthFactorsOfFourFields, GasStatesAtTheTrianglesCornersOneInadmissibleAnywhere) {
  // The two-dimensional gas (rho, rho u, rho v, E; gamma 1.4) on one linear
  // triangle, whose test points are its three corners. The corner states are
  // set through the basis at the corners (a 3 x 3 solve). A corner without
  // mass, with a negative pressure or a negative internal energy zeroes
  // every factor, whichever corner it is; with all three admissible the
  // factors are those of the definition: density 1 + (0, 0.4, -0.4) within
  // [0.8, 1.2] takes 0.5 (0.2 / 0.4 at both outer corners), the other fields
  // lie inside their bounds and take 1.
  struct State {
    double rho, ru, rv, E;
  };
  const State fine = {1.0, 0.0, 0.0, 2.5};          // p = 1
  const State noMass = {-0.2, 0.0, 0.0, 2.5};       // rho < 0
  const State lowPressure = {1.0, 1.0, 0.0, 0.1};   // p = 0.4 (0.1 - 0.5) < 0
  const State lowEnergy = {1.0, 0.0, 0.0, -0.1};    // p < 0 as well, E < 0
  const struct Case {
    const char *what;
    State corner[3];
    double ratio[4];
  } cases[] = {
      {"all admissible", {fine, {1.4, 0, 0, 2.5}, {0.6, 0, 0, 2.5}}, {0.5, 1, 1, 1}},
      {"no mass at corner 0", {noMass, fine, fine}, {0, 0, 0, 0}},
      {"no mass at corner 1", {fine, noMass, fine}, {0, 0, 0, 0}},
      {"no mass at corner 2", {fine, fine, noMass}, {0, 0, 0, 0}},
      {"negative pressure at corner 0", {lowPressure, fine, fine}, {0, 0, 0, 0}},
      {"negative pressure at corner 2", {fine, fine, lowPressure}, {0, 0, 0, 0}},
      {"negative energy at corner 1", {fine, lowEnergy, fine}, {0, 0, 0, 0}},
      {"negative energy at corner 2, density beyond", {{1.4, 0, 0, 2.5}, fine, lowEnergy}, {0, 0, 0, 0}},
  };
  Scope scope(new Euler2d(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr),
              grid(1, 1, 1.0, 1.0, false));
  DGAnalysis a;
  a.init(1, 0);
  DGCell *cell = a.cells.at(0);
  ASSERT_EQ(cell->nbFcts, 3);
  double u[15], v[15], w[15];
  int simplices[24][4];
  int perSimplex = 0, nbPoints = 0;
  cell->getMapping()->simplexation(perSimplex, nbPoints, u, v, w, simplices);
  ASSERT_EQ(nbPoints, 3);
  // M[k][j]: basis function j at corner k; its inverse by cofactors.
  double M[3][3];
  std::vector<double> values(3);
  for (int k = 0; k < 3; ++k) {
    cell->getFunctionSpace()->fcts(u[k], v[k], w[k], values);
    for (int j = 0; j < 3; ++j) M[k][j] = values[j];
  }
  const double det = M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                     M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                     M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
  ASSERT_GT(std::fabs(det), 1e-12);
  auto solve = [&](const double b[3], double x[3]) {  // Cramer's rule
    for (int j = 0; j < 3; ++j) {
      double A[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) A[r][c] = c == j ? b[r] : M[r][c];
      x[j] = (A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
              A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0])) /
             det;
    }
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int f = 0; f < 4; ++f) {
      double b[3], x[3];
      for (int k = 0; k < 3; ++k) b[k] = (&c.corner[k].rho)[f];
      solve(b, x);
      for (int j = 0; j < 3; ++j) coef(cell, f, j) = x[j];
    }
    const double lo[4] = {0.8, -1, -1, 0}, hi[4] = {1.2, 1, 1, 5};
    for (int f = 0; f < 4; ++f) cell->stencilMin[f] = lo[f], cell->stencilMax[f] = hi[f];
    double ratio[256];
    DGBarthLimiter().computeMinMax(cell, ratio);
    for (int f = 0; f < 4; ++f) EXPECT_NEAR(ratio[f], c.ratio[f], 1e-12) << "field " << f;
  }
}

}  // namespace
