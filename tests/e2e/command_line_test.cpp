// What a user meets on the command line: the "-check" dump saved as ".dgrc"
// gives the run the options gave, settings that no run can use stop it before
// the mesh is read, and numbers that name no limiter or estimator run as they
// say but are told.

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "../common/sanitizer.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

// Columns 1 to 5 of every DG.log line: dofs, iteration, step, time, residual.
std::vector<std::string> logColumns(const std::string &log) {
  std::vector<std::string> rows;
  for (const std::string &line : lines(log)) {
    const std::vector<std::string> w = words(line);
    if (w.size() < 5) continue;
    rows.push_back(w[0] + " " + w[1] + " " + w[2] + " " + w[3] + " " + w[4]);
  }
  return rows;
}

// The dump was written with six significant digits: a CFL number of 1/3, a
// final time and a goal step of nine digits came back rounded, and the run
// made from the saved file took other steps than the run with the options.
// With a goal step g below the stable step every step is g, so the time after
// step k is k g and the run ends at the final time exactly.
TEST(CommandLine, TheCheckDumpSavedAsDefaultsGivesTheRunOfTheOptions) {
  const std::string settings = "-order 1 -cfl 0.3333333333333333 -tend 0.0123456789 -goaldt 0.00123456789";
  ScratchDir withOptions, withDefaults;
  for (const ScratchDir *d : {&withOptions, &withDefaults}) makeMesh(*d / "m.msh", "tri", 10, 10, 0, 1, 0, 1);

  const Result a = runProgram(withOptions.path(), "m.msh -problem 14 -outputdt 1 " + settings);
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  // A defaults file is there already (an earlier dump, with a misspelt key
  // added): its reader's lines, "load balancing" and the warning, went into
  // the dump on standard output, and from there into the saved file.
  const Result old = runProgram(withDefaults.path(), "m.msh -order 3 -cfl 0.1 -check");
  ASSERT_EQ(old.status, 0) << old.out << old.err;
  writeFile(withDefaults / ".dgrc", old.out + "tend 5\n");
  const Result dumped = runProgram(withDefaults.path(), "m.msh " + settings + " -check");
  ASSERT_EQ(dumped.status, 0) << dumped.out << dumped.err;
  for (const std::string &line : lines(dumped.out)) EXPECT_EQ(words(line).size(), 2u) << line;
  EXPECT_NE(find(dumped.err, "load balancing"), std::string::npos) << dumped.err;
  EXPECT_NE(find(dumped.err, "Warning: .dgrc line 30: 'tend' is not a setting"), std::string::npos) << dumped.err;
  writeFile(withDefaults / ".dgrc", dumped.out);
  const Result b = runProgram(withDefaults.path(), "m.msh -problem 14 -outputdt 1");
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  // The saved file reads back without a warning.
  EXPECT_EQ(find(b.out + b.err, "Warning"), std::string::npos) << b.out << b.err;

  const std::vector<std::string> rowsA = logColumns(readFile(withOptions / "DG.log"));
  const std::vector<std::string> rowsB = logColumns(readFile(withDefaults / "DG.log"));
  // The final time is ten goal steps; from the six-digit dump (a step of
  // 0.00123457) the times k g drifted off in their sixth printed digit.
  const double g = 0.00123456789;
  ASSERT_EQ(rowsA.size(), 10u);
  EXPECT_EQ(rowsB, rowsA);
  for (std::size_t k = 0; k < rowsA.size(); ++k) {
    const std::vector<std::string> w = words(rowsA[k]);
    char step[32], time[32];
    std::snprintf(step, sizeof step, "%.5E", g);
    std::snprintf(time, sizeof time, "%.5E", static_cast<double>(k + 1) * g);
    EXPECT_EQ(w[2], step) << "step " << k + 1;
    EXPECT_EQ(w[3], time) << "step " << k + 1;
  }
}

