// Checkpoints and restart: the recovery file's layout and its one consistent
// state, a restarted run that reproduces the uninterrupted run, and the
// refusal of missing or damaged recovery files.

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The Burgers problem on 4 x 4 squares of the unit square (32 triangles, 56
// edges), order 1, with a checkpoint every 3 iterations.
constexpr int kTriangles = 32;
constexpr int kEdges = 56;
const char *kRun = "t.msh -problem 14 -order 1 -tend 0.2";

void prepare(const ScratchDir &dir, int period) {
  makeMesh(dir / "t.msh", "tri", 4, 4, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod " + std::to_string(period) + "\n");
}

// The columns of a "DG.log" line that do not measure processor time:
// degrees of freedom, iteration, step, time, residual, gain, mean gain.
std::vector<std::string> solutionColumns(const std::string &line) {
  const std::vector<std::string> w = words(line);
  if (w.size() != 11) return w;
  return {w[0], w[1], w[2], w[3], w[4], w[8], w[9]};
}

class Recovery : public ::testing::Test {
protected:
  void SetUp() override {
    prepare(full, 3);
    const Result r = runProgram(full.path(), kRun);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    log = lines(readFile(full / "DG.log"));
    ASSERT_GE(log.size(), 10u);
  }
  ScratchDir full;
  std::vector<std::string> log;
};

TEST_F(Recovery, FileHoldsTheStateAfterItsStep) {
  // Files every 3 iterations, none for iteration 0, none left half-written.
  EXPECT_FALSE(exists(full / "dg-recov-0.dat"));
  EXPECT_TRUE(exists(full / "dg-recov-3.dat"));
  EXPECT_TRUE(exists(full / "dg-recov-6.dat"));
  EXPECT_FALSE(exists(full / "dg-recov-4.dat"));
  EXPECT_FALSE(exists(full / "dg-recov-3.dat.tmp"));

  const std::string file = readFile(full / "dg-recov-3.dat");
  const std::size_t fin = file.find("\n$FIN$\n");
  ASSERT_NE(fin, std::string::npos);
  const std::string mesh = file.substr(0, fin + 1);
  EXPECT_EQ(mesh.rfind("$NOE\n", 0) == 0 || mesh.rfind("$NOD\n", 0) == 0, true);
  EXPECT_NE(mesh.find("$ELM\n"), std::string::npos);
  // Vertex coordinates are written with 16 digits, e.g. 0.25 and 0.75.
  EXPECT_NE(mesh.find(" 2.5000000000000000e-01 "), std::string::npos);
  EXPECT_NE(mesh.find(" 7.5000000000000000e-01 "), std::string::npos);

  const std::vector<std::string> rest = lines(file.substr(fin + 7));
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest[0], "");
  EXPECT_EQ(rest[1], "2 " + std::to_string(kTriangles) + " " + std::to_string(kEdges));

  // Records: every cell a triangle reference, order 1 and 1 x 3 numbers in
  // the 16-digit form; then one edge reference per interface cell.
  std::vector<std::string> tokens;
  for (std::size_t i = 2; i + 1 < rest.size(); ++i)
    for (const std::string &w : words(rest[i])) tokens.push_back(w);
  const std::regex number(R"(-?\d\.\d{16}e[+-]\d{2,3})");
  std::size_t k = 0;
  for (int c = 0; c < kTriangles; ++c) {
    ASSERT_LT(k + 8, tokens.size());
    EXPECT_EQ(tokens[k], "2");
    EXPECT_EQ(tokens[k + 4], "1");
    for (int j = 0; j < 3; ++j) EXPECT_TRUE(std::regex_match(tokens[k + 5 + j], number));
    k += 8;
  }
  for (int f = 0; f < kEdges; ++f) {
    ASSERT_LT(k + 2, tokens.size());
    EXPECT_EQ(tokens[k], "1");
    k += 3;
  }
  EXPECT_EQ(k, tokens.size());

  // State line: residual, iteration, time, cpu time, mean gain, after the
  // step of the iteration numbered 3: iteration 4 and the time that
  // "DG.log" shows after the fourth step.
  const std::vector<std::string> state = words(rest.back());
  ASSERT_EQ(state.size(), 5u);
  for (int i : {0, 2, 3, 4}) EXPECT_TRUE(std::regex_match(state[i], number)) << state[i];
  EXPECT_EQ(state[1], "4");
  const std::vector<std::string> line4 = words(log[3]);
  EXPECT_EQ(line4[1], "4");
  const double t = std::atof(state[2].c_str());
  EXPECT_NEAR(t, std::atof(line4[3].c_str()), 1e-5 * t);
  // The residual figure of the log is sqrt(resid) * dt.
  const double figure = std::sqrt(std::atof(state[0].c_str())) * std::atof(line4[2].c_str());
  EXPECT_NEAR(figure, std::atof(line4[4].c_str()), 1e-5 * figure);
}

TEST_F(Recovery, RestartReproducesTheUninterruptedRun) {
  ScratchDir again;
  prepare(again, 3);
  const std::string start = readFile(full / "dg-recov-3.dat");
  writeFile(again / "dg-recov-3.dat", start);
  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t recovering = find(r.out, "recovering ./dg-recov-3.dat ...\n");
  EXPECT_NE(recovering, std::string::npos);
  EXPECT_NE(find(r.out, "recover done at time ", recovering), std::string::npos);
  EXPECT_EQ(find(r.out, "Setting up the mesh"), std::string::npos);

  // The file it started from is not written again.
  EXPECT_EQ(readFile(again / "dg-recov-3.dat"), start);
  // Every later checkpoint is the uninterrupted run's, byte for byte apart
  // from the measured processor time.
  EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);

  // Its log lines continue at iteration 5 with the same values.
  const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
  ASSERT_EQ(relog.size(), log.size() - 4);
  for (std::size_t i = 0; i < relog.size(); ++i)
    EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i + 4])) << relog[i];
}

// A restart whose final time is not after the restored time makes no step:
// before it, nothing can be computed (status 1, the two times named); at
// it, the earlier run has done the work (status 0, told so). Neither
// touches the log or writes a recovery file.
// A restart continues on the checkpoint's mesh whatever mesh file the command
// names (another mesh, or none by that name): it says that it does not read
// the file, and its later checkpoints are the uninterrupted run's.
// The log's processor time (sixth column) is that of the whole run: a
// restart goes on from the time its checkpoint holds, so that the column
// keeps rising over a chain of restarts. A checkpoint stamped at 1000 s,
// far above anything the short run measures, shows where it counts from.
TEST_F(Recovery, ProcessorTimeGoesOnFromTheCheckpoints) {
  ScratchDir again;
  prepare(again, 3);
  std::vector<std::string> file = lines(readFile(full / "dg-recov-3.dat"));
  ASSERT_FALSE(file.empty());
  std::vector<std::string> state = words(file.back());
  ASSERT_EQ(state.size(), 5u) << file.back();
  state[3] = "1000";
  std::string text;
  for (std::size_t i = 0; i + 1 < file.size(); ++i) text += file[i] + "\n";
  for (const std::string &w : state) text += w + " ";
  writeFile(again / "dg-recov-3.dat", text + "\n");
  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
  ASSERT_EQ(relog.size(), log.size() - 4);
  double before = 1000.0;
  for (const std::string &line : relog) {
    const std::vector<std::string> w = words(line);
    ASSERT_EQ(w.size(), 11u) << line;
    const double total = std::atof(w[5].c_str());
    EXPECT_GE(total, before) << line;
    // A few seconds at most on top: the short run's own time.
    EXPECT_LT(total, 1100.0) << line;
    before = total;
  }
  // So does the next checkpoint's.
  const std::vector<std::string> next = words(lines(readFile(again / "dg-recov-6.dat")).back());
  ASSERT_EQ(next.size(), 5u);
  EXPECT_GE(std::atof(next[3].c_str()), 1000.0);
}

