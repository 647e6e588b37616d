#ifndef DG_TESTS_OCTREE_TEST_UTIL_H
#define DG_TESTS_OCTREE_TEST_UTIL_H

// What the octree tests share: an owning pointer, the leaves' lists in the
// order a search meets them, and boxes as elements.

#include <memory>
#include <vector>

#include "Octree.h"

namespace octreetest {

struct OctreeDeleter {
  void operator()(KORA::Octree *o) const { KORA::Octree_Delete(o); }
};
using OctreePtr = std::unique_ptr<KORA::Octree, OctreeDeleter>;

// The leaves in depth-first order, each as its chain then its overlap list.
inline void leafContents(const KORA::bucket *b, std::vector<std::vector<void *>> &out) {
  if (b->children) {
    for (int n = 0; n < 8; ++n) leafContents(&b->children[n], out);
    return;
  }
  std::vector<void *> l;
  for (const KORA::elementRecord *r = b->elementChain; r; r = r->next) l.push_back(r->element);
  l.push_back(nullptr);  // separates the chain from the overlap list
  for (const KORA::elementRecord *r : b->overlapList) l.push_back(r->element);
  out.push_back(l);
}

// Axis-aligned boxes as the tree's elements, with the callbacks the tree
// asks for; insideCalls counts the inside tests.
struct Box {
  double lo[3], hi[3];
};
inline int insideCalls = 0;
inline void boxBB(void *e, double *min, double *max) {
  const Box *b = static_cast<Box *>(e);
  for (int a = 0; a < 3; ++a) {
    min[a] = b->lo[a];
    max[a] = b->hi[a];
  }
}
inline void boxCentroid(void *e, double *c) {
  const Box *b = static_cast<Box *>(e);
  for (int a = 0; a < 3; ++a) c[a] = 0.5 * (b->lo[a] + b->hi[a]);
}
inline int boxInside(void *e, double *p) {
  ++insideCalls;
  const Box *b = static_cast<Box *>(e);
  for (int a = 0; a < 3; ++a)
    if (p[a] < b->lo[a] || p[a] > b->hi[a]) return 0;
  return 1;
}

}  // namespace octreetest

#endif
