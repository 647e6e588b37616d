#include "DGCell.h"
#include "CpuClones.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "ConservationLaw.h"
#include "DGBoundaryCell.h"
#include "DGBasisSize.h"
#include "DGCellScratch.h"
#include "DGParameters.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "FieldEvaluator.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "TrilinearHex.h"
#include "gEntity.h"
#include "mBlockPool.h"
#include "mEntity.h"
#include "mTensor2.h"
#include "mTextWriter.h"

using KORA::GaussIntegrator;
using KORA::Mapping;
using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

// ---------------------------------------------------------------------------
// Shared helpers

namespace dgdetail {

int lawFieldCount(const char *who) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string(who) + ": no conservation law is set in the global context";
  const int nf = law->nbFields();
  if (nf < 1 || nf > ConservationLaw::kMaxFields)
    throw std::string(who) + ": the conservation law has " + std::to_string(nf) + " fields; 1 to " +
        std::to_string(ConservationLaw::kMaxFields) + " are supported";
  return nf;
}

std::vector<double> &phiScratch(int n) {
  thread_local std::vector<double> buffer;
  if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
  return buffer;
}

std::vector<double> &projectionPhiScratch(int n) {
  thread_local std::vector<double> buffer;
  if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
  return buffer;
}

std::vector<mVector> &gradScratch(int n) {
  thread_local std::vector<mVector> buffer;
  if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
  return buffer;
}

namespace {

// sum over k in [from, to) of x[k] y[k], in four interleaved partial sums.
[[gnu::always_inline]] inline double dot(const double *x, const double *y, int from, int to) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int k = from;
  for (; k + 4 <= to; k += 4)
    for (int q = 0; q < 4; ++q) s[q] += x[k + q] * y[k + q];
  for (; k < to; ++k) s[0] += x[k] * y[k];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

using DotLanes = double __attribute__((vector_size(32)));

// dot(x[r], y, from, to) for R rows x[r] at once: the same four partial
// sums of each, in lanes, with y read once for all rows (the same bits).
template <int R>
[[gnu::always_inline]] inline void dots(const double *const *x, const double *y, int from, int to, double *out) {
  DotLanes s[R] = {};
  int k = from;
  for (; k + 4 <= to; k += 4) {
    DotLanes b;
    std::memcpy(&b, y + k, sizeof b);
    for (int r = 0; r < R; ++r) {
      DotLanes a;
      std::memcpy(&a, x[r] + k, sizeof a);
      s[r] += a * b;
    }
  }
  for (int r = 0; r < R; ++r) {
    double t0 = s[r][0];
    for (int m = k; m < to; ++m) t0 += x[r][m] * y[m];
    out[r] = (t0 + s[r][1]) + (s[r][2] + s[r][3]);
  }
}

// dot(x, y[r], from + r, to) for R rows y[r] at once, each sum starting one
// further: the same four partial sums of each, R independent chains.
template <int R>
[[gnu::always_inline]] inline void dotsFrom(const double *x, const double *const *y, int from, int to, double *out) {
  DotLanes s[R] = {};
  const int full = std::max(0, (to - from - (R - 1)) / 4);
  for (int m = 0; m < full; ++m)
    for (int r = 0; r < R; ++r) {
      const int k = from + r + 4 * m;
      DotLanes a, b;
      std::memcpy(&a, x + k, sizeof a);
      std::memcpy(&b, y[r] + k, sizeof b);
      s[r] += a * b;
    }
  for (int r = 0; r < R; ++r) {
    int k = from + r + 4 * full;
    for (; k + 4 <= to; k += 4) {
      DotLanes a, b;
      std::memcpy(&a, x + k, sizeof a);
      std::memcpy(&b, y[r] + k, sizeof b);
      s[r] += a * b;
    }
    double t0 = s[r][0];
    for (; k < to; ++k) t0 += x[k] * y[r][k];
    out[r] = (t0 + s[r][1]) + (s[r][2] + s[r][3]);
  }
}

}  // namespace

// Every entry is one sum of the definition, its terms in the order of dot
// (four partial sums): L(i, j) = (a(i, j) - dot(L_i, L_j, 0, j)) / L(j, j),
// L^-1's column j from dot(L_i, W_j, j, i), y(i, j) = dot(W_i, W_j, max, n).
// The work goes by blocks of eight rows or columns whose sums share what they
// read and run side by side (the same sums, the same bits): a large matrix
// (729 rows at order 8, 4 MB for each of L and W) is then read from the near
// caches, and no sum waits on its own additions alone.
DG_CLONES_AVX
bool symmetricInverse(const double *const *a, double *const *y, int n) {
  if (n <= 0) return true;
  constexpr int B = 8;
  const std::size_t N = static_cast<std::size_t>(n);
  // L, then W = L^-T: row j of W holds column j of L^-1. Per thread, reused;
  // not cleared: every entry a sum below reads was written before by this call
  // (L's lower triangle, W's upper one), so what an earlier call left is never read.
  thread_local std::vector<double> L, W;
  if (L.size() < N * N) {
    L.resize(N * N);
    W.resize(N * N);
  }
  const double *rows[B];
  double sums[B];
  // L by blocks of rows: their entries left of the block against every
  // earlier row (each earlier row read once for the block), then the block's
  // own triangle, the diagonal entries checked in order.
  for (int i0 = 0; i0 < n; i0 += B) {
    const int i1 = std::min(i0 + B, n);
    for (int j = 0; j < i0; ++j) {
      const double *lj = L.data() + j * N;
      const double pivot = lj[j];
      if (i1 - i0 == B) {
        for (int r = 0; r < B; ++r) rows[r] = L.data() + (i0 + r) * N;
        dots<B>(rows, lj, 0, j, sums);
        for (int r = 0; r < B; ++r) L[(i0 + r) * N + j] = (a[i0 + r][j] - sums[r]) / pivot;
      } else {
        for (int i = i0; i < i1; ++i) L[i * N + j] = (a[i][j] - dot(L.data() + i * N, lj, 0, j)) / pivot;
      }
    }
    for (int j = i0; j < i1; ++j) {
      const double *lj = L.data() + j * N;
      const double d = a[j][j] - dot(lj, lj, 0, j);
      if (!(d > 0.0) || !std::isfinite(d)) return false;
      const double pivot = std::sqrt(d);
      L[j * N + j] = pivot;
      for (int i = j + 1; i < i1; ++i) L[i * N + j] = (a[i][j] - dot(L.data() + i * N, lj, 0, j)) / pivot;
    }
  }
  // W by blocks of its rows, each row of L read once for the block.
  for (int j0 = 0; j0 < n; j0 += B) {
    const int j1 = std::min(j0 + B, n);
    for (int j = j0; j < j1; ++j) W[j * N + j] = 1.0 / L[j * N + j];
    for (int r = 0; r < j1 - j0; ++r) rows[r] = W.data() + (j0 + r) * N;
    for (int i = j0 + 1; i < n; ++i) {
      const double *li = L.data() + i * N;
      if (j1 - j0 == B && i >= j1) {
        dotsFrom<B>(li, rows, j0, i, sums);
        for (int r = 0; r < B; ++r) W[(j0 + r) * N + i] = -sums[r] / li[i];
      } else {
        for (int j = j0; j < j1 && j < i; ++j) {
          double *wj = W.data() + j * N;
          wj[i] = -dot(li, wj, j, i) / li[i];
        }
      }
    }
  }
  // y(i, j) = sum over k >= max(i, j) of L^-1(k, i) L^-1(k, j): one sum
  // for both entries, so y is symmetric to the bit. The columns by blocks:
  // the rows wholly above a block serve its columns, a group at a time.
  for (int j0 = 0; j0 < n; j0 += B) {
    const int j1 = std::min(j0 + B, n);
    for (int i = 0; i + B <= j0; i += B) {
      for (int r = 0; r < B; ++r) rows[r] = W.data() + (i + r) * N;
      for (int j = j0; j < j1; ++j) {
        dots<B>(rows, W.data() + j * N, j, n, sums);
        for (int r = 0; r < B; ++r) y[i + r][j] = y[j][i + r] = sums[r];
      }
    }
    for (int j = j0; j < j1; ++j) {
      const double *wj = W.data() + j * N;
      int i = j0;
      for (; i + 4 <= j + 1; i += 4) {
        for (int r = 0; r < 4; ++r) rows[r] = W.data() + (i + r) * N;
        dots<4>(rows, wj, j, n, sums);
        for (int r = 0; r < 4; ++r) y[i + r][j] = y[j][i + r] = sums[r];
      }
      for (; i <= j; ++i) y[i][j] = y[j][i] = dot(W.data() + i * N, wj, j, n);
    }
  }
  return true;
}

