// Convergence of the three-dimensional discretisation on Gmsh meshes: the
// smooth steady advection of steady_advection3d.h on the unit cube in 2^3 and
// 4^3 cubes, as hexahedra and as tetrahedra (six to a cube). The L2 error of
// order p falls as h^(p+1); on meshes this coarse the observed rate is a
// little below it, so the test asks for p + 1 within 0.5.
// bench/convergence3d.sh prints the whole table (orders 1 to 5 on
// hexahedra, 1 to 6 on tetrahedra, three meshes).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "steady_advection3d.h"
#include "../common/sanitizer.h"

namespace {

// Under the sanitizers (an unoptimised build, some forty times slower) the
// rows of order 4 and above are left out: the other volume-pass tests take
// their code there, and these rows alone took minutes.
constexpr int kHighestOrder = dgtest::kAddressSanitizer ? 3 : 8;

TEST(HighOrderConvergence, SteadyAdvectionRatesOnHexahedraAndTetrahedra) {
  struct Case {
    const char *coarse, *fine;  // 2^3 and 4^3 cubes
    int order;
  };
  const Case cases[] = {
      {"cube_hexes.msh", "unit_cube_hex4.msh", 3},
      {"unit_cube_tet2.msh", "unit_cube_tet4.msh", 2},
      // The high orders whose volume integrals go one direction at a time.
      {"unit_cube_tet2.msh", "unit_cube_tet4.msh", 4},
      {"unit_cube_tet2.msh", "unit_cube_tet4.msh", 5},
  };
  const std::string data = DG_TEST_DATA;
  for (const Case &c : cases) {
    if (c.order > kHighestOrder) continue;
    SCOPED_TRACE(std::string(c.fine) + " order " + std::to_string(c.order));
    // t = 1.2: the start has left the cube (x speed 1), the error is the
    // steady one.
    const steady3d::Result coarse = steady3d::run(data + "/" + c.coarse, c.order, 1.2, 0.3);
    const steady3d::Result fine = steady3d::run(data + "/" + c.fine, c.order, 1.2, 0.3);
    EXPECT_NEAR(fine.time, 1.2, 1e-12);
    EXPECT_EQ(fine.cells, 8 * coarse.cells);
    ASSERT_GT(fine.l2Error, 0.0);
    const double rate = std::log2(coarse.l2Error / fine.l2Error);
    std::printf("%s order %d: L2 errors %.4e, %.4e, rate %.2f\n", c.fine, c.order,
                coarse.l2Error, fine.l2Error, rate);
    EXPECT_GT(rate, c.order + 1 - 0.5);
    EXPECT_LT(rate, c.order + 1 + 0.5);
  }
}

// The driver's arguments: a number must be the whole argument (a stray
// word read as 0 ran order 0 or no time at all without a word).
TEST(HighOrderConvergence, DriverArgumentsAreWholeNumbers) {
  struct Case {
    std::vector<const char *> argv;
    bool sound;
  };
  const Case cases[] = {
      {{"c3d", "m.msh", "2"}, true},
      {{"c3d", "m.msh", "3", "1.2", "0.3"}, true},
      {{"c3d", "m.msh"}, false},
      {{"c3d", "m.msh", "abc"}, false},
      {{"c3d", "m.msh", "2x"}, false},
      {{"c3d", "m.msh", "-1"}, false},
      {{"c3d", "m.msh", "2", "soon"}, false},
      {{"c3d", "m.msh", "2", "0"}, false},
      {{"c3d", "m.msh", "2", "1", "inf"}, false},
      {{"c3d", "m.msh", "2", "1", "-0.5"}, false},
      {{"c3d", "m.msh", "2", "1", "0.5", "extra"}, false},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const char *a : c.argv) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    steady3d::Arguments a;
    const std::string wrong = steady3d::parseArguments(static_cast<int>(c.argv.size()), c.argv.data(), a);
    EXPECT_EQ(wrong.empty(), c.sound) << wrong;
  }
  steady3d::Arguments a;
  const char *argv[] = {"c3d", "m.msh", "3", "1.2", "0.3"};
  ASSERT_EQ(steady3d::parseArguments(5, argv, a), "");
  EXPECT_EQ(a.mesh, "m.msh");
  EXPECT_EQ(a.order, 3);
  EXPECT_EQ(a.tend, 1.2);
  EXPECT_EQ(a.cfl, 0.3);
}

// A plane mesh (it ran the three-dimensional solution on the plane z = 0
// and printed an error of another problem) and a negative order (no cells:
// an error of 0) are refused with a text.
TEST(HighOrderConvergence, RunRefusesAPlaneMeshAndANegativeOrder) {
  const std::string data = DG_TEST_DATA;
  EXPECT_THROW(steady3d::run(data + "/square_tris.msh", 1, 0.1, 0.3), std::string);
  EXPECT_THROW(steady3d::run(data + "/cube_hexes.msh", -1, 0.1, 0.3), std::string);
}

}  // namespace
