// Single passes of the residual assembly: sources of order-0 cells, face
// contributions restricted to the sides of a level with the boundary tag
// published to the run state, the gradient lifting and its correction, and the
// full assembly of a law that needs higher-order gradients.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DGAnalysisPasses.h"
#include "DGCellScratch.h"
#include "Euler.h"
#include "FaceTensor.h"
#include "ScalarLaw.h"
#include "analysis_fixture.h"
#include "face_checks.h"
#include "analysis_testlaw.h"

using namespace antest;

namespace {

LambdaField &zeroField() {
  static LambdaField f([](const mPoint &, double, double *u) { u[0] = u[1] = u[2] = 0.0; }, 0);
  return f;
}

TEST(AnalysisPasses, VolumeSourceReachesEveryCellKindAndOrder) {
  struct Case {
    const char *name;
    int dim, order;
    bool quads = false;
  };
  for (const Case &c : {Case{"tri p0", 2, 0}, Case{"tri p1", 2, 1}, Case{"tet p0", 3, 0}, Case{"tet p1", 3, 1},
                        Case{"quad p1", 2, 1, true}, Case{"quad p3", 2, 3, true}}) {
    SpeedLaw *law = new SpeedLaw(1, &zeroField());
    law->source = 2.5;
    // Simplices on the distorted grid (straight-sided, so each is affine);
    // quadrilaterals on a sheared one, parallelograms: on cells whose mapping
    // is not affine the functions are not orthogonal to the constant.
    static const PointMap sheared = [](double x, double y, double z) { return mPoint(x + 0.3 * y, y, z); };
    ContextScope scope(law, c.dim == 2 ? grid2d(2, 2, c.quads, c.quads ? sheared : wavy) : grid3d(2, wavy));
    DGAnalysis a;
    a.init(c.order, 1);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    for (const DGCell *cell : a.cells) {
      // The integral of the source against the constant is 2.5 x volume;
      // the other functions are orthogonal to the constant.
      EXPECT_NEAR(cell->rhs[0], 2.5 * cell->Volume(), 1e-14) << c.name;
      for (std::size_t j = 1; j < cell->rhs.size(); ++j) EXPECT_NEAR(cell->rhs[j], 0.0, 1e-14) << c.name;
    }
  }
}

// The volume pass against its definition, sum over the points of
// w detJ (F(u) . grad phi_j + S phi_j), on curved quadrilaterals (where the
// pass goes one direction at a time) of every order up to one beyond those
// with sizes fixed at compile time, and on triangles.
TEST(AnalysisPasses, VolumeIntegralsMatchTheirQuadrature) {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 0.7; a[1] = -1.3; a[2] = 0.0; }, 0);
  static LambdaField field([](const mPoint &p, double, double *u) {
    u[0] = std::sin(2 * p.x()) + p.x() * p.y() * p.y();
  }, 3);
  for (bool quads : {true, false})
    for (int order = 1; order <= 5; ++order) {
      SCOPED_TRACE(testing::Message() << (quads ? "quads" : "triangles") << " p" << order);
      ContextScope scope(new ScalarLaw(&field, &velocity, nullptr), grid2d(3, 3, quads, wavy));
      DGAnalysis a;
      a.init(order, 1);
      const ConservationLaw *law = GlobalParamManager::Instance()->law;
      ComputeVolumeContributionInviscid volume{};
      volume.n = 1;
      volume.level = -1;
      volume.law = law;
      for (DGCell *cell : a.cells) {
        std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
        volume(cell);
        const int nb = cell->getFunctionSpace()->size(), K = cell->nbPtGauss();
        std::vector<double> expected(nb, 0.0);
        std::vector<mVector> dphi(nb);
        for (int k = 0; k < K; ++k) {
          const RulePoint &rp = cell->rule[k];
          double U[1], x, y, z;
          cell->interpolate(rp.u, rp.v, rp.w, U);
          cell->getMapping()->eval(rp.u, rp.v, rp.w, x, y, z);
          mVector F[1];
          law->Fi(mPoint(x, y, z), U, F);
          cell->physicalGradients(k, dphi.data());
          const double w = rp.weight * cell->jacDetAt(k);
          for (int j = 0; j < nb; ++j) expected[j] += w * (F[0] * dphi[j]);
        }
        for (int j = 0; j < nb; ++j) EXPECT_NEAR(cell->rhs[j], expected[j], 1e-13) << "function " << j;
      }
    }
}

