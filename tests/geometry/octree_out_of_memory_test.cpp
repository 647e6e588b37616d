// An octree made while memory runs out: a tree whose root or first split
// could not be allocated held no element, so every point was "outside" and
// the sensors wrote no rows while the run ended well. Whichever allocation
// of the making and filling fails, the failure now reaches the caller, or
// the tree finds every element it was given.
#include "Octree.h"

#include <gtest/gtest.h>

#include <new>

#include "../common/failing_allocation.h"
#include "octree_test_util.h"

using namespace KORA;

namespace {

using octreetest::Box;
using octreetest::boxBB;
using octreetest::boxCentroid;
using octreetest::boxInside;

TEST(OctreeOutOfMemory, AFailedAllocationIsToldOrTheTreeFindsEveryElement) {
  // A 4 x 4 grid of squares in the unit square, two per leaf at most.
  Box boxes[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      boxes[4 * i + j] = Box{{0.25 * i, 0.25 * j, 0}, {0.25 * (i + 1), 0.25 * (j + 1), 0}};
  int failures = 0;
  for (long which = 0; which < 10000; ++which) {
    Octree *tree = nullptr;
    bool threw = false;
    dgtest::failAllocation(which);
    try {
      double origin[3] = {0, 0, 0}, size[3] = {1, 1, 0};
      tree = Octree_Create(2, origin, size, boxBB, boxCentroid, boxInside);
      for (Box &b : boxes) Octree_Insert(&b, tree);
      Octree_Arrange(tree);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    const bool came = dgtest::stopFailing();
    if (!threw) {
      // Every centre is found in its own square.
      for (Box &b : boxes) {
        double c[3];
        boxCentroid(&b, c);
        EXPECT_EQ(Octree_Search(c, tree), &b) << "allocation " << which;
      }
    }
    Octree_Delete(tree);
    if (!came) break;
    ++failures;
  }
  EXPECT_GE(failures, 3);
}

}  // namespace
