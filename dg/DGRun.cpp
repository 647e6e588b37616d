// The main time loop of the analysis with its progress report and step log.

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include "ConservationLaw.h"
#include "DGAnalysis.h"
#include "DGCell.h"
#include "Mapping.h"
#include "DGErrorEstimator.h"
#include "DGParameters.h"
#include "ExpText.h"
#include "Expression.h"
#include "FieldEvaluator.h"
#include "FunctionSpace.h"
#include "GlobalParamManager.h"
#include "ParUtil.h"
#include "RepeatedMessage.h"
#include "RunGuards.h"
#include "RunHooks.h"
#include "RunInterrupt.h"
#include "ScheduleTime.h"
#include "mBlockPool.h"

namespace {

// Processor time of the process in seconds. std::clock() counts in a 64-bit
// clock_t at CLOCKS_PER_SEC ticks a second (10^6 with glibc).
double processorSeconds() {
  const std::clock_t c = std::clock();
  if (c == static_cast<std::clock_t>(-1)) return 0.0;
  return static_cast<double>(c) / static_cast<double>(CLOCKS_PER_SEC);
}

// The two log files of a run. A log that cannot be written ends the run:
// a run whose record is lost must not look like a success.
struct RunLogs {
  std::string dgLog;
  std::string loadLog;

  // A fresh start's DG.log is begun anew with its first line (or at the end
  // of a run that makes no step): a run stopped before that, by a setting
  // its first step refuses, leaves the log of an earlier run as it was.
  bool beginAnew = false;

  explicit RunLogs(const std::string &dir)
      : dgLog(dir + "/DG.log"), loadLog(dir + "/load.log") {}

  [[noreturn]] static void cannotWrite(const std::string &path, int error) {
    throw std::string("cannot write the log file ") + path + ": " + std::strerror(error);
  }

  // Closes f, which holds what was written to path; a write error seen by
  // the stream or by the close ends the run.
  static void close(std::FILE *f, const std::string &path) {
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    if (std::fclose(f) != 0) cannotWrite(path, errno);
    if (failed) cannotWrite(path, error != 0 ? error : EIO);
  }

  // What the log held up to the checkpoint: its last line's iteration and
  // time text; `found` is false when there is no log.
  struct Kept {
    bool found = false;
    int lastIteration = -1;
    std::string lastTime;
  };

  // A restart from the checkpoint after iteration `iteration` - 1: the
  // lines of later iterations (a stopped run's, written after the
  // checkpoint) are written again by this run, so they go.
  static Kept keepUpTo(const std::string &path, int iteration) {
    Kept held;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
      if (errno == ENOENT) return held;
      cannotWrite(path, errno);
    }
    held.found = true;
    long long kept = 0, at = 0;
    std::string line;
    bool cut = false;
    for (int c; !cut && (c = std::fgetc(f)) != EOF;) {
      line.push_back(static_cast<char>(c));
      ++at;
      if (c != '\n') continue;
      long long dofs = 0;
      int iter = 0;
      char step[32], time[32];
      const int read = std::sscanf(line.c_str(), "%lld %d %31s %31s", &dofs, &iter, step, time);
      if (read >= 2 && iter > iteration) {
        cut = true;
      } else {
        kept = at;
        if (read >= 2) {
          held.lastIteration = iter;
          held.lastTime = read == 4 ? time : "";
        }
      }
      line.clear();
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) cannotWrite(path, EIO);
    // A last line without its end is cut too.
    if ((cut || !line.empty()) && ::truncate(path.c_str(), static_cast<off_t>(kept)) != 0)
      cannotWrite(path, errno);
    return held;
  }

  // Creates the file empty (or empties it).
  static void truncate(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) cannotWrite(path, errno);
    close(f, path);
  }

  // Opens the file to append, creating it, and writes nothing: a log that
  // cannot be written is found before the run, its lines kept.
  static void touch(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "a");
    if (!f) cannotWrite(path, errno);
    close(f, path);
  }

  void beginIfAnew() {
    if (!beginAnew) return;
    truncate(dgLog);
    beginAnew = false;
  }
};

