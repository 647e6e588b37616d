// The physical limiter's shortcut: a cell whose coefficients, bounded over
// the ranges of its faces' basis values, prove every trace state admissible
// is left without a point summed. It must decide as the points do: the same
// cuts and messages as a law that offers no box test, on triangles,
// quadrilaterals, tetrahedra and hexahedra of orders 1 to 6.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DGLimiters.h"
#include "Euler.h"
#include "NavierStokes.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

constexpr double kGamma = 1.4;

// Two fields; a state is admissible while field 1 is not negative. Counts
// the states tested point by point; with `boxes` it also answers the box
// test (sound: a box with lo[1] >= 0 holds only admissible states).
struct Field1Law : TestLaw {
  explicit Field1Law(bool boxes) : TestLaw(2), boxes(boxes) {}
  bool isPhysical(const double *U) const override {
    ++tested;
    return U[1] >= 0.0;
  }
  bool admitsBox(const double *lo, const double *, int n) const override { return boxes && n >= 2 && lo[1] >= 0.0; }
  bool boxes;
  mutable long tested = 0;
};

// Euler's law under another type: no box test (and the base class's tests
// point by point, the same tests as the law's own lanes).
struct PointwiseEuler : Euler3dRoe {
  PointwiseEuler() : Euler3dRoe(false, {}, nullptr, false, kGamma, 287, nullptr, nullptr) {}
};

Euler3d *boxedEuler() { return new Euler3dRoe(false, {}, nullptr, false, kGamma, 287, nullptr, nullptr); }

// The same in the plane: fields density, x and y momentum, energy.
struct PointwiseEuler2d : Euler2d {
  PointwiseEuler2d() : Euler2d(false, {}, nullptr, false, false, kGamma, 287, 2, nullptr, nullptr) {}
};

Euler2d *boxedEuler2d() { return new Euler2d(false, {}, nullptr, false, false, kGamma, 287, 2, nullptr, nullptr); }

// A smooth gas state (density, momenta, energy in the law's order: field 3
// is the energy), then for each amount the highest function of fields
// `bumped` moved by the amount times the constant function's coefficient,
// so that a sweep of amounts crosses from admissible traces to traces with
// a bad point. Per amount: every cell's coefficients after the limiting and
// the messages.
struct Outcome {
  std::vector<double> coefficients;
  int messages = 0;
};

std::vector<Outcome> limitAll(ConservationLaw *law, mMesh *mesh, int order, const std::vector<int> &bumped,
                              const std::vector<double> &amounts, double lower, double upper) {
  Scope scope(law, mesh);
  DGAnalysis a;
  a.init(order, 0);
  const int fields = law->nbFields();
  Field smooth(
      [fields](const mPoint &p, double *v) {
        v[0] = 1.0 + 0.2 * p.x() - 0.1 * p.y();
        v[1] = 0.3 + 0.2 * p.y();
        v[2] = -0.2 + 0.1 * p.z();
        v[3] = 2.5 + 0.3 * p.x() * p.y();
        if (fields > 4) v[4] = 0.1 - 0.2 * p.x();
      },
      2);
  DGPhysicalLimiter limiter(lower, upper);
  std::vector<Outcome> out(amounts.size());
  for (std::size_t i = 0; i < amounts.size(); ++i)
    for (DGCell *cell : a.cells) {
      cell->L2ProjInitial(&smooth);
      const int nb = cell->nbFcts;
      for (int f : bumped) cell->coef0[f * nb + nb - 1] += amounts[i] * cell->coef0[f * nb];
      testing::internal::CaptureStdout();
      limiter.limit(cell);
      out[i].messages += messages(testing::internal::GetCapturedStdout());
      out[i].coefficients.insert(out[i].coefficients.end(), cell->coef0, cell->coef0 + fields * nb);
    }
  return out;
}

mMesh *meshOf(bool hexahedra) { return hexahedra ? antest::hexGrid(1, antest::identity) : antest::grid3d(1); }

