// Meshes whose elements have no measure, fold over, or whose boundary
// records are sides of no element stop the run before it starts, naming the
// file and the element by its vertices; elements given clockwise (or a
// hexahedron given mirrored) are sound and run.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The unit square with a vertex at p5, cut into four triangles around it,
// with its four sides as line records (tags 11 to 14) and the triangles
// given as `cells` (records numbered from 5).
std::string square(const char *p5, const std::string &cells) {
  return std::string("$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 ") + p5 +
         "\n$ENDNOD\n$ELM\n" + cells + "$ENDELM\n";
}

const std::string kSides = "1 1 11 1 2 1 2\n2 1 12 2 2 2 3\n3 1 13 3 2 3 4\n4 1 14 4 2 4 1\n";
const std::string kFan = "5 2 200 6 3 1 2 5\n6 2 200 6 3 2 3 5\n7 2 200 6 3 3 4 5\n8 2 200 6 3 4 1 5\n";
const std::string kFanClockwise =
    "5 2 200 6 3 2 1 5\n6 2 200 6 3 3 2 5\n7 2 200 6 3 4 3 5\n8 2 200 6 3 1 4 5\n";

// One quadrilateral on the four given corners (x y pairs), in that order.
std::string quad(const char *corners) {
  double c[8];
  std::sscanf(corners, "%lf %lf %lf %lf %lf %lf %lf %lf", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5],
              &c[6], &c[7]);
  std::string nodes;
  for (int i = 0; i < 4; ++i)
    nodes += std::to_string(i + 1) + " " + std::to_string(c[2 * i]) + " " + std::to_string(c[2 * i + 1]) +
             " 0\n";
  return "$NOD\n4\n" + nodes + "$ENDNOD\n$ELM\n5\n" + kSides + "5 3 200 6 4 1 2 3 4\n$ENDELM\n";
}

// The unit cube as one hexahedron, its top face at height `top`, its
// vertices in the given order.
std::string cube(const char *top, const char *order) {
  std::string nodes = "1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n";
  const char *xy[4] = {"0 0", "1 0", "1 1", "0 1"};
  for (int i = 0; i < 4; ++i) nodes += std::to_string(i + 5) + " " + xy[i] + " " + top + "\n";
  return "$NOD\n8\n" + nodes + "$ENDNOD\n$ELM\n1\n1 5 300 1 8 " + order + "\n$ENDELM\n";
}

// One hexahedron on the eight given corners (one "x y z" line each).
std::string hexahedron(const std::vector<const char *> &corners) {
  std::string nodes;
  for (std::size_t i = 0; i < corners.size(); ++i) nodes += std::to_string(i + 1) + " " + corners[i] + "\n";
  return "$NOD\n8\n" + nodes + "$ENDNOD\n$ELM\n1\n1 5 300 1 8 1 2 3 4 5 6 7 8\n$ENDELM\n";
}

// The unit tetrahedron and a triangle record on vertices 1, 2 and 5, which
// is none of its faces.
const std::string kTetAndStrayTriangle =
    "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 1\n$ENDNOD\n$ELM\n2\n"
    "1 4 300 1 4 1 2 3 4\n2 2 20 1 3 1 2 5\n$ENDELM\n";

