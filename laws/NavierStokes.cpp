// Navier-Stokes laws: viscous fluxes, sources, wall conditions, the
// concentration flux, output fields and the viscous interface average.

#include "NavierStokes.h"
#include "CpuClones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <typeinfo>

#include "EulerLanes.h"
#include "mException.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

// Gas constant and flag handed to the Euler bases; these laws never read them.
constexpr double kUnusedGasConstant = 287.0;
constexpr int kUnusedFlag = 2;

// Name of an output field with the integer part of the scaling number; a
// part past the int range (a Reynolds number of 1e10, say) is written as a
// number, in exponent form past 15 digits, not converted to an int.
std::string numberedName(const char *base, double number) {
  char buf[64];
  const double whole = std::trunc(number);
  if (whole >= static_cast<double>(INT_MIN) && whole <= static_cast<double>(INT_MAX))
    std::snprintf(buf, sizeof buf, "%s-%d", base, static_cast<int>(whole));
  else
    std::snprintf(buf, sizeof buf, "%s-%.15g", base, whole);
  return buf;
}

// Pressure wall: no mass or energy crosses, the pressure pushes on the wall.
void pressureWall(const mVector &n, double P, double *F, bool threeD) {
  F[0] = 0.0;
  F[1] = n.x() * P;
  F[2] = n.y() * P;
  F[3] = 0.0;
  if (threeD) F[4] = n.z() * P;
}

// The fields of interest of both dimensions: names numbered with the
// Reynolds (or quorl) number, the velocity a vector.
void nameAndSize(int i, bool extraField, double number, int &size, std::string &name) {
  static const char *const names[5] = {"density", "vorticity", "velocity", "temperature",
                                       "pressure"};
  if (i >= 0 && i <= 4) {
    size = i == 2 ? 3 : 1;
    name = numberedName(names[i], number);
  } else if (extraField) {
    size = 1;
    name = numberedName("concentration", number);
  }
}

// Coefficient of the jump penalty of the viscous interface average.
constexpr double kJumpPenalty = 2.0;

// Largest trace a wall builds: 6 fields and their gradients.
constexpr int kMaxTrace = 6 + 3 * 6;

// The outer trace of a no-slip wall: the inner density (and concentration),
// zero velocity, the total energy rhoE (all internal at rest) and the inner
// gradients, so that the viscous average's penalty pulls the momentum to
// zero as the penalty of an interior face pulls both sides together.
void noSlipTrace(const double *U, int nb, bool threeD, double rhoE, double *W) {
  for (int i = 0; i < 4 * nb; ++i) W[i] = U[i];
  W[1] = 0.0;
  W[2] = 0.0;
  if (threeD) W[4] = 0.0;
  W[3] = rhoE;
}

// The wall's internal energy per unit mass (isothermal wall): the far
// field's at the point and time.
double wallInternalEnergy(const FieldEvaluator *farField, const mPoint &p, double t, bool threeD) {
  if (!farField)
    throw std::string(
        "Navier-Stokes law: the isothermal wall (tag 500) takes its temperature from the far "
        "field, and the law has none");
  double W[ConservationLaw::kMaxFields] = {};
  farField->eval(p, t, W);
  double m2 = W[1] * W[1] + W[2] * W[2];
  if (threeD) m2 += W[4] * W[4];
  return (W[3] - 0.5 * m2 / W[0]) / W[0];
}

// Step limits shared by both dimensions: the penalty acts as an upwinding
// of speed 2 kJumpPenalty; the diffusivity is the larger of the viscous one
// (4/3 mu / rho, the normal stress) and the thermal one (kappa / rho). The
// convection form scales mu by Pr and kappa by 1, the plain form by 1/Re and
// 1/(Re Pr).
void stepLimits(double rho, bool convection, double re, double pr, double &penaltySpeed,
                double &diffusivity) {
  const double mu = convection ? pr : 1.0 / re;
  const double kappa = convection ? 1.0 : 1.0 / (re * pr);
  penaltySpeed = 2.0 * kJumpPenalty;
  diffusivity = std::fmax(4.0 / 3.0 * mu, kappa) / rho;
}

// Fields set by the boundary rather than by the flux: the momentum on tag
// 999, whose wall holds the whole velocity at the stream's (fields 1 and 2,
// and in 3-D field 4, the z component; in 2-D field 4 is a concentration).
// The no-slip walls 400, 919 and 500 impose their state weakly, through the
// penalty of their flux: a constraint on the cell's updates would only hold
// the wall trace at its initial value.
bool essentialOnTag(int field, int tag, int dim) {
  return tag == 999 && (field == 1 || field == 2 || (dim == 3 && field == 4));
}

// The 3-D law's volume terms at ConservationLaw::kViscousLanes points, each
// lane by the operations of Euler3d::Fi, NavierStokes3d::Fv and RHS in their
// order (the sum Fi + Fv as the volume pass forms it): the per-point calls'
// bits. Quorl: the convection form, its source from gravity when Gravity.
struct Ns3dLaneConstants {
  double gamma;
  double rePr;   // Re Pr of the plain form (kappa = -1 / (rho Re Pr))
  double mu;     // -Pr (convection form) or -1 / Re
  double quorl;
};

// The constants of a law of the convection form (quorlForm) or of the plain
// form, as Fv reads them.
Ns3dLaneConstants ns3dLaneConstants(double gamma, bool quorlForm, double quorl, double prandtl, double reynolds) {
  return Ns3dLaneConstants{gamma, reynolds * prandtl, quorlForm ? -prandtl : -1.0 / reynolds, quorl};
}

