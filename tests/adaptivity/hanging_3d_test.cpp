// Faces between cells of different refinement levels in 3-D: tetrahedra
// split into eight and hexahedra split into eight, around a density front.
// A uniform stream has a zero residual across the hanging faces, and a step
// inside walls keeps the mass and the energy to round-off.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "../dg/analysis_fixture.h"
#include "DGAdaptation.h"
#include "DGErrorEstimators.h"
#include "Euler.h"
#include "limit_fixture.h"

namespace {

using KORA::mPoint;
using lt::Field;
using lt::Scope;

struct Box {
  const double gamma = 1.4;
  // A smooth density front at rest along x, in pressure balance; the
  // conservative order of the 3-D law is (rho, rho u, rho v, E, rho w).
  Field initial{[g = gamma](const mPoint &p, double *U) {
                  U[0] = 1.0 - 0.3 * (1.0 + std::tanh((p.x() - 0.5) / 0.05));
                  U[1] = 0.1 * U[0];
                  U[2] = -0.05 * U[0];
                  U[3] = 1.0 / (g - 1.0) + 0.005 * U[0];
                  U[4] = 0.02 * U[0];
                },
                0};
  Euler3d *law = new Euler3d(false, std::map<int, bc>{{999, bc(1)}}, &initial, false, gamma, 287.0,
                             nullptr, nullptr);
  Scope scope;
  DGAnalysis a;
  Box(bool hexes, int n, int order, const antest::PointMap &map = antest::identity)
      : scope(law, hexes ? antest::hexGrid(n, map) : antest::grid3d(n), nullptr, new DGErrorEstimatorJump) {
    a.init(order, 1);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = 1;
    p.href.samplePeriodExportMesh = 0;
    a.adaptH_newVersion(1);
  }
  // By each cell's volume rule: on a trilinear cell the higher modes have
  // integrals of their own.
  double total(int f) const { return antest::totalIntegral(a, f); }
};

struct Case {
  bool hexes;
  int n, order;
  bool wavy = false;
};
// The wavy ones are hexahedra with no two faces parallel (trilinear maps),
// where a face between levels finds its points in the coarse cell by
// Newton's steps.
const Case kCases[] = {{false, 3, 0}, {false, 3, 1}, {false, 3, 2},      {true, 4, 0},
                       {true, 4, 1},  {true, 4, 2},  {true, 4, 1, true}, {true, 4, 2, true}};

std::string caseName(const Case &k) {
  return std::string(k.wavy ? "trilinear " : "") + (k.hexes ? "hexahedra" : "tetrahedra") + " order " +
         std::to_string(k.order);
}

TEST(HangingFaces3d, UniformStreamHasNoResidual) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(caseName(k));
    Box box(k.hexes, k.n, k.order, k.wavy ? antest::wavy : antest::identity);
    ASSERT_GT(lt::hangingFaces(box.a), 0);
    const double rho = 1.0, u = 0.3, v = -0.2, w = 0.4, pr = 1.0;
    const double U[5] = {rho, rho * u, rho * v, pr / (box.gamma - 1.0) + 0.5 * rho * (u * u + v * v + w * w),
                         rho * w};
    for (DGCell *c : box.a.cells) {
      const int nb = c->dofs->nbFunctions;
      const double phi0 = c->pt(0)->phi[0];
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j) c->dofs->levels[0][f * nb + j] = j == 0 ? U[f] / phi0 : 0.0;
    }
    box.a.computeSolutionsOnBothSides(0.0, false, -1, box.a.boundaryCells);
    box.a.cSpatialOperator(0.0, -1, box.a.cells, box.a.boundaryCells);
    std::map<const DGCell *, bool> onWall;
    for (const DGBoundaryCell *f : box.a.boundaryCells)
      if (!f->right) onWall[dgCellOf(f->left)] = true;
    int checked = 0;
    double worst = 0.0;
    for (const DGCell *c : box.a.cells) {
      if (onWall.count(c)) continue;
      ++checked;
      for (double r : c->rhs) worst = std::max(worst, std::fabs(r));
    }
    EXPECT_GT(checked, 0);
    EXPECT_LT(worst, 1e-13);
  }
}

TEST(HangingFaces3d, StepsInsideWallsKeepMassAndEnergy) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(caseName(k));
    Box box(k.hexes, k.n, k.order, k.wavy ? antest::wavy : antest::identity);
    ASSERT_GT(lt::hangingFaces(box.a), 0);
    const double m0 = box.total(0), e0 = box.total(3);
    box.a.computeSolutionsOnBothSides(0.0, false, -1, box.a.boundaryCells);
    for (int s = 0; s < 3; ++s) lt::globalStep(box.a, 1e-3);
    EXPECT_NEAR(box.total(0), m0, 1e-13 * m0);
    EXPECT_NEAR(box.total(3), e0, 1e-13 * e0);
  }
}

}  // namespace