bool nearDiagonalInverse(const double *const *a, int n, double *d) {
  // Why the bound gives the same bits. Let m be the smallest diagonal entry
  // and e <= 2^-30 m the largest off-diagonal magnitude. Scaled partial
  // pivoting keeps every row in place (the diagonal candidate scores about
  // 1, the others about 2^-30). The factors then have |L| <= 1.01 e / m and
  // |U off the diagonal| <= 1.01 e, so each product subtracted from a
  // diagonal entry is below 2^-59 of it, less than half its last place:
  // U(i, i) == a(i, i). Solving column c, the forward pass leaves 1 in row
  // c and entries below 1.01 * 2^-30 under it; the backward pass subtracts
  // from that 1 products below 2^-59, which leave it 1, and divides:
  // 1 / a(c, c). The entries off the diagonal stay below 1.1 * 2^-30 / m.
  // Diagonal entries between 2^-900 and 2^900 keep every product and
  // quotient far from underflow and overflow.
  if (n <= 0 || n > 1024) return false;
  constexpr double kLow = 0x1p-900, kHigh = 0x1p900;
  double smallest = kHigh;
  for (int i = 0; i < n; ++i) {
    const double v = a[i][i];
    if (!(v >= kLow && v <= kHigh)) return false;
    smallest = std::min(smallest, v);
  }
  const double bound = 0x1p-30 * smallest;
  for (int i = 0; i < n; ++i) {
    const double *row = a[i];
    for (int j = 0; j < n; ++j)
      if (j != i && !(std::fabs(row[j]) <= bound)) return false;
  }
  for (int i = 0; i < n; ++i) d[i] = 1.0 / a[i][i];
  return true;
}

OwnedMatrix::OwnedMatrix(int rows, int cols) : m(allocateMatrix(rows, cols)) {}
OwnedMatrix::~OwnedMatrix() { freeMatrix(m); }

double *valueScratch(int n) {
  thread_local std::vector<double> buffer;
  if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
  return buffer.data();
}

}  // namespace dgdetail

