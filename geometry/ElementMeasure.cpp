#include "ElementMeasure.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "LagrangeMapping.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mPrefetchWalk.h"
#include "mVertex.h"

namespace KORA {

namespace {

const char *elementKind(int type) {
  switch (type) {
    case mEntity::TRI: return "triangle";
    case mEntity::QUAD: return "quadrilateral";
    case mEntity::TET: return "tetrahedron";
    case mEntity::HEX: return "hexahedron";
    default: return "element";
  }
}

// The Jacobian of an element's map at reference point (u, v, w): for a
// face, the normal vector whose length is the area scale; for a region, the
// signed volume scale (in the first entry).
struct Jacobian {
  double n[3];
  double size() const { return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]); }
  double dot(const Jacobian &o) const { return n[0] * o.n[0] + n[1] * o.n[1] + n[2] * o.n[2]; }
};

Jacobian elementJacobian(const LagrangeMapping &map, int dim, double u, double v, double w) {
  double r[3][3];
  map.deval(u, v, w, r[0][0], r[0][1], r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2]);
  Jacobian j{{r[0][1] * r[1][2] - r[0][2] * r[1][1], r[0][2] * r[1][0] - r[0][0] * r[1][2],
              r[0][0] * r[1][1] - r[0][1] * r[1][0]}};
  if (dim == 3) j = Jacobian{{j.n[0] * r[2][0] + j.n[1] * r[2][1] + j.n[2] * r[2][2], 0, 0}};
  return j;
}

// Whether a hexahedron's volume scale takes the sign opposite to its
// centre's (beyond the rounding bound least) somewhere inside. The map is
// trilinear, so the scale is of degree two in each reference coordinate and
// may turn between corners that all have the centre's sign. Its values at
// the 27 points of {-1, 0, 1}^3 give its Bernstein coefficients, of which
// every value is a weighted mean: when none is below -least, no value is.
// Otherwise a finer grid looks for a point where it turns. The map's
// derivatives come from its coefficients, each point a few products.
bool turnsInside(const mPoint p[8], double least) {
  static const int corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  // x = e0 + e1 u + e2 v + e3 w + e4 u v + e5 v w + e6 u w + e7 u v w, the
  // vertices taken from the first one so that a hexahedron far from the
  // origin keeps its digits.
  double e[8][3] = {};
  for (int k = 1; k < 8; ++k) {
    const int a = corner[k][0], b = corner[k][1], c = corner[k][2];
    const int s[8] = {1, a, b, c, a * b, b * c, a * c, a * b * c};
    for (int i = 0; i < 3; ++i) {
      const double x = (p[k](i) - p[0](i)) / 8;
      for (int t = 1; t < 8; ++t) e[t][i] += s[t] * x;
    }
  }
  auto scale = [&e](double u, double v, double w) {
    double du[3], dv[3], dw[3];
    for (int i = 0; i < 3; ++i) {
      du[i] = e[1][i] + e[4][i] * v + e[6][i] * w + e[7][i] * v * w;
      dv[i] = e[2][i] + e[4][i] * u + e[5][i] * w + e[7][i] * u * w;
      dw[i] = e[3][i] + e[5][i] * v + e[6][i] * u + e[7][i] * u * v;
    }
    return du[0] * (dv[1] * dw[2] - dv[2] * dw[1]) - du[1] * (dv[0] * dw[2] - dv[2] * dw[0]) +
           du[2] * (dv[0] * dw[1] - dv[1] * dw[0]);
  };
  const double sign = scale(0, 0, 0) > 0 ? 1 : -1;
  double f[3][3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        f[i][j][k] = sign * scale(i - 1, j - 1, k - 1);
        if (f[i][j][k] < -least) return true;
      }
  // Values at -1, 0, 1 to the Bernstein coefficients on [-1, 1], one
  // direction at a time: the middle one is 2 f(0) - (f(-1) + f(1)) / 2.
  auto middle = [](double a, double m, double b) { return 2 * m - (a + b) / 2; };
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) f[1][j][k] = middle(f[0][j][k], f[1][j][k], f[2][j][k]);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) f[i][1][k] = middle(f[i][0][k], f[i][1][k], f[i][2][k]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i][j][1] = middle(f[i][j][0], f[i][j][1], f[i][j][2]);
  bool certain = true;
  for (int i = 0; i < 3 && certain; ++i)
    for (int j = 0; j < 3 && certain; ++j)
      for (int k = 0; k < 3 && certain; ++k) certain = f[i][j][k] >= -least;
  if (certain) return false;
  constexpr int kSteps = 16;
  for (int i = 0; i <= kSteps; ++i)
    for (int j = 0; j <= kSteps; ++j)
      for (int k = 0; k <= kSteps; ++k) {
        const double u = -1 + 2.0 * i / kSteps, v = -1 + 2.0 * j / kSteps, w = -1 + 2.0 * k / kSteps;
        if (sign * scale(u, v, w) < -least) return true;
      }
  return false;
}