// The face states and face integrals against their definition: at every
// face point each side's state is the sum over its basis, and each side's
// residual takes -+ w J F phi_j of the numerical flux of those states. On
// curved quadrilaterals, whose faces go one direction at a time (faces of
// every orientation, orders up to one beyond the sizes fixed at compile
// time), and on triangles, which take the general path.
TEST(AnalysisPasses, FaceStatesAndIntegralsMatchTheirQuadrature) {
  static LambdaField far([](const mPoint &, double, double *u) {
    u[0] = 1.2; u[1] = 0.36; u[2] = -0.24; u[3] = 2.6;
  }, 0);
  const std::map<int, bc> farOnly;
  for (bool quads : {true, false})
    for (int order = 1; order <= 5; ++order) {
      SCOPED_TRACE(testing::Message() << (quads ? "quads" : "triangles") << " p" << order);
      ContextScope scope(new Euler2d(false, farOnly, &far, false, false, 1.4, 287.0, 0, nullptr, nullptr),
                         grid2d(3, 3, quads, wavy));
      DGAnalysis a;
      a.init(order, 1);
      const ConservationLaw *law = GlobalParamManager::Instance()->law;
      // A state that varies within and between the cells (density and
      // pressure stay positive).
      for (std::size_t c = 0; c < a.cells.size(); ++c) {
        DGCell *cell = a.cells[c];
        const int nb = cell->nbFcts;
        for (int f = 0; f < 4; ++f)
          for (int j = 0; j < nb; ++j)
            cell->coef0[f * nb + j] = j == 0 ? std::vector<double>{1.2, 0.36, -0.24, 2.6}[f] * (1.0 + 0.1 * std::sin(c + f))
                                             : 0.02 * std::cos(3.0 * c + 7.0 * j + f);
      }
      // Faces with state blocks of their own: the sweep writes its states
      // there, where they are read below (without, it would keep none).
      a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
      a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
      std::map<const DGCell *, std::vector<double>> residual;
      for (const DGCell *cell : a.cells) residual[cell].assign(cell->rhs.begin(), cell->rhs.end());
      // The volume part alone, then the face integrals by hand.
      ComputeVolumeContributionInviscid volume{};
      volume.n = 4;
      volume.level = -1;
      volume.law = law;
      volume.zeroFirst = 4;
      for (DGCell *cell : a.cells) volume(cell);
      double scale = 0.0;
      for (const DGBoundaryCell *face : a.boundaryCells) {
        DGCell *L, *R;
        face->sideCells(L, R);
        ASSERT_TRUE(face->tensors);
        EXPECT_EQ(face->tensors->L != nullptr, quads);
        auto stateOf = [](const DGCell *c, const BasisRow &phi, double *U) {
          for (int f = 0; f < 4; ++f) {
            U[f] = 0.0;
            for (int j = 0; j < c->nbFcts; ++j) U[f] += c->coef0[f * c->nbFcts + j] * phi[j];
          }
        };
        for (int gk = 0; gk < face->nbPtGauss(); ++gk) {
          const ptGaussInfo &g = *face->pt(gk);
          double UL[4], UR[4], FL[4], FR[4];
          stateOf(L, g.fctsL, UL);
          for (int f = 0; f < 4; ++f) EXPECT_NEAR(face->UL(gk)[f], UL[f], 1e-13 * (1.0 + std::fabs(UL[f])));
          if (R) {
            stateOf(R, g.fctsR, UR);
            for (int f = 0; f < 4; ++f) EXPECT_NEAR(face->UR(gk)[f], UR[f], 1e-13 * (1.0 + std::fabs(UR[f])));
            law->riemannSolver(face->normal(gk), face->point(gk), UL, UR, FL, FR);
          } else {
            law->boundaryFlux(face->normal(gk), face->modelTag, face->point(gk), UL, FL, 0.0);
          }
          for (int f = 0; f < 4; ++f)
            for (int j = 0; j < L->nbFcts; ++j) {
              L->rhs[f * L->nbFcts + j] -= face->jacW(gk) * FL[f] * g.fctsL[j];
              if (R) R->rhs[f * R->nbFcts + j] += face->jacW(gk) * FR[f] * g.fctsR[j];
            }
        }
      }
      for (const DGCell *cell : a.cells)
        for (double r : cell->rhs) scale = std::max(scale, std::fabs(r));
      for (const DGCell *cell : a.cells)
        for (std::size_t j = 0; j < cell->rhs.size(); ++j)
          ASSERT_NEAR(residual[cell][j], cell->rhs[j], 1e-12 * scale) << "entry " << j;
    }
}

// A law with fluxes that do not depend on the point (faces take all their
// points' fluxes in one call) and a field count that fills packs of four
// fields, of two, or neither: each field's numerical flux its own mix of the
// two sides (zero physical flux, so the residual is the face integrals).
class MixingLaw : public SpeedLaw {
public:
  using SpeedLaw::SpeedLaw;
  bool volumeTermsNeedPoints() const override { return false; }
  bool hasSource() const override { return false; }
  void riemannSolver(const mVector &nv, const mPoint &, const double *UL, const double *UR, double *FL,
                     double *FR) const override {
    for (int i = 0; i < nbFields(); ++i) FL[i] = FR[i] = (i + 1) * (UL[i] + 0.5 * UR[i]) * (nv(0) + 0.3 * nv(1));
  }
  void boundaryFlux(const mVector &nv, int, const mPoint &, double *U, double *F, double) const override {
    for (int i = 0; i < nbFields(); ++i) F[i] = (2 - i) * U[i] * nv(1);
  }
};

