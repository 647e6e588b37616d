/*
 * Gives the geometry of mesh entities: Lagrange shape functions and their reference gradients for
 * lines, triangles, quadrilaterals, tetrahedra, hexahedra and prisms, and a LagrangeMapping that
 * holds an entity's corner points (knots) and a type and sums shape functions times knots to map
 * reference coordinates (u, v, w) to space. Derivatives and inversion work on positions relative
 * to the first knot to keep the digits of small elements far from the origin. One constructor
 * clips a triangle or quadrilateral by the sign of a function and keeps the resulting polygon or
 * zero line as its knots. Subclasses keep a Jacobian computed once (edges, triangles, tetrahedra),
 * scale the determinant by the radius x (cylindrical coordinates) or map an axis-aligned box in
 * closed form, and MappingBuilder picks among them by element type and flag.
 */
#include "LagrangeMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "KORA.h"
#include "mEntity.h"
#include "mVertex.h"

namespace KORA {

// ---------------------------------------------------------------------------
// Shape functions per kind.

void GeomShapeFunctionLine(double u, double, double, double *f) {
  // Reference segment u in [-1, 1]: f[0] is 1 at u = -1 and f[1] is 1 at u = 1, and the two always
  // sum to 1.
  f[0] = 0.5 * (1.0 - u);
  f[1] = 0.5 * (1.0 + u);
}

void GradGeomShapeFunctionLine(double, double, double, mVector *g) {
  g[0] = mVector(-0.5, 0.0, 0.0);
  g[1] = mVector(0.5, 0.0, 0.0);
}

// Reference triangle with corners (0,0), (1,0), (0,1); the gradients below are constant because
// these functions are linear.
void GeomShapeFunctionTri(double u, double v, double, double *f) {
  f[0] = 1.0 - u - v;
  f[1] = u;
  f[2] = v;
}

void GradGeomShapeFunctionTri(double, double, double, mVector *g) {
  g[0] = mVector(-1.0, -1.0, 0.0);
  g[1] = mVector(1.0, 0.0, 0.0);
  g[2] = mVector(0.0, 1.0, 0.0);
}

// Reference square [-1, 1]^2 with corners taken counterclockwise from (-1,-1); each function is 1
// at its own corner and 0 at the other three.
void GeomShapeFunctionQuad(double u, double v, double, double *f) {
  f[0] = 0.25 * (1.0 - u) * (1.0 - v);
  f[1] = 0.25 * (1.0 + u) * (1.0 - v);
  f[2] = 0.25 * (1.0 + u) * (1.0 + v);
  f[3] = 0.25 * (1.0 - u) * (1.0 + v);
}

void GradGeomShapeFunctionQuad(double u, double v, double, mVector *g) {
  g[0] = mVector(-0.25 * (1.0 - v), -0.25 * (1.0 - u), 0.0);
  g[1] = mVector(0.25 * (1.0 - v), -0.25 * (1.0 + u), 0.0);
  g[2] = mVector(0.25 * (1.0 + v), 0.25 * (1.0 + u), 0.0);
  g[3] = mVector(-0.25 * (1.0 + v), 0.25 * (1.0 - u), 0.0);
}

// Reference tetrahedron with corners at the origin and the three unit points, in that order.
void GeomShapeFunctionTet(double u, double v, double w, double *f) {
  f[0] = 1.0 - u - v - w;
  f[1] = u;
  f[2] = v;
  f[3] = w;
}

void GradGeomShapeFunctionTet(double, double, double, mVector *g) {
  g[0] = mVector(-1.0, -1.0, -1.0);
  g[1] = mVector(1.0, 0.0, 0.0);
  g[2] = mVector(0.0, 1.0, 0.0);
  g[3] = mVector(0.0, 0.0, 1.0);
}

namespace {
// Corner signs of the hexahedron's vertices, in vertex order.
const double hexSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1},
                               {-1, 1, -1},  {-1, -1, 1}, {1, -1, 1},
                               {1, 1, 1},    {-1, 1, 1}};
}  // namespace

