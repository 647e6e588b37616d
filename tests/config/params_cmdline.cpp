// Command-line options applied over the run-parameter record.

#include "DGParameters.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const kProg = "./dgrun";
const std::string kTry = "Try ./dgrun -help for options list\n";

struct Outcome {
  std::optional<int> thrown;  // empty when parsing returned
  std::string out, err;
};

// Runs the parser over {kProg, args...} on the given record.
Outcome parse(DGParameters &p, std::vector<std::string> args) {
  // Only the options are passed in; argv[0] is prepended here, so that the parser sees the same
  // layout a real program start gives it.
  args.insert(args.begin(), kProg);
  std::vector<const char *> argv;
  // The argv entries point into the strings of the local copy args, which lives until this
  // function returns, so they stay valid for the whole parse.
  for (const std::string &a : args) argv.push_back(a.c_str());
  // The array ends with a null pointer after the last argument, as a real argv does, but argc
  // below leaves it out: for {"-order", "3", "m.msh"}, argc is 4 and argv has 5 entries.
  argv.push_back(nullptr);
  Outcome o;
  // Both streams are captured before the call, so every warning, error, usage text or dump the
  // parser writes lands in the Outcome and none reaches the test log.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    // The parser ends a run by throwing an int rather than returning: the cases below expect -1
    // after an error or after -help, and 0 after -check.
    p.readCommandLine(static_cast<int>(args.size()), argv.data());
  } catch (int code) {
    o.thrown = code;
  }
  // Each capture is read back even when the parser threw, so an error message and whatever was
  // written before it are both kept.
  o.err = testing::internal::GetCapturedStderr();
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

// Runs the parser over args and a mesh name; `shown` gets the command for
// the failure messages.
Outcome parseOnAMesh(DGParameters &p, std::vector<std::string> args, std::string &shown) {
  // The mesh name goes last, after the options under test; without it every case would fail with
  // "Missing Mesh Name".
  args.push_back("m.msh");
  shown.clear();
  // Each argument is followed by one blank, e.g. "-tend 2.5 m.msh ", which is only used to label
  // failures.
  for (const std::string &a : args) shown += a + " ";
  return parse(p, args);
}

// Renders the record with its own write(), so that a -check dump on stdout can be compared with it
// character for character.
std::string dump(const DGParameters &p) {
  std::ostringstream os;
  p.write(os);
  return os.str();
}

}  // namespace

