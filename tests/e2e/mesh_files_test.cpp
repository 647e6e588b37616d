// Mesh files as users bring them: elements listed twice (a Gmsh area or
// curve in two physical groups), vertices listed twice under two ids (a cut
// through the domain), overlapping elements (an area meshed twice), elements
// that meet without sharing a side (a hanging vertex, a hexahedron against
// tetrahedra), cells without a basis, and
// damaged records stop the run before it starts with the file, the
// elements or the line named on its last line; the mesh snapshots the run
// writes read back as the mesh it ran on, also far from the origin.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The unit square cut into four triangles around its centre (vertex 5),
// with its sides as line records 11 to 14; `extraNodes` and `extraRecords`
// are appended (counts adjusted), `cells` replaces the four triangles.
const char *const kFan = "5 2 200 6 3 1 2 5\n6 2 200 6 3 2 3 5\n7 2 200 6 3 3 4 5\n8 2 200 6 3 4 1 5\n";

std::string fan(const std::string &cells = kFan, const std::string &extraNodes = "",
                const std::string &extraRecords = "") {
  auto count = [](const std::string &rows) {
    int n = 0;
    for (char c : rows) n += c == '\n';
    return n;
  };
  const std::string nodes = "1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0.5 0\n" + extraNodes;
  const std::string sides = "1 1 11 1 2 1 2\n2 1 12 2 2 2 3\n3 1 13 3 2 3 4\n4 1 14 4 2 4 1\n";
  const std::string records = sides + cells + extraRecords;
  return "$NOD\n" + std::to_string(count(nodes)) + "\n" + nodes + "$ENDNOD\n$ELM\n" +
         std::to_string(count(records)) + "\n" + records + "$ENDELM\n";
}

// The last line of the run's output: what a user reads first.
std::string lastLine(const Result &r) {
  const std::vector<std::string> all = lines(r.out + r.err);
  return all.empty() ? "" : all.back();
}

// The unit cube's vertices, and the heading of the element section.
const char *kCube =
    "$NOD\n8\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n$ENDNOD\n"
    "$ELM\n";

