// The error estimators and the accumulation of cell errors over the mesh.

#include "DGErrorEstimators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "Mapping.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"

using KORA::mPoint;
using KORA::mVector;

namespace {

constexpr int kMax = ConservationLaw::kMaxFields;

struct Centre {
  double u, v, w;
  mPoint x;
};

Centre centreOf(const DGCell *cell) {
  Centre c{};
  cell->getMapping()->COG(c.u, c.v, c.w);
  double x, y, z;
  cell->getMapping()->eval(c.u, c.v, c.w, x, y, z);
  c.x = mPoint(x, y, z);
  return c;
}

double valueAtCentre(const DGCell *cell, const Centre &c, int field) {
  double U[kMax];
  cell->interpolate(c.u, c.v, c.w, U);
  return U[field];
}

// The values at the centres of the cells of one pass, the basis taken once
// for each function space and reference point met in turn: the cells share
// a few spaces and most take their centre at one reference point. The basis
// and the sums are those of DGCell::interpolate at that point.
class CentreValues {
public:
  double value(const DGCell *cell, const Centre &c, int field) {
    const FunctionSpace *space = cell->getFunctionSpace();
    const double at[3] = {c.u, c.v, c.w};
    if (space != space_ || std::memcmp(at, at_, sizeof at) != 0) {
      phi_.resize(static_cast<std::size_t>(std::max(space->size(), 0)));
      space->fcts(c.u, c.v, c.w, phi_);
      space_ = space;
      std::memcpy(at_, at, sizeof at);
    }
    double U[kMax];
    cell->interpolate(U, phi_);
    return U[field];
  }

private:
  const FunctionSpace *space_ = nullptr;
  double at_[3] = {0.0, 0.0, 0.0};
  std::vector<double> phi_;
};

mVector gradientAtCentre(const DGCell *cell, const Centre &c, int field, DGCell::G_type level) {
  mVector G[kMax];
  cell->dinterpolate(c.u, c.v, c.w, G, level);
  return G[field];
}

// Vorticity of the density and momentum fields 0, 1, 2 at the centre.
double vorticity(const DGCell *cell) {
  // A law without a density and two momentum components has no flow: its
  // cells would leave V[1], V[2] and their gradients unwritten.
  if (cell->nbFieldCount < 3) return 0.0;
  const Centre c = centreOf(cell);
  double V[kMax];
  mVector G[kMax];
  cell->interpolate(c.u, c.v, c.w, V);
  cell->dinterpolate(c.u, c.v, c.w, G, DGCell::LEVEL0);
  if (V[0] == 0.0) return 0.0;
  const double u = V[1] / V[0], v = V[2] / V[0];
  const mVector gu = (G[1] - G[0] * u) * (1.0 / V[0]);
  const mVector gv = (G[2] - G[0] * v) * (1.0 / V[0]);
  return gu[1] - gv[0];
}

double dot(const mVector &a, const mVector &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// ---------------------------------------------------------------------------
// Estimators

std::size_t DGErrorEstimatorGrad::indexOf(const DGCell *c) const {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(c);
  h ^= h >> 29;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32) & mask_;
}

void DGErrorEstimatorGrad::prefetchCentre(const DGCell *c) const {
  if (!centres_.empty()) KORA::prefetchLines(&centres_[indexOf(c)]);
}

DGErrorEstimatorGrad::Slot &DGErrorEstimatorGrad::slotOf(const DGCell *c) const {
  std::size_t i = indexOf(c);
  while (centres_[i].cell && centres_[i].cell != c) i = (i + 1) & mask_;
  return centres_[i];
}

void DGErrorEstimatorGrad::prepare(const std::vector<DGCell *> &cells) const {
  std::size_t capacity = 16;
  while (capacity < 2 * cells.size()) capacity <<= 1;
  centres_.assign(capacity, Slot{nullptr, CentreValue{}});
  mask_ = capacity - 1;
  const std::size_t n = cells.size();
  CentreValues values;
  for (std::size_t k = 0; k < n; ++k) {
    // Entries and mappings asked for ahead (the cells come in memory order,
    // their entries by the hash of their addresses).
    if (k + 8 < n) {
      KORA::prefetchLines(&centres_[indexOf(cells[k + 8])]);
      KORA::prefetchLines(cells[k + 8]->getMapping());
    }
    const DGCell *c = cells[k];
    Slot &s = slotOf(c);
    if (s.cell) continue;  // the first entry of a cell counts
    const Centre centre = centreOf(c);
    s = Slot{c, CentreValue{centre.x, values.value(c, centre, 0)}};
  }
}

namespace {

// The face form of the gradient estimator on a boundary face of cell, v the
// value at its centre c.
double gradBoundaryError(const DGCell *cell, const Centre &c, double v) {
  const mVector g = gradientAtCentre(cell, c, 0, DGCell::LEVEL0);
  if (v == 0.0) return 0.0;
  double error = dot(g, g) / (v * v);
  // Squares that leave the range of doubles (a field near 0 or huge)
  // give 0/0, x/0 or inf/inf: the same quotient taken per component.
  if (!std::isfinite(error)) {
    const double gx = g.x() / v, gy = g.y() / v, gz = g.z() / v;
    error = gx * gx + gy * gy + gz * gz;
  }
  return error;
}

double gradBoundaryError(const DGCell *cell) {
  const Centre c = centreOf(cell);
  return gradBoundaryError(cell, c, valueAtCentre(cell, c, 0));
}

// ... and between two cells, from their centres and values there.
double gradFaceError(const DGErrorEstimatorGrad::CentreValue &cL, const DGErrorEstimatorGrad::CentreValue &cR) {
  const double vL = cL.value, vR = cR.value;
  const double dx = cL.x.x() - cR.x.x(), dy = cL.x.y() - cR.x.y(), dz = cL.x.z() - cR.x.z();
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double avg = 0.5 * (vL + vR);
  if (avg == 0.0 || d == 0.0) return 0.0;
  const double q = (vL - vR) / avg / d;
  return q * q;
}

}  // namespace

void DGErrorEstimatorGrad::mappedCentre(const DGCell *c, double *out) {
  const Centre centre = centreOf(c);
  out[0] = centre.u;
  out[1] = centre.v;
  out[2] = centre.w;
  out[3] = centre.x.x();
  out[4] = centre.x.y();
  out[5] = centre.x.z();
}

void DGErrorEstimatorGrad::prepareByPosition(const std::vector<DGCell *> &cells, const double *mapped) const {
  const std::size_t n = cells.size();
  byPosition_.resize(n);
  mapped_ = mapped;
  CentreValues values;
  if (mapped) {
    // Centres known: each cell's record and coefficients alone are read.
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 16 < n) KORA::prefetchLines(cells[k + 16]);
      if (k + 8 < n) KORA::prefetchLines(cells[k + 8]->getCoefficients());
      if (k + 4 < n) KORA::prefetchLines(cells[k + 4]->getCoefficients()->levels[0]);
      const double *m = mapped + 6 * k;
      const Centre centre{m[0], m[1], m[2], mPoint(m[3], m[4], m[5])};
      byPosition_[k] = CentreValue{centre.x, values.value(cells[k], centre, 0)};
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) {
    // The mapping, its element (whose kind gives the reference centre) and
    // the coefficients' record asked for ahead, then the coefficients.
    if (k + 8 < n) {
      const DGCell *ahead = cells[k + 8];
      KORA::prefetchLines(ahead->getMapping());
      KORA::prefetchLines(ahead->getEntity());
      KORA::prefetchLines(ahead->getCoefficients());
    }
    if (k + 4 < n) KORA::prefetchLines(cells[k + 4]->getCoefficients()->levels[0]);
    const DGCell *c = cells[k];
    const Centre centre = centreOf(c);
    byPosition_[k] = CentreValue{centre.x, values.value(c, centre, 0)};
  }
}

