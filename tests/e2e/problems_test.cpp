// Every numbered problem runs a few steps from the command line on a small
// structured mesh with the boundary tags its set-up keys on: the start-up
// messages in order, one progress line and one "DG.log" line per iteration,
// "DG finishes", exit 0 and the files its sensors leave. Numbers that build
// no law stop before the run begins, with a message and a failure status.

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

struct MeshSpec {
  const char *kind;
  int nx, ny;
  double x0, x1, y0, y1;
  int tags[5];  // bottom, right, top, left, surface
};

constexpr MeshSpec kUnitSquare{"tri", 6, 6, 0, 1, 0, 1, {11, 12, 13, 14, 100}};
// The vortex's periodic square, centred on the origin.
constexpr MeshSpec kVortexSquare{"quad", 5, 5, -5, 5, -5, 5, {11, 12, 13, 14, 100}};
// The kinetic model's box (the parameter file's extent): a reacting floor,
// an inflow lid and mirror sides.
constexpr MeshSpec kDvmBox{"tri", 4, 4, 0, 1, 0, 0.5, {1001, 1003, 1002, 1003, 100}};
// The box with another tag on its floor (1004: a mirror, no reacting wall).
void makeDvmBox(const std::string &path, int bottom) {
  const MeshSpec &m = kDvmBox;
  makeMesh(path, m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, {bottom, m.tags[1], m.tags[2], m.tags[3], m.tags[4]});
}

struct ProblemCase {
  const char *options;               // problem, sub-problem and set-up options
  const MeshSpec *mesh;
  const char *meshName;              // the shock tubes integrate over "t.msh"
  double tend;                       // a few steps
  const char *paramIn;               // fixture copied to "param.in", or null
  const char *input;                 // standard input, or null
  std::vector<std::string> outputs;  // files the sensors leave
};

const std::regex kProgress(
    R"(^(\d+) iter +(\d+) dt ( -?\d\.\d{5}E[+-]\d\d) T ( -?\d\.\d{5}E[+-]\d\d) \|\|rhs\|\| =  ( -?\d\.\d{5}E[+-]\d\d) cpu ( -?\d\.\d{5}E[+-]\d\d) cpu\(ts\) =( +\S+){5}$)");
const std::regex kLogLine(R"(^\d+ +\d+( +\S+){9}$)");

std::string tendText(double t) {
  std::ostringstream s;
  s.precision(17);
  s << t;
  return s.str();
}

void runCase(const ProblemCase &c) {
  ScratchDir dir;
  const MeshSpec &m = *c.mesh;
  makeMesh(dir / c.meshName, m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, m.tags);
  if (c.paramIn) writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/" + c.paramIn));
  std::string input;
  if (c.input) {
    input = dir / "stdin.txt";
    writeFile(input, c.input);
  }
  // Order 1 unless the case names its own.
  std::string options = c.options;
  if (options.find("-order") == std::string::npos) options += " -order 1";
  const Result r = runProgram(dir.path(), std::string(c.meshName) + " " + options + " -tend " + tendText(c.tend), input);
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 4000) << r.err;

  std::size_t at = 0;
  for (const char *msg : {"Reading the mesh ", "Setting up the mesh ...\n",
                          "Setting up communications ...\n", "DG begins ...\n",
                          "Creating Cells ...\n", "Computing Initial Solution ...\n",
                          "DG running ...\n"}) {
    const std::size_t next = find(r.out, msg, at);
    ASSERT_NE(next, std::string::npos) << "missing or out of order: " << msg;
    at = next;
  }
  const std::vector<std::string> progress = progressLines(r.out);
  ASSERT_GE(progress.size(), 2u);
  ASSERT_LE(progress.size(), 60u);
  EXPECT_GT(find(r.out, "DG finishes\n"), find(r.out, progress.back()));

  const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
  ASSERT_EQ(log.size(), progress.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_TRUE(std::regex_match(progress[i], kProgress)) << progress[i];
    EXPECT_TRUE(std::regex_match(log[i], kLogLine)) << log[i];
    const std::vector<std::string> p = words(progress[i]), l = words(log[i]);
    EXPECT_EQ(std::atoi(p[2].c_str()), static_cast<int>(i + 1));
    EXPECT_EQ(l[1], p[2]);
    EXPECT_EQ(l[3], p[6]);
  }
  // The loop stops at the first step that reaches the final time.
  const double lastT = std::atof(words(log.back())[3].c_str());
  EXPECT_GE(lastT, c.tend * (1 - 1e-5));
  for (const std::string &f : c.outputs) EXPECT_TRUE(exists(dir / f)) << f;
}

