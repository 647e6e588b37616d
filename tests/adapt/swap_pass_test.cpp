// The edge-swap pass of the adaptation driver: the bound of the mean ratio
// that lets it pass over edges whose triangles are already good, and its
// decisions on a rhombus whose ratings are worked by hand; the face ratings
// and edge lengths the driver keeps from one pass to the next, on the same
// rhombus changed behind their backs, and the ratings the swap pass reads
// within its walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ConformalAdapter.h"
#include "EdgeSwapMod.h"
#include "edgeLengths.h"
#include "faceRatings.h"
#include "driver_fixtures.h"
#include "measures.h"
#include "metric.h"
#include "mBlockPool.h"
#include "mMeshEntityContainer.h"
#include "mVertex.h"

using namespace drivertest;

namespace {

// A small deterministic generator of numbers in [0, 1).
struct Uniform {
  std::uint64_t s = 0x2545F4914F6CDD1Dull;
  double operator()() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) * 0x1.0p-53;
  }
};

// The swap pass gives up on an edge whose triangles rate above 0.7, as no
// swap can then rate 1.5 times better: that needs every rating to stay below
// 1.05. The mean ratio is 1 for the equilateral triangle of the metric and
// below for any other; checked on random triangles (near-flat ones among
// them) in random metrics, stretched up to 1e5 and with frames built from
// nearly parallel directions.
TEST(SwapPass, MeanRatioOfATriangleNeverExceedsOneInAnyMetric) {
  meanRatio shape(nullptr, 0.05);
  Uniform u;
  double highest = 0.0;
  for (int k = 0; k < 20000; ++k) {
    double dirs[3][3], sizes[3];
    for (auto& d : dirs)
      for (double& x : d) x = 2.0 * u() - 1.0;
    if (k % 4 == 0)  // the middle direction close to the first
      for (int j = 0; j < 3; ++j) dirs[1][j] = dirs[0][j] + 1e-7 * (u() - 0.5);
    for (double& h : sizes) h = std::pow(10.0, 5.0 * u() - 3.0);
    const metric m(dirs, sizes);
    double xyz[3][3];
    for (auto& p : xyz)
      for (int j = 0; j < 3; ++j) p[j] = (k % 2 == 0 && j == 2) ? 0.0 : std::pow(10.0, 2.0 * u() - 1.0) * (u() - 0.5);
    if (k % 8 == 1)  // the third vertex nearly on the line of the first two
      for (int j = 0; j < 3; ++j) xyz[2][j] = xyz[0][j] + 0.37 * (xyz[1][j] - xyz[0][j]) + 1e-9 * u();
    double v = 0.0;
    shape.get2D(xyz, nullptr, &m, &v);
    ASSERT_FALSE(std::isnan(v)) << k;
    highest = std::max(highest, v);
    ASSERT_LE(v, 1.0 + 1e-12) << k;
  }
  // The random triangles come close to the bound.
  EXPECT_GT(highest, 0.95);
}

// The rhombus A (-1, 0), B (1, 0), C (0, h), D (0, -h) cut along A B. With
// the isotropic metric the triangles A B C and A B D rate
// 48 h^2 / (6 + 2 h^2)^2, and the swapped ones A C D and B C D rate
// 48 h^2 / (2 + 6 h^2)^2. The swap is made when it rates more than 1.5 times
// better: for h^2 < 2 (6 - 2 sqrt(1.5)) / (6 sqrt(1.5) - 2) = 0.6641 (h < 0.815).
std::string rhombus(double h) {
  std::ostringstream s;
  s.precision(17);
  s << "$NOD\n4\n1 -1 0 0\n2 1 0 0\n3 0 " << h << " 0\n4 0 " << -h << " 0\n$ENDNOD\n$ELM\n6\n"
    << "1 1 11 11 2 1 4\n2 1 11 11 2 4 2\n3 1 11 11 2 2 3\n4 1 11 11 2 3 1\n"
    << "5 2 100 100 3 1 2 3\n6 2 100 100 3 2 1 4\n$ENDELM\n";
  return s.str();
}

