// A restart in the folder of the run it continues: the sensors' column
// files, the views and the log go on from the checkpoint as the unbroken
// run wrote them, with no sample lost (the files of the run before are
// kept) and none written twice (samples and log lines that a stopped run
// wrote after its checkpoint are replaced, not repeated). A record of the
// sensors that cannot be read stops the restart with its name.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The isentropic vortex on 10 x 10 squares (in triangles) of its periodic
// box, order 1, to t = 1: norm and Tecplot files at periods 0.1 and 0.05,
// views every 0.25, a checkpoint every 5 iterations (34 in all).
const char *kRun = "v.msh -problem 17 -order 1 -tend 1 -outputdt 0.25";
const char *kColumnFiles[] = {"Mass.plt", "Momentum.plt", "Energie.plt", "L1Norm.plt",
                              "LinfNorm.plt", "IsentropicVertex.plt", "CenterLine.plt"};
const char *kViews[] = {"vortex-sample1density.pos", "vortex-sample3density.pos",
                        "vortex-sample5density.pos", "vortex-sample5dens-exactdens.pos"};

void prepare(const ScratchDir &dir) {
  makeMesh(dir / "v.msh", "tri", 10, 10, -5, 5, -5, 5);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 5\n");
}

// The columns of a log line that do not measure processor time.
std::vector<std::string> solutionColumns(const std::string &line) {
  const std::vector<std::string> w = words(line);
  if (w.size() != 11) return w;
  return {w[0], w[1], w[2], w[3], w[4], w[8], w[9]};
}

// Copies the files a run left in `from` into `to`.
void copyRun(const ScratchDir &from, const ScratchDir &to) {
  const Result r = runIn(to.path(), "cp -a '" + from.path() + "'/. .");
  ASSERT_EQ(r.status, 0) << r.err;
}

class RestartSensors : public ::testing::Test {
protected:
  void SetUp() override {
    prepare(full);
    const Result r = runProgram(full.path(), kRun);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(exists(full / "dg-recov-15.dat"));
  }

  // Every column file, view and log line of `dir` as the unbroken run left
  // them.
  void expectAsTheUnbrokenRun(const ScratchDir &dir) {
    for (const char *name : kColumnFiles) EXPECT_EQ(readFile(dir / name), readFile(full / name)) << name;
    for (const char *name : kViews) EXPECT_EQ(readFile(dir / name), readFile(full / name)) << name;
    EXPECT_FALSE(exists(dir / "vortex-sample6density.pos"));
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    const std::vector<std::string> relog = lines(readFile(dir / "DG.log"));
    ASSERT_EQ(relog.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i])) << i;
  }

  ScratchDir full;
};

// The unbroken run's mass file itself: one row at each multiple of 0.1 up
// to 1 (the first at 0, the last at the final time), in order, and the mass
// of the periodic box the same in every row to round-off.
TEST_F(RestartSensors, TheUnbrokenRunSamplesEverySlotOnce) {
  const std::vector<std::string> rows = lines(readFile(full / "Mass.plt"));
  ASSERT_EQ(rows.size(), 11u);
  const double mass = std::atof(words(rows[0])[2].c_str());
  EXPECT_GT(mass, 90.0);
  double previous = -1.0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::vector<std::string> w = words(rows[k]);
    ASSERT_EQ(w.size(), 3u) << rows[k];
    const double t = std::atof(w[1].c_str());
    EXPECT_GE(t + 1e-5, 0.1 * static_cast<double>(k)) << rows[k];
    EXPECT_LT(t, 0.1 * static_cast<double>(k + 1)) << rows[k];
    EXPECT_GT(t, previous);
    previous = t;
    EXPECT_NEAR(std::atof(w[2].c_str()), mass, 1e-12 * mass) << rows[k];
  }
}

