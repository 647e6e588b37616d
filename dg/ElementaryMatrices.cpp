#include "ElementaryMatrices.h"
#include "CpuClones.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <typeinfo>
#include <vector>

#include "BasisTables.h"
#include "DGBasisSize.h"
#include "FieldEvaluator.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "Mapping.h"
#include "SHF.h"
#include "TrilinearHex.h"
#include "mEntity.h"
#include "WideLanes.h"

using KORA::GaussIntegrator;
using KORA::Mapping;
using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

namespace {

void zero(double **M, int rows, int cols) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) M[i][j] = 0.0;
}

// Adds c * a_i * b_j to M[i][j].
void addOuter(double **M, const std::vector<double> &a, int na, const std::vector<double> &b, int nb, double c) {
  for (int i = 0; i < na; ++i) {
    const double ci = c * a[i];
    double *row = M[i];
    for (int j = 0; j < nb; ++j) row[j] += ci * b[j];
  }
}

// Calls f(u, v, w, weight) at every point of the order-q Gauss rule of e.
template <class F>
void forEachGaussPoint(mEntity *e, int q, F &&f) {
  GaussIntegrator gauss(e);
  const int K = gauss.nbIntegrationPoints(q);
  for (int k = 0; k < K; ++k) {
    double u, v, w, weight;
    gauss.iPoint(k, q, u, v, w, weight);
    f(u, v, w, weight);
  }
}

// The Jacobian entries of a quadrilateral's or hexahedron's map at the
// corners of the reference square or cube (d[c], corner c's bits giving u, v
// and w), and the largest coordinate of the corners when size is given.
void cornerJacobians(const Mapping *mapping, int dim, double d[8][9], double *size = nullptr) {
  for (int c = 0; c < (1 << dim); ++c) {
    const double u = (c & 1) ? 1.0 : -1.0, v = (c & 2) ? 1.0 : -1.0, w = dim == 3 ? ((c & 4) ? 1.0 : -1.0) : 0.0;
    double *j = d[c];
    mapping->deval(u, v, w, j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], j[8]);
    if (size) {
      double x, y, z;
      mapping->eval(u, v, w, x, y, z);
      *size = std::max({*size, std::fabs(x), std::fabs(y), std::fabs(z)});
    }
  }
}

// Whether every corner's Jacobian entries are those of corner 0 to within
// the tolerance.
bool cornersAgree(const double d[8][9], int dim, double tolerance) {
  for (int c = 1; c < (1 << dim); ++c)
    for (int i = 0; i < 9; ++i)
      if (!(std::fabs(d[c][i] - d[0][i]) <= tolerance)) return false;
  return true;
}

// Whether the Jacobian of a quadrilateral's or hexahedron's map is the same
// at every corner of the reference square or cube (its entries are then
// constant, each being multilinear in the other coordinates), to within the
// rounding its vertices carry: about 1e-12 of the coordinates' size (a mesh
// generator's interpolated points), which reaches the Jacobian as is; never
// more than 1e-10 of the Jacobian (a small cell far from the origin). A
// stricter test told cells of one box apart by their rounding alone, and
// gave them projection rules of different orders.
bool constantJacobian(const Mapping *mapping, int dim) {
  double d[8][9] = {}, size = 0.0, scale = 0.0;
  cornerJacobians(mapping, dim, d, &size);
  for (int c = 0; c < (1 << dim); ++c)
    for (int i = 0; i < 9; ++i) scale = std::max(scale, std::fabs(d[c][i]));
  return cornersAgree(d, dim, 1e-12 * scale + std::min(1e-12 * size, 1e-10 * scale));
}

}  // namespace

bool affineToVertexRounding(const Mapping *mapping) {
  const mEntity *e = mapping->getEntity();
  if (!e || mapping->order() != 1 || mapping->geomOrder() != 1) return false;
  const int type = e->getType();
  if (type == mEntity::TRI || type == mEntity::TET) return true;
  if (type != mEntity::QUAD && type != mEntity::HEX) return false;
  return constantJacobian(mapping, type == mEntity::HEX ? 3 : 2);
}