TEST(MeshGeometry, ElementsWithoutMeasureOrSideAreRefusedByTheirVertices) {
  struct Case {
    const char *what;
    std::string mesh;
    const char *shows;  // empty: the run must succeed
    const char *alsoShows = "";
  };
  // The fan without its last triangle: the left side's record bounds nothing.
  const std::string threeOfFan = kFan.substr(0, kFan.rfind("8 2"));
  const Case cases[] = {
      {"the centre on the bottom side", square("0.5 0 0", "8\n" + kSides + kFan),
       "holds a triangle (vertices 1 2 5) that has no area"},
      {"a triangle with a repeated vertex", square("0.5 0.5 0", "9\n" + kSides + kFan + "9 2 200 6 3 4 4 5\n"),
       "holds a triangle (vertices 4 4 5) that has no area"},
      // Every triangle holds the far vertex: any of them may be named.
      {"coordinates too large", square("0.5 1e300 0", "8\n" + kSides + kFan),
       "holds a triangle (vertices ", "that has coordinates too large for its measure to be computed"},
      {"corners crossed", quad("0 0 1 0 0 1 1 1"), "holds a quadrilateral (vertices 1 2 3 4) that has no area"},
      {"a re-entrant corner", quad("0 0 2 0 0.3 0.3 0 2"),
       "holds a quadrilateral (vertices 1 2 3 4) that folds over"},
      // Whole in area or volume, but a side of no length: the cell had no
      // size and the run stopped at its first step on a time step of 0.
      {"a quadrilateral with a repeated vertex",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOD\n$ELM\n2\n"
       "1 3 200 6 4 1 2 3 3\n2 2 200 6 3 1 3 4\n$ENDELM\n",
       "holds a quadrilateral (vertices 1 2 3 3) that has two vertices at one point (3 and 3)"},
      {"a hexahedron with two corners at one point",
       "$NOD\n8\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 1 1 1\n$ENDNOD\n"
       "$ELM\n1\n1 5 300 1 8 1 2 3 4 5 6 7 8\n$ENDELM\n",
       "holds a hexahedron (vertices 1 2 3 4 5 6 7 8) that has two vertices at one point (7 and 8)"},
      {"a flat hexahedron", cube("0", "1 2 3 4 5 6 7 8"), "holds a hexahedron (vertices 1 2 3 4 5 6 7 8) that has no volume"},
      // Its volume scale is positive at the eight corners (1/8 at the
      // least) and the centre (253/64) but -1/4 at (u, v, w) = (0, 1, -1),
      // the middle of the edge from vertex 3 to vertex 4: the map folds
      // there and covers some of the space twice.
      {"a hexahedron folded between its corners",
       hexahedron({"-1 -1 -1", "1 0 -3", "3 2 0", "0 1 0", "-1 -1 2", "2 -3 3", "1 2 2", "-3 3 2"}),
       "holds a hexahedron (vertices 1 2 3 4 5 6 7 8) that folds over inside"},
      {"a missing triangle", square("0.5 0.5 0", "7\n" + kSides + threeOfFan),
       "holds a line element (vertices 4 1) that is not a side of any of its two-dimensional elements"},
      {"a triangle record no tetrahedron has", kTetAndStrayTriangle,
       "holds a face element (vertices 1 2 5) that is not a side of any of its three-dimensional elements"},
      {"triangles given clockwise", square("0.5 0.5 0", "8\n" + kSides + kFanClockwise), ""},
      {"a mirrored hexahedron", cube("1", "5 6 7 8 1 2 3 4"), ""},
      {"a convex quadrilateral", quad("0 0 2 0 1.5 1 0.2 1.2"), ""},
      // Twisted but not folded: its volume scale stays above 1/4 (at
      // 27 points and on a grid of 17^3), though one of its Bernstein
      // coefficients, from the 27 points, is -3/16.
      {"a twisted hexahedron",
       hexahedron({"0 0 1", "1 0 -1", "2 3 0", "1 2 0", "1 1 3", "2 1 3", "2 2 3", "-1 3 2"}), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
    if (!*c.shows) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, std::string("the mesh file m.msh ") + c.shows), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.alsoShows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

// The adaptation library's test driver refuses the same elements before it
// adapts: a triangle with a repeated vertex has a side from a vertex to
// itself, which the refinement templates would delete twice.
TEST(MeshGeometry, TheAdaptationDriverRefusesATriangleWithARepeatedVertex) {
  ScratchDir dir;
  writeFile(dir / "m.msh", square("0.5 0.5 0", "9\n" + kSides + kFan + "9 2 200 6 3 4 4 5\n"));
  const Result r = runIn(dir.path(), std::string("'") + DG_ADAPTDRIVER + "' m.msh out.msh uniform 0.3");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.err, "the mesh file m.msh holds a triangle (vertices 4 4 5) that has no area"), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "out.msh"));
}

