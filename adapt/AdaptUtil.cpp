/*
 * Geometric helpers for mesh adaptation: triangle areas measured in a metric, the worst shape
 * rating around a vertex or edge, squared distances between points, segments and triangles,
 * centroids, vertex moves and small topology queries. The metric measures ask the metricField for
 * a per-vertex metric, and a null field or metric falls back to Euclidean measures. The distance
 * routines work on raw coordinate arrays and return squared values; the entity versions gather
 * vertex coordinates and delegate to them. Lists fetched only for internal use are deleted before
 * return, while R_adjRegions hands its new list to the caller.
 */
#include "AdaptUtil.h"
#include "mMesh.h"
#include "mMeshEntityContainer.h"
#include "mPrefetchWalk.h"

#include <cmath>
#include <cstdio>

#include "MT_geometry.h"
#include "MT_vector.h"
#include "measures.h"
#include "templatesUtil.h"

using namespace KORA;

namespace {
pVertex vertexOf(pPList l, int i) { return static_cast<pVertex>(PList_item(l, i)); }

// Reads only the first three vertices, so the face is taken as a triangle.
void faceCoords(pFace f, double xyz[3][3]) {
  pPList verts = F_vertices(f, 1);
  for (int i = 0; i < 3; ++i) V_coord(vertexOf(verts, i), xyz[i]);
  PList_delete(verts);
}
}  // namespace

// ------------------------------------------------------------ metric measures

metric* AdaptUtil::getMetric(const metricField* field, pVertex v) {
  return field ? field->getMetric(v) : nullptr;
}

// The cross product n is twice the triangle's area, so n·n/4 is the squared area; for
// (0,0,0),(1,0,0),(0,1,0), n=(0,0,1) and a2=0.25.
double AdaptUtil::F_areaM(const metric* m, const double xyz[3][3]) {
  double a[3], b[3], n[3];
  diffVt(xyz[1], xyz[0], a);
  diffVt(xyz[2], xyz[0], b);
  crossProd(a, b, n);
  const double a2 = 0.25 * dotProd(n, n);
  if (!m) return a2;
  // Flat against the triangle's own size (a squared area goes as a length^4).
  const double s2 = XYZ_size2(xyz, 3);
  // A triangle that is flat relative to its own size rates 0 here, and its near-zero normal is
  // never normalized.
  if (a2 <= M_getTolerance() * s2 * s2) return 0.0;
  double u[3];
  normVt(n, u);
  return areaInMetric(a2, u, *m);
}

