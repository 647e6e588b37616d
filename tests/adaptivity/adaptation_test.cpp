// Solution-driven adaptation: the level rule, the smoothing of targets, the
// refinement callback's answers, the projection of the solution through
// splits, merges and order changes (polynomials of the cells' order on every
// element kind, elements that are not affine), estimators and the spatial
// operator on continuous polynomials across faces between levels, whole
// h-adaptation steps on a shock tube, snapshots, the start-up check and the
// memory of repeated cycles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <malloc.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "../common/sanitizer.h"
#include "DGAdaptation.h"
#include "DGAnalysisPasses.h"
#include "DGErrorEstimators.h"
#include "DGLimiters.h"
#include "Euler.h"
#include "GaussIntegrator.h"
#include "KORA_Util.h"
#include "mBlockPool.h"
#include "../../output/DGSensor.h"
#include "../../problems/Examples.h"
#include "RunHooks.h"
#include "ScalarLaw.h"
#include "mVertex.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// A mesh file read and prepared for DG cells in dimension d.
mMesh *importMesh(const char *path, int d) {
  // Owned here until the import succeeds: a file that fails to read frees it.
  auto owned = std::make_unique<KORA::mMesh>(1);
  KORA::KORA_Util::Instance()->import(path, owned.get());
  KORA::mMesh *mesh = owned.release();
  GlobalParamManager::Instance()->setMes(mesh);
  createDGAdjacencies(mesh, d);
  return mesh;
}

// ---------------------------------------------------------------------------
// Level rule

TEST(LevelRule, ErrorPartJumpPartAndBounds) {
  struct Case {
    const char *what;
    double divFactor;
    int M;
    bool conformal;
    double e, m;
    int l;
    double v;  // jump indicator
    int expected;
  };
  const double E = 0.025;  // the default jump threshold
  const Case cases[] = {
      // r = 10, M = 2, m = 1, conformal bounds so that only the rule acts.
      {"e 0.5", 10, 2, true, 0.5, 1, 0, 0, 2},
      {"e 0.05", 10, 2, true, 0.05, 1, 0, 0, 1},
      {"e 0.005", 10, 2, true, 0.005, 1, 0, 0, 0},
      // r = 10, M = 5: levels 5, 4, 3, then 0, never 1 or 2.
      {"M5 above m/10", 10, 5, true, 0.2, 1, 0, 0, 5},
      {"M5 above m/100", 10, 5, true, 0.02, 1, 0, 0, 4},
      {"M5 above m/1000", 10, 5, true, 0.002, 1, 0, 0, 3},
      {"M5 below", 10, 5, true, 0.0002, 1, 0, 0, 0},
      // Negative rate: M above m / 4, else 0.
      {"rate -4 above", -4, 3, true, 0.3, 1, 0, 0, 3},
      {"rate -4 below", -4, 3, true, 0.2, 1, 0, 0, 0},
      // The largest error with r = 1 exceeds no threshold.
      {"r 1", 1, 2, true, 1.0, 1, 0, 0, 0},
      // A largest error below 1e-12 leaves only the jump part.
      {"tiny m", 10, 2, true, 1e-13, 1e-13, 0, 0, 0},
      {"tiny m, jump", 10, 2, true, 1e-13, 1e-13, 0, 0.03, 2},
      // Jump part: above E asks M, above E/3 M - 1, above E/9 M - 2.
      {"jump 0.02", 10, 2, true, 0, 1, 0, 0.02, 1},
      {"jump 0.004", 10, 3, true, 0, 1, 0, 0.004, 1},
      {"jump 0.002", 10, 3, true, 0, 1, 0, 0.002, 0},
      {"jump only raises", 10, 3, true, 0.5, 1, 0, 0.02, 3},
      // Hierarchical bounds [l - 1, l + 1].
      {"level 0 asks 3", 10, 3, false, 0.5, 1, 0, 0, 1},
      {"level 2 asks 0", 10, 3, false, 0, 1, 2, 0, 1},
      {"level 1 asks 2", 10, 2, false, 0.5, 1, 1, 0, 2},
      // Conformal bounds [0, 100].
      {"conformal level 2 asks 0", 10, 3, true, 0, 1, 2, 0, 0},
      // Errors that are not finite are the largest: the thresholds below an
      // infinite largest error are still met by an infinite error, and a
      // cell whose error is NaN is refined like the worst.
      {"infinite error and largest error", 10, 2, true, HUGE_VAL, HUGE_VAL, 0, 0, 2},
      {"finite error below an infinite largest", 10, 2, true, 0.5, HUGE_VAL, 0, 0, 0},
      {"NaN error", 10, 2, true, std::nan(""), 1, 0, 0, 2},
      {"NaN error and largest error", -4, 3, true, std::nan(""), std::nan(""), 0, 0, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const LevelRule rule{c.divFactor, c.M, E, c.conformal};
    EXPECT_EQ(optimumLevel(rule, c.e, c.m, c.l, c.v), c.expected);
  }
}

TEST(OrderRule, LevelToOrder) {
  struct Case {
    int P, M, l, current, expected;
  };
  // P = 2, M = 2: level 1 gets 2, levels 0 and 2 keep their order;
  // P = 4, M = 2: level 1 gets 4, level 0 gets 3, level 2 keeps its order.
  for (const Case &c : {Case{2, 2, 1, 1, 2}, Case{2, 2, 0, 1, 1}, Case{2, 2, 2, 3, 3},
                        Case{4, 2, 1, 1, 4}, Case{4, 2, 0, 1, 3}, Case{4, 2, 2, 2, 2},
                        // conformal: every level 0, P - M + 1 when in 2..P
                        Case{3, 1, 0, 1, 3}, Case{2, 2, 0, 3, 3}}) {
    SCOPED_TRACE(std::to_string(c.P) + " " + std::to_string(c.M) + " " + std::to_string(c.l));
    EXPECT_EQ(orderForRefinementLevel(c.P, c.M, c.l, c.current), c.expected);
  }
}

// The settings check's refusal, or "" when it takes the settings.
std::string settingsRefusal(const DGParameters &p, const DGErrorEstimator *estimator,
                            const KORA::mMesh *mesh = nullptr) {
  try {
    checkAdaptationSettings(p, estimator, mesh);
  } catch (const std::string &text) {
    return text;
  }
  return "";
}

// A refusal showing the text, or none when shows is null.
void expectRefusal(const std::string &what, const char *shows) {
  if (!shows) {
    EXPECT_EQ(what, "");
  } else {
    EXPECT_NE(what.find(shows), std::string::npos) << what;
  }
}

TEST(AdaptationSettings, RefusedAtStart) {
  DGParameters p;
  DGErrorEstimatorJump estimator;
  EXPECT_NO_THROW(checkAdaptationSettings(p, nullptr));  // nothing asked
  p.href.doWe = 1;
  EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator));
  EXPECT_THROW(checkAdaptationSettings(p, nullptr), std::string);
  // Conformal adaptation: refused on a mesh with quadrilaterals only.
  p.href.conforming = 1;
  EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator));
  {
    std::unique_ptr<mMesh> triangles(grid(2, 2, 0.5, 0.5, false)), quads(grid(2, 2, 0.5, 0.5, true));
    EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator, triangles.get()));
    EXPECT_THROW(checkAdaptationSettings(p, &estimator, quads.get()), std::string);
    p.href.doWe = 0;  // not asked for: not checked
    EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator, quads.get()));
    p.href.doWe = 1;
  }
  p.href.doWe = 0;
  p.pref.doWe = 1;
  EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator));
  EXPECT_THROW(checkAdaptationSettings(p, nullptr), std::string);
}

// The period between two adaptations and the error rate, checked whenever
// an adaptation uses them. A period of 0 adapts after every step; a negative
// one means nothing. The level rule takes the cells of error above m/r,
// m/r^2, m/r^3 (m the largest, r the rate; r < 0: above m/|r| only): no
// error exceeds m itself, so |r| <= 1 would leave the estimator no part.
TEST(AdaptationSettings, PeriodAndErrorRateAreRefusedWhereTheyMeanNothing) {
  struct Case {
    int hDoWe, pDoWe;
    double period, rate;
    const char *shows;  // null: accepted
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {1, 0, 0.1, 10, nullptr},
      {1, 0, 0.0, 10, nullptr},   // after every step
      {1, 0, 0.1, -10, nullptr},  // the two-band form
      {1, 0, 0.1, 1.5, nullptr},
      {1, 0, -0.1, 10, "(H_SamplePeriod, option -hrefdt) is -0.1; it must be 0"},
      {1, 0, nan, 10, "(H_SamplePeriod, option -hrefdt) is nan"},
      {0, 1, -0.1, 10, nullptr},  // order adaptation alone has no period
      {0, 0, 0.1, 0, nullptr},    // no adaptation: nothing read
      {1, 0, 0.1, 0, "error rate (option -errorrate) is 0; it must be above 1 or below -1"},
      {1, 0, 0.1, 1, "error rate (option -errorrate) is 1;"},
      {1, 0, 0.1, -1, "error rate (option -errorrate) is -1;"},
      {1, 0, 0.1, 0.5, "error rate (option -errorrate) is 0.5;"},
      {0, 1, 0.1, -0.5, "error rate (option -errorrate) is -0.5;"},
      {1, 0, 0.1, nan, "error rate (option -errorrate) is nan;"},
  };
  DGErrorEstimatorJump estimator;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.hDoWe) + std::to_string(c.pDoWe) + " period " + std::to_string(c.period) +
                 " rate " + std::to_string(c.rate));
    DGParameters p;
    p.href.doWe = c.hDoWe;
    p.pref.doWe = c.pDoWe;
    p.href.samplePeriod = c.period;
    p.href.divFactor = c.rate;
    expectRefusal(settingsRefusal(p, &estimator), c.shows);
  }
}

