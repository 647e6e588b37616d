// Meshes of two materials (two physical areas or volumes) and meshes with a
// curve drawn inside the area: the remeshing keeps the line (surface) between
// the materials and the curve where they are, whether or not the mesh file
// records their sides, keeps the points where they meet the boundary or end,
// and keeps the area (volume) of each material.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "ConformalAdapter.h"
#include "MT_geometry.h"
#include "driver_fixtures.h"

using namespace drivertest;

namespace {

// The unit square on a 3 x 3 grid of vertices (spacing 0.5) in eight
// triangles, its sides recorded with tag 1. The triangles left of x = 0.5
// lie in the area `left`, those right of it in `right`; `lines` adds line
// records after the sides (numbered from 9). `centre` moves the centre vertex
// along x (the line between the areas then bends there).
std::string square(int left, int right, const std::string& lines = "", int nbLines = 0,
                   const char* centre = "0.5") {
  const std::string l = std::to_string(left), r = std::to_string(right);
  return "$NOD\n9\n1 0 0 0\n2 0.5 0 0\n3 1 0 0\n4 0 0.5 0\n5 " + std::string(centre) + " 0.5 0\n6 1 0.5 0\n"
         "7 0 1 0\n8 0.5 1 0\n9 1 1 0\n$ENDNOD\n$ELM\n" +
         std::to_string(16 + nbLines) +
         "\n1 1 1 1 2 1 2\n2 1 1 1 2 2 3\n3 1 1 1 2 3 6\n4 1 1 1 2 6 9\n"
         "5 1 1 1 2 9 8\n6 1 1 1 2 8 7\n7 1 1 1 2 7 4\n8 1 1 1 2 4 1\n" +
         lines + "21 2 " + l + " " + l + " 3 1 2 5\n22 2 " + l + " " + l + " 3 1 5 4\n23 2 " + l + " " + l +
         " 3 4 5 8\n24 2 " + l + " " + l + " 3 4 8 7\n25 2 " + r + " " + r + " 3 2 3 6\n26 2 " + r + " " +
         r + " 3 2 6 5\n27 2 " + r + " " + r + " 3 5 6 9\n28 2 " + r + " " + r + " 3 5 9 8\n$ENDELM\n";
}

// The line x = 0.5 across the square (two records of tag 7), and its lower
// half alone (tag 5), a curve from the bottom side that ends at the centre.
const std::string kAcross = "9 1 7 7 2 2 5\n10 1 7 7 2 5 8\n";
const std::string kHalfway = "9 1 5 5 2 2 5\n";

double triangleArea(pFace f) {
  double p[3][3];
  for (int i = 0; i < 3; ++i) V_coord(F_vertex(f, i), p[i]);
  return 0.5 * std::fabs((p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]));
}

// Remeshes m to the uniform size h with the domain kept (its report quiet).
void remeshUniform(pMesh m, double h) {
  metricField field(m);
  VIter it = M_vertexIter(m);
  while (pVertex v = VIter_next(it)) field.setSize(v, h);
  VIter_delete(it);
  ConformalAdapter driver(m, &field, 0, 0);
  driver.keepDomain = 1;
  testing::internal::CaptureStdout();
  driver.run_2(5, 0, nullptr);
  testing::internal::GetCapturedStdout();
}

// What the remeshed square holds: the area of each area tag, and the edges
// between two materials or on the line of tag `curve`, with their length and
// how much of it leaves the line from (0.5, 0) through (bend, 0.5) to (0.5, 1)
// (or its part above y = top).
struct Report {
  std::map<int, double> areas;
  double between = 0, betweenOff = 0, curve = 0, curveOff = 0;
};
Report inspectSquare(pMesh m, int curveTag, double top, double bend) {
  Report r;
  FIter fi = M_faceIter(m);
  while (pFace f = FIter_next(fi)) r.areas[GEN_tag(F_whatIn(f))] += triangleArea(f);
  FIter_delete(fi);
  EIter ei = M_edgeIter(m);
  while (pEdge e = EIter_next(ei)) {
    double a[3], b[3];
    V_coord(E_vertex(e, 0), a);
    V_coord(E_vertex(e, 1), b);
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    auto lineX = [bend](double y) { return 0.5 + (bend - 0.5) * (1 - std::fabs(2 * y - 1)); };
    const bool off = std::fabs(a[0] - lineX(a[1])) > 1e-12 || std::fabs(b[0] - lineX(b[1])) > 1e-12 ||
                     a[1] > top + 1e-12 || b[1] > top + 1e-12;
    if (E_numFaces(e) == 2 && F_whatIn(E_face(e, 0)) != F_whatIn(E_face(e, 1))) {
      r.between += length;
      if (off) r.betweenOff += length;
    }
    const pGEntity g = E_whatIn(e);
    if (GEN_type(g) == 1 && GEN_tag(g) == curveTag) {
      r.curve += length;
      if (off) r.curveOff += length;
    }
  }
  EIter_delete(ei);
  return r;
}