// Projects the unit normal on the metric's three directions and divides each component by the
// product of the other two sizes; with h=(2,2,2), axes along x,y,z and u=(0,0,1), c=(0,0,0.25) and
// the result is a2/16.
double AdaptUtil::areaInMetric(double a2, const double u[3], const metric& m) {
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = dotProd(u, m.e[i]);
  c[0] /= m.h[1] * m.h[2];
  c[1] /= m.h[0] * m.h[2];
  c[2] /= m.h[0] * m.h[1];
  return a2 * (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

// Each vertex's metric rates the whole triangle and the three results are averaged; a null field
// gives the Euclidean squared area three times.
double AdaptUtil::F_areaM(const metricField* field, pFace face) {
  pPList verts = F_vertices(face, 1);
  double xyz[3][3];
  for (int i = 0; i < 3; ++i) V_coord(vertexOf(verts, i), xyz[i]);
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) sum += F_areaM(getMetric(field, vertexOf(verts, i)), xyz);
  PList_delete(verts);
  return sum / 3.0;
}

void AdaptUtil::M_checkSize(pMesh mesh, const metricField* field, double& maxLen, double& minLen) {
  // A mesh with no edges leaves maxLen at 0 and minLen at 1e15.
  maxLen = 0.0;
  minLen = 1e15;
  // Read-only walk of every edge in table order, its vertex list and its
  // vertices asked for ahead: on a large mesh the plain walk waits on memory
  // at every edge.
  const KORA::mMeshEntityContainer& edges = mesh->getEntities();
  KORA::walkWithVertices(
      edges.begin(1), edges.end(1),
      [&](KORA::mEntity* e) {
        const double l = templatesUtil::E_distanceM(field, e);
        if (l > maxLen) maxLen = l;
        if (l < minLen) minLen = l;
      });
}

namespace {
// Smallest rating over the listed entities; 0 at the first one at or below
// the tolerance.
double worstOver(pPList l, shapeMeasure* shp, bool regions) {
  // An empty list returns this starting value unchanged.
  double worst = 99999999;
  void* it = nullptr;
  while (void* x = PList_next(l, &it)) {
    double v;
    if (regions)
      shp->get(static_cast<pRegion>(x), &v);
    else
      shp->get2D(static_cast<pFace>(x), &v);
    if (v <= M_getTolerance()) return 0.0;
    if (v < worst) worst = v;
  }
  return worst;
}
}  // namespace

// Regions are rated when the vertex has any, otherwise its faces are rated in 2D, as for a surface
// mesh; the region list is deleted even when empty.
double AdaptUtil::V_worstShp(shapeMeasure* shp, pVertex v) {
  pPList regions = V_regions(v);
  double w;
  if (PList_size(regions) > 0) {
    w = worstOver(regions, shp, true);
  } else {
    pPList faces = V_faces(v);
    w = worstOver(faces, shp, false);
    PList_delete(faces);
  }
  PList_delete(regions);
  return w;
}

// The caller's region list is used when it is non-empty and is not deleted here.
double AdaptUtil::E_worstShp(shapeMeasure* shp, pPList regions, pEdge e) {
  if (regions && PList_size(regions) > 0) return worstOver(regions, shp, true);
  // The edge's faces in place, rated as worstOver rates a list.
  double worst = 99999999;
  const int n = E_numFaces(e);
  for (int i = 0; i < n; ++i) {
    double v;
    shp->get2D(E_face(e, i), &v);
    if (v <= M_getTolerance()) return 0.0;
    if (v < worst) worst = v;
  }
  return worst;
}

// If every length is 0, found stays 0 and *out is left untouched; for lengths 2, 1 and 1 the
// longest is 2 and *ratio is (2/1)^2 = 4.
int AdaptUtil::F_longestEdge(const metricField* field, pFace face, pEdge* out, double* ratio) {
  double longest = 0.0, shortest = 99999999;
  int found = 0;
  for (int i = 0; i < 3; ++i) {
    pEdge e = F_edge(face, i);
    const double l = templatesUtil::E_distanceM(field, e);
    if (l > longest) {
      longest = l;
      *out = e;
      found = 1;
    }
    if (l < shortest) shortest = l;
  }
  const double r = longest / shortest;
  *ratio = r * r;
  return found;
}

// Euclidean lengths; a vertex without edges returns -1.
double AdaptUtil::V_shortestLength(pVertex v) {
  double s = -1.0;
  for (int i = 0; i < V_numEdges(v); ++i) {
    const double l = E_length(V_edge(v, i));
    if (i == 0 || l < s) s = l;
  }
  return s;
}

void AdaptUtil::maxminEdgeLength(pVertex v, double* max, double* min) {
  const int n = V_numEdges(v);
  // With no edges, max and min are left as the caller set them.
  if (n == 0) {
    std::printf(" WARNING: a flying mesh vertex\n");
    return;
  }
  *max = *min = E_length(V_edge(v, 0));
  for (int i = 1; i < n; ++i) {
    const double l = E_length(V_edge(v, i));
    if (l > *max) *max = l;
    if (l < *min) *min = l;
  }
}

int AdaptUtil::indexOfMin(double a, double b, double c) {
  // Ties go to the later index.
  if (a < b) return a < c ? 0 : 2;
  // For (3,3,3) the result is 2; for (1,1,2) it is 1.
  return b < c ? 1 : 2;
}

// --------------------------------------------------- distances and projections

double AdaptUtil::P_sqrDistToSegment(const double a[3], const double b[3], const double p[3]) {
  // t is the projection of p-a on d scaled by |d|^2: t<=0 keeps the distance to a, t>=L takes it
  // to b, otherwise the projection is removed; a=0, b=(2,0,0), p=(1,1,0) gives t=2, L=4, w=(0,1,0)
  // and 1.
  double d[3], w[3];
  diffVt(b, a, d);
  diffVt(p, a, w);
  const double t = dotProd(w, d);
  if (t > 0.0) {
    const double L = dotProd(d, d);
    if (t < L) {
      for (int i = 0; i < 3; ++i) w[i] -= t / L * d[i];
    } else {
      for (int i = 0; i < 3; ++i) w[i] -= d[i];
    }
  }
  return dotProd(w, w);
}

namespace {
double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
}  // namespace

double AdaptUtil::P_sqrDistToTri(const double p[3], const double B[3], const double E0[3],
                                 const double E1[3]) {
  // Minimizes Q(s,t)=|B+sE0+tE1-p|^2 over s,t>=0, s+t<=1; s and t are first kept scaled by det so
  // the inside test needs no division.
  double D[3];
  diffVt(B, p, D);
  const double a = dotProd(E0, E0), b = dotProd(E0, E1), c = dotProd(E1, E1);
  const double d = dotProd(E0, D), e = dotProd(E1, D), f = dotProd(D, D);
  const double det = std::fabs(a * c - b * b);
  double s = b * e - c * d, t = b * d - a * e;
  auto Q = [&](double ss, double tt) { return ss * (a * ss + b * tt + 2 * d) + tt * (b * ss + c * tt + 2 * e) + f; };
  // A flat triangle (det 0) skips the interior case and only the edges are tried; fabs absorbs a
  // small negative from round-off.
  if (s + t <= det && s >= 0.0 && t >= 0.0 && det > 0.0) {
    s /= det;
    t /= det;
    return std::fabs(Q(s, t));
  }
  // The minimum lies on the boundary: the best of the three clamped edges.
  double best;
  {
    const double tt = c > 0.0 ? clamp01(-e / c) : 0.0;  // s = 0
    best = Q(0.0, tt);
  }
  {
    const double ss = a > 0.0 ? clamp01(-d / a) : 0.0;  // t = 0
    const double q = Q(ss, 0.0);
    if (q < best) best = q;
  }
  {
    const double den = a - 2 * b + c;  // s + t = 1
    // On the edge s+t=1, Q(s,1-s) is least at s=((c+e)-(b+d))/(a-2b+c), clamped to [0,1].
    const double ss = den > 0.0 ? clamp01(((c + e) - (b + d)) / den) : 0.0;
    const double q = Q(ss, 1.0 - ss);
    if (q < best) best = q;
  }
  return std::fabs(best);
}

double AdaptUtil::XYZ_sqrDistSegments(const double P0[3], const double D0[3], const double P1[3],
                                      const double D1[3]) {
  // Segments are P0+s·D0 and P1+t·D1 with s,t in [0,1]; with diff=P0-P1 and the signs of b and e
  // flipped, Q(s,t)=|diff+s·D0-t·D1|^2.
  double diff[3];
  diffVt(P0, P1, diff);
  const double a = dotProd(D0, D0), b = -dotProd(D0, D1), c = dotProd(D1, D1);
  const double d = dotProd(diff, D0), e = -dotProd(diff, D1), f = dotProd(diff, diff);
  const double det = std::fabs(a * c - b * b);
  auto Q = [&](double s, double t) { return s * (a * s + b * t + 2 * d) + t * (b * s + c * t + 2 * e) + f; };
  // Best over t with s fixed, and over s with t fixed.
  auto overT = [&](double s) {
    const double t = c > 0.0 ? clamp01(-(b * s + e) / c) : 0.0;
    return Q(s, t);
  };
  auto overS = [&](double t) {
    const double s = a > 0.0 ? clamp01(-(b * t + d) / a) : 0.0;
    return Q(s, t);
  };
  // det/(a·c) is the squared sine of the angle between D0 and D1; below 1e-10 the segments count
  // as parallel and only the four sides of the parameter square are searched.
  if (det >= 1e-10 * a * c) {  // not parallel: the sine squared of their angle
    const double s = b * e - c * d, t = b * d - a * e;
    if (s >= 0.0 && s <= det && t >= 0.0 && t <= det) return std::fabs(Q(s / det, t / det));
  }
  // When the free minimum lies outside the square, the best is on one of the sides s=0, s=1, t=0,
  // t=1, each clamped.
  double best = overT(0.0);
  for (double q : {overT(1.0), overS(0.0), overS(1.0)})
    if (q < best) best = q;
  return std::fabs(best);
}

double AdaptUtil::V_sqrDistToFace(pVertex v, pFace f) {
  double xyz[3][3], p[3], e0[3], e1[3];
  // xyz[0] is the base and the two edges from it span the triangle.
  faceCoords(f, xyz);
  V_coord(v, p);
  diffVt(xyz[1], xyz[0], e0);
  diffVt(xyz[2], xyz[0], e1);
  return P_sqrDistToTri(p, xyz[0], e0, e1);
}

double AdaptUtil::V_sqrDistToFace_2(pVertex v, pFace f) {
  double x[3][3], p[3], q[3];
  faceCoords(f, x);
  V_coord(v, p);
  P_projOnTriPlane(x, p, q);
  for (int i = 0; i < 3; ++i)
    if (XYZ_distance2(q, x[i]) < 1e-12 * XYZ_size2(x, 3)) return XYZ_distance2(x[i], p);
  double u[3], w[3], n[3], c[3];
  diffVt(x[1], x[0], u);
  diffVt(x[2], x[0], w);
  crossProd(u, w, n);
  int k = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    diffVt(x[j], x[i], u);
    diffVt(p, x[i], w);
    crossProd(u, w, c);
    // Bit i is set when p lies on the inner side of edge i→i+1 with respect to the normal n.
    if (dotProd(c, n) > 0.0) k |= 1 << i;
  }
  // 7 means inside all three edges; a single clear bit names the edge p is outside of (6: edge
  // 0-1, 5: edge 1-2, 3: edge 2-0); a single set bit leaves the two edges meeting at the opposite
  // vertex, whichever is nearer.
  switch (k) {
    case 7: {
      double nn;
      const double D = P_distToPlane(p, x[0], x[1], x[2], &nn);
      return D * D / nn;
    }
    case 6: return P_sqrDistToSegment(x[0], x[1], p);
    case 5: return P_sqrDistToSegment(x[1], x[2], p);
    case 3: return P_sqrDistToSegment(x[0], x[2], p);
    case 1: return std::fmin(P_sqrDistToSegment(x[0], x[2], p), P_sqrDistToSegment(x[1], x[2], p));
    case 2: return std::fmin(P_sqrDistToSegment(x[1], x[0], p), P_sqrDistToSegment(x[2], x[0], p));
    case 4: return std::fmin(P_sqrDistToSegment(x[0], x[1], p), P_sqrDistToSegment(x[2], x[1], p));
    // Covers k=0; a message is printed and 999999 returned.
    default:
      std::printf(" this could happen (AdaptUtil::P_distToTriangle)\n");
      return 999999;
  }
}

