#include "Octree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "LagrangeMapping.h"
#include "mEntity.h"
#include "mIterator.h"
#include "mVertex.h"

namespace KORA {

namespace {

bool pointInBox(const double *p, const double *lo, const double *hi) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < lo[i] || p[i] > hi[i]) return false;
  return true;
}

// An element's box as a first sieve, widened by the rounding of its
// coordinates: a point on a side of a mesh that was rotated or rescaled
// (a side at 4.999999999999998 for 5) lies a few units of the last place
// outside the box, where the element's own test, with its tolerance, takes
// it. The exact box refused it: the point was in no element.
bool pointNearBox(const double *p, const double *lo, const double *hi) {
  for (int i = 0; i < 3; ++i) {
    const double slack = 1e-13 * std::max({std::fabs(lo[i]), std::fabs(hi[i]), hi[i] - lo[i]});
    if (p[i] < lo[i] - slack || p[i] > hi[i] + slack) return false;
  }
  return true;
}

// Makes the eight children of b: child i + 2j + 4k takes the lower (0) or
// upper (1) half along x (i), y (j) and z (k). The upper halves end exactly
// at the parent's corner, so the children cover the parent without gaps.
bool subdivideOctantBucket(bucket *b) {
  bucket *c = new (std::nothrow) bucket[8];
  if (!c) {
    // A leaf left unsplit lost elements on the way (points then found
    // "outside the mesh"): out of memory ends the run instead.
    std::fprintf(stderr,
                 "Error, subdivideOctantBucket could not allocate enough "
                 "space\n");
    throw std::bad_alloc();
  }
  double mid[3];
  for (int a = 0; a < 3; ++a)
    mid[a] = b->minPt[a] + (b->maxPt[a] - b->minPt[a]) * 0.5;
  for (int n = 0; n < 8; ++n) {
    const int bit[3] = {n & 1, (n >> 1) & 1, (n >> 2) & 1};
    for (int a = 0; a < 3; ++a) {
      c[n].minPt[a] = bit[a] ? mid[a] : b->minPt[a];
      c[n].maxPt[a] = bit[a] ? b->maxPt[a] : mid[a];
    }
    c[n].depth = b->depth + 1;
    for (int m = 0; m < n && !c[n].shadowed; ++m)
      c[n].shadowed = std::equal(c[m].minPt, c[m].minPt + 3, c[n].minPt) &&
                      std::equal(c[m].maxPt, c[m].maxPt + 3, c[n].maxPt);
  }
  b->children = c;
  return true;
}

// The first child (index order) of a split bucket whose closed box holds the
// point; null when none does.
bucket *firstChildHolding(const double *p, bucket *b) {
  for (int n = 0; n < 8; ++n)
    if (pointInBox(p, b->children[n].minPt, b->children[n].maxPt)) return &b->children[n];
  return nullptr;
}

// Leaf that holds the point, searching from b: at each level the first child
// (index order) whose closed box holds the point. Null when b has no
// children or no child of some level holds the point.
bucket *findElementBucket(const double *p, bucket *b) {
  if (!b || !b->children) return nullptr;
  while (b->children) {
    b = firstChildHolding(p, b);
    if (!b) return nullptr;
  }
  return b;
}

bool checkElementInBucket(const bucket *b, const void *element) {
  for (const elementRecord *r = b->elementChain; r; r = r->next)
    if (r->element == element) return true;
  return false;
}

// Child of a just-split bucket closest to the point (for a record that
// rounding left outside every child).
bucket *nearestChild(const double *p, bucket *b) {
  double q[3];
  for (int a = 0; a < 3; ++a)
    q[a] = std::min(std::max(p[a], b->minPt[a]), b->maxPt[a]);
  bucket *c = findElementBucket(q, b);
  return c ? c : &b->children[0];
}

