// The thresholds of the adaptation driver's passes on small meshes whose
// metric lengths are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "ConformalAdapter.h"
#include "EdgeCollapsMod.h"
#include "LocMeshMod.h"
#include "mMeshEntityContainer.h"
#include "MT_vector.h"
#include "driver_fixtures.h"
#include "meshTemplate.h"

using namespace drivertest;

namespace {

// Every vertex gets the isotropic size h.
void setUniform(metricField& field, pMesh m, double h) {
  VIter it = M_vertexIter(m);
  while (pVertex v = VIter_next(it)) field.setSize(v, h);
  VIter_delete(it);
}

// A driver with the measures a run makes, for calling one pass on its own.
struct PassDriver {
  metricField field;
  ConformalAdapter driver;
  std::unique_ptr<shapeMeasure> shape;
  lengthSquare length;
  EvalResults results;
  PassDriver(pMesh m, double h, shapeMeasure* shp = nullptr)
      : field(m), driver(m, &field, 0, 0), shape(shp ? shp : new meanRatio(&field, 0.05)), length(&field, 1.4, 0.6) {
    setUniform(field, m, h);
    driver.shpMeasure = shape.get();
    driver.sizMeasure = &length;
    driver.results = &results;
  }
  ~PassDriver() {
    driver.shpMeasure = nullptr;
    driver.sizMeasure = nullptr;
    driver.results = nullptr;
  }
  template <class F>
  std::string output(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};

std::string fmt(double x) {
  std::ostringstream s;
  s.precision(17);
  s << x;
  return s.str();
}

// A tetrahedron of unit edges and, at its vertex 1, a triangle that bounds
// no region (as a 3-D adaptation in the run left one), its edges 0.1 and
// 0.14 long, short in the size 1. A collapse that removes the triangle's
// vertex 5 or 6 passes the checks (no region around it to spoil) and is
// refused when applied (a vertex with faces but no regions in a mesh of
// regions). A refused collapse that was to remove a queued neighbour of the
// visited vertex left that neighbour in the queue without a mark, and the
// pass walked the queue for ever. The pass must end, its count matching the
// vertices it removed, the tetrahedron kept.
TEST(DriverCoarsening, CollapseRefusedWhenAppliedEndsThePass) {
  LoadedMesh mesh("$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n$ELM\n1\n1 4 100 100 4 1 2 3 4\n$ENDELM\n");
  KORA::mMesh* m = static_cast<KORA::mMesh*>(mesh.m);
  KORA::gEntity* g = m->getGEntity(100, 3);
  m->createVertex(5, -0.1, 0.0, 0.0, g);
  m->createVertex(6, -0.1, -0.1, 0.0, g);
  m->createEdge(1, 5, g);
  m->createEdge(5, 6, g);
  m->createEdge(6, 1, g);
  m->createFaceWithVertices(1, 5, 6, g);
  m->modifyState(2, 1);  // the new face keeps its own edges
  m->modifyState(0, 1);
  m->modifyState(1, 2);
  m->modifyState(0, 2);
  m->modifyState(0, 3);
  const int before = M_numVertices(mesh.m);
  PassDriver d(mesh.m, 1.0);
  const std::string out = d.output([&] { d.driver.coarsen_2(); });
  const std::string tail = " edge collapses are performed (coarsen)\n";
  ASSERT_GT(out.size(), tail.size());
  ASSERT_EQ(out.substr(out.size() - tail.size()), tail);
  const int collapses = std::stoi(out.substr(out.rfind('\n', out.size() - tail.size() - 1) + 1));
  EXPECT_EQ(M_numVertices(mesh.m), before - collapses);
  EXPECT_EQ(M_numRegions(mesh.m), 1);
}

// The hull of P (0,0,0), Q (1,0,0), W (0.5,1,0), R (0.5,-0.3,e) and U
// (0.5,0.3,1), R on the boundary, the interior vertex D = R + (0,d,d) joined
// to its six faces. The edge D R (d = 0.005) is the only short one in the
// size 1; the regions round it are thin, so a tenth of the worst shape at D
// is no bound. Collapsing D onto R moves the region D P Q W to R P Q W, of
// height e over P Q W.
std::string starNextTo(double e) {
  const double d = 0.005;
  const double x[6][3] = {{0, 0, 0},       {1.4, 0, 0}, {0.7, 1, 0}, {0.7, -0.3, e}, {0.7, 0.3, 1},
                          {0.7, -0.3 + d, e + d}};
  const int hull[6][3] = {{1, 2, 3}, {1, 4, 2}, {5, 1, 4}, {5, 4, 2}, {5, 2, 3}, {5, 3, 1}};
  std::ostringstream s;
  s << "$NOD\n6\n";
  for (int i = 0; i < 6; ++i) s << i + 1 << ' ' << fmt(x[i][0]) << ' ' << fmt(x[i][1]) << ' ' << fmt(x[i][2]) << '\n';
  s << "$ENDNOD\n$ELM\n12\n";
  for (int f = 0; f < 6; ++f) s << f + 1 << " 2 11 11 3 " << hull[f][0] << ' ' << hull[f][1] << ' ' << hull[f][2] << '\n';
  for (int f = 0; f < 6; ++f) {
    int v[4] = {6, hull[f][0], hull[f][1], hull[f][2]};
    double t[4][3];
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) t[i][k] = x[v[i] - 1][k];
    if (XYZ_volume(t) < 0) std::swap(v[2], v[3]);
    s << f + 7 << " 4 100 100 4 " << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << '\n';
  }
  s << "$ENDELM\n";
  return s.str();
}

// A collapse must not flatten a region it moves below what it was (and below
// a floor): with e = 0.004 the region R P Q W would be nearly flat and the
// collapse is refused; with e = 0.3 it is well shaped and the collapse is
// made. The volume, 1/6 + 0.05 (1 + e) (the tetrahedra U P Q W and U P R Q),
// is kept either way.
TEST(DriverCoarsening, CollapseNextToAShortEdgeMakesNoFlatRegion) {
  struct Case {
    double e;
    int collapses;
  };
  const Case cases[] = {{0.004, 0}, {0.3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e);
    LoadedMesh mesh(starNextTo(c.e));
    ASSERT_EQ(M_numRegions(mesh.m), 6);
    PassDriver d(mesh.m, 1.0);
    d.driver.keepDomain = 1;  // as in the run: R stays on the boundary
    const std::string out = d.output([&] { d.driver.coarsen_2(); });
    EXPECT_EQ(out, std::to_string(c.collapses) + " edge collapses are performed (coarsen)\n");
    EXPECT_EQ(M_numVertices(mesh.m), 6 - c.collapses);
    EXPECT_EQ(M_numRegions(mesh.m), 6 - 3 * c.collapses);
    // R P Q W, of volume e / 6, is there only when the collapse was made.
    double volume = 0.0;
    int rpqw = 0;
    RIter it = M_regionIter(mesh.m);
    while (pRegion r = RIter_next(it)) {
      volume += R_volume(r);
      rpqw += std::fabs(R_volume(r) - 0.7 * c.e / 3.0) < 1e-14;
    }
    RIter_delete(it);
    EXPECT_NEAR(volume, 0.7 / 3.0 + 0.07 * (1.0 + c.e), 1e-14);
    EXPECT_EQ(rpqw, c.collapses);
  }
}

// A hexagon of radius 0.75 around a centre vertex (inside a model face), its
// ring on one model edge, the ring vertex of angle 0 pulled in to (p, 0).
std::string fan(double p) {
  std::ostringstream s;
  const double c = 0.375, h = 0.75 * std::sqrt(3.0) / 2.0;
  s << "$NOD\n7\n1 0 0 0\n2 " << fmt(p) << " 0 0\n3 " << c << ' ' << fmt(h) << " 0\n4 " << -c << ' ' << fmt(h)
    << " 0\n5 -0.75 0 0\n6 " << -c << ' ' << fmt(-h) << " 0\n7 " << c << ' ' << fmt(-h) << " 0\n$ENDNOD\n$ELM\n12\n";
  for (int k = 0; k < 6; ++k) s << k + 1 << " 1 11 11 2 " << k + 2 << ' ' << (k + 1) % 6 + 2 << '\n';
  for (int k = 0; k < 6; ++k) s << k + 7 << " 2 100 100 3 1 " << k + 2 << ' ' << (k + 1) % 6 + 2 << '\n';
  s << "$ENDELM\n";
  return s.str();
}

// A diamond around O (0, 0) with the model vertex P (0.25, 0) and the far
// vertex W (-a, 0): collapsing O onto P makes the edge P W, whose squared
// length 2.25 (a = 1.25) is 1.44 times that of O W.
std::string diamond(double a) {
  std::ostringstream s;
  s << "$NOD\n5\n1 0 0 0\n2 0.25 0 0\n3 0 0.9 0\n4 " << fmt(-a) << " 0 0\n5 0 -0.9 0\n$ENDNOD\n$ELM\n9\n"
    << "1 15 1 1 1 2\n2 1 11 11 2 2 3\n3 1 11 11 2 3 4\n4 1 11 11 2 4 5\n5 1 11 11 2 5 2\n"
    << "6 2 100 100 3 1 2 3\n7 2 100 100 3 1 3 4\n8 2 100 100 3 1 4 5\n9 2 100 100 3 1 5 2\n$ENDELM\n";
  return s.str();
}

TEST(DriverCoarsening, ShortEdgeThresholdAndSizeRatioDecideExactly) {
  struct Case {
    std::string mesh;
    int collapses;
    const char* why;
  };
  const Case cases[] = {
      {fan(0.6), 0, "squared length exactly 0.36 is not short"},
      {fan(0.59375), 1, "squared length 0.3525 is short"},
      {diamond(1.25), 1, "new edge 2.25 > 1.96 at ratio exactly 1.44 passes"},
      {diamond(1.2243), 0, "new edge 2.17 > 1.96 at ratio 1.45 is refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LoadedMesh mesh(c.mesh);
    const int before = M_numVertices(mesh.m);
    Changes changes;
    PassDriver d(mesh.m, 1.0);
    d.driver.setCallback(&Changes::record, &changes);
    const std::string out = d.output([&] { d.driver.coarsen_2(); });
    EXPECT_EQ(out, std::to_string(c.collapses) + " edge collapses are performed (coarsen)\n");
    EXPECT_EQ(M_numVertices(mesh.m), before - c.collapses);
    EXPECT_EQ(changes.count(0), c.collapses);
    // The interior vertex went; the model vertex and the ring stay.
    VIter it = M_vertexIter(mesh.m);
    int interior = 0;
    while (pVertex v = VIter_next(it)) interior += V_whatInType(v) == 2;
    VIter_delete(it);
    EXPECT_EQ(interior, 1 - c.collapses);
  }
}

// Four separate triangles, bases along the x axis, apexes 1/64 above their
// middles, in the uniform size 1/16: the base of length 1 is 16 long in the
// metric (the longest edge), so the first pass marks the edges whose squared
// metric length exceeds 0.9 sqrt(16) = 3.6: that base (256), its two sides
// (64.06) and the base 0.125 (4.0), not the bases 0.1171875 (3.515625) and
// 0.09375 (2.25) although they exceed 1.96.
TEST(DriverPasses, FirstPassMarksAboveNineTenthsOfTheLongestRootLength) {
  std::ostringstream s;
  const double bases[4] = {1.0, 0.125, 0.1171875, 0.09375};
  s << "$NOD\n12\n";
  for (int i = 0; i < 4; ++i) {
    const double x = 2.0 * i;
    s << 3 * i + 1 << ' ' << x << " 0 0\n"
      << 3 * i + 2 << ' ' << fmt(x + bases[i]) << " 0 0\n"
      << 3 * i + 3 << ' ' << fmt(x + bases[i] / 2) << ' ' << fmt(1.0 / 64) << " 0\n";
  }
  s << "$ENDNOD\n$ELM\n4\n";
  for (int i = 0; i < 4; ++i) s << i + 1 << " 2 100 100 3 " << 3 * i + 1 << ' ' << 3 * i + 2 << ' ' << 3 * i + 3 << '\n';
  s << "$ENDELM\n";
  LoadedMesh mesh(s.str());
  metricField field(mesh.m);
  setUniform(field, mesh.m, 1.0 / 16);
  ConformalAdapter driver(mesh.m, &field, 0, 0);
  testing::internal::CaptureStdout();
  driver.run_2(1, 0, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n\nstart iteration 1:\n\nedge length range with respect to metric field: (4.000000 ~ "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n4 edges are tagged to be refined\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("start iteration 2"), std::string::npos) << "one pass at most";
}

// A shape measure that rates what the test says: listed faces and regions
// by the table, others 1; every element a candidate would make by one value.
class TableShape : public shapeMeasure {
 public:
  std::map<pEntity, double> table;
  double candidate = 1.0;
  explicit TableShape(double threshold) : shapeMeasure(nullptr, threshold) {}
  int get(const double[4][3], const metric*, double* v) override { return (*v = candidate) >= threshold; }
  int get(pRegion r, double* v) override { return (*v = lookup(r)) >= threshold; }
  int get2D(const double[3][3], const double*, const metric*, double* v) override {
    return (*v = candidate) >= threshold;
  }
  int get2D(pFace f, double* v) override { return (*v = lookup(f)) >= threshold; }

 private:
  double lookup(pEntity e) const {
    auto it = table.find(e);
    return it == table.end() ? 1.0 : it->second;
  }
};

// A face of the Gmsh square whose three vertices are inside the model face.
pFace interiorFace(pMesh m) {
  FIter it = M_faceIter(m);
  pFace found = nullptr;
  while (pFace f = FIter_next(it)) {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += V_whatInType(F_vertex(f, i)) == 2;
    if (n == 3) {
      found = f;
      break;
    }
  }
  FIter_delete(it);
  return found;
}

TEST(DriverSlivers, ShapeValueExactlyTwoThousandthsIsNotASliver) {
  for (double value : {0.002, std::nextafter(0.002, 0.0)}) {
    const int expected = value < 0.002 ? 1 : 0;
    {
      LoadedMesh mesh("square_tris.msh", true);
      auto* shape = new TableShape(0.0);
      shape->candidate = 0.0;  // no repair qualifies: the mesh stays as it is
      shape->table[interiorFace(mesh.m)] = value;
      PassDriver d(mesh.m, 1.0, shape);
      EXPECT_EQ(d.output([&] { d.driver.removeSliverFaces(); }),
                std::to_string(expected) + " sliver faces detected\n");
    }
    {
      LoadedMesh mesh("cube_ridges.msh", true);
      auto* shape = new TableShape(0.05);
      shape->candidate = 0.0;
      RIter it = M_regionIter(mesh.m);
      shape->table[RIter_next(it)] = value;
      RIter_delete(it);
      const int regions = M_numRegions(mesh.m);
      PassDriver d(mesh.m, 1.0, shape);
      EXPECT_EQ(d.output([&] { d.driver.removeSliverRegions(); }),
                std::to_string(expected) + " sliver regions detected\n");
      EXPECT_EQ(M_numRegions(mesh.m), regions);
    }
  }
}

// The sliver face s0 = 2^-10; every candidate rates c. A swap must beat
// 1.5 s0 strictly, a collapse at least equal 1.5 times the best so far.
TEST(DriverSlivers, SwapMustBeatOneAndAHalfStrictlyCollapseMayEqualIt) {
  const double s0 = std::ldexp(1.0, -10), bar = 1.5 * s0;
  struct Case {
    double candidate;
    int found;
    int kind;
  };
  const Case cases[] = {
      {bar, 1, ECOLLAPSE},                             // the swap ties and loses, a collapse ties and wins
      {bar * (1 + std::ldexp(1.0, -20)), 1, EDGESWAP},  // the swap wins; collapses would need 1.5 times more
      {bar * (1 - std::ldexp(1.0, -20)), 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.candidate / s0);
    LoadedMesh mesh("square_tris.msh", true);
    pFace sliver = interiorFace(mesh.m);
    ASSERT_NE(sliver, nullptr);
    auto* shape = new TableShape(0.0);
    shape->candidate = c.candidate;
    shape->table[sliver] = s0;
    PassDriver d(mesh.m, 1.0, shape);
    LocMeshMod* best = nullptr;
    pPList affected = nullptr;
    EXPECT_EQ(d.driver.handleSliverFace(sliver, s0, &best, &affected), c.found);
    if (!c.found) {
      EXPECT_EQ(best, nullptr);
      continue;
    }
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->type(), c.kind);
    // What the repair will remove: the faces of the deleted vertex, or of the
    // swapped edge; the sliver is among them.
    ASSERT_NE(affected, nullptr);
    EXPECT_TRUE(PList_inList(affected, sliver));
    PList_delete(affected);
    delete best;
  }
}

// A bipyramid over the unit square a (0,0,0), c (1,0,e), b (1,1,0),
// d (0,1,e), its apexes N (1/2,1/2,h) and S (1/2,1/2,-h): the sliver a b c d
// (volume e/3, rating 432 (2e)^2 / (8 + 4e^2)^3, about 3.4e-8 for e = 1e-4),
// N a c d and N b c d above it (volume (h - e)/6 each), S a b c and S a b d
// below (h/6 each); the whole is 2h/3. Swapping c d leaves N a b c and
// N a b d, swapping a b leaves S a c d and S b c d: every repair makes cells
// as flat as the apexes, rated about 2.6 h^2.
std::string flatBipyramid(double e, double h) {
  const double x[6][3] = {{0, 0, 0}, {1, 1, 0}, {1, 0, e}, {0, 1, e}, {0.5, 0.5, h}, {0.5, 0.5, -h}};
  const int tets[5][4] = {{1, 2, 3, 4}, {5, 1, 3, 4}, {5, 2, 3, 4}, {6, 1, 2, 3}, {6, 1, 2, 4}};
  std::ostringstream s;
  s << "$NOD\n6\n";
  for (int i = 0; i < 6; ++i) s << i + 1 << ' ' << fmt(x[i][0]) << ' ' << fmt(x[i][1]) << ' ' << fmt(x[i][2]) << '\n';
  // The hull: the four sides of the square joined to each apex.
  const int ring[5] = {1, 3, 2, 4, 1};
  s << "$ENDNOD\n$ELM\n13\n";
  for (int k = 0; k < 8; ++k) s << k + 1 << " 2 11 11 3 " << 5 + k / 4 << ' ' << ring[k % 4] << ' ' << ring[k % 4 + 1] << '\n';
  for (int t = 0; t < 5; ++t) {
    int v[4] = {tets[t][0], tets[t][1], tets[t][2], tets[t][3]};
    double y[4][3];
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) y[i][k] = x[v[i] - 1][k];
    if (XYZ_volume(y) < 0) std::swap(v[2], v[3]);
    s << t + 9 << " 4 100 100 4 " << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << '\n';
  }
  s << "$ENDELM\n";
  return s.str();
}

// The worst rating of the measure over the regions, their volume, whether
// each has a positive volume, and the faces bounding one of them (the hull)
// and bounding none or more than two (none in a sound mesh).
struct Cells {
  double worst = 1e300, volume = 0.0;
  bool positive = true;
  int hull = 0, unsound = 0;
  Cells(pMesh m, shapeMeasure& shape) {
    RIter it = M_regionIter(m);
    while (pRegion r = RIter_next(it)) {
      double s = 0.0;
      shape.get(r, &s);
      worst = std::min(worst, s);
      volume += R_volume(r);
      positive = positive && R_volume(r) > 0.0;
    }
    RIter_delete(it);
    FIter fi = M_faceIter(m);
    while (pFace f = FIter_next(fi)) {
      pPList rs = F_regions(f);
      const int n = rs ? PList_size(rs) : 0;
      if (rs) PList_delete(rs);
      hull += n == 1;
      unsound += n < 1 || n > 2;
    }
    FIter_delete(fi);
  }
};

// A sliver among cells that no repair can keep above the floor 0.05 of the
// shape measure: the repair may then leave cells rated below it, as long as
// they rate ten times the sliver and at least 1e-4 (h = 0.03 and 0.06, new
// cells near 2.6 h^2 = 2.3e-3 and 9.4e-3). Apexes as flat as h = 0.003 give
// no repair above 1e-4 (2.6 h^2 = 2.3e-5): the sliver stays. With h = 0.3
// a repair above the floor exists (2.6 h^2 is near 0.2; the sum of the
// squared edges grows with h, about 5.5 + 3 h^2). The volume is kept to
// round-off either way.
TEST(DriverSlivers, SliverAmongFlatCellsIsRepairedWhenFarBetterCellsReplaceIt) {
  const double e = 1e-4;
  struct Case {
    double h;
    bool repaired;
  };
  const Case cases[] = {{0.3, true}, {0.06, true}, {0.03, true}, {0.003, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    LoadedMesh mesh(flatBipyramid(e, c.h));
    ASSERT_EQ(M_numRegions(mesh.m), 5);
    PassDriver d(mesh.m, 1.0);
    d.driver.keepDomain = 1;
    const Cells before(mesh.m, *d.shape);
    EXPECT_NEAR(before.worst, 432.0 * 4 * e * e / std::pow(8 + 4 * e * e, 3), 1e-14);
    d.output([&] { d.driver.removeSliverRegions(); });
    const Cells after(mesh.m, *d.shape);
    EXPECT_NEAR(after.volume, 2.0 * c.h / 3.0, 1e-15);
    EXPECT_EQ(after.hull, 8);  // the bipyramid's eight triangles
    EXPECT_EQ(after.unsound, 0);
    EXPECT_TRUE(after.positive);
    if (c.repaired) {
      EXPECT_GT(after.worst, 10.0 * before.worst);
      EXPECT_GE(after.worst, 1e-4);
    } else {
      EXPECT_EQ(M_numRegions(mesh.m), 5);
      EXPECT_EQ(after.worst, before.worst);
    }
  }
}

// Snapping is not available: a driver told to snap ends the process with a
// message and a non-zero status once it has new boundary vertices.
TEST(DriverSnappingDeathTest, SnappingEndsWithAMessageAndFailure) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        LoadedMesh mesh("square_tris.msh", true);
        metricField field(mesh.m);
        setUniform(field, mesh.m, 0.1);
        ConformalAdapter driver(mesh.m, &field, 1, 0);
        driver.run_2(5, 0, nullptr);
      },
      testing::ExitedWithCode(1), "snapping to the geometric model is not available");
}

