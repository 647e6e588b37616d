// What a parameter-file run's Gmsh view shows, read back as Gmsh reads it:
// the density 2 + (x - x0)/2 + y/4, at rest under a uniform pressure, stays
// as it was (order-1 cells hold it exactly), so the value written at every
// node of the view is that function at the node's written coordinates, to
// the six digits of the values (and the thousandth of a cell by which a
// written coordinate may differ), and the view's triangles cover the mesh.
// Meshes near the origin and far from it (small cells at x = 1000, whose
// coordinates six digits would round by a third of a cell). Then every
// field of the gas law, on triangles, quadrilaterals, tetrahedra and
// hexahedra, against the exact state of a moving contact.

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// One element of a view: its kind ("ST", "SS", "VT"), node coordinates and
// values in the file's order.
struct ParsedElement {
  std::string kind;
  std::vector<double> xyz;
  std::vector<double> values;
};
struct ParsedView {
  std::string name;
  std::vector<ParsedElement> elements;
};

std::vector<double> numbers(const std::string &text) {
  std::vector<double> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stod(item));
  return out;
}

std::vector<ParsedView> parseViews(const std::string &text) {
  std::vector<ParsedView> views;
  for (const std::string &line : lines(text)) {
    if (line.rfind("View \"", 0) == 0) {
      views.push_back({line.substr(6, line.find('"', 6) - 6), {}});
    } else if (line.size() > 4 && line[2] == ' ' && line[3] == '(') {
      EXPECT_FALSE(views.empty()) << line;
      if (views.empty()) break;
      const std::size_t close = line.find("){"), end = line.find("};");
      EXPECT_TRUE(close != std::string::npos && end != std::string::npos) << line;
      if (close == std::string::npos || end == std::string::npos) continue;
      views.back().elements.push_back({line.substr(0, 2), numbers(line.substr(4, close - 4)),
                                       numbers(line.substr(close + 2, end - close - 2))});
    }
  }
  return views;
}

