// Views of the solution over faces and volume elements: byte-exact text for
// tiny meshes, sub-triangle counts by order, and the linear field found at
// every written node.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "DGSensor.h"
#include "GmshProcessor.h"
#include "views_fixture.h"

using namespace viewtest;

namespace {

class PlainSensor : public DGSensor {
public:
  PlainSensor() : DGSensor("plain", 1.0) {}
  void eval(DGAnalysis *, int, int, double) override {}
};

enum Which { FACES, VOLUME };

// Writes the view of field `field` of a plain sensor into "v.pos" and
// returns the file's text.
std::string exportView(DGAnalysis &analysis, int field, Which which, const char *viewName = "v") {
  PlainSensor sensor;
  DGSensor::current = &sensor;
  GmshProcessor p;
  p.openFile("v.pos");
  if (which == FACES)
    analysis.exportGmsh(p, viewName, field);
  else
    analysis.exportGmsh_Volume(p, viewName, field);
  p.closeFile();
  DGSensor::current = nullptr;
  return readFile("v.pos");
}

std::string view(const std::string &name, const std::string &body) {
  return "View \"" + name + "\" {\n" + body + "};\n";
}

// Every node of every element carries the linear field (component c scaled
// by factor) at its coordinates.
void expectLinearAtNodes(const View &v, int components, const double *factors, int samples = 1) {
  for (const Element &e : v.elements) {
    const int nodes = static_cast<int>(e.coords.size() / 3);
    ASSERT_EQ(static_cast<int>(e.values.size()), nodes * components * samples);
    for (int s = 0; s < samples; ++s)
      for (int k = 0; k < nodes; ++k)
        for (int c = 0; c < components; ++c) {
          const double want = factors[s * components + c] *
                              linear(e.coords[3 * k], e.coords[3 * k + 1], e.coords[3 * k + 2]);
          // Six significant digits in the text.
          const int at = samples > 1 ? s * nodes + k : k * components + c;
          EXPECT_NEAR(e.values[at], want, 2e-5 * std::abs(want) + 1e-9);
        }
  }
}

double tetVolume(const std::vector<double> &c) {
  const double a[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
  const double b[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
  const double d[3] = {c[9] - c[0], c[10] - c[1], c[11] - c[2]};
  return std::abs(a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                  a[2] * (b[0] * d[1] - b[1] * d[0])) /
         6.0;
}

}  // namespace

TEST(GmshFaceExport, OneOrderOneTriangleByteForByte) {
  TempDir dir;
  // u = 1 + x + 2y is 1, 3 and 3 at the vertices (0,0), (2,0), (0,1). The single
  // sub-triangle has the reference nodes (0,1), (0,0), (1,0): vertices 3, 1, 2.
  Scene scene(triangles({{0, 0}, {2, 0}, {0, 1}}, {{0, 1, 2}}), 1);
  scene.analysis.cells[0]->setTag(2);
  const std::string xyz = "0,1,0,0,0,0,2,0,0";
  struct Case {
    int field;
    std::string body;
  } cases[] = {
      {0, "ST (" + xyz + "){3,1,3};\n"},
      {1, "ST (" + xyz + "){3,1,3,30,10,30};\n"},  // two samples
      {2, "VT (" + xyz + "){3,6,9,1,2,3,3,6,9};\n"},
      {3, ""},                                       // four components: nothing
      {4, "ST (" + xyz + "){0,0,0};\n"},             // errest without estimator
      {5, "ST (" + xyz + "){2,2,2};\n"},             // tag: the local time level
      {6, "ST (" + xyz + "){0,0,0};\n"},             // a field that writes nothing
  };
  for (const Case &c : cases)
    EXPECT_EQ(exportView(scene.analysis, c.field, FACES, "name"), view("name", c.body)) << c.field;
}

TEST(GmshFaceExport, ErrestIsRecomputedOncePerView) {
  TempDir dir;
  Scene scene(triangles({{0, 0}, {2, 0}, {0, 1}}, {{0, 1, 2}}), 1);
  auto *est = new FiveEstimator;
  GlobalParamManager::Instance()->estimator = est;
  const std::string xyz = "0,1,0,0,0,0,2,0,0";
  EXPECT_EQ(exportView(scene.analysis, 4, FACES), view("v", "ST (" + xyz + "){5,5,5};\n"));
  EXPECT_EQ(est->calls, 3);  // one call per leaf edge
  exportView(scene.analysis, 4, FACES);
  EXPECT_EQ(est->calls, 6);
  exportView(scene.analysis, 0, FACES);  // other fields leave the indicators alone
  EXPECT_EQ(est->calls, 6);
}

TEST(GmshFaceExport, OrderOneQuadrilateralIsFourTrianglesByteForByte) {
  TempDir dir;
  // [0,2] x [0,1]; u is 1, 3, 5, 3 at the corners and 3 at the centre (1, 0.5).
  Scene scene(triangles({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, {{0, 1, 2, 3}}), 1);
  const std::string body =
      "ST (0,1,0,0,0,0,1,0.5,0){3,1,3};\n"   // side u = -1
      "ST (2,1,0,0,1,0,1,0.5,0){5,3,3};\n"   // side v = 1
      "ST (2,0,0,2,1,0,1,0.5,0){3,5,3};\n"   // side u = 1
      "ST (2,0,0,0,0,0,1,0.5,0){3,1,3};\n";  // side v = -1
  EXPECT_EQ(exportView(scene.analysis, 0, FACES), view("v", body));
}

TEST(GmshFaceExport, SubTriangleCountsAndTheFieldAtEveryNode) {
  TempDir dir;
  struct Case {
    bool quads;
    int order;
    int perElement;
  } cases[] = {{false, 0, 1}, {false, 1, 1}, {false, 2, 9}, {false, 3, 36},
               {true, 0, 4},  {true, 1, 4},  {true, 2, 36}, {true, 3, 144}};
  for (const Case &c : cases) {
    // Slanted meshes of two elements (parallelograms, so that the straight
    // sub-triangles cover each element exactly).
    mMesh *mesh = c.quads ? triangles({{0, 0}, {1, 0}, {1.5, 1}, {0.5, 1}, {2, 0}, {2.5, 1}},
                                      {{0, 1, 2, 3}, {1, 4, 5, 2}})
                          : triangles({{0, 0}, {2, 0}, {2.5, 1.5}, {0.5, 1.5}}, {{0, 1, 2}, {0, 2, 3}});
    Scene scene(mesh, c.order);
    double area = 0.0;
    for (DGCell *cell : scene.analysis.cells) area += cell->Volume();
    const std::vector<View> views = parseViews(exportView(scene.analysis, 0, FACES));
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(static_cast<int>(views[0].elements.size()), 2 * c.perElement)
        << (c.quads ? "quads" : "triangles") << " order " << c.order;
    double sum = 0.0;
    for (const Element &e : views[0].elements) {
      EXPECT_EQ(e.kind, "ST");
      sum += triangleArea(e.coords);
    }
    EXPECT_NEAR(sum, area, 1e-4 * area);
    if (c.order == 0) {  // the cell mean at every node
      for (const Element &e : views[0].elements) {
        EXPECT_EQ(e.values[0], e.values[1]);
        EXPECT_EQ(e.values[0], e.values[2]);
      }
      continue;
    }
    const double one[1] = {1.0};
    expectLinearAtNodes(views[0], 1, one);
    // Two components: two samples of three values each.
    const std::vector<View> pairs = parseViews(exportView(scene.analysis, 1, FACES));
    const double pairFactors[2] = {1.0, 10.0};
    expectLinearAtNodes(pairs[0], 1, pairFactors, 2);
    // Three components: a vector per node.
    const std::vector<View> vecs = parseViews(exportView(scene.analysis, 2, FACES));
    const double vecFactors[3] = {1.0, 2.0, 3.0};
    for (const Element &e : vecs[0].elements) EXPECT_EQ(e.kind, "VT");
    expectLinearAtNodes(vecs[0], 3, vecFactors);
  }
}

TEST(GmshFaceExport, ThreeDimensionsWritesTheSurface) {
  TempDir dir;
  // Two tetrahedra sharing the face (1, 2, 3).
  const std::vector<mPoint> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  Scene scene(tetrahedra(pts, {{0, 1, 2, 3}, {1, 2, 3, 4}}), 1);
  ASSERT_EQ(scene.analysis.cells.size(), 2u);
  mMesh *mesh = Scene::mesh();
  mEntity *shared = mesh->getTri(mesh->getVertex(2), mesh->getVertex(3), mesh->getVertex(4));
  ASSERT_NE(shared, nullptr);
  ASSERT_NE(shared->getClassification()->getLevel(), 2);

  const double one[1] = {1.0};
  std::vector<View> views = parseViews(exportView(scene.analysis, 0, FACES));
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].elements.size(), 6u);  // the shared face is inside
  expectLinearAtNodes(views[0], 1, one);
  for (const Element &e : views[0].elements)
    for (int k = 0; k < 3; ++k) {  // every node is a vertex of the mesh
      double best = 1e9;
      for (const mPoint &p : pts)
        best = std::min(best, std::abs(e.coords[3 * k] - p.x()) + std::abs(e.coords[3 * k + 1] - p.y()) +
                                  std::abs(e.coords[3 * k + 2] - p.z()));
      EXPECT_LT(best, 1e-5);
    }

  // On a model face it is written, although two regions share it.
  shared->classify(mesh->getGEntity(7, 2));
  views = parseViews(exportView(scene.analysis, 0, FACES));
  EXPECT_EQ(views[0].elements.size(), 7u);
  expectLinearAtNodes(views[0], 1, one);
}

TEST(GmshFaceExport, ThreeDimensionsOrderTwoAndAHexahedron) {
  TempDir dir;
  {
    Scene scene(tetrahedra({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, 3}}), 2);
    const std::vector<View> views = parseViews(exportView(scene.analysis, 0, FACES));
    EXPECT_EQ(views[0].elements.size(), 4u * 9u);
    double area = 0.0;
    for (const Element &e : views[0].elements) area += triangleArea(e.coords);
    EXPECT_NEAR(area, 1.5 + std::sqrt(3.0) / 2.0, 1e-4);
    const double one[1] = {1.0};
    expectLinearAtNodes(views[0], 1, one);
  }
  {
    Scene scene(unitHex(), 1);
    const std::vector<View> views = parseViews(exportView(scene.analysis, 0, FACES));
    EXPECT_EQ(views[0].elements.size(), 6u * 4u);
    double area = 0.0;
    for (const Element &e : views[0].elements) area += triangleArea(e.coords);
    EXPECT_NEAR(area, 6.0, 1e-4);
    const double one[1] = {1.0};
    expectLinearAtNodes(views[0], 1, one);
  }
}

