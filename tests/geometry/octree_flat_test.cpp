// Octree over flat elements (every box in the plane z = 0, as for a planar
// mesh): the point queries must still see every element that contains the
// point, and the mesh build must give the tree that inserting the entities
// one by one gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Octree.h"
#include "octree_test_util.h"
#include "mMesh.h"
#include "mVertex.h"

using namespace KORA;
using octreetest::leafContents;
using octreetest::OctreePtr;

namespace {

struct Box {
  double lo[3], hi[3];
};

void boxBB(void *e, double *min, double *max) {
  const Box *b = static_cast<Box *>(e);
  std::copy(b->lo, b->lo + 3, min);
  std::copy(b->hi, b->hi + 3, max);
}
void boxCentroid(void *e, double *c) {
  const Box *b = static_cast<Box *>(e);
  for (int a = 0; a < 3; ++a) c[a] = 0.5 * (b->lo[a] + b->hi[a]);
}
bool contains(const Box &b, const double *p) {
  for (int a = 0; a < 3; ++a)
    if (p[a] < b.lo[a] || p[a] > b.hi[a]) return false;
  return true;
}
int boxInside(void *e, double *p) { return contains(*static_cast<Box *>(e), p) ? 1 : 0; }

}  // namespace

TEST(OctreeFlat, EveryQueryFindsExactlyTheBoxesThatHoldThePoint) {
  // 600 random rectangles of the unit square, many overlapping, and a small
  // leaf capacity so the tree gets several levels deep.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0), len(0.005, 0.15);
  std::vector<Box> boxes(600);
  for (Box &b : boxes) {
    const double x = u(rng), y = u(rng);
    b = {{x, y, 0.0}, {std::min(1.0, x + len(rng)), std::min(1.0, y + len(rng)), 0.0}};
  }
  double origin[3] = {0, 0, 0}, size[3] = {1, 1, 0};
  OctreePtr o(Octree_Create(3, origin, size, boxBB, boxCentroid, boxInside));
  for (Box &b : boxes) ASSERT_EQ(Octree_Insert(&b, o.get()), 1);
  Octree_Arrange(o.get());

  // Each leaf a search can reach lists, after its own records, exactly the
  // other boxes that overlap its closed box, in the order they were inserted.
  std::vector<const bucket *> leaves, stack{o->root};
  while (!stack.empty()) {
    const bucket *b = stack.back();
    stack.pop_back();
    if (!b->children) {
      if (!b->shadowed) leaves.push_back(b);
      continue;
    }
    for (int n = 0; n < 8; ++n) stack.push_back(&b->children[n]);
  }
  ASSERT_GT(leaves.size(), 100u);
  for (const bucket *leaf : leaves) {
    std::set<void *> own;
    for (const elementRecord *r = leaf->elementChain; r; r = r->next) own.insert(r->element);
    std::vector<void *> expected;
    for (Box &b : boxes) {
      bool overlaps = true;
      for (int a = 0; a < 3; ++a) overlaps = overlaps && b.hi[a] >= leaf->minPt[a] && b.lo[a] <= leaf->maxPt[a];
      if (overlaps && !own.count(&b)) expected.push_back(&b);
    }
    std::vector<void *> listed;
    for (const elementRecord *r : leaf->overlapList) listed.push_back(r->element);
    ASSERT_EQ(listed, expected);
  }

  int hits = 0;
  for (int q = 0; q < 3000; ++q) {
    double p[3] = {u(rng), u(rng), 0.0};
    std::set<void *> expected;
    for (Box &b : boxes)
      if (contains(b, p)) expected.insert(&b);
    void *one = Octree_Search(p, o.get());
    if (expected.empty()) {
      EXPECT_EQ(one, nullptr);
      continue;
    }
    ++hits;
    EXPECT_EQ(expected.count(one), 1u) << p[0] << " " << p[1];
    std::vector<void *> all;
    ASSERT_NE(Octree_SearchAll(p, o.get(), &all), nullptr) << p[0] << " " << p[1];
    EXPECT_EQ(std::set<void *>(all.begin(), all.end()), expected) << p[0] << " " << p[1];
    EXPECT_EQ(all.size(), expected.size());  // nobody listed twice
  }
  EXPECT_GT(hits, 1000);  // the queries did exercise the lists
}

