// Solution-driven h- and p-adaptation of the DG discretisation: target
// levels, their smoothing, the refinement callback with the projection of the
// solution onto new cells, order changes and mesh snapshots.

#include "DGAdaptation.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CellOrder.h"
#include "CellStore.h"
#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGCellScratch.h"
#include "DGConformal.h"
#include "DGErrorEstimator.h"
#include "DGErrorEstimators.h"
#include "DGParameters.h"
#include "ElementaryMatrices.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "KORA_Util.h"
#include "Mapping.h"
#include "MeshEpoch.h"
#include "Octree.h"
#include "ParUtil.h"
#include "RunInterrupt.h"
#include "SHF.h"
#include "TrilinearHex.h"
#include "mAttachableDataContainer.h"
#include "mEntity.h"
#include "mException.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mUpwardUpdate.h"
#include "mVertex.h"

using KORA::mEntity;
using KORA::mMesh;

namespace {

GlobalParamManager *context() { return GlobalParamManager::Instance(); }

bool hasChildren(const mEntity *e) {
  const KORA::mAdjacencyContainer *c = e->getAdjacencyList(e->getLevel());
  return c && c->size() > 0;
}

std::vector<mEntity *> childrenOf(mEntity *e) {
  std::vector<mEntity *> out;
  if (const KORA::mAdjacencyContainer *c = e->getAdjacencyList(e->getLevel()))
    for (int i = 0; i < c->size(); ++i) out.push_back((*c)[i]);
  return out;
}

// Whether Mapping::invert finds reference coordinates to round-off on this
// element: it stops its Newton iteration once a step is below 1e-3, which
// is exact on an affine element (one step) but leaves errors up to about
// 1e-8 on a bilinear quadrilateral or a trilinear hexahedron.
bool invertsExactly(const KORA::Mapping *m) {
  const mEntity *e = m->getEntity();
  const bool simplex = e && (e->getType() == mEntity::TRI || e->getType() == mEntity::TET);
  return (simplex && m->geomOrder() == 1) || affineToVertexRounding(m);
}

// The reference coordinates of a physical point in an element, to round-off:
// where invert stops short (exact false), its iteration goes on until the
// steps are rounding. A projection through the coarser answer would neither
// reproduce a polynomial nor keep the integrals.
template <class Map>
bool referenceCoordinatesBy(const Map &m, bool exact, double x, double y, double z, double &u, double &v,
                            double &w) {
  if (!m.invert(x, y, z, u, v, w)) return false;
  if (exact) return true;
  double last = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 8; ++k) {
    double t[3][3];
    m.jacInverse(u, v, w, t);
    double X, Y, Z;
    m.eval(u, v, w, X, Y, Z);
    const double dx = x - X, dy = y - Y, dz = z - Z;
    const double du = dx * t[0][0] + dy * t[1][0] + dz * t[2][0];
    const double dv = dx * t[0][1] + dy * t[1][1] + dz * t[2][1];
    const double dw = dx * t[0][2] + dy * t[1][2] + dz * t[2][2];
    const double step2 = du * du + dv * dv + dw * dw;
    if (!(step2 < last)) break;  // rounding, or no longer converging
    u += du;
    v += dv;
    w += dw;
    last = step2;
  }
  return true;
}

// A mapping seen through the calls referenceCoordinatesBy makes.
struct VirtualMap {
  const KORA::Mapping &m;
  bool invert(double x, double y, double z, double &u, double &v, double &w) const {
    return m.invert(x, y, z, u, v, w);
  }
  void jacInverse(double u, double v, double w, double t[3][3]) const {
    KORA::mTensor2 j(0.0);
    m.jacInverse(u, v, w, j);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) t[a][b] = j(a, b);
  }
  void eval(double u, double v, double w, double &x, double &y, double &z) const { m.eval(u, v, w, x, y, z); }
};

// `hex`, when given, is m held by value (the same numbers, without the calls).
bool referenceCoordinates(const KORA::Mapping *m, const KORA::TrilinearHex *hex, bool exact, double x, double y,
                          double z, double &u, double &v, double &w) {
  if (hex) return referenceCoordinatesBy(*hex, exact, x, y, z, u, v, w);
  return referenceCoordinatesBy(VirtualMap{*m}, exact, x, y, z, u, v, w);
}

// The solution of one cell as a field, located in it to round-off: the
// source of a split (the parent for its children) and of an order change
// (the old cell for the new one on the same element).
class OneCellField final : public FieldEvaluator {
public:
  explicit OneCellField(const DGCell *c)
      : cell(c), exact(invertsExactly(c->getMapping())),
        hexMap(KORA::TrilinearHex::from(c->getMapping(), hex)) {}
  void eval(const KORA::mPoint &p, double, double *values) const override {
    double u = 0.0, v = 0.0, w = 0.0;
    if (!referenceCoordinates(cell->getMapping(), hexMap ? &hex : nullptr, exact, p.x(), p.y(), p.z(), u, v, w))
      cell->getMapping()->COG(u, v, w);
    cell->interpolate(u, v, w, values);
  }
  int order() const override { return cell->getFunctionSpace()->order(); }

private:
  const DGCell *cell;
  bool exact;
  KORA::TrilinearHex hex;
  bool hexMap;
};

// The L2 projection onto `target` of the solution of cells that tile it (the
// children of its element): the integrals are taken over each part with the
// part's own quadrature, so that a piecewise polynomial is integrated exactly
// and every field's integral is kept.
void projectFromParts(DGCell *target, const std::vector<DGCell *> &parts) {
  const int n = target->getFunctionSpace()->size();
  const int nf = target->nbFields();
  CellVector &rhs = target->rhs;
  std::fill(rhs.begin(), rhs.begin() + static_cast<std::size_t>(nf) * n, 0.0);
  std::vector<double> phi(n);
  double values[ConservationLaw::kMaxFields];
  const KORA::Mapping *to = target->getMapping();
  const bool exact = invertsExactly(to);
  KORA::TrilinearHex toHex;
  const bool hexMap = KORA::TrilinearHex::from(to, toHex);
  for (DGCell *part : parts) {
    const KORA::Mapping *from = part->getMapping();
    // The part's solution has the part's order in its reference coordinates,
    // and so has the target's basis: the parts' vertices are the means of
    // the target's, which map the target's reference element affinely.
    const int q =
        projectionRuleOrder(target->getFunctionSpace()->order(), part->getFunctionSpace()->order(), from);
    KORA::GaussIntegrator gauss(part->getEntity());
    const int K = gauss.nbIntegrationPoints(std::max(q, 0));
    for (int k = 0; k < K; ++k) {
      double u, v, w, weight;
      gauss.iPoint(k, std::max(q, 0), u, v, w, weight);
      const double dw = std::fabs(from->detJac(u, v, w)) * weight;
      double x, y, z;
      from->eval(u, v, w, x, y, z);
      part->interpolate(u, v, w, values);
      double U = 0.0, V = 0.0, W = 0.0;
      if (!referenceCoordinates(to, hexMap ? &toHex : nullptr, exact, x, y, z, U, V, W)) to->COG(U, V, W);
      target->getFunctionSpace()->fcts(U, V, W, phi);
      for (int f = 0; f < nf; ++f) {
        const double c = values[f] * dw;
        double *o = rhs.data() + f * n;
        for (int j = 0; j < n; ++j) o[j] += c * phi[j];
      }
    }
  }
  DG_Dofs *dofs = target->getCoefficients();
  double *c0 = dofs->levels[0];
  for (int i = 0; i < dofs->nbValues(); ++i) c0[i] = 0.0;
  std::vector<double> increment(static_cast<std::size_t>(dofs->nbValues()));
  target->projectionInvMassMatrixMultRHS(increment.data());
  dofs->update(increment.data(), 1.0, true);
}

}  // namespace

int residualFieldCount() {
  const ConservationLaw *law = context()->law;
  if (!law) throw std::string("adaptation: no conservation law");
  return law->needTheHigherOrderGradients() ? 2 * law->nbFields() : law->nbFields();
}

void clearNewCell(DGCell *cell) {
  ZeroRHS zero{residualFieldCount(), cell->getTag()};
  zero(cell);
}

// ---------------------------------------------------------------------------
// Target levels

mMesh &adaptationMesh(const char *who) {
  mMesh *mesh = context()->mesh;
  if (!mesh) throw std::string(who) + ": no mesh";
  return *mesh;
}

namespace {
// The int under a tag, or null when there is none or something else is
// there: the plain int kind without a dynamic_cast (every element is asked).
KORA::mAttachableInt *attachedInt(KORA::mAttachableData *d) {
  if (!d) return nullptr;
  if (typeid(*d) == typeid(KORA::mAttachableInt)) return static_cast<KORA::mAttachableInt *>(d);
  return dynamic_cast<KORA::mAttachableInt *>(d);
}
}  // namespace

int targetLevel(const mEntity *e, unsigned int levelTag) {
  const KORA::mAttachableInt *a = attachedInt(e->getData(levelTag));
  return a ? a->i : 0;
}

namespace {
// Counts the targets written (setTargetLevel): while it and the cells stand
// still, elements known to carry no target still carry none.
thread_local unsigned long targetWrites = 0;

// Set when an adaptation has taken every leaf's target away: with the same
// analysis, the same cells and no target written since, no leaf carries one.
struct ClearedTargets {
  const DGAnalysis *analysis = nullptr;
  unsigned long generation = 0, writes = 0;
  bool valid = false;
  bool hold(const DGAnalysis *a) const {
    return valid && analysis == a && generation == dgCellGeneration && writes == targetWrites;
  }
};
thread_local ClearedTargets clearedTargets;
}  // namespace

