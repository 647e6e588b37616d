// The gas law built from parameter-file expressions: the law chosen by the
// dimension, the far-field regions from the pieces of "PressureBnd", the
// evaluator's switch from the initial to the boundary expressions, and the
// refusal of an incomplete set of expressions.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DGParameters.h"
#include "Euler.h"
#include "GeneralLaw.h"
#include "GlobalParamManager.h"
#include "Parser.h"
#include "Value.h"
#include "law_helpers.h"

using namespace lawtest;

namespace {

const char *kAll =
    "Function {\n"
    "  PressureInit[] = 1;\n"
    "  DensityInit[] = 2;\n"
    "  VelocityInit[] = Vector[1, 2, 0];\n"
    "  PressureBnd[] = $Pressure * 2;\n"
    "  DensityBnd[] = $Density + $X;\n"
    "  VelocityBnd[] = Vector[0, 0, 3];\n"
    "}\n";

class GeneralLaw : public testing::Test {
protected:
  void SetUp() override {
    ctx = GlobalParamManager::Instance();
    savedDim = ctx->dim;
    saved = ctx->parameters->general;
    savedState = ctx->parameters->state;
    ctx->parameters->general.gamma = 1.4;
    ctx->parameters->general.gravity = 0;
    ctx->parameters->general.axi = 0;
    ctx->parameters->state.started = 0;
  }
  void TearDown() override {
    ctx->dim = savedDim;
    ctx->parameters->general = saved;
    ctx->parameters->state = savedState;
    Parser_Reset();
  }
  static void parse(const std::string &text) {
    Parser_Reset();
    std::string out = captured([&] { EXPECT_EQ(Parse_String(text, "law.par"), 0); });
    EXPECT_EQ(out, "");
  }
  std::unique_ptr<ConservationLaw> build(std::string *printed = nullptr) {
    std::unique_ptr<ConservationLaw> law;
    std::string out = captured([&] { law.reset(createGeneralLaw()); });
    if (printed) *printed = out;
    return law;
  }
  GlobalParamManager *ctx = nullptr;
  int savedDim = 0;
  GeneralParameters saved;
  SimulationState savedState;
};

}  // namespace

TEST_F(GeneralLaw, TwoDimensionsEverywhereFarField) {
  parse(kAll);
  ctx->dim = 2;
  ctx->parameters->general.gravity = 1;
  ctx->parameters->general.axi = 1;
  std::string out;
  auto law = build(&out);
  EXPECT_EQ(out, "external field defined everywhere !!\n");
  auto *e = dynamic_cast<Euler2dExactRiemann *>(law.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getGasConstant(), 2012.0 / 7.0);
  EXPECT_EQ(e->getGamma(), 1.4);
  EXPECT_TRUE(e->hasGravity());
  EXPECT_TRUE(e->isAxisymmetric());
  EXPECT_FALSE(e->needTheHigherOrderGradients());
  EXPECT_TRUE(e->getBoundaryConditions().empty());
  EXPECT_EQ(e->getExactField(), nullptr);
  EXPECT_EQ(e->getTimeFunction(), nullptr);

  // Initial expressions before the loop: density 2, velocity (1, 2, 0), p 1.
  double U[5] = {};
  e->getFarField()->eval(mPoint(), 0, U);
  const double initial[5] = {2, 2, 4, 7.5, 0};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(U[i], initial[i]) << i;
  EXPECT_EQ(e->getFarField()->order(), 1);

  // Any boundary face is a far-field face, and the boundary expressions read
  // the interior state that the condition publishes.
  ctx->parameters->state.started = 1;
  ctx->parameters->state.X = 0.5;
  double V[4] = {1.5, 0.3, 0, 2.0};  // p = 0.4 (2 - 0.03) = 0.788
  const double p = computeP2d(V, 1.4);
  // rho = 1.5 + 0.5, velocity (0, 0, 3), pressure twice the interior one.
  // A planar gas has no z velocity: its kinetic energy is left out of the
  // energy, which the law would read as pressure.
  const double far[5] = {2.0, 0, 0, 2 * p / 0.4, 6.0};
  const double farState[16] = {far[0], far[1], far[2], far[3]};
  double G[4], discarded[4], H[4];
  e->riemannSolver(mVector(1, 0, 0), mPoint(), V, farState, G, discarded);
  e->boundaryFlux(mVector(1, 0, 0), 17, mPoint(), V, H, 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(H[i], G[i], 1e-14) << i;

  double W[5];
  e->getFarField()->eval(mPoint(), 0, W);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(W[i], far[i], 1e-14) << i;
}

TEST_F(GeneralLaw, PiecewiseBoundaryPressureNamesTheFarFieldRegions) {
  parse(
      "Function {\n"
      "  PressureInit[] = 1; DensityInit[] = 2; VelocityInit[] = Vector[1, 2, 0];\n"
      "  DensityBnd[Region[{3, 7, 9}]] = 1; VelocityBnd[] = Vector[0, 0, 0];\n"
      "  PressureBnd[Region[3]] = 1;\n"
      "  PressureBnd[Region[7]] = 2;\n"
      "}\n");
  ctx->dim = 2;
  std::string out;
  auto law = build(&out);
  EXPECT_EQ(out, "external field defined on 2 model entities [3 7 ]\n");
  auto *e = dynamic_cast<Euler *>(law.get());
  ASSERT_NE(e, nullptr);
  const auto &m = e->getBoundaryConditions();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(3).type, 4);
  EXPECT_EQ(m.at(7).type, 4);
  // Another tag is an inviscid wall.
  double U[4] = {1, 0.2, 0.1, 2.5}, F[4];
  e->boundaryFlux(mVector(0, 1, 0), 5, mPoint(), U, F, 0);
  const double p = computeP2d(U, 1.4);
  EXPECT_EQ(F[0], 0);
  EXPECT_EQ(F[1], 0);
  EXPECT_DOUBLE_EQ(F[2], p);
  EXPECT_EQ(F[3], 0);
}