double AdaptUtil::M_sqrDistEdges(pEdge e1, pEdge e2) {
  double a0[3], a1[3], b0[3], b1[3], da[3], db[3];
  V_coord(E_vertex(e1, 0), a0);
  V_coord(E_vertex(e1, 1), a1);
  V_coord(E_vertex(e2, 0), b0);
  V_coord(E_vertex(e2, 1), b1);
  diffVt(a1, a0, da);
  diffVt(b1, b0, db);
  // The segments are passed as start point and direction.
  return XYZ_sqrDistSegments(a0, da, b0, db);
}

void AdaptUtil::P_projOnTriPlane(const double xyz[3][3], const double p[3], double out[3]) {
  double u[3], w[3], n[3], d[3];
  diffVt(xyz[1], xyz[0], u);
  diffVt(xyz[2], xyz[0], w);
  crossProd(u, w, n);
  diffVt(p, xyz[0], d);
  // Dividing by n·n lets the normal stay unnormalized.
  const double s = dotProd(d, n) / dotProd(n, n);
  for (int i = 0; i < 3; ++i) out[i] = p[i] - s * n[i];
}

double AdaptUtil::ParOnLinearEdge(const double xyz[2][3], const double p[3]) {
  int k = 0;
  double big = -1.0, coord = 0.0;
  // The parameter (0 at xyz[0], 1 at xyz[1]) is read on the axis where the edge spans most; xyz
  // (0,0,0),(2,1,0) and p=(1,0.5,0) give k=0 and 0.5. p is not checked to lie on the line.
  for (int i = 0; i < 3; ++i) {
    const double d = std::fabs(xyz[1][i] - xyz[0][i]);
    if (d > big) {
      big = d;
      k = i;
    }
    coord = std::fmax(coord, std::fmax(std::fabs(xyz[0][i]), std::fabs(xyz[1][i])));
  }
  // An edge shorter than the round-off of its coordinates has no direction.
  if (!(big > M_getTolerance() * coord)) return -1;
  return (p[k] - xyz[0][k]) / (xyz[1][k] - xyz[0][k]);
}

