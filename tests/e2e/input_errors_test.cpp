// Wrong input stops the program before the run begins, after every fault of
// it has been reported, and ends with status 1: errors in the statements of
// a parameter file, a boundary function given for boundary tags the mesh does
// not have, and a refinement depth no mesh could hold. A constant that only
// resembles a run setting is warned about, and the run goes on.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// A run of the expression-built gas at rest on a 2 x 2 square of triangles
// (sides tagged 1 to 4, 10 inside) with the given boundary statements.
Result runBoundaryFunctions(const std::string &pressure, const std::string &density, const std::string &velocity) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
  writeFile(dir / "run.par", "Mesh = \"square.msh\";\nTend = 0.01;\nFunction {\n"
                             "  PressureInit[] = 1.0;\n  DensityInit[] = 1.0;\n"
                             "  VelocityInit[] = Vector[1, 0, 0];\n  " +
                                 pressure + "\n  " + density + "\n  " + velocity + "\n}\n");
  return runProgram(dir.path(), "run.par");
}

// A complete file that runs no step (Tend = 0), the statements under test
// inserted before the Function block; `bnd` is the PressureBnd line.
std::string parameterFile(const std::string &statements,
                          const std::string &bnd = "PressureBnd[] = 1.0;") {
  return "Mesh = \"square.msh\";\n"
         "Tend = 0;\n" +
         statements +
         "Function {\n"
         "  PressureInit[] = 1.0;\n"
         "  DensityInit[] = 1.0;\n"
         "  VelocityInit[] = Vector[1, 0, 0];\n"
         "  " + bnd + "\n"
         "  DensityBnd[] = 1.0;\n"
         "  VelocityBnd[] = Vector[1, 0, 0];\n"
         "}\n";
}

// Puts `statement` (a definition "Name[...] = ...;") in place of the file's
// own definition of that function; false when the file has none.
bool replaceDefinition(std::string &text, const std::string &statement) {
  const std::string name = statement.substr(0, statement.find('['));
  const std::size_t at = text.find("  " + name + "[]");
  if (at == std::string::npos) return false;
  text.replace(at + 2, text.find('\n', at) - at - 2, statement);
  return true;
}

// The program stopped with status 1 before the run, with `shows` reported.
void expectStoppedBeforeTheRun(const Result &r, const std::string &shows) {
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, shows), std::string::npos) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "Finished with an error"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
}

TEST(InputErrors, EachErrorOfAStatementStopsTheRun) {
  struct Case {
    const char *what, *statement, *shows;
  };
  // Line 2 of the file: the statement under test.
  const Case cases[] = {
      {"an unknown constant", "a = b + 1;\n", "Error ('run.par' line 2): Unknown Constant: b\n"},
      {"a remainder by zero", "c = 5 % 0;\n", "Error ('run.par' line 2): Modulo by zero: 5 % 0\n"},
      {"a step below the precision of the bounds", "d = 1e17:1e17+10;\n",
       "Error ('run.par' line 2): Wrong increment in '1e+17 : 1e+17'\n"},
      {"a range too long to make", "e = 0:1e300;\n", "Error ('run.par' line 2): Wrong increment in '0 : 1e+300'\n"},
      {"a wrong number of arguments", "Function { f[] = Vector[1, 2]; }\n",
       "Error ('run.par' line 2): Wrong number of arguments for Function 'Vector' (2 instead of 3)\n"},
      {"a setting of the wrong kind", "CFL_Limit = \"0.5\";\n", "Parameter CFL_Limit is supposed to be a float !\n"},
      // [All] lists no tag, so it gave no piece: every boundary ran as a
      // wall, with status 0, where every one was meant far field.
      {"a boundary pressure over [All]", "Function { PressureBnd[Region[All]] = 1.0; }\n",
       "Error ('run.par' line 2): Piece-wise Function PressureBnd over [All]: a piece needs its tags listed; "
       "write PressureBnd[] = ... for every tag\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", parameterFile(c.statement));
    const Result r = runProgram(dir.path(), "run.par");
    expectStoppedBeforeTheRun(r, c.shows);
    EXPECT_NE(find(r.out, "1 error(s) in the input file run.par"), std::string::npos) << r.out;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
  }
}

TEST(InputErrors, EveryErrorOfTheFileIsReportedBeforeItStops) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", parameterFile("a = b + 1;\nc = 5 % 0;\nd = 0:1e300;\n"
                                           "Function { f[] = Vector[1, 2]; }\nGamma = {1, 2};\n"));
  const Result r = runProgram(dir.path(), "run.par");
  // In the order of the file, then the binding's report, then the count.
  std::size_t at = 0;
  for (const char *shows : {"line 2): Unknown Constant: b", "line 3): Modulo by zero", "line 4): Wrong increment",
                            "line 5): Wrong number of arguments", "Parameter Gamma is supposed to be a float !",
                            "5 error(s) in the input file run.par"}) {
    at = find(r.out, shows, at);
    EXPECT_NE(at, std::string::npos) << shows << "\n" << r.out;
  }
  expectStoppedBeforeTheRun(r, "the run does not start");
  EXPECT_FALSE(exists(dir / "DG.log"));
}