double triangleArea(const double *p) {
  const double a[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
  const double b[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  return 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

double tetVolume(const double *p) {
  double e[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) e[k][c] = p[3 * (k + 1) + c] - p[c];
  return std::fabs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                   e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                   e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6.0;
}

}  // namespace

TEST(ViewFields, EveryFieldOfAMovingContactOnEveryElementKind) {
  // The gas at pressure 1 moving at (0.3, 0.4, w) carries the density
  // 1.2 + 0.1 x - 0.05 y + 0.08 z unchanged (a contact: order-1 cells hold
  // it exactly, and the far field gives the same state). The sample of
  // t = 0 holds the initial state, the second the state at the final time
  // (the last line of DG.log). Every node of every view, on the faces and, in
  // 3-D, over the volume, carries the exact value of its field at its
  // written coordinates: scalars, vectors component by component, and the
  // two time steps of the two-number fields in their order.
  struct Case {
    const char *name;
    const char *mesh;  // a file of the test data, or "tri"/"quad" of the generator
    double w;          // third velocity component (0 in 2-D)
    double area, volume;
  };
  const Case cases[] = {{"triangles", "tri", 0.0, 1.0, 0.0},
                        {"quadrilaterals", "quad", 0.0, 1.0, 0.0},
                        {"tetrahedra", "unit_cube_tet4.msh", 0.2, 6.0, 1.0},
                        {"hexahedra", "unit_cube_hex4.msh", 0.2, 6.0, 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const bool threeD = c.volume > 0.0;
    if (threeD)
      writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    else
      makeMesh(dir / "m.msh", c.mesh, 4, 4, 0.0, 1.0, 0.0, 1.0);
    std::ostringstream par;
    par << "Mesh = \"m.msh\";\nTend = 0.1;\n"
        << "Function {\n"
        << "  DensityInit[] = 1.2 + 0.1 * $X - 0.05 * $Y + 0.08 * $Z;\n"
        << "  PressureInit[] = 1;\n"
        << "  VelocityInit[] = Vector[0.3, 0.4, " << c.w << "];\n"
        << "  DensityBnd[] = 1.2 + 0.1 * ($X - 0.3 * $Time) - 0.05 * ($Y - 0.4 * $Time) + 0.08 * ($Z - "
        << c.w << " * $Time);\n"
        << "  PressureBnd[] = 1;\n"
        << "  VelocityBnd[] = Vector[0.3, 0.4, " << c.w << "];\n}\n"
        << "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"solution\"; SampleRate = 0.1; }\n";
    writeFile(dir / "run.par", par.str());
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_FALSE(log.empty());
    ASSERT_GT(log.size(), 1u);  // the final sample follows steps, not one
    ASSERT_EQ(std::stod(words(log.back()).at(3)), 0.1);
    double t1 = 0.0;  // the time of the sample checked

    const double speed2 = 0.09 + 0.16 + c.w * c.w;
    const auto rho = [&](const double *p) {
      return 1.2 + 0.1 * (p[0] - 0.3 * t1) - 0.05 * (p[1] - 0.4 * t1) + 0.08 * (p[2] - c.w * t1);
    };
    // The exact components of a field at a point, time step after time step.
    using Exact = std::vector<double> (*)(double, const double *, double, double);
    const struct {
      const char *field;
      int steps, components;
      Exact exact;
    } fields[] = {
        {"density", 1, 1, [](double r, const double *, double, double) { return std::vector<double>{r}; }},
        {"momemtum", 1, 3,
         [](double r, const double *, double w, double) { return std::vector<double>{0.3 * r, 0.4 * r, w * r}; }},
        {"energy", 1, 1,
         [](double r, const double *, double, double s2) { return std::vector<double>{2.5 + 0.5 * r * s2}; }},
        {"density_velocity", 2, 1,
         [](double r, const double *, double, double s2) { return std::vector<double>{r, std::sqrt(s2)}; }},
        {"vorticity", 1, 1, [](double, const double *, double, double) { return std::vector<double>{0.0}; }},
        {"mach", 1, 1,
         [](double r, const double *, double, double s2) {
           return std::vector<double>{std::sqrt(s2) / std::sqrt(1.4 / r)};
         }},
        {"velocity", 1, 3,
         [](double, const double *, double w, double) { return std::vector<double>{0.3, 0.4, w}; }},
        {"pressure", 1, 1, [](double, const double *, double, double) { return std::vector<double>{1.0}; }},
        {"dens-z", 2, 1, [](double r, const double *p, double, double) { return std::vector<double>{r, p[1]}; }},
    };
    for (int sample : {1, 2})
    for (const auto &f : fields) {
      SCOPED_TRACE(f.field);
      SCOPED_TRACE(sample);
      t1 = sample == 1 ? 0.0 : 0.1;
      const std::vector<ParsedView> views =
          parseViews(readFile(dir / ("v-sample" + std::to_string(sample) + f.field + ".pos")));
      // Faces, then (3-D) the volume, each named after the field.
      ASSERT_EQ(views.size(), threeD ? 2u : 1u);
      for (std::size_t which = 0; which < views.size(); ++which) {
        const ParsedView &view = views[which];
        EXPECT_EQ(view.name, f.field);
        const bool volume = which == 1;
        if (volume && f.components == 3) {
          EXPECT_TRUE(view.elements.empty());  // no vector view over the volume
          continue;
        }
        ASSERT_FALSE(view.elements.empty());
        const int nodes = volume ? 4 : 3;
        const std::string kind = f.components == 3 ? "VT" : (volume ? "SS" : "ST");
        double measure = 0.0, worst = 0.0;
        for (const ParsedElement &e : view.elements) {
          ASSERT_EQ(e.kind, kind);
          ASSERT_EQ(e.xyz.size(), 3u * nodes);
          ASSERT_EQ(e.values.size(), static_cast<std::size_t>(nodes * f.steps * f.components));
          measure += volume ? tetVolume(e.xyz.data()) : triangleArea(e.xyz.data());
          for (int k = 0; k < nodes; ++k) {
            const double *p = e.xyz.data() + 3 * k;
            const std::vector<double> want = f.exact(rho(p), p, c.w, speed2);
            for (int s = 0; s < f.steps; ++s)
              for (int q = 0; q < f.components; ++q) {
                // Step after step, node after node, component after component.
                const double got = e.values[(s * nodes + k) * f.components + q];
                const double expect = want[s * f.components + q];
                worst = std::max(worst, std::fabs(got - expect) / std::max(1.0, std::fabs(expect)));
              }
          }
        }
        // Six written digits of the values and of the coordinates.
        EXPECT_LT(worst, 1e-5) << (volume ? "volume" : "faces");
        EXPECT_NEAR(measure, volume ? c.volume : c.area, 1e-6) << (volume ? "volume" : "faces");
      }
    }
  }
}

// The estimate of the lifted gradients (-errest 1000) reads the coefficient
// level that only the residual of a law with gradient lifting makes: its view
// of an advection-diffusion front shows sqrt(|g|^2 / D) <= 1, g the lifted
// and corrected gradient, near 1 where jumps were lifted. A run that left
// that level out would show 0 in every cell.
TEST(ViewFields, TheLiftedGradientEstimateSeesTheLiftedJumps) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 8, 8, 0.0, 1.0, 0.0, 1.0);
  writeFile(dir / "answer.txt", "2\n");
  const Result r = runProgram(dir.path(), "sq.msh -problem 8 -order 1 -errest 1000 -tend 0.02 -outputdt 0.01",
                              dir / "answer.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The views of t = 0, 0.01 and 0.02.
  const std::vector<Triangle> view = triangles(readFile(dir / "scalar-sample3errest.pos"));
  ASSERT_EQ(view.size(), 128u);
  double largest = 0.0;
  for (const Triangle &t : view)
    for (double v : t.v) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
      largest = std::max(largest, v);
    }
  EXPECT_GT(largest, 0.5);
}

namespace {

// The moving contact 2 + (x - 0.3 t) + (y - 0.4 t) at pressure 1, entering
// at every boundary: order-1 triangles hold it exactly.
std::string movingContact() {
  return "Function {\n"
         "  DensityInit[] = 2 + $X + $Y;\n"
         "  PressureInit[] = 1;\n"
         "  VelocityInit[] = Vector[0.3, 0.4, 0];\n"
         "  DensityBnd[] = 2 + ($X - 0.3 * $Time) + ($Y - 0.4 * $Time);\n"
         "  PressureBnd[] = 1;\n"
         "  VelocityBnd[] = Vector[0.3, 0.4, 0];\n}\n";
}

}  // namespace

// A sensor whose period is shorter than the time step has several samples due
// within one step. Each sample must hold the solution of the time it is
// written with: one taken when the solution after a step is offered under the
// time before it held the later state under the earlier time. The moving
// contact 2 + (x - 0.3 t) + (y - 0.4 t) at pressure 1 is held exactly by
// order-1 triangles, so every point of every line sample carries the exact
// density of its row's time, with global steps and with levels.
TEST(ViewFields, SamplesDueWithinOneStepHoldTheSolutionOfTheirTime) {
  for (const char *levels : {"", "NbSub = 3;\n"}) {
    SCOPED_TRACE(levels);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 4, 4, 0.0, 1.0, 0.0, 1.0);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 0.1;\n") + levels +
              movingContact() +
              "Sensor { Type = \"Line\"; Name = \"l.dat\"; Quantity = \"solution\"; SampleRate = 0.002;\n"
              "  NbSamples = 3; Point = (0.1, 0.13, 0); Point = (0.9, 0.77, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Fewer steps than samples: several samples fall within a step.
    const std::size_t steps = lines(readFile(dir / "DG.log")).size();
    int rows = 0;
    for (const std::string &line : lines(readFile(dir / "l.dat"))) {
      const std::vector<std::string> w = words(line);
      if (w.empty() || w[0] == "#") continue;
      ASSERT_GE(w.size(), 6u) << line;
      const double t = std::stod(w[1]), x = std::stod(w[2]), y = std::stod(w[3]);
      EXPECT_NEAR(std::stod(w[5]), 2 + (x - 0.3 * t) + (y - 0.4 * t), 1e-4) << line;
      ++rows;
    }
    EXPECT_GT(rows / 3, static_cast<int>(steps));
  }
}

