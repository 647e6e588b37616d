// The error estimators on every kind of element, on a mesh as it comes and
// after a refinement pass that leaves faces between cells of two levels,
// with fields whose indicators follow by hand from the cells' centres (the
// mean of their vertices: every cell here is affine or a parallelepiped):
// a rigid rotation (vorticity), a linear field (gradient quotients, no
// second derivative) and a quadratic one (constant second derivatives).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "DGAdaptation.h"
#include "DGErrorEstimators.h"
#include "limit_fixture.h"
#include "mVertex.h"

namespace {

using KORA::mEntity;
using KORA::mMesh;
using KORA::mPoint;
using lt::Field;
using lt::Scope;

mPoint vertexMean(const mEntity *e) {
  const int n = e->size(0);
  double x = 0, y = 0, z = 0;
  for (int i = 0; i < n; ++i) {
    const mPoint p = static_cast<const KORA::mVertex *>(e->get(0, i))->point();
    x += p.x();
    y += p.y();
    z += p.z();
  }
  return mPoint(x / n, y / n, z / n);
}

struct Kind {
  const char *name;
  std::function<mMesh *()> make;
};

const Kind kKinds[] = {
    {"triangles", [] { return lt::grid(4, 4, 0.25, 0.25, false); }},
    {"quadrilaterals", [] { return lt::grid(4, 4, 0.25, 0.25, true); }},
    {"tetrahedra", [] { return antest::grid3d(2); }},
    {"hexahedra", [] { return antest::hexGrid(4, antest::identity); }},
};

// The cells of a mesh of one kind at order 2, refined once (or not) where a
// step of field 0 across x = 0.4 lies, then given `fn` by projection.
struct MeshAndField {
  Field front{[](const mPoint &p, double *U) {
                U[0] = p.x() < 0.4 ? 1.0 : 2.0;
                U[1] = U[2] = 1.0;
              },
              1};
  Scope scope;
  DGAnalysis a;
  MeshAndField(const Kind &kind, bool refine, const Field &fn, DGErrorEstimator *estimator)
      : scope(new lt::TestLaw(3, &front), kind.make(), nullptr, new DGErrorEstimatorJump) {
    a.init(2, 1);
    if (refine) {
      DGParameters &p = Scope::param();
      p.href.doWe = 1;
      p.href.maxLevelOfRefinement = 1;
      p.href.samplePeriodExportMesh = 0;
      a.adaptH_newVersion(1);
    }
    GlobalParamManager *ctx = GlobalParamManager::Instance();
    delete ctx->estimator;
    ctx->estimator = estimator;
    for (DGCell *c : a.cells) c->L2ProjInitial(&fn);
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.zeroError();
    a.computeError(maxError, minError);
  }
  double maxError = -1, minError = -1;
};

// The measure of a face: a segment, a triangle or a parallelogram.
double measure(const mEntity *f) {
  const int n = f->size(0);
  auto at = [f](int i) { return static_cast<const KORA::mVertex *>(f->get(0, i))->point(); };
  const mPoint a = at(0), b = at(1);
  if (n == 2) return std::sqrt((b.x() - a.x()) * (b.x() - a.x()) + (b.y() - a.y()) * (b.y() - a.y()) +
                               (b.z() - a.z()) * (b.z() - a.z()));
  const mPoint c = at(n - 1);
  const double ux = b.x() - a.x(), uy = b.y() - a.y(), uz = b.z() - a.z();
  const double vx = c.x() - a.x(), vy = c.y() - a.y(), vz = c.z() - a.z();
  const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
  return (n == 3 ? 0.5 : 1.0) * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// Each cell's expected error: the sum over its faces of the error parts
// over the sum of the weight parts. A face between two cells gives
// `interior` of both centres and the face, a boundary face `boundary` of
// its cell's centre and the face: {weight, error}.
using Part = std::pair<double, double>;
using FaceRule = std::function<Part(const mPoint &, const mPoint &, const mEntity *)>;
using BoundaryRule = std::function<Part(const mPoint &, const mEntity *)>;
std::map<const DGCell *, double> expected(const DGAnalysis &a, const FaceRule &interior,
                                          const BoundaryRule &boundary) {
  std::map<const DGCell *, std::pair<double, double>> sums;
  for (const DGBoundaryCell *f : a.boundaryCells) {
    const DGCell *L = dgCellOf(f->left);
    const mPoint xL = vertexMean(f->left);
    if (!f->right) {
      const Part b = boundary(xL, f->getEntity());
      sums[L].first += b.first;
      sums[L].second += b.second;
      continue;
    }
    const DGCell *R = dgCellOf(f->right);
    const Part e = interior(xL, vertexMean(f->right), f->getEntity());
    for (const DGCell *c : {L, R}) {
      sums[c].first += e.first;
      sums[c].second += e.second;
    }
  }
  std::map<const DGCell *, double> out;
  for (const auto &[c, s] : sums) out[c] = s.second / s.first;
  return out;
}

struct EstimatorCase {
  const char *what;
  std::function<DGErrorEstimator *()> make;
  Field field;
  FaceRule interior;
  BoundaryRule boundary;
};

double dist2(const mPoint &a, const mPoint &b) {
  const double dx = a.x() - b.x(), dy = a.y() - b.y(), dz = a.z() - b.z();
  return dx * dx + dy * dy + dz * dz;
}

const double kOmega = 0.7;
double linearValue(const mPoint &p) { return 1.0 + 0.5 * p.x() - 0.25 * p.y() + 0.125 * p.z(); }

std::vector<EstimatorCase> cases() {
  return {
      // rho = 2, u = -omega y, v = omega x: du/dy - dv/dx = -2 omega in
      // every cell, sqrt(2) times its size on every face.
      {"vorticity of a rigid rotation", [] { return new DGErrorEstimatorVort2d; },
       Field([](const mPoint &p, double *U) {
         U[0] = 2.0;
         U[1] = -2.0 * kOmega * p.y();
         U[2] = 2.0 * kOmega * p.x();
       }, 2),
       [](const mPoint &, const mPoint &, const mEntity *) { return Part{1.0, std::sqrt(2.0) * 2.0 * kOmega}; },
       [](const mPoint &, const mEntity *) { return Part{1.0, std::sqrt(2.0) * 2.0 * kOmega}; }},
      // A linear field has one gradient everywhere: no difference.
      {"second differences of a linear field", [] { return new DGErrorEstimatorHD; },
       Field([](const mPoint &p, double *U) { U[0] = linearValue(p); U[1] = U[2] = 0.0; }, 1),
       [](const mPoint &, const mPoint &, const mEntity *) { return Part{1.0, 0.0}; },
       [](const mPoint &, const mEntity *) { return Part{1.0, 0.0}; }},
      // q = x^2 + y^2 + z^2 has gradient 2x: d . (gL - gR) = -2 |d|^2.
      {"second differences of a quadratic field", [] { return new DGErrorEstimatorHD; },
       Field([](const mPoint &p, double *U) {
         U[0] = 1.0 + p.x() * p.x() + p.y() * p.y() + p.z() * p.z();
         U[1] = U[2] = 0.0;
       }, 2),
       [](const mPoint &l, const mPoint &r, const mEntity *) { return Part{1.0, 4.0 * dist2(l, r) * dist2(l, r)}; },
       [](const mPoint &, const mEntity *) { return Part{1.0, 0.0}; }},
      // Relative difference quotients of the centre values of a linear field;
      // on the boundary |g|^2 / v^2 (g = (0.5, -0.25, 0.125) in 3-D, without
      // its z part in 2-D, where z = 0 gives nothing).
      {"gradient quotients of a linear field", [] { return new DGErrorEstimatorGrad; },
       Field([](const mPoint &p, double *U) { U[0] = linearValue(p); U[1] = U[2] = 0.0; }, 1),
       [](const mPoint &l, const mPoint &r, const mEntity *) {
         const double vL = linearValue(l), vR = linearValue(r);
         const double q = (vL - vR) / (0.5 * (vL + vR)) / std::sqrt(dist2(l, r));
         return Part{1.0, q * q};
       },
       [](const mPoint &x, const mEntity *) {
         const double g2 = 0.25 + 0.0625 + (GlobalParamManager::Instance()->dim == 3 ? 0.015625 : 0.0);
         return Part{1.0, g2 / (linearValue(x) * linearValue(x))};
       }},
      // 1 for x < 0.5 and 3 beyond, x = 0.5 a plane of every mesh: a face on
      // it has a jump 2 and a sum 4, every other face no jump and a sum
      // twice its value; each part is times the face's measure.
      {"jumps of a step along a mesh plane", [] { return new DGErrorEstimatorJump; },
       Field([](const mPoint &p, double *U) { U[0] = p.x() < 0.5 ? 1.0 : 3.0; U[1] = U[2] = 0.0; }, 0),
       [](const mPoint &l, const mPoint &r, const mEntity *f) {
         const double a = measure(f);
         if ((l.x() < 0.5) != (r.x() < 0.5)) return Part{16.0 * a, 4.0 * a};
         const double v = l.x() < 0.5 ? 1.0 : 3.0;
         return Part{4.0 * v * v * a, 0.0};
       },
       [](const mPoint &x, const mEntity *f) {
         const double v = x.x() < 0.5 ? 1.0 : 3.0;
         return Part{4.0 * v * v * measure(f), 0.0};
       }},
  };
}

TEST(EstimatorsOnEveryKind, CellErrorsFollowTheFieldsByHand) {
  for (const Kind &kind : kKinds)
    for (const bool refine : {false, true})
      for (const EstimatorCase &c : cases()) {
        SCOPED_TRACE(std::string(kind.name) + (refine ? ", refined once" : "") + ": " + c.what);
        MeshAndField s(kind, refine, c.field, c.make());
        if (refine) {
          ASSERT_GT(lt::hangingFaces(s.a), 0);
        }
        const auto want = expected(s.a, c.interior, c.boundary);
        ASSERT_EQ(want.size(), s.a.cells.size());
        double hi = -1.0, lo = 1e300;
        for (const DGCell *cell : s.a.cells) {
          const double w = want.at(cell);
          EXPECT_NEAR(cell->getError(), w, 1e-12 * (1.0 + w)) << "cell at " << vertexMean(cell->getEntity()).x()
                                                               << " " << vertexMean(cell->getEntity()).y() << " "
                                                               << vertexMean(cell->getEntity()).z();
          hi = std::max(hi, w);
          lo = std::min(lo, w);
        }
        EXPECT_NEAR(s.maxError, hi, 1e-12 * (1.0 + hi));
        EXPECT_NEAR(s.minError, lo, 1e-12 * (1.0 + hi));
      }
}

}  // namespace
