// Interface cells: neighbours, face quadrature, normals (hanging faces
// included), both sides' bases, the time-level rule, the error pass and the
// remote values of partition faces.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DGErrorEstimator.h"
#include "GaussIntegrator.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

// The rectangle [0,2] x [0,1] cut along its diagonal: T1 = (0,0),(2,0),(2,1)
// of order 1 and T2 = (0,0),(2,1),(0,1) of order 2.
struct TwoTriangles {
  AdvectionLaw law{1};
  LawScope scope{&law};
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 2);
  mEntity *t1, *t2;
  DGCell *c1, *c2;
  TwoTriangles() {
    mVertex *a = mesh.createVertex(1, 0, 0, 0, g);
    mVertex *b = mesh.createVertex(2, 2, 0, 0, g);
    mVertex *c = mesh.createVertex(3, 2, 1, 0, g);
    mVertex *d = mesh.createVertex(4, 0, 1, 0, g);
    t1 = mesh.createFaceWithVertices(a, b, c, g);
    t2 = mesh.createFaceWithVertices(a, c, d, g);
    connect(mesh, 2);
    classifyBoundary(mesh, 2, 5);
    c1 = makeCell(t1, 1);
    c2 = makeCell(t2, 2);
    for (mEntity *e : leaves(mesh, 1)) makeFaceCell(e);
  }
};

// Two tetrahedra sharing a face, and a box on its own.
struct Solids {
  AdvectionLaw law{1};
  LawScope scope{&law};
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 3);
  Solids() {
    mesh.createVertex(1, 0, 0, 0, g);
    mesh.createVertex(2, 1, 0, 0, g);
    mesh.createVertex(3, 0, 1, 0, g);
    mesh.createVertex(4, 0, 0, 1, g);
    mesh.createVertex(5, 1, 1, 1, g);
    mesh.createTetWithVertices(1, 2, 3, 4, g);
    mesh.createTetWithVertices(2, 3, 4, 5, g);
    const double box[8][3] = {{3, 0, 0}, {5, 0, 0}, {5, 1, 0}, {3, 1, 0},
                              {3, 0, 0.5}, {5, 0, 0.5}, {5, 1, 0.5}, {3, 1, 0.5}};
    for (int i = 0; i < 8; ++i) mesh.createVertex(10 + i, box[i][0], box[i][1], box[i][2], g);
    mesh.createHexWithVertices(10, 11, 12, 13, 14, 15, 16, 17, g);
    connect(mesh, 3);
    for (mEntity *e : leaves(mesh, 3)) makeCell(e, 1);
    for (mEntity *f : leaves(mesh, 2)) makeFaceCell(f);
  }
};

// Measure of a straight edge or a planar face from its vertices.
double faceMeasure(mEntity *f) {
  const int n = f->size(0);
  std::vector<mPoint> p;
  for (int i = 0; i < n; ++i) p.push_back(static_cast<mVertex *>(f->get(0, i))->point());
  if (n == 2) return (p[1] - p[0]).length();
  mVector area;
  for (int i = 1; i + 1 < n; ++i) area += (p[i] - p[0]) % (p[i + 1] - p[0]);
  return 0.5 * area.length();
}

mVector along(mEntity *f) {
  return static_cast<mVertex *>(f->get(0, 1))->point() - static_cast<mVertex *>(f->get(0, 0))->point();
}

