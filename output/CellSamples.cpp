#include "CellSamples.h"
#include "CpuClones.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <typeindex>

#include "DGCell.h"
#include "FunctionSpace.h"
#include "Mapping.h"
#include "SHF.h"
#include "TetBasisAtFour.h"
#include "WideLanes.h"

using KORA::mVector;

namespace {

using TableKey = std::tuple<std::type_index, int, int, int, int>;  // family, order, layout

std::map<TableKey, std::unique_ptr<BasisSampleTable>> &tables() {
  static std::map<TableKey, std::unique_ptr<BasisSampleTable>> all;
  return all;
}

// The reference coordinates of points first .. first + m - 1 (3 per point)
// into `lanes` lanes; the lanes past m repeat the last point.
void lanePoints(const double *points, int first, int m, int lanes, double *u, double *v, double *w) {
  for (int i = 0; i < lanes; ++i) {
    const double *q = points + 3 * (first + std::min(i, m - 1));
    u[i] = q[0];
    v[i] = q[1];
    w[i] = q[2];
  }
}

}  // namespace

bool basisTableAtMany(const FunctionSpace &space, const double *points, int nbPoints, BasisSampleTable &t) {
  // Tetrahedra from order 2 (getTetAllOrthogonal there): several points at once.
  if (space.order() < 2 || !dynamic_cast<const OrthogonalTetFunctionSpace *>(&space)) return false;
  const int n = space.size();
  t.nbFcts = n;
  t.nbPoints = nbPoints;
  const std::size_t count = static_cast<std::size_t>(n) * nbPoints;
  if (t.phi.size() < count) t.phi.resize(count);
  if (t.grads.size() < count) t.grads.resize(count);
  // The derivatives' rows and a spare row (33 KB) off the stack.
  thread_local double du[8][SHF::nbTetFunctions], dv[8][SHF::nbTetFunctions], dw[8][SHF::nbTetFunctions];
  thread_local double spare[SHF::nbTetFunctions];
  // Eight points at a time where the processor has the lanes, else four.
  bool eight = nbPoints > 4;
  for (int k0 = 0; k0 < nbPoints;) {
    const int group = eight ? 8 : 4;
    const int m = std::min(group, nbPoints - k0);
    double u[8], v[8], w[8];
    double *f[8], *fu[8], *fv[8], *fw[8];
    lanePoints(points, k0, m, group, u, v, w);
    for (int i = 0; i < group; ++i) {
      f[i] = i < m ? t.phi.data() + static_cast<std::size_t>(k0 + i) * n : spare;
      fu[i] = du[i];
      fv[i] = dv[i];
      fw[i] = dw[i];
    }
    if (eight) {
      // Without the lanes nothing was made: the same points four at a time.
      eight = tetOrthogonalWithGradientsAtEight(n, u, v, w, f, fu, fv, fw);
      if (!eight) continue;
    } else {
      tetOrthogonalWithGradientsAtFour(n, u, v, w, f, fu, fv, fw);
    }
    for (int i = 0; i < m; ++i) {
      mVector *g = t.grads.data() + static_cast<std::size_t>(k0 + i) * n;
      for (int j = 0; j < n; ++j) g[j].set(du[i][j], dv[i][j], dw[i][j]);
    }
    k0 += m;
  }
  return true;
}

BasisSampleTable basisTableAt(const FunctionSpace &space, const double *points, int nbPoints) {
  BasisSampleTable t;
  if (basisTableAtMany(space, points, nbPoints, t)) return t;
  const int n = space.size();
  t.nbFcts = n;
  t.nbPoints = nbPoints;
  t.phi.resize(static_cast<std::size_t>(n) * nbPoints);
  t.grads.resize(static_cast<std::size_t>(n) * nbPoints);
  std::vector<double> f(n);
  std::vector<mVector> g(n);
  for (int k = 0; k < nbPoints; ++k) {
    const double *q = points + 3 * k;
    space.fcts(q[0], q[1], q[2], f);
    space.grads(q[0], q[1], q[2], g);
    std::copy(f.begin(), f.end(), t.phi.begin() + static_cast<std::ptrdiff_t>(k) * n);
    std::copy(g.begin(), g.end(), t.grads.begin() + static_cast<std::ptrdiff_t>(k) * n);
  }
  return t;
}

