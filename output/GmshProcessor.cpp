/*
 * Writes Gmsh text views, formatting each element's line straight into the mTextWriter's buffer
 * through writeElement or addFromText. Six-digit numbers come from a direct-mapped cache of their
 * text, and coordinates get more digits where six would distort a small element. addDrawable
 * builds and filters a GmshDrawable only when filters exist; otherwise it writes from the caller's
 * arrays. openFile writes to a temporary name, flushAndNote keeps the errno of the first failed
 * write, and closeFile flushes, closes and renames the file, removing the temporary file on any
 * failure.
 */
#include "GmshProcessor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "mTextWriter.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Per gType value: node count, values per node per time step, and the four-character opening text.
struct KindInfo {
  int nodes;
  int valuesPerNode;
  const char *opening;
};

// Indexed by the gType value, so the order must follow the enum. The EMPTY entry is only a
// placeholder, since every writing path skips or refuses EMPTY.
constexpr KindInfo kKinds[7] = {
    {2, 1, "SL ("}, {3, 1, "ST ("}, {4, 1, "SS ("}, {2, 3, "VL ("},
    {3, 3, "VT ("}, {4, 3, "VS ("}, {0, 0, ""},
};

// The number as a view holds it.
double writable(double x) {
  // NaN is not below zero, so it becomes +kNonFiniteSubstitute like +inf; -inf becomes its
  // negative.
  if (std::isfinite(x)) return x;
  return x < 0 ? -kNonFiniteSubstitute : kNonFiniteSubstitute;
}

// Counts NaN, +inf and -inf alike.
int countNonFinite(const double *v, std::size_t count) {
  int n = 0;
  for (std::size_t i = 0; i < count; ++i) n += std::isfinite(v[i]) ? 0 : 1;
  return n;
}
int countNonFinite(const std::vector<double> &v) { return countNonFinite(v.data(), v.size()); }

// A stream's default notation: "%g" (6 significant digits).
constexpr int kDigits = 6;

// Accepts the whole enum range, EMPTY included; callers that write must also reject EMPTY
// themselves.
bool knownKind(int t) { return t >= 0 && t <= 6; }