int jacobianDegree(const Mapping *mapping) {
  const int g = mapping->geomOrder();
  // The cylindrical mapping weighs the determinant by the radius, a
  // coordinate of degree g.
  const int radius = (mapping->order() - 1) * g;
  const mEntity *e = mapping->getEntity();
  if (!e) return radius;
  switch (e->getType()) {
    case mEntity::QUAD:
      return radius + (g == 1 && constantJacobian(mapping, 2) ? 0 : 2 * g - 1);
    case mEntity::HEX:
      return radius + (g == 1 && constantJacobian(mapping, 3) ? 0 : 3 * g - 1);
    case mEntity::TRI:
      return radius + 2 * (g - 1);
    case mEntity::TET:
      return radius + 3 * (g - 1);
    default:
      return radius;
  }
}

int projectionRuleOrder(int p, int fieldDegree, const Mapping *mapping) {
  const int q = std::max(p, 0) + std::max(fieldDegree, 0) + jacobianDegree(mapping);
  // The order-3 rules of the triangle and the tetrahedron weigh their centre
  // negatively and have fewer points than a quadratic basis has functions:
  // projecting a jump with them gives values beyond the field's range (a
  // negative density). The order-4 rules have positive weights.
  const mEntity *e = mapping->getEntity();
  if (q == 3 && e && (e->getType() == mEntity::TRI || e->getType() == mEntity::TET)) return 4;
  return q;
}

int fieldProjectionRuleOrder(int p, int fieldOrder, const Mapping *mapping) {
  // A field is projected with at least the mass matrix's rule: a rule with
  // fewer points than the basis has functions gives no projection at all of
  // a field that is not the low-order polynomial its order() claims (a jump,
  // a cosine mode).
  return projectionRuleOrder(p, std::max(fieldOrder * mapping->geomOrder(), p), mapping);
}

namespace {

// The points of the order-q rule of an element kind with the basis values
// of a family and order there (the shared tables, the same values the space
// gives), made once per thread and kept: every cell of a kind and order
// needs the same ones for its mass matrix.
struct BasisAtPoint {
  double u, v, w, weight;
  const std::vector<double> *phi;
};
const std::vector<BasisAtPoint> &basisAtRule(const FunctionSpace *space, mEntity *entity, int q) {
  using Key = std::tuple<const std::type_info *, int, int, int>;
  const Key key(&typeid(*space), space->order(), entity->getType(), q);
  thread_local Key lastKey(nullptr, -1, -1, -1);
  thread_local const std::vector<BasisAtPoint> *last = nullptr;
  if (key == lastKey) return *last;
  thread_local std::map<Key, std::vector<BasisAtPoint>> made;
  auto it = made.find(key);
  if (it == made.end()) {
    std::vector<BasisAtPoint> points;
    forEachGaussPoint(entity, q, [&](double u, double v, double w, double weight) {
      points.push_back({u, v, w, weight, &sharedBasisAt(space, u, v, w).phi});
    });
    it = made.emplace(key, std::move(points)).first;
  }
  lastKey = key;
  last = &it->second;
  return *last;
}

}  // namespace

