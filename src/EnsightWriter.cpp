// EnSight 6 geometry text: description lines, the vertices with their count,
// then one part whose elements come in blocks of one type, each with its
// count. Fields follow the format's fixed widths (ids i8, coordinates e12.5).
// Ids that eight columns cannot hold (vertex ids from 100000000 on, which a
// long adaptive run reaches: new vertices never reuse an id) are not written:
// the file then says "assign" and the elements name their vertices by their
// place in the list. So are ids below 1 (a mesh numbered from 0 or with
// negative numbers), which readers take as places counted from 1.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "KORA_Util.h"
#include "mException.h"
#include "mMesh.h"
#include "mVector.h"
#include "mVertex.h"

namespace KORA {

namespace {

struct EnsightType {
  mEntity::mType type;
  const char* name;
  int nbVertices;
};

// The EnSight element types in the order of their blocks.
constexpr EnsightType kTypes[] = {
    {mEntity::EDGE, "bar2", 2},         {mEntity::TRI, "tria3", 3},
    {mEntity::QUAD, "quad4", 4},        {mEntity::TET, "tetra4", 4},
    {mEntity::PYRAMID, "pyramid5", 5},  {mEntity::PRISM, "penta6", 6},
    {mEntity::HEX, "hexa8", 8},
};
constexpr int kNbTypes = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);

int typeRank(const mEntity* e) {
  for (int k = 0; k < kNbTypes; ++k)
    if (kTypes[k].type == e->getType()) return k;
  return kNbTypes;
}

// A coordinate that keeps to twelve characters in "%12.5e": magnitudes the
// two-digit exponent cannot hold are flushed to 0 or to the largest it can.
double fitted(double x) {
  if (std::fabs(x) < 1.0e-99) return 0.0;
  if (std::fabs(x) > 9.99994e99) return x < 0 ? -9.99999e99 : 9.99999e99;
  return x;
}

// The signed volume of a volume element as its vertices are listed: positive
// when the first face's vertices turn counter-clockwise seen from the rest of
// the element (the orientation the format's tetra4, penta6 and hexa8 take).
// Exact for the multilinear shapes: the Jacobian of the prism is linear in
// the triangle's coordinates and quadratic across, that of the hexahedron
// quadratic in each direction, so two Gauss points a direction suffice.
double signedVolume(mEntity::mType type, const mPoint* p) {
  const auto det = [](const mVector& a, const mVector& b, const mVector& c) { return a * (b % c); };
  const double g[2] = {0.5 - 0.5 / std::sqrt(3.0), 0.5 + 0.5 / std::sqrt(3.0)};
  double v = 0.0;
  switch (type) {
    case mEntity::TET: return det(p[1] - p[0], p[2] - p[0], p[3] - p[0]) / 6.0;
    case mEntity::PRISM:
      for (double z : g) {
        const mVector dx = (p[1] - p[0]) * (1 - z) + (p[4] - p[3]) * z;
        const mVector dy = (p[2] - p[0]) * (1 - z) + (p[5] - p[3]) * z;
        const mVector dz = ((p[3] - p[0]) + (p[4] - p[1]) + (p[5] - p[2])) * (1.0 / 3.0);
        v += 0.25 * det(dx, dy, dz);
      }
      return v;
    case mEntity::HEX:
      for (double x : g)
        for (double y : g)
          for (double z : g) {
            // Edges along x, y and z at the corners, weighted bilinearly.
            const mVector dx = (p[1] - p[0]) * ((1 - y) * (1 - z)) + (p[2] - p[3]) * (y * (1 - z)) +
                               (p[5] - p[4]) * ((1 - y) * z) + (p[6] - p[7]) * (y * z);
            const mVector dy = (p[3] - p[0]) * ((1 - x) * (1 - z)) + (p[2] - p[1]) * (x * (1 - z)) +
                               (p[7] - p[4]) * ((1 - x) * z) + (p[6] - p[5]) * (x * z);
            const mVector dz = (p[4] - p[0]) * ((1 - x) * (1 - y)) + (p[5] - p[1]) * (x * (1 - y)) +
                               (p[7] - p[3]) * ((1 - x) * y) + (p[6] - p[2]) * (x * y);
            v += 0.125 * det(dx, dy, dz);
          }
      return v;
    default: return 0.0;
  }
}

// The order in which an element's vertices are written. A mesh may hold
// mirrored volume elements (a mesh generator's left-handed numbering, and
// the children split from such an element): the solver takes them as they
// are, but written as they stand they read back inside out (negative
// volumes, inverted faces). Those are written mirrored back, the first face
// and the opposite one (the apex of a tetrahedron) turned the other way.
const int* writtenOrder(const mEntity* e) {
  static const int identity[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  static const int tet[4] = {0, 2, 1, 3};
  static const int prism[6] = {0, 2, 1, 3, 5, 4};
  static const int hex[8] = {0, 3, 2, 1, 4, 7, 6, 5};
  const mEntity::mType type = e->getType();
  const int* mirrored = type == mEntity::TET     ? tet
                        : type == mEntity::PRISM ? prism
                        : type == mEntity::HEX   ? hex
                                                 : nullptr;
  if (!mirrored) return identity;
  mPoint p[8];
  for (int k = 0; k < e->size(0) && k < 8; ++k)
    p[k] = static_cast<const mVertex*>(e->get(0, k))->point();
  return signedVolume(type, p) < 0.0 ? mirrored : identity;
}

// What eight columns hold.
bool fitsEight(long long v) { return v >= -9999999 && v <= 99999999; }

[[noreturn]] void tooMany(const char* name, const char* what, std::size_t n) {
  errno = EOVERFLOW;
  const std::string text = std::string("cannot write the EnSight geometry file ") + name + ": " +
                           std::to_string(n) + " " + what +
                           ", more than the 99999999 that its eight-column fields number";
  throw new mException(__LINE__, "src/mKORA", text.c_str());
}

}  // namespace

std::vector<KORA_Util::EnsightBlock> KORA_Util::ensightBlocks(std::vector<mEntity*>& elements) {
  elements.erase(std::remove_if(elements.begin(), elements.end(),
                                [](const mEntity* e) { return !e || typeRank(e) == kNbTypes; }),
                 elements.end());
  std::stable_sort(elements.begin(), elements.end(),
                   [](const mEntity* a, const mEntity* b) { return typeRank(a) < typeRank(b); });
  std::vector<EnsightBlock> blocks;
  for (std::size_t i = 0; i < elements.size();) {
    const int rank = typeRank(elements[i]);
    std::size_t j = i;
    while (j < elements.size() && typeRank(elements[j]) == rank) ++j;
    blocks.push_back({kTypes[rank].name, i, j});
    i = j;
  }
  return blocks;
}

void KORA_Util::exportEnsightFile(const char* fileName, mMesh* m, bool) {
  std::vector<mEntity*> faces;
  if (m)
    for (mEntityHashTableIterator it = m->beginall(2), last = m->endall(2); it != last; ++it)
      faces.push_back(*it);
  exportEnsightFile(fileName, m, std::move(faces));
}

void KORA_Util::exportEnsightFile(const char* fileName, mMesh* m, std::vector<mEntity*> elements) {
  const char* name = fileName ? fileName : "";
  std::vector<mEntity*> vertices;
  if (m)
    for (mEntityHashTableIterator it = m->beginall(0), last = m->endall(0); it != last; ++it)
      vertices.push_back(*it);
  const std::vector<EnsightBlock> blocks = ensightBlocks(elements);
  // Counts and places beyond eight columns cannot be written at all.
  if (!fitsEight(static_cast<long long>(vertices.size()))) tooMany(name, "vertices", vertices.size());
  for (const EnsightBlock& b : blocks)
    if (!fitsEight(static_cast<long long>(b.end - b.begin))) tooMany(name, b.type, b.end - b.begin);
  bool vertexIds = true;
  for (const mEntity* e : vertices) vertexIds = vertexIds && e->getId() >= 1 && fitsEight(e->getId());
  const bool elementIds = fitsEight(static_cast<long long>(elements.size()));
  // Without their ids the vertices are named by their place, from 1.
  std::unordered_map<const mEntity*, int> place;
  if (!vertexIds) {
    place.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) place.emplace(vertices[i], static_cast<int>(i + 1));
  }
  std::FILE* f = std::fopen(name, "w");
  if (!f) {
    const std::string text =
        std::string("cannot open the EnSight geometry file ") + name + ": " + std::strerror(errno);
    throw new mException(__LINE__, "src/mKORA", text.c_str());
  }
  std::fprintf(f, "blbabl\n blbabl\n node id %s\n element id %s\n coordinate\n",
               vertexIds ? "given" : "assign", elementIds ? "given" : "assign");
  std::fprintf(f, "%8d\n", static_cast<int>(vertices.size()));
  for (mEntity* e : vertices) {
    const mPoint p = static_cast<mVertex*>(e)->point();
    if (vertexIds) std::fprintf(f, "%8d", e->getId());
    std::fprintf(f, "%12.5e%12.5e%12.5e\n", fitted(p(0)), fitted(p(1)), fitted(p(2)));
  }
  if (!blocks.empty()) std::fprintf(f, "part 1\nmesh\n");
  for (const EnsightBlock& b : blocks) {
    const int nbVertices = kTypes[typeRank(elements[b.begin])].nbVertices;
    std::fprintf(f, "%s\n%8d\n", b.type, static_cast<int>(b.end - b.begin));
    for (std::size_t i = b.begin; i < b.end; ++i) {
      mEntity* e = elements[i];
      if (elementIds) std::fprintf(f, "%8d", static_cast<int>(i + 1));
      const int* order = writtenOrder(e);
      for (int k = 0; k < nbVertices; ++k) {
        const mEntity* v = e->get(0, order[k]);
        int named = v->getId();
        if (!vertexIds) {
          const auto at = place.find(v);
          named = at == place.end() ? 0 : at->second;  // 0: a vertex not of the mesh
        }
        std::fprintf(f, "%8d", named);
      }
      std::fprintf(f, "\n");
    }
  }
  const bool bad = std::ferror(f) != 0;
  int error = bad ? errno : 0;
  if (std::fclose(f) != 0) error = errno;
  if (error != 0 || bad) {
    const std::string text = std::string("cannot write the EnSight geometry file ") + name + ": " +
                             (error != 0 ? std::strerror(error) : "write failed");
    throw new mException(__LINE__, "src/mKORA", text.c_str());
  }
}

}  // namespace KORA
