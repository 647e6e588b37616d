// What a user meets on the first tries: a mesh file given alone, a folder
// given in place of a file, and an Include statement that ends the reading.
// Each is told in words that say what happened and what to do, and a run
// that cannot go as written never ends with status 0.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

const char *const kLaw = kUniformStream;

// "dg mesh.msh" alone reads the mesh as a parameter file: the message says
// so and shows how a mesh is run, whatever the mesh file is called.
TEST(UserPaths, AMeshFileAloneIsToldHowToRunIt) {
  for (const char *file : {"square.msh", "square.grid"}) {
    SCOPED_TRACE(file);
    ScratchDir dir;
    makeMesh(dir / file, "tri", 2, 2, 0, 1, 0, 1);
    const Result r = runProgram(dir.path(), file);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(find(all, std::string("syntax error in the input file ") + file), std::string::npos)
        << all;
    EXPECT_NE(find(all, "looks like a mesh file"), std::string::npos) << all;
    EXPECT_NE(find(all, std::string("dg ") + file + " -problem N"), std::string::npos) << all;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
}

// A parameter file with a syntax error is not a mesh file: no hint.
TEST(UserPaths, AParameterFileWithASyntaxErrorGetsNoMeshHint) {
  ScratchDir dir;
  writeFile(dir / "run.par", "Mesh = \"m.msh\";\nTend = 1 2;\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "syntax error in the input file run.par"), std::string::npos);
  EXPECT_EQ(find(r.out + r.err, "mesh file"), std::string::npos) << r.out << r.err;
}

// A folder opens for reading on Linux and reads as nothing: as a parameter
// file it is refused as a folder (not "mesh name is missing"), and as a mesh
// the message names it.
TEST(UserPaths, AFolderInPlaceOfAFileIsNamed) {
  ScratchDir dir;
  runIn(dir.path(), "mkdir case.msh");
  Result r = runProgram(dir.path(), "case.msh");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot open input file case.msh: it is a directory"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(find(r.out + r.err, "mesh name is missing"), std::string::npos) << r.out << r.err;

  r = runProgram(dir.path(), "case.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the mesh file case.msh"), std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
}

// Include reads no file and ends the reading: the statements after it would
// be lost silently (here the final time, so the run would go on far past
// it). A warning names the statement and its line (counted from 0).
TEST(UserPaths, IncludeWarnsThatTheRestOfTheFileIsNotRead) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.001;\n") + kLaw +
                                 "Include \"more.par\";\nTend = 5;\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "Warning ('run.par' line 10): Include \"more.par\" does not read that "
                        "file, and the statements after it are not read"),
            std::string::npos)
      << r.out;
  // The Tend after the Include is not read: the run ends at 0.001.
  const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
  ASSERT_FALSE(log.empty());
  const std::vector<std::string> last = words(log.back());
  ASSERT_GE(last.size(), 4u);
  EXPECT_DOUBLE_EQ(std::stod(last[3]), 0.001);
}

// An Include that ends the file (a ";" and comments may follow) reads no
// file either: the included file's settings are lost, so it is told, but
// not that statements after it are lost (there are none). The Tend the
// included file sets is not taken.
TEST(UserPaths, IncludeAtTheEndOfAFileWarnsThatTheFileIsNotRead) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "more.par", "Tend = 5;\n");
  writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.001;\n") + kLaw +
                                 "Include \"more.par\";\n// the end\n/* really */\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "Include \"more.par\" does not read that file\n"), std::string::npos) << r.out;
  EXPECT_EQ(find(r.out, "statements after it"), std::string::npos) << r.out;
  const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
  ASSERT_FALSE(log.empty());
  const std::vector<std::string> last = words(log.back());
  ASSERT_GE(last.size(), 4u);
  EXPECT_DOUBLE_EQ(std::stod(last[3]), 0.001);
}

}  // namespace

