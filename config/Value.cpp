/*
 * Carries out the arithmetic of typed values: scalars, 3-vectors, and 3x3 tensors stored full (9
 * entries), symmetric (6) or diagonal (3). Each operation writes into a caller-given Value and
 * sets its Type. Tensors of different storage are mixed through a full row-by-row view built with
 * the two index maps. An operation refused for its operand types prints a message through
 * Value_ReportFailure and leaves the result untouched. The first such message since the last
 * Value_TakeFailure is held, and Value_NameFailure may prefix it once. Entries from position 9 on
 * hold a second part of each component, which the complex helpers read as the imaginary part.
 */
#include "Value.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "NameTables.h"
#include "OutputLine.h"

// Maps a full position p (row by row) to the storage of a symmetric tensor, kept as xx, xy, xz,
// yy, yz, zz: position 3 (yx) reads storage 1 (xy), and position 7 (zy) reads storage 4 (yz).
const int TENSOR_SYM_MAP[9] = {0, 1, 2, 1, 3, 4, 2, 4, 5};
// Diagonal positions 0, 4 and 8 map to storage 0, 1 and 2; -1 marks an off-diagonal entry, which
// is always 0.
const int TENSOR_DIAG_MAP[9] = {0, -1, -1, -1, 1, -1, -1, -1, 2};
// An all-zero value, used to clear locals before they are filled.
const Value VALUE_ZERO = {0, {0}};
// Where Print_Value writes; while null it writes to stdout.
FILE *PrintStream = nullptr;

namespace {

// The first report of an operation that could not be carried out as
// written, since the run last asked; named once after the function whose
// evaluation made it.
struct Failure {
  // Counts every report, held or not.
  unsigned long reports = 0;
  // Set by the first report and kept until Value_TakeFailure hands the text over.
  bool pending = false;
  // Once set, later calls to Value_NameFailure leave the held text alone.
  bool named = false;
  std::string text;
};
// A function-local static, so it is built on first use, whichever file reports first.
Failure &failure() {
  static Failure f;
  return f;
}

}  // namespace

// Formats into 512 bytes (vsnprintf truncates anything longer) and prints to stdout. While a
// report is held, later ones are only printed and counted.
void Value_ReportFailure(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  const std::size_t length = std::strlen(text);
  // None of this file's messages ends in a newline, so each one leaves the output line open. An
  // empty text leaves that state unchanged.
  if (length > 0) KORA::setOutputLineOpen(text[length - 1] != '\n');
  Failure &f = failure();
  ++f.reports;
  if (f.pending) return;
  f.pending = true;
  f.named = false;
  f.text = text;
}

// Prefixes the held text once, e.g. "function 'f': Division by zero in 'Cal_InvertValue'". A null
// name marks the text as named without changing it.
void Value_NameFailure(const char *function) {
  Failure &f = failure();
  if (!f.pending || f.named) return;
  f.named = true;
  if (function) f.text = std::string("function '") + function + "': " + f.text;
}

unsigned long Value_FailureReports() { return failure().reports; }

bool Value_FailurePending() { return failure().pending; }

// Returns false and leaves `text` alone when nothing is held. Otherwise the text moves to the
// caller, and the next report is held anew.
bool Value_TakeFailure(std::string &text) {
  Failure &f = failure();
  if (!f.pending) return false;
  f.pending = false;
  // After the swap, f.text holds the caller's old content, so it is cleared.
  text.swap(f.text);
  f.text.clear();
  return true;
}

