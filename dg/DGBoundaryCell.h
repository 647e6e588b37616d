#ifndef DG_DGBOUNDARYCELL_H
#define DG_DGBOUNDARYCELL_H

// The interface cell of one mesh face (an edge in two dimensions): between a
// left element and a right element, or only a left one on the domain boundary
// or a partition boundary. It caches, per face quadrature point, the physical
// point, the unit normal pointing out of the left element, the weight times
// the face Jacobian, and both sides' basis values and physical gradients; the
// analysis fills the two state arrays at every residual evaluation. It lives
// in the face's fast-data slot.

#include <algorithm>
#include <iosfwd>
#include <memory>
#include <new>
#include <span>
#include <typeinfo>
#include <vector>

#include "BasisTables.h"
#include "mAttachableDataContainer.h"
#include "mBlockPool.h"
#include "mPoint.h"
#include "mVector.h"

class DGCell;
class DGErrorEstimator;
struct FaceTensors;

// Counts the DG cells made and destroyed: a cell pointer cached while the
// count stood still is still the cell its element carries.
inline unsigned long dgCellGeneration = 0;
// Counts the interface cells made, destroyed and checked (which sets their
// sides): what was read of the faces' slots and of their interface cells'
// sides while the count stood still still holds.
inline unsigned long dgInterfaceGeneration = 0;
// Counts the writes of face states by the interface cells and the state
// passes (blocks made, reset or filled, points rebuilt): what was taken from
// the states while the count stood still still holds.
inline unsigned long dgFaceStateWrites = 0;
// Counts the writes of cells' current coefficients other than by making
// cells (updates, limiting, projections of a field): states summed from the
// coefficients while the count stood still were summed from these.
inline unsigned long dgSolutionWrites = 0;
// Faces whose states a residual took as an adaptation handed them over
// (DGAnalysis::handStatesOver), since the start (tests).
inline unsigned long dgFaceStatesHanded = 0;
namespace KORA {
class mEntity;
class Mapping;
}  // namespace KORA

// One face quadrature point. The states of the points are the interface
// cell's (one block for all its points, see DGBoundaryCell::ensureStates and
// UL/UR), and so is the normal of a straight face (one for all its points,
// see DGBoundaryCell::normal). The sides' basis values are views of the
// shared tables of the sides' families (or of the interface cell's own
// lists, on a face that is not one of the side's own faces); the physical
// gradients, kept only for laws that lift gradients, are the interface
// cell's (gradsL, gradsR).
//
// A point's weight times the face Jacobian determinant is the face's
// jacScale times the record's weight: on a straight face whose sides are
// straight simplices the records are the rule's weights with the basis rows
// of the face's placements in its sides, one table shared by all the faces
// of those placements, and jacScale is the face's constant Jacobian; any
// other face has records of its own, weight times Jacobian in each, and a
// jacScale of 1 (the product is then the weight itself, to the bit).
struct ptGaussInfo {
  double weight = 0.0;
  BasisRow fctsL;
  BasisRow fctsR;
};

// Values of the remote side of a partition face at two times, one row per
// face point. Every entry is 0 until values are received.
class InterProcData {
public:
  double t = 0.0;      // time of U
  double tprev = 0.0;  // time of Uprev
  double **U;
  double **Uprev;
  int nGP;
  int nValues;

  InterProcData(int nGP, int nValues);
  ~InterProcData();
  // How many exist: none means no face is a partition face.
  static long live();
  InterProcData(const InterProcData &) = delete;
  InterProcData &operator=(const InterProcData &) = delete;

  // The newest values become the previous ones and the block (row-major,
  // nValues per point, nGP rows) the newest, at the new time. Rows and
  // columns beyond the record's shape are ignored.
  void recieveSolution(double time, int nGP, int nValues, const double *block);
};