namespace {

// The mesh file at path with every vertex (x, y, 0) moved to (x, y0, z0 + y):
// the same triangles in a plane parallel to x-z when tilt is set, else
// lifted to the plane z = z0.
std::string movedMesh(const std::string &path, double z0, bool tilt) {
  std::istringstream in(readFile(path));
  std::ostringstream out;
  std::string line;
  std::getline(in, line);  // $NOD
  out << line << "\n";
  int n = 0;
  in >> n;
  out << n << "\n";
  for (int i = 0; i < n; ++i) {
    int id;
    double x, y, z;
    in >> id >> x >> y >> z;
    out.precision(17);
    if (tilt)
      out << id << " " << x << " " << 0.5 << " " << z0 + y << "\n";
    else
      out << id << " " << x << " " << y << " " << z0 << "\n";
  }
  std::getline(in, line);  // rest of the last vertex line
  out << in.rdbuf();
  return out.str();
}

}  // namespace

// A two-dimensional run works in the x-y plane. The same mesh lifted to the
// plane z = 1 runs exactly as at z = 0 (nothing depends on z); drawn in a
// plane parallel to x-z it used to run a different problem with status 0
// (Burgers' steady solution then drifted away at once); it is refused before
// the run, naming the file and the range of z.
TEST(UserPaths, ATwoDimensionalMeshOutsideTheXYPlaneIsRefused) {
  ScratchDir dir;
  makeMesh(dir / "flat.msh", "tri", 3, 3, 0, 1, 0, 1);
  writeFile(dir / "lifted.msh", movedMesh(dir / "flat.msh", 1.0, false));
  writeFile(dir / "upright.msh", movedMesh(dir / "flat.msh", -2.0, true));

  Result r = runProgram(dir.path(), "flat.msh -problem 14 -tend 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> flat = lines(readFile(dir / "DG.log"));
  r = runProgram(dir.path(), "lifted.msh -problem 14 -tend 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> lifted = lines(readFile(dir / "DG.log"));
  ASSERT_EQ(flat.size(), lifted.size());
  for (std::size_t i = 0; i < flat.size(); ++i) {
    const std::vector<std::string> a = words(flat[i]), b = words(lifted[i]);
    ASSERT_GE(a.size(), 5u);
    ASSERT_GE(b.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(a[k], b[k]) << "DG.log line " << i << " column " << k;
  }

  std::remove((dir / "DG.log").c_str());
  r = runProgram(dir.path(), "upright.msh -problem 14 -tend 0.05");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the mesh file upright.msh is two-dimensional but does not lie in "
                                "a plane z = constant (z from -2 to -1)"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
}

// With -axi, x is the radius and weights the integrals with its sign: a mesh
// across the axis used to run with negative weights on its left half. It is
// refused before the run; the same run on the half x >= 0 goes.
TEST(UserPaths, AnAxisymmetricRunRefusesAMeshAcrossTheAxis) {
  ScratchDir dir;
  makeMesh(dir / "across.msh", "quad", 4, 2, -1, 1, 0, 1);
  makeMesh(dir / "half.msh", "quad", 2, 2, 0, 1, 0, 1);
  Result r = runProgram(dir.path(), "across.msh -problem 14 -axi -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "the mesh file across.msh reaches x = -1: the mesh must lie in "
                                "x >= 0"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
  r = runProgram(dir.path(), "half.msh -problem 14 -axi -tend 0.01");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Without -axi the mesh across the axis is an ordinary mesh.
  r = runProgram(dir.path(), "across.msh -problem 14 -tend 0.01");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The radius weighting belongs to a plane section: a three-dimensional
// mesh with -axi (or Axisymmetric = 1) used to run with its volume weighted
// by x, the equations of neither geometry. It is refused before the run,
// from the command line and from a parameter file alike.
TEST(UserPaths, AnAxisymmetricRunRefusesAThreeDimensionalMesh) {
  const std::string shows = "axisymmetric coordinates (-axi, Axisymmetric) take a two-dimensional mesh (x the "
                            "radius, y the axis), but the mesh file cube.msh is three-dimensional";
  for (bool file : {false, true}) {
    SCOPED_TRACE(file ? "parameter file" : "command line");
    ScratchDir dir;
    writeFile(dir / "cube.msh", readFile(std::string(DG_TEST_DATA) + "/unit_cube_tet2.msh"));
    writeFile(dir / "t.msh", readFile(std::string(DG_TEST_DATA) + "/unit_cube_tet2.msh"));
    writeFile(dir / "run.par", std::string("Mesh = \"cube.msh\";\nTend = 0.001;\nAxisymmetric = 1;\n") + kLaw);
    const Result r = runProgram(dir.path(), file ? "run.par" : "cube.msh -problem 16 -axi -tend 0.001");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, shows), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
}

// The gas problems built their law without the radial pressure term whatever
// -axi said, so -axi ran them with radius-weighted integrals and no term: a
// uniform stream (problem 9) got a residual of 0.17 instead of round-off.
// Each such problem is refused before the run, by its number; the scalar laws
// (whose weighted form is their axisymmetric form) and the muzzle blast, whose
// law takes the term, still run.
TEST(UserPaths, AxisymmetricCoordinatesAreRefusedByProblemsWithoutThatForm) {
  ScratchDir dir;
  makeMesh(dir / "half.msh", "tri", 3, 3, 0, 1, 0, 1, {1000, 2000, 3000, 4000, 1});
  makeMesh(dir / "t.msh", "tri", 3, 3, 0, 1, 0, 1, {1000, 2000, 3000, 4000, 1});
  for (const char *problem : {"3", "5", "6 -angle 60", "9", "10", "11", "12", "15 -subproblem 1", "16", "17",
                              "18 -subproblem 1"}) {
    SCOPED_TRACE(problem);
    std::filesystem::remove(dir / "DG.log");
    const Result r = runProgram(dir.path(), std::string("half.msh -axi -tend 0.001 -problem ") + problem);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string number = std::string(problem).substr(0, std::string(problem).find(' '));
    EXPECT_NE(find(r.out + r.err, "problem " + number + " has no axisymmetric form: axisymmetric "
                                  "coordinates (-axi, Axisymmetric) are taken by problems 0"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
  for (const char *problem : {"13 -limiter 1", "14"}) {
    SCOPED_TRACE(problem);
    const Result r =
        runProgram(dir.path(), std::string("half.msh -axi -tend 0.001 -outputdt 0 -problem ") + problem);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, "DG finishes"), std::string::npos) << r.out;
  }
}

// A parameter file given with options is taken for the mesh (only a lone
// argument is a parameter file): the message says how to give it.
TEST(UserPaths, AParameterFileWithOptionsIsToldToComeAlone) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.001;\n") + kLaw);
  const Result r = runProgram(dir.path(), "run.par -tend 0.02");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the mesh file run.par (mesh file names end in .msh or "
                                ".sms; a parameter file is given alone, as the only argument: "
                                "dg run.par)"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "DG.log"));
}

// The Mesh of a parameter file without its extension, or empty, was told to
// give the parameter file alone, which it was: it is told how Mesh is
// written instead.
TEST(UserPaths, AParameterFileMeshWithoutItsExtensionIsToldHowToWriteIt) {
  struct Case {
    const char *mesh, *shows;
  };
  const Case cases[] = {
      {"square", "cannot read the mesh file square (mesh file names end in .msh or .sms: the Mesh of "
                 "the parameter file run.par names the file with its extension, as in Mesh = "
                 "\"square.msh\";)"},
      {"", "cannot read the mesh file (the Mesh of the parameter file run.par is an empty text)"},
      // A name copied with a blank after it (or before) named no file, and
      // was told to be written with the ".msh" it has.
      {"square.msh ", "cannot read the mesh file square.msh  (the name \"square.msh \" has blanks before or "
                      "after it: write Mesh = \"square.msh\"; in the parameter file run.par)"},
      {"\tsquare.msh", "cannot read the mesh file \tsquare.msh (the name \"\tsquare.msh\" has blanks before or "
                       "after it: write Mesh = \"square.msh\"; in the parameter file run.par)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mesh);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", std::string("Mesh = \"") + c.mesh + "\";\nTend = 0.001;\n" + kLaw);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out + r.err, "given alone"), std::string::npos) << r.out << r.err;
  }
}

// The moment limiter (2, and 4) limits quadrilaterals only and leaves other
// cells as they are: on triangles it used to do nothing without a word. The
// run goes on and says how many cells (2 x 3 squares, each cut in two: 12
// triangles) go unlimited; on quadrilaterals nothing is said.
TEST(UserPaths, TheMomentLimiterSaysWhichCellsItLeaves) {
  ScratchDir dir;
  makeMesh(dir / "tri.msh", "tri", 2, 3, 0, 1, 0, 1);
  makeMesh(dir / "quad.msh", "quad", 2, 3, 0, 1, 0, 1);
  for (const char *limiter : {"2", "4"}) {
    SCOPED_TRACE(limiter);
    Result r = runProgram(dir.path(), std::string("tri.msh -problem 14 -tend 0.001 -limiter ") + limiter);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(find(r.out, std::string("Warning: the moment limiter (limiter ") + limiter +
                              ") limits quadrilateral cells only: 12 of the mesh's 12 cells are "
                              "not limited"),
              std::string::npos)
        << r.out;
    r = runProgram(dir.path(), std::string("quad.msh -problem 14 -tend 0.001 -limiter ") + limiter);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(find(r.out, "Warning"), std::string::npos) << r.out;
  }
}

// The moment limiter compares a square only with the neighbours whose centre
// lies along x or y of its own: squares turned away from the axes have none
// and were left unlimited without a word, the run being the unlimited one.
// The meshes of makeMesh (2 x 3 squares of the unit square) with their
// vertices moved: turned by 30 degrees (no square has a neighbour along x or
// y), sheared along x (x + 0.5 y: the rows stay along x, so every square of
// a row of two has one), and a column of three squares so sheared (its
// neighbours are offset both ways: none).
TEST(UserPaths, TheMomentLimiterSaysWhichSquaresHaveNoNeighbourAlongTheAxes) {
  const double turn = std::acos(-1.0) / 6.0;
  struct Case {
    const char *what;
    int nx, ny;
    std::function<std::pair<double, double>(double, double)> move;
    const char *shows;  // empty: no warning
  };
  const Case cases[] = {
      {"turned", 2, 3,
       [&](double x, double y) {
         return std::pair<double, double>(std::cos(turn) * x - std::sin(turn) * y, std::sin(turn) * x + std::cos(turn) * y);
       },
       "6 of the mesh's 6 quadrilaterals have none and are not limited"},
      {"sheared rows", 2, 3, [](double x, double y) { return std::pair<double, double>(x + 0.5 * y, y); }, ""},
      {"sheared column", 1, 3, [](double x, double y) { return std::pair<double, double>(x + 0.5 * y, y); },
       "3 of the mesh's 3 quadrilaterals have none and are not limited"},
      {"squares", 2, 3, [](double x, double y) { return std::pair<double, double>(x, y); }, ""},
  };
  for (const Case &c : cases)
    for (const char *limiter : {"2", "4"}) {
      SCOPED_TRACE(std::string(c.what) + ", limiter " + limiter);
      ScratchDir dir;
      makeMesh(dir / "grid.msh", "quad", c.nx, c.ny, 0, 1, 0, 1);
      // The node records (number x y z) between $NOD and $ENDNOD, moved.
      std::string moved;
      bool nodes = false;
      for (const std::string &l : lines(readFile(dir / "grid.msh"))) {
        std::vector<std::string> w = words(l);
        if (l == "$NOD") nodes = true;
        if (l == "$ENDNOD") nodes = false;
        if (nodes && w.size() == 4) {
          const auto [x, y] = c.move(std::stod(w[1]), std::stod(w[2]));
          char text[128];
          std::snprintf(text, sizeof text, "%s %.17g %.17g %s", w[0].c_str(), x, y, w[3].c_str());
          moved += std::string(text) + "\n";
        } else {
          moved += l + "\n";
        }
      }
      writeFile(dir / "moved.msh", moved);
      const Result r = runProgram(dir.path(), std::string("moved.msh -problem 14 -tend 0.001 -limiter ") + limiter);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      const std::string warning = std::string("Warning: the moment limiter (limiter ") + limiter +
                                  ") compares a quadrilateral only with the quadrilaterals beside it whose centre lies along x or y "
                                  "of its own: ";
      if (*c.shows)
        EXPECT_NE(find(r.out, warning + c.shows), std::string::npos) << r.out;
      else
        EXPECT_EQ(find(r.out, "Warning"), std::string::npos) << r.out;
    }
}

// "dg case/run.par" from another folder: the mesh that the file names is read
// from the working directory, where it is missing; the message points to the
// one beside the parameter file. The same file run in its own folder goes.
TEST(UserPaths, AParameterFileRunFromAnotherFolderPointsToItsMesh) {
  ScratchDir dir;
  runIn(dir.path(), "mkdir case");
  makeMesh(dir / "case/square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "case/run.par", std::string("Mesh = \"square.msh\";\nTend = 0.001;\n") + kLaw);
  Result r = runProgram(dir.path(), "case/run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "cannot read the mesh file square.msh (the names in a parameter "
                                "file are read from the working directory; case/square.msh lies "
                                "beside the parameter file: run dg in case)"),
            std::string::npos)
      << r.out << r.err;
  r = runProgram(dir / "case", "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

namespace {

using namespace e2e;

// A Line or Point sensor block of a parameter file writing the file `name`.
std::string columnSensor(const std::string &type, const std::string &name) {
  const std::string points = type == "Line" ? "Point = (0, 0.5, 0); Point = (1, 0.5, 0);" : "Point = (0.5, 0.5, 0);";
  return "Sensor { Type = \"" + type + "\"; Name = \"" + name +
         "\"; Quantity = \"solution\"; SampleRate = 0.1; " + points + " }\n";
}

// A parameter file's sensor is named freely: one named as a file the run
// reads or writes itself replaced the mesh (or the parameter file, the log,
// a recovery file) with its samples, and the run ended with status 0. It is
// refused before the run, naming both, and the file is left as it was, in
// whatever spelling or through whatever link the sensor names it.
TEST(UserPaths, ASensorNamedAsTheRunsOwnFilesIsRefused) {
  struct Case {
    const char *what;
    std::string sensor;
    const char *shows;  // empty: the run goes
  };
  const Case cases[] = {
      {"the mesh", columnSensor("Line", "square.msh"),
       "the sensor square.msh writes the file square.msh, which is the mesh file square.msh"},
      {"the mesh in another spelling", columnSensor("Point", "out/../square.msh"),
       "which is the mesh file square.msh"},
      {"the mesh through a link", columnSensor("Point", "link.msh"), "which is the mesh file square.msh"},
      {"the mesh as an EnSight case file",
       "Sensor { Type = \"Ensight\"; Name = \"square.msh\"; Quantity = \"rho\"; SampleRate = 0.1; }\n",
       "writes the EnSight case file square.msh, which is the mesh file square.msh"},
      {"the parameter file", columnSensor("Point", "./run.par"), "which is the parameter file run.par"},
      {"the log", columnSensor("Line", "out/DG.log"), "which is the log out/DG.log"},
      {"a recovery file", columnSensor("Point", "out/dg-recov-500.dat"),
       "which is the recovery files out/dg-recov-N.dat"},
      // The folder reached through a link: the samples went into the
      // recovery file, with status 0.
      {"a recovery file through a link to the folder", columnSensor("Point", "outlink/dg-recov-500.dat"),
       "which is the recovery files out/dg-recov-N.dat"},
      {"a file of its own", columnSensor("Point", "square.dat"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    runIn(dir.path(), "mkdir out && ln -s square.msh link.msh && ln -s out outlink");
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    const std::string mesh = readFile(dir / "square.msh");
    writeFile(dir / "out/DG.log", "an earlier run's log\n");
    const std::string par = "Mesh = \"square.msh\";\nTend = 0.001;\nChunkSpace = \"out\";\n" +
                            std::string(kLaw) + "Function { rho[] = $Density; }\n" + c.sensor;
    writeFile(dir / "run.par", par);
    const Result r = runProgram(dir.path(), "run.par");
    if (!*c.shows) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "its samples would write over it; give the sensor another name"),
              std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(dir / "square.msh"), mesh);
    EXPECT_EQ(readFile(dir / "run.par"), par);
    EXPECT_EQ(readFile(dir / "out/DG.log"), "an earlier run's log\n");
    EXPECT_FALSE(exists(dir / "out/dg-recov-500.dat"));
  }
}

// Results kept in another folder and linked into the working directory: a
// run refused before its first step emptied the file a link led to, where a
// plain file of the same name was left as it was. Both are now left as they
// were; a run that begins writes its samples into the linked file, and the
// link stays a link.
TEST(UserPaths, ASensorFileThroughALinkIsKeptByARefusedRun) {
  ScratchDir dir;
  runIn(dir.path(), "mkdir results && ln -s results/linked.dat linked.dat");
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  for (const char *mesh : {"missing.msh", "square.msh"}) {
    SCOPED_TRACE(mesh);
    writeFile(dir / "results/linked.dat", "an earlier run's rows\n");
    writeFile(dir / "plain.dat", "an earlier run's rows\n");
    writeFile(dir / "run.par", "Mesh = \"" + std::string(mesh) + "\";\nTend = 0.001;\n" + kLaw +
                                   columnSensor("Point", "linked.dat") + columnSensor("Point", "plain.dat"));
    const Result r = runProgram(dir.path(), "run.par");
    const bool refused = std::string(mesh) == "missing.msh";
    EXPECT_EQ(r.status, refused ? 1 : 0) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "linked.dat"));
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir / "results")) files += entry.exists();
    EXPECT_EQ(files, 1);  // no temporary file left beside it
    const std::string linked = readFile(dir / "results/linked.dat"), plain = readFile(dir / "plain.dat");
    if (refused) {
      EXPECT_EQ(linked, "an earlier run's rows\n");
      EXPECT_EQ(plain, "an earlier run's rows\n");
    } else {
      EXPECT_EQ(linked, plain);
      EXPECT_EQ(find(linked, "an earlier run's rows"), std::string::npos) << linked;
      EXPECT_FALSE(linked.empty());
    }
  }
}

