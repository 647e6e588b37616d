// Residual assembly, sum factorisation on tetrahedra: the kernels of the
// integrals, shared by the units that instantiate them for kept entries
// (DGResidualTetSums.cpp) and for entries made on affine cells as they are
// read (DGResidualTetSumsAffine.cpp). Two units, so that the two sets of
// instantiations build in parallel.

#pragma once

#include "DGResidualDetail.h"

#include <type_traits>

namespace {

using namespace dgresidual;

// A table's entry k in every lane: the four-lane tables hold each entry
// four times (one load), 512-bit lanes broadcast the plain table's entry.
[[gnu::always_inline]] inline void laneEntry(Quad &v, const double *tab, int k) { loadQuad(v, tab + 4 * k); }
[[gnu::always_inline]] inline void laneEntry(Wide8 &v, const double *tab, int k) {
  const double e = tab[k];
  v = Wide8{e, e, e, e, e, e, e, e};
}

// Two numbers, each in a half of the lanes (the pair steps' i and i + 1).
[[gnu::always_inline]] inline void halvesOf(Wide8 &v, double lo, double hi) {
  v = Wide8{lo, lo, lo, lo, hi, hi, hi, hi};
}

// Four entries from lo and four from hi side by side.
[[gnu::always_inline]] inline void loadHalves(Wide8 &v, const double *lo, const double *hi) {
  Quad a, b;
  loadQuad(a, lo);
  loadQuad(b, hi);
  v = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// The lower and the upper half of v.
[[gnu::always_inline]] inline void halves(const Wide8 &v, Quad &lo, Quad &hi) {
  lo = __builtin_shufflevector(v, v, 0, 1, 2, 3);
  hi = __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// One column's sums along c (see tetFactorFieldSums): its collapsed
// components xa, xb, xc and sources xs against L_p and its derivative, for
// every p at z1[p], z2[p], z3[p] (Lc, dLc: the tables laneEntry reads for V).
template <int P, int N, bool Source, class V>
[[gnu::always_inline]] inline void tetSumsAlongC(const double *Lc, const double *dLc, const V *xa, const V *xb,
                                                 const V *xc, const V *xs, V *z1, V *z2, V *z3) {
  for (int p = 0; p <= P; ++p) {
    V y1 = V{}, y2 = V{}, y3 = V{};
#pragma GCC unroll 16
    for (int l = 0; l < N; ++l) {
      V L, dL;
      laneEntry(L, Lc, p * N + l);
      laneEntry(dL, dLc, p * N + l);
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
template <int P, int N, class V>
[[gnu::always_inline]] inline void tetSumsAlongB(const double *Hb, const double *dHb, int pq, int p,
                                                 const V (*z1)[P + 1], const V (*z2)[P + 1], const V (*z3)[P + 1],
                                                 V &s1, V &s2) {
  s1 = V{};
  s2 = V{};
#pragma GCC unroll 16
  for (int j = 0; j < N; ++j) {
    V h, dh;
    laneEntry(h, Hb, pq * N + j);
    laneEntry(dh, dHb, pq * N + j);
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

// Where the sums read a point's weighted contravariant fluxes and sources:
// kept entries (point k's field f at k nf + f), or, on an affine cell, the
// entries made as they are read from the law's flux components, with the
// arithmetic of contravariantSpatialEntries (the same bits, without the
// pass that stores them).
struct KeptContravariant {
  const double *A0, *A1, *A2, *SF;
  // Four fields from entry x on.
  template <bool Source>
  [[gnu::always_inline]] void four(std::size_t x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    loadQuad(a0, A0 + x);
    loadQuad(a1, A1 + x);
    loadQuad(a2, A2 + x);
    if constexpr (Source) loadQuad(s, SF + x);
  }
  // Four fields from entry x on and four from x + d on, side by side.
  template <bool Source>
  [[gnu::always_inline]] void eight(std::size_t x, std::size_t d, Wide8 &a0, Wide8 &a1, Wide8 &a2,
                                    Wide8 &s) const {
    loadHalves(a0, A0 + x, A0 + x + d);
    loadHalves(a1, A1 + x, A1 + x + d);
    loadHalves(a2, A2 + x, A2 + x + d);
    if constexpr (Source) loadHalves(s, SF + x, SF + x + d);
  }
  // Entries x[0..3], one per lane.
  template <bool Source>
  [[gnu::always_inline]] void gather(const std::size_t *x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    a0 = Quad{A0[x[0]], A0[x[1]], A0[x[2]], A0[x[3]]};
    a1 = Quad{A1[x[0]], A1[x[1]], A1[x[2]], A1[x[3]]};
    a2 = Quad{A2[x[0]], A2[x[1]], A2[x[2]], A2[x[3]]};
    if constexpr (Source) s = Quad{SF[x[0]], SF[x[1]], SF[x[2]], SF[x[3]]};
  }
  // Entries x[0..7], one per lane.
  template <bool Source>
  [[gnu::always_inline]] void gather(const std::size_t *x, Wide8 &a0, Wide8 &a1, Wide8 &a2, Wide8 &s) const {
    a0 = Wide8{A0[x[0]], A0[x[1]], A0[x[2]], A0[x[3]], A0[x[4]], A0[x[5]], A0[x[6]], A0[x[7]]};
    a1 = Wide8{A1[x[0]], A1[x[1]], A1[x[2]], A1[x[3]], A1[x[4]], A1[x[5]], A1[x[6]], A1[x[7]]};
    a2 = Wide8{A2[x[0]], A2[x[1]], A2[x[2]], A2[x[3]], A2[x[4]], A2[x[5]], A2[x[6]], A2[x[7]]};
    if constexpr (Source) s = Wide8{SF[x[0]], SF[x[1]], SF[x[2]], SF[x[3]], SF[x[4]], SF[x[5]], SF[x[6]], SF[x[7]]};
  }
};

struct AffineContravariant {
  double detJ;
  const double *t;   // the inverse Jacobian, 3 x 3 by rows
  const double *W;   // the rule's weight of point k at k nf + f
  const double *Fx, *Fy, *Fz, *S;
  template <class V>
  [[gnu::always_inline]] void make(const V &w, const V &x, const V &y, const V &z, V &a0, V &a1, V &a2,
                                   V &fac) const {
    // Each lane: fac = detJ w, then (fx t0 + fy t3) + fz t6 and so on.
    fac = detJ * w;
    const V fx = x * fac, fy = y * fac, fz = z * fac;
    a0 = fx * t[0] + fy * t[3] + fz * t[6];
    a1 = fx * t[1] + fy * t[4] + fz * t[7];
    a2 = fx * t[2] + fy * t[5] + fz * t[8];
  }
  template <bool Source>
  [[gnu::always_inline]] void four(std::size_t x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    Quad w, fx, fy, fz, fac;
    loadQuad(w, W + x);
    loadQuad(fx, Fx + x);
    loadQuad(fy, Fy + x);
    loadQuad(fz, Fz + x);
    make(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) {
      Quad v;
      loadQuad(v, S + x);
      s = v * fac;
    }
  }
  template <bool Source>
  [[gnu::always_inline]] void eight(std::size_t x, std::size_t d, Wide8 &a0, Wide8 &a1, Wide8 &a2,
                                    Wide8 &s) const {
    Wide8 w, fx, fy, fz, fac;
    loadHalves(w, W + x, W + x + d);
    loadHalves(fx, Fx + x, Fx + x + d);
    loadHalves(fy, Fy + x, Fy + x + d);
    loadHalves(fz, Fz + x, Fz + x + d);
    make(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) {
      Wide8 v;
      loadHalves(v, S + x, S + x + d);
      s = v * fac;
    }
  }
  template <bool Source>
  [[gnu::always_inline]] void gather(const std::size_t *x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    const Quad w = {W[x[0]], W[x[1]], W[x[2]], W[x[3]]};
    const Quad fx = {Fx[x[0]], Fx[x[1]], Fx[x[2]], Fx[x[3]]};
    const Quad fy = {Fy[x[0]], Fy[x[1]], Fy[x[2]], Fy[x[3]]};
    const Quad fz = {Fz[x[0]], Fz[x[1]], Fz[x[2]], Fz[x[3]]};
    Quad fac;
    make(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) s = Quad{S[x[0]], S[x[1]], S[x[2]], S[x[3]]} * fac;
  }
  template <bool Source>
  [[gnu::always_inline]] void gather(const std::size_t *x, Wide8 &a0, Wide8 &a1, Wide8 &a2, Wide8 &s) const {
    const Wide8 w = {W[x[0]], W[x[1]], W[x[2]], W[x[3]], W[x[4]], W[x[5]], W[x[6]], W[x[7]]};
    const Wide8 fx = {Fx[x[0]], Fx[x[1]], Fx[x[2]], Fx[x[3]], Fx[x[4]], Fx[x[5]], Fx[x[6]], Fx[x[7]]};
    const Wide8 fy = {Fy[x[0]], Fy[x[1]], Fy[x[2]], Fy[x[3]], Fy[x[4]], Fy[x[5]], Fy[x[6]], Fy[x[7]]};
    const Wide8 fz = {Fz[x[0]], Fz[x[1]], Fz[x[2]], Fz[x[3]], Fz[x[4]], Fz[x[5]], Fz[x[6]], Fz[x[7]]};
    Wide8 fac;
    make(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) s = Wide8{S[x[0]], S[x[1]], S[x[2]], S[x[3]], S[x[4]], S[x[5]], S[x[6]], S[x[7]]} * fac;
  }
};

// One step of the four-field sums (see tetFactorFieldSums) at i (V: Quad,
// four fields in lanes) or at i and i + 1 (V: Wide8, the four fields of i in
// the lower half, those of i + 1 in the upper): each column (i, j) of N
// points laid out in the collapsed components and summed along c, then each
// pair's sums along b over those columns (j in order) and their terms of
// the sums along a, added to r (the four fields' lanes) i after i.
template <int P, int N, bool Source, class V, class Contra>
[[gnu::always_inline]] inline void tetFieldSumsStep(const TetFactorTables &T, const Contra &A, int i, int f0, int nf,
                                                    Quad *r) {
  constexpr bool pair = sizeof(V) == sizeof(Wide8);
  const double *Lc = pair ? T.Lc.data() : T.LcQ.data(), *dLc = pair ? T.dLc.data() : T.dLcQ.data();
  const double *Hb = pair ? T.Hb.data() : T.HbQ.data(), *dHb = pair ? T.dHb.data() : T.dHbQ.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  V z1[N][P + 1], z2[N][P + 1], z3[N][P + 1], xa[N], xb[N], xc[N], xs[N];
  V fb{}, fc{};
  if constexpr (pair) halvesOf(fb, inv1u[i], inv1u[i + 1]);
  for (int j = 0; j < N; ++j) {
    const double pb = onePb[j];
    if constexpr (pair) halvesOf(fc, inv1uv[i * N + j], inv1uv[(i + 1) * N + j]);
    // The collapsed components of the column's fluxes and its sources.
    for (int l = 0; l < N; ++l) {
      const std::size_t x = static_cast<std::size_t>((i * N + j) * N + l) * nf + f0;
      V a0, a1, a2;
      if constexpr (pair) {
        A.template eight<Source>(x, static_cast<std::size_t>(N * N) * nf, a0, a1, a2, xs[l]);
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * fb;
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * fc;
      } else {
        A.template four<Source>(x, a0, a1, a2, xs[l]);
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * inv1u[i];
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * inv1uv[i * N + j];
      }
    }
    // Along c: against L_p and its derivative.
    tetSumsAlongC<P, N, Source>(Lc, dLc, xa, xb, xc, xs, z1[j], z2[j], z3[j]);
  }
  // Along b, each pair's sums over the j in order held while they are made,
  // then the terms of the integrals against its products (along a).
  const double *Ja = T.Ja.data(), *dJa = T.dJa.data();
  int pq = 0, t = 0;
  for (int p = 0; p <= P; ++p)
    for (int q = 0; q <= P - p; ++q, ++pq) {
      V s1, s2;
      tetSumsAlongB<P, N>(Hb, dHb, pq, p, z1, z2, z3, s1, s2);
#pragma GCC unroll 16
      for (int rr = 0; rr <= P - p - q; ++rr, ++t) {
        if constexpr (pair) {
          V J, dJ;
          halvesOf(J, Ja[t * N + i], Ja[t * N + i + 1]);
          halvesOf(dJ, dJa[t * N + i], dJa[t * N + i + 1]);
          const V term = J * s1 + dJ * s2;
          Quad lo, hi;
          halves(term, lo, hi);
          r[t] += lo;
          r[t] += hi;
        } else {
          V J, dJ;
          loadQuad(J, T.JaQ.data() + (t * N + i) * 4);
          loadQuad(dJ, T.dJaQ.data() + (t * N + i) * 4);
          r[t] += J * s1 + dJ * s2;
        }
      }
    }
}

// The integrals of four fields from f0 on (see tetFactorSums), one i at a
// time (Wide false) or two (Wide true, 512-bit lanes; an odd N's last i
// alone). Every entry takes the terms of the grid-by-grid order in the same
// order, so the bits are those of one field at a time over whole grids; the
// column sums of a step (some 10 KB at order 8 for one i) stay on the
// stack.
template <int P, int N, bool Source, bool Wide, class Contra>
[[gnu::always_inline]] inline void tetFactorFieldSums(const TetFactorTables &T, const Contra &A, int f0, int nf,
                                                      double *rhs) {
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  Quad r[NB];
  for (int t = 0; t < NB; ++t) r[t] = Quad{};
  int i = 0;
  if constexpr (Wide)
    for (; i + 2 <= N; i += 2) tetFieldSumsStep<P, N, Source, Wide8>(T, A, i, f0, nf, r);
  for (; i < N; ++i) tetFieldSumsStep<P, N, Source, Quad>(T, A, i, f0, nf, r);
  // Back to the orthonormal functions, degree by degree.
  tetOrthonormalSums<P>(T, r, [&](int first, auto size, const Quad *o) __attribute__((always_inline)) {
    for (int w = 0; w < 4; ++w) {
      double *R = rhs + (f0 + w) * NB + first;
      for (int k = 0; k < decltype(size)::value; ++k) R[k] += o[k][w];
    }
  });
}

// The integrals of field f alone, W columns' i side by side in the lanes of
// V (Quad: four, Wide8: eight; i0 + w in lane w, the lanes past N on the
// last i and not kept): the sums along c and b of every lane's column as in
// tetFactorFieldSums, then each product's terms along a added lane by lane,
// over i in order. Every sum keeps the terms and the order of the
// four-field pass: the bits of a field in a group.
template <int P, int N, bool Source, class V, class Contra>
[[gnu::always_inline]] inline void tetColumnFieldSums(const TetFactorTables &T, const Contra &A, int f, int nf,
                                                      double *rhs) {
  constexpr int W = sizeof(V) / sizeof(double), G = (N + W - 1) / W;
  constexpr bool wide = W == 8;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6;
  const double *Lc = wide ? T.Lc.data() : T.LcQ.data(), *dLc = wide ? T.dLc.data() : T.dLcQ.data();
  const double *Hb = wide ? T.Hb.data() : T.HbQ.data(), *dHb = wide ? T.dHb.data() : T.dHbQ.data();
  const double *Ja = wide ? T.JaI8.data() : T.JaI.data(), *dJa = wide ? T.dJaI8.data() : T.dJaI.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  double r[NB];
  for (int t = 0; t < NB; ++t) r[t] = 0.0;
  forEachDegree<G - 1>([&](auto group) __attribute__((always_inline)) {
    constexpr int i0 = decltype(group)::value * W, nv = N - i0 < W ? N - i0 : W;
    int ii[W];
    for (int w = 0; w < W; ++w) ii[w] = w < nv ? i0 + w : N - 1;
    const std::size_t stride = static_cast<std::size_t>(N * N) * nf;
    std::size_t o[W];
    for (int w = 0; w < W; ++w) o[w] = ii[w] * stride + f;
    V fb;
    for (int w = 0; w < W; ++w) fb[w] = inv1u[ii[w]];
    V z1[N][P + 1], z2[N][P + 1], z3[N][P + 1], xa[N], xb[N], xc[N];
    // Zeros (read only with sources), so that no variant warns of them unset.
    V xs[N] = {};
    for (int j = 0; j < N; ++j) {
      const double pb = onePb[j];
      V fc;
      for (int w = 0; w < W; ++w) fc[w] = inv1uv[ii[w] * N + j];
      // The collapsed components of the columns' fluxes and their sources.
#pragma GCC unroll 16
      for (int l = 0; l < N; ++l) {
        const std::size_t x = static_cast<std::size_t>(j * N + l) * nf;
        std::size_t at[W];
        for (int w = 0; w < W; ++w) at[w] = o[w] + x;
        V a0, a1, a2;
        A.template gather<Source>(at, a0, a1, a2, xs[l]);
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * fb;
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * fc;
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
          loadLanes(J, Ja + t * (G * W) + i0);
          loadLanes(dJ, dJa + t * (G * W) + i0);
          const V term = J * s1 + dJ * s2;
          double acc = r[t];
#pragma GCC unroll 8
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
// fluxes and, with source, weighted sources (as A hands them out, point k's
// field f at k nf + f), added to rhs (field f's at f NB): four fields at a
// time in lanes, the rest one by one with four columns' i in lanes.
// With Wide (512-bit lanes) the four fields go two i at a time and the rest
// eight columns' i at a time.
template <int P, int N, bool Wide, class Contra>
[[gnu::always_inline]] inline void tetFactorSums(const TetFactorTables &T, const Contra &A, bool source, int m,
                                                 int nf, double *rhs) {
  using Columns = std::conditional_t<Wide, Wide8, Quad>;
  int f = 0;
  for (; f + 4 <= m; f += 4)
    if (source)
      tetFactorFieldSums<P, N, true, Wide>(T, A, f, nf, rhs);
    else
      tetFactorFieldSums<P, N, false, Wide>(T, A, f, nf, rhs);
  for (; f < m; ++f)
    if (source)
      tetColumnFieldSums<P, N, true, Columns>(T, A, f, nf, rhs);
    else
      tetColumnFieldSums<P, N, false, Columns>(T, A, f, nf, rhs);
}

// The sums of the tables' order and size (P * 100 + N among
// DG_TET_FACTOR_CASES), false for any other. The 512-bit steps only for
// eight points a direction, where the pairs of i and the eight columns' i
// fill every lane: measured as users run them, order 6 (8 points) 6 %
// faster, orders 4 and 5 (6 and 7 points) 13-15 % slower and orders 7 and 8
// (9 and 10) 3-4 % slower, their inserts of halves and broadcasts costing
// more than the halved products save.
constexpr int kTetWideSumsPoints = 8;

template <bool Wide, class Contra>
[[gnu::always_inline]] inline bool tetFactorSumsOfSize(int P, int N, const TetFactorTables &T, const Contra &A,
                                                       bool source, int m, int nf, double *rhs) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n: tetFactorSums<p, n, (Wide && n == kTetWideSumsPoints)>(T, A, source, m, nf, rhs); return true;
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

}  // namespace
