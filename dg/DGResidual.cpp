// Residual assembly: face states, gradient lifting, volume and face integrals,
// and the spatial operator that runs them in order.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BasisTables.h"
#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGBasisSize.h"
#include "DGCell.h"
#include "DGLimiter.h"
#include "DGPassFilters.h"
#include "FaceTensor.h"
#include "DGParameters.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "EulerLanes.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GaussQuadrature.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "ParUtil.h"
#include "SHF.h"
#include "gEntity.h"
#include "mEntity.h"

using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

namespace {

using dgpass::cellOf;
using dgpass::cellOfLevel;
using dgpass::faceOfLevel;

// Values of the nf fields at a point from coefficients c (nb per field) and
// the basis values phi there.
// Four fields at a time, each summed in the order of its basis functions: the
// four sums are independent, so they proceed side by side.
template <int NB>
[[gnu::always_inline]] inline void pointValues(const double *c, int nf, int nbRun, const double *phi, double *U) {
  const int nb = NB ? NB : nbRun;
  int f = 0;
  for (; f + 4 <= nf; f += 4) {
    const double *c0 = c + f * nb, *c1 = c0 + nb, *c2 = c1 + nb, *c3 = c2 + nb;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int j = 0; j < nb; ++j) {
      const double p = phi[j];
      s0 += c0[j] * p;
      s1 += c1[j] * p;
      s2 += c2[j] * p;
      s3 += c3[j] * p;
    }
    U[f] = s0;
    U[f + 1] = s1;
    U[f + 2] = s2;
    U[f + 3] = s3;
  }
  for (; f < nf; ++f) {
    const double *cf = c + f * nb;
    double s = 0.0;
    for (int j = 0; j < nb; ++j) s += cf[j] * phi[j];
    U[f] = s;
  }
}

// Pairs of doubles: each operation is the scalar one in both entries.
using Pair = double __attribute__((vector_size(16)));

// The first four fields' coefficients c (NB per field) function by
// function, in pairs: fields 0 and 1 of function j at kt[2 j], fields 2 and
// 3 at kt[2 j + 1].
template <int NB>
[[gnu::always_inline]] inline void fieldPairs(const double *c, Pair *kt) {
  for (int j = 0; j < NB; ++j) {
    kt[2 * j] = Pair{c[j], c[NB + j]};
    kt[2 * j + 1] = Pair{c[2 * NB + j], c[3 * NB + j]};
  }
}

// The gradients of the nf fields at a point from coefficients c (NB per
// field; the first four also as pairs kt, see fieldPairs) and the physical
// basis gradients of the functions (function j's components at g[j s],
// g[j s + t] and g[j s + 2 t]). Each field's sum of c_j grad phi_j runs over
// the functions in order from zero, term for term as DGCell::dinterpolate
// sums at level 0: the first four fields in the lanes of pairs, the others
// alone.
template <int NB>
[[gnu::always_inline]] inline void pointGradients(const double *c, const Pair *kt, int nf, const double *g, int s, int t,
                           mVector *grads) {
  int f0 = 0;
  if (nf >= 4) {
    Pair x01{0.0, 0.0}, x23{0.0, 0.0}, y01{0.0, 0.0}, y23{0.0, 0.0}, z01{0.0, 0.0}, z23{0.0, 0.0};
    for (int j = 0; j < NB; ++j) {
      const double *gj = g + j * s;
      const Pair gx{gj[0], gj[0]}, gy{gj[t], gj[t]}, gz{gj[2 * t], gj[2 * t]};
      const Pair k01 = kt[2 * j], k23 = kt[2 * j + 1];
      x01 += gx * k01;
      x23 += gx * k23;
      y01 += gy * k01;
      y23 += gy * k23;
      z01 += gz * k01;
      z23 += gz * k23;
    }
    grads[0] = mVector(x01[0], y01[0], z01[0]);
    grads[1] = mVector(x01[1], y01[1], z01[1]);
    grads[2] = mVector(x23[0], y23[0], z23[0]);
    grads[3] = mVector(x23[1], y23[1], z23[1]);
    f0 = 4;
  }
  for (int f = f0; f < nf; ++f) {
    const double *a = c + f * NB;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (int j = 0; j < NB; ++j) {
      const double *gj = g + j * s;
      sx += gj[0] * a[j];
      sy += gj[t] * a[j];
      sz += gj[2 * t] * a[j];
    }
    grads[f] = mVector(sx, sy, sz);
  }
}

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

inline Pair loadPair(const double *p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(const Pair &v, double *p) { std::memcpy(p, &v, sizeof v); }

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

// The basis rows of a tetrahedron side's face points laid out contiguously
// (see simplexSideTable).
struct SimplexSideTable {
  std::vector<double> columns, rows;
  int kp = 0, nbp = 0;
  // The reference gradients as columns (see simplexGradientColumns), made at
  // the first face that asks; empty when they cannot serve.
  mutable std::vector<double> gradientColumns;
  mutable bool gradientColumnsTried = false;
};

namespace {

// Finds (once after the face's init) the products of its sides.
const FaceTensors *faceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R);

// ---- Faces of tetrahedra from order 4 (bases of 35 to 165 functions), and
// the states and integrals of order 3 (20 functions)
//
// The states and the integrals of the dense per-point loops, each entry
// formed by the same terms in the same order (states: the sum over the
// functions in order from zero; integrals: a residual entry less each
// point's term in the order of the points), with four or eight points
// (states) or eight functions (integrals) side by side in the lanes, which
// neither fuse a product with a sum nor reorder a sum: the same bits.

using Quad = double __attribute__((vector_size(32)));

// (Through references: a vector of four returned by value would change the
// calling convention between the processor variants.)
[[gnu::always_inline]] inline void loadQuad(Quad &v, const double *p) { std::memcpy(&v, p, sizeof v); }

[[gnu::always_inline]] inline void storeQuad(const Quad &v, double *p) { std::memcpy(p, &v, sizeof v); }

// Lanes I0..I3 of the eight of a and b side by side, into out (both
// compilers' forms; a reference, not a returned vector, keeps the calling
// convention of plain processors out of it).
template <int I0, int I1, int I2, int I3>
[[gnu::always_inline]] inline void pickQuad(const Quad &a, const Quad &b, Quad &out) {
#if defined(__clang__)
  out = __builtin_shufflevector(a, b, I0, I1, I2, I3);
#else
  using Lanes = std::int64_t __attribute__((vector_size(32)));
  out = __builtin_shuffle(a, b, Lanes{I0, I1, I2, I3});
#endif
}

// Sums of four fields kept function by function (field f of function j in
// lane f of s[j]) taken into a residual laid out field by field (r[f NB + j]
// +=, or -= with Sub): four functions at a time through a 4 x 4
// transposition, the rest one entry at a time. Each entry takes its own sum
// as alone.
template <int NB, bool Sub>
[[gnu::always_inline]] inline void takeFourFieldSums(const Quad *s, double *r) {
  int j = 0;
  for (; j + 4 <= NB; j += 4) {
    Quad lo01, hi01, lo23, hi23, t[4];
    pickQuad<0, 4, 2, 6>(s[j], s[j + 1], lo01);
    pickQuad<1, 5, 3, 7>(s[j], s[j + 1], hi01);
    pickQuad<0, 4, 2, 6>(s[j + 2], s[j + 3], lo23);
    pickQuad<1, 5, 3, 7>(s[j + 2], s[j + 3], hi23);
    pickQuad<0, 1, 4, 5>(lo01, lo23, t[0]);
    pickQuad<0, 1, 4, 5>(hi01, hi23, t[1]);
    pickQuad<2, 3, 6, 7>(lo01, lo23, t[2]);
    pickQuad<2, 3, 6, 7>(hi01, hi23, t[3]);
    for (int f = 0; f < 4; ++f) {
      Quad x;
      loadQuad(x, r + f * NB + j);
      if constexpr (Sub) x -= t[f];
      else x += t[f];
      storeQuad(x, r + f * NB + j);
    }
  }
  for (; j < NB; ++j)
    for (int f = 0; f < 4; ++f) {
      if constexpr (Sub) r[f * NB + j] -= s[j][f];
      else r[f * NB + j] += s[j][f];
    }
}

// Eight lanes as two four-lane halves: a processor without 512-bit lanes
// runs a 512-bit vector type through a much slower variant, the halves in
// its own lanes.
struct Oct {
  Quad lo, hi;
  [[gnu::always_inline]] Oct &operator+=(const Oct &o) {
    lo += o.lo;
    hi += o.hi;
    return *this;
  }
  [[gnu::always_inline]] Oct &operator-=(const Oct &o) {
    lo -= o.lo;
    hi -= o.hi;
    return *this;
  }
  [[gnu::always_inline]] double operator[](int i) const { return i < 4 ? lo[i] : hi[i - 4]; }
};

[[gnu::always_inline]] inline Oct operator*(double a, const Oct &v) { return Oct{a * v.lo, a * v.hi}; }

[[gnu::always_inline]] inline Oct operator*(const Oct &v, double a) { return Oct{v.lo * a, v.hi * a}; }

[[gnu::always_inline]] inline void loadOct(Oct &v, const double *p) {
  loadQuad(v.lo, p);
  loadQuad(v.hi, p + 4);
}

[[gnu::always_inline]] inline void storeOct(const Oct &v, double *p) {
  storeQuad(v.lo, p);
  storeQuad(v.hi, p + 4);
}

[[gnu::always_inline]] inline void loadLanes(Oct &v, const double *p) { loadOct(v, p); }
[[gnu::always_inline]] inline void loadLanes(Quad &v, const double *p) { loadQuad(v, p); }
[[gnu::always_inline]] inline void loadLanes(double &v, const double *p) { v = *p; }
[[gnu::always_inline]] inline void storeLanes(const Oct &v, double *p) { storeOct(v, p); }
[[gnu::always_inline]] inline void storeLanes(const Quad &v, double *p) { storeQuad(v, p); }
[[gnu::always_inline]] inline void storeLanes(const double &v, double *p) { *p = v; }

constexpr bool isWideSimplexBasis(int nb) { return nb == 35 || nb == 56 || nb == 84 || nb == 120 || nb == 165; }

// Bases whose face states go as the wide ones' (several points at a time,
// from the sides' tables): those and tetrahedra of order 3 (20 functions).
constexpr bool isLaneStateSimplexBasis(int nb) { return nb == 20 || isWideSimplexBasis(nb); }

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

template <int NB, int NF>
[[gnu::always_inline]] inline void columnSideStates(const double *c, const double *cols, int K, int kp,
                                                   double *states, std::size_t stride) {
  int k0 = 0;
  for (; k0 + 4 < K; k0 += 8) columnBlockStates<NB, NF, Oct>(c, cols, K, kp, k0, states, stride);
  if (k0 < K) columnBlockStates<NB, NF, Quad>(c, cols, K, kp, k0, states, stride);
}

// Fields five at a time, then the rest; cols null: from the rows.
template <int NB>
[[gnu::always_inline]] inline void wideFaceSideStates(const double *c, int nf, const ptGaussInfo *gps, int K,
                                                     bool left, const double *cols, int kp, double *states,
                                                     std::size_t stride) {
  const auto group = [&](auto NF, int f) __attribute__((always_inline)) {
    constexpr int kNF = decltype(NF)::value;
    if (cols)
      columnSideStates<NB, kNF>(c + f * NB, cols, K, kp, states + f, stride);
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

__attribute__((target_clones("avx512f", "avx", "default")))
void wideSimplexFaceStates(int nb, const double *c, int nf, const ptGaussInfo *gps, int K, bool left,
                           const double *cols, int kp, double *states, std::size_t stride) {
  switch (nb) {
  case 20: wideFaceSideStates<20>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 35: wideFaceSideStates<35>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 56: wideFaceSideStates<56>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 84: wideFaceSideStates<84>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 120: wideFaceSideStates<120>(c, nf, gps, K, left, cols, kp, states, stride); break;
  case 165: wideFaceSideStates<165>(c, nf, gps, K, left, cols, kp, states, stride); break;
  default: break;
  }
}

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
    const BasisRow &row = left ? face->gaussPoints[k].fctsL : face->gaussPoints[k].fctsR;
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
      cols.assign(3 * static_cast<std::size_t>(nb) * T.kp, 0.0);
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
        const BasisRow &row = left ? face->gaussPoints[k].fctsL : face->gaussPoints[k].fctsR;
        ok = sp.phi.data() == row.data() && static_cast<int>(sp.refGrads.size()) == nb;
        for (int j = 0; j < nb && ok; ++j)
          for (int c = 0; c < 3; ++c) cols[(static_cast<std::size_t>(c) * nb + j) * T.kp + k] = sp.refGrads[j][c];
      }
    }
    if (ok) T.gradientColumns = std::move(cols);
  }
  return T.gradientColumns.empty() ? nullptr : T.gradientColumns.data();
}

// The functions j .. j + W - 1 of the NF fields (W the lanes of V), the
// points in order.
template <typename V, int NB, int NF, bool kLeft>
[[gnu::always_inline]] inline void sideIntegralLanes(const double *const *rows, int K, int n, const double *a,
                                                    double *rhs, int j) {
  V x[NF];
  for (int f = 0; f < NF; ++f) loadLanes(x[f], rhs + f * NB + j);
  for (int k = 0; k < K; ++k) {
    V p;
    loadLanes(p, rows[k] + j);
    const double *ak = a + k * n;
    for (int f = 0; f < NF; ++f) {
      if (kLeft) x[f] -= p * ak[f];
      else x[f] += p * ak[f];
    }
  }
  for (int f = 0; f < NF; ++f) storeLanes(x[f], rhs + f * NB + j);
}

// One side's integrals: the residual entries less (plus, on the right)
// phi_k[j] (JacW_k F_k[f]), the points in order. Up to five fields at a time
// and eight functions (then four, then one) at a time, so that each point's
// row is read once for all the fields. a: the weighted fluxes, point k's at
// a + k n; the group's first field at a and rhs.
template <int NB, int NF, bool kLeft>
[[gnu::always_inline]] inline void wideFaceSideIntegrals(const double *const *rows, int K, int n, const double *a,
                                                        double *rhs) {
  constexpr int kOcts = NB / 8 * 8, kQuads = NB / 4 * 4;
  int j = 0;
  for (; j < kOcts; j += 8) sideIntegralLanes<Oct, NB, NF, kLeft>(rows, K, n, a, rhs, j);
  for (; j < kQuads; j += 4) sideIntegralLanes<Quad, NB, NF, kLeft>(rows, K, n, a, rhs, j);
  for (; j < NB; ++j) sideIntegralLanes<double, NB, NF, kLeft>(rows, K, n, a, rhs, j);
}

template <int NB, bool kLeft>
[[gnu::always_inline]] inline void wideFaceSideIntegrals(const double *const *rows, int K, int n, const double *a,
                                                        double *rhs) {
  int f = 0;
  for (; f + 5 <= n; f += 5) wideFaceSideIntegrals<NB, 5, kLeft>(rows, K, n, a + f, rhs + f * NB);
  switch (n - f) {
  case 1: wideFaceSideIntegrals<NB, 1, kLeft>(rows, K, n, a + f, rhs + f * NB); break;
  case 2: wideFaceSideIntegrals<NB, 2, kLeft>(rows, K, n, a + f, rhs + f * NB); break;
  case 3: wideFaceSideIntegrals<NB, 3, kLeft>(rows, K, n, a + f, rhs + f * NB); break;
  case 4: wideFaceSideIntegrals<NB, 4, kLeft>(rows, K, n, a + f, rhs + f * NB); break;
  default: break;
  }
}

