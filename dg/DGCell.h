#ifndef DG_DGCELL_H
#define DG_DGCELL_H

// The DG element: the polynomial basis and mapping of one mesh element of the
// top dimension, its coefficient levels, residual vector, inverse mass matrix
// and cached volume quadrature data, plus the accumulators that the limiting
// and error passes fill. It lives in its element's fast-data slot.
//
// Per-field coefficient arrays are field-major: entry f*n + j belongs to field
// f and basis function j (n functions). The first coefficient of a field is
// the cell's mean state of that field.
//
// The number of fields comes from the run's conservation law (held by the
// global context). A cell is refused, with a text exception (std::string),
// when there is no law, when the law has no field or more than 256 fields, or
// when the space's order is beyond its basis data.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "BasisTables.h"
#include "CellStore.h"
#include "mAttachableDataContainer.h"
#include "mBlockPool.h"
#include "mPoint.h"
#include "mVector.h"

class FunctionSpace;
class FieldEvaluator;
class ConservationLaw;
class DGBoundaryCell;
namespace KORA {
class mEntity;
class Mapping;
class mTextWriter;
}  // namespace KORA

// Coefficients of one cell at several levels: level 0 current, level 1 before
// the last update, levels 2 to 5 auxiliary sets of the gradient
// reconstruction; t is the time of level 0, tprev that of level 1.
//
// Levels 0 and 1 are stored from the start. An auxiliary level is stored only
// once something writes it (level(k)): most runs never do (only laws with
// gradient lifting fill level 2), and an absent level reads as all zero.
// Level 1 goes too while the dofs refer to a store that keeps no previous
// level (a run in which nothing reads it): levels[1] is then null, and an
// update or advance changes level 0 in place.
class DG_Dofs {
public:
  // At most this many levels (the current, the previous and four auxiliary).
  static constexpr int kMaxLevels = 6;
  // nLevels rows of nbFields * nbFunctions values; rows of auxiliary levels
  // never written are null (see level and levelIfAny). The row table is part
  // of the object: one block per cell rather than two.
  double *levels[kMaxLevels];
  short nLevels;
  short nbFields;
  short nbFunctions;

private:
  // Beside the counts, where the object would otherwise be padded.
  bool external_ = false;  // levels 0 and 1 belong to a store
  // Level 0 is in the second of the two slices (the owned block's second
  // half, or the store's level-1 array) and level 1 in the first.
  bool swapped_ = false;

public:
  double t;
  double tprev;

  // Levels 0 and 1 zero, the others absent, t = 0, tprev = -1. Counts must
  // fit 16 bits, and nLevels at most kMaxLevels.
  DG_Dofs(int nLevels, int nbFields, int nbFunctions);
  ~DG_Dofs();
  // One per cell: from the shared block pools, not a heap block each.
  static void *operator new(std::size_t n) { return KORA::poolAllocate(n); }
  static void operator delete(void *p, std::size_t n) noexcept { KORA::poolRelease(p, n); }
  DG_Dofs(const DG_Dofs &) = delete;
  DG_Dofs &operator=(const DG_Dofs &) = delete;

  int nbValues() const { return nbFields * nbFunctions; }

  // Level k (0 <= k < nLevels) for writing: an absent level is stored, all
  // zero, first.
  double *level(int k);
  // Level k, or null while it was never written (then all its values are 0).
  const double *levelIfAny(int k) const { return levels[k]; }

  // Levels 0 and 1 move to the given arrays (nbValues each, values copied),
  // which stay someone else's; own() takes a copy of its own back (level 1
  // zero when there was none). A null level1 drops level 1.
  void refer(double *level0, double *level1);
  void own();
  // The two slices of levels 0 and 1 are now at these addresses (the values
  // moved with them; after an odd number of advances level 0 is in the
  // second one, see advance).
  void relocate(double *level0, double *level1) {
    if (nLevels > 1 && swapped_) std::swap(level0, level1);
    levels[0] = level0;
    if (nLevels > 1 && levels[1]) levels[1] = level1;
  }
  bool external() const { return external_; }

