#ifndef KORA_MTEXTWRITER_H
#define KORA_MTEXTWRITER_H

// Text written into a buffer of its own and handed on in large blocks, to a
// file descriptor or to a stream. Numbers are formatted without the locale
// machinery of streams, exactly as a stream in the classic locale formats
// them: integers in decimal, doubles as a stream with precision 16 and
// scientific notation writes them ("%.16e": "-1.2500000000000000e-03",
// "nan", "-inf"), or as a stream with its default format writes them
// ("%.*g").
//
// A failure of the destination is kept (the first one) and ends the writing:
// everything after it is dropped, and flush() tells it.

#include <charconv>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace KORA {

// "00", "01", ... "99": two decimal digits at a time for the number writers.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

class mTextWriter {
public:
  // Writes to the open descriptor fd (not closed by the writer).
  explicit mTextWriter(int fd);
  // Writes to the stream.
  explicit mTextWriter(std::ostream& out);
  // Appends to the string (text kept to be written later, after what is
  // learned while it is made). Call flush() before the writer goes: a string
  // that cannot grow throws std::bad_alloc there, and the destructor would
  // swallow it and leave the string short.
  explicit mTextWriter(std::string& sink);
  // Flushes what is left; a failure then goes unreported (never thrown).
  ~mTextWriter();
  mTextWriter(const mTextWriter&) = delete;
  mTextWriter& operator=(const mTextWriter&) = delete;

  void put(char c) {
    if (pos_ == end_) drain();
    *pos_++ = c;
  }
  void put(std::string_view s);
  void putInt(long long v) {
    if (end_ - pos_ < kRoom) drain();
    // Ids, counts and codes are small: two digits at a time from a table.
    if (v > -kSmall && v < kSmall) {
      char* o = pos_;
      if (v < 0) *o++ = '-';
      pos_ = putSmall(o, static_cast<unsigned>(v < 0 ? -v : v));
    } else {
      pos_ = std::to_chars(pos_, end_, v).ptr;
    }
  }
  void putScientific(double x) {
    if (end_ - pos_ < kRoom) drain();
    char* o = putScientificExact(pos_, x);
    pos_ = o ? o : std::to_chars(pos_, end_, x, std::chars_format::scientific, 16).ptr;
  }

  // x as printf's "%.*g" with the given precision (a stream's default
  // floating-point format in the classic locale).
  void putGeneral(double x, int precision);
  // The same text at o, for a precision of 0 to 24 (room for precision + 8
  // characters and no fewer than 24: bytes past the text may be
  // overwritten); returns the end. A number's text made in place, without
  // a writer.
  static char* putGeneralAt(char* o, double x, int precision);

  // x in the fewest significant digits that read back as x (fixed or
  // scientific notation, whichever is shorter): "0.5", "1000000.1", "1e-07".
  void putShortest(double x) {
    if (end_ - pos_ < kRoom) drain();
    pos_ = std::to_chars(pos_, end_, x).ptr;
  }

  // A run of text made in place: room(n) gives the place for up to n
  // characters (at most a few hundred), advance(end) takes what was written
  // there up to end. putDecimal writes v there as putInt would.
  char* room(std::size_t n) {
    if (end_ - pos_ < static_cast<std::ptrdiff_t>(n)) drain();
    return pos_;
  }
  void advance(char* end) { pos_ = end; }
  static char* putDecimal(char* o, long long v) {
    if (v > -kSmall && v < kSmall) {
      if (v < 0) *o++ = '-';
      return putSmall(o, static_cast<unsigned>(v < 0 ? -v : v));
    }
    return std::to_chars(o, o + kRoom, v).ptr;
  }

  // Hands on everything buffered; false once the destination has failed
  // (error() then holds the errno of the failure, EIO for a stream).
  bool flush();
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

private:
  // Room for the longest number formatted at once.
  static constexpr std::ptrdiff_t kRoom = 32;
  static constexpr std::size_t kCapacity = std::size_t(1) << 20;
  void drain();
  void hand(const char* data, std::size_t n);
  // x as "%.16e" at o from integer arithmetic, for zero and normal x from
  // about 1e-43 to 1e16 (the coefficients and coordinates written); returns the
  // end, or null for other values (the library's conversion then writes).
  static char* putScientificExact(char* o, double x);
  // u (below kSmall) in decimal at o; returns the end.
  static constexpr long long kSmall = 100000000;
  static char* putSmall(char* o, unsigned u) {
    const int n = u < 10 ? 1
                  : u < 100 ? 2
                  : u < 1000 ? 3
                  : u < 10000 ? 4
                  : u < 100000 ? 5
                  : u < 1000000 ? 6
                  : u < 10000000 ? 7
                                 : 8;
    char* q = o + n;
    while (u >= 100) {
      const unsigned r = u % 100;
      u /= 100;
      q -= 2;
      q[0] = kDigitPairs[2 * r];
      q[1] = kDigitPairs[2 * r + 1];
    }
    if (u >= 10) {
      q[-2] = kDigitPairs[2 * u];
      q[-1] = kDigitPairs[2 * u + 1];
    } else {
      q[-1] = static_cast<char>('0' + u);
    }
    return o + n;
  }

  int fd_ = -1;
  std::ostream* out_ = nullptr;
  std::string* sink_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  char* pos_;
  char* end_;
  int error_ = 0;
};

// The correctly rounded decimal of `precision` significant digits (1 to 7)
// of x, normal and positive, as m times 10^(X + 1 - precision) (m of
// `precision` digits), as printf rounds it; false where this way does not
// decide it (x outside [1e-7, 1e15), or within 1e-6 of a tie), and the
// caller converts it otherwise.
bool roundedDecimal(double x, int precision, long long &m, int &X);

}  // namespace KORA

#endif