TEST(MeshFiles, ElementsListedTwiceCutsAndOverlapsAreRefusedByTheirVertices) {
  struct Case {
    const char *what;
    std::string mesh;
    const char *shows;  // empty: the run must succeed
    const char *alsoShows = "";
  };
  // Vertex 6 lies on vertex 5: the two right triangles use it, so the fan is
  // cut along the sides 1-5 and 3-5 that no record gives.
  const std::string cutCells =
      "5 2 200 6 3 1 2 5\n6 2 200 6 3 2 3 5\n7 2 200 6 3 3 4 6\n8 2 200 6 3 4 1 6\n";
  const Case cases[] = {
      {"a triangle in two physical groups", fan(kFan, "", "9 2 201 6 3 2 3 5\n"),
       "lists the triangle (vertices 2 3 5) twice (tags 200 and 201): each element is listed once"},
      {"the same triangle numbered the other way", fan(kFan, "", "9 2 200 6 3 5 3 2\n"),
       "lists the triangle (vertices "},
      {"a side in two physical groups", fan(kFan, "", "9 1 15 4 2 4 1\n"),
       "lists a line element (vertices 4 1) twice (tags 14 and 15): a side carries one boundary tag"},
      // Under one tag the two groups' advice was wrong: Gmsh writes a curve
      // twice when one group names it twice, as Boundary{Surface{1, 2};}
      // names the curve between the two areas once with each sign.
      {"a side named twice in one physical group", fan(kFan, "", "9 1 14 4 2 4 1\n"),
       "lists a line element (vertices 4 1) twice (tags 14 and 14): each side is listed once (a curve "
       "named twice in one physical group gives its elements twice, as Boundary{...} of the two areas "
       "it lies between names it once with each sign)"},
      {"a triangle named twice in one physical group", fan(kFan, "", "9 2 200 6 3 2 3 5\n"),
       "lists the triangle (vertices 2 3 5) twice (tags 200 and 200): each element is listed once (an "
       "area named twice in one physical group gives its elements twice)"},
      {"three triangles on one side", fan(kFan, "", "9 2 200 6 3 1 2 4\n10 2 200 6 3 1 2 3\n"),
       "has a side (vertices 1 2) shared by 3 elements"},
      {"a cut through the domain", fan(cutCells, "6 0.5 0.5 0\n"),
       "has two boundary sides at one place"},
      // Vertex 6 lies on corner 1 and the last triangle uses it: the left
      // side's record bounds nothing, and the twin is named.
      {"a corner listed twice",
       fan("5 2 200 6 3 1 2 5\n6 2 200 6 3 2 3 5\n7 2 200 6 3 3 4 5\n8 2 200 6 3 4 6 5\n", "6 0 0 0\n"),
       "holds a line element (vertices 4 1) that is not a side of any of its two-dimensional "
       "elements (vertices 1 and 6 lie at one point: a vertex listed twice, under two ids)"},
      // The same cut with its four sides given as line records: a wall of
      // no thickness, drawn on purpose, which runs; two blocks meshed apart
      // whose sides along the join are in a physical group look the same,
      // so the run says where its elements are not joined.
      {"a slit drawn with records",
       fan(cutCells, "6 0.5 0.5 0\n", "9 1 20 7 2 1 5\n10 1 20 7 2 3 5\n11 1 21 7 2 1 6\n12 1 20 7 2 3 6\n"),
       "", "Warning: 4 boundary sides of the mesh file m.msh lie in pairs at one place, with tags 20, 21: "
           "the elements on either side are not joined there"},
      // A second fan over the same square around vertex 6 (one area meshed
      // twice over its outline): every side of the square has two triangles
      // on its inner side.
      {"an area meshed twice",
       fan(kFan, "6 0.4 0.6 0\n",
           "9 2 200 6 3 1 2 6\n10 2 200 6 3 2 3 6\n11 2 200 6 3 3 4 6\n12 2 200 6 3 4 1 6\n"),
       "has the triangle (vertices ", "on the same side of their common side (vertices "},
      {"a tetrahedron in two physical groups",
       "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 1\n$ENDNOD\n$ELM\n3\n"
       "1 4 300 1 4 1 2 3 4\n2 4 300 1 4 2 3 4 5\n3 4 301 1 4 4 3 2 5\n$ENDELM\n",
       "lists the tetrahedron (vertices ",
       "twice (tags 300 and 301): each element is listed once (a volume in two physical groups gives "
       "its elements twice)"},
      // A face record of a hexahedron takes its vertex order from the
      // record: out of order, the quadrilateral crossed itself and the
      // fluxes through it were integrated over a folded face.
      {"a hexahedron's face in an order that crosses it",
       std::string(kCube) + "2\n1 5 1 1 8 1 2 3 4 5 6 7 8\n2 3 7 1 4 1 8 5 4\n$ENDELM\n",
       "holds a face element (vertices 1 8 5 4) whose vertices do not go round a side of its "
       "hexahedron (vertices 1 2 3 4 5 6 7 8) in order"},
      {"a hexahedron's face given before it, crossed",
       std::string(kCube) + "2\n1 3 7 1 4 1 3 2 4\n2 5 1 1 8 1 2 3 4 5 6 7 8\n$ENDELM\n",
       "holds a face element (vertices 1 3 2 4) whose vertices do not go round a side"},
      // Either way round, from any corner, it runs.
      {"a hexahedron's faces in their orders",
       std::string(kCube) + "3\n1 5 1 1 8 1 2 3 4 5 6 7 8\n2 3 7 1 4 5 1 4 8\n3 3 7 1 4 7 3 2 6\n$ENDELM\n", ""},
      // A tetrahedron inside another, on one of its faces.
      {"a tetrahedron inside another",
       "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 0.2 0.2 0.5\n$ENDNOD\n$ELM\n2\n"
       "1 4 300 1 4 1 2 3 4\n2 4 300 1 4 1 2 3 5\n$ENDELM\n",
       "has the tetrahedron (vertices 1 2 3 ",
       "on the same side of their common side (vertices 1 2 3): they overlap"},
      // A hexahedron's face (vertices 2 3 7 6) against two tetrahedra's
      // faces: nothing joined them, and the run took the face for a wall.
      {"a hexahedron against two tetrahedra",
       "$NOD\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n9 2 0.5 0.5\n"
       "$ENDNOD\n$ELM\n3\n1 5 300 1 8 1 2 3 4 5 6 7 8\n2 4 300 1 4 2 3 7 9\n3 4 300 1 4 2 7 6 9\n$ENDELM\n",
       "has elements that meet without sharing a side", "hexahedron (vertices 1 2 3 4 5 6 7 8)"},
      // A quadrilateral's side 2-3 along two triangles' sides, vertex 7 in
      // its middle (a hanging vertex).
      {"a hanging vertex",
       "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n6 2 1 0\n7 1 0.5 0\n$ENDNOD\n$ELM\n4\n"
       "1 3 200 6 4 1 2 3 4\n2 2 200 6 3 2 5 7\n3 2 200 6 3 7 5 6\n4 2 200 6 3 7 6 3\n$ENDELM\n",
       "has elements that meet without sharing a side", "quadrilateral (vertices 1 2 3 4)"},
      // The same hanging join where the finer block has vertices of its own
      // at the ends of the side (8 on 2, 9 on 3): the sides share points,
      // not vertices, and the run took the join for a wall.
      {"a finer block with vertices of its own along the join",
       "$NOD\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n6 2 1 0\n7 1 0.5 0\n8 1 0 0\n9 1 1 0\n"
       "$ENDNOD\n$ELM\n4\n1 3 200 6 4 1 2 3 4\n2 2 200 6 3 8 5 7\n3 2 200 6 3 7 5 6\n4 2 200 6 3 7 6 9\n"
       "$ENDELM\n",
       "has elements that meet without sharing a side", "listed twice, under two ids"},
      // With the join's three sides given as line records: a wall drawn on
      // purpose, which runs; two blocks meshed apart whose sides along the
      // join are in a physical group look the same, and ran with no word, so
      // the run says where its elements are not joined.
      {"a finer block along a join drawn with records",
       "$NOD\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n6 2 1 0\n7 1 0.5 0\n8 1 0 0\n9 1 1 0\n"
       "$ENDNOD\n$ELM\n7\n1 3 200 6 4 1 2 3 4\n2 2 200 6 3 8 5 7\n3 2 200 6 3 7 5 6\n4 2 200 6 3 7 6 9\n"
       "5 1 20 7 2 2 3\n6 1 21 8 2 8 7\n7 1 21 8 2 7 9\n$ENDELM\n",
       "", "Warning: 3 boundary sides of the mesh file m.msh, with tags 20, 21, lie against sides of other "
           "elements without sharing their vertices: the elements on either side are not joined there"},
      // Two tetrahedra on vertices of their own (12, 13, 16, 17 on the
      // hexahedron's 2, 3, 6, 7) against its face.
      {"a hexahedron against two tetrahedra with vertices of their own",
       "$NOD\n13\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n9 2 0.5 0.5\n"
       "12 1 0 0\n13 1 1 0\n16 1 0 1\n17 1 1 1\n$ENDNOD\n$ELM\n3\n1 5 300 1 8 1 2 3 4 5 6 7 8\n"
       "2 4 300 1 4 12 13 17 9\n3 4 300 1 4 12 17 16 9\n$ENDELM\n",
       "has elements that meet without sharing a side", "listed twice, under two ids"},
      // Two squares along x = 1 that overlap there over y in [0.4, 1] and
      // have no point in common: the join was a wall inside the domain.
      {"two blocks along part of a side with no point in common",
       "$NOD\n8\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 1 0.4 0\n6 2 0.4 0\n7 2 1.4 0\n8 1 1.4 0\n"
       "$ENDNOD\n$ELM\n2\n1 3 200 6 4 1 2 3 4\n2 3 200 6 4 5 6 7 8\n$ENDELM\n",
       "has elements that meet without sharing a side", "no vertex of either lies at a vertex of the other"},
      // The same join given on both sides by line records: drawn on purpose,
      // and told.
      {"two blocks along part of a side, the join drawn with records",
       "$NOD\n8\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 1 0.4 0\n6 2 0.4 0\n7 2 1.4 0\n8 1 1.4 0\n"
       "$ENDNOD\n$ELM\n4\n1 3 200 6 4 1 2 3 4\n2 3 200 6 4 5 6 7 8\n3 1 20 7 2 2 3\n4 1 21 8 2 8 5\n"
       "$ENDELM\n",
       "", "Warning: 2 boundary sides of the mesh file m.msh, with tags 20, 21, lie against sides of other "
           "elements without sharing their vertices"},
      // Two cubes, the second shifted by (1, 0.3, 0.2): their faces on x = 1
      // overlap over a rectangle and have no point in common.
      {"two hexahedra along part of a face with no point in common",
       "$NOD\n16\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
       "11 1 0.3 0.2\n12 2 0.3 0.2\n13 2 1.3 0.2\n14 1 1.3 0.2\n15 1 0.3 1.2\n16 2 0.3 1.2\n"
       "17 2 1.3 1.2\n18 1 1.3 1.2\n$ENDNOD\n$ELM\n2\n1 5 300 1 8 1 2 3 4 5 6 7 8\n"
       "2 5 300 1 8 11 12 13 14 15 16 17 18\n$ENDELM\n",
       "has elements that meet without sharing a side", "no vertex of either lies at a vertex of the other"},
      // The same two cubes with their faces on x = 1 given as face records.
      {"two hexahedra along part of a face, the join drawn with records",
       "$NOD\n16\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
       "11 1 0.3 0.2\n12 2 0.3 0.2\n13 2 1.3 0.2\n14 1 1.3 0.2\n15 1 0.3 1.2\n16 2 0.3 1.2\n"
       "17 2 1.3 1.2\n18 1 1.3 1.2\n$ENDNOD\n$ELM\n4\n1 5 300 1 8 1 2 3 4 5 6 7 8\n"
       "2 5 300 1 8 11 12 13 14 15 16 17 18\n3 3 20 7 4 2 3 7 6\n4 3 21 8 4 11 14 18 15\n$ENDELM\n",
       "", "Warning: 2 boundary sides of the mesh file m.msh, with tags 20, 21, lie against sides of other "
           "elements without sharing their vertices: the elements on either side are not joined there, "
           "each sees a boundary"},
      // Records of the inner sides 1-5 and 3-5 (a curve embedded in the
      // area, given a wall's tag): they bound nothing, and the run says so.
      {"a line record of inner sides", fan(kFan, "", "9 1 30 7 2 1 5\n10 1 30 7 2 5 3\n"), "",
       "Warning: 2 sides between two elements of the mesh file m.msh have line records (tags 30): "
       "they bound nothing, the flow crosses them as any inner side"},
      // The same curve numbered as the area around it (a Gmsh user who
      // numbers every group 200): told as well.
      {"a line record of inner sides of the area's number",
       fan(kFan, "", "9 1 200 7 2 1 5\n10 1 200 7 2 5 3\n"), "",
       "Warning: 2 sides between two elements of the mesh file m.msh have line records (tags 200): "
       "they bound nothing, the flow crosses them as any inner side"},
      // Vertex 5 given twice at its own point is one vertex.
      {"a vertex row repeated", fan(kFan, "5 0.5 0.5 0\n"), ""},
      // A point of the geometry that no element uses (Gmsh writes them)
      // out of the mesh's plane: the mesh was refused as not planar.
      {"a vertex no element uses, out of the plane", fan(kFan, "6 0.5 0.5 3\n"), ""},
      // One element in two physical groups, written twice: each of its
      // sides has the two copies and no other element, as two neighbours
      // would (the run went on with twice the mass, status 0).
      {"the one triangle of a mesh listed twice",
       "$NOD\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$ENDNOD\n$ELM\n2\n1 2 1 1 3 1 2 3\n2 2 2 1 3 1 2 3\n$ENDELM\n",
       "lists the triangle (vertices 1 2 3) twice (tags 1 and 2): each element is listed once (an area in "
       "two physical groups gives its elements twice)"},
      {"the one hexahedron of a Gmsh cube listed twice",
       readFile(std::string(DG_TEST_DATA) + "/one_hex_two_groups.msh"),
       "lists the hexahedron (vertices 3 1 2 4 7 5 6 8) twice (tags 1 and 2): each element is listed once "
       "(a volume in two physical groups gives its elements twice)"},
      {"line elements only", "$NOD\n2\n1 0 0 0\n2 1 0 0\n$ENDNOD\n$ELM\n1\n1 1 11 1 2 1 2\n$ENDELM\n",
       "holds line elements only"},
      // Gmsh writes the elements of a curve (surface) in a physical group
      // whether or not its area (volume) is in one: the records that bound
      // nothing are told where they come from. The fan without its fourth
      // triangle keeps the record of its side 4-1; the data folder's two
      // cubes have one hexahedron and the faces of both.
      {"an area left out of the physical groups",
       fan("5 2 200 6 3 1 2 5\n6 2 200 6 3 2 3 5\n7 2 200 6 3 3 4 5\n"),
       "holds a line element (vertices 4 1) that is not a side of any of its two-dimensional elements",
       "(with Gmsh: a curve in a physical group along an area that is in no Physical Surface, whose "
       "elements are then not written, or that was not meshed)"},
      {"a volume left out of the physical groups",
       readFile(std::string(DG_TEST_DATA) + "/two_boxes_one_listed.msh"),
       "holds a face element (vertices ",
       "that is not a side of any of its three-dimensional elements (with Gmsh: a surface in a "
       "physical group on a volume that is in no Physical Volume, whose elements are then not "
       "written, or that was not meshed)"},
      // Gmsh writes only the elements of physical groups: a .geo file with
      // the sides' Physical Line and no Physical Surface gives the lines
      // alone, one with a Physical Surface and no Physical Volume the hull
      // of the solid. Each is told what to add; a surface that does not
      // close (a square upright) is told the run's plane.
      {"the sides of a square without their area",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOD\n$ELM\n4\n1 1 11 1 2 1 2\n"
       "2 1 11 1 2 2 3\n3 1 11 1 2 3 4\n4 1 11 1 2 4 1\n$ENDELM\n",
       "holds line elements only", "give the area a Physical Surface"},
      {"the hull of a tetrahedron without its volume",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n$ELM\n4\n1 2 11 1 3 1 3 2\n"
       "2 2 11 1 3 1 2 4\n3 2 11 1 3 2 3 4\n4 2 11 1 3 1 4 3\n$ENDELM\n",
       "is two-dimensional but does not lie in a plane z = constant (z from 0 to 1): its elements close a "
       "surface", "give the volume a Physical Volume"},
      // Some faces of a solid in physical groups (inlet and outlet, say)
      // and the volume in none: they close nothing and lie in no one plane,
      // and are told the same (they were told the run's plane).
      {"the inlet and outlet of a box without its volume",
       "$NOD\n6\n1 0 0 0\n2 0 1 0\n3 0 0 1\n4 2 0 0\n5 2 1 0\n6 2 0 1\n$ENDNOD\n$ELM\n2\n"
       "1 2 10 1 3 1 3 2\n2 2 20 2 3 4 5 6\n$ENDELM\n",
       "is two-dimensional but does not lie in a plane z = constant (z from 0 to 1): its elements lie in "
       "no one plane", "give the volume a Physical Volume"},
      {"two faces of a tetrahedron without its volume",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n$ELM\n2\n1 2 11 1 3 1 3 2\n"
       "2 2 11 1 3 1 2 4\n$ENDELM\n",
       "is two-dimensional but does not lie in a plane z = constant (z from 0 to 1): its elements lie in "
       "no one plane", "give the volume a Physical Volume"},
      {"a square upright",
       "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 0 1\n4 0 0 1\n$ENDNOD\n$ELM\n2\n1 2 11 1 3 1 2 3\n"
       "2 2 11 1 3 1 3 4\n$ENDELM\n",
       "is two-dimensional but does not lie in a plane z = constant (z from 0 to 1): a two-dimensional "
       "run works in the x-y plane"},
      {"a prism", "$NOD\n6\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 0 1\n6 0 1 1\n$ENDNOD\n$ELM\n1\n"
                  "1 6 300 1 6 1 2 3 4 5 6\n$ENDELM\n",
       "holds 1 of its 1 elements as prisms", "(the first with vertices 1 2 3 4 5 6), which carry no basis"},
      // A layer of prisms under a tetrahedron, as Gmsh extrudes a boundary
      // layer beside a tetrahedral region: the prism is named, so that it
      // can be found in a large mesh.
      {"a prism under a tetrahedron",
       "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 0 1\n6 0 1 1\n7 0 0 2\n$ENDNOD\n$ELM\n2\n"
       "1 4 300 1 4 4 5 6 7\n2 6 300 1 6 1 2 3 4 5 6\n$ENDELM\n",
       "holds 1 of its 2 elements as prisms", "(the first with vertices 1 2 3 4 5 6)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
    if (!*c.shows) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out << r.err;
      EXPECT_NE(find(r.out, c.alsoShows), std::string::npos) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(lastLine(r), std::string("the mesh file m.msh ") + c.shows), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(find(lastLine(r), c.alsoShows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
  }
}

// A damaged row is told on the run's last line with the file and the line
// of the row, not only in the reader's report above it.
TEST(MeshFiles, ADamagedRowIsNamedByItsLineOnTheLastLine) {
  struct Case {
    const char *what;
    std::string mesh;
    const char *shows;
  };
  std::string fewer = fan();
  fewer.replace(fewer.find("$ELM\n8"), 6, "$ELM\n7");  // the last triangle past the count
  std::string unended = fan();
  unended.erase(unended.find("$ENDNOD\n"), 8);  // the element section's header ends the vertices
  std::string extra = fan();
  extra.replace(extra.find("5 0.5 0.5 0"), 11, "5 0.5 0.5 0 1");
  std::string parametric = fan();
  for (const auto &[row, withParameters] : {std::pair{"1 0 0 0\n", "1 0 0 0 0 1\n"},
                                            std::pair{"2 1 0 0\n", "2 1 0 0 0 2\n"},
                                            std::pair{"5 0.5 0.5 0\n", "5 0.5 0.5 0 2 1 0 0\n"}})
    parametric.replace(parametric.find(row), std::string(row).size(), withParameters);
  const Case cases[] = {
      {"a count short of the rows", fewer,
       "section $ELM of the mesh file m.msh holds more rows than its count 7: line 18"},
      {"a vertex row with a field too many", extra,
       "a vertex record (id x y z) in section $NOD of the mesh file m.msh at line 7 has more fields"},
      // Gmsh's Mesh.SaveParametric 1 writes each vertex's model entity (its
      // dimension and tag) and its parametric coordinates after x y z.
      {"vertex rows with parametric coordinates", parametric,
       "a vertex record (id x y z) in section $NOD of the mesh file m.msh at line 3 has more fields "
       "than it takes: found \"0\" (Gmsh writes the vertex's model entity and parametric coordinates "
       "after x y z with Mesh.SaveParametric 1: leave that option at 0)"},
      {"a coordinate that is not a number", fan(kFan, "6 nan 0 0\n"),
       "vertex 6 with a coordinate that is not a finite number in section $NOD of the mesh file "
       "m.msh at line 8"},
      {"a vertex section without its end line", unended,
       "section $NOD of the mesh file m.msh has no end line $ENDNOD: line 8 holds \"$ELM\""},
      // The unit square as two triangles, the second (1 3 41) cut inside its
      // last id: "4" names the vertex (0, 2), which no element uses, and the
      // two triangles left make a valid mesh of area 1.5.
      {"a file cut inside its last record",
       "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 2 0\n41 0 1 0\n$ENDNOD\n$ELM\n2\n"
       "1 2 200 6 3 1 2 3\n2 2 200 6 3 1 3 4",
       "the mesh file m.msh ends inside the last line of section $ELM, without the section's end "
       "line: the file is cut short"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(lastLine(r), "cannot read the mesh file m.msh: "), std::string::npos) << lastLine(r);
    EXPECT_NE(find(lastLine(r), c.shows), std::string::npos) << lastLine(r);
  }
}

// Boundary sides without line records carry their area's tag: the run says
// how many, with the tag, and goes on.
TEST(MeshFiles, BoundarySidesWithoutRecordsAreCountedWithTheirTag) {
  ScratchDir dir;
  std::string mesh = fan();
  mesh.replace(mesh.find("$ELM\n8\n1 1 11 1 2 1 2\n2 1 12 2 2 2 3\n"), 36, "$ELM\n6\n");
  writeFile(dir / "m.msh", mesh);
  const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "Warning: 2 boundary sides of the mesh file m.msh have no line record; they "
                        "carry the tag of their element's area (2 with tag 200)"),
            std::string::npos)
      << r.out;
}

// A mesh whose every record has physical id 0 (Gmsh's -save_all outside
// physical groups) runs with a warning that its whole boundary is tag 0;
// one boundary side with an id of its own is enough to say nothing.
TEST(MeshFiles, ABoundaryOfTagZeroOnlyIsToldItHasNoPhysicalIds) {
  const std::string zeroCells =
      "5 2 0 6 3 1 2 5\n6 2 0 6 3 2 3 5\n7 2 0 6 3 3 4 5\n8 2 0 6 3 4 1 5\n";
  std::string allZero = fan(zeroCells);
  for (const char *tag : {" 11 1 2 ", " 12 2 2 ", " 13 3 2 ", " 14 4 2 "})
    allZero.replace(allZero.find(tag), std::string(tag).size(), std::string(" 0 ") + (tag + 4));
  std::string oneTagged = fan(zeroCells);
  for (const char *tag : {" 11 1 2 ", " 12 2 2 ", " 13 3 2 "})
    oneTagged.replace(oneTagged.find(tag), std::string(tag).size(), std::string(" 0 ") + (tag + 4));
  const std::string text = "Warning: every boundary side of the mesh file m.msh carries the tag 0";
  for (const auto &[mesh, warned] : {std::pair{allZero, true}, std::pair{oneTagged, false}}) {
    SCOPED_TRACE(mesh);
    ScratchDir dir;
    writeFile(dir / "m.msh", mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(find(r.out, text) != std::string::npos, warned) << r.out;
  }
}

// Without physical groups (or with -save_all) Gmsh writes every entity
// under physical id 0, the curves between two areas and the surfaces
// between two volumes included: those records of tag 0 inside region 0 are
// no baffle a user drew, and are not told as one. A record of a number of
// its own inside region 0 still is.
TEST(MeshFiles, SideRecordsOfTagZeroInsideRegionZeroAreNotToldAsBaffles) {
  struct Case {
    const char *what;
    std::string mesh;
    bool told;
  };
  const std::string zeroCells =
      "5 2 0 6 3 1 2 5\n6 2 0 6 3 2 3 5\n7 2 0 6 3 3 4 5\n8 2 0 6 3 4 1 5\n";
  auto zeroFan = [&](const std::string &records) {
    std::string m = fan(zeroCells, "", records);
    for (const char *tag : {" 11 1 2 ", " 12 2 2 ", " 13 3 2 ", " 14 4 2 "})
      m.replace(m.find(tag), std::string(tag).size(), std::string(" 0 ") + (tag + 4));
    return m;
  };
  const Case cases[] = {
      // The inner sides 1-5 and 5-3 (the line between two Gmsh areas).
      {"the fan's inner curve, all of tag 0", zeroFan("9 1 0 7 2 1 5\n10 1 0 7 2 5 3\n"), false},
      {"two Gmsh boxes sharing a face, no physical groups",
       readFile(std::string(DG_TEST_DATA) + "/two_boxes_no_groups.msh"), false},
      {"the fan's inner curve of tag 30 in region 0", zeroFan("9 1 30 7 2 1 5\n10 1 30 7 2 5 3\n"), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 6 -order 1 -tend 0.001 -outputdt 0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "they bound nothing") != std::string::npos, c.told) << r.out;
  }
}

// Gmsh writes the vertex pairs of periodic curves and surfaces in a
// $Periodic section, which is passed over: the run joins nothing across
// the period, and a box meant to be periodic runs with walls there. Such a
// run says so, with the section's line and its count of entity pairs, as
// it does of the file's own periodic vertex groups ($SYM); problem 17,
// whose far field takes the periodic image, is not told. The
// square of the data folder is [-5, 5]^2 with both pairs of sides periodic.
TEST(MeshFiles, AGmshPeriodicSectionIsToldNotToJoinTheSides) {
  const std::string square = readFile(std::string(DG_TEST_DATA) + "/periodic_square.msh");
  const std::size_t at = square.find("$Periodic\n");
  ASSERT_NE(at, std::string::npos);
  const long line = 1 + std::count(square.begin(), square.begin() + at, '\n');
  const std::string header = "Warning: the mesh file m.msh has a $Periodic section (line ";
  std::string unread = square;
  unread.erase(at, unread.find("$EndPeriodic\n") + 13 - at);
  // One hexahedron, with a section of one pair (its two faces x = 0 and 1)
  // and the same with a count row that is no count.
  const std::string cube = std::string(kCube) +
      "7\n1 5 300 1 8 1 2 3 4 5 6 7 8\n2 3 11 1 4 1 4 8 5\n3 3 11 2 4 2 3 7 6\n"
      "4 3 11 3 4 1 2 6 5\n5 3 11 4 4 4 3 7 8\n6 3 11 5 4 1 2 3 4\n7 3 11 6 4 5 6 7 8\n$ENDELM\n";
  const std::string pairs = "$Periodic\n1\n2 2 1\n4\n2 1\n3 4\n7 8\n6 5\n$EndPeriodic\n";
  std::string noCount = pairs;
  noCount.replace(noCount.find("\n1\n"), 3, "\nx\n");
  const struct {
    const char *what;
    std::string mesh;
    int problem;
    std::string shows;  // empty: no such warning
  } cases[] = {
      {"the periodic square", square, 6,
       header + std::to_string(line) + ", 2 pairs of Gmsh entities), which is not read: no sides are "
       "joined across a period, so the sides of the periodic curves are boundary sides under the "
       "condition of their tags"},
      {"the periodic square in problem 17", square, 17, ""},
      {"the square without its section", unread, 6, ""},
      {"a cube of one periodic pair", cube + pairs, 6,
       header + "22, 1 pair of Gmsh entities), which is not read: no sides are joined across a period, "
       "so the sides of the periodic surfaces are boundary sides"},
      {"a section whose count row is no count", cube + noCount, 6,
       header + "22), which is not read"},
      // The file's own periodic vertex groups, the left side's corners with
      // the right side's: read and linked, but nothing is joined either.
      {"periodic vertex groups", fan() + "$SYM\n2\n2 1 2\n2 4 3\n$ENDSYM\n", 6,
       "Warning: the mesh file m.msh has 2 periodic vertex groups ($SYM): no sides are joined across "
       "them, so the sides on either side of a period are boundary sides under the condition of their "
       "tags"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem " + std::to_string(c.problem) +
                                                " -order 1 -tend 0.001 -outputdt 0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out << r.err;
    if (c.shows.empty())
      EXPECT_EQ(find(r.out, "periodic"), std::string::npos) << r.out;
    else
      EXPECT_NE(find(r.out, c.shows), std::string::npos) << r.out;
  }
}

// Reads the vertex rows of a mesh file: id and coordinates.
struct Row {
  long id;
  double x, y, z;
};
std::vector<Row> vertexRows(const std::string &text) {
  std::vector<Row> rows;
  const std::vector<std::string> all = lines(text);
  std::size_t i = 0;
  while (i < all.size() && all[i] != "$NOE" && all[i] != "$NOD") ++i;
  if (i + 1 >= all.size()) return rows;
  const long n = std::stol(all[i + 1]);
  for (long k = 0; k < n && i + 2 + k < all.size(); ++k) {
    Row r{};
    std::sscanf(all[i + 2 + k].c_str(), "%ld %lf %lf %lf", &r.id, &r.x, &r.y, &r.z);
    rows.push_back(r);
  }
  return rows;
}

// A square of 0.1 x 0.1 cells a million units from the origin, refined
// once by the hierarchical adaptation: every vertex of the snapshot is a
// corner, an edge midpoint or a cell centre of the grid, all of which are
// sums of multiples of 0.05 and 1e6, so it lies on the grid of half cells
// to round-off. Six digits wrote every one of them as 1e+06, and the
// snapshot could not be read back as a mesh.
TEST(MeshFiles, ASnapshotFarFromTheOriginReadsBackAsTheMeshItRanOn) {
  ScratchDir dir;
  const double x0 = 1e6, y0 = 1e6;
  makeMesh(dir / "far.msh", "quad", 4, 4, x0, x0 + 0.4, y0, y0 + 0.4);
  const Result r =
      runProgram(dir.path(), "far.msh -problem 14 -order 1 -tend 0.01 -outputdt 0.01 -href 1 -errest 2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(exists(dir / "refined-0.msh"));
  const std::vector<Row> rows = vertexRows(readFile(dir / "refined-0.msh"));
  ASSERT_GE(rows.size(), 25u);
  for (const Row &v : rows) {
    const double i = (v.x - x0) / 0.05, j = (v.y - y0) / 0.05;
    EXPECT_NEAR(i, std::round(i), 1e-6) << v.id;
    EXPECT_NEAR(j, std::round(j), 1e-6) << v.id;
    EXPECT_TRUE(i > -1e-6 && i < 8 + 1e-6 && j > -1e-6 && j < 8 + 1e-6) << v.id;
    EXPECT_EQ(v.z, 0.0);
  }
  // The snapshot runs as a mesh of its own.
  const Result again =
      runProgram(dir.path(), "refined-0.msh -problem 14 -order 1 -tend 0.01 -outputdt 0.01");
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

}  // namespace

namespace {

using namespace e2e;

// The numbers of a text, in order (words that are no number skipped).
std::vector<double> numbersOf(const std::string &text) {
  std::vector<double> v;
  for (const std::string &line : lines(text))
    for (const std::string &w : words(line)) {
      char *end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      if (end && *end == '\0' && end != w.c_str()) v.push_back(x);
    }
  return v;
}

// Columns 3 to 5 of DG.log (time step, time, residual norm) of every row.
std::vector<double> stepColumns(const std::string &log) {
  std::vector<double> v;
  for (const std::string &line : lines(log)) {
    const std::vector<std::string> w = words(line);
    if (w.size() < 5) continue;
    for (int k = 2; k < 5; ++k) v.push_back(std::strtod(w[k].c_str(), nullptr));
  }
  return v;
}

// The mesh file written the way other tools and hands write it: triangles
// turned clockwise and started at another corner, quadrilaterals numbered
// the other way round, line records reversed, all records in another order,
// vertex ids sparse and near the largest int, rows in another order, and
// CRLF line ends.
std::string rewritten(const std::string &text) {
  const std::vector<std::string> all = lines(text);
  std::vector<std::string> nodes, elements;
  std::size_t i = 0;
  while (i < all.size() && all[i] != "$NOD") ++i;
  const long n = std::stol(all[i + 1]);
  for (long k = 0; k < n; ++k) nodes.push_back(all[i + 2 + k]);
  i += 2 + n;
  while (i < all.size() && all[i] != "$ELM") ++i;
  const long m = std::stol(all[i + 1]);
  for (long k = 0; k < m; ++k) elements.push_back(all[i + 2 + k]);
  auto id = [](const std::string &s) { return std::to_string(2147000000L - 7919L * std::stol(s)); };
  std::string out = "$NOD\r\n" + std::to_string(n) + "\r\n";
  for (long k = n - 1; k >= 0; --k) {  // rows from last to first
    std::vector<std::string> w = words(nodes[k]);
    out += id(w[0]) + " " + w[1] + " " + w[2] + " " + w[3] + "\r\n";
  }
  out += "$ENDNOD\r\n$ELM\r\n" + std::to_string(m) + "\r\n";
  // Records by a stride through the list (m odd or not: 7 is prime to it
  // unless it divides m, when the stride is 11).
  const long stride = m % 7 ? 7 : 11;
  for (long k = 0; k < m; ++k) {
    std::vector<std::string> w = words(elements[(k * stride) % m]);
    std::vector<std::string> v(w.begin() + 5, w.end());
    if (w[1] == "1") v = {v[1], v[0]};
    if (w[1] == "2")
      v = k % 2 ? std::vector<std::string>{v[1], v[0], v[2]} : std::vector<std::string>{v[2], v[0], v[1]};
    if (w[1] == "3")
      v = k % 2 ? std::vector<std::string>{v[0], v[3], v[2], v[1]}
                : std::vector<std::string>{v[2], v[3], v[0], v[1]};
    out += std::to_string(k + 1) + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4];
    for (const std::string &x : v) {
      out += ' ';
      out += id(x);
    }
    out += "\r\n";
  }
  return out + "$ENDELM\r\n";
}

// The isentropic vortex on the same mesh written two ways: the run must not
// depend on the orientation, order or numbering of the records. Its mass,
// energy and error norms and its steps agree to rounding, on triangles and
// on quadrilaterals.
TEST(MeshFiles, AMeshRewrittenInOrderOrientationAndIdsRunsAsItself) {
  for (const char *kind : {"tri", "quad"}) {
    SCOPED_TRACE(kind);
    ScratchDir given, again;
    makeMesh(given / "v.msh", kind, 8, 8, -5, 5, -5, 5);
    writeFile(again / "v.msh", rewritten(readFile(given / "v.msh")));
    const std::string args = std::string("v.msh -problem 17 -order 1 -tend 0.3 -outputdt 0") +
                             (std::string(kind) == "quad" ? " -cfl 0.3" : "");
    const Result a = runProgram(given.path(), args);
    const Result b = runProgram(again.path(), args);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    for (const char *file : {"Mass.plt", "Energie.plt", "L1Norm.plt", "LinfNorm.plt", "DG.log"}) {
      SCOPED_TRACE(file);
      const std::string name(file);
      const std::vector<double> x = name == "DG.log" ? stepColumns(readFile(given / file))
                                                     : numbersOf(readFile(given / file));
      const std::vector<double> y = name == "DG.log" ? stepColumns(readFile(again / file))
                                                     : numbersOf(readFile(again / file));
      ASSERT_EQ(x.size(), y.size());
      ASSERT_GT(x.size(), 6u);
      for (std::size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(x[k], y[k], 1e-12 * (1 + std::fabs(x[k]))) << k;
    }
  }
}

// A vertex id of the largest int leaves refinement no id for its new
// vertices. The run stops with what to do on its last line, the one a user
// reads first; that line said only "mesh library error (src/mIdGenerator,
// line 11)", the advice being printed lines above it.
TEST(MeshFiles, RefinementOutOfVertexIdsSaysWhatToDoOnItsLastLine) {
  ScratchDir dir;
  std::string mesh = fan();
  for (std::size_t at; (at = mesh.find(" 5\n")) != std::string::npos;) mesh.replace(at, 3, " 2147483647\n");
  mesh.replace(mesh.find("\n5 0.5 0.5 0\n"), 13, "\n2147483647 0.5 0.5 0\n");
  writeFile(dir / "m.msh", mesh);
  const Result r = runProgram(dir.path(), "m.msh -problem 14 -order 1 -tend 0.01 -outputdt 0.01 -href 1 -errest 2");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(lastLine(r), "Finished with an error : mesh library error (src/mIdGenerator, line "),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(find(lastLine(r), "no vertex id is left for a new vertex: vertex ids are ints, at most "
                              "2147483647, and the ids given so far reach 2147483647; renumber the "
                              "mesh's vertices from 1"),
            std::string::npos)
      << r.out << r.err;
}

}  // namespace

namespace {

using namespace e2e;

// The mesh file at `path` moved to the plane z = `z`.
std::string raisedMesh(const std::string &path, const char *z) {
  std::string text;
  bool nodes = false;
  for (const std::string &row : lines(readFile(path))) {
    std::string line = row;
    if (line == "$NOD") nodes = true;
    if (line == "$ENDNOD") nodes = false;
    const std::vector<std::string> w = words(line);
    if (nodes && w.size() == 4) line = w[0] + " " + w[1] + " " + w[2] + " " + z;
    text += line + "\n";
  }
  return text;
}

// A two-dimensional mesh in the plane z = 2.5 or 3 runs as in the plane z = 0:
// the problems' line sensors, given in x and y, find their points in the
// mesh's plane and write the same rows (they found none and wrote none),
// and problem 16's sensor measures the same part of its disc on it (it
// clipped the elements with points at z = 0 and measured tilted pieces).
TEST(MeshFiles, ATwoDimensionalMeshAwayFromZZeroGivesTheSameSensorFiles) {
  struct Case {
    const char *mesh;
    const char *args;
    std::vector<const char *> files;
  };
  const Case cases[] = {
      {"m.msh", "m.msh -problem 14 -order 1 -tend 0.05 -outputdt 0.05", {"t1.dat", "t2.dat"}},
      {"t.msh", "t.msh -problem 16 -order 1 -limiter 1 -tend 0.1 -outputdt 0", {"integ_level.dat"}},
  };
  // In the plane z = 3 the centroid of a triangle, a third of each vertex,
  // rounds off the plane: point location must still find its triangles.
  for (const char *plane : {"2.5", "3"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.args);
      SCOPED_TRACE(plane);
      ScratchDir flat, raised;
      makeMesh(flat / c.mesh, "tri", 6, 6, 0, 1, 0, 1);
      writeFile(raised / c.mesh, raisedMesh(flat / c.mesh, plane));
      const Result a = runProgram(flat.path(), c.args);
      const Result b = runProgram(raised.path(), c.args);
      ASSERT_EQ(a.status, 0) << a.out << a.err;
      ASSERT_EQ(b.status, 0) << b.out << b.err;
      EXPECT_EQ(find(b.out, "lies in a cell of the mesh"), std::string::npos) << b.out;
      for (const char *file : c.files) {
        SCOPED_TRACE(file);
        const std::vector<double> x = numbersOf(readFile(flat / file));
        const std::vector<double> y = numbersOf(readFile(raised / file));
        ASSERT_GT(x.size(), 8u);
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(x[k], y[k], 1e-12 * (1 + std::fabs(x[k]))) << k;
      }
      // The disc of radius 0.1 is measured by its straight-sided pieces: a
      // little less than pi / 100, not nothing.
      if (std::string(c.mesh) == "t.msh") {
        const std::vector<double> y = numbersOf(readFile(raised / "integ_level.dat"));
        EXPECT_GT(y[1], 0.5 * M_PI / 100);
        EXPECT_LE(y[1], M_PI / 100);
      }
    }
  }
}

// A planar mesh whose z differs by round-off from vertex to vertex (what
// Gmsh's Rotate leaves: 1e-16 here, -2e-16 there) is one plane: its point
// and line sensors find every point of the domain and write the formula's
// values there (they found most points in no cell, wrote -1e+24 and no line
// rows, and ended with status 0).
TEST(MeshFiles, AMeshWhoseZVariesByRoundOffIsOnePlaneForItsSensors) {
  // z = base + tilt (x + y - 1): a plane tilted by round-off, as a rotation
  // leaves it (about 3 that is 3 and the doubles either side of it).
  const struct {
    double base, tilt;
  } planes[] = {{0.0, 2e-16}, {3.0, 4.5e-16}};
  // (x, y): inside a triangle, at a vertex, on a boundary side, at a corner.
  const double points[][2] = {{0.37, 0.61}, {0.5, 0.5}, {0.25, 0.0}, {1.0, 1.0}};
  for (const auto &plane : planes) {
    SCOPED_TRACE(plane.base);
    ScratchDir dir;
    makeMesh(dir / "flat.msh", "tri", 6, 6, 0, 1, 0, 1);
    std::string text;
    bool nodes = false;
    for (const std::string &line : lines(readFile(dir / "flat.msh"))) {
      if (line == "$NOD") nodes = true;
      if (line == "$ENDNOD") nodes = false;
      const std::vector<std::string> w = words(line);
      if (nodes && w.size() == 4) {
        char z[40];
        std::snprintf(z, sizeof z, "%.17g", plane.base + plane.tilt * (std::stod(w[1]) + std::stod(w[2]) - 1));
        text += w[0] + " " + w[1] + " " + w[2] + " " + z + "\n";
      } else {
        text += line + "\n";
      }
    }
    writeFile(dir / "square.msh", text);
    std::string par = std::string("Mesh = \"square.msh\";\nTend = 0.01;\n") +
                      "Function {\n  PressureInit[] = 1.0;\n  DensityInit[] = 1.0;\n"
                      "  VelocityInit[] = Vector[1, 0, 0];\n  PressureBnd[] = 1.0;\n  DensityBnd[] = 1.0;\n"
                      "  VelocityBnd[] = Vector[1, 0, 0];\n  q[] = $X + 2 * $Y;\n}\n" +
                      "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"q\"; SampleRate = 0.005;\n"
                      "  NbSamples = 10; Point = (0.05, 0.3, 0); Point = (0.95, 0.3, 0); }\n";
    for (std::size_t k = 0; k < std::size(points); ++k) {
      char block[200];
      std::snprintf(block, sizeof block,
                    "Sensor { Type = \"Point\"; Name = \"p%zu.dat\"; Quantity = \"q\"; SampleRate = 0.005; "
                    "Point = (%.17g, %.17g, 0); }\n",
                    k, points[k][0], points[k][1]);
      par += block;
    }
    writeFile(dir / "run.par", par);
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(find(r.out, "no cell"), std::string::npos) << r.out;
    EXPECT_EQ(find(r.out, "lies in a cell of the mesh"), std::string::npos) << r.out;
    // The columns hold 6 digits: q is at most 3.
    for (std::size_t k = 0; k < std::size(points); ++k) {
      SCOPED_TRACE(k);
      int rows = 0;
      char name[16];
      std::snprintf(name, sizeof name, "p%zu.dat", k);
      for (const std::string &line : lines(readFile(dir / name))) {
        const std::vector<std::string> w = words(line);
        if (w.size() != 3 || !std::isdigit(static_cast<unsigned char>(w[0][0]))) continue;
        EXPECT_NEAR(std::stod(w[2]), points[k][0] + 2 * points[k][1], 5e-6) << line;
        ++rows;
      }
      EXPECT_GE(rows, 2);
    }
    // Rows: number, time, x, y, z, q; ten per sample, three samples.
    int rows = 0;
    for (const std::string &line : lines(readFile(dir / "line.dat"))) {
      const std::vector<std::string> w = words(line);
      if (w.size() != 6 || line[0] == '#') continue;
      const double x = 0.05 + 0.1 * (std::stoi(w[0]) - 1);
      EXPECT_NEAR(std::stod(w[2]), x, 5e-7) << line;
      EXPECT_NEAR(std::stod(w[5]), x + 0.6, 5e-6) << line;
      ++rows;
    }
    EXPECT_EQ(rows, 30);
  }
}

}  // namespace

namespace {

using namespace e2e;

// Problem 15 lets the flow out at the boundary tags 1000 to 4000 and makes
// every other boundary a wall: on a square whose sides carry 11 to 14 it
// runs in a closed box, which the run says; with the tags it keys on, or
// one of them, it says nothing.
TEST(MeshFiles, AProblemWhoseBoundaryTagsTheMeshLacksSaysSo) {
  struct Case {
    int tags[5];
    bool warned;
  };
  const Case cases[] = {
      {{11, 12, 13, 14, 100}, true},
      {{1000, 2000, 3000, 4000, 100}, false},
      {{11, 12, 3000, 14, 100}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tags[0]);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "quad", 4, 4, 0, 1, 0, 1, c.tags);
    const Result r =
        runProgram(dir.path(), "m.msh -problem 15 -subproblem 1 -order 1 -limiter 1 -tend 0.001 -outputdt 0");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at =
        find(r.out, "Warning: problem 15 gives the boundary tags 1000, 2000, 3000, 4000 conditions of "
                    "their own and makes every other boundary a wall, but the mesh file m.msh carries "
                    "none of them (its boundary tags: 11, 12, 13, 14): every boundary is a wall");
    EXPECT_EQ(at != std::string::npos, c.warned) << r.out;
    EXPECT_EQ(find(r.out, "Warning: problem") != std::string::npos, c.warned) << r.out;
  }
}

}  // namespace

namespace {

using namespace e2e;

// The usage text lists 600 as a no-slip heat-flux wall; the Navier-Stokes
// problems have no condition of that tag (their heat-flux wall is 999), so a
// side tagged 600 is open to the far field. A mesh tagged after the usage
// text is told so, with the count of its sides; the same mesh for an Euler
// problem, or tagged with 999, is not.
TEST(MeshFiles, TheUsageTextsHeatFluxTagIsToldToBeFarFieldInTheViscousProblems) {
  struct Case {
    int problem;
    const char *options;
    int bottom;
    bool warned;
  };
  const Case cases[] = {
      {9, "-reynolds 1 -mach 0.1", 600, true},
      {10, "-quorl 1", 600, true},
      {12, "-quorl 1", 600, true},
      {9, "-reynolds 1 -mach 0.1", 999, false},
      {15, "-subproblem 1 -limiter 1", 600, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("problem " + std::to_string(c.problem) + ", bottom " + std::to_string(c.bottom));
    ScratchDir dir;
    makeMesh(dir / "m.msh", "quad", 5, 4, 0, 1, 0, 0.5, {c.bottom, 400, 400, 400, 100});
    const Result r = runProgram(dir.path(), "m.msh -problem " + std::to_string(c.problem) + " " +
                                                c.options + " -order 1 -tend 0.001 -outputdt -1");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string text = "Warning: 5 boundary sides of the mesh file m.msh carry the tag 600, which "
                             "-help lists as a no-slip heat-flux wall: problem " +
                             std::to_string(c.problem) +
                             " has no condition of that tag and makes them far-field boundaries (its "
                             "heat-flux wall is the tag 999)";
    EXPECT_EQ(find(r.out, text) != std::string::npos, c.warned) << r.out;
    EXPECT_EQ(find(r.out, "tag 600") != std::string::npos, c.warned) << r.out;
  }
}

}  // namespace

namespace {

using namespace e2e;

// Problem 16 measures its disc over the mesh "t.msh": a second-order mesh
// there (gmsh -order 2) would have every element dropped and its rows say 0
// for a disc that lies wholly inside. The run stops before it begins, naming
// the file and the records.
TEST(MeshFiles, ASensorMeshOfSecondOrderElementsStopsTheRun) {
  ScratchDir dir;
  writeFile(dir / "m.msh", fan());
  // The unit square as two six-node triangles.
  writeFile(dir / "t.msh",
            "$NOD\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0 0\n6 1 0.5 0\n7 0.5 0.5 0\n"
            "8 0.5 1 0\n9 0 0.5 0\n$ENDNOD\n$ELM\n2\n1 9 100 1 6 1 2 3 5 6 7\n"
            "2 9 100 1 6 1 3 4 7 8 9\n$ENDELM\n");
  const Result r = runProgram(dir.path(), "m.msh -problem 16 -order 1 -limiter 1 -tend 0.1 -outputdt 0");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(lastLine(r), "the mesh file t.msh of the integration sensor holds element records of "
                              "kinds that are not read: 2 of type 9 (second-order elements) from line 15"),
            std::string::npos)
      << lastLine(r);
  EXPECT_FALSE(exists(dir / "integ_level.dat"));
}

// A "t.msh" the reader cannot read (saved by Gmsh in its default format 4,
// or not a mesh file at all) stopped the run with "mesh library error
// (src/mKORA, line ...)" after the run's own mesh had been read: the reader's
// text, above it, named no file or not the sensor's. The last line names both.
TEST(MeshFiles, ASensorMeshTheReaderCannotReadIsNamed) {
  struct Case {
    const char *what;
    std::string text, shows;
  };
  const Case cases[] = {
      {"Gmsh format 4", "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n",
       ": mesh file layout not read: a \"$MeshFormat\" header (Gmsh format 2 or 4)"},
      {"binary bytes", std::string("\x0e\x01\x7f\x02\n", 5), ": binary data in the mesh file t.msh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", fan());
    writeFile(dir / "t.msh", c.text);
    const Result r = runProgram(dir.path(), "m.msh -problem 16 -order 1 -limiter 1 -tend 0.1 -outputdt 0");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(lastLine(r), "the integration sensor integ_level.dat: cannot read its mesh file t.msh" + c.shows),
              std::string::npos)
        << lastLine(r);
    EXPECT_FALSE(exists(dir / "integ_level.dat"));
  }
}

// An area in two physical groups gives its triangles twice: the
// integration sensor over such a mesh counted the disc twice (2 pi / 100
// where the mesh covers it, with status 0). Such a mesh stops the run; the
// same triangles listed once run.
TEST(MeshFiles, ASensorMeshWithItsElementsListedTwiceStopsTheRun) {
  const std::string again = "9 2 201 6 3 1 2 5\n10 2 201 6 3 2 3 5\n11 2 201 6 3 3 4 5\n12 2 201 6 3 4 1 5\n";
  for (const auto &[mesh, refused] : {std::pair{fan(), false}, std::pair{fan(kFan, "", again), true}}) {
    SCOPED_TRACE(mesh);
    ScratchDir dir;
    writeFile(dir / "m.msh", fan());
    writeFile(dir / "t.msh", mesh);
    const Result r = runProgram(dir.path(), "m.msh -problem 16 -order 1 -limiter 1 -tend 0.1 -outputdt 0");
    if (!refused) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(exists(dir / "integ_level.dat"));
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(lastLine(r), "the mesh file t.msh of the integration sensor lists an element (vertices "),
              std::string::npos)
        << lastLine(r);
    EXPECT_NE(find(lastLine(r), ") twice (tags 200 and 201): each element is listed once (an area in two "
                                "physical groups gives its elements twice)"),
              std::string::npos)
        << lastLine(r);
    EXPECT_FALSE(exists(dir / "integ_level.dat"));
  }
}

}  // namespace

