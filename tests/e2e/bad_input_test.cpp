// Bad run parameters stop the program before the run with a message and
// status 1: a parameter file with a syntax error or a sensor that cannot be
// made, option and ".dgrc" values that are not wholly finite numbers, and an
// input-language range that would never end or fill the memory.

#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

// dg run with `args` in a scratch folder holding a 2 x 2 triangle mesh
// "m.msh" and, unless `dgrc` is empty, that ".dgrc".
Result runOnSquare(const char *args, const char *dgrc) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
  if (*dgrc) writeFile(dir / ".dgrc", dgrc);
  return runProgram(dir.path(), args);
}

const std::string kGoodFile = std::string("Mesh = \"square.msh\";\nTend = 0.01;\n") + kUniformStream;

TEST(BadInput, ParameterFilesThatMustNotRun) {
  struct Case {
    const char *what;
    std::string text;
    const char *shows;
  };
  const Case cases[] = {
      {"unbalanced braces", std::string(kGoodFile) + "Sensor { Type = \"Gmsh\";\n",
       "line 11): parse error on '' (the file ends within the Sensor block opened on line 10: its closing "
       "brace is missing)\n"},
      {"garbage after a block", std::string(kGoodFile) + "} Tend = 1;\n", "line 10): parse error on '}'\n"},
      {"a sensor without its sample rate",
       std::string(kGoodFile) + "Sensor { Type = \"Gmsh\"; Name = \"d\"; Quantity = \"DensityInit\"; }\n",
       "Missing Gmsh Sensor Sample Rate"},
      {"a final time that is not finite", std::string(kGoodFile) + "Tend = 0/0;\n",
       "Parameter Tend is not a finite number !\n"},
      {"a CFL number that is not finite", std::string(kGoodFile) + "CFL_Limit = 1e400;\n",
       "Parameter CFL_Limit is not a finite number !\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", c.text);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "Finished with an error"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
}

// A range whose step cannot move, or that is far too long, is reported and
// the file is read to its end in bounded time and memory; the run then stops.
TEST(BadInput, HugeRangesInAParameterFileAreBounded) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", std::string(kGoodFile) +
                                 "a = 1e17:1e17+10;\nb = 1:1e15;\nGroup { g = Region[1:2000000000]; }\n"
                                 "Tend = 0;\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out, "Wrong increment in '1e+17 : 1e+17'"), std::string::npos) << r.out;
  EXPECT_NE(find(r.out, "Lists and texts too long"), std::string::npos) << r.out;
  EXPECT_NE(find(r.out, "Finished with an error"), std::string::npos) << r.out;
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
}

TEST(BadInput, OptionAndDefaultsValuesThatAreNotFiniteNumbers) {
  struct Case {
    const char *args, *dgrc, *shows;
  };
  const Case cases[] = {
      {"m.msh -problem 14 -tend abc", "", "Bad value 'abc' for option -tend: not a number\n"},
      {"m.msh -problem 14 -order two", "", "Bad value 'two' for option -order: not an integer\n"},
      {"m.msh -problem 14 -tend 0.05x", "", "Bad value '0.05x' for option -tend: not a number\n"},
      {"m.msh -problem 14 -tend nan", "", "Bad value 'nan' for option -tend: not a finite number\n"},
      {"m.msh -problem 14 -cfl 1e400", "", "Bad value '1e400' for option -cfl: not a finite number\n"},
      {"m.msh -problem 14 -tend 0.05", "time.cflMax nan\n",
       ".dgrc: bad value 'nan' for time.cflMax: not a finite number"},
      {"m.msh -problem 14 -tend 0.05", "general.order 1x\n",
       ".dgrc: bad value '1x' for general.order: not an integer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    SCOPED_TRACE(c.dgrc);
    const Result r = runOnSquare(c.args, c.dgrc);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
  }
}

// A negative polynomial order (the command line or ".dgrc") is named as such
// before any cell is made, not reported as a face without its cells.
TEST(BadInput, NegativeOrderIsRefusedByName) {
  struct Case {
    const char *args, *dgrc;
  };
  const Case cases[] = {{"m.msh -problem 14 -tend 0.01 -order -1", ""},
                        {"m.msh -problem 14 -tend 0.01", "general.order -2\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = runOnSquare(c.args, c.dgrc);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "is not available (orders from 0)"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Creating  Boundary Cells"), std::string::npos) << r.out;
  }
}


