// The edge-swap pass of the adaptation driver: the bound of the mean ratio
// that lets it pass over edges whose triangles are already good, and its
// decisions on a rhombus whose ratings are worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "ConformalAdapter.h"
#include "driver_fixtures.h"
#include "measures.h"
#include "metric.h"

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

}  // namespace
