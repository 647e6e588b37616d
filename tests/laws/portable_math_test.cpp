// The processor-independent exponential and three-halves power against
// mathematics: values whose correct rounding is known, the identities
// e^a e^b = e^(a+b) and (x^(3/2))^2 = x^3 to the rounding of the two sides,
// and the limits of the double range.

#include "PortableMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Distance in units of the last place of the larger (long double quotient,
// so the test itself rounds far below it).
double ulps(double got, long double exact) {
  const long double u = std::ldexp(1.0L, std::ilogb(static_cast<double>(exact)) - 52);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / u);
}

TEST(PortableMath, ExpGivesTheCorrectlyRoundedValuesItIsKnownBy) {
  EXPECT_EQ(portable::exp(0.0), 1.0);
  EXPECT_EQ(portable::exp(-0.0), 1.0);
  // e = 2.71828182845904523536..., 1/e = 0.36787944117144232159...
  EXPECT_EQ(portable::exp(1.0), 0x1.5bf0a8b145769p+1);
  EXPECT_EQ(portable::exp(-1.0), 0x1.78b56362cef38p-2);
  // Integer powers of e (from its 20 digits, in long double: k products
  // carry at most k 2^-64 of their own, 0.01 ulp of a double at k = 40),
  // each within half an ulp.
  const long double e = 2.71828182845904523536L;
  long double p = 1.0L;
  for (int k = 1; k <= 40; ++k) {
    p *= e;
    EXPECT_LE(ulps(portable::exp(k), p), 0.5 + 0.015) << "e^" << k;
    EXPECT_LE(ulps(portable::exp(-k), 1.0L / p), 0.5 + 0.015) << "e^-" << k;
  }
}

TEST(PortableMath, ExpKeepsTheAdditionLawAndItsRange) {
  // e^a e^-a = 1 and e^(2a) = (e^a)^2: half an ulp for each rounded factor,
  // doubled by the square and by the change of binade at most.
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 20000; ++i) {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    const double a = (static_cast<double>(s >> 11) / 9007199254740992.0 - 0.5) * 700.0;
    const long double prod = static_cast<long double>(portable::exp(a)) * portable::exp(-a);
    EXPECT_NEAR(static_cast<double>(prod), 1.0, 3e-16) << a;
    const double half = a / 2;  // exact
    const long double sq = static_cast<long double>(portable::exp(half)) * portable::exp(half);
    EXPECT_LE(ulps(portable::exp(a), sq), 2.5) << a;
  }
  EXPECT_EQ(portable::exp(-800.0), 0.0);
  EXPECT_EQ(portable::exp(800.0), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(portable::exp(std::numeric_limits<double>::quiet_NaN())));
  // The smallest normal exponent: e^(-708) = 3.3075e-308.
  EXPECT_NEAR(portable::exp(-708.0) / 3.307553003638408e-308, 1.0, 1e-13);
}

TEST(PortableMath, ThreeHalvesPowerIsExactWhereTheResultIsAndSquaresToTheCube) {
  const struct {
    double x, expected;
  } exact[] = {{0.0, 0.0}, {1.0, 1.0}, {4.0, 8.0}, {9.0, 27.0}, {0.25, 0.125}, {0x1p-20, 0x1p-30}, {1e6, 1e9}};
  for (const auto &c : exact) EXPECT_EQ(portable::powThreeHalves(c.x), c.expected) << c.x;
  EXPECT_TRUE(std::isnan(portable::powThreeHalves(-1.0)));
  for (double x : {2.0, 3.0, 2.0 * 3.141592653589793, 0.1, 7.5e-5, 12345.678}) {
    const long double y = portable::powThreeHalves(x);
    const long double cube = static_cast<long double>(x) * x * x;
    EXPECT_NEAR(static_cast<double>(y * y / cube), 1.0, 2.5e-16) << x;
  }
}

}  // namespace
