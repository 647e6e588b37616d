// Moment limiter on rows and columns of unit squares: each Legendre moment of
// order q is compared by minmod with the differences of the order q-1 moments
// to the neighbours, divided by 2q - 1, from the highest order down.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "DGLimiters.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// Three unit squares in a row (along x) or a column (along y), in order of
// position; cell k gets the order orders[k]. Coefficients of field 0:
// 0 mean, 1 L1(u), 2 L1(v), 3 uv, 4 L2(u), 5 L2(v).
struct Line {
  Scope scope;
  DGAnalysis a;
  DGCell *cell[3] = {};
  Line(bool alongX, const int orders[3])
      : scope(new TestLaw(1), alongX ? grid(3, 1, 1.0, 1.0, true) : grid(1, 3, 1.0, 1.0, true)) {
    a.init(0, 0);
    std::vector<mEntity *> elements;
    for (DGCell *c : a.cells) elements.push_back(c->getEntity());
    for (mEntity *e : elements) {
      DGCell *c = dgCellOf(e);
      const mPoint m = centre(c);
      const int k = static_cast<int>(alongX ? m.x() : m.y());
      cell[k] = a.addCell(e, orders[k]);
    }
  }
  void set(int k, std::vector<double> coefficients) {
    for (std::size_t j = 0; j < coefficients.size(); ++j) coef(cell[k], 0, static_cast<int>(j)) = coefficients[j];
  }
};

TEST(MomentLimiter, ReferenceAxesFollowThePhysicalAxes) {
  const int orders[3] = {1, 1, 1};
  Line row(true, orders);
  double x, y, z;
  row.cell[1]->getMapping()->eval(-1, -1, 0, x, y, z);
  EXPECT_DOUBLE_EQ(x, 1.0);
  EXPECT_DOUBLE_EQ(y, 0.0);
  row.cell[1]->getMapping()->eval(1, 1, 0, x, y, z);
  EXPECT_DOUBLE_EQ(x, 2.0);
  EXPECT_DOUBLE_EQ(y, 1.0);
}

