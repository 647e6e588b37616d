// The buffered mesh writer on a mesh large enough for its walks to run ahead
// of the entities they visit (hundreds of roots per dimension, trees two
// levels deep in part of the mesh): its text must be that of the stream's
// own formatting, and the element section must count its own records. The
// text writer's string destination must give the text a stream gets, across
// its block size.

#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "files_helpers.h"
#include "mTextWriter.h"

namespace {

using namespace KORA;
using namespace filestest;

// The upward adjacencies that refinement walks.
void makeRefinable(mMesh &m) {
  m.modifyState(2, 1, true, 0);
  m.modifyState(1, 2, true, 0);
  m.modifyState(0, 1, true, 0);
}

// An n x n grid of quadrilaterals on the unit square with its boundary lines
// on four model edges and its corners on model vertices.
std::string gridText(int n) {
  std::ostringstream t;
  const int nv = (n + 1) * (n + 1);
  const auto id = [n](int i, int j) { return 1 + i + j * (n + 1); };
  t << "$NOD\n" << nv << "\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) t << id(i, j) << ' ' << double(i) / n << ' ' << double(j) / n << " 0\n";
  t << "$ENDNOD\n$ELM\n" << 4 + 4 * n + n * n << "\n";
  int k = 1;
  const int corners[4] = {id(0, 0), id(n, 0), id(n, n), id(0, n)};
  for (int c = 0; c < 4; ++c) t << k++ << " 15 " << 201 + c << " 1 1 " << corners[c] << "\n";
  for (int i = 0; i < n; ++i) {
    t << k++ << " 1 101 1 2 " << id(i, 0) << ' ' << id(i + 1, 0) << "\n";
    t << k++ << " 1 102 1 2 " << id(n, i) << ' ' << id(n, i + 1) << "\n";
    t << k++ << " 1 103 1 2 " << id(i + 1, n) << ' ' << id(i, n) << "\n";
    t << k++ << " 1 104 1 2 " << id(0, i + 1) << ' ' << id(0, i) << "\n";
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      t << k++ << " 3 1 1 4 " << id(i, j) << ' ' << id(i + 1, j) << ' ' << id(i + 1, j + 1) << ' '
        << id(i, j + 1) << "\n";
  t << "$ENDELM\n";
  return t.str();
}

double centreX(mEntity *e) {
  double x = 0.0;
  const int nv = e->size(0);
  for (int i = 0; i < nv; ++i) x += static_cast<mVertex *>(e->get(0, i))->point()(0);
  return x / nv;
}

std::string withFormatting(mMesh &m, bool boundary, int precision, bool ownLocale) {
  std::ostringstream out;
  // A locale equal to the classic one but not it sends the writer to the
  // stream's own formatting.
  if (ownLocale) out.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
  out << std::setprecision(precision);
  KORA_Util::Instance()->exportDGFile(out, &m, boundary);
  return out.str();
}

TEST(FilesMshWriterWalk, RefinedGridTextIsTheStreamsAndCountsItsRecords) {
  mMesh m(1);
  readMsh(m, gridText(24));
  makeRefinable(m);
  // The left half once, then its left quarter a second time.
  ScriptedCallback first([&](mEntity *e) { return m.getRefinementLevel(e) == 0 && centreX(e) < 0.5 ? 1 : 0; });
  m.refunref(first);
  ScriptedCallback second([&](mEntity *e) { return m.getRefinementLevel(e) == 1 && centreX(e) < 0.25 ? 1 : 0; });
  m.refunref(second);
  ASSERT_EQ(countLeaves(m, 2), 24 * 12 + 24 * 6 * 4 + 24 * 6 * 4 * 4);

  for (bool boundary : {false, true})
    for (int precision : {6, 17}) {
      const std::string text = withFormatting(m, boundary, precision, false);
      EXPECT_EQ(text, withFormatting(m, boundary, precision, true))
          << "boundary " << boundary << ", precision " << precision;
      // The element section: its count, then records numbered 1, 2, ... in
      // order, as many as the count says.
      const std::size_t at = text.find("$ELM\n");
      ASSERT_NE(at, std::string::npos);
      std::istringstream section(text.substr(at + 5));
      int count = 0;
      section >> count;
      std::string line;
      std::getline(section, line);
      int records = 0;
      while (std::getline(section, line) && line != "$ENDELM") {
        std::istringstream r(line);
        int number = 0;
        r >> number;
        ASSERT_EQ(number, ++records) << line;
      }
      EXPECT_EQ(line, "$ENDELM");
      EXPECT_EQ(records, count);
      // Every vertex of every level is written.
      EXPECT_NE(text.find("$NOE\n" + std::to_string(m.size(0)) + "\n"), std::string::npos);
    }
}

TEST(FilesMshWriterWalk, FacesWithoutVertexListsTakeTheirVerticesFromTheirEdges) {
  // Triangles and quadrilaterals whose edges run both ways round them,
  // refined twice in part, then without their vertex lists: their records
  // read the vertices through the edges (each vertex the one an edge shares
  // with the previous edge).
  mMesh m(1);
  readMsh(m,
          "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n6 2 1 0\n7 1 2 0\n$ENDNOD\n"
          "$ELM\n5\n1 3 1 1 4 1 2 5 4\n2 3 1 1 4 3 6 5 2\n3 2 1 1 3 4 5 7\n4 2 1 1 3 6 7 5\n"
          "5 1 7 1 2 3 2\n$ENDELM\n");
  makeRefinable(m);
  ScriptedCallback first([&](mEntity *e) { return m.getRefinementLevel(e) == 0 ? 1 : 0; });
  m.refunref(first);
  ScriptedCallback second([&](mEntity *e) { return m.getRefinementLevel(e) == 1 && centreX(e) < 1.0 ? 1 : 0; });
  m.refunref(second);
  // Faces known by their edges alone.
  m.modifyState(2, 0, false, 0);
  int throughEdges = 0;
  for (auto it = m.beginall(2), last = m.endall(2); it != last; ++it)
    if (!(*it)->isAdjacencyCreated(0)) ++throughEdges;
  ASSERT_GT(throughEdges, 0);

  for (bool boundary : {false, true}) {
    const std::string text = withFormatting(m, boundary, 6, false);
    EXPECT_EQ(text, withFormatting(m, boundary, 6, true)) << "boundary " << boundary;
    // Every face record lists distinct vertices, each on the face's edges:
    // a quadrilateral's records give 4 ids, a triangle's 3.
    std::istringstream lines(text.substr(text.find("$ELM\n")));
    std::string line;
    int faces = 0;
    while (std::getline(lines, line)) {
      std::istringstream r(line);
      int number = 0, type = 0, model = 0, children = 0, nodes = 0;
      if (!(r >> number >> type >> model >> children >> nodes) || (type != 2 && type != 3)) continue;
      ++faces;
      EXPECT_EQ(nodes, type == 2 ? 3 : 4) << line;
      std::set<int> ids;
      int id = 0;
      while (r >> id) ids.insert(id);
      EXPECT_EQ(static_cast<int>(ids.size()), nodes) << line;
      EXPECT_EQ(ids.count(0), 0u) << line;
    }
    // A record for every face of every tree: the 4 roots, their 16
    // children and 4 grandchildren for each of the S children split again,
    // where the leaves are the 16 - S unsplit children and the 4 S
    // grandchildren.
    const int split = (countLeaves(m, 2) - 16) / 3;
    EXPECT_GT(split, 0);
    EXPECT_EQ(faces, 4 + 16 + 4 * split) << text;
  }
}

// The element section of an exact export (the records of trees unchanged
// since the last exact export are kept from it), and of the stream's own
// formatting, which makes every record afresh.
std::string keptElements(mMesh &m, bool boundary) {
  std::ostringstream out;
  KORA_Util::Instance()->exportDGFile(out, &m, boundary, true);
  const std::string text = out.str();
  return text.substr(std::min(text.find("$ELM\n"), text.size()));
}

std::string freshElements(mMesh &m, bool boundary) {
  const std::string text = withFormatting(m, boundary, 17, true);
  return text.substr(std::min(text.find("$ELM\n"), text.size()));
}

TEST(FilesMshWriterWalk, KeptTreeRecordsAreTheFreshOnesAfterEveryChange) {
  // Two meshes exported in turn, one of them refined and coarsened in
  // varying parts (scripted at random with a fixed seed) between exports,
  // a face reclassified inside a refined tree, and an export that fails:
  // every exact export's element section is the one made afresh.
  mMesh m(1), other(1);
  readMsh(m, gridText(12));
  readMsh(other, gridText(5));
  for (mMesh *x : {&m, &other}) {
    makeRefinable(*x);
  }
  unsigned state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 16;
  };
  // The last export of each check is of the whole mesh: the next check's
  // first export takes the trees that the change between them left alone.
  auto check = [&](const std::string &when) {
    for (bool boundary : {true, false}) {
      const std::string fresh = freshElements(m, boundary);
      EXPECT_EQ(keptElements(m, boundary), fresh) << when << ", boundary " << boundary;
      EXPECT_EQ(keptElements(m, boundary), fresh) << when << ", boundary " << boundary << ", again";
    }
  };
  check("as read");
  EXPECT_EQ(keptElements(other, false), freshElements(other, false)) << "the other mesh";
  EXPECT_EQ(keptElements(m, false), freshElements(m, false)) << "after the other mesh";
  EXPECT_EQ(keptElements(other, false), freshElements(other, false)) << "the other mesh again";
  check("after the other mesh again");
  for (int pass = 0; pass < 8; ++pass) {
    std::map<mEntity *, int> chosen;
    const bool refining = pass % 3 != 2;
    ScriptedCallback cb([&](mEntity *e) {
      auto at = chosen.find(e);
      if (at != chosen.end()) return at->second;
      int a = 0;
      const mAdjacencyContainer *c = e->getAdjacencyList(e->getLevel());
      if (!c || c->size() == 0) {
        if (refining && m.getRefinementLevel(e) < 3 && next() % 4 == 0) a = 1;
      } else if (next() % (refining ? 4 : 2) == 0) {
        a = -1;
      }
      chosen.emplace(e, a);
      return a;
    });
    m.refunref(cb);
    check("pass " + std::to_string(pass));
  }
  // A leaf two levels down classified on another model face: its record and
  // its ancestors' carry the new id.
  mEntity *deep = nullptr;
  for (auto it = m.begin(2), last = m.end(2); it != last && !deep; ++it)
    if (m.getRefinementLevel(*it) >= 2) deep = *it;
  ASSERT_NE(deep, nullptr);
  const std::string before = keptElements(m, false);
  deep->classify(m.getGEntity(7, 2));
  EXPECT_NE(keptElements(m, false), before);
  check("a leaf classified anew");
  // An export into a stream without a buffer fails; the next ones are whole.
  std::ostream broken(nullptr);
  KORA_Util::Instance()->exportDGFile(broken, &m, false, true);
  ScriptedCallback more([&](mEntity *e) { return m.getRefinementLevel(e) == 0 && next() % 3 == 0 ? 1 : 0; });
  m.refunref(more);
  check("after a failed export");
}

TEST(FilesMshWriterWalk, WholeExportsInARowTakeTheRootsFromTheLastOne) {
  // Exact exports of the whole mesh one after the other, the mesh refined
  // and coarsened between them (scripted at random, fixed seeds) and nothing
  // else exported: each takes its roots from the last one's and the tables'
  // changes since (roots made by splits, gone with merges, the tables
  // resized as they grow), and its element section must be the one made
  // afresh. Quadrilaterals, triangles and tetrahedra: the inner edges (and
  // in 3-D the inner faces) of a split element are roots of their own.
  struct Case {
    const char *name;
    bool grid;
    int dim;
  };
  for (const Case &c : {Case{"quadrilaterals", true, 2}, Case{"square_tris.msh", false, 2},
                        Case{"cube_tets.msh", false, 3}}) {
    SCOPED_TRACE(c.name);
    mMesh m(1);
    if (c.grid)
      readMsh(m, gridText(10));
    else
      KORA_Util::Instance()->importDGFile(data(c.name).c_str(), &m);
    for (int d = c.dim; d >= 1; --d)
      for (int u = 0; u < d; ++u) m.modifyState(d, u, true, 0);
    for (int d = 0; d < c.dim; ++d)
      for (int u = d + 1; u <= c.dim; ++u) m.modifyState(d, u, true, 0);
    unsigned state = 777u;
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return state >> 16;
    };
    EXPECT_EQ(keptElements(m, false), freshElements(m, false)) << "as read";
    int changed = 0;
    for (int pass = 0; pass < 9; ++pass) {
      const bool refining = pass % 3 != 2;
      const int before = countLeaves(m, c.dim);
      std::map<mEntity *, int> chosen;
      ScriptedCallback cb([&](mEntity *e) {
        auto at = chosen.find(e);
        if (at != chosen.end()) return at->second;
        int a = 0;
        const mAdjacencyContainer *l = e->getAdjacencyList(e->getLevel());
        if (!l || l->size() == 0) {
          if (refining && m.getRefinementLevel(e) < 2 && next() % 5 == 0) a = 1;
        } else if (next() % (refining ? 4 : 2) == 0) {
          a = -1;
        }
        chosen.emplace(e, a);
        return a;
      });
      m.refunref(cb);
      changed += countLeaves(m, c.dim) != before;
      EXPECT_EQ(keptElements(m, false), freshElements(m, false)) << "pass " << pass;
    }
    EXPECT_GE(changed, 6);  // the passes did split and merge
  }
}

