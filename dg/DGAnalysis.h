#ifndef DG_DGANALYSIS_H
#define DG_DGANALYSIS_H

// The analysis object: one per process, created by the global context's
// constructor and deleted by the program entry after the run. It holds the
// working lists of the discretisation (the DG cells of the leaf elements and
// the interface cells of the leaf faces), the order in which local time levels
// are advanced, the point-location octree, the sensors and the trackers.
//
// The lists only point at the cells: each DG cell lives in its element's
// fast-data slot and each interface cell in its face's, and the analysis
// never deletes one. The lists are contiguous arrays so that every pass walks
// its cells in one sweep; they are rebuilt from the mesh by gatherCells.
//
// The constructor does not reach the global context: it may run during static
// initialisation, before any law or mesh exists.
//
// Fatal conditions (bad time-stepping parameters, element kinds without a
// basis) are thrown as a std::string.

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DGAnalysisPasses.h"

class CellStore;
class DGSensor;
class GmshProcessor;
class DGCell;
class DGBoundaryCell;
class ParticleTracker;
class metricField;
struct RunHooks;
namespace KORA {
class mEntity;
class mMesh;
class mPoint;
class mVector;
struct Octree;
}  // namespace KORA

using DGCellList = std::vector<DGCell *>;
using DGBoundaryCellList = std::vector<DGBoundaryCell *>;

// Update order of the levels of one macro step of local time stepping with n
// levels: appends 2^n - 1 multipliers to seq (finest level first, then always
// the level that lags most, the finer one on a tie) and sets M = 2^(n-1).
// n must lie in 1..15 (the multipliers are stored as 16-bit levels); any other
// value throws a text and appends nothing.
void computeSequense(std::vector<int> &seq, int n, int &M);
// The time stepping's checks of its settings, each throwing the text the
// run stops with: a step (what names it) not finite and positive; a number of
// levels outside 1..15.
void requireFinitePositive(double x, const char *what);
void requireLevels(int n);

class DGAnalysis {
public:
  // Point-location octree over the leaf elements; null until the first point
  // evaluation, dropped by every mesh change. Owned.
  KORA::Octree *octree;
  // Interface cells of the leaf faces, grouped by left cell (see gatherCells).
  DGBoundaryCellList boundaryCells;
  // DG cells of the leaf elements of the top dimension, along a space-filling
  // curve through them (see gatherCells).
  DGCellList cells;
  // Their current and previous coefficients and residuals, in list order
  // (repacked by gatherCells).
  std::unique_ptr<CellStore> store;
  // Set before the cells are made, the store leaves the previous level
  // (level 1) out when the run's settings read none of it: one time level
  // of the level-based stepping and no limiter that takes stencil averages.
  // Off by default: the previous level is then always kept.
  bool previousLevelOnDemand = false;
  // True when the run's settings read the previous level: its stepping
  // blends two levels in time, or its limiter takes stencil averages.
  static bool previousLevelRead();
  // Multipliers of the level updates of one macro step (computeSequense).
  std::vector<int> levelSequence;
  std::vector<double> stableSteps;  // per cell, reused by every macro step
  // Output sensors in the order they were added; not deleted by the analysis.
  std::list<DGSensor *> sensors;
  // Particle trackers in the order they were added; not deleted either.
  std::list<ParticleTracker *> trackers;
  // A restart: the hierarchical adaptations that the run it continues had
  // made at the checkpoint (-1: unknown, the schedule follows from the time).
  int restoredAdaptations = -1;
  // The count that record gave, whatever its period (-1: no record). A
  // period of 0 adapts after every step whatever the count, which then only
  // numbers the adaptations and their snapshots.
  int recordedAdaptations = -1;
  // Attached-data tag of "_optimum_level": each leaf element's target
  // refinement level hangs under it during an adaptation.
  unsigned int optimumLevelTag;