// The states of an interface cell's points: one block from the shared pools
// (a face's block is small, and a heap block would cost a header and a slow
// allocation for each of a mesh's faces). Zeroed when made. A block may also
// be a view of a face sweep's scratch (see borrowed), for the one face the
// sweep is at: released by nobody.
class FaceStateBlock {
public:
  static FaceStateBlock borrowed(double *p) {
    FaceStateBlock b;
    b.p_ = p;
    return b;
  }
  bool isBorrowed() const { return p_ && n_ == 0; }
  FaceStateBlock() = default;
  explicit FaceStateBlock(std::size_t n) : p_(KORA::poolArray<double>(n > 0 ? n : 1)), n_(n > 0 ? n : 1) {
    std::fill(p_, p_ + n_, 0.0);
  }
  ~FaceStateBlock() { reset(); }
  FaceStateBlock(FaceStateBlock &&o) noexcept : p_(o.p_), n_(o.n_) { o.p_ = nullptr, o.n_ = 0; }
  FaceStateBlock &operator=(FaceStateBlock &&o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      n_ = o.n_;
      o.p_ = nullptr;
      o.n_ = 0;
    }
    return *this;
  }
  FaceStateBlock(const FaceStateBlock &) = delete;
  FaceStateBlock &operator=(const FaceStateBlock &) = delete;
  double *get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_ && n_ > 0) KORA::poolArrayRelease(p_, n_);
    p_ = nullptr;
    n_ = 0;
  }

private:
  double *p_ = nullptr;
  std::size_t n_ = 0;
};

class DGBoundaryCell : public KORA::mAttachableData {
public:
  // The members the face sweeps read come first, so that they share the
  // object's first cache lines.
  KORA::mEntity *left = nullptr;   // first upward element of the face
  KORA::mEntity *right = nullptr;  // second one, or null

private:
  // The sides' cells, good while dgCellGeneration stands at
  // cachedGeneration; check, which alone sets left and right, keeps the ones
  // it looks up (a set-up's first sweep then reads no element again).
  mutable DGCell *cachedL = nullptr;
  mutable DGCell *cachedR = nullptr;
  mutable unsigned long cachedGeneration = ~0ul;

public:
  short leftTag = 0;
  short rightTag = 0;
  int modelTag = 0;  // id of the face's model entity (0 unclassified), taken by init
  InterProcData *interProc = nullptr;  // remote values on a partition face; owned
  // The points' records (see ptGaussInfo): a shared table, or the face's
  // own block from the shared pools (ownRows).
  const ptGaussInfo *pointRows = nullptr;
  double jacScale = 1.0;  // the points' weights times it: weight times Jacobian
  // States of all points in one block: point k's left state at 2 k stateSize,
  // its right state at (2 k + 1) stateSize (made by ensureStates).
  FaceStateBlock stateBlock;
  int stateSize = 0;  // entries of every point's UL and UR
  int pointCount = 0;
  // The right states are in use (a right side, or values put there).
  bool hasRightStates = false;

private:
  // (Beside the flag above: no padding before the normal.)
  // The face mapping is a constant one that getMapping makes again on demand.
  bool mappingRemade = false;
  // The points' records are the face's own block (else a shared table).
  bool ownRows = false;
  // Order of the face mapping, kept for computeOrder.
  short mappingOrder = 1;
  // The law lifts gradients but init left the full gradient tables to their
  // first reader (see gradsL): interior faces between two hexahedra, whose
  // product passes read only the first-degree functions' gradients.
  bool gradientsOnRead = false;

public:
  // Unit normal out of the left element: one for all points when it is the
  // same at every point (to the bit), else one per point (from the shared
  // pools, nbPtGauss() of them; null for one normal).
  KORA::mVector faceNormal;
  KORA::mVector *pointNormals = nullptr;
  // Physical points, nbPtGauss() of them from the shared pools, kept where
  // the sweeps read them: at every face of a law whose fluxes depend on the
  // point, at faces without a right side and at faces whose mapping is kept;
  // null elsewhere (point makes them from the face's vertices when asked).
  KORA::mPoint *points = nullptr;
  int ruleOrder = 0;  // order of the face rule of the points
  // The sides' orders the points were built for (-1 for no right side).
  short builtOrderL = -1;
  short builtOrderR = -1;
  // Each side's basis rows at the points as products of one-direction values
  // (quadrilateral sides), shared; null until the residual's first visit
  // after init looks for them.
  mutable const FaceTensors *tensors = nullptr;
  // Face mapping; owned. A straight simplex face's constant mapping is
  // rebuilt from the face's vertices whenever it is asked for, so it is not
  // kept between uses (see getMapping).
  mutable KORA::Mapping *mapping;
  KORA::mEntity *faceEntity = nullptr;  // the mapping's entity, kept at hand
  // What few faces have, kept apart so that the others do not carry it.
  struct Extras {
    // Storage for vectors that are all written after it is taken (no zeroing).
    struct RawRelease {
      void operator()(KORA::mVector *p) const { ::operator delete(p); }
    };
    using RawVectors = std::unique_ptr<KORA::mVector[], RawRelease>;
    // Physical basis gradients of both sides at every point, point by point
    // (gradCountL left ones, then gradCountR right ones); null unless asked
    // for.
    RawVectors gradients;
    int gradCountL = 0;
    int gradCountR = 0;
    // In place of the tables, between tetrahedra of order 3 and more: where
    // each point's reference gradients are in a side's shared table and the
    // point's coordinates there (left then right, point by point), from
    // which each reader makes the tables again (see gradsL); null otherwise.
    struct GradientSource {
      const KORA::mVector *ref;
      double xi[3];
    };
    std::unique_ptr<GradientSource[]> sources;
    unsigned long sourcesStamp = 0;  // tells these sources from any made before
    // Physical gradients of three functions of each side (selected) at every
    // point, point k's at 3 k; null until asked for.
    RawVectors selected[2];
    int selectedOf[2][3] = {{-1, -1, -1}, {-1, -1, -1}};
    // Basis values of the points whose side coordinates are not those of a
    // shared table (hanging or curved faces).
    std::vector<std::unique_ptr<std::vector<double>>> ownBasis;
  };
  std::unique_ptr<Extras> extras;  // null while there is nothing in it
  // Number of the points' basis lists that are the face's own.
  std::size_t ownBasisCount() const { return extras ? extras->ownBasis.size() : 0; }

