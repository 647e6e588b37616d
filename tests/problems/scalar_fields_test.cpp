// Analytic fields of the scalar problems (advection, advection-diffusion,
// Burgers) checked against the equations they solve.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "BurgersLaw.h"
#include "PointValueMemo.h"
#include "ScalarLaw.h"
#include "ScalarProblems.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

double value(const FieldEvaluator &f, double x, double y, double t = 0.0) {
  double v[256] = {};
  f.eval(mPoint(x, y, 0.0), t, v);
  return v[0];
}

TEST(ScalarFields, PiecewiseFieldsTakeTheirValuesOnBothSidesAndOnTheLine) {
  const HeavisideX hx(0.51);
  const HeavisideY hy(0.01);
  const CaseOne one;
  const CaseTwo two;
  const InitBurgers init;
  struct Case {
    const char *what;
    const FieldEvaluator *f;
    double x, y, t, expected;
  };
  const Case cases[] = {
      {"heaviside x on its threshold", &hx, 0.51, 0.0, 0.0, 1.0},
      {"heaviside x below", &hx, 0.5099999, 7.0, 0.0, 0.0},
      {"heaviside y on its threshold", &hy, -3.0, 0.01, 0.0, 1.0},
      {"heaviside y below", &hy, 3.0, 0.00999, 0.0, 0.0},
      {"case one before start", &one, 0.0, 0.75, 0.0, 0.0},
      {"case one upper inflow", &one, 0.0, 0.75, 0.1, 1.0},
      {"case one lower inflow", &one, 0.0, 0.25, 0.1, -1.0},
      {"case one on y = 0.5", &one, 0.0, 0.5, 0.1, 0.0},
      {"case one away from inflow", &one, 0.5, 0.25, 0.1, 0.0},
      {"case two at t = 0", &two, 3.0, -2.0, 0.0, 0.0},
      {"case two later", &two, 3.0, -2.0, 1e-12, 1.0},
      {"init burgers before 0.01", &init, 0.0, 0.0, 0.00999, 0.0},
      {"init burgers right low", &init, 0.0, 0.0, 0.01, 1.0},
      {"init burgers right low far", &init, 2.0, 0.05, 0.5, 1.0},
      {"init burgers left", &init, -0.1, 0.0, 0.01, -1.0},
      {"init burgers on y = 0.1", &init, 1.0, 0.1, 0.01, -1.0},
  };
  for (const Case &c : cases) EXPECT_EQ(value(*c.f, c.x, c.y, c.t), c.expected) << c.what;
}

TEST(ScalarFields, ModalSumsMatchTheirClosedForms) {
  // sum_{i=1..n} cos(i q) = sin(n q / 2) cos((n + 1) q / 2) / sin(q / 2), and
  // the same with sin for the sine sum.
  for (int n : {-2, 0, 1, 3, 7}) {
    const Velocity_Field vel(10.0, 1.0, n);
    const Comp2_Field src(0.0, -1.0, n);
    for (double x : {0.013, 0.27, 0.61}) {
      const double q = 2.0 * M_PI * x;
      const int m = n > 0 ? n : 0;
      const double cosSum = std::sin(m * q / 2) * std::cos((m + 1) * q / 2) / std::sin(q / 2);
      const double sinSum = std::sin(m * q / 2) * std::sin((m + 1) * q / 2) / std::sin(q / 2);
      double v[3];
      vel.eval(mPoint(x, 0.4, 0.0), 0.0, v);
      EXPECT_EQ(v[0], 10.0);
      EXPECT_NEAR(v[1], cosSum, 1e-13) << "n " << n << " x " << x;
      EXPECT_EQ(v[2], 0.0);
      EXPECT_NEAR(value(src, x, 0.4), -sinSum, 1e-13) << "n " << n << " x " << x;
    }
  }
}