void DGErrorEstimatorGrad::errorAt(std::size_t l, std::int64_t r, const DGCell *left, double &weight,
                                   double &error) const {
  weight = 1.0;
  if (r >= 0) {
    error = gradFaceError(byPosition_[l], byPosition_[static_cast<std::size_t>(r)]);
  } else if (mapped_) {
    // The centre kept, and the value the pass took there.
    const double *m = mapped_ + 6 * l;
    error = gradBoundaryError(left, Centre{m[0], m[1], m[2], byPosition_[l].x}, byPosition_[l].value);
  } else {
    error = gradBoundaryError(left);
  }
}

void DGErrorEstimatorGrad::computeError(DGCell *left, DGCell *right, DGBoundaryCell *, double &weight,
                                        double &error) const {
  weight = 1.0;
  if (!right) {
    error = gradBoundaryError(left);
    return;
  }
  // From the pass's table when the cell is in it, else taken here.
  const auto at = [this](const DGCell *c) {
    if (!centres_.empty()) {
      const Slot &s = slotOf(c);
      if (s.cell) return s.centre;
    }
    const Centre centre = centreOf(c);
    return CentreValue{centre.x, valueAtCentre(c, centre, 0)};
  };
  error = gradFaceError(at(left), at(right));
}

void DGErrorEstimatorJump::computeError(DGCell *, DGCell *, DGBoundaryCell *face, double &weight,
                                        double &error) const {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("error estimator: no conservation law");
  error = 0.0;
  weight = 0.0;
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    const double *UL = face->UL(k), *UR = face->UR(k);
    if (!UL) continue;
    const double w = face->jacW(k);
    const double qL = law->jumpQuantity(UL, &face->normal(k));
    double jump, sum;
    if (UR) {
      const double qR = law->jumpQuantity(UR, &face->normal(k));
      jump = std::fabs(qL - qR);
      sum = std::fabs(qL) + std::fabs(qR);
    } else {
      jump = 0.0;
      sum = 2.0 * std::fabs(qL);
    }
    error += jump * jump * w;
    weight += sum * sum * w;
  }
}

