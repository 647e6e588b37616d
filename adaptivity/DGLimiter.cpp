// Operations shared by the limiters: the Barth-Jespersen factors and minmod,
// and the composite limiter.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ConservationLaw.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGLimiters.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "Mapping.h"

namespace {

// Per mode j the integral of basis function j over the cell divided by that
// of the constant function 0, at the cell's volume points (a rule that
// integrates the mass matrix's entries); null when the mass matrix is
// diagonal. The buffer is reused from call to call.
const double *modeIntegralWeights(const DGCell *cell) {
  if (cell->massDiagonal) return nullptr;
  const int nb = cell->nbFcts, K = cell->nbPtGauss();
  if (nb < 2 || K == 0 || !cell->rule) return nullptr;
  static thread_local std::vector<double> w;
  w.assign(static_cast<std::size_t>(nb), 0.0);
  for (int k = 0; k < K; ++k) {
    const double *phi = cell->gaussPoints[k].phi.data();
    const int m = std::min(nb, cell->gaussPoints[k].nbFcts);
    const double dv = cell->rule[k].weight * std::fabs(cell->jacDetAt(k));
    for (int j = 0; j < m; ++j) w[j] += dv * phi[j];
  }
  if (!(std::fabs(w[0]) > 0.0) || !std::isfinite(w[0])) return nullptr;
  for (int j = 1; j < nb; ++j) w[j] /= w[0];
  w[0] = 0.0;
  return w.data();
}

const ConservationLaw &contextLaw(const char *who) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string(who) + ": no conservation law";
  return *law;
}

// The basis values of a kind of function space and order at a set of test
// points, point after point: the same for every cell of that kind, so they
// are evaluated once and kept rather than once per limited cell.
struct TestPointBasis {
  const std::type_info *kind;
  int order;
  int nbPoints;
  double u[15], v[15], w[15];
  int size;
  std::vector<double> phi;
};

const double *testPointBasis(const FunctionSpace &space, int nbPoints, const double *u,
                             const double *v, const double *w, int &size) {
  static std::vector<TestPointBasis> kept;
  const std::type_info &kind = typeid(space);
  const int order = space.order();
  const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(nbPoints);
  for (const TestPointBasis &b : kept)
    if (*b.kind == kind && b.order == order && b.nbPoints == nbPoints && !std::memcmp(b.u, u, bytes) &&
        !std::memcmp(b.v, v, bytes) && !std::memcmp(b.w, w, bytes)) {
      size = b.size;
      return b.phi.data();
    }
  TestPointBasis b{&kind, order, nbPoints, {}, {}, {}, space.size(), {}};
  std::memcpy(b.u, u, bytes);
  std::memcpy(b.v, v, bytes);
  std::memcpy(b.w, w, bytes);
  std::vector<double> values(b.size);
  for (int k = 0; k < nbPoints; ++k) {
    space.fcts(u[k], v[k], w[k], values);
    b.phi.insert(b.phi.end(), values.begin(), values.begin() + b.size);
  }
  kept.push_back(std::move(b));
  size = kept.back().size;
  return kept.back().phi.data();
}

// The test-point basis of each cell, kept in the order the cells are asked
// for (the order of the limiting pass, so that the next cell is found without
// a search) while no DG cell is made or destroyed: finding the element's kind
// reads the mesh entity, which costs more than the test itself. A cell whose
// basis size changed (a new order) is looked at anew.
struct CellTestPoints {
  const DGCell *cell;
  int nbFcts;
  int nbPoints;
  int size;
  const double *phi;
};