TEST(InputErrors, ConstantsThatResembleARunSettingAreWarnedAbout) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  // The near misses of a case difference, a doubled letter and a lower-case
  // name; beside them ordinary constants far from every setting, and a
  // setting's name with a number after it, taken as meant.
  writeFile(dir / "run.par",
            parameterFile("tend = 1;\nLimitter = 1;\ncfl_limit = 0.2;\n"
                          "Mach = 2; Time = 3; rho = 1.4; Mass = 2; Gam = 1.4; xc = 0.5;\n"
                          "Pressure = 1; Tinit = 0; Tend2 = 3; Meshes = 1; Re = 100;\n"));
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;  // a warning does not stop the run
  EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
  const char *const warnings[] = {
      "Warning: constant 'Limitter' sets nothing: not a run setting; did you mean 'Limiter' ?\n",
      "Warning: constant 'cfl_limit' sets nothing: the run setting is 'CFL_Limit' (names are case-sensitive)\n",
      "Warning: constant 'tend' sets nothing: the run setting is 'Tend' (names are case-sensitive)\n"};
  for (const char *w : warnings) EXPECT_NE(find(r.out, w), std::string::npos) << w << r.out;
  std::size_t count = 0;
  for (std::size_t at = find(r.out, "Warning"); at != std::string::npos; at = find(r.out, "Warning", at + 1)) count++;
  EXPECT_EQ(count, 3u) << r.out;
  // Before the mesh is read, where the file's report is.
  EXPECT_LT(find(r.out, "Warning"), find(r.out, "Reading the mesh"));
}

// Gravity switches a unit gravity along -y on: a number written as the
// acceleration (9.81, read as 9) or a direction (-1) turns on the same
// gravity, which a user is told; 0 and 1 say nothing. Axisymmetric is a
// switch alike (2 or -1 turn on the same coordinates).
TEST(InputErrors, SwitchesOtherThanZeroOrOneAreWarnedAbout) {
  struct Case {
    const char *setting;
    const char *warning;  // nullptr: no warning at all
  };
  const Case cases[] = {
      {"Gravity = 9.81", "Warning: Gravity = 9 is a switch, not an acceleration: gravity is on, a unit acceleration along -y"},
      {"Gravity = -1", "Warning: Gravity = -1 is a switch, not an acceleration: gravity is on, a unit acceleration along -y"},
      {"Gravity = 1", nullptr},
      {"Gravity = 0", nullptr},
      {"Axisymmetric = 2", "Warning: Axisymmetric = 2 is a switch: axisymmetric coordinates are on"},
      {"Axisymmetric = -1", "Warning: Axisymmetric = -1 is a switch: axisymmetric coordinates are on"},
      {"Axisymmetric = 1", nullptr},
      {"Axisymmetric = 0", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setting);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", parameterFile(std::string(c.setting) + ";\n"));
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
    if (c.warning) {
      EXPECT_NE(find(r.out, c.warning), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(find(r.out, "Warning"), std::string::npos) << r.out;
    }
  }
}

// A setting that only the command line gives, written in the file, sets
// nothing: the user is told what the run does in its place, and the run is
// at order 1 whatever "Order" says (4 fields of 3 functions per triangle).
TEST(InputErrors, ConstantsNamedAsCommandLineSettingsAreWarnedAbout) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  std::string file = parameterFile("Order = 3;\nproblem = 5;\nRestart = 1;\n");
  file.replace(file.find("Tend = 0;"), 9, "Tend = 1e-3;");  // one step, for DG.log
  writeFile(dir / "run.par", file);
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const char *const warnings[] = {
      "Warning: constant 'Order' sets nothing: a parameter file cannot set the polynomial order; its runs are at "
      "order 1\n",
      "Warning: constant 'problem' sets nothing: a parameter file cannot set the problem; its runs are problem 0, "
      "the law of its functions\n",
      "Warning: constant 'Restart' sets nothing: a parameter-file run always starts afresh\n"};
  for (const char *w : warnings) EXPECT_NE(find(r.out, w), std::string::npos) << w << r.out;
  const std::string log = readFile(dir / "DG.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(std::stol(log), 4L * 3 * 8) << log;  // 8 triangles of the 2 x 2 grid
}

// A ".dgrc" in the folder of a parameter-file run is not read (its recovery
// period of 1 writes no checkpoint: the file's default, 500, is taken), and
// the run says so; without one there is no such word.
TEST(InputErrors, ADefaultsFileBesideAParameterFileRunIsToldToBeUnread) {
  for (const bool dgrc : {true, false}) {
    SCOPED_TRACE(dgrc ? "with .dgrc" : "without");
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (dgrc) writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
    std::string file = parameterFile("");
    file.replace(file.find("Tend = 0;"), 9, "Tend = 0.05;");
    writeFile(dir / "run.par", file);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_GE(progressLines(r.out).size(), 2u) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "dg-recov-1.dat"));
    EXPECT_EQ(find(r.out, "Warning: .dgrc in the working directory is not read: a parameter-file run takes its "
                          "settings from run.par alone") != std::string::npos,
              dgrc)
        << r.out;
  }
}

// A single argument that is no parameter file (a mesh file given without
// options, as a user whose settings are all in ".dgrc" would try; a name of
// no file; a folder) stops the run on that. The ".dgrc" beside it is not told
// as yielding to that argument's settings: the warning named a mesh file, or
// none, as the file the run takes its settings from.
TEST(InputErrors, ADefaultsFileIsNotToldUnreadBesideAnArgumentThatIsNoParameterFile) {
  const std::pair<const char *, const char *> cases[] = {
      {"square.msh", "square.msh looks like a mesh file: run it with options"},
      {"runs.par", "cannot open input file runs.par"},
      {"sub", "cannot open input file sub: it is a directory"},
  };
  for (const auto &[argument, shows] : cases) {
    SCOPED_TRACE(argument);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / ".dgrc", "time.tend 0.05\n");
    std::filesystem::create_directory(dir / "sub");
    const Result r = runProgram(dir.path(), argument);
    expectStoppedBeforeTheRun(r, shows);
    EXPECT_EQ(find(r.out + r.err, ".dgrc in the working directory is not read"), std::string::npos) << r.out;
  }
}