// The cell kinds the sweeps run on, each with its gas law with and without
// the box test.
struct Kind {
  const char *name;
  mMesh *(*mesh)();
  ConservationLaw *(*boxed)();
  ConservationLaw *(*pointwise)();
};
const Kind kKinds[] = {
    {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, []() -> ConservationLaw * { return boxedEuler2d(); },
     []() -> ConservationLaw * { return new PointwiseEuler2d; }},
    {"quadrilaterals", [] { return grid(2, 2, 0.5, 0.5, true); }, []() -> ConservationLaw * { return boxedEuler2d(); },
     []() -> ConservationLaw * { return new PointwiseEuler2d; }},
    {"tetrahedra", [] { return meshOf(false); }, []() -> ConservationLaw * { return boxedEuler(); },
     []() -> ConservationLaw * { return new PointwiseEuler; }},
    {"hexahedra", [] { return meshOf(true); }, []() -> ConservationLaw * { return boxedEuler(); },
     []() -> ConservationLaw * { return new PointwiseEuler; }},
};

}  // namespace

TEST(PhysicalLimiterBounds, DecidesAsThePointsDo) {
  struct Case {
    const char *what;
    std::vector<int> bumped;
    double lower, upper;
  };
  const Case cases[] = {
      // The energy's highest mode drives the pressure below zero somewhere.
      {"gas, energy", {3}, -1e300, 1e300},
      // A momentum's: the kinetic energy grows past the energy.
      {"gas, momentum", {1}, -1e300, 1e300},
      // The density's: field 0 leaves [0.5, 1.6] before the law fails.
      {"gas, density bounds", {0}, 0.5, 1.6},
      {"gas, density and energy", {0, 3}, -1e300, 1e300},
  };
  // Amounts from far inside to far outside, dense around where the traces
  // turn bad for these bases (their values reach a few units to tens).
  std::vector<double> amounts;
  for (double s = 1e-3; s < 40.0; s *= 1.2) {
    amounts.push_back(s);
    amounts.push_back(-s);
  }
  for (const Case &c : cases)
    for (const Kind &kind : kKinds)
      for (int order = 1; order <= 6; ++order) {
        SCOPED_TRACE(std::string(c.what) + ", " + kind.name + ", order " + std::to_string(order));
        const std::vector<Outcome> boxed =
            limitAll(kind.boxed(), kind.mesh(), order, c.bumped, amounts, c.lower, c.upper);
        const std::vector<Outcome> points =
            limitAll(kind.pointwise(), kind.mesh(), order, c.bumped, amounts, c.lower, c.upper);
        int standing = 0, cut = 0;
        for (std::size_t i = 0; i < amounts.size(); ++i) {
          ASSERT_EQ(boxed[i].coefficients.size(), points[i].coefficients.size());
          ASSERT_EQ(std::memcmp(boxed[i].coefficients.data(), points[i].coefficients.data(),
                                boxed[i].coefficients.size() * sizeof(double)),
                    0)
              << "amount " << amounts[i];
          ASSERT_EQ(boxed[i].messages, points[i].messages) << "amount " << amounts[i];
          (points[i].messages == 0 ? standing : cut) += 1;
        }
        // The sweep met both outcomes.
        EXPECT_GT(standing, 0);
        EXPECT_GT(cut, 0);
      }
}

TEST(PhysicalLimiterBounds, AdmittedCellsSumNoPointAndOthersAreTested) {
  // Field 1 is 0.5 + 0.3 z plus `amount` times its mean on the highest
  // function: small amounts are proven by the bounds, large negative ones
  // fail at the points, and a law without box test tests every point.
  for (bool hexahedra : {false, true})
    for (int order : {2, 5}) {
      SCOPED_TRACE(std::string(hexahedra ? "hexahedra" : "tetrahedra") + ", order " + std::to_string(order));
      struct Run {
        double amount;
        bool boxes;
        bool anyTested;  // points tested by the law
        bool anyCut;
      };
      const Run runs[] = {
          {1e-3, true, false, false},
          {1e-3, false, true, false},
          {-50.0, true, true, true},
          {-50.0, false, true, true},
      };
      for (const Run &r : runs) {
        Field1Law *law = new Field1Law(r.boxes);
        // The law goes with the scope: its count is read before.
        long tested = -1;
        Outcome o;
        {
          Scope scope(law, meshOf(hexahedra));
          DGAnalysis a;
          a.init(order, 0);
          Field smooth([](const mPoint &p, double *v) { v[0] = 1.0; v[1] = 0.5 + 0.3 * p.z(); }, 1);
          DGPhysicalLimiter limiter(-1e300, 1e300);
          for (DGCell *cell : a.cells) {
            cell->L2ProjInitial(&smooth);
            const int nb = cell->nbFcts;
            cell->coef0[nb + nb - 1] += r.amount * cell->coef0[nb];
          }
          const long before = law->tested;
          for (DGCell *cell : a.cells) {
            testing::internal::CaptureStdout();
            limiter.limit(cell);
            o.messages += messages(testing::internal::GetCapturedStdout());
          }
          tested = law->tested - before;
        }
        EXPECT_EQ(tested > 0, r.anyTested) << "amount " << r.amount << (r.boxes ? " with" : " without") << " boxes";
        EXPECT_EQ(o.messages > 0, r.anyCut) << "amount " << r.amount;
      }
    }
}

