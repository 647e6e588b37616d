// Adjacency creation and removal between dimensions.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "mEdge.h"
#include "mFace.h"
#include "mesh_fixtures.h"

using namespace KORA;
using meshtest::TwoTets;

namespace {

int sumOfListSizes(const mMesh& m, int dim, int listDim) {
  int n = 0;
  for (auto it = m.beginall(dim), last = m.endall(dim); it != last; ++it) {
    if ((*it)->isAdjacencyCreated(listDim)) n += (*it)->size(listDim);
  }
  return n;
}

// Every downward list, then every upward one, as the solver's start-up does.
void buildAll(mMesh& m) {
  for (auto [from, to] : {std::pair{3, 2}, {3, 1}, {3, 0}, {2, 1}, {2, 0}})
    m.modifyState(from, to, true, 0);
  for (auto [from, to] : {std::pair{2, 3}, {1, 3}, {0, 3}, {1, 2}, {0, 2}, {0, 1}})
    m.modifyState(from, to, true, 0);
}

}  // namespace

TEST(MeshAdjacency, TwoTetsSharingAFace) {
  TwoTets f;
  f.mesh.modifyState(3, 2, true, 0);
  EXPECT_EQ(f.mesh.size(2), 7);
  mEntity* shared = f.mesh.getTri(f.mesh.getVertex(2), f.mesh.getVertex(3), f.mesh.getVertex(4));
  ASSERT_NE(shared, nullptr);
  EXPECT_NE(f.t1->find(shared), nullptr);
  EXPECT_NE(f.t2->find(shared), nullptr);
  f.mesh.modifyState(2, 3, true, 0);
  for (auto it = f.mesh.beginall(2), last = f.mesh.endall(2); it != last; ++it) {
    mEntity* face = *it;
    EXPECT_EQ(face->size(3), face == shared ? 2 : 1);
    if (face == shared) {
      EXPECT_EQ(face->get(3, 0) == f.t1 || face->get(3, 1) == f.t1, true);
      EXPECT_EQ(face->get(3, 0) == f.t2 || face->get(3, 1) == f.t2, true);
    }
  }
}

// Every pair of dimensions: counts of new entities and of incidences agree with
// the combinatorics of two tetrahedra on five vertices sharing one face.
TEST(MeshAdjacency, EveryPairOfDimensions) {
  TwoTets f;
  buildAll(f.mesh);
  const int count[4] = {5, 9, 7, 2};
  for (int d = 0; d < 4; ++d) EXPECT_EQ(f.mesh.size(d), count[d]) << d;
  // Downward incidences: per region 4 vertices, 6 edges, 4 faces; per face 3 edges and 3 vertices.
  EXPECT_EQ(sumOfListSizes(f.mesh, 3, 2), 8);
  EXPECT_EQ(sumOfListSizes(f.mesh, 3, 1), 12);
  EXPECT_EQ(sumOfListSizes(f.mesh, 3, 0), 8);
  EXPECT_EQ(sumOfListSizes(f.mesh, 2, 1), 21);
  EXPECT_EQ(sumOfListSizes(f.mesh, 2, 0), 21);
  EXPECT_EQ(sumOfListSizes(f.mesh, 1, 0), 18);
  // Upward incidences are the same relations seen from below.
  struct Pair {
    int low, high;
  };
  for (Pair p : {Pair{2, 3}, {1, 3}, {0, 3}, {1, 2}, {0, 2}, {0, 1}})
    EXPECT_EQ(sumOfListSizes(f.mesh, p.low, p.high), sumOfListSizes(f.mesh, p.high, p.low))
        << p.low << "->" << p.high;
  // The shared edge (2,3) lies on three faces of the shared region pair and both regions.
  mEntity* e23 = f.mesh.getEdge(f.mesh.getVertex(2), f.mesh.getVertex(3));
  EXPECT_EQ(e23->size(2), 3);
  EXPECT_EQ(e23->size(3), 2);
  mEntity* e14 = f.mesh.getEdge(f.mesh.getVertex(1), f.mesh.getVertex(4));
  EXPECT_EQ(e14->size(2), 2);
  EXPECT_EQ(e14->size(3), 1);
  EXPECT_EQ(f.mesh.getVertex(1)->size(1), 3);
  EXPECT_EQ(f.mesh.getVertex(2)->size(1), 4);
  EXPECT_EQ(f.mesh.getVertex(2)->size(3), 2);
}