namespace {

// Characteristic length of an element: the size measure of its model entity
// (the plain measure when the element is not classified).
double elementSize(mEntity *e) {
  if (KORA::gEntity *g = e->getClassification()) return g->size(e);
  KORA::gEntity plain;
  return plain.size(e);
}

// K of the diffusive limit K h^2 / ((2p+1)^2 nu) of the stable step.
constexpr double kDiffusiveStepFactor = 0.5;

int checkedShort(int value, const char *what) {
  if (value < 0 || value > 32767)
    throw std::string("coefficient store: ") + what + " " + std::to_string(value) + " does not fit 16 bits";
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// DG_Dofs

DG_Dofs::DG_Dofs(int nL, int nF, int nB)
    : levels{},
      nLevels(static_cast<short>(checkedShort(nL, "number of levels"))),
      nbFields(static_cast<short>(checkedShort(nF, "number of fields"))),
      nbFunctions(static_cast<short>(checkedShort(nB, "number of functions"))),
      t(0.0),
      tprev(-1.0) {
  if (nLevels < 0 || nLevels > kMaxLevels)
    throw std::string("coefficient store: number of levels ") + std::to_string(nL) + " is not between 0 and " +
        std::to_string(kMaxLevels);
  const std::size_t m = static_cast<std::size_t>(nbValues());
  const int stored = std::min<int>(nLevels, kStoredLevels);
  // From the shared pools: a cell's arrays are small, and its stored levels
  // go to the cell store at once (their block then serves the next cell).
  if (stored > 0) {
    double *block = KORA::poolArray<double>(stored * m);
    std::fill(block, block + stored * m, 0.0);
    for (int k = 0; k < stored; ++k) levels[k] = block + k * m;
  }
}

DG_Dofs::~DG_Dofs() {
  const std::size_t m = static_cast<std::size_t>(nbValues());
  for (int k = kStoredLevels; k < nLevels; ++k) KORA::poolArrayRelease(levels[k], m);
  if (nLevels > 0 && !external_)
    KORA::poolArrayRelease(ownedBlock(), static_cast<std::size_t>(std::min<int>(nLevels, kStoredLevels)) * m);
}

void DG_Dofs::refer(double *level0, double *level1) {
  const std::size_t m = static_cast<std::size_t>(nbValues());
  const int stored = std::min<int>(nLevels, kStoredLevels);
  double *to[2] = {level0, level1};
  if (stored == 2 && swapped_ && levels[0] == to[1] && levels[1] == to[0]) {
    // The same two slices, the levels the other way round: exchanged.
    std::swap_ranges(to[0], to[0] + m, to[1]);
  } else {
    for (int k = 0; k < stored; ++k)
      if (levels[k] != to[k] && to[k]) {
        if (levels[k])
          std::copy(levels[k], levels[k] + m, to[k]);
        else
          std::fill(to[k], to[k] + m, 0.0);
      }
  }
  if (!external_ && nLevels > 0) KORA::poolArrayRelease(ownedBlock(), static_cast<std::size_t>(stored) * m);
  for (int k = 0; k < stored; ++k) levels[k] = to[k];
  swapped_ = false;
  external_ = nLevels > 0;
}

void DG_Dofs::own() {
  if (!external_) return;
  const std::size_t m = static_cast<std::size_t>(nbValues());
  const int stored = std::min<int>(nLevels, kStoredLevels);
  double *block = KORA::poolArray<double>(static_cast<std::size_t>(stored) * m);
  for (int k = 0; k < stored; ++k) {
    if (levels[k])
      std::copy(levels[k], levels[k] + m, block + k * m);
    else
      std::fill(block + k * m, block + (k + 1) * m, 0.0);
    levels[k] = block + k * m;
  }
  swapped_ = false;
  external_ = false;
}

double *DG_Dofs::level(int k) {
  if (k < 0 || k >= nLevels) throw std::string("coefficient store: no level ") + std::to_string(k);
  if (k < kStoredLevels && !levels[k])
    throw std::string("coefficient store: level ") + std::to_string(k) + " is not kept in this run";
  if (!levels[k]) {
    const std::size_t m = static_cast<std::size_t>(nbValues());
    levels[k] = KORA::poolArray<double>(m);
    std::fill(levels[k], levels[k] + m, 0.0);
  }
  return levels[k];
}

void DG_Dofs::update(const double *dU, double dt, bool projection) {
  ++dgSolutionWrites;
  const int m = nbValues();
  double *c0 = levels[0];
  if (nLevels > 1 && levels[1]) {
    double *c1 = levels[1];
    for (int i = 0; i < m; ++i) c1[i] = c0[i];
  }
  for (int i = 0; i < m; ++i) c0[i] += dU[i];
  if (projection) {
    tprev = 0.0;
  } else {
    tprev = t;
    t += dt;
  }
}

bool DG_Dofs::advance(const double *dU, double dt) {
  ++dgSolutionWrites;
  const int m = nbValues();
  double *c0 = levels[0];
  double *to = c0;
  if (nLevels > 1 && levels[1]) {
    // The level-1 slice takes the new values: level 0's are kept as they
    // are and become level 1 (the sum is the one update makes).
    to = levels[1];
    levels[0] = to;
    levels[1] = c0;
    swapped_ = !swapped_;
  }
  // A value is not finite when its exponent bits are all ones: adding one
  // to the exponent field then carries into the sign bit. Integer work on
  // the values just written, in lanes.
  std::uint64_t carry = 0;
  for (int i = 0; i < m; ++i) {
    const double v = c0[i] + dU[i];
    to[i] = v;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    carry |= (bits & 0x7ff0000000000000ULL) + 0x0010000000000000ULL;
  }
  tprev = t;
  t += dt;
  return (carry >> 63) == 0;
}

// ---------------------------------------------------------------------------
// CellTable

void CellTable::clear() {
  if (owned_) KORA::poolArrayRelease(const_cast<double *>(p_), n_);
  p_ = nullptr;
  n_ = 0;
  owned_ = false;
}

double *CellTable::makeRoom(std::size_t n) {
  clear();
  if (n == 0) return nullptr;
  double *room = KORA::poolArray<double>(n);
  p_ = room;
  n_ = static_cast<std::uint32_t>(n);
  owned_ = true;
  return room;
}

void CellTable::assign(const double *first, std::size_t n) {
  double *room = makeRoom(n);
  if (n > 0) std::copy(first, first + n, room);
}

void CellTable::refer(const double *p, std::size_t n) {
  clear();
  p_ = p;
  n_ = static_cast<std::uint32_t>(n);
}

// ---------------------------------------------------------------------------
// DGCell: construction

DGCell::DGCell(mEntity *element, FunctionSpace *space, Mapping *map)
    : entity(element),
      dofs(nullptr),
      functionSpace(space),
      mapping(map),
      tag(0),
      active(true),
      invMass(nullptr),
      cellSize(0.0),
      jumpSum(0.0),
      jumpWeight(0.0),
      limiterMeasure(0.0),
      errorWeight(0.0),
      errorSum(0.0) {
  ++dgCellGeneration;
  try {
    if (!entity || !functionSpace || !mapping)
      throw std::string("DG cell: an element, a function space and a mapping are needed");
    const int nf = dgdetail::lawFieldCount("DG cell");
    const int n = functionSpace->size();
    dofs = new DG_Dofs(6, nf, n);
    rhs.assign(static_cast<size_t>(nf) * n, 0.0);
    nbFcts = n;
    nbFieldCount = nf;
    coef0 = dofs->levels[0];
    ZeroError();
    cellSize = elementSize(entity);
    init();
    makeBounds(nf);
  } catch (...) {
    delete dofs;
    freeMatrix(invMass);
    releaseSpace();
    delete mapping;
    throw;
  }
}

void DGCell::makeBounds(int nbFields) {
  const std::size_t n = nbFields > 0 ? static_cast<std::size_t>(nbFields) : 0;
  double *v = boundStore;
  if (n > static_cast<std::size_t>(kInlineBoundFields)) v = new double[2 * n]();  // zeroed
  stencilMin.values = v;
  stencilMax.values = v + n;
  stencilMin.count = stencilMax.count = n;
}

void DGCell::releaseSpace() {
  if (functionSpace && !functionSpace->shared()) delete functionSpace;
  functionSpace = nullptr;
}

DGCell::~DGCell() {
  ++dgCellGeneration;
  if (store) store->release(storeSlot);
  delete dofs;
  releaseSpace();
  delete mapping;
  freeMatrix(invMass);
  if (stencilMin.values != boundStore) delete[] stencilMin.values;
}

void DGCell::placeIn(CellStore *s, std::size_t slot, double *level0, double *level1, double *residual) {
  if (store && store != s) store->release(storeSlot);
  dofs->refer(level0, level1);
  rhs.refer(residual, static_cast<std::size_t>(dofs->nbValues()));
  coef0 = dofs->levels[0];
  store = s;
  storeSlot = slot;
}

void DGCell::leaveStore() {
  dofs->own();
  rhs.own();
  coef0 = dofs->levels[0];
  store = nullptr;
}

namespace {

// The ratios m_0 / m_i of the reference integrals of the squares of the
// cell's basis functions at its volume rule, made once per rule, basis
// family and size; null when an integral is not positive.
const double *massRatios(const DGCell *cell) {
  const std::vector<double> &ratio =
      tablePerRule<std::vector<double>>(cell->rule, cell->getFunctionSpace(), cell->nbFcts, [cell] {
    // m_i = sum over the points of w phi_i^2, on the reference element.
    const int n = cell->nbFcts, K = cell->nbPtGauss();
    std::vector<double> r;
    if (!cell->rule || n <= 0 || K <= 0) return r;
    std::vector<double> m(n, 0.0);
    for (int k = 0; k < K; ++k) {
      const double *phi = cell->gaussPoints[k].phi.data();
      for (int i = 0; i < n; ++i) m[i] += cell->rule[k].weight * phi[i] * phi[i];
    }
    for (double v : m)
      if (!(v > 0.0)) return r;
    r.resize(n);
    for (int i = 0; i < n; ++i) r[i] = i == 0 ? 1.0 : m[0] / m[i];
    return r;
  });
  return ratio.empty() ? nullptr : ratio.data();
}

}  // namespace

namespace {

// Per-thread room for a mass matrix, its factors and its inverse: a cell's
// set-up takes none from the heap, and most cells keep no matrix at all.
struct MassScratch {
  std::vector<double> a, y, vv, col;
  std::vector<double *> rowsA, rowsY;
  std::vector<int> indx;
  void size(int n) {
    const std::size_t m = static_cast<std::size_t>(n);
    if (rowsA.size() >= m && !rowsA.empty()) return;
    a.assign(m * m, 0.0);
    y.assign(m * m, 0.0);
    vv.assign(m, 0.0);
    col.assign(m, 0.0);
    indx.assign(m, 0);
    rowsA.resize(std::max<std::size_t>(m, 1));
    rowsY.resize(std::max<std::size_t>(m, 1));
    for (std::size_t i = 0; i < m; ++i) {
      rowsA[i] = a.data() + i * m;
      rowsY[i] = y.data() + i * m;
    }
  }
};

// The inverse of a (overwritten by its LU factors) into y: the dense
// routines' own factorisation and one solve per column, as invmat does it,
// without its heap blocks. NB is the size when it is known at compile time
// (0: n); rows are a's rows, a double** or a local array.
// luSolve of every column of the identity at once, kBlock columns at a
// time (their rows stay in cache while the factors stream by): each column
// takes the same steps as its own luSolve, in the same order. The terms
// luSolve skips before a column's first nonzero multiply an exact +0 into a
// sum that is still its first value (+0 or 1), which leaves it as it is.
// Also made for processors with the wider lanes (no fused products there:
// the same bits).
DG_CLONES_AVX
void solveIdentityColumns(double *const *a, double **y, int n, const int *indx) {
  constexpr int kBlock = 32;
  thread_local std::vector<double> room;
  room.resize(static_cast<std::size_t>(n) * kBlock);
  for (int c0 = 0; c0 < n; c0 += kBlock) {
    const int cb = std::min(kBlock, n - c0);
    auto X = [&](int i) { return room.data() + static_cast<std::size_t>(i) * kBlock; };
    for (int i = 0; i < n; ++i) {
      double *x = X(i);
      for (int c = 0; c < cb; ++c) x[c] = i == c0 + c ? 1.0 : 0.0;
    }
    for (int i = 0; i < n; ++i) {
      const int ip = indx[i];
      double *__restrict xi = X(i);
      if (ip != i) std::swap_ranges(xi, xi + cb, X(ip));
      const double *ai = a[i];
      for (int j = 0; j < i; ++j) {
        const double aij = ai[j];
        const double *__restrict xj = X(j);
        for (int c = 0; c < cb; ++c) xi[c] -= aij * xj[c];
      }
    }
    for (int i = n - 1; i >= 0; --i) {
      double *__restrict xi = X(i);
      const double *ai = a[i];
      for (int j = i + 1; j < n; ++j) {
        const double aij = ai[j];
        const double *__restrict xj = X(j);
        for (int c = 0; c < cb; ++c) xi[c] -= aij * xj[c];
      }
      const double d = ai[i];
      for (int c = 0; c < cb; ++c) xi[c] = xi[c] / d;
      std::copy(xi, xi + cb, y[i] + c0);
    }
  }
}

template <int NB, class Rows>
void invertSteps(Rows &&a, double **y, int nRun, double *vv, double *col, int *indx) {
  const int n = NB ? NB : nRun;
  if (n <= 0) return;
  luDecompose<NB>(a, n, indx, vv);
  if constexpr (NB == 0) {
    solveIdentityColumns(a, y, n, indx);
    return;
  } else {
    (void)col;
    // Every column of the identity at once, as solveIdentityColumns does it
    // (the same steps per column, so the same bits), in a local array: row
    // i of X holds unknown i of all NB columns.
    double X[NB][NB];
    for (int i = 0; i < NB; ++i)
      for (int c = 0; c < NB; ++c) X[i][c] = i == c ? 1.0 : 0.0;
    for (int i = 0; i < NB; ++i) {
      const int ip = indx[i];  // a row at or below i
      if (ip != i && ip > i && ip < NB)
        for (int c = 0; c < NB; ++c) std::swap(X[i][c], X[ip][c]);
      for (int j = 0; j < i; ++j) {
        const double aij = a[i][j];
        for (int c = 0; c < NB; ++c) X[i][c] -= aij * X[j][c];
      }
    }
    for (int i = NB - 1; i >= 0; --i) {
      for (int j = i + 1; j < NB; ++j) {
        const double aij = a[i][j];
        for (int c = 0; c < NB; ++c) X[i][c] -= aij * X[j][c];
      }
      const double d = a[i][i];
      for (int c = 0; c < NB; ++c) y[i][c] = X[i][c] = X[i][c] / d;
    }
  }
}

// The inverse of the n x n matrix a (overwritten) into y. A size known at
// compile time works in local arrays (no row pointers to follow), with the
// same steps.
template <int NB>
void invertInPlace(double **a, double **y, int nRun, double *vv, double *col, int *indx) {
  if constexpr (NB > 0) {
    double local[NB][NB], inverse[NB][NB];
    double *out[NB];
    for (int i = 0; i < NB; ++i) {
      std::copy(a[i], a[i] + NB, local[i]);
      out[i] = inverse[i];
    }
    double v[NB], c[NB];
    int ix[NB];
    invertSteps<NB>(local, out, nRun, v, c, ix);
    for (int i = 0; i < NB; ++i) std::copy(inverse[i], inverse[i] + NB, y[i]);
  } else {
    invertSteps<0>(a, y, nRun, vv, col, indx);
  }
}

}  // namespace

void dgdetail::invertRows(double *a, double *y, int n) {
  if (n <= 0) return;
  std::vector<double *> rowsA(n), rowsY(n);
  for (int i = 0; i < n; ++i) {
    rowsA[i] = a + static_cast<std::size_t>(i) * n;
    rowsY[i] = y + static_cast<std::size_t>(i) * n;
  }
  std::vector<double> vv(n), col(n);
  std::vector<int> indx(n);
  invertSteps<0>(rowsA.data(), rowsY.data(), n, vv.data(), col.data(), indx.data());
}

namespace {

// Largest magnitudes on and off the diagonal of an n x n matrix.
void diagonalAndOff(double *const *a, int n, double &diagonal, double &off) {
  diagonal = off = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const double v = std::fabs(a[i][j]);
      if (i == j)
        diagonal = std::max(diagonal, v);
      else
        off = std::max(off, v);
    }
}

// The inverse of the reference mass matrix of a basis family and order on
// an element kind at the mass matrix's rule, made on first use and shared:
// an affine cell's mass matrix is it times the constant determinant.
struct ReferenceInverse {
  std::vector<double> inverse;  // n x n, row after row
  double first[3] = {0.0, 0.0, 0.0};  // the rule's first point
  double diagonal = 0.0, off = 0.0;   // largest magnitudes on and off the diagonal
  std::vector<double> ratio;          // inverse[i][i] / inverse[0][0]
};

const ReferenceInverse &sharedReferenceInverse(const FunctionSpace *space, const Mapping *mapping, mEntity *entity,
                                               int q) {
  using Key = std::tuple<std::type_index, int, int, int>;
  const Key key(std::type_index(typeid(*space)), space->order(), entity->getType(), q);
  thread_local std::map<Key, ReferenceInverse> made;
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  const int n = space->size();
  ReferenceInverse r;
  std::vector<double> a(static_cast<std::size_t>(n) * n), vv(n), col(n);
  std::vector<int> indx(n);
  r.inverse.assign(static_cast<std::size_t>(n) * n, 0.0);
  std::vector<double *> rowsA(n), rowsY(n);
  for (int i = 0; i < n; ++i) {
    rowsA[i] = a.data() + static_cast<std::size_t>(i) * n;
    rowsY[i] = r.inverse.data() + static_cast<std::size_t>(i) * n;
  }
  referenceMassMatrix(space, mapping, entity, rowsA.data(), r.first);
  invertSteps<0>(rowsA.data(), rowsY.data(), n, vv.data(), col.data(), indx.data());
  diagonalAndOff(rowsY.data(), n, r.diagonal, r.off);
  r.ratio.resize(n);
  for (int i = 0; i < n; ++i) r.ratio[i] = i == 0 ? 1.0 : rowsY[i][i] / rowsY[0][0];
  return made.emplace(key, std::move(r)).first->second;
}

// From this basis size on, an affine cell takes the shared reference inverse
// over its determinant (the same to round-off); smaller ones keep their own
// matrix, which costs little.
constexpr int kSharedMassMin = 35;

}  // namespace

void DGCell::init() {
  const int n = functionSpace->size();
  freeMatrix(invMass);
  invMass = nullptr;
  invMassCols = nullptr;
  initGaussPoints();
  thread_local MassScratch scratch;
  scratch.size(n);
  double **M = scratch.rowsA.data();
  // The inverse is made in scratch and kept only when it is needed whole.
  double **inverse = scratch.rowsY.data();
  double diagonal = 0.0, off = 0.0;
  // A cell affine to the rounding of its vertices (a tolerance that follows
  // the coordinates, not the cell's size): its mass matrix is the reference
  // one times the determinant, to that rounding.
  // A flat cell (zero determinant) goes the cell's own way, whose inversion
  // reports the singular matrix.
  const ReferenceInverse *shared = nullptr;
  double det = 0.0;
  if (n >= kSharedMassMin && affineToVertexRounding(mapping)) {
    const int q = projectionRuleOrder(functionSpace->order(), functionSpace->order(), mapping);
    shared = &sharedReferenceInverse(functionSpace, mapping, entity, q);
    det = std::fabs(mapping->detJac(shared->first[0], shared->first[1], shared->first[2]));
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) shared = nullptr;
  }
  const bool sharedMass = shared != nullptr;
  // An affine cell's own mass matrix that is diagonal but for round-off:
  // its inverse's diagonal is known to the bit without the inversion, and
  // the inverse is diagonal by the tolerance below.
  bool knownDiagonal = false;
  if (sharedMass) {
    const ReferenceInverse &ref = *shared;
    const double *a = ref.inverse.data();
    diagonal = ref.diagonal / std::fabs(det);
    off = ref.off / std::fabs(det);
    if (off <= 1e-6 * diagonal) {
      // Diagonal (as below): its first entry and the reference ratios stand
      // for it, with no n x n matrix.
      massDiagonal = massScaled = true;
      massScale = a[0] / det;
      massRatio = ref.ratio.data();
      return;
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) inverse[i][j] = a[static_cast<std::size_t>(i) * n + j] / det;
  } else {
    massMatrix(functionSpace, mapping, entity, M, 1.0);
    if (affine && dgdetail::nearDiagonalInverse(M, n, scratch.vv.data())) {
      knownDiagonal = true;
      for (int i = 0; i < n; ++i) inverse[i][i] = scratch.vv[i];
    }
    // A cell that is not affine mostly keeps its whole inverse: made from
    // the Cholesky factor, it is symmetric to the bit and kept as half. One
    // whose inverse comes near a diagonal one (a cell affine but for the
    // rounding of its vertices) takes the general inversion, as affine cells
    // do, so that the choice of a diagonal below and its entries stay those
    // of that inversion.
    bool made = !knownDiagonal && !affine && dgdetail::symmetricInverse(M, inverse, n);
    if (made) {
      diagonalAndOff(inverse, n, diagonal, off);
      made = off > 1e-10 * diagonal;
    }
    if (!made && !knownDiagonal) {
      withBasisSize(n, [&](auto NB) {
        invertInPlace<decltype(NB)::value>(M, inverse, n, scratch.vv.data(), scratch.col.data(), scratch.indx.data());
      });
      // Off-diagonal entries at round-off of the diagonal ones: the update
      // takes the diagonal alone.
      diagonalAndOff(inverse, n, diagonal, off);
    }
  }
  // A cell whose Jacobian is constant to within the rounding of its vertices
  // (affine: the residual takes the first point's) has a diagonal mass
  // matrix in that same approximation; what is left off the diagonal comes
  // from the vertices' rounding (a mesh generator's coordinates carry some
  // 1e-13), far below anything an orthogonal basis would show. Small bases
  // of such cells (below kSharedMassMin) come here with their own matrix:
  // the rounding test holds for them too, else a Gmsh box took the dense
  // n x n update at orders 1 and 2 and the diagonal one from order 3.
  massDiagonal = knownDiagonal || off <= 1e-13 * diagonal ||
                 (off <= 1e-6 * diagonal && (affine || sharedMass || affineToVertexRounding(mapping)));
  massScaled = false;
  massRatio = nullptr;
  if (massDiagonal) {
    const double *ratio = massRatios(this);
    bool scaled = ratio != nullptr;
    for (int i = 0; scaled && i < n; ++i)
      scaled = std::fabs(inverse[0][0] * ratio[i] - inverse[i][i]) <= 1e-14 * std::fabs(inverse[i][i]);
    massScaled = scaled;
    if (scaled) massRatio = ratio;
  }
  // A scaled identity keeps its first entry alone.
  massScale = 0.0;
  if (massScaled) {
    massScale = inverse[0][0];
    return;
  }
  if (massDiagonal) {
    // n x n, its diagonal read by the update.
    invMass = allocateMatrix(n, n);
    for (int i = 0; i < n; ++i) {
      std::fill(invMass[i], invMass[i] + n, 0.0);
      invMass[i][i] = inverse[i][i];
    }
    return;
  }
  // A whole inverse is kept as the lower halves of its columns, one after
  // the other (half the bytes the update streams): a symmetric one as it
  // is; the general inversion's, symmetric to round-off only, as the mean of
  // its two halves.
  invMass = allocateMatrix(1, n * (n + 1) / 2);
  invMassCols = invMass[0];
  double *p = invMass[0];
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      const double a = inverse[i][j], b = inverse[j][i];
      *p++ = a == b ? a : 0.5 * (a + b);
    }
}

