// EnSight 6 geometry text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../output/ensight_reader.h"
#include "files_helpers.h"
#include "mFace.h"
#include "mHex.h"
#include "mPrism.h"
#include "mesh_fixtures.h"

namespace {

using namespace KORA;
using namespace filestest;

class FilesEnsight : public InTempDir {};

const char* kHeader = "blbabl\n blbabl\n node id given\n element id given\n coordinate\n";

TEST_F(FilesEnsight, TrianglesAndQuadrilateralsInTheirBlocks) {
  mMesh m(1);
  gEntity* g = m.getGEntity(1, 2);
  m.createVertex(1, 0, 0, 0, g);
  m.createVertex(2, 0.5, 0, 0, g);
  m.createVertex(3, 0.5, 1, 0, g);
  m.createVertex(4, 0, 1, -12345.678, g);
  m.createFaceWithVertices(1, 2, 3, g);
  m.createFaceWithVertices(1, 2, 3, 4, g);
  KORA_Util::Instance()->exportEnsightFile("mesh.geo", &m, true);
  const std::string text = readFile("mesh.geo");
  // Vertex keys 4289383, 5335290, 5554746 and 68078301 for the ids 1 to 4
  // go to the buckets 3, 0, 6 and 1 of the 10 vertex buckets. Ids in eight
  // columns, coordinates in twelve with five decimals; element ids count the
  // elements of the file from 1.
  EXPECT_EQ(text, std::string(kHeader) +
                      "       4\n"
                      "       2 5.00000e-01 0.00000e+00 0.00000e+00\n"
                      "       4 0.00000e+00 1.00000e+00-1.23457e+04\n"
                      "       1 0.00000e+00 0.00000e+00 0.00000e+00\n"
                      "       3 5.00000e-01 1.00000e+00 0.00000e+00\n"
                      "part 1\n"
                      "mesh\n"
                      "tria3\n"
                      "       1\n"
                      "       1       1       2       3\n"
                      "quad4\n"
                      "       1\n"
                      "       2       1       2       3       4\n");
}

TEST_F(FilesEnsight, MissingBlocksAreNotWritten) {
  mMesh m(1);
  gEntity* g = m.getGEntity(1, 2);
  m.createVertex(1, 0, 0, 0, g);
  m.createVertex(2, 1, 0, 0, g);
  m.createVertex(3, 0, 1, 0, g);
  KORA_Util::Instance()->exportEnsightFile("points.geo", &m, false);
  // The walk order of the ids 1 to 3 (buckets 3, 0 and 6); no element, no part.
  const std::string vertices = std::string(kHeader) +
                               "       3\n"
                               "       2 1.00000e+00 0.00000e+00 0.00000e+00\n"
                               "       1 0.00000e+00 0.00000e+00 0.00000e+00\n"
                               "       3 0.00000e+00 1.00000e+00 0.00000e+00\n";
  EXPECT_EQ(readFile("points.geo"), vertices);
  m.createFaceWithVertices(1, 2, 3, g);
  KORA_Util::Instance()->exportEnsightFile("tri.geo", &m, false);
  EXPECT_EQ(readFile("tri.geo"),
            vertices + "part 1\nmesh\ntria3\n       1\n       1       1       2       3\n");
}

// Regions of every kind through the element list: blocks in the format's
// type order with their counts, each element's nodes in its own vertex order,
// and a reader that follows the counts finds every element and node.
TEST_F(FilesEnsight, VolumeElementsInTypeBlocksReadBack) {
  meshtest::TwoTets tets;
  mMesh& m = tets.mesh;
  gEntity* g = tets.region;
  // A unit hexahedron, a prism beside it, and two vertices of extreme height.
  const double hexPoints[8][3] = {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0},
                                  {2, 0, 1}, {3, 0, 1}, {3, 1, 1}, {2, 1, 1}};
  for (int i = 0; i < 8; ++i) m.createVertex(10 + i, hexPoints[i][0], hexPoints[i][1], hexPoints[i][2], g);
  m.createVertex(20, 4, 0, 0, g);
  m.createVertex(21, 4, 0, 1, g);
  m.createVertex(22, 2.5, 0.5, 1.0e-200, g);  // beyond the two-digit exponent: written as 0
  m.createVertex(23, 2.5, 0.5, -3.0e150, g);  // the largest twelve columns hold
  mEntity* hex = m.createHexWithVertices(10, 11, 12, 13, 14, 15, 16, 17, g);
  mEntity* prism = m.createPrismWithVertices(11, 20, 12, 15, 21, 16, g);
  mEntity* other = m.getVertex(22);
  std::vector<mEntity*> given = {hex, tets.t2, other, prism, nullptr, tets.t1};
  KORA_Util::Instance()->exportEnsightFile("volume.geo", &m, given);

