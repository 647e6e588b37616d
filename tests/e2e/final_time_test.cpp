// The final time: a run ends with its time equal to the final time asked for,
// with a global step and with either local time stepping, and a run restarted
// on the way ends the same; a long run of equal steps ends on its last one.

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The Burgers problem on 4 x 4 squares of the unit square, order 1, with a
// recovery file after every iteration: the last one holds the final state
// line with the time in full precision.
void prepare(const ScratchDir &dir, const std::string &settings) {
  makeMesh(dir / "t.msh", "tri", 4, 4, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n" + settings);
}

// The state line of a recovery file: residual, iteration, time, processor
// time, mean gain.
std::vector<std::string> stateLine(const std::string &file) {
  return words(file.substr(file.rfind('\n', file.size() - 2) + 1));
}

struct Case {
  const char *what;
  const char *options;
  const char *settings;
  int iterations;  // from hand work when the steps are known; else 0
};

// Global steps bounded by 1/120 and by 0.0125 (below the stable step) add up
// to 0.19999999999999998 after 24 steps and to 0.20000000000000004 after
// 16: the last one must still end at 0.2 exactly, without a sliver of a
// further step. Goal steps of 0.02 add up to 0.19999999999999998 after 10;
// goal steps of 0.03 need a seventh of 0.02.
const Case kCases[] = {
    {"global stable step", "", "", 0},
    {"global step bounded by 1/120", "", "time.dtRef 0.0083333333333333332\n", 24},
    {"global step bounded by 0.0125", "", "time.dtRef 0.0125\n", 16},
    {"levels, four sub-steps", " -nbsub 3", "", 0},
    {"goal step 0.03", " -goaldt 0.03", "", 7},
    {"goal step 0.02", " -goaldt 0.02", "", 10},
};

TEST(FinalTime, ARunEndsAtTheFinalTimeExactly) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    prepare(dir, c.settings);
    const Result r = runProgram(dir.path(), std::string("t.msh -problem 14 -order 1 -tend 0.2") + c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_GE(log.size(), 3u);
    const int n = static_cast<int>(log.size());
    if (c.iterations) {
      EXPECT_EQ(n, c.iterations);
    }
    // The log and the progress lines show the final time; every earlier
    // line a time below it.
    const std::vector<std::string> last = words(log.back());
    EXPECT_EQ(last[1], std::to_string(n));
    EXPECT_EQ(last[3], "2.00000E-01");
    for (int i = 0; i + 1 < n; ++i) EXPECT_LT(std::atof(words(log[i])[3].c_str()), 0.2) << log[i];
    const std::vector<std::string> progress = progressLines(r.out);
    ASSERT_EQ(static_cast<int>(progress.size()), n);
    EXPECT_NE(progress.back().find(" T  2.00000E-01 "), std::string::npos) << progress.back();
    // The last step is no longer than the one before (shortened, never
    // stretched beyond round-off).
    const double dtLast = std::atof(last[2].c_str()), dtBefore = std::atof(words(log[n - 2])[2].c_str());
    EXPECT_LE(dtLast, dtBefore * (1 + 1e-5));
    // The state after the last step, in full precision: the time is 0.2
    // itself.
    const std::string file = readFile(dir / ("dg-recov-" + std::to_string(n - 1) + ".dat"));
    const std::vector<std::string> state = stateLine(file);
    ASSERT_EQ(state.size(), 5u);
    EXPECT_EQ(state[1], std::to_string(n));
    EXPECT_EQ(std::strtod(state[2].c_str(), nullptr), 0.2) << state[2];
  }
}

