// Euler laws: data, inviscid fluxes, sources, wave speeds, admissibility and
// boundary conditions.

#include "Euler.h"
#include "CpuClones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <typeinfo>

#include "DGParameters.h"
#include "EulerLanes.h"
#include "GlobalParamManager.h"
#include "RepeatedMessage.h"

using KORA::mPoint;
using KORA::mVector;

// State order is (rho, rho u, rho v, E), with p = (gamma - 1)(E - |m|^2 / (2 rho)). For U = (1, 1,
// 0, 2.5) and gamma 1.4, p = 0.4 * (2.5 - 0.5) = 0.8.
double computeP2d(const double *U, double gamma) {
  return (gamma - 1.0) * (U[3] - (U[1] * U[1] + U[2] * U[2]) / (2.0 * U[0]));
}

// In 3-D, field 3 is still the energy and the z momentum is field 4.
double computeP3d(const double *U, double gamma) {
  return (gamma - 1.0) * (U[3] - (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / (2.0 * U[0]));
}

namespace {

// Shared run state held by the global parameter manager. The boundary code writes the local state
// and point into it just before each far-field evaluation.
SimulationState &runState() { return GlobalParamManager::Instance()->parameters->state; }

// Exterior state of the far-field condition: the state followed by zero
// gradients (four doubles per field for laws of up to 16 fields).
constexpr int kExteriorSize = 64;

// The batched boundary fluxes of the 2-D and 3-D laws, NF fields: the law's
// own flux through a face of type 2, the far-field Riemann problem in packs
// through type 4 (farField fills the exterior states and runs the lanes
// kernel), and the wall's pressure flux elsewhere.
template <int NF, class Interior, class FarField, class Wall>
void batchedBoundaryFluxes(const ConservationLaw::FacePoints &pts, int type, Interior interior, FarField farField, Wall wall,
                           double *F) {
  // F is packed NF values per point, in the order of pts.
  const int K = pts.count;
  // Type 2 takes the law's own flux of the interior state, dotted with the face normal.
  if (type == 2) {
    for (int k = 0; k < K; ++k) {
      const mVector &n = pts.n(k);
      mVector f[NF];
      interior(pts.x(k), pts.UL + k * pts.stateStride, f);
      for (int j = 0; j < NF; ++j) F[NF * k + j] = f[j].x() * n.x() + f[j].y() * n.y() + f[j].z() * n.z();
    }
  } else if (type == 4) {
    // Points go in packs of kLanes, and the last pack may be partial. scatter writes only
    // lanes.count points, so padded lanes never reach F.
    eulerlanes::FaceLanes lanes;
    double ext[eulerlanes::kLanes][kExteriorSize];
    double lf[NF][eulerlanes::kLanes];
    for (int first = 0; first < K; first += eulerlanes::kLanes) {
      eulerlanes::gather(pts, first, lanes, ext);
      farField(first, lanes, ext, lf);
      eulerlanes::scatter<NF>(lf, lanes.count, F + NF * first, nullptr);
    }
  } else {
    // Every other type goes to the wall lambda, one point at a time.
    for (int k = 0; k < K; ++k) wall(pts.n(k), pts.UL + k * pts.stateStride, F + NF * k);
  }
}

}  // namespace

// ---------------------------------------------------------------- Euler

Euler::Euler(bool gradients_, const std::map<int, bc> &bcs_, FieldEvaluator *farField_,
             bool gravity_, double gamma_, double gasConstant_, FieldEvaluator *exactField_,
             Fonctionoftime *timeFunction_)
    : bcs(bcs_),
      timeFunction(timeFunction_),
      gravity(gravity_),
      gamma(gamma_),
      gasConstant(gasConstant_),
      gradients(gradients_) {
  farField = farField_;
  exactField = exactField_;
}

Euler::~Euler() = default;

int Euler::boundaryType(int tag) const {
  // A tag that is listed gives its type. With no conditions at all, every tag is far field (4).
  // Otherwise an unlisted tag gives 1, which boundaryFlux treats through its wall branch.
  auto it = bcs.find(tag);
  if (it != bcs.end()) return it->second.type;
  return bcs.empty() ? 4 : 1;
}

void Euler::farFieldFlux(const mVector &n, const mPoint &p, const double *U, double *F, double t,
                         double rho, double pressure, double vx, double vy, double vz) const {
  // Thrown as a std::string, the same form as the constructor's errors.
  if (!farField) throw std::string("far-field boundary condition: the Euler law has no far field");
  // The exterior starts zeroed, so any value the evaluator leaves unset, gradients included, reads
  // as 0. discarded receives the right-hand flux FR, which a boundary does not use.
  double exterior[kExteriorSize] = {};
  double discarded[kMaxFields];
  SimulationState &s = runState();
  // Publishes the interior state before the evaluation, in the same fields as setSpecifics.
  s.Density = rho;
  s.Pressure = pressure;
  s.VX = vx;
  s.VY = vy;
  s.VZ = vz;
  farField->eval(p, t, exterior);
  // The interior side is UL, so FL is the flux leaving the domain through the boundary.
  riemannSolver(n, p, U, exterior, F, discarded);
}

void Euler::farFieldStates(const FacePoints &pts, int first, int count, double t, int dim,
                           double (*ext)[kExteriorSize]) const {
  if (!farField) throw std::string("far-field boundary condition: the Euler law has no far field");
  SimulationState &s = runState();
  // ext[i] belongs to point first + i. The state is published point by point, just before that
  // point's own evaluation.
  for (int i = 0; i < count; ++i) {
    const int k = first + i;
    const mPoint &x = pts.x(k);
    const double *U = pts.UL + k * pts.stateStride;
    // As the face pass and farFieldFlux publish them for one point.
    s.X = x.x();
    s.Y = x.y();
    s.Z = x.z();
    s.Density = U[0];
    if (dim == 2) {
      s.Pressure = computeP2d(U, gamma);
      s.VX = U[1] / U[0];
      s.VY = U[2] / U[0];
      s.VZ = 0.0;
    } else {
      s.Pressure = computeP3d(U, gamma);
      s.VX = U[1] / U[0];
      s.VY = U[2] / U[0];
      s.VZ = U[4] / U[0];
    }
    // Cleared for each point because ext is reused from pack to pack.
    for (int j = 0; j < kExteriorSize; ++j) ext[i][j] = 0.0;
    farField->eval(x, t, ext[i]);
  }
}

double Euler::farFieldSpeed(int tag, const mPoint &x, double t, const double *U, const mPoint &p,
                            int dim) const {
  // Returns 0 unless a far field exists and the tag is of type 4, so only far-field faces add an
  // exterior wave speed.
  if (!farField || boundaryType(tag) != 4) return 0.0;
  SimulationState &s = runState();
  s.X = x.x();
  s.Y = x.y();
  s.Z = x.z();
  s.Density = U[0];
  // Published exactly as in farFieldStates, so the speed sees the same exterior state as the flux.
  s.Pressure = dim == 2 ? computeP2d(U, gamma) : computeP3d(U, gamma);
  s.VX = U[1] / U[0];
  s.VY = U[2] / U[0];
  s.VZ = dim == 2 ? 0.0 : U[4] / U[0];
  double exterior[kExteriorSize] = {};
  farField->eval(x, t, exterior);
  // The wave speed is taken from the exterior state, not from U.
  return maximumEigenValue(exterior, p);
}

// ---------------------------------------------------------------- Euler2d

Euler2d::Euler2d(bool gradients_, const std::map<int, bc> &bcs_, FieldEvaluator *farField_,
                 bool gravity_, bool axisymmetric_, double gamma_, double gasConstant_, int unused,
                 FieldEvaluator *exactField_, Fonctionoftime *timeFunction_)
    : Euler(gradients_, bcs_, farField_, gravity_, gamma_, gasConstant_, exactField_,
            timeFunction_),
      axisymmetric(axisymmetric_),
      unusedFlag(unused) {
  // Type 3 calls timeFunction->eval in boundaryFlux. Without a time function, any such tag is
  // refused here with a std::string naming the tag.
  if (!timeFunction) {
    for (const auto &[tag, cond] : bcs) {
      if (cond.type == 3) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "boundary tag %d has a time-dependent condition (type 3) but the Euler law "
                      "has no time function",
                      tag);
        throw std::string(msg);
      }
    }
  }
}