// Checks shared by every interface cell: weights, unit normals from left to
// right (or out of the left element), and the sides' basis lists.
void checkFace(DGBoundaryCell *fc) {
  mEntity *f = fc->getEntity();
  DGCell *L = dgCellOf(fc->getLeft());
  DGCell *R = fc->getRight() ? dgCellOf(fc->getRight()) : nullptr;
  const int order = 1 + 2 * std::max(L->getFunctionSpace()->order(), R ? R->getFunctionSpace()->order() : 0);
  EXPECT_EQ(fc->computeOrder(L, R), order);
  GaussIntegrator gauss(f);
  ASSERT_EQ(fc->nbPtGauss(), gauss.nbIntegrationPoints(order));
  double sum = 0;
  const mPoint cl = centre(fc->getLeft());
  for (int i = 0; i < fc->nbPtGauss(); ++i) {
    const ptGaussInfo *p = fc->pt(i);
    sum += fc->jacW(i);
    EXPECT_NEAR(fc->normal(i).length(), 1.0, 1e-14);
    EXPECT_GT(fc->normal(i) * (fc->point(i) - cl), 0.0);
    if (R) {
      EXPECT_GT(fc->normal(i) * (centre(fc->getRight()) - cl), 0.0);
    }
    if (f->getLevel() == 1) {
      EXPECT_NEAR(fc->normal(i) * along(f), 0.0, 1e-14);
    }
    EXPECT_EQ(p->fctsL.size(), static_cast<size_t>(L->getFunctionSpace()->size()));
    EXPECT_EQ(p->fctsR.size(), R ? static_cast<size_t>(R->getFunctionSpace()->size()) : 0u);
    // Physical gradients at face points only for a law that lifts gradients.
    const bool lifts = GlobalParamManager::Instance()->law->needTheHigherOrderGradients();
    EXPECT_EQ(fc->gradsL(i).size(), lifts ? p->fctsL.size() : 0u);
    EXPECT_EQ(fc->gradsR(i).size(), lifts ? p->fctsR.size() : 0u);
    EXPECT_EQ(fc->UL(i), nullptr);
    EXPECT_EQ(fc->UR(i), nullptr);
  }
  EXPECT_NEAR(sum, faceMeasure(f), 1e-13);
}

}  // namespace

TEST(FaceCells, TwoDimensionalFacesHaveTheirNeighboursWeightsAndNormals) {
  TwoTriangles m;
  int interior = 0, boundary = 0;
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    ASSERT_NE(fc, nullptr);
    EXPECT_NE(fc->getLeft(), nullptr);
    (fc->getRight() ? interior : boundary)++;
    if (fc->getRight()) {
      EXPECT_EQ(fc->computeOrder(m.c1, m.c2), 5);  // a linear face between orders 1 and 2
    }
    checkFace(fc);
  }
  EXPECT_EQ(interior, 1);
  EXPECT_EQ(boundary, 4);
  // The cylindrical mapping of axisymmetric runs integrates one order higher.
  mEntity *edge = leaves(m.mesh, 1).front();
  DGBoundaryCell axi(edge, new CylindricalCoordinatesLagrangeMapping(edge));
  DGBoundaryCell *plain = dgBoundaryCellOf(edge);
  DGCell *L = dgCellOf(plain->getLeft());
  DGCell *R = plain->getRight() ? dgCellOf(plain->getRight()) : nullptr;
  EXPECT_EQ(axi.computeOrder(L, R), plain->computeOrder(L, R) + 1);
}

TEST(FaceCells, ThreeDimensionalFacesHaveTheirNeighboursWeightsAndNormals) {
  Solids m;
  int interior = 0, quads = 0;
  for (mEntity *f : leaves(m.mesh, 2)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(f);
    ASSERT_NE(fc, nullptr);
    if (fc->getRight()) ++interior;
    if (f->size(0) == 4) ++quads;
    checkFace(fc);
  }
  EXPECT_EQ(interior, 1);
  EXPECT_EQ(quads, 6);
}

TEST(FaceCells, BothSidesSeeTheSameContinuousField) {
  TwoTriangles m;
  FunctionField field({[](double x, double y, double) { return 1 + 2 * x - 3 * y; }}, 1);
  m.c1->L2ProjInitial(&field);
  m.c2->L2ProjInitial(&field);
  m.law.gradients = true;  // face points carry gradients for a lifting law
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    fc->init(dgCellOf(fc->getLeft()), fc->getRight() ? dgCellOf(fc->getRight()) : nullptr);
    checkFace(fc);
    for (int i = 0; i < fc->nbPtGauss(); ++i) {
      const ptGaussInfo *p = fc->pt(i);
      const mPoint x = fc->point(i);
      const double exact = 1 + 2 * x(0) - 3 * x(1);
      double vL;
      mVector gL;
      dgCellOf(fc->getLeft())->interpolate(&vL, p->fctsL);
      dgCellOf(fc->getLeft())->dinterpolate(&gL, fc->gradsL(i), DGCell::LEVEL0);
      EXPECT_NEAR(vL, exact, 1e-13);
      EXPECT_NEAR(gL[0], 2, 1e-12);
      EXPECT_NEAR(gL[1], -3, 1e-12);
      if (fc->getRight()) {
        double vR;
        mVector gR;
        dgCellOf(fc->getRight())->interpolate(&vR, p->fctsR);
        dgCellOf(fc->getRight())->dinterpolate(&gR, fc->gradsR(i), DGCell::LEVEL0);
        EXPECT_NEAR(vR, exact, 1e-13);
        EXPECT_NEAR(gR[0], 2, 1e-12);
        EXPECT_NEAR(gR[1], -3, 1e-12);
      }
    }
  }
}