namespace {

using namespace e2e;

// Points between the vertices of a side ($EMO) or inside a triangle ($FMO)
// are kept but not used: the elements are straight between their vertices.
// Given before the element records, they made the side and the triangle
// first, the element records made them again, and the run crashed while it
// set the mesh up. In either place the run is the one without them, and it
// says that the points are not used.
TEST(MeshFiles, PointsBetweenVerticesInAnyPlaceRunAsTheStraightMeshAndAreTold) {
  // The bottom side bowed down through (0.5, -0.1), given from vertex 2 to
  // vertex 1; the first triangle's three edge middles.
  const std::string modes = "$EMO\n1\n2 1 1 0.5 -0.1 0\n$ENDEMO\n"
                            "$FMO\n1\n1 2 5 3 0.5 0 0 0.75 0.25 0 0.25 0.25 0\n$ENDFMO\n";
  const std::string plain = fan();
  const std::string head = plain.substr(0, plain.find("$ELM"));
  const std::string tail = plain.substr(plain.find("$ELM"));
  const std::string args = "m.msh -problem 9 -mach 0.1 -angle 30 -order 2 -tend 0.05 -outputdt 0";
  ScratchDir none;
  writeFile(none / "m.msh", plain);
  const Result base = runProgram(none.path(), args);
  ASSERT_EQ(base.status, 0) << base.out << base.err;
  EXPECT_EQ(find(base.out, "are not used"), std::string::npos) << base.out;
  const std::vector<double> expected = stepColumns(readFile(none / "DG.log"));
  ASSERT_GT(expected.size(), 6u);
  for (const std::string &text : {head + modes + tail, plain + modes}) {
    SCOPED_TRACE(text);
    ScratchDir dir;
    writeFile(dir / "m.msh", text);
    const Result r = runProgram(dir.path(), args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "Warning: the mesh file m.msh gives points between the vertices of 1 edge ($EMO) "
                          "and 1 face ($FMO): the elements are mapped straight from their vertices"),
              std::string::npos)
        << r.out;
    const std::vector<double> got = stepColumns(readFile(dir / "DG.log"));
    ASSERT_EQ(got.size(), expected.size());
    // A uniform stream: the residual stays at round-off on either mesh.
    for (std::size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(got[k], expected[k], 1e-12 * (1 + std::fabs(expected[k]))) << k;
  }
}

}  // namespace

