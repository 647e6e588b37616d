#ifndef DG_SCALARPROBLEMS_H
#define DG_SCALARPROBLEMS_H

// Set-ups of the scalar test problems: linear advection and
// advection-diffusion (problem 8) and the steady Burgers problem (problem 14),
// with their analytic fields. Fields are plain objects whose values never
// change (the exact Burgers solution keeps those it computed); the set-ups
// create them with new and hand them to the law, which does not own them.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "FieldEvaluator.h"
#include "PointValueMemo.h"
#include "mPoint.h"
#include "mVector.h"

class ConservationLaw;

// values[0] = value.
class ConstantScalar : public FieldEvaluator {
public:
  explicit ConstantScalar(double v) : value(v) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 0; }

private:
  double value;
};

// values[0..2] = the vector's components.
class ConstantVector : public FieldEvaluator {
public:
  explicit ConstantVector(const KORA::mVector &v) : value(v) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 1; }

private:
  KORA::mVector value;
};

// 1 where x >= x0, else 0.
class HeavisideX : public FieldEvaluator {
public:
  explicit HeavisideX(double threshold) : x0(threshold) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 2; }

private:
  double x0;
};

// 1 where y >= y0, else 0.
class HeavisideY : public FieldEvaluator {
public:
  explicit HeavisideY(double threshold) : y0(threshold) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 2; }

private:
  double y0;
};

// sum_{i=1..n} b cos(2 pi i x) (or with sin) as a function of x. The law
// asks for it at the same quadrature points at every step, and with many
// terms the sum costs far more than the step's own work there: from
// kKeptFrom terms on, each sum is kept in a hash table by the bits of x,
// which doubles when half full, up to 2^kMostSlotBits slots (past that a
// new x may take the place of another, which is then computed again). A
// kept sum is the one computed, bit for bit.
class ModalSum {
public:
  static constexpr int kKeptFrom = 4;
  static constexpr int kFirstSlotBits = 12;
  static constexpr int kMostSlotBits = 21;
  static constexpr int kProbes = 8;
  ModalSum(double b_, int n_, bool sine_) : b(b_), n(n_), sine(sine_) {}
  double at(double x) const;
  // How many sums have been computed (not read from the table).
  long computedSums() const { return computed; }

private:
  struct Slot {
    std::uint64_t key;
    double value;
  };
  double compute(double x) const;
  Slot *place(std::uint64_t key, bool &found) const;
  double b;
  int n;
  bool sine;
  mutable std::vector<Slot> slots;
  mutable int slotBits = kFirstSlotBits;
  mutable std::size_t used = 0;
  mutable long computed = 0;
};

// The velocity (a, sum_{i=1..n} b cos(2 pi i x), 0).
class Velocity_Field : public FieldEvaluator {
public:
  Velocity_Field(double a_, double b_, int n_) : a(a_), sum(b_, n_, false) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 2; }
  long computedSums() const { return sum.computedSums(); }

private:
  double a;
  ModalSum sum;
};

// The source sum_{i=1..n} b sin(2 pi i x); a is kept but not read.
class Comp2_Field : public FieldEvaluator {
public:
  Comp2_Field(double a_, double b_, int n_) : a(a_), sum(b_, n_, true) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 2; }
  long computedSums() const { return sum.computedSums(); }

private:
  double a;
  ModalSum sum;
};

// Steady profile of unit-speed advection with diffusion 1/a on [0, 1]:
// x for a = 0, else (1 - e^(a x)) / (1 - e^a); 0 at x = 0 and 1 at x = 1.
class Exact1 : public FieldEvaluator {
public:
  explicit Exact1(double a_) : a(a_) {}
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  void evalGrad(const KORA::mPoint &p, double t, KORA::mVector *gradients) const override;
  int order() const override { return 6; }

private:
  double a;
};

// Zero source.
class Source1 : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 0; }
};

// Inflow switched on after t = 0: 1 for x < 0.01 and y > 0.5, -1 for x < 0.01
// and y < 0.5, 0 elsewhere (and everywhere for t <= 0).
class CaseOne : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 0; }
};

// 1 for t > 0, else 0, whatever the point.
class CaseTwo : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 0; }
};

// y.
class ExactOne : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 3; }
};

// (x^2 - 1) / 2 with x read as the radius; gradient (x, 0, 0).
class ExactAxi : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  void evalGrad(const KORA::mPoint &p, double t, KORA::mVector *gradients) const override;
  int order() const override { return 2; }
};

// The radial velocity (1/x, 0, 0); infinite on the axis x = 0.
class OneOverR : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 3; }
};

// Steady solution of (u^2/2)_x + u_y = 0 (y plays the part of time) from
// u(x, 0) = 0.5 + 0.5 sin(pi x), by bisection along the characteristics.
// The time and z are not read. The bisection's value (a hundred sines) is
// kept by the point's bits: the inflow asks for the same points at every
// stage, and the views for the same nodes at every sample.
class ExactBurgers : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 4; }
  // Values kept now.
  std::size_t keptValues() const { return kept.size(); }

private:
  mutable PointValueMemo kept;
};

// 0 before t = 0.01; afterwards 1 where x >= 0 and y < 0.1, -1 elsewhere.
class InitBurgers : public FieldEvaluator {
public:
  void eval(const KORA::mPoint &p, double t, double *values) const override;
  int order() const override { return 1; }
};

// The question of the scalar set-up, written before the answer is read.
extern const char *const kScalarLawQuestion;

// Problem 8: asks the question on standard output, reads one integer from
// standard input and builds the law of that answer (see createScalarLaw
// below). A missing or non-integer answer throws a text.
ConservationLaw *createScalarLaw(double alpha, int nummodes);
// The same with the question and the answer on the given streams.
// Answers: 3 axisymmetric advection, 1 and -1 advection with a switched
// inflow, 2 and 4 advection-diffusion test cases, any other integer the
// default advection-diffusion case.
ConservationLaw *createScalarLaw(double alpha, int nummodes, std::istream &in, std::ostream &out);
// The case of the last law built: its answer when that is 1, -1, 2, 3 or 4,
// 0 for any other integer (the default advection-diffusion case). The
// answers of one law class differ in their velocity and inflow fields.
int scalarLawCase();

// Problem 14: the Burgers law starting from, and fed at its inflow by, its
// exact steady solution. The dimension is not read.
ConservationLaw *createBurgersLaw(int dim);

#endif
