#include "Examples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "DGAnalysis.h"
#include "DGErrorEstimators.h"
#include "DGGmshSensor.h"
#include "DGLimiters.h"
#include "DGParameters.h"
#include "FourDiscontinuities.h"
#include "GeneralLaw.h"
#include "GlobalParamManager.h"
#include "IsentropicVortex.h"
#include "Muzzle.h"
#include "NavierStokesProblems.h"
#include "Quarnel.h"
#include "RayleighTaylor.h"
#include "ScalarProblems.h"
#include "SensorKinds.h"
#include "ShockProblems.h"
#include "ShockTube.h"
#include "StreamCollision.h"

using KORA::mPoint;

namespace {
// Boundary tag under which the set-ups enter their wall condition.
constexpr int kWallTag = 200;

[[noreturn]] void refuseProblem(int problem, const char *why) {
  throw std::string("problem ") + std::to_string(problem) + ": " + why;
}

// A set-up whose fields and boundary states are those of the x-y plane
// alone: on a three-dimensional mesh its boundary states are asked where it
// has none. Refused before anything is built.
void requireTwoDimensional(int problem, const char *what, int dim) {
  if (dim == 2) return;
  throw std::string("problem ") + std::to_string(problem) + " (" + what +
      ") is two-dimensional and needs a two-dimensional mesh; the mesh is " +
      std::to_string(dim) + "-dimensional";
}

// Some problems read a file of their own beside the mesh, in the working
// directory: a missing or unreadable one ends the run with a message that
// names it, before anything is built from it.
void requireFile(int problem, const char *name, const char *what) {
  std::error_code ec;
  std::FILE *f = std::filesystem::is_regular_file(name, ec) ? std::fopen(name, "r") : nullptr;
  if (f) {
    std::fclose(f);
    return;
  }
  throw std::string("problem ") + std::to_string(problem) + " needs the file \"" + name +
      "\" in the working directory (" + what + "); it is missing or cannot be read";
}

// The viscous law of an external flow divides by the Reynolds and Prandtl
// numbers: a number of zero or less gives no time step at all, or a
// negative viscosity, so it is refused by its option.
void requirePositive(int problem, const char *option, double value) {
  if (value > 0 && std::isfinite(value)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  throw std::string("problem ") + std::to_string(problem) + ": the number given by -" + option +
      " must be positive (got " + text + ")";
}

// The travelling shock of problems 3 and 6 takes its state behind the shock
// from the Rankine-Hugoniot relations of the Mach number: below 1 they give
// gas thinner and colder than ahead of it, drawn away from the front (an
// expansion shock, which no flow holds), and 0 divides by zero. Mach 1 is
// the shock of no strength: the gas at rest everywhere.
void requireShockMach(int problem, double mach) {
  if (mach >= 1.0 && std::isfinite(mach)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", mach);
  throw std::string("problem ") + std::to_string(problem) +
      ": the number given by -mach is the Mach number of the shock and must be 1 or more (got " +
      text + ")";
}

// The convection set-ups scale the viscosity by the Prandtl number: a
// negative one is a negative viscosity, which runs to a solution that is no
// longer finite.
void requireNotNegative(int problem, const char *option, double value) {
  if (value >= 0 && std::isfinite(value)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  throw std::string("problem ") + std::to_string(problem) + ": the number given by -" + option +
      " must not be negative (got " + text + ")";
}

// Axisymmetric coordinates weight every integral with the radius x. That
// alone is the axisymmetric form of a scalar law; the gas law needs its
// pressure term on the radial momentum as well, which only the parameter
// file's law and the muzzle blast build. The other systems (the gas
// problems, the viscous ones, the discrete velocities) would run with the
// weights and without the term, the equations of neither geometry: refused.
void requireNoAxisymmetry(int problem, int axi) {
  if (!axi) return;
  switch (problem) {
    case 3: case 5: case 6: case 9: case 10: case 11: case 12: case 15: case 16: case 17: case 18:
      throw std::string("problem ") + std::to_string(problem) +
          " has no axisymmetric form: axisymmetric coordinates (-axi, Axisymmetric) are taken by "
          "problems 0 (the gas law of a parameter file), 8, 13 and 14; run it without -axi";
    default: return;  // those, and unknown numbers (refused below)
  }
}

void addGmsh(DGAnalysis *analysis, int problem, const char *name, double period, bool all,
             std::initializer_list<int> fields = {}) {
  warnViewsAtEveryStep(problem, name, period);
  // A sensor of all fields has a flag for each field of the law: problem 11
  // with every distribution field of interest (iqint 2) has more than the
  // usual 20, and the views from the twentieth on were not written.
  int flags = DGGmshSensor::kNbFlags;
  if (const ConservationLaw *law = GlobalParamManager::Instance()->law; all && law)
    flags = std::max(flags, law->getNbFieldsOfInterest());
  auto *gmsh = new DGGmshSensor(name, period, all, flags);
  for (int f : fields) gmsh->enable_field_of_interest(f, true);
  analysis->addSensor(gmsh);
}

void addIfAny(DGAnalysis *analysis, DGSensor *sensor) {
  if (sensor) analysis->addSensor(sensor);
}
}  // namespace

DGErrorEstimator *BuildErrorEstimator(DGParameters &params) {
  switch (params.general.errest) {
    case 1: return new DGErrorEstimatorGrad();
    case 2: return new DGErrorEstimatorJump();
    case 3: return new DGErrorEstimatorHD();
    case 4: return new DGErrorEstimatorVort2d();
    case 1000: return new DGErrorEstimatorHigherOrderGrads();
    default: return nullptr;
  }
}

DGLimiter *BuildLimiter(DGParameters &params) {
  switch (params.general.limiter) {
    case 1:
      std::printf("barth limiter\n");
      return new DGBarthLimiter();
    case 2: return new DGMomentLimiterRegularCube(false);
    case 3: return new DGPhysicalLimiter(0.3, 3.0);
    case 4: return new DGMomentLimiterRegularCube(true);
    case 5: return new DGTovuLimiter();
    default: return nullptr;
  }
}

ConservationLaw *BuildConservationLaw(int dim, DGParameters &params) {
  const GeneralParameters &g = params.general;
  requireNoAxisymmetry(g.problem, g.axi);
  switch (g.problem) {
    case 0: return createGeneralLaw();
    case 3:
      requireShockMach(3, g.mach);
      return createRichtmayerMeshkovLaw(dim, g.mach, 1.4);
    case 5: return createRayleighTaylor(dim, kWallTag, g.numModes, 0);
    case 6:
      requireShockMach(6, g.mach);
      return createOutflowLaw(dim, g.mach, g.angle, kWallTag, 1);
    case 8: return createScalarLaw(g.alpha, g.numModes);
    case 9:
      requirePositive(9, "reynolds", g.reynolds);
      requirePositive(9, "prandlt", g.prandtl);
      // The stream's pressure is 1/(1.96 M): zero or negative for a number
      // that is not positive, and the run went on with an unphysical state.
      requirePositive(9, "mach", g.mach);
      return createNavierStokesLaw(dim, g.mach, g.angle, g.prandtl, g.reynolds);
    case 10:
    case 12:
      // The gas starts at the pressure (1 - y) q: zero or negative for a
      // Quorl number q that is not positive.
      requirePositive(g.problem, "quorl", g.quorl);
      requireNotNegative(g.problem, "prandlt", g.prandtl);
      // The concentration of semi-convection is a field of the plane law only.
      if (g.problem == 12) requireTwoDimensional(12, "semi-convection, with a concentration field", dim);
      return createNaturalConvectionLaw(dim, g.quorl, g.prandtl, g.problem == 12);
    case 11:
      requireFile(11, "param.in", "the parameters of the discrete-velocity model");
      return createLinearHyperbolicLaw(dim);
    case 13: return createMuzzleLaw(dim, params);
    case 14: return createBurgersLaw(dim);
    case 15: return createFourDiscontinuitiesLaw(g.subProblem);
    case 16: return createShockTube(dim, kWallTag, g.subProblem);
    case 17:
      requireTwoDimensional(17, "isentropic vortex, periodic in x and y", dim);
      return createIsentropicVortex();
    case 18: return createStreamCollisionLaw(g.subProblem);
    case 2:
    case 1111: refuseProblem(g.problem, "this problem number builds no conservation law");
    default:
      refuseProblem(g.problem,
                    "unknown problem number (known: 0, 3, 5, 6, 8 to 18; see -help)");
  }
}

void AddSensors(DGAnalysis *analysis, DGParameters &params) {
  const GeneralParameters &g = params.general;
  const double period = g.outputDt;
  switch (g.problem) {
    case 0: return;
    case 3: addGmsh(analysis, g.problem, "rm", 0.01, true); return;
    case 5: CreateSensorRayleighTaylor(analysis, params); return;
    case 6:
      if (period > 0.0) addGmsh(analysis, g.problem, "dmr", period, false, {0, 3});
      return;
    case 8:
      addIfAny(analysis, makeLineSensor("scalar.dat", mPoint(0, 0.05, 0), mPoint(1, 0.05, 0), 500,
                                        0.499));
      addGmsh(analysis, g.problem, "scalar", period, true);
      return;
    case 9:
      addIfAny(analysis, makeLineSensor("ns.dat", mPoint(2.0124, 0, 0), mPoint(2.0123, 1, 0), 500,
                                        0.5));
      if (period >= 0.0) addGmsh(analysis, g.problem, "ns", period, true);
      return;
    case 10:
    case 12:
      if (period >= 0.0) addGmsh(analysis, g.problem, "convection", period, true);
      return;
    case 11:
      if (period >= 0.0) addGmsh(analysis, g.problem, "fsm", period, true);
      return;
    case 13:
      if (period > 0.0) addGmsh(analysis, g.problem, "muzzle", period, false, {0, 4, 5, 7});
      return;
    case 14:
      addIfAny(analysis, makeLineSensor("t1.dat", mPoint(0, 0.1, 0), mPoint(0.3, 0, 0), 100, 2.0));
      addIfAny(analysis, makeLineSensor("t2.dat", mPoint(0, 0, 0), mPoint(0.3, 0, 0), 100, 2.0));
      addGmsh(analysis, g.problem, "burgers", period, true);
      return;
    case 15:
    case 1111: CreateSensorFourDiscontinuities(analysis, params); return;
    case 16:
      requireFile(16, "t.msh", "the mesh over which its integration sensor integrates");
      addIfAny(analysis, makeIntegrationSensor("integ_level.dat", 0.1, "t.msh", g.restart == 0));
      return;
    case 17: CreateSensorIsentropicVortex(analysis, params); return;
    case 18: CreateSensorStreamCollision(analysis, params); return;
    default: refuseProblem(g.problem, "no sensors are defined for this problem number");
  }
}

void AddTrackers(DGAnalysis *, DGParameters &) {}