// Every case starts from a fresh record, so each predicate sees one option list applied to the
// record's defaults.
TEST(ParamsCommandLine, EveryOptionSetsItsField) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const DGParameters &)> holds;
  };
  // Some options set a second field: -href and -hrefdt both set doWe to 1, -hrefdt leaves
  // maxLevelOfRefinement at 2, -goaldt sets mode 2, and -nbsub sets mode 1.
  const std::vector<Case> cases = {
      {{"-tend", "2.5"}, [](auto &p) { return p.time.tend == 2.5; }},
      {{"-order", "3"}, [](auto &p) { return p.general.order == 3; }},
      {{"-cfl", "0.125"}, [](auto &p) { return p.time.cflMax == 0.125; }},
      {{"-href", "3"}, [](auto &p) { return p.href.maxLevelOfRefinement == 3 && p.href.doWe == 1; }},
      {{"-hrefdt", "0.5"},
       [](auto &p) { return p.href.samplePeriod == 0.5 && p.href.doWe == 1 && p.href.maxLevelOfRefinement == 2; }},
      {{"-goaldt", "0.01"}, [](auto &p) { return p.time.dtRef == 0.01 && p.time.mode == 2; }},
      {{"-nbsub", "3"}, [](auto &p) { return p.time.nbSub == 3 && p.time.mode == 1; }},
      {{"-restart", "40"}, [](auto &p) { return p.general.restart == 40; }},
      {{"-axi"}, [](auto &p) { return p.general.axi == 1; }},
      {{"-alpha", "0.75"}, [](auto &p) { return p.general.alpha == 0.75; }},
      {{"-chunkspace", "/tmp/out dir"}, [](auto &p) { return p.general.chunkSpace == "/tmp/out dir"; }},
      {{"-gmsh", "0.25"}, [](auto &p) { return p.general.outputDt == 0.25; }},
      {{"-outputdt", "-1"}, [](auto &p) { return p.general.outputDt == -1.0; }},
      {{"-errorrate", "4"}, [](auto &p) { return p.href.divFactor == 4.0; }},
      {{"-mach", "2"}, [](auto &p) { return p.general.mach == 2.0; }},
      {{"-reynolds", "1e3"}, [](auto &p) { return p.general.reynolds == 1000.0; }},
      {{"-atwood", "0.5"}, [](auto &p) { return p.general.atwood == 0.5; }},
      {{"-quorl", "7"}, [](auto &p) { return p.general.quorl == 7.0; }},
      {{"-prandlt", "0.72"}, [](auto &p) { return p.general.prandtl == 0.72; }},
      {{"-nummodes", "4"}, [](auto &p) { return p.general.numModes == 4; }},
      {{"-angle", "30"}, [](auto &p) { return p.general.angle == 30.0; }},
      {{"-problem", "9"}, [](auto &p) { return p.general.problem == 9 && p.general.limiter == 0; }},
      {{"-subproblem", "2"}, [](auto &p) { return p.general.subProblem == 2; }},
      {{"-limiter", "4"}, [](auto &p) { return p.general.limiter == 4; }},
      {{"-detector", "0.5"}, [](auto &p) { return p.general.detector == 0.5; }},
      {{"-errest", "3"}, [](auto &p) { return p.general.errest == 3; }},
      // A value is one whole number; blanks around it do not matter.
      {{"-tend", "  -3.5e1 "}, [](auto &p) { return p.time.tend == -35.0; }},
      {{"-order", "+2"}, [](auto &p) { return p.general.order == 2; }},
      {{"-restart", "2147483647"}, [](auto &p) { return p.general.restart == 2147483647; }},
      {{"-cfl", "0x1p-3"}, [](auto &p) { return p.time.cflMax == 0.125; }},
      // Rayleigh-Taylor brings its limiter and estimator, checked after -problem and -subproblem.
      {{"-problem", "5"}, [](auto &p) { return p.general.limiter == 3 && p.general.errest == 2; }},
      {{"-problem", "5", "-limiter", "1"}, [](auto &p) { return p.general.limiter == 1 && p.general.errest == 2; }},
      {{"-subproblem", "2", "-problem", "4"}, [](auto &p) { return p.general.limiter == 0 && p.general.errest == 1; }},
      // The last time-stepping option decides the mode.
      {{"-goaldt", "0.01", "-nbsub", "3"}, [](auto &p) { return p.time.mode == 1; }},
      {{"-nbsub", "3", "-goaldt", "0.01"}, [](auto &p) { return p.time.mode == 2; }},
      {{"-tend", "1", "-tend", "2"}, [](auto &p) { return p.time.tend == 2.0; }},
  };
  // The same checks run for every case: no throw, nothing on stderr, the predicate holds, and
  // meshGiven is 1 from the appended mesh name.
  for (const Case &c : cases) {
    DGParameters p;
    p.general.partition = false;
    std::string shown;
    const Outcome o = parseOnAMesh(p, c.args, shown);
    EXPECT_FALSE(o.thrown.has_value()) << shown;
    // An empty stderr also means that none of these options triggers a warning on its own, not
    // even the overridden -tend in the last case.
    EXPECT_EQ(o.err, "") << shown;
    EXPECT_TRUE(c.holds(p)) << shown;
    EXPECT_EQ(p.general.meshGiven, 1) << shown;
  }

  // -partition takes no value: it turns partition from false to true, and the next argument is
  // read as the mesh name.
  DGParameters p;
  p.general.partition = false;
  parse(p, {"-partition", "m.msh"});
  EXPECT_TRUE(p.general.partition);

  // The value is the next argument, whatever it looks like: a text option
  // takes an option's name.
  DGParameters q;
  // -chunkspace takes the next argument as its value even though it starts with a dash, so "-cfl"
  // is never run as an option.
  const Outcome o = parse(q, {"-chunkspace", "-cfl", "m.msh"});
  EXPECT_FALSE(o.thrown.has_value());
  EXPECT_EQ(q.general.chunkSpace, "-cfl");
  // cflMax is still 0.5, the default K in the usage text, which proves that -cfl was not applied.
  EXPECT_EQ(q.time.cflMax, 0.5);
}

