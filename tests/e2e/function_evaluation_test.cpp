// Functions of a parameter file that the evaluator cannot carry out as
// written (nesting or stack beyond its limits, an argument that is not there,
// operands of kinds an operation does not take) stop the run with status 1,
// naming the function: the run no longer goes on with 0 or a part of a
// value in their place. A nesting within the limit is evaluated exactly.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// f0 = $X, f1 = f0 + 1, ..., fN = f(N-1) + 1: fN[] is $X + N, evaluated N + 2
// levels deep when a sensor asks for q[] = fN[].
std::string chain(int n) {
  std::string s = "  f0[] = $X;\n";
  for (int i = 1; i <= n; ++i)
    s += "  f" + std::to_string(i) + "[] = f" + std::to_string(i - 1) + "[] + 1;\n";
  return s + "  q[] = f" + std::to_string(n) + "[];\n";
}

// 1 + (1 + (... 1)): 101 values on the evaluator's stack before an operator.
std::string deepSum() {
  std::string s;
  for (int i = 0; i < 101; ++i) s += "1 + (";
  return s + "1" + std::string(101, ')');
}

// The uniform gas at rest on the unit square, to t = 0.01 (a few steps), with
// the extra functions given and a point sensor of q at (0.25, 0.5).
std::string parameterFile(const std::string &functions, const std::string &density = "1.0",
                          const std::string &densityBnd = "1.0") {
  return "Mesh = \"square.msh\";\n"
         "Tend = 0.01;\n"
         "GoalTimeStep = 0.003;\n"
         "LocalTimeStepping = 2;\n"
         "Function {\n"
         "  PressureInit[] = 1.0;\n"
         "  DensityInit[] = " + density + ";\n"
         "  VelocityInit[] = Vector[0, 0, 0];\n"
         "  PressureBnd[] = 1.0;\n"
         "  DensityBnd[] = " + densityBnd + ";\n"
         "  VelocityBnd[] = Vector[0, 0, 0];\n" +
         functions +
         "}\n"
         "Sensor { Type = \"Point\"; Name = \"q.dat\"; Quantity = \"q\"; SampleRate = 0.005;\n"
         "  Point = (0.25, 0.5, 0); }\n";
}

TEST(FunctionEvaluation, FunctionsThatCannotBeEvaluatedStopTheRun) {
  struct Case {
    const char *what;
    std::string file;
    const char *shows;
  };
  const Case cases[] = {
      {"calls nested beyond the limit", parameterFile(chain(70)),
       "(function 'q': Expression nesting too deep in 'f"},
      {"an initial density beyond the stack", parameterFile("  q[] = 1;\n", deepSum()),
       "the function \"DensityInit\" could not be evaluated (function 'DensityInit': Stack size "
       "exceeded (100))"},
      {"an argument that is not there", parameterFile("  q[] = $2;\n"),
       "(function 'q': Undefined argument $2)"},
      // The run gives the functions it asks for no argument: $1 read 0.
      {"an argument of a sensor's function", parameterFile("  q[] = $1 + 1;\n"),
       "(function 'q': Undefined argument $1)"},
      {"an argument of an initial function", parameterFile("  q[] = 1;\n", "1 + $1"),
       "the function \"DensityInit\" could not be evaluated (function 'DensityInit': Undefined argument $1)"},
      // A vector times a diagonal tensor is a vector; times a full tensor
      // it is refused.
      {"a vector times a tensor",
       parameterFile("  q[] = Vector[0, 1, 0] * TensorDiag[1, 2, 3]\n"
                     "        * Tensor[1, 2, 3, 4, 5, 6, 7, 8, 9];\n"),
       "(function 'q': Product of non adapted quantities: "},
      {"a vector where a number is wanted",
       parameterFile("  q[] = 1;\n", "Vector[1 + Sqrt[Vector[1, 0, 0]], 0, 0] * Vector[1, 0, 0]"),
       "the function \"DensityInit\" could not be evaluated (function 'DensityInit': Non scalar "
       "argument for function 'Sqrt')"},
      // Tried once before the run at t = 0, where it is a number; not after.
      {"a boundary density that goes wrong in the run",
       parameterFile("  q[] = 1;\n", "1.0", "$Time > 0 ? 1 + Sqrt[Vector[0, 0, 0]] : 1"),
       "time loop, iteration 1: a function of the parameter file could not be evaluated "
       "(function 'DensityBnd': Non scalar argument for function 'Sqrt')"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", c.file);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(find(all, "could not be evaluated ("), std::string::npos) << all;
    EXPECT_NE(find(all, c.shows), std::string::npos) << all;
    EXPECT_NE(find(all, "Finished with an error"), std::string::npos) << all;
    EXPECT_EQ(find(all, "DG finishes"), std::string::npos) << all;
  }
}

TEST(FunctionEvaluation, CallsNestedWithinTheLimitAreExact) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "run.par", parameterFile(chain(60)));
  const Result r = runProgram(dir.path(), "run.par");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // q = $X + 60 at x = 0.25, whatever the solution.
  const std::vector<std::string> rows = lines(readFile(dir / "q.dat"));
  ASSERT_GE(rows.size(), 5u);
  for (std::size_t i = 3; i < rows.size(); ++i) {
    const std::vector<std::string> w = words(rows[i]);
    ASSERT_EQ(w.size(), 3u) << rows[i];
    EXPECT_EQ(w[2], "6.02500E+01") << rows[i];
  }
}