TEST_F(Recovery, ARestartNamingAnotherMeshContinuesOnTheCheckpointsMeshAndSaysSo) {
  struct Case {
    const char *mesh;
    bool written;
  };
  for (const Case c : {Case{"other.msh", true}, Case{"missing.msh", false}}) {
    SCOPED_TRACE(c.mesh);
    ScratchDir again;
    writeFile(again / ".dgrc", "time.recoverSamplingPeriod 3\n");
    if (c.written) makeMesh(again / c.mesh, "quad", 2, 2, 0, 2, 0, 2);
    writeFile(again / "dg-recov-3.dat", readFile(full / "dg-recov-3.dat"));
    const Result r =
        runProgram(again.path(), std::string(c.mesh) + " -problem 14 -order 1 -tend 0.2 -restart 3");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, std::string("The restart takes its mesh from ./dg-recov-3.dat: the mesh file ") +
                              c.mesh + " is not read\n"),
              std::string::npos)
        << r.out;
    EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);
  }
}

TEST_F(Recovery, AFinalTimeNotAfterTheRestoredTimeMakesNoStep) {
  const std::string file = readFile(full / "dg-recov-6.dat");
  const std::vector<std::string> state = words(lines(file).back());
  ASSERT_EQ(state.size(), 5u);
  const std::string restored = state[2];  // 17 digits: the time itself
  const double t = std::atof(restored.c_str());
  ASSERT_GT(t, 0.0);
  char half[32];
  std::snprintf(half, sizeof half, "%.17g", t / 2);
  struct Case {
    std::string tend;
    int status;
    const char *shows;
  };
  const Case cases[] = {{half, 1, "lies before the time"}, {restored, 0, "at the final time"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tend);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-6.dat", file);
    writeFile(again / "DG.log", "earlier lines\n");
    const Result r =
        runProgram(again.path(), "t.msh -problem 14 -order 1 -tend " + c.tend + " -restart 6");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
    EXPECT_EQ(find(r.out, "DG finishes") != std::string::npos, c.status == 0) << r.out;
    EXPECT_EQ(readFile(again / "DG.log"), "earlier lines\n");
    EXPECT_FALSE(exists(again / "dg-recov-9.dat"));
  }
}

// A restart keeps the log's lines up to the checkpoint and goes on after
// them. A log that does not reach the checkpoint (an earlier, shorter run's
// left in the folder, or one cut short) would go on with a gap, and one of
// another run would go on from lines of another history: both are said, as
// for the sensors' files, and the log is continued as it is. The unbroken
// run's log, or none, is continued without a word. The checkpoint of
// iteration 6 holds the state after the step numbered 7.
TEST_F(Recovery, ALogThatDoesNotLeadToTheCheckpointIsTold) {
  const std::string file = readFile(full / "dg-recov-6.dat");
  const std::vector<std::string> state = words(lines(file).back());
  ASSERT_EQ(state.size(), 5u);
  ASSERT_EQ(state[1], "7");
  ASSERT_GE(log.size(), 9u);
  ASSERT_EQ(words(log[6])[1], "7");
  const std::string checkpointTime = words(log[6])[3];

  // The same case at a smaller step: its seventh line is at another time.
  ScratchDir slower;
  prepare(slower, 0);
  const Result s = runProgram(slower.path(), std::string(kRun) + " -cfl 0.05");
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  const std::vector<std::string> other = lines(readFile(slower / "DG.log"));
  ASSERT_GE(other.size(), 7u);
  const std::string otherTime = words(other[6])[3];
  ASSERT_NE(otherTime, checkpointTime);

  std::string whole, firstThree, otherRuns;
  for (std::size_t i = 0; i < log.size(); ++i) whole += log[i] + "\n";
  for (std::size_t i = 0; i < 3; ++i) firstThree += log[i] + "\n";
  for (const std::string &l : other) otherRuns += l + "\n";
  struct Case {
    const char *name;
    bool present;
    std::string text;
    std::string told;  // empty: no warning
    std::size_t keptLines;
  };
  const std::string gap = "Warning: the log ./DG.log has no line of the checkpoint's iteration 7 (";
  const Case cases[] = {
      {"the unbroken run's", true, whole, "", 7},
      {"none", false, "", "", 0},
      {"cut short", true, firstThree, gap + "its last is of iteration 3)", 3},
      {"empty", true, "", gap + "it holds none)", 0},
      {"another run's", true, otherRuns,
       "Warning: the log ./DG.log shows time " + otherTime + " at the checkpoint's iteration 7, the "
       "checkpoint is at time " + checkpointTime + ": its lines are another run's",
       7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-6.dat", file);
    if (c.present) writeFile(again / "DG.log", c.text);
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 6");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    if (c.told.empty())
      EXPECT_EQ(find(r.out + r.err, "Warning: the log"), std::string::npos) << r.out;
    else
      EXPECT_NE(find(r.out, c.told), std::string::npos) << r.out;
    // The log goes on after its kept lines with the unbroken run's lines
    // from iteration 8 on.
    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), c.keptLines + log.size() - 7);
    for (std::size_t i = c.keptLines; i < relog.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i - c.keptLines + 7])) << relog[i];
  }
}

// The file of an order-1 run restarted with another order is refused
// before any step, naming both orders: the cells would go on at order 1,
// not at the order asked for.
TEST_F(Recovery, AnotherOrderThanTheFilesIsRefused) {
  const std::string file = readFile(full / "dg-recov-6.dat");
  for (const char *order : {"0", "2"}) {
    SCOPED_TRACE(order);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-6.dat", file);
    writeFile(again / "DG.log", "earlier lines\n");
    const Result r = runProgram(again.path(), std::string("t.msh -problem 14 -tend 0.2 -order ") +
                                                  order + " -restart 6");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, std::string("holds cells of order 1 but the run asks for order ") +
                                      order),
              std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
    EXPECT_EQ(readFile(again / "DG.log"), "earlier lines\n");
  }
}

// A recovery file does not name its problem, but its first cell record
// shows its number of fields: an order-1 triangle holds 3 coefficients a
// field. A restart with a problem of another number of fields is refused
// naming both counts (it ended on "impossible to find 1th contributor").
TEST_F(Recovery, AnotherProblemsFileIsRefusedWithBothNumbersOfFields) {
  ScratchDir euler;
  prepare(euler, 3);
  const Result first = runProgram(euler.path(), "t.msh -problem 15 -subproblem 1 -order 1 -tend 0.05");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(exists(euler / "dg-recov-3.dat"));
  struct Case {
    std::string file;
    const char *options, *message;
  };
  const Case cases[] = {
      {readFile(full / "dg-recov-3.dat"), "-problem 17",
       "its cells hold 1 field(s) (3 coefficients in element record 0) but problem 17 has 4 "
       "field(s) (12 coefficients): the file was written by a run of another problem"},
      {readFile(euler / "dg-recov-3.dat"), "-problem 14",
       "its cells hold 4 field(s) (12 coefficients in element record 0) but problem 14 has 1 "
       "field(s) (3 coefficients): the file was written by a run of another problem"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-3.dat", c.file);
    const Result r =
        runProgram(again.path(), std::string("t.msh -order 1 -tend 0.2 -restart 3 ") + c.options);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out, std::string("Finished with an error : recovery file ./dg-recov-3.dat: ") +
                              c.message),
              std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
  }
}

