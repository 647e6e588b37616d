// A hexahedron's fields and their gradients at many points at once (the
// surface views' nodes): the numbers of the one-point evaluation, and a
// polynomial's gradient exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../dg/cell_fixtures.h"
#include "CellSamples.h"

using namespace celltest;

namespace {

// One hexahedron over [0,1]^3 with its seventh vertex moved by (dx, dy, dz)
// (trilinear unless that is zero), the whole sheared by x += 0.3 z.
struct OneHex {
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 3);
  mEntity *hex;
  OneHex(double dx, double dy, double dz) {
    const double c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    mVertex *v[8];
    for (int i = 0; i < 8; ++i) {
      const double x = c[i][0] + (i == 6 ? dx : 0.0), y = c[i][1] + (i == 6 ? dy : 0.0),
                   z = c[i][2] + (i == 6 ? dz : 0.0);
      v[i] = mesh.createVertex(i + 1, x + 0.3 * z, y, z, g);
    }
    hex = mesh.createHexWithVertices(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], g);
    connect(mesh, 3);
  }
};

// Eleven reference points (two groups of four and three more): corners,
// the centre, points inside and on faces.
const double kRefs[11][3] = {{-1, -1, -1},   {1, 1, 1},         {0, 0, 0},         {0.3, -0.7, 0.1},
                             {-0.9, 0.2, 1}, {1, -0.45, 0.6},   {0.77, 0.5, -1},   {-0.2, -0.2, 0.95},
                             {0.5, 1, 0.5},  {-1, 0.61, -0.33}, {0.12, 0.34, 0.56}};

}  // namespace

TEST(HexSamples, ManyPointsGiveTheOnePointNumbersToTheBit) {
  // Any coefficients, fields 1 to 5, orders 2 to 8, on a trilinear cell
  // (the inverse Jacobian differs from point to point).
  for (int fields : {1, 2, 4, 5}) {
    for (int order : {2, 3, 6, 8}) {
      SCOPED_TRACE(::testing::Message() << fields << " fields, order " << order);
      AdvectionLaw law(fields);
      LawScope scope(&law);
      OneHex m(0.2, 0.15, 0.3);
      DGCell *cell = makeCell(m.hex, order);
      const int n = cell->getFunctionSpace()->size();
      ASSERT_EQ(n, (order + 1) * (order + 1) * (order + 1));
      double *c = cell->dofs->levels[0];
      for (int f = 0; f < fields; ++f)
        for (int j = 0; j < n; ++j) c[f * n + j] = std::sin(1.0 + 0.37 * j + 1.3 * f) / (1.0 + 0.05 * j);
      // Eleven points (eight side by side where the processor has the
      // lanes, then three) and three alone (four side by side).
      int differ = 0;
      for (int count : {11, 3}) {
        std::vector<double> values(count * fields);
        std::vector<mVector> grads(count * fields);
        const double *refs = &kRefs[11 - count][0];
        ASSERT_TRUE(CellSampler::hexAtPoints(*cell, refs, count, values.data(), grads.data(), fields));
        for (int k = 0; k < count; ++k) {
          const double *q = refs + 3 * k;
          double v1[5];
          mVector g1[5];
          CellSampler::atPoint(*cell, q[0], q[1], q[2], v1, g1);
          for (int f = 0; f < fields; ++f) {
            const mVector &g = grads[k * fields + f];
            if (std::memcmp(&v1[f], &values[k * fields + f], sizeof(double)) != 0) ++differ;
            for (int i = 0; i < 3; ++i) {
              const double a = g(i), b = g1[f](i);
              if (std::memcmp(&a, &b, sizeof a) != 0) ++differ;
            }
          }
        }
      }
      EXPECT_EQ(differ, 0);
    }
  }
}

TEST(HexSamples, ManyPointsGiveAPolynomialsValueAndGradient) {
  // u = x^2 y + z^3 - 2 x z on the sheared (affine) cell lies in the space
  // from order 3: its value and gradient (2 x y - 2 z, x^2, 3 z^2 - 2 x)
  // at the points' physical places.
  AdvectionLaw law(1);
  LawScope scope(&law);
  OneHex m(0.0, 0.0, 0.0);
  FunctionField u({[](double x, double y, double z) { return x * x * y + z * z * z - 2.0 * x * z; }}, 3);
  DGCell *cell = makeCell(m.hex, 3);
  for (int order : {3, 5, 8}) {
    SCOPED_TRACE(order);
    if (order != cell->getFunctionSpace()->order()) cell->restoreOrder(order);
    cell->L2ProjInitial(&u);
    double values[11];
    mVector grads[11];
    ASSERT_TRUE(CellSampler::hexAtPoints(*cell, &kRefs[0][0], 11, values, grads, 1));
    for (int k = 0; k < 11; ++k) {
      double x, y, z;
      cell->getMapping()->eval(kRefs[k][0], kRefs[k][1], kRefs[k][2], x, y, z);
      EXPECT_NEAR(values[k], x * x * y + z * z * z - 2.0 * x * z, 1e-11) << k;
      EXPECT_NEAR(grads[k](0), 2.0 * x * y - 2.0 * z, 1e-10) << k;
      EXPECT_NEAR(grads[k](1), x * x, 1e-10) << k;
      EXPECT_NEAR(grads[k](2), 3.0 * z * z - 2.0 * x, 1e-10) << k;
    }
  }
}

TEST(HexSamples, OtherCellsAreLeftToTheOnePointEvaluation) {
  // Order 1 hexahedra, six fields, tetrahedra: nothing made, false.
  struct Case {
    const char *name;
    bool tet;
    int order, fields;
  } cases[] = {{"hexahedron p1", false, 1, 1}, {"six fields", false, 3, 6}, {"tetrahedron p3", true, 3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AdvectionLaw law(c.fields);
    LawScope scope(&law);
    OneHex m(0.0, 0.0, 0.0);
    gEntity *g = m.mesh.getGEntity(2, 3);
    mEntity *e = m.hex;
    if (c.tet) {
      e = m.mesh.createTetWithVertices(m.mesh.createVertex(11, 5, 0, 0, g), m.mesh.createVertex(12, 6, 0, 0, g),
                                       m.mesh.createVertex(13, 5, 1, 0, g), m.mesh.createVertex(14, 5, 0, 1, g), g);
      connect(m.mesh, 3);
    }
    DGCell *cell = makeCell(e, c.order);
    double values[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    mVector grads[8];
    EXPECT_FALSE(CellSampler::hexAtPoints(*cell, &kRefs[0][0], 1, values, grads, c.fields));
    EXPECT_EQ(values[0], 7.0);
  }
}