  // Takes ownership of the face mapping (also when it throws) and runs check.
  DGBoundaryCell(KORA::mEntity *face, KORA::Mapping *mapping);
  ~DGBoundaryCell() override;
  DGBoundaryCell(const DGBoundaryCell &) = delete;
  DGBoundaryCell &operator=(const DGBoundaryCell &) = delete;

  // The DG cells of the left and right elements (right null without a right
  // element), cached while no cell is made or destroyed and the sides stay.
  void sideCells(DGCell *&L, DGCell *&R) const {
    if (cachedGeneration != dgCellGeneration) refreshSideCells();
    L = cachedL;
    R = cachedR;
  }
  // Hands over the sides' cells where a caller has them at hand (L the cell
  // of the left element, R the right one's or null), so that the first
  // sideCells after a mesh change looks up neither element; false, and
  // nothing kept, when they are not the cells of left and right.
  bool knowSideCells(DGCell *L, DGCell *R) const;

  // Finds the face's one or two upward elements, resets both tags, drops the
  // remote values of a face that has become interior and rebuilds the points.
  // A face without upward elements prints a message and throws the integer 1;
  // one with more than two throws a text.
  void check();
  // check, except that a face whose sides are the elements it was built for,
  // with cells of the same orders, keeps its points and its side products
  // (they would come out the same) and only has its tags reset as check
  // would; its states too unless keepStates (the caller knows them current).
  // For meshes whose vertices do not move (hierarchical refinement). True
  // when the face was kept.
  bool recheck(bool keepStates = false);
  // The part of recheck for a face the caller knows to have the same sides,
  // with cells of the same orders: false (nothing done) when its points
  // cannot stay all the same (none built, or a partition face).
  bool keepBuilt(bool keepStates);
  // Face quadrature order: mapping order + 2 max(left order, right order).
  int computeOrder(const DGCell *L, const DGCell *R) const;
  // Rebuilds the face quadrature points from the neighbours' cells.
  void init(DGCell *L, DGCell *R);
  // Physical basis gradients of both sides at every point (made by init, or
  // by their first reader, for laws that lift gradients); ensureGradients
  // makes them when missing.
  void computeGradients(DGCell *L, DGCell *R);
  void ensureGradients();
  // ensureGradients deferred to the first read of gradsL or gradsR (for the
  // passes whose product kernels read selectedGradients alone).
  void ensureGradientsOnRead() { gradientsOnRead = true; }
  // Point k's physical basis gradients of the left and right side: empty
  // while there are none (a law that does not lift gradients, or no point).
  // Between tetrahedra of order 3 and more the tables are not kept: each
  // read makes them again from the shared reference gradients (the same
  // operations, the same bits) into the reading thread's scratch, which
  // holds the face last read there. A span is then good until that thread
  // reads another face.
  std::span<const KORA::mVector> gradsL(int k) const {
    const GradientTable t = gradientTable();
    if (!t.base) return {};
    return {t.base + static_cast<std::size_t>(k) * (t.countL + t.countR), static_cast<std::size_t>(t.countL)};
  }
  std::span<const KORA::mVector> gradsR(int k) const {
    const GradientTable t = gradientTable();
    if (!t.base) return {};
    return {t.base + static_cast<std::size_t>(k) * (t.countL + t.countR) + t.countL,
            static_cast<std::size_t>(t.countR)};
  }
  // The tables are made on each read from shared reference gradients.
  bool gradientsMadeOnRead() const { return extras && extras->sources; }
  // The physical gradients of one side's functions index[0..2] at every
  // point (point k's function index[d] at 3 k + d), the same bits as in
  // gradsL and gradsR: made on the first ask and kept while the same
  // functions are asked for. Null without points, without that side or for
  // an index outside its basis.
  const KORA::mVector *selectedGradients(bool left, const int index[3]);
  // Every point's left state (and right state when right is true) with room
  // for at least n entries. A block too small is replaced by a zeroed one
  // (states set before keep their side); otherwise values are kept.
  void ensureStates(int n, bool right);
  // Point k's left or right state with room for at least n entries (same
  // rule).
  double *leftState(int k, int n);
  double *rightState(int k, int n);
  // Reference coordinates xi in a side's element of the face point x with
  // face coordinates (u, v, w): from the face's vertices when the face is one
  // of the element's own faces and that reproduces x (shared is then true and
  // the point has shared basis tables), else by inverting the side's mapping.
  void sideCoordinates(DGCell *side, const KORA::mPoint &x, double u, double v, double w, double xi[3],
                       bool &shared) const;
  // The reference coordinates in a side's element of the face's vertices, in
  // the face's vertex order; valid is false when the face is not one of the
  // element's own faces or the kinds are not covered. Made once per face
  // and side, not per point.
  struct SideVertices {
    bool valid = false;
    int faceType = 0;
    int count = 0;
    double ref[4][3] = {};
  };
  SideVertices sideVertices(const DGCell *side) const;
  // sideCoordinates with the side's vertex coordinates made beforehand.
  void sideCoordinates(DGCell *side, const SideVertices &vertices, const KORA::mPoint &x, double u, double v,
                       double w, double xi[3], bool &shared) const;
  // Unit normal out of the left element at its reference coordinates (u, v,
  // w), also on a hanging face (a refinement descendant of one of the left
  // element's faces). Throws the integer 0 when the face is not found.
  void getNormalVector(DGCell *L, DGCell *R, double u, double v, double w, KORA::mVector &n) const;
  // Right-side states of a partition face interpolated at time t (n values
  // per point); elsewhere the local time-stepping tag rule.
  void getSolutionOnRightSideForTime(double t, int n);
  // Tag rule: when leftTag < rightTag the right cell stops being active.
  void getSolutionOnRightSideForTag_Interior();
  // Adds the estimator's face contributions to both neighbours' error
  // accumulators (0 when the estimator writes nothing).
  void computeError(const DGErrorEstimator &estimator);

