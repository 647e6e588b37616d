// Physical limiter (limiter 3): removes the highest modes of a cell until its
// traces on all its faces are admissible states.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "ConservationLaw.h"
#include "CpuClones.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGLimiters.h"
#include "FaceTensor.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "KeptTraceStates.h"
#include "RepeatedMessage.h"
#include "WideLanes.h"
#include "mEntity.h"

using KORA::mEntity;

namespace {

// Points of a face evaluated together: the lanes hold as many independent
// sums, each added term after term as a single point's would be. Tables pad
// the points to a multiple of kPad.
constexpr int kPad = 2;

// A run with a field outside the bounds meets it at many faces of every step.
KORA::RepeatedMessage nonPhysicalField("non physical field found...");

}  // namespace

const DGPhysicalLimiter::KeptCell &DGPhysicalLimiter::keptCell(const DGCell *cell,
                                                               std::span<const LimiterFaceTable::Face> faces) {
  if (!keptAny || keptEpoch != faceTable.epoch()) {
    keptCells.clear();
    keptFaces.clear();
    // Tables of faces gone (a face's own rows) stay until the values have
    // doubled over what the cells needed after the last clearing (the size
    // at the first change of the cells since); then all are made anew.
    if (keptAny) {
      if (traceBaselinePending) {
        traceBaseline = traceValues.size();
        traceBaselinePending = false;
      } else if (traceValues.size() > 2 * traceBaseline + (std::size_t(1) << 20)) {
        traceTables.clear();
        traceValues.clear();
        traceIndex.clear();
        traceBaselinePending = true;
      }
    }
    keptEpoch = faceTable.epoch();
    keptAny = true;
  }
  const std::size_t e = faceTable.entry();
  if (e >= keptCells.size()) keptCells.resize(e + 1);
  KeptCell &k = keptCells[e];
  if (k.firstFace < 0 || k.nbFaces != static_cast<int>(faces.size()) || k.nbFcts != cell->nbFcts) {
    k.firstFace = static_cast<int>(keptFaces.size());
    k.nbFaces = static_cast<int>(faces.size());
    k.nbFcts = cell->nbFcts;
    keptFaces.resize(keptFaces.size() + faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) keepFace(cell, faces[i], keptFaces[k.firstFace + i]);
    return k;
  }
  // An interface cell made or replaced since is seen as it is.
  KeptFace *kf = keptFaces.data() + k.firstFace;
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (kf[i].cell != faces[i].cell) keepFace(cell, faces[i], kf[i]);
  return k;
}

void DGPhysicalLimiter::keepFace(const DGCell *cell, const LimiterFaceTable::Face &face, KeptFace &kept) {
  kept = KeptFace{};
  const DGBoundaryCell *fc = face.cell;
  kept.cell = fc;
  if (!fc) return;
  // The cell's own side of the face; a face that does not touch the cell has
  // no trace of it to test.
  const mEntity *element = cell->getEntity();
  bool left;
  if (fc->left == element)
    left = true;
  else if (fc->right == element)
    left = false;
  else
    return;
  kept.touches = true;
  int terms = cell->nbFcts;
  for (const ptGaussInfo &g : fc->gaussPoints()) terms = std::min(terms, static_cast<int>((left ? g.fctsL : g.fctsR).size()));
  // Every row of a face has the same size (one family and order per side).
  for (const ptGaussInfo &g : fc->gaussPoints())
    if (static_cast<int>((left ? g.fctsL : g.fctsR).size()) != terms) return;
  kept.table = traceTable(fc, left, terms);
  kept.left = left;
  kept.rows = fc->pointRows;
}