// Each factor (1 + s * u) is 2 at the vertex's own corner and 0 on the opposite face, so f[k] is 1
// at corner k: 0.125 * 2 * 2 * 2.
void GeomShapeFunctionHex(double u, double v, double w, double *f) {
  for (int k = 0; k < 8; ++k) {
    const double *s = hexSigns[k];
    f[k] = 0.125 * (1.0 + s[0] * u) * (1.0 + s[1] * v) * (1.0 + s[2] * w);
  }
}

// Product rule: each component differentiates one factor, whose derivative is its sign, and keeps
// the other two.
void GradGeomShapeFunctionHex(double u, double v, double w, mVector *g) {
  for (int k = 0; k < 8; ++k) {
    const double *s = hexSigns[k];
    const double a = 1.0 + s[0] * u, b = 1.0 + s[1] * v, c = 1.0 + s[2] * w;
    g[k] = mVector(0.125 * s[0] * b * c, 0.125 * a * s[1] * c,
                   0.125 * a * b * s[2]);
  }
}

// Vertices 0 to 2 lie on the face w = +1 and 3 to 5 on w = -1, each a triangle function times a
// linear factor in w.
void GeomShapeFunctionPrism(double u, double v, double w, double *f) {
  const double l = 1.0 - u - v;
  f[0] = 0.5 * l * (1.0 + w);
  f[1] = 0.5 * u * (1.0 + w);
  f[2] = 0.5 * v * (1.0 + w);
  f[3] = 0.5 * l * (1.0 - w);
  f[4] = 0.5 * u * (1.0 - w);
  f[5] = 0.5 * v * (1.0 - w);
}

void GradGeomShapeFunctionPrism(double u, double v, double w, mVector *g) {
  const double l = 1.0 - u - v;
  const double p = 0.5 * (1.0 + w), m = 0.5 * (1.0 - w);
  g[0] = mVector(-p, -p, 0.5 * l);
  g[1] = mVector(p, 0.0, 0.5 * u);
  g[2] = mVector(0.0, p, 0.5 * v);
  g[3] = mVector(-m, -m, -0.5 * l);
  g[4] = mVector(m, 0.0, -0.5 * u);
  g[5] = mVector(0.0, m, -0.5 * v);
}

// ---------------------------------------------------------------------------
// LagrangeMapping

namespace {

// Cleared first, so the vector holds only this entity's vertices when it is reused.
void readVertices(mEntity *e, std::vector<mEntity *> &verts) {
  verts.clear();
  M_GetVertices(e, verts);
}

// Precondition: v is a level-0 entity, which is read as an mVertex.
mPoint vertexPoint(mEntity *v) { return static_cast<mVertex *>(v)->point(); }

// Appends the points of the entity's vertices (the entity itself for a
// vertex), in the order readVertices gives them.
template <class Points>
void appendVertexPoints(mEntity *e, Points &pts) {
  if (e->getLevel() == 0) {
    pts.push_back(vertexPoint(e));
    return;
  }
  const int n = e->size(0);
  // std::max keeps a negative size from turning into a huge unsigned reservation.
  pts.reserve(pts.size() + static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) pts.push_back(vertexPoint(e->get(0, i)));
}

// Knot count each supported type needs; 0 marks a type nbShapeFunctions then treats as
// unsupported.
int knotCountOf(int type) {
  switch (type) {
    case mEntity::VERTEX: return 1;
    case mEntity::EDGE: return 2;
    case mEntity::TRI: return 3;
    case mEntity::QUAD: return 4;
    case mEntity::HEX: return 8;
    case mEntity::PRISM: return 6;
    case mEntity::TET: return 4;
    default: return 0;
  }
}

}  // namespace

LagrangeMapping::LagrangeMapping(mEntity *e)
    : Mapping(e), type(M_GetElementType(e)) {
  appendVertexPoints(e, knots);
}

// The type is the knot count minus one; a null vector gives no knots and type -1, for which
// nbShapeFunctions returns 0.
LagrangeMapping::LagrangeMapping(mEntity *e, std::vector<mPoint> *points)
    : Mapping(e),
      knots(points ? Knots(points->begin(), points->end()) : Knots()),
      type(static_cast<int>(knots.size()) - 1) {}

