// Shock tubes at orders 3 to 8 with the limiters, run as a user would, and
// read back from the recovery files (the cells' coefficients as the run holds
// them): a closed tube of gas at rest stays at rest on every element kind
// with every limiter, and Sod's tube inside walls keeps its mass and energy
// to round-off, its cell means within the two initial states, and its shock
// where the exact solution has it.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

struct Cell {
  int type = 0;
  std::vector<double> x, y, z;  // the vertices
  int nbFunctions = 0;
  std::vector<double> coef;     // field-major
};

struct Recovered {
  double time = 0.0;
  int dim = 0;
  std::vector<Cell> cells;
};

int functionsOf(int type, int p) {
  switch (type) {
    case 2: return (p + 1) * (p + 2) / 2;
    case 3: return (p + 1) * (p + 1);
    case 7: return (p + 1) * (p + 2) * (p + 3) / 6;
    case 4: return (p + 1) * (p + 1) * (p + 1);
  }
  return -1;
}

int verticesOf(int type) { return type == 2 ? 3 : type == 4 ? 8 : 4; }

// The cells of a recovery file with their vertices, and its time.
Recovered readRecovery(const std::string &path) {
  Recovered r;
  const std::string text = readFile(path);
  const std::size_t fin = text.find("$FIN$");
  if (fin == std::string::npos) return r;
  std::map<int, std::vector<double>> nodes;
  {
    std::istringstream mesh(text.substr(0, fin));
    std::string word;
    while (mesh >> word && word != "$NOE" && word != "$NOD") {
    }
    int n = 0;
    mesh >> n;
    for (int i = 0; i < n; ++i) {
      int id;
      double x, y, z;
      mesh >> id >> x >> y >> z;
      nodes[id] = {x, y, z};
    }
  }
  std::istringstream in(text.substr(fin + 5));
  int nbCells = 0, nbFaces = 0;
  in >> r.dim >> nbCells >> nbFaces;
  const int nf = r.dim == 2 ? 4 : 5;
  for (int c = 0; c < nbCells && in; ++c) {
    Cell cell;
    in >> cell.type;
    for (int v = 0; v < verticesOf(cell.type); ++v) {
      int id;
      in >> id;
      const std::vector<double> &p = nodes[id];
      cell.x.push_back(p[0]);
      cell.y.push_back(p[1]);
      cell.z.push_back(p[2]);
    }
    int p;
    in >> p;
    cell.nbFunctions = functionsOf(cell.type, p);
    cell.coef.resize(static_cast<std::size_t>(nf * cell.nbFunctions));
    for (double &a : cell.coef) in >> a;
    r.cells.push_back(cell);
  }
  // The state line, last in the file: residual, iteration, time, ...
  const std::size_t last = text.find_last_of('\n', text.size() - 2);
  std::istringstream state(text.substr(last + 1));
  double residual, iteration;
  state >> residual >> iteration >> r.time;
  return r;
}

// The area of a triangle or of a quadrilateral (shoelace), the volume of a
// tetrahedron or of a hexahedron (six tetrahedra about its diagonal 0-6).
double measure(const Cell &c) {
  auto tet = [&](int a, int b, int d, int e) {
    const double ux = c.x[b] - c.x[a], uy = c.y[b] - c.y[a], uz = c.z[b] - c.z[a];
    const double vx = c.x[d] - c.x[a], vy = c.y[d] - c.y[a], vz = c.z[d] - c.z[a];
    const double wx = c.x[e] - c.x[a], wy = c.y[e] - c.y[a], wz = c.z[e] - c.z[a];
    return std::fabs(ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)) / 6.0;
  };
  if (c.type == 7) return tet(0, 1, 2, 3);
  if (c.type == 4)
    return tet(0, 1, 2, 6) + tet(0, 2, 3, 6) + tet(0, 3, 7, 6) + tet(0, 7, 4, 6) + tet(0, 4, 5, 6) + tet(0, 5, 1, 6);
  double s = 0.0;
  const std::size_t n = c.x.size();
  for (std::size_t i = 0; i < n; ++i) s += c.x[i] * c.y[(i + 1) % n] - c.x[(i + 1) % n] * c.y[i];
  return std::fabs(s) / 2.0;
}

// The newest recovery file of a run folder.
std::string newestRecovery(const ScratchDir &dir, int period, int upTo) {
  for (int n = upTo / period * period; n > 0; n -= period) {
    const std::string path = dir / ("dg-recov-" + std::to_string(n) + ".dat");
    if (exists(path)) return path;
  }
  return "";
}