  // An interface cell has no recovery data of its own.
  void write(std::ostream &) const {}
  void read(std::istream &) {}

  KORA::mEntity *getEntity() const { return faceEntity; }

private:
  // The full gradient tables (point by point, countL left vectors then
  // countR right ones), made now when init left them to their first reader
  // or made again from the sources; a null base while there are none.
  struct GradientTable {
    const KORA::mVector *base = nullptr;
    int countL = 0;
    int countR = 0;
  };
  GradientTable gradientTable() const {
    if (extras && extras->gradients) [[likely]]
      return {extras->gradients.get(), extras->gradCountL, extras->gradCountR};
    return gradientTableOnRead();
  }
  GradientTable gradientTableOnRead() const;
  // Keeps the gradient sources in place of the tables: false (nothing kept)
  // when a point's coordinates in a side are not those of a shared table.
  bool keepGradientSources(DGCell *L, DGCell *R);
  void refreshSideCells() const;
  void releasePointNormals();
  void releasePoints();
  void releaseRows();
  // Points first to end - 1 made by the face mapping, into out.
  void pointsInto(KORA::mPoint *out, int first, int end) const;

public:
  KORA::mEntity *getLeft() const { return left; }
  KORA::mEntity *getRight() const { return right; }
  // The face mapping (made again from the face's vertices when it was let
  // go after the points were built).
  KORA::Mapping *getMapping() const;
  int nbPtGauss() const { return pointCount; }
  // The points' records and point k's weight times face Jacobian.
  std::span<const ptGaussInfo> gaussPoints() const {
    return {pointRows, static_cast<std::size_t>(pointCount)};
  }
  double jacW(int k) const { return jacScale * pointRows[k].weight; }
  // The records are a table shared with the faces placed alike.
  bool sharesRows() const { return pointCount > 0 && !ownRows; }
  // Point k's left and right states (stateSize entries each): null before
  // ensureStates made them, and the right one while no right state is in use.
  double *UL(int k) const {
    return stateBlock ? stateBlock.get() + 2 * static_cast<std::size_t>(k) * stateSize : nullptr;
  }
  double *UR(int k) const {
    return stateBlock && hasRightStates ? stateBlock.get() + (2 * static_cast<std::size_t>(k) + 1) * stateSize
                                        : nullptr;
  }
  // Unit normal out of the left element at point k.
  const KORA::mVector &normal(int k) const { return pointNormals ? pointNormals[k] : faceNormal; }
  // Bytes from one point's normal to the next one's (0: one for all).
  std::size_t normalStride() const { return pointNormals ? sizeof(KORA::mVector) : 0; }
  // Physical point k: the kept one, or made again by the face mapping at the
  // rule's point as init made it (the same bits).
  KORA::mPoint point(int k) const { return points ? points[k] : madePoint(k); }
  KORA::mPoint madePoint(int k) const;
  // Every point's physical point into out (nbPtGauss() of them).
  void pointsInto(KORA::mPoint *out) const;
  // The same in the calling thread's buffer, good until its next call.
  const KORA::mPoint *pointsAtOnce() const;
  const ptGaussInfo *pt(int i) const { return pointRows + i; }
};