namespace {

using namespace e2e;

// The unit cube in 2 x 2 x 2 hexahedra or in the 48 tetrahedra that cut
// each of them along its diagonal from (0,0,0) to (1,1,1), all of tag 1 and
// without face records. With `renumbered`, each cell lists its vertices in
// another order: a hexahedron one of the cube's 48 symmetries (turns and
// reflections), a tetrahedron one of the 24 orders of its four vertices (the
// odd ones left-handed), chosen in turn, so that the cells meet across faces
// in every relative orientation.
std::string cubeCells(bool hexahedra, bool renumbered) {
  const auto id = [](int i, int j, int k) { return 1 + i + 3 * (j + 3 * k); };
  std::string text = "$NOD\n27\n";
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i)
        text += std::to_string(id(i, j, k)) + " " + std::to_string(0.5 * i) + " " + std::to_string(0.5 * j) +
                " " + std::to_string(0.5 * k) + "\n";
  // Corner b of a cube has the offsets of the bits of b along x, y and z.
  const int hexCorners[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  std::vector<std::vector<int>> records;
  int turn = 0;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const auto corner = [&](int b) { return id(i + (b & 1), j + ((b >> 1) & 1), k + ((b >> 2) & 1)); };
        if (hexahedra) {
          // Symmetry `turn`: the axes permuted (turn / 8 of 6 orders) and flipped (bits of turn % 8).
          int axes[3] = {0, 1, 2};
          for (int s = 0; s < (renumbered ? (turn * 7) % 48 / 8 : 0); ++s) std::next_permutation(axes, axes + 3);
          const int flips = renumbered ? (turn * 7) % 8 : 0;
          std::vector<int> cell;
          for (int c : hexCorners) {
            int b = 0;
            for (int a = 0; a < 3; ++a) b |= (((c >> axes[a]) & 1) ^ ((flips >> a) & 1)) << a;
            cell.push_back(corner(b));
          }
          records.push_back(cell);
          ++turn;
          continue;
        }
        int axes[3] = {0, 1, 2};
        do {
          std::vector<int> cell{corner(0)};
          int b = 0;
          for (int a : axes) cell.push_back(corner(b |= 1 << a));
          int order[4] = {0, 1, 2, 3};
          for (int s = 0; s < (renumbered ? (turn * 5) % 24 : 0); ++s) std::next_permutation(order, order + 4);
          records.push_back({cell[order[0]], cell[order[1]], cell[order[2]], cell[order[3]]});
          ++turn;
        } while (std::next_permutation(axes, axes + 3));
      }
  text += "$ENDNOD\n$ELM\n";
  text += std::to_string(records.size());
  text += '\n';
  for (std::size_t e = 0; e < records.size(); ++e) {
    text += std::to_string(e + 1);
    text += hexahedra ? " 5 1 1 8" : " 4 1 1 4";
    for (int v : records[e]) {
      text += ' ';
      text += std::to_string(v);
    }
    text += '\n';
  }
  return text + "$ENDELM\n";
}