// stdout is flushed before the throw, so the message appears even if nothing catches the integer.
[[noreturn]] void refuseDrawable() {
  std::printf("error drawable\n");
  std::fflush(stdout);
  throw 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// GmshDrawable

int GmshDrawable::nodesOf(gType type) { return knownKind(type) ? kKinds[type].nodes : 0; }

int GmshDrawable::valuesPerNodeOf(gType type) {
  return knownKind(type) ? kKinds[type].valuesPerNode : 0;
}

// The kind is checked before kKinds is read, so the index is in range. v must hold nodes × values
// per node × samples numbers: a VT with 2 samples reads 3 × 3 × 2 = 18. With 0 samples v is never
// read.
GmshDrawable::GmshDrawable(gType type, int nbSamples, const double *x, const double *y,
                           const double *z, const double *v)
    : nbNod(0), sizeInfo(0), nbSamples(nbSamples), type(type) {
  if (!knownKind(type) || type == EMPTY || nbSamples < 0) refuseDrawable();
  nbNod = kKinds[type].nodes;
  sizeInfo = kKinds[type].valuesPerNode;
  this->x.assign(x, x + nbNod);
  this->y.assign(y, y + nbNod);
  this->z.assign(z, z + nbNod);
  const int nv = nbNod * sizeInfo * nbSamples;
  if (nv > 0) this->v.assign(v, v + nv);
}

int GmshDrawable::nbNonFinite() const {
  return countNonFinite(x) + countNonFinite(y) + countNonFinite(z) + countNonFinite(v);
}

GmshDrawable::GmshDrawable() : nbNod(0), sizeInfo(0), nbSamples(0), type(EMPTY) {}

// EMPTY writes nothing. The other kinds use the stream's own formatting, which is six significant
// digits by default.
std::ostream &operator<<(std::ostream &os, const GmshDrawable &d) {
  if (d.type == GmshDrawable::EMPTY) return os;
  os << kKinds[d.type].opening;
  for (int i = 0; i < d.nbNod; ++i) {
    if (i) os << ',';
    os << writable(d.x[i]) << ',' << writable(d.y[i]) << ',' << writable(d.z[i]);
  }
  os << "){";
  for (std::size_t i = 0; i < d.v.size(); ++i) {
    if (i) os << ',';
    os << writable(d.v[i]);
  }
  os << "};\n";
  return os;
}

// ---------------------------------------------------------------------------
// GmshRangeFilter

std::unique_ptr<GmshDrawable> GmshRangeFilter::filter(std::unique_ptr<GmshDrawable> d) {
  if (d) {
    const int n = d->getNbNod() * d->getSizeInfo();
    const int available = d->getNbValues();
    // Only the first time step is scanned: n is 3 values for ST and 9 for VT. It is capped by the
    // stored count, so a drawable with 0 samples is always emptied.
    for (int i = 0; i < n && i < available; ++i) {
      const double value = d->getV(i);
      if (min < value && value < max) return d;  // false for NaN
    }
  }
  return std::make_unique<GmshDrawable>();
}

// ---------------------------------------------------------------------------
// GmshProcessor

GmshProcessor::GmshProcessor(gMode mode)
    : mode(mode), stream(), text(), fileName(), isOpen(false), warnedNonFinite(false), filters() {}

GmshProcessor::~GmshProcessor() {
  // A destructor cannot report: a sample interrupted by an error is closed
  // as it stands (the error that interrupted it is reported already).
  try {
    if (stream) finishFile();
  } catch (...) {
    // Out of memory for a message: nothing more can be done.
  }
}

// errno is cleared first so that a failure seen now is this flush's. writeError, the earlier
// failure, takes precedence. The temporary file is renamed only when nothing failed, and removed
// if the write or the rename failed; pending is released only after that.
std::string GmshProcessor::finishFile() {
  errno = 0;
  const bool handed = flushText();
  text.reset();
  stream->flush();
  const bool written = handed && static_cast<bool>(*stream);
  const int error = writeError != 0 ? writeError : errno;
  stream->close();
  const bool failed = !written || stream->fail();
  stream.reset();
  std::string cause;
  if (failed) cause = error ? std::strerror(error) : "write failed";
  if (writtenName != fileName) {
    if (cause.empty() && std::rename(writtenName.c_str(), fileName.c_str()) != 0)
      cause = std::string("cannot rename ") + writtenName + " to it: " + std::strerror(errno);
    if (!cause.empty()) ::unlink(writtenName.c_str());
  }
  pending.reset();
  return cause;
}

// Without a text writer (no successfully opened file) there is nothing to hand over, which counts
// as success.
bool GmshProcessor::flushText() { return !text || text->flush(); }

// The slot is chosen from the top kCacheBits bits of the scrambled bit pattern, and a hit needs
// the exact same bits, so 0.0 and -0.0 keep separate texts. All 16 bytes are always copied, which
// is why every caller leaves 16 characters of room past the last number.
char *GmshProcessor::putNumber(char *o, double x) {
  unsigned long long bits;
  std::memcpy(&bits, &x, sizeof bits);
  NumberText &slot = cache[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits)];
  if (slot.bits != bits) {
    // Made in place: a number's text is at most 13 characters at six digits.
    char made[32];
    const char *end = KORA::mTextWriter::putGeneralAt(made, x, kDigits);
    slot.bits = bits;
    slot.length = static_cast<unsigned char>(std::min<std::ptrdiff_t>(end - made, 16));
    std::memcpy(slot.text, made, sizeof slot.text);
  }
  std::memcpy(o, slot.text, sizeof slot.text);  // whole: a fixed-size copy
  return o + slot.length;
}

