// The sensor framework: sampling and restart arithmetic, binding to a
// function of the input language, fields of interest, reserved names and the
// analysis driving its sensors.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "DGSensor.h"
#include "Expression.h"
#include "Parser.h"
#include "views_fixture.h"

using viewtest::Scene;
using KORA::mEntity;
using KORA::mPoint;
using KORA::mVector;

namespace {

// Records every offer it gets; samples by the framework's rule.
class RecordingSensor : public DGSensor {
public:
  struct Offer {
    DGAnalysis *analysis;
    int dim, iter;
    double time;
    bool sampled;
  };
  std::vector<Offer> offers;
  std::vector<std::string> *journal = nullptr;

  RecordingSensor(const char *name, double dt) : DGSensor(name, dt) {}
  void eval(DGAnalysis *analysis, int dim, int iter, double time) override {
    const bool s = dowe(time);
    offers.push_back({analysis, dim, iter, time, s});
    if (journal) journal->push_back(name);
  }
};

void parse(const std::string &text) {
  GlobalParamManager::Instance();
  Parser_Reset();
  testing::internal::CaptureStdout();
  const int status = Parse_String(text, "sensor.par");
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << out;
}

}  // namespace

TEST(SensorSampling, WorkedExample) {
  RecordingSensor s("s", 0.1);
  struct Step {
    double time;
    bool sampled;
    double lastTime;
    int count;
  } steps[] = {{0.05, true, 0.0, 1}, {0.12, true, 0.1, 2}, {0.12, false, 0.1, 2},
               {0.35, true, 0.2, 3}, {0.35, true, 0.30000000000000004, 4}};
  for (const Step &st : steps) {
    EXPECT_EQ(s.dowe(st.time), st.sampled) << st.time;
    EXPECT_DOUBLE_EQ(s.getLastTime(), st.lastTime) << st.time;
    EXPECT_EQ(s.getCount(), st.count) << st.time;
  }
}

// A period that divides the run samples its end: the slot k * dt of the
// final time may round a few units above it (3 * 0.1, 7 * 0.1, and the
// tenth of a run of 0.2 that the norm files take, 10 * (0.1 * 0.2)). A
// slot a real step ahead of the time stays due later.
TEST(SensorSampling, LastSlotOfAPeriodDividingTheRun) {
  struct Case {
    double tend, dt;
    int slots;  // slots after slot 0 up to tend
  } cases[] = {{0.3, 0.1, 3}, {0.7, 0.1, 7}, {0.2, 0.1 * 0.2, 10}, {1.0, 0.1, 10}, {2.0, 0.5, 4}};
  for (const Case &c : cases) {
    RecordingSensor s("s", c.dt);
    // Steps of dt / 3 up to just before the end, then the end itself.
    int taken = 0;
    for (int i = 0; i < 3 * c.slots - 1; ++i) taken += s.dowe(static_cast<double>(i) * c.dt / 3.0) ? 1 : 0;
    ASSERT_EQ(taken, c.slots) << c.tend << " " << c.dt;  // slots 0 .. slots - 1
    EXPECT_TRUE(s.dowe(c.tend)) << c.tend << " " << c.dt;
    EXPECT_EQ(s.getCount(), c.slots + 1);
    EXPECT_NEAR(s.getLastTime(), c.tend, 1e-15);
  }
  RecordingSensor s("s", 0.1);
  for (int i = 0; i < 3; ++i) s.dowe(0.25);
  EXPECT_FALSE(s.dowe(0.3 * (1.0 - 1e-12)));  // slot 0.3 not reached
  EXPECT_FALSE(s.dowe(std::nextafter(0.3, 0.0) - 1e-14));
  EXPECT_TRUE(s.dowe(0.3));
}

