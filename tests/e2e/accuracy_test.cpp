// Whole runs checked against mathematics: the isentropic vortex keeps its
// mass to round-off through its periodic far field, and its density error
// against the exact solution falls with mesh refinement at the rate of the
// polynomial order and with the time step at first order; advection-diffusion
// carries a step out of the domain at the stream's speed.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// Last value of a norm sensor's column file ("iteration time value" lines).
std::vector<double> column(const std::string &path) {
  std::vector<double> v;
  for (const std::string &l : lines(readFile(path))) {
    const std::vector<std::string> w = words(l);
    if (w.size() == 3) v.push_back(std::atof(w[2].c_str()));
  }
  return v;
}

double vortexError(int n, int order, double tend, std::vector<double> *mass = nullptr) {
  ScratchDir dir;
  makeMesh(dir / "v.msh", "tri", n, n, -5, 5, -5, 5);
  const Result r = runProgram(dir.path(), "v.msh -problem 17 -order " + std::to_string(order) +
                                              " -tend " + std::to_string(tend));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  if (mass) *mass = column(dir / "Mass.plt");
  const std::vector<double> err = column(dir / "L1Norm.plt");
  EXPECT_FALSE(err.empty());
  return err.empty() ? NAN : err.back();
}

TEST(Vortex, MassIsConservedToRoundOff) {
  std::vector<double> mass;
  vortexError(8, 1, 0.5, &mass);
  ASSERT_GE(mass.size(), 5u);
  for (double m : mass) EXPECT_NEAR(m, mass.front(), 1e-12 * std::fabs(mass.front()));
}

// The far field takes the solution at the opposite side of the square
// [-5, 5]^2: on a mesh reaching beyond it the boundary points have no periodic
// image (a side x = 6 took the solution at x = -5, a period of 11 against the
// exact field's 10) and the run stops with a message instead of ending well.
TEST(Vortex, AMeshLargerThanThePeriodicSquareStops) {
  struct Case {
    double x0, x1, y0, y1;
  };
  const Case cases[] = {{-5, 6, -5, 5}, {-6, 6, -6, 6}, {-5, 5, -5.5, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + " " + std::to_string(c.y0));
    ScratchDir dir;
    makeMesh(dir / "v.msh", "tri", 4, 4, c.x0, c.x1, c.y0, c.y1);
    const Result r = runProgram(dir.path(), "v.msh -problem 17 -tend 0.5");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "which is not on the boundary of the square [-5, 5]^2"),
              std::string::npos)
        << r.out << r.err;
  }
}