// A run started from an earlier run's mesh snapshot in that run's folder
// (as the snapshots are meant to be used) wrote its own snapshots there and
// replaced the mesh it started from, with status 0. It is refused before it
// writes anything when it would write that number, also through a link; in
// another output folder, or from a snapshot number it never writes (the
// period 2 writes even numbers only), it runs and the mesh stays.
TEST(UserPaths, ARunDoesNotWriteItsSnapshotOverItsMesh) {
  const std::string adapt = " -problem 14 -errest 1 -href 1 -hrefdt 0.01 -tend 0.05";
  struct Case {
    const char *what;
    std::string args;
    const char *dgrc;
    const char *written;  // a snapshot the run writes; null: refused
  };
  const Case cases[] = {
      {"in its own folder", "refined-1.msh" + adapt, "", nullptr},
      {"through a link", "start.msh" + adapt, "", nullptr},
      {"a number the run does not write", "refined-1.msh" + adapt, "href.samplePeriodExportMesh 2\n",
       "refined-2.msh"},
      {"another output folder", "refined-1.msh -chunkspace out" + adapt, "", "out/refined-1.msh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "refined-1.msh", "tri", 4, 4, 0, 1, 0, 1);
    runIn(dir.path(), "mkdir out && ln -s refined-1.msh start.msh");
    writeFile(dir / ".dgrc", c.dgrc);
    const std::string mesh = readFile(dir / "refined-1.msh");
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(readFile(dir / "refined-1.msh"), mesh);
    if (c.written) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(exists(dir / c.written));
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "would be written over by this run's mesh snapshot ./refined-1.msh"),
              std::string::npos) << r.out << r.err;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
}