// Is there an edge between the vertices at (0, h) and (0, -h)?
bool crossEdge(pMesh m) {
  bool found = false;
  EIter it = M_edgeIter(m);
  while (pEdge e = EIter_next(it)) {
    double a[3], b[3];
    V_coord(E_vertex(e, 0), a);
    V_coord(E_vertex(e, 1), b);
    if (a[0] == 0.0 && b[0] == 0.0) found = true;
  }
  EIter_delete(it);
  return found;
}

TEST(SwapPass, RhombusIsSwappedExactlyWhenTheNewTrianglesRateMoreThanOneAndAHalfTimesBetter) {
  struct Case {
    double h;
    int swaps;
  };
  // 0.95: the triangles rate 0.711, above 0.7, and are passed over.
  const Case cases[] = {{0.3, 1}, {0.7, 1}, {0.8, 1}, {0.83, 0}, {0.9, 0}, {0.95, 0}, {1.0, 0}, {1.2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    LoadedMesh mesh(rhombus(c.h));
    ASSERT_EQ(M_numFaces(mesh.m), 2);
    metricField field(mesh.m);
    VIter it = M_vertexIter(mesh.m);
    while (pVertex v = VIter_next(it)) field.setSize(v, 0.5);
    VIter_delete(it);
    ConformalAdapter driver(mesh.m, &field, 0, 0);
    EvalResults results;
    lengthSquare length(&field, 1.4, 0.6);
    driver.results = &results;
    driver.sizMeasure = &length;
    testing::internal::CaptureStdout();
    const int swaps = driver.optimize();
    const std::string out = testing::internal::GetCapturedStdout();
    driver.results = nullptr;
    driver.sizMeasure = nullptr;
    EXPECT_EQ(swaps, c.swaps);
    EXPECT_EQ(out, std::to_string(c.swaps) + " edge swap are performed\n");
    EXPECT_EQ(M_numFaces(mesh.m), 2);
    EXPECT_EQ(crossEdge(mesh.m), c.swaps == 1);
  }
}

// A square of n x n cells cut into triangles along alternating diagonals,
// its inner vertices moved by up to a third of a cell.
std::string jiggledGrid(int n, Uniform& u) {
  std::ostringstream s;
  s.precision(17);
  const auto id = [n](int i, int j) { return 1 + i + (n + 1) * j; };
  s << "$NOD\n" << (n + 1) * (n + 1) << "\n";
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      double x = static_cast<double>(i) / n, y = static_cast<double>(j) / n;
      if (i > 0 && i < n && j > 0 && j < n) {
        x += (u() - 0.5) / (1.5 * n);
        y += (u() - 0.5) / (1.5 * n);
      }
      s << id(i, j) << " " << x << " " << y << " 0\n";
    }
  s << "$ENDNOD\n$ELM\n" << 2 * n * n << "\n";
  int k = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      if ((i + j) % 2 == 0) {
        s << ++k << " 2 100 100 3 " << a << " " << b << " " << c << "\n";
        s << ++k << " 2 100 100 3 " << a << " " << c << " " << d << "\n";
      } else {
        s << ++k << " 2 100 100 3 " << a << " " << b << " " << d << "\n";
        s << ++k << " 2 100 100 3 " << b << " " << c << " " << d << "\n";
      }
    }
  s << "$ENDELM\n";
  return s.str();
}

using Triangles = std::multiset<std::array<int, 3>>;
Triangles trianglesOf(pMesh m) {
  Triangles t;
  FIter it = M_faceIter(m);
  while (pFace f = FIter_next(it)) {
    std::array<int, 3> ids{};
    for (int i = 0; i < 3; ++i) ids[i] = F_vertex(f, i)->getId();
    std::sort(ids.begin(), ids.end());
    t.insert(ids);
  }
  FIter_delete(it);
  return t;
}

