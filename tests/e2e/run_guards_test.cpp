// Runs that go wrong stop with a message and a failure status, never with
// "DG finishes" and status 0: parameters no step can work with, solutions
// that are not finite, meshes without elements, orders beyond a basis, and
// output that cannot be written. Views stay loadable by Gmsh when the
// solution gives fields that are not finite.

#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The expression-built Euler law of a parameter file on "square.msh", with
// the initial density and the boundary density given.
std::string eulerFile(const std::string &tend, const std::string &density,
                      const std::string &boundaryDensity, const std::string &extra = "") {
  return "Mesh = \"square.msh\";\nTend = " + tend + ";\n" + extra +
         "Function {\n"
         "  PressureInit[] = 1.0;\n"
         "  DensityInit[] = " + density + ";\n"
         "  VelocityInit[] = Vector[1, 0, 0];\n"
         "  PressureBnd[] = 1.0;\n"
         "  DensityBnd[] = " + boundaryDensity + ";\n"
         "  VelocityBnd[] = Vector[1, 0, 0];\n"
         "}\n";
}

void expectStopped(const Result &r, const std::vector<std::string> &shows) {
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 3000) << r.err;
  for (const std::string &s : shows)
    EXPECT_NE(find(r.out + r.err, s), std::string::npos) << "missing: " << s << "\n"
                                                          << r.out.substr(0, 3000) << r.err;
  EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
}