TEST(MeshAdjacency, ClassificationOfFoundAndNewFaces) {
  TwoTets f;
  gEntity* modelFace = f.mesh.getGEntity(7, 2);
  mEntity* boundary = f.mesh.createFaceWithVertices(1, 2, 3, modelFace);
  f.mesh.modifyState(3, 2, true, 0);
  EXPECT_EQ(boundary->getClassification(), modelFace);
  mEntity* shared = f.mesh.getTri(f.mesh.getVertex(2), f.mesh.getVertex(3), f.mesh.getVertex(4));
  EXPECT_EQ(shared->getClassification(), f.region);
  // A found sub-entity on a higher-level model entity moves down to the element's.
  mEntity* edge = f.mesh.createEdge(1, 2, f.region);
  f.mesh.modifyState(2, 1, true, 0);
  EXPECT_EQ(edge->getClassification(), modelFace);
}

TEST(MeshAdjacency, RepeatingAPairCreatesNothing) {
  TwoTets f;
  f.mesh.modifyState(3, 2, true, 0);
  f.mesh.modifyState(3, 2, true, 0);
  EXPECT_EQ(f.mesh.size(2), 7);
  EXPECT_EQ(f.t1->size(2), 4);
  f.mesh.modifyState(3, 3, true, 0);  // same dimension: nothing
  EXPECT_FALSE(f.t1->isAdjacencyCreated(3));
}

TEST(MeshAdjacency, UpwardWithoutDownwardListsDoesNothing) {
  TwoTets f;
  f.mesh.modifyState(3, 2, true, 0);
  f.mesh.modifyState(1, 2, true, 0);  // faces have no edge lists, and there are no edges
  EXPECT_EQ(f.mesh.size(1), 0);
  f.mesh.modifyState(2, 1, true, 0);
  f.mesh.modifyState(0, 2, true, 0);
  int withFaces = 0;
  for (auto it = f.mesh.beginall(1), last = f.mesh.endall(1); it != last; ++it)
    withFaces += (*it)->isAdjacencyCreated(2);
  EXPECT_EQ(withFaces, 0);
}

TEST(MeshAdjacency, RemovalAndRebuildFindsRegisteredEdges) {
  TwoTets f;
  f.mesh.modifyState(3, 2, true, 0);
  f.mesh.modifyState(2, 1, true, 0);
  std::vector<mEntity*> before;
  for (auto it = f.mesh.beginall(2), last = f.mesh.endall(2); it != last; ++it)
    for (int i = 0; i < 3; ++i) before.push_back((*it)->get(1, i));
  f.mesh.modifyState(2, 1, false, 0);
  for (auto it = f.mesh.beginall(2), last = f.mesh.endall(2); it != last; ++it)
    EXPECT_FALSE((*it)->isAdjacencyCreated(1));
  f.mesh.modifyState(2, 1, true, 0);
  EXPECT_EQ(f.mesh.size(1), 9);
  std::vector<mEntity*> after;
  for (auto it = f.mesh.beginall(2), last = f.mesh.endall(2); it != last; ++it)
    for (int i = 0; i < 3; ++i) after.push_back((*it)->get(1, i));
  EXPECT_EQ(before, after);
}

TEST(MeshAdjacency, UpwardLinksGoToTheLeavesOfSplitEdges) {
  mMesh m(1);
  gEntity* g = m.getGEntity(1, 2);
  mVertex* a = m.createVertex(1, 0, 0, 0, g);
  mVertex* b = m.createVertex(2, 2, 0, 0, g);
  mVertex* c = m.createVertex(3, 0, 1, 0, g);
  mVertex* mid = m.createVertex(4, 1, 0, 0, g);
  mEdge* ab = m.createEdge(a, b, g);
  mEdge* bc = m.createEdge(b, c, g);
  mEdge* ca = m.createEdge(c, a, g);
  mFace* face = m.createFaceWithEdges(ab, bc, ca, g);
  mEdge* left = m.createEdge(a, mid, g);
  mEdge* right = m.createEdge(mid, b, g);
  ab->add(left);
  ab->add(right);
  m.modifyState(1, 2, true, 0);
  EXPECT_FALSE(ab->isAdjacencyCreated(2));
  ASSERT_EQ(left->size(2), 1);
  EXPECT_EQ(left->get(2, 0), face);
  EXPECT_EQ(right->get(2, 0), face);
  EXPECT_EQ(bc->get(2, 0), face);
}

