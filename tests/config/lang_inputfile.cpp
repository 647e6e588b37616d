// A parameter file read through the global context: the named constants set
// the run parameters, with the specified echo lines and reports.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "../common/sanitizer.h"
#include "lang_helpers.h"

namespace {

using langtest::params;

class LangInputFile : public testing::Test {
protected:
  void SetUp() override {
    saved = params();
    Parser_Reset();
  }
  void TearDown() override { params() = saved; }

  // Reads a file of the test data; returns what it printed.
  static std::string read(const std::string &file) {
    std::string path = std::string(DG_TEST_DATA) + "/" + file;
    return langtest::captured([&] { GlobalParamManager::Instance()->parseInputFile(path.c_str()); });
  }

  DGParameters saved;
};

TEST_F(LangInputFile, EveryBindableParameterIsSet) {
  std::string out = read("lang_full.par");
  EXPECT_EQ(out,
            "H_Conforming = 1\n"
            "H_Aniso = 1\n"
            "H_MaxLevelOfRefinement = 3\n"
            "SamplePeriodExportMesh = 2\n"
            "H_Refinement = 1\n"
            "RecoverSamplingPeriod = 1000\n"
            "LocalTimeStepping = 2\n"
            "Limiter = -1\n"
            "Gravity = 1\n"
            "Axisymmetric = 0\n"
            "NbSub = 2\n"
            // Order and the case-only near miss bind nothing, and say so.
            "Warning: constant 'Order' sets nothing: a parameter file cannot set the polynomial order; its "
            "runs are at order 1\n"
            "Warning: constant 'tend' sets nothing: the run setting is 'Tend' (names are "
            "case-sensitive)\n");
  DGParameters &p = params();
  EXPECT_EQ(p.time.tend, 1.0);
  EXPECT_EQ(p.time.dt, 1e-3);
  EXPECT_EQ(p.time.dtRef, 4e-3);
  EXPECT_EQ(p.general.gamma, 1.4);
  EXPECT_EQ(p.time.cflMax, 0.25);
  EXPECT_EQ(p.general.detector, 1.0);
  EXPECT_EQ(p.general.error, 0.125);
  EXPECT_EQ(p.href.minCellSize, 0.01);
  EXPECT_EQ(p.href.maxCellSize, 0.5);
  EXPECT_EQ(p.href.maxAspectRatio, 2.0);
  EXPECT_DOUBLE_EQ(p.href.samplePeriod, M_PI / 10);
  EXPECT_EQ(p.general.outputDt, 0.25);
  EXPECT_EQ(p.href.conforming, 1);
  EXPECT_EQ(p.href.aniso, 1);
  EXPECT_EQ(p.href.maxLevelOfRefinement, 3);
  EXPECT_EQ(p.href.samplePeriodExportMesh, 2);
  EXPECT_EQ(p.href.doWe, 1);
  EXPECT_EQ(p.time.recoverSamplingPeriod, 1000);
  EXPECT_EQ(p.time.mode, 2);
  EXPECT_EQ(p.general.limiter, -1);
  EXPECT_EQ(p.general.gravity, 1);
  EXPECT_EQ(p.general.axi, 0);
  EXPECT_EQ(p.time.nbSub, 2);
  EXPECT_EQ(p.general.meshFileName, "square.msh");
  EXPECT_EQ(p.general.meshBaseName, "square");
  EXPECT_EQ(p.general.meshGiven, 1);
  EXPECT_EQ(p.general.modelFileName, "square-model.msh");
  EXPECT_EQ(p.general.modelGiven, 1);
  EXPECT_EQ(p.general.chunkSpace, "out");
  // Fields without a name in the language keep their defaults.
  EXPECT_EQ(p.general.order, saved.general.order);
  EXPECT_EQ(p.general.problem, saved.general.problem);
  EXPECT_EQ(p.general.restart, saved.general.restart);

  // The file's functions evaluate at a given state.
  p.state.X = 2;
  p.state.Y = 3;
  p.state.t = 0.5;
  EXPECT_EQ(langtest::evaluate("u0").Val[0], 6.5);
  p.state.region = 4;
  EXPECT_EQ(langtest::evaluate("bc").Val[0], 3);
  p.state.region = 2;
  EXPECT_EQ(langtest::evaluate("bc").Val[0], 1);
}

TEST_F(LangInputFile, AMeshAloneLeavesTheDefaults) {
  std::string out = read("lang_mesh_only.par");
  EXPECT_EQ(out, "there is no model\n");
  DGParameters &p = params();
  EXPECT_EQ(p.general.meshBaseName, "cyl");
  EXPECT_EQ(p.general.meshGiven, 1);
  EXPECT_EQ(p.general.modelGiven, 0);
  EXPECT_EQ(p.time.tend, saved.time.tend);
  EXPECT_EQ(p.time.nbSub, saved.time.nbSub);
  EXPECT_EQ(p.general.chunkSpace, saved.general.chunkSpace);
}

TEST_F(LangInputFile, WrongKindsAreReportedInTableOrderAndAMissingMeshStops) {
  std::string out;
  testing::internal::CaptureStdout();
  std::string path = std::string(DG_TEST_DATA) + "/lang_wrong_kinds.par";
  EXPECT_THROW(GlobalParamManager::Instance()->parseInputFile(path.c_str()), std::string);
  out = testing::internal::GetCapturedStdout();
  // Each names the line of its constant (the settings are bound after the
  // whole file is read, in the order of the run's tables).
  const std::string at = "Error ('" + path + "' line ";
  EXPECT_EQ(out,
            at + "0): Parameter Tend is supposed to be a float !\n" +
            at + "1): Parameter GoalTimeStep is supposed to be a float !\n" +
            at + "3): Parameter Gravity is supposed to be a int !\n" +
            at + "2): Parameter NbSub is supposed to be a int !\n" +
            at + "5): Parameter Mesh is supposed to be a string !\n" +
            at + "4): Parameter ChunkSpace is supposed to be a string !\n"
            "mesh name is missing in the input file " + path + " \n");
  EXPECT_EQ(params().time.tend, saved.time.tend);
  EXPECT_EQ(params().general.meshGiven, saved.general.meshGiven);
}

TEST_F(LangInputFile, ASyntaxErrorStopsTheRunWithItsLineFromZero) {
  std::string path = std::string(DG_TEST_DATA) + "/lang_syntax_error.par";
  testing::internal::CaptureStdout();
  EXPECT_THROW(GlobalParamManager::Instance()->parseInputFile(path.c_str()), std::string);
  const std::string out = testing::internal::GetCapturedStdout();
  // The report, ended by a line end; nothing is bound, not even what came
  // before the error.
  EXPECT_EQ(out, "Error ('" + path + "' line 3): parse error on '3'\n");
  EXPECT_EQ(params().time.tend, saved.time.tend);
  EXPECT_EQ(params().general.meshGiven, saved.general.meshGiven);
}

TEST_F(LangInputFile, AFileThatCannotBeOpenedIsRefused) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(GlobalParamManager::Instance()->parseInputFile("/nonexistent/dir/run.par"),
               std::string);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "cannot open input file /nonexistent/dir/run.par\n");
  EXPECT_EQ(params().general.meshGiven, saved.general.meshGiven);
}