// The figures of one iteration's report.
struct StepFigures {
  long long dofs;
  double gain;
  double total;  // processor time since the head of run
  double step;   // processor time of the iteration
  double span;   // the same measured from the two absolute readings
};

void report(RunLogs &logs, const DGParameters &p, const StepFigures &f) {
  const double residual = std::sqrt(p.state.resid) * p.time.dt;
  const double ratio = f.step / f.span;
  const double estimate = (p.time.tend - p.state.t) * f.step / p.time.dt;
  KORA::ParUtil *par = KORA::ParUtil::Instance();
  // The step's messages held back are counted before its line.
  KORA::RepeatedMessage::summarise();
  // Both lines' numbers as "%12.5E", made without printf's conversion (a
  // good part of a small mesh's step).
  char n[9][probe::kExpTextRoom + 1];
  const double figures[9] = {p.time.dt, p.state.t, residual, p.state.cputime, f.step, f.gain, p.state.gain,
                             ratio, par->getReportTime()};
  for (int i = 0; i < 9; ++i) *probe::putExp(n[i], figures[i]) = '\0';
  par->Msg(KORA::ParUtil::INFO, "%lld iter %6d dt %s T %s ||rhs|| =  %s cpu %s cpu(ts) = %s %s %s %s %s\n", f.dofs,
           p.state.iter, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8]);
  logs.beginIfAnew();
  // A line that cannot be written whole (a full disk), or is interrupted,
  // goes: the log keeps whole lines.
  interrupt::PendingFile pending(logs.dgLog, interrupt::PendingFile::Append);
  std::FILE *log = std::fopen(logs.dgLog.c_str(), "a");
  if (!log) RunLogs::cannotWrite(logs.dgLog, errno);
  errno = 0;
  char e[2][probe::kExpTextRoom + 1];
  *probe::putExp(e[0], estimate) = '\0';
  *probe::putExp(e[1], f.span) = '\0';
  std::fprintf(log, "%lld %6d %s %s %s %s %s %s %s %s %s\n", f.dofs, p.state.iter, n[0], n[1], n[2], n[3], n[4],
               e[0], n[5], n[6], e[1]);
  try {
    RunLogs::close(log, logs.dgLog);
  } catch (...) {
    pending.revert();
    throw;
  }
}

// The CFL numbers above this bound are refused: an explicit step is stable
// only for numbers of order one, and a larger one lets the goal step through
// unchecked.
constexpr double kMaxCfl = 10.0;

// The first cell whose current coefficients are not all finite, or null.
// It reads every cell after every step: the coefficients kept at hand
// (coef0 is dofs->levels[0]), the cells asked for a few ahead, and per cell
// one test of the sum of the values times zero (zero when all are finite,
// not a number when one is not) in place of a test per value.
const DGCell *firstNonFiniteCell(const DGCellList &cells) {
  const std::size_t count = cells.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + 8 < count) __builtin_prefetch(&cells[k + 8]->coef0);
    if (k + 4 < count) {
      const DGCell *a = cells[k + 4];
      const int m = a->nbFcts * a->nbFieldCount;
      for (int i = 0; i < m; i += 8) __builtin_prefetch(a->coef0 + i);
    }
    if (!coefficientsFinite(cells[k])) return cells[k];
  }
  return nullptr;
}

// The largest wave speed of the active cells' means, and the cell that has
// it (the first non-finite one, if any).
double largestMeanWaveSpeed(const DGCellList &cells, const DGCell **where) {
  double largest = 0.0;
  for (const DGCell *c : cells) {
    if (!c->active) continue;
    const double s = c->meanWaveSpeed();
    if (!(s <= largest)) {
      largest = s;
      if (where) *where = c;
      if (std::isnan(s)) break;
    }
  }
  return largest;
}

// The largest magnitude of the first coefficients (the cell means' own
// coefficients) of the active cells over every field, and the cell that
// has it (the first non-finite one, if any).
double largestMeanMagnitude(const DGCellList &cells, const DGCell **where) {
  double largest = 0.0;
  for (const DGCell *c : cells) {
    if (!c->active) continue;
    for (int f = 0; f < c->nbFieldCount; ++f) {
      const double m = std::fabs(c->theMean(f));
      if (!(m <= largest)) {
        largest = m;
        if (where) *where = c;
        if (std::isnan(m)) return m;
      }
    }
  }
  return largest;
}