const BasisSampleTable &basisSamples(const FunctionSpace &space, const SampleLayout &layout,
                                     const double *points, int nbPoints) {
  // Cells come in runs of one family and order: the last table is tried first.
  static const BasisSampleTable *last = nullptr;
  static TableKey lastKey{std::type_index(typeid(void)), -1, 0, 0, 0};
  const TableKey key{std::type_index(typeid(space)), space.order(), layout.kind, layout.a,
                     layout.b};
  if (last && key == lastKey) return *last;

  std::unique_ptr<BasisSampleTable> &slot = tables()[key];
  if (!slot) slot = std::make_unique<BasisSampleTable>(basisTableAt(space, points, nbPoints));
  last = slot.get();
  lastKey = key;
  return *last;
}

double CellSampler::fromTable(const DGCell &cell, const BasisSampleTable &table, int k, double u,
                              double v, double w, double *values, mVector *grads) {
  // As DGCell::interpolate and FunctionSpace::grads with DGCell::dinterpolate
  // do it, from the table's row instead of a new evaluation of the basis.
  valuesFromTable(cell, table, k, values);
  return gradsFromTable(cell, table, k, u, v, w, grads);
}

double CellSampler::gradsFromTable(const DGCell &cell, const BasisSampleTable &table, int k, double u,
                                   double v, double w, mVector *grads) {
  const int n = table.nbFcts;
  if (static_cast<int>(gradPhi.size()) < n) {
    phi.resize(n);
    gradPhi.resize(n);
  }
  const mVector *g = table.gradsAt(k);
  std::copy(g, g + n, gradPhi.begin());
  const double det = cell.getMapping()->PushBack(u, v, w, n, gradPhi.data());
  cell.dinterpolate(grads, std::span<const mVector>(gradPhi.data(), n), DGCell::LEVEL0);
  return det;
}

void CellSampler::gradsFromTableWith(const DGCell &cell, const BasisSampleTable &table, int k,
                                     const KORA::mTensor2 &t, mVector *grads) {
  const int n = table.nbFcts;
  if (static_cast<int>(gradPhi.size()) < n) {
    phi.resize(n);
    gradPhi.resize(n);
  }
  const mVector *g = table.gradsAt(k);
  for (int j = 0; j < n; ++j) {
    const double g0 = g[j](0), g1 = g[j](1), g2 = g[j](2);
    mVector &out = gradPhi[j];
    for (int i = 0; i < 3; ++i) out(i) = t(i, 0) * g0 + t(i, 1) * g1 + t(i, 2) * g2;
  }
  cell.dinterpolate(grads, std::span<const mVector>(gradPhi.data(), n), DGCell::LEVEL0);
}

void CellSampler::valuesFromTable(const DGCell &cell, const BasisSampleTable &table, int k,
                                  double *values) {
  const int n = table.nbFcts;
  if (static_cast<int>(phi.size()) < n) {
    phi.resize(n);
    gradPhi.resize(n);
  }
  const double *row = table.phiAt(k);
  std::copy(row, row + n, phi.begin());
  cell.interpolate(values, phi);
}

void CellSampler::valuesAtPoint(const DGCell &cell, double u, double v, double w,
                                double *values) {
  // The basis values alone: the spaces make them as fctsAndGrads does.
  const FunctionSpace *space = cell.getFunctionSpace();
  const int n = space->size();
  thread_local std::vector<double> phi;
  if (static_cast<int>(phi.size()) < n) phi.resize(n);
  space->fcts(u, v, w, phi);
  cell.interpolate(values, phi);
}

