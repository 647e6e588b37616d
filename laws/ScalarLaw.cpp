// Scalar advection and advection-diffusion laws.

#include "ScalarLaw.h"

#include <cmath>
#include <cstdio>
#include <typeinfo>

using KORA::mPoint;
using KORA::mVector;

namespace {

// ScalarLaw::riemannSolver's flux with the velocity a at the point (its Fi
// is a up): an = a . n, the upwind value up, F = (a up) . n.
inline double upwindFlux(const mVector &a, const mVector &n, double uL, double uR) {
  // The sign of an = a . n picks the upwind side; since F = up an, an = 0 gives 0 whichever side
  // is taken. For example a=(1,0,0), n=(-1,0,0) gives an=-1, up=uR and F=-uR.
  const double an = a * n;
  const double up = an > 0 ? uL : uR;
  return (a * up) * n;
}

// advectionDiffusion's viscous average added to a side's flux f: the mean
// of the sides' viscous fluxes vL, vR through n, then the jump penalty.
inline void addViscousAverage(double &f, const mVector &vL, const mVector &vR, const mVector &n, double uL,
                              double uR, double alpha) {
  f += 0.5 * ((vL + vR) * n);
  // For example uL=1, uR=3, alpha=4 gives a penalty of -1.
  f += -2.0 * (uR - uL) / alpha;
}

}  // namespace

ScalarLaw::ScalarLaw(FieldEvaluator *farField_, FieldEvaluator *velocity_,
                     FieldEvaluator *exact_)
    : velocity(velocity_), exact(exact_) {
  // The velocity is checked here, but a null far field is accepted until boundaryFlux meets an
  // inflow point.
  if (!velocity) throw std::string("ScalarLaw: a velocity field is required");
  farField = farField_;
}

mVector ScalarLaw::velocityAt(const mPoint &p, double t) const {
  double a[3];
  velocity->eval(p, t, a);
  return mVector(a[0], a[1], a[2]);
}

void ScalarLaw::Fi(int i, const mPoint &p, const double *U, mVector &flux) const {
  // Only i == 0 writes; any other index leaves flux unchanged.
  if (i == 0) flux = velocityAt(p, 0.0) * U[0];
}

void ScalarLaw::Fi(const mPoint &p, const double *U, mVector *flux) const {
  Fi(0, p, U, flux[0]);
}

void ScalarLaw::RHS(const double *, const mVector *, const mPoint &, double *S) const {
  S[0] = 0.0;
}

void ScalarLaw::riemannSolver(const mVector &n, const mPoint &p, const double *UL,
                              const double *UR, double *FL, double *FR) const {
  // The call goes through the virtual Fi, so a law overriding Fi gets its own flux here; both
  // sides get the same F.
  const double an = velocityAt(p, 0.0) * n;
  const double up = an > 0 ? UL[0] : UR[0];
  mVector f;
  Fi(0, p, &up, f);
  const double F = f * n;
  FL[0] = F;
  FR[0] = F;
}

// This is true only for exactly ScalarLaw. The qualified call below is not virtual, so a derived
// law that keeps this riemannFluxes falls back to ConservationLaw's.
bool ScalarLaw::packedPointFluxes() const { return typeid(*this) == typeid(ScalarLaw); }

void ScalarLaw::riemannFluxes(const FacePoints &pts, double *FL, double *FR) const {
  if (!ScalarLaw::packedPointFluxes()) {
    ConservationLaw::riemannFluxes(pts, FL, FR);
    return;
  }
  // The face's layout in locals: the velocity field may not change it.
  const ConservationLaw::FacePoints face = pts;
  const double *UL = face.UL, *UR = face.UR;
  // Each side's state advances by stateStride per point; only U[0] is read, and FL and FR are
  // equal.
  for (int k = 0; k < face.count; ++k, UL += face.stateStride, UR += face.stateStride)
    FL[k] = FR[k] = upwindFlux(velocityAt(face.x(k), 0.0), face.n(k), UL[0], UR[0]);
}

void ScalarLaw::boundaryFlux(const mVector &n, int, const mPoint &p, double *U, double *F,
                             double t) const {
  // With an >= 0 (outflow or tangent) the interior value is used; the tag is not read. For inflow
  // with an = -2 and ub[0] = 0.5, F = -1.
  const double an = velocityAt(p, t) * n;
  if (an >= 0) {
    F[0] = an * U[0];
    return;
  }
  if (!farField) throw std::string("ScalarLaw: inflow boundary without a far field");
  // Only ub[0] is used from the far field's output.
  double ub[kMaxFields];
  farField->eval(p, t, ub);
  F[0] = an * ub[0];
}

double ScalarLaw::maximumEigenValue(const double *, const mPoint &p) const {
  // The wave speed is |a| at time 0, whatever U is.
  return velocityAt(p, 0.0).length();
}

void ScalarLaw::getNameAndSize(int i, int &size, std::string &name) const {
  static const char *const names[6] = {"function", "errest", "error", "gradf", "v", "errorGrad"};
  static const int sizes[6] = {1, 1, 1, 3, 3, 3};
  // Out of range, size and name are left as they were.
  if (i < 0 || i > 5) return;
  size = sizes[i];
  name = names[i];
}