// Problem 5 sets its limiter and estimator at -problem and at -subproblem
// (options apply from left to right), over a -limiter or -errest given
// before: the replaced choice is named on the error stream, so that a
// "-check" dump stays a clean ".dgrc". A choice it does not change, or one
// given after, is not mentioned.
TEST(ParamsCommandLine, RayleighTaylorSaysWhichEarlierChoiceItReplaces) {
  // Each case gives the final limiter and estimator and the exact stderr text, which is empty when
  // nothing is replaced.
  struct Case {
    std::vector<std::string> args;
    int limiter, errest;
    std::string err;
  };
  // A warning is kWarn, then the replaced options joined by "and", then kGive; in the second case
  // the middle part is "-limiter 1 and -errest 4".
  const std::string kWarn = "Warning: problem 5 (Rayleigh-Taylor) sets limiter 3 and error estimator 2 at "
                            "-problem and -subproblem, replacing the ";
  const std::string kGive = " given before: give -limiter and -errest after them to choose others\n";
  // In the first case, -subproblem 2 reapplies limiter 3 after the user's -limiter 1, so that
  // choice is replaced and named. The fourth case gives the same 3 and 2 that problem 5 sets, so
  // nothing changes and nothing is said.
  const std::vector<Case> cases = {
      {{"-problem", "5", "-limiter", "1", "-subproblem", "2"}, 3, 2, kWarn + "-limiter 1" + kGive},
      {{"-limiter", "1", "-errest", "4", "-problem", "5"}, 3, 2, kWarn + "-limiter 1 and -errest 4" + kGive},
      {{"-errest", "3", "-problem", "5"}, 3, 2, kWarn + "-errest 3" + kGive},
      {{"-limiter", "3", "-errest", "2", "-problem", "5"}, 3, 2, ""},
      {{"-problem", "5", "-limiter", "1", "-errest", "4"}, 1, 4, ""},
      {{"-limiter", "1", "-problem", "9"}, 1, 1, ""},
  };
  // The last case shows that problem 9 sets no limiter: the -limiter 1 given before it stays, and
  // errest keeps the record's 1.
  for (const Case &c : cases) {
    DGParameters p;
    std::string shown;
    const Outcome o = parseOnAMesh(p, c.args, shown);
    EXPECT_FALSE(o.thrown.has_value()) << shown;
    EXPECT_EQ(p.general.limiter, c.limiter) << shown;
    EXPECT_EQ(p.general.errest, c.errest) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    // Warnings go only to stderr; stdout stays empty, so a dump written there would not be mixed
    // with them.
    EXPECT_EQ(o.out, "") << shown;
  }
  DGParameters p;
  // Even though -subproblem here re-applies problem 5's limiter, the sub-problem number itself is
  // stored as given.
  parse(p, {"-problem", "5", "-limiter", "1", "-subproblem", "2", "m.msh"});
  EXPECT_EQ(p.general.subProblem, 2);
}

// A later -problem does not undo problem 5's limiter and estimator: the
// run of the other problem would be limited and estimated as problem 5
// without a word. Said once, naming what is kept; a choice given after
// problem 5 is the user's own and not mentioned.
TEST(ParamsCommandLine, AProblemAfterRayleighTaylorSaysWhatItKeeps) {
  // Each case gives the final problem, limiter and estimator, and the exact stderr text.
  struct Case {
    std::vector<std::string> args;
    int problem, limiter, errest;
    std::string err;
  };
  // The warning names only the values problem 5 set that are still in force; a value the user gave
  // after problem 5 is left out.
  const std::string kGive =
      " that problem 5 (Rayleigh-Taylor) set before it: give -limiter and -errest after -problem to choose others\n";
  // In the second case -limiter 1 came from the user, so only estimator 2 is named, and
  // -subproblem adds its own warning because problem 14 does not read it. Repeating -problem 5
  // keeps what problem 5 itself wants, so nothing is said.
  const std::vector<Case> cases = {
      {{"-problem", "5", "-problem", "14"}, 14, 3, 2,
       "Warning: problem 14 keeps the limiter 3 and error estimator 2" + kGive},
      {{"-problem", "5", "-limiter", "1", "-problem", "14", "-subproblem", "2"}, 14, 1, 2,
       "Warning: problem 14 keeps the error estimator 2" + kGive +
           "Warning: -subproblem changes nothing: problem 14 does not read it (problems 15, 16 and 18 do)\n"},
      {{"-problem", "5", "-errest", "1", "-problem", "9"}, 9, 3, 1,
       "Warning: problem 9 keeps the limiter 3" + kGive},
      {{"-problem", "5", "-limiter", "0", "-errest", "1", "-problem", "14"}, 14, 0, 1, ""},
      {{"-problem", "5", "-problem", "5"}, 5, 3, 2, ""},
  };
  for (const Case &c : cases) {
    DGParameters p;
    std::string shown;
    const Outcome o = parseOnAMesh(p, c.args, shown);
    EXPECT_FALSE(o.thrown.has_value()) << shown;
    EXPECT_EQ(p.general.problem, c.problem) << shown;
    EXPECT_EQ(p.general.limiter, c.limiter) << shown;
    EXPECT_EQ(p.general.errest, c.errest) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_EQ(o.out, "") << shown;
  }
}

