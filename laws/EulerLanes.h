#ifndef DG_EULERLANES_H
#define DG_EULERLANES_H

// The Euler laws' numerical fluxes at a few points of one face at once. The
// points' values are gathered into short arrays, one entry (a lane) per
// point, and each step of a solver runs over all the lanes together, its
// branches taken as selections, so that the compiler can use vector
// instructions. Each lane does the per-point solver's arithmetic operation
// for operation, so the results are the per-point ones to the bit, and the
// exact solver makes in each lane as many Newton passes as it would alone:
// a lane that has converged keeps its values while the others go on.

#include "ConservationLaw.h"
#include "RepeatedMessage.h"
#include "WideLanes.h"

namespace eulerlanes {

constexpr int kLanes = 4;

// One-dimensional Riemann problems between (rho, un, ut1, ut2, p) states, one
// per lane in use (count of them, 1 to kLanes); see Euler::riemann.
struct RiemannLanes {
  int count = 0;
  double rhoL[kLanes], uL[kLanes], ut1L[kLanes], ut2L[kLanes], pL[kLanes];
  double rhoR[kLanes], uR[kLanes], ut1R[kLanes], ut2R[kLanes], pR[kLanes];
  // Results: ok is false where the solver met an inadmissible quantity (the
  // lane's state is then undefined); the iterations and the last relative
  // change as Euler::riemann reports them.
  bool ok[kLanes];
  double rho[kLanes], un[kLanes], ut1[kLanes], ut2[kLanes], p[kLanes];
  int iterations[kLanes];
  double error[kLanes];
};

// Solves the lanes' problems; a lane that does not converge prints the
// solver's message, lane after lane.
void solveRiemann(double gamma, RiemannLanes &r);
// The two forms solveRiemann chooses from (the same bits): four lanes as two
// two-double vectors (any processor), or in one 256-bit vector (only where
// the processor has AVX2).
void solveRiemannPairs(double gamma, RiemannLanes &r);
void solveRiemannQuad(double gamma, RiemannLanes &r);

// Points of a face, one per lane (count of them, 1 to L): the unit
// normal out of the left side, the left and right states and the physical
// point (for messages). Lanes past the count repeat the first point.
template <int L>
struct FaceLanesOf {
  int count = 0;
  const KORA::mVector *n[L];
  const double *UL[L];
  const double *UR[L];
  // Each lane's face and point index, for messages (see FacePoints::x).
  const ConservationLaw::FacePoints *face[L];
  int point[L];
};
using FaceLanes = FaceLanesOf<kLanes>;

// Eight lanes in one 512-bit vector, for the kernels that have such a variant
// (processors with AVX-512; see hasWide8Lanes).
constexpr int kWideLanes = 8;
using WideFaceLanes = FaceLanesOf<kWideLanes>;

// Points first to first + L - 1 of the face (those there are); the right
// states are the face's unless right is given, point first + i's then at
// right[i].
template <int L>
inline void gather(const ConservationLaw::FacePoints &pts, int first, FaceLanesOf<L> &lanes,
                   const double (*right)[64] = nullptr) {
  const int count = pts.count - first < L ? pts.count - first : L;
  lanes.count = count;
  for (int i = 0; i < L; ++i) {
    const int k = first + (i < count ? i : 0);
    lanes.n[i] = &pts.n(k);
    lanes.UL[i] = pts.UL + k * pts.stateStride;
    lanes.UR[i] = right ? right[i < count ? i : 0] : pts.UR + k * pts.stateStride;
    lanes.face[i] = &pts;
    lanes.point[i] = k;
  }
}

// Copies the lanes' fluxes F[field][lane] of nf fields to point-major
// arrays (point i's at out + i nf), each given array (out2 may be null).
template <int nf, int L = kLanes>
inline void scatter(const double (*F)[L], int count, double *out, double *out2) {
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < nf; ++j) {
      out[i * nf + j] = F[j][i];
      if (out2) out2[i * nf + j] = F[j][i];
    }
}

// The fluxes of every point of a face, in packs of L lanes: kernel(gamma,
// lanes, F) is one of the kernels below; both sides receive the same flux.
template <int nf, int L = kLanes, class Kernel>
inline void faceFluxes(const ConservationLaw::FacePoints &pts, double gamma, Kernel kernel, double *FL, double *FR) {
  FaceLanesOf<L> lanes;
  double F[nf][L];
  for (int first = 0; first < pts.count; first += L) {
    gather(pts, first, lanes);
    kernel(gamma, lanes, F);
    scatter<nf, L>(F, lanes.count, FL + nf * first, FR + nf * first);
  }
}