// A law of as many fields as the file's cells reads the file all the same;
// the record of the sensors beside it names the problem and the law of the
// run that wrote it, and a restart with another one is refused naming both
// (it went on silently with other physics), before any step. A file without
// that record cannot be told apart and restarts.
TEST_F(Recovery, AnotherProblemOrLawThanTheRecordsIsRefused) {
  ScratchDir scalar;
  prepare(scalar, 3);
  writeFile(scalar / "answer", "1\n");
  const Result first = runProgram(scalar.path(), "t.msh -problem 8 -order 1 -tend 0.2", scalar / "answer");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(exists(scalar / "dg-recov-3.sensors"));
  struct Case {
    const ScratchDir *from;
    const char *options, *answer, *written, *asked;
  };
  const Case cases[] = {
      {&full, "-problem 8", "1\n", "problem 14, law BurgersLaw", "problem 8, law ScalarLaw"},
      {&scalar, "-problem 8", "2\n", "problem 8, law ScalarLaw", "problem 8, law advectionDiffusion"},
      {&scalar, "-problem 14", "", "problem 8, law ScalarLaw", "problem 14, law BurgersLaw"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.written) + " -> " + c.asked);
    for (const bool withRecord : {true, false}) {
      SCOPED_TRACE(withRecord ? "with the record" : "without the record");
      ScratchDir again;
      prepare(again, 3);
      writeFile(again / "dg-recov-3.dat", readFile(*c.from / "dg-recov-3.dat"));
      if (withRecord) writeFile(again / "dg-recov-3.sensors", readFile(*c.from / "dg-recov-3.sensors"));
      writeFile(again / "answer", c.answer);
      const Result r = runProgram(again.path(), std::string("t.msh -order 1 -tend 0.3 -restart 3 ") + c.options,
                                  again / "answer");
      if (!withRecord) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(find(r.out, std::string("Finished with an error : the recovery file ./dg-recov-3.dat was "
                                        "written by a run of ") +
                                c.written + " (./dg-recov-3.sensors) but this run is " + c.asked),
                std::string::npos)
          << r.out << r.err;
      EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
      EXPECT_FALSE(exists(again / "dg-recov-6.dat"));
    }
  }
}

// A restart under the same problem and law with another setting of the law
// (the diffusion coefficient, the shock tube) goes on with the new one, as a
// continuation in that setting may want, but says which setting changed,
// with both values; the same settings restart without a word.
// Problem 8's answers of one law (1 and -1, or 2, 4 and the others) differ
// in their velocity and inflow: such a restart went on silently with the
// stream of another answer; it is told now, the answer as the set-up takes
// it (0 for an integer other than 1, -1, 2, 3 and 4).
TEST(RecoverySettings, ARestartWithOtherSettingsOfTheLawIsTold) {
  struct Case {
    const char *run, *answer, *restart, *told;
    const char *restartAnswer = nullptr;  // the other settings' answer, when it differs
  };
  const Case cases[] = {
      {"-problem 8 -alpha 4", "2\n", "-problem 8 -alpha 2.5", "with alpha 4; this run goes on with alpha 2.5"},
      {"-problem 16 -subproblem 0 -limiter 1 -outputdt 0", "", "-problem 16 -subproblem 2 -limiter 1 -outputdt 0",
       "with subproblem 0; this run goes on with subproblem 2"},
      {"-problem 8 -alpha 4", "2\n", "-problem 8 -alpha 4", "with answer 2; this run goes on with answer 0", "7\n"},
      {"-problem 8", "1\n", "-problem 8", "with answer 1; this run goes on with answer -1", "-1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.run);
    ScratchDir first;
    prepare(first, 3);
    writeFile(first / "answer", c.answer);
    const Result r0 = runProgram(first.path(), std::string("t.msh -order 1 -tend 0.1 ") + c.run, first / "answer");
    ASSERT_EQ(r0.status, 0) << r0.out << r0.err;
    ASSERT_TRUE(exists(first / "dg-recov-3.sensors"));
    for (const bool same : {true, false}) {
      SCOPED_TRACE(same ? "the same settings" : "other settings");
      ScratchDir again;
      prepare(again, 3);
      writeFile(again / "dg-recov-3.dat", readFile(first / "dg-recov-3.dat"));
      writeFile(again / "dg-recov-3.sensors", readFile(first / "dg-recov-3.sensors"));
      writeFile(again / "answer", !same && c.restartAnswer ? c.restartAnswer : c.answer);
      const Result r = runProgram(again.path(), std::string("t.msh -order 1 -tend 0.1 -restart 3 ") +
                                                    (same ? c.run : c.restart),
                                  again / "answer");
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const std::string warning =
          std::string("Warning: the recovery file ./dg-recov-3.dat was written ") + c.told;
      if (same)
        EXPECT_EQ(find(r.out, "was written with"), std::string::npos) << r.out;
      else
        EXPECT_NE(find(r.out, warning), std::string::npos) << r.out << r.err;
    }
  }
}

// A restart may turn axisymmetric coordinates on (with a warning), but the
// checkpoint's mesh must suit them as a mesh file must: one that reaches x <
// 0 weighed cells by a negative radius and blew up after some steps, and a
// three-dimensional one weighed its volume by x. Both are refused before
// the run cuts the sensors' files back to the checkpoint; a mesh of the
// half-plane x >= 0 goes on.
TEST(RecoverySettings, AxisymmetricCoordinatesAtARestartNeedAMeshOfTheHalfPlane) {
  struct Case {
    const char *what, *run;
    double x0;        // the left side of the 4 x 4 squares (no mesh file: the cube's)
    const char *told;  // the refusal, or nothing: the run goes on
  } cases[] = {
      {"squares across the axis", "-problem 14 -tend 0.2", -1.0,
       "mesh of the recovery file ./dg-recov-3.dat reaches x = -1: the mesh must lie in x >= 0"},
      {"hexahedra", "-problem 13 -limiter 1 -tend 1e-3 -outputdt 5e-4", 0.0,
       "mesh of the recovery file ./dg-recov-3.dat is three-dimensional"},
      {"squares of the half-plane", "-problem 14 -tend 0.2", 0.0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const bool cube = std::string(c.what) == "hexahedra";
    ScratchDir dir;
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 3\n");
    if (cube)
      writeFile(dir / "t.msh", readFile(std::string(DG_TEST_DATA) + "/cube_hexes.msh"));
    else
      makeMesh(dir / "t.msh", "tri", 4, 4, c.x0, c.x0 + 1.0, 0, 1);
    const std::string run = std::string("t.msh -order 1 ") + c.run;
    const Result r0 = runProgram(dir.path(), run);
    ASSERT_EQ(r0.status, 0) << r0.out << r0.err;
    ASSERT_TRUE(exists(dir / "dg-recov-3.dat"));
    const std::string log = readFile(dir / "DG.log");
    const Result r = runProgram(dir.path(), run + " -restart 3 -axi");
    EXPECT_NE(find(r.out, "Warning: the recovery file ./dg-recov-3.dat was written with axi 0; this run goes on "
                          "with axi 1"),
              std::string::npos)
        << r.out << r.err;
    if (!c.told) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out, std::string("Finished with an error : axisymmetric coordinates (-axi, Axisymmetric) ") +
                              "take " + (cube ? "a two-dimensional mesh (x the radius, y the axis), but the "
                                              : "x as the radius, but the ") +
                              c.told),
              std::string::npos)
        << r.out << r.err;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
    EXPECT_EQ(readFile(dir / "DG.log"), log);
  }
}