// The problems' physical numbers are read by some problems only; the others
// run with their own fixed values. A number given to a problem that does
// not read it is said once, naming the problems that do read it (what each
// problem reads is in docs/problems.md), and is still stored.
TEST(ParamsCommandLine, APhysicalNumberTheProblemDoesNotReadIsTold) {
  // Each case pairs an option list with the exact stderr text it must give.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Every expected warning starts with this prefix, followed by the option name without its dash.
  const std::string kW = "Warning: -";
  // A number is judged against the problem in force at the end, whatever the order: -atwood given
  // before -problem 5 is still warned about, and with -problem 8 followed by -problem 5, -alpha is
  // warned about while -nummodes, which problem 5 also reads, is not.
  const std::vector<Case> cases = {
      {{"-problem", "16", "-mach", "2"}, kW + "mach changes nothing: problem 16 does not read it (problems 3, 6 and 9 do)\n"},
      {{"-atwood", "0.5", "-problem", "5"},
       kW + "atwood changes nothing: no problem reads it (problem 5's Atwood number is fixed at 1/3)\n"},
      {{"-problem", "9", "-mach", "2", "-angle", "30", "-reynolds", "10", "-prandlt", "0.7", "-quorl", "5"},
       kW + "quorl changes nothing: problem 9 does not read it (problems 10 and 12 do)\n"},
      {{"-problem", "3", "-mach", "2", "-angle", "30"},
       kW + "angle changes nothing: problem 3 does not read it (problems 6 and 9 do)\n"},
      // Once per option, in the order they were first given.
      {{"-reynolds", "5", "-mach", "2", "-problem", "14", "-reynolds", "6"},
       kW + "reynolds changes nothing: problem 14 does not read it (problem 9 does)\n" + kW +
           "mach changes nothing: problem 14 does not read it (problems 3, 6 and 9 do)\n"},
      {{"-problem", "17", "-nummodes", "2"},
       kW + "nummodes changes nothing: problem 17 does not read it (problems 5 and 8 do)\n"},
      {{"-problem", "14", "-alpha", "2"}, kW + "alpha changes nothing: problem 14 does not read it (problem 8 does)\n"},
      {{"-problem", "6", "-prandlt", "0.5"},
       kW + "prandlt changes nothing: problem 6 does not read it (problems 9, 10 and 12 do)\n"},
      // Read by the problem: nothing to say.
      {{"-problem", "10", "-prandlt", "2", "-quorl", "300"}, ""},
      {{"-problem", "8", "-nummodes", "3", "-alpha", "4", "-problem", "5"},
       kW + "alpha changes nothing: problem 5 does not read it (problem 8 does)\n"},
      {{"-problem", "8", "-nummodes", "3", "-alpha", "4"}, ""},
      {{"-mach", "2", "-angle", "60", "-problem", "6"}, ""},
      // A sub-problem is read by the problems that have variants.
      {{"-problem", "17", "-subproblem", "2"},
       kW + "subproblem changes nothing: problem 17 does not read it (problems 15, 16 and 18 do)\n"},
      {{"-subproblem", "0", "-problem", "16"}, ""},
      {{"-problem", "18", "-subproblem", "2"}, ""},
      // Problem 5 takes it as the call for its limiter and estimator.
      {{"-problem", "5", "-subproblem", "2"}, ""},
      // No problem, or one that is not known: the run is refused later.
      {{"-mach", "2"}, ""},
      {{"-problem", "7", "-reynolds", "10"}, ""},
  };
  // Warnings never stop the parse: no case throws, and nothing goes to stdout.
  for (const Case &c : cases) {
    DGParameters p;
    std::string shown;
    const Outcome o = parseOnAMesh(p, c.args, shown);
    EXPECT_FALSE(o.thrown.has_value()) << shown;
    EXPECT_EQ(o.err, c.err) << shown;
    EXPECT_EQ(o.out, "") << shown;
  }
  // A number that the problem does not read is still stored in the record, as the next two checks
  // show for mach and atwood under problem 16.
  DGParameters p;
  parse(p, {"-problem", "16", "-mach", "2", "-atwood", "0.25", "m.msh"});
  EXPECT_EQ(p.general.mach, 2.0);
  EXPECT_EQ(p.general.atwood, 0.25);
}