template <int NB>
[[gnu::always_inline]] inline void wideFaceIntegrals(const double *const *rowsL, const double *const *rowsR, int K,
                                                    int n, const double *aL, const double *aR, double *rhsL,
                                                    double *rhsR) {
  if (aL) wideFaceSideIntegrals<NB, true>(rowsL, K, n, aL, rhsL);
  if (aR) wideFaceSideIntegrals<NB, false>(rowsR, K, n, aR, rhsR);
}

// rowsL, rowsR: each point's basis row of either side.
__attribute__((target_clones("avx512f", "avx", "default")))
void wideSimplexFaceIntegrals(int nb, const double *const *rowsL, const double *const *rowsR, int K, int n,
                              const double *aL, const double *aR, double *rhsL, double *rhsR) {
  switch (nb) {
  case 35: wideFaceIntegrals<35>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
  case 56: wideFaceIntegrals<56>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
  case 84: wideFaceIntegrals<84>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
  case 120: wideFaceIntegrals<120>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
  case 165: wideFaceIntegrals<165>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
  default: break;
  }
}

// The functions j .. j + W - 1 of the NF fields from a side's table of rows
// (point k's at rows + k nbp, zero past nb), the points in order; a: the
// weighted fluxes, point k's at a + k n. Past the last eight functions the
// lanes beyond nb run on zeros and are not kept.
template <typename V, int NB, int NF, bool kLeft>
[[gnu::always_inline]] inline void tableIntegralLanes(const double *rows, int nbp, int K, int n, const double *a,
                                                     double *rhs, int j) {
  constexpr int kW = sizeof(V) / sizeof(double);
  constexpr int kLast = NB % kW;
  const bool whole = j + kW <= NB;
  V x[NF];
  for (int f = 0; f < NF; ++f) {
    if (whole) {
      loadLanes(x[f], rhs + f * NB + j);
    } else {
      double part[kW] = {};
      std::memcpy(part, rhs + f * NB + j, kLast * sizeof(double));
      loadLanes(x[f], part);
    }
  }
  const double *row = rows + j;
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k, row += nbp, a += n) {
    V p;
    loadLanes(p, row);
    for (int f = 0; f < NF; ++f) {
      if (kLeft) x[f] -= p * a[f];
      else x[f] += p * a[f];
    }
  }
  for (int f = 0; f < NF; ++f) {
    if (whole) {
      storeLanes(x[f], rhs + f * NB + j);
    } else {
      double part[kW];
      storeLanes(x[f], part);
      std::memcpy(rhs + f * NB + j, part, kLast * sizeof(double));
    }
  }
}

template <int NB, int NF, bool kLeft>
[[gnu::always_inline]] inline void tableSideIntegrals(const double *rows, int nbp, int K, int n, const double *a,
                                                     double *rhs) {
  int j = 0;
  for (; j + 8 <= NB; j += 8) tableIntegralLanes<Oct, NB, NF, kLeft>(rows, nbp, K, n, a, rhs, j);
  if constexpr (NB % 8 > 4) tableIntegralLanes<Oct, NB, NF, kLeft>(rows, nbp, K, n, a, rhs, j);
  else if constexpr (NB % 8 > 0) tableIntegralLanes<Quad, NB, NF, kLeft>(rows, nbp, K, n, a, rhs, j);
}

template <int NB, bool kLeft>
[[gnu::always_inline]] inline void tableSideIntegrals(const double *rows, int nbp, int K, int n, const double *a,
                                                     double *rhs) {
  int f = 0;
  for (; f + 5 <= n; f += 5) tableSideIntegrals<NB, 5, kLeft>(rows, nbp, K, n, a + f, rhs + f * NB);
  switch (n - f) {
  case 1: tableSideIntegrals<NB, 1, kLeft>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 2: tableSideIntegrals<NB, 2, kLeft>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 3: tableSideIntegrals<NB, 3, kLeft>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 4: tableSideIntegrals<NB, 4, kLeft>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  default: break;
  }
}