namespace {

using Quad = double __attribute__((vector_size(32)));

// The values of NF fields at four points from their basis rows, each sum
// over the functions in order from zero as DGCell::interpolate takes it
// (the lanes neither fuse a product with a sum nor reorder it); the first m
// points are kept.
template <int NF>
[[gnu::always_inline]] inline void fourPointValues(const double *c, int nb, const double *const rows[4], int m,
                                                   double *values, int stride) {
  Quad s[NF];
  for (int f = 0; f < NF; ++f) s[f] = Quad{0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < nb; ++j) {
    const Quad p = Quad{rows[0][j], rows[1][j], rows[2][j], rows[3][j]};
    for (int f = 0; f < NF; ++f) s[f] += p * c[f * nb + j];
  }
  for (int i = 0; i < m; ++i)
    for (int f = 0; f < NF; ++f) values[i * stride + f] = s[f][i];
}

DG_CLONES_AVX
bool fourPoints(int nf, const double *c, int nb, const double *const rows[4], int m, double *values, int stride) {
  switch (nf) {
  case 1: fourPointValues<1>(c, nb, rows, m, values, stride); return true;
  case 2: fourPointValues<2>(c, nb, rows, m, values, stride); return true;
  case 3: fourPointValues<3>(c, nb, rows, m, values, stride); return true;
  case 4: fourPointValues<4>(c, nb, rows, m, values, stride); return true;
  case 5: fourPointValues<5>(c, nb, rows, m, values, stride); return true;
  default: return false;
  }
}

// Hexahedra: the basis values of four points as the space makes them,
// (L_i(u) L_j(v)) L_l(w) with the Legendre rows of each point (L[d 4 + i]
// for point i), met with the coefficients as they are made (no row kept).
template <int NF>
[[gnu::always_inline]] inline void hexFourPointValues(const double *c, int nb, const unsigned char (*o)[3],
                                                      const double *Lu, const double *Lv, const double *Lw, int m,
                                                      double *values, int stride) {
  Quad s[NF];
  for (int f = 0; f < NF; ++f) s[f] = Quad{0.0, 0.0, 0.0, 0.0};
  Quad a, b, d;
  for (int j = 0; j < nb; ++j) {
    std::memcpy(&a, Lu + 4 * o[j][0], sizeof a);
    std::memcpy(&b, Lv + 4 * o[j][1], sizeof b);
    std::memcpy(&d, Lw + 4 * o[j][2], sizeof d);
    const Quad p = a * b * d;
    for (int f = 0; f < NF; ++f) s[f] += p * c[f * nb + j];
  }
  for (int i = 0; i < m; ++i)
    for (int f = 0; f < NF; ++f) values[i * stride + f] = s[f][i];
}

DG_CLONES_AVX
bool hexFourPoints(int nf, const double *c, int nb, const unsigned char (*o)[3], const double *Lu, const double *Lv,
                   const double *Lw, int m, double *values, int stride) {
  switch (nf) {
  case 1: hexFourPointValues<1>(c, nb, o, Lu, Lv, Lw, m, values, stride); return true;
  case 2: hexFourPointValues<2>(c, nb, o, Lu, Lv, Lw, m, values, stride); return true;
  case 3: hexFourPointValues<3>(c, nb, o, Lu, Lv, Lw, m, values, stride); return true;
  case 4: hexFourPointValues<4>(c, nb, o, Lu, Lv, Lw, m, values, stride); return true;
  case 5: hexFourPointValues<5>(c, nb, o, Lu, Lv, Lw, m, values, stride); return true;
  default: return false;
  }
}

// Four points of a hexahedron of order 2 or more at once; false when the
// cell's coefficients or fields do not allow it.
bool hexValuesAtFour(const DGCell &cell, int p, int n, const double *refs, int m, double *values, int stride) {
  const DG_Dofs &dofs = *cell.dofs;
  if (dofs.nbFunctions != n || dofs.nbFields < 1 || dofs.nbFields > 5) return false;
  double L[3][4 * (SHF::maxHexOrder + 1)];
  for (int i = 0; i < 4; ++i) {
    const double *q = refs + 3 * std::min(i, m - 1);
    for (int c = 0; c < 3; ++c)
      for (int d = 0; d <= p; ++d) L[c][4 * d + i] = LegendrePolynomial(d, q[c]);
  }
  return hexFourPoints(dofs.nbFields, dofs.levels[0], n, HexFunctionSpace::legendreOrders(), L[0], L[1], L[2], m, values, stride);
}

// Hexahedra: the values and physical gradients of NF fields at four points,
// each as atPoint makes it: the basis and reference gradients as the space's
// fctsAndGrads ((L_i L_j) L_l and its three derivatives from the Legendre
// rows and their derivatives, D[d 4 + i] for point i), pushed back by each
// point's inverse Jacobian T (entry e of point i at T[4 e + i]) as the
// mapping does it, met with the coefficients in the order of interpolate
// and dinterpolate (every sum over the functions in order from zero).
template <typename V, int NF>
[[gnu::always_inline]] inline void hexPointGrads(const double *c, int nb, const unsigned char (*o)[3],
                                                 const double *Lu, const double *Lv, const double *Lw,
                                                 const double *Du, const double *Dv, const double *Dw,
                                                 const double *T, int m, double *values, mVector *grads,
                                                 int stride) {
  constexpr int W = sizeof(V) / sizeof(double);
  V s[NF], sx[NF], sy[NF], sz[NF];
  for (int f = 0; f < NF; ++f) s[f] = sx[f] = sy[f] = sz[f] = V{};
  V t[9];
  for (int e = 0; e < 9; ++e) std::memcpy(&t[e], T + W * e, sizeof t[e]);
  V a, b, d, da, db, dd;
  for (int j = 0; j < nb; ++j) {
    std::memcpy(&a, Lu + W * o[j][0], sizeof a);
    std::memcpy(&b, Lv + W * o[j][1], sizeof b);
    std::memcpy(&d, Lw + W * o[j][2], sizeof d);
    std::memcpy(&da, Du + W * o[j][0], sizeof da);
    std::memcpy(&db, Dv + W * o[j][1], sizeof db);
    std::memcpy(&dd, Dw + W * o[j][2], sizeof dd);
    const V ab = a * b;
    const V p = ab * d;
    const V g0 = da * b * d, g1 = a * db * d, g2 = ab * dd;
    const V x = t[0] * g0 + t[1] * g1 + t[2] * g2;
    const V y = t[3] * g0 + t[4] * g1 + t[5] * g2;
    const V z = t[6] * g0 + t[7] * g1 + t[8] * g2;
    for (int f = 0; f < NF; ++f) {
      const double k = c[f * nb + j];
      s[f] += p * k;
      sx[f] += x * k;
      sy[f] += y * k;
      sz[f] += z * k;
    }
  }
  for (int i = 0; i < m; ++i)
    for (int f = 0; f < NF; ++f) {
      values[i * stride + f] = s[f][i];
      grads[i * stride + f] = mVector(sx[f][i], sy[f][i], sz[f][i]);
    }
}

// The rows of L (six of R numbers: Lu, Lv, Lw, then their derivatives) and
// T hold W lanes per entry.
template <typename V>
[[gnu::always_inline]] inline bool hexPointsWithGrads(int nf, const double *c, int nb, const unsigned char (*o)[3],
                                                      const double *L, const double *T, int m, double *values,
                                                      mVector *grads, int stride) {
  constexpr int R = 8 * (SHF::maxHexOrder + 1);
  const double *Lu = L, *Lv = L + R, *Lw = L + 2 * R, *Du = L + 3 * R, *Dv = L + 4 * R, *Dw = L + 5 * R;
  switch (nf) {
  case 1: hexPointGrads<V, 1>(c, nb, o, Lu, Lv, Lw, Du, Dv, Dw, T, m, values, grads, stride); return true;
  case 2: hexPointGrads<V, 2>(c, nb, o, Lu, Lv, Lw, Du, Dv, Dw, T, m, values, grads, stride); return true;
  case 3: hexPointGrads<V, 3>(c, nb, o, Lu, Lv, Lw, Du, Dv, Dw, T, m, values, grads, stride); return true;
  case 4: hexPointGrads<V, 4>(c, nb, o, Lu, Lv, Lw, Du, Dv, Dw, T, m, values, grads, stride); return true;
  case 5: hexPointGrads<V, 5>(c, nb, o, Lu, Lv, Lw, Du, Dv, Dw, T, m, values, grads, stride); return true;
  default: return false;
  }
}

DG_CLONES_AVX
bool hexFourPointsWithGrads(int nf, const double *c, int nb, const unsigned char (*o)[3], const double *L,
                            const double *T, int m, double *values, mVector *grads, int stride) {
  return hexPointsWithGrads<Quad>(nf, c, nb, o, L, T, m, values, grads, stride);
}

// Eight points in 512-bit lanes (the file is built without fused products,
// so each lane's numbers are those of four).
using Oct = double __attribute__((vector_size(64)));
__attribute__((target("avx512f")))
bool hexEightPointsWithGrads(int nf, const double *c, int nb, const unsigned char (*o)[3], const double *L,
                             const double *T, int m, double *values, mVector *grads, int stride) {
  return hexPointsWithGrads<Oct>(nf, c, nb, o, L, T, m, values, grads, stride);
}

}  // namespace

