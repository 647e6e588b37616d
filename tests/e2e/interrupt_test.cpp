// A run stopped from outside (Ctrl-C, a batch system's time limit) ends by
// the signal with a line on standard error, and leaves only complete files:
// no view cut in the middle, no temporary file, a log of whole lines, and a
// last recovery file that restarts. A signal the run was started with
// ignored ("nohup") stays ignored. A second run in the folder of a run that
// goes on is refused; once that run has ended, killed or not, the folder is
// free.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

std::vector<std::string> filesOf(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

bool endsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Starts the program in dir with its output in dir/.stdout and dir/.stderr,
// the given signal ignored (0: none) and SIGINT, SIGTERM, SIGHUP otherwise as
// an interactive shell leaves them. The run dies with the test's process: a
// test that stops early leaves no run behind.
pid_t start(const std::string &dir, const std::vector<std::string> &args, int ignored) {
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(125);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  if (ignored) std::signal(ignored, SIG_IGN);
  if (chdir(dir.c_str()) != 0) _exit(126);
  const int out = open(".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(126);
  dup2(out, 1);
  dup2(err, 2);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(DG_PROGRAM));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(DG_PROGRAM, argv.data());
  _exit(127);
}

// Waits until the run's log holds `lines` lines (or the run ended); false
// when neither came within a generous bound (a guard against a hang, not a
// measure of speed), the run then killed so that the caller's wait ends.
bool waitForLog(const std::string &dir, pid_t pid, std::size_t lines) {
  for (int i = 0; i < 30000; ++i) {
    if (e2e::lines(readFile(dir + "/DG.log")).size() >= lines) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  return false;
}

// Burgers on 30 x 30 squares at order 2, views at every step and a recovery
// file every step: most of the run's time goes to writing files. Its final
// time is far off: it runs until the test stops it, however fast the machine
// or slow the test (a run that could end first would fail a test that lags
// behind it).
const std::vector<std::string> kRun = {"sq.msh", "-problem", "14", "-order", "2",
                                       "-tend", "1000", "-outputdt", "1e-6"};

void prepare(const ScratchDir &dir) {
  makeMesh(dir / "sq.msh", "tri", 30, 30, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
}

// Every view whole, no temporary file, every log line whole; returns the
// iteration of the newest recovery file (0: none).
int expectCompleteFiles(const ScratchDir &dir) {
  int newest = 0;
  int views = 0;
  for (const std::string &name : filesOf(dir.path())) {
    EXPECT_FALSE(endsWith(name, ".tmp")) << name;
    if (endsWith(name, ".pos")) {
      ++views;
      const std::string text = readFile(dir / name);
      EXPECT_TRUE(endsWith(text, "};\n")) << name << " is cut short";
      EXPECT_EQ(count(text, "View \""), count(text, "\n};\n")) << name;
    }
    if (name.rfind("dg-recov-", 0) == 0 && endsWith(name, ".dat"))
      newest = std::max(newest, std::atoi(name.c_str() + 9));
  }
  EXPECT_GT(views, 0);
  for (const std::string &line : lines(readFile(dir / "DG.log")))
    EXPECT_EQ(words(line).size(), 11u) << line;
  return newest;
}

TEST(Interrupt, AKilledRunEndsByTheSignalAndLeavesCompleteFiles) {
  struct Case {
    int signal;
    const char *name;
    std::size_t afterLines;  // log lines before the signal
  };
  // The first recovery file follows the second log line: from three lines on
  // one is there whatever moment the signal comes.
  // SIGUSR1, SIGUSR2 and SIGALRM: what batch systems send before their
  // kill or at a time limit ("timeout -s ALRM"); they left a view's
  // temporary file behind, with no word on standard error.
  const Case cases[] = {{SIGINT, "SIGINT", 3},   {SIGTERM, "SIGTERM", 4}, {SIGHUP, "SIGHUP", 5},
                        {SIGUSR1, "SIGUSR1", 3}, {SIGUSR2, "SIGUSR2", 4}, {SIGALRM, "SIGALRM", 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    prepare(dir);
    const pid_t pid = start(dir.path(), kRun, 0);
    ASSERT_GT(pid, 0);
    const bool running = waitForLog(dir.path(), pid, c.afterLines);
    if (running) kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(running) << "the run ended before it could be interrupted";
    // Ended by the signal itself: the shell reports 128 + n, a batch system
    // sees the kill.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.signal);
    const std::string err = readFile(dir / ".stderr");
    EXPECT_NE(find(err, std::string("interrupted by ") + c.name), std::string::npos) << err;
    const std::string out = readFile(dir / ".stdout");
    EXPECT_EQ(find(out, "DG finishes"), std::string::npos);
    // Every iteration logged was reported on the standard output first: the
    // kill lost no progress line.
    EXPECT_GE(progressLines(out).size(), lines(readFile(dir / "DG.log")).size()) << out;

    const int newest = expectCompleteFiles(dir);
    ASSERT_GT(newest, 0);
    // The newest recovery file restarts the run (a few steps further).
    const std::string recovery = readFile(dir / ("dg-recov-" + std::to_string(newest) + ".dat"));
    const std::vector<std::string> state = words(lines(recovery).back());
    ASSERT_EQ(state.size(), 5u);
    const std::string tend = std::to_string(std::atof(state[2].c_str()) + 0.01);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 0\n");
    const Result r = runProgram(dir.path(), "sq.msh -problem 14 -order 2 -outputdt 0 -tend " + tend +
                                                " -restart " + std::to_string(newest));
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos);
  }
}

// The signal sent again right after the first: "timeout" sends it to the
// run and then to its process group, a batch system to every process of the
// job, a user presses Ctrl-C twice. A burst of copies must still find the
// run's handler: reset on the first delivery, the default action taken by a
// later copy killed the run with no word and its temporary files left (in
// most of these runs).
TEST(Interrupt, ASignalSentManyTimesInARowStillCleansUp) {
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ScratchDir dir;
    prepare(dir);
    const pid_t pid = start(dir.path(), kRun, 0);
    ASSERT_GT(pid, 0);
    const bool running = waitForLog(dir.path(), pid, 3);
    if (running)
      for (int i = 0; i < 20000; ++i) kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(running) << "the run ended before it could be interrupted";
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    const std::string err = readFile(dir / ".stderr");
    EXPECT_NE(find(err, "interrupted by SIGINT"), std::string::npos) << err;
    expectCompleteFiles(dir);
  }
}

// Started with the signal ignored (nohup, a background job of a script),
// the run keeps ignoring it and ends normally. The signal comes while the run
// waits for its mesh (a pipe the test fills once it has sent the signal):
// after the run has set up its handling of signals, and before it can end.
TEST(Interrupt, ASignalIgnoredAtTheStartStaysIgnored) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 20, 20, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
  ASSERT_EQ(mkfifo((dir / "held.msh").c_str(), 0644), 0);
  const pid_t pid = start(dir.path(), {"held.msh", "-problem", "14", "-order", "2", "-tend", "0.05",
                                       "-outputdt", "1e-6"},
                          SIGHUP);
  ASSERT_GT(pid, 0);
  // The pipe opens for writing once the run has opened it to read.
  int fd = -1, status = 0;
  bool ended = false;
  for (int i = 0; i < 30000 && fd < 0; ++i) {
    fd = open((dir / "held.msh").c_str(), O_WRONLY | O_NONBLOCK);
    ended = fd < 0 && waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool waiting = fd >= 0;
  if (waiting) {
    kill(pid, SIGHUP);
    const std::string mesh = readFile(dir / "sq.msh");
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    fcntl(fd, F_SETFL, 0);
    for (std::size_t at = 0; at < mesh.size();) {
      const ssize_t n = write(fd, mesh.data() + at, mesh.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fd);
    std::signal(SIGPIPE, previous);
  } else if (!ended) {
    kill(pid, SIGKILL);
  }
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(waiting) << "the run did not wait for its mesh: " << readFile(dir / ".stderr");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(dir / ".stderr");
  EXPECT_NE(find(readFile(dir / ".stdout"), "DG finishes"), std::string::npos);
  expectCompleteFiles(dir);
}

TEST(Interrupt, ASecondRunInTheFolderOfARunningOneIsRefused) {
  ScratchDir dir;
  prepare(dir);
  const pid_t pid = start(dir.path(), kRun, 0);
  ASSERT_GT(pid, 0);
  const bool running = waitForLog(dir.path(), pid, 1);
  Result second;
  if (running) second = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend 0.01");
  if (running) kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(running) << "the first run ended before the second began";
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(find(second.out + second.err, "another run is writing in the output folder ."),
            std::string::npos)
      << second.out << second.err;
  EXPECT_EQ(find(second.out, "Reading the mesh"), std::string::npos) << second.out;
  // The refused run wrote nothing: the log holds the first run's lines.
  for (const std::string &line : lines(readFile(dir / "DG.log"))) {
    const std::vector<std::string> w = words(line);
    ASSERT_EQ(w.size(), 11u) << line;
    EXPECT_EQ(w[0], "10800") << line;  // 1800 triangles, 6 coefficients each at order 2
  }
  // Killed, the first run has let the folder go.
  const Result after = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend 0.01 -outputdt 0");
  EXPECT_EQ(after.status, 0) << after.out << after.err;
}

}  // namespace

// The column files (here Burgers' line files t1.dat and t2.dat) and topo.dat
// go to the working directory whatever the output folder: two runs started
// there with output folders of their own wrote them both, mixed. The second
// is refused; once the first has ended, it runs.
TEST(Interrupt, ASecondRunInTheWorkingDirectoryOfARunningOneIsRefused) {
  ScratchDir dir;
  prepare(dir);
  runIn(dir.path(), "mkdir first second");
  std::vector<std::string> args = kRun;
  args.insert(args.end(), {"-chunkspace", "first"});
  const pid_t pid = start(dir.path(), args, 0);
  ASSERT_GT(pid, 0);
  const bool running = waitForLog(dir / "first", pid, 1);
  const std::string again = "sq.msh -problem 14 -order 1 -tend 0.01 -outputdt 0 -chunkspace second";
  Result second;
  if (running) second = runProgram(dir.path(), again);
  if (running) kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(running) << "the first run ended before the second began";
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(find(second.out + second.err, "another run is writing in the working directory"), std::string::npos)
      << second.out << second.err;
  EXPECT_EQ(find(second.out, "Reading the mesh"), std::string::npos) << second.out;
  EXPECT_FALSE(exists(dir / "second/DG.log"));
  const Result after = runProgram(dir.path(), again);
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_TRUE(exists(dir / "second/DG.log"));
}

namespace {

// A run stopped while it writes a recovery file (here held at its opening:
// the file's temporary name is a pipe no one reads) leaves no record of the
// sensors for it: the record belongs beside a recovery file.
TEST(Interrupt, ARunStoppedInACheckpointLeavesNoRecordOfItsSensors) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 4, 4, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 2\n");
  ASSERT_EQ(mkfifo((dir / "dg-recov-2.dat.tmp").c_str(), 0644), 0);
  const pid_t pid = start(dir.path(), {"sq.msh", "-problem", "14", "-order", "1", "-tend", "0.5"}, 0);
  ASSERT_GT(pid, 0);
  // The record is written just before the recovery file is opened.
  bool held = false, ended = false;
  int status = 0;
  for (int i = 0; i < 30000 && !held; ++i) {
    held = exists(dir / "dg-recov-2.sensors");
    ended = !held && waitpid(pid, &status, WNOHANG) == pid;
    if (ended) break;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Past the bound the run is taken as hung at the pipe.
  if (!ended) kill(pid, held ? SIGTERM : SIGKILL);
  if (!ended) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
  }
  ASSERT_TRUE(held) << "the run ended without writing the record of its sensors";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(exists(dir / "dg-recov-2.dat"));
  EXPECT_FALSE(exists(dir / "dg-recov-2.sensors"));
}

}  // namespace

namespace {

// A run killed (SIGKILL, which no handler sees) in the middle of a mesh
// snapshot, here by the preloaded library halfway through the snapshot's
// first write, leaves no snapshot cut short under its name: the snapshot goes
// under a temporary name and is renamed into place, as the views are. The
// snapshot written before stays whole.
TEST(Interrupt, AKillInTheMiddleOfAMeshSnapshotLeavesNoSnapshotCutShort) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 16, 16, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 0\n");
  const Result r = runIn(dir.path(), "DG_KILL_IN_WRITE_TO=refined-1.msh LD_PRELOAD='" +
                                         std::string(DG_SYNC_LOG_LIBRARY) +
                                         "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" +
                                         DG_PROGRAM +
                                         "' sq.msh -problem 14 -order 1 -tend 0.3 -href 2 -hrefdt 0.1 -errest 1 "
                                         "-outputdt 10");
  ASSERT_EQ(r.status, 128 + SIGKILL) << r.out.substr(0, 2000) << r.err;
  EXPECT_FALSE(exists(dir / "refined-1.msh"));
  const std::string before = readFile(dir / "refined-0.msh");
  EXPECT_TRUE(endsWith(before, "$ENDELM\n")) << "refined-0.msh is cut short";
}

}  // namespace

