// Parameter-file gas laws of other ratios of specific heats than 1.4 against
// exact solutions, in whole runs: Riemann problems against the exact Riemann
// solution of their own Gamma (first order in L1 through the shocks and the
// contact), the isentropic vortex of Gamma carried by the stream and the
// axisymmetric source flow (second order at order 1). A Gamma that missed one place (the initial energy, a
// flux, the far field, the pressure written) would move the star state or
// the vortex's core by an amount that refinement does not remove.

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

struct Primitive {
  double rho, u, p;
};

// The exact solution of the Riemann problem between L and R sampled at
// x/t = s, for the ratio of specific heats g (no vacuum): the star pressure
// by bisection on the wave curves, then the wave the ray lies in.
Primitive exactRiemann(const Primitive &L, const Primitive &R, double g, double s) {
  const double cl = std::sqrt(g * L.p / L.rho), cr = std::sqrt(g * R.p / R.rho);
  const auto f = [g](double p, const Primitive &K, double c) {
    if (p > K.p) {
      const double A = 2.0 / ((g + 1.0) * K.rho), B = (g - 1.0) / (g + 1.0) * K.p;
      return (p - K.p) * std::sqrt(A / (p + B));
    }
    return 2.0 * c / (g - 1.0) * (std::pow(p / K.p, (g - 1.0) / (2.0 * g)) - 1.0);
  };
  double lo = 1e-14, hi = 1e6;
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (f(m, L, cl) + f(m, R, cr) + R.u - L.u > 0 ? hi : lo) = m;
  }
  const double ps = 0.5 * (lo + hi);
  const double us = 0.5 * (L.u + R.u) + 0.5 * (f(ps, R, cr) - f(ps, L, cl));
  const double gm = (g - 1.0) / (g + 1.0);
  // The side of the contact the ray lies on, seen with its outer wave moving
  // in the direction d (-1 left, +1 right).
  const auto side = [&](const Primitive &K, double c, double d) -> Primitive {
    const double q = ps / K.p;
    if (ps > K.p) {  // shock
      const double S = K.u + d * c * std::sqrt((g + 1.0) / (2.0 * g) * q + (g - 1.0) / (2.0 * g));
      if (d * (s - S) > 0) return K;
      return {K.rho * (q + gm) / (gm * q + 1.0), us, ps};
    }
    const double head = K.u + d * c, cs = c * std::pow(q, (g - 1.0) / (2.0 * g)), tail = us + d * cs;
    if (d * (s - head) > 0) return K;
    if (d * (s - tail) < 0) return {K.rho * std::pow(q, 1.0 / g), us, ps};
    // Inside the fan.
    const double cf = 2.0 / (g + 1.0) * (c - d * (g - 1.0) / 2.0 * (K.u - s));
    const double uf = 2.0 / (g + 1.0) * (-d * c + (g - 1.0) / 2.0 * K.u + s);
    return {K.rho * std::pow(cf / c, 2.0 / (g - 1.0)), uf, K.p * std::pow(cf / c, 2.0 * g / (g - 1.0))};
  };
  return s <= us ? side(L, cl, -1.0) : side(R, cr, 1.0);
}

// Rows of a line sensor's file at time t: the words of each.
std::vector<std::vector<std::string>> rowsAt(const std::string &path, double t) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string &line : lines(readFile(path))) {
    std::vector<std::string> w = words(line);
    if (w.size() > 12 && w[0] != "#" && std::fabs(std::stod(w[1]) - t) < 1e-9) rows.push_back(w);
  }
  return rows;
}

// Columns of the gas law's line sensor: x, then density, velocity x and
// pressure (the first component of each field of interest).
constexpr int kX = 2, kRho = 5, kU = 11, kP = 12;