LagrangeMapping::LagrangeMapping(mEntity *e, double (*f)(mPoint &), int cond)
    : Mapping(e), type(0) {
  // A sensor clips every element of its mesh at each sample: the corners
  // and their values stay on the stack.
  const int et = M_GetElementType(e);
  // Only triangles and quadrilaterals can be clipped; available also refuses an entity with fewer
  // vertices than its type needs.
  const int nv = (et == mEntity::TRI) ? 3 : (et == mEntity::QUAD) ? 4 : 0;
  const int available = e->getLevel() == 0 ? 1 : e->size(0);
  // Four slots cover the larger of the two supported vertex counts.
  mPoint pts[4];
  double phi[4] = {0.0, 0.0, 0.0, 0.0};
  if (nv == 0 || available < nv) {
    std::printf("GeomshapeFunction: Entity type not supported\n");
  } else {
    for (int i = 0; i < nv; ++i) {
      pts[i] = vertexPoint(e->get(0, i));
      phi[i] = f(pts[i]);
    }
    // On the segment from pts[i] to pts[j], z included: an element of a
    // plane z = constant other than z = 0 keeps its pieces in its plane.
    auto crossing = [&](int i, int j) {
      // t = |phi_i / phi_j| puts the point where linear phi is zero: phi = (1, -3) gives t = 1/3
      // and the point 0.75 * pts[i] + 0.25 * pts[j], a quarter of the way along, where 1 - 4 *
      // 0.25 = 0. Every call site needs phi[j] strictly nonzero, so the quotient is defined.
      const double t = std::fabs(phi[i] / phi[j]);
      return (pts[i] + pts[j] * t) * (1.0 / (1.0 + t));
    };
    // Sign flags of the corner values, gathered once so each case below tests them without another
    // loop.
    bool allNonNeg = true, allNonPos = true, anyPos = false, anyNeg = false;
    bool allPos = true, allNeg = true;
    for (int i = 0; i < nv; ++i) {
      const double p = phi[i];
      allNonNeg = allNonNeg && p >= 0.0;
      allNonPos = allNonPos && p <= 0.0;
      allPos = allPos && p > 0.0;
      allNeg = allNeg && p < 0.0;
      anyPos = anyPos || p > 0.0;
      anyNeg = anyNeg || p < 0.0;
    }
    // Walk the polygon keeping the side where sign * phi >= 0.
    auto clip = [&](double sign) {
      // Example with sign 1 and phi = (1, -1, 1) on a triangle: corner 0 is kept with the midpoint
      // of edge 0-1, edge 1-2 adds its midpoint, corner 2 is kept, giving four knots, a
      // quadrilateral. A corner with phi exactly 0 is kept without a crossing, as it is the
      // crossing.
      for (int i = 0; i < nv; ++i) {
        const int j = (i + 1) % nv;
        const double pi = sign * phi[i], pj = sign * phi[j];
        if (pi >= 0.0) {
          knots.push_back(pts[i]);
          if (pi > 0.0 && pj < 0.0) knots.push_back(crossing(i, j));
        } else if (pj > 0.0) {
          knots.push_back(crossing(i, j));
        }
      }
    };
    // Positive side: a whole element when no corner is negative, a clipped polygon when signs are
    // mixed, and no knots when nothing is positive.
    if (cond > 0) {
      std::printf(" condition > 0\n");
      if (allNonNeg) {
        std::printf(" All Positive\n");
        knots.assign(pts, pts + nv);
      } else if (anyPos) {
        std::printf(" Positive & Negative\n");
        clip(1.0);
      } else {
        std::printf(" All Negative\n");
      }
    } else if (cond < 0) {
      // Negative side, the mirror of the case above, with nothing printed.
      if (allNonPos)
        knots.assign(pts, pts + nv);
      else if (anyNeg)
        clip(-1.0);
    } else if (!allPos && !allNeg) {
      // Zero line: corners where phi is exactly 0 and sign changes along edges; phi = (1, -1, 1)
      // gives the midpoints of edges 0-1 and 1-2, two knots, an edge. All corners strictly one
      // sign leave no knots.
      for (int i = 0; i < nv; ++i) {
        const int j = (i + 1) % nv;
        if (phi[i] == 0.0)
          knots.push_back(pts[i]);
        else if (phi[i] * phi[j] < 0.0)
          knots.push_back(crossing(i, j));
      }
    }
  }
  const int n = static_cast<int>(knots.size());
  // A sensor clips every element of its mesh: the line of a one-digit count
  // is put together here rather than formatted.
  if (n >= 0 && n <= 9) {
    // "Elementtype" fills indices 0 to 10 and four spaces 11 to 14, so index 15 holds the digit
    // and the line matches the printf format below for counts 0 to 9.
    char line[] = "Elementtype    0\n";
    line[15] = static_cast<char>('0' + n);
    std::fputs(line, stdout);
  } else {
    std::printf("Elementtype    %d\n", n);
  }
  int dim = -1;
  // The knot count chooses the kind; a quadrilateral cut with one corner off, phi = (1, 1, 1, -1),
  // keeps three corners and adds two crossings, five knots and type 5.
  switch (n) {
    case 1: type = mEntity::VERTEX; dim = 0; break;
    case 2: type = mEntity::EDGE; dim = 1; break;
    case 3: type = mEntity::TRI; dim = 2; break;
    case 4: type = mEntity::QUAD; dim = 2; break;
    case 5: type = 5; dim = 2; break;
    default:
      std::printf(" Wrong Entity type \n");
      type = 0;
      dim = -1;
      break;
  }
  // Dimension -1 marks an element with no usable piece (zero or more than five knots).
  e->setElementDim(dim);
}