// A cell on a shared space (one per element kind and order, never freed nor
// changed) takes the entry of its space, which no new cell invalidates: after
// an adaptation the cells need no entries of their own.
class TestPointCache {
public:
  const CellTestPoints &of(DGCell *cell) {
    const FunctionSpace *space = cell->getFunctionSpace();
    if (space && space->shared()) return ofSharedSpace(cell, space);
    if (generation != dgCellGeneration) {
      cells.clear();
      entryOf.clear();
      generation = dgCellGeneration;
      last = 0;
    }
    std::size_t e;
    if (last + 1 < cells.size() && cells[last + 1].cell == cell)
      e = last + 1;
    else if (last < cells.size() && cells[last].cell == cell)
      e = last;
    else {
      auto it = entryOf.find(cell);
      if (it == entryOf.end()) {
        it = entryOf.emplace(cell, cells.size()).first;
        cells.push_back({cell, -1, 0, 0, nullptr});
      }
      e = it->second;
    }
    last = e;
    CellTestPoints &k = cells[e];
    if (k.nbFcts != cell->nbFcts) fill(k, cell);
    return k;
  }

private:
  // Test points: the vertices of simplices, the corners and centre of
  // quadrilaterals, the corners, centre and face centres of hexahedra.
  static void fill(CellTestPoints &k, const DGCell *cell) {
    double u[15], v[15], w[15];
    int simplices[24][4];
    int nodesPerSimplex = 0, nbPoints = 0;
    cell->getMapping()->simplexation(nodesPerSimplex, nbPoints, u, v, w, simplices);
    int size = 0;
    k.phi = testPointBasis(*cell->getFunctionSpace(), nbPoints, u, v, w, size);
    k.size = size;
    k.nbPoints = nbPoints;
    k.nbFcts = cell->nbFcts;
  }
  // The points and basis depend on the element kind and the space alone; a
  // shared space stands for both. The few spaces of a run are looked at in a
  // list, the last one found first.
  const CellTestPoints &ofSharedSpace(const DGCell *cell, const FunctionSpace *space) {
    if (lastShared < spaces.size() && spaces[lastShared].first == space) return spaces[lastShared].second;
    for (std::size_t i = 0; i < spaces.size(); ++i)
      if (spaces[i].first == space) {
        lastShared = i;
        return spaces[i].second;
      }
    spaces.push_back({space, {nullptr, -1, 0, 0, nullptr}});
    lastShared = spaces.size() - 1;
    fill(spaces.back().second, cell);
    return spaces.back().second;
  }

  std::vector<std::pair<const FunctionSpace *, CellTestPoints>> spaces;
  std::size_t lastShared = 0;
  unsigned long generation = 0;
  std::vector<CellTestPoints> cells;
  std::unordered_map<const DGCell *, std::size_t> entryOf;
  std::size_t last = 0;
};

// One cache for every use of the test points (the factors, and the check of
// the limited state).
TestPointCache &testPointCache() {
  static TestPointCache cache;
  return cache;
}

}  // namespace

