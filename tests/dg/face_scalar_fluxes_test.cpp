// The residual of the scalar laws, whose interior face fluxes the face sweep
// takes a face at a time and sums point after point in registers, against
// the same laws asked point by point (a derived law, which the sweep asks
// so): the same residual to the bit, and the run state's point left where
// the calls point by point leave it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BurgersLaw.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

// The same laws, asked point by point.
struct PointAdvection : ScalarLaw {
  using ScalarLaw::ScalarLaw;
};
struct PointAdvectionDiffusion : advectionDiffusion {
  using advectionDiffusion::advectionDiffusion;
};
struct PointBurgers : BurgersLaw {
  using BurgersLaw::BurgersLaw;
};

// A velocity that turns across the domain (its normal speed changes sign
// on some faces) and an inflow value that varies along the boundary.
LambdaField &velocity() {
  static LambdaField v(
      [](const mPoint &p, double, double *a) {
        a[0] = 0.8 - p.y();
        a[1] = p.x() - 0.4;
        a[2] = 0.3 - 0.2 * p.z();
      },
      1);
  return v;
}
LambdaField &inflow() {
  static LambdaField u([](const mPoint &p, double t, double *v) { v[0] = 0.5 + p.x() - 0.7 * p.y() + t; }, 1);
  return u;
}

enum class Kind { advection, advectionDiffusion, burgers };

ConservationLaw *makeLaw(Kind kind, bool pointwise) {
  switch (kind) {
  case Kind::advection:
    if (pointwise) return new PointAdvection(&inflow(), &velocity(), nullptr);
    return new ScalarLaw(&inflow(), &velocity(), nullptr);
  case Kind::advectionDiffusion:
    testing::internal::CaptureStdout();  // the law prints its alpha
    {
      ConservationLaw *law = pointwise ? new PointAdvectionDiffusion(&inflow(), &velocity(), nullptr, nullptr, 7.0)
                                       : new advectionDiffusion(&inflow(), &velocity(), nullptr, nullptr, 7.0);
      testing::internal::GetCapturedStdout();
      return law;
    }
  case Kind::burgers:
    if (pointwise) return new PointBurgers(&inflow(), nullptr, nullptr);
    return new BurgersLaw(&inflow(), nullptr, nullptr);
  }
  return nullptr;
}

struct Result {
  std::vector<std::vector<double>> rhs;
  double X, Y, Z;
};

// The residual at t = 0.2 of a random state of every degree (values of
// either sign, so that Burgers' fluxes take every branch).
Result residual(Kind kind, bool pointwise, int dim, bool quads, int order) {
  mMesh *mesh = dim == 2 ? grid2d(5, 4, quads, wavy) : grid3d(2, wavy);
  ContextScope scope(makeLaw(kind, pointwise), mesh);
  DGAnalysis a;
  a.init(order, 1);
  std::mt19937 gen(17 + order);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (DGCell *c : a.cells) {
    const int nb = c->getFunctionSpace()->size();
    double *c0 = c->dofs->levels[0];
    for (int j = 0; j < nb; ++j) c0[j] = j == 0 ? 1.5 * U(gen) : 0.2 * U(gen);
  }
  SimulationState &state = scope.param().state;
  state.X = state.Y = state.Z = -5.0;
  a.cSpatialOperator(0.2, -1, a.cells, a.boundaryCells);
  Result r{{}, state.X, state.Y, state.Z};
  for (const DGCell *c : a.cells) r.rhs.emplace_back(c->rhs.begin(), c->rhs.end());
  return r;
}

}  // namespace

// Orders 0 to 3 give faces of 1 to 4 points (triangles) and 2 to 5
// (quadrilaterals), and bases of 1 to 16 functions.
TEST(ScalarFaceFluxes, ResidualIsThePointByPointOneToTheBit) {
  struct Case {
    const char *name;
    Kind kind;
    int dim;
    bool quads;
  } cases[] = {
      {"advection, triangles", Kind::advection, 2, false},
      {"advection, quadrilaterals", Kind::advection, 2, true},
      {"advection, tetrahedra", Kind::advection, 3, false},
      {"advection-diffusion, triangles", Kind::advectionDiffusion, 2, false},
      {"advection-diffusion, quadrilaterals", Kind::advectionDiffusion, 2, true},
      {"Burgers, triangles", Kind::burgers, 2, false},
      {"Burgers, quadrilaterals", Kind::burgers, 2, true},
  };
  for (const Case &c : cases)
    for (int order = 0; order <= 3; ++order) {
      if (c.dim == 3 && order > 2) continue;
      SCOPED_TRACE(testing::Message() << c.name << ", p" << order);
      const Result packed = residual(c.kind, false, c.dim, c.quads, order);
      const Result pointwise = residual(c.kind, true, c.dim, c.quads, order);
      ASSERT_EQ(packed.rhs.size(), pointwise.rhs.size());
      double largest = 0.0;
      for (std::size_t i = 0; i < packed.rhs.size(); ++i) {
        ASSERT_EQ(packed.rhs[i].size(), pointwise.rhs[i].size());
        EXPECT_EQ(std::memcmp(packed.rhs[i].data(), pointwise.rhs[i].data(), sizeof(double) * packed.rhs[i].size()),
                  0)
            << "cell " << i;
        for (double v : pointwise.rhs[i]) largest = std::max(largest, std::fabs(v));
      }
      EXPECT_GT(largest, 0.0);
      EXPECT_EQ(packed.X, pointwise.X);
      EXPECT_EQ(packed.Y, pointwise.Y);
      EXPECT_EQ(packed.Z, pointwise.Z);
      EXPECT_NE(packed.X, -5.0);
    }
}