int LagrangeMapping::nbShapeFunctions() const {
  const int n = knotCountOf(type);
  // A knot count that does not match the type yields 0, so no shape function loop reads past the
  // knots.
  return n == static_cast<int>(knots.size()) ? n : 0;
}

int LagrangeMapping::GeomShapeFunction(double u, double v, double w,
                                       double *values) const {
  const int n = nbShapeFunctions();
  if (n == 0) {
    std::printf("GeomshapeFunction: Entity type not supported\n");
    return 0;
  }
  // values needs room for nbShapeFunctions() entries.
  switch (type) {
    case mEntity::VERTEX: values[0] = 1.0; break;
    case mEntity::EDGE: GeomShapeFunctionLine(u, v, w, values); break;
    case mEntity::TRI: GeomShapeFunctionTri(u, v, w, values); break;
    case mEntity::QUAD: GeomShapeFunctionQuad(u, v, w, values); break;
    case mEntity::HEX: GeomShapeFunctionHex(u, v, w, values); break;
    case mEntity::PRISM: GeomShapeFunctionPrism(u, v, w, values); break;
    case mEntity::TET: GeomShapeFunctionTet(u, v, w, values); break;
    default: return 0;
  }
  return n;
}

int LagrangeMapping::GradGeomShapeFunction(double u, double v, double w,
                                           mVector *gradients) const {
  const int n = nbShapeFunctions();
  // An unsupported entity maps to -1, falls into default and returns 0 without writing any
  // gradient.
  switch (n == 0 ? -1 : type) {
    case mEntity::VERTEX: gradients[0] = mVector(0.0, 0.0, 0.0); break;
    case mEntity::EDGE: GradGeomShapeFunctionLine(u, v, w, gradients); break;
    case mEntity::TRI: GradGeomShapeFunctionTri(u, v, w, gradients); break;
    case mEntity::QUAD: GradGeomShapeFunctionQuad(u, v, w, gradients); break;
    case mEntity::HEX: GradGeomShapeFunctionHex(u, v, w, gradients); break;
    case mEntity::PRISM: GradGeomShapeFunctionPrism(u, v, w, gradients); break;
    case mEntity::TET: GradGeomShapeFunctionTet(u, v, w, gradients); break;
    default: return 0;
  }
  return n;
}