  // Level 0 goes to level 1 (when there is one) and dU is added to level 0.
  // A time step moves t to tprev and advances t by dt (whatever dt is); a
  // projection leaves t alone and sets tprev to 0. Levels 2 to 5 never change.
  void update(const double *dU, double dt, bool projection = false);
  // The same values as a time step of update, but level 0 + dU is written
  // over the values of level 1, and the two exchange roles: one array
  // written instead of two. Pointers to level 0 or 1 taken before are stale
  // afterwards (DGCell::advanceLevels keeps the cell's own). True when the
  // new level 0 is finite throughout.
  bool advance(const double *dU, double dt);

private:
  static constexpr int kStoredLevels = 2;  // levels stored from the start
  // The start of the owned block of levels 0 and 1.
  double *ownedBlock() const { return swapped_ ? levels[1] : levels[0]; }
};

// One volume quadrature point of a basis family and order on a rule. Its
// weight is that of point k of the element's Gauss rule of order
// DGCell::computeOrder(). The basis values and reference gradients are the
// shared tables of the space's family and order, and the records themselves
// are shared by every cell of that family, order and rule (nothing in them
// depends on the cell); physical gradients come from them and the cell's
// inverse Jacobians (DGCell::physicalGradients), the Jacobian determinant
// from DGCell::jacDetAt.
struct vptGaussInfo {
  int nbFcts = 0;
  BasisRow phi;                              // basis values
  const KORA::mVector *refGrads = nullptr;   // reference basis gradients (nbFcts)
};

// A small table of one cell (its inverse Jacobians, its determinants): a
// block of its own from the shared pools, or a view of values that live as
// long as the cell (the inverse Jacobian kept by its constant mapping). Reads
// like the vector it replaces.
class CellTable {
public:
  CellTable() = default;
  ~CellTable() { clear(); }
  CellTable(const CellTable &) = delete;
  CellTable &operator=(const CellTable &) = delete;

  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const double *data() const { return p_; }
  double operator[](std::size_t i) const { return p_[i]; }

  // A copy of the n values at first, in a block of the table's own.
  void assign(const double *first, std::size_t n);
  // Room of its own for n values, returned to be written.
  double *makeRoom(std::size_t n);
  // The n values at p, which stay where they are for as long as the table.
  void refer(const double *p, std::size_t n);
  void clear();

private:
  const double *p_ = nullptr;
  std::uint32_t n_ = 0;
  bool owned_ = false;
};

// The per-field stencil bounds of a cell: a view of storage the cell owns
// (read and written like an array of its field count).
class StencilBound {
public:
  double &operator[](std::size_t i) { return values[i]; }
  const double &operator[](std::size_t i) const { return values[i]; }
  double *data() { return values; }
  const double *data() const { return values; }
  std::size_t size() const { return count; }

private:
  friend class DGCell;
  double *values = nullptr;
  std::size_t count = 0;
};

// Offset of entry (i, j) of a symmetric n x n matrix kept as the lower
// halves of its columns one after the other: column j's entries (j, j) to
// (n - 1, j) start at j n - j (j - 1) / 2.
constexpr int packedSymmetricIndex(int n, int i, int j) {
  return i >= j ? j * n - j * (j - 1) / 2 + (i - j) : i * n - i * (i - 1) / 2 + (j - i);
}

class DGCell : public KORA::mAttachableData {
public:
  // Coefficients used by gradient evaluation: level 0, level 0 + level 2,
  // level 2, 3, 4 or 5. Any other value writes nothing.
  enum G_type : int { LEVEL0 = 0, LEVEL0_PLUS_2 = 1, LEVEL2 = 2, LEVEL3 = 3, LEVEL4 = 4, LEVEL5 = 5 };

