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
#include <string>

#include "KORA_MeshFiles.h"
#include "files_helpers.h"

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

}  // namespace
