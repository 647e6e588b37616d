// Residual assembly: face states, gradient lifting, volume and face integrals,
// and the spatial operator that runs them in order.

#include "DGResidualDetail.h"
#include "CpuClones.h"

using namespace dgresidual;

// ---------------------------------------------------------------------------
// Face integrals of the tetrahedra's and the point-flux faces' lanes

namespace {

// Where point k's values of the functions j .. j + W - 1 start: in the
// point's own basis row, or in a side's rows laid out by groups of functions
// (see laneRowTable: the group of W functions from j at table + j K, point
// k's W values at + k W, read one after the other).
struct PointRows {
  const double *const *rows;
  template <int W> const double *at(int k, int j, int) const { return rows[k] + j; }
};
struct GroupedRows {
  const double *table;
  template <int W> const double *at(int k, int j, int K) const {
    return table + static_cast<std::size_t>(j) * K + static_cast<std::size_t>(k) * W;
  }
};

// The functions j .. j + W - 1 of the NF fields (W the lanes of V), the
// points in order.
template <typename V, int NB, int NF, bool kLeft, typename Rows>
[[gnu::always_inline]] inline void sideIntegralLanes(const Rows &rows, int K, int n, const double *a, double *rhs,
                                                    int j) {
  constexpr int kW = sizeof(V) / sizeof(double);
  V x[NF];
  for (int f = 0; f < NF; ++f) loadLanes(x[f], rhs + f * NB + j);
  for (int k = 0; k < K; ++k) {
    V p;
    loadLanes(p, rows.template at<kW>(k, j, K));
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
template <int NB, int NF, bool kLeft, typename Rows>
[[gnu::always_inline]] inline void wideFaceSideIntegrals(const Rows &rows, int K, int n, const double *a,
                                                        double *rhs) {
  constexpr int kOcts = NB / 8 * 8, kQuads = NB / 4 * 4;
  int j = 0;
  for (; j < kOcts; j += 8) sideIntegralLanes<Oct, NB, NF, kLeft>(rows, K, n, a, rhs, j);
  for (; j < kQuads; j += 4) sideIntegralLanes<Quad, NB, NF, kLeft>(rows, K, n, a, rhs, j);
  for (; j < NB; ++j) sideIntegralLanes<double, NB, NF, kLeft>(rows, K, n, a, rhs, j);
}

template <int NB, bool kLeft, typename Rows>
[[gnu::always_inline]] inline void wideFaceSideIntegrals(const Rows &rows, int K, int n, const double *a,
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
  if (aL) wideFaceSideIntegrals<NB, true>(PointRows{rowsL}, K, n, aL, rhsL);
  if (aR) wideFaceSideIntegrals<NB, false>(PointRows{rowsR}, K, n, aR, rhsR);
}

// rowsL, rowsR: each point's basis row of either side.
DG_CLONES_AVX512_AVX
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
template <typename V, int NB, int NF, bool kLeft, bool kGrouped>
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
  // Grouped rows (see simplexRowGroups): the group from j at rows + j K,
  // point k's values at + k W.
  const double *row = kGrouped ? rows + static_cast<std::size_t>(j) * K : rows + j;
  const int step = kGrouped ? kW : nbp;
#pragma GCC unroll 4
  for (int k = 0; k < K; ++k, row += step, a += n) {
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

// The functions j .. j + 15 (j + 16 <= NB) of the NF fields from grouped
// rows in two 512-bit vectors, the groups from j and from j + 8: lane by
// lane the terms of tableIntegralLanes in its order, twice the sums side by
// side.
template <int NB, int NF, bool kLeft>
[[gnu::always_inline]] inline void groupedIntegralPairs(const double *rows, int K, int n, const double *a,
                                                       double *rhs, int j) {
  Wide8 x[NF], y[NF];
  for (int f = 0; f < NF; ++f) {
    loadLanes(x[f], rhs + f * NB + j);
    loadLanes(y[f], rhs + f * NB + j + 8);
  }
  const double *r0 = rows + static_cast<std::size_t>(j) * K, *r1 = rows + static_cast<std::size_t>(j + 8) * K;
#pragma GCC unroll 2
  for (int k = 0; k < K; ++k, r0 += 8, r1 += 8, a += n) {
    Wide8 p, q;
    loadLanes(p, r0);
    loadLanes(q, r1);
    for (int f = 0; f < NF; ++f) {
      if (kLeft) {
        x[f] -= p * a[f];
        y[f] -= q * a[f];
      } else {
        x[f] += p * a[f];
        y[f] += q * a[f];
      }
    }
  }
  for (int f = 0; f < NF; ++f) {
    storeLanes(x[f], rhs + f * NB + j);
    storeLanes(y[f], rhs + f * NB + j + 8);
  }
}

// V8: the lanes of eight functions (Oct, or Wide8 where 512-bit lanes run;
// then grouped rows go sixteen functions at a time).
template <int NB, int NF, bool kLeft, bool kGrouped, typename V8>
[[gnu::always_inline]] inline void tableSideIntegrals(const double *rows, int nbp, int K, int n, const double *a,
                                                     double *rhs) {
  int j = 0;
  if constexpr (kGrouped && std::is_same_v<V8, Wide8>)
    for (; j + 16 <= NB; j += 16) groupedIntegralPairs<NB, NF, kLeft>(rows, K, n, a, rhs, j);
  for (; j + 8 <= NB; j += 8) tableIntegralLanes<V8, NB, NF, kLeft, kGrouped>(rows, nbp, K, n, a, rhs, j);
  if constexpr (NB % 8 > 4) tableIntegralLanes<V8, NB, NF, kLeft, kGrouped>(rows, nbp, K, n, a, rhs, j);
  else if constexpr (NB % 8 > 0) tableIntegralLanes<Quad, NB, NF, kLeft, kGrouped>(rows, nbp, K, n, a, rhs, j);
}

template <int NB, bool kLeft, bool kGrouped, typename V8>
[[gnu::always_inline]] inline void tableSideIntegrals(const double *rows, int nbp, int K, int n, const double *a,
                                                     double *rhs) {
  int f = 0;
  for (; f + 5 <= n; f += 5) tableSideIntegrals<NB, 5, kLeft, kGrouped, V8>(rows, nbp, K, n, a + f, rhs + f * NB);
  switch (n - f) {
  case 1: tableSideIntegrals<NB, 1, kLeft, kGrouped, V8>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 2: tableSideIntegrals<NB, 2, kLeft, kGrouped, V8>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 3: tableSideIntegrals<NB, 3, kLeft, kGrouped, V8>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  case 4: tableSideIntegrals<NB, 4, kLeft, kGrouped, V8>(rows, nbp, K, n, a + f, rhs + f * NB); break;
  default: break;
  }
}

// A side table's rows (point k's at k nbp, zero past nb) by the groups of
// functions tableSideIntegrals takes (eight at a time, the last group of
// eight or four over the zeros past nb): the group from j at j K, point k's
// values of it side by side at + k W, so that a group's sums read one run of
// memory. Made at the first face that asks (K points); null when the table
// holds another count of points.
const double *simplexRowGroups(const SimplexSideTable &T, int nb, int K) {
  if (static_cast<std::size_t>(K) * T.nbp != T.rows.size()) return nullptr;
  if (T.rowGroups.empty()) {
    const int octs = nb / 8 * 8, tail = nb % 8 > 4 ? 8 : nb % 8 > 0 ? 4 : 0;
    T.rowGroups.assign(static_cast<std::size_t>(octs + tail) * K, 0.0);
    for (int j = 0; j < octs + tail; j += j < octs ? 8 : tail) {
      const int w = j < octs ? 8 : tail;
      double *g = T.rowGroups.data() + static_cast<std::size_t>(j) * K;
      for (int k = 0; k < K; ++k)
        for (int i = 0; i < w; ++i) g[k * w + i] = T.rows[static_cast<std::size_t>(k) * T.nbp + j + i];
    }
  }
  return T.rowGroups.data();
}

// The face integrals of wideSimplexFaceIntegrals (the same terms in the same
// order) from the sides' tables of rows: the fluxes (point k's at F + k n on
// the left, F + (K + k) n on the right) weighted by the points' JacW into a
// (2 K n entries), then each side that takes its integrals (toLeft,
// toRight).
template <typename V8>
[[gnu::always_inline]] inline void wideSimplexTableIntegralsOf(int nb, const ptGaussInfo *gps, double scale, int K,
                                                              int n, const double *F, bool toLeft, bool toRight,
                                                              const double *rowsL, int nbpL, const double *rowsR,
                                                              int nbpR, bool grouped, double *a, double *rhsL,
                                                              double *rhsR) {
  double *__restrict aL = a, *__restrict aR = a + K * n;
  const double *__restrict FL = F, *__restrict FR = F + K * n;
  // The fluxes weighted, a point's fields in lanes where their count is the
  // gas's.
  const auto weigh = [&](auto NF) __attribute__((always_inline)) {
    constexpr int kN = decltype(NF)::value;
    const int m = kN > 0 ? kN : n;
    for (int k = 0; k < K; ++k) {
      const double w = scale * gps[k].weight;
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
#define DG_CASE(NB)                                                                                   \
  case NB:                                                                                           \
    if (grouped) {                                                                                   \
      if (toLeft) tableSideIntegrals<NB, true, true, V8>(rowsL, nbpL, K, n, aL, rhsL);              \
      if (toRight) tableSideIntegrals<NB, false, true, V8>(rowsR, nbpR, K, n, aR, rhsR);            \
    } else {                                                                                         \
      if (toLeft) tableSideIntegrals<NB, true, false, V8>(rowsL, nbpL, K, n, aL, rhsL);             \
      if (toRight) tableSideIntegrals<NB, false, false, V8>(rowsR, nbpR, K, n, aR, rhsR);           \
    }                                                                                                \
    break;
    DG_CASE(20) DG_CASE(35) DG_CASE(56) DG_CASE(84) DG_CASE(120) DG_CASE(165)
#undef DG_CASE
  default: break;
  }
}

DG_CLONES_AVX
void wideSimplexTableIntegralsHalves(int nb, const ptGaussInfo *gps, double scale, int K, int n, const double *F,
                                     bool toLeft, bool toRight, const double *rowsL, int nbpL, const double *rowsR,
                                     int nbpR, bool grouped, double *a, double *rhsL, double *rhsR) {
  wideSimplexTableIntegralsOf<Oct>(nb, gps, scale, K, n, F, toLeft, toRight, rowsL, nbpL, rowsR, nbpR, grouped, a,
                                   rhsL, rhsR);
}

__attribute__((target("avx512f")))
void wideSimplexTableIntegralsWide(int nb, const ptGaussInfo *gps, double scale, int K, int n, const double *F,
                                   bool toLeft, bool toRight, const double *rowsL, int nbpL, const double *rowsR,
                                   int nbpR, bool grouped, double *a, double *rhsL, double *rhsR) {
  wideSimplexTableIntegralsOf<Wide8>(nb, gps, scale, K, n, F, toLeft, toRight, rowsL, nbpL, rowsR, nbpR, grouped, a,
                                     rhsL, rhsR);
}

// Eight or sixteen functions in 512-bit lanes where the processor has them,
// else in four-lane halves (the same bits).
void wideSimplexTableIntegrals(int nb, const ptGaussInfo *gps, double scale, int K, int n, const double *F, bool toLeft,
                               bool toRight, const double *rowsL, int nbpL, const double *rowsR, int nbpR, bool grouped,
                               double *a, double *rhsL, double *rhsR) {
  if (hasWide8Lanes())
    wideSimplexTableIntegralsWide(nb, gps, scale, K, n, F, toLeft, toRight, rowsL, nbpL, rowsR, nbpR, grouped, a,
                                  rhsL, rhsR);
  else
    wideSimplexTableIntegralsHalves(nb, gps, scale, K, n, F, toLeft, toRight, rowsL, nbpL, rowsR, nbpR, grouped, a,
                                    rhsL, rhsR);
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
DG_CLONES_AVX512_AVX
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

// pointFluxLaneIntegrals' terms, in its order and by its products (the same
// bits), from the sides' grouped rows (tableL, tableR) of hexahedra.
DG_CLONES_AVX512_AVX
void groupedRowIntegrals(int nb, const double *tableL, const double *tableR, int K, int n, const double *aL,
                         const double *aR, double *rhsL, double *rhsR) {
  switch (nb) {
#define DG_CASE(NB)                                                      \
  case NB:                                                               \
    if (aL) wideFaceSideIntegrals<NB, true>(GroupedRows{tableL}, K, n, aL, rhsL); \
    if (aR) wideFaceSideIntegrals<NB, false>(GroupedRows{tableR}, K, n, aR, rhsR); \
    break;
    DG_CASE(27) DG_CASE(64) DG_CASE(125) DG_CASE(216) DG_CASE(343) DG_CASE(512) DG_CASE(729)
#undef DG_CASE
  default: break;
  }
}

constexpr bool isGroupedRowBasis(int nb) {
  return nb == 27 || nb == 64 || nb == 125 || nb == 216 || nb == 343 || nb == 512 || nb == 729;
}

// The basis rows of the K points of a face side (each a shared table's, that
// never moves nor changes) laid out for groupedRowIntegrals: the functions in
// the groups the lanes take (eight at a time, then four, then one), each
// group's values point after point, so that a group's sums read one run of
// memory where they read a line of every point's row. Made on first use for
// each sequence of rows and kept (a mesh's faces meet few: one per placement
// of a face in its element); null past a bound on the tables kept.
const double *laneRowTable(const double *const *rows, int K, int nb) {
  struct Table {
    std::vector<const double *> rows;
    std::vector<double> values;
  };
  constexpr std::size_t kSlots = 256, kMaxTables = 512;
  thread_local std::array<const Table *, kSlots> slots{};
  thread_local std::vector<std::unique_ptr<Table>> made;
  std::uint64_t h = static_cast<std::uint64_t>(K) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(nb);
  for (int k = 0; k < K; ++k) h = (h ^ reinterpret_cast<std::uintptr_t>(rows[k])) * 0x100000001B3ull ^ (h >> 29);
  const auto same = [&](const Table &t) {
    return t.rows.size() == static_cast<std::size_t>(K) && t.values.size() == static_cast<std::size_t>(K) * nb &&
           std::memcmp(t.rows.data(), rows, sizeof(const double *) * K) == 0;
  };
  const Table *&slot = slots[(h * 0x9E3779B97F4A7C15ull) >> 56];
  if (slot && same(*slot)) return slot->values.data();
  for (const auto &t : made)
    if (same(*t)) return (slot = t.get())->values.data();
  if (made.size() >= kMaxTables) return nullptr;
  auto t = std::make_unique<Table>();
  t->rows.assign(rows, rows + K);
  t->values.resize(static_cast<std::size_t>(K) * nb);
  const int octs = nb / 8 * 8, quads = nb / 4 * 4;
  for (int j = 0; j < nb;) {
    const int w = j < octs ? 8 : j < quads ? 4 : 1;
    double *g = t->values.data() + static_cast<std::size_t>(j) * K;
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < w; ++i) g[k * w + i] = rows[k][j + i];
    j += w;
  }
  slot = t.get();
  made.push_back(std::move(t));
  return slot->values.data();
}

// The integrals of a face whose rows rowsL and rowsR (R's when aR) are
// known: from grouped rows where the sides are hexahedra whose rows are all
// shared, else as pointFluxLaneIntegrals.
void pointFluxIntegrals(const DGBoundaryCell *face, int nb, const double *const *rowsL,
                        const double *const *rowsR, int K, int n, const double *aL, const double *aR, double *rhsL,
                        double *rhsR) {
  if (isGroupedRowBasis(nb) && face->ownBasisCount() == 0) {
    const double *tL = aL ? laneRowTable(rowsL, K, nb) : nullptr;
    const double *tR = aR ? laneRowTable(rowsR, K, nb) : nullptr;
    if ((tL || !aL) && (tR || !aR)) {
      groupedRowIntegrals(nb, tL, tR, K, n, aL, aR, rhsL, rhsR);
      return;
    }
  }
  pointFluxLaneIntegrals(nb, rowsL, rowsR, K, n, aL, aR, rhsL, rhsR);
}

}  // namespace


// ---------------------------------------------------------------------------
// Face integrals

namespace {

// The sums over the K points of one side of a face, field by field:
// acc[j n + f] = sum over k of phi_k[j] (JacW_k F_k[f]), the points in turn,
// with the n fields in pairs so that each basis value serves two (an odd
// last field alone in the first lane of its pair).
template <int NB, int n>
void pairedSideSums(const ptGaussInfo *gps, double scale, int K, const double *F, bool left, double *acc) {
  constexpr int NP = (n + 1) / 2;
  Pair s[NB][NP];
  for (int j = 0; j < NB; ++j)
    for (int q = 0; q < NP; ++q) s[j][q] = Pair{0.0, 0.0};
  for (int k = 0; k < K; ++k) {
    const double w = scale * gps[k].weight;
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
void pairedFaceIntegrals(const ptGaussInfo *gps, double scale, int K, const double *fluxes, bool toLeft, bool toRight,
                         double *rhsL, double *rhsR) {
  double accL[NB * n], accR[NB * n];
  if (toLeft) pairedSideSums<NB, n>(gps, scale, K, fluxes, true, accL);
  if (toRight) pairedSideSums<NB, n>(gps, scale, K, fluxes + K * n, false, accR);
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
void pointOrderIntegrals(const ptGaussInfo *gps, double scale, int K, const double *fluxes, bool toLeft, bool toRight, double *rhsL,
                         double *rhsR) {
  if (toLeft) {
    double acc[NB];
    for (int j = 0; j < NB; ++j) acc[j] = rhsL[j];
    for (int k = 0; k < K; ++k) {
      const double a = scale * gps[k].weight * fluxes[k];
      const double *phi = gps[k].fctsL.data();
      for (int j = 0; j < NB; ++j) acc[j] -= phi[j] * a;
    }
    for (int j = 0; j < NB; ++j) rhsL[j] = acc[j];
  }
  if (toRight) {
    double acc[NB];
    for (int j = 0; j < NB; ++j) acc[j] = rhsR[j];
    for (int k = 0; k < K; ++k) {
      const double a = scale * gps[k].weight * fluxes[K + k];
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
[[gnu::always_inline]] inline void fourFieldSideSums(const ptGaussInfo *gps, double scale, int K, const double *F, Quad *s) {
  for (int j = 0; j < NB; ++j) s[j] = Quad{0.0, 0.0, 0.0, 0.0};
  for (int k = 0; k < K; ++k) {
    const double w = scale * gps[k].weight;
    const double *phi = Left ? gps[k].fctsL.data() : gps[k].fctsR.data();
    Quad a;
    loadQuad(a, F + 4 * k);
    a = w * a;
    for (int j = 0; j < NB; ++j) s[j] += phi[j] * a;
  }
}

template <int NB>
[[gnu::always_inline]] inline void fourFieldFaceIntegrals(const ptGaussInfo *gps, double scale, int K, const double *fluxes,
                                                          bool toLeft, bool toRight, double *rhsL, double *rhsR) {
  // Every entry takes the left side's sum before the right side's (one
  // residual for both sides sums as the field by field loop does).
  Quad sums[NB];
  if (toLeft) {
    fourFieldSideSums<NB, true>(gps, scale, K, fluxes, sums);
    takeFourFieldSums<NB, true>(sums, rhsL);
  }
  if (toRight) {
    fourFieldSideSums<NB, false>(gps, scale, K, fluxes + 4 * K, sums);
    takeFourFieldSums<NB, false>(sums, rhsR);
  }
}

// The same for the basis sizes of triangles of orders 1 to 4 (false, nothing
// done, for others), in processor variants (the same bits).
DG_CLONES_AVX512_AVX
bool fourFieldFaceIntegralsOf(int nb, const ptGaussInfo *gps, double scale, int K, const double *fluxes, bool toLeft, bool toRight,
                              double *rhsL, double *rhsR) {
  switch (nb) {
  case 3: fourFieldFaceIntegrals<3>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 6: fourFieldFaceIntegrals<6>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 10: fourFieldFaceIntegrals<10>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 15: fourFieldFaceIntegrals<15>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  default: return false;
  }
}

// The paired face integrals for 2, 4, 5, 6 or 8 fields (false: other counts).
template <int NB>
bool pairedFaceIntegrals(const ptGaussInfo *gps, double scale, int K, int n, const double *fluxes, bool toLeft, bool toRight,
                         double *rhsL, double *rhsR) {
  switch (n) {
  case 2: pairedFaceIntegrals<NB, 2>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 4: pairedFaceIntegrals<NB, 4>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 5: pairedFaceIntegrals<NB, 5>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 6: pairedFaceIntegrals<NB, 6>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
  case 8: pairedFaceIntegrals<NB, 8>(gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR); return true;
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
  const std::size_t K = face->nbPtGauss();
  ++dgFaceStateWrites;
  face->stateBlock = FaceStateBlock::borrowed(scratchStateSlot(2 * K * static_cast<std::size_t>(size)));
  face->stateSize = size;
  if (face->right) face->hasRightStates = true;
}

// The face lets go of the sweep's scratch (once its integrals are taken).
void returnScratchStates(DGBoundaryCell *face) {
  if (face->stateBlock.isBorrowed()) {
    ++dgFaceStateWrites;
    face->stateBlock = FaceStateBlock();
  }
}

// A face's steps before its fluxes (its levels, its states): false for a
// face the pass skips.
bool beginFace(const ComputeBoundaryContributions &pass, DGBoundaryCell *face) {
  if (pass.setLevel > 0) face->leftTag = face->rightTag = pass.setLevel;
  if (!faceOfLevel(face, pass.level)) return false;
  if (pass.stateSize > 0 && !face->interProc) {
    if (pass.scratchStates && !face->stateBlock) borrowScratchStates(face, pass.stateSize);
    computeFaceStates(face, pass.level, pass.t, pass.stateSize, pass.statesHeld);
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
  if (batched && isLaneStateSimplexBasis(nL) && (!R || (nR == nL && rhsL != rhsR && face->UR(0))) && K > 0 &&
      face->tensors && face->tensors->simplexL && (!R || face->tensors->simplexR)) {
    // Tetrahedra from order 3 whose sides have tables of rows: as below (and
    // as the lanes of order 3 further on), the rows at a fixed stride, the
    // functions past the last eight in lanes. (A face with one cell on both
    // sides, or without right states, goes as before: the loop at the end
    // for order 3, the same sums as here from order 4.)
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    const SimplexSideTable *sL = face->tensors->simplexL, *sR = R ? face->tensors->simplexR : nullptr;
    const double *gL = simplexRowGroups(*sL, nL, K), *gR = sR ? simplexRowGroups(*sR, nR, K) : nullptr;
    const bool grouped = gL && (!sR || gR);
    wideSimplexTableIntegrals(nL, face->pointRows, face->jacScale, K, n, fluxes, toLeft, toRight && R,
                              grouped ? gL : sL->rows.data(), sL->nbp,
                              sR ? (grouped ? gR : sR->rows.data()) : nullptr, sR ? sR->nbp : 0, grouped,
                              weighted.data(), rhsL, rhsR);
    return;
  }
  if (batched && isWideSimplexBasis(nL) && (!R || nR == nL) && K > 0) {
    // Tetrahedra from order 4: each residual entry takes the points' terms
    // in order, as the loop below, several functions and fields at a time.
    thread_local std::vector<double> weighted;
    if (weighted.size() < static_cast<std::size_t>(2 * K * n)) weighted.resize(2 * K * n);
    double *aL = weighted.data(), *aR = aL + K * n;
    for (int k = 0; k < K; ++k) {
      const double w = face->jacW(k);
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
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->pt(k)->fctsL.data();
      if (R)
        rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->pt(k)->fctsR.data();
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
      const double w = face->jacW(k);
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
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->pt(k)->fctsL.data();
      rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->pt(k)->fctsR.data();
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
      const double w = face->jacW(k);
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
      rowsL[k] = sL ? sL->rows.data() + static_cast<std::size_t>(k) * sL->nbp : face->pt(k)->fctsL.data();
      if (R)
        rowsR[k] = sR ? sR->rows.data() + static_cast<std::size_t>(k) * sR->nbp : face->pt(k)->fctsR.data();
    }
    pointFluxIntegrals(face, nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL, rhsR);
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
      const double w = face->jacW(k);
      for (int f = 0; f < n; ++f) aL[k * n + f] = w * FL[f];
      if (R)
        for (int f = 0; f < n; ++f) aR[k * n + f] = w * FR[f];
    }
    thread_local std::vector<const double *> rows;
    if (rows.size() < static_cast<std::size_t>(2 * K)) rows.resize(2 * K);
    const double **rowsL = rows.data(), **rowsR = rowsL + K;
    for (int k = 0; k < K; ++k) {
      rowsL[k] = face->pt(k)->fctsL.data();
      if (R) rowsR[k] = face->pt(k)->fctsR.data();
    }
    if (isWideSimplexBasis(nL))
      wideSimplexFaceIntegrals(nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL,
                               rhsR);
    else
      pointFluxIntegrals(face, nL, rowsL, rowsR, K, n, toLeft ? aL : nullptr, toRight && R ? aR : nullptr, rhsL,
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
        const ptGaussInfo *gps = face->pointRows;
        const double scale = face->jacScale;
        const FaceTensor *tL = face->tensors ? face->tensors->L : nullptr;
        // A boundary face has no right side to take the sum to: its left
        // products stand for the right ones, unused.
        const FaceTensor *tR = R ? (face->tensors ? face->tensors->R : nullptr) : tL;
        if (tL && tR && tL->K == K && tR->K == K && tL->n1 * tL->n1 == kNB && tR->n1 == tL->n1) {
          // Quadrilateral sides: from their products.
          tensorFaceIntegrals(face, *tL, *tR, n, fluxes, toLeft, toRight, rhsL, rhsR);
          return;
        }
        if (n == 4 && fourFieldFaceIntegralsOf(kNB, gps, scale, K, fluxes, toLeft, toRight, rhsL, rhsR)) return;
        if (pairedFaceIntegrals<kNB>(gps, scale, K, n, fluxes, toLeft, toRight, rhsL, rhsR)) return;
        for (int f = 0; f < n; ++f) {
          if (toLeft) {
            double acc[kNB] = {};
            for (int k = 0; k < K; ++k) {
              const double a = scale * gps[k].weight * fluxes[k * n + f];
              const double *phi = gps[k].fctsL.data();
              for (int j = 0; j < kNB; ++j) acc[j] += phi[j] * a;
            }
            double *r = rhsL + f * kNB;
            for (int j = 0; j < kNB; ++j) r[j] -= acc[j];
          }
          if (toRight) {
            double acc[kNB] = {};
            for (int k = 0; k < K; ++k) {
              const double a = scale * gps[k].weight * fluxes[(K + k) * n + f];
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
        pointOrderIntegrals<kNB>(face->pointRows, face->jacScale, K, fluxes, toLeft, toRight, rhsL, rhsR);
        return;
      }
    }
    for (int k = 0; k < K; ++k) {
      const ptGaussInfo &gp = *face->pt(k);
      const double *UR = face->UR(k);
      const double w = face->jacW(k);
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

void DGAnalysis::handStatesOver() {
  handedStates = {true, dgCellGeneration, dgInterfaceGeneration, dgFaceStateWrites, dgSolutionWrites};
}

bool DGAnalysis::takeHandedStates() {
  const HandedStates h = handedStates;
  handedStates.armed = false;
  return h.armed && h.cells == dgCellGeneration && h.interfaces == dgInterfaceGeneration &&
         h.stateWrites == dgFaceStateWrites && h.solutionWrites == dgSolutionWrites && InterProcData::live() == 0;
}

namespace {

// Runs a face pass over the list, asking ahead for the memory of the coming
// faces: each face lies apart and leads to its points, its elements and their
// cells, so the chain is started a few faces early (a hint only: the results
// do not depend on it).
// Each face, once the pass is through with its states, gives its jump terms
// to `terms` when given.
template <class Pass>
void sweepFaces(DGBoundaryCellList &faces, Pass &pass, FaceJumpTerms *terms) {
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
      const char *points = reinterpret_cast<const char *>(f->pointRows);
      const std::size_t pointBytes = sizeof(ptGaussInfo) * f->nbPtGauss();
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
      const std::size_t stateBytes = 2 * sizeof(double) * f->stateSize * f->nbPtGauss();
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
    if (terms) terms->take(i, faces[i]);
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
  const bool held = takeHandedStates() && !lifting;
  sweptJumps.drop();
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
  // Without lifting the volume pass clears each cell's residual itself,
  // just before it sums into it.
  const bool viscous = law->isViscous();
  if (lifting) applyToAll(cellList, zero);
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
    volume.zeroFirst = lifting ? 0 : zero.n;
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
  faces.statesHeld = held;
  // The limiter's jump terms, taken while the sweep has each face's states
  // at hand, when the run's limiter reads jumps.
  const DGLimiter *limiter = GlobalParamManager::Instance()->limiter;
  FaceJumpTerms *terms = limiter && limiter->needStencilAverages() && !faces.scratchStates ? &sweptJumps : nullptr;
  if (terms) terms->begin(&faceList, faceList.size(), level);
  faces.packedPointFluxes = faces.pointFluxes && law->packedPointFluxes();
  if (!faces.pointFluxes && eulerlanes::packedFluxes(*law)) {
    PackedFacePass packed(faces);
    sweepFaces(faceList, packed, terms);
    packed.finish();
  } else {
    sweepFaces(faceList, faces, terms);
  }
  if (terms) terms->done();
}
