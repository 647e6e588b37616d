// The metric view's number format: "%8.5f" written without printf, exactly
// as printf writes it.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fixedFormat.h"

namespace {

std::string ours(double x) {
  char out[fixedformat::kRoom];
  return std::string(out, static_cast<std::size_t>(fixedformat::fixed8_5(x, out)));
}

std::string library(double x) {
  char out[fixedformat::kRoom + 1];
  std::snprintf(out, sizeof out, "%8.5f", x);
  return out;
}

// Values whose digits are worked by hand: exact halves of the fifth decimal
// go to the even neighbour; a negative value that rounds to zero keeps its
// sign; wide values widen the field.
TEST(FixedFormat, HandWorkedValues) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, " 0.00000"},
      {-0.0, "-0.00000"},
      {0.5, " 0.50000"},
      {1.0 / 32, " 0.03125"},
      {1.0 / 64, " 0.01562"},    // 1562.5 hundred-thousandths: down to even
      {3.0 / 64, " 0.04688"},    // 4687.5: up to even
      {1.0 / 1024, " 0.00098"},  // 97.65625
      {-1e-7, "-0.00000"},
      {-2.5, "-2.50000"},
      {10.0 - 1.0 / 256, " 9.99609"},
      {123456.5, "123456.50000"},
      {-1234.0, "-1234.00000"},
      {2147483647.75, "2147483647.75000"},
  };
  for (const auto& c : cases) EXPECT_EQ(ours(c.x), c.text) << c.x;
}

// Against the C library over many values: every magnitude from 1e-9 to 1e12
// (both paths), the halfway cases k / 2^j, values next to them and to
// carries, and the non-finite ones.
TEST(FixedFormat, AgreesWithPrintf) {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  };
  int checked = 0;
  auto check = [&](double x) {
    ASSERT_EQ(ours(x), library(x)) << std::hexfloat << x;
    ASSERT_EQ(ours(-x), library(-x)) << std::hexfloat << -x;
    ++checked;
  };
  for (int k = 0; k < 20000; ++k) {
    const double mant = static_cast<double>(next() >> 11) * 0x1.0p-53;
    check(mant * std::pow(10.0, static_cast<int>(next() % 22) - 9));
  }
  for (int j = 0; j <= 20; ++j)
    for (int k = 0; k < 400; ++k) {
      const double x = std::ldexp(static_cast<double>(k), -j);
      check(x);
      check(std::nextafter(x, 0.0));
      check(std::nextafter(x, 1e300));
    }
  for (double x : {0.000005, 0.000015, 9.999995, 99.999995, 0.999995, 1e-320, DBL_MIN, 2147483648.0,
                   std::nextafter(2147483648.0, 0.0), 1e300, DBL_MAX, HUGE_VAL, std::nan("")})
    check(x);
  EXPECT_GT(checked, 40000);
}

}  // namespace
