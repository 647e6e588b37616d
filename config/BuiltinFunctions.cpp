/*
 * Implements built-in functions over Value records. Each F_ routine takes the Function being
 * called, an array of argument Values and a result Value to fill; only a few routines read the
 * Function, and they use it for its numeric parameters. Helpers in the anonymous namespace handle
 * the shared type checks and result writing, so most routines are one line. A type mismatch goes
 * to Value_ReportFailure, and many routines still compute from the first components afterwards.
 * The F_Function table binds each name to its routine, with its parameter and argument counts, and
 * ends with an all-null entry.
 */
#include "BuiltinFunctions.h"

#include <cmath>
#include <cstring>

#include "DGParameters.h"
#include "GlobalParamManager.h"

namespace {

// Only the first component is written; the other Val entries keep whatever they held before.
void setScalar(Value *r, double v) {
  r->Type = SCALAR;
  r->Val[0] = v;
}

// One-argument scalar function: a non-scalar argument is reported and its
// first component is used all the same.
void scalar1(Value *a, Value *r, const char *name, double (*fn)(double)) {
  if (a[0].Type != SCALAR) Value_ReportFailure("Non scalar argument for function '%s'", name);
  setScalar(r, fn(a[0].Val[0]));
}

// Both arguments are checked together, so a failure reports once for the pair; the function then
// runs on the first components whenever that report returns.
void scalar2(Value *a, Value *r, const char *name, double (*fn)(double, double)) {
  if (a[0].Type != SCALAR || a[1].Type != SCALAR)
    Value_ReportFailure("Non scalar argument(s) for function '%s'", name);
  setScalar(r, fn(a[0].Val[0], a[1].Val[0]));
}

// Constructor from n arguments that should all be of type `type`.
bool checkAll(const Value *a, int n, int type, const char *name) {
  // Stops at the first argument of the wrong type, so a call reports at most once; the callers in
  // this file ignore the returned flag.
  for (int i = 0; i < n; i++)
    if (a[i].Type != type) {
      Value_ReportFailure("Non scalar argument(s) for function '%s'", name);
      return false;
    }
  return true;
}

// Picks one tensor entry by storage layout: full is the index in the 9-entry row-major form, sym
// the index in the 6-entry upper triangle (xx, xy, xz, yy, yz, zz), and diag the index in the
// 3-entry diagonal. For example, CompYX reads Val[3], Val[1] or yields 0.
void component(Value *a, Value *r, const char *name, int full, int sym, int diag) {
  double v;
  switch (a[0].Type) {
    case TENSOR: v = a[0].Val[full]; break;
    case TENSOR_SYM: v = a[0].Val[sym]; break;
    // A negative diag marks an off-diagonal entry, which is zero for a diagonal tensor.
    case TENSOR_DIAG: v = diag < 0 ? 0.0 : a[0].Val[diag]; break;
    default:
      Value_ReportFailure("Non tensor argument for function '%s'", name);
      r->Type = SCALAR;
      return;
  }
  setScalar(r, v);
}

// On a non-vector argument the result becomes SCALAR with its value left unwritten.
void vectorComponent(Value *a, Value *r, const char *name, int i) {
  if (a[0].Type != VECTOR) {
    Value_ReportFailure("Non vector argument for function '%s'", name);
    r->Type = SCALAR;
    return;
  }
  setScalar(r, a[0].Val[i]);
}

// Writes a 3x3 row-major tensor and clears entries 9 to 17, so nothing from a previous use of the
// result remains there.
void setFrame(Value *r, const double rows[9]) {
  r->Type = TENSOR;
  std::memcpy(r->Val, rows, 9 * sizeof(double));
  for (int i = 9; i < 18; i++) r->Val[i] = 0.0;
}

// Yields 0 when there is no Function, no parameter array, or fewer than i+1 parameters, so a short
// parameter list reads as zeros.
double parameter(const Function *f, int i) {
  return f && f->Parameters && i < f->NbrParameters ? f->Parameters[i] : 0.0;
}

double hypotAsWritten(double a, double b) { return std::sqrt(a * a + b * b); }

}  // namespace

