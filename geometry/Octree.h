// Octree point location over untyped elements. The caller supplies three
// callbacks (bounding box, centroid, exact inside test), inserts every element
// once, arranges the tree once, then searches as often as it likes.
//
// Each element is kept in the leaf that holds its centroid; after the
// arrangement every leaf also lists the other elements whose bounding box
// overlaps it, so the leaf of a point knows every candidate element.
#ifndef DG_GEOMETRY_OCTREE_H
#define DG_GEOMETRY_OCTREE_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "mBlockPool.h"
#include "mPrefetchWalk.h"

namespace KORA {

class mEntity;

typedef void (*BBFunction)(void *element, double *min, double *max);
typedef int (*InEleFunction)(void *element, double *xyz);
typedef void (*CentroidFunction)(void *element, double *xyz);

struct bucket;
struct deferredBucket;

struct elementRecord {
  void *element;
  double centroid[3];
  double lo[3], hi[3];  // the element's bounding box when it was inserted
  elementRecord *next;
  bucket *leaf;  // the leaf whose chain holds this record
};

struct bucket {
  double minPt[3];
  double maxPt[3];
  int numElements = 0;
  elementRecord *elementChain = nullptr;
  // Grown one entry at a time in every leaf: from the shared block pools,
  // whose blocks the growth frees and takes again, not a heap block each.
  // The records (with their boxes) of the other elements that overlap it.
  std::vector<const elementRecord *, KORA::mPoolAllocator<const elementRecord *>> overlapList;
  bucket *children = nullptr;  // array of 8, or null for a leaf
  int depth = 0;               // 0 for the root
  // The box equals an earlier sibling's (the parent is flat along an axis):
  // every point goes to that sibling first, so this bucket stays empty and
  // no search ever reaches it.
  bool shadowed = false;
  // Records sent here and not yet placed, in a tree arranged on demand:
  // the bucket is split and its lists filled when a search first reaches it.
  deferredBucket *deferred = nullptr;
};

struct global {
  int maxElements;
  void *lastFound;
  std::vector<void *> pendingElements;
  std::vector<elementRecord *> pendingRecords;  // the records of pendingElements
  // Records live in blocks that never move, so the chains can point into them.
  std::vector<std::unique_ptr<elementRecord[]>> recordBlocks;
  std::size_t usedInLastBlock = 0;
  std::size_t lastBlockSize = 0;  // records the last block holds
  // Buckets are arranged when a search first reaches them (Octree_Defer);
  // the inserts of the bulk build are still deferred while nothing was
  // searched.
  bool onDemand = false;
  bool deferringInserts = false;
};

struct Octree {
  global *info;
  bucket *root;
  BBFunction boundingBoxFn;
  InEleFunction insideFn;
  CentroidFunction centroidFn;
};

// Deepest level a bucket may be split to. A leaf at this depth keeps every
// record it receives, so many coincident centroids cannot split forever.
constexpr int OctreeMaxDepth = 24;

// A new octree whose domain box starts at origin and spans size per axis,
// widened by 1 % of the extent on every side.
Octree *Octree_Create(int maxElements, double *origin, double *size,
                      BBFunction bb, CentroidFunction centroid,
                      InEleFunction inside);
// Adds the element to the leaf that holds its centroid. Returns 1 when the
// element is in the tree afterwards; an element whose centroid lies outside
// the domain box is refused with a message and 0 is returned.
int Octree_Insert(void *element, Octree *octree);
// As Octree_Insert, with the element's bounding box and centroid given (as the
// tree's callbacks would compute them). With isNew the caller vouches that the
// element is not in the tree, and the leaf is not searched for it.
int Octree_InsertWith(void *element, const double *lo, const double *hi,
                      const double *centroid, Octree *octree,
                      bool isNew = false);
// Room for n more records (and their pending entries) at once, on huge pages
// where the system has them: a tree over a large mesh then takes its records
// without a fresh small page every few dozen of them.
void Octree_Reserve(Octree *octree, std::size_t n);
// Enters every element added since the last arrangement into the overlap
// lists of the leaves its bounding box overlaps.
void Octree_Arrange(Octree *octree);
// From now on, new elements (inserted with isNew) and their arrangement are
// only handed to the buckets below the root: a bucket is split, and its chain
// and overlap list made, when a search first reaches it, giving the tree and
// the answers of a tree built at once. A search then costs only the part of
// the tree it walks. Any other insert arranges the whole tree first.
void Octree_Defer(Octree *octree);
// Arranges every bucket that a deferred tree has not arranged yet.
void Octree_ArrangeAll(Octree *octree);
// The first element found that contains the point, or null (no message).
void *Octree_Search(double *xyz, Octree *octree);
// Appends to result every element of the point's leaf that contains the
// point; returns result, or null (with a message) when there is none.
std::vector<void *> *Octree_SearchAll(double *xyz, Octree *octree,
                                      std::vector<void *> *result);
// Every element that contains the point, from every leaf that meets a small
// box about it (a point on the boundary between leaves lies in several),
// each once, appended to result and sorted by address; nothing is printed.
std::vector<void *> &Octree_SearchAllLeaves(double *xyz, Octree *octree, std::vector<void *> &result);
// Releases the octree and everything it owns; the elements are not touched.
void Octree_Delete(Octree *octree);

// Callbacks on mesh entities, through each entity's Lagrange mapping.
void mEntityBB(void *element, double *min, double *max);
void mEntityCentroid(void *element, double *xyz);
// mEntityBB and mEntityCentroid together, through one mapping.
void mEntityBBAndCentroid(void *element, double *min, double *max,
                          double *xyz);
int mEntityInEle(void *element, double *xyz);

// Octree over the mesh entities of an iterator range (whose elements convert
// to mEntity*), with the mesh-entity callbacks: the domain is the union of the
// entities' boxes; every entity is inserted in iteration order, then the tree
// is arranged. With listedOnce the caller vouches that the range lists every
// entity once (as a mesh's own walk does), and the look for repeats is left
// out. expected, when known, is about how many entities the range lists.
// With onDemand (and entities listed once) the buckets are arranged when a
// search first reaches them (Octree_Defer).
// An entity with its box and centroid, gathered for Octree_KORA_Create.
struct OctreeItem {
  mEntity *e;
  double lo[3], hi[3], c[3];
};
// A temporary of the size of the mesh: on huge pages (see mLargeAllocator).
using OctreeItems = std::vector<OctreeItem, mLargeAllocator<OctreeItem>>;

// The tree over gathered items, inserted in their order; min and max bound
// their boxes. The rest of Octree_KORA_Create.
Octree *Octree_KORA_FromItems(const OctreeItems &items, const double *min, const double *max,
                              int maxElements, bool listedOnce, bool onDemand);

template <class Iterator>
Octree *Octree_KORA_Create(Iterator begin, Iterator end, int maxElements,
                           bool listedOnce = false, std::size_t expected = 0,
                           bool onDemand = false) {
  OctreeItems items;
  items.reserve(expected);
  double min[3] = {1e24, 1e24, 1e24};
  double max[3] = {-1e24, -1e24, -1e24};
  for (Iterator it = begin; it != end; ++it) items.emplace_back().e = *it;
  // The entities lie in memory in no order of the walk: each one's lists and
  // vertices are asked for ahead of its box.
  const std::size_t count = items.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 16 < count) prefetchLists(items[k + 16].e);
    if (k + 8 < count) prefetchListed(items[k + 8].e, 0);
    OctreeItem &item = items[k];
    mEntityBBAndCentroid(item.e, item.lo, item.hi, item.c);
    for (int i = 0; i < 3; ++i) {
      if (item.lo[i] < min[i]) min[i] = item.lo[i];
      if (item.hi[i] > max[i]) max[i] = item.hi[i];
    }
  }
  return Octree_KORA_FromItems(items, min, max, maxElements, listedOnce, onDemand);
}

// Octree_KORA_Create over the leaves of a mesh's walk of one dimension (the
// entities, order and tree that mesh->begin(dim) gives), each listed once:
// the walk and the boxes go in one pass, the entities asked for ahead.
Octree *Octree_KORA_CreateOverLeaves(mEntityHashTableIterator first, mEntityHashTableIterator last,
                                     int maxElements, std::size_t expected, bool onDemand);

}  // namespace KORA

#endif