struct Errors {
  double rho = NAN, u = NAN, p = NAN;
};

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// A row of n cubes of side h along x from 0 (msh1): the end x = 0 tagged
// 14, the end x = 1 12, the four long sides 11, the volume 100.
std::string cubeRow(int n) {
  const double h = 1.0 / n;
  const auto id = [n](int i, int j, int k) { return ((k * 2 + j) * (n + 1)) + i + 1; };
  std::string text = "$NOD\n" + std::to_string(4 * (n + 1)) + "\n";
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i <= n; ++i)
        text += std::to_string(id(i, j, k)) + " " + number(i * h) + " " + number(j * h) + " " + number(k * h) + "\n";
  std::vector<std::string> elements;
  const auto element = [&](int type, int tag, std::initializer_list<int> v) {
    std::ostringstream e;
    e << type << " " << tag << " " << tag << " " << v.size();
    for (int x : v) e << " " << x;
    elements.push_back(e.str());
  };
  element(3, 14, {id(0, 0, 0), id(0, 0, 1), id(0, 1, 1), id(0, 1, 0)});
  element(3, 12, {id(n, 0, 0), id(n, 1, 0), id(n, 1, 1), id(n, 0, 1)});
  for (int i = 0; i < n; ++i) {
    element(3, 11, {id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 0, 1), id(i, 0, 1)});
    element(3, 11, {id(i, 1, 0), id(i, 1, 1), id(i + 1, 1, 1), id(i + 1, 1, 0)});
    element(3, 11, {id(i, 0, 0), id(i, 1, 0), id(i + 1, 1, 0), id(i + 1, 0, 0)});
    element(3, 11, {id(i, 0, 1), id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1)});
    element(5, 100, {id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0), id(i, 0, 1), id(i + 1, 0, 1),
                     id(i + 1, 1, 1), id(i, 1, 1)});
  }
  text += "$ENDNOD\n$ELM\n" + std::to_string(elements.size()) + "\n";
  for (std::size_t k = 0; k < elements.size(); ++k) text += std::to_string(k + 1) + " " + elements[k] + "\n";
  return text + "$ENDELM\n";
}

// A Riemann problem along a tube [0, 1] of n squares (or n cubes: the
// three-dimensional gas law), its two ends far field at the initial states,
// run to t: the L1 errors of the profile along the tube's axis against the
// exact solution.
Errors riemannRun(const Primitive &L, const Primitive &R, double g, int n, double t, bool cubes = false) {
  ScratchDir dir;
  const double h = 1.0 / n;
  if (cubes)
    writeFile(dir / "tube.msh", cubeRow(n));
  else
    makeMesh(dir / "tube.msh", "quad", n, 1, 0.0, 1.0, 0.0, h, {11, 12, 13, 14, 100});
  const std::string z = cubes ? number(h / 2) : "0";
  const auto state = [&](const char *what, double l, double r) {
    return std::string("  ") + what + "[Region[{12, 14}]] = $X < 0.5 ? " + number(l) + " : " + number(r) + ";\n";
  };
  std::string par = "Mesh = \"tube.msh\";\nTend = " + number(t) + ";\nCFL_Limit = 0.3;\nGamma = " + number(g) +
                    ";\nLimiter = 1;\nRecoverSamplingPeriod = 0;\nFunction {\n"
                    "  DensityInit[] = $X < 0.5 ? " + number(L.rho) + " : " + number(R.rho) + ";\n"
                    "  PressureInit[] = $X < 0.5 ? " + number(L.p) + " : " + number(R.p) + ";\n"
                    "  VelocityInit[] = Vector[$X < 0.5 ? " + number(L.u) + " : " + number(R.u) + ", 0, 0];\n" +
                    state("DensityBnd", L.rho, R.rho) + state("PressureBnd", L.p, R.p) +
                    "  VelocityBnd[Region[{12, 14}]] = Vector[$X < 0.5 ? " + number(L.u) + " : " + number(R.u) +
                    ", 0, 0];\n}\n"
                    "Sensor { Type = \"Line\"; Name = \"axis\"; Quantity = \"solution\"; SampleRate = " +
                    number(t) + "; NbSamples = 1000; Point = (0.0005, " + number(h / 2) +
                    ", " + z + "); Point = (0.9995, " + number(h / 2) + ", " + z + "); }\n";
  writeFile(dir / "tube.par", par);
  const Result r = runProgram(dir.path(), "tube.par");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
  const std::vector<std::vector<std::string>> rows = rowsAt(dir / "axis", t);
  EXPECT_EQ(rows.size(), 1000u);
  if (rows.empty()) return {};
  Errors e{0.0, 0.0, 0.0};
  for (const auto &w : rows) {
    const Primitive x = exactRiemann(L, R, g, (std::stod(w[kX]) - 0.5) / t);
    e.rho += std::fabs(std::stod(w[kRho]) - x.rho) / rows.size();
    e.u += std::fabs(std::stod(w[kU]) - x.u) / rows.size();
    e.p += std::fabs(std::stod(w[kP]) - x.p) / rows.size();
  }
  return e;
}

}  // namespace