TEST_F(GeneralLaw, ThreeDimensions) {
  parse(kAll);
  ctx->dim = 3;
  auto law = build();
  auto *e = dynamic_cast<Euler3d *>(law.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dynamic_cast<Euler3dRoe *>(law.get()), nullptr);
  EXPECT_EQ(e->getGasConstant(), 287.0);
  EXPECT_EQ(e->nbFields(), 5);

  // The boundary state keeps the z velocity and its kinetic energy: density
  // 1.5 + 0.5, velocity (0, 0, 3), pressure twice the interior one (0.8).
  ctx->parameters->state.started = 1;
  ctx->parameters->state.X = 0.5;
  ctx->parameters->state.Density = 1.5;
  ctx->parameters->state.Pressure = 0.8;
  double W[5];
  e->getFarField()->eval(mPoint(), 0, W);
  const double far[5] = {2.0, 0, 0, 1.6 / 0.4 + 0.5 * 2.0 * 9, 6.0};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(W[i], far[i], 1e-14) << i;
}

TEST_F(GeneralLaw, TheFirstMissingExpressionIsNamed) {
  struct Case {
    std::string text;
    const char *missing;
  } cases[] = {
      {"Function { DensityInit[] = 1; }", "PressureInit"},
      {"Function { PressureInit[] = 1; VelocityInit[] = Vector[0,0,0]; }", "DensityInit"},
      {"Function { PressureInit[] = 1; DensityInit[] = 1; VelocityInit[] = Vector[0,0,0];"
       " PressureBnd[] = 1; VelocityBnd[] = Vector[0,0,0]; }",
       "DensityBnd"},
      {"", "PressureInit"},
  };
  ctx->dim = 2;
  for (const Case &c : cases) {
    parse(c.text);
    std::string msg;
    captured([&] {
      try {
        delete createGeneralLaw();
      } catch (const std::string &m) {
        msg = m;
      }
    });
    EXPECT_NE(msg.find(std::string("\"") + c.missing + "\""), std::string::npos) << msg;
  }
}