// The evaluator's reports have no line end, and the error that stops the run
// after one ran on after it: "... where the gas needs a positive
// density/path/dg Finished with an error : ...". The report keeps its line
// and the error line begins with the program's name, before the first step
// (a negative initial density) and in the run (a boundary density that turns
// negative, with the local steps' messages of the step counted before it).
TEST(FunctionEvaluation, TheErrorAfterAReportBeginsALineOfItsOwn) {
  struct Case {
    const char *what;
    std::string file;
    const char *report;
  };
  const Case cases[] = {
      {"an initial density below zero", parameterFile("  q[] = 1;\n", "-1.0"),
       "where the gas needs a positive density"},
      {"a boundary density below zero in the run", parameterFile("  q[] = 1;\n", "1.0", "$Time > 0 ? -1 : 1"),
       "where the gas needs a positive density"},
      {"a vector where a number is wanted in the run",
       parameterFile("  q[] = 1;\n", "1.0", "$Time > 0 ? 1 + Sqrt[Vector[0, 0, 0]] : 1"),
       "Non scalar argument for function 'Sqrt'"},
  };
  const std::string error = std::string(DG_PROGRAM) + " Finished with an error : ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", c.file);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::vector<std::string> all = lines(r.out);
    ASSERT_GE(all.size(), 2u) << r.out;
    EXPECT_EQ(all.back().compare(0, error.size(), error), 0) << r.out;
    const std::string &before = all[all.size() - 2];
    EXPECT_NE(find(before, c.report), std::string::npos) << r.out;
    EXPECT_EQ(find(before, "Finished with an error"), std::string::npos) << r.out;
  }
}

