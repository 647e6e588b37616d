// The mesh writer takes a buffered path for streams with the default
// formatting and the stream's own formatting otherwise: both must give the
// same bytes, with the stream's precision, for trees, boundary selections and
// coordinates of every shape (%g switches to exponents, negative zero, tiny
// and huge values).

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <unistd.h>
#include <cstdio>
#include <vector>
#include <set>
#include <iterator>
#include <fstream>
#include <string>

#include "KORA_MeshFiles.h"
#include "files_helpers.h"
#include "mTextWriter.h"

namespace {

using namespace KORA;
using namespace filestest;

// The text through the stream's own formatting: a locale equal to the
// classic one in every facet but not the classic one itself.
std::string throughStream(mMesh &m, bool boundary, int precision) {
  std::ostringstream out;
  out.imbue(std::locale(std::locale::classic(), new std::numpunct<char>));
  out << std::setprecision(precision);
  KORA_Util::Instance()->exportDGFile(out, &m, boundary);
  return out.str();
}

std::string buffered(mMesh &m, bool boundary, int precision) {
  std::ostringstream out;
  out << std::setprecision(precision);
  KORA_Util::Instance()->exportDGFile(out, &m, boundary);
  return out.str();
}

TEST(FilesMshWriter, BufferedAndStreamTextsAreTheSame) {
  mMesh tree(1);
  KORA_Util::Instance()->importDGFile(data("mixed_tree.msh").c_str(), &tree);
  mMesh odd(1);
  gEntity *g = odd.getGEntity(1, 2);
  odd.createVertex(1, 1.0 / 3.0, -2.0e-17, 6.02214076e23, g);
  odd.createVertex(2, -0.0, 123456.5, 1e-5, g);
  odd.createVertex(3, 1e-300, 999999.5, -0.0001, g);
  odd.createFaceWithVertices(1, 2, 3, g);
  for (mMesh *m : {&tree, &odd})
    for (bool boundary : {false, true})
      for (int precision : {6, 3, 17}) {
        const std::string a = buffered(*m, boundary, precision), b = throughStream(*m, boundary, precision);
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b) << "boundary " << boundary << ", precision " << precision;
      }
  // Spot checks of the format itself (printf's %g at precision 6).
  const std::string text = buffered(odd, false, 6);
  EXPECT_NE(text.find("1 0.333333 -2e-17 6.02214e+23\n"), std::string::npos) << text;
  EXPECT_NE(text.find("2 -0 123456 1e-05\n"), std::string::npos) << text;
  EXPECT_NE(text.find("3 1e-300 1e+06 -0.0001\n"), std::string::npos) << text;
}

std::string exact(mMesh &m) {
  std::ostringstream out;
  KORA_Util::Instance()->exportDGFile(out, &m, false, true);
  return out.str();
}

// The vertex section of an exact export, "$NOE" to "$ENDNOE".
std::string vertexSection(const std::string &text) {
  const std::size_t a = text.find("$NOE\n"), b = text.find("$ENDNOE\n");
  return a == std::string::npos || b == std::string::npos ? std::string() : text.substr(a, b - a);
}

// Exact exports repeated (a mesh written after every adaptation) keep the
// coordinates' text of vertices that stay: each text is that of the
// coordinates at the time, whatever was written before under the same ids
// (another mesh, a vertex moved, a vertex at its former place again).
TEST(FilesMshWriter, RepeatedExactExportsWriteTheCoordinatesOfTheTime) {
  mMesh a(1), b(1);
  gEntity *ga = a.getGEntity(1, 2), *gb = b.getGEntity(1, 2);
  a.createVertex(1, 1.0 / 3.0, 0.5, 0.0, ga);
  a.createVertex(2, 1.0, -0.0, 0.0, ga);
  a.createVertex(3, 0.1, 1e-7, 0.0, ga);
  a.createFaceWithVertices(1, 2, 3, ga);
  b.createVertex(1, 2.0, 0.25, 0.0, gb);
  b.createVertex(2, 3.0, 0.75, 0.0, gb);
  b.createVertex(3, 2.5, 1.5, 0.0, gb);
  b.createFaceWithVertices(1, 2, 3, gb);
  const std::string fa = "\n1 0.3333333333333333 0.5 0\n", fb = "\n1 2 0.25 0\n";
  const std::string first = exact(a);
  EXPECT_NE(first.find(fa), std::string::npos) << first;
  EXPECT_NE(first.find("\n2 1 -0 0\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\n3 0.1 1e-07 0\n"), std::string::npos) << first;
  EXPECT_EQ(exact(a), first);
  // Another mesh with the same ids, then the first again.
  const std::string other = exact(b);
  EXPECT_NE(other.find(fb), std::string::npos) << other;
  EXPECT_NE(other.find("\n3 2.5 1.5 0\n"), std::string::npos) << other;
  EXPECT_EQ(exact(a), first);
  // A vertex moved, by the last bit and by a sign, then back.
  mVertex *v = a.getVertex(1);
  ASSERT_NE(v, nullptr);
  v->move(mPoint(std::nextafter(1.0 / 3.0, 1.0), 0.5, 0.0));
  const std::string moved = exact(a);
  EXPECT_NE(moved.find("\n1 0.33333333333333337 0.5 0\n"), std::string::npos) << moved;
  v->move(mPoint(1.0 / 3.0, 0.5, -0.0));
  EXPECT_NE(exact(a).find("\n1 0.3333333333333333 0.5 -0\n"), std::string::npos);
  v->move(mPoint(1.0 / 3.0, 0.5, 0.0));
  EXPECT_EQ(exact(a), first);
  // Only the vertex section depends on the coordinates.
  EXPECT_EQ(first.substr(first.find("$ENDNOE")), moved.substr(moved.find("$ENDNOE")));
  EXPECT_NE(vertexSection(first), vertexSection(moved));
}