// Sets the cells' coefficients of `fields` fields, runs the residual and
// returns it by cell, the cells' residuals left at zero for a sum by
// definition.
std::map<const DGCell *, std::vector<double>> residualOfSetCoefficients(DGAnalysis &a, int fields) {
  for (std::size_t c = 0; c < a.cells.size(); ++c) {
    DGCell *cell = a.cells[c];
    for (int i = 0; i < fields * cell->nbFcts; ++i) cell->coef0[i] = std::sin(0.7 * c + 1.3 * i) + 0.1 * i;
  }
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
  std::map<const DGCell *, std::vector<double>> residual;
  for (DGCell *cell : a.cells) {
    residual[cell].assign(cell->rhs.begin(), cell->rhs.end());
    std::fill(cell->rhs.begin(), cell->rhs.end(), 0.0);
  }
  return residual;
}

// Runs the residual of a MixingLaw of `fields` fields on the analysis's
// cells (coefficients set here) and checks its face states and integrals
// against their definition as above (each residual entry to `tolerance`
// times the largest; 0: to the bit).
void expectMixingFaceTermsMatchTheirQuadrature(DGAnalysis &a, int fields, double tolerance = 1e-12) {
  const ConservationLaw *law = GlobalParamManager::Instance()->law;
  std::map<const DGCell *, std::vector<double>> residual = residualOfSetCoefficients(a, fields);
  for (const DGBoundaryCell *face : a.boundaryCells) addFaceTermsByDefinition(law, face, fields);
  double scale = 0.0;
  for (const DGCell *cell : a.cells)
    for (double r : cell->rhs) scale = std::max(scale, std::fabs(r));
  ASSERT_GT(scale, 0.0);
  for (const DGCell *cell : a.cells)
    for (std::size_t j = 0; j < cell->rhs.size(); ++j)
      ASSERT_NEAR(residual[cell][j], cell->rhs[j], tolerance * scale) << "entry " << j;
}

// The face states and integrals of quadrilaterals (one direction at a time)
// for every such field count, against their definition as above.
TEST(AnalysisPasses, FaceTermsOfEveryFieldCountMatchTheirQuadrature) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (int fields : {1, 2, 3, 5, 6, 8})
    for (int order = 1; order <= 4; ++order) {
      SCOPED_TRACE(testing::Message() << fields << " fields, p" << order);
      ContextScope scope(new MixingLaw(fields, &zeros), grid2d(3, 3, true, wavy));
      DGAnalysis a;
      a.init(order, 1);
      expectMixingFaceTermsMatchTheirQuadrature(a, fields);
      for (const DGBoundaryCell *face : a.boundaryCells) ASSERT_TRUE(face->tensors && face->tensors->L);
    }
}

// The same on tetrahedra of orders 4 to 8 (faces of every orientation on the
// six tetrahedra of each cube; face rules of 36 to 100 points, not all
// multiples of the points taken at once), whose face states go several
// points and fields at a time and whose integrals several functions and
// fields at a time: field counts that fill groups of five, leave one alone,
// or fill none.
TEST(AnalysisPasses, FaceTermsOfTetrahedraMatchTheirQuadrature) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (int fields : {1, 3, 5, 6})
    for (int order = 4; order <= 8; ++order) {
      if (fields != 5 && order % 2 == 1) continue;
      SCOPED_TRACE(testing::Message() << fields << " fields, p" << order);
      ContextScope scope(new MixingLaw(fields, &zeros), grid3d(2, wavy));
      DGAnalysis a;
      a.init(order, 1);
      expectMixingFaceTermsMatchTheirQuadrature(a, fields);
    }
}

// Fluxes that depend on the point, taken for the whole face in one call
// and summed point after point (the scalar laws' way), on tetrahedra of
// orders 4 to 8: the integrals go several functions at a time and must
// still equal their definition, on either side of every interior face.
class PointMixingLaw : public MixingLaw {
public:
  using MixingLaw::MixingLaw;
  bool volumeTermsNeedPoints() const override { return true; }
  bool packedPointFluxes() const override { return true; }
  void riemannSolver(const mVector &nv, const mPoint &x, const double *UL, const double *UR, double *FL,
                     double *FR) const override {
    MixingLaw::riemannSolver(nv, x, UL, UR, FL, FR);
    for (int i = 0; i < nbFields(); ++i) {
      FL[i] *= 1.0 + x.x() - 0.5 * x.z();
      FR[i] *= 0.5 + x.y();
    }
  }
};

// Their integrals take each point's terms in the order of the points, up to
// five fields at a time: the definition's residual to the bit, for field
// counts that fill a group of five, leave some alone, or fill none.
TEST(AnalysisPasses, PointDependentFaceTermsOfTetrahedraMatchTheirQuadrature) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (int fields : {1, 3, 5, 7})
    for (int order : {4, 5, 8}) {
      SCOPED_TRACE(testing::Message() << fields << " fields, p" << order);
      ContextScope scope(new PointMixingLaw(fields, &zeros), grid3d(2, wavy));
      DGAnalysis a;
      a.init(order, 1);
      expectMixingFaceTermsMatchTheirQuadrature(a, fields, 0.0);
    }
}

