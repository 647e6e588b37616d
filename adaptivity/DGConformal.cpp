// Conformal remeshing of the DG discretisation: the nodal metric built from
// the solution, the hand-off to the mesh adaptation library and the transfer
// of the solution onto every element a local modification creates.

#include "DGConformal.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "AdaptUtil.h"
#include "ConformalAdapter.h"
#include "ConservationLaw.h"
#include "DGAdaptation.h"
#include "DGAnalysis.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGCellFieldEvaluator.h"
#include "DGNodalRecovery.h"
#include "DGParameters.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "Mapping.h"
#include "MeshEpoch.h"
#include "KORA_Util.h"
#include "Octree.h"
#include "RepeatedMessage.h"
#include "RunInterrupt.h"
#include "mAttachableDataContainer.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"
#include "metricField.h"

using KORA::mEntity;
using KORA::mMesh;
using KORA::mVector;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

// Smallest cell volume that is projected, relative to the cube (square) of
// the cell's longest edge so that a mesh in any unit is treated alike, and
// the largest relative change of the covered volume that passes without a
// message.
constexpr double kSmallestVolume = 1e-12;
constexpr double kVolumeTolerance = 1e-6;

// The longest edge of an element raised to its dimension: the volume of a
// sound element of that size, up to a shape factor.
double sizeVolume(mEntity *e, int d) {
  const int n = e->size(0);
  double longest2 = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const KORA::mPoint a = static_cast<KORA::mVertex *>(e->get(0, i))->point();
      const KORA::mPoint b = static_cast<KORA::mVertex *>(e->get(0, j))->point();
      const double dx = a(0) - b(0), dy = a(1) - b(1), dz = a(2) - b(2);
      longest2 = std::max(longest2, dx * dx + dy * dy + dz * dz);
    }
  // pow(x, 1) is x: a triangle's needs no call.
  return d == 2 ? longest2 : std::pow(longest2, 0.5 * d);
}

// A row of a nodal metric says a size (its length) along a direction; a row
// of length 0 (an eigenvalue of exactly 0 that nothing replaced) says
// neither, and a metric with a zero size would be refused, leaving the vertex
// without one. Such a row is given a direction orthogonal to the others and
// the largest size the vertex asks for elsewhere (hmax when it asks none):
// where the solution has no curvature the size is as coarse as the vertex
// allows.
void completeFrame(mVector e[3], double h[3], double hmax) {
  double largest = 0.0;
  for (int i = 0; i < 3; ++i)
    if (h[i] > largest) largest = h[i];
  const double fill = largest > 0.0 ? largest : hmax;
  const mVector axes[3] = {mVector(1, 0, 0), mVector(0, 1, 0), mVector(0, 0, 1)};
  for (int i = 0; i < 3; ++i) {
    if (h[i] > 0.0) continue;
    // Gram-Schmidt of the coordinate axes against the directions known so
    // far; the axis that keeps the most of itself is taken.
    mVector best(0, 0, 0);
    for (const mVector &a : axes) {
      mVector c = a;
      for (int j = 0; j < 3; ++j)
        if (j != i && h[j] > 0.0) c = c - e[j] * (c * e[j]);
      if (c.length() > best.length()) best = c;
    }
    best.normalize();
    e[i] = best;
    h[i] = fill;
  }
}

