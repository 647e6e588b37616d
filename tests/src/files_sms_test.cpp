// Reader of ".sms" mesh text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "files_helpers.h"
#include "mEdge.h"
#include "mFace.h"
#include "mTet.h"
#include "mesh_fixtures.h"

namespace {

using namespace KORA;
using namespace filestest;

struct BadSms {
  const char* name;
  std::string text;
  const char* message;
};

class FilesSms : public InTempDir {
 protected:
  void read(mMesh& m, const std::string& text) {
    writeFile("m.sms", text);
    KORA_Util::Instance()->importSmsFile("m.sms", &m);
  }
  // Each file is refused with its message; with noRegions, no region of it stays.
  void expectRefused(const std::vector<BadSms>& cases, bool noRegions) {
    for (const BadSms& c : cases) {
      mMesh m(1);
      bool thrown = false;
      const std::string printed = meshtest::expectMeshException([&] { read(m, c.text); }, &thrown);
      EXPECT_TRUE(thrown) << c.name;
      EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
      if (noRegions) {
        EXPECT_EQ(m.size(3), 0) << c.name;
      }
    }
  }
};

// The unit tetrahedron: vertices on model vertices 1..4 (vertex 4 on a model
// edge, with its parameter), six edges of which the last three lie on the
// model region, four faces on model faces or the region, one region.
const char* kTet =
    "sms 2\n"
    "1 4 6 4 0\n"
    "1 0 0 0 0 0\n"
    "2 0 0 1 0 0\n"
    "3 0 0 0 1 0\n"
    "7 1 0 0 0 1 0.5\n"
    "5 1 1 2 0 1 0.25\n"
    "5 1 2 3 0 0\n"
    "6 1 3 1 0 2 0.1 0.2\n"
    "9 3 1 4 0 0\n"
    "9 3 2 4 0 0\n"
    "9 3 3 4 0 0\n"
    "8 2 3 1 2 3 1 0.5 0.5 4\n"
    "9 3 3 1 5 -4 0\n"
    "9 3 3 2 6 -5 0\n"
    "8 2 3 3 4 -6 0\n"
    "11 4 1 2 3 4 0\n";

TEST_F(FilesSms, TetrahedronFromItsFaces) {
  mMesh m(1);
  read(m, kTet);
  EXPECT_EQ(m.size(0), 4);
  EXPECT_EQ(m.size(1), 3);  // edges on model regions are not created
  EXPECT_EQ(m.size(2), 2);  // nor faces on model regions
  ASSERT_EQ(m.size(3), 1);
  mEntity* t = *m.beginall(3);
  EXPECT_EQ(t->getClassification()->getId(), 11);
  EXPECT_EQ(t->getClassification()->getLevel(), 3);
  EXPECT_NEAR(Volume(static_cast<mTet*>(t)), 1.0 / 6.0, 1e-15);
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(t->get(0, i)->getId());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(m.getVertex(4)->getClassification()->getLevel(), 1);
  EXPECT_EQ(m.getVertex(4)->getClassification()->getId(), 7);
  EXPECT_EQ(m.getEdge(m.getVertex(3), m.getVertex(1))->getClassification()->getId(), 6);
}

TEST_F(FilesSms, EmptySlotsAndReversedEdgesInATwoDimensionalFile) {
  mMesh m(1);
  // Vertex slot 2 is empty; the triangle uses edge 3 stored as (1, 3)
  // reversed, so its third vertex is 3, the start of the reversed edge; the
  // quadrilateral follows its four edges.
  read(m,
       "sms 2\n0 2 6 5 0\n"
       "1 0 0 0 0 0\n"
       "0\n"
       "2 0 0 1 0 0\n"
       "3 0 0 1 1 0\n"
       "4 0 0 0 1 0\n"
       "5 1 1 3 0 0\n"
       "5 1 3 4 0 0\n"
       "5 1 1 4 0 0\n"
       "5 1 4 5 0 0\n"
       "5 1 5 1 0 0\n"
       "0\n"
       "8 2 3 1 2 -3 0\n"
       "8 2 4 1 2 4 5 0\n");
  EXPECT_EQ(m.size(0), 4);
  EXPECT_NE(m.getVertex(1), nullptr);
  EXPECT_EQ(m.getVertex(2), nullptr);
  EXPECT_NE(m.getVertex(3), nullptr);
  EXPECT_EQ(m.size(2), 2);
  mEntity* tri = m.getTri(m.getVertex(1), m.getVertex(3), m.getVertex(4));
  ASSERT_NE(tri, nullptr);
  EXPECT_EQ(tri->get(0, 0)->getId(), 1);
  EXPECT_EQ(tri->get(0, 1)->getId(), 3);
  EXPECT_EQ(tri->get(0, 2)->getId(), 4);
  mEntity* quad = m.getQuad(m.getVertex(1), m.getVertex(3), m.getVertex(4), m.getVertex(5));
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->getType(), mEntity::QUAD);
  EXPECT_EQ(m.getDim(), 2);
}

