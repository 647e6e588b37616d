// What tells the listings of one element in a mesh file apart from those of
// another: its vertices' ids, and the physical tag it was listed under.

#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "gEntity.h"
#include "mEntity.h"

namespace KORA {

// The file ids of an entity's vertices, sorted: the same for every listing
// of one element.
inline std::vector<int> sortedVertexIds(const mEntity* e) {
  std::vector<int> ids;
  for (int i = 0; i < e->size(0); ++i) ids.push_back(e->get(0, i)->getId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The physical id of the model entity an element is classified on (0: none).
inline int physicalTag(const mEntity* e) {
  const gEntity* g = e->getClassification();
  return g ? g->getId() : 0;
}

// "tags A and B" of two listings of one element, the smaller first.
inline std::string twoTags(const mEntity* a, const mEntity* b) {
  const int ta = physicalTag(a), tb = physicalTag(b);
  return "tags " + std::to_string(std::min(ta, tb)) + " and " + std::to_string(std::max(ta, tb));
}

// What makes Gmsh write an element twice: its curve (area, ...) in two
// physical groups, or, under one tag, named twice in one group. `what` is
// "a curve", "a surface", "an area" or "a volume"; a side's group may
// name its curve (surface) twice through Boundary{...} of two areas
// (volumes), which gives the one between them once with each sign.
inline std::string listedTwiceCause(const mEntity* a, const mEntity* b, const std::string& what,
                                    bool side) {
  if (physicalTag(a) != physicalTag(b)) return what + " in two physical groups gives its elements twice";
  std::string cause = what + " named twice in one physical group gives its elements twice";
  if (side)
    cause += std::string(", as Boundary{...} of the two ") + (what == "a curve" ? "areas" : "volumes") +
             " it lies between names it once with each sign";
  return cause;
}

}  // namespace KORA