// The solution of the removed cells seen as a field: the values of the first
// cell that holds the point. A cell holds the point when the point lies in
// its bounding box widened by 1e-4 and the inverted reference point lies in
// the reference element (the mapping's interior test); a cell's box is taken
// once, when a point first reaches the cell, instead of once per point and
// cell. A point that no cell holds is handed to the cells' own evaluator,
// which reports it and takes the nearest cell; that evaluator is made only
// then. One operation removes a few cells: their records live in one array
// kept from one operation to the next (the operations do not nest).
class RemovedCells : public FieldEvaluator {
 public:
  RemovedCells() : sources_(kept()) { sources_.clear(); }
  RemovedCells(const RemovedCells &) = delete;
  RemovedCells &operator=(const RemovedCells &) = delete;
  void add(DGCell *c) {
    Source s;
    s.cell = c;
    sources_.push_back(s);
    order_ = std::max(order_, c->getFunctionSpace()->order());
  }
  bool empty() const { return sources_.empty(); }
  void eval(const KORA::mPoint &p, double t, double *values) const override {
    constexpr double eps = 1.e-4;
    for (Source &s : sources_) {
      if (!s.hasBox) {
        s.cell->getMapping()->boundingBox(s.lo, s.hi);
        s.hasBox = true;
      }
      bool outside = false;
      for (int i = 0; i < 3; ++i)
        if (p(i) > s.hi(i) + eps || p(i) < s.lo(i) - eps) outside = true;
      if (outside) continue;
      const KORA::Mapping *m = s.cell->getMapping();
      double u, v, w;
      m->invert(p(0), p(1), p(2), u, v, w);
      if (!m->inReferenceElement(u, v, w)) continue;
      s.cell->interpolate(u, v, w, values);
      return;
    }
    if (!fallback_) {
      fallback_ = std::make_unique<DGCellFieldEvaluator>();
      for (const Source &s : sources_) fallback_->addCell(s.cell);
    }
    fallback_->eval(p, t, values);
  }
  // The largest order of the cells' spaces (0 without cells), as the cells'
  // own evaluator gives it.
  int order() const override { return order_; }

 private:
  struct Source {
    DGCell *cell;
    KORA::mPoint lo, hi;
    bool hasBox = false;
  };
  static std::vector<Source> &kept() {
    static thread_local std::vector<Source> sources;
    return sources;
  }
  std::vector<Source> &sources_;
  int order_ = 0;
  mutable std::unique_ptr<DGCellFieldEvaluator> fallback_;
};

// A set of cells by open addressing (linear probing, erased slots marked):
// one adaptation makes and removes thousands of cells, each a look-up
// without a heap node.
class CellSet {
 public:
  void insert(const DGCell *c) {
    if (2 * (live_ + erased_ + 1) > slots_.size()) rehash();
    std::size_t k = home(c), free = kNone;
    for (; slots_[k] != kEmpty; k = next(k)) {
      if (slots_[k] == c) return;
      if (slots_[k] == erasedMark() && free == kNone) free = k;
    }
    if (free != kNone) {
      --erased_;
      k = free;
    }
    slots_[k] = c;
    ++live_;
  }
  void erase(const DGCell *c) {
    if (slots_.empty()) return;
    for (std::size_t k = home(c); slots_[k] != kEmpty; k = next(k))
      if (slots_[k] == c) {
        slots_[k] = erasedMark();
        --live_;
        ++erased_;
        return;
      }
  }
  bool contains(const DGCell *c) const {
    if (slots_.empty()) return false;
    for (std::size_t k = home(c); slots_[k] != kEmpty; k = next(k))
      if (slots_[k] == c) return true;
    return false;
  }

 private:
  static constexpr std::size_t kNone = ~std::size_t(0);
  // No cell lies at address 0 or 1.
  static constexpr const DGCell *kEmpty = nullptr;
  static const DGCell *erasedMark() { return reinterpret_cast<const DGCell *>(std::uintptr_t{1}); }
  std::size_t home(const DGCell *c) const {
    const auto a = reinterpret_cast<std::uintptr_t>(c) >> 4;
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  std::size_t next(std::size_t k) const { return (k + 1) & (slots_.size() - 1); }
  // At least four slots per live cell after the move.
  void rehash() {
    int bits = 6;
    while ((std::size_t(1) << bits) < 4 * (live_ + 1)) ++bits;
    std::vector<const DGCell *> old(std::size_t(1) << bits, kEmpty);
    old.swap(slots_);  // `old` now holds the slots before the move
    bits_ = bits;
    live_ = erased_ = 0;
    for (const DGCell *c : old)
      if (c != kEmpty && c != erasedMark()) insert(c);
  }
  std::vector<const DGCell *> slots_;
  std::size_t live_ = 0, erased_ = 0;
  int bits_ = 0;
};

// The cells the adaptation under way has made and not yet removed again: the
// elements whose interface cells are built anew once it is done. Set only for
// the length of DGAnalysis::conformalAdaptation.
CellSet *madeCells = nullptr;

class MadeCellsRecord {
 public:
  MadeCellsRecord() { madeCells = &cells_; }
  ~MadeCellsRecord() { madeCells = nullptr; }
  MadeCellsRecord(const MadeCellsRecord &) = delete;
  MadeCellsRecord &operator=(const MadeCellsRecord &) = delete;
  bool holds(const DGCell *c) const { return c && cells_.contains(c); }

