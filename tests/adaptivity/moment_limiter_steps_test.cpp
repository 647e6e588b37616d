// The moment limiter of a cell against its steps taken one by one: limit must
// leave exactly what the flag table, from the highest order down, and
// limitQuad over the cell's faces in the element's order give (limitQuad
// tests every field's monotonicity anew at every face). Random coefficients,
// with exact zeros, infinities and not-a-numbers among them, on grids of
// rectangles whose sizes are not binary fractions (so that the physical
// gradients of a pure u or v function need not have an exactly zero
// component across), with reference axes along +x and +y or turned.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "DGLimiters.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

std::vector<std::uint64_t> bitsOf(const DGCell *c) {
  const int n = c->dofs->nbValues();
  std::vector<std::uint64_t> bits(n);
  std::memcpy(bits.data(), c->dofs->levels[0], n * sizeof(double));
  return bits;
}

// limit's definition: the flags of the cell's order set, then per order q
// from the highest down, limitQuad against every neighbour across the edges.
void stepByStep(DGMomentLimiterRegularCube &limiter, DGCell *cell, int fields) {
  mEntity *element = cell->getEntity();
  const int top = cell->getFunctionSpace()->order();
  limiter.initTable(fields, top);
  for (int q = top; q >= 1; --q)
    for (int i = 0; i < element->size(1); ++i) {
      DGBoundaryCell *face = dgBoundaryCellOf(element->get(1, i));
      if (!face) continue;
      mEntity *other = face->left != element ? face->left : face->right;
      DGCell *neighbour = other ? dgCellOf(other) : nullptr;
      if (!neighbour || neighbour == cell) continue;
      limiter.limitQuad(face, cell, neighbour, q);
    }
}

TEST(MomentLimiterSteps, LimitTakesTheStepsOneByOne) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  int compared = 0, changed = 0;
  // Field counts below, at and above four and orders up to 4 (more
  // functions than 16, a rule of 9 points): fields are limited four at a time.
  for (int fields : {1, 3, 4, 5})
  for (int order : {1, 2, 3, 4}) {
    for (bool monotone : {false, true})
    for (bool turned : {false, true}) {
      // Turned: the cells' reference axes run along +-x and +-y by turns.
      Scope scope(new TestLaw(fields), turned ? turnedGrid(3, 3, 0.1, 0.7) : grid(3, 3, 0.1, 0.7, true));
      DGAnalysis a;
      a.init(order, 0);
      std::mt19937 gen(11 * order + monotone + 100 * fields + 1000 * turned);
      std::uniform_real_distribution<double> U(-1.0, 1.0);
      std::uniform_int_distribution<int> kind(0, 99);
      for (int round = 0; round < 100; ++round) {
        // Coefficients of every cell: of either sign, the modes above the
        // linear ones of a field often small against them (a field then
        // monotone in x or y), some exact zeros, now and then one that is
        // not finite.
        for (DGCell *c : a.cells)
          for (int i = 0; i < c->dofs->nbValues(); ++i) {
            const int k = kind(gen);
            const int j = i % c->dofs->nbFunctions;
            double v = U(gen);
            if (j > 2) v *= kind(gen) < 50 ? 0.05 : 1.0;
            if (k < 20) v = 0.0;
            if (round % 4 == 3 && k >= 20 && k < 22) v = inf;
            if (round % 4 == 3 && k >= 22 && k < 24) v = -inf;
            if (round % 4 == 3 && k >= 24 && k < 27) v = nan;
            c->dofs->levels[0][i] = v;
          }
        for (DGCell *cell : a.cells) {
          const std::vector<std::uint64_t> before = bitsOf(cell);
          DGMomentLimiterRegularCube reference(monotone);
          stepByStep(reference, cell, fields);
          const std::vector<std::uint64_t> expected = bitsOf(cell);
          std::memcpy(cell->dofs->levels[0], before.data(), before.size() * sizeof(double));
          DGMomentLimiterRegularCube limiter(monotone);
          limiter.limit(cell);
          EXPECT_EQ(bitsOf(cell), expected) << fields << " fields, order " << order << ", monotone " << monotone
                                            << ", turned " << turned << ", round " << round;
          ++compared;
          changed += expected != before;
          // Limited a second time by the same limiter (what it keeps of the
          // cell now in use): the same again from the limited state.
          DGMomentLimiterRegularCube again(monotone);
          stepByStep(again, cell, fields);
          const std::vector<std::uint64_t> twice = bitsOf(cell);
          std::memcpy(cell->dofs->levels[0], expected.data(), expected.size() * sizeof(double));
          limiter.limit(cell);
          EXPECT_EQ(bitsOf(cell), twice) << fields << " fields, order " << order << ", monotone " << monotone
                                         << ", turned " << turned << ", round " << round << ", kept";
        }
      }
    }
  }
  // The cases limit something in most cells.
  EXPECT_GT(changed, compared / 2);
}

}  // namespace
