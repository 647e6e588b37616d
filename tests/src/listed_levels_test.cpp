// A mesh written with every entity listed (the meshes and recovery files the
// run writes) read back puts every entity on the model entity it lay on.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KORA_MeshFiles.h"
#include "KORA_Util.h"
#include "gEntity.h"
#include "mEntity.h"
#include "mMesh.h"

using namespace KORA;

namespace {

void buildAdjacencies(mMesh& m) {
  if (m.getDim() == 3) {
    m.modifyState(3, 2, true, 0);
    m.modifyState(2, 1, true, 0);
    m.modifyState(2, 3, true, 0);
    m.modifyState(1, 2, true, 0);
  } else {
    m.modifyState(2, 1, true, 0);
    m.modifyState(1, 2, true, 0);
  }
  m.modifyState(0, 1, true, 0);
}

// "dimension:model level:model id" -> count, for vertices, edges and faces.
std::map<std::string, int> levels(mMesh& m) {
  std::map<std::string, int> out;
  for (int d = 0; d < m.getDim(); ++d)
    for (mLeavesIterator it = m.begin(d), last = m.end(d); it != last; ++it) {
      const gEntity* g = (*it)->getClassification();
      out[std::to_string(d) + ":" + (g ? std::to_string(g->getLevel()) + ":" + std::to_string(g->getId())
                                       : std::string("none"))]++;
    }
  return out;
}

// A tetrahedron cut into four at an inner vertex 5 (edges tagged 31 to 36,
// faces 21 to 24, volume 200), and a square cut into four at its centre 5 (sides 11 to 14,
// surface 100): Gmsh's layout, boundary records only.
const char* const kTets =
    "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 0.25 0.25 0.25\n$ENDNOD\n$ELM\n14\n"
    "9 1 31 1 2 1 2\n10 1 32 2 2 1 3\n11 1 33 3 2 1 4\n12 1 34 4 2 2 3\n13 1 35 5 2 2 4\n14 1 36 6 2 3 4\n"
    "1 2 21 1 3 1 2 3\n2 2 22 2 3 1 2 4\n3 2 23 3 3 1 3 4\n4 2 24 4 3 2 3 4\n"
    "5 4 200 1 4 5 2 3 4\n6 4 200 1 4 1 5 3 4\n7 4 200 1 4 1 2 5 4\n8 4 200 1 4 1 2 3 5\n$ENDELM\n";
const char* const kTriangles =
    "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0.5 0\n$ENDNOD\n$ELM\n8\n"
    "1 1 11 1 2 1 2\n2 1 12 2 2 2 3\n3 1 13 3 2 3 4\n4 1 14 4 2 4 1\n"
    "5 2 100 1 3 1 2 5\n6 2 100 1 3 2 3 5\n7 2 100 1 3 3 4 5\n8 2 100 1 3 4 1 5\n$ENDELM\n";

}  // namespace

