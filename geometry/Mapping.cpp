/*
 * Implements the generic Mapping layer on top of the virtual eval and deval that derived mappings
 * supply. It covers the Jacobian inverse and measure for each element dimension, Newton inversion
 * of the map, tests for membership in the reference element, centroids, normals, splitting
 * reference elements into simplices, and pushing gradients through the inverse Jacobian. invert
 * goes through newtonInvert, which calls jacInverse and evalRelative at each step, so overriding
 * either changes how the inversion behaves. For gradient push-back, the first call picks either an
 * eight-lane AVX-512 path or a four-lane path, and both give the same bits.
 */
#include "Mapping.h"
#include "CpuClones.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "KORA.h"
#include "mEntity.h"

namespace KORA {

namespace {

// Inverse of the 3x3 matrix m (rows) by its adjugate, divided by det.
void adjugateInverse(const double m[3][3], double det, mTensor2 &inv) {
  // The inverse is built in a plain row array first and then copied into the tensor entry by
  // entry.
  double t[3][3];
  adjugateInverse3(m, det, t);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv(i, j) = t[i][j];
}

// c must not alias a or b, because c[0] is written before a[0] and b[0] are read for c[1].
void cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}

double norm(const double a[3]) {
  return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

}  // namespace

// Row r of m holds the derivatives of (x, y, z) along u, v or w. For dim 2 and 1 the rows that are
// missing are replaced by unit vectors normal to the entity so that the 3x3 matrix stays
// invertible. The returned det is then the length or area scale instead of a volume.
double Mapping::jacInverseOfDim(double u, double v, double w, int dim,
                                mTensor2 &inverse) const {
  double m[3][3];
  deval(u, v, w, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
        m[2][0], m[2][1], m[2][2]);
  double det = 1.0;
  switch (dim) {
    case 3:
      det = determinant3(m);
      break;
    // The third row becomes the unit normal m0 x m1, and its length before scaling is the area
    // scale. For example, with rows (1,0,0) and (0,2,0), n = (0,0,2), so det = 2 and m[2] =
    // (0,0,1).
    case 2: {
      double n[3];
      cross(m[0], m[1], n);
      det = norm(n);
      for (int i = 0; i < 3; ++i) m[2][i] = n[i] / det;
      break;
    }
    // A zero tangent component sets the second row to that axis, and the last zero found wins. For
    // example, m0 = (1,0,0) gives m1 = (0,0,1) and then m2 = m0 x m1 / 1 = (0,-1,0). With no zero
    // component, m1 is the unit perpendicular of the tangent in the x-y plane.
    case 1: {
      det = norm(m[0]);
      bool axis = false;
      for (int i = 0; i < 3; ++i)
        if (m[0][i] == 0.0) {
          m[1][0] = m[1][1] = m[1][2] = 0.0;
          m[1][i] = 1.0;
          axis = true;
        }
      if (!axis) {
        const double l = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
        m[1][0] = -m[0][1] / l;
        m[1][1] = m[0][0] / l;
        m[1][2] = 0.0;
      }
      double n[3];
      cross(m[0], m[1], n);
      for (int i = 0; i < 3; ++i) m[2][i] = n[i] / det;
      break;
    }
    default: {
      // A vertex has no Jacobian: the identity, with unit measure.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inverse(i, j) = (i == j) ? 1.0 : 0.0;
      return 1.0;
    }
  }
  adjugateInverse(m, det, inverse);
  return det;
}

// The entity's level from EN_type is the dimension here, the same choice detJac makes.
double Mapping::jacInverse(double u, double v, double w,
                           mTensor2 &inverse) const {
  return jacInverseOfDim(u, v, w, EN_type(ent), inverse);
}

// This variant uses the entity's cached element dimension instead of its level, so an edge, for
// example, can be treated with the dimension its cache records.
double Mapping::jacInverse_way2(double u, double v, double w,
                                mTensor2 &inverse) const {
  int dim = ent->getElementDim();
  // An entity whose cache was never set falls back on its own level.
  if (dim < 0 || dim > 3) dim = EN_type(ent);
  return jacInverseOfDim(u, v, w, dim, inverse);
}

// The determinant as jacInverse gives it (the same operations), without
// the inverse: the mass matrices take it at every point of a rule. Every
// mapping that has its own jacInverse has its own detJac too.
double Mapping::detJac(double u, double v, double w) const {
  // Any level outside 1 to 3 gets the unit measure, as in the default case of jacInverseOfDim.
  const int type = EN_type(ent);
  if (type < 1 || type > 3) return 1.0;
  double m[3][3];
  deval(u, v, w, m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2],
        m[2][0], m[2][1], m[2][2]);
  if (type == 3) return determinant3(m);
  if (type == 1) return norm(m[0]);
  double n[3];
  cross(m[0], m[1], n);
  return norm(n);
}

