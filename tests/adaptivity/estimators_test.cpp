// Error estimators on two unit squares side by side ([0,1]x[0,1] and
// [1,2]x[0,1], centres (0.5, 0.5) and (1.5, 0.5)), with fields given
// exactly by the cells' polynomials, and the accumulation of cell errors.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "DGAdaptation.h"
#include "DGErrorEstimators.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// Two squares carrying the projection of `fn` at the given order (exact for
// the polynomial fields used here), with the face states computed.
struct Pair {
  Field field;
  Scope scope;
  DGAnalysis a;
  DGCell *left = nullptr, *right = nullptr;
  DGBoundaryCell *shared = nullptr, *leftBoundary = nullptr, *rightBoundary = nullptr;
  Pair(int fields, int order, Field::Fn fn, DGErrorEstimator *estimator = nullptr, int nx = 2)
      : field(std::move(fn), order),
        scope(new TestLaw(fields, &field), grid(nx, 1, 1.0, 1.0, true), nullptr, estimator) {
    a.init(order, 1);
    for (DGCell *c : a.cells) (centre(c).x() < 1.0 ? left : right) = c;
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    // The vertical boundary faces x = 0 and x = 2.
    for (DGBoundaryCell *f : a.boundaryCells) {
      if (f->right) {
        shared = f;
        continue;
      }
      const mPoint p = f->point(0);
      if (p.x() == 0.0) leftBoundary = f;
      if (p.x() == 2.0) rightBoundary = f;
    }
  }
  // Face form on a face, in the face's own orientation.
  static std::pair<double, double> face(const DGErrorEstimator &e, DGBoundaryCell *f) {
    double weight = -1, error = -1;
    e.computeError(dgCellOf(f->left), f->right ? dgCellOf(f->right) : nullptr, f, weight, error);
    return {weight, error};
  }
};

struct FaceCase {
  const char *what;
  int order;
  Field::Fn fn;
  double interiorWeight, interiorError;
  double boundaryWeight, boundaryError;  // on x = 0, the left cell's face
};

void runFaceCases(const DGErrorEstimator &e, const std::vector<FaceCase> &cases, int fields = 1) {
  for (const FaceCase &c : cases) {
    Pair p(fields, c.order, c.fn);
    ASSERT_TRUE(p.shared && p.leftBoundary) << c.what;
    const auto [wi, ei] = Pair::face(e, p.shared);
    EXPECT_NEAR(wi, c.interiorWeight, 1e-12) << c.what;
    EXPECT_NEAR(ei, c.interiorError, 1e-12) << c.what;
    const auto [wb, eb] = Pair::face(e, p.leftBoundary);
    EXPECT_NEAR(wb, c.boundaryWeight, 1e-12) << c.what;
    EXPECT_NEAR(eb, c.boundaryError, 1e-12) << c.what;
  }
}

auto constant(double value) {
  return [value](const mPoint &, double *U) { U[0] = value; };
}
auto linear = [](const mPoint &p, double *U) { U[0] = 1.0 + p.x(); };
auto step = [](const mPoint &p, double *U) { U[0] = p.x() < 1.0 ? 1.0 : 3.0; };
auto scaledLinear(double s) {
  return [s](const mPoint &p, double *U) { U[0] = s * (1.0 + p.x()); };
}

TEST(ErrorEstimators, RelativeDifferenceQuotient) {
  runFaceCases(DGErrorEstimatorGrad(),
               {
                   {"constant", 1, constant(2.0), 1, 0, 1, 0},
                   // ((1.5 - 2.5) / 2 / 1)^2; boundary |(1, 0)|^2 / 1.5^2.
                   {"linear", 1, linear, 1, 0.25, 1, 1.0 / 2.25},
                   {"jump", 0, step, 1, 1.0, 1, 0},
                   // Relative to a zero mean there is no quotient: 0.
                   {"zero field", 1, constant(0.0), 1, 0, 1, 0},
                   // The quotients do not depend on the field's scale, also
                   // where its squares leave the range of doubles.
                   {"linear times 1e-170", 1, scaledLinear(1e-170), 1, 0.25, 1, 1.0 / 2.25},
                   {"linear times 1e170", 1, scaledLinear(1e170), 1, 0.25, 1, 1.0 / 2.25},
               });
}

TEST(ErrorEstimators, JumpOfTheJumpQuantity) {
  runFaceCases(DGErrorEstimatorJump(),
               {
                   // Interior weight (2 + 2)^2 x length 1; boundary (2 x 2)^2.
                   {"constant", 1, constant(2.0), 16, 0, 16, 0},
                   // Continuous across x = 1 (value 2); 1 on x = 0.
                   {"linear", 1, linear, 16, 0, 4, 0},
                   {"jump", 0, step, 16, 4, 4, 0},
                   {"zero field", 1, constant(0.0), 0, 0, 0, 0},
               });
}