// The residual of a mixing law on a 3 x 3 grid of wavy triangles or
// quadrilaterals, every cell's in the order of the cells (coefficients as
// expectMixingFaceTermsMatchTheirQuadrature sets them).
std::vector<double> planarMixingResidual(ConservationLaw *law, bool quads, int order, int fields) {
  ContextScope scope(law, grid2d(3, 3, quads, wavy));
  DGAnalysis a;
  a.init(order, 1);
  for (std::size_t c = 0; c < a.cells.size(); ++c) {
    DGCell *cell = a.cells[c];
    for (int i = 0; i < fields * cell->nbFcts; ++i) cell->coef0[i] = std::sin(0.7 * c + 1.3 * i) + 0.1 * i;
  }
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
  std::vector<double> r;
  for (const DGCell *cell : a.cells) r.insert(r.end(), cell->rhs.begin(), cell->rhs.end());
  return r;
}

// The same on triangles and quadrilaterals (whose sides meet at angles) of
// orders 1 to 4: basis sizes 3 to 25 leave every kind of tail of eight and
// four functions, field counts fill a group of five, four, or leave one
// alone; each residual entry takes the points' terms in their order. On
// triangles that is the definition's residual to the bit; quadrilaterals
// form their face states from products (other bits than the definition's
// sums), so there the residual must match the definition closely and be,
// to the bit, the residual of the same fluxes asked point by point.
class AskedPointMixingLaw : public PointMixingLaw {
public:
  using PointMixingLaw::PointMixingLaw;
  bool packedPointFluxes() const override { return false; }
};

TEST(AnalysisPasses, PointDependentFaceTermsOfPlanarCellsAreThoseOfThePointLoop) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (bool quads : {false, true})
    for (int fields : {1, 4, 5, 6})
      for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(testing::Message() << (quads ? "quadrilaterals" : "triangles") << " p" << order << ", " << fields
                                        << " fields");
        {
          ContextScope scope(new PointMixingLaw(fields, &zeros), grid2d(3, 3, quads, wavy));
          DGAnalysis a;
          a.init(order, 1);
          expectMixingFaceTermsMatchTheirQuadrature(a, fields, quads ? 1e-13 : 0.0);
        }
        const std::vector<double> packed = planarMixingResidual(new PointMixingLaw(fields, &zeros), quads, order,
                                                                fields),
                                  asked = planarMixingResidual(new AskedPointMixingLaw(fields, &zeros), quads,
                                                               order, fields);
        ASSERT_EQ(packed.size(), asked.size());
        EXPECT_EQ(std::memcmp(packed.data(), asked.data(), packed.size() * sizeof(double)), 0);
      }
}

// The faces' states and residual of a mixing law on tetrahedra of the
// order, to the bit of their definition (see the tests below).
void expectTetrahedronFaceTermsToTheBit(int order, bool pointFluxes, int fields) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  ContextScope scope(pointFluxes ? new PointMixingLaw(fields, &zeros) : new MixingLaw(fields, &zeros),
                     grid3d(2, wavy));
  DGAnalysis a;
  a.init(order, 1);
  ASSERT_NO_FATAL_FAILURE(expectMixingFaceTermsMatchTheirQuadrature(a, fields, 0.0));
  for (const DGBoundaryCell *face : a.boundaryCells) {
    DGCell *L, *R;
    face->sideCells(L, R);
    for (int k = 0; k < face->nbPtGauss(); ++k)
      for (int side = 0; side < (R ? 2 : 1); ++side) {
        const DGCell *c = side == 0 ? L : R;
        const BasisRow &phi = side == 0 ? face->pt(k)->fctsL : face->pt(k)->fctsR;
        const double *U = side == 0 ? face->UL(k) : face->UR(k);
        for (int f = 0; f < fields; ++f) {
          double want = 0.0;
          for (int j = 0; j < c->nbFcts; ++j) want += c->coef0[f * c->nbFcts + j] * phi[j];
          ASSERT_EQ(U[f], want) << "point " << k << ", side " << side << ", field " << f;
        }
      }
  }
}

// Tetrahedra of order 3 (20 functions), whose face states go several points
// and fields at a time and whose integrals several functions and fields at
// a time: each state is the sum over the functions in order from zero and
// each residual entry takes the points' terms in their order, so that the
// states and the residual are those of the definition to the bit, with
// fluxes summed at once and with fluxes that depend on the point.
TEST(AnalysisPasses, FaceTermsOfOrderThreeTetrahedraAreTheirQuadratureToTheBit) {
  for (bool pointFluxes : {false, true})
    for (int fields : {1, 3, 5, 6, 7}) {
      SCOPED_TRACE(testing::Message() << fields << " fields" << (pointFluxes ? ", fluxes of the point" : ""));
      expectTetrahedronFaceTermsToTheBit(3, pointFluxes, fields);
    }
}