TEST_F(FilesSms, MalformedFilesThrowAClearException) {
  const std::string head = "sms 2\n0 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n";
  const std::string edges = "5 1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n";
  const std::string kFace = "8 2 3 1 2 3 0\n";
  const std::vector<BadSms> cases = {
      {"five edges", "sms 2\n0 1 0 0 0\n8 2 5 1 2 3 4 5 0\n",
       "wrong number of edges on a face in loadSmsFile"},
      {"dimension 7", "sms 2\n0 0 0 1 0\n1 7 0 0 0 0\n", "unknown tag in sms loadSmsFile"},
      {"vertex beyond the table", "sms 2\n0 0 1 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n"
                                  "5 1 1 9 0 0\n", "edge 1 names vertex 9"},
      {"empty vertex slot", "sms 2\n0 0 1 2 0\n1 0 0 0 0 0\n0\n5 2 1 2 0 0\n",
       "edge 1 names vertex 2"},
      {"edge number 0", head + edges + "8 2 3 1 2 0 0\n", "face 1 names edge 0"},
      {"edge beyond the table", head + edges + "8 2 3 1 2 -99 0\n", "face 1 names edge -99"},
      {"truncated", "sms 2\n0 0 0 2 0\n1 0 0 0 0\n", "the file ends"},
      {"word for a number", "sms 2\n0 0 0 1 0\n1 0 zero 0 0 0\n", "found \"zero\""},
      {"negative count", "sms 2\n0 0 0 -1 0\n", "negative count"},
      {"coordinate not a number", "sms 2\n0 0 0 2 0\n1 0 0 0 0 0\n1 0 0 1 nan 0\n",
       "vertex 2 has a coordinate that is not a finite number (1 nan 0)"},
      {"infinite coordinate", "sms 2\n0 0 0 1 0\n1 0 0 -inf 0 0\n",
       "vertex 1 has a coordinate that is not a finite number (-inf 0 0)"},
      // Classification dimensions out of 0..3, and negative parameter group
      // counts, that no parameter read would reveal.
      {"edge on dimension -1", head + "5 -1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n" + kFace,
       "edge 1 is classified on a model entity of dimension -1 (0 to 3)"},
      {"edge on dimension 9", head + "5 1 1 2 0 0\n5 9 2 3 0 0\n5 1 3 1 0 0\n" + kFace,
       "edge 2 is classified on a model entity of dimension 9 (0 to 3)"},
      {"negative parameter groups", head + "5 1 1 2 0 -2\n5 1 2 3 0 0\n5 1 3 1 0 0\n" + kFace,
       "edge 1 has -2 groups of parameters"},
      {"face on dimension 4", head + edges + "8 4 3 1 2 3 0\n",
       "face 1 is classified on a model entity of dimension 4 (0 to 3)"},
      // A boundary edge or face whose vertex is classified on a model entity of
      // higher dimension (a wall vertex left on the region).
      {"wall vertex on the region",
       "sms 2\n0 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n9 3 0 0 1 0\n"
       "5 1 1 2 0 0\n5 2 2 3 0 0\n5 2 3 1 0 0\n" + kFace,
       "face 1 is classified on a model entity of dimension 2, but its vertex 3 is classified on "
       "dimension 3"},
      {"edge vertex on a face", "sms 2\n0 0 1 2 0\n1 0 0 0 0 0\n8 2 0 1 0 0 0.5 0.5 0\n5 1 1 2 0 0\n",
       "edge 1 is classified on a model entity of dimension 1, but its vertex 2 is classified on "
       "dimension 2"},
      // Records beyond the header's counts: a count cut short (one digit of
      // a damaged header) would drop the rest of the mesh without a word.
      {"a face more than counted", "sms 2\n0 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n"
                                   "5 1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n8 2 3 1 2 3 0\n"
                                   "8 2 3 -3 -2 -1 0\n",
       "the file holds more records than its header counts (regions 0, faces 1, edges 3, vertices "
       "3): \"8\" follows the last one"},
      {"the region of an uncounted tetrahedron",
       std::string(kTet).replace(6, 9, "0 4 6 4 0"),
       "the file holds more records than its header counts (regions 0, faces 4, edges 6, vertices "
       "4): \"11\" follows the last one"},
  };
  expectRefused(cases, false);
}