namespace {

// The Barth-Jespersen factors from the test-point basis phi (size values per
// point): NF fields (n == nf) and T terms per value when positive, the
// run-time counts otherwise (the same operations in the same order).
template <int NF, int T>
void pointRatios(const ConservationLaw &law, const DGCell *cell, const double *phi, int size, int nbPoints,
                 int terms, int n, const double *centre, double *ratio) {
  const int nf = NF > 0 ? NF : cell->nbFieldCount;
  const int nt = T > 0 ? T : terms;
  const int nm = NF > 0 ? NF : n;
  const double *c = cell->coef0;
  const int nb = cell->nbFcts;
  const double *lo = cell->stencilMin.data();
  const double *hi = cell->stencilMax.data();
  double mean[ConservationLaw::kMaxFields], tol[ConservationLaw::kMaxFields];
  for (int f = 0; f < nm; ++f) {
    mean[f] = centre ? centre[f] : c[f * nb];
    // Deviations within a tiny share of the stencil's spread are ignored.
    tol[f] = 0.0001 * std::fabs(hi[f] - lo[f]);
  }
  double U[ConservationLaw::kMaxFields];
  for (int k = 0; k < nbPoints; ++k, phi += size) {
    // The values of all fields at the point (as DGCell::interpolate).
    for (int f = 0; f < nf; ++f) {
      const double *cf = c + f * nb;
      double s = 0.0;
      for (int j = 0; j < nt; ++j) s += phi[j] * cf[j];
      U[f] = s;
    }
    if (!law.isPhysical(U)) {
      for (int f = 0; f < nm; ++f) ratio[f] = 0.0;
      return;
    }
    for (int f = 0; f < nm; ++f) {
      const double D = U[f] - mean[f];
      double r = 1.0;
      if (std::fabs(D) > tol[f]) {
        if (U[f] > hi[f])
          r = (hi[f] - mean[f]) / D;
        else if (U[f] < lo[f])
          r = (lo[f] - mean[f]) / D;
      }
      if (r < 0.0) r = 0.0;
      ratio[f] = std::min(ratio[f], r);
    }
  }
}

// Two doubles side by side, and the lane masks of their comparisons: four
// fields go two at a time through the same operations as pointRatios.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));

inline Pair absOf(Pair x) {
  const PairMask noSign = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  return reinterpret_cast<Pair>(reinterpret_cast<PairMask>(x) & noSign);
}

// pointRatios of NF = 4 or 5 fields (n == NF and NF fields in the cell) with
// T terms per value, fields 0 and 1 in one pair, 2 and 3 in the next, field 4
// in both lanes of a third.
template <int NF, int T>
void pointRatiosInPairs(const ConservationLaw &law, const DGCell *cell, const double *phi, int size,
                        int nbPoints, const double *centre, double *ratio) {
  static_assert(NF == 4 || NF == 5);
  constexpr int H = (NF + 1) / 2;
  const double *c = cell->coef0;
  const int nb = cell->nbFcts;
  // The fields of each lane (the last one twice for an odd count).
  const double *cf[2 * H];
  for (int l = 0; l < 2 * H; ++l) cf[l] = c + std::min(l, NF - 1) * nb;
  const double *lo = cell->stencilMin.data();
  const double *hi = cell->stencilMax.data();
  Pair mean[H], low[H], high[H], tol[H], rat[H];
  for (int h = 0; h < H; ++h) {
    const int a = 2 * h, b = std::min(2 * h + 1, NF - 1);
    mean[h] = centre ? Pair{centre[a], centre[b]} : Pair{cf[a][0], cf[b][0]};
    low[h] = Pair{lo[a], lo[b]};
    high[h] = Pair{hi[a], hi[b]};
    // Deviations within a tiny share of the stencil's spread are ignored.
    tol[h] = 0.0001 * absOf(high[h] - low[h]);
    rat[h] = Pair{ratio[a], ratio[b]};
  }
  // The coefficients of each pair of lanes side by side, for every point.
  Pair cp[T][H];
  for (int j = 0; j < T; ++j)
    for (int h = 0; h < H; ++h) cp[j][h] = Pair{cf[2 * h][j], cf[2 * h + 1][j]};
  const Pair one = {1.0, 1.0}, zero = {0.0, 0.0};
  for (int k = 0; k < nbPoints; ++k, phi += size) {
    // The values of all fields at the point (as DGCell::interpolate).
    Pair u[H];
    for (int h = 0; h < H; ++h) u[h] = zero;
    for (int j = 0; j < T; ++j) {
      const Pair p = {phi[j], phi[j]};
      for (int h = 0; h < H; ++h) u[h] += p * cp[j][h];
    }
    double U[ConservationLaw::kMaxFields];
    for (int f = 0; f < NF; ++f) U[f] = u[f / 2][f % 2];
    if (!law.isPhysical(U)) {
      for (int f = 0; f < NF; ++f) ratio[f] = 0.0;
      return;
    }
    for (int h = 0; h < H; ++h) {
      const Pair D = u[h] - mean[h];
      // The bound passed, the upper one first (one quotient per lane: the
      // lanes within both bounds take 1 below).
      const PairMask over = u[h] > high[h], under = u[h] < low[h];
      const Pair bound = over ? high[h] : low[h];
      Pair r = (bound - mean[h]) / D;
      r = (over | under) ? r : one;
      r = absOf(D) > tol[h] ? r : one;
      r = r < zero ? zero : r;
      rat[h] = r < rat[h] ? r : rat[h];
    }
  }
  for (int f = 0; f < NF; ++f) ratio[f] = rat[f / 2][f % 2];
}

}  // namespace

