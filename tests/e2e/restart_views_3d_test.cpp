// The views of a restarted 3-D run: a face view draws the faces on the
// surface of the domain, before a restart and after it. The recovery file
// names each face's model entity by its id alone; a face between two cells
// of the region, or between two regions that meet with no record of their
// faces, must not come back as a face of the model.

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The vertices of the triangles of the first view in a view file, one vector
// of nine coordinates per triangle.
std::vector<std::vector<double>> firstViewTriangles(const std::string &text) {
  std::vector<std::vector<double>> out;
  std::istringstream in(text);
  std::string line;
  int views = 0;
  while (std::getline(in, line)) {
    if (line.rfind("View", 0) == 0 && ++views > 1) break;
    if (line.rfind("ST (", 0) != 0) continue;
    std::string coords = line.substr(4, line.find(')') - 4);
    std::replace(coords.begin(), coords.end(), ',', ' ');
    std::istringstream c(coords);
    std::vector<double> v(9);
    for (double &x : v) c >> x;
    out.push_back(v);
  }
  return out;
}

// Does the triangle lie in one face of the unit cube?
bool onTheCubeSurface(const std::vector<double> &t) {
  for (int axis = 0; axis < 3; ++axis)
    for (double side : {0.0, 1.0}) {
      bool all = true;
      for (int k = 0; k < 3; ++k) all = all && std::abs(t[3 * k + axis] - side) < 1e-9;
      if (all) return true;
    }
  return false;
}

// Runs problem 14 on the mesh to its end and again from a recovery file,
// and gives the triangles of the last sample's face view of both runs.
void restartedFaceViews(const std::string &mesh, std::vector<std::vector<double>> &before,
                        std::vector<std::vector<double>> &after) {
  const std::string run = "m.msh -problem 14 -order 1 -tend 0.1 -outputdt 0.02";
  const std::string rc = "time.recoverSamplingPeriod 2\n";

  ScratchDir full, again;
  for (const ScratchDir *d : {&full, &again}) {
    writeFile(*d / "m.msh", mesh);
    writeFile(*d / ".dgrc", rc);
  }
  Result r = runProgram(full.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  writeFile(again / "dg-recov-2.dat", readFile(full / "dg-recov-2.dat"));
  r = runProgram(again.path(), run + " -restart 2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The last sample is written after the restart in both runs.
  const std::string name = "burgers-sample5function.pos";
  before = firstViewTriangles(readFile(full / name));
  after = firstViewTriangles(readFile(again / name));
}

TEST(RecoveryViews3d, FaceViewsDrawTheSurfaceAfterARestart) {
  const std::string mesh = readFile(std::string(DG_TEST_DATA) + "/unit_cube_tet2.msh");
  ASSERT_FALSE(mesh.empty());
  // One volume, and two that meet at x = 0.5 without a record of the faces
  // between them: inner faces either way.
  for (const std::string &m : {mesh, withSecondRegion(mesh, 0.5, 200)}) {
    SCOPED_TRACE(m == mesh ? "one volume" : "two volumes");
    ASSERT_EQ(m == mesh, m.find(" 4 200 200 4 ") == std::string::npos);
    std::vector<std::vector<double>> before, after;
    restartedFaceViews(m, before, after);
    // The face view covers the 48 boundary triangles of the cube, each drawn
    // as the same sub-triangles, and nothing inside.
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.size() % 48, 0u);
    EXPECT_EQ(after.size(), before.size());
    for (const auto &t : after) {
      ASSERT_TRUE(onTheCubeSurface(t)) << "a triangle inside the cube, at " << t[0] << " " << t[1]
                                       << " " << t[2];
    }
  }
}

}  // namespace
