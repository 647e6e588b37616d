// Residual assembly, the face states and gradients: both sides' values
// (and gradients) at the face points, the lifting of the jumps and the
// higher-order gradients' correction.

#include "DGResidualDetail.h"
#include "CpuClones.h"
#include "KeptTraceStates.h"

using namespace dgresidual;

namespace {

// Values of every field of one side at a face point: the current
// coefficients, or the time-interpolated blend (1 - w) c0 + w c1.
template <int NB>
inline void sideValues(const DGCell *c, const double *phi, bool plain, double w, double *U) {
  const int nf = c->nbFieldCount, nb = NB ? NB : c->nbFcts;
  const double *c0 = c->coef0;
  if (plain || w == 0.0) {
    pointValues<NB>(c0, nf, nb, phi, U);
    return;
  }
  const double *c1 = c->dofs->levels[1];
  for (int f = 0; f < nf; ++f) {
    const double *cf0 = c0 + f * nb;
    const double *cf1 = c1 + f * nb;
    double s = 0.0;
    for (int j = 0; j < nb; ++j) s += ((1.0 - w) * cf0[j] + w * cf1[j]) * phi[j];
    U[f] = s;
  }
}

// Values of every field of one side at all K points of a face from the
// coefficients c0, into that side's states: fields go
// in pairs, each entry summed in the order of the basis as pointValues does,
// so that every point's loads of its basis row serve two fields at once.
// States: point k's at states + k stride.
template <int NB>
void pairedSideStates(const double *c0, int nf, const ptGaussInfo *gps, int K, bool left, double *states,
                      std::size_t stride) {
  const int pairs = nf / 2;
  for (int q = 0; q < pairs; q += 2) {
    // Two pairs of fields (f, f + 1) and (f + 2, f + 3) side by side, or one.
    const bool two = q + 1 < pairs;
    const double *a0 = c0 + 2 * q * NB, *a1 = a0 + NB;
    const double *b0 = two ? a1 + NB : a0, *b1 = two ? b0 + NB : a1;
    Pair ca[NB], cb[NB];
    for (int j = 0; j < NB; ++j) {
      ca[j] = Pair{a0[j], a1[j]};
      cb[j] = Pair{b0[j], b1[j]};
    }
    for (int k = 0; k < K; ++k) {
      const double *phi = left ? gps[k].fctsL.data() : gps[k].fctsR.data();
      Pair sa = Pair{0.0, 0.0}, sb = Pair{0.0, 0.0};
      for (int j = 0; j < NB; ++j) {
        const Pair p = Pair{phi[j], phi[j]};
        sa += ca[j] * p;
        sb += cb[j] * p;
      }
      double *U = states + k * stride + 2 * q;
      storePair(sa, U);
      if (two) storePair(sb, U + 2);
    }
  }
  if (nf % 2) {
    const double *cf = c0 + (nf - 1) * NB;
    for (int k = 0; k < K; ++k) {
      const double *phi = left ? gps[k].fctsL.data() : gps[k].fctsR.data();
      double s = 0.0;
      for (int j = 0; j < NB; ++j) s += cf[j] * phi[j];
      states[k * stride + nf - 1] = s;
    }
  }
}

// The time-interpolated coefficients (1 - w) c0 + w c1 of a side, each as
// sideValues forms it, in a scratch array shared by the calls (one thread).
template <int NB>
const double *blendedCoefficients(const DGCell *c, double w) {
  static std::vector<double> blend;
  const std::size_t count = static_cast<std::size_t>(c->nbFieldCount) * NB;
  if (blend.size() < count) blend.resize(count);
  const double *c0 = c->coef0, *c1 = c->dofs->levels[1];
  for (std::size_t i = 0; i < count; ++i) blend[i] = (1.0 - w) * c0[i] + w * c1[i];
  return blend.data();
}

// Time weight of the previous coefficients for a state at time t.
inline double stateWeight(const DGCell *c, double t) {
  const double t0 = c->dofs->t, t1 = c->dofs->tprev;
  return (t0 == t1) ? 0.0 : (t - t0) / (t1 - t0);
}

// Shared gradient scratch of the face-state pass.
std::array<mVector, dgpass::kMaxFields> &gradientScratch() {
  static std::array<mVector, dgpass::kMaxFields> scratch{};
  return scratch;
}
}  // namespace

// ---------------------------------------------------------------------------
// Face states

