// What Gmsh shows inside the elements of a high-order view: a polynomial of
// the cells' order is projected exactly, so every node of the written
// sub-elements must carry the polynomial's value at the node's point, and
// Gmsh, probed inside sub-elements at unequal barycentric weights, must read
// the same weights of those values (the sub-elements are straight and
// linear). Orders 2 to 5 on triangles, on quadrilaterals and hexahedra with
// moved vertices (bilinear and trilinear maps) and on tetrahedra, each also
// with its first element split once (hanging vertices) or one order up.
// Skipped when the gmsh program is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "DGGmshSensor.h"
#include "views_fixture.h"

using namespace viewtest;

namespace {

bool haveGmsh() { return std::system("command -v gmsh > /dev/null 2>&1") == 0; }

// A polynomial of total degree p in x, y, z, between about 1 and 6 on the
// meshes below (so the view's six digits are six significant digits).
double poly(int p, double x, double y, double z) {
  return 2.0 + 0.5 * x - 0.25 * y + 0.2 * z + std::pow(x, p) - 0.5 * std::pow(x, p - 1) * y +
         0.25 * std::pow(y, p) + 0.3 * std::pow(z, p) - 0.2 * x * std::pow(z, p - 1) +
         0.1 * y * std::pow(z, p - 1);
}

class PolyField : public FieldEvaluator {
public:
  explicit PolyField(int p) : p_(p) {}
  void eval(const mPoint &q, double, double *values) const override {
    values[0] = poly(p_, q.x(), q.y(), q.z());
  }
  int order() const override { return p_; }

private:
  int p_;
};

// The view's "u" written in the file of the sample: every view of it.
std::vector<View> writeViews(Scene &scene, int dim, int p) {
  PolyField field(p);
  for (DGCell *c : scene.analysis.cells) c->L2ProjInitial(&field);
  Scene::param().general.chunkSpace.assign(1, '.');  // the working directory
  DGGmshSensor sensor("g", 1.0, false);
  sensor.enable_field_of_interest(0, true);
  sensor.eval(&scene.analysis, dim, 0, 0.0);
  return parseViews(readFile("g-sample1u.pos"));
}

double tolerance(double v) { return 2e-5 * (1.0 + std::abs(v)); }

// Every node of every element of the views against the polynomial: the
// number of nodes off it, the first of them reported.
void checkNodes(const std::vector<View> &views, int p) {
  std::size_t nodes = 0, wrong = 0;
  std::ostringstream first;
  for (const View &v : views) {
    for (const Element &e : v.elements) {
      const std::size_t n = e.coords.size() / 3;
      ASSERT_EQ(e.values.size(), n);
      for (std::size_t k = 0; k < n; ++k, ++nodes) {
        const double want = poly(p, e.coords[3 * k], e.coords[3 * k + 1], e.coords[3 * k + 2]);
        if (std::abs(e.values[k] - want) <= tolerance(want)) continue;
        if (wrong++ == 0)
          first << e.kind << " node " << k << " at (" << e.coords[3 * k] << ", " << e.coords[3 * k + 1]
                << ", " << e.coords[3 * k + 2] << "): " << e.values[k] << ", not " << want;
      }
    }
  }
  EXPECT_GT(nodes, 0u);
  EXPECT_EQ(wrong, 0u) << "of " << nodes << " nodes; the first: " << first.str();
}

// Probes view number `view` of the file (which holds `fileViews` views) in
// Gmsh at the points and returns what it reads: one number per point, NAN
// where Gmsh found nothing (a probe's view of no value has min > max).
std::vector<double> probe(const std::string &file, int fileViews, int view,
                          const std::vector<std::array<double, 3>> &pts) {
  std::ofstream script("probe.geo");
  script.precision(17);
  script << "Merge \"" << file << "\";\n";
  for (const auto &q : pts) {
    script << "Plugin(Probe).X = " << q[0] << "; Plugin(Probe).Y = " << q[1]
           << "; Plugin(Probe).Z = " << q[2] << "; Plugin(Probe).View = " << view
           << "; Plugin(Probe).Run;\n";
  }
  // Each probe adds a view of one point after the file's own.
  script << "For i In {0:PostProcessing.NbViews-1}\n"
            "  Printf(Sprintf(\"PROBE %g %.17g %.17g\", i, View[i].Min, View[i].Max));\n"
            "EndFor\n";
  script.close();
  const int rc = std::system("gmsh -nopopup -parse_and_exit probe.geo > probe.out 2>&1");
  const std::string out = readFile("probe.out");
  EXPECT_EQ(rc, 0) << out;
  std::vector<double> got;
  std::istringstream in(out);
  std::string line;
  int views = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    if (line.rfind("PROBE ", 0) != 0) continue;
    std::istringstream ls(line.substr(6));
    double i, lo, hi;
    ls >> i >> lo >> hi;
    if (views++ < fileViews) continue;
    got.push_back(lo == hi ? lo : NAN);
  }
  return got;
}

