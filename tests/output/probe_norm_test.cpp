// Norm sensor: norms of known fields over the unit square.
#include <cmath>

#include "NormSensor.h"
#include "probe_fixture.h"

using namespace probetest;

namespace {

Field constant(double c) {
  return Field([c](const mPoint &, double *v) { v[0] = c; }, 0);
}

// The norm columns of the single line of a norm file (after iter and time).
std::vector<double> norms(const std::string &file) {
  std::vector<double> v = numbers(readFile(file));
  return std::vector<double>(v.begin() + 2, v.end());
}

}  // namespace

TEST(ProbeNormSensor, NormsOfConstantAndLinearFieldsOnTriangleAndQuadMeshes) {
  TempDir dir;
  struct Case {
    const char *what;
    bool quads;
    int order;
    double value;  // constant field, or NaN for u = 1 + x + 2y
    DGNormSensor::Type type;
    double expected;
  } cases[] = {
      {"L1 of 1", false, 0, 1.0, DGNormSensor::L1, 1.0},
      {"L1 of 1 on quads", true, 0, 1.0, DGNormSensor::L1, 1.0},
      {"L2 of -2", false, 1, -2.0, DGNormSensor::L2, 2.0},
      {"max of -2", true, 1, -2.0, DGNormSensor::LINF, 2.0},
      {"L1 of linear", false, 1, NAN, DGNormSensor::L1, 2.5},
      {"L2 of linear", false, 1, NAN, DGNormSensor::L2, std::sqrt(20.0 / 3.0)},
      {"L2 of linear on quads", true, 1, NAN, DGNormSensor::L2, std::sqrt(20.0 / 3.0)},
  };
  for (const Case &c : cases) {
    const Field field = std::isnan(c.value) ? linearField() : constant(c.value);
    Scene scene(grid(3, c.quads), c.order, field);
    DGNormSensor s("norm.dat", c.type, 0.1, 0);
    EXPECT_EQ(readFile("norm.dat"), "");
    s.eval(&scene.analysis, 2, 0, 0.0);
    const std::vector<double> v = norms("norm.dat");
    ASSERT_EQ(v.size(), 1u) << c.what;
    EXPECT_NEAR(v[0], c.expected, 1e-13) << c.what;
  }
}

TEST(ProbeNormSensor, MaximumOfALinearFieldLiesBelowItsMaximumOverTheSquare) {
  TempDir dir;
  Scene scene(grid(4, false), 1, linearField());
  DGNormSensor s("max.dat", DGNormSensor::LINF, 0.1, 0);
  s.eval(&scene.analysis, 2, 0, 0.0);
  const double m = norms("max.dat")[0];
  // The quadrature points of the corner triangle at (1, 1) come within h/3 of it.
  EXPECT_LE(m, 4.0);
  EXPECT_GT(m, 4.0 - 3.0 * 0.25);
}

TEST(ProbeNormSensor, ZeroFieldGivesZeroTextForEveryType) {
  TempDir dir;
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {passThrough("u"), tripled("vec")};
  Scene scene(square(), 1, constant(0.0), law);
  const std::string zero = " 0.000000000000000E+00";
  struct Case {
    DGNormSensor::Type type;
    int field;
    std::string columns;
  } cases[] = {
      {DGNormSensor::L1, 0, zero},
      {DGNormSensor::L2, 0, zero},
      {DGNormSensor::LINF, 0, zero},
      {DGNormSensor::L2_VECTOR, 0, zero + " " + zero + " " + zero},
      {DGNormSensor::L1, 1, zero + zero + zero},
      {DGNormSensor::L1, 7, ""},  // a field the sensor does not know: no column
  };
  for (const Case &c : cases) {
    DGNormSensor s("zero.dat", c.type, 0.5, c.field);
    s.eval(&scene.analysis, 2, 3, 1.0);
    s.eval(&scene.analysis, 2, 4, 0.4);  // slot 0.5 not due
    EXPECT_EQ(readFile("zero.dat"), "3  1.00000E+00 " + c.columns + "\n") << c.type << " " << c.field;
  }
}