// The model file of a parameter file is read from the output folder as the
// mesh can be: a model named as a snapshot the run writes there was
// replaced by that snapshot, with status 0. It is refused before the run;
// with the snapshots in another folder the run goes and the model stays.
TEST(UserPaths, ARunDoesNotWriteItsSnapshotOverItsModel) {
  struct Case {
    const char *what, *folder;
    bool refused;
  };
  const Case cases[] = {
      {"in the output folder", ".", true},
      {"another output folder", "out", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    runIn(dir.path(), "mkdir out");
    makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
    makeMesh(dir / "refined-1.msh", "tri", 2, 2, 0, 1, 0, 1);
    const std::string model = readFile(dir / "refined-1.msh");
    writeFile(dir / "run.par", "Mesh = \"square.msh\";\nMeshModel = \"refined-1.msh\";\nChunkSpace = \"" +
                                   std::string(c.folder) + "\";\nTend = 0.05;\nH_Refinement = 1;\n" +
                                   "H_MaxLevelOfRefinement = 1;\nH_SamplePeriod = 0.01;\n" +
                                   "SamplePeriodExportMesh = 1;\n" + kLaw);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(readFile(dir / "refined-1.msh"), model);
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(exists(dir / "out/refined-1.msh"));
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "the model file refined-1.msh would be written over by this run's mesh "
                                  "snapshot ./refined-1.msh"),
              std::string::npos) << r.out << r.err;
    EXPECT_FALSE(exists(dir / "DG.log"));
  }
}

