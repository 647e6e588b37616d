#ifndef DG_TESTS_LAW_HELPERS_H
#define DG_TESTS_LAW_HELPERS_H

// Shared fixtures of the conservation-law tests: fields given by lambdas,
// a far field that remembers how it was asked, and small vector helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ConservationLaw.h"
#include "mPoint.h"
#include "mVector.h"

namespace lawtest {

using KORA::mPoint;
using KORA::mVector;

// A field given by a function of (point, time); counts its evaluations and
// remembers the last point and time it was asked at.
class LambdaField : public FieldEvaluator {
public:
  using Fn = std::function<void(const mPoint &, double, double *)>;
  using GradFn = std::function<void(const mPoint &, double, mVector *)>;
  explicit LambdaField(Fn f, GradFn g = nullptr) : fn(std::move(f)), grad(std::move(g)) {}
  void eval(const mPoint &p, double t, double *v) const override {
    ++calls;
    lastPoint = p;
    lastTime = t;
    fn(p, t, v);
  }
  void evalGrad(const mPoint &p, double t, mVector *g) const override {
    if (!grad) throw 1;
    grad(p, t, g);
  }
  int order() const override { return 1; }
  mutable int calls = 0;
  mutable mPoint lastPoint;
  mutable double lastTime = -1;

private:
  Fn fn;
  GradFn grad;
};

// A field with the same values everywhere.
inline LambdaField constantField(std::vector<double> values) {
  return LambdaField([values](const mPoint &, double, double *v) {
    for (std::size_t i = 0; i < values.size(); ++i) v[i] = values[i];
  });
}

inline double dot(const mVector &a, const mVector &n) { return a.x() * n.x() + a.y() * n.y() + a.z() * n.z(); }

// Physical normal flux of a state through the law's own inviscid flux.
inline std::vector<double> normalFlux(const ConservationLaw &law, const double *U, const mVector &n,
                                      const mPoint &p = mPoint()) {
  mVector f[ConservationLaw::kMaxFields];
  law.Fi(p, U, f);
  std::vector<double> out(law.nbFields());
  for (int j = 0; j < law.nbFields(); ++j) out[j] = dot(f[j], n);
  return out;
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string captured(F f) {
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Checks two arrays entry by entry, with a tolerance relative to the scale.
inline void expectNear(const std::vector<double> &a, const std::vector<double> &b, double tol,
                       const std::string &what = "") {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], tol * (1.0 + std::fabs(b[i]))) << what << " entry " << i;
}

// Unit vector along (x, y, z).
inline mVector unit(double x, double y, double z) {
  mVector v(x, y, z);
  v.normalize();
  return v;
}

// The bit pattern of a double: results compared bit for bit, every NaN as
// one pattern. Of two NaN operands an instruction passes on the first one,
// sign and all, and which operand of a product or a sum comes first is the
// compiler's choice (it differs between optimisation levels): the sign of a
// NaN result is not part of the answer.
inline std::uint64_t bits(double x) {
  if (std::isnan(x)) return 0x7ff8000000000000u;
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The batched view of a face's points: PointT holds the point `x` and normal
// `n`; the states hold, per point, the left (nf values) then the right.
template <class PointT>
ConservationLaw::FacePoints facePointsOf(const std::vector<PointT> &pts, const std::vector<double> &states, int nf) {
  ConservationLaw::FacePoints fp;
  fp.count = static_cast<int>(pts.size());
  fp.normal = &pts[0].n;
  fp.point = &pts[0].x;
  fp.stride = sizeof(PointT);
  fp.normalStride = sizeof(PointT);
  fp.UL = states.data();
  fp.UR = states.data() + nf;
  fp.stateStride = 2 * nf;
  return fp;
}

}  // namespace lawtest

#endif