TEST(ParamsCommandLine, ProblemNames) {
  struct Case {
    const char *name;
    int problem;
  };
  // Names match exactly, letter case included: "rayleighTaylor" and "sod" are not known, so they
  // leave the preset 7 in place.
  for (const Case &c : {Case{"rt", 5}, Case{"RayleighTaylor", 5}, Case{"RT", 5}, Case{"shocktube", 3},
                        Case{"st", 3}, Case{"ST", 3}, Case{"rayleighTaylor", 7}, Case{"sod", 7}}) {
    DGParameters p;
    // The record starts at problem 7, so an unknown name can be recognised by the problem staying
    // 7; no known name maps to 7.
    p.general.problem = 7;
    const Outcome o = parse(p, {"-problemname", c.name, "m.msh"});
    EXPECT_FALSE(o.thrown.has_value()) << c.name;
    EXPECT_EQ(p.general.problem, c.problem) << c.name;
    // A name that is not known changes nothing, and says so.
    EXPECT_EQ(o.err, c.problem != 7 ? std::string()
                                    : std::string("Warning: -problemname ") + c.name +
                                          " names no problem (rt, RT or RayleighTaylor: problem 5; st, ST or "
                                          "shocktube: problem 3); the problem stays 7\n")
        << c.name;
    // A name does not bring the Rayleigh-Taylor limiter and estimator.
    EXPECT_EQ(p.general.limiter, 0) << c.name;
    // limiter 0 and errest 1 are the values a fresh record has, so a name set as problem 5 gets
    // none of the limiter or estimator that -problem 5 brings.
    EXPECT_EQ(p.general.errest, 1) << c.name;
  }
}

TEST(ParamsCommandLine, MeshArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string file, base;
  };
  // A 400-character directory checks that a long path is kept whole in both the file name and the
  // base name.
  const std::string longName = std::string(400, 'd') + "/mesh.msh";
  // The base name is the path with a .msh or .sms ending removed and the directory kept; a name
  // without either ending gives an empty base. When two names are given, the last one wins, and
  // options after the mesh name are still read.
  const std::vector<Case> cases = {
      {{"m.msh"}, "m.msh", "m"},
      {{"a.msh", "b.msh"}, "b.msh", "b"},
      {{"dir/cyl.sms", "-order", "2"}, "dir/cyl.sms", "dir/cyl"},
      {{"mesh"}, "mesh", ""},
      {{"abc"}, "abc", ""},
      {{longName}, longName, std::string(400, 'd') + "/mesh"},
  };
  for (const Case &c : cases) {
    DGParameters p;
    const Outcome o = parse(p, c.args);
    EXPECT_FALSE(o.thrown.has_value()) << c.file;
    EXPECT_EQ(p.general.meshFileName, c.file);
    EXPECT_EQ(p.general.meshBaseName, c.base);
    EXPECT_EQ(p.general.meshGiven, 1);
  }
}