TEST(DriverPasses, AdaptLevelOutsideTheTemplateModeChangesNothing) {
  LoadedMesh mesh("square_tris.msh", true);
  metricField field(mesh.m);
  setUniform(field, mesh.m, 1.0);
  ConformalAdapter driver(mesh.m, &field, 0, 0);
  EIter it = M_edgeIter(mesh.m);
  pEdge e = EIter_next(it);
  EIter_delete(it);
  testing::internal::CaptureStderr();
  driver.setAdaptLevel(e, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "you are not allowed to tag mesh edges for size-based adaptation\n");
  EXPECT_EQ(PList_size(driver.refiner->markedEdges), 0);
}

}  // namespace

namespace {

// In the size 0.1 every edge of the Gmsh square (about 0.25 long) is long;
// a constrained face keeps its three edges out of the count.
TEST(DriverPasses, MarkingCountsAllLongEdgesButConstrainedOnes) {
  LoadedMesh mesh("square_tris.msh", true);
  metricField field(mesh.m);
  setUniform(field, mesh.m, 0.1);
  ConformalAdapter driver(mesh.m, &field, 0, 0);
  const int edges = M_numEdges(mesh.m);
  testing::internal::CaptureStdout();
  EXPECT_EQ(driver.tagEdgesByField(0.0), edges);
  FIter it = M_faceIter(mesh.m);
  driver.setConstraint(static_cast<pEntity>(FIter_next(it)));
  FIter_delete(it);
  EXPECT_EQ(driver.tagEdgesByField(0.0), edges - 3);
  EXPECT_EQ(driver.tagEdgesByField(1e9), 0) << "nothing above the threshold: every mark is taken back";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::to_string(edges) + " edges are tagged to be refined\n" + std::to_string(edges - 3) +
                     " edges are tagged to be refined\n0 edges are tagged to be refined\n");
  EXPECT_EQ(PList_size(driver.refiner->markedEdges), 0);
}

}  // namespace