TEST(FaceCells, StraightTrianglesOfMixedOrdersAndPlacementsSeeALinearFieldOnBothSides) {
  // A 3 x 3 grid of squares cut along alternating diagonals, each triangle's
  // vertices given from a different first one, orders 1 to 3 in turn: the
  // faces meet every placement of an edge in a triangle (three edges, two
  // directions) under face rules of several orders, and the same placement
  // again on many faces. A linear field, exact in every order, is seen at
  // every face point from both sides.
  AdvectionLaw law{1};
  LawScope scope{&law};
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 2);
  constexpr int n = 3;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) mesh.createVertex(1 + i + (n + 1) * j, 0.5 * i + 0.1 * j, 0.4 * j, 0, g);
  int made = 0;
  auto triangle = [&](int a, int b, int c) {
    const int v[3] = {a, b, c};
    const int r = made % 3;
    mesh.createFaceWithVertices(static_cast<mVertex *>(mesh.getVertex(v[r])),
                                static_cast<mVertex *>(mesh.getVertex(v[(r + 1) % 3])),
                                static_cast<mVertex *>(mesh.getVertex(v[(r + 2) % 3])), g);
    ++made;
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = 1 + i + (n + 1) * j, b = a + 1, c = b + n + 1, d = a + n + 1;
      if ((i + j) % 2 == 0) {
        triangle(a, b, c);
        triangle(a, c, d);
      } else {
        triangle(a, b, d);
        triangle(b, c, d);
      }
    }
  connect(mesh, 2);
  classifyBoundary(mesh, 2, 5);
  FunctionField field({[](double x, double y, double) { return 0.25 + 3 * x - 1.5 * y; }}, 1);
  int k = 0;
  for (mEntity *e : leaves(mesh, 2)) {
    DGCell *c = makeCell(e, 1 + k++ % 3);
    c->L2ProjInitial(&field);
  }
  std::map<int, int> pointsByRule;
  for (mEntity *e : leaves(mesh, 1)) {
    DGBoundaryCell *fc = makeFaceCell(e);
    DGCell *L = dgCellOf(fc->getLeft());
    DGCell *R = fc->getRight() ? dgCellOf(fc->getRight()) : nullptr;
    fc->init(L, R);
    pointsByRule[fc->ruleOrder] += fc->nbPtGauss();
    for (int i = 0; i < fc->nbPtGauss(); ++i) {
      const ptGaussInfo *p = fc->pt(i);
      const mPoint x = fc->point(i);
      const double exact = 0.25 + 3 * x(0) - 1.5 * x(1);
      double v;
      ASSERT_EQ(p->fctsL.size(), static_cast<std::size_t>(L->nbFcts));
      L->interpolate(&v, p->fctsL);
      EXPECT_NEAR(v, exact, 1e-12) << "left, point " << i;
      if (!R) continue;
      ASSERT_EQ(p->fctsR.size(), static_cast<std::size_t>(R->nbFcts));
      R->interpolate(&v, p->fctsR);
      EXPECT_NEAR(v, exact, 1e-12) << "right, point " << i;
    }
  }
  EXPECT_GE(pointsByRule.size(), 3u);
}

