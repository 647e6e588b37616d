// Residual assembly, the viscous volume passes: the general pass, its
// lanes, and the passes of hexahedra and tetrahedra one direction at a time.

#include "DGResidualDetail.h"
#include "CpuClones.h"

using namespace dgresidual;

// ---------------------------------------------------------------------------
// Volume integrals

namespace {
// Physical basis gradients of the volume point at hand (at least n entries).
std::vector<mVector> &volumeGradientScratch(int n) {
  thread_local std::vector<mVector> buffer;
  if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
  return buffer;
}

// The physical basis gradients of a cell at its volume point k, as
// DGCell::physicalGradients makes them (the same products), with the basis
// size NB known when compiled: the x components of every function, then
// the y, then the z components.
template <int NB>
[[gnu::always_inline]] inline void pointBasisGradients(const DGCell *cell, int k, double *out) {
  const mVector *g = cell->gaussPoints[k].refGrads;
  if (cell->planar && !cell->affine) {
    const double *t = cell->planarInverseAt(k);
    for (int j = 0; j < NB; ++j) {
      const double g0 = g[j](0), g1 = g[j](1);
      out[j] = t[0] * g0 + t[1] * g1;
      out[NB + j] = t[2] * g0 + t[3] * g1;
      out[2 * NB + j] = 0.0;
    }
    return;
  }
  const double *t = cell->jacInverseAt(k);
  for (int j = 0; j < NB; ++j) {
    const double g0 = g[j](0), g1 = g[j](1), g2 = g[j](2);
    for (int i = 0; i < 3; ++i) out[i * NB + j] = t[3 * i] * g0 + t[3 * i + 1] * g1 + t[3 * i + 2] * g2;
  }
}


// The viscous volume pass of a cell: at each point the inviscid and viscous
// fluxes and the source, which take the field gradients.
void viscousVolumePassAnySize(DGCell *cell, int n, const ConservationLaw *law, mVector *flux, mVector *grads,
                              mVector *viscousFlux) {
  const int nb = cell->nbFcts;
  const DG_Dofs *d = cell->dofs;
  const int nf = d->nbFields;
  const int m = std::min(n, nf);
  const double *c0 = d->levels[0];
  const RulePoint *rule = cell->rule;
  const KORA::Mapping *map = cell->mapping;
  double *rhs = cell->rhs.data();
  double U[dgpass::kMaxFields];
  double S[dgpass::kMaxFields];
  const int K = cell->nbPtGauss();
  const double *kept = keptPointCoords(cell, K);
  std::vector<mVector> &gradPhi = volumeGradientScratch(nb);
  mVector *dphi = gradPhi.data();
  for (int k = 0; k < K; ++k) {
    const vptGaussInfo &gp = cell->gaussPoints[k];
    const RulePoint &rp = rule[k];
    const double *phi = gp.phi.data();
    cell->physicalGradients(k, dphi);
    pointValues<0>(c0, nf, nb, phi, U);
    const mPoint X = volumePoint(kept, map, rp, k);
    law->Fi(X, U, flux);
    cell->dinterpolate(grads, {dphi, static_cast<std::size_t>(nb)}, DGCell::LEVEL0);
    law->RHS(U, grads, X, S);
    law->Fv(X, U, grads, viscousFlux);
    const double fac = cell->jacDetAt(k) * rp.weight;
    for (int f = 0; f < m; ++f) {
      const double sf = S[f] * fac;
      const double fx = (flux[f][0] + viscousFlux[f][0]) * fac, fy = (flux[f][1] + viscousFlux[f][1]) * fac,
                   fz = (flux[f][2] + viscousFlux[f][2]) * fac;
      double *r = rhs + f * nb;
      for (int j = 0; j < nb; ++j) r[j] += sf * phi[j] + fx * dphi[j][0] + fy * dphi[j][1] + fz * dphi[j][2];
    }
  }
}

// The same pass with the basis size NB known when compiled: every value,
// sum and residual entry takes the same terms in the same order; the basis
// gradients lie by component, so that the residual's loop over the
// functions reads contiguous rows.
template <int NB>
void viscousVolumePassOf(DGCell *cell, int n, const ConservationLaw *law, mVector *flux, mVector *grads,
                         mVector *viscousFlux) {
  const DG_Dofs *d = cell->dofs;
  const int nf = d->nbFields;
  const int m = std::min(n, nf);
  const double *c0 = d->levels[0];
  const RulePoint *rule = cell->rule;
  const KORA::Mapping *map = cell->mapping;
  double *rhs = cell->rhs.data();
  double U[dgpass::kMaxFields];
  double S[dgpass::kMaxFields];
  const int K = cell->nbPtGauss();
  const double *kept = keptPointCoords(cell, K);
  Pair kt[2 * NB];
  if (nf >= 4) fieldPairs<NB>(c0, kt);
  double dg[3 * NB];
  const double *dx = dg, *dy = dg + NB, *dz = dg + 2 * NB;
  for (int k = 0; k < K; ++k) {
    const vptGaussInfo &gp = cell->gaussPoints[k];
    const RulePoint &rp = rule[k];
    const double *phi = gp.phi.data();
    pointBasisGradients<NB>(cell, k, dg);
    pointValues<NB>(c0, nf, NB, phi, U);
    const mPoint X = volumePoint(kept, map, rp, k);
    law->Fi(X, U, flux);
    pointGradients<NB>(c0, kt, nf, dg, 1, NB, grads);
    law->RHS(U, grads, X, S);
    law->Fv(X, U, grads, viscousFlux);
    const double fac = cell->jacDetAt(k) * rp.weight;
    for (int f = 0; f < m; ++f) {
      const double sf = S[f] * fac;
      const double fx = (flux[f][0] + viscousFlux[f][0]) * fac, fy = (flux[f][1] + viscousFlux[f][1]) * fac,
                   fz = (flux[f][2] + viscousFlux[f][2]) * fac;
      double *r = rhs + f * NB;
      for (int j = 0; j < NB; ++j) r[j] += sf * phi[j] + fx * dx[j] + fy * dy[j] + fz * dz[j];
    }
  }
}


// Each lane's point's basis gradients (the x components of every function,
// then the y, then the z) at dg[i], read from the lane table D the lane
// passes fill (component d of function j at lane i at D[(C j + d) 8 + i]);
// components past C are 0.
template <int NB, int C>
[[gnu::always_inline]] inline void laneBasisGradientRows(const double *__restrict D, int count,
                                                         double (*__restrict dg)[3 * NB]) {
  for (int i = 0; i < count; ++i)
    for (int d = 0; d < 3; ++d)
      for (int j = 0; j < NB; ++j) dg[i][d * NB + j] = d < C ? D[(C * j + d) * 8 + i] : 0.0;
}

// The states and physical gradients of the nf fields at the points k0 to
// k0 + 7 of a straight cell (inverse Jacobian t) with lane tables T, across
// the lanes: each point's physical basis gradients by pointBasisGradients'
// products, each value and gradient component summed over the functions in
// order from zero as pointValues and pointGradients sum them (the same
// bits); the point of lane i at Ub[f L + i] and Gb[(3 f + d) L + i]. D:
// scratch for 3 NB x 8 values.
template <int NB>
[[gnu::always_inline]] inline void tetLaneStatesAndGradients(const LaneTables &T, const double *t, const double *c,
                                                             int nf, int k0, double *__restrict D,
                                                             double *__restrict Ub, double *__restrict Gb) {
  static_assert(ConservationLaw::kViscousLanes == 8);
  const int kq = T.kq;
  for (int j = 0; j < NB; ++j) {
    const double *r = T.gradsT.data() + 3 * j * kq + k0;
    Oct r0, r1, r2;
    loadOct(r0, r);
    loadOct(r1, r + kq);
    loadOct(r2, r + 2 * kq);
    for (int i = 0; i < 3; ++i) {
      Oct x = t[3 * i] * r0;
      x += t[3 * i + 1] * r1;
      x += t[3 * i + 2] * r2;
      storeOct(x, D + (3 * j + i) * 8);
    }
  }
  for (int f = 0; f < nf; ++f) {
    const double *a = c + f * NB;
    Oct u{}, gx{}, gy{}, gz{};
    for (int j = 0; j < NB; ++j) {
      Oct p, dx, dy, dz;
      loadOct(p, T.phiT.data() + j * kq + k0);
      loadOct(dx, D + 3 * j * 8);
      loadOct(dy, D + (3 * j + 1) * 8);
      loadOct(dz, D + (3 * j + 2) * 8);
      u += a[j] * p;
      gx += dx * a[j];
      gy += dy * a[j];
      gz += dz * a[j];
    }
    storeOct(u, Ub + f * 8);
    storeOct(gx, Gb + 3 * f * 8);
    storeOct(gy, Gb + (3 * f + 1) * 8);
    storeOct(gz, Gb + (3 * f + 2) * 8);
  }
}

// The states and physical gradients of the nf fields at the points k0 to
// k0 + count - 1 (count at most 8) of a planar cell that is not affine, with
// lane tables T, across the lanes: each point's basis gradients by
// pointBasisGradients' products with the point's own in-plane inverse
// Jacobian (z components 0), each value and gradient component summed over
// the functions in order from zero as pointValues and pointGradients sum
// them (the same bits); the point of lane i at Ub[f L + i] and
// Gb[(3 f + d) L + i] (lanes past count: meaningless). D: scratch for
// 2 NB x 8 values.
template <int NB>
[[gnu::always_inline]] inline void planarLaneStatesAndGradients(const LaneTables &T, const DGCell *cell,
                                                                const double *c, int nf, int k0, int count,
                                                                double *__restrict D, double *__restrict Ub,
                                                                double *__restrict Gb) {
  static_assert(ConservationLaw::kViscousLanes == 8);
  const int kq = T.kq;
  alignas(64) double tl[4][8] = {};
  for (int i = 0; i < count; ++i) {
    const double *t = cell->planarInverseAt(k0 + i);
    for (int e = 0; e < 4; ++e) tl[e][i] = t[e];
  }
  Oct t0, t1, t2, t3;
  loadOct(t0, tl[0]);
  loadOct(t1, tl[1]);
  loadOct(t2, tl[2]);
  loadOct(t3, tl[3]);
  for (int j = 0; j < NB; ++j) {
    const double *r = T.gradsT.data() + 3 * j * kq + k0;
    Oct r0, r1;
    loadOct(r0, r);
    loadOct(r1, r + kq);
    Oct x{t0.lo * r0.lo, t0.hi * r0.hi};
    x += Oct{t1.lo * r1.lo, t1.hi * r1.hi};
    Oct y{t2.lo * r0.lo, t2.hi * r0.hi};
    y += Oct{t3.lo * r1.lo, t3.hi * r1.hi};
    storeOct(x, D + 2 * j * 8);
    storeOct(y, D + (2 * j + 1) * 8);
  }
  const Oct zero{};
  for (int f = 0; f < nf; ++f) {
    const double *a = c + f * NB;
    Oct u{}, gx{}, gy{}, gz{};
    for (int j = 0; j < NB; ++j) {
      Oct p, dx, dy;
      loadOct(p, T.phiT.data() + j * kq + k0);
      loadOct(dx, D + 2 * j * 8);
      loadOct(dy, D + (2 * j + 1) * 8);
      u += a[j] * p;
      gx += dx * a[j];
      gy += dy * a[j];
      gz += zero * a[j];
    }
    storeOct(u, Ub + f * 8);
    storeOct(gx, Gb + 3 * f * 8);
    storeOct(gy, Gb + (3 * f + 1) * 8);
    storeOct(gz, Gb + (3 * f + 2) * 8);
  }
}

// One field's residual entries r[j] += ((sf phi_j + fx dx_j) + fy dy_j) +
// fz dz_j for the count points of a block in their order (point i's basis
// values at phi[i], its basis gradients by component at dg[i], its weighted
// terms at sf[i], fx[i], fy[i], fz[i]): four functions at a time in lanes,
// each entry kept in a register over the block. The same terms in the same
// order as point after point: the same bits.
template <int NB>
[[gnu::always_inline]] inline void laneBlockResidual(double *__restrict r, const double *const *phi,
                                                     const double (*dg)[3 * NB], const double *sf,
                                                     const double *fx, const double *fy, const double *fz,
                                                     int count) {
  int j = 0;
  for (; j + 4 <= NB; j += 4) {
    Quad acc;
    loadQuad(acc, r + j);
    for (int i = 0; i < count; ++i) {
      Quad p, x, y, z;
      loadQuad(p, phi[i] + j);
      loadQuad(x, dg[i] + j);
      loadQuad(y, dg[i] + NB + j);
      loadQuad(z, dg[i] + 2 * NB + j);
      Quad t = sf[i] * p;
      t += fx[i] * x;
      t += fy[i] * y;
      t += fz[i] * z;
      acc += t;
    }
    storeQuad(acc, r + j);
  }
  for (; j < NB; ++j) {
    double acc = r[j];
    for (int i = 0; i < count; ++i)
      acc += sf[i] * phi[i][j] + fx[i] * dg[i][j] + fy[i] * dg[i][NB + j] + fz[i] * dg[i][2 * NB + j];
    r[j] = acc;
  }
}

// viscousVolumePassOf with the law's terms in lanes (viscousTermsInLanes):
// the states and gradients of kViscousLanes points (the last block's spare
// lanes a copy of its first point), the law's one call for them, then the
// residual terms of the block's points in their order (laneBlockResidual).
// Every value, sum and residual entry takes the same terms in the same
// order: the same bits. With lane tables T (a straight tetrahedron of order
// 2 or 3, an affine planar cell, a planar cell that is not affine) the
// states and gradients across the lanes (tetLaneStatesAndGradients,
// planarLaneStatesAndGradients) and each point's physical basis gradients
// read back from the lane table those fill (laneBasisGradientRows).
template <int NB>
[[gnu::always_inline]] inline void viscousVolumeLanesOf(DGCell *cell, int n, const ConservationLaw *law,
                                                        const LaneTables *T) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const DG_Dofs *d = cell->dofs;
  const int nf = d->nbFields;
  const int m = std::min(n, nf);
  const double *c0 = d->levels[0];
  const RulePoint *rule = cell->rule;
  double *rhs = cell->rhs.data();
  const int K = cell->nbPtGauss();
  // Planar cells that are not affine keep an in-plane inverse per point.
  const bool perPoint = T && cell->planar && !cell->affine;
  Pair kt[2 * NB];
  if (nf >= 4 && !T) fieldPairs<NB>(c0, kt);
  double U[dgpass::kMaxFields];
  mVector grads[dgpass::kMaxFields];
  alignas(64) double Ub[kLaneFields * L], Gb[3 * kLaneFields * L], Fb[3 * kLaneFields * L], Sb[kLaneFields * L];
  // Each point's basis gradients, the x components of every function, then
  // the y, then the z.
  double dg[L][3 * NB];
  alignas(64) double D[3 * NB * L];
  const double *phi[L];
  double sf[L], fx[L], fy[L], fz[L], fac[L];
  for (int k0 = 0; k0 < K; k0 += L) {
    const int count = std::min(L, K - k0);
    // (No lambda for the point-by-point form: it would be made for plain
    // processors alone, outside the variants.)
    if (perPoint) {
      planarLaneStatesAndGradients<NB>(*T, cell, c0, nf, k0, count, D, Ub, Gb);
      laneBasisGradientRows<NB, 2>(D, count, dg);
    } else if (T) {
      tetLaneStatesAndGradients<NB>(*T, cell->jacInverseAt(0), c0, nf, k0, D, Ub, Gb);
      laneBasisGradientRows<NB, 3>(D, count, dg);
    } else
      for (int i = 0; i < count; ++i) {
        const int k = k0 + i;
        pointBasisGradients<NB>(cell, k, dg[i]);
        pointValues<NB>(c0, nf, NB, cell->gaussPoints[k].phi.data(), U);
        pointGradients<NB>(c0, kt, nf, dg[i], 1, NB, grads);
        for (int f = 0; f < nf; ++f) {
          Ub[f * L + i] = U[f];
          for (int c = 0; c < 3; ++c) Gb[(3 * f + c) * L + i] = grads[f][c];
        }
      }
    for (int i = count; i < L; ++i)
      for (int f = 0; f < nf; ++f) {
        Ub[f * L + i] = Ub[f * L];
        for (int c = 0; c < 3; ++c) Gb[(3 * f + c) * L + i] = Gb[(3 * f + c) * L];
      }
    law->viscousTermsInLanes(Ub, Gb, Fb, Sb);
    for (int i = 0; i < count; ++i) {
      const int k = k0 + i;
      phi[i] = cell->gaussPoints[k].phi.data();
      fac[i] = cell->jacDetAt(k) * rule[k].weight;
    }
    if constexpr (NB < 4) {
      // Fewer functions than a lane group: point after point.
      for (int i = 0; i < count; ++i) {
        const double *dx = dg[i], *dy = dx + NB, *dz = dy + NB;
        for (int f = 0; f < m; ++f) {
          const double s = Sb[f * L + i] * fac[i];
          const double x = Fb[3 * f * L + i] * fac[i], y = Fb[(3 * f + 1) * L + i] * fac[i],
                       z = Fb[(3 * f + 2) * L + i] * fac[i];
          double *r = rhs + f * NB;
          for (int j = 0; j < NB; ++j) r[j] += s * phi[i][j] + x * dx[j] + y * dy[j] + z * dz[j];
        }
      }
      continue;
    }
    for (int f = 0; f < m; ++f) {
      for (int i = 0; i < count; ++i) {
        sf[i] = Sb[f * L + i] * fac[i];
        fx[i] = Fb[3 * f * L + i] * fac[i];
        fy[i] = Fb[(3 * f + 1) * L + i] * fac[i];
        fz[i] = Fb[(3 * f + 2) * L + i] * fac[i];
      }
      laneBlockResidual<NB>(rhs + f * NB, phi, dg, sf, fx, fy, fz, count);
    }
  }
}