// Writes `text` as a parameter file and reads it; returns what the reading
// threw (empty when nothing) and leaves its output and the file's path.
std::string readWritten(const std::string &text, std::string &out, std::string &path) {
  // One file per test and process: the tests run in parallel.
  path = testing::TempDir() + "lang_bad_input_" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(getpid()) + ".par";
  {
    std::ofstream f(path);
    f << text;
  }
  std::string thrown;
  testing::internal::CaptureStdout();
  try {
    GlobalParamManager::Instance()->parseInputFile(path.c_str());
  } catch (const std::string &what) {
    thrown = what;
  }
  out = testing::internal::GetCapturedStdout();
  std::remove(path.c_str());
  return thrown;
}

// Reads a file of a mesh name and `text`: with `report` empty it must read
// cleanly and set the final time to `tend`, otherwise stop on line 1 with
// that report.
void expectTendOrError(const std::string &text, const std::string &report, double tend) {
  std::string out, path;
  const std::string thrown = readWritten("Mesh = \"m.msh\";\n" + text + "\n", out, path);
  if (report.empty()) {
    EXPECT_EQ(thrown, "");
    EXPECT_EQ(out, "there is no model\n");
    EXPECT_EQ(params().time.tend, tend);
  } else {
    EXPECT_EQ(thrown, "1 error(s) in the input file " + path + ": the run does not start");
    EXPECT_EQ(out, "Error ('" + path + "' line 1): " + report + "\n");
  }
}

