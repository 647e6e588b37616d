// The analysis's contiguous store of coefficients and residuals: cells in
// list order, values kept through every move in and out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "CellStore.h"
#include "ParUtil.h"
#include "analysis_fixture.h"
#include "analysis_testlaw.h"

using namespace antest;

namespace {

LambdaField &linearField() {
  static LambdaField f([](const mPoint &p, double, double *u) {
    for (int i = 0; i < 4; ++i) u[i] = 1.0 + i + 2.0 * p(0) - p(1);
  }, 1);
  return f;
}

// Every value of levels 0 and 1 and of the residual, cell by cell.
std::vector<double> snapshot(const DGAnalysis &a) {
  std::vector<double> v;
  for (const DGCell *c : a.cells) {
    const int m = c->dofs->nbValues();
    for (int k = 0; k < 2; ++k) v.insert(v.end(), c->dofs->levels[k], c->dofs->levels[k] + m);
    v.insert(v.end(), c->rhs.begin(), c->rhs.end());
  }
  return v;
}

// Distinct values everywhere, so that a slice mixed up shows.
void fillDistinct(DGAnalysis &a) {
  double x = 1.0;
  for (DGCell *c : a.cells) {
    const int m = c->dofs->nbValues();
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < m; ++i) c->dofs->levels[k][i] = (x += 1.0);
    for (double &r : c->rhs) r = (x += 1.0);
  }
}

