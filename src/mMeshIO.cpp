// The sectioned ".msh" text: vertices ($NOE, or $NOD), the partition-boundary
// table ($PRL), element records with their refinement children ($ELM),
// periodic vertex groups ($SYM) and higher-order points of edges and faces
// ($EMO, $FMO). Read and written from streams; "$FIN" ends a read.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <climits>
#include <limits>
#include <locale>
#include <cstdint>
#include <cstring>
#include <strings.h>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "KORA_MeshFiles.h"
#include "KORA_OwnerManager.h"
#include "KORA_Util.h"
#include "TextLines.h"
#include "gEntity.h"
#include "mBlockPool.h"
#include "mEdge.h"
#include "mException.h"
#include "mFace.h"
#include "mHex.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mPrism.h"
#include "mRefinement.h"
#include "mTet.h"
#include "mTextWriter.h"
#include "mTreeTexts.h"
#include "mTreeWalk.h"
#include "mVertex.h"

namespace KORA {

namespace {

// Set by a read that writes to standard output (see lastReadWroteOutput).
bool wroteOutput = false;

const char* const kSource = "src/mKORA";
const int kMaxNodes = 100;
// Counts in a file size the reader's own look-ups ahead of the records, up
// to this many entries; beyond it they grow as the records come, so that a
// false count in a damaged file cannot claim memory it does not fill.
const int kPresize = 1 << 22;
// Of those, this many before the vertex records of the count have been read.
const std::size_t kEarlyIds = 1 << 12;

[[noreturn]] void fail(int line, const std::string& text) {
  throw new mException(line, kSource, text.c_str());
}

constexpr bool isBlank(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
// Blank within a line: the fields of one record are on one line.
constexpr bool isLineBlank(int c) { return c != '\n' && isBlank(c); }

// isBlank as a table, for the scan of every character of a file.
struct BlankTable {
  bool blank[256] = {};
  bool lineBlank[256] = {};
  constexpr BlankTable() {
    for (int c = 0; c < 256; ++c) {
      blank[c] = isBlank(c);
      lineBlank[c] = isLineBlank(c);
    }
  }
};
constexpr BlankTable kBlanks;
inline bool blankChar(char c) { return kBlanks.blank[static_cast<unsigned char>(c)]; }
inline bool lineBlankChar(char c) { return kBlanks.lineBlank[static_cast<unsigned char>(c)]; }

// How a field is looked for: the first field of a record may follow any
// blanks (line ends included); the others are on the record's line.
enum class Field { first, sameLine };

// Control characters other than white space: a text mesh file has none, so
// that an endless or binary stream (/dev/zero, random bytes) ends the read at
// once instead of being searched for line ends.
inline bool isBinary(unsigned char c) { return (c < 0x20 && !isBlank(c)) || c == 0x7f; }

// Reads tokens and lines from the stream in blocks. A seekable stream is read
// ahead and, when the scanner is done, set back to just after the last
// character consumed (the line of "$FIN" in a recovery file); any other
// stream is read one character at a time, so nothing beyond is taken from it.
class MshScanner {
 public:
  explicit MshScanner(std::istream& in) : in_(in), sb_(in.rdbuf()) {
    seekable_ = sb_ && sb_->pubseekoff(0, std::ios::cur, std::ios::in) != std::streampos(-1);
    // Not cleared: only what the stream gives is ever read from it.
    blockSize_ = seekable_ ? kBlock + kAhead : kAhead + 1;
    block_.reset(new char[blockSize_]);
  }
  ~MshScanner() {
    if (seekable_ && end_ > pos_)
      sb_->pubseekoff(-static_cast<std::streamoff>(end_ - pos_), std::ios::cur, std::ios::in);
  }
  MshScanner(const MshScanner&) = delete;
  MshScanner& operator=(const MshScanner&) = delete;

  // The next line into head (its first characters only; a line may be of any
  // length). False at the end of the stream.
  bool readLine(std::string& head) {
    head.clear();
    if (!more()) {
      in_.setstate(std::ios::eofbit);
      return false;
    }
    for (;;) {
      const char* nl = static_cast<const char*>(std::memchr(pos_, '\n', end_ - pos_));
      const char* stop = nl ? nl : end_;
      for (const char* c = pos_; c < stop; ++c)
        if (isBinary(static_cast<unsigned char>(*c))) binaryData(static_cast<unsigned char>(*c));
      // A carriage return with text after it on the line: lines ended by a
      // carriage return alone read as one line of the whole file.
      for (const char* c = pos_; c + 1 < stop; ++c)
        if (*c == '\r' && c[1] != '\r') carriageReturnsAlone();
      for (const char* c = pos_; c < stop && head.size() < 64; ++c)
        if (*c != '\r') head.push_back(*c);
      pos_ = stop;
      if (nl) {
        ++pos_;
        return true;
      }
      if (!more()) return true;
    }
  }

  // A plain decimal of at most nine digits followed by a blank, held well
  // inside the block, is read in the same pass as its scan; anything else
  // (a sign, more digits, text, the end of the block) goes the general way.
  int readInt(const char* what, Field field = Field::first) {
    if (seekable_ && static_cast<std::size_t>(end_ - pos_) > kAhead) {
      const char* p = pos_;
      const char* const lim = end_ - kAhead;
      if (field == Field::first)
        while (p < lim && blankChar(*p)) ++p;
      else
        while (p < lim && lineBlankChar(*p)) ++p;
      unsigned d = static_cast<unsigned char>(*p) - unsigned('0');
      if (p < lim && d < 10) {
        const char* const b = p;
        unsigned v = d;
        ++p;
        while (p - b < 9 && (d = static_cast<unsigned char>(*p) - unsigned('0')) < 10) {
          v = 10 * v + d;
          ++p;
        }
        if (blankChar(*p)) {
          pos_ = p;
          tok_ = b;
          len_ = static_cast<std::size_t>(p - b);
          return static_cast<int>(v);
        }
      }
    }
    return read<int>(what, field);
  }
  double readDouble(const char* what, Field field = Field::first) { return read<double>(what, field); }

  // The end of a record: nothing but blanks up to the end of its line; a
  // hint, when given, follows the message of a record with more fields.
  void endRecord(const char* record, const char* hint = "") {
    for (;;) {
      while (pos_ < end_ && isLineBlank(static_cast<unsigned char>(*pos_))) ++pos_;
      if (pos_ < end_ || !more()) break;
    }
    if (pos_ == end_ || *pos_ == '\n') return;
    const char* b = pos_;
    const char* e = b;
    while (e < end_ && !isBlank(static_cast<unsigned char>(*e)) && e - b < 71) ++e;
    checkText(b, static_cast<std::size_t>(e - b));
    const std::string text(b, e);
    fail(__LINE__, mFormat("%s in section $%s of %s at line %lld has more fields than it takes: "
                          "found \"%s\"%s", record, section_.c_str(), file().c_str(), lineAt(b),
                          text.c_str(), hint));
  }

  // The line of the character at p (of the characters held), from 1; the
  // line of the next unread character without one.
  long long lineAt(const char* p) const {
    if (!pos_) return 1;
    const char* const start = block_.get();
    if (!held(p) && p != end_) p = pos_;
    return linesPassed_ + std::count(start, p, '\n') + 1;
  }
  long long line() const { return lineAt(pos_); }

  // Whether the characters read so far end inside a line: the last one
  // taken is not a line end (a file cut short in a record).
  bool endsInsideLine() const {
    const char before = pos_ && pos_ > block_.get() ? pos_[-1] : lastDropped_;
    return before != 0 && before != '\n';
  }

  // Whether p points at one of the characters held (a field read may point
  // elsewhere: at a copy of a long one, or at an empty text).
  bool held(const char* p) const {
    const std::less<const char*> before;
    return pos_ && !before(p, block_.get()) && before(p, end_);
  }

  // Fails with the text given, the section, the file and the line of the
  // last field read (or of the next character).
  [[noreturn]] void failAt(int line, const std::string& text) {
    fail(line, mFormat("%s in section $%s of %s at line %lld", text.c_str(), section_.c_str(),
                       file().c_str(), lineAt(tok_)));
  }

  void setSection(const std::string& s) { section_ = s; }
  // The name of the file read, for the messages ("the mesh file" otherwise).
  void setFileName(const char* name) { file_ = name ? name : ""; }

 private:
  // Characters read ahead for one token, and per block otherwise.
  static const std::size_t kAhead = 128, kBlock = std::size_t(1) << 18;

  // One number in the syntax of formatted input (a leading '+' allowed).
  template <class T>
  T read(const char* what, Field field) {
    token(what, field);
    T v{};
    const char* b = *tok_ == '+' ? tok_ + 1 : tok_;
    auto r = std::from_chars(b, tok_ + len_, v);
    if (r.ec != std::errc() || r.ptr != tok_ + len_) {
      checkText(tok_, len_);
      bad(what);
    }
    return v;
  }

  // True when the characters held may end inside a token: fewer than kAhead
  // are held from a seekable stream, or a one-way stream's line is not
  // complete yet.
  bool mayCutToken() const {
    if (atEnd_) return false;
    if (seekable_) return static_cast<std::size_t>(end_ - pos_) < kAhead;
    return pos_ == end_ || end_[-1] != '\n';
  }

  // Keeps the unread characters and appends what the stream gives, unless
  // enough are held; false when none are left.
  bool more() {
    if (!sb_ || !mayCutToken()) return pos_ < end_;
    const std::size_t kept = static_cast<std::size_t>(end_ - pos_);
    if (pos_ && pos_ > block_.get()) {
      linesPassed_ += std::count(static_cast<const char*>(block_.get()), pos_, '\n');
      lastDropped_ = pos_[-1];
      // The last field read moves with the characters kept; one dropped
      // is told by the position read next (its line, at the end of a record).
      if (held(tok_)) {
        if (tok_ >= pos_) {
          tok_ -= pos_ - block_.get();
        } else {
          tok_ = "";
          len_ = 0;
        }
      }
    }
    if (kept && pos_ != block_.get()) std::memmove(block_.get(), pos_, kept);
    pos_ = block_.get();
    end_ = pos_ + kept;
    char* put = block_.get() + kept;
    if (seekable_) {
      const std::streamsize got =
          sb_->sgetn(put, static_cast<std::streamsize>(blockSize_ - kept));
      if (got <= 0) atEnd_ = true;
      else end_ += got;
    } else {
      // One character at a time up to the end of the line (at most kAhead
      // held), so that the stream is never read beyond what is used.
      char* const stop = block_.get() + kAhead;
      while (put < stop) {
        const int c = sb_->sbumpc();
        if (c == EOF) {
          atEnd_ = true;
          break;
        }
        *put++ = static_cast<char>(c);
        if (c == '\n') break;
      }
      end_ = put;
    }
    return pos_ < end_;
  }

  void token(const char* what, Field field) {
    // The common case, at no more cost than a look at each character: a
    // seekable stream's block holds the whole token and more than kAhead
    // characters after its start, so nothing below could differ.
    if (seekable_ && static_cast<std::size_t>(end_ - pos_) > kAhead) {
      const char* p = pos_;
      const char* const lim = end_ - kAhead;
      if (field == Field::first)
        while (p < lim && blankChar(*p)) ++p;
      else
        while (p < lim && lineBlankChar(*p)) ++p;
      if (p < lim && *p != '\n') {
        const char* const b = p;
        const char* const stop = b + kAhead;
        while (p < stop && !blankChar(*p)) ++p;
        if (p < stop) {
          pos_ = p;
          tok_ = b;
          len_ = static_cast<std::size_t>(p - b);
          return;
        }
      }
    }
    tokenNearEnd(what, field);
  }

  // token() where the held characters may end inside the token.
  [[gnu::noinline]] void tokenNearEnd(const char* what, Field field) {
    for (;;) {
      if (field == Field::first)
        while (pos_ < end_ && isBlank(static_cast<unsigned char>(*pos_))) ++pos_;
      else
        while (pos_ < end_ && isLineBlank(static_cast<unsigned char>(*pos_))) ++pos_;
      if (pos_ < end_) break;
      if (!more()) {
        in_.setstate(std::ios::eofbit);
        // The last line of the file (the one a final line break ends).
        const char before = pos_ && pos_ > block_.get() ? pos_[-1] : lastDropped_;
        const long long at = line() - (before == '\n' ? 1 : 0);
        len_ = 0;
        tok_ = "";
        fail(__LINE__, mFormat("cannot read %s in section $%s of %s: the file ends at line %lld",
                              what, section_.c_str(), file().c_str(), at));
      }
    }
    if (*pos_ == '\n') {
      tok_ = pos_;
      len_ = 0;
      fail(__LINE__, mFormat("cannot read %s in section $%s of %s: line %lld ends before it", what,
                            section_.c_str(), file().c_str(), line()));
    }
    if (mayCutToken()) more();
    const char* b = pos_;
    while (pos_ < end_ && !isBlank(static_cast<unsigned char>(*pos_))) ++pos_;
    tok_ = b;
    len_ = static_cast<std::size_t>(pos_ - b);
    // A token as long as the characters held ahead is longer than any number;
    // the same bound holds from a one-way stream, which holds no more.
    if (len_ >= kAhead || (pos_ == end_ && mayCutToken())) {
      // Longer than any number: report its start. The rest is not read, so
      // that an endless token (a stream of digits) ends the read too.
      checkText(b, len_);
      kept_.assign(b, std::min<std::size_t>(len_, 71));
      tok_ = kept_.c_str();
      len_ = kept_.size();
      bad(what);
    }
  }

  void checkText(const char* b, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k)
      if (isBinary(static_cast<unsigned char>(b[k]))) binaryData(static_cast<unsigned char>(b[k]));
  }

  [[noreturn]] void binaryData(unsigned char c) {
    if (section_.empty())
      fail(__LINE__, mFormat("binary data in %s (a byte 0x%02x outside the sections): not a "
                            "sectioned text mesh file", file().c_str(), c));
    fail(__LINE__, mFormat("binary data in section $%s of %s (a byte 0x%02x): not a "
                          "sectioned text mesh file", section_.c_str(), file().c_str(), c));
  }

  std::string file() const { return file_.empty() ? "the mesh file" : "the mesh file " + file_; }

  [[noreturn]] void carriageReturnsAlone() {
    fail(__LINE__, mFormat("%s ends its lines with a carriage return alone (as classic Mac editors "
                          "write): its lines must end with a line feed (or a carriage return and "
                          "a line feed); convert it, e.g. with tr '\\r' '\\n'",
                          file().c_str()));
  }

  [[noreturn]] void bad(const char* what) {
    const std::string text(tok_, std::min<std::size_t>(len_, 71));
    // A section's end line where a record was expected: its count is more
    // than the records it holds.
    const char* fewer = text.size() > 1 && text[0] == '$'
                            ? " (the section holds fewer records than its count)"
                            : "";
    fail(__LINE__, mFormat("cannot read %s in section $%s of %s: found \"%s\" at line %lld%s", what,
                          section_.c_str(), file().c_str(), text.c_str(), lineAt(tok_), fewer));
  }

  std::istream& in_;
  std::streambuf* sb_;
  // Line ends in the characters read and dropped before the block.
  long long linesPassed_ = 0;
  char lastDropped_ = 0;
  bool seekable_ = false;
  bool atEnd_ = false;
  std::unique_ptr<char[]> block_;
  std::size_t blockSize_ = 0;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::string section_;
  std::string file_;
  const char* tok_ = "";
  std::size_t len_ = 0;
  std::string kept_;
};

// One element record: its fields and the vertices of its node ids.
struct ElementRecord {
  int type = 0, modelId = 0, childField = 0;
  int level = 0;  // of the model entity; 0 for points and unknown codes
  int nodes = 0;  // the node ids the entity is made of
  mVertex* v[kMaxNodes];
};

// State of one read: the vertices made so far, by id, for fast look-ups.
struct MshReader {
  MshReader(std::istream& in, mMesh* mesh) : sc(in), m(mesh), hadVertices(mesh->size(0) > 0) {}