  KORA::mEntity *entity;          // not owned
  CellVector rhs;                 // residual, nbFields * n, field-major
  // Kept with the coefficients for the hot loops: n (the space's basis size),
  // the number of fields and the current coefficients (dofs->levels[0]).
  int nbFcts = 0;
  int nbFieldCount = 0;
  double *coef0 = nullptr;
  DG_Dofs *dofs;                  // owned
  // Owned, unless it is a shared space (FunctionSpace::shared): then one of
  // sharedFunctionSpace's, which every cell of the kind and order refers to.
  FunctionSpace *functionSpace;
  KORA::Mapping *mapping;         // owned
  short tag;                      // local time-stepping level
  bool active;                    // next to the level: every pass reads both first
  // The flags sit beside the level and the activity (no padding between
  // them and the pointers).
  bool massDiagonal = false;      // invMass is diagonal to round-off (set by init)
  // invMass[i][i] is invMass[0][0] m_0 / m_i to round-off, m_i the reference
  // integral of the square of function i (an orthogonal basis on an affine
  // element): the update then reads one entry and a shared table (set by init).
  bool massScaled = false;
  // A two-dimensional element in the x-y plane: its basis gradients have no z
  // component and the x and y ones need only the first two reference ones.
  bool planar = false;
  // The mapping's Jacobian is the same at every volume point (to the bit):
  // one inverse Jacobian and one determinant serve all of them.
  bool affine = false;
  // The element's refinement level once the adaptation has asked for it
  // (-1 before): an element keeps its place in its tree for its life, and
  // the cell lives and dies with the element.
  signed char knownLevel = -1;
  // The inverse mass matrix; owned. Diagonal (massDiagonal, not
  // massScaled): n x n, entry (i, i) at invMass[i][i]. Whole: one row of
  // n (n + 1) / 2 entries, the lower halves of the columns one after the
  // other (the matrix is symmetric; see packedSymmetricIndex). Null when
  // massScaled: then massScale and the shared ratios stand for it (see
  // invMassEntry).
  double **invMass;
  // invMass[0] when the inverse is whole (else null): the update reaches
  // the block without the row table.
  const double *invMassCols = nullptr;
  // The inverse mass matrix's first entry, when massScaled.
  double massScale = 0.0;
  // The shared ratios m_0 / m_i of the cell's rule and basis, when
  // massScaled (they never move).
  const double *massRatio = nullptr;
  double cellSize;                // characteristic length of the element
  // The volume points (shared records, see vptGaussInfo).
  std::span<const vptGaussInfo> gaussPoints;
  // Mapping Jacobian determinant (no weight): of every point when affine,
  // else of the first point; the others' in pointDets (see jacDetAt).
  double affineDet = 0.0;
  // Determinants of the points of a cell that is not affine (empty when it is).
  CellTable pointDets;
  // Inverse Jacobians of the volume points, 9 entries each, (i, j) = du_j/dx_i
  // at 3 i + j: one for all points when the mapping is affine (every point has
  // the same one), else one per point; a planar cell that is not affine keeps
  // per point only (0, 0), (0, 1), (1, 0), (1, 1), 4 entries (see
  // planarInverseAt): the others are zero. An affine cell whose mapping keeps
  // that one inverse (a straight simplex) refers to the mapping's.
  CellTable jacInverses;
  // The volume rule of the points (shared, see sharedRule).
  const RulePoint *rule = nullptr;
  // The physical coordinates of the volume points, x, y, z each, then of the
  // reference origin (the point the step size reads), as the mapping gives
  // them: kept by a cell whose law reads the points in its volume terms
  // (empty otherwise, or when made with no law at hand).
  CellTable pointCoords;
  // Accumulators of the limiting passes, cleared with the residual: kept
  // among the members every residual pass reads.
  double jumpSum;
  double jumpWeight;
  double limiterMeasure;
  // Per field, filled by the limiting passes (0 at start): the lower bounds
  // then the upper ones, side by side in the cell itself (in boundStore) for
  // a few fields, in one allocation for more.
  StencilBound stencilMax;
  StencilBound stencilMin;
  // The store holding this cell's levels 0 and 1 and residual, and the slot,
  // or null while the cell owns them (see CellStore).
  CellStore *store = nullptr;
  std::size_t storeSlot = 0;
  double errorWeight;
  double errorSum;