// The face integrals of wideSimplexFaceIntegrals (the same terms in the same
// order) from the sides' tables of rows: the fluxes (point k's at F + k n on
// the left, F + (K + k) n on the right) weighted by the points' JacW into a
// (2 K n entries), then each side that takes its integrals (toLeft,
// toRight).
__attribute__((target_clones("avx512f", "avx", "default")))
void wideSimplexTableIntegrals(int nb, const ptGaussInfo *gps, int K, int n, const double *F, bool toLeft,
                               bool toRight, const double *rowsL, int nbpL, const double *rowsR, int nbpR, double *a,
                               double *rhsL, double *rhsR) {
  double *__restrict aL = a, *__restrict aR = a + K * n;
  const double *__restrict FL = F, *__restrict FR = F + K * n;
  // The fluxes weighted, a point's fields in lanes where their count is the
  // gas's.
  const auto weigh = [&](auto NF) __attribute__((always_inline)) {
    constexpr int kN = decltype(NF)::value;
    const int m = kN > 0 ? kN : n;
    for (int k = 0; k < K; ++k) {
      const double w = gps[k].JacW;
      for (int f = 0; f < m; ++f) aL[k * m + f] = w * FL[k * m + f];
      if (toRight)
        for (int f = 0; f < m; ++f) aR[k * m + f] = w * FR[k * m + f];
    }
  };
  if (n == 5)
    weigh(std::integral_constant<int, 5>{});
  else
    weigh(std::integral_constant<int, 0>{});
  switch (nb) {
#define DG_CASE(NB)                                                              \
  case NB:                                                                      \
    if (toLeft) tableSideIntegrals<NB, true>(rowsL, nbpL, K, n, aL, rhsL);      \
    if (toRight) tableSideIntegrals<NB, false>(rowsR, nbpR, K, n, aR, rhsR);    \
    break;
    DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
}

// Bases whose faces take fluxes asked point by point (they depend on the
// point) in the lanes below: tetrahedra of orders 2 and 3, hexahedra of
// orders 2 to 8.
constexpr bool isPointFluxLaneBasis(int nb) {
  return nb == 10 || nb == 20 || nb == 27 || nb == 64 || nb == 125 || nb == 216 || nb == 343 || nb == 512 ||
         nb == 729;
}

// The same for the other bases of triangles (orders 1, 2 and 4) and of
// quadrilaterals (orders 1 to 4), whose interior fluxes come in one call
// but depend on the point (the plane viscous law).
constexpr bool isPlanePointFluxLaneBasis(int nb) {
  return nb == 3 || nb == 4 || nb == 6 || nb == 9 || nb == 15 || nb == 16 || nb == 25;
}

// The integrals of such a face once every point's weighted fluxes are known
// (a null aL or aR: that side takes none): each residual entry less (left)
// or plus (right) each point's term in the order of the points, as the loop
// point after point of finishFace makes them, up to five fields and eight
// functions at a time (each point's row read once for the fields).
__attribute__((target_clones("avx512f", "avx", "default")))
void pointFluxLaneIntegrals(int nb, const double *const *rowsL, const double *const *rowsR, int K, int n,
                            const double *aL, const double *aR, double *rhsL, double *rhsR) {
  switch (nb) {
#define DG_CASE(NB)                                                          \
  case NB: wideFaceIntegrals<NB>(rowsL, rowsR, K, n, aL, aR, rhsL, rhsR); break;
    DG_CASE(10) DG_CASE(20) DG_CASE(27) DG_CASE(64) DG_CASE(125) DG_CASE(216) DG_CASE(343) DG_CASE(512)
    DG_CASE(729) DG_CASE(3) DG_CASE(4) DG_CASE(6) DG_CASE(9) DG_CASE(15) DG_CASE(16) DG_CASE(25)
#undef DG_CASE
  default: break;
  }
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
__attribute__((target_clones("avx512f", "avx", "default")))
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

// Values of both sides at every point of a face of the level, at time t, into
// the points' state arrays (at least size entries each).
void computeFaceStates(DGBoundaryCell *face, short level, double t, int size) {
  DGCell *L, *R;
  face->sideCells(L, R);
  const bool plainL = level < 0 || level == face->leftTag;
  const bool plainR = level < 0 || level == face->rightTag;
  const double wL = plainL ? 0.0 : stateWeight(L, t);
  const double wR = (R && !plainR) ? stateWeight(R, t) : 0.0;
  if (face->stateSize < size || face->gaussPoints.empty() || !face->stateBlock || (R && !face->hasRightStates))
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
    wideSimplexFaceStates(L->nbFcts, L->coef0, L->nbFieldCount, face->gaussPoints.data(), K, true,
                          sL ? sL->columns.data() : nullptr, sL ? sL->kp : 0, face->UL(0), stride);
    if (R)
      wideSimplexFaceStates(R->nbFcts, R->coef0, R->nbFieldCount, face->gaussPoints.data(), K, false,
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
      const ptGaussInfo *gps = face->gaussPoints.data();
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
      const ptGaussInfo &g = face->gaussPoints[k];
      sideValues<kNB>(L, g.fctsL.data(), plainL, wL, face->UL(k));
      if (R) sideValues<kNB>(R, g.fctsR.data(), plainR, wR, face->UR(k));
    }
  };
  if (!R || R->nbFcts == L->nbFcts)
    withBasisSize(L->nbFcts, states);
  else
    states(std::integral_constant<int, 0>{});
}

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
// eight points: g_c += a col_c[o ..].
[[gnu::always_inline]] inline void gradientTerm(double a, const double *col0, const double *col1,
                                                const double *col2, std::size_t o, Oct &g0, Oct &g1, Oct &g2) {
  Oct p;
  loadOct(p, col0 + o);
  g0 += a * p;
  loadOct(p, col1 + o);
  g1 += a * p;
  loadOct(p, col2 + o);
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

__attribute__((target_clones("avx512f", "avx", "default")))
void simplexGradientsOf(int nb, const double *c, int m, const double *cols, int K, int kp, const double *t,
                        double *U, std::size_t stride) {
  switch (nb) {
#define DG_CASE(NB)                                                                                            \
  case NB: laneSimplexGradients<NB>(c, m, cols, K, kp, t, U, stride); break;
    DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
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
__attribute__((target_clones("avx512f", "avx", "default")))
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
  face->ensureGradients();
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
    const ptGaussInfo &g = face->gaussPoints[k];
    const double *UL = face->UL(k), *UR = face->UR(k);
    if (!UR) continue;
    const mVector &nk = face->normal(k);
    const mVector *gradsL = face->gradsL(k).data(), *gradsR = face->gradsR(k).data();
    const double w = g.JacW;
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
__attribute__((target_clones("avx512f", "avx", "default")))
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
__attribute__((target_clones("avx512f", "avx", "default")))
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
    w[k] = face->gaussPoints[k].JacW;
  }
  liftLanesOf(nb, toLeft ? gnL : nullptr, toRight ? gnR : nullptr, nbp, K, n, d, w, L->rhs.data(),
              R->rhs.data());
}

}  // namespace

void ComputeHigherOrderGradients::operator()(DGBoundaryCell *face) const {
  if (!faceOfLevel(face, level)) return;
  face->ensureGradients();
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
__attribute__((target_clones("avx512f", "avx", "default")))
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

// The volume points' coordinates a cell keeps (null if it keeps none), and
// point k from them or from the cell's mapping.
inline const double *keptPointCoords(const DGCell *cell, int K) {
  return cell->pointCoords.size() == 3 * static_cast<std::size_t>(K) + 3 ? cell->pointCoords.data() : nullptr;
}
inline mPoint volumePoint(const double *kept, const KORA::Mapping *map, const RulePoint &rp, int k) {
  if (kept) return mPoint(kept[3 * k], kept[3 * k + 1], kept[3 * k + 2]);
  double x, y, z;
  map->eval(rp.u, rp.v, rp.w, x, y, z);
  return mPoint(x, y, z);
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

// The fields the law's lanes may take (the volume passes' blocks hold them).
constexpr int kLaneFields = 8;

// The basis of a tetrahedron of order 2 or 3 at its volume points, for
// passes with points (states) or functions (sums) in lanes.
struct LaneTables {
  int kq = 0, nbq = 0;        // K rounded up to eight, nb to four
  std::vector<double> phiT;   // nb x kq: function j at point k at j kq + k
  std::vector<double> phi;    // K x nbq: the same at k nbq + j
  std::vector<double> grads;  // K x 3 x nbq: reference derivative d of function j at point k at (3 k + d) nbq + j
  std::vector<double> gradsT; // 3 nb x kq: the same at (3 j + d) kq + k
};

const LaneTables &laneTablesOf(const DGCell *cell);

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
__attribute__((target_clones("avx512f", "avx", "default")))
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

// Point data of one cell's inviscid volume pass, grown on demand and reused.
struct InviscidScratch {
  std::vector<double> U;          // K x nbFields states, point by point
  std::vector<mPoint> X;          // K points
  std::vector<mVector> F;         // K x nbFields flux vectors
  std::vector<double> A;          // 4 x K x nbFields: weighted contravariant fluxes and sources
  std::vector<double> S;          // K x nbFields sources
  std::vector<double> P;          // 3 x K x nbFields: the x, y (and z) components of the fluxes, when apart
  std::vector<double> acc;        // one field's sums, when the basis size is known at run time only
  std::vector<double> W;          // partial sums of the collapsed tetrahedron pass (too large for the stack)
  std::vector<double> weights;    // K x nbFields: the rule's weight of each point at each of its fields
  const RulePoint *weightsRule = nullptr;
  int weightsFields = 0, weightsPoints = 0;
  void ensure(int K, int nf) {
    const std::size_t m = static_cast<std::size_t>(K) * nf;
    if (P.size() < 3 * m) P.resize(3 * m);
    if (U.size() < m) U.resize(m);
    if (F.size() < m) F.resize(m);
    if (A.size() < 4 * m) A.resize(4 * m);
    if (S.size() < m) S.resize(m);
    if (X.size() < static_cast<std::size_t>(K)) X.resize(K);
  }
};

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
__attribute__((target_clones("avx512f", "avx", "default")))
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

struct DenseTables {
  int nbp = 0, kp = 0;        // nb and K rounded up to even
  std::vector<double> phiT;   // nb x kp: function j at point k at j kp + k
  std::vector<double> phi;    // K x nbp: the same at k nbp + j
  std::vector<double> grads;  // K x 3 x nbp: reference derivative d of function j at point k at (3 k + d) nbp + j
};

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
__attribute__((target_clones("avx512f", "avx", "default")))
bool fourFieldStatesOf(int nb, int K, const double *phi, int nbp, const double *c, double *U) {
  switch (nb * 1000 + K) {
  case 3003: fourFieldStates<3, 3>(phi, nbp, c, U); return true;
  case 6006: fourFieldStates<6, 6>(phi, nbp, c, U); return true;
  case 10012: fourFieldStates<10, 12>(phi, nbp, c, U); return true;
  case 15025: fourFieldStates<15, 25>(phi, nbp, c, U); return true;
  default: return false;
  }
}

__attribute__((target_clones("avx512f", "avx", "default")))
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
__attribute__((target_clones("avx512f", "avx", "default")))
bool tetLaneStatesOf(int nb, int K, const double *phiT, int kq, const double *c0, int nf, double *U) {
  switch (nb * 1000 + K) {
#define DG_CASE(B, Q)                                                                                                  \
  case B * 1000 + Q: laneStates<B, Q>(phiT, kq, c0, nf, U); return true;
    DG_TET_LANE_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

__attribute__((target_clones("avx512f", "avx", "default")))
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

constexpr int kWideGroup = 4;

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
__attribute__((target_clones("avx512f", "avx", "default")))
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

__attribute__((target_clones("avx512f", "avx", "default")))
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

// The cells a grouped sweep holds back, all of one basis, rule and field
// count, with the pass's settings (one group per thread).
struct WideGroup {
  DGCell *cells[kWideGroup] = {};
  int count = 0;
  const DenseTables *tables = nullptr;
  int nf = 0, n = 0;
  const ConservationLaw *law = nullptr;
  bool needPoints = false, source = false;
  InviscidScratch s[kWideGroup];
};

WideGroup &wideGroup() {
  thread_local WideGroup g;
  return g;
}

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

// ---- Sum factorisation on tetrahedra
//
// From order kTetFactorFrom the volume rule of a tetrahedron is the
// collapsed product rule: point (i, j, l) at u = (1 + a_i)/2,
// v = (1 + b_j)/2 (1 - u), w = (1 + c_l)/2 (1 - u - v), a, b and c the
// Gauss-Legendre nodes. In these coordinates the products
//   psi_pqr = L_p(c) [((1 - b)/2)^p J_q^(2p+1)(b)] [((1 - a)/2)^(p+q) J_r^(2p+2q+2)(a)]
// of degree p + q + r = d are an orthogonal basis of the polynomials of
// degree d orthogonal to all of lower degree, so each orthonormal function
// of degree d is a fixed combination of them (one small matrix per degree,
// found once by projection with the rule, which is exact for the products
// of two of them). The states then go coefficients -> product coefficients
// -> one direction at a time (a, then b, then c), and the integrals the same
// way back, the contravariant fluxes first turned to the collapsed
// coordinates (the chain rule through the collapsed map): about a tenth of
// the operations of the dense pass at order 8.

constexpr int kTetFactorFrom = 4;

// Jacobi polynomials P_k^(alpha,0) at x, k = 0..n, and their derivatives
// (alpha = 0: Legendre).
void jacobiWithDerivative(int n, int alpha, double x, double *f, double *df) {
  f[0] = 1.0;
  df[0] = 0.0;
  if (n == 0) return;
  f[1] = 0.5 * ((alpha + 2.0) * x + alpha);
  df[1] = 0.5 * (alpha + 2.0);
  for (int k = 2; k <= n; ++k) {
    const double a1 = 2.0 * k * (k + alpha) * (2.0 * k + alpha - 2.0);
    const double a2 = (2.0 * k + alpha - 1.0) * alpha * alpha;
    const double a3 = (2.0 * k + alpha - 2.0) * (2.0 * k + alpha - 1.0) * (2.0 * k + alpha);
    const double a4 = 2.0 * (k + alpha - 1.0) * (k - 1.0) * (2.0 * k + alpha);
    f[k] = ((a2 + a3 * x) * f[k - 1] - a4 * f[k - 2]) / a1;
    df[k] = ((a2 + a3 * x) * df[k - 1] + a3 * f[k - 1] - a4 * df[k - 2]) / a1;
  }
}

struct TetFactorTables {
  bool usable = false;
  int P = 0, N = 0;
  // c: Lc[p N + l] = L_p(c_l), dLc its derivative.
  std::vector<double> Lc, dLc;
  // b, per pair pq (p, then q <= P - p): Hb[pq N + j] and its derivative.
  std::vector<double> Hb, dHb;
  // a, per product t (pairs in order, r = 0..P - p - q within each):
  // Ja[t N + i] and its derivative, each product scaled to unit norm.
  std::vector<double> Ja, dJa;
  std::vector<int> pairP, pairFirst;  // p and first product of each pair
  // The degree blocks: products of degree d (blockProducts[blockStart[d] ..]),
  // and C_d (s x s, row: function first_d + k, column: product).
  std::vector<int> blockStart, blockProducts;
  std::vector<std::size_t> blockMatrix;
  std::vector<double> C, CT;  // CT: each block transposed
  // Chain-rule factors: 1/(1 - u) at i, 1 + b at j, 1/(1 - u - v) at (i, j), 1 + c at l.
  std::vector<double> inv1u, onePb, inv1uv, onePc;
  // Lc, dLc, Hb, dHb, Ja and dJa with each entry repeated four times (one
  // entry per lane of the four-field sums).
  std::vector<double> LcQ, dLcQ, HbQ, dHbQ, JaQ, dJaQ;
  // Ja and dJa with each product's row padded with zeros to a multiple of
  // four points (four columns' i in lanes).
  std::vector<double> JaI, dJaI;
};

// The tables of a tetrahedron cell of order P whose rule is the collapsed
// product rule of N points per direction; unusable (the cell then takes the
// dense pass) when the rule or the basis is not the one described above.
TetFactorTables makeTetFactorTables(const DGCell *cell, int P, int N) {
  TetFactorTables T;
  T.P = P;
  T.N = N;
  const int nb = (P + 1) * (P + 2) * (P + 3) / 6, K = N * N * N;
  if (cell->nbFcts != nb || cell->nbPtGauss() != K) return T;
  double *x, *gw;
  KORA::GaussLegendre1D(N, &x, &gw);
  const RulePoint *rule = cell->rule;
  std::vector<double> oneMinusU(N), oneMinusUV(N * N);
  for (int i = 0; i < N; ++i) {
    const double u = (1.0 + x[i]) * 0.5;
    oneMinusU[i] = 1.0 - u;
    for (int j = 0; j < N; ++j) {
      const double v = (1.0 + x[j]) * 0.5 * (1.0 - u);
      oneMinusUV[i * N + j] = 1.0 - u - v;
      for (int l = 0; l < N; ++l) {
        const double w = (1.0 + x[l]) * 0.5 * (1.0 - u - v);
        const RulePoint &r = rule[(i * N + j) * N + l];
        if (std::fabs(r.u - u) > 1e-14 || std::fabs(r.v - v) > 1e-14 || std::fabs(r.w - w) > 1e-14) return T;
      }
    }
  }
  std::vector<double> f(P + 1), df(P + 1);
  T.Lc.resize((P + 1) * N);
  T.dLc.resize((P + 1) * N);
  for (int l = 0; l < N; ++l) {
    jacobiWithDerivative(P, 0, x[l], f.data(), df.data());
    for (int p = 0; p <= P; ++p) {
      T.Lc[p * N + l] = f[p];
      T.dLc[p * N + l] = df[p];
    }
  }
  // ((1 - y)/2)^e J_k^(alpha)(y) and its derivative.
  auto collapsed = [&](int e, int alpha, int k, double y, double &value, double &slope) {
    jacobiWithDerivative(k, alpha, y, f.data(), df.data());
    const double h = 0.5 * (1.0 - y);
    const double he = std::pow(h, e);
    value = he * f[k];
    slope = he * df[k] - (e > 0 ? 0.5 * e * std::pow(h, e - 1) * f[k] : 0.0);
  };
  std::vector<int> tP, tQ, tR;
  for (int p = 0; p <= P; ++p)
    for (int q = 0; q <= P - p; ++q) {
      T.pairP.push_back(p);
      T.pairFirst.push_back(static_cast<int>(tP.size()));
      for (int r = 0; r <= P - p - q; ++r) {
        tP.push_back(p);
        tQ.push_back(q);
        tR.push_back(r);
      }
    }
  const int NP = static_cast<int>(T.pairP.size());
  T.Hb.resize(NP * N);
  T.dHb.resize(NP * N);
  for (int pq = 0; pq < NP; ++pq) {
    const int t = T.pairFirst[pq];
    for (int j = 0; j < N; ++j) collapsed(tP[t], 2 * tP[t] + 1, tQ[t], x[j], T.Hb[pq * N + j], T.dHb[pq * N + j]);
  }
  T.Ja.resize(nb * N);
  T.dJa.resize(nb * N);
  std::vector<int> pairOf(nb);
  for (int pq = 0; pq < NP; ++pq)
    for (int t = T.pairFirst[pq]; t < nb && (pq + 1 == NP || t < T.pairFirst[pq + 1]); ++t) pairOf[t] = pq;
  for (int t = 0; t < nb; ++t) {
    const int e = tP[t] + tQ[t];
    for (int i = 0; i < N; ++i) collapsed(e, 2 * e + 2, tR[t], x[i], T.Ja[t * N + i], T.dJa[t * N + i]);
  }
  auto product = [&](int t, int m) {
    const int i = m / (N * N), j = (m / N) % N, l = m % N;
    return T.Lc[tP[t] * N + l] * T.Hb[pairOf[t] * N + j] * T.Ja[t * N + i];
  };
  for (int t = 0; t < nb; ++t) {
    double norm = 0.0;
    for (int m = 0; m < K; ++m) norm += rule[m].weight * product(t, m) * product(t, m);
    const double scale = 1.0 / std::sqrt(norm);
    for (int i = 0; i < N; ++i) {
      T.Ja[t * N + i] *= scale;
      T.dJa[t * N + i] *= scale;
    }
  }
  // The blocks: each function's combination by projection with the rule.
  for (int d = 0; d <= P; ++d) {
    T.blockStart.push_back(static_cast<int>(T.blockProducts.size()));
    for (int t = 0; t < nb; ++t)
      if (tP[t] + tQ[t] + tR[t] == d) T.blockProducts.push_back(t);
  }
  T.blockStart.push_back(nb);
  for (int d = 0; d <= P; ++d) {
    const int first = d * (d + 1) * (d + 2) / 6, s = (d + 1) * (d + 2) / 2;
    T.blockMatrix.push_back(T.C.size());
    for (int k = 0; k < s; ++k)
      for (int jj = 0; jj < s; ++jj) {
        const int t = T.blockProducts[T.blockStart[d] + jj];
        double c = 0.0;
        for (int m = 0; m < K; ++m) c += rule[m].weight * cell->gaussPoints[m].phi[first + k] * product(t, m);
        T.C.push_back(c);
      }
  }
  T.CT.resize(T.C.size());
  for (int d = 0; d <= P; ++d) {
    const int s = (d + 1) * (d + 2) / 2;
    const std::size_t o = T.blockMatrix[d];
    for (int k = 0; k < s; ++k)
      for (int jj = 0; jj < s; ++jj) T.CT[o + jj * s + k] = T.C[o + k * s + jj];
  }
  auto four = [](const std::vector<double> &a, std::vector<double> &q) {
    q.resize(4 * a.size());
    for (std::size_t k = 0; k < a.size(); ++k) q[4 * k] = q[4 * k + 1] = q[4 * k + 2] = q[4 * k + 3] = a[k];
  };
  four(T.Lc, T.LcQ);
  four(T.dLc, T.dLcQ);
  four(T.Hb, T.HbQ);
  four(T.dHb, T.dHbQ);
  four(T.Ja, T.JaQ);
  four(T.dJa, T.dJaQ);
  const int NI = (N + 3) / 4 * 4;
  T.JaI.assign(nb * NI, 0.0);
  T.dJaI.assign(nb * NI, 0.0);
  for (int t = 0; t < nb; ++t)
    for (int i = 0; i < N; ++i) {
      T.JaI[t * NI + i] = T.Ja[t * N + i];
      T.dJaI[t * NI + i] = T.dJa[t * N + i];
    }
  T.inv1u.resize(N);
  T.onePb.resize(N);
  T.onePc.resize(N);
  T.inv1uv.resize(N * N);
  for (int i = 0; i < N; ++i) {
    T.inv1u[i] = 1.0 / oneMinusU[i];
    T.onePb[i] = 1.0 + x[i];
    T.onePc[i] = 1.0 + x[i];
    for (int j = 0; j < N; ++j) T.inv1uv[i * N + j] = 1.0 / oneMinusUV[i * N + j];
  }
  // The combinations must give back the basis, values and reference
  // gradients, at every point of the rule.
  double maxValue = 0.0, maxGrad = 0.0, errValue = 0.0, errGrad = 0.0;
  for (int m = 0; m < K; ++m) {
    const int i = m / (N * N), j = (m / N) % N, l = m % N;
    const vptGaussInfo &g = cell->gaussPoints[m];
    for (int d = 0; d <= P; ++d) {
      const int first = d * (d + 1) * (d + 2) / 6, s = (d + 1) * (d + 2) / 2;
      const double *Cd = T.C.data() + T.blockMatrix[d];
      for (int k = 0; k < s; ++k) {
        double v = 0.0, da = 0.0, db = 0.0, dc = 0.0;
        for (int jj = 0; jj < s; ++jj) {
          const int t = T.blockProducts[T.blockStart[d] + jj], pq = pairOf[t];
          const double c = Cd[k * s + jj];
          const double L = T.Lc[tP[t] * N + l], H = T.Hb[pq * N + j], J = T.Ja[t * N + i];
          v += c * L * H * J;
          da += c * L * H * T.dJa[t * N + i];
          db += c * L * T.dHb[pq * N + j] * J;
          dc += c * T.dLc[tP[t] * N + l] * H * J;
        }
        const double gu = 2.0 * da + T.onePb[j] * T.inv1u[i] * db + T.onePc[l] * T.inv1uv[i * N + j] * dc;
        const double gv = 2.0 * T.inv1u[i] * db + T.onePc[l] * T.inv1uv[i * N + j] * dc;
        const double gz = 2.0 * T.inv1uv[i * N + j] * dc;
        const mVector &G = g.refGrads[first + k];
        maxValue = std::max(maxValue, std::fabs(g.phi[first + k]));
        errValue = std::max(errValue, std::fabs(v - g.phi[first + k]));
        maxGrad = std::max({maxGrad, std::fabs(G[0]), std::fabs(G[1]), std::fabs(G[2])});
        errGrad = std::max({errGrad, std::fabs(gu - G[0]), std::fabs(gv - G[1]), std::fabs(gz - G[2])});
      }
    }
  }
  T.usable = errValue <= 1e-11 * maxValue && errGrad <= 1e-11 * maxGrad;
  return T;
}

const TetFactorTables &tetFactorTablesOf(const DGCell *cell, int P, int N) {
  return tablePerRule<TetFactorTables>(cell->rule, cell->getFunctionSpace(), cell->nbFcts,
                                       [cell, P, N] { return makeTetFactorTables(cell, P, N); });
}

// The collapsed-rule tables of a curved tetrahedron of orders kTetFactorFrom
// to 8 on its rule of P + 2 or P + 3 points per direction, with its order P
// and that count N; null for other cells.
const TetFactorTables *tetFactorTablesFor(const DGCell *cell, int &P, int &N) {
  if (cell->planar || !isWideSimplexBasis(cell->nbFcts)) return nullptr;
  P = cell->getFunctionSpace()->order();
  if (P < kTetFactorFrom || (P + 1) * (P + 2) * (P + 3) / 6 != cell->nbFcts) return nullptr;
  const int K = cell->nbPtGauss();
  N = P + 2;
  if (N * N * N != K) N = P + 3;
  if (N * N * N != K) return nullptr;
  const TetFactorTables &T = tetFactorTablesOf(cell, P, N);
  return T.usable ? &T : nullptr;
}

// Four fields side by side in lanes (field f0 + w in lane w): each lane
// takes the scalar operations of its field.
struct FieldLanes {
  using V = Quad;
  static constexpr int W = 4;
  [[gnu::always_inline]] static void load(V &v, const double *p) { loadQuad(v, p); }
  [[gnu::always_inline]] static void store(const V &v, double *p) { storeQuad(v, p); }
};

// The states' sums along a of four fields (some 16 KB at order 8), kept in
// the scratch of the pass (InviscidScratch::W), not on the stack, which a
// small stack limit (ulimit -s) would not hold; the other partial sums of
// the collapsed passes (a few KB) stay on the stack.
template <int P, int N>
struct TetStateWork {
  static constexpr int NP = (P + 1) * (P + 2) / 2;
  double g1[NP * N * 4];
};



// f(degree) for the degrees B to P, each given as a constant: the degree
// blocks' loops then run to sizes known when compiled.
template <int P, int B = 0, class F>
[[gnu::always_inline]] inline void forEachDegree(F &&f) {
  if constexpr (B <= P) {
    f(std::integral_constant<int, B>{});
    forEachDegree<P, B + 1>(f);
  }
}

// Coefficients as coefficients d of the collapsed-coordinate products,
// degree block by degree block: d[prod] = sum over k of c_k C_b[k][jj].
// coef(i, ck) sets ck to coefficient i: one field's number, or four fields'
// lanes (given back through a reference, not returned: no vector in the ABI).
template <int P, class V, class Coef>
[[gnu::always_inline]] inline void tetProducts(const TetFactorTables &T, Coef coef, V *d) {
  const int *blockStart = T.blockStart.data(), *blockProducts = T.blockProducts.data();
  forEachDegree<P>([&](auto degree) __attribute__((always_inline)) {
    constexpr int b = decltype(degree)::value;
    constexpr int first = b * (b + 1) * (b + 2) / 6, sz = (b + 1) * (b + 2) / 2;
    const double *Cb = T.C.data() + T.blockMatrix[b];
    V e[sz];
    for (int jj = 0; jj < sz; ++jj) e[jj] = V{};
    for (int k = 0; k < sz; ++k) {
      V ck;
      coef(first + k, ck);
      const double *row = Cb + k * sz;
      for (int jj = 0; jj < sz; ++jj) e[jj] += ck * row[jj];
    }
    const int *prod = blockProducts + blockStart[b];
    for (int jj = 0; jj < sz; ++jj) d[prod[jj]] = e[jj];
  });
}

// One field's coefficients c.
template <int P>
[[gnu::always_inline]] inline void tetProductCoefficients(const TetFactorTables &T, const double *c, double *d) {
  tetProducts<P>(T, [c](int i, double &ck) { ck = c[i]; }, d);
}

// Four fields' coefficients from f0 on, in lanes.
template <int P>
[[gnu::always_inline]] inline void tetFactorProducts(const TetFactorTables &T, const double *c0, int f0,
                                                     FieldLanes::V *d) {
  using V = FieldLanes::V;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *c = c0 + f0 * NB;
  tetProducts<P>(T, [c](int i, V &ck) { ck = V{c[i], c[NB + i], c[2 * NB + i], c[3 * NB + i]}; }, d);
}

// Point l of a column's states along c: acc = sum over p of L_p(c_l) g[p].
template <int P, int N>
[[gnu::always_inline]] inline void tetStateAlongC(const double *Lc, int l, const FieldLanes::V *g,
                                                  FieldLanes::V &acc) {
  using V = FieldLanes::V;
  acc = V{};
#pragma GCC unroll 16
  for (int p = 0; p <= P; ++p) {
    V L;
    FieldLanes::load(L, Lc + (p * N + l) * FieldLanes::W);
    acc += L * g[p];
  }
}

// One column's sums along c (see tetFactorFieldSums): its collapsed
// components xa, xb, xc and sources xs against L_p and its derivative, for
// every p at z1[p], z2[p], z3[p].
template <int P, int N, bool Source>
[[gnu::always_inline]] inline void tetSumsAlongC(const double *Lc, const double *dLc, const FieldLanes::V *xa,
                                                 const FieldLanes::V *xb, const FieldLanes::V *xc,
                                                 const FieldLanes::V *xs, FieldLanes::V *z1, FieldLanes::V *z2,
                                                 FieldLanes::V *z3) {
  using V = FieldLanes::V;
  constexpr int W = FieldLanes::W;
  for (int p = 0; p <= P; ++p) {
    V y1 = V{}, y2 = V{}, y3 = V{};
#pragma GCC unroll 16
    for (int l = 0; l < N; ++l) {
      V L, dL;
      FieldLanes::load(L, Lc + (p * N + l) * W);
      FieldLanes::load(dL, dLc + (p * N + l) * W);
      if constexpr (Source)
        y1 += dL * xc[l] + L * xs[l];
      else
        y1 += dL * xc[l];
      y2 += L * xb[l];
      y3 += L * xa[l];
    }
    z1[p] = y1;
    z2[p] = y2;
    z3[p] = y3;
  }
}

// Pair pq's (of degree p in a) sums along b over the columns' sums along c
// (j in order): s1 = sum of Hb z1 + dHb z2, s2 = sum of Hb z3.
template <int P, int N>
[[gnu::always_inline]] inline void tetSumsAlongB(const double *Hb, const double *dHb, int pq, int p,
                                                 const FieldLanes::V (*z1)[P + 1], const FieldLanes::V (*z2)[P + 1],
                                                 const FieldLanes::V (*z3)[P + 1], FieldLanes::V &s1,
                                                 FieldLanes::V &s2) {
  using V = FieldLanes::V;
  constexpr int W = FieldLanes::W;
  s1 = V{};
  s2 = V{};
#pragma GCC unroll 16
  for (int j = 0; j < N; ++j) {
    V h, dh;
    FieldLanes::load(h, Hb + (pq * N + j) * W);
    FieldLanes::load(dh, dHb + (pq * N + j) * W);
    s1 += h * z1[j][p] + dh * z2[j][p];
    s2 += h * z3[j][p];
  }
}

// Integrals against the products r (four fields' lanes or one field's
// numbers) back to the orthonormal functions, degree block by degree block:
// o[k] = sum over jj of r[prod jj] CT_b[jj][k], handed to out(first, o) (the
// block's first function, its sz sums).
template <int P, class V, class Out>
[[gnu::always_inline]] inline void tetOrthonormalSums(const TetFactorTables &T, const V *r, Out out) {
  const int *blockStart = T.blockStart.data(), *blockProducts = T.blockProducts.data();
  forEachDegree<P>([&](auto degree) __attribute__((always_inline)) {
    constexpr int b = decltype(degree)::value;
    constexpr int first = b * (b + 1) * (b + 2) / 6, sz = (b + 1) * (b + 2) / 2;
    const double *Cb = T.CT.data() + T.blockMatrix[b];
    const int *prod = blockProducts + blockStart[b];
    V o[sz];
    for (int k = 0; k < sz; ++k) o[k] = V{};
    for (int jj = 0; jj < sz; ++jj) {
      const V v = r[prod[jj]];
      const double *col = Cb + jj * sz;
      for (int k = 0; k < sz; ++k) o[k] += v * col[k];
    }
    out(first, std::integral_constant<int, sz>{}, o);
  });
}

// The states of four fields from f0 on (see tetFactorStates): the product
// coefficients, the sums along a for every pair (p, q), then one i at a
// time the sums along b of its columns (i, j) and column by column the sums
// along c, each column's N points written at once. Every entry takes the
// terms of the grid-by-grid order in the same order: the bits of one field
// at a time over whole grids.
template <int P, int N>
[[gnu::always_inline]] inline void tetFactorFieldStates(const TetFactorTables &T, const double *c0, int f0, int nf,
                                                        double *U, double *work) {
  using Lanes = FieldLanes;
  using V = Lanes::V;
  constexpr int W = Lanes::W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *Lc = T.LcQ.data(), *Hb = T.HbQ.data();
  const double *Ja = T.JaQ.data();
  TetStateWork<P, N> &wk = *reinterpret_cast<TetStateWork<P, N> *>(work);
  double *g1 = wk.g1;
  V d[NB];
  tetFactorProducts<P>(T, c0, f0, d);
  // Along a: g1[pq][i] = sum over r of Ja_t(a_i) d_t.
  {
    int pq = 0, t0 = 0;
    for (int p = 0; p <= P; ++p)
      for (int q = 0; q <= P - p; ++q, ++pq) {
        const int t1 = t0 + P - p - q + 1;
        for (int i = 0; i < N; ++i) {
          V acc = V{};
          for (int t = t0; t < t1; ++t) {
            V J;
            Lanes::load(J, Ja + (t * N + i) * W);
            acc += d[t] * J;
          }
          Lanes::store(acc, g1 + (pq * N + i) * W);
        }
        t0 = t1;
      }
  }
  // Along b for every column (i, j) of an i, each p's sums with its g1
  // entries held across the j, then along c column by column.
  for (int i = 0; i < N; ++i) {
    V g2[N][P + 1];
    int pq0 = 0;
    forEachDegree<P>([&](auto degree) __attribute__((always_inline)) {
      constexpr int p = decltype(degree)::value, nq = P - p + 1;
      V g[nq];
      for (int q = 0; q < nq; ++q) Lanes::load(g[q], g1 + ((pq0 + q) * N + i) * W);
#pragma GCC unroll 16
      for (int j = 0; j < N; ++j) {
        V acc = V{};
        for (int q = 0; q < nq; ++q) {
          V h;
          Lanes::load(h, Hb + ((pq0 + q) * N + j) * W);
          acc += h * g[q];
        }
        g2[j][p] = acc;
      }
      pq0 += nq;
    });
    for (int j = 0; j < N; ++j) {
      double *u = U + static_cast<std::size_t>((i * N + j) * N) * nf + f0;
#pragma GCC unroll 16
      for (int l = 0; l < N; ++l) {
        V acc;
        tetStateAlongC<P, N>(Lc, l, g2[j], acc);
        Lanes::store(acc, u + static_cast<std::size_t>(l) * nf);
      }
    }
  }
}

// The states of field f alone, four columns' i side by side in the lanes of
// a vector (i0 + w in lane w, the lanes past N on zeros of the tables and
// not kept): the product coefficients, the sums along a, then column by
// column the sums along b and c as in tetFactorFieldStates, each lane's N
// points written at once. Every entry takes the terms of the four-field
// pass in the same order: the bits of a field in a group.
template <int P, int N>
[[gnu::always_inline]] inline void tetColumnFieldStates(const TetFactorTables &T, const double *c0, int f, int nf,
                                                        double *U) {
  using V = Quad;
  constexpr int W = 4, G = (N + W - 1) / W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *Lc = T.LcQ.data(), *Hb = T.HbQ.data();
  const double *Ja = T.JaI.data();
  double d[NB];
  tetProductCoefficients<P>(T, c0 + f * NB, d);
  forEachDegree<G - 1>([&](auto group) __attribute__((always_inline)) {
    constexpr int i0 = decltype(group)::value * W, nv = N - i0 < W ? N - i0 : W;
    // Along a: g1[pq] = sum over r of Ja_t(a_i) d_t, the i in lanes.
    constexpr int NP = (P + 1) * (P + 2) / 2;
    V g1[NP];
    {
      int pq = 0, t0 = 0;
      for (int p = 0; p <= P; ++p)
        for (int q = 0; q <= P - p; ++q, ++pq) {
          const int t1 = t0 + P - p - q + 1;
          V acc = V{};
          for (int t = t0; t < t1; ++t) {
            V J;
            loadQuad(J, Ja + t * (G * W) + i0);
            acc += d[t] * J;
          }
          g1[pq] = acc;
          t0 = t1;
        }
    }
    double *u[W];
    for (int w = 0; w < W; ++w) u[w] = U + static_cast<std::size_t>((w < nv ? i0 + w : i0) * N * N) * nf + f;
    for (int j = 0; j < N; ++j) {
      // Along b.
      V g2[P + 1];
      int pq0 = 0;
      forEachDegree<P>([&](auto degree) __attribute__((always_inline)) {
        constexpr int p = decltype(degree)::value, nq = P - p + 1;
        V acc = V{};
        for (int q = 0; q < nq; ++q) {
          V h;
          loadQuad(h, Hb + ((pq0 + q) * N + j) * W);
          acc += h * g1[pq0 + q];
        }
        g2[p] = acc;
        pq0 += nq;
      });
      // Along c, the lanes' points written one by one.
#pragma GCC unroll 16
      for (int l = 0; l < N; ++l) {
        V acc;
        tetStateAlongC<P, N>(Lc, l, g2, acc);
        const std::size_t x = static_cast<std::size_t>(j * N + l) * nf;
#pragma GCC unroll 4
        for (int w = 0; w < nv; ++w) u[w][x] = acc[w];
      }
    }
  });
}

// The states of the nf fields (coefficients c0, field f's at f NB) at the
// K points, point k's at U + k nf: four fields at a time in lanes, the rest
// one by one with four columns' i in lanes.
template <int P, int N>
[[gnu::always_inline]] inline void tetFactorStates(const TetFactorTables &T, const double *c0, int nf, double *U,
                                                   double *work) {
  int f = 0;
  for (; f + 4 <= nf; f += 4) tetFactorFieldStates<P, N>(T, c0, f, nf, U, work);
  for (; f < nf; ++f) tetColumnFieldStates<P, N>(T, c0, f, nf, U);
}

// The states and reference gradients of four fields from f0 on (see
// tetFactorGradients): the product coefficients and the sums along a as
// in tetFactorFieldStates, then one column (i, j) at a time the sums along
// b and along c and the chain rule. Every entry takes the terms of the
// grid-by-grid order in the same order: the bits of one field at a time.
template <int P, int N>
[[gnu::always_inline]] inline void tetFactorFieldGradients(const TetFactorTables &T, const double *c0, int f0,
                                                           int nf, double *U, double *G, double *work) {
  using Lanes = FieldLanes;
  using V = Lanes::V;
  constexpr int W = Lanes::W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6, NP = (P + 1) * (P + 2) / 2;
  const double *Lc = T.LcQ.data(), *dLc = T.dLcQ.data();
  const double *Hb = T.HbQ.data(), *dHb = T.dHbQ.data();
  const double *Ja = T.JaQ.data(), *dJa = T.dJaQ.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  double *g1 = work, *g1a = work + NP * N * W;
  V d[NB];
  tetFactorProducts<P>(T, c0, f0, d);
  // Along a: values and a-derivatives.
  {
    int pq = 0, t0 = 0;
    for (int p = 0; p <= P; ++p)
      for (int q = 0; q <= P - p; ++q, ++pq) {
        const int t1 = t0 + P - p - q + 1;
        for (int i = 0; i < N; ++i) {
          V acc = V{}, accd = V{};
          for (int t = t0; t < t1; ++t) {
            V J, dJ;
            Lanes::load(J, Ja + (t * N + i) * W);
            Lanes::load(dJ, dJa + (t * N + i) * W);
            acc += d[t] * J;
            accd += d[t] * dJ;
          }
          Lanes::store(acc, g1 + (pq * N + i) * W);
          Lanes::store(accd, g1a + (pq * N + i) * W);
        }
        t0 = t1;
      }
  }
  for (int i = 0; i < N; ++i) {
    const double fb = inv1u[i];
    for (int j = 0; j < N; ++j) {
      // Along b: values, a-derivatives and b-derivatives.
      V y[P + 1], ya[P + 1], yb[P + 1];
      int pq = 0;
      for (int p = 0; p <= P; ++p) {
        V s = V{}, sa = V{}, sb = V{};
        for (int q = 0; q <= P - p; ++q, ++pq) {
          V h, dh, g, ga;
          Lanes::load(h, Hb + (pq * N + j) * W);
          Lanes::load(dh, dHb + (pq * N + j) * W);
          Lanes::load(g, g1 + (pq * N + i) * W);
          Lanes::load(ga, g1a + (pq * N + i) * W);
          s += h * g;
          sa += h * ga;
          sb += dh * g;
        }
        y[p] = s;
        ya[p] = sa;
        yb[p] = sb;
      }
      // Along c, then the chain rule.
      const double pbfb = onePb[j] * fb, fb2 = 2.0 * fb, fc = inv1uv[i * N + j];
      for (int l = 0; l < N; ++l) {
        V v = V{}, va = V{}, vb = V{}, vc = V{};
        for (int p = 0; p <= P; ++p) {
          V L, dL;
          Lanes::load(L, Lc + (p * N + l) * W);
          Lanes::load(dL, dLc + (p * N + l) * W);
          v += L * y[p];
          va += L * ya[p];
          vb += L * yb[p];
          vc += dL * y[p];
        }
        const double pc = onePc[l];
        const V dc = vc * fc;
        const V gu = 2.0 * va + pbfb * vb + pc * dc, gv = fb2 * vb + pc * dc, gw = 2.0 * dc;
        const std::size_t k = static_cast<std::size_t>((i * N + j) * N + l) * nf + f0;
        Lanes::store(v, U + k);
        for (int w = 0; w < W; ++w) {
          double *g = G + 3 * (k + w);
          g[0] = gu[w];
          g[1] = gv[w];
          g[2] = gw[w];
        }
      }
    }
  }
}

// The states and reference gradients of the fields from f0 on, one field at
// a time, the points of a grid in lanes (work: tetFieldGradientWork(P, N)).
constexpr std::size_t tetFieldGradientWork(int P, int N) {
  const std::size_t nb = (P + 1) * (P + 2) * (P + 3) / 6, np = (P + 1) * (P + 2) / 2;
  return nb + 2 * np * N + 3 * (P + 1) * N * N + 4 * N * N;
}

template <int P, int N>
[[gnu::always_inline]] inline void tetFieldGradients(const TetFactorTables &T, const double *c0, int f0, int nf,
                                                     double *U, double *G, double *work) {
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6, NP = (P + 1) * (P + 2) / 2, NN = N * N;
  const double *Lc = T.Lc.data(), *dLc = T.dLc.data(), *Hb = T.Hb.data(), *dHb = T.dHb.data();
  const double *Ja = T.Ja.data(), *dJa = T.dJa.data();
  const int *pairP = T.pairP.data(), *pairFirst = T.pairFirst.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  // Grids as (l, j, i), i the fastest, as in tetFactorStates.
  double *d = work, *g1 = d + NB, *g1a = g1 + NP * N, *g2 = g1a + NP * N, *g2a = g2 + (P + 1) * NN,
         *g2b = g2a + (P + 1) * NN, *v = g2b + (P + 1) * NN, *va = v + NN, *vb = va + NN, *vc = vb + NN;
  for (int f = f0; f < nf; ++f) {
    const double *c = c0 + f * NB;
    tetProductCoefficients<P>(T, c, d);
    // Along a: values and a-derivatives.
    for (int pq = 0; pq < NP; ++pq) {
      double acc[N] = {}, accd[N] = {};
      const int t0 = pairFirst[pq], t1 = pq + 1 < NP ? pairFirst[pq + 1] : NB;
      for (int t = t0; t < t1; ++t) {
        const double dt = d[t];
        const double *J = Ja + t * N, *dJ = dJa + t * N;
        for (int i = 0; i < N; ++i) {
          acc[i] += dt * J[i];
          accd[i] += dt * dJ[i];
        }
      }
      for (int i = 0; i < N; ++i) {
        g1[pq * N + i] = acc[i];
        g1a[pq * N + i] = accd[i];
      }
    }
    // Along b: values, a-derivatives and b-derivatives.
    for (int x = 0; x < 3 * (P + 1) * NN; ++x) g2[x] = 0.0;
    for (int pq = 0; pq < NP; ++pq) {
      const int o = pairP[pq] * NN;
      const double *H = Hb + pq * N, *dH = dHb + pq * N, *gi = g1 + pq * N, *gia = g1a + pq * N;
      for (int j = 0; j < N; ++j) {
        const double h = H[j], dh = dH[j];
        double *y = g2 + o + j * N, *ya = g2a + o + j * N, *yb = g2b + o + j * N;
        for (int i = 0; i < N; ++i) {
          y[i] += h * gi[i];
          ya[i] += h * gia[i];
          yb[i] += dh * gi[i];
        }
      }
    }
    // Along c, plane l at a time, then the chain rule.
    for (int l = 0; l < N; ++l) {
      for (int x = 0; x < 4 * NN; ++x) v[x] = 0.0;
      for (int p = 0; p <= P; ++p) {
        const double L = Lc[p * N + l], dL = dLc[p * N + l];
        const double *y = g2 + p * NN, *ya = g2a + p * NN, *yb = g2b + p * NN;
        for (int x = 0; x < NN; ++x) {
          v[x] += L * y[x];
          va[x] += L * ya[x];
          vb[x] += L * yb[x];
          vc[x] += dL * y[x];
        }
      }
      const double pc = onePc[l];
      for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
          const int x = j * N + i;
          const double fb = inv1u[i], fc = inv1uv[i * N + j];
          const double dc = vc[x] * fc;
          const std::size_t k = static_cast<std::size_t>((i * N + j) * N + l) * nf + f;
          U[k] = v[x];
          G[3 * k] = 2.0 * va[x] + onePb[j] * fb * vb[x] + pc * dc;
          G[3 * k + 1] = 2.0 * fb * vb[x] + pc * dc;
          G[3 * k + 2] = 2.0 * dc;
        }
    }
  }
}

// The states and reference gradients of the nf fields (coefficients c0, field
// f's at f NB) at the K points: point k's field f at U[k nf + f], its
// gradient at G[3 (k nf + f) ..]. The derivatives along a, b and c go the
// same way as the values, one direction at a time, then meet the chain rule
// through the collapsed map:
//   d/du = 2 d/da + (1 + b)/(1 - u) d/db + (1 + c)/(1 - u - v) d/dc,
//   d/dv = 2/(1 - u) d/db + (1 + c)/(1 - u - v) d/dc, d/dw = 2/(1 - u - v) d/dc.
// Four fields at a time in lanes, the rest one by one; work: room for
// tetGradientWork(P, N) entries (kept off the stack).
constexpr std::size_t tetGradientWork(int P, int N) {
  const std::size_t np = (P + 1) * (P + 2) / 2;
  return std::max<std::size_t>(8 * np * N, tetFieldGradientWork(P, N));
}

template <int P, int N>
[[gnu::always_inline]] inline void tetFactorGradients(const TetFactorTables &T, const double *c0, int nf, double *U,
                                                      double *G, double *work) {
  int f = 0;
  for (; f + 4 <= nf; f += 4) tetFactorFieldGradients<P, N>(T, c0, f, nf, U, G, work);
  if (f < nf) tetFieldGradients<P, N>(T, c0, f, nf, U, G, work);
}

// The integrals of four fields from f0 on (see tetFactorSums), one i at a
// time: each column (i, j) of N points laid out in the collapsed components
// and summed along c, then each pair's sums along b over those columns (j in
// order) and their terms of the sums along a (over i, in order). Every entry
// takes the terms of the grid-by-grid order in the same order, so the bits
// are those of one field at a time over whole grids; the column sums of an i
// (some 10 KB at order 8) stay on the stack.
template <int P, int N, bool Source>
[[gnu::always_inline]] inline void tetFactorFieldSums(const TetFactorTables &T, const double *A0, const double *A1,
                                                      const double *A2, const double *SF, int f0, int nf,
                                                      double *rhs) {
  using Lanes = FieldLanes;
  using V = Lanes::V;
  constexpr int W = Lanes::W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *Lc = T.LcQ.data(), *dLc = T.dLcQ.data();
  const double *Hb = T.HbQ.data(), *dHb = T.dHbQ.data();
  const double *Ja = T.JaQ.data(), *dJa = T.dJaQ.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  V r[NB], z1[N][P + 1], z2[N][P + 1], z3[N][P + 1], xa[N], xb[N], xc[N], xs[N];
  for (int t = 0; t < NB; ++t) r[t] = V{};
  for (int i = 0; i < N; ++i) {
    const double fb = inv1u[i];
    for (int j = 0; j < N; ++j) {
      const double pb = onePb[j], fc = inv1uv[i * N + j];
      // The collapsed components of the column's fluxes and its sources.
      for (int l = 0; l < N; ++l) {
        const std::size_t x = static_cast<std::size_t>((i * N + j) * N + l) * nf + f0;
        V a0, a1, a2;
        Lanes::load(a0, A0 + x);
        Lanes::load(a1, A1 + x);
        Lanes::load(a2, A2 + x);
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * fb;
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * fc;
        if constexpr (Source) Lanes::load(xs[l], SF + x);
      }
      // Along c: against L_p and its derivative.
      tetSumsAlongC<P, N, Source>(Lc, dLc, xa, xb, xc, xs, z1[j], z2[j], z3[j]);
    }
    // Along b, each pair's sums over the j in order held while they are
    // made, then this i's terms of the integrals against its products
    // (along a).
    int pq = 0, t = 0;
    for (int p = 0; p <= P; ++p)
      for (int q = 0; q <= P - p; ++q, ++pq) {
        V s1, s2;
        tetSumsAlongB<P, N>(Hb, dHb, pq, p, z1, z2, z3, s1, s2);
#pragma GCC unroll 16
        for (int rr = 0; rr <= P - p - q; ++rr, ++t) {
          V J, dJ;
          Lanes::load(J, Ja + (t * N + i) * W);
          Lanes::load(dJ, dJa + (t * N + i) * W);
          r[t] += J * s1 + dJ * s2;
        }
      }
  }
  // Back to the orthonormal functions, degree by degree.
  tetOrthonormalSums<P>(T, r, [&](int first, auto size, const V *o) __attribute__((always_inline)) {
    for (int w = 0; w < W; ++w) {
      double *R = rhs + (f0 + w) * NB + first;
      for (int k = 0; k < decltype(size)::value; ++k) R[k] += o[k][w];
    }
  });
}

// The integrals of field f alone, four columns' i side by side in the
// lanes of a vector (i0 + w in lane w, the lanes past N on the last i and
// not kept): the sums along c and b of every lane's column as in
// tetFactorFieldSums, then each product's terms along a added lane by lane,
// over i in order. Every sum keeps the terms and the order of the four-field
// pass: the bits of a field in a group.
template <int P, int N, bool Source>
[[gnu::always_inline]] inline void tetColumnFieldSums(const TetFactorTables &T, const double *A0, const double *A1,
                                                      const double *A2, const double *SF, int f, int nf,
                                                      double *rhs) {
  using V = Quad;
  constexpr int W = 4, G = (N + W - 1) / W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *Lc = T.LcQ.data(), *dLc = T.dLcQ.data();
  const double *Hb = T.HbQ.data(), *dHb = T.dHbQ.data();
  const double *Ja = T.JaI.data(), *dJa = T.dJaI.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  double r[NB];
  for (int t = 0; t < NB; ++t) r[t] = 0.0;
  forEachDegree<G - 1>([&](auto group) __attribute__((always_inline)) {
    constexpr int i0 = decltype(group)::value * W, nv = N - i0 < W ? N - i0 : W;
    int ii[W];
    for (int w = 0; w < W; ++w) ii[w] = w < nv ? i0 + w : N - 1;
    const std::size_t stride = static_cast<std::size_t>(N * N) * nf;
    const double *a0p[W], *a1p[W], *a2p[W], *sp[W];
    for (int w = 0; w < W; ++w) {
      const std::size_t o = ii[w] * stride + f;
      a0p[w] = A0 + o;
      a1p[w] = A1 + o;
      a2p[w] = A2 + o;
      sp[w] = Source ? SF + o : nullptr;
    }
    const V fb = V{inv1u[ii[0]], inv1u[ii[1]], inv1u[ii[2]], inv1u[ii[3]]};
    V z1[N][P + 1], z2[N][P + 1], z3[N][P + 1], xa[N], xb[N], xc[N];
    // Zeros (read only with sources), so that no variant warns of them unset.
    V xs[N] = {};
    for (int j = 0; j < N; ++j) {
      const double pb = onePb[j];
      const V fc = V{inv1uv[ii[0] * N + j], inv1uv[ii[1] * N + j], inv1uv[ii[2] * N + j], inv1uv[ii[3] * N + j]};
      // The collapsed components of the columns' fluxes and their sources.
#pragma GCC unroll 16
      for (int l = 0; l < N; ++l) {
        const std::size_t x = static_cast<std::size_t>(j * N + l) * nf;
        const V a0 = V{a0p[0][x], a0p[1][x], a0p[2][x], a0p[3][x]};
        const V a1 = V{a1p[0][x], a1p[1][x], a1p[2][x], a1p[3][x]};
        const V a2 = V{a2p[0][x], a2p[1][x], a2p[2][x], a2p[3][x]};
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * fb;
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * fc;
        if constexpr (Source) xs[l] = V{sp[0][x], sp[1][x], sp[2][x], sp[3][x]};
      }
      // Along c: against L_p and its derivative.
      tetSumsAlongC<P, N, Source>(Lc, dLc, xa, xb, xc, xs, z1[j], z2[j], z3[j]);
    }
    // Along b, then the lanes' terms along a, added to each product's
    // integral over i in order.
    int pq = 0, t = 0;
    for (int p = 0; p <= P; ++p)
      for (int q = 0; q <= P - p; ++q, ++pq) {
        V s1, s2;
        tetSumsAlongB<P, N>(Hb, dHb, pq, p, z1, z2, z3, s1, s2);
        for (int rr = 0; rr <= P - p - q; ++rr, ++t) {
          V J, dJ;
          loadQuad(J, Ja + t * (G * W) + i0);
          loadQuad(dJ, dJa + t * (G * W) + i0);
          const V term = J * s1 + dJ * s2;
          double acc = r[t];
#pragma GCC unroll 4
          for (int w = 0; w < nv; ++w) acc += term[w];
          r[t] = acc;
        }
      }
  });
  // Back to the orthonormal functions, degree by degree.
  double *R = rhs + f * NB;
  tetOrthonormalSums<P>(T, r, [R](int first, auto size, const double *o) __attribute__((always_inline)) {
    for (int k = 0; k < decltype(size)::value; ++k) R[first + k] += o[k];
  });
}

// The integrals of the first m fields from their weighted contravariant
// fluxes A0, A1, A2 and, with source, weighted sources SF (point k's field f
// at k nf + f), added to rhs (field f's at f NB): four fields at a time in
// lanes, the rest one by one with four columns' i in lanes.
template <int P, int N>
[[gnu::always_inline]] inline void tetFactorSums(const TetFactorTables &T, const double *A0, const double *A1,
                                                 const double *A2, const double *SF, bool source, int m, int nf,
                                                 double *rhs) {
  int f = 0;
  for (; f + 4 <= m; f += 4)
    if (source)
      tetFactorFieldSums<P, N, true>(T, A0, A1, A2, SF, f, nf, rhs);
    else
      tetFactorFieldSums<P, N, false>(T, A0, A1, A2, SF, f, nf, rhs);
  for (; f < m; ++f)
    if (source)
      tetColumnFieldSums<P, N, true>(T, A0, A1, A2, SF, f, nf, rhs);
    else
      tetColumnFieldSums<P, N, false>(T, A0, A1, A2, SF, f, nf, rhs);
}

// The two halves for the sizes of orders 4 to 8 (false for others), made
// for processors with the widest lanes, the wider ones and any other (no
// product fused with a sum: every variant gives the same bits).
#define DG_TET_FACTOR_CASES(call) \
  call(4, 6) call(4, 7) call(5, 7) call(5, 8) call(6, 8) call(6, 9) call(7, 9) call(7, 10) call(8, 10) call(8, 11)

__attribute__((target_clones("avx512f", "avx", "default")))
bool tetFactorStatesOf(int P, int N, const TetFactorTables &T, const double *__restrict c0, int nf,
                       double *__restrict U, double *__restrict work) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n: tetFactorStates<p, n>(T, c0, nf, U, work); return true;
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

__attribute__((target_clones("avx512f", "avx", "default")))
bool tetFactorSumsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                     const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                     bool source, int m, int nf, double *__restrict rhs) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n: tetFactorSums<p, n>(T, A0, A1, A2, SF, source, m, nf, rhs); return true;
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

// The doubles of work the states take for these sizes (0 for
// others).
std::size_t tetFactorWorkSize(int P, int N) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n:                                                                                \
    return sizeof(TetStateWork<p, n>) / sizeof(double);
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return 0;
  }
}

__attribute__((target_clones("avx512f", "avx", "default")))
bool tetFactorGradientsOf(int P, int N, const TetFactorTables &T, const double *c0, int nf, double *U, double *G,
                          double *work) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n: tetFactorGradients<p, n>(T, c0, nf, U, G, work); return true;
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

#undef DG_TET_FACTOR_CASES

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
  contravariantFluxes<false>(cell, m, law, needPoints, source, s);
  const std::size_t total = static_cast<std::size_t>(K) * nf;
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

struct HexTables;
const HexTables *hexTablesOf(const DGCell *cell);
const FaceTensors *hexFaceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R);

