// Residual assembly, the inviscid volume passes: dense products over all
// points, tetrahedra in lanes, the wide pass of larger bases, and sum
// factorisation on quadrilaterals and hexahedra.

#include "DGResidualDetail.h"
#include "CpuClones.h"

using namespace dgresidual;

// ---------------------------------------------------------------------------
// Volume integrals

namespace {


// The law's fluxes (s.F) and, with source, its sources (s.S) at the K
// points of the cell's rule from the states in s.U, the points' positions
// (s.X) made first when the law needs them.
void pointFluxesAndSources(const DGCell *cell, int K, const ConservationLaw *law, bool needPoints, bool source,
                           InviscidScratch &s) {
  const int nf = cell->nbFieldCount;
  const RulePoint *rule = cell->rule;
  mPoint *X = s.X.data();
  if (needPoints) {
    // Kept by the cell (as the mapping gives them), or made by the mapping.
    const double *kept = keptPointCoords(cell, K);
    for (int k = 0; k < K; ++k) X[k] = volumePoint(kept, cell->mapping, rule[k], k);
  }
  law->fluxesAt(K, needPoints ? X : nullptr, s.U.data(), nf, s.F.data());
  if (source) law->sourcesAt(K, needPoints ? X : nullptr, s.U.data(), nf, s.S.data());
}

// The weighted contravariant fluxes and sources of contravariantFluxes
// below, the law's fluxes F and sources S given; an affine cell's
// determinant and inverse Jacobian are those of its first point, a planar
// cell that is not affine keeps the in-plane entries alone.
template <bool kPlanar, bool kAffine>
void contravariantPoints(const DGCell *cell, int m, bool source, const mVector *F, const double *S, double *A0,
                         double *A1, double *A2, double *SF) {
  const int nf = cell->nbFieldCount;
  const int K = cell->nbPtGauss();
  const RulePoint *rule = cell->rule;
  // Where the inverse Jacobian's second row begins.
  constexpr int row = kPlanar && !kAffine ? 2 : 3;
  for (int k = 0; k < K; ++k) {
    const double fac = (kAffine ? cell->affineDet : cell->pointDets[k]) * rule[k].weight;
    const double *t = kAffine ? cell->jacInverses.data()
                              : (kPlanar ? cell->planarInverseAt(k) : cell->jacInverseAt(k));
    const mVector *Fk = F + k * nf;
    const double *Sk = S + k * nf;
    for (int f = 0; f < m; ++f) {
      const double fx = Fk[f][0] * fac, fy = Fk[f][1] * fac;
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      if constexpr (kPlanar) {
        A0[i] = fx * t[0] + fy * t[row];
        A1[i] = fx * t[1] + fy * t[row + 1];
      } else {
        const double fz = Fk[f][2] * fac;
        A0[i] = fx * t[0] + fy * t[3] + fz * t[6];
        A1[i] = fx * t[1] + fy * t[4] + fz * t[7];
        A2[i] = fx * t[2] + fy * t[5] + fz * t[8];
      }
      if (source) SF[i] = Sk[f] * fac;
    }
  }
}

// The middle of the inviscid volume pass, once the states of all K points
// are in s.U: the fluxes of all points in one call of the law, then each
// point's fluxes weighted and met with the inverse Jacobian (their
// contravariant components A0, A1, A2, so that the physical basis gradients
// are never formed) and its weighted sources SF, K x nf each in s.A.
// The same from the x and y components of the fluxes (Fx, Fy, point k's at
// k nf) of a planar cell.
template <bool kAffine>
void contravariantPlanarPoints(const DGCell *cell, int m, bool source, const double *Fx, const double *Fy,
                               const double *S, double *A0, double *A1, double *SF) {
  const int nf = cell->nbFieldCount;
  const int K = cell->nbPtGauss();
  const RulePoint *rule = cell->rule;
  constexpr int row = kAffine ? 3 : 2;
  for (int k = 0; k < K; ++k) {
    const double fac = (kAffine ? cell->affineDet : cell->pointDets[k]) * rule[k].weight;
    const double *t = kAffine ? cell->jacInverses.data() : cell->planarInverseAt(k);
    const double t0 = t[0], t1 = t[1], t2 = t[row], t3 = t[row + 1];
    const std::size_t base = static_cast<std::size_t>(k) * nf;
    int f = 0;
    // Two fields at a time (each lane the scalar operations below).
    {
      const Pair ff = {fac, fac}, p0 = {t0, t0}, p1 = {t1, t1}, p2 = {t2, t2}, p3 = {t3, t3};
      for (; f + 2 <= m; f += 2) {
        const std::size_t i = base + f;
        const Pair fx = loadPair(Fx + i) * ff, fy = loadPair(Fy + i) * ff;
        storePair(fx * p0 + fy * p2, A0 + i);
        storePair(fx * p1 + fy * p3, A1 + i);
        if (source) storePair(loadPair(S + i) * ff, SF + i);
      }
    }
    for (; f < m; ++f) {
      const std::size_t i = base + f;
      const double fx = Fx[i] * fac, fy = Fy[i] * fac;
      A0[i] = fx * t0 + fy * t2;
      A1[i] = fx * t1 + fy * t3;
      if (source) SF[i] = S[i] * fac;
    }
  }
}

// The same on an affine cell in space from the x, y and z components of the
// fluxes (Fx, Fy, Fz, point k's at k nf), all nf fields, four entries at a
// time: entry i of point k takes fac_k = detJ w_k from W (w_k at every entry
// of point k) and the arithmetic of contravariantPoints.
DG_CLONES_AVX512_AVX
void contravariantSpatialEntries(std::size_t total, double detJ, const double *t, const double *W, bool source,
                                 const double *Fx, const double *Fy, const double *Fz, const double *S, double *A0,
                                 double *A1, double *A2, double *SF) {
  const Quad d = {detJ, detJ, detJ, detJ};
  const Quad t0 = {t[0], t[0], t[0], t[0]}, t1 = {t[1], t[1], t[1], t[1]}, t2 = {t[2], t[2], t[2], t[2]};
  const Quad t3 = {t[3], t[3], t[3], t[3]}, t4 = {t[4], t[4], t[4], t[4]}, t5 = {t[5], t[5], t[5], t[5]};
  const Quad t6 = {t[6], t[6], t[6], t[6]}, t7 = {t[7], t[7], t[7], t[7]}, t8 = {t[8], t[8], t[8], t[8]};
  std::size_t i = 0;
  for (; i + 4 <= total; i += 4) {
    Quad w, x, y, z;
    loadQuad(w, W + i);
    loadQuad(x, Fx + i);
    loadQuad(y, Fy + i);
    loadQuad(z, Fz + i);
    const Quad fac = d * w;
    const Quad fx = x * fac, fy = y * fac, fz = z * fac;
    storeQuad(fx * t0 + fy * t3 + fz * t6, A0 + i);
    storeQuad(fx * t1 + fy * t4 + fz * t7, A1 + i);
    storeQuad(fx * t2 + fy * t5 + fz * t8, A2 + i);
    if (source) {
      Quad v;
      loadQuad(v, S + i);
      storeQuad(v * fac, SF + i);
    }
  }
  for (; i < total; ++i) {
    const double fac = detJ * W[i];
    const double fx = Fx[i] * fac, fy = Fy[i] * fac, fz = Fz[i] * fac;
    A0[i] = fx * t[0] + fy * t[3] + fz * t[6];
    A1[i] = fx * t[1] + fy * t[4] + fz * t[7];
    A2[i] = fx * t[2] + fy * t[5] + fz * t[8];
    if (source) SF[i] = S[i] * fac;
  }
}

// The rule's weights at every entry (w_k at k nf + f), kept for the last
// rule and field count asked for.
const double *entryWeights(const DGCell *cell, int nf, InviscidScratch &s) {
  const int K = cell->nbPtGauss();
  if (s.weightsRule != cell->rule || s.weightsFields != nf || s.weightsPoints != K) {
    s.weights.resize(static_cast<std::size_t>(K) * nf);
    for (int k = 0; k < K; ++k)
      for (int f = 0; f < nf; ++f) s.weights[static_cast<std::size_t>(k) * nf + f] = cell->rule[k].weight;
    s.weightsRule = cell->rule;
    s.weightsFields = nf;
    s.weightsPoints = K;
  }
  return s.weights.data();
}

template <bool kPlanar>
void contravariantFluxes(const DGCell *cell, int m, const ConservationLaw *law, bool needPoints, bool source,
                         InviscidScratch &s) {
  const int nf = cell->nbFieldCount;
  const int K = cell->nbPtGauss();
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  if constexpr (!kPlanar) {
    // A law with a call for the three components apart: an affine cell takes
    // every field's entries in lanes (those past the first m unread).
    double *Fx = s.P.data(), *Fy = Fx + total, *Fz = Fy + total;
    if (cell->affine && !needPoints && law->spatialFluxesAt(K, s.U.data(), nf, Fx, Fy, Fz)) {
      if (source) law->sourcesAt(K, nullptr, s.U.data(), nf, s.S.data());
      contravariantSpatialEntries(total, cell->affineDet, cell->jacInverses.data(), entryWeights(cell, nf, s), source,
                                  Fx, Fy, Fz, s.S.data(), A0, A1, A2, SF);
      return;
    }
  }
  if constexpr (kPlanar) {
    // A law with a planar call: its x and y components alone.
    double *Fx = s.P.data(), *Fy = Fx + total;
    if (!needPoints && law->planarFluxesAt(K, s.U.data(), nf, Fx, Fy)) {
      if (source) law->sourcesAt(K, nullptr, s.U.data(), nf, s.S.data());
      if (cell->affine)
        contravariantPlanarPoints<true>(cell, m, source, Fx, Fy, s.S.data(), A0, A1, SF);
      else
        contravariantPlanarPoints<false>(cell, m, source, Fx, Fy, s.S.data(), A0, A1, SF);
      return;
    }
  }
  pointFluxesAndSources(cell, K, law, needPoints, source, s);
  if (cell->affine)
    contravariantPoints<kPlanar, true>(cell, m, source, s.F.data(), s.S.data(), A0, A1, A2, SF);
  else
    contravariantPoints<kPlanar, false>(cell, m, source, s.F.data(), s.S.data(), A0, A1, A2, SF);
}

// The inviscid volume pass of a cell: the states point by point, the
// contravariant fluxes, then each field's residual takes the sum over all
// points in one pass against the reference gradients.
template <int NB, bool kPlanar>
void inviscidVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                        InviscidScratch &s) {
  const int nb = NB ? NB : cell->nbFcts;
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  const int K = cell->nbPtGauss();
  s.ensure(K, nf);
  const double *c0 = cell->coef0;
  double *U = s.U.data();
  for (int k = 0; k < K; ++k) pointValues<NB>(c0, nf, nb, cell->gaussPoints[k].phi.data(), U + k * nf);
  contravariantFluxes<kPlanar>(cell, m, law, needPoints, source, s);
  double *rhs = cell->rhs.data();
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  // A basis size known at compile time keeps the sums in registers.
  double fixed[NB > 0 ? NB : 1];
  if (NB == 0 && s.acc.size() < static_cast<std::size_t>(nb)) s.acc.resize(nb);
  double *acc = NB > 0 ? fixed : s.acc.data();
  for (int f = 0; f < m; ++f) {
    for (int j = 0; j < nb; ++j) acc[j] = 0.0;
    for (int k = 0; k < K; ++k) {
      const vptGaussInfo &gp = cell->gaussPoints[k];
      const mVector *g = gp.refGrads;
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const double a0 = A0[i], a1 = A1[i];
      if constexpr (kPlanar) {
        for (int j = 0; j < nb; ++j) acc[j] += a0 * g[j][0] + a1 * g[j][1];
      } else {
        const double a2 = A2[i];
        for (int j = 0; j < nb; ++j) acc[j] += a0 * g[j][0] + a1 * g[j][1] + a2 * g[j][2];
      }
      if (source) {
        const double sf = SF[i];
        const double *phi = gp.phi.data();
        for (int j = 0; j < nb; ++j) acc[j] += sf * phi[j];
      }
    }
    double *r = rhs + f * nb;
    for (int j = 0; j < nb; ++j) r[j] += acc[j];
  }
}

