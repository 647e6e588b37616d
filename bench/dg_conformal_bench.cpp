// Cost and value of conformal (metric-driven) adaptation in the run:
//  1. one conformal adaptation against one time step, split into the nodal
//     recovery of the metric, its gradation smoothing, the remeshing with the
//     solution carried by the change callback, and the rebuilding of the
//     interface cells, on a Sod step in the Gmsh square (triangles) and cube
//     (tetrahedra) of the tests, first remeshed to the step by the initial
//     passes;
//  2. the L1 error of the density of Sod's problem in the unit square at
//     t = 0.15 against the degrees of freedom: conformal adaptation,
//     hierarchical adaptation and a uniform mesh.
// Times are the best of several adaptations on one core; results on
// standard error.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "../tests/adaptivity/limit_fixture.h"
#include "AdaptUtil.h"
#include "ConformalAdapter.h"
#include "DGAdaptation.h"
#include "DGAnalysisPasses.h"
#include "DGConformal.h"
#include "DGErrorEstimators.h"
#include "DGLimiters.h"
#include "Euler.h"
#include "KORA_Util.h"
#include "Octree.h"
#include "ParUtil.h"
#include "bench_sod.h"
#include "metricField.h"

using namespace lt;
using benchsod::kGamma;

namespace {

std::string dataFile(const char *name) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../tests/data/" + name;
}

// Sod's states in two dimensions (rho, rho u, rho v, E) and in three
// (rho, rho u, rho v, E, rho w).
void sod3(const mPoint &p, double *U) {
  benchsod::sodState(p, U);
  U[4] = 0.0;
}

double seconds(const std::function<void()> &work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A Sod step in a closed box (walls everywhere), Barth limiter, jump
// estimator, order 1; conformal or hierarchical adaptation or none.
struct Box {
  Field initial;
  Scope scope;
  DGAnalysis a;
  Box(int dim, mMesh *mesh, int conforming, int levels, double hmin, double hmax)
      : initial(dim == 2 ? Field(benchsod::sodState, 1) : Field(sod3, 1)),
        scope(dim == 2 ? static_cast<ConservationLaw *>(new Euler2d(false, std::map<int, bc>{{999, bc(1)}},
                                                                    &initial, false, false, kGamma, 287.0, 0,
                                                                    nullptr, nullptr))
                       : new Euler3d(false, std::map<int, bc>{{999, bc(1)}}, &initial, false, kGamma, 287.0,
                                     nullptr, nullptr),
              mesh, new DGBarthLimiter, new DGErrorEstimatorJump) {
    KORA::ParUtil::Instance()->setVerbosity(-1);
    DGParameters &p = Scope::param();
    p.href.doWe = levels > 0;
    p.href.conforming = conforming;
    p.href.aniso = 1;
    p.href.maxLevelOfRefinement = levels;
    p.href.minCellSize = hmin;
    p.href.maxCellSize = hmax;
    p.href.samplePeriodExportMesh = 0;
    a.init(1, 1);
  }
  static mMesh *load(const char *name, int dim) {
    auto *m = new mMesh(1);
    KORA::KORA_Util::Instance()->import(dataFile(name).c_str(), m);
    createDGAdjacencies(m, dim);
    return m;
  }
  void refineInitially() {
    DGParameters &p = Scope::param();
    const int M = p.href.maxLevelOfRefinement;
    for (int k = 1; k <= M; ++k) {
      p.href.maxLevelOfRefinement = k;
      a.adaptH_newVersion(1);
    }
    p.href.maxLevelOfRefinement = M;
  }
  double stableStep(double cfl) {
    double dt = 1e300;
    a.computeTimeStep(dt, cfl);
    return dt;
  }
  void step(double dt) { globalStep(a, dt); }
  double densityL1(double t) { return benchsod::densityL1(a.cells, t); }
};

// One conformal adaptation as the h-adaptation step runs it, timed by part.
struct Parts {
  double recovery = 1e300, smoothing = 1e300, remeshing = 1e300, rebuild = 1e300, whole = 1e300;
};

void timedAdaptation(Box &box, Parts &best) {
  DGAnalysis &a = box.a;
  DGParameters &p = Scope::param();
  mMesh &mesh = *GlobalParamManager::Instance()->mesh;
  const int d = GlobalParamManager::Instance()->dim;
  double recovery = 0, smoothing = 0, remeshing = 0, rebuild = 0;
  const double whole = seconds([&] {
    if (a.octree) KORA::Octree_Delete(a.octree);
    a.octree = nullptr;
    recovery += seconds([&] {
      a.computeSolutionsOnBothSides(p.state.t, false, -1, a.boundaryCells);
      a.zeroError();
      double maxError = 0.0, minError = 0.0;
      a.computeError(maxError, minError);
      ComputeJumps jumps{p.state.t, -1};
      applyToAll(a.boundaryCells, jumps);
      a.computeLevelsOfRefinement(maxError);
    });
    metricField field(&mesh);
    recovery += seconds([&] { a.computeErrorAndSizeField(&field); });
    ConformalAdapter adapter(&mesh, &field, 0, 0);
    adapter.setCallback(DGCallback, &a);
    const double limits[3] = {2.0, 2.0, 2.0};
    smoothing = seconds([&] { field.smooth_aniso(limits); });
    remeshing = seconds([&] { adapter.run_2(5, 0, nullptr); });
    rebuild = seconds([&] {
      AdaptUtil::viewMetricField(&mesh, &field);
      a.cleanSizeField();
      rebuildUpwardAdjacencies(mesh, d);
      for (auto it = mesh.begin(d); it != mesh.end(d); ++it) (*it)->deleteData(a.optimumLevelTag);
      a.init(-1, 0);
      a.computeSolutionsOnBothSides(p.state.t, false, -1, a.boundaryCells);
      a.applyLimiter(p.state.t, -1, a.cells, a.boundaryCells);
    });
  });
  best.recovery = std::min(best.recovery, recovery);
  best.smoothing = std::min(best.smoothing, smoothing);
  best.remeshing = std::min(best.remeshing, remeshing);
  best.rebuild = std::min(best.rebuild, rebuild);
  best.whole = std::min(best.whole, whole);
}

void costs(int dim) {
  const char *file = dim == 2 ? "conformal_square.msh" : "conformal_cube.msh";
  // Sizes that remesh the step to about 5,000 elements.
  const double hmin = dim == 2 ? 0.004 : 0.05, hmax = dim == 2 ? 0.03 : 0.2;
  Box box(dim, Box::load(file, dim), 1, 2, hmin, hmax);
  box.refineInitially();
  const double dt = box.stableStep(0.3);
  double step = 1e300;
  Parts best;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) step = std::min(step, seconds([&] { box.step(dt); }));
    timedAdaptation(box, best);
  }
  std::fprintf(stderr,
               "%dD, %zu %s: time step %.2f ms; conformal adaptation %.1f ms = %.1f steps "
               "(recovery %.1f, smoothing %.1f, remeshing %.1f, rebuilding %.1f steps)\n",
               dim, box.a.cells.size(), dim == 2 ? "triangles" : "tetrahedra", 1e3 * step, 1e3 * best.whole,
               best.whole / step, best.recovery / step, best.smoothing / step, best.remeshing / step,
               best.rebuild / step);
}

