// The column files' "%12.5E" numbers made without printf.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ExpText.h"

namespace {

std::string exp12(double v) {
  char text[probe::kExpTextRoom + 1];
  *probe::putExp(text, v) = '\0';
  return text;
}

std::string printed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%12.5E", v);
  return text;
}

}  // namespace

// Texts worked out by hand: six significant digits rounded to nearest, an
// exact tie to the even digit, padding to 12 columns, a three-digit exponent,
// signed zero and the non-finite values in upper case.
TEST(ExpText, HandWorkedTexts) {
  const struct {
    double v;
    const char *text;
  } cases[] = {
      {0.0, " 0.00000E+00"},
      {-0.0, "-0.00000E+00"},
      {1.0, " 1.00000E+00"},
      {-2.5, "-2.50000E+00"},
      {1.234375, " 1.23438E+00"},     // 1 + 15/64: a tie, to the even 8
      {1.234365234375, " 1.23437E+00"},  // above the tie 1.234365: up
      {1.0000049, " 1.00000E+00"},
      {0.99999975, " 1.00000E+00"},  // rounds up into the next exponent
      {123456.5, " 1.23456E+05"},     // exact tie (binary 0.5), to the even 6
      {123457.5, " 1.23458E+05"},     // exact tie, to the even 8
      {1e100, "1.00000E+100"},  // twelve characters: no padding
      {-1.7976931348623157e308, "-1.79769E+308"},
      {5e-324, "4.94066E-324"},
      {std::numeric_limits<double>::infinity(), "         INF"},
      {-std::numeric_limits<double>::infinity(), "        -INF"},
      {std::numeric_limits<double>::quiet_NaN(), "         NAN"},
  };
  for (const auto &c : cases) EXPECT_EQ(exp12(c.v), c.text) << c.text;
}

// Every double a file may hold gives printf's text: random bit patterns
// (all exponents), values of a solution's range, and dyadic values, whose
// exact decimal expansions end in 5 and so fall on ties.
TEST(ExpText, SameTextAsPrintf) {
  std::mt19937_64 g(12345);
  std::uniform_real_distribution<double> range(-10.0, 10.0);
  int differ = 0;
  for (int i = 0; i < 300000; ++i) {
    const double values[3] = {std::bit_cast<double>(g()), range(g),
                              std::ldexp(static_cast<double>(g() >> 40), -static_cast<int>(g() % 60))};
    for (double v : values)
      if (exp12(v) != printed(v) && ++differ < 10) ADD_FAILURE() << exp12(v) << " vs " << printed(v);
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(exp12(-std::numeric_limits<double>::quiet_NaN()), printed(-std::numeric_limits<double>::quiet_NaN()));
}

TEST(ExpText, RowsAppendNumbersAndIntegers) {
  std::string row;
  probe::appendInt(row, -42);
  row.push_back(' ');
  probe::appendExp(row, 0.5);
  probe::appendExp(row, -1e-5);
  EXPECT_EQ(row, "-42  5.00000E-01 -1.00000E-05 ");
}

// Where six digits from one scaling could go wrong: every magnitude from
// 1e-19 to 1e17 (the scaled path takes 1e-17 to 1e15), the decimal ties of
// six digits (d.ddddd5 times a power of ten, which no double holds exactly)
// and the doubles on either side of them, values that round up into the
// next power of ten, and the bounds of the scaled path with their
// neighbours. Each gives printf's text.
TEST(ExpText, TiesMagnitudesAndPowersOfTenAsPrintf) {
  std::vector<double> values;
  auto withNeighbours = [&values](double v) {
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)})
      for (double s : {w, -w}) values.push_back(s);
  };
  std::mt19937_64 g(2026);
  for (int e = -19; e <= 17; ++e) {
    const double p = std::pow(10.0, e);
    withNeighbours(p);
    withNeighbours(9.999995 * p);   // the tie that rounds up into 10^(e+1)
    withNeighbours(9.9999949 * p);  // just below it
    for (int k = 0; k < 40; ++k) {
      // d.ddddd5 x 10^e for random digits.
      const long long digits = 100000 + static_cast<long long>(g() % 900000);
      withNeighbours((static_cast<double>(digits) + 0.5) * 1e-5 * p);
      withNeighbours(static_cast<double>(g() % 1000000007) / 1e9 * p);
    }
  }
  for (double bound : {1e-17, 1e-7, 1e15}) withNeighbours(bound);
  int differ = 0;
  for (double v : values)
    if (exp12(v) != printed(v) && ++differ < 10) ADD_FAILURE() << exp12(v) << " vs " << printed(v) << " for " << v;
  EXPECT_EQ(differ, 0);
}