// The fluxes of every point of several faces (count of them), the faces'
// points taken in a row: a pack may hold the last points of a face and the
// first of the next, so that few lanes stay idle. Face f's fluxes go to
// FL[f] and FR[f] as faceFluxes writes them; each point gets the same
// fluxes as there (a lane's arithmetic does not depend on the others').
// L: the lanes of the kernel's pack.
template <int nf, int L = kLanes, class Kernel>
inline void facesFluxes(const ConservationLaw::FacePoints *faces, int count, double gamma, Kernel kernel,
                        double *const *FL, double *const *FR) {
  FaceLanesOf<L> lanes;
  double F[nf][L];
  double *outL[L], *outR[L];  // where each lane's fluxes go
  int used = 0;
  auto run = [&] {
    lanes.count = used;
    // Lanes past the count repeat the pack's first point, as gather's.
    for (int i = used; i < L; ++i) {
      lanes.n[i] = lanes.n[0];
      lanes.UL[i] = lanes.UL[0];
      lanes.UR[i] = lanes.UR[0];
      lanes.face[i] = lanes.face[0];
      lanes.point[i] = lanes.point[0];
    }
    kernel(gamma, lanes, F);
    for (int i = 0; i < used; ++i)
      for (int j = 0; j < nf; ++j) outL[i][j] = outR[i][j] = F[j][i];
    used = 0;
  };
  for (int f = 0; f < count; ++f) {
    const ConservationLaw::FacePoints &pts = faces[f];
    // Point k's entries, stepped from point 0's (not past the last point).
    const char *n = reinterpret_cast<const char *>(pts.normal);
    const double *UL = pts.UL, *UR = pts.UR;
    double *fl = FL[f], *fr = FR[f];
    for (int k = 0; k < pts.count;) {
      lanes.n[used] = reinterpret_cast<const KORA::mVector *>(n);
      lanes.UL[used] = UL;
      lanes.UR[used] = UR;
      lanes.face[used] = &pts;
      lanes.point[used] = k;
      outL[used] = fl;
      outR[used] = fr;
      if (++used == L) run();
      if (++k == pts.count) break;
      n += pts.normalStride, UL += pts.stateStride, UR += pts.stateStride, fl += nf, fr += nf;
    }
  }
  if (used > 0) run();
}

// Whether the law's numerical flux at interior faces is one of the kernels
// below, run in packs by its riemannFluxes (the gas laws themselves; a
// derived law keeps its own flux). If it is, facesFluxes(law, ...) gives the
// fluxes of several faces' points at once, as riemannFluxes gives each face's.
bool packedFluxes(const ConservationLaw &law);
void facesFluxes(const ConservationLaw &law, const ConservationLaw::FacePoints *faces, int count, double *const *FL,
                 double *const *FR);

// Normal fluxes F[field][lane], the same on both sides of the face.
// 2-D (rho, rho u, rho v, E): the exact Riemann flux, a wall pressure flux
// where the solver fails.
void exactFluxes2d(double gamma, const FaceLanes &in, double F[4][kLanes]);
// 2-D Roe flux; where the Roe sound speed is imaginary the flux is the
// central one and the point is reported, as the per-point flux does.
void roeFluxes2d(double gamma, const FaceLanes &in, double F[4][kLanes]);
// 3-D (rho, rho u, rho v, E, rho w): the exact Riemann flux, zero where the
// solver fails; and the Roe flux, central where its sound speed is not real.
void exactFluxes3d(double gamma, const FaceLanes &in, double F[5][kLanes]);
// The same in eight lanes of one 512-bit vector (the same bits in every
// lane): only where hasWide8Lanes() holds.
void exactFluxes3dWide(double gamma, const WideFaceLanes &in, double F[5][kWideLanes]);
// The exact Riemann flux as Euler3d::riemannSolver gives it for a law derived
// from Euler3d: Euler3d::Fi of the face state's conserved values dotted with
// the normal (other bits than the gas's own form), zero where the solver
// fails.
void exactStateFluxes3d(double gamma, const FaceLanes &in, double F[5][kLanes]);
void roeFluxes3d(double gamma, const FaceLanes &in, double F[5][kLanes]);
void roeFluxes3dWide(double gamma, const WideFaceLanes &in, double F[5][kWideLanes]);
// The two forms exactFluxes2d, roeFluxes2d, exactFluxes3d, exactStateFluxes3d
// and roeFluxes3d choose from (the same bits): four lanes as two two-double
// vectors (any processor), or in one 256-bit vector (only where the processor
// has AVX2).
void exactFluxes2dPairs(double gamma, const FaceLanes &in, double F[4][kLanes]);
void exactFluxes2dQuad(double gamma, const FaceLanes &in, double F[4][kLanes]);
void roeFluxes2dPairs(double gamma, const FaceLanes &in, double F[4][kLanes]);
void roeFluxes2dQuad(double gamma, const FaceLanes &in, double F[4][kLanes]);
void exactFluxes3dPairs(double gamma, const FaceLanes &in, double F[5][kLanes]);
void exactFluxes3dQuad(double gamma, const FaceLanes &in, double F[5][kLanes]);
void exactStateFluxes3dPairs(double gamma, const FaceLanes &in, double F[5][kLanes]);
void exactStateFluxes3dQuad(double gamma, const FaceLanes &in, double F[5][kLanes]);
void roeFluxes3dPairs(double gamma, const FaceLanes &in, double F[5][kLanes]);
void roeFluxes3dQuad(double gamma, const FaceLanes &in, double F[5][kLanes]);

// The reports that the flux solvers give point by point, per point and in
// lanes alike: a Roe average without a sound speed, and an exact solver that
// did not converge (its two lines count as one).
extern KORA::RepeatedMessage unphysicalRoeAverage;
extern KORA::RepeatedMessage riemannNoConvergence;

}  // namespace eulerlanes

#endif