// The same for the basis sizes of withViscousBasisSize (nothing done for
// others), made for processors with the widest lanes, the wider ones and
// any other (no product fused with a sum: the same bits).
DG_CLONES_AVX512_AVX
void viscousVolumeLanes(int nb, DGCell *cell, int n, const ConservationLaw *law, const LaneTables *T) {
  // (A switch, as in sideGradientsOf.)
  switch (nb) {
#define DG_CASE(NB) \
  case NB: viscousVolumeLanesOf<NB>(cell, n, law, T); break;
    DG_CASE(1) DG_CASE(3) DG_CASE(4) DG_CASE(6) DG_CASE(9) DG_CASE(10) DG_CASE(15) DG_CASE(16) DG_CASE(20) DG_CASE(25)
#undef DG_CASE
  default: break;
  }
}

void viscousVolumePass(DGCell *cell, int n, const ConservationLaw *law, mVector *flux, mVector *grads,
                       mVector *viscousFlux) {
  // The unrolled pass reads the coefficients with the basis size as their
  // stride and sums over every function of the cell's space at every point.
  const int nb = cell->nbFcts;
  bool done = false;
  if (cell->dofs->nbFunctions == nb && cell->functionSpace->size() == nb &&
      std::all_of(cell->gaussPoints.begin(), cell->gaussPoints.end(),
                  [nb](const vptGaussInfo &g) { return g.nbFcts == nb; }))
    withViscousBasisSize(nb, [&](auto NB) {
      if constexpr (decltype(NB)::value > 0) {
        if (cell->dofs->nbFields <= kLaneFields && law->viscousTermsInLanes()) {
          // Straight tetrahedra of orders 2 and 3 with their usual rules,
          // and affine triangles of orders 2 and 3 (whose basis gradients
          // take the one inverse Jacobian as a tetrahedron's do): the
          // states and gradients across the lanes from the lane tables.
          // Planar cells take theirs from the tables too: affine ones with
          // their one inverse Jacobian (from six functions: order-1
          // triangles go faster point by point), the others
          // (quadrilaterals) with each point's in-plane inverse.
          const int K = cell->nbPtGauss();
          const bool one = cell->jacInverses.size() == 9;
          const bool tables =
              (!cell->planar && one && ((nb == 10 && K == 16) || (nb == 20 && K == 29))) ||
              (cell->planar && cell->affine && one && nb >= 6) ||
              (cell->planar && !cell->affine && cell->jacInverses.size() == 4 * static_cast<std::size_t>(K) &&
               nb > 1);
          viscousVolumeLanes(nb, cell, n, law, tables ? &laneTablesOf(cell) : nullptr);
        }
        else
          viscousVolumePassOf<decltype(NB)::value>(cell, n, law, flux, grads, viscousFlux);
        done = true;
      }
    });
  if (!done) viscousVolumePassAnySize(cell, n, law, flux, grads, viscousFlux);
}
}  // namespace