  ensight6::Geometry geo;
  ASSERT_NO_THROW(geo = ensight6::readGeometry("volume.geo"));
  ASSERT_EQ(geo.nodes.size(), 17u);
  ASSERT_EQ(geo.parts.size(), 1u);
  EXPECT_EQ(geo.parts[0].number, 1);
  const std::vector<ensight6::Block>& blocks = geo.parts[0].blocks;
  ASSERT_EQ(blocks.size(), 3u);
  const struct {
    const char* type;
    std::vector<mEntity*> elements;
  } expected[] = {{"tetra4", {tets.t2, tets.t1}}, {"penta6", {prism}}, {"hexa8", {hex}}};
  int id = 1;
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(expected[b].type);
    EXPECT_EQ(blocks[b].type, expected[b].type);
    ASSERT_EQ(blocks[b].nodes.size(), expected[b].elements.size());
    for (std::size_t e = 0; e < blocks[b].nodes.size(); ++e) {
      EXPECT_EQ(blocks[b].ids[e], id++);
      mEntity* element = expected[b].elements[e];
      ASSERT_EQ(blocks[b].nodes[e].size(), static_cast<std::size_t>(element->size(0)));
      for (int k = 0; k < element->size(0); ++k) {
        const mPoint p = static_cast<mVertex*>(element->get(0, k))->point();
        const ensight6::Node& n = geo.nodes[blocks[b].nodes[e][k]];
        EXPECT_EQ(n.id, element->get(0, k)->getId());
        EXPECT_DOUBLE_EQ(n.x, p(0));
        EXPECT_DOUBLE_EQ(n.y, p(1));
        EXPECT_DOUBLE_EQ(n.z, p(2));
      }
    }
  }
  for (const ensight6::Node& n : geo.nodes) {
    if (n.id == 22) {
      EXPECT_EQ(n.z, 0.0);
    } else if (n.id == 23) {
      EXPECT_EQ(n.z, -9.99999e99);
    }
  }
  // The mesh form writes faces only: this mesh has none, so no part.
  KORA_Util::Instance()->exportEnsightFile("faces.geo", &m, false);
  ASSERT_NO_THROW(geo = ensight6::readGeometry("faces.geo"));
  EXPECT_EQ(geo.nodes.size(), 17u);
  EXPECT_TRUE(geo.parts.empty());
}

// Vertex ids from 100000000 on do not fit the format's eight columns (a long
// adaptive run reaches them: new vertices never reuse an id); they ran into
// the coordinates and into one another ("       1123456785123456789..."), a
// file no reader takes. Such a mesh is written with "node id assign", its
// elements naming their vertices by place; ids up to 99999999 are given.
// So are ids below 1 (a mesh file numbered from 0, or with negative numbers,
// which the mesh reader takes): readers of the format place a given vertex
// by its id counted from 1, so 0 and -2 fell before the first vertex.
// Read back, the two triangles are those of the unit square (area 1).
TEST_F(FilesEnsight, VertexIdsBeyondEightColumnsAreNamedByPlace) {
  const struct {
    int first;  // the square's corners have the ids first to first + 3
    const char* mode;
  } cases[] = {{99999996, "given"}, {99999997, "assign"}, {123456780, "assign"},
               {1, "given"},        {0, "assign"},        {-2, "assign"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    mMesh m(1);
    gEntity* g = m.getGEntity(1, 2);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) m.createVertex(c.first + i, corners[i][0], corners[i][1], 0, g);
    mEntity* t1 = m.createFaceWithVertices(c.first, c.first + 1, c.first + 2, g);
    mEntity* t2 = m.createFaceWithVertices(c.first, c.first + 2, c.first + 3, g);
    KORA_Util::Instance()->exportEnsightFile("ids.geo", &m, std::vector<mEntity*>{t1, t2});
    const std::string text = readFile("ids.geo");
    EXPECT_NE(text.find(std::string("\n node id ") + c.mode + "\n element id given\n"), std::string::npos)
        << text;
    ensight6::Geometry geo;
    ASSERT_NO_THROW(geo = ensight6::readGeometry("ids.geo")) << text;
    ASSERT_EQ(geo.nodes.size(), 4u);
    ASSERT_EQ(geo.parts.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks.size(), 1u);
    const ensight6::Block& tris = geo.parts[0].blocks[0];
    ASSERT_EQ(tris.nodes.size(), 2u);
    double area = 0;
    mEntity* const elements[2] = {t1, t2};
    for (int e = 0; e < 2; ++e) {
      ASSERT_EQ(tris.nodes[e].size(), 3u);
      const ensight6::Node* n[3];
      for (int k = 0; k < 3; ++k) {
        n[k] = &geo.nodes[tris.nodes[e][k]];
        const mPoint p = static_cast<mVertex*>(elements[e]->get(0, k))->point();
        EXPECT_EQ(n[k]->x, p(0));
        EXPECT_EQ(n[k]->y, p(1));
      }
      area += 0.5 * ((n[1]->x - n[0]->x) * (n[2]->y - n[0]->y) - (n[2]->x - n[0]->x) * (n[1]->y - n[0]->y));
    }
    EXPECT_EQ(area, 1.0);
  }
}