TEST(FaceCells, StraightFacesPlacedAlikeShareOneTableOfRecordsAndIntegrateExactly) {
  // A 6 x 6 grid of squares cut along one diagonal, every triangle's
  // vertices in one turn, order 2 everywhere. An edge sits in a triangle in
  // one of 3 x 2 placements (which edge, which direction), and a face has a
  // right side in one of those or none: at most 6 x 7 tables of records for
  // all the faces. Each face's weights times its Jacobian integrate 1, x^2
  // and x y along the edge exactly (rule of order 5).
  AdvectionLaw law{1};
  LawScope scope{&law};
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 2);
  constexpr int n = 6;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) mesh.createVertex(1 + i + (n + 1) * j, 0.3 * i + 0.05 * j, 0.2 * j, 0, g);
  auto vertex = [&](int id) { return static_cast<mVertex *>(mesh.getVertex(id)); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = 1 + i + (n + 1) * j, b = a + 1, c = b + n + 1, d = a + n + 1;
      mesh.createFaceWithVertices(vertex(a), vertex(b), vertex(c), g);
      mesh.createFaceWithVertices(vertex(a), vertex(c), vertex(d), g);
    }
  connect(mesh, 2);
  classifyBoundary(mesh, 2, 5);
  for (mEntity *e : leaves(mesh, 2)) makeCell(e, 2);
  std::map<const ptGaussInfo *, int> tables;
  int faces = 0;
  for (mEntity *e : leaves(mesh, 1)) {
    DGBoundaryCell *fc = makeFaceCell(e);
    ASSERT_TRUE(fc->sharesRows());
    ++tables[fc->pt(0)];
    ++faces;
    const mPoint p0 = static_cast<mVertex *>(e->get(0, 0))->point();
    const mPoint p1 = static_cast<mVertex *>(e->get(0, 1))->point();
    const double length = (p1 - p0).length();
    const double a = p0(0), b = p1(0), ya = p0(1), yb = p1(1);
    // Exact line integrals of x^2 and x y along the segment.
    const double xx = length * (a * a + a * b + b * b) / 3.0;
    const double xy = length * (2 * a * ya + a * yb + b * ya + 2 * b * yb) / 6.0;
    double s1 = 0, sxx = 0, sxy = 0;
    for (int k = 0; k < fc->nbPtGauss(); ++k) {
      const mPoint x = fc->point(k);
      s1 += fc->jacW(k);
      sxx += fc->jacW(k) * x(0) * x(0);
      sxy += fc->jacW(k) * x(0) * x(1);
    }
    EXPECT_NEAR(s1, length, 1e-14);
    EXPECT_NEAR(sxx, xx, 1e-14);
    EXPECT_NEAR(sxy, xy, 1e-14);
  }
  EXPECT_EQ(faces, 3 * n * n + 2 * n);
  // More faces than placements: faces share tables.
  EXPECT_LE(tables.size(), 42u);
}

TEST(FaceCells, SolidFacesOfMixedOrdersSeeALinearFieldOnBothSides) {
  // The two tetrahedra of orders 2 and 3 share a face placed differently in
  // each; the box keeps order 1. A linear field is seen at every face point
  // from both sides.
  Solids m;
  FunctionField field({[](double x, double y, double z) { return 1 - x + 2 * y + 0.5 * z; }}, 1);
  int k = 0;
  for (mEntity *e : leaves(m.mesh, 3)) {
    DGCell *c = dgCellOf(e);
    if (e->getType() == mEntity::TET) c->restoreOrder(2 + k++);
    c->L2ProjInitial(&field);
  }
  int shared = 0;
  for (mEntity *f : leaves(m.mesh, 2)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(f);
    DGCell *L = dgCellOf(fc->getLeft());
    DGCell *R = fc->getRight() ? dgCellOf(fc->getRight()) : nullptr;
    fc->init(L, R);
    if (R) ++shared;
    for (int i = 0; i < fc->nbPtGauss(); ++i) {
      const mPoint x = fc->point(i);
      const double exact = 1 - x(0) + 2 * x(1) + 0.5 * x(2);
      double v;
      L->interpolate(&v, fc->pt(i)->fctsL);
      EXPECT_NEAR(v, exact, 1e-12) << "left, point " << i;
      if (!R) continue;
      R->interpolate(&v, fc->pt(i)->fctsR);
      EXPECT_NEAR(v, exact, 1e-12) << "right, point " << i;
    }
  }
  EXPECT_EQ(shared, 1);
}