// The vertices' ids of the edges in the order of a walk.
std::vector<std::pair<int, int>> edgeWalk(pMesh m) {
  std::vector<std::pair<int, int>> w;
  EIter it = M_edgeIter(m);
  while (pEdge e = EIter_next(it)) w.emplace_back(E_vertex(e, 0)->getId(), E_vertex(e, 1)->getId());
  EIter_delete(it);
  return w;
}

// Sizes h1 along (cos b, sin b) and h2 across, b = a + turn (x + y) at the
// vertex (x, y), the sizes scaled by 1 + grow x.
void setStretched(pMesh m, metricField& field, double a, double h1, double h2, double turn, double grow) {
  VIter it = M_vertexIter(m);
  while (pVertex v = VIter_next(it)) {
    double x[3];
    V_coord(v, x);
    const double b = a + turn * (x[0] + x[1]), g = 1.0 + grow * x[0];
    const double dirs[3][3] = {{std::cos(b), std::sin(b), 0.0}, {-std::sin(b), std::cos(b), 0.0}, {0.0, 0.0, 1.0}};
    const double sizes[3] = {g * h1, g * h2, 1.0};
    field.setMetric(v, dirs, sizes);
  }
  VIter_delete(it);
}

// The swap pass as its rule reads, with nothing kept or skipped: the edges
// there at the start in the table's order, then the first one a swap made;
// an edge is tried when its worst triangle rates at most 0.7 (at most the
// tolerance counts as 0), and swapped when the swap's worst rates more than
// 1.5 times its worst.
int swapEveryEdge(pMesh m, metricField& field, lengthSquare& length, EvalResults& results) {
  meanRatio shape(&field, 0.05);
  const double tol = M_getTolerance();
  const auto worstOf = [&](pEdge e) {
    double worst = 99999999;
    for (int i = 0; i < E_numFaces(e); ++i) {
      double v = 0.0;
      shape.get2D(E_face(e, i), &v);
      if (v <= tol) return 0.0;
      worst = std::min(worst, v);
    }
    return worst;
  };
  EdgeSwapMod swp(m, &field, &shape, &length, &results);
  swp.noSnap = 1;
  const int n = M_numEdges(m);
  int count = 0;
  EIter it = M_edgeIter(m);
  for (int visited = 0; visited <= n; ++visited) {
    pEdge e = EIter_next(it);
    if (!e) break;
    const double worst = worstOf(e);
    if (worst > 0.7) continue;
    swp.setSwapEdge(e);
    if (!swp.topoCheck() || !swp.geomCheck()) continue;
    const double bar = std::fabs(worst) < tol ? worst + tol : 1.5 * worst;
    if (results.worstShape > bar && swp.apply()) ++count;
  }
  EIter_delete(it);
  return count;
}