TEST(Problems, EachNumberedProblemRunsAFewStepsEndToEnd) {
  const ProblemCase cases[] = {
      {"-problem 3", &kUnitSquare, "sq.msh", 0.01, nullptr, nullptr,
       {"rm-sample1density.pos"}},
      {"-problem 5", &kUnitSquare, "sq.msh", 0.03, nullptr, nullptr,
       {"rt-sample1density.pos"}},
      {"-problem 6", &kUnitSquare, "sq.msh", 0.01, nullptr, nullptr,
       {"dmr-sample1density.pos"}},
      {"-problem 8", &kUnitSquare, "sq.msh", 0.02, nullptr, "1\n",
       {"scalar.dat", "scalar-sample1function.pos"}},
      {"-problem 9", &kUnitSquare, "sq.msh", 0.025, nullptr, nullptr,
       {"ns.dat", "ns-sample1density-100.pos"}},
      {"-problem 10", &kUnitSquare, "sq.msh", 0.002, nullptr, nullptr,
       {"convection-sample1density-100.pos"}},
      {"-problem 11", &kDvmBox, "dvm.msh", 0.01, "dvm/two_species_2d.in", nullptr,
       {"fsm-sample1s1.pos", "fsm-sample1s2.pos", "covertime-proc0.dat"}},
      {"-problem 12", &kUnitSquare, "sq.msh", 0.002, nullptr, nullptr,
       {"convection-sample1concentration-100.pos"}},
      // The 600:1 pressure jump at the tube's mouth needs a limiter.
      {"-problem 13 -limiter 1", &kUnitSquare, "sq.msh", 0.00005, nullptr, nullptr,
       {"muzzle-sample1density.pos"}},
      {"-problem 14", &kUnitSquare, "sq.msh", 0.02, nullptr, nullptr,
       {"t1.dat", "t2.dat", "burgers-sample1function.pos"}},
      {"-problem 15 -subproblem 1", &kUnitSquare, "sq.msh", 0.02, nullptr, nullptr,
       {"fourdiscontinuities-sample1density.pos"}},
      {"-problem 15 -subproblem 2", &kUnitSquare, "sq.msh", 0.02, nullptr, nullptr,
       {"fourdiscontinuities-sample1density.pos"}},
      {"-problem 17", &kVortexSquare, "v.msh", 0.3, nullptr, nullptr,
       {"Mass.plt", "L1Norm.plt", "LinfNorm.plt", "CenterLine.plt"}},
      {"-problem 18 -subproblem 1", &kUnitSquare, "sq.msh", 0.002, nullptr, nullptr,
       {"StreamCollisiontec.dat"}},
      {"-problem 18 -subproblem 2", &kUnitSquare, "sq.msh", 0.002, nullptr, nullptr,
       {"StreamCollisiontec.dat"}},
  };
  for (const ProblemCase &c : cases) {
    SCOPED_TRACE(c.options);
    runCase(c);
  }
}

// The Rayleigh-Taylor interface y = 0 cuts the cells of a mesh with an odd
// number of rows: the projection of the density jump (2 over 1) must stay a
// projection at every order, so the unlimited run starts and goes on.
TEST(Problems, RayleighTaylorJumpInsideCellsRunsUnlimitedAtEveryOrder) {
  constexpr MeshSpec kOddRows{"tri", 2, 3, 0, 0.25, -0.5, 0.5, {11, 12, 13, 14, 100}};
  for (const char *order : {"1", "2", "3", "4"}) {
    const std::string options = std::string("-problem 5 -limiter 0 -order ") + order;
    SCOPED_TRACE(options);
    runCase({options.c_str(), &kOddRows, "rt.msh", 0.01, nullptr, nullptr, {"rt-sample1density.pos"}});
  }
}

// Every shock tube, limited as their strong jumps need.
TEST(Problems, EachShockTubeRunsAFewStepsEndToEnd) {
  // A few steps of each: the Woodward-Colella pressures (4, 8) take far
  // shorter ones.
  const double tend[10] = {0.03, 0.03, 0.015, 0.03, 0.001, 0.015, 0.03, 0.04, 0.001, 0.03};
  for (int sub = 0; sub <= 9; ++sub) {
    const std::string options =
        "-problem 16 -limiter 1 -subproblem " + std::to_string(sub);
    SCOPED_TRACE(options);
    runCase({options.c_str(), &kUnitSquare, "t.msh", tend[sub], nullptr, nullptr,
             {"integ_level.dat"}});
  }
}

// Sod's tube on squares split by -href, whose children's reference axes run
// along +-x and +-y by turns: the moment limiter must compare moments along
// x and y on each (it reaches the end without -href), not across them.
TEST(Problems, SodsTubeWithTheMomentLimiterOnRefinedSquaresRunsToTheEnd) {
  ScratchDir dir;
  makeMesh(dir / "t.msh", "quad", 40, 4, 0.0, 1.0, 0.0, 0.1, {11, 12, 13, 14, 100});
  const Result r = runProgram(
      dir.path(), "t.msh -problem 16 -subproblem 0 -order 2 -cfl 0.1 -limiter 2 -href 2 -tend 0.1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> progress = progressLines(r.out);
  ASSERT_FALSE(progress.empty()) << r.out;
  EXPECT_NE(progress.back().find(" T  1.00000E-01 "), std::string::npos) << progress.back();
  EXPECT_EQ(find(r.out + r.err, "unphysical"), std::string::npos);
}

// Numbers that build no law stop before the run begins, with a message.
TEST(Problems, NumbersWithoutALawStopBeforeTheRun) {
  for (const char *number : {"1", "2", "4", "7", "1111"}) {
    SCOPED_TRACE(number);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 2, 2, 0, 1, 0, 1);
    const Result r =
        runProgram(dir.path(), std::string("sq.msh -problem ") + number + " -tend 0.01");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, -1);
    EXPECT_LT(r.status, 128) << "killed by a signal";
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
    EXPECT_NE(find(r.err + r.out, "problem " + std::string(number)), std::string::npos)
        << r.out << r.err;
    EXPECT_FALSE(exists(dir / "DG.log") && !readFile(dir / "DG.log").empty());
  }
}


