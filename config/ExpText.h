#ifndef DG_EXPTEXT_H
#define DG_EXPTEXT_H

// The text printf gives a double under "%12.5E", made without printf.
//
// Column files hold hundreds of such numbers per sample; printf's
// conversion, with its multi-precision digits, was the bulk of a line
// sensor's cost. std::to_chars with a precision writes the digits and the
// exponent of "%.5e" (both round the exact binary value to nearest, ties to
// even); the letters are made upper case and the text padded to 12 columns,
// as "%12.5E" does, so the files keep every byte.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "mTextWriter.h"

namespace probe {

// Room a call of putExp may fill: "-1.23456E+308" and padding take 13.
constexpr std::size_t kExpTextRoom = 16;

// Writes v as "%12.5E" at o and returns the end of the text (no terminator).
// Most numbers of a file (1e-17 to 1e15, not within 1e-6 of a tie at the
// sixth digit) take their six digits from one scaling by an exact power of
// ten, the way the text writer's "%g" numbers do; the others and the
// non-finite values from to_chars.
inline char *putExp(char *o, double v) {
  if (v == 0.0) {
    std::memcpy(o, std::signbit(v) ? "-0.00000E+00" : " 0.00000E+00", 12);
    return o + 12;
  }
  long long m = 0;
  int X = 0;
  const double a = std::fabs(v);
  bool scaled = false;
  if (std::isnormal(v)) {
    if (a >= 1e-7) {
      scaled = KORA::roundedDecimal(a, 6, m, X);
    } else if (a >= 1e-17) {
      // Round-off-sized values: 1e10 a is rounded once more, so the scaled
      // value is off the true one by less than 1e-9 still, well inside the
      // 1e-6 kept from a tie.
      scaled = KORA::roundedDecimal(a * 1e10, 6, m, X);
      X -= 10;
    }
  }
  if (scaled) {
    // "[-]d.dddddE+XX": 11 characters and the sign or a space; |X| <= 17.
    char d[6];
    for (int i = 5; i >= 0; --i, m /= 10) d[i] = static_cast<char>('0' + m % 10);
    *o++ = std::signbit(v) ? '-' : ' ';
    *o++ = d[0];
    *o++ = '.';
    for (int i = 1; i < 6; ++i) *o++ = d[i];
    *o++ = 'E';
    *o++ = X < 0 ? '-' : '+';
    const int e = X < 0 ? -X : X;
    *o++ = static_cast<char>('0' + e / 10);
    *o++ = static_cast<char>('0' + e % 10);
    return o;
  }
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5);
  const std::size_t n = static_cast<std::size_t>(r.ptr - text);
  if (n < 12) {
    std::memset(o, ' ', 12 - n);
    o += 12 - n;
  }
  for (const char *c = text; c != r.ptr; ++c) *o++ = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  return o;
}

// Appends v as "%12.5E" and one space to a row kept in memory (written to
// its file in one call).
inline void appendExp(std::string &row, double v) {
  char text[kExpTextRoom];
  char *const e = putExp(text, v);
  row.append(text, static_cast<std::size_t>(e - text));
  row.push_back(' ');
}

// Appends n as "%d".
inline void appendInt(std::string &row, int n) {
  char text[16];
  row.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, n).ptr - text));
}

}  // namespace probe

#endif