TEST(CellStore, CellsLieInListOrderAndKeepTheirValues) {
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(3, 3, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.init(2, 1);
  ASSERT_EQ(a.cells.size(), 18u);
  fillDistinct(a);
  const std::vector<double> before = snapshot(a);
  // Each kind of array is one run over the cells, in list order.
  for (std::size_t i = 0; i + 1 < a.cells.size(); ++i) {
    const DGCell *c = a.cells[i], *d = a.cells[i + 1];
    const int m = c->dofs->nbValues();
    EXPECT_EQ(c->store, a.store.get());
    EXPECT_EQ(c->dofs->levels[0] + m, d->dofs->levels[0]);
    EXPECT_EQ(c->dofs->levels[1] + m, d->dofs->levels[1]);
    EXPECT_EQ(c->rhs.data() + m, d->rhs.data());
    EXPECT_EQ(c->coef0, c->dofs->levels[0]);
  }
  // Repacking (in another order) keeps every value with its cell.
  std::vector<DGCell *> reversed(a.cells.rbegin(), a.cells.rend());
  a.store->pack(reversed);
  EXPECT_EQ(reversed[1]->dofs->levels[0], reversed[0]->dofs->levels[0] + reversed[0]->dofs->nbValues());
  EXPECT_EQ(snapshot(a), before);
  a.gatherCells();
  EXPECT_EQ(snapshot(a), before);
  // A step runs on the store as on the cells' own arrays: the update writes
  // level 1 from level 0 where the cell reads it.
  DGCell *c = a.cells[4];
  const double old0 = c->dofs->levels[0][0];
  std::vector<double> dU(c->dofs->nbValues(), 0.5);
  c->dofs->update(dU.data(), 0.1);
  EXPECT_EQ(c->dofs->levels[1][0], old0);
  EXPECT_EQ(c->dofs->levels[0][0], old0 + 0.5);
}

TEST(CellStore, CellsLeavingTheStoreKeepTheirValues) {
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(2, 2, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.init(1, 1);
  fillDistinct(a);
  const std::vector<double> before = snapshot(a);
  // Packed without some cells: those get their own copies.
  std::vector<DGCell *> some(a.cells.begin(), a.cells.begin() + 3);
  a.store->pack(some);
  for (std::size_t i = 3; i < a.cells.size(); ++i) {
    EXPECT_EQ(a.cells[i]->store, nullptr);
    EXPECT_FALSE(a.cells[i]->dofs->external());
  }
  EXPECT_EQ(snapshot(a), before);
  // A recovery block read into a cell replaces its levels: it leaves.
  DGCell *c = a.cells[1];
  std::stringstream block;
  c->write(block);
  c->read(block);
  EXPECT_EQ(c->store, nullptr);
  EXPECT_EQ(c->coef0, c->dofs->levels[0]);
  const int m = c->dofs->nbValues();  // cell 1: its level 0 follows cell 0's three arrays
  for (int i = 0; i < m; ++i) EXPECT_EQ(c->dofs->levels[0][i], before[3 * m + i]) << i;
  // The store goes before the cells: they keep their values.
  a.gatherCells();
  const std::vector<double> kept = snapshot(a);
  a.store.reset();
  for (const DGCell *d : a.cells) EXPECT_EQ(d->store, nullptr);
  EXPECT_EQ(snapshot(a), kept);
}

TEST(CellStore, AnAnalysisGoingBeforeItsCellsLeavesTheirValuesInPlace) {
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(2, 2, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  std::vector<DGCell *> cells;
  std::vector<double> before;
  std::vector<const double *> where;
  {
    DGAnalysis a;
    a.init(1, 1);
    fillDistinct(a);
    before = snapshot(a);
    cells = a.cells;
    for (const DGCell *c : cells) where.push_back(c->coef0);
  }
  // No copy was made: every cell still reads its values where they were.
  std::vector<double> after;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const DGCell *c = cells[i];
    EXPECT_EQ(c->coef0, where[i]);
    const int m = c->dofs->nbValues();
    for (int k = 0; k < 2; ++k) after.insert(after.end(), c->dofs->levels[k], c->dofs->levels[k] + m);
    after.insert(after.end(), c->rhs.begin(), c->rhs.end());
  }
  EXPECT_EQ(after, before);
  // The mesh (and with it the cells, then the store) goes with the scope;
  // the sanitizer build checks that nothing is left behind.
}

TEST(CellStore, AppendedCellsFollowTheArraysWhenTheyGrow) {
  // 200 cells of 24 values pass the first capacity: the arrays grow (and
  // may move) while cells are appended.
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(10, 10, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.init(2, 0);
  ASSERT_EQ(a.cells.size(), 200u);
  fillDistinct(a);
  const std::vector<double> before = snapshot(a);
  {
    CellStore other;
    for (DGCell *c : a.cells) other.append(c);
    for (std::size_t i = 0; i + 1 < a.cells.size(); ++i) {
      EXPECT_EQ(a.cells[i]->store, &other);
      EXPECT_EQ(a.cells[i]->rhs.data() + 24, a.cells[i + 1]->rhs.data());
      EXPECT_EQ(a.cells[i]->coef0 + 24, a.cells[i + 1]->coef0);
    }
    EXPECT_EQ(snapshot(a), before);
    // Packing the same list in the same order gives back the room kept for
    // appends: the cells stay in order with their values, and the store
    // still grows for a later append (the last cell moves to the end).
    other.pack(a.cells);
    EXPECT_EQ(snapshot(a), before);
    for (std::size_t i = 0; i + 1 < a.cells.size(); ++i)
      EXPECT_EQ(a.cells[i]->coef0 + 24, a.cells[i + 1]->coef0);
    DGCell *last = a.cells.back();
    other.append(last);
    EXPECT_EQ(last->store, &other);
    EXPECT_EQ(snapshot(a), before);
    // The analysis's own store gave them up; repacking there takes them back.
    a.gatherCells();
    EXPECT_EQ(a.cells.front()->store, a.store.get());
  }
  EXPECT_EQ(snapshot(a), before);
}

TEST(CellStore, SlicesOfCellsThatLeftServeTheNextCellsOfTheirSize) {
  // A remeshing deletes and creates cells by the thousand: a new cell takes
  // a slice a cell of its size left, and the store does not grow.
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(10, 10, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.init(2, 0);
  ASSERT_EQ(a.cells.size(), 200u);
  fillDistinct(a);
  const std::vector<double> before = snapshot(a);
  {
    CellStore store, elsewhere;
    for (DGCell *c : a.cells) store.append(c);
    const double *lo = a.cells.front()->coef0, *hi = a.cells.back()->coef0 + 24;
    // Every other cell leaves for another store, then comes back, last first.
    std::vector<DGCell *> moved;
    for (std::size_t i = 0; i < a.cells.size(); i += 2) moved.push_back(a.cells[i]);
    for (DGCell *c : moved) elsewhere.append(c);
    EXPECT_EQ(snapshot(a), before);
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) store.append(*it);
    EXPECT_EQ(snapshot(a), before);
    // All within the first cells' range, each in a slice of its own.
    std::vector<const double *> starts;
    for (const DGCell *c : a.cells) {
      EXPECT_EQ(c->store, &store);
      EXPECT_GE(c->coef0, lo);
      EXPECT_LE(c->coef0 + 24, hi);
      EXPECT_EQ(c->rhs.data() - c->coef0, a.cells.front()->rhs.data() - lo);
      starts.push_back(c->coef0);
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) EXPECT_GE(starts[i + 1] - starts[i], 24);
    // Packed in list order again: contiguous, values kept.
    store.pack(a.cells);
    EXPECT_EQ(snapshot(a), before);
    for (std::size_t i = 0; i + 1 < a.cells.size(); ++i) EXPECT_EQ(a.cells[i]->coef0 + 24, a.cells[i + 1]->coef0);
    a.gatherCells();
  }
  EXPECT_EQ(snapshot(a), before);
}

// Levels 0 and 1 of one cell, side by side.
std::vector<double> levels01(const DGCell *c) {
  const int m = c->dofs->nbValues();
  std::vector<double> v(c->dofs->levels[0], c->dofs->levels[0] + m);
  v.insert(v.end(), c->dofs->levels[1], c->dofs->levels[1] + m);
  return v;
}

// A forward Euler step of the cell by increments of `step` (all values are
// integers or quarters: every sum is exact), checked against the levels it
// had: level 1 takes level 0, level 0 adds the increments, the time moves on.
void advanceAndCheck(DGCell *c, std::vector<double> &expected, double step, const char *where) {
  const int m = c->dofs->nbValues();
  std::vector<double> dU(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) dU[i] = step * (i % 5 + 1);
  const double t = c->dofs->t;
  c->advanceLevels(dU.data(), 0.5);
  for (int i = 0; i < m; ++i) {
    expected[m + i] = expected[i];
    expected[i] += dU[i];
  }
  EXPECT_EQ(levels01(c), expected) << where;
  EXPECT_EQ(c->coef0, c->dofs->levels[0]) << where;
  EXPECT_EQ(c->dofs->tprev, t) << where;
  EXPECT_EQ(c->dofs->t, t + 0.5) << where;
}

TEST(CellStore, CellsAdvancedAnyNumberOfTimesKeepBothLevelsThroughEveryMove) {
  // A step writes level 0 + dU where level 1 was and the two levels change
  // places: after an odd number of steps a cell's level 0 is in the store's
  // second array. Every move of the store (arrays that grow, repacking in
  // place and into fresh arrays, cells leaving) keeps each level with its
  // cell, and a cell that owns its levels steps and goes as well.
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(10, 10, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.init(2, 0);
  ASSERT_EQ(a.cells.size(), 200u);
  fillDistinct(a);
  std::vector<std::vector<double>> expected;
  for (const DGCell *c : a.cells) expected.push_back(levels01(c));
  const auto check = [&](const char *where) {
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      EXPECT_EQ(levels01(a.cells[i]), expected[i]) << where << ", cell " << i;
      EXPECT_EQ(a.cells[i]->coef0, a.cells[i]->dofs->levels[0]) << where << ", cell " << i;
    }
  };
  // Cell i steps i % 3 times: none, once (levels exchanged), twice (back).
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    DGCell *c = a.cells[i];
    const double *slice1 = c->dofs->levels[1];
    for (std::size_t k = 0; k < i % 3; ++k) advanceAndCheck(c, expected[i], 0.25 * (k + 1), "in the store");
    // One step writes the new values over the old level 1's, in place.
    if (i % 3 == 1) {
      EXPECT_EQ(c->dofs->levels[0], slice1) << i;
    }
  }
  // Repacked in place, in reverse order.
  std::vector<DGCell *> reversed(a.cells.rbegin(), a.cells.rend());
  a.store->pack(reversed);
  check("repacked in place");
  for (std::size_t i = 0; i < a.cells.size(); i += 7) advanceAndCheck(a.cells[i], expected[i], 0.75, "repacked");
  // Repacked in place again, rotated: every cell moves a second time, the
  // stepped ones with their levels exchanged.
  std::vector<DGCell *> rotated(a.cells.begin() + 13, a.cells.end());
  rotated.insert(rotated.end(), a.cells.begin(), a.cells.begin() + 13);
  a.store->pack(rotated);
  check("repacked in place twice");
  for (std::size_t i = 3; i < a.cells.size(); i += 7) advanceAndCheck(a.cells[i], expected[i], 0.5, "repacked twice");
  {
    // Appended one by one to a store whose arrays grow (and may move), then
    // taken back into fresh arrays of the analysis's store.
    CellStore other;
    for (DGCell *c : a.cells) other.append(c);
    check("appended to another store");
    for (std::size_t i = 1; i < a.cells.size(); i += 5) advanceAndCheck(a.cells[i], expected[i], 1.25, "appended");
    a.gatherCells();
    check("gathered back");
  }
  for (std::size_t i = 2; i < a.cells.size(); i += 3) advanceAndCheck(a.cells[i], expected[i], 0.5, "gathered");
  // The store goes: the cells own their levels, step on, and are deleted
  // with the mesh (the sanitizer build checks what they give back).
  a.store.reset();
  check("own arrays");
  for (std::size_t i = 0; i < a.cells.size(); i += 2) advanceAndCheck(a.cells[i], expected[i], 0.25, "own arrays");
  for (std::size_t i = 0; i < a.cells.size(); i += 4) advanceAndCheck(a.cells[i], expected[i], 0.25, "own arrays");
  check("own arrays, stepped");
}

}  // namespace

TEST(CellStore, RepackingInAnyOrderKeepsEachCellsValuesInListOrder) {
  // Orders that move cells in long chains, in cycles of every length, and
  // past the slices of cells that left or were appended (as an adaptation
  // leaves them): each pack lays the list out contiguously with its values.
  struct Case {
    const char *name;
    std::vector<std::size_t> (*order)(std::size_t n);
    bool reappend;  // every third cell leaves for another store and comes back at the end
  };
  const Case cases[] = {
      {"identity", [](std::size_t n) { std::vector<std::size_t> v(n); for (std::size_t i = 0; i < n; ++i) v[i] = i; return v; }, true},
      {"rotated by 7", [](std::size_t n) { std::vector<std::size_t> v(n); for (std::size_t i = 0; i < n; ++i) v[i] = (i + 7) % n; return v; }, false},
      {"a cycle of three and a swap, the rest in place", [](std::size_t n) {
         std::vector<std::size_t> v(n);
         for (std::size_t i = 0; i < n; ++i) v[i] = i;
         v[5] = 9, v[9] = 20, v[20] = 5;
         std::swap(v[40], v[41]);
         return v; }, false},
      {"cell 7 out, a chain of two into its block", [](std::size_t n) {
         std::vector<std::size_t> v;
         for (std::size_t i = 0; i + 1 < n; ++i) v.push_back(i == 7 ? 30 : i == 30 ? n - 1 : i);
         return v; }, false},
      // Most cells keep their order and move as runs of neighbouring
      // blocks (as a refinement leaves them), the others through a copy
      // aside.
      {"the last ten first, the others moving up", [](std::size_t n) {
         std::vector<std::size_t> v(n);
         for (std::size_t i = 0; i < n; ++i) v[i] = (i + n - 10) % n;
         return v; }, false},
      {"five from the end inserted, ten leaving: runs up and down", [](std::size_t n) {
         std::vector<std::size_t> v;
         for (std::size_t i = 0; i < 20; ++i) v.push_back(i);
         for (std::size_t i = n - 5; i < n; ++i) v.push_back(i);
         for (std::size_t i = 20; i < 50; ++i) v.push_back(i);
         for (std::size_t i = 60; i < n - 5; ++i) v.push_back(i);
         return v; }, false},
      {"pairs swapped", [](std::size_t n) { std::vector<std::size_t> v(n); for (std::size_t i = 0; i < n; ++i) v[i] = i ^ 1u; return v; }, false},
      {"shuffled", [](std::size_t n) {
         std::vector<std::size_t> v(n);
         for (std::size_t i = 0; i < n; ++i) v[i] = (37 * i + 11) % n;  // 37 and 200 coprime
         return v; }, true},
      {"every other, reversed", [](std::size_t n) {
         std::vector<std::size_t> v;
         for (std::size_t i = n; i-- > 0;) if (i % 2 == 0) v.push_back(i);
         return v; }, true},
  };
  for (const Case &c : cases) {
    ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(10, 10, false));
    KORA::ParUtil::Instance()->setVerbosity(-1);
    DGAnalysis a;
    a.init(2, 0);
    ASSERT_EQ(a.cells.size(), 200u);
    fillDistinct(a);
    if (c.reappend) {
      CellStore elsewhere;
      std::vector<DGCell *> moved;
      for (std::size_t i = 0; i < a.cells.size(); i += 3) moved.push_back(a.cells[i]);
      for (DGCell *m : moved) elsewhere.append(m);
      for (DGCell *m : moved) a.store->append(m);
    }
    // Values of each cell, by cell.
    std::vector<std::vector<double>> values;
    for (const DGCell *d : a.cells) {
      std::vector<double> v;
      for (int k = 0; k < 2; ++k) v.insert(v.end(), d->dofs->levels[k], d->dofs->levels[k] + 24);
      v.insert(v.end(), d->rhs.begin(), d->rhs.end());
      values.push_back(v);
    }
    const std::vector<std::size_t> order = c.order(a.cells.size());
    std::vector<DGCell *> list;
    for (std::size_t i : order) list.push_back(a.cells[i]);
    a.store->pack(list);
    for (std::size_t k = 0; k < list.size(); ++k) {
      const DGCell *d = list[k];
      EXPECT_EQ(d->store, a.store.get()) << c.name;
      EXPECT_EQ(d->coef0, d->dofs->levels[0]) << c.name;
      if (k > 0) {
        EXPECT_EQ(list[k - 1]->dofs->levels[0] + 24, d->dofs->levels[0]) << c.name << " at " << k;
        EXPECT_EQ(list[k - 1]->dofs->levels[1] + 24, d->dofs->levels[1]) << c.name << " at " << k;
        EXPECT_EQ(list[k - 1]->rhs.data() + 24, d->rhs.data()) << c.name << " at " << k;
      }
      std::vector<double> v;
      for (int l = 0; l < 2; ++l) v.insert(v.end(), d->dofs->levels[l], d->dofs->levels[l] + 24);
      v.insert(v.end(), d->rhs.begin(), d->rhs.end());
      EXPECT_EQ(v, values[order[k]]) << c.name << " cell " << order[k];
    }
    // Cells left out keep their values in arrays of their own.
    std::vector<char> in(a.cells.size(), 0);
    for (std::size_t i : order) in[i] = 1;
    for (std::size_t i = 0; i < a.cells.size(); ++i) {
      if (in[i]) continue;
      const DGCell *d = a.cells[i];
      EXPECT_EQ(d->store, nullptr) << c.name;
      EXPECT_EQ(std::vector<double>(d->dofs->levels[0], d->dofs->levels[0] + 24),
                std::vector<double>(values[i].begin(), values[i].begin() + 24)) << c.name << " cell " << i;
    }
    a.gatherCells();
  }
}