// Settings that no run can use stop it with status 1 and a message, before
// the mesh is read: a final time before the start (the run made no step and
// ended with status 0), a time-stepping mode that is neither 1 nor 2 (taken
// as 2 without a word), a negative restart iteration (which went looking for
// "dg-recov--1.dat") and a negative count of adaptations.
TEST(CommandLine, SettingsNoRunCanUseStopItBeforeTheMeshIsRead) {
  struct Case {
    const char *args, *dgrc, *shows;
  };
  const Case cases[] = {
      {"m.msh -problem 14 -tend -1", "",
       "the final time (option -tend, Tend in a parameter file) -1 lies before the start time 0"},
      {"m.msh -problem 14 -tend 0.5", "state.t 0.75\n",
       "the final time (option -tend, Tend in a parameter file) 0.5 lies before the start time 0.75"},
      {"m.msh -problem 14 -tend 0.01", "time.mode 0\n", "the time-stepping mode (time.mode in .dgrc, "
                                                        "LocalTimeStepping in a parameter file) is 0; it must be 1"},
      {"m.msh -problem 14 -tend 0.01", "time.mode 3\n", "is 3; it must be 1 (steps by levels, option -nbsub) or "
                                                        "2 (a goal time step, option -goaldt)"},
      {"m.msh -problem 14 -tend 0.01 -restart -1", "", "Bad value '-1' for option -restart: an iteration number is 0 or more"},
      {"m.msh -problem 14 -tend 0.01", "general.restart -1\n",
       ".dgrc: bad value '-1' for general.restart: an iteration number is 0 or more"},
      // A negative count of adaptations made adapted at every step until it
      // had counted up to the time.
      {"m.msh -problem 14 -tend 0.01 -href 1", "href.nbDone -5\n",
       ".dgrc: bad value '-5' for href.nbDone: a count of adaptations is 0 or more"},
      // Problem 0 is the law of a parameter file: a mesh run without
      // -problem read the mesh and then asked for "PressureInit"; a parameter
      // file given with -restart (so taken as the mesh, which a restart does
      // not read) met the same question.
      {"m.msh -tend 0.01", "", "no problem is chosen: problem 0, the number without -problem, is the law of a parameter file"},
      {"m.msh -problem 0 -order 2", "", "on the command line choose a problem with -problem N"},
      {"run.par -restart 10", "", "is read only when it is the only argument (dg FILE.par)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    SCOPED_TRACE(c.dgrc);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (*c.dgrc) writeFile(dir / ".dgrc", c.dgrc);
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
  // A parameter file's LocalTimeStepping is the same setting.
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.01;\nLocalTimeStepping = 0;\n") +
                                 kUniformStream);
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "LocalTimeStepping in a parameter file) is 0"), std::string::npos)
      << r.out << r.err;
}