void setTargetLevel(mEntity *e, unsigned int levelTag, int level) {
  ++targetWrites;
  KORA::mAttachableData *d = e->getData(levelTag);
  if (d && !attachedInt(d)) {
    e->deleteData(levelTag);  // something else under the tag: replaced
    d = nullptr;
  }
  if (d)
    static_cast<KORA::mAttachableInt *>(d)->i = level;
  else
    e->attachInt(levelTag, level);
}

namespace {
// A target of 0 reads as none (targetLevel): an element without a target is
// given none, so that the many cells of the coarsest level that stay there
// attach nothing (and nothing is freed when the targets go).
// Returns whether e carries a target afterwards.
bool setTargetOrNone(mEntity *e, unsigned int levelTag, int level) {
  if (level == 0 && !e->getData(levelTag)) return false;
  setTargetLevel(e, levelTag, level);
  return true;
}
}  // namespace

int optimumLevel(const LevelRule &rule, double e, double m, int l, double v) {
  const int M = rule.maxLevel;
  const int lo = rule.conformal ? 0 : l - 1;
  const int hi = rule.conformal ? 100 : l + 1;
  const double r = std::fabs(rule.divFactor);
  // An error that is not finite is the largest there is: with it as the
  // mesh's largest, every threshold would be infinite and nothing refined.
  e = finiteError(e);
  m = finiteError(m);
  int L = 0;
  if (r > 0.0) {
    if (rule.divFactor < 0.0) {
      L = e > m / r ? M : 0;
    } else {
      double threshold = m / r;
      for (int k = 0; k < 3 && M - k >= 1; ++k, threshold /= r)
        if (e > threshold) {
          L = M - k;
          break;
        }
    }
  }
  if (m < 1e-12) L = 0;
  double jump = rule.jumpThreshold;
  for (int i = 0; i < 3; ++i, jump /= 3.0)
    if (v > jump) {
      L = std::max(L, M - i);
      break;
    }
  L = std::max(L, lo);
  return std::min(L, hi);
}

int DGAnalysis::getOptimumLevelOfRefinement(DGCell *cell, double maxError) {
  const DGParameters &p = *context()->parameters;
  if (cell->jumpWeight == 0.0) cell->jumpWeight = 1.0;
  const double c0 = cell->getCoefficients()->levels[0][0];
  const double v = std::fabs(cell->jumpSum / (cell->jumpWeight * c0));
  const LevelRule rule{p.href.divFactor, p.href.maxLevelOfRefinement, p.general.error,
                       p.href.conforming != 0};
  int l = cell->knownLevel;
  if (l < 0) {
    // Asked once per cell: the walk up the tree reads every ancestor's
    // attached data.
    l = adaptationMesh("refinement levels").getRefinementLevel(cell->getEntity());
    if (l <= 127) cell->knownLevel = static_cast<signed char>(l);
  }
  return optimumLevel(rule, cell->getError(), maxError, l, v);
}

void addJumpsByPosition(const std::vector<DGBoundaryCell *> &faces, const std::vector<DGCell *> &cells,
                        const std::int64_t *sides) {
  const std::size_t nf = faces.size();
  for (std::size_t k = 0; k < nf; ++k) {
    if (k + 6 < nf) KORA::prefetchLines(faces[k + 6], 2);
    if (k + 3 < nf) {
      KORA::prefetchLines(faces[k + 3]->pointRows);
      if (const double *u = faces[k + 3]->UL(0)) KORA::prefetchLines(u);
      const std::int64_t l = sides[2 * (k + 3)], r = sides[2 * (k + 3) + 1];
      if (r >= 0) {
        KORA::prefetchLines(&cells[static_cast<std::size_t>(l)]->jumpSum);
        KORA::prefetchLines(&cells[static_cast<std::size_t>(r)]->jumpSum);
      }
    }
    const std::int64_t r = sides[2 * k + 1];
    if (r < 0) continue;
    addFaceJumps(faces[k], cells[static_cast<std::size_t>(sides[2 * k])], cells[static_cast<std::size_t>(r)]);
  }
}

namespace {

// The face states of the solution and the jumps of the faces between two
// cells in one sweep over the faces in list order: the states the pass over
// the faces makes, the jumps addJumpsByPosition adds, in the same order.
void statesAndJumpsByPosition(double t, const std::vector<DGBoundaryCell *> &faces,
                              const std::vector<DGCell *> &cells, const std::int64_t *sides) {
  const ConservationLaw *law = context()->law;
  if (!law) throw std::string("face states: no conservation law");
  const int n = law->nbFields();
  const int size = law->needTheHigherOrderGradients() ? 4 * n : n;
  const ComputeSolutionOnBothSides states{t, false, -1, n, size, false};
  const std::size_t nf = faces.size();
  // The sweep comes after a step that left little of this in the cache:
  // besides each face (six ahead), its sides' cells (their first line, which
  // holds the coefficients' address, and the jumps' line) and the face's
  // state block, written here, are asked for three faces ahead, and the
  // sides' coefficients one face ahead.
  const auto coefficientsAhead = [&](std::size_t j) {
    const std::int64_t l = sides[2 * j], r = sides[2 * j + 1];
    const DGCell *cl = cells[static_cast<std::size_t>(l)];
    KORA::prefetchLines(cl->coef0, 2);
    if (r >= 0) KORA::prefetchLines(cells[static_cast<std::size_t>(r)]->coef0, 2);
  };
  for (std::size_t k = 0; k < nf; ++k) {
    if (k + 6 < nf) KORA::prefetchLines(faces[k + 6], 2);
    if (k + 3 < nf) {
      const std::int64_t l = sides[2 * (k + 3)], r = sides[2 * (k + 3) + 1];
      const DGCell *cl = cells[static_cast<std::size_t>(l)];
      KORA::prefetchLines(&cl->coef0);
      KORA::prefetchLines(&cl->jumpSum);
      if (r >= 0) {
        const DGCell *cr = cells[static_cast<std::size_t>(r)];
        KORA::prefetchLines(&cr->coef0);
        KORA::prefetchLines(&cr->jumpSum);
      }
      if (const double *u = faces[k + 3]->UL(0)) KORA::prefetchLines(u, 2);
    }
    if (k + 1 < nf) coefficientsAhead(k + 1);
    states(faces[k]);
    const std::int64_t r = sides[2 * k + 1];
    if (r >= 0)
      addFaceJumps(faces[k], cells[static_cast<std::size_t>(sides[2 * k])], cells[static_cast<std::size_t>(r)]);
  }
}

}  // namespace

void smoothH(DGBoundaryCell *face, unsigned int levelTag) {
  if (!face->right) return;
  const int tL = targetLevel(face->left, levelTag);
  const int tR = targetLevel(face->right, levelTag);
  if (tL > tR + 1)
    setTargetLevel(face->right, levelTag, tL - 1);
  else if (tR > tL + 1)
    setTargetLevel(face->left, levelTag, tR - 1);
}

namespace {

// The first split and merge sweeps' candidates, worked out by the targets'
// pass by position from the targets it attaches; taken by the adaptation
// that asked for the targets, right after (nothing else reads them).
// With them, by position, whether each cell's element carries a target
// (the others need no look when the targets go).
struct SweepCandidates {
  bool known = false;
  std::vector<mEntity *> split, merge;
  std::vector<char> carries;
};
thread_local SweepCandidates sweepCandidates;

}  // namespace