// The inverse is computed and discarded; only the cached-dimension measure is returned.
double Mapping::detJac_way2(double u, double v, double w) const {
  mTensor2 t(0.0);
  return jacInverse_way2(u, v, w, t);
}

// With a zero origin, evalRelative gives absolute positions, so the residuals are absolute.
bool Mapping::invert(double x, double y, double z, double &u, double &v,
                     double &w) const {
  return newtonInvert(x, y, z, mPoint(0.0, 0.0, 0.0), u, v, w);
}

void Mapping::evalRelative(const mPoint &o, double u, double v, double w,
                           double &x, double &y, double &z) const {
  eval(u, v, w, x, y, z);
  x -= o(0);
  y -= o(1);
  z -= o(2);
}

// The target is taken relative to o once, and t is reused by every step. t inverts the matrix
// whose rows are the derivatives along u, v and w, which is the transpose of the usual Jacobian.
// Reading column i of t therefore gives du_i = sum over j of (J^-1)_ij times the residual
// component j.
bool Mapping::newtonInvert(double x, double y, double z, const mPoint &o,
                           double &u, double &v, double &w) const {
  const double rx = x - o(0), ry = y - o(1), rz = z - o(2);
  mTensor2 t(0.0);
  return newtonSteps(x, y, z, u, v, w,
                     [&](double u0, double v0, double w0, double &du, double &dv, double &dw) {
                       jacInverse(u0, v0, w0, t);
                       double X, Y, Z;
                       evalRelative(o, u0, v0, w0, X, Y, Z);
                       const double dx = rx - X, dy = ry - Y, dz = rz - Z;
                       du = dx * t(0, 0) + dy * t(1, 0) + dz * t(2, 0);
                       dv = dx * t(0, 1) + dy * t(1, 1) + dz * t(2, 1);
                       dw = dx * t(0, 2) + dy * t(1, 2) + dz * t(2, 2);
                     });
}

// Simplex bounds at 0 allow a slack of 1e-5, and bounds at plus or minus 1 allow up to 1.00001.
// For example, a triangle point with u = 0.5 and v = 0.500001 has 1-u-v = -1e-6, which is at least
// -1e-5, so it counts as inside. Unlisted kinds always count as inside.
bool Mapping::inReferenceElement(double u, double v, double w) const {
  const double eps = 1.e-5;
  const double hi = 1.00001;
  switch (M_GetElementType(ent)) {
    case mEntity::EDGE:
      return u >= -hi && u <= hi;
    case mEntity::TRI:
      return u >= -eps && v >= -eps && 1.0 - u - v >= -eps;
    case mEntity::QUAD:
      return u >= -hi && u <= hi && v >= -hi && v <= hi;
    case mEntity::HEX:
      return u >= -hi && u <= hi && v >= -hi && v <= hi && w >= -hi && w <= hi;
    case mEntity::PRISM:
      return u >= -eps && v >= -eps && 1.0 - u - v >= -eps && w >= -hi &&
             w <= hi;
    case mEntity::TET:
      return u >= -eps && v >= -eps && w >= -eps && 1.0 - u - v - w >= -eps;
    default:
      return true;
  }
}

// A point outside the box by more than 1e-4 in any coordinate is rejected before the inversion
// runs, and u, v, w are left untouched. Otherwise the inverted coordinates are kept whatever
// invert reports, and only the reference-element test decides.
bool Mapping::interiorCheck(mEntity *, const mPoint &p, double &u, double &v,
                            double &w) const {
  mPoint lo, hi;
  boundingBox(lo, hi);
  const double eps = 1.e-4;
  for (int i = 0; i < 3; ++i)
    if (p(i) > hi(i) + eps || p(i) < lo(i) - eps) return false;
  invert(p(0), p(1), p(2), u, v, w);
  return inReferenceElement(u, v, w);
}

