// The Euler equations have no scale of their own: with densities times a,
// pressures times b, velocities times s = sqrt(b/a) and times over s, the
// solution is the same one scaled. Sod's shock tube run as a user would
// (a parameter file, the Barth limiter) at densities and pressures far from
// one must give the plain run's profiles, read back divided by the scales;
// an absolute threshold anywhere on the path (flux, limiter, repair, step)
// shows as a profile that moves. Between the contact (x = 0.686) and the
// shock (x = 0.850) at t = 0.2 the plain profiles also stand near the exact
// star state of gamma 1.4: p* = 0.30313, u* = 0.92745, rho* = 0.26557 (the
// Newton solve of the two-shock-rarefaction relations, by hand).

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

constexpr int kSamples = 50;

std::string sodFile(const std::string &a, const std::string &b, const std::string &gamma) {
  std::string s = "Mesh = \"tube.msh\";\nR = " + a + ";\nP = " + b + ";\nS = Sqrt[P / R];\n" +
                  "Tend = 0.2 / S;\nGamma = " + gamma +
                  ";\nLimiter = 1;\nTimeStep = 1e300;\nGoalTimeStep = 1e300;\n"
                  "Function {\n"
                  "  DensityInit[] = $X < 0.5 ? R : 0.125 * R;\n"
                  "  PressureInit[] = $X < 0.5 ? P : 0.1 * P;\n"
                  "  VelocityInit[] = Vector[0, 0, 0];\n"
                  "  DensityBnd[Region[{12, 14}]] = $X < 0.5 ? R : 0.125 * R;\n"
                  "  PressureBnd[Region[{12, 14}]] = $X < 0.5 ? P : 0.1 * P;\n"
                  "  VelocityBnd[Region[{12, 14}]] = Vector[0, 0, 0];\n"
                  "  rho[] = $Density / R;\n  pr[] = $Pressure / P;\n  vx[] = $VX / S;\n"
                  "}\n";
  for (const char *q : {"rho", "pr", "vx"})
    s += std::string("Sensor { Type = \"Line\"; Name = \"") + q + "\"; Quantity = \"" + q +
         "\"; SampleRate = 0.2 / S; NbSamples = " + std::to_string(kSamples) +
         "; Point = (0.01, 0.02, 0); Point = (0.99, 0.02, 0); }\n";
  return s;
}

struct Profiles {
  std::vector<double> x, rho, p, u;
};

// The last sample (t = 0.2 scaled) of a line sensor: x and value per point.
void lastSample(const std::string &path, std::vector<double> *x, std::vector<double> &value) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string &line : lines(readFile(path))) {
    std::vector<std::string> w = words(line);
    if (w.size() == 6 && w[0] != "#") rows.push_back(w);
  }
  ASSERT_GE(rows.size(), static_cast<std::size_t>(kSamples)) << path;
  for (std::size_t i = rows.size() - kSamples; i < rows.size(); ++i) {
    if (x) x->push_back(std::stod(rows[i][2]));
    value.push_back(std::stod(rows[i][5]));
  }
}