// Restarted from the checkpoint of iteration 15 in a folder holding what
// the run wrote up to there (and, as a run stopped later leaves it, after):
// the files end as the unbroken run's.
TEST_F(RestartSensors, ARestartContinuesTheFilesOfTheRunItContinues) {
  struct Case {
    const char *what;
    bool later;  // the files hold the samples after the checkpoint too
  };
  for (const Case c : {Case{"stopped at the end", true}, Case{"stopped at the checkpoint", false}}) {
    SCOPED_TRACE(c.what);
    ScratchDir again;
    copyRun(full, again);
    if (!c.later) {
      // The mass file's and the log's rows up to the checkpoint (time
      // 0.46), and the views sampled by then, as a kill just after it
      // leaves them.
      const Result r = runIn(again.path(),
                             "head -n 5 Mass.plt > m && mv m Mass.plt && head -n 16 DG.log > l && "
                             "mv l DG.log && rm vortex-sample3* vortex-sample4* vortex-sample5*");
      ASSERT_EQ(r.status, 0) << r.err;
    }
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 15");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Warning"), std::string::npos) << r.out;
    if (c.later) {
      expectAsTheUnbrokenRun(again);
    } else {
      EXPECT_EQ(readFile(again / "Mass.plt"), readFile(full / "Mass.plt"));
      for (const char *name : kViews) EXPECT_EQ(readFile(again / name), readFile(full / name)) << name;
      EXPECT_EQ(lines(readFile(again / "DG.log")).size(), lines(readFile(full / "DG.log")).size());
    }
    EXPECT_EQ(readFile(again / "dg-recov-30.dat").empty(), false);
    EXPECT_FALSE(exists(again / "dg-recov-30.sensors.tmp"));
  }
}

// A user runs the case again in its folder, shorter (to t = 0.2), and then
// restarts from a checkpoint the first run left there (iteration 15, time
// 0.46). The column files and the log are the second run's: a column file
// longer than at the checkpoint was cut back to that length, which in the
// second run's file falls inside a line, and the next sample was glued to
// the half line; the log went on after the second run's last iteration with
// no word of the gap. Now every file keeps whole lines, says so when its
// lines are another run's, and goes on with the unbroken run's samples.
TEST_F(RestartSensors, ARestartFromAnEarlierRunsCheckpointKeepsWholeLinesAndSaysSo) {
  ScratchDir again;
  copyRun(full, again);
  const Result shorter = runProgram(again.path(), "v.msh -problem 17 -order 1 -tend 0.2 -outputdt 0.25");
  ASSERT_EQ(shorter.status, 0) << shorter.out << shorter.err;
  ASSERT_TRUE(exists(again / "dg-recov-15.dat"));
  // The lengths the checkpoint recorded: "count period last-time length name".
  std::vector<std::pair<std::string, long long>> recorded;
  for (const std::string &l : lines(readFile(again / "dg-recov-15.sensors"))) {
    const std::vector<std::string> w = words(l);
    if (w.size() == 5 && w[0][0] != '#') recorded.emplace_back(w[4], std::atoll(w[3].c_str()));
  }
  ASSERT_EQ(recorded.size(), 8u);  // seven column files and the views
  std::vector<std::string> halfLine;
  for (const auto &[name, length] : recorded) {
    if (length <= 0) continue;
    const std::string text = readFile(again / name);
    if (static_cast<long long>(text.size()) > length && text[static_cast<std::size_t>(length) - 1] != '\n')
      halfLine.push_back(name);
  }
  ASSERT_FALSE(halfLine.empty()) << "the shorter run's files all end a line at the recorded lengths";

  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 15");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "Warning: the log ./DG.log has no line of the checkpoint's iteration 16 (its last is "
                        "of iteration "),
            std::string::npos)
      << r.out;
  for (const std::string &name : halfLine)
    EXPECT_NE(find(r.out, "Warning: the sensor file " + name + " was written again since the checkpoint"),
              std::string::npos)
        << name << "\n" << r.out;
  for (const auto &[name, length] : recorded) {
    if (length <= 0) continue;
    SCOPED_TRACE(name);
    const std::string text = readFile(again / name);
    const std::string unbroken = readFile(full / name);
    // It ends with the unbroken run's samples after the checkpoint, after
    // whole lines.
    const std::string after = unbroken.substr(static_cast<std::size_t>(length));
    ASSERT_GE(text.size(), after.size());
    EXPECT_EQ(text.substr(text.size() - after.size()), after);
    const std::size_t kept = text.size() - after.size();
    EXPECT_TRUE(kept == 0 || text[kept - 1] == '\n');
  }
  // The mass file: three numbers a row, the mass of the box the same in
  // every row, of either run, to round-off.
  const std::vector<std::string> rows = lines(readFile(again / "Mass.plt"));
  ASSERT_GE(rows.size(), 6u);
  const double mass = std::atof(words(rows[0])[2].c_str());
  for (const std::string &row : rows) {
    const std::vector<std::string> w = words(row);
    ASSERT_EQ(w.size(), 3u) << row;
    EXPECT_NEAR(std::atof(w[2].c_str()), mass, 1e-12 * mass) << row;
  }
}