// A fresh record from the pool of info (blocks of fixed size that never move).
elementRecord *newRecord(global *info) {
  constexpr std::size_t blockSize = 4096;
  if (info->recordBlocks.empty() || info->usedInLastBlock == info->lastBlockSize) {
    // Owned before the list grows: a list that cannot grow frees it.
    std::unique_ptr<elementRecord[]> block(new elementRecord[blockSize]);
    info->recordBlocks.push_back(std::move(block));
    info->usedInLastBlock = 0;
    info->lastBlockSize = blockSize;
  }
  return &info->recordBlocks.back()[info->usedInLastBlock++];
}

// Splits a leaf and hands its chain to its children by their centroids. A
// child left over the limit is split by the caller: at once when inserting,
// when it is arranged in a tree arranged on demand (before the records that
// came to it later).
bool splitLeaf(bucket *b) {
  if (!subdivideOctantBucket(b)) return false;
  elementRecord *rec = b->elementChain;
  b->elementChain = nullptr;
  b->numElements = 0;
  while (rec) {
    elementRecord *next = rec->next;
    bucket *child = findElementBucket(rec->centroid, b);
    if (!child) {
      std::printf("Wrong , ptrBucket = NULL. A bug here!\n");
      child = nearestChild(rec->centroid, b);
    }
    rec->next = child->elementChain;
    rec->leaf = child;
    child->elementChain = rec;
    ++child->numElements;
    rec = next;
  }
  return true;
}

void addElement2Bucket(void *element, const double *lo, const double *hi,
                       const double *centroid, bucket *leaf, global *info,
                       bool isNew) {
  if (!isNew && checkElementInBucket(leaf, element)) return;
  elementRecord *r = newRecord(info);
  r->element = element;
  std::copy(centroid, centroid + 3, r->centroid);
  std::copy(lo, lo + 3, r->lo);
  std::copy(hi, hi + 3, r->hi);
  r->next = leaf->elementChain;
  r->leaf = leaf;
  leaf->elementChain = r;
  ++leaf->numElements;
  info->pendingElements.push_back(element);
  info->pendingRecords.push_back(r);

  bucket *cur = leaf;
  while (cur && cur->numElements > info->maxElements &&
         cur->depth < OctreeMaxDepth) {
    if (!splitLeaf(cur)) return;
    bucket *over = nullptr;
    for (int n = 0; n < 8; ++n)
      if (cur->children[n].numElements > info->maxElements)
        over = &cur->children[n];
    cur = over;
  }
}

// insertOneBB below a bucket that is not shadowed and whose box overlaps the
// record's box. A child's box differs from its parent's on one side per axis,
// at the parent's midpoint, so the overlap of a child is read from the box's
// sides against the midpoint alone.
void insertBelow(const elementRecord *r, bucket *b) {
  if (!b->children) {
    if (r->leaf != b) b->overlapList.push_back(r);
    return;
  }
  const double *mid = b->children[7].minPt;  // the upper half on every axis
  bool side[2][3];
  for (int a = 0; a < 3; ++a) {
    side[0][a] = !(r->lo[a] > mid[a]);  // overlaps the lower half
    side[1][a] = !(r->hi[a] < mid[a]);  // overlaps the upper half
  }
  for (int n = 0; n < 8; ++n) {
    bucket *c = &b->children[n];
    if (!c->shadowed && side[n & 1][0] && side[(n >> 1) & 1][1] &&
        side[(n >> 2) & 1][2])
      insertBelow(r, c);
  }
}

// Enters the record's element into the overlap list of every leaf below b
// that its box overlaps, except its own leaf (whose chain holds it) and the
// shadowed ones (no search reaches them).
void insertOneBB(const elementRecord *r, bucket *b) {
  if (b->shadowed) return;
  for (int a = 0; a < 3; ++a)
    if (r->hi[a] < b->minPt[a] || r->lo[a] > b->maxPt[a]) return;
  insertBelow(r, b);
}

