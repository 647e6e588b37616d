// The program entry: exit statuses of the ways a run ends, and a run whose
// final time is already reached.

#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

TEST(Entry, ExitStatusOfEveryEnding) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
  struct {
    const char *args;
    int status;
    const char *shows;  // in standard output or error
  } cases[] = {
      {"m.msh -check", 0, "general.order"},
      {"m.msh -nosuchoption", 1, "nosuchoption"},
      {"m.msh -problem 77", 1, "77"},
      {"m.msh -problem 2", 1, "2"},
      {"nothere.msh -problem 14", 1, "nothere.msh"},
      {"nothere.par", 1, "cannot open input file nothere.par"},
      {"-help", 1, "Usage:"},  // a lone option is not a parameter file
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
}

// Without a limiter the interacting blast waves blow up on a coarse mesh and
// drive the stable step towards zero: the run must stop, not spin forever.
TEST(Entry, AStepThatNoLongerAdvancesTheTimeStopsTheRun) {
  ScratchDir dir;
  makeMesh(dir / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
  // The unlimited strong shock at CFL 1 collapses its step within some fifty
  // steps (at the default 0.5 it takes about 200000).
  const Result r = runProgram(dir.path(), "t.msh -problem 16 -subproblem 4 -order 1 -cfl 1 -tend 0.2");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "no longer advances the time"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
}

// Shock tubes whose gas leaves the walls faster than it can follow open a
// vacuum there, where the limited scheme leaves a cell mean with a density of
// round-off and a sound speed of millions: the stable step falls by some
// 1e5 and the run used to crawl for ever. It stops with status 1 and a
// message that gives the wave speed of the start, |u| + c of the faster
// state (hand values: 19.59745 + sqrt(1.4 * 1000) and 2 + sqrt(1.4 * 0.1)),
// and the one it grew to. Before the vacuum opens the same runs end soundly.
TEST(Entry, AStableStepCollapsedByAVacuumStopsTheRun) {
  struct Case {
    const char *args;
    int nx, ny;
    int status;
    const char *shows;
  };
  const Case cases[] = {
      {"-subproblem 4 -tend 0.02", 100, 2, 1, "grew from 5.70140E+01 at the start to "},
      {"-subproblem 5 -tend 0.1", 100, 4, 1, "grew from 2.37417E+00 at the start to "},
      {"-subproblem 4 -tend 0.009", 100, 2, 0, "DG finishes"},
      {"-subproblem 5 -tend 0.075", 100, 4, 0, "DG finishes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    makeMesh(dir / "t.msh", "tri", c.nx, c.ny, 0, 1, 0, 0.04);
    // Bounded, so that a run that crawls fails the test instead of hanging it.
    const Result r = runIn(dir.path(), std::string("timeout 300 '") + DG_PROGRAM + "' t.msh -problem 16 " +
                                           c.args + " -order 1 -limiter 1");
    EXPECT_EQ(r.status, c.status) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(find(all, c.shows), std::string::npos) << all.substr(all.size() > 2000 ? all.size() - 2000 : 0);
    if (c.status != 0) {
      EXPECT_NE(find(all, "the stable step collapsed to "), std::string::npos);
      EXPECT_NE(find(all, "a density fallen towards zero"), std::string::npos);
      EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
    }
  }
}

// The largest CFL number accepted, 10, is twenty times the stable one: the
// smooth problems blow up within some twenty steps. The run stops with status
// 1, and the message says what collapsed the step and which number was given.
TEST(Entry, ACflNumberTooLargeStopsTheRunNamingIt) {
  struct Case {
    const char *kind, *args;
  };
  const Case cases[] = {
      {"tri", "m.msh -problem 14 -tend 0.5 -cfl 10"},
      {"quad", "m.msh -problem 17 -tend 2 -outputdt 0 -cfl 10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    if (std::string(c.kind) == "tri")
      makeMesh(dir / "m.msh", "tri", 20, 20, 0, 1, 0, 1);
    else
      makeMesh(dir / "m.msh", "quad", 16, 16, -5, 5, -5, 5);
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(find(all, "no longer advances the time"), std::string::npos) << all;
    EXPECT_NE(find(all, "the solution blows up (a CFL number too large for the mesh and order: -cfl, "
                        "CFL_Limit, is 1.00000E+01)"),
              std::string::npos)
        << all;
    EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
  }
}

TEST(Entry, FinalTimeAlreadyReachedRunsNoIteration) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "quad", 3, 3, 0, 1, 0, 1);
  writeFile(dir / "DG.log", "old line\n");
  const Result r = runProgram(dir.path(), "m.msh -problem 14 -order 1 -tend 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t running = find(r.out, "DG running ...\n");
  ASSERT_NE(running, std::string::npos);
  EXPECT_NE(find(r.out, "DG finishes\n", running), std::string::npos);
  EXPECT_TRUE(progressLines(r.out).empty());
  // A fresh start empties both logs.
  EXPECT_EQ(readFile(dir / "DG.log"), "");
  EXPECT_TRUE(exists(dir / "load.log"));
  EXPECT_EQ(readFile(dir / "load.log"), "");
}

TEST(Entry, NegativeDebugSilencesProgressButNotTheLog) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 3, 3, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "debug -1\n");
  const Result r = runProgram(dir.path(), "m.msh -problem 14 -order 0 -tend 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(progressLines(r.out).empty());
  EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
  EXPECT_FALSE(lines(readFile(dir / "DG.log")).empty());
}

}  // namespace
