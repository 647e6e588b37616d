// Point and quadrangle sensors on the unit square carrying u = 1 + x + 2y.
#include <cmath>

#include "Parser.h"
#include "PointSensors.h"
#include "probe_fixture.h"

using namespace probetest;

namespace {

ProbeLaw *pointLaw() {
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {passThrough("u"), tripled("vec")};
  return law;
}

const std::string kPointTitle = "TITLE= \"evaluation of a point sensor\"\n";

}  // namespace

TEST(ProbePointSensor, HeaderNamesVectorComponentsFromZeroAndEveryCallWritesARow) {
  TempDir dir;
  Scene scene(square(), 1, linearField(), pointLaw());
  DGPointSensor in("in.dat", mPoint(0.25, 0.5), 100.0);
  DGPointSensor out("out.dat", mPoint(3.0, 0.5, 1.0), 100.0);
  const std::string vars = "VARIABLES= \"iter\" \"Time\" \"u\" \"vec0\" \"vec1\" \"vec2\" \n";
  EXPECT_EQ(readFile("in.dat"), kPointTitle + "# Point : 0.25 0.5 0 \n" + vars);
  // The period is ignored: two calls at the same time give two rows.
  in.eval(&scene.analysis, 2, 5, 1.0);
  in.eval(&scene.analysis, 2, 5, 1.0);
  out.eval(&scene.analysis, 2, 6, 2.0);
  const std::string row = "5  1.00000E+00  2.25000E+00  2.25000E+00  4.50000E+00  6.75000E+00 \n";
  EXPECT_EQ(readFile("in.dat"), kPointTitle + "# Point : 0.25 0.5 0 \n" + vars + row + row);
  EXPECT_EQ(readFile("out.dat"), kPointTitle + "# Point : 3 0.5 1 \n" + vars +
                                     "6  2.00000E+00 -1.00000E+24 -1.00000E+24 -2.00000E+24 "
                                     "-3.00000E+24 \n");
  EXPECT_EQ(in.getCount(), 0);
}

TEST(ProbePointSensor, MadeBeforeTheLawWritesItsVariablesAtTheFirstSample) {
  TempDir dir;
  ASSERT_EQ(GlobalParamManager::Instance()->law, nullptr);
  DGPointSensor s("early.dat", mPoint(0.5, 0.25), 0.1);
  EXPECT_EQ(readFile("early.dat"), kPointTitle + "# Point : 0.5 0.25 0 \n");
  Scene scene(square(), 1, linearField());
  s.eval(&scene.analysis, 2, 0, 0.0);
  s.eval(&scene.analysis, 2, 1, 0.1);
  EXPECT_EQ(readFile("early.dat"), kPointTitle + "# Point : 0.5 0.25 0 \n" +
                                       "VARIABLES= \"iter\" \"Time\" \"u\" \n" +
                                       "0  0.00000E+00  2.00000E+00 \n1  1.00000E-01  2.00000E+00 \n");
}

TEST(ProbeQuadrangleSensor, GridPointsFollowTheBilinearMap) {
  const mPoint p1(0, 0), p2(4, 1), p3(5, 6), p4(-1, 3);
  struct Case {
    int i, j, ni, nj;
    double s, t;
  } cases[] = {{0, 0, 3, 5, 0, 0}, {2, 0, 3, 5, 1, 0}, {2, 4, 3, 5, 1, 1},
               {0, 4, 3, 5, 0, 1}, {1, 3, 3, 5, 0.5, 0.75}, {0, 2, 1, 5, 0, 0.5}};
  for (const Case &c : cases) {
    const mPoint q = probe::quadranglePoint(p1, p2, p3, p4, c.i, c.j, c.ni, c.nj);
    for (int k = 0; k < 3; ++k) {
      const double expected = (1 - c.s) * (1 - c.t) * p1[k] + c.s * (1 - c.t) * p2[k] +
                              c.s * c.t * p3[k] + (1 - c.s) * c.t * p4[k];
      EXPECT_NEAR(q[k], expected, 1e-14) << c.i << " " << c.j;
    }
  }
}

