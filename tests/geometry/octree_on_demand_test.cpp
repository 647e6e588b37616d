// An octree whose buckets are arranged when a search first reaches them must
// answer every query as the tree built at once (the first element found
// depends on the order of the leaves' lists, so the lists must be the same),
// arrange only the part of the tree the searches walk, and become the tree
// built at once when it is arranged whole or grown afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Octree.h"
#include "octree_test_util.h"
#include "mFace.h"
#include "mMesh.h"

using namespace KORA;
using octreetest::leafContents;
using octreetest::OctreePtr;

namespace {

std::size_t bucketCount(const bucket *b) {
  std::size_t n = 1;
  if (b->children)
    for (int c = 0; c < 8; ++c) n += bucketCount(&b->children[c]);
  return n;
}

// What a tree answers to the points asked in turn (the last element found
// is tried first, so the order counts): the first element found and the
// list of all the elements for each point, and the messages.
struct Answers {
  std::vector<void *> first;
  std::vector<std::vector<void *>> all;
  std::string said;
};
Answers answersOf(Octree *o, const std::vector<std::array<double, 3>> &points) {
  Answers a;
  testing::internal::CaptureStdout();
  for (const auto &q : points) {
    double p[3] = {q[0], q[1], q[2]};
    a.first.push_back(Octree_Search(p, o));
    a.all.emplace_back();
    if (!Octree_SearchAll(p, o, &a.all.back())) a.all.back().push_back(&a);  // none found
  }
  a.said = testing::internal::GetCapturedStdout();
  return a;
}

void expectSameAnswers(Octree *once, Octree *onDemand, const std::vector<std::array<double, 3>> &points) {
  const Answers a = answersOf(once, points), b = answersOf(onDemand, points);
  EXPECT_EQ(b.said, a.said);
  ASSERT_EQ(b.first.size(), a.first.size());
  std::size_t differ = 0;
  for (std::size_t k = 0; k < points.size(); ++k)
    if (b.first[k] != a.first[k] || b.all[k].size() != a.all[k].size() ||
        !std::equal(b.all[k].begin(), b.all[k].end(), a.all[k].begin(),
                    [&](void *x, void *y) { return x == y || (x == &b && y == &a); })) {
      if (++differ <= 5) ADD_FAILURE() << "point " << points[k][0] << " " << points[k][1] << " " << points[k][2];
    }
  EXPECT_EQ(differ, 0u);
}

// Boxes given by their corners (the tree's callbacks for plain boxes).
using octreetest::Box;
using octreetest::boxBB;
using octreetest::boxCentroid;
using octreetest::boxInside;

}  // namespace