namespace {

// ---- Faces of tetrahedra from order 4 (bases of 35 to 165 functions), and
// the states and integrals of order 3 (20 functions)
//
// (The lanes: see DGResidualDetail.h.)

// One side's states at all K points from its rows, four points at a time
// (the last group repeats its last point and keeps only the points it has).
template <int NB, int NF>
[[gnu::always_inline]] inline void wideFaceSideStates(const double *c, const ptGaussInfo *gps, int K, bool left,
                                                     double *states, std::size_t stride) {
  for (int k0 = 0; k0 < K; k0 += 4) {
    const double *row[4];
    for (int i = 0; i < 4; ++i) {
      const ptGaussInfo &g = gps[std::min(k0 + i, K - 1)];
      row[i] = left ? g.fctsL.data() : g.fctsR.data();
    }
    Quad s[NF];
    for (int f = 0; f < NF; ++f) s[f] = Quad{0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < NB; ++j) {
      const Quad p = Quad{row[0][j], row[1][j], row[2][j], row[3][j]};
      for (int f = 0; f < NF; ++f) s[f] += c[f * NB + j] * p;
    }
    for (int i = 0; i < 4 && k0 + i < K; ++i) {
      double *U = states + (k0 + i) * stride;
      for (int f = 0; f < NF; ++f) U[f] = s[f][i];
    }
  }
}

// The same from the side's rows turned into columns (see simplexSideTable):
// eight points at a time (the last four or fewer four at a time), each
// point's entry of a function one load.
template <int NB, int NF, typename V>
[[gnu::always_inline]] inline void columnBlockStates(const double *c, const double *cols, int K, int kp, int k0,
                                                    double *states, std::size_t stride) {
  V s[NF];
  for (int f = 0; f < NF; ++f) s[f] = V{};
#pragma GCC unroll 5
  for (int j = 0; j < NB; ++j) {
    V p;
    loadLanes(p, cols + j * kp + k0);
    for (int f = 0; f < NF; ++f) s[f] += c[f * NB + j] * p;
  }
  constexpr int kW = sizeof(V) / sizeof(double);
  for (int i = 0; i < kW && k0 + i < K; ++i) {
    double *U = states + (k0 + i) * stride;
    for (int f = 0; f < NF; ++f) U[f] = s[f][i];
  }
}

// Sixteen points as two 512-bit halves: ten sums of five fields side by
// side, so that a sum's additions one after another do not wait on each
// other.
struct Wide16 {
  Wide8 lo, hi;
  [[gnu::always_inline]] Wide16 &operator+=(const Wide16 &o) {
    lo += o.lo;
    hi += o.hi;
    return *this;
  }
  [[gnu::always_inline]] double operator[](int i) const { return i < 8 ? lo[i] : hi[i - 8]; }
};
[[gnu::always_inline]] inline Wide16 operator*(double a, const Wide16 &v) { return Wide16{a * v.lo, a * v.hi}; }
using dgresidual::loadLanes;
[[gnu::always_inline]] inline void loadLanes(Wide16 &v, const double *p) {
  loadLanes(v.lo, p);
  loadLanes(v.hi, p + 8);
}

template <int NB, int NF, typename V8>
[[gnu::always_inline]] inline void columnSideStates(const double *c, const double *cols, int K, int kp,
                                                   double *states, std::size_t stride) {
  int k0 = 0;
  // With 512-bit lanes, sixteen points at a time within the columns' room
  // (kp: the zeros past K read, not kept).
  if constexpr (std::is_same_v<V8, Wide8>)
    for (; k0 + 16 <= kp && k0 + 8 < K; k0 += 16)
      columnBlockStates<NB, NF, Wide16>(c, cols, K, kp, k0, states, stride);
  for (; k0 + 4 < K; k0 += 8) columnBlockStates<NB, NF, V8>(c, cols, K, kp, k0, states, stride);
  if (k0 < K) columnBlockStates<NB, NF, Quad>(c, cols, K, kp, k0, states, stride);
}

// Fields five at a time, then the rest; cols null: from the rows. V8: the
// lanes of eight points.
template <int NB, typename V8>
[[gnu::always_inline]] inline void wideFaceSideStates(const double *c, int nf, const ptGaussInfo *gps, int K,
                                                     bool left, const double *cols, int kp, double *states,
                                                     std::size_t stride) {
  const auto group = [&](auto NF, int f) __attribute__((always_inline)) {
    constexpr int kNF = decltype(NF)::value;
    if (cols)
      columnSideStates<NB, kNF, V8>(c + f * NB, cols, K, kp, states + f, stride);
    else
      wideFaceSideStates<NB, kNF>(c + f * NB, gps, K, left, states + f, stride);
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

template <typename V8>
[[gnu::always_inline]] inline void wideSimplexFaceStatesOf(int nb, const double *c, int nf, const ptGaussInfo *gps,
                                                          int K, bool left, const double *cols, int kp,
                                                          double *states, std::size_t stride) {
  switch (nb) {
  case 20: wideFaceSideStates<20, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 35: wideFaceSideStates<35, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 56: wideFaceSideStates<56, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 84: wideFaceSideStates<84, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 120: wideFaceSideStates<120, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 165: wideFaceSideStates<165, V8>(c, nf, gps, K, left, cols, kp, states, stride); break;
  default: break;
  }
}

DG_CLONES_AVX
void wideSimplexFaceStatesHalves(int nb, const double *c, int nf, const ptGaussInfo *gps, int K, bool left,
                                 const double *cols, int kp, double *states, std::size_t stride) {
  wideSimplexFaceStatesOf<Oct>(nb, c, nf, gps, K, left, cols, kp, states, stride);
}

__attribute__((target("avx512f")))
void wideSimplexFaceStatesWide(int nb, const double *c, int nf, const ptGaussInfo *gps, int K, bool left,
                               const double *cols, int kp, double *states, std::size_t stride) {
  wideSimplexFaceStatesOf<Wide8>(nb, c, nf, gps, K, left, cols, kp, states, stride);
}

// Eight points in one vector where the processor has 512-bit lanes, else in
// two halves (the same bits).
void wideSimplexFaceStates(int nb, const double *c, int nf, const ptGaussInfo *gps, int K, bool left,
                           const double *cols, int kp, double *states, std::size_t stride) {
  if (hasWide8Lanes())
    wideSimplexFaceStatesWide(nb, c, nf, gps, K, left, cols, kp, states, stride);
  else
    wideSimplexFaceStatesHalves(nb, c, nf, gps, K, left, cols, kp, states, stride);
}

}  // namespace

namespace dgresidual {

// The basis rows of one side's points laid out contiguously, twice: as
// columns for the states (function j's value at point k at j kp + k, kp = K
// rounded up to eight, the points beyond K zero) and as rows for the
// integrals (point k's at k nbp, nbp = nb rounded up to eight). Made once
// per set of shared rows (a side's rows depend on which of its element's
// faces the face is and how it lies on it, so few sets serve every face);
// null when a row is the face's own (it goes with the face) or when the sets
// made are already many.
const SimplexSideTable *simplexSideTable(const DGBoundaryCell *face, bool left, int nb) {
  const int K = face->nbPtGauss();
  if (face->ownBasisCount() > 0 || K == 0) return nullptr;
  struct Hash {
    std::size_t operator()(const std::vector<const double *> &v) const {
      std::size_t h = v.size();
      for (const double *p : v) h = h * 0x9E3779B97F4A7C15ull ^ reinterpret_cast<std::uintptr_t>(p);
      return h;
    }
  };
  thread_local std::unordered_map<std::vector<const double *>, SimplexSideTable, Hash> made;
  std::vector<const double *> key(K);
  for (int k = 0; k < K; ++k) {
    const BasisRow &row = left ? face->pt(k)->fctsL : face->pt(k)->fctsR;
    if (static_cast<int>(row.size()) != nb) return nullptr;
    key[k] = row.data();
  }
  if (auto it = made.find(key); it != made.end()) return &it->second;
  constexpr std::size_t kMaxSets = 512;
  if (made.size() >= kMaxSets) return nullptr;
  SimplexSideTable T;
  T.kp = (K + 7) / 8 * 8;
  T.nbp = (nb + 7) / 8 * 8;
  T.columns.assign(static_cast<std::size_t>(nb) * T.kp, 0.0);
  T.rows.assign(static_cast<std::size_t>(K) * T.nbp, 0.0);
  for (int k = 0; k < K; ++k)
    for (int j = 0; j < nb; ++j) {
      T.columns[static_cast<std::size_t>(j) * T.kp + k] = key[k][j];
      T.rows[static_cast<std::size_t>(k) * T.nbp + j] = key[k][j];
    }
  return &made.emplace(std::move(key), std::move(T)).first->second;
}
}  // namespace dgresidual

namespace {

// The reference gradients of a tetrahedron side's basis at the face points
// as columns (component c of function j at point k at (c nb + j) kp + k),
// made once per side table from the shared tables of the points (any face
// with those rows has the same points in the side's element); null when a
// point's row is not the shared table at the coordinates the face's rule and
// vertices give.
const double *simplexGradientColumns(const SimplexSideTable &T, const DGBoundaryCell *face, const DGCell *side,
                                     bool left) {
  if (!T.gradientColumnsTried) {
    T.gradientColumnsTried = true;
    const int K = face->nbPtGauss(), nb = side->nbFcts;
    const DGBoundaryCell::SideVertices vertices = face->sideVertices(side);
    bool ok = vertices.valid && vertices.faceType == mEntity::TRI && vertices.count == 3;
    std::vector<double> cols;
    if (ok) {
      // Sixteen zeros past the last column: the passes read whole lanes of
      // eight or sixteen points from any point below K.
      cols.assign(3 * static_cast<std::size_t>(nb) * T.kp + 16, 0.0);
      KORA::GaussIntegrator gauss(face->getEntity());
      ok = gauss.nbIntegrationPoints(face->ruleOrder) == K;
      for (int k = 0; k < K && ok; ++k) {
        // The side's coordinates of the point as the face's init forms them.
        double u, v, w, weight, N[4], xi[3] = {0.0, 0.0, 0.0};
        gauss.iPoint(k, face->ruleOrder, u, v, w, weight);
        KORA::GeomShapeFunctionTri(u, v, w, N);
        for (int i = 0; i < 3; ++i)
          for (int c = 0; c < 3; ++c) xi[c] += N[i] * vertices.ref[i][c];
        const SharedBasisPoint &sp = sharedBasisAt(side->getFunctionSpace(), xi[0], xi[1], xi[2]);
        const BasisRow &row = left ? face->pt(k)->fctsL : face->pt(k)->fctsR;
        ok = sp.phi.data() == row.data() && static_cast<int>(sp.refGrads.size()) == nb;
        for (int j = 0; j < nb && ok; ++j)
          for (int c = 0; c < 3; ++c) cols[(static_cast<std::size_t>(c) * nb + j) * T.kp + k] = sp.refGrads[j][c];
      }
    }
    if (ok) T.gradientColumns = std::move(cols);
  }
  return T.gradientColumns.empty() ? nullptr : T.gradientColumns.data();
}

// Four fields (2-D Euler) of one side at the K points of a face from the
// coefficients c0, side by side in the lanes: each lane the sum of
// pairedSideStates for its field (from zero, in the order of the basis).
template <int NB>
[[gnu::always_inline]] inline void fourFieldSideStates(const double *c0, const ptGaussInfo *gps, int K, bool left,
                                                       double *states, std::size_t stride) {
  Quad cq[NB];
  for (int j = 0; j < NB; ++j) cq[j] = Quad{c0[j], c0[NB + j], c0[2 * NB + j], c0[3 * NB + j]};
  for (int k = 0; k < K; ++k) {
    const double *phi = left ? gps[k].fctsL.data() : gps[k].fctsR.data();
    Quad u = Quad{0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < NB; ++j) u += cq[j] * phi[j];
    storeQuad(u, states + k * stride);
  }
}

// The same for the basis sizes of triangles of orders 1 to 4 (false, nothing
// written, for others), in processor variants (the same bits).
DG_CLONES_AVX512_AVX
bool fourFieldSideStatesOf(int nb, const double *c0, const ptGaussInfo *gps, int K, bool left, double *states,
                           std::size_t stride) {
  switch (nb) {
  case 3: fourFieldSideStates<3>(c0, gps, K, left, states, stride); return true;
  case 6: fourFieldSideStates<6>(c0, gps, K, left, states, stride); return true;
  case 10: fourFieldSideStates<10>(c0, gps, K, left, states, stride); return true;
  case 15: fourFieldSideStates<15>(c0, gps, K, left, states, stride); return true;
  default: return false;
  }
}

}  // namespace

namespace dgresidual {

// Values of both sides at every point of a face of the level, at time t, into
// the points' state arrays (at least size entries each).
void computeFaceStates(DGBoundaryCell *face, short level, double t, int size, bool held) {
  DGCell *L, *R;
  face->sideCells(L, R);
  const bool plainL = level < 0 || level == face->leftTag;
  const bool plainR = level < 0 || level == face->rightTag;
  const double wL = plainL ? 0.0 : stateWeight(L, t);
  const double wR = (R && !plainR) ? stateWeight(R, t) : 0.0;
  if (held && (plainL || wL == 0.0) && (!R || plainR || wR == 0.0) && face->stateSize >= size &&
      face->nbPtGauss() > 0 && face->stateBlock && !face->stateBlock.isBorrowed() && (!R || face->hasRightStates)) {
    ++dgFaceStatesHanded;
    return;
  }
  ++dgFaceStateWrites;
  if (face->stateSize < size || face->nbPtGauss() == 0 || !face->stateBlock || (R && !face->hasRightStates))
    face->ensureStates(size, R != nullptr);
  // Quadrilateral sides with the current coefficients: from their products.
  const FaceTensors *products = faceTensorsOf(face, L, R);
  const FaceTensor *tL = products->L, *tR = R ? products->R : nullptr;
  if (tL && (!R || tR) && (plainL || wL == 0.0) && (!R || plainR || wR == 0.0)) {
    tensorFaceStates(face, L, R, tL, tR);
    return;
  }
  if (isLaneStateSimplexBasis(L->nbFcts) && (!R || R->nbFcts == L->nbFcts) && (plainL || wL == 0.0) &&
      (!R || plainR || wR == 0.0)) {
    const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
    const int K = face->nbPtGauss();
    const SimplexSideTable *sL = products->simplexL, *sR = products->simplexR;
    // A side whose states a pass kept from these coefficients copies them.
    const KeptTraceStates &kept = KeptTraceStates::instance();
    if (!kept.take(face, true, L, face->UL(0), stride))
      wideSimplexFaceStates(L->nbFcts, L->coef0, L->nbFieldCount, face->pointRows, K, true,
                            sL ? sL->columns.data() : nullptr, sL ? sL->kp : 0, face->UL(0), stride);
    if (R && !kept.take(face, false, R, face->UR(0), stride))
      wideSimplexFaceStates(R->nbFcts, R->coef0, R->nbFieldCount, face->pointRows, K, false,
                            sR ? sR->columns.data() : nullptr, sR ? sR->kp : 0, face->UR(0), stride);
    return;
  }
  auto states = [&](auto NB) {
    constexpr int kNB = decltype(NB)::value;
    const bool currentL = plainL || wL == 0.0, currentR = !R || plainR || wR == 0.0;
    if constexpr (kNB > 0) {
      // A side taken between its two levels in time goes the same way from
      // its blended coefficients (the same products, summed in the same
      // order). The left side's states are written before the right side
      // blends into the shared scratch.
      const ptGaussInfo *gps = face->pointRows;
      const int K = face->nbPtGauss();
      const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
      const double *cL = currentL ? L->coef0 : blendedCoefficients<kNB>(L, wL);
      if (L->nbFieldCount != 4 || !fourFieldSideStatesOf(kNB, cL, gps, K, true, face->UL(0), stride))
        pairedSideStates<kNB>(cL, L->nbFieldCount, gps, K, true, face->UL(0), stride);
      if (R) {
        const double *cR = currentR ? R->coef0 : blendedCoefficients<kNB>(R, wR);
        if (R->nbFieldCount != 4 || !fourFieldSideStatesOf(kNB, cR, gps, K, false, face->UR(0), stride))
          pairedSideStates<kNB>(cR, R->nbFieldCount, gps, K, false, face->UR(0), stride);
      }
      return;
    }
    for (int k = 0; k < face->nbPtGauss(); ++k) {
      const ptGaussInfo &g = *face->pt(k);
      sideValues<kNB>(L, g.fctsL.data(), plainL, wL, face->UL(k));
      if (R) sideValues<kNB>(R, g.fctsR.data(), plainR, wR, face->UR(k));
    }
  };
  if (!R || R->nbFcts == L->nbFcts)
    withBasisSize(L->nbFcts, states);
  else
    states(std::integral_constant<int, 0>{});
}
}  // namespace dgresidual

namespace {

// Point k0 + i's value of lane i of v into p[i stride] for the first count
// lanes.
[[gnu::always_inline]] inline void scatterOct(const Oct &v, int count, double *p, std::size_t stride) {
  if (count == 8) {
    p[0] = v.lo[0];
    p[stride] = v.lo[1];
    p[2 * stride] = v.lo[2];
    p[3 * stride] = v.lo[3];
    p[4 * stride] = v.hi[0];
    p[5 * stride] = v.hi[1];
    p[6 * stride] = v.hi[2];
    p[7 * stride] = v.hi[3];
    return;
  }
  for (int i = 0; i < count; ++i) p[i * stride] = v[i];
}

// One function's terms of a field's three reference gradient components at
// the points of a vector V (eight in an Oct, sixteen in two 512-bit
// vectors): g_c += a col_c[o ..].
template <typename V>
[[gnu::always_inline]] inline void gradientTerm(double a, const double *col0, const double *col1,
                                                const double *col2, std::size_t o, V &g0, V &g1, V &g2) {
  V p;
  loadLanes(p, col0 + o);
  g0 += a * p;
  loadLanes(p, col1 + o);
  g1 += a * p;
  loadLanes(p, col2 + o);
  g2 += a * p;
}

// The physical gradients of the first m fields of a tetrahedron side, eight
// points at a time: each field's reference gradient sum_j c_j grad phi_j
// (the sum over the functions in order from zero, the three components side
// by side, each column a memory operand of its product), then the side's
// constant inverse Jacobian t in the same lanes, (t[3d] g0 + t[3d+1] g1) +
// t[3d+2] g2; component d of field f of point k into U[k stride + 3 f + d].
template <int NB>
[[gnu::always_inline]] inline void laneSimplexGradients(const double *__restrict c, int m, const double *cols,
                                                        int K, int kp, const double *t, double *U,
                                                        std::size_t stride) {
  const double *col1 = cols + static_cast<std::size_t>(NB) * kp, *col2 = col1 + static_cast<std::size_t>(NB) * kp;
  for (int k0 = 0; k0 < K; k0 += 8) {
    const int count = std::min(8, K - k0);
    double *Uk = U + k0 * stride;
    for (int f = 0; f < m; ++f) {
      const double *a = c + f * NB;
      Oct g0{}, g1{}, g2{};
      // Two functions to a turn of the loop (each sum still in order).
      int j = 0;
      for (; j + 2 <= NB; j += 2) {
        gradientTerm(a[j], cols, col1, col2, static_cast<std::size_t>(j) * kp + k0, g0, g1, g2);
        gradientTerm(a[j + 1], cols, col1, col2, static_cast<std::size_t>(j + 1) * kp + k0, g0, g1, g2);
      }
      if (j < NB) gradientTerm(a[j], cols, col1, col2, static_cast<std::size_t>(j) * kp + k0, g0, g1, g2);
      for (int d = 0; d < 3; ++d) {
        Oct x = t[3 * d] * g0;
        x += t[3 * d + 1] * g1;
        x += t[3 * d + 2] * g2;
        scatterOct(x, count, Uk + 3 * f + d, stride);
      }
    }
  }
}


// As laneSimplexGradients, sixteen points at a time in two 512-bit vectors
// while more than eight are left, then eight in one: each point's sums are
// the same operations in the same order (lanes never mix), so the same bits.
// The columns' room past K (the table keeps sixteen more numbers) is read,
// never kept.
template <int NB, typename V16>
[[gnu::always_inline]] inline void wideLaneSimplexGradients(const double *__restrict c, int m, const double *cols,
                                                            int K, int kp, const double *t, double *U,
                                                            std::size_t stride) {
  const double *col1 = cols + static_cast<std::size_t>(NB) * kp, *col2 = col1 + static_cast<std::size_t>(NB) * kp;
  // The points k0 .. k0 + count - 1 in lanes of type V.
  auto block = [&]<typename V>(int k0, int count) __attribute__((always_inline)) {
    double *Uk = U + k0 * stride;
    for (int f = 0; f < m; ++f) {
      const double *a = c + f * NB;
      V g0{}, g1{}, g2{};
      for (int j = 0; j < NB; ++j)
        gradientTerm(a[j], cols, col1, col2, static_cast<std::size_t>(j) * kp + k0, g0, g1, g2);
      for (int d = 0; d < 3; ++d) {
        V x = t[3 * d] * g0;
        x += t[3 * d + 1] * g1;
        x += t[3 * d + 2] * g2;
        double *p = Uk + 3 * f + d;
        for (int i = 0; i < count; ++i) p[i * stride] = x[i];
      }
    }
  };
  int k0 = 0;
  for (; k0 + 8 < K; k0 += 16) block.template operator()<V16>(k0, std::min(16, K - k0));
  if (k0 < K) block.template operator()<Wide8>(k0, K - k0);
}

DG_CLONES_AVX
void simplexGradientsHalves(int nb, const double *c, int m, const double *cols, int K, int kp, const double *t,
                            double *U, std::size_t stride) {
  switch (nb) {
#define DG_CASE(NB)                                                                                            \
  case NB: laneSimplexGradients<NB>(c, m, cols, K, kp, t, U, stride); break;
    DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
}

__attribute__((target("avx512f")))
void simplexGradientsWide(int nb, const double *c, int m, const double *cols, int K, int kp, const double *t,
                          double *U, std::size_t stride) {
  switch (nb) {
#define DG_CASE(NB)                                                                                            \
  case NB: wideLaneSimplexGradients<NB, Wide16>(c, m, cols, K, kp, t, U, stride); break;
    DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
}

// Sixteen points in two vectors where the processor has 512-bit lanes, else
// eight in two halves (the same bits).
void simplexGradientsOf(int nb, const double *c, int m, const double *cols, int K, int kp, const double *t,
                        double *U, std::size_t stride) {
  if (hasWide8Lanes())
    simplexGradientsWide(nb, c, m, cols, K, kp, t, U, stride);
  else
    simplexGradientsHalves(nb, c, m, cols, K, kp, t, U, stride);
}

// The physical gradients of the first m fields of a tetrahedron side at
// every point of the face from its current coefficients, into U + n + 3 i + c
// of each point's states (point k's at U + k stride): each field's reference
// gradient sum_j c_j grad phi_j from the side's gradient columns, then the
// side's inverse Jacobian (the same at every point of an affine cell); false
// (nothing written) when the side has no such columns. Sides of order 3
// keep the unrolled sums over their physical basis gradients (other bits).
bool simplexFaceGradients(const DGBoundaryCell *face, const DGCell *side, const SimplexSideTable &T, bool left,
                          int n, int m, double *U, std::size_t stride) {
  if (!isWideSimplexBasis(side->nbFcts)) return false;
  if (!side->affine || side->jacInverses.size() != 9 || side->dofs->nbFunctions != side->nbFcts) return false;
  const double *cols = simplexGradientColumns(T, face, side, left);
  if (!cols) return false;
  simplexGradientsOf(side->nbFcts, side->dofs->levels[0], m, cols, face->nbPtGauss(), T.kp,
                     side->jacInverses.data(), U + n, stride);
  return true;
}

// The gradients of the nf fields at one face point, as pointGradients<NB>
// forms them (each field's sum of c_j grad phi_j over the functions in order
// from zero, the same products), with lanes across fields and components:
// the first four fields' x, y and z components in three vectors (cq[j]: the
// four fields' coefficients of function j), every other field's three
// components in one. g: the point's basis gradients (function j's at
// g[3 j ..]); writes the first m fields' gradients at out[3 i + d].
template <int NB>
[[gnu::always_inline]] inline void laneFaceGradients(const double *c, const Quad *cq, int nf, int m,
                                                     const double *__restrict g, double *__restrict out) {
  // The loops over the functions unrolled whole: kept as loops, their
  // counters and branches cost nearly as much as the sums.
  int f0 = 0;
  if (nf >= 4) {
    Quad x{0.0, 0.0, 0.0, 0.0}, y = x, z = x;
#pragma GCC unroll 32
    for (int j = 0; j < NB; ++j) {
      const double *gj = g + 3 * j;
      x += gj[0] * cq[j];
      y += gj[1] * cq[j];
      z += gj[2] * cq[j];
    }
    for (int i = 0; i < 4 && i < m; ++i) {
      out[3 * i] = x[i];
      out[3 * i + 1] = y[i];
      out[3 * i + 2] = z[i];
    }
    f0 = 4;
  }
  for (int f = f0; f < m; ++f) {
    const double *a = c + f * NB;
    Quad s{0.0, 0.0, 0.0, 0.0};
#pragma GCC unroll 32
    for (int j = 0; j < NB; ++j) {
      // Function j's three components and a fourth lane unused (the last
      // function's read alone: it may end the array).
      Quad gj;
      if (j + 1 < NB)
        loadQuad(gj, g + 3 * j);
      else
        gj = Quad{g[3 * j], g[3 * j + 1], g[3 * j + 2], 0.0};
      s += gj * a[j];
    }
    out[3 * f] = s[0];
    out[3 * f + 1] = s[1];
    out[3 * f + 2] = s[2];
  }
}

template <int NB>
[[gnu::always_inline]] inline void laneSideGradients(const double *c, int nf, int m, const mVector *g0, std::size_t pointStride, int K, double *U,
                       std::size_t stride) {
  Quad cq[NB];
  if (nf >= 4)
    for (int j = 0; j < NB; ++j) cq[j] = Quad{c[j], c[NB + j], c[2 * NB + j], c[3 * NB + j]};
  static_assert(sizeof(mVector) == 3 * sizeof(double));
  for (int k = 0; k < K; ++k)
    laneFaceGradients<NB>(c, cq, nf, m, reinterpret_cast<const double *>(g0 + k * pointStride), U + k * stride);
}

// The physical gradients of the first m fields of one side at every point
// of the face from its current coefficients, into U + 3 i + d of each
// point's states (point k's at U + k stride), from its basis gradients
// (point k's at g0 + k pointStride): the sums of DGCell::dinterpolate at
// level 0 with the basis sizes of withViscousBasisSize known when compiled
// (false, nothing written, for others), made for processors with the
// widest lanes, the wider ones and any other (the same bits).
DG_CLONES_AVX512_AVX
bool sideGradientsOf(int nb, const double *c, int nf, int m, const mVector *g0, std::size_t pointStride, int K,
                     double *U, std::size_t stride) {
  // (A switch, not withViscousBasisSize's lambda: a lambda would be made for
  // plain processors alone.)
  switch (nb) {
#define DG_CASE(NB)                                                  \
  case NB: laneSideGradients<NB>(c, nf, m, g0, pointStride, K, U, stride); return true;
    DG_CASE(1) DG_CASE(3) DG_CASE(4) DG_CASE(6) DG_CASE(9) DG_CASE(10) DG_CASE(15) DG_CASE(16) DG_CASE(20) DG_CASE(25)
#undef DG_CASE
  default: return false;
  }
}

// The physical gradients of the first m fields of one side at every point
// of the face from its current coefficients, into U + n + 3 i + c of each
// point's states: the sums of DGCell::dinterpolate at level 0 over the face's
// basis gradients of that side, with a common basis size known when
// compiled; false (nothing written) for other sizes and layouts.
bool sideGradientsUnrolled(DGBoundaryCell *face, const DGCell *side, bool left, int n, int m) {
  const int nb = side->nbFcts, K = face->nbPtGauss();
  if (K == 0 || side->dofs->nbFunctions != nb || side->functionSpace->size() != nb) return false;
  if ((left ? face->gradsL(0) : face->gradsR(0)).size() != static_cast<std::size_t>(nb)) return false;
  // Point k's basis gradients at g0 + k pointStride (each point keeps both
  // sides' side by side).
  const mVector *g0 = (left ? face->gradsL(0) : face->gradsR(0)).data();
  const std::size_t pointStride =
      K > 1 ? static_cast<std::size_t>((left ? face->gradsL(1) : face->gradsR(1)).data() - g0) : 0;
  double *U = left ? face->UL(0) : face->UR(0);
  const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
  return sideGradientsOf(nb, side->dofs->levels[0], side->dofs->nbFields, m, g0, pointStride, K, U + n, stride);
}

}  // namespace

void ComputeSolutionOnBothSides::operator()(DGBoundaryCell *face) const {
  if (!faceOfLevel(face, level)) return;
  if (partitionFacesOnly && !face->interProc) return;
  computeFaceStates(face, level, t, size);
  DGCell *L, *R;
  face->sideCells(L, R);
  const int nfL = L->dofs->nbFields;
  // Gradients need room for 4n entries per side.
  if (!withGradients || size < 4 * n) return;
  face->ensureGradientsOnRead();
  std::array<mVector, dgpass::kMaxFields> &G = gradientScratch();
  const int m = std::min(n, nfL);
  // Hexahedron sides with Legendre products: one direction at a time.
  const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
  const FaceTensors *products = L->planar ? nullptr : face->tensors;
  const bool tensorL = products && products->L &&
                       tensorFaceGradients(face, L, *products->L, true, n, m, face->UL(0), stride);
  const bool tensorR = R && products && products->R &&
                       tensorFaceGradients(face, R, *products->R, false, n, m, face->UR(0), stride);
  if (tensorL && (!R || tensorR)) return;
  // Tetrahedron sides from order 4: the reference gradients from columns,
  // eight points at a time, then the side's constant inverse Jacobian.
  const bool simplexL = !tensorL && products && products->simplexL &&
                        simplexFaceGradients(face, L, *products->simplexL, true, n, m, face->UL(0), stride);
  const bool simplexR = R && !tensorR && products && products->simplexR &&
                        simplexFaceGradients(face, R, *products->simplexR, false, n, m, face->UR(0), stride);
  if ((tensorL || simplexL) && (!R || tensorR || simplexR)) return;
  // The passes below read the face's full gradient tables.
  face->ensureGradients();
  // Sides of a common basis size: the same sums with the size known when
  // compiled.
  const bool fastL = !tensorL && !simplexL && sideGradientsUnrolled(face, L, true, n, m);
  const bool fastR = R && !tensorR && !simplexR && sideGradientsUnrolled(face, R, false, n, m);
  if ((tensorL || simplexL || fastL) && (!R || tensorR || simplexR || fastR)) return;
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    if (!tensorL && !simplexL && !fastL) {
      double *UL = face->UL(k);
      L->dinterpolate(G.data(), face->gradsL(k), DGCell::LEVEL0);
      for (int i = 0; i < m; ++i)
        for (int c = 0; c < 3; ++c) UL[n + 3 * i + c] = G[i][c];
    }
    if (R && !tensorR && !simplexR && !fastR) {
      double *UR = face->UR(k);
      R->dinterpolate(G.data(), face->gradsR(k), DGCell::LEVEL0);
      for (int i = 0; i < m; ++i)
        for (int c = 0; c < 3; ++c) UR[n + 3 * i + c] = G[i][c];
    }
  }
}

void ComputeSolutionOnRightSide_InParallel::operator()(DGBoundaryCell *face) const {
  // Only partition faces receive remote states; a face between two local
  // cells keeps the states just computed and leaves both cells active.
  if (!faceOfLevel(face, level) || !face->interProc) return;
  face->getSolutionOnRightSideForTime(t, size);
}

// ---------------------------------------------------------------------------
// Gradient lifting

namespace {

// The lifting of the face's jumps point by point: each side's residual takes
// minus half the jump of every field times the normal derivatives of its
// functions, weighted. With NB (the basis size of both sides, 0 when read at
// run time) the basis loops are unrolled; the terms and their order are the
// same either way.
template <int NB>
void liftJumps(DGBoundaryCell *face, DGCell *L, DGCell *R, int nLrun, int nRrun, bool toLeft, bool toRight,
               int n) {
  const int nL = NB ? NB : nLrun, nR = NB ? NB : nRrun;
  // The normal derivatives of the sides' functions, once for every field.
  thread_local std::vector<double> normalsL, normalsR;
  double fixedL[NB > 0 ? NB : 1], fixedR[NB > 0 ? NB : 1];
  double *normalL = fixedL, *normalR = fixedR;
  if constexpr (NB == 0) {
    if (toLeft && static_cast<int>(normalsL.size()) < nL) normalsL.resize(nL);
    if (toRight && static_cast<int>(normalsR.size()) < nR) normalsR.resize(nR);
    normalL = normalsL.data();
    normalR = normalsR.data();
  }
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    const double *UL = face->UL(k), *UR = face->UR(k);
    if (!UR) continue;
    const mVector &nk = face->normal(k);
    const mVector *gradsL = face->gradsL(k).data(), *gradsR = face->gradsR(k).data();
    const double w = face->jacW(k);
    if (toLeft)
      for (int j = 0; j < nL; ++j) normalL[j] = gradsL[j] * nk;
    if (toRight)
      for (int j = 0; j < nR; ++j) normalR[j] = gradsR[j] * nk;
    for (int i = 0; i < n; ++i) {
      const double d = 0.5 * (UL[i] - UR[i]);
      if (toLeft) {
        double *r = L->rhs.data() + i * nL;
        const double *gn = normalL;
        for (int j = 0; j < nL; ++j) r[j] -= d * gn[j] * w;
      }
      if (toRight) {
        double *r = R->rhs.data() + i * nR;
        const double *gn = normalR;
        for (int j = 0; j < nR; ++j) r[j] -= d * gn[j] * w;
      }
    }
  }
}

// The lifting of a face between two cells of one basis size with lanes:
// each residual entry less each point's term (d gn_j) w of liftJumps in the
// order of the points, eight functions (then four, then one) and up to five
// fields at a time. gn: the normal derivatives of the side's functions at
// the points, point k's at gn + k nbp; d: the half jumps, point k's field i
// at d[k n + i]; w: the points' weights.
template <typename V, int NB, int NF>
[[gnu::always_inline]] inline void liftLanes(const double *gn, int nbp, int K, int n, const double *d,
                                             const double *w, double *rhs, int j) {
  V x[NF];
  for (int f = 0; f < NF; ++f) loadLanes(x[f], rhs + f * NB + j);
  for (int k = 0; k < K; ++k) {
    V g;
    loadLanes(g, gn + static_cast<std::size_t>(k) * nbp + j);
    const double *dk = d + k * n;
    for (int f = 0; f < NF; ++f) x[f] -= g * dk[f] * w[k];
  }
  for (int f = 0; f < NF; ++f) storeLanes(x[f], rhs + f * NB + j);
}

template <int NB, int NF>
[[gnu::always_inline]] inline void liftSideFields(const double *gn, int nbp, int K, int n, const double *d,
                                                  const double *w, double *rhs) {
  constexpr int kOcts = NB / 8 * 8, kQuads = NB / 4 * 4;
  int j = 0;
  for (; j < kOcts; j += 8) liftLanes<Oct, NB, NF>(gn, nbp, K, n, d, w, rhs, j);
  for (; j < kQuads; j += 4) liftLanes<Quad, NB, NF>(gn, nbp, K, n, d, w, rhs, j);
  for (; j < NB; ++j) liftLanes<double, NB, NF>(gn, nbp, K, n, d, w, rhs, j);
}

template <int NB>
[[gnu::always_inline]] inline void liftSide(const double *gn, int nbp, int K, int n, const double *d, const double *w,
                                            double *rhs) {
  int f = 0;
  for (; f + 5 <= n; f += 5) liftSideFields<NB, 5>(gn, nbp, K, n, d + f, w, rhs + f * NB);
  switch (n - f) {
  case 1: liftSideFields<NB, 1>(gn, nbp, K, n, d + f, w, rhs + f * NB); break;
  case 2: liftSideFields<NB, 2>(gn, nbp, K, n, d + f, w, rhs + f * NB); break;
  case 3: liftSideFields<NB, 3>(gn, nbp, K, n, d + f, w, rhs + f * NB); break;
  case 4: liftSideFields<NB, 4>(gn, nbp, K, n, d + f, w, rhs + f * NB); break;
  default: break;
  }
}

// The basis sizes of the lanes below: tetrahedra of orders 2 to 8.
constexpr bool isLiftLaneBasis(int nb) {
  return nb == 10 || nb == 20 || nb == 35 || nb == 56 || nb == 84 || nb == 120 || nb == 165;
}

// Both sides (a null gn: that side takes nothing).
DG_CLONES_AVX512_AVX
void liftLanesOf(int nb, const double *gnL, const double *gnR, int nbp, int K, int n, const double *d,
                 const double *w, double *rhsL, double *rhsR) {
  switch (nb) {
#define DG_CASE(NB)                                          \
  case NB:                                                  \
    if (gnL) liftSide<NB>(gnL, nbp, K, n, d, w, rhsL);       \
    if (gnR) liftSide<NB>(gnR, nbp, K, n, d, w, rhsR);       \
    break;
    DG_CASE(10) DG_CASE(20) DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
}

// The normal derivatives g_j . n_k of one side's nb functions at every point
// k of the face, into gn + k nbp + j: each (gx nx + gy ny) + gz nz as the
// dot product forms it, four functions side by side in lanes.
DG_CLONES_AVX512_AVX
void faceNormalDerivatives(const DGBoundaryCell *face, bool left, int nb, int nbp, double *gn) {
  static_assert(sizeof(mVector) == 3 * sizeof(double));
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    const double *g = reinterpret_cast<const double *>((left ? face->gradsL(k) : face->gradsR(k)).data());
    const mVector &nk = face->normal(k);
    const double nx = nk(0), ny = nk(1), nz = nk(2);
    double *out = gn + static_cast<std::size_t>(k) * nbp;
    int j = 0;
    for (; j + 4 <= nb; j += 4) {
      const double *q = g + 3 * j;
      const Quad x{q[0], q[3], q[6], q[9]}, y{q[1], q[4], q[7], q[10]}, z{q[2], q[5], q[8], q[11]};
      storeQuad(x * nx + y * ny + z * nz, out + j);
    }
    for (; j < nb; ++j) out[j] = g[3 * j] * nx + g[3 * j + 1] * ny + g[3 * j + 2] * nz;
  }
}

// liftJumps with those lanes for a face between two distinct cells of such
// a basis size whose points all have both states.
void liftJumpsInLanes(DGBoundaryCell *face, DGCell *L, DGCell *R, int nb, bool toLeft, bool toRight, int n) {
  const int K = face->nbPtGauss(), nbp = (nb + 7) / 8 * 8;
  thread_local std::vector<double> table;
  const std::size_t rows = static_cast<std::size_t>(K) * nbp;
  const std::size_t need = 2 * rows + static_cast<std::size_t>(K) * (n + 1);
  if (table.size() < need) table.resize(need);
  double *gnL = table.data(), *gnR = gnL + rows, *d = gnR + rows, *w = d + static_cast<std::size_t>(K) * n;
  if (toLeft) faceNormalDerivatives(face, true, nb, nbp, gnL);
  if (toRight) faceNormalDerivatives(face, false, nb, nbp, gnR);
  for (int k = 0; k < K; ++k) {
    const double *UL = face->UL(k), *UR = face->UR(k);
    for (int i = 0; i < n; ++i) d[k * n + i] = 0.5 * (UL[i] - UR[i]);
    w[k] = face->jacW(k);
  }
  liftLanesOf(nb, toLeft ? gnL : nullptr, toRight ? gnR : nullptr, nbp, K, n, d, w, L->rhs.data(),
              R->rhs.data());
}

}  // namespace

void ComputeHigherOrderGradients::operator()(DGBoundaryCell *face) const {
  if (!faceOfLevel(face, level)) return;
  face->ensureGradientsOnRead();
  const auto [L, R, nL, nR, toLeft, toRight] = dgpass::faceSides(face, level);
  // Hexahedral sides with products carrying derivatives: one direction at a
  // time.
  if (R && face->tensors && face->nbPtGauss() > 0 && face->UR(0)) {
    const auto serves = [&](const FaceTensor *F, int nb) {
      return F && F->dims == 3 && !F->dfixed.empty() && F->K == face->nbPtGauss() && F->n1 * F->n1 * F->n1 == nb;
    };
    const FaceTensor *tL = face->tensors->L, *tR = face->tensors->R;
    if ((!toLeft || serves(tL, nL)) && (!toRight || serves(tR, nR))) {
      if (toLeft) tensorFaceLifting(face, *tL, true, n, L->rhs.data());
      if (toRight) tensorFaceLifting(face, *tR, false, n, R->rhs.data());
      return;
    }
  }
  // The passes below read the face's full gradient tables.
  face->ensureGradients();
  if (R && R != L && nL == nR && isLiftLaneBasis(nL) && face->nbPtGauss() > 0 && face->UR(0) &&
      L->rhs.size() >= static_cast<std::size_t>(n) * nL && R->rhs.size() >= static_cast<std::size_t>(n) * nR) {
    // Tetrahedra: the same terms in lanes.
    liftJumpsInLanes(face, L, R, nL, toLeft, toRight, n);
    return;
  }
  DGCell *left = L, *right = R;
  const int sizeL = nL, sizeR = nR;
  const bool intoL = toLeft, intoR = toRight;
  if (!intoR || sizeL == sizeR)
    withViscousBasisSize(sizeL, [&](auto NB) {
      liftJumps<decltype(NB)::value>(face, left, right, sizeL, sizeR, intoL, intoR, n);
    });
  else
    liftJumps<0>(face, left, right, sizeL, sizeR, intoL, intoR, n);
}

namespace {

// Two square work matrices of the correction pass and the room of their
// factorisation, kept between calls and remade only when the basis size
// changes.
class SquareScratch {
public:
  ~SquareScratch() { release(); }
  void ensure(int n) {
    if (n == size) return;
    release();
    a = allocateMatrix(n, n);
    b = allocateMatrix(n, n);
    col.assign(static_cast<std::size_t>(n), 0.0);
    vv.assign(static_cast<std::size_t>(n), 0.0);
    indx.assign(static_cast<std::size_t>(n), 0);
    size = n;
  }
  // b = inverse of a (a is overwritten by its factors): invmat's steps.
  void invert(int n) {
    if (n <= 0) return;
    luDecompose<0>(a, n, indx.data(), vv.data());
    for (int j = 0; j < n; ++j) {
      std::fill(col.begin(), col.end(), 0.0);
      col[j] = 1.0;
      luSolve<0>(a, n, indx.data(), col.data());
      for (int i = 0; i < n; ++i) b[i][j] = col[i];
    }
  }
  double **a = nullptr;
  double **b = nullptr;

private:
  void release() {
    freeMatrix(a);
    freeMatrix(b);
    a = b = nullptr;
    size = 0;
  }
  int size = 0;
  std::vector<double> col, vv;
  std::vector<int> indx;
};

}  // namespace

void ComputeHigherOrderGradientsCorrection::operator()(DGCell *cell) const {
  const int nb = cell->functionSpace->size();
  // A viscous cell keeps its K^-1 (it depends on the cell and its order
  // alone); another cell makes it here each time.
  const double *kinv = nullptr;
  bool symmetric = false;
  static SquareScratch scratch;
  if (auto *viscous = dynamic_cast<DGAnyViscousCell *>(cell)) {
    kinv = viscous->stiffnessInverse();
    symmetric = viscous->stiffnessInverseSymmetric();
  } else {
    scratch.ensure(nb);
    double **K = scratch.a;
    stifnessMatrix(cell->functionSpace, cell->mapping, cell->entity, K, 1.0);
    // The constant function has a zero row and column; fix its entry so that
    // K can be inverted.
    K[0][0] = 1.0;
    scratch.invert(nb);
    kinv = scratch.b[0];  // rows of one block (allocateMatrix)
  }
  applyGradientCorrection(cell, kinv, nb, n, target, symmetric);
}

namespace {

// out(f, j) = row j of K^-1 times field f's residual for G fields at once,
// two rows at a time: 2 G independent sums, each over the functions in order
// (the same bits as one sum at a time), every row read once for all fields.
template <int G>
void correctionRows(const double *kinv, int nb, const double *r, double *out, int outStride) {
  int j = 0;
  for (; j + 2 <= nb; j += 2) {
    const double *row0 = kinv + static_cast<std::size_t>(j) * nb, *row1 = row0 + nb;
    double s0[G] = {}, s1[G] = {};
    for (int l = 0; l < nb; ++l) {
      const double a0 = row0[l], a1 = row1[l];
      for (int t = 0; t < G; ++t) {
        const double x = r[t * nb + l];
        s0[t] += a0 * x;
        s1[t] += a1 * x;
      }
    }
    for (int t = 0; t < G; ++t) {
      out[t * outStride + j] = s0[t];
      out[t * outStride + j + 1] = s1[t];
    }
  }
  for (; j < nb; ++j) {
    const double *row = kinv + static_cast<std::size_t>(j) * nb;
    double s[G] = {};
    for (int l = 0; l < nb; ++l)
      for (int t = 0; t < G; ++t) s[t] += row[l] * r[t * nb + l];
    for (int t = 0; t < G; ++t) out[t * outStride + j] = s[t];
  }
}

// The same for a symmetric K^-1, whose row l is its column l: the rows j ..
// j + W - 1 of G fields side by side in lanes (W = 8, 4, then 1), each lane's
// sum over l in order from zero as above (the same bits), K^-1 read once for
// the G fields.
template <typename V, int G>
[[gnu::always_inline]] inline void symmetricCorrectionLanes(const double *kinv, int nb, const double *r, double *out,
                                                            int outStride, int j) {
  V s[G] = {};
  for (int l = 0; l < nb; ++l) {
    V a;
    loadLanes(a, kinv + static_cast<std::size_t>(l) * nb + j);
    for (int t = 0; t < G; ++t) s[t] += a * r[t * nb + l];
  }
  for (int t = 0; t < G; ++t) storeLanes(s[t], out + t * outStride + j);
}

template <int G>
[[gnu::always_inline]] inline void symmetricCorrectionRows(const double *kinv, int nb, const double *r, double *out,
                                                           int outStride) {
  int j = 0;
  for (; j + 8 <= nb; j += 8) symmetricCorrectionLanes<Oct, G>(kinv, nb, r, out, outStride, j);
  for (; j + 4 <= nb; j += 4) symmetricCorrectionLanes<Quad, G>(kinv, nb, r, out, outStride, j);
  for (; j < nb; ++j) symmetricCorrectionLanes<double, G>(kinv, nb, r, out, outStride, j);
}

// The first m fields (field f's residual at r + f nb, its output at
// out + f outStride), up to five at a time.
DG_CLONES_AVX512_AVX
void symmetricCorrection(const double *kinv, int nb, int m, const double *r, double *out, int outStride) {
  for (int f = 0; f < m;) {
    const double *rf = r + static_cast<std::size_t>(f) * nb;
    double *o = out + static_cast<std::size_t>(f) * outStride;
    switch (std::min(m - f, 5)) {
    case 5: symmetricCorrectionRows<5>(kinv, nb, rf, o, outStride); f += 5; break;
    case 4: symmetricCorrectionRows<4>(kinv, nb, rf, o, outStride); f += 4; break;
    case 3: symmetricCorrectionRows<3>(kinv, nb, rf, o, outStride); f += 3; break;
    case 2: symmetricCorrectionRows<2>(kinv, nb, rf, o, outStride); f += 2; break;
    default: symmetricCorrectionRows<1>(kinv, nb, rf, o, outStride); f += 1; break;
    }
  }
}

}  // namespace

void applyGradientCorrection(DGCell *cell, const double *kinv, int nb, int n, int target, bool symmetric) {
  DG_Dofs *d = cell->dofs;
  if (target < 0 || target >= d->nLevels) throw std::string("gradient correction: no such coefficient level");
  double *out = d->level(target);
  const int m = std::min<int>(n, d->nbFields);
  const int stride = d->nbFunctions;
  if (symmetric) {
    symmetricCorrection(kinv, nb, m, cell->rhs.data(), out, stride);
    return;
  }
  for (int f = 0; f < m;) {
    const double *r = cell->rhs.data() + f * nb;
    double *o = out + f * stride;
    switch (std::min(m - f, 3)) {
    case 3: correctionRows<3>(kinv, nb, r, o, stride); f += 3; break;
    case 2: correctionRows<2>(kinv, nb, r, o, stride); f += 2; break;
    default: correctionRows<1>(kinv, nb, r, o, stride); f += 1; break;
    }
  }
}

void ZeroRHS::operator()(DGCell *cell) const {
  if (!cellOfLevel(cell, level)) return;
  cell->jumpSum = cell->jumpWeight = cell->limiterMeasure = 0.0;
  const std::size_t count =
      std::min(cell->rhs.size(), static_cast<std::size_t>(std::max(n, 0)) * cell->nbFcts);
  std::fill(cell->rhs.begin(), cell->rhs.begin() + count, 0.0);
}
