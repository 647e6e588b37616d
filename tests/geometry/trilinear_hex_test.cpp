// The by-value map of a hexahedron: the same numbers as the vertex mapping it
// is taken from, to the bit, and the geometry of the hexahedron itself.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LagrangeMapping.h"
#include "TrilinearHex.h"
#include "test_entities.h"

using namespace KORA;
using geomtest::Entities;

namespace {

// The reference cube's corners in the vertex order of a hexahedron.
constexpr double kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One new vertex per point, in the given order, and a hexahedron on them; ents owns both, so the
// returned element lives only as long as ents.
mHex *hexOf(Entities &ents, const std::vector<std::array<double, 3>> &x) {
  std::vector<mVertex *> v;
  for (const auto &p : x) v.push_back(ents.vertex(p[0], p[1], p[2]));
  return ents.hex(v);
}

// The unit cube's corners moved by the given offsets, scaled by h and
// placed at o.
std::vector<std::array<double, 3>> corners(const double (*move)[3], double h, const double o[3]) {
  // Each reference coordinate c in [-1, 1] goes to 0.5 (c + 1) in [0, 1] and gets its offset, then
  // is scaled by h and shifted by o. For example, corner 6, (1, 1, 1), with no offset, h = 0.003
  // and o at zero lands at (0.003, 0.003, 0.003).
  std::vector<std::array<double, 3>> x(8);
  for (int k = 0; k < 8; ++k)
    for (int a = 0; a < 3; ++a) x[k][a] = o[a] + h * (0.5 * (kCorners[k][a] + 1.0) + move[k][a]);
  return x;
}

}  // namespace

TEST(TrilinearHex, EveryResultIsTheVertexMappingsToTheBit) {
  const double none[8][3] = {};
  const double distorted[8][3] = {{0.05, -0.03, 0.02}, {0.08, 0.01, -0.04}, {-0.06, 0.07, 0.03},
                                  {0.02, -0.05, -0.07}, {-0.04, 0.06, 0.01}, {0.03, 0.02, 0.09},
                                  {0.07, -0.08, -0.02}, {-0.01, 0.04, 0.06}};
  // A face folded over: the map is not one to one and Newton's steps wander.
  const double folded[8][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                               {0, 0, -2}, {0, 0, -2}, {0, 0, 0}, {0, 0, 0}};
  // Every vertex on one plane: no volume, no inverse.
  const double flat[8][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
                             {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  struct Case {
    const char *name;
    const double (*move)[3];
  };
  const Case cases[] = {{"cube", none}, {"distorted", distorted}, {"folded", folded}, {"flat", flat}};
  // Far-off places and the small scale make coordinates large beside the element's size. Rounding
  // then matters, and only the same arithmetic in the same order gives equal bits.
  const double places[][3] = {{0, 0, 0}, {1e7, -2.5e6, 3e5}, {-3e3, 2e4, 50}};
  const double scales[] = {1.0, 0.003};
  // A fixed seed keeps the sample points the same on every run. The range [-1.5, 1.5] also takes
  // points outside the reference cube.
  std::mt19937 rng(2026);
  std::uniform_real_distribution<double> r(-1.5, 1.5);
  for (const Case &c : cases)
    for (const auto &o : places)
      for (double h : scales) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(o[0]) + " scale " + std::to_string(h));
        // A fresh set of entities for each combination, so each hexahedron has vertices of its
        // own.
        Entities ents;
        mHex *e = hexOf(ents, corners(c.move, h, o));
        const LagrangeMapping m(e);
        TrilinearHex t;
        ASSERT_TRUE(TrilinearHex::from(&m, t));
        for (int k = 0; k < 30; ++k) {
          const double u = r(rng), v = r(rng), w = r(rng);
          double x[3], y[3];
          m.eval(u, v, w, x[0], x[1], x[2]);
          t.eval(u, v, w, y[0], y[1], y[2]);
          for (int a = 0; a < 3; ++a) EXPECT_TRUE(sameBits(x[a], y[a])) << "eval " << a;
          mTensor2 J(0.0);
          double T[3][3];
          const double dm = m.jacInverse(u, v, w, J);
          const double dt = t.jacInverse(u, v, w, T);
          EXPECT_TRUE(sameBits(dm, dt));
          EXPECT_TRUE(sameBits(m.detJac(u, v, w), t.detJac(u, v, w)));
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_TRUE(sameBits(J(i, j), T[i][j])) << i << j;
          // The two outputs start from different values, 9 and 7. An entry that either invert
          // leaves unwritten then shows as a mismatch.
          double a[3] = {9, 9, 9}, b[3] = {7, 7, 7};
          testing::internal::CaptureStdout();
          const bool okM = m.invert(x[0], x[1], x[2], a[0], a[1], a[2]);
          const std::string saidM = testing::internal::GetCapturedStdout();
          testing::internal::CaptureStdout();
          const bool okT = t.invert(x[0], x[1], x[2], b[0], b[1], b[2]);
          const std::string saidT = testing::internal::GetCapturedStdout();
          EXPECT_EQ(okM, okT);
          EXPECT_EQ(saidM, saidT);
          // NaN results from both sides count as agreeing whatever their payload, since sameBits
          // would compare the payload too.
          for (int i = 0; i < 3; ++i)
            if (!(std::isnan(a[i]) && std::isnan(b[i]))) {
              EXPECT_TRUE(sameBits(a[i], b[i])) << "invert " << i;
            }
          // A flat hexahedron has no inverse, so invert reports failure and prints a message
          // starting "impossible to find ".
          if (std::string(c.name) == "flat") {
            EXPECT_FALSE(okT);
            EXPECT_EQ(saidT.rfind("impossible to find ", 0), 0u);
          }
        }
      }
}