TEST(MomentLimiter, HandCases) {
  struct Case {
    const char *what;
    bool alongX;
    bool monotone;
    int orders[3];
    std::vector<double> c[3];  // coefficients of the three cells
    int limited;               // which cell
    std::vector<double> expected;
  };
  // Means 0, 1, 3: the differences to the neighbours of the middle cell are
  // 1 (behind) and 2 (ahead).
  const Case cases[] = {
      {"order 1, moment within both differences", true, false, {1, 1, 1},
       {{0}, {1, 0.5, 5, 0.7}, {3}}, 1, {1, 0.5, 5, 0.7}},
      {"order 1, moment above one difference", true, false, {1, 1, 1},
       {{0}, {1, 1.5, 5, 0.7}, {3}}, 1, {1, 1, 5, 0.7}},
      {"order 1, moment above both", true, false, {1, 1, 1},
       {{0}, {1, 2.5, 0, 0}, {3}}, 1, {1, 1, 0, 0}},
      {"order 1, opposite sign", true, false, {1, 1, 1},
       {{0}, {1, -0.5, 0, 0}, {3}}, 1, {1, 0, 0, 0}},
      {"boundary cell against its one neighbour", true, false, {1, 1, 1},
       {{0, 1.5, 0, 0}, {1}, {3}}, 0, {0, 1, 0, 0}},
      {"column: the y moment", false, false, {1, 1, 1},
       {{0}, {1, 5, 1.5, 0.7}, {3}}, 1, {1, 5, 1, 0.7}},
      // Order 2: the L2(u) moment 1 against (1.5 - 0) / 3 and (0 - 1.5) / 3
      // goes to 0, so the slope is limited next, to 1.
      {"order 2, descent", true, false, {2, 2, 2},
       {{0}, {1, 1.5, 0, 0, 1}, {3}}, 1, {1, 1, 0, 0, 0}},
      // The L2(u) moment 0.2 lies within 0.5 and (6 - 1.5) / 3: no descent,
      // the slope 1.5 stays although it exceeds the mean differences.
      {"order 2, descent stopped", true, false, {2, 2, 2},
       {{0}, {1, 1.5, 0, 0, 0.2}, {3, 6}}, 1, {1, 1.5, 0, 0, 0.2}},
      {"column, order 2, descent in y", false, false, {2, 2, 2},
       {{0}, {1, 0, 1.5, 0, 0, 1}, {3}}, 1, {1, 0, 1, 0, 0, 0}},
      // Monotone in x (derivative 1.5 everywhere): not limited.
      {"monotone field", true, true, {1, 1, 1},
       {{0}, {1, 1.5, 0, 0}, {3}}, 1, {1, 1.5, 0, 0}},
      // Derivative 1.5 + 3v changes sign inside: limited as usual.
      {"non-monotone field", true, true, {1, 1, 1},
       {{0}, {1, 1.5, 0, 3}, {3}}, 1, {1, 1, 0, 3}},
      // Order 2, monotonicity at the 2 x 2 Gauss points u = +-1/sqrt(3): the
      // x derivative is (1.5 + 3 a u) times 2 / hx for the L2(u) moment a.
      // With a = 0.4 it is 1.5 +- 0.69 > 0: nothing changes, although minmod
      // against the slope differences (1.5 - 0) / 3 and -(1.5 - 0) / 3 would
      // take a to 0 and then the slope to 1.
      {"order 2, monotone field", true, true, {2, 2, 2},
       {{0}, {1, 1.5, 0, 0, 0.4}, {3}}, 1, {1, 1.5, 0, 0, 0.4}},
      // With a = 1 it is 1.5 +- 1.73, a sign change: against the neighbour
      // ahead (met first, edges in the element's order) a goes to 0. Then the
      // field is tested anew: 1.5 everywhere, monotone, so the slope stays.
      {"order 2, non-monotone field", true, true, {2, 2, 2},
       {{0}, {1, 1.5, 0, 0, 1}, {3}}, 1, {1, 1.5, 0, 0, 0}},
      // The same in y, with the L2(v) moment; the x moments play no part.
      {"column, order 2, monotone field", false, true, {2, 2, 2},
       {{0}, {1, 7, 1.5, 0, 5, 0.4}, {3}}, 1, {1, 7, 1.5, 0, 5, 0.4}},
      // In y the neighbour behind comes first: a goes to 0.5, and the field,
      // tested anew (1.5 +- 0.87), is monotone: the neighbour ahead and the
      // slope are left out.
      {"column, order 2, non-monotone field", false, true, {2, 2, 2},
       {{0}, {1, 7, 1.5, 0, 5, 1}, {3}}, 1, {1, 7, 1.5, 0, 5, 0.5}},
      // Neighbours of order 0 carry no order-1 moment to compare the L2(u)
      // moment with: it stays, and so does the slope.
      {"neighbours of lower order", true, false, {0, 2, 0},
       {{0}, {1, 1.5, 0, 0, 1}, {3}}, 1, {1, 1.5, 0, 0, 1}},
  };
  for (const Case &c : cases) {
    Line line(c.alongX, c.orders);
    for (int k = 0; k < 3; ++k) line.set(k, c.c[k]);
    DGMomentLimiterRegularCube limiter(c.monotone);
    limiter.limit(line.cell[c.limited]);
    const int nb = line.cell[c.limited]->dofs->nbFunctions;
    for (int j = 0; j < nb; ++j) {
      const double expected = j < static_cast<int>(c.expected.size()) ? c.expected[j] : 0.0;
      EXPECT_DOUBLE_EQ(coef(line.cell[c.limited], 0, j), expected) << c.what << ", coefficient " << j;
    }
  }
}

