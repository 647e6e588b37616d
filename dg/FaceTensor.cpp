// Sum factorisation on the faces of quadrilaterals and hexahedra (see
// FaceTensor.h).

#include "FaceTensor.h"
#include "CpuClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "SHF.h"

namespace {

// Two doubles side by side, for two fields at once: each lane does the one
// field's scalar operations in the same order (same bits).
typedef double FieldPair __attribute__((vector_size(16)));
// Four fields side by side, likewise.
typedef double FieldQuad __attribute__((vector_size(32)));

inline FieldPair pairAt(const double *p) {
  FieldPair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void storePair(const FieldPair &v, double *p) { std::memcpy(p, &v, sizeof v); }

// The states of one side at every point of the face from its products: the
// current coefficients (N1 functions per direction, KK points; 0: known at
// run time). Fields go four or two at a time, the products' tables read
// once for all of them.
template <int N1, int KK>
void tensorSideStates(const DGCell *c, const FaceTensor &F, DGBoundaryCell *face, bool left) {
  const int n1 = N1 ? N1 : F.n1, K = KK ? KK : F.K, nb = n1 * n1, nf = c->nbFieldCount;
  const int *perm = F.perm.data();
  const double *fixed = F.fixed.data(), *along = F.along.data();
  // Point k's states of the side at U + k stride.
  double *U = left ? face->UL(0) : face->UR(0);
  const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
  int f = 0;
  // 2 NP fields at a time: pair p holds fields f + 2 p and f + 2 p + 1.
  const auto pairs = [&](auto NP) {
    constexpr int kNP = decltype(NP)::value;
    const double *cf[2 * kNP];
    for (int q = 0; q < 2 * kNP; ++q) cf[q] = c->coef0 + (f + q) * nb;
    FieldPair t[N1 ? N1 : FaceTensor::kMaxN1][kNP];
    for (int m = 0; m < n1; ++m) {
      FieldPair sum[kNP];
      for (int p = 0; p < kNP; ++p) sum[p] = FieldPair{0.0, 0.0};
      for (int l = 0; l < n1; ++l) {
        const int q = perm[m * n1 + l];
        const double w = fixed[l];
        for (int p = 0; p < kNP; ++p) sum[p] += FieldPair{cf[2 * p][q], cf[2 * p + 1][q]} * FieldPair{w, w};
      }
      for (int p = 0; p < kNP; ++p) t[m][p] = sum[p];
    }
    for (int k = 0; k < K; ++k) {
      FieldPair sum[kNP];
      for (int p = 0; p < kNP; ++p) sum[p] = FieldPair{0.0, 0.0};
      for (int m = 0; m < n1; ++m) {
        const double w = along[k * n1 + m];
        for (int p = 0; p < kNP; ++p) sum[p] += t[m][p] * FieldPair{w, w};
      }
      for (int p = 0; p < kNP; ++p) storePair(sum[p], U + k * stride + f + 2 * p);
    }
  };
  for (; f + 4 <= nf; f += 4) pairs(std::integral_constant<int, 2>{});
  for (; f + 2 <= nf; f += 2) pairs(std::integral_constant<int, 1>{});
  for (; f < nf; ++f) {
    const double *cf = c->coef0 + f * nb;
    double t[N1 ? N1 : FaceTensor::kMaxN1];
    for (int m = 0; m < n1; ++m) {
      double sum = 0.0;
      for (int l = 0; l < n1; ++l) sum += cf[perm[m * n1 + l]] * fixed[l];
      t[m] = sum;
    }
    for (int k = 0; k < K; ++k) {
      double sum = 0.0;
      for (int m = 0; m < n1; ++m) sum += t[m] * along[k * n1 + m];
      U[k * stride + f] = sum;
    }
  }
}

// r(basis(i, j)) += sign * sum over the points of a_k times the basis value
// of the side at point k, from its products.
template <int N1, int KK>
void tensorFaceIntegral(const FaceTensor &F, const double *a, double sign, double *r) {
  const int n1 = N1 ? N1 : F.n1, K = KK ? KK : F.K;
  const int *perm = F.perm.data();
  const double *fixed = F.fixed.data(), *along = F.along.data();
  double s[N1 ? N1 : FaceTensor::kMaxN1];
  for (int m = 0; m < n1; ++m) {
    double sum = 0.0;
    for (int k = 0; k < K; ++k) sum += a[k] * along[k * n1 + m];
    s[m] = sign * sum;
  }
  for (int m = 0; m < n1; ++m)
    for (int l = 0; l < n1; ++l) r[perm[m * n1 + l]] += fixed[l] * s[m];
}

// The same for 2 NP fields at once: a[k * NP + p] holds fields 2 p and
// 2 p + 1's values at point k, r[f] field f's residual.
template <int N1, int KK, int NP>
void tensorFaceIntegralPairs(const FaceTensor &F, const FieldPair *a, double sign, double *const *r) {
  const int n1 = N1 ? N1 : F.n1, K = KK ? KK : F.K;
  const int *perm = F.perm.data();
  const double *fixed = F.fixed.data(), *along = F.along.data();
  FieldPair s[N1 ? N1 : FaceTensor::kMaxN1][NP];
  for (int m = 0; m < n1; ++m) {
    FieldPair sum[NP];
    for (int p = 0; p < NP; ++p) sum[p] = FieldPair{0.0, 0.0};
    for (int k = 0; k < K; ++k) {
      const double w = along[k * n1 + m];
      for (int p = 0; p < NP; ++p) sum[p] += a[k * NP + p] * FieldPair{w, w};
    }
    for (int p = 0; p < NP; ++p) s[m][p] = FieldPair{sign, sign} * sum[p];
  }
  for (int m = 0; m < n1; ++m)
    for (int l = 0; l < n1; ++l) {
      const int q = perm[m * n1 + l];
      const double w = fixed[l];
      for (int p = 0; p < NP; ++p) {
        const FieldPair v = FieldPair{w, w} * s[m][p];
        r[2 * p][q] += v[0];
        r[2 * p + 1][q] += v[1];
      }
    }
}

// The states of G fields of a hexahedron's side at every point of the face
// from coefficients coef (nb per field): the sum over the fixed direction,
// each function's index read once for the G fields, then along d2 and
// along d1 with lanes across the points of a grid row (N1 functions, KA x KB
// grid points; 0: known at run time). Point k's field f goes to U[k ps + f
// fs]. Each point's terms are summed in the order of the functions.
template <int N1, int KA, int KB, int G>
[[gnu::always_inline]] inline void hexStatesOfFields(const double *coef, const FaceTensor &F, double *U,
                                                     std::size_t ps, std::size_t fs) {
  constexpr int kMax = FaceTensor::kMaxN1;
  const int n1 = N1 ? N1 : F.n1, ka = KA ? KA : F.ka, kb = KB ? KB : F.kb;
  const int nb = n1 * n1 * n1;
  const int *perm = F.perm.data(), *point = F.point.data();
  const double *fixed = F.fixed.data(), *X = F.X.data(), *YT = F.YT.data();
  // t(f, m1, m2) = sum_l c_f(l, m1, m2) fixed_l; T(m1, b) = sum_m2 t(f, m1,
  // m2) Y_b(m2); U(a, b) = sum_m1 X_a(m1) T(m1, b).
  double t[G][N1 ? N1 : kMax][N1 ? N1 : kMax];
  for (int m1 = 0; m1 < n1; ++m1)
    for (int m2 = 0; m2 < n1; ++m2) {
      const int *q = perm + (m1 * n1 + m2) * n1;
      double sum[G] = {};
      if constexpr (G >= 4) {
        // The first four fields in the lanes of one vector (the compiler
        // left these sums in single lanes).
        FieldQuad s = {};
        for (int l = 0; l < n1; ++l) {
          const int ql = q[l];
          const double x = fixed[l];
          const FieldQuad c = {coef[ql], coef[nb + ql], coef[2 * nb + ql], coef[3 * nb + ql]};
          s += c * FieldQuad{x, x, x, x};
          for (int g = 4; g < G; ++g) sum[g] += coef[g * nb + ql] * x;
        }
        for (int g = 0; g < 4; ++g) sum[g] = s[g];
      } else {
        for (int l = 0; l < n1; ++l) {
          const int ql = q[l];
          const double x = fixed[l];
          for (int g = 0; g < G; ++g) sum[g] += coef[g * nb + ql] * x;
        }
      }
      for (int g = 0; g < G; ++g) t[g][m1][m2] = sum[g];
    }
  for (int g = 0; g < G; ++g) {
    double T[N1 ? N1 : kMax][KB ? KB : kMax];
    for (int m1 = 0; m1 < n1; ++m1) {
      double *row = T[m1];
      for (int b = 0; b < kb; ++b) row[b] = 0.0;
      for (int m2 = 0; m2 < n1; ++m2) {
        const double tm = t[g][m1][m2];
        const double *y = YT + m2 * kb;
        for (int b = 0; b < kb; ++b) row[b] += tm * y[b];
      }
    }
    double V[KA ? KA : kMax][KB ? KB : kMax];
    for (int a = 0; a < ka; ++a) {
      double *u = V[a];
      for (int b = 0; b < kb; ++b) u[b] = 0.0;
      for (int m1 = 0; m1 < n1; ++m1) {
        const double x = X[a * n1 + m1];
        const double *row = T[m1];
        for (int b = 0; b < kb; ++b) u[b] += x * row[b];
      }
    }
    for (int a = 0; a < ka; ++a)
      for (int b = 0; b < kb; ++b) U[point[a * kb + b] * ps + g * fs] = V[a][b];
  }
}

// The same for the first nf fields, up to five at a time when the sizes are
// known at compile time.
template <int N1, int KA, int KB>
[[gnu::always_inline]] inline void hexStates(const double *coef, int nf, const FaceTensor &F, double *U,
                                             std::size_t ps, std::size_t fs) {
  const int n1 = N1 ? N1 : F.n1, nb = n1 * n1 * n1;
  if constexpr (!N1 || !KA || !KB) {
    // Sizes known at run time: the partial sums of one field at a time on
    // the stack.
    for (int f = 0; f < nf; ++f) hexStatesOfFields<N1, KA, KB, 1>(coef + f * nb, F, U + f * fs, ps, fs);
    return;
  }
  for (int f = 0; f < nf;) {
    const double *c = coef + f * nb;
    double *u = U + f * fs;
    switch (std::min(nf - f, 5)) {
    case 5: hexStatesOfFields<N1, KA, KB, 5>(c, F, u, ps, fs); f += 5; break;
    case 4: hexStatesOfFields<N1, KA, KB, 4>(c, F, u, ps, fs); f += 4; break;
    case 3: hexStatesOfFields<N1, KA, KB, 3>(c, F, u, ps, fs); f += 3; break;
    case 2: hexStatesOfFields<N1, KA, KB, 2>(c, F, u, ps, fs); f += 2; break;
    default: hexStatesOfFields<N1, KA, KB, 1>(c, F, u, ps, fs); f += 1; break;
    }
  }
}

// r(l, m1, m2) += sign * sum over the points of a_k times the basis value of
// a hexahedron's side at point k: along d2, along d1, then the fixed
// direction.
template <int N1, int KA, int KB>
[[gnu::always_inline]] inline void hexFaceIntegral(const FaceTensor &F, const double *a, double sign, double *r) {
  constexpr int kMax = FaceTensor::kMaxN1;
  const int n1 = N1 ? N1 : F.n1, ka = KA ? KA : F.ka, kb = KB ? KB : F.kb;
  const int *perm = F.perm.data(), *point = F.point.data();
  const double *fixed = F.fixed.data(), *X = F.X.data(), *Y = F.Y.data();
  double s1[KA ? KA : kMax][N1 ? N1 : kMax];
  for (int i = 0; i < ka; ++i) {
    double sum[N1 ? N1 : kMax] = {};
    for (int b = 0; b < kb; ++b) {
      const double ab = a[point[i * kb + b]];
      for (int m2 = 0; m2 < n1; ++m2) sum[m2] += ab * Y[b * n1 + m2];
    }
    for (int m2 = 0; m2 < n1; ++m2) s1[i][m2] = sum[m2];
  }
  for (int m1 = 0; m1 < n1; ++m1) {
    double sum[N1 ? N1 : kMax] = {};
    for (int i = 0; i < ka; ++i) {
      const double x = X[i * n1 + m1];
      for (int m2 = 0; m2 < n1; ++m2) sum[m2] += x * s1[i][m2];
    }
    for (int m2 = 0; m2 < n1; ++m2) {
      const double s = sign * sum[m2];
      const int *q = perm + (m1 * n1 + m2) * n1;
      for (int l = 0; l < n1; ++l) r[q[l]] += fixed[l] * s;
    }
  }
}

// The sizes of a hexahedron's products of orders 1 to 8 with their usual
// face rules (p + 1 or p + 2 points per direction).
#define DG_HEX_FACE_CASES(call) \
  call(2, 2) call(2, 3) call(3, 3) call(3, 4) call(4, 4) call(4, 5) call(5, 5) call(5, 6) call(6, 6) call(6, 7) \
      call(7, 7) call(7, 8) call(8, 8) call(8, 9) call(9, 9) call(9, 10)

// hexStates with the sizes known at compile time where they are listed
// above, made for processors with the widest lanes, the wider ones and any
// other (this file is built without contraction: the same bits on each).
DG_CLONES_AVX512_AVX
void hexStatesOf(const double *coef, int nf, const FaceTensor &F, double *U, std::size_t ps, std::size_t fs) {
  switch (F.ka == F.kb ? F.n1 * 100 + F.ka : 0) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexStates<n, k, k>(coef, nf, F, U, ps, fs); return;
    DG_HEX_FACE_CASES(DG_CASE)
#undef DG_CASE
  default: hexStates<0, 0, 0>(coef, nf, F, U, ps, fs); return;
  }
}

// The face integrals of G fields on one hexahedron's side, the transpose of
// hexStatesOfFields: point k's weighted values of the G fields, JacW_k times
// fluxes[k n + g], read together; along d2 with lanes across the functions,
// along d1 with lanes across the G fields' functions, then the fixed
// direction, each function's index read once for the G fields:
// rhs[g nb + i] += sign times the sum. Each residual entry takes its terms
// in the order of hexFaceIntegral (the same bits).
template <int N1, int KA, int KB, int G>
[[gnu::always_inline]] inline void hexIntegralsOfFields(const FaceTensor &F, const ptGaussInfo *gps, double scale, int n,
                                                        const double *fluxes, double sign, double *rhs) {
  constexpr int kMax = FaceTensor::kMaxN1;
  const int n1 = N1 ? N1 : F.n1, ka = KA ? KA : F.ka, kb = KB ? KB : F.kb;
  const int nb = n1 * n1 * n1;
  const int *perm = F.perm.data(), *point = F.point.data();
  const double *fixed = F.fixed.data(), *X = F.X.data(), *Y = F.Y.data();
  // a(a, b, g): the grid point's weighted values; s1(a, g, m2) = sum_b
  // a(a, b, g) Y_b(m2); u(m1, g, m2) = sum_a X_a(m1) s1(a, g, m2).
  double a[KA ? KA : kMax][KB ? KB : kMax][G];
  for (int i = 0; i < ka; ++i)
    for (int b = 0; b < kb; ++b) {
      const int k = point[i * kb + b];
      const double w = scale * gps[k].weight;
      const double *v = fluxes + static_cast<std::size_t>(k) * n;
      for (int g = 0; g < G; ++g) a[i][b][g] = w * v[g];
    }
  double s1[KA ? KA : kMax][G][N1 ? N1 : kMax];
  for (int i = 0; i < ka; ++i) {
    double sum[G][N1 ? N1 : kMax] = {};
    for (int b = 0; b < kb; ++b) {
      const double *y = Y + b * n1;
      for (int g = 0; g < G; ++g) {
        const double ab = a[i][b][g];
        for (int m2 = 0; m2 < n1; ++m2) sum[g][m2] += ab * y[m2];
      }
    }
    for (int g = 0; g < G; ++g)
      for (int m2 = 0; m2 < n1; ++m2) s1[i][g][m2] = sum[g][m2];
  }
  for (int m1 = 0; m1 < n1; ++m1) {
    double sum[G][N1 ? N1 : kMax] = {};
    for (int i = 0; i < ka; ++i) {
      const double x = X[i * n1 + m1];
      for (int g = 0; g < G; ++g)
        for (int m2 = 0; m2 < n1; ++m2) sum[g][m2] += x * s1[i][g][m2];
    }
    for (int m2 = 0; m2 < n1; ++m2) {
      double s[G];
      for (int g = 0; g < G; ++g) s[g] = sign * sum[g][m2];
      const int *q = perm + (m1 * n1 + m2) * n1;
      for (int l = 0; l < n1; ++l) {
        const int ql = q[l];
        const double x = fixed[l];
        for (int g = 0; g < G; ++g) rhs[g * nb + ql] += x * s[g];
      }
    }
  }
}

// The face integrals of n fields on one hexahedron's side: r(f) += sign *
// the sum over the points of the weight times point k's value of field f,
// fluxes[k n + f], times the side's basis; up to five fields at a time when
// the sizes are known at compile time.
template <int N1, int KA, int KB>
[[gnu::always_inline]] inline void hexFaceIntegrals(const FaceTensor &F, const ptGaussInfo *gps, double scale, int n,
                                                    const double *fluxes, double sign, double *rhs) {
  const int K = F.K, nb = F.n1 * F.n1 * F.n1;
  if constexpr (!N1 || !KA || !KB) {
    // Sizes known at run time: one field at a time.
    double a[FaceTensor::kMaxPoints];
    for (int f = 0; f < n; ++f) {
      for (int k = 0; k < K; ++k) a[k] = scale * gps[k].weight * fluxes[k * n + f];
      hexFaceIntegral<N1, KA, KB>(F, a, sign, rhs + f * nb);
    }
    return;
  }
  for (int f = 0; f < n;) {
    const double *v = fluxes + f;
    double *r = rhs + f * nb;
    switch (std::min(n - f, 5)) {
    case 5: hexIntegralsOfFields<N1, KA, KB, 5>(F, gps, scale, n, v, sign, r); f += 5; break;
    case 4: hexIntegralsOfFields<N1, KA, KB, 4>(F, gps, scale, n, v, sign, r); f += 4; break;
    case 3: hexIntegralsOfFields<N1, KA, KB, 3>(F, gps, scale, n, v, sign, r); f += 3; break;
    case 2: hexIntegralsOfFields<N1, KA, KB, 2>(F, gps, scale, n, v, sign, r); f += 2; break;
    default: hexIntegralsOfFields<N1, KA, KB, 1>(F, gps, scale, n, v, sign, r); f += 1; break;
    }
  }
}

DG_CLONES_AVX512_AVX
void hexFaceIntegralsOf(const FaceTensor &F, const ptGaussInfo *gps, double scale, int n, const double *fluxes, double sign,
                        double *rhs) {
  switch (F.ka == F.kb ? F.n1 * 100 + F.ka : 0) {
#define DG_CASE(n1, k) \
  case n1 * 100 + k: hexFaceIntegrals<n1, k, k>(F, gps, scale, n, fluxes, sign, rhs); return;
    DG_HEX_FACE_CASES(DG_CASE)
#undef DG_CASE
  default: hexFaceIntegrals<0, 0, 0>(F, gps, scale, n, fluxes, sign, rhs); return;
  }
}

// Runs fn with the sizes of a hexahedron's products known at compile time
// when they are those of orders 1 to 8 with their usual face rules (p + 1 or
// p + 2 points per direction).
template <class Fn>
void withHexFaceSizes(const FaceTensor &F, Fn &&fn) {
  using std::integral_constant;
  switch (F.ka == F.kb ? F.n1 * 100 + F.ka : 0) {
#define DG_CASE(n1, k) \
  case n1 * 100 + k: fn(integral_constant<int, n1>{}, integral_constant<int, k>{}, integral_constant<int, k>{}); break;
    DG_HEX_FACE_CASES(DG_CASE)
#undef DG_CASE
  default: fn(integral_constant<int, 0>{}, integral_constant<int, 0>{}, integral_constant<int, 0>{}); break;
  }
}

// Runs fn with the sizes of the products known at compile time when they are
// those of orders 1 to 4 with their usual face rules (2p + 1 points).
template <class Fn>
void withFaceTensorSizes(const FaceTensor &F, Fn &&fn) {
  using std::integral_constant;
  switch (F.n1 * 100 + F.K) {
  case 203: fn(integral_constant<int, 2>{}, integral_constant<int, 3>{}); break;
  case 305: fn(integral_constant<int, 3>{}, integral_constant<int, 5>{}); break;
  case 407: fn(integral_constant<int, 4>{}, integral_constant<int, 7>{}); break;
  case 509: fn(integral_constant<int, 5>{}, integral_constant<int, 9>{}); break;
  default: fn(integral_constant<int, 0>{}, integral_constant<int, 0>{}); break;
  }
}

// The derivative tables of a hexahedron's side when its factors are the
// Legendre polynomials P_m at the coordinates P_1 gives (left empty else).
void legendreDerivatives(FaceTensor &F, int along0, int along1, int along2) {
  const int n1 = F.n1;
  const auto legendre = [n1](const double *row) {
    for (int m = 0; m < n1; ++m)
      if (std::fabs(row[m] - LegendrePolynomial(m, row[1])) > 1e-13) return false;
    return true;
  };
  const auto derivatives = [n1](const double *row, double *out) {
    for (int m = 0; m < n1; ++m) out[m] = dLegendrePolynomial(m, row[1]);
  };
  if (n1 < 2 || !legendre(F.fixed.data())) return;
  for (int a = 0; a < F.ka; ++a)
    if (!legendre(F.X.data() + a * n1)) return;
  for (int b = 0; b < F.kb; ++b)
    if (!legendre(F.Y.data() + b * n1)) return;
  F.dfixed.resize(n1);
  F.dX.resize(static_cast<std::size_t>(F.ka) * n1);
  F.dY.resize(static_cast<std::size_t>(F.kb) * n1);
  derivatives(F.fixed.data(), F.dfixed.data());
  for (int a = 0; a < F.ka; ++a) derivatives(F.X.data() + a * n1, F.dX.data() + a * n1);
  for (int b = 0; b < F.kb; ++b) derivatives(F.Y.data() + b * n1, F.dY.data() + b * n1);
  F.linear[0] = along0;
  F.linear[1] = along1;
  F.linear[2] = along2;
}

// The products of a hexahedron's side from its rows at the K face points
// (basis P_i(u) P_j(v) P_l(w) at b[(i n1 + j) n1 + l]; values up to scale):
// the direction whose values are the same at every point is the fixed one,
// and the points must lie on a grid of the other two (null otherwise).
std::unique_ptr<FaceTensor> hexProducts(const std::vector<const double *> &rows, const int *b, int n1,
                                        double scale) {
  const int K = static_cast<int>(rows.size());
  const double r00 = rows[0][b[0]];
  if (r00 == 0.0 || !std::isfinite(r00)) return nullptr;
  const double tol = 1e-13 * scale;
  for (int d0 = 0; d0 < 3; ++d0) {
    const int d1 = d0 == 0 ? 1 : 0, d2 = d0 == 2 ? 1 : 2;
    // The basis index of degrees (l along d0, m1 along d1, m2 along d2).
    auto index = [&](int l, int m1, int m2) {
      int e[3];
      e[d0] = l;
      e[d1] = m1;
      e[d2] = m2;
      return b[(e[0] * n1 + e[1]) * n1 + e[2]];
    };
    std::vector<double> fixed(n1), X(static_cast<std::size_t>(K) * n1), Y(static_cast<std::size_t>(K) * n1);
    for (int l = 0; l < n1; ++l) fixed[l] = rows[0][index(l, 0, 0)] / r00;
    for (int k = 0; k < K; ++k)
      for (int m = 0; m < n1; ++m) {
        X[k * n1 + m] = rows[k][index(0, m, 0)] / r00;
        Y[k * n1 + m] = rows[k][index(0, 0, m)];
      }
    bool products = true;
    for (int k = 0; k < K && products; ++k)
      for (int l = 0; l < n1 && products; ++l)
        for (int m1 = 0; m1 < n1; ++m1)
          for (int m2 = 0; m2 < n1; ++m2) {
            const double v = fixed[l] * X[k * n1 + m1] * Y[k * n1 + m2];
            products = products && std::fabs(rows[k][index(l, m1, m2)] - v) <= tol;
          }
    if (!products) continue;
    // The distinct rows along d1 and along d2, and each point's place on
    // their grid.
    auto distinct = [&](const std::vector<double> &V, std::vector<double> &kept, std::vector<int> &place) {
      double big = 0.0;
      for (double v : V) big = std::max(big, std::fabs(v));
      int count = 0;
      for (int k = 0; k < K; ++k) {
        int found = -1;
        for (int a = 0; a < count && found < 0; ++a) {
          bool same = true;
          for (int m = 0; m < n1 && same; ++m) same = std::fabs(kept[a * n1 + m] - V[k * n1 + m]) <= 1e-13 * big;
          if (same) found = a;
        }
        if (found < 0) {
          found = count++;
          kept.insert(kept.end(), V.begin() + k * n1, V.begin() + (k + 1) * n1);
        }
        place[k] = found;
      }
      return count;
    };
    auto F = std::make_unique<FaceTensor>();
    std::vector<int> pa(K), pb(K);
    F->ka = distinct(X, F->X, pa);
    F->kb = distinct(Y, F->Y, pb);
    if (F->ka * F->kb != K || F->ka > FaceTensor::kMaxN1 || F->kb > FaceTensor::kMaxN1) return nullptr;
    F->YT.resize(F->Y.size());
    for (int b = 0; b < F->kb; ++b)
      for (int m = 0; m < n1; ++m) F->YT[m * F->kb + b] = F->Y[b * n1 + m];
    F->point.assign(K, -1);
    for (int k = 0; k < K; ++k) {
      int &slot = F->point[pa[k] * F->kb + pb[k]];
      if (slot >= 0) return nullptr;
      slot = k;
    }
    F->dims = 3;
    F->n1 = n1;
    F->K = K;
    F->fixed = std::move(fixed);
    F->perm.resize(static_cast<std::size_t>(n1) * n1 * n1);
    for (int m1 = 0; m1 < n1; ++m1)
      for (int m2 = 0; m2 < n1; ++m2)
        for (int l = 0; l < n1; ++l) F->perm[(m1 * n1 + m2) * n1 + l] = index(l, m1, m2);
    legendreDerivatives(*F, index(1, 0, 0), index(0, 1, 0), index(0, 0, 1));
    return F;
  }
  return nullptr;
}

// The products of one side of a face whose basis is P_i(u) P_j(v) at
// b[i n1 + j], made once per basis and rows and shared (null: the rows are
// not products, or some are the face's own).
const FaceTensor *faceTensor(const DGBoundaryCell *face, const int *b, int n1, bool left, int dims) {
  const int K = face->nbPtGauss();
  if (!b || n1 < 2 || K < 1 || K > FaceTensor::kMaxPoints || n1 > FaceTensor::kMaxN1) return nullptr;
  const int nb = dims == 3 ? n1 * n1 * n1 : n1 * n1;
  std::vector<const double *> rows(K);
  for (int k = 0; k < K; ++k) {
    const BasisRow &row = left ? face->pt(k)->fctsL : face->pt(k)->fctsR;
    if (static_cast<int>(row.size()) != nb) return nullptr;
    // The face's own rows go with it: only shared rows, which never move,
    // serve as keys.
    if (face->extras)
      for (const auto &own : face->extras->ownBasis)
        if (own->data() == row.data()) return nullptr;
    rows[k] = row.data();
  }
  using Key = std::pair<const int *, std::vector<const double *>>;
  thread_local std::map<Key, std::unique_ptr<FaceTensor>> made;
  Key key(b, rows);
  if (auto it = made.find(key); it != made.end()) return it->second.get();
  double scale = 0.0;
  for (const double *r : rows)
    for (int q = 0; q < nb; ++q) scale = std::max(scale, std::fabs(r[q]));
  std::unique_ptr<FaceTensor> found;
  const double r00 = rows[0][b[0]];
  if (dims == 3) {
    found = hexProducts(rows, b, n1, scale);
    return made.emplace(std::move(key), std::move(found)).first->second.get();
  }
  for (const bool uFixed : {true, false}) {
    if (r00 == 0.0 || !std::isfinite(r00)) break;
    auto F = std::make_unique<FaceTensor>();
    F->n1 = n1;
    F->K = K;
    F->uFixed = uFixed;
    F->fixed.resize(n1);
    F->along.resize(static_cast<std::size_t>(K) * n1);
    for (int m = 0; m < n1; ++m) F->fixed[m] = rows[0][uFixed ? b[m * n1] : b[m]] / r00;
    for (int k = 0; k < K; ++k)
      for (int m = 0; m < n1; ++m) F->along[k * n1 + m] = rows[k][uFixed ? b[m] : b[m * n1]];
    bool products = true;
    for (int k = 0; k < K && products; ++k)
      for (int i = 0; i < n1; ++i)
        for (int j = 0; j < n1; ++j) {
          const double v = uFixed ? F->fixed[i] * F->along[k * n1 + j] : F->along[k * n1 + i] * F->fixed[j];
          products = products && std::fabs(rows[k][b[i * n1 + j]] - v) <= 1e-13 * scale;
        }
    if (products) {
      F->perm.resize(nb);
      for (int m = 0; m < n1; ++m)
        for (int l = 0; l < n1; ++l) F->perm[m * n1 + l] = uFixed ? b[l * n1 + m] : b[m * n1 + l];
      found = std::move(F);
      break;
    }
  }
  return made.emplace(std::move(key), std::move(found)).first->second.get();
}

}  // namespace

