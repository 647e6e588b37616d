#ifndef DG_ELEMENT_MEASURE_H
#define DG_ELEMENT_MEASURE_H

// A check of a mesh's elements before anything is computed on them.

#include <string>

namespace KORA {

class mMesh;

// Throws a message (std::string) naming the mesh file `name` and the first
// element of the mesh's top dimension (triangle, quadrilateral, tetrahedron
// or hexahedron) that has no area or volume, has coordinates too large for
// its measure to be computed, or, for a quadrilateral or hexahedron, folds
// over (its Jacobian determinant changes sign between the centre and a
// corner). Elements given in either orientation are accepted.
void refuseDegenerateElements(const std::string &name, mMesh &mesh);

}  // namespace KORA

#endif
