/*
 * Evaluates reference-element shape functions at parametric points: one- and two-variable Pascal
 * monomials, tetrahedron monomials, Legendre products on the quadrilateral and hexahedron, and
 * orthonormal triangle and tetrahedron functions with their first derivatives. Low orthonormal
 * indices are monomial sums weighted by rows of myGramSchmidtTriangle or myTetOrtho. Higher
 * indices are collapsed-coordinate Legendre and Jacobi products weighted by the block tables,
 * carried in the value-and-gradient type D4. The tetrahedron batch paths fill four or eight points
 * in vector lanes, each lane repeating the one-point arithmetic so the bits match. The static
 * FunctionSpace, set by init, picks the family the dispatching getters use, and errors are thrown
 * as string literals.
 */
#include "SHF.h"
#include "CpuClones.h"
#include "TetBasisAtFour.h"
#include "WideLanes.h"

#include <algorithm>
#include <cmath>

// Read by every kind-dispatching getter at the end of the file and set by init; it is PASCAL until
// init is called.
SHF::SHF_T SHF::FunctionSpace = SHF::PASCAL;

namespace {

// Exponents or Legendre orders of one function, one field per variable; plain aggregates so the
// tables below can be built at compile time.
struct Exp2 { int a, b; };
struct Exp3 { int a, b, c; };

// Exponents (a, b) of Pascal monomials 0..44, u^a v^b.
constexpr int kPascalTable = 45;
// Lists monomials by total degree n and, within a degree, from u^n down to v^n, so index 4 is u v
// (n = 2, j = 1). The 45 entries cover degrees 0 to 8; pascalExponents finds later indices with
// PascalgetIndices in the same order.
constexpr auto makePascal()
{
  // The array is wrapped in a struct so the constexpr function can return it by value.
  struct T { Exp2 e[kPascalTable]; } t{};
  int k = 0;
  for (int n = 0; k < kPascalTable; ++n)
    for (int j = 0; j <= n && k < kPascalTable; ++j, ++k) t.e[k] = {n - j, j};
  return t;
}
constexpr auto kPascal = makePascal();

// Exponents (a, b, c) of tetrahedron monomials 0..34, u^a v^b w^c.
constexpr int kTetTable = 35;
// Ordered by total degree up to 4, each degree starting with its pure powers; indices at or past
// 35 have no entry, and getTetFct and tetDerivative return 0 for them.
constexpr Exp3 kTet[kTetTable] = {
    {0, 0, 0},
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
    {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
    {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1},
    {4, 0, 0}, {0, 4, 0}, {0, 0, 4}, {3, 1, 0}, {3, 0, 1}, {1, 3, 0}, {0, 3, 1}, {1, 0, 3}, {0, 1, 3},
    {2, 2, 0}, {2, 0, 2}, {0, 2, 2}, {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};

// Legendre orders (i, j) of quadrilateral functions 0..35.
constexpr int kQuadTable = 36;
// Grouped by the larger order n: each group starts with (n,0) and (0,n) and ends with (n,n).
// Indices from 36 on come from getLegendreOrders.
constexpr Exp2 kQuad[kQuadTable] = {
    {0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {2, 1}, {1, 2}, {2, 2}, {3, 0}, {0, 3}, {3, 1},
    {3, 2}, {2, 3}, {1, 3}, {3, 3}, {4, 0}, {0, 4}, {4, 1}, {4, 2}, {4, 3}, {1, 4}, {2, 4}, {3, 4},
    {4, 4}, {5, 0}, {0, 5}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};

// x^a for the small exponents of the tables as explicit products.
inline double ipow(double x, int a)
{
  // Exponents up to 8 use fixed product trees, so the result does not go through std::pow; larger
  // exponents, reached only by Pascal indices past the 45-entry table, fall to std::pow.
  switch (a) {
  case 0: return 1.0;
  case 1: return x;
  case 2: return x * x;
  case 3: return x * x * x;
  case 4: { const double x2 = x * x; return x2 * x2; }
  case 5: { const double x2 = x * x; return x2 * x2 * x; }
  case 6: { const double x3 = x * x * x; return x3 * x3; }
  case 7: { const double x3 = x * x * x; return x3 * x3 * x; }
  case 8: { const double x2 = x * x; const double x4 = x2 * x2; return x4 * x4; }
  default: return std::pow(x, a);
  }
}

// a!/(a-d)!, 0 when d > a.
inline double fallingFactorial(int a, int d)
{
  // Example: a = 3, d = 2 gives 3·2 = 6, the factor of d²/du² u³. d = 0 gives 1, and d > a gives 0
  // because that derivative of the monomial vanishes.
  if (d > a) return 0.0;
  double f = 1.0;
  for (int i = 0; i < d; ++i) f *= a - i;
  return f;
}

// Derivative of u^a v^b with du derivatives in u and dv in v.
inline double monomialDerivative(int a, int b, int du, int dv, double u, double v)
{
  // Example: a = 3, b = 1, du = 2, dv = 0 gives 6·1·u·v. The early return covers derivatives that
  // use up a variable's exponent.
  if (du > a || dv > b) return 0.0;
  return fallingFactorial(a, du) * fallingFactorial(b, dv) * ipow(u, a - du) * ipow(v, b - dv);
}

inline Exp2 pascalExponents(int k)
{
  if (k < 0) throw "Pascal monomial index is negative";
  if (k < kPascalTable) return kPascal.e[k];
  int n, j;
  // Past the table, PascalgetIndices walks the triangular numbers to find the degree n and the
  // position j inside it, which gives the table's ordering.
  PascalgetIndices(k, n, j);
  return {n - j, j};
}

inline void checkTriangleIndex(int k)
{
  if (k < 0 || k >= SHF::nbTriangleFunctions)
    throw "orthonormal triangle function index out of range (0 to 90, orders up to 12)";
}

inline void checkTetIndex(int k)
{
  if (k < 0 || k >= SHF::nbTetFunctions)
    throw "orthonormal tetrahedron function index out of range (0 to 164, orders up to 8)";
}

// n is the total derivative order and m the part taken in v, so the u order is n − m; m > n would
// make that negative.
inline void checkDerivativeOrders(int n, int m)
{
  if (n < 0 || m < 0 || m > n) throw "derivative orders must satisfy 0 <= m <= n";
}

inline Exp2 quadOrders(int k)
{
  // Table lookup for the first 36 indices; later ones are computed from the shell structure.
  if (k < 0) throw "quadrilateral function index is negative";
  if (k < kQuadTable) return kQuad[k];
  Exp2 e;
  getLegendreOrders(k, e.a, e.b);
  return e;
}

// Tetrahedron monomial derivative; d = 0, 1, 2 for u, v, w.
inline double tetDerivative(int k, int d, double u, double v, double w)
{
  // The exponent multiplies before the powers, which is the power rule; an exponent of 0 returns 0
  // rather than asking ipow for a power of −1.
  if (k < 0) throw "tetrahedron monomial index is negative";
  if (k >= kTetTable) return 0.0;
  const Exp3& e = kTet[k];
  switch (d) {
  case 0: return e.a == 0 ? 0.0 : e.a * ipow(u, e.a - 1) * ipow(v, e.b) * ipow(w, e.c);
  case 1: return e.b == 0 ? 0.0 : e.b * ipow(u, e.a) * ipow(v, e.b - 1) * ipow(w, e.c);
  default: return e.c == 0 ? 0.0 : e.c * ipow(u, e.a) * ipow(v, e.b) * ipow(w, e.c - 1);
  }
}

// The first eight hexahedron functions as products of first-degree factors:
// bits of the factors present (u = 1, v = 2, w = 4).
constexpr int kHexFactors[8] = {0, 1, 2, 4, 1 | 2, 1 | 4, 2 | 4, 1 | 2 | 4};

inline void checkHexIndex(int k)
{
  if (k < 0 || k >= SHF::nbHexFunctions)
    throw "hexahedron function index out of range (0 to 2196, orders up to 12)";
}

// Valid only for k below 8; every caller checks that first.
inline int hexFactors(int k) { return kHexFactors[k]; }

// Legendre orders of every hexahedron index (see getHexOrders).
constexpr auto makeHexOrders()
{
  struct T { Exp3 e[SHF::nbHexFunctions]; } t{};
  int k = 0;
  // Shell n holds the triples whose largest order is exactly n, ordered by total order d, then by
  // i and j downwards. Shell 1 gives (1,0,0), (0,1,0), (0,0,1), (1,1,0), (1,0,1), (0,1,1),
  // (1,1,1), the order of kHexFactors. Each shell adds (n+1)³ − n³ triples, so orders up to
  // maxHexOrder fill (maxHexOrder+1)³ entries; writing past nbHexFunctions would stop the constant
  // evaluation.
  for (int n = 0; n <= SHF::maxHexOrder; ++n)
    for (int d = n; d <= 3 * n; ++d)
      for (int i = n; i >= 0; --i)
        for (int j = n; j >= 0; --j) {
          const int l = d - i - j;
          // Keeps l inside 0..n and drops triples with no order equal to n, which belong to an
          // earlier shell.
          if (l < 0 || l > n || (i != n && j != n && l != n)) continue;
          t.e[k++] = {i, j, l};
        }
  return t;
}
constexpr auto kHexOrders = makeHexOrders();

// Derivative (d = 0 value, 1, 2, 3: u, v, w) of the Legendre product of
// hexahedron index k >= 8.
inline double hexLegendre(int k, int d, double u, double v, double w)
{
  // d picks the single factor that is differentiated, and the other two keep their values: this is
  // the product rule for a product of one-variable factors. d = 0 gives the value.
  const Exp3& e = kHexOrders.e[k];
  const double a = d == 1 ? _dLegendrePolynomial(e.a, u) : LegendrePolynomial(e.a, u);
  const double b = d == 2 ? _dLegendrePolynomial(e.b, v) : LegendrePolynomial(e.b, v);
  const double c = d == 3 ? _dLegendrePolynomial(e.c, w) : LegendrePolynomial(e.c, w);
  return a * b * c;
}

// Product of the factors in 'mask', the factor 'drop' differentiated (0 if absent).
inline double hexProduct(int mask, int drop, double u, double v, double w)
{
  // drop is a factor bit, not an index. A first-degree factor differentiates to 1, so the
  // derivative is the product of the other factors present. Example: index 4 (mask u|v) with drop
  // = 1 gives v, and drop = 4 gives 0 since w is absent.
  if (drop && !(mask & drop)) return 0.0;
  const int m = mask & ~drop;
  double r = 1.0;
  if (m & 1) r *= u;
  if (m & 2) r *= v;
  if (m & 4) r *= w;
  return r;
}

// The orthonormal triangle functions of degree 5 and more are sums of
// monomials with coefficients up to 1e7 that cancel to values of order 1:
// in double their values lose up to 1e-10, enough to spoil orthonormality at
// order 8. From that degree on, monomials and sums are carried in long double.
constexpr int kExtendedFrom = 15;

template <class R>
inline R ipowR(R x, int a)
{
  // Repeated products in R, so a long double evaluation keeps its precision through the powers
  // instead of passing through double.
  R r = 1;
  for (int i = 0; i < a; ++i) r *= x;
  return r;
}

// Derivative (du in u, dv in v) of orthonormal triangle function k.
template <class R>
inline double triangleOrthogonal(int k, double u, double v, int du, int dv)
{
  // Row k holds function k's coefficients over monomials 0..k. Monomials whose exponent is below
  // the derivative order drop out, and zero coefficients are skipped. Coefficients and
  // falling-factorial factors are widened to R, and only the final sum is rounded to double.
  const double* row = myGramSchmidtTriangle[k];
  const R ur = u, vr = v;
  R s = 0;
  for (int i = 0; i <= k; ++i) {
    const Exp2& e = kPascal.e[i];
    if (e.a < du || e.b < dv || row[i] == 0.0) continue;
    const R f = static_cast<R>(fallingFactorial(e.a, du) * fallingFactorial(e.b, dv));
    s += static_cast<R>(row[i]) * (f * ipowR(ur, e.a - du) * ipowR(vr, e.b - dv));
  }
  return static_cast<double>(s);
}

template <class R>
inline void triangleOrthogonalAll(int nf, double u, double v, double* values, double* du, double* dv)
{
  // Powers run to 8, the highest exponent in the Pascal table. nf must not exceed
  // nbTriangleMonomialRows, the size of the local arrays, and PascalgetAllOrthogonal keeps it so.
  // Each monomial and its u and v derivatives are formed once and shared by all nf rows.
  constexpr int P = 8, N = SHF::nbTriangleMonomialRows;
  R pu[P + 1], pv[P + 1];
  pu[0] = pv[0] = 1;
  for (int i = 1; i <= P; ++i) {
    pu[i] = pu[i - 1] * static_cast<R>(u);
    pv[i] = pv[i - 1] * static_cast<R>(v);
  }
  R m[N], mu[N], mv[N];
  for (int i = 0; i < nf; ++i) {
    const Exp2& e = kPascal.e[i];
    m[i] = pu[e.a] * pv[e.b];
    mu[i] = e.a ? e.a * pu[e.a - 1] * pv[e.b] : R(0);
    mv[i] = e.b ? e.b * pu[e.a] * pv[e.b - 1] : R(0);
  }
  for (int k = 0; k < nf; ++k) {
    const double* row = myGramSchmidtTriangle[k];
    R s = 0, su = 0, sv = 0;
    for (int i = 0; i <= k; ++i) {
      const R c = row[i];
      s += c * m[i];
      su += c * mu[i];
      sv += c * mv[i];
    }
    // Any output pointer may be null; a non-null one must hold nf entries.
    if (values) values[k] = static_cast<double>(s);
    if (du) du[k] = static_cast<double>(su);
    if (dv) dv[k] = static_cast<double>(sv);
  }
}

// ---------------------------------------------------------------------------
// Orthonormal functions from the collapsed-coordinate products of their
// degree (the same products, in the same block order, as the generator of the
// block tables).

// A value with its three first derivatives.
struct D4 {
  // Forward-mode derivatives: f is the value and u, v, w its partials. The operators below apply
  // the sum and product rules, so a polynomial evaluated in D4 yields its gradient with it.
  double f = 0, u = 0, v = 0, w = 0;
};
inline D4 operator+(const D4& a, const D4& b) { return {a.f + b.f, a.u + b.u, a.v + b.v, a.w + b.w}; }
inline D4 operator-(const D4& a, const D4& b) { return {a.f - b.f, a.u - b.u, a.v - b.v, a.w - b.w}; }
inline D4 operator*(double c, const D4& a) { return {c * a.f, c * a.u, c * a.v, c * a.w}; }
inline D4 operator*(const D4& a, const D4& b)
{
  // Product rule, each partial written as a.x·b.f + a.f·b.x; D4Lanes repeats this term order so
  // its lanes round the same way.
  return {a.f * b.f, a.u * b.f + a.f * b.u, a.v * b.f + a.f * b.v, a.w * b.f + a.f * b.w};
}

// Largest degree the fixed arrays hold. The psi buffers have (12+1)(12+2)/2 = 91 slots, the size
// of a degree-12 tetrahedron block, and the factor arrays run to index 12.
constexpr int kMaxDegree = 12;

// A value with its derivatives in u, v, w (D4), or the value alone (double):
// a value's arithmetic is the same in both, so are its bits.
template <class T> inline T withDerivatives(double f, double du, double dv, double dw);
// The D4 form seeds the partials; the double form drops them, so the same templated code builds
// values only.
template <> inline D4 withDerivatives<D4>(double f, double du, double dv, double dw) { return {f, du, dv, dw}; }
template <> inline double withDerivatives<double>(double f, double, double, double) { return f; }

// The values alone at four points in the lanes (each lane the arithmetic of
// the value alone: the same bits). Taken by reference: a vector of four
// passed by value would change the calling convention without the wider
// lanes.
using Quad4 = double __attribute__((vector_size(32)));
using Wide8 = double __attribute__((vector_size(64)));

// The constant 1 with no derivatives.
inline void setOne(D4& x) { x = {1, 0, 0, 0}; }
// Lets the recurrences start from the constant 1 in each carried type.
inline void setOne(double& x) { x = 1; }
inline void setOne(Quad4& x) { x = Quad4{1.0, 1.0, 1.0, 1.0}; }
inline void setOne(Wide8& x) { x = Wide8{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}; }

// Legendre polynomial of degree m in x/t times t^m, m = 0..n.
template <class T> [[gnu::always_inline]] inline void homogeneousLegendre(int n, const T& x, const T& t, T* out)
{
  // (m+1)P_{m+1} = (2m+1)ξP_m − mP_{m−1}, multiplied through by t^{m+1}, gives the update below,
  // so there is no division by t and the results stay finite where t is 0. out must hold n + 1
  // entries; n = 0 sets only out[0] = 1.
  setOne(out[0]);
  if (n >= 1) out[1] = x;
  const T t2 = t * t;
  for (int m = 1; m < n; ++m)
    out[m + 1] = (1.0 / (m + 1)) * ((2 * m + 1.0) * (x * out[m]) - static_cast<double>(m) * (t2 * out[m - 1]));
}

// Jacobi polynomial P_m^(a,0) of y/s times s^m, m = 0..n (a >= 1).
template <class T> [[gnu::always_inline]] inline void homogeneousJacobi(int n, int a, const T& y, const T& s, T* out)
{
  // Three-term Jacobi recurrence with second parameter 0, scaled by s^{m+1} like the Legendre one;
  // c0 = (2m+a+1)a² is the a² − b² term with b = 0. Entry 1 is ((a+2)y + a s)/2, which is 2 at y =
  // s = 1, a = 1. The coefficients are integer products converted to double, so every caller gets
  // the same constants.
  setOne(out[0]);
  if (n >= 1) out[1] = 0.5 * ((a + 2.0) * y + static_cast<double>(a) * s);
  const T s2 = s * s;
  for (int m = 1; m < n; ++m) {
    const double c1 = static_cast<double>((2 * m + a + 1) * (2 * m + a + 2) * (2 * m + a));
    const double c0 = static_cast<double>((2 * m + a + 1) * a * a);
    const double c2 = static_cast<double>(2 * m * (m + a) * (2 * m + a + 2));
    const double d = static_cast<double>(2 * (m + 1) * (m + a + 1) * (2 * m + a));
    out[m + 1] = (1.0 / d) * ((c1 * y + c0 * s) * out[m] - c2 * (s2 * out[m - 1]));
  }
}

// The products of degree n on the triangle, q = 0..n, p = n - q:
// L_p(2u+v-1, 1-v) P_q^(2p+1,0)(2v-1).
inline void triangleProducts(int n, double u, double v, D4* out)
{
  D4 L[kMaxDegree + 1], J[kMaxDegree + 1];
  // x = 2u+v−1 and t = 1−v carry their own partials (∂x/∂u = 2, ∂x/∂v = 1, ∂t/∂v = −1), so L and J
  // carry the gradient of each product.
  homogeneousLegendre<D4>(n, {2 * u + v - 1, 2, 1, 0}, {1 - v, 0, -1, 0}, L);
  for (int q = 0; q <= n; ++q) {
    const int p = n - q;
    // The Jacobi parameter 2p+1 changes with q, so J is rebuilt for each q and only its last entry
    // J[q] is used. q is the product's position in the block.
    homogeneousJacobi<D4>(q, 2 * p + 1, {2 * v - 1, 0, 2, 0}, {1, 0, 0, 0}, J);
    out[q] = L[p] * J[q];
  }
}

// The factors of the products on the tetrahedron up to degree n, made once
// for every degree: L_p(2u+v+w-1, 1-v-w), P_q^(2p+1,0)(2v+w-1, 1-w) and
// P_r^(2s+2,0)(2w-1). A recurrence's entry m does not depend on how far it
// runs: each product takes the same factors (and bits) at any degree made.
template <class T> struct TetFactors {
  T L[kMaxDegree + 1];                   // L_p
  T H[kMaxDegree + 1][kMaxDegree + 1];   // H[p][q]: P_q^(2p+1,0)
  T J[kMaxDegree + 1][kMaxDegree + 1];   // J[s][r]: P_r^(2s+2,0)

  // H[p] and J[m] run only to orders n − p and n − m, so p + q, and p + q + r, never exceed n. The
  // last argument stands for the constant s = 1 of the w factor.
  [[gnu::always_inline]] void make(int n, const T& x, const T& t, const T& y, const T& s, const T& z, const T& one)
  {
    homogeneousLegendre<T>(n, x, t, L);
    for (int p = 0; p <= n; ++p) homogeneousJacobi<T>(n - p, 2 * p + 1, y, s, H[p]);
    for (int m = 0; m <= n; ++m) homogeneousJacobi<T>(n - m, 2 * m + 2, z, one, J[m]);
  }

  void make(int n, double u, double v, double w)
  {
    // Seeds the collapsed coordinates with their u, v, w partials; for T = double the partials are
    // dropped and only values are built.
    make(n, withDerivatives<T>(2 * u + v + w - 1, 2, 1, 1), withDerivatives<T>(1 - v - w, 0, -1, -1),
         withDerivatives<T>(2 * v + w - 1, 0, 2, 1), withDerivatives<T>(1 - w, 0, 0, -1),
         withDerivatives<T>(2 * w - 1, 0, 0, 2), withDerivatives<T>(1, 0, 0, 0));
  }

  // The products of degree n (at most the degree made), r = 0..n,
  // q = 0..n-r, p = n-q-r: L_p P_q^(2p+1,0) P_r^(2p+2q+2,0).
  [[gnu::always_inline]] void products(int n, T* out) const
  {
    // out receives (n+1)(n+2)/2 products ordered by r, then q. The factors must have been made for
    // a degree of at least n.
    int j = 0;
    for (int r = 0; r <= n; ++r)
      for (int q = 0; q <= n - r; ++q) {
        const int p = n - q - r;
        out[j++] = L[p] * H[p][q] * J[p + q][r];
      }
  }
};

// Degree of simplex function k and the first index of that degree.
inline int simplexDegree(int dim, int k, int& first)
{
  // count(m) is the number of functions of degree at most m. Example dim = 3, k = 10: counts 1, 4,
  // 10, 20 give n = 3 and first = 10, so k is the first function of degree 3. For dim = 2, k = 4
  // gives n = 2 and first = 3.
  int n = 0;
  auto count = [dim](int m) { return dim == 2 ? (m + 1) * (m + 2) / 2 : (m + 1) * (m + 2) * (m + 3) / 6; };
  while (count(n) <= k) ++n;
  first = n == 0 ? 0 : count(n - 1);
  return n;
}

// Orthonormal simplex functions from..to-1 (values and derivatives; any
// output may be null) through the block tables.
void simplexFromBlocks(int dim, int from, int to, double u, double v, double w, double* values, double* du,
                       double* dv, double* dw)
{
  if (from >= to) return;
  // psi holds one degree's products at a time. For the tetrahedron, the factors are made once for
  // the degree of to − 1 and reused for lower degrees; triangle products are rebuilt per degree.
  D4 psi[(kMaxDegree + 1) * (kMaxDegree + 2) / 2];
  TetFactors<D4> factors;
  if (dim == 3) {
    int first;
    factors.make(simplexDegree(3, to - 1, first), u, v, w);
  }
  int k = from;
  while (k < to) {
    int first;
    const int n = simplexDegree(dim, k, first);
    const int size = dim == 2 ? n + 1 : (n + 1) * (n + 2) / 2;
    if (dim == 2) triangleProducts(n, u, v, psi);
    else factors.products(n, psi);
    // Each block row pairs only with its own degree's products. from may start in the middle of a
    // block, and end clips the loops to the block and to to.
    const int end = std::min(to, first + size);
    // Four functions at a time: four independent sums, each in its own order.
    for (; k + 4 <= end; k += 4) {
      const double* rows[4];
      for (int i = 0; i < 4; ++i) rows[i] = dim == 2 ? myTriangleBlocks[k + i] : myTetBlocks[k + i];
      const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
      D4 s0, s1, s2, s3;
      // Each sum runs j = 0..size−1 from zero, like the one-row loop below, so grouping by four
      // leaves every function's bits as they would be alone.
      for (int j = 0; j < size; ++j) {
        s0 = s0 + r0[j] * psi[j];
        s1 = s1 + r1[j] * psi[j];
        s2 = s2 + r2[j] * psi[j];
        s3 = s3 + r3[j] * psi[j];
      }
      const D4* sums[4] = {&s0, &s1, &s2, &s3};
      for (int i = 0; i < 4; ++i) {
        if (values) values[k + i] = sums[i]->f;
        if (du) du[k + i] = sums[i]->u;
        if (dv) dv[k + i] = sums[i]->v;
        if (dw) dw[k + i] = sums[i]->w;
      }
    }
    for (; k < end; ++k) {
      const double* row = dim == 2 ? myTriangleBlocks[k] : myTetBlocks[k];
      D4 s;
      for (int j = 0; j < size; ++j) s = s + row[j] * psi[j];
      if (values) values[k] = s.f;
      if (du) du[k] = s.u;
      if (dv) dv[k] = s.v;
      if (dw) dw[k] = s.w;
    }
  }
}

// The values alone of the orthonormal tetrahedron functions from..to-1
// through the block tables (the bits of simplexFromBlocks' values).
void tetValuesFromBlocks(int from, int to, double u, double v, double w, double* values)
{
  // values must be non-null with at least to entries. Only the value parts are computed, with the
  // same operations as D4's f parts, so getTetAllOrthogonal's values-only path agrees with its
  // full path.
  if (from >= to) return;
  double psi[(kMaxDegree + 1) * (kMaxDegree + 2) / 2];
  TetFactors<double> factors;
  {
    int first;
    factors.make(simplexDegree(3, to - 1, first), u, v, w);
  }
  int k = from;
  while (k < to) {
    int first;
    const int n = simplexDegree(3, k, first);
    const int size = (n + 1) * (n + 2) / 2;
    factors.products(n, psi);
    for (; k < to && k < first + size; ++k) {
      const double* row = myTetBlocks[k];
      double s = 0;
      for (int j = 0; j < size; ++j) s = s + row[j] * psi[j];
      values[k] = s;
    }
  }
}

// One function (d = 0 value, 1, 2, 3: derivative in u, v, w).
double simplexFromBlocks(int dim, int k, int d, double u, double v, double w)
{
  // A single index: the factors are made only up to this function's degree. d picks the part of
  // the sum returned: 0 the value, 1 to 3 the u, v, w partials. For the triangle, d = 3 gives 0,
  // because no seed carries w.
  D4 psi[(kMaxDegree + 1) * (kMaxDegree + 2) / 2];
  int first;
  const int n = simplexDegree(dim, k, first);
  const int size = dim == 2 ? n + 1 : (n + 1) * (n + 2) / 2;
  if (dim == 2) {
    triangleProducts(n, u, v, psi);
  } else {
    TetFactors<D4> factors;
    factors.make(n, u, v, w);
    factors.products(n, psi);
  }
  const double* row = dim == 2 ? myTriangleBlocks[k] : myTetBlocks[k];
  D4 s;
  for (int j = 0; j < size; ++j) s = s + row[j] * psi[j];
  switch (d) {
  case 0: return s.f;
  case 1: return s.u;
  case 2: return s.v;
  default: return s.w;
  }
}

// Marked noreturn, so the switch defaults below need no return after calling it.
[[noreturn]] void unknownKind() { throw "unknown shape-function list kind"; }

} // namespace

// ---------------------------------------------------------------------------
// Index helpers and Legendre polynomials

void PascalgetIndices(int k, int& n, int& j)
{
  // s ends at the triangular number c(c+1)/2 just above k. n = c − 1 is the degree, and j is k
  // minus the first index of that degree. Example: k = 4 gives c = 3, s = 6, n = 2, j = 4 − 6 + 3
  // = 1, that is u v.
  long long s = 0; // wide: no overflow for indices near INT_MAX
  int c = 0;
  while (k >= s) {
    ++c;
    s += c;
  }
  n = c - 1;
  j = static_cast<int>(static_cast<long long>(k) - s + c);
}

void getLegendreOrders(int k, int& i, int& j)
{
  if (k < 0) throw "quadrilateral function index is negative";
  long long n = 0; // wide: (n+1)^2 may pass INT_MAX
  while ((n + 1) * (n + 1) <= k) ++n;
  const long long n2 = n * n;
  // The shell gives (n,0), (0,n), then (n,1)…(n,n−1), then (1,n)…(n−1,n), and ends with (n,n).
  // Example: k = 19 gives n = 4, and 19 < 21 gives (4, 2).
  if (k == n2) { i = static_cast<int>(n); j = 0; }
  else if (k == n2 + 1) { i = 0; j = static_cast<int>(n); }
  else if (k == (n + 1) * (n + 1) - 1) { i = static_cast<int>(n); j = static_cast<int>(n); }
  else if (k < n2 + n + 1) { i = static_cast<int>(n); j = static_cast<int>(k - n2 - 1); }
  else { i = static_cast<int>(k - n2 - n); j = static_cast<int>(n); }
}

// Every function gets the scale factor 1, whatever the index.
double getFactors(int) { return 1.0; }

void getHexOrders(int k, int& i, int& j, int& l)
{
  // The same table as getHexFct uses, so indices 0..7 also get their first-degree orders.
  checkHexIndex(k);
  const Exp3& e = kHexOrders.e[k];
  i = e.a;
  j = e.b;
  l = e.c;
}

double LegendrePolynomial(int n, double x)
{
  // Closed forms up to degree 4. Higher degrees run mP_m = (2m−1)xP_{m−1} − (m−1)P_{m−2} upwards
  // from P_3 and P_4; for example n = 5 gives (9xP_4 − 4P_3)/5. A negative n falls out of the
  // switch and throws.
  switch (n) {
  case 0: return 1.0;
  case 1: return x;
  case 2: return 1.5 * x * x - 0.5;
  case 3: return 2.5 * x * x * x - 1.5 * x;
  case 4: { const double x2 = x * x; return (35.0 * x2 * x2 - 30.0 * x2 + 3.0) / 8.0; }
  default: break;
  }
  if (n < 0) throw "Legendre polynomial of negative degree";
  // Three-term recurrence upwards from P_3, P_4.
  double pm2 = LegendrePolynomial(3, x), pm1 = LegendrePolynomial(4, x), p = pm1;
  for (int m = 5; m <= n; ++m) {
    p = ((2 * m - 1) * x * pm1 - (m - 1) * pm2) / m;
    pm2 = pm1;
    pm1 = p;
  }
  return p;
}

double _LegendrePolynomial(int n, double x) { return LegendrePolynomial(n, x); }

double _dLegendrePolynomial(int n, double x)
{
  // Differentiating the recurrence gives mP'_m = (2m−1)(P_{m−1} + xP'_{m−1}) − (m−1)P'_{m−2}, so
  // values and derivatives advance together from degrees 3 and 4.
  switch (n) {
  case 0: return 0.0;
  case 1: return 1.0;
  case 2: return 3.0 * x;
  case 3: return 1.5 * (5.0 * x * x - 1.0);
  case 4: return (140.0 * x * x * x - 60.0 * x) / 8.0;
  default: break;
  }
  if (n < 0) throw "Legendre polynomial of negative degree";
  // Derivative of the recurrence, carried along with the values.
  double pm2 = LegendrePolynomial(3, x), pm1 = LegendrePolynomial(4, x);
  double dm2 = _dLegendrePolynomial(3, x), dm1 = _dLegendrePolynomial(4, x), d = dm1;
  for (int m = 5; m <= n; ++m) {
    const double p = ((2 * m - 1) * x * pm1 - (m - 1) * pm2) / m;
    d = ((2 * m - 1) * (pm1 + x * dm1) - (m - 1) * dm2) / m;
    pm2 = pm1;
    pm1 = p;
    dm2 = dm1;
    dm1 = d;
  }
  return d;
}

double dLegendrePolynomial(int n, double x) { return _dLegendrePolynomial(n, x); }

// ---------------------------------------------------------------------------
// Pascal monomials

void SHF::init(SHF_T kind) { FunctionSpace = kind; }

// Example: k = 4 has exponents (1,1) and gives u·v.
double SHF::PascalgetFct(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  return ipow(u, e.a) * ipow(v, e.b);
}

double SHF::PascalgetdFctdu(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  // An exponent of 0 returns 0 without forming u to the power −1.
  return e.a == 0 ? 0.0 : e.a * ipow(u, e.a - 1) * ipow(v, e.b);
}

double SHF::PascalgetdFctdv(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  return e.b == 0 ? 0.0 : e.b * ipow(u, e.a) * ipow(v, e.b - 1);
}

double SHF::PascalgetdFctduu(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  // monomialDerivative returns 0 when the order exceeds an exponent; for example k = 1 (u) gives
  // 0.
  return monomialDerivative(e.a, e.b, 2, 0, u, v);
}

double SHF::PascalgetdFctduv(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  return monomialDerivative(e.a, e.b, 1, 1, u, v);
}

double SHF::PascalgetdFctdvv(int k, double u, double v)
{
  const Exp2 e = pascalExponents(k);
  return monomialDerivative(e.a, e.b, 0, 2, u, v);
}

double SHF::PascalgetdFctGeneral(int k, int n, int m, double u, double v)
{
  checkDerivativeOrders(n, m);
  const Exp2 e = pascalExponents(k);
  // n = 2, m = 1 gives the same as PascalgetdFctduv; m = n differentiates in v only.
  return monomialDerivative(e.a, e.b, n - m, m, u, v);
}

// ---------------------------------------------------------------------------
// Orthonormal triangle functions

double SHF::PascalgetFctOrthogonal(int k, double u, double v)
{
  checkTriangleIndex(k);
  // Indices from nbTriangleMonomialRows up come from the block tables. Below that, monomial rows
  // are summed in double for k below kExtendedFrom and in long double from there.
  if (k >= nbTriangleMonomialRows) return simplexFromBlocks(2, k, 0, u, v, 0.0);
  return k < kExtendedFrom ? triangleOrthogonal<double>(k, u, v, 0, 0)
                           : triangleOrthogonal<long double>(k, u, v, 0, 0);
}

double SHF::PascalgetdFctduOrthogonal(int k, double u, double v)
{
  checkTriangleIndex(k);
  // In the block path, d = 1 selects the u partial.
  if (k >= nbTriangleMonomialRows) return simplexFromBlocks(2, k, 1, u, v, 0.0);
  return k < kExtendedFrom ? triangleOrthogonal<double>(k, u, v, 1, 0)
                           : triangleOrthogonal<long double>(k, u, v, 1, 0);
}

double SHF::PascalgetdFctdvOrthogonal(int k, double u, double v)
{
  checkTriangleIndex(k);
  // In the block path, d = 2 selects the v partial.
  if (k >= nbTriangleMonomialRows) return simplexFromBlocks(2, k, 2, u, v, 0.0);
  return k < kExtendedFrom ? triangleOrthogonal<double>(k, u, v, 0, 1)
                           : triangleOrthogonal<long double>(k, u, v, 0, 1);
}

double SHF::PascalgetdFctGeneralOrthogonal(int k, int n, int m, double u, double v)
{
  checkTriangleIndex(k);
  checkDerivativeOrders(n, m);
  // D4 carries first derivatives only, so on the block path n must be 0 or 1, and m then picks u
  // (0) or v (1). Below nbTriangleMonomialRows, any order comes from the monomial derivatives.
  if (k >= nbTriangleMonomialRows) {
    if (n == 0) return simplexFromBlocks(2, k, 0, u, v, 0.0);
    if (n == 1) return simplexFromBlocks(2, k, m == 0 ? 1 : 2, u, v, 0.0);
    throw "derivatives of order 2 and more of the orthonormal triangle functions are given to degree 8 only";
  }
  return k < kExtendedFrom ? triangleOrthogonal<double>(k, u, v, n - m, m)
                           : triangleOrthogonal<long double>(k, u, v, n - m, m);
}

void SHF::PascalgetAllOrthogonal(int nf, double u, double v, double* values, double* du, double* dv)
{
  if (nf < 0 || nf > nbTriangleFunctions)
    throw "number of orthonormal triangle functions out of range (0 to 91, orders up to 12)";
  // The first nm functions are monomial sums; once nm passes kExtendedFrom, all of them are summed
  // in long double. The rest come from the block tables, with no w output.
  const int nm = nf < nbTriangleMonomialRows ? nf : nbTriangleMonomialRows;
  if (nm <= kExtendedFrom)
    triangleOrthogonalAll<double>(nm, u, v, values, du, dv);
  else
    triangleOrthogonalAll<long double>(nm, u, v, values, du, dv);
  if (nf > nm) simplexFromBlocks(2, nm, nf, u, v, 0.0, values, du, dv, nullptr);
}

// ---------------------------------------------------------------------------
// Tetrahedron monomials and orthonormal functions

double SHF::getTetFct(int k, double u, double v, double w)
{
  if (k < 0) throw "tetrahedron monomial index is negative";
  if (k >= kTetTable) return 0.0;
  const Exp3& e = kTet[k];
  return ipow(u, e.a) * ipow(v, e.b) * ipow(w, e.c);
}

double SHF::getTetdFctdu(int k, double u, double v, double w) { return tetDerivative(k, 0, u, v, w); }
double SHF::getTetdFctdv(int k, double u, double v, double w) { return tetDerivative(k, 1, u, v, w); }
double SHF::getTetdFctdw(int k, double u, double v, double w) { return tetDerivative(k, 2, u, v, w); }

double SHF::getTetFctOrthogonal(int k, double u, double v, double w)
{
  checkTetIndex(k);
  // Row k of myTetOrtho holds function k's coefficients over tetrahedron monomials 0..k; higher
  // indices go to the block tables.
  if (k >= nbTetMonomialRows) return simplexFromBlocks(3, k, 0, u, v, w);
  const double* row = myTetOrtho[k];
  double s = 0.0;
  for (int i = 0; i <= k; ++i) s += row[i] * getTetFct(i, u, v, w);
  return s;
}

double SHF::getTetdFctduOrthogonal(int k, double u, double v, double w)
{
  checkTetIndex(k);
  if (k >= nbTetMonomialRows) return simplexFromBlocks(3, k, 1, u, v, w);
  const double* row = myTetOrtho[k];
  double s = 0.0;
  // The loop starts at 1 because monomial 0 is the constant, whose derivative is 0.
  for (int i = 1; i <= k; ++i) s += row[i] * tetDerivative(i, 0, u, v, w);
  return s;
}

double SHF::getTetdFctdvOrthogonal(int k, double u, double v, double w)
{
  checkTetIndex(k);
  if (k >= nbTetMonomialRows) return simplexFromBlocks(3, k, 2, u, v, w);
  const double* row = myTetOrtho[k];
  double s = 0.0;
  for (int i = 1; i <= k; ++i) s += row[i] * tetDerivative(i, 1, u, v, w);
  return s;
}

double SHF::getTetdFctdwOrthogonal(int k, double u, double v, double w)
{
  checkTetIndex(k);
  if (k >= nbTetMonomialRows) return simplexFromBlocks(3, k, 3, u, v, w);
  const double* row = myTetOrtho[k];
  double s = 0.0;
  for (int i = 1; i <= k; ++i) s += row[i] * tetDerivative(i, 2, u, v, w);
  return s;
}

namespace {

// The L points of the lanes V (u4[i], v4[i], w4[i]) and their powers up to
// the fourth, the monomials' factors of both lane evaluations below.
template <class V>
struct LanePoints {
  // P = 4 is the largest exponent in kTet, so the power tables cover every monomial. Each power is
  // the previous one times the coordinate, as in getTetAllOrthogonal, lane by lane.
  static constexpr int P = 4;
  V u, v, w, zero, one;
  V pu[P + 1], pv[P + 1], pw[P + 1];
  [[gnu::always_inline]] LanePoints(const double* u4, const double* v4, const double* w4)
  {
    // The lane count comes from the vector width: 4 for Quad4, 8 for Wide8. u4, v4 and w4 must
    // each hold L points.
    constexpr int L = sizeof(V) / sizeof(double);
    for (int l = 0; l < L; ++l) {
      u[l] = u4[l];
      v[l] = v4[l];
      w[l] = w4[l];
      zero[l] = 0.0;
      one[l] = 1.0;
    }
    pu[0] = pv[0] = pw[0] = one;
    for (int i = 1; i <= P; ++i) {
      pu[i] = pu[i - 1] * u;
      pv[i] = pv[i - 1] * v;
      pw[i] = pw[i - 1] * w;
    }
  }
};

// The values alone at the L points of the lanes V (u4[i], v4[i], w4[i] into
// values[i]), each lane the one-point evaluation's products and sums.
template <class V>
[[gnu::always_inline]] inline void tetValuesLanes(int nf, const double* u4, const double* v4, const double* w4,
                                                double* const* values)
{
  // values[l] receives point l's nf results. Rows below nbTetMonomialRows are monomial sums and
  // later rows are block sums, as in getTetAllOrthogonal.
  constexpr int L = sizeof(V) / sizeof(double);
  constexpr int nbTetMonomialRows = SHF::nbTetMonomialRows;
  const LanePoints<V> at(u4, v4, w4);
  const V &u = at.u, &v = at.v, &w = at.w, &zero = at.zero, &one = at.one;
  const V *pu = at.pu, *pv = at.pv, *pw = at.pw;
  const int low = std::min(nf, static_cast<int>(nbTetMonomialRows));
  V m[nbTetMonomialRows];
  for (int i = 0; i < low; ++i) {
    const Exp3& e = kTet[i];
    m[i] = pu[e.a] * pv[e.b] * pw[e.c];
  }
  // Four functions at a time: four independent sums, each in its own order.
  int k = 0;
  for (; k + 4 <= low; k += 4) {
    const double *r0 = myTetOrtho[k], *r1 = myTetOrtho[k + 1], *r2 = myTetOrtho[k + 2], *r3 = myTetOrtho[k + 3];
    V s0 = zero, s1 = s0, s2 = s0, s3 = s0;
    // The shared loop covers i ≤ k, which all four rows need. The lines after it add the terms
    // rows k+1..k+3 have beyond k, in increasing i, so each row's sum still runs in order from 0
    // to its own index, like the one-row loop below.
    for (int i = 0; i <= k; ++i) {
      s0 += r0[i] * m[i];
      s1 += r1[i] * m[i];
      s2 += r2[i] * m[i];
      s3 += r3[i] * m[i];
    }
    s1 += r1[k + 1] * m[k + 1];
    s2 += r2[k + 1] * m[k + 1];
    s3 += r3[k + 1] * m[k + 1];
    s2 += r2[k + 2] * m[k + 2];
    s3 += r3[k + 2] * m[k + 2];
    s3 += r3[k + 3] * m[k + 3];
    for (int l = 0; l < L; ++l) {
      values[l][k] = s0[l];
      values[l][k + 1] = s1[l];
      values[l][k + 2] = s2[l];
      values[l][k + 3] = s3[l];
    }
  }
  for (; k < low; ++k) {
    const double* row = myTetOrtho[k];
    V s = zero;
    for (int i = 0; i <= k; ++i) s += row[i] * m[i];
    for (int l = 0; l < L; ++l) values[l][k] = s[l];
  }
  // When nf fits in the monomial rows, the block part is skipped entirely.
  if (k >= nf) return;
  // The factors and products (up to 29 KB) off the stack.
  thread_local V psi[(kMaxDegree + 1) * (kMaxDegree + 2) / 2];
  thread_local TetFactors<V> factors;
  {
    int first;
    // The factors are made once, for the degree of the last function asked; one plays the constant
    // s = 1 of the w factor.
    factors.make(simplexDegree(3, nf - 1, first), 2 * u + v + w - 1, 1 - v - w, 2 * v + w - 1, 1 - w, 2 * w - 1,
                 one);
  }
  while (k < nf) {
    int first;
    const int n = simplexDegree(3, k, first);
    const int size = (n + 1) * (n + 2) / 2;
    const int end = std::min(nf, first + size);
    factors.products(n, psi);
    for (; k + 4 <= end; k += 4) {
      const double *r0 = myTetBlocks[k], *r1 = myTetBlocks[k + 1], *r2 = myTetBlocks[k + 2], *r3 = myTetBlocks[k + 3];
      V s0 = zero, s1 = s0, s2 = s0, s3 = s0;
      // Each of the four sums adds its products in j order from zero, like the one-row loop below
      // and tetValuesFromBlocks.
      for (int j = 0; j < size; ++j) {
        s0 = s0 + r0[j] * psi[j];
        s1 = s1 + r1[j] * psi[j];
        s2 = s2 + r2[j] * psi[j];
        s3 = s3 + r3[j] * psi[j];
      }
      for (int l = 0; l < L; ++l) {
        values[l][k] = s0[l];
        values[l][k + 1] = s1[l];
        values[l][k + 2] = s2[l];
        values[l][k + 3] = s3[l];
      }
    }
    for (; k < end; ++k) {
      const double* row = myTetBlocks[k];
      V s = zero;
      for (int j = 0; j < size; ++j) s = s + row[j] * psi[j];
      for (int l = 0; l < L; ++l) values[l][k] = s[l];
    }
  }
}

// Made for processors with the wider lanes and for any other: the same bits.
DG_CLONES_AVX
void tetValuesAtFour(int nf, const double* u4, const double* v4, const double* w4, double* const* values)
{
  tetValuesLanes<Quad4>(nf, u4, v4, w4, values);
}

// Eight points in 512-bit lanes where the processor has them (the unit never
// fuses a product with a sum): the same bits.
__attribute__((target("avx512f")))
void tetValuesAtEight(int nf, const double* u8, const double* v8, const double* w8, double* const* values)
{
  // Callers must know the processor has these lanes; tetOrthogonalAtEight checks hasWide8Lanes
  // before it calls this.
  tetValuesLanes<Wide8>(nf, u8, v8, w8, values);
}

// A value with its three derivatives at the points of lanes V: lane by lane
// the arithmetic of D4, so each lane has its point's bits.
template <class V> struct D4Lanes {
  V f, u, v, w;
};
template <class V>
[[gnu::always_inline]] inline D4Lanes<V> operator+(const D4Lanes<V>& a, const D4Lanes<V>& b)
{
  return {a.f + b.f, a.u + b.u, a.v + b.v, a.w + b.w};
}
template <class V>
[[gnu::always_inline]] inline D4Lanes<V> operator-(const D4Lanes<V>& a, const D4Lanes<V>& b)
{
  return {a.f - b.f, a.u - b.u, a.v - b.v, a.w - b.w};
}
template <class V> [[gnu::always_inline]] inline D4Lanes<V> operator*(double c, const D4Lanes<V>& a)
{
  return {c * a.f, c * a.u, c * a.v, c * a.w};
}
template <class V>
[[gnu::always_inline]] inline D4Lanes<V> operator*(const D4Lanes<V>& a, const D4Lanes<V>& b)
{
  // Same term order as D4's product, so each lane rounds as the one-point D4 does.
  return {a.f * b.f, a.u * b.f + a.f * b.u, a.v * b.f + a.f * b.v, a.w * b.f + a.f * b.w};
}
template <class V> [[gnu::always_inline]] inline void setOne(D4Lanes<V>& x)
{
  constexpr int L = sizeof(V) / sizeof(double);
  for (int l = 0; l < L; ++l) {
    x.f[l] = 1.0;
    x.u[l] = x.v[l] = x.w[l] = 0.0;
  }
}

// The values and derivatives at the L points of the lanes V, each lane the
// products and sums getTetAllOrthogonal makes for its point.
template <class V>
[[gnu::always_inline]] inline void tetAllLanes(int nf, const double* u4, const double* v4, const double* w4,
                                             double* const* values, double* const* du, double* const* dv,
                                             double* const* dw)
{
  using D = D4Lanes<V>;
  // All four outputs are written unconditionally, so du, dv and dw, like values, must each give L
  // rows of nf entries. The one-point getTetAllOrthogonal instead skips null outputs.
  constexpr int L = sizeof(V) / sizeof(double);
  constexpr int nbTetMonomialRows = SHF::nbTetMonomialRows;
  const LanePoints<V> at(u4, v4, w4);
  const V &u = at.u, &v = at.v, &w = at.w, &zero = at.zero, &one = at.one;
  const V *pu = at.pu, *pv = at.pv, *pw = at.pw;
  // Lane constants for the seeds of the collapsed coordinates' partials.
  const V two = one + one, minusOne = zero - one;
  const int low = std::min(nf, static_cast<int>(nbTetMonomialRows));
  V m[nbTetMonomialRows], mu[nbTetMonomialRows], mv[nbTetMonomialRows], mw[nbTetMonomialRows];
  for (int i = 0; i < low; ++i) {
    const Exp3& e = kTet[i];
    m[i] = pu[e.a] * pv[e.b] * pw[e.c];
    // The exponent, cast to double, multiplies the lane vector first, in the order e.a·pu·pv·pw of
    // the one-point loop.
    mu[i] = e.a ? static_cast<double>(e.a) * pu[e.a - 1] * pv[e.b] * pw[e.c] : zero;
    mv[i] = e.b ? static_cast<double>(e.b) * pu[e.a] * pv[e.b - 1] * pw[e.c] : zero;
    mw[i] = e.c ? static_cast<double>(e.c) * pu[e.a] * pv[e.b] * pw[e.c - 1] : zero;
  }
  // Monomial rows are taken one at a time here, with four sums each, in index order.
  for (int k = 0; k < low; ++k) {
    const double* row = myTetOrtho[k];
    V s = zero, su = zero, sv = zero, sw = zero;
    for (int i = 0; i <= k; ++i) {
      s += row[i] * m[i];
      su += row[i] * mu[i];
      sv += row[i] * mv[i];
      sw += row[i] * mw[i];
    }
    for (int l = 0; l < L; ++l) {
      values[l][k] = s[l];
      du[l][k] = su[l];
      dv[l][k] = sv[l];
      dw[l][k] = sw[l];
    }
  }
  int k = low;
  if (k >= nf) return;
  // The factors and products (57 KB with four lanes, 114 KB with eight)
  // kept off the stack: a run may have little of it.
  thread_local D psi[(kMaxDegree + 1) * (kMaxDegree + 2) / 2];
  // thread_local gives each thread its own buffers, refilled by every call.
  thread_local TetFactors<D> factors;
  {
    int first;
    D unit;
    setOne(unit);
    // Same seeds as the one-point make: x = 2u+v+w−1 with partials (2,1,1), t = 1−v−w with
    // (0,−1,−1), y = 2v+w−1 with (0,2,1), s = 1−w with (0,0,−1), z = 2w−1 with (0,0,2), and the
    // constant unit.
    factors.make(simplexDegree(3, nf - 1, first), D{2 * u + v + w - 1, two, one, one},
                 D{1 - v - w, zero, minusOne, minusOne}, D{2 * v + w - 1, zero, two, one},
                 D{1 - w, zero, zero, minusOne}, D{2 * w - 1, zero, zero, two}, unit);
  }
  // Writes one function's value and three partials into every point's rows.
  auto put = [&](int f, const D& s) __attribute__((always_inline)) {
    for (int l = 0; l < L; ++l) {
      values[l][f] = s.f[l];
      du[l][f] = s.u[l];
      dv[l][f] = s.v[l];
      dw[l][f] = s.w[l];
    }
  };
  // Zero value and partials, the starting point of every block sum.
  const D none = {zero, zero, zero, zero};
  while (k < nf) {
    int first;
    const int n = simplexDegree(3, k, first);
    const int size = (n + 1) * (n + 2) / 2;
    const int end = std::min(nf, first + size);
    factors.products(n, psi);
    // Two functions at a time: each its own sum in its own order.
    for (; k + 2 <= end; k += 2) {
      const double *r0 = myTetBlocks[k], *r1 = myTetBlocks[k + 1];
      D s0 = none, s1 = none;
      for (int j = 0; j < size; ++j) {
        s0 = s0 + r0[j] * psi[j];
        s1 = s1 + r1[j] * psi[j];
      }
      put(k, s0);
      put(k + 1, s1);
    }
    for (; k < end; ++k) {
      const double* row = myTetBlocks[k];
      D s = none;
      for (int j = 0; j < size; ++j) s = s + row[j] * psi[j];
      put(k, s);
    }
  }
}


// Made for processors with the wider lanes and for any other: the same bits.
DG_CLONES_AVX
void tetAllAtFour(int nf, const double* u4, const double* v4, const double* w4, double* const* values,
                  double* const* du, double* const* dv, double* const* dw)
{
  tetAllLanes<Quad4>(nf, u4, v4, w4, values, du, dv, dw);
}

// Eight points in 512-bit lanes (the unit never fuses a product with a sum):
// the same bits.
__attribute__((target("avx512f")))
void tetAllAtEight(int nf, const double* u8, const double* v8, const double* w8, double* const* values,
                   double* const* du, double* const* dv, double* const* dw)
{
  tetAllLanes<Wide8>(nf, u8, v8, w8, values, du, dv, dw);
}

} // namespace

void SHF::getTetAllOrthogonalAtFour(int nf, const double* u4, const double* v4, const double* w4,
                                    double* const* values)
{
  if (nf < 0 || nf > nbTetFunctions)
    throw "number of orthonormal tetrahedron functions out of range (0 to 165, orders up to 8)";
  // values[l] receives nf values for the point (u4[l], v4[l], w4[l]), l = 0..3.
  tetValuesAtFour(nf, u4, v4, w4, values);
}

bool tetOrthogonalAtEight(int nf, const double* u8, const double* v8, const double* w8, double* const* values)
{
  // The lanes are checked before nf, so without them a bad nf returns false instead of throwing. A
  // false result writes nothing, and the caller must evaluate the eight points another way.
  if (!hasWide8Lanes()) return false;
  if (nf < 0 || nf > SHF::nbTetFunctions)
    throw "number of orthonormal tetrahedron functions out of range (0 to 165, orders up to 8)";
  tetValuesAtEight(nf, u8, v8, w8, values);
  return true;
}

bool tetOrthogonalWithGradientsAtEight(int nf, const double* u8, const double* v8, const double* w8,
                                       double* const* values, double* const* du, double* const* dv,
                                       double* const* dw)
{
  // The same order of checks as tetOrthogonalAtEight: no lanes means false, with nothing written.
  if (!hasWide8Lanes()) return false;
  if (nf < 0 || nf > SHF::nbTetFunctions)
    throw "number of orthonormal tetrahedron functions out of range (0 to 165, orders up to 8)";
  tetAllAtEight(nf, u8, v8, w8, values, du, dv, dw);
  return true;
}

void tetOrthogonalWithGradientsAtFour(int nf, const double* u4, const double* v4, const double* w4,
                                      double* const* values, double* const* du, double* const* dv,
                                      double* const* dw)
{
  constexpr int nbTetFunctions = SHF::nbTetFunctions;
  // values, du, dv and dw must each give four rows of nf entries; tetAllLanes writes all of them.
  if (nf < 0 || nf > nbTetFunctions)
    throw "number of orthonormal tetrahedron functions out of range (0 to 165, orders up to 8)";
  tetAllAtFour(nf, u4, v4, w4, values, du, dv, dw);
}

void SHF::getTetAllOrthogonal(int nf, double u, double v, double w, double* values, double* du, double* dv,
                              double* dw)
{
  if (nf < 0 || nf > nbTetFunctions)
    throw "number of orthonormal tetrahedron functions out of range (0 to 165, orders up to 8)";
  // A request for values only takes the double-only paths. Any derivative output, or no output at
  // all, takes the full path, which skips null outputs.
  const bool valuesOnly = values && !du && !dv && !dw;
  if (nf > nbTetMonomialRows) {
    // Recurses once with nf = nbTetMonomialRows for the monomial part, which cannot recurse again,
    // then adds the block functions from nbTetMonomialRows to nf.
    getTetAllOrthogonal(nbTetMonomialRows, u, v, w, values, du, dv, dw);
    if (valuesOnly) tetValuesFromBlocks(nbTetMonomialRows, nf, u, v, w, values);
    else simplexFromBlocks(3, nbTetMonomialRows, nf, u, v, w, values, du, dv, dw);
    return;
  }
  // Powers up to 4, the largest exponent in kTet.
  constexpr int P = 4;
  double pu[P + 1], pv[P + 1], pw[P + 1];
  pu[0] = pv[0] = pw[0] = 1.0;
  for (int i = 1; i <= P; ++i) {
    pu[i] = pu[i - 1] * u;
    pv[i] = pv[i - 1] * v;
    pw[i] = pw[i - 1] * w;
  }
  if (valuesOnly) {
    // No derivatives asked for: the values' own products and sums alone.
    double m[nbTetMonomialRows];
    for (int i = 0; i < nf; ++i) {
      const Exp3& e = kTet[i];
      m[i] = pu[e.a] * pv[e.b] * pw[e.c];
    }
    for (int k = 0; k < nf; ++k) {
      const double* row = myTetOrtho[k];
      double s = 0.0;
      for (int i = 0; i <= k; ++i) s += row[i] * m[i];
      values[k] = s;
    }
    return;
  }
  // The lanes version forms m, mu, mv and mw with these same operations, so its lanes match these
  // values.
  double m[nbTetMonomialRows], mu[nbTetMonomialRows], mv[nbTetMonomialRows], mw[nbTetMonomialRows];
  for (int i = 0; i < nf; ++i) {
    const Exp3& e = kTet[i];
    m[i] = pu[e.a] * pv[e.b] * pw[e.c];
    mu[i] = e.a ? e.a * pu[e.a - 1] * pv[e.b] * pw[e.c] : 0.0;
    mv[i] = e.b ? e.b * pu[e.a] * pv[e.b - 1] * pw[e.c] : 0.0;
    mw[i] = e.c ? e.c * pu[e.a] * pv[e.b] * pw[e.c - 1] : 0.0;
  }
  for (int k = 0; k < nf; ++k) {
    const double* row = myTetOrtho[k];
    double s = 0.0, su = 0.0, sv = 0.0, sw = 0.0;
    for (int i = 0; i <= k; ++i) {
      s += row[i] * m[i];
      su += row[i] * mu[i];
      sv += row[i] * mv[i];
      sw += row[i] * mw[i];
    }
    if (values) values[k] = s;
    if (du) du[k] = su;
    if (dv) dv[k] = sv;
    if (dw) dw[k] = sw;
  }
}

// ---------------------------------------------------------------------------
// Quadrilateral and hexahedron functions

double SHF::getQFct(int k, double u, double v, KORA::mFace*)
{
  const Exp2 e = quadOrders(k);
  // Tensor product of Legendre polynomials; for example k = 6 has orders (2,1) and gives
  // P_2(u)·P_1(v). The face pointer is not used.
  return LegendrePolynomial(e.a, u) * LegendrePolynomial(e.b, v);
}

double SHF::getQdFctdu(int k, double u, double v, KORA::mFace*)
{
  const Exp2 e = quadOrders(k);
  return _dLegendrePolynomial(e.a, u) * LegendrePolynomial(e.b, v);
}

double SHF::getQdFctdv(int k, double u, double v, KORA::mFace*)
{
  const Exp2 e = quadOrders(k);
  return LegendrePolynomial(e.a, u) * _dLegendrePolynomial(e.b, v);
}

double SHF::getHexFct(int k, double u, double v, double w)
{
  checkHexIndex(k);
  // The first eight indices are products of u, v, w taken from kHexFactors; from 8 on, the
  // Legendre product of kHexOrders.
  return k < 8 ? hexProduct(hexFactors(k), 0, u, v, w) : hexLegendre(k, 0, u, v, w);
}

double SHF::getHexdFctdu(int k, double u, double v, double w)
{
  checkHexIndex(k);
  return k < 8 ? hexProduct(hexFactors(k), 1, u, v, w) : hexLegendre(k, 1, u, v, w);
}

double SHF::getHexdFctdv(int k, double u, double v, double w)
{
  checkHexIndex(k);
  return k < 8 ? hexProduct(hexFactors(k), 2, u, v, w) : hexLegendre(k, 2, u, v, w);
}

double SHF::getHexdFctdw(int k, double u, double v, double w)
{
  checkHexIndex(k);
  // w is bit 4 for hexProduct but d = 3 for hexLegendre.
  return k < 8 ? hexProduct(hexFactors(k), 4, u, v, w) : hexLegendre(k, 3, u, v, w);
}

// ---------------------------------------------------------------------------
// One-variable monomials

double SHF::PascalgetFct(int k, double x)
{
  // Indices −2 and −1 give 0, and below −2 the call throws. From 4 on, the power is built from x³
  // by repeated multiplication; for example k = 5 gives x³·x·x.
  switch (k) {
  case -2:
  case -1: return 0.0;
  case 0: return 1.0;
  case 1: return x;
  case 2: return x * x;
  case 3: return x * x * x;
  default: break;
  }
  if (k < 0) throw "one-variable monomial index below -2";
  double r = x * x * x;
  for (int i = 3; i < k; ++i) r *= x;
  return r;
}

double SHF::PascalgetdFctdu(int k, double x)
{
  if (k < -2) throw "one-variable monomial index below -2";
  if (k <= 0) return 0.0;
  // k·x^(k−1), with k ≤ 0 giving 0; for example k = 3 gives 3x².
  return k * PascalgetFct(k - 1, x);
}

double SHF::PascalgetdFctduu(int k, double x)
{
  if (k < -2) throw "one-variable monomial index below -2";
  if (k <= 1) return 0.0;
  // k(k−1)x^(k−2), with k ≤ 1 giving 0; for example k = 3 gives 6x.
  return k * (k - 1) * PascalgetFct(k - 2, x);
}

// ---------------------------------------------------------------------------
// Sizes

int SHF::getSize(int p, int dim)
{
  // Number of complete-degree functions up to order p: p = 2 gives 3, 6 or 10 in dimensions 1, 2
  // or 3. A negative p gives 0.
  if (p < 0) return 0;
  switch (dim) {
  case 1: return p + 1;
  case 2: return (p + 1) * (p + 2) / 2;
  case 3: return (p + 1) * (p + 2) * (p + 3) / 6;
  default: throw "shape-function list size: dimension must be 1, 2 or 3";
  }
}

int SHF::getQSize(int p, int dim)
{
  // (p+1)^dim tensor-product functions: p = 2, dim = 3 gives 27. A negative p gives 0.
  if (p < 0) return 0;
  switch (dim) {
  case 1: return p + 1;
  case 2: return (p + 1) * (p + 1);
  case 3: return (p + 1) * (p + 1) * (p + 1);
  default: throw "shape-function list size: dimension must be 1, 2 or 3";
  }
}

// ---------------------------------------------------------------------------
// Kind-dispatching getters

double SHF::getFct(int k, double u, KORA::mEdge*)
{
  // PASCAL and ORTHOGONAL_TRIANGLE both use the one-variable monomials on edges; any other kind
  // throws through unknownKind. The edge pointer is not used.
  if (FunctionSpace != PASCAL && FunctionSpace != ORTHOGONAL_TRIANGLE) unknownKind();
  return PascalgetFct(k, u);
}

double SHF::getdFctdu(int k, double u, KORA::mEdge*)
{
  if (FunctionSpace != PASCAL && FunctionSpace != ORTHOGONAL_TRIANGLE) unknownKind();
  return PascalgetdFctdu(k, u);
}

double SHF::getdFctduu(int k, double u, KORA::mEdge*)
{
  // Unlike the value and first derivative, this also accepts PASCAL_1D.
  if (FunctionSpace != PASCAL && FunctionSpace != PASCAL_1D && FunctionSpace != ORTHOGONAL_TRIANGLE) unknownKind();
  return PascalgetdFctduu(k, u);
}

double SHF::getFct(int k, double u, double v, KORA::mFace*)
{
  // PASCAL gives monomials and ORTHOGONAL_TRIANGLE the orthonormal functions; any other kind
  // throws.
  switch (FunctionSpace) {
  case PASCAL: return PascalgetFct(k, u, v);
  case ORTHOGONAL_TRIANGLE: return PascalgetFctOrthogonal(k, u, v);
  default: unknownKind();
  }
}

double SHF::getdFctdu(int k, double u, double v, KORA::mFace*)
{
  switch (FunctionSpace) {
  case PASCAL: return PascalgetdFctdu(k, u, v);
  case ORTHOGONAL_TRIANGLE: return PascalgetdFctduOrthogonal(k, u, v);
  default: unknownKind();
  }
}

double SHF::getdFctdv(int k, double u, double v, KORA::mFace*)
{
  switch (FunctionSpace) {
  case PASCAL: return PascalgetdFctdv(k, u, v);
  case ORTHOGONAL_TRIANGLE: return PascalgetdFctdvOrthogonal(k, u, v);
  default: unknownKind();
  }
}

double SHF::getdFctGeneral(int k, int n, int m, double u, double v, KORA::mFace*)
{
  // n and m are passed through unchanged: total order and v order.
  switch (FunctionSpace) {
  case PASCAL: return PascalgetdFctGeneral(k, n, m, u, v);
  case ORTHOGONAL_TRIANGLE: return PascalgetdFctGeneralOrthogonal(k, n, m, u, v);
  default: unknownKind();
  }
}

double SHF::getdFctduu(int, double, double, KORA::mFace*) { throw "sh fct not coded yet"; }
double SHF::getdFctduv(int, double, double, KORA::mFace*) { throw "sh fct not coded yet"; }
double SHF::getdFctdvv(int, double, double, KORA::mFace*) { throw "sh fct not coded yet"; }
