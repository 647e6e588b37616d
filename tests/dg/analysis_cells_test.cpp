// Cell creation, the lists of the analysis, degrees of freedom and point
// evaluation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FunctionSpace.h"
#include "Octree.h"
#include "ParticleTracker.h"
#include "ParUtil.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"
#include "analysis_testlaw.h"
#include "mPrism.h"
#include "mVertex.h"

using namespace antest;

namespace {

LambdaField &constantField() {
  static LambdaField f([](const mPoint &, double, double *u) {
    for (int i = 0; i < 4; ++i) u[i] = 1.0 + i;
  }, 0);
  return f;
}

// The count of degrees of freedom (the first column of every progress line
// and of DG.log) was summed in an int: past 2^31 coefficients, within reach
// of a machine with some 50 GB for the three coefficient levels, it wrapped
// to a negative count. Sizes by hand: 4096 fields (a discrete-velocity law of
// 16^3 velocity nodes) on 100000 tetrahedra of order 3 (20 functions) make
// 8192000000; five fields on a million hexahedra of order 8 (729 functions)
// 3645000000; cells of several orders add up.
TEST(AnalysisCells, DegreesOfFreedomAreCountedBeyondTheIntRange) {
  const struct {
    int fields;
    std::vector<int> sizes;  // basis functions per cell
    long long expected;
  } cases[] = {
      {4096, std::vector<int>(100000, 20), 8192000000LL},
      {5, std::vector<int>(1000000, 729), 3645000000LL},
      {1, {1, 3, 6, 10}, 20},
      {7, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DGAnalysis::dofCount(c.fields, c.sizes, [](int size) { return size; }), c.expected);
  }
}

TEST(AnalysisCells, InitOnTwoTriangles) {
  // The face states are kept for the passes that read them after the
  // residual (here the local time levels); a run with no such pass keeps none.
  for (const bool readers : {true, false}) {
    SCOPED_TRACE(readers ? "face states read" : "face states not read");
    ContextScope scope(new SpeedLaw(4, &constantField()), grid2d(1, 1, false));
    if (readers) ContextScope::param().time.nbSub = 2;
    KORA::ParUtil::Instance()->setVerbosity(0);
    DGAnalysis a;
    EXPECT_EQ(a.nbrDofs(), 0);
    testing::internal::CaptureStdout();
    a.init(1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Creating Cells ...\nCreating  Boundary Cells ...\nComputing Initial Solution ...\n");
    ASSERT_EQ(a.cells.size(), 2u);
    ASSERT_EQ(a.boundaryCells.size(), 5u);
    int onBoundary = 0;
    for (const DGBoundaryCell *f : a.boundaryCells) onBoundary += f->right ? 0 : 1;
    EXPECT_EQ(onBoundary, 4);
    EXPECT_EQ(a.nbrDofs(), 24);  // 4 fields x 3 functions x 2 cells
    // The constant initial field is projected exactly, and the face states hold it.
    for (const DGCell *c : a.cells) {
      EXPECT_EQ(c->getFunctionSpace()->size(), 3);
      for (int f = 0; f < 4; ++f) EXPECT_NEAR(c->theMean(f), 1.0 + f, 1e-14);
    }
    for (const DGBoundaryCell *f : a.boundaryCells)
      for (int gk = 0; gk < f->nbPtGauss(); ++gk) {
        if (!readers) {
          EXPECT_EQ(f->UL(gk), nullptr);
          EXPECT_EQ(f->UR(gk), nullptr);
          continue;
        }
        ASSERT_NE(f->UL(gk), nullptr);
        EXPECT_NEAR(f->UL(gk)[3], 4.0, 1e-14);
        EXPECT_EQ(f->UR(gk) != nullptr, f->right != nullptr);
      }
  }
}

TEST(AnalysisCells, RebuildKeepsCellsAndResetsFaceLevels) {
  ContextScope scope(new SpeedLaw(1, &constantField()), grid2d(2, 2, false));
  DGAnalysis a;
  a.init(1, 1);
  const DGCellList before = a.cells;
  const DGBoundaryCellList facesBefore = a.boundaryCells;
  for (DGBoundaryCell *f : a.boundaryCells) f->leftTag = f->rightTag = 3;
  testing::internal::CaptureStdout();
  a.init(-1, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(a.cells, before);
  EXPECT_EQ(a.boundaryCells, facesBefore);  // the same interface cells, checked again
  for (const DGBoundaryCell *f : a.boundaryCells) {
    EXPECT_EQ(f->leftTag, 0);
    EXPECT_EQ(f->rightTag, 0);
  }
  // addBoundaryCell hands back the face's own interface cell.
  mEntity *face = a.boundaryCells[0]->getEntity();
  EXPECT_EQ(a.addBoundaryCell(face), a.boundaryCells[0]);
  // addCell replaces the element's cell; gatherCells then lists the new one.
  mEntity *element = a.cells[0]->getEntity();
  DGCell *fresh = a.addCell(element, 2);
  EXPECT_EQ(dgCellOf(element), fresh);
  EXPECT_EQ(fresh->getFunctionSpace()->order(), 2);
  a.gatherCells();
  EXPECT_EQ(std::count(a.cells.begin(), a.cells.end(), fresh), 1);
  EXPECT_EQ(a.cells.size(), before.size());
  // An element without a cell is skipped.
  element->deleteFastData();
  a.gatherCells();
  EXPECT_EQ(a.cells.size(), before.size() - 1);
}

// Every face hands out the cells of its two sides, right after the set-up
// and after one side's cell was replaced (the face is not checked again), on
// triangles and on tetrahedra.
TEST(AnalysisCells, FacesHandOutTheirSidesCellsAlsoAfterOneIsReplaced) {
  for (const int dim : {2, 3}) {
    ContextScope scope(new SpeedLaw(1, &constantField()), dim == 2 ? grid2d(2, 2, false) : grid3d(2));
    DGAnalysis a;
    a.init(1, 1);
    const auto expectSides = [&](const char *when) {
      int interior = 0;
      for (const DGBoundaryCell *f : a.boundaryCells) {
        DGCell *L = nullptr, *R = nullptr;
        f->sideCells(L, R);
        ASSERT_NE(L, nullptr) << when;
        EXPECT_EQ(L, dgCellOf(f->left)) << when;
        EXPECT_EQ(L->getEntity(), f->left) << when;
        EXPECT_EQ(R, f->right ? dgCellOf(f->right) : nullptr) << when;
        if (R) {
          EXPECT_EQ(R->getEntity(), f->right) << when;
          ++interior;
        }
      }
      EXPECT_GT(interior, 0) << when;
    };
    expectSides("after the set-up");
    // An element with a side on each kind of face: its cell is made anew.
    mEntity *element = a.cells[a.cells.size() / 2]->getEntity();
    DGCell *fresh = a.addCell(element, 2);
    expectSides("after a cell was replaced");
    int seen = 0;
    for (const DGBoundaryCell *f : a.boundaryCells) {
      DGCell *L, *R;
      f->sideCells(L, R);
      seen += (L == fresh) + (R == fresh);
    }
    EXPECT_EQ(seen, dim + 1) << "every face of the element sees its new cell";
  }
}

TEST(AnalysisCells, CleanCellsFiltersBothListsInOppositeSenses) {
  ContextScope scope(new SpeedLaw(1, &constantField()), grid2d(2, 1, true));
  DGAnalysis a;
  a.init(0, 0);
  a.cells[0]->setTag(2);
  a.cells[1]->setTag(1);
  a.tagBoundaryCells(true, 5);
  a.cleanCells(2);
  ASSERT_EQ(a.cells.size(), 1u);
  EXPECT_EQ(a.cells[0]->getTag(), 1);
  // Kept: the faces touching level 2 (three boundary faces and the shared one).
  EXPECT_EQ(a.boundaryCells.size(), 4u);
  for (const DGBoundaryCell *f : a.boundaryCells) EXPECT_TRUE(f->leftTag == 2 || f->rightTag == 2);
  a.cleanCells(7);
  EXPECT_EQ(a.cells.size(), 1u);
  EXPECT_TRUE(a.boundaryCells.empty());
}

TEST(AnalysisCells, CellsOfOneKindAndOrderShareOneSpaceThatKeepsItsOrder) {
  {
    ContextScope scope(new SpeedLaw(4, &constantField()), grid2d(1, 1, false));
    KORA::ParUtil::Instance()->setVerbosity(0);
    DGAnalysis a;
    testing::internal::CaptureStdout();
    a.init(1, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(a.cells.size(), 2u);
    DGCell *first = a.cells[0], *second = a.cells[1];
    FunctionSpace *p1 = sharedFunctionSpace(mEntity::TRI, 1);
    ASSERT_NE(p1, nullptr);
    EXPECT_TRUE(p1->shared());
    EXPECT_EQ(first->getFunctionSpace(), p1);
    EXPECT_EQ(second->getFunctionSpace(), p1);
    // One cell going to order 2 takes the shared space of that order; the
    // other keeps order 1 (3 functions) and its mean.
    first->restoreOrder(2);
    EXPECT_EQ(first->getFunctionSpace(), sharedFunctionSpace(mEntity::TRI, 2));
    EXPECT_EQ(first->getFunctionSpace()->size(), 6);
    EXPECT_EQ(second->getFunctionSpace(), p1);
    EXPECT_EQ(p1->order(), 1);
    EXPECT_EQ(second->getFunctionSpace()->size(), 3);
    EXPECT_NEAR(second->theMean(3), 4.0, 1e-14);
    // An order beyond the data is refused and the cell keeps its space.
    EXPECT_THROW(first->restoreOrder(13), std::string);
    EXPECT_EQ(first->getFunctionSpace(), sharedFunctionSpace(mEntity::TRI, 2));
  }
  // The cells are gone, the shared spaces stay whole.
  const struct {
    int kind, order, size;
  } kept[] = {{mEntity::TRI, 1, 3}, {mEntity::TRI, 2, 6}, {mEntity::QUAD, 2, 9}, {mEntity::TET, 2, 10},
              {mEntity::HEX, 1, 8}};
  for (const auto &k : kept) {
    FunctionSpace *s = sharedFunctionSpace(k.kind, k.order);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, sharedFunctionSpace(k.kind, k.order));
    EXPECT_EQ(s->order(), k.order);
    EXPECT_EQ(s->size(), k.size);
    // A change of order would change every cell that refers to it.
    EXPECT_THROW(s->setOrder(k.order + 1), std::string);
    EXPECT_EQ(s->order(), k.order);
  }
  EXPECT_EQ(sharedFunctionSpace(mEntity::PRISM, 1), nullptr);
  try {
    sharedFunctionSpace(mEntity::TET, 9);
    ADD_FAILURE() << "order 9 on tetrahedra was accepted";
  } catch (const std::string &msg) {
    EXPECT_NE(msg.find("(orders 0 to 8)"), std::string::npos) << msg;
  }
}

TEST(AnalysisCells, CellKindFollowsTheLawAndUnsupportedElementsAreRefused) {
  {
    static LambdaField zero([](const mPoint &, double, double *u) { u[0] = u[1] = u[2] = 0.0; }, 0);
    testing::internal::CaptureStdout();
    ContextScope scope(new advectionDiffusion(&zero, &zero, nullptr, nullptr, 1.0), grid2d(1, 1, false));
    testing::internal::GetCapturedStdout();
    DGAnalysis a;
    a.init(1, 0);
    for (const DGCell *c : a.cells) EXPECT_NE(dynamic_cast<const DGAnyViscousCell *>(c), nullptr);
  }
  {
    mMesh *m = new mMesh(0);
    KORA::gEntity *g = m->getGEntity(1, 3);
    const double xyz[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    for (int i = 0; i < 6; ++i) m->createVertex(i + 1, xyz[i][0], xyz[i][1], xyz[i][2], g);
    mEntity *prism = m->createPrismWithVertices(1, 2, 3, 4, 5, 6, g);
    ContextScope scope(new SpeedLaw(1, &constantField()), m);
    DGAnalysis a;
    try {
      a.addCell(prism, 1);
      FAIL() << "a prism has no function space";
    } catch (const std::string &msg) {
      EXPECT_NE(msg.find("prism"), std::string::npos) << msg;
    }
    EXPECT_EQ(prism->getFastData(), nullptr);
  }
}

struct Call {
  int who, dim, iteration;
  double t;
  DGAnalysis *analysis;
};

class RecordingTracker : public ParticleTracker {
public:
  RecordingTracker(int id, std::vector<Call> *log) : id(id), log(log) {}
  void eval(DGAnalysis *a, int dim, int iteration, double t) override {
    log->push_back({id, dim, iteration, t, a});
  }

private:
  int id;
  std::vector<Call> *log;
};

TEST(AnalysisCells, TrackersInOrderAndDestructionLeavesCellsAttached) {
  ContextScope scope(new SpeedLaw(1, &constantField()), grid2d(2, 2, false));
  scope.param().state.t = 1.5;
  std::vector<Call> log;
  RecordingTracker first(1, &log), second(2, &log);
  mEntity *element = nullptr;
  {
    DGAnalysis a;
    a.init(1, 1);
    element = a.cells[0]->getEntity();
    a.evalTrackers(3);  // no tracker yet: nothing
    EXPECT_TRUE(log.empty());
    a.addTracker(&first);
    a.addTracker(&second);
    a.evalTrackers(7);
    ASSERT_EQ(log.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(log[i].who, i + 1);
      EXPECT_EQ(log[i].dim, 2);
      EXPECT_EQ(log[i].iteration, 7);
      EXPECT_EQ(log[i].t, 1.5);
      EXPECT_EQ(log[i].analysis, &a);
    }
  }
  // The cells belong to the mesh, not to the analysis.
  ASSERT_NE(dgCellOf(element), nullptr);
  EXPECT_EQ(dgCellOf(element)->getEntity(), element);
}

// ---------------------------------------------------------------------------
// Point evaluation

double linear(const mPoint &p) { return 0.5 + 2.0 * p.x() - 3.0 * p.y(); }

TEST(AnalysisPointEvaluation, InsideAndOutsideTheMesh) {
  static LambdaField field([](const mPoint &p, double, double *u) { u[0] = linear(p); }, 1);
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1; a[1] = a[2] = 0; }, 0);
  ContextScope scope(new ScalarLaw(&field, &velocity, nullptr), grid2d(4, 3, false, wavy));
  DGAnalysis a;
  a.init(1, 1);
  EXPECT_EQ(a.octree, nullptr);
  const mPoint points[] = {mPoint(0.31, 0.42, 0), mPoint(0.9, 0.05, 0), mPoint(0.02, 0.97, 0)};
  KORA::Octree *built = nullptr;
  for (const mPoint &p : points) {
    double value = 0, u = 9, v = 9, w = 9;
    mVector grad;
    mEntity *e = a.eval(p, &value, u, v, w, nullptr, &grad);
    ASSERT_NE(e, nullptr);
    if (!built) built = a.octree;
    EXPECT_EQ(a.octree, built);  // built once, then reused
    EXPECT_NEAR(value, linear(p), 1e-12);
    EXPECT_NEAR(grad.x(), 2.0, 1e-10);
    EXPECT_NEAR(grad.y(), -3.0, 1e-10);
    double x, y, z;
    dgCellOf(e)->getMapping()->eval(u, v, w, x, y, z);
    EXPECT_NEAR(x, p.x(), 1e-9);
    EXPECT_NEAR(y, p.y(), 1e-9);
    double again = 0;
    EXPECT_EQ(a.eval(p, &again, nullptr, nullptr), e);
    EXPECT_EQ(again, value);
  }
  // Outside: null, the marker value, nothing else written.
  double value = 0, u = 7, v = 7, w = 7;
  mVector grad(5, 5, 5);
  EXPECT_EQ(a.eval(mPoint(1.5, 0.5, 0), &value, u, v, w, nullptr, &grad), nullptr);
  EXPECT_EQ(value, -1.0e24);
  EXPECT_EQ(u, 7);
  EXPECT_EQ(grad.x(), 5);
  double avg = 3;
  EXPECT_EQ(a.evalavg(mPoint(-0.2, 0.5, 0), &avg), nullptr);
  EXPECT_EQ(avg, 3);
}

// A point on sides shared by elements lies in each of them. The element
// given for it is, of those, the one whose vertex ids (sorted) come first,
// worked out by hand on 2 x 2 grids of the unit square, vertex (i, j) with
// id 1 + i + 3 j: of squares, and of triangles (squares (i + j) even cut
// from (i, j) to (i + 1, j + 1), the others from (i + 1, j) to (i, j + 1)).
// It is that element whatever was searched before: a search that found
// another element last must not keep it (as a restart, whose mesh walks in
// another order, would not).
TEST(AnalysisPointEvaluation, APointOnSharedSidesGetsOneElementWhateverWasSearchedBefore) {
  struct Case {
    bool quads;
    const char *where;
    mPoint p;
    std::vector<mPoint> expected;  // the corners of the element expected
  };
  const Case cases[] = {
      // y = 0.5: below {1, 4, 5}, above {4, 5, 7}.
      {false, "horizontal side", mPoint(0.25, 0.5, 0), {mPoint(0, 0, 0), mPoint(0.5, 0.5, 0), mPoint(0, 0.5, 0)}},
      // x = 0.5: left {1, 2, 5}, right {2, 3, 5}.
      {false, "vertical side", mPoint(0.5, 0.25, 0), {mPoint(0, 0, 0), mPoint(0.5, 0, 0), mPoint(0.5, 0.5, 0)}},
      // The cut y = x of square (0, 0): below {1, 2, 5}, above {1, 4, 5}.
      {false, "diagonal side", mPoint(0.25, 0.25, 0), {mPoint(0, 0, 0), mPoint(0.5, 0, 0), mPoint(0.5, 0.5, 0)}},
      // The centre, vertex 5 of eight triangles: {1, 2, 5} {1, 4, 5} {2, 3, 5}
      // {3, 5, 6} {4, 5, 7} {5, 7, 8} {5, 6, 9} {5, 8, 9}.
      {false, "vertex of triangles", mPoint(0.5, 0.5, 0), {mPoint(0, 0, 0), mPoint(0.5, 0, 0), mPoint(0.5, 0.5, 0)}},
      // x = 0.5 between {4, 5, 7, 8} and {5, 6, 8, 9}.
      {true, "side of squares", mPoint(0.5, 0.75, 0),
       {mPoint(0, 0.5, 0), mPoint(0.5, 0.5, 0), mPoint(0.5, 1, 0), mPoint(0, 1, 0)}},
      // The centre, vertex of {1, 2, 4, 5} {2, 3, 5, 6} {4, 5, 7, 8} {5, 6, 8, 9}.
      {true, "vertex of squares", mPoint(0.5, 0.5, 0),
       {mPoint(0, 0, 0), mPoint(0.5, 0, 0), mPoint(0.5, 0.5, 0), mPoint(0, 0.5, 0)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.where);
    ContextScope scope(new SpeedLaw(1, &constantField()), grid2d(2, 2, c.quads));
    DGAnalysis a;
    a.init(1, 1);
    mMesh *m = GlobalParamManager::Instance()->mesh;
    mEntity *expected = nullptr;
    for (auto it = m->begin(2); it != m->end(2); ++it) {
      const int n = (*it)->size(0);
      int matched = 0;
      for (int k = 0; k < n; ++k) {
        const mPoint v = static_cast<KORA::mVertex *>((*it)->get(0, k))->point();
        for (const mPoint &e : c.expected)
          if (std::fabs(v.x() - e.x()) + std::fabs(v.y() - e.y()) < 1e-12) ++matched;
      }
      if (n == static_cast<int>(c.expected.size()) && matched == n) expected = *it;
    }
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(a.search(c.p), expected);
    for (auto it = m->begin(2); it != m->end(2); ++it) {
      const int n = (*it)->size(0);
      mPoint centre(0, 0, 0);
      for (int k = 0; k < n; ++k)
        centre = centre + static_cast<KORA::mVertex *>((*it)->get(0, k))->point() * (1.0 / n);
      ASSERT_EQ(a.search(centre), *it);
      EXPECT_EQ(a.search(c.p), expected);
      // The value there is that element's.
      double value = 0, u, v, w;
      EXPECT_EQ(a.eval(c.p, &value, u, v, w, nullptr, nullptr), expected);
    }
  }
}

TEST(AnalysisPointEvaluation, CellMeansOfTheCurrentOrPreviousLevel) {
  ContextScope scope(new SpeedLaw(1, &constantField()), grid2d(2, 2, true));
  DGAnalysis a;
  a.init(1, 1);
  const mPoint p(0.3, 0.6, 0);
  double mean = 0;
  mEntity *e = a.evalavg(p, &mean);
  ASSERT_NE(e, nullptr);
  DGCell *c = dgCellOf(e);
  EXPECT_EQ(c->dofs->t, c->dofs->tprev);  // right after the projection
  EXPECT_NEAR(mean, 1.0, 1e-14);
  // After an update the previous level is reported.
  std::fill(c->rhs.begin(), c->rhs.end(), 0.0);
  c->rhs[0] = 1.0;
  a.forwardEuler(0.25, a.cells, -1);
  EXPECT_NE(c->theMean(0), 1.0);
  EXPECT_EQ(a.evalavg(p, &mean), e);
  EXPECT_NEAR(mean, 1.0, 1e-14);
  // No cell on the element: null.
  e->deleteFastData();
  mean = 8;
  EXPECT_EQ(a.evalavg(p, &mean), nullptr);
  EXPECT_EQ(mean, 8);
  a.gatherCells();
}

}  // namespace