// ---- Products over all points of a cell
//
// Triangles, tetrahedra and the other cells without a product basis: the
// basis values and reference gradients of the rule's points laid out
// contiguously, so that the states of all points and each field's sums are
// small dense products whose inner loops run over contiguous pairs of
// entries. The arithmetic is that of the pass above, term for term (pairs
// are computed side by side, each entry as alone); rows are padded with
// zeros to an even length.

constexpr int evenUp(int n) { return (n + 1) & ~1; }


// The basis of a cell's rule in three layouts, zero past the last point and
// function: phiT (function j at point k at j kp + k), phi (k nbp + j) and the
// reference derivatives (d of function j at point k at (3 k + d) nbp + j).
void fillBasisTables(const DGCell *cell, int kp, int nbp, std::vector<double> &phiT, std::vector<double> &phi,
                     std::vector<double> &grads) {
  const int nb = cell->nbFcts, K = cell->nbPtGauss();
  phiT.assign(static_cast<std::size_t>(nb) * kp, 0.0);
  phi.assign(static_cast<std::size_t>(nbp) * K, 0.0);
  grads.assign(3 * static_cast<std::size_t>(nbp) * K, 0.0);
  for (int k = 0; k < K; ++k) {
    const vptGaussInfo &g = cell->gaussPoints[k];
    for (int j = 0; j < nb; ++j) {
      phiT[j * kp + k] = g.phi[j];
      phi[k * nbp + j] = g.phi[j];
      for (int d = 0; d < 3; ++d) grads[(3 * k + d) * nbp + j] = g.refGrads[j][d];
    }
  }
}

// The tables of the cell's rule and basis size, made once.
const DenseTables &denseTablesOf(const DGCell *cell) {
  return tablePerRule<DenseTables>(cell->rule, cell->getFunctionSpace(), cell->nbFcts, [cell] {
    DenseTables T;
    T.nbp = evenUp(cell->nbFcts);
    T.kp = evenUp(cell->nbPtGauss());
    fillBasisTables(cell, T.kp, T.nbp, T.phiT, T.phi, T.grads);
    return T;
  });
}

// Four fields (2-D Euler) on planar cells: the four fields of a function
// side by side in the lanes of one vector, each lane the arithmetic of the
// passes above for its field (the same terms in the same order).

// The coefficients c (NB per field) function by function: the four fields'
// of function j in cq[j].
template <int NB>
[[gnu::always_inline]] inline void fourFieldColumns(const double *c, Quad *cq) {
  for (int j = 0; j < NB; ++j) cq[j] = Quad{c[j], c[NB + j], c[2 * NB + j], c[3 * NB + j]};
}

// The states at the K points: point k's four fields at U + 4 k, each summed
// from zero in the order of the basis (phi: K x nbp, function j at point k at
// k nbp + j).
template <int NB, int K>
[[gnu::always_inline]] inline void fourFieldStates(const double *phi, int nbp, const double *c, double *U) {
  Quad cq[NB];
  fourFieldColumns<NB>(c, cq);
  for (int k = 0; k < K; ++k) {
    const double *p = phi + static_cast<std::size_t>(k) * nbp;
    Quad u = Quad{0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < NB; ++j) u += cq[j] * p[j];
    storeQuad(u, U + 4 * k);
  }
}

// The sums of an affine planar cell from the planar fluxes (point k's fields
// at Fx + 4 k and Fy + 4 k) and, when S is given, the sources: as
// affinePlanarPass forms them, each point's contravariant pair
// fx (t0, t1) + fy (t3, t4) after the weight, then each function's term,
// then its source term; the residual takes each sum at the end.
template <int NB, int K>
[[gnu::always_inline]] inline void fourFieldAffineSums(const double *Fx, const double *Fy, const double *S,
                                                       const RulePoint *rule, double detJ, const double *t,
                                                       const double *G, const double *P, int nbp, double *rhs) {
  Quad acc[NB];
  for (int j = 0; j < NB; ++j) acc[j] = Quad{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < K; ++k) {
    const double fac = detJ * rule[k].weight;
    Quad fx, fy;
    loadQuad(fx, Fx + 4 * k);
    loadQuad(fy, Fy + 4 * k);
    fx = fx * fac;
    fy = fy * fac;
    const Quad a0 = fx * t[0] + fy * t[3], a1 = fx * t[1] + fy * t[4];
    const double *g0 = G + static_cast<std::size_t>(3 * k) * nbp, *g1 = g0 + nbp;
    for (int j = 0; j < NB; ++j) acc[j] += a0 * g0[j] + a1 * g1[j];
    if (S) {
      Quad sf;
      loadQuad(sf, S + 4 * k);
      sf = sf * fac;
      const double *phi = P + static_cast<std::size_t>(k) * nbp;
      for (int j = 0; j < NB; ++j) acc[j] += sf * phi[j];
    }
  }
  takeFourFieldSums<NB, false>(acc, rhs);
}

// The four-field states and affine sums of triangles of orders 1 to 4 (false,
// nothing done, for other sizes), made for processors with the widest lanes,
// the wider ones and any other; this file is built without contraction, so
// every variant gives the same bits.
DG_CLONES_AVX512_AVX
bool fourFieldStatesOf(int nb, int K, const double *phi, int nbp, const double *c, double *U) {
  switch (nb * 1000 + K) {
  case 3003: fourFieldStates<3, 3>(phi, nbp, c, U); return true;
  case 6006: fourFieldStates<6, 6>(phi, nbp, c, U); return true;
  case 10012: fourFieldStates<10, 12>(phi, nbp, c, U); return true;
  case 15025: fourFieldStates<15, 25>(phi, nbp, c, U); return true;
  default: return false;
  }
}

DG_CLONES_AVX512_AVX
bool fourFieldAffineSumsOf(int nb, int K, const double *Fx, const double *Fy, const double *S, const RulePoint *rule,
                           double detJ, const double *t, const double *G, const double *P, int nbp, double *rhs) {
  switch (nb * 1000 + K) {
  case 3003: fourFieldAffineSums<3, 3>(Fx, Fy, S, rule, detJ, t, G, P, nbp, rhs); return true;
  case 6006: fourFieldAffineSums<6, 6>(Fx, Fy, S, rule, detJ, t, G, P, nbp, rhs); return true;
  case 10012: fourFieldAffineSums<10, 12>(Fx, Fy, S, rule, detJ, t, G, P, nbp, rhs); return true;
  case 15025: fourFieldAffineSums<15, 25>(Fx, Fy, S, rule, detJ, t, G, P, nbp, rhs); return true;
  default: return false;
  }
}

// The rest of the dense pass on an affine planar cell, once the states are
// in s.U: the inverse Jacobian and determinant are the same at every point,
// so each point's contravariant pair (A0, A1) = fx (t0, t1) + fy (t3, t4)
// comes from one pair of products per field (the arithmetic of
// contravariantFluxes), kept side by side for the sums.
template <int NB, int K>
void affinePlanarPass(DGCell *cell, int m, const ConservationLaw *law, bool needPoints, bool source,
                      InviscidScratch &s, const DenseTables &T) {
  constexpr int kNP = evenUp(NB) / 2;
  const int nf = cell->nbFieldCount;
  const RulePoint *rule = cell->rule;
  const mVector *F = s.F.data();
  // The x and y flux components from the law's planar call where it has
  // one, else from its flux vectors.
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  double *Fx = s.P.data(), *Fy = Fx + total;
  const bool planarCall = !needPoints && law->planarFluxesAt(K, s.U.data(), nf, Fx, Fy);
  if (!planarCall)
    pointFluxesAndSources(cell, K, law, needPoints, source, s);
  else if (source)
    law->sourcesAt(K, nullptr, s.U.data(), nf, s.S.data());
  double *S = s.S.data();
  const double detJ = cell->affineDet;
  const double *t = cell->jacInverseAt(0);
  if (planarCall && nf == 4 && m == 4 &&
      fourFieldAffineSumsOf(NB, K, Fx, Fy, source ? S : nullptr, rule, detJ, t, T.grads.data(), T.phi.data(), T.nbp,
                            cell->rhs.data()))
    return;
  const Pair t01 = Pair{t[0], t[1]}, t34 = Pair{t[3], t[4]};
  // (A0, A1) of point k and field f at 2 (k nf + f), the weighted source at
  // 2 K nf + k nf + f.
  double *A = s.A.data();
  double *SF = A + 2 * K * nf;
  for (int k = 0; k < K; ++k) {
    const double fac = detJ * rule[k].weight;
    const Pair ff = Pair{fac, fac};
    for (int f = 0; f < m; ++f) {
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const Pair fxy = (planarCall ? Pair{Fx[i], Fy[i]} : Pair{F[i][0], F[i][1]}) * ff;
      storePair(Pair{fxy[0], fxy[0]} * t01 + Pair{fxy[1], fxy[1]} * t34, A + 2 * i);
      if (source) SF[i] = S[i] * fac;
    }
  }
  double *rhs = cell->rhs.data();
  const double *G = T.grads.data(), *P = T.phi.data();
  int f = 0;
  // Two fields at a time: each row of the tables loaded once for both (each
  // field's sums as alone).
  for (; f + 2 <= m; f += 2) {
    Pair acc[kNP], bcc[kNP];
    for (int j = 0; j < kNP; ++j) acc[j] = bcc[j] = Pair{0.0, 0.0};
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const double *g0 = G + 3 * k * 2 * kNP, *g1 = g0 + 2 * kNP;
      const Pair a0 = Pair{A[2 * i], A[2 * i]}, a1 = Pair{A[2 * i + 1], A[2 * i + 1]};
      const Pair b0 = Pair{A[2 * i + 2], A[2 * i + 2]}, b1 = Pair{A[2 * i + 3], A[2 * i + 3]};
      for (int j = 0; j < kNP; ++j) {
        const Pair x = loadPair(g0 + 2 * j), y = loadPair(g1 + 2 * j);
        acc[j] += a0 * x + a1 * y;
        bcc[j] += b0 * x + b1 * y;
      }
      if (source) {
        const Pair sa = Pair{SF[i], SF[i]}, sb = Pair{SF[i + 1], SF[i + 1]};
        const double *phi = P + k * 2 * kNP;
        for (int j = 0; j < kNP; ++j) {
          const Pair v = loadPair(phi + 2 * j);
          acc[j] += sa * v;
          bcc[j] += sb * v;
        }
      }
    }
    double *r = rhs + f * NB, *q = r + NB;
    for (int j = 0; j < NB; ++j) r[j] += acc[j / 2][j % 2];
    for (int j = 0; j < NB; ++j) q[j] += bcc[j / 2][j % 2];
  }
  for (; f < m; ++f) {
    Pair acc[kNP];
    for (int j = 0; j < kNP; ++j) acc[j] = Pair{0.0, 0.0};
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const double *g0 = G + 3 * k * 2 * kNP, *g1 = g0 + 2 * kNP;
      const Pair a0 = Pair{A[2 * i], A[2 * i]}, a1 = Pair{A[2 * i + 1], A[2 * i + 1]};
      for (int j = 0; j < kNP; ++j) acc[j] += a0 * loadPair(g0 + 2 * j) + a1 * loadPair(g1 + 2 * j);
      if (source) {
        const Pair sf = Pair{SF[i], SF[i]};
        const double *phi = P + k * 2 * kNP;
        for (int j = 0; j < kNP; ++j) acc[j] += sf * loadPair(phi + 2 * j);
      }
    }
    double *r = rhs + f * NB;
    for (int j = 0; j < NB; ++j) r[j] += acc[j / 2][j % 2];
  }
}