// The same from order 4 on, where the sides' rows come from shared tables
// (points in blocks of eight and a last block of four or fewer: face rules
// of 36, 49, 64 and 100 points) and the integrals take the functions eight
// at a time with a last block of fewer (35, 56, 84 and 165 functions): each
// state and each residual entry is still the definition's sum in its order.
TEST(AnalysisPasses, FaceTermsOfHighOrderTetrahedraAreTheirQuadratureToTheBit) {
  for (int order : {4, 5, 6, 8})
    for (bool pointFluxes : {false, true})
      for (int fields : {1, 5, 6, 7}) {
        if (order > 5 && fields != 5 && fields != 7) continue;
        SCOPED_TRACE(testing::Message() << "p" << order << ", " << fields << " fields"
                                        << (pointFluxes ? ", fluxes of the point" : ""));
        expectTetrahedronFaceTermsToTheBit(order, pointFluxes, fields);
      }
}

// Fluxes that depend on the point and are asked point by point (no call for
// the whole face, as Navier-Stokes), on tetrahedra of orders 2 to 4 and on
// hexahedra of orders 2 to 4, whose integrals (interior and boundary faces)
// go several functions and fields at a time once every point's fluxes are
// known: basis sizes 10 to 125 leave every kind of tail of eight and four
// functions, field counts fill groups of five, leave one alone, or fill none.
class PointByPointMixingLaw : public PointMixingLaw {
public:
  using PointMixingLaw::PointMixingLaw;
  bool packedPointFluxes() const override { return false; }
  void boundaryFlux(const mVector &nv, int tag, const mPoint &x, double *U, double *F, double t) const override {
    MixingLaw::boundaryFlux(nv, tag, x, U, F, t);
    for (int i = 0; i < nbFields(); ++i) F[i] *= 1.0 + x.y() * x.z();
  }
};

TEST(AnalysisPasses, FaceTermsOfFluxesAskedPointByPointMatchTheirQuadrature) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  struct Case {
    bool hexahedra;
    int order;
  };
  for (const Case &c : {Case{false, 2}, Case{false, 3}, Case{false, 4}, Case{true, 2}, Case{true, 3}, Case{true, 4}})
    for (int fields : {1, 5, 7}) {
      SCOPED_TRACE(testing::Message() << (c.hexahedra ? "hexahedra" : "tetrahedra") << " p" << c.order << ", "
                                      << fields << " fields");
      ContextScope scope(new PointByPointMixingLaw(fields, &zeros), c.hexahedra ? hexGrid(2, wavy) : grid3d(2, wavy));
      DGAnalysis a;
      a.init(c.order, 1);
      expectMixingFaceTermsMatchTheirQuadrature(a, fields);
    }
}

// Fluxes that depend on the point on hexahedra of orders 2 to 8 (basis sizes
// 27 to 729, every kind of tail of eight and four functions): whether the
// law gives an interior face's fluxes in one call or is asked point by
// point, each residual entry takes the points' terms in the order of the
// points, -(w F_L) phi_L on the left and +(w F_R) phi_R on the right, the
// fluxes those of the states the face holds (hexahedra form their face
// states from products, whose bits are not those of the plain sums): the
// residual is that loop's to the bit. On straight hexahedra every side's
// basis rows come from the shared tables; on wavy ones, too, where the face
// points fall on them.
TEST(AnalysisPasses, PointDependentFaceTermsOfHexahedraTakeThePointsInOrder) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (bool straight : {true, false})
    for (int order = 2; order <= 8; ++order)
      for (bool asked : {false, true})
        for (int fields : {1, 5, 7}) {
          // Past order 4, seven fields (a group of five and two left over);
          // wavy cells at two orders.
          if ((order > 4 && fields != 7) || (!straight && order != 3 && order != 6)) continue;
          SCOPED_TRACE(testing::Message() << (straight ? "straight" : "wavy") << " hexahedra, p" << order << ", "
                                          << fields << " fields" << (asked ? ", asked point by point" : ""));
          ContextScope scope(asked ? new PointByPointMixingLaw(fields, &zeros) : new PointMixingLaw(fields, &zeros),
                             hexGrid(2, straight ? identity : wavy));
          DGAnalysis a;
          a.init(order, 1);
          const ConservationLaw *law = GlobalParamManager::Instance()->law;
          std::map<const DGCell *, std::vector<double>> residual = residualOfSetCoefficients(a, fields);
          int shared = 0;
          std::vector<double> FL(fields), FR(fields);
          for (const DGBoundaryCell *face : a.boundaryCells) {
            if (face->ownBasisCount() == 0) ++shared;
            DGCell *L, *R;
            face->sideCells(L, R);
            for (int k = 0; k < face->nbPtGauss(); ++k) {
              const ptGaussInfo &g = *face->pt(k);
              if (R)
                law->riemannSolver(face->normal(k), face->point(k), face->UL(k), face->UR(k), FL.data(), FR.data());
              else
                law->boundaryFlux(face->normal(k), face->modelTag, face->point(k), face->UL(k), FL.data(), 0.0);
              for (int f = 0; f < fields; ++f)
                for (int j = 0; j < L->nbFcts; ++j) {
                  L->rhs[f * L->nbFcts + j] -= g.fctsL[j] * (face->jacW(k) * FL[f]);
                  if (R) R->rhs[f * R->nbFcts + j] += g.fctsR[j] * (face->jacW(k) * FR[f]);
                }
            }
          }
          if (straight) {
            EXPECT_EQ(shared, static_cast<int>(a.boundaryCells.size()));
          }
          for (const DGCell *cell : a.cells) {
            ASSERT_EQ(residual[cell].size(), cell->rhs.size());
            for (std::size_t j = 0; j < cell->rhs.size(); ++j)
              ASSERT_EQ(residual[cell][j], cell->rhs[j]) << "entry " << j;
          }
        }
}

