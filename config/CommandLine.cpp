// Command-line options of a run: applied over the record after ".dgrc".

#include "DGParameters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ParameterValues.h"

namespace {

enum class Kind { Double, Int, Text, Flag, Help, Check, ProblemName };

// What an option does once its value is stored.
enum class Effect { None, HrefOn, ModeGoal, ModeLevels, ProblemCheck };

struct Option {
  const char *name;
  Kind kind;
  const char *missing;  // message when no value follows
  Effect effect;
};

void tryHelp(const char *prog) {
  std::fprintf(stderr, "Try %s -help for options list\n", prog);
}

// Whether -limiter and -errest were given before, for the note when the
// Rayleigh-Taylor problem replaces them.
struct Given {
  bool limiter = false, errest = false;
  // The limiter and the estimator hold what problem 5 set (no -limiter or
  // -errest since): a later -problem that leaves problem 5 keeps them.
  bool limiterOfProblem5 = false, errestOfProblem5 = false;
  // The physical numbers given (-mach, -angle, ..., -subproblem), each once, in order.
  std::vector<std::string> physical;
};

// The problems' physical numbers and the problems that read each: another
// problem runs with its own fixed values, whatever the option says.
struct PhysicalNumber {
  const char *option;
  std::vector<int> readBy;
};
const PhysicalNumber kPhysicalNumbers[] = {
    {"mach", {3, 6, 9}},   {"angle", {6, 9}},      {"reynolds", {9}}, {"prandlt", {9, 10, 12}},
    {"quorl", {10, 12}},   {"atwood", {}},         {"nummodes", {5, 8}}, {"alpha", {8}},
    {"subproblem", {15, 16, 18}},
};

// "3, 6 and 9".
std::string problemList(const std::vector<int> &problems) {
  std::string text;
  for (std::size_t k = 0; k < problems.size(); ++k)
    text += (k == 0 ? "" : k + 1 == problems.size() ? " and " : ", ") + std::to_string(problems[k]);
  return text;
}

// A physical number (or a sub-problem) given to a problem that does not read
// it changed nothing without a word (a shock tube run with -mach 2, the
// isentropic vortex with -subproblem 2, or the Rayleigh-Taylor problem with
// -atwood 0.5, which -help lists as its own):
// said, naming the problems that read it. Problems that are not known are
// refused later and are not told about.
void warnUnreadPhysicalNumbers(int problem, const std::vector<std::string> &given) {
  static const int known[] = {3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  if (std::find(std::begin(known), std::end(known), problem) == std::end(known)) return;
  for (const std::string &name : given) {
    // Problem 5 takes -subproblem as a call for its limiter and estimator,
    // told about where that happens.
    if (name == "subproblem" && problem == 5) continue;
    for (const PhysicalNumber &n : kPhysicalNumbers) {
      if (name != n.option) continue;
      if (std::find(n.readBy.begin(), n.readBy.end(), problem) != n.readBy.end()) break;
      if (n.readBy.empty())
        std::fprintf(stderr,
                     "Warning: -%s changes nothing: no problem reads it (problem 5's Atwood number is fixed at "
                     "1/3)\n",
                     n.option);
      else
        std::fprintf(stderr, "Warning: -%s changes nothing: problem %d does not read it (problem%s %s do%s)\n",
                     n.option, problem, n.readBy.size() > 1 ? "s" : "", problemList(n.readBy).c_str(),
                     n.readBy.size() > 1 ? "" : "es");
      break;
    }
  }
}

void applyEffect(DGParameters &p, Effect e, Given &given) {
  switch (e) {
    case Effect::None:
      break;
    case Effect::HrefOn:
      p.href.doWe = 1;
      break;
    case Effect::ModeGoal:
      p.time.mode = 2;
      break;
    case Effect::ModeLevels:
      p.time.mode = 1;
      break;
    case Effect::ProblemCheck:
      // The Rayleigh-Taylor problem goes with its own limiter and estimator.
      if (p.general.problem == 5) {
        // Options apply from left to right: a limiter or an estimator chosen
        // before is replaced, which is said (on the error stream, which a
        // "-check" dump redirected to ".dgrc" does not take) rather than done
        // silently.
        std::string replaced;
        if (given.limiter && p.general.limiter != 3)
          replaced = "-limiter " + std::to_string(p.general.limiter);
        if (given.errest && p.general.errest != 2)
          replaced +=
              (replaced.empty() ? "-errest " : " and -errest ") + std::to_string(p.general.errest);
        if (!replaced.empty())
          std::fprintf(stderr,
                       "Warning: problem 5 (Rayleigh-Taylor) sets limiter 3 and error estimator 2 at "
                       "-problem and -subproblem, replacing the %s given before: give -limiter and "
                       "-errest after them to choose others\n",
                       replaced.c_str());
        p.general.limiter = 3;
        p.general.errest = 2;
        given.limiterOfProblem5 = given.errestOfProblem5 = true;
      } else if (given.limiterOfProblem5 || given.errestOfProblem5) {
        // A later problem does not undo what problem 5 set: said, since the
        // run gets a limiter or an estimator nobody asked it for.
        std::string kept;
        if (given.limiterOfProblem5) kept = "limiter " + std::to_string(p.general.limiter);
        if (given.errestOfProblem5)
          kept += (kept.empty() ? "error estimator " : " and error estimator ") +
                  std::to_string(p.general.errest);
        std::fprintf(stderr,
                     "Warning: problem %d keeps the %s that problem 5 (Rayleigh-Taylor) set before "
                     "it: give -limiter and -errest after -problem to choose others\n",
                     p.general.problem, kept.c_str());
        given.limiterOfProblem5 = given.errestOfProblem5 = false;
      }
      break;
  }
}

// Field of the record that an option with a value writes.
double *doubleField(DGParameters &p, const char *name) {
  if (!std::strcmp(name, "tend")) return &p.time.tend;
  if (!std::strcmp(name, "cfl")) return &p.time.cflMax;
  if (!std::strcmp(name, "hrefdt")) return &p.href.samplePeriod;
  if (!std::strcmp(name, "goaldt")) return &p.time.dtRef;
  if (!std::strcmp(name, "alpha")) return &p.general.alpha;
  if (!std::strcmp(name, "gmsh") || !std::strcmp(name, "outputdt")) return &p.general.outputDt;
  if (!std::strcmp(name, "errorrate")) return &p.href.divFactor;
  if (!std::strcmp(name, "mach")) return &p.general.mach;
  if (!std::strcmp(name, "reynolds")) return &p.general.reynolds;
  if (!std::strcmp(name, "atwood")) return &p.general.atwood;
  if (!std::strcmp(name, "quorl")) return &p.general.quorl;
  if (!std::strcmp(name, "prandlt")) return &p.general.prandtl;
  if (!std::strcmp(name, "angle")) return &p.general.angle;
  if (!std::strcmp(name, "detector")) return &p.general.detector;
  return nullptr;
}

int *intField(DGParameters &p, const char *name) {
  if (!std::strcmp(name, "order")) return &p.general.order;
  if (!std::strcmp(name, "href")) return &p.href.maxLevelOfRefinement;
  if (!std::strcmp(name, "nbsub")) return &p.time.nbSub;
  if (!std::strcmp(name, "restart")) return &p.general.restart;
  if (!std::strcmp(name, "nummodes")) return &p.general.numModes;
  if (!std::strcmp(name, "problem")) return &p.general.problem;
  if (!std::strcmp(name, "subproblem")) return &p.general.subProblem;
  if (!std::strcmp(name, "limiter")) return &p.general.limiter;
  if (!std::strcmp(name, "errest")) return &p.general.errest;
  return nullptr;
}

const Option kOptions[] = {
    {"tend", Kind::Double, "Missing Final Time \n", Effect::None},
    {"order", Kind::Int, "Missing Order\n", Effect::None},
    {"cfl", Kind::Double, "Missing CFL\n", Effect::None},
    {"href", Kind::Int, "Missing Max Leveles of Refinement\n", Effect::HrefOn},
    {"hrefdt", Kind::Double, "Missing HREF dt\n", Effect::HrefOn},
    {"goaldt", Kind::Double, "Missing Goal Time Step\n", Effect::ModeGoal},
    {"nbsub", Kind::Int, "Missing NbSub \n", Effect::ModeLevels},
    {"partition", Kind::Flag, nullptr, Effect::None},
    {"restart", Kind::Int, "Missing Restart Iteration\n", Effect::None},
    {"axi", Kind::Flag, nullptr, Effect::None},
    {"alpha", Kind::Double, "Missing Alpha Parameter\n", Effect::None},
    {"chunkspace", Kind::Text, "Missing chunkspace Parameter\n", Effect::None},
    {"gmsh", Kind::Double, "Missing Gmsh sample rate Parameter\n", Effect::None},
    {"outputdt", Kind::Double, "Missing Gmsh sample rate Parameter\n", Effect::None},
    {"errorrate", Kind::Double, "Missing Error Rate Parameter\n", Effect::None},
    {"mach", Kind::Double, "Missing Mach Number\n", Effect::None},
    {"reynolds", Kind::Double, "Missing Reynolds Number\n", Effect::None},
    {"atwood", Kind::Double, "Missing Atwood Number\n", Effect::None},
    {"quorl", Kind::Double, "Missing Quorl Number\n", Effect::None},
    {"prandlt", Kind::Double, "Missing Prandlt Number\n", Effect::None},
    {"nummodes", Kind::Int, "Missing Number of Modes\n", Effect::None},
    {"angle", Kind::Double, "Missing Angle Value\n", Effect::None},
    {"problem", Kind::Int, "Missing Problem Number\n", Effect::ProblemCheck},
    {"subproblem", Kind::Int, "Missing Sub Problem Number\n", Effect::ProblemCheck},
    {"limiter", Kind::Int, "Missing Limiter Number\n", Effect::None},
    {"detector", Kind::Double, "Missing Detector Value\n", Effect::None},
    {"errest", Kind::Int, "Missing Error Estimator Number\n", Effect::None},
    {"help", Kind::Help, nullptr, Effect::None},
    {"h", Kind::Help, nullptr, Effect::None},
    {"check", Kind::Check, nullptr, Effect::None},
    {"problemname", Kind::ProblemName, "Missing Problem Name\n", Effect::None},
};

const Option *findOption(const char *name) {
  for (const Option &o : kOptions)
    if (!std::strcmp(o.name, name)) return &o;
  return nullptr;
}

// Problem number of a problem name; 0 for a name that is not known.
int problemOfName(const char *name) {
  static const char *const rt[] = {"rt", "RayleighTaylor", "RT"};
  static const char *const st[] = {"shocktube", "st", "ST"};
  for (const char *n : rt)
    if (!std::strcmp(n, name)) return 5;
  for (const char *n : st)
    if (!std::strcmp(n, name)) return 3;
  return 0;
}

bool hasMeshExtension(const std::string &name) {
  for (const char *ext : {".msh", ".sms"})
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ext) == 0) return true;
  return false;
}

}  // namespace