TEST(PhysicalLimiterBounds, EulerBoxesHoldOnlyAdmissibleStates) {
  std::unique_ptr<Euler3d> law(boxedEuler());
  // Fields: density, x and y momentum, energy, z momentum.
  struct Case {
    const char *what;
    double lo[5], hi[5];
    bool admitted;
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"gas at rest", {1, -0.1, -0.1, 2.4, -0.1}, {1.2, 0.1, 0.1, 2.6, 0.1}, true},
      // Kinetic energy up to (1 + 1 + 1) / (2 0.5) = 3 > 2.5.
      {"fast corner", {0.5, -1, -1, 2.5, -1}, {1, 1, 1, 3, 1}, false},
      // The pressure bound 2.5 - 2.49 = 0.01 is above 1e-8 of 5: admitted.
      {"close", {1, 0, 0, 2.5, 0}, {1, std::sqrt(4.98), 0, 2.5, 0}, true},
      // 2.5 - 2.5 (1 - 1e-10): positive, but within the rounding margin.
      {"within the margin", {1, 0, 0, 2.5, 0}, {1, std::sqrt(5.0 * (1 - 1e-10)), 0, 2.5, 0}, false},
      {"zero density", {0, 0, 0, 2.5, 0}, {1, 0, 0, 2.5, 0}, false},
      {"negative density", {-0.1, 0, 0, 2.5, 0}, {1, 0, 0, 2.5, 0}, false},
      {"negative energy", {1, 0, 0, -0.1, 0}, {1, 0, 0, 2.5, 0}, false},
      {"not a number", {1, 0, 0, 2.5, 0}, {1, 0, 0, nan, 0}, false},
      {"unbounded energy", {1, 0, 0, 2.5, 0}, {1, 0, 0, inf, 0}, false},
      {"unbounded momentum", {1, -inf, 0, 2.5, 0}, {1, 0, 0, 2.5, 0}, false},
  };
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case &c : cases) {
    EXPECT_EQ(law->admitsBox(c.lo, c.hi, 5), c.admitted) << c.what;
    if (!c.admitted) continue;
    // Every corner and random inner states pass the law's own tests.
    std::vector<double> S;  // field after field, 32 corners then 32 others
    const int count = 64;
    S.assign(5 * count, 0.0);
    for (int k = 0; k < count; ++k)
      for (int f = 0; f < 5; ++f) {
        const double t = k < 32 ? ((k >> f) & 1) : unit(random);
        S[f * count + k] = c.lo[f] + t * (c.hi[f] - c.lo[f]);
      }
    EXPECT_TRUE(law->allPhysical(S.data(), 5, count, count)) << c.what;
    for (int k = 0; k < count; ++k) {
      double U[5];
      for (int f = 0; f < 5; ++f) U[f] = S[f * count + k];
      EXPECT_TRUE(law->isPhysical(U)) << c.what << " state " << k;
    }
  }
  // Fewer fields than the law's, and a law derived from it, tell nothing.
  const double lo[5] = {1, 0, 0, 2.5, 0}, hi[5] = {1, 0, 0, 2.5, 0};
  EXPECT_FALSE(law->admitsBox(lo, hi, 4));
  PointwiseEuler derived;
  EXPECT_FALSE(derived.admitsBox(lo, hi, 5));
}

