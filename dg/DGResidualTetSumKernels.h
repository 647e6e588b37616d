// Residual assembly, sum factorisation on tetrahedra: the kernels of the
// integrals, shared by the units that instantiate them for kept entries
// (DGResidualTetSums.cpp) and for entries made on affine cells as they are
// read (DGResidualTetSumsAffine.cpp). Two units, so that the two sets of
// instantiations build in parallel.

#pragma once

#include "DGResidualDetail.h"

namespace {

using namespace dgresidual;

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
  // Entries x[0..3], one per lane.
  template <bool Source>
  [[gnu::always_inline]] void gather(const std::size_t *x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    a0 = Quad{A0[x[0]], A0[x[1]], A0[x[2]], A0[x[3]]};
    a1 = Quad{A1[x[0]], A1[x[1]], A1[x[2]], A1[x[3]]};
    a2 = Quad{A2[x[0]], A2[x[1]], A2[x[2]], A2[x[3]]};
    if constexpr (Source) s = Quad{SF[x[0]], SF[x[1]], SF[x[2]], SF[x[3]]};
  }
};

struct AffineContravariant {
  double detJ;
  const double *t;   // the inverse Jacobian, 3 x 3 by rows
  const double *W;   // the rule's weight of point k at k nf + f
  const double *Fx, *Fy, *Fz, *S;
  template <bool Source>
  [[gnu::always_inline]] void make(const Quad &w, const Quad &x, const Quad &y, const Quad &z, Quad &a0, Quad &a1,
                                   Quad &a2, Quad &fac) const {
    const Quad d = {detJ, detJ, detJ, detJ};
    const Quad t0 = {t[0], t[0], t[0], t[0]}, t1 = {t[1], t[1], t[1], t[1]}, t2 = {t[2], t[2], t[2], t[2]};
    const Quad t3 = {t[3], t[3], t[3], t[3]}, t4 = {t[4], t[4], t[4], t[4]}, t5 = {t[5], t[5], t[5], t[5]};
    const Quad t6 = {t[6], t[6], t[6], t[6]}, t7 = {t[7], t[7], t[7], t[7]}, t8 = {t[8], t[8], t[8], t[8]};
    fac = d * w;
    const Quad fx = x * fac, fy = y * fac, fz = z * fac;
    a0 = fx * t0 + fy * t3 + fz * t6;
    a1 = fx * t1 + fy * t4 + fz * t7;
    a2 = fx * t2 + fy * t5 + fz * t8;
  }
  template <bool Source>
  [[gnu::always_inline]] void four(std::size_t x, Quad &a0, Quad &a1, Quad &a2, Quad &s) const {
    Quad w, fx, fy, fz, fac;
    loadQuad(w, W + x);
    loadQuad(fx, Fx + x);
    loadQuad(fy, Fy + x);
    loadQuad(fz, Fz + x);
    make<Source>(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) {
      Quad v;
      loadQuad(v, S + x);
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
    make<Source>(w, fx, fy, fz, a0, a1, a2, fac);
    if constexpr (Source) s = Quad{S[x[0]], S[x[1]], S[x[2]], S[x[3]]} * fac;
  }
};

// The integrals of four fields from f0 on (see tetFactorSums), one i at a
// time: each column (i, j) of N points laid out in the collapsed components
// and summed along c, then each pair's sums along b over those columns (j in
// order) and their terms of the sums along a (over i, in order). Every entry
// takes the terms of the grid-by-grid order in the same order, so the bits
// are those of one field at a time over whole grids; the column sums of an i
// (some 10 KB at order 8) stay on the stack.
template <int P, int N, bool Source, class Contra>
[[gnu::always_inline]] inline void tetFactorFieldSums(const TetFactorTables &T, const Contra &A, int f0, int nf,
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
        A.template four<Source>(x, a0, a1, a2, xs[l]);
        xa[l] = 2.0 * a0;
        xb[l] = (a0 * pb + 2.0 * a1) * fb;
        xc[l] = ((a0 + a1) * onePc[l] + 2.0 * a2) * fc;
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
template <int P, int N, bool Source, class Contra>
[[gnu::always_inline]] inline void tetColumnFieldSums(const TetFactorTables &T, const Contra &A, int f, int nf,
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
    std::size_t o[W];
    for (int w = 0; w < W; ++w) o[w] = ii[w] * stride + f;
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
        const std::size_t at[W] = {o[0] + x, o[1] + x, o[2] + x, o[3] + x};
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
// fluxes and, with source, weighted sources (as A hands them out, point k's
// field f at k nf + f), added to rhs (field f's at f NB): four fields at a
// time in lanes, the rest one by one with four columns' i in lanes.
template <int P, int N, class Contra>
[[gnu::always_inline]] inline void tetFactorSums(const TetFactorTables &T, const Contra &A, bool source, int m,
                                                 int nf, double *rhs) {
  int f = 0;
  for (; f + 4 <= m; f += 4)
    if (source)
      tetFactorFieldSums<P, N, true>(T, A, f, nf, rhs);
    else
      tetFactorFieldSums<P, N, false>(T, A, f, nf, rhs);
  for (; f < m; ++f)
    if (source)
      tetColumnFieldSums<P, N, true>(T, A, f, nf, rhs);
    else
      tetColumnFieldSums<P, N, false>(T, A, f, nf, rhs);
}

// The sums of the tables' order and size (P * 100 + N among
// DG_TET_FACTOR_CASES), false for any other.
template <class Contra>
[[gnu::always_inline]] inline bool tetFactorSumsOfSize(int P, int N, const TetFactorTables &T, const Contra &A,
                                                       bool source, int m, int nf, double *rhs) {
  switch (P * 100 + N) {
#define DG_CASE(p, n) \
  case p * 100 + n: tetFactorSums<p, n>(T, A, source, m, nf, rhs); return true;
    DG_TET_FACTOR_CASES(DG_CASE)
#undef DG_CASE
  default: return false;
  }
}

}  // namespace