TEST(ProbeQuadrangleSensor, ZoneOfGridLinesWithOutsidePointsClipped) {
  TempDir dir;
  Scene scene(square(), 1, linearField());
  DGQuadrangleSensorTecplot s("quad.dat", mPoint(0.25, 0.25), mPoint(1.75, 0.25),
                              mPoint(1.75, 0.75), mPoint(0.25, 0.75), 2, 2, 0.5, "quad");
  const std::string header =
      "\n# evaluation of a line sensor Tecplot format\nTITLE= \"quad\"\nVARIABLES= \"X\" \"Y\" \"Z\" \"u\"\n";
  EXPECT_EQ(readFile("quad.dat"), header);
  s.eval(&scene.analysis, 2, 4, 0.5);  // slot 0: due
  s.eval(&scene.analysis, 2, 4, 0.5);  // slot 0.5: due, equal to the time
  s.eval(&scene.analysis, 2, 5, 0.6);  // slot 1.0: not due
  const std::string zone =
      "\n# evaluation of a Quadrangle sensor with 2 samples in i direction et 2 in j, at time  "
      "5.00000E-01 at iter 4\nZONE T=\" t= 0.500000 \", F=POINT, I=2, J=2 \n"
      "  2.50000E-01  2.50000E-01  0.00000E+00  1.75000E+00 \n"
      "  1.75000E+00  2.50000E-01  0.00000E+00  0.00000E+00 \n"
      "  2.50000E-01  7.50000E-01  0.00000E+00  2.75000E+00 \n"
      "  1.75000E+00  7.50000E-01  0.00000E+00  0.00000E+00 \n";
  EXPECT_EQ(readFile("quad.dat"), header + zone + zone);
}

// The grid keeps its points' elements between samples; a sample after the
// mesh changed (another analysis, another mesh of triangles or of
// quadrilaterals) reads the new one. Three columns and two rows, the last
// column outside the mesh, so that a row taken for a column shows.
TEST(ProbeQuadrangleSensor, ASampleAfterTheMeshChangedReadsTheNewMesh) {
  TempDir dir;
  DGQuadrangleSensorTecplot s("grid.dat", mPoint(0.25, 0.25), mPoint(1.25, 0.25), mPoint(1.25, 0.75),
                              mPoint(0.25, 0.75), 3, 2, 0.1, "g");
  const Field doubled([](const mPoint &p, double *v) { v[0] = 2.0 * (1.0 + p.x() + 2.0 * p.y()); }, 1);
  const Field falling([](const mPoint &p, double *v) { v[0] = 3.0 - p.x(); }, 1);
  {
    Scene scene(square(), 1, linearField());
    s.eval(&scene.analysis, 2, 0, 0.0);
    s.eval(&scene.analysis, 2, 1, 0.1);
  }
  {
    // One scene at a time: a scene owns the context's law and mesh.
    Scene again(square(), 1, doubled);
    s.eval(&again.analysis, 2, 2, 0.2);
  }
  for (int round = 3; round < 5; ++round) {
    Scene scene(grid(2, round == 4), 1, falling);
    s.eval(&scene.analysis, 2, round, 0.1 * round);
  }
  // u = 1 + x + 2y at x = 0.25 and 0.75, y = 0.25 and 0.75; twice that;
  // 3 - x; the points at x = 1.25 outside (0).
  const double u[5][2][2] = {{{1.75, 2.25}, {2.75, 3.25}},
                             {{1.75, 2.25}, {2.75, 3.25}},
                             {{3.5, 4.5}, {5.5, 6.5}},
                             {{2.75, 2.25}, {2.75, 2.25}},
                             {{2.75, 2.25}, {2.75, 2.25}}};
  // Made before any law: its header names no field.
  std::string expected =
      "\n# evaluation of a line sensor Tecplot format\nTITLE= \"g\"\nVARIABLES= \"X\" \"Y\" \"Z\"\n";
  for (int r = 0; r < 5; ++r) {
    expected += fmt("\n# evaluation of a Quadrangle sensor with 3 samples in i direction et 2 in j, at time %12.5E "
                    "at iter %d\nZONE T=\" t= %f \", F=POINT, I=3, J=2 \n",
                    0.1 * r, r, 0.1 * r);
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i)
        expected += fmt(" %12.5E %12.5E %12.5E %12.5E \n", 0.25 + 0.5 * i, 0.25 + 0.5 * j, 0.0,
                        i < 2 ? u[r][j][i] : 0.0);
  }
  EXPECT_EQ(readFile("grid.dat"), expected);
}

