#include "mTextWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include <unistd.h>

namespace KORA {

mTextWriter::mTextWriter(int fd) : fd_(fd), buffer_(new char[kCapacity]) {
  pos_ = buffer_.get();
  end_ = pos_ + kCapacity;
}

mTextWriter::mTextWriter(std::ostream& out) : out_(&out), buffer_(new char[kCapacity]) {
  pos_ = buffer_.get();
  end_ = pos_ + kCapacity;
}

mTextWriter::~mTextWriter() { flush(); }

void mTextWriter::put(std::string_view s) {
  while (!s.empty()) {
    if (pos_ == end_) drain();
    const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, s.data(), n);
    pos_ += n;
    s.remove_prefix(n);
  }
}

void mTextWriter::putGeneral(double x, int precision) {
  if (precision == 0) precision = 1;  // as printf counts it
  // Up to 15 digits the correctly rounded text of x has the digits of its
  // shortest round-trip text when that has no more of them: the decimals of
  // that many digits lie further apart than x's rounding interval, so the
  // shortest one, inside that interval, is the nearest. Else (and for
  // subnormal values, whose interval is wider, and those not finite) the
  // full conversion.
  if (precision > 0 && precision <= 15 && (x == 0.0 || std::isnormal(x))) {
    char s[40];
    const char* const e = std::to_chars(s, s + sizeof s, x, std::chars_format::scientific).ptr;
    const char* p = s;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[20];
    int n = 0;
    for (; *p != 'e'; ++p)
      if (*p != '.') digits[n++] = *p;
    ++p;
    const bool negativeExponent = *p++ == '-';
    int X = 0;
    for (; p < e; ++p) X = 10 * X + (*p - '0');
    if (negativeExponent) X = -X;
    if (n <= precision) {
      if (end_ - pos_ < kRoom) drain();
      char* o = pos_;
      if (negative) *o++ = '-';
      if (X >= -4 && X < precision) {  // fixed, without trailing zeros
        if (X >= 0) {
          for (int i = 0; i <= X; ++i) *o++ = i < n ? digits[i] : '0';
          if (n > X + 1) {
            *o++ = '.';
            for (int i = X + 1; i < n; ++i) *o++ = digits[i];
          }
        } else {
          *o++ = '0';
          *o++ = '.';
          for (int i = 0; i < -X - 1; ++i) *o++ = '0';
          for (int i = 0; i < n; ++i) *o++ = digits[i];
        }
      } else {  // scientific, at least two exponent digits
        *o++ = digits[0];
        if (n > 1) {
          *o++ = '.';
          for (int i = 1; i < n; ++i) *o++ = digits[i];
        }
        *o++ = 'e';
        *o++ = X < 0 ? '-' : '+';
        int a = std::abs(X);
        if (a >= 100) {
          *o++ = static_cast<char>('0' + a / 100);
          a %= 100;
        }
        *o++ = static_cast<char>('0' + a / 10);
        *o++ = static_cast<char>('0' + a % 10);
      }
      pos_ = o;
      return;
    }
  }
  char text[400];
  const auto r = std::to_chars(text, text + sizeof text, x, std::chars_format::general, precision);
  if (r.ec == std::errc()) put(std::string_view(text, static_cast<std::size_t>(r.ptr - text)));
}

void mTextWriter::drain() {
  hand(buffer_.get(), static_cast<std::size_t>(pos_ - buffer_.get()));
  pos_ = buffer_.get();
}

bool mTextWriter::flush() {
  drain();
  if (out_ && !error_ && !out_->flush()) error_ = EIO;
  return !error_;
}

void mTextWriter::hand(const char* data, std::size_t n) {
  if (error_ || n == 0) return;
  if (out_) {
    if (!out_->write(data, static_cast<std::streamsize>(n))) error_ = EIO;
    return;
  }
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 && errno != 0 ? errno : EIO;
      return;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace KORA