double DGCell::invMassEntry(int i, int j) const {
  if (invMassCols) return invMassCols[packedSymmetricIndex(nbFcts, i, j)];
  if (invMass) return invMass[j][i];
  if (i != j) return 0.0;
  return i == 0 ? massScale : massScale * massRatio[i];
}

int DGCell::computeOrder() const { return 2 * functionSpace->order() + mapping->order() - 1; }

namespace {

// The volume point records of a basis family and order on a rule (K
// points), made on first use and shared by every cell with all three; they
// never move. The last one asked for is kept at hand, since the cells of a
// set-up mostly share it.
std::span<const vptGaussInfo> sharedVolumePoints(const FunctionSpace *space, const RulePoint *rule, int K) {
  using Key = std::tuple<std::type_index, int, const RulePoint *, int>;
  const Key key(std::type_index(typeid(*space)), space->order(), rule, K);
  thread_local std::optional<Key> lastKey;
  thread_local std::span<const vptGaussInfo> last;
  if (lastKey && *lastKey == key) return last;
  static std::mutex guard;
  static std::map<Key, std::unique_ptr<std::vector<vptGaussInfo>>> tables;
  std::lock_guard<std::mutex> lock(guard);
  std::unique_ptr<std::vector<vptGaussInfo>> &slot = tables[key];
  if (!slot) {
    auto points = std::make_unique<std::vector<vptGaussInfo>>(K);
    const int n = space->size();
    for (int k = 0; k < K; ++k) {
      vptGaussInfo &p = (*points)[k];
      const SharedBasisPoint &b = sharedBasisAt(space, rule[k].u, rule[k].v, rule[k].w);
      p.nbFcts = n;
      p.phi = BasisRow(b.phi);
      p.refGrads = b.refGrads.data();
    }
    slot = std::move(points);
  }
  lastKey = key;
  last = std::span<const vptGaussInfo>(slot->data(), slot->size());
  return last;
}

}  // namespace

