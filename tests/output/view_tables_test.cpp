// Views of a cubic field and of its gradient at orders 2 and 3: the basis
// tables shared by the cells of a family, order and sample layout must give
// the field exactly at every written node of triangles, quadrilaterals,
// tetrahedra and hexahedra, in any order of use.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "DGSensor.h"
#include "GmshProcessor.h"
#include "views_fixture.h"

using namespace viewtest;

namespace {

// u = x^3 - 2 y^2 z + x y + 3 (in every space of order 3), z = 0 in 2-D
// where it reads x^3 + x y + 3 - 2 y^2 with the 2-D term below.
double cubic(double x, double y, double z, bool planar) {
  return x * x * x + x * y + 3.0 - 2.0 * y * y * (planar ? 1.0 : z);
}
// du/dx and du/dy + du/dz.
double cubicDx(double x, double y, double, bool) { return 3.0 * x * x + y; }
double cubicDyz(double x, double y, double z, bool planar) {
  return planar ? x - 4.0 * y : x - 4.0 * y * z - 2.0 * y * y;
}

class CubicField : public FieldEvaluator {
public:
  explicit CubicField(bool planar) : planar(planar) {}
  void eval(const mPoint &p, double, double *values) const override {
    values[0] = cubic(p.x(), p.y(), p.z(), planar);
  }
  int order() const override { return 3; }
  bool planar;
};

// Field 0 "u": u; field 1 "pair": 1 + du/dx and du/dy + du/dz - 2 (the
// gradient's path through the tables; the offsets keep every hand value
// below away from 0).
class GradLaw : public ViewLaw {
public:
  void getIthFieldOfInterest(int i, const mPoint &p, const double *U, const mVector *G,
                             double *out, double t) const override {
    if (i != 1) return ViewLaw::getIthFieldOfInterest(i, p, U, G, out, t);
    out[0] = 1.0 + G[0].x();
    out[1] = G[0].y() + G[0].z() - 2.0;
  }
};

struct CubicScene {
  DGAnalysis analysis;
  CubicScene(mMesh *mesh, int order, bool planar) {
    GlobalParamManager *ctx = GlobalParamManager::Instance();
    *ctx->parameters = DGParameters();
    ctx->law = new GradLaw;
    ctx->setMes(mesh);
    analysis.init(order, 0);
    CubicField field(planar);
    for (DGCell *c : analysis.cells) c->L2ProjInitial(&field);
  }
  ~CubicScene() { dgtest::clearContext(); }
};

class PlainSensor : public DGSensor {
public:
  PlainSensor() : DGSensor("plain", 1.0) {}
  void eval(DGAnalysis *, int, int, double) override {}
};

std::string exportView(DGAnalysis &analysis, int field, bool volume) {
  PlainSensor sensor;
  DGSensor::current = &sensor;
  GmshProcessor p;
  p.openFile("v.pos");
  if (volume)
    analysis.exportGmsh_Volume(p, "v", field);
  else
    analysis.exportGmsh(p, "v", field);
  p.closeFile();
  DGSensor::current = nullptr;
  return readFile("v.pos");
}

// Every node of every element of both views (u, then the gradient pair as
// two samples) holds the exact values at its written coordinates, to the
// six digits of the text: of the values, and of the coordinates (up to 5e-6
// each here, times slopes below 30).
void expectExactAtNodes(DGAnalysis &analysis, bool volume, bool planar, int nbElements,
                        const std::string &what) {
  const std::vector<View> u = parseViews(exportView(analysis, 0, volume));
  const std::vector<View> g = parseViews(exportView(analysis, 1, volume));
  ASSERT_EQ(u.size(), 1u);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(static_cast<int>(u[0].elements.size()), nbElements) << what;
  ASSERT_EQ(g[0].elements.size(), u[0].elements.size()) << what;
  auto near = [](double got, double want) { return std::abs(got - want) <= 6e-6 * std::abs(want) + 5e-4; };
  for (std::size_t e = 0; e < u[0].elements.size(); ++e) {
    const Element &a = u[0].elements[e], &b = g[0].elements[e];
    const int nodes = static_cast<int>(a.coords.size() / 3);
    ASSERT_EQ(static_cast<int>(a.values.size()), nodes) << what;
    ASSERT_EQ(static_cast<int>(b.values.size()), 2 * nodes) << what;
    for (int k = 0; k < nodes; ++k) {
      const double x = a.coords[3 * k], y = a.coords[3 * k + 1], z = a.coords[3 * k + 2];
      EXPECT_TRUE(near(a.values[k], cubic(x, y, z, planar)))
          << what << " element " << e << " node " << k << ": " << a.values[k];
      EXPECT_TRUE(near(b.values[k], 1.0 + cubicDx(x, y, z, planar)))
          << what << " element " << e << " node " << k << ": " << b.values[k];
      EXPECT_TRUE(near(b.values[nodes + k], cubicDyz(x, y, z, planar) - 2.0))
          << what << " element " << e << " node " << k << ": " << b.values[nodes + k];
    }
  }
}

mMesh *shiftedTet() {
  return tetrahedra({{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}}, {{0, 1, 2, 3}});
}

}  // namespace

