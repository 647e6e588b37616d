// Particle trackers in a uniform flow: density 2, velocity (0.3, -0.2).
#include <cmath>
#include <sstream>
#include <vector>

#include "DGSensor.h"
#include "Trackers.h"
#include "probe_fixture.h"

using namespace probetest;

namespace {

ProbeLaw *flowLaw() {
  ProbeLaw *law = new ProbeLaw;
  law->fields = 4;
  law->force = mVector(1.0, 2.0, 7.0);
  return law;
}

Field uniformFlow() {
  return Field(
      [](const mPoint &, double *v) {
        v[0] = 2.0;
        v[1] = 0.6;
        v[2] = -0.4;
        v[3] = 5.0;
      },
      0);
}

const std::string kHeader2d =
    "\n# Tracking the movement of a given particel \n"
    "VARIABLES= \"Time\" \"position 0\" \"position 1\" \"Velocity 0\" \"Velocity 1\" \n";

}  // namespace

TEST(ProbeTracker, MasslessParticleMovesByVelocityTimesStep) {
  TempDir dir;
  Scene scene(square(), 0, uniformFlow(), flowLaw());
  // The particle moves by the time between the evaluations, whatever the
  // step length of the parameters says (1000 before a run's first step).
  Scene::param().time.dt = 1000.0;
  Scene::param().state.t = 0.25;
  MasslessParticleTracker tr(mPoint(0.5, 0.5), "track.dat");
  tr.addPoint(mPoint(4.0, 4.0), 123.0);  // outside the mesh: never moves, never written
  EXPECT_EQ(readFile("track.dat"), kHeader2d);
  scene.analysis.addTracker(&tr);
  testing::internal::CaptureStdout();
  scene.analysis.evalTrackers(0);
  Scene::param().state.t = 0.35;
  scene.analysis.evalTrackers(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "v[0] = 0.300000, v[1] = -0.200000 \nv[0] = 0.300000, v[1] = -0.200000 \n");
  const std::vector<mPoint> at(tr.positions().begin(), tr.positions().end());
  EXPECT_NEAR(at[0].x(), 0.5 + 0.1 * 0.3, 1e-14);
  EXPECT_NEAR(at[0].y(), 0.5 - 0.1 * 0.2, 1e-14);
  EXPECT_EQ(at[1].x(), 4.0);
  EXPECT_EQ(readFile("track.dat"), kHeader2d +
                                       "ZONE T = \"t = 0.250000l \" \n "
                                       "0.250000 0.500000 0.500000 0.300000 -0.200000 \n"
                                       "ZONE T = \"t = 0.350000l \" \n "
                                       "0.350000 0.530000 0.480000 0.300000 -0.200000 \n");
  scene.analysis.trackers.clear();
}

TEST(ProbeTracker, InertialParticleStartsAtRestAndFollowsTheForce) {
  TempDir dir;
  Scene scene(square(), 0, uniformFlow(), flowLaw());
  Scene::param().time.dt = 0.1;
  Scene::param().state.t = 0.0;
  MassParticleTracker tr("mass.dat", 2.0);
  tr.addPoint(mPoint(0.5, 0.5), 0.0);
  // a = F / 2 = (0.5, 1, 0) in two dimensions (the z force is dropped).
  tr.eval(&scene.analysis, 2, 0, 0.0);
  Scene::param().state.t = 0.1;
  tr.eval(&scene.analysis, 2, 1, 0.1);
  const mPoint x = tr.positions().front();
  const mVector v = tr.velocities().front();
  // Verlet from rest: x1 = x0 + dt^2 a at t = 0.1, the velocity record dt a.
  EXPECT_NEAR(x.x(), 0.5 + 0.01 * 0.5, 1e-14);
  EXPECT_NEAR(x.y(), 0.5 + 0.01 * 1.0, 1e-14);
  EXPECT_EQ(x.z(), 0.0);
  EXPECT_NEAR(v[0], 0.1 * 0.5, 1e-14);
  EXPECT_NEAR(v[1], 0.1 * 1.0, 1e-14);
  EXPECT_EQ(v[2], 0.0);
  EXPECT_EQ(readFile("mass.dat"), kHeader2d +
                                      "ZONE T = \"t = 0.000000l \" \n "
                                      "0.000000 0.500000 0.500000 0.000000 0.000000 \n"
                                      "ZONE T = \"t = 0.100000l \" \n "
                                      "0.100000 0.505000 0.510000 0.050000 0.100000 \n");
}

