// Point location with the mesh-entity octree on an unstructured-looking
// triangle mesh of a parallelogram.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "LagrangeMapping.h"
#include "Octree.h"
#include "mMesh.h"
#include "test_entities.h"

using namespace KORA;
using geomtest::Entities;

namespace {

// nx x ny squares of a sheared grid (x' = x + 0.5 y), interior vertices
// jittered, each square cut in two: 2 nx ny triangles.
struct TriangleMesh {
  Entities ents;
  std::vector<mEntity *> tris;
  TriangleMesh(int nx, int ny) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    const double hx = 1.0 / nx, hy = 2.0 / ny;
    std::vector<mVertex *> v;
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        double x = i * hx, y = j * hy;
        if (i > 0 && i < nx && j > 0 && j < ny) {
          x += jitter(rng) * hx;
          y += jitter(rng) * hy;
        }
        v.push_back(ents.vertex(x + 0.5 * y, y, 0.0));
      }
    auto at = [&](int i, int j) { return v[j * (nx + 1) + i]; };
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        tris.push_back(ents.tri({at(i, j), at(i + 1, j), at(i + 1, j + 1)}));
        tris.push_back(ents.tri({at(i, j), at(i + 1, j + 1), at(i, j + 1)}));
      }
  }
};

}  // namespace

TEST(OctreeOnMesh, EveryCentroidIsFoundInItsOwnElement) {
  TriangleMesh mesh(50, 100);
  ASSERT_EQ(mesh.tris.size(), 10000u);
  Octree *o = Octree_KORA_Create(mesh.tris.begin(), mesh.tris.end(), 20);
  // The domain box is the mesh's box widened by 1 %; it is flat in z.
  EXPECT_DOUBLE_EQ(o->root->minPt[0], -0.02);
  EXPECT_DOUBLE_EQ(o->root->maxPt[0], 2.02);
  EXPECT_EQ(o->root->minPt[2], 0.0);
  EXPECT_EQ(o->root->maxPt[2], 0.0);

  testing::internal::CaptureStdout();
  int wrong = 0;
  for (mEntity *t : mesh.tris) {
    double c[3];
    mEntityCentroid(t, c);
    wrong += Octree_Search(c, o) != t;
  }
  EXPECT_EQ(wrong, 0);
  // Points outside the mesh: beyond the box, in the box corners cut off by
  // the shear, and off the mesh plane.
  double outside[][3] = {{-1, 0.5, 0}, {1.9, 0.1, 0}, {0.1, 1.9, 0}, {0.5, 0.5, 1e-9}, {3, 3, 3}};
  for (auto &p : outside) EXPECT_EQ(Octree_Search(p, o), nullptr) << p[0] << " " << p[1];
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The far corner of the mesh is a vertex of the last two triangles only.
  double corner[3] = {2.0, 2.0, 0.0};
  mEntity *top = static_cast<mEntity *>(Octree_Search(corner, o));
  EXPECT_TRUE(top == mesh.tris[9998] || top == mesh.tris[9999]);
  Octree_Delete(o);
}

TEST(OctreeOnMesh, BuildsFromTheLeavesOfAMesh) {
  mMesh mesh(1);
  gEntity *g = mesh.getGEntity(1, 2);
  mesh.createVertex(1, 0, 0, 0, g);
  mesh.createVertex(2, 1, 0, 0, g);
  mesh.createVertex(3, 1, 1, 0, g);
  mesh.createVertex(4, 0, 1, 0, g);
  mEntity *lower = mesh.createFaceWithVertices(1, 2, 3, g);
  mEntity *upper = mesh.createFaceWithVertices(1, 3, 4, g);
  Octree *o = Octree_KORA_Create(mesh.begin(2), mesh.end(2), 20);
  double a[3] = {0.7, 0.2, 0}, b[3] = {0.2, 0.7, 0}, out[3] = {1.005, 0.5, 0};
  EXPECT_EQ(Octree_Search(a, o), lower);
  EXPECT_EQ(Octree_Search(b, o), upper);
  EXPECT_EQ(Octree_Search(out, o), nullptr);
  Octree_Delete(o);
}

TEST(OctreeOnMesh, BoxAndCentroidTogetherAreThoseOfTheMapping) {
  // Triangles, quadrilaterals and tetrahedra at coordinates that round: the
  // box and centroid made together are those of the mapping's own box and
  // centre, bit for bit (the tree's leaves depend on them).
  Entities ents;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> c(-1.0e3, 1.0e3);
  auto vertex = [&] { return ents.vertex(c(rng) / 3.0, c(rng) / 7.0, c(rng) / 11.0); };
  std::vector<mEntity *> elements;
  for (int k = 0; k < 200; ++k) {
    elements.push_back(ents.tri({vertex(), vertex(), vertex()}));
    elements.push_back(ents.quad({vertex(), vertex(), vertex(), vertex()}));
    elements.push_back(ents.tet({vertex(), vertex(), vertex(), vertex()}));
  }
  for (mEntity *e : elements) {
    double lo[3], hi[3], centre[3], boxLo[3], boxHi[3], cog[3];
    mEntityBBAndCentroid(e, lo, hi, centre);
    mEntityBB(e, boxLo, boxHi);
    mEntityCentroid(e, cog);
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(lo[a], boxLo[a]);
      EXPECT_EQ(hi[a], boxHi[a]);
      EXPECT_EQ(centre[a], cog[a]) << e->getType() << " " << a;
    }
  }
}

TEST(OctreeOnMesh, FindsPointsOnSidesThatRoundingMovedInside) {
  // The square [-5, 5]^2 as Gmsh writes it rotated (by Pi/3 and Pi/6): its
  // sides lie at 4.999999999999998, two units of the last place inside. A
  // point on the square's side (a sensor's end point, a periodic image) is
  // in the element up to rounding; the exact element box refused it.
  const double s = 4.999999999999998;
  ASSERT_LT(s, 5.0);
  mMesh mesh(1);
  gEntity *g = mesh.getGEntity(1, 2);
  mesh.createVertex(1, -s, -s, 0, g);
  mesh.createVertex(2, s, -s, 0, g);
  mesh.createVertex(3, s, s, 0, g);
  mesh.createVertex(4, -s, s, 0, g);
  mesh.createVertex(5, 0, 0, 0, g);
  mEntity *tris[4] = {mesh.createFaceWithVertices(1, 2, 5, g), mesh.createFaceWithVertices(2, 3, 5, g),
                      mesh.createFaceWithVertices(3, 4, 5, g), mesh.createFaceWithVertices(4, 1, 5, g)};
  Octree *o = Octree_KORA_Create(mesh.begin(2), mesh.end(2), 20);
  struct Case {
    double x, y;
    mEntity *in;
  };
  // Points on the sides of the exact square, and points beyond it by far
  // more than rounding (but within the element test's own tolerance).
  const Case cases[] = {
      {5.0, 1e-3, tris[1]},   {-1e-3, 5.0, tris[2]},   {-5.0, 1e-3, tris[3]},
      {1e-3, -5.0, tris[0]},  {5.0 + 1e-7, 0.5, nullptr}, {0.5, -5.0 - 1e-7, nullptr},
  };
  for (const Case &c : cases) {
    double p[3] = {c.x, c.y, 0.0};
    EXPECT_EQ(Octree_Search(p, o), c.in) << c.x << " " << c.y;
    std::vector<void *> all;
    Octree_SearchAllLeaves(p, o, all);
    EXPECT_EQ(all.size(), c.in ? 1u : 0u) << c.x << " " << c.y;
  }
  Octree_Delete(o);
}
