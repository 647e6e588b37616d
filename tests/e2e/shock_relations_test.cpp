// Compressible-flow results a user checks first, run through parameter files
// on small meshes and compared with the exact relations of gas dynamics
// (gamma = 1.4, upstream density 1 and sound speed 1 unless said otherwise):
//
// - A Mach 2 stream along a wall that turns by 10 degrees into the flow (a
//   wedge) makes an oblique shock whose angle beta follows the theta-beta-Mach
//   relation, tan(theta) = 2 cot(beta) (M^2 sin^2 beta - 1) / (M^2 (gamma +
//   cos 2 beta) + 2), beta = 39.3139 degrees, and whose pressure ratio is the
//   normal-shock one at M sin(beta): 1.70658. Turned by 10 degrees away from
//   the flow (a convex corner), the stream expands through a Prandtl-Meyer fan
//   to nu(M2) = nu(2) + 10 degrees: M2 = 2.38489 and, isentropically, p2/p1 =
//   ((1 + 0.2 M1^2) / (1 + 0.2 M2^2))^3.5 = 0.547969.
// - A Mach 2 shock enters gas at rest (density 1.4, pressure 1) through a
//   far-field side that holds the Rankine-Hugoniot state behind it (density
//   28/7.5 = 3.7333, pressure 4.5, speed 1.25): it runs at speed 2, meets the
//   end wall at t = 0.5 and comes back as a shock of speed 1 that brings the
//   gas to rest at density 8.4 and pressure 15 (the reflected shock's Mach
//   number relative to the gas before it is sqrt(3)).
//
// The meshes are coarse: the tolerances are those of first-order cells of
// these sizes (a shock is a cell or two wide), well below what a wrong jump,
// a wrong wave speed or a wall or far-field side of the wrong sign gives.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// Columns of a line sensor's rows for the gas law's own fields.
constexpr int kX = 2, kDensity = 5, kMach = 10, kVelocityX = 11, kPressure = 12;

struct Sample {
  double time = 0.0;
  std::vector<std::vector<double>> rows;
};

// The samples of a line sensor's file, in order.
std::vector<Sample> lineSamples(const std::string &path) {
  std::vector<Sample> samples;
  for (const std::string &line : lines(readFile(path))) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      Sample s;
      const std::size_t at = line.find("at time");
      if (at != std::string::npos) s.time = std::atof(line.c_str() + at + 7);
      samples.push_back(s);
      continue;
    }
    if (samples.empty()) continue;
    std::vector<double> row;
    for (const std::string &w : words(line)) row.push_back(std::atof(w.c_str()));
    samples.back().rows.push_back(row);
  }
  return samples;
}

// Position along x where column `col` crosses `level` last (NaN if nowhere).
double lastCrossing(const std::vector<std::vector<double>> &rows, int col, double level) {
  double x = NAN;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const double a = rows[i - 1][col] - level, b = rows[i][col] - level;
    if (a * b <= 0.0 && a != b) x = rows[i - 1][kX] + a / (a - b) * (rows[i][kX] - rows[i - 1][kX]);
  }
  return x;
}

// Mean of column `col` over the rows with x in (x0, x1).
double meanOver(const std::vector<std::vector<double>> &rows, int col, double x0, double x1) {
  double sum = 0.0;
  int n = 0;
  for (const auto &r : rows)
    if (r[kX] > x0 && r[kX] < x1) {
      sum += r[col];
      ++n;
    }
  return n ? sum / n : NAN;
}

// An element record of a mesh file after its number: type, physical and
// elementary tag, vertex count, vertices.
std::string record(int type, int tag, std::initializer_list<int> vertices) {
  std::ostringstream e;
  e << type << " " << tag << " " << tag << " " << vertices.size();
  for (int n : vertices) e << " " << n;
  return e.str();
}