TEST(FaceCells, SolidFacesCarryTheExactGradientOfAQuadraticOnBothSides) {
  // Tetrahedra and a box of order 3 hold the quadratic exactly: the physical
  // basis gradients kept at every face point give its gradient there.
  Solids m;
  FunctionField field({[](double x, double y, double z) { return 1 + x * x - 2 * y * z + 0.5 * z; }}, 2);
  for (mEntity *e : leaves(m.mesh, 3)) {
    DGCell *c = dgCellOf(e);
    c->restoreOrder(3);
    c->L2ProjInitial(&field);
  }
  m.law.gradients = true;
  int points = 0;
  for (mEntity *f : leaves(m.mesh, 2)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(f);
    fc->init(dgCellOf(fc->getLeft()), fc->getRight() ? dgCellOf(fc->getRight()) : nullptr);
    for (int i = 0; i < fc->nbPtGauss(); ++i, ++points) {
      const mPoint x = fc->point(i);
      const mVector exact(2 * x(0), -2 * x(2), -2 * x(1) + 0.5);
      mVector g;
      dgCellOf(fc->getLeft())->dinterpolate(&g, fc->gradsL(i), DGCell::LEVEL0);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[c], exact[c], 1e-11) << c;
      if (fc->getRight()) {
        dgCellOf(fc->getRight())->dinterpolate(&g, fc->gradsR(i), DGCell::LEVEL0);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(g[c], exact[c], 1e-11) << c;
      }
    }
  }
  EXPECT_GT(points, 0);
}

TEST(FaceCells, HangingFaceTakesTheNormalOfItsParentFace) {
  // Coarse triangle C = (0,0),(2,0),(0,2); its hypotenuse (2,0)-(0,2) is
  // split at (1,1), and the two halves border the fine triangles F1 and F2.
  AdvectionLaw law(1);
  LawScope scope(&law);
  mMesh mesh(1);
  gEntity *g = mesh.getGEntity(1, 2);
  mVertex *a = mesh.createVertex(1, 0, 0, 0, g);
  mVertex *b = mesh.createVertex(2, 2, 0, 0, g);
  mVertex *c = mesh.createVertex(3, 0, 2, 0, g);
  mVertex *mid = mesh.createVertex(4, 1, 1, 0, g);
  mVertex *far = mesh.createVertex(5, 2, 2, 0, g);
  mEntity *coarse = mesh.createFaceWithVertices(a, b, c, g);
  mesh.createFaceWithVertices(b, far, mid, g);
  mesh.createFaceWithVertices(mid, far, c, g);
  connect(mesh, 2);
  // The coarse triangle keeps its own edges; its hypotenuse gets the two
  // halves as children, and each half lists the coarse triangle first.
  mEntity *hyp = mesh.getEdge(b, c);
  ASSERT_NE(hyp, nullptr);
  ASSERT_NE(coarse->find(hyp), nullptr);
  mEntity *halves[2] = {mesh.getEdge(b, mid), mesh.getEdge(mid, c)};
  for (mEntity *h : halves) {
    hyp->add(h);
    mEntity *fine = h->get(2, 0);
    h->deleteAdjacencies(2);
    h->add(coarse);
    h->add(fine);
  }
  makeCell(coarse, 1);
  for (mEntity *h : halves) makeCell(h->get(2, 1), 1);
  for (mEntity *h : halves) {
    DGBoundaryCell *fc = makeFaceCell(h);
    ASSERT_EQ(fc->getLeft(), coarse);
    const mVector outward(std::sqrt(0.5), std::sqrt(0.5), 0);
    for (int i = 0; i < fc->nbPtGauss(); ++i) {
      EXPECT_NEAR(fc->normal(i)[0], outward[0], 1e-14);
      EXPECT_NEAR(fc->normal(i)[1], outward[1], 1e-14);
    }
    double sum = 0;
    for (int i = 0; i < fc->nbPtGauss(); ++i) sum += fc->jacW(i);
    EXPECT_NEAR(sum, std::sqrt(2.0), 1e-13);
  }
  // A face that belongs to neither the element nor its faces' leaves.
  mEntity *stray = mesh.getEdge(far, c);
  mEntity *fine = stray->get(2, 0);
  stray->deleteAdjacencies(2);
  stray->add(coarse);
  stray->add(fine);
  MappingBuilder builder;
  try {
    DGBoundaryCell fc(stray, builder.BuildMapping(stray, 0));
    ADD_FAILURE() << "a face outside its left element was accepted";
  } catch (int code) {
    EXPECT_EQ(code, 0);
  }
}