// The driver's swap pass reads the faces of only some edges (those of
// triangles rated at most 0.7, and of the triangles its swaps make); it
// must make the swaps of the plain rule above, in the same order. On
// jiggled grids in stretched metrics, uniform or turning and growing across
// the square, both give the same triangles.
TEST(SwapPass, SwapsTheEdgesOfAWalkThatRatesEveryEdge) {
  struct Case {
    int n;
    double angle, h1, h2, turn, grow;
  };
  const Case cases[] = {{12, 0.3, 0.2, 0.02, 0.0, 0.0},    {16, 0.0, 0.05, 0.05, 0.0, 0.0},
                        {20, 2.0, 0.08, 0.01, 0.0, 1.0},   {24, 0.91, 0.124, 0.045, 6.0, 4.0},
                        {24, 2.47, 0.12, 0.017, 12.0, 1.0}, {20, 0.45, 0.04, 0.02, 2.0, 0.0},
                        {24, 2.6, 0.147, 0.032, 0.0, 4.0},  {16, 1.2, 0.1, 0.02, 12.0, 4.0}};
  int swaps = 0;
  Uniform u;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    SCOPED_TRACE(c.angle);
    const std::string text = jiggledGrid(c.n, u);
    LoadedMesh byRule(text), byDriver(text);
    ASSERT_EQ(edgeWalk(byRule.m), edgeWalk(byDriver.m));  // the same walk on both
    int expected = 0, made = 0;
    {  // one metric field at a time
      metricField field(byRule.m);
      setStretched(byRule.m, field, c.angle, c.h1, c.h2, c.turn, c.grow);
      lengthSquare length(&field, 1.4, 0.6);
      EvalResults results;
      // The driver classifies the sides of single triangles as boundary.
      const ConformalAdapter classified(byRule.m, &field, 0, 0);
      expected = swapEveryEdge(byRule.m, field, length, results);
    }
    {
      metricField field(byDriver.m);
      setStretched(byDriver.m, field, c.angle, c.h1, c.h2, c.turn, c.grow);
      lengthSquare length(&field, 1.4, 0.6);
      EvalResults results;
      ConformalAdapter driver(byDriver.m, &field, 0, 0);
      driver.results = &results;
      driver.sizMeasure = &length;
      testing::internal::CaptureStdout();
      made = driver.optimize();
      testing::internal::GetCapturedStdout();
      driver.results = nullptr;
      driver.sizMeasure = nullptr;
    }
    EXPECT_EQ(made, expected);
    EXPECT_EQ(trianglesOf(byDriver.m), trianglesOf(byRule.m));
    swaps += expected;
  }
  EXPECT_GT(swaps, 500);
}

// The table of face ratings may be kept from one pass of the driver to the
// next, while other passes change the mesh without telling it. On the
// rhombus (h = 0.3, ratings worked above) the diagonal is swapped behind the
// table's back, the old triangles removed before the new ones are made: the
// new triangles, which the pool puts at the addresses of the old ones, are
// rated afresh, not given the ratings of the triangles that went.
TEST(SwapPass, KeptFaceRatingsRateTheFacesAChangeMadeBehindThem) {
  const double h = 0.3;
  const double before = 48.0 * h * h / ((6.0 + 2.0 * h * h) * (6.0 + 2.0 * h * h));
  const double after = 48.0 * h * h / ((2.0 + 6.0 * h * h) * (2.0 + 6.0 * h * h));
  LoadedMesh mesh(rhombus(h));
  metricField field(mesh.m);
  VIter vi = M_vertexIter(mesh.m);
  while (pVertex v = VIter_next(vi)) field.setSize(v, 0.5);
  VIter_delete(vi);
  meanRatio shape(&field, 0.05);
  FaceRatings ratings(&shape, M_numFaces(mesh.m));
  const auto rateAll = [&] {
    std::set<pFace> faces;
    FIter it = M_faceIter(mesh.m);
    while (pFace f = FIter_next(it)) {
      ratings.of(f);
      faces.insert(f);
    }
    FIter_delete(it);
    return faces;
  };
  const std::set<pFace> old = rateAll();
  ASSERT_EQ(old.size(), 2u);
  for (pFace f : old) EXPECT_NEAR(ratings.of(f), before, 1e-14);

  // The diagonal A B replaced by C D: both triangles go first, then the two
  // new ones are made.
  pVertex A = nullptr, B = nullptr, C = nullptr, D = nullptr;
  VIter vj = M_vertexIter(mesh.m);
  while (pVertex v = VIter_next(vj)) {
    double x[3];
    V_coord(v, x);
    (x[1] == 0.0 ? (x[0] < 0.0 ? A : B) : (x[1] > 0.0 ? C : D)) = v;
  }
  VIter_delete(vj);
  ASSERT_TRUE(A && B && C && D);
  pGEntity g = F_whatIn(*old.begin());
  for (pFace f : old) M_removeFace(mesh.m, f);
  mesh.m->createFaceWithVertices(static_cast<mVertex*>(A), static_cast<mVertex*>(C), static_cast<mVertex*>(D), g);
  mesh.m->createFaceWithVertices(static_cast<mVertex*>(B), static_cast<mVertex*>(D), static_cast<mVertex*>(C), g);

  const std::set<pFace> made = rateAll();
  ASSERT_EQ(made.size(), 2u);
  int reused = 0;
  for (pFace f : made) {
    reused += old.count(f) != 0 ? 1 : 0;
    EXPECT_NEAR(ratings.of(f), after, 1e-14);
  }
  // The case the table has to tell apart did arise (sanitizer builds hand
  // out fresh blocks instead of the pool's).
  if (KORA::poolsEnabled()) {
    EXPECT_GT(reused, 0);
  }
}