TEST_F(Recovery, MissingOrDamagedFilesStopTheRestart) {
  ScratchDir again;
  prepare(again, 3);
  // Missing: a message and a non-zero status before the run begins.
  Result r = runProgram(again.path(), std::string(kRun) + " -restart 9");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(find(r.out + r.err, "cannot open the recovery file ./dg-recov-9.dat"),
            std::string::npos);
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);

  const std::string file = readFile(full / "dg-recov-3.dat");
  const std::size_t counts = file.find("\n$FIN$\n\n") + 8;
  const std::size_t firstRef = file.find('\n', counts) + 1;

  // A first cell reference naming a vertex the mesh does not hold.
  const std::size_t refEnd = file.find('\n', firstRef);
  writeFile(again / "dg-recov-3.dat",
            file.substr(0, firstRef) + "2 1 2 99999 " + file.substr(refEnd));
  r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  EXPECT_EQ(r.status, 1);  // a message, not an abort
  EXPECT_NE(find(r.out + r.err, "impossible to find 0th contributor"), std::string::npos);
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);

  // A file cut in the middle of its cell records.
  writeFile(again / "dg-recov-3.dat", file.substr(0, firstRef + 200));
  r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(find(r.out + r.err, "recovery"), std::string::npos);
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);

  // A file that ends inside its mesh section.
  writeFile(again / "dg-recov-3.dat", file.substr(0, counts / 2));
  r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
}

// The reading of a recovery file counts its records on one line rewritten in
// place ("volume entity (1/32) read" ending in a carriage return). A damaged
// record, or memory refused, after the first count stopped the run with its
// error glued to the end of that line: on a big mesh, one line of a log of
// hundreds of kilobytes, which "tail -1" and line-wise tools do not show.
TEST_F(Recovery, AnErrorWhileTheRecordsAreCountedBeginsALineOfItsOwn) {
  ScratchDir again;
  prepare(again, 3);
  const std::string file = readFile(full / "dg-recov-3.dat");
  const std::size_t counts = file.find("\n$FIN$\n\n") + 8;
  const std::size_t firstRef = file.find('\n', counts) + 1;
  // The second cell's reference ends the first cell's line of coefficients.
  const std::size_t secondLineEnd = file.find('\n', file.find('\n', firstRef) + 1);
  const std::size_t refEnd = file.find_last_not_of(' ', secondLineEnd - 1) + 1;
  std::size_t secondRef = refEnd;
  for (int k = 0; k < 4; ++k) secondRef = file.rfind(' ', secondRef - 1);
  ASSERT_GT(secondRef, firstRef);
  writeFile(again / "dg-recov-3.dat", file.substr(0, secondRef) + " 2 1 2 99999" + file.substr(refEnd));
  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out, "volume entity (1/32) read\r"), std::string::npos) << r.out;
  const std::size_t error = find(r.out, "Finished with an error");
  ASSERT_NE(error, std::string::npos) << r.out << r.err;
  EXPECT_NE(find(r.out, "impossible to find 1th contributor"), std::string::npos) << r.out;
  const std::size_t lineStart = r.out.rfind('\n', error) + 1;
  EXPECT_EQ(r.out.substr(lineStart, error - lineStart).find('\r'), std::string::npos) << r.out;
}

// A recovery file that cannot be opened or read is named with the reason.
TEST(RecoveryName, AFileThatCannotBeReadIsNamedWithTheReason) {
  struct Case {
    const char *what;
    bool folder;  // a folder under the name; else nothing
    const char *shows;
  };
  const Case cases[] = {
      {"missing", false, "cannot open the recovery file ./dg-recov-4.dat: No such file or directory"},
      {"a folder", true, "recovery file ./dg-recov-4.dat: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    prepare(dir, 3);
    if (c.folder) {
      ASSERT_EQ(mkdir((dir / "dg-recov-4.dat").c_str(), 0755), 0);
    }
    const Result r = runProgram(dir.path(), std::string(kRun) + " -restart 4");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    if (c.folder) {
      EXPECT_NE(find(r.out + r.err, "directory"), std::string::npos) << r.out << r.err;
    }
  }
}

// A recovery file cut short, wherever the cut falls, is refused by name with
// status 1 before the run begins; the whole file restarts.
TEST_F(Recovery, FilesCutShortAnywhereAreRefusedByName) {
  ScratchDir again;
  prepare(again, 3);
  const std::string file = readFile(full / "dg-recov-3.dat");
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(file.back(), '\n');
  const std::size_t counts = file.find("\n$FIN$\n\n") + 8;
  const std::size_t stateLine = file.rfind('\n', file.size() - 2) + 1;
  // The time is the third number of the state line: cut after its "e-0",
  // what is left still reads as a number, ten times too large.
  std::size_t time = stateLine;
  for (int k = 0; k < 2; ++k) time = file.find(' ', time) + 1;
  const std::size_t exponent = file.find("e-0", time);
  ASSERT_LT(exponent, file.find(' ', time)) << "the time of the state line is below 1";
  const struct {
    const char *what;
    std::size_t length;
  } cuts[] = {
      {"inside the mesh section", counts / 2},
      {"inside the cell records", counts + 200},
      {"before the state line", stateLine},
      {"inside the time of the state line", exponent + 3},
      {"before the last line feed", file.size() - 1},
  };
  for (const auto &c : cuts) {
    SCOPED_TRACE(c.what);
    writeFile(again / "dg-recov-3.dat", file.substr(0, c.length));
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "recovery file ./dg-recov-3.dat: "), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
  writeFile(again / "dg-recov-3.dat", file);
  const Result whole = runProgram(again.path(), std::string(kRun) + " -restart 3");
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
}

// Files whose counts, dimension or records do not fit their mesh, or that
// belong to another problem: a message and status 1, never an abort and
// never a run over a part of the cells.
TEST_F(Recovery, FilesThatDoNotFitTheirMeshOrProblemAreRefused) {
  const std::string file = readFile(full / "dg-recov-3.dat");
  const std::size_t counts = file.find("\n$FIN$\n\n") + 8;
  const std::size_t countsEnd = file.find('\n', counts);
  const std::string head = file.substr(0, counts);
  const std::string body = file.substr(countsEnd);  // from the line end on
  // The first cell record: its reference line and its data up to the next
  // reference (8 numbers in all).
  const std::size_t firstRef = countsEnd + 1;
  std::size_t at = firstRef;
  for (int k = 0; k < 8; ++k) at = file.find_first_not_of(" \n", file.find_first_of(" \n", at));
  const std::string firstRecord = file.substr(firstRef, at - firstRef);
  const std::string stateLine = file.substr(file.rfind('\n', file.size() - 2) + 1);
  const std::string triangles = std::to_string(kTriangles), edges = std::to_string(kEdges);
  // The first cell's reference turned into that of its first edge.
  const std::size_t refEnd = file.find('\n', firstRef);
  const std::vector<std::string> ref = words(file.substr(firstRef, refEnd - firstRef));
  const std::string edgeOfFirst = ref.size() >= 3 ? "1 " + ref[1] + " " + ref[2] + " " : "";
  // Face records 1 to 55 are the lines before the state line (record 0 ends
  // the last cell record's line). Record 1 turned into the first cell's
  // reference (a triangle), record 5 unreadable: the first fault in the
  // records' order is the one told.
  std::vector<std::size_t> faceAt(kEdges + 1);
  faceAt[kEdges] = file.size() - stateLine.size();
  for (int k = kEdges - 1; k >= 1; --k) faceAt[k] = file.rfind('\n', faceAt[k + 1] - 2) + 1;
  const std::string badFaces = file.substr(0, faceAt[1]) + file.substr(firstRef, refEnd - firstRef + 1) +
                               file.substr(faceAt[2], faceAt[5] - faceAt[2]) + "1 x y\n" + file.substr(faceAt[6]);

  struct Case {
    const char *what;
    std::string text;
    const char *options;
    const char *shows;
  };
  const Case cases[] = {
      {"dimension 3 on a plane mesh", head + "3 " + triangles + " " + edges + body, "", "dimension"},
      {"no cell records", head + "2 0 " + edges + body, "", "cells"},
      {"one cell record short", head + "2 31 " + edges + body, "", "recovery file"},
      {"one face record short", head + "2 " + triangles + " 55" + body, "", "recovery file"},
      {"a cell record twice", head + "2 33 " + edges + "\n" + firstRecord + body.substr(1), "",
       "element record 1"},
      {"a triangle as a face before an unreadable face", badFaces, "",
       "face record 1 names no new face of dimension 1"},
      {"an edge as a cell", head + "2 " + triangles + " " + edges + "\n" + edgeOfFirst + file.substr(refEnd),
       "", "element record 0"},
      {"a mesh without elements",
       "$NOD\n1\n1 0 0 0\n$ENDNOD\n$ELM\n0\n$ENDELM\n$FIN$\n\n2 0 0\n" + stateLine, "",
       "recovery file"},
      {"a time that is not a number", file.substr(0, file.size() - stateLine.size()) + "1 4 nan 0 1\n",
       "", "recovery file"},
      // Problems that need a plane mesh check the dimension of the file's
      // mesh as they are built: they named an empty file (a machine stopped
      // before it reached the disk) a 0-dimensional mesh, not the file.
      {"an empty file", "", " -problem 17",
       "recovery file ./dg-recov-3.dat: its mesh section holds no cell of dimension 2 or 3"},
      {"a mesh without elements, for a problem of the plane",
       "$NOD\n1\n1 0 0 0\n$ENDNOD\n$ELM\n0\n$ENDELM\n$FIN$\n\n2 0 0\n" + stateLine, " -problem 12",
       "recovery file ./dg-recov-3.dat: its mesh section holds no cell of dimension 2 or 3"},
      {"a file of a problem with four fields", file, " -problem 16", "recovery file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-3.dat", c.text);
    const Result r = runProgram(again.path(), std::string(kRun) + c.options + " -restart 3");
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 3000) << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
    EXPECT_TRUE(progressLines(r.out).empty());
  }
}