  // Takes ownership of the space (but a shared one) and the mapping (also
  // when it throws).
  DGCell(KORA::mEntity *element, FunctionSpace *space, KORA::Mapping *mapping);
  ~DGCell() override;
  DGCell(const DGCell &) = delete;
  DGCell &operator=(const DGCell &) = delete;

  // out = dt * M^-1 * rhs for a time step; returns the sum over the fields of
  // the squared first component of M^-1 * rhs (without dt).
  virtual double computeInvMassMatrixMultRHSDT(double dt, double *out);
  // Point location: true when the point lies in the element; then (u, v, w)
  // hold its reference coordinates, values the fields there and, when grads
  // is not null, their physical gradients. False leaves values untouched.
  virtual bool inCell(const KORA::mPoint &point, double *values, double &u, double &v, double &w,
                      KORA::mVector *grads);
  // out = M^-1 * rhs with the plain (unconstrained) inverse mass matrix, as
  // used by a projection; same result as computeInvMassMatrixMultRHSDT.
  virtual double projectionInvMassMatrixMultRHS(double *out);

  // Inverse mass matrix and quadrature points for the space's current order.
  void init();
  // Rebuilds the cached volume quadrature points.
  void initGaussPoints();
  // Volume quadrature order: 2p + mapping order - 1.
  int computeOrder() const;

  // Forward-Euler step of the coefficients by dt * M^-1 * rhs; returns the
  // residual measure of computeInvMassMatrixMultRHSDT.
  double advanceInTime(double dt);
  // Level 1 takes level 0, level 0 adds dU (nbValues entries) and the time
  // moves on by dt: DG_Dofs::advance, coef0 kept current. True when the new
  // coefficients are all finite.
  bool advanceLevels(const double *dU, double dt) {
    const bool finite = dofs->advance(dU, dt);
    coef0 = dofs->levels[0];
    return finite;
  }

  // Projection integrals of the field (evaluated at time 0) into out, which
  // holds nbFields * n entries.
  void L2Proj(const FieldEvaluator *field, std::span<double> out);
  // Level 0 becomes the L2 projection of the field; t is kept, tprev is 0.
  void L2ProjInitial(const FieldEvaluator *field);

  // Values of every field at reference coordinates, from level 0.
  void interpolate(double u, double v, double w, double *values) const;
  // The same between levels 0 (at t) and 1 (at tprev).
  void interpolate(double u, double v, double w, double *values, double t) const;
  // From given basis values.
  void interpolate(double *values, const std::vector<double> &phi) const;
  void interpolate(double *values, double t, const std::vector<double> &phi) const;
  // Physical gradients of every field; returns the Jacobian determinant.
  double dinterpolate(double u, double v, double w, KORA::mVector *grads, G_type g) const;
  // From given physical basis gradients.
  void dinterpolate(KORA::mVector *grads, std::span<const KORA::mVector> gradPhi, G_type g) const;

  // Moves levels 0 and 1 and the residual into a store's slices (values
  // kept); leaveStore gives the cell its own copies back.
  void placeIn(CellStore *s, std::size_t slot, double *level0, double *level1, double *residual);
  void leaveStore();
  // The store's arrays moved: the slices are now at these addresses.
  void relocate(double *level0, double *level1, double *residual) {
    dofs->relocate(level0, level1);
    rhs.relocate(residual);
    coef0 = dofs->levels[0];
  }

  // Entry (i, j) of the inverse mass matrix, also when only its first entry
  // is kept (massScaled; entry (i, i) is then massScale m_0 / m_i, the
  // others 0).
  double invMassEntry(int i, int j) const;

