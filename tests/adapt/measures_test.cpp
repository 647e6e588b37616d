// Shape and size measures in the metric, and the shape ratings of the local
// modification protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AdaptUtil.h"
#include "LocMeshMod.h"
#include "MT_geometry.h"
#include "adapt_fixtures.h"
#include "measures.h"
#include "metricField.h"

using namespace adapttest;

namespace {

// Regular tetrahedron of edge 2 sqrt(2), positively oriented.
const double regular[4][3] = {{1, 1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, 1}};
const double unitTet[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The points mapped by x -> R diag(s) x + shift.
void stretch(const double in[][3], int n, const double s[3], const double R[3][3], double out[][3]) {
  for (int p = 0; p < n; ++p)
    for (int i = 0; i < 3; ++i) {
      out[p][i] = 7.0 * i - 3.0;
      for (int j = 0; j < 3; ++j) out[p][i] += R[j][i] * s[j] * in[p][j];
    }
}

TEST(ShapeMeasure, RegularElementsRateOneAndKeepItUnderAMatchingMetric) {
  meanRatio mr(nullptr, 0.05);
  double v = 0;
  EXPECT_EQ(mr.get(regular, nullptr, &v), 1);
  EXPECT_NEAR(v, 1.0, 1e-14);

  const double tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}};
  const double up[3] = {0, 0, 1};
  EXPECT_EQ(mr.get2D(tri, up, nullptr, &v), 1);
  EXPECT_NEAR(v, 1.0, 1e-14);

