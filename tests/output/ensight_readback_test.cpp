// The EnSight sensor's files read back as a reader of the format reads them:
// the case names geometry and variable files whose counts, parts and blocks
// agree, with one value per element. The solution is the linear field
// u = 1 + x + 2y + 3z projected on order-1 cells, so the value at an
// element's centre (the mean of its vertices for triangles, parallelograms,
// tetrahedra and the cube) is known from the geometry file's own nodes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <list>
#include <string>

#include "EnsightSensor.h"
#include "Parser.h"
#include "ensight_reader.h"
#include "views_fixture.h"

using namespace viewtest;

namespace {

// u at the centre of every element of the geometry, block by block.
std::vector<double> centreValues(const ensight6::Geometry &geo) {
  std::vector<double> u;
  for (const ensight6::Part &part : geo.parts)
    for (const ensight6::Block &b : part.blocks)
      for (const std::vector<int> &nodes : b.nodes) {
        double x = 0, y = 0, z = 0;
        for (int n : nodes) {
          x += geo.nodes[n].x / nodes.size();
          y += geo.nodes[n].y / nodes.size();
          z += geo.nodes[n].z / nodes.size();
        }
        u.push_back(linear(x, y, z));
      }
  return u;
}

// The values of a variable file, in the order of the geometry's blocks.
std::vector<double> valuesOf(const ensight6::Variable &var) {
  std::vector<double> all;
  for (const auto &[number, blocks] : var.parts)
    for (const auto &[type, values] : blocks) all.insert(all.end(), values.begin(), values.end());
  return all;
}

// Five significant digits, as the files hold them.
void expectClose(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::fabs(want[i]) + 1e-12) << "value " << i;
}

// Two triangles and two parallelograms side by side, in mixed order.
mMesh *mixedMesh() {
  return triangles({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {2, 1}, {3, 0.5}, {3, 1.5}, {2, 2}},
                   {{1, 4, 5, 2}, {0, 1, 2}, {4, 6, 7, 5}, {0, 2, 3}});
}

}  // namespace

TEST(EnsightReadBack, AQuantityThatIsNoFunctionWritesTheLawsFields) {
  TempDir dir;
  Scene scene(mixedMesh(), 1);
  const char *fields[] = {"solution"};
  DGEnsightSensor s("run.case", fields, 1, 0.5, 50, 50, 5);
  s.eval(&scene.analysis, 2, 0, 0.0);
  Scene::param().state.t = 0.5;
  s.eval(&scene.analysis, 2, 1, 0.5);

  ensight6::Case c;
  ASSERT_NO_THROW(c = ensight6::readCase("run.case"));
  EXPECT_EQ(c.type, "ensight");
  EXPECT_EQ(c.times, (std::vector<double>{0.0, 0.5}));
  // The law's fields of size 1 and 3 that it can give: not the pair, not
  // the four components, not the reserved names, not the one that throws.
  ASSERT_EQ(c.variables.size(), 3u);
  const struct {
    const char *kind, *description;
    int components;
  } expected[] = {{"scalar per element", "u", 1}, {"vector per element", "vec", 3},
                  {"scalar per element", "blank", 1}};
  for (int step = 0; step < 2; ++step) {
    SCOPED_TRACE(step);
    ensight6::Geometry geo;
    ASSERT_NO_THROW(geo = ensight6::readGeometry(c.fileOfStep(c.model, step)));
    EXPECT_EQ(geo.nodes.size(), 9u);
    ASSERT_EQ(geo.parts.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks.size(), 2u);
    EXPECT_EQ(geo.parts[0].blocks[0].type, "tria3");
    EXPECT_EQ(geo.parts[0].blocks[0].nodes.size(), 2u);
    EXPECT_EQ(geo.parts[0].blocks[1].type, "quad4");
    EXPECT_EQ(geo.parts[0].blocks[1].nodes.size(), 2u);
    const std::vector<double> u = centreValues(geo);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(expected[k].description);
      EXPECT_EQ(c.variables[k].kind, expected[k].kind);
      EXPECT_EQ(c.variables[k].description, expected[k].description);
      ensight6::Variable var;
      ASSERT_NO_THROW(var = ensight6::readPerElement(c.fileOfStep(c.variables[k].file, step), geo,
                                                     expected[k].components));
      std::vector<double> want;
      for (double value : u)
        for (int j = 1; j <= expected[k].components; ++j) want.push_back(k == 2 ? 0.0 : j * value);
      expectClose(valuesOf(var), want);
    }
  }
}