// Sides of a split bucket's children that the record's box overlaps:
// side[h][a] for the lower (h = 0) or upper (h = 1) half along axis a.
void overlapSides(const elementRecord *r, const bucket *b, bool side[2][3]) {
  const double *mid = b->children[7].minPt;
  for (int a = 0; a < 3; ++a) {
    side[0][a] = !(r->lo[a] > mid[a]);
    side[1][a] = !(r->hi[a] < mid[a]);
  }
}

bool overlapsChild(const bool side[2][3], int n) {
  return side[n & 1][0] && side[(n >> 1) & 1][1] && side[(n >> 2) & 1][2];
}

}  // namespace

// What a bucket of a tree arranged on demand still has to place, each list
// in the order of insertion: the records whose centroid came to it after
// its chain was made (the chain is the one its parent's split gave it), and
// the records whose box overlaps it.
struct deferredBucket {
  std::vector<elementRecord *, mPoolAllocator<elementRecord *>> arrivals;
  std::vector<const elementRecord *, mPoolAllocator<const elementRecord *>> overlaps;
};

namespace {

deferredBucket &deferredOf(bucket *b) {
  if (!b->deferred) b->deferred = new deferredBucket;
  return *b->deferred;
}

// The child of a split bucket that holds the point: the first whose closed
// box does, as the search descends.
bucket *childHolding(const double *p, bucket *b) {
  bucket *c = firstChildHolding(p, b);
  return c ? c : nearestChild(p, b);
}

bool overLimit(const bucket *b, const global *info) {
  return b->numElements > info->maxElements && b->depth < OctreeMaxDepth;
}

// Places what b holds back, one level: the records that came to it in
// order (splitting it when its chain goes over the limit, as the insertion
// of the tree built at once did, and then handing them to its children),
// then its overlap list, or its children's shares of the overlapping
// records. The tree below b is the one the insertions in the same order
// would have made.
void arrangeDeferred(bucket *b, global *info) {
  std::unique_ptr<deferredBucket> d(b->deferred);
  b->deferred = nullptr;
  if (!b->children && overLimit(b, info) && !splitLeaf(b)) return;
  for (elementRecord *r : d->arrivals) {
    if (b->children) {
      deferredOf(childHolding(r->centroid, b)).arrivals.push_back(r);
      continue;
    }
    r->next = b->elementChain;
    r->leaf = b;
    b->elementChain = r;
    ++b->numElements;
    if (overLimit(b, info) && !splitLeaf(b)) return;
  }
  if (!b->children) {
    for (const elementRecord *r : d->overlaps)
      if (r->leaf != b) b->overlapList.push_back(r);
    return;
  }
  for (const elementRecord *r : d->overlaps) {
    bool side[2][3];
    overlapSides(r, b, side);
    for (int n = 0; n < 8; ++n)
      if (!b->children[n].shadowed && overlapsChild(side, n))
        deferredOf(&b->children[n]).overlaps.push_back(r);
  }
  for (int n = 0; n < 8; ++n)
    if (!b->children[n].shadowed && !b->children[n].deferred && overLimit(&b->children[n], info))
      deferredOf(&b->children[n]);
}

void arrangeBelow(bucket *b, global *info) {
  if (b->deferred) arrangeDeferred(b, info);
  if (b->children)
    for (int n = 0; n < 8; ++n) arrangeBelow(&b->children[n], info);
}

// Leaf that holds the point, as findElementBucket finds it, arranging the
// buckets on the way that are not arranged yet.
bucket *findArranged(const double *p, Octree *o) {
  bucket *b = o->root;
  if (!b || !b->children) return nullptr;
  if (o->info->deferringInserts) {
    // Boxes inserted and not yet arranged go to the root's children first;
    // later inserts arrange the whole tree.
    Octree_Arrange(o);
    o->info->deferringInserts = false;
  }
  for (;;) {
    if (b->deferred) arrangeDeferred(b, o->info);
    if (!b->children) return b;
    b = firstChildHolding(p, b);
    if (!b) return nullptr;
  }
}

bool xyzInElementBB(const double *xyz, void *element, BBFunction bb) {
  double lo[3], hi[3];
  bb(element, lo, hi);
  return pointNearBox(xyz, lo, hi);
}

bool qualifies(double *xyz, void *element, const Octree *o) {
  return xyzInElementBB(xyz, element, o->boundingBoxFn) &&
         o->insideFn(element, xyz) == 1;
}

// Whether the element of a record of a leaf's lists holds the point. The
// record keeps the box the element had when it was inserted, the one the
// callback gives: a point outside it is refused without reading the element
// and its vertices, as most of a leaf's records are.
bool mayHold(const double *xyz, const elementRecord *r, const Octree *o) {
  return pointNearBox(xyz, r->lo, r->hi) && qualifies(const_cast<double *>(xyz), r->element, o);
}

void *searchElement(double *xyz, bucket *leaf, Octree *o) {
  for (elementRecord *r = leaf->elementChain; r; r = r->next)
    if (mayHold(xyz, r, o)) return r->element;
  for (const elementRecord *r : leaf->overlapList)
    if (mayHold(xyz, r, o)) return r->element;
  return nullptr;
}

int searchAllElements(double *xyz, bucket *leaf, Octree *o,
                      std::vector<void *> *result) {
  int found = 0;
  for (elementRecord *r = leaf->elementChain; r; r = r->next)
    if (mayHold(xyz, r, o)) {
      result->push_back(r->element);
      ++found;
    }
  for (const elementRecord *r : leaf->overlapList)
    if (mayHold(xyz, r, o)) {
      result->push_back(r->element);
      ++found;
    }
  return found;
}

// Releases the lists and children below b (not b itself).
void free_buckets(bucket *b) {
  if (b->children) {
    for (int n = 0; n < 8; ++n) free_buckets(&b->children[n]);
    delete[] b->children;
    b->children = nullptr;
  }
  b->elementChain = nullptr;  // the records belong to the tree's pool
  b->numElements = 0;
  b->overlapList.clear();
  delete b->deferred;
  b->deferred = nullptr;
}

}  // namespace