bool CellSampler::hexAtPoints(const DGCell &cell, const double *refs, int count, double *values, mVector *grads,
                              int stride) {
  const FunctionSpace *space = cell.getFunctionSpace();
  const int p = space->order();
  const int n = space->size();
  const DG_Dofs &dofs = *cell.dofs;
  if (p < 2 || !dynamic_cast<const HexFunctionSpace *>(space) || dofs.nbFunctions != n || dofs.nbFields < 1 ||
      dofs.nbFields > 5 || count < 1)
    return false;
  constexpr int R = 8 * (SHF::maxHexOrder + 1);
  const KORA::Mapping *mapping = cell.getMapping();
  // Eight points at a time where the processor has the lanes, else four.
  const int W = hasWide8Lanes() && count > 4 ? 8 : 4;
  for (int k0 = 0; k0 < count; k0 += W) {
    const int m = std::min(W, count - k0);
    double L[6 * R];
    double T[9 * 8];
    for (int i = 0; i < W; ++i) {
      const double *q = refs + 3 * (k0 + std::min(i, m - 1));
      for (int c = 0; c < 3; ++c)
        for (int e = 0; e <= p; ++e) {
          L[c * R + W * e + i] = LegendrePolynomial(e, q[c]);
          L[(3 + c) * R + W * e + i] = _dLegendrePolynomial(e, q[c]);
        }
      KORA::mTensor2 t(0.0);
      mapping->jacInverse(q[0], q[1], q[2], t);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) T[W * (3 * r + c) + i] = t(r, c);
    }
    const unsigned char(*o)[3] = HexFunctionSpace::legendreOrders();
    if (W == 8)
      hexEightPointsWithGrads(dofs.nbFields, dofs.levels[0], n, o, L, T, m, values + k0 * stride,
                              grads + k0 * stride, stride);
    else
      hexFourPointsWithGrads(dofs.nbFields, dofs.levels[0], n, o, L, T, m, values + k0 * stride,
                             grads + k0 * stride, stride);
  }
  return true;
}

