// The interruption handler in a child process: a signal removes the new
// file being written, cuts the appended file back to its length before its
// record, puts back the text of a file another replaced, leaves files
// already released alone, tells on standard error and
// ends the child by the signal.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RunInterrupt.h"

namespace {

std::string readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void append(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

bool exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(RunInterrupt, ASignalRemovesOrCutsBackTheFilesBeingWritten) {
  char pattern[] = "/tmp/dg-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string made = dir + "/view.pos.tmp", column = dir + "/probe.dat",
                    done = dir + "/done.pos", err = dir + "/err", kept = dir + "/ckpt.sensors";
  append(column, "0 1\n1 2\n");  // two whole records of an earlier step
  const std::string earlier = "# an earlier run's record\n3 0.1 0.2 10 probe.dat\n";

  struct Case {
    int sig;
    const char *name;
  };
  const Case cases[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                        {SIGPIPE, "SIGPIPE"}, {SIGXCPU, "SIGXCPU"}, {SIGQUIT, "SIGQUIT"},
                        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}};
  for (const Case &c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(c.name);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::signal(sig, SIG_DFL);
      // SIGQUIT ends the process with a core file: none here.
      const struct rlimit noCore = {0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e < 0 || dup2(e, 2) < 0) _exit(90);
      interrupt::install("prog");
      {
        interrupt::PendingFile finished(done, interrupt::PendingFile::Whole);
        append(done, "View \"v\" {\n};\n");
        finished.release();
      }
      interrupt::PendingFile whole(made, interrupt::PendingFile::Whole);
      interrupt::PendingFile record(column, interrupt::PendingFile::Append);
      append(made, "View \"v\" {\nST (0,0,0");  // cut in the middle
      append(column, "2 3\n3 ");                // a record and a half
      // A file of another length renamed over the earlier one.
      std::remove(kept.c_str());
      append(kept, earlier);
      const std::string previous = readAll(kept);
      interrupt::PendingFile replaced(kept, previous);
      append(kept + ".new", "# this run's\n");
      if (std::rename((kept + ".new").c_str(), kept.c_str()) != 0) _exit(92);
      raise(sig);
      _exit(91);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(exists(made));
    EXPECT_EQ(readAll(column), "0 1\n1 2\n");
    EXPECT_EQ(readAll(done), "View \"v\" {\n};\n");
    EXPECT_EQ(readAll(kept), earlier);
    EXPECT_EQ(readAll(err), std::string("prog Finished with an error : interrupted by ") + c.name + "\n");
    std::remove(done.c_str());
  }
  std::remove(column.c_str());
  std::remove(err.c_str());
  std::remove(kept.c_str());
  ::rmdir(dir.c_str());
}

// A link or a device under the name of a new file is never removed.
TEST(RunInterrupt, ALinkUnderTheNameIsLeftAlone) {
  char pattern[] = "/tmp/dg-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string link = dir + "/view.pos";
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGTERM, SIG_DFL);
    const int e = ::open("/dev/null", O_WRONLY);
    if (e < 0 || dup2(e, 2) < 0) _exit(90);
    interrupt::install("prog");
    interrupt::PendingFile whole(link, interrupt::PendingFile::Whole);
    raise(SIGTERM);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  std::remove(link.c_str());
  ::rmdir(dir.c_str());
}

// A run that holds many files at once (a parameter file's hundreds of
// sensors, each with a file made anew beside the one an earlier run left,
// until the run begins) has each of them removed by a signal: the handler
// held only the first 64 and left the others behind.
TEST(RunInterrupt, EveryOneOfManyFilesHeldAtOnceIsRemoved) {
  char pattern[] = "/tmp/dg-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  constexpr int kFiles = 300;
  const auto name = [&dir](int i) { return dir + "/s" + std::to_string(i) + ".dat.tmp"; };
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGTERM, SIG_DFL);
    const int e = ::open("/dev/null", O_WRONLY);
    if (e < 0 || dup2(e, 2) < 0) _exit(90);
    interrupt::install("prog");
    std::vector<std::unique_ptr<interrupt::PendingFile>> held;
    for (int i = 0; i < kFiles; ++i) {
      held.push_back(std::make_unique<interrupt::PendingFile>(name(i), interrupt::PendingFile::Whole));
      append(name(i), "# header\n");
    }
    // Released ones free their slots for later files, which are held too.
    for (int i = 0; i < kFiles; i += 3) held[static_cast<std::size_t>(i)]->release();
    for (int i = 0; i < kFiles; i += 3) {
      std::remove(name(i).c_str());
      held[static_cast<std::size_t>(i)] =
          std::make_unique<interrupt::PendingFile>(name(i), interrupt::PendingFile::Whole);
      append(name(i), "# again\n");
    }
    raise(SIGTERM);
    _exit(91);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  int left = 0;
  for (int i = 0; i < kFiles; ++i)
    if (exists(name(i))) {
      ++left;
      std::remove(name(i).c_str());
    }
  EXPECT_EQ(left, 0);
  ::rmdir(dir.c_str());
}

}  // namespace