// A point sensor writes a row at every offer of the solution, whatever its
// period; the solution after a step is also offered under the time before
// it, and a row then held the later state under the earlier time (pairs of
// rows of one time with two densities). The moving contact above is exact
// on order-1 triangles, so every row holds the exact density of its time,
// the times rise from row to row, and there is one row per step beside the
// initial one, with global steps and with levels.
TEST(ViewFields, EveryPointSensorRowHoldsTheSolutionOfItsTime) {
  for (const char *levels : {"", "NbSub = 3;\n"}) {
    SCOPED_TRACE(levels);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 4, 4, 0.0, 1.0, 0.0, 1.0);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 0.1;\n") + levels +
              movingContact() +
              "Sensor { Type = \"Point\"; Name = \"p.dat\"; Quantity = \"solution\"; SampleRate = 0.05;\n"
              "  Point = (0.3, 0.6, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t steps = lines(readFile(dir / "DG.log")).size();
    ASSERT_GE(steps, 2u);
    const std::vector<std::string> all = lines(readFile(dir / "p.dat"));
    ASSERT_GT(all.size(), 3u);
    std::vector<double> times;
    for (std::size_t i = 3; i < all.size(); ++i) {
      const std::vector<std::string> w = words(all[i]);
      ASSERT_GE(w.size(), 3u) << all[i];
      const double t = std::stod(w[1]);
      EXPECT_NEAR(std::stod(w[2]), 2 + (0.3 - 0.3 * t) + (0.6 - 0.4 * t), 1e-4) << all[i];
      if (!times.empty()) {
        EXPECT_GT(t, times.back()) << all[i];
      }
      times.push_back(t);
    }
    EXPECT_EQ(times.size(), steps + 1);
    EXPECT_DOUBLE_EQ(times.back(), 0.1);
  }
}