// The swap pass reads the ratings without their vertices' ids from the walk
// over every face (rateAll) until the walk is closed: on the rhombus
// (h = 0.3), after that walk, the diagonal A B is swapped to C D, the old
// triangles removed before the new ones are made at their addresses. Whatever
// tells the table of the change (its walk closed, by hand or by the sliver
// pass; a new walk; the swapped edge's faces dropped first, as the swap pass
// does within its walk), the new triangles are rated afresh.
TEST(SwapPass, FaceRatingsReadInTheSwapWalkRateTheFacesOfALaterChange) {
  const double h = 0.3;
  const double before = 48.0 * h * h / ((6.0 + 2.0 * h * h) * (6.0 + 2.0 * h * h));
  const double after = 48.0 * h * h / ((2.0 + 6.0 * h * h) * (2.0 + 6.0 * h * h));
  enum class Told { ClosedWalk, SliverPass, NewWalk, DroppedFirst };
  const struct {
    const char* name;
    Told how;
  } cases[] = {{"walk closed", Told::ClosedWalk},
               {"sliver pass", Told::SliverPass},
               {"new walk", Told::NewWalk},
               {"faces dropped before the swap", Told::DroppedFirst}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMesh mesh(rhombus(h));
    metricField field(mesh.m);
    VIter vi = M_vertexIter(mesh.m);
    pVertex A = nullptr, B = nullptr, C = nullptr, D = nullptr;
    while (pVertex v = VIter_next(vi)) {
      field.setSize(v, 0.5);
      double x[3];
      V_coord(v, x);
      (x[1] == 0.0 ? (x[0] < 0.0 ? A : B) : (x[1] > 0.0 ? C : D)) = v;
    }
    VIter_delete(vi);
    ASSERT_TRUE(A && B && C && D);
    meanRatio shape(&field, 0.05);
    FaceRatings ratings(&shape, M_numFaces(mesh.m));
    const auto faces = [&] {
      std::set<pFace> all;
      FIter it = M_faceIter(mesh.m);
      while (pFace f = FIter_next(it)) all.insert(f);
      FIter_delete(it);
      return all;
    };
    ratings.rateAll(mesh.m);
    const std::set<pFace> old = faces();
    ASSERT_EQ(old.size(), 2u);
    pEdge diagonal = E_exists(A, B);
    ASSERT_TRUE(diagonal);
    EXPECT_NEAR(ratings.worstAround(diagonal), before, 1e-14);
    for (pFace f : old) EXPECT_NEAR(ratings.of(f), before, 1e-14);

    if (c.how == Told::DroppedFirst) ratings.dropFacesOf(diagonal);
    pGEntity g = F_whatIn(*old.begin());
    for (pFace f : old) M_removeFace(mesh.m, f);
    mesh.m->createFaceWithVertices(static_cast<mVertex*>(A), static_cast<mVertex*>(C), static_cast<mVertex*>(D), g);
    mesh.m->createFaceWithVertices(static_cast<mVertex*>(B), static_cast<mVertex*>(D), static_cast<mVertex*>(C), g);
    if (c.how == Told::ClosedWalk) ratings.closeWalk();
    if (c.how == Told::NewWalk) ratings.rateAll(mesh.m);
    if (c.how == Told::SliverPass) {
      ConformalAdapter driver(mesh.m, &field, 0, 0);
      testing::internal::CaptureStdout();
      driver.removeSliverFaces(&ratings);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 sliver faces detected\n");
    }

    const std::set<pFace> made = faces();
    ASSERT_EQ(made.size(), 2u);
    int reused = 0;
    for (pFace f : made) {
      reused += old.count(f) != 0 ? 1 : 0;
      EXPECT_NEAR(ratings.of(f), after, 1e-14);
    }
    // The case the table has to tell apart did arise (sanitizer builds hand
    // out fresh blocks instead of the pool's).
    if (KORA::poolsEnabled()) {
      EXPECT_GT(reused, 0);
    }
  }
}