TEST_F(LangInputFile, SyntaxErrorsStopTheRunBeforeAnythingIsBound) {
  struct Case {
    const char *what, *text;
    long line;
    const char *token;
    const char *note = "";  // said after the token
  };
  const Case cases[] = {
      {"an unclosed block", "Mesh = \"m.msh\";\nSensor { Type = \"Gmsh\";\n", 2, "",
       " (the file ends within the Sensor block opened on line 1: its closing brace is missing)"},
      {"an extra closing brace", "Mesh = \"m.msh\";\nFunction { f[] = 1; }}\n", 1, "}"},
      {"garbage after a block", "Mesh = \"m.msh\";\nGroup { g = Region[1]; } @@\nTend = 2;\n", 1, "@"},
      {"a missing semicolon", "Mesh = \"m.msh\" Tend = 2;\n", 0, "Tend"},
      {"an unbalanced parenthesis", "Mesh = \"m.msh\";\nTend = (1 + 2;\n", 1, ";"},
      {"a stray semicolon", "Mesh = \"m.msh\";;\n", 0, ";"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, path;
    const std::string thrown = readWritten(c.text, out, path);
    EXPECT_EQ(thrown, "syntax error in the input file " + path);
    EXPECT_EQ(out, "Error ('" + path + "' line " + std::to_string(c.line) + "): parse error on '" +
                       c.token + "'" + c.note + "\n");
    EXPECT_EQ(params().general.meshGiven, saved.general.meshGiven);
    EXPECT_EQ(params().time.tend, saved.time.tend);
  }
}

// A setting defined twice is reported at the definition that counts, the
// last one, not at the first.
TEST_F(LangInputFile, AWrongKindIsReportedAtTheLastDefinitionOfItsSetting) {
  std::string out, path;
  readWritten("Mesh = \"m.msh\";\nTend = 0.5;\n\n// later\nNbSub = 2; Tend = \"x\";\nGamma = 1.4;\n", out, path);
  EXPECT_EQ(out, "Error ('" + path + "' line 4): Parameter Tend is supposed to be a float !\nNbSub = 2\n");
  EXPECT_EQ(params().time.tend, saved.time.tend);
}

TEST_F(LangInputFile, NumbersThatAreNotFiniteAreRefused) {
  std::string out, path;
  const std::string thrown = readWritten(
      "Mesh = \"m.msh\";\nTend = 1e400;\nCFL_Limit = 0/0;\nNbSub = -1/0;\nH_Aniso = 1;\n", out, path);
  // The number beyond the doubles and the three settings it and the other
  // two leave without a finite value.
  EXPECT_EQ(thrown, "4 error(s) in the input file " + path + ": the run does not start");
  EXPECT_EQ(out,
            "Error ('" + path + "' line 1): real number 1e400 is beyond the largest number, about 1.8e308 "
            "(inf used)\n"
            "Error ('" + path + "' line 1): Parameter Tend is not a finite number !\n"
            "Error ('" + path + "' line 2): Parameter CFL_Limit is not a finite number !\n"
            "H_Aniso = 1\n"
            "Error ('" + path + "' line 3): Parameter NbSub is not a finite number !\n");
  EXPECT_EQ(params().time.tend, saved.time.tend);
  EXPECT_EQ(params().time.cflMax, saved.time.cflMax);
  EXPECT_EQ(params().time.nbSub, saved.time.nbSub);
}

// A number below the smallest double reads as 0: a final time written above
// 0 would make no step, a run that reports success.
TEST_F(LangInputFile, NumbersBelowTheSmallestDoubleAreRefused) {
  std::string out, path;
  const std::string thrown =
      readWritten("Mesh = \"m.msh\";\nTend = 1e-400;\nx = 2e-324 * 3;\ny = 4.9e-324;\n", out, path);
  EXPECT_EQ(thrown, "2 error(s) in the input file " + path + ": the run does not start");
  EXPECT_EQ(out,
            "Error ('" + path + "' line 1): real number 1e-400 is below the smallest number, about 4.9e-324 "
            "(0 used)\n"
            "Error ('" + path + "' line 2): real number 2e-324 is below the smallest number, about 4.9e-324 "
            "(0 used)\n");
}

// A setting without a finite value among other errors of the file: the
// closing line named the non-finite settings alone as the cause, and the
// errors that follow the binding (no mesh named) went unreported.
TEST_F(LangInputFile, NotFiniteSettingsAreCountedWithTheOtherErrorsOfTheFile) {
  std::string out, path;
  const std::string thrown = readWritten("x = pi;\nTend = 1/0;\nLimiter = \"1\";\n", out, path);
  EXPECT_EQ(thrown, "3 error(s) in the input file " + path + ": the run does not start");
  EXPECT_EQ(out,
            "Error ('" + path + "' line 0): Unknown Constant: pi (names are case-sensitive: Pi)\n"
            "Error ('" + path + "' line 1): Parameter Tend is not a finite number !\n"
            "Error ('" + path + "' line 2): Parameter Limiter is supposed to be a int !\n"
            "mesh name is missing in the input file " + path + " \n");
  EXPECT_EQ(params().time.tend, saved.time.tend);
}

// An integer beyond the int range ran as 2147483647 (a final time of 3e9 or
// a sample period of 1e10 became 2.147e9 without a word), and a real beyond
// the doubles as an infinity (a constant of a formula took it silently):
// each is an error of the file. The same numbers written within range set
// what they say.
TEST_F(LangInputFile, NumbersBeyondTheirRangeAreErrors) {
  const std::string tooLarge = " is larger than 2147483647, the largest integer (2147483647 used): write a real "
                               "number for a larger value (";
  const std::string beyond = " is beyond the largest number, about 1.8e308 (inf used)";
  struct Case {
    std::string text, report;
    double tend;
  };
  const Case cases[] = {
      {"Tend = 3000000000;", "integer 3000000000" + tooLarge + "3000000000.0)", 0},
      {"Tend = -2147483648;", "integer 2147483648" + tooLarge + "2147483648.0)", 0},
      {"Tend = 99999999999999999999999 + 1;",
       "integer 99999999999999999999999" + tooLarge + "99999999999999999999999.0)", 0},
      {"x0 = 2e308; Tend = 1;", "real number 2e308" + beyond, 0},
      {"x0 = -1.e999 * 0; Tend = 1;", "real number 1.e999" + beyond, 0},
      {"Tend = 2147483647;", "", 2147483647.0},
      {"Tend = -2147483647;", "", -2147483647.0},
      {"Tend = 3000000000.0;", "", 3e9},
      {"Tend = 3e9;", "", 3e9},
      {"Tend = 1.7976931348623157e308;", "", 1.7976931348623157e308},
      {"Tend = 4.9406564584124654e-324;", "", 4.9406564584124654e-324},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    expectTendOrError(c.text, c.report, c.tend);
  }
}

// Numbers with the exponent letter D of Fortran, as files written by or for
// Fortran programs hold them: 1D-1 read as the keyword 1D (the value 1) minus
// 1, so a final time of 0.1 ran as 0 without a word, and 1.0D+00 stopped at a
// bare parse error on the D. Each is an error of the file that gives the
// number to write; the keywords 0D to 3D with blanks around an operator, and
// numbers with e, keep their values.
TEST_F(LangInputFile, NumbersWithAFortranExponentAreErrors) {
  struct Case {
    std::string text, report;
    double tend;
  };
  const std::string letter = " is written with the Fortran exponent letter ";
  const Case cases[] = {
      {"Tend = 1D-1;", "number 1D-1" + letter + "D: write 1e-1", 0},
      {"Tend = 1.0D+00;", "number 1.0D+00" + letter + "D: write 1.0e+00", 0},
      {"Tend = 2.5d-3;", "number 2.5d-3" + letter + "d: write 2.5e-3", 0},
      {"Tend = 5D2;", "number 5D2" + letter + "D: write 5e2", 0},
      {"Tend = .5D-1;", "number .5D-1" + letter + "D: write .5e-1", 0},
      {"Tend = 2D - 1;", "", 1},
      {"Tend = 3D;", "", 3},
      {"Tend = 1.5e-3 + 0D;", "", 1.5e-3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    params() = saved;
    Parser_Reset();
    expectTendOrError(c.text, c.report, c.tend);
  }
}

// Files written by other editors: a UTF-8 byte-order mark at the start was a
// parse error on line 0; Windows line ends are blanks. Lines ended by a
// carriage return alone (the classic Mac form) had no line end: a "//"
// comment ran to the end of the file and took the settings after it. The
// same settings come out of every form, and an error is still reported on
// its own line.
TEST_F(LangInputFile, AByteOrderMarkAndWindowsLineEndsReadAsPlainText) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string plain = "Mesh = \"m.msh\";\nTend = 0.25;\nNbSub = 3;\n";
  std::string crlf = "Mesh = \"m.msh\";\r\nTend = 0.25;\r\nNbSub = 3;\r\n";
  const std::string cr = "Mesh = \"m.msh\"; // the mesh\rTend = 0.25;\r// levels\rNbSub = 3;";
  for (const std::string &text : {bom + plain, crlf, bom + crlf, cr, bom + cr + "\r"}) {
    SCOPED_TRACE(text);
    params() = saved;
    Parser_Reset();
    std::string out, path;
    EXPECT_EQ(readWritten(text, out, path), "");
    EXPECT_EQ(out, "NbSub = 3\nthere is no model\n");
    EXPECT_EQ(params().general.meshBaseName, "m");
    EXPECT_EQ(params().time.tend, 0.25);
    EXPECT_EQ(params().time.nbSub, 3);
  }
  // Only a mark that starts the file is passed over.
  Parser_Reset();
  std::string out, path;
  const std::string thrown = readWritten("Mesh = \"m.msh\";\r\n" + bom + "Tend = 2;\r\n", out, path);
  EXPECT_EQ(thrown, "syntax error in the input file " + path);
  EXPECT_EQ(out, "Error ('" + path + "' line 1): parse error on '" + bom +
                     "' (the character U+FEFF is not one of the language: names, numbers, operators and "
                     "the quotes of texts are written in ASCII)\n");
  // Lines counted at lone carriage returns too.
  Parser_Reset();
  EXPECT_EQ(readWritten("Mesh = \"m.msh\";\r// note\rTend = 1 2;\r", out, path),
            "syntax error in the input file " + path);
  EXPECT_EQ(out, "Error ('" + path + "' line 2): parse error on '2'\n");
}

bool refuseSensor(const SensorRequest &) { return false; }

TEST_F(LangInputFile, SensorBlocksThatMakeNoSensorStopTheRun) {
  std::string out, path;
  std::string thrown = readWritten(
      "Mesh = \"m.msh\";\n"
      "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"q\"; }\n"
      "Sensor { Type = \"Plot\"; Name = \"w\"; }\n"
      "Sensor { Type = \"Gmsh\"; Name = \"n\"; Quantity = \"q\"; SampleRate = 0/0; }\n",
      out, path);
  EXPECT_EQ(thrown, "3 sensor(s) of the input file " + path + " could not be created");
  EXPECT_EQ(out, "Error ('" + path + "' line 1): Missing Gmsh Sensor Sample Rate\n\n" +
                     "Error ('" + path + "' line 2): Not a Valid Name for a sensor Type : Plot\n\n" +
                     "Error ('" + path + "' line 3): Sensor n: the sample rate is not a finite number\n\n");
  EXPECT_EQ(params().general.meshGiven, saved.general.meshGiven);

  // A checked block whose sensor the sensor library cannot make.
  auto *const creator = Input_CreateSensor;
  Input_CreateSensor = refuseSensor;
  Parser_Reset();
  thrown = readWritten(
      "Mesh = \"m.msh\";\nSensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"q\"; SampleRate = 1; }\n",
      out, path);
  Input_CreateSensor = creator;
  EXPECT_EQ(thrown, "1 sensor(s) of the input file " + path + " could not be created");
  EXPECT_EQ(out, "Error ('" + path + "' line 1): Sensor v of type Gmsh could not be created\n\n");
}

// A quoted text whose closing quote is missing swallows the rest of the file,
// and the parse error comes at its end: the report names the line where the
// text was opened (line 1, from 0), which the end says nothing of.
TEST_F(LangInputFile, AnUnclosedTextIsNamedByTheLineOfItsQuote) {
  std::string out, path;
  const std::string thrown =
      readWritten("Tend = 1;\nMesh = \"m.msh;\nNbSub = 2;\nFunction { f[] = 1; }\n", out, path);
  EXPECT_EQ(thrown, "syntax error in the input file " + path);
  EXPECT_EQ(out, "Error ('" + path + "' line 4): parse error on '' (the text opened by a double quote on "
                 "line 1 is not closed)\n");
  // A closed text leaves the report as it was.
  Parser_Reset();
  readWritten("Mesh = \"m.msh\";\nTend = 1\n", out, path);
  EXPECT_EQ(out, "Error ('" + path + "' line 2): parse error on '' (the file ends within a statement: its ';' "
                 "or a closing bracket is missing)\n");
}

TEST(LangInputFileDeathTest, AnUnterminatedCommentEndsTheRunWithStatusOne) {
  std::string path = std::string(DG_TEST_DATA) + "/lang_unterminated.par";
  EXPECT_EXIT(GlobalParamManager::Instance()->parseInputFile(path.c_str()),
              testing::ExitedWithCode(1), "Error: End of file in commented region");
}

// The end of the file says nothing of where the comment began: the line of
// its "/*" is given (line 2, from 0).
TEST(LangInputFileDeathTest, AnUnterminatedCommentIsNamedByTheLineOfItsOpening) {
  const std::string path = testing::TempDir() + "lang_open_comment_" + std::to_string(getpid()) + ".par";
  {
    std::ofstream f(path);
    f << "Mesh = \"m.msh\";\nTend = 1;\n/* Tend = 2;\nNbSub = 3;\n";
  }
  EXPECT_EXIT(GlobalParamManager::Instance()->parseInputFile(path.c_str()), testing::ExitedWithCode(1),
              "Error: End of file in commented region\nError \\('" + path +
                  "' line 2\\): the comment opened here by /\\* is not closed\n");
  std::remove(path.c_str());
}

}  // namespace