// The tables of a face's tetrahedron sides (see simplexSideTable), shared.
const FaceTensors *simplexFaceTables(const DGBoundaryCell *face, const DGCell *L, const DGCell *R) {
  const SimplexSideTable *sL = simplexSideTable(face, true, L->nbFcts);
  const SimplexSideTable *sR = R ? simplexSideTable(face, false, R->nbFcts) : nullptr;
  thread_local std::map<std::pair<const SimplexSideTable *, const SimplexSideTable *>, FaceTensors> pairs;
  return &pairs.try_emplace({sL, sR}, FaceTensors{nullptr, nullptr, sL, sR}).first->second;
}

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

struct HexTables {
  int n1 = 0, ku = 0, kv = 0, kw = 0;
  std::vector<int> basis;       // n1^3: basis index of P_i(u) P_j(v) P_l(w) at (i n1 + j) n1 + l
  std::vector<int> point;       // ku x kv x kw: rule point (u_a, v_b, w_c) at (a kv + b) kw + c
  std::vector<int> pointT;      // kw x kv x ku: the same point at (c kv + b) ku + a
  std::vector<double> L[3];     // per direction, k x n1: P_i at the direction's coordinate a at a n1 + i
  std::vector<double> dL[3];    // the same of P_i'
  std::vector<double> LT[3];    // per direction, n1 x k: L by columns, P_i at coordinate a at i k + a
  std::vector<double> dLT[3];   // the same of P_i'
};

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