// One mesh per run: a later name replaces an earlier one, and says so,
// pointing at the flag before it when that flag was given a value.
TEST(ParamsCommandLine, ASecondMeshNameIsTold) {
  // Each case gives the mesh name that is kept at the end and the exact warning, which is empty
  // when only one name is given.
  struct Case {
    std::vector<std::string> args;
    std::string file, err;
  };
  // -axi and -partition take no value, so the "1" or "0" after them becomes a second mesh name;
  // the hint in brackets names the option the user probably meant it for.
  const std::vector<Case> cases = {
      {{"m.msh", "-order", "2"}, "m.msh", ""},
      {{"a.msh", "b.msh"}, "b.msh", "Warning: the mesh file name b.msh replaces a.msh given before\n"},
      {{"m.msh", "-axi", "1"}, "1", "Warning: the mesh file name 1 replaces m.msh given before (-axi takes no value)\n"},
      {{"m.msh", "-partition", "0", "-order", "2"}, "0",
       "Warning: the mesh file name 0 replaces m.msh given before (-partition takes no value)\n"},
  };
  for (const Case &c : cases) {
    DGParameters p;
    const Outcome o = parse(p, c.args);
    // The expected message labels a failure, since a case has no other short name.
    EXPECT_FALSE(o.thrown.has_value()) << c.err;
    EXPECT_EQ(p.general.meshFileName, c.file);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(ParamsCommandLine, ErrorsPrintTheirMessageAndThrowMinusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // When an option that needs a value comes last, the parse stops with that option's message. The
  // texts are matched exactly, including their trailing blanks and spelling.
  const std::vector<Case> cases = {
      {{"m.msh", "-tend"}, "Missing Final Time \n"},
      {{"m.msh", "-order"}, "Missing Order\n"},
      {{"m.msh", "-cfl"}, "Missing CFL\n"},
      {{"m.msh", "-href"}, "Missing Max Leveles of Refinement\n"},
      {{"m.msh", "-hrefdt"}, "Missing HREF dt\n"},
      {{"m.msh", "-goaldt"}, "Missing Goal Time Step\n"},
      {{"m.msh", "-nbsub"}, "Missing NbSub \n"},
      {{"m.msh", "-restart"}, "Missing Restart Iteration\n"},
      {{"m.msh", "-alpha"}, "Missing Alpha Parameter\n"},
      {{"m.msh", "-chunkspace"}, "Missing chunkspace Parameter\n"},
      {{"m.msh", "-gmsh"}, "Missing Gmsh sample rate Parameter\n"},
      {{"m.msh", "-outputdt"}, "Missing Gmsh sample rate Parameter\n"},
      {{"m.msh", "-errorrate"}, "Missing Error Rate Parameter\n"},
      {{"m.msh", "-mach"}, "Missing Mach Number\n"},
      {{"m.msh", "-reynolds"}, "Missing Reynolds Number\n"},
      {{"m.msh", "-atwood"}, "Missing Atwood Number\n"},
      {{"m.msh", "-quorl"}, "Missing Quorl Number\n"},
      {{"m.msh", "-prandlt"}, "Missing Prandlt Number\n"},
      {{"m.msh", "-nummodes"}, "Missing Number of Modes\n"},
      {{"m.msh", "-angle"}, "Missing Angle Value\n"},
      {{"m.msh", "-problem"}, "Missing Problem Number\n"},
      {{"m.msh", "-subproblem"}, "Missing Sub Problem Number\n"},
      {{"m.msh", "-limiter"}, "Missing Limiter Number\n"},
      {{"m.msh", "-detector"}, "Missing Detector Value\n"},
      {{"m.msh", "-errest"}, "Missing Error Estimator Number\n"},
      {{"m.msh", "-problemname"}, "Missing Problem Name\n"},
      {{"-foo", "m.msh"}, "Unknown option foo\n"},
      {{"m.msh", "-"}, "Unknown option \n"},
      {{"m.msh", "-Order", "2"}, "Unknown option Order\n"},
      {{"m.msh", "--order", "2"}, "Unknown option -order (options take one dash: -order)\n"},
      {{"m.msh", "--nosuch"}, "Unknown option -nosuch\n"},
      {{"m.msh", "-order=2"}, "Unknown option order=2 (the value follows the option after a blank: -order 2)\n"},
      {{"m.msh", "-colour=red"}, "Unknown option colour=red\n"},
      {{"-tend", "5"}, "Missing Mesh Name\n"},
      {{"-axi", "-partition"}, "Missing Mesh Name\n"},
  };
  // Every error ends the same way: its message, then kTry, on stderr; the thrown code is -1 and
  // stdout stays empty.
  for (const Case &c : cases) {
    DGParameters p;
    const Outcome o = parse(p, c.args);
    EXPECT_EQ(o.thrown, std::optional<int>(-1)) << c.message;
    EXPECT_EQ(o.err, c.message + kTry);
    EXPECT_EQ(o.out, "") << c.message;
  }

  // Options applied before the error keep their values.
  DGParameters p;
  // -order is applied before -foo fails; the parse stops at -foo, so m.msh is never read and
  // meshGiven stays 0.
  parse(p, {"-order", "3", "-foo", "m.msh"});
  EXPECT_EQ(p.general.order, 3);
  EXPECT_EQ(p.general.meshGiven, 0);
}

TEST(ParamsCommandLine, CheckDumpsTheRecordAndThrowsZero) {
  // -check stops the parse where it stands: the later -order 7 is not applied, a following -foo is
  // never reached, and a missing mesh name is not reported.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"m.msh", "-order", "4", "-check", "-order", "7"},
        std::vector<std::string>{"-order", "4", "-check"}, std::vector<std::string>{"-check", "-foo"}}) {
    DGParameters p;
    const Outcome o = parse(p, args);
    // Exit code 0, unlike the -1 of an error or -help, and nothing is written to stderr.
    EXPECT_EQ(o.thrown, std::optional<int>(0));
    EXPECT_EQ(o.err, "");
    // The dump shows the record as it stands, in the default format.
    EXPECT_EQ(o.out, dump(p));
    // The dump writes the order on its own line as "general.order <n>", and a newline comes before
    // that line.
    EXPECT_NE(o.out.find("\ngeneral.order " + std::to_string(p.general.order) + "\n"), std::string::npos);
    // Only the third list starts with -check, so its record keeps the default order 1; the other
    // two show the 4 given before -check.
    EXPECT_EQ(p.general.order, args[0] == "-check" ? 1 : 4);
  }
}