// A set-up refused before the run says on its last line what is wrong: an
// unknown sub-problem with the accepted ones, a two-dimensional set-up on a
// three-dimensional mesh with the mesh's dimension (the vortex's far field
// was asked on the faces z = constant and the run ended on "error code 1").
TEST(Problems, RefusedSetUpsSayWhatIsWrongOnTheirLastLine) {
  struct Case {
    const char *mesh, *options;
    std::string message;
  };
  const std::string cube = std::string(DG_TEST_DATA) + "/cube_tets.msh";
  const Case cases[] = {
      {"sq.msh", "-problem 15 -subproblem 7",
       "problem 15 (four-quadrant Riemann problems): unknown sub-problem 7 (-subproblem 1: shocks, 2: "
       "contact discontinuities)"},
      {"sq.msh", "-problem 16 -subproblem 12",
       "problem 16 (shock tubes): unknown sub-problem 12 (-subproblem 0 to 9)"},
      {"sq.msh", "-problem 18 -subproblem 0",
       "problem 18 (stream collision): unknown sub-problem 0 (-subproblem 1: plain, 2: perturbed)"},
      {"sq.msh", "-problem 19", "problem 19: unknown problem number"},
      {cube.c_str(), "-problem 17",
       "problem 17 (isentropic vortex, periodic in x and y) is two-dimensional and needs a "
       "two-dimensional mesh; the mesh is 3-dimensional"},
      // Their laws are those of the x-y plane whatever the mesh: on
      // tetrahedra the faces' z normals were dropped, the time step collapsed
      // on pressures below zero and the run ended with status 0.
      {cube.c_str(), "-problem 18",
       "problem 18 (stream collision) is two-dimensional and needs a two-dimensional mesh (the "
       "unit square); the mesh file " + cube + " is three-dimensional"},
      // The concentration is a field of the plane law only: the message
      // named the three-dimensional law's class, not the problem.
      {cube.c_str(), "-problem 12",
       "problem 12 (semi-convection, with a concentration field) is two-dimensional and needs a "
       "two-dimensional mesh; the mesh is 3-dimensional"},
      {cube.c_str(), "-problem 15 -subproblem 2",
       "problem 15 (four-quadrant Riemann problems) is two-dimensional and needs a two-dimensional "
       "mesh (the unit square); the mesh file " + cube + " is three-dimensional"},
      // The viscous flows' numbers that give a pressure of zero or below, or
      // a negative viscosity (a negative -mach ran to its end with status 0).
      {"sq.msh", "-problem 9 -mach -1", "problem 9: the number given by -mach must be positive (got -1)"},
      {cube.c_str(), "-problem 9 -mach 0", "problem 9: the number given by -mach must be positive (got 0)"},
      {"sq.msh", "-problem 10 -quorl 0", "problem 10: the number given by -quorl must be positive (got 0)"},
      {"sq.msh", "-problem 12 -prandlt -2",
       "problem 12: the number given by -prandlt must not be negative (got -2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 2, 2, 0, 1, 0, 1);
    const Result r = runProgram(dir.path(), std::string(c.mesh) + " " + c.options + " -tend 0.01");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_FALSE(out.empty());
    EXPECT_NE(find(out.back(), std::string("Finished with an error : ") + c.message), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
  }
}


// Problem 11's wall coverage lives outside the cells and the recovery file:
// its restart goes on, and warns that the coverage starts again at 0 (the
// restarted run's wall and time series differ from the uninterrupted run's).
// A box without the wall (its floor a mirror) has no coverage to lose: it
// was warned of all the same.
TEST(Problems, DiscreteVelocityRestartWarnsOfItsWallState) {
  for (const int bottom : {1001, 1004}) {
    SCOPED_TRACE(bottom);
    ScratchDir dir;
    makeDvmBox(dir / "dvm.msh", bottom);
    writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in"));
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 2\n");
    const char *run = "dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1";
    Result r = runProgram(dir.path(), run);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
    ASSERT_TRUE(exists(dir / "dg-recov-2.dat"));
    EXPECT_EQ(find(r.out, "surface coverage"), std::string::npos);
    r = runProgram(dir.path(), std::string(run) + " -restart 2");
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out, "Warning: the recovery file does not hold the surface coverage of problem 11's "
                          "reactive wall (tag 1001): the restarted run starts it again at 0") != std::string::npos,
              bottom == 1001)
        << r.out.substr(0, 3000);
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos);
  }
}

