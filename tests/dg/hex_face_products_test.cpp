// Faces of hexahedra one direction at a time: the products found for each
// side are Legendre values (closed forms, Gauss nodes of the face rule), and
// the face states and face integrals they give equal the sums over every
// basis function point by point; the physical limiter tests the traces they
// give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "DGAnalysisPasses.h"
#include "DGLimiters.h"
#include "Euler.h"
#include "FaceTensor.h"
#include "analysis_fixture.h"
#include "face_checks.h"

using namespace antest;

namespace {

// Legendre P_m(x) by its three-term recurrence.
double legendre(int m, double x) {
  double p0 = 1.0, p1 = x;
  if (m == 0) return p0;
  for (int k = 1; k < m; ++k) {
    const double p2 = ((2 * k + 1) * x * p1 - k * p0) / (k + 1);
    p0 = p1;
    p1 = p2;
  }
  return p1;
}

// One side's products against closed forms: the fixed direction lies at u =
// +-1, where P_l = (+-1)^l; the grid coordinates along each free direction
// are the nodes of the face's Gauss rule (roots of P_k, k of them), and each
// row holds P_0 .. P_{n1-1} there; every point of the grid is one face point.
void expectLegendreProducts(const FaceTensor &F, int K) {
  ASSERT_EQ(F.dims, 3);
  ASSERT_EQ(F.ka * F.kb, K);
  const double side = F.fixed[1];
  ASSERT_EQ(std::fabs(side), 1.0);
  for (int l = 0; l < F.n1; ++l) EXPECT_NEAR(F.fixed[l], std::pow(side, l), 1e-14) << "l " << l;
  for (const auto &[rows, k] : {std::pair{&F.X, F.ka}, std::pair{&F.Y, F.kb}}) {
    for (int a = 0; a < k; ++a) {
      const double x = (*rows)[a * F.n1 + 1];
      EXPECT_NEAR(legendre(k, x), 0.0, 1e-14) << "node " << x << " of " << k;
      for (int m = 0; m < F.n1; ++m) EXPECT_NEAR((*rows)[a * F.n1 + m], legendre(m, x), 1e-14);
    }
  }
  std::vector<int> points(F.point.begin(), F.point.end());
  std::sort(points.begin(), points.end());
  for (int k = 0; k < K; ++k) EXPECT_EQ(points[k], k);
}

// A trilinear distortion of the unit cube that moves every vertex of a grid:
// the cells' faces are not planar and their Jacobians vary in all three
// directions.
mPoint skewed(double x, double y, double z) {
  return mPoint(x + 0.08 * y * z - 0.05 * z, y + 0.06 * x * z + 0.04 * x, z + 0.07 * x * y + 0.03 * y);
}

}  // namespace