TEST(MaterialInterface, RemeshingKeepsTheLineBetweenMaterialsAndADrawnCurve) {
  struct Case {
    const char* name;
    std::string text;
    bool twoMaterials;
    double h;            // target size everywhere
    int curveTag;        // tag of the recorded curve (0: none)
    double curveLength;  // its length, from y = 0 to y = top on x = 0.5
    double top;
    double bend = 0.5;   // x of the centre vertex
    double leftArea = 0.5;
  };
  const Case cases[] = {
      // Each to a finer and to a coarser size. Without records the
      // sides between the materials lay inside one of the areas, and the
      // coarsening moved the centre vertex off the line.
      {"two materials, no records, finer", square(10, 20), true, 0.1, 0, 0, 1},
      {"two materials, no records, coarser", square(10, 20), true, 3.0, 0, 0, 1},
      // Recorded, the line's ends on the straight top and bottom sides lay
      // on the sides' model edge, and the coarsening slid them along it.
      {"two materials, line recorded, finer", square(10, 20, kAcross, 2), true, 0.1, 7, 1.0, 1},
      {"two materials, line recorded, coarser", square(10, 20, kAcross, 2), true, 3.0, 7, 1.0, 1},
      // One material: the coarsening took the curve's inner end away.
      {"a curve ending inside, finer", square(10, 10, kHalfway, 1), false, 0.1, 5, 0.5, 0.5},
      {"a curve ending inside, coarser", square(10, 10, kHalfway, 1), false, 3.0, 5, 0.5, 0.5},
      // A bent line: a collapse along it kept the whole area but moved
      // area from one material to the other.
      {"two materials, bent line recorded, coarser", square(10, 20, kAcross, 2, "0.6"), true, 3.0, 7,
       2 * std::hypot(0.1, 0.5), 1, 0.6, 0.55},
      {"two materials, bent line, no records, coarser", square(10, 20, "", 0, "0.6"), true, 3.0, 0, 0, 1,
       0.6, 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMesh mesh(c.text);
    remeshUniform(mesh.m, c.h);
    Report r = inspectSquare(mesh.m, c.curveTag, c.top, c.bend);
    if (c.h < 1) {
      EXPECT_GT(M_numFaces(mesh.m), 8);  // the finer case did refine
    }
    if (c.twoMaterials) {
      EXPECT_EQ(r.areas.size(), 2u);
      EXPECT_NEAR(r.areas[10], c.leftArea, 1e-12);
      EXPECT_NEAR(r.areas[20], 1 - c.leftArea, 1e-12);
      EXPECT_NEAR(r.between, 2 * std::hypot(c.bend - 0.5, 0.5), 1e-12);
      EXPECT_NEAR(r.betweenOff, 0.0, 1e-12);
    } else {
      EXPECT_EQ(r.areas.size(), 1u);
      EXPECT_NEAR(r.areas[10], 1.0, 1e-12);
    }
    if (c.curveTag != 0) {
      EXPECT_NEAR(r.curve, c.curveLength, 1e-12);
      EXPECT_NEAR(r.curveOff, 0.0, 1e-12);
    }
  }
}

// The unit cube of two boxes [0, 0.5] and [0.5, 1] along x, each cut into
// the six tetrahedra round its diagonal from (x0, 0, 0) (the cuts of the two
// boxes match on x = 0.5), the left box in volume 10, the right one in 20;
// no face records.
std::string twoBoxes() {
  auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 2 * k); };
  std::string text = "$NOD\n12\n";
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i)
        text += std::to_string(id(i, j, k)) + " " + std::to_string(0.5 * i) + " " + std::to_string(j) + " " +
                std::to_string(k) + "\n";
  text += "$ENDNOD\n$ELM\n12\n";
  const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int n = 0;
  for (int box = 0; box < 2; ++box)
    for (const auto& path : paths) {
      int c[3] = {box, 0, 0};
      std::string tet = std::to_string(id(c[0], c[1], c[2]));
      for (int step : path) {
        ++c[step];
        tet += ' ';
        tet += std::to_string(id(c[0], c[1], c[2]));
      }
      const std::string tag = box == 0 ? "10" : "20";
      text += std::to_string(++n) + " 4 " + tag + " " + tag + " 4 " + tet + "\n";
    }
  return text + "$ENDELM\n";
}