// Example: nodes at x = 1000.004 and 1000.014 give an extent of 0.01 and an allowed shift of 1e-5.
// The bound is 5e-6 × 1000 = 5e-3, too large, so the digit scan runs. Six digits move 1000.004 to
// 1000.00, a shift of 0.004, while eight digits keep it, so 8 is returned.
inline int GmshProcessor::coordinateDigits(int nbNod, const double *x, const double *y,
                                    const double *z) {
  if (nbNod < 2) return kDigits;  // a point element stays one point
  double xl = x[0], xh = x[0], yl = y[0], yh = y[0], zl = z[0], zh = z[0];
  double sum = x[0] + y[0] + z[0];
  for (int i = 1; i < nbNod; ++i) {
    xl = std::min(xl, x[i]);
    xh = std::max(xh, x[i]);
    yl = std::min(yl, y[i]);
    yh = std::max(yh, y[i]);
    zl = std::min(zl, z[i]);
    zh = std::max(zh, z[i]);
    sum += x[i] + y[i] + z[i];
  }
  const double extent = std::max(std::max(xh - xl, yh - yl), zh - zl);
  const double largest =
      std::max(std::max(std::max(-xl, xh), std::max(-yl, yh)), std::max(-zl, zh));
  const double allowed = 1.0e-3 * extent;
  // Six digits move a coordinate below 10^m by at most 10^(m - 6) / 2 (and
  // by at most 5e-6 of its magnitude). A sum that is not finite: numbers
  // written as the substitute; no extent: the nodes stay together whatever
  // the rounding.
  if (!std::isfinite(sum) || !(extent > 0.0)) return kDigits;
  // Bands: a largest magnitude of 0.5 gives min(2.5e-6, 5e-7) = 5e-7, and anything from 1 to 10
  // gives 5e-6.
  double bound = 5.0e-6 * largest;
  if (largest < 1.0)
    bound = std::min(bound, 5.0e-7);
  else if (largest < 10.0)
    bound = 5.0e-6;
  else if (largest < 100.0)
    bound = 5.0e-5;
  if (bound <= allowed) return kDigits;
  // Otherwise the rounding of each coordinate, digit count by digit count.
  const auto shift = [](double c, int digits) {
    if (c == 0.0) return 0.0;
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(c))));
    const double scale = std::pow(10.0, digits - 1 - e);
    return std::fabs(std::nearbyint(c * scale) / scale - c);
  };
  // Each extra digit is tried on every node until all stay within the allowed shift. 17
  // significant digits reproduce any double, so 17 ends the search.
  for (int digits = kDigits; digits < 17; ++digits) {
    bool kept = true;
    for (int i = 0; i < nbNod && kept; ++i)
      kept = shift(x[i], digits) <= allowed && shift(y[i], digits) <= allowed &&
             shift(z[i], digits) <= allowed;
    if (kept) return digits;
  }
  return 17;
}

// Only six digits go through the cache and the substitute. snprintf sees raw values, but it is
// reached only with a finite sum, and that holds only when every coordinate is finite.
char *GmshProcessor::putCoordinates(char *o, int nbNod, const double *x, const double *y,
                                    const double *z) {
  const int digits = coordinateDigits(nbNod, x, y, z);
  const auto coordinate = [&](double c) {
    if (digits == kDigits) return putNumber(o, writable(c));
    return o + std::snprintf(o, 26, "%.*g", digits, c);
  };
  for (int i = 0; i < nbNod; ++i) {
    if (i) *o++ = ',';
    o = coordinate(x[i]);
    *o++ = ',';
    o = coordinate(y[i]);
    *o++ = ',';
    o = coordinate(z[i]);
  }
  return o;
}

char *GmshProcessor::putValuesAndClose(char *o, const double *v, int nbValues) {
  *o++ = ')';
  *o++ = '{';
  for (int i = 0; i < nbValues; ++i) {
    if (i) *o++ = ',';
    o = putNumber(o, writable(v[i]));
  }
  *o++ = '}';
  *o++ = ';';
  *o++ = '\n';
  return o;
}

// Example: an ST element with one sample reserves 26 × 9 + 17 × 3 + 23 = 308 characters.
void GmshProcessor::writeElement(GmshDrawable::gType type, int nbNod, const double *x,
                                 const double *y, const double *z, const double *v,
                                 int nbValues) {
  // A number and its separator take at most 17 characters (a coordinate of
  // more digits 26), the rest 7, and the last number's copy 16 beyond its
  // text. The line is made in the text's own buffer.
  const std::size_t room = 26 * 3 * static_cast<std::size_t>(nbNod) +
                           17 * static_cast<std::size_t>(nbValues) + 7 + 16;
  char *o = text->room(room);
  const char *opening = kKinds[type].opening;
  // Every opening of kinds 0..5 is exactly four characters.
  for (int i = 0; i < 4; ++i) *o++ = opening[i];  // "ST (" and the like
  o = putCoordinates(o, nbNod, x, y, z);
  o = putValuesAndClose(o, v, nbValues);
  text->advance(o);
}