const FaceTensors *findFaceTensors(const DGBoundaryCell *face, const int *basisL, int n1L, const int *basisR,
                                   int n1R, int dims) {
  const FaceTensor *tL = faceTensor(face, basisL, n1L, true, dims);
  const FaceTensor *tR = basisR ? faceTensor(face, basisR, n1R, false, dims) : nullptr;
  thread_local std::map<std::pair<const FaceTensor *, const FaceTensor *>, FaceTensors> pairs;
  return &pairs.try_emplace({tL, tR}, FaceTensors{tL, tR}).first->second;
}

void tensorFaceStates(DGBoundaryCell *face, const DGCell *L, const DGCell *R, const FaceTensor *tL,
                      const FaceTensor *tR) {
  if (tL->dims == 3) {
    // Point k's states of a side at U + k stride.
    const std::size_t stride = 2 * static_cast<std::size_t>(face->stateSize);
    hexStatesOf(L->coef0, L->nbFieldCount, *tL, face->UL(0), stride, 1);
    if (R) hexStatesOf(R->coef0, R->nbFieldCount, *tR, face->UR(0), stride, 1);
    return;
  }
  withFaceTensorSizes(*tL, [&](auto N1, auto KK) {
    tensorSideStates<decltype(N1)::value, decltype(KK)::value>(L, *tL, face, true);
  });
  if (R)
    withFaceTensorSizes(*tR, [&](auto N1, auto KK) {
      tensorSideStates<decltype(N1)::value, decltype(KK)::value>(R, *tR, face, false);
    });
}

