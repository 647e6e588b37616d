// Time levels and the two local-time-stepping variants.

#include <cmath>
#include <cstdio>
#include <limits>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGAnalysisPasses.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGLimiter.h"
#include "DGParameters.h"
#include "GlobalParamManager.h"
#include "ParUtil.h"
#include "ScheduleTime.h"
#include "mMesh.h"

namespace {

constexpr int kMaxLevels = 15;       // multipliers up to 2^14 fit a 16-bit level
constexpr int kMaxSubsteps = 32767;  // substep numbers travel as 16-bit levels

bool finitePositive(double x) { return std::isfinite(x) && x > 0.0; }

}  // namespace

// Shown with its exponent: a fixed-point text turns a step of -1e-9 into
// "-0.000000", hiding the value that was refused.
void requireFinitePositive(double x, const char *what) {
  if (!finitePositive(x)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5E", x);
    throw std::string("time stepping: the ") + what + " is not finite and positive (" + text + ")";
  }
}

void requireLevels(int n) {
  if (n < 1 || n > kMaxLevels)
    throw std::string("time stepping: the number of sub-levels must lie in 1..15 (got ") +
        std::to_string(n) + ")";
}

namespace {

// A step that lands this little short of the final time is stretched to it
// rather than followed by a sliver of a step; the stretch is far below what
// stability notices. (The stretch that covers the rounding of the time is at
// most schedule::kLagOfStep of the step.)
constexpr double kFinalSliver = 1e-9;

// The time left from T to the final time when a macro step of `step` would
// reach it, pass it or fall short of it by a sliver: the last macro step then
// ends the run at the final time. 0 when the step stays as it is.
// The time is a sum of steps, each addition rounded by up to half a unit in
// the last place of the final time: after n steps it may lag the sum of the
// steps by n such halves, which a long run of equal steps (12000 steps of
// 1e-4 to 1.2) leaves as a sliver far above kFinalSliver of a step. What is
// left within n + 1 units of a step is the step itself.
double finalStep(double T, double step) {
  const DGParameters *p = GlobalParamManager::Instance()->parameters;
  const double tend = p->time.tend;
  const double left = tend - T;
  if (!(left > 0.0)) return 0.0;
  if (left <= step * (1.0 + kFinalSliver)) return left;
  return left - step <= schedule::timeLag(static_cast<double>(p->state.iter) + 1.0, tend, step) ? left : 0.0;
}

// A cell beside a boundary that lets in a state whose waves run more than
// this many times as fast as the cell's own takes its step from that state.
// A far field that holds the gas inside (a uniform stream) stays far below
// it, so its runs keep their steps; an inflow into gas at rest is far above
// (13 for a Mach 10 shock into gas of sound speed 1), and its first step,
// taken from the gas inside, was that many times too long: once with one
// level, 2^(NbSub - 1) times over with local time stepping.
constexpr double kSpeedLetInRatio = 2.0;

// The stable step of one cell (infinite when the law reports no wave speed).
double stableStep(const DGCell *cell, double cfl) {
  double s = std::numeric_limits<double>::infinity();
  cell->adaptTimeStep(cfl, s);
  return s;
}

}  // namespace

void computeSequense(std::vector<int> &seq, int n, int &M) {
  requireLevels(n);
  M = 1 << (n - 1);
  std::vector<int> advanced(n);
  for (int i = 0; i < n; ++i) {
    seq.push_back(1 << i);
    advanced[i] = 1 << i;
  }
  for (;;) {
    int lag = 0;
    for (int i = 1; i < n; ++i)
      if (advanced[i] < advanced[lag]) lag = i;
    if (advanced[lag] == M) break;
    advanced[lag] += 1 << lag;
    seq.push_back(1 << lag);
  }
}

// ---------------------------------------------------------------------------
// Passes of the goal-step variant

void AdvanceInTime_Version2::operator()(DGCell *cell) {
  if (!cell->active || (j != -1 && cell->tag != j)) return;
  advance(cell, stableStep(cell, cfl));
}

bool AdvanceInTime_Version2::advance(DGCell *cell, double s) {
  if (!cell->active) return false;
  if (s < scratchMin) scratchMin = s;
  int m = 1;
  while (m < k - cell->tag && (m + 1) * fineStep < s) ++m;
  const double dt = m * fineStep;
  static std::vector<double> increment;
  if (increment.size() < cell->rhs.size()) increment.resize(cell->rhs.size());
  *accumulator += cell->computeInvMassMatrixMultRHSDT(dt, increment.data());
  ++*counter;
  cell->advanceLevels(increment.data(), dt);
  cell->tag = static_cast<short>(cell->tag + m);
  return true;
}