// Each expansion defines a routine with the common three-argument signature that ignores the
// Function; the capture-free lambda converts to the plain function pointer that scalar1 takes.
#define SCALAR1(routine, name, fn) \
  void routine(Function *, Value *a, Value *r) { scalar1(a, r, name, fn); }
SCALAR1(F_Exp, "Exp", [](double x) { return std::exp(x); })
SCALAR1(F_Log, "Log", [](double x) { return std::log(x); })
SCALAR1(F_Log10, "Log10", [](double x) { return std::log10(x); })
SCALAR1(F_Sqrt, "Sqrt", [](double x) { return std::sqrt(x); })
SCALAR1(F_Sin, "Sin", [](double x) { return std::sin(x); })
SCALAR1(F_Asin, "Asin", [](double x) { return std::asin(x); })
SCALAR1(F_Cos, "Cos", [](double x) { return std::cos(x); })
SCALAR1(F_Acos, "Acos", [](double x) { return std::acos(x); })
SCALAR1(F_Tan, "Tan", [](double x) { return std::tan(x); })
SCALAR1(F_Atan, "Atan", [](double x) { return std::atan(x); })
SCALAR1(F_Sinh, "Sinh", [](double x) { return std::sinh(x); })
SCALAR1(F_Cosh, "Cosh", [](double x) { return std::cosh(x); })
SCALAR1(F_Tanh, "Tanh", [](double x) { return std::tanh(x); })
SCALAR1(F_Fabs, "Fabs", [](double x) { return std::fabs(x); })
SCALAR1(F_Floor, "Floor", [](double x) { return std::floor(x); })
SCALAR1(F_Ceil, "Ceil", [](double x) { return std::ceil(x); })
#undef SCALAR1

void F_Atan2(Function *, Value *a, Value *r) {
  // The first argument is y: Atan2(1, 0) gives pi/2.
  scalar2(a, r, "Atan2", [](double y, double x) { return std::atan2(y, x); });
}
void F_Pow(Function *, Value *a, Value *r) {
  scalar2(a, r, "Pow", [](double x, double y) { return std::pow(x, y); });
}
void F_Fmod(Function *, Value *a, Value *r) {
  // The result takes the sign of the first argument: Fmod(-7, 3) gives -1.
  scalar2(a, r, "Fmod", [](double x, double y) { return std::fmod(x, y); });
}
// Takes the square root of the sum of squares, so (3, 4) gives 5.
void F_Hypot(Function *, Value *a, Value *r) { scalar2(a, r, "Hypot", hypotAsWritten); }

// The argument goes to Cal_TransposeValue even after a reported type failure.
void F_Transpose(Function *, Value *a, Value *r) {
  if (a[0].Type != TENSOR && a[0].Type != TENSOR_SYM && a[0].Type != TENSOR_DIAG)
    Value_ReportFailure("Wrong type of argument for function 'Transpose'");
  Cal_TransposeValue(&a[0], r);
}

void F_Trace(Function *, Value *a, Value *r) {
  if (a[0].Type != TENSOR && a[0].Type != TENSOR_SYM && a[0].Type != TENSOR_DIAG)
    Value_ReportFailure("Wrong type of argument for function 'Trace'");
  Cal_TraceValue(&a[0], r);
}

void F_Norm(Function *, Value *a, Value *r) {
  // A scalar gives its absolute value; a vector gives its Euclidean length, e.g. (1, 2, 2) gives
  // 3.
  if (a[0].Type == SCALAR)
    r->Val[0] = std::fabs(a[0].Val[0]);
  else if (a[0].Type == VECTOR)
    r->Val[0] = std::sqrt(a[0].Val[0] * a[0].Val[0] + a[0].Val[1] * a[0].Val[1] +
                          a[0].Val[2] * a[0].Val[2]);
  else
    Value_ReportFailure("Wrong type of argument for function 'Norm'");
  r->Type = SCALAR;
}

