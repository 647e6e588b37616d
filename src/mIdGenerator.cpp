/*
 * Hands out vertex ids by counting up from the largest id reported or handed out so far, and
 * throws once INT_MAX has been reached.
 */
#include "mIdGenerator.h"

#include <climits>

#include "mException.h"

namespace KORA {

void throwVertexIdsExhausted(int largest) {
  throw new mException(
      __LINE__, "src/mIdGenerator",
      mFormat("no vertex id is left for a new vertex: vertex ids are ints, at most %d, and the "
              "ids given so far reach %d; renumber the mesh's vertices from 1 (the mesh file's "
              "vertex ids leave no room for the vertices that refinement makes)",
              INT_MAX, largest)
          .c_str());
}

mIdGenerator::mIdGenerator() : maxValue(0) {}

mIdGenerator::~mIdGenerator() {}

int mIdGenerator::generateId() {
  // The check runs before the increment, so ++ never overflows. At INT_MAX - 1 the call returns
  // INT_MAX, and the call after that throws.
  if (maxValue == INT_MAX) throwVertexIdsExhausted(maxValue);
  return ++maxValue;
}

void mIdGenerator::setMaxValue(int id) {
  // Only raises the ceiling. Reporting 7 and then 3 leaves it at 7, so ids read in any order end
  // at the largest.
  if (id > maxValue) maxValue = id;
}

void mIdGenerator::addId(int id) { freedIds.push(id); }

}  // namespace KORA
