// Every output of a run that cannot be written ends the run with status 1
// and a message naming the file and the system's reason: the logs, the
// model topology ("topo.dat"), the views, the recovery files, the mesh
// snapshots of the adaptation and the files of the parameter file's sensors
// (column files, EnSight geometry and variables). A full disk is a link to
// /dev/full; the temporary file of an output written under another name
// never stays behind, nor does the record of the sensors of a recovery file
// that could not be written.

#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

const std::string kParameterFile = std::string(kBumpOnSquare) +
    "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"DensityInit\";\n"
    "  SampleRate = 0.005; Point = (0.1, 0.5, 0); Point = (0.9, 0.5, 0); NbSamples = 5; }\n"
    "Sensor { Type = \"Gmsh\"; Name = \"density\"; Quantity = \"DensityInit\";\n"
    "  SampleRate = 0.01; }\n"
    "Sensor { Type = \"Ensight\"; Name = \"ens\"; Quantity = \"DensityInit\";\n"
    "  SampleRate = 0.01; }\n";

const char *kNoSpace = "No space left on device";

TEST(WriteFailures, EveryOutputNamesItsFileAndTheReason) {
  struct Case {
    const char *what;
    const char *full;  // name linked to /dev/full, or null
    const char *args;
    std::vector<std::string> shows;
  };
  const std::string burgers = "square.msh -problem 14 -order 1 -tend 0.05 ";
  const Case cases[] = {
      {"missing output folder", nullptr, "-chunkspace nothere",
       {"nothere/DG.log: No such file or directory"}},
      {"output folder that is a file", nullptr, "-chunkspace afile",
       {"afile/DG.log: Not a directory"}},
      {"log", "DG.log", "", {"DG.log: ", kNoSpace}},
      {"model topology", "topo.dat", "", {"cannot write the output file topo.dat: ", kNoSpace}},
      {"view", "burgers-sample1function.pos", "", {"burgers-sample1function.pos: ", kNoSpace}},
      {"recovery file", "dg-recov-2.dat.tmp", "",
       {"recovery file ./dg-recov-2.dat", "dg-recov-2.dat.tmp: ", kNoSpace}},
      {"mesh snapshot", "refined-1.msh", "-tend 0.3 -href 2 -hrefdt 0.1",
       {"refined-1.msh: ", kNoSpace}},
      {"point sensor", "centre.dat", nullptr, {"centre.dat: ", kNoSpace}},
      {"line sensor", "line.dat", nullptr, {"line.dat: ", kNoSpace}},
      {"view of a sensor", "density-sample1DensityInit.pos", nullptr,
       {"density-sample1DensityInit.pos: ", kNoSpace}},
      {"EnSight geometry", "ens.geo00050", nullptr, {"ens.geo00050: ", kNoSpace}},
      {"EnSight variable", "ens.DensityInit00050", nullptr, {"ens.DensityInit00050: ", kNoSpace}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 6, 6, 0, 1, 0, 1);
    writeFile(dir / "afile", "not a folder\n");
    writeFile(dir / "run.par", kParameterFile);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 2\n");
    if (c.full) {
      ASSERT_EQ(symlink("/dev/full", (dir / c.full).c_str()), 0);
    }
    const Result r = runProgram(dir.path(), c.args ? burgers + c.args : std::string("run.par"));
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000) << r.err;
    const std::string told = r.out + r.err;
    const std::size_t error = find(told, "Finished with an error : ");
    ASSERT_NE(error, std::string::npos) << told.substr(0, 3000);
    for (const std::string &s : c.shows)
      EXPECT_NE(find(told, s, error), std::string::npos) << "missing: " << s << "\n" << told.substr(error);
    EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos);
    if (DIR *d = opendir(dir.path().c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        if (c.full && n == c.full) continue;
        EXPECT_FALSE(n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) << n;
        // A record of the sensors stays only beside the recovery file it belongs to.
        const std::string marks = ".sensors";
        if (n.size() > marks.size() && n.compare(n.size() - marks.size(), marks.size(), marks) == 0) {
          EXPECT_TRUE(exists(dir / (n.substr(0, n.size() - marks.size()) + ".dat"))) << n;
        }
      }
      closedir(d);
    }
  }
}

// The EnSight case file is rewritten after each sample under a temporary
// name: a rewrite that fails ends the run naming that file, and the case
// file of the samples before stays in place (it was removed with the failed
// write, losing the index of every sample already written).
TEST(WriteFailures, AFailedRewriteOfTheEnsightCaseKeepsTheCaseBefore) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 6, 6, 0, 1, 0, 1);
  writeFile(dir / "run.par", kParameterFile);
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 0\n");
  ASSERT_EQ(symlink("/dev/full", (dir / "ens.tmp").c_str()), 0);
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000) << r.err;
  const std::string told = r.out + r.err;
  EXPECT_NE(find(told, std::string("ens.tmp: ") + kNoSpace), std::string::npos) << told.substr(0, 3000);
  ASSERT_TRUE(exists(dir / "ens"));
  const std::string caseText = readFile(dir / "ens");
  EXPECT_EQ(caseText.rfind("FORMAT\ntype:  ensight\nGEOMETRY\n", 0), 0u) << caseText;
}

}  // namespace

