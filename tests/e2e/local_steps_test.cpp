// Local time stepping as users run it on graded meshes: a uniform stream
// stays uniform through every level and every multiple of the fine step, a
// boundary state that changes in time is taken at each update's own time,
// and the run ends at the final time exactly, asking the boundary at no time
// past it.

#include <algorithm>
#include <cctype>
#include <cmath>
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

namespace {

// The values (last column) of the last sample of a line sensor's file, and
// the header line of that sample.
std::vector<double> lastLineSample(const std::string &file, std::string &header) {
  std::vector<double> out;
  for (const std::string &line : lines(file)) {
    if (line.rfind("#", 0) == 0) {
      header = line;
      out.clear();
      continue;
    }
    const std::vector<std::string> w = words(line);
    if (w.size() == 6) out.push_back(std::atof(w[5].c_str()));
  }
  return out;
}

}  // namespace

// A density ramp 2 + (t - x) / 2 carried by a stream of unit speed at unit
// pressure, given on every boundary by the same formula of $Time. The ramp is
// linear in x, which first-order cells hold exactly, and its rate of change is
// constant, which a forward Euler update of any length reproduces exactly,
// provided the update takes the boundary state at its own time: a level of
// the levels, or a substep of the goal step, that took it at the macro step's
// start left the ramp by up to 1e-3. Every way of stepping ends on the ramp to
// round-off, on graded meshes whose cells take different steps.
TEST(LocalSteps, ATimeDependentBoundaryStateIsTakenAtEachUpdatesOwnTime) {
  struct Case {
    const char *mesh, *timeStepping, *line;
  };
  const char *const square = "Point = (0.01, 0.5, 0); Point = (0.99, 0.5, 0);";
  const char *const cube = "Point = (0.01, 0.5, 0.5); Point = (0.99, 0.5, 0.5);";
  const Case cases[] = {
      {"graded_square.msh", "", square},
      {"graded_square.msh", "NbSub = 3;\n", square},
      {"graded_square.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.05;\n", square},
      {"graded_cube.msh", "NbSub = 3;\n", cube},
      {"graded_cube.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.05;\n", cube},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + ": " + c.timeStepping);
    ScratchDir dir;
    writeFile(dir / c.mesh, readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    writeFile(dir / "run.par",
              std::string("Mesh = \"") + c.mesh + "\";\nTend = 0.2;\n" + c.timeStepping +
                  "Function {\n"
                  "  ramp[] = 2 + 0.5 * ($Time - $X);\n"
                  "  DensityInit[] = ramp[];\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[1, 0, 0];\n"
                  "  DensityBnd[] = ramp[];\n  PressureBnd[] = 1;\n  VelocityBnd[] = Vector[1, 0, 0];\n"
                  "  off[] = $Density - ramp[];\n}\n"
                  "Sensor { Type = \"Line\"; Name = \"off.dat\"; Quantity = \"off\"; SampleRate = 0.2;\n"
                  "  NbSamples = 20; " +
                  c.line + " }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(words(log.back())[3], "2.00000E-01");
    if (*c.timeStepping) {
      // The cells took different steps somewhere.
      bool gained = false;
      for (const std::string &line : log) gained = gained || std::atof(words(line)[8].c_str()) > 1.0;
      EXPECT_TRUE(gained);
    }
    // The sample at the final time, taken after the last step (the sample
    // of t = 0 holds the solution after the first step).
    std::string header;
    const std::vector<double> off = lastLineSample(readFile(dir / "off.dat"), header);
    EXPECT_NE(header.find("at time  2.00000E-01"), std::string::npos) << header;
    ASSERT_EQ(off.size(), 20u);
    for (std::size_t i = 0; i < off.size(); ++i) EXPECT_LT(std::fabs(off[i]), 1e-12) << "point " << i;
  }
}

// $TimeStep in a boundary function reads the step of the update that asks
// for the state: the global step itself (the log's step), with NbSub = 2 the
// fine step, half the macro step, and with the goal step a whole fraction of
// it. A global step of the gas law read the goal step (1000) instead: its
// cells begin the step in the residual's own sweep, before the step is known.
// Printf shows every value read; each step's values come before its progress
// line.
TEST(LocalSteps, TheTimeStepABoundaryFunctionReadsIsThatOfItsUpdate) {
  struct Case {
    const char *mesh, *timeStepping;
    int levels;  // the macro step over the step read; 0: a whole number
  };
  const Case cases[] = {
      {"graded_square.msh", "", 1},
      {"graded_cube.msh", "", 1},
      {"graded_square.msh", "NbSub = 2;\n", 2},
      {"graded_square.msh", "LocalTimeStepping = 2;\nGoalTimeStep = 0.005;\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + ": " + c.timeStepping);
    ScratchDir dir;
    writeFile(dir / c.mesh, readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    writeFile(dir / "run.par",
              std::string("Mesh = \"") + c.mesh + "\";\nTend = 0.02;\nRecoverSamplingPeriod = 0;\n" +
                  c.timeStepping +
                  "Function {\n"
                  "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[1, 0, 0];\n"
                  "  DensityBnd[] = 1 + 0 * Printf[$TimeStep];\n  PressureBnd[] = 1;\n"
                  "  VelocityBnd[] = Vector[1, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    std::size_t i = 0;
    while (i < out.size() && out[i].find("DG running") == std::string::npos) ++i;
    int steps = 0, wrong = 0;
    std::string first;  // the first value read that is not the step's
    std::vector<double> read;
    for (++i; i < out.size(); ++i) {
      const std::vector<std::string> w = words(out[i]);
      if (w.size() == 1) {
        read.push_back(std::atof(w[0].c_str()));
        continue;
      }
      if (w.size() < 5 || w[1] != "iter") continue;
      ++steps;
      const double macro = std::atof(w[4].c_str());
      ASSERT_FALSE(read.empty()) << out[i];
      for (double s : read) {
        const double ratio = macro / s;
        const bool right = c.levels > 0 ? std::fabs(ratio - c.levels) < 1e-4
                                        : ratio > 0.9999 && std::fabs(ratio - std::round(ratio)) < 1e-4;
        if (!right && wrong++ == 0) first = "read " + std::to_string(s) + " in the step of " + out[i];
      }
      read.clear();
    }
    EXPECT_GE(steps, 2);
    EXPECT_EQ(wrong, 0) << first;
    EXPECT_TRUE(read.empty());
  }
}

// A boundary function with no value past the final time (the root of
// $Tend - $Time) in runs whose last macro step is a sliver: fine steps of
// 1e-3 (below the mesh's stable step) to 0.0123, macro steps of 2e-3 (NbSub
// 2, six of them) or 4e-3 (NbSub 3, three), then one of 3e-4. The state let
// in is asked at the start of each macro step and at its last update: in the
// sliver, 0.012 + 3e-4 / 2 and 0.012 + 3 (3e-4 / 4). It was asked at the
// last update of a whole macro step, 0.013 and 0.015, past the final time,
// and the run stopped there on the root of a negative number. Printf shows
// every time asked.
TEST(LocalSteps, TheLastMacroStepAsksTheBoundaryAtNoTimePastTheFinalTime) {
  const struct {
    int nbSub, steps;
    double lastAsked;
  } cases[] = {{2, 7, 0.01215}, {3, 4, 0.012225}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.nbSub);
    ScratchDir dir;
    writeFile(dir / "graded_square.msh", readFile(std::string(DG_TEST_DATA) + "/graded_square.msh"));
    writeFile(dir / "run.par",
              "Mesh = \"graded_square.msh\";\nTend = 0.0123;\nRecoverSamplingPeriod = 0;\nGoalTimeStep = 0.001;\n"
              "NbSub = " + std::to_string(c.nbSub) + ";\n"
              "Function {\n"
              "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[1, 0, 0];\n"
              "  DensityBnd[] = 1 + 0 * Printf[$Time];\n  PressureBnd[] = 1 + 0 * Sqrt[$Tend - $Time];\n"
              "  VelocityBnd[] = Vector[1, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_EQ(log.size(), static_cast<std::size_t>(c.steps));
    EXPECT_EQ(words(log.back())[3], "1.23000E-02");
    EXPECT_EQ(words(log.back())[2], "3.00000E-04");
    double latest = 0.0;
    for (const std::string &line : lines(r.out)) {
      const std::vector<std::string> w = words(line);
      if (w.size() == 1 && std::isdigit(static_cast<unsigned char>(w[0][0])))
        latest = std::max(latest, std::atof(w[0].c_str()));
    }
    EXPECT_NEAR(latest, c.lastAsked, 1e-9);
  }
}