void Euler2d::setSpecifics(const double *U, const mVector *) {
  SimulationState &s = runState();
  s.Density = U[0];
  s.Pressure = computeP2d(U, gamma);
  s.VX = U[1] / U[0];
  s.VY = U[2] / U[0];
  s.VZ = 0.0;
}

// Only the all-field form of Fi is supported; the single-field form throws the int 1.
void Euler2d::Fi(int, const mPoint &, const double *, mVector &) const { throw 1; }

// F[k] is the (x, y, 0) flux of field k; the point is not used.
void Euler2d::Fi(const mPoint &, const double *U, mVector *F) const {
  const double r = U[0], ru = U[1], rv = U[2], E = U[3];
  const double p = (gamma - 1.0) * (E - (ru * ru + rv * rv) / (2.0 * r));
  const double u = ru / r, v = rv / r;
  F[0].set(ru, rv, 0.0);
  F[1].set(ru * u + p, ru * v, 0.0);
  F[2].set(ru * v, rv * v + p, 0.0);
  F[3].set(u * (E + p), v * (E + p), 0.0);
}

// True only when the dynamic type is exactly Euler2d or Euler2dExactRiemann, so a derived law
// falls back to the generic per-point paths. The address test is the quick path; the equality test
// covers distinct type_info objects for the same type.
bool Euler2d::ownOperations() const {
  // The passes ask per cell: the same record is the common answer, found
  // without comparing the names.
  const std::type_info &type = typeid(*this);
  if (&type == &typeid(Euler2d) || &type == &typeid(Euler2dExactRiemann)) return true;
  return type == typeid(Euler2d) || type == typeid(Euler2dExactRiemann);
}

void Euler2d::fluxesAt(int K, const mPoint *X, const double *U, int stride, mVector *F) const {
  if (!ownOperations()) {
    ConservationLaw::fluxesAt(K, X, U, stride, F);
    return;
  }
  // Fi ignores the point, so a default point stands in for all of them.
  const mPoint origin;
  // The qualified call skips virtual dispatch, which ownOperations has just made correct.
  for (int k = 0; k < K; ++k) Euler2d::Fi(origin, U + k * stride, F + 4 * k);
}

