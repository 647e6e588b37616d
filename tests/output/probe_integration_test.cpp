// Integration sensor: measure of a sensor mesh clipped to the disc of radius
// 0.1 about (0.5, 0.5), counted where the solution mesh holds a solution.
#include <cmath>
#include <cstdio>

#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

#include "IntegrationSensor.h"
#include "KORA_Util.h"
#include "mException.h"
#include "probe_fixture.h"

using namespace probetest;

namespace {

// Writes the faces as the sensor's mesh file "t.msh".
void writeSensorMesh(mMesh *m) {
  KORA::KORA_Util::Instance()->ex_port("t.msh", m, false);
  delete m;
}

ProbeLaw *threeFields() {
  ProbeLaw *law = new ProbeLaw;
  law->fields = 3;
  return law;
}

Field zeros() {
  return Field([](const mPoint &, double *v) { v[0] = v[1] = v[2] = 0.0; }, 0);
}

// Samples the sensor once with standard output captured; returns the row.
std::vector<double> sample(DGIntegrationSensor &s, DGAnalysis &a, double time, std::string *trace = nullptr) {
  testing::internal::CaptureStdout();
  s.eval(&a, 2, 0, time);
  const std::string out = testing::internal::GetCapturedStdout();
  if (trace) *trace = out;
  const std::string text = readFile("integ.dat");
  return numbers(text.substr(text.rfind('\n', text.size() - 2) + 1));
}

double shoelace(const std::vector<mPoint> &p) {
  double a = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const mPoint &q = p[i], &r = p[(i + 1) % p.size()];
    a += q.x() * r.y() - r.x() * q.y();
  }
  return 0.5 * a;
}

}  // namespace

TEST(ProbeIntegrationSensor, ClippedDiscMeasureOnFineTriangleAndQuadMeshes) {
  TempDir dir;
  for (bool quads : {false, true}) {
    writeSensorMesh(grid(40, quads));
    Scene scene(square(), 0, zeros(), threeFields());
    DGIntegrationSensor s("integ.dat", 0.1, "t.msh");
    EXPECT_EQ(readFile("integ.dat"), "");
    std::string trace;
    const std::vector<double> row = sample(s, scene.analysis, 0.25, &trace);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], 0.25);
    const double disc = M_PI * 0.01;
    for (int j = 1; j <= 3; ++j) {
      EXPECT_GT(row[j], 0.9 * disc) << quads;
      EXPECT_LT(row[j], disc) << quads;
      EXPECT_EQ(row[j], row[1]);
    }
    EXPECT_EQ(trace.substr(trace.size() - 13), "proc 0 write\n");
  }
}

// The clipped pieces are straight: the disc's boundary is replaced by chords
// of about the cell size h, each cutting off a cap of order h^3, so the
// shortfall against pi r^2 falls as h^2. Halving the cells divides it by
// about four, on triangles and on quadrilaterals alike.
TEST(ProbeIntegrationSensor, ClippedDiscShortfallFallsAsTheSquareOfTheCellSize) {
  TempDir dir;
  const double disc = M_PI * 0.01;
  for (bool quads : {false, true}) {
    Scene scene(square(), 0, zeros(), threeFields());
    std::vector<double> shortfall;
    for (int n : {20, 40, 80}) {
      writeSensorMesh(grid(n, quads));
      DGIntegrationSensor s("integ.dat", 0.1, "t.msh");
      const std::vector<double> row = sample(s, scene.analysis, 0.0);
      ASSERT_EQ(row.size(), 4u);
      shortfall.push_back(disc - row[1]);
      EXPECT_GT(shortfall.back(), 0.0) << quads << " " << n;
    }
    for (std::size_t i = 0; i + 1 < shortfall.size(); ++i) {
      const double ratio = shortfall[i] / shortfall[i + 1];
      EXPECT_GT(ratio, 3.5) << quads << " " << i;
      EXPECT_LT(ratio, 4.5) << quads << " " << i;
    }
  }
}

