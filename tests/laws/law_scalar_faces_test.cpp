// The scalar laws' numerical fluxes of all the points of a face in one call
// against the same laws' fluxes point by point: the same bits at every point
// of every face, for every branch of the fluxes; a derived law keeps its own
// flux.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BurgersLaw.h"
#include "ScalarLaw.h"
#include "dvm_fixture.h"
#include "law_helpers.h"

using namespace lawtest;

namespace {

struct FacePoint {
  mPoint x;
  mVector n;
};

// Normals that meet the velocities below head on, at a slant, along the
// face (a normal speed of exactly 0) and against them.
const mVector kNormals[] = {
    mVector(1, 0, 0),  mVector(0.6, 0.8, 0),  mVector(std::sqrt(0.5), -std::sqrt(0.5), 0), mVector(0, -1, 0),
    mVector(-0.8, 0.6, 0), mVector(0.48, 0.6, 0.64), mVector(0, 0, -1),
};
constexpr int kNormalCount = sizeof kNormals / sizeof kNormals[0];

// (uL, uR) pairs: equal states, sonic rarefactions, shocks, rarefactions of
// either sign, a zero state.
const double kPairs[][2] = {{0.7, 0.7}, {-1, 1},   {1, -1},  {2, 3},    {-3, -2},
                            {0, 0.25},  {-0.5, 2}, {1.5, 0}, {-2, -2.5}, {0.3, -0.1}};
constexpr int kPairCount = sizeof kPairs / sizeof kPairs[0];

// A face of count points from point q on: point q's normal, its states (u
// first, then width - 1 more values: gradients, or the other fields) and
// its position vary with q so that every face sees mixed branches.
struct Face {
  std::vector<FacePoint> pts;
  std::vector<double> states;  // per point: left, then right
  int width;
  Face(int count, int q, int width) : pts(count), width(width) {
    states.resize(2 * width * count);
    for (int k = 0; k < count; ++k, ++q) {
      pts[k] = {mPoint(0.1 * q, 0.3 - 0.05 * q, 0.02 * q), kNormals[q % kNormalCount]};
      for (int s = 0; s < 2; ++s) {
        double *U = &states[(2 * k + s) * width];
        U[0] = kPairs[q % kPairCount][s];
        for (int j = 1; j < width; ++j) U[j] = 0.5 * std::cos(3.0 * q + 7.0 * j + s) * (j % 2 ? 1.0 : -1.0);
      }
    }
  }
  ConservationLaw::FacePoints view() const { return facePointsOf(pts, states, width); }
};

// Faces of one point, a few and many, from several first points: the law's
// riemannFluxes against riemannSolver at each point, to the bit (FL and FR
// alike).
void expectPointFluxes(const ConservationLaw &law, int width) {
  const int nf = law.nbFields();
  for (int count : {1, 3, 4, 7, 12})
    for (int first : {0, 3, 7}) {
      SCOPED_TRACE(testing::Message() << count << " points from point " << first);
      const Face f(count, first, width);
      std::vector<double> L(nf * count, -7.0), R(nf * count, -7.0);
      law.riemannFluxes(f.view(), L.data(), R.data());
      for (int k = 0; k < count; ++k) {
        std::vector<double> pL(nf), pR(nf);
        law.riemannSolver(f.pts[k].n, f.pts[k].x, &f.states[2 * k * width], &f.states[(2 * k + 1) * width],
                          pL.data(), pR.data());
        for (int j = 0; j < nf; ++j) {
          SCOPED_TRACE(testing::Message() << "point " << k << " field " << j);
          EXPECT_EQ(bits(L[k * nf + j]), bits(pL[j]));
          EXPECT_EQ(bits(R[k * nf + j]), bits(pR[j]));
        }
      }
    }
}

// A velocity that varies with the point and the time (the interior fluxes
// take it at time 0), with a stagnation line x = 0.5 where it meets some
// normals at a speed of exactly 0.
LambdaField movingVelocity() {
  return LambdaField([](const mPoint &p, double t, double *v) {
    v[0] = 1.0 + p.y() - 3.0 * t;
    v[1] = 0.5 - p.x() + t;
    v[2] = 0.25 * p.z() - 0.5;
  });
}

// A scalar law with a flux of its own.
class DoubledUpwind : public ScalarLaw {
public:
  using ScalarLaw::ScalarLaw;
  void riemannSolver(const mVector &n, const mPoint &p, const double *UL, const double *UR, double *FL,
                     double *FR) const override {
    ScalarLaw::riemannSolver(n, p, UL, UR, FL, FR);
    FL[0] *= 2.0;
    FR[0] *= 2.0;
  }
};

}  // namespace

TEST(ScalarFaceFluxes, AdvectionGivesThePointFluxes) {
  auto far = constantField({0});
  LambdaField moving = movingVelocity();
  LambdaField uniform = constantField({1, 1, 0});
  for (LambdaField *velocity : {&moving, &uniform}) {
    SCOPED_TRACE(velocity == &moving ? "moving velocity" : "uniform velocity");
    ScalarLaw law(&far, velocity, nullptr);
    EXPECT_TRUE(law.packedPointFluxes());
    expectPointFluxes(law, 1);
  }
}