  DGAnalysis();
  // One h-adaptation of the mesh (1 for the initial passes, 0 during the run).
  virtual void adaptH_newVersion(int initial);
  virtual ~DGAnalysis();
  // Assembles the residual of the cells of one time level at time t (-1: all
  // levels): face states, cleared residuals, volume and face integrals.
  virtual void cSpatialOperator(double t, short level, DGCellList &cellList,
                                DGBoundaryCellList &faceList);

  DGAnalysis(const DGAnalysis &) = delete;
  DGAnalysis &operator=(const DGAnalysis &) = delete;

  // Degrees of freedom of the cells of the list (a large run passes 2^31).
  long long nbrDofs() const;
  // The coefficients of the items with nbFields fields each on sizeOf(item)
  // basis functions, summed in 64 bits.
  template <class Items, class SizeOf>
  static long long dofCount(int nbFields, const Items &items, SizeOf sizeOf) {
    long long sum = 0;
    for (const auto &item : items) sum += static_cast<long long>(nbFields) * sizeOf(item);
    return sum;
  }

  // ---- cells and interface cells
  // Creates the cells of the given order (none when it is negative) on every
  // leaf element, brings every leaf face's interface cell up to date, gathers
  // both lists and, when initialise is not 0, projects the initial field.
  void init(int order, int initialise);
  // New DG cell of the order on the element, replacing the one it carried.
  // Throws a text for an element kind without a basis (prism, pyramid...).
  DGCell *addCell(KORA::mEntity *element, int order);
  // The same cell, not installed: the element keeps the cell it carries.
  DGCell *newCell(KORA::mEntity *element, int order);
  // The face's interface cell, created when missing, checked otherwise.
  DGBoundaryCell *addBoundaryCell(KORA::mEntity *face);
  // Rebuilds both lists from the mesh leaves; entities without a cell are
  // skipped. Cells come along a space-filling curve through the elements
  // (sortAlongCurve) rather than in the order of the mesh's hash tables;
  // faces are ordered by the position of their left cell (faces of one cell
  // by their entities), so that the face passes walk the cells nearly in
  // sequence and neighbours lie close in memory. The order depends only on
  // the mesh's coordinates and vertex ids, so the face sums of the residual
  // come out the same in a fresh and in a restarted run. Without a mesh the
  // lists are left as they are.
  void gatherCells();
  // Drops from cells those of the level, and from boundaryCells those with
  // neither side at the level.
  void cleanCells(int level);
  // Projects the law's far field onto every cell, computes the face states
  // and limits once.
  void computeInitialSolution();
  // The DG cell in the entity's fast-data slot, or null.
  static DGCell *getCell(KORA::mEntity *e);

  // ---- residual
  // Face states of the level at time t (values, then gradients on request);
  // of the partition faces only when partitionFacesOnly is set.
  void computeSolutionsOnBothSides(double t, bool withGradients, int level,
                                   DGBoundaryCellList &faceList, bool partitionFacesOnly = false);

  // ---- limiting and update
  // statesFinite: the faces' states come from coefficients known to be
  // finite (the residual of a step of one level, after the run's check).
  // Returns whether every cell handed to the limiter has finite coefficients
  // after it (tested while at hand): with cells that were all finite before,
  // no other read of them is then needed.
  // swept, when given, may hold the jump terms of the faces' states (see
  // FaceJumpTerms); they are read only while they hold for these faces.
  bool applyLimiter(double t, short level, DGCellList &cellList, DGBoundaryCellList &faceList,
                    bool statesFinite = false, const FaceJumpTerms *swept = nullptr);
  // Forward Euler step dt of the cells of the level; returns the sum of the
  // squared rates of the first coefficients. allAdvancedFinite, when given,
  // tells whether every cell of the list advanced to finite coefficients.
  double forwardEuler(double dt, DGCellList &cellList, short level, bool *allAdvancedFinite = nullptr);