// Triangles of [0, 1.4] x [bottom, 1], the bottom a wall along y = 0 up to
// x = 0.25 and then turned by `degrees` (positive: into the flow): nx x ny
// cells of the grid whose columns follow the bottom, each cut in two. Tags:
// 1 left, 2 top, 3 right (far field), 4 bottom (wall).
std::string wallTurnMesh(int nx, int ny, double degrees) {
  const double x0 = 0.25, length = 1.4, slope = std::tan(degrees * M_PI / 180.0);
  const int n0 = static_cast<int>(std::lround(nx * x0 / length));
  std::vector<double> xs;
  for (int i = 0; i < n0; ++i) xs.push_back(x0 * i / n0);
  for (int i = 0; i <= nx - n0; ++i) xs.push_back(x0 + (length - x0) * i / (nx - n0));
  auto id = [&](int i, int j) { return j * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "$NOD\n" << (nx + 1) * (ny + 1) << "\n";
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const double bottom = xs[i] > x0 ? (xs[i] - x0) * slope : 0.0;
      out << id(i, j) << " " << xs[i] << " " << bottom + (1.0 - bottom) * j / ny << " 0\n";
    }
  std::vector<std::string> elements;
  auto element = [&](int type, int tag, std::initializer_list<int> v) { elements.push_back(record(type, tag, v)); };
  for (int i = 0; i < nx; ++i) {
    element(1, 4, {id(i, 0), id(i + 1, 0)});
    element(1, 2, {id(i + 1, ny), id(i, ny)});
  }
  for (int j = 0; j < ny; ++j) {
    element(1, 1, {id(0, j + 1), id(0, j)});
    element(1, 3, {id(nx, j), id(nx, j + 1)});
  }
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      element(2, 100, {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      element(2, 100, {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  out << "$ENDNOD\n$ELM\n" << elements.size() << "\n";
  for (std::size_t k = 0; k < elements.size(); ++k) out << k + 1 << " " << elements[k] << "\n";
  out << "$ENDELM\n";
  return out.str();
}

// One layer of nx x ny hexahedra of [0, length] x [0, 0.1] x [0, depth]: the
// side x = 0 tagged 14, the side x = length `outletTag`, every other side 7.
std::string channelHexahedra(int nx, int ny, double depth, double length = 1.0, int outletTag = 7) {
  auto id = [&](int i, int j, int k) { return k * (nx + 1) * (ny + 1) + j * (nx + 1) + i + 1; };
  std::ostringstream out;
  out.precision(17);
  out << "$NOD\n" << 2 * (nx + 1) * (ny + 1) << "\n";
  for (int k = 0; k <= 1; ++k)
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i)
        out << id(i, j, k) << " " << length * i / nx << " " << 0.1 * j / ny << " " << depth * k << "\n";
  std::vector<std::string> elements;
  auto element = [&](int type, int tag, std::initializer_list<int> v) { elements.push_back(record(type, tag, v)); };
  for (int j = 0; j < ny; ++j) {
    element(3, 14, {id(0, j, 0), id(0, j, 1), id(0, j + 1, 1), id(0, j + 1, 0)});
    element(3, outletTag, {id(nx, j, 0), id(nx, j + 1, 0), id(nx, j + 1, 1), id(nx, j, 1)});
  }
  for (int i = 0; i < nx; ++i) {
    element(3, 7, {id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 0, 1), id(i, 0, 1)});
    element(3, 7, {id(i, ny, 0), id(i, ny, 1), id(i + 1, ny, 1), id(i + 1, ny, 0)});
    for (int j = 0; j < ny; ++j) {
      element(3, 7, {id(i, j, 0), id(i, j + 1, 0), id(i + 1, j + 1, 0), id(i + 1, j, 0)});
      element(3, 7, {id(i, j, 1), id(i + 1, j, 1), id(i + 1, j + 1, 1), id(i, j + 1, 1)});
      element(5, 100,
              {id(i, j, 0), id(i + 1, j, 0), id(i + 1, j + 1, 0), id(i, j + 1, 0), id(i, j, 1), id(i + 1, j, 1),
               id(i + 1, j + 1, 1), id(i, j + 1, 1)});
    }
  }
  out << "$ENDNOD\n$ELM\n" << elements.size() << "\n";
  for (std::size_t k = 0; k < elements.size(); ++k) out << k + 1 << " " << elements[k] << "\n";
  out << "$ENDELM\n";
  return out.str();
}

// The Mach 2 stream (density 1, pressure 1/1.4, velocity (2, 0)) along the
// turned wall, run to a steady state; lines along y = 0.3 and y = 0.6 and
// just above the wall. Wall pressure over x in (0.7, 1.2), downstream of the
// corner and upstream of the outflow; the shock angle from where the
// pressure passes the mean of its two sides on the two lines.
TEST(ShockRelations, AWallTurnedIntoOrAwayFromAMachTwoStreamGivesTheExactPressureRatios) {
  struct Case {
    const char *name;
    double degrees;
    double pressureRatio;  // exact
    double tolerance;      // relative
    double beta;           // exact shock angle in degrees (0: a fan)
    double mach;           // exact Mach number of the turned stream
  };
  const Case cases[] = {
      {"wedge of 10 degrees: oblique shock", 10.0, 1.706578, 0.002, 39.3139, 1.640522},
      {"convex corner of 10 degrees: Prandtl-Meyer fan", -10.0, 0.547969, 0.01, 0.0, 2.384887},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeFile(dir / "m.msh", wallTurnMesh(28, 20, c.degrees));
    const double slope = std::tan(c.degrees * M_PI / 180.0), lift = 0.0007 / std::cos(c.degrees * M_PI / 180.0);
    char wall[400];
    std::snprintf(wall, sizeof wall,
                  "Point = (0.26, %.6f, 0); Point = (1.39, %.6f, 0); }\n"
                  "Sensor { Type = \"Line\"; Name = \"off.dat\"; Quantity = \"solution\"; SampleRate = 3;\n"
                  "  NbSamples = 100; Point = (0.9, %.6f, 0); Point = (1.3, %.6f, 0); }\n",
                  0.01 * slope + lift, 1.14 * slope + lift, 0.65 * slope + 100 * lift, 1.05 * slope + 100 * lift);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 3;\nLimiter = 1;\n"
                          "Function {\n"
                          "  DensityInit[] = 1.0;\n  PressureInit[] = 1.0/1.4;\n  VelocityInit[] = Vector[2, 0, 0];\n"
                          "  DensityBnd[Region[{1, 2, 3}]] = 1.0;\n  PressureBnd[Region[{1, 2, 3}]] = 1.0/1.4;\n"
                          "  VelocityBnd[Region[{1, 2, 3}]] = Vector[2, 0, 0];\n}\n"
                          "Sensor { Type = \"Line\"; Name = \"low.dat\"; Quantity = \"solution\"; SampleRate = 3;\n"
                          "  NbSamples = 400; Point = (0.3, 0.3, 0); Point = (1.4, 0.3, 0); }\n"
                          "Sensor { Type = \"Line\"; Name = \"high.dat\"; Quantity = \"solution\"; SampleRate = 3;\n"
                          "  NbSamples = 400; Point = (0.3, 0.6, 0); Point = (1.4, 0.6, 0); }\n"
                          "Sensor { Type = \"Line\"; Name = \"wall.dat\"; Quantity = \"solution\"; SampleRate = 3;\n"
                          "  NbSamples = 400; ") +
                  wall);
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const double p1 = 1.0 / 1.4;
    const std::vector<Sample> w = lineSamples(dir / "wall.dat");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_NEAR(w.back().time, 3.0, 1e-9);
    EXPECT_NEAR(meanOver(w.back().rows, kPressure, 0.7, 1.2) / p1, c.pressureRatio, c.tolerance * c.pressureRatio);
    if (c.beta > 0.0) {
      const double level = p1 * (1.0 + c.pressureRatio) / 2;
      const std::vector<Sample> low = lineSamples(dir / "low.dat"), high = lineSamples(dir / "high.dat");
      ASSERT_EQ(low.size(), 2u);
      ASSERT_EQ(high.size(), 2u);
      const double xLow = lastCrossing(low.back().rows, kPressure, level);
      const double xHigh = lastCrossing(high.back().rows, kPressure, level);
      // The shock line passes through the corner (0.25, 0).
      EXPECT_NEAR(xLow, 0.25 + 0.3 / std::tan(c.beta * M_PI / 180.0), 0.025);
      EXPECT_NEAR(std::atan2(0.3, xHigh - xLow) * 180.0 / M_PI, c.beta, 1.0);
    }
    // The turned stream 0.07 off the wall, away from the entropy the corner
    // leaves along the wall: parallel to it, at the exact Mach number.
    const std::vector<Sample> off = lineSamples(dir / "off.dat");
    ASSERT_EQ(off.size(), 2u);
    EXPECT_NEAR(meanOver(off.back().rows, kMach, 0.9, 1.3), c.mach, 0.005 * c.mach);
  }
}

