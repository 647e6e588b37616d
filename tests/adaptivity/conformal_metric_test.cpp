// The metric field of the conformal adaptation: nodal tensors handed to the
// field (row order, zero rows, vertices without one), the field built from a
// DG solution with the recovery data removed afterwards, and the removal of
// the "_size" data; the driver on a small square: remeshing, transfer,
// clean-up, and the field released when the adaptation fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../common/temp_dir.h"
#include "DGAdaptation.h"
#include "DGAnalysisPasses.h"
#include "DGConformal.h"
#include "DGErrorEstimators.h"
#include "DGNodalRecovery.h"
#include "KORA_Util.h"
#include "limit_fixture.h"
#include "mTensor2.h"
#include "mVertex.h"
#include "metricField.h"

using namespace lt;
using KORA::mTensor2;

namespace {

constexpr unsigned int kTag = 778001;

// The vertices of a grid in the mesh's order.
std::vector<mEntity *> vertices(mMesh *m) {
  std::vector<mEntity *> out;
  for (auto it = m->begin(0); it != m->end(0); ++it) out.push_back(*it);
  return out;
}

TEST(ConformalMetric, NodalTensorsBecomeMetrics) {
  Scope scope(new TestLaw(1), grid(2, 1, 1.0, 1.0, false));
  mMesh *mesh = GlobalParamManager::Instance()->mesh;
  const std::vector<mEntity *> v = vertices(mesh);
  ASSERT_EQ(v.size(), 6u);
  struct Case {
    mVector rows[3];
    double h[3];        // expected sizes, ascending
    mVector e[3];       // expected directions (up to sign)
  };
  const double hmax = 0.7;
  const Case cases[] = {
      // Rows in any order: the field sorts them by size.
      {{mVector(0, 2, 0), mVector(0.5, 0, 0), mVector(0, 0, 3)},
       {0.5, 2, 3},
       {mVector(1, 0, 0), mVector(0, 1, 0), mVector(0, 0, 1)}},
      // A zero row takes the direction left over and the vertex's largest
      // size (two equal sizes: any frame of their plane).
      {{mVector(0.4, 0, 0), mVector(0, 0, 0), mVector(0, 0, 1)},
       {0.4, 1, 1},
       {mVector(1, 0, 0), mVector(0, 0, 0), mVector(0, 0, 0)}},
      // Two zero rows: the directions are completed orthogonally.
      {{mVector(0, 0.6, 0.8), mVector(0, 0, 0), mVector(0, 0, 0)},
       {1, 1, 1},
       {mVector(0, 0.6, 0.8), mVector(0, 0, 0), mVector(0, 0, 0)}},
      // No row at all: isotropic hmax.
      {{mVector(0, 0, 0), mVector(0, 0, 0), mVector(0, 0, 0)},
       {hmax, hmax, hmax},
       {mVector(0, 0, 0), mVector(0, 0, 0), mVector(0, 0, 0)}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    v[i]->attachTensor(kTag, mTensor2(cases[i].rows[0], cases[i].rows[1], cases[i].rows[2]));
  metricField field(mesh);
  setMetricsFromNodalTensors(field, kTag, hmax);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const metric *m = field.getMetric(v[i]);
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m->h[k], cases[i].h[k], 1e-14);
      const mVector e(m->e[k][0], m->e[k][1], m->e[k][2]);
      EXPECT_NEAR(e.length(), 1.0, 1e-14);
      if (cases[i].e[k].length() > 0) {
        EXPECT_NEAR(std::fabs(e * cases[i].e[k]), 1.0, 1e-14);
      }
      for (int j = 0; j < k; ++j)
        EXPECT_NEAR(e * mVector(m->e[j][0], m->e[j][1], m->e[j][2]), 0.0, 1e-14);
    }
  }
  // Vertices without a tensor get no metric.
  EXPECT_EQ(field.getMetric(v[4]), nullptr);
  EXPECT_EQ(field.getMetric(v[5]), nullptr);
  unBuildNodalData(kTag);
}

