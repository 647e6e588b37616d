/*
 * Builds the Euler laws of problem 16's shock tubes and their sensors. Sub-problems 0 to 7 take
 * two states split at x0 from a table, 8 the interacting blast waves, and 9 Sh_Tube's second mode;
 * any other number throws a text. Only sub-problem 6 gets an exact field, which is a second copy
 * of its initial field, and only the two-dimensional law receives it. The sensor set-up reads the
 * law from GlobalParamManager, so the law must be stored there before it runs. Norm sensors of the
 * density error are added only for sub-problem 6 with a law that holds an exact field.
 */
#include "ShockTube.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGGmshSensor.h"
#include "DGParameters.h"
#include "Euler.h"
#include "FieldRegistry.h"
#include "GlobalParamManager.h"
#include "SensorKinds.h"

using KORA::mPoint;

namespace {
// Output field of the Euler laws with an exact field: density minus exact density.
constexpr int kDensityErrorField = 10;

// Split point x0, then density, speed and pressure on the left and on the right of it.
struct TwoStates {
  double x0, rhoL, uL, pL, rhoR, uR, pR;
};
// Sub-problems 0 to 7.
constexpr TwoStates kTubes[8] = {
    {0.5, 1.0, 0.0, 1.0, 0.125, 0.0, 0.1},
    {0.5, 1.0, 0.0, 1.0, 0.1, 0.0, 0.01},
    {0.5, 1.0, -2.0, 0.4, 1.0, 2.0, 0.4},
    {0.5, 1.4, 0.1, 1.0, 1.0, 0.1, 1.0},
    {0.8, 1.0, -19.59745, 1000.0, 1.0, -19.59745, 0.01},
    {0.5, 1.0, 2.0, 0.1, 1.0, -2.0, 0.1},
    {0.5, 5.997001499250376, -0.16674999999999998, 0.8333214285714284, 1.0, -1.0,
     7.142857142857142e-05},
    {0.9, 5.997001499250376, -0.16674999999999998, 0.8333214285714284, 1.0, -0.95,
     7.142857142857142e-05},
};

// Conserved state with gamma fixed at 1.4, so the energy is p/0.4 plus the kinetic part: rho 1, u
// 0, p 1 gives 2.5. In three dimensions the fifth component, another momentum, is zeroed.
void writeState(int dim, double rho, double u, double p, double *values) {
  values[0] = rho;
  values[1] = rho * u;
  values[2] = 0.0;
  values[3] = p / 0.4 + 0.5 * rho * u * u;
  if (dim == 3) values[4] = 0.0;
}
}  // namespace

Sh_Tube::Sh_Tube(int dim_, double x0_, double pL_, double pR_, double uL_, double uR_,
                 double rhoL_, double rhoR_)
    : mode(1), dim(dim_), x0(x0_), pL(pL_), pR(pR_), uL(uL_), uR(uR_), rhoL(rhoL_), rhoR(rhoR_) {}

// Any mode other than 1 replaces the right density by 1 + 0.2 sin(5x) in eval; the left state
// holds for x < -4.
Sh_Tube::Sh_Tube(int mode_, int dim_)
    : mode(mode_), dim(dim_), x0(-4.0), pL(10.33333), pR(1.0), uL(2.629369), uR(0.0),
      rhoL(3.857143), rhoR(1.0) {
  std::printf("shock tube shu osher %f \n", x0);
}

void Sh_Tube::eval(const mPoint &p, double, double *values) const {
  const double x = p.x();
  if (x < x0)
    writeState(dim, rhoL, uL, pL, values);
  else
    writeState(dim, mode == 1 ? rhoR : 1.0 + 0.2 * std::sin(5.0 * x), uR, pR, values);
}

void Woodward_Collela_Interacting_Blastwaves::eval(const mPoint &p, double, double *values) const {
  const double x = p.x();
  // x below 0.1 gives 1000, x from 0.1 to 0.9 inclusive gives 0.01, and x above 0.9 gives 100.
  const double pres = x < 0.1 ? 1000.0 : (x <= 0.9 ? 0.01 : 100.0);
  writeState(dim, 1.0, 0.0, pres, values);
}

ConservationLaw *createShockTube(int dim, int tag, int subproblem) {
  std::map<int, bc> bcs;
  bcs.emplace(tag, bc(1));
  FieldEvaluator *field = nullptr;
  FieldEvaluator *exact = nullptr;
  if (subproblem >= 0 && subproblem <= 7) {
    const TwoStates &s = kTubes[subproblem];
    field = keepField<Sh_Tube>(dim, s.x0, s.pL, s.pR, s.uL, s.uR, s.rhoL, s.rhoR);
    if (subproblem == 6) {
      std::printf("%f %f %f %f %f %f", s.rhoL, s.uL, s.pL, s.rhoR, s.uR, s.pR);
      exact = keepField<Sh_Tube>(dim, s.x0, s.pL, s.pR, s.uL, s.uR, s.rhoL, s.rhoR);
    }
  } else if (subproblem == 8) {
    field = keepField<Woodward_Collela_Interacting_Blastwaves>(dim);
  } else if (subproblem == 9) {
    field = keepField<Sh_Tube>(2, dim);
  } else {
    throw std::string("problem 16 (shock tubes): unknown sub-problem ") +
        std::to_string(subproblem) + " (-subproblem 0 to 9)";
  }
  // The three-dimensional law gets no exact field, even for sub-problem 6.
  if (dim == 3) return new Euler3d(false, bcs, field, false, 1.4, 287.0, nullptr, nullptr);
  if (subproblem == 6)
    return new Euler2dExactRiemann(false, bcs, field, false, false, 1.4, 286.0, 2, exact, nullptr);
  return new Euler2dExactRiemann(false, bcs, field, false, false, 1.4, 287.42857142857144, 2,
                                 nullptr, nullptr);
}

void CreateSensorShockTube(DGAnalysis *analysis, DGParameters &params) {
  auto *gmsh = new DGGmshSensor("rt", params.general.outputDt, false);
  gmsh->enable_field_of_interest(0, true);
  analysis->addSensor(gmsh);
  if (params.general.subProblem != 6) return;
  // The density error exists only for a law with an exact field.
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law || !law->getExactField()) return;
  // The norms are written ten times over the run, every tenth of the end time.
  const double period = 0.1 * params.time.tend;
  DGSensor *linf = makeNormSensor("LinfNorm.plt", 2, period, kDensityErrorField);
  DGSensor *l1 = makeNormSensor("L1Norm.plt", 0, period, kDensityErrorField);
  // A null sensor is skipped, as the header asks of every set-up.
  if (l1) analysis->addSensor(l1);
  if (linf) analysis->addSensor(linf);
}