// A run stopped after a few steps leaves its checkpoints; the user adds
// "Restart = N" to the file to continue it. A parameter-file run cannot: it
// would start afresh over the earlier run's files. When the output folder
// (the working directory, or the file's ChunkSpace) holds the checkpoint N
// names, the run is refused and DG.log and that checkpoint stay byte for byte;
// a number naming no checkpoint there only warns, as any command-line setting.
TEST(InputErrors, RestartNamingAnEarlierCheckpointIsRefusedAndKeepsItsFiles) {
  struct Case {
    const char *what, *chunk, *restart;
    bool refused;
  };
  const Case cases[] = {
      {"checkpoint 2 in the working directory", "", "Restart = 2;\n", true},
      {"in lower case", "", "restart = 2;\n", true},
      {"checkpoint 4 in the output folder", "ChunkSpace = \"out\";\n", "RESTART = 4;\n", true},
      {"a number naming no checkpoint", "", "Restart = 3;\n", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    std::filesystem::create_directory(dir / "out");
    // Steps of about 0.02 (CFL 0.5, order 1, speed 1 + sound 1.18): a
    // checkpoint after every second one, dg-recov-2 and dg-recov-4 among them.
    std::string file = parameterFile(std::string(c.chunk) + "RecoverSamplingPeriod = 2;\n");
    file.replace(file.find("Tend = 0;"), 9, "Tend = 0.2;");
    // A column file the refused run must leave as the earlier run wrote it.
    file += "Sensor { Type = \"Point\"; Name = \"centre.dat\"; Quantity = \"solution\"; SampleRate = 0.05;\n"
            "  Point = (0.5, 0.5, 0); }\n";
    writeFile(dir / "run.par", file);
    const Result before = runProgram(dir.path(), "run.par");
    ASSERT_EQ(before.status, 0) << before.out << before.err;
    const std::filesystem::path folder = std::string(c.chunk).empty() ? dir.path() : dir / "out";
    const std::string log = readFile(folder / "DG.log");
    const std::string two = readFile(folder / "dg-recov-2.dat");
    const std::string four = readFile(folder / "dg-recov-4.dat");
    ASSERT_FALSE(log.empty());
    ASSERT_FALSE(two.empty());
    ASSERT_FALSE(four.empty());
    const std::string centre = readFile(dir / "centre.dat");
    ASSERT_FALSE(centre.empty());
    writeFile(dir / "run.par", std::string(c.restart) + file);
    const Result r = runProgram(dir.path(), "run.par");
    if (c.refused) {
      expectStoppedBeforeTheRun(r, "a parameter-file run cannot restart");
      EXPECT_EQ(readFile(folder / "DG.log"), log);
      EXPECT_EQ(readFile(folder / "dg-recov-2.dat"), two);
      EXPECT_EQ(readFile(folder / "dg-recov-4.dat"), four);
      EXPECT_EQ(readFile(dir / "centre.dat"), centre);
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(find(r.out, "a parameter-file run always starts afresh"), std::string::npos) << r.out;
    }
  }
}

// The checkpoint of a parameter-file run, restarted from the command line
// with a problem of the same gas law: refused, and the message says that no
// problem continues it (it advised giving the run's problem, 0, which the
// command line refuses).
TEST(InputErrors, ACommandLineRestartOfAParameterFilesCheckpointSaysNoProblemContinuesIt) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  std::string file = parameterFile("RecoverSamplingPeriod = 2;\n");
  file.replace(file.find("Tend = 0;"), 9, "Tend = 0.2;");
  writeFile(dir / "run.par", file);
  const Result first = runProgram(dir.path(), "run.par");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_TRUE(std::filesystem::exists(dir / "dg-recov-2.sensors"));
  const std::string log = readFile(dir / "DG.log");
  const Result r = runProgram(dir.path(), "square.msh -problem 16 -tend 0.3 -restart 2");
  expectStoppedBeforeTheRun(r, "was written by a run of problem 0, law ");
  EXPECT_NE(find(r.out, "it is the checkpoint of a parameter-file run, which cannot be continued"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(find(r.out, "give the problem of the run it continues"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir / "DG.log"), log);
}

TEST(InputErrors, BoundaryFunctionsForTagsTheMeshLacksStopTheRun) {
  struct Case {
    const char *what, *bnd, *shows;
  };
  const Case cases[] = {
      {"two tags of another mesh", "PressureBnd[Region[{12, 14}]] = 1.0;",
       "the boundary function \"PressureBnd\" is given for the tag(s) 12, 14, which no boundary face of the "
       "mesh carries; the mesh's boundary tags are: 1, 2, 3, 4"},
      {"one tag of the mesh, one not", "PressureBnd[Region[{1, 7}]] = 1.0;",
       "\"PressureBnd\" is given for the tag(s) 7, which no boundary face"},
      // The surface's own tag is carried by no boundary face.
      {"the tag of the surface", "PressureBnd[Region[10]] = 1.0;", "given for the tag(s) 10, which"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    writeFile(dir / "run.par", parameterFile("", c.bnd));
    expectStoppedBeforeTheRun(runProgram(dir.path(), "run.par"), c.shows);
  }
  // Tags the mesh has: the run goes on to its end.
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
  writeFile(dir / "run.par", parameterFile("", "PressureBnd[Region[{1, 3}]] = 1.0;"));
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "external field defined on 2 model entities [1 3 ]"), std::string::npos) << r.out;
  EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;

  // No tag at all: every side is a wall (a closed box), and the boundary
  // functions, which have no piece, are never asked for a far-field state.
  ScratchDir box;
  makeMesh(box / "square.msh", "tri", 4, 4, 0, 1, 0, 1, {1, 2, 3, 4, 10});
  std::string text = parameterFile("", "PressureBnd[Region[{}]] = 1.0;");
  text.replace(text.find("Tend = 0;"), 9, "Tend = 0.02;");
  for (const char *f : {"DensityBnd[] = 1.0;", "VelocityBnd[] = Vector[1, 0, 0];"}) {
    const std::string piecewise = std::string(f).replace(std::string(f).find("[]"), 2, "[Region[{}]]");
    text.replace(text.find(f), std::string(f).size(), piecewise);
  }
  writeFile(box / "run.par", text);
  const Result walls = runProgram(box.path(), "run.par");
  EXPECT_EQ(walls.status, 0) << walls.out << walls.err;
  EXPECT_NE(find(walls.out, "external field defined on 0 model entities []"), std::string::npos) << walls.out;
  EXPECT_FALSE(progressLines(walls.out).empty()) << walls.out;
  EXPECT_NE(find(walls.out, "DG finishes"), std::string::npos) << walls.out;
}

// Every far-field face takes DensityBnd and VelocityBnd at its tag: a
// piece-wise one that leaves out a far-field tag had no value there, and the
// run went on to status 0 printing "undefined in Region" at every step. The
// far-field tags are PressureBnd's pieces, or every tag when it is one formula.
TEST(InputErrors, BoundaryFunctionsWithoutAFarFieldTagStopTheRun) {
  struct Case {
    const char *what, *pressure, *density, *velocity, *shows;
  };
  const Case cases[] = {
      {"density without a tag of the pressure", "PressureBnd[Region[{1, 3}]] = 1.0;",
       "DensityBnd[Region[{1}]] = 1.0;", "VelocityBnd[] = Vector[1, 0, 0];",
       "the boundary function \"DensityBnd\" has no piece for the far-field tag(s) 3 (the tags of "
       "PressureBnd's pieces)"},
      {"velocity with other tags than the pressure", "PressureBnd[Region[{1, 3}]] = 1.0;",
       "DensityBnd[] = 1.0;", "VelocityBnd[Region[{2, 4}]] = Vector[1, 0, 0];",
       "\"VelocityBnd\" has no piece for the far-field tag(s) 1, 3"},
      {"pressure one formula, density piece-wise", "PressureBnd[] = 1.0;",
       "DensityBnd[Region[{1, 2, 3}]] = 1.0;", "VelocityBnd[] = Vector[1, 0, 0];",
       "\"DensityBnd\" has no piece for the far-field tag(s) 4 (PressureBnd is one formula: every "
       "boundary tag is far field)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = runBoundaryFunctions(c.pressure, c.density, c.velocity);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "undefined in Region"), std::string::npos) << r.out;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
  }
}

// A boundary named by its group of the Group block (PressureBnd[inflow]) is
// refused, as groups are not used by the run; the report said only that the
// name is no kind word ("Region", "Face", ...). A note now says that it names
// a group and gives the tags to write; a word that is no group gets none.
TEST(InputErrors, AGroupNameInAFunctionsBracketsGetsItsTags) {
  struct Case {
    const char *what, *group, *word, *note;
  };
  const Case cases[] = {
      {"a list with a range and a removal", "inflow = Region[{1:4, -2}];", "inflow",
       "Note ('run.par' line 7): 'inflow' is a group of the Group block; groups are not used by the run: write "
       "its tags in the brackets (Region[{1, 3, 4}])\n"},
      {"every tag", "all = Face[All];", "all",
       "Note ('run.par' line 7): 'all' is a group of the Group block; groups are not used by the run: one "
       "formula for every tag is written with empty brackets (f[] = ...;)\n"},
      {"a word that is no group", "inflow = Region[{1, 3}];", "outflow", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    std::string text = parameterFile(std::string("Group { ") + c.group + " }\n",
                                      std::string("PressureBnd[") + c.word + "] = 1.0;");
    writeFile(dir / "run.par", text);
    const Result r = runProgram(dir.path(), "run.par");
    expectStoppedBeforeTheRun(r, std::string("Error ('run.par' line 7): Not a Name for a group of model entities: ") +
                                     c.word + "\n");
    if (c.note)
      EXPECT_NE(find(r.out, c.note), std::string::npos) << r.out;
    else
      EXPECT_EQ(find(r.out, "Note ("), std::string::npos) << r.out;
  }
}

// A piece of DensityBnd or VelocityBnd for a boundary tag that PressureBnd's
// pieces leave out is never read (the tag is a wall): the run went on without
// a word, though the file most likely meant that boundary as far field. It
// goes on, and says which pieces are not read; pieces that all match say
// nothing.
TEST(InputErrors, BoundaryPiecesForWallTagsAreWarnedAbout) {
  struct Case {
    const char *what, *pressure, *density, *velocity;
    std::vector<std::string> warnings;
  };
  const std::string lead = "Warning: the boundary function ";
  const std::string tail = ", which PressureBnd's pieces leave out: those boundaries are walls and the piece "
                           "is not read (give PressureBnd a piece for them to make them far field)\n";
  const Case cases[] = {
      {"a wall tag more in each", "PressureBnd[Region[{1, 3}]] = 1.0;", "DensityBnd[Region[{1, 2, 3}]] = 1.0;",
       "VelocityBnd[Region[{4, 3, 1}]] = Vector[1, 0, 0];",
       {lead + "\"DensityBnd\" has a piece for the tag(s) 2" + tail,
        lead + "\"VelocityBnd\" has a piece for the tag(s) 4" + tail}},
      {"every boundary a wall", "PressureBnd[Region[{}]] = 1.0;", "DensityBnd[Region[{2, 4}]] = 1.0;",
       "VelocityBnd[] = Vector[1, 0, 0];", {lead + "\"DensityBnd\" has a piece for the tag(s) 2, 4" + tail}},
      {"pieces that match", "PressureBnd[Region[{1, 3}]] = 1.0;", "DensityBnd[Region[{3, 1}]] = 1.0;",
       "VelocityBnd[] = Vector[1, 0, 0];", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = runBoundaryFunctions(c.pressure, c.density, c.velocity);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
    for (const std::string &w : c.warnings) EXPECT_NE(find(r.out, w), std::string::npos) << w << r.out;
    std::size_t count = 0;
    for (std::size_t at = find(r.out, lead); at != std::string::npos; at = find(r.out, lead, at + 1)) count++;
    EXPECT_EQ(count, c.warnings.size()) << r.out;
  }
}

// The initial state is projected in every region of the mesh's elements: a
// piece-wise initial function without a piece for one of them had no value
// there; the run printed "undefined in Region" at every point and stopped on
// a density of 0 that the file never gave. The mesh's elements carry 10.
TEST(InputErrors, InitialFunctionsWithoutAPieceForARegionStopTheRun) {
  struct Case {
    const char *what, *density, *pressure, *shows;
    int region = 10;  // the tag of the mesh's elements
  };
  const Case cases[] = {
      {"density for another region", "DensityInit[Region[5]] = 1.0;", "PressureInit[] = 1.0;",
       "the initial function \"DensityInit\" has no piece for the region(s) 10 of the mesh's elements; give "
       "it a piece for them, or one formula for every region (DensityInit[] = ...;)"},
      {"pressure for boundary tags only", "DensityInit[] = 1.0;", "PressureInit[Region[{1, 2, 3, 4}]] = 1.0;",
       "the initial function \"PressureInit\" has no piece for the region(s) 10"},
      {"a piece for the region", "DensityInit[Region[10]] = 1.0;", "PressureInit[Region[{5, 10}]] = 1.0;",
       nullptr},
      // Elements in no physical group (Gmsh's -save_all) carry region 0.
      {"elements of region 0", "DensityInit[Region[10]] = 1.0;", "PressureInit[] = 1.0;",
       "the initial function \"DensityInit\" has no piece for the region(s) 0 of the mesh's elements; give it "
       "a piece for them, or one formula for every region (DensityInit[] = ...;) (region 0 is no physical "
       "group: Gmsh writes 0 for elements outside physical groups, and for every element with -save_all)",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    if (c.region != 10) {
      // The triangles' records (type 2) take the other tag.
      std::string text;
      for (const std::string &line : lines(readFile(dir / "square.msh"))) {
        std::vector<std::string> w = words(line);
        if (w.size() > 5 && w[1] == "2" && w[2] == "10") w[2] = std::to_string(c.region);
        for (std::size_t i = 0; i < w.size(); ++i) text += (i ? " " : "") + w[i];
        text += "\n";
      }
      writeFile(dir / "square.msh", text);
    }
    writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.01;\nFunction {\n  ") + c.density +
                                   "\n  " + c.pressure +
                                   "\n  VelocityInit[] = Vector[1, 0, 0];\n"
                                   "  PressureBnd[] = 1.0;\n  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[1, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(find(r.out, "undefined in Region"), std::string::npos) << r.out;
    if (!c.shows) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(progressLines(r.out).empty()) << r.out;
  }
}

// A boundary function that stops giving a gas during the run (a density or a
// pressure that falls to zero and below) made the far field's Riemann solve
// fail, and the face ran on as a wall to status 0. The run stops after the
// step, naming the function, the value, the point and the time. A stream
// along x, far field at both ends (tags 2 and 4), walls along it.
TEST(InputErrors, BoundaryFunctionsThatStopGivingAGasStopTheRun) {
  struct Case {
    const char *what, *density, *pressure, *shows, *needs;
  };
  const Case cases[] = {
      {"a density falling below zero", "1.0 - 20 * $Time", "1.0", "function 'DensityBnd': ",
       "where the gas needs a positive density"},
      {"a pressure falling below zero", "1.0", "1.0 - 20 * $Time", "function 'PressureBnd': ",
       "where the gas needs a positive pressure"},
      {"a density rising with time", "1.0 + $Time", "1.0", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.1;\nCFL_Limit = 0.3;\nLimiter = 1;\n"
                                           "Function {\n  PressureInit[] = 1.0;\n  DensityInit[] = 1.0;\n"
                                           "  VelocityInit[] = Vector[0.5, 0, 0];\n  DensityBnd[Region[{2, 4}]] = ") +
                                   c.density + ";\n  PressureBnd[Region[{2, 4}]] = " + c.pressure +
                                   ";\n  VelocityBnd[Region[{2, 4}]] = Vector[0.5, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    if (!c.shows) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string said = r.out + r.err;
    const std::size_t at = find(said, c.shows);
    ASSERT_NE(at, std::string::npos) << said;
    // The value is zero or below, at a point of a far-field side, at a time
    // from 0.05 on (where 1 - 20 t reaches 0).
    double value = 1.0, x = 0.5, y = 0.0, z = 0.0, t = 0.0;
    ASSERT_EQ(std::sscanf(said.c_str() + at + std::strlen(c.shows), "%lf at (%lf, %lf, %lf) at time %lf", &value, &x,
                          &y, &z, &t),
              5)
        << said;
    EXPECT_LE(value, 0.0);
    EXPECT_TRUE(x == 0.0 || x == 1.0) << x;
    EXPECT_GE(t, 0.05);
    EXPECT_LT(t, 0.1);
    EXPECT_NE(find(said, c.needs, at), std::string::npos) << said;
    EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos) << r.out;
  }
}

// The law takes the density and the pressure as numbers and the velocity as
// a vector: a velocity written as a number ran as (u, 0, 0), a density
// written as a vector as its x component, without a word. Each of the six
// functions, and each piece of a piece-wise one, is checked before the run.
TEST(InputErrors, FunctionsOfTheWrongKindStopTheRun) {
  struct Case {
    const char *what, *statement, *shows;
  };
  const Case cases[] = {
      {"a number for the initial velocity", "VelocityInit[] = 0.5;",
       "the function \"VelocityInit\" gives a number where the law needs a vector (Vector[u, v, w])"},
      {"a vector for the initial density", "DensityInit[] = Vector[1, 0, 0];",
       "the function \"DensityInit\" gives a vector where the law needs a number"},
      {"a vector for one piece of the boundary pressure", "PressureBnd[Region[{1, 2}]] = 1.0;\n"
       "  PressureBnd[Region[3]] = Vector[1, 1, 1];",
       "the function \"PressureBnd\" gives a vector where the law needs a number"},
      {"a tensor for the boundary velocity", "VelocityBnd[] = TensorDiag[1, 1, 1];",
       "the function \"VelocityBnd\" gives a tensor where the law needs a vector"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    // The statement stands in place of the definition of its function.
    std::string text = parameterFile("");
    ASSERT_TRUE(replaceDefinition(text, c.statement));
    writeFile(dir / "run.par", text);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG running"), std::string::npos) << r.out;
  }
}

// One of the law's six functions missing because the file spells it another
// way: the message names the function the file defines in its place (a case
// difference, a letter left out), so that the user sees the misspelling. A
// name far from every function of the law adds nothing.
TEST(InputErrors, AMisspeltFunctionOfTheLawIsNamedWhenItIsMissing) {
  struct Case {
    const char *what, *statement, *shows;
  };
  const Case cases[] = {
      {"another case", "Densityinit[] = 1.0;",
       "the expression-built law needs the expression \"DensityInit\", which is not defined (the file "
       "defines \"Densityinit\": names are case-sensitive)"},
      {"a letter left out", "PresureBnd[] = 1.0;",
       "the expression-built law needs the expression \"PressureBnd\", which is not defined (the file "
       "defines \"PresureBnd\", which the law does not read: is it meant?)"},
      {"a name far from it", "rho0[] = 1.0;",
       "the expression-built law needs the expression \"DensityInit\", which is not defined\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    std::string text = parameterFile("");
    const std::string statement = c.statement;
    const std::string law = statement[0] == 'P' ? "PressureBnd[]" : "DensityInit[]";
    const std::size_t at = text.find(law);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, statement);
    writeFile(dir / "run.par", text);
    expectStoppedBeforeTheRun(runProgram(dir.path(), "run.par"), c.shows);
  }
}

// A function whose kind of value changes with the point or the time (a
// conditional with a vector on one side and a number on the other) passes
// the check made before the run at the point it is tried at. Where it gave
// the wrong kind, the number ran as the velocity (0.5, 0, 0), or a vector's x
// component as the density, to status 0. It stops the run at the first such
// value: an initial function before the first step, a boundary function after
// the step that asked for it.
TEST(InputErrors, AFunctionWhoseKindChangesWithThePointStopsTheRun) {
  struct Case {
    const char *what, *statement, *shows;
    bool stepped;  // stopped in the time loop, not before it
  };
  const Case cases[] = {
      {"a number for the initial velocity right of x = 0.5", "VelocityInit[] = $X < 0.5 ? Vector[1, 0, 0] : 0.5;",
       "function 'VelocityInit': a number at (", false},
      {"a vector for the initial density right of x = 0.5", "DensityInit[] = $X < 0.5 ? 1.0 : Vector[1, 0, 0];",
       "function 'DensityInit': a vector at (", false},
      {"a number for the boundary velocity from t = 0.05",
       "VelocityBnd[] = $Time < 0.05 ? Vector[1, 0, 0] : 0.5;", "function 'VelocityBnd': a number at (", true},
      {"a vector for the boundary pressure from t = 0.05", "PressureBnd[] = $Time < 0.05 ? 1.0 : Vector[1, 0, 0];",
       "function 'PressureBnd': a vector at (", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1, {1, 2, 3, 4, 10});
    std::string text = parameterFile("CFL_Limit = 0.3;\n");
    text.replace(text.find("Tend = 0;"), 9, "Tend = 0.2;");
    ASSERT_TRUE(replaceDefinition(text, c.statement));
    writeFile(dir / "run.par", text);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string said = r.out + r.err;
    EXPECT_NE(find(said, "a function of the parameter file could not be evaluated"), std::string::npos) << said;
    const std::size_t shown = find(said, c.shows);
    ASSERT_NE(shown, std::string::npos) << said;
    EXPECT_NE(find(said, c.stepped ? "at time " : "), where the law needs", shown), std::string::npos) << said;
    EXPECT_EQ(find(r.out, "DG finishes"), std::string::npos) << r.out;
    EXPECT_EQ(find(r.out, "DG running") == std::string::npos, !c.stepped) << r.out;
  }
}

// The gas law's energy is p / (Gamma - 1) + kinetic energy: Gamma = 1 was
// reported as an initial solution that is not finite, and 0.5 ran to status
// 0 with a negative internal energy. Both are refused by name; 1.0001 runs.
TEST(InputErrors, ARatioOfSpecificHeatsNotAboveOneStopsTheRun) {
  for (const char *gamma : {"1", "0.5", "-1.4"}) {
    SCOPED_TRACE(gamma);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", parameterFile(std::string("Gamma = ") + gamma + ";\n"));
    expectStoppedBeforeTheRun(runProgram(dir.path(), "run.par"),
                              std::string("the ratio of specific heats Gamma must be above 1 (got ") + gamma + ")");
  }
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", parameterFile("Gamma = 1.0001;\n"));
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
}

// The sensors of a parameter file make their files while it is read. A run
// stopped before its first step removes the files it made (it left them
// empty, or with a head alone) and keeps every file that was there before
// it; a run that steps keeps them all.
TEST(InputErrors, ARefusedRunLeavesNoSensorFilesOfItsOwn) {
  const std::string sensors =
      "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"solution\"; SampleRate = 0.1;\n"
      "         Point = (0, 0.5, 0); Point = (1, 0.5, 0); }\n"
      "Sensor { Type = \"Point\"; Name = \"point.dat\"; Quantity = \"solution\"; SampleRate = 0.1;\n"
      "         Point = (0.5, 0.5, 0); }\n"
      "Sensor { Type = \"Ensight\"; Name = \"ens\"; Quantity = \"solution\"; SampleRate = 0.1; }\n";
  struct Case {
    const char *what;
    std::string statements;
    bool refused;
  };
  const Case cases[] = {
      {"Gamma of 1", "Gamma = 1;\n" + sensors, true},
      {"a mesh file that is not there", "Mesh = \"missing.msh\";\n" + sensors, true},
      {"an output folder that is not there (stops before the mesh is read)",
       "ChunkSpace = \"missing\";\n" + sensors, true},
      {"a run that begins", sensors, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", parameterFile(c.statements));
    writeFile(dir / "point.dat", "an earlier run's rows\n");
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, c.refused ? 1 : 0) << r.out << r.err;
    EXPECT_TRUE(exists(dir / "point.dat"));
    EXPECT_EQ(exists(dir / "line.dat"), !c.refused);
    EXPECT_EQ(exists(dir / "ens"), !c.refused);
  }
}

// Sensors that would write the same files (their rows interleaved under one
// head, or each overwriting the other's views) stop the run before it
// begins, naming both; a file there before it is left as it was. Sensors of
// one name that write files of their own (Gmsh views of other quantities)
// run. A sensor whose folder is not there stops the run before it begins
// too (it stopped at its first sample, after the log was begun).
TEST(InputErrors, SensorsWritingTheSameFilesOrIntoNoFolderStopTheRun) {
  const auto point = [](const std::string &name, const std::string &quantity) {
    return "Sensor { Type = \"Point\"; Name = \"" + name + "\"; Quantity = \"" + quantity +
           "\"; SampleRate = 0.1; Point = (0.5, 0.5, 0); }\n";
  };
  const auto named = [](const std::string &type, const std::string &name, const std::string &quantity) {
    return "Sensor { Type = \"" + type + "\"; Name = \"" + name + "\"; Quantity = \"" + quantity +
           "\"; SampleRate = 0.1; }\n";
  };
  const std::string line = "Sensor { Type = \"Line\"; Name = \"a.dat\"; Quantity = \"rho\"; SampleRate = 0.1;\n"
                           "         Point = (0, 0.5, 0); Point = (1, 0.5, 0); }\n";
  struct Case {
    const char *what;
    std::string sensors;
    const char *shows;  // empty: the run goes
  };
  const Case cases[] = {
      {"two point sensors of one file", point("a.dat", "rho") + point("./a.dat", "p"),
       "the sensors a.dat and ./a.dat both write the file ./a.dat"},
      {"a line and a point sensor of one file", line + point("a.dat", "rho"),
       "the sensors a.dat and a.dat both write the file a.dat"},
      {"two Gmsh sensors of the law's fields", named("Gmsh", "v", "solution") + named("Gmsh", "v", "solution"),
       "both write the Gmsh views ./v-sample*density.pos"},
      {"two EnSight sensors of one base name", named("Ensight", "run.case", "rho") +
                                                   named("Ensight", "run.p", "p"),
       "both write the EnSight geometry files run.geo*"},
      // The point sensor's rows and the second sample's view wrote over
      // each other, with status 0.
      {"a point sensor of a Gmsh view's file", named("Gmsh", "v", "rho") + point("v-sample2rho.pos", "rho"),
       "the sensors v and v-sample2rho.pos both write the file v-sample2rho.pos"},
      // The same through a link to the working folder.
      {"a point sensor of a Gmsh view's file through a link", named("Gmsh", "v", "rho") +
                                                                  point("here/v-sample2rho.pos", "rho"),
       "the sensors v and here/v-sample2rho.pos both write the file here/v-sample2rho.pos"},
      {"a point sensor in a folder that does not exist", point("nodir/b.dat", "rho"),
       "the sensor nodir/b.dat writes the file nodir/b.dat into the folder "},
      {"a Gmsh sensor in a folder that is a file", named("Gmsh", "a.dat/v", "rho"),
       "/a.dat, which is not a folder: make the folder, or give the sensor another name"},
      {"a point sensor in a folder that exists", point("here/b.dat", "rho"), ""},
      {"point sensors of two files", point("a.dat", "rho") + point("b.dat", "rho"), ""},
      {"Gmsh sensors of one name and two quantities", named("Gmsh", "v", "rho") + named("Gmsh", "v", "p"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::filesystem::create_directory_symlink(".", dir / "here");
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", parameterFile("", "PressureBnd[] = 1.0;\n  rho[] = $Density;\n  p[] = $Pressure;") +
                                   c.sensors);
    writeFile(dir / "a.dat", "an earlier run's rows\n");
    const Result r = runProgram(dir.path(), "run.par");
    if (*c.shows) {
      expectStoppedBeforeTheRun(r, c.shows);
      EXPECT_EQ(readFile(dir / "a.dat"), "an earlier run's rows\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
  }
}

// An EnSight case file names its data files by words that blanks separate,
// the run of "*" standing for the file number. A sensor whose data files would
// have a blank, a tab or a "*" in their names wrote a case that no reader
// finds its files by ("model:  my run.geo*****" reads as the file "my"); it
// now stops the run before it begins and leaves no file. A folder with a blank
// is no matter: the case names its files by their last component. A function
// named geo had its values written over the geometry files (run.geo00050
// held "geo", "part 1", "tria3" and numbers), with status 0; it stops the run
// too.
TEST(InputErrors, EnSightNamesItsCaseFileCannotHoldStopTheRun) {
  struct Case {
    const char *name;      // the sensor's Name
    const char *quantity;  // a function of the file: rho or geo
    const char *shows;     // empty: the run goes
    const char *folder;    // where the case and its data files are
    const char *base;      // the data files' names up to ".geo"
  };
  const Case cases[] = {
      {"my run.case", "rho", "the EnSight sensor \"my run.case\" would name its files \"my run.geo\"", "", ""},
      {"a\tb.case", "rho", "the EnSight sensor \"a\tb.case\" would name its files \"a\tb.geo\"", "", ""},
      {"a*b.case", "rho", "cannot hold a file name with a blank, another white space or a \"*\"", "", ""},
      {"run.case", "geo", "would write the values of its field geo into run.geo followed by the file number", "",
       ""},
      {"out dir/run.case", "rho", "", "out dir", "run"},
      {"run.case", "rho", "", "", "run"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.quantity);
    ScratchDir dir;
    std::filesystem::create_directory(dir / "out dir");
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.01;\n"
                                           "Function {\n  PressureInit[] = 1.0;\n  DensityInit[] = 1.0;\n"
                                           "  VelocityInit[] = Vector[0, 0, 0];\n  PressureBnd[] = 1.0;\n"
                                           "  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
                                           "  rho[] = $Density;\n  geo[] = 1 + $X;\n}\n"
                                           "Sensor { Type = \"Ensight\"; Name = \"") +
                                   c.name + "\"; Quantity = \"" + c.quantity + "\"; SampleRate = 0.01; }\n");
    const Result r = runProgram(dir.path(), "run.par");
    if (*c.shows) {
      expectStoppedBeforeTheRun(r, c.shows);
      std::size_t left = 0;
      for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        left += entry.path().filename() != "square.msh" && entry.path().filename() != "run.par" &&
                entry.path().filename() != "out dir" && entry.path().filename() != "topo.dat";
      EXPECT_EQ(left, 0u);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Every line of the case that names files holds its words, and no more:
    // the model line two, a variable line four; the files they name (the
    // "*" run replaced by the first file number, 00050) are beside the case.
    const std::filesystem::path folder = dir / c.folder;
    const std::string text = readFile(dir / c.name);
    std::istringstream lines(text);
    std::string line;
    int named = 0;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      std::string file;
      if (!w.empty() && w[0] == "model:") {
        ASSERT_EQ(w.size(), 2u) << line;
        EXPECT_EQ(w[1], std::string(c.base) + ".geo*****");
        file = w[1];
      } else if (w.size() > 2 && w[1] == "per" && w[2] == "element:") {
        ASSERT_EQ(w.size(), 5u) << line;
        EXPECT_EQ(w[4], std::string(c.base) + ".rho*****");
        file = w[4];
      } else {
        continue;
      }
      ++named;
      file.replace(file.find("*****"), 5, "00050");
      EXPECT_TRUE(exists(folder / file)) << (folder / file);
    }
    EXPECT_EQ(named, 2) << text;
  }
}

// A mesh of 8 triangles: a front through it crosses about sqrt(8) of them,
// each cut into 2^L leaves along the front at level L; sqrt(8) 2^L stays
// below 2^31 - 1 up to L = 29 (2^29.5 < 2^31 - 1 < 2^30.5).
TEST(InputErrors, RefinementLevelsNoMeshCouldHoldStopTheRun) {
  struct Case {
    const char *args, *file, *shows;
  };
  const Case cases[] = {
      {"square.msh -problem 14 -tend 0 -href 1000000", nullptr, "is 1000000, more than the 29 levels a run can hold"},
      {"square.msh -problem 14 -tend 0 -href 30", nullptr, "is 30, more than the 29 levels a run can hold"},
      {"square.msh -problem 14 -tend 0 -href -1", nullptr, "is -1; it must be 0 or more"},
      {"run.par", "H_Refinement = 1;\nH_MaxLevelOfRefinement = 1000000;\n",
       "the deepest refinement level (H_MaxLevelOfRefinement, option -href) is 1000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (c.file) writeFile(dir / "run.par", parameterFile(c.file));
    const Result r = runProgram(dir.path(), c.args);
    expectStoppedBeforeTheRun(r, c.shows);
    EXPECT_FALSE(exists(dir / "refined-0.msh"));
  }
  // Without adaptation the level is not used, and not checked.
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", parameterFile("H_MaxLevelOfRefinement = 1000000;\n"));
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

namespace {

// A parameter file is text: a binary byte ends the parse with an error (the
// statements after it would otherwise be lost without a word), and a device
// that never ends is not read to its end.
TEST(InputErrors, BinaryDataIsNotAParameterFile) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  // "Tend" after the byte would set the final time: nothing after it counts.
  std::string text = parameterFile("");
  text.insert(text.find("Tend"), std::string("\0\1", 2));
  writeFile(dir / "run.par", text);
  expectStoppedBeforeTheRun(runProgram(dir.path(), "run.par"),
                            "Error ('run.par' line 1): binary data in the input file (a byte 0x00)");
  expectStoppedBeforeTheRun(runProgram(dir.path(), "/dev/zero"),
                            "Error ('/dev/zero' line 0): binary data in the input file (a byte 0x00)");
}

}  // namespace