  // The vertices read so far: a plain array for ids up to a bound set by the
  // vertex counts (files number their vertices densely), a map beyond it.
  mVertex* known(int id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < dense.size() && dense[id]) return dense[id];
    if (sparse.empty()) return nullptr;
    auto it = sparse.find(id);
    return it == sparse.end() ? nullptr : it->second;
  }

  mVertex* vertex(int id) {
    if (mVertex* v = known(id)) return v;
    return m->getVertex(id);
  }

  mVertex* newVertex(int id, double x, double y, double z) {
    if (mVertex* v = known(id)) return v;
    if (hadVertices) {
      mVertex* v = m->getVertex(id);
      quietSeed = false;  // the look-up has reseeded the generator
      if (v) return v;
    }
    // As mMesh::createVertex, without its look-up: the id is known to be new.
    // The key is computed without reseeding the runtime's generator for each
    // vertex; the generator is seeded once, as the last key leaves it, at the
    // end of the section. The vertex enters the store at the end of the
    // section too (addFresh), once the tables are sized.
    mVertex* v = new mVertex(id, mPoint(x, y, z), nullptr);
    v->computeKeyQuietly();
    quietSeed = true;
    lastQuietId = id;
    m->setNewVertexId(id);
    fresh.push_back(v);
    if (id >= 0 && static_cast<std::size_t>(id) >= dense.size() &&
        static_cast<std::size_t>(id) < 4 * (dense.size() + 16))
      dense.resize(std::max(2 * dense.size(), static_cast<std::size_t>(id) + 1), nullptr);
    if (id >= 0 && static_cast<std::size_t>(id) < dense.size()) {
      dense[id] = v;
      largestDenseId = std::max(largestDenseId, id);
    } else
      sparse.emplace(id, v);
    return v;
  }

  // Enters the vertices of the section into the store, in the order read;
  // the bucket of a vertex a few places ahead is asked for meanwhile.
  void addFresh() {
    const mEntityHashTable& table = m->getEntities().table();
    const std::size_t ahead = 16;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      if (i + ahead < fresh.size()) table.prefetchBucket(0, fresh[i + ahead]->getRAND());
      m->add(fresh[i]);
    }
    fresh.clear();
  }