namespace {

// The cell's points in physical coordinates and its reference origin's
// image after them (3 K + 3 values), for laws whose volume terms need them.
void fillPointCoords(DGCell &cell, int K) {
  cell.pointCoords.clear();
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (law && law->volumeTermsNeedPoints()) {
    double *c = cell.pointCoords.makeRoom(3 * static_cast<std::size_t>(K) + 3);
    for (int k = 0; k < K; ++k, c += 3)
      cell.mapping->eval(cell.rule[k].u, cell.rule[k].v, cell.rule[k].w, c[0], c[1], c[2]);
    cell.mapping->eval(0.0, 0.0, 0.0, c[0], c[1], c[2]);
  }
}

// Whether a constant mapping's inverse and determinant are finite: then its
// copies at any two points compare equal to within any tolerance.
bool constantPointsAlike(const KORA::ConstantLagrangeMapping &m) {
  if (!std::isfinite(m.detJac(0.0, 0.0, 0.0))) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(m.constantInverse()(i, j))) return false;
  return true;
}

}  // namespace

void DGCell::initGaussPoints() {
  const int q = computeOrder();
  GaussIntegrator gauss(entity);
  const int K = gauss.nbIntegrationPoints(q);
  rule = sharedRule(entity, q);
  gaussPoints = sharedVolumePoints(functionSpace, rule, K);
  // A straight simplex's constant mapping hands out its one inverse and
  // determinant at every point: read once, they decide what the per-point
  // loop below would (all points alike, so affine, with the mapping's own
  // inverse kept). A value that is not finite takes that loop, whose
  // comparisons then decide.
  const auto *constant = typeid(*mapping) == typeid(KORA::ConstantLagrangeMapping)
                             ? static_cast<const KORA::ConstantLagrangeMapping *>(mapping)
                             : nullptr;
  if (constant && K > 0 && constantPointsAlike(*constant)) {
    const double *own = constant->constantInverse().data();
    double inv[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) inv[3 * i + j] = constant->constantInverse()(i, j);
    planar = entity->getLevel() == 2 && inv[2] == 0.0 && inv[5] == 0.0 && inv[6] == 0.0 && inv[7] == 0.0;
    affine = true;
    affineDet = std::fabs(constant->detJac(0.0, 0.0, 0.0));
    if (std::memcmp(own, inv, sizeof inv) == 0)
      jacInverses.refer(own, 9);
    else
      jacInverses.assign(inv, 9);
    pointDets.clear();
    fillPointCoords(*this, K);
    return;
  }
  // Every point's inverse Jacobian and determinant, in scratch first: most
  // cells keep one of each.
  thread_local std::vector<double> inverses, dets;
  inverses.assign(9 * static_cast<size_t>(K), 0.0);
  dets.assign(static_cast<size_t>(K), 0.0);
  bool same = true;
  // The weight is the volume scale: a hexahedron numbered the other way
  // round has a negative determinant (its inverse stays as it is). A
  // hexahedron's map held by value gives the mapping's numbers without its
  // calls.
  KORA::TrilinearHex hex;
  if (KORA::TrilinearHex::from(mapping, hex)) {
    for (int k = 0; k < K; ++k) {
      double t[3][3];
      dets[k] = std::fabs(hex.jacInverse(rule[k].u, rule[k].v, rule[k].w, t));
      std::memcpy(inverses.data() + 9 * k, t, sizeof t);
    }
  } else {
    for (int k = 0; k < K; ++k) {
      KORA::mTensor2 t(0.0);
      dets[k] = std::fabs(mapping->jacInverse(rule[k].u, rule[k].v, rule[k].w, t));
      double *inv = inverses.data() + 9 * k;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inv[3 * i + j] = t(i, j);
    }
  }
  // The Jacobian is the same at every point to within 1e-12 of its size (a
  // parallelogram's vertices carry rounding, so its bilinear map is constant
  // only to that): one inverse and one determinant, the first point's, serve
  // every point.
  constexpr double kSame = 1e-12;
  double scale = 0.0;
  for (int i = 0; i < 9 && K > 0; ++i) scale = std::max(scale, std::fabs(inverses[i]));
  for (int k = 1; k < K && same; ++k) {
    const double *inv = inverses.data() + 9 * k;
    for (int i = 0; i < 9; ++i) same = same && std::fabs(inv[i] - inverses[i]) <= kSame * scale;
    same = same && std::fabs(dets[k] - dets[0]) <= kSame * std::fabs(dets[0]);
  }
  // In the plane: the inverse Jacobian couples x and y alone.
  planar = entity->getLevel() == 2;
  for (int k = 0; k < K && planar; ++k) {
    const double *inv = inverses.data() + 9 * k;
    planar = inv[2] == 0.0 && inv[5] == 0.0 && inv[6] == 0.0 && inv[7] == 0.0;
  }
  affine = same && K > 0;
  affineDet = K > 0 ? dets[0] : 0.0;
  // The one inverse of a straight simplex is its constant mapping's own
  // (the same numbers: the mapping hands out a copy of it at every point).
  const double *kept = affine && constant ? constant->constantInverse().data() : nullptr;
  if (kept && std::memcmp(kept, inverses.data(), 9 * sizeof(double)) != 0) kept = nullptr;
  if (kept) {
    jacInverses.refer(kept, 9);
  } else if (planar && !affine) {
    // Per point the four entries that couple x and y alone.
    double *t = jacInverses.makeRoom(4 * static_cast<std::size_t>(K));
    for (int k = 0; k < K; ++k, t += 4) {
      const double *inv = inverses.data() + 9 * k;
      t[0] = inv[0], t[1] = inv[1], t[2] = inv[3], t[3] = inv[4];
    }
  } else {
    jacInverses.assign(inverses.data(), affine ? 9 : inverses.size());
  }
  if (affine)
    pointDets.clear();
  else
    pointDets.assign(dets.data(), dets.size());
  fillPointCoords(*this, K);
}

