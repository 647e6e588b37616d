// Reader of ".sms" mesh text: vertices, edges, faces and tetrahedra, each
// classified on the model entity (id, dimension) given in the file. Geometric
// parameters are read and dropped. Every field is read through a width-limited
// token and every reference is checked against the tables before use.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "gEntity.h"
#include "mException.h"
#include "mMesh.h"
#include "mVertex.h"

namespace KORA {

namespace {

const char* const kSource = "src/mSMS";

[[noreturn]] void fail(int line, const std::string& text) {
  throw new mException(line, kSource, text.c_str());
}

// Counts of a stream whose size is not known size the tables up to this many
// entities; beyond it they grow as the records come.
const long long kPresize = 1 << 22;

// The characters left in the file, or -1 when it is not a regular file.
long long charactersLeft(std::FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long pos = std::ftell(f);
  return pos < 0 ? -1 : static_cast<long long>(st.st_size) - pos;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

class SmsScanner {
 public:
  SmsScanner(std::FILE* f, const char* name) : f_(f), name_(name) {}

  // Fails naming the line of the last word read (or where the file ended)
  // and the file: the reader's words alone do not say where to look.
  [[noreturn]] void fail(int line, const std::string& text) const {
    KORA::fail(line, text + mFormat(" (line %lld of %s)", line_, name_.c_str()));
  }

  // One white-space separated word.
  std::string word(const char* what) {
    if (!next()) ended(what);
    return buf_;
  }

  int integer(const char* what) {
    const char* t = token(what);
    int v = 0;
    const char* b = *t == '+' ? t + 1 : t;
    auto r = std::from_chars(b, t + len_, v);
    if (r.ec != std::errc() || r.ptr != t + len_) bad(what, t);
    return v;
  }

  double real(const char* what) {
    const char* t = token(what);
    double v = 0.0;
    const char* b = *t == '+' ? t + 1 : t;
    auto r = std::from_chars(b, t + len_, v);
    if (r.ec != std::errc() || r.ptr != t + len_) bad(what, t);
    return v;
  }

  // One group of geometric parameters of a model entity of dimension dim.
  void parameters(int dim) {
    switch (dim) {
      case 0:
      case 3:
        return;
      case 1:
        real("a parameter");
        return;
      case 2:
        real("a parameter");
        real("a parameter");
        integer("a parameter");
        return;
      default:
        fail(__LINE__, "unknown tag in sms loadSmsFile");
    }
  }

  // The first word after the last record (its first 40 characters), or an
  // empty text at the end of the file (white space follows the records in
  // every file written).
  std::string rest() {
    if (!next()) return std::string();
    return std::string(buf_, std::min<std::size_t>(len_, 40));
  }

  // The n groups of an edge or face record. A group of dimension 0 or 3
  // holds no number: a count of any size is passed over at once, not taken
  // as that many reads of nothing (2^31 of them took seconds per record).
  void parameterGroups(int dim, int n) {
    if (dim == 0 || dim == 3) return;
    for (int g = 0; g < n; ++g) parameters(dim);
  }

 private:
  // Reads the next word into buf_; false at the end of the file. A read
  // error (a directory under the name) is told as such, not as a file that
  // ends early.
  bool next() {
    int c;
    while ((c = getc_unlocked(f_)) != EOF && std::isspace(c)) {
      if (c == '\n') ++ends_;
      last_ = c;
    }
    line_ = ends_ + 1;
    if (c == EOF) {
      // A file that ends with a line end ends on the line before.
      if (last_ == '\n' && ends_ > 0) line_ = ends_;
      readError();
      return false;
    }
    len_ = 0;
    do {
      // No number takes this many characters; the word is not split into
      // two, which would shift every field after it.
      if (len_ == sizeof buf_ - 1) {
        buf_[40] = '\0';
        fail(__LINE__, mFormat("a word longer than %zu characters, \"%s...\", in loadSmsFile",
                               sizeof buf_ - 1, buf_));
      }
      buf_[len_++] = static_cast<char>(c);
    } while ((c = getc_unlocked(f_)) != EOF && !std::isspace(c));
    buf_[len_] = '\0';
    last_ = c;
    if (c == '\n') ++ends_;
    if (c == EOF) readError();
    return true;
  }
  void readError() const {
    if (std::ferror(f_))
      KORA::fail(__LINE__, mFormat("%s cannot be read: %s", name_.c_str(), std::strerror(errno)));
  }
  const char* token(const char* what) {
    if (!next()) ended(what);
    return buf_;
  }
  [[noreturn]] void ended(const char* what) const {
    fail(__LINE__, mFormat("the file ends where %s is expected in loadSmsFile", what));
  }
  [[noreturn]] void bad(const char* what, const char* t) const {
    fail(__LINE__, mFormat("cannot read %s in loadSmsFile: found \"%s\"", what, t));
  }

  std::FILE* f_;
  std::string name_;
  char buf_[256];
  std::size_t len_ = 0;
  long long ends_ = 0;  // line ends passed
  long long line_ = 1;  // the line of the last word read
  int last_ = EOF;      // the last character read
};

}  // namespace

void KORA_Util::importSmsFile(const char* fileName, mMesh* m) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName ? fileName : "", "r"));
  if (!file) fail(__LINE__, "unable to open file in loadSmsFile");
  SmsScanner in(file.get(), fileName ? fileName : "");

  // Any word names the format, but not a section header: a file of the
  // sectioned ".msh" layout under this extension would be read as counts.
  const std::string format = in.word("the format name");
  if (format[0] == '$')
    in.fail(__LINE__, mFormat("the file begins with \"%s\", a section of the \".msh\" layout, not "
                             "the header of an \".sms\" file: name it with the extension \".msh\" "
                             "in loadSmsFile", format.substr(0, 40).c_str()));
  in.integer("the format version");
  const int nRegions = in.integer("the region count");
  const int nFaces = in.integer("the face count");
  const int nEdges = in.integer("the edge count");
  const int nVertices = in.integer("the vertex count");
  in.integer("the fifth count");
  if (nRegions < 0 || nFaces < 0 || nEdges < 0 || nVertices < 0)
    in.fail(__LINE__, mFormat("negative count in the header (%d %d %d %d) in loadSmsFile", nRegions,
                          nFaces, nEdges, nVertices));
  // Three buckets per announced entity. A record takes at least two
  // characters (a model id and a blank), so counts that the rest of the file
  // cannot hold are false: they size nothing, the read fails where the
  // records end, and a small damaged file claims no memory. Of a stream of
  // unknown size, counts are believed up to a bound.
  const long long counts[4] = {nVertices, nEdges, nFaces, nRegions};
  const long long left = charactersLeft(file.get());
  const long long records = counts[0] + counts[1] + counts[2] + counts[3];
  const bool believable = left >= 0 ? records <= (left + 1) / 2 : records <= kPresize;
  for (int d = 0; d < 4; ++d)
    if (counts[d] && believable)
      m->getEntities().resize(
          d, static_cast<int>(std::min<long long>(3 * counts[d], std::numeric_limits<int>::max())));
  // The tables by record number grow as the records come.
  auto room = [&](long long c) { return static_cast<std::size_t>(believable ? c + 1 : 1); };

  // Vertex section: record k makes the vertex with id k.
  std::vector<mVertex*> vertex(1, nullptr);
  vertex.reserve(room(nVertices));
  for (int k = 1; k <= nVertices; ++k) {
    vertex.push_back(nullptr);
    const int id = in.integer("a model entity id");
    if (!id) continue;
    const int dim = in.integer("a classification dimension");
    if (dim < 0 || dim > 3)
      in.fail(__LINE__, mFormat("unknown tag in sms loadSmsFile: vertex %d is classified on a "
                               "model entity of dimension %d (0 to 3)", k, dim));
    in.integer("a vertex field");
    const double x = in.real("a coordinate");
    const double y = in.real("a coordinate");
    const double z = in.real("a coordinate");
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
      in.fail(__LINE__, mFormat("vertex %d has a coordinate that is not a finite number (%g %g %g) "
                            "in loadSmsFile", k, x, y, z));
    vertex[k] = m->createVertex(k, x, y, z, m->getGEntity(id, dim));
    in.parameters(dim);
  }
  // A mesh entity lies on a model entity of dimension 0 to 3; its groups of
  // geometric parameters are counted from 0.
  auto checkClassification = [&](const char* kind, int k, int dim, int groups) {
    if (dim < 0 || dim > 3)
      in.fail(__LINE__, mFormat("%s %d is classified on a model entity of dimension %d (0 to 3) in "
                            "loadSmsFile", kind, k, dim));
    if (groups < 0)
      in.fail(__LINE__,
              mFormat("%s %d has %d groups of parameters in loadSmsFile", kind, k, groups));
  };
  // A vertex of an edge or face on the model's boundary lies on that model
  // entity or its closure: classified on a dimension no higher. One left on
  // the region would let the remesher move the boundary.
  auto checkClosure = [&](const char* kind, int k, int dim, int v) {
    const int level = vertex[v]->getClassification()->getLevel();
    if (level > dim)
      in.fail(__LINE__, mFormat("%s %d is classified on a model entity of dimension %d, but its "
                            "vertex %d is classified on dimension %d, in loadSmsFile", kind, k,
                            dim, v, level));
  };
  auto vertexNumber = [&](int k, int v) {
    if (v < 1 || v > nVertices || !vertex[v])
      in.fail(__LINE__, mFormat("edge %d names vertex %d, which the file does not define, in "
                            "loadSmsFile", k, v));
    return v;
  };

  // Edge section: the vertex pair of every edge record; edges on model
  // vertices and edges are created.
  struct Pair {
    int a = 0, b = 0;
    bool set = false;
  };
  std::vector<Pair> edges(1);
  edges.reserve(room(nEdges));
  for (int k = 1; k <= nEdges; ++k) {
    edges.emplace_back();
    const int id = in.integer("a model entity id");
    if (!id) continue;
    const int dim = in.integer("a classification dimension");
    const int a = vertexNumber(k, in.integer("a vertex number"));
    const int b = vertexNumber(k, in.integer("a vertex number"));
    in.integer("an edge field");
    const int n = in.integer("a parameter group count");
    checkClassification("edge", k, dim, n);
    edges[k] = {a, b, true};
    if (dim <= 1) {
      checkClosure("edge", k, dim, a);
      checkClosure("edge", k, dim, b);
      m->createEdge(vertex[a], vertex[b], m->getGEntity(id, dim));
    }
    in.parameterGroups(dim, n);
  }

  // Face section: vertex j is the start of edge j in its direction of use.
  struct Quad {
    int v[4] = {0, 0, 0, 0};
    int n = 0;
  };
  std::vector<Quad> faces(1);
  faces.reserve(room(nFaces));
  for (int k = 1; k <= nFaces; ++k) {
    faces.emplace_back();
    const int id = in.integer("a model entity id");
    if (!id) continue;
    const int dim = in.integer("a classification dimension");
    const int nbEdges = in.integer("an edge count");
    if (nbEdges != 3 && nbEdges != 4)
      in.fail(__LINE__, mFormat("wrong number of edges on a face in loadSmsFile: face %d has %d "
                               "(3 or 4)", k, nbEdges));
    Quad q;
    q.n = nbEdges;
    for (int j = 0; j < nbEdges; ++j) {
      const int e = in.integer("an edge number");
      const long long a = e < 0 ? -static_cast<long long>(e) : e;
      if (e == 0 || a > nEdges || !edges[a].set)
        in.fail(__LINE__, mFormat("face %d names edge %d, which the file does not define, in "
                              "loadSmsFile", k, e));
      q.v[j] = e > 0 ? edges[a].a : edges[a].b;
    }
    const int n = in.integer("a parameter group count");
    checkClassification("face", k, dim, n);
    faces[k] = q;
    if (dim <= 2) {
      for (int j = 0; j < nbEdges; ++j) checkClosure("face", k, dim, q.v[j]);
      gEntity* g = m->getGEntity(id, dim);
      if (nbEdges == 3)
        m->createFaceWithVertices(vertex[q.v[0]], vertex[q.v[1]], vertex[q.v[2]], g);
      else
        m->createFaceWithVertices(vertex[q.v[0]], vertex[q.v[1]], vertex[q.v[2]], vertex[q.v[3]],
                                  g);
    }
    in.parameterGroups(dim, n);
  }
  std::vector<Pair>().swap(edges);

  // Region section: tetrahedra, from their first face and the vertex of their
  // second face that is not on the first.
  for (int k = 1; k <= nRegions; ++k) {
    const int id = in.integer("a model entity id");
    if (!id) continue;
    const int nbFaces = in.integer("a face count");
    if (nbFaces != 4)
      in.fail(__LINE__, mFormat("region %d has %d faces: only tetrahedra (4 faces) are read in "
                            "loadSmsFile", k, nbFaces));
    int f[4];
    for (int j = 0; j < 4; ++j) f[j] = in.integer("a face number");
    in.integer("a region field");
    // All four faces are triangles of the file; the first two make the
    // tetrahedron, the other two must close it.
    for (int j = 0; j < 4; ++j) {
      const long long a = f[j] < 0 ? -static_cast<long long>(f[j]) : f[j];
      if (a < 1 || a > nFaces || faces[a].n != 3)
        in.fail(__LINE__, mFormat("region %d names face %d, which is no triangle of the file, in "
                              "loadSmsFile", k, f[j]));
      f[j] = static_cast<int>(a);
    }
    const Quad& first = faces[f[0]];
    const Quad& second = faces[f[1]];
    int fourth = 0;
    for (int j = 0; j < 3; ++j) {
      const int v = second.v[j];
      if (v != first.v[0] && v != first.v[1] && v != first.v[2]) fourth = v;
    }
    if (!fourth)
      in.fail(__LINE__, mFormat("region %d: faces %d and %d do not span a tetrahedron in "
                               "loadSmsFile",
                            k, f[0], f[1]));
    const int corners[4] = {first.v[0], first.v[1], first.v[2], fourth};
    for (int j = 2; j < 4; ++j) {
      const Quad& q = faces[f[j]];
      const bool closes = std::all_of(q.v, q.v + 3, [&](int v) {
        return std::find(corners, corners + 4, v) != corners + 4;
      });
      if (!closes || f[j] == f[0] || f[j] == f[1] || f[2] == f[3])
        in.fail(__LINE__, mFormat("region %d: face %d is not one of the faces of the tetrahedron "
                                 "that faces %d and %d span (vertices %d %d %d %d) in loadSmsFile",
                                 k, f[j], f[0], f[1], corners[0], corners[1], corners[2], corners[3]));
    }
    m->createTetWithVertices(vertex[first.v[0]], vertex[first.v[1]], vertex[first.v[2]],
                             vertex[fourth], m->getGEntity(id, 3));
  }
  // The header's counts end the file: records beyond them (a count cut
  // short, the file's damaged header) would be dropped without a word and the
  // run go on over part of the mesh.
  const std::string more = in.rest();
  if (!more.empty())
    in.fail(__LINE__, mFormat("the file holds more records than its header counts (regions %d, "
                             "faces %d, edges %d, vertices %d): \"%s\" follows the last one in "
                             "loadSmsFile", nRegions, nFaces, nEdges, nVertices, more.c_str()));
  file.reset();
  classifyUnclassifiedVerices(m);
}

}  // namespace KORA