// The Mach 2 shock let in through the far-field side x = 0 of a closed
// channel [0, 1] x [0, 0.1], 40 cells long, read at t = 0.3 (the shock at
// x = 0.6) and t = 0.9 (reflected from x = 1 at t = 0.5, at x = 0.6 again).
TEST(ShockRelations, AShockLetInThroughAFarFieldSideRunsAndReflectsAtTheExactSpeeds) {
  struct Case {
    const char *name;
    const char *kind;  // "tri"/"quad" of the mesh generator, "hex" for hexahedra
  };
  const Case cases[] = {{"triangles", "tri"}, {"squares", "quad"}, {"hexahedra", "hex"}};
  const double rho2 = 1.4 * 2.4 * 4 / (0.4 * 4 + 2), u2 = 2.0 * (1.0 - 1.4 / rho2), rho5 = 8.4, p5 = 15.0;
  ASSERT_NEAR(rho2, 28.0 / 7.5, 1e-14);
  ASSERT_NEAR(u2, 1.25, 1e-14);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const bool hex = std::string(c.kind) == "hex";
    if (hex)
      writeFile(dir / "m.msh", channelHexahedra(40, 4, 0.025));
    else
      makeMesh(dir / "m.msh", c.kind, 40, 4, 0.0, 1.0, 0.0, 0.1);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 0.9;\nLimiter = 1;\n"
                          "Function {\n"
                          "  DensityInit[] = 1.4;\n  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n"
                          "  DensityBnd[Region[{14}]] = 28.0/7.5;\n  PressureBnd[Region[{14}]] = 4.5;\n"
                          "  VelocityBnd[Region[{14}]] = Vector[1.25, 0, 0];\n}\n"
                          "Sensor { Type = \"Line\"; Name = \"axis.dat\"; Quantity = \"solution\"; SampleRate = 0.3;\n"
                          "  NbSamples = 1000; Point = (0.0005, 0.05, ") +
                  (hex ? "0.0125" : "0") + "); Point = (0.9995, 0.05, " + (hex ? "0.0125" : "0") + "); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<Sample> s = lineSamples(dir / "axis.dat");
    ASSERT_EQ(s.size(), 4u);
    // Incident shock: x = 2 t; behind it the inflow state.
    const Sample &in = s[1];
    ASSERT_NEAR(in.time, 0.3, 0.01);
    EXPECT_NEAR(lastCrossing(in.rows, kDensity, (1.4 + rho2) / 2), 2.0 * in.time, 0.025);
    EXPECT_NEAR(meanOver(in.rows, kDensity, 0.05, 2.0 * in.time - 0.05), rho2, 0.005 * rho2);
    EXPECT_NEAR(meanOver(in.rows, kVelocityX, 0.05, 2.0 * in.time - 0.05), u2, 0.01 * u2);
    EXPECT_NEAR(meanOver(in.rows, kPressure, 2.0 * in.time + 0.05, 1.0), 1.0, 1e-4);
    // Reflected shock: x = 1 - (t - 0.5); behind it the gas at rest.
    const Sample &back = s[3];
    ASSERT_NEAR(back.time, 0.9, 0.01);
    const double xs = 1.0 - (back.time - 0.5);
    EXPECT_NEAR(lastCrossing(back.rows, kDensity, (rho2 + rho5) / 2), xs, 0.025);
    EXPECT_NEAR(meanOver(back.rows, kPressure, xs + 0.05, 0.95), p5, 0.01 * p5);
    EXPECT_NEAR(meanOver(back.rows, kDensity, xs + 0.05, 0.95), rho5, 0.01 * rho5);
    EXPECT_NEAR(meanOver(back.rows, kVelocityX, xs + 0.05, 0.95), 0.0, 0.02 * u2);
    EXPECT_NEAR(meanOver(back.rows, kDensity, 0.05, xs - 0.05), rho2, 0.005 * rho2);
  }
}