// A run whose final time is its start (Tend = 0, to look at the initial
// field) made no step and offered its solution to no sensor: it ended with
// status 0 and no view, no line and no point row. Each sensor takes the
// sample of t = 0, which holds the initial field (linear, so exact at
// order 1).
TEST(ViewFields, ARunEndingAtItsStartSamplesTheInitialField) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 4, 4, 0.0, 1.0, 0.0, 1.0);
  writeFile(dir / "run.par",
            "Mesh = \"m.msh\";\nTend = 0;\n"
            "Function {\n"
            "  DensityInit[] = 2 + $X + $Y;\n"
            "  PressureInit[] = 1;\n"
            "  VelocityInit[] = Vector[0.3, 0.4, 0];\n"
            "  DensityBnd[] = 2 + $X + $Y;\n"
            "  PressureBnd[] = 1;\n"
            "  VelocityBnd[] = Vector[0.3, 0.4, 0];\n}\n"
            "Sensor { Type = \"Point\"; Name = \"p.dat\"; Quantity = \"solution\"; SampleRate = 0.05;\n"
            "  Point = (0.3, 0.6, 0); }\n"
            "Sensor { Type = \"Line\"; Name = \"l.dat\"; Quantity = \"solution\"; SampleRate = 0.05;\n"
            "  NbSamples = 3; Point = (0.1, 0.2, 0); Point = (0.9, 0.6, 0); }\n"
            "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"solution\"; SampleRate = 0.05; }\n");
  const Result r = runProgram(dir.path(), "run.par");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> point = lines(readFile(dir / "p.dat"));
  ASSERT_EQ(point.size(), 4u) << readFile(dir / "p.dat");
  const std::vector<std::string> row = words(point[3]);
  ASSERT_GE(row.size(), 3u);
  EXPECT_EQ(row[0], "0");
  EXPECT_EQ(std::stod(row[1]), 0.0);
  EXPECT_NEAR(std::stod(row[2]), 2.9, 1e-5);
  // One sample of three points along the line, from (0.1, 0.2) to (0.9, 0.6).
  std::vector<double> along;
  for (const std::string &l : lines(readFile(dir / "l.dat"))) {
    const std::vector<std::string> w = words(l);
    if (w.size() < 6 || w[0] == "#") continue;
    EXPECT_EQ(std::stod(w[1]), 0.0) << l;
    along.push_back(std::stod(w[5]));
  }
  ASSERT_EQ(along.size(), 3u);
  EXPECT_NEAR(along[0], 2.3, 1e-5);
  EXPECT_NEAR(along[1], 2.9, 1e-5);
  EXPECT_NEAR(along[2], 3.5, 1e-5);
  EXPECT_TRUE(exists(dir / "v-sample1density.pos"));
  EXPECT_FALSE(exists(dir / "v-sample2density.pos"));
}