// A sound run's means stay within a modest factor of the largest of its
// start (a law without sources keeps them within its initial and boundary
// states, and overshoots at jumps add a fraction). Grown a million million
// times, they are those of an unstable scheme: a law whose wave speeds do not
// follow the state (linear advection and diffusion) keeps its step while the
// solution grows. A start at rest (all zero) takes its reference after the
// first step that changes it.
constexpr double kMeanGrowthLimit = 1e12;

// The first active cell whose mean is no state of the law with its first
// field (a gas's density) below zero beyond round-off of the largest mean:
// an unstable step drives means there, and the law's repairs act on point
// states, not on the means. Laws that accept every state never name one.
const DGCell *negativeFirstMean(const DGCellList &cells, const ConservationLaw &law, double largest) {
  const int n = std::min(law.nbFields(), ConservationLaw::kMaxFields);
  double U[ConservationLaw::kMaxFields] = {};
  for (const DGCell *c : cells) {
    if (!c->active || c->nbFieldCount < n) continue;
    for (int f = 0; f < n; ++f) U[f] = c->theMean(f);
    if (U[0] < -1e-10 * largest && !law.isPhysical(U)) return c;
  }
  return nullptr;
}

// "(x, y, z)": the centre of the cell's element, for messages.
std::string cellCentreText(const DGCell *cell);

// A macro step below this share of the largest one the run took has the
// wave speeds looked at (mesh refinement, a finer level or a higher order
// shrink the step too: the speeds tell them from a collapse).
constexpr double kStepDropToCheck = 1e-3;
// The wave speeds of a sound run stay within a modest factor of those of its
// start (shocks and rarefactions reach no speed far above the states they
// join). A speed grown ten thousand times (the energy per unit mass a
// hundred million times) is the state the scheme gives where the density
// fell towards round-off, near a vacuum: a sound speed from a round-off
// density that drives the stable step down by as much and leaves the run
// crawling.
constexpr double kSpeedGrowthLimit = 1e4;
// Steps in a row with both before the run is stopped: a solution that blows
// up goes on to a step that no longer advances the time within far fewer,
// and is stopped there with what that tells; a vacuum holds its step.
constexpr int kCollapsedStepsToStop = 200;

std::string numberText(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.5E", x);
  return text;
}

std::string cellCentreText(const DGCell *cell) {
  double x = 0.0, y = 0.0, z = 0.0;
  if (cell) {
    double u, v, w;
    cell->mapping->COG(u, v, w);
    cell->mapping->eval(u, v, w, x, y, z);
  }
  return "(" + numberText(x) + ", " + numberText(y) + ", " + numberText(z) + ")";
}

// The run parameters that no step can work with.
void checkRunParameters(const DGParameters &p) {
  const double cfl = p.time.cflMax;
  if (!(cfl > 0.0 && cfl <= kMaxCfl))
    throw std::string("time loop: the CFL number must be positive and at most 10 (got ") +
        numberText(cfl) + ")";
  if (std::isnan(p.time.tend)) throw std::string("time loop: the final time is not a number");
  // The steps' own checks, made before the logs of an earlier run in the
  // folder are begun anew: refused here, they are left as they were.
  requireFinitePositive(p.time.dtRef, "goal time step");
  if (p.time.mode == 1) requireLevels(p.time.nbSub);
  // No macro step is longer than the goal step times the sub-steps of the
  // levels: a goal step so small (1e-320, say) that the iteration counter
  // would overflow before the final time is a run that never ends.
  const double goal = p.time.dtRef;
  const int nbSub = p.time.nbSub;
  const double longest = goal * (nbSub >= 1 && nbSub <= 31 ? std::ldexp(1.0, nbSub - 1) : 1.0);
  const double left = p.time.tend - p.state.t;
  if (goal > 0.0 && left > 0.0 && left / longest > static_cast<double>(INT_MAX))
    throw std::string("time loop: the goal time step ") + numberText(goal) +
        " is too small to reach the final time " + numberText(p.time.tend) + " from time " +
        numberText(p.state.t) + " within " + std::to_string(INT_MAX) +
        " iterations (the goal time step, -goaldt or GoalTimeStep, bounds every step; it is 1000 "
        "unless given)";
}