// The velocity is asked at each point in turn, at time 0.
TEST(ScalarFaceFluxes, AdvectionAsksTheVelocityAtEachPointAtTimeZero) {
  auto far = constantField({0});
  LambdaField velocity = movingVelocity();
  ScalarLaw law(&far, &velocity, nullptr);
  const Face face(6, 2, 1);
  std::vector<double> FL(6), FR(6);
  velocity.lastTime = -1;
  law.riemannFluxes(face.view(), FL.data(), FR.data());
  EXPECT_EQ(velocity.lastTime, 0.0);
  EXPECT_EQ(velocity.lastPoint.x(), face.pts[5].x.x());
  EXPECT_EQ(velocity.lastPoint.y(), face.pts[5].x.y());
  // The upwind flux a.n u of the upstream side, from the velocity at time 0.
  for (int k = 0; k < 6; ++k) {
    double a[3];
    velocity.eval(face.pts[k].x, 0.0, a);
    const double an = dot(mVector(a[0], a[1], a[2]), face.pts[k].n);
    const double up = an > 0 ? face.states[2 * k] : face.states[2 * k + 1];
    EXPECT_NEAR(FL[k], an * up, 1e-14) << k;
  }
}

TEST(ScalarFaceFluxes, AdvectionDiffusionGivesThePointFluxes) {
  auto far = constantField({0});
  LambdaField velocity = movingVelocity();
  for (double alpha : {1.0, 0.3, 250.0}) {
    SCOPED_TRACE(alpha);
    std::unique_ptr<advectionDiffusion> law;
    captured([&] { law = std::make_unique<advectionDiffusion>(&far, &velocity, nullptr, nullptr, alpha); });
    EXPECT_TRUE(law->packedPointFluxes());
    expectPointFluxes(*law, 4);  // u and its gradient
  }
}

TEST(ScalarFaceFluxes, BurgersGivesThePointFluxes) {
  BurgersLaw law(nullptr, nullptr, nullptr);
  EXPECT_TRUE(law.packedPointFluxes());
  expectPointFluxes(law, 1);
}

// A state that is not a number takes the branch it takes point by point,
// and the same bits.
TEST(ScalarFaceFluxes, StatesThatAreNotNumbersGiveThePointFluxes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto far = constantField({0});
  LambdaField velocity = movingVelocity();
  ScalarLaw advection(&far, &velocity, nullptr);
  BurgersLaw burgers(nullptr, nullptr, nullptr);
  for (const ConservationLaw *law : {static_cast<const ConservationLaw *>(&advection),
                                     static_cast<const ConservationLaw *>(&burgers)}) {
    Face face(7, 0, 1);
    face.states[2 * 1] = nan;      // left of point 1
    face.states[2 * 4 + 1] = nan;  // right of point 4
    face.states[2 * 6] = face.states[2 * 6 + 1] = nan;
    std::vector<double> FL(7), FR(7);
    law->riemannFluxes(face.view(), FL.data(), FR.data());
    for (int k = 0; k < 7; ++k) {
      double pL, pR;
      law->riemannSolver(face.pts[k].n, face.pts[k].x, &face.states[2 * k], &face.states[2 * k + 1], &pL, &pR);
      EXPECT_EQ(std::isnan(FL[k]), std::isnan(pL)) << k;
      if (!std::isnan(pL)) {
        EXPECT_EQ(bits(FL[k]), bits(pL)) << k;
      }
    }
  }
}

// A derived law is asked point by point: its own flux.
TEST(ScalarFaceFluxes, DerivedLawKeepsItsOwnFlux) {
  auto far = constantField({0});
  LambdaField velocity = constantField({1, 1, 0});
  DoubledUpwind law(&far, &velocity, nullptr);
  EXPECT_FALSE(law.packedPointFluxes());
  expectPointFluxes(law, 1);
  // Head-on: twice the upwind flux a.n uL.
  const Face face(1, 0, 1);
  double FL = 0, FR = 0;
  law.riemannFluxes(face.view(), &FL, &FR);
  EXPECT_EQ(FL, 2.0 * 0.7);
  EXPECT_EQ(FR, 2.0 * 0.7);
}

// The discrete-velocity law: every field upwind along its own velocity,
// from a set-up in two and in three dimensions.
TEST_F(DvmTest, FaceFluxesGiveThePointFluxes) {
  for (const auto &[file, dim] : {std::pair<const char *, int>{"two_species_2d.in", 2}, {"one_species_3d.in", 3},
                                  {"one_field.in", 2}}) {
    SCOPED_TRACE(file);
    auto law = build(file, dim);
    EXPECT_TRUE(law->packedPointFluxes());
    expectPointFluxes(*law, law->nbFields());
    destroy(law);
  }
}