// Curved (trilinear, non-planar faces) hexahedra at orders 1, 2, 3, 5, 6 and 8
// (the sizes of the products fixed at compile time), with far-field and with
// wall boundaries: the states at every face point are the sums
// sum_j c_j phi_j(x_k) over the side's rows, and the residual is the volume
// part plus the face integrals of the numerical fluxes against the rows,
// point by point.
TEST(HexFaceProducts, StatesAndIntegralsEqualTheSumsOverTheBasis) {
  struct Case {
    int order;
    bool walls;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{2, true}, Case{3, false}, Case{3, true}, Case{5, false}, Case{6, true}, Case{8, false}}) {
    SCOPED_TRACE(testing::Message() << "p" << c.order << (c.walls ? " walls" : " far field"));
    std::map<int, bc> bcs;
    if (c.walls) bcs.emplace(1, bc(1));
    ContextScope scope(new Euler3d(false, bcs, &farState(), false, 1.4, 287.0, nullptr, nullptr),
                       hexGrid(2, wavy));
    DGAnalysis a;
    a.init(c.order, 1);
    const ConservationLaw *law = GlobalParamManager::Instance()->law;
    const double mean[5] = {1.2, 0.36, -0.24, 0.12, 2.6};
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
      DGCell *cell = a.cells[k];
      const int nb = cell->nbFcts;
      ASSERT_EQ(nb, (c.order + 1) * (c.order + 1) * (c.order + 1));
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j)
          cell->coef0[f * nb + j] =
              j == 0 ? mean[f] * (1.0 + 0.1 * std::sin(k + f)) : 0.02 * std::cos(3.0 * k + 7.0 * j + f);
    }
    // Faces with state blocks of their own: the sweep writes its states
    // there, where they are read below (without, it would keep none).
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    std::map<const DGCell *, std::vector<double>> residual;
    for (const DGCell *cell : a.cells) residual[cell].assign(cell->rhs.begin(), cell->rhs.end());
    ComputeVolumeContributionInviscid volume{};
    volume.n = 5;
    volume.level = -1;
    volume.law = law;
    volume.zeroFirst = 5;
    for (DGCell *cell : a.cells) volume(cell);
    for (const DGBoundaryCell *face : a.boundaryCells) {
      DGCell *L, *R;
      face->sideCells(L, R);
      // Both sides take the products (a boundary face has its left one).
      ASSERT_TRUE(face->tensors && face->tensors->L);
      expectLegendreProducts(*face->tensors->L, face->nbPtGauss());
      if (R) {
        ASSERT_TRUE(face->tensors->R);
        expectLegendreProducts(*face->tensors->R, face->nbPtGauss());
      }
      addFaceTermsByDefinition(law, face, 5);
    }
    double scale = 0.0;
    for (const DGCell *cell : a.cells)
      for (double r : cell->rhs) scale = std::max(scale, std::fabs(r));
    for (const DGCell *cell : a.cells)
      for (std::size_t j = 0; j < cell->rhs.size(); ++j)
        ASSERT_NEAR(residual[cell][j], cell->rhs[j], 1e-12 * scale) << "entry " << j;
  }
}

// The face states and integrals take up to five fields at a time: for any
// count of fields (one to seven: whole groups, a group and a rest), the
// states at every face point are sum_j c_j phi_j(x_k) over the side's rows
// and each side's residual gets -+ the sum over the points of w F phi_j;
// coefficients and fluxes differ from field to field so that a field read or
// written in another's place shows. Orders 2 and 4 (sizes fixed at compile
// time) and 9 (known at run time).
TEST(HexFaceProducts, StatesAndIntegralsOfAnyCountOfFields) {
  for (int order : {2, 4, 9}) {
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), hexGrid(1, skewed));
    DGAnalysis a;
    a.init(order, 1);
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    for (int n : {1, 2, 3, 4, 6, 7}) {
      SCOPED_TRACE(testing::Message() << "p" << order << ", " << n << " fields");
      for (const DGBoundaryCell *face : a.boundaryCells) {
        ASSERT_TRUE(face->tensors && face->tensors->L);
        const FaceTensor &F = *face->tensors->L;
        DGCell *L, *R;
        face->sideCells(L, R);
        const int nb = L->nbFcts, K = face->nbPtGauss();
        std::vector<double> coef(static_cast<std::size_t>(n) * nb);
        for (int f = 0; f < n; ++f)
          for (int j = 0; j < nb; ++j) coef[f * nb + j] = std::cos(1.0 + 3.0 * j + 0.7 * f * f) / (1.0 + 0.1 * j);
        // Point k's field f at S[f stride + k], a gap after each field.
        const std::size_t stride = K + 3;
        std::vector<double> S(n * stride, -7.0);
        hexTraceStates(F, coef.data(), n, S.data(), stride);
        for (int f = 0; f < n; ++f) {
          for (int k = 0; k < K; ++k) {
            const BasisRow &phi = face->pt(k)->fctsL;
            double u = 0.0, size = 0.0;
            for (int j = 0; j < nb; ++j) {
              u += coef[f * nb + j] * phi[j];
              size += std::fabs(coef[f * nb + j] * phi[j]);
            }
            EXPECT_NEAR(S[f * stride + k], u, 1e-13 * size) << "field " << f << ", point " << k;
          }
          for (std::size_t k = K; k < stride; ++k) EXPECT_EQ(S[f * stride + k], -7.0);
        }
        // The integrals onto the left side alone (its products on both
        // sides' places): left fluxes, then the right ones.
        std::vector<double> fluxes(2 * static_cast<std::size_t>(K) * n);
        for (std::size_t i = 0; i < fluxes.size(); ++i) fluxes[i] = std::sin(0.3 + 1.7 * i);
        std::vector<double> rL(static_cast<std::size_t>(n) * nb, 0.5), rR(rL);
        tensorFaceIntegrals(face, F, F, n, fluxes.data(), true, true, rL.data(), rR.data());
        for (int f = 0; f < n; ++f)
          for (int j = 0; j < nb; ++j) {
            double sL = 0.0, sR = 0.0, size = 0.0;
            for (int k = 0; k < K; ++k) {
              const ptGaussInfo &g = *face->pt(k);
              sL += face->jacW(k) * fluxes[k * n + f] * g.fctsL[j];
              sR += face->jacW(k) * fluxes[(K + k) * n + f] * g.fctsL[j];
              size += std::fabs(face->jacW(k) * g.fctsL[j]);
            }
            EXPECT_NEAR(rL[f * nb + j], 0.5 - sL, 1e-13 * (1.0 + size)) << "field " << f << ", function " << j;
            EXPECT_NEAR(rR[f * nb + j], 0.5 + sR, 1e-13 * (1.0 + size)) << "field " << f << ", function " << j;
          }
      }
    }
  }
}