TEST(ScalarFields, ModalSumsOfManyTermsAreComputedOncePerPoint) {
  // The law asks for the fields at the same points at every step. With many
  // terms a sum is computed once per x and then read back, bit for bit the
  // plain sum; y and t do not matter. Few terms are summed at every call.
  const int n = 60;
  const Velocity_Field vel(10.0, 1.0, n);
  const Comp2_Field src(0.0, -1.0, n);
  const double xs[] = {0.0, 0.125, 0.27, 0.61, 1.0 / 3.0, 0.999};
  for (int pass = 0; pass < 3; ++pass) {
    for (double x : xs) {
      double cosSum = 0.0, sinSum = 0.0;
      for (int i = 1; i <= n; ++i) {
        cosSum += 1.0 * std::cos(2.0 * 3.141592653589793 * i * x);
        sinSum += -1.0 * std::sin(2.0 * 3.141592653589793 * i * x);
      }
      double v[3];
      vel.eval(mPoint(x, 0.1 * pass, 0.0), 0.5 * pass, v);
      EXPECT_EQ(v[0], 10.0);
      EXPECT_EQ(v[1], cosSum) << "x " << x << " pass " << pass;
      EXPECT_EQ(v[2], 0.0);
      EXPECT_EQ(value(src, x, 0.2 * pass, 0.5 * pass), sinSum) << "x " << x << " pass " << pass;
    }
    const long distinct = static_cast<long>(std::size(xs));
    EXPECT_EQ(vel.computedSums(), distinct) << "pass " << pass;
    EXPECT_EQ(src.computedSums(), distinct) << "pass " << pass;
  }
  // At x = 0 every cosine is 1 and every sine 0: the sums are n and 0.
  double v[3];
  vel.eval(mPoint(0.0, 0.0, 0.0), 0.0, v);
  EXPECT_EQ(v[1], static_cast<double>(n));
  EXPECT_EQ(value(src, 0.0, 0.0), 0.0);

  // An unstructured mesh asks at many more points than the first table
  // holds: the table grows, and once every point is in it (at most half
  // full, so hardly any needs more probes than are made) the sums are read
  // back.
  const Velocity_Field many(10.0, 1.0, 8);
  const int points = 20000;
  long before = 0;
  for (int pass = 0; pass < 4; ++pass) {
    before = many.computedSums();
    for (int k = 0; k < points; ++k) {
      const double x = (k + 0.5) / points;
      many.eval(mPoint(x, 0.0, 0.0), 0.0, v);
      if (k % 997 == 0) {
        double s = 0.0;
        for (int i = 1; i <= 8; ++i) s += 1.0 * std::cos(2.0 * 3.141592653589793 * i * x);
        EXPECT_EQ(v[1], s) << "x " << x << " pass " << pass;
      }
    }
  }
  EXPECT_LT(many.computedSums() - before, points / 100);

  const Velocity_Field few(10.0, 1.0, 2);
  for (int pass = 0; pass < 3; ++pass) few.eval(mPoint(0.27, 0.0, 0.0), 0.0, v);
  EXPECT_EQ(few.computedSums(), 3);
}

TEST(ScalarFields, SteadyAdvectionDiffusionProfileSolvesItsBoundaryValueProblem) {
  // u' = u'' / a on [0, 1] with u(0) = 0, u(1) = 1; a = 0 is the limit u = x.
  for (double a : {0.0, 1.0, -3.0, 10.0}) {
    const Exact1 f(a);
    EXPECT_NEAR(value(f, 0.0, 0.0), 0.0, 1e-15) << a;
    EXPECT_NEAR(value(f, 1.0, 0.0), 1.0, 1e-14) << a;
    const double h = 1e-4;
    for (double x : {0.2, 0.5, 0.9}) {
      const double um = value(f, x - h, 0), u0 = value(f, x, 0), up = value(f, x + h, 0);
      const double d1 = (up - um) / (2 * h), d2 = (up - 2 * u0 + um) / (h * h);
      if (a != 0.0) {
        EXPECT_NEAR(d1, d2 / a, 2e-4 * std::fabs(d1) + 1e-6) << "a " << a << " x " << x;
      } else {
        EXPECT_NEAR(d2, 0.0, 1e-6);
      }
      mVector g;
      f.evalGrad(mPoint(x, 0.3, 0.0), 0.0, &g);
      EXPECT_NEAR(g.x(), d1, 1e-6 * (1 + std::fabs(d1))) << "a " << a << " x " << x;
      EXPECT_EQ(g.y(), 0.0);
      EXPECT_EQ(g.z(), 0.0);
    }
  }
}

