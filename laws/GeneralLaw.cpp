// The expression-built gas law and its far-field evaluator.

#include "GeneralLaw.h"

#include <bit>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DGParameters.h"
#include "Euler.h"
#include "Expression.h"
#include "GlobalParamManager.h"
#include "InputFile.h"
#include "List.h"
#include "OutputLine.h"
#include "Value.h"
#include "mEntity.h"
#include "mMesh.h"

std::size_t GeneralCFDEvaluator::KeyHash::operator()(const Key &k) const {
  std::uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ k.y) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 31) ^ k.z) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(h ^ (h >> 32) ^ static_cast<std::uint32_t>(k.region));
}

void GeneralCFDEvaluator::decideKept() {
  kept.clear();
  unsigned d = 0;
  for (const Expression *e : {pressureBnd, densityBnd, velocityBnd}) d |= Expression_Dependence(e);
  keepBnd = !(d & EXPR_ON_OTHER);
  keyOnPoint = (d & EXPR_ON_POINT) != 0;
  const double *step = &GlobalParamManager::Instance()->parameters->time.dt;
  readsStep = false;
  for (const Expression *e : {pressureBnd, densityBnd, velocityBnd}) readsStep = readsStep || Expression_MayRead(e, step);
}

namespace {

// The boundary expressions read the time through $Time (and the built-ins
// of the time), which is the run's time: while they are evaluated it is the
// time the boundary state is asked at. A level of local time stepping, or a
// substep of the goal-step variant, asks at its own time within the macro
// step, not at the macro step's start.
class TimeAsked {
public:
  TimeAsked(SimulationState &s, double t, bool on) : state(s), saved(s.t), on(on) {
    if (on) state.t = t;
  }
  ~TimeAsked() {
    if (on) state.t = saved;
  }
  TimeAsked(const TimeAsked &) = delete;
  TimeAsked &operator=(const TimeAsked &) = delete;

private:
  SimulationState &state;
  double saved;
  bool on;
};

}  // namespace

// A density, pressure or velocity component that is not a finite number (a
// division by zero, the root or logarithm of a negative number at some point
// of the mesh) is reported as a failed evaluation of its function, naming the
// value and the point: the run stopped only on a solution that was no longer
// finite, and said neither which function nor where. A planar gas has no z
// velocity (it is left out), so its z component is not looked at.
bool GeneralCFDEvaluator::reportNotFinite(const KORA::mPoint &x, double rho, double p, double vx, double vy,
                                          double vz, double t, bool boundary) const {
  const char *quantity = nullptr, *component = "";
  double value = 0.0;
  if (!std::isfinite(rho)) {
    quantity = "density";
    value = rho;
  } else if (!std::isfinite(p)) {
    quantity = "pressure";
    value = p;
  } else if (!std::isfinite(vx)) {
    quantity = "velocity";
    component = " (x component)";
    value = vx;
  } else if (!std::isfinite(vy)) {
    quantity = "velocity";
    component = " (y component)";
    value = vy;
  } else if (!planar && !std::isfinite(vz)) {
    quantity = "velocity";
    component = " (z component)";
    value = vz;
  }
  if (!quantity) return false;
  if (boundary)
    Value_ReportFailure("%g%s at (%g, %g, %g) at time %g, where the gas needs a finite %s", value, component, x(0),
                        x(1), x(2), t, quantity);
  else
    Value_ReportFailure("%g%s at (%g, %g, %g), where the gas needs a finite %s", value, component, x(0), x(1),
                        x(2), quantity);
  const char *function = quantity[0] == 'd' ? "Density" : quantity[0] == 'p' ? "Pressure" : "Velocity";
  Value_NameFailure((std::string(function) + (boundary ? "Bnd" : "Init")).c_str());
  return true;
}