// A grid of the unit square whose boundary vertices lie on the model: the
// corners on model vertices, the others on the model edges of their sides,
// so that the remesher keeps the square.
mMesh *squareWithModel(int n) {
  mMesh *m = grid(n, n, 1.0 / n, 1.0 / n, false);
  for (auto it = m->begin(0); it != m->end(0); ++it) {
    const mPoint p = static_cast<KORA::mVertex *>(*it)->point();
    const bool left = p.x() < 1e-12, right = p.x() > 1 - 1e-12;
    const bool bottom = p.y() < 1e-12, top = p.y() > 1 - 1e-12;
    if ((left || right) && (bottom || top))
      (*it)->classify(m->getGEntity(1000 + (left ? 0 : 1) + (bottom ? 0 : 2), 0));
    else if (bottom || right || top || left)
      (*it)->classify(m->getGEntity(bottom ? 1 : right ? 2 : top ? 3 : 4, 1));
  }
  return m;
}

// A density step at x = 0.5 on the unit square, order 1.
struct Step {
  Field field{[](const mPoint &p, double *U) { U[0] = p.x() < 0.5 ? 1.0 : 0.125; }, 1};
  Scope scope;
  DGAnalysis a;
  mMesh *mesh;
  explicit Step(int n) : scope(new TestLaw(1, &field), squareWithModel(n)) {
    mesh = GlobalParamManager::Instance()->mesh;
    DGParameters &p = Scope::param();
    p.href.minCellSize = 0.02;
    p.href.maxCellSize = 0.25;
    p.href.maxLevelOfRefinement = 2;
    p.general.alpha = 0.04;
    a.init(1, 1);
  }
  bool carriesRecoveryData() const {
    for (auto it = mesh->begin(0); it != mesh->end(0); ++it)
      for (unsigned int tag : {kNodalGradientTag, kNodalHessianTag, kNodalMetricTag})
        if ((*it)->getData(tag)) return true;
    return false;
  }
};

TEST(ConformalMetric, FieldFromTheSolutionAndTargets) {
  Step s(8);
  // Elements on the front ask for the deepest level.
  for (DGCell *c : s.a.cells)
    if (std::fabs(centre(c).x() - 0.5) < 0.1) setTargetLevel(c->getEntity(), s.a.optimumLevelTag, 2);
  metricField field(s.mesh);
  testing::internal::CaptureStdout();
  s.a.computeErrorAndSizeField(&field);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "eps =  4.00000E-02\n");
  EXPECT_FALSE(s.carriesRecoveryData());
  int front = 0, far = 0;
  for (auto it = s.mesh->begin(0); it != s.mesh->end(0); ++it) {
    const metric *m = field.getMetric(*it);
    ASSERT_NE(m, nullptr);
    const double x = static_cast<KORA::mVertex *>(*it)->point().x();
    KORA::mAdjacencyContainer around;
    (*it)->getHigherOrderUpward(2, around);
    bool deep = false, level0 = true;
    for (int i = 0; i < around.size(); ++i) {
      const int t = targetLevel(around[i], s.a.optimumLevelTag);
      deep = deep || t == 2;
      level0 = level0 && t == 0;
    }
    if (deep && std::fabs(x - 0.5) < 1e-12) {
      // On the front: the smallest size, across the front (mostly along x:
      // the gradient of the means of a triangulated grid leans a little).
      ++front;
      EXPECT_NEAR(m->h[0], 0.02, 1e-15);
      EXPECT_GT(std::fabs(m->e[0][0]), 0.75) << x;
    }
    if (level0) {
      ++far;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->h[k], 0.25, 1e-15);
    }
  }
  EXPECT_EQ(front, 9);
  EXPECT_GT(far, 20);
}