// A quadrilateral and a triangle sharing the edge (2,3), with one edge made
// beforehand on a model edge: each face lists its edges from its vertices in
// turn, the shared and the existing edges are the mesh's own, and only new
// edges take the face's model face.
TEST(MeshAdjacency, PlanarFacesListTheirEdgesInVertexOrder) {
  mMesh m(1);
  gEntity* surface = m.getGEntity(1, 2);
  gEntity* side = m.getGEntity(4, 1);
  const double xy[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0.5}};
  for (int i = 0; i < 5; ++i) m.createVertex(i + 1, xy[i][0], xy[i][1], 0, surface);
  mEntity* quad = m.createFaceWithVertices(1, 2, 3, 4, surface);
  mEntity* tri = m.createFaceWithVertices(2, 5, 3, surface);
  mEntity* bottom = m.createEdge(1, 2, side);
  m.modifyState(2, 1, true, 0);
  EXPECT_EQ(m.size(1), 6);
  struct Case {
    mEntity* face;
    std::vector<int> ids;  // vertex ids in the face's order
  };
  for (const Case& c : {Case{quad, {1, 2, 3, 4}}, Case{tri, {2, 5, 3}}}) {
    const int n = static_cast<int>(c.ids.size());
    ASSERT_EQ(c.face->size(1), n);
    for (int i = 0; i < n; ++i) {
      mEntity* e = c.face->get(1, i);
      EXPECT_EQ(e, m.getEdge(m.getVertex(c.ids[i]), m.getVertex(c.ids[(i + 1) % n]))) << i;
      EXPECT_EQ(e->getClassification(), e == bottom ? side : surface) << i;
    }
  }
  EXPECT_EQ(quad->get(1, 1), tri->get(1, 2));
  EXPECT_EQ(quad->get(1, 0), bottom);
  m.modifyState(1, 2, true, 0);
  EXPECT_EQ(quad->get(1, 1)->size(2), 2);
  EXPECT_EQ(bottom->size(2), 1);
}