namespace {

const char *typeName(const Value *v) { return Get_StringForDefine(Field_Type, v->Type); }

bool isTensor(int t) { return t == TENSOR || t == TENSOR_SYM || t == TENSOR_DIAG; }

// Entry at full position p (row by row) of a tensor of any kind.
double fullEntry(const Value *v, int p) {
  // A non-tensor type gives 0 at every position.
  switch (v->Type) {
    case TENSOR:
      return v->Val[p];
    case TENSOR_SYM:
      return v->Val[TENSOR_SYM_MAP[p]];
    case TENSOR_DIAG:
      return TENSOR_DIAG_MAP[p] < 0 ? 0.0 : v->Val[TENSOR_DIAG_MAP[p]];
    default:
      return 0.0;
  }
}

void fullMatrix(const Value *v, double m[9]) {
  for (int p = 0; p < 9; p++) m[p] = fullEntry(v, p);
}

// The reverse of fullEntry, used for writing: several full positions share one symmetric slot (1
// and 3 both give 1), and the off-diagonal positions of a diagonal tensor give -1.
int storagePosition(int type, int p) {
  if (type == TENSOR) return p;
  if (type == TENSOR_SYM) return TENSOR_SYM_MAP[p];
  return TENSOR_DIAG_MAP[p];
}

// Ranks the storage kinds so that a mix of two takes the fuller one.
int fullness(int type) { return type == TENSOR ? 3 : type == TENSOR_SYM ? 2 : 1; }

void setScalar(Value *r, double v) {
  r->Type = SCALAR;
  r->Val[0] = v;
}

// Addition (sign +1) or subtraction (sign -1); false when the pair is refused.
bool addOrSubtract(Value *a, Value *b, Value *result, double sign) {
  // Two values of the same type with components add entry by entry, vectors included.
  int ta = a->Type, tb = b->Type;
  int n = Value_NbrComponents(ta);
  if (ta == tb && n > 0) {
    for (int i = 0; i < n; i++) result->Val[i] = a->Val[i] + sign * b->Val[i];
    result->Type = ta;
    return true;
  }
  // Mixed tensors give the fuller kind, e.g. symmetric + diagonal is symmetric. The entries come
  // from the full views of both operands.
  if (isTensor(ta) && isTensor(tb)) {
    int type = fullness(ta) >= fullness(tb) ? ta : tb;
    double tmp[9];
    for (int p = 0; p < 9; p++) {
      int pos = storagePosition(type, p);
      // When the result is symmetric, neither operand is full, so positions 1 and 3 carry equal
      // sums and writing slot 1 twice does no harm.
      if (pos >= 0) tmp[pos] = fullEntry(a, p) + sign * fullEntry(b, p);
    }
    int m = Value_NbrComponents(type);
    // The sums go through tmp, so the result may be a or b itself.
    std::memcpy(result->Val, tmp, m * sizeof(double));
    result->Type = type;
    return true;
  }
  // Any other pair is refused, e.g. vector + scalar or scalar + tensor.
  return false;
}

// r is written while a and b are still being read, so it must be a separate array.
void matrixProduct(const double a[9], const double b[9], double r[9]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++)
      r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}

// Cofactor expansion along the first row of a full row-by-row matrix.
double determinant(const double m[9]) {
  return m[0] * (m[4] * m[8] - m[7] * m[5]) - m[1] * (m[3] * m[8] - m[6] * m[5]) +
         m[2] * (m[3] * m[7] - m[6] * m[4]);
}

// Order comparison of two scalars; false when refused.
template <class Test>
void compareScalars(Value *a, Value *b, Value *result, const char *op, Test test) {
  // The result is 1 or 0. A NaN operand makes every test here give 0.
  if (a->Type == SCALAR && b->Type == SCALAR) {
    setScalar(result, test(a->Val[0], b->Val[0]) ? 1.0 : 0.0);
  } else {
    Value_ReportFailure("Comparison of non scalar quantities: %s %s %s", typeName(a), op, typeName(b));
  }
}

// Equality of two values of the same type; -1 when refused, else 1 or 0.
int allEqual(const Value *a, const Value *b) {
  // A symmetric and a full tensor are refused even when they hold the same matrix.
  if (a->Type != b->Type) return -1;
  int n = Value_NbrComponents(a->Type);
  if (n == 0) return -1;
  for (int i = 0; i < n; i++)
    if (!(a->Val[i] == b->Val[i])) return 0;
  return 1;
}

// %g keeps six significant digits: 0.1234567 prints as 0.123457.
void printNumber(FILE *out, double d) { std::fprintf(out, "%g", d); }

}  // namespace