TEST(MomentLimiter, FlagTable) {
  DGMomentLimiterRegularCube limiter(false);
  limiter.initTable(2, 3);
  for (int f = 0; f < 2; ++f)
    for (int d = 0; d < 3; ++d)
      for (int q = 0; q <= 3; ++q) EXPECT_EQ(limiter.flagged(f, q, d), q == 3);
  // A lower order clears below it and leaves the higher flags.
  limiter.initTable(2, 1);
  EXPECT_TRUE(limiter.flagged(0, 1, 0));
  EXPECT_FALSE(limiter.flagged(0, 0, 0));
  EXPECT_TRUE(limiter.flagged(1, 3, 2));
  // Orders and field counts beyond the table are clamped.
  limiter.initTable(1000, 50);
  EXPECT_TRUE(limiter.flagged(255, DGMomentLimiterRegularCube::kMaxOrder, 2));
  EXPECT_GE(DGMomentLimiterRegularCube::kMaxOrder, 12);
}

// The highest orders of the quadrilateral basis (9 to 12). The middle square
// of a row (means 0, 1, 3, nothing else) carries a top moment along x of 1:
// neither neighbour has a moment one order below to back it (the
// differences are 0), so minmod takes it to 0, and the descent stops at the
// slope, 0 within the differences of the means. Its top moment along y,
// -0.5, has no neighbour along y to be compared with and stays. The mean
// stays.
TEST(MomentLimiter, TheTopMomentsOfEveryOrderOfTheBasisAreLimited) {
  for (int p = 9; p <= 12; ++p) {
    SCOPED_TRACE("order " + std::to_string(p));
    const int orders[3] = {p, p, p};
    Line row(true, orders);
    row.set(0, {0});
    row.set(2, {3});
    std::vector<double> middle(static_cast<std::size_t>((p + 1) * (p + 1)), 0.0);
    middle[0] = 1.0;
    middle[static_cast<std::size_t>(p * p)] = 1.0;       // L_p(u)
    middle[static_cast<std::size_t>(p * p + 1)] = -0.5;  // L_p(v)
    row.set(1, middle);
    DGMomentLimiterRegularCube limiter(false);
    limiter.limit(row.cell[1]);
    const int nb = row.cell[1]->dofs->nbFunctions;
    ASSERT_EQ(nb, (p + 1) * (p + 1));
    for (int j = 0; j < nb; ++j)
      EXPECT_DOUBLE_EQ(coef(row.cell[1], 0, j), j == 0 ? 1.0 : j == p * p + 1 ? -0.5 : 0.0) << "coefficient " << j;
  }
}

// A unit square B = [0, 1]^2 between the square A = [-1, 0] x [0, 1] and the
// triangle T = (2, 0.5), (1, 1), (1, 0), listed from its far corner, which
// lies level with B's centre. Means A 0, B 1, T 1.5 (its centroid 5/6 from
// B's): the field rises through B, whose slope 0.5 (half its rise across the
// cell) lies within the rise from A. Legendre moments compare with another
// square's only: B is limited against A alone and keeps its slope. Taken
// along x from its corner 1.5 away, as if a square's coefficients, the
// triangle cut the slope to (1.5 - 1) / 1.5.
mMesh *squaresAndTriangle() {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(100, 2);
  const double at[7][2] = {{-1, 0}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {2, 0.5}};
  for (int i = 0; i < 7; ++i) m->createVertex(i + 1, at[i][0], at[i][1], 0.0, region);
  const int sides[7][3] = {{1, 2, 1}, {2, 3, 1}, {3, 7, 2}, {7, 4, 2}, {4, 5, 3}, {5, 6, 3}, {6, 1, 4}};
  for (const auto &s : sides) m->createEdge(s[0], s[1], m->getGEntity(s[2], 1));
  m->createFaceWithVertices(1, 2, 5, 6, region);
  m->createFaceWithVertices(2, 3, 4, 5, region);
  m->createFaceWithVertices(7, 4, 3, region);
  m->modifyState(2, 1);
  m->modifyState(1, 2);
  m->modifyState(0, 1);
  return m;
}