TEST(PhysicalLimiterBounds, PlaneGasBoxesHoldOnlyAdmissibleStates) {
  // Fields: density, x and y momentum, energy, and the viscous law's
  // concentration (admissible within [-0.5, 1.5]).
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    double lo[5], hi[5];
    bool admitted;
  };
  const Case cases[] = {
      {"gas at rest", {1, -0.1, -0.1, 2.4, 0}, {1.2, 0.1, 0.1, 2.6, 1}, true},
      // Kinetic energy up to (1 + 1) / (2 0.5) = 2 > 1.9.
      {"fast corner", {0.5, -1, -1, 1.9, 0}, {1, 1, 1, 3, 0}, false},
      // The pressure bound 2.5 - 2.49 = 0.01 is above 1e-8 of 5.
      {"close", {1, 0, 0, 2.5, 0}, {1, 0, std::sqrt(4.98), 2.5, 0}, true},
      {"within the margin", {1, 0, 0, 2.5, 0}, {1, 0, std::sqrt(5.0 * (1 - 1e-10)), 2.5, 0}, false},
      {"zero density", {0, 0, 0, 2.5, 0}, {1, 0, 0, 2.5, 0}, false},
      {"negative energy", {1, 0, 0, -0.1, 0}, {1, 0, 0, 2.5, 0}, false},
      {"not a number", {1, 0, nan, 2.5, 0}, {1, 0, 0, 2.5, 0}, false},
      {"unbounded momentum", {1, 0, 0, 2.5, 0}, {1, inf, 0, 2.5, 0}, false},
      // The concentration bounds are the viscous law's alone.
      {"concentration below", {1, 0, 0, 2.5, -0.6}, {1, 0, 0, 2.5, 0}, true},
      {"concentration above", {1, 0, 0, 2.5, 1}, {1, 0, 0, 2.5, 1.6}, true},
  };
  const double concentrationLo = -0.5, concentrationHi = 1.5;
  std::unique_ptr<Euler2d> euler(boxedEuler2d());
  Euler2dExactRiemann exact(false, {}, nullptr, false, false, kGamma, 287, 2, nullptr, nullptr);
  NavierStokes2d plain(nullptr, {}, kGamma, 0.7, 20);
  NavierStokes2d concentration(true, kGamma, {}, nullptr, false, false, 1.0, 0.7);
  ASSERT_EQ(concentration.nbFields(), 5);
  const ConservationLaw *laws[] = {euler.get(), &exact, &plain, &concentration};
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const ConservationLaw *law : laws) {
    const int n = law->nbFields();
    for (const Case &c : cases) {
      const bool inside = n < 5 || (c.lo[4] >= concentrationLo && c.hi[4] <= concentrationHi);
      EXPECT_EQ(law->admitsBox(c.lo, c.hi, n), c.admitted && inside) << c.what << ", " << n << " fields";
      if (!law->admitsBox(c.lo, c.hi, n)) continue;
      // Every corner and random inner states pass the law's own tests.
      const int count = 64;
      std::vector<double> S(static_cast<std::size_t>(n) * count);
      for (int k = 0; k < count; ++k)
        for (int f = 0; f < n; ++f) {
          const double t = k < (1 << n) ? ((k >> f) & 1) : unit(random);
          S[f * count + k] = c.lo[f] + t * (c.hi[f] - c.lo[f]);
        }
      EXPECT_TRUE(law->allPhysical(S.data(), n, count, count)) << c.what;
      for (int k = 0; k < count; ++k) {
        double U[5];
        for (int f = 0; f < n; ++f) U[f] = S[f * count + k];
        EXPECT_TRUE(law->isPhysical(U)) << c.what << " state " << k;
      }
    }
  }
  // Fewer fields than the law's, and laws derived from them (which may test
  // states otherwise), tell nothing.
  const double lo[5] = {1, 0, 0, 2.5, 0}, hi[5] = {1, 0, 0, 2.5, 0};
  EXPECT_FALSE(euler->admitsBox(lo, hi, 3));
  EXPECT_FALSE(concentration.admitsBox(lo, hi, 4));
  PointwiseEuler2d derived;
  EXPECT_FALSE(derived.admitsBox(lo, hi, 4));
  struct DerivedViscous : NavierStokes2d {
    DerivedViscous() : NavierStokes2d(nullptr, {}, kGamma, 0.7, 20) {}
  } derivedViscous;
  EXPECT_FALSE(derivedViscous.admitsBox(lo, hi, 4));
}