// NavierStokes3d::Fv's fluxes of lane i of a state (r, ru, rv, E, rw) whose
// gradient component d of field f is G[(3 f + d) kViscousLanes + i]: f1, f2
// and f4 of the momentum fields, f3 of the energy (field 0's are zero).
template <bool Quorl>
[[gnu::always_inline]] inline void ns3dViscousLane(const Ns3dLaneConstants &c, double r, double ru, double rv,
                                                   double E, double rw, const double *__restrict G, int i,
                                                   double f1[3], double f2[3], double f3[3], double f4[3]) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const double mu = c.mu;
  // Heat flux q, velocity gradients gu, gv, gw.
  const double ri = 1.0 / r;
  const double u = ri * ru, v = ri * rv, w = ri * rw;
  const double kappa = Quorl ? -ri : -ri / c.rePr;
  const double k = E * ri - (u * u + v * v + w * w);
  double q[3], gu[3], gv[3], gw[3];
  for (int d = 0; d < 3; ++d) {
    const double g0 = G[d * L + i], g1 = G[(3 + d) * L + i], g2 = G[(6 + d) * L + i], g3 = G[(9 + d) * L + i],
                 g4 = G[(12 + d) * L + i];
    q[d] = g3 - g0 * k - g1 * u - g2 * v - g4 * w;
    gu[d] = (g1 - g0 * u) * ri;
    gv[d] = (g2 - g0 * v) * ri;
    gw[d] = (g4 - g0 * w) * ri;
  }
  const double dv = -0.6666666666666666 * (gu[0] + gv[1] + gw[2]);
  const double uv = gu[1] + gv[0], uw = gu[2] + gw[0], vw = gv[2] + gw[1];
  f1[0] = 0.0 + (2.0 * gu[0] + dv) * mu, f1[1] = 0.0 + uv * mu, f1[2] = 0.0 + uw * mu;
  f2[0] = 0.0 + uv * mu, f2[1] = 0.0 + (2.0 * gv[1] + dv) * mu, f2[2] = 0.0 + vw * mu;
  f4[0] = 0.0 + uw * mu, f4[1] = 0.0 + vw * mu, f4[2] = 0.0 + (2.0 * gw[2] + dv) * mu;
  f3[0] = q[0] * kappa + (u * f1[0] + v * f1[1] + w * f1[2]);
  f3[1] = q[1] * kappa + (u * f2[0] + v * f2[1] + w * f2[2]);
  f3[2] = q[2] * kappa + (u * f4[0] + v * f4[1] + w * f4[2]);
}

template <bool Quorl, bool Gravity>
[[gnu::always_inline]] inline void ns3dLanes(const Ns3dLaneConstants &c, const double *__restrict U,
                                             const double *__restrict G, double *__restrict F,
                                             double *__restrict S) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const double gm1 = c.gamma - 1.0;
  for (int i = 0; i < L; ++i) {
    const double r = U[i], ru = U[L + i], rv = U[2 * L + i], E = U[3 * L + i], rw = U[4 * L + i];
    // Inviscid fluxes.
    const double p = gm1 * (E - (ru * ru + rv * rv + rw * rw) / (2.0 * r));
    const double ui = ru / r, vi = rv / r, wi = rw / r;
    double f1[3], f2[3], f3[3], f4[3];
    ns3dViscousLane<Quorl>(c, r, ru, rv, E, rw, G, i, f1, f2, f3, f4);
    const double Ep = E + p;
    F[i] = ru + 0.0;
    F[L + i] = rv + 0.0;
    F[2 * L + i] = rw + 0.0;
    F[3 * L + i] = (ru * ui + p) + f1[0];
    F[4 * L + i] = ru * vi + f1[1];
    F[5 * L + i] = ru * wi + f1[2];
    F[6 * L + i] = ru * vi + f2[0];
    F[7 * L + i] = (rv * vi + p) + f2[1];
    F[8 * L + i] = rv * wi + f2[2];
    F[9 * L + i] = ui * Ep + f3[0];
    F[10 * L + i] = vi * Ep + f3[1];
    F[11 * L + i] = wi * Ep + f3[2];
    F[12 * L + i] = ru * wi + f4[0];
    F[13 * L + i] = rv * wi + f4[1];
    F[14 * L + i] = (rw * wi + p) + f4[2];
    S[i] = 0.0;
    S[L + i] = 0.0;
    S[2 * L + i] = Quorl ? (Gravity ? -r : 0.0) * c.quorl : 0.0;
    S[3 * L + i] = Quorl && Gravity ? -rv : 0.0;
    S[4 * L + i] = 0.0;
  }
}

