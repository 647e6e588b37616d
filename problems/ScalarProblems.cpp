#include "ScalarProblems.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "BurgersLaw.h"
#include "FieldRegistry.h"
#include "GlobalParamManager.h"
#include "ScalarLaw.h"
#include "mMesh.h"
#include "mVertex.h"

using KORA::mPoint;
using KORA::mVector;

namespace {
constexpr double kPi = 3.141592653589793;
}

const char *const kScalarLawQuestion = "do you want scalar law (1) or a d (2)  axi(3) ? : ";

void ConstantScalar::eval(const mPoint &, double, double *values) const { values[0] = value; }

void ConstantVector::eval(const mPoint &, double, double *values) const {
  values[0] = value.x();
  values[1] = value.y();
  values[2] = value.z();
}

void HeavisideX::eval(const mPoint &p, double, double *values) const {
  values[0] = p.x() >= x0 ? 1.0 : 0.0;
}

void HeavisideY::eval(const mPoint &p, double, double *values) const {
  values[0] = p.y() >= y0 ? 1.0 : 0.0;
}

double ModalSum::compute(double x) const {
  ++computed;
  double s = 0.0;
  if (sine)
    for (int i = 1; i <= n; ++i) s += b * std::sin(2.0 * kPi * i * x);
  else
    for (int i = 1; i <= n; ++i) s += b * std::cos(2.0 * kPi * i * x);
  return s;
}

