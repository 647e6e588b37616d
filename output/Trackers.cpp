/*
 * Moves particles through the flow between evaluations and appends one zone of rows to the
 * tracker's file per evaluation. writeHeader runs once at construction. Each eval reopens the file
 * for appending, moves every particle using what the previous evaluation stored, samples the
 * solution at the new position and writes a row with writeRow. Each tracker keeps its per-particle
 * state in parallel lists that eval walks together, so addPoint must push to every one of them.
 * elapsedSinceLast gives the step length to both trackers.
 */
#include "Trackers.h"

#include <cstdio>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGParameters.h"
#include "GlobalParamManager.h"
#include "ProbeSupport.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

// Truncates the file and writes d position column names and d velocity column names; if the file
// cannot be opened, it only prints a perror message.
void writeHeader(const std::string &fileName) {
  probe::File f = probe::open(fileName, "w");
  if (!f) {
    std::perror("Open file failed \n");
    return;
  }
  const int d = GlobalParamManager::Instance()->dim;
  std::fprintf(f.get(), "\n# Tracking the movement of a given particel \n");
  std::fprintf(f.get(), "VARIABLES= \"Time\" ");
  for (int i = 0; i < d; ++i) std::fprintf(f.get(), "\"position %d\" ", i);
  for (int i = 0; i < d; ++i) std::fprintf(f.get(), "\"Velocity %d\" ", i);
  std::fprintf(f.get(), "\n");
}

// Writes at most three components, since points and vectors have three coordinates. A null file
// writes nothing, and the particles still move.
void writeRow(std::FILE *f, double t, const mPoint &x, const mVector &v, int d) {
  if (!f) return;
  std::fprintf(f, "%lf ", t);
  for (int i = 0; i < d && i < 3; ++i) std::fprintf(f, "%lf ", x[i]);
  for (int i = 0; i < d && i < 3; ++i) std::fprintf(f, "%lf ", v[i]);
  std::fprintf(f, "\n");
}

}  // namespace

MasslessParticleTracker::MasslessParticleTracker(const mPoint &start, const char *fileName)
    : MasslessParticleTracker(fileName) {
  // Keeps particles, flow and moving the same length, since eval advances all three together.
  particles.push_back(start);
  flow.push_back(mVector(0.0, 0.0, 0.0));
  moving.push_back(false);
}

MasslessParticleTracker::MasslessParticleTracker(const char *fileName)
    : fileName(fileName ? fileName : "") {
  writeHeader(this->fileName);
}

void MasslessParticleTracker::addPoint(const mPoint &p, double) {
  particles.push_back(p);
  flow.push_back(mVector(0.0, 0.0, 0.0));
  moving.push_back(false);
}

// Returns 0 at the first call, so the first evaluation moves nothing. For example, evaluations at
// t = 0.2 and then 0.5 give h = 0.3.
double MasslessParticleTracker::elapsedSinceLast(double t) {
  const double h = evaluated ? t - lastTime : 0.0;
  evaluated = true;
  lastTime = t;
  return h;
}

void MasslessParticleTracker::eval(DGAnalysis *analysis, int, int, double) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  const int d = ctx->dim;
  const double t = ctx->parameters->state.t;
  const double h = elapsedSinceLast(t);
  probe::File f = probe::open(fileName, "a");
  if (f) std::fprintf(f.get(), "ZONE T = \"t = %fl \" \n ", t);

  double q[probe::kMaxValues] = {};
  mVector grads[probe::kMaxValues];
  auto v = flow.begin();
  auto m = moving.begin();
  for (auto x = particles.begin(); x != particles.end(); ++x, ++v, ++m) {
    // Carried to the present time by the velocity it had at the previous
    // evaluation (one explicit Euler step).
    if (*m) *x = mPoint(x->x() + h * (*v)[0], x->y() + h * (*v)[1], x->z() + h * (*v)[2]);
    *m = false;
    // A particle outside the mesh leaves moving false, so the next evaluation does not move it
    // with its old velocity.
    if (!analysis || !analysis->eval(*x, q, nullptr, grads)) continue;
    *v = mVector(q[1] / q[0], q[2] / q[0], d == 3 ? q[4] / q[0] : 0.0);
    *m = true;
    std::printf("v[0] = %f, v[1] = %f \n", (*v)[0], (*v)[1]);
    writeRow(f.get(), t, *x, *v, d);
  }
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------

