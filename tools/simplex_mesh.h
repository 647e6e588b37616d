// The tools that measure or remesh simplices: a mesh whose elements of its
// own dimension are not all triangles or tetrahedra is refused by its kinds,
// before anything takes its quadrilaterals or hexahedra for simplices.
#ifndef DG_TOOLS_SIMPLEX_MESH_H
#define DG_TOOLS_SIMPLEX_MESH_H

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "mEntity.h"
#include "mMesh.h"
#include "mVertex.h"

// Empty when every element of the mesh's dimension is a triangle or a
// tetrahedron; else the kinds it holds besides, e.g. "quadrilaterals" or
// "hexahedra and prisms".
inline std::string nonSimplexKinds(const KORA::mMesh &mesh) {
  using KORA::mEntity;
  const int d = mesh.getDim();
  bool quads = false, hexes = false, prisms = false, pyramids = false, others = false;
  for (auto it = mesh.begin(d); it != mesh.end(d); ++it) switch ((*it)->getType()) {
      case mEntity::TRI:
      case mEntity::TET: break;
      case mEntity::QUAD: quads = true; break;
      case mEntity::HEX: hexes = true; break;
      case mEntity::PRISM: prisms = true; break;
      case mEntity::PYRAMID: pyramids = true; break;
      default: others = true; break;
    }
  std::vector<std::string> kinds;
  if (quads) kinds.push_back("quadrilaterals");
  if (hexes) kinds.push_back("hexahedra");
  if (prisms) kinds.push_back("prisms");
  if (pyramids) kinds.push_back("pyramids");
  if (others) kinds.push_back("other elements");
  std::string held;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    held += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
  return held;
}

// A two-dimensional mesh is measured and remeshed in the x-y plane (areas
// and orientations from x and y), as the solver runs it: one drawn in
// another plane gave areas of zero. Empty when the mesh is
// three-dimensional or lies in a plane z = constant; else the range of z.
inline std::string offTheXYPlane(const KORA::mMesh &mesh) {
  if (mesh.getDim() != 2) return "";
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  bool first = true;
  for (auto it = mesh.beginall(0); it != mesh.endall(0); ++it) {
    const KORA::mPoint p = static_cast<KORA::mVertex *>(*it)->point();
    for (int k = 0; k < 3; ++k) {
      if (first || p(k) < lo[k]) lo[k] = p(k);
      if (first || p(k) > hi[k]) hi[k] = p(k);
    }
    first = false;
  }
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  if (!(hi[2] - lo[2] > 1e-9 * extent)) return "";
  char range[96];
  std::snprintf(range, sizeof range, "z from %g to %g", lo[2], hi[2]);
  return range;
}

// Elements of the mesh's dimension (triangles or tetrahedra) listed twice,
// or three or more on one side, as the solver refuses them: a Gmsh area or
// volume in two physical groups writes its elements once per group, and the
// remeshing took each listing for an element of its own, writing a mesh that
// covers the domain more than once. Empty when there is none; else what is
// wrong, naming `input` and the element or side by its vertex ids.
inline std::string repeatedOrOverlappingElements(const KORA::mMesh &mesh, const std::string &input) {
  using KORA::mEntity;
  const int d = mesh.getDim();
  struct Listing {
    std::array<int, 4> ids;  // sorted, INT_MAX past the last
    mEntity *element;
  };
  std::vector<Listing> elements, sides;
  for (auto it = mesh.begin(d); it != mesh.end(d); ++it) {
    mEntity *e = *it;
    const int n = std::min(e->size(0), 4);
    std::array<int, 4> ids{INT_MAX, INT_MAX, INT_MAX, INT_MAX};
    for (int i = 0; i < n; ++i) ids[i] = e->get(0, i)->getId();
    std::sort(ids.begin(), ids.end());
    elements.push_back({ids, e});
    for (int skip = 0; skip < n; ++skip) {
      std::array<int, 4> side = ids;
      for (int i = skip; i < 3; ++i) side[i] = side[i + 1];
      side[3] = INT_MAX;
      sides.push_back({side, e});
    }
  }
  const auto byIds = [](const Listing &a, const Listing &b) { return a.ids < b.ids; };
  const auto words = [](mEntity *e) {
    std::string w = e->getType() == mEntity::TET ? "tetrahedron (vertices" : "triangle (vertices";
    for (int i = 0; i < e->size(0); ++i) w.append(" ").append(std::to_string(e->get(0, i)->getId()));
    return w.append(")");
  };
  const auto tag = [](mEntity *e) { return e->getClassification() ? e->getClassification()->getId() : 0; };
  std::stable_sort(elements.begin(), elements.end(), byIds);
  for (std::size_t i = 0; i + 1 < elements.size(); ++i)
    if (elements[i].ids == elements[i + 1].ids) {
      const int a = tag(elements[i].element), b = tag(elements[i + 1].element);
      return "the mesh file " + input + " lists the " + words(elements[i].element) + " twice (tags " +
             std::to_string(std::min(a, b)) + " and " + std::to_string(std::max(a, b)) +
             "): each element is listed once (" + (d == 2 ? "an area" : "a volume") +
             " in two physical groups gives its elements twice)";
    }
  std::stable_sort(sides.begin(), sides.end(), byIds);
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].ids == sides[i].ids) ++j;
    if (j - i > 2) {
      std::string ids, cells;
      for (int k = 0; k < 3 && sides[i].ids[k] != INT_MAX; ++k)
        ids.append(k ? " " : "").append(std::to_string(sides[i].ids[k]));
      for (std::size_t k = i; k < j; ++k) cells.append(k > i ? ", " : "").append(words(sides[k].element));
      return "the mesh file " + input + " has a side (vertices " + ids + ") shared by " + std::to_string(j - i) +
             " elements (" + cells + "): a side joins at most two elements, which do not overlap";
    }
    i = j;
  }
  return "";
}

// The elements of the mesh's dimension that have refinement children: a
// mesh written after hierarchical adaptation (refined-N.msh) lists its whole
// tree, parents and children, and its leaves are the mesh the solver runs.
inline long refinedElements(const KORA::mMesh &mesh) {
  const int d = mesh.getDim();
  long n = 0;
  for (auto it = mesh.beginall(d); it != mesh.endall(d); ++it) {
    const KORA::mAdjacencyContainer *children = (*it)->getAdjacencyList(d);
    if (children && children->size() > 0) ++n;
  }
  return n;
}

// Why a tool that works on triangles or tetrahedra in the x-y plane cannot
// take the mesh read from `input` ("" when it can). `plane` and `kinds` end
// the two messages with what the tool does.
inline std::string unsuitableSimplexMesh(const KORA::mMesh &mesh, const std::string &input,
                                         const char *plane, const char *kinds) {
  const std::string zRange = offTheXYPlane(mesh);
  if (!zRange.empty())
    return input + " is two-dimensional but does not lie in a plane z = constant (" + zRange + "): " + plane;
  const std::string held = nonSimplexKinds(mesh);
  if (!held.empty()) return input + " holds " + held + "; " + kinds;
  return "";
}

#endif