// The number of stored entries for a type; 0 for an unknown type, which the operations treat as a
// refusal.
int Value_NbrComponents(int type) {
  switch (type) {
    case SCALAR:
      return 1;
    case VECTOR:
      return 3;
    case TENSOR:
      return 9;
    case TENSOR_SYM:
      return 6;
    case TENSOR_DIAG:
      return 3;
    default:
      return 0;
  }
}

// Truncates toward zero and clamps to the int range: -2.7 gives -2, 3e10 gives INT_MAX, and NaN
// gives 0.
int Value_TruncToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (d <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(d);
}

void Cal_CopyValue(const Value *from, Value *to) {
  // Only the stored entries are copied, not those from 9 on. An unknown type leaves `to`
  // untouched.
  int n = Value_NbrComponents(from->Type);
  if (n == 0) return;
  to->Type = from->Type;
  if (from != to) std::memmove(to->Val, from->Val, n * sizeof(double));
}

void Cal_AddValue(Value *a, Value *b, Value *result) {
  if (!addOrSubtract(a, b, result, 1.0))
    Value_ReportFailure("Addition of different quantities: %s + %s", typeName(a), typeName(b));
}

void Cal_SubstractValue(Value *a, Value *b, Value *result) {
  if (!addOrSubtract(a, b, result, -1.0))
    Value_ReportFailure("Substraction of different quantities: %s - %s", typeName(a), typeName(b));
}

void Cal_ProductValue(Value *a, Value *b, Value *result) {
  int ta = a->Type, tb = b->Type;
  double r[9];
  int type = 0, n = 0;
  // The scalar case comes first, so scalar * scalar takes this branch.
  if (ta == SCALAR && Value_NbrComponents(tb) > 0) {
    type = tb;
    n = Value_NbrComponents(tb);
    for (int i = 0; i < n; i++) r[i] = a->Val[0] * b->Val[i];
  } else if (tb == SCALAR && Value_NbrComponents(ta) > 0) {
    type = ta;
    n = Value_NbrComponents(ta);
    for (int i = 0; i < n; i++) r[i] = a->Val[i] * b->Val[0];
  } else if (ta == VECTOR && tb == VECTOR) {
    type = SCALAR;
    n = 1;
    r[0] = a->Val[0] * b->Val[0] + a->Val[1] * b->Val[1] + a->Val[2] * b->Val[2];
  } else if ((ta == VECTOR && tb == TENSOR_DIAG) || (ta == TENSOR_DIAG && tb == VECTOR) ||
             (ta == TENSOR_DIAG && tb == TENSOR_DIAG)) {
    type = (ta == TENSOR_DIAG && tb == TENSOR_DIAG) ? TENSOR_DIAG : VECTOR;
    n = 3;
    for (int i = 0; i < 3; i++) r[i] = a->Val[i] * b->Val[i];
  } else if ((ta == TENSOR_SYM || ta == TENSOR) && tb == VECTOR) {
    double m[9];
    fullMatrix(a, m);
    type = VECTOR;
    n = 3;
    for (int i = 0; i < 3; i++)
      r[i] = m[3 * i] * b->Val[0] + m[3 * i + 1] * b->Val[1] + m[3 * i + 2] * b->Val[2];
  } else if ((ta == TENSOR_SYM && tb == TENSOR_SYM) || (ta == TENSOR && tb == TENSOR)) {
    double ma[9], mb[9];
    fullMatrix(a, ma);
    fullMatrix(b, mb);
    matrixProduct(ma, mb, r);
    type = TENSOR;
    n = 9;
  } else {
    Value_ReportFailure("Product of non adapted quantities: %s * %s", typeName(a), typeName(b));
    return;
  }
  // Results go through r, so the result may be a or b itself.
  std::memcpy(result->Val, r, n * sizeof(double));
  result->Type = type;
}