void LagrangeMapping::eval(double u, double v, double w, double &x, double &y,
                           double &z) const {
  double f[MaxShapeFunctions];
  // Triangles and tetrahedra, the kinds the adaptation and the projections
  // map most, and quadrilaterals, whose laws with a velocity field map every
  // volume point at every step: their shape functions in place, summed in
  // the same order.
  int n = 0;
  // The same knot-count check nbShapeFunctions does, so the shortcuts never read a missing knot.
  if (type == mEntity::TRI && knots.size() == 3) {
    GeomShapeFunctionTri(u, v, w, f);
    n = 3;
  } else if (type == mEntity::TET && knots.size() == 4) {
    GeomShapeFunctionTet(u, v, w, f);
    n = 4;
  } else if (type == mEntity::QUAD && knots.size() == 4) {
    GeomShapeFunctionQuad(u, v, w, f);
    n = 4;
  } else {
    // Returns 0 for an unsupported entity, leaving x, y, z at zero.
    n = GeomShapeFunction(u, v, w, f);
  }
  x = y = z = 0.0;
  for (int k = 0; k < n; ++k) {
    x += f[k] * knots[k](0);
    y += f[k] * knots[k](1);
    z += f[k] * knots[k](2);
  }
}

void LagrangeMapping::deval(double u, double v, double w, double &dxdu,
                            double &dydu, double &dzdu, double &dxdv,
                            double &dydv, double &dzdv, double &dxdw,
                            double &dydw, double &dzdw) const {
  mVector g[MaxShapeFunctions];
  const int n = GradGeomShapeFunction(u, v, w, g);
  dxdu = dydu = dzdu = dxdv = dydv = dzdv = dxdw = dydw = dzdw = 0.0;
  // Without gradients all nine derivatives stay zero.
  if (n <= 0) return;
  // The shape gradients sum to zero, so the knots are taken relative to the
  // first: far from the origin the products of whole coordinates would lose
  // the digits of a small element (a quadrilateral of 5e-5 at 1e7 had its
  // Jacobian wrong in the fifth digit, and a uniform stream did not stay
  // uniform); the differences of nearby coordinates are exact.
  const mPoint &o = knots[0];
  // The loop starts at 1 because knot 0 minus itself adds nothing; as the gradients sum to zero,
  // the sum of g[k] * (knot k - knot 0) equals the sum of g[k] * knot k.
  for (int k = 1; k < n; ++k) {
    const mPoint &p = knots[k];
    const double px = p(0) - o(0), py = p(1) - o(1), pz = p(2) - o(2);
    dxdu += px * g[k](0);
    dydu += py * g[k](0);
    dzdu += pz * g[k](0);
    dxdv += px * g[k](1);
    dydv += py * g[k](1);
    dzdv += pz * g[k](1);
    dxdw += px * g[k](2);
    dydw += py * g[k](2);
    dzdw += pz * g[k](2);
  }
}

bool LagrangeMapping::invert(double x, double y, double z, double &u,
                             double &v, double &w) const {
  // Entities whose knots do not match their type go to the base class inversion.
  if (nbShapeFunctions() == 0) return Mapping::invert(x, y, z, u, v, w);
  // Positions relative to the first knot: far from the origin a whole
  // coordinate holds too few digits of a small element (at 1e7 a cell of
  // 6e-5 came out 3e-5 of its size off, and a point on its side, a probe on
  // a wall, was found in no cell).
  return newtonInvert(x, y, z, knots[0], u, v, w);
}

// Returns the mapped point minus o, summing the differences so that nearby coordinates subtract
// exactly.
void LagrangeMapping::evalRelative(const mPoint &o, double u, double v,
                                   double w, double &x, double &y,
                                   double &z) const {
  double f[MaxShapeFunctions];
  const int n = GeomShapeFunction(u, v, w, f);
  x = y = z = 0.0;
  for (int k = 0; k < n; ++k) {
    x += f[k] * (knots[k](0) - o(0));
    y += f[k] * (knots[k](1) - o(1));
    z += f[k] * (knots[k](2) - o(2));
  }
}

