/*
 * Rates element shapes by passing shpMeasure's result through valid. The array overloads rate the
 * element once per non-null metric and keep the smallest rating. They stop at the first rating
 * that valid rejects, leaving that rating in *out and returning 0. If no metric lowered the
 * sentinel, they defer to the single-metric overload with metrics[0].
 */
#include "LocMeshMod.h"

#include <algorithm>

using namespace KORA;

namespace {
// Sentinel start for the minimum: a worst still equal to it means no metric gave a lower rating.
const double unrated = 99999999;
}

int LocMeshMod::getShape(const double xyz[4][3], metric* metrics[4], double* out) {
  double worst = unrated;
  for (int i = 0; i < 4; ++i) {
    if (!metrics[i]) continue;
    double r = 0.0;
    // The rating is read after the measure has written it.
    const int measured = shpMeasure->get(xyz, metrics[i], &r);
    const int ok = valid(measured, r);
    if (!ok) {
      *out = r;
      return 0;
    }
    worst = std::min(worst, r);
  }
  // E.g. all four metrics null: this becomes getShape(xyz, nullptr, out).
  if (worst == unrated) return getShape(xyz, metrics[0], out);
  *out = worst;
  return 1;
}

int LocMeshMod::getShape2D(const double xyz[3][3], const double* normal, metric* metrics[3],
                           double* out) {
  double worst = unrated;
  // All three ratings at once (each the one get2D gives), read in turn.
  double r[3] = {0.0, 0.0, 0.0};
  int measured[3] = {0, 0, 0};
  shpMeasure->get2DInEach(xyz, normal, metrics, r, measured);
  for (int i = 0; i < 3; ++i) {
    if (!metrics[i]) continue;
    // The measure's flag and rating are judged together, so a rejected rating ends the loop before
    // later metrics.
    if (!valid(measured[i], r[i])) {
      *out = r[i];
      return 0;
    }
    worst = std::min(worst, r[i]);
  }
  if (worst == unrated) return getShape2D(xyz, normal, metrics[0], out);
  *out = worst;
  return 1;
}

int LocMeshMod::getShape(const double xyz[4][3], metric* m, double* out) {
  const int measured = shpMeasure->get(xyz, m, out);
  return valid(measured, *out);
}

int LocMeshMod::getShape2D(const double xyz[3][3], const double* normal, metric* m, double* out) {
  const int measured = shpMeasure->get2D(xyz, normal, m, out);
  return valid(measured, *out);
}

int LocMeshMod::getShape(pRegion r, double* out) {
  const int measured = shpMeasure->get(r, out);
  return valid(measured, *out);
}
