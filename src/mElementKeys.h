// What tells the listings of one element in a mesh file apart from those of
// another: its vertices' ids, and the physical tag it was listed under.

#pragma once

#include <algorithm>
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

}  // namespace KORA