void Cal_DivideValue(Value *a, Value *b, Value *result) {
  int ta = a->Type, tb = b->Type;
  // No zero check is made here; the division follows IEEE rules.
  if (ta == SCALAR && tb == SCALAR) {
    setScalar(result, a->Val[0] / b->Val[0]);
  } else if (tb == SCALAR && Value_NbrComponents(ta) > 0) {
    int n = Value_NbrComponents(ta);
    double d = b->Val[0];
    for (int i = 0; i < n; i++) result->Val[i] = a->Val[i] / d;
    result->Type = ta;
  } else if (ta == SCALAR && isTensor(tb)) {
    Value inverse = VALUE_ZERO;
    // A singular diagonal tensor gives no inverse components: they stay 0.
    Cal_InvertValue(b, &inverse);
    Value scalar = *a;
    Cal_ProductValue(&scalar, &inverse, result);
  } else {
    Value_ReportFailure("Division of non adapted quantities: %s / %s", typeName(a), typeName(b));
  }
}

void Cal_InvertValue(Value *a, Value *result) {
  // Symmetric and full tensors both invert to a full tensor.
  switch (a->Type) {
    case SCALAR:
      if (a->Val[0] == 0.0) Value_ReportFailure("Division by zero in 'Cal_InvertValue'");
      setScalar(result, 1.0 / a->Val[0]);
      return;
    case TENSOR:
    case TENSOR_SYM: {
      double m[9];
      fullMatrix(a, m);
      double d = determinant(m);
      if (d == 0.0) Value_ReportFailure("Null determinant in 'Cal_InvertValue'");
      double r[9];
      // Adjugate over determinant: for the full matrix diag(2,4,1), d is 8 and the diagonal of the
      // result is 0.5, 0.25 and 1.
      r[0] = (m[4] * m[8] - m[5] * m[7]) / d;
      r[1] = -(m[1] * m[8] - m[7] * m[2]) / d;
      r[2] = (m[1] * m[5] - m[4] * m[2]) / d;
      r[3] = -(m[3] * m[8] - m[6] * m[5]) / d;
      r[4] = (m[0] * m[8] - m[2] * m[6]) / d;
      r[5] = -(m[0] * m[5] - m[2] * m[3]) / d;
      r[6] = (m[3] * m[7] - m[6] * m[4]) / d;
      r[7] = -(m[0] * m[7] - m[1] * m[6]) / d;
      r[8] = (m[0] * m[4] - m[3] * m[1]) / d;
      std::memcpy(result->Val, r, sizeof r);
      result->Type = TENSOR;
      return;
    }
    case TENSOR_DIAG: {
      double xx = a->Val[0], yy = a->Val[1], zz = a->Val[2];
      result->Type = TENSOR_DIAG;
      if (xx != 0.0 && yy != 0.0 && zz != 0.0) {
        result->Val[0] = 1.0 / xx;
        result->Val[1] = 1.0 / yy;
        result->Val[2] = 1.0 / zz;
      } else {
        Value_ReportFailure("Null determinant in 'Cal_InvertValue'");
      }
      return;
    }
    default:
      Value_ReportFailure("Wrong type of argument in 'Cal_InvertValue'");
  }
}

void Cal_DetValue(Value *a, Value *result) {
  if (a->Type == TENSOR || a->Type == TENSOR_SYM) {
    double m[9];
    fullMatrix(a, m);
    setScalar(result, determinant(m));
  } else if (a->Type == TENSOR_DIAG) {
    // The determinant of a diagonal tensor is the product of its three entries.
    setScalar(result, a->Val[0] * a->Val[1] * a->Val[2]);
  } else {
    Value_ReportFailure("Wrong argument type in 'Cal_DetValue'");
  }
}

void Cal_ModuloValue(Value *a, Value *b, Value *result) {
  int n;
  // A vector modulo a scalar applies to each of its three components.
  if (a->Type == SCALAR && b->Type == SCALAR)
    n = 1;
  else if (a->Type == VECTOR && b->Type == SCALAR)
    n = 3;
  else {
    Value_ReportFailure("Modulo of non adapted quantities: %s %% %s", typeName(a), typeName(b));
    return;
  }
  // The remainder of the integer parts, taken in doubles: fmod is exact, so
  // integer parts beyond the int range keep their true remainder, and an
  // infinite or NaN operand gives NaN instead of a made-up finite number.
  const double divisor = std::trunc(b->Val[0]);
  // A divisor such as 0.4 truncates to 0 and is refused too.
  if (divisor == 0.0) {
    // The integer remainder by zero is refused.
    Value_ReportFailure("Division by zero in 'Cal_ModuloValue'");
    return;
  }
  for (int i = 0; i < n; i++) {
    // + 0.0 gives an exact zero remainder of a negative dividend as 0, not -0.
    result->Val[i] = std::fmod(std::trunc(a->Val[i]), divisor) + 0.0;
    // Clears the second part of each component.
    result->Val[9 + i] = 0.0;
  }
  result->Type = a->Type;
}