void Print_Usage(const char *programName) {
  tryHelp(programName ? programName : "");
}

void Print_Usage2(const char *name) {
  if (!name) name = "";
  std::FILE *e = stderr;
  std::fprintf(e, "Usage: %s [options] file\n", name);
  std::fprintf(e, "Discontinuous Galerkin options:\n");
  std::fprintf(e, "  -check                 write actual parameters\n");
  std::fprintf(e,
               "  -limiter %d=barth|%d=moment|%d=moment+monotonicity|%d=physical|default=none "
               "select the limiter (default: none)\n",
               1, 2, 4, 3);
  std::fprintf(e,
               "  -errest %d=grad|%d=jump|%d=hessian|%d=vorticity|default=grad select the error "
               "estimator (default: grad)\n",
               1, 2, 3, 4);
  std::fprintf(e, "  -goaldt   double       select a goal time step (local time stepping is turned on)\n");
  std::fprintf(e, "  -nbsub    int          select 2^(nbsub-1) sub time steps (local time stepping is turned on)\n");
  std::fprintf(e, "  -order    int          select polynomial order (default: 1)\n");
  std::fprintf(e, "  -tend     double       select final time\n");
  std::fprintf(e, "  -cfl      double       select cfl security coefficient K i.e. DT < K*DX/A (default K=0.5)\n");
  std::fprintf(e, "  -href     int          assign max levels of refinement (default 2)\n");
  std::fprintf(e, "  -hrefdt    double      select dt between refinements (default .1)\n");
  std::fprintf(e, "  -errorrate double      OBSCURE PARAMETETER related to error indication, use with care (default 10)\n");
  std::fprintf(e, "  -mach     double       select mach number for external flow (only if relevant, default: 3)\n");
  std::fprintf(e, "  -angle    double       select angle of external flow with x axis (only if relevant, default: 0)\n");
  std::fprintf(e, "  -reynolds double       select reynolds number for viscous flow (only if relevant, default: 100)\n");
  std::fprintf(e, "  -atwood   double       select atwood number for RT flow (only if relevant, default: 1/3)\n");
  std::fprintf(e, "  -prandlt  double       select prandlt number for viscous flow (only if relevant, default: 1)\n");
  std::fprintf(e, "  -nummodes int          select number of modes for unstabilities(only if relevant, default: 1)\n");
  std::fprintf(e, "  -quorl   double       select quorl number for convective flow (only if relevant, default: 100)\n");
  std::fprintf(e, "  -restart  int          restart at iteration iter\n");
  std::fprintf(e, "  -partition             partition the mesh on processor 0\n");
  std::fprintf(e, "  -outputdt double       output sampling rate (no output if <= 0, default = 0.1)\n");
  std::fprintf(e, "  -axi                   axisymmetric coordinates\n");
  std::fprintf(e, "  -chunkspace string     big outputs redirected in chuckh space (default .)\n");
  std::fprintf(e, "  -subproblem int       select sub problem  : \n");
  std::fprintf(e, "  -problem int          select problem  : \n");
  std::fprintf(e, "           %d  : Rayleigh Taylor Instability (atwood)\n", 5);
  std::fprintf(e, "           %d  : Richtmyer Meshkov Instability\n", 3);
  std::fprintf(e, "           %d  : Sod Problem\n", 1);
  std::fprintf(e, "           %d  : Muzzle Break\n", 13);
  std::fprintf(e, "           %d  : Double Mach Reflection\n", 6);
  std::fprintf(e, "           %d  : Navier Stokes (reynolds/prandlt mach/angle)\n", 9);
  std::fprintf(e, "           %d  : System of Linear Hyperbolic Equations\n", 11);
  std::fprintf(e, "           %d  : Natural Convection (quorl/prandlt)\n", 10);
  std::fprintf(e, "           %d  : Semi Convection (quorl/prandlt)\n", 12);
  std::fprintf(e, "           %d  : Four Discontinuities Problem \n", 15);
  std::fprintf(e, "                 -subproblem %d Four Shock Problem \n", 1);
  std::fprintf(e, "                 -subproblem %d Four Contact Problem \n", 2);
  std::fprintf(e, "           %d  : StreamCollision Problem \n", 18);
  std::fprintf(e, "                 -subproblem %d Unperturbed \n", 1);
  std::fprintf(e, "                 -subproblem %d Perturbed   \n", 2);
  std::fprintf(e, "           %d  : Isentropic Vertex Problem \n", 17);
  std::fprintf(e,
               "           %d  : Shock Tubes (subproblem = 1...9, 8 for Woodward and colela, 9 for shu "
               "and osher)\n",
               16);
  std::fprintf(e, "           %d  : Burgers\n", 14);
  std::fprintf(e, "           %d  : Scalar Advection\n\n", 8);
  std::fprintf(e, "Boundary Conditions Tags (Navier Stokes)\n");
  std::fprintf(e, "           %d  : Non Slip - Adiabatic \n", 400);
  std::fprintf(e, "           %d  : Non Slip - Isothermal\n", 500);
  std::fprintf(e, "           %d  : Non Slip - Heat Flux\n", 600);
  std::fprintf(e, "           %d  : Symmetry - Adiabatic\n", 200);
  std::fprintf(e, "\n");
}

