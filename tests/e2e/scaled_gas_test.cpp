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
