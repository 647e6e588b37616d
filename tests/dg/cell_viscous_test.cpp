// Viscous cells: the coupled inverse mass matrix with essential boundary
// terms, its use by time steps and the unconstrained projection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "BasisTables.h"
#include "DGAnalysisPasses.h"
#include "DenseMatrix.h"
#include "ElementaryMatrices.h"
#include "GaussIntegrator.h"
#include "cell_fixtures.h"

using namespace celltest;

namespace {

// One triangle (0,0), (2,0), (0,1) whose edges lie on the model edges 7
// (bottom, length 2), 8 (hypotenuse, length sqrt 5) and 9 (left, length 1).
struct TaggedTriangle {
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 2);
  mEntity *tri;
  TaggedTriangle() {
    mVertex *a = mesh.createVertex(1, 0, 0, 0, g);
    mVertex *b = mesh.createVertex(2, 2, 0, 0, g);
    mVertex *c = mesh.createVertex(3, 0, 1, 0, g);
    tri = mesh.createFaceWithVertices(a, b, c, g);
    connect(mesh, 2);
    mesh.getEdge(a, b)->classify(mesh.getGEntity(7, 1));
    mesh.getEdge(b, c)->classify(mesh.getGEntity(8, 1));
    mesh.getEdge(c, a)->classify(mesh.getGEntity(9, 1));
  }
};

const DGAnyViscousCell *viscousOf(const DGCell *c) {
  const auto *v = dynamic_cast<const DGAnyViscousCell *>(c);
  EXPECT_NE(v, nullptr);
  return v;
}

}  // namespace

TEST(CellViscous, EssentialConditionsAddTheWeightedFaceMeasureToTheirFieldsBlock) {
  // Order 0: the mass matrix is the area 1, a face term is 100000 times the
  // edge length. Field 0 is imposed on edges 7 and 8, field 1 on edge 9 only,
  // field 2 nowhere.
  AdvectionLaw law(3);
  law.essential = {{0, 7}, {0, 8}, {1, 9}};
  LawScope scope(&law);
  TaggedTriangle m;
  DGCell *cell = makeCell(m.tri, 0, true);
  const double diag[3] = {1 + 1e5 * (2 + std::sqrt(5.0)), 1 + 1e5 * 1.0, 1.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(viscousOf(cell)->constrainedInverseEntry(i, j), i == j ? 1 / diag[i] : 0.0, 1e-15);
}

TEST(CellViscous, FacesInsideTheDomainImposeNothingWhateverTheAreasId) {
  // Two triangles of area 1/2 on the model area 100: (0,0), (1,0), (0,1)
  // and (1,0), (1,1), (0,1). Their shared edge (length sqrt 2) lies on the
  // area; the bottom edge (length 1) on the model edge 100, a boundary line
  // with the area's id; the other sides on the model edge 7. Field 0 is
  // imposed on tag 100. Order 0: the inverse is 1 over the area plus 100000
  // times the lengths of the imposing edges.
  struct Case {
    bool bottomOnTheLine;
    double first, second;  // field 0's entry of each cell
  } cases[] = {
      {true, 1 / (0.5 + 1e5), 2.0},  // only the boundary line imposes
      {false, 2.0, 2.0},             // nothing but the area carries the id
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bottomOnTheLine);
    AdvectionLaw law(2);
    law.essential = {{0, 100}};
    LawScope scope(&law);
    mMesh mesh{1};
    gEntity *area = mesh.getGEntity(100, 2);
    mVertex *a = mesh.createVertex(1, 0, 0, 0, area);
    mVertex *b = mesh.createVertex(2, 1, 0, 0, area);
    mVertex *d = mesh.createVertex(3, 1, 1, 0, area);
    mVertex *e = mesh.createVertex(4, 0, 1, 0, area);
    mEntity *t1 = mesh.createFaceWithVertices(a, b, e, area);
    mEntity *t2 = mesh.createFaceWithVertices(b, d, e, area);
    connect(mesh, 2);
    classifyBoundary(mesh, 2, 7);
    ASSERT_EQ(mesh.getEdge(b, e)->getClassification(), area);
    if (c.bottomOnTheLine) mesh.getEdge(a, b)->classify(mesh.getGEntity(100, 1));
    const DGCell *first = makeCell(t1, 0, true);
    const DGCell *second = makeCell(t2, 0, true);
    EXPECT_NEAR(viscousOf(first)->constrainedInverseEntry(0, 0), c.first, 1e-12 * c.first);
    EXPECT_NEAR(viscousOf(second)->constrainedInverseEntry(0, 0), c.second, 1e-12 * c.second);
    // Field 1 is imposed nowhere.
    EXPECT_NEAR(viscousOf(first)->constrainedInverseEntry(1, 1), 2.0, 1e-12);
  }
}

