// The figures of "DG.log" against hand work: the degrees of freedom of each
// element kind and order, the step of the CFL rule, the levels' gain and its
// running mean, the time as the sum of the steps, the processor times, and
// the residual figure of a state whose rate of change is known.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// A strip [0, sum of the widths] x [0, height] of quadrilaterals, one per
// width, left to right; the sides tagged 11 (bottom), 12 (right), 13 (top)
// and 14 (left), the surface 100.
std::string stripMesh(const std::vector<double> &widths, double height) {
  const int n = static_cast<int>(widths.size()) + 1;  // vertices per row
  std::vector<double> xs{0.0};
  for (double w : widths) xs.push_back(xs.back() + w);
  std::ostringstream m;
  m.precision(17);
  m << "$NOD\n" << 2 * n << "\n";
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < n; ++i) m << row * n + i + 1 << " " << xs[i] << " " << row * height << " 0\n";
  m << "$ENDNOD\n$ELM\n" << 2 * (n - 1) + 2 + (n - 1) << "\n";
  int id = 0;
  auto at = [n](int i, int row) { return row * n + i + 1; };
  for (int i = 0; i + 1 < n; ++i) m << ++id << " 1 11 1 2 " << at(i, 0) << " " << at(i + 1, 0) << "\n";
  m << ++id << " 1 12 1 2 " << at(n - 1, 0) << " " << at(n - 1, 1) << "\n";
  for (int i = 0; i + 1 < n; ++i) m << ++id << " 1 13 1 2 " << at(i + 1, 1) << " " << at(i, 1) << "\n";
  m << ++id << " 1 14 1 2 " << at(0, 1) << " " << at(0, 0) << "\n";
  for (int i = 0; i + 1 < n; ++i)
    m << ++id << " 3 100 1 4 " << at(i, 0) << " " << at(i + 1, 0) << " " << at(i + 1, 1) << " " << at(i, 1) << "\n";
  m << "$ENDELM\n";
  return m.str();
}

// Within the six digits of the log's "%12.5E".
bool printedAs(double printed, double exact) { return std::fabs(printed - exact) <= 6e-6 * std::fabs(exact); }

}  // namespace

// Gas at rest (density 1, pressure 1: wave speed sqrt(1.4)) on squares of
// widths 0.01 (2 cells), 0.025 (3) and 0.05 (4), 0.1 high: a cell's size is
// its shortest edge, its width, and its stable step 0.5 w / (3 sqrt(1.4)) at
// order 1. With one level every step is that of the narrowest cells. With
// three, the finest step dtmin is theirs; the others stand 2.5 and 5 times
// above it, so they take levels 2 and 4, and a macro step of 4 dtmin costs
// 4 x 2 + 2 x 3 + 1 x 4 = 18 cell updates where 4 global steps cost 36: the
// gain is 2. The last step is cut short to end at the final time.
TEST(LogFigures, AStripOfThreeWidthsLogsTheStepsAndGainWorkedByHand) {
  const double dtmin = 0.5 * 0.01 / (3.0 * std::sqrt(1.4));
  struct Case {
    const char *levels;
    double macroStep, gain;
  };
  const Case cases[] = {{"", dtmin, 1.0}, {"NbSub = 3;\n", 4.0 * dtmin, 2.0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.levels);
    ScratchDir dir;
    writeFile(dir / "strip.msh", stripMesh({0.01, 0.01, 0.025, 0.025, 0.025, 0.05, 0.05, 0.05, 0.05}, 0.1));
    writeFile(dir / "run.par", std::string("Mesh = \"strip.msh\";\nTend = 0.03;\nCFL_Limit = 0.5;\nGamma = 1.4;\n") +
                                   c.levels +
                                   "Function {\n"
                                   "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
                                   "  DensityBnd[] = 1;\n  PressureBnd[] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n}\n");
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::vector<double>> rows = numberRows(readFile(dir / "DG.log"));
    // The full macro steps and the one cut short.
    const std::size_t full = static_cast<std::size_t>(std::floor(0.03 / c.macroStep));
    ASSERT_EQ(rows.size(), full + 1);
    EXPECT_EQ(words(lines(readFile(dir / "DG.log")).back())[3], "3.00000E-02");
    double time = 0.0, gains = 0.0, total = 0.0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1));
      const std::vector<double> &row = rows[i];
      ASSERT_EQ(row.size(), 11u);
      EXPECT_EQ(row[0], 9 * 4 * 4);  // cells x (p + 1)^2 x fields
      EXPECT_EQ(row[1], static_cast<double>(i + 1));
      time += row[2];
      EXPECT_NEAR(row[3], time, 1e-5 * time);
      EXPECT_LT(row[4], 1e-13);  // nothing moves
      if (i < full) {
        EXPECT_TRUE(printedAs(row[2], c.macroStep)) << row[2];
        EXPECT_TRUE(printedAs(row[8], c.gain)) << row[8];
      } else {
        EXPECT_LT(row[2], c.macroStep);
      }
      gains += row[8];
      EXPECT_TRUE(printedAs(row[9], gains / static_cast<double>(i + 1))) << row[9];
      // The iteration's processor time fits between the totals around it.
      EXPECT_GE(row[5] - total, row[6] - 1e-8);
      total = row[5];
      EXPECT_GE(row[6], 0.0);
    }
  }
}

