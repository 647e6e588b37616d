// The cells of a structured two-dimensional grid, shared by the test meshes
// built vertex by vertex.
#ifndef TESTS_COMMON_GRID_CELLS_H
#define TESTS_COMMON_GRID_CELLS_H

#include "mMesh.h"

namespace dgtest {

// nx by ny cells whose vertex (i, j) has the id id(i, j), on `region`: one
// quadrilateral per cell (corners counter-clockwise from the lower left) or
// two triangles cut along the diagonal from the lower left corner (with
// `alternate`, the other diagonal where i + j is odd); then the mesh's
// states of a two-dimensional run.
template <class Id>
inline void addGridCells(KORA::mMesh *m, int nx, int ny, bool quads, bool alternate, KORA::gEntity *region,
                         Id id) {
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      const int a = id(i, j), b = id(i + 1, j), c = id(i + 1, j + 1), d = id(i, j + 1);
      if (quads) {
        m->createFaceWithVertices(a, b, c, d, region);
      } else if (!alternate || (i + j) % 2 == 0) {
        m->createFaceWithVertices(a, b, c, region);
        m->createFaceWithVertices(a, c, d, region);
      } else {
        m->createFaceWithVertices(a, b, d, region);
        m->createFaceWithVertices(b, c, d, region);
      }
    }
  m->modifyState(2, 1);
  m->modifyState(1, 2);
  m->modifyState(0, 1);
}

}  // namespace dgtest

#endif