void DGLimiter::computeMinMax(DGCell *cell, double *ratio, int linearTerms, const double *centre) const {
  const ConservationLaw &law = contextLaw("limiter");
  const int n = std::min({law.nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
  for (int f = 0; f < n; ++f) ratio[f] = 1.0;

  const CellTestPoints &kept = testPointCache().of(cell);
  const int nbPoints = kept.nbPoints;
  const int size = kept.size;
  const double *phi = kept.phi;
  const int all = std::min(cell->nbFcts, size);
  // Terms whose coefficients are 0 are left out: each sum starts at +0 and
  // adding a product phi * 0 (+0 or -0) changes no sum, -0 never being one.
  const int terms = linearTerms >= 0 ? std::min(all, linearTerms) : all;
  // The common cases with their counts fixed: four fields (the Euler
  // equations in two dimensions) at orders 1 and 2 of triangles and
  // quadrilaterals, five (in three dimensions) on the linear modes of
  // tetrahedra and hexahedra.
  if (n == 4 && cell->nbFieldCount == 4) {
    switch (terms) {
    case 3: return pointRatiosInPairs<4, 3>(law, cell, phi, size, nbPoints, centre, ratio);
    case 4: return pointRatiosInPairs<4, 4>(law, cell, phi, size, nbPoints, centre, ratio);
    case 6: return pointRatiosInPairs<4, 6>(law, cell, phi, size, nbPoints, centre, ratio);
    case 9: return pointRatiosInPairs<4, 9>(law, cell, phi, size, nbPoints, centre, ratio);
    default: break;
    }
  }
  if (n == 5 && cell->nbFieldCount == 5) {
    switch (terms) {
    case 4: return pointRatiosInPairs<5, 4>(law, cell, phi, size, nbPoints, centre, ratio);
    case 8: return pointRatiosInPairs<5, 8>(law, cell, phi, size, nbPoints, centre, ratio);
    default: break;
    }
  }
  pointRatios<0, 0>(law, cell, phi, size, nbPoints, terms, n, centre, ratio);
}

namespace {

// The values at the test points field after field (the law's many-state
// test takes them so), a few points at a time; NF fields and T terms when
// positive, the run-time counts otherwise.
template <int NF, int T>
bool pointsAdmissible(const ConservationLaw &law, const DGCell *cell, const CellTestPoints &kept, int terms,
                      int nfields) {
  const int nf = NF > 0 ? NF : nfields;
  const int nt = T > 0 ? T : terms;
  const int nb = cell->nbFcts;
  const double *c = cell->coef0;
  constexpr int kPoints = 16;
  double S[ConservationLaw::kMaxFields * kPoints];
  for (int k0 = 0; k0 < kept.nbPoints; k0 += kPoints) {
    const int count = std::min(kPoints, kept.nbPoints - k0);
    for (int k = 0; k < count; ++k) {
      const double *phi = kept.phi + static_cast<std::size_t>(k0 + k) * kept.size;
      for (int f = 0; f < nf; ++f) {
        const double *cf = c + f * nb;
        double v = 0.0;
        for (int j = 0; j < nt; ++j) v += phi[j] * cf[j];
        S[f * kPoints + k] = v;
      }
    }
    if (!law.allPhysical(S, nf, kPoints, count)) return false;
  }
  return true;
}

}  // namespace

bool DGLimiter::testPointsAdmissible(DGCell *cell, int linearTerms) const {
  const ConservationLaw &law = contextLaw("limiter");
  const CellTestPoints &kept = testPointCache().of(cell);
  const int all = std::min(cell->nbFcts, kept.size);
  const int terms = linearTerms >= 0 ? std::min(all, linearTerms) : all;
  const int nf = std::min(cell->nbFieldCount, ConservationLaw::kMaxFields);
  // The common cases with their counts fixed (as computeMinMax's).
  if (nf == 4) {
    if (terms == 3) return pointsAdmissible<4, 3>(law, cell, kept, terms, nf);
    if (terms == 4) return pointsAdmissible<4, 4>(law, cell, kept, terms, nf);
  }
  if (nf == 5) {
    if (terms == 4) return pointsAdmissible<5, 4>(law, cell, kept, terms, nf);
    if (terms == 8) return pointsAdmissible<5, 8>(law, cell, kept, terms, nf);
  }
  return pointsAdmissible<0, 0>(law, cell, kept, terms, nf);
}

void DGMultiLimiter::limit(DGCell *cell) {
  for (DGLimiter *l : limiters) l->limit(cell);
}

CellIntegralKeeper::CellIntegralKeeper(const DGCell *cell, int fieldCount)
    : fields(std::clamp(fieldCount, 0, 256)), weights(modeIntegralWeights(cell)) {
  if (!weights) return;
  const int nb = cell->nbFcts;
  const double *c = cell->coef0;
  for (int f = 0; f < fields; ++f) held[f] = modesShare(c + f * nb, nb);
}

double CellIntegralKeeper::modesShare(const double *field, int nb) const {
  double s = 0.0;
  for (int j = 1; j < nb; ++j) s += weights[j] * field[j];
  return s;
}

bool CellIntegralKeeper::means(const DGCell *cell, double *out) const {
  if (!weights) return false;
  const int nb = cell->nbFcts;
  const double *c = cell->coef0;
  for (int f = 0; f < fields; ++f) out[f] = c[f * nb] + modesShare(c + f * nb, nb);
  return true;
}

void CellIntegralKeeper::restore(DGCell *cell) const {
  if (!weights) return;
  const int nb = cell->nbFcts;
  double *c = cell->coef0;
  for (int f = 0; f < fields; ++f) c[f * nb] += held[f] - modesShare(c + f * nb, nb);
}
