// Barth-Jespersen limiting of DG cells of any order (limiters 1 and 5).

#include <algorithm>
#include <string>

#include "ConservationLaw.h"
#include "DGCell.h"
#include "DGLimiters.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"

namespace {

void barthJespersen(const DGLimiter &limiter, DGCell *cell) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  if (!law) throw std::string("limiter: no conservation law");
  // The cell's own copies of the level-0 pointer and the counts (its
  // coefficient holder is not read).
  const int n = std::min({law->nbFields(), cell->nbFieldCount, ConservationLaw::kMaxFields});
  const int nb = cell->nbFcts;
  double *c = cell->coef0;
  const FunctionSpace *space = cell->getFunctionSpace();
  const int p = space->order();

  // Inadmissible means are repaired first.
  double mean[ConservationLaw::kMaxFields];
  for (int f = 0; f < n; ++f) mean[f] = c[f * nb];
  if (!law->isPhysical(mean)) {
    law->restorePhysical(mean);
    for (int f = 0; f < n; ++f) c[f * nb] = mean[f];
  }

  const CellIntegralKeeper integral(cell, n);
  for (int q = p; q >= 1; --q) {
    if (q > 1) {
      const int first = space->size(q - 1), last = std::min(space->size(q), nb);
      for (int f = 0; f < n; ++f)
        for (int j = first; j < last; ++j) c[f * nb + j] = 0.0;
    } else {
      // On a cell whose linear modes hold a part of its integral, scaling
      // them moves the means by the part they lose: the linear part is
      // scaled about the cell's mean, so that the factors bound the state
      // as the means are then moved (taken about coefficient 0, the moved
      // state left the stencil bounds). The higher modes' part is moved
      // into the means first.
      integral.restore(cell);
      const CellIntegralKeeper linear(cell, n);
      double mean[ConservationLaw::kMaxFields];
      const bool moved = linear.means(cell, mean);
      double ratio[ConservationLaw::kMaxFields];
      const int last = std::min(space->size(1), nb);
      limiter.computeMinMax(cell, ratio, last, moved ? mean : nullptr);
      for (int f = 0; f < n; ++f)
        for (int j = 1; j < last; ++j) c[f * nb + j] *= ratio[f];
      linear.restore(cell);
      // The factors are taken field by field from an admissible state, but
      // scaling the fields by different factors can leave a test point that
      // the law rejects (a density and an energy held flat under a momentum
      // that keeps its slope: a negative pressure). Such a cell keeps its
      // means alone, as when the unlimited state fails a test point.
      bool mixed = false;
      for (int f = 1; f < n && !mixed; ++f) mixed = ratio[f] != ratio[0];
      if (mixed && !limiter.testPointsAdmissible(cell, last)) {
        const CellIntegralKeeper flat(cell, n);
        for (int f = 0; f < n; ++f)
          for (int j = 1; j < last; ++j) c[f * nb + j] = 0.0;
        flat.restore(cell);
      }
    }
  }
}

}  // namespace

void DGBarthLimiter::limit(DGCell *cell) { barthJespersen(*this, cell); }

void DGTovuLimiter::limit(DGCell *cell) { barthJespersen(*this, cell); }