// Every number of a view file, its coordinates and values, in increasing order.
std::vector<double> sortedViewNumbers(const std::string &text) {
  std::string plain = text;
  for (char &c : plain)
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == ',' || c == ';') c = ' ';
  std::vector<double> v;
  for (const std::string &line : lines(plain))
    for (const std::string &w : words(line)) {
      char *end = nullptr;
      const double x = std::strtod(w.c_str(), &end);
      if (end && *end == '\0' && end != w.c_str()) v.push_back(x);
    }
  std::sort(v.begin(), v.end());
  return v;
}

// Where two lists of as many numbers first differ by more than rel |x| + abs
// (their size if nowhere).
std::size_t firstApart(const std::vector<double> &x, const std::vector<double> &y, double rel, double abs) {
  for (std::size_t k = 0; k < x.size(); ++k)
    if (!(std::fabs(x[k] - y[k]) <= rel * std::fabs(x[k]) + abs)) return k;
  return x.size();
}

// Advection (problem 8, answer -1: 1 entering at y = 0 into 0) is linear,
// so its discrete solution does not depend on how the cells list their
// vertices: the same polynomial space on the same cells, with every
// integral exact. On tetrahedra and hexahedra at the orders of the grouped
// passes (4 to 8), the cells renumbered give the same steps and residuals
// and views holding the same points with the same values (each cell's
// sample points, taken in its own reference frame, come in another order).
TEST(MeshFiles, ALinearLawOnRenumberedTetrahedraAndHexahedraRunsAsTheGivenCells) {
  struct Case {
    bool hexahedra;
    int order;
  };
  for (const Case c : {Case{false, 4}, Case{false, 5}, Case{false, 8}, Case{true, 4}, Case{true, 7}}) {
    SCOPED_TRACE(std::string(c.hexahedra ? "hexahedra" : "tetrahedra") + " order " + std::to_string(c.order));
    ScratchDir given, again;
    writeFile(given / "c.msh", cubeCells(c.hexahedra, false));
    writeFile(again / "c.msh", cubeCells(c.hexahedra, true));
    writeFile(given / "answer.txt", "-1\n");
    const std::string args =
        "c.msh -problem 8 -order " + std::to_string(c.order) + " -cfl 0.2 -tend 0.03 -outputdt 0.03";
    const Result a = runProgram(given.path(), args, given / "answer.txt");
    const Result b = runProgram(again.path(), args, given / "answer.txt");
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    const std::vector<double> x = stepColumns(readFile(given / "DG.log"));
    const std::vector<double> y = stepColumns(readFile(again / "DG.log"));
    ASSERT_EQ(x.size(), y.size());
    ASSERT_GE(x.size(), 6u);
    EXPECT_EQ(firstApart(x, y, 1e-5, 0.0), x.size()) << "DG.log";
    for (const char *view : {"scalar-sample1function.pos", "scalar-sample2function.pos"}) {
      SCOPED_TRACE(view);
      const std::vector<double> p = sortedViewNumbers(readFile(given / view));
      const std::vector<double> q = sortedViewNumbers(readFile(again / view));
      ASSERT_EQ(p.size(), q.size());
      ASSERT_GT(p.size(), 1000u);
      // The last sample has the inflow well inside: values from 0 to about 1.
      if (std::string(view) == "scalar-sample2function.pos") {
        EXPECT_GT(p.back(), 0.5);
      }
      const std::size_t k = firstApart(p, q, 2e-6, 2e-6);
      EXPECT_EQ(k, p.size()) << "first apart: " << p[std::min(k, p.size() - 1)] << " and "
                             << q[std::min(k, p.size() - 1)];
    }
  }
}

}  // namespace