void GeneralCFDEvaluator::eval(const KORA::mPoint &x, double t, double *U) const {
  SimulationState &state = GlobalParamManager::Instance()->parameters->state;
  const bool started = state.started != 0;
  // A kept boundary state: served when no failure waits to be named by an
  // evaluation (the evaluation would name it); the piece-wise expressions'
  // last pieces left as the evaluation leaves them.
  Key key{};
  const bool keep = started && keepBnd && !Value_FailurePending();
  Expression *const bnd[3] = {pressureBnd, densityBnd, velocityBnd};
  if (keep) {
    if (keyOnPoint) {
      key.x = std::bit_cast<std::uint64_t>(state.X);
      key.y = std::bit_cast<std::uint64_t>(state.Y);
      key.z = std::bit_cast<std::uint64_t>(state.Z);
    }
    key.region = state.region;
    const auto it = kept.find(key);
    if (it != kept.end()) {
      for (int i = 0; i < 3; ++i)
        if (it->second.piece[i] >= 0) {
          bnd[i]->LastRegion = key.region;
          bnd[i]->LastPiece = it->second.piece[i];
        }
      std::memcpy(U, it->second.U, sizeof it->second.U);
      return;
    }
  }
  const unsigned long reports = Value_FailureReports();
  Expression *pe = started ? pressureBnd : pressureInit;
  Expression *ve = started ? velocityBnd : velocityInit;
  Expression *de = started ? densityBnd : densityInit;

  Value pv = VALUE_ZERO, vv = VALUE_ZERO, dv = VALUE_ZERO;
  // A piece-wise function that a formula calls takes the piece of the region
  // (the element's, or the boundary face's tag) the state is asked in; one
  // without a piece there went on with the piece of an earlier region, and
  // the run with a state the file never gave, to status 0.
  const char *missingIn = nullptr;
  std::string missingName;
  int missingRegion = 0;
  const auto evaluated = [&](Expression *e, Value *v, const char *name) {
    const unsigned long missing = Expression_MissingPieces();
    Get_ValueOfExpression(e, v);
    if (missingIn || Expression_MissingPieces() == missing) return;
    missingIn = name;
    missingName = Expression_LastMissingPiece(&missingRegion);
  };
  {
    // The initial expressions keep the run's time: the projections that
    // ask for them pass no time of their own.
    const TimeAsked asked(state, t, started);
    evaluated(pe, &pv, started ? "PressureBnd" : "PressureInit");
    evaluated(ve, &vv, started ? "VelocityBnd" : "VelocityInit");
    evaluated(de, &dv, started ? "DensityBnd" : "DensityInit");
  }
  if (missingIn && !missingPieceReported) {
    missingPieceReported = true;
    KORA::endOpenOutputLine();  // after the evaluator's word on the piece
    if (started)
      Value_ReportFailure("the piece-wise function '%s' has no piece for the boundary tag %d, at (%g, %g, %g) "
                          "at time %g",
                          missingName.c_str(), missingRegion, x(0), x(1), x(2), t);
    else
      Value_ReportFailure("the piece-wise function '%s' has no piece for the region %d, at (%g, %g, %g)",
                          missingName.c_str(), missingRegion, x(0), x(1), x(2));
    Value_NameFailure(missingIn);
  }
  // The kind of every value, at every point: a function whose kind changes
  // from point to point (a conditional with a vector on one side and a number
  // on the other) passed the check made once before the run, and its number
  // was read as a velocity, or a vector's x component as a density.
  if (!badKindReported) {
    const char *function = nullptr;
    const Value *given = nullptr;
    if (pv.Type != SCALAR) {
      function = started ? "PressureBnd" : "PressureInit";
      given = &pv;
    } else if (dv.Type != SCALAR) {
      function = started ? "DensityBnd" : "DensityInit";
      given = &dv;
    } else if (vv.Type != VECTOR) {
      function = started ? "VelocityBnd" : "VelocityInit";
      given = &vv;
    }
    if (function) {
      badKindReported = true;
      const char *kind = given->Type == SCALAR ? "a number" : given->Type == VECTOR ? "a vector" : "a tensor";
      const char *needed = given == &vv ? "a vector (Vector[u, v, w])" : "a number";
      if (started)
        Value_ReportFailure("%s at (%g, %g, %g) at time %g, where the law needs %s", kind, x(0), x(1), x(2), t,
                            needed);
      else
        Value_ReportFailure("%s at (%g, %g, %g), where the law needs %s", kind, x(0), x(1), x(2), needed);
      Value_NameFailure(function);
    }
  }
  const double p = pv.Val[0];
  const double vx = vv.Val[0], vy = vv.Val[1], vz = vv.Val[2];
  const double rho = dv.Val[0];
  // A planar gas has no z velocity. Its kinetic energy went into the energy,
  // which the two-dimensional law reads as pressure: Vector[0, 0, 1] at
  // density 1 and Gamma 1.4 made a pressure of 1 into 1.2. The component is
  // left out, with a warning.
  double vz2 = vz * vz;
  if (planar && vz != 0.0 && vv.Type == VECTOR) {
    vz2 = 0.0;
    if (!zVelocityTold) {
      zVelocityTold = true;
      std::printf("Warning: the function '%s' gives the z velocity %g at (%g, %g, %g) in a two-dimensional "
                  "run, whose gas has none: it is left out\n",
                  started ? "VelocityBnd" : "VelocityInit", vz, x(0), x(1), x(2));
    }
  }
  // A finite initial density or pressure of zero or below is no gas: the
  // steps went on with it (a negative one to the final time, status 0). The
  // first such value is reported as a failed evaluation, which stops the run
  // before its first step; values that are not finite are told apart later.
  if (!started && !badStateReported) {
    const bool badRho = std::isfinite(rho) && rho <= 0.0;
    const bool badP = std::isfinite(p) && p <= 0.0;
    if (badRho || badP) {
      badStateReported = true;
      Value_ReportFailure("%g at (%g, %g, %g), where the gas needs a positive %s", badRho ? rho : p,
                          x(0), x(1), x(2), badRho ? "density" : "pressure");
      Value_NameFailure(badRho ? "DensityInit" : "PressureInit");
    } else if (reportNotFinite(x, rho, p, vx, vy, vz, t, false)) {
      badStateReported = true;
    }
  }

  U[0] = rho;
  U[1] = rho * vx;
  U[2] = rho * vy;
  U[3] = p / (gamma - 1.0) + 0.5 * rho * (vx * vx + vy * vy + vz2);
  U[4] = rho * vz;
  // A boundary state of no gas (a finite density or pressure of zero or
  // below): the far field's Riemann solve failed and the face ran as a wall,
  // to status 0. The first one is reported as a failed evaluation, which stops
  // the run after its step; none is kept. So is the first value that is not
  // finite (a division by zero or a logarithm of zero at some boundary point).
  if (started) {
    const bool badRho = std::isfinite(rho) && rho <= 0.0;
    const bool badP = std::isfinite(p) && p <= 0.0;
    if (badRho || badP) {
      if (!badBoundaryReported) {
        badBoundaryReported = true;
        Value_ReportFailure("%g at (%g, %g, %g) at time %g, where the gas needs a positive %s", badRho ? rho : p,
                            x(0), x(1), x(2), t, badRho ? "density" : "pressure");
        Value_NameFailure(badRho ? "DensityBnd" : "PressureBnd");
      }
      return;
    }
    if (!badBoundaryReported && reportNotFinite(x, rho, p, vx, vy, vz, t, true)) {
      badBoundaryReported = true;
      return;
    }
  }
  if (!keep || Value_FailureReports() != reports) return;
  // Kept only where every piece-wise expression has a piece for the region
  // (elsewhere each evaluation says so) and nothing was reported.
  Kept k;
  for (int i = 0; i < 3; ++i) {
    k.piece[i] = -1;
    if (bnd[i]->Type != EXP_PIECEWISE) continue;
    k.piece[i] = Expression_PieceOf(bnd[i], key.region);
    if (k.piece[i] < 0) return;
  }
  std::memcpy(k.U, U, sizeof k.U);
  // Bounded: remeshed boundaries bring new points.
  if (kept.size() >= (std::size_t{1} << 16)) kept.clear();
  kept.emplace(key, k);
}