namespace {

// Two doubles in one vector (GCC vector extension): one lane per point.
typedef double PointPair __attribute__((vector_size(16)));

// Euler2d::Fi's x and y components at two points (lanes), operation for
// operation.
[[gnu::always_inline]] inline void planarFluxPair(double gamma, const double *U0, const double *U1, double *Fx0,
                                                  double *Fy0, double *Fx1, double *Fy1) {
  // Lane 0 carries U0 and lane 1 carries U1; each expression repeats the scalar Fi's operations in
  // the same order.
  const PointPair r = {U0[0], U1[0]}, ru = {U0[1], U1[1]}, rv = {U0[2], U1[2]}, E = {U0[3], U1[3]};
  const PointPair g1 = {gamma - 1.0, gamma - 1.0}, two = {2.0, 2.0};
  const PointPair p = g1 * (E - (ru * ru + rv * rv) / (two * r));
  const PointPair u = ru / r, v = rv / r;
  const PointPair x1 = ru * u + p, xy = ru * v, y2 = rv * v + p, x3 = u * (E + p), y3 = v * (E + p);
  Fx0[0] = ru[0], Fx0[1] = x1[0], Fx0[2] = xy[0], Fx0[3] = x3[0];
  Fy0[0] = rv[0], Fy0[1] = xy[0], Fy0[2] = y2[0], Fy0[3] = y3[0];
  // A null Fx1 means lane 1 is padding and is not stored.
  if (Fx1) {
    Fx1[0] = ru[1], Fx1[1] = x1[1], Fx1[2] = xy[1], Fx1[3] = x3[1];
    Fy1[0] = rv[1], Fy1[1] = xy[1], Fy1[2] = y2[1], Fy1[3] = y3[1];
  }
}

}  // namespace

bool Euler2d::planarFluxesAt(int K, const double *U, int stride, double *Fx, double *Fy) const {
  if (!ownOperations()) return false;
  int k = 0;
  // Points go two at a time. For K = 5 the pairs are (0, 1) and (2, 3), and point 4 is then
  // handled alone.
  for (; k + 2 <= K; k += 2)
    planarFluxPair(gamma, U + k * stride, U + (k + 1) * stride, Fx + 4 * k, Fy + 4 * k, Fx + 4 * k + 4,
                   Fy + 4 * k + 4);
  // A last point alone fills both lanes.
  if (k < K) planarFluxPair(gamma, U + k * stride, U + k * stride, Fx + 4 * k, Fy + 4 * k, nullptr, nullptr);
  return true;
}

// The axisymmetric source divides by the x coordinate, so points are needed then.
bool Euler2d::volumeTermsNeedPoints() const { return !ownOperations() || axisymmetric; }

// There is a nonzero source only for the axisymmetric or gravity case, or for a derived law whose
// source is unknown.
bool Euler2d::hasSource() const { return !ownOperations() || axisymmetric || gravity; }

void Euler2d::sourcesAt(int K, const mPoint *X, const double *U, int stride, double *S) const {
  if (!ownOperations()) {
    ConservationLaw::sourcesAt(K, X, U, stride, S);
    return;
  }
  const mPoint origin;
  // A null X gives the default point for every state.
  for (int k = 0; k < K; ++k) Euler2d::RHS(U + k * stride, nullptr, X ? X[k] : origin, S + 4 * k);
}

void Euler2d::RHS(const double *U, const mVector *, const mPoint &p, double *S) const {
  S[0] = 0.0;
  // The axisymmetric term is the pressure over the x coordinate, added to the x-momentum equation.
  S[1] = axisymmetric ? computeP2d(U, gamma) / p.x() : 0.0;
  if (gravity) {
    // Gravity pulls along -y, with unit strength: the y-momentum source is -rho.
    S[2] = -U[0];
    S[3] = 0.0;  // no work of gravity in the 2-D energy equation
  } else {
    S[2] = 0.0;
    S[3] = 0.0;
  }
}

double Euler2d::maximumEigenValue(const double *U, const mPoint &) const {
  const double r = U[0];
  const double m2 = U[1] * U[1] + U[2] * U[2];
  const double p = (gamma - 1.0) * (U[3] - m2 / (2.0 * r));
  const double speed = std::sqrt(m2 / (r * r));
  // A negative p / rho returns the flow speed alone. For U = (1, 2, 0, 1) and gamma 1.4, p = 0.4 *
  // (1 - 2) = -0.4, so 2 is returned. The message is rate-limited by RepeatedMessage.
  if (p / r < 0) {
    static KORA::RepeatedMessage unphysicalPressure("unphysical pressure");
    if (unphysicalPressure.show()) std::printf("unphysical pressure\n");
    return speed;
  }
  // The flow speed plus the sound speed. For U = (1, 1, 0, 2.5): p = 0.8, c = sqrt(1.4 * 0.8) ≈
  // 1.058, so the result is ≈ 2.058.
  return speed + std::sqrt(gamma * p / r);
}