namespace {
// The key of an empty slot: a signalling NaN's bits, which no point of a
// mesh has (an x with these bits is summed without the table).
constexpr std::uint64_t kEmptySlot = 0x7FF0000000000001ull;

// The slot of a key in a table of 2^bits slots.
std::size_t slotOf(std::uint64_t key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace

// Looks for the key in the kProbes slots from its own on, which are filled
// in that order; a key met nowhere there takes the first empty one, or, with
// none, the key's own slot from the key that held it.
ModalSum::Slot *ModalSum::place(std::uint64_t key, bool &found) const {
  const std::size_t mask = slots.size() - 1, home = slotOf(key, slotBits);
  found = false;
  for (int probe = 0; probe < kProbes; ++probe) {
    Slot &s = slots[(home + probe) & mask];
    if (s.key == key) {
      found = true;
      return &s;
    }
    if (s.key == kEmptySlot) {
      ++used;
      return &s;
    }
  }
  return &slots[home];
}

double ModalSum::at(double x) const {
  if (n < kKeptFrom) return compute(x);
  std::uint64_t key;
  std::memcpy(&key, &x, sizeof key);
  if (key == kEmptySlot) return compute(x);
  if (slots.empty()) slots.assign(std::size_t(1) << slotBits, Slot{kEmptySlot, 0.0});
  bool found;
  Slot *slot = place(key, found);
  if (found) return slot->value;
  const double value = compute(x);
  *slot = Slot{key, value};
  // Half full: the kept sums move to a table twice as large.
  if (2 * used > slots.size() && slotBits < kMostSlotBits) {
    std::vector<Slot> old(std::size_t(1) << ++slotBits, Slot{kEmptySlot, 0.0});
    old.swap(slots);
    used = 0;
    for (const Slot &s : old)
      if (s.key != kEmptySlot) *place(s.key, found) = s;
  }
  return value;
}

void Velocity_Field::eval(const mPoint &p, double, double *values) const {
  values[0] = a;
  values[1] = sum.at(p.x());
  values[2] = 0.0;
}

void Comp2_Field::eval(const mPoint &p, double, double *values) const { values[0] = sum.at(p.x()); }

void Exact1::eval(const mPoint &p, double, double *values) const {
  if (a == 0.0)
    values[0] = p.x();
  else
    values[0] = (1.0 - std::exp(a * p.x())) / (1.0 - std::exp(a));
}

void Exact1::evalGrad(const mPoint &p, double, mVector *gradients) const {
  if (a == 0.0)
    gradients[0] = mVector(1.0, 0.0, 0.0);
  else
    gradients[0] = mVector(-a * std::exp(a * p.x()) / (1.0 - std::exp(a)), 0.0, 0.0);
}

void Source1::eval(const mPoint &, double, double *values) const { values[0] = 0.0; }

void CaseOne::eval(const mPoint &p, double t, double *values) const {
  double v = 0.0;
  if (t > 0.0 && p.x() < 0.01) {
    if (p.y() > 0.5)
      v = 1.0;
    else if (p.y() < 0.5)
      v = -1.0;
  }
  values[0] = v;
}

void CaseTwo::eval(const mPoint &, double t, double *values) const {
  values[0] = t > 0.0 ? 1.0 : 0.0;
}

void ExactOne::eval(const mPoint &p, double, double *values) const { values[0] = p.y(); }

void ExactAxi::eval(const mPoint &p, double, double *values) const {
  values[0] = (p.x() * p.x() - 1.0) / 2.0;
}

void ExactAxi::evalGrad(const mPoint &p, double, mVector *gradients) const {
  gradients[0] = mVector(p.x(), 0.0, 0.0);
}

void OneOverR::eval(const mPoint &p, double, double *values) const {
  values[0] = 1.0 / p.x();
  values[1] = 0.0;
  values[2] = 0.0;
}

void ExactBurgers::eval(const mPoint &p, double, double *values) const {
  const double x = p.x(), y = p.y();
  if (y < 0.0001) {
    values[0] = 0.5 + 0.5 * std::sin(kPi * x);
    return;
  }
  if (kept.find(x, y, values[0])) return;
  // w = 2u - 1 solves w = sin(pi (s - h w)) on the symmetric side s >= 0.
  const double h = 0.5 * y;
  const double s = std::fabs(x - h);
  double a = -1.5, b = 1.5, w = 0.0;
  for (int it = 0; it < 50; ++it) {
    const double d = 0.5 * (b - a);
    const double m = a + d;
    const double fm = m - std::sin(kPi * (s - h * m));
    const double fa = a - std::sin(kPi * (s - h * a));
    w = m;
    if (fm == 0.0 || d < 5e-15) break;
    if (fa * fm > 0.0)
      a = m;
    else
      b = m;
  }
  if (x - 0.5 * y < 0.0) w = -w;
  values[0] = 0.5 + 0.5 * w;
  kept.keep(x, y, values[0]);
}

void InitBurgers::eval(const mPoint &p, double t, double *values) const {
  if (t < 0.01)
    values[0] = 0.0;
  else
    values[0] = (p.x() >= 0.0 && p.y() < 0.1) ? 1.0 : -1.0;
}

ConservationLaw *createScalarLaw(double alpha, int nummodes) {
  return createScalarLaw(alpha, nummodes, std::cin, std::cout);
}

namespace {

// The case of the last answer read (0 for the default advection-diffusion).
int lastScalarCase = 0;

// The axisymmetric advection carries the field at the speed 1/x (x the
// radius): a mesh that reaches the axis has an infinite speed there, and the
// run stopped at its first step on a time step or solution that is not
// finite. Refused before, with the smallest x of the mesh.
void refuseMeshOnTheAxis() {
  const KORA::mMesh *mesh = GlobalParamManager::Instance()->mesh;
  if (!mesh) return;
  bool any = false;
  double lowest = 0.0;
  for (auto it = mesh->beginall(0); it != mesh->endall(0); ++it) {
    const double x = static_cast<KORA::mVertex *>(*it)->point().x();
    if (!any || x < lowest) lowest = x;
    any = true;
  }
  if (!any || lowest > 0.0) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", lowest);
  throw std::string("scalar advection set-up: the axisymmetric law (answer 3) moves at the speed 1/x, x "
                    "the radius, so the mesh must lie in x > 0; it reaches x = ") +
      text;
}

// The advection-diffusion laws diffuse with the coefficient 1/alpha: an
// alpha of zero leaves no stable time step, and a negative one makes the
// diffusion negative, whose run grows without bound (and, over a short run,
// ended with status 0). Refused with the number given.
void refuseDiffusionThatIsNotPositive(int answer, double alpha) {
  if (alpha > 0.0 && std::isfinite(alpha)) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", alpha);
  throw std::string("scalar advection set-up: the advection-diffusion law (answer ") +
      std::to_string(answer) + ") diffuses with the coefficient 1/alpha, so -alpha must be " +
      "positive (got " + text + ")";
}

}  // namespace

ConservationLaw *createScalarLaw(double alpha, int nummodes, std::istream &in, std::ostream &out) {
  out << kScalarLawQuestion << std::flush;
  int answer = 0;
  // The answer is the whole line: "2.5" or "1x" ran as 2 or 1 without a word.
  std::string rest;
  // An answer file saved by an editor that begins UTF-8 text with the
  // byte-order mark EF BB BF: the mark is not text (no answer begins so).
  bool marked = true;
  if (in.peek() == 0xEF) {
    char mark[3] = {};
    in.read(mark, 3);
    marked = in.gcount() == 3 && mark[1] == '\xBB' && mark[2] == '\xBF';
  }
  const bool read = marked && static_cast<bool>(in >> answer);
  if (read) std::getline(in, rest);
  if (!read || rest.find_first_not_of(" \t\r") != std::string::npos)
    throw std::string(
        "scalar advection set-up: expected an integer answer (1, -1, 2, 3, 4 or another "
        "integer) on standard input");

  if (answer != 1 && answer != -1 && answer != 3) refuseDiffusionThatIsNotPositive(answer, alpha);
  lastScalarCase = answer == 1 || answer == -1 || answer == 2 || answer == 3 || answer == 4 ? answer : 0;
  switch (answer) {
    case 3:
      refuseMeshOnTheAxis();
      return new ScalarLaw(keepField<ConstantScalar>(0.0), keepField<OneOverR>(),
                           keepField<ExactAxi>());
    case 1:
      return new ScalarLaw(keepField<CaseOne>(), keepField<ConstantVector>(mVector(1, 1, 0)),
                           keepField<ExactOne>());
    case -1:
      return new ScalarLaw(keepField<CaseTwo>(), keepField<ConstantVector>(mVector(0, 1, 0)),
                           keepField<ExactOne>());
    case 2:
      return new advectionDiffusion(keepField<HeavisideX>(0.51),
                                    keepField<ConstantVector>(mVector(1, 0, 0)),
                                    keepField<Exact1>(alpha), keepField<Source1>(), alpha);
    case 4:
      return new advectionDiffusion(keepField<HeavisideY>(10.0),
                                    keepField<Velocity_Field>(10.0, 1.0, nummodes),
                                    keepField<ConstantScalar>(0.0),
                                    keepField<Comp2_Field>(0.0, -1.0, nummodes), alpha);
    default:
      return new advectionDiffusion(keepField<HeavisideY>(0.01),
                                    keepField<ConstantVector>(mVector(1, 2, 0)),
                                    keepField<Exact1>(alpha), keepField<ConstantScalar>(0.0),
                                    alpha);
  }
}

int scalarLawCase() { return lastScalarCase; }

ConservationLaw *createBurgersLaw(int) {
  FieldEvaluator *velocity = keepField<ConstantVector>(mVector(1, 0, 0));
  FieldEvaluator *exact = keepField<ExactBurgers>();
  return new BurgersLaw(exact, velocity, exact);
}