// Sod's problem to t = 0.15 with an adaptation every 0.01.
void accuracy() {
  const double tEnd = 0.15, period = 0.01, cfl = 0.3;
  struct Run {
    const char *name;
    double error;
    long long dofs;
  };
  std::vector<Run> runs;
  auto march = [&](Box &box, bool adapt, const char *name) {
    DGParameters &p = Scope::param();
    if (adapt) box.refineInitially();
    p.href.nbDone = 1;
    while (p.state.t < tEnd - 1e-12) {
      box.step(std::min(box.stableStep(cfl), tEnd - p.state.t));
      if (adapt && p.href.nbDone * period < p.state.t) {
        box.a.adaptH_newVersion(0);
        ++p.href.nbDone;
      }
    }
    runs.push_back({name, box.densityL1(tEnd), box.a.nbrDofs()});
  };
  {
    Box box(2, Box::load("conformal_square.msh", 2), 1, 2, 0.006, 0.05);
    march(box, true, "conformal");
  }
  {
    Box box(2, grid(24, 24, 1.0 / 24, 1.0 / 24, false), 0, 2, 1.0, 2.0);
    march(box, true, "hierarchical");
  }
  for (int n : {32, 64}) {
    Box box(2, grid(n, n, 1.0 / n, 1.0 / n, false), 0, 0, 1.0, 2.0);
    march(box, false, n == 32 ? "uniform 32x32" : "uniform 64x64");
  }
  for (const Run &r : runs)
    std::fprintf(stderr, "Sod in the square, t = 0.15, %-14s %7lld dofs  L1(density) %.4e  L1 x dofs %.1f\n", r.name,
                 r.dofs, r.error, r.error * r.dofs);
}

}  // namespace

int main() {
  // The solver's and the remesher's own lines are dropped.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  costs(2);
  costs(3);
  accuracy();
  return 0;
}
