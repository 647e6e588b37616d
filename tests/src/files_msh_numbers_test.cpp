// Integers of element records in their various written forms, in files long
// enough that the reader holds many characters past each of them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files_helpers.h"
#include "mesh_fixtures.h"

namespace {

using namespace KORA;
using namespace filestest;

// Builds a file of five vertex records, including ids 123456789 and 1234567890, and one element
// record "1 2 1 0 3" (number 1, type 2, model 1, child field 0, three node ids) that is followed
// by the caller's id text.
std::string triangleFile(const std::string& nodeIds) {
  return "$NOE\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n123456789 1 1 0\n1234567890 2 1 0\n$ENDNOE\n"
         "$ELM\n1\n1 2 1 0 3 " + nodeIds + "\n$ENDELM\n" + std::string(400, '\n');
}

TEST(FilesMshNumbers, EveryWrittenFormOfAnIdNamesItsVertex) {
  struct Case {
    const char* ids;
    std::set<int> vertices;
  };
  const std::vector<Case> cases = {
      {"1 2 3", {1, 2, 3}},
      {"000000001 000000002 3", {1, 2, 3}},       // nine digits, zeros ahead
      {"0000000001 +2 00000000003", {1, 2, 3}},   // ten and more digits, a plus sign
      {"123456789 2 3", {123456789, 2, 3}},       // the largest of nine digits written
      {"1234567890 1\t3", {1234567890, 1, 3}},    // ten digits, a tab after
      {"1 2 000000000000000000000000000000000000000003", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Each case is read twice, with readMsh's oneWay flag off and then on, so both read paths must
    // agree.
    for (bool oneWay : {false, true}) {
      mMesh m(1);
      readMsh(m, triangleFile(c.ids), oneWay);
      // ASSERT rather than EXPECT, because the next line dereferences the first face and needs one
      // to exist.
      ASSERT_EQ(m.size(2), 1) << c.ids;
      mEntity* f = *m.beginall(2);
      std::set<int> got;
      // A set compares the ids whatever order the face keeps its vertices in.
      for (int i = 0; i < 3; ++i) got.insert(f->get(0, i)->getId());
      EXPECT_EQ(got, c.vertices) << c.ids << (oneWay ? " (one-way)" : "");
    }
  }
}

TEST(FilesMshNumbers, IdsThatAreNoIntegerOrNoVertexThrow) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"1 2 2147483648", "cannot read a node id in section $ELM of the mesh file: found \"2147483648\""},
      {"1 2 12x", "cannot read a node id in section $ELM of the mesh file: found \"12x\""},
      {"1 2 3.0", "cannot read a node id in section $ELM of the mesh file: found \"3.0\""},
      {"1 2 -2", "an element record names vertex -2, which no vertex record gives, in section $ELM "
                 "of the mesh file at line 11"},
      {"1 2 4", "an element record names vertex 4, which no vertex record gives"},
  };
  for (const auto& c : cases) {
    for (bool oneWay : {false, true}) {
      mMesh m(1);
      bool thrown = false;
      const std::string printed =
          meshtest::expectMeshException([&] { readMsh(m, triangleFile(c.first), oneWay); }, &thrown);
      EXPECT_TRUE(thrown) << c.first;
      EXPECT_NE(printed.find(c.second), std::string::npos) << c.first << ": " << printed;
    }
  }
}

}  // namespace