  // Grows the array of vertices by id to the given size and moves there the
  // vertices of the map that fit.
  void roomForIds(std::size_t size) {
    if (size <= dense.size()) return;
    dense.resize(size, nullptr);
    for (auto it = sparse.begin(); it != sparse.end();) {
      if (it->first >= 0 && static_cast<std::size_t>(it->first) < size) {
        dense[it->first] = it->second;
        largestDenseId = std::max(largestDenseId, it->first);
        it = sparse.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Ends a vertex section, also when it is left by a failure.
  void endVertices() {
    addFresh();
    if (quietSeed) mVertex::seedGeneratorAsKeyOf(lastQuietId);
    quietSeed = false;
  }

  mEntity* element(int& counter);
  void rootElements(int n);
  void readRecord(ElementRecord& r, int& counter);
  mEntity* make(const ElementRecord& r);
  mEntity* create(const ElementRecord& r);
  bool classifyMade();
  void prefetchFor(const ElementRecord& r) const;
  void children(mEntity* e, int childField, int& counter);
  gEntity* model(int id, int level);
  void vertices(int& count);
  int periodicGroups();  // returns the group count
  void partitionTable();
  void edgeModes();
  void faceModes();
  mEntity* takeFromModes(mEntity* found, gEntity* g);

  MshScanner sc;
  mMesh* m;
  bool hadVertices;
  std::vector<mVertex*, mLargeAllocator<mVertex*>> dense;
  std::unordered_map<int, mVertex*> sparse;
  // The vertices of the current vertex section not yet in the store.
  std::vector<mVertex*, mLargeAllocator<mVertex*>> fresh;
  int largestDenseId = -1;
  // The entities made from element records, by dimension, in order, while
  // the mesh holds nothing else (see classifyMade).
  bool tracking = m->size(0) == 0 && m->size(1) == 0 && m->size(2) == 0 && m->size(3) == 0;
  std::vector<mEntity*, mLargeAllocator<mEntity*>> made[4];
  int bucketsAtStart[4] = {0, 0, 0, 0};
  gEntity* lastModel = nullptr;
  int lastModelId = 0, lastModelLevel = 0;
  // Records of a type code that makes nothing, by code.
  std::map<int, int> skipped;
  std::map<int, long long> skippedLines;
  bool quietSeed = false;
  int lastQuietId = 0;
  // Edges and triangles that $EMO and $FMO records made, no element record
  // having given them yet.
  std::set<mEntity*> byModes;
};

void MshReader::readRecord(ElementRecord& r, int& counter) {
  sc.readInt("an element number");
  r.type = sc.readInt("an element type", Field::sameLine);
  r.modelId = sc.readInt("a model entity id", Field::sameLine);
  r.childField = sc.readInt("a child count", Field::sameLine);
  const int nbNodes = sc.readInt("a node count", Field::sameLine);
  if (nbNodes < 0 || nbNodes > kMaxNodes)
    sc.failAt(__LINE__, mFormat("element record with %d node ids: between 0 and %d are read",
                                nbNodes, kMaxNodes));
  for (int i = 0; i < nbNodes; ++i) {
    const int id = sc.readInt("a node id", Field::sameLine);
    r.v[i] = vertex(id);
    if (!r.v[i])
      sc.failAt(__LINE__, mFormat("an element record names vertex %d, which no vertex record "
                                  "gives,", id));
  }
  sc.endRecord("an element record");
  ++counter;
  int needed = 0;
  switch (r.type) {
    case 1: needed = 2; r.level = 1; break;
    case 2: needed = 3; r.level = 2; break;
    case 3: needed = 4; r.level = 2; break;
    case 4: needed = 4; r.level = 3; break;
    case 5: needed = 8; r.level = 3; break;
    case 6: needed = 6; r.level = 3; break;
    case 15: needed = 1; r.level = 0; break;
    default:
      needed = 0;
      r.level = 0;
      if (++skipped[r.type] == 1) skippedLines[r.type] = sc.line();
      break;
  }
  r.nodes = needed;
  if (nbNodes < needed)
    sc.failAt(__LINE__, mFormat("element record of type %d with %d node ids: %d are needed",
                                r.type, nbNodes, needed));
  // Ids past those of the type would be dropped: a quadrilateral typed as a
  // triangle would leave half its area a hole bounded by sides of no record.
  if (needed > 0 && nbNodes > needed)
    sc.failAt(__LINE__, mFormat("element record of type %d with %d node ids: the type takes %d "
                                "(the type code or the node count is wrong)",
                                r.type, nbNodes, needed));
}

gEntity* MshReader::model(int id, int level) {
  if (!lastModel || id != lastModelId || level != lastModelLevel) {
    lastModel = m->getGEntity(id, level);
    lastModelId = id;
    lastModelLevel = level;
  }
  return lastModel;
}

mEntity* MshReader::make(const ElementRecord& r) {
  mEntity* e = create(r);
  if (e && tracking) {
    const int d = r.level;
    if (made[d].empty()) bucketsAtStart[d] = m->getEntities().table().bucketCount(d);
    made[d].push_back(e);
  }
  return e;
}

// An edge or triangle that a $EMO or $FMO record before the element records
// made (sections come in any order): the element record takes it, with its
// points, onto its own model entity. A second entity on the same vertices
// would leave the mesh with two of them.
mEntity* MshReader::takeFromModes(mEntity* found, gEntity* g) {
  if (!found || byModes.erase(found) == 0) return nullptr;
  found->classify(g);
  return found;
}

mEntity* MshReader::create(const ElementRecord& r) {
  mVertex* const* v = r.v;
  switch (r.type) {
    case 1:
      if (!byModes.empty())
        if (mEntity* e = takeFromModes(m->getEdge(v[0], v[1]), model(r.modelId, 1))) return e;
      return m->createEdge(v[0], v[1], model(r.modelId, 1));
    case 2:
      if (!byModes.empty())
        if (mEntity* e = takeFromModes(m->getTri(v[0], v[1], v[2]), model(r.modelId, 2))) return e;
      return m->createFaceWithVertices(v[0], v[1], v[2], model(r.modelId, 2));
    case 3: return m->createFaceWithVertices(v[0], v[1], v[2], v[3], model(r.modelId, 2));
    case 4: return m->createTetWithVertices(v[0], v[1], v[2], v[3], model(r.modelId, 3));
    case 5:
      return m->createHexWithVertices(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                      model(r.modelId, 3));
    case 6:
      return m->createPrismWithVertices(v[0], v[1], v[2], v[3], v[4], v[5], model(r.modelId, 3));
    case 15:
      if (r.modelId > 0) v[0]->classify(model(r.modelId, 0));
      return nullptr;
    default: return nullptr;
  }
}

void MshReader::prefetchFor(const ElementRecord& r) const {
  // The entity's id, which is its hash key, is the sum of its vertices' keys.
  int key = 0;
  for (int i = 0; i < r.nodes; ++i) {
    if (!r.v[i]->keyComputed()) return;
    key += r.v[i]->getRAND();
  }
  m->getEntities().table().prefetchBucket(r.level, key);
}

void MshReader::children(mEntity* e, int childField, int& counter) {
  // The subtree below e, depth first, each record followed by its own
  // children; an explicit stack of the parents still expecting children,
  // so that deep nesting costs no call stack. Children are read in any case
  // to stay aligned; they become roots when their parent record made no
  // entity of their dimension.
  struct Open {
    mEntity* parent;
    long long left;
  };
  std::vector<Open> open;
  if (childField < 0) open.push_back({e, -static_cast<long long>(childField)});
  ElementRecord r;
  while (!open.empty()) {
    if (open.back().left == 0) {
      open.pop_back();
      continue;
    }
    --open.back().left;
    mEntity* parent = open.back().parent;
    readRecord(r, counter);
    mEntity* ch = make(r);
    if (parent && ch && ch->getLevel() == parent->getLevel()) {
      parent->add(ch);
      ch->setParent(parent);
    }
    if (r.childField < 0) open.push_back({ch, -static_cast<long long>(r.childField)});
  }
}

mEntity* MshReader::element(int& counter) {
  ElementRecord r;
  readRecord(r, counter);
  mEntity* e = make(r);
  children(e, r.childField, counter);
  return e;
}

void MshReader::rootElements(int n) {
  // A record without children is made a few records after it was read, so
  // that the memory it needs has arrived by then: its vertices are asked for
  // when it is read, its hash bucket (whose place takes the vertices' keys)
  // kBucket records later, and it is made kHeld records after its read.
  // Records keep their order.
  constexpr int kHeld = 8, kBucket = 4;
  ElementRecord rec[kHeld];
  int first = 0, held = 0, counter = 0;
  auto makeOldest = [&]() {
    make(rec[first]);
    first = (first + 1) % kHeld;
    --held;
  };
  auto makeHeld = [&]() {
    while (held) makeOldest();
  };
  try {
    while (counter < n) {
      ElementRecord& r = rec[(first + held) % kHeld];
      readRecord(r, counter);
      if (r.childField < 0 || r.level == 0) {
        makeHeld();
        children(make(r), r.childField, counter);
        continue;
      }
      for (int i = 0; i < r.nodes; ++i) prefetchRecord(r.v[i], sizeof(mVertex));
      if (held >= kBucket) prefetchFor(rec[(first + held - kBucket) % kHeld]);
      if (++held == kHeld) makeOldest();
    }
  } catch (...) {
    // Records read before a failure are in the mesh, as without the delay.
    makeHeld();
    throw;
  }
  makeHeld();
}

// classifyUnclassifiedVerices for a mesh made by this read alone, without its
// walk over the hash tables in their order, which visits the entities in
// random memory order. The walk gives a vertex the model entity of the first
// entity met that uses it, dimensions 1, 2 and 3 in turn; here the entities
// are taken in the order they were made and each one's place in the walk is
// worked out: its bucket (id modulo the bucket count) and, within the bucket,
// the newer first. That holds as long as the tables were not resized once
// they held entities, and every entity came from an element record. Returns
// false, having done nothing, where that is not known to hold.
bool MshReader::classifyMade() {
  if (!tracking) return false;
  const mEntityHashTable& table = m->getEntities().table();
  for (int d = 1; d < 4; ++d) {
    if (static_cast<std::size_t>(m->size(d)) != made[d].size()) return false;
    if (!made[d].empty() && table.bucketCount(d) != bucketsAtStart[d]) return false;
    if (made[d].size() >= 0xffffffffu) return false;
  }
  // Vertices are found by id in the dense table; any other id: the walk.
  if (!sparse.empty()) return false;
  for (int d = 1; d < 4; ++d) {
    const std::vector<mEntity*, mLargeAllocator<mEntity*>>& list = made[d];
    if (list.empty()) continue;
    // For each vertex id, the place in the walk of the first entity that
    // would classify it: bucket in the high half, the reversed order of
    // making in the low half (newer entities come first in a bucket).
    const std::uint64_t none = ~std::uint64_t(0);
    const std::size_t ids = static_cast<std::size_t>(largestDenseId) + 1;
    std::vector<std::uint64_t, mLargeAllocator<std::uint64_t>> first(ids, none);
    std::vector<gEntity*, mLargeAllocator<gEntity*>> model(ids, nullptr);
    const std::uint64_t buckets = static_cast<std::uint64_t>(table.bucketCount(d));
    bool any = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
      mEntity* e = list[k];
      if (!e->getClassification()) return false;  // the walk would print it
      const std::uint64_t place = (static_cast<std::uint64_t>(e->getId()) % buckets) << 32 |
                                  (0xffffffffu - static_cast<std::uint32_t>(k));
      const int n = e->size(0);
      for (int i = 0; i < n; ++i) {
        mEntity* v = e->get(0, i);
        if (!v || v->getClassification()) continue;
        const int id = v->getId();
        if (id < 0 || id > largestDenseId || dense[id] != v) return false;
        if (place < first[id]) {
          first[id] = place;
          model[id] = e->getClassification();
        }
        any = true;
      }
    }
    if (!any) continue;
    for (std::size_t id = 0; id < first.size(); ++id)
      if (model[id]) dense[id]->classify(model[id]);
  }
  return true;
}

void MshReader::vertices(int& n) {
  n = sc.readInt("the vertex count");
  if (n < 0) sc.failAt(__LINE__, mFormat("negative vertex count %d", n));
  // Room for ids up to twice the number of vertices: some now, the rest
  // once the records are there (roomForIds).
  const std::size_t bound = std::min<std::size_t>(
      2 * (static_cast<std::size_t>(n) + sparse.size() + dense.size()) + 16, kPresize);
  if (std::min<std::size_t>(bound, kEarlyIds) > dense.size())
    dense.resize(std::min<std::size_t>(bound, kEarlyIds), nullptr);
  try {
    for (int i = 0; i < n; ++i) {
      const int id = sc.readInt("a vertex id");
      const double x = sc.readDouble("a coordinate", Field::sameLine);
      const double y = sc.readDouble("a coordinate", Field::sameLine);
      const double z = sc.readDouble("a coordinate", Field::sameLine);
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        sc.failAt(__LINE__, mFormat("vertex %d with a coordinate that is not a finite number", id));
      sc.endRecord("a vertex record (id x y z)",
                   " (Gmsh writes the vertex's model entity and parametric coordinates after x y z "
                   "with Mesh.SaveParametric 1: leave that option at 0)");
      // An id given twice names one vertex: twice at one point is harmless,
      // at two points the elements could not tell which one they mean.
      if (const mVertex* v = known(id)) {
        const mPoint p = v->point();
        if (p(0) != x || p(1) != y || p(2) != z)
          sc.failAt(__LINE__, mFormat("vertex id %d given a second time, at another point (%g, %g, "
                                      "%g; first at %g, %g, %g)", id, x, y, z, p(0), p(1), p(2)));
      }
      newVertex(id, x, y, z);
    }
  } catch (...) {
    endVertices();
    throw;
  }
  roomForIds(bound);
  // The tables are sized for n vertices, 5n edges, 10n faces and 8n regions
  // before the vertices enter them. Only now that the n records have been
  // read: a false count in a damaged file ends the read before it claims
  // memory. Empty dimensions take their buckets with their first entity.
  if (n > 0) {
    const long long factor[4] = {1, 5, 10, 8};
    for (int d = 0; d < 4; ++d)
      m->getEntities().resize(d, static_cast<int>(std::min<long long>(
                                     factor[d] * n, std::numeric_limits<int>::max())));
  }
  endVertices();
}

int MshReader::periodicGroups() {
  std::multimap<int, int> assoc;
  const int n = sc.readInt("the group count");
  for (int g = 0; g < n; ++g) {
    const int size = sc.readInt("a group size");
    // A group holds its key at least: a smaller size would shift every number after it.
    if (size < 1) sc.failAt(__LINE__, mFormat("a periodic group of %d vertices (at least its key is needed)", size));
    const int key = sc.readInt("a vertex id");
    for (int k = 1; k < size; ++k) assoc.emplace(key, sc.readInt("a vertex id"));
  }
  resolveAssociations(m, assoc);
  return n;
}

void MshReader::partitionTable() {
  const int n = sc.readInt("the entry count");
  for (int i = 0; i < n; ++i) {
    const int a = sc.readInt("a partition-boundary id");
    const int b = sc.readInt("a processor id");
    m->getOwnerManager()->addNeighbor(a, b);
  }
}

void MshReader::edgeModes() {
  const unsigned int tag = KORA_Util::Instance()->emodId;
  const int n = sc.readInt("the record count");
  for (int r = 0; r < n; ++r) {
    const int a = sc.readInt("a vertex id");
    const int b = sc.readInt("a vertex id");
    const int p = sc.readInt("a point count");
    mVertex* va = vertex(a);
    mVertex* vb = vertex(b);
    if (!va || !vb)
      fail(__LINE__, mFormat("Unknown vertex %d %d <-> %p %p in edge mode creation\n", a, b,
                            static_cast<void*>(va), static_cast<void*>(vb)));
    mEdge* e = m->getEdge(va, vb);
    if (!e) {
      e = m->createEdge(a, b, m->getGEntity(1000, 2));
      byModes.insert(e);
    }
    const bool same = e->get(0, 0)->equal(va);
    // Owned here until attached: a failure while reading the points frees it.
    auto pts = std::make_unique<mAttachablePointVector>();
    for (int k = 0; k < p; ++k) {
      const double x = sc.readDouble("a coordinate");
      const double y = sc.readDouble("a coordinate");
      const double z = sc.readDouble("a coordinate");
      if (same)
        pts->v.push_back(mPoint(x, y, z));
      else
        pts->v.insert(pts->v.begin(), mPoint(x, y, z));
    }
    std::printf("The mKORA size of edge mode is: %d", static_cast<int>(pts->v.size()));
    wroteOutput = true;
    e->attachData(tag, pts.release());
  }
}

void MshReader::faceModes() {
  const unsigned int tag = KORA_Util::Instance()->fmodId;
  const int n = sc.readInt("the record count");
  for (int r = 0; r < n; ++r) {
    int id[3];
    mVertex* v[3];
    for (int k = 0; k < 3; ++k) id[k] = sc.readInt("a vertex id");
    const int p = sc.readInt("a point count");
    for (int k = 0; k < 3; ++k) v[k] = vertex(id[k]);
    if (!v[0] || !v[1] || !v[2])
      fail(__LINE__, mFormat("Unknown vertex %d %d %d <-> %p %p %p in face mode creation\n", id[0],
                            id[1], id[2], static_cast<void*>(v[0]), static_cast<void*>(v[1]),
                            static_cast<void*>(v[2])));
    mFace* f = m->getTri(v[0], v[1], v[2]);
    if (!f) {
      f = m->createFaceWithVertices(id[0], id[1], id[2], m->getGEntity(1000, 2));
      byModes.insert(f);
    }
    if (p <= 0) continue;
    // Owned here until attached: a failure while reading the points frees it.
    auto pts = std::make_unique<mAttachablePointVector>();
    auto point = [&]() {
      const double x = sc.readDouble("a coordinate");
      const double y = sc.readDouble("a coordinate");
      const double z = sc.readDouble("a coordinate");
      return mPoint(x, y, z);
    };
    if (p == 3) {
      // Stored in the face's own vertex order.
      pts->v.assign(3, mPoint());
      for (int k = 0; k < 3; ++k) {
        const mPoint q = point();
        int pos = k;
        for (int j = 0; j < 3; ++j)
          if (f->get(0, j)->equal(v[k])) pos = j;
        pts->v[pos] = q;
      }
    } else {
      // One point, or a count without a settled layout: the points as given.
      for (int k = 0; k < p; ++k) pts->v.push_back(point());
    }
    f->attachData(tag, pts.release());
  }
}

void writeVertexIds(std::ostream& out, mEntity* e, int n) {
  for (int i = 0; i < n; ++i) out << ' ' << e->get(0, i)->getId();
}

// The vertices of a triangle or quadrilateral of a plane mesh (one without
// volumes) put in counter-clockwise turn about z: conformal remeshing makes
// cells of either turn, and Gmsh takes the clockwise cells of a plane as
// inverted. Only the order of the list changes, not the cell.
void turnCounterClockwise(mEntity** v, int nodes) {
  if (nodes != 3 && nodes != 4) return;
  const mPoint o = static_cast<mVertex*>(v[0])->point();
  double twiceArea = 0;
  for (int i = 1; i + 1 < nodes; ++i) {
    const mPoint a = static_cast<mVertex*>(v[i])->point(), b = static_cast<mVertex*>(v[i + 1])->point();
    twiceArea += (a(0) - o(0)) * (b(1) - o(1)) - (a(1) - o(1)) * (b(0) - o(0));
  }
  if (twiceArea < 0) std::reverse(v + 1, v + nodes);
}

int modelIdOf(mEntity* e) {
  gEntity* g = e->getClassification();
  return g ? g->getId() : 0;
}

// Model level of an entity; an unclassified one counts as interior.
int modelLevelOf(mEntity* e) {
  gEntity* g = e->getClassification();
  return g ? g->getLevel() : 4;
}

mAdjacencyContainer* childrenOf(mEntity* e) { return e->getAdjacencyList(e->getLevel()); }

void printRecord(std::ostream& out, mEntity* e, int& number, int depth, int type, int nodes,
                 bool plane = false) {
  for (int i = 0; i < depth; ++i) out << ' ';
  mAdjacencyContainer* c = childrenOf(e);
  const int nc = c ? c->size() : 0;
  out << number++ << ' ' << type << ' ' << modelIdOf(e) << ' ' << -nc << ' ' << nodes;
  if (plane && e->getLevel() == 2) {
    mEntity* v[4];
    for (int i = 0; i < nodes && i < 4; ++i) v[i] = e->get(0, i);
    turnCounterClockwise(v, nodes);
    for (int i = 0; i < nodes && i < 4; ++i) out << ' ' << v[i]->getId();
  } else {
    writeVertexIds(out, e, nodes);
  }
  out << '\n';
}

int countTree(mEntity* e) {
  int n = 0;
  walkRefinementTree(e, [&](mEntity*, int) {
    ++n;
    return true;
  });
  return n;
}

// Writes the records of e and of its subtree below the given depth, each
// child one blank deeper than its parent; record(entity, depth) writes one
// and returns false for a kind that has none (its subtree is left out).
template <class Record>
void printTree(mEntity* e, int depth, Record record) {
  walkRefinementTree(e, [&](mEntity* x, int below) { return record(x, depth + below); });
}

}  // namespace

// -------------------------------------------------------------- records

mEntity* readGmshELM(std::istream& in, mMesh* m, int /*depth*/, int& counter) {
  MshReader r(in, m);
  r.sc.setSection("ELM");
  return r.element(counter);
}

void printGmshEdge(std::ostream& out, mEntity* e, int& number, int depth) {
  printTree(e, depth, [&](mEntity* x, int d) {
    printRecord(out, x, number, d, 1, 2);
    return true;
  });
}

void printGmshFace(std::ostream& out, mEntity* e, int& number, int depth, bool plane) {
  printTree(e, depth, [&](mEntity* x, int d) {
    if (x->size(0) == 3)
      printRecord(out, x, number, d, 2, 3, plane);
    else
      printRecord(out, x, number, d, 3, 4, plane);
    return true;
  });
}

void printGmshRegion(std::ostream& out, mEntity* e, int& number, int depth) {
  printTree(e, depth, [&](mEntity* x, int d) {
    switch (x->getType()) {
      case mEntity::TET: printRecord(out, x, number, d, 4, 4); return true;
      case mEntity::HEX: printRecord(out, x, number, d, 5, 8); return true;
      case mEntity::PRISM: printRecord(out, x, number, d, 6, 6); return true;
      default: return false;  // no record for this kind
    }
  });
}

// ------------------------------------------------------------ periodicity

void addAss(int id, std::set<int>& visited, std::set<int>& group, std::multimap<int, int>& assoc) {
  // Depth first from id along the associations key -> value, without recursion.
  std::vector<int> todo{id};
  while (!todo.empty()) {
    const int x = todo.back();
    todo.pop_back();
    if (!group.insert(x).second) continue;
    visited.insert(x);
    auto range = assoc.equal_range(x);
    for (auto it = range.first; it != range.second; ++it) todo.push_back(it->second);
  }
}

void resolveAssociations(mMesh* m, std::multimap<int, int>& assoc) {
  std::set<int> visited;
  for (auto& kv : assoc) {
    if (visited.count(kv.first)) continue;
    std::set<int> group;
    addAss(kv.first, visited, group, assoc);
    if (group.empty()) continue;
    mMirrorVertex* record = newMirrorRecord(m);
    for (int id : group) {
      mVertex* v = m->getVertex(id);
      if (!v) fail(__LINE__, mFormat("unknown verex id's %d in mirror vertex creation\n", id));
      record->addCopy(v);
    }
  }
}

void classifyUnclassifiedVerices(mMesh* m) {
  // A pass over every entity of a freshly read mesh: memory is asked for
  // ahead of the walk (entities, then their vertex lists, then the vertices).
  auto vertexList = [](mEntity* e) {
    if (const mAdjacencyContainer* l = e->getAdjacencyList(0)) prefetchLines(l->begin());
  };
  auto vertices = [](mEntity* e) {
    if (const mAdjacencyContainer* l = e->getAdjacencyList(0))
      for (mEntity* v : *l) prefetchLines(v, 2);
  };
  auto classify = [](mEntity* e) {
    gEntity* g = e->getClassification();
    const int n = e->size(0);
    for (int i = 0; i < n; ++i) {
      mEntity* v = e->get(0, i);
      if (!g) {
        e->print();
        continue;
      }
      if (v && !v->getClassification()) v->classify(g);
    }
  };
  for (int d = 1; d <= 3; ++d) {
    if (!m->size(d)) continue;
    walkPrefetched(m->beginall(d), m->endall(d), vertexList, vertices, classify);
  }
}

// ----------------------------------------------------------- the files

namespace {
void readSections(std::istream& in, mMesh* m, const char* fileName,
                  std::vector<mEntity*>* madeOut = nullptr);
}  // namespace

bool lastReadWroteOutput() { return wroteOutput; }

void KORA_Util::importDGFile(std::istream& in, mMesh* m) { readSections(in, m, nullptr); }

void KORA_Util::importDGFile(std::istream& in, mMesh* m, std::vector<mEntity*>* made) {
  readSections(in, m, nullptr, made);
}

namespace {
void readSections(std::istream& in, mMesh* m, const char* fileName,
                  std::vector<mEntity*>* madeOut) {
  wroteOutput = false;
  KORA_Util::Instance()->skippedElementTypes.clear();
  KORA_Util::Instance()->skippedElementLines.clear();
  KORA_Util::Instance()->periodicSection = KORA_Util::PeriodicSection();
  MshReader r(in, m);
  r.sc.setFileName(fileName);
  std::string line;
  bool firstLine = true;
  for (;;) {
    // A section header: the next line that starts with '$'.
    bool found = false;
    while (r.sc.readLine(line)) {
      // Editors on some systems begin a UTF-8 text with the byte-order mark
      // EF BB BF: it is not text, and the header after it is a header.
      if (firstLine) dropByteOrderMark(line);
      firstLine = false;
      if (!line.empty() && line[0] == '$') {
        found = true;
        break;
      }
    }
    if (!found) break;
    const std::string name = line.substr(1);
    r.sc.setSection(name);
    auto starts = [&](const char* s) { return name.compare(0, std::char_traits<char>::length(s), s) == 0; };
    if (starts("FIN")) break;
    if (starts("MeshFormat")) {
      // "version file-type data-size": Gmsh asked for -format msh1 with -bin
      // (or Mesh.Binary 1) writes format 2.2 binary instead, so the advice
      // to use msh1 alone would not help.
      std::string format;
      r.sc.readLine(format);
      char version[16] = "", type[16] = "";
      const bool binary = std::sscanf(format.c_str(), "%15s %15s", version, type) == 2 &&
                          std::strcmp(type, "1") == 0;
      fail(__LINE__,
           std::string("mesh file layout not read: a \"$MeshFormat\" header (Gmsh format 2 or 4") +
               (binary ? ", binary" : "") +
               "); this reader reads the sectioned layout ($NOD or $NOE, $ELM ... $ENDELM), which "
               "Gmsh writes with -format msh1" +
               (binary ? " and without -bin (Mesh.Binary 0): with it Gmsh writes binary format "
                         "2.2 instead"
                       : ""));
    }
    // Sections of records after their count: rows beyond the count would
    // be passed over as the rest of the section.
    bool counted = false;
    int count = 0;
    if (starts("NO")) {
      r.vertices(count);
      counted = true;
    }
    else if (starts("SYM")) {
      // Groups past the count would be dropped, their vertices not linked.
      count = r.periodicGroups();
      KORA_Util::Instance()->periodicSection.groups += count;
      counted = true;
    }
    else if (starts("ELM")) {
      const int n = r.sc.readInt("the record count");
      count = n;
      counted = true;
      // Room for the entities made (address space only until it is used).
      if (r.tracking && n > 0)
        for (int d = 1; d < 4; ++d)
          r.made[d].reserve(r.made[d].size() + static_cast<std::size_t>(std::min(n, kPresize)));
      r.rootElements(n);
    } else if (starts("FMO")) {
      r.tracking = false;
      r.faceModes();
    } else if (starts("EMO")) {
      r.tracking = false;
      r.edgeModes();
    }
    else if (starts("PRL"))
      r.partitionTable();
    // Gmsh's periodic curves and surfaces: not read (the vertices of this
    // format's periodic groups come from $SYM), but told to the caller,
    // with the count on its first row, the number of pairs of entities.
    const bool periodic = name.compare(0, 8, "Periodic") == 0;
    if (periodic) {
      KORA_Util::Instance()->periodicSection.line = r.sc.line() - 1;  // the header's
      KORA_Util::Instance()->periodicSection.pairs = -1;
    }
    bool firstRow = true;
    // The rest of the section, up to its end line (or the next header).
    bool closed = false;
    for (long long at = r.sc.line(); r.sc.readLine(line); at = r.sc.line()) {
      if (periodic && firstRow && !line.empty() && line[0] != '$' &&
          line.find_first_not_of(" \t\v\f") != std::string::npos) {
        firstRow = false;
        char* end = nullptr;
        const long pairs = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() && pairs >= 0 &&
            std::string(end).find_first_not_of(" \t\v\f\r") == std::string::npos)
          KORA_Util::Instance()->periodicSection.pairs = pairs;
      }
      if (!line.empty() && line[0] == '$') {
        // Another section's header where the end line belongs: it would be
        // taken as this end, and the section it heads passed over.
        if (counted && !(line.size() >= 4 && strncasecmp(line.c_str() + 1, "END", 3) == 0))
          fail(__LINE__, mFormat("section $%s of %s has no end line $END%s: line %lld holds \"%s\"",
                                name.c_str(),
                                fileName ? (std::string("the mesh file ") + fileName).c_str()
                                         : "the mesh file",
                                name.c_str(), at, line.substr(0, 40).c_str()));
        closed = true;
        break;
      }
      if (counted && line.find_first_not_of(" \t\v\f") != std::string::npos)
        fail(__LINE__, mFormat("section $%s of %s holds more rows than its count %d: line %lld "
                              "(\"%s\") is one more", name.c_str(),
                              fileName ? (std::string("the mesh file ") + fileName).c_str()
                                       : "the mesh file",
                              count, at, line.substr(0, 40).c_str()));
    }
    // A file that stops inside the last record's line, with no end line
    // after it, may have lost the end of that record's last number (a node
    // id "26" cut to "2" names another vertex).
    if (counted && !closed && r.sc.endsInsideLine())
      fail(__LINE__, mFormat("%s ends inside the last line of section $%s, without the section's "
                            "end line: the file is cut short",
                            fileName ? (std::string("the mesh file ") + fileName).c_str()
                                     : "the mesh file",
                            name.c_str()));
    r.sc.setSection("");
  }
  if (!r.classifyMade()) classifyUnclassifiedVerices(m);
  if (madeOut)
    for (int d = 0; d < 4; ++d) madeOut[d].assign(r.made[d].begin(), r.made[d].end());
  KORA_Util::Instance()->skippedElementTypes = std::move(r.skipped);
  KORA_Util::Instance()->skippedElementLines = std::move(r.skippedLines);
}
}  // namespace

