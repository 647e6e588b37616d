/*
 * Evaluates the polynomial bases of the four element kinds at reference points, and hands out one
 * shared, never-freed space per kind and order. Each family checks its order against maxOrder
 * through checkOrder when it is built and when setOrder changes it, so the evaluators below can
 * index fixed-size tables and stack arrays without further checks. Orders 0 and 1 are written out
 * or taken per function. Higher orders go through one SHF call that fills all functions, or, for
 * hexahedra, through per-direction Legendre rows multiplied by a cached table of orders. The
 * mapped grads overload runs the reference gradients first, then passes them to the Mapping.
 */
#include "FunctionSpace.h"

#include <string>

#include "Mapping.h"
#include "SHF.h"
#include "mEntity.h"

using KORA::mVector;

// gradients must hold at least size() entries: the reference gradients are written in place, then
// the same n entries go to the mapping's PushBack, whose return value is passed on unchanged.
double FunctionSpace::grads(double u, double v, double w, const KORA::Mapping *mapping,
                            std::vector<mVector> &gradients) const {
  grads(u, v, w, gradients);
  const int n = size();
  return mapping->PushBack(u, v, w, n, gradients.data());
}

void PolynomialFunctionSpace::checkOrder(int p) const {
  // A negative maxOrder means the family has no upper limit, so then only p < 0 is refused; e.g. p
  // = 13 with pmax = 12 throws "... basis (orders 0 to 12)".
  const int pmax = maxOrder();
  if (p < 0 || (pmax >= 0 && p > pmax)) {
    std::string msg = std::string("polynomial order ") + std::to_string(p) + " is not available for the " +
                      familyName() + " basis";
    msg += pmax >= 0 ? " (orders 0 to " + std::to_string(pmax) + ")" : " (orders from 0)";
    // The exception is a plain std::string, not a std::exception, so callers must catch that type
    // to see the text.
    throw msg;
  }
}

void PolynomialFunctionSpace::setOrder(int p) {
  // The range is checked first, so a bad order on a shared space reports the range rather than the
  // sharing; a shared space asked for its own order passes and nothing changes.
  checkOrder(p);
  // Every cell of the kind and order refers to a shared space.
  if (shared() && p != order_)
    throw std::string("polynomial order: the shared ") + familyName() + " basis of order " +
        std::to_string(order_) + " keeps its order";
  order_ = p;
}

// Spaces of orders 0 to Max of a family, made on first use (thread-safe
// static initialisation) and never destroyed: cells may outlive other
// static objects at exit.
struct SharedSpaceTable {
  template <class Space, int Max>
  static FunctionSpace *of(int p) {
    // Built once, on the first call for this Space type, with every order from 0 to Max; shared_
    // is set only here, which is why this struct is a friend of FunctionSpace.
    static Space *const *const table = [] {
      Space **t = new Space *[Max + 1];
      for (int q = 0; q <= Max; ++q) {
        t[q] = new Space(q);
        t[q]->shared_ = true;
      }
      return t;
    }();
    // An out-of-range p builds a throwaway space so that its constructor's checkOrder throws the
    // same text a directly built space would.
    if (p < 0 || p > Max) {
      Space refused(p);  // throws the family's text
      return nullptr;
    }
    return table[p];
  }
};

