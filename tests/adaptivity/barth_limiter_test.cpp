// Barth and Tovu limiters: cell means kept exactly, higher modes removed,
// linear modes scaled into the stencil bounds, inadmissible means repaired.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DGLimiters.h"
#include "Euler.h"
#include "limit_fixture.h"

using namespace lt;

namespace {

// A row of three unit squares of the given order, cells from left to right.
struct Row {
  Scope scope;
  DGAnalysis a;
  DGCell *cell[3] = {};
  Row(ConservationLaw *law, int order) : scope(law, grid(3, 1, 1.0, 1.0, true)) {
    a.init(order, 0);
    for (DGCell *c : a.cells) cell[static_cast<int>(centre(c).x())] = c;
  }
};

TEST(BarthLimiter, LinearFieldWithinTheBoundsKeepsMeansAndSlopesAndLosesHigherModes) {
  // Order 2; mean 1.5, slope inside [0.5, 2.5] at every test point, plus
  // quadratic modes (coefficients 4 to 8).
  Row r(new TestLaw(1), 2);
  DGCell *c = r.cell[1];
  const double linear[4] = {1.5, 0.5, 0.25, 0.125};
  for (int j = 0; j < 4; ++j) coef(c, 0, j) = linear[j];
  for (int j = 4; j < 9; ++j) coef(c, 0, j) = 0.1 * j;
  c->stencilMin[0] = 0.5;
  c->stencilMax[0] = 2.5;
  DGBarthLimiter().limit(c);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(coef(c, 0, j), linear[j]) << j;
  for (int j = 4; j < 9; ++j) EXPECT_EQ(coef(c, 0, j), 0.0) << j;
}

TEST(BarthLimiter, ScalesTheLinearAndBilinearModesByTheRatio) {
  // Mean 1.5 in [0.5, 2.5]; with u and uv coefficients 1 the corners reach
  // 3.5 and -0.5, twice the room: everything linear is halved.
  struct Case {
    double c1, c2, c3, factor;
  };
  const Case cases[] = {{1, 0, 1, 0.5}, {2, 0, 0, 0.5}, {0, 4, 0, 0.25}, {0.5, 0.25, 0.25, 1.0}};
  for (const Case &k : cases) {
    Row r(new TestLaw(1), 1);
    DGCell *c = r.cell[1];
    coef(c, 0, 0) = 1.5;
    coef(c, 0, 1) = k.c1;
    coef(c, 0, 2) = k.c2;
    coef(c, 0, 3) = k.c3;
    c->stencilMin[0] = 0.5;
    c->stencilMax[0] = 2.5;
    DGBarthLimiter().limit(c);
    EXPECT_EQ(coef(c, 0, 0), 1.5);
    EXPECT_DOUBLE_EQ(coef(c, 0, 1), k.c1 * k.factor);
    EXPECT_DOUBLE_EQ(coef(c, 0, 2), k.c2 * k.factor);
    EXPECT_DOUBLE_EQ(coef(c, 0, 3), k.c3 * k.factor);
  }
}

TEST(BarthLimiter, OrderZeroChangesOnlyInadmissibleMeans) {
  Row r(new TestLaw(2, nullptr, 0.0), 0);
  DGCell *c = r.cell[0];
  coef(c, 0, 0) = 0.75;
  coef(c, 1, 0) = -4.0;
  DGBarthLimiter().limit(c);
  EXPECT_EQ(coef(c, 0, 0), 0.75);
  EXPECT_EQ(coef(c, 1, 0), -4.0);
  // Field 0 below the floor 0: repaired to the floor, the other field kept.
  coef(c, 0, 0) = -0.5;
  DGBarthLimiter().limit(c);
  EXPECT_EQ(coef(c, 0, 0), 0.0);
  EXPECT_EQ(coef(c, 1, 0), -4.0);
}

TEST(BarthLimiter, RepairedMeanEntersTheRatios) {
  // Mean -1 is repaired to 0; the stencil [0, 1] then leaves no room below
  // the new mean, so the slope goes.
  Row r(new TestLaw(1, nullptr, 0.0), 1);
  DGCell *c = r.cell[1];
  coef(c, 0, 0) = -1.0;
  coef(c, 0, 1) = 0.5;
  c->stencilMin[0] = 0.0;
  c->stencilMax[0] = 1.0;
  DGBarthLimiter().limit(c);
  EXPECT_EQ(coef(c, 0, 0), 0.0);
  EXPECT_EQ(coef(c, 0, 1), 0.0);
}

TEST(BarthLimiter, CannotRepairWithoutTheLawsHelp) {
  // A law without its own repair throws the integer 1 from restorePhysical.
  struct NoRepair : TestLaw {
    NoRepair() : TestLaw(1, nullptr, 0.0) {}
    void restorePhysical(double *U) const override { ConservationLaw::restorePhysical(U); }
  };
  Row r(new NoRepair, 1);
  coef(r.cell[0], 0, 0) = -1.0;
  EXPECT_THROW(DGBarthLimiter().limit(r.cell[0]), int);
}

TEST(BarthLimiter, FieldsScaledApartNeverLeaveAnInadmissibleGas) {
  // The two-dimensional gas (rho, rho u, rho v, E; gamma 1.4) in the middle
  // square of a row, order 1 (basis 1, u, v, uv on [-1, 1]^2). The density
  // 1 + 0.5 u meets a flat stencil [1, 1] and loses its slope (factor 0); the
  // momentum 0.6 + 0.6 u lies within [-2, 2] and keeps its (factor 1); the
  // energy E is flat. Unlimited, every test point is a gas: at u = 1,
  // rho = 1.5 and rho u = 1.2 give a kinetic energy of 0.48, below E. Limited
  // field by field, rho = 1 there and the kinetic energy is 1.2^2 / 2 = 0.72:
  // with E = 0.6 the pressure 0.4 (0.6 - 0.72) would be negative, so the
  // cell keeps its means alone; with E = 1 it is 0.4 (1 - 0.72) > 0 and the
  // momentum keeps its slope. With equal factors nothing needs the check.
  const struct Case {
    const char *what;
    double E, rhoSlope, rhoLo, rhoHi;
    double rhoSlopeAfter, momentumSlopeAfter;
  } cases[] = {
      {"negative pressure if scaled apart: means alone", 0.6, 0.5, 1.0, 1.0, 0.0, 0.0},
      {"positive pressure when scaled apart: factors kept", 1.0, 0.5, 1.0, 1.0, 0.0, 0.6},
      {"every factor 1: unchanged", 0.6, 0.5, 0.0, 2.0, 0.5, 0.6},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Row r(new Euler2d(false, {}, nullptr, false, false, 1.4, 287, 2, nullptr, nullptr), 1);
    DGCell *c = r.cell[1];
    for (int f = 0; f < 4; ++f)
      for (int j = 0; j < 4; ++j) coef(c, f, j) = 0.0;
    coef(c, 0, 0) = 1.0;
    coef(c, 0, 1) = k.rhoSlope;
    coef(c, 1, 0) = 0.6;
    coef(c, 1, 1) = 0.6;
    coef(c, 3, 0) = k.E;
    const double lo[4] = {k.rhoLo, -2.0, -1.0, 0.0}, hi[4] = {k.rhoHi, 2.0, 1.0, 5.0};
    for (int f = 0; f < 4; ++f) c->stencilMin[f] = lo[f], c->stencilMax[f] = hi[f];
    DGBarthLimiter().limit(c);
    EXPECT_EQ(coef(c, 0, 0), 1.0);
    EXPECT_EQ(coef(c, 1, 0), 0.6);
    EXPECT_EQ(coef(c, 3, 0), k.E);
    EXPECT_DOUBLE_EQ(coef(c, 0, 1), k.rhoSlopeAfter);
    EXPECT_DOUBLE_EQ(coef(c, 1, 1), k.momentumSlopeAfter);
    // The limited gas at the centre and the four corners: a positive pressure.
    const double pts[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto &q : pts) {
      double U[4];
      c->interpolate(q[0], q[1], 0.0, U);
      const double p = 0.4 * (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2]) / U[0]);
      EXPECT_GT(p, 0.0) << "at u = " << q[0] << ", v = " << q[1];
    }
  }
}

