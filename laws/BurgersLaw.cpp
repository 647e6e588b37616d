// Burgers law: upwind-type numerical flux with the sonic-rarefaction value,
// and a boundary flux that takes the far field where the flux enters.

#include "BurgersLaw.h"

#include <cmath>
#include <typeinfo>

using KORA::mPoint;
using KORA::mVector;

// The far field is assigned in the body, not the initializer list, because it is a protected
// member of ConservationLaw and only a class's own members can be initialized there.
BurgersLaw::BurgersLaw(FieldEvaluator *farField_, FieldEvaluator *velocity_,
                       FieldEvaluator *exact_)
    : velocity(velocity_), exact(exact_) {
  farField = farField_;
}

void BurgersLaw::Fi(int i, const mPoint &, const double *U, mVector &flux) const {
  // Any field index other than 0 leaves flux untouched, since the law has one field.
  if (i == 0) flux.set(0.5 * U[0] * U[0], U[0], 0.0);
}

void BurgersLaw::Fi(const mPoint &p, const double *U, mVector *flux) const {
  Fi(0, p, U, flux[0]);
}

// isViscous() is true, but the viscous flux is always zero.
void BurgersLaw::Fv(const mPoint &, const double *, const mVector *, mVector *flux) const {
  flux[0].set(0.0, 0.0, 0.0);
}

void BurgersLaw::RHS(const double *, const mVector *, const mPoint &, double *S) const {
  S[0] = 0.0;
}

namespace {

// The numerical flux between uL and uR through the unit normal (nx, ny).
inline double burgersFlux(double nx, double ny, double uL, double uR) {
  // The normal flux u ny + u²/2 nx of each side.
  const double fL = uL * ny + 0.5 * uL * uL * nx;
  const double fR = uR * ny + 0.5 * uR * uR * nx;
  double F;
  if (uR == uL) {
    F = 0.5 * (fL + fR);
  } else {
    // The shock speed between the two states.
    const double s = (fR - fL) / (uR - uL);
    // The characteristic speeds f'(u) = u nx + ny on each side.
    const double aL = uL * nx + ny, aR = uR * nx + ny;
    if (aL < 0 && aR > 0)  // sonic rarefaction
      F = fL + (uR - uL) * aL * (aR - s) / (aR - aL);
    else
      F = 0.5 * (fL + fR) - 0.5 * std::fabs(s) * (uR - uL);
  }
  return F;
}

}  // namespace

void BurgersLaw::riemannSolver(const mVector &n, const mPoint &, const double *UL,
                               const double *UR, double *FL, double *FR) const {
  const double F = burgersFlux(n.x(), n.y(), UL[0], UR[0]);
  FL[0] = F;
  FR[0] = F;
}

// This is true only for a BurgersLaw itself, so a derived law with its own fluxes falls back to
// point-by-point riemannSolver calls.
bool BurgersLaw::packedPointFluxes() const { return typeid(*this) == typeid(BurgersLaw); }

void BurgersLaw::riemannFluxes(const FacePoints &pts, double *FL, double *FR) const {
  // The qualified call skips virtual dispatch, so this test is the typeid check even when a
  // derived class overrides packedPointFluxes.
  if (!BurgersLaw::packedPointFluxes()) {
    ConservationLaw::riemannFluxes(pts, FL, FR);
    return;
  }
  const double *UL = pts.UL, *UR = pts.UR;
  for (int k = 0; k < pts.count; ++k, UL += pts.stateStride, UR += pts.stateStride) {
    const mVector &n = pts.n(k);
    // With one field, FL[k] is the k·nbFields() slot that riemannFluxes promises.
    FL[k] = FR[k] = burgersFlux(n.x(), n.y(), UL[0], UR[0]);
  }
}

void BurgersLaw::boundaryFlux(const mVector &n, int, const mPoint &p, double *U, double *F,
                              double t) const {
  const double nx = n.x(), ny = n.y();
  const double u = U[0];
  // The normal flux of the inside state; a positive value leaves the element and needs no outside
  // data.
  const double a = u * (0.5 * nx * u + ny);
  if (a > 0) {
    F[0] = a;
    return;
  }
  if (!farField) throw std::string("BurgersLaw: inflow boundary without a far field");
  double ub[kMaxFields];
  farField->eval(p, t, ub);
  F[0] = ub[0] * (0.5 * nx * ub[0] + ny);
}

double BurgersLaw::maximumEigenValue(const double *U, const mPoint &) const {
  // The length of the characteristic velocity (u, 1).
  return std::sqrt(U[0] * U[0] + 1.0);
}

void BurgersLaw::getNameAndSize(int i, int &size, std::string &name) const {
  static const char *const names[3] = {"function", "exact", "errest"};
  if (i < 0 || i > 2) return;
  size = 1;
  name = names[i];
}

void BurgersLaw::getIthFieldOfInterest(int i, const mPoint &p, const double *U, const mVector *,
                                       double *out, double t) const {
  switch (i) {
    case 0: out[0] = U[0]; return;
    // Both the exact field and the error estimate output the exact solution's value.
    case 1:
    case 2: {
      if (!exact) throw std::string("BurgersLaw: no exact solution for the output field");
      double v[kMaxFields];
      exact->eval(p, t, v);
      out[0] = v[0];
      return;
    }
    default: return;
  }
}

void BurgersLaw::characteristicVectorField(const mPoint &p, double t, const double *,
                                           const mVector *, mVector &out) const {
  if (!velocity) throw std::string("BurgersLaw: no velocity field");
  double v[kMaxFields];
  velocity->eval(p, t, v);
  out.set(v[0], v[1], v[2]);
}