// The tables of the cell's rule and basis size, made once (null: none); as
// for quadrilaterals the rule tells the element kind.
const HexTables *hexTablesOf(const DGCell *cell) {
  return tablePerRule<std::unique_ptr<HexTables>>(cell->rule, cell->getFunctionSpace(), cell->nbFcts,
                                                  [cell] { return makeHexTables(cell); })
      .get();
}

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

// The largest functions or points per direction the pass takes: order 12
// has 13 functions, its rule on a curved cell 14 points.
constexpr int kHexMax = 16;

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
// work. The states: the sums along w with lanes across the points c, along
// v across c, along u across the (b, c) plane; every point's terms in the
// order of the functions, as in the kernel above (the same bits).
template <int N, int Q>
constexpr std::size_t hexFixedWork() {
  return std::max<std::size_t>(N * N * Q + N * Q * Q, 4 * Q * Q * Q + 3 * Q * Q * N + 2 * Q * N * N);
}

template <int N, int Q>
[[gnu::always_inline]] inline void hexFixedStates(const HexTables &T, const double *__restrict c0, int nf,
                                                  double *__restrict U, double *__restrict work) {
  constexpr int nb = N * N * N;
  const int *basis = T.basis.data(), *point = T.point.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *LwT = T.LT[2].data();
  double(*W1)[N][Q] = reinterpret_cast<double(*)[N][Q]>(work);
  double(*W2)[Q * Q] = reinterpret_cast<double(*)[Q * Q]>(work + N * N * Q);
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    // W1(i, j, c) = sum_l c(i, j, l) P_l(w_c); W2(i, b, c) = sum_j W1(i, j, c)
    // P_j(v_b); U(a, b, c) = sum_i P_i(u_a) W2(i, b, c).
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) {
        const int *q = basis + (i * N + j) * N;
        double w[Q] = {};
        for (int l = 0; l < N; ++l) {
          const double cl = c[q[l]];
          for (int cc = 0; cc < Q; ++cc) w[cc] += cl * LwT[l * Q + cc];
        }
        for (int cc = 0; cc < Q; ++cc) W1[i][j][cc] = w[cc];
      }
    for (int i = 0; i < N; ++i)
      for (int b = 0; b < Q; ++b) {
        double w[Q] = {};
        for (int j = 0; j < N; ++j) {
          const double lv = Lv[b * N + j];
          for (int cc = 0; cc < Q; ++cc) w[cc] += W1[i][j][cc] * lv;
        }
        for (int cc = 0; cc < Q; ++cc) W2[i][b * Q + cc] = w[cc];
      }
    for (int a = 0; a < Q; ++a) {
      double u[Q * Q] = {};
      for (int i = 0; i < N; ++i) {
        const double lu = Lu[a * N + i];
        for (int bc = 0; bc < Q * Q; ++bc) u[bc] += lu * W2[i][bc];
      }
      const int *pa = point + a * Q * Q;
      for (int bc = 0; bc < Q * Q; ++bc) U[pa[bc] * nf + f] = u[bc];
    }
  }
}