  // ---- time levels
  // Gives every cell its power-of-two level for the fine step dtmin, copies
  // the levels onto the faces and returns the gain of local stepping. steps,
  // when given, holds the stable step of every cell of the list (in order).
  double tagCells(double dtmin, double cfl, const std::vector<double> *steps = nullptr);
  // Copies the cells' levels onto the faces; boundary faces take `level` on
  // their right side when setOutside is true.
  void tagBoundaryCells(bool setOutside, int level);
  // Lowers dtmin to the smallest stable step of the cells.
  void computeTimeStep(double &dtmin, double cfl);
  // Cells beside a domain boundary that lets in a state whose waves run
  // much faster than the cell's own (an inflow against gas at rest): their
  // steps follow that state at time T and, when later is above T, at time
  // later too (the last update of a macro step of several levels). Returns
  // dt lowered to the smallest such step; stableSteps, when it holds a step
  // per cell, takes each.
  double boundByStatesLetIn(double T, double later, double cfl, double dt);
  // One macro step of the level-based local time stepping; gain and macro
  // step come back through the arguments, the residual sum is returned.
  double localTimeStepping(double &gain, double &macroStep);
  // One macro step of the goal-step variant (substeps of a fine step).
  double localTimeStepping_Version2(double &gain, double &macroStep);

  // ---- point evaluation
  void buildOctree();
  // Values (and gradients when grads is not null) of the solution at p; the
  // element found, or null with every value set to -1.0e24.
  KORA::mEntity *eval(const KORA::mPoint &p, double *values, double &u, double &v, double &w,
                      KORA::mEntity *hint, KORA::mVector *grads);
  KORA::mEntity *eval(const KORA::mPoint &p, double *values, KORA::mEntity *hint,
                      KORA::mVector *grads);
  // The element the octree's search gives for p (null when none), and the
  // eval above in an element so found: a sensor that asks at the same
  // points again keeps the elements while octreeBuilds is unchanged and the
  // octree is there (every mesh change drops it).
  KORA::mEntity *search(const KORA::mPoint &p);
  KORA::mEntity *evalFound(const KORA::mPoint &p, KORA::mEntity *found, double *values, KORA::mVector *grads);
  // Number of octrees built so far by every analysis of the process: each
  // build has a number of its own.
  static inline unsigned long octreeBuilds = 0;
  // True while the cell lists are as the last gathering made them from the
  // mesh: every leaf cell once, in an order that depends on the cells alone.
  bool cellsAsGathered() const { return listsGathered; }

private:
  // The store for the run's cells: without the previous level when it may
  // go (previousLevelOnDemand) and nothing reads it.
  void makeStore();
  // Refuses a step whose settings read a previous level the cells lack.
  void requirePreviousLevelIfRead() const;
  KORA::mEntity *evalIn(const KORA::mPoint &p, KORA::mEntity *found, double *values, double &u, double &v,
                        double &w, KORA::mVector *grads);

public:
  // Cell means (first coefficients) of the element containing p; null and
  // values untouched when no element with a cell contains it.
  KORA::mEntity *evalavg(const KORA::mPoint &p, double *values);

  // ---- sensors and trackers
  void addSensor(DGSensor *sensor);
  void addTracker(ParticleTracker *tracker);
  void evalTrackers(int iteration);
  // Offers the solution to every sensor in list order (defined with the
  // sensors, in the output library).
  void evalSensors(int iter);
  // True while the solution after a step is offered under the time and
  // iteration from before it: periodic sensors take no sample then (it would
  // hold the later state under the earlier time).
  bool offerUnderStartTime = false;
  // Gmsh views of field `field` of the sensor being written: over the leaf
  // faces, and over the leaf tetrahedra and hexahedra (output library).
  void exportGmsh(GmshProcessor &processor, const char *viewName, int field);
  void exportGmsh_Volume(GmshProcessor &processor, const char *viewName, int field);

  // ---- error estimation (defined with the estimators, in the adaptivity library)
  // Clears the error accumulators of the cells of every leaf element.
  void zeroError();
  // Adds every leaf face's contribution of the context's estimator to its
  // cells, then runs the estimator's cell form on every leaf cell, and returns
  // the largest and smallest cell error (untouched when there is no cell).
  void computeError(double &maxError, double &minError);