void KORA_Util::importDGFile(const char* fileName, mMesh* m) {
  std::ifstream in(fileName ? fileName : "");
  if (!in) fail(__LINE__, mFormat("cannot open the mesh file %s", fileName ? fileName : "(null)"));
  readSections(in, m, fileName);
}

namespace {

// The rest of a counted section after its records: blank lines up to its end
// line, as readSections takes them. False for anything else.
bool plainSectionEnd(MshScanner& sc, std::string& line) {
  while (sc.readLine(line)) {
    if (!line.empty() && line[0] == '$') return line.size() >= 4 && strncasecmp(line.c_str() + 1, "END", 3) == 0;
    if (line.find_first_not_of(" \t\v\f") != std::string::npos) return false;
  }
  return false;
}

// readPlaneFacesInWalkOrder from a stream; false as soon as the file leaves
// the plain layout.
bool planeFacesInWalkOrder(std::istream& in, const char* fileName, std::vector<unsigned char>& kinds,
                           std::vector<mPoint>& corners) {
  MshScanner sc(in);
  sc.setFileName(fileName);
  std::string line;
  if (!sc.readLine(line) || (line != "$NOD" && line != "$NOE")) return false;
  sc.setSection(line.substr(1));
  const int n = sc.readInt("the vertex count");
  if (n <= 0) return false;
  // The vertices by id (ids past a bound set by the count: the import).
  struct Vertex {
    mPoint p;
    int key;
  };
  const std::size_t idBound = 8 * (static_cast<std::size_t>(n) + 16);
  std::vector<int> slotOf;
  std::vector<Vertex> vertices;
  vertices.reserve(static_cast<std::size_t>(std::min(n, kPresize)));
  int lastNew = 0;
  for (int i = 0; i < n; ++i) {
    const int id = sc.readInt("a vertex id");
    const double x = sc.readDouble("a coordinate", Field::sameLine);
    const double y = sc.readDouble("a coordinate", Field::sameLine);
    const double z = sc.readDouble("a coordinate", Field::sameLine);
    sc.endRecord("a vertex record (id x y z)");
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    if (id < 0 || static_cast<std::size_t>(id) >= idBound) return false;
    if (static_cast<std::size_t>(id) >= slotOf.size())
      slotOf.resize(std::max(2 * slotOf.size(), static_cast<std::size_t>(id) + 1), -1);
    if (const int at = slotOf[static_cast<std::size_t>(id)]; at >= 0) {
      // The same id at the same point names the first vertex again.
      const mPoint p = vertices[static_cast<std::size_t>(at)].p;
      if (p(0) != x || p(1) != y || p(2) != z) return false;
      continue;
    }
    slotOf[static_cast<std::size_t>(id)] = static_cast<int>(vertices.size());
    vertices.push_back({mPoint(x, y, z), mVertex::quietKeyOf(id)});
    lastNew = id;
  }
  if (!plainSectionEnd(sc, line)) return false;
  do {
    if (!sc.readLine(line)) return false;
  } while (line.empty() || line[0] != '$');
  if (line != "$ELM") return false;
  sc.setSection("ELM");
  const int records = sc.readInt("the record count");
  if (records <= 0) return false;
  // The faces in the order made: the sum of their vertices' keys (their id,
  // which hashes them) and their vertices.
  struct Face {
    int id;
    int nodes;
    int slot[4];
  };
  std::vector<Face> faces;
  faces.reserve(static_cast<std::size_t>(std::min(records, kPresize)));
  for (int r = 0; r < records; ++r) {
    sc.readInt("an element number");
    const int type = sc.readInt("an element type", Field::sameLine);
    sc.readInt("a model entity id", Field::sameLine);
    const int childField = sc.readInt("a child count", Field::sameLine);
    const int nodes = sc.readInt("a node count", Field::sameLine);
    const int needed = type == 1 ? 2 : type == 2 ? 3 : type == 3 ? 4 : type == 15 ? 1 : 0;
    if (needed == 0 || nodes != needed || childField < 0) return false;
    Face f{0, nodes, {0, 0, 0, 0}};
    for (int k = 0; k < nodes; ++k) {
      const int id = sc.readInt("a node id", Field::sameLine);
      if (id < 0 || static_cast<std::size_t>(id) >= slotOf.size() || slotOf[static_cast<std::size_t>(id)] < 0)
        return false;
      f.slot[k] = slotOf[static_cast<std::size_t>(id)];
      // An element on one vertex twice: the import's own checks.
      for (int j = 0; j < k; ++j)
        if (f.slot[j] == f.slot[k]) return false;
      f.id += vertices[static_cast<std::size_t>(f.slot[k])].key;
    }
    sc.endRecord("an element record");
    if (type == 2 || type == 3) faces.push_back(f);
  }
  if (!plainSectionEnd(sc, line)) return false;
  // Lines after it up to "$FIN" or the end, with no other section.
  while (sc.readLine(line))
    if (!line.empty() && line[0] == '$') {
      if (line.compare(1, 3, "FIN") == 0) break;
      return false;
    }
  if (faces.empty()) return false;
  // The import sizes the face table for ten faces a vertex when the vertex
  // records are read, and grows it past three faces a bucket.
  const long long buckets = std::min<long long>(10LL * n, std::numeric_limits<int>::max());
  if (static_cast<long long>(faces.size()) > 3 * buckets || faces.size() >= 0xffffffffu) return false;
  // A walk takes the buckets in index order and each bucket's newest entity
  // first.
  std::vector<std::uint64_t> order(faces.size());
  for (std::size_t k = 0; k < faces.size(); ++k)
    order[k] = static_cast<std::uint64_t>(faces[k].id % buckets) << 32 | (0xffffffffu - static_cast<std::uint32_t>(k));
  std::sort(order.begin(), order.end());
  const auto faceAt = [&](std::size_t k) -> const Face& {
    return faces[0xffffffffu - static_cast<std::uint32_t>(order[k])];
  };
  // Faces of one id on the same vertices (each face's are distinct): an
  // element listed twice, which the import's reader tells.
  const auto sameVertices = [](const Face& a, const Face& b) {
    if (a.nodes != b.nodes) return false;
    for (int i = 0; i < a.nodes; ++i)
      if (std::find(b.slot, b.slot + b.nodes, a.slot[i]) == b.slot + b.nodes) return false;
    return true;
  };
  for (std::size_t k = 1; k < order.size(); ++k)
    for (std::size_t j = k; j > 0 && order[j - 1] >> 32 == order[k] >> 32; --j)
      if (faceAt(j - 1).id == faceAt(k).id && sameVertices(faceAt(j - 1), faceAt(k))) return false;
  kinds.reserve(faces.size());
  corners.reserve(3 * faces.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Face& f = faceAt(k);
    kinds.push_back(static_cast<unsigned char>(f.nodes == 3 ? mEntity::TRI : mEntity::QUAD));
    for (int i = 0; i < f.nodes; ++i) corners.push_back(vertices[static_cast<std::size_t>(f.slot[i])].p);
  }
  // The generator as the import's vertex section leaves it.
  mVertex::seedGeneratorAsKeyOf(lastNew);
  return true;
}

}  // namespace