TEST(ProbeIntegrationSensor, WholeAndClippedElementsGiveTheirExactAreas) {
  TempDir dir;
  // A triangle wholly inside the disc, and a quadrilateral with one corner outside.
  const mPoint a(0.45, 0.45), b(0.55, 0.45), c(0.55, 0.55), d(0.35, 0.65);
  writeSensorMesh(faces({{0.5, 0.5}, {0.55, 0.5}, {0.5, 0.55}}, {{0, 1, 2}}));
  Scene scene(square(), 0, zeros(), threeFields());
  {
    DGIntegrationSensor s("integ.dat", 1.0, "t.msh");
    const std::vector<double> row = sample(s, scene.analysis, 0.0);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NEAR(row[1], 0.00125, 1e-17);
  }
  writeSensorMesh(faces({{a.x(), a.y()}, {b.x(), b.y()}, {c.x(), c.y()}, {d.x(), d.y()}}, {{0, 1, 2, 3}}));
  {
    DGIntegrationSensor s("integ.dat", 1.0, "t.msh");
    std::string trace;
    const std::vector<double> row = sample(s, scene.analysis, 0.0, &trace);
    auto crossing = [](const mPoint &p, const mPoint &q) {
      mPoint pp = p, qq = q;
      const double r = std::fabs(level_func(pp) / level_func(qq));
      return mPoint((p.x() + r * q.x()) / (1 + r), (p.y() + r * q.y()) / (1 + r));
    };
    const double area = shoelace({a, b, c, crossing(c, d), crossing(d, a)});
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NEAR(row[1], area, 5e-6 * area);  // six significant digits
    // Two pieces: a triangle, then a quadrilateral.
    EXPECT_NE(trace.find("Elementtype    5\n"), std::string::npos);
    const std::size_t tri = trace.find("The entity type is 2\n"), quad = trace.find("The entity type is 3\n");
    ASSERT_NE(tri, std::string::npos);
    ASSERT_NE(quad, std::string::npos);
    EXPECT_LT(tri, quad);
  }
}

TEST(ProbeIntegrationSensor, TheReportIsWholeAndInOrderAndTheOutputModeIsKept) {
  TempDir dir;
  // One triangle inside the disc: one piece, the whole triangle, integrated by
  // the four-point rule of degree 3 (weights -27/96 and 25/96 on the reference
  // triangle), Jacobian twice the area 0.00125.
  writeSensorMesh(faces({{0.5, 0.5}, {0.55, 0.5}, {0.5, 0.55}}, {{0, 1, 2}}));
  Scene scene(square(), 0, zeros(), threeFields());
  const std::string expected =
      "Elementtype    3\n"
      "here it is 4\n"
      "the element type is 2\n"
      "The entity type is 2\n"
      "The entity dimension 2\n"
      " weight := -0.28125 detJac: = 0.0025\n"
      " weight := 0.260417 detJac: = 0.0025\n"
      " weight := 0.260417 detJac: = 0.0025\n"
      " weight := 0.260417 detJac: = 0.0025\n"
      " The Area of the entity is : 0.00125\n"
      "proc 0 write\n";
  std::fflush(stdout);
  // The run's standard output is line-buffered; the sensor writes its report
  // through a larger buffer but leaves the stream as it found it.
  for (int mode : {_IOLBF, _IOFBF}) {
    SCOPED_TRACE(mode == _IOLBF ? "line-buffered" : "block-buffered");
    std::setvbuf(stdout, nullptr, mode, 0);
    DGIntegrationSensor s("integ.dat", 1.0, "t.msh");
    std::string trace;
    sample(s, scene.analysis, 0.0, &trace);
    EXPECT_EQ(trace, expected);
#if defined(__GLIBC__)
    EXPECT_EQ(__flbf(stdout) != 0, mode == _IOLBF);
#endif
  }
}

TEST(ProbeIntegrationSensor, DiscOutsideTheSolutionMeshGivesZeros) {
  TempDir dir;
  writeSensorMesh(grid(10, false));
  Scene scene(square(0.0, 0.0, 0.3), 0, zeros(), threeFields());
  DGIntegrationSensor s("integ.dat", 0.5, "t.msh");
  EXPECT_EQ(sample(s, scene.analysis, 0.0), (std::vector<double>{0, 0, 0, 0}));
  testing::internal::CaptureStdout();
  s.eval(&scene.analysis, 2, 0, 0.2);  // slot 0.5 not due: no row
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile("integ.dat"), " 0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00 \n");
}

TEST(ProbeIntegrationSensor, UnknownMeshExtensionThrowsFromTheConstructor) {
  TempDir dir;
  bool thrown = false;
  try {
    DGIntegrationSensor s("integ.dat", 0.1, "mesh.xyz");
  } catch (KORA::mException *e) {
    thrown = true;
    delete e;
  }
  EXPECT_TRUE(thrown);
}