 private:
  CellSet cells_;
};

// Drops the interface cell of every face of an element whose cell the
// adaptation made: the next cell set-up builds those afresh. Vertices do not
// move, so a face between two elements the adaptation left alone lies between
// the same two cells as before, and keeps its points (the set-up checks it).
// The leaves are walked in the table's order, as mesh.begin(d) gives them;
// each element's cell record (the look-up reads its type) is asked for
// ahead, since a large mesh's cells lie in memory in another order.
void dropFacesOfMadeCells(mMesh &mesh, const MadeCellsRecord &made) {
  const int d = mesh.getDim();
  if (d < 1) return;
  KORA::walkPrefetched(
      mesh.beginall(d), mesh.endall(d),
      [](mEntity *e) {
        if (const void *slot = e->getFastData()) KORA::prefetchLines(slot);
      },
      [](mEntity *) {},
      [&](mEntity *e) {
        if (!KORA::isLeaf(e) || !made.holds(dgCellOf(e))) return;
        const int n = e->size(d - 1);
        for (int i = 0; i < n; ++i) {
          mEntity *f = e->get(d - 1, i);
          if (f && f->getFastData()) f->deleteFastData();
        }
      });
}

// The range of the solution the removed cells carry, field by field, and
// the bound it puts on the new cells. An L2 projection onto a new element
// that straddles a jump of the old solution overshoots it (a step from 0 to
// 1 along a median of a triangle projects to vertex values of -0.5, 0.5 and
// 1.5), and one adaptation projects again and again from cells it made
// itself: near a shock the overshoots grow into negative densities and
// pressures. A new cell's solution is therefore scaled about its mean,
// field by field, until its values at the lattice points of its order (for
// order 1 its vertices, where a linear field takes its extremes) lie in the
// range the removed cells take at theirs. The mean, and with it the
// integral, is kept; a projection that stays in the range is left as it is.
class RemovedRange {
 public:
  // A law of more fields than the scratch arrays hold is not bounded.
  explicit RemovedRange(int nbFields) : n_(nbFields <= ConservationLaw::kMaxFields ? nbFields : 0) {
    std::fill(lo_, lo_ + n_, std::numeric_limits<double>::infinity());
    std::fill(hi_, hi_ + n_, -std::numeric_limits<double>::infinity());
  }
  void widen(const DGCell *c) {
    if (n_ == 0 || c->getCoefficients()->nbFields != n_) return;
    widened_ = true;
    double v[ConservationLaw::kMaxFields];
    for (const std::vector<double> &phi : latticeBasis(c)) {
      c->interpolate(v, phi);
      for (int f = 0; f < n_; ++f) {
        lo_[f] = std::min(lo_[f], v[f]);
        hi_[f] = std::max(hi_[f], v[f]);
      }
    }
  }
  void bound(DGCell *c) const {
    DG_Dofs *dofs = c->getCoefficients();
    const int nb = dofs->nbFunctions;
    if (!widened_ || nb < 2 || dofs->nbFields != n_) return;
    double *coef = dofs->levels[0];
    // The largest factor of each field's non-constant part that keeps every
    // lattice value in the range (1: left as it is).
    double theta[ConservationLaw::kMaxFields], v[ConservationLaw::kMaxFields];
    std::fill(theta, theta + n_, 1.0);
    for (const std::vector<double> &phi : latticeBasis(c)) {
      c->interpolate(v, phi);
      for (int f = 0; f < n_; ++f) {
        const double mean = coef[f * nb];
        if (v[f] > hi_[f]) theta[f] = std::min(theta[f], std::max(0.0, (hi_[f] - mean) / (v[f] - mean)));
        else if (v[f] < lo_[f]) theta[f] = std::min(theta[f], std::max(0.0, (lo_[f] - mean) / (v[f] - mean)));
      }
    }
    for (int f = 0; f < n_; ++f)
      if (theta[f] < 1.0)
        for (int j = 1; j < nb; ++j) coef[f * nb + j] *= theta[f];
  }