namespace {

// The sums of massMatrix for a basis size known at compile time, in a local
// array (the same products, added in the same order).
template <int NB, class Det>
void massMatrixOfSize(const std::vector<BasisAtPoint> &points, double **M, double factor, Det &&detAt) {
  double sum[NB * NB] = {};
  for (const BasisAtPoint &p : points) {
    const double c = detAt(p.u, p.v, p.w) * factor;
    const double cw = c * p.weight;
    const double *phi = p.phi->data();
    for (int i = 0; i < NB; ++i) {
      const double ci = cw * phi[i];
      double *row = sum + i * NB;
      for (int j = 0; j < NB; ++j) row[j] += ci * phi[j];
    }
  }
  for (int i = 0; i < NB; ++i) std::copy(sum + i * NB, sum + (i + 1) * NB, M[i]);
}

// The basis values of basisAtRule's points in one block, point after point
// (K rows of n), for the tiled sums below.
const std::vector<double> &basisBlockAtRule(const FunctionSpace *space, mEntity *entity, int q,
                                            const std::vector<BasisAtPoint> &points) {
  using Key = std::tuple<const std::type_info *, int, int, int>;
  const Key key(&typeid(*space), space->order(), entity->getType(), q);
  thread_local std::map<Key, std::vector<double>> made;
  auto it = made.find(key);
  if (it == made.end()) {
    const std::size_t n = static_cast<std::size_t>(space->size());
    std::vector<double> block(points.size() * n);
    for (std::size_t k = 0; k < points.size(); ++k) std::copy_n(points[k].phi->data(), n, block.data() + k * n);
    it = made.emplace(key, std::move(block)).first;
  }
  return it->second;
}

// M[i][j] = sum over the points k, in order, of (cw[k] phi_k,i) phi_k,j: the
// sums of addOuter point after point, each entry from 0.0 with the same
// terms in the same order (so the bits are those of the point-by-point
// sums), however the entries are grouped. The scaled rows cw[k] phi_k are
// made once (S, K rows of n); tiles of 4 rows by 8 columns of M are kept in
// registers while the points go by, the columns in four-lane vectors.
// With symmetric set, the tiles below the diagonal are the mirror images of
// those above (the same sums to round-off, half the work).
// Made also for processors with the wider lanes (no fused products there:
// the same bits).
using GramLanes = double __attribute__((vector_size(32)));

DG_CLONES_AVX
void weightedGram(const double *B, const double *cw, int K, int n, double **M, bool symmetric) {
  const std::size_t N = static_cast<std::size_t>(n);
  thread_local std::vector<double> scaled;
  scaled.resize(static_cast<std::size_t>(K) * N);
  double *S = scaled.data();
  for (int k = 0; k < K; ++k) {
    const double *row = B + static_cast<std::size_t>(k) * N;
    double *out = S + static_cast<std::size_t>(k) * N;
    for (int i = 0; i < n; ++i) out[i] = cw[k] * row[i];
  }
  // One entry's sum, point after point.
  auto entry = [&](int i, int j) {
    double s = 0.0;
    for (int k = 0; k < K; ++k) s += S[static_cast<std::size_t>(k) * N + i] * B[static_cast<std::size_t>(k) * N + j];
    return s;
  };
  constexpr int TI = 4, TJ = 8;
  int i0 = 0;
  for (; i0 + TI <= n; i0 += TI) {
    // Symmetric: from the first column of the rows' own block of four.
    int j0 = symmetric ? i0 : 0;
    for (; j0 + TJ <= n; j0 += TJ) {
      GramLanes s[TI][2] = {};
      for (int k = 0; k < K; ++k) {
        const double *bk = B + static_cast<std::size_t>(k) * N + j0;
        const double *sk = S + static_cast<std::size_t>(k) * N + i0;
        GramLanes b0, b1;
        std::memcpy(&b0, bk, sizeof b0);
        std::memcpy(&b1, bk + 4, sizeof b1);
        for (int a = 0; a < TI; ++a) {
          const double c = sk[a];
          s[a][0] += c * b0;
          s[a][1] += c * b1;
        }
      }
      for (int a = 0; a < TI; ++a) {
        std::memcpy(M[i0 + a] + j0, &s[a][0], sizeof s[a][0]);
        std::memcpy(M[i0 + a] + j0 + 4, &s[a][1], sizeof s[a][1]);
      }
    }
    for (; j0 + 4 <= n; j0 += 4) {
      GramLanes s[TI] = {};
      for (int k = 0; k < K; ++k) {
        const double *bk = B + static_cast<std::size_t>(k) * N + j0;
        const double *sk = S + static_cast<std::size_t>(k) * N + i0;
        GramLanes b0;
        std::memcpy(&b0, bk, sizeof b0);
        for (int a = 0; a < TI; ++a) s[a] += sk[a] * b0;
      }
      for (int a = 0; a < TI; ++a) std::memcpy(M[i0 + a] + j0, &s[a], sizeof s[a]);
    }
    for (; j0 < n; ++j0)
      for (int a = 0; a < TI; ++a) M[i0 + a][j0] = entry(i0 + a, j0);
  }
  for (; i0 < n; ++i0)
    for (int j = symmetric ? i0 : 0; j < n; ++j) M[i0][j] = entry(i0, j);
  if (symmetric)
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) M[j][i] = M[i][j];
}

// From this basis size on, the mass matrix's sums are made above the
// diagonal and mirrored; smaller ones keep both halves' own sums (and the
// bits of earlier runs), at little cost.
constexpr int kSymmetricMassMin = 35;