// Element records the reader makes nothing of would drop their area from every
// sum: with the straight triangle (area 0.00125, inside the disc) beside a
// curved one of the same area, the row would hold half the measure. The
// sensor's mesh is refused with the kinds it holds and where they begin.
TEST(ProbeIntegrationSensor, ASensorMeshWithRecordsNotReadIsRefused) {
  struct Case {
    const char *what;
    const char *record;  // the second element, on line 14 of the file
    const char *shows;
  };
  const Case cases[] = {
      {"a second-order triangle", "2 9 100 1 6 1 3 4 5 6 7\n", "1 of type 9 (second-order elements) from line 14"},
      {"a nine-node quadrilateral", "2 10 100 1 9 1 3 4 4 5 6 7 7 7\n",
       "1 of type 10 (second-order elements) from line 14"},
      {"an eight-node quadrilateral", "2 16 100 1 8 1 3 4 4 5 6 7 7\n",
       "1 of type 16 (second-order elements) from line 14"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::FILE *f = std::fopen("t.msh", "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "$NOD\n7\n1 0.5 0.5 0\n2 0.55 0.5 0\n3 0.5 0.55 0\n4 0.45 0.5 0\n5 0.5 0.525 0\n"
                 "6 0.475 0.525 0\n7 0.475 0.5 0\n$ENDNOD\n$ELM\n2\n1 2 100 1 3 1 2 3\n%s$ENDELM\n",
                 c.record);
    std::fclose(f);
    std::string message;
    try {
      DGIntegrationSensor s("integ.dat", 0.1, "t.msh");
    } catch (const std::string &what) {
      message = what;
    }
    EXPECT_NE(message.find("the mesh file t.msh of the integration sensor holds element records"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find(c.shows), std::string::npos) << message;
  }
}

// A mesh file of the given "id x y z" node lines and one element record.
static bool writeOneElementMesh(const char *name, const char *nodes, const char *element) {
  std::FILE *f = std::fopen(name, "w");
  if (!f) return false;
  int count = 0;
  for (const char *q = nodes; *q; ++q) count += *q == '\n';
  std::fprintf(f, "$NOD\n%d\n%s$ENDNOD\n$ELM\n1\n%s$ENDELM\n", count, nodes, element);
  return std::fclose(f) == 0;
}

// The sensor measures each element's part of the disc whatever the order its
// corners are listed in and whatever the plane z = constant it lies in: the
// right triangle of legs 0.05 inside the disc has area 0.00125; the square
// [0.5, 1]^2, one corner at the disc's centre (level -0.1) and its
// neighbours at level 0.4, is clipped where the level interpolated along its
// sides is 0, at (0.6, 0.5) and (0.5, 0.6): a triangle of area 0.005 either
// way round. A sensor mesh of tetrahedra clips nothing: its rows hold zeros.
TEST(ProbeIntegrationSensor, CornerOrderAndPlaneChangeNoMeasureAndSolidsGiveZeros) {
  struct Case {
    const char *what;
    const char *nodes;     // "id x y z" lines
    const char *elements;  // element records
    double area;
  };
  const char *quarter = "1 0.5 0.5 0\n2 1 0.5 0\n3 1 1 0\n4 0.5 1 0\n";
  const Case cases[] = {
      {"triangle counter-clockwise", "1 0.5 0.5 0\n2 0.55 0.5 0\n3 0.5 0.55 0\n", "1 2 100 1 3 1 2 3\n", 0.00125},
      {"triangle clockwise", "1 0.5 0.5 0\n2 0.55 0.5 0\n3 0.5 0.55 0\n", "1 2 100 1 3 1 3 2\n", 0.00125},
      {"triangle clockwise in the plane z = 2.5", "1 0.5 0.5 2.5\n2 0.55 0.5 2.5\n3 0.5 0.55 2.5\n",
       "1 2 100 1 3 2 1 3\n", 0.00125},
      {"clipped square counter-clockwise", quarter, "1 3 100 1 4 1 2 3 4\n", 0.005},
      {"clipped square clockwise", quarter, "1 3 100 1 4 1 4 3 2\n", 0.005},
      {"tetrahedron", "1 0.5 0.5 0\n2 0.55 0.5 0\n3 0.5 0.55 0\n4 0.5 0.5 0.05\n", "1 4 100 1 4 1 2 3 4\n", 0.0},
  };
  Scene scene(square(), 0, zeros(), threeFields());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(writeOneElementMesh("t.msh", c.nodes, c.elements));
    DGIntegrationSensor s("integ.dat", 1.0, "t.msh");
    std::string trace;
    const std::vector<double> row = sample(s, scene.analysis, 0.0, &trace);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[1], row[3]);
    EXPECT_NEAR(row[1], c.area, 1e-16);
    if (std::string(c.what) == "tetrahedron") {
      EXPECT_NE(trace.find("Wrong Entity type"), std::string::npos);
    }
  }
}

