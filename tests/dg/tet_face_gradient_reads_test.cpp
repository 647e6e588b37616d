// Faces of tetrahedra under a law that lifts gradients keep no gradient
// tables: each read makes them again from the shared reference gradients
// into the reading thread's scratch. They must be the stored tables to the
// bit, and a read must never see another face's (or an older build's) table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Euler.h"
#include "analysis_fixture.h"
#include "face_checks.h"

using namespace antest;

namespace {

// Every point's left then right physical gradients of a face, as read.
std::vector<mVector> readGradients(const DGBoundaryCell *face) {
  std::vector<mVector> all;
  for (int k = 0; k < face->nbPtGauss(); ++k) {
    for (const mVector &g : face->gradsL(k)) all.push_back(g);
    for (const mVector &g : face->gradsR(k)) all.push_back(g);
  }
  return all;
}

bool sameBits(const std::vector<mVector> &a, const std::vector<mVector> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(mVector)) == 0;
}

}  // namespace

// On a wavy grid of straight tetrahedra, interior and boundary faces: the
// tables made on read (from order 3; below it they are stored) hold one
// gradient per basis function of each side at every point, read again after
// every other face was read (in the reverse order) they are unchanged, and
// the tables stored by computeGradients are the same bits.
TEST(TetFaceGradientReads, MadeOnReadAreTheStoredTablesToTheBit) {
  for (int order : {2, 3, 4, 6}) {
    SCOPED_TRACE(testing::Message() << "p" << order);
    ContextScope scope(new Euler3d(true, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(2, wavy));
    DGAnalysis a;
    a.init(order, 1);
    const int nb = (order + 1) * (order + 2) * (order + 3) / 6;
    std::vector<std::vector<mVector>> first;
    int interior = 0;
    for (const DGBoundaryCell *face : a.boundaryCells) {
      ASSERT_EQ(face->gradientsMadeOnRead(), order >= 3);
      ASSERT_GT(face->nbPtGauss(), 0);
      DGCell *L, *R;
      face->sideCells(L, R);
      interior += R != nullptr;
      for (int k = 0; k < face->nbPtGauss(); ++k) {
        ASSERT_EQ(face->gradsL(k).size(), static_cast<std::size_t>(nb));
        ASSERT_EQ(face->gradsR(k).size(), R ? static_cast<std::size_t>(nb) : 0u);
      }
      first.push_back(readGradients(face));
    }
    EXPECT_GT(interior, 0);
    for (std::size_t f = a.boundaryCells.size(); f-- > 0;)
      ASSERT_TRUE(sameBits(readGradients(a.boundaryCells[f]), first[f])) << "face " << f;
    for (std::size_t f = 0; f < a.boundaryCells.size(); ++f) {
      DGBoundaryCell *face = a.boundaryCells[f];
      DGCell *L, *R;
      face->sideCells(L, R);
      face->computeGradients(L, R);
      ASSERT_TRUE(sameBits(readGradients(face), first[f])) << "face " << f;
    }
  }
}

// A face rebuilt for new orders of its sides reads the new basis's
// gradients, not the scratch of its build before: with every cell raised
// from order 3 to 4 and holding a quadratic, the gradients at each face
// point give the quadratic's exact gradient from both sides.
TEST(TetFaceGradientReads, AFaceRebuiltForNewOrdersReadsTheNewGradients) {
  ContextScope scope(new Euler3d(true, {}, &farState(), false, 1.4, 287.0, nullptr, nullptr), grid3d(2, wavy));
  DGAnalysis a;
  a.init(3, 1);
  // Each face's order-3 tables are read (one of them stays in the scratch).
  for (const DGBoundaryCell *face : a.boundaryCells) {
    ASSERT_TRUE(face->gradientsMadeOnRead());
    ASSERT_EQ(face->gradsL(0).size(), 20u);
  }
  static LambdaField quadratic([](const mPoint &x, double, double *u) {
    u[0] = 1 + x(0) * x(0) - 2 * x(1) * x(2) + 0.5 * x(2);
    for (int i = 1; i < 5; ++i) u[i] = 1.0;
  }, 2);
  for (DGCell *c : a.cells) {
    c->restoreOrder(4);
    c->L2ProjInitial(&quadratic);
  }
  int points = 0;
  // Faces rebuilt in the reverse order: the last one read above first.
  for (std::size_t f = a.boundaryCells.size(); f-- > 0;) {
    DGBoundaryCell *face = a.boundaryCells[f];
    DGCell *L, *R;
    face->sideCells(L, R);
    face->init(L, R);
    for (int k = 0; k < face->nbPtGauss(); ++k, ++points) {
      const mPoint x = face->point(k);
      const mVector exact(2 * x(0), -2 * x(2), -2 * x(1) + 0.5);
      ASSERT_EQ(face->gradsL(k).size(), 35u);
      mVector g[5];
      L->dinterpolate(g, face->gradsL(k), DGCell::LEVEL0);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(g[0][c], exact[c], 1e-11) << "face " << f << " left";
      if (!R) continue;
      R->dinterpolate(g, face->gradsR(k), DGCell::LEVEL0);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(g[0][c], exact[c], 1e-11) << "face " << f << " right";
    }
  }
  EXPECT_GT(points, 0);
}