// The mass matrix of a hexahedron's Legendre products on a product rule of
// Q points per direction, the weights cw given point after point (u slowest,
// w fastest, as the rule lists them): the sums over the points taken one
// direction at a time (w, then v, then u), in Q^3 P^2 + Q^2 P^4 + Q P^6
// products (P = p + 1) where the sums over all points take Q^3 P^6. The
// same integrals, summed in another order: equal to round-off. Only the
// entries on and above the diagonal are summed; those below mirror them.
// Returns false (M untouched) when the points are not such a product rule.
bool hexTensorMass(const RulePoint *points, int K, const double *cw, int p, double **M) {
  int Q = 1;
  while (Q * Q * Q < K) ++Q;
  const int P = p + 1;
  if (Q * Q * Q != K || Q < 1 || P < 1) return false;
  thread_local std::vector<double> x, L, A, B, LL;
  x.resize(Q);
  for (int i = 0; i < Q; ++i) x[i] = points[static_cast<std::size_t>(i) * Q * Q].u;
  for (int i = 0; i < Q; ++i)
    for (int j = 0; j < Q; ++j)
      for (int k = 0; k < Q; ++k) {
        const RulePoint &b = points[(static_cast<std::size_t>(i) * Q + j) * Q + k];
        if (b.u != x[i] || b.v != x[j] || b.w != x[k]) return false;
      }
  // L[m * Q + i]: the Legendre polynomial of order m at node i, as the
  // space's products take it.
  L.resize(static_cast<std::size_t>(P) * Q);
  for (int m = 0; m < P; ++m)
    for (int i = 0; i < Q; ++i) L[m * Q + i] = LegendrePolynomial(m, x[i]);
  const std::size_t PP = static_cast<std::size_t>(P) * P;
  // A[(i Q + j) P^2 + m P + m']: the sum over w.
  A.assign(static_cast<std::size_t>(Q) * Q * PP, 0.0);
  for (int ij = 0; ij < Q * Q; ++ij) {
    const double *c = cw + static_cast<std::size_t>(ij) * Q;
    double *a = A.data() + ij * PP;
    for (int m = 0; m < P; ++m)
      for (int n = m; n < P; ++n) {
        double s = 0.0;
        for (int k = 0; k < Q; ++k) s += c[k] * L[m * Q + k] * L[n * Q + k];
        a[m * P + n] = a[n * P + m] = s;
      }
  }
  // B[((l P + l') P^2 + m P + m') Q + i]: then the sum over v.
  B.assign(PP * PP * Q, 0.0);
  for (int i = 0; i < Q; ++i)
    for (int l = 0; l < P; ++l)
      for (int n = l; n < P; ++n)
        for (std::size_t mm = 0; mm < PP; ++mm) {
          double s = 0.0;
          for (int j = 0; j < Q; ++j) s += L[l * Q + j] * L[n * Q + j] * A[(static_cast<std::size_t>(i) * Q + j) * PP + mm];
          B[((l * P + n) * PP + mm) * Q + i] = B[((n * P + l) * PP + mm) * Q + i] = s;
        }
  // LL[(s P + s') Q + i] = L_s L_s' at node i; then the sum over u.
  LL.resize(PP * Q);
  for (int a = 0; a < P; ++a)
    for (int b = 0; b < P; ++b)
      for (int i = 0; i < Q; ++i) LL[(a * P + b) * Q + i] = L[a * Q + i] * L[b * Q + i];
  const auto &o = HexFunctionSpace::legendreOrders();
  const int n = P * P * P;
  for (int a = 0; a < n; ++a)
    for (int b = a; b < n; ++b) {
      const double *ll = LL.data() + (o[a][0] * P + o[b][0]) * Q;
      const double *bb = B.data() + ((o[a][1] * P + o[b][1]) * PP + o[a][2] * P + o[b][2]) * Q;
      double s = 0.0;
      for (int i = 0; i < Q; ++i) s += ll[i] * bb[i];
      M[a][b] = M[b][a] = s;
    }
  return true;
}

