#ifndef DG_TESTS_OCTREE_TEST_UTIL_H
#define DG_TESTS_OCTREE_TEST_UTIL_H

// What the octree tests share: an owning pointer, and the leaves' lists in
// the order a search meets them.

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

}  // namespace octreetest

#endif