// Made for processors with the widest lanes, the wider ones and any other
// (the file keeps each product and sum apart: the same bits on each).
DG_CLONES_AVX512_AVX
void ns3dLaneTerms(const Ns3dLaneConstants &c, bool quorl, bool gravity, const double *__restrict U,
                   const double *__restrict G, double *__restrict F, double *__restrict S) {
  if (!quorl)
    ns3dLanes<false, false>(c, U, G, F, S);
  else if (gravity)
    ns3dLanes<true, true>(c, U, G, F, S);
  else
    ns3dLanes<true, false>(c, U, G, F, S);
}
// NavierStokes3d::viscousAverage at kViscousLanes points of a face, each
// lane by its operations: both sides' Fv (states UL, UR and gradients GL, GR
// laid out as ns3dLanes reads them), the normal N[d kViscousLanes + i]; writes
// each field's h (the average normal flux less the jump penalty) at
// H[f kViscousLanes + i].
template <bool Quorl>
[[gnu::always_inline]] inline void ns3dFaceLanes(const Ns3dLaneConstants &c, const double *__restrict UL,
                                                 const double *__restrict GL, const double *__restrict UR,
                                                 const double *__restrict GR, const double *__restrict N,
                                                 double *__restrict H) {
  constexpr int L = ConservationLaw::kViscousLanes;
  for (int i = 0; i < L; ++i) {
    double l[5][3], r[5][3];
    l[0][0] = l[0][1] = l[0][2] = r[0][0] = r[0][1] = r[0][2] = 0.0;
    ns3dViscousLane<Quorl>(c, UL[i], UL[L + i], UL[2 * L + i], UL[3 * L + i], UL[4 * L + i], GL, i, l[1], l[2],
                           l[3], l[4]);
    ns3dViscousLane<Quorl>(c, UR[i], UR[L + i], UR[2 * L + i], UR[3 * L + i], UR[4 * L + i], GR, i, r[1], r[2],
                           r[3], r[4]);
    const double nx = N[i], ny = N[L + i], nz = N[2 * L + i];
    for (int f = 0; f < 5; ++f) {
      const double a = 0.5 * ((l[f][0] + r[f][0]) * nx + (l[f][1] + r[f][1]) * ny + (l[f][2] + r[f][2]) * nz);
      H[f * L + i] = a - kJumpPenalty * (UR[f * L + i] - UL[f * L + i]);
    }
  }
}

DG_CLONES_AVX512_AVX
void ns3dFaceTerms(const Ns3dLaneConstants &c, bool quorl, const double *__restrict UL, const double *__restrict GL,
                   const double *__restrict UR, const double *__restrict GR, const double *__restrict N,
                   double *__restrict H) {
  if (quorl)
    ns3dFaceLanes<true>(c, UL, GL, UR, GR, N, H);
  else
    ns3dFaceLanes<false>(c, UL, GL, UR, GR, N, H);
}

// NavierStokes2d::Fv's fluxes of lane i of a state (r, ru, rv, E) whose
// gradient component d of field f is G[(3 f + d) L + i], every component as
// Fv forms it (the z ones too): f1 and f2 of the momentum fields, f3 of the
// energy (field 0's are zero). L = 1: one point's gradients as a face trace
// holds them.
template <bool Quorl, int L = ConservationLaw::kViscousLanes>
[[gnu::always_inline]] inline void ns2dViscousLane(const Ns3dLaneConstants &c, double r, double ru, double rv,
                                                   double E, const double *__restrict G, int i, double f1[3],
                                                   double f2[3], double f3[3]) {
  const double mu = c.mu;
  const double ri = 1.0 / r;
  const double u = ri * ru, v = ri * rv;
  const double kappa = Quorl ? -ri : -ri / c.rePr;
  const double k = E * ri - (u * u + v * v);
  double q[3], gu[3], gv[3];
  for (int d = 0; d < 3; ++d) {
    const double g0 = G[d * L + i], g1 = G[(3 + d) * L + i], g2 = G[(6 + d) * L + i], g3 = G[(9 + d) * L + i];
    q[d] = g3 - g0 * k - g1 * u - g2 * v;
    gu[d] = (g1 - g0 * u) * ri;
    gv[d] = (g2 - g0 * v) * ri;
  }
  const double dv = -0.6666666666666666 * (gu[0] + gv[1]);
  const double uv = gu[1] + gv[0];
  f1[0] = 0.0 + (2.0 * gu[0] + dv) * mu, f1[1] = 0.0 + uv * mu, f1[2] = 0.0 + 0.0;
  f2[0] = 0.0 + uv * mu, f2[1] = 0.0 + (2.0 * gv[1] + dv) * mu, f2[2] = 0.0 + 0.0;
  f3[0] = q[0] * kappa + (u * f1[0] + v * f1[1]);
  f3[1] = q[1] * kappa + (u * f2[0] + v * f2[1]);
  f3[2] = q[2] * kappa;
}

// The 2-D law's volume terms at kViscousLanes points, each lane by the
// operations of Euler2d::Fi, NavierStokes2d::Fv and RHS (the sum Fi + Fv as
// the volume pass forms it, z components included).
template <bool Quorl, bool Gravity>
[[gnu::always_inline]] inline void ns2dLanes(const Ns3dLaneConstants &c, const double *__restrict U,
                                             const double *__restrict G, double *__restrict F,
                                             double *__restrict S) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const double gm1 = c.gamma - 1.0;
  for (int i = 0; i < L; ++i) {
    const double r = U[i], ru = U[L + i], rv = U[2 * L + i], E = U[3 * L + i];
    const double p = gm1 * (E - (ru * ru + rv * rv) / (2.0 * r));
    const double ui = ru / r, vi = rv / r;
    double f1[3], f2[3], f3[3];
    ns2dViscousLane<Quorl>(c, r, ru, rv, E, G, i, f1, f2, f3);
    const double Ep = E + p;
    F[i] = ru + 0.0;
    F[L + i] = rv + 0.0;
    F[2 * L + i] = 0.0 + 0.0;
    F[3 * L + i] = (ru * ui + p) + f1[0];
    F[4 * L + i] = ru * vi + f1[1];
    F[5 * L + i] = 0.0 + f1[2];
    F[6 * L + i] = ru * vi + f2[0];
    F[7 * L + i] = (rv * vi + p) + f2[1];
    F[8 * L + i] = 0.0 + f2[2];
    F[9 * L + i] = ui * Ep + f3[0];
    F[10 * L + i] = vi * Ep + f3[1];
    F[11 * L + i] = 0.0 + f3[2];
    S[i] = 0.0;
    S[L + i] = 0.0;
    S[2 * L + i] = Quorl ? (Gravity ? -r : 0.0) * c.quorl : 0.0;
    S[3 * L + i] = 0.0;
  }
}

