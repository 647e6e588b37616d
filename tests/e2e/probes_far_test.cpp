// Probes on the walls of a mesh of small triangles far from the origin (map
// coordinates in metres): gas at rest whose density is linear, so every cell
// holds it exactly and a probe reads it wherever it is found. Probes at the
// corners, on the sides and inside, and a line sensor along a side, find
// their cells as they do on the same mesh near the origin: far away the
// points on the sides were found in no cell (rows of -1e24).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

TEST(ProbesFar, ProbesOnTheSidesOfSmallCellsFarFromTheOriginFindTheirCells) {
  const double h = std::ldexp(1.0, -14);  // the cells' side: 6.1e-5
  // Points in cell sides from the corner (x0, y0) of the 4 x 4 cells.
  const double points[][2] = {{0, 0}, {4, 4}, {4, 0}, {0, 4}, {2, 0}, {0, 1.5}, {4, 2.5},
                              {1.5, 4}, {2, 2}, {1.5, 2}, {1.25, 2.75}};
  const double places[][2] = {{0, 0}, {1e7, 1e7}, {4.5e5, 5e6}};
  for (const auto &o : places) {
    SCOPED_TRACE("corner at " + std::to_string(o[0]) + ", " + std::to_string(o[1]));
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 4, 4, o[0], o[0] + 4 * h, o[1], o[1] + 4 * h);
    char text[512];
    std::snprintf(text, sizeof text,
                  "Mesh = \"m.msh\";\nTend = 1e-7;\nx0 = %.17g;\ny0 = %.17g;\nh = %.17g;\n"
                  "Function {\n  DensityInit[] = 1 + 0.01 * ($X - x0) / h + 0.02 * ($Y - y0) / h;\n"
                  "  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n"
                  "  DensityBnd[] = 1.0;\n  PressureBnd[Region[{}]] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n}\n",
                  o[0], o[1], h);
    std::string par = text;
    for (std::size_t i = 0; i < std::size(points); ++i) {
      std::snprintf(text, sizeof text,
                    "Sensor { Type = \"Point\"; Name = \"p%zu.dat\"; Quantity = \"solution\"; SampleRate = 1;\n"
                    "  Point = (%.17g, %.17g, 0); }\n",
                    i, o[0] + points[i][0] * h, o[1] + points[i][1] * h);
      par += text;
    }
    // Along the bottom side, corner to corner: every point a row.
    std::snprintf(text, sizeof text,
                  "Sensor { Type = \"Line\"; Name = \"side.dat\"; Quantity = \"solution\"; SampleRate = 1;\n"
                  "  NbSamples = 9; Point = (%.17g, %.17g, 0); Point = (%.17g, %.17g, 0); }\n",
                  o[0], o[1], o[0] + 4 * h, o[1]);
    par += text;
    writeFile(dir / "run.par", par);
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("lies in no cell"), std::string::npos) << r.out;
    for (std::size_t i = 0; i < std::size(points); ++i) {
      SCOPED_TRACE("point " + std::to_string(points[i][0]) + ", " + std::to_string(points[i][1]));
      std::string name = "p";
      name.append(std::to_string(i)).append(".dat");
      const std::vector<std::vector<double>> rows = numberRows(readFile(dir / name));
      ASSERT_FALSE(rows.empty());
      for (const std::vector<double> &row : rows) {
        ASSERT_GE(row.size(), 3u);
        EXPECT_NEAR(row[2], 1 + 0.01 * points[i][0] + 0.02 * points[i][1], 1e-5);
      }
    }
    // One block with a row for each of the 9 points.
    const std::vector<std::vector<double>> side = numberRows(readFile(dir / "side.dat"));
    ASSERT_EQ(side.size(), 9u);
    for (std::size_t k = 0; k < side.size(); ++k) EXPECT_NEAR(side[k][5], 1 + 0.01 * 0.5 * k, 1e-5) << k;
  }
}

}  // namespace