TEST(ProbeTracker, EmptyTrackerWritesZoneLinesAndAMissingFileIsReported) {
  TempDir dir;
  Scene scene(square(), 0, uniformFlow(), flowLaw());
  Scene::param().state.t = 0.5;
  MasslessParticleTracker empty("empty.dat");
  empty.eval(&scene.analysis, 2, 0, 0.5);
  empty.eval(&scene.analysis, 2, 1, 0.5);
  EXPECT_EQ(readFile("empty.dat"),
            kHeader2d + "ZONE T = \"t = 0.500000l \" \n ZONE T = \"t = 0.500000l \" \n ");

  try {
    reportOutputFailures();  // nothing left over from elsewhere
  } catch (const std::string &) {
  }
  testing::internal::CaptureStderr();
  MasslessParticleTracker lost(mPoint(0.5, 0.5), "no-such-dir/track.dat");
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Open file failed \n", 0), 0u);
  // The particle still moves when the file cannot be opened.
  testing::internal::CaptureStdout();
  lost.eval(&scene.analysis, 2, 0, 0.5);
  Scene::param().state.t = 1.5;
  lost.eval(&scene.analysis, 2, 1, 1.5);
  testing::internal::GetCapturedStdout();
  EXPECT_NEAR(lost.positions().front().x(), 0.8, 1e-14);
  // The file that could not be opened is reported once, at the sensors' turn.
  try {
    reportOutputFailures();
    ADD_FAILURE() << "the lost file was not reported";
  } catch (const std::string &e) {
    EXPECT_NE(e.find("no-such-dir/track.dat"), std::string::npos) << e;
  }
  EXPECT_NO_THROW(reportOutputFailures());
}

namespace {

// The offers of a run: the initial field before any step (the step length
// still the parameters' placeholder), then per step the solution after it
// under the step's start time and again under its own time.
void offerLikeARun(DGAnalysis &a, const std::vector<double> &steps) {
  DGParameters &p = Scene::param();
  p.time.dt = DGParameters().time.dt;
  p.state.t = 0.0;
  p.state.iter = 0;
  a.evalTrackers(0);
  for (double h : steps) {
    a.offerUnderStartTime = true;
    a.evalTrackers(p.state.iter);
    a.offerUnderStartTime = false;
    p.time.dt = h;
    p.state.t += h;
    p.state.iter += 1;
    a.evalTrackers(p.state.iter);
  }
}

// Rows "t x y vx vy" of a two-dimensional tracker file.
std::vector<std::vector<double>> trackRows(const std::string &file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(readFile(file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<double> r;
    double x;
    while (l >> x) r.push_back(x);
    if (r.size() == 5) rows.push_back(r);
  }
  return rows;
}

}  // namespace

// In a uniform stream a particle goes along a straight line at the stream's
// speed: at every time the run offers, steps of any length, the position is
// x0 + u t exactly, one row per time (the run's offer of a step's solution
// under its start time moved the particles a second time, and the first
// offer, before any step, moved them by the placeholder step 1000: out of
// the mesh at once).
TEST(ProbeTracker, InAUniformStreamTheRunsOffersMoveAParticleAtTheStreamsSpeed) {
  TempDir dir;
  Scene scene(square(), 0, uniformFlow(), flowLaw());
  MasslessParticleTracker tr(mPoint(0.25, 0.75), "stream.dat");
  scene.analysis.addTracker(&tr);
  const std::vector<double> steps = {0.125, 0.0625, 0.25, 0.125, 0.5};
  testing::internal::CaptureStdout();
  offerLikeARun(scene.analysis, steps);
  testing::internal::GetCapturedStdout();
  const auto rows = trackRows("stream.dat");
  ASSERT_EQ(rows.size(), steps.size() + 1);
  double t = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) t += steps[k - 1];
    EXPECT_NEAR(rows[k][0], t, 1e-6) << k;
    EXPECT_NEAR(rows[k][1], 0.25 + 0.3 * t, 1e-6) << k;
    EXPECT_NEAR(rows[k][2], 0.75 - 0.2 * t, 1e-6) << k;
  }
  EXPECT_NEAR(tr.positions().front().x(), 0.25 + 0.3 * 1.0625, 1e-14);
  EXPECT_NEAR(tr.positions().front().y(), 0.75 - 0.2 * 1.0625, 1e-14);
  scene.analysis.trackers.clear();
}