void hexTraceStates(const FaceTensor &F, const double *coef, int n, double *S, std::size_t stride) {
  hexStatesOf(coef, n, F, S, 1, stride);
}

void tensorFaceIntegrals(const DGBoundaryCell *face, const FaceTensor &tL, const FaceTensor &tR, int n,
                         const double *fluxes, bool toLeft, bool toRight, double *rhsL, double *rhsR) {
  const ptGaussInfo *gps = face->pointRows;
  const double scale = face->jacScale;
  double a[FaceTensor::kMaxPoints];
  if (tL.dims == 3) {
    if (toLeft) hexFaceIntegralsOf(tL, gps, scale, n, fluxes, -1.0, rhsL);
    if (toRight) hexFaceIntegralsOf(tR, gps, scale, n, fluxes + tL.K * n, 1.0, rhsR);
    return;
  }
  const int K = tL.K, nb = tL.n1 * tL.n1;
  withFaceTensorSizes(tL, [&](auto N1, auto KK) {
    constexpr int kN1 = decltype(N1)::value, kK = decltype(KK)::value;
    int f = 0;
    // Four fields at a time, then two (pairs of lanes).
    FieldPair a2[2 * FaceTensor::kMaxPoints];
    const auto pairs = [&](auto NP) {
      constexpr int kNP = decltype(NP)::value;
      double *r[2 * kNP];
      if (toLeft) {
        for (int k = 0; k < K; ++k) {
          const double w = scale * gps[k].weight;
          for (int p = 0; p < kNP; ++p) a2[k * kNP + p] = FieldPair{w, w} * pairAt(fluxes + k * n + f + 2 * p);
        }
        for (int q = 0; q < 2 * kNP; ++q) r[q] = rhsL + (f + q) * nb;
        tensorFaceIntegralPairs<kN1, kK, kNP>(tL, a2, -1.0, r);
      }
      if (toRight) {
        for (int k = 0; k < K; ++k) {
          const double w = scale * gps[k].weight;
          for (int p = 0; p < kNP; ++p)
            a2[k * kNP + p] = FieldPair{w, w} * pairAt(fluxes + (K + k) * n + f + 2 * p);
        }
        for (int q = 0; q < 2 * kNP; ++q) r[q] = rhsR + (f + q) * nb;
        tensorFaceIntegralPairs<kN1, kK, kNP>(tR, a2, 1.0, r);
      }
    };
    for (; f + 4 <= n; f += 4) pairs(std::integral_constant<int, 2>{});
    for (; f + 2 <= n; f += 2) pairs(std::integral_constant<int, 1>{});
    for (; f < n; ++f) {
      if (toLeft) {
        for (int k = 0; k < K; ++k) a[k] = scale * gps[k].weight * fluxes[k * n + f];
        tensorFaceIntegral<kN1, kK>(tL, a, -1.0, rhsL + f * nb);
      }
      if (toRight) {
        for (int k = 0; k < K; ++k) a[k] = scale * gps[k].weight * fluxes[(K + k) * n + f];
        tensorFaceIntegral<kN1, kK>(tR, a, 1.0, rhsR + f * nb);
      }
    }
  });
}