// A stream at speed 3 (density 1, pressure 1: faster than its sound, so every
// face takes the state upstream) meets at x = 0 an inflow of density 2 at the
// same speed and pressure. In the first step only the first cell, 0.01 x 0.1,
// changes: its mean, the first coefficient, changes at the rate of the flux
// difference (rho u, rho u^2 + p, 0, u (E + p)) = (6, 19, 0, 37.5) - (3, 10,
// 0, 24) through its left side 0.1 over its area 0.001, whose length is
// 16.5 x 100 = 1650. The step is 0.5 x 0.01 / (3 (3 + sqrt(1.4))).
TEST(LogFigures, TheResidualFigureIsTheStepTimesTheRateOfTheCellMeans) {
  ScratchDir dir;
  writeFile(dir / "strip.msh", stripMesh(std::vector<double>(10, 0.01), 0.1));
  writeFile(dir / "run.par",
            "Mesh = \"strip.msh\";\nTend = 0.0004;\nCFL_Limit = 0.5;\nGamma = 1.4;\n"
            "Function {\n"
            "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[3, 0, 0];\n"
            "  DensityBnd[Region[{14}]] = 2;\n  PressureBnd[Region[{14}]] = 1;\n"
            "  VelocityBnd[Region[{14}]] = Vector[3, 0, 0];\n"
            "  DensityBnd[Region[{12}]] = 1;\n  PressureBnd[Region[{12}]] = 1;\n"
            "  VelocityBnd[Region[{12}]] = Vector[3, 0, 0];\n}\n");
  const Result r = runProgram(dir.path(), "run.par");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::vector<double>> rows = numberRows(readFile(dir / "DG.log"));
  ASSERT_FALSE(rows.empty());
  const double dt = 0.5 * 0.01 / (3.0 * (3.0 + std::sqrt(1.4)));
  EXPECT_TRUE(printedAs(rows[0][2], dt)) << rows[0][2];
  EXPECT_TRUE(printedAs(rows[0][4], 1650.0 * dt)) << rows[0][4];
}

// The degrees of freedom are cells x basis size x fields: triangles (p + 1)
// (p + 2) / 2, squares (p + 1)^2, tetrahedra (p + 1)(p + 2)(p + 3) / 6 and
// hexahedra (p + 1)^3, for the four fields of the 2-D gas and the five of
// the 3-D one (the shock tube, whose mesh is "t.msh").
TEST(LogFigures, TheDegreesOfFreedomAreCellsTimesBasisTimesFields) {
  struct Case {
    const char *kind;  // a strip of dg_meshgen, or a mesh of the test data
    int order;
    long long dofs;
  };
  const Case cases[] = {
      {"tri", 2, 40 * 6 * 4},   {"quad", 3, 20 * 16 * 4},           {"cube_tets.msh", 2, 100 * 10 * 5},
      {"quad", 0, 20 * 1 * 4},  {"cube_hexes.msh", 3, 8 * 64 * 5}, {"cube_tets.msh", 3, 100 * 20 * 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " order " + std::to_string(c.order));
    ScratchDir dir;
    const std::string kind = c.kind;
    if (kind == "tri" || kind == "quad")
      makeMesh(dir / "t.msh", kind, 10, 2, 0.0, 1.0, 0.0, 0.04);
    else
      writeFile(dir / "t.msh", readFile(std::string(DG_TEST_DATA) + "/" + kind));
    const Result r = runProgram(dir.path(), "t.msh -problem 16 -subproblem 0 -limiter 1 -order " +
                                                std::to_string(c.order) + " -tend 0.001 -outputdt 1");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
    ASSERT_FALSE(log.empty());
    for (const std::string &line : log) EXPECT_EQ(words(line)[0], std::to_string(c.dofs)) << line;
    // The progress lines print the same count.
    const std::vector<std::string> progress = progressLines(r.out);
    ASSERT_EQ(progress.size(), log.size());
    for (const std::string &line : progress) EXPECT_EQ(words(line)[0], std::to_string(c.dofs)) << line;
  }
}