// Edges, quadrilaterals and hexahedra have their centre at the origin of [-1,1]. Triangles and
// prisms use 1/3, written to thirteen decimals, and tetrahedra use 1/4. Other kinds leave u, v, w
// unchanged.
void Mapping::COG(double &u, double &v, double &w) const {
  switch (M_GetElementType(ent)) {
    case mEntity::EDGE:
    case mEntity::QUAD:
    case mEntity::HEX:
      u = v = w = 0.0;
      break;
    case mEntity::TRI:
    case mEntity::PRISM:
      u = v = 0.3333333333333;
      w = 0.0;
      break;
    case mEntity::TET:
      u = v = w = 0.25;
      break;
    default:
      break;
  }
}

namespace {
using Lanes4 = double __attribute__((vector_size(32)));
using Lanes8 = double __attribute__((vector_size(64)));
using Picks8 = long long __attribute__((vector_size(64)));

// Lanes I0..I7 of the sixteen of a and b side by side, into out (both
// compilers' forms; a reference, not a returned vector, keeps the calling
// convention of plain processors out of it).
template <int I0, int I1, int I2, int I3, int I4, int I5, int I6, int I7>
[[gnu::always_inline]] inline void pick8(const Lanes8 &a, const Lanes8 &b, Lanes8 &out) {
#if defined(__clang__)
  // Lane indices 0 to 7 select from a and 8 to 15 select from b.
  out = __builtin_shufflevector(a, b, I0, I1, I2, I3, I4, I5, I6, I7);
#else
  out = __builtin_shuffle(a, b, Picks8{I0, I1, I2, I3, I4, I5, I6, I7});
#endif
}

// The vectors from k on (below n), component i of dst[k] as
// (t_i0 g0 + t_i1 g1) + t_i2 g2 with g = src[k]: four at a time in lanes
// (each lane one vector's products and sums, so the same bits as one at a
// time), then one at a time. A group is read whole before it is written.
[[gnu::always_inline]] inline void pushBackFrom(int k, const double *t, int n,
                                                const double *src,
                                                double *dst) {
  const double t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4],
               t5 = t[5], t6 = t[6], t7 = t[7], t8 = t[8];
  // Each group gathers the x, y and z of four interleaved vectors, so the twelve source numbers
  // are read before any destination entry is written. This is what allows src to be dst.
  for (; k + 4 <= n; k += 4) {
    const double *q = src + 3 * k;
    const Lanes4 x{q[0], q[3], q[6], q[9]}, y{q[1], q[4], q[7], q[10]},
        z{q[2], q[5], q[8], q[11]};
    const Lanes4 o0 = t0 * x + t1 * y + t2 * z;
    const Lanes4 o1 = t3 * x + t4 * y + t5 * z;
    const Lanes4 o2 = t6 * x + t7 * y + t8 * z;
    double *p = dst + 3 * k;
    for (int l = 0; l < 4; ++l) {
      p[3 * l] = o0[l];
      p[3 * l + 1] = o1[l];
      p[3 * l + 2] = o2[l];
    }
  }
  // The tail handles the n mod 4 leftovers. For example, n = 7 runs one group (vectors 0 to 3) and
  // then k = 4, 5, 6 one at a time.
  for (; k < n; ++k) {
    const double *q = src + 3 * k;
    const double g0 = q[0], g1 = q[1], g2 = q[2];
    double *p = dst + 3 * k;
    p[0] = t0 * g0 + t1 * g1 + t2 * g2;
    p[1] = t3 * g0 + t4 * g1 + t5 * g2;
    p[2] = t6 * g0 + t7 * g1 + t8 * g2;
  }
}

// This is the four-lane path over all n vectors, starting at k = 0.
DG_CLONES_AVX
void pushBackRows(const double *t, int n, const double *src, double *dst) {
  pushBackFrom(0, t, n, src, dst);
}