// A recovery file damaged in its mesh section stopped the run with "mesh
// library error (src/mKORA, line 400)": a line of the reader's source, which
// reads as one of the file, and no word of what was wrong. The message gives
// the reader's own words: the record and the line of the file.
TEST_F(Recovery, ADamagedMeshSectionIsToldByItsRecordAndLine) {
  const std::string file = readFile(full / "dg-recov-3.dat");
  // The line of the character at `at`, from 1.
  const auto lineOf = [&file](std::size_t at) {
    return std::to_string(std::count(file.begin(), file.begin() + static_cast<long>(at), '\n') + 1);
  };
  // The first vertex record follows the section's header and count.
  const std::size_t vertex = file.find('\n', file.find('\n') + 1) + 1;
  const std::size_t vertexEnd = file.find('\n', vertex);
  // The first element record, its last vertex id turned into one no vertex
  // record gives.
  const std::size_t element = file.find('\n', file.find("$ELM\n") + 5) + 1;
  const std::size_t elementEnd = file.find('\n', element);
  const std::size_t lastId = file.rfind(' ', elementEnd) + 1;
  ASSERT_GT(lastId, element);
  struct Case {
    const char *what;
    std::string text, shows;
  };
  const Case cases[] = {
      {"a coordinate that is no number", file.substr(0, vertex) + "1 0 abc 0" + file.substr(vertexEnd),
       "its mesh section cannot be read: cannot read a coordinate in section $NOE of the file: found "
       "\"abc\" at line " + lineOf(vertex)},
      {"a vertex id out of range", file.substr(0, lastId) + "99999" + file.substr(elementEnd),
       "its mesh section cannot be read: an element record names vertex 99999, which no vertex record "
       "gives, in section $ELM of the file at line " + lineOf(element)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir again;
    prepare(again, 3);
    writeFile(again / "dg-recov-3.dat", c.text);
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 3000) << r.err;
    EXPECT_NE(find(r.out + r.err, "recovery file ./dg-recov-3.dat: " + c.shows), std::string::npos)
        << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out + r.err, "mesh library error"), std::string::npos) << r.err;
  }
}

// The iteration counter stops at its limit instead of wrapping round; a
// count beyond it in a file is refused.
TEST_F(Recovery, TheIterationCounterNeverOverflows) {
  const std::string file = readFile(full / "dg-recov-3.dat");
  const std::size_t stateAt = file.rfind('\n', file.size() - 2) + 1;
  std::vector<std::string> state = words(file.substr(stateAt));
  ASSERT_EQ(state.size(), 5u);
  struct Case {
    const char *iteration;
    bool begins;
    const char *shows;
  } cases[] = {
      {"2147483647", true, "iteration 2147483647: the iteration counter reached its limit"},
      {"2147483648", false, "the state line cannot be read"},
      {"-1", false, "the state line holds no finite time and iteration number"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.iteration);
    ScratchDir again;
    prepare(again, 3);
    state[1] = c.iteration;
    writeFile(again / "dg-recov-3.dat", file.substr(0, stateAt) + state[0] + " " + state[1] + " " +
                                            state[2] + " " + state[3] + " " + state[4] + "\n");
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 3");
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 3000) << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out.substr(0, 3000) << r.err;
    EXPECT_EQ(find(r.out, "DG begins") != std::string::npos, c.begins);
    EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
  }
}

// Euler equations with a discontinuity: the shock tube of the examples
// (problem 16, Barth limiter) at orders 1 and 2. The limiter switches on
// thresholds, so a rounding difference in one flux after the restart would
// grow into visibly different coefficients at the discontinuity; the
// restarted run must nevertheless match the uninterrupted one bit for bit.
TEST(RecoveryEuler, ShockTubeRestartReproducesTheUninterruptedRun) {
  struct Case {
    int order;
    const char *tend;
  };
  for (const Case c : {Case{1, "0.06"}, Case{2, "0.03"}}) {
    SCOPED_TRACE(c.order);
    const std::string run = "t.msh -problem 16 -subproblem 0 -limiter 1 -order " +
                            std::to_string(c.order) + " -tend " + c.tend;
    const std::string mesh = readFile(std::string(DG_EXAMPLES) + "/shock-tube/t.msh");
    ASSERT_FALSE(mesh.empty());
    const std::string rc = "time.recoverSamplingPeriod 5\n";

    ScratchDir full;
    writeFile(full / "t.msh", mesh);
    writeFile(full / ".dgrc", rc);
    Result r = runProgram(full.path(), run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    ASSERT_GE(log.size(), 25u);

    ScratchDir again;
    writeFile(again / "t.msh", mesh);
    writeFile(again / ".dgrc", rc);
    writeFile(again / "dg-recov-5.dat", readFile(full / "dg-recov-5.dat"));
    r = runProgram(again.path(), run + " -restart 5");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    int compared = 0;
    for (int n = 10; exists(full / ("dg-recov-" + std::to_string(n) + ".dat")); n += 5) {
      const std::string name = "dg-recov-" + std::to_string(n) + ".dat";
      ASSERT_TRUE(exists(again / name)) << name;
      EXPECT_EQ(withoutCpuTime(readFile(again / name)), withoutCpuTime(readFile(full / name)))
          << name;
      ++compared;
    }
    EXPECT_GE(compared, 4);

    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), log.size() - 6);
    for (std::size_t i = 0; i < relog.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i + 6])) << relog[i];
  }
}