void LagrangeMapping::normalVector(mEntity *border, double u, double v,
                                   double w, mVector &n) const {
  // The shape functions of the element's vertices off the border vanish on it and grow into the
  // element, so minus the sum of their spatial gradients (t times reference gradients) points away
  // from it.
  n = mVector(0.0, 0.0, 0.0);
  mTensor2 t(0.0);
  jacInverse(u, v, w, t);
  // The vertex lists on the stack (a face set-up asks for normals often);
  // entities with more vertices than that take the heap.
  constexpr int kOnStack = 32;
  mEntity *elemOnStack[kOnStack], *borderOnStack[kOnStack];
  std::vector<mEntity *> elemHeap, borderHeap;
  auto listVertices = [](mEntity *e, mEntity **onStack, std::vector<mEntity *> &heap,
                         mEntity **&list) {
    if (e->getLevel() == 0) {
      onStack[0] = e;
      list = onStack;
      return 1;
    }
    const int count = e->size(0);
    // More than 32 vertices are read through M_GetVertices into the heap vector instead of the
    // stack array.
    if (count > kOnStack) {
      readVertices(e, heap);
      list = heap.data();
      return static_cast<int>(heap.size());
    }
    for (int i = 0; i < count; ++i) onStack[i] = e->get(0, i);
    list = onStack;
    return std::max(count, 0);
  };
  mEntity **elemVerts = nullptr, **borderVerts = nullptr;
  const int ne = listVertices(ent, elemOnStack, elemHeap, elemVerts);
  const int nb = listVertices(border, borderOnStack, borderHeap, borderVerts);
  mVector g[MaxShapeFunctions];
  const int ng = GradGeomShapeFunction(u, v, w, g);
  // Only vertices that have both a gradient and an entry in the vertex list are used.
  const int nv = std::min(ng, ne);
  for (int i = 0; i < nv; ++i) {
    // Border vertices are skipped: only functions that vanish on the border define its normal.
    if (std::find(borderVerts, borderVerts + nb, elemVerts[i]) != borderVerts + nb) continue;
    n -= t * g[i];
  }
  n.normalize();
}

void vertexBoundingBox(mEntity *e, mPoint &min, mPoint &max) {
  // The points are read in place: a search tries the boxes of many
  // elements, and a copy of each one's points cost a block each.
  if (e->getLevel() == 0) {
    min = max = vertexPoint(e);
    return;
  }
  const int n = e->size(0);
  // An entity with no vertices gets a degenerate box at the origin.
  if (n <= 0) {
    min = max = mPoint(0.0, 0.0, 0.0);
    return;
  }
  min = max = vertexPoint(e->get(0, 0));
  for (int k = 0; k < n; ++k) {
    const mPoint p = vertexPoint(e->get(0, k));
    for (int i = 0; i < 3; ++i) {
      min(i) = std::min(min(i), p(i));
      max(i) = std::max(max(i), p(i));
    }
  }
}

void LagrangeMapping::boundingBox(mPoint &min, mPoint &max) const {
  // With an entity the box comes from its vertices; otherwise from the knots.
  if (ent) {
    vertexBoundingBox(ent, min, max);
    return;
  }
  const Knots &pts = knots;
  if (pts.empty()) {
    min = max = mPoint(0.0, 0.0, 0.0);
    return;
  }
  min = max = pts[0];
  for (const mPoint &p : pts)
    for (int i = 0; i < 3; ++i) {
      min(i) = std::min(min(i), p(i));
      max(i) = std::max(max(i), p(i));
    }
}

// ---------------------------------------------------------------------------
// ConstantLagrangeMapping

ConstantLagrangeMapping::ConstantLagrangeMapping(mEntity *e)
    : LagrangeMapping(e), det(0.0), inv(0.0) {
  // Triangles and tetrahedra have linear shape functions and so a constant Jacobian, which is
  // taken once at the reference origin; the absolute value makes det nonnegative for either
  // orientation.
  det = std::fabs(Mapping::jacInverse(0.0, 0.0, 0.0, inv));
}

double ConstantLagrangeMapping::jacInverse(double, double, double,
                                           mTensor2 &inverse) const {
  inverse = inv;
  return det;
}

double ConstantLagrangeMapping::detJac(double, double, double) const {
  return det;
}