// Probes the view in Gmsh inside some of its elements, spread over the
// view, at a point of unequal barycentric weights (so a permutation of an
// element's values shows), against the same weights of the polynomial at
// the element's corners: the view's elements are linear.
void checkInGmsh(const std::string &file, const std::vector<View> &views, int view, int p) {
  const std::vector<Element> &elements = views[view].elements;
  std::vector<std::array<double, 3>> pts;
  std::vector<double> want;
  const std::size_t step = std::max<std::size_t>(1, elements.size() / 25);
  for (std::size_t i = step / 2; i < elements.size(); i += step) {
    const Element &e = elements[i];
    const std::size_t n = e.coords.size() / 3;
    const double weights[2][4] = {{0.6, 0.3, 0.1, 0.0}, {0.4, 0.3, 0.2, 0.1}};
    const double *w = weights[n == 4 ? 1 : 0];
    std::array<double, 3> at{0, 0, 0};
    double value = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      for (int d = 0; d < 3; ++d) at[d] += w[k] * e.coords[3 * k + d];
      value += w[k] * poly(p, e.coords[3 * k], e.coords[3 * k + 1], e.coords[3 * k + 2]);
    }
    pts.push_back(at);
    want.push_back(value);
  }
  const std::vector<double> got = probe(file, static_cast<int>(views.size()), view, pts);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tolerance(want[i]))
        << file << " view " << view << " at (" << pts[i][0] << ", " << pts[i][1] << ", " << pts[i][2]
        << ") order " << p;
}

// 2 x 1 hexahedra of [0,2] x [0,1]^2, two vertices of the shared face moved
// (trilinear maps).
mMesh *movedHexahedra() {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(1, 3);
  const double c[12][3] = {{0, 0, 0}, {1, 0, 0},       {1, 1, 0},       {0, 1, 0},
                           {0, 0, 1}, {1.2, 0.1, 1.1}, {1.1, 1.2, 0.9}, {0, 1, 1},
                           {2, 0, 0}, {2, 1, 0},       {2, 0, 1},       {2, 1, 1}};
  for (int i = 0; i < 12; ++i) m->createVertex(i + 1, c[i][0], c[i][1], c[i][2], region);
  m->createHexWithVertices(1, 2, 3, 4, 5, 6, 7, 8, region);
  m->createHexWithVertices(2, 9, 10, 3, 6, 11, 12, 7, region);
  finish3d(m);
  return m;
}

// The mesh with its first element split once: its children meet the
// unsplit neighbours at hanging vertices.
mMesh *firstSplit(mMesh *m, int dim) {
  std::list<mEntity *> first{*m->begin(dim)};
  SplitGiven cb;
  m->split(first, cb);
  if (dim == 3) {
    finish3d(m);
  } else {
    m->modifyState(2, 1);
    m->modifyState(1, 2);
    m->modifyState(0, 1);
  }
  return m;
}

}  // namespace

TEST(GmshViewValues, HighOrderViewsShowTheProjectedPolynomial) {
  if (!haveGmsh()) GTEST_SKIP() << "gmsh is not installed: the views are not checked by Gmsh";
  struct Case {
    const char *kind;
    std::function<mMesh *()> mesh;
    int dim;
    std::size_t elements;
  };
  const Case cases[] = {
      {"triangles",
       [] {
         return triangles({{0, 0}, {1.2, 0.1}, {1.1, 1.3}, {0.1, 0.9}, {0.55, 0.45}},
                          {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
       },
       2, 4},
      // 2 x 2 quadrilaterals of [0,2]^2, the inner vertex off the centre.
      {"quadrilaterals",
       [] {
         return triangles({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1.3, 0.8}, {2, 1}, {0, 2}, {1, 2}, {2, 2}},
                          {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}});
       },
       2, 4},
      {"tetrahedra",
       [] {
         return tetrahedra({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}},
                           {{0, 1, 2, 3}, {1, 2, 3, 4}});
       },
       3, 2},
      {"hexahedra", movedHexahedra, 3, 2},
  };
  for (const Case &c : cases) {
    for (int p = 2; p <= 5; ++p) {
      for (bool split : {false, true}) {
        SCOPED_TRACE(std::string(c.kind) + " of order " + std::to_string(p) +
                     (split ? ", the first split" : ""));
        TempDir dir;
        Scene scene(split ? firstSplit(c.mesh(), c.dim) : c.mesh(), p);
        // Split once, the first element leaves 4 (8 in three dimensions) children.
        const std::size_t children = c.dim == 3 ? 8 : 4;
        EXPECT_EQ(scene.analysis.cells.size(), c.elements + (split ? children - 1 : 0));
        const std::vector<View> views = writeViews(scene, c.dim, p);
        ASSERT_EQ(views.size(), c.dim == 3 ? 2u : 1u);
        checkNodes(views, p);
        // In three dimensions the volume's view: its points lie in one element.
        checkInGmsh("g-sample1u.pos", views, c.dim == 3 ? 1 : 0, p);
        if (split) continue;
        // The first cell one order up (the polynomial stays exact): its
        // faces are cut finer than the others' in the same view.
        scene.analysis.cells.front()->restoreOrder(p + 1);
        const std::vector<View> mixed = writeViews(scene, c.dim, p);
        EXPECT_GT(mixed[0].elements.size(), views[0].elements.size());
        checkNodes(mixed, p);
        checkInGmsh("g-sample1u.pos", mixed, c.dim == 3 ? 1 : 0, p);
      }
    }
  }
}