MassParticleTracker::MassParticleTracker(const char *fileName, double mass)
    : MasslessParticleTracker(fileName), mass(mass) {}

void MassParticleTracker::addPoint(const mPoint &p, double) {
  // previous starts at the particle's own position, so the first Verlet step has no x - x- term,
  // which matches starting at rest.
  particles.push_back(p);
  previous.push_back(p);
  velocity.push_back(mVector(0.0, 0.0, 0.0));
  accel.push_back(mVector(0.0, 0.0, 0.0));
  found.push_back(false);
}

void MassParticleTracker::eval(DGAnalysis *analysis, int, int, double) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  const int d = ctx->dim;
  const double t = ctx->parameters->state.t;
  const double h = elapsedSinceLast(t);
  // The step before this one; the first step from rest takes its own length
  // (x1 = x0 + h^2 a0, as the scheme started with x(-1) = x0 gives).
  const double before = lastStep > 0.0 ? lastStep : h;
  ConservationLaw *law = ctx->law;
  probe::File f = probe::open(fileName, "a");
  if (f) std::fprintf(f.get(), "ZONE T = \"t = %fl \" \n ", t);

  double q[probe::kMaxValues] = {};
  mVector grads[probe::kMaxValues];
  mVector force(0.0, 0.0, 0.0);
  auto x = particles.begin();
  auto xPrev = previous.begin();
  auto v = velocity.begin();
  auto a = accel.begin();
  auto in = found.begin();
  for (; x != particles.end() && xPrev != previous.end() && v != velocity.end() && a != accel.end() &&
         in != found.end();
       ++x, ++xPrev, ++v, ++a, ++in) {
    // Moves only when h is positive: an evaluation at the previous time leaves the position,
    // previous position and velocity as they were.
    if (*in && h > 0.0) {
      // Stormer-Verlet over steps h_prev, h: x+ = x + (h / h_prev) (x - x-) +
      // h (h + h_prev) / 2 a, the 2x - x- + h^2 a of equal steps.
      const double r = h / before, c = 0.5 * h * (h + before);
      // For example, h = 0.1 after a step of 0.2 gives r = 0.5 and c = 0.5 * 0.1 * 0.3 = 0.015.
      const mPoint next(x->x() + r * (x->x() - xPrev->x()) + c * (*a)[0],
                        x->y() + r * (x->y() - xPrev->y()) + c * (*a)[1],
                        x->z() + r * (x->z() - xPrev->z()) + c * (*a)[2]);
      *v = mVector((*v)[0] + h * (*a)[0], (*v)[1] + h * (*a)[1], (*v)[2] + h * (*a)[2]);
      *xPrev = *x;
      *x = next;
    }
    *in = false;
    // Clears the gradients left over from the previous particle before looking up this one.
    probe::zeroGradients(grads, probe::kMaxValues);
    if (!analysis || !analysis->eval(*x, q, nullptr, grads)) continue;
    if (law) {
      // Uses the three-dimensional force when dim is above 2. Otherwise the z force is set to 0,
      // so a plane particle stays in its plane.
      if (d > 2) {
        law->ForceField3d(*x, t, q, grads, force);
      } else {
        law->ForceField2d(*x, t, q, grads, force);
        force[2] = 0.0;
      }
    }
    *a = mVector(force[0] / mass, force[1] / mass, force[2] / mass);
    *in = true;
    writeRow(f.get(), t, *x, *v, d);
  }
  // Only a positive step is stored, so an evaluation at a repeated time does not set the step
  // ratio r to 0 at the next step.
  if (h > 0.0) lastStep = h;
}
