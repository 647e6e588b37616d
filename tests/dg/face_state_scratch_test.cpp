// The residual's face sweep when nothing reads the face states after it: the
// states live in the sweep's scratch, no face keeps a block of them, and the
// residual is the one the sweep gives with kept states, to the bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "DGAnalysisPasses.h"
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