TEST(ConformalMetric, UniformStateGetsTheLargestSizeEverywhere) {
  Field uniform{[](const mPoint &, double *U) { U[0] = 0.7; }, 0};
  Scope scope(new TestLaw(1, &uniform), grid(4, 4, 0.25, 0.25, false));
  Scope::param().href.maxCellSize = 0.5;
  Scope::param().href.minCellSize = 0.1;
  DGAnalysis a;
  a.init(2, 1);
  mMesh *mesh = GlobalParamManager::Instance()->mesh;
  metricField field(mesh);
  testing::internal::CaptureStdout();
  a.computeErrorAndSizeField(&field);
  testing::internal::GetCapturedStdout();
  for (auto it = mesh->begin(0); it != mesh->end(0); ++it) {
    const metric *m = field.getMetric(*it);
    ASSERT_NE(m, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m->h[k], 0.5);
  }
}

// The gradient correction of the recovery (coefficient level 2 = K^-1 times
// the lifted residual) is that of a fresh correction on every cell, again and
// again: on the same cells, after some cells changed order, and in a new
// analysis of the same square sheared (the stiffness matrix changes with the
// shape; the new cells and elements may take the old ones' addresses).
namespace {
void expectFreshCorrection(DGAnalysis &a, mMesh *mesh, const char *when) {
  SCOPED_TRACE(when);
  metricField field(mesh);
  testing::internal::CaptureStdout();
  a.computeErrorAndSizeField(&field);
  testing::internal::GetCapturedStdout();
  int checked = 0;
  for (DGCell *c : a.cells) {
    DG_Dofs *d = c->getCoefficients();
    const int m = d->nbFields * d->nbFunctions;
    const std::vector<double> recovered(d->level(2), d->level(2) + m);
    ComputeHigherOrderGradientsCorrection{1, 2}(c);
    for (int k = 0; k < m; ++k) ASSERT_EQ(recovered[k], d->level(2)[k]) << "coefficient " << k;
    ++checked;
  }
  EXPECT_GT(checked, 0);
  a.cleanSizeField();
}
}  // namespace

TEST(ConformalMetric, RepeatedRecoveryCorrectsLikeAFreshCorrection) {
  for (double shear : {0.0, 0.5}) {
    Field field{[](const mPoint &p, double *U) { U[0] = p.x() < 0.5 ? 1.0 : 0.125; }, 1};
    Scope scope(new TestLaw(1, &field), squareWithModel(6));
    mMesh *mesh = GlobalParamManager::Instance()->mesh;
    for (auto it = mesh->begin(0); it != mesh->end(0); ++it) {
      auto *v = static_cast<KORA::mVertex *>(*it);
      const mPoint p = v->point();
      v->move(mPoint(p.x() + shear * p.y(), p.y(), 0.0));
    }
    DGParameters &p = Scope::param();
    p.href.minCellSize = 0.02;
    p.href.maxCellSize = 0.25;
    p.general.alpha = 0.04;
    DGAnalysis a;
    a.init(1, 1);
    expectFreshCorrection(a, mesh, "first");
    expectFreshCorrection(a, mesh, "same cells");
    int k = 0;
    for (auto it = mesh->begin(2); it != mesh->end(2); ++it)
      if (k++ % 3 == 0) a.modifyOrder(*it, 2);
    a.init(-1, 0);  // the lists and faces of the new cells, as after an adaptation
    expectFreshCorrection(a, mesh, "some of order 2");
  }
}

TEST(ConformalMetric, CleanSizeFieldRemovesVertexSizesOnly) {
  Scope scope(new TestLaw(1), grid(2, 2, 0.5, 0.5, false));
  mMesh *mesh = GlobalParamManager::Instance()->mesh;
  const unsigned int size = KORA::KORA_Util::Instance()->sizeId;
  for (auto it = mesh->begin(0); it != mesh->end(0); ++it) (*it)->attachDouble(size, 0.3);
  mEntity *face = *mesh->begin(2);
  face->attachDouble(size, 0.3);
  DGAnalysis a;
  a.cleanSizeField();
  for (auto it = mesh->begin(0); it != mesh->end(0); ++it) EXPECT_EQ((*it)->getData(size), nullptr);
  EXPECT_NE(face->getData(size), nullptr);
  a.cleanSizeField();  // nothing left to remove
  face->deleteData(size);
}

}  // namespace