void Cal_CrossProductValue(Value *a, Value *b, Value *result) {
  if (a->Type != VECTOR || b->Type != VECTOR) {
    Value_ReportFailure("Cross product of non vector quantities: %s /\\ %s", typeName(a), typeName(b));
    return;
  }
  // Computed into locals first, so the result may be a or b itself.
  double x = a->Val[1] * b->Val[2] - a->Val[2] * b->Val[1];
  double y = a->Val[2] * b->Val[0] - a->Val[0] * b->Val[2];
  double z = a->Val[0] * b->Val[1] - a->Val[1] * b->Val[0];
  result->Type = VECTOR;
  result->Val[0] = x;
  result->Val[1] = y;
  result->Val[2] = z;
}

void Cal_PowerValue(Value *a, Value *b, Value *result) {
  if (a->Type != SCALAR || b->Type != SCALAR) {
    Value_ReportFailure("Power of non scalar quantities: %s ^ %s", typeName(a), typeName(b));
    return;
  }
  double x = a->Val[0], e = b->Val[0];
  // An exponent of 2 becomes a plain product. pow of a negative base with a fractional exponent
  // gives NaN, e.g. (-8)^(1/3).
  setScalar(result, e == 2.0 ? x * x : std::pow(x, e));
}

void Cal_LessValue(Value *a, Value *b, Value *result) {
  compareScalars(a, b, result, "<", [](double x, double y) { return x < y; });
}
void Cal_GreaterValue(Value *a, Value *b, Value *result) {
  compareScalars(a, b, result, ">", [](double x, double y) { return x > y; });
}
void Cal_LessOrEqualValue(Value *a, Value *b, Value *result) {
  compareScalars(a, b, result, "<=", [](double x, double y) { return x <= y; });
}
void Cal_GreaterOrEqualValue(Value *a, Value *b, Value *result) {
  compareScalars(a, b, result, ">=", [](double x, double y) { return x >= y; });
}
void Cal_ApproxEqualValue(Value *a, Value *b, Value *result) {
  // The tolerance is absolute: 1 and 1 + 1e-11 count as equal.
  compareScalars(a, b, result, "~=", [](double x, double y) { return std::fabs(x - y) < 1e-10; });
}

void Cal_EqualValue(Value *a, Value *b, Value *result) {
  int eq = allEqual(a, b);
  if (eq < 0) {
    Value_ReportFailure("Comparison of different quantities: %s == %s", typeName(a), typeName(b));
    return;
  }
  setScalar(result, eq ? 1.0 : 0.0);
}

void Cal_NotEqualValue(Value *a, Value *b, Value *result) {
  int eq = allEqual(a, b);
  if (eq < 0) {
    Value_ReportFailure("Comparison of different quantities: %s != %s", typeName(a), typeName(b));
    return;
  }
  setScalar(result, eq ? 0.0 : 1.0);
}

void Cal_AndValue(Value *a, Value *b, Value *result) {
  if (a->Type != SCALAR || b->Type != SCALAR) {
    Value_ReportFailure("And of non scalar quantities: %s && %s", typeName(a), typeName(b));
    return;
  }
  // Any nonzero entry counts as true, NaN included.
  setScalar(result, (a->Val[0] != 0.0 && b->Val[0] != 0.0) ? 1.0 : 0.0);
}

void Cal_OrValue(Value *a, Value *b, Value *result) {
  if (a->Type != SCALAR || b->Type != SCALAR) {
    Value_ReportFailure("Or of non scalar quantities: %s || %s", typeName(a), typeName(b));
    return;
  }
  setScalar(result, (a->Val[0] != 0.0 || b->Val[0] != 0.0) ? 1.0 : 0.0);
}

