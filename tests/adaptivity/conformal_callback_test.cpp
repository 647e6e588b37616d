// The change callback of the conformal adaptation on hand-made changes: a
// tetrahedron refined into four, a 2-3 face swap between cells of different
// orders, tiny new elements, the volume check, lists without elements and new
// elements that the removed ones do not cover.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "DGConformal.h"
#include "KORA.h"
#include "limit_fixture.h"
#include "mFace.h"
#include "mTet.h"
#include "mVertex.h"

using namespace lt;

namespace {

// A linear field in three dimensions, two fields.
void linear3(const mPoint &p, double *U) {
  U[0] = 1.0 + 2.0 * p.x() - 3.0 * p.y() + 0.5 * p.z();
  U[1] = -0.5 + p.x() + 4.0 * p.y() - p.z();
}

// Deletes the entities of the list that the mesh does not hold: an element
// asked for an edge or face it has no adjacency to makes one for the caller.
void deleteTemplates(mMesh *mesh, const std::vector<mEntity *> &entities) {
  for (mEntity *e : entities)
    if (e->getLevel() > 0 && mesh->find(e) != e) delete e;
}

// The change lists of one call, owned here.
struct Lists {
  KORA::pPList removed = KORA::PList_new();
  KORA::pPList created = KORA::PList_new();
  ~Lists() {
    KORA::PList_delete(removed);
    KORA::PList_delete(created);
  }
  void call() { DGCallback(removed, created, nullptr, KORA::TEMPLATEREF, nullptr); }
};

// Runs the callback with standard output captured; returns what it printed.
std::string callQuietly(Lists &l) {
  testing::internal::CaptureStdout();
  l.call();
  return testing::internal::GetCapturedStdout();
}

// Largest difference between a cell's solution and the field at a few
// interior reference points.
double cellError(DGCell *c, void (*exact)(const mPoint &, double *), int nf) {
  double worst = 0.0;
  const double pts[4][3] = {{0.1, 0.2, 0.3}, {0.25, 0.25, 0.25}, {0.6, 0.1, 0.1}, {0.05, 0.7, 0.2}};
  for (const auto &r : pts) {
    double x, y, z, U[4], E[4];
    const double w = c->getEntity()->getLevel() == 3 ? r[2] : 0.0;
    c->getMapping()->eval(r[0], r[1], w, x, y, z);
    c->interpolate(r[0], r[1], w, U);
    exact(mPoint(x, y, z), E);
    for (int f = 0; f < nf; ++f) worst = std::max(worst, std::fabs(U[f] - E[f]));
  }
  return worst;
}

// Integral of field f over the cells.
double integral(const std::vector<DGCell *> &cells, int f) {
  double s = 0.0;
  for (const DGCell *c : cells) s += c->dofs->levels[0][f * c->dofs->nbFunctions] * std::fabs(c->Volume());
  return s;
}

// One tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) and its four children
// around an interior point. The parent holds the projection of the linear
// field.
struct RefinedTet {
  mMesh *mesh = new mMesh(1);
  Field field{linear3, 1};
  mEntity *parent = nullptr;
  std::vector<mEntity *> children;
  Scope scope;
  std::vector<mEntity *> lower;  // faces, edges and vertices of the parent
  explicit RefinedTet(int order) : scope(new TestLaw(2), build()) {
    DGCell *c = GlobalParamManager::Instance()->analysis->addCell(parent, order);
    c->L2ProjInitial(&field);
    for (int d = 0; d < 3; ++d)
      for (int i = 0; i < parent->size(d); ++i) lower.push_back(parent->get(d, i));
  }
  // Faces and edges the mesh does not hold were made for the asking.
  ~RefinedTet() { deleteTemplates(mesh, lower); }
  mMesh *build() {
    KORA::gEntity *g = mesh->getGEntity(100, 3);
    mesh->createVertex(1, 0, 0, 0, g);
    mesh->createVertex(2, 1, 0, 0, g);
    mesh->createVertex(3, 0, 1, 0, g);
    mesh->createVertex(4, 0, 0, 1, g);
    mesh->createVertex(5, 0.2, 0.3, 0.25, g);
    parent = mesh->createTetWithVertices(1, 2, 3, 4, g);
    children = {mesh->createTetWithVertices(5, 2, 3, 4, g), mesh->createTetWithVertices(1, 5, 3, 4, g),
                mesh->createTetWithVertices(1, 2, 5, 4, g),
                mesh->createTetWithVertices(2, 1, 3, 5, g)};
    return mesh;
  }
};

TEST(ConformalCallback, RefinedTetReproducesALinearFieldInBothListOrders) {
  for (int order = 1; order <= 3; ++order)
    for (const bool reversed : {false, true}) {
      SCOPED_TRACE("order " + std::to_string(order) + (reversed ? " reversed" : ""));
      RefinedTet t(order);
      ASSERT_EQ(t.children.size(), 4u);
      const double I0 = integral({dgCellOf(t.parent)}, 0), I1 = integral({dgCellOf(t.parent)}, 1);
      Lists l;
      // The removed list holds the parent's faces, edges and vertices too;
      // only elements count.
      std::vector<mEntity *> removed = t.lower, created = t.children;
      removed.insert(removed.begin() + 3, t.parent);
      if (reversed) {
        std::reverse(removed.begin(), removed.end());
        std::reverse(created.begin(), created.end());
      }
      for (mEntity *e : removed) KORA::PList_append(l.removed, e);
      for (mEntity *e : created) KORA::PList_append(l.created, e);
      EXPECT_EQ(callQuietly(l), "");  // volumes agree, every point is covered
      std::vector<DGCell *> cells;
      for (mEntity *e : t.children) {
        DGCell *c = dgCellOf(e);
        ASSERT_NE(c, nullptr);
        cells.push_back(c);
        EXPECT_EQ(c->getFunctionSpace()->order(), order);
        EXPECT_LT(cellError(c, linear3, 2), 1e-12);
        for (double r : c->rhs) EXPECT_EQ(r, 0.0);
        EXPECT_EQ(c->jumpSum + c->jumpWeight + c->limiterMeasure, 0.0);
      }
      // The children's volumes fill the parent's 1/6.
      double V = 0.0;
      for (DGCell *c : cells) V += std::fabs(c->Volume());
      EXPECT_NEAR(V, 1.0 / 6.0, 1e-15);
      EXPECT_NEAR(integral(cells, 0), I0, 1e-14);
      EXPECT_NEAR(integral(cells, 1), I1, 1e-14);
      // The parent keeps its cell: the adaptation deletes it with the element.
      EXPECT_NE(dgCellOf(t.parent), nullptr);
    }
}

// Two tetrahedra on the triangle (1,0,0), (0,1,0), (-1,-1,0) with apexes
// above and below, replaced by three around the segment between the apexes.
TEST(ConformalCallback, SwapTakesTheOrderOfTheLastRemovedCell) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "orders 3, 2" : "orders 2, 3");
    mMesh *mesh = new mMesh(1);
    KORA::gEntity *g = mesh->getGEntity(100, 3);
    mesh->createVertex(1, 1, 0, 0, g);
    mesh->createVertex(2, 0, 1, 0, g);
    mesh->createVertex(3, -1, -1, 0, g);
    mesh->createVertex(4, 0, 0, 1, g);
    mesh->createVertex(5, 0.1, -0.1, -1, g);
    mEntity *up = mesh->createTetWithVertices(1, 2, 3, 4, g);
    mEntity *down = mesh->createTetWithVertices(1, 3, 2, 5, g);
    std::vector<mEntity *> three = {mesh->createTetWithVertices(1, 2, 4, 5, g),
                                    mesh->createTetWithVertices(2, 3, 4, 5, g),
                                    mesh->createTetWithVertices(3, 1, 4, 5, g)};
    Field field{linear3, 1};
    Scope scope(new TestLaw(2), mesh);
    DGAnalysis *a = GlobalParamManager::Instance()->analysis;
    a->addCell(up, reversed ? 3 : 2)->L2ProjInitial(&field);
    a->addCell(down, reversed ? 2 : 3)->L2ProjInitial(&field);
    Lists l;
    KORA::PList_append(l.removed, up);
    KORA::PList_append(l.removed, down);
    for (mEntity *e : three) KORA::PList_append(l.created, e);
    EXPECT_EQ(callQuietly(l), "");
    for (mEntity *e : three) {
      DGCell *c = dgCellOf(e);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->getFunctionSpace()->order(), reversed ? 2 : 3);
      EXPECT_LT(cellError(c, linear3, 2), 1e-12);
    }
  }
}