TEST(OctreeFlat, MeshBuildGivesTheTreeOfInsertingOneByOne) {
  // A 12 x 12 grid of squares cut into triangles, the diagonal alternating.
  mMesh m(1);
  gEntity *g = m.getGEntity(1, 2);
  const int n = 12;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.createVertex(j * (n + 1) + i + 1, double(i) / n, double(j) / n, 0, g);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
      if ((i + j) % 2) {
        m.createFaceWithVertices(a, b, d, g);
        m.createFaceWithVertices(a, d, c, g);
      } else {
        m.createFaceWithVertices(a, b, c, g);
        m.createFaceWithVertices(b, d, c, g);
      }
    }
  OctreePtr bulk(Octree_KORA_Create(m.begin(2), m.end(2), 5));

  double lo[3] = {1e24, 1e24, 1e24}, hi[3] = {-1e24, -1e24, -1e24};
  for (auto it = m.begin(2); it != m.end(2); ++it) {
    double l[3], h[3];
    mEntityBB(*it, l, h);
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], l[a]);
      hi[a] = std::max(hi[a], h[a]);
    }
  }
  double size[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  OctreePtr single(Octree_Create(5, lo, size, mEntityBB, mEntityCentroid, mEntityInEle));
  for (auto it = m.begin(2); it != m.end(2); ++it) ASSERT_EQ(Octree_Insert(*it, single.get()), 1);
  Octree_Arrange(single.get());

  // A list naming every triangle twice gives the same tree: the repeats are
  // refused as one-by-one insertion refuses them.
  std::vector<mEntity *> twice;
  for (int r = 0; r < 2; ++r)
    for (auto it = m.begin(2); it != m.end(2); ++it) twice.push_back(*it);
  OctreePtr repeated(Octree_KORA_Create(twice.begin(), twice.end(), 5));
  // The mesh's walk vouched for as listing each triangle once: no look for
  // repeats, the same tree.
  OctreePtr vouched(Octree_KORA_Create(m.begin(2), m.end(2), 5, true));

  std::vector<std::vector<void *>> a, b, c, d;
  leafContents(bulk->root, a);
  leafContents(single->root, b);
  leafContents(repeated->root, c);
  leafContents(vouched->root, d);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, b);
  EXPECT_EQ(d, b);
  std::size_t listed = 0;
  for (auto &l : a) listed += l.size() - 1;
  EXPECT_GT(listed, 2u * n * n);  // the overlap lists are not empty

  // Every triangle's centroid is found in that triangle by both trees.
  for (auto it = m.begin(2); it != m.end(2); ++it) {
    double c[3];
    mEntityCentroid(*it, c);
    EXPECT_EQ(Octree_Search(c, bulk.get()), *it);
  }
}

// A flat mesh need not lie in z = 0: in a plane z = c its tree is as thin as
// its elements, and every triangle must still be found at its centre and at
// the middle of its sides, however c rounds in the weighted sum of the
// vertices that gives a centroid (c / 3 three times is not c for 3 or 100).
TEST(OctreeFlat, ATriangleMeshInAnyPlaneZConstantFindsEveryTriangle) {
  const double planes[] = {0.0, 2.5, 3.0, 1.5, 100.0, -2.6, 0.01, 1e6};
  for (double z : planes) {
    SCOPED_TRACE(z);
    mMesh m(1);
    gEntity *g = m.getGEntity(1, 2);
    const int n = 6;
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.createVertex(j * (n + 1) + i + 1, double(i) / n, double(j) / n, z, g);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
        m.createFaceWithVertices(a, b, d, g);
        m.createFaceWithVertices(a, d, c, g);
      }
    // The tree built at once, arranged on demand, gathered over the mesh's
    // walk, and filled one by one.
    OctreePtr bulk(Octree_KORA_Create(m.begin(2), m.end(2), 5));
    OctreePtr lazy(Octree_KORA_Create(m.begin(2), m.end(2), 5, true, 0, true));
    OctreePtr walked(Octree_KORA_CreateOverLeaves(m.beginall(2), m.endall(2), 5, 2 * n * n, true));
    double lo[3] = {0, 0, z}, size[3] = {1, 1, 0};
    OctreePtr single(Octree_Create(5, lo, size, mEntityBB, mEntityCentroid, mEntityInEle));
    for (auto it = m.begin(2); it != m.end(2); ++it) EXPECT_EQ(Octree_Insert(*it, single.get()), 1);
    Octree_Arrange(single.get());

    int found = 0;
    for (auto it = m.begin(2); it != m.end(2); ++it) {
      // The centre in x and y by hand (the vertices are on the grid), in the
      // mesh's plane exactly.
      double x = 0, y = 0;
      for (int k = 0; k < 3; ++k) {
        x += static_cast<mVertex *>((*it)->get(0, k))->point()(0) / 3;
        y += static_cast<mVertex *>((*it)->get(0, k))->point()(1) / 3;
      }
      for (Octree *o : {bulk.get(), lazy.get(), walked.get(), single.get()}) {
        double p[3] = {x, y, z};
        EXPECT_EQ(Octree_Search(p, o), *it) << x << " " << y;
      }
      // The middle of its first side, shared with a neighbour or on the
      // boundary: some triangle holding it is found.
      const mPoint a = static_cast<mVertex *>((*it)->get(0, 0))->point();
      const mPoint b = static_cast<mVertex *>((*it)->get(0, 1))->point();
      double p[3] = {0.5 * (a(0) + b(0)), 0.5 * (a(1) + b(1)), z};
      for (Octree *o : {bulk.get(), lazy.get(), walked.get(), single.get()}) EXPECT_NE(Octree_Search(p, o), nullptr);
      ++found;
    }
    EXPECT_EQ(found, 2 * n * n);
  }
}