TEST(ErrorEstimators, GradientDifferenceAlongTheCentreLine) {
  runFaceCases(DGErrorEstimatorHD(),
               {
                   {"linear", 1, linear, 1, 0, 1, 0},
                   // Gradients (1, 0) and (3, 0) of x^2 at the centres, d = (1, 0).
                   {"quadratic", 2, [](const mPoint &p, double *U) { U[0] = p.x() * p.x(); }, 1, 4, 1, 0},
                   {"jump", 0, step, 1, 0, 1, 0},
               });
}

TEST(ErrorEstimators, VorticityOfATwoDimensionalFlow) {
  // Fields (rho, rho u, rho v, E) with rho = 1 + x, u = y, v = x^2: the
  // vorticity du/dy - dv/dx is 1 - 2x, 0 at the left centre, -2 at the right.
  auto shear = [](const mPoint &p, double *U) {
    const double rho = 1.0 + p.x();
    U[0] = rho;
    U[1] = rho * p.y();
    U[2] = rho * p.x() * p.x();
    U[3] = 1.0;
  };
  auto uniform = [](const mPoint &, double *U) {
    U[0] = 2.0;
    U[1] = 0.6;
    U[2] = 0.2;
    U[3] = 1.0;
  };
  runFaceCases(DGErrorEstimatorVort2d(),
               {
                   {"uniform", 1, uniform, 1, 0, 1, 0},
                   {"shear", 3, shear, 1, 2.0, 1, 0},
               },
               4);
  // On the right cell's boundary face the vorticity counts twice: sqrt(2) x 2.
  Pair p(4, 3, shear);
  const auto [w, e] = Pair::face(DGErrorEstimatorVort2d(), p.rightBoundary);
  EXPECT_EQ(w, 1.0);
  EXPECT_NEAR(e, std::sqrt(2.0) * 2.0, 1e-12);
}

TEST(ErrorEstimators, HigherOrderGradientsCellForm) {
  // Level-2 coefficient 1 of field 0 multiplies u = 2(x - xc): its gradient
  // is (2 c, 0). J = 1/4 at the centre of a unit square.
  struct Case {
    const char *what;
    double mean, level2Slope, error;
  };
  const Case cases[] = {
      {"no gradient", 5.0, 0.0, 0.0},
      {"no gradient, no mean", 0.0, 0.0, 0.0},
      {"zero mean", 0.0, 0.5, 1.0},
      // D = 1 + 1e-5 x 100^2 / (1/4) = 1.4.
      {"both", 100.0, 0.5, 1.0 / std::sqrt(1.4)},
  };
  for (const Case &c : cases) {
    Pair p(1, 1, constant(0.0));
    DGCell *cell = p.left;
    cell->dofs->levels[0][0] = c.mean;
    cell->dofs->level(2)[1] = c.level2Slope;
    // The current slope plays no part.
    cell->dofs->levels[0][1] = 7.0;
    cell->errorWeight = cell->errorSum = 9.0;
    DGErrorEstimatorHigherOrderGrads().computeError(cell);
    EXPECT_EQ(cell->errorWeight, 1.0) << c.what;
    EXPECT_NEAR(cell->errorSum, c.error, 1e-14) << c.what;
    // Its face form adds nothing through the interface cell.
    p.right->errorWeight = p.right->errorSum = 9.0;
    p.shared->computeError(DGErrorEstimatorHigherOrderGrads());
    EXPECT_EQ(p.right->errorWeight, 9.0);
    EXPECT_EQ(p.right->errorSum, 9.0);
  }
}

// ---------------------------------------------------------------------------
// Accumulation