// Two quadrilaterals side by side: left cell at level 1, right cell at level 2.
TEST(AnalysisPasses, FaceTermsReachOnlyTheSidesOfTheLevel) {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1.0; a[1] = 0.4; a[2] = 0.0; }, 0);
  static LambdaField field([](const mPoint &p, double, double *u) { u[0] = 1.0 + p.x() * p.y(); }, 2);
  ContextScope scope(new ScalarLaw(&field, &velocity, nullptr), grid2d(2, 1, true));
  DGAnalysis a;
  a.init(1, 1);
  // Reference: the residual of every cell at once.
  a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
  DGCell *left = a.cells[0], *right = a.cells[1];
  {
    double x, y, z;
    left->getMapping()->eval(0, 0, 0, x, y, z);
    if (x > 0.5) std::swap(left, right);
  }
  const std::vector<double> leftAll(left->rhs.begin(), left->rhs.end());
  left->setTag(1);
  right->setTag(2);
  a.tagBoundaryCells(true, 2);
  std::fill(right->rhs.begin(), right->rhs.end(), 7.0);
  a.cSpatialOperator(0.0, 1, a.cells, a.boundaryCells);
  for (std::size_t j = 0; j < leftAll.size(); ++j) EXPECT_NEAR(left->rhs[j], leftAll[j], 1e-14);
  for (double r : right->rhs) EXPECT_EQ(r, 7.0);
}

TEST(AnalysisPasses, BoundaryFluxSeesTheFaceTagAsCurrentRegion) {
  SpeedLaw *law = new SpeedLaw(1, &zeroField());
  ContextScope scope(law, grid2d(2, 1, true));
  DGAnalysis a;
  a.init(0, 1);
  DGCell *left = a.cells[0], *right = a.cells[1];
  {
    double x, y, z;
    left->getMapping()->eval(0, 0, 0, x, y, z);
    if (x > 0.5) std::swap(left, right);
  }
  left->setTag(1);
  right->setTag(2);
  a.tagBoundaryCells(true, 2);
  law->seen.clear();
  a.cSpatialOperator(0.75, 1, a.cells, a.boundaryCells);
  std::set<int> tags;
  for (const SpeedLaw::BoundaryCall &c : law->seen) {
    EXPECT_EQ(c.region, c.tag);
    EXPECT_EQ(c.t, 0.75);
    tags.insert(c.tag);
  }
  // The left cell's bottom, top and left sides; the right cell's are not of the level.
  EXPECT_EQ(tags, (std::set<int>{1, 3, 4}));
}

TEST(AnalysisPasses, LiftingOfAJumpSubtractsOnBothSides) {
  ContextScope scope(new SpeedLaw(1, &zeroField()), grid2d(2, 1, true));
  DGAnalysis a;
  a.init(1, 1);
  DGCell *left = a.cells[0], *right = a.cells[1];
  {
    double x, y, z;
    left->getMapping()->eval(0, 0, 0, x, y, z);
    if (x > 0.5) std::swap(left, right);
  }
  // Constant 0 on the left, 1 on the right: a unit jump on the shared face
  // (length 1, cells of width 0.5).
  right->dofs->levels[0][0] = 1.0;
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  ZeroRHS zero{1, -1};
  applyToAll(a.cells, zero);
  ComputeHigherOrderGradients lift{0.0, -1, 1};
  applyToAll(a.boundaryCells, lift);
  // -(1/2)(uL - uR) times the normal derivative of L1(u), 2 / 0.5, over the
  // face: 2 on both sides; the functions without an x derivative get 0.
  const double expected[4] = {0.0, 2.0, 0.0, 0.0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(left->rhs[j], expected[j], 1e-13) << j;
    EXPECT_NEAR(right->rhs[j], expected[j], 1e-13) << j;
  }
  // A continuous field lifts nothing.
  right->dofs->levels[0][0] = 0.0;
  a.computeSolutionsOnBothSides(0.0, false, -1, a.boundaryCells);
  applyToAll(a.cells, zero);
  applyToAll(a.boundaryCells, lift);
  for (const DGCell *c : a.cells)
    for (double r : c->rhs) EXPECT_EQ(r, 0.0);
}