Octree *Octree_Create(int maxElements, double *origin, double *size,
                      BBFunction bb, CentroidFunction centroid,
                      InEleFunction inside) {
  Octree *o = new Octree;
  try {
    o->info = new global;
  } catch (...) {
    delete o;
    throw;
  }
  o->info->maxElements = maxElements;
  o->info->lastFound = nullptr;
  o->boundingBoxFn = bb;
  o->centroidFn = centroid;
  o->insideFn = inside;
  // A tree without its root or the root's children holds no element: every
  // point would be "outside the mesh" (sensors silently without rows). Out
  // of memory there ends the run instead.
  o->root = new (std::nothrow) bucket;
  if (!o->root) {
    std::printf("Error, initializeOctantBuckets could not allocate enough space\n");
    delete o->info;
    delete o;
    throw std::bad_alloc();
  }
  for (int a = 0; a < 3; ++a) {
    const double ext = 0.01 * size[a];
    o->root->minPt[a] = origin[a] - ext;
    o->root->maxPt[a] = origin[a] + size[a] + ext;
  }
  try {
    subdivideOctantBucket(o->root);
  } catch (...) {
    std::printf("Error, initializeOctantBuckets could not allocate enough space\n");
    Octree_Delete(o);
    throw;
  }
  return o;
}

int Octree_Insert(void *element, Octree *octree) {
  if (!octree->root) return 0;
  double lo[3], hi[3], c[3];
  octree->boundingBoxFn(element, lo, hi);
  octree->centroidFn(element, c);
  return Octree_InsertWith(element, lo, hi, c, octree);
}