bool readPlaneFacesInWalkOrder(const char* fileName, std::vector<unsigned char>& kinds,
                               std::vector<mPoint>& corners) {
  kinds.clear();
  corners.clear();
  bool read = false;
  try {
    std::ifstream in(fileName ? fileName : "");
    read = in && planeFacesInWalkOrder(in, fileName, kinds, corners);
  } catch (mException* e) {
    delete e;
  } catch (const std::bad_alloc&) {
  }
  if (!read) {
    kinds.clear();
    corners.clear();
  }
  return read;
}

namespace {
bool exportDGFileBuffered(std::ostream& out, mMesh* m, bool boundary, bool exact);
}

void KORA_Util::exportDGFile(std::ostream& out, mMesh* m, bool boundary, bool exact) {
  // A stream that formats as the classic locale's defaults do takes the
  // same text from a buffered writer, without the stream's per-number cost.
  if (exportDGFileBuffered(out, m, boundary, exact)) return;
  // Exact coordinates from a stream that formats otherwise: all the digits.
  const std::streamsize precision = out.precision();
  if (exact) out.precision(std::numeric_limits<double>::max_digits10);
  out << "$NOE\n" << m->size(0) << '\n';
  for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it) {
    mVertex* v = static_cast<mVertex*>(*it);
    const mPoint p = v->point();
    out << v->getId() << ' ' << p(0) << ' ' << p(1) << ' ' << p(2) << '\n';
  }
  out << "$ENDNOE\n";
  out.precision(precision);

  KORA_OwnerManager* om = m->getOwnerManager();
  int pairs = 0;
  for (auto it = om->begin_top(); it != om->end_top(); ++it) ++pairs;
  out << "$PRL\n" << pairs << '\n';
  for (auto it = om->begin_top(); it != om->end_top(); ++it)
    out << it->first << ' ' << it->second << '\n';
  out << "$ENDPRL\n";

  // Which roots are written: every one, or under the boundary flag only those
  // on model entities of their own dimension or lower.
  auto written = [&](mEntity* e, int d) {
    if (e->parent()) return false;
    return d == 3 || !boundary || modelLevelOf(e) <= d;
  };
  auto isPointVertex = [](mEntity* v) {
    gEntity* g = v->getClassification();
    return g && g->getLevel() == 0;  // unclassified vertices get no point record
  };
  int count = 0;
  for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it)
    if (isPointVertex(*it)) ++count;
  for (int d = 1; d <= 3; ++d)
    for (mEntityHashTableIterator it = m->beginall(d), last = m->endall(d); it != last; ++it)
      if (written(*it, d)) count += countTree(*it);

  out << "$ELM\n" << count << '\n';
  int number = 1;
  for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it)
    if (isPointVertex(*it))
      out << number++ << ' ' << 15 << ' ' << (*it)->getClassification()->getId() << ' ' << "1 1 "
          << (*it)->getId() << '\n';
  for (mEntityHashTableIterator it = m->beginall(1), last = m->endall(1); it != last; ++it)
    if (written(*it, 1)) printGmshEdge(out, *it, number, 0);
  for (mEntityHashTableIterator it = m->beginall(2), last = m->endall(2); it != last; ++it)
    if (written(*it, 2)) printGmshFace(out, *it, number, 0, m->size(3) == 0);
  for (mEntityHashTableIterator it = m->beginall(3), last = m->endall(3); it != last; ++it)
    if (written(*it, 3)) printGmshRegion(out, *it, number, 0);
  out << "$ENDELM\n";
}