template <int NB, int K, bool kPlanar>
void denseVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                     InviscidScratch &s) {
  constexpr int kNP = evenUp(NB) / 2, kKP = evenUp(K) / 2;  // pairs per row
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  s.ensure(K, nf);
  const DenseTables &T = denseTablesOf(cell);
  const double *c0 = cell->coef0;
  double *U = s.U.data();
  // Each field's values at all points: u = sum_j c_j phi_j, in the order of
  // the basis.
  const double *phiT = T.phiT.data();
  // Four fields (planar cells): side by side in the lanes.
  const bool four = kPlanar && nf == 4 && fourFieldStatesOf(NB, K, T.phi.data(), T.nbp, c0, U);
  int f = four ? nf : 0;
  // Two fields at a time: each row of the table loaded once for both.
  for (; f + 2 <= nf; f += 2) {
    const double *c = c0 + f * NB, *d = c + NB;
    Pair u[kKP], v[kKP];
    for (int k = 0; k < kKP; ++k) u[k] = v[k] = Pair{0.0, 0.0};
    for (int j = 0; j < NB; ++j) {
      const Pair cj = Pair{c[j], c[j]}, dj = Pair{d[j], d[j]};
      const double *p = phiT + j * 2 * kKP;
      for (int k = 0; k < kKP; ++k) {
        const Pair x = loadPair(p + 2 * k);
        u[k] += cj * x;
        v[k] += dj * x;
      }
    }
    for (int k = 0; k < K; ++k) storePair(Pair{u[k / 2][k % 2], v[k / 2][k % 2]}, U + k * nf + f);
  }
  for (; f < nf; ++f) {
    const double *c = c0 + f * NB;
    Pair u[kKP];
    for (int k = 0; k < kKP; ++k) u[k] = Pair{0.0, 0.0};
    for (int j = 0; j < NB; ++j) {
      const Pair cj = Pair{c[j], c[j]};
      const double *p = phiT + j * 2 * kKP;
      for (int k = 0; k < kKP; ++k) u[k] += cj * loadPair(p + 2 * k);
    }
    for (int k = 0; k < K; ++k) U[k * nf + f] = u[k / 2][k % 2];
  }
  if constexpr (kPlanar) {
    if (cell->affine) {
      affinePlanarPass<NB, K>(cell, m, law, needPoints, source, s, T);
      return;
    }
  }
  contravariantFluxes<kPlanar>(cell, m, law, needPoints, source, s);
  double *rhs = cell->rhs.data();
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  const double *G = T.grads.data(), *P = T.phi.data();
  for (int f = 0; f < m; ++f) {
    Pair acc[kNP];
    for (int j = 0; j < kNP; ++j) acc[j] = Pair{0.0, 0.0};
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const double *g0 = G + 3 * k * 2 * kNP, *g1 = g0 + 2 * kNP, *g2 = g1 + 2 * kNP;
      const Pair a0 = Pair{A0[i], A0[i]}, a1 = Pair{A1[i], A1[i]};
      if constexpr (kPlanar) {
        for (int j = 0; j < kNP; ++j) acc[j] += a0 * loadPair(g0 + 2 * j) + a1 * loadPair(g1 + 2 * j);
      } else {
        const Pair a2 = Pair{A2[i], A2[i]};
        for (int j = 0; j < kNP; ++j)
          acc[j] += a0 * loadPair(g0 + 2 * j) + a1 * loadPair(g1 + 2 * j) + a2 * loadPair(g2 + 2 * j);
      }
      if (source) {
        const Pair sf = Pair{SF[i], SF[i]};
        const double *phi = P + k * 2 * kNP;
        for (int j = 0; j < kNP; ++j) acc[j] += sf * loadPair(phi + 2 * j);
      }
    }
    double *r = rhs + f * NB;
    for (int j = 0; j < NB; ++j) r[j] += acc[j / 2][j % 2];
  }
}

// ---- Tetrahedra of orders 2 and 3 in lanes
//
// The dense pass above with eight points (states) or four functions (sums)
// side by side, in processor variants. Each entry takes the terms of the
// pass above in the same order (the lanes neither fuse a product with a sum
// nor reorder one): the same bits.

}  // namespace

namespace dgresidual {

const LaneTables &laneTablesOf(const DGCell *cell) {
  return tablePerRule<LaneTables>(cell->rule, cell->getFunctionSpace(), cell->nbFcts, [cell] {
    LaneTables T;
    T.kq = (cell->nbPtGauss() + 7) / 8 * 8;
    T.nbq = (cell->nbFcts + 3) / 4 * 4;
    fillBasisTables(cell, T.kq, T.nbq, T.phiT, T.phi, T.grads);
    T.gradsT.assign(3 * static_cast<std::size_t>(cell->nbFcts) * T.kq, 0.0);
    for (int k = 0; k < cell->nbPtGauss(); ++k)
      for (int j = 0; j < cell->nbFcts; ++j)
        for (int d = 0; d < 3; ++d) T.gradsT[(3 * j + d) * T.kq + k] = cell->gaussPoints[k].refGrads[j][d];
    return T;
  });
}
}  // namespace dgresidual