// Memory runs out while the file is read ("ulimit -v"): a list of the
// language that cannot grow drops what it is given, and the run went on
// without it (a setting lost, the run made with its default). The reading
// is refused instead. In a child process whose address space is held to a
// few megabytes more than it uses: the list of a million numbers (8 MB)
// cannot be made.
TEST(LangInputFileDeathTest, ListsThatRunOutOfMemoryRefuseTheFile) {
  if (dgtest::kAddressSanitizer) GTEST_SKIP() << "the sanitizer reserves address space of its own";
  char dir[] = "/tmp/dgoomparXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/run.par";
  {
    std::ofstream f(path);
    f << "Mesh = \"m.msh\";\nTend = 0.5;\nbig = {1:1000000};\nTend = 2;\n";
  }
  EXPECT_EXIT(
      {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        struct rlimit limit;
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (4ul << 20);
        setrlimit(RLIMIT_AS, &limit);
        // The report of every list entry lost (millions of them) goes nowhere.
        if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(3);
        try {
          GlobalParamManager::Instance()->parseInputFile(path.c_str());
        } catch (const std::string &m) {
          std::fprintf(stderr, "refused: %s\n", m.c_str());
          std::_Exit(m.find("out of memory while reading the input file " + path) != std::string::npos ? 0
                                                                                                          : 2);
        } catch (const std::bad_alloc &) {
          std::fprintf(stderr, "refused: std::bad_alloc\n");
          std::_Exit(0);
        }
        std::fprintf(stderr, "accepted\n");
        std::_Exit(1);
      },
      testing::ExitedWithCode(0), "refused");
  std::remove(path.c_str());
  rmdir(dir);
}
