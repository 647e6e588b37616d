// Moment limiter for quadrilaterals (limiters 2 and 4).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "CpuClones.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGLimiters.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "Mapping.h"
#include "SHF.h"
#include "mEntity.h"

using KORA::mEntity;
using KORA::mVector;

namespace {

const ConservationLaw &contextLaw() {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("limiter: no conservation law");
  return *law;
}

int fieldsOf(const ConservationLaw &law, const DGCell *cell) {
  return std::min({law.nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
}


// Which reference axis of a quadrilateral (0 u, 1 v) runs along physical x
// and along y, and whether it runs backwards. Squares made by refinement may
// start at any corner; a cell whose edges are not parallel to x and y keeps
// u for x and v for y, both forwards.
struct Axes {
  int axis[2] = {0, 1};
  bool flip[2] = {false, false};
  bool parallel = false;  // edges along x and y
};

Axes axesOf(const DGCell *cell) {
  double x0, y0, xu, yu, xv, yv, z;
  const KORA::Mapping *m = cell->getMapping();
  m->eval(-1, -1, 0, x0, y0, z);
  m->eval(1, -1, 0, xu, yu, z);
  m->eval(-1, 1, 0, xv, yv, z);
  const double ux = xu - x0, uy = yu - y0, vx = xv - x0, vy = yv - y0;
  constexpr double kParallel = 1e-10;
  Axes a;
  if (std::fabs(uy) <= kParallel * std::fabs(ux) && std::fabs(vx) <= kParallel * std::fabs(vy)) {
    a.flip[0] = ux < 0.0;
    a.flip[1] = vy < 0.0;
    a.parallel = true;
  } else if (std::fabs(ux) <= kParallel * std::fabs(uy) && std::fabs(vy) <= kParallel * std::fabs(vx)) {
    a.axis[0] = 1;
    a.axis[1] = 0;
    a.flip[0] = vx < 0.0;
    a.flip[1] = uy < 0.0;
    a.parallel = true;
  }
  return a;
}

// The index of the moment of order q along reference axis a (0 u, 1 v).
inline int momentIndex(int q, int a) { return q == 0 ? 0 : q * q + a; }

// Whether the moment of order q changes sign on a reversed axis.
inline bool flipsAt(int q, bool reversed) { return reversed && (q % 2 == 1); }

}  // namespace

int momentNeighbourAxis(double dx, double dy) {
  // Centre offsets closer than this count as aligned.
  constexpr double kAligned = 1e-10;
  if (std::fabs(dy) <= kAligned && std::fabs(dx) > kAligned) return 0;
  if (std::fabs(dy) > kAligned && std::fabs(dx) <= kAligned) return 1;
  return -1;
}

namespace {

// The physical basis gradients of the cell at the Gauss points of the rule of
// its order, point after point (size per point); returns the point count.
int ruleBasisGradients(DGCell *cell, std::vector<mVector> &out, int &size) {
  KORA::GaussIntegrator gauss(cell->getEntity());
  const FunctionSpace *space = cell->getFunctionSpace();
  const int order = space->order();
  const int nbPoints = gauss.nbIntegrationPoints(order);
  size = space->size();
  out.resize(static_cast<std::size_t>(nbPoints) * size);
  std::vector<mVector> g(size);
  for (int k = 0; k < nbPoints; ++k) {
    double u, v, w, weight;
    gauss.iPoint(k, order, u, v, w, weight);
    space->grads(u, v, w, cell->getMapping(), g);
    std::copy(g.begin(), g.begin() + size, out.begin() + static_cast<std::ptrdiff_t>(k) * size);
  }
  return nbPoints;
}

// checkMonotonicity from the basis gradients of ruleBasisGradients.
void monotonicityFrom(DGCell *cell, const mVector *basis, int nbPoints, int size, bool *mu, bool *mv,
                      bool *mw) {
  const int n = fieldsOf(contextLaw(), cell);
  for (int f = 0; f < n; ++f) mu[f] = mv[f] = mw[f] = true;
  // Kept from call to call: 512 vectors made anew would cost more than the test.
  static std::vector<mVector> firstKept(ConservationLaw::kMaxFields), gradsKept(ConservationLaw::kMaxFields);
  mVector *first = firstKept.data();
  mVector *grads = gradsKept.data();
  for (int k = 0; k < nbPoints; ++k) {
    const std::span<const mVector> phi(basis + static_cast<std::ptrdiff_t>(k) * size, size);
    if (k == 0) {
      cell->dinterpolate(first, phi, DGCell::LEVEL0);
      continue;
    }
    cell->dinterpolate(grads, phi, DGCell::LEVEL0);
    for (int f = 0; f < n; ++f) {
      if (grads[f][0] * first[f][0] < 0.0) mu[f] = false;
      if (grads[f][1] * first[f][1] < 0.0) mv[f] = false;
      if (grads[f][2] * first[f][2] < 0.0) mw[f] = false;
    }
  }
}

}  // namespace

void DGMomentLimiterRegularCube::initTable(int nbFields, int p) {
  nbFields = std::clamp(nbFields, 0, kMaxFields);
  p = std::clamp(p, 0, kMaxOrder);
  for (int f = 0; f < nbFields; ++f)
    for (int d = 0; d < 3; ++d) {
      for (int k = 0; k < p; ++k) flag[f][k][d] = 0;
      flag[f][p][d] = 1;
    }
}

namespace {

std::uint64_t hashOf(const double *v, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  const unsigned char *b = reinterpret_cast<const unsigned char *>(v);
  for (std::size_t i = 0; i < n * sizeof(double); ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// Four doubles side by side, and the lane masks of their comparisons (all
// ones or all zeros): plain double arithmetic, lane by lane, the same
// operations in any instruction set. (Passed by reference: the helpers are
// made for every instruction set.)
typedef double Quad __attribute__((vector_size(32)));
typedef long long Lanes __attribute__((vector_size(32)));

inline bool anyOf(const Lanes &m) { return (m[0] | m[1] | m[2] | m[3]) != 0; }

// All ones in the lanes whose bit b is set, by a shift and a negation (with
// no lane comparison of integers, which the narrower lanes lack).
inline void bitSet(const Lanes &x, int b, Lanes &out) { out = -((x >> b) & 1); }

// |x| lane by lane, and whether it is at most the largest finite double (as
// std::isfinite): all ones in the lanes of finite values.
inline void absOf(const Quad &x, Quad &out) {
  const long long s = 0x7fffffffffffffffLL;
  out = reinterpret_cast<Quad>(reinterpret_cast<Lanes>(x) & Lanes{s, s, s, s});
}
inline void finiteOf(const Quad &x, Lanes &out) {
  const double big = std::numeric_limits<double>::max();
  Quad m;
  absOf(x, m);
  out = m <= Quad{big, big, big, big};
}

// The alignment of Quads where the wider lanes take them whole (the type's
// own is smaller where they do not), and room for n of them so aligned: local
// (of size localSize) when it is large enough, else room kept in spare from
// call to call.
constexpr std::size_t kQuadAlign = 32;
inline Quad *quadRoom(Quad *local, int localSize, int n, std::vector<double> &spare) {
  if (n <= localSize) return local;
  if (spare.size() < 4 * static_cast<std::size_t>(n) + 4) spare.resize(4 * static_cast<std::size_t>(n) + 4);
  const auto p = reinterpret_cast<std::uintptr_t>(spare.data());
  return reinterpret_cast<Quad *>((p + kQuadAlign - 1) & ~static_cast<std::uintptr_t>(kQuadAlign - 1));
}

// One direction's monotonicity test of a cell (see GradientTable): the
// values of its functions whose derivative is not zero at every point
// (function after function, the points side by side), their indices (then
// those of the others), their count, the function count and the point
// count; used is false when every derivative is zero.
struct SignTest {
  const double *g = nullptr;
  const int *columns = nullptr;
  int active = 0, size = 0, points = 0;
  bool used = false;
};

// What the steps of one limit call read.
struct StepRun {
  double *coefK;
  int nbK, n, top;
  const DGMomentLimiterRegularCube::Step *steps;
  int nbSteps;
  SignTest tests[2];
};

// checkMonotonicity of up to four fields in one direction, field l in lane l
// of each coefficient T[j]: the derivative sums of DGCell::dinterpolate at
// the points, each term after term. A function whose derivative is zero at
// every point adds 0 c_j to every sum: a zero, which changes no sum but the
// sign of a zero one, or, when c_j is not finite, not a number, which makes
// every sum one (and the test pass); those terms are taken first, together.
// same: all ones in the lanes where no product of the sum at a point with
// the one at the first point is negative. kPoints > 0 fixes the point count,
// kActive > 0 the count of functions in the sums.
template <int kPoints, int kActive>
inline __attribute__((always_inline)) void keepSign(const SignTest &test, const Quad *T, Lanes &same) {
  same = Lanes{-1, -1, -1, -1};
  if (!test.used || kPoints == 1) return;
  const int points = kPoints > 0 ? kPoints : test.points;
  if (points == 1) return;
  const int active = kActive > 0 ? kActive : test.active;
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  Quad start = zero;
  for (int j = active; j < test.size; ++j) start += zero * T[test.columns[j]];
  constexpr int kLocal = kPoints > 1 ? kPoints : 64;
  alignas(kQuadAlign) Quad local[kLocal];
  static thread_local std::vector<double> spare;  // beyond order 12 only
  Quad *sum = quadRoom(local, kLocal, points, spare);
  for (int k = 0; k < points; ++k) sum[k] = start;
  const double *g = test.g;
  for (int j = 0; j < active; ++j, g += points) {
    const Quad cj = T[test.columns[j]];
    for (int k = 0; k < points; ++k) sum[k] += Quad{g[k], g[k], g[k], g[k]} * cj;
  }
  Lanes negative = {0, 0, 0, 0};
  for (int k = 1; k < points; ++k) negative |= sum[k] * sum[0] < zero;
  same = ~negative;
}

// The steps of one limit call, four fields at a time side by side in lanes:
// a field's steps read and change its own coefficients alone (and the
// neighbours', which no step changes), so each lane takes its field's steps
// through the same operations as the others. Per lane: its flags (bit 2q + d
// for order q and direction d) as initTable sets them, and whether its
// field's monotonicity in x and y (bits 1 and 2) is known, from its current
// coefficients, and what it is. A test is taken for every lane when one
// needs it; its answer is kept where it was needed.
template <bool kMonotone, int kPoints, int kActive>
inline __attribute__((always_inline)) void takeSteps(const StepRun &run) {
  using Step = DGMomentLimiterRegularCube::Step;
  const int nbK = run.nbK;
  const Lanes none = {0, 0, 0, 0};
  const Quad zero = {0.0, 0.0, 0.0, 0.0};
  alignas(kQuadAlign) Quad local[16];
  static thread_local std::vector<double> spare;  // beyond order 3 only
  Quad *T = quadRoom(local, 16, nbK, spare);
  for (int first = 0; first < run.n; first += 4) {
    const int lanes = std::min(4, run.n - first);
    double *c[4];
    for (int l = 0; l < 4; ++l) c[l] = run.coefK + static_cast<std::ptrdiff_t>(first + std::min(l, lanes - 1)) * nbK;
    if (lanes == 4)
      for (int j = 0; j < nbK; ++j) T[j] = Quad{c[0][j], c[1][j], c[2][j], c[3][j]};
    else
      for (int j = 0; j < nbK; ++j)
        for (int l = 0; l < 4; ++l) T[j][l] = l < lanes ? c[l][j] : 0.0;
    const long long top = 3LL << (2 * run.top);
    Lanes flags = {0, 0, 0, 0}, known = none, mono = none;
    for (int l = 0; l < lanes; ++l) flags[l] = top;
    for (const Step *s = run.steps, *end = run.steps + run.nbSteps; s != end; ++s) {
      const long long flagBit = 1LL << (2 * s->q + s->dir);
      Lanes go;
      bitSet(flags, 2 * s->q + s->dir, go);
      const int compared = s->fields - first;  // lanes the step compares
      if (compared < 4)
        for (int l = std::max(compared, 0); l < 4; ++l) go[l] = 0;
      if (!anyOf(go)) continue;
      const long long bit = 1LL << s->dir;
      // Moments along the side's direction: reversed axes change their sign.
      const Quad a = s->flipTarget ? -T[s->target] : T[s->target];
      const double *N = s->neighbour->coef0 + s->lowerN + static_cast<std::ptrdiff_t>(first) * s->nbFcts;
      const std::ptrdiff_t nbN = s->nbFcts;
      Quad other = zero;
      if (compared >= 4)
        other = Quad{N[0], N[nbN], N[2 * nbN], N[3 * nbN]};
      else
        for (int l = 0; l < compared; ++l) other[l] = N[l * nbN];
      if (s->flipLowerN) other = -other;
      const Quad b = ((s->flipLower ? -T[s->lower] : T[s->lower]) - other) * s->scale;
      Quad absA, absB;
      absOf(a, absA);
      absOf(b, absB);
      const Lanes negative = a * b < zero, keeps = ~negative & (absB > absA);
      if constexpr (kMonotone) {
        Lanes isKnown;
        bitSet(known, s->dir, isKnown);
        const Lanes unknown = go & ~isKnown;
        if (anyOf(unknown)) {
          // A moment that minmod leaves as it is, where the test can wait.
          Lanes waits = unknown & keeps;
          if (s->wait == 2) {
            Lanes finite;
            finiteOf(T[s->across], finite);
            waits &= finite;
          } else if (s->wait != 1) {
            waits = none;
          }
          const Lanes need = unknown & ~waits;
          if (anyOf(need)) {
            Lanes same;
            keepSign<kPoints, kActive>(run.tests[s->dir], T, same);
            known |= need & bit;
            mono = (mono & ~(need & bit)) | (need & same & bit);
          }
          go &= ~waits;
        }
        Lanes monotoneBit;
        bitSet(mono, s->dir, monotoneBit);
        const Lanes isMono = go & monotoneBit;
        flags &= ~(isMono & flagBit);
        go &= ~isMono;
      }
      // minmod in the lanes that take it: 0 for opposite signs, b unless
      // |b| > |a| (then nothing changes).
      const Lanes change = go & ~keeps;
      if (!anyOf(change)) continue;
      const Quad after =
          reinterpret_cast<Quad>((change & ~negative & reinterpret_cast<Lanes>(b)) | (~change & reinterpret_cast<Lanes>(a)));
      T[s->target] = s->flipTarget ? -after : after;
      flags |= change & (1LL << (2 * (s->q - 1) + s->dir));
      if constexpr (kMonotone) {
        // The tests whose answer the change may change are taken anew.
        Lanes finiteBefore, finiteAfter;
        finiteOf(a, finiteBefore);
        finiteOf(after, finiteAfter);
        const Lanes finiteness = finiteBefore ^ finiteAfter;
        known &= ~(change & (static_cast<long long>(s->inSums) | (finiteness & static_cast<long long>(s->startOnly))));
      }
    }
    for (int j = 0; j < nbK; ++j)
      for (int l = 0; l < lanes; ++l) c[l][j] = T[j][l];
  }
}

// Made for processors with the wider lanes and for any other; neither fuses
// a product with a sum, so both give the same bits.
DG_CLONES_AVX2
void runSteps(const StepRun &run, bool monotone) {
  if (!monotone) return takeSteps<false, 1, 0>(run);
  const SignTest &x = run.tests[0], &y = run.tests[1];
  const int points = x.used ? x.points : y.points;
  // Tensor-product bases of orders 1 to 3 on the rules of their orders: in
  // each direction, the functions of degree 1 and above in it.
  const int active = x.used && y.used && x.active == y.active ? x.active : 0;
  switch (points) {
  case 1: return takeSteps<true, 1, 0>(run);
  case 4: return active == 2 ? takeSteps<true, 4, 2>(run) : takeSteps<true, 4, 0>(run);
  case 9: return active == 6 ? takeSteps<true, 9, 6>(run) : takeSteps<true, 9, 0>(run);
  case 16: return active == 12 ? takeSteps<true, 16, 12>(run) : takeSteps<true, 16, 0>(run);
  default: return takeSteps<true, 0, 0>(run);
  }
}

}  // namespace

DGMomentLimiterRegularCube::KeptCell &DGMomentLimiterRegularCube::keptCell(
    DGCell *cell, std::span<const LimiterFaceTable::Face> faces) {
  if (!keptAny || keptEpoch != faceTable.epoch()) {
    keptCells.clear();
    keptSides.clear();
    gradientTables.clear();
    gradientValues.clear();
    gradientColumns.clear();
    gradientIndex.clear();
    columnUse.clear();
    keptSteps.clear();
    keptEpoch = faceTable.epoch();
    keptAny = true;
  }
  const std::size_t e = faceTable.entry();
  if (e >= keptCells.size()) keptCells.resize(e + 1);
  KeptCell &k = keptCells[e];
  if (k.firstSide < 0 || k.nbSides != static_cast<int>(faces.size())) {
    k.type = cell->getEntity()->getType();
    k.order = cell->getFunctionSpace()->order();
    k.firstSide = static_cast<int>(keptSides.size());
    k.nbSides = static_cast<int>(faces.size());
    k.gradients = -1;
    k.firstStep = -1;
    keptSides.resize(keptSides.size() + faces.size());
  } else if (k.sidesAt == dgInterfaceGeneration) {
    return k;
  }
  // An interface cell made, replaced or checked since is seen as it is.
  Side *sides = keptSides.data() + k.firstSide;
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (!sides[i].known || sides[i].face != faces[i].cell) {
      findSide(cell, faces[i], sides[i]);
      k.firstStep = -1;
    }
  k.sidesAt = dgInterfaceGeneration;
  return k;
}

void DGMomentLimiterRegularCube::findSide(DGCell *cell, const LimiterFaceTable::Face &face, Side &side) {
  side = Side{};
  side.known = true;
  DGBoundaryCell *fc = face.cell;
  side.face = fc;
  if (!fc) return;
  mEntity *element = cell->getEntity();
  mEntity *other = (fc->left != element) ? fc->left : fc->right;
  DGCell *neighbour = other ? dgCellOf(other) : nullptr;
  if (!neighbour || neighbour == cell) return;
  side.neighbour = neighbour;
  // Legendre moments compare with another quadrilateral's only: a triangle
  // beside it (a mesh of both kinds) is no neighbour along x or y.
  if (element->getType() != mEntity::QUAD || other->getType() != mEntity::QUAD) return;
  // The geometry of limitQuad, in the same operations.
  double K[4], N[4], z;
  cell->getMapping()->eval(-1, -1, 0, K[0], K[1], z);
  cell->getMapping()->eval(1, 1, 0, K[2], K[3], z);
  neighbour->getMapping()->eval(-1, -1, 0, N[0], N[1], z);
  neighbour->getMapping()->eval(1, 1, 0, N[2], N[3], z);
  // Widths are physical: corners (-1,-1) and (1,1) may lie either way round.
  const bool parallel = axesOf(cell).parallel;
  const double hx = parallel ? std::fabs(K[2] - K[0]) : K[2] - K[0];
  const double hy = parallel ? std::fabs(K[3] - K[1]) : K[3] - K[1];
  const double dx = 0.5 * (K[0] + K[2] - N[0] - N[2]);
  const double dy = 0.5 * (K[1] + K[3] - N[1] - N[3]);
  const int axis = momentNeighbourAxis(dx, dy);
  const bool alongX = axis == 0, alongY = axis == 1;
  if (alongX) {
    side.dir = 0;
    side.ratio = hx / dx;
  } else if (alongY) {
    side.dir = 1;
    side.ratio = hy / dy;
  }
  if (side.dir >= 0) {
    const Axes a = axesOf(neighbour);
    side.axisN = a.axis[side.dir];
    side.flipN = a.flip[side.dir];
  }
}

int DGMomentLimiterRegularCube::gradientTable(DGCell *cell) {
  std::vector<mVector> basis;
  int size = 0;
  const int nbPoints = ruleBasisGradients(cell, basis, size);
  GradientTable t{gradientValues.size(), nbPoints, size, {false, false, false}, {}, {}, {}, 0};
  for (const mVector &g : basis)
    for (int d = 0; d < 3; ++d)
      if (g[d] != 0.0) t.used[d] = true;
  // A direction whose gradients are all zero gives zero derivatives, whose
  // products never clear a flag: it is not stored.
  // Direction after direction, function after function, the values at every
  // point: the sums of all points then go on side by side.
  std::vector<double> values;
  for (int d = 0; d < 3; ++d)
    if (t.used[d])
      for (int j = 0; j < size; ++j)
        for (int k = 0; k < nbPoints; ++k) values.push_back(basis[static_cast<std::size_t>(k) * size + j][d]);
  const std::uint64_t h = hashOf(values.data(), values.size()) ^ (static_cast<std::uint64_t>(size) << 1) ^
                          (static_cast<std::uint64_t>(nbPoints) << 20) ^ (t.used[0] + 2 * t.used[1] + 4 * t.used[2]);
  std::vector<int> &same = gradientIndex[h];
  for (int i : same) {
    const GradientTable &o = gradientTables[i];
    if (o.nbPoints == nbPoints && o.size == size && o.used[0] == t.used[0] && o.used[1] == t.used[1] &&
        o.used[2] == t.used[2] &&
        std::equal(values.begin(), values.end(), gradientValues.begin() + static_cast<std::ptrdiff_t>(o.offset)))
      return i;
  }
  gradientValues.insert(gradientValues.end(), values.begin(), values.end());
  t.use = columnUse.size();
  columnUse.resize(columnUse.size() + 2 * static_cast<std::size_t>(size), kNoPart);
  // Per direction x and y, the sign test's copy: only the functions whose
  // derivative is not zero at every point (their indices first in the column
  // list, those of the others after them).
  for (int d = 0; d < 2; ++d) {
    t.compact[d] = gradientValues.size();
    t.columns[d] = static_cast<int>(gradientColumns.size());
    t.active[d] = 0;
    if (!t.used[d]) continue;
    const std::size_t block = static_cast<std::size_t>(t.used[0] && d == 1) * size * nbPoints;
    std::vector<int> zero;
    for (int j = 0; j < size; ++j) {
      const auto column = values.begin() + static_cast<std::ptrdiff_t>(block + static_cast<std::size_t>(j) * nbPoints);
      if (std::all_of(column, column + nbPoints, [](double v) { return v == 0.0; })) {
        zero.push_back(j);
        columnUse[t.use + static_cast<std::size_t>(d) * size + j] = kStartOnly;
        continue;
      }
      columnUse[t.use + static_cast<std::size_t>(d) * size + j] = kInSums;
      gradientColumns.push_back(j);
      gradientValues.insert(gradientValues.end(), column, column + nbPoints);
      ++t.active[d];
    }
    gradientColumns.insert(gradientColumns.end(), zero.begin(), zero.end());
  }
  gradientTables.push_back(t);
  same.push_back(static_cast<int>(gradientTables.size()) - 1);
  return same.back();
}

// A moment of an order above the table would be kept as it is.
static_assert(DGMomentLimiterRegularCube::kMaxOrder >= SHF::maxQuadOrder,
              "the moment limiter's flags must reach the highest order of the quadrilateral basis");

bool DGMomentLimiterRegularCube::limitsKind(int type) const { return type == mEntity::QUAD; }

void DGMomentLimiterRegularCube::limit(DGCell *cell) {
  const ConservationLaw &law = contextLaw();
  const std::span<const LimiterFaceTable::Face> faces = faceTable.faces(cell);
  KeptCell &kept = keptCell(cell, faces);
  // Hexahedra are not limited; nor are the other kinds.
  if (kept.type != mEntity::QUAD) return;
  const int top = std::min(kept.order, kMaxOrder);
  const int n = std::min({law.nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
  limiting = cell;
  currentGradients = nullptr;
  if (monotone) {
    if (kept.gradients < 0) kept.gradients = gradientTable(cell);
    currentGradients = &gradientTables[kept.gradients];
  }
  // What the cells a few places on in the order will read of their
  // neighbours, asked for ahead (hints only): the cells, then their coefficients.
  const std::size_t e = faceTable.entry();
  for (std::size_t ahead : {e + 6, e + 3}) {
    if (ahead >= keptCells.size() || keptCells[ahead].firstSide < 0) continue;
    const KeptCell &k = keptCells[ahead];
    for (const Side *s = keptSides.data() + k.firstSide, *end = s + k.nbSides; s != end; ++s) {
      const DGCell *N = s->neighbour;
      if (!N) continue;
      if (ahead == e + 6) {
        __builtin_prefetch(&N->coef0);
        continue;
      }
      const char *block = reinterpret_cast<const char *>(N->coef0);
      const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(N->nbFcts) * N->nbFieldCount;
      for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(block + b);
    }
  }
  if (kept.firstStep < 0 || kept.nbFields != n) makeSteps(cell, kept, n, top);
  StepRun run{cell->coef0, cell->nbFcts, n, top, keptSteps.data() + kept.firstStep, kept.nbSteps, {}};
  if (const GradientTable *t = currentGradients)
    for (int d = 0; d < 2; ++d)
      run.tests[d] = {gradientValues.data() + t->compact[d], gradientColumns.data() + t->columns[d], t->active[d],
                      t->size, t->nbPoints, t->used[d]};
  const CellIntegralKeeper integral(cell, n);
  runSteps(run, monotone);
  integral.restore(cell);
  currentGradients = nullptr;
  limiting = nullptr;
}

// The steps of limit, order after order from the highest down, side after
// side in the element's order: the sides with a neighbour along x or y that
// carries the compared moment, each neighbour read once. They depend on the
// cell's sides, order and gradient table alone, and are kept with them.
void DGMomentLimiterRegularCube::makeSteps(DGCell *cell, KeptCell &kept, int n, int top) {
  kept.firstStep = static_cast<int>(keptSteps.size());
  kept.nbFields = n;
  const Side *sides = keptSides.data() + kept.firstSide;
  const int nbK = cell->nbFcts;
  int last[2] = {-1, -1};
  for (int i = 0; i < kept.nbSides; ++i)
    if (sides[i].neighbour && sides[i].dir >= 0) last[sides[i].dir] = i;
  const GradientTable *t = currentGradients;
  const Axes axes = axesOf(cell);
  for (int q = top; q >= 1; --q) {
    // The cell's moments along x and y (d), on its own axes.
    const int target[2] = {momentIndex(q, axes.axis[0]), momentIndex(q, axes.axis[1])};
    const int lower[2] = {momentIndex(q - 1, axes.axis[0]), momentIndex(q - 1, axes.axis[1])};
    for (int i = 0; i < kept.nbSides; ++i) {
      const Side &side = sides[i];
      if (!side.neighbour || side.dir < 0) continue;
      const int d = side.dir;
      const DGCell *N = side.neighbour;
      const int lowerN = momentIndex(q - 1, side.axisN);
      if (target[d] >= nbK || lowerN >= N->nbFcts) continue;
      Step &s = keptSteps.emplace_back();
      s.neighbour = N;
      s.nbFcts = N->nbFcts;
      s.fields = std::min(n, N->nbFieldCount);
      s.target = target[d];
      s.lower = lower[d];
      s.lowerN = lowerN;
      s.flipTarget = flipsAt(q, axes.flip[d]);
      s.flipLower = flipsAt(q - 1, axes.flip[d]);
      s.flipLowerN = flipsAt(q - 1, side.flipN);
      s.across = target[1 - d];
      s.q = q;
      s.dir = d;
      s.scale = side.ratio / (2.0 * q - 1.0);
      // Between a side and the next one of its direction, at one order, only
      // the moment across can change. Where it takes no part in the side's
      // test (or only through its being finite, and is finite), a test left
      // out on the side would give the next side's answer or one that lets
      // the next side off. On the last side the test can always wait: the
      // flag it clears is not read again.
      unsigned char use = kNoPart;
      if (t && s.across < nbK && s.across < t->size)
        use = columnUse[t->use + static_cast<std::size_t>(d) * t->size + s.across];
      s.wait = last[d] == i || use == kNoPart ? 1 : use == kStartOnly ? 2 : 0;
      s.inSums = s.startOnly = 0;
      if (t && s.target < t->size)
        for (int e = 0; e < 2; ++e) {
          const unsigned char u = columnUse[t->use + static_cast<std::size_t>(e) * t->size + s.target];
          if (u == kInSums) s.inSums |= static_cast<unsigned char>(1u << e);
          if (u == kStartOnly) s.startOnly |= static_cast<unsigned char>(1u << e);
        }
    }
  }
  kept.nbSteps = static_cast<int>(keptSteps.size()) - kept.firstStep;
}

const double *DGMomentLimiterRegularCube::corners(DGCell *cell) {
  // Corners of the cells met in one limit call; a cell's mapping never changes.
  if (limiting && cornerGeneration == dgCellGeneration) {
    for (int k = 0; k < nbCorners; ++k)
      if (cornerCells[k] == cell) return cornerValues[k];
  }
  if (!limiting || cornerGeneration != dgCellGeneration || nbCorners == kCornerSlots) {
    nbCorners = 0;
    cornerGeneration = dgCellGeneration;
  }
  double *v = cornerValues[nbCorners];
  double z;
  cell->getMapping()->eval(-1, -1, 0, v[0], v[1], z);
  cell->getMapping()->eval(1, 1, 0, v[2], v[3], z);
  cornerCells[nbCorners++] = cell;
  return v;
}

void DGMomentLimiterRegularCube::limitQuad(DGBoundaryCell *face, DGCell *K, DGCell *N, int q) {
  (void)face;
  if (q < 1 || q > kMaxOrder) return;
  if (N->getEntity()->getType() != mEntity::QUAD) return;  // as findSide
  const int fieldsK = fieldsOf(contextLaw(), K);
  const double *cK = corners(K);
  const double xc1 = cK[0], yc1 = cK[1], xc2 = cK[2], yc2 = cK[3];
  const double *cNb = corners(N);
  const double xn1 = cNb[0], yn1 = cNb[1], xn2 = cNb[2], yn2 = cNb[3];
  const Axes axesK = axesOf(K), axesN = axesOf(N);
  // Widths are physical: corners (-1,-1) and (1,1) may lie either way round.
  const double hx = axesK.parallel ? std::fabs(xc2 - xc1) : xc2 - xc1;
  const double hy = axesK.parallel ? std::fabs(yc2 - yc1) : yc2 - yc1;
  const double dx = 0.5 * (xc1 + xc2 - xn1 - xn2);
  const double dy = 0.5 * (yc1 + yc2 - yn1 - yn2);
  const int axis = momentNeighbourAxis(dx, dy);
  const bool alongX = axis == 0, alongY = axis == 1;
  if (!alongX && !alongY) return;
  const int dir = alongX ? 0 : 1;
  const double ratio = alongX ? hx / dx : hy / dy;

  const int n = std::min(fieldsK, N->nbFieldCount);
  // The monotonicity of every field, from the current coefficients.
  bool ownMu[ConservationLaw::kMaxFields], ownMv[ConservationLaw::kMaxFields], ownMw[ConservationLaw::kMaxFields];
  const bool *mono = alongX ? ownMu : ownMv;
  if (monotone) checkMonotonicity(K, ownMu, ownMv, ownMw);

  const int nbK = K->nbFcts;
  const int nbN = N->nbFcts;
  double *coefK = K->coef0;
  const double *coefN = N->coef0;
  // The moment being limited and the lower moments it is compared with, on
  // each cell's own axis along dir; a reversed axis changes the sign of the
  // odd orders.
  const int target = momentIndex(q, axesK.axis[dir]);
  const int lower = momentIndex(q - 1, axesK.axis[dir]);
  const int lowerN = momentIndex(q - 1, axesN.axis[dir]);
  if (target >= nbK || lowerN >= nbN) return;
  const bool flipTarget = flipsAt(q, axesK.flip[dir]);
  const bool flipLower = flipsAt(q - 1, axesK.flip[dir]);
  const bool flipLowerN = flipsAt(q - 1, axesN.flip[dir]);
  const double scale = ratio / (2.0 * q - 1.0);
  for (int f = 0; f < n; ++f) {
    if (!flag[f][q][dir]) continue;
    if (monotone && mono[f]) {
      flag[f][q][dir] = 0;
      continue;
    }
    const double own = flipLower ? -coefK[f * nbK + lower] : coefK[f * nbK + lower];
    const double theirs = flipLowerN ? -coefN[f * nbN + lowerN] : coefN[f * nbN + lowerN];
    const double b = (own - theirs) * scale;
    double &moment = coefK[f * nbK + target];
    double along = flipTarget ? -moment : moment;
    if (minmod(along, b)) {
      moment = flipTarget ? -along : along;
      flag[f][q - 1][dir] = 1;
    }
  }
}

void DGMomentLimiterRegularCube::limitHex(DGCell *cell, DGCell *neighbour, int q) {
  (void)cell;
  (void)neighbour;
  (void)q;
}

void checkMonotonicity(DGCell *cell, bool *mu, bool *mv, bool *mw) {
  std::vector<mVector> basis;
  int size = 0;
  const int nbPoints = ruleBasisGradients(cell, basis, size);
  monotonicityFrom(cell, basis.data(), nbPoints, size, mu, mv, mw);
}

void checkExpansion(DGCell *cell, bool *mu, bool *mv, bool *mw) {
  const int n = fieldsOf(contextLaw(), cell);
  for (int f = 0; f < n; ++f) mu[f] = mv[f] = mw[f] = true;
}