// The sums of the kernel above with the sizes known at compile time. Each
// field's weighted fluxes are first laid out on the grid, c slowest and a
// fastest; the sums along w then run with lanes across the (b, a) plane,
// along v across (l, a), along u across (j, l). Each entry takes its terms
// in the kernel's order, by the same expressions: the same bits. FieldMajor:
// point k's field f at f K + k (K = Q^3 points), else at k nf + f.
template <int N, int Q, bool Viscous = false, bool FieldMajor = false>
[[gnu::always_inline]] inline void hexFixedSums(const HexTables &T, const double *__restrict A0,
                                                const double *__restrict A1, const double *__restrict A2,
                                                const double *__restrict SF, bool source, int m, int nf,
                                                double *__restrict rhs, double *__restrict work) {
  constexpr int nb = N * N * N, QQ = Q * Q;
  const int *basis = T.basis.data(), *pointT = T.pointT.data();
  const double *Lu = T.L[0].data(), *Lv = T.L[1].data(), *Lw = T.L[2].data();
  const double *dLu = T.dL[0].data(), *dLv = T.dL[1].data(), *dLw = T.dL[2].data();
  double *G0 = work, *G1 = G0 + Q * QQ, *G2 = G1 + Q * QQ, *GS = G2 + Q * QQ;
  // B(b, l, a) = sum_c G(c, b, a) P_l(w_c) (P_l' for B2); C(a, j, l).
  double(*B0)[N][Q] = reinterpret_cast<double(*)[N][Q]>(GS + Q * QQ);
  double(*B1)[N][Q] = B0 + Q;
  double(*B2)[N][Q] = B1 + Q;
  double(*C0)[N * N] = reinterpret_cast<double(*)[N * N]>(B2 + Q);
  double(*C1)[N * N] = C0 + Q;
  for (int f = 0; f < m; ++f) {
    for (int g = 0; g < Q * QQ; ++g) {
      const std::size_t i = FieldMajor ? static_cast<std::size_t>(f) * (Q * QQ) + pointT[g]
                                       : static_cast<std::size_t>(pointT[g]) * nf + f;
      G0[g] = A0[i];
      G1[g] = A1[i];
      G2[g] = A2[i];
      if (source) GS[g] = SF[i];
    }
    for (int l = 0; l < N; ++l) {
      double s0[QQ] = {}, s1[QQ] = {}, s2[QQ] = {};
      for (int cc = 0; cc < Q; ++cc) {
        const double lw = Lw[cc * N + l], dlw = dLw[cc * N + l];
        const double *g0 = G0 + cc * QQ, *g1 = G1 + cc * QQ, *g2 = G2 + cc * QQ, *gs = GS + cc * QQ;
        if (Viscous)  // the viscous pass's order: both terms summed first
          for (int ba = 0; ba < QQ; ++ba) {
            s0[ba] += g0[ba] * lw;
            s1[ba] += g1[ba] * lw;
            s2[ba] += g2[ba] * dlw + gs[ba] * lw;
          }
        else if (source)
          for (int ba = 0; ba < QQ; ++ba) {
            s0[ba] += g0[ba] * lw;
            s1[ba] += g1[ba] * lw;
            s2[ba] += g2[ba] * dlw;
            s2[ba] += gs[ba] * lw;
          }
        else
          for (int ba = 0; ba < QQ; ++ba) {
            s0[ba] += g0[ba] * lw;
            s1[ba] += g1[ba] * lw;
            s2[ba] += g2[ba] * dlw;
          }
      }
      for (int b = 0; b < Q; ++b)
        for (int a = 0; a < Q; ++a) {
          B0[b][l][a] = s0[b * Q + a];
          B1[b][l][a] = s1[b * Q + a];
          B2[b][l][a] = s2[b * Q + a];
        }
    }
    for (int j = 0; j < N; ++j) {
      double s0[N * Q] = {}, s1[N * Q] = {};
      for (int b = 0; b < Q; ++b) {
        const double lv = Lv[b * N + j], dlv = dLv[b * N + j];
        const double *b0 = B0[b][0], *b1 = B1[b][0], *b2 = B2[b][0];
        for (int la = 0; la < N * Q; ++la) {
          s0[la] += b0[la] * lv;
          s1[la] += b1[la] * dlv + b2[la] * lv;
        }
      }
      for (int l = 0; l < N; ++l)
        for (int a = 0; a < Q; ++a) {
          C0[a][j * N + l] = s0[l * Q + a];
          C1[a][j * N + l] = s1[l * Q + a];
        }
    }
    double *r = rhs + f * nb;
    for (int i = 0; i < N; ++i) {
      double sum[N * N] = {};
      for (int a = 0; a < Q; ++a) {
        const double dlu = dLu[a * N + i], lu = Lu[a * N + i];
        const double *c0 = C0[a], *c1 = C1[a];
        for (int jl = 0; jl < N * N; ++jl) sum[jl] += dlu * c0[jl] + lu * c1[jl];
      }
      const int *q = basis + i * N * N;
      for (int jl = 0; jl < N * N; ++jl) r[q[jl]] += sum[jl];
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
__attribute__((target_clones("avx512f", "avx", "default")))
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

__attribute__((target_clones("avx512f", "avx", "default")))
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

// The viscous pass's sizes taken when compiled: orders 2 to 5 with the
// rules of affine and trilinear cells.
#define DG_HEX_VISCOUS_CASES(call) \
  call(3, 3) call(3, 4) call(4, 4) call(4, 5) call(5, 5) call(5, 6) call(6, 6) call(6, 7)

std::size_t hexViscousWorkSize(int n1, int kq) {
  switch (n1 * 100 + kq) {
#define DG_CASE(n, k) \
  case n * 100 + k: return hexViscousWork<n, k>();
    DG_HEX_VISCOUS_CASES(DG_CASE)
#undef DG_CASE
  default: return 0;
  }
}

__attribute__((target_clones("avx512f", "avx", "default")))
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
__attribute__((target_clones("avx512f", "avx", "default")))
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

__attribute__((target_clones("avx512f", "avx", "default")))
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

__attribute__((target_clones("avx512f", "avx", "default")))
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
    // Orders 2 to 5: the states and the sums with lanes across the grid.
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

void ComputeVolumeContributionViscous::operator()(DGCell *cell) {
  if (!cellOfLevel(cell, level)) return;
  if (!cell->planar && hexViscousVolume(cell, n, law, flux, grads, viscousFlux)) return;
  if (tetViscousVolume(cell, n, law, flux, grads, viscousFlux)) return;
  viscousVolumePass(cell, n, law, flux, grads, viscousFlux);
}

// ---------------------------------------------------------------------------
// Face integrals

namespace {

// The sums over the K points of one side of a face, field by field:
// acc[j n + f] = sum over k of phi_k[j] (JacW_k F_k[f]), the points in turn,
// with the n fields in pairs so that each basis value serves two (an odd
// last field alone in the first lane of its pair).
template <int NB, int n>
void pairedSideSums(const ptGaussInfo *gps, int K, const double *F, bool left, double *acc) {
  constexpr int NP = (n + 1) / 2;
  Pair s[NB][NP];
  for (int j = 0; j < NB; ++j)
    for (int q = 0; q < NP; ++q) s[j][q] = Pair{0.0, 0.0};
  for (int k = 0; k < K; ++k) {
    const double w = gps[k].JacW;
    const double *phi = left ? gps[k].fctsL.data() : gps[k].fctsR.data();
    Pair a[NP];
    for (int q = 0; q < n / 2; ++q) a[q] = Pair{w, w} * loadPair(F + k * n + 2 * q);
    if constexpr (n % 2 == 1) a[NP - 1] = Pair{w, w} * Pair{F[k * n + n - 1], 0.0};
    for (int j = 0; j < NB; ++j) {
      const Pair p = Pair{phi[j], phi[j]};
      for (int q = 0; q < NP; ++q) s[j][q] += p * a[q];
    }
  }
  for (int j = 0; j < NB; ++j) {
    for (int q = 0; q < n / 2; ++q) storePair(s[j][q], acc + j * n + 2 * q);
    if constexpr (n % 2 == 1) acc[j * n + n - 1] = s[j][NP - 1][0];
  }
}

// Each field's residual of both sides takes the sum over all points of the
// side's basis times the weighted numerical flux: left -=, right +=, in the
// order of the fields, the left side first (as the field by field loop).
template <int NB, int n>
void pairedFaceIntegrals(const ptGaussInfo *gps, int K, const double *fluxes, bool toLeft, bool toRight,
                         double *rhsL, double *rhsR) {
  double accL[NB * n], accR[NB * n];
  if (toLeft) pairedSideSums<NB, n>(gps, K, fluxes, true, accL);
  if (toRight) pairedSideSums<NB, n>(gps, K, fluxes + K * n, false, accR);
  for (int f = 0; f < n; ++f) {
    if (toLeft) {
      double *r = rhsL + f * NB;
      for (int j = 0; j < NB; ++j) r[j] -= accL[j * n + f];
    }
    if (toRight) {
      double *r = rhsR + f * NB;
      for (int j = 0; j < NB; ++j) r[j] += accR[j * n + f];
    }
  }
}

// The face integrals of one field whose fluxes (left K, then right K) are
// summed point after point: each residual entry takes the points' terms in
// the order, and with the operations, of finishFace's loop over the points,
// held in registers until the face is done. The two sides' residuals must
// lie apart.
template <int NB>
void pointOrderIntegrals(const ptGaussInfo *gps, int K, const double *fluxes, bool toLeft, bool toRight, double *rhsL,
                         double *rhsR) {
  if (toLeft) {
    double acc[NB];
    for (int j = 0; j < NB; ++j) acc[j] = rhsL[j];
    for (int k = 0; k < K; ++k) {
      const double a = gps[k].JacW * fluxes[k];
      const double *phi = gps[k].fctsL.data();
      for (int j = 0; j < NB; ++j) acc[j] -= phi[j] * a;
    }
    for (int j = 0; j < NB; ++j) rhsL[j] = acc[j];
  }
  if (toRight) {
    double acc[NB];
    for (int j = 0; j < NB; ++j) acc[j] = rhsR[j];
    for (int k = 0; k < K; ++k) {
      const double a = gps[k].JacW * fluxes[K + k];
      const double *phi = gps[k].fctsR.data();
      for (int j = 0; j < NB; ++j) acc[j] += phi[j] * a;
    }
    for (int j = 0; j < NB; ++j) rhsR[j] = acc[j];
  }
}

// The face integrals of four fields (2-D Euler): each side's sums of
// pairedSideSums with the four fields of a function side by side in the
// lanes (from zero, the points in turn), then the residuals as
// pairedFaceIntegrals takes them.
template <int NB, bool Left>
[[gnu::always_inline]] inline void fourFieldSideSums(const ptGaussInfo *gps, int K, const double *F, Quad *s) {
  for (int j = 0; j < NB; ++j) s[j] = Quad{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < K; ++k) {
    const double w = gps[k].JacW;
    const double *phi = Left ? gps[k].fctsL.data() : gps[k].fctsR.data();
    Quad a;
    loadQuad(a, F + 4 * k);
    a = w * a;
    for (int j = 0; j < NB; ++j) s[j] += phi[j] * a;
  }
}

template <int NB>
[[gnu::always_inline]] inline void fourFieldFaceIntegrals(const ptGaussInfo *gps, int K, const double *fluxes,
                                                          bool toLeft, bool toRight, double *rhsL, double *rhsR) {
  // Every entry takes the left side's sum before the right side's (one
  // residual for both sides sums as the field by field loop does).
  Quad sums[NB];
  if (toLeft) {
    fourFieldSideSums<NB, true>(gps, K, fluxes, sums);
    takeFourFieldSums<NB, true>(sums, rhsL);
  }
  if (toRight) {
    fourFieldSideSums<NB, false>(gps, K, fluxes + 4 * K, sums);
    takeFourFieldSums<NB, false>(sums, rhsR);
  }
}

// The same for the basis sizes of triangles of orders 1 to 4 (false, nothing
// done, for others), in processor variants (the same bits).
__attribute__((target_clones("avx512f", "avx", "default")))
bool fourFieldFaceIntegralsOf(int nb, const ptGaussInfo *gps, int K, const double *fluxes, bool toLeft, bool toRight,
                              double *rhsL, double *rhsR) {
  switch (nb) {
  case 3: fourFieldFaceIntegrals<3>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 6: fourFieldFaceIntegrals<6>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 10: fourFieldFaceIntegrals<10>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 15: fourFieldFaceIntegrals<15>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  default: return false;
  }
}

// The paired face integrals for 2, 4, 5, 6 or 8 fields (false: other counts).
template <int NB>
bool pairedFaceIntegrals(const ptGaussInfo *gps, int K, int n, const double *fluxes, bool toLeft, bool toRight,
                         double *rhsL, double *rhsR) {
  switch (n) {
  case 2: pairedFaceIntegrals<NB, 2>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 4: pairedFaceIntegrals<NB, 4>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 5: pairedFaceIntegrals<NB, 5>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 6: pairedFaceIntegrals<NB, 6>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 8: pairedFaceIntegrals<NB, 8>(gps, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  default: return false;
  }
}

// Point k of a face whose points are made when asked (FacePoints::x).
KORA::mPoint faceMadePoint(const void *face, int k) {
  return static_cast<const DGBoundaryCell *>(face)->point(k);
}

// The points of a face for its numerical fluxes in one call.
ConservationLaw::FacePoints facePointsOf(const DGBoundaryCell *face) {
  ConservationLaw::FacePoints pts;
  pts.count = face->nbPtGauss();
  pts.normal = &face->normal(0);
  pts.normalStride = face->normalStride();
  pts.point = face->points;
  pts.stride = sizeof(KORA::mPoint);
  pts.owner = face;
  pts.makePoint = faceMadePoint;
  pts.UL = face->UL(0);
  pts.UR = face->UR(0);
  pts.stateStride = 2 * face->stateSize;  // the face's state block (ensureStates)
  return pts;
}

// Faces the packed pass keeps waiting at most (interior and boundary ones).
constexpr int kFacesWaiting = 2 * eulerlanes::kLanes;

// Scratch for the states of the faces a sweep holds at once (the packed pass
// keeps up to kFacesWaiting faces waiting, plus the one it is at): slots
// taken in turn, each grown alone, so a slot in use never moves.
double *scratchStateSlot(std::size_t entries) {
  constexpr int kSlots = kFacesWaiting + 2;
  thread_local std::array<std::vector<double>, kSlots> slots;
  thread_local int next = 0;
  std::vector<double> &slot = slots[next];
  next = (next + 1) % kSlots;
  if (slot.size() < entries) slot.assign(entries, 0.0);
  return slot.data();
}

// A face's states in the sweep's scratch: its block becomes a view of a
// slot, laid out as its own block would be (see ensureStates).
void borrowScratchStates(DGBoundaryCell *face, int size) {
  const std::size_t K = face->gaussPoints.size();
  face->stateBlock = FaceStateBlock::borrowed(scratchStateSlot(2 * K * static_cast<std::size_t>(size)));
  face->stateSize = size;
  if (face->right) face->hasRightStates = true;
}

// The face lets go of the sweep's scratch (once its integrals are taken).
void returnScratchStates(DGBoundaryCell *face) {
  if (face->stateBlock.isBorrowed()) face->stateBlock = FaceStateBlock();
}

// A face's steps before its fluxes (its levels, its states): false for a
// face the pass skips.
bool beginFace(const ComputeBoundaryContributions &pass, DGBoundaryCell *face) {
  if (pass.setLevel > 0) face->leftTag = face->rightTag = pass.setLevel;
  if (!faceOfLevel(face, pass.level)) return false;
  if (pass.stateSize > 0 && !face->interProc) {
    if (pass.scratchStates && !face->stateBlock) borrowScratchStates(face, pass.stateSize);
    computeFaceStates(face, pass.level, pass.t, pass.stateSize);
  }
  return true;
}

// A face's fluxes and integrals. The numerical fluxes of an interior face
// may be given (those of its points on the left, K n, then on the right),
// taken with other faces' in one call; a pass of fluxes that depend on the
// point still sums them point after point.
void finishFace(const ComputeBoundaryContributions &pass, DGBoundaryCell *face, const double *given) {
  const double t = pass.t;
  const short level = pass.level;
  const int n = pass.n;
  const ConservationLaw *law = pass.law;
  const bool pointFluxes = pass.pointFluxes;
  const auto sides = dgpass::faceSides(face, level);
  // Plain copies: clang 14 does not let the lambda below capture structured
  // bindings.
  DGCell *const L = sides.L, *const R = sides.R;
  const int nL = sides.nL, nR = sides.nR;
  const bool toLeft = sides.toLeft, toRight = sides.toRight;
  SimulationState &state = GlobalParamManager::Instance()->parameters->state;
  const int tag = face->modelTag;
  state.region = tag;
  double FL[dgpass::kMaxFields];
  double FR[dgpass::kMaxFields];
  double *rhsL = L->rhs.data();
  double *rhsR = R ? R->rhs.data() : nullptr;
  // An interior face of a law whose fluxes do not depend on the point, or
  // that takes them in packs, takes the numerical fluxes of all its points
  // in one call; a boundary face does where the law has such a call for its
  // tag. The terms of fluxes taken at once are summed at once (batched)
  // unless they depend on the point: those are summed point after point,
  // as the fluxes asked point by point are.
  const int K = face->nbPtGauss();
  bool batched = false;
  thread_local std::vector<double> buffer;
  const double *fluxes = nullptr;
  if (given && R && K > 0) {
    fluxes = given;
    batched = !pointFluxes;
  } else if (K > 0 && (R ? !pointFluxes || pass.packedPointFluxes : law->nbFields() == n)) {
    if (buffer.size() < static_cast<std::size_t>(2 * K * n)) buffer.resize(2 * K * n);
    const ConservationLaw::FacePoints pts = facePointsOf(face);
    if (R) {
      law->riemannFluxes(pts, buffer.data(), buffer.data() + K * n);
      fluxes = buffer.data();
      batched = !pointFluxes;
    } else if (law->boundaryFluxes(pts, tag, t, buffer.data())) {
      fluxes = buffer.data();
      batched = true;
    }
  }
  if (fluxes && (!R || pointFluxes)) {
    // The run state's point is left at the face's last one, as the calls
    // point by point leave it.
    const mPoint x = face->point(K - 1);
    state.X = x.x();
    state.Y = x.y();
    state.Z = x.z();
  }
  if (batched && face->tensors && face->tensors->L && face->tensors->L->dims == 3) {
    // Hexahedral sides: from their products.
    const FaceTensor *tL = face->tensors->L, *tR = R ? face->tensors->R : tL;
    if (tR && tR->dims == 3 && tL->K == K && tL->n1 * tL->n1 * tL->n1 == nL &&
        (!R || tR->n1 * tR->n1 * tR->n1 == nR)) {
      tensorFaceIntegrals(face, *tL, *tR, n, fluxes, toLeft, toRight, rhsL, rhsR);
      return;
    }
  }
  if (batched && isWideSimplexBasis(nL) && (!R || nR == nL) && K > 0 && face->tensors &&
      face->tensors->simplexL && (!R || face->tensors->simplexR)) {
    // Tetrahedra from order 4 whose sides have tables of rows: as below, the
    // rows at a fixed stride, the functions past the last eight in lanes.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    const SimplexSideTable *sL = face->tensors->simplexL, *sR = R ? face->tensors->simplexR : nullptr;
    wideSimplexTableIntegrals(nL, face->gaussPoints.data(), K, n, fluxes, toLeft, toRight && R, sL->rows.data(),
                              sL->nbp, sR ? sR->rows.data() : nullptr, sR ? sR->nbp : 0, weighted.data(), rhsL,
                              rhsR);
    return;
  }
  if (batched && isWideSimplexBasis(nL) && (!R || nR == nL) && K > 0) {
    // Tetrahedra from order 4: each residual entry takes the points' terms
    // in order, as the loop below, several functions and fields at a time.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    double *aL = weighted.data(), *aR = aL + K * n;
    for (int k = 0; k < K; ++k) {
      const double w = face->gaussPoints[k].JacW;
      for (int f = 0; f < n; ++f) {
        aL[k * n + f] = w * fluxes[k * n + f];
        if (R) aR[k * n + f] = w * fluxes[(K + k) * n + f];
      }
    }
    // Each point's row of either side, from the side's contiguous table
    // where it has one.
    thread_local std::vector<const double *> rows;
    if (rows.size() < static_cast<std::size_t>(2 * K)) rows.resize(2 * K);
    const double **rowsL = rows.data(), **rowsR = rowsL + K;
    const SimplexSideTable *sL = face->tensors ? face->tensors->simplexL : nullptr;
    const SimplexSideTable *sR = face->tensors && R ? face->tensors->simplexR : nullptr;
    for (int k = 0; k < K; ++k) {
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->gaussPoints[k].fctsL.data();
      if (R)
        rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->gaussPoints[k].fctsR.data();
    }
    wideSimplexFaceIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL,
                             rhsR);
    return;
  }
  if (fluxes && !batched && R && rhsL != rhsR && isWideSimplexBasis(nL) && nR == nL && K > 0 &&
      (!toRight || face->UR(0))) {
    // Fluxes that depend on the point, on tetrahedra from order 4: the loop
    // below's terms in its order (the batched integrals' lanes keep it),
    // several functions and up to five fields at a time.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    double *aL = weighted.data(), *aR = aL + K * n;
    for (int k = 0; k < K; ++k) {
      const double w = face->gaussPoints[k].JacW;
      for (int f = 0; f < n; ++f) {
        aL[k * n + f] = w * fluxes[k * n + f];
        aR[k * n + f] = w * fluxes[(K + k) * n + f];
      }
    }
    thread_local std::vector<const double *> rows;
    if (rows.size() < static_cast<std::size_t>(2 * K)) rows.resize(2 * K);
    const double **rowsL = rows.data(), **rowsR = rowsL + K;
    const SimplexSideTable *sL = face->tensors ? face->tensors->simplexL : nullptr;
    const SimplexSideTable *sR = face->tensors ? face->tensors->simplexR : nullptr;
    for (int k = 0; k < K; ++k) {
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->gaussPoints[k].fctsL.data();
      rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->gaussPoints[k].fctsR.data();
    }
    wideSimplexFaceIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight ? aR : nullptr, rhsL, rhsR);
    return;
  }
  if (fluxes && K > 0 &&
      (nL == 20 || (!batched && R && (isPointFluxLaneBasis(nL) || isPlanePointFluxLaneBasis(nL)))) &&
      (!R || (nR == nL && rhsL != rhsR && face->UR(0)))) {
    // Tetrahedra of order 3, their fluxes known, and the other bases of the
    // lanes below (and planar cells) whose interior fluxes depend on the
    // point but come in one call: the loop below's terms in its order
    // (point after point, summed at once or not), several functions and
    // fields at a time, the rows from the sides' tables where they have
    // them.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    double *aL = weighted.data(), *aR = aL + K * n;
    for (int k = 0; k < K; ++k) {
      const double w = face->gaussPoints[k].JacW;
      for (int f = 0; f < n; ++f) aL[k * n + f] = w * fluxes[k * n + f];
      if (R)
        for (int f = 0; f < n; ++f) aR[k * n + f] = w * fluxes[(K + k) * n + f];
    }
    thread_local std::vector<const double *> rows;
    if (rows.size() < static_cast<std::size_t>(2 * K)) rows.resize(2 * K);
    const double **rowsL = rows.data(), **rowsR = rowsL + K;
    const SimplexSideTable *sL = face->tensors ? face->tensors->simplexL : nullptr;
    const SimplexSideTable *sR = face->tensors && R ? face->tensors->simplexR : nullptr;
    for (int k = 0; k < K; ++k) {
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->gaussPoints[k].fctsL.data();
      if (R)
        rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->gaussPoints[k].fctsR.data();
    }
    pointFluxLaneIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL, rhsR);
    return;
  }
  if (!fluxes && K > 0 && (isPointFluxLaneBasis(nL) || isWideSimplexBasis(nL)) &&
      (!R || (nR == nL && rhsL != rhsR && face->UR(0)))) {
    // Fluxes asked point by point on tetrahedra and on hexahedra: every
    // point's fluxes first, asked as the loop below asks them (the run
    // state's point set before each), then the loop's terms in its order,
    // several functions and fields at a time.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    double *aL = weighted.data(), *aR = aL + K * n;
    for (int k = 0; k < K; ++k) {
      const mPoint x = face->point(k);
      state.X = x.x();
      state.Y = x.y();
      state.Z = x.z();
      if (R)
        law->riemannSolver(face->normal(k), x, face->UL(k), face->UR(k), FL, FR);
      else
        law->boundaryFlux(face->normal(k), tag, x, face->UL(k), FL, t);
      const double w = face->gaussPoints[k].JacW;
      for (int f = 0; f < n; ++f) aL[k * n + f] = w * FL[f];
      if (R)
        for (int f = 0; f < n; ++f) aR[k * n + f] = w * FR[f];
    }
    thread_local std::vector<const double *> rows;
    if (rows.size() < static_cast<std::size_t>(2 * K)) rows.resize(2 * K);
    const double **rowsL = rows.data(), **rowsR = rowsL + K;
    for (int k = 0; k < K; ++k) {
      rowsL[k] = face->gaussPoints[k].fctsL.data();
      if (R) rowsR[k] = face->gaussPoints[k].fctsR.data();
    }
    if (isWideSimplexBasis(nL))
      wideSimplexFaceIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL,
                               rhsR);
    else
      pointFluxLaneIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL,
                             rhsR);
    return;
  }
  auto integrate = [&](auto NB) {
    constexpr int kNB = decltype(NB)::value;
    const int mL = kNB ? kNB : nL, mR = kNB ? kNB : nR;
    if constexpr (kNB > 0) {
      if (batched) {
        // Each field's residual takes the sum over all points at once:
        // one pass over the residual per face and side.
        const ptGaussInfo *gps = face->gaussPoints.data();
        const FaceTensor *tL = face->tensors ? face->tensors->L : nullptr;
        // A boundary face has no right side to take the sum to: its left
        // products stand for the right ones, unused.
        const FaceTensor *tR = R ? (face->tensors ? face->tensors->R : nullptr) : tL;
        if (tL && tR && tL->K == K && tR->K == K && tL->n1 * tL->n1 == kNB && tR->n1 == tL->n1) {
          // Quadrilateral sides: from their products.
          tensorFaceIntegrals(face, *tL, *tR, n, fluxes, toLeft, toRight, rhsL, rhsR);
          return;
        }
        if (n == 4 && fourFieldFaceIntegralsOf(kNB, gps, K, fluxes, toLeft, toRight, rhsL, rhsR)) return;
        if (pairedFaceIntegrals<kNB>(gps, K, n, fluxes, toLeft, toRight, rhsL, rhsR)) return;
        for (int f = 0; f < n; ++f) {
          if (toLeft) {
            double acc[kNB] = {};
            for (int k = 0; k < K; ++k) {
              const double a = gps[k].JacW * fluxes[k * n + f];
              const double *phi = gps[k].fctsL.data();
              for (int j = 0; j < kNB; ++j) acc[j] += phi[j] * a;
            }
            double *r = rhsL + f * kNB;
            for (int j = 0; j < kNB; ++j) r[j] -= acc[j];
          }
          if (toRight) {
            double acc[kNB] = {};
            for (int k = 0; k < K; ++k) {
              const double a = gps[k].JacW * fluxes[(K + k) * n + f];
              const double *phi = gps[k].fctsR.data();
              for (int j = 0; j < kNB; ++j) acc[j] += phi[j] * a;
            }
            double *r = rhsR + f * kNB;
            for (int j = 0; j < kNB; ++j) r[j] += acc[j];
          }
        }
        return;
      }
      if (fluxes && R && n == 1 && rhsL != rhsR) {
        pointOrderIntegrals<kNB>(face->gaussPoints.data(), K, fluxes, toLeft, toRight, rhsL, rhsR);
        return;
      }
    }
    for (int k = 0; k < K; ++k) {
      ptGaussInfo &gp = face->gaussPoints[k];
      const double *UR = face->UR(k);
      const double w = gp.JacW;
      const double *fl = FL, *fr = FR;
      if (fluxes) {
        fl = fluxes + k * n;
        fr = fluxes + (K + k) * n;
      } else {
        const mPoint x = face->point(k);
        state.X = x.x();
        state.Y = x.y();
        state.Z = x.z();
        if (UR)
          law->riemannSolver(face->normal(k), x, face->UL(k), UR, FL, FR);
        else
          law->boundaryFlux(face->normal(k), tag, x, face->UL(k), FL, t);
      }
      if (toLeft) {
        const double *phi = gp.fctsL.data();
        for (int f = 0; f < n; ++f) {
          const double a = w * fl[f];
          double *r = rhsL + f * mL;
          for (int j = 0; j < mL; ++j) r[j] -= phi[j] * a;
        }
      }
      if (toRight && UR) {
        const double *phi = gp.fctsR.data();
        for (int f = 0; f < n; ++f) {
          const double a = w * fr[f];
          double *r = rhsR + f * mR;
          for (int j = 0; j < mR; ++j) r[j] += phi[j] * a;
        }
      }
    }
  };
  if (!R || nR == nL)
    withBasisSize(nL, integrate);
  else
    integrate(std::integral_constant<int, 0>{});
}

}  // namespace