TEST(FilesMshWriterWalk, TreesKeptAcrossManyExportsReplayTheirOwnRecords) {
  // A band of the grid refined two levels deep while the rest is coarsened
  // back, the band moving at every pass: each export writes the band's
  // trees anew and replays the others, so the records of dropped trees pile
  // up and the held ones are moved together again and again (a boundary
  // export now and then holds only the boundary's trees). Every exact export
  // must be the one made afresh.
  mMesh m(1);
  readMsh(m, gridText(24));
  makeRefinable(m);
  for (int pass = 0; pass < 24; ++pass) {
    const double lo = (pass % 6) / 6.0, hi = lo + 1.0 / 6.0;
    const auto inBand = [&](mEntity *e) {
      const double x = centreX(e);
      return x >= lo && x < hi;
    };
    ScriptedCallback cb([&](mEntity *e) {
      const mAdjacencyContainer *c = e->getAdjacencyList(e->getLevel());
      if (!c || c->size() == 0) return m.getRefinementLevel(e) < 2 && inBand(e) ? 1 : 0;
      return inBand(e) ? 0 : -1;
    });
    m.refunref(cb);
    if (pass % 5 == 4) {
      EXPECT_EQ(keptElements(m, true), freshElements(m, true)) << "pass " << pass << ", boundary";
    }
    EXPECT_EQ(keptElements(m, false), freshElements(m, false)) << "pass " << pass;
  }
}