// Negates in place; the type is kept.
void Cal_NegValue(Value *v) {
  int n = Value_NbrComponents(v->Type);
  if (n == 0) {
    Value_ReportFailure("Wrong argument type for Operator (-)");
    return;
  }
  for (int i = 0; i < n; i++) v->Val[i] = -v->Val[i];
}

void Cal_NotValue(Value *v) {
  if (v->Type != SCALAR) {
    Value_ReportFailure("Negation of non scalar quantity: ! %s", typeName(v));
    return;
  }
  // 0 gives 1; anything else, NaN included, gives 0.
  v->Val[0] = v->Val[0] == 0.0 ? 1.0 : 0.0;
}

void Cal_TransposeValue(Value *a, Value *result) {
  if (a->Type == TENSOR) {
    double m[9];
    // Copies into m first, so the result may be a itself.
    std::memcpy(m, a->Val, sizeof m);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) result->Val[3 * i + j] = m[3 * j + i];
    result->Type = TENSOR;
  } else if (a->Type == TENSOR_SYM || a->Type == TENSOR_DIAG) {
    Cal_CopyValue(a, result);
  } else {
    Value_ReportFailure("Wrong argument in 'Cal_TransposeValue'");
  }
}

void Cal_TraceValue(Value *a, Value *result) {
  switch (a->Type) {
    case TENSOR:
      setScalar(result, a->Val[0] + a->Val[4] + a->Val[8]);
      break;
    case TENSOR_SYM:
      // The diagonal of a symmetric tensor sits in slots 0, 3 and 5.
      setScalar(result, a->Val[0] + a->Val[3] + a->Val[5]);
      break;
    case TENSOR_DIAG:
      setScalar(result, a->Val[0] + a->Val[1] + a->Val[2]);
      break;
    default:
      Value_ReportFailure("Wrong argument type in 'Cal_TraceValue'");
  }
}

// A tensor prints as three rows: diag(1,2,3) prints "[[1 0 0][0 2 0][0 0 3]] ". Every value is
// followed by a space.
void Print_Value(Value *v) {
  FILE *out = PrintStream ? PrintStream : stdout;
  switch (v->Type) {
    case SCALAR:
      printNumber(out, v->Val[0]);
      break;
    case VECTOR:
      std::fputs("[", out);
      for (int i = 0; i < 3; i++) {
        if (i) std::fputs(" ", out);
        printNumber(out, v->Val[i]);
      }
      std::fputs("]", out);
      break;
    case TENSOR:
    case TENSOR_SYM:
    case TENSOR_DIAG:
      std::fputs("[[", out);
      for (int i = 0; i < 3; i++) {
        if (i) std::fputs("][", out);
        for (int j = 0; j < 3; j++) {
          if (j) std::fputs(" ", out);
          int p = 3 * i + j;
          if (v->Type == TENSOR_DIAG && TENSOR_DIAG_MAP[p] < 0)
            std::fputs("0", out);
          else
            printNumber(out, fullEntry(v, p));
        }
      }
      std::fputs("]]", out);
      break;
    default:
      // Flushes both streams so the message comes out in order with what was printed before.
      std::fflush(out);
      Value_ReportFailure("Unknown type of argument in function 'Printf'");
      std::fflush(stdout);
  }
  std::fputs(" ", out);
}

// ---------------------------------------------------------------------------
// Helpers that the evaluator does not call.

void Cal_CopyValueArray(const Value *from, Value *to, int n) {
  // The entry count of the first element is used for every element, while each element's type is
  // copied as it is.
  if (n <= 0) return;
  int m = Value_NbrComponents(from[0].Type);
  if (m == 0) return;
  for (int k = 0; k < n; k++) {
    to[k].Type = from[k].Type;
    std::memmove(to[k].Val, from[k].Val, m * sizeof(double));
  }
}