TEST(FaceCells, ElementsWithoutStoredFacesUseTemporaryTemplates) {
  // Triangles without their edge lists: the normal comes from edges built
  // from the triangle's vertices, released after use.
  AdvectionLaw law(1);
  LawScope scope(&law);
  mMesh mesh(1);
  gEntity *g = mesh.getGEntity(1, 2);
  mVertex *a = mesh.createVertex(1, 0, 0, 0, g);
  mVertex *b = mesh.createVertex(2, 1, 0, 0, g);
  mVertex *c = mesh.createVertex(3, 0, 1, 0, g);
  mEntity *t = mesh.createFaceWithVertices(a, b, c, g);
  mEntity *e = mesh.createEdge(b, c, g);
  e->add(t);
  makeCell(t, 1);
  DGBoundaryCell *fc = makeFaceCell(e);
  for (int i = 0; i < fc->nbPtGauss(); ++i) {
    EXPECT_NEAR(fc->normal(i)[0], std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(fc->normal(i)[1], std::sqrt(0.5), 1e-14);
  }
}

TEST(FaceCells, AFaceWithoutNeighboursIsRefused) {
  AdvectionLaw law(1);
  LawScope scope(&law);
  mMesh mesh(1);
  gEntity *g = mesh.getGEntity(1, 1);
  mEntity *e = mesh.createEdge(mesh.createVertex(1, 0, 0, 0, g), mesh.createVertex(2, 1, 0, 0, g), g);
  MappingBuilder builder;
  testing::internal::CaptureStdout();
  try {
    DGBoundaryCell fc(e, builder.BuildMapping(e, 0));
    ADD_FAILURE() << "accepted";
  } catch (const std::string& what) {
    // The run's final message says what was found.
    EXPECT_EQ(what, "interface cell: a face of dimension 1 has no neighbouring element (a face without an element on "
                    "either side)");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("one entity of dimension 1 has no entities of dimension 2 \n"), std::string::npos);
}

TEST(FaceCells, InitTwiceKeepsOneSetOfPoints) {
  TwoTriangles m;
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    const int n = fc->nbPtGauss();
    fc->leftState(0, 2)[1] = 5;  // state arrays go with the old points
    fc->check();
    fc->init(dgCellOf(fc->getLeft()), fc->getRight() ? dgCellOf(fc->getRight()) : nullptr);
    EXPECT_EQ(fc->nbPtGauss(), n);
    EXPECT_EQ(fc->UL(0), nullptr);
  }
}