// Equal steps that divide the period: the time, summed step by step as the
// run sums it, falls below k * period by many units of its last place (a
// hundred steps of 1e-4 make 0.009999999999999995, not 0.01). Every sample
// is due at the step that ends on its slot, none a step late; a slot a whole
// step ahead stays ahead however long the run.
TEST(SensorSampling, EqualStepsSampleAtTheStepThatEndsOnTheirSlot) {
  struct Case {
    double step, period;
    int stepsPerSlot, steps;
  } cases[] = {{1e-4, 1e-3, 10, 20000}, {1e-4, 1e-2, 100, 20000}, {3e-4, 3e-3, 10, 5000},
               {7e-5, 7e-4, 10, 20000}, {0.1, 0.5, 5, 2000},    {1.0 / 3.0, 1.0, 3, 3000}};
  for (const Case &c : cases) {
    RecordingSensor s("s", c.period);
    ASSERT_TRUE(s.dowe(0.0));
    double t = 0.0;
    int late = 0, first = -1;
    for (int n = 1; n <= c.steps; ++n) {
      t += c.step;
      s.offerTimeLag(DGSensor::timeLag(n, t, c.step));
      if (s.dowe(t) != (n % c.stepsPerSlot == 0)) {
        ++late;
        if (first < 0) first = n;
      }
    }
    EXPECT_EQ(late, 0) << c.step << " " << c.period << ", first at step " << first;
    EXPECT_EQ(s.getCount(), c.steps / c.stepsPerSlot + 1);
  }
  // A step below the slot by a whole step of 1e-9, after a million steps:
  // the margin stays a thousandth of the step.
  RecordingSensor s("s", 1.0);
  ASSERT_TRUE(s.dowe(0.0));
  const double before = 1.0 - 1e-9;
  s.offerTimeLag(DGSensor::timeLag(1000000, before, 1e-9));
  EXPECT_FALSE(s.dowe(before));
  EXPECT_LT(DGSensor::timeLag(1000000, before, 1e-9), 1e-9 / 100);
  // Before the first step, or with a step that is not one, no margin.
  EXPECT_EQ(DGSensor::timeLag(0, 1.0, 0.1), 0.0);
  EXPECT_EQ(DGSensor::timeLag(10, 1.0, 0.0), 0.0);
  EXPECT_EQ(DGSensor::timeLag(10, 1.0, std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(DGSensor::timeLag(10, std::numeric_limits<double>::infinity(), 0.1), 0.0);
}

TEST(SensorSampling, PeriodZeroNegativeTimesAndNaN) {
  RecordingSensor zero("z", 0.0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(zero.dowe(0.0));
  EXPECT_EQ(zero.getCount(), 4);
  EXPECT_EQ(zero.getLastTime(), 0.0);

  RecordingSensor s("s", 0.1);
  EXPECT_FALSE(s.dowe(-0.01));  // slot 0 is at time 0
  EXPECT_FALSE(s.dowe(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(s.getCount(), 0);
  EXPECT_TRUE(s.dowe(0.0));  // the first call at a time of 0 or more samples slot 0
  EXPECT_EQ(s.getLastTime(), 0.0);

  RecordingSensor nanPeriod("n", std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(nanPeriod.dowe(1.0));
}

TEST(SensorSampling, RestartTruncatesTheQuotient) {
  struct Case {
    double dt, time;
    int count;  // expected count, starting from 7
  } cases[] = {
      {0.1, 0.35, 3},
      {0.1, 0.3, 2},  // 0.3 / 0.1 is just below 3
      {0.1, 0.0, 0},
      {0.25, 1.0, 4},
      {0.0, 1.0, 7},    // no period: unchanged
      {-0.1, 1.0, 7},
      {0.1, std::numeric_limits<double>::quiet_NaN(), 7},
      {0.1, std::numeric_limits<double>::infinity(), 7},
      {1e-300, 1.0, 7},  // far beyond an int
  };
  for (const Case &c : cases) {
    RecordingSensor s("s", c.dt);
    for (int i = 0; i < 7; ++i) s.dowe(1e308);
    ASSERT_EQ(s.getCount(), 7);
    const double last = s.getLastTime();
    s.restart(c.time);
    EXPECT_EQ(s.getCount(), c.count) << c.dt << " " << c.time;
    EXPECT_EQ(s.getLastTime(), last);
  }
  // After restart(0.35) with dt 0.1 the slot 0.3 is due at once.
  RecordingSensor s("s", 0.1);
  s.restart(0.35);
  EXPECT_TRUE(s.dowe(0.35));
  EXPECT_DOUBLE_EQ(s.getLastTime(), 0.3);
  EXPECT_FALSE(s.dowe(0.35));
}

TEST(SensorAnalysis, EvalSensorsOffersInOrderWithTheRunState) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  GlobalParamManager::Instance()->parameters->state.t = 0.25;
  std::vector<std::string> journal;
  RecordingSensor a("a", 0.1), b("b", 1.0);
  a.journal = b.journal = &journal;

  scene.analysis.evalSensors(3);  // empty list: nothing happens
  scene.analysis.addSensor(&a);
  scene.analysis.addSensor(&b);
  scene.analysis.addSensor(&a);  // held and evaluated twice
  scene.analysis.evalSensors(5);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "a"}));
  ASSERT_EQ(a.offers.size(), 2u);
  EXPECT_EQ(a.offers[0].analysis, &scene.analysis);
  EXPECT_EQ(a.offers[0].dim, 2);
  EXPECT_EQ(a.offers[0].iter, 5);
  EXPECT_EQ(a.offers[0].time, 0.25);
  // Slot 0 then slot 0.1 are both due at 0.25; b samples its slot 0 only once.
  EXPECT_TRUE(a.offers[0].sampled);
  EXPECT_TRUE(a.offers[1].sampled);
  EXPECT_EQ(a.getCount(), 2);
  EXPECT_EQ(b.getCount(), 1);
  scene.analysis.sensors.clear();
}

TEST(SensorAnalysis, AnExceptionOfASensorPassesThrough) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  class Throwing : public DGSensor {
  public:
    Throwing() : DGSensor("t", 1.0) {}
    void eval(DGAnalysis *, int, int, double) override { throw std::string("sensor failed"); }
  } t;
  scene.analysis.addSensor(&t);
  EXPECT_THROW(scene.analysis.evalSensors(0), std::string);
  scene.analysis.sensors.clear();
}

TEST(SensorFields, UnboundSensorForwardsToTheLaw) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  RecordingSensor s("s", 1.0);
  EXPECT_EQ(s.getNbFieldsOfInterest(), 8);
  int size = -1;
  std::string name;
  s.getNameAndSize(2, size, name);
  EXPECT_EQ(name, "vec");
  EXPECT_EQ(size, 3);
  const double sol[1] = {2.0};
  mVector grads[1];
  double out[3] = {0, 0, 0};
  s.getIthFieldOfInterest(1, mPoint(0, 0, 0), sol, grads, out, 0.0);
  EXPECT_EQ(out[0], 2.0);
  EXPECT_EQ(out[1], 20.0);
  s.setFunct("no-such-function");  // unknown: still the law's fields
  EXPECT_EQ(s.getFunctIndex(), -1);
  EXPECT_EQ(s.getNbFieldsOfInterest(), 8);
}

