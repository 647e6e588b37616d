#ifndef DG_DGLIMITERS_H
#define DG_DGLIMITERS_H

// The concrete limiters of the solver. Every one rewrites the current
// coefficients (level 0) of one DG cell in place, keeps no pointer to cells or
// to the mesh between calls and reaches the conservation law through the
// global context at every call.
//
//   DGBarthLimiter, DGTovuLimiter   keep the means, drop the modes of order 2
//                                   and above, scale the linear modes into the
//                                   stencil bounds (Barth-Jespersen)
//   DGPhysicalLimiter               drops the highest modes until every face
//                                   trace is admissible (needs no stencil)
//   DGMomentLimiterRegularCube      hierarchical minmod of the Legendre moments
//                                   of quadrilaterals on axis-parallel meshes
//   DGMultiLimiter                  applies a list of limiters in turn

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DGLimiter.h"
#include "DGLimiterFaces.h"
#include "mVector.h"

struct ptGaussInfo;

class ConservationLaw;
class DGBoundaryCell;

// What the modes above the constant one hold of a cell's integral. On an
// affine element with an orthogonal basis they hold nothing: the mean
// (coefficient 0) is the integral over the volume. On a cell whose mass
// matrix is not diagonal (an element that is not affine, or one weighted by
// the radius in axisymmetric runs) they hold a part of it, which a limiter
// that scales or drops them would change: taken when made, given back to the
// means by restore, so that limiting keeps every field's integral.
class CellIntegralKeeper {
public:
  CellIntegralKeeper(const DGCell *cell, int fields);
  // Moves each field's mean so that its integral is what it was when the
  // keeper was made. The keeper's weights are shared by all keepers: restore
  // before another one is made.
  void restore(DGCell *cell) const;
  // Each field's mean over the cell (coefficient 0 plus the modes' share);
  // false, with nothing written, when coefficient 0 is the mean.
  bool means(const DGCell *cell, double *out) const;

private:
  // The part of one field's integral its modes 1.. hold (coefficients from field[0]).
  double modesShare(const double *field, int nb) const;
  int fields = 0;
  const double *weights = nullptr;  // of modes 1..; null when they hold nothing
  double held[256];
};

// Applies its limiters to a cell in the order they were added, each to the
// result of the one before. It does not own them. It asks for the stencil
// bounds whatever its members answer.
class DGMultiLimiter : public DGLimiter {
public:
  void addLimiter(DGLimiter *limiter) { limiters.push_back(limiter); }
  void limit(DGCell *cell) override;

private:
  std::vector<DGLimiter *> limiters;
};

// Barth-Jespersen limiting of a cell of any order:
// 1. means that the law rejects are repaired by the law's restorePhysical
//    (which throws the integer 1 for a law that cannot repair);
// 2. the modes of order 2 and above are set to 0, highest first;
// 3. the linear modes (on quadrilaterals and hexahedra the bilinear and
//    trilinear products too) of field f are multiplied by computeMinMax's
//    ratio[f], taken on the state without the higher modes, about the
//    cell's mean: where the modes hold a part of the integral (see
//    CellIntegralKeeper) the means move to keep it, and the factors bound
//    the state so moved.
class DGBarthLimiter : public DGLimiter {
public:
  void limit(DGCell *cell) override;
};

// Limits exactly as DGBarthLimiter.
class DGTovuLimiter : public DGLimiter {
public:
  void limit(DGCell *cell) override;
};

// Keeps the traces of a cell on its faces admissible: while one face
// quadrature state of the cell is rejected by the law, or has its field 0
// outside [lower, upper] (both bounds admissible), the modes of the highest
// remaining order are removed, down to the linear ones; the means never
// change. Each face where a pass finds a bad state prints
// "non physical field found...\n" once on standard output (within a run,
// the first of a step; the others are counted, see RepeatedMessage).
class DGPhysicalLimiter : public DGLimiter {
public:
  DGPhysicalLimiter(double lower, double upper) : lowerBound(lower), upperBound(upper) {}
  void limit(DGCell *cell) override;
  bool needStencilAverages() const override { return false; }

