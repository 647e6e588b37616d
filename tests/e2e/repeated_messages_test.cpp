// What a run prints when a message comes at many faces, points or cells of
// every step: once a step, then a count, so that the log stays readable and
// the run's own lines (its progress, its error) are not buried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

const char *const kFaces = "non physical field found...";

bool isProgress(const std::string &line) {
  const std::vector<std::string> w = words(line);
  return w.size() > 3 && w[1] == "iter" && w[3] == "dt";
}

bool startsWith(const std::string &line, const std::string &head) { return line.compare(0, head.size(), head) == 0; }

// Per stretch of output up to each progress line (the last stretch runs to
// the end): how many lines are the message itself and how many its count.
struct Stretch {
  int messages = 0;
  int counts = 0;
};
std::vector<Stretch> stretches(const std::string &out, const std::string &message) {
  std::vector<Stretch> s(1);
  for (const std::string &l : lines(out)) {
    if (isProgress(l)) {
      s.emplace_back();
      continue;
    }
    if (l == message) ++s.back().messages;
    if (startsWith(l, message + " (")) ++s.back().counts;
  }
  return s;
}

}  // namespace

// The physical limiter on scalar advection (problem 8, answer 1), whose
// solution starts at 0, below the limiter's bounds [0.3, 3]: every face of
// every cell fails. It printed one line per face of every step (727 MB in a
// longer run with -href). The run warns at its start that the bounds are a
// density's; the limiting before the first step prints the message once and
// its count, 3 faces of 4 x 4 x 2 triangles less the one printed (95); each
// step after says it at most once with one count line.
TEST(RepeatedMessages, ThePhysicalLimiterOnAScalarLawSpeaksOnceAStep) {
  for (const char *adapt : {"", " -href 2 -hrefdt 0.01"}) {
    SCOPED_TRACE(adapt);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(dir / "answer", "1\n");
    const Result r = runProgram(
        dir.path(), std::string("square.msh -problem 8 -order 1 -limiter 3 -tend 0.05") + adapt, dir / "answer");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string warning =
        "Warning: the physical limiter (limiter 3) keeps the solution of this law of one field within [0.3, 3] "
        "(the bounds of a gas density) at the faces of every cell: a cell whose solution leaves them there loses "
        "its modes, highest order first, down to its mean\n";
    const std::size_t at = find(r.out, warning);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(find(r.out, warning, at + 1), std::string::npos) << r.out;

    const std::size_t running = find(r.out, "DG running ...\n");
    ASSERT_NE(running, std::string::npos) << r.out;
    const std::string before = r.out.substr(0, running);
    EXPECT_EQ(stretches(before, kFaces)[0].messages, 1) << before;
    // (The adaptations to the initial field limit again before the first
    // step.)
    if (*adapt == '\0') {
      EXPECT_NE(find(before, std::string(kFaces) + "\n" + kFaces + " (95 more times)\n"), std::string::npos)
          << before;
    }

    const std::vector<Stretch> s = stretches(r.out.substr(running), kFaces);
    ASSERT_GE(s.size(), 4u) << r.out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_LE(s[i].messages, 1) << r.out;
      EXPECT_LE(s[i].counts, s[i].messages) << r.out;
    }
    // The steps still limit: the message and its count come in the first.
    EXPECT_EQ(s[0].messages, 1) << r.out;
    EXPECT_EQ(s[0].counts, 1) << r.out;
  }
}

// The same limiter on a gas law whose density stays within its bounds says
// nothing, and no warning: the uniform stream of density 1.
TEST(RepeatedMessages, ThePhysicalLimiterWithinItsBoundsIsQuiet) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
  writeFile(dir / "run.par",
            std::string("Mesh = \"square.msh\";\nTend = 0.01;\nLimiter = 3;\n") + kUniformStream);
  const Result r = runProgram(dir.path(), "run.par");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(find(r.out, "Warning"), std::string::npos) << r.out;
  EXPECT_EQ(find(r.out, kFaces), std::string::npos) << r.out;
  EXPECT_FALSE(progressLines(r.out).empty()) << r.out;
}

// The gas law's report of a cell whose mean has no positive pressure comes
// from every such cell at every step. Problem 3 at order 2 without a limiter
// on 10 x 10 squares cut in triangles blows up: its step collapses after a
// few dozen steps, with more than a thousand "unphysical pressure" lines
// before the error. Each step says it at most once, with a count, and the
// error is the run's last line.
TEST(RepeatedMessages, AGasRunThatBlowsUpEndsWithItsErrorInView) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 10, 10, 0, 1, 0, 1);
  const Result r = runProgram(dir.path(), "square.msh -problem 3 -order 2 -tend 0.02");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> all = lines(r.out);
  ASSERT_FALSE(all.empty());
  EXPECT_NE(find(all.back(), "Finished with an error : time loop, iteration "), std::string::npos) << r.out;
  const std::vector<Stretch> s = stretches(r.out, "unphysical pressure");
  int said = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(s[i].messages, 1) << r.out;
    EXPECT_LE(s[i].counts, s[i].messages) << r.out;
    said += s[i].messages;
  }
  EXPECT_GT(said, 10) << r.out;
  EXPECT_LT(all.size(), 3 * s.size() + 20) << r.out;
}