TEST(GmshVolumeExport, OneTetrahedronByteForByte) {
  TempDir dir;
  // u = 1 + x + 2y + 3z is 1, 2, 3, 4 at the four vertices.
  Scene scene(tetrahedra({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, 3}}), 1);
  scene.analysis.cells[0]->setTag(2);
  const std::string xyz = "0,0,0,1,0,0,0,1,0,0,0,1";
  struct Case {
    int field;
    std::string body;
  } cases[] = {
      {0, "SS (" + xyz + "){1,2,3,4};\n"},
      {1, "SS (" + xyz + "){1,2,3,4,10,20,30,40};\n"},
      {2, ""},  // vectors are not written here
      {3, ""},
      {4, "SS (" + xyz + "){0,0,0,0};\n"},  // errest without estimator, as on the faces
      {5, "SS (" + xyz + "){2,2,2,2};\n"},  // tag: the local time level
      {6, "SS (" + xyz + "){0,0,0,0};\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(exportView(scene.analysis, c.field, VOLUME, "name"), view("name", c.body)) << c.field;
}

TEST(GmshVolumeExport, AHexahedronIsTwentyFourTetrahedra) {
  TempDir dir;
  Scene scene(unitHex(), 1);
  const std::string text = exportView(scene.analysis, 0, VOLUME);
  const std::vector<View> views = parseViews(text);
  ASSERT_EQ(views.size(), 1u);
  ASSERT_EQ(views[0].elements.size(), 24u);
  // First: centre, corner (-1,-1,1), face centre (0,-1,0), corner (1,-1,1).
  EXPECT_EQ(text.substr(0, text.find('\n', 12) + 1),
            "View \"v\" {\nSS (0.5,0.5,0.5,0,0,1,0.5,0,0.5,1,0,1){4,4,3,5};\n");
  double volume = 0.0;
  for (const Element &e : views[0].elements) {
    EXPECT_EQ(e.kind, "SS");
    EXPECT_EQ(e.coords[0], 0.5);
    EXPECT_EQ(e.coords[1], 0.5);
    EXPECT_EQ(e.coords[2], 0.5);
    EXPECT_EQ(e.values[0], 4.0);  // all share the centre's value
    volume += tetVolume(e.coords);
  }
  EXPECT_NEAR(volume, 1.0, 1e-12);
  const double one[1] = {1.0};
  expectLinearAtNodes(views[0], 1, one);
  const double pairFactors[2] = {1.0, 10.0};
  expectLinearAtNodes(parseViews(exportView(scene.analysis, 1, VOLUME))[0], 1, pairFactors, 2);
}

// A view file of a 3-D run holds the faces' view, then the volume's of the
// same name: both show each cell's estimated error, not the law's value
// under that name.
TEST(GmshVolumeExport, ErrestIsTheCellsEstimateAsOnTheFaces) {
  TempDir dir;
  const std::vector<mPoint> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  struct Case {
    const char *what;
    mMesh *mesh;
    std::size_t volumeElements;
  } cases[] = {
      {"tetrahedra", tetrahedra(pts, {{0, 1, 2, 3}, {1, 2, 3, 4}}), 2},
      {"hexahedron", unitHex(), 24},
  };
  for (const Case &c : cases) {
    Scene scene(c.mesh, 2);
    GlobalParamManager::Instance()->estimator = new FiveEstimator;
    const std::vector<View> faces = parseViews(exportView(scene.analysis, 4, FACES));
    const std::vector<View> volume = parseViews(exportView(scene.analysis, 4, VOLUME));
    ASSERT_EQ(faces.size(), 1u) << c.what;
    ASSERT_EQ(volume.size(), 1u) << c.what;
    EXPECT_FALSE(faces[0].elements.empty()) << c.what;
    ASSERT_EQ(volume[0].elements.size(), c.volumeElements) << c.what;
    for (const View *v : {&faces[0], &volume[0]})
      for (const Element &e : v->elements)
        for (double value : e.values) EXPECT_EQ(value, 5.0) << c.what << " " << e.kind;
  }
}

TEST(GmshExport, WithoutASensorBeingWrittenIsAnError) {
  TempDir dir;
  Scene scene(triangles({{0, 0}, {2, 0}, {0, 1}}, {{0, 1, 2}}), 1);
  DGSensor::current = nullptr;
  GmshProcessor p;
  p.openFile("v.pos");
  EXPECT_THROW(scene.analysis.exportGmsh(p, "v", 0), std::string);
  EXPECT_THROW(scene.analysis.exportGmsh_Volume(p, "v", 0), std::string);
}

namespace {

// A polynomial of total degree p, in both spaces (Q_p holds P_p): its
// gradient stays below 3 on [0, 1]^3, so the six written digits of a
// coordinate move it by less than 5e-6.
struct DegreeP : FieldEvaluator {
  int p = 4;
  static double value(int p, double x, double y, double z) {
    return 2.0 + 0.3 * std::pow(x, p) - 0.2 * std::pow(y, p - 1) * z +
           0.25 * x * y * y * std::pow(z, p - 3) + 0.5 * y - 0.4 * z;
  }
  void eval(const mPoint &q, double, double *values) const override {
    values[0] = value(p, q.x(), q.y(), q.z());
  }
  int order() const override { return p; }
};

// A parallelepiped in [0, 1]^3 (its map is affine, so the polynomial is one
// of the cell's space) and a tetrahedron off the reference one.
mMesh *parallelepiped() {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(1, 3);
  const double a[3][3] = {{0.8, 0.1, 0.0}, {0.15, 0.7, 0.05}, {0.02, 0.1, 0.75}};
  const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                            {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int i = 0; i < 8; ++i) {
    double x[3] = {0.0, 0.0, 0.0};
    for (int d = 0; d < 3; ++d)
      for (int c = 0; c < 3; ++c) x[c] += corner[i][d] * a[d][c];
    m->createVertex(i + 1, x[0], x[1], x[2], region);
  }
  m->createHexWithVertices(1, 2, 3, 4, 5, 6, 7, 8, region);
  finish3d(m);
  return m;
}

}  // namespace

TEST(GmshExport, HighOrderViewsShowTheProjectedPolynomial) {
  // At orders 4 to 8 every node of the surface and volume views carries the
  // degree-p polynomial the cell holds, at the node's written coordinates;
  // the views are the same text whether the field reads the gradients or
  // not (the basis values alone are then evaluated).
  TempDir dir;
  for (const bool hex : {true, false})
    for (int p = 4; p <= 8; ++p) {
      SCOPED_TRACE(std::string(hex ? "hexahedron" : "tetrahedron") + " order " + std::to_string(p));
      Scene scene(hex ? parallelepiped()
                      : tetrahedra({{0, 0, 0}, {0.9, 0.1, 0}, {0.2, 0.85, 0.1}, {0.1, 0.2, 0.8}},
                                   {{0, 1, 2, 3}}),
                  p);
      DegreeP poly;
      poly.p = p;
      for (DGCell *c : scene.analysis.cells) c->L2ProjInitial(&poly);
      std::string text[2][2];
      for (const bool grads : {true, false}) {
        scene.law->readsGradients = grads;
        text[grads][FACES] = exportView(scene.analysis, 0, FACES);
        text[grads][VOLUME] = exportView(scene.analysis, 0, VOLUME);
      }
      for (const Which which : {FACES, VOLUME}) {
        const std::string &a = text[0][which], &b = text[1][which];
        const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
        EXPECT_TRUE(a == b) << (which == FACES ? "faces" : "volume") << " differ from "
                            << a.substr(at, 60) << " on";
      }
      // Each reference triangle of a face cut into n^2 by n = 3 (p - 1).
      const int n = 3 * (p - 1);
      const std::size_t faceTriangles = (hex ? 6 * 4 : 4) * static_cast<std::size_t>(n * n);
      const std::size_t volumeTets = hex ? 24 : 1;
      for (const Which which : {FACES, VOLUME}) {
        const std::vector<View> views = parseViews(text[0][which]);
        ASSERT_EQ(views.size(), 1u);
        EXPECT_EQ(views[0].elements.size(), which == FACES ? faceTriangles : volumeTets);
        double worst = 0.0;
        for (const Element &e : views[0].elements) {
          const std::size_t nodes = e.coords.size() / 3;
          ASSERT_EQ(e.values.size(), nodes);
          for (std::size_t k = 0; k < nodes; ++k) {
            const double want = DegreeP::value(p, e.coords[3 * k], e.coords[3 * k + 1], e.coords[3 * k + 2]);
            worst = std::max(worst, std::abs(e.values[k] - want) / std::abs(want));
          }
        }
        // Six digits of the value and of each coordinate.
        EXPECT_LT(worst, 1.5e-5) << (which == FACES ? "faces" : "volume");
      }
    }
}

// The same in two dimensions, orders 1 to 8: triangles (one clockwise) and a
// parallelogram (an affine quadrilateral) hold 2 + 0.3 x^p + 0.2 y^p +
// 0.1 x y^(p-1), and every node of the view carries it at its coordinates.
TEST(GmshExport, PlanarHighOrderViewsShowTheProjectedPolynomial) {
  struct Poly : FieldEvaluator {
    int p = 1;
    static double value(int p, double x, double y) {
      return 2.0 + 0.3 * std::pow(x, p) + 0.2 * std::pow(y, p) + 0.1 * x * std::pow(y, p - 1);
    }
    void eval(const mPoint &q, double, double *values) const override { values[0] = value(p, q.x(), q.y()); }
    int order() const override { return p; }
  };
  TempDir dir;
  for (const bool quad : {false, true})
    for (int p = 1; p <= 8; ++p) {
      SCOPED_TRACE(std::string(quad ? "parallelogram" : "triangles") + " order " + std::to_string(p));
      Scene scene(quad ? triangles({{0.1, 0.0}, {0.9, 0.2}, {1.2, 0.9}, {0.4, 0.7}}, {{0, 1, 2, 3}})
                       : triangles({{0.1, 0.0}, {0.9, 0.2}, {0.3, 0.8}, {1.0, 1.0}}, {{0, 1, 2}, {1, 2, 3}}),
                  p);
      Poly poly;
      poly.p = p;
      for (DGCell *c : scene.analysis.cells) c->L2ProjInitial(&poly);
      const std::vector<View> views = parseViews(exportView(scene.analysis, 0, FACES));
      ASSERT_EQ(views.size(), 1u);
      ASSERT_FALSE(views[0].elements.empty());
      double worst = 0.0;
      for (const Element &e : views[0].elements) {
        const std::size_t nodes = e.coords.size() / 3;
        ASSERT_EQ(e.values.size(), nodes);
        for (std::size_t k = 0; k < nodes; ++k) {
          const double want = Poly::value(p, e.coords[3 * k], e.coords[3 * k + 1]);
          worst = std::max(worst, std::abs(e.values[k] - want) / std::abs(want));
        }
      }
      // Six digits of the value and of each coordinate.
      EXPECT_LT(worst, 1.5e-5);
    }
}