namespace {

// Edges of the mesh that carry the refiner's mark.
int edgesWithMark(pMesh m, const meshTemplate& refiner) {
  int n = 0;
  EIter it = M_edgeIter(m);
  while (pEdge e = EIter_next(it)) {
    int v = 0;
    n += EN_getDataInt(e, refiner.refineTag, &v) ? 1 : 0;
  }
  EIter_delete(it);
  return n;
}

// The marking skips taking marks back when the refiner holds none: that
// holds only if every mark made is known to be gone. Both ways a mark goes,
// the refinement of its edge (every edge split: each triangle into four) and
// the marking of the next pass, leave no edge with a mark and the refiner
// knowing it.
TEST(DriverPasses, MarksAreKnownGoneAfterRefinementOrTakingBack) {
  for (const bool refine : {true, false}) {
    SCOPED_TRACE(refine ? "refined" : "taken back");
    LoadedMesh mesh("square_tris.msh", true);
    metricField field(mesh.m);
    setUniform(field, mesh.m, 0.1);
    ConformalAdapter driver(mesh.m, &field, 0, 0);
    const int edges = M_numEdges(mesh.m), faces = M_numFaces(mesh.m);
    testing::internal::CaptureStdout();
    EXPECT_EQ(driver.tagEdgesByField(0.0), edges);
    EXPECT_TRUE(driver.refiner->mayHoldMarks());
    EXPECT_EQ(edgesWithMark(mesh.m, *driver.refiner), edges);
    if (refine) {
      driver.refiner->run();
      EXPECT_EQ(M_numFaces(mesh.m), 4 * faces);
    } else {
      EXPECT_EQ(driver.tagEdgesByField(1e9), 0);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(driver.refiner->mayHoldMarks());
    EXPECT_EQ(edgesWithMark(mesh.m, *driver.refiner), 0);
    EXPECT_EQ(PList_size(driver.refiner->markedEdges), 0);
  }
}

}  // namespace

namespace {

// The attached data of every vertex and edge, as counts by number of entries.
std::map<int, int> attachedCounts(pMesh m, int dim) {
  std::map<int, int> counts;
  const KORA::mMeshEntityContainer& entities = static_cast<KORA::mMesh*>(m)->getEntities();
  for (auto it = entities.begin(dim), last = entities.end(dim); it != last; ++it)
    ++counts[(*it)->nbAttachedData()];
  return counts;
}

// A coarsening pass marks short edges and their vertices and takes every mark
// off again at its end, also those of the edges it could not collapse (in the
// size 2 every edge of the square, about 0.25 long, is short, and the corners
// cannot go). What each vertex and edge holds afterwards is what it held
// before; new edges hold what the old ones did.
TEST(DriverCoarsening, APassLeavesNoMarkBehind) {
  LoadedMesh mesh("square_tris.msh", true);
  PassDriver d(mesh.m, 2.0);
  const int vertices = M_numVertices(mesh.m);
  const std::map<int, int> v0 = attachedCounts(mesh.m, 0), e0 = attachedCounts(mesh.m, 1);
  ASSERT_EQ(v0.size(), 1u);
  ASSERT_EQ(e0.size(), 1u);
  d.output([&] { d.driver.coarsen_2(); });
  EXPECT_LT(M_numVertices(mesh.m), vertices);
  EXPECT_GE(M_numVertices(mesh.m), 4);
  const std::map<int, int> v1 = attachedCounts(mesh.m, 0), e1 = attachedCounts(mesh.m, 1);
  EXPECT_EQ(v1, (std::map<int, int>{{v0.begin()->first, M_numVertices(mesh.m)}}));
  EXPECT_EQ(e1, (std::map<int, int>{{e0.begin()->first, M_numEdges(mesh.m)}}));
}

}  // namespace
