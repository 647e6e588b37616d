// The gas law of a parameter file against the theory a user checks it with:
// a small mode of an interface between two gases at rest under gravity
// grows (heavy above light) or oscillates (light above heavy) at the rate
// of linear theory, sqrt(|A| k g), and a strong point blast spreads as the
// Sedov-Taylor solution, R = xi (E t^2 / rho)^(1 / (j + 2)) for a line
// (j = 2, planar 2-D) and a point (j = 3, axisymmetric). The sign and size
// of the gravity source, the fluxes across a density jump and the
// axisymmetric source all enter these numbers.

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// One sample of a "Line" sensor: its time and, per point, (x, y, value).
struct LineSample {
  double t = 0.0;
  std::vector<double> x, y, v;
};

std::vector<LineSample> readLineSamples(const std::string &text) {
  std::vector<LineSample> samples;
  for (const std::string &line : lines(text)) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0] == "#") {
      // "# evaluation of a line sensor with N samples at time T at iter I"
      samples.emplace_back();
      for (std::size_t i = 0; i + 1 < w.size(); ++i)
        if (w[i] == "time") samples.back().t = std::atof(w[i + 1].c_str());
      continue;
    }
    if (samples.empty() || w.size() < 6) continue;
    samples.back().x.push_back(std::atof(w[2].c_str()));
    samples.back().y.push_back(std::atof(w[3].c_str()));
    samples.back().v.push_back(std::atof(w[5].c_str()));
  }
  return samples;
}

// The coefficient of cos(k x) in the values of an evenly sampled line
// across one wavelength 2 pi / k.
double cosineCoefficient(const LineSample &s, double k) {
  double sum = 0.0;
  for (std::size_t i = 0; i < s.v.size(); ++i) sum += s.v[i] * std::cos(k * s.x[i]);
  return 2.0 * sum / static_cast<double>(s.v.size());
}

// Heavy gas (density 2) above light gas (density 1) across y = 0, or the
// reverse, each at rest with dp/dy = -rho, in the box [0, 0.25] x [-0.5, 0.5]
// inside walls. The mode of wavelength 0.25 starts as the velocity of the
// linear eigenmode, vertical velocity 1e-4 cos(k x) at the interface and
// decaying as exp(-k |y|), with the interface still flat: linear theory gives
// its vertical velocity 1e-4 cosh(s t) (unstable, s = sqrt(A k g)) or
// 1e-4 cos(s t) (stable), A = 1/3, k = 8 pi, g = 1. Walls 0.5 away are
// 12 decay lengths off, and the gas is slow (Mach 1e-4): the incompressible
// theory holds to about 1 %.
TEST(GasTheory, AnInterfaceModeGrowsOrOscillatesAtTheRateOfLinearTheory) {
  const double k = 8.0 * M_PI, s = std::sqrt(k / 3.0);
  struct Case {
    const char *name;
    const char *density;
    const char *pressure;
    bool unstable;
  };
  const Case cases[] = {
      {"heavy above light", "$Y < 0 ? 1 : 2", "$Y < 0 ? 2 - $Y : 2 - 2 * $Y", true},
      {"light above heavy", "$Y < 0 ? 2 : 1", "$Y < 0 ? 2 - 2 * $Y : 2 - $Y", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 8, 32, 0.0, 0.25, -0.5, 0.5);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 1.0;\nCFL_Limit = 0.3;\nGravity = 1;\n"
                          "RecoverSamplingPeriod = 0;\nk = 8 * Pi;\nFunction {\n  DensityInit[] = ") +
                  c.density + ";\n  PressureInit[] = " + c.pressure +
                  ";\n"
                  "  VelocityInit[] = Vector[1e-4 * Sin[k * $X] * ($Y < 0 ? -1 : 1) * Exp[-k * Fabs[$Y]],\n"
                  "                          1e-4 * Cos[k * $X] * Exp[-k * Fabs[$Y]], 0];\n"
                  "  DensityBnd[Region[{}]] = 1;\n  PressureBnd[Region[{}]] = 1;\n"
                  "  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n  vy[] = $VY;\n}\n"
                  "Sensor { Type = \"Line\"; Name = \"interface.dat\"; Quantity = \"vy\"; SampleRate = 0.05;\n"
                  "  NbSamples = 250; Point = (0.0005, 0.0001, 0); Point = (0.2495, 0.0001, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<LineSample> samples = readLineSamples(readFile(dir / "interface.dat"));
    ASSERT_EQ(samples.size(), 21u);
    std::vector<std::pair<double, double>> mode;  // (t, amplitude of cos(k x))
    for (const LineSample &sample : samples) mode.emplace_back(sample.t, cosineCoefficient(sample, k));
    EXPECT_NEAR(mode.front().second, 1e-4, 5e-6);
    if (c.unstable) {
      // The growth rate between t = 0.8 and 1, where cosh is nearly an
      // exponential: ln(cosh(s) / cosh(0.8 s)) / 0.2 = 2.858.
      const auto &a = mode[16], &b = mode[20];
      const double measured = std::log(b.second / a.second) / (b.first - a.first);
      const double theory = std::log(std::cosh(s * b.first) / std::cosh(s * a.first)) / (b.first - a.first);
      EXPECT_NEAR(measured, theory, 0.03 * theory) << "theory " << theory;
      EXPECT_GT(b.second, 9e-4);  // 1e-4 cosh(2.894) = 9.05e-4
    } else {
      // The first zero of cos(s t) is at pi / (2 s) = 0.543: the mode keeps
      // its sign before 0.45, has changed it after 0.65, and is near its
      // opposite, -1e-4 cos(2.894) = -0.97e-4, at t = 1.
      double crossing = -1.0;
      for (std::size_t i = 1; i < mode.size(); ++i) {
        if (mode[i].first <= 0.45) {
          EXPECT_GT(mode[i].second, 0.0) << "t = " << mode[i].first;
        }
        if (mode[i].first >= 0.65) {
          EXPECT_LT(mode[i].second, 0.0) << "t = " << mode[i].first;
        }
        if (crossing < 0.0 && mode[i - 1].second > 0.0 && mode[i].second <= 0.0)
          crossing = mode[i - 1].first + (mode[i].first - mode[i - 1].first) * mode[i - 1].second /
                                             (mode[i - 1].second - mode[i].second);
      }
      EXPECT_NEAR(crossing, M_PI / (2.0 * s), 0.05 * M_PI / (2.0 * s));
      EXPECT_NEAR(mode.back().second, 1e-4 * std::cos(s * mode.back().first), 1.5e-5);
    }
  }
}

