#include "mTextWriter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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

mTextWriter::mTextWriter(std::string& sink) : sink_(&sink), buffer_(new char[kCapacity]) {
  pos_ = buffer_.get();
  end_ = pos_ + kCapacity;
}

// A destructor must not throw: a string that cannot grow (out of memory)
// would end the process. Writers into a string flush before they go, so
// that such a failure reaches their caller.
mTextWriter::~mTextWriter() {
  try {
    flush();
  } catch (...) {
  }
}

void mTextWriter::put(std::string_view s) {
  if (s.size() >= kCapacity) {  // a large block goes on as it is
    drain();
    hand(s.data(), s.size());
    return;
  }
  while (!s.empty()) {
    if (pos_ == end_) drain();
    const std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(end_ - pos_));
    std::memcpy(pos_, s.data(), n);
    pos_ += n;
    s.remove_prefix(n);
  }
}

namespace {

__extension__ typedef unsigned __int128 Wide;

// 5^0 to 5^32: with a 53-bit mantissa m, m 5^p stays below 2^128.
constexpr int kMaxFive = 32;
struct Fives {
  Wide v[kMaxFive + 1];
  constexpr Fives() : v() {
    v[0] = 1;
    for (int i = 1; i <= kMaxFive; ++i) v[i] = v[i - 1] * 5;
  }
};
constexpr Fives kFives;

// 5^0 to 5^59 in three 64-bit limbs (lowest first; used from 5^33 on): with
// a 53-bit mantissa m, m 5^p stays below 2^190. They reach the values down
// to about 1e-43, the round-off-sized coefficients of smooth fields.
constexpr int kMaxFiveWide = 59;
struct WideFives {
  std::uint64_t v[kMaxFiveWide + 1][3];
  constexpr WideFives() : v() {
    v[0][0] = 1;
    for (int i = 1; i <= kMaxFiveWide; ++i) {
      Wide carry = 0;
      for (int l = 0; l < 3; ++l) {
        const Wide t = static_cast<Wide>(v[i - 1][l]) * 5 + carry;
        v[i][l] = static_cast<std::uint64_t>(t);
        carry = t >> 64;
      }
    }
  }
};
constexpr WideFives kWideFives;

// m 5^p 2^-t for 32 < p <= kMaxFiveWide and 0 < t < 192: the integer part
// in whole (false when it does not fit in 64 bits), the part below it
// against one half in `above` (1), `tie` (0) or below (-1).
bool scaleWide(std::uint64_t m, int p, int t, std::uint64_t &whole, int &above) {
  std::uint64_t a[3];
  Wide carry = 0;
  for (int l = 0; l < 3; ++l) {
    const Wide c = static_cast<Wide>(m) * kWideFives.v[p][l] + carry;
    a[l] = static_cast<std::uint64_t>(c);
    carry = c >> 64;
  }
  const auto bit = [&a](int k) { return (a[k / 64] >> (k % 64)) & 1u; };
  // Nothing at or above bit t + 64.
  if (t + 64 < 192) {
    const int top = (t + 64) / 64;
    if ((a[top] >> ((t + 64) % 64)) != 0) return false;
    for (int k = top + 1; k < 3; ++k)
      if (a[k] != 0) return false;
  }
  const int l = t / 64, b = t % 64;
  whole = a[l] >> b;
  if (b != 0 && l + 1 < 3) whole |= a[l + 1] << (64 - b);
  if (!bit(t - 1)) {
    above = -1;
    return true;
  }
  // The half bit is set: above one half when any bit below it is.
  bool rest = false;
  for (int k = 0; k < (t - 1) / 64; ++k) rest = rest || a[k] != 0;
  const int r = (t - 1) % 64;
  if (r != 0) rest = rest || (a[(t - 1) / 64] & ((std::uint64_t(1) << r) - 1)) != 0;
  above = rest ? 1 : 0;
  return true;
}

}  // namespace