// The store's arrays: zeroed when taken, values kept through every growth
// and shrinking. A fresh large array, and a small one grown large (the
// store's room for all the cells of a mesh), start on a huge-page boundary,
// so that huge pages can back all of it (its ends included).
TEST(CellStore, PageArraysKeepTheirValuesAndLargeOnesStartOnAHugePage) {
  constexpr std::size_t kHuge = std::size_t(2) << 20;  // bytes
  constexpr std::size_t kPerHuge = kHuge / sizeof(double);
  const auto onHugePage = [](const double *p) { return reinterpret_cast<std::uintptr_t>(p) % kHuge == 0; };
  struct Case {
    const char *name;
    std::size_t first, grown, shrunk;  // values
  };
  const Case cases[] = {
      {"small to small", 100, 4000, 50},
      {"small to large", 4096, 3 * kPerHuge + 7, kPerHuge / 2},
      {"large to larger", kPerHuge + 1, 5 * kPerHuge, 2 * kPerHuge},
      {"exactly a huge page", kPerHuge, 2 * kPerHuge, kPerHuge},
  };
  for (const Case &c : cases) {
    PageArray a(c.first);
    // A small array may start on a huge-page boundary by chance: only large
    // ones are bound to.
    if (c.first * sizeof(double) >= kHuge) {
      EXPECT_TRUE(onHugePage(a.get())) << c.name;
    }
    for (std::size_t i = 0; i < c.first; ++i) ASSERT_EQ(a.get()[i], 0.0) << c.name << " at " << i;
    for (std::size_t i = 0; i < c.first; ++i) a.get()[i] = 0.5 + static_cast<double>(i);
    a.grow(c.grown);
    if (c.first * sizeof(double) < kHuge && c.grown * sizeof(double) >= kHuge) {
      EXPECT_TRUE(onHugePage(a.get())) << c.name;
    }
    for (std::size_t i = 0; i < c.first; ++i) ASSERT_EQ(a.get()[i], 0.5 + static_cast<double>(i)) << c.name;
    // The room beyond the old values is zeroed, and can be written to its end.
    for (std::size_t i = c.first; i < c.grown; ++i) ASSERT_EQ(a.get()[i], 0.0) << c.name << " at " << i;
    a.get()[c.grown - 1] = -1.0;
    a.grow(c.first);  // no smaller: nothing moves
    EXPECT_EQ(a.get()[c.grown - 1], -1.0) << c.name;
    a.shrink(c.shrunk);
    const std::size_t kept = std::min(c.first, c.shrunk);
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(a.get()[i], 0.5 + static_cast<double>(i)) << c.name;
    // Moved into another array, the values go with it.
    PageArray b;
    b = std::move(a);
    EXPECT_EQ(a.get(), nullptr) << c.name;
    EXPECT_EQ(b.get()[kept - 1], 0.5 + static_cast<double>(kept - 1)) << c.name;
  }
}