// ---------------------------------------------------------------------------
// The driver

// Number of elements and integral of field 0 after one conformal adaptation
// of the step, with the lists rebuilt as the h-adaptation step does.
struct Adapted {
  std::size_t cells;
  double integral;
};

Adapted adaptStep(int argument) {
  Step s(8);
  for (DGCell *c : s.a.cells)
    if (std::fabs(centre(c).x() - 0.5) < 0.15) setTargetLevel(c->getEntity(), s.a.optimumLevelTag, 2);
  const double before = fieldIntegral(s.a.cells, 0);
  s.a.buildOctree();
  testing::internal::CaptureStdout();
  s.a.conformalAdaptation(argument);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.a.octree, nullptr);
  EXPECT_FALSE(s.carriesRecoveryData());
  const unsigned int size = KORA::KORA_Util::Instance()->sizeId;
  for (auto it = s.mesh->begin(0); it != s.mesh->end(0); ++it) EXPECT_EQ((*it)->getData(size), nullptr);
  for (auto it = s.mesh->begin(2); it != s.mesh->end(2); ++it) EXPECT_NE(dgCellOf(*it), nullptr);
  // The field's name is free again: a new field can be made.
  EXPECT_NO_THROW(metricField again(s.mesh));
  rebuildUpwardAdjacencies(*s.mesh, 2);
  s.a.init(-1, 0);
  EXPECT_GT(s.a.cells.size(), 128u);  // refined around the front
  const double after = fieldIntegral(s.a.cells, 0);
  EXPECT_NEAR(after, before, 1e-3 * before);
  // The solution's bounds are kept (no new extremum beyond the limiter's
  // reach: the means lie between the two states).
  for (DGCell *c : s.a.cells) {
    EXPECT_GT(c->theMean(0), 0.125 - 1e-3);
    EXPECT_LT(c->theMean(0), 1.0 + 1e-3);
  }
  return {s.a.cells.size(), after};
}