// A limiter or estimator number outside the tables ran unlimited, or with
// no estimate (views of the estimated error all 0), without a word: it runs
// so still, and is told. The numbers in the tables are not.
TEST(CommandLine, NumbersThatNameNoLimiterOrEstimatorAreTold) {
  struct Case {
    const char *options;
    bool warned;
    const char *shows;
  };
  const Case cases[] = {
      {"-limiter 7", true, "Warning: limiter 7 names no limiter"},
      {"-limiter -1", true, "Warning: limiter -1 names no limiter"},
      {"-errest 9", true, "Warning: error estimator 9 names no estimator"},
      {"-errest 0", true, "Warning: error estimator 0 names no estimator"},
      {"-limiter 0", false, ""},
      {"-limiter 5", false, ""},
      {"-errest 2", false, ""},  // 4 (vorticity) asks for a flow law: refused with Burgers
      {"-limiter 1 -errest 3", false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ScratchDir dir;
    makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
    const Result r = runProgram(dir.path(), std::string("m.msh -problem 14 -tend 0.01 ") + c.options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (c.warned)
      EXPECT_NE(find(r.out, c.shows), std::string::npos) << r.out << r.err;
    else
      EXPECT_EQ(find(r.out + r.err, "Warning"), std::string::npos) << r.out << r.err;
  }
}

// The estimate of the lifted gradients (-errest 1000) is 0 in every cell of
// a law that lifts no gradients (the gas laws without viscosity, Burgers'),
// and the vorticity estimator sees only du/dy - dv/dx in 3-D: such runs
// adapted by the jump test alone, or missed rotations about x and y, without
// a word. The laws that lift (advection-diffusion, Navier-Stokes) and 2-D
// flows are not warned.
TEST(CommandLine, EstimatorsThatMeasureLessThanTheirNamesAreTold) {
  struct Case {
    const char *mesh, *options, *answer;
    const char *shows;  // null: no such warning
  };
  const char *lifted = "Warning: error estimator 1000 measures the lifted gradients";
  const char *aboutZ = "Warning: the vorticity error estimator (4) measures the rotation about the z axis alone";
  const std::string cube = std::string(DG_TEST_DATA) + "/cube_tets.msh";
  const Case cases[] = {
      {"tri", "-problem 14 -errest 1000", "", lifted},
      {"tri", "-problem 16 -subproblem 0 -limiter 1 -errest 1000", "", lifted},
      {"tri", "-problem 8 -errest 1000", "1\n", lifted},
      {"tri", "-problem 8 -errest 1000", "2\n", nullptr},
      {"tri", "-problem 9 -errest 1000", "", nullptr},
      {"cube", "-problem 16 -subproblem 0 -limiter 1 -errest 4", "", aboutZ},
      {"cube", "-problem 16 -subproblem 0 -limiter 1 -errest 1", "", nullptr},
      {"tri", "-problem 16 -subproblem 0 -limiter 1 -errest 4", "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mesh) + " " + c.options + " " + c.answer);
    ScratchDir dir;
    if (std::string(c.mesh) == "cube")
      writeFile(dir / "t.msh", readFile(cube));
    else
      makeMesh(dir / "t.msh", "tri", 4, 4, 0, 1, 0, 1);
    writeFile(dir / "answer.txt", c.answer);
    const Result r = runProgram(dir.path(), std::string("t.msh -tend 0.001 ") + c.options, dir / "answer.txt");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (c.shows) {
      EXPECT_NE(find(r.out, c.shows), std::string::npos) << r.out << r.err;
    } else {
      EXPECT_EQ(find(r.out, lifted), std::string::npos) << r.out;
      EXPECT_EQ(find(r.out, aboutZ), std::string::npos) << r.out;
    }
  }
}

// A mesh or parameter file that cannot be opened was reported without the
// reason; an empty mesh name was told to be given alone as a parameter file.
TEST(CommandLine, AFileThatCannotBeOpenedIsToldWhy) {
  struct Case {
    const char *args, *shows;
  };
  const Case cases[] = {
      {"nothere.msh -problem 14", "cannot read the mesh file nothere.msh: No such file or directory"},
      {"'' -problem 14", "cannot read the mesh file (the mesh file name on the command line is an empty text)"},
      {"nothere.par", "Finished with an error : cannot open input file nothere.par: No such file or directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
  }
}

}  // namespace

// A ".dgrc" that is there but cannot be read (a folder, a file without read
// permission) was passed over: the run went on without its settings.
TEST(CommandLine, ADefaultsFileThatCannotBeReadStopsTheRun) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
  runIn(dir.path(), "mkdir .dgrc");
  Result r = runProgram(dir.path(), "m.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the defaults file .dgrc is a folder"), std::string::npos) << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
  // Read permission is not checked for the superuser.
  if (geteuid() == 0) return;
  runIn(dir.path(), "rmdir .dgrc && echo 'time.cflMax 0.1' > .dgrc && chmod 000 .dgrc");
  r = runProgram(dir.path(), "m.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the defaults file .dgrc: Permission denied"), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
}

// Settings kept in another folder and linked as ".dgrc": a link whose file
// is gone (moved, on a disk not mounted) was taken for no ".dgrc" at all, and
// the run went on with the built-in defaults and status 0. It stops the run,
// naming the link's target; a link to a file is read as that file.
TEST(CommandLine, ADefaultsFileLinkedToAMissingFileStopsTheRun) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 2, 2, 0, 1, 0, 1);
  runIn(dir.path(), "mkdir settings && ln -s settings/dg.rc .dgrc");
  Result r = runProgram(dir.path(), "m.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the defaults file .dgrc, a link to settings/dg.rc: No such file or "
                                "directory"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
  writeFile(dir / "settings/dg.rc", "time.cflMax 0.125\n");
  r = runProgram(dir.path(), "m.msh -problem 14 -tend 0.01 -check");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "time.cflMax 0.125\n"), std::string::npos) << r.out;
}

// A mesh too big for the memory the run may use ("ulimit -v" on a small
// machine or a batch queue) stops the run while it is read, with memory
// refused in the words every other phase uses, which scripts look for; the
// reader's failure used to show only as "std::bad_alloc". 180000 triangles
// take well over 48 MB to read, while the program itself starts in less.
TEST(CommandLine, AMeshBeyondTheMemoryLimitIsToldAsMemoryRefused) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "an instrumented program reserves more than the limit";
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 300, 300, 0, 1, 0, 1);
  const Result r = runIn(dir.path(), std::string("ulimit -v 48000 && '") + DG_PROGRAM + "' m.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the mesh file m.msh: out of memory (std::bad_alloc)"), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
}