// ---------------------------------------------------------------------------
// The previous coefficient level

bool DGAnalysis::previousLevelRead() {
  const GlobalParamManager *ctx = GlobalParamManager::Instance();
  const DGParameters *p = ctx->parameters;
  // Faces between cells of two levels blend each side's levels in time.
  const bool blends = !p || p->time.mode != 1 || p->time.nbSub != 1;
  return blends || (ctx->limiter && ctx->limiter->needStencilAverages());
}

void DGAnalysis::requirePreviousLevelIfRead() const {
  if (store && !store->keepsPrevious() && previousLevelRead())
    throw std::string("time stepping: the settings now read the previous coefficient level, which the cells ") +
        "were made without";
}

// ---------------------------------------------------------------------------
// Levels

void DGAnalysis::tagBoundaryCells(bool setOutside, int level) {
  TagBoundaryCells tagPass{level, setOutside};
  // Each face reads its two cells' levels: ask ahead for the coming faces and
  // cells (hints only).
  const std::size_t count = boundaryCells.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 8 < count) __builtin_prefetch(boundaryCells[i + 8]);
    if (i + 4 < count) {
      DGCell *L, *R;
      boundaryCells[i + 4]->sideCells(L, R);
      __builtin_prefetch(&L->tag);
      if (R) __builtin_prefetch(&R->tag);
    }
    tagPass(boundaryCells[i]);
  }
  if (setOutside) comm_Tags();
}

void DGAnalysis::computeTimeStep(double &dtmin, double cfl) {
  for (const DGCell *c : cells) c->adaptTimeStep(cfl, dtmin);
}

double DGAnalysis::boundByStatesLetIn(double T, double later, double cfl, double dt) {
  const GlobalParamManager *ctx = GlobalParamManager::Instance();
  const ConservationLaw *law = ctx->law;
  if (!law || !law->letsBoundaryStatesIn()) return dt;
  // A state that reads the step ($TimeStep) has none to read before the
  // step is known.
  const FieldEvaluator *far = law->getFarField();
  if (far && far->readsTheTimeStep()) return dt;
  // The states are asked as the boundary fluxes ask them (the point, the
  // region and the inside state published first): the run state is left as
  // it was found.
  SimulationState &state = ctx->parameters->state;
  const SimulationState saved = state;
  const std::size_t N = cells.size();
  const bool perCell = stableSteps.size() == N;
  std::unordered_map<const DGCell *, std::size_t> position;
  auto positionOf = [&](const DGCell *c) -> std::size_t {
    if (c->store == store.get() && c->storeSlot < N && cells[c->storeSlot] == c) return c->storeSlot;
    if (position.empty())
      for (std::size_t i = 0; i < N; ++i) position.emplace(cells[i], i);
    const auto it = position.find(c);
    return it == position.end() ? N : it->second;
  };
  // The face of the domain's boundary with its cell L; position(L) is L's
  // position in the list (N: none), asked for once the state is let in.
  auto letIn = [&](DGBoundaryCell *face, DGCell *L, auto position) {
    state.region = face->modelTag;
    double own = 0.0;
    double speed = L->speedLetIn(*face, T, own);
    // A state switched on during the macro step (by $Time) is let in by its
    // later updates.
    if (later > T) speed = std::max(speed, L->speedLetIn(*face, later, own));
    if (!(speed > kSpeedLetInRatio * own)) return;
    const std::size_t i = position(L);
    if (i == N) return;
    const double s = L->stepAtSpeed(cfl, speed);
    if (perCell && s < stableSteps[i]) stableSteps[i] = s;
    if (s < dt) dt = s;
  };
  if (currentOuterFaces()) {
    // The same faces in the same order, without a walk over the others.
    for (const auto &[f, l] : outerFaces)
      letIn(boundaryCells[f], cells[l], [l = l](const DGCell *) { return static_cast<std::size_t>(l); });
  } else {
    for (DGBoundaryCell *face : boundaryCells) {
      DGCell *L, *R;
      face->sideCells(L, R);
      if (!L || R || face->interProc) continue;
      letIn(face, L, positionOf);
    }
  }
  state = saved;
  return dt;
}