TEST(RunGuards, NonFiniteParametersAndSolutionsStopTheRun) {
  struct Case {
    const char *what;
    std::string par;  // parameter file, or empty for the options
    const char *args;
    std::vector<std::string> shows;
    const char *input = "";  // standard input, when not empty
  };
  const Case cases[] = {
      {"CFL number far beyond any stable step", "", "sq.msh -problem 14 -order 1 -tend 0.05 -cfl 1e300",
       {"CFL number"}},
      {"CFL number that is not a number", eulerFile("0.05", "1.0", "1.0", "CFL_Limit = 0 / 0;\n"),
       "run.par", {"CFL"}},
      // A parameter file's function that is not a number stops the run
      // naming it (before, on the solution that it made not finite).
      {"initial field that is not a number", eulerFile("0.05", "Sqrt[-1 - $X]", "1.0"), "run.par",
       {"(function 'DensityInit': ", "where the gas needs a finite density"}},
      // The boundary density turns into NaN at time 0.02: the step that
      // begins after it is the one to stop, with its iteration number.
      {"solution that turns into NaN", eulerFile("0.2", "1.0", "1.0 + Sqrt[0.02 - $Time]"),
       "run.par", {"iteration 2: a function of the parameter file could not be evaluated (function 'DensityBnd': "}},
      // Linear advection at order 1 grows at every forward Euler step far
      // beyond its stable CFL number, towards a value that overflows to
      // infinity (no NaN on the way; at about t = 347): the residual norm,
      // which sums squares, overflows first (at about t = 175) and stops it
      // there: steps of one level, and of two levels.
      {"solution that overflows", "", "q.msh -problem 8 -order 1 -cfl 10 -tend 1000 -outputdt 1e9",
       {"the residual norm is not finite after the step from time"}, "1\n"},
      {"solution that overflows, local steps", "",
       "q.msh -problem 8 -order 1 -cfl 10 -tend 1000 -outputdt 1e9 -nbsub 2",
       {"the residual norm is not finite after the step from time"}, "1\n"},
      // A viscous law takes its one-level steps outside the residual's
      // volume pass: the update's own finiteness check stops it all the same.
      {"viscous solution that overflows", "", "q.msh -problem 9 -order 1 -cfl 10 -tend 1000 -outputdt 1e9",
       {"the solution is not finite after the step"}},
      // The same growth while the values lie between about 1e154 and the
      // largest double (from t = 175 to 347 here): every coefficient is
      // finite, but the squares that the residual norm sums are not. The run
      // stops at that step, not at its final time.
      {"solution that blew up below overflow", "",
       "q.msh -problem 8 -order 1 -cfl 10 -tend 250 -outputdt 1e9",
       {"the residual norm is not finite after the step from time"}, "1\n"},
      {"solution that blew up below overflow, local steps", "",
       "q.msh -problem 8 -order 1 -cfl 10 -tend 250 -outputdt 1e9 -nbsub 2",
       {"the residual norm is not finite after the step from time"}, "1\n"},
      // Advection-diffusion at order 4 on 4 x 4 squares at the default CFL
      // number grows by some per cent a step (its step, set by the constant
      // velocity and diffusion, does not shrink) and reached the final time
      // with means near 1e98 and status 0. Its initial means are at most 1
      // (the state 1 fills the cells right of x = 0.75).
      {"advection-diffusion that blew up far below overflow", "",
       "q4.msh -problem 8 -order 4 -tend 0.3 -outputdt 1e9",
       {"the solution blew up: the largest cell mean grew from 1.00000E+00 at the start to "}, "2\n"},
      {"quadrilateral order beyond the basis", "", "q.msh -problem 14 -order 13 -tend 0.05",
       {"polynomial order 13"}},
      // Sod's tube (states 1 and 0.125 inside walls, on 40 x 2 squares) with
      // the Barth limiter at 5 and 10 times its stable CFL number: a few
      // steps leave cell means of density below zero (-0.46 and -1.32), which
      // no gas holds, and the run reached its final time with status 0.
      {"gas tube ending with a negative density mean", "",
       "t.msh -problem 16 -subproblem 0 -order 1 -limiter 1 -cfl 5 -tend 0.1",
       {"the solution is no state of the law at the final time 1.00000E-01", "(a density below zero)"}},
      {"gas tube ending with a negative density mean, CFL 10", "",
       "t.msh -problem 16 -subproblem 0 -order 1 -limiter 1 -cfl 10 -tend 0.1",
       {"the solution is no state of the law at the final time", "(a density below zero)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 4, 4, 0, 1, 0, 1);
    makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
    makeMesh(dir / "q.msh", "quad", 2, 2, 0, 1, 0, 1);
    makeMesh(dir / "q4.msh", "quad", 4, 4, 0, 1, 0, 1);
    makeMesh(dir / "t.msh", "quad", 40, 2, 0, 1, 0, 0.05);
    if (!c.par.empty()) writeFile(dir / "run.par", c.par);
    std::string input;
    if (*c.input) writeFile(input = dir / "stdin", c.input);
    expectStopped(runProgram(dir.path(), c.args, input), c.shows);
  }
}

// The blow-up test takes its reference from the start, or from the first
// step when the start is all zero: runs that grow from rest (advection of
// +-1 into a square at 0, the first step bringing in a few hundredths) or
// that settle stay sound and end as they did.
TEST(RunGuards, SoundRunsAreNotTakenAsBlownUp) {
  struct Case {
    const char *what;
    const char *args;
    const char *input;
  };
  const Case cases[] = {
      {"advection into a square at rest", "q16.msh -problem 8 -order 1 -cfl 0.1 -tend 0.5 -outputdt 1e9", "1\n"},
      {"advection of 1 after a start at 0", "q16.msh -problem 8 -order 2 -cfl 0.05 -tend 0.3 -outputdt 1e9", "-1\n"},
      {"advection-diffusion at a stable CFL number", "q4.msh -problem 8 -order 4 -cfl 0.3 -tend 0.3 -outputdt 1e9",
       "2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "q16.msh", "quad", 16, 16, 0, 1, 0, 1);
    makeMesh(dir / "q4.msh", "quad", 4, 4, 0, 1, 0, 1);
    std::string input;
    writeFile(input = dir / "stdin", c.input);
    const Result r = runProgram(dir.path(), c.args, input);
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos);
  }
}

// A restart goes on with the blow-up and collapse tests of the run it
// continues: their references (the start's largest mean and wave speed, the
// largest step so far, the collapsed steps in a row) are recorded beside its
// checkpoint. Taken from the restored state instead, a restart from a
// checkpoint where the solution had already grown ended with status 0
// (advection-diffusion at order 4 beyond its stable CFL number: means grown
// from 1 to 4e79 by the final time), and one from inside a collapse of the
// step (sub-problem 4's gas leaves the wall x = 1 faster than it can follow:
// the step falls from 2.2e-5 to 1e-10 near t = 0.0093) crawled on at steps of
// 1e-9 where the unbroken run stops at the 200th collapsed step.
TEST(RunGuards, ARestartStopsAsTheRunItContinues) {
  struct Case {
    const char *what;
    const char *kind;
    int nx, ny;
    double height;
    const char *args;
    const char *input;
    int restart;
  };
  const Case cases[] = {
      {"blow-up at the final time", "quad", 8, 8, 1.0, "t.msh -problem 8 -order 4 -tend 0.05 -outputdt 1e9", "2\n",
       1000},
      {"collapsed step", "tri", 100, 2, 0.04, "t.msh -problem 16 -subproblem 4 -limiter 1 -tend 0.02", "", 500},
  };
  const auto error = [](const std::string &out) {
    const std::size_t at = find(out, "Finished with an error : ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "t.msh", c.kind, c.nx, c.ny, 0, 1, 0, c.height);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 100\n");
    std::string input;
    if (*c.input) writeFile(input = dir / "stdin", c.input);
    const Result full = runProgram(dir.path(), c.args, input);
    ASSERT_EQ(full.status, 1) << full.out.substr(full.out.size() > 3000 ? full.out.size() - 3000 : 0);
    const std::string stop = error(full.out);
    ASSERT_FALSE(stop.empty());
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GT(log.size(), static_cast<std::size_t>(c.restart));
    // A restart that does not stop would step on for minutes.
    const Result again = runIn(dir.path(), std::string("timeout 60 '") + DG_PROGRAM + "' " + c.args + " -restart " +
                                               std::to_string(c.restart),
                               input);
    EXPECT_EQ(again.status, 1) << again.out.substr(again.out.size() > 3000 ? again.out.size() - 3000 : 0);
    EXPECT_EQ(error(again.out), stop);
    const std::vector<std::string> relog = lines(readFile(dir / "DG.log"));
    ASSERT_FALSE(relog.empty());
    EXPECT_EQ(words(relog.back())[1], words(log.back())[1]);
  }
}

// An initial state of no gas, a density or a pressure of zero or below at
// some point, ran with finite numbers to the final time and status 0 (a
// negative density or pressure everywhere, or a negative pressure on half
// the square). It stops before the first step, naming the function, its
// value and a point where it has it. A density of 1e-3 is a gas and runs.
TEST(RunGuards, AnInitialStateOfNoGasStopsTheRun) {
  const auto file = [](const std::string &density, const std::string &pressure) {
    return "Mesh = \"square.msh\";\nTend = 0.01;\nFunction {\n"
           "  PressureInit[] = " + pressure + ";\n"
           "  DensityInit[] = " + density + ";\n"
           "  VelocityInit[] = Vector[0, 0, 0];\n"
           "  PressureBnd[Region[{}]] = 1.0;\n  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
           "}\n";
  };
  struct Case {
    const char *what;
    std::string density, pressure;
    std::vector<std::string> shows;  // empty: the run goes to its end
  };
  const Case cases[] = {
      {"negative density", "-1", "1", {"'DensityInit': -1 at (", "positive density"}},
      {"zero density", "0", "1", {"'DensityInit': 0 at (", "positive density"}},
      {"negative pressure", "1", "-1", {"'PressureInit': -1 at (", "positive pressure"}},
      {"pressure negative on the right half", "1", "$X < 0.5 ? 1 : -0.1",
       {"'PressureInit': -0.1 at (", "positive pressure"}},
      {"thin gas", "1e-3", "1e-3", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(dir / "run.par", file(c.density, c.pressure));
    const Result r = runProgram(dir.path(), "run.par");
    if (c.shows.empty()) {
      EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
      continue;
    }
    expectStopped(r, c.shows);
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out.substr(0, 3000);
  }
}

TEST(RunGuards, AMeshWithoutElementsIsAnError) {
  ScratchDir dir;
  writeFile(dir / "empty.msh", "");
  std::string noise;
  unsigned x = 12345;
  for (int i = 0; i < 400; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>((x >> 16) & 0xff);
  }
  writeFile(dir / "noise.msh", noise);
  writeFile(dir / "nodes.msh", "$NOD\n1\n1 0 0 0\n$ENDNOD\n$ELM\n0\n$ENDELM\n");
  ASSERT_EQ(symlink("/dev/null", (dir / "device.msh").c_str()), 0);
  for (const char *mesh : {"empty.msh", "noise.msh", "nodes.msh", "device.msh"}) {
    SCOPED_TRACE(mesh);
    const Result r = runProgram(dir.path(), std::string(mesh) + " -problem 14 -order 1 -tend 0.05");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, mesh), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
    EXPECT_TRUE(progressLines(r.out).empty());
  }
}

// Element records of kinds the reader makes nothing of (a pyramid beside a
// hexahedron, as Gmsh puts between hexahedra and tetrahedra; a second-order
// triangle beside a first-order one) would leave a hole in the domain whose
// faces turn into boundary faces: the run is refused, naming the kinds and
// the line of the first record of each.
TEST(RunGuards, ElementsOfKindsNotReadStopTheRun) {
  const std::string cube =
      "$NOD\n9\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
      "9 0.5 0.5 1.5\n$ENDNOD\n";
  const std::string square =
      "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0.5 0\n6 0.5 1 0\n7 0 0.5 0\n$ENDNOD\n";
  struct Case {
    const char *what;
    std::string file;
    std::vector<std::string> shows;
  };
  const Case cases[] = {
      {"pyramid on a hexahedron",
       cube + "$ELM\n2\n1 5 1 1 8 1 2 3 4 5 6 7 8\n2 7 1 1 5 5 6 7 8 9\n$ENDELM\n",
       {"1 of type 7 (pyramids) from line 16"}},
      {"second-order triangle beside a first-order one",
       square + "$ELM\n2\n1 2 1 1 3 1 2 3\n2 9 1 1 6 1 3 4 5 6 7\n$ENDELM\n",
       {"1 of type 9 (second-order elements) from line 14"}},
      // Gmsh -order 3: ten-node triangles and four-node lines.
      {"third-order triangle and line beside first-order ones",
       square + "$ELM\n3\n1 2 1 1 3 1 2 3\n2 21 1 1 10 1 3 4 5 6 7 5 6 7 5\n3 26 2 2 4 3 4 6 6\n$ENDELM\n",
       {"1 of type 21 (elements of order 3 or more) from line 14",
        "1 of type 26 (elements of order 3 or more) from line 15"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", c.file);
    std::vector<std::string> shows = c.shows;
    shows.push_back("m.msh");
    const Result r = runProgram(dir.path(), "m.msh -problem 14 -order 1 -tend 0.05");
    expectStopped(r, shows);
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
}

// Output that cannot be written ends the run with a message naming the file:
// a missing output folder, and a log, a view or a recovery file on a full
// disk (a link to /dev/full).
TEST(RunGuards, OutputThatCannotBeWrittenEndsTheRun) {
  struct Case {
    const char *what;
    const char *link;  // name linked to /dev/full, or null
    const char *options;
    const char *shows;
  };
  const Case cases[] = {
      {"missing output folder", nullptr, "-chunkspace ./nothere", "nothere/DG.log"},
      {"full disk under DG.log", "DG.log", "", "DG.log"},
      {"full disk under a view", "burgers-sample1function.pos", "", "burgers-sample1function.pos"},
      {"full disk under a recovery file", "dg-recov-3.dat.tmp", "", "dg-recov-3.dat"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 3\n");
    if (c.link) {
      ASSERT_EQ(symlink("/dev/full", (dir / c.link).c_str()), 0);
    }
    const Result r = runProgram(dir.path(), std::string("sq.msh -problem 14 -order 1 -tend 0.2 ") + c.options);
    expectStopped(r, {c.shows});
  }
}

bool haveGmsh() { return std::system("command -v gmsh > /dev/null 2>&1") == 0; }

// The names in dir that end with suffix (".pos": the views).
std::vector<std::string> filesEndingWith(const std::string &dir, const std::string &suffix) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        files.push_back(n);
    }
    closedir(d);
  }
  return files;
}

// Without a limiter the first step of these problems makes the density
// negative at some vertex: the Mach number there is not finite in the views
// after it.
TEST(RunGuards, ViewsOfFieldsThatAreNotFiniteStayLoadable) {
  for (const char *problem : {"-problem 3", "-problem 15 -subproblem 1"}) {
    SCOPED_TRACE(problem);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 6, 6, 0, 1, 0, 1, {11, 12, 13, 14, 100});
    const Result r = runProgram(dir.path(), std::string("sq.msh ") + problem + " -order 1 -tend 0.01 -outputdt 0.005");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
    EXPECT_NE(find(r.err, "not finite"), std::string::npos) << r.err;
    const std::vector<std::string> files = filesEndingWith(dir.path(), ".pos");
    ASSERT_FALSE(files.empty());
    for (const std::string &f : files) {
      const std::string text = readFile(dir / f);
      EXPECT_EQ(text.find("inf"), std::string::npos) << f;
      EXPECT_EQ(text.find("nan"), std::string::npos) << f;
      if (!haveGmsh()) continue;
      const Result g = runIn(dir.path(), "gmsh -nopopup -parse_and_exit '" + f + "' 2>&1");
      EXPECT_EQ(g.status, 0) << f << g.out;
      EXPECT_EQ(find(g.out, "Error"), std::string::npos) << f << g.out;
    }
  }
}

}  // namespace

namespace {

// A run refused before its first step, in the folder of a run before it:
// the column files (t1.dat, t2.dat), the log and the views of that run stay
// as they were, and no temporary file is left. The cases: settings refused
// by the time loop on a fresh start, and a restart without the record of
// its sensors whose order is not the file's.
TEST(RunGuards, ARunRefusedBeforeItsFirstStepLeavesTheFilesOfTheRunBefore) {
  struct Case {
    const char *what;
    const char *args;
    const char *shows;
  };
  const Case cases[] = {
      {"CFL number too large", "-order 1 -tend 0.05 -cfl 20", "the CFL number must be positive"},
      // Refused at the first step, after DG.log had been begun anew.
      {"goal step of 0", "-order 1 -tend 0.05 -goaldt 0", "the goal time step is not finite and positive"},
      {"too many time levels", "-order 1 -tend 0.05 -nbsub 16", "the number of sub-levels must lie in 1..15"},
      // Refused by the first step itself: steps of about 0.01 never reach it.
      {"final time out of reach", "-order 1 -tend 1e9", "would need more than 2147483647 further iterations"},
      {"restart at another order", "-order 2 -tend 0.05 -restart 2", "but the run asks for order 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 6, 6, 0, 1, 0, 1);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 2\n");
    Result r = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend 0.05");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Without the record of its sensors.
    ASSERT_EQ(runIn(dir.path(), "rm -f dg-recov-2.sensors").status, 0);
    const char *kept[] = {"t1.dat", "t2.dat", "DG.log", "burgers-sample1function.pos"};
    std::vector<std::string> before;
    for (const char *name : kept) {
      before.push_back(readFile(dir / name));
      ASSERT_FALSE(before.back().empty()) << name;
    }
    r = runProgram(dir.path(), std::string("sq.msh -problem 14 ") + c.args);
    expectStopped(r, {c.shows});
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readFile(dir / kept[i]), before[i]) << kept[i];
    EXPECT_EQ(filesEndingWith(dir.path(), ".tmp"), std::vector<std::string>());
  }
}

// A run that ends without a step (-tend 0) in the folder of a run before it
// takes no sample: that run's column files stay as they were, and the
// replacements made for them under temporary names do not stay behind.
TEST(RunGuards, ARunEndingWithoutAStepLeavesTheColumnFilesOfTheRunBefore) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 6, 6, 0, 1, 0, 1);
  Result r = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const char *kept[] = {"t1.dat", "t2.dat"};
  std::vector<std::string> before;
  for (const char *name : kept) {
    before.push_back(readFile(dir / name));
    ASSERT_FALSE(before.back().empty()) << name;
  }
  r = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readFile(dir / kept[i]), before[i]) << kept[i];
  EXPECT_EQ(filesEndingWith(dir.path(), ".tmp"), std::vector<std::string>());
}

}  // namespace