// The cell of kind CellType in an entity's fast-data slot, or null: the
// plain kinds without a dynamic_cast (the passes over the mesh's leaves meet
// many), any other kind through one.
template <class CellType, class Entity = KORA::mEntity>
CellType *slotCell(Entity *e) {
  KORA::mAttachableData *d = e ? e->getFastData() : nullptr;
  if (!d) return nullptr;
  if (typeid(*d) == typeid(CellType)) return static_cast<CellType *>(d);
  return dynamic_cast<CellType *>(d);
}

// The DG cell held by an element's fast-data slot, or null.
DGCell *dgCellOf(KORA::mEntity *element);
// The interface cell held by a face's fast-data slot, or null.
DGBoundaryCell *dgBoundaryCellOf(KORA::mEntity *face);
// Whether entity a comes before entity b by (type, vertex ids in the order of
// the entity's vertices): an order that depends on the entities alone.
bool entityPrecedes(const KORA::mEntity *a, const KORA::mEntity *b);
// An entity's type, its vertex ids in the order of its vertices (at most 8)
// and its position in a list; ordered as entityPrecedes orders entities.
struct EntityKey {
  int type, nodes;
  int ids[8];
  std::size_t index;
  bool operator<(const EntityKey &o) const;
};
// The keys of the entities in the order of entityPrecedes; false (and no
// keys) when an entity has more than 8 vertices.
bool sortedEntityKeys(std::span<const KORA::mEntity *const> entities, std::vector<EntityKey> &keys);
// The positions of the entities in the order of entityPrecedes, sorted on
// keys read once per entity rather than at every comparison. Entities with
// equal keys keep no particular order (a mesh's leaves have distinct keys).
std::vector<std::size_t> entityOrder(std::span<const KORA::mEntity *const> entities);
// Sorts cells (DG or interface cells) by their entities in that order.
template <class CellType>
void sortByEntity(std::vector<CellType *> &list) {
  std::vector<const KORA::mEntity *> entities(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) entities[k] = list[k]->getEntity();
  const std::vector<std::size_t> order = entityOrder(entities);
  std::vector<CellType *> sorted(list.size());
  for (std::size_t k = 0; k < order.size(); ++k) sorted[k] = list[order[k]];
  list.swap(sorted);
}
// The two elements of a face in side order: the left one is the element that
// comes first by entityPrecedes (right may be null).
void orderSides(KORA::mEntity *&left, KORA::mEntity *&right);

#endif