Profiles runSod(const std::string &a, const std::string &b, const std::string &gamma) {
  Profiles out;
  ScratchDir dir;
  makeMesh(dir / "tube.msh", "tri", 50, 2, 0.0, 1.0, 0.0, 0.04, {11, 12, 13, 14, 100});
  writeFile(dir / "sod.par", sodFile(a, b, gamma));
  const Result r = runProgram(dir.path(), "sod.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  lastSample(dir / "rho", &out.x, out.rho);
  lastSample(dir / "pr", nullptr, out.p);
  lastSample(dir / "vx", nullptr, out.u);
  return out;
}

TEST(ScaledGas, SodsTubeScaledByFarFromUnitDensitiesAndPressuresGivesTheScaledProfiles) {
  struct Scale {
    const char *a, *b;
  };
  const Scale scales[] = {{"1e10", "1e10"}, {"1e-10", "1e-10"}, {"1e10", "1e-10"}, {"1e-10", "1e10"}};
  for (const char *gamma : {"1.4", "1.6666666666666667", "1.001"}) {
    SCOPED_TRACE(std::string("gamma ") + gamma);
    const Profiles plain = runSod("1", "1", gamma);
    ASSERT_EQ(plain.x.size(), static_cast<std::size_t>(kSamples));
    if (std::string(gamma) == "1.4") {
      int plateau = 0;
      for (int i = 0; i < kSamples; ++i) {
        if (plain.x[i] < 0.72 || plain.x[i] > 0.78) continue;
        ++plateau;
        EXPECT_NEAR(plain.p[i], 0.30313, 0.03 * 0.30313) << "x " << plain.x[i];
        EXPECT_NEAR(plain.u[i], 0.92745, 0.03 * 0.92745) << "x " << plain.x[i];
        EXPECT_NEAR(plain.rho[i], 0.26557, 0.03 * 0.26557) << "x " << plain.x[i];
      }
      EXPECT_GE(plateau, 3);
    }
    for (const Scale &s : scales) {
      SCOPED_TRACE(std::string("densities times ") + s.a + ", pressures times " + s.b);
      const Profiles scaled = runSod(s.a, s.b, gamma);
      ASSERT_EQ(scaled.x.size(), plain.x.size());
      // Five printed digits: the last may turn on round-off.
      for (int i = 0; i < kSamples; ++i) {
        EXPECT_NEAR(scaled.rho[i], plain.rho[i], 2e-5 * std::fabs(plain.rho[i])) << "x " << plain.x[i];
        EXPECT_NEAR(scaled.p[i], plain.p[i], 2e-5 * std::fabs(plain.p[i])) << "x " << plain.x[i];
        EXPECT_NEAR(scaled.u[i], plain.u[i], 2e-5 * std::fabs(plain.u[i]) + 1e-12) << "x " << plain.x[i];
      }
    }
  }
}

}  // namespace

// Lengths, times and densities: with x times L, t times T, densities times R,
// velocities times L/T and pressures times R (L/T)^2 the solution is the same
// one scaled, and with powers of two for L, T and R every sum, product,
// quotient and square root of the run is the unit run's scaled exactly. A run
// on a millimetre or kilometre mesh (or of a thin or dense gas) must then give
// the unit run's coefficients bit for bit once divided by the scales; a fixed
// length, speed or pressure anywhere on the path (flux, limiter, step rule,
// local time levels, adaptation) shows as a difference. The mesh is graded
// (x = L u^2 along the first axis) so that the time levels differ, and the
// state is a two-dimensional Riemann problem in a stream, let out through
// far-field sides. The bound of a step (`GoalTimeStep`, a time) is lifted.
namespace {

// The mesh of dg_meshgen on [0, L]^2 with every x replaced by x^2 / L.
std::string gradedSquare(const ScratchDir &dir, double L) {
  makeMesh(dir / "flat.msh", "tri", 12, 12, 0.0, L, 0.0, L);
  std::string out;
  bool nodes = false;
  for (const std::string &line : lines(readFile(dir / "flat.msh"))) {
    const std::vector<std::string> w = words(line);
    if (line == "$NOD") nodes = true;
    if (line == "$ENDNOD") nodes = false;
    if (nodes && w.size() == 4) {
      const double x = std::stod(w[1]);
      char text[128];
      std::snprintf(text, sizeof text, "%s %.17g %s %s", w[0].c_str(), x * x / L, w[2].c_str(), w[3].c_str());
      out += std::string(text) + "\n";
    } else {
      out += line + "\n";
    }
  }
  return out;
}

// The coefficients of every cell of a recovery file, in file order.
std::vector<double> coefficients(const std::string &file) {
  const std::string text = readFile(file);
  const std::size_t at = text.find("$FIN$");
  std::vector<double> c;
  if (at == std::string::npos) return c;
  const std::vector<std::string> rows = lines(text.substr(at));
  // Past "$FIN$" and the counts; the last line is the run's state.
  for (std::size_t i = 2; i + 1 < rows.size(); ++i)
    for (const std::string &w : words(rows[i]))
      if (w.find('e') != std::string::npos) c.push_back(std::stod(w));
  return c;
}

struct Units {
  const char *name;
  double L, T, R;
};

std::vector<double> runRiemann(const Units &u, const std::string &settings, int iteration) {
  ScratchDir dir;
  writeFile(dir / "box.msh", gradedSquare(dir, u.L));
  char head[256];
  std::snprintf(head, sizeof head, "Mesh = \"box.msh\";\nL = %.17g;\nT = %.17g;\nR = %.17g;\n", u.L, u.T, u.R);
  const std::string par = std::string(head) +
                          "V = L / T;\nTend = 0.08 * T;\nGoalTimeStep = 1e300;\nRecoverSamplingPeriod = " + std::to_string(iteration) +
                          ";\n" + settings +
                          "Function {\n"
                          "  DensityInit[] = ($X < 0.3 * L && $Y < 0.5 * L) ? R : 0.125 * R;\n"
                          "  PressureInit[] = ($X < 0.3 * L && $Y < 0.5 * L) ? R * V^2 : 0.1 * R * V^2;\n"
                          "  VelocityInit[] = Vector[0.1 * V, 0.05 * V, 0];\n"
                          "  DensityBnd[] = 0.125 * R;\n"
                          "  PressureBnd[] = 0.1 * R * V^2;\n"
                          "  VelocityBnd[] = Vector[0.1 * V, 0.05 * V, 0];\n"
                          "}\n";
  writeFile(dir / "run.par", par);
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  return coefficients(dir / ("dg-recov-" + std::to_string(iteration) + ".dat"));
}

}  // namespace