void DGErrorEstimatorHD::computeError(DGCell *left, DGCell *right, DGBoundaryCell *, double &weight,
                                      double &error) const {
  weight = 1.0;
  error = 0.0;
  if (!right) return;
  const Centre cL = centreOf(left), cR = centreOf(right);
  const mVector d(cR.x.x() - cL.x.x(), cR.x.y() - cL.x.y(), cR.x.z() - cL.x.z());
  const mVector gL = gradientAtCentre(left, cL, 0, DGCell::LEVEL0);
  const mVector gR = gradientAtCentre(right, cR, 0, DGCell::LEVEL0);
  const double e = dot(d, gL) - dot(d, gR);
  error = e * e;
}

void DGErrorEstimatorVort2d::computeError(DGCell *left, DGCell *right, DGBoundaryCell *, double &weight,
                                          double &error) const {
  const double wL = vorticity(left);
  const double wR = right ? vorticity(right) : wL;
  weight = 1.0;
  error = std::sqrt(wL * wL + wR * wR);
}

void DGErrorEstimatorHigherOrderGrads::computeError(DGCell *cell) const {
  const Centre c = centreOf(cell);
  const mVector g = gradientAtCentre(cell, c, 0, DGCell::LEVEL2);
  const double c0 = cell->getCoefficients()->levels[0][0];
  const double J = std::fabs(cell->getMapping()->detJac(c.u, c.v, c.w));
  const double g2 = dot(g, g);
  double D = g2 + (J != 0.0 ? 0.00001 * c0 * c0 / J : 0.0);
  if (D == 0.0) D = 1.0;
  cell->errorWeight = 1.0;
  cell->errorSum = std::sqrt(g2 / D);
}

// ---------------------------------------------------------------------------
// Accumulation over the leaves of the mesh

