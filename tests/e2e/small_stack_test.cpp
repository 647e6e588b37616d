// Runs under a small stack limit ("ulimit -s 64": 64 KB, as a batch system
// or a cautious shell may set it). The volume passes of high orders and the
// reading of a recovery file keep their large scratch off the stack, so such
// runs end normally, with the results of a run under the usual limit, rather
// than with a segmentation fault (status 139).

#include <string>
#include <vector>

#include "../common/sanitizer.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

// The program under a stack limit of kb kilobytes.
Result runWithStack(const std::string &cwd, int kb, const std::string &args) {
  return runIn(cwd, "ulimit -s " + std::to_string(kb) + " && '" + DG_PROGRAM + "' " + args);
}

// One step of the Richtmyer-Meshkov problem on the unit cube: tetrahedra of
// orders 4 and 8 (the collapsed-rule pass; order 4 failed as 8 did, the
// frame of the pass being that of its largest order) and hexahedra of
// order 8. Its first views (written after the step) must be those of the
// same step under the usual limit.
TEST(SmallStack, HighOrderVolumePassesRunUnderA64KBStack) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "instrumented frames are larger than the program's";
  // Unoptimised, the lanes of the face fluxes alone keep some 37 KB of
  // temporaries in one frame.
  if (!dgtest::kOptimised) GTEST_SKIP() << "unoptimised frames are larger than the program's";
  struct Case {
    const char *mesh;
    int order;
  };
  const Case cases[] = {{"cube_tets.msh", 4}, {"cube_tets.msh", 8}, {"cube_hexes.msh", 8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " order " + std::to_string(c.order));
    const std::string args = "m.msh -problem 3 -order " + std::to_string(c.order) + " -tend 0.0005 -outputdt -1";
    ScratchDir usual, small;
    for (const ScratchDir *d : {&usual, &small})
      writeFile(*d / "m.msh", readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    const Result u = runProgram(usual.path(), args);
    ASSERT_EQ(u.status, 0) << u.out.substr(0, 2000) << u.err;
    const Result s = runWithStack(small.path(), 64, args);
    ASSERT_EQ(s.status, 0) << s.out.substr(0, 2000) << s.err;
    EXPECT_NE(s.out.find("DG finishes"), std::string::npos);
    ASSERT_TRUE(exists(usual / "rm-sample1density.pos"));
    EXPECT_EQ(readFile(small / "rm-sample1density.pos"), readFile(usual / "rm-sample1density.pos"));
  }
}

// A restart under the small limit reads its recovery file (the reader once
// took 64 KB of stack for the file's tail) and reproduces the uninterrupted
// run's later checkpoints.
TEST(SmallStack, RestartUnderA64KBStackReproducesTheUninterruptedRun) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "instrumented frames are larger than the program's";
  const std::string run = "t.msh -problem 14 -order 1 -tend 0.2";
  ScratchDir full, again;
  for (const ScratchDir *d : {&full, &again}) {
    makeMesh(*d / "t.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(*d / ".dgrc", "time.recoverSamplingPeriod 3\n");
  }
  const Result f = runProgram(full.path(), run);
  ASSERT_EQ(f.status, 0) << f.out << f.err;
  writeFile(again / "dg-recov-3.dat", readFile(full / "dg-recov-3.dat"));
  const Result r = runWithStack(again.path(), 64, run + " -restart 3");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("DG finishes"), std::string::npos);
  EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);
}

// Functions of a parameter file that call one another 50 deep (within the
// limit of 64): each level of the evaluation once held its own stack of
// values (some 15 KB) on the machine stack, and three levels overflowed the
// small limit. f0 = $X and f_k = f_(k-1) + 1 give 50.5 at the point
// (0.5, 0.5), at every row of the point sensor.
TEST(SmallStack, DeeplyNestedFunctionsEvaluateUnderA64KBStack) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "instrumented frames are larger than the program's";
  // Unoptimised, the run's own passes take close to the whole limit (the
  // run failed now and then).
  if (!dgtest::kOptimised) GTEST_SKIP() << "unoptimised frames are larger than the program's";
  constexpr int kDepth = 50;
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
  std::string par = "Mesh = \"square.msh\";\nTend = 0.01;\nRecoverSamplingPeriod = 0;\n";
  par += kUniformStream;
  par += "Function {\n  f0[] = $X;\n";
  for (int k = 1; k <= kDepth; ++k)
    par += "  f" + std::to_string(k) + "[] = f" + std::to_string(k - 1) + "[] + 1;\n";
  par += "}\nSensor { Type = \"Point\"; Name = \"deep.dat\"; Quantity = \"f" + std::to_string(kDepth) +
         "\";\n  SampleRate = 0.005; Point = (0.5, 0.5, 0); }\n";
  writeFile(dir / "deep.par", par);
  const Result r = runWithStack(dir.path(), 64, "deep.par");
  ASSERT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
  int rows = 0;
  for (const std::string &line : lines(readFile(dir / "deep.dat"))) {
    const std::vector<std::string> w = words(line);
    if (w.size() != 3 || w[0].find_first_not_of("0123456789") != std::string::npos) continue;
    EXPECT_EQ(w[2], "5.05000E+01") << line;
    ++rows;
  }
  EXPECT_GE(rows, 2);
}

// Parentheses nested in a constant of a parameter file: the parse's own
// limit (a thousand levels, some 250 KB of stack) lay past a 64 KB stack,
// and 300 levels ended in a segmentation fault. The parse now stops where
// the stack would run out, with its message and status 1; shallow nesting
// still runs (Tend = 0.25 * 0.04 = 0.01 whatever the depth).
TEST(SmallStack, DeepParenthesesAreRefusedNotACrashUnderA64KBStack) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "instrumented frames are larger than the program's";
  if (!dgtest::kOptimised) GTEST_SKIP() << "unoptimised frames are larger than the program's";
  struct Case {
    int depth;
    int status;
    const char *told;
  } cases[] = {{40, 0, "DG finishes"}, {300, 1, "parser stack overflow"}, {600, 1, "parser stack overflow"}};
  for (const Case &c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    const std::string quarter = std::string(c.depth, '(') + "0.25" + std::string(c.depth, ')');
    writeFile(dir / "deep.par", "Mesh = \"square.msh\";\nquarter = " + quarter +
                                    ";\nTend = quarter * 0.04;\nRecoverSamplingPeriod = 0;\n" + kUniformStream);
    const Result r = runWithStack(dir.path(), 64, "deep.par");
    EXPECT_EQ(r.status, c.status) << r.out.substr(0, 2000) << r.err;
    EXPECT_NE(find(r.out + r.err, c.told), std::string::npos) << r.out.substr(0, 2000) << r.err;
    if (c.status == 0) {
      EXPECT_NE(find(r.out, "T  1.00000E-02"), std::string::npos) << r.out.substr(0, 2000);
    }
  }
}

}  // namespace