void F_SquNorm(Function *, Value *a, Value *r) {
  // Same cases as Norm without the root: (1, 2, 2) gives 9.
  if (a[0].Type == SCALAR)
    r->Val[0] = a[0].Val[0] * a[0].Val[0];
  else if (a[0].Type == VECTOR)
    r->Val[0] = a[0].Val[0] * a[0].Val[0] + a[0].Val[1] * a[0].Val[1] + a[0].Val[2] * a[0].Val[2];
  else
    Value_ReportFailure("Wrong type of argument for function 'SquNorm'");
  r->Type = SCALAR;
}

// A scalar's unit is 1 whatever its sign.
void F_Unit(Function *, Value *a, Value *r) {
  if (a[0].Type == SCALAR) {
    setScalar(r, 1.0);
  } else if (a[0].Type == VECTOR) {
    double x = a[0].Val[0], y = a[0].Val[1], z = a[0].Val[2];
    double n = std::sqrt(x * x + y * y + z * z);
    r->Type = VECTOR;
    // A vector shorter than 1e-30 gives the zero vector rather than dividing by a near-zero
    // length.
    if (n > 1e-30) {
      r->Val[0] = x / n;
      r->Val[1] = y / n;
      r->Val[2] = z / n;
    } else {
      r->Val[0] = r->Val[1] = r->Val[2] = 0.0;
    }
  } else {
    Value_ReportFailure("Wrong type of argument for function 'Unit'");
  }
}

// cos (sin) of p0 times the time plus p1.
void F_Cos_wt_p(Function *f, Value *, Value *r) {
  // Time comes from the global parameter state, so the table registers this routine with two
  // parameters and no arguments.
  double t = GlobalParamManager::Instance()->parameters->state.t;
  setScalar(r, std::cos(parameter(f, 0) * t + parameter(f, 1)));
}

void F_Sin_wt_p(Function *f, Value *, Value *r) {
  double t = GlobalParamManager::Instance()->parameters->state.t;
  setScalar(r, std::sin(parameter(f, 0) * t + parameter(f, 1)));
}

// The period is the first parameter, and 0 when none is given.
void F_Period(Function *f, Value *a, Value *r) {
  double x = a[0].Val[0], T = parameter(f, 0);
  double p = std::fmod(x, T);
  // std::fmod keeps the sign of x, so a negative x is shifted by one period: x = -1, T = 4 gives
  // fmod -1, then 3.
  setScalar(r, x < 0 ? p + T : p);
}

void F_Interval(Function *f, Value *a, Value *r) {
  double x = a[0].Val[0], lo = a[1].Val[0], hi = a[2].Val[0];
  double p0 = parameter(f, 0), p1 = parameter(f, 1), p2 = parameter(f, 2);
  // Gives 1 strictly inside (lo + p0*p2, hi + p1*p2): lo 0, hi 1, p0 -1, p1 1, p2 0.1 gives 1 for
  // x in (-0.1, 1.1).
  setScalar(r, (x > lo + p0 * p2 && x < hi + p1 * p2) ? 1.0 : 0.0);
}

void F_Vector(Function *, Value *a, Value *r) {
  checkAll(a, 3, SCALAR, "Vector");
  // All inputs go into a local array before r is touched, so the result stays right even if r is
  // one of the arguments.
  double v[3] = {a[0].Val[0], a[1].Val[0], a[2].Val[0]};
  r->Type = VECTOR;
  std::memcpy(r->Val, v, sizeof v);
}

void F_Tensor(Function *, Value *a, Value *r) {
  checkAll(a, 9, SCALAR, "Tensor");
  double v[9];
  for (int i = 0; i < 9; i++) v[i] = a[i].Val[0];
  r->Type = TENSOR;
  std::memcpy(r->Val, v, sizeof v);
}

void F_TensorSym(Function *, Value *a, Value *r) {
  checkAll(a, 6, SCALAR, "TensorSym");
  double v[6];
  for (int i = 0; i < 6; i++) v[i] = a[i].Val[0];
  r->Type = TENSOR_SYM;
  std::memcpy(r->Val, v, sizeof v);
}

void F_TensorDiag(Function *, Value *a, Value *r) {
  checkAll(a, 3, SCALAR, "TensorDiag");
  double v[3] = {a[0].Val[0], a[1].Val[0], a[2].Val[0]};
  r->Type = TENSOR_DIAG;
  std::memcpy(r->Val, v, sizeof v);
}