TEST(SensorFields, BoundSensorWritesTheFunctionAtThePoint) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  parse("Function {\n  f[] = $X + 10 * $Y + 100 * $Z;\n  w[] = Vector[7, 8, 9];\n}\n");
  DGParameters &param = Scene::param();
  param.state.t = 0.5;
  param.state.region = 12;

  RecordingSensor s("s", 1.0);
  s.setFunct("f");
  ASSERT_GE(s.getFunctIndex(), 0);
  EXPECT_EQ(s.getNbFieldsOfInterest(), 1);
  for (int i : {0, 3, 17}) {  // one field whatever the index
    int size = -1;
    std::string name;
    s.getNameAndSize(i, size, name);
    EXPECT_EQ(name, "f");
    EXPECT_EQ(size, 1);
  }
  const double sol[1] = {0.0};
  mVector grads[1];
  double out[2] = {-1, -1};
  s.getIthFieldOfInterest(5, mPoint(1, 2, 3), sol, grads, out, 0.0);
  EXPECT_DOUBLE_EQ(out[0], 321.0);
  EXPECT_EQ(out[1], -1.0);  // one component only
  EXPECT_EQ(param.state.X, 1.0);
  EXPECT_EQ(param.state.Y, 2.0);
  EXPECT_EQ(param.state.Z, 3.0);
  EXPECT_EQ(param.state.t, 0.5);
  EXPECT_EQ(param.state.region, 12);

  // A vector-valued function: its first component, as one scalar field.
  RecordingSensor v("v", 1.0);
  v.setFunct("w");
  v.getIthFieldOfInterest(0, mPoint(0, 0, 0), sol, grads, out, 0.0);
  EXPECT_EQ(out[0], 7.0);
  Parser_Reset();
}

// A function given piece by piece by region is evaluated in the region of
// the element whose solution the sensor writes (its classification's id),
// and the run state's region is as it was afterwards: the law's own
// evaluations, which set theirs, and a point in no element (no element
// given) see the region the run last set.
TEST(SensorFields, BoundSensorTakesThePieceOfTheElementsRegion) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 1, 2}, {1, 3, 2}}), 0);
  parse("Function {\n  f[Region[1]] = 1 + $X;\n  f[Region[200]] = 200 + $X;\n  f[Region[12]] = 12 + $X;\n}\n");
  std::vector<mEntity *> faces;
  for (auto it = Scene::mesh()->begin(2); it != Scene::mesh()->end(2); ++it) faces.push_back(*it);
  ASSERT_EQ(faces.size(), 2u);
  faces[1]->classify(Scene::mesh()->getGEntity(200, 2));
  DGParameters &param = Scene::param();
  param.state.region = 12;

  RecordingSensor s("s", 1.0);
  s.setFunct("f");
  const double sol[4] = {1, 0, 0, 2.5};
  mVector grads[4];
  const struct {
    const mEntity *element;
    double want;
  } cases[] = {{faces[0], 1.5}, {faces[1], 200.5}, {nullptr, 12.5}, {faces[0], 1.5}};
  for (const auto &c : cases) {
    double out[1] = {-1};
    s.getIthFieldOfInterest(0, mPoint(0.5, 0.25, 0), sol, grads, out, 0.0, c.element);
    EXPECT_EQ(out[0], c.want);
    EXPECT_EQ(param.state.region, 12);
  }
  Parser_Reset();
}