// Eight vectors at a time in 512-bit lanes: their 24 numbers read as three
// vectors and sorted by component, the same products and sums per lane,
// then put back in place; the rest as above.
__attribute__((target("avx512f")))
void pushBackRowsWide(const double *t, int n, const double *src, double *dst) {
  const double t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4],
               t5 = t[5], t6 = t[6], t7 = t[7], t8 = t[8];
  int k = 0;
  // a, b and c hold doubles 0 to 23. For x, the first pick takes doubles 0, 3, 6, 9, 12 and 15
  // (vectors 0 to 5). The second pick adds c lanes 2 and 5 (doubles 18 and 21). y and z split five
  // and three in the same way, from doubles 1 and 2 on.
  for (; k + 8 <= n; k += 8) {
    const double *q = src + 3 * k;
    Lanes8 a, b, c;
    std::memcpy(&a, q, sizeof a);
    std::memcpy(&b, q + 8, sizeof b);
    std::memcpy(&c, q + 16, sizeof c);
    Lanes8 x, xh;
    pick8<0, 3, 6, 9, 12, 15, 0, 0>(a, b, xh);
    pick8<0, 1, 2, 3, 4, 5, 10, 13>(xh, c, x);
    Lanes8 y, yh;
    pick8<1, 4, 7, 10, 13, 0, 0, 0>(a, b, yh);
    pick8<0, 1, 2, 3, 4, 8, 11, 14>(yh, c, y);
    Lanes8 z, zh;
    pick8<2, 5, 8, 11, 14, 0, 0, 0>(a, b, zh);
    pick8<0, 1, 2, 3, 4, 9, 12, 15>(zh, c, z);
    const Lanes8 o0 = t0 * x + t1 * y + t2 * z;
    const Lanes8 o1 = t3 * x + t4 * y + t5 * z;
    const Lanes8 o2 = t6 * x + t7 * y + t8 * z;
    Lanes8 p0, p0h;
    // Each output block interleaves the components again. For example, p0h is x0, y0, _, x1, y1,
    // _, x2, y2, and p0 fills the gaps with z0 and z1. Lanes marked 0 in a first pick are
    // placeholders that the second pick overwrites.
    pick8<0, 8, 0, 1, 9, 0, 2, 10>(o0, o1, p0h);
    pick8<0, 1, 8, 3, 4, 9, 6, 7>(p0h, o2, p0);
    Lanes8 p1, p1h;
    pick8<0, 3, 11, 0, 4, 12, 0, 5>(o0, o1, p1h);
    pick8<10, 1, 2, 11, 4, 5, 12, 7>(p1h, o2, p1);
    Lanes8 p2, p2h;
    pick8<13, 0, 6, 14, 0, 7, 15, 0>(o0, o1, p2h);
    pick8<0, 13, 2, 3, 14, 5, 6, 15>(p2h, o2, p2);
    double *p = dst + 3 * k;
    std::memcpy(p, &p0, sizeof p0);
    std::memcpy(p + 8, &p1, sizeof p1);
    std::memcpy(p + 16, &p2, sizeof p2);
  }
  // The n mod 8 leftover vectors go through the four-lane and scalar code from k on.
  pushBackFrom(k, t, n, src, dst);
}

// dst[k] = t src[k] for k < n (src may be dst): eight vectors at a time where
// the processor has 512-bit lanes, else four (the same bits).
void pushBackAll(const double *t, int n, const double *src, double *dst) {
  // The processor is queried once, on the first call, and every later call reuses that answer.
  static const bool wide = __builtin_cpu_supports("avx512f");
  if (wide)
    pushBackRowsWide(t, n, src, dst);
  else
    pushBackRows(t, n, src, dst);
}
}  // namespace

double Mapping::PushBack(double u, double v, double w, int n,
                         mVector *gradients) const {
  return pushBackInto(u, v, w, n, gradients, gradients);
}

// The assertion lets n mVectors be read as 3n consecutive doubles. The returned determinant is
// whatever the jacInverse in use gives; for example, the cylindrical mapping weights it by the
// radius. With n <= 0 the determinant is still computed, but no vector is touched.
double Mapping::pushBackInto(double u, double v, double w, int n,
                             const mVector *src, mVector *dst) const {
  static_assert(sizeof(mVector) == 3 * sizeof(double));
  mTensor2 t(0.0);
  const double det = jacInverse(u, v, w, t);
  if (n > 0)
    pushBackAll(t.data(), n, reinterpret_cast<const double *>(src),
                reinterpret_cast<double *>(dst));
  return det;
}