// Problem 11's wall steps its coverage by dt x prefac x its rates: with a
// fast reaction (prefac 2000) the coverage fell below 0 (-0.14 at the
// probes), the law printed "Error: theta negative" at each update and the
// run ended with status 0. It now ends with status 1 and says why; the
// rates of the test file keep the coverage in [0, 1] and the run succeeds.
TEST(Problems, DiscreteVelocityWallCoverageBelowZeroFailsTheRun) {
  struct Case {
    const char *prefac;
    bool fails;
  };
  for (const Case &c : {Case{"2.0", false}, Case{"2000.0", true}}) {
    SCOPED_TRACE(c.prefac);
    ScratchDir dir;
    makeDvmBox(dir / "dvm.msh", kDvmBox.tags[0]);
    std::string param = readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in");
    const std::size_t at = param.find("0.4 2.0 ");
    ASSERT_NE(at, std::string::npos);
    param.replace(at, 8, std::string("0.4 ") + c.prefac + " ");
    writeFile(dir / "param.in", param);
    const Result r = runProgram(dir.path(), "dvm.msh -problem 11 -order 1 -tend 0.05 -outputdt -1");
    EXPECT_EQ(r.status, c.fails ? 1 : 0) << r.out.substr(0, 3000) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(find(all, "Error: theta negative") != std::string::npos, c.fails);
    EXPECT_EQ(find(all, "problem 11's reactive wall (tag 1001): its surface coverage fell below 0") !=
                  std::string::npos,
              c.fails)
        << all.substr(all.size() > 2000 ? all.size() - 2000 : 0);
    EXPECT_EQ(find(all, "DG finishes") != std::string::npos, !c.fails);
  }
}

// Problem 11 takes its law from "param.in": a restart whose file changed a
// rate of the wall or a species' Maxwellian went on with the new numbers
// without a word (the other problems' options are told), and one whose
// velocity nodes give another number of fields was blamed on another
// problem. A changed number is now told with both values, the same file
// restarts without a word, and other nodes are refused naming param.in.
TEST(Problems, DiscreteVelocityRestartTellsAChangedParamFile) {
  const std::string original = readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in");
  const auto edited = [&](const std::string &line, const std::string &by) {
    const std::size_t at = original.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? original : original.substr(0, at) + by + original.substr(at + line.size());
  };
  struct Case {
    std::string param;
    int status;
    const char *told;  // in the output; nullptr: no setting is told
  };
  const Case cases[] = {
      {original, 0, nullptr},
      {edited("0.5 0.25        gam1f gam1b", "5 0.25          gam1f gam1b"), 0,
       "Warning: the recovery file ./dg-recov-2.dat was written with gam1f 0.5; this run goes on with gam1f 5"},
      {edited("2.0 1.0         crefi vrefi (species 2)", "2.0 1.5         crefi vrefi (species 2)"), 0,
       "Warning: the recovery file ./dg-recov-2.dat was written with vrefi[2] 1; this run goes on with vrefi[2] "
       "1.5"},
      {edited("4 4 1           K1 K2 K3", "2 2 1           K1 K2 K3"), 1,
       "written by a run of another problem, or of problem 11 with another \"param.in\" (its species and "
       "velocity nodes make the fields)"},
  };
  const MeshSpec &m = kDvmBox;
  ScratchDir first;
  makeMesh(first / "dvm.msh", m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, m.tags);
  writeFile(first / "param.in", original);
  writeFile(first / ".dgrc", "time.recoverSamplingPeriod 2\n");
  const char *run = "dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1";
  const Result r0 = runProgram(first.path(), run);
  ASSERT_EQ(r0.status, 0) << r0.out.substr(0, 3000) << r0.err;
  ASSERT_TRUE(exists(first / "dg-recov-2.sensors"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.told ? c.told : "the same param.in");
    ScratchDir dir;
    makeMesh(dir / "dvm.msh", m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, m.tags);
    for (const char *name : {"dg-recov-2.dat", "dg-recov-2.sensors", ".dgrc"})
      writeFile(dir / name, readFile(first / name));
    writeFile(dir / "param.in", c.param);
    const Result r = runProgram(dir.path(), std::string(run) + " -restart 2");
    EXPECT_EQ(r.status, c.status) << r.out.substr(0, 3000) << r.err;
    if (c.told)
      EXPECT_NE(find(r.out, c.told), std::string::npos) << r.out.substr(0, 3000) << r.err;
    else
      EXPECT_EQ(find(r.out, "was written with"), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(find(r.out, "DG finishes") != std::string::npos, c.status == 0) << r.out.substr(0, 3000);
  }
}


// Problem 11's wall coverage lives at the quadrature points of the wall's
// sides: an adaptation replaced them, the new ones started at coverage 0 and
// the wall's time series stopped at the first adaptation (2 of the 8 rows of
// the unadapted run to t = 0.5), the run ending with status 0. With a
// reactive wall (tag 1001) adaptation is refused before the run; a box
// without one adapts.
TEST(Problems, DiscreteVelocityReactiveWallRefusesAdaptation) {
  struct Case {
    int bottom;
    const char *options;
    const char *dgrc;
    bool refused;
  };
  const Case cases[] = {
      {1001, "-href 2 -errest 1 -hrefdt 0.005", "", true},
      {1001, "-errest 1", "pref.doWe 1\n", true},
      {1004, "-href 2 -errest 1 -hrefdt 0.005", "", false},
      {1001, "", "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.dgrc + std::to_string(c.bottom));
    ScratchDir dir;
    makeDvmBox(dir / "dvm.msh", c.bottom);
    writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in"));
    writeFile(dir / ".dgrc", c.dgrc);
    const Result r =
        runProgram(dir.path(), std::string("dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1 ") + c.options);
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out, "Finished with an error : problem 11's reactive wall (tag 1001) keeps its surface "
                          "coverage at the points of its sides, which mesh adaptation") != std::string::npos,
              c.refused)
        << r.out.substr(0, 3000);
    EXPECT_EQ(find(r.out, "DG finishes") != std::string::npos, !c.refused);
  }
}

