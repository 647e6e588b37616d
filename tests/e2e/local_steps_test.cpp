// Local time stepping as users run it on graded meshes: a uniform stream
// stays uniform through every level and every multiple of the fine step, and
// the run ends at the final time exactly.

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The values of the views of a file's elements, every number between braces.
std::vector<std::string> viewValues(const std::string &file) {
  std::vector<std::string> out;
  for (const std::string &line : lines(file)) {
    const std::size_t open = line.find('{'), close = line.rfind('}');
    if (open == std::string::npos || close == std::string::npos || line.find('(') == std::string::npos) continue;
    std::string v;
    for (char c : line.substr(open + 1, close - open - 1)) {
      if (c == ',') {
        out.push_back(v);
        v.clear();
      } else {
        v += c;
      }
    }
    out.push_back(v);
  }
  return out;
}

// The gas at rest density 1.3, pressure 0.9, velocity (0.5, -0.3, 0.2) (its
// third component dropped in 2-D) everywhere and outside: every flux balances,
// so every cell keeps its state whatever step it takes, up to round-off.
std::string uniformRun(const char *mesh, const char *timeStepping) {
  return std::string("Mesh = \"") + mesh + "\";\nTend = 0.2;\nCFL_Limit = 0.5;\nGamma = 1.4;\n" +
         timeStepping +
         "Function {\n"
         "  DensityInit[] = 1.3;\n  PressureInit[] = 0.9;\n  VelocityInit[] = Vector[0.5, -0.3, 0.2];\n"
         "  DensityBnd[Region[{11}]] = 1.3;\n  PressureBnd[Region[{11}]] = 0.9;\n"
         "  VelocityBnd[Region[{11}]] = Vector[0.5, -0.3, 0.2];\n}\n"
         "Sensor {\n  Type = \"Gmsh\";\n  Name = \"u\";\n  Quantity = \"solution\";\n  SampleRate = 0.1;\n}\n";
}

TEST(LocalSteps, AUniformStreamStaysUniformOnGradedMeshes) {
  struct Case {
    const char *mesh, *timeStepping;
  };
  const Case cases[] = {
      {"graded_square.msh", "NbSub = 4;\n"},
      {"graded_square.msh", "NbSub = 3;\nLimiter = 1;\n"},
      {"graded_square.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.05;\n"},
      {"graded_square.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.03;\nLimiter = 5;\n"},
      {"graded_cube.msh", "NbSub = 3;\n"},
      {"graded_cube.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.05;\nLimiter = 1;\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + ": " + c.timeStepping);
    ScratchDir dir;
    writeFile(dir / c.mesh, readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    writeFile(dir / "run.par", uniformRun(c.mesh, c.timeStepping));
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GE(log.size(), 2u);
    bool gained = false;
    for (const std::string &line : log) {
      const std::vector<std::string> w = words(line);
      ASSERT_EQ(w.size(), 11u) << line;
      // The residual figure of a balanced state is round-off.
      EXPECT_LT(std::atof(w[4].c_str()), 1e-11) << line;
      gained = gained || std::atof(w[8].c_str()) > 1.5;
    }
    // The graded mesh gives the cells different steps somewhere.
    EXPECT_TRUE(gained);
    EXPECT_EQ(words(log.back())[3], "2.00000E-01");

    // Views at 0.1 and 0.2 (and the first): density 1.3 in every vertex.
    int views = 0;
    for (int k = 1; exists(dir / ("u-sample" + std::to_string(k) + "density.pos")); ++k, ++views) {
      const std::vector<std::string> values = viewValues(readFile(dir / ("u-sample" + std::to_string(k) + "density.pos")));
      ASSERT_FALSE(values.empty());
      for (const std::string &v : values) {
        ASSERT_EQ(v, "1.3") << "view " << k;
      }
    }
    EXPECT_GE(views, 3);
  }
}

}  // namespace