DG_CLONES_AVX512_AVX
void ns2dLaneTerms(const Ns3dLaneConstants &c, bool quorl, bool gravity, const double *__restrict U,
                   const double *__restrict G, double *__restrict F, double *__restrict S) {
  if (!quorl)
    ns2dLanes<false, false>(c, U, G, F, S);
  else if (gravity)
    ns2dLanes<true, true>(c, U, G, F, S);
  else
    ns2dLanes<true, false>(c, U, G, F, S);
}

// NavierStokes2d::viscousAverage at the points of a face, point by point
// from the face traces (state, then the gradients) with its operations (the
// normal's z component in the dot product), added to FL and FR.
template <bool Quorl>
void ns2dFaceAverages(const Ns3dLaneConstants &c, const ConservationLaw::FacePoints &pts, double *FL, double *FR) {
  for (int k = 0; k < pts.count; ++k) {
    const double *ul = pts.UL + static_cast<std::size_t>(k) * pts.stateStride;
    const double *ur = pts.UR + static_cast<std::size_t>(k) * pts.stateStride;
    double l[4][3], r[4][3];
    l[0][0] = l[0][1] = l[0][2] = r[0][0] = r[0][1] = r[0][2] = 0.0;
    ns2dViscousLane<Quorl, 1>(c, ul[0], ul[1], ul[2], ul[3], ul + 4, 0, l[1], l[2], l[3]);
    ns2dViscousLane<Quorl, 1>(c, ur[0], ur[1], ur[2], ur[3], ur + 4, 0, r[1], r[2], r[3]);
    const KORA::mVector &n = pts.n(k);
    const double nx = n(0), ny = n(1), nz = n(2);
    double *fl = FL + 4 * static_cast<std::size_t>(k), *fr = FR + 4 * static_cast<std::size_t>(k);
    for (int f = 0; f < 4; ++f) {
      const double a = 0.5 * ((l[f][0] + r[f][0]) * nx + (l[f][1] + r[f][1]) * ny + (l[f][2] + r[f][2]) * nz);
      const double h = a - kJumpPenalty * (ur[f] - ul[f]);
      fl[f] += h;
      fr[f] += h;
    }
  }
}
}  // namespace

// ================================================================ 2-D

NavierStokes2d::NavierStokes2d(bool extraField_, double gamma_, const std::map<int, bc> &bcs_,
                               FieldEvaluator *farField_, bool gravity_, bool axisymmetric_,
                               double quorl_, double prandtl_)
    : Euler2d(true, bcs_, farField_, gravity_, axisymmetric_, gamma_, kUnusedGasConstant,
              kUnusedFlag, nullptr, nullptr),
      extraField(extraField_),
      hasQuorl(true),
      quorl(quorl_),
      prandtl(prandtl_),
      reynolds(0.0) {}

NavierStokes2d::NavierStokes2d(FieldEvaluator *farField_, const std::map<int, bc> &bcs_,
                               double gamma_, double prandtl_, double reynolds_)
    : Euler2d(true, bcs_, farField_, false, false, gamma_, kUnusedGasConstant, kUnusedFlag,
              nullptr, nullptr),
      extraField(false),
      hasQuorl(false),
      quorl(0.0),
      prandtl(prandtl_),
      reynolds(reynolds_) {}

int NavierStokes2d::nbFields() const { return extraField && isViscous() ? 5 : 4; }

void NavierStokes2d::Fi(int, const mPoint &, const double *, mVector &) const {
  throw new KORA::mException(
      __LINE__, __FILE__,
      "NavierStokes2d::Fi ( int, const mPoint &, double *, mVector &) const obsolete");
}

void NavierStokes2d::Fi(const mPoint &p, const double *U, mVector *F) const {
  Euler2d::Fi(p, U, F);
  if (extraField) {
    const double c = U[4];
    F[4].set(U[1] * c, U[2] * c, 0.0);
  }
}

void NavierStokes2d::Fv(const mPoint &, const double *U, const mVector *G, mVector *F) const {
  const double r = 1.0 / U[0];
  const double u = r * U[1], v = r * U[2];
  const double kappa = hasQuorl ? -r : -r / (Reynolds() * Prandlt());

  F[0].set(0, 0, 0);
  F[1].set(0, 0, 0);
  F[2].set(0, 0, 0);
  const double k = U[3] * r - (u * u + v * v);
  const mVector q = G[3] - G[0] * k - G[1] * u - G[2] * v;
  F[3] = q * kappa;
  if (nbFields() == 5) F[4].set(0, 0, 0);

  const double mu = hasQuorl ? -Prandlt() : -1.0 / Reynolds();
  const mVector gu = (G[1] - G[0] * u) * r;
  const mVector gv = (G[2] - G[0] * v) * r;
  const double d = -0.6666666666666666 * (gu.x() + gv.y());
  F[1] += mVector(mu * (2.0 * gu.x() + d), mu * (gu.y() + gv.x()), 0.0);
  F[2] += mVector(mu * (gu.y() + gv.x()), mu * (2.0 * gv.y() + d), 0.0);
  F[3][0] += u * F[1].x() + v * F[1].y();
  F[3][1] += u * F[2].x() + v * F[2].y();
}

