#ifndef DG_FOUNDELEMENTS_H
#define DG_FOUNDELEMENTS_H

// The elements that the analysis's point search gives for a sensor's fixed
// points, searched again only when the analysis has built another octree
// since (the mesh changed) or the points are another analysis's: a search per
// point and sample was the bulk of a sampling sensor's work. The search is
// the one DGAnalysis::eval makes, so a point evaluated in its kept element
// gives what eval gives.

#include <cstddef>
#include <vector>

#include "mPoint.h"

class DGAnalysis;
namespace KORA {
class mEntity;
}

class FoundElements {
public:
  // The elements of the count points pointAt(0 .. count - 1) (null for a
  // point in no element).
  template <class PointAt>
  const std::vector<KORA::mEntity *> &of(DGAnalysis &analysis, int count, PointAt &&pointAt) {
    const std::size_t points = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (!current(analysis, points)) {
      found.assign(points, nullptr);
      for (int k = 0; k < count; ++k) found[k] = search(analysis, pointAt(k));
      mark(analysis);
    }
    return found;
  }

private:
  bool current(const DGAnalysis &analysis, std::size_t points) const;
  static KORA::mEntity *search(DGAnalysis &analysis, const KORA::mPoint &p);
  void mark(const DGAnalysis &analysis);

  std::vector<KORA::mEntity *> found;
  const DGAnalysis *foundIn = nullptr;
  unsigned long foundBuild = 0;
};

#endif