int Octree_InsertWith(void *element, const double *lo, const double *hi,
                      const double *centroid, Octree *octree, bool isNew) {
  if (!octree->root) return 0;
  global *info = octree->info;
  const bool deferred = info->deferringInserts && isNew;
  if (info->onDemand && !deferred) Octree_ArrangeAll(octree);
  // The centroid as a weighted sum of the vertices can round out of the
  // element's own box where that box has no thickness: a flat mesh in a plane
  // z = c other than 0 (1/3 c + 1/3 c + 1/3 c is not always c), whose tree is
  // as thin as its elements, would then lose the element. Inside its box it
  // stays where it is.
  double c[3];
  for (int a = 0; a < 3; ++a) c[a] = std::min(std::max(centroid[a], lo[a]), hi[a]);
  centroid = c;
  bucket *leaf = findElementBucket(centroid, octree->root);
  if (!leaf) {
    std::printf("Octree_Insert: element centroid (%g %g %g) outside the octree, not inserted\n",
                centroid[0], centroid[1], centroid[2]);
    return 0;
  }
  if (deferred) {
    // Nothing below the root is split yet: the leaf is the root's child.
    elementRecord *r = newRecord(info);
    r->element = element;
    std::copy(centroid, centroid + 3, r->centroid);
    std::copy(lo, lo + 3, r->lo);
    std::copy(hi, hi + 3, r->hi);
    r->next = nullptr;
    r->leaf = nullptr;
    deferredOf(leaf).arrivals.push_back(r);
    info->pendingElements.push_back(element);
    info->pendingRecords.push_back(r);
    return 1;
  }
  addElement2Bucket(element, lo, hi, centroid, leaf, info, isNew);
  return 1;
}

void Octree_Reserve(Octree *octree, std::size_t n) {
  global *info = octree->info;
  const std::size_t left = info->recordBlocks.empty() ? 0 : info->lastBlockSize - info->usedInLastBlock;
  if (n > left) {
    // The records are not initialised here: their pages are touched as the
    // records are taken.
    info->recordBlocks.emplace_back(new elementRecord[n]);
    info->usedInLastBlock = 0;
    info->lastBlockSize = n;
    adviseHugePages(info->recordBlocks.back().get(), n * sizeof(elementRecord));
  }
  reserveOnHugePages(info->pendingElements, info->pendingElements.size() + n);
  reserveOnHugePages(info->pendingRecords, info->pendingRecords.size() + n);
}

void Octree_Arrange(Octree *octree) {
  global *info = octree->info;
  bucket *root = octree->root;
  if (root && info->deferringInserts) {
    // The root's children take their shares of the boxes, to be handed on
    // when they are arranged.
    for (const elementRecord *r : info->pendingRecords) {
      bool inRoot = !root->shadowed;
      for (int a = 0; a < 3 && inRoot; ++a)
        inRoot = !(r->hi[a] < root->minPt[a] || r->lo[a] > root->maxPt[a]);
      if (!inRoot) continue;
      bool side[2][3];
      overlapSides(r, root, side);
      for (int n = 0; n < 8; ++n)
        if (!root->children[n].shadowed && overlapsChild(side, n))
          deferredOf(&root->children[n]).overlaps.push_back(r);
    }
  } else if (root) {
    for (const elementRecord *r : info->pendingRecords) insertOneBB(r, root);
  }
  info->pendingElements.clear();
  info->pendingRecords.clear();
}

void Octree_Defer(Octree *octree) {
  // Only a tree without elements: the root's children are its leaves.
  if (!octree->root || !octree->root->children || !octree->info->pendingRecords.empty()) return;
  for (int n = 0; n < 8; ++n)
    if (octree->root->children[n].children || octree->root->children[n].elementChain) return;
  octree->info->onDemand = true;
  octree->info->deferringInserts = true;
}