TEST(CellViscous, WithoutConditionsItBehavesLikeAPlainCell) {
  AdvectionLaw law(2);
  LawScope scope(&law);
  TaggedTriangle m1, m2;
  DGCell *plain = makeCell(m1.tri, 2);
  DGCell *viscous = makeCell(m2.tri, 2, true);
  const int n = 6;
  for (int i = 0; i < 2 * n; ++i)
    for (int j = 0; j < 2 * n; ++j) {
      const bool sameBlock = i / n == j / n;
      EXPECT_NEAR(viscousOf(viscous)->constrainedInverseEntry(i, j), sameBlock ? plain->invMassEntry(i % n, j % n) : 0.0, 1e-12);
    }
  for (int i = 0; i < 2 * n; ++i) plain->rhs[i] = viscous->rhs[i] = std::sin(0.3 + i);
  EXPECT_NEAR(viscous->advanceInTime(0.2), plain->advanceInTime(0.2), 1e-12);
  for (int i = 0; i < 2 * n; ++i)
    EXPECT_NEAR(viscous->getCoefficients()->levels[0][i], plain->getCoefficients()->levels[0][i], 1e-12);
}

TEST(CellViscous, TimeStepsUseTheConstrainedInverseAndProjectionsThePlainOne) {
  AdvectionLaw law(2);
  law.essential = {{0, 7}, {1, 8}};
  LawScope scope(&law);
  TaggedTriangle m;
  DGCell *cell = makeCell(m.tri, 1, true);
  const int N = 6;
  std::vector<double> constrained(N * N);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) constrained[i * N + j] = viscousOf(cell)->constrainedInverseEntry(i, j);

  // The coupled matrix is the inverse of the block matrix built from the
  // element mass matrix and the face mass matrices.
  double **M = allocateMatrix(3, 3), **F7 = allocateMatrix(3, 3), **F8 = allocateMatrix(3, 3);
  massMatrix(cell->getFunctionSpace(), cell->getMapping(), m.tri, M, 1.0);
  mEntity *e7 = m.mesh.getEdge(m.mesh.getVertex(1), m.mesh.getVertex(2));
  mEntity *e8 = m.mesh.getEdge(m.mesh.getVertex(2), m.mesh.getVertex(3));
  LagrangeMapping map7(e7), map8(e8);
  restrictedMassMatrix(cell->getFunctionSpace(), m.tri, cell->getMapping(), e7, &map7, F7, 100000.0);
  restrictedMassMatrix(cell->getFunctionSpace(), m.tri, cell->getMapping(), e8, &map8, F8, 100000.0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      double s = 0;
      for (int k = 0; k < N; ++k) {
        if (k / 3 != j / 3) continue;
        double **Fk = (k / 3 == 0) ? F7 : F8;
        s += constrained[i * N + k] * (M[k % 3][j % 3] + Fk[k % 3][j % 3]);
      }
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9);
    }

  // Steps of 0.98, 0.99 and 1 all advance by dt times the constrained inverse.
  double t = 0;
  for (double dt : {0.98, 0.99, 1.0}) {
    SCOPED_TRACE(dt);
    for (int i = 0; i < N; ++i) cell->rhs[i] = 1.0 + i;
    std::vector<double> before(cell->getCoefficients()->levels[0], cell->getCoefficients()->levels[0] + N);
    cell->advanceInTime(dt);
    t += dt;
    EXPECT_DOUBLE_EQ(cell->t(), t);
    for (int i = 0; i < N; ++i) {
      double s = 0;
      for (int j = 0; j < N; ++j) s += constrained[i * N + j] * (1.0 + j);
      EXPECT_NEAR(cell->getCoefficients()->levels[0][i], before[i] + dt * s, 1e-12);
    }
  }

  // A projection is the plain L2 projection: constants come out exactly.
  FunctionField field({[](double, double, double) { return 2.0; }, [](double, double, double) { return -3.0; }},
                      0);
  cell->L2ProjInitial(&field);
  EXPECT_NEAR(cell->theMean(0), 2.0, 1e-13);
  EXPECT_NEAR(cell->theMean(1), -3.0, 1e-13);
  EXPECT_EQ(cell->getCoefficients()->tprev, 0.0);
  // ... and leaves the constrained inverse in place.
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) EXPECT_EQ(viscousOf(cell)->constrainedInverseEntry(i, j), constrained[i * N + j]);
  freeMatrix(M);
  freeMatrix(F7);
  freeMatrix(F8);
}

