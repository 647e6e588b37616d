// Private to the residual's units (DGResidual*.cpp): the lane types and
// helpers they share, the tables and scratch more than one of them reads, and
// the passes one unit runs for another. Built, as those units, with no
// product fused with a sum.

#pragma once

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
#include "WideLanes.h"

using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

// The basis rows of a tetrahedron side's face points laid out contiguously
// (see simplexSideTable).
struct SimplexSideTable {
  std::vector<double> columns, rows;
  int kp = 0, nbp = 0;
  // The reference gradients as columns (see simplexGradientColumns), made at
  // the first face that asks; empty when they cannot serve.
  mutable std::vector<double> gradientColumns;
  mutable bool gradientColumnsTried = false;
  // The rows by groups of functions for the face integrals (see
  // simplexRowGroups), made at the first face that asks.
  mutable std::vector<double> rowGroups;
};

namespace dgresidual {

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

inline Pair loadPair(const double *p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(const Pair &v, double *p) { std::memcpy(p, &v, sizeof v); }

// ---- Lanes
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

// Eight lanes in one 512-bit vector, for the variants made for processors
// that have them: lane by lane the products and sums of Oct's halves (the
// same bits), in half the instructions.
using Wide8 = double __attribute__((vector_size(64)));
[[gnu::always_inline]] inline void loadLanes(Wide8 &v, const double *p) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void storeLanes(const Wide8 &v, double *p) { std::memcpy(p, &v, sizeof v); }


constexpr bool isWideSimplexBasis(int nb) { return nb == 35 || nb == 56 || nb == 84 || nb == 120 || nb == 165; }

// Bases whose face states go as the wide ones' (several points at a time,
// from the sides' tables): those and tetrahedra of order 3 (20 functions).
constexpr bool isLaneStateSimplexBasis(int nb) { return nb == 20 || isWideSimplexBasis(nb); }

// The basis rows of one side's points laid out contiguously (see
// DGResidualFaces.cpp); null when the side's rule or basis does not allow it.
const SimplexSideTable *simplexSideTable(const DGBoundaryCell *face, bool left, int nb);

// Values of both sides at every point of a face of the level, at time t.
// held: the face's states hold its sides' current coefficients' values
// (handed over): kept when both sides read those, as the sums would give
// the same bits.
void computeFaceStates(DGBoundaryCell *face, short level, double t, int size, bool held = false);

// Finds (once after the face's init) the products of its sides.
const FaceTensors *faceTensorsOf(const DGBoundaryCell *face, const DGCell *L, const DGCell *R);

// ---- Volume passes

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

struct DenseTables {
  int nbp = 0, kp = 0;        // nb and K rounded up to even
  std::vector<double> phiT;   // nb x kp: function j at point k at j kp + k
  std::vector<double> phi;    // K x nbp: the same at k nbp + j
  std::vector<double> grads;  // K x 3 x nbp: reference derivative d of function j at point k at (3 k + d) nbp + j
};

// The cells a grouped sweep of the wide dense pass holds back at most.
constexpr int kWideGroup = 4;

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

WideGroup &wideGroup();

// ---- Sum factorisation on tetrahedra (see DGResidualTetStates.cpp)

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
  // The same padded to a multiple of eight points (eight columns' i in the
  // lanes of a 512-bit vector).
  std::vector<double> JaI8, dJaI8;
};

// The tables of a tetrahedron of order P on the collapsed product rule of N
// points per direction; null for other cells.
const TetFactorTables *tetFactorTablesFor(const DGCell *cell, int &P, int &N);

// Four fields side by side in lanes (field f0 + w in lane w): each lane
// takes the scalar operations of its field.
struct FieldLanes {
  using V = Quad;
  static constexpr int W = 4;
  [[gnu::always_inline]] static void load(V &v, const double *p) { loadQuad(v, p); }
  [[gnu::always_inline]] static void store(const V &v, double *p) { storeQuad(v, p); }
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

// The room tetFactorGradientsOf takes (see tetFactorGradients): the sums
// along a of four fields, values and a-derivatives.
constexpr std::size_t tetGradientWork(int P, int N) {
  const std::size_t np = (P + 1) * (P + 2) / 2;
  return 8 * np * N;
}

// The two halves for the sizes of orders 4 to 8 (false for others), made
// for processors with the widest lanes, the wider ones and any other (no
// product fused with a sum: every variant gives the same bits).
#define DG_TET_FACTOR_CASES(call) \
  call(4, 6) call(4, 7) call(5, 7) call(5, 8) call(6, 8) call(6, 9) call(7, 9) call(7, 10) call(8, 10) call(8, 11)

// The states of the nf fields at the points (tetFactorStates), the
// integrals of the first m (tetFactorSums), the room of work the states
// take, and the states with the reference gradients (tetFactorGradients),
// for the sizes above; false (0) for others.
bool tetFactorStatesOf(int P, int N, const TetFactorTables &T, const double *__restrict c0, int nf,
                       double *__restrict U, double *__restrict work);
bool tetFactorSumsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                     const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                     bool source, int m, int nf, double *__restrict rhs);
// The same integrals on an affine cell from the law's flux components Fx,
// Fy, Fz and sources S, the rule's weights W at every entry, detJ and the
// inverse Jacobian t: each entry met with detJ w t as it is read, with the
// arithmetic of contravariantSpatialEntries (the same bits).
bool tetFactorAffineSumsOf(int P, int N, const TetFactorTables &T, double detJ, const double *t,
                           const double *__restrict W, const double *__restrict Fx, const double *__restrict Fy,
                           const double *__restrict Fz, const double *__restrict S, bool source, int m, int nf,
                           double *__restrict rhs);
// The two above in four-lane vectors whatever the processor (what they run
// where it has no 512-bit lanes; the same bits as theirs).
bool tetFactorSumsInQuadsOf(int P, int N, const TetFactorTables &T, const double *__restrict A0,
                            const double *__restrict A1, const double *__restrict A2, const double *__restrict SF,
                            bool source, int m, int nf, double *__restrict rhs);
bool tetFactorAffineSumsInQuadsOf(int P, int N, const TetFactorTables &T, double detJ, const double *t,
                                  const double *__restrict W, const double *__restrict Fx,
                                  const double *__restrict Fy, const double *__restrict Fz,
                                  const double *__restrict S, bool source, int m, int nf, double *__restrict rhs);
std::size_t tetFactorWorkSize(int P, int N);
bool tetFactorGradientsOf(int P, int N, const TetFactorTables &T, const double *c0, int nf, double *U, double *G,
                          double *work);

// ---- Sum factorisation on hexahedra (see DGResidualVolume.cpp)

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
// product.
const HexTables *hexTablesOf(const DGCell *cell);

// The largest functions or points per direction the pass takes: order 12
// has 13 functions, its rule on a curved cell 14 points.
constexpr int kHexMax = 16;

// The viscous pass's states and reference gradients, and its sums, for the
// sizes of orders 2 to 8 (the room of work they take; 0: another size).
std::size_t hexViscousWorkSize(int n1, int kq);
void hexViscousStatesOf(int n1, int kq, const HexTables &T, const double *__restrict c0, int nf,
                        double *__restrict U, double *__restrict Gr, double *__restrict work);
void hexViscousSumsOf(int n1, int kq, const HexTables &T, const double *__restrict A0, const double *__restrict A1,
                      const double *__restrict A2, const double *__restrict SF, int m, int nf,
                      double *__restrict rhs, double *__restrict work);

}  // namespace dgresidual
