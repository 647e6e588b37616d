// The tools that measure or remesh simplices: a mesh whose elements of its
// own dimension are not all triangles or tetrahedra is refused by its kinds,
// before anything takes its quadrilaterals or hexahedra for simplices.
#ifndef DG_TOOLS_SIMPLEX_MESH_H
#define DG_TOOLS_SIMPLEX_MESH_H

#include <string>
#include <vector>

#include "mEntity.h"
#include "mMesh.h"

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

#endif