TEST(ScalarFields, AxisymmetricFieldsAndConstants) {
  const ExactAxi axi;
  EXPECT_DOUBLE_EQ(value(axi, 1.0, 5.0), 0.0);
  EXPECT_DOUBLE_EQ(value(axi, 3.0, 0.0), 4.0);
  mVector g;
  axi.evalGrad(mPoint(0.7, 2.0, 0.0), 0.0, &g);
  EXPECT_DOUBLE_EQ(g.x(), 0.7);
  EXPECT_EQ(g.y(), 0.0);

  const OneOverR vel;
  double v[3];
  vel.eval(mPoint(4.0, 1.0, 0.0), 0.0, v);
  EXPECT_EQ(v[0], 0.25);
  EXPECT_EQ(v[1], 0.0);
  vel.eval(mPoint(0.0, 1.0, 0.0), 0.0, v);
  EXPECT_TRUE(std::isinf(v[0]));

  const ConstantVector cv(mVector(1, 2, 3));
  cv.eval(mPoint(9, 9, 9), 4.0, v);
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.0);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_EQ(value(ConstantScalar(-2.5), 1, 1), -2.5);
  EXPECT_EQ(value(ExactOne(), 4.0, -1.5), -1.5);
  EXPECT_EQ(value(Source1(), 4.0, -1.5), 0.0);

  // Fields without their own gradient refuse to give one.
  EXPECT_THROW(ExactOne().evalGrad(mPoint(), 0.0, &g), int);
  EXPECT_THROW(ConstantScalar(0.0).evalGrad(mPoint(), 0.0, &g), int);
}

TEST(ScalarFields, ReportedOrders) {
  EXPECT_EQ(ConstantScalar(0).order(), 0);
  EXPECT_EQ(ConstantVector(mVector()).order(), 1);
  EXPECT_EQ(HeavisideX(0).order(), 2);
  EXPECT_EQ(Exact1(1).order(), 6);
  EXPECT_EQ(ExactOne().order(), 3);
  EXPECT_EQ(ExactAxi().order(), 2);
  EXPECT_EQ(OneOverR().order(), 3);
  EXPECT_EQ(ExactBurgers().order(), 4);
  EXPECT_EQ(InitBurgers().order(), 1);
}

// ---------------------------------------------------------------------------
// Exact steady Burgers solution

TEST(ExactBurgersField, SatisfiesTheCharacteristicEquation) {
  // u = u0(x - u y) with u0(x) = 0.5 + 0.5 sin(pi x), everywhere the bisection
  // converges (also past the breaking of characteristics, on its branch).
  const ExactBurgers f;
  for (double y : {0.0001, 0.05, 0.3, 0.5, 0.9, 1.7})
    for (double x = -1.3; x <= 1.6; x += 0.137) {
      const double u = value(f, x, y);
      EXPECT_NEAR(u, 0.5 + 0.5 * std::sin(M_PI * (x - u * y)), 1e-13) << x << " " << y;
      EXPECT_GE(u, 0.0);
      EXPECT_LE(u, 1.0);
    }
  EXPECT_NEAR(value(f, 0.3, 0.5), 0.543958256605754, 1e-14);
  EXPECT_NEAR(value(f, 0.0, 0.3), 0.341732215325856, 1e-14);
}