namespace {


// NF fields' values at the K points (U[k nf + f]), eight points at a time:
// u = sum_j c_j phi_j from zero, in the order of the basis.
template <int NB, int K, int NF>
[[gnu::always_inline]] inline void laneStateGroup(const double *phiT, int kq, const double *c, int nf, double *U) {
  for (int k0 = 0; k0 < K; k0 += 8) {
    Oct s[NF];
    for (int f = 0; f < NF; ++f) s[f] = Oct{};
    for (int j = 0; j < NB; ++j) {
      Oct p;
      loadOct(p, phiT + j * kq + k0);
      for (int f = 0; f < NF; ++f) s[f] += c[f * NB + j] * p;
    }
    for (int i = 0; i < 8 && k0 + i < K; ++i)
      for (int f = 0; f < NF; ++f) U[(k0 + i) * nf + f] = s[f][i];
  }
}

// Fields five at a time, then the rest.
template <int NB, int K>
[[gnu::always_inline]] inline void laneStates(const double *phiT, int kq, const double *c0, int nf, double *U) {
  const auto group = [&](auto NF, int f) {
    laneStateGroup<NB, K, decltype(NF)::value>(phiT, kq, c0 + f * NB, nf, U + f);
  };
  int f = 0;
  for (; f + 5 <= nf; f += 5) group(std::integral_constant<int, 5>{}, f);
  switch (nf - f) {
  case 1: group(std::integral_constant<int, 1>{}, f); break;
  case 2: group(std::integral_constant<int, 2>{}, f); break;
  case 3: group(std::integral_constant<int, 3>{}, f); break;
  case 4: group(std::integral_constant<int, 4>{}, f); break;
  default: break;
  }
}

// Each field's sums over the points, four functions at a time:
// acc += (a0 g0 + a1 g1) + a2 g2, then acc += sf phi, point after point;
// then added to the residual.
template <int NB, int K, bool kSource>
[[gnu::always_inline]] inline void laneSums(const double *G, const double *P, int nbq, const double *A0,
                                            const double *A1, const double *A2, const double *SF, int m, int nf,
                                            double *rhs) {
  constexpr int kNQ = (NB + 3) / 4;
  for (int f = 0; f < m; ++f) {
    Quad acc[kNQ];
    for (int q = 0; q < kNQ; ++q) acc[q] = Quad{0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < K; ++k) {
      const std::size_t i = static_cast<std::size_t>(k) * nf + f;
      const double a0 = A0[i], a1 = A1[i], a2 = A2[i];
      const double *g0 = G + static_cast<std::size_t>(3 * k) * nbq, *g1 = g0 + nbq, *g2 = g1 + nbq;
      for (int q = 0; q < kNQ; ++q) {
        Quad x, y, z;
        loadQuad(x, g0 + 4 * q);
        loadQuad(y, g1 + 4 * q);
        loadQuad(z, g2 + 4 * q);
        acc[q] += a0 * x + a1 * y + a2 * z;
      }
      if constexpr (kSource) {
        const double sf = SF[i];
        const double *phi = P + static_cast<std::size_t>(k) * nbq;
        for (int q = 0; q < kNQ; ++q) {
          Quad v;
          loadQuad(v, phi + 4 * q);
          acc[q] += sf * v;
        }
      }
    }
    double *r = rhs + f * NB;
    for (int j = 0; j < NB; ++j) r[j] += acc[j / 4][j % 4];
  }
}

#define DG_TET_LANE_CASES(X) X(10, 16) X(20, 29)

// The states and the sums of tetrahedra of orders 2 and 3 with their usual
// rules (false for other sizes), for processors with the widest lanes, the
// wider ones and any other.
DG_CLONES_AVX512_AVX
bool tetLaneStatesOf(int nb, int K, const double *phiT, int kq, const double *c0, int nf, double *U) {
  switch (nb * 1000 + K) {
#define DG_CASE(B, Q)                                                                                                  \
  case B * 1000 + Q: laneStates<B, Q>(phiT, kq, c0, nf, U); return true;
    DG_TET_LANE_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

DG_CLONES_AVX512_AVX
bool tetLaneSumsOf(int nb, int K, bool source, const double *G, const double *P, int nbq, const double *A0,
                   const double *A1, const double *A2, const double *SF, int m, int nf, double *rhs) {
  switch (nb * 1000 + K) {
#define DG_CASE(B, Q)                                                                                                  \
  case B * 1000 + Q:                                                                                                   \
    if (source)                                                                                                        \
      laneSums<B, Q, true>(G, P, nbq, A0, A1, A2, SF, m, nf, rhs);                                                     \
    else                                                                                                               \
      laneSums<B, Q, false>(G, P, nbq, A0, A1, A2, SF, m, nf, rhs);                                                    \
    return true;
    DG_TET_LANE_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

#undef DG_TET_LANE_CASES

// The pass of a tetrahedron of order 2 or 3 (false, with nothing done, for
// other cells).
bool tetLaneVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                       InviscidScratch &s) {
  const int nb = cell->nbFcts, K = cell->nbPtGauss();
  if (cell->planar || !((nb == 10 && K == 16) || (nb == 20 && K == 29))) return false;
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  s.ensure(K, nf);
  const LaneTables &T = laneTablesOf(cell);
  if (!tetLaneStatesOf(nb, K, T.phiT.data(), T.kq, cell->coef0, nf, s.U.data())) return false;
  contravariantFluxes<false>(cell, m, law, needPoints, source, s);
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  return tetLaneSumsOf(nb, K, source, T.grads.data(), T.phi.data(), T.nbq, A0, A1, A2, SF, m, nf,
                       cell->rhs.data());
}

// The dense pass of larger bases (tetrahedra from order 4 whose rule is not
// the collapsed product rule, see tetFactorVolume), whose rules
// have a few hundred points: all fields at once, so that each row of the
// tables is read once per cell and then serves every field from the
// nearest cache. The states: for each function j, u_f += c_f,j phi_j at all
// points; the sums: for each point k, acc_f += A0 g0 + A1 g1 + A2 g2 over
// the functions (then the source term), per entry the arithmetic of the
// pass above.
//
// The tables of orders 6 to 8 outgrow a processor's second-level cache
// (1.7 MB at order 6, 6.6 MB at order 8): a group of up to kWideGroup cells
// of one basis and rule goes through them together, so that each part of
// the tables is fetched once for the group and serves every cell from the
// nearest cache. Each cell's entries take the same terms in the same order
// as alone. The tables of orders 4 and 5 (0.3 and 0.8 MB) stay at hand:
// their cells go alone.


// Field f's values at the kp points of cell b in u[b][f kp ..], from zero,
// for B cells, one after the other (the rows of the basis table serve the
// cell's fields). Functions in fours: each state is read and written once
// per four terms (still added one by one, in the order of the basis).
template <int NB>
[[gnu::always_inline]] inline void wideStates(const double *phiT, int kp, const double *const *c0, int B, int nf,
                                              double *const *u0) {
  for (int b = 0; b < B; ++b) {
    std::fill(u0[b], u0[b] + static_cast<std::size_t>(nf) * kp, 0.0);
    int j = 0;
    for (; j + 4 <= NB; j += 4) {
      const double *p0 = phiT + static_cast<std::size_t>(j) * kp, *p1 = p0 + kp, *p2 = p1 + kp, *p3 = p2 + kp;
      for (int f = 0; f < nf; ++f) {
        const double *c = c0[b] + f * NB + j;
        const double d0 = c[0], d1 = c[1], d2 = c[2], d3 = c[3];
        double *u = u0[b] + static_cast<std::size_t>(f) * kp;
        for (int k = 0; k < kp; ++k) {
          double x = u[k];
          x += d0 * p0[k];
          x += d1 * p1[k];
          x += d2 * p2[k];
          x += d3 * p3[k];
          u[k] = x;
        }
      }
    }
    for (; j < NB; ++j) {
      const double *p = phiT + static_cast<std::size_t>(j) * kp;
      for (int f = 0; f < nf; ++f) {
        const double cj = c0[b][f * NB + j];
        double *u = u0[b] + static_cast<std::size_t>(f) * kp;
        for (int k = 0; k < kp; ++k) u[k] += cj * p[k];
      }
    }
  }
}

// The contravariant fluxes (and weighted sources) of one point, or of two
// in turn, met with the point's gradient rows (and basis row), for each of
// the B cells: field f's sums of cell b in work[b][f kNBP ..]. Each sum is
// read and written once per pair.
template <int NB, bool kSource, bool kPair>
[[gnu::always_inline]] inline void wideSumsAt(const double *G, const double *P, const double *const (*A)[4], int B,
                                              int k, int nf, int m, double *const *work) {
  constexpr int kNBP = evenUp(NB);
  const double *g0 = G + static_cast<std::size_t>(3 * k) * kNBP, *g1 = g0 + kNBP, *g2 = g1 + kNBP;
  const double *h0 = g2 + kNBP, *h1 = h0 + kNBP, *h2 = h1 + kNBP;
  const double *phi = P + static_cast<std::size_t>(k) * kNBP, *psi = phi + kNBP;
  for (int b = 0; b < B; ++b)
    for (int f = 0; f < m; ++f) {
      const double *const *Ab = A[b];
      const std::size_t i = static_cast<std::size_t>(k) * nf + f, i1 = i + nf;
      const double a0 = Ab[0][i], a1 = Ab[1][i], a2 = Ab[2][i];
      const double b0 = kPair ? Ab[0][i1] : 0.0, b1 = kPair ? Ab[1][i1] : 0.0, b2 = kPair ? Ab[2][i1] : 0.0;
      const double sa = kSource ? Ab[3][i] : 0.0, sb = kSource && kPair ? Ab[3][i1] : 0.0;
      double *acc = work[b] + static_cast<std::size_t>(f) * kNBP;
      for (int j = 0; j < kNBP; ++j) {
        double x = acc[j];
        x += a0 * g0[j] + a1 * g1[j] + a2 * g2[j];
        if constexpr (kSource) x += sa * phi[j];
        if constexpr (kPair) {
          x += b0 * h0[j] + b1 * h1[j] + b2 * h2[j];
          if constexpr (kSource) x += sb * psi[j];
        }
        acc[j] = x;
      }
    }
}

template <int NB, bool kSource>
[[gnu::always_inline]] inline void wideSums(const double *G, const double *P, const double *const (*A)[4], int B,
                                            int K, int nf, int m, double *const *work) {
  for (int b = 0; b < B; ++b) std::fill(work[b], work[b] + static_cast<std::size_t>(m) * evenUp(NB), 0.0);
  int k = 0;
  for (; k + 2 <= K; k += 2) wideSumsAt<NB, kSource, true>(G, P, A, B, k, nf, m, work);
  if (k < K) wideSumsAt<NB, kSource, false>(G, P, A, B, k, nf, m, work);
}

// The two products of the sizes of tetrahedra of orders 4 to 8 (false for
// others), made for processors with the widest lanes, the wider ones and any
// other; the lanes never fuse a product with a sum (this file is built
// without contraction), so every variant gives the same bits.
DG_CLONES_AVX512_AVX
bool wideStatesOf(int nb, const double *phiT, int kp, const double *const *c0, int B, int nf, double *const *u) {
  switch (nb) {
  case 35: wideStates<35>(phiT, kp, c0, B, nf, u); return true;
  case 56: wideStates<56>(phiT, kp, c0, B, nf, u); return true;
  case 84: wideStates<84>(phiT, kp, c0, B, nf, u); return true;
  case 120: wideStates<120>(phiT, kp, c0, B, nf, u); return true;
  case 165: wideStates<165>(phiT, kp, c0, B, nf, u); return true;
  default: return false;
  }
}

DG_CLONES_AVX512_AVX
bool wideSumsOf(int nb, bool source, const double *G, const double *P, const double *const (*A)[4], int B, int K,
                int nf, int m, double *const *work) {
  switch (nb * 2 + source) {
  case 70: wideSums<35, false>(G, P, A, B, K, nf, m, work); return true;
  case 71: wideSums<35, true>(G, P, A, B, K, nf, m, work); return true;
  case 112: wideSums<56, false>(G, P, A, B, K, nf, m, work); return true;
  case 113: wideSums<56, true>(G, P, A, B, K, nf, m, work); return true;
  case 168: wideSums<84, false>(G, P, A, B, K, nf, m, work); return true;
  case 169: wideSums<84, true>(G, P, A, B, K, nf, m, work); return true;
  case 240: wideSums<120, false>(G, P, A, B, K, nf, m, work); return true;
  case 241: wideSums<120, true>(G, P, A, B, K, nf, m, work); return true;
  case 330: wideSums<165, false>(G, P, A, B, K, nf, m, work); return true;
  case 331: wideSums<165, true>(G, P, A, B, K, nf, m, work); return true;
  default: return false;
  }
}

// The wide pass of B cells (1 to kWideGroup) of one basis, rule and field
// count, each with its own scratch s[b].
void wideDenseGroupPass(DGCell *const *cells, int B, int n, const ConservationLaw *law, bool needPoints, bool source,
                        InviscidScratch *s) {
  const DGCell *first = cells[0];
  const int nb = first->nbFcts;
  const int nbp = evenUp(nb);
  const int nf = first->nbFieldCount;
  const int m = std::min(n, nf);
  const int K = first->nbPtGauss();
  const DenseTables &T = denseTablesOf(first);
  const int kp = T.kp;
  const std::size_t need = std::max(static_cast<std::size_t>(nf) * kp, static_cast<std::size_t>(m) * nbp);
  const double *coef[kWideGroup];
  double *work[kWideGroup];
  for (int b = 0; b < B; ++b) {
    s[b].ensure(K, nf);
    if (s[b].acc.size() < need) s[b].acc.resize(need);
    work[b] = s[b].acc.data();
    coef[b] = cells[b]->coef0;
  }
  wideStatesOf(nb, T.phiT.data(), kp, coef, B, nf, work);
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A[kWideGroup][4];
  for (int b = 0; b < B; ++b) {
    double *U = s[b].U.data();
    for (int k = 0; k < K; ++k)
      for (int f = 0; f < nf; ++f) U[k * nf + f] = work[b][static_cast<std::size_t>(f) * kp + k];
    contravariantFluxes<false>(cells[b], m, law, needPoints, source, s[b]);
    const double *a = s[b].A.data();
    A[b][0] = a;
    A[b][1] = a + total;
    A[b][2] = a + 2 * total;
    A[b][3] = a + 3 * total;
  }
  // Field f's sums of cell b in work[b][f nbp ..].
  wideSumsOf(nb, source, T.grads.data(), T.phi.data(), A, B, K, nf, m, work);
  for (int b = 0; b < B; ++b) {
    double *rhs = cells[b]->rhs.data();
    for (int f = 0; f < m; ++f) {
      double *r = rhs + f * nb;
      const double *acc = work[b] + static_cast<std::size_t>(f) * nbp;
      for (int j = 0; j < nb; ++j) r[j] += acc[j];
    }
  }
}

}  // namespace

namespace dgresidual {

WideGroup &wideGroup() {
  thread_local WideGroup g;
  return g;
}
}  // namespace dgresidual

namespace {


// Runs the cells held back, if any; the group is empty afterwards, even when
// the law throws.
void flushWideGroup(WideGroup &g) {
  const int B = g.count;
  if (B == 0) return;
  g.count = 0;
  wideDenseGroupPass(g.cells, B, g.n, g.law, g.needPoints, g.source, g.s);
}

// Tetrahedra of orders 4 to 8: the cell alone, or, in a grouped sweep and
// with tables beyond a second-level cache (orders 6 to 8), held back until
// its group is full; false for other bases.
bool wideDenseVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                         InviscidScratch &s, bool grouped) {
  if (!isWideSimplexBasis(cell->nbFcts)) return false;
  const DenseTables *T = &denseTablesOf(cell);
  constexpr std::size_t kNearTables = 1024 * 1024;  // bytes
  const std::size_t bytes = sizeof(double) * (T->phiT.size() + T->phi.size() + T->grads.size());
  if (!grouped || bytes <= kNearTables) {
    wideDenseGroupPass(&cell, 1, n, law, needPoints, source, &s);
    return true;
  }
  WideGroup &g = wideGroup();
  if (g.count > 0 && (g.tables != T || g.nf != cell->nbFieldCount || g.n != n || g.law != law ||
                      g.needPoints != needPoints || g.source != source))
    flushWideGroup(g);
  if (g.count == 0) {
    g.tables = T;
    g.nf = cell->nbFieldCount;
    g.n = n;
    g.law = law;
    g.needPoints = needPoints;
    g.source = source;
  }
  g.cells[g.count++] = cell;
  if (g.count == kWideGroup) flushWideGroup(g);
  return true;
}


// Tetrahedra of orders kTetFactorFrom to 8 on the collapsed product rule
// (P + 2 or P + 3 points per direction); false for other cells.
bool tetFactorVolume(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                     InviscidScratch &s) {
  int P, N;
  const TetFactorTables *tables = tetFactorTablesFor(cell, P, N);
  if (!tables) return false;
  const TetFactorTables &T = *tables;
  const int K = cell->nbPtGauss();
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  s.ensure(K, nf);
  const std::size_t work = tetFactorWorkSize(P, N);
  if (s.W.size() < work) s.W.resize(work);
  if (!tetFactorStatesOf(P, N, T, cell->coef0, nf, s.U.data(), s.W.data())) return false;
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  // An affine cell whose law gives the three components apart: the sums meet
  // them with the weights and the inverse Jacobian as they read them (no
  // pass that stores the contravariant entries first).
  double *Fx = s.P.data(), *Fy = Fx + total, *Fz = Fy + total;
  if (cell->affine && !needPoints && law->spatialFluxesAt(K, s.U.data(), nf, Fx, Fy, Fz)) {
    if (source) law->sourcesAt(K, nullptr, s.U.data(), nf, s.S.data());
    return tetFactorAffineSumsOf(P, N, T, cell->affineDet, cell->jacInverses.data(), entryWeights(cell, nf, s), Fx,
                                 Fy, Fz, s.S.data(), source, m, nf, cell->rhs.data());
  }
  contravariantFluxes<false>(cell, m, law, needPoints, source, s);
  const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  return tetFactorSumsOf(P, N, T, A0, A1, A2, SF, source, m, nf, cell->rhs.data());
}

// Runs the dense pass when the basis size and number of points are those of
// triangles (orders 1 to 4) or tetrahedra (orders 1 to 3, orders 2 and 3 in
// lanes) with their usual rules, or of first-order hexahedra; tetrahedra of
// orders 4 to 8 take the wide pass.
bool denseVolume(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                 InviscidScratch &s, bool grouped) {
  const int key = cell->nbFcts * 1000 + cell->nbPtGauss();
  if (cell->planar) {
    switch (key) {
    case 3003: denseVolumePass<3, 3, true>(cell, n, law, needPoints, source, s); return true;
    case 6006: denseVolumePass<6, 6, true>(cell, n, law, needPoints, source, s); return true;
    case 10012: denseVolumePass<10, 12, true>(cell, n, law, needPoints, source, s); return true;
    case 15025: denseVolumePass<15, 25, true>(cell, n, law, needPoints, source, s); return true;
    default: return false;
    }
  }
  if (tetLaneVolumePass(cell, n, law, needPoints, source, s)) return true;
  switch (key) {
  case 4004: denseVolumePass<4, 4, false>(cell, n, law, needPoints, source, s); return true;
  case 8008: denseVolumePass<8, 8, false>(cell, n, law, needPoints, source, s); return true;
  default: break;
  }
  // Tetrahedra of orders 4 to 8: one direction at a time on the collapsed
  // product rule, else over all points.
  if (tetFactorVolume(cell, n, law, needPoints, source, s)) return true;
  return wideDenseVolumePass(cell, n, law, needPoints, source, s, grouped);
}

// ---- Sum factorisation on quadrilaterals
//
// The quadrilateral basis functions are products P_i(u) P_j(v) of Legendre
// polynomials and the volume rule is a grid of points (u_a, v_b): sums over
// the basis and over the points then go one direction at a time, with
// one-dimensional tables, in about half the operations at order 3.

struct TensorTables {
  int n1 = 0, ku = 0, kv = 0;
  std::vector<int> basis;       // n1 x n1: basis index of P_i(u) P_j(v) at i n1 + j
  std::vector<int> point;       // ku x kv: rule point (u_a, v_b) at a kv + b
  std::vector<double> Lu, dLu;  // ku x n1: P_i(u_a) and P_i'(u_a) at a n1 + i
  std::vector<double> Lv, dLv;  // kv x n1: P_j(v_b) and P_j'(v_b) at b n1 + j
};

// The tables of a planar quadrilateral cell: the Legendre values at the
// rule's coordinates, each basis function matched with the product that
// equals it at every point; null when the basis or the rule is not a product
// (the cell then takes the general pass).
std::unique_ptr<TensorTables> makeTensorTables(const DGCell *cell) {
  if (cell->entity->getType() != mEntity::QUAD) return nullptr;
  const int nb = cell->nbFcts, K = cell->nbPtGauss();
  int n1 = 1;
  while (n1 * n1 < nb) ++n1;
  if (n1 < 2 || n1 * n1 != nb || !cell->rule) return nullptr;
  auto T = std::make_unique<TensorTables>();
  T->n1 = n1;
  std::vector<double> us, vs;
  for (int k = 0; k < K; ++k) {
    if (std::find(us.begin(), us.end(), cell->rule[k].u) == us.end()) us.push_back(cell->rule[k].u);
    if (std::find(vs.begin(), vs.end(), cell->rule[k].v) == vs.end()) vs.push_back(cell->rule[k].v);
  }
  T->ku = static_cast<int>(us.size());
  T->kv = static_cast<int>(vs.size());
  if (T->ku * T->kv != K) return nullptr;
  T->point.assign(K, -1);
  for (int k = 0; k < K; ++k) {
    const int a = static_cast<int>(std::find(us.begin(), us.end(), cell->rule[k].u) - us.begin());
    const int b = static_cast<int>(std::find(vs.begin(), vs.end(), cell->rule[k].v) - vs.begin());
    if (T->point[a * T->kv + b] >= 0) return nullptr;
    T->point[a * T->kv + b] = k;
  }
  T->Lu.resize(T->ku * n1);
  T->dLu.resize(T->ku * n1);
  T->Lv.resize(T->kv * n1);
  T->dLv.resize(T->kv * n1);
  for (int i = 0; i < n1; ++i) {
    for (int a = 0; a < T->ku; ++a) {
      T->Lu[a * n1 + i] = LegendrePolynomial(i, us[a]);
      T->dLu[a * n1 + i] = dLegendrePolynomial(i, us[a]);
    }
    for (int b = 0; b < T->kv; ++b) {
      T->Lv[b * n1 + i] = LegendrePolynomial(i, vs[b]);
      T->dLv[b * n1 + i] = dLegendrePolynomial(i, vs[b]);
    }
  }
  const auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-12 * (1.0 + std::fabs(x)); };
  // Basis function q is P_i(u) P_j(v) when the values and both reference
  // gradients agree at every point.
  auto matches = [&](int q, int i, int j) {
    for (int a = 0; a < T->ku; ++a)
      for (int b = 0; b < T->kv; ++b) {
        const vptGaussInfo &g = cell->gaussPoints[T->point[a * T->kv + b]];
        const double lu = T->Lu[a * n1 + i], lv = T->Lv[b * n1 + j];
        if (!close(g.phi[q], lu * lv) || !close(g.refGrads[q][0], T->dLu[a * n1 + i] * lv) ||
            !close(g.refGrads[q][1], lu * T->dLv[b * n1 + j]) || g.refGrads[q][2] != 0.0)
          return false;
      }
    return true;
  };
  T->basis.assign(nb, -1);
  for (int q = 0; q < nb; ++q) {
    int found = -1;
    for (int ij = 0; ij < nb && found < 0; ++ij)
      if (T->basis[ij] < 0 && matches(q, ij / n1, ij % n1)) found = ij;
    if (found < 0) return nullptr;
    T->basis[found] = q;
  }
  return T;
}

// The tables of the cell's rule and basis size, made once (null: none).
const TensorTables *tensorTablesOf(const DGCell *cell) {
  // The rule tells the element kind (it is shared per kind and order): the
  // element itself is looked at only when the tables are made.
  if (!cell->planar) return nullptr;
  return tablePerRule<std::unique_ptr<TensorTables>>(cell->rule, cell->getFunctionSpace(), cell->nbFcts,
                                                     [cell] { return makeTensorTables(cell); })
      .get();
}

const FaceTensors *hexFaceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R);

// The tables of a face's tetrahedron sides (see simplexSideTable), shared.
const FaceTensors *simplexFaceTables(const DGBoundaryCell *face, const DGCell *L, const DGCell *R) {
  const SimplexSideTable *sL = simplexSideTable(face, true, L->nbFcts);
  const SimplexSideTable *sR = R ? simplexSideTable(face, false, R->nbFcts) : nullptr;
  thread_local std::map<std::pair<const SimplexSideTable *, const SimplexSideTable *>, FaceTensors> pairs;
  return &pairs.try_emplace({sL, sR}, FaceTensors{nullptr, nullptr, sL, sR}).first->second;
}
}  // namespace