// The refusal of a snapshot over the mesh names the adaptation that would
// write it: a conformal run was told of a hierarchical adaptation it never
// makes.
TEST(UserPaths, TheSnapshotRefusalNamesTheRunsAdaptation) {
  struct Case {
    int conforming;
    const char *named, *notNamed;
  };
  const Case cases[] = {{0, "hierarchical", "conformal"}, {1, "conformal", "hierarchical"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    ScratchDir dir;
    makeMesh(dir / "refined-1.msh", "tri", 4, 4, 0, 1, 0, 1);
    const std::string mesh = readFile(dir / "refined-1.msh");
    writeFile(dir / "run.par", "Mesh = \"refined-1.msh\";\nTend = 0.05;\nH_Refinement = 1;\nH_Conforming = " +
                                   std::to_string(c.conforming) +
                                   ";\nH_SamplePeriod = 0.01;\nSamplePeriodExportMesh = 1;\n" + kLaw);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(readFile(dir / "refined-1.msh"), mesh);
    const std::string all = r.out + r.err;
    const std::size_t at = find(all, "would be written over by this run's mesh snapshot ./refined-1.msh");
    ASSERT_NE(at, std::string::npos) << all;
    const std::string why = all.substr(at, all.find('\n', at) - at);
    EXPECT_NE(why.find(std::string("after a ") + c.named + " adaptation"), std::string::npos) << why;
    EXPECT_EQ(why.find(c.notNamed), std::string::npos) << why;
  }
}

// Two runs a script starts at once in one folder: the second is refused,
// but before that its parameter file had made its sensors' files, and one
// of an earlier run's name took the temporary file of the first run, which
// had not begun yet (here still waiting for its mesh): the refused run
// removed it, and the first run then stopped at its first sample, its file
// lost. The refused run now leaves the first run's files alone.
TEST(UserPaths, ARefusedSecondRunLeavesTheFilesOfARunNotBegunYet) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "point.dat", "an earlier run's rows\n");
  const std::string sensor = columnSensor("Point", "point.dat");
  writeFile(dir / "first.par", std::string("Mesh = \"slow.msh\";\nTend = 0.001;\n") + kLaw + sensor);
  writeFile(dir / "second.par", std::string("Mesh = \"square.msh\";\nTend = 0.001;\n") + kLaw + sensor);
  // The first run waits at its mesh, a pipe, until the second has ended.
  const std::string program = std::string("'") + DG_PROGRAM + "'";
  const Result r = runIn(dir.path(),
                         "mkfifo slow.msh; (timeout 900 " + program +
                             " first.par > first.out 2>&1; echo $? > first.status) & "
                             "for i in $(seq 1 6000); do grep -q 'Reading the mesh' first.out 2>/dev/null && break; "
                             "sleep 0.05; done; " +
                             program + " second.par > second.out 2>&1; echo $? > second.status; "
                             "timeout 60 sh -c 'cat square.msh > slow.msh'; wait");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string first = readFile(dir / "first.out"), second = readFile(dir / "second.out");
  EXPECT_EQ(readFile(dir / "second.status"), "1\n") << second;
  EXPECT_NE(find(second, "another run is writing in the output folder ."), std::string::npos) << second;
  EXPECT_EQ(readFile(dir / "first.status"), "0\n") << first;
  const std::string rows = readFile(dir / "point.dat");
  EXPECT_EQ(find(rows, "an earlier run's rows"), std::string::npos) << rows;
  EXPECT_EQ(rows.compare(0, 5, "TITLE"), 0) << rows;
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.path().extension() == ".tmp";
  EXPECT_EQ(files, 0);
}

// A message longer than the message buffer (a path near the system's
// limits) is told whole: its cause and its line end come after the path.
TEST(UserPaths, AnErrorNamingALongPathIsToldWhole) {
  ScratchDir dir;
  const std::string name = std::string(1500, 'm') + ".msh";  // past NAME_MAX (255)
  const Result r = runProgram(dir.path(), name + " -problem 14 -order 1 -tend 0.01");
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string tail = "cannot read the mesh file " + name + ": File name too long: cannot open the mesh file " +
                           name + "\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

}  // namespace