int AdaptUtil::XYZ_InClosureOfLine(const double p[3], const double xyz[2][3]) {
  const double tol = M_getTolerance();
  const double tol2 = tol * tol;
  double a[3], b[3];
  diffVt(xyz[0], p, a);
  diffVt(xyz[1], p, b);
  const double aa = dotProd(a, a), bb = dotProd(b, b), ab = dotProd(a, b);
  // At an end, relative to the length of the line.
  const double near = tol2 * XYZ_distance2(xyz[0], xyz[1]);
  if (aa <= near || bb <= near) return 1;
  // Both ends on the same side means p is beyond the segment.
  if (ab > 0.0) return 0;
  // Otherwise p lies between the ends when the squared sine of the angle between a and b is below
  // tol^2.
  return 1.0 - ab * ab / (aa * bb) < tol2 ? 1 : 0;
}

int AdaptUtil::RelativeDirection(const double a[3], const double b[3]) {
  const double ab = dotProd(a, b);
  // c2 is the squared cosine of the angle; below 0.9924 the directions are unrelated (0), else 1
  // for same and -1 for opposite sense.
  const double c2 = ab * ab / (dotProd(a, a) * dotProd(b, b));
  if (c2 < 0.9924) return 0;
  return ab > 0.0 ? 1 : -1;
}