TEST(ViewTables, CubicTetrahedronVolumeByteForByte) {
  TempDir dir;
  // By hand at the vertices (1,1,1), (2,1,1), (1,2,1), (1,1,2):
  //   u             = 3, 11, -2, 1
  //   1 + du/dx     = 5, 14, 6, 5
  //   du/dy + du/dz - 2 = (x - 4yz - 2y^2) - 2 = -7, -6, -17, -11
  const std::string xyz = "1,1,1,2,1,1,1,2,1,1,1,2";
  for (int order : {2, 3, 2}) {
    CubicScene scene(shiftedTet(), order, false);
    if (order == 2) {
      // The order's own table: a quadratic space holds 1 + x + 2y + 3z,
      // 7, 8, 9, 10 at the vertices.
      LinearField linear;
      scene.analysis.cells[0]->L2ProjInitial(&linear);
      EXPECT_EQ(exportView(scene.analysis, 0, true), "View \"v\" {\nSS (" + xyz + "){7,8,9,10};\n};\n");
      continue;
    }
    EXPECT_EQ(exportView(scene.analysis, 0, true), "View \"v\" {\nSS (" + xyz + "){3,11,-2,1};\n};\n");
    EXPECT_EQ(exportView(scene.analysis, 1, true),
              "View \"v\" {\nSS (" + xyz + "){5,14,6,5,-7,-6,-17,-11};\n};\n");
  }
}

TEST(ViewTables, CubicHexahedronVolumeAndSurface) {
  TempDir dir;
  CubicScene scene(unitHex(), 3, false);
  // First tetrahedron: centre, corner (0,0,1), face centre (0.5,0,0.5),
  // corner (1,0,1); by hand u = 3.125, 3, 3.125, 4, 1 + du/dx = 2.25, 1,
  // 1.75, 4 and du/dy + du/dz - 2 = (x - 4yz - 2y^2) - 2 = -3, -2, -1.5, -1.
  const std::string text = exportView(scene.analysis, 0, true);
  EXPECT_EQ(text.substr(0, text.find('\n', 12) + 1),
            "View \"v\" {\nSS (0.5,0.5,0.5,0,0,1,0.5,0,0.5,1,0,1){3.125,3,3.125,4};\n");
  const std::string grads = exportView(scene.analysis, 1, true);
  EXPECT_EQ(grads.substr(0, grads.find('\n', 12) + 1),
            "View \"v\" {\nSS (0.5,0.5,0.5,0,0,1,0.5,0,0.5,1,0,1){2.25,1,1.75,4,-3,-2,-1.5,-1};\n");
  expectExactAtNodes(scene.analysis, true, false, 24, "hexahedron volume");
  // Surface: 6 faces, 4 reference triangles each, cut in 3 (p + 1 - 2) = 6.
  expectExactAtNodes(scene.analysis, false, false, 6 * 4 * 36, "hexahedron surface");
}

TEST(ViewTables, CubicTetrahedronSurface) {
  TempDir dir;
  CubicScene scene(shiftedTet(), 3, false);
  expectExactAtNodes(scene.analysis, false, false, 4 * 36, "tetrahedron surface");
}

TEST(ViewTables, CubicTrianglesAndQuadrilateralsAtTwoOrders) {
  TempDir dir;
  // Parallelograms (affine cells), two elements each: the second cell reads
  // the table the first one made.
  struct Case {
    bool quads;
    int order;
    int perElement;  // 3 (p - 1) divisions per reference triangle, squared
  } cases[] = {{false, 3, 36}, {true, 3, 4 * 36}, {false, 2, 9}, {true, 2, 4 * 9}, {false, 3, 36}};
  for (const Case &c : cases) {
    mMesh *mesh = c.quads ? triangles({{0, 0}, {1, 0}, {1.5, 1}, {0.5, 1}, {2, 0}, {2.5, 1}},
                                      {{0, 1, 2, 3}, {1, 4, 5, 2}})
                          : triangles({{0, 0}, {2, 0}, {2.5, 1.5}, {0.5, 1.5}}, {{0, 1, 2}, {0, 2, 3}});
    CubicScene scene(mesh, c.order, true);
    const std::string what = std::string(c.quads ? "quadrilaterals" : "triangles") + " order " +
                             std::to_string(c.order);
    if (c.order == 3) {
      expectExactAtNodes(scene.analysis, false, true, 2 * c.perElement, what);
    } else {
      // Order 2 cannot hold the cubic: only the count and a linear field's
      // values are fixed; project one and check it.
      LinearField linear;
      for (DGCell *cell : scene.analysis.cells) cell->L2ProjInitial(&linear);
      const std::vector<View> v = parseViews(exportView(scene.analysis, 0, false));
      ASSERT_EQ(v.size(), 1u);
      EXPECT_EQ(static_cast<int>(v[0].elements.size()), 2 * c.perElement) << what;
      for (const Element &e : v[0].elements)
        for (int k = 0; k < 3; ++k) {
          const double want = viewtest::linear(e.coords[3 * k], e.coords[3 * k + 1], 0.0);
          EXPECT_NEAR(e.values[k], want, 6e-6 * std::abs(want)) << what;
        }
    }
  }
}