void DGCell::physicalGradients(int k, mVector *out) const {
  const mVector *g = gaussPoints[k].refGrads;
  const int n = gaussPoints[k].nbFcts;
  if (planar && !affine) {
    // The in-plane entries alone: the others are zero, and so is the
    // reference gradients' third component.
    const double *t = planarInverseAt(k);
    for (int j = 0; j < n; ++j) {
      const double g0 = g[j](0), g1 = g[j](1);
      out[j](0) = t[0] * g0 + t[1] * g1;
      out[j](1) = t[2] * g0 + t[3] * g1;
      out[j](2) = 0.0;
    }
    return;
  }
  const double *t = jacInverseAt(k);
  // The same products as the mapping's push-back of gradients.
  for (int j = 0; j < n; ++j) {
    const double g0 = g[j](0), g1 = g[j](1), g2 = g[j](2);
    for (int i = 0; i < 3; ++i) out[j](i) = t[3 * i] * g0 + t[3 * i + 1] * g1 + t[3 * i + 2] * g2;
  }
}

void DGCell::rebuildForOrder() { init(); }

// ---------------------------------------------------------------------------
// Updates

namespace {

typedef double Pair2 __attribute__((vector_size(16)));

typedef double Quad4 __attribute__((vector_size(32)));

// Fields f0 to f0 + F - 1 (F = 2 or 4) of the product of a symmetric
// inverse mass matrix kept as the lower halves of its columns (P) with the
// residuals rhs: each row's sum runs over j in order, as a scalar sum would;
// the fields lie in the lanes of one vector, the rows four at a time.
template <int NB, int F>
__attribute__((always_inline)) inline void packedFields(const double *P, const double *rhs, int f0, double dt,
                                                        double *out, double *first) {
  constexpr int n = NB;
  typedef std::conditional_t<F == 4, Quad4, Pair2> Lanes;
  // The residuals side by side: T[j] holds fields f0 to f0 + F - 1.
  alignas(32) double tb[n * F];
  for (int j = 0; j < n; ++j)
    for (int f = 0; f < F; ++f) tb[j * F + f] = rhs[(f0 + f) * n + j];
  Lanes T[n];
  std::memcpy(T, tb, sizeof T);
  auto rows = [&]<int R>(int i0) {
    Lanes s[R] = {};
    // j < i0: the rows' entries lie side by side in column j.
    const double *q = P + i0;
    for (int j = 0; j < i0; ++j) {
      for (int r = 0; r < R; ++r) s[r] += q[r] * T[j];
      q += n - j - 1;
    }
    // The R x R block on the diagonal.
    for (int j = i0; j < i0 + R; ++j)
      for (int r = 0; r < R; ++r) s[r] += P[packedSymmetricIndex(n, i0 + r, j)] * T[j];
    // j >= i0 + R: row i0 + r is column i0 + r, from its entry j on.
    const double *c[R];
    for (int r = 0; r < R; ++r) c[r] = P + packedSymmetricIndex(n, i0 + r, i0 + r) - (i0 + r);
    for (int j = i0 + R; j < n; ++j)
      for (int r = 0; r < R; ++r) s[r] += c[r][j] * T[j];
    for (int r = 0; r < R; ++r) {
      if (i0 + r == 0)
        for (int f = 0; f < F; ++f) first[f] = s[r][f];
      const Lanes v = s[r] * dt;
      for (int f = 0; f < F; ++f) out[(f0 + f) * n + i0 + r] = v[f];
    }
  };
  for (int i = 0; i + 4 <= n; i += 4) rows.template operator()<4>(i);
  if constexpr (n % 4 >= 2) rows.template operator()<2>(n - n % 4);
  if constexpr (n % 2 == 1) rows.template operator()<1>(n - 1);
}

// One field of the product (any size): row i's sum over j in order.
inline void packedField(const double *P, const double *b, int n, double dt, double *o, double &first) {
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    // Row i: (i, j) for j < i down the columns, then column i from (i, i).
    int k = i;
    for (int j = 0; j < i; ++j) {
      s += P[k] * b[j];
      k += n - j - 1;
    }
    const double *c = P + k;
    for (int j = i; j < n; ++j) s += c[j - i] * b[j];
    if (i == 0) first = s;
    o[i] = s * dt;
  }
}

template <int NB>
__attribute__((always_inline)) inline double packedProduct(const double *P, const double *rhs, int nbRun, int nf,
                                                           double dt, double *out) {
  const int n = NB ? NB : nbRun;
  double first[4] = {0.0, 0.0, 0.0, 0.0};
  double r = 0.0;
  int f = 0;
  // The squared first components are added in the order of the fields.
  if constexpr (NB > 0) {
    for (; f + 4 <= nf; f += 4) {
      packedFields<NB, 4>(P, rhs, f, dt, out, first);
      for (int k = 0; k < 4; ++k) r += first[k] * first[k];
    }
    for (; f + 2 <= nf; f += 2) {
      packedFields<NB, 2>(P, rhs, f, dt, out, first);
      for (int k = 0; k < 2; ++k) r += first[k] * first[k];
    }
  }
  for (; f < nf; ++f) {
    packedField(P, rhs + f * n, n, dt, out + f * n, first[0]);
    r += first[0] * first[0];
  }
  return r;
}

// The product for a basis size (the sizes of quadrilaterals and hexahedra,
// whose cells that are not affine keep whole inverses, with their offsets
// fixed); also
// made for processors with the wider lanes (no fused products there: the
// same bits).
DG_CLONES_AVX double packedProductOfSize(const double *P, const double *rhs,
                                                                           int n, int nf, double dt, double *out) {
  switch (n) {
  case 4: return packedProduct<4>(P, rhs, n, nf, dt, out);
  case 8: return packedProduct<8>(P, rhs, n, nf, dt, out);
  case 9: return packedProduct<9>(P, rhs, n, nf, dt, out);
  case 16: return packedProduct<16>(P, rhs, n, nf, dt, out);
  case 25: return packedProduct<25>(P, rhs, n, nf, dt, out);
  case 27: return packedProduct<27>(P, rhs, n, nf, dt, out);
  case 64: return packedProduct<64>(P, rhs, n, nf, dt, out);
  default: return packedProduct<0>(P, rhs, n, nf, dt, out);
  }
}

}  // namespace

double DGCell::blockInvMassMultRHS(double dt, double *out) const {
  double r = 0.0;
  if (massScaled) {
    // invMass[i][i] from its first entry and the shared ratios: one line of
    // the matrix instead of one per row.
    const int n = nbFcts, nf = dofs->nbFields;
    const double *ratio = massRatio;
    const double d0 = massScale;
    const double *b = rhs.data();
    for (int f = 0; f < nf; ++f) {
      const double s0 = d0 * b[f * n];
      r += s0 * s0;
      out[f * n] = s0 * dt;
      for (int i = 1; i < n; ++i) out[f * n + i] = d0 * ratio[i] * b[f * n + i] * dt;
    }
    return r;
  }
  if (massDiagonal) {
    // An orthogonal basis on an affine element: M^-1 is its diagonal.
    const int n = nbFcts, nf = dofs->nbFields;
    const double *b = rhs.data();
    for (int f = 0; f < nf; ++f) {
      const double s0 = invMass[0][0] * b[f * n];
      r += s0 * s0;
      out[f * n] = s0 * dt;
      for (int i = 1; i < n; ++i) out[f * n + i] = invMass[i][i] * b[f * n + i] * dt;
    }
    return r;
  }
  return packedProductOfSize(invMassCols, rhs.data(), nbFcts, dofs->nbFields, dt, out);
}

double DGCell::computeInvMassMatrixMultRHSDT(double dt, double *out) { return blockInvMassMultRHS(dt, out); }

double DGCell::projectionInvMassMatrixMultRHS(double *out) { return blockInvMassMultRHS(1.0, out); }

double DGCell::advanceInTime(double dt) {
  double *scratch = dgdetail::valueScratch(dofs->nbValues());
  const double r = computeInvMassMatrixMultRHSDT(dt, scratch);
  advanceLevels(scratch, dt);
  return r;
}