bool ConstantLagrangeMapping::invert(double x, double y, double z, double &u,
                                     double &v, double &w) const {
  // Only triangles and tetrahedra with matching knots take the constant path; edges and others
  // fall back to the general inversion.
  const bool tri = type == mEntity::TRI && knots.size() == 3;
  const bool tet = type == mEntity::TET && knots.size() == 4;
  if (!tri && !tet) return LagrangeMapping::invert(x, y, z, u, v, w);
  // newtonInvert relative to the first knot, whose jacInverse is `inv` and
  // whose evalRelative sums f[k] * (knot k - knot 0) over the knots in order:
  // the same operations in the same order, so the same bits.
  const mPoint &o = knots[0];
  const int n = tri ? 3 : 4;
  double rel[4][3];
  // Knots relative to the first one, computed once rather than at each Newton step.
  for (int k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) rel[k][c] = knots[k](c) - o(c);
  const double rx = x - o(0), ry = y - o(1), rz = z - o(2);
  return newtonSteps(x, y, z, u, v, w,
                     [&](double u0, double v0, double w0, double &du, double &dv, double &dw) {
                       double f[4];
                       if (tri)
                         GeomShapeFunctionTri(u0, v0, w0, f);
                       else
                         GeomShapeFunctionTet(u0, v0, w0, f);
                       double X = 0.0, Y = 0.0, Z = 0.0;
                       for (int k = 0; k < n; ++k) {
                         X += f[k] * rel[k][0];
                         Y += f[k] * rel[k][1];
                         Z += f[k] * rel[k][2];
                       }
                       // Residual between the target and the mapped point, both relative to knot
                       // 0, times the stored inverse Jacobian gives the step in u, v, w.
                       const double dx = rx - X, dy = ry - Y, dz = rz - Z;
                       du = dx * inv(0, 0) + dy * inv(1, 0) + dz * inv(2, 0);
                       dv = dx * inv(0, 1) + dy * inv(1, 1) + dz * inv(2, 1);
                       dw = dx * inv(0, 2) + dy * inv(1, 2) + dz * inv(2, 2);
                     });
}

// ---------------------------------------------------------------------------
// CylindricalCoordinatesLagrangeMapping

CylindricalCoordinatesLagrangeMapping::CylindricalCoordinatesLagrangeMapping(
    mEntity *e)
    : LagrangeMapping(e) {}

double CylindricalCoordinatesLagrangeMapping::jacInverse(
    double u, double v, double w, mTensor2 &inverse) const {
  // The determinant is scaled by the radius x at the point, the axisymmetric volume factor: at x =
  // 2 it doubles, while the inverse is left as the plain one.
  const double d = Mapping::jacInverse(u, v, w, inverse);
  double x, y, z;
  eval(u, v, w, x, y, z);
  return x * d;
}

double CylindricalCoordinatesLagrangeMapping::detJac(double u, double v,
                                                     double w) const {
  mTensor2 t(0.0);
  // t is scratch: only the returned determinant is wanted.
  return jacInverse(u, v, w, t);
}

// ---------------------------------------------------------------------------
// RegularCubeLagrangeMapping

RegularCubeLagrangeMapping::RegularCubeLagrangeMapping(mEntity *e)
    : LagrangeMapping(e) {
  // The element is taken as the axis-aligned box of its vertices, lo its origin and the extents
  // its sides.
  mPoint lo, hi;
  LagrangeMapping::boundingBox(lo, hi);
  x0 = lo(0);
  y0 = lo(1);
  z0 = lo(2);
  dx = hi(0) - lo(0);
  dy = hi(1) - lo(1);
  // A quadrilateral has no z extent; dz = 1 keeps the divisions by dz finite.
  dz = isQuad() ? 1.0 : hi(2) - lo(2);
}

bool RegularCubeLagrangeMapping::isQuad() const {
  return type == mEntity::QUAD;
}

bool RegularCubeLagrangeMapping::invert(double x, double y, double z,
                                        double &u, double &v,
                                        double &w) const {
  // Linear in each axis: x = x0 gives u = -1 and x = x0 + dx gives u = 1. It returns true even for
  // points outside the box.
  u = 2.0 * (x - x0) / dx - 1.0;
  v = 2.0 * (y - y0) / dy - 1.0;
  w = isQuad() ? 0.0 : 2.0 * (z - z0) / dz - 1.0;
  return true;
}