// The mesh generator numbers vertices with ints: a grid of more than INT_MAX
// vertices (46341 x 46341 cells have 46342^2 = 2147610964) wrote wrapped
// numbers into a file of tens of gigabytes. It is refused before the file is
// made; 46340^2 = 2147395600 vertices would still fit.
TEST(CommandLine, TheMeshGeneratorRefusesAGridItCannotNumber) {
  ScratchDir dir;
  // Should it write, a file-size limit stops it at 1 MiB.
  const Result r =
      runIn(dir.path(), std::string("ulimit -f 1024; '") + DG_MESHGEN + "' tri 46341 46341 0 1 0 1 big.msh");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(find(r.err, "46341 x 46341 cells have more than 2147483647 vertices"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(dir / "big.msh"));
}

// Element records are numbered with ints as well, and the solver reads their
// count as one: triangles (two a cell) pass INT_MAX on grids whose vertices
// fit, and the generator wrote some 100 GB that no run could read. A grid of
// nx x ny cells makes 2 nx ny + 2 (nx + ny) records of triangles (32767 x
// 32767 make 2147483646, the most that fit) and nx ny + 2 (nx + ny) of
// quadrilaterals (46339 x 46339 make 2147488277 on 46340^2 = 2147395600
// vertices). A grid within the bound begins to write (a file-size limit
// stops it).
TEST(CommandLine, TheMeshGeneratorRefusesMoreElementRecordsThanItCanNumber) {
  struct Case {
    const char *grid;
    const char *refusal;  // null: not refused
  };
  const Case cases[] = {
      {"tri 32768 32767", "32768 x 32767 cells make 2147549182 element records"},
      {"tri 100000 10738", "100000 x 10738 cells make 2147821476 element records"},
      {"quad 46339 46339", "46339 x 46339 cells make 2147488277 element records"},
      {"tri 32767 32767", nullptr},
      {"quad 46338 46338", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.grid);
    ScratchDir dir;
    const Result r =
        runIn(dir.path(), std::string("ulimit -f 1024; '") + DG_MESHGEN + "' " + c.grid + " 0 1 0 1 big.msh");
    if (!c.refusal) {
      EXPECT_NE(r.status, 2) << r.err;
      EXPECT_EQ(find(r.err, "element records"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(find(r.err, c.refusal), std::string::npos) << r.err;
    EXPECT_FALSE(exists(dir / "big.msh"));
  }
}

// Bounds that give no distinct, finite vertex coordinates wrote "inf" and
// "nan" coordinates (or coinciding vertices) with status 0. Each is refused
// before the file is made; the last row is the narrowest grid that works.
TEST(CommandLine, TheMeshGeneratorRefusesBoundsWithoutDistinctFiniteCoordinates) {
  struct Case {
    const char *bounds;  // x0 x1 y0 y1, for 4 x 2 cells
    bool refused;
  };
  const Case cases[] = {
      {"0 inf 0 1", true},
      {"0 1 -inf 1", true},
      {"nan 1 0 1", true},
      {"0 1e999 0 1", true},           // out of range: read as infinity
      {"-1e308 1e308 0 1", true},      // the width overflows
      {"0 1 1e16 1.0000000000000002e16", true},  // two cells within one spacing of doubles
      {"0 1 1e16 1.0000000000000004e16", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bounds);
    ScratchDir dir;
    const Result r = runIn(dir.path(), std::string("'") + DG_MESHGEN + "' quad 4 2 " + c.bounds + " g.msh");
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(find(r.err, "usage") != std::string::npos ||
                find(r.err, "do not have distinct, finite vertex coordinates") != std::string::npos)
        << r.err;
    EXPECT_FALSE(exists(dir / "g.msh"));
  }
}

// "scripts/example.sh CASE" built the program (minutes on a fresh clone, and
// the packages it installs) before it found that CASE names no example.
TEST(CommandLine, TheExampleScriptTellsAnUnknownCaseBeforeItBuilds) {
  ScratchDir dir;
  const std::string script = std::string(DG_EXAMPLES) + "/../scripts/example.sh";
  const Result r = runIn(dir.path(), "BUILD_DIR='" + dir.path() + "/build' '" + script + "' no-such-case");
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(find(r.err, "no example named no-such-case (examples: bow-shock burgers isentropic-vortex "
                        "scalar-advection shock-tube)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists(dir / "build"));
}