namespace {

// One tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1) or one hexahedron, the
// unit cube sheared by x += 0.3 z, with face k of the element on the model
// face 7 + k.
struct TaggedSolid {
  mMesh mesh{1};
  gEntity *g = mesh.getGEntity(1, 3);
  mEntity *cell;
  explicit TaggedSolid(bool hex) {
    auto v = [&](int id, double x, double y, double z) { return mesh.createVertex(id, x + 0.3 * z, y, z, g); };
    if (hex) {
      mVertex *w[8] = {v(1, 0, 0, 0), v(2, 1, 0, 0), v(3, 1, 1, 0), v(4, 0, 1, 0),
                       v(5, 0, 0, 1), v(6, 1, 0, 1), v(7, 1, 1, 1), v(8, 0, 1, 1)};
      cell = mesh.createHexWithVertices(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], g);
    } else {
      cell = mesh.createTetWithVertices(v(1, 0, 0, 0), v(2, 1, 0, 0), v(3, 0, 1, 0), v(4, 0, 0, 1), g);
    }
    connect(mesh, 3);
    for (int k = 0; k < cell->size(2); ++k) cell->get(2, k)->classify(mesh.getGEntity(7 + k, 2));
  }
};

}  // namespace

TEST(CellViscous, FieldBlocksAreThoseOfTheWholeCoupledInverse) {
  // Fields 0 and 3 imposed on faces 7 and 8, field 1 on face 9, field 2
  // nowhere: three distinct blocks. The whole (4 n)^2 matrix, built and
  // inverted as one, has the same numbers in its blocks and zeros off them.
  struct Case {
    const char *name;
    bool hex;
    int order;
  };
  for (const Case &c : {Case{"tetrahedron p3", false, 3}, Case{"hexahedron p2", true, 2}}) {
    SCOPED_TRACE(c.name);
    AdvectionLaw law(4);
    law.essential = {{0, 7}, {0, 8}, {3, 7}, {3, 8}, {1, 9}};
    LawScope scope(&law);
    TaggedSolid m(c.hex);
    const auto *cell = viscousOf(makeCell(m.cell, c.order, true));
    EXPECT_EQ(cell->distinctBlocks(), 3);
    const int n = cell->getFunctionSpace()->size(), F = 4, N = F * n;
    double **M = allocateMatrix(n, n), **R = allocateMatrix(n, n);
    double **B = allocateMatrix(N, N), **Y = allocateMatrix(N, N);
    massMatrix(cell->getFunctionSpace(), cell->getMapping(), m.cell, M, 1.0);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) B[i][j] = i / n == j / n ? M[i % n][j % n] : 0.0;
    for (int k = 0; k < m.cell->size(2); ++k) {
      mEntity *face = m.cell->get(2, k);
      LagrangeMapping faceMap(face);
      restrictedMassMatrix(cell->getFunctionSpace(), m.cell, cell->getMapping(), face, &faceMap, R, 100000.0);
      for (int f = 0; f < F; ++f) {
        if (!law.essentialBoundaryCondition(f, 7 + k)) continue;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) B[f * n + i][f * n + j] += R[i][j];
      }
    }
    invmat(B, Y, N);
    int differ = 0;
    for (int i = 0; i < N; ++i)
      for (int j = 0; j < N; ++j) differ += cell->constrainedInverseEntry(i, j) != Y[i][j];
    EXPECT_EQ(differ, 0);
    freeMatrix(M);
    freeMatrix(R);
    freeMatrix(B);
    freeMatrix(Y);
  }
}