TEST(MomentLimiter, TriangleBesideASquareIsNoNeighbourAlongX) {
  for (bool monotone : {false, true}) {
    Scope scope(new TestLaw(1), squaresAndTriangle());
    DGAnalysis a;
    a.init(0, 0);
    std::vector<mEntity *> elements;
    for (DGCell *c : a.cells) elements.push_back(c->getEntity());
    DGCell *A = nullptr, *B = nullptr, *T = nullptr;
    for (mEntity *e : elements) {
      DGCell *c = a.addCell(e, 1);
      const double x = centre(c).x();
      (x < 0 ? A : x < 1 ? B : T) = c;
    }
    ASSERT_TRUE(A && B && T);
    ASSERT_EQ(T->getEntity()->getType(), mEntity::TRI);
    coef(A, 0, 0) = 0.0;
    coef(B, 0, 0) = 1.0;
    coef(B, 0, 1) = 0.5;
    // The triangle's constant 1.5 in its own basis.
    std::vector<double> phi(static_cast<std::size_t>(T->getFunctionSpace()->size()));
    double u, v, w;
    T->getMapping()->COG(u, v, w);
    T->getFunctionSpace()->fcts(u, v, w, phi);
    coef(T, 0, 0) = 1.5 / phi[0];
    // Not monotone in x: a v-dependent slope changing sign inside the cell.
    if (monotone) coef(B, 0, 3) = 3.0;
    DGMomentLimiterRegularCube limiter(monotone);
    limiter.limit(B);
    EXPECT_DOUBLE_EQ(coef(B, 0, 1), 0.5) << (monotone ? "with" : "without") << " the monotonicity test";
  }
}

// A polynomial of degree p or less in each of x and y, on rectangles of equal
// widths along each axis, at order p: each moment of the highest order q = p
// is half of the scaled difference of the order q-1 moments to either
// neighbour. Along x, u = sum_i b_i(y) x^i; over a cell of width h with
// centre x_c, its L_p(u) moment is B_p h^p (p!)^2 / (2p)! and its L_{p-1}(u)
// moment (p B_p x_c + B_{p-1}) h^{p-1} ((p-1)!)^2 / (2p-2)! (B_i the mean of
// b_i over the cell's rows; the x^p term adds nothing to L_{p-1} by parity).
// The neighbour along x differs by dx = +-h in x_c alone, so the compared
// difference (h / dx) (difference) / (2p - 1) is B_p h^p p! (p-1)! / (2p-1)!,
// twice the moment: minmod keeps it and no lower moment is looked at. Both
// limiters must leave every coefficient as projected, on rectangles that are
// not squares, away from the origin, and with each square's reference axes
// running either way (odd moments change sign on a reversed axis). A step
// along x, projected the same way, is limited: the check is not vacuous.
// (Smooth fields that are not such polynomials can lose moments: the
// comparison holds them to twice their smooth size only.)
struct PolyMesh {
  const char *name;
  std::function<mMesh *()> make;
};