namespace {

// A limiter that limits nothing and asks for the stencil averages or not.
class StencilAsker : public DGLimiter {
public:
  explicit StencilAsker(bool stencil) : stencil_(stencil) {}
  void limit(DGCell *) override {}
  bool needStencilAverages() const override { return stencil_; }

private:
  bool stencil_;
};

// Level 0 and the residual of a cell, one after the other.
std::vector<double> level0AndResidual(const DGCell *c) {
  const int m = c->dofs->nbValues();
  std::vector<double> v(c->dofs->levels[0], c->dofs->levels[0] + m);
  v.insert(v.end(), c->rhs.begin(), c->rhs.end());
  return v;
}

}  // namespace

// Whether a run's settings read the previous level: the level-based
// stepping with one time level and no limiter of stencil averages reads
// none; two or more levels, the goal-step variant or such a limiter do. The
// analysis leaves the level out only when asked to and nothing reads it.
TEST(CellStore, ThePreviousLevelIsLeftOutOnlyWhenNothingReadsIt) {
  struct Case {
    int mode, nbSub;
    int limiter;  // 0 none, 1 asks for stencil averages, 2 does not
    bool read;
  };
  const Case cases[] = {
      {1, 1, 0, false}, {1, 1, 2, false}, {1, 1, 1, true}, {1, 2, 0, true},
      {1, 4, 2, true},  {2, 1, 0, true},  {0, 1, 0, true}, {2, 3, 1, true},
  };
  for (const Case &c : cases) {
    for (const bool onDemand : {false, true}) {
      DGLimiter *limiter = c.limiter == 0 ? nullptr : new StencilAsker(c.limiter == 1);
      ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(2, 2, false), limiter);
      KORA::ParUtil::Instance()->setVerbosity(-1);
      scope.param().time.mode = c.mode;
      scope.param().time.nbSub = c.nbSub;
      const std::string where = "mode " + std::to_string(c.mode) + ", " + std::to_string(c.nbSub) +
                                " levels, limiter " + std::to_string(c.limiter) + (onDemand ? ", on demand" : "");
      EXPECT_EQ(DGAnalysis::previousLevelRead(), c.read) << where;
      DGAnalysis a;
      a.previousLevelOnDemand = onDemand;
      a.init(1, 1);
      ASSERT_EQ(a.cells.size(), 8u) << where;
      const bool kept = !onDemand || c.read;
      EXPECT_EQ(a.store->keepsPrevious(), kept) << where;
      for (const DGCell *cell : a.cells) EXPECT_EQ(cell->dofs->levels[1] != nullptr, kept) << where;
    }
  }
}