void Octree_ArrangeAll(Octree *octree) {
  global *info = octree->info;
  if (!info->onDemand) return;
  // Records inserted and not yet arranged are arranged as deferred first.
  if (info->deferringInserts) Octree_Arrange(octree);
  info->deferringInserts = false;
  if (octree->root) arrangeBelow(octree->root, info);
  info->onDemand = false;
}

void *Octree_Search(double *xyz, Octree *octree) {
  global *info = octree->info;
  if (info->lastFound && qualifies(xyz, info->lastFound, octree))
    return info->lastFound;
  bucket *leaf = findArranged(xyz, octree);
  if (!leaf) return nullptr;
  void *e = searchElement(xyz, leaf, octree);
  if (e) info->lastFound = e;
  return e;
}

std::vector<void *> *Octree_SearchAll(double *xyz, Octree *octree,
                                      std::vector<void *> *result) {
  bucket *leaf = findArranged(xyz, octree);
  if (!leaf) {
    std::printf("Error! the point is not in the domain.\n");
    return nullptr;
  }
  if (searchAllElements(xyz, leaf, octree, result) == 0) {
    std::printf("This point is not found in all elements! It is not in the domain \n");
    return nullptr;
  }
  return result;
}

namespace {

// The elements holding the point in every leaf at or below b whose box
// meets the small box lo-hi about it, arranging the buckets on the way.
void collectAllLeaves(const double *p, const double *lo, const double *hi, bucket *b, Octree *o,
                      std::vector<void *> *result) {
  if (b->deferred) arrangeDeferred(b, o->info);
  if (!b->children) {
    searchAllElements(const_cast<double *>(p), b, o, result);
    return;
  }
  for (int n = 0; n < 8; ++n) {
    bucket *c = &b->children[n];
    bool meets = !c->shadowed;
    for (int i = 0; i < 3 && meets; ++i) meets = c->minPt[i] <= hi[i] && lo[i] <= c->maxPt[i];
    if (meets) collectAllLeaves(p, lo, hi, c, o, result);
  }
}

}  // namespace

std::vector<void *> &Octree_SearchAllLeaves(double *xyz, Octree *octree, std::vector<void *> &result) {
  bucket *b = octree->root;
  if (!b) return result;
  if (octree->info->deferringInserts) {
    Octree_Arrange(octree);
    octree->info->deferringInserts = false;
  }
  // Every element holding the point has a box that holds it, and is listed
  // in the leaves its box overlaps: a box about the point a billionth of the
  // tree's size meets them, whether the point lies inside a leaf or on the
  // boundary between leaves.
  double lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const double d = 1.0e-9 * (b->maxPt[i] - b->minPt[i]);
    lo[i] = xyz[i] - d;
    hi[i] = xyz[i] + d;
  }
  collectAllLeaves(xyz, lo, hi, b, octree, &result);
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

void Octree_Delete(Octree *octree) {
  if (!octree) return;
  delete octree->info;
  if (octree->root) {
    free_buckets(octree->root);
    delete octree->root;
  }
  delete octree;
}

// ---------------------------------------------------------------------------
// Callbacks on mesh entities.

void mEntityBB(void *element, double *min, double *max) {
  // The box of the entity's Lagrange map, without making the map.
  mPoint lo, hi;
  vertexBoundingBox(static_cast<mEntity *>(element), lo, hi);
  for (int a = 0; a < 3; ++a) {
    min[a] = lo(a);
    max[a] = hi(a);
  }
}

void mEntityCentroid(void *element, double *xyz) {
  LagrangeMapping m(static_cast<mEntity *>(element));
  double u = 0.0, v = 0.0, w = 0.0;
  m.COG(u, v, w);
  m.eval(u, v, w, xyz[0], xyz[1], xyz[2]);
}