TEST(MomentLimiter, PolynomialsOfTheCellsDegreePassUnchanged) {
  const double hx = 0.3, hy = 0.09, x0 = -0.45, y0 = 0.2;
  const PolyMesh meshes[] = {
      {"rectangles", [&] {
         return placedGrid(5, 4, true, [&](int i, int j) { return std::pair<double, double>(x0 + i * hx, y0 + j * hy); });
       }},
      {"turned rectangles", [&] { return turnedGrid(5, 4, hx, hy); }},
  };
  for (const PolyMesh &mesh : meshes)
    for (int p = 1; p <= 4; ++p)
      for (bool monotone : {false, true}) {
        SCOPED_TRACE(std::string(mesh.name) + ", order " + std::to_string(p) +
                     (monotone ? ", monotonicity test" : ""));
        // Field 0: coefficient (i, j) of x^i y^j, every one of them present;
        // field 1: another such polynomial with terms of both signs.
        auto poly = [p](double x, double y, int f) {
          double s = 0.0, xi = 1.0;
          for (int i = 0; i <= p; ++i, xi *= x) {
            double yj = 1.0;
            for (int j = 0; j <= p; ++j, yj *= y)
              s += (f == 0 ? 1.0 + 0.5 * i - 0.25 * j : ((i + 2 * j) % 3 - 1) * (0.7 + 0.1 * i * j)) * xi * yj;
          }
          return s;
        };
        Field field([&](const mPoint &q, double *U) {
          U[0] = poly(q.x(), q.y(), 0);
          U[1] = poly(q.x(), q.y(), 1);
        }, 2 * p);
        Scope scope(new TestLaw(2), mesh.make());
        DGAnalysis a;
        a.init(p, 0);
        std::vector<std::vector<double>> before;
        for (DGCell *c : a.cells) {
          c->L2ProjInitial(&field);
          c->dofs->tprev = c->dofs->t;
          before.emplace_back(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
        }
        GlobalParamManager::Instance()->limiter = new DGMomentLimiterRegularCube(monotone);
        Scope::param().general.detector = -1e9;
        a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
        a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);
        std::size_t k = 0;
        double largest = 0.0;
        for (DGCell *c : a.cells) {
          const std::vector<double> &b = before[k++];
          for (int i = 0; i < c->dofs->nbValues(); ++i) {
            largest = std::max(largest, std::fabs(b[static_cast<std::size_t>(i)]));
            EXPECT_NEAR(c->dofs->levels[0][i], b[static_cast<std::size_t>(i)], 1e-11)
                << "cell at (" << centre(c).x() << ", " << centre(c).y() << "), value " << i;
          }
        }
        EXPECT_GT(largest, 0.1);

        // The step: the cells across x = x0 + 2.5 hx (or its turned twin)
        // lose part of their moments; every cell keeps its mean.
        Field step([&](const mPoint &q, double *U) {
          U[0] = q.x() < 2.5 * hx + (mesh.name[0] == 'r' ? x0 : 0.0) ? 1.0 : 2.0;
          U[1] = 0.0;
        }, 2 * p + 2);
        for (DGCell *c : a.cells) c->L2ProjInitial(&step);
        std::vector<double> means, moments;
        for (DGCell *c : a.cells) {
          means.push_back(coef(c, 0, 0));
          for (int j = 1; j < c->dofs->nbFunctions; ++j) moments.push_back(coef(c, 0, j));
        }
        a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
        a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);
        k = 0;
        std::size_t m = 0;
        double change = 0.0;
        for (DGCell *c : a.cells) {
          EXPECT_DOUBLE_EQ(coef(c, 0, 0), means[k++]);
          for (int j = 1; j < c->dofs->nbFunctions; ++j) change = std::max(change, std::fabs(coef(c, 0, j) - moments[m++]));
        }
        // With the monotonicity test a step projected at orders 1 and 2 keeps
        // its sign of slope inside the cell across it, and passes.
        if (!monotone || p >= 3) {
          EXPECT_GT(change, 0.05);
        }
      }
}

TEST(MomentLimiter, TrianglesAreLeftAsTheyAre) {
  Scope scope(new TestLaw(1), grid(2, 2, 0.5, 0.5, false));
  DGAnalysis a;
  a.init(1, 0);
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> U(-1.0, 1.0);
  for (DGCell *c : a.cells)
    for (int i = 0; i < c->dofs->nbValues(); ++i) c->dofs->levels[0][i] = U(gen);
  DGMomentLimiterRegularCube limiter(false);
  for (DGCell *c : a.cells) {
    const std::vector<double> before(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
    limiter.limit(c);
    EXPECT_EQ(std::vector<double>(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues()), before);
  }
}

}  // namespace