// A function of the parameter file that could not be evaluated as written
// went on with 0 or a part of a value where its value was wanted (an initial
// or boundary state, a sensor's quantity): the run stops there. The message
// names the iteration of the time loop when there is one.
void stopOnFailedEvaluation(int iteration = -1) {
  std::string what;
  if (!Take_EvaluationFailure(what)) return;
  std::string text = "a function of the parameter file could not be evaluated (" + what +
                     "): the run stops rather than go on with a value the formula does not give";
  if (iteration >= 0) text = "time loop, iteration " + std::to_string(iteration) + ": " + text;
  throw text;
}

// One more hierarchical adaptation made: its count (href.nbDone, which
// ".dgrc" may start anywhere from 0) goes up by one, and stops the run at the
// largest int rather than wrap to a negative count (due at every step).
void countAdaptation(int &nbDone) {
  if (nbDone == INT_MAX)
    throw std::string("the count of adaptations (href.nbDone) reached its limit, ") +
        std::to_string(INT_MAX);
  ++nbDone;
}

}  // namespace

std::string recoveryFileName(const std::string &directory, int iteration) {
  return directory + "/dg-recov-" + std::to_string(iteration) + ".dat";
}

RunGuards &runGuards() {
  static RunGuards guards;
  return guards;
}

void DGAnalysis::run(const RunHooks &hooks) {
  GlobalParamManager *ctx = GlobalParamManager::Instance();
  DGParameters *p = ctx->parameters;
  KORA::ParUtil *par = KORA::ParUtil::Instance();

  RunLogs logs(p->general.chunkSpace);
  // The log's processor time counts from the head of the whole run: a
  // restart goes on from the time its recovery file holds, so that the column
  // keeps rising across a chain of restarts and ends at the job's total.
  const double restored = p->general.restart != 0 && std::isfinite(p->state.cputime) && p->state.cputime > 0.0
                              ? p->state.cputime
                              : 0.0;
  const double s0 = processorSeconds() - restored;
  // A message of a face, point or cell prints once a step, then is counted
  // (a physical limiter whose bounds a scalar law's solution leaves printed
  // one line per face of every step).
  const KORA::RepeatedMessage::Gathering gathering;
  // Only what this run evaluates counts.
  std::string earlier;
  Take_EvaluationFailure(earlier);

  if (p->general.restart == 0) {
    // A negative order would make no cells at all (init's "faces only" mode).
    if (p->general.order < 0)
      throw std::string("polynomial order ") + std::to_string(p->general.order) +
          " is not available (orders from 0)";
    init(p->general.order, 1);
    const FieldEvaluator *initial = ctx->law ? ctx->law->getFarField() : nullptr;
    if (p->href.doWe && initial && initial->order() != 0) {
      const int m = p->href.maxLevelOfRefinement;
      for (int i = 1; i <= m; ++i) {
        par->Msg(KORA::ParUtil::INFO, "Initial mesh refinement ...\n");
        par->Barrier(__LINE__, "DGAnalysis");
        p->href.maxLevelOfRefinement = i;
        adaptH_newVersion(1);
      }
      p->href.maxLevelOfRefinement = m;
      countAdaptation(p->href.nbDone);
    } else if (p->pref.doWe) {
      adaptP();
    }
  } else {
    gatherCells();
    // The restored run's set-up ends here (the fresh run's in init).
    KORA::largeSetUpDone();
    // The cells come back at the orders their records hold. Cells of one
    // order other than the run's are a restart with another run's options,
    // refused rather than run at an order the user did not ask for (a file
    // of p-adapted cells, of several orders, goes on as it is).
    if (!p->pref.doWe && !cells.empty()) {
      const int stored = cells.front()->getFunctionSpace()->order();
      bool one = true;
      for (const DGCell *c : cells) one = one && c->getFunctionSpace()->order() == stored;
      if (one && stored != p->general.order)
        throw std::string("the recovery file holds cells of order ") + std::to_string(stored) +
            " but the run asks for order " + std::to_string(p->general.order) +
            " (option -order): give the order of the run it continues";
    }
    if (p->href.doWe && restoredAdaptations >= 0) {
      p->href.nbDone = restoredAdaptations;
    } else if (p->href.doWe) {
      // The next scheduled adaptation is the first multiple of the period
      // above the restored time; a period that gives no finite quotient
      // within int range leaves the schedule as configured.
      const double q = p->state.t / p->href.samplePeriod;
      if (std::isfinite(q) && std::fabs(q) < 2.0e9) {
        p->href.nbDone = static_cast<int>(q) + 1;
      } else if (recordedAdaptations >= 0) {
        // No schedule to follow from the time (a period of 0, or one so
        // short that every step is due): the count goes on from the
        // adaptations the run had made, so that the snapshots it wrote
        // before the checkpoint keep their numbers.
        p->href.nbDone = recordedAdaptations;
      } else if (p->href.nbDone < 1) {
        // Count 0 names the adaptations before the run (refined-0.msh): an
        // adaptation of the time loop is at least the first.
        p->href.nbDone = 1;
      }
    }
  }

  stopOnFailedEvaluation();
  checkRunParameters(*p);
  if (p->general.restart != 0 && !(p->state.t < p->time.tend)) {
    // A restart has nothing to compute: before the restored time it could
    // only go backwards, which no step does; at it, the earlier run has
    // written what this one could.
    if (p->state.t > p->time.tend)
      throw std::string("the final time ") + numberText(p->time.tend) +
          " (option -tend, Tend in a parameter file) lies before the time " +
          numberText(p->state.t) + " of the recovery file; give a final time after it";
    par->Msg(KORA::ParUtil::INFO,
             "Warning: the recovery file is at the final time %s already: no step to make\n",
             numberText(p->time.tend).c_str());
  }
  if (cells.empty()) throw std::string("time loop: the mesh holds no cell to compute on");
  if (firstNonFiniteCell(cells))
    throw std::string(p->general.restart == 0 ? "time loop: the initial solution is not finite"
                                               : "time loop: the restored solution is not finite");
  // The logs of an earlier run in the folder change only now: a run refused
  // before its first step leaves them as they were.
  if (p->general.restart == 0) {
    RunLogs::touch(logs.dgLog);
    logs.beginAnew = true;
    RunLogs::truncate(logs.loadLog);
  } else if (p->state.t < p->time.tend) {
    // A log that does not reach the checkpoint, or whose line there is at
    // another time (an earlier run's log, or one cut short), would go on
    // with a gap or with another run's lines: said, as for the sensors' files.
    const RunLogs::Kept held = RunLogs::keepUpTo(logs.dgLog, p->state.iter);
    if (held.found) {
      char text[probe::kExpTextRoom + 1];
      *probe::putExp(text, p->state.t) = '\0';
      const char *t = text + std::strspn(text, " ");
      if (held.lastIteration < p->state.iter) {
        par->Msg(KORA::ParUtil::INFO,
                 "Warning: the log %s has no line of the checkpoint's iteration %d (%s): the lines of "
                 "the iterations before it are not those of the run it continues; it is continued as it "
                 "is\n",
                 logs.dgLog.c_str(), p->state.iter,
                 held.lastIteration < 0 ? "it holds none"
                                        : ("its last is of iteration " + std::to_string(held.lastIteration)).c_str());
      } else if (held.lastTime != t) {
        par->Msg(KORA::ParUtil::INFO,
                 "Warning: the log %s shows time %s at the checkpoint's iteration %d, the checkpoint is at "
                 "time %s: its lines are another run's; it is continued as it is\n",
                 logs.dgLog.c_str(), held.lastTime.c_str(), p->state.iter, t);
      }
    }
  }
  levelSequence.clear();
  int count = 0;
  computeSequense(levelSequence, p->time.nbSub, count);
  KORA::RepeatedMessage::summarise();
  par->Msg(KORA::ParUtil::INFO, "DG running ...\n");
  long long dofs = nbrDofs();
  p->state.started = 1;

  // The solution of the start time is offered before the first step: the
  // step's first pass would give the sensors the solution after the step
  // under the start time (a view of t = 0 showing the first step's work).
  // The run that wrote a recovery file offered its solution at the restored
  // time just before writing it: sensors of a restart that begin anew (no
  // record of them beside the recovery file) take that sample as the
  // uninterrupted run did; sensors continued from their record have taken it
  // already and pass. A fresh run offers its initial field even when it ends
  // where it starts (a final time of 0: the views of the initial field alone).
  if (p->state.t < p->time.tend || p->general.restart == 0) {
    if (hooks.offerSolution) hooks.offerSolution(p->state.iter);
    evalTrackers(p->state.iter);
    stopOnFailedEvaluation();
  }

  // The steps leave coefficient level 2 out while the run's estimator reads
  // none of it (the one reader besides the conformal recovery, which makes
  // its own); whatever calls the residual after the run makes it again.
  struct CorrectionReaders {
    bool &unread;
    ~CorrectionReaders() { unread = false; }
  } correctionReaders{correctionUnread};

  bool firstStep = true;
  // The largest wave speed at the start and the largest macro step so far,
  // against which a collapse of the stable step is told (see the loop).
  // The largest mean of the start, against which a blow-up is told (see the
  // loop): 0 until the solution is not all zero. A restart takes all of
  // them from the run it continues, when its checkpoint recorded them.
  RunGuards &guards = runGuards();
  struct Forget {
    RunGuards &guards;
    ~Forget() { guards.known = false; }
  } forget{guards};
  if (!guards.known) {
    guards.startSpeed = p->state.t < p->time.tend ? largestMeanWaveSpeed(cells, nullptr) : 0.0;
    guards.largestStep = 0.0;
    guards.collapsedSteps = 0;
    guards.startMagnitude = p->state.t < p->time.tend ? largestMeanMagnitude(cells, nullptr) : 0.0;
    guards.known = true;
  }
  const double startSpeed = guards.startSpeed;
  double &largestStep = guards.largestStep;
  int &collapsedSteps = guards.collapsedSteps;
  double &startMagnitude = guards.startMagnitude;
  while (p->state.t < p->time.tend) {
    const double s1 = processorSeconds();
    double gain = 1.0, dt = 0.0;
    double resid = 0.0;
    correctionUnread = !(ctx->estimator && ctx->estimator->readsCorrectedGradients());
    try {
      stepLeftFinite = false;
      if (p->time.mode == 1) {
        resid = localTimeStepping(gain, dt);
      } else {
        resid = localTimeStepping_Version2(gain, dt);
      }
      // Before the checks of the step's figures: a boundary function that
      // went on with 0 is the cause of what they would find.
      stopOnFailedEvaluation();
      if (!std::isfinite(dt) || dt <= 0.0)
        throw std::string("the macro time step is not finite and positive (") + numberText(dt) +
            ")";
      // A step too small to change the time would repeat forever (a solution
      // that blew up drives the stable step towards zero). The last step,
      // which ends at the final time, changes it.
      if (dt < p->time.tend - p->state.t && p->state.t + dt == p->state.t)
        throw std::string("the macro time step no longer advances the time (") + numberText(dt) +
            " at time " + numberText(p->state.t) +
            "): the stable step collapsed, as it does when the solution blows up (a CFL number " +
            "too large for the mesh and order: -cfl, CFL_Limit, is " + numberText(p->time.cflMax) +
            ") or a density falls towards zero";
      // Nor can a run end whose first step would need more iterations than
      // the counter holds (a CFL number of 1e-320, a start far before the
      // final time): it would run for days before the counter stops it. (A
      // solution that collapses later is stopped by the tests around.)
      if (firstStep && dt < p->time.tend - p->state.t &&
          (p->time.tend - p->state.t) / dt > static_cast<double>(INT_MAX))
        throw std::string("the macro time step ") + numberText(dt) + " at time " +
            numberText(p->state.t) + " would need more than " + std::to_string(INT_MAX) +
            " further iterations to reach the final time " + numberText(p->time.tend);
      firstStep = false;
      // A stable step fallen by orders of magnitude, with a wave speed grown
      // far beyond any of the start, does not come back: the run would crawl
      // for ever. (A step of its own through its last sliver is left alone.)
      largestStep = std::max(largestStep, dt);
      bool collapsed = false;
      if (dt < kStepDropToCheck * largestStep && dt < p->time.tend - p->state.t && startSpeed > 0.0 &&
          std::isfinite(startSpeed)) {
        const DGCell *where = nullptr;
        const double speed = largestMeanWaveSpeed(cells, &where);
        collapsed = !(speed <= kSpeedGrowthLimit * startSpeed);
        if (collapsed && ++collapsedSteps >= kCollapsedStepsToStop) {
          throw std::string("the stable step collapsed to ") + numberText(dt) + " at time " +
              numberText(p->state.t) + " (the largest step was " + numberText(largestStep) +
              "): the largest wave speed of the cell means grew from " + numberText(startSpeed) +
              " at the start to " + numberText(speed) + ", in the cell at " + cellCentreText(where) +
              ": the state of a density fallen towards zero (a vacuum opening) or of a solution " +
              "that blows up, which the scheme does not recover from (" +
              std::to_string(kCollapsedStepsToStop) + " steps in a row)";
        }
      }
      if (!collapsed) collapsedSteps = 0;
      // A solution that is no longer finite cannot recover: stop before it
      // reaches the sensors and the recovery file. (A step of one level that
      // found every cell's new coefficients finite in its update, and again
      // after its limiter, checked.)
      if (!stepLeftFinite && firstNonFiniteCell(cells))
        throw std::string("the solution is not finite after the step from time ") +
            numberText(p->state.t);
      // The reference of the blow-up test at the end (below) of a run
      // that starts at rest: the first state that is not all zero.
      if (!(startMagnitude > 0.0)) startMagnitude = largestMeanMagnitude(cells, nullptr);
      if (p->state.iter == INT_MAX) throw std::string("the iteration counter reached its limit");
    } catch (const std::string &what) {
      // A boundary function that gave no finite state (a pressure of 1/0 at
      // some time) makes the stable step 0 before the step is taken: the
      // function is the cause, and the run names it, not the step.
      std::string cause = what;
      try {
        stopOnFailedEvaluation();
      } catch (const std::string &failed) {
        cause = failed;
      }
      throw std::string("time loop, iteration ") + std::to_string(p->state.iter) + ": " + cause;
    }
    p->state.resid = resid;
    // The residual norm sums squares: it overflows once the solution passes
    // about 1e154, long before a coefficient does (which stops the run at
    // once). Such a solution has blown up: stop now rather than step on,
    // growing, to the final time (an unstable linear law can take millions
    // of steps to get there).
    if (!std::isfinite(resid))
      throw std::string("time loop, iteration ") + std::to_string(p->state.iter) +
          ": the residual norm is not finite after the step from time " + numberText(p->state.t) +
          ": the solution blew up (a CFL number too large for the mesh and order: -cfl, CFL_Limit, is " +
          numberText(p->time.cflMax) + ")";

    // Adaptation k is due once the time at the start of the step lies past
    // k periods, as the exact values would: steps dividing the period sum to
    // a little above a multiple of it as often as below (ten steps of 1e-4
    // make 0.0010000000000000002), and such a time is the multiple itself.
    if (p->href.doWe &&
        schedule::passed(static_cast<double>(p->href.nbDone) * p->href.samplePeriod, p->state.t,
                         schedule::timeLag(static_cast<double>(p->state.iter), p->state.t, dt))) {
      par->Msg(KORA::ParUtil::INFO, "Doing Mesh Adaptation (%d) ...\n", p->href.nbDone);
      adaptH_newVersion(0);
      try {
        countAdaptation(p->href.nbDone);
      } catch (const std::string &what) {
        throw std::string("time loop, iteration ") + std::to_string(p->state.iter) + ": " + what;
      }
      dofs = nbrDofs();
    }

    // The solution after the step under the time before it: a periodic
    // sample due then waits for the step's own time below.
    {
      offerUnderStartTime = true;
      struct UnderStartTime {
        bool &flag;
        ~UnderStartTime() { flag = false; }
      } under{offerUnderStartTime};
      if (hooks.offerSolution) hooks.offerSolution(p->state.iter);
      evalTrackers(p->state.iter);
    }
    stopOnFailedEvaluation(p->state.iter);

    // Advance first, so that a checkpoint of this iteration holds one
    // consistent state: the solution after the step with the time, the
    // iteration number and the running figures after it.
    const int stepNumber = p->state.iter;
    // The last macro step covers what was left of the run: the time is the
    // final time itself, not a sum that rounds next to it.
    const bool last = !(dt < p->time.tend - p->state.t);
    p->time.dt = dt;
    p->state.t = last ? p->time.tend : p->state.t + p->time.dt;
    p->state.iter += 1;
    const double w = 1.0 / static_cast<double>(p->state.iter);
    p->state.gain = (1.0 - w) * p->state.gain + w * gain;

    if (hooks.offerSolution) hooks.offerSolution(p->state.iter);
    evalTrackers(p->state.iter);
    stopOnFailedEvaluation(p->state.iter);

    // The iteration's log line before its checkpoint: a run stopped between
    // the two would restart after an iteration the log never got.
    const double s2 = processorSeconds();
    p->state.cputime = s2 - s0;
    report(logs, *p, StepFigures{dofs, gain, s2 - s0, s2 - s1, s2 - s1});

    // After the sensors' turn at the new time: a run restarted from the
    // checkpoint goes on with the next step and its samples.
    const int period = p->time.recoverSamplingPeriod;
    if (period > 0 && stepNumber != 0 && stepNumber % period == 0) {
      const std::string name = recoveryFileName(p->general.chunkSpace, stepNumber);
      std::string error;
      try {
        if (hooks.beforeCheckpoint) hooks.beforeCheckpoint(name);
      } catch (const std::string &what) {
        error = what;
      }
      const bool recorded = error.empty();
      // The record is settled together with the rename of the file: an
      // interruption between the two removed the record of a recovery file
      // in place (or put an earlier run's back beside it).
      const auto inPlace = [&hooks, &name] {
        if (hooks.afterCheckpoint) hooks.afterCheckpoint(name, true);
      };
      const bool written = recorded && writeCheckpoint(name, error, inPlace);
      if (recorded && !written && hooks.afterCheckpoint) hooks.afterCheckpoint(name, false);
      if (!written) {
        throw std::string("time loop, iteration ") + std::to_string(stepNumber) +
            ": the recovery file " + name + " could not be written: " + error;
      }
    }
  }
  logs.beginIfAnew();
  // Output lost in the last iteration (the trackers' files).
  if (hooks.endOfRun) hooks.endOfRun();
  // Nor one whose means grew far beyond those of its start, finite as its
  // norm still is (a law whose step does not shrink as its solution grows
  // reaches the final time with it).
  if (startMagnitude > 0.0) {
    const DGCell *where = nullptr;
    const double magnitude = largestMeanMagnitude(cells, &where);
    if (!(magnitude <= kMeanGrowthLimit * startMagnitude))
      throw std::string("time loop: the solution blew up: the largest cell mean grew from ") +
          numberText(startMagnitude) + " at the start to " + numberText(magnitude) + " at the final time " +
          numberText(p->state.t) + ", in the cell at " + cellCentreText(where) +
          ": the scheme is unstable here (a CFL number too large for the mesh and order: -cfl, " +
          "CFL_Limit, is " + numberText(p->time.cflMax) + "; or, with diffusion, cells too fine for its " +
          "interface penalty)";
    // Nor one that ends with a negative density in a cell mean.
    const ConservationLaw *law = GlobalParamManager::Instance()->law;
    if (const DGCell *bad = law ? negativeFirstMean(cells, *law, magnitude) : nullptr)
      throw std::string("time loop: the solution is no state of the law at the final time ") +
          numberText(p->state.t) + ": the cell at " + cellCentreText(bad) + " has a mean of its first field of " +
          numberText(bad->theMean(0)) + " (a density below zero): the scheme is unstable here (a CFL number " +
          "too large for the mesh and order: -cfl, CFL_Limit, is " + numberText(p->time.cflMax) +
          ") or a vacuum opened";
  }
}