// A straight face's mapping is not kept between uses: asked for, it maps the
// reference ends to the face's vertices, and points rebuilt while it is held
// (or after it went) are the same to the bit.
TEST(FaceCells, FaceMappingAskedForAfterTheBuildMapsTheFace) {
  TwoTriangles m;
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    std::vector<double> before;
    for (int k = 0; k < fc->nbPtGauss(); ++k) before.push_back(fc->jacW(k));
    std::vector<mPoint> pointsBefore;
    for (std::size_t k = 0; k < before.size(); ++k) pointsBefore.push_back(fc->point(static_cast<int>(k)));
    std::vector<mVector> normalsBefore;
    for (std::size_t k = 0; k < before.size(); ++k) normalsBefore.push_back(fc->normal(static_cast<int>(k)));
    const KORA::Mapping *map = fc->getMapping();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getEntity(), e);
    for (int k = 0; k < 2; ++k) {
      double x, y, z;
      map->eval(k == 0 ? -1.0 : 1.0, 0, 0, x, y, z);
      const KORA::mPoint v = static_cast<KORA::mVertex *>(e->get(0, k))->point();
      EXPECT_EQ(x, v(0));
      EXPECT_EQ(y, v(1));
      EXPECT_EQ(z, v(2));
    }
    for (int pass = 0; pass < 2; ++pass) {
      fc->check();
      ASSERT_EQ(static_cast<std::size_t>(fc->nbPtGauss()), before.size());
      for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_EQ(fc->point(static_cast<int>(k))(0), pointsBefore[k](0));
        EXPECT_EQ(fc->point(static_cast<int>(k))(1), pointsBefore[k](1));
        EXPECT_EQ(fc->jacW(static_cast<int>(k)), before[k]);
        EXPECT_EQ(fc->normal(static_cast<int>(k))(0), normalsBefore[k](0));
      }
      // A straight face's normal is one for all its points.
      EXPECT_EQ(fc->normalStride(), 0u);
    }
    EXPECT_EQ(fc->computeOrder(m.c1, m.c2), 5);
  }
}

// A law whose fluxes do not depend on the point: the faces between two
// elements keep no physical points and make them when asked, to the bit
// those kept under a law that reads them (and the face mapping's image of
// the rule's points); faces on the boundary keep theirs.
TEST(FaceCells, InteriorFacesOfAPointFreeLawMakeThePointsTheyDoNotKeep) {
  struct PointFreeLaw : AdvectionLaw {
    bool volumeTermsNeedPoints() const override { return false; }
  };
  TwoTriangles m;
  std::map<const mEntity *, std::vector<mPoint>> kept;
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    ASSERT_NE(fc->points, nullptr);
    for (int k = 0; k < fc->nbPtGauss(); ++k) kept[e].push_back(fc->points[k]);
  }
  PointFreeLaw law;
  LawScope scope(&law);
  int interior = 0;
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    fc->check();
    EXPECT_EQ(fc->points == nullptr, fc->getRight() != nullptr);
    interior += fc->getRight() != nullptr;
    const int K = fc->nbPtGauss();
    ASSERT_EQ(static_cast<std::size_t>(K), kept[e].size());
    std::vector<mPoint> all(K);
    fc->pointsInto(all.data());
    const mPoint a = static_cast<mVertex *>(e->get(0, 0))->point();
    const mPoint b = static_cast<mVertex *>(e->get(0, 1))->point();
    GaussIntegrator gauss(e);
    for (int k = 0; k < K; ++k) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fc->point(k)(c), kept[e][k](c)) << k << " " << c;
        EXPECT_EQ(all[k](c), kept[e][k](c)) << k << " " << c;
      }
      // On the edge from a to b at the rule's point u of [-1, 1].
      double u, v, w, weight;
      gauss.iPoint(k, fc->ruleOrder, u, v, w, weight);
      for (int c = 0; c < 2; ++c) EXPECT_NEAR(fc->point(k)(c), 0.5 * (1 - u) * a(c) + 0.5 * (1 + u) * b(c), 1e-15);
    }
  }
  EXPECT_EQ(interior, 1);
}

TEST(FaceCells, TimeLevelRuleDeactivatesOnlyAFasterRightSide) {
  TwoTriangles m;
  struct Case {
    short left, right;
    bool rightActive;
  };
  const Case cases[] = {{1, 2, false}, {2, 2, true}, {3, 1, true}, {0, 0, true}};
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    for (const Case &c : cases) {
      m.c1->active = m.c2->active = true;
      fc->leftTag = c.left;
      fc->rightTag = c.right;
      fc->getSolutionOnRightSideForTime(0.0, 1);
      if (fc->getRight()) {
        EXPECT_EQ(dgCellOf(fc->getRight())->active, c.rightActive) << c.left << " " << c.right;
      }
      EXPECT_TRUE(dgCellOf(fc->getLeft())->active);
      EXPECT_EQ(fc->UR(0), nullptr);
    }
  }
}