// Elements whose corners all lie outside the disc give nothing, whatever
// their box or their inside meets: the clip reads the corners' signs only.
// Each reports an empty piece (two lines) and nothing else; an element with
// one corner in the disc is clipped to a triangle of half its legs' square.
TEST(ProbeIntegrationSensor, ElementsWithEveryCornerOutsideReportAnEmptyPieceOnly) {
  struct Case {
    const char *what;
    const char *nodes;     // "id x y z" lines
    const char *elements;  // element records
    const char *traceStart;
    double area;
  };
  const char *empty = "Elementtype    0\n Wrong Entity type \nproc 0 write\n";
  const Case cases[] = {
      {"triangle far from the disc", "1 0 0 0\n2 0.1 0 0\n3 0 0.1 0\n", "1 2 100 1 3 1 2 3\n", empty, 0.0},
      {"quadrilateral far from the disc", "1 0.9 0.9 0\n2 1 0.9 0\n3 1 1 0\n4 0.9 1 0\n",
       "1 3 100 1 4 1 2 3 4\n", empty, 0.0},
      // Its side x + y = 1 runs through the centre; every corner is 0.21 away.
      {"triangle across the disc, corners outside", "1 0.35 0.35 0\n2 0.65 0.35 0\n3 0.35 0.65 0\n",
       "1 2 100 1 3 1 2 3\n", empty, 0.0},
      {"quadrilateral about the disc, corners outside", "1 0.3 0.3 0\n2 0.7 0.3 0\n3 0.7 0.7 0\n4 0.3 0.7 0\n",
       "1 3 100 1 4 1 2 3 4\n", empty, 0.0},
      // phi is -0.1 at the centre and +0.1 at the others: the crossings are
      // the legs' midpoints, a right triangle of legs 0.1.
      {"triangle with its corner at the centre", "1 0.5 0.5 0\n2 0.7 0.5 0\n3 0.5 0.7 0\n",
       "1 2 100 1 3 1 2 3\n", "Elementtype    3\n", 0.005},
  };
  Scene scene(square(), 0, zeros(), threeFields());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(writeOneElementMesh("t.msh", c.nodes, c.elements));
    DGIntegrationSensor s("integ.dat", 1.0, "t.msh");
    std::string trace;
    const std::vector<double> row = sample(s, scene.analysis, 0.0, &trace);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_NEAR(row[1], c.area, 1e-15);
    EXPECT_EQ(row[1], row[3]);
    if (c.area == 0.0)
      EXPECT_EQ(trace, c.traceStart);
    else
      EXPECT_EQ(trace.rfind(c.traceStart, 0), 0u) << trace;
  }
}