namespace {


// ---- Viscous pass of hexahedra by sum factorisation
//
// The states and the reference gradients of every field at all points of
// the grid go one direction at a time, as the inviscid pass's states; each
// point then takes its physical gradients from the inverse Jacobian, the
// law's fluxes and source as in the general viscous pass, and the weighted
// fluxes meet the inverse Jacobian (contravariant components) so that the
// sums over the points go one direction at a time too. Exact arithmetic
// equals the general pass; the order of the sums differs (round-off).

struct HexViscousScratch {
  std::vector<double> U, G, A;               // K x nf states, 3 K x nf reference gradients, 4 K x nf sums' inputs
  std::vector<double> W1, W1d, W2, W2v, W2w;  // partial sums, n1 x k x k each
  std::vector<double> work;                   // the partial sums of the sizes known when compiled
  void ensure(int K, int nf, int n1, int kmax) {
    const std::size_t m = static_cast<std::size_t>(K) * nf;
    if (U.size() < m) U.resize(m);
    if (G.size() < 3 * m) G.resize(3 * m);
    if (A.size() < 4 * m) A.resize(4 * m);
    const std::size_t w = static_cast<std::size_t>(std::max(n1, kmax)) * std::max(n1, kmax) * std::max(n1, kmax);
    for (auto *v : {&W1, &W1d, &W2, &W2v, &W2w})
      if (v->size() < w) v->resize(w);
  }
};

// One per thread, shared by the passes of every size.
HexViscousScratch &hexViscousScratch() {
  thread_local HexViscousScratch s;
  return s;
}

// Where point k's field f lies in the states and results (k pk + f pf) and
// component d of its reference gradient (k gk + f gf + d gd).
struct PointLayout {
  std::size_t pk, pf, gk, gf, gd;
};

// Each point of a cell whose states U and reference gradients Gr are known:
// physical gradients, the law's inviscid and viscous fluxes and source,
// weighted and met with the inverse Jacobian (A0, A1, A2 contravariant, SF
// the source), all laid out as L says.
void viscousPointFluxesLaidOut(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m,
                               const PointLayout &L, const double *U, const double *Gr, double *A0, double *A1,
                               double *A2, double *SF, mVector *flux, mVector *grads, mVector *viscousFlux) {
  const RulePoint *rule = cell->rule;
  const KORA::Mapping *map = cell->mapping;
  const double *kept = keptPointCoords(cell, K);
  double S[dgpass::kMaxFields], Uk[dgpass::kMaxFields];
  for (int k = 0; k < K; ++k) {
    const RulePoint &rp = rule[k];
    const double *t = cell->jacInverseAt(k);
    for (int f = 0; f < nf; ++f) {
      const double *g = Gr + k * L.gk + f * L.gf;
      const double g0 = g[0], g1 = g[L.gd], g2 = g[2 * L.gd];
      Uk[f] = U[k * L.pk + f * L.pf];
      for (int i = 0; i < 3; ++i) grads[f](i) = t[3 * i] * g0 + t[3 * i + 1] * g1 + t[3 * i + 2] * g2;
    }
    const mPoint X = volumePoint(kept, map, rp, k);
    law->Fi(X, Uk, flux);
    law->RHS(Uk, grads, X, S);
    law->Fv(X, Uk, grads, viscousFlux);
    const double fac = cell->jacDetAt(k) * rp.weight;
    for (int f = 0; f < m; ++f) {
      const double fx = (flux[f][0] + viscousFlux[f][0]) * fac, fy = (flux[f][1] + viscousFlux[f][1]) * fac,
                   fz = (flux[f][2] + viscousFlux[f][2]) * fac;
      const std::size_t i = k * L.pk + f * L.pf;
      A0[i] = fx * t[0] + fy * t[3] + fz * t[6];
      A1[i] = fx * t[1] + fy * t[4] + fz * t[7];
      A2[i] = fx * t[2] + fy * t[5] + fz * t[8];
      SF[i] = S[f] * fac;
    }
  }
}

// Point after point: point k's field f at k nf + f, its gradient's three
// components side by side.
void viscousPointFluxes(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m, const double *U,
                        const double *Gr, double *A0, double *A1, double *A2, double *SF, mVector *flux,
                        mVector *grads, mVector *viscousFlux) {
  const std::size_t n = static_cast<std::size_t>(nf);
  viscousPointFluxesLaidOut(cell, law, K, nf, m, PointLayout{n, 1, 3 * n, 3, 1}, U, Gr, A0, A1, A2, SF, flux, grads,
                            viscousFlux);
}

// Field after field: point k's field f at f K + k, the component d of its
// reference gradient at (3 f + d) K + k.
void viscousPointFluxesByField(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m,
                               const double *U, const double *Gr, double *A0, double *A1, double *A2, double *SF,
                               mVector *flux, mVector *grads, mVector *viscousFlux) {
  const std::size_t k = static_cast<std::size_t>(K);
  viscousPointFluxesLaidOut(cell, law, K, nf, m, PointLayout{1, k, 1, 3 * k, k}, U, Gr, A0, A1, A2, SF, flux, grads,
                            viscousFlux);
}

// One block of lane points (k0 to k0 + count - 1; Ub and Gb their states
// and physical gradients, t and fac their inverse Jacobians and weights):
// the law's terms, then the first m fields' weighted contravariant fluxes
// and source of each point into A0, A1, A2 and SF at k pk + f pf.
[[gnu::always_inline]] inline void viscousLaneTermsOut(const ConservationLaw *law, int k0, int count, int m,
                                                       std::size_t pk, std::size_t pf, const double *Ub,
                                                       const double *Gb, double *Fb, double *Sb,
                                                       const double (*t)[ConservationLaw::kViscousLanes],
                                                       const double *fac, double *__restrict A0,
                                                       double *__restrict A1, double *__restrict A2,
                                                       double *__restrict SF) {
  constexpr int L = ConservationLaw::kViscousLanes;
  law->viscousTermsInLanes(Ub, Gb, Fb, Sb);
  for (int f = 0; f < m; ++f) {
    const double *fb = Fb + 3 * f * L, *sb = Sb + f * L;
    alignas(64) double a0[L], a1[L], a2[L], sf[L];
    for (int i = 0; i < L; ++i) {
      const double fx = fb[i] * fac[i], fy = fb[L + i] * fac[i], fz = fb[2 * L + i] * fac[i];
      a0[i] = fx * t[0][i] + fy * t[3][i] + fz * t[6][i];
      a1[i] = fx * t[1][i] + fy * t[4][i] + fz * t[7][i];
      a2[i] = fx * t[2][i] + fy * t[5][i] + fz * t[8][i];
      sf[i] = sb[i] * fac[i];
    }
    for (int i = 0; i < count; ++i) {
      const std::size_t o = (k0 + i) * pk + f * pf;
      A0[o] = a0[i];
      A1[o] = a1[i];
      A2[o] = a2[i];
      SF[o] = sf[i];
    }
  }
}

// The same by the law's terms in lanes (viscousTermsInLanes): kViscousLanes
// points at a time, the last block's spare lanes a copy of its first point.
// Each point's gradients, weights and contravariant fluxes by the
// expressions of viscousPointFluxes (the same bits). kByField: point k's
// field f at f K + k and component d of its reference gradient at
// (3 f + d) K + k, as viscousPointFluxesByField; else as viscousPointFluxes.
template <bool kByField>
[[gnu::always_inline]] inline void viscousLaneFluxesLaidOut(const DGCell *cell, const ConservationLaw *law, int K,
                                                            int nf, int m, const double *__restrict U,
                                                            const double *__restrict Gr, double *__restrict A0,
                                                            double *__restrict A1, double *__restrict A2,
                                                            double *__restrict SF) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const RulePoint *rule = cell->rule;
  const std::size_t kk = static_cast<std::size_t>(K), n = static_cast<std::size_t>(nf);
  // Where point k's field f and its reference gradient's component 0 lie,
  // and the distance between the components.
  const std::size_t pk = kByField ? 1 : n, pf = kByField ? kk : 1;
  const std::size_t gk = kByField ? 1 : 3 * n, gf = kByField ? 3 * kk : 3, gd = kByField ? kk : 1;
  alignas(64) double Ub[kLaneFields * L], Gb[3 * kLaneFields * L], Fb[3 * kLaneFields * L], Sb[kLaneFields * L];
  alignas(64) double t[9][L], fac[L];
  for (int k0 = 0; k0 < K; k0 += L) {
    const int count = std::min(L, K - k0);
    int pt[L];
    for (int i = 0; i < L; ++i) pt[i] = k0 + (i < count ? i : 0);
    for (int i = 0; i < L; ++i) {
      const double *ti = cell->jacInverseAt(pt[i]);
      for (int j = 0; j < 9; ++j) t[j][i] = ti[j];
      fac[i] = cell->jacDetAt(pt[i]) * rule[pt[i]].weight;
    }
    for (int f = 0; f < nf; ++f) {
      const double *uf = U + f * pf;
      const double *g0 = Gr + f * gf, *g1 = g0 + gd, *g2 = g1 + gd;
      double *ub = Ub + f * L, *gb = Gb + 3 * f * L;
      for (int i = 0; i < L; ++i) {
        const std::size_t k = static_cast<std::size_t>(pt[i]);
        const double a = g0[k * gk], b = g1[k * gk], c = g2[k * gk];
        ub[i] = uf[k * pk];
        gb[i] = t[0][i] * a + t[1][i] * b + t[2][i] * c;
        gb[L + i] = t[3][i] * a + t[4][i] * b + t[5][i] * c;
        gb[2 * L + i] = t[6][i] * a + t[7][i] * b + t[8][i] * c;
      }
    }
    viscousLaneTermsOut(law, k0, count, m, pk, pf, Ub, Gb, Fb, Sb, t, fac, A0, A1, A2, SF);
  }
}

