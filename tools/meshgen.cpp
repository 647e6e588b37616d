// Structured mesh generator: writes a rectangle split into nx x ny cells,
// as quadrilaterals or as triangles (two per cell), in the sectioned ".msh"
// text layout that the solver reads ($NOD ... $ENDNOD, $ELM ... $ENDELM).
//
// Each element record is "number type modelTag 1 nodeCount node ids": type 1
// edge, 2 triangle, 3 quadrilateral. The boundary edges carry the model tags
// of their side, the elements the surface tag:
//   bottom (y = y0) 11, right (x = x1) 12, top (y = y1) 13, left (x = x0) 14,
//   surface 100 (each tag can be changed on the command line).
//
// usage: meshgen tri|quad nx ny x0 x1 y0 y1 output.msh
//        [bottom right top left surface]

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>

namespace {

int usage() {
  std::cerr << "usage: meshgen tri|quad nx ny x0 x1 y0 y1 output.msh "
               "[bottom right top left surface]\n"
               "  nx, ny from 1 to 100000 cells, finite x0 < x1, y0 < y1, tags from 1 to 1000000\n"
               "  the five tags are given all or none (none: 11 12 13 14 100)\n";
  return 2;
}

bool toInt(const char *s, int &v) {
  char *end = nullptr;
  const long x = std::strtol(s, &end, 10);
  if (!end || *end || x < 1 || x > 100000) return false;
  v = static_cast<int>(x);
  return true;
}

bool toTag(const char *s, int &v) {
  char *end = nullptr;
  const long x = std::strtol(s, &end, 10);
  if (!end || *end || x < 1 || x > 1000000) return false;
  v = static_cast<int>(x);
  return true;
}

bool toDouble(const char *s, double &v) {
  char *end = nullptr;
  v = std::strtod(s, &end);
  return end && end != s && !*end && std::isfinite(v);
}

// Do the n + 1 coordinates of an axis from a to b (as written below) grow
// strictly? Not when b - a overflows, nor when the cells are narrower than
// the spacing of doubles near a and b (vertices would coincide).
bool distinctCoordinates(double a, double b, int n) {
  if (!std::isfinite(b - a)) return false;
  double last = a;
  for (int i = 1; i <= n; ++i) {
    const double x = i == n ? b : a + (b - a) * i / n;
    if (!(x > last)) return false;
    last = x;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 9 && argc != 14) return usage();
  const std::string kind = argv[1];
  if (kind != "tri" && kind != "quad") return usage();
  int nx = 0, ny = 0;
  double x0, x1, y0, y1;
  if (!toInt(argv[2], nx) || !toInt(argv[3], ny) || !toDouble(argv[4], x0) ||
      !toDouble(argv[5], x1) || !toDouble(argv[6], y0) || !toDouble(argv[7], y1) || !(x1 > x0) ||
      !(y1 > y0))
    return usage();
  // Vertices are numbered with ints, in the file as in the solver: a grid
  // with more would write wrapped numbers (and tens of gigabytes).
  if ((static_cast<long long>(nx) + 1) * (static_cast<long long>(ny) + 1) > INT_MAX) {
    std::cerr << "meshgen: " << nx << " x " << ny << " cells have more than " << INT_MAX
              << " vertices\n";
    return 2;
  }
  if (!distinctCoordinates(x0, x1, nx) || !distinctCoordinates(y0, y1, ny)) {
    std::cerr << "meshgen: " << nx << " x " << ny << " cells of [" << x0 << ", " << x1 << "] x ["
              << y0 << ", " << y1 << "] do not have distinct, finite vertex coordinates\n";
    return 2;
  }
  // So are the element records, and the solver reads their count as an int:
  // two triangles a cell can pass that bound on a grid whose vertices fit.
  const bool tri = kind == "tri";
  const long long count = 2LL * nx + 2LL * ny + static_cast<long long>(nx) * ny * (tri ? 2 : 1);
  if (count > INT_MAX) {
    std::cerr << "meshgen: " << nx << " x " << ny << " cells make " << count << " element records ("
              << (tri ? "two triangles a cell" : "one quadrilateral a cell")
              << ", and the boundary edges), more than " << INT_MAX << "\n";
    return 2;
  }
  int tags[5] = {11, 12, 13, 14, 100};
  if (argc == 14)
    for (int i = 0; i < 5; ++i)
      if (!toTag(argv[9 + i], tags[i])) return usage();

  std::ofstream out(argv[8]);
  if (!out) {
    std::cerr << "meshgen: cannot open " << argv[8] << " for writing\n";
    return 1;
  }
  out << std::setprecision(17);
  auto node = [nx](int i, int j) { return j * (nx + 1) + i + 1; };
  out << "$NOD\n" << (nx + 1) * (ny + 1) << "\n";
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      // The last row and column take the end coordinates exactly.
      const double x = i == nx ? x1 : x0 + (x1 - x0) * i / nx;
      const double y = j == ny ? y1 : y0 + (y1 - y0) * j / ny;
      out << node(i, j) << " " << x << " " << y << " 0\n";
    }
  out << "$ENDNOD\n";

  out << "$ELM\n" << count << "\n";
  long n = 1;
  auto edge = [&](int tag, int a, int b) {
    out << n++ << " 1 " << tag << " 1 2 " << a << " " << b << "\n";
  };
  for (int i = 0; i < nx; ++i) edge(tags[0], node(i, 0), node(i + 1, 0));
  for (int j = 0; j < ny; ++j) edge(tags[1], node(nx, j), node(nx, j + 1));
  for (int i = nx; i > 0; --i) edge(tags[2], node(i, ny), node(i - 1, ny));
  for (int j = ny; j > 0; --j) edge(tags[3], node(0, j), node(0, j - 1));
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = node(i, j), b = node(i + 1, j), c = node(i + 1, j + 1), d = node(i, j + 1);
      if (tri) {
        out << n++ << " 2 " << tags[4] << " 1 3 " << a << " " << b << " " << c << "\n";
        out << n++ << " 2 " << tags[4] << " 1 3 " << a << " " << c << " " << d << "\n";
      } else {
        out << n++ << " 3 " << tags[4] << " 1 4 " << a << " " << b << " " << c << " " << d
            << "\n";
      }
    }
  out << "$ENDELM\n";
  out.close();
  if (!out) {
    std::cerr << "meshgen: cannot write " << argv[8] << "\n";
    return 1;
  }
  return 0;
}