namespace {


// Asks for the memory that reading the vertex ids of list[k + 4] will need:
// the entity 16 steps ahead, its lists 8 ahead, the vertices 4 ahead (the
// cells lie in memory in list order, their entities and vertices do not).
template <class CellType>
void prefetchVerticesAhead(const std::vector<CellType *> &list, std::size_t k) {
  const std::size_t n = list.size();
  if (k + 16 < n) KORA::prefetchLines(list[k + 16]->getEntity(), 2);
  if (k + 8 < n) KORA::prefetchLists(list[k + 8]->getEntity());
  if (k + 4 < n) {
    const KORA::mEntity *e = list[k + 4]->getEntity();
    KORA::prefetchListed(e, 0);
    if (!e->isAdjacencyCreated(0) && e->getLevel() >= 2) KORA::prefetchListed(e, 1);
  }
}

// Sorts cells by their entities in the order of entityPrecedes, on compact
// keys: type and the first three vertex ids (signed order kept) in two
// words; entities equal in those are compared in full.
template <class CellType>
void sortByEntityKeys(std::vector<CellType *> &list) {
  struct Key {
    std::uint64_t hi, lo;
    std::uint32_t index;
  };
  auto id = [](const KORA::mEntity *e, int i, int n) -> std::uint64_t {
    return i < n ? (static_cast<std::uint32_t>(e->get(0, i)->getId()) ^ 0x80000000u) : 0u;
  };
  std::vector<Key> keys(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    prefetchVerticesAhead(list, k);
    const KORA::mEntity *e = list[k]->getEntity();
    const int n = e->getNbTemplates(0);
    keys[k].hi = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->getType())) << 32) | id(e, 0, n);
    keys[k].lo = (id(e, 1, n) << 32) | id(e, 2, n);
    keys[k].index = static_cast<std::uint32_t>(k);
  }
  const auto precedes = [&](const Key &a, const Key &b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    return entityPrecedes(list[a.index]->getEntity(), list[b.index]->getEntity());
  };
  // A stable radix sort on the two words, a byte at a time from the lowest,
  // over the bytes that differ between keys; runs of equal words then by the
  // full order. The order is strict and total, so this is the order of a
  // comparison sort.
  std::uint64_t orHi = 0, andHi = ~std::uint64_t{0}, orLo = 0, andLo = ~std::uint64_t{0};
  for (const Key &k : keys) {
    orHi |= k.hi;
    andHi &= k.hi;
    orLo |= k.lo;
    andLo &= k.lo;
  }
  std::vector<Key> spare(keys.size());
  for (int pass = 0; pass < 16; ++pass) {
    const bool high = pass >= 8;
    const int shift = 8 * (pass % 8);
    if ((((high ? orHi ^ andHi : orLo ^ andLo) >> shift) & 0xFFu) == 0) continue;
    std::size_t start[257] = {};
    for (const Key &k : keys) ++start[(((high ? k.hi : k.lo) >> shift) & 0xFFu) + 1];
    for (int b = 1; b <= 256; ++b) start[b] += start[b - 1];
    for (const Key &k : keys) spare[start[((high ? k.hi : k.lo) >> shift) & 0xFFu]++] = k;
    keys.swap(spare);
  }
  for (std::size_t a = 0; a < keys.size();) {
    std::size_t b = a + 1;
    while (b < keys.size() && keys[b].hi == keys[a].hi && keys[b].lo == keys[a].lo) ++b;
    if (b - a > 1) std::sort(keys.begin() + a, keys.begin() + b, precedes);
    a = b;
  }
  std::vector<CellType *> sorted(list.size());
  for (std::size_t k = 0; k < keys.size(); ++k) sorted[k] = list[keys[k].index];
  list.swap(sorted);
}

// The faces' contributions added to their cells, each cell's in the order of
// its faces' entities (entityPrecedes), as when the faces are taken one by
// one in that order: the faces are read in list order, and only the few
// faces of each cell are put in order. False (nothing added) when a side's
// cell is not in the list.
bool addFaceErrorsInKeyOrder(const DGErrorEstimator &estimator, const std::vector<DGBoundaryCell *> &faces,
                             const std::vector<DGCell *> &cells, const std::int64_t *knownSides = nullptr,
                             const std::array<int, 5> *knownKeys = nullptr);

// Each cell's error and the extremes, taken in list order as each cell's
// sums are complete: every face's value is made before the first cell's
// sums, and a cell's error reads only its own. The sums as the faces left
// them are kept, for the extremes to be taken again in element order.
struct ListErrors {
  const DGErrorEstimator &estimator;
  std::vector<std::pair<double, double>> sums;
  bool plain = true;
  double hi = 0.0, lo = 0.0;
  void take(std::size_t k, DGCell *c) {
    sums[k] = {c->errorWeight, c->errorSum};
    estimator.computeError(c);
    const double e = c->errorWeight == 0.0 ? 0.0 : finiteError(c->getError());
    plain = plain && !std::isnan(e) && !(e == 0.0 && std::signbit(e));
    if (k == 0) {
      hi = lo = e;
    } else {
      if (e > hi) hi = e;
      if (e < lo) lo = e;
    }
  }
};