// A function that gives a number that is not finite somewhere (a root of a
// negative number, a logarithm of zero, an exponential beyond the doubles)
// stops the run naming the function, the value and a point where the formula
// gives it; before, the run stopped on "the initial solution is not finite"
// or, for a boundary function, on a solution no longer finite after Riemann
// solver failures, naming neither. The points are checked against the
// formula: x > 0.5 for Sqrt[0.5 - x], e^(1000 x) beyond the doubles for
// x > 0.7098, and every boundary point for Log[x - x]. A boundary pressure
// of +inf (1/0) also gives an infinite wave speed, whose step of 0 stopped
// the run on "the smallest stable time step is not finite and positive"
// before the function was named.
TEST(FunctionEvaluation, AValueThatIsNotFiniteNamesItsFunctionAndPoint) {
  struct Case {
    const char *what;
    std::string density, velocity, pressureBnd;
    const char *function;  // the failure's text up to the value
    const char *value;     // the value as printed, up to the point
    double xAbove;         // the reported point's x lies above this
  };
  const Case cases[] = {
      {"an initial density", "1 + Sqrt[0.5 - $X]", "Vector[0, 0, 0]", "1.0",
       "(function 'DensityInit': ", "nan at (", 0.5},
      {"an initial velocity's y component", "1.0", "Vector[0, Exp[1000 * $X], 0]", "1.0",
       "(function 'VelocityInit': ", "inf (y component) at (", 0.7098},
      {"a boundary pressure in the run", "1.0", "Vector[0, 0, 0]", "$Time > 0 ? Log[$X - $X] : 1",
       "time loop, iteration 1: a function of the parameter file could not be evaluated (function "
       "'PressureBnd': ", "-inf at (", -1.0},
      {"a boundary pressure of +inf in the run", "1.0", "Vector[0, 0, 0]", "$Time > 0 ? 1 / ($X - $X) : 1",
       "time loop, iteration 1: a function of the parameter file could not be evaluated (function "
       "'PressureBnd': ", "inf at (", -1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par", "Mesh = \"square.msh\";\nTend = 0.2;\nFunction {\n"
                               "  PressureInit[] = 1.0;\n  DensityInit[] = " + c.density +
                                   ";\n  VelocityInit[] = " + c.velocity +
                                   ";\n  PressureBnd[] = " + c.pressureBnd +
                                   ";\n  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string all = r.out + r.err;
    const std::size_t named = find(all, c.function);
    ASSERT_NE(named, std::string::npos) << all;
    const std::size_t at = all.find(c.value, named);
    ASSERT_NE(at, std::string::npos) << all;
    EXPECT_NE(find(all, "where the gas needs a finite "), std::string::npos) << all;
    EXPECT_EQ(find(all, "DG finishes"), std::string::npos) << all;
    // The report ends its line: the messages of the step after it (a Riemann
    // solver that failed on that state) ran on after the quantity's name.
    const std::string phrase = "where the gas needs a finite ";
    for (const std::string &line : lines(r.out)) {
      const std::size_t k = find(line, phrase);
      if (k == std::string::npos || find(line, "Finished with an error") != std::string::npos) continue;
      const std::string quantity = line.substr(k + phrase.size());
      EXPECT_TRUE(quantity == "density" || quantity == "pressure" || quantity == "velocity") << line;
    }
    const double x = std::stod(all.substr(at + std::string(c.value).size()));
    EXPECT_GT(x, c.xAbove) << all;
    EXPECT_LE(x, 1.0) << all;
  }
}

}  // namespace

namespace {

// The numbers between the braces of each line of a Gmsh view, with the x
// coordinate of the node each belongs to.
std::vector<std::pair<double, double>> viewValuesAtX(const std::string &text) {
  std::vector<std::pair<double, double>> out;
  for (const ViewElement &e : viewElements(text))
    for (std::size_t k = 0; k < e.values.size() && 3 * k < e.xyz.size(); ++k) out.push_back({e.xyz[3 * k], e.values[k]});
  return out;
}

}  // namespace