namespace {

// A root record of the element section and what it is ordered by: its
// dimension, its type code and the vertex ids of its record.
struct RootRecord {
  int dim, type, nodes;
  int ids[8];
  mEntity* e;
  bool operator<(const RootRecord& o) const {
    if (dim != o.dim) return dim < o.dim;
    if (type != o.type) return type < o.type;
    return std::lexicographical_compare(ids, ids + nodes, o.ids, o.ids + o.nodes);
  }
};

// The first `nodes` vertices of e, as e->get(0, i) gives them: the stored
// list, or for a face without one the vertex each edge shares with the
// previous edge, read from the edges once and without a call per vertex.
void recordVertices(mEntity* e, int nodes, mEntity** v) {
  if (const mAdjacencyContainer* l = e->getAdjacencyList(0)) {
    for (int i = 0; i < nodes; ++i) v[i] = (*l)[i];
    return;
  }
  const mAdjacencyContainer* l = e->getLevel() == 2 ? e->getAdjacencyList(1) : nullptr;
  if (!l || l->size() < nodes || nodes > 4) {
    for (int i = 0; i < nodes; ++i) v[i] = e->get(0, i);
    return;
  }
  mEntity* ends[4][2];
  for (int i = 0; i < nodes; ++i) {
    const mAdjacencyContainer* ev = (*l)[i] ? (*l)[i]->getAdjacencyList(0) : nullptr;
    if (!ev || ev->size() < 2) {  // not a plain edge: the kind answers
      for (int k = 0; k < nodes; ++k) v[k] = e->get(0, k);
      return;
    }
    ends[i][0] = (*ev)[0];
    ends[i][1] = (*ev)[1];
  }
  for (int i = 0; i < nodes; ++i) {
    mEntity* const* a = ends[(i + nodes - 1) % nodes];
    mEntity* const* b = ends[i];
    v[i] = b[0] == a[0] || b[1] == a[0] ? a[0] : (b[0] == a[1] || b[1] == a[1] ? a[1] : nullptr);
  }
}

// The element records of each tree written by the last export, kept for the
// next one: a root whose tree has not changed since (nothing in it split,
// merged or classified anew: see mTreeTexts.h) takes its records from here,
// only their numbers made anew. A record is kept as its depth and the text
// after its number. A root holds the number of its tree's slot under the tag;
// the slot stays the tree's from one export to the next (roots come and go
// between the kept ones: an index by position would move), so that only a
// tree written anew is tagged.
class TreeTexts {
public:
  struct Tree {
    mEntity* root;
    std::size_t first, records;  // in records_
    int count;                   // what the tree adds to the element count
    std::uint64_t serial;        // of the export that wrote it
  };

  // Starts an export; a kept text serves only when the last export went
  // through and nothing forgot every text since.
  void begin() {
    if (!tagged_) {
      tag_ = treeTextTag();
      tagged_ = true;
    }
    treeTextsKept = true;
    if (open_ || epoch_ != treeTextsEpoch) {
      slots_.clear();
      free_.clear();
      records_.clear();
      text_.clear();
    }
    open_ = true;
    epoch_ = treeTextsEpoch;
    serial_ = done_ + 1;
    live_ = 0;
  }
  // The slot of the tree kept for root r, or -1.
  long long kept(mEntity* r) const {
    const mAttachableData* d = r->getData(tag_);
    if (!d) return -1;
    const int k = static_cast<const mAttachableInt*>(d)->i;
    if (k < 0 || static_cast<std::size_t>(k) >= slots_.size()) return -1;
    const Tree& t = slots_[static_cast<std::size_t>(k)];
    return t.root == r && t.serial == done_ ? k : -1;
  }
  // What kept tree k adds to the element count.
  int countOf(long long k) const { return slots_[static_cast<std::size_t>(k)].count; }
  // Asks for slot k's record ahead: the roots come in walk order, their
  // slots in no order (a slot stays its tree's from export to export).
  void prefetchSlot(long long k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= slots_.size()) return;
    const char* t = reinterpret_cast<const char*>(&slots_[static_cast<std::size_t>(k)]);
    prefetchLines(t);
    prefetchLines(t + sizeof(Tree) - 1);
  }
  // kept(r) for a root r that held slot k after the last export, without a
  // look at r: the slot still r's, written by that export and not forgotten.
  long long keptAt(const mEntity* r, long long k) const {
    if (k < 0 || static_cast<std::size_t>(k) >= slots_.size()) return -1;
    const Tree& t = slots_[static_cast<std::size_t>(k)];
    return t.root == r && t.serial == done_ ? k : -1;
  }
  // The text of slot k, kept for root r, no longer serves (the tree changed).
  void forget(long long k, const mEntity* r) {
    if (k < 0 || static_cast<std::size_t>(k) >= slots_.size()) return;
    Tree& t = slots_[static_cast<std::size_t>(k)];
    if (t.root == r) t.serial = 0;
  }
  // The serial of the last export that went through.
  std::uint64_t done() const { return done_; }
  // Writes the records of a kept tree, numbered from number on, and keeps
  // them again; returns what the tree adds to the element count.
  // A kept tree's records stay where they are (no copy per export).
  int replay(mTextWriter& out, long long k, int& number) {
    Tree& t = slots_[static_cast<std::size_t>(k)];
    for (std::size_t i = t.first; i < t.first + t.records; ++i) {
      const Record& r = records_[i];
      char* o = out.room(r.depth + 24 + r.length);
      for (std::uint32_t j = 0; j < r.depth; ++j) *o++ = ' ';
      o = mTextWriter::putDecimal(o, number++);
      std::memcpy(o, text_.data() + r.at, r.length);
      o += r.length;
      out.advance(o);
    }
    t.serial = serial_;
    live_ += t.records;
    return t.count;
  }
  // A tree written anew: start, a record at a time, finish.
  // Its records go after all kept ones.
  void start() { first_ = records_.size(); }
  void record(int depth, const char* tail, const char* end) {
    const std::size_t length = static_cast<std::size_t>(end - tail);
    records_.push_back({text_.size(), static_cast<std::uint32_t>(length),
                        static_cast<std::uint32_t>(std::max(depth, 0))});
    text_.append(tail, length);
  }
  std::size_t finish(mEntity* root, int count) {
    std::size_t k = slots_.size();
    if (!free_.empty()) {
      k = free_.back();
      free_.pop_back();
    } else {
      slots_.emplace_back();
    }
    slots_[k] = {root, first_, records_.size() - first_, count, serial_};
    live_ += records_.size() - first_;
    root->attachInt(tag_, static_cast<int>(k));
    return k;
  }
  // The export went through: its texts serve the next one, and the slots of
  // the trees it did not write are free.
  // Once the records of trees no export holds any more outnumber the held
  // ones, the held are moved together (in the order they lie).
  void end() {
    done_ = serial_;
    open_ = false;
    free_.clear();
    for (std::size_t k = slots_.size(); k-- > 0;)
      if (slots_[k].serial != done_) {
        slots_[k].root = nullptr;
        free_.push_back(k);
      }
    if (records_.size() > 2 * live_ + 4096) compact();
  }


private:
  struct Record {
    std::size_t at;  // in text_
    std::uint32_t length, depth;
  };
  std::vector<Tree> slots_;
  std::vector<std::size_t> free_;
  void compact() {
    std::vector<std::size_t> held;
    held.reserve(slots_.size() - free_.size());
    for (std::size_t k = 0; k < slots_.size(); ++k)
      if (slots_[k].root && slots_[k].serial == done_) held.push_back(k);
    std::sort(held.begin(), held.end(),
              [this](std::size_t a, std::size_t b) { return slots_[a].first < slots_[b].first; });
    std::vector<Record> records;
    std::string text;
    records.reserve(live_);
    for (std::size_t k : held) {
      Tree& t = slots_[k];
      const std::size_t first = records.size();
      for (std::size_t i = t.first; i < t.first + t.records; ++i) {
        Record r = records_[i];
        const std::size_t at = text.size();
        text.append(text_, r.at, r.length);
        r.at = at;
        records.push_back(r);
      }
      t.first = first;
    }
    records_.swap(records);
    text_.swap(text);
  }

  std::vector<Record> records_;  // of the trees held, and of trees since dropped
  std::string text_;
  std::size_t first_ = 0, live_ = 0;
  std::uint64_t serial_ = 0, done_ = 0;
  unsigned int tag_ = 0;
  bool tagged_ = false, open_ = false;
  unsigned long epoch_ = 0;
};

thread_local TreeTexts trees;

// The roots an export of the whole mesh wrote, by dimension in walk order,
// kept for the next one with the slots of their texts: with the tables'
// records of the entities added and deleted since (and of the entities
// whose parent changed), the next export finds its roots without a walk
// over every entity (which reads each one's attached data: most of an
// export's time once the texts are kept). Within a bucket the walk takes
// the newest first: an entity's place is its bucket, then its rank `seq`
// from the newest down (a walk ranks its finds -1, -2, ...; an entity added
// later ranks above every one before it).
struct KeptRoot {
  mEntity* e;
  int bucket;
  long long seq;
  long long slot;
};
bool walkPrecedes(const KeptRoot& a, const KeptRoot& b) {
  return a.bucket != b.bucket ? a.bucket < b.bucket : a.seq > b.seq;
}
struct KeptRootLists {
  unsigned long long table = 0;  // the serial of the table they come from, 0 for none
  int buckets[3] = {0, 0, 0};
  std::vector<KeptRoot> roots[3];
  long long nextSeq = 0;
  std::uint64_t texts = 0;  // the TreeTexts export they were made with
  unsigned long epoch = 0;
};
thread_local KeptRootLists keptRoots;
// Entities whose parent was set or taken away since the lists were kept.
thread_local std::vector<mEntity*> parentChanges;
thread_local bool parentChangesLost = false;