namespace {

// The progress lines are output too: a standard output on a full disk ends
// the run with status 1 and the reason on standard error, a normal run
// whose output is thrown away still ends with 0.
TEST(WriteFailures, LostProgressLinesFailTheRun) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 6, 6, 0, 1, 0, 1);
  const std::string run = std::string("'") + DG_PROGRAM + "' square.msh -problem 14 -order 1 -tend 0.05";
  const Result full = runIn(dir.path(), "( " + run + " > /dev/full )");
  EXPECT_EQ(full.status, 1) << full.err;
  EXPECT_NE(find(full.err, "cannot write the standard output: No space left on device"), std::string::npos)
      << full.err;
  const Result dropped = runIn(dir.path(), "( " + run + " > /dev/null )");
  EXPECT_EQ(dropped.status, 0) << dropped.err;
}

}  // namespace

namespace {

// A file that outgrows what the system lets the run write (a file-size
// limit, as a full disk cuts a write short in its middle) fails the run with
// its name, and never stays cut short: a column file keeps its whole
// records (here none), the log its whole lines, a mesh snapshot cut short
// is removed.
TEST(WriteFailures, AFileCutShortByAWriteThatFailedDoesNotStay) {
  struct Case {
    const char *what;
    int blocks;  // the limit in blocks of 512 bytes
    int cells;   // squares a side of the unit square's mesh
    double x0;   // where it lies: [x0, x0 + 1]^2
    const char *args;
    const char *told;
  };
  const Case cases[] = {
      {"line sensor", 8, 6, 0.0, "-order 2 -tend 0.05", "cannot write the output file t1.dat: "},
      {"log", 16, 2, 2.0, "-order 0 -tend 0.3 -cfl 0.01 -outputdt 10", "cannot write the log file ./DG.log: "},
      {"mesh snapshot", 60, 6, 0.0, "-order 1 -tend 0.3 -href 2 -hrefdt 0.1 -errest 1 -outputdt 10",
       "mesh snapshot: cannot write ./refined-0.msh: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", c.cells, c.cells, c.x0, c.x0 + 1, c.x0, c.x0 + 1);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 0\n");
    // The limit holds for the run alone; its output goes through a pipe.
    const Result r = runIn(dir.path(), "( ( trap '' XFSZ; ulimit -f " + std::to_string(c.blocks) + "; '" +
                                           DG_PROGRAM + "' sq.msh -problem 14 " + c.args +
                                           " 2>&1; echo \"exit $?\" ) | tail -n 3 )");
    EXPECT_NE(find(r.out, "exit 1\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(find(r.out, std::string(c.told) + "File too large"), std::string::npos) << r.out;
    for (const char *name : {"t1.dat", "t2.dat"}) {
      const std::string text = readFile(dir / name);
      EXPECT_TRUE(text.empty() || text.back() == '\n') << name;
      // A row: the point's number, the time, x, y, z and the law's 3 values.
      for (const std::string &line : lines(text)) {
        if (!line.empty() && line[0] != '#') {
          EXPECT_EQ(words(line).size(), 8u) << name << ": " << line;
        }
      }
    }
    const std::string log = readFile(dir / "DG.log");
    EXPECT_TRUE(log.empty() || log.back() == '\n');
    for (const std::string &line : lines(log)) EXPECT_EQ(words(line).size(), 11u) << line;
    EXPECT_FALSE(exists(dir / "refined-0.msh"));
  }
}

}  // namespace

namespace {

// The same limit with its signal left as the shell gives it: the write past
// the limit raises SIGXFSZ. The run ends by it with its line on standard
// error, and leaves no temporary file and no log line cut short (it left
// the view's temporary file and half a log line, and only the shell told).
TEST(WriteFailures, ARunStoppedByTheFileSizeLimitLeavesNoFileCutShort) {
  struct Case {
    const char *what;
    int blocks;  // the limit in blocks of 512 bytes
    int cells;
    double x0;
    const char *args;
  };
  const Case cases[] = {
      {"view", 80, 6, 0.0, "-order 2 -tend 0.05 -outputdt 10"},
      {"log", 16, 2, 2.0, "-order 0 -tend 0.3 -cfl 0.01 -outputdt 10"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "sq.msh", "tri", c.cells, c.cells, c.x0, c.x0 + 1, c.x0, c.x0 + 1);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 0\n");
    const Result r = runIn(dir.path(), "( ( trap - XFSZ; ulimit -f " + std::to_string(c.blocks) + "; '" +
                                           DG_PROGRAM + "' sq.msh -problem 14 " + c.args +
                                           " 2>&1; echo \"exit $?\" ) | tail -n 3 )");
    // 128 + SIGXFSZ (25).
    EXPECT_NE(find(r.out, "exit 153\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(find(r.out, "Finished with an error : interrupted by SIGXFSZ"), std::string::npos) << r.out;
    if (DIR *d = opendir(dir.path().c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        EXPECT_FALSE(n.size() > 4 && n.compare(n.size() - 4, 4, ".tmp") == 0) << n;
      }
      closedir(d);
    }
    const std::string log = readFile(dir / "DG.log");
    EXPECT_TRUE(log.empty() || log.back() == '\n');
    for (const std::string &line : lines(log)) EXPECT_EQ(words(line).size(), 11u) << line;
  }
}

}  // namespace