// A mesh file with every x coordinate moved by dx.
std::string movedAlongX(const std::string &mesh, double dx) {
  std::istringstream in(mesh);
  std::ostringstream out;
  std::string line;
  std::getline(in, line);
  out << line << "\n";
  int n = 0;
  std::getline(in, line);
  n = std::stoi(line);
  out << line << "\n";
  for (int i = 0; i < n; ++i) {
    std::getline(in, line);
    std::istringstream w(line);
    int id;
    double x, y, z;
    w >> id >> x >> y >> z;
    char row[128];
    std::snprintf(row, sizeof row, "%d %.17g %.17g %.17g\n", id, x + dx, y, z);
    out << row;
  }
  out << in.rdbuf();
  return out.str();
}

// Sod's exact density at x and t (states 1, 0, 1 and 0.125, 0, 0.1 at x = 0.5).
double sodDensity(double x, double t) {
  const double g = 1.4, cl = std::sqrt(g), us = 0.927452620048945, ps = 0.303130178050647;
  const double cs = cl * std::pow(ps, (g - 1) / (2 * g));
  const double shock = std::sqrt(g * 0.1 / 0.125) * std::sqrt((g + 1) / (2 * g) * ps / 0.1 + (g - 1) / (2 * g));
  const double s = (x - 0.5) / t;
  if (s < -cl) return 1.0;
  if (s < us - cs) return std::pow(2 / (g + 1) * (cl - (g - 1) / 2 * s) / cl, 2 / (g - 1));
  if (s < us) return std::pow(ps, 1 / g);
  if (s < shock) return 0.125 * ((g + 1) * ps / 0.1 + (g - 1)) / ((g - 1) * ps / 0.1 + (g + 1));
  return 0.125;
}

// Gas at rest (the right state of Sod's tube: density 0.125, pressure 0.1)
// in a closed tube that lies wholly beyond the membrane: nothing moves, and
// every cell keeps that mean and no higher mode, whatever the order, the
// element and the limiter (a moment limiter on triangles, tetrahedra and
// hexahedra, which it leaves as they are, included).
TEST(HighOrderLimiters, GasAtRestInAClosedTubeStaysAtRestWithEveryLimiter) {
  struct Kind {
    const char *name;
    std::string mesh;
    std::vector<int> orders;
    const char *tend;  // long enough for a few checkpoints
  };
  ScratchDir meshes;
  makeMesh(meshes / "tri.msh", "tri", 8, 2, 0.6, 1.0, 0.0, 0.1);
  makeMesh(meshes / "quad.msh", "quad", 8, 2, 0.6, 1.0, 0.0, 0.1);
  const std::string data = std::string(DG_TEST_DATA) + "/";
  const Kind kinds[] = {
      {"triangles", readFile(meshes / "tri.msh"), {3, 8}, "0.02"},
      {"quadrilaterals", readFile(meshes / "quad.msh"), {3, 8}, "0.02"},
      {"tetrahedra", movedAlongX(readFile(data + "cube_tets.msh"), 0.6), {3, 4}, "0.2"},
      {"hexahedra", movedAlongX(readFile(data + "cube_hexes.msh"), 0.6), {3, 4}, "0.2"},
  };
  for (const Kind &kind : kinds) {
    for (const int order : kind.orders) {
      for (int limiter = 0; limiter <= 5; ++limiter) {
        SCOPED_TRACE(std::string(kind.name) + " at order " + std::to_string(order) + ", limiter " +
                     std::to_string(limiter));
        ScratchDir run;
        writeFile(run / "t.msh", kind.mesh);
        writeFile(run / ".dgrc", "time.recoverSamplingPeriod 5\n");
        const std::string args = "t.msh -problem 16 -subproblem 0 -order " + std::to_string(order) + " -limiter " +
                                 std::to_string(limiter) + " -cfl 0.1 -tend " + kind.tend;
        const Result done = runProgram(run.path(), args);
        ASSERT_EQ(done.status, 0) << done.out << done.err;
        const std::string file = newestRecovery(run, 5, 100000);
        ASSERT_FALSE(file.empty()) << done.out;
        const Recovered rec = readRecovery(file);
        ASSERT_FALSE(rec.cells.empty());
        const std::vector<double> rest = rec.dim == 2 ? std::vector<double>{0.125, 0.0, 0.0, 0.25}
                                                      : std::vector<double>{0.125, 0.0, 0.0, 0.25, 0.0};
        double meanOff = 0.0, highest = 0.0;
        for (const Cell &c : rec.cells)
          for (std::size_t f = 0; f < rest.size(); ++f)
            for (int j = 0; j < c.nbFunctions; ++j) {
              const double a = c.coef[f * c.nbFunctions + j];
              if (j == 0)
                meanOff = std::max(meanOff, std::fabs(a - rest[f]));
              else
                highest = std::max(highest, std::fabs(a));
            }
        EXPECT_LT(meanOff, 1e-11);
        EXPECT_LT(highest, 1e-9);
      }
    }
  }
}

