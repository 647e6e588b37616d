// The face passes of tetrahedra from order 3 to 8 as the run's sweep takes
// them: the states from the sides' column tables (sixteen points at a time
// where the processor has 512-bit lanes, else eight in two halves) and the
// face integrals from the grouped rows (sixteen or eight functions at a
// time).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "DGAnalysisPasses.h"
#include "Euler.h"
#include "analysis_fixture.h"
#include "face_checks.h"

using namespace antest;

namespace {

// A state that varies within and between the cells, density and energy
// positive; coefficient j of field f of cell k.
double variedCoefficient(std::size_t k, int f, int j) {
  const double mean[5] = {1.2, 0.36, -0.24, 0.12, 2.6};
  return j == 0 ? mean[f] * (1.0 + 0.1 * std::sin(k + f)) : 0.02 * std::cos(3.0 * k + 7.0 * j + f);
}

std::vector<std::vector<double>> residuals(const DGAnalysis &a) {
  std::vector<std::vector<double>> r;
  for (const DGCell *cell : a.cells) r.emplace_back(cell->rhs.begin(), cell->rhs.end());
  return r;
}

}  // namespace

// 162 tetrahedra (378 faces), the far-field state's boundaries. For each
// order: (1) the sweep without kept states (in the sweep's scratch) gives,
// to the bit, the residual of the sweep whose faces keep their states in
// blocks of their own; (2) that residual is the volume part plus, face by
// face, -+ the sum over the points of w F phi_j, with the states checked
// against sum_j c_j phi_j at every point.
TEST(TetFaceLanes, StatesAndIntegralsAreTheSumsOverTheBasisAtEveryOrder) {
  for (int order = 3; order <= 8; ++order) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(3));
    DGAnalysis a;
    a.init(order, 1);
    ASSERT_FALSE(faceStatesReadAfterSweep());
    const int nb = a.cells[0]->nbFcts;
    ASSERT_EQ(nb, (order + 1) * (order + 2) * (order + 3) / 6);

    for (std::size_t k = 0; k < a.cells.size(); ++k)
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j) a.cells[k]->coef0[f * nb + j] = variedCoefficient(k, f, j);
    // (1) Twice without kept states (the second over a former sweep's
    // scratch), then with every face's states in its own block.
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    for (const DGBoundaryCell *face : a.boundaryCells) ASSERT_FALSE(face->stateBlock);
    const std::vector<std::vector<double>> ahead = residuals(a);
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    const std::vector<std::vector<double>> own = residuals(a);
    for (std::size_t c = 0; c < a.cells.size(); ++c)
      ASSERT_EQ(std::memcmp(ahead[c].data(), own[c].data(), sizeof(double) * own[c].size()), 0) << "cell " << c;

    // (2) By definition, point by point.
    ComputeVolumeContributionInviscid volume{};
    volume.n = 5;
    volume.level = -1;
    volume.law = GlobalParamManager::Instance()->law;
    volume.zeroFirst = 5;
    for (DGCell *cell : a.cells) volume(cell);
    for (const DGBoundaryCell *face : a.boundaryCells) addFaceTermsByDefinition(volume.law, face, 5);
    double scale = 0.0;
    for (const DGCell *cell : a.cells)
      for (double r : cell->rhs) scale = std::max(scale, std::fabs(r));
    for (std::size_t c = 0; c < a.cells.size(); ++c)
      for (std::size_t j = 0; j < own[c].size(); ++j)
        ASSERT_NEAR(own[c][j], a.cells[c]->rhs[j], 1e-12 * scale) << "cell " << c << " entry " << j;
  }
}