// "dg case.par -check" dumped the defaults as if they were the file's
// settings: the dump stays the record's, and the error stream says what it
// is not.
TEST(ParamsCommandLine, CheckWithAParameterFileSaysWhatTheDumpHolds) {
  struct Case {
    std::string name;
    bool warned;
  };
  // A name without a .msh or .sms ending, such as "case.par" or "mesh", gets the warning; mesh
  // names get none.
  for (const Case &c : {Case{"case.par", true}, Case{"mesh", true}, Case{"m.msh", false}, Case{"dir/c.sms", false}}) {
    DGParameters p;
    const Outcome o = parse(p, {c.name, "-check"});
    EXPECT_EQ(o.thrown, std::optional<int>(0)) << c.name;
    // Even with the warning, the dump written to stdout is the record's own dump, unchanged.
    EXPECT_EQ(o.out, dump(p)) << c.name;
    EXPECT_EQ(o.err, c.warned ? "Warning: " + c.name +
                                    " is not a mesh file name (.msh, .sms): the dump holds the options and "
                                    ".dgrc, not the settings of a parameter file (dg reads one given alone)\n"
                              : std::string())
        << c.name;
  }
}

TEST(ParamsCommandLine, UsageText) {
  // The first line quotes kProg, so the text depends on the program name passed by parse().
  const std::string expected =
      "Usage: ./dgrun [options] file\n"
      "Discontinuous Galerkin options:\n"
      "  -check                 write actual parameters\n"
      "  -limiter 1=barth|2=moment|4=moment+monotonicity|3=physical|default=none select the limiter "
      "(default: none)\n"
      "  -errest 1=grad|2=jump|3=hessian|4=vorticity|default=grad select the error estimator (default: grad)\n"
      "  -goaldt   double       select a goal time step (local time stepping is turned on)\n"
      "  -nbsub    int          select 2^(nbsub-1) sub time steps (local time stepping is turned on)\n"
      "  -order    int          select polynomial order (default: 1)\n"
      "  -tend     double       select final time\n"
      "  -cfl      double       select cfl security coefficient K i.e. DT < K*DX/A (default K=0.5)\n"
      "  -href     int          assign max levels of refinement (default 2)\n"
      "  -hrefdt    double      select dt between refinements (default .1)\n"
      "  -errorrate double      OBSCURE PARAMETETER related to error indication, use with care (default 10)\n"
      "  -mach     double       select mach number for external flow (only if relevant, default: 3)\n"
      "  -angle    double       select angle of external flow with x axis (only if relevant, default: 0)\n"
      "  -reynolds double       select reynolds number for viscous flow (only if relevant, default: 100)\n"
      "  -atwood   double       select atwood number for RT flow (only if relevant, default: 1/3)\n"
      "  -prandlt  double       select prandlt number for viscous flow (only if relevant, default: 1)\n"
      "  -nummodes int          select number of modes for unstabilities(only if relevant, default: 1)\n"
      "  -quorl   double       select quorl number for convective flow (only if relevant, default: 100)\n"
      "  -restart  int          restart at iteration iter\n"
      "  -partition             partition the mesh on processor 0\n"
      "  -outputdt double       output sampling rate (no output if <= 0, default = 0.1)\n"
      "  -axi                   axisymmetric coordinates\n"
      "  -chunkspace string     big outputs redirected in chuckh space (default .)\n"
      "  -subproblem int       select sub problem  : \n"
      "  -problem int          select problem  : \n"
      "           5  : Rayleigh Taylor Instability (atwood)\n"
      "           3  : Richtmyer Meshkov Instability\n"
      "           1  : Sod Problem\n"
      "           13  : Muzzle Break\n"
      "           6  : Double Mach Reflection\n"
      "           9  : Navier Stokes (reynolds/prandlt mach/angle)\n"
      "           11  : System of Linear Hyperbolic Equations\n"
      "           10  : Natural Convection (quorl/prandlt)\n"
      "           12  : Semi Convection (quorl/prandlt)\n"
      "           15  : Four Discontinuities Problem \n"
      "                 -subproblem 1 Four Shock Problem \n"
      "                 -subproblem 2 Four Contact Problem \n"
      "           18  : StreamCollision Problem \n"
      "                 -subproblem 1 Unperturbed \n"
      "                 -subproblem 2 Perturbed   \n"
      "           17  : Isentropic Vertex Problem \n"
      "           16  : Shock Tubes (subproblem = 1...9, 8 for Woodward and colela, 9 for shu and osher)\n"
      "           14  : Burgers\n"
      "           8  : Scalar Advection\n\n"
      "Boundary Conditions Tags (Navier Stokes)\n"
      "           400  : Non Slip - Adiabatic \n"
      "           500  : Non Slip - Isothermal\n"
      "           600  : Non Slip - Heat Flux\n"
      "           200  : Symmetry - Adiabatic\n"
      "\n";

  // -help and -h both write the full usage text to stderr and throw -1; the "x" after them is
  // never read, so meshGiven stays 0.
  for (const char *opt : {"-help", "-h"}) {
    DGParameters p;
    const Outcome o = parse(p, {opt, "x"});
    EXPECT_EQ(o.thrown, std::optional<int>(-1)) << opt;
    EXPECT_EQ(o.err, expected) << opt;
    EXPECT_EQ(o.out, "") << opt;
    EXPECT_EQ(p.general.meshGiven, 0) << opt;
  }

  // Print_Usage on its own writes only the one-line hint with the name it is given, the same form
  // as kTry.
  testing::internal::CaptureStderr();
  Print_Usage("prog");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Try prog -help for options list\n");
}