void ScalarLaw::getIthFieldOfInterest(int i, const mPoint &p, const double *U, const mVector *G,
                                      double *out, double t) const {
  switch (i) {
    case 0: out[0] = U[0]; return;
    case 1: return;  // the sensors write the cell's error estimate
    case 2: {
      if (!exact) throw std::string("ScalarLaw: no exact solution for the \"error\" field");
      double v[kMaxFields];
      exact->eval(p, t, v);
      // The error is exact minus numerical.
      out[0] = v[0] - U[0];
      return;
    }
    case 3:
      out[0] = G[0].x();
      out[1] = G[0].y();
      out[2] = G[0].z();
      return;
    case 4: {
      const mVector a = velocityAt(p, t);
      out[0] = a.x();
      out[1] = a.y();
      out[2] = a.z();
      return;
    }
    case 5: {
      if (!exact) throw std::string("ScalarLaw: no exact solution for the \"errorGrad\" field");
      mVector g[4];
      exact->evalGrad(p, t, g);
      // The numerical gradient minus the exact one; g[0] is the first component's gradient.
      const mVector e = G[0] - g[0];
      out[0] = e.x();
      out[1] = e.y();
      out[2] = e.z();
      return;
    }
    default: return;
  }
}

void ScalarLaw::characteristicVectorField(const mPoint &p, double t, const double *,
                                          const mVector *, mVector &out) const {
  out = velocityAt(p, t);
}

// ---------------------------------------------------------------- advectionDiffusion

advectionDiffusion::advectionDiffusion(FieldEvaluator *farField_, FieldEvaluator *velocity_,
                                       FieldEvaluator *exact_, FieldEvaluator *source_,
                                       double alpha_)
    : ScalarLaw(farField_, velocity_, exact_), source(source_), alpha(alpha_) {
  // Prints alpha to standard output at each construction.
  std::printf("alpha = %lf\n", alpha);
}

void advectionDiffusion::Fv(const mPoint &, const double *, const mVector *G,
                            mVector *flux) const {
  // For example alpha=10 and G=(2,0,0) give (-0.2,0,0).
  flux[0] = G[0] * (-1.0 / alpha);
}

void advectionDiffusion::RHS(const double *, const mVector *, const mPoint &p, double *S) const {
  if (!source) {
    S[0] = 0.0;
    return;
  }
  // The source is evaluated at time 0, like the velocity.
  source->eval(p, 0.0, S);
}

void advectionDiffusion::riemannSolver(const mVector &n, const mPoint &p, const double *UL,
                                       const double *UR, double *FL, double *FR) const {
  ScalarLaw::riemannSolver(n, p, UL, UR, FL, FR);
  // viscousAverage adds onto FL and FR, so the upwind flux must be written first.
  viscousAverage(n, p, UL, UR, FL, FR);
}

bool advectionDiffusion::packedPointFluxes() const { return typeid(*this) == typeid(advectionDiffusion); }

void advectionDiffusion::riemannFluxes(const FacePoints &pts, double *FL, double *FR) const {
  if (!advectionDiffusion::packedPointFluxes()) {
    ConservationLaw::riemannFluxes(pts, FL, FR);
    return;
  }
  const ConservationLaw::FacePoints face = pts;  // in locals, as above
  const double *UL = face.UL, *UR = face.UR;
  for (int k = 0; k < face.count; ++k, UL += face.stateStride, UR += face.stateStride) {
    const mVector &n = face.n(k);
    // The gradient sits at UL[1..3], as viscousAverage reads it with nbFields() = 1; Fv is inlined
    // as -G / alpha.
    double f = upwindFlux(velocityAt(face.x(k), 0.0), n, UL[0], UR[0]);
    // viscousAverage, with this law's Fv: the gradient follows u.
    addViscousAverage(f, mVector(UL[1], UL[2], UL[3]) * (-1.0 / alpha), mVector(UR[1], UR[2], UR[3]) * (-1.0 / alpha),
                      n, UL[0], UR[0], alpha);
    FL[k] = FR[k] = f;
  }
}

void advectionDiffusion::viscousAverage(const mVector &n, const mPoint &p, const double *UL,
                                        const double *UR, double *FL, double *FR) const {
  const int nb = nbFields();
  // Each side's gradient follows its nbFields() values in the state.
  const mVector gL(UL[nb], UL[nb + 1], UL[nb + 2]);
  const mVector gR(UR[nb], UR[nb + 1], UR[nb + 2]);
  mVector vL, vR;
  Fv(p, UL, &gL, &vL);
  Fv(p, UR, &gR, &vR);
  addViscousAverage(FL[0], vL, vR, n, UL[0], UR[0], alpha);
  // FL and FR receive the same amount, so equal fluxes stay equal.
  addViscousAverage(FR[0], vL, vR, n, UL[0], UR[0], alpha);
}

void advectionDiffusion::viscousStepLimits(const double *, const mPoint &, double &penaltySpeed,
                                           double &diffusivity) const {
  // The penalty -2 (uR - uL) / alpha damps jumps as an upwind flux of speed
  // 4 / alpha does.
  penaltySpeed = 4.0 / alpha;
  // For example alpha=8 gives penaltySpeed 0.5 and diffusivity 0.125.
  diffusivity = 1.0 / alpha;
}