void F_TensorV(Function *, Value *a, Value *r) {
  checkAll(a, 3, VECTOR, "TensorV");
  double v[9];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) v[3 * i + j] = a[i].Val[j];
  r->Type = TENSOR;
  std::memcpy(r->Val, v, sizeof v);
}

void F_SquDyadicProduct(Function *, Value *a, Value *r) {
  if (a[0].Type != VECTOR) Value_ReportFailure("Non vector argument for function 'TensorDyadic'");
  double x = a[0].Val[0], y = a[0].Val[1], z = a[0].Val[2];
  // The outer product v times v is symmetric, so only its six upper entries are kept: v = (1, 2,
  // 3) gives 1, 2, 3, 4, 6, 9.
  double v[6] = {x * x, x * y, x * z, y * y, y * z, z * z};
  r->Type = TENSOR_SYM;
  std::memcpy(r->Val, v, sizeof v);
}

void F_CompX(Function *, Value *a, Value *r) { vectorComponent(a, r, "CompX", 0); }
void F_CompY(Function *, Value *a, Value *r) { vectorComponent(a, r, "CompY", 1); }
void F_CompZ(Function *, Value *a, Value *r) { vectorComponent(a, r, "CompZ", 2); }
void F_CompXX(Function *, Value *a, Value *r) { component(a, r, "CompXX", 0, 0, 0); }
void F_CompXY(Function *, Value *a, Value *r) { component(a, r, "CompXY", 1, 1, -1); }
void F_CompXZ(Function *, Value *a, Value *r) { component(a, r, "CompXZ", 2, 2, -1); }
void F_CompYX(Function *, Value *a, Value *r) { component(a, r, "CompYX", 3, 1, -1); }
void F_CompYY(Function *, Value *a, Value *r) { component(a, r, "CompYY", 4, 3, 1); }
void F_CompYZ(Function *, Value *a, Value *r) { component(a, r, "CompYZ", 5, 4, -1); }
void F_CompZX(Function *, Value *a, Value *r) { component(a, r, "CompZX", 6, 2, -1); }
void F_CompZY(Function *, Value *a, Value *r) { component(a, r, "CompZY", 7, 4, -1); }
void F_CompZZ(Function *, Value *a, Value *r) { component(a, r, "CompZZ", 8, 5, 2); }

void F_Cart2Sph(Function *, Value *a, Value *r) {
  if (a[0].Type != VECTOR) Value_ReportFailure("Vector argument required for Function 'Cart2Sph'");
  double x = a[0].Val[0], y = a[0].Val[1], z = a[0].Val[2];
  // theta is measured from the z axis and lies in [0, pi], since the first atan2 argument is never
  // negative.
  double theta = std::atan2(std::sqrt(x * x + y * y), z);
  double phi = std::atan2(y, x);
  double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
  // Rows are the radial, polar and azimuthal unit vectors at the point: at (1, 0, 0) they are (1,
  // 0, 0), (0, 0, -1) and (0, 1, 0).
  double rows[9] = {st * cp, st * sp, ct, ct * cp, ct * sp, -st, -sp, cp, 0.0};
  setFrame(r, rows);
}

void F_Cart2Cyl(Function *, Value *a, Value *r) {
  if (a[0].Type != VECTOR) Value_ReportFailure("Vector argument required for Function 'Cart2Cyl'");
  double phi = std::atan2(a[0].Val[1], a[0].Val[0]);
  double sp = std::sin(phi), cp = std::cos(phi);
  // Rows are the radial, azimuthal and z unit vectors: at (0, 2, 5), phi is pi/2, giving (0, 1,
  // 0), (-1, 0, 0) and (0, 0, 1).
  double rows[9] = {cp, sp, 0.0, -sp, cp, 0.0, 0.0, 0.0, 1.0};
  setFrame(r, rows);
}

// Writes only the first three entries.
static void unitVector(Value *r, int axis) {
  r->Type = VECTOR;
  for (int i = 0; i < 3; i++) r->Val[i] = i == axis ? 1.0 : 0.0;
}
void F_UnitVectorX(Function *, Value *, Value *r) { unitVector(r, 0); }
void F_UnitVectorY(Function *, Value *, Value *r) { unitVector(r, 1); }
void F_UnitVectorZ(Function *, Value *, Value *r) { unitVector(r, 2); }