// Triangles in two dimensions: the removed one, (0,0), (2,0), (0,1), has
// area 1; the new one, (0,0), (0,top), (2,0), has area top.
struct Triangles {
  mMesh *mesh = new mMesh(1);
  Field constant{[](const mPoint &, double *U) {
                   U[0] = 2.5;
                   U[1] = -1.25;
                 },
                 0};
  mEntity *old = nullptr;
  mEntity *fresh = nullptr;
  Scope scope;
  explicit Triangles(double top) : scope(new TestLaw(2), build(top)) {}
  mMesh *build(double top) {
    KORA::gEntity *g = mesh->getGEntity(100, 2);
    mesh->createVertex(1, 0, 0, 0, g);
    mesh->createVertex(2, 2, 0, 0, g);
    mesh->createVertex(3, 0, 1, 0, g);
    mesh->createVertex(4, 0, top, 0, g);
    old = mesh->createFaceWithVertices(1, 2, 3, g);
    fresh = mesh->createFaceWithVertices(1, 4, 2, g);
    return mesh;
  }
};

TEST(ConformalCallback, VolumeChangeAboveOneMillionthIsReported) {
  struct Case {
    double top;  // the new triangle's area
    const char *printed;
  };
  const Case cases[] = {
      {1.00001, "error in callback : v_initial =  1.00000E+00 , v_final =  1.00001E+00\n"},
      {1.000001, ""},
      {1.0 - 1e-5, "error in callback : v_initial =  1.00000E+00 , v_final =  9.99990E-01\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.top);
    Triangles t(c.top);
    GlobalParamManager::Instance()->analysis->addCell(t.old, 1)->L2ProjInitial(&t.constant);
    Lists l;
    KORA::PList_append(l.removed, t.old);
    KORA::PList_append(l.created, t.fresh);
    const std::string out = callQuietly(l);
    // Points of the new triangle beyond the old one are reported by the
    // evaluator; the callback's line is the last one.
    const std::size_t at = out.find("error in callback");
    if (*c.printed) {
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_EQ(out.substr(at), c.printed);
    } else {
      EXPECT_EQ(at, std::string::npos) << out;
    }
    // Uncovered points take the nearest removed cell: a constant stays
    // exactly constant.
    DGCell *n = dgCellOf(t.fresh);
    ASSERT_NE(n, nullptr);
    EXPECT_NEAR(n->theMean(0), 2.5, 1e-13);
    EXPECT_NEAR(n->theMean(1), -1.25, 1e-13);
    for (int j = 1; j < n->dofs->nbFunctions; ++j) EXPECT_NEAR(coef(n, 0, j), 0.0, 1e-13);
  }
}

// The smallest projected volume is relative to the element's own size: a
// tetrahedron of volume 5e-13 (a cell of a mesh in a small unit) refined into
// four of 1.25e-13 carries the solution like any other; the new volume equals
// the old, so nothing is reported.
TEST(ConformalCallback, SmallNewElementsAreProjected) {
  mMesh *mesh = new mMesh(1);
  KORA::gEntity *g = mesh->getGEntity(100, 3);
  const double s = std::cbrt(6 * 5e-13);
  mesh->createVertex(1, 0, 0, 0, g);
  mesh->createVertex(2, s, 0, 0, g);
  mesh->createVertex(3, 0, s, 0, g);
  mesh->createVertex(4, 0, 0, s, g);
  mesh->createVertex(5, s / 4, s / 4, s / 4, g);
  mEntity *parent = mesh->createTetWithVertices(1, 2, 3, 4, g);
  std::vector<mEntity *> kids = {
      mesh->createTetWithVertices(5, 2, 3, 4, g), mesh->createTetWithVertices(1, 5, 3, 4, g),
      mesh->createTetWithVertices(1, 2, 5, 4, g), mesh->createTetWithVertices(1, 2, 3, 5, g)};
  Field field{linear3, 1};
  Scope scope(new TestLaw(2), mesh);
  GlobalParamManager::Instance()->analysis->addCell(parent, 2)->L2ProjInitial(&field);
  Lists l;
  KORA::PList_append(l.removed, parent);
  for (mEntity *e : kids) KORA::PList_append(l.created, e);
  EXPECT_EQ(callQuietly(l), "");
  for (mEntity *e : kids) {
    DGCell *c = dgCellOf(e);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getFunctionSpace()->order(), 2);
    EXPECT_LT(cellError(c, linear3, 2), 1e-12);
  }
}

