// Gradients at the face points of tetrahedra from order 4: each side's
// reference gradients come from columns shared by every face whose points
// lie alike in the side's element, then meet the side's inverse Jacobian.
// They must equal sum_j c_j grad phi_j(x_k) over the side's physical basis
// gradients, and a state linear in x, which the basis holds exactly (by
// projection), must have its own constant gradient at every face point of
// both sides. Sides of orders 1 to 3 sum over the physical basis gradients
// the face keeps, each entry to the bit of the sum in the functions' order.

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

// Sides of orders 1 to 3 take their gradients from the face's physical
// basis gradients, lanes across the fields and the components: each entry
// must be sum_j c_j grad phi_j with its terms in the order of the functions
// from zero, to the bit (the sum DGCell::dinterpolate makes), on both sides
// of interior faces and on boundary faces, five fields (four in one group
// of lanes, the fifth alone).
TEST(TetFaceGradients, LowOrdersAreTheOrderedSumsToTheBit) {
  for (int order : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(2, wavy));
    DGAnalysis a;
    a.init(order, 1);
    setFiveFieldState(a, false);
    int checked = 0;
    ASSERT_NO_FATAL_FAILURE(expectFaceGradientsAreBasisSums(a, false, 0.0, true, &checked));
    EXPECT_GT(checked, 0);
  }
}