// The face integrals keep the order of their sums whatever the count of
// fields taken together (seven: a group of five and a pair): each residual
// entry is, to the bit, r + fixed_l (sign sum_a X_a(m1) (sum_b JacW_k F_k
// Y_b(m2))), both sums from zero in the order of the grid, the order that
// earlier runs' recovery files were written with. Orders 3 and 4 (sizes
// fixed at compile time), both sides.
TEST(HexFaceProducts, IntegralsKeepTheOrderOfTheirSums) {
  for (int order : {3, 4}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), hexGrid(1, skewed));
    DGAnalysis a;
    a.init(order, 1);
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    const int n = 7;
    for (const DGBoundaryCell *face : a.boundaryCells) {
      ASSERT_TRUE(face->tensors && face->tensors->L);
      const FaceTensor &F = *face->tensors->L;
      const int n1 = F.n1, nb = n1 * n1 * n1, K = face->nbPtGauss();
      std::vector<double> fluxes(2 * static_cast<std::size_t>(K) * n);
      for (std::size_t i = 0; i < fluxes.size(); ++i) fluxes[i] = std::sin(0.3 + 1.7 * i) / (1.0 + 0.01 * i);
      std::vector<double> rL(static_cast<std::size_t>(n) * nb, 0.25), rR(rL);
      tensorFaceIntegrals(face, F, F, n, fluxes.data(), true, true, rL.data(), rR.data());
      for (int side = 0; side < 2; ++side)
        for (int f = 0; f < n; ++f) {
          const double sign = side ? 1.0 : -1.0;
          std::vector<double> ref(nb, 0.25);
          for (int m1 = 0; m1 < n1; ++m1)
            for (int m2 = 0; m2 < n1; ++m2) {
              double u = 0.0;
              for (int i = 0; i < F.ka; ++i) {
                double s1 = 0.0;
                for (int b = 0; b < F.kb; ++b) {
                  const int k = F.point[i * F.kb + b];
                  s1 += face->jacW(k) * fluxes[(side * K + k) * n + f] * F.Y[b * n1 + m2];
                }
                u += F.X[i * n1 + m1] * s1;
              }
              for (int l = 0; l < n1; ++l) ref[F.perm[(m1 * n1 + m2) * n1 + l]] += F.fixed[l] * (sign * u);
            }
          const std::vector<double> &r = side ? rR : rL;
          for (int j = 0; j < nb; ++j)
            EXPECT_EQ(r[f * nb + j], ref[j]) << (side ? "right" : "left") << ", field " << f << ", function " << j;
        }
    }
  }
}

// The gradients at the face points go one direction at a time too (the
// sides' Legendre derivatives and their first-degree functions' physical
// gradients): on curved hexahedra they equal sum_j c_j grad phi_j(x_k) over
// the side's physical basis gradients, orders 1 to 6; and a state linear in
// x, which trilinear cells hold exactly (by projection), has its own
// constant gradient at every face point of both sides.
TEST(HexFaceProducts, GradientsEqualTheSumsOverThePhysicalBasisGradients) {
  for (int order = 1; order <= 6; ++order)
    for (bool linear : {false, true}) {
      if (linear && order % 2 == 0) continue;
      SCOPED_TRACE(testing::Message() << "p" << order << (linear ? " linear state" : " general state"));
      ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr),
                         hexGrid(2, wavy));
      DGAnalysis a;
      a.init(order, 1);
      setFiveFieldState(a, linear);
      ASSERT_NO_FATAL_FAILURE(expectFaceGradientsAreBasisSums(a, linear, 1e-11));
    }
}