// The same with each face's sides (by position in the list) and entity key
// known from the order the lists were made in: no look at the faces'
// entities and elements.
// With `errors`, each cell's sums are written over (they need not be
// zeroed first), and its error and the extremes are taken as they are
// complete.
void addKnownFaceErrorsInKeyOrder(const DGErrorEstimator &estimator, const std::vector<DGBoundaryCell *> &faces,
                                  const std::vector<DGCell *> &cells, const std::int64_t *sides,
                                  const std::array<int, 5> *keys, ListErrors *errors) {
  const std::size_t n = faces.size();
  // The gradient estimator reads its centre values by position.
  const auto *grad = dynamic_cast<const DGErrorEstimatorGrad *>(&estimator);
  std::vector<double> weight(n), error(n);
  // Each cell's faces grouped (counting sort on the sides), in face order.
  std::vector<std::uint32_t> start(cells.size() + 1, 0);
  for (std::size_t k = 0; k < 2 * n; ++k)
    if (sides[k] >= 0) ++start[static_cast<std::size_t>(sides[k]) + 1];
  for (std::size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
  std::vector<std::uint32_t> grouped(start.back());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::size_t k = 0; k < 2 * n; ++k)
      if (sides[k] >= 0) grouped[next[static_cast<std::size_t>(sides[k])]++] = static_cast<std::uint32_t>(k / 2);
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t l = sides[2 * k], r = sides[2 * k + 1];
    DGCell *L = cells[static_cast<std::size_t>(l)];
    if (grad) {
      grad->errorAt(static_cast<std::size_t>(l), r, L, weight[k], error[k]);
    } else {
      if (k + 4 < n) KORA::prefetchLines(faces[k + 4], 2);
      DGCell *R = r >= 0 ? cells[static_cast<std::size_t>(r)] : nullptr;
      estimator.computeError(L, R, faces[k], weight[k], error[k]);
    }
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c + 8 < cells.size()) KORA::prefetchLines(&cells[c + 8]->errorWeight);
    std::uint32_t *first = grouped.data() + start[c], *last = grouped.data() + start[c + 1];
    for (std::uint32_t *i = first + 1; i < last; ++i)  // insertion sort: a cell has few faces
      for (std::uint32_t *j = i; j > first && keys[*j] < keys[*(j - 1)]; --j) std::swap(*j, *(j - 1));
    DGCell *cell = cells[c];
    if (errors) {
      // The sums from 0, as on cells zeroed first: none need be.
      double w = 0.0, e = 0.0;
      for (std::uint32_t *x = first; x < last; ++x) {
        w += weight[*x];
        e += error[*x];
      }
      cell->errorWeight = w;
      cell->errorSum = e;
      errors->take(c, cell);
      continue;
    }
    for (std::uint32_t *x = first; x < last; ++x) {
      cell->errorWeight += weight[*x];
      cell->errorSum += error[*x];
    }
  }
}