void writeRecord(mTextWriter& out, mEntity* e, int& number, int depth, int type, int nodes,
                 TreeTexts* keep = nullptr, bool plane = false) {
  mEntity* v[8];
  recordVertices(e, nodes, v);
  if (plane && e->getLevel() == 2) turnCounterClockwise(v, nodes);
  mAdjacencyContainer* c = childrenOf(e);
  const int nc = c ? c->size() : 0;
  // The whole record made in place: the blanks of its depth, five numbers
  // and the node ids, each number at most kRoom characters.
  char* o = out.room(static_cast<std::size_t>(std::max(depth, 0)) + 40 * (6 + static_cast<std::size_t>(nodes)));
  for (int i = 0; i < depth; ++i) *o++ = ' ';
  o = mTextWriter::putDecimal(o, number++);
  char* const tail = o;  // what follows the number: kept for the next export
  *o++ = ' ';
  o = mTextWriter::putDecimal(o, type);
  *o++ = ' ';
  o = mTextWriter::putDecimal(o, modelIdOf(e));
  *o++ = ' ';
  o = mTextWriter::putDecimal(o, -nc);
  *o++ = ' ';
  o = mTextWriter::putDecimal(o, nodes);
  for (int i = 0; i < nodes; ++i) {
    *o++ = ' ';
    o = mTextWriter::putDecimal(o, v[i]->getId());
  }
  *o++ = '\n';
  if (keep) keep->record(depth, tail, o);
  out.advance(o);
}

// Type code and node count of a record of e (as the section writer gives
// them), false for a kind that has none.
bool recordKind(mEntity* e, int& type, int& nodes) {
  switch (e->getLevel()) {
    case 1: type = 1; nodes = 2; return true;
    case 2:
      if (e->size(0) == 3) {
        type = 2;
        nodes = 3;
      } else {
        type = 3;
        nodes = 4;
      }
      return true;
    default:
      switch (e->getType()) {
        case mEntity::TET: type = 4; nodes = 4; return true;
        case mEntity::HEX: type = 5; nodes = 8; return true;
        case mEntity::PRISM: type = 6; nodes = 6; return true;
        default: return false;
      }
  }
}

// The shortest text of vertex coordinates (" x y z") kept from one export
// to the next: a mesh written after every adaptation keeps most of its
// vertices, and their coordinates are the dearest part of its file to
// format. A text serves again a vertex of the same id at the very same
// coordinates (compared bit for bit), and the text is a function of them.
class CoordinateTexts {
public:
  // Starts an export of a mesh of n vertices.
  void begin(int n) {
    ++generation_;
    next_.clear();
    limit_ = 4 * static_cast<std::size_t>(std::max(n, 0)) + 1024;
  }
  void put(mTextWriter& w, int id, const mPoint& p) {
    const double xyz[3] = {p(0), p(1), p(2)};
    const std::size_t i = static_cast<std::size_t>(id);
    if (id < 0 || i >= limit_) {  // ids far beyond the count: not kept
      for (int k = 0; k < 3; ++k) {
        w.put(' ');
        w.putShortest(xyz[k]);
      }
      return;
    }
    if (i >= entries_.size()) entries_.resize(std::max(i + 1, 2 * entries_.size()));
    Entry& e = entries_[i];
    const std::size_t at = next_.size();
    if (e.generation == done_ && e.generation != 0 && std::memcmp(e.xyz, xyz, sizeof xyz) == 0) {
      next_.append(text_, e.offset, e.length);
    } else {
      char buffer[3 * 32];
      char* o = buffer;
      for (int k = 0; k < 3; ++k) {
        *o++ = ' ';
        o = std::to_chars(o, buffer + sizeof buffer, xyz[k]).ptr;
      }
      next_.append(buffer, static_cast<std::size_t>(o - buffer));
      std::memcpy(e.xyz, xyz, sizeof xyz);
    }
    e.offset = static_cast<std::uint32_t>(at);
    e.length = static_cast<std::uint32_t>(next_.size() - at);
    e.generation = generation_;
    w.put(std::string_view(next_.data() + at, e.length));
  }
  // Asks for the entry of a vertex id ahead of its put (the ids come in no
  // order of the entries).
  void prefetch(int id) const {
    const std::size_t i = static_cast<std::size_t>(id);
    if (id < 0 || i >= entries_.size()) return;
    const char* e = reinterpret_cast<const char*>(&entries_[i]);
    prefetchLines(e);
    prefetchLines(e + sizeof(Entry) - 1);
  }
  // The export went through: its texts serve the next one.
  void end() {
    text_.swap(next_);
    next_.clear();
    done_ = generation_;
  }

private:
  struct Entry {
    double xyz[3];
    std::uint32_t offset, length;
    std::uint64_t generation = 0;  // of the export that wrote the text
  };
  std::vector<Entry> entries_;  // by vertex id
  std::string text_, next_;     // the last complete export's texts, this one's
  std::uint64_t generation_ = 0, done_ = 0;
  std::size_t limit_ = 0;
};

bool exportDGFileBuffered(std::ostream& out, mMesh* m, bool boundary, bool exact) {
  const auto formatting = std::ios_base::floatfield | std::ios_base::showpoint | std::ios_base::showpos |
                          std::ios_base::uppercase | std::ios_base::basefield | std::ios_base::adjustfield;
  if ((out.flags() & formatting) != std::ios_base::dec || out.width() != 0 ||
      out.getloc() != std::locale::classic())
    return false;
  const int precision = static_cast<int>(out.precision());
  thread_local CoordinateTexts coordinates;
  if (exact) {
    coordinates.begin(m->size(0));
    trees.begin();
  }
  mTextWriter w(out);
  // The point records come from the vertex walk and the count of the
  // element section (its first line) from the roots gathered before any
  // record is written: the records then go straight to the file, without a
  // copy of the whole section kept aside until the count is known.
  std::string points;
  int count = 0, number = 1;
  {
    mTextWriter body(points);
    w.put("$NOE\n");
    w.putInt(m->size(0));
    w.put('\n');
    // Vertices: the node records, and a point record for each vertex on a
    // model vertex (the first records of the element section).
    walkPrefetched(
        m->beginall(0), m->endall(0), [](mEntity*) {}, [&](mEntity* v) {
          if (const gEntity* g = v->getClassification()) prefetchLines(g);
          if (exact) coordinates.prefetch(v->getId());
        },
        [&](mEntity* e) {
          mVertex* v = static_cast<mVertex*>(e);
          const mPoint p = v->point();
          w.putInt(v->getId());
          if (exact) {
            coordinates.put(w, v->getId(), p);
          } else {
            for (int k = 0; k < 3; ++k) {
              w.put(' ');
              w.putGeneral(p(k), precision);  // "%.*g", as the stream writes it
            }
          }
          w.put('\n');
          const gEntity* g = v->getClassification();
          if (!g || g->getLevel() != 0) return;
          ++count;
          body.putInt(number++);
          body.put(" 15 ");
          body.putInt(g->getId());
          body.put(" 1 1 ");
          body.putInt(v->getId());
          body.put('\n');
        });
    body.flush();  // the last block into the string (out of memory throws here)
  }
  w.put("$ENDNOE\n");

  KORA_OwnerManager* om = m->getOwnerManager();
  int pairs = 0;
  for (auto it = om->begin_top(); it != om->end_top(); ++it) ++pairs;
  w.put("$PRL\n");
  w.putInt(pairs);
  w.put('\n');
  for (auto it = om->begin_top(); it != om->end_top(); ++it) {
    w.putInt(it->first);
    w.put(' ');
    w.putInt(it->second);
    w.put('\n');
  }
  w.put("$ENDPRL\n");

  // The roots written (as exportDGFile chooses them) with their trees, by
  // dimension in walk order: gathered in a first walk, then written in a
  // second over the gathered, which asks ahead for everything a record
  // reads (a face without a vertex list reads its vertices through its
  // edges, two more steps of pointers than the walk's own requests reach).
  // Each tree adds every entity of it to the count, the subtree of a kind
  // without records included.
  // An exact export keeps each tree's records for the next one, and takes
  // those of the trees that have not changed since the last (no request
  // ahead for their entities: they are not read; their count is kept too).
  const unsigned parentTag = KORA_Util::Instance()->parentId;
  TreeTexts* const keep = exact ? &trees : nullptr;
  const bool plane = m->size(3) == 0;
  std::vector<mEntity*> roots[3];
  std::vector<long long> kept[3];
  // An exact export of the whole mesh keeps its roots for the next one and
  // takes those the last one kept, when they are of this table and nothing
  // they depend on changed but what the tables recorded.
  const bool keepRoots = keep && !boundary;
  mEntityHashTable& table = m->getEntities().table();
  KeptRootLists& lists = keptRoots;
  bool fromKept = keepRoots && lists.table == table.serial() && lists.texts == trees.done() &&
                  lists.epoch == treeTextsEpoch && !parentChangesLost;
  // The changes by dimension: entities added since (their rank, and false
  // once deleted again) and kept entities deleted since.
  struct Added {
    mEntity* e;
    int bucket;
    long long seq;
    bool live;
  };
  std::vector<Added> added[3];
  std::unordered_set<mEntity*> gone[3];
  for (int d = 1; d <= 3 && fromKept; ++d) {
    const std::vector<mEntityHashTable::Change>* changes = table.journal(d);
    if (!changes || lists.buckets[d - 1] != table.bucketCount(d)) {
      fromKept = false;
      break;
    }
    std::unordered_map<mEntity*, std::size_t> at;  // a live added entity's place in added
    for (const mEntityHashTable::Change& c : *changes) {
      if (c.added) {
        at[c.e] = added[d - 1].size();
        added[d - 1].push_back({c.e, c.bucket, ++lists.nextSeq, true});
      } else if (auto it = at.find(c.e); it != at.end()) {
        added[d - 1][it->second].live = false;
        at.erase(it);
      } else {
        gone[d - 1].insert(c.e);
      }
    }
  }
  if (fromKept) {
    // A parent set or taken away outside the changes recorded (an entity
    // neither added nor deleted since) makes or unmakes a root unseen.
    std::unordered_set<mEntity*> seen;
    for (int d = 0; d < 3; ++d)
      for (const Added& a : added[d]) seen.insert(a.e);
    for (mEntity* e : parentChanges)
      if (!seen.count(e) && !gone[0].count(e) && !gone[1].count(e) && !gone[2].count(e)) {
        fromKept = false;
        break;
      }
  }
  std::vector<KeptRoot> walked[3];
  for (int d = 1; d <= 3; ++d) {
    std::vector<mEntity*>& r = roots[d - 1];
    std::vector<long long>& k = kept[d - 1];
    std::vector<KeptRoot>& w = walked[d - 1];
    const auto isRoot = [parentTag](const mEntity* e) {
      const mAttachableData* up = e->getData(parentTag);
      return !(up && static_cast<const mAttachableEntity*>(up)->e);
    };
    if (fromKept) {
      // The kept roots less those deleted, merged with the roots added.
      std::vector<KeptRoot> made;
      for (const Added& a : added[d - 1])
        if (a.live && isRoot(a.e)) made.push_back({a.e, a.bucket, a.seq, keep->kept(a.e)});
      std::sort(made.begin(), made.end(), walkPrecedes);
      const std::vector<KeptRoot>& old = lists.roots[d - 1];
      const std::unordered_set<mEntity*>& out = gone[d - 1];
      // A bit per hash of the deleted entities' addresses turns away most
      // kept roots before the set is asked.
      std::vector<std::uint64_t> filter(out.empty() ? 0 : 1024);
      const auto bit = [](const mEntity* e) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(e) * 0x9E3779B97F4A7C15ull) >> 48);
      };
      for (mEntity* e : out) filter[bit(e) >> 6] |= std::uint64_t{1} << (bit(e) & 63);
      w.reserve(old.size() + made.size());
      std::size_t j = 0;
      for (std::size_t i = 0; i < old.size(); ++i) {
        if (i + 16 < old.size()) keep->prefetchSlot(old[i + 16].slot);
        const KeptRoot& o = old[i];
        if (!out.empty() && (filter[bit(o.e) >> 6] >> (bit(o.e) & 63) & 1) && out.count(o.e)) continue;
        while (j < made.size() && walkPrecedes(made[j], o)) w.push_back(made[j++]);
        w.push_back({o.e, o.bucket, o.seq, keep->keptAt(o.e, o.slot)});
      }
      w.insert(w.end(), made.begin() + static_cast<std::ptrdiff_t>(j), made.end());
      r.reserve(w.size());
      k.reserve(w.size());
      for (const KeptRoot& x : w) {
        r.push_back(x.e);
        k.push_back(x.slot);
      }
    } else {
      long long rank = 0;
      walkPrefetched(
          m->beginall(d), m->endall(d), [](mEntity* e) { prefetchAttachedBlock(e); },
          [](mEntity* e) { prefetchAttachedData(e); },
          [&](mEntity* e) {
            if (!isRoot(e)) return;
            if (d != 3 && boundary && modelLevelOf(e) > d) return;
            r.push_back(e);
            k.push_back(keep ? keep->kept(e) : -1);
            if (keepRoots) w.push_back({e, table.bucketOf(e), --rank, -1});
          });
    }
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (keep && i + 16 < r.size()) keep->prefetchSlot(k[i + 16]);
      count += k[i] >= 0 ? keep->countOf(k[i]) : countTree(r[i]);
    }
  }
  w.put("$ELM\n");
  w.putInt(count);
  w.put('\n');
  w.put(points);
  for (int d = 1; d <= 3; ++d) {
    const std::vector<mEntity*>& r = roots[d - 1];
    const std::vector<long long>& k = kept[d - 1];
    const std::size_t n = r.size();
    constexpr std::size_t kRecord = 20, kLists = 15, kListed = 10, kEdgeLists = 6, kEdgeEnds = 3;
    auto throughEdges = [](const mEntity* e) {
      return e->isAdjacencyCreated(0) || e->getLevel() < 2 ? nullptr : e->getAdjacencyList(1);
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kRecord < n && k[i + kRecord] < 0) prefetchLines(r[i + kRecord], 2);
      if (i + kLists < n && k[i + kLists] < 0) prefetchLists(r[i + kLists]);
      if (i + kListed < n && k[i + kListed] < 0) {
        const mEntity* e = r[i + kListed];
        prefetchListed(e, e->isAdjacencyCreated(0) || e->getLevel() < 2 ? 0 : 1);
      }
      if (i + kEdgeLists < n && k[i + kEdgeLists] < 0)
        if (const mAdjacencyContainer* l = throughEdges(r[i + kEdgeLists]))
          for (int j = 0; j < l->size(); ++j)
            if (const mEntity* x = (*l)[j]) prefetchLists(x);
      if (i + kEdgeEnds < n && k[i + kEdgeEnds] < 0)
        if (const mAdjacencyContainer* l = throughEdges(r[i + kEdgeEnds]))
          for (int j = 0; j < l->size(); ++j)
            if (const mEntity* x = (*l)[j]) prefetchListed(x, 0);
      if (keep && i + 16 < n) keep->prefetchSlot(k[i + 16]);
      if (k[i] >= 0) {
        keep->replay(w, k[i], number);
        continue;
      }
      if (keep) keep->start();
      int treeCount = 0;
      printTree(r[i], 0, [&](mEntity* x, int depth) {
        int type = 0, nodes = 0;
        if (!recordKind(x, type, nodes)) {
          treeCount += countTree(x);
          return false;
        }
        ++treeCount;
        writeRecord(w, x, number, depth, type, nodes, keep, plane);
        return true;
      });
      if (keep) {
        const std::size_t slot = keep->finish(r[i], treeCount);
        if (keepRoots) walked[d - 1][i].slot = static_cast<long long>(slot);
      }
    }
  }
  w.put("$ENDELM\n");
  if (keepRoots) lists.table = 0;  // kept again only once this export went through
  if (w.flush() && exact) {  // a failure is the stream's
    coordinates.end();
    trees.end();
    if (keepRoots) {
      for (int d = 1; d <= 3; ++d) {
        lists.roots[d - 1].swap(walked[d - 1]);
        lists.buckets[d - 1] = table.bucketCount(d);
        table.startJournal(d);
      }
      lists.table = table.serial();
      lists.texts = trees.done();
      lists.epoch = treeTextsEpoch;
      parentChanges.clear();
      parentChangesLost = false;
      parentChangesKept = true;
    }
  }
  return true;
}

}  // namespace