void mEntityBBAndCentroid(void *element, double *min, double *max,
                          double *xyz) {
  mEntity *e = static_cast<mEntity *>(element);
  // Triangles, quadrilaterals and tetrahedra: the mapping's knots, centre
  // and sums without the mapping (the same operations, the same bits).
  const int type = e->getLevel() == 0 ? -1 : e->getType();
  const int n = type == mEntity::TRI ? 3 : type == mEntity::QUAD || type == mEntity::TET ? 4 : 0;
  if (n && e->size(0) == n) {
    mPoint k[4];
    for (int i = 0; i < n; ++i) k[i] = static_cast<mVertex *>(e->get(0, i))->point();
    for (int a = 0; a < 3; ++a) min[a] = max[a] = k[0](a);
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], k[i](a));
        max[a] = std::max(max[a], k[i](a));
      }
    double f[4];
    if (type == mEntity::TRI)
      GeomShapeFunctionTri(0.3333333333333, 0.3333333333333, 0.0, f);
    else if (type == mEntity::QUAD)
      GeomShapeFunctionQuad(0.0, 0.0, 0.0, f);
    else
      GeomShapeFunctionTet(0.25, 0.25, 0.25, f);
    xyz[0] = xyz[1] = xyz[2] = 0.0;
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) xyz[a] += f[i] * k[i](a);
    return;
  }
  LagrangeMapping m(e);
  // The mapping of an entity interpolates its vertices: the box of its knots
  // is the entity's box.
  const auto &k = m.getKnots();
  if (k.empty()) {
    std::fill(min, min + 3, 0.0);
    std::fill(max, max + 3, 0.0);
  } else {
    for (int a = 0; a < 3; ++a) min[a] = max[a] = k[0](a);
    for (const mPoint &p : k)
      for (int a = 0; a < 3; ++a) {
        min[a] = std::min(min[a], p(a));
        max[a] = std::max(max[a], p(a));
      }
  }
  double u = 0.0, v = 0.0, w = 0.0;
  m.COG(u, v, w);
  m.eval(u, v, w, xyz[0], xyz[1], xyz[2]);
}

int mEntityInEle(void *element, double *xyz) {
  LagrangeMapping m(static_cast<mEntity *>(element));
  double u, v, w;
  return m.interiorCheck(static_cast<mEntity *>(element),
                         mPoint(xyz[0], xyz[1], xyz[2]), u, v, w)
             ? 1
             : 0;
}