bool NavierStokes2d::ownLaw() const {
  const std::type_info &type = typeid(*this);
  return !extraField && !axisymmetric && (&type == &typeid(NavierStokes2d) || type == typeid(NavierStokes2d));
}

// Only the law itself: a derived law may give other fluxes or sources, and
// the axisymmetric source reads the point.
bool NavierStokes2d::viscousTermsInLanes() const { return ownLaw(); }

void NavierStokes2d::viscousTermsInLanes(const double *U, const double *G, double *F, double *S) const {
  const Ns3dLaneConstants c = ns3dLaneConstants(gamma, hasQuorl, quorl, prandtl, reynolds);
  ns2dLaneTerms(c, hasQuorl, gravity, U, G, F, S);
}

bool NavierStokes2d::packedPointFluxes() const { return ownLaw(); }

void NavierStokes2d::riemannFluxes(const FacePoints &pts, double *FL, double *FR) const {
  if (!ownLaw()) {
    ConservationLaw::riemannFluxes(pts, FL, FR);
    return;
  }
  // The gas's Roe flux as Euler2d::riemannSolver takes it, four points at a
  // time; then the viscous average added to it point by point (a face has
  // too few points to pay for gathering them into lanes).
  eulerlanes::faceFluxes<4>(pts, gamma, eulerlanes::roeFluxes2d, FL, FR);
  const Ns3dLaneConstants c = ns3dLaneConstants(gamma, hasQuorl, quorl, prandtl, reynolds);
  if (hasQuorl)
    ns2dFaceAverages<true>(c, pts, FL, FR);
  else
    ns2dFaceAverages<false>(c, pts, FL, FR);
}

void NavierStokes2d::RHS(const double *U, const mVector *G, const mPoint &p, double *S) const {
  if (!hasQuorl) {
    for (int i = 0; i < 4; ++i) S[i] = 0.0;
    return;
  }
  Euler2d::RHS(U, G, p, S);
  S[2] *= Quorl();
  if (nbFields() != 4) S[4] = G ? -U[4] * (G[1].x() + G[2].y()) : 0.0;
}

void NavierStokes2d::riemannSolver(const mVector &n, const mPoint &p, const double *UL,
                                   const double *UR, double *FL, double *FR) const {
  Euler2d::riemannSolver(n, p, UL, UR, FL, FR);
  if (extraField) riemannSolverOnEQ5(n, p, UL, UR, FL, FR);
  if (isViscous()) viscousAverage(n, p, UL, UR, FL, FR);
}

void NavierStokes2d::riemannSolverOnEQ5(const mVector &n, const mPoint &, const double *UL,
                                        const double *UR, double *FL, double *FR) const {
  const double qL = n.x() * UL[1] + n.y() * UL[2];
  const double qR = n.x() * UR[1] + n.y() * UR[2];
  const double cL = UL[4], cR = UR[4];
  double H;
  if (qL * qR < 0)
    H = 0.0;
  else
    H = 0.5 * (qL * cL + qR * cR) - 0.5 * std::fabs(0.5 * (qL + qR)) * (cR - cL);
  FL[4] = H;
  FR[4] = H;
}

void NavierStokes2d::viscousAverage(const mVector &n, const mPoint &p, const double *UL,
                                    const double *UR, double *FL, double *FR) const {
  const int nb = nbFields();
  mVector GL[5], GR[5], VL[5], VR[5];
  for (int i = 0; i < 4; ++i) {
    GL[i].set(UL[nb + 3 * i], UL[nb + 3 * i + 1], UL[nb + 3 * i + 2]);
    GR[i].set(UR[nb + 3 * i], UR[nb + 3 * i + 1], UR[nb + 3 * i + 2]);
  }
  Fv(p, UL, GL, VL);
  Fv(p, UR, GR, VR);
  for (int i = 0; i < nb; ++i) {
    const double a = 0.5 * ((VL[i] + VR[i]) * n);
    const double h = a - kJumpPenalty * (UR[i] - UL[i]);
    FL[i] += h;
    FR[i] += h;
  }
}

void NavierStokes2d::boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U,
                                  double *F, double t) const {
  const int nb = nbFields();
  if (nb == 5) F[4] = 0.0;
  double discarded[6] = {};
  switch (tag) {
    case 200:
      pressureWall(n, pressure(U), F, false);
      // The trace then carries d(v)/dy = 0.
      U[nb + 7] = (U[2] / U[0]) * U[nb + 1];
      return;
    case 500: {
      // Isothermal no-slip wall: at rest, at the far field's temperature.
      pressureWall(n, pressure(U), F, false);
      double W[kMaxTrace];
      noSlipTrace(U, nb, false, U[0] * wallInternalEnergy(farField, p, t, false), W);
      if (isViscous()) viscousAverage(n, p, U, W, F, discarded);
      return;
    }
    case 999:
      pressureWall(n, pressure(U), F, false);
      F[3] = n.y() * Quorl() / (gamma - 1.0);
      return;
    case 400:
    case 919: {
      // Adiabatic no-slip wall: at rest with the inner internal energy; no
      // energy crosses it. The wall pressure is that of the trace brought to
      // rest with its total energy.
      double W[kMaxTrace];
      noSlipTrace(U, nb, false, U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2]) / U[0], W);
      double R[kMaxTrace];
      for (int i = 0; i < nb; ++i) R[i] = U[i];
      R[1] = 0.0;
      R[2] = 0.0;
      pressureWall(n, pressure(R), F, false);
      if (isViscous()) viscousAverage(n, p, U, W, F, discarded);
      F[3] = 0.0;
      return;
    }
    default:
      Euler2d::boundaryFlux(n, tag, p, U, F, t);
      return;
  }
}

