// Small meshes built in code, a configurable scalar test law and a scope that
// installs law, mesh, limiter and estimator in the global context.
#ifndef TESTS_ADAPTIVITY_LIMIT_FIXTURE_H
#define TESTS_ADAPTIVITY_LIMIT_FIXTURE_H

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGBoundaryCell.h"
#include "DGCell.h"
#include "DGErrorEstimator.h"
#include "DGLimiter.h"
#include "DGParameters.h"
#include "FieldEvaluator.h"
#include "FunctionSpace.h"
#include "GaussIntegrator.h"
#include "GlobalParamManager.h"
#include "LagrangeMapping.h"
#include "Mapping.h"
#include "gEntity.h"
#include "mMesh.h"
#include "mVertex.h"

#include "../common/context_scope.h"
#include "../common/grid_cells.h"
#include "../dg/analysis_fixture.h"

namespace lt {

using KORA::mEntity;
using KORA::mMesh;
using KORA::mPoint;
using KORA::mVector;

// nx by ny cells whose vertex (i, j) lies at place(i, j) (an x, y pair): one
// quadrilateral per cell (corners counter-clockwise from the lower left) or
// two triangles. Boundary edges lie on model edges 1 (j = 0), 2 (i = nx),
// 3 (j = ny), 4 (i = 0).
template <class Place>
inline mMesh *placedGrid(int nx, int ny, bool quads, Place place) {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(100, 2);
  auto id = [&](int i, int j) { return 1 + i + (nx + 1) * j; };
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const auto [x, y] = place(i, j);
      m->createVertex(id(i, j), x, y, 0.0, region);
    }
  for (int i = 0; i < nx; ++i) {
    m->createEdge(id(i, 0), id(i + 1, 0), m->getGEntity(1, 1));
    m->createEdge(id(i, ny), id(i + 1, ny), m->getGEntity(3, 1));
  }
  for (int j = 0; j < ny; ++j) {
    m->createEdge(id(nx, j), id(nx, j + 1), m->getGEntity(2, 1));
    m->createEdge(id(0, j), id(0, j + 1), m->getGEntity(4, 1));
  }
  dgtest::addGridCells(m, nx, ny, quads, false, region, id);
  return m;
}

// nx by ny rectangles of size hx by hy with the lower left corner at the
// origin (see placedGrid).
inline mMesh *grid(int nx, int ny, double hx, double hy, bool quads) {
  return placedGrid(nx, ny, quads, [&](int i, int j) { return std::pair<double, double>(i * hx, j * hy); });
}

// grid's rectangles (quadrilaterals), each cell's corners listed
// counter-clockwise from a different one: from the lower left, lower right,
// upper right, upper left corner in turn as i + j goes on. The reference u
// direction of a cell runs along +x, +y, -x or -y, as in the squares that
// refinement makes.
inline mMesh *turnedGrid(int nx, int ny, double hx, double hy) {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(100, 2);
  auto id = [&](int i, int j) { return 1 + i + (nx + 1) * j; };
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) m->createVertex(id(i, j), i * hx, j * hy, 0.0, region);
  for (int i = 0; i < nx; ++i) {
    m->createEdge(id(i, 0), id(i + 1, 0), m->getGEntity(1, 1));
    m->createEdge(id(i, ny), id(i + 1, ny), m->getGEntity(3, 1));
  }
  for (int j = 0; j < ny; ++j) {
    m->createEdge(id(nx, j), id(nx, j + 1), m->getGEntity(2, 1));
    m->createEdge(id(0, j), id(0, j + 1), m->getGEntity(4, 1));
  }
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int v[4] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
      const int t = (i + j) % 4;
      m->createFaceWithVertices(v[t], v[(t + 1) % 4], v[(t + 2) % 4], v[(t + 3) % 4], region);
    }
  m->modifyState(2, 1);
  m->modifyState(1, 2);
  m->modifyState(0, 1);
  return m;
}

// Which way a quadrilateral's reference u direction runs: 0 +x, 1 +y, 2 -x,
// 3 -y (-1 none of them).
inline int uTurn(DGCell *c) {
  double x0, y0, x1, y1, z;
  c->getMapping()->eval(-1, -1, 0, x0, y0, z);
  c->getMapping()->eval(1, -1, 0, x1, y1, z);
  const double ux = x1 - x0, uy = y1 - y0;
  if (std::fabs(uy) < 1e-12 * std::fabs(ux)) return ux > 0 ? 0 : 2;
  if (std::fabs(ux) < 1e-12 * std::fabs(uy)) return uy > 0 ? 1 : 3;
  return -1;
}

// nx by ny quadrilaterals of [x0, x0 + 1] x [0, 1], each point (x, y) moved
// to (x + bend (x - x0) y, y): with bend not 0 the cells are trapezoids,
// whose mapping is not affine. Sides on the model edges 1 to 4, as grid's.
inline mMesh *bentGrid(int nx, int ny, double x0, double bend) {
  return placedGrid(nx, ny, true, [&](int i, int j) {
    const double x = x0 + static_cast<double>(i) / nx, y = static_cast<double>(j) / ny;
    return std::pair<double, double>(x + bend * (x - x0) * y, y);
  });
}