TEST(ProbeQuadrangleSensor, ExactVariantClipsBeyondTenToTheTenAndNeedsAnExactField) {
  TempDir dir;
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {tripled("w")};
  Scene scene(square(), 0, linearField(), law);
  // Single row (nj = 1) from x = -2 to x = 1; the exact field is 1e10 x / 3 ...
  DGQuadrangleSensorExactTecplot s("exact.dat", mPoint(-2, 0), mPoint(1, 0), mPoint(1, 0),
                                   mPoint(-2, 0), 4, 1, 1.0, "exact");
  const std::string header =
      "\n# evaluation of a line sensor Tecplot format\nTITLE= \"exact\"\n"
      "VARIABLES= \"X\" \"Y\" \"Z\" \"w 1\" \"w 2\" \"w 3\"\n";
  s.eval(nullptr, 2, 0, 0.0);  // no exact field: the sample is skipped
  EXPECT_EQ(readFile("exact.dat"), header);
  // ... so that the three components are 1e10 x / 3, 2e10 x / 3 and 1e10 x.
  Field exact([](const mPoint &p, double *v) { v[0] = 1e10 * p.x() / 3.0; });
  law->setExact(&exact);
  s.eval(nullptr, 2, 1, 1.0);
  const std::string zone =
      "\n# evaluation of a Quadrangle sensor with 4 samples in i direction et 1 in j, at time  "
      "1.00000E+00 at iter 1\nZONE T=\" t= 1.000000 \", F=POINT, I=4, J=1 \n"
      " -2.00000E+00  0.00000E+00  0.00000E+00 -6.66667E+09  0.00000E+00  0.00000E+00 \n"
      " -1.00000E+00  0.00000E+00  0.00000E+00 -3.33333E+09 -6.66667E+09 -1.00000E+10 \n"
      "  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00 \n"
      "  1.00000E+00  0.00000E+00  0.00000E+00  3.33333E+09  6.66667E+09  1.00000E+10 \n";
  EXPECT_EQ(readFile("exact.dat"), header + zone);
  law->setExact(nullptr);
}

// A point sensor of a parameter file is made before the law and then bound
// to a function of the file: its rows hold that function alone, and so must
// its VARIABLES line (it listed the law's fields, one column per row value
// too many). q = 2x + 1 at x = 0.5 is 2.
TEST(ProbePointSensor, BoundToAFunctionItsVariablesAreThatFunction) {
  TempDir dir;
  ASSERT_EQ(GlobalParamManager::Instance()->law, nullptr);
  Parser_Reset();
  testing::internal::CaptureStdout();
  const int status = Parse_String("Function {\n  q[] = 2 * $X + 1;\n}\n", "f.par");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  DGPointSensor s("bound.dat", mPoint(0.5, 0.25), 0.1);
  s.setFunct("q");
  Scene scene(square(), 1, linearField(), pointLaw());
  s.eval(&scene.analysis, 2, 0, 0.0);
  Parser_Reset();
  EXPECT_EQ(readFile("bound.dat"), kPointTitle + "# Point : 0.5 0.25 0 \n" +
                                       "VARIABLES= \"iter\" \"Time\" \"q\" \n" +
                                       "0  0.00000E+00  2.00000E+00 \n");
}