// Sod's tube inside walls on 20 x 1 squares of [0, 1] x [0, 0.04] (cut in
// triangles, or kept), to t = 0.1, at orders 3 to 8 with the limiters that
// limit those cells. Walls all round: the mass and the energy stay those of
// the start, 0.5 x (1 + 0.125) x 0.04 and 0.5 x (2.5 + 0.25) x 0.04, to
// round-off. The Barth, Tovu and moment limiters keep every cell mean within
// the two states (up to the Barth limiter's tolerance: it leaves a point
// that passes the stencil's bounds by less than 1e-4 of their spread, and
// the means of squares pass them by 4e-8; the physical limiter only bounds
// the faces' density by [0.3, 3], and overshoots a little), and the shock (the last cell whose
// density is above the middle of the 0.266 behind it and the 0.125 ahead)
// stands within two cells of the exact 0.5 + 1.7522 t.
TEST(HighOrderLimiters, SodsTubeKeepsItsMassAndEnergyAndPlacesItsShock) {
  struct Case {
    const char *kind;
    int order;
    int limiter;
    const char *cfl;
  };
  const Case cases[] = {
      {"tri", 3, 1, "0.1"}, {"tri", 5, 1, "0.1"}, {"tri", 8, 1, "0.1"}, {"tri", 5, 5, "0.1"},
      {"tri", 5, 3, "0.1"}, {"quad", 3, 1, "0.05"}, {"quad", 5, 1, "0.05"}, {"quad", 8, 1, "0.05"},
      {"quad", 3, 2, "0.05"}, {"quad", 5, 2, "0.05"}, {"quad", 5, 3, "0.05"},
  };
  const double width = 0.04, h = 1.0 / 20;
  const double mass = 0.5 * (1.0 + 0.125) * width, energy = 0.5 * (2.5 + 0.25) * width;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " at order " + std::to_string(c.order) + ", limiter " +
                 std::to_string(c.limiter));
    ScratchDir dir;
    makeMesh(dir / "t.msh", c.kind, 20, 1, 0.0, 1.0, 0.0, width);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 50\n");
    const Result r = runProgram(dir.path(), std::string("t.msh -problem 16 -subproblem 0 -order ") +
                                                std::to_string(c.order) + " -limiter " + std::to_string(c.limiter) +
                                                " -cfl " + c.cfl + " -tend 0.1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string file = newestRecovery(dir, 50, 1000000);
    ASSERT_FALSE(file.empty()) << r.out;
    const Recovered rec = readRecovery(file);
    ASSERT_FALSE(rec.cells.empty());
    ASSERT_GT(rec.time, 0.05);
    double m = 0.0, e = 0.0, area = 0.0, lowest = 1e300, highest = -1e300, shock = 0.0;
    for (const Cell &cell : rec.cells) {
      const double a = measure(cell), rho = cell.coef[0];
      const int n = cell.nbFunctions;
      area += a;
      m += a * rho;
      e += a * cell.coef[3 * n];
      lowest = std::min(lowest, rho);
      highest = std::max(highest, rho);
      double xc = 0.0;
      for (double x : cell.x) xc += x / cell.x.size();
      if (rho > 0.5 * (0.2655737117053 + 0.125)) shock = std::max(shock, xc);
    }
    EXPECT_NEAR(area, width, 1e-15);
    EXPECT_NEAR(m / mass, 1.0, 1e-12);
    EXPECT_NEAR(e / energy, 1.0, 1e-12);
    EXPECT_NEAR(shock, 0.5 + 1.75215573 * rec.time, 2 * h);
    if (c.limiter != 3) {
      EXPECT_GE(lowest, 0.125 - 1e-6) << std::setprecision(17) << lowest;
      EXPECT_LE(highest, 1.0 + 1e-6) << std::setprecision(17) << highest;
    } else {
      EXPECT_GE(lowest, 0.125 - 0.01);
      EXPECT_LE(highest, 1.0 + 0.02);
    }
    // The exact solution at the cells' centres says the same (within the
    // smearing of a few cells): the L1 error of the means stays small.
    double l1 = 0.0;
    for (const Cell &cell : rec.cells) {
      double x0 = 1e300, x1 = -1e300;
      for (double x : cell.x) x0 = std::min(x0, x), x1 = std::max(x1, x);
      double exact = 0.0;
      for (int i = 0; i < 100; ++i) exact += sodDensity(x0 + (x1 - x0) * (i + 0.5) / 100, rec.time) / 100;
      l1 += std::fabs(cell.coef[0] - exact) * measure(cell);
    }
    EXPECT_LT(l1 / width, 0.02);
  }
}

}  // namespace