// Conformal adaptation remeshes triangles and tetrahedra only: the refusal
// names the kinds of element the mesh holds besides, and sends to
// hierarchical adaptation only the meshes that can take it (prisms carry
// no DG basis at all).
TEST(AdaptationSettings, ConformalRefusalNamesTheElementsItCannotRemesh) {
  struct Case {
    const char *name;
    std::function<mMesh *()> build;
    const char *shows;  // null: accepted
  };
  const Case cases[] = {
      {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, nullptr},
      {"tetrahedra", [] { return importMesh(DG_TEST_DATA "/cube_tets.msh", 3); }, nullptr},
      {"quadrilaterals", [] { return grid(2, 2, 0.5, 0.5, true); },
       "this mesh holds quadrilaterals: use hierarchical adaptation (H_Conforming 0)"},
      {"hexahedra", [] { return importMesh(DG_TEST_DATA "/cube_hexes.msh", 3); },
       "this mesh holds hexahedra: use hierarchical adaptation (H_Conforming 0)"},
      {"a tetrahedron, a hexahedron and a prism", [] { return importMesh(DG_TEST_DATA "/mixed_tree.msh", 3); },
       "this mesh holds hexahedra and prisms (prisms and pyramids carry no DG basis)"},
  };
  DGErrorEstimatorJump estimator;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mMesh *mesh = c.build();
    Scope scope(new TestLaw(1), mesh);  // the context owns the mesh
    DGParameters p;
    p.href.doWe = 1;
    p.href.conforming = 1;
    p.href.minCellSize = 0.1;
    p.href.maxCellSize = 0.5;
    const std::string what = settingsRefusal(p, &estimator, mesh);
    if (!c.shows) {
      EXPECT_EQ(what, "");
    } else {
      EXPECT_NE(what.find("conformal h-adaptation (H_Conforming) needs a mesh of triangles or tetrahedra; "),
                std::string::npos)
          << what;
      EXPECT_NE(what.find(c.shows), std::string::npos) << what;
    }
  }
}

// Order adaptation gives orders up to pref.maximumPolynomialOrder (level
// M - 1 gets it): a maximum beyond the basis of an element kind of the mesh
// is refused before the run, which would otherwise stop at its first order
// change. Triangle, quadrilateral and hexahedron bases go to order 12, the
// tetrahedron's to 8. The orders it gives start at 2 (the start's pass gave
// order 2 under a maximum of 1): a maximum below 2 is refused too, with or
// without refinement levels.
TEST(AdaptationSettings, OrderAdaptationStaysWithinTheBases) {
  struct Case {
    const char *name;
    std::function<mMesh *()> build;
    int P, M;
    const char *shows;  // null: accepted
  };
  const Case cases[] = {
      {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, 12, 2, nullptr},
      {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, 13, 2, "13, but the triangle basis has orders up to 12"},
      {"triangles, no level", [] { return grid(2, 2, 0.5, 0.5, false); }, 13, 0, nullptr},
      {"quadrilaterals", [] { return grid(2, 2, 0.5, 0.5, true); }, 30, 1,
       "30, but the quadrilateral basis has orders up to 12"},
      {"tetrahedra", [] { return importMesh(DG_TEST_DATA "/cube_tets.msh", 3); }, 8, 2, nullptr},
      {"tetrahedra", [] { return importMesh(DG_TEST_DATA "/cube_tets.msh", 3); }, 9, 2,
       "9, but the tetrahedron basis has orders up to 8"},
      {"hexahedra", [] { return importMesh(DG_TEST_DATA "/cube_hexes.msh", 3); }, 13, 3,
       "13, but the hexahedron basis has orders up to 12"},
      {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, 2, 2, nullptr},
      {"triangles", [] { return grid(2, 2, 0.5, 0.5, false); }, 1, 2, "pref.maximumPolynomialOrder, which is 1:"},
      {"triangles, no level", [] { return grid(2, 2, 0.5, 0.5, false); }, 0, 0,
       "pref.maximumPolynomialOrder, which is 0:"},
      {"quadrilaterals", [] { return grid(2, 2, 0.5, 0.5, true); }, -3, 1, "pref.maximumPolynomialOrder, which is -3:"},
  };
  DGErrorEstimatorJump estimator;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " P " + std::to_string(c.P) + " M " + std::to_string(c.M));
    mMesh *mesh = c.build();
    Scope scope(new TestLaw(1), mesh);
    DGParameters p;
    p.pref.doWe = 1;
    p.pref.maximumPolynomialOrder = c.P;
    p.href.maxLevelOfRefinement = c.M;
    expectRefusal(settingsRefusal(p, &estimator, mesh), c.shows);
  }
}

// With refinement levels, order adaptation leaves the cells of the finest
// level at the order they have, the run's at first: a run's order above the
// largest order is refused on a fresh run. Order adaptation alone gives
// orders 1 or 2 whatever the run's order, and a restart goes on with the
// orders of its recovery file.
TEST(AdaptationSettings, RunOrderWithinTheLargestOrderOfOrderAdaptation) {
  struct Case {
    int order, P, hDoWe, restart;
    const char *shows;  // null: accepted
  };
  const Case cases[] = {
      {2, 2, 1, 0, nullptr},
      {0, 3, 1, 0, nullptr},
      {3, 2, 1, 0, "pref.maximumPolynomialOrder, which is 2, but the run's order (option -order) is 3"},
      {9, 4, 1, 0, "give -order 4 or less"},
      {3, 2, 0, 0, nullptr},   // no levels: the start's pass gives 1 or 2
      {3, 2, 1, 20, nullptr},  // restart: the file's orders
  };
  DGErrorEstimatorJump estimator;
  for (const Case &c : cases) {
    SCOPED_TRACE("order " + std::to_string(c.order) + " P " + std::to_string(c.P) + " href " +
                 std::to_string(c.hDoWe) + " restart " + std::to_string(c.restart));
    DGParameters p;
    p.pref.doWe = 1;
    p.href.doWe = c.hDoWe;
    p.general.order = c.order;
    p.general.restart = c.restart;
    p.pref.maximumPolynomialOrder = c.P;
    expectRefusal(settingsRefusal(p, &estimator), c.shows);
  }
}

// The vorticity estimator reads three fields as a density and two momentum
// components: with a law of fewer it is refused, adaptation on or off (the
// error views read it too); laws of three fields or more are accepted.
TEST(AdaptationSettings, VorticityEstimatorNeedsAFlowLaw) {
  for (const int fields : {1, 2, 3, 4, 5})
    for (const int doWe : {0, 1}) {
      SCOPED_TRACE(std::to_string(fields) + " fields, adaptation " + std::to_string(doWe));
      Scope scope(new TestLaw(fields), grid(2, 2, 0.5, 0.5, false), nullptr, new DGErrorEstimatorVort2d);
      DGParameters &p = Scope::param();
      p.href.doWe = doWe;
      const std::string what = settingsRefusal(p, GlobalParamManager::Instance()->estimator);
      if (fields >= 3) {
        EXPECT_EQ(what, "");
      } else {
        EXPECT_NE(what.find("vorticity error estimator (-errest 4) needs a flow law"), std::string::npos) << what;
        EXPECT_NE(what.find("has " + std::to_string(fields) + (fields == 1 ? " field:" : " fields:")),
                  std::string::npos)
            << what;
      }
    }
}

// Conformal adaptation takes its metric's sizes between H_Min_CellSize and
// H_Max_CellSize and stretches it at most by H_Max_AspectRatio: a size of
// zero or less, bounds in the wrong order, sizes whose squares a double
// cannot hold or a ratio below 1 are refused;
// hierarchical adaptation, which uses none of them, is not checked.
TEST(AdaptationSettings, ConformalSizesAndAspectRatioAreBounded) {
  struct Case {
    double lo, hi, ratio;
    const char *shows;  // null: accepted
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {0.03, 0.3, 10, nullptr},
      {0.1, 0.1, 1, nullptr},
      {0, 0.3, 10, "(H_Min_CellSize 0, H_Max_CellSize 0.3)"},
      {-1, 0.3, 10, "(H_Min_CellSize -1, H_Max_CellSize 0.3)"},
      {0.3, 0.03, 10, "(H_Min_CellSize 0.3, H_Max_CellSize 0.03)"},
      {nan, 0.3, 10, "H_Min_CellSize"},
      {0.03, 0.3, 0, "H_Max_AspectRatio of 1 or more (got 0)"},
      {0.03, 0.3, 0.5, "H_Max_AspectRatio of 1 or more (got 0.5)"},
      {0.03, 0.3, -5, "H_Max_AspectRatio of 1 or more (got -5)"},
      // Sizes whose squares underflow or overflow a double.
      {1e-300, 0.3, 10, "squares a double holds, between 1.5e-154 and 1.3e+154 (H_Min_CellSize 1e-300, "
                        "H_Max_CellSize 0.3)"},
      {0.03, 1e300, 10, "(H_Min_CellSize 0.03, H_Max_CellSize 1e+300)"},
      {1e-150, 1e150, 1e6, nullptr},
  };
  DGErrorEstimatorJump estimator;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.lo) + " " + std::to_string(c.hi) + " " + std::to_string(c.ratio));
    DGParameters p;
    p.href.minCellSize = c.lo;
    p.href.maxCellSize = c.hi;
    p.href.maxAspectRatio = c.ratio;
    p.href.doWe = 1;
    p.href.conforming = 0;  // hierarchical: the sizes are not used
    EXPECT_NO_THROW(checkAdaptationSettings(p, &estimator));
    p.href.conforming = 1;
    expectRefusal(settingsRefusal(p, &estimator), c.shows);
  }
}

// ---------------------------------------------------------------------------
// Targets, smoothing and the callback on a small mesh