// The slots are filled with a NaN pattern that no written number can have: writable turns NaN into
// a finite substitute before putNumber sees it.
void GmshProcessor::makeCache() {
  if (cache) return;
  auto made = std::make_unique<NumberText[]>(std::size_t(1) << kCacheBits);
  // No number has this pattern (a NaN: what is written is finite).
  for (std::size_t i = 0; i < (std::size_t(1) << kCacheBits); ++i)
    made[i].bits = 0x7ff8dead0000beefull;
  cache = std::move(made);
}

// The buffer holds nine coordinates at 26 characters each, plus the 16-byte overrun of putNumber's
// last copy.
void GmshProcessor::appendTriangleCoordinates(const double *x, const double *y, const double *z,
                                              std::string &out) {
  makeCache();
  char buffer[26 * 9 + 16];
  const char *end = putCoordinates(buffer, 3, x, y, z);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void GmshProcessor::noteNonFinite(const double *v, int count) {
  if (warnedNonFinite || countNonFinite(v, static_cast<std::size_t>(count)) == 0) return;
  warnNonFinite();
}

// stdout is flushed first so the warning follows any output already printed.
void GmshProcessor::warnNonFinite() {
  warnedNonFinite = true;
  std::fflush(stdout);
  std::fprintf(stderr,
               "warning: the view file %s holds numbers that are not finite; they are "
               "written as +-%g\n",
               fileName.c_str(), kNonFiniteSubstitute);
}

void GmshProcessor::appendTetrahedronCoordinates(const double *x, const double *y,
                                                 const double *z, std::string &out) {
  makeCache();
  char buffer[26 * 12 + 16];
  const char *end = putCoordinates(buffer, 4, x, y, z);
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// Only the kind and sample count are checked here. The coordinates text is taken as made by
// appendTriangleCoordinates, and the filters are not consulted.
void GmshProcessor::addTriangle(GmshDrawable::gType type, int nbSamples,
                                std::string_view coordinates, const double *v) {
  if ((type != GmshDrawable::ST && type != GmshDrawable::VT) || nbSamples < 0) refuseDrawable();
  addFromText(type, nbSamples, coordinates, v);
}

void GmshProcessor::addTetrahedron(int nbSamples, std::string_view coordinates, const double *v) {
  if (nbSamples < 0) refuseDrawable();
  addFromText(GmshDrawable::SS, nbSamples, coordinates, v);
}

// Only the values are checked for non-finite numbers; the coordinates arrived as text already made
// from finite numbers.
void GmshProcessor::addFromText(GmshDrawable::gType type, int nbSamples,
                                std::string_view coordinates, const double *v) {
  if (!stream) return;
  const int nv = kKinds[type].nodes * kKinds[type].valuesPerNode * nbSamples;
  noteNonFinite(v, nv);
  char *o = text->room(4 + coordinates.size() + 17 * static_cast<std::size_t>(nv) + 7 + 16);
  const char *opening = kKinds[type].opening;
  for (int i = 0; i < 4; ++i) *o++ = opening[i];
  std::memcpy(o, coordinates.data(), coordinates.size());
  o += coordinates.size();
  o = putValuesAndClose(o, v, nv);
  text->advance(o);
}

void GmshProcessor::addFilter(GmshFilter *f) {
  if (f) filters.emplace_back(f);
}

// Any file left open is closed first, and that close may throw its own write failure before the
// new file is made.
void GmshProcessor::openFile(const char *name) {
  closeFile();
  fileName = name ? name : "";
  warnedNonFinite = false;
  writeError = 0;
  // A name that exists and is not a regular file (a link, a device, a
  // pipe) is written in place: renaming onto it would replace it.
  struct stat st;
  // lstat does not follow links, so a link counts as not regular and is written in place. A name
  // that does not exist yet goes through the temporary file.
  const bool inPlace = ::lstat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  writtenName = inPlace ? fileName : fileName + ".tmp";
  if (!inPlace)
    pending = std::make_unique<interrupt::PendingFile>(writtenName, interrupt::PendingFile::Whole);
  // errno is cleared so the cause reported for a failed open belongs to the open.
  errno = 0;
  try {
    stream = std::make_unique<std::ofstream>(writtenName, std::ios::out | std::ios::trunc);
    if (*stream) {
      text = std::make_unique<KORA::mTextWriter>(*stream);
      makeCache();
    }
  } catch (...) {
    // Out of memory once the file was made: it goes again.
    text.reset();
    stream.reset();
    if (writtenName != fileName) ::unlink(writtenName.c_str());
    pending.reset();
    throw;
  }
  if (!*stream) {
    const int error = errno;
    stream.reset();
    pending.reset();
    throw std::string("cannot create the view file ") + writtenName + ": " +
        (error ? std::strerror(error) : "open failed");
  }
  isOpen = true;
}

void GmshProcessor::startView(const char *name) {
  if (!stream) return;
  text->put("View \"");
  text->put(name ? name : "");
  text->put("\" {\n");
  flushAndNote();
}

// Without filters, no GmshDrawable is built; the checks below are the same as in its constructor.
void GmshProcessor::addDrawable(GmshDrawable::gType type, int nbSamples, const double *x,
                                const double *y, const double *z, const double *v) {
  if (filters.empty()) {
    // Straight from the caller's arrays: the same text as a drawable's.
    if (!knownKind(type) || type == GmshDrawable::EMPTY || nbSamples < 0) refuseDrawable();
    if (!stream) return;
    const int nbNod = kKinds[type].nodes;
    const int nv = nbNod * kKinds[type].valuesPerNode * nbSamples;
    // Coordinates are checked too, since any of them may also be written as the substitute.
    for (const double *values : {x, y, z}) noteNonFinite(values, nbNod);
    noteNonFinite(v, nv);
    writeElement(type, nbNod, x, y, z, v, nv);
    return;
  }
  // The constructor refuses bad kinds, and filters may replace the drawable or empty it.
  auto d = std::make_unique<GmshDrawable>(type, nbSamples, x, y, z, v);
  for (auto &f : filters) d = f->filter(std::move(d));
  if (!d || !stream) return;
  if (d->getType() == GmshDrawable::EMPTY) return;
  if (!warnedNonFinite && d->nbNonFinite() > 0) warnNonFinite();
  const int nbNod = d->getNbNod();
  // Four slots suffice: no kind has more than four nodes.
  double x1[4], y1[4], z1[4];
  for (int i = 0; i < nbNod; ++i) {
    x1[i] = d->getX(i);
    y1[i] = d->getY(i);
    z1[i] = d->getZ(i);
  }
  std::vector<double> v1(static_cast<std::size_t>(d->getNbValues()));
  for (int i = 0; i < d->getNbValues(); ++i) v1[i] = d->getV(i);
  writeElement(d->getType(), nbNod, x1, y1, z1, v1.data(), d->getNbValues());
}

void GmshProcessor::endView() {
  if (!stream) return;
  text->put("};\n");
  flushAndNote();
}

// Once a failure is recorded, later flushes are skipped, keeping the first cause for closeFile.
void GmshProcessor::flushAndNote() {
  if (writeError != 0) return;
  if (!*stream) {
    // A write of the elements failed; nothing since has touched errno.
    writeError = errno;
    return;
  }
  errno = 0;
  if (!flushText() || !*stream) writeError = errno;
}

// Reports nothing. Only the temporary file is removed, and a file written in place is closed as it
// stands.
void GmshProcessor::abandonFile() {
  if (!isOpen) return;
  isOpen = false;
  if (!stream) return;
  text.reset();
  stream->close();
  stream.reset();
  if (writtenName != fileName) ::unlink(writtenName.c_str());
  pending.reset();
}

// The file is marked closed before finishFile runs, so the destructor and later calls do not try
// to close it again after a throw.
void GmshProcessor::closeFile() {
  if (!isOpen) return;
  isOpen = false;
  if (!stream) return;
  const std::string cause = finishFile();
  if (!cause.empty()) throw std::string("cannot write the view file ") + fileName + ": " + cause;
}
