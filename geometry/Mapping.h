// Map of one mesh entity between reference coordinates (u, v, w) and physical
// coordinates (x, y, z). Concrete mappings supply eval and deval; everything
// else (Jacobian inverse, Newton inversion, inside tests, normals, push-back
// of gradients, subdivision into simplices) is built on those two.
#ifndef DG_GEOMETRY_MAPPING_H
#define DG_GEOMETRY_MAPPING_H

#include <cstddef>
#include <cstdio>
#include <vector>

#include "mBlockPool.h"
#include "mPoint.h"
#include "mTensor2.h"
#include "mVector.h"

namespace KORA {

class mEntity;

// The determinant of the 3x3 rows m, by the first row's cofactors.
inline double determinant3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The inverse of the 3x3 rows m by its adjugate, divided by det (its
// determinant): with the rows the derivatives along u, v and w of
// (x, y, z), t[i][j] is du_j/dx_i.
inline void adjugateInverse3(const double m[3][3], double det, double t[3][3]) {
  const double id = 1.0 / det;
  t[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
  t[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
  t[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
  t[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
  t[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
  t[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
  t[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
  t[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
  t[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
}

// Newton's steps from (u, v, w) towards the reference point of (x, y, z):
// step(u, v, w, du, dv, dw) gives the correction at (u, v, w); at most 49
// steps, converged when the squared step is at most 1e-6 (a step that is not
// a number does not converge; the point is then named on the output). A
// converged point is then taken on to round-off by at most four more steps,
// each kept while the steps shrink: a step of 1e-3 leaves the point some
// 1e-6 off on a bilinear or trilinear map, and the faces between refinement
// levels and the projections between meshes evaluate the cells there.
template <class Step>
bool newtonStepsFrom(double x, double y, double z, double &u, double &v, double &w, Step step) {
  double step2 = 0.0;
  int steps = 0;
  do {
    double du, dv, dw;
    step(u, v, w, du, dv, dw);
    u += du;
    v += dv;
    w += dw;
    step2 = du * du + dv * dv + dw * dw;
    ++steps;
  } while (!(step2 <= 1.e-6) && steps < 49);
  if (!(step2 <= 1.e-6)) {
    std::printf("impossible to find %f %f %f \n", x, y, z);
    return false;
  }
  for (int extra = 0; extra < 4 && step2 > 1.e-28; ++extra) {
    double du, dv, dw;
    step(u, v, w, du, dv, dw);
    const double next2 = du * du + dv * dv + dw * dw;
    if (!(next2 < step2)) break;
    u += du;
    v += dv;
    w += dw;
    step2 = next2;
  }
  return true;
}

class Mapping {
 public:
  explicit Mapping(mEntity *e) : ent(e) {}
  virtual ~Mapping() = default;
  // One per cell and face: from the shared block pools, not a heap block
  // each (the virtual destructor hands the delete the object's own size).
  static void *operator new(std::size_t n) { return poolAllocate(n); }
  static void operator delete(void *p, std::size_t n) noexcept { poolRelease(p, n); }
  Mapping(const Mapping &) = delete;
  Mapping &operator=(const Mapping &) = delete;

  // Reference coordinates of a physical point by Newton iteration from the
  // reference centre; false (with a message) when it did not converge.
  virtual bool invert(double x, double y, double z, double &u, double &v,
                      double &w) const;
  // Fills `inverse` with the inverse of the Jacobian at (u, v, w), entry (i, j)
  // being du_j/dx_i, and returns the determinant: signed volume scale of a
  // region, area scale of a face, length scale of an edge.
  virtual double jacInverse(double u, double v, double w,
                            mTensor2 &inverse) const;
  // The same with the entity's dimension taken from its cached element
  // dimension (set by the level-set constructor of LagrangeMapping).
  virtual double jacInverse_way2(double u, double v, double w,
                                 mTensor2 &inverse) const;
  virtual double detJac_way2(double u, double v, double w) const;
  virtual double detJac(double u, double v, double w) const;
  // Inside the reference element of the entity's kind, with tolerance 1e-5.
  virtual bool inReferenceElement(double u, double v, double w) const;
  // Physical point p inside the entity (bounding box with tolerance 1e-4,
  // then inversion and the reference inside test); (u, v, w) receive the
  // inverted coordinates when the inversion is tried. The entity argument is
  // not used: the mapping's own entity is tested.
  virtual bool interiorCheck(mEntity *, const mPoint &p, double &u, double &v,
                             double &w) const;
  // Reference centre of the entity's kind; unchanged for a vertex or pyramid.
  virtual void COG(double &u, double &v, double &w) const;
  // Replaces each of the n reference gradients by the physical one (the
  // inverse Jacobian times the gradient); returns the determinant.
  virtual double PushBack(double u, double v, double w, int n,
                          mVector *gradients) const;
  // As Mapping::PushBack (the same operations, the same bits), reading the
  // n reference gradients from src and writing the physical ones to dst
  // (src may be dst; the ranges do not overlap otherwise).
  double pushBackInto(double u, double v, double w, int n, const mVector *src,
                      mVector *dst) const;

  virtual void eval(double u, double v, double w, double &x, double &y,
                    double &z) const = 0;
  virtual void deval(double u, double v, double w, double &dxdu, double &dydu,
                     double &dzdu, double &dxdv, double &dydv, double &dzdv,
                     double &dxdw, double &dydw, double &dzdw) const = 0;
  // Outward unit normal of the element on one of its boundary entities.
  virtual void normalVector(mEntity *border, double u, double v, double w,
                            mVector &n) const = 0;
  // Unit normal of a curve (tangent turned clockwise in the x-y plane) or of a
  // surface; throws the integer 1 for a vertex or a region.
  virtual void normalVector(double u, double v, double w, mVector &n) const;
  virtual void boundingBox(mPoint &min, mPoint &max) const = 0;
  virtual int order() const = 0;
  virtual int geomOrder() const = 0;

  mEntity *getEntity() const { return ent; }
  // Fixed subdivision of the reference element into simplices: points in
  // reference coordinates (arrays of at least 15) and simplices as point
  // indices (room for 24); returns the number of simplices. Throws the
  // integer 1 for kinds other than triangle, quadrilateral, tetrahedron and
  // hexahedron.
  int simplexation(int &nbNodesPerSimplex, int &nbPoints, double u[],
                   double v[], double w[], int simplices[][4]) const;
  // Push-back of the first n gradients of the vector (at most its size).
  double PushBack(double u, double v, double w, int n,
                  std::vector<mVector> &gradients) const;

 protected:
  // Inverse and determinant of the Jacobian completed for an entity of
  // dimension dim (see jacInverse).
  double jacInverseOfDim(double u, double v, double w, int dim,
                         mTensor2 &inverse) const;
  // Newton's steps of invert on positions taken relative to o: the point
  // (x, y, z) less o against the map as evalRelative gives it.
  bool newtonInvert(double x, double y, double z, const mPoint &o, double &u,
                    double &v, double &w) const;
  // Newton's steps (newtonStepsFrom) from the centre of gravity.
  template <class Step>
  bool newtonSteps(double x, double y, double z, double &u, double &v,
                   double &w, Step step) const {
    COG(u, v, w);
    return newtonStepsFrom(x, y, z, u, v, w, step);
  }
  // The map at (u, v, w) less o.
  virtual void evalRelative(const mPoint &o, double u, double v, double w,
                            double &x, double &y, double &z) const;

  mEntity *ent;
};

}  // namespace KORA

#endif