namespace {

// A run killed after the recovery file of an iteration but before that
// iteration's log line restarted from it with the line missing for good:
// the log line comes first. Here the log is held at its opening (a pipe no
// one reads put under its name, the lines so far kept under another name)
// and the run killed there; the restart from the newest recovery file then
// logs every iteration once, in order, up to the final time. The first run's
// final time is far off, so that it cannot end before it is held; the
// restart ends at the first whole time after its recovery file's.
TEST(Interrupt, ARestartAfterAKillLogsEveryIterationOnce) {
  ScratchDir dir;
  makeMesh(dir / "sq.msh", "tri", 8, 8, 0, 1, 0, 1);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
  const std::vector<std::string> run = {"sq.msh", "-problem", "14", "-order", "1", "-tend", "1000"};
  const pid_t pid = start(dir.path(), run, 0);
  ASSERT_GT(pid, 0);
  const bool running = waitForLog(dir.path(), pid, 3);
  bool held = false;
  if (running) {
    ASSERT_EQ(link((dir / "DG.log").c_str(), (dir / "kept.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "held.log").c_str(), 0644), 0);
    ASSERT_EQ(rename((dir / "held.log").c_str(), (dir / "DG.log").c_str()), 0);
    // Held once it has reported an iteration the kept log lacks.
    for (int i = 0; i < 30000 && !held; ++i) {
      held = progressLines(readFile(dir / ".stdout")).size() > lines(readFile(dir / "kept.log")).size();
      int status = 0;
      if (!held && waitpid(pid, &status, WNOHANG) == pid) break;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(running && held) << "the run ended before it was held: " << readFile(dir / ".stderr");
  ASSERT_EQ(rename((dir / "kept.log").c_str(), (dir / "DG.log").c_str()), 0);

  int newest = 0;
  for (const std::string &name : filesOf(dir.path()))
    if (name.rfind("dg-recov-", 0) == 0 && endsWith(name, ".dat"))
      newest = std::max(newest, std::atoi(name.c_str() + 9));
  ASSERT_GT(newest, 0);
  const std::vector<std::string> state =
      words(lines(readFile(dir / ("dg-recov-" + std::to_string(newest) + ".dat"))).back());
  ASSERT_EQ(state.size(), 5u);
  const int tend = static_cast<int>(std::floor(std::atof(state[2].c_str()))) + 1;
  const Result r = runProgram(dir.path(), "sq.msh -problem 14 -order 1 -tend " + std::to_string(tend) +
                                              " -restart " + std::to_string(newest));
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000) << r.err;
  const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
  ASSERT_FALSE(log.empty());
  for (std::size_t i = 0; i < log.size(); ++i) {
    const std::vector<std::string> w = words(log[i]);
    ASSERT_EQ(w.size(), 11u) << log[i];
    ASSERT_EQ(w[1], std::to_string(i + 1)) << "line " << i + 1 << ": " << log[i];
  }
  EXPECT_EQ(words(log.back())[3], std::to_string(tend) + ".00000E+00") << log.back();
}

}  // namespace