// The unit cube as one hexahedron with three corners moved: (1, 1, 1) to
// (1.3, 1.2, 1.25), (0, 1, 0) to (-0.2, 1.15, 0.1) and (1, 0, 1) to
// (1.1, -0.15, 1.2). Its trilinear mapping is not affine, and its Jacobian
// is of degree two in each reference coordinate (one corner moved alone
// would leave it of degree one). Faces on the model faces 1 (y = 0), 2
// (x = 1), 3 (y = 1), 4 (x = 0), 5 (z = 0), 6 (z = 1) of the cube.
inline mMesh *warpedHex() {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(100, 3);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        double x = i, y = j, z = k;
        if (i && j && k) x = 1.3, y = 1.2, z = 1.25;
        if (!i && j && !k) x = -0.2, y = 1.15, z = 0.1;
        if (i && !j && k) x = 1.1, y = -0.15, z = 1.2;
        m->createVertex(1 + i + 2 * (j + 2 * k), x, y, z, region);
      }
  m->createHexWithVertices(1, 2, 4, 3, 5, 6, 8, 7, region);
  antest::finishCubeGrid(m, 1);  // its vertex ids are those of a grid of one cube
  return m;
}

// Integral of field f of the cell over its element, weighted by the radius x
// when axisymmetric, from the element's own straight mapping and a rule far
// above the orders involved.
inline double cellIntegral(DGCell *c, int f, bool axisymmetric) {
  KORA::LagrangeMapping map(c->getEntity());
  KORA::GaussIntegrator rule(c->getEntity());
  const int order = 12;
  double sum = 0.0, values[2];
  for (int k = 0; k < rule.nbIntegrationPoints(order); ++k) {
    double u, v, w, weight, x, y, z;
    rule.iPoint(k, order, u, v, w, weight);
    map.eval(u, v, w, x, y, z);
    c->interpolate(u, v, w, values);
    sum += weight * std::fabs(map.detJac(u, v, w)) * values[f] * (axisymmetric ? x : 1.0);
  }
  return sum;
}

// A field given by a function of the point.
class Field : public FieldEvaluator {
public:
  using Fn = std::function<void(const mPoint &, double *)>;
  Field(Fn f, int order) : fn(std::move(f)), ord(order) {}
  void eval(const mPoint &p, double, double *values) const override { fn(p, values); }
  int order() const override { return ord; }

private:
  Fn fn;
  int ord;
};

// Scalar test law of n fields without fluxes. A state is physical when field
// 0 is not below `floor`; repair lifts field 0 to `floor`. The jump quantity
// is field 0.
class TestLaw : public ConservationLaw {
public:
  explicit TestLaw(int fields, const FieldEvaluator *far = nullptr,
                   double floorValue = -std::numeric_limits<double>::infinity())
      : n(fields), floor(floorValue) {
    farField = const_cast<FieldEvaluator *>(far);
  }
  int nbFields() const override { return n; }
  void Fi(int, const mPoint &, const double *, mVector &flux) const override { flux = mVector(0, 0, 0); }
  void Fi(const mPoint &, const double *, mVector *flux) const override {
    for (int i = 0; i < n; ++i) flux[i] = mVector(0, 0, 0);
  }
  void RHS(const double *, const mVector *, const mPoint &, double *S) const override {
    for (int i = 0; i < n; ++i) S[i] = 0.0;
  }
  void riemannSolver(const mVector &, const mPoint &, const double *, const double *, double *FL,
                     double *FR) const override {
    for (int i = 0; i < n; ++i) FL[i] = FR[i] = 0.0;
  }
  double maximumEigenValue(const double *, const mPoint &) const override { return 1.0; }
  int getNbFieldsOfInterest() const override { return 0; }
  void getNameAndSize(int, int &, std::string &) const override {}
  void getIthFieldOfInterest(int, const mPoint &, const double *, const mVector *, double *,
                             double) const override {}
  bool isPhysical(const double *U) const override { return !(U[0] < floor); }
  void restorePhysical(double *U) const override { U[0] = floor; }
  double jumpQuantity(const double *U, const mVector *) const override { return U[0]; }
  void characteristicVectorField(const mPoint &, double, const double *, const mVector *,
                                 mVector &out) const override {
    out = mVector(0, 0, 0);
  }

private:
  int n;
  double floor;
};

// Installs law, mesh, limiter and estimator (all owned) for one test; see
// context_scope.h.
using Scope = dgtest::ContextScope;

// Physical centre of a cell.
inline mPoint centre(const DGCell *c) {
  double u, v, w, x, y, z;
  c->getMapping()->COG(u, v, w);
  c->getMapping()->eval(u, v, w, x, y, z);
  return mPoint(x, y, z);
}

// One global step of the whole mesh as the time loop takes it: every cell
// starts at the run's time, residual, forward Euler update, face states and
// one limiting pass at the new time.
inline void globalStep(DGAnalysis &a, double dt) {
  DGParameters &p = *GlobalParamManager::Instance()->parameters;
  for (DGCell *c : a.cells) c->beginTimeStep(p.state.t);
  a.cSpatialOperator(p.state.t, -1, a.cells, a.boundaryCells);
  a.forwardEuler(dt, a.cells, -1);
  p.state.t += dt;
  a.computeSolutionsOnBothSides(p.state.t, false, -1, a.boundaryCells);
  a.applyLimiter(p.state.t, -1, a.cells, a.boundaryCells);
}

// Coefficient j of field f at level 0.
inline double &coef(DGCell *c, int f, int j) {
  return c->dofs->levels[0][f * c->dofs->nbFunctions + j];
}

// The number of "non physical field found..." lines the physical limiter
// printed into a captured output.
inline int messages(const std::string &out) {
  const std::string m = "non physical field found...\n";
  int n = 0;
  for (std::size_t at = out.find(m); at != std::string::npos; at = out.find(m, at + m.size())) ++n;
  return n;
}

// Faces of the analysis with sides of different refinement levels.
inline int hangingFaces(const DGAnalysis &a) {
  mMesh *mesh = GlobalParamManager::Instance()->mesh;
  int n = 0;
  for (const DGBoundaryCell *f : a.boundaryCells)
    if (f->right && mesh->getRefinementLevel(f->left) != mesh->getRefinementLevel(f->right)) ++n;
  return n;
}

}  // namespace lt

#endif