// The first step takes the vortex itself on the boundary, wherever the
// point lies; only the later ones look for the periodic image. A run of one
// step on a mesh of another domain used to end with status 0, and a longer
// one stopped at its second step. The mesh is now refused before the run:
// meshes inside the square, beyond it, and the square with a corner cut off
// (its vertices on the sides, the cut's middle (-4.5, 4.5) inside).
TEST(Vortex, AMeshOffThePeriodicSquareIsRefusedBeforeTheRun) {
  const std::string cornerCut =
      "$NOD\n6\n1 -5 -5 0\n2 5 -5 0\n3 5 5 0\n4 -4 5 0\n5 -5 4 0\n6 0 0 0\n$ENDNOD\n"
      "$ELM\n5\n1 2 100 100 3 1 2 6\n2 2 100 100 3 2 3 6\n3 2 100 100 3 3 4 6\n"
      "4 2 100 100 3 4 5 6\n5 2 100 100 3 5 1 6\n$ENDELM\n";
  struct Case {
    const char *name;
    double x0, x1, y0, y1;  // a rectangle of dg_meshgen, or the corner-cut square
    const char *point;      // the boundary point named: the only one off the sides
  };
  const Case cases[] = {{"unit square", 0, 1, 0, 1, ""},
                        {"wider box", -5, 6, -5, 5, ""},
                        {"corner cut", 0, 0, 0, 0, "through (-4.5, 4.5)"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.x1 > c.x0)
      makeMesh(dir / "v.msh", "tri", 4, 4, c.x0, c.x1, c.y0, c.y1);
    else
      writeFile(dir / "v.msh", cornerCut);
    // Far shorter than the first step: the run is one step long.
    const Result r = runProgram(dir.path(), "v.msh -problem 17 -tend 1e-6");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, std::string(c.point) +
                                      ", which is not on the boundary of the square [-5, 5]^2"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG running"), std::string::npos) << r.out;
  }
  // The square itself runs that step.
  ScratchDir dir;
  makeMesh(dir / "v.msh", "tri", 4, 4, -5, 5, -5, 5);
  const Result r = runProgram(dir.path(), "v.msh -problem 17 -tend 1e-6");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(Vortex, DensityErrorFallsWithRefinement) {
  for (int order : {1, 2}) {
    SCOPED_TRACE(order);
    const double coarse = vortexError(8, order, 0.5);
    const double fine = vortexError(16, order, 0.5);
    ASSERT_GT(fine, 0.0);
    const double ratio = coarse / fine;
    std::printf("isentropic vortex, order %d: L1 density error %.6e (8 x 8), %.6e (16 x 16), "
                "ratio %.3f\n",
                order, coarse, fine, ratio);
    // Order p converges as h^(p+1) in the smooth case; ask for most of it.
    EXPECT_GT(ratio, std::pow(2.0, order + 1) * 0.6);
  }
}

// The first row of the error norm (t = 0) is the error of the initial
// projection, which falls as h^(p + 1). On squares the projection onto the
// (p + 1)^2 functions of a cell interpolates at the points of the rule of
// order 2p; the norm, measured at those same points, read 6e-12 at order 3
// and fell an order too fast at orders 1 and 2 (its values ten times too
// small). Triangles for comparison.
TEST(Vortex, TheInitialProjectionErrorFallsAtOrderPPlusOneOnEveryCellKind) {
  for (const char *kind : {"quad", "tri"})
    for (int order : {1, 2, 3}) {
      SCOPED_TRACE(std::string(kind) + " order " + std::to_string(order));
      double err[2] = {};
      for (int k = 0; k < 2; ++k) {
        const int n = 16 << k;
        ScratchDir dir;
        makeMesh(dir / "v.msh", kind, n, n, -5, 5, -5, 5);
        const Result r = runProgram(dir.path(), "v.msh -problem 17 -outputdt 0 -tend 1e-6 -order " +
                                                    std::to_string(order));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> rows = lines(readFile(dir / "L1Norm.plt"));
        ASSERT_FALSE(rows.empty());
        const std::vector<std::string> first = words(rows.front());
        ASSERT_EQ(first.size(), 3u) << rows.front();
        ASSERT_EQ(first[0], "0") << rows.front();
        err[k] = std::atof(first[2].c_str());
      }
      ASSERT_GT(err[1], 0.0);
      const double expected = std::pow(2.0, order + 1);
      EXPECT_GT(err[0] / err[1], 0.7 * expected) << err[0] << " " << err[1];
      EXPECT_LT(err[0] / err[1], 1.4 * expected) << err[0] << " " << err[1];
    }
}

// The time steps are forward Euler steps, first order in the step: at a
// fixed mesh and order 4 (whose spatial error lies far below) the density
// error at t = 1 halves with the CFL number, with one global step, with
// power-of-two levels on a mesh whose cells differ five times in size, and
// with goal steps; the levels' answers stay near the global one. Every run
// ends at the final time itself (its last norm sample).
TEST(Vortex, DensityErrorFallsAtFirstOrderInTheTimeStep) {
  struct Case {
    const char *what;
    const char *options;
  };
  const Case cases[] = {
      {"one global step", ""},
      {"three power-of-two levels", " -nbsub 3"},
      {"goal steps of 0.05", " -goaldt 0.05"},
  };
  double globalFinest = NAN;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> err;
    for (const char *cfl : {"0.4", "0.2", "0.1"}) {
      ScratchDir dir;
      writeFile(dir / "v.msh", readFile(std::string(DG_TEST_DATA) + "/patch_square.msh"));
      const Result r = runProgram(dir.path(), std::string("v.msh -problem 17 -order 4 -tend 1 -outputdt 10 -cfl ") +
                                                  cfl + c.options);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::vector<std::string> rows = lines(readFile(dir / "L1Norm.plt"));
      ASSERT_FALSE(rows.empty());
      const std::vector<std::string> last = words(rows.back());
      ASSERT_EQ(last.size(), 3u) << rows.back();
      EXPECT_EQ(last[1], "1.00000E+00");
      err.push_back(std::atof(last[2].c_str()));
    }
    std::printf("isentropic vortex, order 4, %s: L1 density error %.6e %.6e %.6e (CFL 0.4, 0.2, 0.1)\n",
                c.what, err[0], err[1], err[2]);
    for (int i = 0; i + 1 < 3; ++i) {
      EXPECT_GT(err[i] / err[i + 1], 1.8) << i;
      EXPECT_LT(err[i] / err[i + 1], 2.2) << i;
    }
    if (std::isnan(globalFinest)) globalFinest = err[2];
    EXPECT_LT(err[2], 1.5 * globalFinest);
  }
}

// Integral of the values of a view of triangles ("ST" records), each
// linear between its three nodes.
double viewIntegral(const std::string &text) {
  double sum = 0.0;
  std::size_t at = 0;
  while ((at = text.find("ST (", at)) != std::string::npos) {
    double c[9], v[3];
    const int n = std::sscanf(text.c_str() + at, "ST (%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf){%lf,%lf,%lf};",
                              &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &c[8], &v[0],
                              &v[1], &v[2]);
    EXPECT_EQ(n, 12) << text.substr(at, 120);
    const double area = 0.5 * std::fabs((c[3] - c[0]) * (c[7] - c[1]) - (c[6] - c[0]) * (c[4] - c[1]));
    sum += area * (v[0] + v[1] + v[2]) / 3.0;
    ++at;
  }
  return sum;
}

// Answer 2: the step u = 1 for x >= 0.51 moves along x at speed 1 and
// diffuses (1/alpha); 0 enters at the left side, the solution leaves at the
// right one, and no diffusive flux crosses the boundary. On the strip
// [0.01, 1.01] x [0, 0.04] (the step on a cell side, so that the projection
// holds its integral 0.04 x 0.5), the integral falls by the outflow 0.04 per
// unit time while the step is inside: 0.04 x (0.5 - 0.2) at t = 0.2. The
// strip's area carries the tag 100, dg_meshgen's, which the law holds fixed
// on boundaries only.
TEST(AdvectionDiffusion, StepLeavesAtTheStreamSpeedOnAMeshWhoseAreaIsTagged100) {
  ScratchDir dir;
  makeMesh(dir / "s.msh", "tri", 50, 2, 0.01, 1.01, 0.0, 0.04, {11, 12, 13, 14, 100});
  writeFile(dir / "stdin", "2\n");
  const Result r = runProgram(dir.path(), "s.msh -problem 8 -order 1 -alpha 100 -tend 0.2 -outputdt 0.2",
                              dir / "stdin");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Views hold six digits.
  EXPECT_NEAR(viewIntegral(readFile(dir / "scalar-sample2function.pos")), 0.04 * 0.3, 1e-6);
}

}  // namespace