// Remeshed finer and coarser, each volume keeps its half of the cube, and
// the faces between them cover the square x = 0.5. The faces between them
// lay inside a volume: both remeshings moved them off the square (and a run
// on a Gmsh mesh of two volumes stopped at its first adaptation with
// "Reclassification error after swap on non-manifold face").
TEST(MaterialInterface, RemeshingKeepsTheSurfaceBetweenTwoVolumes) {
  for (const double h : {0.3, 3.0}) {
    SCOPED_TRACE(h);
    LoadedMesh mesh(twoBoxes());
    ASSERT_EQ(mesh.dim, 3);
    remeshUniform(mesh.m, h);
    if (h < 1) {
      EXPECT_GT(M_numRegions(mesh.m), 12);
    }
    std::map<int, double> volumes;
    RIter ri = M_regionIter(mesh.m);
    while (pRegion r = RIter_next(ri)) volumes[GEN_tag(R_whatIn(r))] += std::fabs(R_volume(r));
    RIter_delete(ri);
    EXPECT_EQ(volumes.size(), 2u);
    EXPECT_NEAR(volumes[10], 0.5, 1e-12);
    EXPECT_NEAR(volumes[20], 0.5, 1e-12);
    double between = 0, off = 0;
    FIter fi = M_faceIter(mesh.m);
    while (pFace f = FIter_next(fi)) {
      const pRegion a = F_region(f, 0), b = F_region(f, 1);
      if (!a || !b || R_whatIn(a) == R_whatIn(b)) continue;
      double p[3][3];
      for (int i = 0; i < 3; ++i) V_coord(F_vertex(f, i), p[i]);
      double u[3], w[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = p[1][k] - p[0][k];
        w[k] = p[2][k] - p[0][k];
      }
      const double area = 0.5 * std::sqrt(std::pow(u[1] * w[2] - u[2] * w[1], 2) +
                                          std::pow(u[2] * w[0] - u[0] * w[2], 2) +
                                          std::pow(u[0] * w[1] - u[1] * w[0], 2));
      between += area;
      for (int i = 0; i < 3; ++i)
        if (std::fabs(p[i][0] - 0.5) > 1e-12) {
          off += area;
          break;
        }
    }
    FIter_delete(fi);
    EXPECT_NEAR(between, 1.0, 1e-12);
    EXPECT_NEAR(off, 0.0, 1e-12);
  }
}

std::map<int, double> volumesByTag(pMesh m) {
  std::map<int, double> volumes;
  RIter ri = M_regionIter(m);
  while (pRegion r = RIter_next(ri)) volumes[GEN_tag(R_whatIn(r))] += std::fabs(R_volume(r));
  RIter_delete(ri);
  return volumes;
}

// A Gmsh ball (volume 200) inside the box [-0.8, 0.8]^3 (volume 100), the
// sphere between them with no face record: remeshed finer and coarser, each
// keeps the volume of its tetrahedra as read, and together they fill the
// box (1.6^3). A swap of an edge on the sphere kept the volume of the edge's
// tetrahedra, both materials together, and moved the sphere: the ball lost
// or gained up to 0.5 % of its volume.
TEST(MaterialInterface, RemeshingKeepsABallInsideABox) {
  for (const double h : {0.15, 0.25, 0.6}) {
    SCOPED_TRACE(h);
    LoadedMesh mesh("ball_in_box.msh", true);
    ASSERT_EQ(mesh.dim, 3);
    const std::map<int, double> before = volumesByTag(mesh.m);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NEAR(before.at(100) + before.at(200), 1.6 * 1.6 * 1.6, 1e-12);
    remeshUniform(mesh.m, h);
    const std::map<int, double> after = volumesByTag(mesh.m);
    ASSERT_EQ(after.size(), 2u);
    for (const auto& [tag, volume] : before) {
      SCOPED_TRACE(tag);
      EXPECT_NEAR(after.at(tag), volume, 1e-12 * volume);
    }
  }
}

// The box of tests/data/three_blocks.geo: a square column (200) standing in
// the lower part (100) under a layer (300). The model face between 100 and
// the others bounds three volumes; a swap of an edge on the column's side
// gave every new tetrahedron the volume of the first old one, so volume
// passed from the column to its surroundings. Remeshed finer and coarser,
// each keeps its exact volume.
TEST(MaterialInterface, RemeshingKeepsAColumnUnderALayer) {
  for (const double h : {0.15, 0.3, 2.0}) {
    SCOPED_TRACE(h);
    LoadedMesh mesh("three_blocks.msh", true);
    ASSERT_EQ(mesh.dim, 3);
    remeshUniform(mesh.m, h);
    const std::map<int, double> volumes = volumesByTag(mesh.m);
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_NEAR(volumes.at(200), 0.6 * 0.6, 1e-12);
    EXPECT_NEAR(volumes.at(100), 2 * 2 - 0.6 * 0.6, 1e-12);
    EXPECT_NEAR(volumes.at(300), 2 * 2 * 0.5, 1e-12);
  }
}

}  // namespace