namespace {

// The sensor mesh of problem 16 about its disc: an n x n grid of
// [0.38, 0.62]^2, triangles on the left half and quadrilaterals on the right,
// every vertex moved by its own fraction of the spacing (no two faces alike),
// the element records listed last to first.
std::string discMesh(int n) {
  std::string text = "$NOD\n" + std::to_string((n + 1) * (n + 1)) + "\n";
  unsigned state = 12345u;
  const auto fraction = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) % 1000) / 1000.0 - 0.5;
  };
  const double h = 0.24 / n;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      char row[96];
      std::snprintf(row, sizeof row, "%d %.17g %.17g 0\n", j * (n + 1) + i + 1, 0.38 + h * (i + 0.3 * fraction()),
                    0.38 + h * (j + 0.3 * fraction()));
      text += row;
    }
  text += "$ENDNOD\n";
  std::vector<std::string> records;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = j * (n + 1) + i + 1, b = a + 1, c = b + n + 1, d = a + n + 1;
      char row[96];
      if (i < n / 2) {
        std::snprintf(row, sizeof row, "2 100 0 3 %d %d %d\n", a, b, c);
        records.push_back(row);
        std::snprintf(row, sizeof row, "2 100 0 3 %d %d %d\n", a, c, d);
        records.push_back(row);
      } else {
        std::snprintf(row, sizeof row, "3 100 0 4 %d %d %d %d\n", a, b, c, d);
        records.push_back(row);
      }
    }
  std::reverse(records.begin(), records.end());
  text += "$ELM\n" + std::to_string(records.size()) + "\n";
  for (std::size_t k = 0; k < records.size(); ++k) text += std::to_string(k + 1) + " " + records[k];
  return text + "$ENDELM\n";
}

// The integration sensor's report of each evaluation (its lines up to "proc 0
// write"), in turn.
std::vector<std::string> sensorReports(const std::string &out) {
  static const char *const kReportLines[] = {"Elementtype", " Wrong Entity", "here it is", "the element type",
                                             "The entity", " weight :=", " The Area", " condition", " All ",
                                             " Positive"};
  std::vector<std::string> reports(1);
  for (const std::string &line : lines(out)) {
    if (line == "proc 0 write") {
      reports.push_back("");
      continue;
    }
    for (const char *start : kReportLines)
      if (line.rfind(start, 0) == 0) {
        reports.back() += line + "\n";
        break;
      }
  }
  reports.pop_back();
  return reports;
}

}  // namespace

// On a restart problem 16's integration sensor reads its mesh file t.msh
// itself (the run's mesh comes from the recovery file), and must take its
// faces in the order of the unbroken run's read: its report after the restart
// (one block per face, in that order) and its column file are the unbroken
// run's. Here t.msh is not the run's mesh, and its records come in an order
// of their own, which the sorted mesh of a recovery file does not keep.
TEST(RecoveryEuler, TheIntegrationSensorAfterARestartIsTheUnbrokenRuns) {
  const std::string run = "m.msh -problem 16 -subproblem 3 -order 1 -limiter 1 -outputdt 0 -tend 0.12";
  ScratchDir full;
  makeMesh(full / "m.msh", "tri", 8, 8, 0, 1, 0, 1);
  writeFile(full / "t.msh", discMesh(16));
  writeFile(full / ".dgrc", "time.recoverSamplingPeriod 4\n");
  Result r = runProgram(full.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> unbroken = sensorReports(r.out);
  ASSERT_EQ(unbroken.size(), 2u) << r.out;
  // Faces inside the disc or cut by it report their own areas.
  std::vector<std::string> areas;
  for (const std::string &line : lines(unbroken[1]))
    if (line.find("Area of the entity") != std::string::npos) areas.push_back(line);
  std::sort(areas.begin(), areas.end());
  EXPECT_GT(std::unique(areas.begin(), areas.end()) - areas.begin(), 200);

  ScratchDir again;
  for (const char *name : {"m.msh", "t.msh", ".dgrc", "dg-recov-4.dat", "dg-recov-4.sensors", "integ_level.dat"})
    writeFile(again / name, readFile(full / name));
  r = runProgram(again.path(), run + " -restart 4");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> restarted = sensorReports(r.out);
  ASSERT_EQ(restarted.size(), 1u) << r.out;
  EXPECT_EQ(restarted[0], unbroken[1]);
  EXPECT_EQ(readFile(again / "integ_level.dat"), readFile(full / "integ_level.dat"));
}

// Local time stepping with hierarchical adaptation and a limiter: the cells
// of the refined parts take other levels (or multiples of the fine step)
// than the rest, and a restart from a checkpoint in the middle must go on as
// the unbroken run did, both variants: the same log values and the same
// later checkpoints, bit for bit.
TEST(RecoveryLocalSteps, RestartReproducesTheUninterruptedRun) {
  for (const char *variant : {" -nbsub 3", " -goaldt 0.01"}) {
    SCOPED_TRACE(variant);
    const std::string run =
        std::string("t.msh -problem 14 -order 1 -tend 0.12 -href 2 -hrefdt 0.03 -limiter 1 -outputdt 0") + variant;
    const std::string rc = "time.recoverSamplingPeriod 2\n";

    ScratchDir full;
    makeMesh(full / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
    writeFile(full / ".dgrc", rc);
    Result r = runProgram(full.path(), run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    ASSERT_GE(log.size(), 8u);
    // The levels differ somewhere: some macro step gains over global steps.
    bool gained = false;
    for (const std::string &line : log) gained = gained || std::atof(words(line)[8].c_str()) > 1.0;
    EXPECT_TRUE(gained);

    ScratchDir again;
    makeMesh(again / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
    writeFile(again / ".dgrc", rc);
    writeFile(again / "dg-recov-4.dat", readFile(full / "dg-recov-4.dat"));
    r = runProgram(again.path(), run + " -restart 4");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_GE(expectSameCheckpoints(full, again, 6, 2), 2);
    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), log.size() - 5);
    for (std::size_t i = 0; i < relog.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i + 5])) << relog[i];
  }
}

// Hierarchical adaptation due more often than the steps come (a period of
// 0.001 against steps of about 0.003): the run adapts once a step and its
// schedule falls behind the time. Restarted beside the record of the
// checkpoint, it goes on with the adaptations the run had made, and every
// later checkpoint and log line is the unbroken run's, with global steps and
// with local ones.
TEST(RecoveryAdaptation, ASchedulePastDueGoesOnAsInTheUnbrokenRun) {
  for (const char *variant : {"", " -nbsub 2"}) {
    SCOPED_TRACE(variant);
    const std::string run =
        std::string("t.msh -problem 14 -order 1 -tend 0.1 -href 2 -hrefdt 0.001 -errest 1 -outputdt 0") +
        variant;
    ScratchDir full, again;
    for (const ScratchDir *d : {&full, &again}) {
      makeMesh(*d / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
      writeFile(*d / ".dgrc", "time.recoverSamplingPeriod 3\n");
    }
    Result r = runProgram(full.path(), run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    ASSERT_GE(log.size(), 9u);
    for (const char *name : {"dg-recov-3.dat", "dg-recov-3.sensors"})
      writeFile(again / name, readFile(full / name));
    r = runProgram(again.path(), run + " -restart 3");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);
    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), log.size() - 4);
    for (std::size_t i = 0; i < relog.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i + 4])) << relog[i];
  }
}

