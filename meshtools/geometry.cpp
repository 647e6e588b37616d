/*
 * Computes geometry and quality measures of mesh faces and tetrahedra from their vertex
 * coordinates: volume, flatness, normals, squared edge length, dihedral angles, inscribed and
 * circumscribed radii and ratios of lengths. Every entity routine reads its coordinates through
 * vertexCoord into a local four-row array and then hands them to the raw-coordinate routines of
 * MT_vector.h, so each measure is judged on the same numbers as the checks there.
 */
#include <algorithm>
#include <cmath>

#include "MT_geometry.h"
#include "MT_vector.h"

using namespace KORA;

namespace {
// The coordinates of the first `most` vertices of a face or region, read
// without a list (these are asked for around every change the passes rate).
void vertexCoord(pEntity e, double xyz[][3], int most) {
  pVertex v[8];
  // A negative count sends the read through the list calls instead: type 3 is a region, anything
  // else is read as a face; n is capped at most so xyz is never overrun.
  int n = EN_verticesIn(e, v, 8);
  if (n < 0) {
    pPList l = e && EN_type(e) == 3 ? R_vertices(e) : F_vertices(e, 1);
    n = std::min(PList_size(l), most);
    for (int i = 0; i < n; ++i) V_coord(static_cast<pVertex>(PList_item(l, i)), xyz[i]);
    PList_delete(l);
    return;
  }
  n = std::min(n, most);
  for (int i = 0; i < n; ++i) V_coord(v[i], xyz[i]);
}
bool isZero(const double v[3]) { return C_equal(v[0], 0) && C_equal(v[1], 0) && C_equal(v[2], 0); }
}  // namespace

void R_coord(pRegion r, double xyz[][3]) { vertexCoord(r, xyz, 4); }
// At most four rows are read, so the callers' x[4][3] fits; a triangle fills three.
void F_coord(pFace f, double xyz[][3]) { vertexCoord(f, xyz, 4); }

double R_volume(pRegion r) {
  double x[4][3];
  R_coord(r, x);
  return XYZ_volume(x);
}

int R_checkFlat(pRegion r) {
  double x[4][3];
  R_coord(r, x);
  return XYZ_checkFlatTet(x, M_getTolerance());
}

int F_checkFlat(pFace f, const double normal[3]) {
  double x[4][3];
  F_coord(f, x);
  return XYZ_checkFlatTri(x, normal);
}

// The normal is left unnormalised, with length twice the triangle's area; the int argument is not
// read.
void F_normalVector(pFace f, int, double out[3]) {
  double x[4][3], u[3], v[3];
  F_coord(f, x);
  diffVt(x[1], x[0], u);
  diffVt(x[2], x[0], v);
  crossProd(u, v, out);
}

double E_length(pEdge e) {
  double a[3], b[3];
  V_coord(E_vertex(e, 0), a);
  V_coord(E_vertex(e, 1), b);
  // This is the squared length, as XYZ_distance2 returns, not the length.
  return XYZ_distance2(a, b);
}

double E_dihedral(const double xyz[][3]) {
  double u[3], v[3], w[3], nA[3], nB[3];
  diffVt(xyz[1], xyz[0], u);
  diffVt(xyz[2], xyz[0], v);
  // Coincident points give -1 and a collinear x0, x1, x2 gives 1; otherwise the result is the
  // cosine of the angle between the normals of planes (x0,x1,x2) and (x0,x1,x3), negated. For
  // example u=(1,0,0), v=(0,1,0), w=(0,0,1) gives nA=(0,0,1), nB=(0,1,0), p=0 and so 0.
  if (isZero(u) || isZero(v)) return -1.0;
  const double uv = dotProd(u, v);
  const double c = uv * uv / (dotProd(u, u) * dotProd(v, v));
  if (C_raneql(c, 1.0, 1.6e-19)) return 1.0;
  diffVt(xyz[3], xyz[0], w);
  if (isZero(w)) return -1.0;
  crossProd(u, v, nA);
  crossProd(w, u, nB);
  const double p = dotProd(nA, nB);
  const double q = p * p / (dotProd(nA, nA) * dotProd(nB, nB));
  return p > 0 ? -std::sqrt(q) : std::sqrt(q);
}

