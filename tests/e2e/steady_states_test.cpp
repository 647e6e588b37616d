// Exact steady states of the gas law of a parameter file, run as a user
// would: gas at rest in hydrostatic balance under gravity (planar,
// axisymmetric and three-dimensional), a uniform stream along the axis of
// axisymmetric coordinates, and an oblique uniform stream on a Gmsh mesh of
// triangles beside unstructured quadrilaterals (their faces meet, and the
// quadrilaterals are not parallelograms). Each is held by the scheme itself: the pressure
// is linear, so every cell represents it exactly, and the fluxes, the gravity
// source and the axisymmetric source p/x cancel cell by cell. The residual of
// every step is then round-off, and the run reaches its final time.

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

struct Case {
  const char *name;
  const char *mesh;  // "tri"/"quad" for a generated [0, 1] x [0, 2], else a data file
  const char *settings;
  const char *functions;
};

// At rest under unit gravity along -y with unit density: dp/dy = -1.
constexpr const char *kRestUnderGravity =
    "  DensityInit[] = 1.0;\n  PressureInit[] = 3 - $Y;\n  VelocityInit[] = Vector[0, 0, 0];\n"
    "  DensityBnd[] = 1.0;\n  PressureBnd[Region[{}]] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n";

// A stream along the axis (y), entering and leaving through far-field sides.
constexpr const char *kAxialStream =
    "  DensityInit[] = 1.2;\n  PressureInit[] = 0.8;\n  VelocityInit[] = Vector[0, 0.5, 0];\n"
    "  DensityBnd[] = 1.2;\n  PressureBnd[] = 0.8;\n  VelocityBnd[] = Vector[0, 0.5, 0];\n";

// An oblique stream through far-field sides of every tag.
constexpr const char *kObliqueStream =
    "  DensityInit[] = 1.0;\n  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0.5, 0.25, 0];\n"
    "  DensityBnd[] = 1.0;\n  PressureBnd[] = 1.0;\n  VelocityBnd[] = Vector[0.5, 0.25, 0];\n";

TEST(SteadyStates, TheGasLawOfAParameterFileKeepsItsExactSteadyStates) {
  const Case cases[] = {
      {"hydrostatic, triangles", "tri", "Gravity = 1;\n", kRestUnderGravity},
      {"hydrostatic, quadrilaterals", "quad", "Gravity = 1;\n", kRestUnderGravity},
      {"hydrostatic, axisymmetric triangles", "tri", "Gravity = 1;\nAxisymmetric = 1;\n", kRestUnderGravity},
      {"hydrostatic, axisymmetric quadrilaterals", "quad", "Gravity = 1;\nAxisymmetric = 1;\n",
       kRestUnderGravity},
      {"hydrostatic, tetrahedra", "graded_cube.msh", "Gravity = 1;\n", kRestUnderGravity},
      {"axial stream, axisymmetric triangles", "tri", "Axisymmetric = 1;\n", kAxialStream},
      {"axial stream, axisymmetric quadrilaterals with a limiter", "quad", "Axisymmetric = 1;\nLimiter = 1;\n",
       kAxialStream},
      {"oblique stream, triangles beside quadrilaterals", "mixed_tri_quad.msh", "", kObliqueStream},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string kind = c.mesh;
    const bool generated = kind == "tri" || kind == "quad";
    if (generated)
      makeMesh(dir / "m.msh", kind, 4, 8, 0.0, 1.0, 0.0, 2.0);
    else
      writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/" + kind));
    writeFile(dir / "run.par", std::string("Mesh = \"m.msh\";\nTend = 0.1;\nCFL_Limit = 0.3;\n") + c.settings +
                                   "Function {\n" + c.functions + "}\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GE(log.size(), 3u);
    for (const std::string &line : log) {
      const std::vector<std::string> w = words(line);
      ASSERT_EQ(w.size(), 11u) << line;
      EXPECT_LT(std::atof(w[4].c_str()), 1e-11) << line;
    }
    EXPECT_EQ(words(log.back())[3], "1.00000E-01");
  }
}

}  // namespace