// A restart from the checkpoint of iteration 15 (time 0.46, views 1 and 2
// of t = 0 and 0.25 written by then) with another view period: the views
// of the run it continues keep their files, and its own are numbered after
// them at the slots of its period. A period of 0.5 samples t = 0.5 and 1,
// the unbroken run's views 3 and 5, as views 3 and 4; a restart from a
// checkpoint of that run (iteration 25, after t = 0.5) goes on alike. A
// shorter period samples t = 0.5, 0.625, 0.75, 0.875 and 1 as views 3 to 7.
TEST_F(RestartSensors, ARestartWithAnotherViewPeriodNumbersItsViewsAfterTheEarlierOnes) {
  const std::string view = "density.pos";
  const auto sample = [&](const ScratchDir &dir, int k) {
    return readFile(dir / ("vortex-sample" + std::to_string(k) + view));
  };
  struct Case {
    const char *period;
    std::vector<int> unbroken;  // the unbroken run's views that views 3, 4, ... equal
  };
  for (const Case &c : {Case{"0.5", {3, 5}}, Case{"0.125", {3, 0, 4, 0, 5}}}) {
    SCOPED_TRACE(c.period);
    const std::string run = std::string(kRun) + " -outputdt " + c.period;
    ScratchDir again;
    copyRun(full, again);
    const Result r = runProgram(again.path(), run + " -restart 15");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (int k : {1, 2}) EXPECT_TRUE(sample(again, k) == sample(full, k)) << "view " << k;
    for (std::size_t i = 0; i < c.unbroken.size(); ++i) {
      const int k = 3 + static_cast<int>(i);
      ASSERT_TRUE(exists(again / ("vortex-sample" + std::to_string(k) + view))) << k;
      if (c.unbroken[i] > 0) {
        EXPECT_TRUE(sample(again, k) == sample(full, c.unbroken[i])) << "view " << k;
      }
    }
    const int next = 3 + static_cast<int>(c.unbroken.size());
    // (View 5 of the run it continues, written after the checkpoint, stays.)
    const std::string beyond = "vortex-sample" + std::to_string(std::max(next, 6)) + view;
    EXPECT_FALSE(exists(again / beyond));
    EXPECT_EQ(readFile(again / "Mass.plt"), readFile(full / "Mass.plt"));
    // Its own checkpoint after t = 0.5, its last view removed: the restart
    // writes that view again, under its number.
    const std::string last = "vortex-sample" + std::to_string(next - 1) + view;
    const std::string written = readFile(again / last);
    const std::string before = sample(again, next - 2);
    ASSERT_EQ(runIn(again.path(), "rm " + last).status, 0);
    const Result chained = runProgram(again.path(), run + " -restart 25");
    ASSERT_EQ(chained.status, 0) << chained.out << chained.err;
    EXPECT_TRUE(readFile(again / last) == written) << last;
    EXPECT_TRUE(sample(again, next - 2) == before) << "view " << next - 2;
    EXPECT_FALSE(exists(again / beyond));
  }
}

