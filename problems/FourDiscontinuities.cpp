/*
 * Sets up the two four-quadrant Riemann problems of the unit square as initial fields for a
 * two-dimensional Euler law with exact Riemann fluxes, and adds a Gmsh output sensor. Each field
 * evaluator picks one of four constant states by where the point lies and turns it into
 * conservative variables through writeState. The law factory chooses the evaluator from the
 * sub-problem number and fixes the boundary kinds by mesh tag.
 */
#include "FourDiscontinuities.h"

#include <iostream>
#include <map>
#include <string>

#include "DGAnalysis.h"
#include "DGGmshSensor.h"
#include "DGParameters.h"
#include "Euler.h"
#include "FieldRegistry.h"

using KORA::mPoint;

namespace {
// Turns (rho, u, v, p) into (rho, rho u, rho v, rho E), with gamma - 1 = 0.4 in the energy.
void writeState(double rho, double u, double v, double p, double *values) {
  values[0] = rho;
  values[1] = rho * u;
  values[2] = rho * v;
  values[3] = p / 0.4 + 0.5 * rho * (u * u + v * v);
}
}  // namespace

void FourShock::eval(const mPoint &pt, double, double *values) const {
  // The time is ignored: the four states meet at (0.5, 0.5) at every t.
  const bool right = pt.x() > 0.5, upper = pt.y() > 0.5;
  if (right && upper)
    writeState(1.5, 0.0, 0.0, 1.5, values);
  else if (upper)
    writeState(0.5323, 1.206, 0.0, 0.3, values);
  else if (!right)
    writeState(0.138, 1.206, 1.206, 0.029, values);
  else
    writeState(0.5323, 0.0, 1.206, 0.3, values);
}

void FourContact::eval(const mPoint &pt, double t, double *values) const {
  const double x = pt.x(), y = pt.y();
  // The dividing lines move with t: at t = 0 all four equal 0.5, and at t = 0.2 x1 = 0.65, x2 =
  // 0.35, y1 = 0.4 and y2 = 0.6.
  const double x1 = 0.5 + 0.75 * t, x2 = 0.5 - 0.75 * t;
  const double y1 = 0.5 - 0.5 * t, y2 = 0.5 + 0.5 * t;
  // At t = 0 the point (0.7, 0.3) fails I (y <= y1) and II (x > x1), then takes III because x >
  // x2.
  if (x > x1 && y > y1)
    writeState(1.0, 0.75, -0.5, 1.0, values);  // I
  else if (x <= x1 && y > y2)
    writeState(2.0, 0.75, 0.5, 1.0, values);  // II
  else if (x > x2 || y > y2)
    writeState(3.0, -0.75, -0.5, 1.0, values);  // III
  else
    writeState(1.0, -0.75, 0.5, 1.0, values);  // IV
}

ConservationLaw *createFourDiscontinuitiesLaw(int subproblem) {
  std::map<int, bc> bcs;
  // The four outer tags get kind 2 and tag 300 kind 1; any other tag is absent from the map.
  for (int tag : {1000, 2000, 3000, 4000}) bcs.emplace(tag, bc(2));
  bcs.emplace(300, bc(1));
  FieldEvaluator *field;
  if (subproblem == 1)
    field = keepField<FourShock>();
  else if (subproblem == 2)
    field = keepField<FourContact>();
  else {
    // Any sub-problem other than 1 or 2 throws a std::string, before any law is built.
    throw std::string("problem 15 (four-quadrant Riemann problems): unknown sub-problem ") +
        std::to_string(subproblem) + " (-subproblem 1: shocks, 2: contact discontinuities)";
  }
  return new Euler2dExactRiemann(false, bcs, field, false, false, 1.4, 287.42857142857144, 2,
                                 nullptr, nullptr);
}

void CreateSensorFourDiscontinuities(DGAnalysis *analysis, DGParameters &params) {
  const double period = params.general.outputDt;
  // A period that is zero, negative or NaN adds no sensor.
  if (!(period > 0.0)) return;
  auto *gmsh = new DGGmshSensor("fourdiscontinuities", period, false);
  for (int field : {0, 4, 5}) gmsh->enable_field_of_interest(field, true);
  analysis->addSensor(gmsh);
}
