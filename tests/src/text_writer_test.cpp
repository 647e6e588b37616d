// The text writer's numbers against printf's conversions: "%lld" for
// integers, "%.16e" and "%.*g" at every precision for doubles of every shape (the
// exponent switch, negative zero, subnormals, halfway digits, the largest
// values), where a fast path and the full conversion must agree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "mTextWriter.h"

namespace {

std::string printfGeneral(double x, int precision) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*g", precision, x);
  return text;
}

// Values of every magnitude a solution or its error takes (1e-17 to 1e16), and values
// halfway between two decimals of 1 to 7 digits, with their neighbours
// (the rounding of the digits, a carry into the next power of ten).
void addMagnitudesAndTies(std::vector<double> &values, std::uint64_t &s) {
  for (int e = -17; e <= 16; ++e) {
    for (int i = 0; i < 60; ++i) {
      s = s * 6364136223846793005ull + 1442695040888963407ull;
      const double x = (1.0 + 9.0 * static_cast<double>(s >> 11) / 9007199254740992.0) * std::pow(10.0, e);
      values.push_back(x);
      values.push_back(-x);
    }
    for (int digits = 1; digits <= 7; ++digits) {
      const double unit = std::pow(10.0, e - digits + 1);
      const double low = std::pow(10.0, digits - 1);
      for (const double m : {low, low + 1.0, 3.0 * low + 7.0, 10.0 * low - 1.0}) {
        const double half = (m + 0.5) * unit;
        values.push_back(half);
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e300));
      }
    }
  }
}

TEST(TextWriter, GeneralFormatIsPrintfs) {
  std::vector<double> values = {0.0,      -0.0,        1.0,         -1.0,      0.1,        1.0 / 3.0,
                                2.0 / 3.0, 0.0001,     0.00001,     0.000099999, 1e-5,      123456.5,
                                999999.5, 9999995.0,   999999.0,    1e6,       1e15,       1e16,
                                1e17,     1e21,        1e22,        1e100,     1e-300,     1e300,
                                5e-324,   DBL_MIN,     DBL_MAX,     0.0025,    0.0125,     0.9975,
                                6.02214076e23, -2.0e-17, 0.5,       0.05,      0.15,       2.5,
                                125.0,    1.25e-7,     9.5,         0.95,      99.5,       1e-4 * 3};
  // Pseudo-random bit patterns and grid coordinates of refined meshes.
  std::uint64_t s = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 2000; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    double x;
    std::uint64_t bits = s;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
    values.push_back(static_cast<double>(s >> 40) / 1024.0 / 1024.0);
    values.push_back(static_cast<double>(i) / 400.0 - 2.5);
  }
  addMagnitudesAndTies(values, s);
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  for (int precision = 0; precision <= 17; ++precision) {
    std::ostringstream out;
    std::string expected;
    {
      KORA::mTextWriter w(out);
      for (double x : values) {
        w.putGeneral(x, precision);
        w.put('\n');
        expected += printfGeneral(x, precision) + "\n";
      }
    }
    // Line by line: the first difference, not a diff of the whole text.
    std::istringstream got(out.str()), want(expected);
    std::string a, b;
    int line = 0, wrong = 0;
    while (std::getline(want, b)) {
      std::getline(got, a);
      if (a != b && ++wrong <= 3)
        ADD_FAILURE() << "precision " << precision << ", value " << line << ": " << a << " instead of " << b;
      ++line;
    }
    EXPECT_EQ(wrong, 0) << "precision " << precision;
  }
  // The same text made in place, within the room it asks for (precision +
  // 8 characters, at least 24; the bytes past it stay as they were).
  for (int precision = 0; precision <= 24; ++precision) {
    int wrong = 0, overrun = 0;
    for (double x : values) {
      char text[64];
      std::memset(text, '#', sizeof text);
      const char *end = KORA::mTextWriter::putGeneralAt(text, x, precision);
      const std::size_t room = static_cast<std::size_t>(std::max(precision + 8, 24));
      for (std::size_t i = room; i < sizeof text; ++i) overrun += text[i] != '#';
      const std::string got(text, static_cast<std::size_t>(end - text));
      if (got != printfGeneral(x, precision) && ++wrong <= 3)
        ADD_FAILURE() << "in place, precision " << precision << ": " << got << " instead of "
                      << printfGeneral(x, precision);
    }
    EXPECT_EQ(wrong, 0) << "precision " << precision;
    EXPECT_EQ(overrun, 0) << "precision " << precision;
  }
}

