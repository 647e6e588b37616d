// The column files of a problem's sensors after a restart from a recovery
// file alone (no record of the sensors beside it): they start anew from
// their headers, and every sample they then hold is the uninterrupted run's
// sample of the same iteration and time, value for value.

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// The isentropic vortex (problem 17) on 16 x 16 squares cut in triangles,
// order 1, to t = 0.5 (28 steps) with a checkpoint every 10 iterations. Its
// norm sensors sample every 0.05 and its Tecplot mesh sensor every 0.025.
// The checkpoint of iteration 10 holds the time 0.2027, the first time of
// the run at or after 0.2: the uninterrupted run sampled the slot 0.2 of
// both periods from the state that checkpoint holds, at that time.
const char *kRun = "vortex.msh -problem 17 -order 1 -tend 0.5";

void prepare(const ScratchDir &dir) {
  const std::string mesh = readFile(std::string(DG_EXAMPLES) + "/isentropic-vortex/vortex.msh");
  ASSERT_FALSE(mesh.empty());
  writeFile(dir / "vortex.msh", mesh);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 10\n");
}

TEST(RestartSensorsWithoutRecord, ColumnFilesGoOnWithTheUninterruptedRunsSamples) {
  ScratchDir full;
  prepare(full);
  Result r = runProgram(full.path(), kRun);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  ScratchDir again;
  prepare(again);
  writeFile(again / "dg-recov-10.dat", readFile(full / "dg-recov-10.dat"));
  r = runProgram(again.path(), std::string(kRun) + " -restart 10");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  struct File {
    const char *name;
    std::size_t header;  // lines before the first sample
    std::size_t samples;  // at least this many lines of samples after the restart
  };
  for (const File f : {File{"L1Norm.plt", 0, 5}, File{"LinfNorm.plt", 0, 5},
                       File{"Mass.plt", 0, 5}, File{"Momentum.plt", 0, 5},
                       File{"Energie.plt", 0, 5}, File{"IsentropicVertex.plt", 2, 5 * 2049}}) {
    SCOPED_TRACE(f.name);
    const std::vector<std::string> whole = lines(readFile(full / f.name));
    const std::vector<std::string> restarted = lines(readFile(again / f.name));
    ASSERT_GE(restarted.size(), f.header + f.samples);
    ASSERT_GE(whole.size(), restarted.size());
    for (std::size_t i = 0; i < f.header; ++i) EXPECT_EQ(restarted[i], whole[i]);
    // The first sample after the restart is the restored solution at the
    // restored time; the later ones follow from it.
    const std::size_t shift = whole.size() - restarted.size();
    for (std::size_t i = f.header; i < restarted.size(); ++i)
      ASSERT_EQ(restarted[i], whole[i + shift]) << "line " << i;
  }
}

}  // namespace