double Euler2d::boundaryStateSpeed(int tag, const mPoint &x, double t, const double *U, const mPoint &p) const {
  return farFieldSpeed(tag, x, t, U, p, 2);
}

bool Euler2d::isPhysical(const double *U) const {
  const double r = U[0];
  if (r < 0) return false;
  const double p = computeP2d(U, gamma);
  if (p < 0) return false;
  const double u = U[1] / r, v = U[2] / r;
  // The third test requires (E + p) / rho - |u|^2 / 2 to be non-negative.
  if ((U[3] + p) / r - 0.5 * (u * u + v * v) < 0) return false;
  return true;
}

void Euler2d::restorePhysical(double *U) const {
  // The density floor is 0.01. pOld is computed before the energy floor, so the pressure repair
  // below depends on the state before U[3] is raised.
  if (U[0] < 0) U[0] = 0.01;
  const double pOld = computeP2d(U, gamma);
  if (U[3] < 0) {
    static KORA::RepeatedMessage negativeEnergy("Euler2d::restorePhysical : Q[3]");
    if (negativeEnergy.show()) std::printf("Euler2d::restorePhysical : Q[3] = %lf\n", U[3]);
    U[3] = 0.001;
  }
  if (pOld < 0) {
    // kinetic is |m|^2 / rho. Scaling the momenta by k makes it 1.999 E, so p = (gamma - 1) *
    // 0.0005 E. With E = 1 and gamma 1.4 that gives p = 0.0002.
    const double kinetic = (U[1] * U[1] + U[2] * U[2]) / U[0];
    // A state at rest cannot be repaired by scaling its momentum; the
    // energy floor alone then makes its pressure positive.
    if (kinetic > 0) {
      const double k = std::sqrt(1.999 * U[3] / kinetic);
      U[1] *= k;
      U[2] *= k;
    }
    static KORA::RepeatedMessage negativePressure("Euler2d::restorePhysical : pressure");
    if (negativePressure.show())
      std::printf("Euler2d::restorePhysical : pressure %12.5E -> %12.5E\n", pOld, computeP2d(U, gamma));
  }
}

// Density is the quantity whose jumps are measured.
double Euler2d::jumpQuantity(const double *U, const mVector *) const { return U[0]; }

void Euler2d::characteristicVectorField(const mPoint &, double, const double *U, const mVector *,
                                        mVector &out) const {
  // The momentum (rho u, rho v, 0).
  out.set(U[1], U[2], 0.0);
}

void Euler2d::boundaryFlux(const mVector &n, int tag, const mPoint &x, double *U, double *F,
                           double t) const {
  const int type = boundaryType(tag);
  // The interior pressure, used by the time-dependent, far-field and wall branches.
  const double p = computeP2d(U, gamma);
  const double nx = n.x(), ny = n.y(), nz = n.z();
  switch (type) {
    case 2: {
      mVector f[4];
      Euler2d::Fi(x, U, f);
      for (int j = 0; j < 4; ++j) F[j] = f[j].x() * nx + f[j].y() * ny + f[j].z() * nz;
      return;
    }
    case 3: {
      // The time function's state, with the pressure of the interior state;
      // the caller's state is left as it is.
      double W[4];
      // W is ordered like U. The flux is the Euler flux of W with the pressure replaced by p, the
      // interior pressure.
      timeFunction->eval(t, W);
      const double u = W[1] / W[0], v = W[2] / W[0];
      F[0] = W[1] * nx + W[2] * ny;
      F[1] = (W[1] * u + p) * nx + W[1] * v * ny;
      F[2] = W[1] * v * nx + (W[2] * v + p) * ny;
      F[3] = (u * nx + v * ny) * (W[3] + p);
      return;
    }
    case 4:
      // The far-field evaluation sees the interior density, pressure and velocity, with no z
      // velocity in 2-D.
      farFieldFlux(n, x, U, F, t, U[0], p, U[1] / U[0], U[2] / U[0], 0.0);
      return;
    default:
      // Type 1, unlisted tags when conditions exist, and any other type: no mass or energy
      // crosses, and the pressure acts on the momenta along n.
      F[0] = 0.0;
      F[1] = p * nx;
      F[2] = p * ny;
      F[3] = 0.0;
      return;
  }
}

bool Euler2d::boundaryFluxes(const FacePoints &pts, int tag, double t, double *F) const {
  // false sends the caller back to boundaryFlux point by point. That happens for derived laws and
  // for type 3, which needs the time function.
  if (!ownOperations()) return false;
  const int type = boundaryType(tag);
  if (type == 3) return false;
  // In 2-D the exact Riemann lanes kernel is used for Euler2dExactRiemann, and Roe's otherwise.
  const bool exact = typeid(*this) == typeid(Euler2dExactRiemann);
  batchedBoundaryFluxes<4>(
      pts, type, [this](const mPoint &x, const double *U, mVector *f) { Euler2d::Fi(x, U, f); },
      [&](int first, eulerlanes::FaceLanes &lanes, double (*ext)[kExteriorSize], double (*lf)[eulerlanes::kLanes]) {
        farFieldStates(pts, first, lanes.count, t, 2, ext);
        if (exact)
          eulerlanes::exactFluxes2d(gamma, lanes, lf);
        else
          eulerlanes::roeFluxes2d(gamma, lanes, lf);
      },
      [this](const mVector &n, const double *U, double *f) {
        const double p = computeP2d(U, gamma);
        f[0] = 0.0;
        f[1] = p * n.x();
        f[2] = p * n.y();
        f[3] = 0.0;
      },
      F);
  return true;
}

