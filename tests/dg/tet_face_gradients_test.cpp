// Gradients at the face points of tetrahedra from order 4: each side's
// reference gradients come from columns shared by every face whose points
// lie alike in the side's element, then meet the side's inverse Jacobian.
// They must equal sum_j c_j grad phi_j(x_k) over the side's physical basis
// gradients, and a state linear in x, which the basis holds exactly (by
// projection), must have its own constant gradient at every face point of
// both sides.

#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "DGAnalysisPasses.h"
#include "Euler.h"
#include "FaceTensor.h"
#include "analysis_fixture.h"

using namespace antest;

namespace {

LambdaField &farState() {
  static LambdaField f([](const mPoint &, double, double *u) {
    u[0] = 1.2; u[1] = 0.36; u[2] = -0.24; u[3] = 0.12; u[4] = 2.6;
  }, 0);
  return f;
}

}  // namespace

TEST(TetFaceGradients, EqualTheSumsOverThePhysicalBasisGradients) {
  const auto &beta = kLinearGradients;
  for (int order : {4, 5, 6, 8})
    for (bool linear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "p" << order << (linear ? " linear state" : " general state"));
      ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(2, wavy));
      DGAnalysis a;
      a.init(order, 1);
      setFiveFieldState(a, linear);
      const int n = 5, size = 4 * n;
      ComputeSolutionOnBothSides states{0.0, true, -1, n, size};
      for (DGBoundaryCell *face : a.boundaryCells) states(face);
      for (const DGBoundaryCell *face : a.boundaryCells) {
        DGCell *L, *R;
        face->sideCells(L, R);
        ASSERT_TRUE(face->tensors && face->tensors->simplexL && (!R || face->tensors->simplexR));
        for (int k = 0; k < face->nbPtGauss(); ++k)
          for (int side = 0; side < (R ? 2 : 1); ++side) {
            const DGCell *c = side == 0 ? L : R;
            const std::span<const mVector> g = side == 0 ? face->gradsL(k) : face->gradsR(k);
            const double *U = side == 0 ? face->UL(k) : face->UR(k);
            for (int f = 0; f < n; ++f)
              for (int d = 0; d < 3; ++d) {
                double want = 0.0, scale = 0.0;
                for (int j = 0; j < c->nbFcts; ++j) {
                  want += c->coef0[f * c->nbFcts + j] * g[j](d);
                  scale += std::fabs(c->coef0[f * c->nbFcts + j] * g[j](d));
                }
                ASSERT_NEAR(U[n + 3 * f + d], want, 1e-13 * (1.0 + scale)) << "field " << f << " direction " << d;
                // (The projected coefficients carry round-off that the
                // derivatives of high degree enlarge.)
                if (linear) {
                  ASSERT_NEAR(U[n + 3 * f + d], beta[f][d], 1e-10) << "field " << f << " direction " << d;
                }
              }
          }
      }
    }
}