// The exact solver itself, by hand: Sod's tube of gamma 1.4 has the star
// state p* = 0.30313, u* = 0.92745 (the textbook values), the left state
// ahead of the fan's head at x/t = -1.2 (c = 1.1832) and the right one
// ahead of the shock (speed 1.7522).
TEST(GasConstants, ExactRiemannSolutionOfTheTestsIsTheTextbooks) {
  const Primitive L{1.0, 0.0, 1.0}, R{0.125, 0.0, 0.1};
  const Primitive star = exactRiemann(L, R, 1.4, 0.5);
  EXPECT_NEAR(star.p, 0.30313, 1e-5);
  EXPECT_NEAR(star.u, 0.92745, 1e-5);
  EXPECT_NEAR(star.rho, 0.42632, 1e-5);  // left of the contact: 1 (p*/1)^(1/1.4)
  EXPECT_NEAR(exactRiemann(L, R, 1.4, 1.5).rho, 0.26557, 1e-5);  // behind the shock
  EXPECT_EQ(exactRiemann(L, R, 1.4, -1.2).rho, 1.0);
  EXPECT_EQ(exactRiemann(L, R, 1.4, 1.76).rho, 0.125);
}

// Sod's and Lax's tubes with the ratios of specific heats of a monatomic gas
// (5/3), of a heavy molecule (1.2) and 3, on 50, 100 and 200 squares: the L1
// errors of density, velocity and pressure halve with the cells (order 1, as
// for any solution with jumps; at least 2^0.7 at each halving) and are
// below 1 % of the largest jump's size on 200.
TEST(GasConstants, RiemannProblemsOfAnyGammaConvergeToTheExactSolution) {
  struct Case {
    const char *name;
    Primitive L, R;
    double gamma, t;
  };
  const Primitive sodL{1.0, 0.0, 1.0}, sodR{0.125, 0.0, 0.1};
  const Primitive laxL{0.445, 0.698, 3.528}, laxR{0.5, 0.0, 0.571};
  const Case cases[] = {
      {"Sod", sodL, sodR, 5.0 / 3.0, 0.2},
      {"Sod", sodL, sodR, 1.2, 0.2},
      {"Sod", sodL, sodR, 3.0, 0.2},
      {"Lax", laxL, laxR, 1.2, 0.14},
      {"Lax", laxL, laxR, 5.0 / 3.0, 0.14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", gamma " + number(c.gamma));
    std::vector<Errors> e;
    for (int n : {50, 100, 200}) e.push_back(riemannRun(c.L, c.R, c.gamma, n, c.t));
    for (std::size_t k = 1; k < e.size(); ++k) {
      EXPECT_GT(std::log2(e[k - 1].rho / e[k].rho), 0.7) << e[k - 1].rho << " " << e[k].rho;
      EXPECT_GT(std::log2(e[k - 1].u / e[k].u), 0.7) << e[k - 1].u << " " << e[k].u;
      EXPECT_GT(std::log2(e[k - 1].p / e[k].p), 0.7) << e[k - 1].p << " " << e[k].p;
    }
    const double jump = std::fmax(std::fabs(c.L.p - c.R.p), std::fabs(c.L.rho - c.R.rho));
    EXPECT_LT(e.back().rho, 0.01 * jump);
    EXPECT_LT(e.back().p, 0.01 * jump);
  }
}

