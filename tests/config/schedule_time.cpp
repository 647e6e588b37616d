// The run's time, a sum of its steps, against the times of a schedule.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "ScheduleTime.h"

namespace {

// The loop's adaptation schedule over equal steps that divide the period:
// adaptation k (k = 1, 2, ...) is due once the time at the start of a step,
// summed step by step as the run sums it, lies past k periods. Exactly, the
// start time n * step passes k * period = k * s * step from n = k * s + 1
// steps on, whichever side of k * period the rounded sum falls.
TEST(ScheduleTime, EqualStepsPassEachSlotOneStepAfterTheStepThatEndsOnIt) {
  struct Case {
    double step, period;
    int stepsPerSlot, steps;
  } cases[] = {{1e-4, 1e-3, 10, 20000}, {1e-4, 1e-2, 100, 20000}, {3e-4, 3e-3, 10, 5000},
               {7e-5, 7e-4, 10, 20000}, {0.1, 0.5, 5, 2000},    {1.0 / 3.0, 1.0, 3, 3000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " " << c.period);
    std::vector<int> due, expected;
    int next = 1;
    double t = 0.0;
    for (int n = 0; n < c.steps; ++n) {
      if (schedule::passed(next * c.period, t, schedule::timeLag(n, t, c.step))) {
        due.push_back(n);
        ++next;
      }
      t += c.step;
    }
    for (int k = 1; k * c.stepsPerSlot + 1 < c.steps; ++k) expected.push_back(k * c.stepsPerSlot + 1);
    EXPECT_EQ(due, expected);
  }
}

TEST(ScheduleTime, AWholeStepPastIsPassedAndNaNNeverIs) {
  // A million steps of 1e-9 past a slot at 1: the margin stays a thousandth
  // of the step, so a time one step past is past, and one at the slot is not.
  const double lag = schedule::timeLag(1e6, 1.0 + 1e-9, 1e-9);
  EXPECT_LT(lag, 1e-9 / 100);
  EXPECT_TRUE(schedule::passed(1.0, 1.0 + 1e-9, lag));
  EXPECT_FALSE(schedule::passed(1.0, 1.0, lag));
  EXPECT_FALSE(schedule::passed(1.0, 1.0 - 1e-9, lag));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(schedule::passed(nan, 1.0));
  EXPECT_FALSE(schedule::passed(1.0, nan));
  EXPECT_FALSE(schedule::reached(nan, 1.0));
  EXPECT_FALSE(schedule::reached(1.0, nan));
  // A slot that is no time at all is never reached, and any time passes 0.
  EXPECT_FALSE(schedule::reached(std::numeric_limits<double>::infinity(), 1e300));
  EXPECT_TRUE(schedule::passed(0.0, 1e-300));
}

}  // namespace