// massMatrix with the determinant at every point given by detAt(u, v, w).
template <class Det>
void massMatrixWith(const FunctionSpace *space, const Mapping *mapping, mEntity *entity, double **M,
                    double factor, Det &&detAt) {
  const int n = space->size();
  const int q = projectionRuleOrder(space->order(), space->order(), mapping);
  thread_local std::vector<double> cw;
  // Hexahedra of order 2 and more (Legendre products) on a product rule
  // (order 4 and more) take the sums direction by direction, from the rule
  // alone: no basis tables at its points.
  if (n >= kSymmetricMassMin && q >= 4 && space->order() >= 2 && dynamic_cast<const HexFunctionSpace *>(space)) {
    const RulePoint *rule = sharedRule(entity, q);
    const int K = GaussIntegrator(entity).nbIntegrationPoints(q);
    cw.resize(K);
    for (int k = 0; k < K; ++k) cw[k] = detAt(rule[k].u, rule[k].v, rule[k].w) * factor * rule[k].weight;
    if (hexTensorMass(rule, K, cw.data(), space->order(), M)) return;
  }
  const std::vector<BasisAtPoint> &points = basisAtRule(space, entity, q);
  bool done = false;
  withBasisSize(n, [&](auto NB) {
    constexpr int nb = decltype(NB)::value;
    if constexpr (nb > 0) {
      massMatrixOfSize<nb>(points, M, factor, detAt);
      done = true;
    }
  });
  if (done) return;
  cw.resize(points.size());
  for (std::size_t k = 0; k < points.size(); ++k) {
    const BasisAtPoint &p = points[k];
    cw[k] = detAt(p.u, p.v, p.w) * factor * p.weight;
  }
  const std::vector<double> &B = basisBlockAtRule(space, entity, q, points);
  weightedGram(B.data(), cw.data(), static_cast<int>(points.size()), n, M, n >= kSymmetricMassMin);
}

}  // namespace

void massMatrix(const FunctionSpace *space, const Mapping *mapping, mEntity *entity, double **M,
                const double &factor) {
  KORA::TrilinearHex hex;
  if (KORA::TrilinearHex::from(mapping, hex))  // the same numbers without the calls
    massMatrixWith(space, mapping, entity, M, factor,
                   [&hex](double u, double v, double w) { return std::fabs(hex.detJac(u, v, w)); });
  else
    massMatrixWith(space, mapping, entity, M, factor,
                   [mapping](double u, double v, double w) { return std::fabs(mapping->detJac(u, v, w)); });
}

int referenceMassMatrix(const FunctionSpace *space, const Mapping *mapping, mEntity *entity, double **M,
                        double first[3]) {
  const int q = projectionRuleOrder(space->order(), space->order(), mapping);
  const std::vector<BasisAtPoint> &points = basisAtRule(space, entity, q);
  if (!points.empty()) {
    first[0] = points[0].u;
    first[1] = points[0].v;
    first[2] = points[0].w;
  }
  massMatrixWith(space, mapping, entity, M, 1.0, [](double, double, double) { return 1.0; });
  return q;
}

