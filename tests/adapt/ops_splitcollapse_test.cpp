// The split-collapse operator on the ring of four tetrahedra around an edge.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "MT_mark.h"
#include "SplitCollapsMod.h"
#include "driver_fixtures.h"
#include "ops_fixtures.h"

using namespace opstest;

namespace {

const double ringVolume = 1.1 * 2.0 / 3.0;  // (1 + cx) * 2 / 3 with cx = 0.1

pVertex vertexAt(pMesh m, double x, double y, double z) {
  pVertex found = nullptr;
  VIter it = M_vertexIter(m);
  while (pVertex v = VIter_next(it)) {
    double p[3];
    V_coord(v, p);
    if (p[0] == x && p[1] == y && p[2] == z) found = v;
  }
  VIter_delete(it);
  return found;
}

TEST(SplitCollapse, KeepsTheOppositeVertexOnOneModelEntity) {
  Ring4 ring(0.1);
  int bad = 0;
  ASSERT_NEAR(meshVolume(ring.mh.m, &bad), ringVolume, 1e-15);
  ASSERT_EQ(bad, 0);
  Measures ms(ring.mh.m);
  for (pVertex v : {ring.a, ring.b, ring.c, ring.p, ring.s, ring.q}) ms.field.setSize(v, 1.0);
  metric* cMetric = ms.field.getMetric(ring.c);

  SplitCollapsMod op(ring.mh.m, &ms.field, &ms.shape, &ms.length, &ms.results);
  EXPECT_EQ(op.type(), SPLITCOLLAPSE);
  op.reset(ring.axis(), ring.face());
  EXPECT_EQ(op.getSplitEdge(), ring.axis());
  EXPECT_EQ(op.getFace(), ring.face());
  ASSERT_EQ(op.topoCheck(), 1);
  EXPECT_EQ(op.getVertex(), ring.c);
  ASSERT_EQ(op.geomCheck(), 1);
  EXPECT_GT(ms.results.worstShape, 0.0);
  EXPECT_LT(ms.results.worstShape, 1.0);

  // From c = (0.1,0,0) to the vertices opposite the axis in its other faces:
  // p and q at squared length 1.01, s at 1.21. The ratios are not written.
  ms.results.largestRatio = 7;
  EXPECT_EQ(op.sizeCheck(), 1);
  EXPECT_NEAR(ms.results.longest, 1.21, 1e-12);
  EXPECT_NEAR(ms.results.shortest, 1.01, 1e-12);
  EXPECT_EQ(ms.results.largestRatio, 7);

  pPList affected = nullptr;
  op.getAffectedRgns(&affected);
  EXPECT_EQ(PList_size(affected), 4);
  PList_delete(affected);

  // A copy made after the checks applies while the original is re-aimed.
  SplitCollapsMod copy(op);
  op.reset(nullptr, nullptr);
  Calls calls;
  copy.callback = Calls::record;
  copy.userData = &calls;
  EXPECT_EQ(copy.apply(), 1);
  // The split makes eight regions of four; the collapse of its vertex onto c
  // removes the four halves of the face's regions and rebuilds the other four.
  ASSERT_EQ(calls.kinds.size(), 2u);
  EXPECT_EQ(calls.kinds[0], EDGESPLIT);
  EXPECT_EQ(calls.oldCounts[0], 4);
  EXPECT_EQ(calls.newCounts[0], 8);
  EXPECT_EQ(calls.kinds[1], ECOLLAPSE);
  EXPECT_EQ(calls.oldCounts[1], 8);
  EXPECT_EQ(calls.newCounts[1], 4);
  expectEveryRegionReportedAsIs(calls, ring.mh.m);

  EXPECT_EQ(ring.axis(), nullptr);
  EXPECT_EQ(M_numVertices(ring.mh.m), 6);
  EXPECT_EQ(M_numRegions(ring.mh.m), 4);
  EXPECT_EQ(ms.field.getMetric(ring.c), cMetric);
  double x[3];
  V_coord(ring.c, x);
  adapttest::expectVec(x, 0.1, 0, 0, 0);
  EXPECT_NEAR(meshVolume(ring.mh.m, &bad), ringVolume, 1e-15);
  EXPECT_EQ(bad, 0);
}

TEST(SplitCollapse, OnAModelEdgeTheSplitVertexTakesThePlaceAndMetric) {
  Ring4 ring(0.1);
  pGEntity gEdge = ring.mh.m->getGEntity(1, 1), gFace = ring.mh.m->getGEntity(1, 2);
  E_setWhatIn(ring.axis(), gEdge);
  F_setWhatIn(ring.face(), gFace);
  V_setWhatIn(ring.c, gFace);
  Measures ms(ring.mh.m);
  ms.field.setSize(ring.c, 0.7);
  metric* cMetric = ms.field.getMetric(ring.c);

  SplitCollapsMod op(ring.mh.m, &ms.field, &ms.shape, &ms.length, &ms.results);
  op.reset(ring.axis(), ring.face());
  EXPECT_EQ(op.topoCheck(), 0);  // c lies deeper in the model than the edge
  op.setSnap();
  ASSERT_EQ(op.topoCheck(), 1);
  ASSERT_EQ(op.geomCheck(), 1);
  Calls calls;
  op.callback = Calls::record;
  op.userData = &calls;
  EXPECT_EQ(op.apply(), 1);

  // c had no region outside the face's two: the collapse rebuilds nothing, and
  // the regions the split reported keep their shape.
  ASSERT_EQ(calls.kinds.size(), 2u);
  EXPECT_EQ(calls.kinds[0], EDGESPLIT);
  EXPECT_EQ(calls.kinds[1], ECOLLAPSE);
  EXPECT_EQ(calls.oldCounts[1], 4);
  EXPECT_EQ(calls.newCounts[1], 0);
  expectEveryRegionReportedAsIs(calls, ring.mh.m);

  pVertex made = vertexAt(ring.mh.m, 0.1, 0, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, ring.c);
  EXPECT_EQ(V_whatIn(made), gEdge);
  EXPECT_EQ(ms.field.getMetric(made), cMetric);  // handed over, not copied
  EXPECT_EQ(M_numVertices(ring.mh.m), 6);
  EXPECT_EQ(M_numRegions(ring.mh.m), 4);
  int bad = 0;
  EXPECT_NEAR(meshVolume(ring.mh.m, &bad), ringVolume, 1e-15);
  EXPECT_EQ(bad, 0);
}

TEST(SplitCollapse, RefusalsLeaveTheMeshAsItWas) {
  Ring4 ring(0.1);
  Measures ms(ring.mh.m);
  const Snapshot before(ring.mh.m);
  SplitCollapsMod op(ring.mh.m, &ms.field, &ms.shape, &ms.length, &ms.results);

  // An edge that does not bound the face.
  op.reset(E_exists(ring.p, ring.a), ring.face());
  EXPECT_EQ(op.topoCheck(), 0);

  // The face's model entity is neither the vertex's nor the edge's.
  pGEntity gFace = ring.mh.m->getGEntity(1, 2), gRegion = ring.mh.m->getGEntity(1, 3);
  op.reset(ring.axis(), ring.face());
  F_setWhatIn(ring.face(), gFace);
  EXPECT_EQ(op.topoCheck(), 0);
  // An interior vertex with the edge on a model face is refused unless snapping.
  E_setWhatIn(ring.axis(), gFace);
  V_setWhatIn(ring.c, gRegion);
  EXPECT_EQ(op.topoCheck(), 0);
  op.setSnap();
  EXPECT_EQ(op.topoCheck(), 1);
  // Constraints on the edge or on the vertex.
  EN_constrain(4, ring.c);
  EXPECT_EQ(op.topoCheck(), 0);

  // A threshold above what the new tetrahedra reach.
  meanRatio strict(&ms.field, 0.99);
  SplitCollapsMod demanding(ring.mh.m, &ms.field, &strict, &ms.length, &ms.results);
  demanding.reset(ring.axis(), ring.face());
  EXPECT_EQ(demanding.geomCheck(), 0);
  // With p moved across the plane of the axis the new tetrahedra turn over;
  // p comes back.
  const double across[3] = {0, -2, 0};
  SplitCollapsMod moving(ring.mh.m, &ms.field, &ms.shape, &ms.length, &ms.results, ring.p, across);
  moving.reset(ring.axis(), ring.face());
  EXPECT_EQ(moving.geomCheck(), 0);
  EXPECT_EQ(moving.sizeCheck(), 1);
  before.expectSame(ring.mh.m);
}

// A flat tetrahedron on the model boundary, as the sliver pass meets them at
// the edges of a box whose walls are one model face. The convex hull of
// a = (0,0,0), b = (1,0,0), c = (1/2,1,0), d = (1/2,-1,h) and p = (1/2,0,1),
// of volume 1/3 for every h >= 0: its faces (a,b,c) and (a,b,d) lie on model
// face 11, bent along a b by the rise h of d, the four faces at p on model
// face 12. Alone, the sliver (a,b,c,d) is the only region at a b, under the
// regions (a,d,c,p) and (b,c,d,p). Otherwise a vertex x = (1/2,0,1/64) over
// a b cones the hull's six faces: the sliver (a,b,c,x) shares a b with the
// flat (a,b,x,d) only. The split-collapse of a b onto c removes the sliver.
std::string boundarySliver(bool alone, double h) {
  std::ostringstream s;
  s.precision(17);
  s << "$NOD\n" << (alone ? 5 : 6) << "\n1 0 0 0\n2 1 0 0\n3 0.5 1 0\n4 0.5 -1 " << h << "\n5 0.5 0 1\n";
  if (!alone) s << "6 0.5 0 0.015625\n";
  s << "$ENDNOD\n$ELM\n";
  const char* tets = alone ? "1 4 100 100 4 1 2 3 4\n2 4 100 100 4 1 4 3 5\n3 4 100 100 4 2 3 4 5\n"
                           : "1 4 100 100 4 1 2 3 6\n2 4 100 100 4 1 2 6 4\n3 4 100 100 4 1 6 3 5\n"
                             "4 4 100 100 4 2 3 6 5\n5 4 100 100 4 1 4 6 5\n6 4 100 100 4 2 6 4 5\n";
  s << (alone ? 9 : 12) << "\n" << tets;
  const int n = alone ? 3 : 6;
  const int tris[6][3] = {{1, 2, 3}, {1, 2, 4}, {1, 3, 5}, {1, 4, 5}, {2, 3, 5}, {2, 4, 5}};
  for (int i = 0; i < 6; ++i)
    s << n + i + 1 << " 2 " << (i < 2 ? 11 : 12) << ' ' << (i < 2 ? 11 : 12) << " 3 " << tris[i][0] << ' '
      << tris[i][1] << ' ' << tris[i][2] << '\n';
  s << "$ENDELM\n";
  return s.str();
}

// Area of the faces classified on g.
double areaOn(pMesh m, pGEntity g) {
  double sum = 0.0;
  FIter it = M_faceIter(m);
  while (pFace f = FIter_next(it))
    if (F_whatIn(f) == g) sum += drivertest::Changes::area(f);
  FIter_delete(it);
  return sum;
}

// Where the boundary is flat (h = 0) the split-collapse keeps the volume and
// the boundary: faces classified on model face 11 take the place of (a,b,c)
// and (a,b,d), the faces (a,c,d) and (c,b,d) of the sliver's neighbours, or
// of the halves of (a,b,x,d). Where the boundary bends at a b the sliver's
// volume h/6 would go with it, the bend cut off: refused. Each case ends
// with volume 1/3, no element flat or turned over, every face bounded by one
// region on a model face or by two inside, and the areas on the two model
// faces as they were (on 11: 1/2 + |(a,b,d)| = 1/2 + sqrt(1 + h^2) / 2; on
// 12: |(a,c,p)| + |(b,c,p)| = sqrt(3/2) and |(a,d,p)| + |(b,d,p)| =
// sqrt(5/4 + (1 - h)^2 / 4)).
TEST(SplitCollapse, ABoundarySliverGoesOnlyWithTheBoundaryAndVolumeKept) {
  const double h = 1.0 / 64;
  struct Case {
    bool alone;
    double h;
    int geom;
  } cases[] = {{false, 0.0, 1}, {false, h, 0}, {true, 0.0, 1}, {true, h, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.alone ? "alone" : "beside a region") + (c.h > 0 ? ", bent" : ", flat"));
    testing::internal::CaptureStdout();  // the flat sliver's vertices, printed when it is made
    drivertest::LoadedMesh mesh(boundarySliver(c.alone, c.h));
    testing::internal::GetCapturedStdout();
    pMesh m = mesh.m;
    pGEntity g11 = static_cast<mMesh*>(m)->getGEntity(11, 2), g12 = static_cast<mMesh*>(m)->getGEntity(12, 2);
    pVertex a = vertexAt(m, 0, 0, 0), b = vertexAt(m, 1, 0, 0), v = vertexAt(m, 0.5, 1, 0);
    ASSERT_TRUE(a && b && v && g11 && g12);
    const double on11 = 0.5 + 0.5 * std::sqrt(1 + c.h * c.h);
    const double on12 = std::sqrt(1.5) + std::sqrt(1.25 + 0.25 * (1 - c.h) * (1 - c.h));
    ASSERT_NEAR(areaOn(m, g12), on12, 1e-15);
    ASSERT_NEAR(areaOn(m, g11), on11, 1e-15);
    Measures ms(m);
    VIter it = M_vertexIter(m);
    while (pVertex w = VIter_next(it)) ms.field.setSize(w, 1.0);
    VIter_delete(it);

    SplitCollapsMod op(m, &ms.field, &ms.shape, &ms.length, &ms.results);
    op.reset(E_exists(a, b), F_exists(0, a, b, v, nullptr));
    const Snapshot before(m);
    ASSERT_EQ(op.topoCheck(), 1);
    const int geom = op.geomCheck();
    EXPECT_EQ(geom, c.geom);
    if (geom) {
      EXPECT_EQ(op.apply(), 1);
      EXPECT_EQ(E_exists(a, b), nullptr);
    } else {
      before.expectSame(m);
    }
    const drivertest::MeshReport r = drivertest::inspect(m, 3, drivertest::ModelPlanes(m));
    EXPECT_NEAR(r.volume, 1.0 / 3, 1e-15);
    EXPECT_EQ(r.inverted, 0);
    EXPECT_EQ(r.badFaceUses, 0);
    EXPECT_NEAR(areaOn(m, g11), on11, 1e-15);
    EXPECT_NEAR(areaOn(m, g12), on12, 1e-15);
  }
}

TEST(SplitCollapse, WithoutAFieldTheSizeCheckOnlyWarns) {
  Ring4 ring(0.1);
  Measures ms(ring.mh.m);
  SplitCollapsMod op(ring.mh.m, nullptr, &ms.shape, &ms.length, &ms.results);
  op.reset(ring.axis(), ring.face());
  ASSERT_EQ(op.topoCheck(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(op.sizeCheck(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: NULL metric field (sizeCheck)");
  EXPECT_EQ(ms.results.longest, 0);
  EXPECT_EQ(ms.results.shortest, 99999999);
}

}  // namespace