namespace {

// The isentropic vortex of ratio g (strength 5, at the origin at t = 0) in
// a stream (1, 1) through [-5, 5]^2 of n x n squares cut in triangles, every
// side far field at the exact state, to t = 1: the L1 density error along a
// diagonal through the vortex's core against the vortex moved to (1, 1).
// T = 1 - (g - 1) 25 e^(1 - r^2) / (8 g pi^2), rho = T^(1/(g-1)), p = rho^g.
double vortexError(double g, int n) {
  ScratchDir dir;
  makeMesh(dir / "v.msh", "tri", n, n, -5, 5, -5, 5);
  const std::string G = number(g), k = "(" + G + " - 1) * 25 / (8 * " + G + " * Pi^2)";
  const std::string X = "($X - $Time)", Y = "($Y - $Time)", E = "Exp[1 - " + X + "^2 - " + Y + "^2]";
  const std::string T = "(1 - " + k + " * " + E + ")";
  const std::string rho = T + "^(1 / (" + G + " - 1))", p = T + "^(" + G + " / (" + G + " - 1))";
  const std::string v = "Vector[1 - 5 / (2 * Pi) * Sqrt[" + E + "] * " + Y + ", 1 + 5 / (2 * Pi) * Sqrt[" + E +
                        "] * " + X + ", 0]";
  writeFile(dir / "vortex.par",
            "Mesh = \"v.msh\";\nTend = 1;\nCFL_Limit = 0.3;\nGamma = " + G +
                ";\nRecoverSamplingPeriod = 0;\nFunction {\n  DensityInit[] = " + rho + ";\n  PressureInit[] = " +
                p + ";\n  VelocityInit[] = " + v + ";\n  DensityBnd[] = " + rho + ";\n  PressureBnd[] = " + p +
                ";\n  VelocityBnd[] = " + v +
                ";\n}\nSensor { Type = \"Line\"; Name = \"diagonal\"; Quantity = \"solution\"; SampleRate = 1; "
                "NbSamples = 1001; Point = (-4, -4.01, 0); Point = (4, 3.99, 0); }\n");
  const Result r = runProgram(dir.path(), "vortex.par");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
  const std::vector<std::vector<std::string>> rows = rowsAt(dir / "diagonal", 1.0);
  EXPECT_EQ(rows.size(), 1001u);
  if (rows.empty()) return NAN;
  double e = 0.0;
  for (const auto &w : rows) {
    const double x = std::stod(w[kX]) - 1.0, y = std::stod(w[3]) - 1.0;
    const double t = 1.0 - (g - 1.0) * 25.0 / (8.0 * g * M_PI * M_PI) * std::exp(1.0 - x * x - y * y);
    e += std::fabs(std::stod(w[kRho]) - std::pow(t, 1.0 / (g - 1.0))) / rows.size();
  }
  return e;
}

}  // namespace

// At order 1 the error falls as h^2: by at least 2^1.7 from 20 x 20 to
// 40 x 40 squares, for gamma 5/3 and 1.2, and is below 2e-3 there (the
// core's density is 0.531 and 0.461 of the stream's, 0.494 with gamma 1.4:
// the vortex of another gamma leaves errors of a few hundredths there).
TEST(GasConstants, TheIsentropicVortexOfAnyGammaTravelsWithTheStream) {
  for (const double g : {5.0 / 3.0, 1.2}) {
    SCOPED_TRACE("gamma " + number(g));
    const double coarse = vortexError(g, 20), fine = vortexError(g, 40);
    EXPECT_GT(std::log2(coarse / fine), 1.7) << coarse << " " << fine;
    EXPECT_LT(fine, 2e-3);
  }
}

