#include "PortableMath.h"

#include <cmath>
#include <limits>

namespace portable {

namespace {

// An unevaluated sum hi + lo with |lo| at most half an ulp of hi.
struct DD {
  double hi, lo;
};

// a + b exactly (Knuth's two-sum).
DD twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

DD quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a b exactly (Dekker's product: the halves of 26 bits multiply exactly).
void split(double a, double &h, double &l) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  h = t - (t - a);
  l = a - h;
}
DD twoProduct(double a, double b) {
  const double p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
}

DD add(DD a, DD b) {
  const DD s = twoSum(a.hi, b.hi);
  const DD t = twoSum(a.lo, b.lo);
  DD r = quickTwoSum(s.hi, s.lo + t.hi);
  return quickTwoSum(r.hi, r.lo + t.lo);
}

DD mul(DD a, DD b) {
  const DD p = twoProduct(a.hi, b.hi);
  return quickTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

DD mul(DD a, double b) {
  const DD p = twoProduct(a.hi, b);
  return quickTwoSum(p.hi, p.lo + a.lo * b);
}

DD div(DD a, double b) {
  // One quotient, then the remainder's correction.
  const double q1 = a.hi / b;
  const DD p = twoProduct(q1, b);
  const DD r = add(a, {-p.hi, -p.lo});
  const double q2 = r.hi / b;
  return quickTwoSum(q1, q2);
}

// ln 2 to 107 bits.
constexpr DD kLn2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

}  // namespace

double exp(double x) {
  if (std::isnan(x)) return x;
  if (x > 709.79) return std::numeric_limits<double>::infinity();
  if (x < -745.2) return 0.0;
  // x = k ln 2 + r with |r| <= ln 2 / 2 (k ln 2 taken exactly to 107 bits),
  // then r / 2^10, whose series converges in a dozen terms, squared back.
  const double k = std::nearbyint(x / kLn2.hi);
  const DD kl = add(twoProduct(k, kLn2.hi), twoProduct(k, kLn2.lo));
  const DD r = add({x, 0.0}, {-kl.hi, -kl.lo});
  const double scale = 1.0 / 1024.0;
  const DD s = {r.hi * scale, r.lo * scale};
  // e^s - 1 by its series, the smallest terms first.
  const int kTerms = 14;
  DD sum = {0.0, 0.0};
  for (int n = kTerms; n >= 1; --n) {
    // sum = s (1 + sum) / n, so that it ends as s + s^2/2! + ...
    sum = div(mul(add({1.0, 0.0}, sum), s), static_cast<double>(n));
  }
  // (1 + m)^2 - 1 = m (2 + m), ten times: e^r - 1.
  for (int i = 0; i < 10; ++i) sum = mul(sum, add({2.0, 0.0}, sum));
  const DD e = add({1.0, 0.0}, sum);
  const double rounded = e.hi + e.lo;
  // 2^k in two steps, so that neither factor overflows or underflows
  // before the product (exact unless the result is subnormal).
  const int ki = static_cast<int>(k);
  const int half = ki / 2;
  return std::ldexp(std::ldexp(rounded, half), ki - half);
}

double powThreeHalves(double x) {
  if (!(x >= 0.0)) return std::numeric_limits<double>::quiet_NaN();
  if (x == 0.0 || std::isinf(x)) return x;
  // sqrt(x) to 107 bits: s + (x - s^2) / (2 s), the remainder exact.
  const double s = std::sqrt(x);
  const DD s2 = twoProduct(s, s);
  const DD rem = add({x, 0.0}, {-s2.hi, -s2.lo});
  const DD root = quickTwoSum(s, (rem.hi + rem.lo) / (2.0 * s));
  const DD p = mul(root, x);
  return p.hi + p.lo;
}

}  // namespace portable