namespace {

using namespace e2e;

// A model mesh (MeshModel) is read, and a bad one stops the run, but nothing
// places vertices on it: hierarchical refinement splits the straight sides of
// the mesh with or without it. The run used to take it without a word, as if
// the refined boundary followed it; it now says the model changes nothing.
// The model here is a finer grid of the square, whose side midpoints are not
// those of the mesh: a model that moved new boundary vertices would show.
TEST(MeshFiles, AModelMeshChangesNothingAndTheRunSaysSo) {
  ScratchDir with, without;
  const std::string law =
      "Tend = 0.01;\nH_Refinement = 1;\nH_MaxLevelOfRefinement = 1;\nH_SamplePeriod = 0.005;\n"
      "SamplePeriodExportMesh = 1;\nRecoverSamplingPeriod = 0;\n"
      "Function {\n"
      "  PressureInit[] = 1.0;\n"
      "  DensityInit[] = $Y < 0.3 ? 1.0 : 2.0;\n"
      "  VelocityInit[] = Vector[0, 0, 0];\n"
      "  PressureBnd[] = 1.0;\n"
      "  DensityBnd[] = $Y < 0.3 ? 1.0 : 2.0;\n"
      "  VelocityBnd[] = Vector[0, 0, 0];\n"
      "}\n";
  for (const ScratchDir *d : {&with, &without}) makeMesh(*d / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
  makeMesh(with / "model.msh", "tri", 7, 7, 0, 1, 0, 1);
  writeFile(with / "run.par", "Mesh = \"square.msh\";\nMeshModel = \"model.msh\";\n" + law);
  writeFile(without / "run.par", "Mesh = \"square.msh\";\n" + law);
  const Result a = runProgram(with.path(), "run.par");
  const Result b = runProgram(without.path(), "run.par");
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_NE(find(a.out + a.err, "Warning: the model mesh model.msh (MeshModel) is read but changes nothing"),
            std::string::npos)
      << a.out << a.err;
  EXPECT_EQ(find(b.out + b.err, "MeshModel"), std::string::npos) << b.out << b.err;
  // The refinement before the run reached the sides (vertices in the middle
  // of coarse sides on x = 0 or x = 1, along the jump), and both runs
  // refined alike.
  ASSERT_TRUE(exists(with / "refined-0.msh"));
  const std::string snapshot = readFile(with / "refined-0.msh");
  EXPECT_EQ(snapshot, readFile(without / "refined-0.msh"));
  bool midSide = false;
  for (const Row &v : vertexRows(snapshot))
    midSide = midSide || ((v.x == 0.0 || v.x == 1.0) && std::fabs(v.y * 8 - std::round(v.y * 8)) < 1e-12 &&
                          std::fabs(v.y * 4 - std::round(v.y * 4)) > 0.25);
  EXPECT_TRUE(midSide);
}

// The sectioned reader passes over text outside its sections: an ".sms"
// file saved as ".msh" read as an empty mesh, and the message said only
// that. It now says what the file looks like and what to do.
TEST(MeshFiles, AnSmsFileUnderTheMshExtensionIsToldSo) {
  const std::string sms = "sms 2\n0 1 3 3 0\n1 0 0 0 0 0\n2 0 0 1 0 0\n3 0 0 0 1 0\n"
                          "5 1 1 2 0 0\n5 1 2 3 0 0\n5 1 3 1 0 0\n8 2 3 1 2 3 0\n";
  ScratchDir d;
  writeFile(d / "m.msh", sms);
  const Result r = runProgram(d.path(), "m.msh -problem 13 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the mesh file m.msh holds no elements (it begins with \"sms\", as a file "
                                "of the \".sms\" layout does: name it with the extension \".sms\")"),
            std::string::npos)
      << r.out << r.err;
  // Under its own extension it runs.
  writeFile(d / "m.sms", sms);
  const Result ok = runProgram(d.path(), "m.sms -problem 13 -tend 0.01 -outputdt -1");
  EXPECT_EQ(ok.status, 0) << ok.out << ok.err;
}

// A model mesh that cannot serve is refused as the model, under its own
// parameter-file name: a name without the mesh extensions is told to be
// written as MeshModel (not Mesh, which the file gives right), and a file
// that reads as nothing (empty, or text outside any section) is no model.
TEST(MeshFiles, AModelMeshThatCannotServeIsToldAsTheModel) {
  struct Case {
    const char *name;
    const char *model;  // the MeshModel's name
    const char *text;   // its file's text; none: no file
    const char *message;
  };
  const std::vector<Case> cases = {
      {"no extension", "model.geo", "Point(1) = {0, 0, 0};\n",
       "cannot read the model mesh model.geo (MeshModel) (mesh file names end in .msh or .sms: the "
       "MeshModel of the parameter file run.par names the file with its extension, as in MeshModel = "
       "\"model.geo.msh\";)"},
      {"absent", "absent.msh", nullptr, "cannot read the model mesh absent.msh (MeshModel): No such file"},
      {"empty", "model.msh", "", "the model mesh model.msh (MeshModel) holds no elements"},
      {"not a mesh", "model.msh", "Point(1) = {0, 0, 0};\n",
       "the model mesh model.msh (MeshModel) holds no elements"},
  };
  for (const Case &c : cases) {
    ScratchDir d;
    makeMesh(d / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (c.text) writeFile(d / c.model, c.text);
    writeFile(d / "run.par", std::string("Mesh = \"square.msh\";\nMeshModel = \"") + c.model +
                                 "\";\nTend = 0.01;\nFunction {\n  PressureInit[] = 1.0;\n"
                                 "  DensityInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n}\n");
    const Result r = runProgram(d.path(), "run.par");
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.message), std::string::npos) << c.name << ": " << r.out << r.err;
  }
}

}  // namespace