// Elements listed twice (an area or a volume in two physical groups) or
// three triangles on one side were remeshed one listing at a time and
// written back: the adapted mesh covered the domain more than once (a unit
// square of two triangles, one listed twice, came out of area 1.5),
// with status 0. They are refused as the solver refuses them.
TEST(MeshGeometry, TheAdaptationDriverRefusesElementsListedTwiceOrOverlapping) {
  const struct {
    const char *what;
    std::string mesh;
    std::vector<std::string> message;  // fragments, in any order
  } cases[] = {
      {"triangle listed twice",
       square("0.5 0.5 0", "9\n" + kSides + kFan + "9 2 201 6 3 2 3 5\n"),
       {"adaptdriver: the mesh file m.msh lists the triangle (vertices 2 3 5) twice (tags 200 and 201): each "
        "element is listed once (an area in two physical groups gives its elements twice)"}},
      // The second listing is mirrored; the tetrahedron keeps its
      // positive-volume order, 1 2 3 4.
      {"tetrahedron listed twice",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n$ELM\n2\n"
       "1 4 300 1 4 1 2 3 4\n2 4 301 1 4 2 1 3 4\n$ENDELM\n",
       {"adaptdriver: the mesh file m.msh lists the tetrahedron (vertices 1 2 3 4) twice (tags 300 and 301): "
        "each element is listed once (a volume in two physical groups gives its elements twice)"}},
      {"three triangles on one side",
       square("0.5 0.5 0", "10\n" + kSides + kFan + "9 2 200 6 3 1 2 3\n10 2 200 6 3 1 2 4\n"),
       {"adaptdriver: the mesh file m.msh has a side (vertices 1 2) shared by 3 elements (",
        "triangle (vertices 1 2 3)", "triangle (vertices 1 2 4)", "triangle (vertices 1 2 5)",
        "): a side joins at most two elements, which do not overlap"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runIn(dir.path(), std::string("'") + DG_ADAPTDRIVER + "' m.msh out.msh uniform 0.3");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string &fragment : c.message)
      EXPECT_NE(find(r.err, fragment), std::string::npos) << fragment << "\n" << r.err;
    EXPECT_FALSE(exists(dir / "out.msh"));
  }
}

}  // namespace