TEST(CellErrors, FacesThenCellsGiveTheQuotientsAndTheirRange) {
  struct Case {
    const char *what;
    int order;
    Field::Fn fn;
    std::function<DGErrorEstimator *()> make;
    double left, right;
  };
  const Case cases[] = {
      // Left: 1 interior face (4, 16) and 3 boundary faces of value 1 (weight
      // 4 each); right: the same face and 3 boundary faces of value 3 (36).
      {"jump estimator", 0, step, [] { return new DGErrorEstimatorJump; }, 4.0 / 28.0, 4.0 / 124.0},
      // Left: interior 0.25 and boundary |(1,0)|^2 / 1.5^2 on 3 faces, weight 1 each.
      {"gradient estimator", 1, linear, [] { return new DGErrorEstimatorGrad; },
       (0.25 + 3.0 / 2.25) / 4.0, (0.25 + 3.0 / 6.25) / 4.0},
      // Zero weights everywhere: error 0, not a NaN.
      {"no weight", 1, constant(0.0), [] { return new DGErrorEstimatorJump; }, 0.0, 0.0},
  };
  for (const Case &c : cases) {
    Pair p(1, c.order, c.fn, c.make());
    p.a.zeroError();
    double maxError = -1, minError = -1;
    p.a.computeError(maxError, minError);
    EXPECT_NEAR(maxError, std::max(c.left, c.right), 1e-13) << c.what;
    EXPECT_NEAR(minError, std::min(c.left, c.right), 1e-13) << c.what;
    if (p.left->errorWeight != 0.0) {
      EXPECT_NEAR(p.left->getError(), c.left, 1e-13) << c.what;
    }
  }
}

// x^2 at order 2 on both squares, the left one then taken to order 1 (its
// projection x - 1/6: 1/3 and the gradient (1, 0) at its centre); the right
// one keeps 9/4 and (3, 0). The centre values of one pass come from two
// bases: a value taken with the other order's would be the mean 7/3.
TEST(CellErrors, GradientQuotientsOfCellsOfTwoOrdersInOnePass) {
  Pair p(1, 2, [](const mPoint &x, double *U) { U[0] = x.x() * x.x(); }, new DGErrorEstimatorGrad);
  // The order change replaces the left cell and may move the right one in
  // the store: both are found again by their elements.
  KORA::mEntity *leftElement = p.left->getEntity(), *rightElement = p.right->getEntity();
  p.a.modifyOrder(leftElement, 1);
  DGCell *left = dgCellOf(leftElement);
  DGCell *right = dgCellOf(rightElement);
  ASSERT_EQ(left->getFunctionSpace()->order(), 1);
  p.a.zeroError();
  double maxError = -1, minError = -1;
  p.a.computeError(maxError, minError);
  // ((1/3 - 9/4) / ((1/3 + 9/4) / 2))^2 = (46/31)^2 across x = 1; boundary
  // faces |g|^2 / v^2: 9 on the left, 16/9 on the right.
  const double interior = (46.0 / 31.0) * (46.0 / 31.0);
  const double l = (interior + 3 * 9.0) / 4.0, r = (interior + 3 * 16.0 / 9.0) / 4.0;
  EXPECT_NEAR(left->getError(), l, 1e-12);
  EXPECT_NEAR(right->getError(), r, 1e-12);
  EXPECT_NEAR(maxError, l, 1e-12);
  EXPECT_NEAR(minError, r, 1e-12);
}

TEST(CellErrors, CellFormReplacesTheFaceContributions) {
  Pair p(1, 1, constant(0.0), new DGErrorEstimatorHigherOrderGrads);
  p.left->dofs->level(2)[1] = 0.5;  // gradient (1, 0), mean 0: error 1
  p.left->errorWeight = p.left->errorSum = 3.0;
  double maxError = -1, minError = -1;
  p.a.computeError(maxError, minError);
  EXPECT_EQ(p.left->errorWeight, 1.0);
  EXPECT_NEAR(maxError, 1.0, 1e-14);
  EXPECT_EQ(minError, 0.0);
}

TEST(CellErrors, SecondPassWithoutClearingDoublesTheFaceSums) {
  Pair p(1, 0, step, new DGErrorEstimatorJump);
  p.a.zeroError();
  double maxError, minError;
  p.a.computeError(maxError, minError);
  const double w = p.left->errorWeight, e = p.left->errorSum;
  p.a.computeError(maxError, minError);
  EXPECT_EQ(p.left->errorWeight, 2 * w);
  EXPECT_EQ(p.left->errorSum, 2 * e);
  EXPECT_NEAR(maxError, 1.0 / 7.0, 1e-14);
  // Clearing brings every accumulator back to 0.
  p.a.zeroError();
  for (const DGCell *c : p.a.cells) EXPECT_EQ(c->errorWeight + c->errorSum, 0.0);
}

