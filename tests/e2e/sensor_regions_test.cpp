// A sensor quantity defined piece by piece by region takes, at every point it
// is written for, the piece of the region whose element holds the point.
// Gas at rest with the density 1 in the first region (x < 0.5, tag 100 in
// 2-D and 1 in 3-D) and 2 in region 200 at one pressure stays as it is (a
// contact at rest along the regions' common side), and the quantity
// q = 10 + $Density in the first region and 20 + $Density in the second is
// 11 and 22. Before, the sensors evaluated it in whatever region the run
// state last held (the tag of the last face of the residual pass): every
// element took that one piece, or, with a boundary tag, none (0 everywhere
// and a message "Function 'q' undefined in Region 12" per point).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

const char *const kRegionFunctions =
    "Function {\n"
    "  DensityInit[Region[{1, 100}]] = 1;\n  DensityInit[Region[200]] = 2;\n"
    "  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
    "  DensityBnd[] = 1;\n  PressureBnd[Region[{}]] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
    "  q[Region[{1, 100}]] = 10 + $Density;\n  q[Region[200]] = 20 + $Density;\n"
    "}\n";

// The quantity in the region of a point at x (region 200 beyond x = 0.5).
double expected(double x) { return x < 0.5 ? 11.0 : 22.0; }

// The last number of the last row of a point sensor's file.
double lastValue(const std::string &file) {
  const std::vector<std::string> rows = lines(readFile(file));
  if (rows.empty()) return NAN;
  const std::vector<std::string> w = words(rows.back());
  return w.empty() ? NAN : std::stod(w.back());
}

}  // namespace

TEST(SensorRegions, APiecewiseQuantityTakesThePieceOfTheSampledElementsRegion) {
  const struct {
    const char *mesh;  // "tri" of the generator, or a file of the test data
    bool threeD;
  } cases[] = {{"tri", false}, {"quad", false}, {"unit_cube_tet4.msh", true}, {"cube_hexes.msh", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mesh);
    ScratchDir dir;
    if (c.threeD)
      writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/" + c.mesh));
    else
      makeMesh(dir / "m.msh", c.mesh, 4, 4, 0, 1, 0, 1, {11, 12, 13, 14, 100});
    writeFile(dir / "m.msh", withSecondRegion(readFile(dir / "m.msh"), 0.5, 200));
    const double z = c.threeD ? 0.4 : 0.0;
    std::ostringstream par;
    par << "Mesh = \"m.msh\";\nTend = 1e-3;\n" << kRegionFunctions
        << "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"q\"; SampleRate = 1; }\n"
        << "Sensor { Type = \"Point\"; Name = \"left.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
        << "  Point = (0.3, 0.4, " << z << "); }\n"
        << "Sensor { Type = \"Point\"; Name = \"right.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
        << "  Point = (0.7, 0.4, " << z << "); }\n"
        << "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
        << "  NbSamples = 6; Point = (0.05, 0.6, " << z << "); Point = (0.95, 0.6, " << z << "); }\n"
        << "Sensor { Type = \"Ensight\"; Name = \"e.case\"; Quantity = \"q\"; SampleRate = 1; }\n";
    writeFile(dir / "run.par", par.str());
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    EXPECT_NEAR(lastValue(dir / "left.dat"), 11.0, 1e-9);
    EXPECT_NEAR(lastValue(dir / "right.dat"), 22.0, 1e-9);

    // Line rows: number, time, x, y, z, value; x from 0.05 to 0.95 by 0.18.
    int rows = 0;
    for (const std::string &l : lines(readFile(dir / "line.dat"))) {
      const std::vector<std::string> w = words(l);
      if (w.size() != 6 || l[0] == '#') continue;
      ++rows;
      EXPECT_NEAR(std::stod(w[5]), expected(std::stod(w[2])), 1e-9) << l;
    }
    EXPECT_EQ(rows, 6);  // the sample of t = 0

    // Views (faces, and in 3-D the volume): each element lies in one region,
    // so all its nodes carry that region's value; the element's centre says
    // which. On the faces between the regions either side may be drawn.
    const std::vector<ViewElement> view = viewElements(readFile(dir / "v-sample1q.pos"));
    ASSERT_FALSE(view.empty());
    int wrong = 0;
    std::string first;
    for (const ViewElement &e : view) {
      const std::size_t n = e.values.size();
      ASSERT_EQ(e.xyz.size(), 3 * n);
      double cx = 0.0;
      for (std::size_t k = 0; k < n; ++k) cx += e.xyz[3 * k] / static_cast<double>(n);
      const bool between = std::fabs(cx - 0.5) < 1e-9;
      for (double v : e.values)
        if (between ? v != 11.0 && v != 22.0 : v != expected(cx)) {
          if (!wrong++) first = std::to_string(v) + " at x = " + std::to_string(cx);
        }
    }
    EXPECT_EQ(wrong, 0) << "first: " << first;

    // EnSight: one value per element, that of its region.
    std::vector<double> values;
    std::istringstream ens(readFile(dir / "e.q00050"));
    std::string word;
    while (ens >> word)
      if (word.find('E') != std::string::npos) values.push_back(std::stod(word));
    ASSERT_FALSE(values.empty());
    int left = 0, right = 0;
    for (double v : values) {
      left += v == 11.0;
      right += v == 22.0;
    }
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
    EXPECT_EQ(left + right, static_cast<int>(values.size()));
  }
}