// Leaves the result untouched; the newline and flush follow Print_Value so each value ends its own
// line as soon as it is printed.
void F_Printf(Function *, Value *a, Value *) {
  Print_Value(&a[0]);
  FILE *out = PrintStream ? PrintStream : stdout;
  std::fputs("\n", out);
  std::fflush(out);
}

// Yields a scalar 0 regardless of its arguments.
void F_Undefined(Function *, Value *, Value *r) { setScalar(r, 0.0); }

// Each entry holds a name, a routine, the number of Function parameters and the number of
// arguments, e.g. Interval reads three of each. Several names may share one routine, as Unit and
// Normalized do.
const StringXFunction2Nbr F_Function[] = {
    {"Exp", F_Exp, 0, 1},
    {"Log", F_Log, 0, 1},
    {"Log10", F_Log10, 0, 1},
    {"Sqrt", F_Sqrt, 0, 1},
    {"Sin", F_Sin, 0, 1},
    {"Asin", F_Asin, 0, 1},
    {"Cos", F_Cos, 0, 1},
    {"Acos", F_Acos, 0, 1},
    {"Tan", F_Tan, 0, 1},
    {"Atan", F_Atan, 0, 1},
    {"Sinh", F_Sinh, 0, 1},
    {"Cosh", F_Cosh, 0, 1},
    {"Tanh", F_Tanh, 0, 1},
    {"Fabs", F_Fabs, 0, 1},
    {"Floor", F_Floor, 0, 1},
    {"Sqrt", F_Sqrt, 0, 1},
    {"Ceil", F_Ceil, 0, 1},
    {"Atan2", F_Atan2, 0, 2},
    {"Pow", F_Pow, 0, 2},
    {"Fmod", F_Fmod, 0, 2},
    {"Hypot", F_Hypot, 0, 2},
    {"Transpose", F_Transpose, 0, 1},
    {"TTrace", F_Trace, 0, 1},
    {"Norm", F_Norm, 0, 1},
    {"SquNorm", F_SquNorm, 0, 1},
    {"Unit", F_Unit, 0, 1},
    {"Normalized", F_Unit, 0, 1},
    {"F_Cos_wt_p", F_Cos_wt_p, 2, 0},
    {"F_Sin_wt_p", F_Sin_wt_p, 2, 0},
    {"F_Period", F_Period, 1, 1},
    {"Interval", F_Interval, 3, 3},
    {"Vector", F_Vector, 0, 3},
    {"Tensor", F_Tensor, 0, 9},
    {"TensorV", F_TensorV, 0, 3},
    {"TensorSym", F_TensorSym, 0, 6},
    {"TensorDiag", F_TensorDiag, 0, 3},
    {"SquDyadicProduct", F_SquDyadicProduct, 0, 1},
    {"CompX", F_CompX, 0, 1},
    {"CompY", F_CompY, 0, 1},
    {"CompZ", F_CompZ, 0, 1},
    {"CompXX", F_CompXX, 0, 1},
    {"CompXY", F_CompXY, 0, 1},
    {"CompXZ", F_CompXZ, 0, 1},
    {"CompYX", F_CompYX, 0, 1},
    {"CompYY", F_CompYY, 0, 1},
    {"CompYZ", F_CompYZ, 0, 1},
    {"CompZX", F_CompZX, 0, 1},
    {"CompZY", F_CompZY, 0, 1},
    {"CompZZ", F_CompZZ, 0, 1},
    {"Cart2Sph", F_Cart2Sph, 0, 1},
    {"Cart2Cyl", F_Cart2Cyl, 0, 1},
    {"UnitVectorX", F_UnitVectorX, 0, 0},
    {"UnitVectorY", F_UnitVectorY, 0, 0},
    {"UnitVectorZ", F_UnitVectorZ, 0, 0},
    {"Printf", F_Printf, 0, 1},
    {nullptr, nullptr, 0, 0}};
