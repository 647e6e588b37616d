// Barth-Jespersen factors of four fields at once (the Euler equations in two
// dimensions) and of five (in three): every field gets the factor it gets
// alone.

#include <gtest/gtest.h>

#include "DGLimiters.h"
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

}  // namespace
