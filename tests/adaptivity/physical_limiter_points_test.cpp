// Physical limiter on cells of orders 4 and 2 (nine and five quadrature points
// per edge) with laws of several field counts: every point of every face is tested, each
// with its own state, and cells of the same shape read their own coefficients.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(PhysicalLimiter, TetrahedraOfHighOrdersTestEveryFacePointOfEveryField) {
  // The unit cube in 2 x 2 x 2 small cubes of six tetrahedra, five fields:
  // 1, 1, 1, 1 and x - 0.49, whose floor is 0. A cell of the half x < 0.5
  // has a vertex at x = 0 on three of its faces, so points of those faces
  // lie below 0.49: every pass fails down to the mean, which stays (x of
  // the centroid is at most 0.375). A cell of the half x > 0.5 has every
  // face point at x >= 0.5 and is left bit for bit. At orders 4, 6 and 8 a
  // face holds 36 to 100 points, each tested with its own state.
  for (int order : {4, 6, 8}) {
    SCOPED_TRACE("order " + std::to_string(order));
    Scope scope(new LastFieldFloor(5), antest::grid3d(2));
    DGAnalysis a;
    a.init(order, 0);
    Field field(
        [](const mPoint &p, double *v) {
          for (int f = 0; f < 4; ++f) v[f] = 1.0;
          v[4] = p.x() - 0.49;
        },
        1);
    DGPhysicalLimiter limiter(0.25, 2.75);
    int cut = 0, kept = 0;
    for (DGCell *cell : a.cells) {
      cell->L2ProjInitial(&field);
      const std::vector<double> before(cell->coef0, cell->coef0 + 5 * cell->nbFcts);
      const bool low = centre(cell).x() < 0.5;
      testing::internal::CaptureStdout();
      limiter.limit(cell);
      const int said = messages(testing::internal::GetCapturedStdout());
      if (low) {
        ++cut;
        EXPECT_GT(said, 0);
        for (int f = 0; f < 5; ++f) {
          EXPECT_NEAR(coef(cell, f, 0), before[f * cell->nbFcts], 1e-14) << "field " << f;
          for (int j = 1; j < cell->nbFcts; ++j) EXPECT_EQ(coef(cell, f, j), 0.0) << "field " << f << " j " << j;
        }
      } else {
        ++kept;
        EXPECT_EQ(said, 0);
        for (int f = 0; f < 5; ++f)
          for (int j = 0; j < cell->nbFcts; ++j)
            EXPECT_EQ(coef(cell, f, j), before[f * cell->nbFcts + j]) << "field " << f << " j " << j;
      }
    }
    EXPECT_EQ(cut, 24);
    EXPECT_EQ(kept, 24);
  }
}