TEST(ProbeNormSensor, MagnitudeNormOfAVectorFieldAndColumnsThatNeverFuse) {
  TempDir dir;
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {passThrough("u"), tripled("vec")};
  Scene scene(square(), 0, constant(1.0), law);
  // |(1, 2, 3)| = sqrt(14) over a unit area, in three equal groups.
  DGNormSensor vec("vec.dat", DGNormSensor::L2_VECTOR, 0.1, 1);
  vec.eval(&scene.analysis, 2, 0, 0.0);
  const std::vector<double> v = norms("vec.dat");
  ASSERT_EQ(v.size(), 9u);
  for (int g = 0; g < 3; ++g) {
    EXPECT_NEAR(v[3 * g], std::sqrt(14.0), 1e-13);
    EXPECT_EQ(v[3 * g + 1], 0.0);
    EXPECT_EQ(v[3 * g + 2], 0.0);
  }
  // A field of one component: the missing components count as 0.
  DGNormSensor one("one.dat", DGNormSensor::L2_VECTOR, 0.1, 0);
  one.eval(&scene.analysis, 2, 0, 0.0);
  const std::vector<double> w = norms("one.dat");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_NEAR(w[0], 1.0, 1e-13);
}

TEST(ProbeNormSensor, ThreeDigitExponentsStaySeparated) {
  TempDir dir;
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {{"big", 2, [](const mPoint &, const double *U, const mVector *, double *out) {
                     out[0] = 1e200 * U[0];
                     out[1] = 1e200 * U[0];
                   }}};
  Scene scene(square(), 0, constant(1.0), law);
  DGNormSensor s("big.dat", DGNormSensor::L1, 0.1, 0);
  s.eval(&scene.analysis, 2, 0, 0.0);
  const std::vector<double> v = norms("big.dat");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0] / 1e200, 1.0, 1e-13);
  EXPECT_NEAR(v[1] / 1e200, 1.0, 1e-13);
}

// Norm sensors of one analysis that are due together share one walk over the
// mesh: each must still get the norms of the solution of its own turn, those
// not due must write nothing, and a sensor whose file cannot be opened must
// not keep the others from their sums.
TEST(ProbeNormSensor, SensorsDueTogetherGetTheirOwnNormsOfTheirTurn) {
  TempDir dir;
  try {
    reportOutputFailures();  // nothing left over from elsewhere
  } catch (const std::string &) {
  }
  Scene scene(grid(3, false), 1, linearField());
  DGNormSensor l1("l1.dat", DGNormSensor::L1, 0.1, 0);
  DGNormSensor l2("l2.dat", DGNormSensor::L2, 0.1, 0);
  DGNormSensor max("max.dat", DGNormSensor::LINF, 0.5, 0);  // due at 0 and 0.5
  DGNormSensor again("again.dat", DGNormSensor::L1, 0.1, 0);
  for (DGSensor *s : {static_cast<DGSensor *>(&l1), static_cast<DGSensor *>(&l2),
                      static_cast<DGSensor *>(&max), static_cast<DGSensor *>(&again)})
    scene.analysis.addSensor(s);

  // u = 1 + x + 2y over the unit square: L1 = 5/2, L2 = sqrt(20/3).
  Scene::param().state.t = 0.0;
  scene.analysis.evalSensors(0);
  // Then u = -3: L1 = L2 = 3; the maximum is not due at 0.1.
  const Field minusThree([](const mPoint &, double *v) { v[0] = -3.0; }, 0);
  for (DGCell *c : scene.analysis.cells) c->L2ProjInitial(&minusThree);
  Scene::param().state.t = 0.1;
  scene.analysis.evalSensors(1);
  // A leader whose file cannot be written: the one after it makes its own sums.
  std::filesystem::remove("l1.dat");
  std::filesystem::create_directory("l1.dat");
  const Field two([](const mPoint &, double *v) { v[0] = 2.0; }, 0);
  for (DGCell *c : scene.analysis.cells) c->L2ProjInitial(&two);
  Scene::param().state.t = 0.2;
  EXPECT_THROW(scene.analysis.evalSensors(2), std::string);

  const std::vector<double> a = numbers(readFile("again.dat"));
  const std::vector<double> b = numbers(readFile("l2.dat"));
  const std::vector<double> m = numbers(readFile("max.dat"));
  ASSERT_EQ(a.size(), 9u);  // three lines of iter, time, norm
  ASSERT_EQ(b.size(), 9u);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NEAR(a[2], 2.5, 1e-13);
  EXPECT_NEAR(b[2], std::sqrt(20.0 / 3.0), 1e-13);
  EXPECT_GT(m[2], 3.0);
  EXPECT_NEAR(a[5], 3.0, 1e-13);
  EXPECT_NEAR(b[5], 3.0, 1e-13);
  EXPECT_NEAR(a[8], 2.0, 1e-13);
  EXPECT_NEAR(b[8], 2.0, 1e-13);
}