void DGAnalysis::computeLevelsOfRefinement(double maxError) {
  GlobalParamManager *ctx = context();
  mMesh &mesh = adaptationMesh("refinement levels");
  // On one process, with the lists in the curve order kept (each face's
  // sides by position): the targets are worked out by position and
  // attached once, the same sweeps over the same faces in the same order.
  if (KORA::ParUtil::Instance()->size() == 1 && curveOrderHolds()) {
    const std::size_t nc = cells.size();
    std::vector<int> target(nc);
    // The cells lie in memory in no order of the list: what a level reads
    // of each (its error and jump sums, its known level, its coefficients'
    // record) is asked for ahead, the record once the cell is at hand.
    for (std::size_t i = 0; i < nc; ++i) {
      if (i + 16 < nc) {
        const DGCell *ahead = cells[i + 16];
        KORA::prefetchLines(ahead);
        KORA::prefetchLines(&ahead->knownLevel);
        KORA::prefetchLines(&ahead->jumpSum);
        KORA::prefetchLines(&ahead->errorSum);
      }
      if (i + 8 < nc) {
        KORA::prefetchLines(cells[i + 8]->getEntity());
        KORA::prefetchLines(cells[i + 8]->getCoefficients());
      }
      target[i] = getOptimumLevelOfRefinement(cells[i], maxError);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(boundaryCells.size());
    const std::vector<std::int64_t> &sides = curveOrder.sides;
    for (std::size_t k = 0; k < boundaryCells.size(); ++k)
      if (sides[2 * k + 1] >= 0)
        pairs.emplace_back(static_cast<std::uint32_t>(sides[2 * k]), static_cast<std::uint32_t>(sides[2 * k + 1]));
    // A sweep that changes nothing leaves every later one nothing to change:
    // the sweeps stop there, with the targets all of them would give.
    const int passes = ctx->parameters->href.maxLevelOfRefinement + 2;
    for (int pass = 0; pass < 2 * passes; ++pass) {
      bool changed = false;
      for (const auto &[l, r] : pairs) {
        const int tL = target[l], tR = target[r];
        if (tL > tR + 1) {
          target[r] = tL - 1;
          changed = true;
        } else if (tR > tL + 1) {
          target[l] = tR - 1;
          changed = true;
        }
      }
      if (!changed) break;
    }
    // A leaf answers to split when its target is above its level; a parent
    // merges only when each child's target is below the child's level.
    SweepCandidates &candidates = sweepCandidates;
    candidates.known = false;
    candidates.split.clear();
    candidates.merge.clear();
    candidates.carries.resize(nc);
    // When no leaf carries a target (the last adaptation took them all and
    // none was written since), a cell of level 0 whose target is 0 leaves its
    // element unread: nothing to set, and neither candidate asks its parent.
    const bool clean = clearedTargets.hold(this);
    const auto untouched = [&](std::size_t i) {
      return clean && target[i] == 0 && cells[i]->knownLevel == 0;
    };
    for (std::size_t i = 0; i < nc; ++i) {
      // The cell, its element, then the element's attached block asked for
      // ahead: each is read through the one before.
      if (i + 24 < nc) KORA::prefetchLines(cells[i + 24]);
      if (i + 16 < nc && !untouched(i + 16)) KORA::prefetchLines(cells[i + 16]->getEntity());
      if (i + 8 < nc && !untouched(i + 8)) KORA::prefetchAttachedBlock(cells[i + 8]->getEntity());
      mEntity *e = cells[i]->getEntity();
      candidates.carries[i] = (clean && target[i] == 0) ? 0 : setTargetOrNone(e, optimumLevelTag, target[i]);
      const int l = cells[i]->knownLevel;  // its element's level, once asked
      if (l < 0 ? target[i] > 0 : target[i] > l) candidates.split.push_back(e);
      if (l < 0 || target[i] < l)
        if (mEntity *p = e->parent()) candidates.merge.push_back(p);
    }
    candidates.known = true;
    return;
  }
  // Each element's pairs (its target, its parent) asked for ahead, then the
  // objects they list.
  const std::size_t nc = cells.size();
  for (std::size_t i = 0; i < nc; ++i) {
    if (i + 16 < nc) KORA::prefetchAttachedBlock(cells[i + 16]->getEntity());
    if (i + 8 < nc) KORA::prefetchAttachedData(cells[i + 8]->getEntity());
    DGCell *c = cells[i];
    setTargetLevel(c->getEntity(), optimumLevelTag, getOptimumLevelOfRefinement(c, maxError));
  }
  // The sweeps below are smoothH on every interior face, read and written
  // through the targets' own ints, looked up once: every side gets one now
  // (0, the target of an element without one).
  struct Sides {
    int *l, *r;
  };
  std::vector<Sides> sides;
  sides.reserve(boundaryCells.size());
  const auto targetOf = [this](mEntity *e) {
    if (!attachedInt(e->getData(optimumLevelTag)))
      setTargetLevel(e, optimumLevelTag, 0);
    return &static_cast<KORA::mAttachableInt *>(e->getData(optimumLevelTag))->i;
  };
  const std::size_t nb = boundaryCells.size();
  for (std::size_t i = 0; i < nb; ++i) {
    if (i + 8 < nb) {
      const DGBoundaryCell *a = boundaryCells[i + 8];
      if (a->right) {
        KORA::prefetchAttachedBlock(a->left);
        KORA::prefetchAttachedBlock(a->right);
      }
    }
    DGBoundaryCell *b = boundaryCells[i];
    if (b->right) sides.push_back({targetOf(b->left), targetOf(b->right)});
  }
  const auto smooth = [&sides] {
    for (const Sides &s : sides) {
      const int tL = *s.l, tR = *s.r;
      if (tL > tR + 1)
        *s.r = tL - 1;
      else if (tR > tL + 1)
        *s.l = tR - 1;
    }
  };
  const int passes = ctx->parameters->href.maxLevelOfRefinement + 2;
  for (int pass = 0; pass < passes; ++pass) {
    smooth();
    LOR_DataExchanger exchanger(ctx->dim - 1, optimumLevelTag);
    mesh.exchangeDataOnPartBdrys(exchanger, true);
    KORA::ParUtil::Instance()->Barrier(__LINE__, "DGAMR");
    smooth();
  }
}

void *LOR_DataExchanger::AP_alloc_and_fill_buffer(mEntity *face, KORA::KORA_SharedInfo &share, int) {
  if (face->getLevel() != dim) return nullptr;
  DGBoundaryCell *b = dgBoundaryCellOf(face);
  auto *m = static_cast<KORA::KORA_IntMessage *>(std::malloc(sizeof(KORA::KORA_IntMessage)));
  if (!m) return nullptr;
  m->value = b && b->left ? targetLevel(b->left, tag_) : 0;
  m->entity = share.remoteCopy;
  return m;
}

void LOR_DataExchanger::receiveData(int, void *message) {
  const auto *m = static_cast<const KORA::KORA_IntMessage *>(message);
  DGBoundaryCell *b = dgBoundaryCellOf(m->entity);
  if (!b || !b->left) return;
  if (hasChildren(b->left))
    KORA::ParUtil::Instance()->Msg(KORA::ParUtil::FATAL, " line %d file %s\n", 447, "DGAMR");
  if (m->value > targetLevel(b->left, tag_) + 1) setTargetLevel(b->left, tag_, m->value - 1);
}

// ---------------------------------------------------------------------------
// Refinement callback

int DGHrefCallback::operator()(mEntity *e) {
  mMesh &mesh = adaptationMesh("refinement");
  if (!hasChildren(e)) {
    const int t = targetLevel(e, levelTag);
    const int l = mesh.getRefinementLevel(e);
    return t > l ? 1 : (t < l ? -1 : 0);
  }
  for (mEntity *c : childrenOf(e))
    if (targetLevel(c, levelTag) >= mesh.getRefinementLevel(c)) return 0;
  return -1;
}

bool DGHrefCallback::splitCandidates(std::vector<mEntity *> &out) const {
  if (!splitList) return false;
  out = *splitList;
  return true;
}

bool DGHrefCallback::mergeCandidates(std::vector<mEntity *> &out) const {
  if (!mergeList) return false;
  out = *mergeList;
  return true;
}

void DGHrefCallback::splitCallback(mEntity *e) { analysis->splitCell(e); }

void DGHrefCallback::unsplitCallback(mEntity *e) { analysis->unsplitCell(e); }

void DGAnalysis::splitCell(mEntity *e) {
  const int d = context()->dim;
  listsGathered = false;  // the lists lose the cells that go here
  if (e->getLevel() != d) {
    e->deleteFastData();  // a split face loses its interface cell
    return;
  }
  DGCell *parent = dgCellOf(e);
  if (!parent) throw std::string("refinement: a split element carries no DG cell");
  const OneCellField field(parent);
  const int t = targetLevel(e, optimumLevelTag);
  const int order = parent->getFunctionSpace()->order();
  for (mEntity *c : childrenOf(e)) {
    DGCell *cell = addCell(c, order);
    cell->L2ProjInitial(&field);
    clearNewCell(cell);
    setTargetOrNone(c, optimumLevelTag, t);
  }
  // The faces split with the element lose their interface cells: the faces
  // that replace them get new ones once the pass is over.
  if (const KORA::mAdjacencyContainer *faces = e->getAdjacencyList(d - 1))
    for (int i = 0; i < faces->size(); ++i)
      if (hasChildren((*faces)[i])) (*faces)[i]->deleteFastData();
  e->deleteFastData();
}

void DGAnalysis::unsplitCell(mEntity *e) {
  const int d = context()->dim;
  if (e->getLevel() != d) return;
  std::vector<DGCell *> parts;
  for (mEntity *c : childrenOf(e))
    if (DGCell *cell = dgCellOf(c)) parts.push_back(cell);
  if (parts.empty()) throw std::string("refinement: the children of a merged element carry no DG cell");
  DGCell *cell = addCell(e, parts.front()->getFunctionSpace()->order());
  projectFromParts(cell, parts);
  clearNewCell(cell);
  // The merged element keeps its level: it was split for a target above its
  // level, and a parent that has just become a leaf is not coarsened again
  // in the same pass (its children decided for it).
  setTargetOrNone(e, optimumLevelTag, adaptationMesh("refinement").getRefinementLevel(e));
}

// ---------------------------------------------------------------------------
// Order adaptation and snapshots

int orderForRefinementLevel(int P, int M, int l, int current) {
  const int p = P - (M - l) + 1;
  return (1 < p && p <= P) ? p : current;
}

void DGAnalysis::modifyOrder(mEntity *element, int order) {
  DGCell *old = dgCellOf(element);
  if (!old) throw std::string("order change: the element carries no DG cell");
  DGCell *cell = newCell(element, order);
  const OneCellField field(old);
  try {
    cell->L2ProjInitial(&field);
  } catch (...) {
    delete cell;
    throw;
  }
  clearNewCell(cell);
  element->attachFastData(cell);  // deletes the old cell
  // What was kept about the old cell (its address) goes.
  meshepoch::advance();
  listsGathered = false;
  curveOrder.valid = false;  // the kept faces' side orders no longer hold
  const int d = context()->dim;
  if (const KORA::mAdjacencyContainer *faces = element->getAdjacencyList(d - 1))
    for (int i = 0; i < faces->size(); ++i)
      if (DGBoundaryCell *b = dgBoundaryCellOf((*faces)[i])) b->check();
}

void DGAnalysis::adaptP() {
  zeroError();
  double maxError = 0.0, minError = 0.0;
  computeError(maxError, minError);
  // Each entry is read before its cell is replaced. On a mesh of one level
  // the orders are 1 and 2; the leaves of a mesh written after hierarchical
  // adaptation take levels about their own, whose orders are capped at the
  // largest order.
  const int P = context()->parameters->pref.maximumPolynomialOrder;
  const DGCellList before(cells);
  for (DGCell *c : before) {
    mEntity *e = c->getEntity();
    const int L = getOptimumLevelOfRefinement(c, maxError);
    modifyOrder(e, std::min(L + 1, std::max(P, 1)));
  }
  gatherCells();
}

namespace {

// A mesh snapshot is written for a viewer or a later run, never read back by
// this one. posix_fadvise's DONTNEED starts writing a file's pages to disk
// and hands back those already there, waiting for neither: called on a
// snapshot just written, and on it again before the next one (the disk has
// had an adaptation period to take it), it lets the next snapshot fill the
// pages just handed back rather than pages long unused, which can cost the
// kernel several times as much to supply (on a virtual machine, pages its
// host has taken back). Regular files only: a fifo under the name is opened
// without waiting and left alone.
void handBackCachedPages(const std::string &path) {
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The last snapshot written: the next one hands its cached pages back.
std::string lastSnapshot;

}  // namespace

void DGAnalysis::exportMesh(const char *name, int n) {
  const DGParameters &p = *context()->parameters;
  const std::string path = p.general.chunkSpace + "/" + name + "-" + std::to_string(n) + ".msh";
  if (lastSnapshot != path) handBackCachedPages(lastSnapshot);
  // Written under a temporary name and renamed into place, as the views
  // are: a run stopped while it writes (even by SIGKILL, which no handler
  // sees) or a write that fails (a full disk) leaves no snapshot cut short
  // under the name, for a viewer or a later run to read. An interruption
  // the run sees removes the temporary file. A link or a device under the
  // name is written in place (renaming onto it would replace it) and stays.
  struct stat st;
  const bool inPlace = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  const std::string written = inPlace ? path : path + ".tmp";
  interrupt::PendingFile pending(written, interrupt::PendingFile::Whole);
  // A failed write leaves no snapshot of that number (an earlier one of this
  // run under the name goes too, as when it was written over in place).
  const auto cannotWrite = [&path, &written](int error) {
    struct stat made;
    if (::lstat(written.c_str(), &made) == 0 && S_ISREG(made.st_mode)) ::unlink(written.c_str());
    if (::lstat(path.c_str(), &made) == 0 && S_ISREG(made.st_mode)) ::unlink(path.c_str());
    return std::string("mesh snapshot: cannot write ") + path + ": " +
        (error ? std::strerror(error) : "write failed");
  };
  errno = 0;
  try {
    std::ofstream out(written);
    if (!out) throw cannotWrite(errno);
    KORA::KORA_Util::Instance()->exportDGFile(out, &adaptationMesh("mesh snapshot"), false, true);
    out.close();
    if (!out) throw cannotWrite(errno);
  } catch (const KORA::mException &) {
    throw cannotWrite(errno);
  } catch (KORA::mException *e) {
    const int error = errno;
    delete e;
    throw cannotWrite(error);
  } catch (const std::bad_alloc &) {
    // Out of memory in the middle of the file: the snapshot cut short goes.
    cannotWrite(0);
    throw std::string("mesh snapshot: cannot write ") + path + ": out of memory";
  }
  if (!inPlace && std::rename(written.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(written.c_str());
    throw std::string("mesh snapshot: cannot rename ") + written + " to " + path + ": " + std::strerror(error);
  }
  handBackCachedPages(path);
  lastSnapshot = path;
}

// ---------------------------------------------------------------------------
// The lists after a hierarchical refinement, from the order before it

namespace {

// An element's centre as the curve order takes it: the mean of its vertices.
void curveCentre(mEntity *e, double *xyz) {
  xyz[0] = xyz[1] = xyz[2] = 0.0;
  const int nv = e->size(0);
  for (int v = 0; v < nv; ++v) {
    const KORA::mPoint p = static_cast<KORA::mVertex *>(e->get(0, v))->point();
    xyz[0] += p.x();
    xyz[1] += p.y();
    xyz[2] += p.z();
  }
  if (nv > 0)
    for (int a = 0; a < 3; ++a) xyz[a] /= nv;
}


// Whether the run's estimator reads each cell's mapped centre by position
// (the curve order then keeps them).
bool keepsMappedCentres() {
  return dynamic_cast<const DGErrorEstimatorGrad *>(context()->estimator) != nullptr;
}

// A face's key in the order of entityPrecedes (false: more than four
// vertices, which the key does not hold).
bool faceKey(const mEntity *e, std::array<int, 5> &key) {
  const int n = e->getNbTemplates(0);
  if (n > 4) return false;
  key = {e->getType(), INT_MIN, INT_MIN, INT_MIN, INT_MIN};
  for (int i = 0; i < n; ++i) key[static_cast<std::size_t>(i) + 1] = e->get(0, i)->getId();
  return true;
}

void leafFaces(mEntity *f, std::vector<mEntity *> &out) {
  if (!hasChildren(f)) {
    out.push_back(f);
    return;
  }
  for (mEntity *c : childrenOf(f)) leafFaces(c, out);
}

bool finiteBox(const double *xyz) {
  return std::isfinite(xyz[0]) && std::isfinite(xyz[1]) && std::isfinite(xyz[2]);
}

// The positions 0..n-1 of keys in increasing key order, equal keys in the
// order `tie` gives: the order of a comparison sort on (key, tie), made in
// radix passes over 11 bits of the keys at a time (a pass over bits that
// all keys share is skipped), then each run of equal keys sorted by tie.
// An allocator whose containers leave new elements default-initialised: a
// list of plain records resized to be written over whole is not cleared
// first.
template <class T>
struct Uncleared : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uncleared<U>;
  };
  Uncleared() = default;
  template <class U>
  Uncleared(const Uncleared<U> &) noexcept {}
  template <class U>
  void construct(U *p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void *>(p)) U;
  }
  template <class U, class... A>
  void construct(U *p, A &&...a) {
    ::new (static_cast<void *>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using UnclearedVector = std::vector<T, Uncleared<T>>;

template <class Tie>
std::vector<std::uint32_t> orderByKey(const std::vector<std::uint64_t> &keys, Tie tie) {
  const std::size_t n = keys.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> a(n), b(n);
  std::uint64_t any = 0, all = ~std::uint64_t(0);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = {keys[i], static_cast<std::uint32_t>(i)};
    any |= keys[i];
    all &= keys[i];
  }
  constexpr int kBits = 11;
  constexpr std::size_t kDigits = std::size_t(1) << kBits;
  std::vector<std::size_t> count(kDigits);
  for (int shift = 0; shift < 64; shift += kBits) {
    const std::uint64_t mask = (kDigits - 1) << shift;
    if (((any ^ all) & mask) == 0) continue;  // the same digit in every key
    std::fill(count.begin(), count.end(), 0);
    for (const auto &x : a) ++count[(x.first >> shift) & (kDigits - 1)];
    std::size_t sum = 0;
    for (std::size_t &c : count) {
      const std::size_t here = c;
      c = sum;
      sum += here;
    }
    for (const auto &x : a) b[count[(x.first >> shift) & (kDigits - 1)]++] = x;
    a.swap(b);
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && a[j].first == a[i].first) ++j;
    if (j - i > 1)
      std::sort(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(j),
                [&tie](const auto &x, const auto &y) { return tie(x.second, y.second); });
    i = j;
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = a[i].second;
  return order;
}

}  // namespace

bool DGAnalysis::curveOrderHolds() const {
  if (curveOrderSettled >= 0) return curveOrderSettled != 0;
  const CurveOrder &o = curveOrder;
  if (!o.valid || !listsGathered || !store || store->size() != cells.size()) return false;
  if (o.cells != cells || o.faces != boundaryCells) return false;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (store->at(i) != cells[i]) return false;
  return true;
}

bool DGAnalysis::rememberCurveOrder() {
  CurveOrder &o = curveOrder;
  o.valid = false;
  const std::size_t n = cells.size();
  if (!listsGathered || !store || n == 0 || store->size() != n) return false;
  o.centres.resize(3 * n);
  const bool mapped = keepsMappedCentres();
  o.mapped.resize(mapped ? 6 * n : 0);
  for (std::size_t i = 0; i < n; ++i) {
    DGCell *c = cells[i];
    if (c->store != store.get() || c->storeSlot != i) return false;
    curveCentre(c->getEntity(), &o.centres[3 * i]);
    if (!finiteBox(&o.centres[3 * i])) return false;
    if (mapped) DGErrorEstimatorGrad::mappedCentre(c, &o.mapped[6 * i]);
  }
  o.keys = hilbertKeys(o.centres);
  for (int a = 0; a < 3; ++a) o.lo[a] = o.hi[a] = o.centres[a];
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 0; a < 3; ++a) {
      o.lo[a] = std::min(o.lo[a], o.centres[3 * i + a]);
      o.hi[a] = std::max(o.hi[a], o.centres[3 * i + a]);
    }
  // The list is in curve order (a gathering made it): checked, as the next
  // adaptation merges into it.
  for (std::size_t i = 1; i < n; ++i)
    if (o.keys[i - 1] > o.keys[i] ||
        (o.keys[i - 1] == o.keys[i] && !entityPrecedes(cells[i - 1]->getEntity(), cells[i]->getEntity())))
      return false;
  o.sides.resize(2 * boundaryCells.size());
  const auto positionOf = [this](mEntity *e) -> std::int64_t {
    const DGCell *c = e ? dgCellOf(e) : nullptr;
    if (!c || c->store != store.get() || store->at(c->storeSlot) != c) return -2;
    return static_cast<std::int64_t>(c->storeSlot);
  };
  o.faceIds.resize(boundaryCells.size());
  o.faceKeys.resize(boundaryCells.size());
  for (std::size_t k = 0; k < boundaryCells.size(); ++k) {
    const DGBoundaryCell *b = boundaryCells[k];
    o.faceIds[k] = DGAnalysis::sortedFaceIds(b->getEntity());
    if (!faceKey(b->getEntity(), o.faceKeys[k])) return false;
    o.sides[2 * k] = positionOf(b->left);
    o.sides[2 * k + 1] = b->right ? positionOf(b->right) : -1;
    if (o.sides[2 * k] < 0 || o.sides[2 * k + 1] < -1) return false;
  }
  o.cells = cells;
  o.faces = boundaryCells;
  o.valid = true;
  return true;
}

bool DGAnalysis::regatherAfterRefinement(std::size_t oldCount) {
  CurveOrder &o = curveOrder;
  mMesh *mesh = context()->mesh;
  CellStore *s = store.get();
  if (!o.valid || !mesh || !s || o.cells.size() != oldCount || s->size() < oldCount) return false;
  const int dim = mesh->getDim();
  if (dim < 1) return false;
  const std::size_t slots = s->size();
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Kept cells stay in their slots (a cell that went left its slot empty);
  // cells made since come after them.
  struct Item {
    std::uint64_t key;
    DGCell *cell;
    std::size_t slot;
    double centre[3];
  };
  std::vector<Item> kept, made;
  kept.reserve(oldCount);
  for (std::size_t i = 0; i < oldCount; ++i)
    if (DGCell *c = s->at(i)) {
      if (c != o.cells[i]) return false;
      kept.push_back({o.keys[i], c, i, {o.centres[3 * i], o.centres[3 * i + 1], o.centres[3 * i + 2]}});
    }
  std::vector<double> xyz;
  // The mapped centres of the kept cells carry over by slot (their old
  // position); those of the cells made are taken here, by slot past oldCount.
  const bool mapped = keepsMappedCentres() && o.mapped.size() == 6 * oldCount;
  std::vector<double> madeMapped(mapped ? 6 * (slots - oldCount) : 0);
  for (std::size_t slot = oldCount; slot < slots; ++slot)
    if (DGCell *c = s->at(slot)) {
      mEntity *e = c->getEntity();
      if (!KORA::isLeaf(e) || dgCellOf(e) != c || c->storeSlot != slot) return false;
      Item item{0, c, slot, {0, 0, 0}};
      curveCentre(e, item.centre);
      if (!finiteBox(item.centre)) return false;
      if (mapped) DGErrorEstimatorGrad::mappedCentre(c, &madeMapped[6 * (slot - oldCount)]);
      made.push_back(item);
      xyz.insert(xyz.end(), item.centre, item.centre + 3);
    }
  if (kept.empty() && made.empty()) return false;
  // The keys stand only while the box of the centres does.
  double lo[3], hi[3];
  const double *first = kept.empty() ? made.front().centre : kept.front().centre;
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = first[a];
  const auto widen = [&lo, &hi](const double *p) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  };
  for (const Item &k : kept) widen(k.centre);
  for (const Item &k : made) widen(k.centre);
  bool sameBox = true;
  for (int a = 0; a < 3; ++a) sameBox = sameBox && lo[a] == o.lo[a] && hi[a] == o.hi[a];
  const auto precedes = [](const Item &a, const Item &b) {
    if (a.key != b.key) return a.key < b.key;
    return entityPrecedes(a.cell->getEntity(), b.cell->getEntity());
  };
  const std::size_t m = made.size();
  // Kept cells that leave the run of the kept order (with a new box), by
  // slot: they take their places as the new cells do, and so do their faces.
  std::vector<char> loose;
  // Written over whole below (a merge, or the lists copied).
  UnclearedVector<Item> order(kept.size() + m);
  bool byMerge = true;
  if (sameBox) {
    // The kept cells keep their keys and their order: the new ones, keyed
    // in the same box (its corners join their centres), merge in.
    xyz.insert(xyz.end(), {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]});
    const std::vector<std::uint64_t> madeKeys = hilbertKeys(xyz);
    for (std::size_t j = 0; j < m; ++j) made[j].key = madeKeys[j];
  } else {
    // Every key changes with the box: all taken again from the centres
    // kept. A box that moved a little leaves most kept cells in the order
    // they had: the kept list is cut into a run in the new order (a cell
    // out of step with its neighbours leaves it, or the one before it
    // does, whichever lets the run go on) and the cells left out, which
    // then join the new ones. The merge of the two is the order of a sort
    // of all, as the keys and the ties order every two cells.
    std::vector<double> all(3 * (kept.size() + m));
    for (std::size_t i = 0; i < kept.size(); ++i) std::copy(kept[i].centre, kept[i].centre + 3, &all[3 * i]);
    std::copy(xyz.begin(), xyz.end(), all.begin() + static_cast<std::ptrdiff_t>(3 * kept.size()));
    const std::vector<std::uint64_t> keys = hilbertKeys(all);
    for (std::size_t i = 0; i < kept.size(); ++i) kept[i].key = keys[i];
    for (std::size_t j = 0; j < m; ++j) made[j].key = keys[kept.size() + j];
    std::vector<Item> out;
    std::size_t run = 0;  // kept[0, run) is the run
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Item &x = kept[i];
      if (run == 0 || precedes(kept[run - 1], x)) {
        kept[run++] = x;
      } else if (run == 1 || precedes(kept[run - 2], x)) {
        out.push_back(kept[run - 1]);
        kept[run - 1] = x;
      } else {
        out.push_back(x);
      }
    }
    kept.resize(run);
    // A box that changed the order throughout: sorted whole, as the
    // gathering sorts them.
    byMerge = out.size() <= kept.size() / 8;
    loose.assign(slots, 0);
    for (const Item &x : out) loose[x.slot] = 1;
    made.insert(made.end(), out.begin(), out.end());
  }
  if (byMerge) {
    std::sort(made.begin(), made.end(), precedes);
    std::merge(kept.begin(), kept.end(), made.begin(), made.end(), order.begin(), precedes);
  } else {
    std::copy(kept.begin(), kept.end(), order.begin());
    std::copy(made.begin(), made.end(), order.begin() + static_cast<std::ptrdiff_t>(kept.size()));
    std::vector<std::uint64_t> keys(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) keys[i] = order[i].key;
    const std::vector<std::uint32_t> sorted = orderByKey(keys, [&order](std::uint32_t a, std::uint32_t b) {
      return entityPrecedes(order[a].cell->getEntity(), order[b].cell->getEntity());
    });
    UnclearedVector<Item> byKey(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) byKey[i] = order[sorted[i]];
    order.swap(byKey);
  }
  std::vector<std::size_t> positionOfSlot(slots, kNone);
  for (std::size_t i = 0; i < order.size(); ++i) positionOfSlot[order[i].slot] = i;

  // Faces between kept cells keep their sides (and, with the cells merged
  // in, their order among themselves, but for those of a loose cell on the
  // left, which are placed as new ones); every other leaf face borders a
  // new cell.
  struct Face {
    std::size_t rank;
    std::int64_t right;
    mEntity *face;
    std::array<int, 4> ids;
    std::array<int, 5> key;
    DGBoundaryCell *kept;  // the interface cell of a kept face
  };
  // Kept face k, or false for one beside a cell that went. The face itself
  // is not read here (its element is asked for only if it cannot keep what
  // it was built for): one pass over the faces less.
  const auto keptFace = [&](std::size_t k, Face &f, bool &isLoose) {
    const std::int64_t l = o.sides[2 * k], r = o.sides[2 * k + 1];
    if (!s->at(static_cast<std::size_t>(l)) || (r >= 0 && !s->at(static_cast<std::size_t>(r)))) return false;
    f = Face{positionOfSlot[static_cast<std::size_t>(l)],
             r >= 0 ? static_cast<std::int64_t>(positionOfSlot[static_cast<std::size_t>(r)]) : -1,
             nullptr, o.faceIds[k], o.faceKeys[k], o.faces[k]};
    isLoose = !loose.empty() && loose[static_cast<std::size_t>(l)];
    return true;
  };
  // Merged in, the kept faces are read in their order as the merge takes
  // them, without a list of their own; the faces of loose cells go with the
  // new ones either way.
  std::vector<Face> keptFaces, newFaces;
  if (!byMerge) keptFaces.reserve(o.faces.size());
  if (!byMerge || !loose.empty())
    for (std::size_t k = 0; k < o.faces.size(); ++k) {
      Face f{};
      bool isLoose = false;
      if (!keptFace(k, f, isLoose)) continue;
      if (isLoose)
        newFaces.push_back(f);
      else if (!byMerge)
        keptFaces.push_back(f);
    }
  std::vector<mEntity *> around;
  for (const Item &c : made) {
    if (c.slot < oldCount) continue;  // a loose kept cell
    mEntity *e = c.cell->getEntity();
    const int nf = e->size(dim - 1);
    for (int i = 0; i < nf; ++i) leafFaces(e->get(dim - 1, i), around);
  }
  std::sort(around.begin(), around.end());
  around.erase(std::unique(around.begin(), around.end()), around.end());
  newFaces.reserve(newFaces.size() + around.size());
  const auto positionOf = [&](mEntity *e) -> std::size_t {
    const DGCell *c = dgCellOf(e);
    if (!c || c->store != s || c->storeSlot >= slots || s->at(c->storeSlot) != c) return kNone;
    return positionOfSlot[c->storeSlot];
  };
  for (mEntity *f : around) {
    const KORA::mAdjacencyContainer *up = f->getAdjacencyList(dim);
    if (!up || up->size() < 1 || up->size() > 2) return false;
    mEntity *left = (*up)[0], *right = up->size() > 1 ? (*up)[1] : nullptr;
    orderSides(left, right);
    const std::size_t l = positionOf(left);
    const std::size_t r = right ? positionOf(right) : kNone;
    if (l == kNone || (right && r == kNone)) return false;
    // A face found here borders a new cell, or it would be a kept face.
    const bool bordersNew =
        dgCellOf(left)->storeSlot >= oldCount || (right && dgCellOf(right)->storeSlot >= oldCount);
    if (!bordersNew) return false;
    std::array<int, 5> key;
    if (!faceKey(f, key)) return false;
    newFaces.push_back({l, right ? static_cast<std::int64_t>(r) : -1, f, DGAnalysis::sortedFaceIds(f), key, nullptr});
  }
  const auto facePrecedes = [](const Face &a, const Face &b) {
    return a.rank != b.rank ? a.rank < b.rank : a.ids < b.ids;
  };
  // Written over whole below (a merge, or each face into its rank's room).
  UnclearedVector<Face> faces;
  if (byMerge) {
    std::sort(newFaces.begin(), newFaces.end(), facePrecedes);
    // As std::merge takes them: a new face before a kept one only when it
    // precedes it.
    faces.reserve(o.faces.size() + newFaces.size());
    std::size_t j = 0;
    for (std::size_t k = 0; k < o.faces.size(); ++k) {
      Face f{};
      bool isLoose = false;
      if (!keptFace(k, f, isLoose) || isLoose) continue;
      while (j < newFaces.size() && facePrecedes(newFaces[j], f)) faces.push_back(newFaces[j++]);
      faces.push_back(f);
    }
    faces.insert(faces.end(), newFaces.begin() + static_cast<std::ptrdiff_t>(j), newFaces.end());
  } else {
    // Grouped by rank (a count per cell), each group (one cell's few
    // faces) then by ids.
    std::vector<std::size_t> start(order.size() + 2, 0);
    for (const std::vector<Face> *list : {&keptFaces, &newFaces})
      for (const Face &f : *list) ++start[f.rank + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    faces.resize(keptFaces.size() + newFaces.size());
    {
      std::vector<std::size_t> next(start.begin(), start.end() - 1);
      for (const std::vector<Face> *list : {&keptFaces, &newFaces})
        for (const Face &f : *list) faces[next[f.rank]++] = f;
    }
    for (std::size_t i = 0; i + 1 < start.size(); ++i)
      std::sort(faces.begin() + static_cast<std::ptrdiff_t>(start[i]),
                faces.begin() + static_cast<std::ptrdiff_t>(start[i + 1]), facePrecedes);
  }

  // From here on the lists change: the interface cells in the face order
  // (as init takes them), then the lists and the store.
  // A kept face has the sides and side orders it was built for (orders
  // change only with the cells, which would not be kept): it keeps its
  // points without a look at its sides. Each face also learns the cells of
  // its two sides by position while it is at hand, so that the first sweep
  // after the change need not look up each face's elements (packing the
  // store below moves the cells' values, not the cells).
  // The faces and their sides' cells lie in memory in no order of the new
  // list: what a face's turn reads of them (the face's first lines, each
  // side cell's element) is asked for ahead.
  // The remembered order's face records were last read above: each face's
  // new ones are written at its turn, while the walk waits for the faces'
  // and cells' memory, rather than in a pass of their own.
  DGBoundaryCellList faceCells;
  faceCells.reserve(faces.size());
  const std::size_t nFaces = faces.size();
  o.valid = false;
  o.sides.resize(2 * nFaces);
  o.faceIds.resize(nFaces);
  o.faceKeys.resize(nFaces);
  for (std::size_t k = 0; k < nFaces; ++k) {
    // The right side's entry in the order lies anywhere in it: asked for
    // before its cell is read through it.
    if (k + 16 < nFaces && faces[k + 16].right >= 0)
      KORA::prefetchLines(&order[static_cast<std::size_t>(faces[k + 16].right)].cell);
    if (k + 8 < nFaces) {
      const Face &a = faces[k + 8];
      if (a.kept) KORA::prefetchLines(a.kept, 2);
      KORA::prefetchLines(order[a.rank].cell);
      if (a.right >= 0) KORA::prefetchLines(order[static_cast<std::size_t>(a.right)].cell);
    }
    const Face &f = faces[k];
    DGBoundaryCell *b = nullptr;
    if (f.kept)
      b = f.kept->keepBuilt(keepFaceStates) ? f.kept : addBoundaryCell(f.kept->getEntity());
    else
      b = addBoundaryCell(f.face);
    b->knowSideCells(order[f.rank].cell, f.right >= 0 ? order[static_cast<std::size_t>(f.right)].cell : nullptr);
    faceCells.push_back(b);
    o.sides[2 * k] = static_cast<std::int64_t>(f.rank);
    o.sides[2 * k + 1] = f.right;
    o.faceIds[k] = f.ids;
    o.faceKeys[k] = f.key;
  }
  // The cells' keys and centres too, as the list is made.
  cells.clear();
  cells.reserve(order.size());
  o.keys.resize(order.size());
  o.centres.resize(3 * order.size());
  // Written over whole below, in the buffer the last refinement let go.
  std::vector<double> &nextMapped = o.spareMapped;
  nextMapped.resize(mapped ? 6 * order.size() : 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    cells.push_back(order[i].cell);
    o.keys[i] = order[i].key;
    std::copy(order[i].centre, order[i].centre + 3, &o.centres[3 * i]);
    if (mapped) {
      const std::size_t slot = order[i].slot;
      const double *from = slot < oldCount ? &o.mapped[6 * slot] : &madeMapped[6 * (slot - oldCount)];
      std::copy(from, from + 6, &nextMapped[6 * i]);
    }
  }
  o.mapped.swap(nextMapped);
  boundaryCells.swap(faceCells);
  store->pack(cells);
  listsGathered = true;

  for (int a = 0; a < 3; ++a) o.lo[a] = lo[a], o.hi[a] = hi[a];
  o.cells = cells;
  o.faces = boundaryCells;
  o.valid = boundaryCells.size() == faces.size();
  return true;
}

