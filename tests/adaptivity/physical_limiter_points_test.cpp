// Physical limiter on cells of orders 4 and 2 (nine and five quadrature points
// per edge) with laws of several field counts: every point of every face is tested, each
// with its own state, and cells of the same shape read their own coefficients.

#include <gtest/gtest.h>

#include <string>

#include "DGLimiters.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// Rejects a negative last field.
struct LastFieldFloor : TestLaw {
  explicit LastFieldFloor(int n) : TestLaw(n), last(n - 1) {}
  bool isPhysical(const double *U) const override { return U[last] >= 0.0; }
  int last;
};

TEST(PhysicalLimiter, TestsEachFacePointWithItsOwnState) {
  // Three unit squares side by side; every field is 1 but the last one of the
  // middle cell, 1 + a u (u in [-1, 1] across the cell). Its trace is 1 - a on
  // the left face, 1 + a on the right one, and 1 + a u_k at the bottom and top
  // faces' points. At order 4 the edge rule of order 9 has 9 Gauss-Legendre
  // points, the outermost two at u = +-0.968160, the next at +-0.836031; at
  // order 2 the rule of order 5 has 5, at +-0.906180 and +-0.538469 (and 0).
  // One pass per order (orders p to 1) fails while a bad point remains, then
  // the slope is gone.
  struct Case {
    int order;
    double a;
    int perPass;  // faces with a negative trace point
  };
  const Case cases[] = {
      {4, 0.9, 0},    // 1 - a > 0 everywhere
      {4, 1.02, 1},   // the left face only: 1 - 1.02 * 0.968160 > 0
      {4, 1.1, 3},    // and one point of the bottom and top faces (1 - 1.1 * 0.836031 > 0)
      {4, -1.1, 3},   // the right face and the other outermost points
      {4, -1.02, 1},  // the right face only
      {2, 0.9, 0},
      {2, 1.05, 1},   // 1 - 1.05 * 0.906180 > 0
      {2, 1.2, 3},    // 1 - 1.2 * 0.906180 < 0 < 1 - 1.2 * 0.538469
      {2, -1.2, 3},
      {2, -1.05, 1},
  };
  for (int n : {1, 2, 4, 5, 7}) {
    for (const Case &c : cases) {
      SCOPED_TRACE("fields " + std::to_string(n) + ", order " + std::to_string(c.order) + ", a " +
                   std::to_string(c.a));
      Scope scope(new LastFieldFloor(n), grid(3, 1, 1.0, 1.0, true));
      DGAnalysis an;
      an.init(c.order, 0);
      DGCell *cells[3] = {};
      for (DGCell *cell : an.cells) cells[static_cast<int>(centre(cell).x())] = cell;
      for (DGCell *cell : cells)
        for (int f = 0; f < n; ++f) coef(cell, f, 0) = 1.0;
      coef(cells[0], n - 1, 1) = 0.5;
      coef(cells[1], n - 1, 1) = c.a;
      coef(cells[2], n - 1, 1) = -0.5;
      DGPhysicalLimiter limiter(-10.0, 10.0);
      for (DGCell *cell : {cells[0], cells[2], cells[1]}) {
        testing::internal::CaptureStdout();
        limiter.limit(cell);
        const int got = messages(testing::internal::GetCapturedStdout());
        EXPECT_EQ(got, cell == cells[1] ? c.order * c.perPass : 0);
      }
      EXPECT_EQ(coef(cells[0], n - 1, 1), 0.5);
      EXPECT_EQ(coef(cells[2], n - 1, 1), -0.5);
      EXPECT_EQ(coef(cells[1], n - 1, 1), c.perPass ? 0.0 : c.a);
      for (DGCell *cell : cells)
        for (int f = 0; f < n; ++f) EXPECT_EQ(coef(cell, f, 0), 1.0);
    }
  }
}

}  // namespace