int AdaptUtil::RelativeDirection(const double a[3], const double b[3], double angle) {
  const double ab = dotProd(a, b);
  const double c2 = ab * ab / (dotProd(a, a) * dotProd(b, b));
  // angle is taken in degrees; with angle 0 only exactly parallel vectors return nonzero.
  const double c = std::cos(angle * 0.017453293);
  if (c2 < c * c) return 0;
  return ab > 0.0 ? 1 : -1;
}

// ------------------------------------------------- centroids and vertex motion

void AdaptUtil::centroidOfMRegion(pRegion r, double out[3]) {
  // Four vertices are averaged, so the region is taken as a tetrahedron.
  double xyz[4][3];
  R_coord(r, xyz);
  for (int j = 0; j < 3; ++j) out[j] = (xyz[0][j] + xyz[1][j] + xyz[2][j] + xyz[3][j]) * 0.25;
}

void AdaptUtil::centroidOfMFace(pFace f, double out[3]) {
  double xyz[3][3];
  F_coord(f, xyz);
  for (int j = 0; j < 3; ++j) out[j] = (xyz[0][j] + xyz[1][j] + xyz[2][j]) / 3.0;
}

void AdaptUtil::centroidOfMEdge(pEdge e, double out[3]) {
  double a[3], b[3];
  V_coord(E_vertex(e, 0), a);
  V_coord(E_vertex(e, 1), b);
  for (int j = 0; j < 3; ++j) out[j] = (a[j] + b[j]) * 0.5;
}