// A two-field test law on a grid; the far field is linear in x and y.
struct LinearGrid {
  Field linear{[](const mPoint &p, double *U) {
                 U[0] = 1.0 + 2.0 * p.x() - 3.0 * p.y();
                 U[1] = -0.5 + p.x() + 4.0 * p.y();
               },
               1};
  TestLaw *law = new TestLaw(2, &linear);
  Scope scope;
  DGAnalysis a;
  mMesh *mesh;
  LinearGrid(int nx, int ny, bool quads, int order)
      : scope(law, grid(nx, ny, 1.0 / nx, 1.0 / ny, quads), nullptr, new DGErrorEstimatorJump) {
    mesh = GlobalParamManager::Instance()->mesh;
    a.init(order, 1);
  }
  unsigned int tag() const { return a.optimumLevelTag; }
  void setAll(int t) {
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) setTargetLevel(*it, tag(), t);
  }
  void refine() {
    refineToTargets(a, 1.0);
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) (*it)->deleteData(tag());
    a.init(-1, 0);
  }
  double integral(int f) const {
    double s = 0.0;
    for (const DGCell *c : a.cells) s += c->dofs->levels[0][f * c->dofs->nbFunctions] * c->Volume();
    return s;
  }
  // Largest difference between the solution and the linear field at the
  // reference points of every cell.
  double linearError() const {
    double worst = 0.0;
    for (DGCell *c : a.cells)
      for (const double uv : {0.1, 0.3, 0.6}) {
        double x, y, z, U[2], exact[2];
        c->getMapping()->eval(uv, 0.2, 0.0, x, y, z);
        c->interpolate(uv, 0.2, 0.0, U);
        linear.eval(mPoint(x, y, z), 0.0, exact);
        worst = std::max({worst, std::fabs(U[0] - exact[0]), std::fabs(U[1] - exact[1])});
      }
    return worst;
  }
};

TEST(Smoothing, NeighbourTargetsDifferByOneLevelAtMost) {
  LinearGrid s(4, 1, true, 1);  // a row of four squares
  std::vector<mEntity *> row;
  for (DGCell *c : s.a.cells) row.push_back(c->getEntity());
  std::sort(row.begin(), row.end(),
            [](mEntity *x, mEntity *y) { return centre(dgCellOf(x)).x() < centre(dgCellOf(y)).x(); });
  setTargetLevel(row[0], s.tag(), 3);
  // Boundary faces change nothing; then sweeps until nothing moves.
  for (int pass = 0; pass < 4; ++pass)
    for (DGBoundaryCell *b : s.a.boundaryCells) smoothH(b, s.tag());
  EXPECT_EQ(targetLevel(row[0], s.tag()), 3);
  EXPECT_EQ(targetLevel(row[1], s.tag()), 2);
  EXPECT_EQ(targetLevel(row[2], s.tag()), 1);
  EXPECT_EQ(targetLevel(row[3], s.tag()), 0);
}

// The partition exchange of targets (nothing is exchanged in one process;
// the messages are what a multi-process exchange would carry).
TEST(Smoothing, TargetMessagesCarryTheLevelAndTheRemoteFace) {
  LinearGrid s(2, 1, true, 1);
  DGBoundaryCell *interior = nullptr;
  for (DGBoundaryCell *b : s.a.boundaryCells)
    if (b->right) interior = b;
  ASSERT_NE(interior, nullptr);
  mEntity *face = interior->getEntity();
  setTargetLevel(interior->left, s.tag(), 3);
  LOR_DataExchanger ex(1, s.tag());
  EXPECT_EQ(ex.tag(), 114);
  KORA::KORA_SharedInfo share(1, face, false);
  EXPECT_EQ(ex.AP_alloc_and_fill_buffer(interior->left, share, 1), nullptr);  // not a face
  auto *m = static_cast<KORA::KORA_IntMessage *>(ex.AP_alloc_and_fill_buffer(face, share, 1));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->value, 3);
  EXPECT_EQ(m->entity, face);
  // Received by the face's own process: a level more than one above the
  // local target raises it to the level minus one; otherwise nothing.
  setTargetLevel(interior->left, s.tag(), 0);
  m->value = 1;
  ex.receiveData(1, m);
  EXPECT_EQ(targetLevel(interior->left, s.tag()), 0);
  m->value = 4;
  ex.receiveData(1, m);
  EXPECT_EQ(targetLevel(interior->left, s.tag()), 3);
  std::free(m);
}

TEST(Callback, AnswersFromTargetsAndLevels) {
  LinearGrid s(1, 1, true, 1);
  DGHrefCallback cb(&s.a, 1.0, 2, s.tag());
  mEntity *root = s.a.cells.front()->getEntity();
  EXPECT_EQ(cb(root), 0);  // level 0, no target
  s.setAll(1);
  s.refine();
  ASSERT_EQ(s.a.cells.size(), 4u);
  mEntity *leaf = s.a.cells.front()->getEntity();
  EXPECT_EQ(s.mesh->getRefinementLevel(leaf), 1);
  for (const auto &[target, answer] : std::map<int, int>{{2, 1}, {1, 0}, {0, -1}}) {
    setTargetLevel(leaf, s.tag(), target);
    EXPECT_EQ(cb(leaf), answer) << target;
  }
  // The parent: -1 only when every child asks for coarsening.
  for (DGCell *c : s.a.cells) setTargetLevel(c->getEntity(), s.tag(), 0);
  EXPECT_EQ(cb(root), -1);
  setTargetLevel(leaf, s.tag(), 1);
  EXPECT_EQ(cb(root), 0);
}

// ---------------------------------------------------------------------------
// Projection through splits, merges and order changes

TEST(Projection, SplitThenMergeKeepsLinearFieldsAndIntegrals) {
  for (const bool quads : {false, true})
    for (const int order : {1, 2}) {
      SCOPED_TRACE(std::string(quads ? "quads" : "triangles") + " order " + std::to_string(order));
      LinearGrid s(3, 2, quads, order);
      const std::size_t n0 = s.a.cells.size();
      const double I0 = s.integral(0), I1 = s.integral(1);
      EXPECT_LT(s.linearError(), 1e-12);
      // Split every element: children of the parent's order and solution.
      s.setAll(1);
      s.refine();
      ASSERT_EQ(s.a.cells.size(), 4 * n0);
      for (const DGCell *c : s.a.cells) {
        EXPECT_EQ(c->getFunctionSpace()->order(), order);
        EXPECT_EQ(c->jumpSum + c->jumpWeight + c->limiterMeasure, 0.0);
        for (double r : c->rhs) EXPECT_EQ(r, 0.0);
      }
      EXPECT_LT(s.linearError(), 1e-12);
      EXPECT_NEAR(s.integral(0), I0, 1e-13);
      EXPECT_NEAR(s.integral(1), I1, 1e-13);
      // Merge back: the linear field again.
      s.setAll(0);
      s.refine();
      ASSERT_EQ(s.a.cells.size(), n0);
      EXPECT_LT(s.linearError(), 1e-12);
      // A solution that jumps between the children of an element (each child
      // shifted by its own amount) merges with every integral kept.
      s.setAll(1);
      s.refine();
      int k = 0;
      for (DGCell *c : s.a.cells) {
        coef(c, 0, 0) += 0.1 * (k % 5);
        coef(c, 1, 0) -= 0.07 * (k % 3);
        if (order > 1) coef(c, 0, 2) += 0.05 * k;
        ++k;
      }
      const double J0 = s.integral(0), J1 = s.integral(1);
      s.setAll(0);
      s.refine();
      ASSERT_EQ(s.a.cells.size(), n0);
      EXPECT_NEAR(s.integral(0), J0, 1e-13);
      EXPECT_NEAR(s.integral(1), J1, 1e-13);
    }
}

// A cube of 100 tetrahedra made by Gmsh: every tetrahedron split into eight
// and merged back, with linear fields and integrals kept.
TEST(Projection, TetrahedraSplitAndMergeKeepLinearFieldsAndIntegrals) {
  Field linear{[](const mPoint &p, double *U) {
                 U[0] = 1.0 + 2.0 * p.x() - 3.0 * p.y() + 0.5 * p.z();
                 U[1] = -0.5 + p.x() + 4.0 * p.y() - p.z();
               },
               1};
  auto *mesh = new KORA::mMesh(1);
  Scope scope(new TestLaw(2, &linear), mesh);
  KORA::KORA_Util::Instance()->import(DG_TEST_DATA "/cube_tets.msh", mesh);
  GlobalParamManager::Instance()->setMes(mesh);
  createDGAdjacencies(mesh, 3);
  DGAnalysis a;
  a.init(1, 1);
  const std::size_t n0 = a.cells.size();
  ASSERT_EQ(n0, 100u);
  auto integral = [&](int f) {
    double sum = 0.0;
    for (const DGCell *c : a.cells) sum += c->dofs->levels[0][f * c->dofs->nbFunctions] * c->Volume();
    return sum;
  };
  auto linearError = [&] {
    double worst = 0.0;
    for (DGCell *c : a.cells) {
      double x, y, z, U[2], exact[2];
      c->getMapping()->eval(0.1, 0.2, 0.3, x, y, z);
      c->interpolate(0.1, 0.2, 0.3, U);
      linear.eval(mPoint(x, y, z), 0.0, exact);
      worst = std::max({worst, std::fabs(U[0] - exact[0]), std::fabs(U[1] - exact[1])});
    }
    return worst;
  };
  auto refineAll = [&](int t) {
    for (auto it = mesh->begin(3); it != mesh->end(3); ++it) setTargetLevel(*it, a.optimumLevelTag, t);
    refineToTargets(a, 1.0);
    for (auto it = mesh->begin(3); it != mesh->end(3); ++it) (*it)->deleteData(a.optimumLevelTag);
    a.init(-1, 0);
  };
  const double I0 = integral(0), I1 = integral(1);
  EXPECT_NEAR(I0, 1.0 + 1.0 - 1.5 + 0.25, 1e-12);  // the mean over the unit cube
  refineAll(1);
  ASSERT_EQ(a.cells.size(), 8 * n0);
  EXPECT_LT(linearError(), 1e-12);
  EXPECT_NEAR(integral(0), I0, 1e-13);
  EXPECT_NEAR(integral(1), I1, 1e-13);
  int k = 0;
  for (DGCell *c : a.cells) coef(c, 0, 0) += 0.01 * (k++ % 7);
  const double J0 = integral(0);
  refineAll(0);
  ASSERT_EQ(a.cells.size(), n0);
  EXPECT_NEAR(integral(0), J0, 1e-13);
  EXPECT_NEAR(integral(1), I1, 1e-13);
}