// The physical limiter reads a hexahedron's traces from its faces' products
// once the face pass has made them: on skewed hexahedra at orders 3 and 5
// (sizes fixed at compile time) and 8 (known at run time), a cell keeps its
// coefficients to the bit exactly when every face point's state, the sum of
// its coefficients against its side's basis row there, is admissible; a cell
// with an inadmissible point drops modes until its traces are all admissible
// (or it holds its means alone). The density dips below zero near
// (0.5, 0.5, 0.3), on the faces inside the domain of the four lower cells,
// while the upper cells' traces stay positive: a side read at its opposite
// face, or another side's face, changes the decisions.
TEST(HexFaceProducts, PhysicalLimiterTestsTheTracesTheBasisRowsGive) {
  LambdaField dip(
      [](const mPoint &x, double, double *u) {
        const double dx = x(0) - 0.5, dy = x(1) - 0.5, dz = x(2) - 0.3;
        u[0] = 1.0 - 1.5 * std::exp(-(dx * dx + dy * dy + dz * dz) / (0.15 * 0.15));
        u[1] = 0.0; u[2] = 0.0; u[3] = 2.5; u[4] = 0.0;
      },
      12);
  for (int order : {3, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), hexGrid(2, skewed));
    DGAnalysis a;
    a.init(order, 1);
    const ConservationLaw *law = GlobalParamManager::Instance()->law;
    for (DGCell *cell : a.cells) cell->L2ProjInitial(&dip);
    // The face pass makes the products of every side.
    a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    for (const DGBoundaryCell *face : a.boundaryCells) ASSERT_TRUE(face->tensors && face->tensors->L);
    // Whether every trace of the cell is admissible, from the basis rows; no
    // density met lies at round-off from zero.
    auto admissible = [&](const DGCell *cell) {
      bool all = true;
      for (const DGBoundaryCell *face : a.boundaryCells) {
        DGCell *L, *R;
        face->sideCells(L, R);
        if (cell != L && cell != R) continue;
        for (const ptGaussInfo &g : face->gaussPoints()) {
          const BasisRow &phi = cell == L ? g.fctsL : g.fctsR;
          double U[5];
          for (int f = 0; f < 5; ++f) {
            U[f] = 0.0;
            for (int j = 0; j < cell->nbFcts; ++j) U[f] += cell->coef0[f * cell->nbFcts + j] * phi[j];
          }
          EXPECT_GT(std::fabs(U[0]), 1e-9);
          all = all && law->isPhysical(U);
        }
      }
      return all;
    };
    DGPhysicalLimiter limiter(-1e30, 1e30);
    for (DGCell *cell : a.cells) {
      double x, y, z;
      cell->getMapping()->eval(0.0, 0.0, 0.0, x, y, z);
      const bool lower = z < 0.5;
      const std::vector<double> before(cell->coef0, cell->coef0 + 5 * cell->nbFcts);
      EXPECT_EQ(admissible(cell), !lower);
      testing::internal::CaptureStdout();
      limiter.limit(cell);
      testing::internal::GetCapturedStdout();
      const std::vector<double> after(cell->coef0, cell->coef0 + 5 * cell->nbFcts);
      if (!lower) {
        EXPECT_EQ(after, before);
        continue;
      }
      EXPECT_NE(after, before);
      bool meansAlone = true;
      for (int f = 0; f < 5; ++f)
        for (int j = 1; j < cell->nbFcts; ++j) meansAlone = meansAlone && after[f * cell->nbFcts + j] == 0.0;
      EXPECT_TRUE(meansAlone || admissible(cell));
    }
  }
}