namespace dgresidual {


const FaceTensors *faceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R) {
  if (!face->tensors) {
    if (!L->planar) {
      hexFaceTensorsOf(face, L, R);
      if (!face->tensors->L && isLaneStateSimplexBasis(L->nbFcts) && (!R || R->nbFcts == L->nbFcts))
        face->tensors = simplexFaceTables(face, L, R);
      return face->tensors;
    }
    const TensorTables *TL = tensorTablesOf(L);
    const TensorTables *TR = R ? tensorTablesOf(R) : nullptr;
    face->tensors = findFaceTensors(face, TL ? TL->basis.data() : nullptr, TL ? TL->n1 : 0,
                                    TR ? TR->basis.data() : nullptr, TR ? TR->n1 : 0);
  }
  return face->tensors;
}
}  // namespace dgresidual

namespace {


// The inviscid volume pass of a planar quadrilateral by sum factorisation
// (N1 functions and KU x KV points per direction; 0: known at run time).
// Fields go two at a time, each lane of a pair with the one field's scalar
// operations in the same order (same bits), so that the tables are read
// once for both and the points' entries of two fields, side by side, are
// read and written together; a last odd field goes alone.
template <int N1, int KU, int KV>
void tensorVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                      InviscidScratch &s, const TensorTables &T) {
  constexpr int kMax = 8;  // the largest order the sizes below allow is 7
  const int n1 = N1 ? N1 : T.n1, ku = KU ? KU : T.ku, kv = KV ? KV : T.kv;
  const int nb = n1 * n1;
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  const int K = ku * kv;
  s.ensure(K, nf);
  const int *basis = T.basis.data(), *point = T.point.data();
  const double *Lu = T.Lu.data(), *dLu = T.dLu.data(), *Lv = T.Lv.data(), *dLv = T.dLv.data();
  const double *c0 = cell->coef0;
  double *U = s.U.data();
  const auto splat = [](double x) { return Pair{x, x}; };
  int f = 0;
  for (; f + 2 <= nf; f += 2) {
    const double *ca = c0 + f * nb, *cb = ca + nb;
    // W(i, b) = sum_j c(i, j) P_j(v_b), then U(a, b) = sum_i P_i(u_a) W(i, b).
    Pair W[kMax][kMax];
    for (int i = 0; i < n1; ++i)
      for (int b = 0; b < kv; ++b) {
        Pair w = {0.0, 0.0};
        for (int j = 0; j < n1; ++j) {
          const int q = basis[i * n1 + j];
          w += Pair{ca[q], cb[q]} * splat(Lv[b * n1 + j]);
        }
        W[i][b] = w;
      }
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b) {
        Pair u = {0.0, 0.0};
        for (int i = 0; i < n1; ++i) u += splat(Lu[a * n1 + i]) * W[i][b];
        storePair(u, U + point[a * kv + b] * nf + f);
      }
  }
  for (; f < nf; ++f) {
    const double *c = c0 + f * nb;
    double W[kMax][kMax];
    for (int i = 0; i < n1; ++i)
      for (int b = 0; b < kv; ++b) {
        double w = 0.0;
        for (int j = 0; j < n1; ++j) w += c[basis[i * n1 + j]] * Lv[b * n1 + j];
        W[i][b] = w;
      }
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b) {
        double u = 0.0;
        for (int i = 0; i < n1; ++i) u += Lu[a * n1 + i] * W[i][b];
        U[point[a * kv + b] * nf + f] = u;
      }
  }
  contravariantFluxes<true>(cell, m, law, needPoints, source, s);
  double *rhs = cell->rhs.data();
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A0 = s.A.data(), *A1 = A0 + total, *SF = A1 + 2 * total;
  // B(a, j) = sum_b A0(a, b) P_j(v_b), C(a, j) = sum_b (A1(a, b) P_j'(v_b) +
  // SF(a, b) P_j(v_b)); then r(i, j) = sum_a P_i'(u_a) B(a, j) + P_i(u_a) C(a, j).
  f = 0;
  for (; f + 2 <= m; f += 2) {
    Pair B[kMax][kMax], C[kMax][kMax];
    for (int a = 0; a < ku; ++a) {
      Pair bsum[kMax], csum[kMax];
      for (int j = 0; j < n1; ++j) bsum[j] = csum[j] = Pair{0.0, 0.0};
      for (int b = 0; b < kv; ++b) {
        const std::size_t i = static_cast<std::size_t>(point[a * kv + b]) * nf + f;
        const Pair a0 = loadPair(A0 + i), a1 = loadPair(A1 + i), sf = source ? loadPair(SF + i) : Pair{0.0, 0.0};
        for (int j = 0; j < n1; ++j) {
          bsum[j] += a0 * splat(Lv[b * n1 + j]);
          csum[j] += a1 * splat(dLv[b * n1 + j]);
          if (source) csum[j] += sf * splat(Lv[b * n1 + j]);
        }
      }
      for (int j = 0; j < n1; ++j) {
        B[a][j] = bsum[j];
        C[a][j] = csum[j];
      }
    }
    double *ra = rhs + f * nb, *rb = ra + nb;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        Pair sum = {0.0, 0.0};
        for (int a = 0; a < ku; ++a) sum += splat(dLu[a * n1 + i]) * B[a][j] + splat(Lu[a * n1 + i]) * C[a][j];
        const int q = basis[i * n1 + j];
        ra[q] += sum[0];
        rb[q] += sum[1];
      }
  }
  for (; f < m; ++f) {
    double B[kMax][kMax], C[kMax][kMax];
    for (int a = 0; a < ku; ++a) {
      double bsum[kMax] = {}, csum[kMax] = {};
      for (int b = 0; b < kv; ++b) {
        const std::size_t i = static_cast<std::size_t>(point[a * kv + b]) * nf + f;
        const double a0 = A0[i], a1 = A1[i], sf = source ? SF[i] : 0.0;
        for (int j = 0; j < n1; ++j) {
          bsum[j] += a0 * Lv[b * n1 + j];
          csum[j] += a1 * dLv[b * n1 + j];
          if (source) csum[j] += sf * Lv[b * n1 + j];
        }
      }
      for (int j = 0; j < n1; ++j) {
        B[a][j] = bsum[j];
        C[a][j] = csum[j];
      }
    }
    double *r = rhs + f * nb;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        double sum = 0.0;
        for (int a = 0; a < ku; ++a) sum += dLu[a * n1 + i] * B[a][j] + Lu[a * n1 + i] * C[a][j];
        r[basis[i * n1 + j]] += sum;
      }
  }
}

