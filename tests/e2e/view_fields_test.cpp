// What a parameter-file run's Gmsh view shows, read back as Gmsh reads it:
// the density 2 + (x - x0)/2 + y/4, at rest under a uniform pressure, stays
// as it was (order-1 cells hold it exactly), so the value written at every
// node of the view is that function at the node's written coordinates, to
// the six digits of the values (and the thousandth of a cell by which a
// written coordinate may differ), and the view's triangles cover the mesh.
// Meshes near the origin and far from it (small cells at x = 1000, whose
// coordinates six digits would round by a third of a cell).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

struct Triangle {
  double x[3], y[3], v[3];
};

// The "ST (x,y,z,...){v,v,v};" records of a view file.
std::vector<Triangle> triangles(const std::string &text) {
  std::vector<Triangle> out;
  std::size_t at = 0;
  while ((at = text.find("ST (", at)) != std::string::npos) {
    Triangle t{};
    double z[3];
    const int n = std::sscanf(text.c_str() + at, "ST (%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf){%lf,%lf,%lf};",
                              &t.x[0], &t.y[0], &z[0], &t.x[1], &t.y[1], &z[1], &t.x[2], &t.y[2],
                              &z[2], &t.v[0], &t.v[1], &t.v[2]);
    EXPECT_EQ(n, 12) << text.substr(at, 120);
    out.push_back(t);
    ++at;
  }
  return out;
}

}  // namespace

TEST(ViewFields, ALinearDensityAtItsNodesNearAndFarFromTheOrigin) {
  const struct {
    const char *kind;
    double x0, width;
  } cases[] = {{"tri", 0.0, 1.0}, {"quad", 0.0, 1.0}, {"tri", 1000.0, 0.125}, {"quad", 1000.0, 0.125}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " at " << c.x0);
    ScratchDir dir;
    makeMesh(dir / "m.msh", c.kind, 8, 8, c.x0, c.x0 + c.width, 0.0, c.width);
    std::ostringstream par;
    par.precision(17);
    par << "Mesh = \"m.msh\";\nTend = 1e-4;\n"
        << "Function {\n"
        << "  DensityInit[] = 2 + 0.5 * ($X - " << c.x0 << ") + 0.25 * $Y;\n"
        << "  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
        << "  DensityBnd[Region[{}]] = 1;\n  PressureBnd[Region[{}]] = 1;\n"
        << "  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n"
        << "  rho[] = $Density;\n}\n"
        << "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"rho\"; SampleRate = 1; }\n";
    writeFile(dir / "run.par", par.str());
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Triangle> view = triangles(readFile(dir / "v-sample1rho.pos"));
    ASSERT_FALSE(view.empty());
    double area = 0.0, worst = 0.0;
    for (const Triangle &t : view) {
      area += 0.5 * std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) -
                              (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]));
      for (int i = 0; i < 3; ++i) {
        const double exact = 2.0 + 0.5 * (t.x[i] - c.x0) + 0.25 * t.y[i];
        worst = std::max(worst, std::fabs(t.v[i] - exact) / exact);
      }
    }
    // Coordinates within a thousandth of a cell, values to six digits.
    EXPECT_NEAR(area, c.width * c.width, 1e-3 * c.width * c.width);
    EXPECT_LT(worst, 1e-5);
  }
}