void DGParameters::readCommandLine(int argc, const char *const *argv) {
  const char *prog = (argc > 0 && argv && argv[0]) ? argv[0] : "";

  Given given;
  int i = 1;
  while (argv && i < argc && argv[i]) {
    const char *arg = argv[i];
    if (arg[0] != '-') {
      // A run reads one mesh: a second name replaces the first, which is
      // said (the usual slip is a value given to -axi or -partition).
      if (general.meshGiven) {
        const char *last = argv[i - 1];
        const std::string why = !std::strcmp(last, "-axi") || !std::strcmp(last, "-partition")
                                    ? std::string(" (") + last + " takes no value)"
                                    : std::string();
        std::fprintf(stderr, "Warning: the mesh file name %s replaces %s given before%s\n", arg,
                     general.meshFileName.c_str(), why.c_str());
      }
      general.setMeshFile(arg);
      ++i;
      continue;
    }

    const char *name = arg + 1;
    const Option *opt = findOption(name);
    if (!opt) {
      // A known option written with two dashes, or joined to its value by
      // '=', is told how it is written.
      const char *eq = std::strchr(name, '=');
      const std::string before = eq ? std::string(name, eq) : std::string();
      if (name[0] == '-' && findOption(name + 1))
        std::fprintf(stderr, "Unknown option %s (options take one dash: %s)\n", name, name);
      else if (eq && findOption(before.c_str()))
        std::fprintf(stderr, "Unknown option %s (the value follows the option after a blank: -%s %s)\n",
                     name, before.c_str(), eq + 1);
      else
        std::fprintf(stderr, "Unknown option %s\n", name);
      tryHelp(prog);
      throw -1;
    }

    switch (opt->kind) {
      case Kind::Flag:
        if (!std::strcmp(name, "partition"))
          general.partition = true;
        else
          general.axi = 1;
        ++i;
        continue;
      case Kind::Help:
        Print_Usage2(prog);
        throw -1;
      case Kind::Check:
        // "dg case.par -check" dumps the options and ".dgrc", not the
        // parameter file, which is read only when it comes alone: said on the
        // error stream, the dump staying as it is.
        if (general.meshGiven && !hasMeshExtension(general.meshFileName))
          std::fprintf(stderr,
                       "Warning: %s is not a mesh file name (.msh, .sms): the dump holds the options "
                       "and .dgrc, not the settings of a parameter file (dg reads one given alone)\n",
                       general.meshFileName.c_str());
        std::fflush(stdout);
        write(std::cout);
        std::cout.flush();
        throw 0;
      default:
        break;
    }

    // Every other option takes the next argument as its value, whatever it
    // looks like.
    if (i + 1 >= argc || !argv[i + 1]) {
      std::fputs(opt->missing, stderr);
      tryHelp(prog);
      throw -1;
    }
    const char *value = argv[i + 1];
    // A number must be the whole value and finite; the field keeps its value
    // when it is refused.
    std::string refused;
    switch (opt->kind) {
      case Kind::Double:
        refused = readDoubleValue(value, *doubleField(*this, name));
        break;
      case Kind::Int: {
        int *field = intField(*this, name);
        const int before = *field;
        refused = readIntValue(value, *field);
        // A recovery file is named by the iteration it was written at: a
        // negative one names no file a run writes.
        if (refused.empty() && field == &general.restart && general.restart < 0) {
          general.restart = before;
          refused = "an iteration number is 0 or more";
        }
        break;
      }
      case Kind::Text:
        general.chunkSpace = value;
        break;
      case Kind::ProblemName:
        if (int pb = problemOfName(value))
          general.problem = pb;
        else
          std::fprintf(stderr,
                       "Warning: -problemname %s names no problem (rt, RT or RayleighTaylor: "
                       "problem 5; st, ST or shocktube: problem 3); the problem stays %d\n",
                       value, general.problem);
        break;
      default:
        break;
    }
    if (!refused.empty()) {
      std::fprintf(stderr, "Bad value '%s' for option -%s: %s\n", value, name, refused.c_str());
      tryHelp(prog);
      throw -1;
    }
    applyEffect(*this, opt->effect, given);
    if (!std::strcmp(name, "limiter")) {
      given.limiter = true;
      given.limiterOfProblem5 = false;
    }
    if (!std::strcmp(name, "errest")) {
      given.errest = true;
      given.errestOfProblem5 = false;
    }
    for (const PhysicalNumber &n : kPhysicalNumbers)
      if (!std::strcmp(name, n.option) &&
          std::find(given.physical.begin(), given.physical.end(), name) == given.physical.end())
        given.physical.emplace_back(name);
    i += 2;
  }

  if (!general.meshGiven) {
    std::fprintf(stderr, "Missing Mesh Name\n");
    tryHelp(prog);
    throw -1;
  }
  warnUnreadPhysicalNumbers(general.problem, given.physical);
}