// A view period so short that the restored time holds more of its slots
// than an int counts (0.46 / 1e-12): a sample is due at every step's time
// (not where the solution after a step is offered under the time before it),
// as in a run that had the period from the start. A restart
// offers the restored state once more before its first step; the views,
// continued from their record, took it before the checkpoint and let it pass.
// With that period from the start, a restart ends the views as the unbroken
// run (one per offer, none twice). Restarted with it from the run of views
// every 0.25, the views 1 and 2 of that run keep their files and the
// restart's own are numbered on from 3, one per step, the last one the state
// at t = 1 (that run's view 5); a restart from its own checkpoint of
// iteration 25 numbers its views alike.
TEST_F(RestartSensors, ViewsAtEveryOfferGoOnWithTheRecordsNumbersAtARestart) {
  const std::string run = std::string(kRun) + " -outputdt 1e-12";
  const auto view = [](int k) { return "vortex-sample" + std::to_string(k) + "density.pos"; };
  const auto lastView = [&](const ScratchDir &dir) {
    int k = 0;
    while (exists(dir / view(k + 1))) ++k;
    return k;
  };
  const auto steps = [](const Result &r) {
    int n = 0;
    for (const std::string &line : lines(r.out))
      if (line.find(" iter ") != std::string::npos) ++n;
    return n;
  };
  {
    SCOPED_TRACE("the same period");
    ScratchDir unbroken, again;
    prepare(unbroken);
    const Result u = runProgram(unbroken.path(), run);
    ASSERT_EQ(u.status, 0) << u.out << u.err;
    const int all = lastView(unbroken);
    EXPECT_EQ(all, 1 + steps(u));  // t = 0, then one per step
    copyRun(unbroken, again);
    const Result r = runProgram(again.path(), run + " -restart 15");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lastView(again), all);
    int differs = 0;  // the first view that is not the unbroken run's
    for (int k = 1; k <= all && differs == 0; ++k)
      if (readFile(again / view(k)) != readFile(unbroken / view(k))) differs = k;
    EXPECT_EQ(differs, 0);
  }
  SCOPED_TRACE("another period");
  ScratchDir again;
  copyRun(full, again);
  // The views of the run it continues after the checkpoint go, so that the
  // count below is the restart's own.
  ASSERT_EQ(runIn(again.path(), "rm -f vortex-sample[3-9]*.pos").status, 0);
  const Result r = runProgram(again.path(), run + " -restart 15");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const int made = steps(r);
  ASSERT_GT(made, 0) << r.out;
  for (int k : {1, 2}) EXPECT_TRUE(readFile(again / view(k)) == readFile(full / view(k))) << view(k);
  const int last = lastView(again);
  EXPECT_EQ(last, 2 + made);
  EXPECT_TRUE(readFile(again / view(last)) == readFile(full / view(5))) << view(last);
  EXPECT_EQ(readFile(again / "Mass.plt"), readFile(full / "Mass.plt"));

  const std::string before = readFile(again / view(3));
  const Result chained = runProgram(again.path(), run + " -restart 25");
  ASSERT_EQ(chained.status, 0) << chained.out << chained.err;
  for (int k : {1, 2}) EXPECT_TRUE(readFile(again / view(k)) == readFile(full / view(k))) << view(k);
  EXPECT_TRUE(readFile(again / view(3)) == before) << view(3);
  EXPECT_EQ(lastView(again), last);
  EXPECT_TRUE(readFile(again / view(last)) == readFile(full / view(5))) << view(last);
}