// Strong shocks let in through the far-field side x = 0 of the same channel
// (40 x 4 cells, walls along it, the end x = 1 far field at rest), into gas
// at rest of density 1.4 and pressure 1 (sound speed 1). The inflow holds the
// Rankine-Hugoniot state behind a shock of Mach number M: density
// 1.4 (gamma + 1) M^2 / ((gamma - 1) M^2 + 2), pressure
// 1 + 2 gamma (M^2 - 1) / (gamma + 1), speed 2 (M - 1/M) / (gamma + 1); the
// shock runs at speed M. Its waves run at u2 + c2 (12.77 at Mach 10, 24.9 at
// Mach 20), and the cells beside the inflow take their steps from them: the
// first step of one level on squares of 0.025 is 0.5 x 0.025 / (3 (u2 + c2)),
// and with NbSub levels those cells take the finest level, so the first
// macro step is 2^(NbSub - 1) times that. Steps taken from the gas at rest
// (u2 + c2 times longer) broke the local-time-stepping runs. An inflow
// switched on by $Time at t = on starts at the first update at or after it,
// within a step of the gas at rest (0.5 x 0.025 / 3 on squares): the shock
// then stands between M (t - on - that step) and M (t - on); the state is
// also asked at the last update of a macro step, so a switch inside one is
// followed too.
TEST(ShockRelations, AStrongShockLetInTakesTheInflowsStepFromTheStart) {
  struct Case {
    const char *kind;  // of the mesh generator
    double mach;
    int nbSub;
    double on;  // the time the inflow is switched on
  };
  const Case cases[] = {{"quad", 10, 1, 0}, {"quad", 20, 1, 0}, {"quad", 10, 3, 0}, {"quad", 20, 2, 0},
                        {"tri", 10, 2, 0},  {"tri", 20, 3, 0},  {"quad", 20, 3, 0.005}};
  const double g = 1.4;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " Mach " + std::to_string(c.mach) + " NbSub " + std::to_string(c.nbSub) +
                 " on at " + std::to_string(c.on));
    const double M = c.mach;
    const double rho2 = 1.4 * (g + 1) * M * M / ((g - 1) * M * M + 2);
    const double p2 = 1.0 + 2 * g * (M * M - 1) / (g + 1);
    const double u2 = 2.0 * (M - 1.0 / M) / (g + 1);
    const double speed = u2 + std::sqrt(g * p2 / rho2);
    const double tend = c.on + 0.6 / M;  // the shock at x = 0.6 if let in at t = on
    ScratchDir dir;
    makeMesh(dir / "m.msh", c.kind, 40, 4, 0.0, 1.0, 0.0, 0.1);
    char state[384];
    char in[64];
    std::snprintf(in, sizeof in, "($X < 0.5 && $Time >= %g)", c.on);
    std::snprintf(state, sizeof state,
                  "%s ? %.17g : 1.4;\n  PressureBnd[Region[{12, 14}]] = %s ? %.17g : 1;\n"
                  "  VelocityBnd[Region[{12, 14}]] = Vector[%s ? %.17g : 0, 0, 0];\n",
                  in, rho2, in, p2, in, u2);
    writeFile(dir / "run.par",
              "Mesh = \"m.msh\";\nTend = " + std::to_string(tend) + ";\nLimiter = 1;\nNbSub = " +
                  std::to_string(c.nbSub) + ";\nRecoverSamplingPeriod = 0;\n"
                  "Function {\n"
                  "  DensityInit[] = 1.4;\n  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n"
                  "  DensityBnd[Region[{12, 14}]] = " + state + "}\n"
                  "Sensor { Type = \"Line\"; Name = \"axis.dat\"; Quantity = \"solution\"; SampleRate = " +
                  std::to_string(tend) + ";\n  NbSamples = 1000; Point = (0.0005, 0.05, 0); Point = (0.9995, 0.05, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    if (std::string(c.kind) == "quad" && c.on == 0) {
      const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
      ASSERT_FALSE(log.empty());
      const double first = std::atof(words(log[0]).at(2).c_str());
      const double expected = (1 << (c.nbSub - 1)) * 0.5 * 0.025 / (3.0 * speed);
      EXPECT_NEAR(first, expected, 1e-5 * expected);  // the log's six digits
    }
    const std::vector<Sample> s = lineSamples(dir / "axis.dat");
    ASSERT_EQ(s.size(), 2u);
    const Sample &end = s.back();
    ASSERT_NEAR(end.time, tend, 1e-9);
    const double shock = lastCrossing(end.rows, kDensity, (1.4 + rho2) / 2);
    const double late = c.on > 0 ? M * 0.5 * 0.025 / 3.0 : 0.0;  // a step of the gas at rest
    EXPECT_GT(shock, 0.6 - late - 0.03);
    EXPECT_LT(shock, 0.6 + 0.03);
    // Behind it the inflow state, within the start's transient (a step taken
    // from the gas at rest left 3 times the density in the first cell).
    EXPECT_NEAR(meanOver(end.rows, kDensity, 0.05, 0.5), rho2, 0.03 * rho2);
    EXPECT_NEAR(meanOver(end.rows, kPressure, 0.05, 0.5), p2, 0.03 * p2);
    EXPECT_NEAR(meanOver(end.rows, kVelocityX, 0.05, 0.5), u2, 0.03 * u2);
    EXPECT_NEAR(meanOver(end.rows, kPressure, 0.7, 1.0), 1.0, 1e-4);
  }
}

}  // namespace