void ComputeBoundaryContributions::operator()(DGBoundaryCell *face) const {
  if (beginFace(*this, face)) finishFace(*this, face, nullptr);
  returnScratchStates(face);
}

bool faceStatesReadAfterSweep() {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  const DGParameters *p = ctx->parameters;
  if (!p || !ctx->law) return true;
  if (ctx->limiter && ctx->limiter->needStencilAverages() && limiterMayLimitMesh(ctx->limiter, ctx->mesh)) return true;
  if (p->href.doWe || p->pref.doWe) return true;
  if (p->time.nbSub != 1 || p->time.mode != 1) return true;
  if (ctx->law->needTheHigherOrderGradients()) return true;
  return InterProcData::live() > 0;
}

// ---------------------------------------------------------------------------
// The analysis's residual operations

namespace {

// Runs a face pass over the list, asking ahead for the memory of the coming
// faces: each face lies apart and leads to its points, its elements and their
// cells, so the chain is started a few faces early (a hint only: the results
// do not depend on it).
template <class Pass>
void sweepFaces(DGBoundaryCellList &faces, Pass &pass) {
  const std::size_t count = faces.size();
  // The sides asked for by the face before: a cell asked for once is not
  // asked for again by the next face (the faces of one left cell come
  // together).
  const DGCell *lastL = nullptr, *lastR = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 8 < count) {
      // The face's members up to its sides' products (its first 128 bytes).
      const DGBoundaryCell *f = faces[i + 8];
      const char *p = reinterpret_cast<const char *>(f);
      __builtin_prefetch(p);
      __builtin_prefetch(p + 64);
      __builtin_prefetch(reinterpret_cast<const char *>(&f->tensors + 1) - 1);
    }
    if (i + 4 < count) {
      const DGBoundaryCell *f = faces[i + 4];
      const char *points = reinterpret_cast<const char *>(f->gaussPoints.data());
      const std::size_t pointBytes = sizeof(ptGaussInfo) * f->gaussPoints.size();
      for (std::size_t b = 0; b < pointBytes; b += 64) __builtin_prefetch(points + b);
      DGCell *L, *R;
      f->sideCells(L, R);
      // Of a side the sweep reads its residual, basis size and coefficients.
      for (const DGCell *c : {L, R}) {
        if (!c) continue;
        __builtin_prefetch(&c->rhs);
        __builtin_prefetch(&c->coef0);
      }
    }
    if (i + 2 < count) {
      const DGBoundaryCell *f = faces[i + 2];
      // The face's states lie in one block; the sides' coefficients and
      // residuals in the store's slices: every line of them is asked for.
      const char *states = reinterpret_cast<const char *>(f->stateBlock.get());
      const std::size_t stateBytes = 2 * sizeof(double) * f->stateSize * f->gaussPoints.size();
      for (std::size_t b = 0; states && b < stateBytes; b += 64) __builtin_prefetch(states + b);
      DGCell *L, *R;
      f->sideCells(L, R);
      // Only hints: a face that the pass skips may lack a side.
      for (const DGCell *c : {L, R}) {
        if (!c || c == lastL || c == lastR) continue;
        const std::size_t bytes = sizeof(double) * c->rhs.size();
        const char *c0 = reinterpret_cast<const char *>(c->coef0);
        const char *r = reinterpret_cast<const char *>(c->rhs.data());
        for (std::size_t b = 0; b < bytes; b += 64) {
          __builtin_prefetch(c0 + b);
          __builtin_prefetch(r + b);
        }
      }
      lastL = L;
      lastR = R;
    }
    pass(faces[i]);
  }
}