TEST(ExactBurgersField, SolvesTheSteadyEquationBeforeCharacteristicsCross) {
  // u_y + u u_x = 0 for y below the breaking distance 2 / pi.
  const ExactBurgers f;
  const double h = 1e-5;
  for (double y : {0.1, 0.3, 0.55})
    for (double x : {-0.4, 0.1, 0.35, 0.8}) {
      const double u = value(f, x, y);
      const double ux = (value(f, x + h, y) - value(f, x - h, y)) / (2 * h);
      const double uy = (value(f, x, y + h) - value(f, x, y - h)) / (2 * h);
      EXPECT_NEAR(uy + u * ux, 0.0, 1e-6) << x << " " << y;
    }
}

TEST(ExactBurgersField, InitialLineSymmetryAndTimeIndependence) {
  const ExactBurgers f;
  EXPECT_DOUBLE_EQ(value(f, 0.0, 0.0), 0.5);
  EXPECT_DOUBLE_EQ(value(f, 0.5, 0.0), 1.0);
  EXPECT_NEAR(value(f, -0.5, 0.00005), 0.0, 1e-15);
  for (double y : {0.0001, 0.4, 1.2}) {
    EXPECT_EQ(value(f, y / 2, y), 0.5) << y;
    for (double e : {0.01, 0.3, 0.77})
      EXPECT_NEAR(value(f, y / 2 + e, y) + value(f, y / 2 - e, y), 1.0, 1e-14) << y << " " << e;
  }
  for (double t : {0.0, 1.0, 123.0}) EXPECT_EQ(value(f, 0.3, 0.5, t), value(f, 0.3, 0.5, 0.0));
}

TEST(ExactBurgersField, KeptValuesAreThoseOfTheirOwnPointOnly) {
  // Points that share x or y with others, both zeros, points that differ in
  // z alone: asked twice in another order, every value has the bits a fresh
  // field computes for that point, and the field keeps one value per (x, y)
  // off the initial line.
  const double xs[] = {0.0, -0.0, 0.25, 0.3, 0.7, 1.0};
  const double ys[] = {0.0, 0.00005, 0.1, 0.3, 0.5, 1.0};
  const ExactBurgers kept;
  auto at = [](const FieldEvaluator &f, double x, double y, double z) {
    double v[4] = {};
    f.eval(mPoint(x, y, z), 0.0, v);
    return v[0];
  };
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) {
        // The second pass walks the points backwards and at another z.
        const double x = xs[pass ? 5 - i : i], y = ys[pass ? 5 - j : j], z = pass ? 0.5 : 0.0;
        const ExactBurgers fresh;
        const double u = at(kept, x, y, z);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(u), std::bit_cast<std::uint64_t>(at(fresh, x, y, 0.0)))
            << pass << " " << x << " " << y;
        if (y >= 0.0001) {
          EXPECT_NEAR(u, 0.5 + 0.5 * std::sin(M_PI * (x - u * y)), 1e-13) << x << " " << y;
        }
      }
  // Four lines off y = 0 (0.00005 is on its near side), six x bit patterns.
  EXPECT_EQ(kept.keptValues(), 4u * 6u);
}