// The Hessian estimator over an n x n grid of squares of side h carrying
// x^2 + y^2 at order 1 (a field one degree above the cells'): on a square
// about (a, b) the projection's gradient is (2a, 2b), so across every
// interior face d . (gL - gR) = -2 h^2 and the face adds 4 h^4; boundary
// faces add weight 1 and no error. A cell's error is thus 4 h^4 times its
// share of interior faces: 2 h^4 at a corner, 3 h^4 along a side, 4 h^4
// inside, and the largest error falls 16-fold when h is halved.
TEST(CellErrors, HessianEstimatorOnAGridConvergesAtTheFourthPowerOfTheSize) {
  double previous = 0.0;
  for (const int n : {4, 8, 16}) {
    SCOPED_TRACE(n);
    const double h = 1.0 / n, h4 = h * h * h * h;
    Field field([](const mPoint &p, double *U) { U[0] = p.x() * p.x() + p.y() * p.y(); }, 1);
    Scope scope(new TestLaw(1, &field), grid(n, n, h, h, true), nullptr, new DGErrorEstimatorHD);
    DGAnalysis a;
    a.init(1, 1);
    ASSERT_EQ(a.cells.size(), static_cast<std::size_t>(n * n));
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.zeroError();
    double maxError = -1, minError = -1;
    a.computeError(maxError, minError);
    for (const DGCell *c : a.cells) {
      const mPoint x = centre(c);
      const int i = static_cast<int>(x.x() / h), j = static_cast<int>(x.y() / h);
      const int interior = (i > 0) + (i < n - 1) + (j > 0) + (j < n - 1);
      EXPECT_EQ(c->errorWeight, 4.0) << i << " " << j;
      EXPECT_NEAR(c->getError(), interior * h4, 1e-9 * h4) << i << " " << j;
    }
    EXPECT_NEAR(maxError, 4.0 * h4, 1e-9 * h4);
    EXPECT_NEAR(minError, 2.0 * h4, 1e-9 * h4);
    if (previous > 0.0) {
      EXPECT_NEAR(previous / maxError, 16.0, 1e-6);
    }
    previous = maxError;
  }
}

TEST(CellErrors, SingleCellAndNoCell) {
  {
    // One square of 1 + x: four boundary faces of |(1,0)|^2 / 1.5^2.
    Pair p(1, 1, linear, new DGErrorEstimatorGrad, 1);
    double maxError = -1, minError = -1;
    p.a.zeroError();
    p.a.computeError(maxError, minError);
    EXPECT_NEAR(maxError, 1.0 / 2.25, 1e-14);
    EXPECT_EQ(maxError, minError);
  }
  {
    Scope scope(new TestLaw(1), new mMesh(0), nullptr, new DGErrorEstimatorGrad);
    DGAnalysis a;
    double maxError = 5.0, minError = 6.0;
    a.zeroError();
    a.computeError(maxError, minError);
    EXPECT_EQ(maxError, 5.0);
    EXPECT_EQ(minError, 6.0);
  }
}

// An estimator whose quotient is not finite on the face x = 0 (a relative
// change where the field is near 0): 1 on every other face.
struct OneFaceNotFinite : DGErrorEstimator {
  double value;
  explicit OneFaceNotFinite(double v) : value(v) {}
  void computeError(DGCell *, DGCell *right, DGBoundaryCell *face, double &weight,
                    double &error) const override {
    weight = 1.0;
    error = !right && face->point(0).x() == 0.0 ? value : 1.0;
  }
};

TEST(CellErrors, AnErrorThatIsNotFiniteIsTheLargestAndTheRestAreStillRated) {
  // The left square's faces: x = 0 not finite, three of 1; the right
  // square's four faces give 1. The level rule (rate 10, two levels) must
  // refine the left square to the top and leave the right one, whose error
  // is the largest finite error's ratio 1 to the left one's.
  const LevelRule rule{10.0, 2, 0.025, true};
  for (double value : {HUGE_VAL, std::nan("")}) {
    SCOPED_TRACE(value);
    Pair p(1, 1, linear, new OneFaceNotFinite(value));
    p.a.zeroError();
    double maxError = -1, minError = -1;
    p.a.computeError(maxError, minError);
    EXPECT_NEAR(p.right->getError(), 1.0, 1e-15);
    EXPECT_NEAR(minError, 1.0, 1e-15);
    EXPECT_EQ(optimumLevel(rule, p.left->getError(), maxError, 0, 0.0), 2);
    EXPECT_EQ(optimumLevel(rule, p.right->getError(), maxError, 0, 0.0), 0);
  }
}

TEST(CellErrors, NeedsAnEstimatorAndAMesh) {
  Pair p(1, 1, linear);
  double maxError, minError;
  EXPECT_THROW(p.a.computeError(maxError, minError), std::string);
  GlobalParamManager::Instance()->estimator = new DGErrorEstimatorGrad;
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  GlobalParamManager::Instance()->mesh = nullptr;
  EXPECT_THROW(p.a.computeError(maxError, minError), std::string);
  EXPECT_THROW(p.a.zeroError(), std::string);
  GlobalParamManager::Instance()->mesh = mesh;
}

}  // namespace