TEST(ParamsCommandLine, ValuesThatAreNotWhollyFiniteNumbersAreRefused) {
  struct Case {
    const char *option, *value, *why;
  };
  // Each value must be a whole, finite number: a trailing "x", a comma decimal or a second number
  // after a blank is refused. "1e400" overflows to infinity, and "1e-400" comes out as 0, so both
  // are refused.
  const Case cases[] = {
      {"-tend", "abc", "not a number"},
      {"-order", "two", "not an integer"},
      {"-tend", "0.05x", "not a number"},
      {"-tend", "", "not a number"},
      {"-tend", "1 2", "not a number"},
      {"-tend", "nan", "not a finite number"},
      {"-cfl", "-inf", "not a finite number"},
      {"-tend", "infinity", "not a finite number"},
      {"-tend", "1e400", "not a finite number"},
      // Below the smallest double: read as 0, a positive period or step
      // would be none.
      {"-outputdt", "1e-400", "too small to be told from 0"},
      {"-goaldt", "2e-324", "too small to be told from 0"},
      {"-tend", "-1e-999", "too small to be told from 0"},
      {"-order", "2.5", "not an integer"},
      {"-order", "1e3", "not an integer"},
      {"-order", "-cfl", "not an integer"},
      {"-restart", "99999999999", "outside the integer range"},
      {"-limiter", "-2147483649", "outside the integer range"},
      {"-goaldt", "0,01", "not a number"},
      // Recovery files are numbered by iterations, from 0.
      {"-restart", "-1", "an iteration number is 0 or more"},
      {"-restart", "-2147483648", "an iteration number is 0 or more"},
  };
  for (const Case &c : cases) {
    // The label puts the value in quotes, e.g. "-tend 'abc'", so that an empty value or one with
    // blanks shows up in failure output.
    const std::string shown = std::string(c.option) + " '" + c.value + "'";
    DGParameters p;
    const std::string before = dump(p);
    // The refused option sits between -order 3 and -cfl 0.25, so the checks below can show which
    // side of it was applied.
    const Outcome o = parse(p, {"m.msh", "-order", "3", c.option, c.value, "-cfl", "0.25"});
    EXPECT_EQ(o.thrown, std::optional<int>(-1)) << shown;
    // The message quotes the value exactly as given and names the reason, followed by kTry.
    EXPECT_EQ(o.err, std::string("Bad value '") + c.value + "' for option " + c.option + ": " + c.why +
                         "\n" + kTry)
        << shown;
    EXPECT_EQ(o.out, "") << shown;
    // Earlier options stay applied; the refused one and the later ones are not.
    EXPECT_EQ(p.general.order, 3) << shown;
    // cflMax is still the default 0.5 rather than 0.25, because the parse stopped before reaching
    // -cfl.
    EXPECT_EQ(p.time.cflMax, 0.5) << shown;
    // tend keeps the record's 100000 when -tend is the refused option, so a value that fails to
    // read is never stored.
    EXPECT_EQ(p.time.tend, 100000.0) << shown;
    EXPECT_EQ(p.time.mode, 1) << shown;  // -goaldt brings no mode when refused
    // restart keeps 0 even when -1 or -2147483648 is given, because the check happens before the
    // value is stored.
    EXPECT_EQ(p.general.restart, 0) << shown;
  }
}