// The count is clamped to [0, size]. For example, n = 10 with four gradients pushes 4, and n = -3
// pushes none.
double Mapping::PushBack(double u, double v, double w, int n,
                         std::vector<mVector> &gradients) const {
  const int count =
      std::max(0, std::min(n, static_cast<int>(gradients.size())));
  return PushBack(u, v, w, count, gradients.data());
}

// d[0..2] is the derivative along u and d[3..5] the derivative along v. An edge's normal is its
// tangent turned in the x-y plane, so (1,0) becomes (0,-1). A face's normal is the cross product
// of its two tangents. Every other level throws the int 1.
void Mapping::normalVector(double u, double v, double w, mVector &n) const {
  double d[9];
  deval(u, v, w, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8]);
  switch (EN_type(ent)) {
    case 1:
      n = mVector(d[1], -d[0], 0.0);
      break;
    case 2:
      n = mVector(d[1] * d[5] - d[2] * d[4], d[2] * d[3] - d[0] * d[5],
                  d[0] * d[4] - d[1] * d[3]);
      break;
    default:
      throw 1;
  }
  n.normalize();
}

// Returns the number of simplices written. A quadrilateral is fanned into four triangles around
// its centre point. A hexahedron adds its centre (8) and its six face centres (9 to 14), and each
// face is cut into four tetrahedra joined to the centre, 24 in all. The arrays must therefore hold
// 15 points and 24 simplices. Other kinds throw the int 1.
int Mapping::simplexation(int &nbNodesPerSimplex, int &nbPoints, double u[],
                          double v[], double w[], int simplices[][4]) const {
  auto setPoints = [&](std::initializer_list<std::array<double, 3>> pts) {
    int i = 0;
    for (const auto &p : pts) {
      u[i] = p[0];
      v[i] = p[1];
      w[i] = p[2];
      ++i;
    }
    nbPoints = i;
  };
  // Only the first nodes entries of each listed simplex are copied, so the trailing 0 in triangle
  // rows is never written.
  auto setSimplices = [&](std::initializer_list<std::array<int, 4>> s,
                          int nodes) {
    int i = 0;
    for (const auto &t : s) {
      for (int k = 0; k < nodes; ++k) simplices[i][k] = t[k];
      ++i;
    }
    nbNodesPerSimplex = nodes;
    return i;
  };
  switch (M_GetElementType(ent)) {
    case mEntity::TRI:
      setPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
      return setSimplices({{0, 1, 2, 0}}, 3);
    case mEntity::QUAD:
      setPoints({{0, 0, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
      return setSimplices(
          {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 3, 4, 0}, {0, 4, 1, 0}}, 3);
    case mEntity::TET:
      setPoints({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
      return setSimplices({{0, 1, 2, 3}}, 4);
    case mEntity::HEX:
      setPoints({{-1, -1, -1},
                 {1, -1, -1},
                 {1, 1, -1},
                 {-1, 1, -1},
                 {-1, -1, 1},
                 {1, -1, 1},
                 {1, 1, 1},
                 {-1, 1, 1},
                 {0, 0, 0},
                 {-1, 0, 0},
                 {1, 0, 0},
                 {0, -1, 0},
                 {0, 1, 0},
                 {0, 0, -1},
                 {0, 0, 1}});
      return setSimplices(
          {{8, 4, 11, 5},  {8, 5, 11, 1},  {8, 1, 11, 0},  {8, 0, 11, 4},
           {8, 7, 12, 6},  {8, 6, 12, 2},  {8, 2, 12, 3},  {8, 3, 12, 7},
           {8, 5, 10, 6},  {8, 6, 10, 2},  {8, 2, 10, 1},  {8, 1, 10, 5},
           {8, 4, 9, 7},   {8, 7, 9, 3},   {8, 3, 9, 0},   {8, 0, 9, 4},
           {8, 0, 13, 1},  {8, 1, 13, 2},  {8, 2, 13, 3},  {8, 3, 13, 0},
           {8, 4, 14, 5},  {8, 5, 14, 6},  {8, 6, 14, 7},  {8, 7, 14, 4}},
          4);
    default:
      throw 1;
  }
}

}  // namespace KORA