  double lowerBound;
  double upperBound;

private:
  // What limit reads of a cell's faces, kept while the face table keeps the
  // cell's entry: per face, the interface cell it was found from, whether it
  // touches the cell and the table of the cell's side basis values at the
  // face's quadrature points.
  struct KeptFace {
    const DGBoundaryCell *cell = nullptr;
    bool touches = false;
    int table = -1;  // into traceTables; -1: rows of unequal sizes, read point by point
    bool left = false;                  // the cell is the face's left side
    const ptGaussInfo *rows = nullptr;  // the face's point rows the table was made from
  };
  struct KeptCell {
    int firstFace = -1;
    int nbFaces = 0;
    int nbFcts = -1;
  };
  // The basis values of one side of a face at its quadrature points, term
  // after term: value j at point k is values[offset + j * stride + k], the
  // points padded with zeros up to stride (a multiple of the lane block).
  // One table per distinct list of values, shared by every face that has it
  // (the faces of one element kind, family and order meet few point sets).
  // After the values, each term's least and then largest value over the
  // points (2 terms numbers).
  struct TraceTable {
    std::size_t offset = 0;
    int terms = 0;
    int points = 0;
    int stride = 0;
  };
  const KeptCell &keptCell(const DGCell *cell, std::span<const LimiterFaceTable::Face> faces);
  void keepFace(const DGCell *cell, const LimiterFaceTable::Face &face, KeptFace &kept);
  int traceTable(const DGBoundaryCell *fc, bool left, int terms);
  // Whether the bounds of the cell's coefficients over the terms' value
  // ranges of each face's table prove every trace state admissible (field 0
  // within the bounds, the law's box test); false when they cannot tell.
  bool boundsAdmit(const DGCell *cell, const KeptCell &kept, const KeptFace *faces, int n,
                   const ConservationLaw &law) const;

  LimiterFaceTable faceTable;
  std::vector<KeptCell> keptCells;  // by face-table entry
  std::vector<KeptFace> keptFaces;
  unsigned long keptEpoch = 0;
  bool keptAny = false;
  std::vector<TraceTable> traceTables;
  std::vector<double> traceValues;                                    // of all the tables
  std::unordered_map<std::uint64_t, std::vector<int>> traceIndex;     // by a hash of the row addresses
  std::size_t traceBaseline = 0;  // values needed after the last clearing
  bool traceBaselinePending = true;
  std::vector<double> traceStates;                                    // one face's states, field after field
};

// The moment limiter's neighbour test on the offset (dx, dy) between the
// centres of two quadrilaterals (each the middle of its corners (-1, -1) and
// (1, 1)): 0 when it lies along x, 1 along y, -1 along neither (within
// 1e-10). A quadrilateral is compared only with neighbours along an axis.
int momentNeighbourAxis(double dx, double dy);

// Moment limiter for quadrilateral cells on meshes of axis-parallel
// rectangles. The moment of order q in x (coefficient q^2, the factor of
// L_q(u), where u runs along +x; on a cell whose u runs along -x, +y or -y,
// the moment of its axis along x, with the sign of L_q on a reversed axis) is
// compared by minmod with the difference of the order q-1 moments
// of the cell and of its neighbour in x, scaled by hx / ((2q - 1) dx); the
// same in y with coefficient q^2 + 1. Starting from the highest order, a lower
// moment is limited only where the moment above it had to change. Means never
// change. Hexahedra and the other kinds are left as they are.
//
// The flag table reaches the highest order of the quadrilateral basis (12),
// so every moment of a cell is limited whatever its order. A neighbour that
// carries too few coefficients for the moment being compared is skipped.
class DGMomentLimiterRegularCube : public DGLimiter {
public:
  static constexpr int kMaxFields = 256;
  static constexpr int kMaxOrder = 12;

  // It compares moments with the neighbours' alone: no stencil bounds.
  explicit DGMomentLimiterRegularCube(bool monotonicity) : monotone(monotonicity) { stencilReader = false; }
  void limit(DGCell *cell) override;
  // Quadrilaterals only.
  bool limitsKind(int type) const override;
  // Limits the order-q moments of the quadrilateral cell against its
  // neighbour across one face (the interface cell is not used).
  virtual void limitQuad(DGBoundaryCell *face, DGCell *cell, DGCell *neighbour, int q);
  // Hexahedra are not limited.
  virtual void limitHex(DGCell *cell, DGCell *neighbour, int q);

  // One step of limit: the order-q moments of the cell under way against one
  // kept side (a neighbour along x or y carrying the compared moment), with
  // what it reads of the neighbour taken once per call.
  struct Step {
    const DGCell *neighbour;  // its current coefficients are read at each step
    int nbFcts;               // the neighbour's
    int fields;          // fields compared
    int target, lower;   // the moment limited and the one compared
    int lowerN;          // the neighbour's moment compared (its own axis)
    int across;          // the moment of order q in the other direction
    int q, dir;
    // Reversed axes: the target, the cell's lower moment and the
    // neighbour's enter with their sign changed.
    bool flipTarget, flipLower, flipLowerN;
    double scale;        // hx / ((2q - 1) dx) or the same in y
    unsigned char wait;  // whether the test can wait (see limit)
    // The directions (bits 1 x, 2 y) whose monotonicity test a change of
    // the target takes part in: through the sums, or only through its
    // being finite.
    unsigned char inSums, startOnly;
  };