DG_CLONES_AVX512_AVX
void viscousLaneFluxesByField(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m,
                              const double *__restrict U, const double *__restrict Gr, double *__restrict A0,
                              double *__restrict A1, double *__restrict A2, double *__restrict SF) {
  viscousLaneFluxesLaidOut<true>(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
}

// The point-major layout's form of viscousLaneFluxesLaidOut<false> (the
// same expressions, the same bits): each lane point's states and reference
// gradients copied as they lie (nf and 3 nf contiguous values) into the
// blocks, the gradients and contravariant fluxes then across the lanes;
// with kAffine the one inverse Jacobian of the cell in every lane. NF: the
// fields when known when compiled (0: nf).
template <int NF, bool kAffine>
[[gnu::always_inline]] inline void viscousLanePointsOf(const DGCell *cell, const ConservationLaw *law, int K,
                                                       int nfRun, int m, const double *__restrict U,
                                                       const double *__restrict Gr, double *__restrict A0,
                                                       double *__restrict A1, double *__restrict A2,
                                                       double *__restrict SF) {
  constexpr int L = ConservationLaw::kViscousLanes;
  const int nf = NF ? NF : nfRun;
  const RulePoint *rule = cell->rule;
  const std::size_t n = static_cast<std::size_t>(nf);
  alignas(64) double Ub[kLaneFields * L], Rb[3 * kLaneFields * L], Gb[3 * kLaneFields * L],
      Fb[3 * kLaneFields * L], Sb[kLaneFields * L];
  alignas(64) double t[9][L], fac[L];
  const double *t0 = cell->jacInverseAt(0);
  if constexpr (kAffine)
    for (int j = 0; j < 9; ++j)
      for (int i = 0; i < L; ++i) t[j][i] = t0[j];
  for (int k0 = 0; k0 < K; k0 += L) {
    const int count = std::min(L, K - k0);
    int pt[L];
    for (int i = 0; i < L; ++i) pt[i] = k0 + (i < count ? i : 0);
    for (int i = 0; i < L; ++i) {
      if constexpr (!kAffine) {
        const double *ti = cell->jacInverseAt(pt[i]);
        for (int j = 0; j < 9; ++j) t[j][i] = ti[j];
      }
      fac[i] = cell->jacDetAt(pt[i]) * rule[pt[i]].weight;
      const double *u = U + pt[i] * n, *g = Gr + pt[i] * 3 * n;
      for (int f = 0; f < nf; ++f) Ub[f * L + i] = u[f];
      for (int q = 0; q < 3 * nf; ++q) Rb[q * L + i] = g[q];
    }
    for (int f = 0; f < nf; ++f) {
      const double *r = Rb + 3 * f * L;
      double *gb = Gb + 3 * f * L;
      for (int i = 0; i < L; ++i) {
        const double a = r[i], b = r[L + i], c = r[2 * L + i];
        gb[i] = t[0][i] * a + t[1][i] * b + t[2][i] * c;
        gb[L + i] = t[3][i] * a + t[4][i] * b + t[5][i] * c;
        gb[2 * L + i] = t[6][i] * a + t[7][i] * b + t[8][i] * c;
      }
    }
    viscousLaneTermsOut(law, k0, count, m, n, 1, Ub, Gb, Fb, Sb, t, fac, A0, A1, A2, SF);
  }
}

DG_CLONES_AVX512_AVX
void viscousLaneFluxesByPoint(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m,
                              const double *__restrict U, const double *__restrict Gr, double *__restrict A0,
                              double *__restrict A1, double *__restrict A2, double *__restrict SF) {
  const bool affine = cell->jacInverses.size() == 9;
  if (nf == 5 && affine)
    viscousLanePointsOf<5, true>(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
  else if (nf == 5)
    viscousLanePointsOf<5, false>(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
  else if (affine)
    viscousLanePointsOf<0, true>(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
  else
    viscousLanePointsOf<0, false>(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
}

// The point-major pass's fluxes: in lanes when the law has them.
void viscousFluxesByPoint(const DGCell *cell, const ConservationLaw *law, int K, int nf, int m, const double *U,
                          const double *Gr, double *A0, double *A1, double *A2, double *SF, mVector *flux,
                          mVector *grads, mVector *viscousFlux) {
  if (nf <= kLaneFields && law->viscousTermsInLanes())
    viscousLaneFluxesByPoint(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
  else
    viscousPointFluxes(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF, flux, grads, viscousFlux);
}

// The pass of a cell with tables T, with N1 functions and KQ points along
// each direction known when compiled (0: read from T).
template <int N1, int KQ>
void hexViscousVolumeOf(DGCell *cell, const HexTables *T, int n, const ConservationLaw *law, mVector *flux,
                        mVector *grads, mVector *viscousFlux) {
  const DG_Dofs *d = cell->dofs;
  const int n1 = N1 ? N1 : T->n1, ku = KQ ? KQ : T->ku, kv = KQ ? KQ : T->kv, kw = KQ ? KQ : T->kw;
  const int nb = n1 * n1 * n1;
  const int nf = d->nbFields;
  const int m = std::min(n, nf);
  const int K = ku * kv * kw;
  HexViscousScratch &s = hexViscousScratch();
  s.ensure(K, nf, n1, std::max({ku, kv, kw}));
  const int *basis = T->basis.data(), *point = T->point.data();
  const double *Lu = T->L[0].data(), *Lv = T->L[1].data(), *Lw = T->L[2].data();
  const double *dLu = T->dL[0].data(), *dLv = T->dL[1].data(), *dLw = T->dL[2].data();
  const double *c0 = d->levels[0];
  double *U = s.U.data(), *Gr = s.G.data();
  double *W1 = s.W1.data(), *W1d = s.W1d.data(), *W2 = s.W2.data(), *W2v = s.W2v.data(), *W2w = s.W2w.data();
  // W1(i, j, c) = sum_l c(i, j, l) P_l(w_c) (W1d with P_l'); W2(i, b, c) =
  // sum_j W1(i, j, c) P_j(v_b) (W2v with P_j', W2w from W1d); then the values
  // and the u, v and w derivatives along u.
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        const int *q = basis + (i * n1 + j) * n1;
        for (int cc = 0; cc < kw; ++cc) {
          double w = 0.0, wd = 0.0;
          for (int l = 0; l < n1; ++l) {
            w += c[q[l]] * Lw[cc * n1 + l];
            wd += c[q[l]] * dLw[cc * n1 + l];
          }
          W1[(i * n1 + j) * kw + cc] = w;
          W1d[(i * n1 + j) * kw + cc] = wd;
        }
      }
    for (int i = 0; i < n1; ++i)
      for (int b = 0; b < kv; ++b)
        for (int cc = 0; cc < kw; ++cc) {
          double w = 0.0, wv = 0.0, ww = 0.0;
          for (int j = 0; j < n1; ++j) {
            const double x = W1[(i * n1 + j) * kw + cc];
            w += x * Lv[b * n1 + j];
            wv += x * dLv[b * n1 + j];
            ww += W1d[(i * n1 + j) * kw + cc] * Lv[b * n1 + j];
          }
          W2[(i * kv + b) * kw + cc] = w;
          W2v[(i * kv + b) * kw + cc] = wv;
          W2w[(i * kv + b) * kw + cc] = ww;
        }
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b)
        for (int cc = 0; cc < kw; ++cc) {
          double u = 0.0, gu = 0.0, gv = 0.0, gw = 0.0;
          for (int i = 0; i < n1; ++i) {
            const std::size_t o = (static_cast<std::size_t>(i) * kv + b) * kw + cc;
            u += Lu[a * n1 + i] * W2[o];
            gu += dLu[a * n1 + i] * W2[o];
            gv += Lu[a * n1 + i] * W2v[o];
            gw += Lu[a * n1 + i] * W2w[o];
          }
          const std::size_t k = static_cast<std::size_t>(point[(a * kv + b) * kw + cc]) * nf + f;
          U[k] = u;
          Gr[3 * k] = gu;
          Gr[3 * k + 1] = gv;
          Gr[3 * k + 2] = gw;
        }
  }
  // Each point: physical gradients, the law's fluxes and source, weighted
  // and met with the inverse Jacobian.
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  viscousFluxesByPoint(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF, flux, grads, viscousFlux);
  // The sums over the points, as in the inviscid pass: along w, then v, then u.
  double *B0 = W1, *B1 = W1d, *B2 = W2, *C0 = W2v, *C1 = W2w;  // ku kv n1 and ku n1 n1 each
  double *rhs = cell->rhs.data();
  double s0[FaceTensor::kMaxN1], s1[FaceTensor::kMaxN1], s2[FaceTensor::kMaxN1];
  for (int f = 0; f < m; ++f) {
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b) {
        for (int l = 0; l < n1; ++l) s0[l] = s1[l] = s2[l] = 0.0;
        for (int cc = 0; cc < kw; ++cc) {
          const std::size_t i = static_cast<std::size_t>(point[(a * kv + b) * kw + cc]) * nf + f;
          const double a0 = A0[i], a1 = A1[i], a2 = A2[i], sf = SF[i];
          for (int l = 0; l < n1; ++l) {
            const double lw = Lw[cc * n1 + l];
            s0[l] += a0 * lw;
            s1[l] += a1 * lw;
            s2[l] += a2 * dLw[cc * n1 + l] + sf * lw;
          }
        }
        for (int l = 0; l < n1; ++l) {
          const std::size_t o = (static_cast<std::size_t>(a) * kv + b) * n1 + l;
          B0[o] = s0[l];
          B1[o] = s1[l];
          B2[o] = s2[l];
        }
      }
    for (int a = 0; a < ku; ++a)
      for (int j = 0; j < n1; ++j) {
        for (int l = 0; l < n1; ++l) s0[l] = s1[l] = 0.0;
        for (int b = 0; b < kv; ++b) {
          const double lv = Lv[b * n1 + j], dlv = dLv[b * n1 + j];
          const std::size_t o = (static_cast<std::size_t>(a) * kv + b) * n1;
          for (int l = 0; l < n1; ++l) {
            s0[l] += B0[o + l] * lv;
            s1[l] += B1[o + l] * dlv + B2[o + l] * lv;
          }
        }
        for (int l = 0; l < n1; ++l) {
          const std::size_t o = (static_cast<std::size_t>(a) * n1 + j) * n1 + l;
          C0[o] = s0[l];
          C1[o] = s1[l];
        }
      }
    double *r = rhs + f * nb;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        for (int l = 0; l < n1; ++l) s0[l] = 0.0;
        for (int a = 0; a < ku; ++a) {
          const double dlu = dLu[a * n1 + i], lu = Lu[a * n1 + i];
          const std::size_t o = (static_cast<std::size_t>(a) * n1 + j) * n1;
          for (int l = 0; l < n1; ++l) s0[l] += dlu * C0[o + l] + lu * C1[o + l];
        }
        const int *q = basis + (i * n1 + j) * n1;
        for (int l = 0; l < n1; ++l) r[q[l]] += s0[l];
      }
  }
}

bool hexViscousVolume(DGCell *cell, int n, const ConservationLaw *law, mVector *flux, mVector *grads,
                      mVector *viscousFlux) {
  const HexTables *T = hexTablesOf(cell);
  if (!T || cell->dofs->nbFunctions != cell->nbFcts || std::max({T->n1, T->ku, T->kv, T->kw}) > kHexMax)
    return false;
  const bool cubic = T->ku == T->kv && T->kv == T->kw;
  if (const std::size_t w = cubic ? hexViscousWorkSize(T->n1, T->ku) : 0) {
    // Orders 2 to 8: the states and the sums with lanes across the grid.
    const int nf = cell->dofs->nbFields, m = std::min(n, nf), K = cell->nbPtGauss();
    HexViscousScratch &s = hexViscousScratch();
    s.ensure(K, nf, T->n1, T->ku);
    if (s.work.size() < w) s.work.resize(w);
    double *U = s.U.data(), *Gr = s.G.data();
    hexViscousStatesOf(T->n1, T->ku, *T, cell->dofs->levels[0], nf, U, Gr, s.work.data());
    const std::size_t total = static_cast<std::size_t>(K) * nf;
    double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
    if (nf <= kLaneFields && law->viscousTermsInLanes())
      viscousLaneFluxesByField(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF);
    else
      viscousPointFluxesByField(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF, flux, grads, viscousFlux);
    hexViscousSumsOf(T->n1, T->ku, *T, A0, A1, A2, SF, m, nf, cell->rhs.data(), s.work.data());
    return true;
  }
  switch (cubic ? T->n1 * 10 + T->ku : 0) {
  case 33: hexViscousVolumeOf<3, 3>(cell, T, n, law, flux, grads, viscousFlux); break;
  case 34: hexViscousVolumeOf<3, 4>(cell, T, n, law, flux, grads, viscousFlux); break;
  case 44: hexViscousVolumeOf<4, 4>(cell, T, n, law, flux, grads, viscousFlux); break;
  case 45: hexViscousVolumeOf<4, 5>(cell, T, n, law, flux, grads, viscousFlux); break;
  case 55: hexViscousVolumeOf<5, 5>(cell, T, n, law, flux, grads, viscousFlux); break;
  case 56: hexViscousVolumeOf<5, 6>(cell, T, n, law, flux, grads, viscousFlux); break;
  default: hexViscousVolumeOf<0, 0>(cell, T, n, law, flux, grads, viscousFlux); break;
  }
  return true;
}

// ---- Viscous pass of tetrahedra on the collapsed product rule
//
// Orders kTetFactorFrom to 8: the states and reference gradients of every
// field at all points one direction at a time (tetFactorGradients), each
// point's physical gradients, the law's fluxes and source and the weighted
// contravariant fluxes as on hexahedra, then the sums of the inviscid pass
// (tetFactorSums). Exact arithmetic equals the general pass; the order of
// the sums differs (round-off).

struct TetViscousScratch {
  std::vector<double> U, G, A, work;  // K x nf states, 3 K x nf gradients, 4 K x nf sums' inputs, partial sums
  void ensure(int K, int nf, std::size_t w) {
    const std::size_t m = static_cast<std::size_t>(K) * nf;
    if (U.size() < m) U.resize(m);
    if (G.size() < 3 * m) G.resize(3 * m);
    if (A.size() < 4 * m) A.resize(4 * m);
    if (work.size() < w) work.resize(w);
  }
};

bool tetViscousVolume(DGCell *cell, int n, const ConservationLaw *law, mVector *flux, mVector *grads,
                      mVector *viscousFlux) {
  const DG_Dofs *d = cell->dofs;
  if (d->nbFunctions != cell->nbFcts) return false;
  int P, N;
  const TetFactorTables *tables = tetFactorTablesFor(cell, P, N);
  if (!tables) return false;
  const TetFactorTables &T = *tables;
  const int K = cell->nbPtGauss();
  const int nf = d->nbFields;
  const int m = std::min(n, nf);
  thread_local TetViscousScratch s;
  s.ensure(K, nf, std::max(tetGradientWork(P, N), tetFactorWorkSize(P, N)));
  double *U = s.U.data(), *Gr = s.G.data();
  if (!tetFactorGradientsOf(P, N, T, d->levels[0], nf, U, Gr, s.work.data())) return false;
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  viscousFluxesByPoint(cell, law, K, nf, m, U, Gr, A0, A1, A2, SF, flux, grads, viscousFlux);
  return tetFactorSumsOf(P, N, T, A0, A1, A2, SF, true, m, nf, cell->rhs.data());
}

}  // namespace

void ComputeVolumeContributionViscous::operator()(DGCell *cell) {
  if (!cellOfLevel(cell, level)) return;
  if (zeroFirst > 0) ZeroRHS{zeroFirst, level}(cell);
  if (!cell->planar && hexViscousVolume(cell, n, law, flux, grads, viscousFlux)) return;
  if (tetViscousVolume(cell, n, law, flux, grads, viscousFlux)) return;
  viscousVolumePass(cell, n, law, flux, grads, viscousFlux);
}