TEST(SensorFields, BindingSurvivesGrowthAndSeesRedefinition) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  Parser_Reset();
  auto constant = [](double c) {
    Expression e{};
    e.Type = EXP_CONSTANT;
    e.Constant = c;
    e.LastRegion = e.LastPiece = -1;
    return e;
  };
  Expression g1 = constant(1.0);
  Add_Expression(&g1, strdup("g"), 0);
  RecordingSensor s("s", 1.0);
  s.setFunct("g");
  const int index = s.getFunctIndex();
  ASSERT_GE(index, 0);
  // Well over 50 further entries (the list grows by 50), then g defined again,
  // which overwrites its entry in place.
  for (int i = 0; i < 120; ++i) {
    Expression h = constant(i);
    char hname[16];
    std::snprintf(hname, sizeof hname, "h%d", i);
    Add_Expression(&h, strdup(hname), 0);
  }
  Expression g2 = constant(8.0);
  EXPECT_EQ(Add_Expression(&g2, strdup("g"), 0), index);
  EXPECT_EQ(s.getFunctIndex(), index);
  const double sol[1] = {0.0};
  mVector grads[1];
  double out[1] = {0};
  s.getIthFieldOfInterest(0, mPoint(4, 0, 0), sol, grads, out, 0.0);
  EXPECT_DOUBLE_EQ(out[0], 8.0);
  Parser_Reset();
}

TEST(SensorFields, TheLastEntryOfTheNameWins) {
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}), 0);
  parse("Function {\n  a[] = 1;\n}\n");
  // Two records named "dup" in the list: the binding takes the last one.
  Expression e1{};
  e1.Type = EXP_CONSTANT;
  e1.Constant = 11;
  Expression e2{};
  e2.Type = EXP_CONSTANT;
  e2.Constant = 22;
  const int first = Add_Expression(&e1, strdup("dup"), 0);
  const int second = List_Nbr(Problem_S.Expressions);
  Add_Expression(&e2, strdup("other"), 0);
  Rename_Expression(second, strdup("dup"));
  RecordingSensor s("s", 1.0);
  s.setFunct("dup");
  EXPECT_NE(first, second);
  EXPECT_EQ(s.getFunctIndex(), second);
  Parser_Reset();
}

TEST(SensorFields, ReservedNames) {
  // Two triangles; the second is refined once so that its children have level 1.
  Scene scene(viewtest::triangles({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}), 0);
  EXPECT_TRUE(DGSensor::isReservedField("errest"));
  EXPECT_TRUE(DGSensor::isReservedField("reflev"));
  EXPECT_TRUE(DGSensor::isReservedField("tag"));
  EXPECT_FALSE(DGSensor::isReservedField("Tag"));
  EXPECT_FALSE(DGSensor::isReservedField("errest "));

  ASSERT_EQ(scene.analysis.cells.size(), 2u);
  DGCell *c0 = scene.analysis.cells[0];
  c0->setTag(3);
  mEntity *e0 = c0->getEntity();
  EXPECT_EQ(DGSensor::reservedFieldValue("tag", e0), 3.0);
  EXPECT_EQ(DGSensor::reservedFieldValue("reflev", e0), 0.0);
  EXPECT_EQ(DGSensor::reservedFieldValue("tag", nullptr), 0.0);

  // Without an estimator "errest" is 0, whatever the accumulators hold.
  c0->errorWeight = 0.0;
  c0->errorSum = 1.0;
  EXPECT_EQ(DGSensor::reservedFieldValue("errest", e0), 0.0);

  // With an estimator: every face gives weight 1 and error 5, so every cell's
  // indicator is 5 after the recomputation.
  auto *est = new viewtest::FiveEstimator;
  GlobalParamManager::Instance()->estimator = est;
  DGSensor::prepareErrorEstimates(scene.analysis);
  EXPECT_EQ(est->calls, 5);  // five leaf edges
  for (DGCell *c : scene.analysis.cells) EXPECT_DOUBLE_EQ(DGSensor::reservedFieldValue("errest", c->getEntity()), 5.0);
  DGSensor::prepareErrorEstimates(scene.analysis);  // accumulators start afresh
  EXPECT_EQ(est->calls, 10);
  for (DGCell *c : scene.analysis.cells) EXPECT_DOUBLE_EQ(DGSensor::reservedFieldValue("errest", c->getEntity()), 5.0);
}
