// Probes on the faces, edges and vertices that cells of a three-dimensional
// mesh share. The unit cube is cut in 2 x 2 x 2 cubes, as hexahedra or as six
// tetrahedra each, and the density is constant in each cube, 1 + i + 2 j + 4 k
// for cube (i, j, k): a probe reads exactly the value of the cell it is given.
// Vertex (i, j, k) has the id 1 + i + 3 j + 9 k, so the cell whose sorted
// vertex ids come first is one of the cube lowest in every direction where
// the point is shared: a coordinate of 0.5 counts in the lower cube, one of
// 1 (the boundary) in the upper one. Every row of every sample holds it.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

int vertexId(int i, int j, int k) { return 1 + i + 3 * j + 9 * k; }

// The 2 x 2 x 2 grid of the unit cube, in hexahedra or in tetrahedra (six
// around each cube's diagonal from its corner (i, j, k)), region 300.
std::string cubeGrid(bool tets) {
  std::string nodes, cells;
  char line[160];
  for (int k = 0; k <= 2; ++k)
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= 2; ++i) {
        std::snprintf(line, sizeof line, "%d %g %g %g\n", vertexId(i, j, k), 0.5 * i, 0.5 * j, 0.5 * k);
        nodes += line;
      }
  int count = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const int c[8] = {vertexId(i, j, k),         vertexId(i + 1, j, k),     vertexId(i + 1, j + 1, k),
                          vertexId(i, j + 1, k),     vertexId(i, j, k + 1),     vertexId(i + 1, j, k + 1),
                          vertexId(i + 1, j + 1, k + 1), vertexId(i, j + 1, k + 1)};
        if (!tets) {
          std::snprintf(line, sizeof line, "%d 5 300 1 8 %d %d %d %d %d %d %d %d\n", ++count, c[0], c[1], c[2],
                        c[3], c[4], c[5], c[6], c[7]);
          cells += line;
          continue;
        }
        const int around[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
        for (const auto &a : around) {
          std::snprintf(line, sizeof line, "%d 4 300 1 4 %d %d %d %d\n", ++count, c[0], c[a[0]], c[a[1]], c[6]);
          cells += line;
        }
      }
  return "$NOD\n27\n" + nodes + "$ENDNOD\n$ELM\n" + std::to_string(count) + "\n" + cells + "$ENDELM\n";
}

// The cube index along one axis of the cell that gets a point at coordinate x.
int cubeAlong(double x) { return x > 0.5 ? 1 : 0; }

double expectedDensity(double x, double y, double z) {
  return 1 + cubeAlong(x) + 2 * cubeAlong(y) + 4 * cubeAlong(z);
}

TEST(ProbesSharedSides3d, APointOnAFaceEdgeOrVertexReadsTheCellWhoseVertexIdsComeFirst) {
  const double points[][3] = {
      {0.5, 0.5, 0.5},    // the vertex of all eight cubes
      {0.5, 0.5, 0.25},   // an inner edge of four
      {0.25, 0.5, 0.75},  // an inner face of two
      {0.75, 0.5, 0.5},   // an inner edge, upper in x
      {0.5, 0.25, 0},     // a face on the boundary, shared in x
      {1, 1, 1},          // a corner of the domain
      {1, 0.5, 0.75},     // a boundary face, shared in y
      {0, 0, 0.5},        // a boundary edge, shared in z
      {0.25, 0.25, 0.25}, // inside cube (0, 0, 0): on the diagonal its tetrahedra share
  };
  for (const bool tets : {false, true}) {
    SCOPED_TRACE(tets ? "tetrahedra" : "hexahedra");
    ScratchDir dir;
    writeFile(dir / "m.msh", cubeGrid(tets));
    std::string par =
        "Mesh = \"m.msh\";\nTend = 0.02;\nFunction {\n"
        "  DensityInit[] = 1 + ($X < 0.5 ? 0 : 1) + 2 * ($Y < 0.5 ? 0 : 1) + 4 * ($Z < 0.5 ? 0 : 1);\n"
        "  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n"
        "  DensityBnd[] = 1.0;\n  PressureBnd[Region[{}]] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n}\n";
    char text[256];
    for (std::size_t i = 0; i < std::size(points); ++i) {
      std::snprintf(text, sizeof text,
                    "Sensor { Type = \"Point\"; Name = \"p%zu.dat\"; Quantity = \"solution\"; SampleRate = 0.01;"
                    " Point = (%g, %g, %g); }\n",
                    i, points[i][0], points[i][1], points[i][2]);
      par += text;
    }
    // Up the inner edge x = y = 0.5, its ends on the boundary.
    par +=
        "Sensor { Type = \"Line\"; Name = \"edge.dat\"; Quantity = \"solution\"; SampleRate = 0.01;"
        " NbSamples = 5; Point = (0.5, 0.5, 0); Point = (0.5, 0.5, 1); }\n";
    writeFile(dir / "run.par", par);
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (std::size_t i = 0; i < std::size(points); ++i) {
      const double *p = points[i];
      SCOPED_TRACE("point " + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]));
      std::string name = "p";
      name.append(std::to_string(i)).append(".dat");
      const std::vector<std::vector<double>> rows = numberRows(readFile(dir / name));
      ASSERT_GE(rows.size(), 2u);
      for (const std::vector<double> &row : rows) {
        ASSERT_GE(row.size(), 3u);
        EXPECT_NEAR(row[2], expectedDensity(p[0], p[1], p[2]), 1e-9);
      }
    }
    const std::vector<std::vector<double>> edge = numberRows(readFile(dir / "edge.dat"));
    ASSERT_GE(edge.size(), 10u);  // five points a sample, two samples or more
    ASSERT_EQ(edge.size() % 5, 0u);
    for (std::size_t n = 0; n < edge.size(); ++n) {
      const double z = 0.25 * static_cast<double>(n % 5);
      ASSERT_GE(edge[n].size(), 6u);
      EXPECT_NEAR(edge[n][5], expectedDensity(0.5, 0.5, z), 1e-9) << "z = " << z;
    }
  }
}

}  // namespace