// The three-dimensional gas law (its own exact Riemann flux and far field)
// with the same tubes along a row of cubes: Sod's tube of 5/3 and 1.2
// converges to the exact solution of its own gamma as the squares' does.
TEST(GasConstants, RiemannProblemsOfAnyGammaConvergeOnCubesToo) {
  const Primitive sodL{1.0, 0.0, 1.0}, sodR{0.125, 0.0, 0.1};
  for (const double g : {5.0 / 3.0, 1.2}) {
    SCOPED_TRACE("gamma " + number(g));
    std::vector<Errors> e;
    for (int n : {50, 100, 200}) e.push_back(riemannRun(sodL, sodR, g, n, 0.2, true));
    for (std::size_t k = 1; k < e.size(); ++k) {
      EXPECT_GT(std::log2(e[k - 1].rho / e[k].rho), 0.7) << e[k - 1].rho << " " << e[k].rho;
      EXPECT_GT(std::log2(e[k - 1].u / e[k].u), 0.7) << e[k - 1].u << " " << e[k].u;
      EXPECT_GT(std::log2(e[k - 1].p / e[k].p), 0.7) << e[k - 1].p << " " << e[k].p;
    }
    EXPECT_LT(e.back().rho, 0.01);
    EXPECT_LT(e.back().p, 0.01);
  }
}

// Axisymmetric coordinates (x the radius) add the source p / x to the radial
// momentum, which balances the flux's pressure only with the pressure of the
// same gamma: gas at rest inside walls, and a stream along the axis through
// far-field sides, stay as they were for gamma 5/3 and 1.1 (radial speeds of
// round-off at t = 0.3 on 8 x 8 squares cut in triangles of [0, 1]^2, which
// touch the axis). The stream's views show its own Mach number 0.5 / c,
// c = sqrt(gamma p / rho), and energy p / (gamma - 1) + rho 0.5^2 / 2.
TEST(GasConstants, AxisymmetricGasOfAnyGammaAtRestAndInAnAxialStreamStaysAsItWas) {
  constexpr int kMomentumX = 6, kEnergy = 7, kMach = 10;
  const double rho = 1.3, p = 0.8;
  for (const double g : {5.0 / 3.0, 1.1}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE("gamma " + number(g) + (stream ? ", axial stream" : ", at rest"));
      ScratchDir dir;
      makeMesh(dir / "m.msh", "tri", 8, 8, 0.0, 1.0, 0.0, 1.0);
      const double v = stream ? 0.5 : 0.0;
      const std::string V = "Vector[0, " + number(v) + ", 0]";
      writeFile(dir / "run.par",
                "Mesh = \"m.msh\";\nTend = 0.3;\nCFL_Limit = 0.3;\nGamma = " + number(g) +
                    ";\nAxisymmetric = 1;\nRecoverSamplingPeriod = 0;\nFunction {\n  DensityInit[] = " +
                    number(rho) + ";\n  PressureInit[] = " + number(p) + ";\n  VelocityInit[] = " + V +
                    ";\n  DensityBnd[] = " + number(rho) + ";\n  " +
                    (stream ? "PressureBnd[] = " : "PressureBnd[Region[{}]] = ") + number(p) +
                    ";\n  VelocityBnd[] = " + V +
                    ";\n}\nSensor { Type = \"Line\"; Name = \"cut\"; Quantity = \"solution\"; SampleRate = 0.3; "
                    "NbSamples = 99; Point = (0.005, 0.37, 0); Point = (0.995, 0.61, 0); }\n");
      const Result r = runProgram(dir.path(), "run.par");
      ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
      const std::vector<std::vector<std::string>> rows = rowsAt(dir / "cut", 0.3);
      ASSERT_EQ(rows.size(), 99u);
      const double c = std::sqrt(g * p / rho);
      for (const auto &w : rows) {
        EXPECT_LT(std::fabs(std::stod(w[kMomentumX])), 1e-12) << w[kX];
        EXPECT_LT(std::fabs(std::stod(w[kU])), 1e-12) << w[kX];
        EXPECT_NEAR(std::stod(w[kRho]), rho, 1e-5 * rho) << w[kX];
        EXPECT_NEAR(std::stod(w[kP]), p, 1e-5 * p) << w[kX];
        EXPECT_NEAR(std::stod(w[kMach]), v / c, 1e-5) << w[kX];
        EXPECT_NEAR(std::stod(w[kEnergy]), p / (g - 1.0) + 0.5 * rho * v * v, 1e-5 * p / (g - 1.0)) << w[kX];
      }
    }
  }
}