namespace {

// The evaluators live until the process ends; they are kept here so that
// they are released at exit.
std::vector<std::unique_ptr<GeneralCFDEvaluator>> &evaluators() {
  static std::vector<std::unique_ptr<GeneralCFDEvaluator>> list;
  return list;
}

// Model tags of the mesh's boundary faces (the faces of a single element).
// False when there is no mesh yet or its faces do not know their elements.
bool boundaryTags(const KORA::mMesh *mesh, int dim, std::set<int> &tags) {
  if (!mesh || dim < 1) return false;
  for (auto it = mesh->begin(dim - 1); it != mesh->end(dim - 1); ++it) {
    const KORA::mEntity *f = *it;
    const KORA::mAdjacencyContainer *up = f->getAdjacencyList(dim);
    if (!up) return false;
    if (up->size() != 1) continue;
    const KORA::gEntity *g = f->getClassification();
    tags.insert(g ? g->getId() : 0);
  }
  return true;
}

// Model tags of the mesh's elements (the regions the initial state is
// projected in). False when there is no mesh yet.
bool elementTags(const KORA::mMesh *mesh, int dim, std::set<int> &tags) {
  if (!mesh || dim < 1) return false;
  for (auto it = mesh->begin(dim); it != mesh->end(dim); ++it) {
    const KORA::gEntity *g = (*it)->getClassification();
    tags.insert(g ? g->getId() : 0);
  }
  return true;
}

// A piece-wise initial function without a piece for a region of the mesh has
// no value there: the evaluation printed "undefined in Region" without end
// and the run stopped on a density of 0 that the file never gave.
void checkInitialCovered(const std::set<int> &tags, const Expression *const (&functions)[3],
                         const char *const (&names)[3]) {
  for (int k = 0; k < 3; ++k) {
    const Expression *e = functions[k];
    if (e->Type != EXP_PIECEWISE) continue;
    std::string missing;
    for (int t : tags)
      if (Expression_PieceOf(e, t) < 0) missing += (missing.empty() ? "" : ", ") + std::to_string(t);
    if (missing.empty()) continue;
    // Region 0 is what Gmsh writes for elements outside every physical
    // group (all of them with -save_all): no number the user gave.
    const std::string none = tags.count(0) && Expression_PieceOf(e, 0) < 0
                                 ? " (region 0 is no physical group: Gmsh writes 0 for elements outside "
                                   "physical groups, and for every element with -save_all)"
                                 : "";
    throw std::string("the initial function \"") + names[k] + "\" has no piece for the region(s) " + missing +
        " of the mesh's elements; give it a piece for them, or one formula for every region (" + names[k] +
        "[] = ...;)" + none;
  }
}

// A piece of a boundary function for a tag that no boundary face carries is a
// mistake in the file (a wrong number, or the mesh of another case): it would
// silently leave the intended far-field boundaries walls.
void checkBoundaryPieces(const std::set<int> &tags, const Expression *const (&functions)[3],
                         const char *const (&names)[3]) {
  for (int k = 0; k < 3; ++k) {
    const Expression *e = functions[k];
    if (e->Type != EXP_PIECEWISE) continue;
    std::string missing;
    for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(e->Pieces, i, &piece);
      if (!tags.count(piece.Region)) missing += (missing.empty() ? "" : ", ") + std::to_string(piece.Region);
    }
    if (missing.empty()) continue;
    std::string have;
    for (int t : tags) have += (have.empty() ? "" : ", ") + std::to_string(t);
    throw std::string("the boundary function \"") + names[k] + "\" is given for the tag(s) " + missing +
        ", which no boundary face of the mesh carries; the mesh's boundary tags are: " +
        (have.empty() ? "none" : have);
  }
}