TEST(ScaledGas, MillimetreAndKilometreMeshesAndThinAndDenseGasesGiveTheUnitRunScaled) {
  struct Case {
    const char *name, *settings;
    int iteration;
  };
  const Case cases[] = {
      {"Barth limiter", "Limiter = 1;\n", 20},
      {"Barth limiter above a jump threshold", "Limiter = 1;\nDetector = 0.01;\n", 20},
      {"Tovu limiter, three time levels", "Limiter = 5;\nNbSub = 3;\n", 6},
      {"goal step", "Limiter = 1;\nLocalTimeStepping = 2;\nGoalTimeStep = 0.01 * T;\n", 6},
      {"hierarchical adaptation",
       "Limiter = 1;\nH_Refinement = 1;\nH_MaxLevelOfRefinement = 2;\nH_SamplePeriod = 0.02 * T;\n", 120},
  };
  const double mm = std::ldexp(1.0, -10), km = std::ldexp(1.0, 10);
  const Units units[] = {{"lengths 2^-10, times 2^-5", mm, std::ldexp(1.0, -5), 1.0},
                         {"lengths 2^10, densities 2^-20", km, 1.0, std::ldexp(1.0, -20)},
                         {"densities 2^20", 1.0, 1.0, std::ldexp(1.0, 20)},
                         {"lengths and times 2^-20", std::ldexp(1.0, -20), std::ldexp(1.0, -20), 1.0},
                         // Steps of a few thousand: past the default bound of a step.
                         {"lengths and times 2^24", std::ldexp(1.0, 24), std::ldexp(1.0, 24), 1.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> plain = runRiemann({"unit", 1.0, 1.0, 1.0}, c.settings, c.iteration);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size() % 4, 0u);
    for (const Units &u : units) {
      SCOPED_TRACE(u.name);
      const std::vector<double> scaled = runRiemann(u, c.settings, c.iteration);
      ASSERT_EQ(scaled.size(), plain.size());
      // Fields in the cells' records: density, x and y momentum, energy,
      // each as one block of the cell's basis size (the same for every cell
      // of order 1 triangles: 3).
      const double V = u.L / u.T;
      const double scale[4] = {u.R, u.R * V, u.R * V, u.R * V * V};
      int differ = 0;
      for (std::size_t i = 0; i < plain.size(); ++i) {
        const int field = static_cast<int>((i / 3) % 4);
        if (scaled[i] != plain[i] * scale[field]) ++differ;
      }
      EXPECT_EQ(differ, 0) << "of " << plain.size() << " coefficients";
    }
  }
}