TEST_F(FilesSms, RegionsAreCheckedAgainstTheFaceTable) {
  const std::string head = "sms 2\n1 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n"
                           "5 1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n8 2 3 1 2 3 0\n";
  const std::vector<BadSms> cases = {
      {"face number beyond the table", head + "11 4 1 7 1 1 0\n", "region 1 names face 7"},
      {"two equal faces", head + "11 4 1 1 1 1 0\n", "do not span a tetrahedron"},
      {"five faces", head + "11 5 1 1 1 1 1 0\n", "region 1 has 5 faces"},
  };
  expectRefused(cases, true);
  mMesh m(1);
  bool thrown = false;
  const std::string printed = meshtest::expectMeshException(
      [&] { KORA_Util::Instance()->importSmsFile("absent.sms", &m); }, &thrown);
  EXPECT_TRUE(thrown);
  EXPECT_NE(printed.find("unable to open file in loadSmsFile"), std::string::npos);
}

TEST_F(FilesSms, HeaderCountsSizeTheTablesOnlyWhenTheFileCanHoldThem) {
  struct Case {
    const char* name;
    std::string text;
    std::array<int, 4> buckets;
    bool fails;
  };
  const std::vector<Case> cases = {
      // Three buckets per announced vertex, edge, face and region.
      {"tetrahedron", kTet, {12, 18, 12, 3}, false},
      // A count of 0 leaves the start size.
      {"no regions", "sms 2\n0 0 0 2 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n", {6, 70, 120, 60}, false},
      // 36 bytes that announce two thousand million vertices, or counts whose
      // sum and triples pass the integer range: nothing is claimed, the read
      // ends where the records do, and the vertex read stays.
      {"false vertex count", "sms 2\n0 0 0 2000000000 0\n1 0 0 0 0 0",
       {10, 70, 120, 60}, true},
      {"counts past the integer range",
       "sms 2\n2147483647 2147483647 2147483647 2147483647 0\n1 0 0 0 0 0\n",
       {10, 70, 120, 60}, true},
  };
  for (const Case& c : cases) {
    mMesh m(1);
    bool thrown = false;
    const std::string printed = meshtest::expectMeshException([&] { read(m, c.text); }, &thrown);
    EXPECT_EQ(thrown, c.fails) << c.name << ": " << printed;
    if (c.fails) {
      EXPECT_NE(printed.find("the file ends"), std::string::npos) << c.name;
    }
    for (int d = 0; d < 4; ++d)
      EXPECT_EQ(m.getEntities().table().bucketCount(d), c.buckets[d]) << c.name << " dim " << d;
    EXPECT_NE(m.getVertex(1), nullptr) << c.name;
  }
}

// The reader's message says where to look: the line of the word at fault
// (or the file's last line when it ends early) and the file. Lines end in
// "\n" or "\r\n".
TEST_F(FilesSms, ErrorsNameTheLineAndTheFile) {
  const std::string head = "sms 2\n0 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n";
  const std::string edges = "5 1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n";
  std::string crlf = head + edges + "8 2 3 1 2 0 0\n";
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
    crlf.insert(at, "\r");
  const std::vector<BadSms> cases = {
      {"empty file", "", "the format name is expected in loadSmsFile (line 1 of m.sms)"},
      {"cut short after a line end", "sms 2\n0 0 0 2 0\n1 0 0 0 0\n",
       "a coordinate is expected in loadSmsFile (line 3 of m.sms)"},
      {"cut short inside a line", "sms 2\n0 0 0 2 0\n1 0 0 0 0 0\n2 0 0",
       "a coordinate is expected in loadSmsFile (line 4 of m.sms)"},
      {"word for a number", "sms 2\n0 0 0 1 0\n\n1 0 zero 0 0 0\n", "(line 4 of m.sms)"},
      {"edge number 0", head + edges + "8 2 3 1 2 0 0\n", "face 1 names edge 0"},
      {"edge number 0, its line", head + edges + "8 2 3 1 2 0 0\n", "(line 9 of m.sms)"},
      {"edge number 0, CRLF", crlf, "(line 9 of m.sms)"},
      {"vertex on dimension 5", "sms 2\n0 0 0 2 0\n1 0 0 0 0 0\n1 5 0 0 0 0\n",
       "vertex 2 is classified on a model entity of dimension 5 (0 to 3) (line 4 of m.sms)"},
      {"face of five edges", head + edges + "8 2 5 1 2 3 1 2 0\n", "face 1 has 5 (3 or 4)"},
      {"a face more than counted", head + edges + "8 2 3 1 2 3 0\n\n8 2 3 -3 -2 -1 0\n",
       "\"8\" follows the last one in loadSmsFile (line 11 of m.sms)"},
      // A Gmsh file under the extension: its section header was passed over
      // as the format name and its counts read as the header's.
      {"a sectioned mesh under the name", "$NOD\n1\n1 0 0 0\n$ENDNOD\n$ELM\n0\n$ENDELM\n",
       "the file begins with \"$NOD\", a section of the \".msh\" layout, not the header of an \".sms\" "
       "file: name it with the extension \".msh\" in loadSmsFile (line 1 of m.sms)"},
      {"a word of 300 characters", "sms 2\n0 0 0 1 0\n1 0 0 " + std::string(300, '7') + " 0 0\n",
       "a word longer than 255 characters"},
  };
  expectRefused(cases, false);
  // A folder under the name opens, and its read fails: told as such, not as
  // a file that ends where its format name is expected.
  ASSERT_EQ(mkdir("folder.sms", 0755), 0);
  mMesh m(1);
  bool thrown = false;
  const std::string printed = meshtest::expectMeshException(
      [&] { KORA_Util::Instance()->importSmsFile("folder.sms", &m); }, &thrown);
  EXPECT_TRUE(thrown);
  EXPECT_NE(printed.find("folder.sms cannot be read: Is a directory"), std::string::npos) << printed;
}

