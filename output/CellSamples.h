#ifndef DG_CELLSAMPLES_H
#define DG_CELLSAMPLES_H

// Sampling a DG cell's fields at reference points, as the sensors and the
// view export do it.
//
// The basis values and reference gradients of a function space (family and
// order) at a fixed set of reference points are made once per layout and
// kept for the rest of the run (basisSamples): a cell's values at one of the
// points are then its coefficients against a row of the table, and its
// physical gradients the row's reference gradients pushed back through the
// cell's mapping at that point. Every number equals, to the bit, what
// DGCell::interpolate and DGCell::dinterpolate give at the same point.

#include <vector>

#include "mTensor2.h"
#include "mVector.h"

class DGCell;
class FunctionSpace;

// A named set of reference points: its kind and two numbers that, with the
// kind, fix the points (the same key always comes with the same points).
struct SampleLayout {
  int kind = 0;
  int a = 0;
  int b = 0;
};

// Layout kinds in use.
namespace sampleLayout {
constexpr int kViewFace = 1;    // a = reference triangle of the face, b = divisions
constexpr int kViewVolume = 2;  // a = element kind
constexpr int kGaussRule = 3;   // a = element kind, b = rule order
constexpr int kCentre = 4;      // a = element kind
constexpr int kCorners = 5;     // a = element kind
}  // namespace sampleLayout

// Basis values (point-major rows of nbFcts) and reference gradients of one
// function space at the points of one layout.
struct BasisSampleTable {
  int nbFcts = 0;
  int nbPoints = 0;
  std::vector<double> phi;
  std::vector<KORA::mVector> grads;

  const double *phiAt(int k) const { return phi.data() + static_cast<std::size_t>(k) * nbFcts; }
  const KORA::mVector *gradsAt(int k) const {
    return grads.data() + static_cast<std::size_t>(k) * nbFcts;
  }
};

// A table of the space at points (u, v, w of point k at points[3k..3k+2]),
// made afresh and owned by the caller.
BasisSampleTable basisTableAt(const FunctionSpace &space, const double *points, int nbPoints);

// The same into t (its storage reused, grown as needed; the rows beyond
// nbPoints left as they were) for a space that evaluates several points at
// once (tetrahedra from order 2); false, with t untouched, for any other.
bool basisTableAtMany(const FunctionSpace &space, const double *points, int nbPoints, BasisSampleTable &t);

// The table of the space's family and current order at the layout's points
// (u, v, w of point k at points[3k..3k+2]), made on first use and kept. The
// reference stays valid for the rest of the run.
const BasisSampleTable &basisSamples(const FunctionSpace &space, const SampleLayout &layout,
                                     const double *points, int nbPoints);

// Working storage for sampling cells: no allocation per point once it has
// grown to the largest basis met.
class CellSampler {
public:
  // Values (nbFields of the cell) and physical gradients of the cell's
  // level-0 fields at point k of a table of the cell's space, whose
  // reference coordinates are (u, v, w); returns the mapping's Jacobian
  // determinant there.
  double fromTable(const DGCell &cell, const BasisSampleTable &table, int k, double u, double v,
                   double w, double *values, KORA::mVector *grads);
  // The same at any reference point, the basis evaluated there.
  static double atPoint(const DGCell &cell, double u, double v, double w, double *values,
                        KORA::mVector *grads);
  // atPoint at count points of a hexahedron of order 2 or more (u, v, w of
  // point k at refs[3k..3k+2]), point k's values at values[k stride ..] and
  // gradients at grads[k stride ..]: the same bits, four points side by
  // side. False, with nothing made, for another cell or more than five
  // fields.
  static bool hexAtPoints(const DGCell &cell, const double *refs, int count, double *values,
                          KORA::mVector *grads, int stride);
  // The values alone, the same bits as the two above give.
  void valuesFromTable(const DGCell &cell, const BasisSampleTable &table, int k, double *values);
  static void valuesAtPoint(const DGCell &cell, double u, double v, double w, double *values);
  // valuesAtPoint at count points (u, v, w of point k at refs[3k..3k+2]),
  // point k's values at values[k stride ..]: the same bits, the sums of
  // four points side by side.
  static void valuesAtPoints(const DGCell &cell, const double *refs, int count, double *values, int stride);
  // valuesFromTable at the table's points 0..count-1, point k's values at
  // values[k stride ..]: the same bits, the sums of four points side by side.
  void valuesFromTableAt(const DGCell &cell, const BasisSampleTable &table, int count, double *values,
                         int stride);
  // The physical gradients of fromTable alone (no values).
  double gradsFromTable(const DGCell &cell, const BasisSampleTable &table, int k, double u, double v,
                        double w, KORA::mVector *grads);
  // The same with the inverse Jacobian of the cell's mapping at the point
  // made beforehand (its jacInverse there, from a tensor of zeros): the
  // push-back's products and sums in its order, the same bits.
  void gradsFromTableWith(const DGCell &cell, const BasisSampleTable &table, int k,
                          const KORA::mTensor2 &inverse, KORA::mVector *grads);

private:
  std::vector<double> phi;
  std::vector<KORA::mVector> gradPhi;
};

#endif
