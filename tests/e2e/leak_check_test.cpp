// Runs under valgrind's leak check (where valgrind is installed): a run with
// hierarchical adaptation, recovery files and its sensors loses no memory;
// nor does conformal remeshing, nor hierarchical and order adaptation on
// hexahedra.
// The mesh that the program leaves to the end of the process must stay
// reachable, or every leak check reports it lost and hides real leaks.

#include <string>

#include "../common/sanitizer.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

// Asked in a scratch folder: the shell's output goes to files in the folder
// it runs in, which need not be writable ("/" is not for a user).
bool valgrindInstalled() {
  ScratchDir d;
  return runIn(d.path(), "command -v valgrind").status == 0;
}

TEST(LeakCheck, AdaptedRunsWithSensorsAndCheckpointsLoseNoMemory) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "valgrind does not run instrumented programs";
  if (!valgrindInstalled()) GTEST_SKIP() << "valgrind is not installed";
  struct Case {
    const char *name;
    double x0, x1;
    const char *args;  // after the program; a parameter file when it ends in .par
    const char *par;   // the parameter file's text, or null
    // A mesh of the test data copied as "t.msh" in place of the squares made
    // as "m.msh", and the settings of ".dgrc".
    const char *dataMesh = nullptr;
    const char *dgrc = "time.recoverSamplingPeriod 3\n";
  };
  const Case cases[] = {
      // The vortex: norm, integration and Tecplot sensors, Gmsh views, two
      // time levels, an adaptation every 0.1.
      {"problem 17", -5, 5,
       "m.msh -problem 17 -order 1 -tend 0.5 -outputdt 0.1 -href 2 -hrefdt 0.1 -nbsub 2", nullptr},
      // A parameter file with every kind of sensor it offers.
      {"parameter file", 0, 1, "run.par",
       "Mesh = \"m.msh\";\nTend = 0.01;\nH_Refinement = 1;\nH_SamplePeriod = 0.004;\n"
       "Error = 0.001;\nRecoverSamplingPeriod = 3;\n"
       "Function {\n"
       "  PressureInit[] = 1.0;\n"
       "  DensityInit[] = 1.0 + 0.5 * Exp[-40 * (($X - 0.5)^2 + ($Y - 0.5)^2)];\n"
       "  VelocityInit[] = Vector[1, 0, 0];\n"
       "  PressureBnd[] = 1.0;\n  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[1, 0, 0];\n"
       "}\n"
       "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"solution\"; SampleRate = 0.005; }\n"
       "Sensor { Type = \"Ensight\"; Name = \"e.case\"; Quantity = \"density\"; SampleRate = 0.005; }\n"
       "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"density\"; SampleRate = 0.005;\n"
       "  NbSamples = 10; Point = (0, 0.5, 0); Point = (1, 0.5, 0); }\n"
       "Sensor { Type = \"Point\"; Name = \"pt.dat\"; Quantity = \"density\"; SampleRate = 0.005;\n"
       "  Point = (0.5, 0.5, 0); }\n"},
      // Conformal remeshing: the change callback's cells, the metric field
      // and the nodal recovery data are made and dropped at each adaptation.
      {"conformal", 0, 1, "run.par",
       "Mesh = \"m.msh\";\nTend = 0.02;\nLimiter = 1;\nH_Refinement = 1;\nH_Conforming = 1;\n"
       "H_SamplePeriod = 0.006;\nH_Min_CellSize = 0.05;\nH_Max_CellSize = 0.3;\n"
       "RecoverSamplingPeriod = 3;\n"
       "Function {\n"
       "  DensityInit[] = $X < 0.5 ? 1.0 : 0.125;\n  PressureInit[] = $X < 0.5 ? 1.0 : 0.1;\n"
       "  VelocityInit[] = Vector[0, 0, 0];\n"
       "  DensityBnd[Region[{}]] = 1.0;\n  PressureBnd[Region[{}]] = 1.0;\n"
       "  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n"
       "}\n"
       "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"solution\"; SampleRate = 0.01; }\n"},
      // Sod's tube in a cube of 64 hexahedra: splits, merges and cells
      // rebuilt at orders 1 to 3 after each adaptation.
      {"hexahedra", 0, 1, "t.msh -problem 16 -subproblem 0 -limiter 1 -order 1 -href 2 -hrefdt 0.01 -tend 0.03",
       nullptr, "unit_cube_hex4.msh",
       "time.recoverSamplingPeriod 3\npref.doWe 1\npref.maximumPolynomialOrder 3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir d;
    if (c.dataMesh)
      writeFile(d / "t.msh", readFile(std::string(DG_TEST_DATA) + "/" + c.dataMesh));
    else
      makeMesh(d / "m.msh", "tri", 6, 6, c.x0, c.x1, c.x0, c.x1);
    writeFile(d / ".dgrc", c.dgrc);
    if (c.par) writeFile(d / "run.par", c.par);
    const Result r = runIn(d.path(), std::string("valgrind -q --leak-check=full --show-leak-kinds=definite,indirect "
                                                 "--errors-for-leak-kinds=definite,indirect --error-exitcode=99 '") +
                                         DG_PROGRAM + "' " + c.args);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_NE(r.out.find("DG finishes"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("Doing Mesh Adaptation"), std::string::npos);
    EXPECT_TRUE(exists(d / "dg-recov-3.dat"));
  }
}

}  // namespace