// A sensor function that goes wrong in the run (here the norm of a tensor,
// which the language does not take, once t > 0.007) stops the run with
// status 1. The samples taken before stay, and none holds a value the
// formula does not give: the failed sample adds no row to the point and line
// files, leaves no view file and no EnSight sample (the case file lists the
// samples whose files are there). Before, each file got the failed sample
// with 1 (the tensor's first entry) in place of x + 2.
TEST(FunctionEvaluation, ASampleThatCouldNotBeEvaluatedIsNotWritten) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 4, 4, 0, 1, 0, 1);
  std::string file = parameterFile("  q[] = $Time > 0.007 ? Norm[Tensor[1, 0, 0, 0, 1, 0, 0, 0, 1]] : $X + 2;\n");
  file += "Sensor { Type = \"Line\"; Name = \"l.dat\"; Quantity = \"q\"; SampleRate = 0.005; NbSamples = 5;\n"
          "  Point = (0.1, 0.5, 0); Point = (0.9, 0.5, 0); }\n"
          "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"q\"; SampleRate = 0.005; }\n"
          "Sensor { Type = \"Ensight\"; Name = \"e.case\"; Quantity = \"q\"; SampleRate = 0.005; }\n";
  writeFile(dir / "run.par", file);
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "(function 'q': Wrong type of argument for function 'Norm')"),
            std::string::npos) << r.out << r.err;

  // Point at x = 0.25: every row is 2.25, and rows were taken (t = 0 to 0.007).
  int pointRows = 0;
  for (const std::string &row : lines(readFile(dir / "q.dat"))) {
    const std::vector<std::string> w = words(row);
    if (w.size() != 3 || w[0] == "VARIABLES=") continue;
    EXPECT_EQ(w[2], "2.25000E+00") << row;
    ++pointRows;
  }
  EXPECT_GE(pointRows, 2);

  // Line samples of x + 2 at x = 0.1, 0.3, ..., 0.9: samples of t = 0 and
  // 0.005 only (columns: index, time, x, y, z, value).
  int lineRows = 0;
  for (const std::string &row : lines(readFile(dir / "l.dat"))) {
    const std::vector<std::string> w = words(row);
    if (w.size() != 6) continue;
    EXPECT_NEAR(std::stod(w[5]), std::stod(w[2]) + 2.0, 1e-5) << row;
    ++lineRows;
  }
  EXPECT_EQ(lineRows, 10);

  // Views of samples 1 and 2 hold x + 2 at every node; sample 3 has none.
  for (int k : {1, 2}) {
    const std::string view = dir / ("v-sample" + std::to_string(k) + "q.pos");
    ASSERT_TRUE(exists(view)) << view;
    const auto values = viewValuesAtX(readFile(view));
    EXPECT_FALSE(values.empty());
    for (const auto &[x, v] : values) EXPECT_NEAR(v, x + 2.0, 1e-5) << view;
  }
  EXPECT_FALSE(exists(dir / "v-sample3q.pos"));
  EXPECT_FALSE(exists(dir / "v-sample3q.pos.tmp"));

  // EnSight: two samples listed, both of whose files are there, no third.
  const std::string caseText = readFile(dir / "e.case");
  EXPECT_NE(find(caseText, "number of steps: 2"), std::string::npos) << caseText;
  for (const char *f : {"e.geo00050", "e.geo00100", "e.q00050", "e.q00100"})
    EXPECT_TRUE(exists(dir / f)) << f;
  EXPECT_FALSE(exists(dir / "e.geo00150"));
  EXPECT_FALSE(exists(dir / "e.q00150"));
}

namespace {

// The unit square in two regions, 100 (x < 0.5) and 200 (x > 0.5), with the
// boundary tags 11 (bottom), 12 (right), 13 (top) and 14 (left), and a point
// sensor of the law's fields in each half.
void twoRegions(const ScratchDir &dir, const std::string &functions) {
  makeMesh(dir / "m.msh", "tri", 4, 4, 0, 1, 0, 1, {11, 12, 13, 14, 100});
  writeFile(dir / "m.msh", withSecondRegion(readFile(dir / "m.msh"), 0.5, 200));
  writeFile(dir / "run.par", "Mesh = \"m.msh\";\nTend = 0.01;\nFunction {\n" + functions +
                                 "}\n"
                                 "Sensor { Type = \"Point\"; Name = \"left.dat\"; Quantity = \"solution\";\n"
                                 "  SampleRate = 1; Point = (0.25, 0.5, 0); }\n"
                                 "Sensor { Type = \"Point\"; Name = \"right.dat\"; Quantity = \"solution\";\n"
                                 "  SampleRate = 1; Point = (0.75, 0.5, 0); }\n");
}

// The pressure and velocity of gas at rest, beside the densities a case gives.
const char *const atRestUnitPressure =
    "  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
    "  PressureBnd[] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n";

// The density (the column after "iter" and "Time") of the last row of a point file.
double lastDensity(const std::string &file) {
  const std::vector<std::string> rows = lines(readFile(file));
  if (rows.empty()) return NAN;
  const std::vector<std::string> w = words(rows.back());
  return w.size() > 2 ? std::stod(w[2]) : NAN;
}

}  // namespace