namespace {

// Faces given by vertex ids (three or four) and edges made before the pass
// (pairs of ids, repeated ones too), on vertices placed anywhere: what the
// pass from faces to edges must give, worked out from the id pairs alone.
struct FacesToEdgesCase {
  const char* what;
  std::vector<std::vector<int>> faces;
  std::vector<std::pair<int, int>> before;
};

std::pair<int, int> unordered(int a, int b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

void checkFacesToEdges(const FacesToEdgesCase& c) {
  SCOPED_TRACE(c.what);
  mMesh m(1);
  gEntity* surface = m.getGEntity(1, 2);
  gEntity* side = m.getGEntity(2, 1);
  std::set<int> ids;
  for (const auto& f : c.faces) ids.insert(f.begin(), f.end());
  for (auto [a, b] : c.before) ids.insert({a, b});
  double x = 0;
  for (int id : ids) {
    x += 1;
    m.createVertex(id, x, 0.5 * x, 0, surface);
  }
  std::vector<mEntity*> faces;
  for (const auto& f : c.faces)
    faces.push_back(f.size() == 3 ? m.createFaceWithVertices(f[0], f[1], f[2], surface)
                                  : m.createFaceWithVertices(f[0], f[1], f[2], f[3], surface));
  std::map<std::pair<int, int>, std::vector<mEntity*>> made;
  for (auto [a, b] : c.before) made[unordered(a, b)].push_back(m.createEdge(a, b, side));
  // Where an edge is listed twice, the faces take the one the mesh's table finds.
  std::map<std::pair<int, int>, mEntity*> expected;
  for (auto& [pair, edges] : made)
    expected[pair] = m.getEdge(m.getVertex(pair.first), m.getVertex(pair.second));
  const int earlier = m.size(1);

  m.modifyState(2, 1, true, 0);

  std::set<std::pair<int, int>> pairs;
  for (const auto& f : c.faces)
    for (std::size_t i = 0; i < f.size(); ++i) pairs.insert(unordered(f[i], f[(i + 1) % f.size()]));
  int fresh = 0;
  for (const auto& p : pairs) fresh += made.count(p) == 0;
  EXPECT_EQ(m.size(1), earlier + fresh);
  for (std::size_t k = 0; k < faces.size(); ++k) {
    const std::vector<int>& f = c.faces[k];
    const int n = static_cast<int>(f.size());
    ASSERT_EQ(faces[k]->size(1), n) << k;
    for (int i = 0; i < n; ++i) {
      mEntity* e = faces[k]->get(1, i);
      const auto pair = unordered(f[i], f[(i + 1) % n]);
      EXPECT_EQ(unordered(e->get(0, 0)->getId(), e->get(0, 1)->getId()), pair) << k << " " << i;
      if (auto it = expected.find(pair); it != expected.end()) {
        EXPECT_EQ(e, it->second) << k << " " << i;
      } else {
        EXPECT_EQ(e->getClassification(), surface) << k << " " << i;
        EXPECT_EQ(e, m.getEdge(m.getVertex(pair.first), m.getVertex(pair.second))) << k << " " << i;
      }
    }
  }
}

// An n x n grid of squares, each cut into two triangles, ids from `first`.
std::vector<std::vector<int>> gridTriangles(int n, int first) {
  std::vector<std::vector<int>> faces;
  auto id = [&](int i, int j) { return first + j * (n + 1) + i; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      faces.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      faces.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return faces;
}

}  // namespace

// The pass from faces to edges looks edges up by their vertices' ids: shared
// edges made once, edges of the file found in either direction, ids at the
// top of the int range and below zero, more edges than the faces' count
// suggests (quadrilaterals in pairs), and an edge listed twice.
TEST(MeshAdjacency, FacesFindTheirEdgesByVertexIds) {
  std::vector<FacesToEdgesCase> cases;
  {
    FacesToEdgesCase c{"grid with its bottom and left sides made first", gridTriangles(12, 1), {}};
    for (int i = 0; i < 12; ++i) c.before.push_back({i + 2, i + 1});
    for (int j = 0; j < 12; ++j) c.before.push_back({1 + j * 13, 1 + (j + 1) * 13});
    cases.push_back(c);
  }
  cases.push_back({"grid with large ids", gridTriangles(6, 2147483647 - 48), {{2147483647, 2147483646}}});
  cases.push_back({"grid with negative ids", gridTriangles(4, -30), {{-30, -29}, {-18, -17}}});
  {
    // 128 pairs of quadrilaterals, each pair sharing one side: 3.5 edges a face.
    FacesToEdgesCase c{"pairs of quadrilaterals", {}, {}};
    for (int q = 0; q < 128; ++q) {
      const int v = 6 * q;
      c.faces.push_back({v + 1, v + 2, v + 3, v + 4});
      c.faces.push_back({v + 2, v + 5, v + 6, v + 3});
    }
    cases.push_back(c);
  }
  cases.push_back({"an edge listed twice", gridTriangles(3, 1), {{1, 2}, {2, 1}, {6, 7}}});
  for (const auto& c : cases) checkFacesToEdges(c);
}

namespace {

// Every upward list of the mesh, by pair of dimensions and entity, in the
// table's order.
using UpwardLists = std::vector<std::vector<mEntity*>>;
constexpr std::pair<int, int> kUpwardPairs[] = {{2, 3}, {1, 3}, {0, 3}, {1, 2}, {0, 2}, {0, 1}};

UpwardLists upwardLists(const mMesh& m) {
  UpwardLists out;
  for (auto [from, to] : kUpwardPairs)
    for (auto it = m.beginall(from), last = m.endall(from); it != last; ++it) {
      std::vector<mEntity*> l;
      for (int i = 0; i < (*it)->size(to); ++i) l.push_back((*it)->get(to, i));
      out.push_back(l);
    }
  return out;
}

// Moves the first entry of every upward list of two or more to its end: the
// order local changes leave, which a rebuild does not keep.
void rotateUpwardLists(mMesh& m) {
  for (auto [from, to] : kUpwardPairs)
    for (auto it = m.beginall(from), last = m.endall(from); it != last; ++it) {
      mEntity* e = *it;
      if (e->size(to) < 2) continue;
      mEntity* first = e->get(to, 0);
      e->del(first);
      e->add(first);
    }
}

}  // namespace

// A rebuild in place gives every upward list the entries and the order of a
// removal followed by a rebuild, in the block the list had; a list that gets
// no entry is absent, and the next list made there takes the kept block.
TEST(MeshAdjacency, RebuildInPlaceGivesTheListsOfRemovalAndRebuild) {
  TwoTets f;
  buildAll(f.mesh);
  // A vertex outside both tetrahedra, given a list of two edges by hand:
  // no rebuild lists anything for it.
  mEntity* lone = f.mesh.createVertex(6, 2, 2, 2, f.region);
  mEntity* e12 = f.mesh.getEdge(f.mesh.getVertex(1), f.mesh.getVertex(2));
  mEntity* e23 = f.mesh.getEdge(f.mesh.getVertex(2), f.mesh.getVertex(3));
  ASSERT_NE(e12, nullptr);
  ASSERT_NE(e23, nullptr);

  rotateUpwardLists(f.mesh);
  for (auto [from, to] : kUpwardPairs) {
    f.mesh.modifyState(from, to, false, 0);
    f.mesh.modifyState(from, to, true, 0);
  }
  const UpwardLists reference = upwardLists(f.mesh);

  rotateUpwardLists(f.mesh);
  ASSERT_NE(upwardLists(f.mesh), reference) << "the rotation changes the order of some list";
  lone->add(e12);
  lone->add(e23);
  const void* loneBlock = lone->getAdjacencyList(1)->block();
  ASSERT_NE(loneBlock, nullptr);
  std::map<std::pair<const mEntity*, int>, const void*> blocks;
  for (auto [from, to] : kUpwardPairs)
    for (auto it = f.mesh.beginall(from), last = f.mesh.endall(from); it != last; ++it)
      if (const mAdjacencyContainer* l = (*it)->getAdjacencyList(to))
        if (l->block()) blocks[{*it, to}] = l->block();

  for (auto [from, to] : kUpwardPairs) f.mesh.rebuildUpward(from, to);
  EXPECT_EQ(upwardLists(f.mesh), reference);
  int kept = 0;
  for (auto [from, to] : kUpwardPairs)
    for (auto it = f.mesh.beginall(from), last = f.mesh.endall(from); it != last; ++it) {
      if (*it == lone) continue;
      const mAdjacencyContainer* l = (*it)->getAdjacencyList(to);
      ASSERT_NE(l, nullptr);
      if (l->block()) {
        EXPECT_EQ(l->block(), (blocks[{*it, to}])) << from << " -> " << to;
        ++kept;
      }
    }
  // Every list of two or more entries lives in a block: all are the old ones.
  int twoOrMore = 0;
  for (const auto& l : reference) twoOrMore += l.size() >= 2;
  EXPECT_GT(twoOrMore, 0);
  EXPECT_EQ(kept, twoOrMore);
  EXPECT_FALSE(lone->isAdjacencyCreated(1));
  EXPECT_EQ(lone->size(1), 0);
  lone->add(e12);
  EXPECT_EQ(lone->getAdjacencyList(1)->block(), loneBlock);
  EXPECT_EQ(lone->size(1), 1);
  EXPECT_EQ(lone->get(1, 0), e12);
}

namespace {

// An entity by what names it in any mesh built alike: its level and its
// vertices' ids in its own order.
std::vector<int> nameOf(mEntity* e) {
  std::vector<int> n{e->getLevel()};
  if (e->getLevel() == 0) {
    n.push_back(e->getId());
  } else {
    for (int i = 0; i < e->size(0); ++i) n.push_back(e->get(0, i)->getId());
  }
  return n;
}

// Every list of every entity, absent ones told apart from empty ones, in
// the table's order: what two meshes built alike must agree on.
std::vector<std::vector<int>> everyList(const mMesh& m) {
  std::vector<std::vector<int>> out;
  for (int k = 0; k <= 3; ++k)
    for (auto it = m.beginall(k), last = m.endall(k); it != last; ++it) {
      mEntity* e = *it;
      for (int d = 1; d <= 3; ++d) {
        std::vector<int> l = nameOf(e);
        l.push_back(-100 - d);
        if (const mAdjacencyContainer* a = e->getAdjacencyList(d))
          for (int i = 0; i < a->size(); ++i) {
            const std::vector<int> x = nameOf(a->get(i));
            l.insert(l.end(), x.begin(), x.end());
            l.push_back(-1);
          }
        else
          l.push_back(-2);
        out.push_back(l);
      }
    }
  return out;
}

}  // namespace

// The downward lists and the upward ones built in one walk equal, entry for
// entry and in order, those of the two passes one after the other: faces
// whose edges are found by ids and by the table (an edge listed twice), a
// face listing its edges already, an edge split in two (the faces go to its
// pieces), a split face (no upward entries of its own), and tetrahedra.
TEST(MeshAdjacency, OneWalkDownAndUpGivesTheListsOfTwoPasses) {
  struct Case {
    const char* what;
    int from, to;
    std::function<void(mMesh&)> build;
  };
  auto grid = [](mMesh& m, int n, std::vector<std::pair<int, int>> before) {
    gEntity* surface = m.getGEntity(1, 2);
    gEntity* side = m.getGEntity(2, 1);
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) m.createVertex(1 + i + j * (n + 1), i, j + 0.1 * i, 0, surface);
    for (const auto& f : gridTriangles(n, 1)) m.createFaceWithVertices(f[0], f[1], f[2], surface);
    for (auto [a, b] : before) m.createEdge(a, b, side);
  };
  const std::vector<Case> cases = {
      {"triangles, the bottom side made first", 2, 1,
       [&](mMesh& m) { grid(m, 6, {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}}); }},
      {"an edge listed twice", 2, 1, [&](mMesh& m) { grid(m, 4, {{1, 2}, {2, 1}, {7, 8}}); }},
      {"quadrilaterals beside triangles", 2, 1,
       [](mMesh& m) {
         gEntity* g = m.getGEntity(1, 2);
         const double xy[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0.5}, {2, 2}};
         for (int i = 0; i < 6; ++i) m.createVertex(i + 1, xy[i][0], xy[i][1], 0, g);
         m.createFaceWithVertices(1, 2, 3, 4, g);
         m.createFaceWithVertices(2, 5, 3, g);
         m.createFaceWithVertices(3, 5, 6, 4, g);
       }},
      {"a face listing its edges, a split edge, a split face", 2, 1,
       [&](mMesh& m) {
         grid(m, 3, {});
         gEntity* g = m.getGEntity(1, 2);
         // An edge of the grid cut at its middle into two pieces.
         mVertex* a = m.getVertex(1);
         mVertex* b = m.getVertex(2);
         mVertex* mid = m.createVertex(100, 0.5, 0.05, 0, g);
         mEdge* ab = m.createEdge(a, b, g);
         ab->add(m.createEdge(a, mid, g));
         ab->add(m.createEdge(mid, b, g));
         // A face beside the grid with its edges listed already.
         mVertex* c = m.createVertex(101, -1, 0.5, 0, g);
         mVertex* d = m.getVertex(5);
         m.createFaceWithEdges(m.createEdge(c, a, g), m.createEdge(a, d, g), m.createEdge(d, c, g), g);
         // A face beside it split: it has a piece, and is no leaf.
         mVertex* e = m.createVertex(102, -1, -1, 0, g);
         mEntity* parent = m.createFaceWithVertices(a->getId(), c->getId(), e->getId(), g);
         mVertex* f = m.createVertex(103, -0.5, -0.5, 0, g);
         mEntity* piece = m.createFaceWithVertices(a->getId(), c->getId(), f->getId(), g);
         parent->add(piece);
       }},
      {"two tetrahedra sharing a face", 3, 2,
       [](mMesh& m) {
         gEntity* region = m.getGEntity(1, 3);
         const double xyz[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
         for (int i = 0; i < 5; ++i) m.createVertex(i + 1, xyz[i][0], xyz[i][1], xyz[i][2], region);
         m.createTetWithVertices(1, 2, 3, 4, region);
         m.createTetWithVertices(2, 3, 4, 5, region);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mMesh twoPasses(1), oneWalk(1);
    c.build(twoPasses);
    c.build(oneWalk);
    ASSERT_EQ(everyList(twoPasses), everyList(oneWalk)) << "the meshes are not built alike";
    twoPasses.modifyState(c.from, c.to, true, 0);
    twoPasses.modifyState(c.to, c.from, true, 0);
    oneWalk.createDownwardAndUpward(c.from, c.to);
    const auto expected = everyList(twoPasses);
    EXPECT_EQ(everyList(oneWalk), expected);
    // The upward pass did something: some entity of dimension to lists one of dimension from.
    int upward = 0;
    for (auto it = twoPasses.beginall(c.to), last = twoPasses.endall(c.to); it != last; ++it)
      upward += (*it)->isAdjacencyCreated(c.from);
    EXPECT_GT(upward, 0);
  }
}
