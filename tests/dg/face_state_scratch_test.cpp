// The residual's face sweep when nothing reads the face states after it: the
// states live in the sweep's scratch, no face keeps a block of them, and the
// residual is the one the sweep gives with kept states, to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "DGAnalysisPasses.h"
#include "DGErrorEstimators.h"
#include "../../output/DGSensor.h"
#include "Euler.h"
#include "analysis_fixture.h"

using namespace antest;

TEST(FaceStateScratch, ResidualWithoutKeptStatesIsTheKeptStatesResidualToTheBit) {
  static LambdaField far([](const mPoint &, double, double *u) {
    u[0] = 1.2; u[1] = 0.36; u[2] = -0.24; u[3] = 2.6;
  }, 0);
  const std::map<int, bc> farOnly;
  // Triangles (faces of three points at p2 wait for others to fill the flux
  // lanes), quadrilaterals (products of one-direction values).
  for (bool quads : {false, true})
    for (int order = 1; order <= 3; ++order) {
      SCOPED_TRACE(testing::Message() << (quads ? "quads" : "triangles") << " p" << order);
      ContextScope scope(new Euler2d(false, farOnly, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr),
                         grid2d(4, 4, quads, wavy));
      DGAnalysis a;
      a.init(order, 1);
      ASSERT_FALSE(faceStatesReadAfterSweep());
      // A state that varies within and between the cells (density and
      // pressure stay positive).
      const double mean[4] = {1.2, 0.36, -0.24, 2.6};
      for (std::size_t c = 0; c < a.cells.size(); ++c) {
        DGCell *cell = a.cells[c];
        const int nb = cell->nbFcts;
        for (int f = 0; f < 4; ++f)
          for (int j = 0; j < nb; ++j)
            cell->coef0[f * nb + j] = j == 0 ? mean[f] * (1.0 + 0.1 * std::sin(c + f))
                                             : 0.02 * std::cos(3.0 * c + 7.0 * j + f);
      }
      auto noFaceKeepsStates = [&] {
        for (const DGBoundaryCell *face : a.boundaryCells) {
          EXPECT_FALSE(face->stateBlock);
          EXPECT_EQ(face->UL(0), nullptr);
        }
      };
      noFaceKeepsStates();
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      noFaceKeepsStates();
      std::vector<std::vector<double>> scratch;
      for (const DGCell *cell : a.cells) scratch.emplace_back(cell->rhs.begin(), cell->rhs.end());
      // Twice, so that the sweep's scratch slots hold a former face's states.
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      // The same sweep with every face's states kept in its own block.
      a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      for (const DGBoundaryCell *face : a.boundaryCells)
        EXPECT_TRUE(face->stateBlock && !face->stateBlock.isBorrowed());
      for (std::size_t c = 0; c < a.cells.size(); ++c) {
        const DGCell *cell = a.cells[c];
        ASSERT_EQ(scratch[c].size(), cell->rhs.size());
        EXPECT_EQ(std::memcmp(scratch[c].data(), cell->rhs.data(), sizeof(double) * scratch[c].size()), 0)
            << "cell " << c;
      }
    }
}

// An "errest" view asks the jump estimator for the cell errors of the current
// solution in a run whose faces keep no states: the states are made for it.
// Density 1 left of x = 1/2 and 2 right of it, constant in each cell: the
// density jumps only across x = 1/2, so exactly the cells with a side there
// have a nonzero error.
TEST(FaceStateScratch, AnErrorViewOfTheJumpEstimatorSeesTheJumps) {
  static LambdaField far([](const mPoint &, double, double *u) {
    u[0] = 1.0; u[1] = 0.0; u[2] = 0.0; u[3] = 2.5;
  }, 0);
  const std::map<int, bc> farOnly;
  for (bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    ContextScope scope(new Euler2d(false, farOnly, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr),
                       grid2d(4, 4, quads), nullptr, new DGErrorEstimatorJump);
    DGAnalysis a;
    a.init(1, 1);
    ASSERT_FALSE(faceStatesReadAfterSweep());
    std::vector<bool> touches;
    for (DGCell *cell : a.cells) {
      double hi = 0.0;
      int onLine = 0;
      KORA::mEntity *e = cell->getEntity();
      for (int i = 0; i < e->size(0); ++i) {
        const double x = static_cast<KORA::mVertex *>(e->get(0, i))->point()(0);
        hi = std::max(hi, x);
        onLine += x == 0.5;
      }
      touches.push_back(onLine == 2);
      const int nb = cell->nbFcts;
      const double rho = hi <= 0.5 ? 1.0 : 2.0;
      const double mean[4] = {rho, 0.0, 0.0, 2.5};
      for (int f = 0; f < 4; ++f)
        for (int j = 0; j < nb; ++j) cell->coef0[f * nb + j] = j == 0 ? mean[f] : 0.0;
    }
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    DGSensor::prepareErrorEstimates(a);
    for (std::size_t c = 0; c < a.cells.size(); ++c) {
      if (touches[c])
        EXPECT_GT(a.cells[c]->getError(), 0.0) << "cell " << c;
      else
        EXPECT_EQ(a.cells[c]->getError(), 0.0) << "cell " << c;
    }
  }
}