// The reactive wall updates the coverage of all its points together, by the
// time since its last update: under local time stepping the sides of coarser
// levels took the finest step once per own step, and their coverage moved at
// a fraction of its rate (a box graded along the wall, to t = 0.44: 0.3610
// at both probes with one level, 0.3772 with -nbsub 2, 0.3772 and 0.3874
// with -nbsub 3, from 0.3999), the run ending with status 0. Refused before
// the run with the wall; a box without one steps locally.
TEST(Problems, DiscreteVelocityReactiveWallRefusesLocalTimeStepping) {
  struct Case {
    int bottom;
    const char *options;
    const char *names;  // the option the message names; none: the run goes on
  };
  const Case cases[] = {
      {1001, "-nbsub 2", "(-nbsub)"},
      {1001, "-goaldt 0.001", "(-goaldt)"},
      {1004, "-nbsub 2", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.bottom));
    ScratchDir dir;
    makeDvmBox(dir / "dvm.msh", c.bottom);
    writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in"));
    const Result r =
        runProgram(dir.path(), std::string("dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1 ") + c.options);
    EXPECT_EQ(r.status, c.names ? 1 : 0) << r.out.substr(0, 3000) << r.err;
    const std::size_t at = find(r.out, "Finished with an error : problem 11's reactive wall (tag 1001) updates the "
                                       "surface coverage of all its points together");
    EXPECT_EQ(at != std::string::npos, c.names != nullptr) << r.out.substr(0, 3000);
    if (c.names) {
      EXPECT_NE(find(r.out, c.names, at), std::string::npos) << r.out.substr(0, 3000);
    }
    EXPECT_EQ(find(r.out, "DG finishes") != std::string::npos, !c.names);
  }
}

// With every distribution field of interest ("iqint" 2) problem 11 has a
// view per species density and per field: 2 + 32 for the two-species box.
// The views from the twentieth field on were not written (f19 to f32 gone,
// status 0). At t = 0 field k of species s holds cini[s] crefi[s] / (2 pi)
// exp(-|v_k|^2 / 2) at the Gauss-Hermite nodes v = sqrt(2) x of four
// points, x = +-sqrt((3 -+ sqrt(6)) / 2); a density is its block's sum of
// qK MK f, here cini crefi (0.8 and 0.6: unit reference speeds).
TEST(Problems, DiscreteVelocityViewsHoldEveryField) {
  ScratchDir dir;
  const MeshSpec &m = kDvmBox;
  makeMesh(dir / "dvm.msh", m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, m.tags);
  writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in"));
  const Result r = runProgram(dir.path(), "dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt 1");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
  // Every value of a view (they are uniform at t = 0).
  const auto values = [&](const std::string &field) {
    const std::string text = readFile(dir / ("fsm-sample1" + field + ".pos"));
    std::vector<double> all;
    for (std::size_t at = text.find("){"); at != std::string::npos; at = text.find("){", at + 1)) {
      const char *p = text.c_str() + at + 2;
      for (char *end = nullptr;; p = end + 1) {
        all.push_back(std::strtod(p, &end));
        if (*end != ',') break;
      }
    }
    return all;
  };
  const double inner = std::sqrt((3 - std::sqrt(6.0)) / 2), outer = std::sqrt((3 + std::sqrt(6.0)) / 2);
  const double x[4] = {-outer, -inner, inner, outer};
  const double cini[2] = {0.8, 0.3}, crefi[2] = {1.0, 2.0};
  const double pi = 3.141592653589793;
  for (int k = 0; k < 32; ++k) {
    const int s = k / 16, i1 = k % 4, i2 = (k % 16) / 4;
    const double v2 = 2 * (x[i1] * x[i1] + x[i2] * x[i2]);
    const double f = cini[s] * crefi[s] / (2 * pi) * std::exp(-v2 / 2);
    std::string field = "f";
    field += std::to_string(k + 1);
    ASSERT_TRUE(exists(dir / ("fsm-sample1" + field + ".pos"))) << field;
    const std::vector<double> got = values(field);
    ASSERT_FALSE(got.empty()) << field;
    for (double g : got) ASSERT_NEAR(g, f, 1e-5 * f) << field;
  }
  EXPECT_FALSE(exists(dir / "fsm-sample1f33.pos"));
  for (const auto &[field, rho] : {std::pair{"s1", 0.8}, std::pair{"s2", 0.6}})
    for (double g : values(field)) ASSERT_NEAR(g, rho, 1e-5) << field;
}