  // ---- solution-driven adaptation (adaptivity library)
  // Target refinement level of the cell from its error (maxError the largest
  // of the mesh) and its face-averaged jump of field 0.
  int getOptimumLevelOfRefinement(DGCell *cell, double maxError);
  // Stores every listed cell's target on its element, then smooths the
  // targets so that face neighbours differ by at most one level.
  void computeLevelsOfRefinement(double maxError);
  // Refinement callbacks: new cells on the children of a split element, or
  // on a parent whose children are about to be removed, each holding the L2
  // projection of the solution it replaces.
  void splitCell(KORA::mEntity *e);
  void unsplitCell(KORA::mEntity *e);
  // Replaces the element's cell by one of the given order carrying the L2
  // projection of the old solution; the faces around it are rebuilt.
  void modifyOrder(KORA::mEntity *element, int order);
  // The one order adaptation of a fresh start: each cell's order becomes its
  // target level plus one.
  void adaptP();
  // Writes the mesh with its refinement tree to "<chunkspace>/<name>-<n>.msh".
  void exportMesh(const char *name, int n);
  // Conformal remeshing to a metric built from the solution (the argument is
  // not read): every change of the mesh carries the solution onto the new
  // elements; the interface cells and the lists are left to the caller.
  // statesCurrent: the faces' states were just computed from the present
  // coefficients at the present time, and are not computed again.
  void conformalAdaptation(int initial, bool statesCurrent = false);
  // Sets the metric of every vertex from the nodal Hessian, gradient and
  // targets of field 0; the recovery data is removed afterwards.
  void computeErrorAndSizeField(metricField *field, bool statesCurrent = false);
  // Removes the vertices' "_size" data.
  void cleanSizeField();

  // ---- partition-boundary exchange: one process, nothing to exchange
  void comm_Ul(double t, short level);
  void comm_GradsUl(double t, short level);
  void comm_Tags();

  // ---- main loop and recovery files
  // The time loop: completes a fresh start or a restart, then takes macro
  // steps until the time reaches the final time, with the scheduled
  // adaptations, the sensors (through the hooks), the checkpoints and the
  // step log.
  void run(const RunHooks &hooks);
  // The whole recovery file of the present state; throws a text when the
  // context has no mesh.
  void write(std::ostream &os);
  // Writes the recovery file at path through a temporary file renamed into
  // place; a failure is told on standard error and false is returned.
  bool writeCheckpoint(const std::string &path);
  // The same, with the cause of a failure (the file and the system's
  // reason) in error in place of the message. inPlace, when given, is called
  // as soon as the file has its name, with the run's interruptions held
  // back from the rename to its end: what goes with the file (the sensors'
  // record) is settled with it, never left half done by a signal.
  bool writeCheckpoint(const std::string &path, std::string &error,
                       const std::function<void()> &inPlace = {});
  // Rebuilds mesh, law, estimator, limiter (through hooks.buildProblem),
  // cells, interface cells and state from a recovery file; the sensors are
  // the caller's. A malformed file throws a text.
  void read(std::istream &is, const RunHooks &hooks);

  // A face's sorted vertex ids (-1 beyond them; a face without vertices has
  // its own id): with its left cell's position, its place in the face list.
  static std::array<int, 4> sortedFaceIds(const KORA::mEntity *face);