namespace {

// A recovery file holds its mesh: one edited so that a vertex lies on
// another is refused the same way when the run restarts from it.
TEST(MeshGeometry, ARestartFromARecoveryFileWithACollapsedTriangleIsRefused) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 3, 3, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
  const std::string args = "m.msh -problem 14 -order 1 -tend 0.05 -outputdt 1";
  ASSERT_EQ(runProgram(dir.path(), args).status, 0);
  std::string recovery = readFile(dir / "dg-recov-1.dat");
  // Vertex 6, at (1/3, 1/3), moved onto vertex 1 at the origin.
  const std::string from = "\n6 3.3333333333333331e-01 3.3333333333333331e-01 0.0000000000000000e+00\n";
  const std::size_t at = recovery.find(from);
  ASSERT_NE(at, std::string::npos);
  recovery.replace(at, from.size(), "\n6 0.0000000000000000e+00 0.0000000000000000e+00 0.0000000000000000e+00\n");
  writeFile(dir / "dg-recov-1.dat", recovery);
  const Result r = runProgram(dir.path(), args + " -restart 1");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the mesh file ./dg-recov-1.dat holds a triangle (vertices "), std::string::npos)
      << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "that has no area"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(find(r.out, "DG running"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The 27 vertices of the unit cube's 2 x 2 x 2 grid, one "$NOD" line each,
// vertex (i, j, k) at (i, j, k) / 2 under the id id(i, j, k).
template <class Id>
std::string cubeGridNodes(const Id &id) {
  std::string nodes;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%d %g %g %g\n", id(i, j, k), 0.5 * i, 0.5 * j, 0.5 * k);
        nodes += line;
      }
  return nodes;
}

// The unit cube in 2 x 2 x 2 hexahedra, the ones flagged in `mirrored`
// (bit k for hexahedron k) numbered with their two quadrilateral layers
// swapped: the same cells, their Jacobian determinant negative.
std::string cubeOfHexes(unsigned mirrored) {
  auto id = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
  std::string nodes = cubeGridNodes(id), cells;
  int n = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i, ++n) {
        const int bottom[4] = {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k)};
        int v[8];
        for (int c = 0; c < 4; ++c) v[c] = bottom[c], v[c + 4] = bottom[c] + 9;
        if (mirrored >> n & 1)
          for (int c = 0; c < 4; ++c) std::swap(v[c], v[c + 4]);
        cells += std::to_string(n + 1) + " 5 300 1 8";
        for (int c : v) {
          cells += ' ';
          cells += std::to_string(c);
        }
        cells += "\n";
      }
  return "$NOD\n27\n" + nodes + "$ENDNOD\n$ELM\n8\n" + cells + "$ENDELM\n";
}

// Closed walls and a Gaussian bump (or, with `uniform`, gas at rest); the
// state along a slanted line through every layer after a few steps.
std::string bumpFile(bool uniform) {
  const std::string bump = uniform ? "0" : "Exp[-20*(($X-0.4)^2+($Y-0.55)^2+($Z-0.6)^2)]";
  std::string f = "Mesh = \"m.msh\";\nTend = 0.02;\nFunction {\n";
  f += "  DensityInit[] = 1 + 0.5*" + bump + ";\n";
  f += "  PressureInit[] = 1 + 2*" + bump + ";\n";
  f += uniform ? "  VelocityInit[] = Vector[0, 0, 0];\n" : "  VelocityInit[] = Vector[0.1, 0, 0];\n";
  f += "  DensityBnd[Region[{}]] = 1;\n  PressureBnd[Region[{}]] = 1;\n";
  f += "  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n}\n";
  f += "Sensor { Type = \"Line\"; Name = \"l\"; Quantity = \"solution\"; SampleRate = 0.02; NbSamples = 9;\n";
  f += "  Point = (0.05, 0.3, 0.1); Point = (0.95, 0.7, 0.9); }\n";
  return f;
}

// The density column of the line file's last block.
std::vector<double> lastDensities(const std::string &file) {
  std::vector<double> d;
  for (const std::string &l : lines(file)) {
    if (l.empty() || l[0] == '#') continue;
    const std::vector<std::string> w = words(l);
    if (w.size() < 6) continue;
    if (w[0] == "1") d.clear();
    d.push_back(std::stod(w[5]));
  }
  return d;
}

// A hexahedron numbered the other way round spans the same cell: a run on
// it keeps gas at rest at rest and computes what the right-handed numbering
// computes (the reference reflection maps the basis onto itself). Before,
// its negative determinant weighed the volume integrals against the face
// integrals and the state at rest started to move.
TEST(MeshGeometry, MirroredHexahedraRunAsTheirRightHandedNumbering) {
  for (bool uniform : {true, false}) {
    SCOPED_TRACE(uniform ? "gas at rest" : "a bump");
    std::vector<double> density[2];
    for (int m = 0; m < 2; ++m) {
      ScratchDir dir;
      writeFile(dir / "m.msh", cubeOfHexes(m ? 0xA5u : 0u));
      writeFile(dir / "b.par", bumpFile(uniform));
      const Result r = runProgram(dir.path(), "b.par");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      density[m] = lastDensities(readFile(dir / "l"));
      ASSERT_EQ(density[m].size(), 9u);
    }
    for (int k = 0; k < 9; ++k) {
      if (uniform) {
        EXPECT_NEAR(density[1][k], 1.0, 1e-12) << k;
      }
      EXPECT_NEAR(density[1][k], density[0][k], 1e-10) << k;
    }
  }
}

}  // namespace