// A prism numbered left-handed (its first triangle turning clockwise seen
// from the other, or the top triangle listed first) is written mirrored back:
// read back, it has its exact volume with the format's sign (triangle 0 1 2
// turning counter-clockwise seen from 3 4 5), its nodes are its own, and
// nodes k and k + 3 still end one lateral edge.
TEST_F(FilesEnsight, PrismsAreWrittenPositivelyOriented) {
  // Base triangle (0,0,0) (1,0,0) (0,1,0), the top shifted by (0.5, 0.25, 1):
  // volume 1/2 whatever the shear.
  const double bottom[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const double top[3][3] = {{0.5, 0.25, 1}, {1.5, 0.25, 1}, {0.5, 1.25, 1}};
  const struct {
    const char* name;
    int order[6];  // corners 0-2 of the bottom, 3-5 of the top, as the mesh lists them
  } cases[] = {{"as is", {0, 1, 2, 3, 4, 5}},
               {"clockwise", {0, 2, 1, 3, 5, 4}},
               {"top first", {3, 4, 5, 0, 1, 2}},
               {"top first, clockwise", {3, 5, 4, 0, 2, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mMesh m(1);
    gEntity* g = m.getGEntity(1, 3);
    for (int i = 0; i < 6; ++i) {
      const int corner = c.order[i];
      const double* p = corner < 3 ? bottom[corner] : top[corner - 3];
      m.createVertex(i + 1, p[0], p[1], p[2], g);
    }
    mEntity* prism = m.createPrismWithVertices(1, 2, 3, 4, 5, 6, g);
    KORA_Util::Instance()->exportEnsightFile("prism.geo", &m, std::vector<mEntity*>{prism});
    ensight6::Geometry geo;
    ASSERT_NO_THROW(geo = ensight6::readGeometry("prism.geo"));
    ASSERT_EQ(geo.parts.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks[0].type, "penta6");
    const std::vector<int>& nodes = geo.parts[0].blocks[0].nodes.at(0);
    std::vector<int> ids;
    for (int n : nodes) ids.push_back(geo.nodes[n].id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The lateral edges of this prism are all (0.5, 0.25, 1) up or down.
    for (int k = 0; k < 3; ++k) {
      const ensight6::Node &a = geo.nodes[nodes[k]], &b = geo.nodes[nodes[k + 3]];
      EXPECT_EQ(std::fabs(b.x - a.x), 0.5) << k;
      EXPECT_EQ(std::fabs(b.y - a.y), 0.25) << k;
      EXPECT_EQ(std::fabs(b.z - a.z), 1.0) << k;
    }
    // Three tetrahedra of the prism, each positive in the format's order.
    auto tet = [&](int a, int b, int cc, int d) {
      const ensight6::Node &p = geo.nodes[nodes[a]], &q = geo.nodes[nodes[b]], &r = geo.nodes[nodes[cc]],
                           &s = geo.nodes[nodes[d]];
      const double u[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, v[3] = {r.x - p.x, r.y - p.y, r.z - p.z},
                   w[3] = {s.x - p.x, s.y - p.y, s.z - p.z};
      return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
              u[2] * (v[0] * w[1] - v[1] * w[0])) / 6.0;
    };
    EXPECT_DOUBLE_EQ(tet(0, 1, 2, 3) + tet(1, 2, 3, 4) + tet(2, 3, 4, 5), 0.5);
  }
}

TEST_F(FilesEnsight, AFileThatCannotBeCreatedIsReported) {
  mMesh m(1);
  bool thrown = false;
  const std::string printed = meshtest::expectMeshException(
      [&] { KORA_Util::Instance()->exportEnsightFile("no/dir/mesh.geo", &m, false); }, &thrown);
  EXPECT_TRUE(thrown);
  EXPECT_NE(printed.find("cannot open the EnSight geometry file no/dir/mesh.geo"),
            std::string::npos);
}

}  // namespace
