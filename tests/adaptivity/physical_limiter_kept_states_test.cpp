// The physical limiter's trace states of tetrahedra from order 3, kept for
// the next residual's face states: taken only while the cells' coefficients,
// cells and faces are those the limiter summed them from, and then with the
// values of the cell's polynomial at the face points.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DGLimiters.h"
#include "KeptTraceStates.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// A linear state of five fields; field 0 is 4x - 0.3, below 0 near x = 0.
void linearState(const mPoint &p, double *v) {
  v[0] = 4.0 * p.x() - 0.3;
  v[1] = 0.3 + 0.1 * p.y();
  v[2] = -0.2 + 0.05 * p.z();
  v[3] = 0.1 * p.x() - 0.2 * p.y();
  v[4] = 2.5 + 0.1 * p.x() + 0.3 * p.z();
}

// Every side's states of every face, point after point.
std::vector<double> allStates(const DGAnalysis &a) {
  std::vector<double> s;
  for (const DGBoundaryCell *face : a.boundaryCells) {
    DGCell *L, *R;
    face->sideCells(L, R);
    for (int k = 0; k < face->nbPtGauss(); ++k)
      for (int f = 0; f < 5; ++f) {
        s.push_back(face->UL(k)[f]);
        if (R) s.push_back(face->UR(k)[f]);
      }
  }
  return s;
}

bool cutToMean(const DGCell *cell) {
  for (int f = 0; f < 5; ++f)
    for (int j = 1; j < cell->nbFcts; ++j)
      if (cell->coef0[f * cell->nbFcts + j] != 0.0) return false;
  return true;
}

// The states of each side against its cell's polynomial by hand: the linear
// state at the point, or, for a cell cut to its means, the linear state at
// its centroid (a linear field's mean). `moved`: a cell whose field 0 was
// raised by 1 after the limiting.
void expectCellPolynomials(const DGAnalysis &a, const DGCell *moved = nullptr) {
  for (const DGBoundaryCell *face : a.boundaryCells) {
    DGCell *L, *R;
    face->sideCells(L, R);
    for (int k = 0; k < face->nbPtGauss(); ++k) {
      double at[5];
      linearState(face->point(k), at);
      for (const DGCell *side : {L, R}) {
        if (!side) continue;
        double want[5];
        if (cutToMean(side))
          linearState(centre(side), want);
        else
          std::memcpy(want, at, sizeof want);
        if (side == moved) want[0] += 1.0;
        const double *U = side == L ? face->UL(k) : face->UR(k);
        for (int f = 0; f < 5; ++f) ASSERT_NEAR(U[f], want[f], 1e-11) << "point " << k << " field " << f;
      }
    }
  }
}

}  // namespace

// 48 tetrahedra of the unit cube. Cells of the half x < 0.5 have face points
// where field 0 is below the law's floor 0, and are cut to their means: the
// last cut is not tested again, so their states are not kept. The others
// stand as they are, but for one with a large mode of the highest order
// added to field 0: its first pass fails, its second (that mode removed, the
// linear state again) stands, and the states of the second are kept. From
// order 7.
TEST(PhysicalLimiterKeptStates, TheNextFaceStatesTakeThemWhileTheirSourcesStand) {
  enum Change { kNone, kCoefficient, kCellMade, kFaceChecked };
  const char *names[] = {"none", "a coefficient", "a cell made", "a face checked"};
  for (int order : {6, 7, 8}) {
    for (Change change : {kNone, kCoefficient, kCellMade, kFaceChecked}) {
      SCOPED_TRACE("order " + std::to_string(order) + ", change: " + names[change]);
      Scope scope(new TestLaw(5, nullptr, 0.0), antest::grid3d(2));
      DGAnalysis a;
      a.init(order, 0);
      KeptTraceStates &kept = KeptTraceStates::instance();
      kept.clear();
      Field field(linearState, 1);
      DGPhysicalLimiter limiter(-10.0, 10.0);
      DGCell *high = nullptr;  // the cell with the large mode
      int cut = 0;
      for (DGCell *cell : a.cells) {
        cell->L2ProjInitial(&field);
        const bool bump = !high && centre(cell).x() > 0.5;
        if (bump) {
          high = cell;
          cell->coef0[cell->nbFcts - 1] += 50.0;
        }
        testing::internal::CaptureStdout();
        limiter.limit(cell);
        const int said = messages(testing::internal::GetCapturedStdout());
        if (bump) {
          EXPECT_GT(said, 0);
        }
        cut += cutToMean(cell);
      }
      ASSERT_EQ(cut, 24);
      ASSERT_NE(high, nullptr);
      ASSERT_FALSE(cutToMean(high));
      // Orders below 7 keep none (their sums cost what reading them back does).
      const std::size_t standing = order >= 7 ? 4 * (a.cells.size() - cut) : 0;

      // The changes after the limiting, before the face states.
      const DGCell *moved = nullptr;
      std::size_t stale = 0;  // standing sides whose kept states must not serve
      switch (change) {
      case kNone: break;
      case kCoefficient: {
        // Field 0 raised by 1: the constant function's coefficient grows by
        // 1 over its value (the basis' first function is constant).
        double u, v, w;
        std::vector<double> phi(high->nbFcts);
        high->getMapping()->COG(u, v, w);
        high->getFunctionSpace()->fcts(u, v, w, phi);
        high->coef0[0] += 1.0 / phi[0];
        moved = high;
        stale = standing > 0 ? 4 : 0;
        break;
      }
      case kCellMade: ++dgCellGeneration; stale = standing; break;
      case kFaceChecked: ++dgInterfaceGeneration; stale = standing; break;
      }
      const std::size_t before = kept.taken();
      a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
      EXPECT_EQ(kept.taken() - before, standing - stale);
      expectCellPolynomials(a, moved);

      // The kept states have the bits of the sums themselves.
      const std::vector<double> taken = allStates(a);
      kept.clear();
      a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
      EXPECT_EQ(kept.taken(), before + standing - stale);
      const std::vector<double> summed = allStates(a);
      ASSERT_EQ(taken.size(), summed.size());
      EXPECT_EQ(std::memcmp(taken.data(), summed.data(), taken.size() * sizeof(double)), 0);
    }
  }
}
