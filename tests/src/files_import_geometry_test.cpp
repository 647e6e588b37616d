// A mesh read for its geometry alone: the model topology and "topo.dat" are
// made again unless the file holds the bytes of the last import's file,
// unchanged since that import.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files_helpers.h"
#include "mesh_fixtures.h"

namespace {

using namespace KORA;
using namespace filestest;
namespace fs = std::filesystem;

class FilesImportGeometry : public InTempDir {};

// Two triangles on the unit square, one boundary edge.
const char* kSquare =
    "$NOE\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOE\n"
    "$ELM\n3\n1 2 7 0 3 1 2 3\n2 2 7 0 3 1 3 4\n3 1 4 0 2 1 2\n$ENDELM\n";
// The same length, one coordinate moved: (1, 1) becomes (1, 2).
const char* kMoved =
    "$NOE\n4\n1 0 0 0\n2 1 0 0\n3 1 2 0\n4 0 1 0\n$ENDNOE\n"
    "$ELM\n3\n1 2 7 0 3 1 2 3\n2 2 7 0 3 1 3 4\n3 1 4 0 2 1 2\n$ENDELM\n";
// A single triangle: another size.
const char* kOne = "$NOE\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$ENDNOE\n$ELM\n1\n1 2 7 0 3 1 2 3\n$ENDELM\n";

// The sum of the vertices' coordinates, exact for these small integers.
double coordinateSum(const mMesh& m) {
  double s = 0.0;
  for (auto it = m.beginall(0); it != m.endall(0); ++it) {
    const mPoint p = static_cast<mVertex*>(*it)->point();
    s += p(0) + p(1) + p(2);
  }
  return s;
}

TEST_F(FilesImportGeometry, TopologyIsMadeAgainUnlessTheBytesAreThoseOfTheLastImport) {
  struct Case {
    const char* what;
    // Runs after "run.msh" (kSquare) was imported and topo.dat removed;
    // leaves the file to read for its geometry as "sample.msh".
    std::function<void()> prepare;
    bool topologyMade;
    int faces;
    double coordinates;  // sum over the vertices read
  };
  const auto touchRunFile = [] {
    fs::last_write_time("run.msh", fs::last_write_time("run.msh") + std::chrono::seconds(10));
  };
  const std::vector<Case> cases = {
      {"a copy under another name", [] { fs::copy_file("run.msh", "sample.msh"); }, false, 2, 4.0},
      {"one byte changed, same size", [] { writeFile("sample.msh", kMoved); }, true, 2, 5.0},
      {"another size", [] { writeFile("sample.msh", kOne); }, true, 1, 2.0},
      {"the same bytes, the run's file touched since its import",
       [&] {
         fs::copy_file("run.msh", "sample.msh");
         touchRunFile();
       },
       true, 2, 4.0},
      {"the same bytes, the run's file removed since",
       [] {
         fs::copy_file("run.msh", "sample.msh");
         fs::remove("run.msh");
       },
       true, 2, 4.0},
  };
  for (const Case& c : cases) {
    fs::remove("sample.msh");
    writeFile("run.msh", kSquare);
    mMesh run(1);
    KORA_Util::Instance()->import("run.msh", &run);
    ASSERT_TRUE(fs::exists("topo.dat")) << c.what;
    fs::remove("topo.dat");
    c.prepare();
    mMesh sample(1);
    KORA_Util::Instance()->importGeometry("sample.msh", &sample);
    EXPECT_EQ(fs::exists("topo.dat"), c.topologyMade) << c.what;
    EXPECT_EQ(sample.size(2), c.faces) << c.what;
    EXPECT_EQ(sample.size(0), c.faces + 2) << c.what;
    EXPECT_EQ(coordinateSum(sample), c.coordinates) << c.what;
  }
}

// The run's own file read again for its geometry, and the same bytes after a
// failed import (which leaves no last import to share).
TEST_F(FilesImportGeometry, ItsOwnFileSharesAFailedImportDoesNot) {
  writeFile("run.msh", kSquare);
  mMesh run(1);
  KORA_Util::Instance()->import("run.msh", &run);
  fs::remove("topo.dat");
  mMesh again(1);
  KORA_Util::Instance()->importGeometry("run.msh", &again);
  EXPECT_FALSE(fs::exists("topo.dat"));
  EXPECT_EQ(again.size(2), 2);

  mMesh none(1);
  bool thrown = false;
  meshtest::expectMeshException([&] { KORA_Util::Instance()->import("absent.msh", &none); }, &thrown);
  EXPECT_TRUE(thrown);
  mMesh after(1);
  KORA_Util::Instance()->importGeometry("run.msh", &after);
  EXPECT_TRUE(fs::exists("topo.dat"));
  EXPECT_EQ(after.size(2), 2);
}

// A mesh read from a file stands for a second read of the same bytes only
// while its elements are those read: with one made or deleted since (even
// put back), for another mesh, other bytes or a touched file, it does not.
TEST_F(FilesImportGeometry, AMeshHoldsTheLastImportWhileItsElementsAreThoseRead) {
  struct Case {
    const char* what;
    // Runs after "run.msh" (kSquare) was imported into run; gives the mesh
    // and the file name to ask about.
    std::function<std::pair<mMesh*, const char*>(mMesh& run, mMesh& other)> prepare;
    bool holds;
    const char* file = kSquare;  // run.msh
  };
  const std::vector<Case> cases = {
      {"as read", [](mMesh& run, mMesh&) { return std::make_pair(&run, "run.msh"); }, true},
      {"a copy under another name",
       [](mMesh& run, mMesh&) {
         fs::copy_file("run.msh", "sample.msh");
         return std::make_pair(&run, "sample.msh");
       },
       true},
      {"the same file through a link",
       [](mMesh& run, mMesh&) {
         fs::create_symlink("run.msh", "sample.msh");
         return std::make_pair(&run, "sample.msh");
       },
       true},
      {"its edges made (not its elements)",
       [](mMesh& run, mMesh&) {
         run.modifyState(2, 1);
         run.modifyState(0, 1);
         return std::make_pair(&run, "run.msh");
       },
       true},
      {"another mesh read from the same bytes",
       [](mMesh&, mMesh& other) {
         KORA_Util::Instance()->importGeometry("run.msh", &other);
         return std::make_pair(&other, "run.msh");
       },
       false},
      {"a triangle added",
       [](mMesh& run, mMesh&) {
         run.createVertex(5, 2, 0, 0, nullptr);
         run.createFaceWithVertices(2, 5, 3, nullptr);
         return std::make_pair(&run, "run.msh");
       },
       false},
      {"a triangle deleted and made again",
       [](mMesh& run, mMesh&) {
         mEntity* t = *run.beginall(2);
         int ids[3];
         for (int i = 0; i < 3; ++i) ids[i] = t->get(0, i)->getId();
         run.DEL(t);
         run.createFaceWithVertices(ids[0], ids[1], ids[2], nullptr);
         return std::make_pair(&run, "run.msh");
       },
       false},
      {"one byte changed, same size",
       [](mMesh& run, mMesh&) {
         writeFile("sample.msh", kMoved);
         return std::make_pair(&run, "sample.msh");
       },
       false},
      {"the file touched since",
       [](mMesh& run, mMesh&) {
         fs::last_write_time("run.msh", fs::last_write_time("run.msh") + std::chrono::seconds(10));
         return std::make_pair(&run, "run.msh");
       },
       false},
      {"no mesh", [](mMesh&, mMesh&) { return std::make_pair(static_cast<mMesh*>(nullptr), "run.msh"); }, false},
      {"a tetrahedron (a read of solids may write to standard output)",
       [](mMesh& run, mMesh&) { return std::make_pair(&run, "run.msh"); }, false,
       "$NOE\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOE\n$ELM\n1\n1 4 7 0 4 1 2 3 4\n$ENDELM\n"},
  };
  for (const Case& c : cases) {
    fs::remove("sample.msh");
    writeFile("run.msh", c.file);
    mMesh run(1), other(1);
    KORA_Util::Instance()->import("run.msh", &run);
    const auto [mesh, name] = c.prepare(run, other);
    EXPECT_EQ(KORA_Util::Instance()->holdsLastImport(name, mesh), c.holds) << c.what;
  }
}

}  // namespace