// Each case instantiates its own table, so the first request for any order of a kind builds all
// orders of that kind; any other kind yields null without throwing.
FunctionSpace *sharedFunctionSpace(int elementType, int p) {
  switch (elementType) {
  case KORA::mEntity::TRI: return SharedSpaceTable::of<OrthogonalTriangleFunctionSpace, SHF::maxTriangleOrder>(p);
  case KORA::mEntity::QUAD: return SharedSpaceTable::of<QuadFunctionSpace, SHF::maxQuadOrder>(p);
  case KORA::mEntity::TET: return SharedSpaceTable::of<OrthogonalTetFunctionSpace, SHF::maxTetOrder>(p);
  case KORA::mEntity::HEX: return SharedSpaceTable::of<HexFunctionSpace, SHF::maxHexOrder>(p);
  default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Triangle: orthonormal combinations of the Pascal monomials.

OrthogonalTriangleFunctionSpace::OrthogonalTriangleFunctionSpace(int p) : PolynomialFunctionSpace(p) {
  checkOrder(p);
}

int OrthogonalTriangleFunctionSpace::maxOrder() const { return SHF::maxTriangleOrder; }

// From order 2, one SHF call fills all size() values; the null derivative outputs ask for values
// only.
void OrthogonalTriangleFunctionSpace::fcts(double u, double v, double, std::vector<double> &values) const {
  switch (order_) {
  case 0:
    values[0] = 1.0;
    return;
  case 1:
    values[0] = 1.0;
    values[1] = 6.0 * u - 2.0;
    {
      // The table's row (monomials 1, u, v), as the gradients and the higher
      // orders take it.
      const double *r = myGramSchmidtTriangle[2];
      values[2] = r[0] + r[1] * u + r[2] * v;
    }
    return;
  default:
    SHF::PascalgetAllOrthogonal(size(), u, v, values.data(), nullptr, nullptr);
  }
}

void OrthogonalTriangleFunctionSpace::grads(double u, double v, double, std::vector<mVector> &gradients) const {
  const int n = size();
  // Low orders take each derivative by index; higher orders get all derivatives in one pass into
  // stack arrays sized for the largest triangle basis, which checkOrder keeps n within.
  if (order_ <= 1) {
    for (int i = 0; i < n; ++i)
      gradients[i].set(SHF::PascalgetdFctduOrthogonal(i, u, v), SHF::PascalgetdFctdvOrthogonal(i, u, v), 0.0);
    return;
  }
  double du[SHF::nbTriangleFunctions], dv[SHF::nbTriangleFunctions];
  SHF::PascalgetAllOrthogonal(n, u, v, nullptr, du, dv);
  for (int i = 0; i < n; ++i) gradients[i].set(du[i], dv[i], 0.0);
}

// ---------------------------------------------------------------------------
// Quadrilateral: Legendre products in shell order.

QuadFunctionSpace::QuadFunctionSpace(int p) : PolynomialFunctionSpace(p) { checkOrder(p); }

int QuadFunctionSpace::maxOrder() const { return SHF::maxQuadOrder; }

// Order 1 is the bilinear set 1, u, v, uv written out; higher orders ask SHF per function index.
void QuadFunctionSpace::fcts(double u, double v, double, std::vector<double> &values) const {
  switch (order_) {
  case 0:
    values[0] = 1.0;
    return;
  case 1:
    values[0] = 1.0;
    values[1] = u;
    values[2] = v;
    values[3] = u * v;
    return;
  default: {
    const int n = size();
    for (int i = 0; i < n; ++i) values[i] = SHF::getQFct(i, u, v, nullptr);
  }
  }
}

void QuadFunctionSpace::grads(double u, double v, double, std::vector<mVector> &gradients) const {
  switch (order_) {
  case 0:
    gradients[0].set(0.0, 0.0, 0.0);
    return;
  case 1:
    gradients[0].set(0.0, 0.0, 0.0);
    gradients[1].set(1.0, 0.0, 0.0);
    gradients[2].set(0.0, 1.0, 0.0);
    gradients[3].set(v, u, 0.0);
    return;
  default: {
    const int n = size();
    for (int i = 0; i < n; ++i)
      gradients[i].set(SHF::getQdFctdu(i, u, v, nullptr), SHF::getQdFctdv(i, u, v, nullptr), 0.0);
  }
  }
}

// ---------------------------------------------------------------------------
// Tetrahedron: orthonormal combinations of the tetrahedron monomials.

OrthogonalTetFunctionSpace::OrthogonalTetFunctionSpace(int p) : PolynomialFunctionSpace(p) { checkOrder(p); }

int OrthogonalTetFunctionSpace::maxOrder() const { return SHF::maxTetOrder; }

void OrthogonalTetFunctionSpace::fcts(double u, double v, double w, std::vector<double> &values) const {
  switch (order_) {
  case 0:
    values[0] = 1.0;
    return;
  case 1:
    // Functions 1 to 3 combine the monomials 1, u, v, w.
    values[0] = 1.0;
    for (int k = 1; k <= 3; ++k) {
      const double *r = myTetOrtho[k];
      values[k] = r[0] + r[1] * u + r[2] * v + r[3] * w;
    }
    return;
  default:
    SHF::getTetAllOrthogonal(size(), u, v, w, values.data(), nullptr, nullptr, nullptr);
  }
}

void OrthogonalTetFunctionSpace::grads(double u, double v, double w, std::vector<mVector> &gradients) const {
  switch (order_) {
  case 0:
    gradients[0].set(0.0, 0.0, 0.0);
    return;
  case 1:
    gradients[0].set(0.0, 0.0, 0.0);
    // Order-1 functions are linear, so their gradients are the constant u, v and w coefficients of
    // the same rows fcts uses, the same at every point.
    for (int k = 1; k <= 3; ++k) gradients[k].set(myTetOrtho[k][1], myTetOrtho[k][2], myTetOrtho[k][3]);
    return;
  default: {
    const int n = size();
    double du[SHF::nbTetFunctions], dv[SHF::nbTetFunctions], dw[SHF::nbTetFunctions];
    SHF::getTetAllOrthogonal(n, u, v, w, nullptr, du, dv, dw);
    for (int i = 0; i < n; ++i) gradients[i].set(du[i], dv[i], dw[i]);
  }
  }
}

void OrthogonalTetFunctionSpace::fctsAndGrads(double u, double v, double w, std::vector<double> &values,
                                               std::vector<mVector> &gradients) const {
  // Orders 0 and 1 have no shared work, so the base version's separate fcts and grads calls serve.
  if (order_ <= 1) return FunctionSpace::fctsAndGrads(u, v, w, values, gradients);
  // One pass makes the values and the derivatives together.
  const int n = size();
  double du[SHF::nbTetFunctions], dv[SHF::nbTetFunctions], dw[SHF::nbTetFunctions];
  SHF::getTetAllOrthogonal(n, u, v, w, values.data(), du, dv, dw);
  for (int i = 0; i < n; ++i) gradients[i].set(du[i], dv[i], dw[i]);
}

// ---------------------------------------------------------------------------
// Hexahedron: Legendre products in shells of the largest degree.

HexFunctionSpace::HexFunctionSpace(int p) : PolynomialFunctionSpace(p) { checkOrder(p); }

int HexFunctionSpace::maxOrder() const { return SHF::maxHexOrder; }

namespace {

// P_i and P_i' at x for i = 0..p.
void legendreRow(int p, double x, double *L, double *dL) {
  // Each P_i is evaluated on its own; only entries 0 to p are filled, so callers must index the
  // rows at orders no higher than p.
  for (int i = 0; i <= p; ++i) {
    L[i] = LegendrePolynomial(i, x);
    if (dL) dL[i] = _dLegendrePolynomial(i, x);
  }
}

// The Legendre orders (i, j, l) of every hexahedron function, read once
// from getHexOrders: the per-point loops index a local table.
struct HexOrders {
  // unsigned char holds each order as long as every Legendre order stays below 256.
  unsigned char o[SHF::nbHexFunctions][3];
  HexOrders() {
    for (int k = 0; k < SHF::nbHexFunctions; ++k) {
      int i, j, l;
      getHexOrders(k, i, j, l);
      o[k][0] = static_cast<unsigned char>(i);
      o[k][1] = static_cast<unsigned char>(j);
      o[k][2] = static_cast<unsigned char>(l);
    }
  }
};
const HexOrders &hexOrders() {
  // Built on first use with thread-safe static initialisation, and shared by hexahedron spaces of
  // every order.
  static const HexOrders table;
  return table;
}

}  // namespace

const unsigned char (*HexFunctionSpace::legendreOrders())[3] { return hexOrders().o; }

void HexFunctionSpace::fcts(double u, double v, double w, std::vector<double> &values) const {
  const int n = size();
  if (order_ <= 1) {
    for (int i = 0; i < n; ++i) values[i] = SHF::getHexFct(i, u, v, w);
    return;
  }
  // One row of Legendre values per direction, then the products.
  double Lu[SHF::maxHexOrder + 1], Lv[SHF::maxHexOrder + 1], Lw[SHF::maxHexOrder + 1];
  // Rows are filled only up to order_, so the first (p+1)^3 entries of the orders table must have
  // all three orders at most p, as the shell order by largest degree gives; e.g. p = 2 reads
  // entries 0 to 26, each with orders in 0 to 2.
  legendreRow(order_, u, Lu, nullptr);
  legendreRow(order_, v, Lv, nullptr);
  legendreRow(order_, w, Lw, nullptr);
  const auto &o = hexOrders().o;
  for (int k = 0; k < n; ++k) values[k] = Lu[o[k][0]] * Lv[o[k][1]] * Lw[o[k][2]];
}

void HexFunctionSpace::grads(double u, double v, double w, std::vector<mVector> &gradients) const {
  const int n = size();
  if (order_ <= 1) {
    for (int i = 0; i < n; ++i)
      gradients[i].set(SHF::getHexdFctdu(i, u, v, w), SHF::getHexdFctdv(i, u, v, w),
                       SHF::getHexdFctdw(i, u, v, w));
    return;
  }
  double Lu[SHF::maxHexOrder + 1], Lv[SHF::maxHexOrder + 1], Lw[SHF::maxHexOrder + 1];
  double dLu[SHF::maxHexOrder + 1], dLv[SHF::maxHexOrder + 1], dLw[SHF::maxHexOrder + 1];
  legendreRow(order_, u, Lu, dLu);
  legendreRow(order_, v, Lv, dLv);
  legendreRow(order_, w, Lw, dLw);
  const auto &o = hexOrders().o;
  for (int k = 0; k < n; ++k) {
    const int i = o[k][0], j = o[k][1], l = o[k][2];
    // Product rule: each component differentiates one factor; e.g. the u-derivative uses dLu with
    // the plain v and w rows.
    gradients[k].set(dLu[i] * Lv[j] * Lw[l], Lu[i] * dLv[j] * Lw[l], Lu[i] * Lv[j] * dLw[l]);
  }
}

void HexFunctionSpace::fctsAndGrads(double u, double v, double w, std::vector<double> &values,
                                    std::vector<mVector> &gradients) const {
  if (order_ <= 1) return FunctionSpace::fctsAndGrads(u, v, w, values, gradients);
  // The Legendre rows once for both.
  const int n = size();
  double Lu[SHF::maxHexOrder + 1], Lv[SHF::maxHexOrder + 1], Lw[SHF::maxHexOrder + 1];
  double dLu[SHF::maxHexOrder + 1], dLv[SHF::maxHexOrder + 1], dLw[SHF::maxHexOrder + 1];
  // The rows carry derivatives too, so the values come from the same rows the gradients use, one
  // evaluation per direction.
  legendreRow(order_, u, Lu, dLu);
  legendreRow(order_, v, Lv, dLv);
  legendreRow(order_, w, Lw, dLw);
  const auto &o = hexOrders().o;
  for (int k = 0; k < n; ++k) {
    const int i = o[k][0], j = o[k][1], l = o[k][2];
    values[k] = Lu[i] * Lv[j] * Lw[l];
    gradients[k].set(dLu[i] * Lv[j] * Lw[l], Lu[i] * dLv[j] * Lw[l], Lu[i] * Lv[j] * dLw[l]);
  }
}
