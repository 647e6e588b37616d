// Exact steady states of the gas law of a parameter file, run as a user
// would: gas at rest in hydrostatic balance under gravity (planar,
// axisymmetric and three-dimensional), a uniform stream along the axis of
// axisymmetric coordinates, and an oblique uniform stream on a Gmsh mesh of
// triangles beside unstructured quadrilaterals (their faces meet, and the
// quadrilaterals are not parallelograms), also on small quadrilaterals and
// hexahedra far from the origin. Each is held by the scheme itself: the pressure
// is linear, so every cell represents it exactly, and the fluxes, the gravity
// source and the axisymmetric source p/x cancel cell by cell. The residual of
// every step is then round-off, and the run reaches its final time.

#include <cmath>
#include <cstdio>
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

namespace {

// A grid of n x n quadrilaterals (n x n x n hexahedra with a depth) of side
// 2^-14, neither axis-parallel nor parallelograms (every other row 10 %
// longer, turned by 30 degrees about z), placed at (x0, y0, z0). Its
// coordinates are written with every digit, so the file holds that mesh.
std::string gridFarAway(int n, bool hexahedra, double x0, double y0, double z0) {
  const double h = std::ldexp(1.0, -14), c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  const int layers = hexahedra ? n + 1 : 1, side = n + 1;
  auto id = [&](int i, int j, int k) { return k * side * side + j * side + i + 1; };
  std::string text = "$NOD\n";
  text.append(std::to_string(side * side * layers)).append("\n");
  char row[160];
  for (int k = 0; k < layers; ++k)
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) {
        const double u = i * h * (1 + 0.1 * (j % 2)), v = j * h, w = k * h * (1 + 0.05 * (i % 2));
        std::snprintf(row, sizeof row, "%d %.17g %.17g %.17g\n", id(i, j, k), x0 + c * u - s * v,
                      y0 + s * u + c * v, z0 + w);
        text += row;
      }
  text.append("$ENDNOD\n$ELM\n").append(std::to_string(hexahedra ? n * n * n : n * n)).append("\n");
  int e = 0;
  for (int k = 0; k < (hexahedra ? n : 1); ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        text += std::to_string(++e);
        text += hexahedra ? " 5 100 100 8" : " 3 100 100 4";
        for (int l = 0; l < (hexahedra ? 2 : 1); ++l)
          for (const int v : {id(i, j, k + l), id(i + 1, j, k + l), id(i + 1, j + 1, k + l), id(i, j + 1, k + l)})
            text.append(" ").append(std::to_string(v));
        text += "\n";
      }
  return text + "$ENDELM\n";
}

// The oblique stream on small quadrilaterals and hexahedra far from the
// origin (in metres at map coordinates, or farther): the stream stays
// uniform to round-off as it does near the origin. Their maps' Jacobians
// lost the digits of the cells (products of whole coordinates), and the
// residual came to 1e-6, ten orders above.
TEST(SteadyStates, AUniformStreamStaysUniformOnSmallCellsFarFromTheOrigin) {
  struct Far {
    const char *name;
    bool hexahedra;
    double x0, y0, z0;
  };
  const Far cases[] = {
      {"quadrilaterals at (1e7, -2.5e6)", false, 1e7, -2.5e6, 0.0},
      {"quadrilaterals near the origin", false, 0.0, 0.0, 0.0},
      {"hexahedra at (4.5e5, 5e6, 1e3)", true, 4.5e5, 5e6, 1e3},
  };
  for (const Far &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(dir / "m.msh", gridFarAway(c.hexahedra ? 2 : 4, c.hexahedra, c.x0, c.y0, c.z0));
    // Some 60 steps of the 6e-5 cells.
    writeFile(dir / "run.par", std::string("Mesh = \"m.msh\";\nTend = 2e-4;\nCFL_Limit = 0.3;\nFunction {\n") +
                                   kObliqueStream + "}\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GE(log.size(), 30u);
    for (const std::string &line : log) {
      const std::vector<std::string> w = words(line);
      ASSERT_EQ(w.size(), 11u) << line;
      EXPECT_LT(std::atof(w[4].c_str()), 1e-11) << line;
    }
    EXPECT_EQ(words(log.back())[3], "2.00000E-04");
  }
}

}  // namespace