void CellSampler::valuesAtPoints(const DGCell &cell, const double *refs, int count, double *values,
                                 int stride) {
  const FunctionSpace *space = cell.getFunctionSpace();
  const int n = space->size();
  thread_local std::vector<double> phi[8];
  for (std::vector<double> &row : phi)
    if (static_cast<int>(row.size()) < n) row.resize(n);
  // Tetrahedra from order 2 (fcts is getTetAllOrthogonal there): four
  // points' basis values at once, eight where the processor has the lanes.
  const bool tetFour = space->order() >= 2 && dynamic_cast<const OrthogonalTetFunctionSpace *>(space);
  const bool hexFour = space->order() >= 2 && dynamic_cast<const HexFunctionSpace *>(space);
  const DG_Dofs &dofs = *cell.dofs;
  if (tetFour && count > 4) {
    bool eight = true;
    for (int k0 = 0; k0 < count && eight; k0 += 8) {
      const int m8 = std::min(8, count - k0);
      double u[8], v[8], w[8];
      double *out[8];
      lanePoints(refs, k0, m8, 8, u, v, w);
      for (int i = 0; i < 8; ++i) out[i] = phi[i].data();
      eight = tetOrthogonalAtEight(n, u, v, w, out);
      for (int h = 0; eight && h < m8; h += 4) {
        const int m = std::min(4, m8 - h);
        const double *rows[4];
        for (int i = 0; i < 4; ++i) rows[i] = phi[h + std::min(i, m - 1)].data();
        if (dofs.nbFunctions != n ||
            !fourPoints(dofs.nbFields, dofs.levels[0], n, rows, m, values + (k0 + h) * stride, stride))
          for (int i = 0; i < m; ++i) cell.interpolate(values + (k0 + h + i) * stride, phi[h + i]);
      }
    }
    // Without the lanes nothing was made (the first group says so).
    if (eight) return;
  }
  for (int k0 = 0; k0 < count; k0 += 4) {
    const int m = std::min(4, count - k0);
    if (hexFour && hexValuesAtFour(cell, space->order(), n, refs + 3 * k0, m, values + k0 * stride, stride))
      continue;
    const double *rows[4];
    if (tetFour) {
      double u[4], v[4], w[4];
      double *out[4];
      lanePoints(refs, k0, m, 4, u, v, w);
      for (int i = 0; i < 4; ++i) {
        out[i] = phi[i].data();
        rows[i] = phi[std::min(i, m - 1)].data();
      }
      SHF::getTetAllOrthogonalAtFour(n, u, v, w, out);
    } else {
      for (int i = 0; i < 4; ++i) {
        const double *q = refs + 3 * (k0 + std::min(i, m - 1));
        if (i < m) space->fcts(q[0], q[1], q[2], phi[i]);
        rows[i] = phi[std::min(i, m - 1)].data();
      }
    }
    // The coefficients DGCell::interpolate reads.
    const DG_Dofs &d = *cell.dofs;
    if (d.nbFunctions != n || !fourPoints(d.nbFields, d.levels[0], n, rows, m, values + k0 * stride, stride))
      for (int i = 0; i < m; ++i) cell.interpolate(values + (k0 + i) * stride, phi[i]);
  }
}

