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
#include "face_checks.h"

using namespace antest;

TEST(TetFaceGradients, EqualTheSumsOverThePhysicalBasisGradients) {
  for (int order : {4, 5, 6, 8})
    for (bool linear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "p" << order << (linear ? " linear state" : " general state"));
      ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(2, wavy));
      DGAnalysis a;
      a.init(order, 1);
      setFiveFieldState(a, linear);
      // (The projected coefficients carry round-off that the derivatives of
      // high degree enlarge.)
      ASSERT_NO_FATAL_FAILURE(expectFaceGradientsAreBasisSums(a, linear, 1e-10));
      for (const DGBoundaryCell *face : a.boundaryCells) {
        DGCell *L, *R;
        face->sideCells(L, R);
        ASSERT_TRUE(face->tensors && face->tensors->simplexL && (!R || face->tensors->simplexR));
      }
    }
}