namespace {

// The values (last column) of every row of a line sensor's file.
std::vector<std::string> lineValues(const std::string &file) {
  std::vector<std::string> out;
  for (const std::string &line : lines(file)) {
    const std::vector<std::string> w = words(line);
    if (!w.empty() && w[0] != "#") out.push_back(w.back());
  }
  return out;
}

// A uniform stream with a z velocity, given at unit density and pressure
// inside and outside. A planar gas has no z velocity: its kinetic energy went
// into the energy, which the two-dimensional law reads as pressure, so the
// run held the pressure 1 + 0.4 w^2 / 2 (1.2 for w = 1, and a wave speed to
// match) where the file gave 1. The component is now left out there with a
// warning; a three-dimensional run carries it, at the pressure given.
TEST(SteadyStates, AZVelocityLeavesThePressureAsGivenInEveryDimension) {
  struct Case {
    const char *name;
    const char *mesh;  // "tri"/"quad" for a generated [0, 1] x [0, 2], else a data file
    const char *velocity;
    bool warned;
  };
  const Case cases[] = {
      {"at rest in the plane, triangles", "tri", "Vector[0, 0, 1]", true},
      {"oblique in the plane, quadrilaterals", "quad", "Vector[0.5, 0.25, 0.3]", true},
      {"along z, tetrahedra", "graded_cube.msh", "Vector[0, 0, 1]", false},
      {"oblique, tetrahedra", "graded_cube.msh", "Vector[0.5, 0.25, 0.3]", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string kind = c.mesh;
    const std::string v = c.velocity;
    const bool planar = kind == "tri" || kind == "quad";
    if (planar)
      makeMesh(dir / "m.msh", kind, 4, 8, 0.0, 1.0, 0.0, 2.0);
    else
      writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/" + kind));
    writeFile(dir / "run.par",
              "Mesh = \"m.msh\";\nTend = 0.1;\nCFL_Limit = 0.3;\nFunction {\n"
              "  DensityInit[] = 1.0;\n  PressureInit[] = 1.0;\n  VelocityInit[] = " + v + ";\n"
              "  DensityBnd[] = 1.0;\n  PressureBnd[] = 1.0;\n  VelocityBnd[] = " + v + ";\n"
              "  pr[] = $Pressure;\n}\n"
              "Sensor { Type = \"Line\"; Name = \"p.dat\"; Quantity = \"pr\"; SampleRate = 0.05; NbSamples = 7;\n" +
                  (planar ? "  Point = (0.1, 0.3, 0); Point = (0.9, 1.7, 0); }\n"
                          : "  Point = (0.1, 0.3, 0.2); Point = (0.9, 0.9, 0.8); }\n"));
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Told once, by the first function that gives it.
    const std::string told = "Warning: the function 'VelocityInit' gives the z velocity";
    const std::size_t at = find(r.out, told);
    EXPECT_EQ(at != std::string::npos, c.warned) << r.out;
    if (c.warned) {
      EXPECT_EQ(find(r.out, "gives the z velocity", at + told.size()), std::string::npos) << r.out;
    }

    const std::vector<std::string> values = lineValues(readFile(dir / "p.dat"));
    ASSERT_EQ(values.size(), 21u);  // samples at 0, 0.05 and 0.1
    for (const std::string &p : values) EXPECT_EQ(p, "1.00000E+00");
    for (const std::string &line : lines(readFile(dir / "DG.log"))) {
      const std::vector<std::string> w = words(line);
      ASSERT_EQ(w.size(), 11u) << line;
      EXPECT_LT(std::atof(w[4].c_str()), 1e-11) << line;
    }
  }
}

}  // namespace
