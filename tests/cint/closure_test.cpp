// Closure queries: a simplex holds in its closure exactly the entities whose
// vertices are all its own, whether its lower lists are stored or made from
// its vertices for the asking.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cint_fixtures.h"

using namespace KORA;
using namespace cinttest;

namespace {

std::vector<mEntity *> verticesOf(mEntity *e) {
  std::vector<mEntity *> v;
  if (e->getLevel() == 0) return {e};
  for (int i = 0; i < e->size(0); ++i) v.push_back(e->get(0, i));
  return v;
}

// Every entity of a lower level of the mesh, against every element of the
// given level; returns the number of pairs in closure.
int checkAll(mMesh *m, int level) {
  int inside = 0;
  for (auto it = m->begin(level); it != m->end(level); ++it) {
    mEntity *e = *it;
    const std::vector<mEntity *> own = verticesOf(e);
    for (int d = 0; d < level; ++d)
      for (auto jt = m->begin(d); jt != m->end(d); ++jt) {
        mEntity *x = *jt;
        const std::vector<mEntity *> xv = verticesOf(x);
        const bool expected =
            std::all_of(xv.begin(), xv.end(), [&](mEntity *v) { return std::count(own.begin(), own.end(), v) > 0; });
        const int got = level == 3 ? R_inClosure(e, x) : level == 2 ? F_inClosure(e, x) : E_inClosure(e, x);
        EXPECT_EQ(got, expected ? 1 : 0) << "level " << level << " entity " << e->getId() << " sub " << x->getId()
                                         << " of level " << d;
        inside += got;
      }
  }
  return inside;
}

TEST(CintClosure, SubEntitiesAreThoseOfTheSimplexVertices) {
  {
    // Four tetrahedra with their lower lists stored: each holds 4 faces, 6
    // edges and 4 vertices.
    Star3D s;
    EXPECT_EQ(checkAll(s.m, 3), 4 * (4 + 6 + 4));
    EXPECT_EQ(checkAll(s.m, 2), 10 * (3 + 3));
    EXPECT_EQ(checkAll(s.m, 1), 10 * 2);  // the five vertices pairwise
  }
  {
    // Tetrahedra that store only their vertices: faces and edges are made
    // from them for the question, and nothing made is kept.
    MeshHolder h;
    pGEntity r = h.m->getGEntity(1, 3);
    pVertex p[5];
    const double c[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int k = 0; k < 5; ++k) p[k] = h.vertex(c[k][0], c[k][1], c[k][2], r);
    h.m->createTetWithVertices(V(p[0]), V(p[1]), V(p[2]), V(p[3]), r);
    h.m->createTetWithVertices(V(p[4]), V(p[1]), V(p[2]), V(p[3]), r);
    EXPECT_EQ(checkAll(h.m, 3), 2 * 4);
    const int faces = h.m->size(2), edges = h.m->size(1);
    EXPECT_EQ(checkAll(h.m, 3), 2 * 4);
    EXPECT_EQ(h.m->size(2), faces);
    EXPECT_EQ(h.m->size(1), edges);
  }
  {
    // Triangles made from their edges.
    Star2D s;
    EXPECT_EQ(checkAll(s.m, 2), 4 * (3 + 3));
    EXPECT_EQ(checkAll(s.m, 1), 8 * 2);
  }
}

}  // namespace