// A restart from the checkpoint of iteration 15 whose checkpoint of
// iteration 20 (which the unbroken run wrote too) fails, on a full disk or
// stopped by a signal while the recovery file is written, leaves the
// earlier pair of iteration 20 as it was, its record of the sensors
// included: a restart from it then ends the files as the unbroken run.
TEST_F(RestartSensors, AFailedCheckpointLeavesTheEarlierRecordOfItsNumber) {
  struct Case {
    const char *what;
    const char *hold;  // what stands under the recovery file's temporary name
    const char *run;   // the restart from 15: "run" calls the program
    int status;
  };
  // The signal comes once the new record has taken the name (a new file)
  // and the run waits at the recovery file's opening (a pipe no one reads).
  const char *bySignal =
      "old=$(stat -c %i dg-recov-20.sensors); (run) > out 2> err & pid=$!; i=0; "
      "while [ \"$(stat -c %i dg-recov-20.sensors 2>/dev/null)\" = \"$old\" ] && "
      "kill -0 $pid 2>/dev/null && [ $i -lt 30000 ]; do sleep 0.01; i=$((i+1)); done; "
      "kill -TERM $pid; wait $pid";
  const Case cases[] = {
      {"full disk", "ln -s /dev/full dg-recov-20.dat.tmp", "(run) > out 2> err", 1},
      {"signal", "mkfifo dg-recov-20.dat.tmp", bySignal, 128 + 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir again;
    copyRun(full, again);
    ASSERT_EQ(runIn(again.path(), c.hold).status, 0);
    const std::string call = std::string("run() { exec '") + DG_PROGRAM + "' " + kRun + " -restart 15; }; ";
    const Result failed = runIn(again.path(), call + c.run);
    EXPECT_EQ(failed.status, c.status) << readFile(again / "out") << readFile(again / "err");
    EXPECT_EQ(readFile(again / "dg-recov-20.sensors"), readFile(full / "dg-recov-20.sensors"));
    EXPECT_EQ(readFile(again / "dg-recov-20.dat"), readFile(full / "dg-recov-20.dat"));
    EXPECT_FALSE(exists(again / "dg-recov-20.sensors.tmp"));
    ASSERT_EQ(runIn(again.path(), "rm -f dg-recov-20.dat.tmp out err").status, 0);
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 20");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectAsTheUnbrokenRun(again);
  }
}

// A restart that is refused before its first step leaves the files as
// they were.
TEST_F(RestartSensors, ARefusedRestartLeavesTheFiles) {
  ScratchDir again;
  copyRun(full, again);
  const Result r = runProgram(again.path(), "v.msh -problem 17 -order 2 -tend 1 -outputdt 0.25 -restart 15");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  expectAsTheUnbrokenRun(again);
}

// The record of the sensors beside the recovery file, damaged: the restart
// stops with its name; removed: the restart begins the sensors' files anew.
TEST_F(RestartSensors, ADamagedRecordOfTheSensorsStopsTheRestart) {
  const std::string record = readFile(full / "dg-recov-15.sensors");
  const std::string header = record.substr(0, record.find('\n') + 1);
  ASSERT_EQ(header.rfind("# sensors at time ", 0), 0u) << header;
  struct Case {
    const char *what;
    std::string text;
    const char *told;
  };
  const std::size_t lastLineAt = record.rfind('\n', record.size() - 2) + 1;
  const std::string withoutLastLine = record.substr(0, lastLineAt), lastLine = record.substr(lastLineAt);
  // The first line that is not the header nor a comment.
  std::size_t firstSensor = header.size();
  while (record.compare(firstSensor, 1, "#") == 0) firstSensor = record.find('\n', firstSensor) + 1;
  ASSERT_LT(firstSensor, lastLineAt);
  const char *line1 = "./dg-recov-15.sensors, line 1: ";
  const char *line2 = "./dg-recov-15.sensors, line 2: ";
  const Case cases[] = {
      {"cut inside its last line", record.substr(0, record.size() - 3), "./dg-recov-15.sensors, line "},
      {"a word for a count", header + "many 0.1 0 10 Mass.plt\n", line2},
      {"a line without its name", header + "1 0.1 0 10\n", line2},
      {"a negative count", header + "-3 0.1 0 10 Mass.plt\n", line2},
      {"no header", "1 0.1 0 10 Mass.plt\n", line1},
      {"empty", "", line1},
      // Cut inside the header or in the comment line after it: no record
      // left, which began every sensor's file anew.
      {"cut after the header's colon", header.substr(0, header.find(':') + 1), line1},
      {"cut inside the header's column names", header.substr(0, header.size() - 8), line1},
      {"the header without its line end", header.substr(0, header.size() - 1), line1},
      {"cut inside a comment line", header + "# r", line2},
      // Beyond the doubles, or below them (read as 0): no writer's number.
      {"a period beyond the largest double", header + "1 1e400 0 10 Mass.plt\n", line2},
      {"a period below the smallest double", header + "1 1e-400 0 10 Mass.plt\n", line2},
      {"a period that is not a number", header + "1 nan 0 10 Mass.plt\n", line2},
      {"a last sample time that is infinite", header + "1 0.1 inf 10 Mass.plt\n", line2},
      {"the record of another checkpoint", readFile(full / "dg-recov-20.sensors"),
       "./dg-recov-15.sensors was written at time "},
      // Cut at a line's end, or a line repeated: each record left reads
      // whole, and began the files of the sensors without their line anew
      // (Mass.plt lost its rows before the checkpoint) with status 0.
      {"cut after its last but one line", withoutLastLine, "./dg-recov-15.sensors: its header lists "},
      {"cut after its header and comments", record.substr(0, firstSensor), "./dg-recov-15.sensors: its header lists "},
      {"a sensor's line twice", record + lastLine, "./dg-recov-15.sensors: its header lists "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir again;
    copyRun(full, again);
    writeFile(again / "dg-recov-15.sensors", c.text);
    const Result r = runProgram(again.path(), std::string(kRun) + " -restart 15");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.told), std::string::npos) << r.out << r.err;
    EXPECT_EQ(readFile(again / "Mass.plt"), readFile(full / "Mass.plt"));
  }
  ScratchDir again;
  copyRun(full, again);
  ASSERT_EQ(runIn(again.path(), "rm dg-recov-15.sensors").status, 0);
  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 15");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> rows = lines(readFile(again / "Mass.plt"));
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 11u);
  EXPECT_GE(std::atoi(words(rows[0])[0].c_str()), 16) << rows[0];
}