  // Set by the time loop while the run's estimator reads no coefficient
  // level 2 (the lifted and corrected gradients, which no residual reads;
  // the conformal adaptation's recovery makes its own): the residual then
  // leaves the gradient lifting and its correction out. Clear for any other
  // caller, whose residual makes them as ever.
  bool correctionUnread = false;
  // The jump indicator's terms that the last residual's face sweep took
  // (when the run's limiter reads jumps): the limiting after that residual's
  // update reads them in place of the faces' states while they hold (see
  // FaceJumpTerms).
  FaceJumpTerms sweptJumps;
  // An adaptation leaves every face of the lists with the states of the
  // current coefficients (the estimate's on the faces it kept, made again on
  // the others): it hands them over to the next residual, whose face sweep
  // then keeps them in place of the same sums again. The handover is taken
  // by that residual alone, and holds only while no cell or interface cell
  // was made, destroyed or checked, no face state written and no current
  // coefficient written since (the counts of DGBoundaryCell.h).
  struct HandedStates {
    bool armed = false;
    unsigned long cells = 0, interfaces = 0, stateWrites = 0, solutionWrites = 0;
  } handedStates;
  void handStatesOver();
  // Whether the handover holds; it is dropped either way.
  bool takeHandedStates();

private:
  // gatherCells from the leaf elements of the mesh already in curve order
  // (those without a cell are skipped).
  // faces, when given, are all the mesh's faces, each with its interface
  // cell, already in the lists' order (as init sorts them).
  void gatherInOrder(KORA::mMesh *mesh, const std::vector<KORA::mEntity *> &elements,
                     const std::vector<KORA::mEntity *> *faces = nullptr);
  // The level sequence of nbSub levels (remade when it belongs to another
  // count).
  void ensureLevelSequence(int nbSub);
  // Both levels of every interface cell become level, then the tags are
  // exchanged.
  void setFaceLevels(short level);
  // Working lists of local time stepping, rebuilt when the levels are set:
  // the cells of each level and the faces with a side at it, in the order of
  // the full lists (so every sum is taken in the same order as over those).
  // levelCells[i] / levelFaces[i] belong to the multiplier 2^i.
  std::vector<DGCellList> levelCells;
  std::vector<DGBoundaryCellList> levelFaces;
  // Fills levelCells and levelFaces for nbSub levels from the cells' and the
  // faces' tags; false when a list cannot be split (a partitioned mesh,
  // whose faces take levels from other processes): the passes then walk the
  // full lists.
  bool buildLevelLists(int nbSub);
  // Of the goal-step variant: each face's position, the faces of each cell
  // (CSR by cell position), the cells due at each substep and the faces of
  // the current one.
  std::vector<int> cellFaceStart, cellFaceIndex, faceMark, cellMark, faceScratch;
  // The positions of each face's cells (left, right; -1: none), made with
  // cellFaceStart.
  std::vector<int> cellFaceSides;
  // Of the level variant: each cell's level by position, as tagCells set it
  // last; fresh until buildLevelLists reads it.
  std::vector<short> positionTags;
  bool positionTagsFresh = false;
  std::vector<std::vector<int>> substepCells;
  // The lists are as gatherCells made them from the mesh (cleared by every
  // other change of the lists).
  bool listsGathered = false;
  // Counts the gatherings: lists gathered under the same count (with no cell
  // made or destroyed since) are the same lists.
  unsigned long listsGeneration = 0;
  // The gathering and cell generation that cellFaceStart / cellFaceIndex
  // were made for (valid while listsGathered holds).
  unsigned long cellFacesLists = 0, cellFacesCells = 0, cellFacesFaces = 0;
  bool cellFacesMade = false;
  // Set while the interface cells are renewed after a hierarchical
  // refinement: a face whose sides did not change keeps its points.
  bool keepUnchangedFaces = false;
  // With it: such a face also keeps its states (they were computed at the
  // same time from the same coefficients), and the faces that were made or
  // rebuilt are listed in refreshedFaces, the only ones whose states are
  // then due.
  bool keepFaceStates = false;
  std::vector<DGBoundaryCell *> refreshedFaces;
  // The curve order of the last gathering, for the next hierarchical
  // adaptation: the lists as they were, each cell's centre and curve key,
  // each face's sides by cell position (-1: none), sorted vertex ids and
  // entity key (type, then the vertex ids as listed, INT_MIN past the last:
  // the order of entityPrecedes), and the box of the centres. Valid only
  // while the lists are exactly these.
  struct CurveOrder {
    std::vector<DGCell *> cells;
    std::vector<DGBoundaryCell *> faces;
    std::vector<std::uint64_t> keys;
    std::vector<double> centres;
    // With the gradient estimator, each cell's mapped centre (6 doubles, see
    // DGErrorEstimatorGrad::mappedCentre); empty otherwise.
    std::vector<double> mapped;
    // The buffer of mapped centres the last refinement let go, written over
    // whole by the next one: neither fresh pages nor a clearing at each.
    std::vector<double> spareMapped;
    std::vector<std::int64_t> sides;
    std::vector<std::array<int, 4>> faceIds;
    std::vector<std::array<int, 5>> faceKeys;
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool valid = false;
  } curveOrder;
  // Records curveOrder from the present lists (false: they are not as a
  // gathering lays them out, and nothing is kept).
  bool rememberCurveOrder();
  // Whether curveOrder describes the present lists, their cells in the
  // store at their positions.
  bool curveOrderHolds() const;
  // The answer of curveOrderHolds while the lists cannot change (from the
  // estimate to the refinement of an adaptation, which asks several times):
  // -1 when it is asked afresh.
  int curveOrderSettled = -1;
  // After a hierarchical refinement that made and deleted cells only (the
  // lists as curveOrder holds them before it, oldCount cells): the new
  // lists from the kept cells' order and the new cells' keys, and the
  // interface cells renewed, as init(-1, 0) gives them. False, with nothing
  // changed, when the box of the centres changed or anything is not as
  // expected: init must do it.
  bool regatherAfterRefinement(std::size_t oldCount);
  // Fills cellFaceStart / cellFaceIndex from the lists; false when a face's
  // cell is not in the cell list. Each entry is 4 f + sides: bit 1 when the
  // cell is the face's left side, bit 2 when it is its right side.
  bool buildCellFaces();
  // cellFaceStart / cellFaceIndex for the present lists: kept from the last
  // call while the lists stay as gathered, made again otherwise.
  bool currentCellFaces();
  // The faces on the domain's boundary (no right cell, not a partition face)
  // in list order, each with its cell's position, for the lists as gathered
  // (kept while they stay so); false when they cannot be had that way.
  bool currentOuterFaces();
  std::vector<std::pair<int, int>> outerFaces;
  bool outerFacesMade = false, outerFacesValid = false;
  unsigned long outerFacesLists = 0, outerFacesCells = 0;
  std::size_t outerFacesCount = 0, outerFacesFaces = 0;
  // The cells due at the substep and their faces, each once, in list order
  // (a short list sorted in place, a long one taken by a walk over the
  // marks); cellMark and faceMark hold the substep that took each. The due
  // cells' sides of their faces take the substep as their level.
  void dueLists(int substep, DGCellList &dueCells, DGBoundaryCellList &dueFaces);
  // Both levels of every interface cell become level, the right one of a
  // domain-boundary face outside (no exchange: the goal-step variant's
  // faces on one process).
  void setSubstepLevels(short level, short outside);
  // With one time level every face takes level 1 on both sides: the next
  // residual's face sweep sets it as it goes (0: nothing due).
  short faceLevelDue = 0;
  // Every cell begins the step at T, takes level 1 when oneLevel is true and
  // gives its stable step at the CFL number cfl (into stableSteps); returns
  // the smallest of them and dt.
  double beginAllCells(double T, double cfl, double dt, bool oneLevel);
  // A step's beginning due in the next residual's volume pass (one level, an
  // inviscid law without lifting): every cell begins the step at t, takes
  // level 1 and lowers `smallest` to its stable step at the CFL number cfl.
  struct BeginDue {
    bool due = false;
    double t = 0.0, cfl = 0.0, smallest = 0.0;
  } beginDue;
  // Set by a step of one level whose update advanced every cell to finite
  // coefficients, no limiter after it: the run's check that the solution
  // is finite after the step is then made (cleared before every step).
  bool stepLeftFinite = false;
};

// "<directory>/dg-recov-<iteration>.dat"
std::string recoveryFileName(const std::string &directory, int iteration);
// Creates the adjacencies a DG run needs, in the order of a fresh start.
void createDGAdjacencies(KORA::mMesh *mesh, int dim);

#endif