// A point outside the mesh gives marker rows (-1e24): said once on standard
// output, naming the sensor and the point, not at every row; a point inside
// says nothing.
TEST(ProbePointSensor, APointOutsideTheMeshIsWarnedAboutOnce) {
  TempDir dir;
  Scene scene(square(), 1, linearField(), pointLaw());
  DGPointSensor in("in.dat", mPoint(0.25, 0.5), 100.0);
  DGPointSensor out("out.dat", mPoint(3.0, 0.5, 1.0), 100.0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) {
    in.eval(&scene.analysis, 2, i, 0.1 * i);
    out.eval(&scene.analysis, 2, i, 0.1 * i);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: point sensor out.dat: the point (3, 0.5, 1) lies in no cell of the mesh; its "
            "rows hold -1e+24 and what follows from it\n");
}

// A point 1e-12 beside a side of the square is outside it, and the warning
// shows it so: in six digits it read as a point on the side, (1, 0.5, 0).
TEST(ProbePointSensor, APointJustOutsideIsShownInFull) {
  TempDir dir;
  Scene scene(square(), 1, linearField(), pointLaw());
  DGPointSensor out("out.dat", mPoint(1 + 1e-12, 0.5), 100.0);
  testing::internal::CaptureStdout();
  out.eval(&scene.analysis, 2, 0, 0.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Warning: point sensor out.dat: the point (1.000000000001, 0.5, 0) lies in no cell of the mesh; "
            "its rows hold -1e+24 and what follows from it\n");
}

// A grid field that is not finite somewhere (sqrt(u - 2.5) below the line
// u = 1 + x + 2y = 2.5) is written as the C library prints it, and the grid
// file is named once on the error output, over two samples and both
// variants, as the line and point files are: it went into the file unsaid.
TEST(ProbeQuadrangleSensor, ANonFiniteValueIsToldOncePerFile) {
  TempDir dir;
  ProbeLaw *law = new ProbeLaw;
  law->outputs = {{"r", 1, [](const mPoint &, const double *U, const mVector *, double *out) {
                     out[0] = std::sqrt(U[0] - 2.5);
                   }}};
  Scene scene(square(), 1, linearField(), law);
  Field exact([](const mPoint &p, double *v) { v[0] = 1.0 + p.x() + 2.0 * p.y(); }, 1);
  law->setExact(&exact);
  DGQuadrangleSensorTecplot grid("grid.dat", mPoint(0.25, 0.25), mPoint(0.75, 0.25), mPoint(0.75, 0.75),
                                 mPoint(0.25, 0.75), 2, 2, 0.1, "g");
  DGQuadrangleSensorExactTecplot exactGrid("exact.dat", mPoint(0.25, 0.25), mPoint(0.75, 0.25),
                                           mPoint(0.75, 0.75), mPoint(0.25, 0.75), 2, 2, 0.1, "e");
  DGQuadrangleSensorTecplot fine("fine.dat", mPoint(0.75, 0.75), mPoint(1, 0.75), mPoint(1, 1),
                                 mPoint(0.75, 1), 2, 2, 0.1, "f");
  testing::internal::CaptureStderr();
  for (int k = 0; k < 2; ++k) {
    grid.eval(&scene.analysis, 2, k, 0.1 * k);
    exactGrid.eval(&scene.analysis, 2, k, 0.1 * k);
    fine.eval(&scene.analysis, 2, k, 0.1 * k);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: the column file grid.dat holds numbers that are not finite (written as NAN or INF)\n"
            "warning: the column file exact.dat holds numbers that are not finite (written as NAN or INF)\n");
  law->setExact(nullptr);
  // u = 1.75 at (0.25, 0.25): no number; u = 3.25 at (0.75, 0.75): sqrt(0.75).
  const std::string text = readFile("grid.dat");
  const std::size_t first = text.find("  2.50000E-01  2.50000E-01  0.00000E+00 ");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.substr(first, text.find('\n', first) - first).find("NAN"), std::string::npos) << text;
  EXPECT_NE(text.find(fmt("  7.50000E-01  7.50000E-01  0.00000E+00 %12.5E \n", std::sqrt(0.75))), std::string::npos)
      << text;
}