// A piece-wise quantity without a piece for the region of an element it is
// written for has no value there: the run stops, naming the function, the
// region and the point, and the view of that sample is not kept. A point
// sensor in the region that has a piece wrote its value before. Before, the
// view held the piece of an earlier region (or 0) and the run ended with
// status 0.
TEST(SensorRegions, APiecewiseQuantityWithoutAPieceForARegionStopsTheRun) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 4, 4, 0, 1, 0, 1, {11, 12, 13, 14, 100});
  writeFile(dir / "m.msh", withSecondRegion(readFile(dir / "m.msh"), 0.5, 200));
  writeFile(dir / "run.par",
            "Mesh = \"m.msh\";\nTend = 1e-3;\n"
            "Function {\n"
            "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
            "  DensityBnd[] = 1;\n  PressureBnd[Region[{}]] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
            "  q[Region[100]] = 10 + $Density;\n"
            "}\n"
            "Sensor { Type = \"Point\"; Name = \"left.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
            "  Point = (0.3, 0.4, 0); }\n"
            "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"q\"; SampleRate = 1; }\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_NE(find(all, "(function 'q': the piece-wise function 'q' has no piece for the region 200, at ("),
            std::string::npos)
      << all;
  EXPECT_EQ(find(all, "DG finishes"), std::string::npos) << all;
  EXPECT_FALSE(exists(dir / "v-sample1q.pos"));
  EXPECT_NEAR(lastValue(dir / "left.dat"), 11.0, 1e-9);
}

// A point sensor whose point lies in no cell is warned about once; its
// piece-wise quantity then has no region of its own and, with no piece for
// the run's last region, printed "Function 'q' undefined in Region N" (with
// no line end, into the step lines) at every sample. The run is not stopped:
// points in cells keep their values and the warned point stays quiet.
TEST(SensorRegions, APointInNoCellDoesNotReportMissingPiecesAtEverySample) {
  ScratchDir dir;
  makeMesh(dir / "m.msh", "tri", 4, 4, 0, 1, 0, 1, {11, 12, 13, 14, 100});
  writeFile(dir / "m.msh", withSecondRegion(readFile(dir / "m.msh"), 0.5, 200));
  // Each piece alone, so that whichever region the run last held, one of the
  // two quantities has no piece for it.
  writeFile(dir / "run.par",
            "Mesh = \"m.msh\";\nTend = 1e-3;\n"
            "Function {\n"
            "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
            "  DensityBnd[] = 1;\n  PressureBnd[Region[{}]] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
            "  a[Region[100]] = 10 + $Density;\n  b[Region[200]] = 20 + $Density;\n"
            "}\n"
            "Sensor { Type = \"Point\"; Name = \"in.dat\"; Quantity = \"a\"; SampleRate = 1;\n"
            "  Point = (0.3, 0.4, 0); }\n"
            "Sensor { Type = \"Point\"; Name = \"outa.dat\"; Quantity = \"a\"; SampleRate = 1;\n"
            "  Point = (-0.5, 0.4, 0); }\n"
            "Sensor { Type = \"Point\"; Name = \"outb.dat\"; Quantity = \"b\"; SampleRate = 1;\n"
            "  Point = (-0.5, 0.4, 0); }\n");
  const Result r = runProgram(dir.path(), "run.par");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string all = r.out + r.err;
  EXPECT_EQ(find(all, "undefined in Region"), std::string::npos) << all;
  EXPECT_NE(find(all, "lies in no cell of the mesh"), std::string::npos) << all;
  EXPECT_NEAR(lastValue(dir / "in.dat"), 11.0, 1e-9);
}

// A function of the parameter file named like a field that the sensors take
// from the cells ("errest", the estimated error; "tag", the local time level;
// "reflev", the refinement level) is written as the function. Before, the
// faces' view and the line file wrote the cell's number under that name (0
// in this run, "reflev" as an integer), while the volume's view of the same
// file wrote the function.
TEST(SensorRegions, AFunctionNamedLikeACellFieldIsWrittenAsTheFunction) {
  for (const char *name : {"tag", "errest", "reflev"}) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/unit_cube_tet4.msh"));
    std::ostringstream par;
    par << "Mesh = \"m.msh\";\nTend = 1e-3;\n"
        << "Function {\n"
        << "  DensityInit[] = 1;\n  PressureInit[] = 1;\n  VelocityInit[] = Vector[0, 0, 0];\n"
        << "  DensityBnd[] = 1;\n  PressureBnd[] = 1;\n  VelocityBnd[] = Vector[0, 0, 0];\n"
        << "  " << name << "[] = 1.5 + $X;\n}\n"
        << "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"" << name << "\"; SampleRate = 1; }\n"
        << "Sensor { Type = \"Line\"; Name = \"line.dat\"; Quantity = \"" << name
        << "\"; SampleRate = 1;\n  NbSamples = 5; Point = (0.1, 0.3, 0.4); Point = (0.9, 0.3, 0.4); }\n";
    writeFile(dir / "run.par", par.str());
    const Result r = runProgram(dir.path(), "run.par");
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    int rows = 0;
    for (const std::string &l : lines(readFile(dir / "line.dat"))) {
      const std::vector<std::string> w = words(l);
      if (w.size() != 6 || l[0] == '#') continue;
      ++rows;
      EXPECT_NEAR(std::stod(w[5]), 1.5 + std::stod(w[2]), 1e-5) << l;
    }
    EXPECT_EQ(rows, 5);

    // Both views of the file (faces, then volume), at every node; six digits.
    const std::string text = readFile(dir / (std::string("v-sample1") + name + ".pos"));
    EXPECT_NE(find(text, "View \"", find(text, "View \"") + 1), std::string::npos);
    const std::vector<ViewElement> view = viewElements(text);
    ASSERT_FALSE(view.empty());
    int wrong = 0;
    for (const ViewElement &e : view)
      for (std::size_t k = 0; k < e.values.size(); ++k)
        wrong += std::fabs(e.values[k] - (1.5 + e.xyz[3 * k])) > 1e-5;
    EXPECT_EQ(wrong, 0);
  }
}