TEST(TrilinearHex, MapsTheHexahedronItWasTakenFrom) {
  // x = A xi + b: an affine hexahedron, whose Jacobian is A everywhere.
  const double A[3][3] = {{0.7, 0.1, -0.2}, {0.05, 0.9, 0.1}, {0.15, -0.1, 0.6}};
  const double b[3] = {0.3, -1.2, 2.0};
  // Cofactor expansion of det A along its first row. For an affine map this is the Jacobian
  // determinant at every point.
  const double detA = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) -
                      A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                      A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
  std::vector<std::array<double, 3>> x(8);
  // Each vertex is A times its reference corner plus b, so the map is x = A xi + b.
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 3; ++i)
      x[k][i] = b[i] + A[i][0] * kCorners[k][0] + A[i][1] * kCorners[k][1] + A[i][2] * kCorners[k][2];
  Entities ents;
  const LagrangeMapping m(hexOf(ents, x));
  TrilinearHex t;
  ASSERT_TRUE(TrilinearHex::from(&m, t));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> r(-1.0, 1.0);
  for (int k = 0; k < 20; ++k) {
    const double u = r(rng), v = r(rng), w = r(rng);
    double T[3][3];
    // jacInverse returns the determinant and fills T with the inverse Jacobian.
    EXPECT_NEAR(t.jacInverse(u, v, w, T), detA, 1e-14);
    // T(i, j) = du_j/dx_i: T^T A is the identity.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        // The sum over l of T[l][i] A[l][j] is entry (i, j) of T^T A.
        for (int l = 0; l < 3; ++l) s += T[l][i] * A[l][j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << j;
      }
    double p[3], q[3];
    t.eval(u, v, w, p[0], p[1], p[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], b[i] + A[i][0] * u + A[i][1] * v + A[i][2] * w, 1e-14);
    // Inversion is iterative, hence a looser tolerance than for the forward map.
    ASSERT_TRUE(t.invert(p[0], p[1], p[2], q[0], q[1], q[2]));
    EXPECT_NEAR(q[0], u, 1e-12);
    EXPECT_NEAR(q[1], v, 1e-12);
    EXPECT_NEAR(q[2], w, 1e-12);
  }
  // A distorted one takes its corners to its vertices exactly (one shape
  // function is 1, the others 0).
  std::vector<std::array<double, 3>> y = x;
  // Moving three vertices makes the map non-affine, so only the corners can be checked exactly.
  y[6][0] += 0.11, y[2][2] -= 0.07, y[4][1] += 0.05;
  Entities more;
  const LagrangeMapping d(hexOf(more, y));
  ASSERT_TRUE(TrilinearHex::from(&d, t));
  for (int k = 0; k < 8; ++k) {
    double p[3];
    t.eval(kCorners[k][0], kCorners[k][1], kCorners[k][2], p[0], p[1], p[2]);
    // Exact equality holds because at a corner each shape function is exactly 0 or 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], y[k][i]) << k << i;
  }
}

// from takes only a plain LagrangeMapping of a hexahedron. The closed-form cube mapping, any
// mapping of a tetrahedron and a null pointer all give false.
TEST(TrilinearHex, TakesOnlyPlainVertexMapsOfHexahedra) {
  Entities ents;
  const double o[3] = {0, 0, 0};
  const double none[8][3] = {};
  mHex *box = hexOf(ents, corners(none, 2.0, o));
  std::vector<mVertex *> v = ents.vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  mTet *tet = ents.tet(v);
  TrilinearHex t;
  const LagrangeMapping plainBox(box);
  const RegularCubeLagrangeMapping closedForm(box);
  const LagrangeMapping plainTet(tet);
  const ConstantLagrangeMapping constantTet(tet);
  EXPECT_TRUE(TrilinearHex::from(&plainBox, t));
  EXPECT_FALSE(TrilinearHex::from(&closedForm, t));
  EXPECT_FALSE(TrilinearHex::from(&plainTet, t));
  EXPECT_FALSE(TrilinearHex::from(&constantTet, t));
  EXPECT_FALSE(TrilinearHex::from(nullptr, t));
}