  // Stretch the elements by the sizes along a turned frame: regular in the
  // metric of those sizes and that frame, isotropic or not.
  const double c = std::cos(0.3), s = std::sin(0.3);
  const double frame[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  const double sizes[][3] = {{3, 3, 3}, {0.001, 0.001, 0.001}, {1, 2, 3}, {0.5, 40, 7}};
  for (const auto& h : sizes) {
    const metric m(frame, h);
    // The construction sorts the sizes; stretch along the sorted frame.
    double xt[4][3], xr[3][3];
    stretch(regular, 4, m.h, m.e, xt);
    stretch(tri, 3, m.h, m.e, xr);
    EXPECT_EQ(mr.get(xt, &m, &v), 1);
    EXPECT_NEAR(v, 1.0, 1e-12) << h[0] << " " << h[1] << " " << h[2];
    const metric iso(h[0]);
    const double hh[3] = {h[0], h[0], h[0]};
    stretch(tri, 3, hh, identity, xr);
    EXPECT_EQ(mr.get2D(xr, nullptr, &iso, &v), 1);
    EXPECT_NEAR(v, 1.0, 1e-12);
    // The same stretched tetrahedron measured without the metric is worse.
    if (h[0] != h[2]) {
      mr.get(xt, nullptr, &v);
      EXPECT_LT(v, 0.99);
    }
  }
}

TEST(ShapeMeasure, InvertedFlatAndWrongWayElements) {
  meanRatio mr(nullptr, 0.05);
  const double inverted[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  double v = 1;
  EXPECT_EQ(mr.get(inverted, nullptr, &v), 0);
  EXPECT_DOUBLE_EQ(v, -1.0);  // six times the signed volume
  const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  EXPECT_EQ(mr.get(flat, nullptr, &v), 0);
  EXPECT_DOUBLE_EQ(v, 0.0);
  meanRatio zero(nullptr, 0.0);
  EXPECT_EQ(zero.get(flat, nullptr, &v), 1);  // valid only for a threshold of 0

  const double tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const double down[3] = {0, 0, -1};
  size sz(nullptr, 0.0);
  EXPECT_EQ(mr.get2D(tri, down, nullptr, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(sz.get2D(tri, down, nullptr, &v), 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(mr.get2D(tri, nullptr, nullptr, &v), 1);  // no normal: orientation untested
  EXPECT_NEAR(v, 48 * 0.25 / 16, 1e-15);               // right isosceles: 3/4

  // A rating equal to the threshold is valid.
  meanRatio at(nullptr, 0.75);
  EXPECT_EQ(at.get2D(tri, nullptr, nullptr, &v), 1);
}

TEST(SizeMeasure, VolumeAreaAndSquaredLengthsInTheMetric) {
  size sz(nullptr, 0.0);
  double v = 0;
  EXPECT_EQ(sz.get(unitTet, nullptr, &v), 1);
  EXPECT_NEAR(v, 1.0 / 6.0, 1e-15);
  const metric half(0.5);
  EXPECT_EQ(sz.get(unitTet, &half, &v), 1);
  EXPECT_NEAR(v, 8.0 / 6.0, 1e-14);

  const double tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  EXPECT_NEAR(AdaptUtil::F_areaM(nullptr, tri), 0.25, 1e-15);
  EXPECT_NEAR(AdaptUtil::F_areaM(&half, tri), 4.0, 1e-14);
  size tiny(nullptr, 0.4);  // compares the squared area with the squared threshold
  EXPECT_EQ(tiny.get2D(tri, nullptr, nullptr, &v), 1);

  lengthSquare ls(nullptr, 1.4, 0.6);
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, c[3] = {1.4, 0, 0};
  const metric m1(1.0), m2(2.0);
  EXPECT_EQ(ls.get(a, b, &m1, &m2, &v), 0);
  EXPECT_NEAR(v, 1.5 * 1.5, 1e-15);  // mean of the lengths 2 and 1, squared
  EXPECT_EQ(ls.get(a, b, &m1, nullptr, &v), 0);
  EXPECT_DOUBLE_EQ(v, 4.0);  // one metric missing: plain Euclidean
  EXPECT_EQ(ls.get(a, c, nullptr, nullptr, &v), 1);  // on the upper bound
  const double vec[3] = {0, 0, 1.2};
  EXPECT_EQ(ls.get(vec, &m2, &v), 1);
  EXPECT_NEAR(v, 0.36, 1e-15);  // on the lower bound
}

TEST(ShapeMeasure, UnitTetrahedronAsARegion) {
  MeshHolder mh;
  pRegion r = mh.tet(unitTet);
  EXPECT_NEAR(R_volume(r), 1.0 / 6.0, 1e-15);
  EXPECT_NEAR(R_aspectRatio(r), std::sqrt(6.0), 1e-13);
  EXPECT_NEAR(R_edgLenRatio(r), std::sqrt(2.0), 1e-14);
  size sz(nullptr, 0.0);
  double v = 0;
  EXPECT_EQ(sz.get(r, &v), 1);
  EXPECT_NEAR(v, 1.0 / 6.0, 1e-15);
  // Mean ratio cubed: 432 V6^2 / S^3 with V6 = 1 and S = 3 + 3 x 2 = 9.
  meanRatio mr(nullptr, 0.05);
  EXPECT_EQ(mr.get(r, &v), 1);
  EXPECT_NEAR(v, 432.0 / 729.0, 1e-14);
}

TEST(ShapeMeasure, RegionRatingUsesEachVertexMetricUntilOneIsMissing) {
  MeshHolder mh;
  pRegion r = mh.tet(regular);
  meanRatio euclid(nullptr, 0.05);
  double v = 0;
  EXPECT_EQ(euclid.get(r, &v), 1);
  EXPECT_NEAR(v, 1.0, 1e-14);

  metricField field(mh.m);
  meanRatio mr(&field, 0.05);
  pPList verts = R_vertices(r);
  // No metric at any vertex: one Euclidean rating.
  EXPECT_EQ(mr.get(r, &v), 1);
  EXPECT_NEAR(v, 1.0, 1e-14);
  // Metrics at the vertices: the smallest rating of the four.
  const double h[3] = {1, 1, 4};
  for (int i = 0; i < 4; ++i) field.setSize(static_cast<pVertex>(PList_item(verts, i)), 3.0);
  field.setMetric(static_cast<pVertex>(PList_item(verts, 2)), identity, h);
  double squashed;
  mr.get(regular, field.getMetric(static_cast<pVertex>(PList_item(verts, 2))), &squashed);
  EXPECT_EQ(mr.get(r, &v), squashed >= 0.05);
  EXPECT_NEAR(v, squashed, 1e-14);
  EXPECT_LT(v, 0.99);
  PList_delete(verts);

  // The worst shape around a vertex is that of its one region.
  EXPECT_NEAR(AdaptUtil::V_worstShp(&mr, M_vertex(mh.m, 0)), v, 1e-14);
}

// A face is rated in each vertex metric, the smallest rating kept. The
// equilateral triangle stretched four times along one axis is regular in
// the metric of that stretch (rating 1); in an isotropic metric of any size
// it keeps its Euclidean rating, 48 A^2 / (sum of squared edges)^2 with
// A = sqrt 3 and a sum of 16 + 2 * 4.75 = 25.5: 144 / 650.25. A needle too
// flat for its size rates 0 in any metric.
TEST(ShapeMeasure, FaceRatingIsTheSmallestOverItsVertexMetrics) {
  const double x[3][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, 2 * std::sqrt(3.0), 0}};
  const double h[3] = {1, 4, 1};  // sizes along x, y and z
  for (int matching = 0; matching < 3; ++matching) {
    SCOPED_TRACE(matching);
    MeshHolder mh;
    pVertex v[3];
    for (int i = 0; i < 3; ++i) v[i] = mh.vertex(x[i][0], x[i][1], x[i][2]);
    pFace f = mh.face(mh.edge(v[0], v[1]), mh.edge(v[1], v[2]), mh.edge(v[2], v[0]));
    metricField field(mh.m);
    const double sizes[3] = {0.3, 7.0, 0.01};
    for (int i = 0; i < 3; ++i) field.setSize(v[i], sizes[i]);
    field.setMetric(v[matching], identity, h);
    meanRatio mr(&field, 0.05);
    double r = 0.0;
    EXPECT_EQ(mr.get2D(f, &r), 1);
    EXPECT_NEAR(r, 144.0 / 650.25, 1e-13);
    // The smallest of the ratings of the points in each vertex metric, to
    // the bit, and the matching metric's rating is 1.
    double fx[3][3], least = 2.0;
    for (int i = 0; i < 3; ++i) V_coord(F_vertex(f, i), fx[i]);
    for (int i = 0; i < 3; ++i) {
      double ri = 0.0;
      EXPECT_EQ(mr.get2D(fx, nullptr, field.getMetric(F_vertex(f, i)), &ri), 1);
      if (F_vertex(f, i) == v[matching]) {
        EXPECT_NEAR(ri, 1.0, 1e-13);
      }
      least = std::min(least, ri);
    }
    EXPECT_EQ(r, least);
  }
  MeshHolder mh;
  pVertex v[3] = {mh.vertex(0, 0, 0), mh.vertex(1, 0, 0), mh.vertex(2, 1e-9, 0)};
  pFace needle = mh.face(mh.edge(v[0], v[1]), mh.edge(v[1], v[2]), mh.edge(v[2], v[0]));
  metricField field(mh.m);
  for (pVertex p : v) field.setSize(p, 0.5);
  meanRatio mr(&field, 0.05);
  double r = 1.0;
  EXPECT_EQ(mr.get2D(needle, &r), 0);
  EXPECT_EQ(r, 0.0);
}

// A triangle rated in three vertex metrics at once: each entry is get2D's
// rating in that metric, to the bit, with its validity; an entry whose metric
// is null is left as it was.
TEST(ShapeMeasure, TriangleRatedInEachMetricAtOnceAsOneByOne) {
  const double c = std::cos(0.3), s = std::sin(0.3);
  const double frame[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
  const double sizes[3] = {0.5, 4.0, 1.0};
  metric turned(frame, sizes), iso(0.7);
  const double tri[3][3] = {{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}};
  double regularInTurned[3][3];
  stretch(tri, 3, turned.h, turned.e, regularInTurned);
  const double flat[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 1e-12, 0}};
  const double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  metric* const a = &turned;
  metric* const b = &iso;
  struct Case {
    const char* name;
    const double (*x)[3];
    const double* normal;
    metric* ms[3];
    double expectFirst;  // the first entry's rating, or -1 to skip
  };
  const Case cases[] = {
      {"regular in the turned metric", regularInTurned, nullptr, {a, b, nullptr}, 1.0},
      {"a null metric first", regularInTurned, nullptr, {nullptr, b, a}, -1.0},
      {"against the normal", tri, down, {a, b, a}, 0.0},
      {"flat", flat, up, {b, a, b}, 0.0},
      {"equilateral, isotropic", tri, up, {b, b, nullptr}, 1.0},
  };
  meanRatio mr(nullptr, 0.05);
  size sz(nullptr, 0.0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (shapeMeasure* measure : {static_cast<shapeMeasure*>(&mr), static_cast<shapeMeasure*>(&sz)}) {
      double at[3] = {-7, -7, -7};
      int ok[3] = {-7, -7, -7};
      measure->get2DInEach(k.x, k.normal, k.ms, at, ok);
      for (int i = 0; i < 3; ++i) {
        if (!k.ms[i]) {
          EXPECT_EQ(at[i], -7.0);
          EXPECT_EQ(ok[i], -7);
          continue;
        }
        double one = -1.0;
        EXPECT_EQ(ok[i], measure->get2D(k.x, k.normal, k.ms[i], &one));
        EXPECT_EQ(at[i], one);
      }
    }
    // The mean ratio of the first entry from geometry: 1 for the triangle
    // regular in its metric, 0 when flat or turned against the normal.
    if (k.expectFirst >= 0.0) {
      double at[3] = {0, 0, 0};
      int ok[3] = {0, 0, 0};
      mr.get2DInEach(k.x, k.normal, k.ms, at, ok);
      EXPECT_NEAR(at[0], k.expectFirst, 1e-12);
      EXPECT_EQ(ok[0], k.expectFirst > 0.0 ? 1 : 0);
    }
  }
}

// An operator that changes nothing, for the rating rules of the protocol.
struct NoChange : LocMeshMod {
  using LocMeshMod::LocMeshMod;
  int topoCheck() override { return 1; }
  int geomCheck() override { return 1; }
  int sizeCheck() override { return 1; }
  void getAffectedRgns(pPList* out) override { *out = PList_new(); }
  int apply() override { return 1; }
  int apply(pPList*) override { return 1; }
  modType type() override { return VERTEXMOTION; }
};

TEST(LocalModification, RelaxedShapeAcceptsAnyPositiveRating) {
  meanRatio mr(nullptr, 0.5);
  lengthSquare ls(nullptr, 1.4, 0.6);
  EvalResults res;
  EXPECT_EQ(res.worstShape, 99999999);
  EXPECT_EQ(res.shortest, 99999999);
  NoChange op(nullptr, nullptr, &mr, &ls, &res);
  EXPECT_EQ(op.callback, nullptr);
  EXPECT_EQ(op.relaxedShape, 0);
  EXPECT_EQ(op.motionVertex, nullptr);
  // A poor but positive tetrahedron (rating below 0.5), then a flat one.
  const double poor[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0.05}};
  const double flat[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  metric* none[4] = {nullptr, nullptr, nullptr, nullptr};
  double v;
  EXPECT_EQ(op.getShape(poor, none, &v), 0);
  op.relaxedShape = 1;
  EXPECT_EQ(op.getShape(poor, none, &v), 1);
  EXPECT_GT(v, 0.0);
  EXPECT_LT(v, 0.5);
  EXPECT_EQ(op.getShape(flat, none, &v), 0);

  // With metrics: the worst of the ratings in each non-null one.
  op.relaxedShape = 0;
  const double h[3] = {1, 1, 4};
  metric iso(1.0), squash(identity, h);
  metric* some[4] = {nullptr, &iso, nullptr, &squash};
  double inIso, inSquash;
  mr.get(regular, &iso, &inIso);
  mr.get(regular, &squash, &inSquash);
  meanRatio low(nullptr, 0.0);
  NoChange op2(nullptr, nullptr, &low, &ls, &res);
  EXPECT_EQ(op2.getShape(regular, some, &v), 1);
  EXPECT_NEAR(v, std::min(inIso, inSquash), 1e-14);
  EXPECT_EQ(op2.type(), 3);

  const double target[3] = {1, 2, 3};
  NoChange moving(nullptr, nullptr, &mr, &ls, &res, reinterpret_cast<pVertex>(&iso), target);
  expectVec(moving.motionTarget, 1, 2, 3);
}

}  // namespace