namespace {

// The tags of the walls of both laws' boundaryFlux (no state let in).
bool wallTag(int tag) { return tag == 200 || tag == 400 || tag == 500 || tag == 919 || tag == 999; }

}  // namespace

double NavierStokes2d::boundaryStateSpeed(int tag, const mPoint &x, double t, const double *U,
                                          const mPoint &p) const {
  return wallTag(tag) ? 0.0 : Euler2d::boundaryStateSpeed(tag, x, t, U, p);
}

double NavierStokes3d::boundaryStateSpeed(int tag, const mPoint &x, double t, const double *U,
                                          const mPoint &p) const {
  return wallTag(tag) ? 0.0 : Euler3d::boundaryStateSpeed(tag, x, t, U, p);
}

int NavierStokes2d::getNbFieldsOfInterest() const { return extraField ? 6 : 5; }

void NavierStokes2d::getNameAndSize(int i, int &size, std::string &name) const {
  nameAndSize(i, extraField, Quorl(), size, name);
}

void NavierStokes2d::getIthFieldOfInterest(int i, const mPoint &, const double *U,
                                           const mVector *G, double *out, double) const {
  const double r = U[0];
  const double u = U[1] / r, v = U[2] / r;
  switch (i) {
    case 0: out[0] = r; return;
    case 1: {
      if (!G) {  // no gradients at hand: no rotation can be measured
        out[0] = 0.0;
        return;
      }
      const mVector gu = (G[1] - G[0] * u) / r;
      const mVector gv = (G[2] - G[0] * v) / r;
      out[0] = gu.y() - gv.x();
      return;
    }
    case 2:
      out[0] = u;
      out[1] = v;
      out[2] = 0.0;
      return;
    case 3: out[0] = temperature(U); return;
    case 4: out[0] = pressure(U); return;
    default:
      if (extraField) out[0] = U[4];
      return;
  }
}

bool NavierStokes2d::isPhysical(const double *U) const {
  if (extraField && (U[4] < -0.5 || U[4] > 1.5)) return false;
  return Euler2d::isPhysical(U);
}

bool NavierStokes2d::admitsBox(const double *lo, const double *hi, int n) const {
  const std::type_info &type = typeid(*this);
  if (!(&type == &typeid(NavierStokes2d) || type == typeid(NavierStokes2d))) return false;
  if (n < nbFields()) return false;
  if (extraField && !(lo[4] >= -0.5 && hi[4] <= 1.5)) return false;
  return gasBoxAdmitted(lo, hi);
}

bool NavierStokes2d::essentialBoundaryCondition(int field, int tag) const {
  return essentialOnTag(field, tag, 2);
}

void NavierStokes2d::viscousStepLimits(const double *U, const mPoint &, double &penaltySpeed,
                                       double &diffusivity) const {
  stepLimits(U[0], hasQuorl, Reynolds(), Prandlt(), penaltySpeed, diffusivity);
}

double NavierStokes2d::pressure(const double *U) const {
  return (gamma - 1.0) * (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2]) / U[0]);
}

void NavierStokes2d::heatflux(const double *U, const mVector *G, mVector &q) const {
  const double u = U[1] / U[0], v = U[2] / U[0];
  const double k = U[3] / U[0] - (u * u + v * v);
  q = G[3] - G[0] * k - G[1] * u - G[2] * v;
}

double NavierStokes2d::temperature(const double *U) const {
  return (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2]) / U[0]) / U[0];
}

double NavierStokes2d::Quorl() const { return hasQuorl ? quorl : reynolds; }
double NavierStokes2d::Prandlt() const { return prandtl; }
double NavierStokes2d::Reynolds() const { return reynolds; }

double NavierStokes2d::jumpQuantity(const double *U) const {
  return std::sqrt(U[1] * U[1] + U[2] * U[2]);
}

// ================================================================ 3-D

NavierStokes3d::NavierStokes3d(bool extraField_, double gamma_, const std::map<int, bc> &bcs_,
                               FieldEvaluator *farField_, bool gravity_, bool,
                               double quorl_, double prandtl_)
    : Euler3d(true, bcs_, farField_, gravity_, gamma_, kUnusedGasConstant, nullptr, nullptr),
      extraField(extraField_),
      hasQuorl(true),
      quorl(quorl_),
      prandtl(prandtl_),
      reynolds(0.0) {
  if (extraField)
    throw std::string(
        "NavierStokes3d: the concentration field is not supported in three dimensions");
}

NavierStokes3d::NavierStokes3d(FieldEvaluator *farField_, const std::map<int, bc> &bcs_,
                               double gamma_, double prandtl_, double reynolds_)
    : Euler3d(true, bcs_, farField_, false, gamma_, kUnusedGasConstant, nullptr, nullptr),
      extraField(false),
      hasQuorl(false),
      quorl(0.0),
      prandtl(prandtl_),
      reynolds(reynolds_) {}

int NavierStokes3d::nbFields() const { return extraField && isViscous() ? 6 : 5; }

void NavierStokes3d::Fi(int, const mPoint &, const double *, mVector &) const {
  throw new KORA::mException(
      __LINE__, __FILE__,
      "NavierStokes3d::Fi ( int, const mPoint &, double *, mVector &) const obsolete");
}