bool DGAnalysis::currentOuterFaces() {
  if (!listsGathered || InterProcData::live() != 0) return false;
  if (outerFacesMade && outerFacesLists == listsGeneration && outerFacesCells == dgCellGeneration &&
      outerFacesCount == cells.size() && outerFacesFaces == boundaryCells.size())
    return outerFacesValid;
  outerFacesMade = true;
  outerFacesLists = listsGeneration;
  outerFacesCells = dgCellGeneration;
  outerFacesCount = cells.size();
  outerFacesFaces = boundaryCells.size();
  outerFaces.clear();
  outerFacesValid = currentCellFaces();
  if (!outerFacesValid) return false;
  const std::size_t F = boundaryCells.size();
  for (std::size_t f = 0; f < F; ++f) {
    const int l = cellFaceSides[2 * f];
    DGCell *L, *R;
    boundaryCells[f]->sideCells(L, R);
    if (!L || R || boundaryCells[f]->interProc) continue;
    // The table's left side is L's position (a face whose cell is not in the
    // list left the table unmade).
    outerFaces.emplace_back(static_cast<int>(f), l);
  }
  return true;
}

void DGAnalysis::ensureLevelSequence(int nbSub) {
  requireLevels(nbSub);
  if (static_cast<int>(levelSequence.size()) != (1 << nbSub) - 1) {
    // The sequence belongs to another level count: make the right one.
    levelSequence.clear();
    int M;
    computeSequense(levelSequence, nbSub, M);
  }
}

void DGAnalysis::setFaceLevels(short level) {
  const std::size_t faces = boundaryCells.size();
  for (std::size_t i = 0; i < faces; ++i) {
    if (i + 8 < faces) __builtin_prefetch(&boundaryCells[i + 8]->leftTag, 1);
    DGBoundaryCell *f = boundaryCells[i];
    f->leftTag = f->rightTag = level;
  }
  comm_Tags();
}

double DGAnalysis::tagCells(double dtmin, double cfl, const std::vector<double> *steps) {
  if (steps && steps->size() != cells.size()) steps = nullptr;
  const int nbSub = GlobalParamManager::Instance()->parameters->time.nbSub;
  ensureLevelSequence(nbSub);
  const int M = levelSequence[nbSub - 1];
  std::vector<long long> count(nbSub, 0);
  bool uniform = true;  // every cell takes the same level
  // On one process with the faces' sides known by cell position, the faces
  // take their levels from a table of the cells' levels by position, and
  // the level lists are made from it (buildLevelLists), with no cell read.
  const bool byPosition = InterProcData::live() == 0 && currentCellFaces();
  positionTagsFresh = false;
  if (byPosition) positionTags.resize(cells.size());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k + 8 < cells.size()) __builtin_prefetch(&cells[k + 8]->tag, 1);
    DGCell *c = cells[k];
    const double s = steps ? (*steps)[k] : stableStep(c, cfl);
    int best = 1, index = 0;
    for (int i = 0; i < nbSub; ++i) {
      const short m = static_cast<short>(levelSequence[i]);
      if (m * dtmin < s && m > best) {
        best = m;
        index = i;
      }
    }
    ++count[index];
    c->tag = static_cast<short>(best);
    if (byPosition) positionTags[k] = static_cast<short>(best);
    uniform = uniform && best == cells.front()->tag;
  }
  if (uniform && !cells.empty() && cells.front()->tag == M) {
    // One level for all, the outside's too (always so with one level): the
    // faces take it without reading their cells, as the copy would give.
    setFaceLevels(static_cast<short>(M));
  } else if (byPosition) {
    const std::size_t F = boundaryCells.size();
    for (std::size_t f = 0; f < F; ++f) {
      if (f + 8 < F) __builtin_prefetch(&boundaryCells[f + 8]->leftTag, 1);
      DGBoundaryCell *face = boundaryCells[f];
      const int l = cellFaceSides[2 * f], r = cellFaceSides[2 * f + 1];
      face->leftTag = positionTags[l];
      face->rightTag = r >= 0 ? positionTags[r] : static_cast<short>(M);
    }
    comm_Tags();
  } else {
    tagBoundaryCells(true, M);
  }
  positionTagsFresh = byPosition;
  long long num = 0, den = 0;
  for (int i = 0; i < nbSub; ++i) {
    num += count[i] * M;
    den += count[i] * (M / levelSequence[i]);
  }
  return den == 0 ? 1.0 : static_cast<double>(num) / static_cast<double>(den);
}

// ---------------------------------------------------------------------------
// Per-level lists

namespace {

// The position of the multiplier m (a power of two) in the level sequence's
// levels, or -1 when it is none of the nbSub levels.
int levelIndex(short m, int nbSub) {
  if (m <= 0 || (m & (m - 1)) != 0) return -1;
  const int i = __builtin_ctz(static_cast<unsigned>(m));
  return i < nbSub ? i : -1;
}

}  // namespace