// The run's mesh, read from the sensor's own file, stands in for the sensor's
// second read of it: the same pieces in the same order and the same row, on
// quadrilaterals and triangles side by side. Once the run's mesh has lost an
// element (in the disc) the sensor reads its file again and keeps it.
TEST(ProbeIntegrationSensor, TheRunsMeshReadFromTheSameFileGivesWhatASecondReadGives) {
  TempDir dir;
  const int n = 12;
  std::vector<std::pair<double, double>> pts;
  std::vector<std::vector<int>> el;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({double(i) / n, double(j) / n});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
      if (i < n / 2) {
        el.push_back({a, b, c, d});
      } else {
        el.push_back({a, b, c});
        el.push_back({a, c, d});
      }
    }
  writeSensorMesh(faces(pts, el));
  Scene scene(square(), 0, zeros(), threeFields());
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  // The context's mesh is the solution's: the sensor reads its file.
  DGIntegrationSensor own("integ.dat", 1.0, "t.msh");
  std::string ownTrace, takenTrace, laterTrace;
  const std::vector<double> ownRow = sample(own, scene.analysis, 0.0, &ownTrace);

  mMesh run(1);
  KORA::KORA_Util::Instance()->import("t.msh", &run);
  // The sensors are made while the context holds the mesh read from the file.
  struct Holding {
    GlobalParamManager *ctx;
    mMesh *before;
    ~Holding() { ctx->mesh = before; }
  } holding{ctx, ctx->mesh};
  ctx->mesh = &run;
  ASSERT_TRUE(KORA::KORA_Util::Instance()->holdsLastImport("t.msh", &run));
  DGIntegrationSensor taken("integ.dat", 1.0, "t.msh");
  mEntity *inDisc = nullptr;
  for (auto it = run.beginall(2); it != run.endall(2) && !inDisc; ++it) {
    mPoint p = static_cast<KORA::mVertex *>((*it)->get(0, 0))->point();
    if (level_func(p) < 0.0) inDisc = *it;
  }
  ASSERT_NE(inDisc, nullptr);
  run.DEL(inDisc);
  DGIntegrationSensor later("integ.dat", 1.0, "t.msh");
  ctx->mesh = holding.before;

  EXPECT_EQ(taken.size(), el.size());
  const std::vector<double> takenRow = sample(taken, scene.analysis, 0.0, &takenTrace);
  EXPECT_EQ(takenTrace, ownTrace);
  EXPECT_EQ(takenRow, ownRow);
  EXPECT_NE(ownTrace.find("Elementtype    5\n"), std::string::npos);
  EXPECT_NE(ownTrace.find("The entity type is 3\n"), std::string::npos);
  EXPECT_GT(ownRow[1], 0.0);
  EXPECT_EQ(later.size(), el.size());
  const std::vector<double> laterRow = sample(later, scene.analysis, 0.0, &laterTrace);
  EXPECT_EQ(laterTrace, ownTrace);
  EXPECT_EQ(laterRow, ownRow);
}

// A sensor whose elements come from the run's mesh looks for each Gauss
// point first in the run's element that the point came from. Its row is
// the search's row (a sensor that read its file itself, sampled on the same
// analysis), and when an element of the disc has left the mesh after the
// sensor was made, the points of its pieces are no longer located: the row
// is again the search's, smaller by that element's clipped area.
TEST(ProbeIntegrationSensor, PointsLookedForInTheirOwnElementCountAsTheSearchCounts) {
  TempDir dir;
  writeSensorMesh(grid(40, false));
  double whole = 0.0;
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  for (bool dropOne : {false, true}) {
    SCOPED_TRACE(dropOne ? "an element of the disc dropped" : "the mesh as read");
    mMesh *run = new mMesh(1);
    KORA::KORA_Util::Instance()->import("t.msh", run);
    ctx->mesh = run;
    ASSERT_TRUE(KORA::KORA_Util::Instance()->holdsLastImport("t.msh", run));
    DGIntegrationSensor taken("integ.dat", 1.0, "t.msh");
    ctx->mesh = nullptr;
    DGIntegrationSensor own("integ.dat", 1.0, "t.msh");
    if (dropOne) {
      mEntity *inDisc = nullptr;
      for (auto it = run->beginall(2); it != run->endall(2) && !inDisc; ++it) {
        mPoint p = static_cast<KORA::mVertex *>((*it)->get(0, 0))->point();
        if (level_func(p) < 0.0) inDisc = *it;
      }
      ASSERT_NE(inDisc, nullptr);
      run->DEL(inDisc);
    }
    createDGAdjacencies(run, 2);
    Scene scene(run, 0, zeros(), threeFields());
    std::string takenTrace, ownTrace;
    const std::vector<double> takenRow = sample(taken, scene.analysis, 0.0, &takenTrace);
    const std::vector<double> ownRow = sample(own, scene.analysis, 0.0, &ownTrace);
    EXPECT_EQ(takenTrace, ownTrace);
    EXPECT_EQ(takenRow, ownRow);
    ASSERT_EQ(takenRow.size(), 4u);
    // Chords of the disc of radius 0.1 fall inside it; an element of the
    // disc gone takes its piece away.
    if (dropOne) {
      EXPECT_LT(takenRow[1], whole);
    } else {
      whole = takenRow[1];
      EXPECT_GT(whole, 0.9 * M_PI * 0.01);
      EXPECT_LT(whole, M_PI * 0.01);
    }
  }
}
