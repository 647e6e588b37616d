// Meshes whose file gives no record for the sides of the domain (a Gmsh mesh
// with a physical volume or surface only): the sides of a single element are
// the domain's boundary all the same, and the remeshing keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ConformalAdapter.h"
#include "KORA_MeshFiles.h"
#include "driver_fixtures.h"

using namespace drivertest;

namespace {

// The unit square in four triangles round its centre, on the area of id 7,
// with no line records.
const char* const kSquare =
    "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0.5 0\n$ENDNOD\n"
    "$ELM\n4\n1 2 7 7 3 1 2 5\n2 2 7 7 3 2 3 5\n3 2 7 7 3 3 4 5\n4 2 7 7 3 4 1 5\n$ENDELM\n";

// The unit cube in five tetrahedra (four corners of volume 1/6 and the
// middle one of 1/3), on the volume of id 7, with no face records; `faces`
// adds face records (tag 11) before the elements.
std::string cube(const std::string& faces = "", int nbFaces = 0) {
  return "$NOD\n8\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n$ENDNOD\n"
         "$ELM\n" + std::to_string(5 + nbFaces) + "\n" + faces +
         "11 4 7 7 4 1 2 4 5\n12 4 7 7 4 3 4 2 7\n13 4 7 7 4 6 2 5 7\n14 4 7 7 4 8 5 4 7\n"
         "15 4 7 7 4 2 4 5 7\n$ENDELM\n";
}

// Every side: its model level and id against the elements on it.
struct Sides {
  int boundary = 0, inner = 0, wrong = 0;
};
Sides sidesOf(pMesh m, int dim, int boundaryId) {
  Sides s;
  auto visit = [&](pEntity e, int users) {
    const pGEntity g = EN_whatIn(e);
    const bool onBoundary = users == 1 && GEN_type(g) == dim - 1 && GEN_tag(g) == boundaryId;
    const bool inside = users == 2 && GEN_type(g) == dim;
    (users == 1 ? s.boundary : s.inner) += 1;
    if (!onBoundary && !inside) ++s.wrong;
  };
  if (dim == 3) {
    FIter it = M_faceIter(m);
    while (pFace f = FIter_next(it)) visit(f, (F_region(f, 0) ? 1 : 0) + (F_region(f, 1) ? 1 : 0));
    FIter_delete(it);
  } else {
    EIter it = M_edgeIter(m);
    while (pEdge e = EIter_next(it)) visit(e, E_numFaces(e));
    EIter_delete(it);
  }
  return s;
}

TEST(UnrecordedBoundary, SidesOfOneElementGoOntoABoundaryOfTheirElementsId) {
  // Two of the cube's twelve hull triangles recorded (tag 11), both on the
  // face z = 0: they keep their entity.
  LoadedMesh mesh(cube("1 2 11 11 3 1 2 4\n2 2 11 11 3 2 3 4\n", 2));
  pMesh m = mesh.m;
  ASSERT_EQ(mesh.dim, 3);
  EXPECT_EQ(classifyUnrecordedBoundary(static_cast<mMesh*>(m)), 10);
  int recorded = 0, moved = 0, inner = 0;
  FIter it = M_faceIter(m);
  while (pFace f = FIter_next(it)) {
    const int users = (F_region(f, 0) ? 1 : 0) + (F_region(f, 1) ? 1 : 0);
    const pGEntity g = EN_whatIn(f);
    if (users == 2) {
      ++inner;
      EXPECT_EQ(GEN_type(g), 3);
      EXPECT_EQ(GEN_tag(g), 7);
    } else if (GEN_tag(g) == 11) {
      ++recorded;
      EXPECT_EQ(GEN_type(g), 2);
    } else {
      ++moved;
      EXPECT_EQ(GEN_type(g), 2);
      EXPECT_EQ(GEN_tag(g), 7);
    }
  }
  FIter_delete(it);
  EXPECT_EQ(recorded, 2);
  EXPECT_EQ(moved, 10);
  EXPECT_EQ(inner, 4);
  // All eight vertices and the eighteen hull edges lie on the boundary; the
  // middle tetrahedron's edges are the hull's face diagonals.
  VIter vi = M_vertexIter(m);
  while (pVertex v = VIter_next(vi)) EXPECT_LE(V_whatInType(v), 2);
  VIter_delete(vi);
  EIter ei = M_edgeIter(m);
  while (pEdge e = EIter_next(ei)) EXPECT_LE(E_whatInType(e), 2);
  EIter_delete(ei);
  // Nothing left to move.
  EXPECT_EQ(classifyUnrecordedBoundary(static_cast<mMesh*>(m)), 0);
}

// Remeshed to a finer and to a coarser size than the fixture's, the square
// and the cube keep their area or volume and their hull to round-off, and
// every side lies between one element (on the boundary, with the tag 7 it
// had) or two (inside). Without the boundary the coarsening emptied the cube
// and cut the square's corners.
TEST(UnrecordedBoundary, RemeshingKeepsTheDomain) {
  struct Case {
    const char* name;
    std::string text;
    double h;
    double hull;  // perimeter or surface
  };
  const Case cases[] = {
      {"square finer", kSquare, 0.3, 4.0},
      {"square coarser", kSquare, 3.0, 4.0},
      {"cube finer", cube(), 0.4, 6.0},
      {"cube coarser", cube(), 3.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedMesh mesh(c.text);
    const ModelPlanes planes(mesh.m);
    metricField field(mesh.m);
    VIter it = M_vertexIter(mesh.m);
    while (pVertex v = VIter_next(it)) field.setSize(v, c.h);
    VIter_delete(it);
    Changes changes;
    {
      ConformalAdapter driver(mesh.m, &field, 0, 0);
      driver.keepDomain = 1;
      driver.setCallback(&Changes::record, &changes);
      testing::internal::CaptureStdout();
      driver.run_2(5, 0, nullptr);
      testing::internal::GetCapturedStdout();
    }
    const int elements = mesh.dim == 3 ? M_numRegions(mesh.m) : M_numFaces(mesh.m);
    EXPECT_GT(elements, 0);
    const MeshReport r = inspect(mesh.m, mesh.dim, planes);
    EXPECT_EQ(r.inverted, 0);
    EXPECT_EQ(r.badFaceUses, 0);
    EXPECT_NEAR(r.volume, 1.0, 1e-12);
    EXPECT_NEAR(r.boundary, c.hull, 1e-12);
    const Sides s = sidesOf(mesh.m, mesh.dim, 7);
    EXPECT_EQ(s.wrong, 0);
    EXPECT_GT(s.boundary, 0);
    for (const auto& ch : changes.list) EXPECT_NEAR(ch.after, ch.before, 1e-12) << "kind " << ch.kind;
  }
}

}  // namespace