bool DGAnalysis::buildLevelLists(int nbSub) {
  levelCells.resize(nbSub);
  levelFaces.resize(nbSub);
  for (DGCellList &l : levelCells) l.clear();
  for (DGBoundaryCellList &l : levelFaces) l.clear();
  if (InterProcData::live() > 0) return false;
  if (positionTagsFresh && positionTags.size() == cells.size() &&
      cellFaceSides.size() == 2 * boundaryCells.size()) {
    // The levels just set, by position (tagCells): the same lists, read
    // from the table instead of the cells and faces.
    positionTagsFresh = false;
    const short outside = static_cast<short>(1 << (nbSub - 1));
    const std::size_t N = cells.size(), F = boundaryCells.size();
    for (std::size_t p = 0; p < N; ++p) {
      const int i = levelIndex(positionTags[p], nbSub);
      if (i >= 0) levelCells[i].push_back(cells[p]);
    }
    for (std::size_t f = 0; f < F; ++f) {
      const int l = cellFaceSides[2 * f], r = cellFaceSides[2 * f + 1];
      const int a = levelIndex(positionTags[l], nbSub);
      const int b = levelIndex(r >= 0 ? positionTags[r] : outside, nbSub);
      if (a >= 0) levelFaces[a].push_back(boundaryCells[f]);
      if (b >= 0 && b != a) levelFaces[b].push_back(boundaryCells[f]);
    }
    return true;
  }
  positionTagsFresh = false;
  for (DGCell *c : cells) {
    const int i = levelIndex(c->tag, nbSub);
    if (i >= 0) levelCells[i].push_back(c);
  }
  // A face belongs to the level of each of its sides (a pass of a level
  // takes the faces with either side at it).
  for (DGBoundaryCell *f : boundaryCells) {
    const int a = levelIndex(f->leftTag, nbSub), b = levelIndex(f->rightTag, nbSub);
    if (a >= 0) levelFaces[a].push_back(f);
    if (b >= 0 && b != a) levelFaces[b].push_back(f);
  }
  return true;
}

// ---------------------------------------------------------------------------
// First variant: power-of-two levels

double DGAnalysis::beginAllCells(double T, double cfl, double dt, bool oneLevel) {
  const BeginTimeStep begin{T};
  stableSteps.resize(cells.size());
  const std::size_t count = cells.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Ask ahead for the coming cells, their times, spaces and means (hints).
    if (i + 8 < count) {
      const char *p = reinterpret_cast<const char *>(cells[i + 8]);
      for (int line = 0; line < 4; ++line) __builtin_prefetch(p + 64 * line);
    }
    if (i + 4 < count) {
      const DGCell *c = cells[i + 4];
      __builtin_prefetch(c->dofs, 1);
      __builtin_prefetch(c->functionSpace);
      for (int f = 0; f < c->nbFieldCount; ++f) __builtin_prefetch(c->coef0 + f * c->nbFcts);
    }
    begin(cells[i]);
    if (oneLevel) cells[i]->tag = 1;
    const double s = stableStep(cells[i], cfl);
    stableSteps[i] = s;
    if (s < dt) dt = s;
  }
  return dt;
}