// ---------------------------------------------------------------------------
// The h-adaptation step

void refineToTargets(DGAnalysis &analysis, double maxError, const std::vector<mEntity *> *splitCandidates,
                     const std::vector<mEntity *> *mergeCandidates) {
  mMesh &mesh = adaptationMesh("h-adaptation");
  const int d = context()->dim;
  // When the upward lists are exact, only those around what the pass splits
  // or merges are brought up to date; else they are all rebuilt.
  std::unique_ptr<KORA::mUpwardUpdate> local;
  if (mesh.upwardListsExact()) {
    std::vector<std::pair<int, int>> pairs{{d - 1, d}, {0, 1}};
    if (d == 3) pairs.emplace_back(1, 2);
    local = std::make_unique<KORA::mUpwardUpdate>(&mesh, std::move(pairs));
  } else {
    mesh.modifyState(0, 1, false, 0);
    mesh.modifyState(1, 2, false, 0);
  }
  {
    struct Detach {
      mMesh &m;
      ~Detach() { m.setUpwardLog(nullptr); }
    } detach{mesh};
    mesh.setUpwardLog(local.get());
    DGHrefCallback callback(&analysis, maxError, d, analysis.optimumLevelTag);
    callback.useCandidates(splitCandidates, mergeCandidates);
    mesh.refunref(callback);
  }
  if (local && local->finish()) {
    mesh.setUpwardListsExact(true);
    return;
  }
  rebuildUpwardAdjacencies(mesh, d);
}