TEST(CellViscous, GradientCorrectionSolvesTheStiffnessSystemOrderAfterOrder) {
  // The correction keeps the cell's K^-1: g = K^-1 r must hold for every
  // residual, and for the new basis once the order changed.
  AdvectionLaw law(2);
  LawScope scope(&law);
  for (bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hexahedron" : "tetrahedron");
    TaggedSolid m(hex);
    DGCell *cell = makeCell(m.cell, 2, true);
    for (int order : {2, 2, 3, 5, 6}) {
      SCOPED_TRACE(order);
      if (order != cell->getFunctionSpace()->order()) cell->restoreOrder(order);
      const int n = cell->getFunctionSpace()->size();
      for (int j = 0; j < 2 * n; ++j) cell->rhs[j] = std::sin(1.0 + order + 0.7 * j);
      ComputeHigherOrderGradientsCorrection correct{2, 2};
      correct(cell);
      const double *g = cell->dofs->levelIfAny(2);
      ASSERT_NE(g, nullptr);
      double **K = allocateMatrix(n, n);
      stifnessMatrix(cell->getFunctionSpace(), cell->getMapping(), m.cell, K, 1.0);
      K[0][0] = 1.0;
      for (int f = 0; f < 2; ++f)
        for (int i = 0; i < n; ++i) {
          double s = 0.0;
          for (int j = 0; j < n; ++j) s += K[i][j] * g[f * n + j];
          EXPECT_NEAR(s, cell->rhs[f * n + i], 1e-9) << f << " " << i;
        }
      freeMatrix(K);
    }
  }
}

TEST(CellViscous, StiffnessInverseIsHeldOnlyFromItsFirstUseUntilTheOrderChanges) {
  // Runs whose steps skip the gradient correction never read K^-1 (n^2
  // doubles: 4.3 MB for a hexahedron of order 8), so a cell holds none until
  // the correction asks for it, and gives it up when its order changes. With
  // and without essential conditions (the cell's own M^-1 or its blocks).
  for (bool essential : {false, true}) {
    SCOPED_TRACE(essential ? "essential" : "free");
    AdvectionLaw law(2);
    if (essential) law.essential = {{0, 7}};
    LawScope scope(&law);
    TaggedSolid m(true);
    DGCell *cell = makeCell(m.cell, 3, true);
    const DGAnyViscousCell *viscous = viscousOf(cell);
    ASSERT_NE(viscous, nullptr);
    EXPECT_EQ(viscous->stiffnessInverseBytes(), 0u);
    for (int order : {3, 4}) {
      SCOPED_TRACE(order);
      if (order != cell->getFunctionSpace()->order()) cell->restoreOrder(order);
      EXPECT_EQ(viscous->stiffnessInverseBytes(), 0u);
      const std::size_t n = static_cast<std::size_t>((order + 1) * (order + 1) * (order + 1));
      ASSERT_EQ(static_cast<std::size_t>(cell->getFunctionSpace()->size()), n);
      for (std::size_t j = 0; j < 2 * n; ++j) cell->rhs[j] = 0.0;
      ComputeHigherOrderGradientsCorrection correct{2, 2};
      correct(cell);
      EXPECT_EQ(viscous->stiffnessInverseBytes(), n * n * sizeof(double));
      EXPECT_TRUE(viscous->stiffnessInverseSymmetric());
    }
  }
}