// The reactive wall's reactions take the first two species: with a third in
// "param.in" the wall stopped the run at its first step with "Fatal error: is
// not 0 or 1!", which names nothing. Refused before the run, naming the
// species' count; the same species in a box without the wall run.
TEST(Problems, DiscreteVelocityReactiveWallRefusesAThirdSpecies) {
  const std::string two = readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in");
  // A third species after the second: its Maxwellian, start and top.
  std::string three = two;
  three.replace(three.find("2 11 2 2"), 8, "3 11 2 2");
  const std::size_t after = three.find('\n', three.find("cini ctopin (species 2)")) + 1;
  three.insert(after, "1.5 1.0   crefi vrefi (species 3)\n0.2 0.4   cini ctopin (species 3)\n");
  for (const int bottom : {1001, 1004}) {
    SCOPED_TRACE(bottom);
    ScratchDir dir;
    makeDvmBox(dir / "dvm.msh", bottom);
    writeFile(dir / "param.in", three);
    const Result r = runProgram(dir.path(), "dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1");
    const bool refused = bottom == 1001;
    EXPECT_EQ(r.status, refused ? 1 : 0) << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out, "Finished with an error : problem 11's reactive wall (tag 1001) has reactions of the "
                          "first two species only, and \"param.in\" gives 3") != std::string::npos,
              refused)
        << r.out.substr(0, 3000);
    EXPECT_EQ(find(r.out, "DG begins") != std::string::npos, !refused) << r.out.substr(0, 3000);
    EXPECT_EQ(find(r.out, "DG finishes") != std::string::npos, !refused) << r.out.substr(0, 3000);
  }
}

// Runs problem 11 on the two-species box with these side tags: the run ends
// well, and the warning holding `mark` is there (starting as `told`, before
// the run begins) exactly when `told` is given.
void expectDvmBoxWarning(const int (&tags)[5], const char *mark, const char *told) {
  ScratchDir dir;
  const MeshSpec &m = kDvmBox;
  makeMesh(dir / "dvm.msh", m.kind, m.nx, m.ny, m.x0, m.x1, m.y0, m.y1, tags);
  writeFile(dir / "param.in", readFile(std::string(DG_TEST_DATA) + "/dvm/two_species_2d.in"));
  const Result r = runProgram(dir.path(), "dvm.msh -problem 11 -order 1 -tend 0.01 -outputdt -1");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
  const std::size_t at = find(r.out, mark);
  EXPECT_EQ(at != std::string::npos, told != nullptr) << r.out.substr(0, 3000);
  if (told) {
    EXPECT_NE(find(r.out, told), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_LT(at, find(r.out, "DG begins")) << r.out.substr(0, 3000);
  }
  EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out.substr(0, 3000);
}

// Problem 11 takes a side on the top of its box as the inflow whatever its
// tag but 1001: a box closed by mirrors on every side (1004 on the top) let
// the species in at their top concentrations, with no word. The run says so
// before it begins, with the count of such sides (the 4 of the top of a 4 x 4
// grid); a top tagged 1002, or mirrors elsewhere only, say nothing.
TEST(Problems, DiscreteVelocityMirrorTagOnTheTopIsToldToBeAnInflow) {
  struct Case {
    int bottom, top;
    const char *told;  // the warning's start, or null
  };
  const Case cases[] = {
      {1004, 1004,
       "Warning: 4 boundary sides of the mesh file dvm.msh tagged 1004 (a mirror) lie on the top of the box of "
       "\"param.in\" (y = 0.5): problem 11 lets the species in there"},
      {1001, 1003, "Warning: 4 boundary sides of the mesh file dvm.msh tagged 1003 (a mirror) lie on the top"},
      {1004, 1002, nullptr},
      {1001, 1002, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bottom) + " " + std::to_string(c.top));
    const MeshSpec &m = kDvmBox;
    expectDvmBoxWarning({c.bottom, m.tags[1], c.top, m.tags[3], m.tags[4]}, "lie on the top of the box", c.told);
  }
}