bool addFaceErrorsInKeyOrder(const DGErrorEstimator &estimator, const std::vector<DGBoundaryCell *> &faces,
                             const std::vector<DGCell *> &cells, const std::int64_t *knownSides,
                             const std::array<int, 5> *knownKeys) {
  if (knownSides && knownKeys) {
    addKnownFaceErrorsInKeyOrder(estimator, faces, cells, knownSides, knownKeys, nullptr);
    return true;
  }
  // Positions of the cells, looked up by address.
  struct Slot {
    const DGCell *cell;
    std::uint32_t index;
  };
  std::size_t capacity = 16;
  while (capacity < 2 * cells.size()) capacity <<= 1;
  const std::size_t mask = capacity - 1;
  std::vector<Slot> table(capacity, Slot{nullptr, 0});
  const auto slotOf = [&table, mask](const DGCell *c) -> Slot & {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(c);
    h ^= h >> 29;
    h *= 0x9E3779B97F4A7C15ull;
    std::size_t i = static_cast<std::size_t>(h >> 32) & mask;
    while (table[i].cell && table[i].cell != c) i = (i + 1) & mask;
    return table[i];
  };
  for (std::size_t k = 0; k < cells.size(); ++k) {
    Slot &s = slotOf(cells[k]);
    if (!s.cell) s = Slot{cells[k], static_cast<std::uint32_t>(k)};
  }
  // One entry per side: the cell, the face's key (as sortByEntityKeys
  // makes it) and the face's values.
  struct Entry {
    std::uint64_t hi, lo;
    std::uint32_t cell, face;
  };
  const auto id = [](const KORA::mEntity *e, int i, int n) -> std::uint64_t {
    return i < n ? (static_cast<std::uint32_t>(e->get(0, i)->getId()) ^ 0x80000000u) : 0u;
  };
  const std::size_t n = faces.size();
  std::vector<Entry> entries;
  entries.reserve(2 * n);
  std::vector<double> weight(n), error(n);
  std::vector<std::uint32_t> count(cells.size() + 1, 0);
  const auto *grad = dynamic_cast<const DGErrorEstimatorGrad *>(&estimator);
  for (std::size_t k = 0; k < n; ++k) {
    // Vertices, the sides' elements, then their cells, table entries and
    // centre values asked for ahead.
    prefetchVerticesAhead(faces, k);
    if (k + 6 < n) {
      KORA::prefetchLines(faces[k + 6]->left);
      if (faces[k + 6]->right) KORA::prefetchLines(faces[k + 6]->right);
    }
    if (k + 3 < n) {
      const DGBoundaryCell *a = faces[k + 3];
      for (KORA::mEntity *side : {a->left, a->right})
        if (side)
          if (const DGCell *c = slotCell<DGCell>(side)) {
            KORA::prefetchLines(c, 2);
            if (grad) grad->prefetchCentre(c);
          }
    }
    DGBoundaryCell *f = faces[k];
    DGCell *L = dgCellOf(f->left);
    DGCell *R = f->right ? dgCellOf(f->right) : nullptr;
    const KORA::mEntity *e = f->getEntity();
    const int nv = e->getNbTemplates(0);
    const std::uint64_t hi = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e->getType())) << 32) | id(e, 0, nv);
    const std::uint64_t lo = (id(e, 1, nv) << 32) | id(e, 2, nv);
    for (DGCell *side : {L, R}) {
      if (!side) continue;
      const Slot &s = slotOf(side);
      if (!s.cell) return false;
      entries.push_back({hi, lo, s.index, static_cast<std::uint32_t>(k)});
      ++count[s.index + 1];
    }
    estimator.computeError(L, R, f, weight[k], error[k]);
  }
  // Grouped by cell (counting sort), each group in key order.
  for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
  std::vector<Entry> grouped(entries.size());
  {
    std::vector<std::uint32_t> next(count.begin(), count.end() - 1);
    for (const Entry &x : entries) grouped[next[x.cell]++] = x;
  }
  const auto precedes = [&faces](const Entry &a, const Entry &b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.face == b.face) return false;
    return entityPrecedes(faces[a.face]->getEntity(), faces[b.face]->getEntity());
  };
  for (std::size_t c = 0; c < cells.size(); ++c) {
    Entry *first = grouped.data() + count[c], *last = grouped.data() + count[c + 1];
    for (Entry *i = first + 1; i < last; ++i)  // insertion sort: a cell has few faces
      for (Entry *j = i; j > first && precedes(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
    DGCell *cell = cells[c];
    for (Entry *x = first; x < last; ++x) {
      cell->errorWeight += weight[x->face];
      cell->errorSum += error[x->face];
    }
  }
  return true;
}

KORA::mMesh &contextMesh(const char *who) {
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  if (!mesh) throw std::string(who) + ": no mesh";
  return *mesh;
}

}  // namespace

void DGAnalysis::zeroError() {
  KORA::mMesh &mesh = contextMesh("error estimation");
  const int d = GlobalParamManager::Instance()->dim;
  if (d < 1) return;  // a mesh without elements
  // The gathered list holds the cells of the mesh's leaves, in memory order.
  if (listsGathered) {
    // The cells lie in memory in no order of the list: each one's sums are
    // asked for ahead.
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 8 < n) KORA::prefetchLines(&cells[i + 8]->errorWeight);
      cells[i]->ZeroError();
    }
    return;
  }
  for (auto it = mesh.begin(d), last = mesh.end(d); it != last; ++it)
    if (DGCell *c = slotCell<DGCell>(*it)) c->ZeroError();
}