// A subsonic channel [0, 2] x [0, 0.1] (walls along it) entered at x = 0
// from the far-field state density 1, speed 0.5, pressure 1, and left at
// x = 2 through a back-pressure outlet: pressure 0.9 given, density and
// velocity those of the gas inside. The flow settles to a uniform state at
// the outlet's pressure; the inflow side reaches it through the far field's
// left-running wave, which the solver takes with the shock relations:
// u = u1 - (p - p1) sqrt(A / (p + B)), A = 2 / ((gamma + 1) rho1),
// B = (gamma - 1) / (gamma + 1) p1, and rho = rho1 (p / p1 + m) / (m p / p1
// + 1), m = (gamma - 1) / (gamma + 1): speed 0.588388, density 0.927536.
// The mass flux is then the same at the inlet and the outlet. An outlet that
// read the wrong inner state (or none in 3-D) or an inflow of the wrong wave
// leaves another state or a flux that differs along the channel. The
// hexahedra, walls on four sides, need a small CFL number (forward Euler
// steps between walls); there the flow settles sooner.
TEST(ShockRelations, ABackPressureOutletSettlesTheChannelOnTheInflowsShockRelations) {
  struct Case {
    const char *name;
    const char *kind;  // "tri" of the mesh generator, "hex" for hexahedra
    int inlet, outlet;
    double tend, cfl;
  };
  const Case cases[] = {{"triangles", "tri", 4, 2, 30.0, 0.5}, {"hexahedra", "hex", 14, 12, 12.0, 0.05}};
  const double g = 1.4, rho1 = 1.0, u1 = 0.5, p1 = 1.0, p = 0.9, m = (g - 1) / (g + 1);
  const double A = 2 / ((g + 1) * rho1), B = m * p1;
  const double u = u1 - (p - p1) * std::sqrt(A / (p + B)), rho = rho1 * (p / p1 + m) / (m * p / p1 + 1);
  ASSERT_NEAR(u, 0.588388, 1e-6);
  ASSERT_NEAR(rho, 0.927536, 1e-6);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (std::string(c.kind) == "hex")
      writeFile(dir / "m.msh", channelHexahedra(40, 2, 0.05, 2.0, c.outlet));
    else
      makeMesh(dir / "m.msh", c.kind, 40, 2, 0.0, 2.0, 0.0, 0.1, {1, 2, 3, 4, 100});
    char settings[120], functions[800];
    std::snprintf(settings, sizeof settings, "Tend = %g;\nCFL_Limit = %g;\n", c.tend, c.cfl);
    std::snprintf(functions, sizeof functions,
                  "Function {\n"
                  "  DensityInit[] = 1.0;\n  PressureInit[] = 1.0;\n  VelocityInit[] = Vector[0.5, 0, 0];\n"
                  "  DensityBnd[Region[%d]] = 1.0;\n  PressureBnd[Region[%d]] = 1.0;\n"
                  "  VelocityBnd[Region[%d]] = Vector[0.5, 0, 0];\n"
                  "  DensityBnd[Region[%d]] = $Density;\n  PressureBnd[Region[%d]] = 0.9;\n"
                  "  VelocityBnd[Region[%d]] = Vector[$VX, $VY, $VZ];\n}\n",
                  c.inlet, c.inlet, c.inlet, c.outlet, c.outlet, c.outlet);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nRecoverSamplingPeriod = 0;\n") + settings + functions +
                  "Sensor { Type = \"Line\"; Name = \"axis.dat\"; Quantity = \"solution\"; SampleRate = 6;\n"
                  "  NbSamples = 100; Point = (0.01, 0.05, 0.025); Point = (1.99, 0.05, 0.025); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Sample> s = lineSamples(dir / "axis.dat");
    ASSERT_GE(s.size(), 3u);
    const Sample &end = s.back();
    ASSERT_NEAR(end.time, c.tend, 1e-9);
    for (const auto &[x0, x1] : {std::pair{0.0, 0.2}, std::pair{0.9, 1.1}, std::pair{1.8, 2.0}}) {
      SCOPED_TRACE("x in (" + std::to_string(x0) + ", " + std::to_string(x1) + ")");
      EXPECT_NEAR(meanOver(end.rows, kPressure, x0, x1), p, 1e-4);
      EXPECT_NEAR(meanOver(end.rows, kDensity, x0, x1), rho, 1e-4);
      EXPECT_NEAR(meanOver(end.rows, kVelocityX, x0, x1), u, 1e-4);
      EXPECT_NEAR(meanOver(end.rows, kDensity + 1, x0, x1), rho * u, 1e-4);  // the x momentum: the mass flux
    }
  }
}