// Problem 11's mirror 1003 reflects the x velocity, 1004 the y one. On a side
// of another direction the reflected fields flow in too, so the side is no
// wall: 16 x 8 squares of the box at order 1, its bottom tagged 1003, under a top inflow (of the
// species at 1.5 over the box's 0.8) holds 0.534 of the first species at
// t = 0.5 where the bottom tagged 1004 holds 0.550, with no word. The run
// says so before it begins, with the count of such sides (the 4 of the
// bottom of a 4 x 4 grid), and goes on; sides tagged 1004 on x = 0 or 1 are
// the mirror normal to x by their place and say nothing, nor does a 1004
// bottom.
TEST(Problems, DiscreteVelocityMirrorTagAcrossItsAxisIsTold) {
  struct Case {
    int bottom, left;
    const char *told;  // the warning's start, or null
  };
  const Case cases[] = {
      {1003, 1003,
       "Warning: 4 boundary sides of the mesh file dvm.msh tagged 1003 (the mirror normal to x) are not normal "
       "to x: problem 11 reflects the x velocity there"},
      {1004, 1004, nullptr},
      {1004, 1003, nullptr},
      {1001, 1004, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bottom) + " " + std::to_string(c.left));
    const MeshSpec &m = kDvmBox;
    expectDvmBoxWarning({c.bottom, m.tags[1], m.tags[2], c.left, m.tags[4]}, "are not normal to", c.told);
  }
}

// The mesh text with the sides (triangles or quadrilaterals) whose vertices
// all lie on z = 0 moved to the physical group `tag`.
std::string withFloorTagged(const std::string &mesh, int tag) {
  std::map<std::string, double> z;
  std::string out;
  bool nodes = false, elements = false;
  for (const std::string &line : lines(mesh)) {
    std::string kept = line;
    if (line == "$NOD") nodes = true;
    if (line == "$ENDNOD") nodes = false;
    if (line == "$ELM") elements = true;
    if (line == "$ENDELM") elements = false;
    const std::vector<std::string> w = words(line);
    if (nodes && w.size() == 4) z[w[0]] = std::stod(w[3]);
    if (elements && w.size() > 5 && (w[1] == "2" || w[1] == "3")) {
      bool floor = true;
      for (std::size_t i = 5; i < w.size(); ++i) floor = floor && z.count(w[i]) && z[w[i]] == 0.0;
      if (floor) {
        kept = w[0] + " " + w[1] + " " + std::to_string(tag);
        for (std::size_t i = 3; i < w.size(); ++i) kept += " " + w[i];
      }
    }
    out += kept + "\n";
  }
  return out;
}

// Problem 11 tells the sides of its box by a point's coordinate. On a strip
// of height 0.3 at order 2, and on a unit cube of hexahedra at order 2 or of
// tetrahedra, the face points of the top and of the other sides came out a
// few units in the last place off the lines or planes, the exact comparison
// missed them, and the run stopped at its first step with "unable to
// identify boundary!" (status 1), though a side with another tag is
// documented to take the condition of its place. With the inflow at the
// initial concentrations and no reaction, the uniform Maxwellian is an exact
// steady state (the inflow brings it, the mirrors reflect it to itself, the
// wall returns what reaches it): each species' density stays crefi times
// cini everywhere (2-D: 1 x 0.8 and 2 x 0.3; 3-D: 3 x 0.5).
TEST(Problems, DiscreteVelocitySidesOfTheBoxAreToldByTheirPlace) {
  const std::string param2d =
      "2.0\n2 11 2 2\n4 4 1\n2 2 1\n0.0 0.0 0.0\n1.0 0.3 0.0\n1.0 1.0\n0.8 0.8\n2.0 1.0\n0.3 0.3\n"
      "0.1 0.2\n0.0 0.0\n0.0 0.0\n0.4 2.0\n0.2 0.0 0.0\n0.9 0.0 0.0\n0.0625 0.5\n";
  const std::string param3d =
      "2.0\n1 11 1 0\n2 4 2\n3 3 1\n0.0 0.0 0.0\n1.0 1.0 1.0\n3.0 1.0\n0.5 0.5\n0.0 0.0\n0.0 0.0\n0.0 0.0\n"
      "0.4 1.0\n0.5 0.5 0.0\n0.1 1.0\n";
  struct Case {
    const char *mesh;  // a fixture whose floor becomes the wall; null: the 2-D strip
    int order;
    std::vector<double> densities;
  };
  const Case cases[] = {
      {nullptr, 2, {0.8, 0.6}},
      {"cube_hexes.msh", 2, {1.5}},
      {"unit_cube_tet2.msh", 3, {1.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh ? c.mesh : "strip") + " order " + std::to_string(c.order));
    ScratchDir dir;
    if (c.mesh) {
      writeFile(dir / "box.msh", withFloorTagged(readFile(std::string(DG_TEST_DATA) + "/" + c.mesh), 1001));
      writeFile(dir / "param.in", param3d);
    } else {
      makeMesh(dir / "box.msh", "tri", 4, 2, 0, 1, 0, 0.3, {1001, 1003, 7, 1003, 100});
      writeFile(dir / "param.in", param2d);
    }
    const Result r = runProgram(dir.path(), "box.msh -problem 11 -order " + std::to_string(c.order) +
                                                " -tend 0.02 -outputdt 0.02");
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;
    EXPECT_EQ(find(r.out, "unable to identify boundary"), std::string::npos);
    for (std::size_t s = 0; s < c.densities.size(); ++s) {
      const std::string view = readFile(dir / ("fsm-sample2s" + std::to_string(s + 1) + ".pos"));
      int values = 0;
      for (const std::string &line : lines(view)) {
        const std::size_t open = line.find('{');
        if (line.rfind("S", 0) != 0 || open == std::string::npos) continue;
        std::string list = line.substr(open + 1, line.find('}') - open - 1);
        for (char &ch : list)
          if (ch == ',') ch = ' ';
        for (const std::string &v : words(list)) {
          EXPECT_NEAR(std::stod(v), c.densities[s], 1e-6) << "species " << s + 1 << ": " << line;
          ++values;
        }
      }
      EXPECT_GT(values, 0) << view.substr(0, 500);
    }
  }
}