TEST(AnalysisPasses, CorrectionSolvesTheStiffnessSystem) {
  for (int order : {0, 1}) {
    ContextScope scope(new SpeedLaw(1, &zeroField()), grid2d(2, 2, true, [](double x, double y, double) {
                         return mPoint(x + 0.2 * y, y, 0.0);
                       }));
    DGAnalysis a;
    a.init(order, 0);
    for (DGCell *c : a.cells)
      for (std::size_t j = 0; j < c->rhs.size(); ++j) c->rhs[j] = 0.5 + j;
    ComputeHigherOrderGradientsCorrection correct{1, 2};
    applyToAll(a.cells, correct);
    for (const DGCell *c : a.cells) {
      const int nb = c->getFunctionSpace()->size();
      const double *g = c->dofs->levelIfAny(2);
      ASSERT_NE(g, nullptr);  // the correction writes it
      if (order == 0) {
        EXPECT_EQ(g[0], c->rhs[0]);  // K is the 1 x 1 matrix (1)
        continue;
      }
      // K g = r with K the stiffness matrix whose first entry is 1.
      std::vector<mVector> grads(nb);
      KORA::GaussIntegrator gauss(c->getEntity());
      for (int i = 0; i < nb; ++i) {
        double Kg = (i == 0) ? g[0] : 0.0;
        for (int k = 0; k < gauss.nbIntegrationPoints(2 * order); ++k) {
          double u, v, w, weight;
          gauss.iPoint(k, 2 * order, u, v, w, weight);
          const double det = c->getFunctionSpace()->grads(u, v, w, c->getMapping(), grads);
          mVector gg(0, 0, 0);
          for (int j = 0; j < nb; ++j) gg += grads[j] * g[j];
          Kg += (grads[i] * gg) * det * weight;
        }
        EXPECT_NEAR(Kg, c->rhs[i], 1e-11) << i;
      }
    }
  }
}

// A symmetric K^-1 (to the bit, as its Cholesky factor makes it) may be read
// by columns: each entry of the correction is still row j of K^-1 times the
// field's residual, summed over the functions in order from zero, and K
// times the correction gives the residual back. Basis sizes 1 to 36 leave
// every tail of eight and four functions; field counts fill groups of five,
// leave some alone, or fill none.
TEST(AnalysisPasses, CorrectionBySymmetricInverseIsTheProductByRows) {
  static LambdaField zeros([](const mPoint &, double, double *u) {
    for (int i = 0; i < 8; ++i) u[i] = 0.0;
  }, 0);
  for (int order = 0; order <= 5; ++order)
    for (int fields : {1, 4, 5, 7}) {
      ContextScope scope(new SpeedLaw(fields, &zeros), grid2d(1, 1, true));
      DGAnalysis a;
      a.init(order, 0);
      DGCell *c = a.cells[0];
      const int nb = c->getFunctionSpace()->size();
      SCOPED_TRACE(testing::Message() << nb << " functions, " << fields << " fields");
      // K = B B^T + I, B of small integers: symmetric positive definite,
      // every entry exact.
      std::vector<double> K(nb * nb), Kinv(nb * nb);
      for (int i = 0; i < nb; ++i)
        for (int j = 0; j < nb; ++j) {
          double s = i == j ? 1.0 : 0.0;
          for (int l = 0; l < 3; ++l) s += ((i * 7 + l * 3) % 5 - 2) * ((j * 7 + l * 3) % 5 - 2);
          K[i * nb + j] = s;
        }
      std::vector<const double *> rowsK(nb);
      std::vector<double *> rowsInv(nb);
      for (int i = 0; i < nb; ++i) {
        rowsK[i] = K.data() + i * nb;
        rowsInv[i] = Kinv.data() + i * nb;
      }
      ASSERT_TRUE(dgdetail::symmetricInverse(rowsK.data(), rowsInv.data(), nb));
      for (int f = 0; f < fields; ++f)
        for (int j = 0; j < nb; ++j) c->rhs[f * nb + j] = std::sin(1.3 * j + 0.7 * f) + 0.1 * f;
      applyGradientCorrection(c, Kinv.data(), nb, fields, 2, true);
      const double *g = c->dofs->levelIfAny(2);
      ASSERT_NE(g, nullptr);
      const int stride = c->dofs->nbFunctions;
      for (int f = 0; f < fields; ++f)
        for (int i = 0; i < nb; ++i) {
          double want = 0.0, back = 0.0;
          for (int l = 0; l < nb; ++l) {
            want += Kinv[i * nb + l] * c->rhs[f * nb + l];
            back += K[i * nb + l] * g[f * stride + l];
          }
          ASSERT_EQ(g[f * stride + i], want) << "field " << f << ", function " << i;
          EXPECT_NEAR(back, c->rhs[f * nb + i], 1e-12 * nb * nb) << "field " << f << ", function " << i;
        }
    }
}