namespace {

// r_g(l, m1, m2) += sum over the points of a hexahedron's side of the three
// reference derivatives of the basis function weighted by a0 (along the
// fixed direction), a1 (along d1) and a2 (along d2), for G fields at once
// (field g's weights a[g][0..2], its residual r + g nb): along d2, along d1,
// then the fixed direction, each table entry and index read once for the G
// fields; every sum takes its terms in the same order as one field alone.
template <int N1, int KA, int KB, int G, int KP>
[[gnu::always_inline]] inline void hexFaceDerivativeIntegrals(const FaceTensor &F, const double (*a)[3][KP],
                                                              double *r) {
  constexpr int kMax = FaceTensor::kMaxN1;
  const int n1 = N1 ? N1 : F.n1, ka = KA ? KA : F.ka, kb = KB ? KB : F.kb;
  const int nb = n1 * n1 * n1;
  const int *perm = F.perm.data(), *point = F.point.data();
  const double *fixed = F.fixed.data(), *X = F.X.data(), *Y = F.Y.data();
  const double *dfixed = F.dfixed.data(), *dX = F.dX.data(), *dY = F.dY.data();
  double s0[G][KA ? KA : kMax][N1 ? N1 : kMax], s1[G][KA ? KA : kMax][N1 ? N1 : kMax],
      s2[G][KA ? KA : kMax][N1 ? N1 : kMax];
  for (int i = 0; i < ka; ++i) {
    double t0[G][N1 ? N1 : kMax] = {}, t1[G][N1 ? N1 : kMax] = {}, t2[G][N1 ? N1 : kMax] = {};
    for (int b = 0; b < kb; ++b) {
      const int k = point[i * kb + b];
      for (int g = 0; g < G; ++g) {
        const double b0 = a[g][0][k], b1 = a[g][1][k], b2 = a[g][2][k];
        for (int m2 = 0; m2 < n1; ++m2) {
          t0[g][m2] += b0 * Y[b * n1 + m2];
          t1[g][m2] += b1 * Y[b * n1 + m2];
          t2[g][m2] += b2 * dY[b * n1 + m2];
        }
      }
    }
    for (int g = 0; g < G; ++g)
      for (int m2 = 0; m2 < n1; ++m2) {
        s0[g][i][m2] = t0[g][m2];
        s1[g][i][m2] = t1[g][m2];
        s2[g][i][m2] = t2[g][m2];
      }
  }
  for (int m1 = 0; m1 < n1; ++m1) {
    double u0[G][N1 ? N1 : kMax] = {}, u12[G][N1 ? N1 : kMax] = {};
    for (int i = 0; i < ka; ++i) {
      const double x = X[i * n1 + m1], dx = dX[i * n1 + m1];
      for (int g = 0; g < G; ++g)
        for (int m2 = 0; m2 < n1; ++m2) {
          u0[g][m2] += x * s0[g][i][m2];
          u12[g][m2] += dx * s1[g][i][m2] + x * s2[g][i][m2];
        }
    }
    for (int m2 = 0; m2 < n1; ++m2) {
      const int *q = perm + (m1 * n1 + m2) * n1;
      for (int l = 0; l < n1; ++l) {
        const int ql = q[l];
        const double df = dfixed[l], fx = fixed[l];
        for (int g = 0; g < G; ++g) r[g * nb + ql] += df * u0[g][m2] + fx * u12[g][m2];
      }
    }
  }
}

// The lifting of fields i0 .. i0 + G - 1 of one side: each point's weights
// -0.5 (UL - UR) JacW times the normal's components m (see tensorFaceLifting),
// then the sums above.
template <int N1, int KA, int KB, int G>
[[gnu::always_inline]] inline void hexLiftFields(const DGBoundaryCell *face, const FaceTensor &F,
                                                 const double (*m)[FaceTensor::kMaxPoints], const double *w, int i0,
                                                 double *r) {
  constexpr int KP = KA && KB ? KA * KB : FaceTensor::kMaxPoints;
  const int K = F.K;
  double a[G][3][KP];
  for (int k = 0; k < K; ++k) {
    const double *UL = face->UL(k) + i0, *UR = face->UR(k) + i0;
    for (int g = 0; g < G; ++g) {
      const double c = -0.5 * (UL[g] - UR[g]) * w[k];
      for (int d = 0; d < 3; ++d) a[g][d][k] = c * m[d][k];
    }
  }
  hexFaceDerivativeIntegrals<N1, KA, KB, G, KP>(F, a, r);
}

// The lifting of the first n fields of one side, five at a time when the
// sizes are known at compile time, the rest alone.
template <int N1, int KA, int KB>
[[gnu::always_inline]] inline void hexLifting(const DGBoundaryCell *face, const FaceTensor &F, int n,
                                              const double (*m)[FaceTensor::kMaxPoints], const double *w,
                                              double *rhs) {
  const int nb = F.n1 * F.n1 * F.n1;
  if constexpr (!N1 || !KA || !KB) {
    for (int i = 0; i < n; ++i) hexLiftFields<N1, KA, KB, 1>(face, F, m, w, i, rhs + i * nb);
    return;
  }
  int i = 0;
  for (; i + 5 <= n; i += 5) hexLiftFields<N1, KA, KB, 5>(face, F, m, w, i, rhs + i * nb);
  for (; i < n; ++i) hexLiftFields<N1, KA, KB, 1>(face, F, m, w, i, rhs + i * nb);
}

// hexLifting with the sizes of orders 1 to 8 known at compile time, made for
// processors with the widest lanes, the wider ones and any other.
DG_CLONES_AVX512_AVX
void hexLiftingOf(const DGBoundaryCell *face, const FaceTensor &F, int n, const double (*m)[FaceTensor::kMaxPoints],
                  const double *w, double *rhs) {
  switch (F.ka == F.kb && F.ka * F.kb == F.K ? F.n1 * 100 + F.ka : 0) {
#define DG_CASE(n1, k) \
  case n1 * 100 + k: hexLifting<n1, k, k>(face, F, n, m, w, rhs); return;
    DG_HEX_FACE_CASES(DG_CASE)
#undef DG_CASE
  default: hexLifting<0, 0, 0>(face, F, n, m, w, rhs); return;
  }
}

}  // namespace