// A record written before its header counted the sensor lines (no
// ", sensors N" before the column names) still continues the files.
TEST_F(RestartSensors, ARecordWithoutTheCountOfItsSensorsContinuesTheFiles) {
  std::string record = readFile(full / "dg-recov-15.sensors");
  const std::size_t count = record.find(", sensors ");
  ASSERT_LT(count, record.find('\n'));
  record.erase(count, record.find(':', count) - count);
  ScratchDir again;
  copyRun(full, again);
  writeFile(again / "dg-recov-15.sensors", record);
  const Result r = runProgram(again.path(), std::string(kRun) + " -restart 15");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expectAsTheUnbrokenRun(again);
}

// A view period, or steps and times, below the normal doubles (1e-310, a
// number the options take): the checkpoint's record of the sensors holds
// them as written, and the restart reads them back and ends as the unbroken
// run (Burgers' equation on 4 x 4 squares cut in triangles, a checkpoint
// every 2 iterations). The restart stopped, calling its own record damaged.
TEST(RestartSensorsTinyNumbers, ARecordOfSubnormalPeriodsAndTimesRestarts) {
  const struct {
    const char *what, *options;
  } cases[] = {
      {"view period 1e-310", " -tend 0.1 -outputdt 1e-310"},
      {"steps of 1e-310", " -tend 1e-308 -goaldt 1e-310 -outputdt 1e-309"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string run = std::string("m.msh -problem 14") + c.options;
    ScratchDir full, again;
    makeMesh(full / "m.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(full / ".dgrc", "time.recoverSamplingPeriod 2\n");
    const Result u = runProgram(full.path(), run);
    ASSERT_EQ(u.status, 0) << u.out << u.err;
    ASSERT_TRUE(exists(full / "dg-recov-2.sensors"));
    copyRun(full, again);
    const Result r = runProgram(again.path(), run + " -restart 2");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    int views = 0;
    for (int k = 1; exists(full / ("burgers-sample" + std::to_string(k) + "function.pos")); ++k, ++views) {
      const std::string name = "burgers-sample" + std::to_string(k) + "function.pos";
      EXPECT_TRUE(readFile(again / name) == readFile(full / name)) << name;
    }
    EXPECT_GE(views, 3);
    EXPECT_FALSE(exists(again / ("burgers-sample" + std::to_string(views + 1) + "function.pos")));
    const std::vector<std::string> log = lines(readFile(full / "DG.log"));
    const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
    ASSERT_EQ(relog.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i)
      EXPECT_EQ(solutionColumns(relog[i]), solutionColumns(log[i])) << i;
  }
}

}  // namespace