// Two unit cubes side by side, split between mid-points a0 and a1 of the
// bottom's edges at y = 0 and y = 1 and b0, b1 of the top's, read from an
// msh1 file with its boundary quadrilaterals.
mMesh *twoHexahedra(const char *path, const char *a0, const char *a1, const char *b0, const char *b1) {
  {
    std::ofstream out(path);
    out << "$NOD\n12\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
        << "9 " << a0 << " 0 0\n10 " << a1 << " 1 0\n11 " << b0 << " 0 1\n12 " << b1 << " 1 1\n"
        << "$ENDNOD\n$ELM\n12\n"
           "1 3 11 6 4 1 9 10 4\n2 3 11 6 4 9 2 3 10\n3 3 11 15 4 1 9 11 5\n4 3 11 15 4 9 2 6 11\n"
           "5 3 11 19 4 2 3 7 6\n6 3 11 23 4 3 10 12 7\n7 3 11 23 4 10 4 8 12\n8 3 11 27 4 4 1 5 8\n"
           "9 3 11 28 4 5 11 12 8\n10 3 11 28 4 11 6 7 12\n11 5 1 1 8 1 9 10 4 5 11 12 8\n"
           "12 5 1 1 8 9 2 3 10 11 6 7 12\n$ENDELM\n";
  }
  mMesh *mesh = importMesh(path, 3);
  std::remove(path);
  return mesh;
}

// Two unit cubes side by side with vertices at exact binary fractions (a mesh
// made by Gmsh puts its mid-points off by about 1e-12, which makes its
// hexahedra not quite affine and the polynomials not quite representable).
mMesh *twoExactHexahedra() { return twoHexahedra("two_exact_hexahedra.msh", "0.5", "0.5", "0.5", "0.5"); }

// A small mesh of each element kind, refined below to several levels.
struct MeshKind {
  const char *name;
  int dim;
  std::function<mMesh *()> build;
};

const MeshKind kElementKinds[] = {
    {"triangles", 2, [] { return grid(4, 3, 0.25, 1.0 / 3.0, false); }},
    {"quadrilaterals", 2, [] { return grid(4, 3, 0.25, 1.0 / 3.0, true); }},
    {"tetrahedra", 3, [] { return importMesh(DG_TEST_DATA "/cube_tets.msh", 3); }},
    {"hexahedra", 3, [] { return twoExactHexahedra(); }},
};

// Every leaf element of dimension d gets the target level target(element,
// k), k its place in the leaf order; the mesh is split and merged to the
// targets and the analysis's lists are rebuilt.
void adaptToTargets(DGAnalysis &a, mMesh *mesh, int d, const std::function<int(mEntity *, int)> &target) {
  int k = 0;
  for (auto it = mesh->begin(d); it != mesh->end(d); ++it, ++k) setTargetLevel(*it, a.optimumLevelTag, target(*it, k));
  refineToTargets(a, 1.0);
  for (auto it = mesh->begin(d); it != mesh->end(d); ++it) (*it)->deleteData(a.optimumLevelTag);
  a.init(-1, 0);
}

// Level 1 on every other element, then level 2 on the level-1 elements among
// the first four leaves: faces between levels 0 and 1 and between 1 and 2.
// Returns the number of interior faces whose sides differ in level.
int refineToThreeLevels(DGAnalysis &a, mMesh *mesh, int d) {
  adaptToTargets(a, mesh, d, [](mEntity *, int k) { return k % 2 == 0 ? 1 : 0; });
  adaptToTargets(a, mesh, d, [mesh](mEntity *e, int k) {
    const int l = mesh->getRefinementLevel(e);
    return l == 1 && k < 4 ? 2 : l;
  });
  int hanging = 0;
  for (const DGBoundaryCell *f : a.boundaryCells)
    if (f->right && mesh->getRefinementLevel(f->left) != mesh->getRefinementLevel(f->right)) ++hanging;
  return hanging;
}

// Every element kind at orders 1 to 3, with two fields that are polynomials
// of total degree p (the cell's order): refining twice must reproduce them
// on every leaf, and coarsening back must give every cell's coefficients
// again, since the children's solution is the parent's polynomial itself.
TEST(Projection, PolynomialsOfTheOrderSurviveTwoLevelsAndComeBackFromThem) {
  for (const MeshKind &kind : kElementKinds)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::string(kind.name) + " order " + std::to_string(p));
      // Sums of x^a y^b z^c over a + b + c <= p with weights that differ
      // from term to term; the second field another such sum.
      const Field poly{[p](const mPoint &x, double *U) {
                         U[0] = U[1] = 0.0;
                         int k = 0;
                         for (int a = 0; a <= p; ++a)
                           for (int b = 0; a + b <= p; ++b)
                             for (int c = 0; a + b + c <= p; ++c, ++k) {
                               const double m = std::pow(x.x(), a) * std::pow(x.y(), b) * std::pow(x.z(), c);
                               U[0] += (1.0 + 0.25 * k) * m;
                               U[1] += (k % 2 ? -0.5 : 0.75) * (k + 1) * m;
                             }
                       },
                       p};
      mMesh *mesh = kind.build();
      Scope scope(new TestLaw(2, &poly), mesh);
      DGAnalysis a;
      a.init(p, 1);
      const std::size_t n0 = a.cells.size();
      auto worst = [&] {
        double w = 0.0;
        for (DGCell *c : a.cells)
          for (const double r : {0.05, 0.2, 0.45}) {
            double x, y, z, U[2], exact[2];
            const double w3 = kind.dim == 3 ? 0.15 : 0.0;
            c->getMapping()->eval(r, 0.3, w3, x, y, z);
            c->interpolate(r, 0.3, w3, U);
            poly.eval(mPoint(x, y, z), 0.0, exact);
            w = std::max({w, std::fabs(U[0] - exact[0]), std::fabs(U[1] - exact[1])});
          }
        return w;
      };
      auto refineAll = [&](int t) { adaptToTargets(a, mesh, kind.dim, [t](mEntity *, int) { return t; }); };
      ASSERT_LT(worst(), 1e-11);  // the start: the projection of the polynomial
      std::map<mEntity *, std::vector<double>> start;
      for (DGCell *c : a.cells)
        start[c->getEntity()].assign(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
      refineAll(1);
      refineAll(2);
      const std::size_t children = kind.dim == 3 ? 8 : 4;
      EXPECT_EQ(a.cells.size(), n0 * children * children);
      for (const DGCell *c : a.cells) EXPECT_EQ(c->getFunctionSpace()->order(), p);
      EXPECT_LT(worst(), 1e-11);
      refineAll(1);
      refineAll(0);
      ASSERT_EQ(a.cells.size(), n0);
      EXPECT_LT(worst(), 1e-11);
      double drift = 0.0;
      for (DGCell *c : a.cells) {
        const std::vector<double> &before = start.at(c->getEntity());
        ASSERT_EQ(static_cast<std::size_t>(c->dofs->nbValues()), before.size());
        for (std::size_t j = 0; j < before.size(); ++j)
          drift = std::max(drift, std::fabs(c->dofs->levels[0][j] - before[j]));
      }
      EXPECT_LT(drift, 1e-11);
    }
}

// A continuous polynomial of the cells' degree has no jump across any face,
// hanging faces included (their coarse side's states taken at the fine
// face's points): the jump estimator's cell errors and the jump indicator
// of the level rule vanish on a mesh of three levels, for every element kind
// and order; the estimator of gradient differences vanishes for a linear
// field (equal gradients on both sides of every face).
TEST(ErrorEstimators, ContinuousPolynomialsHaveNoJumpAcrossHangingFaces) {
  struct Estimator {
    const char *name;
    std::function<DGErrorEstimator *()> make;
    bool linearOnly;  // vanishes for linear fields only
  };
  const Estimator estimators[] = {
      {"jump", [] { return new DGErrorEstimatorJump; }, false},
      {"gradient differences", [] { return new DGErrorEstimatorHD; }, true},
  };
  for (const MeshKind &kind : kElementKinds)
    for (const Estimator &est : estimators)
      for (int p = 1; p <= 3; ++p) {
        if (est.linearOnly && p > 1) continue;
        SCOPED_TRACE(std::string(kind.name) + ", " + est.name + ", order " + std::to_string(p));
        const Field poly{[p](const mPoint &x, double *U) {
                           // 2 + x - y/2 + z/4, plus x y and y^2 at order 2,
                           // plus x^3 - x y z at order 3.
                           U[0] = 2.0 + x.x() - 0.5 * x.y() + 0.25 * x.z();
                           if (p >= 2) U[0] += x.x() * x.y() + x.y() * x.y();
                           if (p >= 3) U[0] += x.x() * x.x() * x.x() - x.x() * x.y() * x.z();
                         },
                         p};
        mMesh *mesh = kind.build();
        Scope scope(new TestLaw(1, &poly), mesh, nullptr, est.make());
        DGAnalysis a;
        a.init(p, 1);
        ASSERT_GT(refineToThreeLevels(a, mesh, kind.dim), 4);
        a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
        a.zeroError();
        double largest = -1.0, smallest = -1.0;
        a.computeError(largest, smallest);
        EXPECT_LT(largest, 1e-24);
        for (DGCell *c : a.cells) c->jumpSum = c->jumpWeight = 0.0;
        ComputeJumps jumps{0.0, -1};
        applyToAll(a.boundaryCells, jumps);
        double indicator = 0.0;
        for (DGCell *c : a.cells)
          if (c->jumpWeight > 0.0) indicator = std::max(indicator, std::fabs(c->jumpSum / (c->jumpWeight * c->theMean(0))));
        EXPECT_LT(indicator, 1e-12);
      }
}

// Elements whose mapping is not affine: a grid of quadrilaterals (or
// triangles) with its inner vertices moved, two hexahedra whose shared face
// is not plane. Each child's mapping is its parent's restricted to a part of
// the reference element, so the children hold the parent's polynomial
// exactly: the integral of every field, taken by quadrature over the
// elements, is kept by two refinements, and coarsening back gives every
// parent's coefficients again. (Points located in a parent only as closely
// as a point search needs, 1e-8 on such elements, lost 1e-11 of the
// integrals and 1e-7 of the coefficients.)
mMesh *distortedGrid(int nx, int ny, bool quads) {
  mMesh *m = grid(nx, ny, 1.0 / nx, 1.0 / ny, quads);
  for (auto it = m->begin(0); it != m->end(0); ++it) {
    auto *v = static_cast<KORA::mVertex *>(*it);
    const mPoint p = v->point();
    if (p.x() <= 0.0 || p.x() >= 1.0 || p.y() <= 0.0 || p.y() >= 1.0) continue;
    v->move(mPoint(p.x() + 0.3 / nx * std::sin(7.0 * p.y() + 1.0), p.y() + 0.25 / ny * std::cos(5.0 * p.x()), 0.0));
  }
  return m;
}