// The file ids of an entity's vertices: "4 1 5".
std::string vertexIds(mEntity *e) {
  std::string ids;
  for (int i = 0; i < e->size(0); ++i) {
    if (i) ids += ' ';
    ids += std::to_string(e->get(0, i)->getId());
  }
  return ids;
}

}  // namespace

void refuseDegenerateElements(const std::string &name, mMesh &mesh, double *measure) {
  const int dim = mesh.getDim();
  if (measure) *measure = 0;
  if (dim != 2 && dim != 3) return;
  static const double quadCorners[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  static const double hexCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  // The leaves in the mesh's walk order, their vertex lists and vertices
  // asked for ahead.
  const auto lists = [](mEntity *e) { prefetchLists(e); };
  const auto vertices = [](mEntity *e) {
    if (isLeaf(e)) prefetchListed(e, 0);
  };
  walkPrefetched(mesh.beginall(dim), mesh.endall(dim), lists, vertices, [&](mEntity *e) {
    if (!isLeaf(e)) return;
    const int type = e->getType();
    if (type != mEntity::TRI && type != mEntity::QUAD && type != mEntity::TET &&
        type != mEntity::HEX) {
      if (measure) *measure = std::nan("");
      return;
    }
    // The element's size: its longest vertex-to-vertex distance.
    const int n = e->size(0);
    // Its closest pair of vertices is kept for quadrilaterals and hexahedra.
    double size2 = 0, close2 = HUGE_VAL;
    int closeA = 0, closeB = 0;
    mPoint p[8];
    for (int i = 0; i < n && i < 8; ++i) p[i] = static_cast<mVertex *>(e->get(0, i))->point();
    for (int i = 0; i < n; ++i) {
      const mPoint a = p[i];
      for (int j = i + 1; j < n; ++j) {
        const mPoint b = p[j];
        const double dx = a(0) - b(0), dy = a(1) - b(1), dz = a(2) - b(2);
        const double d2 = dx * dx + dy * dy + dz * dz;
        size2 = std::max(size2, d2);
        if (d2 < close2) {
          close2 = d2;
          closeA = i;
          closeB = j;
        }
      }
    }
    if (measure) {
      // Differences from the first vertex, so that a mesh far from the
      // origin keeps its digits.
      auto d = [&](int i, int k) { return p[i](k) - p[0](k); };
      if (type == mEntity::TRI || type == mEntity::QUAD) {
        double twice = 0;
        for (int i = 1; i + 1 < n; ++i) twice += d(i, 0) * d(i + 1, 1) - d(i + 1, 0) * d(i, 1);
        *measure += std::fabs(twice) / 2;
      } else if (type == mEntity::TET) {
        const double det = d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) -
                           d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
                           d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0));
        *measure += std::fabs(det) / 6;
      } else {
        *measure = std::nan("");
      }
    }
    const double size = std::sqrt(size2);
    const LagrangeMapping map(e);
    double u, v, w;
    map.COG(u, v, w);
    const Jacobian centre = elementJacobian(map, dim, u, v, w);
    // Rounding of the vertex differences bounds what counts as no measure.
    const double least = 1e-12 * std::pow(size, dim);
    const char *fault = nullptr;
    if (!std::isfinite(centre.size()) || !std::isfinite(size))
      fault = "has coordinates too large for its measure to be computed";
    else if (!(centre.size() > least))
      fault = dim == 2 ? "has no area (its vertices coincide, lie on one line or are out of order)"
                       : "has no volume (its vertices coincide, lie in one plane or are out of order)";
    else if ((type == mEntity::QUAD || type == mEntity::HEX) && !(std::sqrt(close2) > 1e-12 * size)) {
      // Its area or volume may be whole (a quadrilateral on three points),
      // but a side of no length gives the cell no size and its map no
      // inverse at that corner.
      throw std::string("the mesh file ") + name + " holds a " + elementKind(type) + " (vertices " +
          vertexIds(e) + ") that has two vertices at one point (" + std::to_string(e->get(0, closeA)->getId()) +
          " and " + std::to_string(e->get(0, closeB)->getId()) + "): a vertex repeated, or listed twice under two ids";
    } else if (type == mEntity::QUAD || type == mEntity::HEX) {
      const int corners = type == mEntity::QUAD ? 4 : 8;
      for (int k = 0; k < corners && !fault; ++k) {
        const double *p = type == mEntity::QUAD ? quadCorners[k] : hexCorners[k];
        const Jacobian corner = elementJacobian(map, dim, p[0], p[1], p[2]);
        if (corner.dot(centre) < 0 && corner.size() > least)
          fault = "folds over (its vertices are not in the order of a convex element)";
      }
      if (!fault && type == mEntity::HEX && turnsInside(p, least))
        fault = "folds over inside (its volume scale changes sign between its corners)";
    }
    if (fault)
      throw std::string("the mesh file ") + name + " holds a " + elementKind(type) + " (vertices " +
          vertexIds(e) + ") that " + fault;
  });
}

}  // namespace KORA