// ---------------------------------------------------------------- Euler3d

bool Euler3d::ownOperations() const {
  const std::type_info &type = typeid(*this);
  // The same exact-type test as Euler2d::ownOperations, for Euler3d and Euler3dRoe.
  if (&type == &typeid(Euler3d) || &type == &typeid(Euler3dRoe)) return true;
  return type == typeid(Euler3d) || type == typeid(Euler3dRoe);
}

void Euler3d::fluxesAt(int K, const mPoint *X, const double *U, int stride, mVector *F) const {
  if (!ownOperations()) {
    ConservationLaw::fluxesAt(K, X, U, stride, F);
    return;
  }
  const mPoint origin;
  // Five fields per point: (rho, rho u, rho v, E, rho w).
  for (int k = 0; k < K; ++k) Euler3d::Fi(origin, U + k * stride, F + 5 * k);
}

namespace {

// Four doubles in one vector: one lane per point.
typedef double PointQuad __attribute__((vector_size(32)));

// Four points' five values, lane l of a, b, c, d and e, stored as each
// point's run f + 5 l .. f + 5 l + 4 (the twenty numbers from f on): the
// first four of a point in one vector, made from the lanes by shuffles.
[[gnu::always_inline]] inline void storePointRuns(double *f, const PointQuad &a, const PointQuad &b,
                                                  const PointQuad &c, const PointQuad &d, const PointQuad &e) {
  // A transpose. ab02 = (a0, b0, a2, b2) and cd02 = (c0, d0, c2, d2) give p0 = (a0, b0, c0, d0),
  // point 0's first four values. Likewise p1, p2 and p3 serve points 1 to 3, and e[l] fills f[5 l
  // + 4].
  const PointQuad ab02 = __builtin_shufflevector(a, b, 0, 4, 2, 6), ab13 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const PointQuad cd02 = __builtin_shufflevector(c, d, 0, 4, 2, 6), cd13 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  const PointQuad p0 = __builtin_shufflevector(ab02, cd02, 0, 1, 4, 5);
  const PointQuad p1 = __builtin_shufflevector(ab13, cd13, 0, 1, 4, 5);
  const PointQuad p2 = __builtin_shufflevector(ab02, cd02, 2, 3, 6, 7);
  const PointQuad p3 = __builtin_shufflevector(ab13, cd13, 2, 3, 6, 7);
  std::memcpy(f, &p0, sizeof p0);
  f[4] = e[0];
  std::memcpy(f + 5, &p1, sizeof p1);
  f[9] = e[1];
  std::memcpy(f + 10, &p2, sizeof p2);
  f[14] = e[2];
  std::memcpy(f + 15, &p3, sizeof p3);
  f[19] = e[3];
}

// Euler3d::Fi at K points, four at a time (lanes; a lane past the last
// point repeats it and is not stored), operation for operation; for
// processors with the widest lanes, the wider ones and any other (this file
// never fuses a product with a sum: the same bits in each).
DG_CLONES_AVX512_AVX
void spatialFluxQuads(double gamma, const double *U, int stride, int K, double *Fx, double *Fy, double *Fz) {
  const double g = gamma - 1.0;
  const PointQuad g1 = {g, g, g, g}, two = {2.0, 2.0, 2.0, 2.0};
  for (int k = 0; k < K; k += 4) {
    // Padding lanes reuse a point already loaded, so nothing is read past point K - 1. With K = 6,
    // the second pack has count 2 and loads points 4, 5, 4, 5.
    const int count = std::min(4, K - k);
    const double *u0 = U + static_cast<std::size_t>(k) * stride;
    const double *u1 = u0 + (count > 1 ? stride : 0), *u2 = u0 + (count > 2 ? 2 * stride : 0);
    const double *u3 = u0 + static_cast<std::size_t>(count - 1) * stride;
    const PointQuad r = {u0[0], u1[0], u2[0], u3[0]}, ru = {u0[1], u1[1], u2[1], u3[1]};
    const PointQuad rv = {u0[2], u1[2], u2[2], u3[2]}, E = {u0[3], u1[3], u2[3], u3[3]};
    const PointQuad rw = {u0[4], u1[4], u2[4], u3[4]};
    const PointQuad p = g1 * (E - (ru * ru + rv * rv + rw * rw) / (two * r));
    const PointQuad u = ru / r, v = rv / r, w = rw / r;
    const PointQuad Ep = E + p;
    const PointQuad x1 = ru * u + p, xy = ru * v, xz = ru * w, y2 = rv * v + p, yz = rv * w, z2 = rw * w + p;
    const PointQuad x3 = u * Ep, y3 = v * Ep, z3 = w * Ep;
    // A full pack is stored by the transpose. A partial one goes lane by lane, and only its count
    // lanes are stored.
    if (count == 4) {
      // The lanes follow Fi's component order: for Fx, fields 0 to 4 are ru, ru u + p, ru v, u(E +
      // p) and ru w.
      storePointRuns(Fx + 5 * k, ru, x1, xy, x3, xz);
      storePointRuns(Fy + 5 * k, rv, xy, y2, y3, yz);
      storePointRuns(Fz + 5 * k, rw, xz, yz, z3, z2);
      continue;
    }
    for (int l = 0; l < count; ++l) {
      double *fx = Fx + 5 * (k + l), *fy = Fy + 5 * (k + l), *fz = Fz + 5 * (k + l);
      fx[0] = ru[l], fy[0] = rv[l], fz[0] = rw[l];
      fx[1] = x1[l], fy[1] = xy[l], fz[1] = xz[l];
      fx[2] = xy[l], fy[2] = y2[l], fz[2] = yz[l];
      fx[3] = x3[l], fy[3] = y3[l], fz[3] = z3[l];
      fx[4] = xz[l], fy[4] = yz[l], fz[4] = z2[l];
    }
  }
}

// Whether Euler3d::isPhysical accepts each of the first count4 (a multiple
// of four) states given field after field, four at a time (the tests of a
// state past a failed one are still computed, unused).
DG_CLONES_AVX512_AVX
bool physicalQuads(double gamma, const double *S, int stride, int count4) {
  const double g = gamma - 1.0;
  const PointQuad g1 = {g, g, g, g}, two = {2.0, 2.0, 2.0, 2.0}, half = {0.5, 0.5, 0.5, 0.5}, zero = {};
  const std::size_t s = static_cast<std::size_t>(stride);
  for (int k = 0; k < count4; k += 4) {
    PointQuad r, ru, rv, E, rw;
    // States are laid out field by field: field f of state k sits at S[f * stride + k]. Each load
    // therefore takes four consecutive states of one field.
    std::memcpy(&r, S + k, sizeof r);
    std::memcpy(&ru, S + s + k, sizeof ru);
    std::memcpy(&rv, S + 2 * s + k, sizeof rv);
    std::memcpy(&E, S + 3 * s + k, sizeof E);
    std::memcpy(&rw, S + 4 * s + k, sizeof rw);
    const PointQuad p = g1 * (E - (ru * ru + rv * rv + rw * rw) / (two * r));
    const PointQuad u = ru / r, v = rv / r, w = rw / r;
    const PointQuad e = (E + p) / r - half * (u * u + v * v + w * w);
    const auto bad = (r < zero) | (p < zero) | (e < zero);
    if (bad[0] | bad[1] | bad[2] | bad[3]) return false;
  }
  return true;
}

// Whether Euler2d::isPhysical accepts each of the first count4 (a multiple
// of four) states given field after field, four at a time.
DG_CLONES_AVX512_AVX
bool physicalQuads2d(double gamma, const double *S, int stride, int count4) {
  const double g = gamma - 1.0;
  const PointQuad g1 = {g, g, g, g}, two = {2.0, 2.0, 2.0, 2.0}, half = {0.5, 0.5, 0.5, 0.5}, zero = {};
  const std::size_t s = static_cast<std::size_t>(stride);
  for (int k = 0; k < count4; k += 4) {
    PointQuad r, ru, rv, E;
    std::memcpy(&r, S + k, sizeof r);
    std::memcpy(&ru, S + s + k, sizeof ru);
    std::memcpy(&rv, S + 2 * s + k, sizeof rv);
    std::memcpy(&E, S + 3 * s + k, sizeof E);
    const PointQuad p = g1 * (E - (ru * ru + rv * rv) / (two * r));
    const PointQuad u = ru / r, v = rv / r;
    const PointQuad e = (E + p) / r - half * (u * u + v * v);
    const auto bad = (r < zero) | (p < zero) | (e < zero);
    if (bad[0] | bad[1] | bad[2] | bad[3]) return false;
  }
  return true;
}

}  // namespace