TEST(CellViscous, StiffnessMatrixGivesTheIntegralOfTheSquaredGradient) {
  // f = x^2 + y z lies in the space of the sheared cube and of the
  // tetrahedron (both affine, Jacobian determinant 1: x = X + 0.3 Z over the
  // reference cells), so its projection's coefficients c give c^T K c =
  // the integral of |grad f|^2 = 4 (X + 0.3 Z)^2 + Z^2 + Y^2: 816/300 over
  // the unit cube, 756/6000 over the reference tetrahedron (from the
  // integrals of monomials). Orders whose rules hold a multiple of eight
  // points and others.
  AdvectionLaw law(1);
  LawScope scope(&law);
  FunctionField f({[](double x, double y, double z) { return x * x + y * z; }}, 2);
  for (bool hex : {false, true}) {
    SCOPED_TRACE(hex ? "hexahedron" : "tetrahedron");
    TaggedSolid m(hex);
    const double want = hex ? 816.0 / 300.0 : 756.0 / 6000.0;
    DGCell *cell = makeCell(m.cell, 2, true);
    for (int order : {2, 3, 4, 5, 6, 7, 8}) {
      SCOPED_TRACE(order);
      if (order != cell->getFunctionSpace()->order()) cell->restoreOrder(order);
      cell->L2ProjInitial(&f);
      const int n = cell->getFunctionSpace()->size();
      const double *c = cell->dofs->levels[0];
      double **K = allocateMatrix(n, n);
      stifnessMatrix(cell->getFunctionSpace(), cell->getMapping(), m.cell, K, 1.0);
      double s = 0.0;
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) s += c[i] * K[i][j] * c[j];
      EXPECT_NEAR(s, want, 1e-11);
      freeMatrix(K);
    }
  }
}

TEST(CellViscous, StiffnessEntriesAreTheirPointsTermsSummedInTheRulesOrder) {
  // Each entry is the sum over the rule's points, in the rule's order, of
  // the point's term (the gradients' dot product times the weight, the
  // Jacobian determinant and the factor). However the work is arranged
  // (the large matrices of orders 6 to 8 span many blocks of rows and
  // columns), every entry must be that sum to the bit, and the matrix
  // symmetric to the bit. Affine cells and a hexahedron with one corner
  // moved (its determinant varies), orders 1 to 8 (4 to 729 functions).
  AdvectionLaw law(1);
  LawScope scope(&law);
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind == 0 ? "tetrahedron" : kind == 1 ? "sheared hexahedron" : "hexahedron, a corner moved");
    TaggedSolid m(kind != 0);
    if (kind == 2) {
      mVertex *corner = static_cast<mVertex *>(m.cell->get(0, 6));
      const mPoint p = corner->point();
      corner->move(mPoint(p(0) + 0.15, p(1) + 0.1, p(2) + 0.12));
    }
    DGCell *cell = makeCell(m.cell, 1, true);
    for (int order = 1; order <= 8; ++order) {
      SCOPED_TRACE(order);
      if (order != cell->getFunctionSpace()->order()) cell->restoreOrder(order);
      const FunctionSpace *space = cell->getFunctionSpace();
      const Mapping *mapping = cell->getMapping();
      const int n = space->size();
      const double factor = 1.5;
      std::vector<double> want(static_cast<std::size_t>(n) * n, 0.0);
      std::vector<mVector> g(n);
      KORA::GaussIntegrator gauss(m.cell);
      const int q = 2 * order;
      for (int k = 0; k < gauss.nbIntegrationPoints(q); ++k) {
        double u, v, w, weight;
        gauss.iPoint(k, q, u, v, w, weight);
        const SharedBasisPoint &b = sharedBasisAt(space, u, v, w);
        std::copy_n(b.refGrads.begin(), n, g.begin());
        const double c = mapping->PushBack(u, v, w, n, g.data()) * factor * weight;
        for (int i = 0; i < n; ++i)
          for (int j = i; j < n; ++j)
            want[i * n + j] += (g[j](0) * g[i](0) + g[j](1) * g[i](1) + g[j](2) * g[i](2)) * c;
      }
      double **K = allocateMatrix(n, n);
      stifnessMatrix(space, mapping, m.cell, K, factor);
      int wrong = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
          if (std::memcmp(&K[i][j], &want[i * n + j], sizeof(double)) != 0 && wrong++ < 5)
            ADD_FAILURE() << "entry (" << i << ", " << j << "): " << K[i][j] << " against " << want[i * n + j];
          if (std::memcmp(&K[j][i], &K[i][j], sizeof(double)) != 0 && wrong++ < 5)
            ADD_FAILURE() << "entries (" << i << ", " << j << ") and (" << j << ", " << i << ") differ";
        }
      EXPECT_EQ(wrong, 0);
      freeMatrix(K);
    }
  }
}
