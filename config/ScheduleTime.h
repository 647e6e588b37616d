#ifndef DG_SCHEDULETIME_H
#define DG_SCHEDULETIME_H

// The run's time against the times of a schedule: a sensor's slots, the
// adaptations every H_SamplePeriod, the final time. Both sides round. A slot
// k * period lies a few units in the last place off the exact product, and
// the time, a sum of the steps, drifts from the exact sum by up to half a
// unit per step (a hundred steps of 1e-4 make 0.009999999999999995, ten make
// 0.0010000000000000002). Equal steps dividing the period must meet each slot
// at the step that ends on it, on whichever side the rounding left them.

#include <algorithm>
#include <cmath>
#include <limits>

namespace schedule {

// A slot within this many units of its own last place counts as met.
constexpr double kProductRounding = 8.0 * std::numeric_limits<double>::epsilon();
// The drift of the time is taken as at most this fraction of the step, so
// that a slot really a step away stays a step away however long the run.
constexpr double kLagOfStep = 1e-3;

// How far the time may have drifted from the exact sum of `steps` steps of
// about `step`: one unit in the last place of the time per step, at most
// kLagOfStep of the step. 0 before the first step, and for a time or a step
// that is not finite (or a step that is not positive).
inline double timeLag(double steps, double time, double step) {
  if (!(steps > 0.0) || !std::isfinite(time) || !(step > 0.0) || !std::isfinite(step)) return 0.0;
  const double t = std::fabs(time);
  const double unit = std::nextafter(t, std::numeric_limits<double>::infinity()) - t;
  return std::min(steps * unit, kLagOfStep * step);
}

// Whether the slot is reached at `time`: the slot is not above it, or above
// it by no more than the rounding of the product or the lag of the time
// (false when either is NaN).
inline bool reached(double slot, double time, double lag = 0.0) {
  return slot <= time ||
         (std::isfinite(slot) && slot - time <= std::max(kProductRounding * std::fabs(slot), lag));
}

// Whether `time` lies past the slot by more than that rounding: past it as
// the exact values would be (false when either is NaN). A time that is the
// slot but for its rounding has not passed it.
inline bool passed(double slot, double time, double lag = 0.0) {
  return slot < time && !reached(time, slot, lag);
}

}  // namespace schedule

#endif