mMesh *twoBentHexahedra() { return twoHexahedra("two_bent_hexahedra.msh", "0.4", "0.6", "0.55", "0.45"); }

TEST(Projection, ElementsThatAreNotAffineKeepIntegralsAndGiveBackTheParents) {
  const MeshKind kinds[] = {
      {"bent quadrilaterals", 2, [] { return distortedGrid(3, 3, true); }},
      {"moved triangles", 2, [] { return distortedGrid(3, 3, false); }},
      {"bent hexahedra", 3, [] { return twoBentHexahedra(); }},
  };
  const Field smooth{[](const mPoint &x, double *U) {
                       U[0] = 2.0 + std::sin(3.0 * x.x() + 1.0) * std::cos(2.0 * x.y() - x.z());
                       U[1] = std::exp(x.x() - 0.5 * x.y() + 0.3 * x.z());
                     },
                     4};
  for (const MeshKind &kind : kinds)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::string(kind.name) + " order " + std::to_string(p));
      mMesh *mesh = kind.build();
      Scope scope(new TestLaw(2, &smooth), mesh);
      DGAnalysis a;
      a.init(p, 1);
      const std::size_t n0 = a.cells.size();
      // The integral of field f over the cells, by a rule exact for the
      // cell's polynomial times the Jacobian of a (bi-, tri-)linear mapping.
      auto integral = [&](int f) {
        double sum = 0.0;
        for (DGCell *c : a.cells) {
          KORA::GaussIntegrator gauss(c->getEntity());
          const int order = c->getFunctionSpace()->order() + 3;
          for (int k = 0; k < gauss.nbIntegrationPoints(order); ++k) {
            double u, v, w, weight, U[2];
            gauss.iPoint(k, order, u, v, w, weight);
            c->interpolate(u, v, w, U);
            sum += U[f] * weight * std::fabs(c->getMapping()->detJac(u, v, w));
          }
        }
        return sum;
      };
      auto refineAll = [&](int t) { adaptToTargets(a, mesh, kind.dim, [t](mEntity *, int) { return t; }); };
      const double I0 = integral(0), I1 = integral(1);
      std::map<mEntity *, std::vector<double>> start;
      for (DGCell *c : a.cells)
        start[c->getEntity()].assign(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
      refineAll(1);
      refineAll(2);
      EXPECT_GT(a.cells.size(), n0);
      EXPECT_NEAR(integral(0), I0, 1e-13 * std::fabs(I0));
      EXPECT_NEAR(integral(1), I1, 1e-13 * std::fabs(I1));
      refineAll(1);
      refineAll(0);
      ASSERT_EQ(a.cells.size(), n0);
      EXPECT_NEAR(integral(0), I0, 1e-13 * std::fabs(I0));
      EXPECT_NEAR(integral(1), I1, 1e-13 * std::fabs(I1));
      double drift = 0.0;
      for (DGCell *c : a.cells) {
        const std::vector<double> &before = start.at(c->getEntity());
        for (std::size_t j = 0; j < before.size(); ++j)
          drift = std::max(drift, std::fabs(c->dofs->levels[0][j] - before[j]));
      }
      EXPECT_LT(drift, 1e-11);
      // An order change on such an element locates the new cell's points in
      // the old one alike: up one order and back gives the cells again.
      std::vector<mEntity *> elements;
      for (DGCell *c : a.cells) elements.push_back(c->getEntity());
      for (mEntity *e : elements) a.modifyOrder(e, p + 1);
      for (mEntity *e : elements) a.modifyOrder(e, p);
      a.gatherCells();
      drift = 0.0;
      for (DGCell *c : a.cells) {
        const std::vector<double> &before = start.at(c->getEntity());
        for (std::size_t j = 0; j < before.size(); ++j)
          drift = std::max(drift, std::fabs(c->dofs->levels[0][j] - before[j]));
      }
      EXPECT_LT(drift, 1e-11);
    }
}

// Linear advection u_t + a . grad u = 0 of a continuous polynomial of the
// cells' degree, on meshes with faces between levels 0, 1 and 2, the inflow
// given the polynomial itself: no face has a jump, so the spatial operator
// must give every cell exactly -a . grad u (of degree p - 1, which its space
// holds), also where a coarse face meets two or four fine ones.
TEST(HangingFaces, AdvectedPolynomialGetsItsExactTimeDerivative) {
  const double ax = 1.0, ay = 0.5, az = -0.25;
  for (const MeshKind &kind : kElementKinds)
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::string(kind.name) + " order " + std::to_string(p));
      // u = 1 + x + 2y + z/2 (+ x y - z^2 at order 2, + x^2 y - y^3 at order 3)
      // and its gradient.
      auto u = [p](const mPoint &x) {
        double v = 1.0 + x.x() + 2.0 * x.y() + 0.5 * x.z();
        if (p >= 2) v += x.x() * x.y() - x.z() * x.z();
        if (p >= 3) v += x.x() * x.x() * x.y() - x.y() * x.y() * x.y();
        return v;
      };
      // (In two dimensions the z component of a carries nothing.)
      auto dudt = [&](const mPoint &x) {
        double gx = 1.0, gy = 2.0, gz = kind.dim == 3 ? 0.5 : 0.0;
        if (p >= 2) gx += x.y(), gy += x.x(), gz -= 2.0 * x.z();
        if (p >= 3) gx += 2.0 * x.x() * x.y(), gy += x.x() * x.x() - 3.0 * x.y() * x.y();
        return -(ax * gx + ay * gy + az * gz);
      };
      Field field{[&](const mPoint &x, double *U) { U[0] = u(x); }, p};
      Field velocity{[&](const mPoint &, double *V) {
                       V[0] = ax;
                       V[1] = ay;
                       V[2] = az;
                     },
                     0};
      mMesh *mesh = kind.build();
      Scope scope(new ScalarLaw(&field, &velocity, &field), mesh);
      DGAnalysis a;
      a.init(p, 1);
      ASSERT_GT(refineToThreeLevels(a, mesh, kind.dim), 4);
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      double worst = 0.0, scale = 0.0;
      for (DGCell *c : a.cells) {
        std::vector<double> d(static_cast<std::size_t>(c->dofs->nbValues()));
        c->projectionInvMassMatrixMultRHS(d.data());
        std::copy(d.begin(), d.end(), c->dofs->levels[0]);
        for (const double r : {0.05, 0.2, 0.45}) {
          double x, y, z, U[1];
          const double w3 = kind.dim == 3 ? 0.15 : 0.0;
          c->getMapping()->eval(r, 0.3, w3, x, y, z);
          c->interpolate(r, 0.3, w3, U);
          const double exact = dudt(mPoint(x, y, z));
          worst = std::max(worst, std::fabs(U[0] - exact));
          scale = std::max(scale, std::fabs(exact));
        }
      }
      EXPECT_LT(worst, 1e-10 * scale);
    }
}

// The quadrilaterals of kElementKinds with their inner vertices moved, no
// two sides of a cell parallel: bilinear maps, whose points a face between
// levels finds in the coarse cell by Newton's steps.
mMesh *bilinearQuadrilaterals() {
  return placedGrid(4, 3, true, [](int i, int j) {
    const bool inner = i > 0 && i < 4 && j > 0 && j < 3;
    const double dx = inner ? 0.03 * ((3 * i + 5 * j) % 5 - 2) : 0.0;
    const double dy = inner ? 0.04 * ((5 * i + 2 * j) % 3 - 1) : 0.0;
    return std::pair<double, double>(0.25 * i + dx, j / 3.0 + dy);
  });
}

// A uniform flow of the gas law, the far field everywhere (no table of
// boundary tags), on triangles, quadrilaterals and bilinear quadrilaterals
// with faces between levels 0, 1 and 2, orders 1 to 3: every face flux
// balances the volume terms, so no cell has a residual; the splits that
// made the levels kept the state.
TEST(HangingFaces, UniformFlowHasNoResidualAtAnyOrder) {
  const double gamma = 1.4, rho = 1.3, u = 0.4, v = -0.25, pr = 0.9;
  const double U[4] = {rho, rho * u, rho * v, pr / (gamma - 1.0) + 0.5 * rho * (u * u + v * v)};
  Field uniform{[&](const mPoint &, double *out) { std::copy(U, U + 4, out); }, 0};
  std::vector<MeshKind> kinds(std::begin(kElementKinds), std::end(kElementKinds));
  kinds.push_back({"bilinear quadrilaterals", 2, bilinearQuadrilaterals});
  for (const MeshKind &kind : kinds) {
    if (kind.dim != 2) continue;
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(std::string(kind.name) + " order " + std::to_string(p));
      mMesh *mesh = kind.build();
      Scope scope(new Euler2d(false, std::map<int, bc>{}, &uniform, false, false, gamma, 287.0, 0, nullptr,
                              nullptr),
                  mesh);
      DGAnalysis a;
      a.init(p, 1);
      ASSERT_GT(refineToThreeLevels(a, mesh, kind.dim), 4);
      // After the adaptations every cell still holds the state itself.
      double off = 0.0;
      for (DGCell *c : a.cells)
        for (const double r : {0.1, 0.3}) {
          double W[4];
          c->interpolate(r, 0.2, 0.0, W);
          for (int f = 0; f < 4; ++f) off = std::max(off, std::fabs(W[f] - U[f]));
        }
      EXPECT_LT(off, 1e-12);
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      double residual = 0.0;
      for (const DGCell *c : a.cells)
        for (const double r : c->rhs) residual = std::max(residual, std::fabs(r));
      EXPECT_LT(residual, 1e-12);
    }
  }
}