namespace {

// The stiffness matrix's entries on and above the diagonal in blocks of
// eight rows by four columns, each block's sums held in registers over all
// the points: every entry takes its points' terms in the rule's order, as a
// walk point by point over the whole triangle does (the same bits), without
// the triangle's traffic (2 MB at order 8) at every point. The gradients
// lie by groups of W functions (W = 4 here), a group's points one after the
// other and each point's three components of the W side by side
// (G[(g * points + p) * 3 W + W k + lane], k the component; functions past
// n are zeros), their factors in c. The lanes of processors without fused
// products: the same bits on every processor.
using StiffLanes = double __attribute__((vector_size(32)));
using StiffWide = double __attribute__((vector_size(64)));

DG_CLONES_AVX
void stiffnessBlocks(const double *G, const double *c, int points, int n, double **K) {
  const int groups = (n + 3) / 4;
  const std::size_t gs = 12 * static_cast<std::size_t>(points);
  for (int gi = 0; gi < groups; gi += 2)
    for (int gj = gi; gj < groups; ++gj) {
      const double *Ia = G + gi * gs, *Ib = gi + 1 < groups ? Ia + gs : Ia, *J = G + gj * gs;
      StiffLanes acc[8] = {};
      for (int p = 0; p < points; ++p) {
        const double *jp = J + 12 * p, *ap = Ia + 12 * p, *bp = Ib + 12 * p;
        StiffLanes x, y, z;
        std::memcpy(&x, jp, sizeof x);
        std::memcpy(&y, jp + 4, sizeof y);
        std::memcpy(&z, jp + 8, sizeof z);
        const double cp = c[p];
        for (int r = 0; r < 4; ++r) acc[r] += (x * ap[r] + y * ap[4 + r] + z * ap[8 + r]) * cp;
        for (int r = 0; r < 4; ++r) acc[4 + r] += (x * bp[r] + y * bp[4 + r] + z * bp[8 + r]) * cp;
      }
      for (int r = 0; r < 8; ++r)
        for (int w = 0; w < 4; ++w) {
          const int i = 4 * gi + r, j = 4 * gj + w;
          if (i < n && j < n && j >= i) K[i][j] = acc[r][w];
        }
    }
}

// The same entries from groups of eight functions (W = 8), in blocks of
// sixteen rows by eight columns: each lane's products and sums are those of
// the blocks above, in the same order (the same bits), in a quarter of the
// instructions per entry.
__attribute__((target("avx512f")))
void stiffnessBlocksWide(const double *G, const double *c, int points, int n, double **K) {
  const int groups = (n + 7) / 8;
  const std::size_t gs = 24 * static_cast<std::size_t>(points);
  for (int gi = 0; gi < groups; gi += 2)
    for (int gj = gi; gj < groups; ++gj) {
      const double *Ia = G + gi * gs, *Ib = gi + 1 < groups ? Ia + gs : Ia, *J = G + gj * gs;
      StiffWide acc[16] = {};
      for (int p = 0; p < points; ++p) {
        const double *jp = J + 24 * p, *ap = Ia + 24 * p, *bp = Ib + 24 * p;
        StiffWide x, y, z;
        std::memcpy(&x, jp, sizeof x);
        std::memcpy(&y, jp + 8, sizeof y);
        std::memcpy(&z, jp + 16, sizeof z);
        const double cp = c[p];
        for (int r = 0; r < 8; ++r) acc[r] += (x * ap[r] + y * ap[8 + r] + z * ap[16 + r]) * cp;
        for (int r = 0; r < 8; ++r) acc[8 + r] += (x * bp[r] + y * bp[8 + r] + z * bp[16 + r]) * cp;
      }
      for (int r = 0; r < 16; ++r)
        for (int w = 0; w < 8; ++w) {
          const int i = 8 * gi + r, j = 8 * gj + w;
          if (i < n && j < n && j >= i) K[i][j] = acc[r][w];
        }
    }
}

}  // namespace

void stifnessMatrix(const FunctionSpace *space, const Mapping *mapping, mEntity *entity, double **K,
                    const double &factor) {
  const int n = space->size();
  const int q = 2 * space->order();
  zero(K, n, n);
  // The reference gradients from the shared tables, pushed to the cell as
  // space->grads does; the gradients' components side by side so that a
  // row's sums go in lanes. K is symmetric to the bit (each term's products
  // commute), so the upper triangle is summed and copied down. The points'
  // gradients are kept (per thread, reused) for the blocks.
  thread_local std::vector<mVector> g;
  thread_local std::vector<double> G, c;
  g.resize(n);
  c.clear();
  GaussIntegrator gauss(entity);
  const int points = gauss.nbIntegrationPoints(q);
  const bool wide = hasWide8Lanes();
  const int W = wide ? 8 : 4;
  const int groups = (n + W - 1) / W;
  G.assign(static_cast<std::size_t>(groups) * 3 * W * points, 0.0);
  forEachGaussPoint(entity, q, [&](double u, double v, double w, double weight) {
    const SharedBasisPoint &b = sharedBasisAt(space, u, v, w);
    std::copy_n(b.refGrads.begin(), n, g.begin());
    const std::size_t p = c.size();
    c.push_back(mapping->PushBack(u, v, w, n, g.data()) * factor * weight);
    for (int i = 0; i < n; ++i) {
      double *at = G.data() + (static_cast<std::size_t>(i / W) * points + p) * 3 * W + i % W;
      at[0] = g[i](0);
      at[W] = g[i](1);
      at[2 * W] = g[i](2);
    }
  });
  if (wide)
    stiffnessBlocksWide(G.data(), c.data(), points, n, K);
  else
    stiffnessBlocks(G.data(), c.data(), points, n, K);
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) K[i][j] = K[j][i];
}