namespace {

using namespace e2e;

// The unit cube in 2 x 2 x 2 cubes of six tetrahedra each (around each
// cube's diagonal), every one numbered right-handed, but those flagged by
// `mirrored(k)` with two vertices swapped (a negative Jacobian determinant).
// With `reflect`, every x becomes 1 - x: the same tetrahedra, all of them
// left-handed as written.
std::string cubeOfTets(bool (*mirrored)(int), bool reflect) {
  std::string nodes, cells;
  double p[27][3];
  auto id = [](int i, int j, int k) { return i + 3 * j + 9 * k; };
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const int n = id(i, j, k);
        p[n][0] = 0.5 * i, p[n][1] = 0.5 * j, p[n][2] = 0.5 * k;
        char line[64];
        std::snprintf(line, sizeof line, "%d %g %g %g\n", n + 1, reflect ? 1 - p[n][0] : p[n][0], p[n][1], p[n][2]);
        nodes += line;
      }
  auto volume6 = [&](const int *v) {
    double a[3], b[3], c[3];
    for (int d = 0; d < 3; ++d)
      a[d] = p[v[1]][d] - p[v[0]][d], b[d] = p[v[2]][d] - p[v[0]][d], c[d] = p[v[3]][d] - p[v[0]][d];
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
  };
  static const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int n = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        for (const auto &a : axes) {
          int at[3] = {i, j, k};
          int v[4];
          v[0] = id(at[0], at[1], at[2]);
          for (int s = 0; s < 3; ++s) {
            ++at[a[s]];
            v[s + 1] = id(at[0], at[1], at[2]);
          }
          if (volume6(v) < 0) std::swap(v[1], v[2]);
          if (mirrored(n)) std::swap(v[2], v[3]);
          cells += std::to_string(++n) + " 4 300 1 4";
          for (int c : v) {
            cells += ' ';
            cells += std::to_string(c + 1);
          }
          cells += "\n";
        }
  return "$NOD\n27\n" + nodes + "$ENDNOD\n$ELM\n" + std::to_string(n) + "\n" + cells + "$ENDELM\n";
}

// Closed walls and a Gaussian bump carried along x (or gas at rest); with
// `reflect`, the set-up mirrored in x = 1/2: the bump, the stream and the
// line the state is sampled along.
std::string mirroredBumpFile(bool uniform, bool reflect) {
  const std::string x = reflect ? "(1-$X)" : "$X";
  const std::string bump = uniform ? "0" : "Exp[-20*((" + x + "-0.4)^2+($Y-0.55)^2+($Z-0.6)^2)]";
  std::string f = "Mesh = \"m.msh\";\nTend = 0.02;\nFunction {\n";
  f += "  DensityInit[] = 1 + 0.5*" + bump + ";\n";
  f += "  PressureInit[] = 1 + 2*" + bump + ";\n";
  f += uniform ? "  VelocityInit[] = Vector[0, 0, 0];\n"
               : std::string("  VelocityInit[] = Vector[") + (reflect ? "-0.1" : "0.1") + ", 0, 0];\n";
  f += "  DensityBnd[Region[{}]] = 1;\n  PressureBnd[Region[{}]] = 1;\n";
  f += "  VelocityBnd[Region[{}]] = Vector[0, 0, 0];\n}\n";
  f += "Sensor { Type = \"Line\"; Name = \"l\"; Quantity = \"solution\"; SampleRate = 0.02; NbSamples = 9;\n";
  f += reflect ? "  Point = (0.95, 0.3, 0.1); Point = (0.05, 0.7, 0.9); }\n"
               : "  Point = (0.05, 0.3, 0.1); Point = (0.95, 0.7, 0.9); }\n";
  return f;
}