// A piece-wise function that a formula calls takes the piece of the region
// the state is asked in, as the formula's own pieces would. Gas at rest with
// the density 1 in region 100 and 2 in region 200 at one pressure (a contact
// at rest along the regions' common side) stays as it is: the density is 1
// left and 2 right to round-off at the end. Before, the check made before the
// run asked the functions in region 0, where the helpers have no piece: it
// printed "Function 'v' undefined in Region 0" and refused the file, the
// helper's 0 standing in for a vector.
TEST(FunctionEvaluation, APiecewiseFunctionCalledByAFormulaTakesThePieceOfTheRegion) {
  const char *const helpers = "  rho[Region[100]] = 1;\n  rho[Region[200]] = 2;\n"
                              "  v[Region[100]] = Vector[0, 0, 0];\n  v[Region[200]] = Vector[0, 0, 0];\n"
                              "  rhoL[Region[100]] = 1;\n  rhoR[Region[200]] = 2;\n"
                              "  vL[Region[100]] = Vector[0, 0, 0];\n  vR[Region[200]] = Vector[0, 0, 0];\n";
  const struct {
    const char *what, *density, *velocity;
  } cases[] = {
      {"helpers with a piece for each region", "rho[]", "v[]"},
      // Each helper asked only in the region it has a piece for.
      {"helpers chosen by a condition on the point", "$X < 0.5 ? rhoL[] : rhoR[]", "$X < 0.5 ? vL[] : vR[]"},
      {"a helper's value passed as an argument", "twice[rho[]] / 2", "v[]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    twoRegions(dir, std::string(helpers) + "  twice[] = 2 * $1;\n  DensityInit[] = " + c.density +
                        ";\n  PressureInit[] = 1;\n  VelocityInit[] = " + c.velocity +
                        ";\n  DensityBnd[] = 1;\n  PressureBnd[Region[{}]] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(find(r.out, "undefined in Region"), std::string::npos) << r.out;
    EXPECT_NEAR(lastDensity(dir / "left.dat"), 1.0, 1e-12);
    EXPECT_NEAR(lastDensity(dir / "right.dat"), 2.0, 1e-12);
  }
}

// A piece-wise function that a formula calls, without a piece for a region
// of the elements or a far-field tag it is asked at, has no value there: the
// run printed "Function 'rho' undefined in Region 200" and went on to status
// 0 with the piece of another region (density 1 on the right, the far-field
// density of tag 11 on the left side). It now stops, naming the function, the
// region or tag and a point: before the run for an initial state, after the
// first step for a boundary state.
TEST(FunctionEvaluation, APiecewiseFunctionCalledWithoutAPieceForTheRegionStopsTheRun) {
  const struct {
    const char *what, *functions, *shows;
  } cases[] = {
      {"an initial density", "  rho[Region[100]] = 1;\n  DensityInit[] = rho[];\n  DensityBnd[] = 1;\n",
       "(function 'DensityInit': the piece-wise function 'rho' has no piece for the region 200, at ("},
      {"a boundary density", "  rb[Region[{11, 12, 13}]] = 1;\n  DensityInit[] = 1;\n  DensityBnd[] = rb[];\n",
       "time loop, iteration 0: a function of the parameter file could not be evaluated (function "
       "'DensityBnd': the piece-wise function 'rb' has no piece for the boundary tag 14, at (0, "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    twoRegions(dir, std::string(c.functions) + atRestUnitPressure);
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(find(all, c.shows), std::string::npos) << all;
    EXPECT_NE(find(all, "Finished with an error"), std::string::npos) << all;
    EXPECT_EQ(find(all, "DG finishes"), std::string::npos) << all;
  }
}

// The evaluator's word on a piece that is not there ("Function 'rb' undefined
// in Region 14") came at every point asked, with no line end: a boundary
// helper without a piece for one side ran some seventy of them into one line,
// the run's own report glued to the first. The word now comes once, the others
// counted, and the report that stops the run begins a line.
TEST(FunctionEvaluation, AMissingPieceIsToldOnceOnALineOfItsOwn) {
  const struct {
    const char *what, *functions, *report;
  } cases[] = {
      {"an initial helper",
       "  rho[Region[100]] = 1;\n  DensityInit[] = rho[];\n  DensityBnd[] = 1;\n  q[] = 1;\n",
       "the piece-wise function 'rho' has no piece for the region 200"},
      {"a boundary helper",
       "  rb[Region[{11, 12, 13}]] = 1;\n  DensityInit[] = 1;\n  DensityBnd[] = rb[];\n  q[] = 1;\n",
       "the piece-wise function 'rb' has no piece for the boundary tag 14"},
      {"a sensor's quantity", "  DensityInit[] = 1;\n  DensityBnd[] = 1;\n  q[Region[100]] = 1;\n",
       "the piece-wise function 'q' has no piece for the region 200"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    twoRegions(dir, std::string(c.functions) + atRestUnitPressure);
    writeFile(dir / "run.par", readFile(dir / "run.par") +
                                   "Sensor { Type = \"Point\"; Name = \"q.dat\"; Quantity = \"q\";\n"
                                   "  SampleRate = 1; Point = (0.75, 0.5, 0); }\n");
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::size_t words = 0;
    for (std::size_t at = r.out.find("' undefined in Region"); at != std::string::npos;
         at = r.out.find("' undefined in Region", at + 1))
      ++words;
    EXPECT_LE(words, 1u) << r.out;
    const std::size_t report = r.out.find(c.report);
    ASSERT_NE(report, std::string::npos) << r.out;
    EXPECT_TRUE(report == 0 || r.out[report - 1] == '\n') << r.out;
  }
}

// A sensor quantity that is not finite somewhere (the logarithm of x - 0.5:
// no value for x < 0.5, -inf at x = 0.5) goes into the column files of the
// Line and Point sensors as NAN and INF (and into EnSight variable files); the
// run tells it on the error output once per file, naming it, as it tells it
// for a Gmsh view. Before, the
// column files took them silently and the run ended with status 0 as if
// every row held a value. The finite rows are the logarithm itself.
TEST(FunctionEvaluation, AColumnFileOfValuesThatAreNotFiniteIsTold) {
  struct Case {
    const char *what;
    const char *quantity;
    bool told;
  };
  const Case cases[] = {
      {"no value left of x = 0.5", "Log[$X - 0.5]", true},
      {"a value everywhere", "Log[$X + 1]", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "run.par",
              std::string("Mesh = \"square.msh\";\nTend = 0.01;\nFunction {\n"
                          "  PressureInit[] = 1.0;\n  DensityInit[] = 1.0;\n  VelocityInit[] = Vector[0, 0, 0];\n"
                          "  PressureBnd[] = 1.0;\n  DensityBnd[] = 1.0;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
                          "  q[] = ") + c.quantity + ";\n}\n"
                          "Sensor { Type = \"Line\"; Name = \"l.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
                          "  NbSamples = 5; Point = (0, 0.5, 0); Point = (1, 0.5, 0); }\n"
                          "Sensor { Type = \"Point\"; Name = \"p.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
                          "  Point = (0.25, 0.5, 0); }\n"
                          "Sensor { Type = \"Ensight\"; Name = \"e.case\"; Quantity = \"q\"; SampleRate = 1; }\n");
    const Result r = runProgram(dir.path(), "run.par");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char *file : {"l.dat", "p.dat"}) {
      const std::string warning =
          std::string("warning: the column file ") + file + " holds numbers that are not finite";
      const std::size_t at = find(r.err, warning);
      EXPECT_EQ(at != std::string::npos, c.told) << file << "\n" << r.err;
      if (at != std::string::npos) {
        EXPECT_EQ(find(r.err, warning, at + 1), std::string::npos) << r.err;
      }
    }
    // The EnSight variable file of the first sample, likewise.
    EXPECT_EQ(find(r.err, "warning: the EnSight file e.q00050 holds numbers that are not finite") != std::string::npos,
              c.told)
        << r.err;
    // The line's rows: the point's number, the time, x, y, z and q.
    int rows = 0;
    for (const std::string &line : lines(readFile(dir / "l.dat"))) {
      const std::vector<std::string> w = words(line);
      if (w.size() != 6 || w[0] == "#") continue;
      ++rows;
      const double x = std::stod(w[2]);
      if (x > 0.5 || !c.told) {
        EXPECT_NEAR(std::stod(w[5]), c.told ? std::log(x - 0.5) : std::log(x + 1.0), 1e-5) << line;
      } else if (x == 0.5) {
        EXPECT_EQ(w[5], "-INF") << line;
      } else {
        EXPECT_TRUE(w[5] == "-NAN" || w[5] == "NAN") << line;
      }
    }
    EXPECT_GE(rows, 5) << readFile(dir / "l.dat");
  }
}
