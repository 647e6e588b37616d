#ifndef DG_GENERALLAW_H
#define DG_GENERALLAW_H

// The gas-dynamics law built from the expressions of a parameter file:
// "PressureInit", "DensityInit", "VelocityInit" give the initial state and
// "PressureBnd", "DensityBnd", "VelocityBnd" the state outside far-field
// boundaries. When "PressureBnd" is given piece by piece per region, those
// regions are the far-field boundaries and every other boundary face is an
// inviscid wall; otherwise every boundary face is a far-field face.

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "ConservationLaw.h"

struct Expression;

// Far field (and initial condition) of the expression-built law. Writes the
// five conservative values (rho, rho u, rho v, E, rho w) from the initial
// expressions before the time loop starts and from the boundary expressions
// afterwards, at the point, region and state published in the run state;
// the boundary expressions read as $Time the time they are asked at.
// An initial density or pressure of zero or below, or a value of the wrong
// kind, is reported (once) as a failed evaluation of its function, which
// stops the run before its first step (after the step for a boundary
// function).
class GeneralCFDEvaluator : public FieldEvaluator {
public:
  Expression *pressureInit = nullptr;
  Expression *densityInit = nullptr;
  Expression *velocityInit = nullptr;
  Expression *pressureBnd = nullptr;
  Expression *densityBnd = nullptr;
  Expression *velocityBnd = nullptr;
  double gamma = 1.4;
  // A run in two dimensions: the gas has no z velocity, and the velocity
  // functions' third component is left out of the energy.
  bool planar = false;

  void eval(const KORA::mPoint &p, double t, double *U) const override;
  int order() const override { return 1; }
  // A boundary expression that reads $TimeStep (decideKept finds out).
  bool readsTheTimeStep() const override { return readsStep; }

  // Reads from the boundary expressions' parsed forms whether their values
  // may be kept: when none depends on more than the point and the region,
  // each boundary state is evaluated once per point ($X, $Y, $Z) and region
  // and kept (of expressions that depend on neither, once per region); and
  // whether any reads the time step.
  void decideKept();
  // Boundary states kept (for tests).
  std::size_t keptStates() const { return kept.size(); }

private:
  struct Key {
    std::uint64_t x, y, z;  // the bits of $X, $Y, $Z (zero when not read)
    int region;
    bool operator==(const Key &o) const { return x == o.x && y == o.y && z == o.z && region == o.region; }
  };
  struct KeyHash {
    std::size_t operator()(const Key &k) const;
  };
  struct Kept {
    double U[5];
    int piece[3];  // the piece each boundary expression took (-1: not piece-wise)
  };
  bool keepBnd = false;
  bool keyOnPoint = false;
  bool readsStep = false;
  mutable std::unordered_map<Key, Kept, KeyHash> kept;

  // Reports the first of rho, p and the velocity components that is not a
  // finite number, naming its function (initial or boundary); false when all
  // are finite.
  bool reportNotFinite(const KORA::mPoint &x, double rho, double p, double vx, double vy, double vz, double t,
                       bool boundary) const;

  // The first initial state of no gas (density or pressure of zero or
  // below, or a value that is not finite) has been reported: the others are
  // not.
  mutable bool badStateReported = false;
  // The same for the first boundary state of no gas during the run.
  mutable bool badBoundaryReported = false;
  // The first value of the wrong kind (a number for a velocity, a vector for
  // a density or pressure) has been reported.
  mutable bool badKindReported = false;
  // A z velocity in a planar run has been warned of.
  mutable bool zVelocityTold = false;
  // The first evaluation that reached a piece-wise function without a piece
  // for the region or tag asked at has been reported.
  mutable bool missingPieceReported = false;
};

// Builds the law from the parser's expressions and the run parameters: an
// Euler3d in three dimensions, an Euler2dExactRiemann otherwise. Throws a
// text naming the first of the six expressions that is not defined. The
// evaluator it creates lives until the process ends.
ConservationLaw *createGeneralLaw();

#endif