TEST(ViewTables, CubicTetrahedraSurfaceAtOrderEightPastTheKeptTables) {
  // The unit cube in 2 x 2 x 2 small cubes of six tetrahedra each: 48
  // boundary faces at order 8 (21 divisions, 253 nodes each). The basis
  // kept per face runs out after 25 of them; the others evaluate it at their
  // nodes afresh. Every node of both views holds the cubic and its gradient.
  std::vector<mPoint> pts;
  for (int k = 0; k <= 2; ++k)
    for (int j = 0; j <= 2; ++j)
      for (int i = 0; i <= 2; ++i) pts.emplace_back(0.5 * i, 0.5 * j, 0.5 * k);
  auto at = [](int i, int j, int k) { return i + 3 * j + 9 * k; };
  std::vector<std::vector<int>> tets;
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i)
        for (const auto &p : perms) {
          // The path from the small cube's lowest corner to its highest, one
          // axis at a time in the order p.
          int c[3] = {i, j, k};
          std::vector<int> t{at(c[0], c[1], c[2])};
          for (int a : p) {
            ++c[a];
            t.push_back(at(c[0], c[1], c[2]));
          }
          const mPoint &a = pts[t[0]], &b = pts[t[1]], &d = pts[t[2]], &e = pts[t[3]];
          const double det = (b.x() - a.x()) * ((d.y() - a.y()) * (e.z() - a.z()) - (d.z() - a.z()) * (e.y() - a.y())) -
                             (b.y() - a.y()) * ((d.x() - a.x()) * (e.z() - a.z()) - (d.z() - a.z()) * (e.x() - a.x())) +
                             (b.z() - a.z()) * ((d.x() - a.x()) * (e.y() - a.y()) - (d.y() - a.y()) * (e.x() - a.x()));
          if (det < 0) std::swap(t[2], t[3]);
          tets.push_back(t);
        }
  TempDir dir;
  CubicScene scene(tetrahedra(pts, tets), 8, false);
  expectExactAtNodes(scene.analysis, false, false, 48 * 21 * 21, "48 tetrahedra at order 8");
}

TEST(ViewTables, HexahedronSurfaceAtOrderEightShowsTheCoefficientsHeldAtEachView) {
  // At order 8 one face's basis tables (2.9 million numbers) leave room for
  // the first face alone: for a field without gradients the other five take
  // their nodes' values from the cell's coefficients, kept from one view to
  // the next while those stay the same. Each view must show what the cell
  // holds when it is written: the cubic, then 1 + x + 2y + 3z (twice), then
  // the cubic again (with the gradients' view too).
  TempDir dir;
  CubicScene scene(unitHex(), 8, false);
  auto *law = static_cast<ViewLaw *>(GlobalParamManager::Instance()->law);
  // 6 faces, 4 reference triangles each, cut in 3 (8 + 1 - 2) = 21.
  const int triangles = 6 * 4 * 21 * 21;
  auto wrongNodes = [&](double (*want)(double, double, double)) {
    const std::vector<View> u = parseViews(exportView(scene.analysis, 0, false));
    EXPECT_EQ(u.size(), 1u);
    if (u.size() != 1u) return -1;
    EXPECT_EQ(static_cast<int>(u[0].elements.size()), triangles);
    int wrong = 0;
    for (const Element &e : u[0].elements)
      for (std::size_t k = 0; k < e.values.size(); ++k) {
        const double w = want(e.coords[3 * k], e.coords[3 * k + 1], e.coords[3 * k + 2]);
        if (!(std::abs(e.values[k] - w) <= 6e-6 * std::abs(w) + 5e-4)) ++wrong;
      }
    return wrong;
  };
  auto cubic3 = [](double x, double y, double z) { return cubic(x, y, z, false); };
  law->readsGradients = false;
  EXPECT_EQ(wrongNodes(cubic3), 0);
  LinearField linearField;
  scene.analysis.cells[0]->L2ProjInitial(&linearField);
  EXPECT_EQ(wrongNodes(linear), 0);
  EXPECT_EQ(wrongNodes(linear), 0);
  CubicField cubicField(false);
  scene.analysis.cells[0]->L2ProjInitial(&cubicField);
  EXPECT_EQ(wrongNodes(cubic3), 0);
  law->readsGradients = true;
  expectExactAtNodes(scene.analysis, false, false, triangles, "cubic with its gradients");
}