TEST(Projection, SplitElementsAndFacesLoseTheirCells) {
  LinearGrid s(2, 1, false, 3);
  mEntity *e = s.a.cells.front()->getEntity();
  std::vector<mEntity *> faces;
  for (int i = 0; i < e->size(1); ++i) faces.push_back(e->get(1, i));
  setTargetLevel(e, s.tag(), 1);
  refineToTargets(s.a, 1.0);
  EXPECT_EQ(e->getFastData(), nullptr);
  for (mEntity *f : faces) EXPECT_EQ(f->getFastData(), nullptr);
  // The children carry the parent's order and target.
  const KORA::mAdjacencyContainer *children = e->getAdjacencyList(2);
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->size(), 4);
  for (int i = 0; i < children->size(); ++i) {
    ASSERT_NE(dgCellOf((*children)[i]), nullptr);
    EXPECT_EQ(dgCellOf((*children)[i])->getFunctionSpace()->order(), 3);
    EXPECT_EQ(targetLevel((*children)[i], s.tag()), 1);
  }
}

TEST(Projection, OrderUpThenDownKeepsTheLowerOrderPolynomial) {
  for (const bool quads : {false, true}) {
    SCOPED_TRACE(quads ? "quads" : "triangles");
    LinearGrid s(2, 2, quads, 1);
    const double I0 = s.integral(0);
    std::vector<std::vector<double>> before;
    for (DGCell *c : s.a.cells)
      before.emplace_back(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
    std::vector<mEntity *> elements;
    for (DGCell *c : s.a.cells) elements.push_back(c->getEntity());
    for (mEntity *e : elements) s.a.modifyOrder(e, 3);
    s.a.gatherCells();
    for (DGCell *c : s.a.cells) EXPECT_EQ(c->getFunctionSpace()->order(), 3);
    EXPECT_LT(s.linearError(), 1e-12);
    // Every face was rebuilt for the new orders.
    for (DGBoundaryCell *b : s.a.boundaryCells)
      EXPECT_EQ(b->nbPtGauss(), KORA::GaussIntegrator(b->getEntity()).nbIntegrationPoints(b->computeOrder(
                                    dgCellOf(b->left), b->right ? dgCellOf(b->right) : nullptr)));
    for (mEntity *e : elements) s.a.modifyOrder(e, 1);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const DGCell *c = dgCellOf(elements[i]);
      for (int j = 0; j < c->dofs->nbValues(); ++j) EXPECT_NEAR(c->dofs->levels[0][j], before[i][j], 1e-12);
    }
    s.a.gatherCells();
    EXPECT_NEAR(s.integral(0), I0, 1e-13);
  }
}

TEST(OrderAdaptation, UnrefinedMeshGetsOrdersOneOrTwo) {
  LinearGrid s(4, 4, false, 1);
  DGParameters &p = Scope::param();
  p.pref.maximumPolynomialOrder = 4;
  p.href.maxLevelOfRefinement = 3;
  s.a.adaptP();
  std::set<int> orders;
  for (DGCell *c : s.a.cells) orders.insert(c->getFunctionSpace()->order());
  for (int o : orders) EXPECT_TRUE(o == 1 || o == 2) << o;
}

// ---------------------------------------------------------------------------
// Whole h-adaptation steps on a shock tube

struct ShockTube {
  const double gamma = 1.4;
  Field initial{[g = gamma](const mPoint &p, double *U) {
                  const bool left = p.x() < 0.5;
                  U[0] = left ? 1.0 : 0.125;
                  U[1] = U[2] = 0.0;
                  U[3] = (left ? 1.0 : 0.1) / (g - 1.0);
                },
                0};
  Euler2d *law = new Euler2d(false, std::map<int, bc>{{999, bc(1)}}, &initial, false, false, gamma,
                             287.0, 0, nullptr, nullptr);
  Scope scope;
  DGAnalysis a;
  // A strip one square high, cut into triangles (ny rows of squares: a
  // square, where the front meets the walls and the cells at the extremes
  // of the mesh split and merge).
  ShockTube(int nx, int order, int ny = 1)
      : scope(law, grid(nx, ny, 1.0 / nx, 1.0 / nx, false), new DGBarthLimiter, new DGErrorEstimatorJump) {
    a.init(order, 1);
  }
  double total(int f) const {
    double s = 0.0;
    for (const DGCell *c : a.cells) s += c->dofs->levels[0][f * c->dofs->nbFunctions] * c->Volume();
    return s;
  }
  void steps(int n, double dt) {
    for (int i = 0; i < n; ++i) globalStep(a, dt);
  }
};

TEST(HAdaptation, ConservesMassAndEnergyAndFollowsTheDiscontinuity) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE(order);
    ShockTube st(40, order);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = 2;
    p.href.samplePeriodExportMesh = 0;  // no snapshots
    const double mass0 = st.total(0), energy0 = st.total(3);
    const std::size_t n0 = st.a.cells.size();
    const double dt = 0.05 * (1.0 / 40 / std::sqrt(2.0)) / (2 * order + 1) / 2.0;
    for (int k = 0; k < 4; ++k) {
      st.steps(10, dt);
      const double m = st.total(0), E = st.total(3);
      st.a.adaptH_newVersion(0);
      EXPECT_NEAR(st.total(0), m, 1e-14 * m);
      EXPECT_NEAR(st.total(3), E, 1e-14 * E);
    }
    EXPECT_NEAR(st.total(0), mass0, 1e-13 * mass0);
    EXPECT_NEAR(st.total(3), energy0, 1e-13 * energy0);
    EXPECT_GT(st.a.cells.size(), n0);
    // The finest cells lie around the waves leaving x = 0.5 (the fastest, the
    // shock, moves at about 1.75, so they stay well within 0.5 +- 0.1).
    KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
    int finest = 0;
    for (DGCell *c : st.a.cells)
      if (mesh->getRefinementLevel(c->getEntity()) == 2) {
        ++finest;
        EXPECT_NEAR(centre(c).x(), 0.5, 0.1);
      }
    EXPECT_GT(finest, 0);
    // Every leaf carries a cell and no target; every leaf face an interface cell.
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) {
      EXPECT_NE(dgCellOf(*it), nullptr);
      EXPECT_EQ((*it)->getData(st.a.optimumLevelTag), nullptr);
    }
    for (auto it = mesh->begin(1); it != mesh->end(1); ++it) EXPECT_NE(dgBoundaryCellOf(*it), nullptr);
  }
}

TEST(HAdaptation, OrderAdaptationGivesLevelOneLeavesTheHigherOrder) {
  ShockTube st(40, 1);
  DGParameters &p = Scope::param();
  p.href.doWe = 1;
  p.pref.doWe = 1;
  p.href.samplePeriodExportMesh = 0;
  const int dofs0 = st.a.nbrDofs();
  // One adaptation from the unrefined mesh: level-1 leaves get P = 2 and
  // level-0 leaves keep order 1 (a later split hands a parent's order down).
  st.steps(5, 1e-4);
  st.a.adaptH_newVersion(0);
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  int levelOne = 0;
  for (DGCell *c : st.a.cells) {
    const int l = mesh->getRefinementLevel(c->getEntity());
    if (l == 1) ++levelOne;
    EXPECT_EQ(c->getFunctionSpace()->order(), l == 1 ? 2 : 1) << l;
  }
  EXPECT_GT(levelOne, 0);
  EXPECT_NE(st.a.nbrDofs(), dofs0);
}

TEST(Snapshots, WrittenWithTheRefinementTreeAndReadBack) {
  ShockTube st(20, 1);
  DGParameters &p = Scope::param();
  char dir[] = "/tmp/dgsnapXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  p.general.chunkSpace = dir;
  p.href.nbDone = 3;
  p.href.samplePeriodExportMesh = 2;  // 3 is not a multiple: nothing
  st.a.adaptH_newVersion(0);
  const std::string path = std::string(dir) + "/refined-3.msh";
  EXPECT_FALSE(std::ifstream(path).good());
  p.href.samplePeriodExportMesh = 1;
  st.a.adaptH_newVersion(0);
  ASSERT_TRUE(std::ifstream(path).good());
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  KORA::mMesh back(1);
  KORA::KORA_Util::Instance()->import(path.c_str(), &back);
  EXPECT_EQ(back.size(2), mesh->size(2));  // parents and leaves alike
  int leaves = 0, deep = 0;
  for (auto it = back.begin(2); it != back.end(2); ++it) {
    ++leaves;
    if (back.getRefinementLevel(*it) > 0) ++deep;
  }
  EXPECT_EQ(leaves, static_cast<int>(st.a.cells.size()));
  EXPECT_GT(deep, 0);
  std::remove(path.c_str());
  std::remove((std::string(dir) + "/topo.dat").c_str());
  rmdir(dir);
}

// How many of the file's pages are in the page cache (-1: not known).
long cachedPages(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  long resident = -1;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const std::size_t length = static_cast<std::size_t>(st.st_size);
    void *map = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      const long page = ::sysconf(_SC_PAGESIZE);
      std::vector<unsigned char> in((length + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page));
      if (::mincore(map, length, in.data()) == 0) {
        resident = 0;
        for (unsigned char c : in) resident += c & 1;
      }
      ::munmap(map, length);
    }
  }
  ::close(fd);
  return resident;
}