Octree *Octree_KORA_FromItems(const OctreeItems &items, const double *min, const double *max,
                              int maxElements, bool listedOnce, bool onDemand) {
  // Entities listed once each (as a mesh lists them) need no look for an
  // earlier copy in their leaf; a list with repeats keeps the look.
  bool distinct = listedOnce;
  if (!distinct) {
    std::vector<mEntity *> sorted;
    sorted.reserve(items.size());
    for (const OctreeItem &item : items) sorted.push_back(item.e);
    std::sort(sorted.begin(), sorted.end());
    distinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
  }

  double origin[3] = {min[0], min[1], min[2]};
  double size[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  Octree *o = Octree_Create(maxElements, origin, size, mEntityBB,
                            mEntityCentroid, mEntityInEle);
  Octree_Reserve(o, items.size());
  if (onDemand && distinct) Octree_Defer(o);
  for (const OctreeItem &item : items)
    Octree_InsertWith(item.e, item.lo, item.hi, item.c, o, distinct);
  Octree_Arrange(o);
  return o;
}

namespace {

// The tree over the leaves of a walk, arranged on demand: each leaf's box
// and centroid go straight into its record, which the deferred insert then
// takes as it is (Octree_InsertWith would copy a gathered item into a fresh
// record). The same records, in the same order, as the insert of the items.
Octree *deferredTreeOverLeaves(mEntityHashTableIterator first, mEntityHashTableIterator last,
                               int maxElements, std::size_t expected) {
  auto info = std::make_unique<global>();
  info->maxElements = maxElements;
  info->lastFound = nullptr;
  if (expected > 0) {
    // Not initialised here: the walk fills each record as it takes it.
    info->recordBlocks.emplace_back(new elementRecord[expected]);
    info->lastBlockSize = expected;
    adviseHugePages(info->recordBlocks.back().get(), expected * sizeof(elementRecord));
  }
  reserveOnHugePages(info->pendingElements, expected);
  reserveOnHugePages(info->pendingRecords, expected);
  double min[3] = {1e24, 1e24, 1e24};
  double max[3] = {-1e24, -1e24, -1e24};
  walkWithVertices(first, last, [&](mEntity *e) {
    if (!isLeaf(e)) return;
    elementRecord *r = newRecord(info.get());
    r->element = e;
    mEntityBBAndCentroid(e, r->lo, r->hi, r->centroid);
    for (int i = 0; i < 3; ++i) {
      if (r->lo[i] < min[i]) min[i] = r->lo[i];
      if (r->hi[i] > max[i]) max[i] = r->hi[i];
    }
    info->pendingRecords.push_back(r);
  });
  double origin[3] = {min[0], min[1], min[2]};
  double size[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  Octree *o = Octree_Create(maxElements, origin, size, mEntityBB, mEntityCentroid, mEntityInEle);
  // Deferred while the tree's own lists are still empty, then given these.
  Octree_Defer(o);
  info->onDemand = o->info->onDemand;
  info->deferringInserts = o->info->deferringInserts;
  delete o->info;
  o->info = info.release();
  global *g = o->info;
  if (!g->deferringInserts) {
    // No tree below the root (its memory was refused): the plain inserts.
    const std::vector<elementRecord *> records(g->pendingRecords.begin(), g->pendingRecords.end());
    g->pendingRecords.clear();
    for (const elementRecord *r : records) Octree_InsertWith(r->element, r->lo, r->hi, r->centroid, o, true);
    Octree_Arrange(o);
    return o;
  }
  // The deferred insert of each record in the walk's order; one whose
  // centroid lies outside the tree is left out of it.
  std::size_t kept = 0;
  for (elementRecord *r : g->pendingRecords) {
    for (int a = 0; a < 3; ++a) r->centroid[a] = std::min(std::max(r->centroid[a], r->lo[a]), r->hi[a]);
    bucket *leaf = findElementBucket(r->centroid, o->root);
    if (!leaf) {
      std::printf("Octree_Insert: element centroid (%g %g %g) outside the octree, not inserted\n",
                  r->centroid[0], r->centroid[1], r->centroid[2]);
      continue;
    }
    r->next = nullptr;
    r->leaf = nullptr;
    deferredOf(leaf).arrivals.push_back(r);
    g->pendingElements.push_back(r->element);
    g->pendingRecords[kept++] = r;
  }
  g->pendingRecords.resize(kept);
  Octree_Arrange(o);
  return o;
}

}  // namespace

Octree *Octree_KORA_CreateOverLeaves(mEntityHashTableIterator first, mEntityHashTableIterator last,
                                     int maxElements, std::size_t expected, bool onDemand) {
  if (onDemand) return deferredTreeOverLeaves(first, last, maxElements, expected);
  OctreeItems items;
  items.reserve(expected);
  double min[3] = {1e24, 1e24, 1e24};
  double max[3] = {-1e24, -1e24, -1e24};
  walkWithVertices(first, last, [&](mEntity *e) {
    if (!isLeaf(e)) return;
    OctreeItem &item = items.emplace_back();
    item.e = e;
    mEntityBBAndCentroid(e, item.lo, item.hi, item.c);
    for (int i = 0; i < 3; ++i) {
      if (item.lo[i] < min[i]) min[i] = item.lo[i];
      if (item.hi[i] > max[i]) max[i] = item.hi[i];
    }
  });
  return Octree_KORA_FromItems(items, min, max, maxElements, true, onDemand);
}

}  // namespace KORA