// Always returns true for Euler3d and Euler3dRoe; false tells the caller to use the per-point
// fluxes.
bool Euler3d::spatialFluxesAt(int K, const double *U, int stride, double *Fx, double *Fy, double *Fz) const {
  if (!ownOperations()) return false;
  spatialFluxQuads(gamma, U, stride, K, Fx, Fy, Fz);
  return true;
}

// The 3-D source does not depend on the point.
bool Euler3d::volumeTermsNeedPoints() const { return !ownOperations(); }

bool Euler3d::hasSource() const { return !ownOperations() || gravity; }

bool Euler3d::boundaryFluxes(const FacePoints &pts, int tag, double t, double *F) const {
  if (!ownOperations()) return false;
  // In 3-D the Roe lanes kernel serves Euler3dRoe and the exact one serves Euler3d, the reverse of
  // the 2-D pairing.
  const bool roe = typeid(*this) == typeid(Euler3dRoe);
  // Walls, type 3 included, take the pressure flux.
  batchedBoundaryFluxes<5>(
      pts, boundaryType(tag), [this](const mPoint &x, const double *U, mVector *f) { Euler3d::Fi(x, U, f); },
      [&](int first, eulerlanes::FaceLanes &lanes, double (*ext)[kExteriorSize], double (*lf)[eulerlanes::kLanes]) {
        farFieldStates(pts, first, lanes.count, t, 3, ext);
        if (roe)
          eulerlanes::roeFluxes3d(gamma, lanes, lf);
        else
          eulerlanes::exactFluxes3d(gamma, lanes, lf);
      },
      [this](const mVector &n, const double *U, double *f) {
        // The wall pressure flux acts on the three momenta, with the z momentum in field 4.
        const double p = computeP3d(U, gamma);
        f[0] = 0.0;
        f[1] = p * n.x();
        f[2] = p * n.y();
        f[3] = 0.0;
        f[4] = p * n.z();
      },
      F);
  return true;
}