void Cal_ValueArray2DoubleArray(const Value *values, double *out, int n) {
  if (n <= 0) return;
  // The first element's type decides the layout: one double per scalar, or three per vector, one
  // after another.
  if (values[0].Type == SCALAR) {
    for (int i = 0; i < n; i++) out[i] = values[i].Val[0];
  } else if (values[0].Type == VECTOR) {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < 3; j++) out[3 * i + j] = values[i].Val[j];
  } else {
    Value_ReportFailure("Wrong type conversion: %s ", typeName(&values[0]));
  }
}

void Cal_AddValueArray(Value *a, Value *b, Value *result, int n) {
  for (int i = 0; i < n; i++) Cal_AddValue(&a[i], &b[i], &result[i]);
}

void Cal_MultValue(Value *a, double d, Value *result) {
  int n = Value_NbrComponents(a->Type);
  if (n == 0) {
    // Printed directly, so this message is neither counted nor held by Value_TakeFailure.
    std::printf("Wrong argument type for 'Cal_MultValue'");
    return;
  }
  for (int i = 0; i < n; i++) result->Val[i] = a->Val[i] * d;
  result->Type = a->Type;
}

void Cal_AddMultValue(Value *a, Value *b, double d, Value *result) {
  int n = Value_NbrComponents(b->Type);
  if (n == 0) {
    std::printf("Wrong argument type for 'Cal_AddMultValue'");
    return;  // nothing sound to add
  }
  // Adds a scaled copy, so b is unchanged.
  Value scaled = VALUE_ZERO;
  scaled.Type = b->Type;
  for (int i = 0; i < n; i++) scaled.Val[i] = b->Val[i] * d;
  Cal_AddValue(a, &scaled, result);
}

void Cal_AddMultValueArray(Value *a, Value *b, double d, Value *result, int n) {
  if (n <= 0) return;
  int m = Value_NbrComponents(b[0].Type);
  if (m == 0) {
    std::printf("Wrong argument type for 'Cal_AddMultValueArray'");
    return;
  }
  // b is scaled in place and holds d * b afterwards.
  for (int k = 0; k < n; k++)
    for (int i = 0; i < m; i++) b[k].Val[i] *= d;
  Cal_AddValueArray(a, b, result, n);
}

void Cal_AddMultValue2(Value *a, double p, Value *b, double q) {
  if (a->Type != SCALAR && a->Type != VECTOR && a->Type != TENSOR_DIAG) {
    std::printf("Wrong argument type for 'Cal_AddMultValue2'");
    return;
  }
  // a becomes p * a + q * b in place. Only a's type is checked, and b's first entries are read as
  // they are.
  int n = Value_NbrComponents(a->Type);
  for (int i = 0; i < n; i++) a->Val[i] = a->Val[i] * p + b->Val[i] * q;
}

void Cal_RotateValue(Value *m, Value *a, Value *result) {
  double r[9];
  // Vectors become R v; tensors become R^T A R, stored full.
  std::memcpy(r, m->Val, sizeof r);  // read as a full tensor whatever its type
  if (a->Type == VECTOR) {
    double v[3];
    for (int i = 0; i < 3; i++)
      v[i] = r[3 * i] * a->Val[0] + r[3 * i + 1] * a->Val[1] + r[3 * i + 2] * a->Val[2];
    std::memcpy(result->Val, v, sizeof v);
    result->Type = VECTOR;
  } else if (isTensor(a->Type)) {
    double full[9], rt[9], tmp[9], out[9];
    fullMatrix(a, full);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) rt[3 * i + j] = r[3 * j + i];
    matrixProduct(rt, full, tmp);
    matrixProduct(tmp, r, out);
    std::memcpy(result->Val, out, sizeof out);
    result->Type = TENSOR;
  } else {
    std::printf("Wrong argument type in 'Cal_RotateValue'");
  }
}

void Cal_SetHarmonicValue(Value *v) {
  // Clears the second part of a scalar (slot 9) or of a vector (slots 9 to 11).
  if (v->Type == SCALAR)
    v->Val[9] = 0.0;
  else if (v->Type == VECTOR)
    v->Val[9] = v->Val[10] = v->Val[11] = 0.0;
  else
    std::printf("Unknown type of argument in function 'Cal_SetHarmonicValue'");
}