// Tetrahedra numbered left-handed (as in a mesh whose points a script has
// reflected) span
// the same cells: gas at rest stays at rest, and the state along the line is
// the right-handed mesh's, whether every other tetrahedron is mirrored or the
// whole set-up is reflected in a plane.
TEST(MeshGeometry, LeftHandedTetrahedraRunAsTheirRightHandedNumbering) {
  struct Case {
    const char *what;
    bool (*mirrored)(int);
    bool reflect;
  };
  const Case cases[] = {
      {"right-handed", [](int) { return false; }, false},
      {"every other tetrahedron mirrored", [](int k) { return k % 2 == 1; }, false},
      {"the set-up reflected in x = 1/2", [](int) { return false; }, true},
  };
  for (bool uniform : {true, false}) {
    SCOPED_TRACE(uniform ? "gas at rest" : "a bump");
    std::vector<double> reference;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      ScratchDir dir;
      writeFile(dir / "m.msh", cubeOfTets(c.mirrored, c.reflect));
      writeFile(dir / "b.par", mirroredBumpFile(uniform, c.reflect));
      const Result r = runProgram(dir.path(), "b.par");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::vector<double> density = lastDensities(readFile(dir / "l"));
      ASSERT_EQ(density.size(), 9u);
      if (reference.empty()) reference = density;
      for (int k = 0; k < 9; ++k) {
        if (uniform) {
          EXPECT_NEAR(density[k], 1.0, 1e-12) << k;
        }
        EXPECT_NEAR(density[k], reference[k], 1e-10) << k;
      }
    }
  }
}

}  // namespace

namespace {

using namespace e2e;

// The unit cube in 2 x 2 x 2 hexahedra, vertex ids 1 to 27 (`shuffled`: in
// another order), hexahedron n listed by the cube rotation turns[n] of its
// reference numbering: its bottom and top quadrilaterals start at another
// corner and lie on another pair of sides, so that each inner side is seen
// by its two hexahedra in other orientations.
std::string turnedCubeOfHexes(const int (&turns)[8], bool shuffled) {
  // The 24 rotations of the reference cube as vertex permutations: vertex c
  // of the turned listing is vertex kRotations[r][c] of the reference one.
  static const int kRotations[24][8] = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {0, 3, 7, 4, 1, 2, 6, 5}, {0, 4, 5, 1, 3, 7, 6, 2}, {1, 0, 4, 5, 2, 3, 7, 6},
      {1, 2, 3, 0, 5, 6, 7, 4}, {1, 5, 6, 2, 0, 4, 7, 3}, {2, 1, 5, 6, 3, 0, 4, 7}, {2, 3, 0, 1, 6, 7, 4, 5},
      {2, 6, 7, 3, 1, 5, 4, 0}, {3, 0, 1, 2, 7, 4, 5, 6}, {3, 2, 6, 7, 0, 1, 5, 4}, {3, 7, 4, 0, 2, 6, 5, 1},
      {4, 0, 3, 7, 5, 1, 2, 6}, {4, 5, 1, 0, 7, 6, 2, 3}, {4, 7, 6, 5, 0, 3, 2, 1}, {5, 1, 0, 4, 6, 2, 3, 7},
      {5, 4, 7, 6, 1, 0, 3, 2}, {5, 6, 2, 1, 4, 7, 3, 0}, {6, 2, 1, 5, 7, 3, 0, 4}, {6, 5, 4, 7, 2, 1, 0, 3},
      {6, 7, 3, 2, 5, 4, 0, 1}, {7, 3, 2, 6, 4, 0, 1, 5}, {7, 4, 0, 3, 6, 5, 1, 2}, {7, 6, 5, 4, 3, 2, 1, 0}};
  // Point p gets the id 1 + (p * 11) % 27 when shuffled (11 is prime to 27).
  auto id = [shuffled](int i, int j, int k) {
    const int p = i + 3 * j + 9 * k;
    return 1 + (shuffled ? (p * 11) % 27 : p);
  };
  std::string nodes = cubeGridNodes(id), cells;
  int n = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i, ++n) {
        const int ref[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),
                            id(i, j + 1, k),     id(i, j, k + 1),         id(i + 1, j, k + 1),
                            id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        cells += std::to_string(n + 1) + " 5 300 1 8";
        for (int c = 0; c < 8; ++c) cells += ' ' + std::to_string(ref[kRotations[turns[n]][c]]);
        cells += "\n";
      }
  return "$NOD\n27\n" + nodes + "$ENDNOD\n$ELM\n8\n" + cells + "$ENDELM\n";
}