// x = m 2^e (m of 53 bits). With X the decimal exponent of x and p = 16 - X,
// the 17 significant digits are x 10^p = m 5^p 2^(p + e) rounded to the
// nearest integer, a tie to the even one (as printf and the library round
// the exact value): m 5^p is exact in 128 bits for 0 <= p <= 32, and the
// power of two is a shift whose remainder decides the rounding.
char* mTextWriter::putScientificExact(char* o, double x) {
  if (x == 0.0) {
    static constexpr char kZero[] = "0.0000000000000000e+00";
    if (std::signbit(x)) *o++ = '-';
    std::memcpy(o, kZero, sizeof kZero - 1);
    return o + (sizeof kZero - 1);
  }
  if (!std::isnormal(x)) return nullptr;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  // |x| lies in [2^(e + 52), 2^(e + 53)): X is this guess, floor((e + 52)
  // log10 2) in integers (exact for exponents of doubles), or one more.
  int X = ((e + 52) * 78913) >> 18;
  constexpr std::uint64_t kLow = 10000000000000000ull;  // 10^16
  std::uint64_t q = 0;
  Wide rest = 0, half = 0;
  // Beyond 5^32 (x below about 1e-16) the product takes three limbs; the
  // rounding is decided as below, from the bits under the shift.
  int wideAbove = -2;
  for (int attempt = 0;; ++attempt) {
    const int p = 16 - X;
    if (p > kMaxFive && p <= kMaxFiveWide) {
      const int t = -(p + e);
      std::uint64_t whole = 0;
      if (t <= 0 || t >= 192 || !scaleWide(m, p, t, whole, wideAbove)) return nullptr;
      if (whole < kLow) return nullptr;
      if (whole < 10 * kLow) {
        q = whole;
        break;
      }
      if (attempt > 0) return nullptr;
      ++X;
      continue;
    }
    wideAbove = -2;
    if (p < 0 || p > kMaxFive) return nullptr;
    const Wide scaled = static_cast<Wide>(m) * kFives.v[p];
    const int s = p + e;
    Wide whole;
    if (s >= 0) {
      if (s >= 64 || (s > 0 && (scaled >> (128 - s)) != 0)) return nullptr;
      whole = scaled << s;
      rest = half = 0;
    } else {
      const int t = -s;
      if (t >= 128) return nullptr;
      whole = scaled >> t;
      rest = scaled & ((Wide(1) << t) - 1);
      half = Wide(1) << (t - 1);
    }
    if (whole < static_cast<Wide>(kLow)) return nullptr;  // the guess was too large
    if (whole < static_cast<Wide>(10 * kLow)) {
      q = static_cast<std::uint64_t>(whole);
      break;
    }
    if (attempt > 0) return nullptr;
    ++X;
  }
  const bool up = wideAbove != -2 ? (wideAbove > 0 || (wideAbove == 0 && (q & 1)))
                                  : (rest > half || (rest == half && half != 0 && (q & 1)));
  if (up) {
    if (++q == 10 * kLow) {
      q = kLow;
      ++X;
    }
  }
  if (bits >> 63) *o++ = '-';
  *o++ = static_cast<char>('0' + q / kLow);
  *o++ = '.';
  // The 16 digits after the point as two halves of 8, each in 32 bits.
  const std::uint64_t f = q % kLow;
  std::uint32_t halves[2] = {static_cast<std::uint32_t>(f / 100000000u),
                             static_cast<std::uint32_t>(f % 100000000u)};
  for (int h = 0; h < 2; ++h) {
    std::uint32_t v = halves[h];
    char* d = o + 8 * h;
    for (int i = 6; i >= 0; i -= 2) {
      const std::uint32_t r = v % 100;
      v /= 100;
      d[i] = kDigitPairs[2 * r];
      d[i + 1] = kDigitPairs[2 * r + 1];
    }
  }
  o += 16;
  *o++ = 'e';
  *o++ = X < 0 ? '-' : '+';
  const unsigned a = static_cast<unsigned>(X < 0 ? -X : X);
  if (a >= 100) {
    *o++ = static_cast<char>('0' + a / 100);
  }
  *o++ = kDigitPairs[2 * (a % 100)];
  *o++ = kDigitPairs[2 * (a % 100) + 1];
  return o;
}

namespace {

// Exact powers of ten as doubles.
constexpr double kTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// m of `precision` digits, the rounding of the positive scaled value (below
// 1e7), away from a tie: false within 1e-6 of one; a rounding up to the next
// power of ten moves the decade X.
bool roundScaled(double scaled, int precision, long long &m, int &X) {
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;  // exact: whole is within 1 of scaled
  if (std::fabs(fraction - 0.5) <= 1e-6) return false;
  m = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
  const long long low = static_cast<long long>(kTen[precision - 1]);
  if (m == 10 * low) {  // rounded up to the next power of ten
    m = low;
    ++X;
  }
  return m >= low && m < 10 * low;
}

}  // namespace

// The correctly rounded decimal of `precision` significant digits of x (m
// times 10^(X + 1 - precision)) for up to 7 digits, when x is not too close
// to halfway between two of them. x times the exact power 10^k is rounded
// once, so it is off the true product by less than 1e-9 (it stays below
// 1e7): a fraction more than 1e-6 away from one half rounds as the true
// one does. x is normal and positive.
bool roundedDecimal(double x, int precision, long long &m, int &X) {
  if (precision > 7 || !(x >= 1e-7 && x < 1e15)) return false;
  X = 0;
  if (x >= 1.0) {
    while (X < 15 && x >= kTen[X + 1]) ++X;
  } else {
    while (X > -8 && x * kTen[-X] < 1.0) --X;
  }
  const int k = precision - 1 - X;
  if (k > 22 || k < -22) return false;
  return roundScaled(k >= 0 ? x * kTen[k] : x / kTen[-k], precision, m, X);
}