void NavierStokes3d::Fi(const mPoint &p, const double *U, mVector *F) const {
  Euler3d::Fi(p, U, F);
  if (extraField) {
    const double c = U[5];
    F[5].set(U[1] * c, U[2] * c, U[4] * c);
  }
}

void NavierStokes3d::Fv(const mPoint &, const double *U, const mVector *G, mVector *F) const {
  const double r = 1.0 / U[0];
  const double u = r * U[1], v = r * U[2], w = r * U[4];
  const double kappa = hasQuorl ? -r : -r / (Reynolds() * Prandlt());

  F[0].set(0, 0, 0);
  F[1].set(0, 0, 0);
  F[2].set(0, 0, 0);
  F[4].set(0, 0, 0);
  const double k = U[3] * r - (u * u + v * v + w * w);
  const mVector q = G[3] - G[0] * k - G[1] * u - G[2] * v - G[4] * w;
  F[3] = q * kappa;
  if (nbFields() == 6) F[5].set(0, 0, 0);

  const double mu = hasQuorl ? -Prandlt() : -1.0 / Reynolds();
  const mVector gu = (G[1] - G[0] * u) * r;
  const mVector gv = (G[2] - G[0] * v) * r;
  const mVector gw = (G[4] - G[0] * w) * r;
  const double d = -0.6666666666666666 * (gu.x() + gv.y() + gw.z());
  F[1] += mVector(2.0 * gu.x() + d, gu.y() + gv.x(), gu.z() + gw.x()) * mu;
  F[2] += mVector(gu.y() + gv.x(), 2.0 * gv.y() + d, gv.z() + gw.y()) * mu;
  F[4] += mVector(gu.z() + gw.x(), gv.z() + gw.y(), 2.0 * gw.z() + d) * mu;
  F[3] += mVector(u * F[1].x() + v * F[1].y() + w * F[1].z(),
                  u * F[2].x() + v * F[2].y() + w * F[2].z(),
                  u * F[4].x() + v * F[4].y() + w * F[4].z());
}

bool NavierStokes3d::ownLaw() const {
  const std::type_info &type = typeid(*this);
  return !extraField && (&type == &typeid(NavierStokes3d) || type == typeid(NavierStokes3d));
}

// Only the law itself: a derived law may give other fluxes or sources.
bool NavierStokes3d::viscousTermsInLanes() const { return ownLaw(); }

void NavierStokes3d::viscousTermsInLanes(const double *U, const double *G, double *F, double *S) const {
  const Ns3dLaneConstants c = ns3dLaneConstants(gamma, hasQuorl, quorl, prandtl, reynolds);
  ns3dLaneTerms(c, hasQuorl, gravity, U, G, F, S);
}

void NavierStokes3d::RHS(const double *U, const mVector *G, const mPoint &p, double *S) const {
  if (!hasQuorl) {
    for (int i = 0; i < 5; ++i) S[i] = 0.0;
    return;
  }
  Euler3d::RHS(U, G, p, S);
  S[2] *= Quorl();
}

void NavierStokes3d::riemannSolver(const mVector &n, const mPoint &p, const double *UL,
                                   const double *UR, double *FL, double *FR) const {
  Euler3d::riemannSolver(n, p, UL, UR, FL, FR);
  if (extraField) riemannSolverOnEQ5(n, p, UL, UR, FL, FR);
  if (isViscous()) viscousAverage(n, p, UL, UR, FL, FR);
}

bool NavierStokes3d::packedPointFluxes() const { return ownLaw(); }

void NavierStokes3d::riemannFluxes(const FacePoints &pts, double *FL, double *FR) const {
  if (!ownLaw()) {
    ConservationLaw::riemannFluxes(pts, FL, FR);
    return;
  }
  // The gas's flux as riemannSolver takes it (Euler3d's for a derived law),
  // four points at a time; then the viscous average added to it, eight
  // points at a time (lanes past the last point repeat it).
  eulerlanes::faceFluxes<5>(pts, gamma, eulerlanes::exactStateFluxes3d, FL, FR);
  constexpr int L = kViscousLanes;
  const Ns3dLaneConstants c = ns3dLaneConstants(gamma, hasQuorl, quorl, prandtl, reynolds);
  double UL[5 * L], UR[5 * L], GL[15 * L], GR[15 * L], N[3 * L], H[5 * L];
  for (int first = 0; first < pts.count; first += L) {
    const int count = std::min(L, pts.count - first);
    for (int i = 0; i < L; ++i) {
      const int k = first + std::min(i, count - 1);
      const double *ul = pts.UL + static_cast<std::size_t>(k) * pts.stateStride;
      const double *ur = pts.UR + static_cast<std::size_t>(k) * pts.stateStride;
      for (int f = 0; f < 5; ++f) {
        UL[f * L + i] = ul[f];
        UR[f * L + i] = ur[f];
      }
      for (int j = 0; j < 15; ++j) {
        GL[j * L + i] = ul[5 + j];
        GR[j * L + i] = ur[5 + j];
      }
      const mVector &n = pts.n(k);
      for (int d = 0; d < 3; ++d) N[d * L + i] = n(d);
    }
    ns3dFaceTerms(c, hasQuorl, UL, GL, UR, GR, N, H);
    for (int i = 0; i < count; ++i) {
      double *fl = FL + static_cast<std::size_t>(first + i) * 5, *fr = FR + static_cast<std::size_t>(first + i) * 5;
      for (int f = 0; f < 5; ++f) {
        fl[f] += H[f * L + i];
        fr[f] += H[f * L + i];
      }
    }
  }
}