void Cal_SetZeroHarmonicValue(Value *v, int n) {
  int m = Value_NbrComponents(v->Type);
  if (m == 0) {
    std::printf("Unknown type of argument in function 'Cal_SetZeroHarmonicValue'");
    return;
  }
  // n is capped at 2, so only the block from 9 on is cleared; an n of 1 or less clears nothing.
  if (n > 2) n = 2;
  for (int k = 1; k < n; k++)
    for (int i = 0; i < m; i++) v->Val[9 * k + i] = 0.0;
}

// Clears the first nine entries only; the type and the entries from 9 on are kept.
void Cal_ZeroValue(Value *v) { std::memcpy(v->Val, VALUE_ZERO.Val, 9 * sizeof(double)); }

int NonZeroHar(int count, const double *val) {
  // Returns 1 when any of the first min(count, 9) entries is nonzero.
  for (int i = 0; i < count && i < 9; i++)
    if (val[i] != 0.0) return 1;
  return 0;
}

void Cal_ComplexProduct(const double *p, const double *q, double *r) {
  // Multiplies (p[0] + i p[9]) by (q[0] + i q[9]): (1+2i)(3+4i) gives -5+10i. Locals let r be p or
  // q.
  double re = p[0] * q[0] - p[9] * q[9];
  double im = p[0] * q[9] + p[9] * q[0];
  r[0] = re;
  r[9] = im;
}

void Cal_ComplexDivision(const double *p, const double *q, double *r) {
  // Divides through the conjugate over |q|^2: (1+2i)/(1+i) gives m = 2, then 1.5+0.5i.
  double m = q[0] * q[0] + q[9] * q[9];
  if (m == 0.0) std::printf("Division by zero in 'Cal_ComplexDivision'");
  double re = (p[0] * q[0] + p[9] * q[9]) / m;
  double im = (p[9] * q[0] - p[0] * q[9]) / m;
  r[0] = re;
  r[9] = im;
}

void Cal_ComplexInvert(const double *p, double *r) {
  // 1/(3+4i) gives (3-4i)/25.
  double m = p[0] * p[0] + p[9] * p[9];
  if (m == 0.0) std::printf("Division by zero in 'Cal_ComplexInvert'");
  double re = p[0] / m;
  double im = -p[9] / m;
  r[0] = re;
  r[9] = im;
}

void Show_Value(const Value *v) {
  // Writes a one-line description to stderr, or names the value zero when all its stored entries
  // are 0.
  int n = Value_NbrComponents(v->Type);
  if (n == 0) {
    std::fprintf(stderr, "unknown type \n");
    return;
  }
  bool zero = true;
  for (int i = 0; i < n; i++)
    if (v->Val[i] != 0.0) zero = false;
  const double *x = v->Val;
  switch (v->Type) {
    case SCALAR:
      if (zero)
        std::fprintf(stderr, "zero scalar \n");
      else
        std::fprintf(stderr, "real scalar %e \n", x[0]);
      break;
    case VECTOR:
      if (zero)
        std::fprintf(stderr, "zero vector \n");
      else
        std::fprintf(stderr, "real vector x %e  y %e  z %e \n", x[0], x[1], x[2]);
      break;
    case TENSOR:
      if (zero)
        std::fprintf(stderr, "zero tensor \n");
      else
        std::fprintf(stderr,
                     "real tensor xx %e  xy %e  xz %e  yx %e  yy %e  yz %e  zx %e  zy %e  zz %e \n",
                     x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8]);
      break;
    case TENSOR_SYM:
      if (zero)
        std::fprintf(stderr, "zero sym tensor \n");
      else
        std::fprintf(stderr, "real sym tensor xx %e  xy %e  xz %e  yy %e  yz %e  zz %e \n", x[0],
                     x[1], x[2], x[3], x[4], x[5]);
      break;
    case TENSOR_DIAG:
      if (zero)
        std::fprintf(stderr, "zero sym tensor \n");
      else
        std::fprintf(stderr, "real diag tensor xx %e  yy %e  zz %e \n", x[0], x[1], x[2]);
      break;
  }
}