// Runs the tensor pass with the sizes known at compile time when they are
// those of orders 1 to 4 with their usual rules.
bool tensorVolume(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                  InviscidScratch &s) {
  const TensorTables *T = tensorTablesOf(cell);
  if (!T || T->n1 > 8 || T->ku > 8 || T->kv > 8) return false;
  const int sizes = T->n1 * 100 + T->ku * 10 + T->kv;
  switch (sizes) {
  case 222: tensorVolumePass<2, 2, 2>(cell, n, law, needPoints, source, s, *T); break;
  case 233: tensorVolumePass<2, 3, 3>(cell, n, law, needPoints, source, s, *T); break;
  case 333: tensorVolumePass<3, 3, 3>(cell, n, law, needPoints, source, s, *T); break;
  case 344: tensorVolumePass<3, 4, 4>(cell, n, law, needPoints, source, s, *T); break;
  case 444: tensorVolumePass<4, 4, 4>(cell, n, law, needPoints, source, s, *T); break;
  case 455: tensorVolumePass<4, 5, 5>(cell, n, law, needPoints, source, s, *T); break;
  case 555: tensorVolumePass<5, 5, 5>(cell, n, law, needPoints, source, s, *T); break;
  default: tensorVolumePass<0, 0, 0>(cell, n, law, needPoints, source, s, *T); break;
  }
  return true;
}

// ---- Sum factorisation on hexahedra
//
// The same one direction at a time in three dimensions: the basis functions
// are products P_i(u) P_j(v) P_l(w) and the rule a grid (u_a, v_b, w_c).


// The tables of a hexahedral cell, null when its basis or rule is not a
// product (the cell then takes the general pass).
std::unique_ptr<HexTables> makeHexTables(const DGCell *cell) {
  if (cell->entity->getType() != mEntity::HEX || !cell->rule) return nullptr;
  const int nb = cell->nbFcts, K = cell->nbPtGauss();
  int n1 = 1;
  while (n1 * n1 * n1 < nb) ++n1;
  if (n1 < 2 || n1 * n1 * n1 != nb) return nullptr;
  auto T = std::make_unique<HexTables>();
  T->n1 = n1;
  std::vector<double> xs[3];
  auto coordinate = [&](int k, int d) { return d == 0 ? cell->rule[k].u : d == 1 ? cell->rule[k].v : cell->rule[k].w; };
  for (int d = 0; d < 3; ++d)
    for (int k = 0; k < K; ++k)
      if (std::find(xs[d].begin(), xs[d].end(), coordinate(k, d)) == xs[d].end()) xs[d].push_back(coordinate(k, d));
  T->ku = static_cast<int>(xs[0].size());
  T->kv = static_cast<int>(xs[1].size());
  T->kw = static_cast<int>(xs[2].size());
  if (T->ku * T->kv * T->kw != K) return nullptr;
  T->point.assign(K, -1);
  for (int k = 0; k < K; ++k) {
    int idx[3];
    for (int d = 0; d < 3; ++d)
      idx[d] = static_cast<int>(std::find(xs[d].begin(), xs[d].end(), coordinate(k, d)) - xs[d].begin());
    int &slot = T->point[(idx[0] * T->kv + idx[1]) * T->kw + idx[2]];
    if (slot >= 0) return nullptr;
    slot = k;
  }
  T->pointT.resize(K);
  for (int a = 0; a < T->ku; ++a)
    for (int b = 0; b < T->kv; ++b)
      for (int c = 0; c < T->kw; ++c)
        T->pointT[(c * T->kv + b) * T->ku + a] = T->point[(a * T->kv + b) * T->kw + c];
  for (int d = 0; d < 3; ++d) {
    const int kd = static_cast<int>(xs[d].size());
    T->L[d].resize(kd * n1);
    T->dL[d].resize(kd * n1);
    T->LT[d].resize(kd * n1);
    T->dLT[d].resize(kd * n1);
    for (int a = 0; a < kd; ++a)
      for (int i = 0; i < n1; ++i) {
        T->L[d][a * n1 + i] = LegendrePolynomial(i, xs[d][a]);
        T->dL[d][a * n1 + i] = dLegendrePolynomial(i, xs[d][a]);
        T->LT[d][i * kd + a] = T->L[d][a * n1 + i];
        T->dLT[d][i * kd + a] = T->dL[d][a * n1 + i];
      }
  }
  const auto close = [](double x, double y) { return std::fabs(x - y) <= 1e-12 * (1.0 + std::fabs(x)); };
  // Basis function q is P_i(u) P_j(v) P_l(w) when the values and the three
  // reference gradients agree at every point.
  auto matches = [&](int q, int i, int j, int l) {
    for (int a = 0; a < T->ku; ++a)
      for (int b = 0; b < T->kv; ++b)
        for (int c = 0; c < T->kw; ++c) {
          const vptGaussInfo &g = cell->gaussPoints[T->point[(a * T->kv + b) * T->kw + c]];
          const double lu = T->L[0][a * n1 + i], lv = T->L[1][b * n1 + j], lw = T->L[2][c * n1 + l];
          if (!close(g.phi[q], lu * lv * lw) || !close(g.refGrads[q][0], T->dL[0][a * n1 + i] * lv * lw) ||
              !close(g.refGrads[q][1], lu * T->dL[1][b * n1 + j] * lw) ||
              !close(g.refGrads[q][2], lu * lv * T->dL[2][c * n1 + l]))
            return false;
        }
    return true;
  };
  T->basis.assign(nb, -1);
  for (int q = 0; q < nb; ++q) {
    int found = -1;
    for (int ijl = 0; ijl < nb && found < 0; ++ijl)
      if (T->basis[ijl] < 0 && matches(q, ijl / (n1 * n1), (ijl / n1) % n1, ijl % n1)) found = ijl;
    if (found < 0) return nullptr;
    T->basis[found] = q;
  }
  return T;
}

}  // namespace

namespace dgresidual {

// The tables of the cell's rule and basis size, made once (null: none); as
// for quadrilaterals the rule tells the element kind.
const HexTables *hexTablesOf(const DGCell *cell) {
  return tablePerRule<std::unique_ptr<HexTables>>(cell->rule, cell->getFunctionSpace(), cell->nbFcts,
                                                  [cell] { return makeHexTables(cell); })
      .get();
}
}  // namespace dgresidual

namespace {


// The products of a face's hexahedral sides (see faceTensorsOf).
const FaceTensors *hexFaceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R) {
  const HexTables *TL = hexTablesOf(L);
  const HexTables *TR = R ? hexTablesOf(R) : nullptr;
  face->tensors = findFaceTensors(face, TL ? TL->basis.data() : nullptr, TL ? TL->n1 : 0,
                                  TR ? TR->basis.data() : nullptr, TR ? TR->n1 : 0, 3);
  return face->tensors;
}

// The partial sums of the hexahedron pass, M values per direction at most.
template <int M>
struct HexWork {
  double W1[M][M][M], W2[M][M][M];
  double B0[M][M][M], B1[M][M][M], B2[M][M][M];
  double C0[M][M][M], C1[M][M][M];
};


// The inviscid volume pass of a hexahedron by sum factorisation (N1
// functions and KQ points per direction; 0: known at run time, up to M).
template <int N1, int KQ, int M>
[[gnu::always_inline]] inline void hexVolumeKernel(DGCell *cell, int n, const ConservationLaw *law,
                                                   bool needPoints, bool source, InviscidScratch &s,
                                                   const HexTables &T, HexWork<M> &work) {
  constexpr int kMax = M;
  auto &W1 = work.W1, &W2 = work.W2, &B0 = work.B0, &B1 = work.B1, &B2 = work.B2, &C0 = work.C0, &C1 = work.C1;
  const int n1 = N1 ? N1 : T.n1, ku = KQ ? KQ : T.ku, kv = KQ ? KQ : T.kv, kw = KQ ? KQ : T.kw;
  const int nb = n1 * n1 * n1;
  const int nf = cell->nbFieldCount;
  const int m = std::min(n, nf);
  const int K = ku * kv * kw;
  s.ensure(K, nf);
  const int *basis = T.basis.data(), *point = T.point.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *Lw = T.L[2].data();
  const double *dLu = T.dL[0].data(), *dLv = T.dL[1].data(), *dLw = T.dL[2].data();
  const double *c0 = cell->coef0;
  double *U = s.U.data();
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    // W1(i, j, c) = sum_l c(i, j, l) P_l(w_c); W2(i, b, c) = sum_j W1(i, j, c)
    // P_j(v_b); U(a, b, c) = sum_i P_i(u_a) W2(i, b, c).
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        const int *q = basis + (i * n1 + j) * n1;
        for (int cc = 0; cc < kw; ++cc) {
          double w = 0.0;
          for (int l = 0; l < n1; ++l) w += c[q[l]] * Lw[cc * n1 + l];
          W1[i][j][cc] = w;
        }
      }
    for (int i = 0; i < n1; ++i)
      for (int b = 0; b < kv; ++b)
        for (int cc = 0; cc < kw; ++cc) {
          double w = 0.0;
          for (int j = 0; j < n1; ++j) w += W1[i][j][cc] * Lv[b * n1 + j];
          W2[i][b][cc] = w;
        }
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b)
        for (int cc = 0; cc < kw; ++cc) {
          double u = 0.0;
          for (int i = 0; i < n1; ++i) u += Lu[a * n1 + i] * W2[i][b][cc];
          U[point[(a * kv + b) * kw + cc] * nf + f] = u;
        }
  }
  contravariantFluxes<false>(cell, m, law, needPoints, source, s);
  double *rhs = cell->rhs.data();
  const std::size_t total = static_cast<std::size_t>(K) * nf;
  const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
  for (int f = 0; f < m; ++f) {
    // Along w: B0(a, b, l) = sum_c A0 P_l(w_c), B1 likewise with A1, B2 =
    // sum_c A2 P_l'(w_c) + SF P_l(w_c). Along v: C0(a, j, l) = sum_b B0
    // P_j(v_b), C1 = sum_b B1 P_j'(v_b) + B2 P_j(v_b). Along u: r(i, j, l) =
    // sum_a P_i'(u_a) C0 + P_i(u_a) C1.
    for (int a = 0; a < ku; ++a)
      for (int b = 0; b < kv; ++b) {
        double s0[kMax] = {}, s1[kMax] = {}, s2[kMax] = {};
        for (int cc = 0; cc < kw; ++cc) {
          const std::size_t i = static_cast<std::size_t>(point[(a * kv + b) * kw + cc]) * nf + f;
          const double a0 = A0[i], a1 = A1[i], a2 = A2[i], sf = source ? SF[i] : 0.0;
          for (int l = 0; l < n1; ++l) {
            const double lw = Lw[cc * n1 + l];
            s0[l] += a0 * lw;
            s1[l] += a1 * lw;
            s2[l] += a2 * dLw[cc * n1 + l];
            if (source) s2[l] += sf * lw;
          }
        }
        for (int l = 0; l < n1; ++l) {
          B0[a][b][l] = s0[l];
          B1[a][b][l] = s1[l];
          B2[a][b][l] = s2[l];
        }
      }
    for (int a = 0; a < ku; ++a)
      for (int j = 0; j < n1; ++j) {
        double s0[kMax] = {}, s1[kMax] = {};
        for (int b = 0; b < kv; ++b) {
          const double lv = Lv[b * n1 + j], dlv = dLv[b * n1 + j];
          for (int l = 0; l < n1; ++l) {
            s0[l] += B0[a][b][l] * lv;
            s1[l] += B1[a][b][l] * dlv + B2[a][b][l] * lv;
          }
        }
        for (int l = 0; l < n1; ++l) {
          C0[a][j][l] = s0[l];
          C1[a][j][l] = s1[l];
        }
      }
    double *r = rhs + f * nb;
    for (int i = 0; i < n1; ++i)
      for (int j = 0; j < n1; ++j) {
        double sum[kMax] = {};
        for (int a = 0; a < ku; ++a) {
          const double dlu = dLu[a * n1 + i], lu = Lu[a * n1 + i];
          for (int l = 0; l < n1; ++l) sum[l] += dlu * C0[a][j][l] + lu * C1[a][j][l];
        }
        const int *q = basis + (i * n1 + j) * n1;
        for (int l = 0; l < n1; ++l) r[q[l]] += sum[l];
      }
  }
}