// A run restarted two iterations before the end takes the same shortened
// last step: its last recovery file is the uninterrupted run's, byte for
// byte apart from the processor time.
TEST(FinalTime, ARestartedRunEndsLikeTheUninterruptedOne) {
  // One case of each way of stepping.
  for (const Case &c : {kCases[0], kCases[3], kCases[4]}) {
    SCOPED_TRACE(c.what);
    const std::string run = std::string("t.msh -problem 14 -order 1 -tend 0.2") + c.options;
    ScratchDir full;
    prepare(full, c.settings);
    ASSERT_EQ(runProgram(full.path(), run).status, 0);
    const int n = static_cast<int>(lines(readFile(full / "DG.log")).size());
    ASSERT_GE(n, 3);
    const std::string from = "dg-recov-" + std::to_string(n - 3) + ".dat";
    const std::string end = "dg-recov-" + std::to_string(n - 1) + ".dat";
    ScratchDir again;
    prepare(again, c.settings);
    writeFile(again / from, readFile(full / from));
    const Result r = runProgram(again.path(), run + " -restart " + std::to_string(n - 3));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(exists(again / end));
    EXPECT_EQ(withoutCpuTime(readFile(again / end)), withoutCpuTime(readFile(full / end)));
    EXPECT_FALSE(exists(again / ("dg-recov-" + std::to_string(n) + ".dat")));
  }
}

// Equal steps of 1e-4 to 1.2 on 2 x 2 squares at order 0 (the goal step is far
// below the stable one): 12000 of them. Their sum falls short of 1.2 by the
// rounding of 12000 additions, about 1e-13, far more than a billionth of a
// step: the run took a 12001st step of that sliver. Two levels of 5e-5 make
// the same macro steps of 1e-4.
TEST(FinalTime, ALongRunOfEqualStepsTakesNoSliverOfAStepAtTheEnd) {
  const struct {
    const char *what, *options, *settings, *dt;
    int iterations;
  } cases[] = {
      {"global steps", "", "time.dtRef 0.0001\n", "1.00000E-04", 12000},
      {"levels", " -nbsub 2", "time.dtRef 0.00005\n", "1.00000E-04", 12000},
      {"goal step", " -goaldt 0.0001", "", "1.00000E-04", 12000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "t.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / ".dgrc", std::string("time.recoverSamplingPeriod 0\n") + c.settings);
    const Result r = runProgram(dir.path(), std::string("t.msh -problem 14 -order 0 -tend 1.2 -outputdt 10") +
                                                c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_EQ(static_cast<int>(log.size()), c.iterations);
    const std::vector<std::string> last = words(log.back());
    EXPECT_EQ(last[1], std::to_string(c.iterations));
    EXPECT_EQ(last[2], c.dt);
    EXPECT_EQ(last[3], "1.20000E+00");
  }
}

// Equal steps of 1e-4 to 0.1 (problem 17 on 4 x 4 squares cut in triangles,
// the goal step far below the stable one): the norm files take a row every
// tenth of the run, at the steps that end on 0.01, 0.02, ..., iterations
// 100, 200, .... The time, a sum of the steps, lies below k * 0.01 by more
// than the rounding of that product (after 200 steps by some 50 units of its
// last place): rows were taken a step late, at iterations 201 and 301.
TEST(FinalTime, EqualStepsTakeEachSampleAtTheStepThatEndsOnIt) {
  const struct {
    const char *what, *options, *settings;
  } cases[] = {
      {"global steps", "", "time.dtRef 0.0001\n"},
      {"levels", " -nbsub 2", "time.dtRef 0.00005\n"},
      {"goal step", " -goaldt 0.0001", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "t.msh", "tri", 4, 4, -5, 5, -5, 5);
    writeFile(dir / ".dgrc", std::string("time.recoverSamplingPeriod 499\n") + c.settings);
    const std::string run = std::string("t.msh -problem 17 -tend 0.1 -outputdt -1") + c.options;
    const Result r = runProgram(dir.path(), run);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lines(readFile(dir / "DG.log")).size(), 1000u);
    const std::string mass = readFile(dir / "Mass.plt");
    const std::vector<std::string> rows = lines(mass);
    ASSERT_EQ(rows.size(), 11u);
    for (int k = 0; k <= 10; ++k) {
      const std::vector<std::string> row = words(rows[k]);
      ASSERT_GE(row.size(), 2u) << rows[k];
      EXPECT_EQ(row[0], std::to_string(100 * k)) << rows[k];
      EXPECT_NEAR(std::strtod(row[1].c_str(), nullptr), 0.01 * k, 1e-9) << rows[k];
    }
    // Restarted from the checkpoint after the row of iteration 500 (in the
    // run's folder, whose files it cuts back there): the same rows.
    const Result again = runProgram(dir.path(), run + " -restart 499");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(dir / "Mass.plt"), mass);
  }
}

}  // namespace