TEST(PointValueMemoTable, HoldsWhatFitsAndNeverAnswersWrong) {
  // Within its bound every value kept is found, through the table's growth;
  // past it the table starts afresh: a value is then found or not, but a
  // value found is always the one kept for those bits.
  auto valueOf = [](int i) { return 1.0 / (i + 1.0); };
  auto xOf = [](int i) { return 0.001 * (i % 37); };
  auto yOf = [](int i) { return 0.5 + 0.013 * (i / 37); };
  struct Case {
    std::size_t bound;
    int count;
    bool allFound;
  };
  for (const Case c : {Case{1024, 1000, true}, Case{16, 1000, false}}) {
    PointValueMemo memo(c.bound);
    double v = 0.0;
    for (int i = 0; i < c.count; ++i) {
      ASSERT_FALSE(memo.find(xOf(i), yOf(i), v)) << i;
      memo.keep(xOf(i), yOf(i), valueOf(i));
      ASSERT_TRUE(memo.find(xOf(i), yOf(i), v)) << i;
      EXPECT_EQ(v, valueOf(i));
    }
    int found = 0;
    for (int i = 0; i < c.count; ++i)
      if (memo.find(xOf(i), yOf(i), v)) {
        ++found;
        EXPECT_EQ(v, valueOf(i)) << i;
      }
    EXPECT_LE(memo.size(), c.bound);
    if (c.allFound) {
      EXPECT_EQ(found, c.count);
      EXPECT_EQ(memo.restarts(), 0u);
    } else {
      EXPECT_EQ(static_cast<std::size_t>(found), memo.size());
      EXPECT_GT(memo.restarts(), 0u);
    }
  }
  // The two zeros are two points; a NaN x whose bits mark an empty slot is
  // never kept.
  PointValueMemo memo;
  memo.keep(0.0, 1.0, 2.0);
  double v = 0.0;
  EXPECT_FALSE(memo.find(-0.0, 1.0, v));
  const double marker = std::bit_cast<double>(~std::uint64_t{0});
  memo.keep(marker, 1.0, 3.0);
  EXPECT_FALSE(memo.find(marker, 1.0, v));
  EXPECT_EQ(memo.size(), 1u);
}

// ---------------------------------------------------------------------------
// Scalar law set-up driven by its question

TEST(ScalarLawSetUp, EachAnswerBuildsItsLawAndFields) {
  struct Case {
    const char *answer;
    bool diffusive;
    double far;  // far field at (0, 0.75) for t > 0
    double vx, vy;  // velocity at x = 0.25
  };
  const double alpha = 2.0;
  const Case cases[] = {
      {"3", false, 0.0, 4.0, 0.0},
      {"1", false, 1.0, 1.0, 1.0},
      {"-1", false, 1.0, 0.0, 1.0},
      {"2", true, 0.0, 1.0, 0.0},
      {"4", true, 0.0, 10.0, std::cos(2 * M_PI * 0.25) + std::cos(4 * M_PI * 0.25)},
      {"0", true, 1.0, 1.0, 2.0},
      {"5", true, 1.0, 1.0, 2.0},
      {"  -2\n", true, 1.0, 1.0, 2.0},
      // An answer file that an editor began with a UTF-8 byte-order mark.
      {"\xEF\xBB\xBF" "1\r\n", false, 1.0, 1.0, 1.0},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.answer);
    std::ostringstream out;
    std::unique_ptr<ConservationLaw> law(createScalarLaw(alpha, 2, in, out));
    EXPECT_EQ(out.str(), "do you want scalar law (1) or a d (2)  axi(3) ? : ");
    auto *ad = dynamic_cast<advectionDiffusion *>(law.get());
    ASSERT_NE(dynamic_cast<ScalarLaw *>(law.get()), nullptr) << c.answer;
    EXPECT_EQ(ad != nullptr, c.diffusive) << c.answer;
    if (ad) {
      EXPECT_EQ(ad->getAlpha(), alpha);
    }
    ASSERT_NE(law->getFarField(), nullptr);
    EXPECT_EQ(value(*law->getFarField(), 0.0, 0.75, 0.5), c.far) << c.answer;
    // The advection velocity, through the law's characteristic field.
    double u[256] = {0.0};
    mVector vel;
    law->characteristicVectorField(mPoint(0.25, 0.3, 0.0), 0.0, u, nullptr, vel);
    EXPECT_NEAR(vel.x(), c.vx, 1e-14) << c.answer;
    EXPECT_NEAR(vel.y(), c.vy, 1e-14) << c.answer;
  }
}

