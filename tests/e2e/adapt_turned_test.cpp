// Hierarchical adaptation decides from the solution alone, not from where
// the mesh lies or how its elements are numbered: a density bump carried by
// a stream across a strip of triangles, run again on the strip turned by a
// quarter turn (the bump and the stream turned with it) and on the strip
// mirrored (its triangles then listed clockwise), refines and coarsens the
// same cells at every adaptation, and the runs keep the same number of
// degrees of freedom at every step.

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "leaf_triangles.h"

namespace {

using namespace e2e;

using Map = std::function<Point2(Point2)>;

// The mesh text with every vertex moved by f (the element records kept).
std::string movedMesh(const std::string &text, const Map &f) {
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  bool nodes = false;
  while (std::getline(in, line)) {
    if (line == "$NOD") {
      out << line << "\n";
      std::getline(in, line);  // the count
      out << line << "\n";
      nodes = true;
      continue;
    }
    if (line == "$ENDNOD") nodes = false;
    if (nodes) {
      std::istringstream w(line);
      long id;
      double x, y, z;
      if (w >> id >> x >> y >> z) {
        const Point2 p = f({x, y});
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%ld %.17g %.17g %.17g", id, p.x, p.y, z);
        line = buffer;
      }
    }
    out << line << "\n";
  }
  return out.str();
}

// The cells of a that no cell of b matches within 1e-9, b's centroids taken
// back through `back` first.
int unmatched(const LeafCells &a, const LeafCells &b, const Map &back) {
  std::vector<Point2> others;
  for (const Point2 &p : b.centre) others.push_back(back(p));
  int missing = 0;
  for (const Point2 &p : a.centre) {
    bool found = false;
    for (const Point2 &q : others)
      if (std::fabs(p.x - q.x) < 1e-9 && std::fabs(p.y - q.y) < 1e-9) {
        found = true;
        break;
      }
    missing += found ? 0 : 1;
  }
  return missing;
}

// The parameter file of the bump at (cx, cy) carried by the stream (u, v)
// on "m.msh", adapted every 0.1 to two levels.
std::string bumpRun(double cx, double cy, double u, double v) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "Mesh = \"m.msh\";\nTend = 0.4;\nLimiter = 0;\nRecoverSamplingPeriod = 0;\n"
                "H_Refinement = 1;\nH_SamplePeriod = 0.1;\nH_MaxLevelOfRefinement = 2;\n"
                "Function {\n"
                " DensityInit[] = 1 + 0.5 * Exp[-(($X - %.17g)^2 + ($Y - %.17g)^2) / 0.01];\n"
                " PressureInit[] = 1;\n VelocityInit[] = Vector[%g, %g, 0];\n"
                " DensityBnd[] = 1;\n PressureBnd[] = 1;\n VelocityBnd[] = Vector[%g, %g, 0];\n}\n",
                cx, cy, u, v, u, v);
  return text;
}

std::vector<int> dofsColumn(const std::string &log) {
  std::vector<int> dofs;
  for (const std::string &l : lines(log)) dofs.push_back(std::atoi(l.c_str()));
  return dofs;
}

TEST(AdaptationOnAMovedMesh, TurnedAndMirroredStripsRefineTheSameCells) {
  // 24 x 12 squares of [0, 2] x [0, 1] cut in two: triangles of area 1/288.
  const double coarseArea = 1.0 / 288.0;
  ScratchDir plain;
  makeMesh(plain / "m.msh", "tri", 24, 12, 0, 2, 0, 1, {11, 12, 13, 14, 100});
  const std::string mesh = readFile(plain / "m.msh");
  writeFile(plain / "p.par", bumpRun(0.4, 0.45, 1, 0));
  const Result base = runProgram(plain.path(), "p.par");
  ASSERT_EQ(base.status, 0) << base.out << base.err;
  const std::vector<int> baseDofs = dofsColumn(readFile(plain / "DG.log"));

  struct Case {
    const char *name;
    Map to, back;
    Point2 stream;
  };
  const Case cases[] = {
      {"a quarter turn", [](Point2 p) { return Point2{1.0 - p.y, p.x}; },
       [](Point2 p) { return Point2{p.y, 1.0 - p.x}; }, {0, 1}},
      {"mirrored", [](Point2 p) { return Point2{p.x, 1.0 - p.y}; },
       [](Point2 p) { return Point2{p.x, 1.0 - p.y}; }, {1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(dir / "m.msh", movedMesh(mesh, c.to));
    const Point2 centre = c.to({0.4, 0.45});
    writeFile(dir / "p.par", bumpRun(centre.x, centre.y, c.stream.x, c.stream.y));
    const Result r = runProgram(dir.path(), "p.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(dofsColumn(readFile(dir / "DG.log")), baseDofs);
    int snapshots = 0;
    for (int n = 0; exists(plain / ("refined-" + std::to_string(n) + ".msh")); ++n, ++snapshots) {
      const std::string name = "refined-" + std::to_string(n) + ".msh";
      SCOPED_TRACE(name);
      ASSERT_TRUE(exists(dir / name));
      const LeafCells a = leafTriangles(readFile(plain / name), coarseArea);
      const LeafCells b = leafTriangles(readFile(dir / name), coarseArea);
      EXPECT_GT(a.refinedCount(), 0);
      EXPECT_EQ(a.centre.size(), b.centre.size());
      EXPECT_EQ(a.refinedCount(), b.refinedCount());
      EXPECT_EQ(unmatched(a, b, c.back), 0);
    }
    // The adaptations before the run and one after each 0.1 of it.
    EXPECT_GE(snapshots, 4);
  }
}

}  // namespace