TEST(EnsightReadBack, VolumeElementsInThreeDimensions) {
  struct Case {
    const char *type;
    std::function<mMesh *()> mesh;
    std::size_t nodes, elements;
  } cases[] = {
      {"tetra4",
       [] { return tetrahedra({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {{0, 1, 2, 3}, {1, 2, 3, 4}}); },
       5, 2},
      {"hexa8", unitHex, 8, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.type);
    TempDir dir;
    Scene scene(k.mesh(), 1);
    const char *fields[] = {"u", "vec"};
    DGEnsightSensor s("vol.case", fields, 2, 1.0, 0, 1, 3);
    s.eval(&scene.analysis, 3, 0, 0.0);
    ensight6::Case c;
    ASSERT_NO_THROW(c = ensight6::readCase("vol.case"));
    ASSERT_EQ(c.variables.size(), 2u);
    ensight6::Geometry geo;
    ASSERT_NO_THROW(geo = ensight6::readGeometry(c.fileOfStep(c.model, 0)));
    EXPECT_EQ(geo.nodes.size(), k.nodes);
    ASSERT_EQ(geo.parts.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks.size(), 1u);
    EXPECT_EQ(geo.parts[0].blocks[0].type, k.type);
    EXPECT_EQ(geo.parts[0].nbElements(), k.elements);
    const std::vector<double> u = centreValues(geo);
    ensight6::Variable scalar, vector;
    ASSERT_NO_THROW(scalar = ensight6::readPerElement(c.fileOfStep(c.variables[0].file, 0), geo, 1));
    ASSERT_NO_THROW(vector = ensight6::readPerElement(c.fileOfStep(c.variables[1].file, 0), geo, 3));
    expectClose(valuesOf(scalar), u);
    std::vector<double> triples;
    for (double value : u) triples.insert(triples.end(), {value, 2 * value, 3 * value});
    expectClose(valuesOf(vector), triples);
  }
}

namespace {

// The signed volume of an element as a reader takes it from the geometry
// file: a tetrahedron's triple product, a hexahedron as the six tetrahedra
// about its diagonal from node 0 to node 6 (exact for plane faces). Both are
// positive when nodes 0 1 2 (0 1 2 3) turn counter-clockwise seen from the
// element's other nodes, as the format orders them.
double signedVolume(const ensight6::Geometry &geo, const std::vector<int> &nodes) {
  auto tet = [&](int a, int b, int c, int d) {
    const ensight6::Node &p = geo.nodes[nodes[a]], &q = geo.nodes[nodes[b]], &r = geo.nodes[nodes[c]],
                         &s = geo.nodes[nodes[d]];
    const double u[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, v[3] = {r.x - p.x, r.y - p.y, r.z - p.z},
                 w[3] = {s.x - p.x, s.y - p.y, s.z - p.z};
    return (u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
            u[2] * (v[0] * w[1] - v[1] * w[0])) / 6.0;
  };
  if (nodes.size() == 4) return tet(0, 1, 2, 3);
  return tet(0, 1, 2, 6) + tet(0, 2, 3, 6) + tet(0, 3, 7, 6) + tet(0, 7, 4, 6) + tet(0, 4, 5, 6) +
         tet(0, 5, 1, 6);
}

// One hexahedron given by its eight corners in the order the mesh takes them.
mMesh *hexahedron(const double (&c)[8][3]) {
  mMesh *m = new mMesh(0);
  KORA::gEntity *region = m->getGEntity(1, 3);
  for (int i = 0; i < 8; ++i) m->createVertex(i + 1, c[i][0], c[i][1], c[i][2], region);
  m->createHexWithVertices(1, 2, 3, 4, 5, 6, 7, 8, region);
  finish3d(m);
  return m;
}

// The mesh with each of its elements split once into eight.
mMesh *refinedOnce(mMesh *m) {
  std::list<mEntity *> all;
  for (auto it = m->begin(3); it != m->end(3); ++it) all.push_back(*it);
  SplitGiven cb;
  m->split(all, cb);
  finish3d(m);
  return m;
}

}  // namespace

// Meshes may number their hexahedra left-handed (a generator's mirrored or
// downward-extruded blocks, and the children split from them; tetrahedra the
// mesh turns positive itself). The solver takes them as they are, but the geometry
// file wrote them in that order: a reader found negative volumes (-1 for a
// mirrored unit cube) and drew the cells inside out. Read back, every
// element has its exact volume with the sign of the format's orientation,
// the volumes add up to the domain's, and each element's value is still the
// field at the centre of the nodes written for it.
TEST(EnsightReadBack, VolumeElementsArePositivelyOriented) {
  const double cube[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                             {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // The box [0,2]x[0,1]x[0,0.5] numbered from its top face down.
  const double downward[8][3] = {{0, 0, 0.5}, {2, 0, 0.5}, {2, 1, 0.5}, {0, 1, 0.5},
                                 {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  // The unit cube with each face's turn reversed (x and y swapped).
  double swapped[8][3];
  for (int i = 0; i < 8; ++i) {
    swapped[i][0] = cube[i][1];
    swapped[i][1] = cube[i][0];
    swapped[i][2] = cube[i][2];
  }
  const std::vector<mPoint> corner = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    const char *name, *type;
    std::function<mMesh *()> mesh;
    std::size_t elements;
    double volume;  // of every element
  } cases[] = {
      {"tetrahedron", "tetra4", [&] { return tetrahedra(corner, {{0, 1, 2, 3}}); }, 1, 1.0 / 6},
      {"mirrored tetrahedron", "tetra4", [&] { return tetrahedra(corner, {{0, 2, 1, 3}}); }, 1, 1.0 / 6},
      {"hexahedron", "hexa8", [&] { return hexahedron(cube); }, 1, 1.0},
      {"mirrored hexahedron", "hexa8", [&] { return hexahedron(swapped); }, 1, 1.0},
      {"downward hexahedron", "hexa8", [&] { return hexahedron(downward); }, 1, 1.0},
      {"refined tetrahedron", "tetra4", [&] { return refinedOnce(tetrahedra(corner, {{0, 1, 2, 3}})); }, 8,
       1.0 / 48},
      {"refined downward hexahedron", "hexa8", [&] { return refinedOnce(hexahedron(downward)); }, 8, 1.0 / 8},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    Scene scene(k.mesh(), 1);
    const char *fields[] = {"u"};
    DGEnsightSensor s("o.case", fields, 1, 1.0, 0, 1, 3);
    s.eval(&scene.analysis, 3, 0, 0.0);
    ensight6::Case c;
    ASSERT_NO_THROW(c = ensight6::readCase("o.case"));
    ensight6::Geometry geo;
    ASSERT_NO_THROW(geo = ensight6::readGeometry(c.fileOfStep(c.model, 0)));
    ASSERT_EQ(geo.parts.size(), 1u);
    ASSERT_EQ(geo.parts[0].blocks.size(), 1u);
    EXPECT_EQ(geo.parts[0].blocks[0].type, k.type);
    ASSERT_EQ(geo.parts[0].nbElements(), k.elements);
    double total = 0;
    for (const std::vector<int> &nodes : geo.parts[0].blocks[0].nodes) {
      const double v = signedVolume(geo, nodes);
      EXPECT_NEAR(v, k.volume, 1e-12) << "element " << &nodes - &geo.parts[0].blocks[0].nodes[0];
      total += v;
    }
    EXPECT_NEAR(total, k.volume * k.elements, 1e-12);
    ensight6::Variable var;
    ASSERT_NO_THROW(var = ensight6::readPerElement(c.fileOfStep(c.variables.at(0).file, 0), geo, 1));
    expectClose(valuesOf(var), centreValues(geo));
  }
}

TEST(EnsightReadBack, ABoundFunctionIsTheOneField) {
  TempDir dir;
  Scene scene(mixedMesh(), 1);
  Parser_Reset();
  testing::internal::CaptureStdout();
  const int status = Parse_String("Function {\n  q[] = 2 * $X + 1;\n}\n", "f.par");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  const char *fields[] = {"q"};
  DGEnsightSensor s("f.case", fields, 1, 1.0, 50, 50, 5);
  s.setFunct("q");
  s.eval(&scene.analysis, 2, 0, 0.0);
  Parser_Reset();
  ensight6::Case c;
  ASSERT_NO_THROW(c = ensight6::readCase("f.case"));
  ASSERT_EQ(c.variables.size(), 1u);
  EXPECT_EQ(c.variables[0].description, "q");
  ensight6::Geometry geo;
  ASSERT_NO_THROW(geo = ensight6::readGeometry(c.fileOfStep(c.model, 0)));
  ensight6::Variable var;
  ASSERT_NO_THROW(var = ensight6::readPerElement(c.fileOfStep(c.variables[0].file, 0), geo, 1));
  std::vector<double> want;
  for (const ensight6::Block &b : geo.parts.at(0).blocks)
    for (const std::vector<int> &nodes : b.nodes) {
      double x = 0;
      for (int n : nodes) x += geo.nodes[n].x / nodes.size();
      want.push_back(2 * x + 1);
    }
  expectClose(valuesOf(var), want);
}

// The case file lists every sample's time, distinct and in order, whatever
// the scale of the sample period: six decimals where they tell the times
// apart (the usual layout kept), enough digits where they do not.
TEST(EnsightReadBack, TimeValuesTellTheSamplesApart) {
  const struct {
    double period;
    int samples;
    bool sixDecimals;
  } cases[] = {{0.5, 3, true}, {0.05, 4, true}, {2e-4, 4, true}, {2e-7, 6, false}, {1e-9, 3, false}, {1.234567e-3, 3, false}};
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.period);
    TempDir dir;
    Scene scene(mixedMesh(), 1);
    const char *fields[] = {"solution"};
    DGEnsightSensor s("t.case", fields, 1, tc.period, 50, 50, 5);
    for (int k = 0; k < tc.samples; ++k) {
      Scene::param().state.t = k * tc.period;
      s.eval(&scene.analysis, 2, k, k * tc.period);
    }
    Scene::param().state.t = 0.0;
    ensight6::Case c;
    ASSERT_NO_THROW(c = ensight6::readCase("t.case"));
    ASSERT_EQ(c.times.size(), static_cast<std::size_t>(tc.samples));
    for (int k = 0; k < tc.samples; ++k)
      EXPECT_NEAR(c.times[k], k * tc.period, 1e-11 * k * tc.period) << "sample " << k;
    const std::string text = readFile("t.case");
    const std::string list = text.substr(text.find("time values:\n") + 13);
    EXPECT_EQ(list.rfind("0.000000\n", 0) == 0, tc.sixDecimals) << list;
  }
}

// ParaView's own EnSight reader opens the case: it finds every element and
// the field's range over them. Skipped where ParaView is not installed.
TEST(EnsightReadBack, ParaViewLoadsTheCase) {
  if (std::system("pvpython --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pvpython (ParaView) is not installed";
  TempDir dir;
  Scene scene(mixedMesh(), 1);
  const char *fields[] = {"solution"};
  DGEnsightSensor s("pv.case", fields, 1, 0.5, 50, 50, 5);
  s.eval(&scene.analysis, 2, 0, 0.0);
  Scene::param().state.t = 0.5;
  s.eval(&scene.analysis, 2, 1, 0.5);

  std::ofstream("load.py") << "from paraview.simple import *\n"
                              "from paraview import servermanager\n"
                              "r = OpenDataFile('pv.case')\n"
                              "r.UpdatePipeline()\n"
                              "print('steps', len(r.TimestepValues))\n"
                              "d = servermanager.Fetch(r)\n"
                              "it = d.NewIterator()\n"
                              "it.InitTraversal()\n"
                              "while not it.IsDoneWithTraversal():\n"
                              "    b = it.GetCurrentDataObject()\n"
                              "    print('block', b.GetNumberOfPoints(), b.GetNumberOfCells())\n"
                              "    for name in ('u', 'vec'):\n"
                              "        a = b.GetCellData().GetArray(name)\n"
                              "        lo, hi = a.GetRange(0)\n"
                              "        print(name, a.GetNumberOfComponents(), a.GetNumberOfTuples(), '%.9g %.9g' % (lo, hi))\n"
                              "    it.GoToNextItem()\n";
  ASSERT_EQ(std::system("pvpython load.py > load.log 2>&1"), 0) << readFile("load.log");
  const std::string log = readFile("load.log");
  // Centres (2/3, 1/3), (1/3, 2/3), (1.5, 0.5), (2.5, 0.75): u from 7/3 to 5.
  EXPECT_NE(log.find("steps 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("block 9 4\n"), std::string::npos) << log;
  double lo = 0, hi = 0;
  int components = 0, tuples = 0;
  const std::size_t at = log.find("\nu ");
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "\nu %d %d %lf %lf", &components, &tuples, &lo, &hi), 4) << log;
  EXPECT_EQ(components, 1);
  EXPECT_EQ(tuples, 4);
  EXPECT_NEAR(lo, 1.0 + 2.0 / 3.0 + 2.0 / 3.0, 1e-5);
  EXPECT_NEAR(hi, 1.0 + 2.5 + 1.5, 1e-5);
  const std::size_t vec = log.find("\nvec ");
  ASSERT_NE(vec, std::string::npos) << log;
  ASSERT_EQ(std::sscanf(log.c_str() + vec, "\nvec %d %d", &components, &tuples), 2) << log;
  EXPECT_EQ(components, 3);
  EXPECT_EQ(tuples, 4);
}