double RegularCubeLagrangeMapping::detJac(double, double, double) const {
  // The reference square has area 4 and the cube volume 8: a 2 by 3 quadrilateral gives 6 / 4 =
  // 1.5, and 1.5 times 4 is its area 6.
  return isQuad() ? dx * dy / 4.0 : dx * dy * dz / 8.0;
}

double RegularCubeLagrangeMapping::jacInverse(double, double, double,
                                              mTensor2 &inverse) const {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inverse(i, j) = 0.0;
  inverse(0, 0) = 2.0 / dx;
  inverse(1, 1) = 2.0 / dy;
  // A quadrilateral keeps 1 on the z diagonal so the inverse stays regular.
  inverse(2, 2) = isQuad() ? 1.0 : 2.0 / dz;
  return detJac(0.0, 0.0, 0.0);
}

void RegularCubeLagrangeMapping::eval(double u, double v, double w, double &x,
                                      double &y, double &z) const {
  x = x0 + (u + 1.0) * 0.5 * dx;
  y = y0 + (v + 1.0) * 0.5 * dy;
  z = isQuad() ? 0.0 : z0 + (w + 1.0) * 0.5 * dz;
}

void RegularCubeLagrangeMapping::deval(double, double, double, double &dxdu,
                                       double &dydu, double &dzdu,
                                       double &dxdv, double &dydv,
                                       double &dzdv, double &dxdw,
                                       double &dydw, double &dzdw) const {
  dxdu = 0.5 * dx;
  dydv = 0.5 * dy;
  dzdw = isQuad() ? 0.0 : 0.5 * dz;
  dydu = dzdu = dxdv = dzdv = dxdw = dydw = 0.0;
}

void RegularCubeLagrangeMapping::normalVector(mEntity *border, double, double,
                                              double, mVector &n) const {
  // The border's centre is mapped and compared with the box faces; the first face within 1e-6 of
  // that axis's extent (2e-6 for dx = 2) gives the axis normal, and when no face matches n is left
  // as the caller passed it.
  LagrangeMapping bm(border);
  double u = 0.0, v = 0.0, w = 0.0, x, y, z;
  bm.COG(u, v, w);
  bm.eval(u, v, w, x, y, z);
  const double tx = 1.e-6 * dx, ty = 1.e-6 * dy, tz = 1.e-6 * dz;
  if (std::fabs(x - x0) <= tx)
    n = mVector(-1, 0, 0);
  else if (std::fabs(x - (x0 + dx)) <= tx)
    n = mVector(1, 0, 0);
  else if (std::fabs(y - y0) <= ty)
    n = mVector(0, -1, 0);
  else if (std::fabs(y - (y0 + dy)) <= ty)
    n = mVector(0, 1, 0);
  else if (std::fabs(z - z0) <= tz)
    n = mVector(0, 0, -1);
  else if (std::fabs(z - (z0 + dz)) <= tz)
    n = mVector(0, 0, 1);
}

double RegularCubeLagrangeMapping::PushBack(
    double u, double v, double w, int n,
    std::vector<mVector> &gradients) const {
  // Clamped to [0, gradients.size()], so a negative n or too short a vector does nothing beyond
  // it.
  const int count =
      std::max(0, std::min(n, static_cast<int>(gradients.size())));
  for (int k = 0; k < count; ++k) {
    // Chain rule: du/dx = 2 / dx, so reference gradients become spatial ones; the z component is
    // scaled only for hexahedra.
    gradients[k](0) *= 2.0 / dx;
    gradients[k](1) *= 2.0 / dy;
    if (type == mEntity::HEX) gradients[k](2) *= 2.0 / dz;
  }
  return detJac(u, v, w);
}

// ---------------------------------------------------------------------------
// MappingBuilder

Mapping *MappingBuilder::BuildMapping(mEntity *e, int flag) {
  // A nonzero flag always gives the cylindrical mapping, whatever the element type.
  if (flag) return new CylindricalCoordinatesLagrangeMapping(e);
  switch (M_GetElementType(e)) {
    case mEntity::EDGE:
    // Kinds with a constant Jacobian get the mapping that stores it once.
    case mEntity::TRI:
    case mEntity::TET:
      return new ConstantLagrangeMapping(e);
    default:
      return new LagrangeMapping(e);
  }
}

}  // namespace KORA