double DGAnalysis::localTimeStepping(double &gain, double &macroStep) {
  requirePreviousLevelIfRead();
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  DGParameters *param = ctx->parameters;
  const ConservationLaw *law = ctx->law;
  const double T = param->state.t;
  const double cfl = param->time.cflMax;
  requireFinitePositive(param->time.dtRef, "goal time step");
  requireLevels(param->time.nbSub);

  // Every cell begins the step and gives its stable step once: the smallest
  // step and the levels need them. With one level every cell takes level 1
  // there, and every face in the residual's face sweep (faceLevelDue).
  const bool oneLevel = param->time.nbSub == 1;
  // With one level the residual does not depend on the step: an inviscid law
  // without lifting then begins the cells in the residual's volume pass,
  // which reads them anyway (no partition faces, whose states come first).
  // Not when a boundary state reads the step ($TimeStep): it must be the
  // step of this update when the faces ask for it, not the goal step.
  const FieldEvaluator *far = law ? law->getFarField() : nullptr;
  const bool inVolumePass = oneLevel && law && !law->isViscous() && !law->needTheHigherOrderGradients() &&
                            !(far && far->readsTheTimeStep()) && InterProcData::live() == 0 && !cells.empty();
  param->time.dt = param->time.dtRef;
  double last = 0.0;  // the time left, when this macro step is the last
  if (!inVolumePass) {
    param->time.dt = beginAllCells(T, cfl, param->time.dt, oneLevel);
    // The levels' steps shrink together so that the macro step ends at the
    // final time (before the levels are chosen: they may rise). Also before
    // the states let in are asked at the macro step's last update, so that
    // it is the update of the step taken: never past the final time, where
    // a boundary function may have no value. Again after them, whose bound
    // may leave the step ending near the final time.
    const int levels = 1 << (param->time.nbSub - 1);
    last = finalStep(T, levels * param->time.dt);
    if (last > 0.0) param->time.dt = last / levels;
    param->time.dt = boundByStatesLetIn(T, T + (levels - 1) * param->time.dt, cfl, param->time.dt);
    requireFinitePositive(param->time.dt, "smallest stable time step");
    last = finalStep(T, levels * param->time.dt);
    if (last > 0.0) param->time.dt = last / levels;
  }
  if (oneLevel) {
    ensureLevelSequence(1);
    faceLevelDue = 1;
    gain = 1.0;
  } else {
    gain = tagCells(param->time.dt, cfl, &stableSteps);
  }
  const int nbSub = param->time.nbSub;
  const int M = levelSequence[nbSub - 1];

  double resid = 0.0;
  if (inVolumePass) {
    beginDue = {true, T, cfl, param->time.dt};
    cSpatialOperator(T, 1, cells, boundaryCells);
    // A residual of another kind may have left the beginning undone.
    if (beginDue.due) beginDue.smallest = beginAllCells(T, cfl, beginDue.smallest, true);
    beginDue.due = false;
    param->time.dt = boundByStatesLetIn(T, T, cfl, beginDue.smallest);
    requireFinitePositive(param->time.dt, "smallest stable time step");
    // One level: the residual does not depend on the step, which may still
    // shrink to end at the final time.
    last = finalStep(T, param->time.dt);
    if (last > 0.0) param->time.dt = last;
    bool finite = false;
    resid += forwardEuler(param->time.dt, cells, 1, &finite);
    const bool limitedFinite = applyLimiter(T, 1, cells, boundaryCells, true, &sweptJumps);
    stepLeftFinite = finite && limitedFinite;
  } else {
    const double dtmin = param->time.dt;
    std::map<int, int> updates;
    for (int m : levelSequence) updates[m] = 0;
    // Each update walks the cells and faces of its level alone: the levels
    // stay the same through the macro step, so their lists are made once.
    const bool split = !oneLevel && buildLevelLists(nbSub);
    for (int m : levelSequence) {
      const double h = m * dtmin;
      int &k = updates[m];
      const double t = T + k * h;
      const short level = static_cast<short>(m);
      const int i = split ? levelIndex(level, nbSub) : -1;
      DGCellList &levelCellList = i >= 0 ? levelCells[i] : cells;
      DGBoundaryCellList &levelFaceList = i >= 0 ? levelFaces[i] : boundaryCells;
      cSpatialOperator(t, level, levelCellList, levelFaceList);
      // With one level the update walks every cell once: it tells whether
      // the step left them all finite, and the run need not read them again.
      bool finite = false;
      resid += forwardEuler(h, levelCellList, level, oneLevel ? &finite : nullptr);
      const bool limitedFinite = applyLimiter(T, level, levelCellList, levelFaceList, oneLevel, &sweptJumps);
      if (oneLevel) stepLeftFinite = finite && limitedFinite;
      ++k;
    }
  }
  macroStep = last > 0.0 ? last : M * param->time.dt;
  requireFinitePositive(macroStep, "macro time step");
  return resid;
}

// ---------------------------------------------------------------------------
// Second variant: substeps of a fine step within the goal step