// The 2-D records of a text: each as its vertex ids in the listed order.
std::vector<std::vector<int>> faceRecords(const std::string &text) {
  std::vector<std::vector<int>> out;
  std::istringstream in(text.substr(text.find("$ELM\n")));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line) && line != "$ENDELM") {
    std::istringstream w(line);
    int number, type, id, children, nodes;
    w >> number >> type >> id >> children >> nodes;
    if (type != 2 && type != 3) continue;
    std::vector<int> ids(static_cast<std::size_t>(nodes));
    for (int &v : ids) w >> v;
    out.push_back(ids);
  }
  return out;
}

// Conformal remeshing makes the triangles of a plane mesh with vertices in
// either turn, and Gmsh reads the clockwise ones of a plane as inverted
// (its mesh check: "element completely inverted"). Every writer of a mesh
// file lists a plane mesh's triangles and quadrilaterals counter-clockwise
// about z, whatever their turn in memory, and the file reads back as the
// same cells; the recovery file's own section keeps the memory's order,
// which the cells' stored coefficients are expressed in.
TEST(FilesMshWriter, PlaneCellsAreWrittenCounterClockwise) {
  mMesh m(1);
  gEntity *g = m.getGEntity(1, 2);
  const double xy[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {1.5, 2}};
  for (int i = 0; i < 9; ++i) m.createVertex(i + 1, xy[i][0], xy[i][1], 0.25, g);
  m.createFaceWithVertices(1, 2, 3, g);     // counter-clockwise
  m.createFaceWithVertices(1, 4, 3, g);     // clockwise
  m.createFaceWithVertices(2, 6, 5, g);     // clockwise...
  m.createFaceWithVertices(5, 6, 8, 7, g);  // and a clockwise quadrilateral
  // Made from its edges, as the remeshing makes its triangles: clockwise.
  mEdge *a = m.createEdge(3, 6, g), *b = m.createEdge(6, 9, g), *c = m.createEdge(9, 3, g);
  m.createFaceWithEdges(c, b, a, g);
  const auto turn = [&](const std::vector<int> &ids) {
    double twice = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const double *p = xy[ids[i] - 1], *q = xy[ids[(i + 1) % ids.size()] - 1];
      twice += p[0] * q[1] - q[0] * p[1];
    }
    return twice;
  };
  const auto cells = [](const std::vector<std::vector<int>> &records) {
    std::set<std::set<int>> s;
    for (const auto &r : records) s.insert(std::set<int>(r.begin(), r.end()));
    return s;
  };
  std::set<std::set<int>> expected;
  for (mLeavesIterator it = m.begin(2); it != m.end(2); ++it) {
    std::set<int> ids;
    for (int i = 0; i < (*it)->size(0); ++i) ids.insert((*it)->get(0, i)->getId());
    expected.insert(ids);
  }
  ASSERT_EQ(expected.size(), 5u);
  int clockwiseInMemory = 0;
  for (mLeavesIterator it = m.begin(2); it != m.end(2); ++it) {
    std::vector<int> ids;
    for (int i = 0; i < (*it)->size(0); ++i) ids.push_back((*it)->get(0, i)->getId());
    clockwiseInMemory += turn(ids) < 0;
  }
  ASSERT_EQ(clockwiseInMemory, 4);  // the fixture holds what the writers must turn
  const std::string path = ::testing::TempDir() + "plane_turn_" + std::to_string(getpid()) + ".msh";
  KORA_Util::Instance()->ex_port(path.c_str(), &m, false);
  std::ifstream file(path);
  const std::string exported((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  const std::string texts[] = {exported, exact(m), buffered(m, false, 6), throughStream(m, false, 6),
                               throughStream(m, true, 6)};
  for (const std::string &text : texts) {
    const auto records = faceRecords(text);
    ASSERT_EQ(records.size(), 5u) << text;
    for (const auto &r : records) EXPECT_GT(turn(r), 0) << text;
    EXPECT_EQ(cells(records), expected) << text;
  }
  // Read back: the same cells, all counter-clockwise.
  mMesh back(1);
  readMsh(back, exported, false);
  std::vector<std::vector<int>> read;
  for (mLeavesIterator it = back.begin(2); it != back.end(2); ++it) {
    std::vector<int> ids;
    for (int i = 0; i < (*it)->size(0); ++i) ids.push_back((*it)->get(0, i)->getId());
    EXPECT_GT(turn(ids), 0);
    read.push_back(ids);
  }
  EXPECT_EQ(cells(read), expected);
  // The recovery file's section lists the cells as they are in memory.
  std::string sorted;
  mTextWriter w(sorted);
  KORA_Util::Instance()->exportDGFileSorted(w, &m);
  w.flush();
  int clockwiseSorted = 0;
  for (const auto &r : faceRecords(sorted)) clockwiseSorted += turn(r) < 0;
  EXPECT_EQ(clockwiseSorted, clockwiseInMemory);
}

}  // namespace