// The pass of orders up to 7: the partial sums on the stack.
template <int N1, int KQ>
void hexVolumePass(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
                   InviscidScratch &s, const HexTables &T) {
  HexWork<8> work;
  hexVolumeKernel<N1, KQ, 8>(cell, n, law, needPoints, source, s, T, work);
}

// The pass of higher orders: the partial sums, too large for the stack, in
// storage of the thread made once; sizes at run time (fixed sizes gave
// nothing measurable).
[[gnu::noinline]] void hexVolumePassLarge(DGCell *cell, int n, const ConservationLaw *law, bool needPoints,
                                          bool source, InviscidScratch &s, const HexTables &T) {
  static thread_local HexWork<kHexMax> work;
  hexVolumeKernel<0, 0, kHexMax>(cell, n, law, needPoints, source, s, T, work);
}

// The hexahedron pass of N functions and Q points per direction (orders 1
// to 8 with the rules of affine and trilinear cells), its partial sums in
// work. The states: the sums along w in four-lane vectors across the points
// c, along v across c, along u across the (b, c) plane, each row padded with
// zeros to whole vectors (the compiler's lanes left most of them single);
// every point's terms in the order of the functions, as in the kernel above
// (the same bits).
template <int N, int Q>
struct HexStateRows {
  static constexpr int c = (Q + 3) / 4 * 4, plane = (Q * Q + 3) / 4 * 4;
  // P_l(w_c) and W1(i, j, c) by rows of c, W2(i, b, c) by planes of (b, c).
  static constexpr std::size_t work = N * c + N * N * c + N * plane;
};

template <int N, int Q>
[[gnu::always_inline]] inline void hexFixedStates(const HexTables &T, const double *__restrict c0, int nf,
                                                  double *__restrict U, double *__restrict work) {
  using Rows = HexStateRows<N, Q>;
  constexpr int nb = N * N * N, QQ = Q * Q, QP = Rows::c, PQ = Rows::plane;
  const int *basis = T.basis.data(), *point = T.point.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *LwT = T.LT[2].data();
  double *Lw = work, *W1 = Lw + N * QP, *W2 = W1 + N * N * QP;
  for (int l = 0; l < N; ++l)
    for (int cc = 0; cc < QP; ++cc) Lw[l * QP + cc] = cc < Q ? LwT[l * Q + cc] : 0.0;
  for (int i = 0; i < N; ++i)
    for (int bc = QQ; bc < PQ; ++bc) W2[i * PQ + bc] = 0.0;
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    // W1(i, j, c) = sum_l c(i, j, l) P_l(w_c); W2(i, b, c) = sum_j W1(i, j, c)
    // P_j(v_b); U(a, b, c) = sum_i P_i(u_a) W2(i, b, c).
    for (int ij = 0; ij < N * N; ++ij) {
      const int *q = basis + ij * N;
      Quad w[QP / 4] = {};
      for (int l = 0; l < N; ++l) {
        const double x = c[q[l]];
        const Quad cl = {x, x, x, x};
        for (int v = 0; v < QP / 4; ++v) {
          Quad y;
          loadQuad(y, Lw + l * QP + 4 * v);
          w[v] += cl * y;
        }
      }
      std::memcpy(W1 + ij * QP, w, sizeof w);
    }
    for (int i = 0; i < N; ++i)
      for (int b = 0; b < Q; ++b) {
        Quad w[QP / 4] = {};
        for (int j = 0; j < N; ++j) {
          const double x = Lv[b * N + j];
          const Quad lv = {x, x, x, x};
          for (int v = 0; v < QP / 4; ++v) {
            Quad y;
            loadQuad(y, W1 + (i * N + j) * QP + 4 * v);
            w[v] += y * lv;
          }
        }
        double t[QP];
        std::memcpy(t, w, sizeof t);
        for (int cc = 0; cc < Q; ++cc) W2[i * PQ + b * Q + cc] = t[cc];
      }
    for (int a = 0; a < Q; ++a) {
      Quad u[PQ / 4] = {};
      for (int i = 0; i < N; ++i) {
        const double x = Lu[a * N + i];
        const Quad lu = {x, x, x, x};
        for (int v = 0; v < PQ / 4; ++v) {
          Quad y;
          loadQuad(y, W2 + i * PQ + 4 * v);
          u[v] += lu * y;
        }
      }
      double t[PQ];
      std::memcpy(t, u, sizeof t);
      const int *pa = point + a * QQ;
      for (int bc = 0; bc < QQ; ++bc) U[pa[bc] * nf + f] = t[bc];
    }
  }
}

// The sums' rows padded to whole four-lane vectors: the (b, a) plane of Q^2
// points, the (l, a) rows of N Q partial sums, the (j, l) rows of N^2.
template <int N, int Q>
struct HexSumRows {
  static constexpr int plane = (Q * Q + 3) / 4 * 4, lq = (N * Q + 3) / 4 * 4, jl = (N * N + 3) / 4 * 4;
  // G0, G1, G2, GS (Q planes each), B0, B1, B2 (Q rows each), C0, C1 (Q rows each).
  static constexpr std::size_t work = 4 * Q * plane + 3 * Q * lq + 2 * Q * jl;
};

template <int N, int Q>
constexpr std::size_t hexFixedWork() {
  return std::max<std::size_t>(HexStateRows<N, Q>::work, HexSumRows<N, Q>::work);
}

// The sums of the kernel above with the sizes known at compile time. Each
// field's weighted fluxes are first laid out on the grid, c slowest and a
// fastest; the sums along w then run in four-lane vectors across the (b, a)
// plane, along v across (l, a), along u across (j, l), each row padded with
// zeros to whole vectors (the compiler left most of these sums in single
// lanes). Each entry takes its terms in the kernel's order, by the same
// expressions: the same bits. FieldMajor: point k's field f at f K + k
// (K = Q^3 points), else at k nf + f.
template <int N, int Q, bool Viscous = false, bool FieldMajor = false>
[[gnu::always_inline]] inline void hexFixedSums(const HexTables &T, const double *__restrict A0,
                                                const double *__restrict A1, const double *__restrict A2,
                                                const double *__restrict SF, bool source, int m, int nf,
                                                double *__restrict rhs, double *__restrict work) {
  using Rows = HexSumRows<N, Q>;
  constexpr int nb = N * N * N, QQ = Q * Q, PQ = Rows::plane, LQ = Rows::lq, JL = Rows::jl;
  const int *basis = T.basis.data(), *pointT = T.pointT.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *Lw = T.L[2].data();
  const double *dLu = T.dL[0].data(), *dLv = T.dL[1].data(), *dLw = T.dL[2].data();
  double *G0 = work, *G1 = G0 + Q * PQ, *G2 = G1 + Q * PQ, *GS = G2 + Q * PQ;
  // B(b, l, a) at b LQ + l Q + a; C(a, j, l) at a JL + j N + l.
  double *B0 = GS + Q * PQ, *B1 = B0 + Q * LQ, *B2 = B1 + Q * LQ;
  double *C0 = B2 + Q * LQ, *C1 = C0 + Q * JL;
  // The padding is summed with the rows and never read back: zero once.
  for (int cc = 0; cc < Q; ++cc)
    for (int ba = QQ; ba < PQ; ++ba) G0[cc * PQ + ba] = G1[cc * PQ + ba] = G2[cc * PQ + ba] = GS[cc * PQ + ba] = 0.0;
  for (int b = 0; b < Q; ++b)
    for (int la = N * Q; la < LQ; ++la) B0[b * LQ + la] = B1[b * LQ + la] = B2[b * LQ + la] = 0.0;
  for (int a = 0; a < Q; ++a)
    for (int jl = N * N; jl < JL; ++jl) C0[a * JL + jl] = C1[a * JL + jl] = 0.0;
  for (int f = 0; f < m; ++f) {
    for (int cc = 0; cc < Q; ++cc)
      for (int ba = 0; ba < QQ; ++ba) {
        const int g = cc * QQ + ba, h = cc * PQ + ba;
        const std::size_t i = FieldMajor ? static_cast<std::size_t>(f) * (Q * QQ) + pointT[g]
                                         : static_cast<std::size_t>(pointT[g]) * nf + f;
        G0[h] = A0[i];
        G1[h] = A1[i];
        G2[h] = A2[i];
        if (source) GS[h] = SF[i];
      }
    for (int l = 0; l < N; ++l) {
      Quad s0[PQ / 4] = {}, s1[PQ / 4] = {}, s2[PQ / 4] = {};
      for (int cc = 0; cc < Q; ++cc) {
        const double w = Lw[cc * N + l], dw = dLw[cc * N + l];
        const Quad lw = {w, w, w, w}, dlw = {dw, dw, dw, dw};
        const double *g0 = G0 + cc * PQ, *g1 = G1 + cc * PQ, *g2 = G2 + cc * PQ, *gs = GS + cc * PQ;
        for (int v = 0; v < PQ / 4; ++v) {
          Quad x0, x1, x2, xs;
          loadQuad(x0, g0 + 4 * v);
          loadQuad(x1, g1 + 4 * v);
          loadQuad(x2, g2 + 4 * v);
          s0[v] += x0 * lw;
          s1[v] += x1 * lw;
          if (Viscous) {  // the viscous pass's order: both terms summed first
            loadQuad(xs, gs + 4 * v);
            s2[v] += x2 * dlw + xs * lw;
          } else if (source) {
            loadQuad(xs, gs + 4 * v);
            s2[v] += x2 * dlw;
            s2[v] += xs * lw;
          } else {
            s2[v] += x2 * dlw;
          }
        }
      }
      double t0[PQ], t1[PQ], t2[PQ];
      std::memcpy(t0, s0, sizeof t0);
      std::memcpy(t1, s1, sizeof t1);
      std::memcpy(t2, s2, sizeof t2);
      for (int b = 0; b < Q; ++b)
        for (int a = 0; a < Q; ++a) {
          B0[b * LQ + l * Q + a] = t0[b * Q + a];
          B1[b * LQ + l * Q + a] = t1[b * Q + a];
          B2[b * LQ + l * Q + a] = t2[b * Q + a];
        }
    }
    for (int j = 0; j < N; ++j) {
      Quad s0[LQ / 4] = {}, s1[LQ / 4] = {};
      for (int b = 0; b < Q; ++b) {
        const double y = Lv[b * N + j], dy = dLv[b * N + j];
        const Quad lv = {y, y, y, y}, dlv = {dy, dy, dy, dy};
        const double *b0 = B0 + b * LQ, *b1 = B1 + b * LQ, *b2 = B2 + b * LQ;
        for (int v = 0; v < LQ / 4; ++v) {
          Quad x0, x1, x2;
          loadQuad(x0, b0 + 4 * v);
          loadQuad(x1, b1 + 4 * v);
          loadQuad(x2, b2 + 4 * v);
          s0[v] += x0 * lv;
          s1[v] += x1 * dlv + x2 * lv;
        }
      }
      double t0[LQ], t1[LQ];
      std::memcpy(t0, s0, sizeof t0);
      std::memcpy(t1, s1, sizeof t1);
      for (int l = 0; l < N; ++l)
        for (int a = 0; a < Q; ++a) {
          C0[a * JL + j * N + l] = t0[l * Q + a];
          C1[a * JL + j * N + l] = t1[l * Q + a];
        }
    }
    double *r = rhs + f * nb;
    for (int i = 0; i < N; ++i) {
      Quad sum[JL / 4] = {};
      for (int a = 0; a < Q; ++a) {
        const double x = Lu[a * N + i], dx = dLu[a * N + i];
        const Quad lu = {x, x, x, x}, dlu = {dx, dx, dx, dx};
        const double *c0 = C0 + a * JL, *c1 = C1 + a * JL;
        for (int v = 0; v < JL / 4; ++v) {
          Quad x0, x1;
          loadQuad(x0, c0 + 4 * v);
          loadQuad(x1, c1 + 4 * v);
          sum[v] += dlu * x0 + lu * x1;
        }
      }
      double t[JL];
      std::memcpy(t, sum, sizeof t);
      const int *q = basis + i * N * N;
      for (int jl = 0; jl < N * N; ++jl) r[q[jl]] += t[jl];
    }
  }
}

