// The map of a hexahedron by its eight vertices (a plain LagrangeMapping of
// a hexahedron) held by value, for loops that evaluate, differentiate and
// invert one cell's map at many points: an adaptation's projections map
// every point of a child's rule and locate it in the parent. Every result is
// made with the same operations in the same order as the mapping's own
// eval, jacInverse, detJac and invert, so the numbers are the same to the
// bit; what goes is the virtual calls, the shape-function dispatch, and the
// knots' differences made anew at every call.
#ifndef DG_GEOMETRY_TRILINEAR_HEX_H
#define DG_GEOMETRY_TRILINEAR_HEX_H

#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "LagrangeMapping.h"
#include "mEntity.h"

namespace KORA {

class TrilinearHex {
 public:
  // True when `m` is a plain vertex map of a hexahedron (neither the
  // closed-form box mapping nor any other kind): then `out` holds it.
  static bool from(const Mapping *m, TrilinearHex &out) {
    if (!m || typeid(*m) != typeid(LagrangeMapping)) return false;
    const auto *l = static_cast<const LagrangeMapping *>(m);
    const mEntity *e = l->getEntity();
    if (l->getType() != mEntity::HEX || l->getKnots().size() != 8 || !e || e->getLevel() != 3) return false;
    const LagrangeMapping::Knots &k = l->getKnots();
    for (int i = 0; i < 8; ++i)
      for (int a = 0; a < 3; ++a) {
        out.abs[i][a] = k[i](a);
        out.rel[i][a] = k[i](a) - k[0](a);
      }
    // Every inversion starts at the centre.
    out.jacInverse(0.0, 0.0, 0.0, out.centreInverse);
    out.evalRelative(0.0, 0.0, 0.0, out.centre[0], out.centre[1], out.centre[2]);
    return true;
  }

  // Position at (u, v, w) (LagrangeMapping::eval).
  void eval(double u, double v, double w, double &x, double &y, double &z) const {
    double f[8];
    shape(u, v, w, f);
    x = y = z = 0.0;
    for (int k = 0; k < 8; ++k) {
      x += f[k] * abs[k][0];
      y += f[k] * abs[k][1];
      z += f[k] * abs[k][2];
    }
  }

  // Inverse Jacobian t[i][j] = du_j/dx_i and the signed determinant
  // (Mapping::jacInverse through LagrangeMapping::deval).
  double jacInverse(double u, double v, double w, double t[3][3]) const {
    double m[3][3];
    deval(u, v, w, m);
    const double det = determinant3(m);
    adjugateInverse3(m, det, t);
    return det;
  }

  double detJac(double u, double v, double w) const {
    double t[3][3];
    return jacInverse(u, v, w, t);
  }

  // Newton's inversion from the reference centre with positions relative
  // to the first vertex (LagrangeMapping::invert); false, with the same
  // message, when it does not converge.
  bool invert(double x, double y, double z, double &u, double &v, double &w) const {
    const double rx = x - abs[0][0], ry = y - abs[0][1], rz = z - abs[0][2];
    u = v = w = 0.0;
    bool first = true;
    return newtonStepsFrom(x, y, z, u, v, w,
                           [&](double pu, double pv, double pw, double &du, double &dv, double &dw) {
                             double t[3][3], X, Y, Z;
                             if (first) {
                               std::memcpy(t, centreInverse, sizeof t);
                               X = centre[0], Y = centre[1], Z = centre[2];
                               first = false;
                             } else {
                               jacInverse(pu, pv, pw, t);
                               evalRelative(pu, pv, pw, X, Y, Z);
                             }
                             const double dx = rx - X, dy = ry - Y, dz = rz - Z;
                             du = dx * t[0][0] + dy * t[1][0] + dz * t[2][0];
                             dv = dx * t[0][1] + dy * t[1][1] + dz * t[2][1];
                             dw = dx * t[0][2] + dy * t[1][2] + dz * t[2][2];
                           });
  }

 private:
  static constexpr double kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

  static void shape(double u, double v, double w, double *f) {
    for (int k = 0; k < 8; ++k) {
      const double *s = kSigns[k];
      f[k] = 0.125 * (1.0 + s[0] * u) * (1.0 + s[1] * v) * (1.0 + s[2] * w);
    }
  }

  // Rows: the derivatives along u, v and w of (x, y, z), summed over the
  // vertices after the first, relative to it.
  void deval(double u, double v, double w, double m[3][3]) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = 0.0;
    for (int k = 1; k < 8; ++k) {
      const double *s = kSigns[k];
      const double a = 1.0 + s[0] * u, b = 1.0 + s[1] * v, c = 1.0 + s[2] * w;
      const double g0 = 0.125 * s[0] * b * c, g1 = 0.125 * a * s[1] * c, g2 = 0.125 * a * b * s[2];
      const double px = rel[k][0], py = rel[k][1], pz = rel[k][2];
      m[0][0] += px * g0;
      m[0][1] += py * g0;
      m[0][2] += pz * g0;
      m[1][0] += px * g1;
      m[1][1] += py * g1;
      m[1][2] += pz * g1;
      m[2][0] += px * g2;
      m[2][1] += py * g2;
      m[2][2] += pz * g2;
    }
  }

  void evalRelative(double u, double v, double w, double &x, double &y, double &z) const {
    double f[8];
    shape(u, v, w, f);
    x = y = z = 0.0;
    for (int k = 0; k < 8; ++k) {
      x += f[k] * rel[k][0];
      y += f[k] * rel[k][1];
      z += f[k] * rel[k][2];
    }
  }

  double abs[8][3];
  double rel[8][3];  // each vertex less the first
  double centreInverse[3][3];  // jacInverse at the reference centre
  double centre[3];            // the centre less the first vertex
};

}  // namespace KORA

#endif