// The unit square cut along its diagonal into two triangles with the same
// bounding box, each holding its own linear field (the solution jumps across
// the diagonal), and the four triangles of the diagonal split at its middle.
// Every child lies in one parent and carries that parent's field exactly,
// whichever parent the removed list names first; a third removed triangle
// far away, named first, holds neither.
void belowDiagonal(const mPoint &p, double *U) {
  U[0] = 1.0 + 2.0 * p.x() - 3.0 * p.y();
  U[1] = 0.5 * p.x() + p.y();
}
void aboveDiagonal(const mPoint &p, double *U) {
  U[0] = -4.0 + p.x() + 5.0 * p.y();
  U[1] = 2.0 - p.y();
}

struct SplitDiagonal {
  mMesh *mesh = new mMesh(1);
  Field below{belowDiagonal, 1}, above{aboveDiagonal, 1}, far{linear3, 1};
  mEntity *lower = nullptr, *upper = nullptr, *away = nullptr;
  std::vector<mEntity *> lowerChildren, upperChildren;
  Scope scope;
  SplitDiagonal() : scope(new TestLaw(2), build()) {}
  mMesh *build() {
    KORA::gEntity *g = mesh->getGEntity(100, 2);
    mesh->createVertex(1, 0, 0, 0, g);
    mesh->createVertex(2, 1, 0, 0, g);
    mesh->createVertex(3, 1, 1, 0, g);
    mesh->createVertex(4, 0, 1, 0, g);
    mesh->createVertex(5, 0.5, 0.5, 0, g);
    mesh->createVertex(6, 3, 0, 0, g);
    mesh->createVertex(7, 4, 0, 0, g);
    mesh->createVertex(8, 3, 1, 0, g);
    lower = mesh->createFaceWithVertices(1, 2, 3, g);
    upper = mesh->createFaceWithVertices(1, 3, 4, g);
    away = mesh->createFaceWithVertices(6, 7, 8, g);
    lowerChildren = {mesh->createFaceWithVertices(1, 2, 5, g), mesh->createFaceWithVertices(5, 2, 3, g)};
    upperChildren = {mesh->createFaceWithVertices(1, 5, 4, g), mesh->createFaceWithVertices(5, 3, 4, g)};
    return mesh;
  }
};