namespace {

// The decimal of `precision` significant digits (m times 10^(X + 1 -
// precision)) of x, normal and positive, as printf rounds it: first the
// decimal whose nearest double is x, when the exact powers reach one (below
// 16 digits such decimals lie further apart than x's rounding interval, so
// it is also the correctly rounded text); else, up to 7 digits, as
// roundedDecimal finds it. The decade and the scaled value are found once
// for both. False where neither decides (the library converts then).
bool generalDecimal(double x, int precision, long long &m, int &X) {
  if (!(x >= 1e-16 && x < 1e15)) return false;
  // The decade from the binary exponent (floor(e * log10(2)), off by at
  // most one), then set by comparison: a wrong one gives m the wrong number
  // of digits, which the check below refuses.
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  X = (e * 1233) >> 12;
  const auto reaches = [x](int d) { return d >= 0 ? x >= kTen[d] : x * kTen[-d] >= 1.0; };
  if (X < 15 && reaches(X + 1))
    ++X;
  else if (X > -16 && !reaches(X))
    --X;
  const int k = precision - 1 - X;
  if (k > 22 || k < -22) return false;
  const double scaled = k >= 0 ? x * kTen[k] : x / kTen[-k];
  const long long low = static_cast<long long>(kTen[precision - 1]);
  // A decimal whose nearest double is x.
  m = static_cast<long long>(scaled + 0.5);
  if (m >= low && m < 10 * low) {
    const double back = k >= 0 ? static_cast<double>(m) / kTen[k] : static_cast<double>(m) * kTen[-k];
    if (back == x) return true;
  }
  // Else the rounding of the scaled value, away from a tie.
  return precision <= 7 && roundScaled(scaled, precision, m, X);
}

}  // namespace

char *mTextWriter::putGeneralAt(char *o, double x, int precision) {
  if (precision == 0) precision = 1;  // as printf counts it
  long long m = 0;
  int X = 0;
  if (precision > 0 && precision <= 15 && (x == 0.0 || std::isnormal(x)) &&
      (x == 0.0 || generalDecimal(std::fabs(x), precision, m, X))) {
    if (precision <= 8) {
      // All `precision` digits of m (zeros for x = 0), two at a time, then
      // the text in fixed 8-byte copies: what lies past the end is
      // scratch within the room.
      char d[24];
      auto u = static_cast<std::uint32_t>(m);
      int i = precision;
      while (i >= 2) {
        i -= 2;
        std::memcpy(d + i, kDigitPairs + 2 * (u % 100), 2);
        u /= 100;
      }
      if (i == 1) d[0] = static_cast<char>('0' + u);
      int n = precision;
      while (n > 1 && d[n - 1] == '0') --n;  // %g drops trailing zeros
      if (std::signbit(x)) *o++ = '-';
      if (X >= -4 && X < precision) {  // fixed
        if (X >= 0) {
          std::memcpy(o, d, 8);
          o += X + 1;
          if (n > X + 1) {
            *o = '.';
            std::memcpy(o + 1, d + X + 1, 8);
            o += 1 + n - (X + 1);
          }
        } else {
          o[0] = '0';
          o[1] = '.';
          std::memcpy(o + 2, "0000", 4);
          o += 2 + (-X - 1);
          std::memcpy(o, d, 8);
          o += n;
        }
        return o;
      }
      *o = d[0];
      if (n > 1) {
        o[1] = '.';
        std::memcpy(o + 2, d + 1, 8);
        o += n + 1;
      } else {
        o += 1;
      }
      *o++ = 'e';
      *o++ = X < 0 ? '-' : '+';
      const int a = X < 0 ? -X : X;
      if (a >= 100) *o++ = static_cast<char>('0' + a / 100);
      std::memcpy(o, kDigitPairs + 2 * (a % 100), 2);
      return o + 2;
    }
    char digits[24];
    int n = 1;
    if (x == 0.0) {
      digits[0] = '0';
    } else {
      n = static_cast<int>((m < kSmall ? putSmall(digits, static_cast<unsigned>(m))
                                       : std::to_chars(digits, digits + sizeof digits, m).ptr) -
                           digits);
      while (n > 1 && digits[n - 1] == '0') --n;  // %g drops trailing zeros
    }
    if (std::signbit(x)) *o++ = '-';
    if (X >= -4 && X < precision) {  // fixed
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
    return o;
  }
  return std::to_chars(o, o + std::max(precision, 1) + 8, x, std::chars_format::general, precision).ptr;
}

void mTextWriter::putGeneral(double x, int precision) {
  if (precision >= 0 && precision <= kRoom - 8) {
    if (end_ - pos_ < kRoom) drain();
    pos_ = putGeneralAt(pos_, x, precision);
    return;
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
  if (sink_) {
    sink_->append(data, n);
    return;
  }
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