// ---------------------------------------------------------------------------
// Projection

namespace {

// out[f * n + j] += c[f] * phi[j] for every field f: up to five fields in one
// walk over the functions (each basis value read once), the same product
// and sum for each entry as one field at a time (no product fused with a
// sum in any processor variant).
using Lanes4 = double __attribute__((vector_size(32)));

template <int NF>
[[gnu::always_inline]] inline void addScaledBasisOf(int n, const double *c, const double *phi, double *out) {
  // Four functions at a time in explicit lanes (the rows of out and the
  // basis never overlap, which the compiler cannot see).
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    Lanes4 p;
    std::memcpy(&p, phi + j, sizeof p);
    for (int f = 0; f < NF; ++f) {
      Lanes4 o;
      std::memcpy(&o, out + f * n + j, sizeof o);
      o += c[f] * p;
      std::memcpy(out + f * n + j, &o, sizeof o);
    }
  }
  for (; j < n; ++j)
    for (int f = 0; f < NF; ++f) out[f * n + j] += c[f] * phi[j];
}

DG_CLONES_AVX
void addScaledBasis(int nf, int n, const double *c, const double *phi, double *out) {
  switch (nf) {
  case 1: addScaledBasisOf<1>(n, c, phi, out); return;
  case 2: addScaledBasisOf<2>(n, c, phi, out); return;
  case 3: addScaledBasisOf<3>(n, c, phi, out); return;
  case 4: addScaledBasisOf<4>(n, c, phi, out); return;
  case 5: addScaledBasisOf<5>(n, c, phi, out); return;
  default:
    for (int f = 0; f < nf; ++f) {
      double *o = out + f * n;
      for (int j = 0; j < n; ++j) o[j] += c[f] * phi[j];
    }
  }
}

}  // namespace

void DGCell::L2Proj(const FieldEvaluator *field, std::span<double> out) {
  const int n = functionSpace->size();
  const int nf = dofs->nbFields;
  // Exact for a field whose pull-back is a polynomial of the field's order,
  // with the same Jacobian as the mass matrix: a field in the cell's space
  // is reproduced.
  const int q = fieldProjectionRuleOrder(functionSpace->order(), field->order(), mapping);
  SimulationState &state = GlobalParamManager::Instance()->parameters->state;
  const KORA::gEntity *g = entity->getClassification();
  state.region = g ? g->getId() : 0;
  for (int i = 0; i < nf * n; ++i) out[i] = 0.0;
  double values[ConservationLaw::kMaxFields];
  GaussIntegrator gauss(entity);
  const int K = gauss.nbIntegrationPoints(q);
  // The rule's points and the basis there from the shared tables (the values
  // the space gives at those points).
  const RulePoint *points = sharedRule(entity, q);
  const std::span<const vptGaussInfo> basis = sharedVolumePoints(functionSpace, points, K);
  // A hexahedron's vertex map held by value: the same numbers at each point
  // without the calls (an adaptation projects onto every child this way).
  KORA::TrilinearHex hex;
  const bool hexMap = KORA::TrilinearHex::from(mapping, hex);
  for (int k = 0; k < K; ++k) {
    const double u = points[k].u, v = points[k].v, w = points[k].w, weight = points[k].weight;
    const double d = std::fabs(hexMap ? hex.detJac(u, v, w) : mapping->detJac(u, v, w));
    double x, y, z;
    if (hexMap)
      hex.eval(u, v, w, x, y, z);
    else
      mapping->eval(u, v, w, x, y, z);
    state.X = x;
    state.Y = y;
    state.Z = z;
    field->eval(mPoint(x, y, z), 0.0, values);
    const double *phi = basis[k].phi.data();
    const double dw = d * weight;
    double c[ConservationLaw::kMaxFields];
    for (int f = 0; f < nf; ++f) c[f] = values[f] * dw;
    addScaledBasis(nf, n, c, phi, out.data());
  }
}

void DGCell::L2ProjInitial(const FieldEvaluator *field) {
  ++dgSolutionWrites;
  const int m = dofs->nbValues();
  double *c0 = dofs->levels[0];
  for (int i = 0; i < m; ++i) c0[i] = 0.0;
  L2Proj(field, {rhs.data(), rhs.size()});
  double *scratch = dgdetail::valueScratch(m);
  projectionInvMassMatrixMultRHS(scratch);
  dofs->update(scratch, 1.0, true);
}

// ---------------------------------------------------------------------------
// Evaluation

namespace {

// A field's value from a basis of NB functions (known when compiled): the
// same sum, term by term from 0.0, as the general loop below.
template <int NB>
void interpolateFixed(int nf, const double *c0, const double *phi, double *values) {
  for (int f = 0; f < nf; ++f) {
    const double *c = c0 + f * NB;
    double s = 0.0;
    for (int j = 0; j < NB; ++j) s += phi[j] * c[j];
    values[f] = s;
  }
}

}  // namespace

void DGCell::interpolate(double *values, const std::vector<double> &phi) const {
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const double *c0 = dofs->levels[0];
  // The bases of order 1 on simplices (3 and 4 functions): most of an
  // adaptation's transfer evaluates them, and a loop of known length is
  // unrolled whole.
  if (nb == 3) return interpolateFixed<3>(nf, c0, phi.data(), values);
  if (nb == 4) return interpolateFixed<4>(nf, c0, phi.data(), values);
  // Four fields side by side (each sum still over the functions in order).
  int f0 = 0;
  for (; f0 + 4 <= nf; f0 += 4) {
    const double *c = c0 + f0 * nb;
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < nb; ++j) {
      const double p = phi[j];
      for (int t = 0; t < 4; ++t) s[t] += p * c[t * nb + j];
    }
    for (int t = 0; t < 4; ++t) values[f0 + t] = s[t];
  }
  for (int f = f0; f < nf; ++f) {
    const double *c = c0 + f * nb;
    double s = 0.0;
    for (int j = 0; j < nb; ++j) s += phi[j] * c[j];
    values[f] = s;
  }
}

void DGCell::interpolate(double *values, double t, const std::vector<double> &phi) const {
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const double tc = dofs->t, tp = dofs->tprev;
  const double a = (tc == tp) ? 0.0 : (t - tc) / (tp - tc);
  const double *c0 = dofs->levels[0];
  const double *c1 = dofs->levels[1];
  for (int f = 0; f < nf; ++f) {
    double s = 0.0;
    for (int j = 0; j < nb; ++j) {
      const int i = f * nb + j;
      s += phi[j] * ((1.0 - a) * c0[i] + a * c1[i]);
    }
    values[f] = s;
  }
}

void DGCell::interpolate(double u, double v, double w, double *values) const {
  std::vector<double> &phi = dgdetail::phiScratch(functionSpace->size());
  functionSpace->fcts(u, v, w, phi);
  interpolate(values, phi);
}

void DGCell::interpolate(double u, double v, double w, double *values, double t) const {
  std::vector<double> &phi = dgdetail::phiScratch(functionSpace->size());
  functionSpace->fcts(u, v, w, phi);
  interpolate(values, t, phi);
}

void DGCell::dinterpolate(mVector *grads, std::span<const mVector> gradPhi, G_type g) const {
  if (g < LEVEL0 || g > LEVEL5) return;
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const int n = functionSpace->size();
  const double *a = nullptr;
  const double *b = nullptr;  // second set added to the first (level 0 + level 2)
  switch (g) {
  case LEVEL0: a = dofs->levels[0]; break;
  case LEVEL0_PLUS_2:
    a = dofs->levels[0];
    b = dofs->levelIfAny(2);  // an absent level adds nothing
    break;
  default: a = dofs->levelIfAny(static_cast<int>(g)); break;
  }
  if (!a) {
    // A level never written: every coefficient is zero, so is every gradient.
    for (int f = 0; f < nf; ++f) grads[f] = mVector(0.0, 0.0, 0.0);
    return;
  }
  // Four fields side by side: twelve independent sums, each still over the
  // functions in order, term for term as s += grad phi_j * k.
  int f0 = 0;
  for (; f0 + 4 <= nf; f0 += 4) {
    double sx[4] = {0.0, 0.0, 0.0, 0.0}, sy[4] = {0.0, 0.0, 0.0, 0.0}, sz[4] = {0.0, 0.0, 0.0, 0.0};
    const int o = f0 * nb;
    for (int j = 0; j < n; ++j) {
      const double gx = gradPhi[j](0), gy = gradPhi[j](1), gz = gradPhi[j](2);
      for (int t = 0; t < 4; ++t) {
        const int i = o + t * nb + j;
        const double k = b ? a[i] + b[i] : a[i];
        sx[t] += gx * k;
        sy[t] += gy * k;
        sz[t] += gz * k;
      }
    }
    for (int t = 0; t < 4; ++t) grads[f0 + t] = mVector(sx[t], sy[t], sz[t]);
  }
  for (int f = f0; f < nf; ++f) {
    const int o = f * nb;
    mVector s(0.0, 0.0, 0.0);
    for (int j = 0; j < n; ++j) {
      const double k = b ? a[o + j] + b[o + j] : a[o + j];
      s += gradPhi[j] * k;
    }
    grads[f] = s;
  }
}