int DGPhysicalLimiter::traceTable(const DGBoundaryCell *fc, bool left, int terms) {
  const auto g = fc->gaussPoints();
  const int points = static_cast<int>(g.size());
  auto row = [&](int k) { return (left ? g[k].fctsL : g[k].fctsR).data(); };
  // Faces of one kind of side read the same shared rows: the row addresses
  // find the table, the values confirm it (a face's own rows may sit where
  // freed ones were).
  std::uint64_t key = 0xCBF29CE484222325ull ^ (static_cast<std::uint64_t>(terms) << 32) ^ points;
  for (int k = 0; k < points; ++k) {
    key = (key ^ reinterpret_cast<std::uintptr_t>(row(k))) * 0x100000001B3ull;
    key ^= key >> 29;
  }
  std::vector<int> &same = traceIndex[key];
  for (int i : same) {
    const TraceTable &o = traceTables[i];
    if (o.terms != terms || o.points != points) continue;
    const double *t = traceValues.data() + o.offset;
    bool equal = true;
    for (int k = 0; k < points && equal; ++k) {
      const double *phi = row(k);
      for (int j = 0; j < terms; ++j)
        if (std::memcmp(t + static_cast<std::size_t>(j) * o.stride + k, phi + j, sizeof(double)) != 0) {
          equal = false;
          break;
        }
    }
    if (equal) return i;
  }
  const int stride = (points + kPad - 1) / kPad * kPad;
  const std::size_t offset = traceValues.size();
  const std::size_t values = static_cast<std::size_t>(terms) * stride;
  traceValues.resize(offset + values + 2 * static_cast<std::size_t>(terms), 0.0);
  double *t = traceValues.data() + offset;
  for (int k = 0; k < points; ++k) {
    const double *phi = row(k);
    for (int j = 0; j < terms; ++j) t[static_cast<std::size_t>(j) * stride + k] = phi[j];
  }
  // Each term's least and largest value over the points, after the table.
  double *low = t + values, *high = low + terms;
  for (int j = 0; j < terms; ++j) {
    const double *v = t + static_cast<std::size_t>(j) * stride;
    low[j] = high[j] = points > 0 ? v[0] : 0.0;
    for (int k = 1; k < points; ++k) {
      low[j] = std::min(low[j], v[k]);
      high[j] = std::max(high[j], v[k]);
    }
  }
  traceTables.push_back(TraceTable{offset, terms, points, stride});
  same.push_back(static_cast<int>(traceTables.size()) - 1);
  return static_cast<int>(traceTables.size()) - 1;
}