// The driver's table of edge lengths, kept from one pass to the next while
// other passes change the mesh: on the rhombus (h = 0.3) with the isotropic
// metric of size 0.5 (lengths twice the distances) the diagonal A B of length
// 4 goes and C D of length 4 h is made, which the pool puts at the address of
// A B; an edge with a vertex without a metric has the squared distance as its
// square, as the size measure gives it. (The driver takes a vertex's metric
// away only for the length of a change that removes the vertex.)
TEST(SwapPass, KeptEdgeLengthsMeasureTheEdgesAChangeMadeBehindThem) {
  const double h = 0.3;
  LoadedMesh mesh(rhombus(h));
  metricField field(mesh.m);
  pVertex A = nullptr, B = nullptr, C = nullptr, D = nullptr;
  VIter vi = M_vertexIter(mesh.m);
  while (pVertex v = VIter_next(vi)) {
    field.setSize(v, 0.5);
    double x[3];
    V_coord(v, x);
    (x[1] == 0.0 ? (x[0] < 0.0 ? A : B) : (x[1] > 0.0 ? C : D)) = v;
  }
  VIter_delete(vi);
  ASSERT_TRUE(A && B && C && D);
  EdgeLengths lengths(&field, M_numEdges(mesh.m));
  lengthSquare measure(&field, 1.4, 0.6);
  const auto edgeOf = [&](pVertex a, pVertex b) {
    pEdge found = nullptr;
    EIter it = M_edgeIter(mesh.m);
    while (pEdge e = EIter_next(it))
      if ((E_vertex(e, 0) == a && E_vertex(e, 1) == b) || (E_vertex(e, 0) == b && E_vertex(e, 1) == a)) found = e;
    EIter_delete(it);
    return found;
  };
  // Every edge as the size measure gives it, twice (the second from the table).
  const auto agree = [&] {
    EIter it = M_edgeIter(mesh.m);
    while (pEdge e = EIter_next(it)) {
      double l2 = 0.0;
      measure.get(e, &l2);
      EXPECT_EQ(lengths.square(e), l2);
      EXPECT_EQ(lengths.square(e), l2);
    }
    EIter_delete(it);
  };
  pEdge ab = edgeOf(A, B);
  ASSERT_NE(ab, nullptr);
  EXPECT_NEAR(lengths.square(ab), 16.0, 1e-12);
  EXPECT_NEAR(lengths.square(edgeOf(A, C)), 4.0 * (1.0 + h * h), 1e-12);
  agree();

  pGEntity g = E_whatIn(ab);
  FIter fi = M_faceIter(mesh.m);
  std::vector<pFace> faces;
  while (pFace f = FIter_next(fi)) faces.push_back(f);
  FIter_delete(fi);
  for (pFace f : faces) M_removeFace(mesh.m, f);
  M_removeEdge(mesh.m, ab);
  pEdge cd = M_createE(mesh.m, C, D, g);
  if (KORA::poolsEnabled()) {
    EXPECT_EQ(cd, ab);  // the case the table has to tell apart
  }
  EXPECT_NEAR(lengths.square(cd), 16.0 * h * h, 1e-12);
  agree();

  // A vertex without a metric (a table that never saw it with one).
  field.deleteMetric(D);
  EdgeLengths without(&field, M_numEdges(mesh.m));
  bool metrics = true;
  without.of(edgeOf(A, D), metrics);
  EXPECT_FALSE(metrics);
  EXPECT_NEAR(without.square(edgeOf(A, D)), 1.0 + h * h, 1e-15);
  EXPECT_NEAR(without.square(edgeOf(A, C)), 4.0 * (1.0 + h * h), 1e-12);
  EIter it = M_edgeIter(mesh.m);
  while (pEdge e = EIter_next(it)) {
    double l2 = 0.0;
    measure.get(e, &l2);
    EXPECT_EQ(without.square(e), l2);
    EXPECT_EQ(without.square(e), l2);
  }
  EIter_delete(it);
}