bool treeTextsKept = false;
unsigned long treeTextsEpoch = 0;

unsigned int treeTextTag() {
  static const unsigned int tag = KORA_Util::Instance()->getMeshDataId("_treeText");
  return tag;
}

void forgetTreeTextOf(mEntity* e) {
  mEntity* r = e->root();
  const unsigned int tag = treeTextTag();
  if (const mAttachableData* d = r->getData(tag)) {
    trees.forget(static_cast<const mAttachableInt*>(d)->i, r);
    r->deleteData(tag);
  }
}

bool parentChangesKept = false;

void noteParentChange(mEntity* e) {
  // Past as many as the kept roots, a walk costs less than the check.
  std::size_t most = 4096;
  for (const std::vector<KeptRoot>& l : keptRoots.roots) most += l.size();
  if (parentChanges.size() >= most) {
    parentChangesLost = true;
    std::vector<mEntity*>().swap(parentChanges);
    parentChangesKept = false;
    return;
  }
  parentChanges.push_back(e);
}

void KORA_Util::exportDGFileSorted(mTextWriter& out, mMesh* m) {
  std::vector<mVertex*> vertices;
  vertices.reserve(static_cast<std::size_t>(m->size(0)));
  for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it)
    vertices.push_back(static_cast<mVertex*>(*it));
  std::stable_sort(vertices.begin(), vertices.end(),
                   [](const mVertex* a, const mVertex* b) { return a->getId() < b->getId(); });
  out.put("$NOE\n");
  out.putInt(m->size(0));
  out.put('\n');
  for (mVertex* v : vertices) {
    const mPoint p = v->point();
    out.putInt(v->getId());
    for (int k = 0; k < 3; ++k) {
      out.put(' ');
      out.putScientific(p(k));
    }
    out.put('\n');
  }
  out.put("$ENDNOE\n");

  KORA_OwnerManager* om = m->getOwnerManager();
  int pairs = 0;
  for (auto it = om->begin_top(); it != om->end_top(); ++it) ++pairs;
  out.put("$PRL\n");
  out.putInt(pairs);
  out.put('\n');
  for (auto it = om->begin_top(); it != om->end_top(); ++it) {
    out.putInt(it->first);
    out.put(' ');
    out.putInt(it->second);
    out.put('\n');
  }
  out.put("$ENDPRL\n");

  // The roots in the order of exportDGFile, then sorted; the count is that
  // of exportDGFile (every entity of every written tree).
  std::vector<RootRecord> roots;
  int count = 0;
  for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it) {
    gEntity* g = (*it)->getClassification();
    if (!g || g->getLevel() != 0) continue;
    RootRecord r{0, 15, 1, {(*it)->getId()}, *it};
    roots.push_back(r);
    ++count;
  }
  for (int d = 1; d <= 3; ++d)
    for (mEntityHashTableIterator it = m->beginall(d), last = m->endall(d); it != last; ++it) {
      mEntity* e = *it;
      if (e->parent()) continue;
      count += countTree(e);
      RootRecord r{d, 0, 0, {}, e};
      if (!recordKind(e, r.type, r.nodes)) continue;  // written without records
      for (int i = 0; i < r.nodes; ++i) r.ids[i] = e->get(0, i)->getId();
      roots.push_back(r);
    }
  std::stable_sort(roots.begin(), roots.end());

  out.put("$ELM\n");
  out.putInt(count);
  out.put('\n');
  int number = 1;
  for (const RootRecord& r : roots) {
    if (r.type == 15) {
      out.putInt(number++);
      out.put(" 15 ");
      out.putInt(r.e->getClassification()->getId());
      out.put(" 1 1 ");
      out.putInt(r.e->getId());
      out.put('\n');
      continue;
    }
    printTree(r.e, 0, [&](mEntity* x, int depth) {
      int type = 0, nodes = 0;
      if (!recordKind(x, type, nodes)) return false;
      writeRecord(out, x, number, depth, type, nodes);
      return true;
    });
  }
  out.put("$ENDELM\n");
}

void KORA_Util::exportGmshFile(std::ostream& out, mMesh* m) const {
  out << "$NOE\n" << m->size(0) << '\n';
  for (mLeavesIterator it = m->begin(0), last = m->end(0); it != last; ++it) {
    mVertex* v = static_cast<mVertex*>(*it);
    const mPoint p = v->point();
    out << v->getId() << ' ' << p(0) << ' ' << p(1) << ' ' << p(2) << '\n';
  }
  out << "$ENDNOE\n";
  const int dim = m->size(3) ? 3 : (m->size(2) ? 2 : 1);
  std::vector<mEntity*> edges, faces, regions;
  for (mLeavesIterator it = m->begin(1), last = m->end(1); it != last; ++it)
    if (dim == 1 || modelLevelOf(*it) == 1) edges.push_back(*it);
  for (mEntityHashTableIterator it = m->beginall(2), last = m->endall(2); it != last; ++it)
    if (dim == 2 || modelLevelOf(*it) == 2) faces.push_back(*it);
  for (mLeavesIterator it = m->begin(3), last = m->end(3); it != last; ++it) regions.push_back(*it);
  // Flat records (no children), so that the count matches what is written.
  int count = 0;
  for (mEntity* r : regions)
    if (r->getType() == mEntity::TET || r->getType() == mEntity::HEX ||
        r->getType() == mEntity::PRISM)
      ++count;
  count += static_cast<int>(edges.size() + faces.size());
  out << "$ELM\n" << count << '\n';
  int number = 1;
  for (mEntity* e : edges) {
    out << number++ << " 1 " << modelIdOf(e) << " 0 2";
    writeVertexIds(out, e, 2);
    out << '\n';
  }
  for (mEntity* f : faces) {
    const int n = f->size(0) == 3 ? 3 : 4;
    out << number++ << ' ' << (n == 3 ? 2 : 3) << ' ' << modelIdOf(f) << " 0 " << n;
    writeVertexIds(out, f, n);
    out << '\n';
  }
  for (mEntity* r : regions) {
    int type = 0, n = 0;
    switch (r->getType()) {
      case mEntity::TET: type = 4; n = 4; break;
      case mEntity::HEX: type = 5; n = 8; break;
      case mEntity::PRISM: type = 6; n = 6; break;
      default: continue;
    }
    out << number++ << ' ' << type << ' ' << modelIdOf(r) << " 0 " << n;
    writeVertexIds(out, r, n);
    out << '\n';
  }
  out << "$ENDELM\n$FIN\n";
}

void KORA_Util::exportGmshFile(const char* fileName, mMesh* m) const {
  std::ofstream out(fileName ? fileName : "");
  if (!out) fail(__LINE__, mFormat("cannot open %s for writing", fileName ? fileName : "(null)"));
  exportGmshFile(out, m);
}

}  // namespace KORA