TEST(ConformalCallback, ChildrenTakeTheFieldOfTheParentThatHoldsThem) {
  for (int order = 1; order <= 2; ++order)
    for (const bool upperFirst : {false, true}) {
      SCOPED_TRACE("order " + std::to_string(order) + (upperFirst ? ", upper first" : ", lower first"));
      SplitDiagonal t;
      DGAnalysis *a = GlobalParamManager::Instance()->analysis;
      a->addCell(t.lower, order)->L2ProjInitial(&t.below);
      a->addCell(t.upper, order)->L2ProjInitial(&t.above);
      a->addCell(t.away, order)->L2ProjInitial(&t.far);
      Lists l;
      KORA::PList_append(l.removed, t.away);
      KORA::PList_append(l.removed, upperFirst ? t.upper : t.lower);
      KORA::PList_append(l.removed, upperFirst ? t.lower : t.upper);
      // The far triangle's area (1/2) is removed and not replaced.
      for (mEntity *e : t.upperChildren) KORA::PList_append(l.created, e);
      for (mEntity *e : t.lowerChildren) KORA::PList_append(l.created, e);
      EXPECT_EQ(callQuietly(l), "error in callback : v_initial =  1.50000E+00 , v_final =  1.00000E+00\n");
      for (mEntity *e : t.lowerChildren) {
        ASSERT_NE(dgCellOf(e), nullptr);
        EXPECT_LT(cellError(dgCellOf(e), belowDiagonal, 2), 1e-13);
      }
      for (mEntity *e : t.upperChildren) {
        ASSERT_NE(dgCellOf(e), nullptr);
        EXPECT_LT(cellError(dgCellOf(e), aboveDiagonal, 2), 1e-13);
      }
    }
}