bool DGAnalysis::buildCellFaces() {
  // A cell's position is its store slot when the store holds the list.
  const std::size_t N = cells.size();
  bool slots = true;
  for (std::size_t i = 0; i < N && slots; ++i)
    slots = cells[i]->store == store.get() && cells[i]->storeSlot == i;
  std::unordered_map<const DGCell *, int> position;
  if (!slots) {
    position.reserve(N);
    for (std::size_t i = 0; i < N; ++i) position.emplace(cells[i], static_cast<int>(i));
  }
  auto positionOf = [&](const DGCell *c) -> int {
    if (!c) return -1;
    if (slots) return c->store == store.get() && c->storeSlot < N && cells[c->storeSlot] == c
                          ? static_cast<int>(c->storeSlot)
                          : -1;
    const auto it = position.find(c);
    return it == position.end() ? -1 : it->second;
  };
  const std::size_t F = boundaryCells.size();
  std::vector<int> &sides = cellFaceSides;
  sides.assign(2 * F, -1);
  cellFaceStart.assign(N + 1, 0);
  for (std::size_t f = 0; f < F; ++f) {
    DGCell *L, *R;
    boundaryCells[f]->sideCells(L, R);
    const int l = positionOf(L), r = positionOf(R);
    // A face whose cell is not in the list: the levels cannot be followed.
    if (l < 0 || (R && r < 0)) return false;
    sides[2 * f] = l;
    sides[2 * f + 1] = r;
    ++cellFaceStart[l + 1];
    if (r >= 0 && r != l) ++cellFaceStart[r + 1];
  }
  for (std::size_t i = 0; i < N; ++i) cellFaceStart[i + 1] += cellFaceStart[i];
  cellFaceIndex.resize(cellFaceStart[N]);
  std::vector<int> fill(cellFaceStart.begin(), cellFaceStart.end() - 1);
  for (std::size_t f = 0; f < F; ++f) {
    const int l = sides[2 * f], r = sides[2 * f + 1];
    const int entry = 4 * static_cast<int>(f);
    cellFaceIndex[fill[l]++] = entry | (r == l ? 3 : 1);
    if (r >= 0 && r != l) cellFaceIndex[fill[r]++] = entry | 2;
  }
  return true;
}

bool DGAnalysis::currentCellFaces() {
  if (cellFacesMade && listsGathered && cellFacesLists == listsGeneration && cellFacesCells == dgCellGeneration &&
      cellFaceStart.size() == cells.size() + 1 && cellFacesFaces == boundaryCells.size())
    return true;
  cellFacesMade = cells.size() < static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
                  boundaryCells.size() < static_cast<std::size_t>(std::numeric_limits<int>::max() / 4) &&
                  buildCellFaces();
  cellFacesLists = listsGeneration;
  cellFacesCells = dgCellGeneration;
  cellFacesFaces = boundaryCells.size();
  return cellFacesMade;
}

namespace {

// Whether a list of `count` positions out of `all` is better sorted than
// found by a walk over all the marks (a sort costs about count log count).
bool sortBetter(std::size_t count, std::size_t all) {
  std::size_t log = 1;
  while ((std::size_t{1} << log) < count) ++log;
  return count * log * 4 < all;
}

}  // namespace

void DGAnalysis::dueLists(int substep, DGCellList &dueCells, DGBoundaryCellList &dueFaces) {
  std::vector<int> &due = substepCells[substep];
  const std::size_t N = cells.size(), F = boundaryCells.size();
  if (sortBetter(due.size(), N)) {
    std::sort(due.begin(), due.end());
  } else {
    for (int p : due) cellMark[p] = substep;
    due.clear();
    for (std::size_t p = 0; p < N; ++p)
      if (cellMark[p] == substep) due.push_back(static_cast<int>(p));
  }
  dueCells.clear();
  faceScratch.clear();
  const short level = static_cast<short>(substep);
  for (int p : due) {
    dueCells.push_back(cells[p]);
    for (int q = cellFaceStart[p]; q < cellFaceStart[p + 1]; ++q) {
      const int entry = cellFaceIndex[q];
      const int f = entry >> 2;
      // The cell's sides of its faces take the substep (the passes about to
      // read them want the line of the face anyway).
      DGBoundaryCell *face = boundaryCells[f];
      if (entry & 1) face->leftTag = level;
      if (entry & 2) face->rightTag = level;
      if (faceMark[f] == substep) continue;
      faceMark[f] = substep;
      faceScratch.push_back(f);
    }
  }
  dueFaces.clear();
  if (sortBetter(faceScratch.size(), F)) {
    std::sort(faceScratch.begin(), faceScratch.end());
    for (int f : faceScratch) dueFaces.push_back(boundaryCells[f]);
  } else {
    for (std::size_t f = 0; f < F; ++f)
      if (faceMark[f] == substep) dueFaces.push_back(boundaryCells[f]);
  }
}

void DGAnalysis::setSubstepLevels(short level, short outside) {
  const std::size_t F = boundaryCells.size();
  for (std::size_t f = 0; f < F; ++f) {
    if (f + 8 < F) __builtin_prefetch(&boundaryCells[f + 8]->leftTag, 1);
    DGBoundaryCell *face = boundaryCells[f];
    DGCell *L, *R;
    face->sideCells(L, R);
    face->leftTag = level;
    face->rightTag = R ? level : outside;
  }
}