 private:
  // The cell's basis at the points (i, j, k) / p, i + j + k <= p, of its
  // reference simplex (k = 0 for a triangle), p its order, in that order.
  // The cells of one adaptation share one space or a few: the values of the
  // last space asked for are kept (the space's own values at those points).
  static const std::vector<std::vector<double>> &latticeBasis(const DGCell *c) {
    struct Kept {
      const FunctionSpace *space = nullptr;
      const std::type_info *family = nullptr;
      int order = -1, size = -1, dim = -1;
      std::vector<std::vector<double>> phi;
    };
    static thread_local Kept kept;
    const FunctionSpace *s = c->getFunctionSpace();
    const int dim = c->getEntity()->getLevel();
    if (kept.space == s && *kept.family == typeid(*s) && kept.order == s->order() && kept.size == s->size() &&
        kept.dim == dim)
      return kept.phi;
    kept.space = s;
    kept.family = &typeid(*s);
    kept.order = s->order();
    kept.size = s->size();
    kept.dim = dim;
    kept.phi.clear();
    const int p = std::max(1, s->order());
    const int kTop = dim == 3 ? p : 0;
    for (int k = 0; k <= kTop; ++k)
      for (int j = 0; j + k <= p; ++j)
        for (int i = 0; i + j + k <= p; ++i) {
          std::vector<double> phi(static_cast<std::size_t>(s->size()));
          s->fcts(static_cast<double>(i) / p, static_cast<double>(j) / p, static_cast<double>(k) / p, phi);
          kept.phi.push_back(std::move(phi));
        }
    return kept.phi;
  }
  int n_;
  bool widened_ = false;  // some removed cell gave its values
  double lo_[ConservationLaw::kMaxFields];
  double hi_[ConservationLaw::kMaxFields];
};

}  // namespace

// ---------------------------------------------------------------------------
// Solution transfer

void DGCallback(KORA::pPList removed, KORA::pPList created, void *, KORA::modType, KORA::pEntity) {
  GlobalParamManager *ctx = context();
  DGAnalysis *analysis = ctx->analysis;
  if (!analysis) throw std::string("conformal adaptation: no analysis");
  const int d = ctx->dim;
  int order = 1;
  double before = 0.0, after = 0.0;
  RemovedCells solution;
  RemovedRange range(ctx->law ? ctx->law->nbFields() : 0);
  const int nRemoved = removed ? KORA::PList_size(removed) : 0;
  for (int i = 0; i < nRemoved; ++i) {
    mEntity *e = static_cast<mEntity *>(KORA::PList_item(removed, i));
    if (!e || e->getLevel() != d) continue;
    DGCell *c = dgCellOf(e);
    if (!c) continue;  // nothing to carry; the volume check tells
    order = c->getFunctionSpace()->order();
    solution.add(c);
    range.widen(c);
    if (madeCells) madeCells->erase(c);
    before += std::fabs(c->Volume());
  }
  const int nCreated = created ? KORA::PList_size(created) : 0;
  for (int i = 0; i < nCreated; ++i) {
    mEntity *e = static_cast<mEntity *>(KORA::PList_item(created, i));
    if (!e || e->getLevel() != d) continue;
    DGCell *c = analysis->addCell(e, order);
    if (madeCells) madeCells->insert(c);
    const double volume = std::fabs(c->Volume());
    if (!(volume > kSmallestVolume * sizeVolume(e, d))) continue;
    // Without a removed cell there is no solution to carry: the cell keeps
    // the zero coefficients of a new cell rather than integrate undefined
    // values.
    if (!solution.empty()) {
      c->L2ProjInitial(&solution);
      range.bound(c);
    }
    clearNewCell(c);
    after += volume;
  }
  if ((before != 0.0 || after != 0.0) &&
      std::fabs(after - before) / (after + before) > kVolumeTolerance) {
    // Given by a change of the remeshing, of which one adaptation makes many.
    static KORA::RepeatedMessage volumeChanged("error in callback");
    if (volumeChanged.show())
      std::printf("error in callback : v_initial = %12.5E , v_final = %12.5E\n", before, after);
  }
}