TEST(FaceCells, ErrorPassAddsTheSameNumbersToBothNeighbours) {
  TwoTriangles m;
  struct Fixed : DGErrorEstimator {
    void computeError(DGCell *, DGCell *, DGBoundaryCell *, double &a, double &b) const override {
      a = 2;
      b = 3;
    }
  } fixed;
  DGErrorEstimator silent;  // writes nothing: both contributions count as 0
  int interiorFaces = 0, boundaryFaces[2] = {0, 0};
  for (mEntity *e : leaves(m.mesh, 1)) {
    DGBoundaryCell *fc = dgBoundaryCellOf(e);
    fc->computeError(silent);
    fc->computeError(fixed);
    if (fc->getRight())
      ++interiorFaces;
    else
      ++boundaryFaces[fc->getLeft() == m.t1 ? 0 : 1];
  }
  EXPECT_EQ(m.c1->errorWeight, 2.0 * (interiorFaces + boundaryFaces[0]));
  EXPECT_EQ(m.c1->errorSum, 3.0 * (interiorFaces + boundaryFaces[0]));
  EXPECT_EQ(m.c2->errorWeight, 2.0 * (interiorFaces + boundaryFaces[1]));
  EXPECT_DOUBLE_EQ(m.c2->getError(), 1.5);
}

TEST(FaceCells, RemoteValuesAreInterpolatedBetweenTheTwoNewestTimes) {
  TwoTriangles m;
  DGBoundaryCell *fc = nullptr;
  for (mEntity *e : leaves(m.mesh, 1))
    if (!dgBoundaryCellOf(e)->getRight()) fc = dgBoundaryCellOf(e);
  ASSERT_NE(fc, nullptr);
  const int nGP = fc->nbPtGauss();
  fc->interProc = new InterProcData(nGP, 2);
  for (int i = 0; i < nGP; ++i)
    for (int j = 0; j < 2; ++j) EXPECT_EQ(fc->interProc->U[i][j] + fc->interProc->Uprev[i][j], 0.0);
  std::vector<double> older(nGP * 2), newer(nGP * 2);
  for (int k = 0; k < nGP * 2; ++k) {
    older[k] = k;
    newer[k] = 10 + 3 * k;
  }
  fc->interProc->recieveSolution(1.0, nGP, 2, older.data());
  EXPECT_EQ(fc->interProc->tprev, 0.0);
  EXPECT_EQ(fc->interProc->t, 1.0);
  fc->interProc->recieveSolution(2.0, nGP, 2, newer.data());
  EXPECT_EQ(fc->interProc->tprev, 1.0);
  struct Case {
    double t, alpha;
  };
  for (const Case &c : {Case{1.0, 0.0}, Case{2.0, 1.0}, Case{1.25, 0.25}}) {
    fc->getSolutionOnRightSideForTime(c.t, 2);
    for (int i = 0; i < nGP; ++i)
      for (int j = 0; j < 2; ++j)
        EXPECT_NEAR(fc->UR(i)[j], c.alpha * newer[i * 2 + j] + (1 - c.alpha) * older[i * 2 + j], 1e-14);
  }
  // Outside the two times the left cell is blocked and the states stay.
  testing::internal::CaptureStdout();
  fc->getSolutionOnRightSideForTime(2.5, 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cell is blocked"), std::string::npos);
  EXPECT_FALSE(dgCellOf(fc->getLeft())->active);
  EXPECT_NEAR(fc->UR(0)[1], 0.25 * newer[1] + 0.75 * older[1], 1e-14);
  // Equal times copy the newest values.
  fc->interProc->tprev = 2.0;
  fc->getSolutionOnRightSideForTime(2.0, 2);
  EXPECT_EQ(fc->UR(nGP - 1)[1], newer[(nGP - 1) * 2 + 1]);
  // A face that has become interior drops its remote values.
  DGBoundaryCell *inner = nullptr;
  for (mEntity *e : leaves(m.mesh, 1))
    if (dgBoundaryCellOf(e)->getRight()) inner = dgBoundaryCellOf(e);
  inner->interProc = new InterProcData(inner->nbPtGauss(), 1);
  inner->check();
  EXPECT_EQ(inner->interProc, nullptr);
}
