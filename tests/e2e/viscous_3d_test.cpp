// Viscous gas in three dimensions (problem 9), run as a user would, against
// what the equations say without the program's help:
// - the equations have no preferred axis: a channel between no-slip walls
//   turned about the x axis (walls leaning between y and z), or about the z
//   axis with the stream turned by -angle as much, must give the turned flow,
//   on hexahedra and on tetrahedra; a viscous or wall term that treats one
//   axis apart shows as a difference far above the views' six digits;
// - heat conduction: between two heat-flux walls (999) facing y, the energy
//   flux n_y Re / (gamma - 1) enters at y = 0 and leaves at y = 1; the
//   conducted flux -grad(e) / (Re Pr) carries it, so the steady internal
//   energy falls along y with the slope -Re^2 Pr / 0.4, and its mean stays
//   the stream's 1 / (1.96 M) / 0.4 (the stream and both walls hold the
//   velocity (1, 0, 0): nothing else moves);
// - a heat-flux wall holds the whole velocity at the stream's, its z
//   component as well, where the gas beside it moves along z.

#include <cmath>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

const double kPi = 3.141592653589793;

// (a, b, c) turned by deg degrees about the x axis ('x') or the z axis ('z').
void turn(char axis, double deg, double &a, double &b, double &c) {
  const double co = std::cos(deg * kPi / 180.0), si = std::sin(deg * kPi / 180.0);
  const double x = a, y = b, z = c;
  if (axis == 'x') {
    b = co * y - si * z;
    c = si * y + co * z;
  } else {
    a = co * x - si * y;
    b = si * x + co * y;
  }
}

// A msh1 mesh text with its vertices turned as turn does.
std::string turned(const std::string &mesh, char axis, double deg) {
  std::string outText;
  bool inNodes = false;
  int header = 0;
  for (const std::string &line : lines(mesh)) {
    std::string put = line;
    if (line.rfind("$NOD", 0) == 0) {
      inNodes = true;
      header = 1;
    } else if (line.rfind("$ENDNOD", 0) == 0) {
      inNodes = false;
    } else if (inNodes && header == 1) {
      header = 0;  // the vertex count
    } else if (inNodes) {
      const std::vector<std::string> w = words(line);
      if (w.size() == 4) {
        double X = std::stod(w[1]), Y = std::stod(w[2]), Z = std::stod(w[3]);
        turn(axis, deg, X, Y, Z);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s %.17g %.17g %.17g", w[0].c_str(), X, Y, Z);
        put = buf;
      }
    }
    outText += put + "\n";
  }
  return outText;
}

TEST(ViscousFlow3d, AChannelOfNoSlipWallsTurnedAboutAnAxisGivesTheTurnedFlow) {
  struct Case {
    const char *mesh;
    char axis;
    double deg;
    const char *options;  // the stream turned with the mesh about z
  };
  const Case cases[] = {
      {"wall_channel.msh", 'x', 30.0, ""},
      {"wall_channel.msh", 'x', 90.0, ""},
      {"wall_channel.msh", 'z', 30.0, " -angle 30"},
      {"wall_channel_tets.msh", 'x', 30.0, ""},
      {"wall_channel_tets.msh", 'z', 30.0, " -angle 30"},
  };
  const std::string common = " -problem 9 -mach 0.01 -reynolds 20 -order 2 -cfl 0.3 -tend 0.05 -outputdt 0.05";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " about " + c.axis + " by " + std::to_string(c.deg));
    const std::string mesh = readFile(std::string(DG_TEST_DATA) + "/" + c.mesh);
    ScratchDir plain, turnedRun;
    writeFile(plain / "c.msh", mesh);
    writeFile(turnedRun / "c.msh", turned(mesh, c.axis, c.deg));
    const Result a = runProgram(plain.path(), "c.msh" + common);
    const Result b = runProgram(turnedRun.path(), "c.msh" + common + c.options);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    for (const char *field : {"density", "pressure", "temperature", "velocity"}) {
      SCOPED_TRACE(field);
      const std::string name = std::string("ns-sample2") + field + "-20.pos";
      const std::vector<ViewElement> va = viewElements(readFile(plain / name)),
                                    vb = viewElements(readFile(turnedRun / name));
      ASSERT_EQ(va.size(), vb.size());
      ASSERT_GT(va.size(), 50u);
      double worstPlace = 0.0, worstValue = 0.0;
      for (std::size_t k = 0; k < va.size(); ++k) {
        ASSERT_EQ(va[k].xyz.size(), vb[k].xyz.size());
        ASSERT_EQ(va[k].values.size(), vb[k].values.size());
        const std::size_t points = va[k].xyz.size() / 3;
        const std::size_t per = va[k].values.size() / points;
        for (std::size_t p = 0; p < points; ++p) {
          double x = va[k].xyz[3 * p], y = va[k].xyz[3 * p + 1], z = va[k].xyz[3 * p + 2];
          turn(c.axis, c.deg, x, y, z);
          worstPlace = std::fmax(worstPlace, std::fabs(x - vb[k].xyz[3 * p]) + std::fabs(y - vb[k].xyz[3 * p + 1]) +
                                                 std::fabs(z - vb[k].xyz[3 * p + 2]));
          const double *ua = &va[k].values[per * p];
          const double *ub = &vb[k].values[per * p];
          if (per == 3) {
            double u = ua[0], v = ua[1], w = ua[2];
            turn(c.axis, c.deg, u, v, w);
            worstValue = std::fmax(worstValue, std::fabs(u - ub[0]) + std::fabs(v - ub[1]) + std::fabs(w - ub[2]));
          } else {
            worstValue = std::fmax(worstValue, std::fabs(ua[0] - ub[0]) / std::fmax(1.0, std::fabs(ua[0])));
          }
        }
      }
      // Six printed digits: a few units of the last one, for the values
      // rounded before they were turned.
      EXPECT_LT(worstPlace, 1e-4);
      EXPECT_LT(worstValue, 3e-5);
    }
  }
}

