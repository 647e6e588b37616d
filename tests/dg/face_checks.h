// Checks of the face passes against their definitions, point by point: the
// states and gradients at a face's points from each side's coefficients and
// basis, and the face integrals of the law's fluxes there.

#ifndef DG_TESTS_FACE_CHECKS_H
#define DG_TESTS_FACE_CHECKS_H

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "DGAnalysisPasses.h"
#include "analysis_fixture.h"

namespace antest {

// A uniform far-field state of the five Euler fields in three dimensions.
inline LambdaField &farState() {
  static LambdaField f([](const mPoint &, double, double *u) {
    u[0] = 1.2; u[1] = 0.36; u[2] = -0.24; u[3] = 0.12; u[4] = 2.6;
  }, 0);
  return f;
}

// The face's states checked against sum_j c_j phi_j at each point, then its
// integrals added to the sides' residuals: -w F_L phi_L on the left, +w F_R
// phi_R on the right (the law's Riemann flux, or its boundary flux).
inline void addFaceTermsByDefinition(const ConservationLaw *law, const DGBoundaryCell *face, int fields) {
  DGCell *L, *R;
  face->sideCells(L, R);
  std::vector<double> UL(fields), UR(fields), FL(fields), FR(fields);
  const auto stateOf = [fields](const DGCell *c, const BasisRow &phi, double *U) {
    for (int f = 0; f < fields; ++f) {
      U[f] = 0.0;
      for (int j = 0; j < c->nbFcts; ++j) U[f] += c->coef0[f * c->nbFcts + j] * phi[j];
    }
  };
  for (int gk = 0; gk < face->nbPtGauss(); ++gk) {
    const ptGaussInfo &g = *face->pt(gk);
    stateOf(L, g.fctsL, UL.data());
    for (int f = 0; f < fields; ++f)
      EXPECT_NEAR(face->UL(gk)[f], UL[f], 1e-13 * (1.0 + std::fabs(UL[f]))) << "field " << f;
    if (R) {
      stateOf(R, g.fctsR, UR.data());
      for (int f = 0; f < fields; ++f)
        EXPECT_NEAR(face->UR(gk)[f], UR[f], 1e-13 * (1.0 + std::fabs(UR[f]))) << "field " << f;
      law->riemannSolver(face->normal(gk), face->point(gk), UL.data(), UR.data(), FL.data(), FR.data());
    } else {
      law->boundaryFlux(face->normal(gk), face->modelTag, face->point(gk), UL.data(), FL.data(), 0.0);
    }
    for (int f = 0; f < fields; ++f)
      for (int j = 0; j < L->nbFcts; ++j) {
        L->rhs[f * L->nbFcts + j] -= face->jacW(gk) * FL[f] * g.fctsL[j];
        if (R) R->rhs[f * R->nbFcts + j] += face->jacW(gk) * FR[f] * g.fctsR[j];
      }
  }
}

// The five fields' gradients the face states pass makes at every face point
// of both sides, against sum_j c_j grad phi_j over the side's physical basis
// gradients (to round-off of the terms' size); for the linear test state
// (setFiveFieldState) also against its own gradients, to linearTolerance.
// With toTheBit each entry must be that sum with its terms in the order of
// the functions, to the bit, over the side's whole basis; checked counts the
// entries seen.
inline void expectFaceGradientsAreBasisSums(DGAnalysis &a, bool linear, double linearTolerance,
                                            bool toTheBit = false, int *checked = nullptr) {
  const auto &beta = kLinearGradients;
  const int n = 5, size = 4 * n;
  ComputeSolutionOnBothSides states{0.0, true, -1, n, size};
  for (DGBoundaryCell *face : a.boundaryCells) states(face);
  for (const DGBoundaryCell *face : a.boundaryCells) {
    DGCell *L, *R;
    face->sideCells(L, R);
    for (int k = 0; k < face->nbPtGauss(); ++k)
      for (int side = 0; side < (R ? 2 : 1); ++side) {
        const DGCell *c = side == 0 ? L : R;
        const std::span<const mVector> g = side == 0 ? face->gradsL(k) : face->gradsR(k);
        const double *U = side == 0 ? face->UL(k) : face->UR(k);
        if (toTheBit) {
          ASSERT_EQ(g.size(), static_cast<std::size_t>(c->nbFcts));
        }
        for (int f = 0; f < n; ++f)
          for (int d = 0; d < 3; ++d) {
            double want = 0.0, scale = 0.0;
            for (int j = 0; j < c->nbFcts; ++j) {
              want += c->coef0[f * c->nbFcts + j] * g[j](d);
              scale += std::fabs(c->coef0[f * c->nbFcts + j] * g[j](d));
            }
            if (checked) ++*checked;
            if (toTheBit) {
              ASSERT_EQ(U[n + 3 * f + d], want) << "field " << f << " direction " << d << " point " << k;
              continue;
            }
            ASSERT_NEAR(U[n + 3 * f + d], want, 1e-13 * (1.0 + scale)) << "field " << f << " direction " << d;
            if (linear) {
              ASSERT_NEAR(U[n + 3 * f + d], beta[f][d], linearTolerance) << "field " << f << " direction " << d;
            }
          }
      }
  }
}

}  // namespace antest

#endif