// The gradient lifting goes one direction at a time too (the reference
// derivatives weighted by the normal through the inverse Jacobian's rows):
// on skewed hexahedra at orders 2, 3, 5 (sizes fixed at compile time) and 8
// (known at run time), each side's residual gets -1/2 (uL - uR) w times the
// normal derivative of each of its basis functions, summed over the points
// of the faces inside the domain, as the physical basis gradients give it.
TEST(HexFaceProducts, LiftingEqualsTheSumsOverTheNormalDerivatives) {
  for (int order : {2, 3, 5, 8}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), hexGrid(2, skewed));
    DGAnalysis a;
    a.init(order, 1);
    for (std::size_t k = 0; k < a.cells.size(); ++k) {
      DGCell *cell = a.cells[k];
      const int nb = cell->nbFcts;
      for (int f = 0; f < 5; ++f)
        for (int j = 0; j < nb; ++j) cell->coef0[f * nb + j] = 0.3 * std::cos(3.0 * k + 7.0 * j + f) / (1 + j);
    }
    const int n = 5;
    ComputeSolutionOnBothSides states{0.0, true, -1, n, 4 * n};
    for (DGBoundaryCell *face : a.boundaryCells) states(face);
    std::map<const DGCell *, std::vector<double>> want;
    for (DGCell *cell : a.cells) {
      std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
      want[cell].assign(cell->rhs.size(), 0.0);
    }
    double scale = 0.0;
    for (const DGBoundaryCell *face : a.boundaryCells) {
      DGCell *L, *R;
      face->sideCells(L, R);
      if (!R) continue;
      ASSERT_TRUE(face->tensors && face->tensors->L && face->tensors->R);
      ASSERT_FALSE(face->tensors->L->dfixed.empty());
      for (int k = 0; k < face->nbPtGauss(); ++k)
        for (int side = 0; side < 2; ++side) {
          const DGCell *c = side == 0 ? L : R;
          const std::span<const mVector> g = side == 0 ? face->gradsL(k) : face->gradsR(k);
          std::vector<double> &r = want[c];
          for (int f = 0; f < n; ++f) {
            const double d = 0.5 * (face->UL(k)[f] - face->UR(k)[f]) * face->jacW(k);
            for (int j = 0; j < c->nbFcts; ++j) {
              const double term = d * (g[j] * face->normal(k));
              r[f * c->nbFcts + j] -= term;
              scale = std::max(scale, std::fabs(term));
            }
          }
        }
    }
    ComputeHigherOrderGradients lift{0.0, -1, n};
    for (DGBoundaryCell *face : a.boundaryCells) lift(face);
    for (const DGCell *cell : a.cells)
      for (int j = 0; j < n * cell->nbFcts; ++j) ASSERT_NEAR(cell->rhs[j], want[cell][j], 1e-12 * scale) << "entry " << j;
  }
}

// The product passes read a side's gradients of three functions alone: on
// skewed hexahedra they are the full tables' entries to the bit, asked
// again for other functions they follow, and an index outside the basis
// gives none.
TEST(HexFaceProducts, SelectedGradientsAreTheFullTablesEntries) {
  for (int order : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(false, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), hexGrid(2, skewed));
    DGAnalysis a;
    a.init(order, 1);
    for (DGBoundaryCell *face : a.boundaryCells) {
      DGCell *L, *R;
      face->sideCells(L, R);
      const int nb = L->nbFcts;
      const int tables[2][3] = {{1, 2, 3}, {nb - 1, 0, nb / 2}};
      for (const auto &index : tables)
        for (int side = 0; side < (R ? 2 : 1); ++side) {
          const mVector *g = face->selectedGradients(side == 0, index);
          ASSERT_NE(g, nullptr);
          face->ensureGradients();
          for (int k = 0; k < face->nbPtGauss(); ++k) {
            const std::span<const mVector> full = side == 0 ? face->gradsL(k) : face->gradsR(k);
            for (int d = 0; d < 3; ++d)
              for (int c = 0; c < 3; ++c) ASSERT_EQ(g[3 * k + d](c), full[index[d]](c)) << "point " << k;
          }
        }
      const int outside[3] = {0, 1, nb};
      EXPECT_EQ(face->selectedGradients(true, outside), nullptr);
      if (!R) {
        const int first[3] = {0, 1, 2};
        EXPECT_EQ(face->selectedGradients(false, first), nullptr);
      }
    }
  }
}
