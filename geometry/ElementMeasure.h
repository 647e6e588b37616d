#ifndef DG_ELEMENT_MEASURE_H
#define DG_ELEMENT_MEASURE_H

// A check of a mesh's elements before anything is computed on them.

#include <string>

namespace KORA {

class mMesh;

// Throws a message (std::string) naming the mesh file `name` and the first
// element of the mesh's top dimension (triangle, quadrilateral, tetrahedron
// or hexahedron) that has no area or volume, has coordinates too large for
// its measure to be computed, or, for a quadrilateral or hexahedron, has
// two vertices at one point or folds over (its Jacobian determinant changes
// sign between the centre and a corner). Elements given in either orientation are accepted.
// With `measure`, it also gets the sum of the areas of the triangles and
// quadrilaterals (as polygons: exact for planar ones) or of the volumes of
// the tetrahedra; NaN when the mesh holds elements of another kind.
void refuseDegenerateElements(const std::string &name, mMesh &mesh, double *measure = nullptr);

}  // namespace KORA

#endif