void NavierStokes3d::riemannSolverOnEQ5(const mVector &, const mPoint &, const double *,
                                        const double *, double *, double *) const {
  throw 1;
}

void NavierStokes3d::viscousAverage(const mVector &n, const mPoint &p, const double *UL,
                                    const double *UR, double *FL, double *FR) const {
  const int nb = nbFields();
  mVector GL[6], GR[6], VL[6], VR[6];
  for (int i = 0; i < 5; ++i) {
    GL[i].set(UL[nb + 3 * i], UL[nb + 3 * i + 1], UL[nb + 3 * i + 2]);
    GR[i].set(UR[nb + 3 * i], UR[nb + 3 * i + 1], UR[nb + 3 * i + 2]);
  }
  Fv(p, UL, GL, VL);
  Fv(p, UR, GR, VR);
  for (int i = 0; i < nb; ++i) {
    const double a = 0.5 * ((VL[i] + VR[i]) * n);
    const double h = a - kJumpPenalty * (UR[i] - UL[i]);
    FL[i] += h;
    FR[i] += h;
  }
}

void NavierStokes3d::boundaryFlux(const mVector &n, int tag, const mPoint &p, double *U,
                                  double *F, double t) const {
  const int nb = nbFields();
  if (nb == 6) F[5] = 0.0;
  double discarded[6] = {};
  switch (tag) {
    case 200: pressureWall(n, pressure(U), F, true); return;
    case 500: {
      // Isothermal no-slip wall: at rest, at the far field's temperature.
      pressureWall(n, pressure(U), F, true);
      double W[kMaxTrace];
      noSlipTrace(U, nb, true, U[0] * wallInternalEnergy(farField, p, t, true), W);
      if (isViscous()) viscousAverage(n, p, U, W, F, discarded);
      return;
    }
    case 999:
      pressureWall(n, pressure(U), F, true);
      F[3] = n.y() * Quorl() / (gamma - 1.0);
      return;
    case 400:
    case 919: {
      // Adiabatic no-slip wall: at rest with the inner internal energy; no
      // energy crosses it. The wall pressure is that of the trace brought to
      // rest with its total energy, all three components alike, so that it
      // does not depend on how the wall lies against the axes.
      double W[kMaxTrace];
      noSlipTrace(U, nb, true, U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / U[0], W);
      double R[kMaxTrace];
      for (int i = 0; i < nb; ++i) R[i] = U[i];
      R[1] = 0.0;
      R[2] = 0.0;
      R[4] = 0.0;
      pressureWall(n, pressure(R), F, true);
      if (isViscous()) viscousAverage(n, p, U, W, F, discarded);
      F[3] = 0.0;
      return;
    }
    default:
      Euler3d::boundaryFlux(n, tag, p, U, F, t);
      return;
  }
}

int NavierStokes3d::getNbFieldsOfInterest() const { return extraField ? 6 : 5; }

void NavierStokes3d::getNameAndSize(int i, int &size, std::string &name) const {
  nameAndSize(i, extraField, Quorl(), size, name);
}

void NavierStokes3d::getIthFieldOfInterest(int i, const mPoint &, const double *U,
                                           const mVector *G, double *out, double) const {
  const double r = U[0];
  const double u = U[1] / r, v = U[2] / r, w = U[4] / r;
  switch (i) {
    case 0: out[0] = r; return;
    case 1: {
      if (!G) {  // no gradients at hand: no rotation can be measured
        out[0] = 0.0;
        return;
      }
      const mVector gu = (G[1] - G[0] * u) / r;
      const mVector gv = (G[2] - G[0] * v) / r;
      const mVector gw = (G[4] - G[0] * w) / r;
      const double a = gw.y() - gv.z(), b = gu.y() - gv.x(), c = gu.z() - gw.x();
      out[0] = std::sqrt(a * a + b * b + c * c);
      return;
    }
    case 2:
      out[0] = u;
      out[1] = v;
      out[2] = w;
      return;
    case 3: out[0] = temperature(U); return;
    case 4: out[0] = pressure(U); return;
    default:
      if (extraField) out[0] = U[5];
      return;
  }
}

bool NavierStokes3d::isPhysical(const double *) const { return true; }

bool NavierStokes3d::essentialBoundaryCondition(int field, int tag) const {
  return essentialOnTag(field, tag, 3);
}

void NavierStokes3d::viscousStepLimits(const double *U, const mPoint &, double &penaltySpeed,
                                       double &diffusivity) const {
  stepLimits(U[0], hasQuorl, Reynolds(), Prandlt(), penaltySpeed, diffusivity);
}

double NavierStokes3d::pressure(const double *U) const {
  return (gamma - 1.0) * (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / U[0]);
}

void NavierStokes3d::heatflux(const double *U, const mVector *G, mVector &q) const {
  const double u = U[1] / U[0], v = U[2] / U[0], w = U[4] / U[0];
  const double k = U[3] / U[0] - (u * u + v * v + w * w);
  q = G[3] - G[0] * k - G[1] * u - G[2] * v - G[4] * w;
}

double NavierStokes3d::temperature(const double *U) const {
  return (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / U[0]) / U[0];
}

double NavierStokes3d::Quorl() const { return hasQuorl ? quorl : reynolds; }
double NavierStokes3d::Prandlt() const { return prandtl; }
double NavierStokes3d::Reynolds() const { return reynolds; }

double NavierStokes3d::jumpQuantity(const double *U) const { return temperature(U); }