double DGCell::dinterpolate(double u, double v, double w, mVector *grads, G_type g) const {
  std::vector<mVector> &gradPhi = dgdetail::gradScratch(functionSpace->size());
  const double d = functionSpace->grads(u, v, w, mapping, gradPhi);
  dinterpolate(grads, gradPhi, g);
  return d;
}

bool DGCell::inCell(const mPoint &point, double *values, double &u, double &v, double &w, mVector *grads) {
  if (!mapping->interiorCheck(entity, point, u, v, w)) return false;
  interpolate(u, v, w, values);
  if (grads) dinterpolate(u, v, w, grads, LEVEL0);
  return true;
}

// ---------------------------------------------------------------------------
// Time step, means, volume, times

// The law, the cell's means (from the coefficients kept at hand,
// dofs->levels[0]) and, where the law's terms need points, the cell's
// centre: what its stable step and its wave speed are made of.
const ConservationLaw *DGCell::lawAtMeans(double *U, mPoint &X, const char *what) const {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("DG cell ") + what + ": no conservation law is set in the global context";
  if (law->volumeTermsNeedPoints()) {
    const std::size_t K3 = 3 * gaussPoints.size();
    if (pointCoords.size() == K3 + 3) {
      X = mPoint(pointCoords[K3], pointCoords[K3 + 1], pointCoords[K3 + 2]);
    } else {
      double x, y, z;
      mapping->eval(0.0, 0.0, 0.0, x, y, z);
      X = mPoint(x, y, z);
    }
  }
  const int nf = nbFieldCount, nb = nbFcts;
  for (int f = 0; f < nf; ++f) U[f] = coef0[f * nb];
  return law;
}

double DGCell::stepAt(const ConservationLaw *law, const double *U, const mPoint &X, double lambda,
                      double cfl) const {
  const double p = functionSpace->order();
  double dt = cfl * cellSize / (2.0 * p * lambda + lambda);
  double penaltySpeed = 0.0, nu = 0.0;
  law->viscousStepLimits(U, X, penaltySpeed, nu);
  if (penaltySpeed > 0.0 || nu > 0.0) {
    // Waves (with the penalty's damping) and diffusion add up in the
    // spectrum of the explicit operator: the step keeps the sum of both
    // rates, (2p+1) a / h and (2p+1)^2 nu / (K h^2), below cfl.
    const double w = 2.0 * p + 1.0, h = cellSize;
    const double rate = w * (lambda + penaltySpeed) / h + w * w * nu / (kDiffusiveStepFactor * h * h);
    dt = cfl / rate;
  }
  return dt;
}

void DGCell::adaptTimeStep(double cfl, double &dtmin) const {
  double U[ConservationLaw::kMaxFields];
  mPoint X;
  const ConservationLaw *law = lawAtMeans(U, X, "time step");
  const double dt = stepAt(law, U, X, law->maximumEigenValue(U, X), cfl);
  if (dt < dtmin) dtmin = dt;
}

double DGCell::speedLetIn(const DGBoundaryCell &face, double t, double &own) const {
  double U[ConservationLaw::kMaxFields];
  mPoint X;
  const ConservationLaw *law = lawAtMeans(U, X, "time step");
  double speed = 0.0;
  const int K = face.nbPtGauss();
  for (int k = 0; k < K; ++k) {
    const double s = law->boundaryStateSpeed(face.modelTag, face.point(k), t, U, X);
    if (s > speed) speed = s;
  }
  if (speed > 0.0) own = law->maximumEigenValue(U, X);
  return speed;
}

double DGCell::stepAtSpeed(double cfl, double speed) const {
  double U[ConservationLaw::kMaxFields];
  mPoint X;
  const ConservationLaw *law = lawAtMeans(U, X, "time step");
  return stepAt(law, U, X, speed, cfl);
}

double DGCell::meanWaveSpeed() const {
  double U[ConservationLaw::kMaxFields];
  mPoint X;
  return lawAtMeans(U, X, "wave speed")->maximumEigenValue(U, X);
}

double DGCell::theMean(int f) const { return dofs->levels[0][f * dofs->nbFunctions]; }

void DGCell::theMean(double *values, double t) const {
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const double tc = dofs->t, tp = dofs->tprev;
  const double b = (tc == tp) ? 0.0 : (t - tp) / (tc - tp);
  for (int f = 0; f < nf; ++f) values[f] = b * dofs->levels[1][f * nb] + (1.0 - b) * dofs->levels[0][f * nb];
}

double DGCell::Volume() const {
  GaussIntegrator gauss(entity);
  const int K = gauss.nbIntegrationPoints(0);
  double vol = 0.0;
  for (int k = 0; k < K; ++k) {
    double u, v, w, weight;
    gauss.iPoint(k, 0, u, v, w, weight);
    vol += std::fabs(mapping->detJac(u, v, w)) * weight;
  }
  return vol;
}

void DGCell::beginTimeStep(double t) { dofs->t = dofs->tprev = t; }

// ---------------------------------------------------------------------------
// Recovery block

void DGCell::write(std::ostream &os) const {
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const int n = functionSpace->size();
  os << functionSpace->order() << " ";
  for (int f = 0; f < nf; ++f)
    for (int j = 0; j < n; ++j) os << dofs->levels[0][f * nb + j] << " ";
}

void DGCell::write(KORA::mTextWriter &out) const {
  const int nf = dofs->nbFields, nb = dofs->nbFunctions;
  const int n = functionSpace->size();
  out.putInt(functionSpace->order());
  out.put(' ');
  const double *c0 = dofs->levels[0];
  for (int f = 0; f < nf; ++f)
    for (int j = 0; j < n; ++j) {
      out.putScientific(c0[f * nb + j]);
      out.put(' ');
    }
}

double *DGCell::restoreOrder(int p) {
  ++dgSolutionWrites;
  const int oldOrder = functionSpace->order();
  FunctionSpace *const oldSpace = functionSpace;
  // A shared space is exchanged for the one of order p; a space of the
  // cell's own changes its order. Either refuses an order beyond the basis
  // data.
  if (functionSpace->shared()) {
    functionSpace = sharedFunctionSpace(entity->getType(), p);
    if (!functionSpace) {
      functionSpace = oldSpace;
      throw std::string("DG cell: no shared function space for the element's kind");
    }
  } else {
    functionSpace->setOrder(p);
  }
  // The levels are replaced: the store's slices are this cell's no more.
  if (store) {
    // The values are copied out first: an orphaned store goes with its last
    // cell's release.
    CellStore *s = store;
    const std::size_t slot = storeSlot;
    leaveStore();
    s->release(slot);
  }
  const int nf = dofs->nbFields;
  const int n = functionSpace->size();
  DG_Dofs *fresh = nullptr;
  try {
    fresh = new DG_Dofs(6, nf, n);
  } catch (...) {
    if (oldSpace->shared())
      functionSpace = oldSpace;
    else
      functionSpace->setOrder(oldOrder);
    throw;
  }
  delete dofs;
  dofs = fresh;
  nbFcts = n;
  nbFieldCount = nf;
  coef0 = dofs->levels[0];
  if (p != oldOrder) {
    rhs.assign(static_cast<size_t>(nf) * n, 0.0);
    rebuildForOrder();
  }
  return dofs->levels[0];
}

void DGCell::read(std::istream &is) {
  int p = -1;
  if (!(is >> p)) throw std::string("DG cell recovery block: the polynomial order cannot be read");
  double *c0 = restoreOrder(p);
  const int total = dofs->nbFields * functionSpace->size();
  for (int i = 0; i < total; ++i)
    if (!(is >> c0[i]))
      throw std::string("DG cell recovery block: coefficient ") + std::to_string(i) + " of " +
          std::to_string(total) + " cannot be read";
}