bool conformallyAdaptable(const mMesh &mesh) {
  const int d = mesh.getDim();
  for (auto it = mesh.begin(d); it != mesh.end(d); ++it) {
    const int type = (*it)->getType();
    if (type != mEntity::TRI && type != mEntity::TET) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Metric field

namespace {

// The metric of a vertex from its nodal metric tensor (rows: sizes times
// directions).
// The process's resident and virtual sizes in bytes (false when unknown).
bool processMemory(double &resident, double &virtualSize) {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  unsigned long pages = 0, residentPages = 0;
  const bool read = std::fscanf(f, "%lu %lu", &pages, &residentPages) == 2;
  std::fclose(f);
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  if (!read || !(page > 0)) return false;
  resident = static_cast<double>(residentPages) * page;
  virtualSize = static_cast<double>(pages) * page;
  return true;
}

// Before a refinement pass of the remesher splits `tagged` edges: the mesh
// must still fit once they are split. Sizes far below the mesh's own (or a
// metric asking for more elements than memory holds) make every pass
// multiply the elements, and the run would otherwise grow until the machine
// runs out of memory without a word. Each split edge adds about one element
// per element around it; each new element is taken to cost twice what the
// process holds now per element: the element with its cell, and the tables
// the next adaptation builds over it (the fixed part of the process counted
// in, so a small mesh is over-rated, which matters only for growths no pass
// makes).
void checkRefinementFits(const mMesh &mesh, int tagged, const DGParameters &p) {
  const int d = mesh.getDim();
  const double n = mesh.size(d), edges = mesh.size(1);
  if (!(n > 0) || !(edges > 0) || tagged <= 0) return;
  const double perEdge = (d == 2 ? 3.0 : 6.0) * n / edges;
  const double after = n + tagged * perEdge;
  const double growth = after / n;
  char text[512];
  const auto refuse = [&](const std::string &why) {
    std::snprintf(text, sizeof text,
                  "conformal adaptation: the cell sizes asked for (H_Min_CellSize %g, H_Max_CellSize %g) need more "
                  "elements than this run can hold: splitting %d edges would take the mesh of %.0f elements to "
                  "about %.0f, ",
                  p.href.minCellSize, p.href.maxCellSize, tagged, n, after);
    throw std::string(text) + why + "; choose larger sizes";
  };
  if (after > static_cast<double>(INT_MAX))
    refuse("more than the " + std::to_string(INT_MAX) + " elements a mesh can number");
  double resident = 0, virtualSize = 0;
  if (!processMemory(resident, virtualSize)) return;
  const double MB = 1024.0 * 1024.0;
  const double needed = resident * (1.0 + 2.0 * (growth - 1.0));
  const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
  if (physical > 0 && needed > physical) {
    std::snprintf(text, sizeof text, "%.0f MB of memory, more than the %.0f MB of this machine", needed / MB,
                  physical / MB);
    refuse(text);
  }
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const double space = virtualSize + (needed - resident), allowed = static_cast<double>(limit.rlim_cur);
    if (space > allowed) {
      std::snprintf(text, sizeof text, "%.0f MB of address space, more than the %.0f MB this run may use (ulimit -v)",
                    space / MB, allowed / MB);
      refuse(text);
    }
  }
}

void setMetricFromNodalTensor(metricField &field, mEntity *v, const KORA::mTensor2 &t, double hmax) {
  double h[3];
  mVector e[3];
  eigenRows(t, h, e);
  completeFrame(e, h, hmax);
  double dirs[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) dirs[i][j] = e[i][j];
  field.setMetric(v, dirs, h);
}

// The inverse of each cell's stiffness matrix with K[0][0] = 1, as the
// gradient correction uses it, kept from one adaptation to the next: most
// cells are still there, unchanged, and the matrix is most of the
// correction's cost. It depends on the element's shape, the mapping and the
// basis alone; an entry serves a cell again only when its element is the same
// with the same vertices at the same places, on a straight-sided mapping,
// with a basis of the same family, order and size, of at most kMaxSize
// functions (order 1; larger bases are inverted each time). An
// open-addressing table keyed by the cell points to the entries; entries of
// cells that neither this correction nor the one before reached are dropped
// when the table is remade.
class StiffnessInverses {
 public:
  // Before a correction of `cells` cells.
  void beginPass(std::size_t cells) {
    ++pass_;
    if (slots_.size() < 2 * cells || 2 * entries_.size() > slots_.size()) remake(cells);
  }
  // Asks for the slot of a cell corrected soon.
  void prefetch(const DGCell *cell) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[home(cell)]);
  }
  // The correction of ComputeHigherOrderGradientsCorrection{n, target} on the
  // cell, with the same numbers.
  void correct(DGCell *cell, int n, int target) {
    if (dynamic_cast<DGAnyViscousCell *>(cell)) {
      ComputeHigherOrderGradientsCorrection{n, target}(cell);
      return;
    }
    const int nb = cell->functionSpace->size();
    applyGradientCorrection(cell, inverseOf(cell, nb), nb, n, target);
  }
  void clear() {
    std::vector<Slot>().swap(slots_);
    std::vector<Entry>().swap(entries_);
    bits_ = 0;
  }

  StiffnessInverses() = default;
  StiffnessInverses(const StiffnessInverses &) = delete;
  StiffnessInverses &operator=(const StiffnessInverses &) = delete;
  ~StiffnessInverses() { freeMatrix(a_); }

 private:
  static constexpr int kMaxVertices = 4;
  static constexpr int kMaxSize = 4;
  struct Entry {
    const mEntity *element = nullptr;
    const std::type_info *family = nullptr;
    int order = -1, size = 0, vertices = 0;
    double x[kMaxVertices][3] = {};
    double kinv[kMaxSize * kMaxSize] = {};
  };
  struct Slot {
    const DGCell *cell = nullptr;
    std::uint32_t entry = 0;
    std::uint32_t pass = 0;  // the last correction that reached it
  };

  std::size_t home(const DGCell *cell) const {
    const auto a = reinterpret_cast<std::uintptr_t>(cell) >> 4;
    return static_cast<std::size_t>((a * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  // The slot of the cell, or the empty slot where it goes.
  std::size_t find(const DGCell *cell) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t k = home(cell);
    while (slots_[k].cell && slots_[k].cell != cell) k = (k + 1) & mask;
    return k;
  }
  // A table for `cells` cells at most half full, with the entries this
  // correction or the one before reached.
  void remake(std::size_t cells) {
    int bits = 6;
    while ((std::size_t(1) << bits) < 2 * std::max<std::size_t>(cells, 1)) ++bits;
    std::vector<Slot> oldSlots;
    std::vector<Entry> oldEntries;
    oldSlots.swap(slots_);
    oldEntries.swap(entries_);
    slots_.assign(std::size_t(1) << bits, Slot{});
    bits_ = bits;
    entries_.reserve(std::max(cells, oldEntries.size()));
    for (const Slot &x : oldSlots)
      if (x.cell && x.pass + 1 >= pass_) {
        Slot &y = slots_[find(x.cell)];
        y = x;
        y.entry = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(oldEntries[x.entry]);
      }
  }

  // Whether the entry was made for this cell as it stands (filling the key
  // when `fill`).
  static bool describes(Entry &k, DGCell *cell, int nb, bool fill) {
    mEntity *e = cell->entity;
    const int nv = e->size(0);
    if (nb > kMaxSize || nv > kMaxVertices || cell->mapping->geomOrder() != 1) return false;
    const FunctionSpace &fs = *cell->functionSpace;
    const std::type_info &family = typeid(fs);
    if (fill) {
      k.element = e;
      k.family = &family;
      k.order = fs.order();
      k.size = nb;
      k.vertices = nv;
    } else if (k.element != e || *k.family != family || k.order != fs.order() || k.size != nb ||
               k.vertices != nv) {
      return false;
    }
    for (int i = 0; i < nv; ++i) {
      const KORA::mPoint p = static_cast<KORA::mVertex *>(e->get(0, i))->point();
      for (int c = 0; c < 3; ++c) {
        if (fill)
          k.x[i][c] = p(c);
        else if (k.x[i][c] != p(c))
          return false;
      }
    }
    return true;
  }

  const double *inverseOf(DGCell *cell, int nb) {
    Entry fresh;
    if (!describes(fresh, cell, nb, true)) {
      scratch_.resize(static_cast<std::size_t>(nb) * nb);
      invert(cell, nb, scratch_.data());
      return scratch_.data();
    }
    if (2 * (entries_.size() + 1) > slots_.size()) remake(2 * entries_.size() + 1);
    Slot &slot = slots_[find(cell)];
    if (slot.cell == cell) {
      Entry &kept = entries_[slot.entry];
      slot.pass = pass_;
      if (describes(kept, cell, nb, false)) return kept.kinv;
      kept = fresh;
      invert(cell, nb, kept.kinv);
      return kept.kinv;
    }
    slot.cell = cell;
    slot.pass = pass_;
    slot.entry = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(fresh);
    Entry &made = entries_.back();
    invert(cell, nb, made.kinv);
    return made.kinv;
  }

  // ComputeHigherOrderGradientsCorrection's K^-1, step by step.
  void invert(DGCell *cell, int nb, double *kinv) {
    if (nb != size_) {
      freeMatrix(a_);
      a_ = allocateMatrix(nb, nb);
      col_.assign(static_cast<std::size_t>(nb), 0.0);
      vv_.assign(static_cast<std::size_t>(nb), 0.0);
      indx_.assign(static_cast<std::size_t>(nb), 0);
      size_ = nb;
    }
    stifnessMatrix(cell->functionSpace, cell->mapping, cell->entity, a_, 1.0);
    a_[0][0] = 1.0;
    luDecompose<0>(a_, nb, indx_.data(), vv_.data());
    for (int j = 0; j < nb; ++j) {
      std::fill(col_.begin(), col_.end(), 0.0);
      col_[j] = 1.0;
      luSolve<0>(a_, nb, indx_.data(), col_.data());
      for (int i = 0; i < nb; ++i) kinv[static_cast<std::size_t>(i) * nb + j] = col_[i];
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  int bits_ = 0;
  std::uint32_t pass_ = 0;
  std::vector<double> scratch_, col_, vv_;
  std::vector<int> indx_;
  double **a_ = nullptr;
  int size_ = 0;
};

StiffnessInverses &stiffnessInverses() {
  static StiffnessInverses kept;
  return kept;
}

}  // namespace

void setMetricsFromNodalTensors(metricField &field, unsigned int tag, double hmax) {
  mMesh &mesh = adaptationMesh("conformal adaptation");
  for (auto it = mesh.begin(0); it != mesh.end(0); ++it) {
    mEntity *v = *it;
    if (const auto *nodal = dynamic_cast<const KORA::mAttachable_mTensor2 *>(v->getData(tag)))
      setMetricFromNodalTensor(field, v, nodal->t, hmax);
  }
}

void DGAnalysis::computeErrorAndSizeField(metricField *field, bool statesCurrent) {
  GlobalParamManager *ctx = context();
  const DGParameters &p = *ctx->parameters;
  const ConservationLaw *law = ctx->law;
  if (!law) throw std::string("conformal adaptation: no conservation law");
  // The metric comes from the first field alone: only its jumps are lifted
  // and corrected (coefficient level 2 of the other fields is not read).
  constexpr int kField = 0;
  const int lifted = std::min(law->nbFields(), kField + 1);

  // The Hessian recovery adds the lifted jumps of the solution (coefficient
  // level 2) to its gradients.
  if (!statesCurrent) computeSolutionsOnBothSides(p.state.t, false, -1, boundaryCells);
  comm_Ul(0.0, -1);
  ZeroRHS zero{residualFieldCount(), -1};
  applyToAll(cells, zero);
  ComputeHigherOrderGradients lift{p.state.t, -1, lifted};
  applyToAll(boundaryCells, lift);
  StiffnessInverses &inverses = stiffnessInverses();
  try {
    inverses.beginPass(cells.size());
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i + kAhead < cells.size()) inverses.prefetch(cells[i + kAhead]);
      inverses.correct(cells[i], lifted, 2);
    }
  } catch (...) {
    inverses.clear();
    throw;
  }

  // The vertices in the cells' order: each metric depends on its vertex
  // alone, and the cells' records and values lie in memory in that order.
  const double hmax = p.href.maxCellSize;
  RecoverNodalMetrics(
      kField, p.general.alpha,
      [field, hmax](mEntity *v, const KORA::mTensor2 &t) { setMetricFromNodalTensor(*field, v, t, hmax); },
      &cells);
}

void DGAnalysis::cleanSizeField() { unBuildNodalData(KORA::KORA_Util::Instance()->sizeId); }

// ---------------------------------------------------------------------------
// The driver

void DGAnalysis::conformalAdaptation(int, bool statesCurrent) {
  mMesh &mesh = adaptationMesh("conformal adaptation");
  if (!conformallyAdaptable(mesh))
    throw std::string("conformal adaptation: the mesh holds elements other than triangles and tetrahedra");
  // The field registers its data name for its lifetime: it is released on
  // every path, so that the next adaptation can make its own.
  auto field = std::make_unique<metricField>(&mesh);
  if (octree) KORA::Octree_Delete(octree);
  octree = nullptr;
  meshepoch::advance();
  const meshepoch::AdvanceOnExit advanceWhenDone;
  bool viewWritten = false;
  try {
    computeErrorAndSizeField(field.get(), statesCurrent);
    ConformalAdapter adapter(&mesh, field.get(), 0, 0);
    adapter.keepDomain = 1;  // boundaries given as one model entity keep their corners
    adapter.setCallback(DGCallback, this);
    adapter.beforeRefinement = [&mesh](int tagged) {
      checkRefinementFits(mesh, tagged, *context()->parameters);
    };
    const double limits[3] = {2.0, 2.0, 2.0};
    field->smooth_aniso(limits);
    {
      MadeCellsRecord made;
      adapter.run_2(5, 0, nullptr);
      dropFacesOfMadeCells(mesh, made);
    }
    {
      // An interruption while the view is written removes it.
      interrupt::PendingFile pending("mField.pos", interrupt::PendingFile::Whole);
      viewWritten = AdaptUtil::viewMetricField(&mesh, field.get()) != 0;
    }
    cleanSizeField();
    field.reset();
  } catch (...) {
    // Nothing of an interrupted adaptation stays on the vertices.
    unBuildNodalData(kNodalHessianTag);
    unBuildNodalData(kNodalMetricTag);
    unBuildNodalData(kNodalGradientTag);
    cleanSizeField();
    throw;
  }
  // The adapted mesh and its solution are sound; the view that was asked for
  // is lost, and a run with lost output does not end as a success.
  if (!viewWritten)
    throw std::string("conformal adaptation: the metric view mField.pos could not be written");
}