// In the solid-body rotation u = w (0.5 - y, x - 0.5) (carried exactly by
// linear cells) N explicit Euler steps of length h turn a particle by
// N atan(w h) and stretch its radius by (1 + w^2 h^2)^(N / 2); the error
// against the exact circle falls as h.
TEST(ProbeTracker, InASolidBodyRotationAParticleGoesRoundAsEulerStepsSay) {
  const double w = 2.0 * M_PI, r0 = 0.25, T = 0.25;
  Field rotation(
      [w](const mPoint &p, double *v) {
        v[0] = 1.0;
        v[1] = w * (0.5 - p.y());
        v[2] = w * (p.x() - 0.5);
        v[3] = 1.0;
      },
      1);
  double error[2] = {};
  for (int level = 0; level < 2; ++level) {
    TempDir dir;
    Scene scene(grid(4, false), 1, rotation, flowLaw());
    MasslessParticleTracker tr(mPoint(0.5 + r0, 0.5), "round.dat");
    scene.analysis.addTracker(&tr);
    const int n = 40 << level;
    const double h = T / n;
    testing::internal::CaptureStdout();
    offerLikeARun(scene.analysis, std::vector<double>(static_cast<std::size_t>(n), h));
    testing::internal::GetCapturedStdout();
    const mPoint x = tr.positions().front();
    const double radius = r0 * std::pow(1.0 + w * w * h * h, 0.5 * n), angle = n * std::atan(w * h);
    EXPECT_NEAR(x.x(), 0.5 + radius * std::cos(angle), 1e-12) << n;
    EXPECT_NEAR(x.y(), 0.5 + radius * std::sin(angle), 1e-12) << n;
    EXPECT_EQ(trackRows("round.dat").size(), static_cast<std::size_t>(n + 1));
    // A quarter turn: the exact position is (0.5, 0.5 + r0).
    error[level] = std::hypot(x.x() - 0.5, x.y() - 0.5 - r0);
    scene.analysis.trackers.clear();
  }
  EXPECT_NEAR(error[0] / error[1], 2.0, 0.1);
}

// Under a constant force (a = F / 2 = (0.5, 1)) the Verlet particle started
// at rest with x1 = x0 + h0^2 a follows x0 + a t^2 / 2 + a h0 t / 2 exactly
// over steps of changing length, its velocity record a t: at every time the
// run offers, one row per time.
TEST(ProbeTracker, UnderAConstantForceTheRunsOffersMoveAMassParticleOnItsParabola) {
  TempDir dir;
  Scene scene(square(), 0, uniformFlow(), flowLaw());
  MassParticleTracker tr("fall.dat", 2.0);
  tr.addPoint(mPoint(0.1, 0.1), 0.0);
  scene.analysis.addTracker(&tr);
  const std::vector<double> steps = {0.1, 0.05, 0.2, 0.1, 0.25};
  offerLikeARun(scene.analysis, steps);
  const auto rows = trackRows("fall.dat");
  ASSERT_EQ(rows.size(), steps.size() + 1);
  const double a[2] = {0.5, 1.0}, h0 = steps[0];
  double t = 0.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (k > 0) t += steps[k - 1];
    EXPECT_NEAR(rows[k][0], t, 1e-6) << k;
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(rows[k][1 + c], 0.1 + a[c] * (t * t + h0 * t) / 2.0, 1e-6) << k;
      EXPECT_NEAR(rows[k][3 + c], a[c] * t, 1e-6) << k;
    }
  }
  scene.analysis.trackers.clear();
}