#define DG_HEX_VOLUME_CASES(call) \
  call(2, 2) call(3, 3) call(3, 4) call(4, 4) call(4, 5) call(5, 5) call(5, 6) call(6, 6) call(6, 7) call(7, 7) \
      call(7, 8) call(8, 8) call(8, 9) call(9, 9) call(9, 10)

// The doubles of work the states take for these sizes (0 for
// others).
std::size_t hexFixedWorkSize(int n1, int kq) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: return hexFixedWork<n, k>();
    DG_HEX_VOLUME_CASES(DG_CASE)
#undef DG_CASE
  default: return 0;
  }
}

// The two halves for those sizes, made for processors with the widest
// lanes, the wider ones and any other (no product fused with a sum: every
// variant gives the same bits).
DG_CLONES_AVX512_AVX
void hexFixedStatesOf(int n1, int kq, const HexTables &T, const double *__restrict c0, int nf,
                      double *__restrict U, double *__restrict work) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexFixedStates<n, k>(T, c0, nf, U, work); return;
    DG_HEX_VOLUME_CASES(DG_CASE)
#undef DG_CASE
  default: return;
  }
}

DG_CLONES_AVX512_AVX
void hexFixedSumsOf(int n1, int kq, const HexTables &T, const double *__restrict A0, const double *__restrict A1,
                    const double *__restrict A2, const double *__restrict SF, bool source, int m, int nf,
                    double *__restrict rhs, double *__restrict work) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexFixedSums<n, k>(T, A0, A1, A2, SF, source, m, nf, rhs, work); return;
    DG_HEX_VOLUME_CASES(DG_CASE)
#undef DG_CASE
  default: return;
  }
}

// The viscous pass's states and reference gradients of every field at all
// points of a hexahedron of N functions and Q points per direction, as in
// the fixed states above: W1 and W1d along w with lanes across c, W2, W2v
// and W2w along v across c, then the value and the three derivatives along
// u across the (b, c) plane; each entry takes its terms in the order of the
// general viscous pass by the same products (the same bits). Written field
// after field: point k's field f at U[f K + k], its derivative d at
// Gr[(3 f + d) K + k] (K = Q^3).
template <int N, int Q>
constexpr std::size_t hexViscousWork() {
  return std::max<std::size_t>(2 * N * N * Q + 3 * N * Q * Q, hexFixedWork<N, Q>());
}

template <int N, int Q>
[[gnu::always_inline]] inline void hexViscousStates(const HexTables &T, const double *__restrict c0, int nf,
                                                    double *__restrict U, double *__restrict Gr,
                                                    double *__restrict work) {
  constexpr int nb = N * N * N, QQ = Q * Q, K = Q * QQ;
  const int *basis = T.basis.data(), *point = T.point.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *dLu = T.dL[0].data(), *dLv = T.dL[1].data();
  const double *LwT = T.LT[2].data(), *dLwT = T.dLT[2].data();
  double(*W1)[N][Q] = reinterpret_cast<double(*)[N][Q]>(work);
  double(*W1d)[N][Q] = W1 + N;
  double(*W2)[QQ] = reinterpret_cast<double(*)[QQ]>(work + 2 * N * N * Q);
  double(*W2v)[QQ] = W2 + N;
  double(*W2w)[QQ] = W2v + N;
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        const int *q = basis + (i * N + j) * N;
        double w[Q] = {}, wd[Q] = {};
        for (int l = 0; l < N; ++l) {
          const double cl = c[q[l]];
          const double *lt = LwT + l * Q, *dlt = dLwT + l * Q;
          for (int cc = 0; cc < Q; ++cc) {
            w[cc] += cl * lt[cc];
            wd[cc] += cl * dlt[cc];
          }
        }
        for (int cc = 0; cc < Q; ++cc) {
          W1[i][j][cc] = w[cc];
          W1d[i][j][cc] = wd[cc];
        }
      }
    for (int i = 0; i < N; ++i)
      for (int b = 0; b < Q; ++b) {
        double w[Q] = {}, wv[Q] = {}, ww[Q] = {};
        for (int j = 0; j < N; ++j) {
          const double lv = Lv[b * N + j], dlv = dLv[b * N + j];
          const double *x = W1[i][j], *xd = W1d[i][j];
          for (int cc = 0; cc < Q; ++cc) {
            w[cc] += x[cc] * lv;
            wv[cc] += x[cc] * dlv;
            ww[cc] += xd[cc] * lv;
          }
        }
        for (int cc = 0; cc < Q; ++cc) {
          W2[i][b * Q + cc] = w[cc];
          W2v[i][b * Q + cc] = wv[cc];
          W2w[i][b * Q + cc] = ww[cc];
        }
      }
    double *Uf = U + static_cast<std::size_t>(f) * K, *G0 = Gr + static_cast<std::size_t>(3 * f) * K;
    double *G1 = G0 + K, *G2 = G1 + K;
    for (int a = 0; a < Q; ++a) {
      double u[QQ] = {}, gu[QQ] = {}, gv[QQ] = {}, gw[QQ] = {};
      for (int i = 0; i < N; ++i) {
        const double lu = Lu[a * N + i], dlu = dLu[a * N + i];
        const double *w2 = W2[i], *w2v = W2v[i], *w2w = W2w[i];
        for (int bc = 0; bc < QQ; ++bc) {
          u[bc] += lu * w2[bc];
          gu[bc] += dlu * w2[bc];
          gv[bc] += lu * w2v[bc];
          gw[bc] += lu * w2w[bc];
        }
      }
      const int *pa = point + a * QQ;
      for (int bc = 0; bc < QQ; ++bc) {
        const int k = pa[bc];
        Uf[k] = u[bc];
        G0[k] = gu[bc];
        G1[k] = gv[bc];
        G2[k] = gw[bc];
      }
    }
  }
}
}  // namespace

namespace dgresidual {


// The viscous pass's sizes taken when compiled: orders 2 to 8 with the
// rules of affine and trilinear cells.
#define DG_HEX_VISCOUS_CASES(call) \
  call(3, 3) call(3, 4) call(4, 4) call(4, 5) call(5, 5) call(5, 6) call(6, 6) call(6, 7) call(7, 7) call(7, 8) \
      call(8, 8) call(8, 9) call(9, 9) call(9, 10)

std::size_t hexViscousWorkSize(int n1, int kq) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: return hexViscousWork<n, k>();
    DG_HEX_VISCOUS_CASES(DG_CASE)
#undef DG_CASE
  default: return 0;
  }
}

DG_CLONES_AVX512_AVX
void hexViscousStatesOf(int n1, int kq, const HexTables &T, const double *__restrict c0, int nf,
                        double *__restrict U, double *__restrict Gr, double *__restrict work) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexViscousStates<n, k>(T, c0, nf, U, Gr, work); return;
    DG_HEX_VISCOUS_CASES(DG_CASE)
#undef DG_CASE
  default: return;
  }
}

// The sums over the points of the viscous pass (its source always there;
// the inputs field after field, as the states).
DG_CLONES_AVX512_AVX
void hexViscousSumsOf(int n1, int kq, const HexTables &T, const double *__restrict A0, const double *__restrict A1,
                      const double *__restrict A2, const double *__restrict SF, int m, int nf,
                      double *__restrict rhs, double *__restrict work) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexFixedSums<n, k, true, true>(T, A0, A1, A2, SF, true, m, nf, rhs, work); return;
    DG_HEX_VISCOUS_CASES(DG_CASE)
#undef DG_CASE
  default: return;
  }
}

#undef DG_HEX_VISCOUS_CASES
}  // namespace dgresidual

namespace {


// Runs the hexahedron pass with the sizes known at compile time when they
// are those of orders 1 to 4 with the rules of affine and trilinear cells.
bool hexVolume(DGCell *cell, int n, const ConservationLaw *law, bool needPoints, bool source,
               InviscidScratch &s) {
  const HexTables *T = hexTablesOf(cell);
  if (!T || std::max({T->n1, T->ku, T->kv, T->kw}) > kHexMax) return false;
  const bool cubic = T->ku == T->kv && T->kv == T->kw;
  if (const std::size_t w = cubic ? hexFixedWorkSize(T->n1, T->ku) : 0) {
    const int nf = cell->nbFieldCount, m = std::min(n, nf), K = cell->nbPtGauss();
    s.ensure(K, nf);
    if (s.W.size() < w) s.W.resize(w);
    hexFixedStatesOf(T->n1, T->ku, *T, cell->coef0, nf, s.U.data(), s.W.data());
    contravariantFluxes<false>(cell, m, law, needPoints, source, s);
    const std::size_t total = static_cast<std::size_t>(K) * nf;
    const double *A0 = s.A.data(), *A1 = A0 + total, *A2 = A1 + total, *SF = A2 + total;
    hexFixedSumsOf(T->n1, T->ku, *T, A0, A1, A2, SF, source, m, nf, cell->rhs.data(), s.W.data());
    return true;
  }
  if (std::max({T->n1, T->ku, T->kv, T->kw}) > 8) {
    hexVolumePassLarge(cell, n, law, needPoints, source, s, *T);  // orders 8 to 12
    return true;
  }
  switch (cubic ? T->n1 * 10 + T->ku : 0) {
  case 22: hexVolumePass<2, 2>(cell, n, law, needPoints, source, s, *T); break;
  case 33: hexVolumePass<3, 3>(cell, n, law, needPoints, source, s, *T); break;
  case 34: hexVolumePass<3, 4>(cell, n, law, needPoints, source, s, *T); break;
  case 44: hexVolumePass<4, 4>(cell, n, law, needPoints, source, s, *T); break;
  case 45: hexVolumePass<4, 5>(cell, n, law, needPoints, source, s, *T); break;
  case 55: hexVolumePass<5, 5>(cell, n, law, needPoints, source, s, *T); break;
  case 56: hexVolumePass<5, 6>(cell, n, law, needPoints, source, s, *T); break;
  default: hexVolumePass<0, 0>(cell, n, law, needPoints, source, s, *T); break;
  }
  return true;
}
}  // namespace

void ComputeVolumeContributionInviscid::operator()(DGCell *cell) {
  if (beginStep) {
    BeginTimeStep{beginTime}(cell);
    cell->tag = 1;
    cell->adaptTimeStep(cfl, smallestStep);
  }
  if (!cellOfLevel(cell, level)) return;
  if (zeroFirst > 0) ZeroRHS{zeroFirst, level}(cell);
  thread_local InviscidScratch scratch;
  const bool needPoints = law->volumeTermsNeedPoints();
  const bool source = law->hasSource();
  if (cell->planar && cell->nbFcts >= 4 && tensorVolume(cell, n, law, needPoints, source, scratch)) return;
  if (!cell->planar && hexVolume(cell, n, law, needPoints, source, scratch)) return;
  if (denseVolume(cell, n, law, needPoints, source, scratch, grouped)) return;
  withBasisSize(cell->nbFcts, [&](auto NB) {
    if (cell->planar)
      inviscidVolumePass<decltype(NB)::value, true>(cell, n, law, needPoints, source, scratch);
    else
      inviscidVolumePass<decltype(NB)::value, false>(cell, n, law, needPoints, source, scratch);
  });
}

void ComputeVolumeContributionInviscid::finish() { flushWideGroup(wideGroup()); }