// The norms of the isentropic vortex (its mass, momentum, energy and error)
// are sums over the cells. An adapted mesh read back from a recovery file is
// walked in another order than the mesh it was written from: summed in the
// mesh's walk, the restarted run's norms differed from the unbroken run's in
// their last digits. Restarted in a copy of the unbroken run's folder, its
// files end as that run's, byte for byte.
TEST(RecoveryAdaptation, NormsAfterARestartAreTheUnbrokenRunsToTheLastDigit) {
  const std::string run =
      "sq.msh -problem 17 -order 1 -tend 0.6 -outputdt 0 -href 1 -errest 1 -hrefdt 0.1";
  const char *norms[] = {"Mass.plt", "Momentum.plt", "Energie.plt", "L1Norm.plt", "LinfNorm.plt"};
  ScratchDir full, again;
  for (const ScratchDir *d : {&full, &again}) {
    makeMesh(*d / "sq.msh", "tri", 8, 8, -5, 5, -5, 5);
    writeFile(*d / ".dgrc", "time.recoverSamplingPeriod 5\n");
  }
  Result r = runProgram(full.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(find(r.out, "Doing Mesh Adaptation (2)"), std::string::npos) << r.out;
  for (const char *name : {"dg-recov-10.dat", "dg-recov-10.sensors", "DG.log"})
    writeFile(again / name, readFile(full / name));
  for (const char *name : norms) writeFile(again / name, readFile(full / name));
  r = runProgram(again.path(), run + " -restart 10");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char *name : norms) {
    const std::string before = readFile(full / name);
    ASSERT_GE(lines(before).size(), 10u) << name;
    EXPECT_EQ(readFile(again / name), before) << name;
  }
}

// A restart that asks for an adaptation after every step (-hrefdt 0) from a
// run adapted every 0.03: no schedule follows from the time, and the count
// only numbers the adaptations and their snapshots. Beside the record of the
// checkpoint (two adaptations by then: the one before the run, refined-0,
// and the one at t = 0.03) the next is the second of the time loop;
// without it the first. Either way the snapshots written before the
// checkpoint stay as they were: the restart numbered its first adaptation 0
// and wrote over refined-0.msh, refined-1.msh, ...
TEST(RecoveryAdaptation, APeriodOfZeroAfterARestartKeepsTheEarlierSnapshots) {
  const std::string run = "t.msh -problem 14 -order 1 -href 2 -hrefdt 0.03 -outputdt 0";
  ScratchDir full;
  makeMesh(full / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
  writeFile(full / ".dgrc", "time.recoverSamplingPeriod 3\n");
  Result r = runProgram(full.path(), run + " -tend 0.1");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The first checkpoint whose record counts two adaptations.
  int iteration = 0;
  for (int n = 3; n < 100 && iteration == 0; n += 3)
    if (exists(full / ("dg-recov-" + std::to_string(n) + ".sensors")) &&
        find(readFile(full / ("dg-recov-" + std::to_string(n) + ".sensors")), " after adaptations 2 ") !=
            std::string::npos)
      iteration = n;
  ASSERT_GT(iteration, 0);
  const std::string name = "dg-recov-" + std::to_string(iteration);
  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "with the record" : "without the record");
    ScratchDir again;
    writeFile(again / "t.msh", readFile(full / "t.msh"));
    writeFile(again / ".dgrc", "time.recoverSamplingPeriod 0\n");
    writeFile(again / (name + ".dat"), readFile(full / (name + ".dat")));
    if (recorded) writeFile(again / (name + ".sensors"), readFile(full / (name + ".sensors")));
    const int kept = recorded ? 2 : 1;
    for (int k = 0; k < kept; ++k) {
      const std::string snapshot = "refined-" + std::to_string(k) + ".msh";
      writeFile(again / snapshot, readFile(full / snapshot));
    }
    r = runProgram(again.path(), "t.msh -problem 14 -order 1 -href 2 -hrefdt 0 -outputdt 0 -tend 0.07 -restart " +
                                     std::to_string(iteration));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int k = 0; k < kept; ++k) {
      EXPECT_EQ(find(r.out, "Doing Mesh Adaptation (" + std::to_string(k) + ") ...\n"), std::string::npos)
          << r.out;
      const std::string snapshot = "refined-" + std::to_string(k) + ".msh";
      EXPECT_TRUE(readFile(again / snapshot) == readFile(full / snapshot)) << snapshot << " was written over";
    }
    // Adapted after every step from there, counting on from the first.
    const std::vector<std::string> steps = progressLines(r.out);
    ASSERT_GE(steps.size(), 3u);
    for (int k = kept; k < kept + 3; ++k)
      EXPECT_NE(find(r.out, "Doing Mesh Adaptation (" + std::to_string(k) + ") ...\n"), std::string::npos)
          << r.out;
    EXPECT_TRUE(exists(again / ("refined-" + std::to_string(kept) + ".msh")));
  }
}

// Advection-diffusion holds the solution fixed on sides of tag 100 that lie
// on a boundary (a model entity below the areas'). Two areas, 100 and 200,
// meet at x = 0.5 with no record of their sides: those sides lie inside, and
// a restart must find them there again. The recovery file names each side's
// model entity by its id alone; sides between the areas came back as a
// boundary of the id of the area whose element had made them, and those of
// 100 were held fixed. Both ways round, the restart is the unbroken run.
TEST(RecoveryMaterials, SidesBetweenTwoAreasStayInsideAfterARestart) {
  for (const bool secondIsRight : {true, false}) {
    SCOPED_TRACE(secondIsRight ? "100 left, 200 right" : "200 left, 100 right");
    const std::string run = "t.msh -problem 8 -order 1 -cfl 0.1 -alpha 100 -tend 0.04 -outputdt 0";
    ScratchDir full, again;
    for (const ScratchDir *d : {&full, &again}) {
      makeMesh(*d / "t.msh", "tri", 4, 4, 0, 1, 0, 1, {11, 12, 13, 14, secondIsRight ? 100 : 200});
      writeFile(*d / "t.msh", withSecondRegion(readFile(*d / "t.msh"), 0.5, secondIsRight ? 200 : 100));
      writeFile(*d / ".dgrc", "time.recoverSamplingPeriod 3\n");
      writeFile(*d / "answer", "2\n");
    }
    ASSERT_NE(find(readFile(full / "t.msh"), " 2 200 "), std::string::npos);
    ASSERT_NE(find(readFile(full / "t.msh"), " 2 100 "), std::string::npos);
    Result r = runProgram(full.path(), run, full / "answer");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    ASSERT_GE(log.size(), 9u);
    writeFile(again / "dg-recov-3.dat", readFile(full / "dg-recov-3.dat"));
    r = runProgram(again.path(), run + " -restart 3", again / "answer");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);
    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), log.size() - 4);
    for (std::size_t i = 0; i < relog.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i + 4])) << relog[i];
  }
}

// A checkpoint every iteration around the run's adaptations (of the mesh,
// and with pref.doWe of the orders as well): the files written just before
// and just after an adaptation each restart to the unbroken run, the same
// log values and the same later files. A file that kept any of the mesh or
// of the records' order from before the adaptation would not fit the cells
// after it.
TEST(RecoveryAdaptation, FilesOnBothSidesOfAnAdaptationRestartToTheUnbrokenRun) {
  const std::string run = "t.msh -problem 14 -order 1 -tend 0.1 -href 2 -hrefdt 0.03 -outputdt 0";
  for (const char *rc : {"", "pref.doWe 1\n"}) {
    SCOPED_TRACE(rc);
    ScratchDir full;
    makeMesh(full / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
    writeFile(full / ".dgrc", std::string("time.recoverSamplingPeriod 1\n") + rc);
    Result r = runProgram(full.path(), run);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    // The first iteration whose degrees of freedom are not those of the one
    // before: the mesh changed between the two.
    std::size_t changed = 0;
    for (std::size_t i = 2; i < log.size() && changed == 0; ++i)
      if (words(log[i])[0] != words(log[i - 1])[0]) changed = i;
    ASSERT_GT(changed, 1u);
    ASSERT_LT(changed + 3, log.size());
    for (const std::size_t line : {changed - 2, changed - 1, changed}) {
      const int iteration = std::atoi(words(log[line])[1].c_str());
      SCOPED_TRACE(iteration);
      ScratchDir again;
      makeMesh(again / "t.msh", "tri", 6, 6, 0, 1, 0, 1);
      writeFile(again / ".dgrc", std::string("time.recoverSamplingPeriod 1\n") + rc);
      const std::string name = "dg-recov-" + std::to_string(iteration);
      writeFile(again / (name + ".dat"), readFile(full / (name + ".dat")));
      if (exists(full / (name + ".sensors")))
        writeFile(again / (name + ".sensors"), readFile(full / (name + ".sensors")));
      r = runProgram(again.path(), run + " -restart " + std::to_string(iteration));
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      // Every later file but the last iteration's (which writes none); the
      // restarted log begins with the second iteration after the file.
      EXPECT_EQ(expectSameCheckpoints(full, again, iteration + 1, 1), static_cast<int>(log.size() - line - 2));
      const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
      ASSERT_EQ(relog.size(), log.size() - line - 2);
      for (std::size_t i = 0; i < relog.size(); ++i)
        EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[line + 2 + i])) << relog[i];
    }
  }
}