TEST(BarthLimiter, FieldsScaledApartLeaveAGasAtTheTestPointsOfTetrahedraAndHexahedra) {
  // The three-dimensional gas (rho, rho u, rho v, E, rho w; gamma 1.4) of
  // the unit cube, one hexahedron or six tetrahedra at order 1, projected
  // exactly from rho = 1 + 0.5 (2x - 1), rho u = 0.6 + 0.6 (2x - 1), E flat.
  // Every test point (corners; centre and face centres of the hexahedron)
  // is a gas: at x = 1 rho = 1.5 and rho u = 1.2 (kinetic energy 0.48). The
  // density meets a flat stencil at its mean and loses its slope; the
  // momentum keeps its own. On the hexahedron (density mean 1) the corners
  // at x = 1 would hold a kinetic energy of 1.2^2 / 2 = 0.72: with E = 0.6
  // no gas, so the cell keeps its means alone; with E = 1 (a pressure of 0.4
  // (1 - 0.72)) the momentum keeps its slope. On a tetrahedron the density
  // mean is 1 + 0.5 (2 xc - 1) (xc its centroid's x, 0.25 to 0.75): with
  // E = 1 every one keeps its momentum (kinetic energy 0.72 / 0.75 at
  // most), with E = 0.6 a gas at every test point is all that is promised.
  for (const bool hexes : {true, false})
    for (const double E : {0.6, 1.0}) {
      SCOPED_TRACE(std::string(hexes ? "hexahedron" : "tetrahedra") + ", E = " + std::to_string(E));
      Field initial{[E](const mPoint &p, double *U) {
                      U[0] = 1.0 + 0.5 * (2.0 * p.x() - 1.0);
                      U[1] = 0.6 + 0.6 * (2.0 * p.x() - 1.0);
                      U[2] = 0.0;
                      U[3] = E;
                      U[4] = 0.0;
                    },
                    1};
      Scope scope(new Euler3d(false, {}, &initial, false, 1.4, 287.0, nullptr, nullptr),
                  hexes ? antest::hexGrid(1, antest::identity) : antest::grid3d(1));
      DGAnalysis a;
      a.init(1, 1);
      ASSERT_EQ(a.cells.size(), hexes ? 1u : 6u);
      for (DGCell *c : a.cells) {
        double mean[5];
        for (int f = 0; f < 5; ++f) mean[f] = coef(c, f, 0);
        const double lo[5] = {mean[0], -2.0, -1.0, 0.0, -1.0}, hi[5] = {mean[0], 2.0, 1.0, 5.0, 1.0};
        for (int f = 0; f < 5; ++f) c->stencilMin[f] = lo[f], c->stencilMax[f] = hi[f];
        DGBarthLimiter().limit(c);
        for (int f = 0; f < 5; ++f) EXPECT_NEAR(coef(c, f, 0), mean[f], 1e-14) << "field " << f;
        const bool meansAlone = hexes && E < 0.7;
        const bool momentumKept = E > 0.7;
        double u[15], v[15], w[15];
        int simplices[24][4];
        int perSimplex = 0, nbPoints = 0;
        c->getMapping()->simplexation(perSimplex, nbPoints, u, v, w, simplices);
        ASSERT_EQ(nbPoints, hexes ? 15 : 4);
        for (int k = 0; k < nbPoints; ++k) {
          double U[5], x, y, z;
          c->interpolate(u[k], v[k], w[k], U);
          c->getMapping()->eval(u[k], v[k], w[k], x, y, z);
          const double p = 0.4 * (U[3] - 0.5 * (U[1] * U[1] + U[2] * U[2] + U[4] * U[4]) / U[0]);
          EXPECT_GT(p, 0.0) << "test point at x = " << x << ", y = " << y << ", z = " << z;
          EXPECT_NEAR(U[0], mean[0], 1e-12);
          if (momentumKept) {
            EXPECT_NEAR(U[1], 0.6 + 0.6 * (2.0 * x - 1.0), 1e-12) << "at x = " << x;
          }
          if (meansAlone) {
            EXPECT_NEAR(U[1], mean[1], 1e-12) << "at x = " << x;
          }
        }
      }
    }
}