void CellSampler::valuesFromTableAt(const DGCell &cell, const BasisSampleTable &table, int count,
                                    double *values, int stride) {
  const int n = table.nbFcts;
  const DG_Dofs &d = *cell.dofs;
  for (int k0 = 0; k0 < count; k0 += 4) {
    const int m = std::min(4, count - k0);
    const double *rows[4];
    for (int i = 0; i < 4; ++i) rows[i] = table.phiAt(k0 + std::min(i, m - 1));
    if (d.nbFunctions != n || !fourPoints(d.nbFields, d.levels[0], n, rows, m, values + k0 * stride, stride))
      for (int i = 0; i < m; ++i) valuesFromTable(cell, table, k0 + i, values + (k0 + i) * stride);
  }
}

double CellSampler::atPoint(const DGCell &cell, double u, double v, double w, double *values,
                            mVector *grads) {
  // As DGCell::interpolate and DGCell::dinterpolate do it, the basis values
  // and gradients made in one evaluation.
  const FunctionSpace *space = cell.getFunctionSpace();
  const int n = space->size();
  thread_local std::vector<double> phi;
  thread_local std::vector<mVector> gradPhi;
  if (static_cast<int>(phi.size()) < n) {
    phi.resize(n);
    gradPhi.resize(n);
  }
  space->fctsAndGrads(u, v, w, phi, gradPhi);
  cell.interpolate(values, phi);
  const double det = cell.getMapping()->PushBack(u, v, w, n, gradPhi.data());
  cell.dinterpolate(grads, std::span<const mVector>(gradPhi.data(), n), DGCell::LEVEL0);
  return det;
}
