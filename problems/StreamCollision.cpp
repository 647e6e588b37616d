/*
 * Sets up two colliding gas streams on the unit square for the Euler solver. The left half moves
 * right and the right half moves left, both at speed 20, and an optional small density bump can
 * sit at the centre. The law factory picks the initial field by sub-problem, and a sensor samples
 * the square into a Tecplot file.
 */
#include "StreamCollision.h"

#include <iostream>
#include <map>
#include <string>

#include "DGAnalysis.h"
#include "DGParameters.h"
#include "Euler.h"
#include "FieldRegistry.h"
#include "SensorKinds.h"

using KORA::mPoint;

namespace {
void writeStream(double rho, double x, double *values) {
  const double u = x < 0.5 ? 20.0 : -20.0;
  values[0] = rho;
  values[1] = rho * u;
  values[2] = 0.0;
  // Energy is pressure 1 over gamma − 1 (0.4, so 2.5) plus kinetic energy; for rho 1 and u 20 that
  // is 2.5 + 200 = 202.5.
  values[3] = 1.0 / 0.4 + 0.5 * rho * u * u;
}
}  // namespace

void StreamCollision::eval(const mPoint &p, double, double *values) const {
  writeStream(1.0, p.x(), values);
}

void PerturbedStreamCollision::eval(const mPoint &p, double, double *values) const {
  const double x = p.x(), y = p.y();
  // A 0.01 by 0.01 square at the centre, bounds included, gets density 1.01, while the velocity
  // split at x 0.5 stays the same.
  const bool bump = x >= 0.495 && x <= 0.505 && y >= 0.495 && y <= 0.505;
  writeStream(bump ? 1.01 : 1.0, x, values);
}

ConservationLaw *createStreamCollisionLaw(int subproblem) {
  std::map<int, bc> bcs;
  bcs.emplace(200, bc(1));
  FieldEvaluator *field;
  if (subproblem == 1)
    field = keepField<StreamCollision>();
  else if (subproblem == 2)
    field = keepField<PerturbedStreamCollision>();
  else {
    throw std::string("problem 18 (stream collision): unknown sub-problem ") +
        std::to_string(subproblem) + " (-subproblem 1: plain, 2: perturbed)";
  }
  return new Euler2dExactRiemann(false, bcs, field, false, false, 1.4, 287.42857142857144, 2,
                                 nullptr, nullptr);
}

void CreateSensorStreamCollision(DGAnalysis *analysis, DGParameters &params) {
  DGSensor *s = makeQuadrangleSensorTecplot("StreamCollisiontec.dat", mPoint(0, 0, 0),
                                            mPoint(1, 0, 0), mPoint(1, 1, 0), mPoint(0, 1, 0),
                                            200, 200, 0.1 * params.time.tend, "StreamCollision");
  if (s) analysis->addSensor(s);
}