TEST(RecoveryPeriod, ZeroOrNegativeMeansNever) {
  for (int period : {0, -2}) {
    SCOPED_TRACE(period);
    ScratchDir dir;
    prepare(dir, period);
    const Result r = runProgram(dir.path(), "t.msh -problem 14 -order 0 -tend 0.1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(progressLines(r.out).empty());
    for (int n = 1; n < 20; ++n)
      EXPECT_FALSE(exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")));
  }
}

// A machine that stops (power lost) keeps what was synced to the disk; a
// rename may reach the disk before the data of the file renamed. Each
// recovery file and record of the sensors is therefore synced under its
// temporary name before it takes its final one: otherwise a stop soon after
// a checkpoint can leave an empty file under the name, also in place of the
// good one of an earlier run that the checkpoint replaced. The program runs
// with a preloaded library that logs its syncs and renames in order.
TEST(RecoveryDurability, EachCheckpointIsOnTheDiskBeforeItTakesItsName) {
  ScratchDir dir;
  prepare(dir, 3);
  const std::string log = dir / "sync.log";
  const std::string run = "DG_SYNC_LOG='" + log + "' LD_PRELOAD='" + DG_SYNC_LOG_LIBRARY +
                          "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" +
                          DG_PROGRAM + "' " + kRun;
  const Result r = runIn(dir.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto base = [](const std::string &path) { return path.substr(path.find_last_of('/') + 1); };
  std::vector<std::string> synced;  // since the last rename
  int checkpoints = 0, records = 0;
  for (const std::string &line : lines(readFile(log))) {
    const std::vector<std::string> w = words(line);
    ASSERT_GE(w.size(), 2u) << line;
    if (w[0] == "fsync" || w[0] == "fdatasync") {
      synced.push_back(base(w[1]));
      continue;
    }
    ASSERT_EQ(w[0], "rename");
    ASSERT_EQ(w.size(), 3u) << line;
    const std::string to = base(w[2]);
    if (to.rfind("dg-recov-", 0) == 0) {
      (to.size() > 4 && to.compare(to.size() - 4, 4, ".dat") == 0 ? checkpoints : records)++;
      EXPECT_TRUE(std::find(synced.begin(), synced.end(), base(w[1])) != synced.end())
          << to << " takes its name unsynced";
    }
    synced.clear();
  }
  // Iterations 3, 6, ...: every checkpoint and its record were seen.
  EXPECT_GE(checkpoints, 3);
  EXPECT_EQ(records, checkpoints);
}

// A signal that comes right after a recovery file took its name (here raised
// by the preloaded library at that rename) ends the run with the recovery
// file and its record of the sensors both in place: it used to remove the
// record, made just before, as one of a checkpoint cut short, and the
// restart from that newest recovery file then began the sensors' files anew.
// The restart continues them as the unbroken run wrote them.
TEST(RecoveryDurability, ASignalAtTheRenameOfACheckpointKeepsItsRecord) {
  const std::string run = std::string(kRun) + " -outputdt 0.05";
  ScratchDir unbroken, stopped;
  prepare(unbroken, 3);
  prepare(stopped, 3);
  const Result whole = runProgram(unbroken.path(), run);
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const Result r = runIn(stopped.path(), "DG_TERM_AFTER_RENAME_TO=dg-recov-6.dat LD_PRELOAD='" +
                                             std::string(DG_SYNC_LOG_LIBRARY) +
                                             "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" +
                                             DG_PROGRAM + "' " + run);
  ASSERT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  EXPECT_NE(r.err.find("interrupted by SIGTERM"), std::string::npos) << r.err;
  ASSERT_TRUE(exists(stopped / "dg-recov-6.dat"));
  EXPECT_TRUE(exists(stopped / "dg-recov-6.sensors"));
  EXPECT_FALSE(exists(stopped / "dg-recov-9.dat"));

  const Result restart = runProgram(stopped.path(), run + " -restart 6");
  ASSERT_EQ(restart.status, 0) << restart.out << restart.err;
  for (const char *name : {"t1.dat", "t2.dat"}) {
    ASSERT_TRUE(exists(unbroken / name)) << name;
    EXPECT_EQ(readFile(stopped / name), readFile(unbroken / name)) << name;
  }
  const std::vector<std::string> expected = lines(readFile(unbroken / "DG.log"));
  const std::vector<std::string> got = lines(readFile(stopped / "DG.log"));
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(solutionColumns(got[i]), solutionColumns(expected[i])) << "line " << i + 1;
}

}  // namespace

// Grid sensors sample the solution at points that lie on sides shared by
// elements (here the grid of the stream collision, 200 x 200 points, on the
// diagonals of the mesh); the solution has a value on each side. A restart
// of an adapted run rebuilds the mesh, which then walks in another order:
// its samples are still those of the unbroken run, byte for byte, for every
// checkpoint it starts from.
TEST(RestartProbes, GridSamplesOnSharedSidesAreThoseOfTheUnbrokenRun) {
  const std::string run =
      "t.msh -problem 18 -subproblem 2 -order 1 -tend 0.05 -outputdt 0 -href 2 -hrefdt 0.01 -limiter 1";
  const char *kGrid = "StreamCollisiontec.dat";
  ScratchDir full;
  makeMesh(full / "t.msh", "tri", 10, 10, 0, 1, 0, 1);
  writeFile(full / ".dgrc", "time.recoverSamplingPeriod 40\n");
  Result r = runProgram(full.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string unbroken = readFile(full / kGrid);
  // Eleven zones of 40000 points, a tenth of the run apart from t = 0 to the
  // final time, the mesh adapted between them.
  std::size_t zones = 0;
  for (std::size_t at = unbroken.find("ZONE T="); at != std::string::npos; at = unbroken.find("ZONE T=", at + 1))
    ++zones;
  ASSERT_EQ(zones, 11u);
  for (int checkpoint : {40, 120}) {
    SCOPED_TRACE(checkpoint);
    ScratchDir again;
    for (const char *name : {"t.msh", ".dgrc", kGrid})
      writeFile(again / name, readFile(full / name));
    for (const std::string ext : {".dat", ".sensors"}) {
      const std::string name = "dg-recov-" + std::to_string(checkpoint) + ext;
      ASSERT_TRUE(exists(full / name)) << name;
      writeFile(again / name, readFile(full / name));
    }
    r = runProgram(again.path(), run + " -restart " + std::to_string(checkpoint));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(again / kGrid) == unbroken);
  }
}