TEST(AnalysisPasses, ViscousLawKeepsAConstantState) {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1.0; a[1] = 0.5; a[2] = 0.0; }, 0);
  static LambdaField two([](const mPoint &, double, double *u) { u[0] = 2.0; }, 0);
  testing::internal::CaptureStdout();
  ContextScope scope(new advectionDiffusion(&two, &velocity, nullptr, nullptr, 3.0), grid2d(3, 3, false, wavy));
  testing::internal::GetCapturedStdout();
  DGAnalysis a;
  a.init(1, 1);
  a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
  for (const DGCell *c : a.cells) {
    for (double r : c->rhs) EXPECT_NEAR(r, 0.0, 1e-12);
    for (int j = 0; j < c->getFunctionSpace()->size(); ++j) EXPECT_NEAR(c->dofs->levelIfAny(2)[j], 0.0, 1e-12);
  }
  // Face states carry the value and its (zero) gradient.
  for (const DGBoundaryCell *f : a.boundaryCells)
    for (int gk = 0; gk < f->nbPtGauss(); ++gk) {
      ASSERT_GE(f->stateSize, 4);
      EXPECT_NEAR(f->UL(gk)[0], 2.0, 1e-13);
      for (int c = 1; c < 4; ++c) EXPECT_NEAR(f->UL(gk)[c], 0.0, 1e-11);
    }
}

// Only a law with gradient lifting writes an auxiliary coefficient level (level
// 2, the corrected gradients); no other run stores any.
TEST(AnalysisPasses, AuxiliaryLevelsAreStoredOnlyWhenTheLawLifts) {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1.0; a[1] = 0.5; a[2] = 0.0; }, 0);
  static LambdaField two([](const mPoint &, double, double *u) { u[0] = 2.0; }, 0);
  for (const bool lifting : {false, true}) {
    SCOPED_TRACE(lifting ? "lifting" : "inviscid");
    testing::internal::CaptureStdout();
    ConservationLaw *law = lifting ? static_cast<ConservationLaw *>(
                                         new advectionDiffusion(&two, &velocity, nullptr, nullptr, 3.0))
                                   : new SpeedLaw(1, &zeroField());
    ContextScope scope(law, grid2d(2, 2, false, wavy));
    testing::internal::GetCapturedStdout();
    DGAnalysis a;
    a.init(1, 1);
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    for (const DGCell *c : a.cells) {
      EXPECT_EQ(c->dofs->levelIfAny(2) != nullptr, lifting);
      for (int k = 3; k < c->dofs->nLevels; ++k) EXPECT_EQ(c->dofs->levelIfAny(k), nullptr);
    }
  }
}

// The lifting and its correction feed coefficient level 2 alone: a residual
// told that nothing reads it leaves them out, stores no level 2 and sums the
// same residual to the bit as one that makes it. Fields with jumps at every
// face, on distorted triangles (points one by one) and hexahedra of order 2
// (faces one direction at a time).
TEST(AnalysisPasses, UnreadCorrectionIsLeftOutAndChangesNoResidual) {
  static LambdaField velocity([](const mPoint &, double, double *a) { a[0] = 1.0; a[1] = 0.5; a[2] = 0.25; }, 0);
  static LambdaField two([](const mPoint &, double, double *u) { u[0] = 2.0; }, 0);
  struct Case {
    const char *name;
    int dim, order;
  };
  for (const Case &k : {Case{"triangles p1", 2, 1}, Case{"hexahedra p2", 3, 2}}) {
    SCOPED_TRACE(k.name);
    testing::internal::CaptureStdout();
    ContextScope scope(new advectionDiffusion(&two, &velocity, nullptr, nullptr, 3.0),
                       k.dim == 2 ? grid2d(2, 2, false, wavy) : hexGrid(2, wavy));
    testing::internal::GetCapturedStdout();
    DGAnalysis a;
    a.init(k.order, 1);
    int i = 0;
    for (DGCell *c : a.cells)
      for (int j = 0; j < c->getFunctionSpace()->size(); ++j) c->dofs->levels[0][j] = std::sin(1.7 * i++) + 2.0;
    a.correctionUnread = true;
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    std::vector<double> skipped;
    for (const DGCell *c : a.cells) {
      EXPECT_EQ(c->dofs->levelIfAny(2), nullptr);
      skipped.insert(skipped.end(), c->rhs.begin(), c->rhs.end());
    }
    a.correctionUnread = false;
    a.cSpatialOperator(0.0, -1, a.cells, a.boundaryCells);
    std::size_t at = 0;
    double largest = 0.0;
    for (const DGCell *c : a.cells) {
      for (double r : c->rhs) ASSERT_EQ(r, skipped[at++]);
      const double *g = c->dofs->levelIfAny(2);
      ASSERT_NE(g, nullptr);
      for (int j = 0; j < c->getFunctionSpace()->size(); ++j) largest = std::max(largest, std::fabs(g[j]));
    }
    EXPECT_GT(largest, 0.1);  // the jumps were lifted
  }
}

}  // namespace