double DGAnalysis::localTimeStepping_Version2(double &gain, double &macroStep) {
  requirePreviousLevelIfRead();
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  DGParameters *param = ctx->parameters;
  const ConservationLaw *law = ctx->law;
  if (!law) throw std::string("time stepping: no conservation law");
  const double T = param->state.t;
  const double cfl = param->time.cflMax;
  const int n = law->nbFields();
  const int size = law->needTheHigherOrderGradients() ? 4 * n : n;
  requireFinitePositive(param->time.dtRef, "goal time step");
  // The last macro step aims at the final time.
  const double last = finalStep(T, param->time.dtRef);
  const double goal = last > 0.0 ? last : param->time.dtRef;

  double resid = 0.0;
  long long updates = 0;
  // Every cell begins the step and gives its stable step at half the CFL
  // number, in one sweep; the smallest (or the goal step) is s_min.
  const std::size_t N = cells.size();
  BeginTimeStep begin{T};
  stableSteps.resize(N);
  param->time.dt = goal;
  for (std::size_t i = 0; i < N; ++i) {
    if (i + 8 < N) {
      const char *p = reinterpret_cast<const char *>(cells[i + 8]);
      for (int line = 0; line < 4; ++line) __builtin_prefetch(p + 64 * line);
    }
    if (i + 4 < N) {
      const DGCell *c = cells[i + 4];
      __builtin_prefetch(c->dofs, 1);
      __builtin_prefetch(c->coef0);
    }
    begin(cells[i]);
    const double s = stableStep(cells[i], 0.5 * cfl);
    stableSteps[i] = s;
    if (s < param->time.dt) param->time.dt = s;
  }
  const double smin = param->time.dt;
  requireFinitePositive(smin, "smallest stable time step");

  int k = 1;
  while ((k + 1) * smin < goal) {
    ++k;
    if (k > kMaxSubsteps) {
      // Also what a solution that has blown up gives: its wave speeds make
      // the stable step collapse. Both steps tell which it is.
      char text[160];
      std::snprintf(text, sizeof text,
                    "time stepping: the goal time step %.5E needs more than 32767 substeps of the smallest "
                    "stable step %.5E",
                    goal, smin);
      throw std::string(text);
    }
  }
  const double fine = goal / k;
  param->time.dt = fine;

  // The cells due at each substep, by position in the cell list: a substep
  // walks them and their faces alone (the others are filtered out by their
  // levels anyway), and its update files each cell under the substep it
  // reaches. A partitioned mesh walks the full lists.
  const bool split = InterProcData::live() == 0 && currentCellFaces();
  if (split) {
    // Every cell of the list is at level 0: the faces take it (the domain
    // boundary k on the right) without reading their cells.
    setSubstepLevels(0, static_cast<short>(k));
  } else {
    TagBoundaryCells tagAll{k, true};
    applyToAll(boundaryCells, tagAll);
  }
  comm_Tags();
  // Every face has a side at level 0, so the first substep makes every
  // face's states again before anything reads them: only the values from
  // other processes are wanted first.
  if (InterProcData::live() > 0) {
    ComputeSolutionOnBothSides startStates{T, false, 0, n, size};
    applyToAll(boundaryCells, startStates);
  }
  comm_Ul(T, 0);

  if (split) {
    if (substepCells.size() < static_cast<std::size_t>(k)) substepCells.resize(k);
    for (int s = 0; s < k; ++s) substepCells[s].clear();
    substepCells[0].resize(N);
    for (std::size_t i = 0; i < N; ++i) substepCells[0][i] = static_cast<int>(i);
    faceMark.assign(boundaryCells.size(), -1);
    cellMark.assign(N, -1);
  }
  DGCellList dueCells;
  DGBoundaryCellList dueFaces;
  bool stuck = false;  // a due cell that did not move (inactive)

  DGLimiter *limiter = ctx->limiter;
  const bool stencil = limiter && limiter->needStencilAverages();
  // The jump indicator is read by a limiter that wants a stencil, before the
  // cell's update (the residual's clearing then drops it), and by the
  // h-adaptation after the macro step (from the last substeps' faces).
  // Otherwise nothing reads it: its passes and the face states they need
  // are left out, and the cells keep the indicator the residual cleared.
  const bool jumpsRead = stencil || param->href.doWe != 0;
  const double threshold = param->general.detector;
  TagBoundaryCells retag{k, false};
  for (int jj = 0; jj < k; ++jj) {
    const short j = static_cast<short>(jj);
    const double tj = jj * fine + T;
    // The cells due now and their faces, in the order of the full lists (all
    // of them when every cell is due).
    const bool all = !split || substepCells[jj].size() == N;
    if (!all) dueLists(jj, dueCells, dueFaces);
    // Every cell due again after the first substep: every face takes the
    // substep on its sides (the domain boundary keeps k on the right).
    if (all && split && jj > 0) setSubstepLevels(j, static_cast<short>(k));
    DGCellList &cellList = all ? cells : dueCells;
    DGBoundaryCellList &faceList = all ? boundaryCells : dueFaces;
    // Limiting of the cells due at this substep. The jump indicator needs
    // the face states first; the residual below makes its own.
    if (stencil) {
      // The jumps, the stencil bounds and the limiting as a level's pass
      // takes them, with the kept tables (the same operations as the passes
      // over the cells, the faces and every vertex, without walking the
      // vertices' adjacencies at every substep).
      ComputeSolutionOnBothSides states{tj, false, j, n, size};
      applyToAll(faceList, states);
      applyLimiter(tj, j, cellList, faceList);
    } else {
      if (jumpsRead) {
        ZeroInfo zero{j};
        applyToAll(cellList, zero);
        ComputeSolutionOnBothSides states{tj, false, j, n, size};
        applyToAll(faceList, states);
        ComputeJumps jumps{tj, j};
        applyToAll(faceList, jumps);
      }
      if (limiter) {
        LimitCell limit{limiter, j, threshold};
        applyToAll(cellList, limit);
      }
    }
    // Residual of those cells, with the same passes as a level's residual.
    cSpatialOperator(tj, j, cellList, faceList);
    // Update.
    double substep = 0.0;
    AdvanceInTime_Version2 advance{n, fine, cfl, &substep, j, static_cast<short>(k), &updates,
                                   std::numeric_limits<double>::infinity()};
    if (split) {
      // The due cells in list order. Unlimited, a cell's state at the first
      // substep is the one whose stable step the sweep above took at half
      // the CFL number: its step at the full number is twice that, exactly
      // (both scale by a power of two), and is not taken again. A cell's
      // faces learn its new level when it is next due (dueLists): until then
      // its sides hold a substep already past, which the passes (that ask
      // whether a side is at the substep) take as the new level.
      // When every cell is due, its list may hold them out of list order
      // (filed by the substeps that reached them): the list order is taken.
      const bool known = jj == 0 && !limiter;
      if (all && split) {
        std::vector<int> &every = substepCells[jj];
        for (std::size_t i = 0; i < N; ++i) every[i] = static_cast<int>(i);
      }
      const std::vector<int> &due = substepCells[jj];
      const std::size_t count = due.size();
      for (std::size_t q = 0; q < count; ++q) {
        const int p = due[q];
        DGCell *cell = cells[p];
        if (cell->tag != j) continue;
        const double h = stableSteps[p];
        const bool exact = known && (h > 1e-280 || std::isinf(h));
        if (!advance.advance(cell, exact ? 2.0 * h : stableStep(cell, cfl))) {
          stuck = true;
          continue;
        }
        const short level = cell->tag;
        if (level < k) substepCells[level].push_back(p);
      }
      substepCells[jj].clear();
    } else {
      applyToAll(cellList, advance);
      // Only the faces of the cells just updated change their levels.
      applyToAll(faceList, retag);
    }
    resid += substep;
  }
  if (split) {
    // Every cell is at k: so are its faces' sides, unless a cell could not
    // move (inactive), whose sides keep its level.
    if (stuck) {
      applyToAll(boundaryCells, retag);
    } else {
      setSubstepLevels(static_cast<short>(k), static_cast<short>(k));
    }
  }

  KORA::ParUtil::Instance()->Barrier(__LINE__, __FILE__);
  // The lists are rebuilt from the mesh leaves; on one process nothing
  // changed the mesh during the call, so lists gathered from it come out as
  // they are and need no rebuilding.
  if (!listsGathered || KORA::ParUtil::Instance()->size() > 1 || InterProcData::live() > 0) gatherCells();
  macroStep = last > 0.0 ? last : k * param->time.dt;
  requireFinitePositive(macroStep, "macro time step");
  const double count = static_cast<double>(cells.size());
  gain = updates == 0 ? 1.0 : (k * count) / static_cast<double>(updates);
  return resid;
}
