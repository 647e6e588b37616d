// Hierarchical adaptation driven by an error estimator in a whole run, on a
// smooth feature that moves: the isentropic vortex, carried by the stream
// (1, 1) from the origin. Where the vortex is, the density and its gradients
// vary on the scale of its core; where it was, 2.8 away, the density differs
// from the stream's by e^-8 of the core's deficit (about 2e-4), so the
// estimators that measure the density's gradients there give a few parts in a
// million of their largest value, far below every refinement threshold. Each
// adaptation must then refine the cells about the vortex and coarsen those it
// has left.

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "leaf_triangles.h"

namespace {

using namespace e2e;

// Leaf cells whose centroid lies within radius of (x, y), and how many of
// them are refined.
struct Near {
  int cells = 0, refined = 0;
};

Near near(const LeafCells &leaves, double x, double y, double radius) {
  Near n;
  for (std::size_t k = 0; k < leaves.centre.size(); ++k)
    if (std::hypot(leaves.centre[k].x - x, leaves.centre[k].y - y) < radius) {
      ++n.cells;
      n.refined += leaves.refined[k] ? 1 : 0;
    }
  return n;
}

TEST(AdaptationFollowsAVortex, RefinedWhereItIsCoarseWhereItWas) {
  // 16 x 16 squares of [-5, 5]^2 cut in two: triangles of area 0.1953125.
  const double coarseArea = 0.5 * (10.0 / 16) * (10.0 / 16);
  for (const char *estimator : {"1", "3"}) {
    SCOPED_TRACE(std::string("-errest ") + estimator);
    ScratchDir dir;
    makeMesh(dir / "v.msh", "tri", 16, 16, -5, 5, -5, 5);
    const Result r = runProgram(dir.path(), std::string("v.msh -problem 17 -order 1 -tend 2.1 -outputdt -1 -errest ") +
                                                estimator + " -href 1 -hrefdt 0.5");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // Adaptation N follows the first step past t = 0.5 N: the vortex is then
    // centred at (0.5 N, 0.5 N), up to a step.
    struct Check {
      int adaptation;
      double x, y;
    };
    for (const Check &c : {Check{1, 0.5, 0.5}, Check{4, 2.0, 2.0}}) {
      SCOPED_TRACE("refined-" + std::to_string(c.adaptation) + ".msh");
      const LeafCells leaves = leafTriangles(readFile(dir / ("refined-" + std::to_string(c.adaptation) + ".msh")),
                                             coarseArea);
      const Near core = near(leaves, c.x, c.y, 0.8);
      ASSERT_GT(core.cells, 0);
      EXPECT_GE(3 * core.refined, 2 * core.cells) << core.refined << " of " << core.cells;
      // Far from the vortex (and, at the last, where it started): coarse.
      const Near far = near(leaves, -3.0, -3.0, 0.8);
      ASSERT_GT(far.cells, 0);
      EXPECT_EQ(far.refined, 0);
      if (c.adaptation == 4) {
        const Near left = near(leaves, 0.0, 0.0, 0.8);
        ASSERT_GT(left.cells, 0);
        EXPECT_EQ(left.refined, 0);
      }
    }
  }
}

}  // namespace