// Random order-2 fields on a 4 x 4 grid of triangles, limited through the
// analysis's limiting pass (which fills the stencil bounds from the means of
// face and vertex neighbours): every mean is kept bit for bit and, in every
// cell, the limited field at each vertex lies within the cell's stencil bounds
// (no new extrema); Tovu leaves exactly what Barth leaves.
TEST(BarthLimiter, NoNewExtremaAndMeansKeptOnRandomFields) {
  std::vector<std::vector<double>> after[2];
  for (int which = 0; which < 2; ++which) {
    DGLimiter *limiter = which == 0 ? static_cast<DGLimiter *>(new DGBarthLimiter)
                                    : static_cast<DGLimiter *>(new DGTovuLimiter);
    Scope scope(new TestLaw(2), grid(4, 4, 0.25, 0.25, false), limiter);
    DGAnalysis a;
    a.init(2, 0);
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    std::vector<double> means;
    for (DGCell *c : a.cells)
      for (int i = 0; i < c->dofs->nbValues(); ++i) c->dofs->levels[0][i] = U(gen);
    for (DGCell *c : a.cells)
      for (int f = 0; f < 2; ++f) means.push_back(coef(c, f, 0));
    // The two time levels agree, so the stencil means are the current ones.
    for (DGCell *c : a.cells) c->dofs->tprev = c->dofs->t;
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    GlobalParamManager::Instance()->parameters->general.detector = -1e9;  // limit every cell
    a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);
    std::size_t k = 0;
    for (DGCell *c : a.cells) {
      after[which].emplace_back(c->dofs->levels[0], c->dofs->levels[0] + c->dofs->nbValues());
      for (int f = 0; f < 2; ++f) EXPECT_EQ(coef(c, f, 0), means[k++]);
      const double vertices[3][2] = {{0, 0}, {1, 0}, {0, 1}};
      for (const auto &p : vertices) {
        double val[2];
        c->interpolate(p[0], p[1], 0.0, val);
        for (int f = 0; f < 2; ++f) {
          EXPECT_LE(val[f], c->stencilMax[f] + 1e-13);
          EXPECT_GE(val[f], c->stencilMin[f] - 1e-13);
        }
      }
      // No quadratic mode survives.
      for (int f = 0; f < 2; ++f)
        for (int j = 3; j < 6; ++j) EXPECT_EQ(coef(c, f, j), 0.0);
    }
  }
  EXPECT_EQ(after[0], after[1]);
  // The bounds were met by scaling, not by flattening every cell.
  int sloped = 0;
  for (const auto &c : after[0])
    if (c[1] != 0.0 || c[2] != 0.0) ++sloped;
  EXPECT_GT(sloped, 0);
}

