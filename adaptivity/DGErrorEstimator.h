#ifndef DG_DGERRORESTIMATOR_H
#define DG_DGERRORESTIMATOR_H

#include <cfloat>
#include <vector>

class DGCell;
class DGBoundaryCell;

// Interface of the error estimators. The global context owns the run's
// estimator and deletes it through this interface, so the destructor is virtual.
class DGErrorEstimator {
public:
  // Face form of the estimator: the interface cell adds a to both
  // neighbours' first error accumulators and b to their second. right is null
  // on a boundary face. By default the face contributes 0 to both.
  virtual void computeError(DGCell *left, DGCell *right, DGBoundaryCell *face, double &a, double &b) const {
    (void)left;
    (void)right;
    (void)face;
    a = 0.0;
    b = 0.0;
  }
  // Cell form, run after every face form: may set the cell's error
  // accumulators itself. Does nothing by default.
  virtual void computeError(DGCell *cell) const { (void)cell; }
  // Around a pass of the face form over a mesh's faces: an estimator may
  // take once per cell what each face of the cell would take again (the
  // values of the pass are the same with or without). release drops it.
  virtual void prepare(const std::vector<DGCell *> &cells) const { (void)cells; }
  virtual void release() const {}
  // Whether the estimate reads coefficient level 2, the lifted and corrected
  // gradients that the residual of a law with gradient lifting makes: a run
  // whose estimator does not makes none (see DGAnalysis::correctionUnread).
  virtual bool readsCorrectedGradients() const { return false; }
  virtual ~DGErrorEstimator() = default;
};

// A cell error as the adaptation compares it: +inf and NaN (a quotient of
// the estimator that left the range of doubles, or 0/0) count as the
// largest double, so that such a cell is refined and the others are still
// rated against a finite largest error.
inline double finiteError(double e) { return e <= DBL_MAX ? e : DBL_MAX; }

#endif
