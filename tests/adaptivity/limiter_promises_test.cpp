// What every limiter promises on fields it has no reason to touch: a linear
// field passes unchanged (the Barth limiters away from the domain boundary,
// whose cells lack neighbours on one side; the physical limiter everywhere;
// the moment limiters on rectangles, whichever way each square's reference
// axes run, and beside refined neighbours), and no limiter changes
// what a cell holds (its integral: on distorted cells the first coefficient
// is not the mean). Every element kind, straight and distorted cells, orders
// 1 to 3, and meshes with faces between refinement levels.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "../dg/analysis_fixture.h"
#include "DGAdaptation.h"
#include "DGErrorEstimators.h"
#include "DGLimiters.h"
#include "GaussIntegrator.h"
#include "LagrangeMapping.h"
#include "limit_fixture.h"
#include "mVertex.h"

namespace {

using KORA::mMesh;
using KORA::mPoint;
using lt::Field;
using lt::Scope;
using lt::TestLaw;

// Two fields, both linear: field 0 within [1.2, 2] on the unit cube (inside
// the physical limiter's window), field 1 of either sign.
void linear(const mPoint &p, double *U) {
  U[0] = 1.5 + 0.3 * p.x() - 0.2 * p.y() + 0.1 * p.z();
  U[1] = -0.5 + p.x() + 0.7 * p.y() - 0.4 * p.z();
}

// A front along x, to make the adaptation refine some cells.
void front(const mPoint &p, double *U) {
  U[0] = 1.5 + 0.4 * std::tanh((p.x() - 0.45) / 0.05);
  U[1] = 0.0;
}

struct MeshKind {
  const char *name;
  std::function<mMesh *()> make;
  int dim;
  bool rectangles;  // axis-parallel rectangles, the moment limiters' meshes
};

const MeshKind kMeshes[] = {
    {"triangles", [] { return antest::grid2d(4, 4, false, antest::wavy); }, 2, false},
    {"rectangles", [] { return antest::grid2d(4, 4, true); }, 2, true},
    {"turned rectangles", [] { return lt::turnedGrid(4, 4, 0.25, 0.25); }, 2, true},
    {"distorted quadrilaterals", [] { return antest::grid2d(4, 4, true, antest::wavy); }, 2, false},
    {"tetrahedra", [] { return antest::grid3d(3, antest::wavy); }, 3, false},
    {"hexahedra", [] { return antest::hexGrid(3, antest::wavy); }, 3, false},
};

struct LimiterKind {
  const char *name;
  std::function<DGLimiter *()> make;
  bool barth;   // bounded by the neighbours' means: boundary cells may be cut
  bool moment;  // limits rectangles only
};

const LimiterKind kLimiters[] = {
    {"Barth", [] { return new DGBarthLimiter; }, true, false},
    {"Tovu", [] { return new DGTovuLimiter; }, true, false},
    {"physical", [] { return new DGPhysicalLimiter(0.3, 3.0); }, false, false},
    {"moment", [] { return new DGMomentLimiterRegularCube(false); }, false, true},
    {"moment with monotonicity", [] { return new DGMomentLimiterRegularCube(true); }, false, true},
};

bool onBoundary(const DGCell *c, int dim) {
  const KORA::mEntity *e = c->getEntity();
  for (int i = 0; i < e->size(0); ++i) {
    const mPoint p = static_cast<const KORA::mVertex *>(e->get(0, i))->point();
    const double x[3] = {p.x(), p.y(), p.z()};
    for (int d = 0; d < dim; ++d)
      if (std::fabs(x[d]) < 1e-12 || std::fabs(x[d] - 1.0) < 1e-12) return true;
  }
  return false;
}

// Largest distance between the cell's solution and the linear field at the
// points of a volume rule.
double distanceToLinear(DGCell *c) {
  KORA::LagrangeMapping map(c->getEntity());
  KORA::GaussIntegrator rule(c->getEntity());
  double worst = 0.0;
  for (int k = 0; k < rule.nbIntegrationPoints(4); ++k) {
    double u, v, w, weight, x, y, z, U[2], exact[2];
    rule.iPoint(k, 4, u, v, w, weight);
    map.eval(u, v, w, x, y, z);
    c->interpolate(u, v, w, U);
    linear(mPoint(x, y, z), exact);
    for (int f = 0; f < 2; ++f) worst = std::max(worst, std::fabs(U[f] - exact[f]));
  }
  return worst;
}

// Projects the linear field, limits every cell once (threshold far below any
// indicator) and checks the promises.
void limitLinear(DGAnalysis &a, const MeshKind &mesh, const LimiterKind &lim, int order) {
  Field field(linear, 1);
  for (DGCell *c : a.cells) {
    c->L2ProjInitial(&field);
    c->dofs->tprev = c->dofs->t;
  }
  std::vector<double> means;
  for (DGCell *c : a.cells)
    for (int f = 0; f < 2; ++f) means.push_back(lt::cellIntegral(c, f, false));
  GlobalParamManager::Instance()->limiter = lim.make();
  Scope::param().general.detector = -1e9;
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);

  std::size_t k = 0;
  int kept = 0;
  for (DGCell *c : a.cells) {
    for (int f = 0; f < 2; ++f, ++k)
      EXPECT_NEAR(lt::cellIntegral(c, f, false), means[k], 1e-14) << "integral of field " << f;
    const bool mayCut = (lim.barth && onBoundary(c, mesh.dim)) || (lim.moment && !mesh.rectangles);
    if (mayCut) continue;
    ++kept;
    const mPoint at = lt::centre(c);
    EXPECT_LT(distanceToLinear(c), 1e-12) << "cell at (" << at.x() << ", " << at.y() << ", " << at.z()
                                          << ") order " << order;
  }
  if (!lim.moment || mesh.rectangles) {
    EXPECT_GT(kept, 0);
  }
}

TEST(LimiterPromises, LinearFieldsPassAndMeansStay) {
  for (const MeshKind &mesh : kMeshes)
    for (const LimiterKind &lim : kLimiters)
      for (int order = 1; order <= 3; ++order) {
        SCOPED_TRACE(std::string(lim.name) + " on " + mesh.name + " order " + std::to_string(order));
        Scope scope(new TestLaw(2), mesh.make());
        DGAnalysis a;
        a.init(order, 0);
        limitLinear(a, mesh, lim, order);
      }
}

TEST(LimiterPromises, LinearFieldsPassFacesBetweenRefinementLevels) {
  for (const MeshKind &mesh : kMeshes)
    for (const LimiterKind &lim : kLimiters)
      for (int order = 1; order <= 2; ++order) {
        SCOPED_TRACE(std::string(lim.name) + " on refined " + mesh.name + " order " + std::to_string(order));
        Field initial(front, 1);
        Scope scope(new TestLaw(2, &initial), mesh.make(), nullptr, new DGErrorEstimatorJump);
        DGAnalysis a;
        a.init(order, 1);
        DGParameters &p = Scope::param();
        p.href.doWe = 1;
        p.href.maxLevelOfRefinement = 1;
        p.href.samplePeriodExportMesh = 0;
        a.adaptH_newVersion(1);
        ASSERT_GT(lt::hangingFaces(a), 0);
        if (mesh.rectangles) {
          // The split squares start at different corners: u runs every way.
          int turns[4] = {};
          for (DGCell *c : a.cells)
            if (const int t = lt::uTurn(c); t >= 0) ++turns[t];
          for (int t = 0; t < 4; ++t) EXPECT_GT(turns[t], 0) << "u along direction " << t;
        }
        limitLinear(a, mesh, lim, order);
      }
}

}  // namespace