// A store without the previous level: level 0 and the residual lie in list
// order and keep their values through every move (appends to arrays that
// grow, repacking in place and into fresh arrays); a step adds to level 0
// in place; a cell that leaves gets a zero level 1 back, and drops it when
// it comes back; level 1 cannot be asked for meanwhile.
TEST(CellStore, AStoreWithoutThePreviousLevelKeepsLevelZeroAndResiduals) {
  ContextScope scope(new SpeedLaw(4, &linearField()), grid2d(10, 10, false));
  KORA::ParUtil::Instance()->setVerbosity(-1);
  DGAnalysis a;
  a.previousLevelOnDemand = true;
  a.init(2, 0);
  ASSERT_EQ(a.cells.size(), 200u);
  ASSERT_FALSE(a.store->keepsPrevious());
  double x = 1.0;
  for (DGCell *c : a.cells) {
    const int m = c->dofs->nbValues();
    for (int i = 0; i < m; ++i) c->dofs->levels[0][i] = (x += 1.0);
    for (double &r : c->rhs) r = (x += 1.0);
  }
  // Expected values by the cells' first places (the list changes).
  const std::vector<DGCell *> original = a.cells;
  std::vector<std::vector<double>> expected;
  for (const DGCell *c : a.cells) expected.push_back(level0AndResidual(c));
  const auto check = [&](const std::vector<DGCell *> &list, const char *where) {
    for (std::size_t k = 0; k < list.size(); ++k) {
      const DGCell *c = list[k];
      const std::size_t i = static_cast<std::size_t>(std::find(original.begin(), original.end(), c) - original.begin());
      EXPECT_EQ(level0AndResidual(c), expected[i]) << where << ", cell " << i;
      EXPECT_EQ(c->dofs->levels[1], nullptr) << where << ", cell " << i;
      EXPECT_EQ(c->coef0, c->dofs->levels[0]) << where << ", cell " << i;
      if (k > 0) {
        EXPECT_EQ(list[k - 1]->dofs->levels[0] + 24, c->dofs->levels[0]) << where << " at " << k;
        EXPECT_EQ(list[k - 1]->rhs.data() + 24, c->rhs.data()) << where << " at " << k;
      }
    }
  };
  check(a.cells, "made");
  // A step: level 0 + dU where level 0 was (quarters: exact sums), the
  // times moving on as with the level.
  const auto step = [&](DGCell *c, double by) {
    const std::size_t i = static_cast<std::size_t>(std::find(original.begin(), original.end(), c) - original.begin());
    std::vector<double> dU(24);
    for (int j = 0; j < 24; ++j) dU[j] = by * (j % 5 + 1);
    const double *where = c->dofs->levels[0];
    const bool inPlace = c->dofs->levels[1] == nullptr;
    const double t = c->dofs->t;
    EXPECT_TRUE(c->advanceLevels(dU.data(), 0.5));
    if (inPlace) {
      EXPECT_EQ(c->dofs->levels[0], where);
    }
    EXPECT_EQ(c->dofs->tprev, t);
    EXPECT_EQ(c->dofs->t, t + 0.5);
    for (int j = 0; j < 24; ++j) expected[i][j] += dU[j];
  };
  for (std::size_t i = 0; i < a.cells.size(); i += 3) step(a.cells[i], 0.25);
  check(a.cells, "stepped");
  // An update (the projection's) too.
  {
    DGCell *c = a.cells[7];
    std::vector<double> dU(24, -0.5);
    c->dofs->update(dU.data(), 1.0, true);
    for (int j = 0; j < 24; ++j) expected[7][j] -= 0.5;
    EXPECT_EQ(c->dofs->tprev, 0.0);
  }
  check(a.cells, "updated");
  // Repacked in place: reversed (chains), then rotated (runs).
  std::vector<DGCell *> reversed(a.cells.rbegin(), a.cells.rend());
  a.store->pack(reversed);
  check(reversed, "reversed");
  std::vector<DGCell *> rotated(reversed.begin() + 9, reversed.end());
  rotated.insert(rotated.end(), reversed.begin(), reversed.begin() + 9);
  a.store->pack(rotated);
  check(rotated, "rotated");
  // Level 1 cannot be written into being while the store keeps none.
  try {
    a.cells[3]->dofs->level(1);
    ADD_FAILURE() << "level 1 was made in a store without it";
  } catch (const std::string &what) {
    EXPECT_NE(what.find("not kept"), std::string::npos) << what;
  }
  // Packed without the first 50 cells: they take their own arrays, with a
  // zero level 1 that a step fills as it does for any cell of its own.
  std::vector<DGCell *> most(a.cells.begin() + 50, a.cells.end());
  a.store->pack(most);
  check(most, "packed into fresh arrays");
  for (std::size_t i = 0; i < 50; ++i) {
    const DGCell *c = original[i];
    EXPECT_EQ(c->store, nullptr) << i;
    EXPECT_EQ(level0AndResidual(c), expected[i]) << i;
    ASSERT_NE(c->dofs->levels[1], nullptr) << i;
    EXPECT_EQ(std::vector<double>(c->dofs->levels[1], c->dofs->levels[1] + 24), std::vector<double>(24, 0.0)) << i;
  }
  {
    DGCell *c = original[4];
    const std::vector<double> before(c->coef0, c->coef0 + 24);
    step(c, 0.5);
    EXPECT_EQ(std::vector<double>(c->dofs->levels[1], c->dofs->levels[1] + 24), before);
  }
  // Gathered back: every cell is in the store again, without level 1.
  a.gatherCells();
  check(a.cells, "gathered back");
  for (std::size_t i = 0; i < a.cells.size(); i += 5) step(a.cells[i], 0.75);
  check(a.cells, "stepped again");
}
