// Residual assembly, sum factorisation on tetrahedra: the tables, the
// states and the states with reference gradients (the integrals: see
// DGResidualTetSums.cpp).

#include "DGResidualDetail.h"
#include "CpuClones.h"

using namespace dgresidual;

namespace {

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
  const int NI = (N + 3) / 4 * 4, NI8 = (N + 7) / 8 * 8;
  T.JaI.assign(nb * NI, 0.0);
  T.dJaI.assign(nb * NI, 0.0);
  T.JaI8.assign(nb * NI8, 0.0);
  T.dJaI8.assign(nb * NI8, 0.0);
  for (int t = 0; t < nb; ++t)
    for (int i = 0; i < N; ++i) {
      T.JaI[t * NI + i] = T.Ja[t * N + i];
      T.dJaI[t * NI + i] = T.dJa[t * N + i];
      T.JaI8[t * NI8 + i] = T.Ja[t * N + i];
      T.dJaI8[t * NI8 + i] = T.dJa[t * N + i];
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

}  // namespace

namespace dgresidual {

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
}  // namespace dgresidual

namespace {


// The states' sums along a of four fields (some 16 KB at order 8), kept in
// the scratch of the pass (InviscidScratch::W), not on the stack, which a
// small stack limit (ulimit -s) would not hold; the other partial sums of
// the collapsed passes (a few KB) stay on the stack.
template <int P, int N>
struct TetStateWork {
  static constexpr int NP = (P + 1) * (P + 2) / 2;
  double g1[NP * N * 4];
};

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


// The states and reference gradients of field f alone, four columns' i side
// by side in the lanes of a vector (i0 + w in lane w, the lanes past N on
// zeros of the tables and not kept): the product coefficients, the sums
// along a, then column by column the sums along b and c and the chain rule
// as in tetFactorFieldGradients, each lane's points written one by one.
// Every entry takes the terms of the four-field pass in the same order: the
// bits of a field in a group.
template <int P, int N>
[[gnu::always_inline]] inline void tetColumnFieldGradients(const TetFactorTables &T, const double *c0, int f,
                                                           int nf, double *U, double *G) {
  using V = Quad;
  constexpr int W = 4, NG = (N + W - 1) / W;
  constexpr int NB = (P + 1) * (P + 2) * (P + 3) / 6, NP = (P + 1) * (P + 2) / 2;
  const double *Lc = T.LcQ.data(), *dLc = T.dLcQ.data();
  const double *Hb = T.HbQ.data(), *dHb = T.dHbQ.data();
  const double *Ja = T.JaI.data(), *dJa = T.dJaI.data();
  const double *inv1u = T.inv1u.data(), *onePb = T.onePb.data(), *inv1uv = T.inv1uv.data(), *onePc = T.onePc.data();
  double d[NB];
  tetProductCoefficients<P>(T, c0 + f * NB, d);
  forEachDegree<NG - 1>([&](auto group) __attribute__((always_inline)) {
    constexpr int i0 = decltype(group)::value * W, nv = N - i0 < W ? N - i0 : W;
    int ii[W];
    for (int w = 0; w < W; ++w) ii[w] = w < nv ? i0 + w : N - 1;
    // Along a: values and a-derivatives, the i in lanes.
    V g1[NP], g1a[NP];
    {
      int pq = 0, t0 = 0;
      for (int p = 0; p <= P; ++p)
        for (int q = 0; q <= P - p; ++q, ++pq) {
          const int t1 = t0 + P - p - q + 1;
          V acc = V{}, accd = V{};
          for (int t = t0; t < t1; ++t) {
            V J, dJ;
            loadQuad(J, Ja + t * (NG * W) + i0);
            loadQuad(dJ, dJa + t * (NG * W) + i0);
            acc += d[t] * J;
            accd += d[t] * dJ;
          }
          g1[pq] = acc;
          g1a[pq] = accd;
          t0 = t1;
        }
    }
    const V fb = V{inv1u[ii[0]], inv1u[ii[1]], inv1u[ii[2]], inv1u[ii[3]]}, fb2 = 2.0 * fb;
    for (int j = 0; j < N; ++j) {
      // Along b: values, a-derivatives and b-derivatives.
      V y[P + 1], ya[P + 1], yb[P + 1];
      int pq0 = 0;
      forEachDegree<P>([&](auto degree) __attribute__((always_inline)) {
        constexpr int p = decltype(degree)::value, nq = P - p + 1;
        V s = V{}, sa = V{}, sb = V{};
        for (int q = 0; q < nq; ++q) {
          V h, dh;
          loadQuad(h, Hb + ((pq0 + q) * N + j) * W);
          loadQuad(dh, dHb + ((pq0 + q) * N + j) * W);
          s += h * g1[pq0 + q];
          sa += h * g1a[pq0 + q];
          sb += dh * g1[pq0 + q];
        }
        y[p] = s;
        ya[p] = sa;
        yb[p] = sb;
        pq0 += nq;
      });
      // Along c, then the chain rule.
      const V pbfb = onePb[j] * fb;
      const V fc = V{inv1uv[ii[0] * N + j], inv1uv[ii[1] * N + j], inv1uv[ii[2] * N + j], inv1uv[ii[3] * N + j]};
#pragma GCC unroll 16
      for (int l = 0; l < N; ++l) {
        V v = V{}, va = V{}, vb = V{}, vc = V{};
#pragma GCC unroll 16
        for (int p = 0; p <= P; ++p) {
          V L, dL;
          loadQuad(L, Lc + (p * N + l) * W);
          loadQuad(dL, dLc + (p * N + l) * W);
          v += L * y[p];
          va += L * ya[p];
          vb += L * yb[p];
          vc += dL * y[p];
        }
        const double pc = onePc[l];
        const V dc = vc * fc;
        const V gu = 2.0 * va + pbfb * vb + pc * dc, gv = fb2 * vb + pc * dc, gw = 2.0 * dc;
#pragma GCC unroll 4
        for (int w = 0; w < nv; ++w) {
          const std::size_t k = static_cast<std::size_t>(((i0 + w) * N + j) * N + l) * nf + f;
          U[k] = v[w];
          double *g = G + 3 * k;
          g[0] = gu[w];
          g[1] = gv[w];
          g[2] = gw[w];
        }
      }
    }
  });
}

// The states and reference gradients of the nf fields (coefficients c0, field
// f's at f NB) at the K points: point k's field f at U[k nf + f], its
// gradient at G[3 (k nf + f) ..]. The derivatives along a, b and c go the
// same way as the values, one direction at a time, then meet the chain rule
// through the collapsed map:
//   d/du = 2 d/da + (1 + b)/(1 - u) d/db + (1 + c)/(1 - u - v) d/dc,
//   d/dv = 2/(1 - u) d/db + (1 + c)/(1 - u - v) d/dc, d/dw = 2/(1 - u - v) d/dc.
// Four fields at a time in lanes, the rest one by one with four columns' i
// in lanes; work: room for tetGradientWork(P, N) entries (kept off the
// stack).

template <int P, int N>
[[gnu::always_inline]] inline void tetFactorGradients(const TetFactorTables &T, const double *c0, int nf, double *U,
                                                      double *G, double *work) {
  int f = 0;
  for (; f + 4 <= nf; f += 4) tetFactorFieldGradients<P, N>(T, c0, f, nf, U, G, work);
  for (; f < nf; ++f) tetColumnFieldGradients<P, N>(T, c0, f, nf, U, G);
}

}  // namespace

namespace dgresidual {


DG_CLONES_AVX512_AVX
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

DG_CLONES_AVX512_AVX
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

}  // namespace dgresidual