// A number is one word however many digits it is written with: 0.5 with 80
// zeros after it, and 1 with 70 leading zeros, are the vertex (0.5, 1, 0).
// Split into two words, the rest of the file was read one field off.
TEST_F(FilesSms, LongNumbersAreReadWhole) {
  const std::string x = "0.5" + std::string(80, '0'), y = std::string(70, '0') + "1";
  mMesh m(1);
  read(m, "sms 2\n0 0 0 2 0\n1 0 0 " + x + " " + y + " 0\n2 0 0 1 1 0\n");
  ASSERT_EQ(m.size(0), 2);
  const mVertex* v = m.getVertex(1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->point()(0), 0.5);
  EXPECT_EQ(v->point()(1), 1.0);
  EXPECT_EQ(v->point()(2), 0.0);
  ASSERT_NE(m.getVertex(2), nullptr);
}

// True when the file holds the unit tetrahedron of kTet and nothing more.
bool readsAsTheUnitTet(const std::string& name) {
  mMesh m(1);
  KORA_Util::Instance()->importSmsFile(name.c_str(), &m);
  if (m.size(0) != 4 || m.size(1) != 3 || m.size(2) != 2 || m.size(3) != 1) return false;
  mEntity* t = *m.beginall(3);
  std::vector<int> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(t->get(0, i)->getId());
  std::sort(ids.begin(), ids.end());
  return ids == std::vector<int>{1, 2, 3, 4} &&
         std::abs(Volume(static_cast<mTet*>(t)) - 1.0 / 6.0) < 1e-15 &&
         t->getClassification()->getId() == 11;
}

// A region record names its four faces. Only the first two were looked at:
// a third or fourth face number beyond the table, or one that is no face of
// the tetrahedron (a record shifted by damage), was passed without a word.
// The faces in another order or with signs read as the same tetrahedron.
TEST_F(FilesSms, EveryFaceOfARegionIsATriangleOfItsTetrahedron) {
  const std::string text = kTet;
  const std::string region = "11 4 1 2 3 4 0\n";
  ASSERT_EQ(text.substr(text.size() - region.size()), region);
  const std::string head = text.substr(0, text.size() - region.size());
  const std::vector<BadSms> cases = {
      {"third face beyond the table", head + "11 4 1 2 9 4 0\n", "region 1 names face 9"},
      {"fourth face 0", head + "11 4 1 2 3 0 0\n", "region 1 names face 0"},
      {"a face twice", head + "11 4 1 2 3 3 0\n",
       "region 1: face 3 is not one of the faces of the tetrahedron that faces 1 and 2 span "
       "(vertices 1 2 3 4)"},
      {"the first face again", head + "11 4 1 2 1 4 0\n", "region 1: face 1 is not one of the faces"},
  };
  expectRefused(cases, true);
  for (const char* faces : {"11 4 1 2 3 4 0\n", "11 4 2 1 4 3 0\n", "11 4 -1 2 -3 -4 0\n"}) {
    writeFile("t.sms", head + faces);
    EXPECT_TRUE(readsAsTheUnitTet("t.sms")) << faces;
  }
}

// Groups of parameters on model vertices and regions hold no number, so a
// count of them says nothing about the file's length: the unit tetrahedron
// whose records on the region announce 2^31 - 1 such groups (and 120 more
// edge records like them) is read as the plain one. Read in a child that an
// alarm ends, so that a reader that counts through the groups fails the test
// instead of holding it for minutes.
TEST_F(FilesSms, GroupsThatHoldNoNumberAreNotCountedThrough) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string name = data("sms_idle_parameter_groups.sms");
  EXPECT_EXIT(
      {
        alarm(30);
        endChild(readsAsTheUnitTet(name) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FilesSms, ImportByNameWritesTheTopology) {
  writeFile("tet.sms", kTet);
  mMesh m(1);
  KORA_Util::Instance()->import("tet.sms", &m);
  EXPECT_EQ(m.size(3), 1);
  EXPECT_FALSE(readFile("topo.dat").empty());
}

}  // namespace