  // Inverse Jacobian of volume point k (9 entries, see jacInverses), but for
  // a planar cell that is not affine.
  const double *jacInverseAt(int k) const { return jacInverses.data() + (jacInverses.size() == 9 ? 0 : 9 * k); }
  // The in-plane entries (0, 0), (0, 1), (1, 0), (1, 1) of the inverse
  // Jacobian of volume point k of a planar cell that is not affine.
  const double *planarInverseAt(int k) const { return jacInverses.data() + 4 * k; }
  // Mapping Jacobian determinant (no weight) at volume point k.
  double jacDetAt(int k) const { return pointDets.empty() ? affineDet : pointDets[k]; }
  // Physical basis gradients at volume point k into out (nbFcts entries).
  void physicalGradients(int k, KORA::mVector *out) const;

  // Lowers dtmin to the cell's stable time step when that is smaller.
  void adaptTimeStep(double cfl, double &dtmin) const;
  // The largest wave speed of the state that the domain-boundary face lets
  // in at its points at time t (a far field), with the cell's mean state
  // inside; 0 when it lets in none. own receives the cell's own speed
  // (meanWaveSpeed) when the result is above 0.
  double speedLetIn(const DGBoundaryCell &face, double t, double &own) const;
  // The cell's stable step at the CFL number cfl were its largest wave
  // speed `speed` (the same bound as adaptTimeStep's with that speed).
  double stepAtSpeed(double cfl, double speed) const;
  // The largest wave speed of the cell's mean state (the speed its stable
  // step follows).
  double meanWaveSpeed() const;

  double theMean(int f) const;
  void theMean(double *values, double t) const;
  double Volume() const;
  // A cell that received no error weight has no error.
  double getError() const { return errorWeight == 0.0 ? 0.0 : errorSum / errorWeight; }
  void ZeroError() { errorWeight = errorSum = 0.0; }
  void beginTimeStep(double t);

  // Recovery block: the order, then every level-0 coefficient, each followed
  // by one blank, in the stream's own number format. Reading a block of
  // another order rebuilds the cell for that order. A damaged block is
  // refused with a text exception.
  void write(std::ostream &os) const;
  void read(std::istream &is);
  // The same block into a text writer, numbers as a stream with precision 16
  // in scientific notation writes them (the recovery file's form).
  void write(KORA::mTextWriter &out) const;
  // What read does before it extracts the numbers: the space takes order p
  // (refused with a text beyond the basis data), the levels are made anew
  // and the cell rebuilt for a changed order. Returns level 0, to be filled
  // with nbFields() * the space's size() coefficients in the order of write.
  double *restoreOrder(int p);

  KORA::mEntity *getEntity() const { return entity; }
  FunctionSpace *getFunctionSpace() const { return functionSpace; }
  KORA::Mapping *getMapping() const { return mapping; }
  DG_Dofs *getCoefficients() const { return dofs; }
  short getTag() const { return tag; }
  void setTag(short t) { tag = t; }
  double size() const { return cellSize; }
  double t() const { return dofs->t; }
  int nbPtGauss() const { return static_cast<int>(gaussPoints.size()); }
  const vptGaussInfo *pt(int k) const { return &gaussPoints[k]; }
  int nbFields() const { return dofs->nbFields; }

protected:
  // Rebuilds the order-dependent operators after the space's order changed.
  virtual void rebuildForOrder();
  // Product of the inverse mass matrix with rhs, field by field.
  double blockInvMassMultRHS(double dt, double *out) const;

private:
  // The law, the means and (where the law needs points) the centre that the
  // stable step and the wave speed read; `what` names the caller in the
  // error when no law is set.
  const ConservationLaw *lawAtMeans(double *U, KORA::mPoint &X, const char *what) const;
  // The stable step at the mean state U (at X) were the largest wave speed
  // lambda.
  double stepAt(const ConservationLaw *law, const double *U, const KORA::mPoint &X, double lambda,
                double cfl) const;