TEST(ConformalCallback, ListsWithoutRemovedElements) {
  Triangles t(1.0);
  GlobalParamManager::Instance()->analysis->addCell(t.old, 3)->L2ProjInitial(&t.constant);
  mEntity *fresh = t.fresh;
  // Only edges and vertices on both sides: nothing is made, nothing printed.
  {
    Lists l;
    std::vector<mEntity *> edges;
    for (int i = 0; i < t.old->size(1); ++i) edges.push_back(t.old->get(1, i));
    for (mEntity *e : edges) KORA::PList_append(l.removed, e);
    for (int i = 0; i < fresh->size(0); ++i) KORA::PList_append(l.created, fresh->get(0, i));
    EXPECT_EQ(callQuietly(l), "");
    EXPECT_EQ(dgCellOf(fresh), nullptr);
    deleteTemplates(t.mesh, edges);
  }
  // New elements and no removed one: order 1, nothing to carry (zero
  // coefficients), and the whole new volume is reported.
  Lists l;
  KORA::PList_append(l.created, fresh);
  EXPECT_EQ(callQuietly(l), "error in callback : v_initial =  0.00000E+00 , v_final =  1.00000E+00\n");
  DGCell *c = dgCellOf(fresh);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->getFunctionSpace()->order(), 1);
  for (int i = 0; i < c->dofs->nbValues(); ++i) EXPECT_EQ(c->dofs->levels[0][i], 0.0);
}

}  // namespace

// A jump carried through repeated local changes. The removed cells hold
// constants, 1 on one side and 0 on the other in field 0, 3 on both in field
// 1; every new element straddles the jump. The L2 projection of such a step
// onto a triangle overshoots it (1 where y < x in the unit right triangle, a
// step along its median, projects to 0.5 + x - y: vertex values 0.5, 1.5
// and -0.5), and a
// projection of that onto the next new element overshoots again: an
// adaptation, which changes the same place many times, made negative
// densities of a shock that way. Each new cell must stay in the range of the
// cells it replaces: at the points (i, j, k) / p of its reference element,
// p its order (for order 1 its vertices, which bound a linear field), field
// 0 in [0, 1]; the constant field 1 is carried exactly.
void highSide(const mPoint &, double *U) {
  U[0] = 1.0;
  U[1] = 3.0;
}
void lowSide(const mPoint &, double *U) {
  U[0] = 0.0;
  U[1] = 3.0;
}

// The smallest and largest value of field f at the lattice points of the
// cell's order.
std::pair<double, double> latticeRange(DGCell *c, int f) {
  const int p = c->getFunctionSpace()->order();
  const int kTop = c->getEntity()->getLevel() == 3 ? p : 0;
  double lo = 1e300, hi = -1e300;
  for (int k = 0; k <= kTop; ++k)
    for (int j = 0; j + k <= p; ++j)
      for (int i = 0; i + j + k <= p; ++i) {
        double U[2];
        c->interpolate(double(i) / p, double(j) / p, double(k) / p, U);
        lo = std::min(lo, U[f]);
        hi = std::max(hi, U[f]);
      }
  return {lo, hi};
}

// Two sets of elements covering the same domain: `first` holds the jump,
// then the callback replaces one set by the other, back and forth.
struct Swaps {
  const char *name;
  int dim;
  // Vertices (x, y, z); elements by vertex ids (triangles or tetrahedra).
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 4>> first, second;
  std::vector<bool> firstHigh;  // which elements of `first` hold the 1
};