// The distinct values a view holds at each of its points (one per cell that
// meets there: the solution jumps between cells), by the point to 1e-9. The
// pieces a cell is drawn in may be cut another way when it is listed
// otherwise, so the points, not the pieces, are compared.
std::map<std::string, std::vector<double>> pointValues(const std::string &view) {
  std::map<std::string, std::vector<double>> out;
  for (const ViewElement &e : viewElements(view)) {
    const std::size_t points = e.xyz.size() / 3;
    for (std::size_t q = 0; q < points && q < e.values.size(); ++q) {
      char key[96];
      // A point on a side may come out a rounding off it (-1e-17 for 0).
      double p[3];
      for (int d = 0; d < 3; ++d) p[d] = std::fabs(e.xyz[3 * q + d]) < 1e-12 ? 0.0 : e.xyz[3 * q + d];
      std::snprintf(key, sizeof key, "%.9f %.9f %.9f", p[0], p[1], p[2]);
      std::vector<double> &v = out[key];
      if (std::find(v.begin(), v.end(), e.values[q]) == v.end()) v.push_back(e.values[q]);
    }
  }
  for (auto &[key, v] : out) std::sort(v.begin(), v.end());
  return out;
}

// High orders read a neighbour's trace through the side's orientation in
// each hexahedron: hexahedra listed from other corners (every neighbour pair
// sees its side turned another way), and vertices numbered otherwise, span
// the same cells and give the same solution, to the view's six digits.
TEST(MeshGeometry, TurnedHexahedraRunAsTheReferenceNumbering) {
  const int reference[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const int turned[8] = {4, 13, 21, 7, 10, 18, 2, 16};
  for (int order : {2, 3}) {
    SCOPED_TRACE("order " + std::to_string(order));
    std::map<std::string, std::vector<double>> density[2];
    for (int m = 0; m < 2; ++m) {
      ScratchDir dir;
      writeFile(dir / "m.msh", turnedCubeOfHexes(m ? turned : reference, m == 1));
      const Result r = runProgram(dir.path(), "m.msh -problem 3 -order " + std::to_string(order) +
                                                  " -limiter 1 -tend 0.02 -outputdt 0.02");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      density[m] = pointValues(readFile(dir / "rm-sample2density.pos"));
    }
    ASSERT_FALSE(density[0].empty());
    ASSERT_EQ(density[1].size(), density[0].size());
    double lo = 1e300, hi = -1e300;
    for (const auto &[point, values] : density[0]) {
      const auto it = density[1].find(point);
      ASSERT_NE(it, density[1].end()) << point;
      ASSERT_EQ(it->second.size(), values.size()) << point;
      for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_NEAR(it->second[k], values[k], 2e-6 * std::fabs(values[k])) << point;
        lo = std::min(lo, values[k]);
        hi = std::max(hi, values[k]);
      }
    }
    // The state is not uniform: the sides carry jumps to orient.
    EXPECT_GT(hi - lo, 0.1);
  }
}

}  // namespace