TEST(FilesMshWriterWalk, StringDestinationHoldsWhatAStreamGets) {
  // Beyond one block of the writer (1 MiB), with numbers across block ends.
  std::string held;
  std::ostringstream streamed;
  {
    mTextWriter a(held), b(streamed);
    for (int i = 0; i < 40000; ++i)
      for (mTextWriter *w : {&a, &b}) {
        w->putInt(i * 7919LL - 500000);
        w->put(' ');
        w->putGeneral(i / 7.0, 6);
        w->put(" | ");
        w->putScientific(i * 1e-3 - 50.0);
        w->put('\n');
      }
    EXPECT_TRUE(a.flush());
    EXPECT_TRUE(b.flush());
  }
  EXPECT_GT(held.size(), std::size_t(1) << 20);
  EXPECT_EQ(held, streamed.str());
  // A text of more than a block, put whole between small pieces, arrives
  // in its place.
  std::ostringstream joined;
  {
    mTextWriter w(joined);
    w.put("head ");
    w.putInt(12);
    w.put(held);
    w.put(" tail");
  }
  EXPECT_EQ(joined.str(), "head 12" + held + " tail");
  EXPECT_EQ(held.substr(0, held.find('\n', held.find('\n') + 1)),
            "-500000 0 | -5.0000000000000000e+01\n-492081 0.142857 | -4.9999000000000002e+01");
}

}  // namespace