void restrictedMassMatrix(const FunctionSpace *space, mEntity *, const Mapping *cellMapping, mEntity *sub,
                          const Mapping *subMapping, double **M, const double &factor) {
  const int n = space->size();
  const int q = 2 * space->order();
  zero(M, n, n);
  std::vector<double> phi(n);
  forEachGaussPoint(sub, q, [&](double u, double v, double w, double weight) {
    const double c = subMapping->detJac(u, v, w) * factor;
    double x, y, z;
    subMapping->eval(u, v, w, x, y, z);
    double uc, vc, wc;
    cellMapping->invert(x, y, z, uc, vc, wc);
    space->fcts(uc, vc, wc, phi);
    addOuter(M, phi, n, phi, n, c * weight);
  });
}

namespace {

// Shared walk of the two-space face integrals; `neumann` selects the normal
// derivative of space 2's functions in place of their values.
void twoSpaceFaceIntegral(const FunctionSpace *space1, const Mapping *mapping1, const FunctionSpace *space2,
                          const Mapping *mapping2, mEntity *sub, const Mapping *subMapping, double **M,
                          double factor, bool reset, bool neumann) {
  const int n1 = space1->size(), n2 = space2->size();
  const int q = space1->order() + space2->order();
  if (reset) zero(M, n1, n2);
  std::vector<double> phi1(n1), phi2(n2);
  std::vector<mVector> g2(neumann ? n2 : 0);
  forEachGaussPoint(sub, q, [&](double u, double v, double w, double weight) {
    const double c = subMapping->detJac(u, v, w) * factor;
    double x, y, z;
    subMapping->eval(u, v, w, x, y, z);
    double u1, v1, w1, u2, v2, w2;
    mapping1->invert(x, y, z, u1, v1, w1);
    mapping2->invert(x, y, z, u2, v2, w2);
    space1->fcts(u1, v1, w1, phi1);
    if (neumann) {
      space2->grads(u2, v2, w2, mapping2, g2);
      mVector nrm;
      mapping1->normalVector(sub, u1, v1, w1, nrm);
      for (int j = 0; j < n2; ++j) phi2[j] = g2[j] * nrm;
    } else {
      space2->fcts(u2, v2, w2, phi2);
    }
    addOuter(M, phi1, n1, phi2, n2, c * weight);
  });
}

}  // namespace

void restrictedMassMatrix(const FunctionSpace *space1, mEntity *, const Mapping *mapping1,
                          const FunctionSpace *space2, mEntity *, const Mapping *mapping2, mEntity *sub,
                          const Mapping *subMapping, double **M, const double &factor, bool reset, bool print) {
  twoSpaceFaceIntegral(space1, mapping1, space2, mapping2, sub, subMapping, M, factor, reset, false);
  if (print) printMatrix(M, space1->size(), space2->size(), 'M');
}

void restrictedNeumann(const FunctionSpace *space1, mEntity *, const Mapping *mapping1, const FunctionSpace *space2,
                       mEntity *, const Mapping *mapping2, mEntity *sub, const Mapping *subMapping, double **M,
                       const double &factor, bool reset, bool print) {
  twoSpaceFaceIntegral(space1, mapping1, space2, mapping2, sub, subMapping, M, factor, reset, true);
  if (print) printMatrix(M, space1->size(), space2->size(), 'N');
}

void sourceTerm(const FunctionSpace *space, const Mapping *mapping, mEntity *entity, double *b,
                const FieldEvaluator *field) {
  const int n = space->size();
  const int q = fieldProjectionRuleOrder(space->order(), field->order(), mapping);
  for (int i = 0; i < n; ++i) b[i] = 0.0;
  std::vector<double> phi(n);
  // Room for every component a law can have, though only the first is used.
  double values[256];
  forEachGaussPoint(entity, q, [&](double u, double v, double w, double weight) {
    const double d = std::fabs(mapping->detJac(u, v, w));
    space->fcts(u, v, w, phi);
    double x, y, z;
    mapping->eval(u, v, w, x, y, z);
    field->eval(mPoint(x, y, z), 0.0, values);
    const double c = d * values[0] * weight;
    for (int i = 0; i < n; ++i) b[i] += c * phi[i];
  });
}

void printMatrix(double **M, int rows, int columns, char letter) {
  for (int i = 0; i < rows; ++i) {
    if (i == rows / 2 - 1)
      std::printf("%c = | ", letter);
    else
      std::printf("    | ");
    for (int j = 0; j < columns; ++j) std::printf("%12.5E ", M[i][j]);
    std::printf(" |\n");
  }
  std::printf("\n");
}