TEST(ConformalCallback, RepeatedChangesAcrossAJumpStayInTheRemovedRange) {
  const Swaps cases[] = {
      // A quadrilateral, its diagonals swapped.
      {"quadrilateral", 2, {{0, 0, 0}, {1, 0, 0}, {1.2, 1, 0}, {0.1, 0.9, 0}},
       {{1, 2, 3, 0}, {1, 3, 4, 0}}, {{1, 2, 4, 0}, {2, 3, 4, 0}}, {true, false}},
      // A flat one: triangles of mean ratio about 0.2, as near a shock.
      {"flat quadrilateral", 2, {{0, 0, 0}, {1, 0, 0}, {1.05, 0.12, 0}, {0.02, 0.1, 0}},
       {{1, 2, 3, 0}, {1, 3, 4, 0}}, {{1, 2, 4, 0}, {2, 3, 4, 0}}, {true, false}},
      // Two tetrahedra on a triangle, and the three around the segment
      // between their apexes.
      {"tetrahedra", 3, {{1, 0, 0}, {0, 1, 0}, {-1, -1, 0}, {0, 0, 1}, {0.1, -0.1, -1}},
       {{1, 2, 3, 4}, {1, 3, 2, 5}}, {{1, 2, 4, 5}, {2, 3, 4, 5}, {3, 1, 4, 5}}, {true, false}},
  };
  for (const Swaps &s : cases)
    for (int order = 1; order <= 2; ++order) {
      SCOPED_TRACE(std::string(s.name) + ", order " + std::to_string(order));
      mMesh *mesh = new mMesh(1);
      KORA::gEntity *g = mesh->getGEntity(100, s.dim);
      for (std::size_t i = 0; i < s.points.size(); ++i)
        mesh->createVertex(int(i) + 1, s.points[i][0], s.points[i][1], s.points[i][2], g);
      auto make = [&](const std::vector<std::array<int, 4>> &els) {
        std::vector<mEntity *> out;
        for (const auto &v : els)
          out.push_back(s.dim == 2 ? static_cast<mEntity *>(mesh->createFaceWithVertices(v[0], v[1], v[2], g))
                                   : static_cast<mEntity *>(mesh->createTetWithVertices(v[0], v[1], v[2], v[3], g)));
        return out;
      };
      const std::vector<mEntity *> sets[2] = {make(s.first), make(s.second)};
      Field high{highSide, 0}, low{lowSide, 0};
      Scope scope(new TestLaw(2), mesh);
      DGAnalysis *a = GlobalParamManager::Instance()->analysis;
      for (std::size_t i = 0; i < sets[0].size(); ++i)
        a->addCell(sets[0][i], order)->L2ProjInitial(s.firstHigh[i] ? &high : &low);
      for (int change = 1; change <= 6; ++change) {
        SCOPED_TRACE("change " + std::to_string(change));
        const std::vector<mEntity *> &removed = sets[(change + 1) % 2], &created = sets[change % 2];
        Lists l;
        for (mEntity *e : removed) KORA::PList_append(l.removed, e);
        for (mEntity *e : created) KORA::PList_append(l.created, e);
        EXPECT_EQ(callQuietly(l), "");
        for (mEntity *e : created) {
          DGCell *c = dgCellOf(e);
          ASSERT_NE(c, nullptr);
          const auto [lo, hi] = latticeRange(c, 0);
          EXPECT_GE(lo, -1e-12);
          EXPECT_LE(hi, 1.0 + 1e-12);
          // The jump crosses the cell: its mean lies strictly between the sides.
          EXPECT_GT(c->theMean(0), 0.0);
          EXPECT_LT(c->theMean(0), 1.0);
          EXPECT_NEAR(c->theMean(1), 3.0, 1e-12);
          for (int j = 1; j < c->dofs->nbFunctions; ++j) EXPECT_NEAR(coef(c, 1, j), 0.0, 1e-12);
        }
      }
    }
}