// Boundary states are kept per point and region only when the boundary
// expressions depend on nothing else: a time-dependent one follows the time,
// a point-dependent one each point, a piece-wise one each region; a region
// with no piece, and an evaluation that reports a failure, say so each time.
TEST_F(GeneralLaw, BoundaryStatesAreKeptOnlyWhereTheExpressionsAllowIt) {
  struct Visit {
    int region;
    double x, t;
    double density;  // by hand from the expression (NaN: not looked at)
    const char *printed;  // what the evaluation prints begins with this
  };
  const struct Case {
    const char *density;
    std::vector<Visit> visits;
    std::size_t kept;
  } cases[] = {
      {"DensityBnd[] = 1 + $Time;", {{3, 0.25, 0, 1, ""}, {3, 0.25, 0.5, 1.5, ""}, {3, 0.25, 0, 1, ""}}, 0},
      {"DensityBnd[] = $X < 0.5 ? 1.0 : 0.125;",
       {{3, 0.25, 0, 1, ""}, {3, 0.75, 0, 0.125, ""}, {3, 0.25, 1, 1, ""}, {3, 0.75, 2, 0.125, ""}},
       2},
      {"DensityBnd[Region[3]] = 1.4; DensityBnd[Region[7]] = 2.8;",
       {{3, 0.25, 0, 1.4, ""}, {7, 0.75, 0, 2.8, ""}, {3, 0.5, 1, 1.4, ""}, {7, 0, 2, 2.8, ""}},
       2},
      // No piece for region 9: the last piece taken answers, with a word.
      {"DensityBnd[Region[3]] = 1.4; DensityBnd[Region[7]] = 2.8;",
       {{7, 0, 0, 2.8, ""},
        {3, 0, 0, 1.4, ""},
        {9, 0, 0, 1.4, "Function 'DensityBnd' undefined in Region 9"},
        {3, 0, 0, 1.4, ""},
        {7, 0, 0, 2.8, ""},
        {9, 0, 0, 2.8, "Function 'DensityBnd' undefined in Region 9"}},
       2},
      {"DensityBnd[] = $X > 1 ? Vector[1, 0, 0] + 1 : 2.0;",
       {{3, 0, 0, 2, ""},
        {3, 2, 0, NAN, "Addition of different quantities"},
        {3, 2, 0, NAN, "Addition of different quantities"},
        {3, 0, 1, 2, ""}},
       1},
  };
  ctx->dim = 2;
  for (const Case &c : cases) {
    parse(std::string("Function {\n"
                      "  PressureInit[] = 1; DensityInit[] = 2; VelocityInit[] = Vector[0, 0, 0];\n"
                      "  PressureBnd[] = 1; VelocityBnd[] = Vector[0, 0, 0];\n  ") +
          c.density + "\n}\n");
    ctx->parameters->state.started = 0;
    ctx->parameters->state.X = 0;
    auto law = build();
    auto *e = dynamic_cast<Euler *>(law.get());
    ASSERT_NE(e, nullptr) << c.density;
    auto *far = dynamic_cast<const GeneralCFDEvaluator *>(e->getFarField());
    ASSERT_NE(far, nullptr);
    ctx->parameters->state.started = 1;
    for (const Visit &v : c.visits) {
      SimulationState &s = ctx->parameters->state;
      s.region = v.region;
      s.X = v.x;
      s.t = v.t;
      double U[5] = {};
      const std::string out = captured([&] { far->eval(mPoint(v.x, 0, 0), v.t, U); });
      if (!std::isnan(v.density)) {
        EXPECT_EQ(U[0], v.density) << c.density << " region " << v.region << " x " << v.x << " t " << v.t;
      }
      EXPECT_EQ(out.substr(0, std::strlen(v.printed)), v.printed) << c.density << " region " << v.region;
      EXPECT_EQ(out.empty(), *v.printed == 0) << c.density << " region " << v.region << " x " << v.x;
      std::string failure;
      Value_TakeFailure(failure);
    }
    EXPECT_EQ(far->keptStates(), c.kept) << c.density;
  }
}

// A level of local time stepping asks for the boundary state at its own time
// within the macro step, while the run's time stays at the macro step's
// start: the boundary expressions read the time asked at ($Time and the
// built-ins of the time alike), and the run's time is left as it was. The
// initial expressions, asked before the loop with no time of their own,
// read the run's time.
TEST_F(GeneralLaw, BoundaryExpressionsReadTheTimeTheStateIsAskedAt) {
  const struct Case {
    const char *density;
    double (*exact)(double);  // the density at time t, by hand
  } cases[] = {
      {"DensityBnd[] = 1 + $Time;", [](double t) { return 1 + t; }},
      {"DensityBnd[] = 2 + F_Sin_wt_p[]{3, 0.5};", [](double t) { return 2 + std::sin(3 * t + 0.5); }},
      {"DensityBnd[Region[4]] = 1 + $Time * $X;", [](double t) { return 1 + t * 0.5; }},
  };
  ctx->dim = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.density);
    parse(std::string("Function {\n"
                      "  PressureInit[] = 1; DensityInit[] = 2 + $Time; VelocityInit[] = Vector[0, 0, 0];\n"
                      "  PressureBnd[] = 1; VelocityBnd[] = Vector[0, 0, 0];\n  ") +
          c.density + "\n}\n");
    SimulationState &s = ctx->parameters->state;
    s.started = 0;
    s.t = 0.125;
    s.X = 0.5;
    s.region = 4;
    auto law = build();
    auto *e = dynamic_cast<Euler *>(law.get());
    ASSERT_NE(e, nullptr);
    const FieldEvaluator *far = e->getFarField();
    double U[5] = {};
    far->eval(mPoint(0.5, 0, 0), 0.0, U);
    EXPECT_EQ(U[0], 2.125);

    s.started = 1;
    s.t = 1.0;  // the macro step's start
    for (double t : {1.0, 1.25, 1.75, 1.0}) {
      far->eval(mPoint(0.5, 0, 0), t, U);
      EXPECT_DOUBLE_EQ(U[0], c.exact(t)) << "asked at " << t;
      EXPECT_EQ(s.t, 1.0);
    }
  }
}