TEST(ListedModelLevels, WrittenMeshReadsBackOnTheModelEntitiesItLayOn) {
  struct Case {
    const char* name;
    const char* text;
    std::map<std::string, int> expected;  // by hand from the fixture
  };
  const Case cases[] = {
      // Corners on one of their edges, the inner vertex in the volume; the
      // four edges to vertex 5 and the six faces at it inside.
      {"tetrahedra", kTets,
       {{"0:3:200", 1}, {"1:1:31", 1}, {"1:1:32", 1}, {"1:1:33", 1}, {"1:1:34", 1}, {"1:1:35", 1},
        {"1:1:36", 1}, {"1:3:200", 4}, {"2:2:21", 1}, {"2:2:22", 1}, {"2:2:23", 1}, {"2:2:24", 1},
        {"2:3:200", 6}}},
      // Corners on a side, the centre in the surface; the four edges to the
      // centre inside.
      {"triangles", kTriangles,
       {{"0:2:100", 1}, {"1:1:11", 1}, {"1:1:12", 1}, {"1:1:13", 1}, {"1:1:14", 1}, {"1:2:100", 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mMesh original(1);
    std::istringstream in(c.text);
    KORA_Util::Instance()->importDGFile(in, &original);
    buildAdjacencies(original);
    // A file that does not list its inner sides is left as it is.
    EXPECT_EQ(restoreListedModelLevels(&original), 0);
    std::map<std::string, int> before = levels(original);
    // The corners lie on one of their edges' model edges, whichever the
    // reader met first.
    std::map<std::string, int> rest;
    int corners = 0;
    for (const auto& [key, count] : before) {
      if (key.compare(0, 4, "0:1:") == 0)
        corners += count;
      else
        rest[key] = count;
    }
    EXPECT_EQ(rest, c.expected);
    EXPECT_EQ(corners, 4);

    std::ostringstream written;
    KORA_Util::Instance()->exportDGFile(written, &original, false);
    // Walked in the tables' order, or taken from the lists of the entities
    // the reader made: the same entities move, onto the same places.
    int moved[2] = {0, 0};
    for (bool listed : {false, true}) {
      SCOPED_TRACE(listed ? "listed" : "walked");
      mMesh back(1);
      std::istringstream again(written.str());
      std::vector<mEntity*> made[4];
      KORA_Util::Instance()->importDGFile(again, &back, made);
      buildAdjacencies(back);
      const std::vector<mEntity*>* every[4] = {nullptr, nullptr, nullptr, nullptr};
      if (listed) {
        // Every edge and face of the written mesh has its record.
        for (int d = 1; d < back.getDim(); ++d) {
          ASSERT_EQ(made[d].size(), static_cast<std::size_t>(back.size(d)));
          every[d] = &made[d];
        }
      }
      moved[listed] = restoreListedModelLevels(&back, every);
      EXPECT_GT(moved[listed], 0);
      EXPECT_EQ(levels(back), before);
    }
    EXPECT_EQ(moved[0], moved[1]);
  }
}

namespace {

// Two elements of two materials (100 and 200) that share a side, given by no
// record: two triangles across the diagonal of the unit square, two
// tetrahedra on either side of the triangle 1 2 3.
const char* const kTwoTriangles =
    "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOD\n$ELM\n6\n"
    "1 1 11 1 2 1 2\n2 1 12 2 2 2 3\n3 1 13 3 2 3 4\n4 1 14 4 2 4 1\n"
    "5 2 100 1 3 1 2 3\n6 2 200 2 3 1 3 4\n$ENDELM\n";
const char* const kTwoTets =
    "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 0 0 -1\n$ENDNOD\n$ELM\n2\n"
    "1 4 100 1 4 1 2 3 4\n2 4 200 2 4 1 3 2 5\n$ENDELM\n";

// The model entity of the side between the two elements.
const gEntity* sharedSide(mMesh& m) {
  const int dim = m.getDim();
  for (mLeavesIterator it = m.begin(dim - 1), last = m.end(dim - 1); it != last; ++it)
    if ((*it)->size(dim) == 2) return (*it)->getClassification();
  return nullptr;
}

}  // namespace

// The side between two materials lies on the larger's region whichever
// element made it, so that a mesh written with every side, read back, puts it
// there again (a 3-D view draws it otherwise); one that the remeshing put on
// a model entity of its own (the smaller id, one level below) stays there.
TEST(ListedModelLevels, SideBetweenTwoMaterialsReadsBackWhereItLay) {
  for (const char* text : {kTwoTriangles, kTwoTets}) {
    for (bool remeshed : {false, true}) {
      SCOPED_TRACE(std::string(text == kTwoTets ? "tetrahedra" : "triangles") +
                   (remeshed ? ", remeshed" : ""));
      mMesh original(1);
      std::istringstream in(text);
      KORA_Util::Instance()->importDGFile(in, &original);
      buildAdjacencies(original);
      const int dim = original.getDim();
      const int level = remeshed ? dim - 1 : dim, id = remeshed ? 100 : 200;
      settleMaterialInterfaces(&original);
      if (remeshed) classifyModelInterfaces(&original);
      const gEntity* g = sharedSide(original);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->getLevel(), level);
      EXPECT_EQ(g->getId(), id);
      // Settled once: nothing moves again.
      EXPECT_EQ(settleMaterialInterfaces(&original), 0);

      std::ostringstream written;
      KORA_Util::Instance()->exportDGFile(written, &original, false);
      mMesh back(1);
      std::istringstream again(written.str());
      KORA_Util::Instance()->importDGFile(again, &back);
      buildAdjacencies(back);
      restoreListedModelLevels(&back);
      settleMaterialInterfaces(&back);
      g = sharedSide(back);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->getLevel(), level);
      EXPECT_EQ(g->getId(), id);
    }
  }
}