bool tensorFaceLifting(DGBoundaryCell *face, const FaceTensor &F, bool left, int n, double *rhs) {
  if (F.dims != 3 || F.dfixed.empty() || F.K != face->nbPtGauss() || F.K > FaceTensor::kMaxPoints) return false;
  const int K = F.K;
  const KORA::mVector *g = face->selectedGradients(left, F.linear);
  if (!g) return false;
  // Each point's normal times the rows of the inverse Jacobian along the
  // fixed direction, d1 and d2 (the physical gradients of the side's
  // first-degree functions): the weights of the three reference derivatives
  // in the normal derivative.
  double m[3][FaceTensor::kMaxPoints];
  double w[FaceTensor::kMaxPoints];
  for (int k = 0; k < K; ++k) {
    const KORA::mVector &nk = face->normal(k);
    for (int d = 0; d < 3; ++d) m[d][k] = g[3 * k + d] * nk;
    w[k] = face->jacW(k);
  }
  hexLiftingOf(face, F, n, m, w, rhs);
  return true;
}

namespace {

// The physical gradients of G fields of a hexahedron's side at every point of
// the face from coefficients coef (nb per field): for each field,
// t(m1, m2) = sum_l c(l, m1, m2) P_l(u0) and td with P_l'(u0), each
// function's index read once for the G fields; along d2 T = t Y_b,
// Td = td Y_b, TY = t Y_b' and along d1 the three reference derivatives,
// with lanes across a grid row's points; then point k's rows of the inverse
// Jacobian (rows[k]). Field g's gradient goes to U + k stride + 3 g. Every
// sum takes its terms in the order of the functions from zero (N1, KA, KB:
// 0 when known at run time).
template <int N1, int KA, int KB, int G>
[[gnu::always_inline]] inline void hexGradientsOfFields(const double *coef, const FaceTensor &F,
                                                        const double (*rows)[3][3], double *U, std::size_t stride) {
  constexpr int kMax = FaceTensor::kMaxN1;
  const int n1 = N1 ? N1 : F.n1, ka = KA ? KA : F.ka, kb = KB ? KB : F.kb;
  const int nb = n1 * n1 * n1;
  const int *perm = F.perm.data(), *point = F.point.data();
  const double *fixed = F.fixed.data(), *dfixed = F.dfixed.data(), *X = F.X.data(), *dX = F.dX.data();
  const double *YT = F.YT.data(), *dY = F.dY.data();
  // dY by columns, as YT holds Y.
  double dYT[N1 ? N1 : kMax][KB ? KB : kMax];
  for (int m2 = 0; m2 < n1; ++m2)
    for (int b = 0; b < kb; ++b) dYT[m2][b] = dY[b * n1 + m2];
  double t[G][N1 ? N1 : kMax][N1 ? N1 : kMax], td[G][N1 ? N1 : kMax][N1 ? N1 : kMax];
  for (int m1 = 0; m1 < n1; ++m1)
    for (int m2 = 0; m2 < n1; ++m2) {
      const int *q = perm + (m1 * n1 + m2) * n1;
      double s[G] = {}, sd[G] = {};
      for (int l = 0; l < n1; ++l) {
        const int ql = q[l];
        const double x = fixed[l], dx = dfixed[l];
        for (int g = 0; g < G; ++g) {
          const double c = coef[g * nb + ql];
          s[g] += c * x;
          sd[g] += c * dx;
        }
      }
      for (int g = 0; g < G; ++g) {
        t[g][m1][m2] = s[g];
        td[g][m1][m2] = sd[g];
      }
    }
  for (int g = 0; g < G; ++g) {
    double T[N1 ? N1 : kMax][KB ? KB : kMax], Td[N1 ? N1 : kMax][KB ? KB : kMax],
        TY[N1 ? N1 : kMax][KB ? KB : kMax];
    for (int m1 = 0; m1 < n1; ++m1) {
      for (int b = 0; b < kb; ++b) T[m1][b] = Td[m1][b] = TY[m1][b] = 0.0;
      for (int m2 = 0; m2 < n1; ++m2) {
        const double tm = t[g][m1][m2], tdm = td[g][m1][m2];
        const double *y = YT + m2 * kb, *dy = dYT[m2];
        for (int b = 0; b < kb; ++b) {
          T[m1][b] += tm * y[b];
          Td[m1][b] += tdm * y[b];
          TY[m1][b] += tm * dy[b];
        }
      }
    }
    for (int a = 0; a < ka; ++a) {
      double g0[KB ? KB : kMax], g1[KB ? KB : kMax], g2[KB ? KB : kMax];
      for (int b = 0; b < kb; ++b) g0[b] = g1[b] = g2[b] = 0.0;
      for (int m1 = 0; m1 < n1; ++m1) {
        const double x = X[a * n1 + m1], dx = dX[a * n1 + m1];
        for (int b = 0; b < kb; ++b) {
          g0[b] += x * Td[m1][b];
          g1[b] += dx * T[m1][b];
          g2[b] += x * TY[m1][b];
        }
      }
      for (int b = 0; b < kb; ++b) {
        const int k = point[a * kb + b];
        const double(&r)[3][3] = rows[k];
        double *out = U + k * stride + 3 * g;
        for (int i = 0; i < 3; ++i) out[i] = r[0][i] * g0[b] + r[1][i] * g1[b] + r[2][i] * g2[b];
      }
    }
  }
}

// The same for the first m fields, five at a time when the sizes are known
// at compile time, the rest alone.
template <int N1, int KA, int KB>
[[gnu::always_inline]] inline void hexGradients(const double *coef, int m, const FaceTensor &F,
                                                const double (*rows)[3][3], double *U, std::size_t stride) {
  const int n1 = N1 ? N1 : F.n1, nb = n1 * n1 * n1;
  if constexpr (!N1 || !KA || !KB) {
    for (int f = 0; f < m; ++f) hexGradientsOfFields<N1, KA, KB, 1>(coef + f * nb, F, rows, U + 3 * f, stride);
    return;
  }
  int f = 0;
  for (; f + 5 <= m; f += 5) hexGradientsOfFields<N1, KA, KB, 5>(coef + f * nb, F, rows, U + 3 * f, stride);
  for (; f < m; ++f) hexGradientsOfFields<N1, KA, KB, 1>(coef + f * nb, F, rows, U + 3 * f, stride);
}

// hexGradients with the sizes of orders 1 to 8 known at compile time, made
// for processors with the widest lanes, the wider ones and any other.
DG_CLONES_AVX512_AVX
void hexGradientsOf(const double *coef, int m, const FaceTensor &F, const double (*rows)[3][3], double *U,
                    std::size_t stride) {
  switch (F.ka == F.kb ? F.n1 * 100 + F.ka : 0) {
#define DG_CASE(n, k) \
  case n * 100 + k: hexGradients<n, k, k>(coef, m, F, rows, U, stride); return;
    DG_HEX_FACE_CASES(DG_CASE)
#undef DG_CASE
  default: hexGradients<0, 0, 0>(coef, m, F, rows, U, stride); return;
  }
}

}  // namespace

bool tensorFaceGradients(DGBoundaryCell *face, const DGCell *c, const FaceTensor &F, bool left, int n, int m,
                         double *U, std::size_t stride) {
  if (F.dims != 3 || F.dfixed.empty()) return false;
  const int nb = F.n1 * F.n1 * F.n1;
  if (c->nbFcts != nb || c->dofs->nbFunctions != nb || F.K > face->nbPtGauss()) return false;
  const KORA::mVector *g = face->selectedGradients(left, F.linear);
  if (!g) return false;
  // Each point's rows of the inverse Jacobian along the fixed direction, d1
  // and d2: the physical gradients of the side's first-degree functions.
  double rows[FaceTensor::kMaxPoints][3][3];
  for (int k = 0; k < F.K; ++k) {
    for (int d = 0; d < 3; ++d)
      for (int i = 0; i < 3; ++i) rows[k][d][i] = g[3 * k + d](i);
  }
  hexGradientsOf(c->dofs->levels[0], m, F, rows, U + n, stride);
  return true;
}
