// Runs started from scripts and batch jobs without some standard stream
// ("<&-", ">&-", "2>&-": a detached job, a wrapper that closes what it does
// not pass on). The files the run opens must not take the number of a
// missing stream: its messages would land inside them. A standard output
// that cannot be written still fails the run, and a question asked on a
// missing standard input stops it with a message.

#include <string>
#include <vector>

#include <dirent.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

std::vector<std::string> filesOf(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && n != ".stdout" && n != ".stderr") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

bool endsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Words that only the program's messages hold, never a view, a log or a
// column file.
const char *const kMessageWords[] = {"warning", "unphysical", "DG running", "Finished", "Reading the mesh"};

// Every file the run wrote holds only its own records: views begin with
// their header and end whole, the log has lines of 11 numbers.
void expectFilesFreeOfMessages(const ScratchDir &dir) {
  int views = 0;
  for (const std::string &name : filesOf(dir.path())) {
    if (name == "sq.msh") continue;
    SCOPED_TRACE(name);
    const std::string text = readFile(dir / name);
    for (const char *w : kMessageWords) EXPECT_EQ(find(text, w), std::string::npos) << w;
    if (endsWith(name, ".pos")) {
      ++views;
      EXPECT_EQ(text.rfind("View \"", 0), 0u) << text.substr(0, 200);
      EXPECT_TRUE(endsWith(text, "};\n"));
    }
    if (name == "DG.log") {
      for (const std::string &line : lines(text)) EXPECT_EQ(words(line).size(), 11u) << line;
    }
  }
  EXPECT_GT(views, 0);
}

// Problem 3 at order 1 without a limiter: the Mach number has no value at
// some vertex, and the run warns on the error stream while it writes that
// view (the warning landed inside the view, and Gmsh refused the file).
TEST(ShellStreams, AMissingStreamNeverWritesIntoTheRunsFiles) {
  struct Case {
    const char *closed;  // the shell's redirections that close streams
    int status;
    const char *err;     // on the error stream when it is there
  };
  const Case cases[] = {
      {"<&- 2>&-", 0, nullptr},
      {"2>&-", 0, nullptr},
      {"<&- >&-", 1, "cannot write the standard output"},
      {">&-", 1, "cannot write the standard output"},
      {"<&- >&- 2>&-", 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.closed);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 6, 6, 0, 1, 0, 1, {11, 12, 13, 14, 100});
    // The subshell closes the streams for the program alone: the test's own
    // redirections apply to the subshell.
    const Result r = runIn(dir.path(), std::string("( '") + DG_PROGRAM +
                                           "' sq.msh -problem 3 -order 1 -tend 0.01 " + c.closed + " )");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err) {
      EXPECT_NE(find(r.err, c.err), std::string::npos) << r.err;
    }
    expectFilesFreeOfMessages(dir);
  }
}

// The error that stops a run is told on the standard output; where that
// cannot take it (closed, a full disk) it is told on the error stream: it was lost, and the run ended with status 1 and
// no reason anywhere. A standard output that takes it gets it alone.
TEST(ShellStreams, AnErrorTheOutputCannotTakeIsToldOnTheErrorStream) {
  struct Case {
    const char *output;
    bool onErrorStream;
  };
  const Case cases[] = {{">&-", true}, {"> /dev/full", true}, {"> /dev/null", false}};
  const std::string error = "Finished with an error : the defaults file .dgrc is a folder";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", 2, 2, 0, 1, 0, 1);
    runIn(dir.path(), "mkdir .dgrc");
    const Result r = runIn(dir.path(), std::string("( '") + DG_PROGRAM +
                                           "' sq.msh -problem 14 -order 1 -tend 0.01 " + c.output + " )");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(find(r.err, error) != std::string::npos, c.onErrorStream) << r.err;
  }
}

// Problem 8 asks which law on standard input: without an answer (the
// stream closed or empty) the run stops with status 1 and says what it
// expected, before any step.
TEST(ShellStreams, AQuestionWithoutAnAnswerStopsTheRun) {
  for (const char *input : {"<&-", "< /dev/null"}) {
    SCOPED_TRACE(input);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "quad", 4, 4, 0, 1, 0, 1);
    const Result r = runIn(dir.path(), std::string("( '") + DG_PROGRAM +
                                           "' sq.msh -problem 8 -order 1 -tend 0.01 " + input + " )");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "standard input"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG running"), std::string::npos) << r.out;
  }
}

}  // namespace
