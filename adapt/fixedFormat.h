// "%8.5f" without the C library's general formatting: the value rounded
// exactly (ties to even, as printf rounds in the default mode) to five
// decimals, right-aligned in eight characters. The metric view writes six
// such numbers per line for every vertex.
#ifndef DG_ADAPT_FIXEDFORMAT_H
#define DG_ADAPT_FIXEDFORMAT_H

#include <cmath>
#include <cstdio>

namespace fixedformat {

// Room for one number: the largest double takes 309 digits before the point.
constexpr int kRoom = 320;

// Writes x as printf's "%8.5f" would into out (room for kRoom characters, no
// terminating zero); answers the number of characters.
inline int fixed8_5(double x, char* out) {
  const double a = std::fabs(x);
  // Values of more than 2^31 and non-finite ones take the library's path.
  if (!(a < 2147483648.0)) {
    char buf[kRoom + 1];
    const int n = std::snprintf(buf, sizeof buf, "%8.5f", x);
    if (n <= 0) return 0;
    for (int i = 0; i < n && i < kRoom; ++i) out[i] = buf[i];
    return n < kRoom ? n : kRoom;
  }
  // a = m 2^e exactly, m < 2^53; a 10^5 = m 10^5 2^e < 2^70 in 128 bits.
  int e = 0;
  const double f = std::frexp(a, &e);
  const auto m = static_cast<unsigned long long>(std::ldexp(f, 53));
  e -= 53;
  using u128 = unsigned __int128;
  const u128 p = static_cast<u128>(m) * 100000u;
  u128 q = 0;
  if (m != 0) {
    // e < 0 here: a < 2^31 with m >= 2^52.
    const int s = -e;
    if (s < 127) {
      q = p >> s;
      const u128 rem = p - (q << s), half = static_cast<u128>(1) << (s - 1);
      if (rem > half || (rem == half && (q & 1u))) ++q;
    }
  }
  // q <= a 10^5 + 1 < 2^48: the quotient and remainder in 64 bits.
  const auto q64 = static_cast<unsigned long long>(q);
  const unsigned long long units = q64 / 100000u;
  auto frac = static_cast<unsigned>(q64 % 100000u);
  char digits[24];
  int n = 0;
  unsigned long long u = units;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  const int len = (std::signbit(x) ? 1 : 0) + n + 6;
  int k = 0;
  for (int i = len; i < 8; ++i) out[k++] = ' ';
  if (std::signbit(x)) out[k++] = '-';
  while (n) out[k++] = digits[--n];
  out[k++] = '.';
  for (int i = 4; i >= 0; --i) {
    out[k + i] = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  return k + 5;
}

}  // namespace fixedformat

#endif