void rebuildUpwardAdjacencies(mMesh &mesh, int d, bool inPlace) {
  // Edges to faces comes last, and only in three dimensions.
  const std::pair<int, int> pairs[] = {{d - 1, d}, {0, 1}, {1, 2}};
  for (int k = 0; k < (d == 3 ? 3 : 2); ++k) {
    const auto [from, to] = pairs[k];
    if (inPlace) {
      mesh.rebuildUpward(from, to);
    } else {
      mesh.modifyState(from, to, false, 0);
      mesh.modifyState(from, to, true, 0);
    }
  }
  mesh.setUpwardListsExact(true);
}

void DGAnalysis::adaptH_newVersion(int initial) {
  GlobalParamManager *ctx = context();
  DGParameters &p = *ctx->parameters;
  mMesh &mesh = adaptationMesh("h-adaptation");
  const int d = ctx->dim;
  const double t = p.state.t;
  if (octree) KORA::Octree_Delete(octree);
  octree = nullptr;
  meshepoch::advance();
  const meshepoch::AdvanceOnExit advanceWhenDone;
  // The estimate and the targets read the lists and change none of them:
  // whether their curve order holds is worked out once (a walk over every
  // cell and face) until the refinement.
  struct Settled {
    int &answer;
    ~Settled() { answer = -1; }
  } settled{curveOrderSettled};
  curveOrderSettled = -1;
  curveOrderSettled = curveOrderHolds() ? 1 : 0;

  // With the faces' sides known by position and no partition face, each
  // face's jump is added in the sweep that makes its states, while they are
  // at hand (the estimate reads neither the jumps nor what they change).
  const bool jumpsWithStates = curveOrderHolds() && InterProcData::live() == 0;
  if (jumpsWithStates)
    statesAndJumpsByPosition(t, boundaryCells, cells, curveOrder.sides.data());
  else
    computeSolutionsOnBothSides(t, false, -1, boundaryCells);
  // The estimate writes the cells' sums over when the lists hold their curve
  // order: they are zeroed only for the other ways.
  if (!(listsGathered && curveOrderHolds())) zeroError();
  double maxError = 0.0, minError = 0.0;
  computeError(maxError, minError);
  if (!jumpsWithStates) {
    if (curveOrderHolds()) {
      // The faces' sides by position: no look at the faces' elements.
      addJumpsByPosition(boundaryCells, cells, curveOrder.sides.data());
    } else {
      ComputeJumps jumps{t, -1};
      applyToAll(boundaryCells, jumps);
    }
  }
  sweepCandidates.known = false;
  computeLevelsOfRefinement(maxError);
  SweepCandidates candidates;
  std::swap(candidates, sweepCandidates);

  const bool conformal = p.href.conforming != 0;
  const double massBefore = conformal ? fieldIntegral(cells, 0) : 0.0;
  // Every split, merge or deletion of a cell clears the gathered lists or
  // counts a generation: when neither happens, the leaves are the same.
  const bool gatheredBefore = listsGathered;
  const unsigned long generationBefore = dgCellGeneration;
  // The order before a hierarchical refinement, when it is known: the new
  // lists then come from it and the cells made.
  const bool curveBefore = !initial && !conformal && curveOrderHolds();
  const std::size_t countBefore = cells.size();
  curveOrderSettled = -1;  // the refinement changes the lists
  if (conformal) {
    // The face states computed above are still those of the solution.
    conformalAdaptation(initial, true);
    // A remeshed mesh has no refinement parents: every edge and vertex gets
    // its list again, in the block it had.
    rebuildUpwardAdjacencies(mesh, d, true);
  } else if (candidates.known) {
    refineToTargets(*this, maxError, &candidates.split, &candidates.merge);
  } else {
    refineToTargets(*this, maxError);
  }
  const bool sameLeaves = !conformal && gatheredBefore && listsGathered && dgCellGeneration == generationBefore;

  // Every leaf's target goes.
  const bool orders = initial == 0 && p.pref.doWe != 0;
  const unsigned int levelTag = optimumLevelTag;
  clearedTargets.valid = false;
  bool clearedAll = false;
  if (orders) {
    for (auto it = mesh.begin(d), last = mesh.end(d); it != last; ++it) {
      mEntity *e = *it;
      const int order = orderForRefinementLevel(p.pref.maximumPolynomialOrder,
                                                p.href.maxLevelOfRefinement,
                                                mesh.getRefinementLevel(e), -1);
      if (order > 0) modifyOrder(e, order);
      e->deleteData(levelTag);
    }
  } else if (curveBefore) {
    // Every cell was in the store before the pass, and every cell made in
    // it (a merged parent, a split's children) went there: the store's
    // cells are the leaves, and a walk over them skips the inner entities.
    // A kept cell (in the slot of its place before the pass) whose element
    // took no target is passed over: the pass sets targets only on the
    // elements it makes.
    const CellStore &s = *store;
    const std::size_t n = s.size();
    const std::vector<char> &carries = candidates.carries;
    const bool known = candidates.known && carries.size() == countBefore && countBefore <= n;
    const auto carrying = [&](std::size_t i) { return !known || i >= countBefore || carries[i]; };
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 8 < n && carrying(i + 8))
        if (const DGCell *ahead = s.at(i + 8)) KORA::prefetchAttachedBlock(ahead->getEntity());
      if (!carrying(i)) continue;
      if (DGCell *c = s.at(i)) c->getEntity()->deleteData(levelTag);
    }
    clearedAll = true;
  } else {
    // The entities lie in memory in no order of the walk: each one's
    // attached data is asked for ahead.
    KORA::walkPrefetched(
        mesh.beginall(d), mesh.endall(d), [](mEntity *e) { KORA::prefetchAttachedBlock(e); },
        [](mEntity *e) { KORA::prefetchAttachedData(e); },
        [levelTag](mEntity *e) {
          if (KORA::isLeaf(e)) e->deleteData(levelTag);
        });
    clearedAll = true;
  }
  const unsigned long writesWhenCleared = targetWrites;

  // Neither adaptation moves a vertex: faces between the same cells keep
  // their quadrature data (the conformal one has dropped the faces of the
  // cells it made). Their states too, when nothing changed the coefficients
  // of kept cells since they were computed above (an order change makes new
  // cells; the conformal one writes only the new cells' coefficients and the
  // kept cells' lifted gradients, which the states do not read) and the
  // states hold no gradients.
  keepUnchangedFaces = true;
  keepFaceStates = !orders && !initial && !ctx->law->needTheHigherOrderGradients();
  refreshedFaces.clear();
  try {
    if (sameLeaves && !orders && !initial) {
      // Nothing was split or merged: the lists stand (the same leaves give
      // the same curve and face order); the interface cells are renewed as
      // the full pass would, in the list's order. With the curve order held
      // (no order changed since the faces were built), every face keeps its
      // sides and side orders.
      const DGBoundaryCellList faces(boundaryCells);
      for (DGBoundaryCell *b : faces)
        if (!(curveBefore && b->keepBuilt(keepFaceStates))) addBoundaryCell(b->getEntity());
      if (!listsGathered) gatherCells();
    } else if (!(curveBefore && !orders && regatherAfterRefinement(countBefore))) {
      curveOrder.valid = false;
      init(-1, initial);
      if (!conformal && !orders) rememberCurveOrder();
    }
  } catch (...) {
    curveOrder.valid = false;
    keepUnchangedFaces = keepFaceStates = false;
    refreshedFaces.clear();
    throw;
  }
  const bool onlyRefreshed = keepFaceStates;
  keepUnchangedFaces = keepFaceStates = false;
  // No leaf carries a target now (the cells made since are those of the
  // same leaves): the next adaptation's targets need not look at the
  // elements that take none.
  if (clearedAll && targetWrites == writesWhenCleared)
    clearedTargets = {this, dgCellGeneration, targetWrites, true};
  // Projections between meshes that are not nested keep the integrals only
  // approximately: the change of the first field's integral is told.
  if (conformal && initial == 0) {
    const double massAfter = fieldIntegral(cells, 0);
    const double scale = std::fabs(massBefore) > 0.0 ? std::fabs(massBefore) : 1.0;
    KORA::ParUtil::Instance()->Msg(KORA::ParUtil::INFO,
                                   "Conformal adaptation : mass %12.5E -> %12.5E (relative change %12.5E)\n",
                                   massBefore, massAfter, (massAfter - massBefore) / scale);
  }
  if (onlyRefreshed) {
    DGBoundaryCellList refreshed;
    refreshed.swap(refreshedFaces);
    computeSolutionsOnBothSides(t, false, -1, refreshed);
  } else {
    computeSolutionsOnBothSides(t, false, -1, boundaryCells);
  }
  // Every face now holds the states of the current coefficients: the next
  // residual need not sum them again (a limiter that runs below drops this).
  if (!initial && InterProcData::live() == 0 && !ctx->law->needTheHigherOrderGradients()) handStatesOver();
  applyLimiter(t, -1, cells, boundaryCells);

  const int period = p.href.samplePeriodExportMesh;
  if (period > 0 && p.href.nbDone % period == 0) exportMesh("refined", p.href.nbDone);
}