// On cells whose mapping is not affine the linear (and trilinear) modes hold a
// part of the cell's integral, and the means move when they are scaled. A
// Sod-like jump across an oblique plane, order 2 and 4, on 3 x 3 x 3
// hexahedra of the unit cube whose inner vertices are all moved by
// (h/4, -h/4, h/4) (trapezoidal cells, none tangled), limited through the
// limiting pass: each cell keeps its integrals of density and energy to
// round-off, and the state so kept holds every test point within the cell's
// stencil bounds (the means moved after the scaling left density up to
// 1.0009 where every bound is at most 1).
TEST(BarthLimiter, MeansMovedOnDistortedHexahedraStayWithinTheBounds) {
  const int n = 3;
  const double h = 1.0 / n;
  const auto shifted = [h](double x, double y, double z) {
    const bool inner = x > 1e-9 && x < 1 - 1e-9 && y > 1e-9 && y < 1 - 1e-9 && z > 1e-9 && z < 1 - 1e-9;
    return inner ? mPoint(x + h / 4, y - h / 4, z + h / 4) : mPoint(x, y, z);
  };
  Field initial{[](const mPoint &p, double *U) {
                  const bool left = p.x() + 0.3 * p.y() + 0.2 * p.z() < 0.75;
                  U[0] = left ? 1.0 : 0.125;
                  U[1] = U[2] = U[4] = 0.0;
                  U[3] = (left ? 1.0 : 0.1) / 0.4;
                },
                0};
  for (int order : {2, 4}) {
    SCOPED_TRACE("order " + std::to_string(order));
    Scope scope(new Euler3d(false, {}, &initial, false, 1.4, 287.0, nullptr, nullptr), antest::hexGrid(n, shifted),
                new DGBarthLimiter);
    DGAnalysis a;
    a.init(order, 0);
    for (DGCell *c : a.cells) {
      c->L2ProjInitial(&initial);
      c->dofs->tprev = c->dofs->t;
    }
    const int fields[2] = {0, 3};
    std::vector<double> before;
    for (DGCell *c : a.cells)
      for (int f : fields) before.push_back(antest::cellIntegral(c, f));
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.applyLimiter(0.0, -1, a.cells, a.boundaryCells);
    std::size_t k = 0;
    int limited = 0;
    for (DGCell *c : a.cells) {
      for (int f : fields) {
        EXPECT_NEAR(antest::cellIntegral(c, f), before[k], 1e-15) << "field " << f;
        ++k;
      }
      double u[15], v[15], w[15];
      int simplices[24][4];
      int perSimplex = 0, nbPoints = 0;
      c->getMapping()->simplexation(perSimplex, nbPoints, u, v, w, simplices);
      for (int p = 0; p < nbPoints; ++p) {
        double U[5];
        c->interpolate(u[p], v[p], w[p], U);
        for (int f : fields) {
          EXPECT_LE(U[f], c->stencilMax[f] + 1e-12) << "field " << f << " at test point " << p;
          EXPECT_GE(U[f], c->stencilMin[f] - 1e-12) << "field " << f << " at test point " << p;
        }
      }
      if (coef(c, 0, 1) != 0.0 || coef(c, 0, 2) != 0.0 || coef(c, 0, 3) != 0.0) ++limited;
    }
    // Some cells keep a part of their slopes: the bounds are not met by
    // flattening every cell.
    EXPECT_GT(limited, 0);
  }
}

}  // namespace
