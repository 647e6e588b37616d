#ifndef DG_DGLIMITER_H
#define DG_DGLIMITER_H

#include <cmath>

class DGCell;

// Interface of the limiters. The global context owns the run's limiter and
// deletes it through this interface, so the destructor is virtual.
//
// The analysis's limiting pass hands a limiter the cells it selects. When
// needStencilAverages() is true, the pass first fills every cell's jump
// indicator and its stencil bounds (the smallest and largest cell mean of each
// field over the cell and its face and vertex neighbours), and only cells whose
// indicator exceeds the run's threshold are limited; when it is false every
// active cell of the level is limited and no bound is computed.
class DGLimiter {
public:
  virtual ~DGLimiter() = default;
  // Limits the cell's coefficients in place. The base leaves them alone.
  virtual void limit(DGCell *cell) { (void)cell; }
  virtual bool needStencilAverages() const { return true; }
  // Whether limit may change a cell whose element is of this kind (an
  // mEntity type): the limiting pass hands it no other cell, and when no
  // cell of its list is of such a kind (and nothing else reads them) it
  // takes no jump indicator and no stencil bounds.
  virtual bool limitsKind(int type) const {
    (void)type;
    return true;
  }

  // Barth-Jespersen factors of the cell (defined in the adaptivity library):
  // ratio[f] in [0, 1] is the share of field f's linear part that keeps the
  // values at the cell's test points within the stencil bounds; every ratio
  // is 0 when one test point holds a state the law rejects. ratio holds
  // room for 256 values. Element kinds without test points throw the integer 1.
  // A caller that has set every coefficient from linearTerms on to 0 (the
  // Barth limiter drops the higher modes first) gives linearTerms: the values
  // at the test points then skip the zero terms (the same sums to the bit).
  // centre, when given, holds per field the value the linear part is scaled
  // about (the cell's mean where coefficient 0 is not it); else coefficient 0.
  void computeMinMax(DGCell *cell, double *ratio, int linearTerms = -1, const double *centre = nullptr) const;
  // Whether the law accepts the cell's state at every one of its test points
  // (the points of computeMinMax), with the same count of terms.
  bool testPointsAdmissible(DGCell *cell, int linearTerms = -1) const;
  // a becomes minmod(a, b): 0 for opposite signs, b when |b| <= |a|; true
  // when a new value was stored.
  static bool minmod(double &a, double b) {
    if (a * b < 0.0) {
      a = 0.0;
      return true;
    }
    if (std::fabs(b) > std::fabs(a)) return false;
    a = b;
    return true;
  }

  // Whether limit reads the cells' stencil bounds: when it does not, the
  // passes that make them are skipped (the jump indicator is still taken
  // whenever needStencilAverages is true).
  bool readsStencilBounds() const { return stencilReader; }

protected:
  bool stencilReader = true;
};

#endif