// ---------------------------------------------------------------------------
// Start-up check

double fieldIntegral(const DGCellList &cells, int f) {
  double sum = 0.0;
  for (const DGCell *c : cells) {
    const int K = c->nbPtGauss();
    if (c->massDiagonal || K == 0 || !c->rule) {
      sum += c->theMean(f) * std::fabs(c->Volume());
      continue;
    }
    // A mass matrix that is not diagonal (a cell weighted by the radius in
    // axisymmetric coordinates, one that is not affine) leaves part of the
    // integral in the modes above the constant one: the field is summed at
    // the cell's volume points, which integrate the mass matrix.
    const int nb = c->nbFcts;
    const double *coef = c->coef0 + f * nb;
    for (int k = 0; k < K; ++k) {
      const double *phi = c->gaussPoints[k].phi.data();
      const int m = std::min(nb, c->gaussPoints[k].nbFcts);
      double u = 0.0;
      for (int j = 0; j < m; ++j) u += coef[j] * phi[j];
      sum += c->rule[k].weight * std::fabs(c->jacDetAt(k)) * u;
    }
  }
  return sum;
}

void checkAdaptationSettings(const DGParameters &p, const DGErrorEstimator *estimator,
                             const mMesh *mesh) {
  // The deepest refinement level. Refining to level L cuts each element that
  // a front (a line in two dimensions, a surface in three) crosses into
  // 2^((d-1) L) leaves along it, and a front through a mesh of n elements
  // crosses about n^((d-1)/d) of them: a level at which even that least
  // refinement holds more elements than a mesh can number (INT_MAX) cannot
  // fit, and would only fill the memory and the disk with ever larger meshes.
  // Cells of more than 40 levels are 2^40 (about 1e12) times smaller than the
  // mesh's own, below what the double coordinates of their vertices resolve.
  if (p.href.doWe) {
    const int L = p.href.maxLevelOfRefinement;
    if (L < 0)
      throw std::string("the deepest refinement level (H_MaxLevelOfRefinement, option -href) is ") +
          std::to_string(L) + "; it must be 0 or more";
    constexpr int kPrecisionLevels = 40;
    int deepest = kPrecisionLevels;
    std::string why = "cells of more levels are too small for the precision of their coordinates";
    const int d = mesh ? mesh->getDim() : 0;
    if (d >= 2) {
      const double n = std::max(1, mesh->size(d));
      const double crossed = std::max(1.0, std::pow(n, (d - 1.0) / d));
      const double levels = (std::log2(static_cast<double>(INT_MAX)) - std::log2(crossed)) / (d - 1);
      const int fit = std::max(0, static_cast<int>(std::floor(levels)));
      if (fit < deepest) {
        deepest = fit;
        why = "refined along a single front to a deeper level, this mesh of " +
              std::to_string(mesh->size(d)) + " elements would hold more than " + std::to_string(INT_MAX) +
              " elements";
      }
    }
    if (L > deepest)
      throw std::string("the deepest refinement level (H_MaxLevelOfRefinement, option -href) is ") +
          std::to_string(L) + ", more than the " + std::to_string(deepest) +
          " levels a run can hold: " + why;
  }
  // The period between two adaptations: 0 adapts after every step; one
  // below 0 has no meaning (and would count the restart schedule backwards).
  if (p.href.doWe && !(p.href.samplePeriod >= 0)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", p.href.samplePeriod);
    throw std::string("the time between two adaptations (H_SamplePeriod, option -hrefdt) is ") + text +
        "; it must be 0 (after every step) or more";
  }
  // The error rate r sets the error bands m/r, m/r^2, m/r^3 of the levels
  // (m the largest cell error); with |r| at 1 or below no cell error can
  // exceed even the first band, so the estimator would take no part.
  if ((p.href.doWe || p.pref.doWe) && !(std::fabs(p.href.divFactor) > 1)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", p.href.divFactor);
    throw std::string("the error rate (option -errorrate) is ") + text +
        "; it must be above 1 or below -1: the refinement levels take the cells whose error exceeds "
        "the largest divided by it (and by its square and cube), which no cell does otherwise";
  }
  if (p.href.doWe && p.href.conforming != 0 && mesh && !conformallyAdaptable(*mesh)) {
    // The kinds of element of the mesh's dimension that it cannot remesh;
    // prisms and pyramids have no DG basis in any mode.
    const int d = mesh->getDim();
    bool quads = false, hexes = false, prisms = false, pyramids = false;
    for (auto it = mesh->begin(d); it != mesh->end(d); ++it)
      switch ((*it)->getType()) {
        case mEntity::QUAD: quads = true; break;
        case mEntity::HEX: hexes = true; break;
        case mEntity::PRISM: prisms = true; break;
        case mEntity::PYRAMID: pyramids = true; break;
        default: break;
      }
    std::vector<std::string> kinds;
    if (quads) kinds.push_back("quadrilaterals");
    if (hexes) kinds.push_back("hexahedra");
    if (prisms) kinds.push_back("prisms");
    if (pyramids) kinds.push_back("pyramids");
    std::string held;
    for (std::size_t i = 0; i < kinds.size(); ++i)
      held += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
    throw std::string("conformal h-adaptation (H_Conforming) needs a mesh of triangles or tetrahedra; this mesh "
                      "holds ") +
        (held.empty() ? std::string("other elements") : held) +
        (prisms || pyramids ? " (prisms and pyramids carry no DG basis)"
                            : ": use hierarchical adaptation (H_Conforming 0)");
  }
  // A mesh written after hierarchical adaptation holds its refinement tree:
  // its leaves meet with hanging vertices, which the remesher cannot split
  // (it stopped inside its first pass with no word of why).
  if (p.href.doWe && p.href.conforming != 0 && mesh) {
    const int d = mesh->getDim();
    for (auto it = mesh->begin(d); it != mesh->end(d); ++it)
      if ((*it)->parent())
        throw std::string("conformal h-adaptation (H_Conforming) needs a conforming mesh; this mesh holds a "
                          "hierarchical refinement tree (a mesh written after hierarchical adaptation, whose "
                          "cells meet at hanging vertices): use hierarchical adaptation (H_Conforming 0), or "
                          "start from the mesh that run began with");
  }
  // The metric of conformal adaptation takes its sizes between these bounds
  // and caps its stretching at the aspect ratio: a size of zero or less, or
  // a ratio below 1, gives a metric of no size along some direction, which
  // the remesher would take as no constraint and coarsen where it was asked
  // to refine.
  if (p.href.doWe && p.href.conforming != 0) {
    char text[160];
    const double lo = p.href.minCellSize, hi = p.href.maxCellSize, ar = p.href.maxAspectRatio;
    if (!(lo > 0) || !(hi >= lo)) {
      std::snprintf(text, sizeof text, "(H_Min_CellSize %g, H_Max_CellSize %g)", lo, hi);
      throw std::string("conformal h-adaptation needs cell sizes with 0 < H_Min_CellSize <= H_Max_CellSize ") +
          text;
    }
    // The remesher measures edges by their squared lengths over the sizes
    // squared: a size whose square, or the inverse of it, a double cannot
    // hold gives no length (1e-300 left the front unrefined, 1e300 left
    // vertices without a metric), and the run went on as if adapted.
    const double least = std::sqrt(std::numeric_limits<double>::min()),
                 most = std::sqrt(std::numeric_limits<double>::max());
    if (!(lo >= least) || !(hi <= most)) {
      std::snprintf(text, sizeof text, "between %.2g and %.2g (H_Min_CellSize %g, H_Max_CellSize %g)", least, most,
                    lo, hi);
      throw std::string("conformal h-adaptation needs cell sizes whose squares a double holds, ") + text;
    }
    if (!(ar >= 1)) {
      std::snprintf(text, sizeof text, "%g", ar);
      throw std::string("conformal h-adaptation needs an aspect ratio H_Max_AspectRatio of 1 or more (got ") +
          text + ")";
    }
  }
  // Order adaptation raises cells to orders from 2 on (the start's pass gives
  // the cells at a jump order 2 whatever the maximum): a maximum below 2
  // leaves it nothing to give within it.
  if (p.pref.doWe && p.pref.maximumPolynomialOrder < 2)
    throw std::string("order adaptation (pref.doWe) gives cells orders from 2 up to "
                      "pref.maximumPolynomialOrder, which is ") +
        std::to_string(p.pref.maximumPolynomialOrder) +
        ": give it 2 or more, or turn order adaptation off (pref.doWe 0)";
  // With refinement levels, the cells of the finest level (and of the levels
  // whose order would fall below 2) keep the order they have, at first the
  // run's: a run's order above the maximum would stay in them for the whole
  // run. A restart goes on with the orders its recovery file holds.
  if (p.pref.doWe && p.href.doWe && p.general.restart == 0 &&
      p.general.order > p.pref.maximumPolynomialOrder)
    throw std::string("order adaptation (pref.doWe) with -href gives cells orders up to "
                      "pref.maximumPolynomialOrder, which is ") +
        std::to_string(p.pref.maximumPolynomialOrder) + ", but the run's order (option -order) is " +
        std::to_string(p.general.order) + ", which the cells of the finest level would keep: give -order " +
        std::to_string(p.pref.maximumPolynomialOrder) + " or less, or a larger pref.maximumPolynomialOrder";
  // Order adaptation gives cells orders up to pref.maximumPolynomialOrder
  // (with at least one refinement level): each kind of element of the mesh
  // must have a basis of that order, or the run would stop at its first
  // order change.
  if (p.pref.doWe && mesh && p.href.maxLevelOfRefinement >= 1) {
    const int P = p.pref.maximumPolynomialOrder;
    const int d = mesh->getDim();
    for (auto it = mesh->begin(d); it != mesh->end(d); ++it) {
      int highest = -1;
      const char *kind = "";
      switch ((*it)->getType()) {
        case mEntity::TRI: highest = SHF::maxTriangleOrder, kind = "triangle"; break;
        case mEntity::QUAD: highest = SHF::maxQuadOrder, kind = "quadrilateral"; break;
        case mEntity::TET: highest = SHF::maxTetOrder, kind = "tetrahedron"; break;
        case mEntity::HEX: highest = SHF::maxHexOrder, kind = "hexahedron"; break;
        default: break;
      }
      if (highest >= 0 && P > highest)
        throw std::string("order adaptation (pref.doWe) gives cells orders up to pref.maximumPolynomialOrder, ") +
            std::to_string(P) + ", but the " + kind + " basis has orders up to " + std::to_string(highest);
    }
  }
  // The vorticity estimator reads fields 0, 1 and 2 as a density and two
  // momentum components; a law of fewer fields has no flow to measure (and
  // its error views would show nothing).
  if (dynamic_cast<const DGErrorEstimatorVort2d *>(estimator)) {
    const ConservationLaw *law = context()->law;
    if (law && law->nbFields() < 3)
      throw std::string("the vorticity error estimator (-errest 4) needs a flow law, of a density and two "
                        "momentum components; the law of this run has ") +
          std::to_string(law->nbFields()) + (law->nbFields() == 1 ? " field" : " fields") +
          ": choose another estimator (-errest 1, 2 or 3)";
  }
  if ((p.href.doWe || p.pref.doWe) && !estimator)
    throw std::string("adaptation needs an error estimator, and the error estimator number ") +
        std::to_string(p.general.errest) + " names none";
}