void R_dihedral(pRegion r, double* cosSmall, double* cosLarge) {
  double x[4][3], s[6];
  R_coord(r, x);
  XYZ_dhdAngs(x, s);
  const double smax = *std::max_element(s, s + 6);
  const double smin = *std::min_element(s, s + 6);
  // XYZ_dhdAngs gives signed squared cosines; root restores the signed cosine, with the largest
  // value giving the smallest angle.
  auto root = [](double v) { return v < 0 ? -std::sqrt(-v) : std::sqrt(v); };
  *cosSmall = root(smax);
  *cosLarge = root(smin);
}

double R_inscrRad(pRegion r) {
  double x[4][3], u1[3], u2[3], u3[3], c[3], a[3], b[3];
  R_coord(r, x);
  diffVt(x[1], x[0], u1);
  diffVt(x[2], x[0], u2);
  diffVt(x[3], x[0], u3);
  crossProd(u1, u2, c);
  // Inradius = 3V / total face area; for the unit corner tetrahedron V=1/6 and area ≈ 2.366, so r
  // ≈ 0.211.
  const double V = dotProd(c, u3) / 6.0;
  double area = 0.5 * vecMag(c);
  crossProd(u2, u3, c);
  area += 0.5 * vecMag(c);
  crossProd(u3, u1, c);
  area += 0.5 * vecMag(c);
  diffVt(x[1], x[2], a);
  diffVt(x[2], x[3], b);
  crossProd(a, b, c);
  area += 0.5 * vecMag(c);
  return 3.0 * V / area;
}

double R_circumRad(pRegion r) {
  double x[4][3];
  R_coord(r, x);
  double** A = dMatAlloc(3, 3);
  double** M = dMatAlloc(3, 3);
  double b[3], c[3], s[3];
  for (int i = 0; i < 3; ++i) {
    diffVt(x[i + 1], x[0], A[i]);
    addVt(x[0], x[i + 1], s);
    // The circumcentre c solves A c = b, with rows xi - x0 and b_i = (|xi|² - |x0|²)/2, by
    // Cramer's rule: column j of A is replaced by b.
    b[i] = dotProd(A[i], s) / 2.0;
  }
  const double d = det(3, A);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) M[i][k] = k == j ? b[i] : A[i][k];
    c[j] = det(3, M) / d;
  }
  dMatFree(A);
  dMatFree(M);
  return std::sqrt(XYZ_distance2(c, x[0]));
}

// The factor 3 makes a regular tetrahedron rate 1, since its circumradius is three times its
// inradius.
double R_rbyR(pRegion r) { return 3.0 * R_inscrRad(r) / R_circumRad(r); }

double R_aspectRatio(pRegion r) {
  double x[4][3];
  R_coord(r, x);
  double lmax = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) lmax = std::max(lmax, XYZ_distance2(x[i], x[j]));
  double hmin = HUGE_VAL;  // squared heights: no finite start fits every scale
  for (int i = 0; i < 4; ++i) {
    const double* p = x[(i + 1) % 4];
    double a[3], b[3], n[3], d[3];
    diffVt(p, x[(i + 2) % 4], a);
    diffVt(p, x[(i + 3) % 4], b);
    crossProd(a, b, n);
    diffVt(x[i], p, d);
    const double dn = dotProd(d, n);
    // dn²/|n|² is the squared height from vertex i to the plane of the other three.
    hmin = std::min(hmin, dn * dn / dotProd(n, n));
  }
  return std::sqrt(lmax / hmin);
}

double R_edgLenRatio(pRegion r) {
  double x[4][3];
  R_coord(r, x);
  double lmax = 0.0, lmin = HUGE_VAL;  // squared lengths: no finite start fits every scale
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) {
      const double l = XYZ_distance2(x[i], x[j]);
      lmax = std::max(lmax, l);
      lmin = std::min(lmin, l);
    }
  // Both values are squared, so the root gives the ratio of the longest edge to the shortest.
  return std::sqrt(lmax / lmin);
}

int R_shape(pRegion r, double* shape) {
  double x[4][3];
  R_coord(r, x);
  return XYZ_shape(x, shape);
}