TEST(OctreeOnDemand, TriangleMeshAnswersAsTheTreeBuiltAtOnce) {
  // A jittered 40 x 40 grid of squares cut into triangles: each interior
  // vertex is in six triangles, so which one a search of a vertex returns
  // depends on the lists' order.
  mMesh m(1);
  gEntity *g = m.getGEntity(1, 2);
  const int n = 40;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3), u(-0.05, 1.05);
  std::vector<std::array<double, 3>> vertices;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const bool inside = i > 0 && i < n && j > 0 && j < n;
      const double x = (i + (inside ? jitter(rng) : 0.0)) / n, y = (j + (inside ? jitter(rng) : 0.0)) / n;
      m.createVertex(j * (n + 1) + i + 1, x, y, 0.25, g);
      vertices.push_back({x, y, 0.25});
    }
  std::vector<std::array<double, 3>> midpoints;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = a + n + 1, d = c + 1;
      const auto mid = [&](int p, int q) {
        const auto &s = vertices[p - 1], &t = vertices[q - 1];
        midpoints.push_back({0.5 * (s[0] + t[0]), 0.5 * (s[1] + t[1]), 0.25});
      };
      if ((i + j) % 2) {
        m.createFaceWithVertices(a, b, d, g);
        m.createFaceWithVertices(a, d, c, g);
        mid(a, d);
      } else {
        m.createFaceWithVertices(a, b, c, g);
        m.createFaceWithVertices(b, d, c, g);
        mid(b, c);
      }
      mid(a, b);
      mid(a, c);
    }
  OctreePtr once(Octree_KORA_Create(m.begin(2), m.end(2), 5, true));
  OctreePtr onDemand(Octree_KORA_Create(m.begin(2), m.end(2), 5, true, 0, true));
  std::vector<std::vector<void *>> full;
  leafContents(once->root, full);
  ASSERT_GT(full.size(), 300u);

  // Points of a small disc only: a small part of the tree is arranged.
  std::vector<std::array<double, 3>> disc;
  for (const auto &v : vertices)
    if ((v[0] - 0.3) * (v[0] - 0.3) + (v[1] - 0.6) * (v[1] - 0.6) < 0.01) disc.push_back(v);
  ASSERT_GT(disc.size(), 40u);
  expectSameAnswers(once.get(), onDemand.get(), disc);
  EXPECT_LT(4 * bucketCount(onDemand->root), bucketCount(once->root));

  // Then every vertex, edge midpoint, centroid, random points in and
  // around the mesh and points off its plane.
  std::vector<std::array<double, 3>> points = vertices;
  points.insert(points.end(), midpoints.begin(), midpoints.end());
  for (auto it = m.begin(2); it != m.end(2); ++it) {
    std::array<double, 3> c;
    mEntityCentroid(*it, c.data());
    points.push_back(c);
  }
  for (int q = 0; q < 2000; ++q) points.push_back({u(rng), u(rng), q % 100 ? 0.25 : 0.26});
  std::shuffle(points.begin(), points.end(), rng);
  expectSameAnswers(once.get(), onDemand.get(), points);

  // Arranged whole, it is the tree built at once.
  Octree_ArrangeAll(onDemand.get());
  std::vector<std::vector<void *>> arranged;
  leafContents(onDemand->root, arranged);
  EXPECT_EQ(arranged, full);

  // Gathered in one pass over the mesh's own walk (boxes taken as the walk
  // goes), the tree has the same domain and, arranged, the same leaves,
  // whether the count announced is none, the mesh's, or too small or too
  // large for it (the records then take more room, or leave some unused).
  const std::size_t count = static_cast<std::size_t>(m.size(2));
  for (std::size_t expected : {std::size_t{0}, count, count / 3, 2 * count + 1}) {
    SCOPED_TRACE(expected);
    OctreePtr walked(Octree_KORA_CreateOverLeaves(m.beginall(2), m.endall(2), 5, expected, true));
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(walked->root->minPt[a], once->root->minPt[a]);
      EXPECT_EQ(walked->root->maxPt[a], once->root->maxPt[a]);
    }
    expectSameAnswers(once.get(), walked.get(), disc);
    expectSameAnswers(once.get(), walked.get(), points);
    Octree_ArrangeAll(walked.get());
    std::vector<std::vector<void *>> walkedLeaves;
    leafContents(walked->root, walkedLeaves);
    EXPECT_EQ(walkedLeaves, full);
  }

  // An element inserted after the searches goes where it goes in the tree
  // built at once.
  OctreePtr grown(Octree_KORA_Create(m.begin(2), m.end(2), 5, true, 0, true));
  expectSameAnswers(once.get(), grown.get(), disc);
  m.createVertex(100000, 0.31, 0.61, 0.25, g);
  mEntity *extra = m.createFaceWithVertices(100000, 1, 2, g);
  ASSERT_EQ(Octree_Insert(extra, once.get()), 1);
  ASSERT_EQ(Octree_Insert(extra, grown.get()), 1);
  Octree_Arrange(once.get());
  Octree_Arrange(grown.get());
  std::vector<std::vector<void *>> a, b;
  leafContents(once->root, a);
  leafContents(grown->root, b);
  EXPECT_EQ(b, a);
}

TEST(OctreeOnDemand, BoxesInSpaceAnswerAsTheTreeBuiltAtOnce) {
  // 3000 boxes of the unit cube, many overlapping, sizes over two orders of
  // magnitude, a hundred with one centroid (a deep leaf that cannot split),
  // and a small leaf capacity: many levels, and chains that come to a child
  // over the limit when their parent splits.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0), len(0.001, 0.2);
  std::vector<Box> boxes(3000);
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    Box &b = boxes[k];
    for (int a = 0; a < 3; ++a) {
      const double x = k % 30 == 0 ? 0.625 : u(rng), h = k % 30 == 0 ? 0.001 * (k % 7 + 1) : len(rng);
      b.lo[a] = x - 0.5 * h;
      b.hi[a] = x + 0.5 * h;
    }
  }
  double origin[3] = {-0.1, -0.1, -0.1}, size[3] = {1.2, 1.2, 1.2};
  OctreePtr once(Octree_Create(4, origin, size, boxBB, boxCentroid, boxInside));
  OctreePtr onDemand(Octree_Create(4, origin, size, boxBB, boxCentroid, boxInside));
  Octree_Defer(onDemand.get());
  for (Box &b : boxes) {
    double c[3];
    boxCentroid(&b, c);
    ASSERT_EQ(Octree_InsertWith(&b, b.lo, b.hi, c, once.get(), true), 1);
    ASSERT_EQ(Octree_InsertWith(&b, b.lo, b.hi, c, onDemand.get(), true), 1);
  }
  Octree_Arrange(once.get());
  Octree_Arrange(onDemand.get());
  EXPECT_EQ(bucketCount(onDemand->root), 9u);  // nothing below the root's children yet

  std::vector<std::array<double, 3>> points;
  for (int q = 0; q < 3000; ++q) points.push_back({u(rng), u(rng), u(rng)});
  for (int q = 0; q < 200; ++q) points.push_back({0.625, 0.625, 0.625 + 0.00001 * q});
  for (std::size_t k = 0; k < boxes.size(); k += 3) points.push_back({boxes[k].lo[0], boxes[k].lo[1], boxes[k].hi[2]});
  points.push_back({-0.2, 0.5, 0.5});  // outside the domain
  expectSameAnswers(once.get(), onDemand.get(), points);

  Octree_ArrangeAll(onDemand.get());
  std::vector<std::vector<void *>> a, b;
  leafContents(once->root, a);
  leafContents(onDemand->root, b);
  ASSERT_GT(a.size(), 1000u);
  EXPECT_EQ(b, a);
}