// Energy E released at the origin of gas of unit density at a pressure of
// 1e-4 (the blast is strong throughout), on a quarter [0, 0.8]^2 whose sides
// x = 0 and y = 0 are walls (planes of symmetry): a line blast in the plane,
// E = 4 over the whole disc, R = 1.004 (4 t^2)^(1/4) = 1.420 t^(1/2); a point
// blast in axisymmetric coordinates, E = 2 over the whole ball,
// R = 1.033 (2 t^2)^(1/5) = 1.187 t^(2/5) (Sedov's constants for gamma 1.4).
// The shock is the density's peak along y = 0, on triangles of 0.02.
TEST(GasTheory, AStrongBlastSpreadsAsTheSedovTaylorSolution) {
  struct Case {
    const char *name;
    const char *settings;
    const char *pressure;  // inside the released region, of radius 0.04
    double exponent;       // R ~ t^exponent
    double constant;       // R / t^exponent
  };
  const Case cases[] = {
      {"line blast, planar", "", "1.6 / (Pi * 0.04^2)", 0.5, 1.004 * std::pow(4.0, 0.25)},
      {"point blast, axisymmetric", "Axisymmetric = 1;\n", "0.4 / (2 / 3 * Pi * 0.04^3)", 0.4,
       1.033 * std::pow(2.0, 0.2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 40, 40, 0.0, 0.8, 0.0, 0.8);
    writeFile(dir / "run.par",
              std::string("Mesh = \"m.msh\";\nTend = 0.2;\nCFL_Limit = 0.4;\nLimiter = 1;\n"
                          "RecoverSamplingPeriod = 0;\n") +
                  c.settings +
                  "Function {\n  DensityInit[] = 1;\n"
                  "  PressureInit[] = $X * $X + $Y * $Y < 0.04^2 ? " +
                  c.pressure +
                  " : 1e-4;\n"
                  "  VelocityInit[] = Vector[0, 0, 0];\n  DensityBnd[Region[{}]] = 1;\n"
                  "  PressureBnd[Region[{}]] = 1e-4;\n  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n"
                  "  rho[] = $Density;\n}\n"
                  "Sensor { Type = \"Line\"; Name = \"radius.dat\"; Quantity = \"rho\"; SampleRate = 0.1;\n"
                  "  NbSamples = 400; Point = (0.0005, 0.0001, 0); Point = (0.7995, 0.0001, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<LineSample> samples = readLineSamples(readFile(dir / "radius.dat"));
    ASSERT_EQ(samples.size(), 3u);
    double radius[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i < 3; ++i) {
      const LineSample &sample = samples[i];
      std::size_t peak = 0;
      for (std::size_t j = 1; j < sample.v.size(); ++j)
        if (sample.v[j] > sample.v[peak]) peak = j;
      radius[i] = sample.x[peak];
      // Within a cell and a half of the shock radius of the theory.
      EXPECT_NEAR(radius[i], c.constant * std::pow(sample.t, c.exponent), 0.03)
          << "t = " << sample.t;
      // A strong shock compresses the gas up to (gamma + 1) / (gamma - 1) = 6;
      // the cells smear the peak but it is a compression.
      EXPECT_GT(sample.v[peak], 2.5);
      EXPECT_LT(sample.v[peak], 6.0);
    }
    // Between t = 0.1 and 0.2 the radius grows by 2^exponent.
    EXPECT_NEAR(std::log(radius[2] / radius[1]) / std::log(samples[2].t / samples[1].t), c.exponent, 0.06);
  }
}

}  // namespace