// Puts the file on disk: its cached pages are then clean, and can go.
bool onDisk(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// A snapshot is not read back by the run: the next one hands its cached
// pages back (once on disk), and the one after a fifo put in the place of
// the last one is written without waiting for a writer on the fifo.
TEST(Snapshots, TheNextOneHandsTheCachedPagesBackAndLeavesAFifoAlone) {
  ShockTube st(20, 1);
  DGParameters &p = Scope::param();
  char dir[] = "/tmp/dgsnapXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  const auto snapshot = [&base](int n) { return base + "/refined-" + std::to_string(n) + ".msh"; };
  p.general.chunkSpace = dir;
  p.href.samplePeriodExportMesh = 1;
  p.href.nbDone = 1;
  st.a.adaptH_newVersion(0);
  ASSERT_TRUE(onDisk(snapshot(1)));
  // A file system that keeps no pages of its own (or none it hands back,
  // such as a memory one) has nothing to show here.
  const std::string probe = base + "/probe";
  std::ofstream(probe) << std::string(10000, 'x');
  ASSERT_TRUE(onDisk(probe));
  {
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  const bool dropsPages = cachedPages(snapshot(1)) > 0 && cachedPages(probe) == 0;
  std::remove(probe.c_str());
  if (dropsPages) {
    p.href.nbDone = 2;
    st.a.adaptH_newVersion(0);
    EXPECT_EQ(cachedPages(snapshot(1)), 0);
  }

  // A fifo opened to read waits for a writer, unless asked not to wait: the
  // adaptation runs in a child process that an alarm stops after 20 s.
  p.href.nbDone = 3;
  st.a.adaptH_newVersion(0);
  std::remove(snapshot(3).c_str());
  ASSERT_EQ(::mkfifo(snapshot(3).c_str(), 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    p.href.nbDone = 4;
    try {
      st.a.adaptH_newVersion(0);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(std::ifstream(snapshot(4)).good() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "stopped by signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
  struct stat st3;
  ASSERT_EQ(::lstat(snapshot(3).c_str(), &st3), 0);
  EXPECT_TRUE(S_ISFIFO(st3.st_mode));
  for (int n = 1; n <= 4; ++n) std::remove(snapshot(n).c_str());
  std::remove((base + "/topo.dat").c_str());
  rmdir(dir);
}

// ---------------------------------------------------------------------------
// Vertex ids and memory

// The ids that a split gives new vertices do not depend on the history of
// the mesh's tables: the same mesh read back from a file refines to the same
// ids and points.
TEST(Refinement, NewVertexIdsDependOnTheMeshAlone) {
  std::map<int, std::vector<double>> first, second;
  std::string file;
  for (int run = 0; run < 2; ++run) {
    LinearGrid s(5, 3, false, 1);
    if (run == 0) {
      std::ostringstream out;
      out.precision(17);
      KORA::KORA_Util::Instance()->exportDGFile(out, s.mesh, false);
      file = out.str();
    } else {
      // The same mesh, read back: other table history.
      auto owned = std::make_unique<KORA::mMesh>(1);
      std::istringstream in(file);
      KORA::KORA_Util::Instance()->importDGFile(in, owned.get());
      KORA::mMesh *m = owned.release();
      GlobalParamManager::Instance()->setMes(m);
      m->modifyState(2, 1, true, 0);
      m->modifyState(1, 2, true, 0);
      m->modifyState(0, 1, true, 0);
      s.mesh = m;
      s.a.init(1, 1);
    }
    for (DGCell *c : s.a.cells)
      if (centre(c).x() < 0.45) setTargetLevel(c->getEntity(), s.tag(), 1);
    s.refine();
    auto &ids = run == 0 ? first : second;
    for (auto it = s.mesh->beginall(0); it != s.mesh->endall(0); ++it) {
      const KORA::mPoint x = static_cast<KORA::mVertex *>(*it)->point();
      ids[(*it)->getId()] = {x.x(), x.y()};
    }
  }
  EXPECT_GT(first.size(), 24u);
  EXPECT_EQ(first, second);
}

// The problem set-ups of a restart, as the program hands them to the reader.
RunHooks problemSetUps() {
  RunHooks hooks;
  hooks.buildProblem = [](int dim) {
    GlobalParamManager *ctx = GlobalParamManager::Instance();
    delete ctx->law;
    ctx->law = BuildConservationLaw(dim, *ctx->parameters);
    delete ctx->estimator;
    ctx->estimator = BuildErrorEstimator(*ctx->parameters);
    delete ctx->limiter;
    ctx->limiter = BuildLimiter(*ctx->parameters);
  };
  return hooks;
}

// After a merge removed the newest vertices, the recovery file records the
// largest id handed out, and the restored mesh hands out ids above it: a
// restarted run then refines to the ids of the uninterrupted one.
TEST(Refinement, RecoveryFileKeepsTheLargestVertexIdHandedOut) {
  ShockTube st(10, 1);
  KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  const int largest0 = mesh->getIdGenerator().getMaxValue();
  std::ostringstream before;
  st.a.write(before);
  EXPECT_EQ(before.str().find("$VERTEXIDS$"), std::string::npos);  // nothing removed yet
  for (int t : {1, 0}) {
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) setTargetLevel(*it, st.a.optimumLevelTag, t);
    refineToTargets(st.a, 1.0);
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it) (*it)->deleteData(st.a.optimumLevelTag);
    st.a.init(-1, 0);
  }
  const int given = mesh->getIdGenerator().getMaxValue();
  ASSERT_GT(given, largest0);
  std::ostringstream after;
  st.a.write(after);
  EXPECT_NE(after.str().find("$FIN$\n$VERTEXIDS$ " + std::to_string(given) + "\n\n2 "), std::string::npos);

  // Read back as a restart of the shock tube (its sensor reads "t.msh" from
  // the working folder).
  char dir[] = "/tmp/dgrecovXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  {
    std::ofstream tube("t.msh");
    KORA::KORA_Util::Instance()->exportDGFile(tube, mesh, false);
  }
  DGParameters &p = Scope::param();
  p.general.problem = 16;
  p.general.subProblem = 0;
  DGAnalysis b;
  std::istringstream in(after.str());
  testing::internal::CaptureStdout();
  b.read(in, problemSetUps());
  testing::internal::GetCapturedStdout();
  for (DGSensor *sensor : b.sensors) delete sensor;
  b.sensors.clear();
  KORA::mMesh *restored = GlobalParamManager::Instance()->mesh;
  EXPECT_EQ(restored->getIdGenerator().getMaxValue(), given);
  EXPECT_EQ(b.cells.size(), 0u);  // lists are gathered by the run
  // A damaged record is refused.
  std::string text = after.str();
  text.replace(text.find("$VERTEXIDS$"), 11, "$VERTEXIDZ$");
  DGAnalysis c;
  std::istringstream bad(text);
  testing::internal::CaptureStdout();
  EXPECT_THROW(c.read(bad, problemSetUps()), std::string);
  testing::internal::GetCapturedStdout();
  for (DGSensor *sensor : c.sensors) delete sensor;
  std::remove("t.msh");
  std::remove("topo.dat");
  std::remove("integ_level.dat");
  EXPECT_EQ(chdir(cwd), 0);
  rmdir(dir);
}

// Resident pages once the idle pool slabs and the heap's free tops are given
// back: idle slabs are only marked reclaimable, so without this their pages
// leave the count whenever the machine happens to run short of memory.
long residentPages() {
  KORA::poolTrim();
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident;
}

// AddressSanitizer keeps freed memory in quarantine: resident memory grows
// under it whatever the code does.
TEST(Refinement, RepeatedCyclesDoNotGrowMemory) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "resident memory is not measurable under AddressSanitizer";
  LinearGrid s(30, 30, false, 1);
  auto cycle = [&] {
    s.setAll(1);
    s.refine();
    s.setAll(0);
    s.refine();
  };
  // The heap settles over the first cycles (the cells' arrays move into the
  // analysis's store at each one, and the block pools take small pages until
  // they are large); growth is measured from there.
  for (int i = 0; i < 6; ++i) cycle();
  const std::size_t n0 = s.a.cells.size();
  const long after1 = residentPages();
  for (int i = 1; i < 20; ++i) cycle();
  EXPECT_EQ(s.a.cells.size(), n0);
  const long after20 = residentPages();
  RecordProperty("pagesAfterSettling", std::to_string(after1));
  RecordProperty("pagesAfterTwenty", std::to_string(after20));
  EXPECT_LE(after20, after1 + after1 / 20) << after1 << " pages after one cycle";
}

}  // namespace

// Interface cells kept through a hierarchical refinement (their sides did not
// change) hold, bit for bit, the points that a rebuild gives them; the faces
// that did change were rebuilt for their new sides.
TEST(HAdaptation, KeptFacesHoldWhatARebuildGives) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE(order);
    ShockTube st(24, order);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = 2;
    p.href.samplePeriodExportMesh = 0;
    const double dt = 0.05 * (1.0 / 24 / std::sqrt(2.0)) / (2 * order + 1) / 2.0;
    for (int k = 0; k < 3; ++k) {
      st.steps(5, dt);
      st.a.adaptH_newVersion(0);
      struct Point {
        double x[3], n[3], w;
        std::vector<double> L, R;
      };
      auto pointsOf = [](const DGBoundaryCell *b) {
        std::vector<Point> out;
        for (int i = 0; i < b->nbPtGauss(); ++i) {
          const ptGaussInfo *g = b->pt(i);
          const mPoint x = b->point(i);
          out.push_back({{x(0), x(1), x(2)}, {b->normal(i)(0), b->normal(i)(1), b->normal(i)(2)}, b->jacW(i),
                         g->fctsL.values(), g->fctsR.values()});
        }
        return out;
      };
      ASSERT_FALSE(st.a.boundaryCells.empty());
      for (DGBoundaryCell *b : st.a.boundaryCells) {
        const std::vector<Point> kept = pointsOf(b);
        const int rule = b->ruleOrder;
        b->check();
        const std::vector<Point> rebuilt = pointsOf(b);
        EXPECT_EQ(rule, b->ruleOrder);
        ASSERT_EQ(kept.size(), rebuilt.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
          for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(kept[i].x[c], rebuilt[i].x[c]);
            EXPECT_EQ(kept[i].n[c], rebuilt[i].n[c]);
          }
          EXPECT_EQ(kept[i].w, rebuilt[i].w);
          EXPECT_EQ(kept[i].L, rebuilt[i].L);
          EXPECT_EQ(kept[i].R, rebuilt[i].R);
        }
      }
    }
  }
}