// Every far-field face takes its density and velocity from DensityBnd and
// VelocityBnd: a piece-wise one without a piece for a far-field tag has no
// value there (the run printed "undefined in Region" at every step and went
// on with whatever value the function had last). `farTags` are the tags of
// the far-field faces: PressureBnd's pieces, or every boundary tag.
void checkFarFieldCovered(const std::set<int> &farTags, const char *farFrom,
                          const Expression *const (&functions)[2], const char *const (&names)[2]) {
  for (int k = 0; k < 2; ++k) {
    const Expression *e = functions[k];
    if (e->Type != EXP_PIECEWISE) continue;
    std::set<int> given;
    for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(e->Pieces, i, &piece);
      given.insert(piece.Region);
    }
    std::string missing;
    for (int t : farTags)
      if (!given.count(t)) missing += (missing.empty() ? "" : ", ") + std::to_string(t);
    if (missing.empty()) continue;
    throw std::string("the boundary function \"") + names[k] + "\" has no piece for the far-field tag(s) " +
        missing + " (" + farFrom + "); give it a piece for them, or one formula for every tag (" +
        names[k] + "[] = ...;)";
  }
}

// A piece of DensityBnd or VelocityBnd for a tag that PressureBnd's pieces
// leave out is never read: that tag is a wall. The file most likely meant it
// as far field and left it out of PressureBnd; the run went on with a wall
// there without a word. It still does (the pieces of PressureBnd decide), but
// says so.
void warnUnreadPieces(const std::set<int> &farTags, const Expression *const (&functions)[2],
                      const char *const (&names)[2]) {
  for (int k = 0; k < 2; ++k) {
    const Expression *e = functions[k];
    if (e->Type != EXP_PIECEWISE) continue;
    std::string unread;
    for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(e->Pieces, i, &piece);
      if (!farTags.count(piece.Region)) unread += (unread.empty() ? "" : ", ") + std::to_string(piece.Region);
    }
    if (unread.empty()) continue;
    std::printf("Warning: the boundary function \"%s\" has a piece for the tag(s) %s, which PressureBnd's "
                "pieces leave out: those boundaries are walls and the piece is not read (give PressureBnd a "
                "piece for them to make them far field)\n",
                names[k], unread.c_str());
  }
}