// The driver's walks over the edges that read the kept lengths, and over
// the faces that rate them, ask for each entity's slot a few steps ahead: they must visit every edge once, in
// the order of an edge iterator (the marking of short edges queues vertices
// in that order), with or without the table, and the lengths they read must
// be the size measure's. Grids of 1, 2, 3 and 10 cells a side have 3 n^2 + 2 n
// edges (n (n + 1) in each direction and n^2 diagonals): fewer than the
// walk's window of 24 entities, between its stages, and many windows.
TEST(SwapPass, WalksWithKeptMeasuresVisitTheIteratorsEntitiesInItsOrder) {
  Uniform u;
  for (const int n : {1, 2, 3, 10}) {
    SCOPED_TRACE(n);
    LoadedMesh mesh(jiggledGrid(n, u));
    metricField field(mesh.m);
    VIter vi = M_vertexIter(mesh.m);
    while (pVertex v = VIter_next(vi)) {
      double x[3];
      V_coord(v, x);
      field.setSize(v, 0.05 + 0.2 * x[0] * x[1]);
    }
    VIter_delete(vi);
    std::vector<pEdge> expected;
    EIter it = M_edgeIter(mesh.m);
    while (pEdge e = EIter_next(it)) expected.push_back(e);
    EIter_delete(it);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(3 * n * n + 2 * n));

    EdgeLengths lengths(&field, M_numEdges(mesh.m));
    lengthSquare measure(&field, 1.4, 0.6);
    const KORA::mMeshEntityContainer& edges = mesh.m->getEntities();
    // Twice with the table (measured, then read back), once without.
    for (EdgeLengths* table : {&lengths, &lengths, static_cast<EdgeLengths*>(nullptr)}) {
      std::vector<pEdge> seen;
      walkEdgesWithLengths(table, edges.begin(1), edges.end(1), [&](KORA::mEntity* e) {
        seen.push_back(e);
        if (!table) return;
        double l2 = 0.0;
        measure.get(e, &l2);
        EXPECT_EQ(table->square(e), l2);
      });
      EXPECT_EQ(seen, expected);
    }

    // The rating walk over the faces (2 n^2 triangles) asks for the faces'
    // slots and vertices' metrics ahead in the same way: every face rated as
    // the shape measure rates it, and those at most the bar handed over in
    // the order of a face iterator.
    meanRatio shape(&field, 0.05);
    std::vector<pFace> order, low;
    std::vector<double> fresh;
    FIter fi = M_faceIter(mesh.m);
    while (pFace f = FIter_next(fi)) {
      double r = 0.0;
      shape.get2D(f, &r);
      order.push_back(f);
      fresh.push_back(r);
    }
    FIter_delete(fi);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(2 * n * n));
    std::vector<double> sorted = fresh;
    std::sort(sorted.begin(), sorted.end());
    const double bar = sorted[sorted.size() / 2];  // about half the faces
    std::vector<pFace> expectedLow;
    for (std::size_t k = 0; k < order.size(); ++k)
      if (!(fresh[k] > bar)) expectedLow.push_back(order[k]);
    FaceRatings ratings(&shape, M_numFaces(mesh.m));
    ratings.rateAll(mesh.m, bar, [&](pFace f) { low.push_back(f); });
    EXPECT_EQ(low, expectedLow);
    for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(ratings.of(order[k]), fresh[k]);
  }
}

}  // namespace