namespace {

// The values of the first n fields at a point from a basis row of m terms
// (as the cell's interpolation, term after term).
void traceValuesAt(const double *phi, const double *c, int nb, int n, int m, double *U) {
  for (int f = 0; f < n; ++f) {
    double s = 0.0;
    for (int j = 0; j < m; ++j) s += phi[j] * c[f * nb + j];
    U[f] = s;
  }
}

// Lanes of eight (processors with 512-bit lanes), four and two points.
typedef double Wide8 __attribute__((vector_size(64)));
typedef double Quad __attribute__((vector_size(32)));
typedef double Pair __attribute__((vector_size(16)));

// (Through references: a vector of four returned by value would change the
// calling convention between the processor variants.)
template <class V>
[[gnu::always_inline]] inline void loadLanes(V &v, const double *p) {
  std::memcpy(&v, p, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline void storeLanes(const V &v, double *p) {
  std::memcpy(p, &v, sizeof v);
}

// The states of the first n fields (N of them, or n when N is 0) at the
// points b to b + G * lanes - 1 of a trace table: S[f * stride + k] for field
// f and point k. Each is the sum over the terms in order from zero, as
// traceValuesAt takes it; G groups of lanes V share each coefficient read.
// M, when not 0, is the number of terms (the low orders' loops then unroll).
template <int N, int M, class V, int G>
[[gnu::always_inline]] inline void blockStates(const double *t, int termCount, int stride, const double *c, int nb,
                                               int n, int b, double *S) {
  constexpr int L = sizeof(V) / sizeof(double);
  const int terms = M > 0 ? M : termCount;
  if constexpr (N > 0) {
    V acc[N][G];
    for (int f = 0; f < N; ++f)
      for (int g = 0; g < G; ++g) acc[f][g] = V{};
    const double *row = t + b;
    for (int j = 0; j < terms; ++j, row += stride) {
      V r[G];
      for (int g = 0; g < G; ++g) loadLanes(r[g], row + g * L);
      for (int f = 0; f < N; ++f) {
        const double cj = c[f * nb + j];
        for (int g = 0; g < G; ++g) acc[f][g] += r[g] * cj;
      }
    }
    for (int f = 0; f < N; ++f)
      for (int g = 0; g < G; ++g) storeLanes(acc[f][g], S + f * stride + b + g * L);
  } else {
    for (int f = 0; f < n; ++f) {
      const double *cf = c + f * nb;
      V acc[G];
      for (int g = 0; g < G; ++g) acc[g] = V{};
      const double *row = t + b;
      for (int j = 0; j < terms; ++j, row += stride) {
        const double cj = cf[j];
        for (int g = 0; g < G; ++g) {
          V r;
          loadLanes(r, row + g * L);
          acc[g] += r * cj;
        }
      }
      for (int g = 0; g < G; ++g) storeLanes(acc[g], S + f * stride + b + g * L);
    }
  }
}

// Every point of the table (and of its padding): eight at a time, then four,
// then two.
template <int N, int M = 0>
[[gnu::always_inline]] inline void tableStates(const double *t, int terms, int stride, const double *c, int nb, int n,
                                               double *S) {
  static_assert(kPad == 2);
  int b = 0;
  for (; b + 8 <= stride; b += 8) blockStates<N, M, Quad, 2>(t, terms, stride, c, nb, n, b, S);
  if (b + 4 <= stride) {
    blockStates<N, M, Quad, 1>(t, terms, stride, c, nb, n, b, S);
    b += 4;
  }
  if (b < stride) blockStates<N, M, Pair, 1>(t, terms, stride, c, nb, n, b, S);
}

// Where the processor has 512-bit lanes, the high orders' tables (from 16
// points) sixteen points at a time in two of them, the rest as below: lane by
// lane the same products and sums (the unit never fuses them), the same bits.
__attribute__((target("avx512f")))
void wideFaceStates(const double *t, int terms, int stride, const double *c, int nb, int n, double *S) {
  static_assert(kPad == 2);
  const auto rest = [&](auto NN) __attribute__((always_inline)) {
    constexpr int N = decltype(NN)::value;
    int b = 0;
    for (; b + 16 <= stride; b += 16) blockStates<N, 0, Wide8, 2>(t, terms, stride, c, nb, n, b, S);
    if (b + 8 <= stride) {
      blockStates<N, 0, Quad, 2>(t, terms, stride, c, nb, n, b, S);
      b += 8;
    }
    if (b + 4 <= stride) {
      blockStates<N, 0, Quad, 1>(t, terms, stride, c, nb, n, b, S);
      b += 4;
    }
    if (b < stride) blockStates<N, 0, Pair, 1>(t, terms, stride, c, nb, n, b, S);
  };
  switch (n) {
  case 4: rest(std::integral_constant<int, 4>{}); break;
  case 5: rest(std::integral_constant<int, 5>{}); break;
  case 1: rest(std::integral_constant<int, 1>{}); break;
  default: rest(std::integral_constant<int, 0>{}); break;
  }
}

// Made for processors with the wider lanes and for any other; the lanes never
// fuse a product with a sum, so both give the same bits.
DG_CLONES_AVX
void faceStates(const double *t, int terms, int stride, const double *c, int nb, int n, double *S) {
  // The first orders of triangles, quadrilaterals (4 fields), tetrahedra (to
  // order 3) and hexahedra (5 fields) with their term counts fixed.
  switch (n * 64 + terms) {
  case 4 * 64 + 3: return tableStates<4, 3>(t, terms, stride, c, nb, n, S);
  case 4 * 64 + 4: return tableStates<4, 4>(t, terms, stride, c, nb, n, S);
  case 4 * 64 + 6: return tableStates<4, 6>(t, terms, stride, c, nb, n, S);
  case 4 * 64 + 9: return tableStates<4, 9>(t, terms, stride, c, nb, n, S);
  case 5 * 64 + 4: return tableStates<5, 4>(t, terms, stride, c, nb, n, S);
  case 5 * 64 + 8: return tableStates<5, 8>(t, terms, stride, c, nb, n, S);
  case 5 * 64 + 10: return tableStates<5, 10>(t, terms, stride, c, nb, n, S);
  case 5 * 64 + 20: return tableStates<5, 20>(t, terms, stride, c, nb, n, S);
  default: break;
  }
  switch (n) {
  case 4: tableStates<4>(t, terms, stride, c, nb, n, S); break;
  case 5: tableStates<5>(t, terms, stride, c, nb, n, S); break;
  case 1: tableStates<1>(t, terms, stride, c, nb, n, S); break;
  default: tableStates<0>(t, terms, stride, c, nb, n, S); break;
  }
}

// The products of the cell's side of a face when the cell is a hexahedron
// whose whole basis they cover at the face's points; null otherwise.
const FaceTensor *sideProducts(const DGBoundaryCell *fc, const DGCell *cell, int points) {
  const FaceTensors *t = fc->tensors;
  if (!t) return nullptr;
  const FaceTensor *F = fc->left == cell->getEntity() ? t->L : t->R;
  if (!F || F->dims != 3 || F->K != points || F->n1 * F->n1 * F->n1 != cell->nbFcts) return nullptr;
  return F;
}

}  // namespace

bool DGPhysicalLimiter::boundsAdmit(const DGCell *cell, const KeptCell &kept, const KeptFace *faces, int n,
                                     const ConservationLaw &law) const {
  if (n <= 0 || n > ConservationLaw::kMaxFields) return false;
  const double *c = cell->coef0;
  const int nb = cell->nbFcts;
  // Each term's range over the points of all the faces (the cell's faces
  // share few tables; one pass per field over the terms then serves them
  // all).
  thread_local std::vector<double> ranges;
  int terms = -1;
  for (int i = 0; i < kept.nbFaces; ++i) {
    const KeptFace &face = faces[i];
    if (!face.touches) continue;
    if (face.table < 0) return false;
    const TraceTable &table = traceTables[face.table];
    // A hexahedron's side summed by its products takes every function.
    if (table.terms != nb && sideProducts(face.cell, cell, table.points)) return false;
    const double *low = traceValues.data() + table.offset + static_cast<std::size_t>(table.terms) * table.stride;
    const double *high = low + table.terms;
    if (terms < 0) {
      terms = table.terms;
      if (ranges.size() < 2 * static_cast<std::size_t>(terms)) ranges.resize(2 * static_cast<std::size_t>(terms));
      std::copy(low, low + terms, ranges.begin());
      std::copy(high, high + terms, ranges.begin() + terms);
      continue;
    }
    if (table.terms != terms) return false;
    for (int j = 0; j < terms; ++j) {
      ranges[j] = std::min(ranges[j], low[j]);
      ranges[terms + j] = std::max(ranges[terms + j], high[j]);
    }
  }
  if (terms < 0) return false;
  const double *low = ranges.data(), *high = low + terms;
  double lo[ConservationLaw::kMaxFields], hi[ConservationLaw::kMaxFields];
  for (int f = 0; f < n; ++f) {
    const double *a = c + static_cast<std::size_t>(f) * nb;
    // sum_j c_j phi_j lies in [l, h] at every point; the sums of the states
    // round by at most about terms ulps of s = sum_j |c_j| max |phi_j|, far
    // below the widening by 1e-11 s.
    double l = 0.0, h = 0.0, m = 0.0;
    for (int j = 0; j < terms; ++j) {
      const double pl = a[j] * low[j], ph = a[j] * high[j];
      l += std::min(pl, ph);
      h += std::max(pl, ph);
      m += std::max(std::fabs(pl), std::fabs(ph));
    }
    lo[f] = l - 1e-11 * m;
    hi[f] = h + 1e-11 * m;
    if (!std::isfinite(lo[f]) || !std::isfinite(hi[f])) return false;
  }
  if (!(lo[0] >= lowerBound && hi[0] <= upperBound)) return false;
  // The fields past n are zero in the states tested.
  const int all = std::min(law.nbFields(), ConservationLaw::kMaxFields);
  for (int f = n; f < all; ++f) lo[f] = hi[f] = 0.0;
  return law.admitsBox(lo, hi, all);
}

void DGPhysicalLimiter::limit(DGCell *cell) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("limiter: no conservation law");
  const int n = std::min({law->nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
  const int nb = cell->nbFcts;
  double *c = cell->coef0;

  // A point's state for the law's tests: the fields past n stay 0 (the
  // law's own count, not the whole array, is cleared once per cell).
  double U[ConservationLaw::kMaxFields];
  std::fill(U, U + std::min(law->nbFields(), ConservationLaw::kMaxFields), 0.0);
  // The same faces in every pass: nothing changes them in between.
  const std::span<const LimiterFaceTable::Face> faces = faceTable.faces(cell);
  const KeptCell &kept = keptCell(cell, faces);
  const KeptFace *keptFace = keptFaces.data() + kept.firstFace;
  const FunctionSpace *space = nullptr;
  // Tetrahedra of the high orders (KeptTraceStates::keepsBasis): the states
  // of the pass that stands are kept for the next residual's face states
  // (the same sums).
  KeptTraceStates *keep = KeptTraceStates::keepsBasis(nb) ? &KeptTraceStates::instance() : nullptr;
  // A cell whose traces are admissible by the bounds of its coefficients
  // and of its faces' basis values needs no point summed (most cells, most
  // steps). Kept states need the sums.
  if (!keep && boundsAdmit(cell, kept, keptFace, n, *law)) return;
  if (keep) keep->beginCell(cell);
  for (int q = -1;; --q) {
    bool failed = false;
    for (int i = 0; i < kept.nbFaces; ++i) {
      const KeptFace &face = keptFace[i];
      if (!face.touches) continue;
      if (face.table < 0) {
        // Rows of unequal sizes: term counts point by point.
        const DGBoundaryCell *fc = face.cell;
        const bool left = fc->left == cell->getEntity();
        for (const ptGaussInfo &g : fc->gaussPoints()) {
          const BasisRow &phi = left ? g.fctsL : g.fctsR;
          traceValuesAt(phi.data(), c, nb, n, std::min(nb, static_cast<int>(phi.size())), U);
          if (!law->isPhysical(U) || U[0] > upperBound || U[0] < lowerBound) {
            failed = true;
            if (nonPhysicalField.show()) std::fputs("non physical field found...\n", stdout);
            break;  // next face
          }
        }
        continue;
      }
      // Every point of the face at once, then tested together.
      const TraceTable &table = traceTables[face.table];
      const std::size_t need = static_cast<std::size_t>(n) * table.stride;
      if (traceStates.size() < need) traceStates.resize(need);
      // A hexahedron's side whose face basis factors (the residual's products,
      // made by its face pass) takes the states by sums along each direction;
      // else term by term from the table, into the kept states when they are
      // kept.
      const FaceTensor *product = sideProducts(face.cell, cell, table.points);
      double *S = keep && !product && table.terms == nb && face.rows == face.cell->pointRows
                      ? keep->sideStates(face.cell, face.left, face.rows, table.points, n, table.stride)
                      : traceStates.data();
      if (product)
        hexTraceStates(*product, c, n, S, table.stride);
      else if (table.terms > 20 && table.stride >= 16 && hasWide8Lanes())
        wideFaceStates(traceValues.data() + table.offset, table.terms, table.stride, c, nb, n, S);
      else
        faceStates(traceValues.data() + table.offset, table.terms, table.stride, c, nb, n, S);
      // The bounds of field 0, then the law's tests, over all the points.
      bool outside = n == 0 && (0.0 > upperBound || 0.0 < lowerBound);
      if (n > 0)
        for (int k = 0; k < table.points; ++k) outside |= (S[k] > upperBound) | (S[k] < lowerBound);
      if (outside || !law->allPhysical(S, n, table.stride, table.points)) {
        failed = true;
        if (nonPhysicalField.show()) std::fputs("non physical field found...\n", stdout);
      }
    }
    if (!failed) {
      if (keep) keep->endCell(cell, true);
      return;
    }
    if (!space) {
      space = cell->getFunctionSpace();
      q = space->order();
    }
    if (q >= 1) {
      // A keeper per order: it moves the means from what they were when it
      // was made, and the restore of the order above has moved them already.
      const CellIntegralKeeper integral(cell, n);
      const int first = space->size(q - 1), last = std::min(space->size(q), nb);
      for (int f = 0; f < n; ++f)
        for (int j = first; j < last; ++j) c[f * nb + j] = 0.0;
      integral.restore(cell);
    }
    if (q - 1 < 1) {
      if (keep) keep->endCell(cell, false);
      return;
    }
  }
}