// The law reads the first component of the density and pressure functions
// and the three of the velocity functions: a velocity written as a number
// (VelocityInit[] = 0.5) was read as (0.5, 0, 0) and a density written as a
// vector as its x component, without a word. Each function is evaluated once
// before the run in each region it serves (a piece-wise one in the region of
// each of its pieces, one formula in each of `regions`; none known: where the
// state is) and the kind of its value checked. A piece-wise function that a
// formula calls takes the piece of that region, as in the run (asked at
// region 0, it had none, and a valid file was refused); an evaluation that
// met one without a piece there (a branch the run may not take in that
// region) tells nothing and is passed over, silently: the run itself stops
// where it happens. The pieces the functions last took are left as they were.
void checkValueKind(Expression *e, const char *name, int kind, const std::set<int> &regions) {
  SimulationState &state = GlobalParamManager::Instance()->parameters->state;
  std::vector<int> where;
  if (e->Type == EXP_PIECEWISE) {
    for (int i = 0; i < List_Nbr(e->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(e->Pieces, i, &piece);
      where.push_back(piece.Region);
    }
  } else {
    where.assign(regions.begin(), regions.end());
    if (where.empty()) where.push_back(state.region);
  }
  struct Last {
    Expression *e;
    int region, piece;
  };
  std::vector<Last> last;
  List_T *list = Problem_S.Expressions;
  for (int i = 0; i < List_Nbr(list); ++i) {
    auto *f = static_cast<Expression *>(List_Pointer(list, i));
    if (f->Type == EXP_PIECEWISE) last.push_back({f, f->LastRegion, f->LastPiece});
  }
  const int region = state.region;
  const bool quiet = Expression_QuietMissingPieces(true);
  const auto restore = [&] {
    Expression_QuietMissingPieces(quiet);
    state.region = region;
    for (const Last &l : last) {
      l.e->LastRegion = l.region;
      l.e->LastPiece = l.piece;
    }
  };
  std::string failure;
  Take_EvaluationFailure(failure);  // only what these evaluations report counts
  for (int r : where) {
    state.region = r;
    Value v = VALUE_ZERO;
    const unsigned long missing = Expression_MissingPieces();
    Get_ValueOfExpression(e, &v);
    // A formula the evaluator gave up gives no value of any kind.
    if (Take_EvaluationFailure(failure)) {
      restore();
      throw std::string("the function \"") + name + "\" could not be evaluated (" + failure + ")";
    }
    if (Expression_MissingPieces() != missing || v.Type == kind) continue;
    restore();
    const char *given = v.Type == SCALAR ? "a number" : v.Type == VECTOR ? "a vector" : "a tensor";
    throw std::string("the function \"") + name + "\" gives " + given + " where the law needs " +
        (kind == VECTOR ? "a vector (Vector[u, v, w])" : "a number");
  }
  restore();
}

// A function of the file whose name differs from a missing one of the law's
// only in case, or by a letter or two ("Densityinit", "PresureBnd"): the law
// said only that its function was not defined, and the user looked for the
// fault elsewhere. Empty when there is none.
template <class Slots>
std::string resemblingFunction(List_T *list, const char *missing, const Slots &slots) {
  const auto lowered = [](std::string text) {
    for (char &ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  };
  const std::string want = missing;
  std::string near;
  for (int i = 0; i < List_Nbr(list); ++i) {
    const auto *e = static_cast<const Expression *>(List_Pointer(list, i));
    if (!e->Name) continue;
    const std::string name = e->Name;
    bool lawsOwn = false;  // a name the law reads is no misspelling
    for (const auto &s : slots) lawsOwn = lawsOwn || name == s.name;
    if (lawsOwn) continue;
    if (lowered(name) == lowered(want))
      return " (the file defines \"" + name + "\": names are case-sensitive)";
    if (near.empty() && editDistance(name, want, 2) <= 2) near = name;
  }
  if (near.empty()) return "";
  return " (the file defines \"" + near + "\", which the law does not read: is it meant?)";
}

}  // namespace

ConservationLaw *createGeneralLaw() {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  const int dim = ctx->dim;
  const GeneralParameters &general = ctx->parameters->general;

  auto ev = std::make_unique<GeneralCFDEvaluator>();
  struct Slot {
    const char *name;
    Expression **field;
  };
  const Slot slots[6] = {{"PressureInit", &ev->pressureInit}, {"DensityInit", &ev->densityInit},
                         {"VelocityInit", &ev->velocityInit}, {"PressureBnd", &ev->pressureBnd},
                         {"DensityBnd", &ev->densityBnd},     {"VelocityBnd", &ev->velocityBnd}};

  List_T *list = Problem_S.Expressions;
  const int n = List_Nbr(list);
  for (int i = 0; i < n; ++i) {
    auto *e = static_cast<Expression *>(List_Pointer(list, i));
    if (!e->Name) continue;
    for (const Slot &s : slots)
      if (std::strcmp(e->Name, s.name) == 0) *s.field = e;  // the last occurrence wins
  }
  for (const Slot &s : slots)
    if (!*s.field)
      throw std::string("the expression-built law needs the expression \"") + s.name +
          "\", which is not defined" + resemblingFunction(list, s.name, slots);

  // The regions each function serves: the element regions for the initial
  // ones; for the boundary ones the far-field tags (PressureBnd's pieces, or
  // every boundary tag when it is one formula).
  std::set<int> regions;
  const bool regionsKnown = elementTags(ctx->mesh, dim, regions);
  std::set<int> meshTags;
  const bool tagsKnown = boundaryTags(ctx->mesh, dim, meshTags);
  std::set<int> servedTags;
  if (ev->pressureBnd->Type == EXP_PIECEWISE) {
    for (int i = 0; i < List_Nbr(ev->pressureBnd->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(ev->pressureBnd->Pieces, i, &piece);
      servedTags.insert(piece.Region);
    }
  } else if (tagsKnown) {
    servedTags = meshTags;
  }
  for (const Slot &s : slots) {
    const bool boundary = std::strstr(s.name, "Bnd") != nullptr;
    checkValueKind(*s.field, s.name, std::strncmp(s.name, "Velocity", 8) == 0 ? VECTOR : SCALAR,
                   boundary ? servedTags : regions);
  }

  // The energy is p / (Gamma - 1) + kinetic energy: Gamma = 1 gives no
  // finite state, and below 1 a negative internal energy, a gas that does
  // not exist (the run went on without a word).
  if (!(general.gamma > 1.0)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", general.gamma);
    throw std::string("the ratio of specific heats Gamma must be above 1 (got ") + text + ")";
  }
  ev->gamma = general.gamma;
  ev->planar = dim != 3;

  if (regionsKnown)
    checkInitialCovered(regions, {ev->densityInit, ev->pressureInit, ev->velocityInit},
                        {"DensityInit", "PressureInit", "VelocityInit"});

  std::map<int, bc> bcs;
  Expression *pb = ev->pressureBnd;
  if (pb->Type == EXP_PIECEWISE) {
    const int np = List_Nbr(pb->Pieces);
    // No piece ("PressureBnd[Region[{}]]"): no far-field boundary, every
    // boundary face is a wall. The law takes an empty table for far field
    // everywhere, so the walls are listed.
    if (np == 0) {
      if (tagsKnown)
        for (int t : meshTags) bcs.emplace(t, bc(1));
      else
        bcs.emplace(INT_MIN, bc(1));  // a tag no face carries: every face a wall
    }
    std::printf("external field defined on %d model entities [", np);
    for (int i = 0; i < np; ++i) {
      ExpressionPerRegion piece;
      List_Read(pb->Pieces, i, &piece);
      bcs.emplace(piece.Region, bc(4));  // a region listed twice keeps its first entry
      std::printf("%d ", piece.Region);
    }
    std::printf("]\n");
  } else {
    std::printf("external field defined everywhere !!\n");
  }
  if (tagsKnown)
    checkBoundaryPieces(meshTags, {ev->pressureBnd, ev->densityBnd, ev->velocityBnd},
                        {"PressureBnd", "DensityBnd", "VelocityBnd"});
  if (pb->Type == EXP_PIECEWISE) {
    std::set<int> farTags;
    for (int i = 0; i < List_Nbr(pb->Pieces); ++i) {
      ExpressionPerRegion piece;
      List_Read(pb->Pieces, i, &piece);
      farTags.insert(piece.Region);
    }
    checkFarFieldCovered(farTags, "the tags of PressureBnd's pieces", {ev->densityBnd, ev->velocityBnd},
                         {"DensityBnd", "VelocityBnd"});
    // With the mesh's tags known, a piece for a tag of no boundary face was
    // refused above: the pieces left are walls' tags.
    if (tagsKnown) warnUnreadPieces(farTags, {ev->densityBnd, ev->velocityBnd}, {"DensityBnd", "VelocityBnd"});
  } else if (tagsKnown) {
    checkFarFieldCovered(meshTags, "PressureBnd is one formula: every boundary tag is far field",
                         {ev->densityBnd, ev->velocityBnd}, {"DensityBnd", "VelocityBnd"});
  }

  ev->decideKept();
  GeneralCFDEvaluator *far = ev.get();
  evaluators().push_back(std::move(ev));
  const bool gravity = general.gravity != 0;
  if (dim == 3)
    return new Euler3d(false, bcs, far, gravity, general.gamma, 287.0, nullptr, nullptr);
  return new Euler2dExactRiemann(false, bcs, far, gravity, general.axi != 0, general.gamma,
                                 2012.0 / 7.0, 2, nullptr, nullptr);
}