// A goal time step so small that the final time lies more iterations away
// than the counter holds ran without end (steps of 1e-320 towards 0.01); refused
// before the first step, from a parameter file as from ".dgrc". A goal step
// that fits (0.01 / 1e-9 = 1e7 steps, below 2^31) is not refused.
TEST(BadInput, AGoalStepThatNeverReachesTheFinalTimeIsRefused) {
  struct Case {
    const char *args, *dgrc, *shows;
    bool refused;
  };
  const Case cases[] = {
      {"run.par", "", "the goal time step 1.00000E-200 is too small to reach the final time 1.00000E-02", true},
      {"m.msh -problem 14 -tend 0.01 -outputdt 1", "time.dtRef 1e-300\n",
       "the goal time step 1.00000E-300 is too small to reach the final time 1.00000E-02", true},
      {"m.msh -problem 14 -tend 0.01 -outputdt 1", "time.dtRef 1e-12\ntime.nbSub 2\n",
       "the goal time step 1.00000E-12 is too small", true},
      {"m.msh -problem 14 -tend 1e-8 -outputdt 1", "time.dtRef 1e-9\n", "DG finishes", false},
      // A final time of 1e300 with no goal step given meets its default, 1000,
      // which the message names as the bound it is.
      {"m.msh -problem 14 -tend 1e300 -outputdt 1", "",
       "the goal time step 1.00000E+03 is too small to reach the final time 1.00000E+300 from time "
       "0.00000E+00 within 2147483647 iterations (the goal time step, -goaldt or GoalTimeStep, bounds "
       "every step; it is 1000 unless given)",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    SCOPED_TRACE(c.dgrc);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", std::string(kGoodFile) + "GoalTimeStep = 1e-200;\n");
    if (*c.dgrc) writeFile(dir / ".dgrc", c.dgrc);
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    if (c.refused) {
      EXPECT_EQ(find(r.out, "iter      1 "), std::string::npos) << r.out;
    }
  }
}


// A goal step that is zero or negative stops the run at its first step, for
// either variant that reads it, and the message shows the value given: a
// fixed-point text showed -1e-9 as "-0.000000".
TEST(BadInput, AGoalStepNotPositiveIsShownAsGiven) {
  struct Case {
    const char *options, *dgrc, *shows;
  };
  const Case cases[] = {
      {" -goaldt -1e-9", "", "the goal time step is not finite and positive (-1.00000E-09)"},
      {" -goaldt 0", "", "the goal time step is not finite and positive (0.00000E+00)"},
      {" -nbsub 3", "time.dtRef -2.5e-7\n", "the goal time step is not finite and positive (-2.50000E-07)"},
      {"", "time.mode 2\ntime.dtRef -3e-12\n", "the goal time step is not finite and positive (-3.00000E-12)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " / " + c.dgrc);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (*c.dgrc) writeFile(dir / ".dgrc", c.dgrc);
    const Result r = runProgram(dir.path(), std::string("m.msh -problem 14 -tend 0.01 -outputdt 1") + c.options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "iter      1 "), std::string::npos) << r.out;
  }
}

// Steps that would need more iterations than the counter holds to reach the
// final time ran for days: a CFL number of 1e-300, or a start time of
// -2147483648 from ".dgrc" with steps of about 0.02. The run stops at its
// first step with the step, the time and the count.
TEST(BadInput, StepsThatCannotReachTheFinalTimeStopTheRun) {
  struct Case {
    const char *dgrc, *shows;
  };
  const Case cases[] = {
      {"time.cflMax 1e-300\n", "at time 0.00000E+00 would need more than 2147483647 further iterations"},
      {"state.t -2147483648\n", "at time -2.14748E+09 would need more than 2147483647 further iterations"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dgrc);
    const Result r = runOnSquare("m.msh -problem 14 -tend 0.01 -outputdt 1", c.dgrc);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "time loop, iteration 0: the macro time step"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
  }
}

}  // namespace