// Problem 8's axisymmetric advection (answer 3) moves at the speed 1/x: on
// the unit square, which reaches the axis, the run stopped at its first step
// on a time step that is not finite. Such a mesh is refused before the run
// with the smallest x; a mesh off the axis runs to its end.
TEST(Problems, AxisymmetricAdvectionRefusesAMeshOnTheAxis) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 4, 4, 0, 1, 0, 1);
  makeMesh(dir / "off.msh", "tri", 4, 4, 0.1, 1.1, 0, 1);
  writeFile(dir / "answer.txt", "3\n");
  Result r = runProgram(dir.path(), "sq.msh -problem 8 -tend 0.01 -outputdt 1", dir / "answer.txt");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the axisymmetric law (answer 3) moves at the speed 1/x, x the radius, so "
                                "the mesh must lie in x > 0; it reaches x = 0"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
  r = runProgram(dir.path(), "off.msh -problem 8 -tend 0.01 -outputdt 1", dir / "answer.txt");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
}

}  // namespace

namespace {

using namespace e2e;

// -help reads "no output if <= 0" for -outputdt, but problems 5, 8 and 14
// keep their Gmsh views whatever the period, and 9 to 12 keep them for a
// period of 0: a view is due when its count times the period is not above
// the time, so such a period writes the views at every step, and a long run
// fills the disk. The run says so before it starts; a problem that drops its
// views for that period, or a positive period, says nothing.
TEST(Problems, AnOutputPeriodOfZeroOrLessThatWritesViewsAtEveryStepIsTold) {
  struct Case {
    const char *options;
    const char *answer;  // problem 8's question, or nullptr
    const char *views;   // the name of the views told of, or nullptr when none is
    const char *file;    // a view file of the third step (sample 3)
  };
  const Case cases[] = {
      {"-problem 8 -tend 0.005 -outputdt -1", "2\n", "scalar", "scalar-sample3function.pos"},
      {"-problem 14 -tend 0.1 -outputdt -0.5", nullptr, "burgers", "burgers-sample3function.pos"},
      {"-problem 9 -mach 0.5 -tend 0.02 -outputdt 0", nullptr, "ns", "ns-sample3density-100.pos"},
      {"-problem 10 -tend 0.003 -outputdt 0", nullptr, "convection", "convection-sample3density-100.pos"},
      {"-problem 5 -tend 0.08 -outputdt 0", nullptr, "rt", nullptr},
      {"-problem 9 -mach 0.5 -tend 0.02 -outputdt -1", nullptr, nullptr, "ns-sample3density-100.pos"},
      {"-problem 6 -angle 60 -tend 0.04 -outputdt 0", nullptr, nullptr, "dmr-sample3density.pos"},
      {"-problem 8 -tend 0.005 -outputdt 0.5", "2\n", nullptr, "scalar-sample3function.pos"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "quad", 4, 4, -0.5, 0.5, -0.5, 0.5);
    std::string input;
    if (c.answer) {
      writeFile(dir / "answer.txt", c.answer);
      input = dir / "answer.txt";
    }
    const Result r = runProgram(dir.path(), std::string("m.msh ") + c.options + " -order 1", input);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GE(progressLines(r.out).size(), 3u) << r.out;
    const std::size_t at = find(r.out, "Warning: the output period (-outputdt, GmshSampleRate) is ");
    if (c.views) {
      const std::string tail = std::string(": problem ") +
                               words(c.options)[1] + " writes its Gmsh views \"" + c.views + "\" at every step\n";
      ASSERT_NE(at, std::string::npos) << r.out;
      EXPECT_NE(find(r.out, tail, at), std::string::npos) << r.out;
      // Once, before the run begins (problem 5 adds three sensors of that name).
      EXPECT_EQ(find(r.out, "Warning: the output period", at + 1), std::string::npos) << r.out;
      EXPECT_LT(at, find(r.out, "DG running")) << r.out;
      if (c.file) {
        EXPECT_TRUE(exists(dir / c.file)) << c.file;
      }
    } else {
      EXPECT_EQ(at, std::string::npos) << r.out;
      if (c.file) {
        EXPECT_FALSE(exists(dir / c.file)) << c.file;
      }
    }
  }
}

}  // namespace
