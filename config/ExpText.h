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
#include <cstddef>
#include <cstring>
#include <string>

namespace probe {

// Room a call of putExp may fill: "-1.23456E+308" and padding take 13.
constexpr std::size_t kExpTextRoom = 16;

// Writes v as "%12.5E" at o and returns the end of the text (no terminator).
inline char *putExp(char *o, double v) {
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