// The face pass for a law whose interior fluxes run in packs of points
// (eulerlanes): an interior face whose points would leave lanes idle waits
// for the next such faces until their points fill whole packs of kLanes (a
// pack of two points runs in one vector and takes about as long as a full
// pack, whose two vectors hide each other's waits), and their fluxes are
// taken together; a boundary face between them waits with them. The faces'
// integrals (and the boundary faces' own fluxes) then follow in the list's
// order, so every residual takes its sums in the same order as face by
// face. Any other face first finishes those waiting. finish() ends the
// sweep.
class PackedFacePass {
public:
  explicit PackedFacePass(const ComputeBoundaryContributions &pass) : pass(pass) {}
  void operator()(DGBoundaryCell *face) {
    if (!beginFace(pass, face)) return;
    DGCell *L, *R;
    face->sideCells(L, R);
    const int K = face->nbPtGauss();
    // A boundary face with no interior face waiting goes at once.
    if (R ? K % eulerlanes::kLanes == 0 || 2 * K * pass.n > kSlot : packs == 0) {
      finish();
      finishFace(pass, face, nullptr);
      returnScratchStates(face);
      return;
    }
    faces[count] = face;
    packedAt[count] = R ? packs : -1;
    ++count;
    if (R) {
      points[packs++] = facePointsOf(face);
      total += K;
    }
    if (count == kMaxWaiting || packs == kMaxPacked || (R && total % eulerlanes::kLanes == 0)) finish();
  }
  void finish() {
    if (count == 0) return;
    double *FL[kMaxPacked], *FR[kMaxPacked];
    for (int i = 0; i < packs; ++i) {
      FL[i] = fluxes[i];
      FR[i] = FL[i] + points[i].count * pass.n;
    }
    if (packs > 0) eulerlanes::facesFluxes(*pass.law, points, packs, FL, FR);
    for (int i = 0; i < count; ++i) {
      finishFace(pass, faces[i], packedAt[i] >= 0 ? FL[packedAt[i]] : nullptr);
      returnScratchStates(faces[i]);
    }
    count = 0;
    packs = 0;
    total = 0;
  }

private:
  static constexpr int kMaxPacked = eulerlanes::kLanes;
  static constexpr int kMaxWaiting = kFacesWaiting;
  // Room for a face's fluxes (both sides): a face with more waits for none.
  static constexpr int kSlot = 2 * 32 * 8;
  const ComputeBoundaryContributions &pass;
  DGBoundaryCell *faces[kMaxWaiting];
  int packedAt[kMaxWaiting];  // the face's place among the packed ones, or -1
  ConservationLaw::FacePoints points[kMaxPacked];
  int count = 0, packs = 0, total = 0;
  double fluxes[kMaxPacked][kSlot];
};

}  // namespace

void DGAnalysis::computeSolutionsOnBothSides(double t, bool withGradients, int level,
                                             DGBoundaryCellList &faceList, bool partitionFacesOnly) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("face states: no conservation law");
  const int n = law->nbFields();
  const int size = law->needTheHigherOrderGradients() ? 4 * n : n;
  const short l = static_cast<short>(level);
  // Without remote values anywhere there is no partition face: the sweeps
  // for them would find nothing.
  const bool partitioned = InterProcData::live() > 0;
  ComputeSolutionOnBothSides states{t, withGradients, l, n, size, partitionFacesOnly};
  if (!partitionFacesOnly || partitioned) applyToAll(faceList, states);
  if (withGradients)
    comm_GradsUl(t, l);
  else
    comm_Ul(t, l);
  ComputeSolutionOnRightSide_InParallel remote{t, withGradients, n, l, size};
  if (partitioned) applyToAll(faceList, remote);
  KORA::ParUtil::Instance()->Barrier(__LINE__, __FILE__);
}

void DGAnalysis::cSpatialOperator(double t, short level, DGCellList &cellList,
                                  DGBoundaryCellList &faceList) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("residual: no conservation law");
  const int n = law->nbFields();
  const bool lifting = law->needTheHigherOrderGradients();
  // A level due on every face is set by the face sweep below, unless a pass
  // reads the faces' levels before it (lifting, partition faces) or the sweep
  // runs over other faces.
  short due = 0;
  std::swap(due, faceLevelDue);
  if (due > 0 && (lifting || InterProcData::live() > 0 || &faceList != &boundaryCells)) {
    setFaceLevels(due);
    due = 0;
  }
  // Without gradient lifting the face states are needed by the face integrals
  // alone: those of local faces are computed there, in the same sweep over
  // the faces. Partition faces take theirs (and the remote values) first.
  // With lifting every face takes its states here, with their gradients for
  // the interface integrals: nothing up to those changes them or the
  // current coefficients they come from (the lifting reads the states'
  // values, its correction goes to another level, the volume pass reads the
  // cells), so they are not taken again. The lifting and its correction
  // serve that level alone: they are left out while nothing reads it.
  computeSolutionsOnBothSides(t, lifting, level, faceList, !lifting);
  ZeroRHS zero{lifting ? 2 * n : n, level};
  // Without lifting the inviscid volume pass clears each cell's residual
  // itself, just before it sums into it.
  const bool viscous = law->isViscous();
  if (lifting || viscous) applyToAll(cellList, zero);
  if (lifting && !correctionUnread) {
    ComputeHigherOrderGradients lift{t, level, n};
    applyToAll(faceList, lift);
    ComputeHigherOrderGradientsCorrection correct{n, 2};
    applyToAll(cellList, correct);
    applyToAll(cellList, zero);
  }
  if (viscous) {
    // The scratch arrays are large: keep the pass object off the stack.
    static ComputeVolumeContributionViscous volume;
    volume.n = n;
    volume.level = level;
    volume.law = law;
    applyToAll(cellList, volume);
  } else {
    static ComputeVolumeContributionInviscid volume;
    volume.n = n;
    volume.level = level;
    volume.law = law;
    volume.zeroFirst = lifting ? 0 : zero.n;
    // A step's beginning due here (see localTimeStepping), unless the passes
    // before read the cells' levels.
    volume.beginStep = beginDue.due && !lifting && &cellList == &cells;
    volume.beginTime = beginDue.t;
    volume.cfl = beginDue.cfl;
    volume.smallestStep = beginDue.smallest;
    volume.grouped = true;
    {
      // Cells still held when the sweep ends by an exception are dropped,
      // never summed by a later sweep.
      struct DropHeld {
        ~DropHeld() { wideGroup().count = 0; }
      } dropHeld;
      dgpass::sweepCells<false>(cellList, volume);
      volume.finish();
    }
    if (volume.beginStep) {
      beginDue.smallest = volume.smallestStep;
      beginDue.due = false;
    }
    volume.beginStep = false;
  }
  ComputeBoundaryContributions faces{t, level, n, law, lifting ? 0 : n, law->volumeTermsNeedPoints(), due};
  faces.scratchStates = &faceList == &boundaryCells && !faceStatesReadAfterSweep();
  faces.packedPointFluxes = faces.pointFluxes && law->packedPointFluxes();
  if (!faces.pointFluxes && eulerlanes::packedFluxes(*law)) {
    PackedFacePass packed(faces);
    sweepFaces(faceList, packed);
    packed.finish();
  } else {
    sweepFaces(faceList, faces);
  }
}