namespace {

// The steady supersonic source flow of axisymmetric coordinates, x the
// radius: rho u x is constant and the flow isentropic, so the Mach number at
// x follows the area-Mach relation with the area x (Mach 2 at x = 1; unit
// stagnation density and sound speed). Density and speed at x.
Primitive radialSourceFlow(double g, double x) {
  const auto area = [g](double M) {
    return std::pow(2.0 / (g + 1.0) * (1.0 + 0.5 * (g - 1.0) * M * M), 0.5 * (g + 1.0) / (g - 1.0)) / M;
  };
  const double ratio = x * area(2.0);  // x over the sonic radius
  double lo = 1.0, hi = 50.0;            // the supersonic branch
  for (int i = 0; i < 200; ++i) {
    const double m = 0.5 * (lo + hi);
    (area(m) < ratio ? lo : hi) = m;
  }
  const double M = 0.5 * (lo + hi), T = 1.0 + 0.5 * (g - 1.0) * M * M;
  const double rho = std::pow(T, -1.0 / (g - 1.0)), p = std::pow(T, -g / (g - 1.0)) / g;
  return {rho, M * std::sqrt(g * p / rho), p};
}

}  // namespace

// The radial pressure source p / x of axisymmetric coordinates against a
// flow it does not balance by itself: the steady supersonic source flow
// between the radii 1 and 2 (walls along the axis direction), started from
// the inflow state everywhere. At order 1 the density and speed on the
// middle line converge to the exact flow at second order (a source of the
// wrong form, or faces weighted otherwise than the cells, leaves an error
// that refinement does not remove).
TEST(GasConstants, AxisymmetricSupersonicSourceFlowConvergesToTheExactOneAtSecondOrder) {
  const double g = 5.0 / 3.0;
  const Primitive in = radialSourceFlow(g, 1.0), out = radialSourceFlow(g, 2.0);
  std::vector<double> rho, u;
  for (const int n : {10, 20, 40}) {
    SCOPED_TRACE(n);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "quad", n, n / 5, 1.0, 2.0, 0.0, 0.2);
    auto bnd = [](const char *tag, const Primitive &s) {
      return "  DensityBnd[Region[{" + std::string(tag) + "}]] = " + number(s.rho) + ";\n  PressureBnd[Region[{" +
             tag + "}]] = " + number(s.p) + ";\n  VelocityBnd[Region[{" + tag + "}]] = Vector[" + number(s.u) +
             ", 0, 0];\n";
    };
    writeFile(dir / "run.par",
              "Mesh = \"m.msh\";\nTend = 4;\nCFL_Limit = 0.5;\nGamma = " + number(g) +
                  ";\nAxisymmetric = 1;\nRecoverSamplingPeriod = 0;\nFunction {\n  DensityInit[] = " +
                  number(in.rho) + ";\n  PressureInit[] = " + number(in.p) + ";\n  VelocityInit[] = Vector[" +
                  number(in.u) + ", 0, 0];\n" + bnd("14", in) + bnd("12", out) +
                  "}\nSensor { Type = \"Line\"; Name = \"cut\"; Quantity = \"solution\"; SampleRate = 4; "
                  "NbSamples = 101; Point = (1, 0.1, 0); Point = (2, 0.1, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
    const std::vector<std::vector<std::string>> rows = rowsAt(dir / "cut", 4.0);
    ASSERT_EQ(rows.size(), 101u);
    double er = 0.0, eu = 0.0;
    for (const auto &w : rows) {
      const Primitive e = radialSourceFlow(g, std::stod(w[kX]));
      er += std::pow(std::stod(w[kRho]) - e.rho, 2) / rows.size();
      eu += std::pow(std::stod(w[kU]) - e.u, 2) / rows.size();
    }
    rho.push_back(std::sqrt(er));
    u.push_back(std::sqrt(eu));
  }
  for (std::size_t i = 1; i < rho.size(); ++i) {
    EXPECT_GT(rho[i - 1] / rho[i], 3.4) << rho[i - 1] << " " << rho[i];
    EXPECT_GT(u[i - 1] / u[i], 3.4) << u[i - 1] << " " << u[i];
  }
}