void DGAnalysis::computeError(double &maxError, double &minError) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  if (!ctx->estimator) throw std::string("error estimation: no error estimator");
  KORA::mMesh &mesh = contextMesh("error estimation");
  const DGErrorEstimator &estimator = *ctx->estimator;
  const int d = ctx->dim;
  if (d < 1) return;  // no element: the caller's values stay
  // Faces and cells in the order of their entities' vertex ids: each cell's
  // sums then come out the same whatever the history of the mesh's tables
  // (a run restarted from a recovery file makes the same adaptation choices).
  // The gathered lists hold the same cells as the mesh's leaves (the sorts
  // below do not depend on the order they come in), read in memory order
  // without a walk of the mesh.
  std::vector<DGBoundaryCell *> faces;
  std::vector<DGCell *> list;
  // With each face's sides and key known from the lists' order, the cells'
  // errors and the extremes are taken in the pass that adds the faces' sums
  // (the faces are not copied: they are read from the lists), and the sums
  // are written over, zeroed or not.
  const bool known = listsGathered && curveOrderHolds();
  // Reused from one estimate to the next: written over whole.
  thread_local std::vector<std::pair<double, double>> keptSums;
  ListErrors taken{estimator, {}};
  bool inList = false;
  if (listsGathered) {
    if (!known) faces = boundaryCells;
    list = cells;
  } else {
    for (auto it = mesh.begin(d - 1), last = mesh.end(d - 1); it != last; ++it)
      if (DGBoundaryCell *f = slotCell<DGBoundaryCell>(*it)) faces.push_back(f);
    for (auto it = mesh.begin(d), last = mesh.end(d); it != last; ++it)
      if (DGCell *c = slotCell<DGCell>(*it)) list.push_back(c);
  }
  {
    struct Release {
      const DGErrorEstimator &e;
      ~Release() { e.release(); }
    } release{estimator};
    const auto *grad = dynamic_cast<const DGErrorEstimatorGrad *>(&estimator);
    if (known && grad)
      grad->prepareByPosition(list, curveOrder.mapped.size() == 6 * list.size() ? curveOrder.mapped.data() : nullptr);
    else
      estimator.prepare(list);
    if (known && !list.empty()) {
      taken.sums.swap(keptSums);
      taken.sums.resize(list.size());
      addKnownFaceErrorsInKeyOrder(estimator, boundaryCells, list, curveOrder.sides.data(),
                                   curveOrder.faceKeys.data(), &taken);
      inList = true;
    } else if (listsGathered && addFaceErrorsInKeyOrder(estimator, faces, list, known ? curveOrder.sides.data() : nullptr,
                                                        known ? curveOrder.faceKeys.data() : nullptr)) {
      faces.clear();
    }
    sortByEntityKeys(faces);
    // The faces come in the order of their vertex ids, not of memory: each
    // face, its sides' elements, their cells and table entries are asked
    // for ahead.
    const std::size_t n = faces.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (k + 12 < n) KORA::prefetchLines(&faces[k + 12]->left, 2);
      if (k + 6 < n) {
        KORA::prefetchLines(faces[k + 6]->left);
        if (faces[k + 6]->right) KORA::prefetchLines(faces[k + 6]->right);
      }
      if (k + 3 < n) {
        const DGBoundaryCell *f = faces[k + 3];
        for (KORA::mEntity *side : {f->left, f->right})
          if (side)
            if (const DGCell *c = slotCell<DGCell>(side)) {
              KORA::prefetchLines(c, 2);
              if (grad) grad->prefetchCentre(c);
            }
      }
      faces[k]->computeError(estimator);
    }
  }
  // A cell that received no weight has no error; an error that is not
  // finite (a relative change where the field is near 0) counts as the
  // largest double, so that the thresholds of the level rule stay finite.
  const auto errorOf = [](const DGCell *c) {
    return c->errorWeight == 0.0 ? 0.0 : finiteError(c->getError());
  };
  if (listsGathered && !list.empty()) {
    // The extremes of a set of numbers without NaN and -0 do not depend on
    // the order they are met in: the cells are then taken in list order
    // (already in the faces' pass when it knew each face's sides).
    if (!inList) {
      taken.sums.swap(keptSums);
      taken.sums.resize(list.size());
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (k + 8 < list.size()) KORA::prefetchLines(&list[k + 8]->errorWeight);
        taken.take(k, list[k]);
      }
    }
    const bool plain = taken.plain;
    if (plain) {
      maxError = taken.hi;
      minError = taken.lo;
    } else {
      // Else the extremes are taken again in the order of the elements, each
      // cell's error made again from its faces' sums.
      for (std::size_t k = 0; k < list.size(); ++k) {
        list[k]->errorWeight = taken.sums[k].first;
        list[k]->errorSum = taken.sums[k].second;
      }
    }
    keptSums.swap(taken.sums);
    if (plain) return;
  }
  sortByEntityKeys(list);
  bool first = true;
  for (DGCell *c : list) {
    estimator.computeError(c);
    const double e = errorOf(c);
    if (first) {
      maxError = minError = e;
      first = false;
    } else {
      if (e > maxError) maxError = e;
      if (e < minError) minError = e;
    }
  }
}