TEST(ScalarLawSetUp, AnswerFourWithoutModesHasUniformVelocityAndNoSource) {
  for (int modes : {0, -3}) {
    std::istringstream in("4");
    std::ostringstream out;
    std::unique_ptr<ConservationLaw> law(createScalarLaw(1.0, modes, in, out));
    double u[256] = {0.3}, s[256] = {7.0};
    law->RHS(u, nullptr, mPoint(0.1, 0.2, 0.0), s);
    EXPECT_EQ(s[0], 0.0) << modes;
    mVector vel;
    law->characteristicVectorField(mPoint(0.1, 0.2, 0.0), 0.0, u, nullptr, vel);
    EXPECT_EQ(vel.x(), 10.0);
    EXPECT_EQ(vel.y(), 0.0);
  }
}

// The answer is the whole line: a number with more after it ("2.5", "1x")
// ran as its integer part without a word.
TEST(ScalarLawSetUp, MissingOrNonIntegerAnswerIsAnInputError) {
  for (const char *answer : {"", "   ", "yes", "x1", "2.5", "1x", "1 2\n", "3e0", "\xEF\xBB" "1",
                             "\xEF\xBB\xBF", "\xEF\xBB\xBF" "\xEF\xBB\xBF" "1"}) {
    std::istringstream in(answer);
    std::ostringstream out;
    try {
      delete createScalarLaw(1.0, 1, in, out);
      ADD_FAILURE() << "accepted '" << answer << "'";
    } catch (const std::string &msg) {
      EXPECT_NE(msg.find("integer"), std::string::npos) << msg;
    }
  }
}

// The diffusion of the advection-diffusion answers is 1/alpha: an alpha of
// zero or below (no diffusion to divide by, or a negative one) is refused
// with the number; the pure advection answers do not read alpha.
TEST(ScalarLawSetUp, AdvectionDiffusionRefusesADiffusionThatIsNotPositive) {
  struct Case {
    const char *answer;
    double alpha;
    bool refused;
  };
  const Case cases[] = {
      {"2", 0.0, true},   {"2", -1.0, true},    {"4", -0.5, true}, {"7", 0.0, true},
      {"0", NAN, true},   {"2", 1e-3, false},   {"7", 50.0, false}, {"1", 0.0, false},
      {"-1", -2.0, false}, {"3", 0.0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " alpha " + std::to_string(c.alpha));
    std::istringstream in(c.answer);
    std::ostringstream out;
    std::string what;
    try {
      std::unique_ptr<ConservationLaw> law(createScalarLaw(c.alpha, 1, in, out));
      EXPECT_EQ(dynamic_cast<advectionDiffusion *>(law.get()) != nullptr,
                std::string(c.answer) != "1" && std::string(c.answer) != "-1" &&
                    std::string(c.answer) != "3");
    } catch (const std::string &msg) {
      what = msg;
    }
    if (!c.refused) {
      EXPECT_EQ(what, "");
      continue;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%g", c.alpha);
    EXPECT_EQ(what, std::string("scalar advection set-up: the advection-diffusion law (answer ") +
                        std::to_string(std::atoi(c.answer)) +
                        ") diffuses with the coefficient 1/alpha, so -alpha must be positive "
                        "(got " + number + ")");
  }
}

TEST(BurgersSetUp, StartsFromAndComparesWithTheExactSolution) {
  std::unique_ptr<ConservationLaw> law(createBurgersLaw(2));
  ASSERT_NE(dynamic_cast<BurgersLaw *>(law.get()), nullptr);
  ASSERT_NE(law->getFarField(), nullptr);
  EXPECT_NEAR(value(*law->getFarField(), 0.3, 0.5), 0.543958256605754, 1e-14);
  // The output field "exact" is the same solution.
  double u[1] = {0.0}, out[1] = {0.0};
  law->getIthFieldOfInterest(1, mPoint(0.3, 0.5, 0.0), u, nullptr, out, 0.0);
  EXPECT_NEAR(out[0], 0.543958256605754, 1e-14);
}

}  // namespace