TEST(TextWriter, IntegersArePrintfs) {
  std::vector<long long> values = {0, 1, -1, 9, 10, -10, 99, 100, 123456789, -987654321, INT_MAX, INT_MIN,
                                   LLONG_MAX, LLONG_MIN};
  // Every digit count on both sides of each power of ten (the short path
  // ends below 10^8), and a spread of ids in between.
  for (long long p = 1; p <= 1000000000000LL; p *= 10)
    for (long long v : {p - 1, p, p + 1, 2 * p - 1, 5 * p + 3})
      values.insert(values.end(), {v, -v});
  for (long long v = 0; v < 100000000; v = v * 3 + 7) values.insert(values.end(), {v, -v});
  std::ostringstream out;
  std::string expected;
  {
    KORA::mTextWriter w(out);
    for (long long v : values) {
      w.putInt(v);
      w.put(' ');
      char text[32];
      std::snprintf(text, sizeof text, "%lld ", v);
      expected += text;
    }
  }
  EXPECT_EQ(out.str(), expected);
}

// The recovery files' numbers: "%.16e", seventeen digits correctly rounded
// from the exact binary value. Ties are the doubles a 2^-24 (a odd, 17 to
// 167) and a 2^-25 (a = 1, 3), whose exact decimals have eighteen digits
// ending in 5: they go to the even seventeenth digit. Rounding up carries
// into the exponent just below the powers of ten; values from 1e-300 to
// 1e300 and random bit patterns cover both sides of the ranges the integer
// paths take (two and three limbs).
TEST(TextWriter, ScientificFormatIsPrintfs) {
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3.0, 2.0 / 3.0, 0.5, 1e16, 1e17, 1e-16,
                                1e-17, 5e-324, DBL_MIN, DBL_MAX, 6.02214076e23, -2.0e-17, 9.5, 0.95};
  for (int a = 17; a <= 167; a += 2) values.push_back(std::ldexp(a, -24));
  values.push_back(std::ldexp(1.0, -25));
  values.push_back(-std::ldexp(3.0, -25));
  for (int k = -300; k <= 300; ++k) {
    const double ten = std::pow(10.0, k);
    values.push_back(ten);
    values.push_back(std::nextafter(ten, 0.0));
    values.push_back(std::nextafter(ten, HUGE_VAL));
    values.push_back(-ten / 3.0);
  }
  std::uint64_t s = 0x2545f4914f6cdd1dull;
  for (int i = 0; i < 20000; ++i) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    double x;
    std::uint64_t bits = s;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) values.push_back(x);
    // Coefficients: a unit mantissa at exponents around the integer path's.
    const double unit = static_cast<double>(s >> 11) / 9007199254740992.0;
    values.push_back((i % 2 ? -unit : unit) * std::ldexp(1.0, static_cast<int>(s % 140) - 70));
    // Round-off-sized coefficients, 1e-48 to 1e-15: the three-limb products.
    values.push_back((i % 2 ? unit : -unit) * std::ldexp(1.0, -static_cast<int>(s % 110) - 50));
  }
  addMagnitudesAndTies(values, s);
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(-std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  std::ostringstream out;
  {
    KORA::mTextWriter w(out);
    for (double x : values) {
      w.putScientific(x);
      w.put('\n');
    }
  }
  std::istringstream got(out.str());
  std::string line;
  int wrong = 0;
  for (double x : values) {
    std::getline(got, line);
    char want[64];
    std::snprintf(want, sizeof want, "%.16e", x);
    if (line != want && ++wrong <= 3) ADD_FAILURE() << line << " instead of " << want;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