  // For every field below nbFields and every direction: flags of the orders
  // below p cleared, flag of order p set; higher orders left. Both counts are
  // clamped to the table.
  void initTable(int nbFields, int p);
  bool flagged(int field, int order, int direction) const { return flag[field][order][direction] != 0; }

private:
  static constexpr int kCornerSlots = 16;
  // Corners (-1,-1) and (1,1) of a cell, x1 y1 x2 y2, kept during one limit call.
  const double *corners(DGCell *cell);

  // What limit keeps of a cell between calls, while the face table keeps its
  // entry (no DG cell made or destroyed): its element type, its order, and
  // per face of the table, the neighbour and the geometry limitQuad takes
  // from the corners (a cell's mapping never changes).
  struct Side {
    const DGBoundaryCell *face = nullptr;  // the interface cell it was found from
    bool known = false;
    DGCell *neighbour = nullptr;           // null: the face is skipped
    int dir = -1;                          // 0 x, 1 y, -1 neither (nothing changes)
    double ratio = 0.0;                    // hx / dx or hy / dy
    int axisN = 0;                         // the neighbour's reference axis along dir (0 u, 1 v)
    bool flipN = false;                    // and whether it runs against dir
  };
  struct KeptCell {
    int type = -1;
    int order = 0;
    int firstSide = -1;
    int nbSides = 0;
    int gradients = -1;  // its monotonicity table, -1 before the first need
    // Its steps (see Step), made at the first call after its sides were
    // found, for nbFields fields: -1 to be made.
    int firstStep = -1;
    int nbSteps = 0;
    int nbFields = -1;
    unsigned long sidesAt = 0;  // dgInterfaceGeneration when its sides were last checked
  };
  // The physical basis gradients of a cell at the points of the monotonicity
  // test: per point, per direction whose values are not all zero, size values.
  // Cells with the same values (the same shape and size) share one table.
  struct GradientTable {
    std::size_t offset;
    int nbPoints, size;
    bool used[3];
    // Per direction x and y, for the sign test: the values of the functions
    // whose derivative is not zero at every point (at compact), their count
    // and where their indices start in gradientColumns.
    std::size_t compact[2];
    int active[2];
    int columns[2];
    // Per direction x and y and function (at use): what the function's
    // coefficient does to the test of that direction: kNoPart, kStartOnly
    // (its derivative is zero at every point: it only makes every sum not a
    // number when it is not finite) or kInSums.
    std::size_t use;
  };
  static constexpr unsigned char kNoPart = 0, kStartOnly = 1, kInSums = 2;
  KeptCell &keptCell(DGCell *cell, std::span<const LimiterFaceTable::Face> faces);
  void findSide(DGCell *cell, const LimiterFaceTable::Face &face, Side &side);
  int gradientTable(DGCell *cell);
  void makeSteps(DGCell *cell, KeptCell &kept, int n, int top);
  std::vector<Step> keptSteps;           // of the kept cells
  std::vector<unsigned char> columnUse;  // of the gradient tables

  unsigned char flag[kMaxFields][kMaxOrder + 1][3] = {};
  bool monotone;
  LimiterFaceTable faceTable;
  std::vector<KeptCell> keptCells;  // by face-table entry
  std::vector<Side> keptSides;
  unsigned long keptEpoch = 0;
  bool keptAny = false;
  std::vector<GradientTable> gradientTables;
  std::vector<double> gradientValues;
  std::vector<int> gradientColumns;  // per table and direction: active functions, then the others
  std::unordered_map<std::uint64_t, std::vector<int>> gradientIndex;  // by a hash of the values
  // The cell of the limit call under way (null outside one) and its
  // gradient table.
  DGCell *limiting = nullptr;
  const GradientTable *currentGradients = nullptr;
  // Corners of the cells met by limitQuad outside the kept sides.
  DGCell *cornerCells[kCornerSlots] = {};
  double cornerValues[kCornerSlots][4] = {};
  int nbCorners = 0;
  unsigned long cornerGeneration = 0;
};

// Per field: true in mu (x), mv (y), mw (z) when the physical derivative of
// the field in that direction keeps its sign (a zero product keeps it) over
// the Gauss points of the rule of the cell's order. Arrays of one bool per field.
void checkMonotonicity(DGCell *cell, bool *mu, bool *mv, bool *mw);
// Sets every field's three flags to true.
void checkExpansion(DGCell *cell, bool *mu, bool *mv, bool *mw);

#endif