void Euler3d::setSpecifics(const double *U, const mVector *) {
  SimulationState &s = runState();
  s.Density = U[0];
  s.Pressure = computeP3d(U, gamma);
  s.VX = U[1] / U[0];
  s.VY = U[2] / U[0];
  s.VZ = U[4] / U[0];
}

// As in 2-D, only the all-field Fi is supported.
void Euler3d::Fi(int, const mPoint &, const double *, mVector &) const { throw 1; }

void Euler3d::Fi(const mPoint &, const double *U, mVector *F) const {
  const double r = U[0], ru = U[1], rv = U[2], E = U[3], rw = U[4];
  const double p = (gamma - 1.0) * (E - (ru * ru + rv * rv + rw * rw) / (2.0 * r));
  const double u = ru / r, v = rv / r, w = rw / r;
  F[0].set(ru, rv, rw);
  F[1].set(ru * u + p, ru * v, ru * w);
  F[2].set(ru * v, rv * v + p, rv * w);
  F[3].set(u * (E + p), v * (E + p), w * (E + p));
  F[4].set(ru * w, rv * w, rw * w + p);
}

void Euler3d::sourcesAt(int K, const mPoint *X, const double *U, int stride, double *S) const {
  if (!ownOperations()) {
    ConservationLaw::sourcesAt(K, X, U, stride, S);
    return;
  }
  const mPoint origin;
  for (int k = 0; k < K; ++k) Euler3d::RHS(U + k * stride, nullptr, X ? X[k] : origin, S + 5 * k);
}

void Euler3d::RHS(const double *U, const mVector *, const mPoint &, double *S) const {
  S[0] = 0.0;
  S[1] = 0.0;
  S[4] = 0.0;
  if (gravity) {
    S[2] = -U[0];
    // Gravity along -y: the y-momentum source is -rho and the energy source is -rho v, the work of
    // gravity.
    S[3] = -U[2];
  } else {
    S[2] = 0.0;
    S[3] = 0.0;
  }
}

double Euler3d::maximumEigenValue(const double *U, const mPoint &) const {
  const double r = U[0];
  const double m2 = U[1] * U[1] + U[2] * U[2] + U[4] * U[4];
  const double p = (gamma - 1.0) * (U[3] - m2 / (2.0 * r));
  const double speed = std::sqrt(m2 / (r * r));
  // Unlike the 2-D test on p / rho, only the sign of p is checked here.
  if (p < 0) {
    static KORA::RepeatedMessage nonPhysicalPressure("non physical pressure");
    if (nonPhysicalPressure.show())
      std::printf(
          "non physical pressure rho =(%lf) rhou = (%lf) rhov=(%lf) rhow=(%lf) rhoe = (%lf) "
          "p=%lf\n",
          U[0], U[1], U[2], U[4], U[3], p);
    return speed;
  }
  return speed + std::sqrt(gamma * p / r);
}

double Euler3d::boundaryStateSpeed(int tag, const mPoint &x, double t, const double *U, const mPoint &p) const {
  return farFieldSpeed(tag, x, t, U, p, 3);
}

bool Euler3d::isPhysical(const double *U) const {
  const double r = U[0];
  if (r < 0) return false;
  const double p = computeP3d(U, gamma);
  if (p < 0) return false;
  const double u = U[1] / r, v = U[2] / r, w = U[4] / r;
  if ((U[3] + p) / r - 0.5 * (u * u + v * v + w * w) < 0) return false;
  return true;
}

bool Euler2d::allPhysical(const double *S, int n, int stride, int count) const {
  // Laws with fewer than four fields, and derived laws, use the generic test.
  if (!ownOperations() || n < 4) return ConservationLaw::allPhysical(S, n, stride, count);
  // Rounds down to a multiple of four: for count 10, eight states are tested in vectors and the
  // last two one by one.
  const int count4 = count / 4 * 4;
  if (!physicalQuads2d(gamma, S, stride, count4)) return false;
  for (int k = count4; k < count; ++k) {
    double U[4];
    for (int f = 0; f < 4; ++f) U[f] = S[static_cast<std::size_t>(f) * stride + k];
    if (!Euler2d::isPhysical(U)) return false;
  }
  return true;
}

bool Euler3d::allPhysical(const double *S, int n, int stride, int count) const {
  // The same split as in 2-D, with five fields and the momenta in 1, 2 and 4.
  if (!ownOperations() || n < 5) return ConservationLaw::allPhysical(S, n, stride, count);
  const int count4 = count / 4 * 4;
  if (!physicalQuads(gamma, S, stride, count4)) return false;
  for (int k = count4; k < count; ++k) {
    double U[5];
    for (int f = 0; f < 5; ++f) U[f] = S[static_cast<std::size_t>(f) * stride + k];
    if (!Euler3d::isPhysical(U)) return false;
  }
  return true;
}