TEST(ViscousFlow3d, BetweenHeatFluxWallsTheInternalEnergyFallsWithTheSlopeOfConduction) {
  struct Case {
    double re, pr;
  };
  const Case cases[] = {{1.0, 1.0}, {1.0, 0.5}, {2.0, 0.5}};
  const double mach = 0.01;
  const double stream = 1.0 / (1.96 * mach) / 0.4;  // 127.55...
  for (const Case &c : cases) {
    SCOPED_TRACE("Re " + std::to_string(c.re) + " Pr " + std::to_string(c.pr));
    ScratchDir dir;
    writeFile(dir / "c.msh", readFile(std::string(DG_TEST_DATA) + "/heat_channel.msh"));
    char args[256];
    std::snprintf(args, sizeof args,
                  "c.msh -problem 9 -mach %g -reynolds %g -prandlt %g -cfl 0.3 -tend 1 -outputdt -1", mach, c.re,
                  c.pr);
    const Result r = runProgram(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The line x = 2.0124 across the channel at t = 1 (its last sample):
    // columns point, time, x, y, z, density, vorticity, u, e, pressure.
    double n = 0, sy = 0, se = 0, syy = 0, sye = 0;
    for (const std::string &line : lines(readFile(dir / "ns.dat"))) {
      const std::vector<std::string> w = words(line);
      if (w.size() != 10 || w[0] == "#") continue;
      if (std::fabs(std::stod(w[1]) - 1.0) > 1e-9) continue;
      const double y = std::stod(w[3]), e = std::stod(w[8]);
      if (y < 0.05 || y > 0.95) continue;
      n += 1;
      sy += y;
      se += e;
      syy += y * y;
      sye += y * e;
    }
    ASSERT_GT(n, 400);
    const double slope = (n * sye - sy * se) / (n * syy - sy * sy);
    const double exact = -c.re * c.re * c.pr / 0.4;
    // 0.4 to 1 % off at t = 1 (the ends and the start still tell); a wrong
    // power of Re or Pr, or gamma in place of gamma - 1, is off by 29 % or more.
    EXPECT_NEAR(slope, exact, 0.025 * std::fabs(exact));
    EXPECT_NEAR(se / n, stream, 1e-3 * stream);
  }
}

TEST(ViscousFlow3d, AHeatFluxWallHoldsTheZVelocityAsItHoldsTheOthers) {
  // The floor y = 0 is the heat-flux wall (999); the no-slip side z = 0
  // (400) slows the stream beside it, and continuity drives the gas along z
  // there. At the floor the velocity stays the stream's (1, 0, 0): its y and
  // z components at round-off of the constraint (u follows the density, which
  // the wall heats). A floor that lets z slip showed w = 0.08 at t = 0.05.
  ScratchDir dir;
  writeFile(dir / "c.msh", readFile(std::string(DG_TEST_DATA) + "/heat_floor_box.msh"));
  const Result r = runProgram(dir.path(), "c.msh -problem 9 -reynolds 1 -mach 0.1 -tend 0.05 -outputdt 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The file's first view is that of the boundary faces.
  const std::string text = readFile(dir / "ns-sample2velocity-1.pos");
  const std::vector<ViewElement> faces = viewElements(text.substr(0, text.find("View", 4)));
  int onFloor = 0;
  double v = 0.0, w = 0.0, wElsewhere = 0.0;
  for (const ViewElement &e : faces) {
    const std::size_t points = e.xyz.size() / 3;
    ASSERT_EQ(e.values.size(), 3 * points);
    bool floor = true;
    for (std::size_t p = 0; p < points; ++p) floor = floor && std::fabs(e.xyz[3 * p + 1]) < 1e-12;
    for (std::size_t p = 0; p < points; ++p) {
      if (floor) {
        ++onFloor;
        v = std::fmax(v, std::fabs(e.values[3 * p + 1]));
        w = std::fmax(w, std::fabs(e.values[3 * p + 2]));
      } else {
        wElsewhere = std::fmax(wElsewhere, std::fabs(e.values[3 * p + 2]));
      }
    }
  }
  ASSERT_GT(onFloor, 0);
  EXPECT_GT(wElsewhere, 1e-2);  // the gas does move along z
  EXPECT_LT(v, 1e-5);
  EXPECT_LT(w, 1e-5);
}

}  // namespace
