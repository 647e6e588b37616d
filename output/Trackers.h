#ifndef DG_TRACKERS_H
#define DG_TRACKERS_H

// Particle trackers: particles carried through the computed flow, one zone
// of "time, position, velocity" rows appended to the tracker's file at every
// evaluation. The file is created (with its header) by the constructor and
// reopened for appending at each evaluation; a file that cannot be created
// is reported through perror, and an evaluation whose file cannot be opened
// still moves the particles.
//
// Each evaluation first carries every particle from the time of the
// previous evaluation to the present one, by the velocity (or force) found
// at the previous evaluation, then writes its row: a row's position is the
// particle's position at the row's time. The run's own time step is not
// used, so that evaluations at any times (the initial field before any step
// is known, steps of changing length) keep the positions and the times
// together; an evaluation at the time of the previous one moves nothing.
//
// - MasslessParticleTracker: the particles move with the flow velocity
//   (momentum over density: fields 1 and 2 over field 0, and field 4 in three
//   dimensions) by explicit Euler steps; each velocity is also printed on
//   standard output.
// - MassParticleTracker: particles of mass mu under the law's particle force,
//   by the position Verlet scheme (for steps of changing length, its
//   variable-step form); each starts at rest, so its first row shows
//   velocity 0.
// A particle whose position lies outside the mesh is skipped and no longer moves.
//
// The analysis holds trackers through the ParticleTracker interface and never
// deletes them.

#include <list>
#include <string>

#include "ParticleTracker.h"
#include "mPoint.h"
#include "mVector.h"

class MasslessParticleTracker : public ParticleTracker {
public:
  // One particle at the start position.
  MasslessParticleTracker(const KORA::mPoint &start, const char *fileName);
  // No particle yet.
  explicit MasslessParticleTracker(const char *fileName);
  ~MasslessParticleTracker() override = default;

  void eval(DGAnalysis *analysis, int dim, int iteration, double t) override;
  // Adds a particle; the second argument is not used.
  virtual void addPoint(const KORA::mPoint &p, double unused);

  // The particles' positions at the time of the last evaluation.
  const std::list<KORA::mPoint> &positions() const { return particles; }
  const std::string &getFileName() const { return fileName; }

protected:
  // Time since the previous evaluation (0 at the first), and the present
  // time remembered for the next one.
  double elapsedSinceLast(double t);

  std::list<KORA::mPoint> particles;
  std::string fileName;

private:
  // The velocity each particle had at the previous evaluation (a particle
  // not found then has none and does not move).
  std::list<KORA::mVector> flow;
  std::list<bool> moving;
  bool evaluated = false;
  double lastTime = 0.0;
};

class MassParticleTracker : public MasslessParticleTracker {
public:
  MassParticleTracker(const char *fileName, double mass);

  void eval(DGAnalysis *analysis, int dim, int iteration, double t) override;
  // Adds a particle at rest.
  void addPoint(const KORA::mPoint &p, double unused) override;

  const std::list<KORA::mVector> &velocities() const { return velocity; }

private:
  double mass;
  std::list<KORA::mPoint> previous;
  std::list<KORA::mVector> velocity;
  // The acceleration found at the previous evaluation, and whether the
  // particle was inside the mesh then; the length of the step before it.
  std::list<KORA::mVector> accel;
  std::list<bool> found;
  double lastStep = 0.0;
};

#endif