namespace {

// Whether a gas state with density lo[0] .. hi[0], energy field 3 and the
// momenta of the given fields, each within [lo, hi], has a positive
// pressure (and so a positive internal energy) at every corner and inside.
bool gasBoxHasPressure(double gamma, const double *lo, const double *hi, std::initializer_list<int> momenta) {
  const double g = gamma - 1.0;
  // Written as !(x > 0) so that NaN also fails: gamma must exceed 1 and the smallest density must
  // be positive.
  if (!(g > 0.0) || !(lo[0] > 0.0)) return false;
  for (int f = 0; f < 4; ++f)
    if (!std::isfinite(lo[f]) || !std::isfinite(hi[f])) return false;
  double m2 = 0.0;
  for (int f : momenta) {
    if (!std::isfinite(lo[f]) || !std::isfinite(hi[f])) return false;
    // Each momentum's largest square bounds its contribution, and dividing by the smallest density
    // bounds the kinetic energy from above. For lo = (1, -1, 0, 3) and hi = (2, 1, 0.5, 4): m2 =
    // 1.25, kinetic = 0.625, scale = 4.625, and 3 - 0.625 = 2.375 passes.
    m2 += std::max(lo[f] * lo[f], hi[f] * hi[f]);
  }
  const double kinetic = 0.5 * m2 / lo[0];
  const double scale = std::max(std::fabs(lo[3]), std::fabs(hi[3])) + kinetic;
  // isPhysical's tests round to a few units in the last place of these
  // terms: a pressure bound of 1e-8 of them leaves no state in the box to
  // fail them.
  return lo[3] - kinetic > 1e-8 * scale;
}

}  // namespace

bool Euler2d::gasBoxAdmitted(const double *lo, const double *hi) const {
  return gasBoxHasPressure(gamma, lo, hi, {1, 2});
}

bool Euler2d::admitsBox(const double *lo, const double *hi, int n) const {
  // At least four fields are needed: density, two momenta and the energy.
  return ownOperations() && n >= 4 && gasBoxAdmitted(lo, hi);
}

bool Euler3d::admitsBox(const double *lo, const double *hi, int n) const {
  // Momenta 1, 2 and 4 (field 3 is the energy).
  return ownOperations() && n >= 5 && gasBoxHasPressure(gamma, lo, hi, {1, 2, 4});
}

void Euler3d::restorePhysical(double *U) const {
  // The density floor is 0.001. Unlike 2-D, the energy floor comes before pOld, so the repair uses
  // the floored energy.
  if (U[0] < 0) U[0] = 0.001;
  if (U[3] < 0) {
    static KORA::RepeatedMessage negativeEnergy("Euler3d::restorePhysical : Q[3]");
    if (negativeEnergy.show()) std::printf("Euler3d::restorePhysical : Q[3] = %lf\n", U[3]);
    U[3] = 0.001;
  }
  const double pOld = computeP3d(U, gamma);
  if (pOld < 0) {
    const double kinetic = (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / U[0];
    // Scaling the momenta brings |m|^2 / rho to 1.999 E, leaving p = 0.0005 (gamma - 1) E. A state
    // at rest keeps its momenta.
    if (kinetic > 0) {
      const double k = std::sqrt(1.999 * U[3] / kinetic);
      U[1] *= k;
      U[2] *= k;
      U[4] *= k;
    }
    static KORA::RepeatedMessage negativePressure("Euler3d::restorePhysical :: pressure");
    if (negativePressure.show())
      std::printf("Euler3d::restorePhysical :: pressure %12.5E -> %12.5E\n", pOld, computeP3d(U, gamma));
  }
}

double Euler3d::jumpQuantity(const double *U, const mVector *) const { return U[0]; }

void Euler3d::characteristicVectorField(const mPoint &, double, const double *U, const mVector *,
                                        mVector &out) const {
  // The momentum (rho u, rho v, rho w) from fields 1, 2 and 4.
  out.set(U[1], U[2], U[4]);
}

void Euler3d::boundaryFlux(const mVector &n, int tag, const mPoint &x, double *U, double *F,
                           double t) const {
  const int type = boundaryType(tag);
  // The interior pressure, used by the far-field and wall branches.
  const double p = computeP3d(U, gamma);
  const double nx = n.x(), ny = n.y(), nz = n.z();
  switch (type) {
    case 2: {
      mVector f[5];
      Euler3d::Fi(x, U, f);
      for (int j = 0; j < 5; ++j) F[j] = f[j].x() * nx + f[j].y() * ny + f[j].z() * nz;
      return;
    }
    case 4:
      // The far-field evaluation sees the interior density, pressure and three velocities.
      farFieldFlux(n, x, U, F, t, U[0], p, U[1] / U[0], U[2] / U[0], U[4] / U[0]);
      return;
    default:  // walls, type 3 included
      F[0] = 0.0;
      F[1] = p * nx;
      F[2] = p * ny;
      F[3] = 0.0;
      F[4] = p * nz;
      return;
  }
}