// An adaptation that splits and merges nothing (no level allowed, or targets
// already met) keeps the lists as a gathering from the mesh makes them, with
// every leaf face's interface cell, its sides as a rebuild orders them and
// its tags cleared.
TEST(HAdaptation, AnAdaptationThatChangesNoLeafLeavesWhatARebuildGives) {
  struct Case {
    int maxLevel, adaptations;
  };
  for (const Case c : {Case{0, 2}, Case{1, 3}, Case{2, 3}}) {
    SCOPED_TRACE(c.maxLevel);
    ShockTube st(24, 2);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = c.maxLevel;
    p.href.samplePeriodExportMesh = 0;
    const double dt = 0.05 * (1.0 / 24 / std::sqrt(2.0)) / 5 / 2.0;
    st.steps(5, dt);
    for (int k = 0; k < c.adaptations; ++k) st.a.adaptH_newVersion(0);  // the later ones meet their targets
    const std::vector<DGCell *> cells = st.a.cells;
    const std::vector<DGBoundaryCell *> faces = st.a.boundaryCells;
    std::vector<std::pair<KORA::mEntity *, KORA::mEntity *>> sides;
    for (const DGBoundaryCell *b : faces) {
      EXPECT_EQ(b->leftTag + b->rightTag, 0);
      sides.emplace_back(b->left, b->right);
    }
    st.a.gatherCells();
    EXPECT_EQ(st.a.cells, cells);
    EXPECT_EQ(st.a.boundaryCells, faces);
    KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
    for (auto it = mesh->begin(1); it != mesh->end(1); ++it) EXPECT_NE(dgBoundaryCellOf(*it), nullptr);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      faces[f]->check();
      EXPECT_EQ(faces[f]->left, sides[f].first) << "face " << f;
      EXPECT_EQ(faces[f]->right, sides[f].second) << "face " << f;
    }
  }
}

// Hierarchical adaptations in a run (waves moving through the refined zone,
// cells split and merged at every one) leave the lists exactly as a
// gathering from the mesh makes them: the cells along the curve, the faces
// by their left cell and vertex ids, each face with the sides a rebuild
// gives it and the cells of those sides. On the squares the box of the
// cells' centres changes with most adaptations (every key with it), while
// most cells keep their order.
TEST(HAdaptation, ListsAfterEachAdaptationAreThoseOfAGathering) {
  struct Case {
    int nx, order, maxLevel, ny;
  };
  for (const Case c : {Case{40, 1, 2, 1}, Case{24, 2, 3, 1}, Case{32, 1, 2, 32}, Case{24, 1, 3, 24}}) {
    SCOPED_TRACE(c.nx);
    SCOPED_TRACE(c.ny);
    ShockTube st(c.nx, c.order, c.ny);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = c.maxLevel;
    p.href.samplePeriodExportMesh = 0;
    const double dt = 0.05 * (1.0 / c.nx / std::sqrt(2.0)) / (2 * c.order + 1) / 2.0;
    std::size_t changed = 0;
    for (int k = 0; k < 8; ++k) {
      SCOPED_TRACE(k);
      st.steps(6, dt);
      const std::vector<DGCell *> before = st.a.cells;
      st.a.adaptH_newVersion(0);
      if (st.a.cells != before) ++changed;
      const std::vector<DGCell *> cells = st.a.cells;
      const std::vector<DGBoundaryCell *> faces = st.a.boundaryCells;
      std::vector<std::pair<KORA::mEntity *, KORA::mEntity *>> sides;
      for (const DGBoundaryCell *b : faces) sides.emplace_back(b->left, b->right);
      // Each face hands out the cells of its own two elements.
      for (std::size_t f = 0; f < faces.size(); ++f) {
        DGCell *L = nullptr, *R = nullptr;
        faces[f]->sideCells(L, R);
        ASSERT_EQ(L, dgCellOf(faces[f]->left)) << "face " << f;
        ASSERT_EQ(R, faces[f]->right ? dgCellOf(faces[f]->right) : nullptr) << "face " << f;
      }
      st.a.gatherCells();
      ASSERT_EQ(st.a.cells, cells);
      ASSERT_EQ(st.a.boundaryCells, faces);
      for (std::size_t f = 0; f < faces.size(); ++f) {
        faces[f]->check();
        EXPECT_EQ(faces[f]->left, sides[f].first) << "face " << f;
        EXPECT_EQ(faces[f]->right, sides[f].second) << "face " << f;
      }
      // The cells lie in the store in list order.
      for (std::size_t i = 0; i + 1 < cells.size(); ++i)
        ASSERT_EQ(cells[i]->coef0 + cells[i]->dofs->nbValues(), cells[i + 1]->coef0);
    }
    EXPECT_GE(changed, 4u);
  }
}

// The smoothed targets after adaptations (the lists in the order they were
// made in) are the least levels at or above each cell's own target that
// differ by at most one across every face: t(c) = max over c' of
// (own(c') - faces between c and c'), found here by relaxing to the end.
// Checked with targets that jump by several levels.
TEST(HAdaptation, SmoothedTargetsAreTheLeastOneLevelSteps) {
  for (const int maxLevel : {2, 3}) {
    SCOPED_TRACE(maxLevel);
    ShockTube st(32, 1);
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = maxLevel;
    p.href.samplePeriodExportMesh = 0;
    const double dt = 0.05 * (1.0 / 32 / std::sqrt(2.0)) / 3 / 2.0;
    for (int k = 0; k < 3; ++k) {
      st.steps(6, dt);
      st.a.adaptH_newVersion(0);
    }
    st.steps(6, dt);
    // Deeper levels allowed from now on: the targets around the finest
    // cells jump by more than one and are smoothed across several cells.
    p.href.maxLevelOfRefinement = maxLevel + 2;
    DGAnalysis &a = st.a;
    const double t = Scope::param().state.t;
    a.computeSolutionsOnBothSides(t, false, -1, a.boundaryCells);
    a.zeroError();
    double maxError = 0.0, minError = 0.0;
    a.computeError(maxError, minError);
    std::map<const KORA::mEntity *, int> want;
    for (DGCell *c : a.cells) want[c->getEntity()] = a.getOptimumLevelOfRefinement(c, maxError);
    int top = 0;
    for (const auto &w : want) top = std::max(top, w.second);
    for (bool changed = true; changed;) {
      changed = false;
      for (const DGBoundaryCell *b : a.boundaryCells) {
        if (!b->right) continue;
        int &l = want[b->left], &r = want[b->right];
        if (l < r - 1) l = r - 1, changed = true;
        if (r < l - 1) r = l - 1, changed = true;
      }
    }
    a.computeLevelsOfRefinement(maxError);
    for (DGCell *c : a.cells) {
      EXPECT_EQ(targetLevel(c->getEntity(), a.optimumLevelTag), want[c->getEntity()]);
      c->getEntity()->deleteData(a.optimumLevelTag);
    }
    EXPECT_GT(top, 0);
  }
}

// An adaptation hands the faces' states it leaves (those of the current
// coefficients) to the next residual, which keeps them rather than summing
// them again: that residual is, bit for bit, one that sums every face's
// states afresh. A changed solution, a limiter after the adaptation or a
// split cell in between drop the handover; kept, they would give the states
// of the coefficients before.
TEST(HAdaptation, NextResidualKeepsTheAdaptationsFaceStatesOnlyWhileTheyHold) {
  struct Case {
    const char *name;
    bool limiter;   // the run's limiter runs at the end of the adaptation
    bool handed;    // the residual keeps the states
    std::function<void(ShockTube &)> between;
  };
  const Case cases[] = {
      {"nothing between", false, true, [](ShockTube &) {}},
      {"an update of every cell", false, false,
       [](ShockTube &st) {
         for (DGCell *c : st.a.cells) {
           std::vector<double> dU(c->dofs->nbValues());
           for (std::size_t i = 0; i < dU.size(); ++i) dU[i] = 1e-3 * (1.0 + static_cast<double>(i));
           c->advanceLevels(dU.data(), 0.0);
         }
       }},
      {"the limiter after the adaptation", true, false, [](ShockTube &) {}},
      {"a cell split", false, false,
       [](ShockTube &st) {
         // The cell on the left of the first face between two cells, so that
         // kept faces meet the new cells.
         DGCell *L = nullptr, *R = nullptr;
         for (DGBoundaryCell *b : st.a.boundaryCells) {
           b->sideCells(L, R);
           if (R) break;
         }
         ASSERT_NE(R, nullptr);
         setTargetLevel(L->getEntity(), st.a.optimumLevelTag,
                        GlobalParamManager::Instance()->mesh->getRefinementLevel(L->getEntity()) + 1);
         refineToTargets(st.a, 1.0);
         st.a.init(-1, 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ShockTube st(24, 1);
    GlobalParamManager *ctx = GlobalParamManager::Instance();
    DGParameters &p = Scope::param();
    p.href.doWe = 1;
    p.href.maxLevelOfRefinement = 2;
    p.href.samplePeriodExportMesh = 0;
    const double dt = 0.05 * (1.0 / 24 / std::sqrt(2.0)) / 3.0 / 2.0;
    st.steps(5, dt);
    std::unique_ptr<DGLimiter> limiter(ctx->limiter);
    if (!c.limiter) ctx->limiter = nullptr;
    // Two adaptations: the second meets cells the first split, merges some
    // and keeps faces between unchanged cells.
    st.a.adaptH_newVersion(0);
    st.steps(5, dt);
    const std::size_t before = st.a.cells.size();
    st.a.adaptH_newVersion(0);
    EXPECT_NE(st.a.cells.size(), before);
    ctx->limiter = nullptr;
    c.between(st);
    const unsigned long handed = dgFaceStatesHanded;
    st.a.cSpatialOperator(p.state.t, -1, st.a.cells, st.a.boundaryCells);
    EXPECT_EQ(dgFaceStatesHanded - handed, c.handed ? st.a.boundaryCells.size() : 0u);
    std::vector<std::vector<double>> kept;
    for (const DGCell *cell : st.a.cells) kept.emplace_back(cell->rhs.begin(), cell->rhs.end());
    st.a.cSpatialOperator(p.state.t, -1, st.a.cells, st.a.boundaryCells);
    EXPECT_EQ(dgFaceStatesHanded, handed + (c.handed ? st.a.boundaryCells.size() : 0u));
    std::size_t differ = 0;
    for (std::size_t i = 0; i < st.a.cells.size(); ++i) differ += kept[i] != std::vector<double>(st.a.cells[i]->rhs.begin(), st.a.cells[i]->rhs.end());
    EXPECT_EQ(differ, 0u);
    ctx->limiter = limiter.release();
  }
}
