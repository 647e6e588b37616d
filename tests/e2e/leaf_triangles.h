// The leaf triangles of a hierarchical snapshot (refined-N.msh written with
// its refinement tree): their centroids and whether each was split from a
// coarser one. Shared by the end-to-end tests of in-run adaptation.
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

struct Point2 {
  double x, y;
};

// Triangle records with no children (their fourth number minus their count
// of children is 0); a leaf is refined when its area is below 3/4 of the
// mesh's coarse area.
struct LeafCells {
  std::vector<Point2> centre;
  std::vector<bool> refined;
  int refinedCount() const {
    int n = 0;
    for (bool r : refined) n += r ? 1 : 0;
    return n;
  }
};

inline LeafCells leafTriangles(const std::string &text, double coarseArea) {
  LeafCells out;
  std::map<long, Point2> vertices;
  std::istringstream in(text);
  std::string line;
  enum { None, Nodes, Elements } part = None;
  const auto vertex = [&vertices](long id) {
    const auto it = vertices.find(id);
    if (it != vertices.end()) return it->second;
    ADD_FAILURE() << "vertex " << id << " is not listed";
    return Point2{0, 0};
  };
  while (std::getline(in, line)) {
    if (line == "$NOE" || line == "$NOD" || line == "$ELM") {
      part = line == "$ELM" ? Elements : Nodes;
      std::getline(in, line);  // the count
      continue;
    }
    if (line.rfind("$END", 0) == 0) {
      part = None;
      continue;
    }
    std::istringstream w(line);
    if (part == Nodes) {
      long id;
      double x, y;
      if (w >> id >> x >> y) vertices[id] = {x, y};
    } else if (part == Elements) {
      long number, type, tag, children, count, a, b, c;
      if (!(w >> number >> type >> tag >> children >> count) || type != 2 || children != 0) continue;
      if (!(w >> a >> b >> c)) continue;
      const Point2 A = vertex(a), B = vertex(b), C = vertex(c);
      const double area = 0.5 * std::fabs((B.x - A.x) * (C.y - A.y) - (C.x - A.x) * (B.y - A.y));
      out.centre.push_back({(A.x + B.x + C.x) / 3.0, (A.y + B.y + C.y) / 3.0});
      out.refined.push_back(area < 0.75 * coarseArea);
    }
  }
  return out;
}

}  // namespace e2e