// The mass the conformal adaptation reports before and after remeshing is
// the integral of the first field. Where the mass matrix is not diagonal
// (the radius weight of axisymmetric coordinates, trapezoids) the modes above
// the constant one hold part of it: random coefficients, against the
// integral of the expansion by a rule far above the orders involved.
TEST(FieldIntegral, IsTheIntegralOfTheWholeExpansion) {
  struct Case {
    const char *what;
    bool axisymmetric;
    int order;
    mMesh *(*mesh)();
  } cases[] = {
      {"plane triangles, order 2", false, 2, [] { return grid(3, 3, 1.0 / 3, 1.0 / 3, false); }},
      {"plane trapezoids, order 1", false, 1, [] { return bentGrid(3, 3, 0.0, 0.6); }},
      {"axisymmetric triangles on the axis, order 1", true, 1,
       [] { return grid(3, 3, 1.0 / 3, 1.0 / 3, false); }},
      {"axisymmetric triangles on the axis, order 2", true, 2,
       [] { return grid(3, 3, 1.0 / 3, 1.0 / 3, false); }},
      {"axisymmetric squares off the axis, order 2", true, 2, [] { return bentGrid(3, 3, 0.5, 0.0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scope scope(new TestLaw(2), c.mesh());
    Scope::param().general.axi = c.axisymmetric ? 1 : 0;
    DGAnalysis a;
    a.init(c.order, 0);
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (DGCell *cell : a.cells)
      for (int i = 0; i < cell->dofs->nbValues(); ++i) cell->dofs->levels[0][i] = U(gen);
    for (int f = 0; f < 2; ++f) {
      double exact = 0.0, scale = 0.0;
      for (DGCell *cell : a.cells) {
        const double v = cellIntegral(cell, f, c.axisymmetric);
        exact += v;
        scale += std::fabs(v);
      }
      EXPECT_NEAR(fieldIntegral(a.cells, f), exact, 1e-14 * scale) << "field " << f;
    }
  }
}

TEST(ConformalDriver, RemeshesCarriesTheSolutionAndCleansUp) {
  // A folder of its own: the other adaptations of this binary's tests, run
  // at the same time, rewrite the view in theirs.
  dgtest::TempDir dir("conformal-driver");
  const Adapted a0 = adaptStep(0);
  const Adapted a1 = adaptStep(1);
  // The argument is not read.
  EXPECT_EQ(a0.cells, a1.cells);
  EXPECT_EQ(a0.integral, a1.integral);
  // The view of the field was written in the working folder.
  std::ifstream view("mField.pos");
  std::string first;
  std::getline(view, first);
  EXPECT_EQ(first, "View \"metric\" {");
}

TEST(ConformalDriver, FieldIsReleasedWhenTheAdaptationFails) {
  Step s(4);
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  ConservationLaw *law = ctx->law;
  ctx->law = nullptr;  // the metric construction stops with a text
  EXPECT_THROW(s.a.conformalAdaptation(0), std::string);
  ctx->law = law;
  EXPECT_FALSE(s.carriesRecoveryData());
  EXPECT_NO_THROW(metricField again(s.mesh));
}

TEST(ConformalDriver, QuadrilateralsAreRefused) {
  Field uniform{[](const mPoint &, double *U) { U[0] = 1.0; }, 0};
  Scope scope(new TestLaw(1, &uniform), grid(2, 2, 0.5, 0.5, true));
  DGAnalysis a;
  a.init(1, 1);
  EXPECT_FALSE(conformallyAdaptable(*GlobalParamManager::Instance()->mesh));
  EXPECT_THROW(a.conformalAdaptation(0), std::string);
  EXPECT_NO_THROW(metricField again(GlobalParamManager::Instance()->mesh));
}

// A whole conformal adaptation step as the run makes it: the interface cells
// of faces whose elements the remesh left alone are kept, and every face,
// kept or made, holds what a fresh set-up of the adapted mesh makes (the same
// points, weights and sides, and so the same residual to the bit).
TEST(ConformalDriver, KeptFacesMatchAFreshSetUp) {
  Step s(8);
  DGParameters &p = Scope::param();
  p.href.conforming = 1;
  p.general.error = 0.05;
  std::map<mEntity *, DGBoundaryCell *> before;
  for (DGBoundaryCell *b : s.a.boundaryCells) before[b->getEntity()] = b;
  GlobalParamManager::Instance()->estimator = new DGErrorEstimatorJump;  // the scope deletes it
  testing::internal::CaptureStdout();
  s.a.adaptH_newVersion(0);
  testing::internal::GetCapturedStdout();
  ASSERT_GT(s.a.cells.size(), 128u);  // refined around the front

  struct FacePoints {
    mEntity *left, *right;
    std::vector<double> values;  // point coordinates and weights
  };
  const auto pointsOf = [](const DGBoundaryCell *b) {
    FacePoints f{b->left, b->right, {}};
    for (int k = 0; k < b->nbPtGauss(); ++k) {
      const mPoint x = b->point(k);
      f.values.insert(f.values.end(), {x(0), x(1), x(2), b->jacW(k)});
    }
    return f;
  };
  const auto residual = [&s] {
    s.a.cSpatialOperator(Scope::param().state.t, -1, s.a.cells, s.a.boundaryCells);
    std::vector<double> r;
    for (DGCell *c : s.a.cells) r.insert(r.end(), c->rhs.begin(), c->rhs.end());
    return r;
  };
  int kept = 0, made = 0;
  std::vector<FacePoints> adapted;
  for (DGBoundaryCell *b : s.a.boundaryCells) {
    const auto it = before.find(b->getEntity());
    (it != before.end() && it->second == b ? kept : made) += 1;
    adapted.push_back(pointsOf(b));
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(made, 0);
  const std::vector<double> r0 = residual();

  for (DGBoundaryCell *b : s.a.boundaryCells) b->check();  // every face built afresh
  for (std::size_t i = 0; i < s.a.boundaryCells.size(); ++i) {
    const FacePoints fresh = pointsOf(s.a.boundaryCells[i]);
    EXPECT_EQ(fresh.left, adapted[i].left) << "face " << i;
    EXPECT_EQ(fresh.right, adapted[i].right) << "face " << i;
    EXPECT_EQ(fresh.values, adapted[i].values) << "face " << i;
  }
  EXPECT_EQ(residual(), r0);
}

// After a conformal adaptation step (no limiter) every face, kept or made,
// holds the states that a computation from the cells' coefficients gives, bit
// for bit: faces between cells the remesh left alone keep theirs, all others
// are computed anew.
TEST(ConformalDriver, FaceStatesAfterTheStepAreThoseOfTheCells) {
  Step s(8);
  DGParameters &p = Scope::param();
  p.href.conforming = 1;
  p.general.error = 0.05;
  ASSERT_EQ(GlobalParamManager::Instance()->limiter, nullptr);
  GlobalParamManager::Instance()->estimator = new DGErrorEstimatorJump;  // the scope deletes it
  testing::internal::CaptureStdout();
  s.a.adaptH_newVersion(0);
  testing::internal::GetCapturedStdout();
  ASSERT_GT(s.a.cells.size(), 128u);  // refined around the front

  const int n = GlobalParamManager::Instance()->law->nbFields();
  const auto statesOf = [n](DGBoundaryCell *b) {
    std::vector<double> out;
    for (int k = 0; k < b->nbPtGauss(); ++k) {
      out.insert(out.end(), b->UL(k), b->UL(k) + n);
      if (b->right) out.insert(out.end(), b->UR(k), b->UR(k) + n);
    }
    return out;
  };
  std::vector<std::vector<double>> adapted;
  for (DGBoundaryCell *b : s.a.boundaryCells) adapted.push_back(statesOf(b));
  s.a.computeSolutionsOnBothSides(p.state.t, false, -1, s.a.boundaryCells);
  int varying = 0;  // faces whose states are not one constant: the test sees them
  for (std::size_t i = 0; i < s.a.boundaryCells.size(); ++i) {
    const std::vector<double> fresh = statesOf(s.a.boundaryCells[i]);
    EXPECT_EQ(fresh, adapted[i]) << "face " << i;
    if (std::any_of(fresh.begin(), fresh.end(), [&](double v) { return v != fresh.front(); })) ++varying;
  }
  EXPECT_GT(varying, 0);
}

// After a remeshing the upward lists are rebuilt in the blocks they had: the
// edges' faces and the vertices' edges come out as a removal and a rebuild
// make them (the faces' and edges' table order), not in the order the local
// changes left, which differs.
TEST(ConformalDriver, UpwardListsRebuiltInPlaceAreThoseOfAFreshRebuild) {
  Step s(8);
  for (DGCell *c : s.a.cells)
    if (std::fabs(centre(c).x() - 0.5) < 0.15) setTargetLevel(c->getEntity(), s.a.optimumLevelTag, 2);
  testing::internal::CaptureStdout();
  s.a.conformalAdaptation(0);
  testing::internal::GetCapturedStdout();
  const auto lists = [&s] {
    std::vector<std::vector<KORA::mEntity *>> out;
    for (const auto &[from, to] : {std::pair{1, 2}, std::pair{0, 1}})
      for (auto it = s.mesh->beginall(from), last = s.mesh->endall(from); it != last; ++it) {
        std::vector<KORA::mEntity *> l;
        if ((*it)->isAdjacencyCreated(to))
          for (int i = 0; i < (*it)->size(to); ++i) l.push_back((*it)->get(to, i));
        else
          l.push_back(nullptr);  // absent, told apart from empty
        out.push_back(l);
      }
    return out;
  };
  const auto left = lists();
  rebuildUpwardAdjacencies(*s.mesh, 2, true);
  const auto inPlace = lists();
  rebuildUpwardAdjacencies(*s.mesh, 2, false);
  const auto fresh = lists();
  EXPECT_NE(left, fresh) << "the remeshing leaves some list in another order";
  EXPECT_EQ(inPlace, fresh);
  EXPECT_TRUE(s.mesh->upwardListsExact());
}