void AdaptUtil::centroidOfMVertex(pVertex v, double out[3]) { V_coord(v, out); }

void AdaptUtil::centroidOfCavity(pVertex v, double out[3]) {
  // The mean of v's neighbours across its edges, without v itself; no edges leaves the origin.
  const int n = V_numEdges(v);
  out[0] = out[1] = out[2] = 0.0;
  for (int i = 0; i < n; ++i) {
    double x[3];
    V_coord(E_otherVertex(V_edge(v, i), v), x);
    for (int j = 0; j < 3; ++j) out[j] += x[j];
  }
  if (n > 0)
    for (int j = 0; j < 3; ++j) out[j] /= n;
}

void AdaptUtil::move_vertex(pVertex v, const double target[3]) {
  P_setPos(V_point(v), target[0], target[1], target[2]);
}

void AdaptUtil::move_vertex(pVertex v, const double target[3], double f) {
  // f=0 keeps the vertex, f=1 reaches target, f=0.5 stops halfway.
  double x[3];
  V_coord(v, x);
  P_setPos(V_point(v), x[0] + f * (target[0] - x[0]), x[1] + f * (target[1] - x[1]),
           x[2] + f * (target[2] - x[2]));
}

// ------------------------------------------------------------ topology look-ups

pRegion AdaptUtil::F_otherRgn(pFace f, pRegion r) {
  // If r does not bound f, region 0 is returned.
  return F_region(f, 0) == r ? F_region(f, 1) : F_region(f, 0);
}

pPList AdaptUtil::R_adjRegions(pRegion r) {
  pPList out = PList_new();
  for (int i = 0; i < R_numFaces(r); ++i)
    if (pRegion o = F_otherRgn(R_face(r, i), r)) PList_append(out, o);
  return out;
}

pEdge AdaptUtil::CommonEdge(pFace f, pEntity g) {
  for (int i = 0; i < F_numEdges(f); ++i) {
    pEdge e = F_edge(f, i);
    // EN_type 3 tests the region's closure, 2 the face's, anything else the edge's; the first edge
    // of f found is returned.
    const int in = EN_type(g) == 3 ? R_inClosure(g, e) : EN_type(g) == 2 ? F_inClosure(g, e)
                                                                          : E_inClosure(g, e);
    if (in) return e;
  }
  return nullptr;
}

pFace AdaptUtil::E_otherBdryFace(pEdge e, pFace f) {
  // Only edges classified on a model face qualify; the first other face not classified on a model
  // region is returned.
  if (E_whatInType(e) != 2) return nullptr;
  for (int i = 0; i < E_numFaces(e); ++i) {
    pFace o = E_face(e, i);
    if (o != f && F_whatInType(o) != 3) return o;
  }
  return nullptr;
}

int AdaptUtil::V_numGFaces(pVertex v) {
  // A vertex on a model face counts 1, an unclassified one 0; otherwise the model faces of its
  // classifying entity are counted.
  if (V_whatInType(v) == 2) return 1;
  if (!V_whatIn(v)) return 0;
  pPList faces = GV_faces(V_whatIn(v));
  const int n = PList_size(faces);
  PList_delete(faces);
  return n;
}

namespace {
// When e is itself a face, only the identical face matches.
int inClosure(pEntity f, pEntity e) { return EN_type(e) == 2 ? f == e : F_inClosure(f, e); }
}  // namespace

pFace AdaptUtil::F_getFmFaces(pPList& list, pEntity e) {
  void* it = nullptr;
  // Returns the first listed face whose closure holds e, or null.
  while (void* f = PList_next(list, &it))
    if (inClosure(static_cast<pFace>(f), e)) return static_cast<pFace>(f);
  return nullptr;
}

pFace AdaptUtil::F_getFmFaces(SSList<mEntity*>& list, pEntity e) {
  SSListIter<mEntity*> it(list);
  mEntity* f;
  while (it.next(f))
    if (inClosure(f, e)) return f;
  return nullptr;
}