  // Storage of the stencil bounds (minima, then maxima): inside the cell for
  // up to kInlineBoundFields fields, so that the limiting passes find them
  // next to the cell's other members rather than in two blocks of their own.
  static constexpr int kInlineBoundFields = 5;
  // More fields take a heap block of their own (stencilMin.values, freed
  // by the destructor when it is not boundStore).
  double boundStore[2 * kInlineBoundFields] = {};
  void makeBounds(int nbFields);
  // Deletes the space when it is the cell's own.
  void releaseSpace();
};

// The cell kind of laws that need higher-order gradients: one coupled inverse
// mass matrix over all fields that carries the law's essential boundary
// conditions (100000 times the face mass matrix added to the constrained
// field's block on each face whose model tag imposes it). Projections use the
// unconstrained inverse; every time step uses the constrained one.
//
// The coupled matrix is block diagonal, one block per field: only the
// distinct blocks are kept (fields imposed on the same faces share one, and
// an interior cell has a single block), each the inverse of its own n x n
// matrix, the same numbers the whole matrix's inverse has there.
class DGAnyViscousCell : public DGCell {
public:
  DGAnyViscousCell(KORA::mEntity *element, FunctionSpace *space, KORA::Mapping *mapping);
  ~DGAnyViscousCell() override = default;

  double computeInvMassMatrixMultRHSDT(double dt, double *out) override;
  double projectionInvMassMatrixMultRHS(double *out) override;
  // The coupled (nbFields*n)^2 inverse, with the boundary terms when
  // constrained is true, is made anew (kept as its field blocks).
  virtual void computeConstrainedInvertMassMatrix(bool constrained);
  // Entry (i, j) of the coupled inverse (0 off the field blocks).
  double constrainedInverseEntry(int i, int j) const;
  // How many distinct field blocks the coupled inverse keeps.
  int distinctBlocks() const {
    if (baseInverse_) return 1;
    return n_ > 0 ? static_cast<int>(blocks_.size() / (static_cast<std::size_t>(n_) * n_)) : 0;
  }
  // The inverse of the cell's stiffness matrix with K[0][0] = 1 (n x n, row
  // after row), made at its first use and kept until the order changes: the
  // gradient correction takes it, which the steps leave out unless the
  // run's estimator reads the corrected gradients (at order 8 on a
  // hexahedron it is 4.3 MB and most of the cell's set-up).
  const double *stiffnessInverse();
  // Whether that inverse is symmetric to the bit (made from its Cholesky
  // factor), so that its rows serve as its columns.
  bool stiffnessInverseSymmetric() const { return stiffSymmetric_; }
  // The bytes the cell holds for that inverse (0 until its first use).
  std::size_t stiffnessInverseBytes() const { return stiffInverse_.capacity() * sizeof(double); }

protected:
  void rebuildForOrder() override;

private:
  int n_ = 0;                        // basis size of the blocks
  std::vector<double> blocks_;       // distinct field blocks, n x n each, row after row
  std::vector<int> fieldBlock_;      // the block of each field
  int plainBlock_ = -1;              // the block without boundary terms, if any
  bool baseInverse_ = false;         // no boundary terms: the cell's own M^-1 serves every field
  std::vector<double> stiffInverse_; // see stiffnessInverse (empty until asked)
  bool stiffSymmetric_ = false;      // see stiffnessInverseSymmetric
};

// Whether a cell's current coefficients are all finite: the sum of the
// values times zero is zero when they are, not a number when one is not.
inline bool coefficientsFinite(const DGCell *c) {
  const double *v = c->coef0;
  const int n = c->nbFcts * c->nbFieldCount;
  double zero[2] = {0.0, 0.0};
  int i = 0;
  for (; i + 2 <= n; i += 2) {
    zero[0] += v[i] * 0.0;
    zero[1] += v[i + 1] * 0.0;
  }
  if (i < n) zero[0] += v[i] * 0.0;
  return zero[0] == 0.0 && zero[1] == 0.0;
}

#endif
