// The mesh quality tool on meshes small enough to work by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <unistd.h>

#include "e2e_support.h"

namespace {

using namespace e2e;

// Built next to the adaptation driver; quoted for the shell (the build
// folder may have spaces in its path).
std::string tool() {
  const std::string driver = DG_ADAPTDRIVER;
  std::string quoted = "'";
  quoted += driver.substr(0, driver.find_last_of('/') + 1);
  quoted += "dg_mesh_quality'";
  return quoted;
}

// The number after "label: " on its line.
double valueOf(const std::string& out, const std::string& label) {
  for (const std::string& l : lines(out))
    if (l.rfind(label + ": ", 0) == 0) return std::stod(l.substr(label.size() + 2));
  ADD_FAILURE() << "no line \"" << label << "\" in\n" << out;
  return -1;
}

std::vector<double> valuesOf(const std::string& out, const std::string& label) {
  std::vector<double> v;
  for (const std::string& l : lines(out))
    if (l.rfind(label + ": ", 0) == 0)
      for (const std::string& w : words(l.substr(label.size() + 2))) v.push_back(std::stod(w));
  return v;
}

Result quality(const ScratchDir& dir, const std::string& mesh, const std::string& args) {
  writeFile(dir / "m.msh", mesh);
  return runIn(dir.path(), tool() + " m.msh " + args);
}

// The unit square cut along a diagonal: four edges of length 1 and one of
// sqrt(2), two right isosceles triangles.
const char* kSquare =
    "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOD\n"
    "$ELM\n2\n1 2 1 1 3 1 2 3\n2 2 1 1 3 1 3 4\n$ENDELM\n";

TEST(MeshQualityTool, TwoRightTrianglesUnderAUniformMetric) {
  ScratchDir dir;
  // Size 0.8: lengths 1.25 (four) and 1.25 sqrt(2) = 1.7678 (one, too long).
  const Result r = quality(dir, kSquare, "uniform 0.8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "dimension"), 2);
  EXPECT_EQ(valueOf(r.out, "elements"), 2);
  EXPECT_EQ(valueOf(r.out, "edges"), 5);
  EXPECT_EQ(valueOf(r.out, "invalid elements"), 0);
  EXPECT_NEAR(valueOf(r.out, "area"), 1.0, 1e-6);
  EXPECT_NEAR(valueOf(r.out, "edges of metric length in [1/sqrt2, sqrt2]"), 0.8, 1e-4);
  const std::vector<double> q = valuesOf(r.out, "metric length min 10% 50% 90% max");
  const double diagonal = 1.25 * std::sqrt(2.0);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_NEAR(q[0], 1.25, 1e-4);
  EXPECT_NEAR(q[1], 1.25, 1e-4);
  EXPECT_NEAR(q[2], 1.25, 1e-4);
  // 90% of the way through five sorted values: 0.6 of the way from the
  // fourth to the fifth.
  EXPECT_NEAR(q[3], 1.25 + 0.6 * (diagonal - 1.25), 1e-4);
  EXPECT_NEAR(q[4], diagonal, 1e-4);
  // 4 sqrt(3) (1/2) / (1 + 1 + 2), whatever the uniform size.
  EXPECT_NEAR(valueOf(r.out, "mean ratio worst"), std::sqrt(3.0) / 2.0, 1e-4);
  EXPECT_NEAR(valueOf(r.out, "mean ratio mean"), std::sqrt(3.0) / 2.0, 1e-4);
  EXPECT_EQ(valueOf(r.out, "elements of mean ratio below 0.05"), 0);
  // Metric area 1 / 0.64 over the equilateral triangle's sqrt(3)/4.
  EXPECT_NEAR(valueOf(r.out, "elements expected by the metric"), 1.5625 / (std::sqrt(3.0) / 4.0), 0.05);
}

TEST(MeshQualityTool, AnisotropicMetricMeasuresAlongItsDirections) {
  ScratchDir dir;
  // Sizes 0.5 along x and 1 along y: lengths 2 (x sides), 1 (y sides),
  // sqrt(5) (diagonal).
  const Result r = quality(dir, kSquare, "uniform 0.5 1 1");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<double> q = valuesOf(r.out, "metric length min 10% 50% 90% max");
  ASSERT_EQ(q.size(), 5u);
  EXPECT_NEAR(q[0], 1.0, 1e-4);
  EXPECT_NEAR(q[2], 2.0, 1e-4);
  EXPECT_NEAR(q[4], std::sqrt(5.0), 1e-4);
  EXPECT_NEAR(valueOf(r.out, "edges of metric length in [1/sqrt2, sqrt2]"), 0.4, 1e-4);
  // Metric area 1 each, sum of squares 4 + 1 + 5: 4 sqrt(3) / 10.
  EXPECT_NEAR(valueOf(r.out, "mean ratio worst"), 0.4 * std::sqrt(3.0), 1e-4);
  EXPECT_NEAR(valueOf(r.out, "elements expected by the metric"), 2.0 / (std::sqrt(3.0) / 4.0), 0.05);
}

TEST(MeshQualityTool, FoldedAndFlatElementsAreInvalidWhateverTheirVertexOrder) {
  ScratchDir dir;
  // The second triangle shares the edge 2-3 with the first but lies on the
  // same side of it: both fold. The third, clockwise but sound, borders the
  // first along 1-2 from the other side; the fourth is flat.
  const char* folded =
      "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0.2 0.2 0\n5 0.5 -1 0\n6 2 0 0\n7 3 0 0\n$ENDNOD\n"
      "$ELM\n4\n1 2 1 1 3 1 2 3\n2 2 1 1 3 4 2 3\n3 2 1 1 3 1 2 5\n4 2 1 1 3 2 6 7\n$ENDELM\n";
  const Result r = quality(dir, folded, "uniform 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "elements"), 4);
  EXPECT_EQ(valueOf(r.out, "invalid elements"), 3);
  // 0.5 + 0.3 + 0.5, the flat one adds nothing: more than the domain.
  EXPECT_NEAR(valueOf(r.out, "area"), 1.3, 1e-6);
}

TEST(MeshQualityTool, CornerTetrahedron) {
  ScratchDir dir;
  const char* tet =
      "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n"
      "$ELM\n1\n1 4 1 1 4 1 2 3 4\n$ENDELM\n";
  // Size 0.8: lengths 1.25 (three) and 1.25 sqrt(2) (three, too long).
  const Result r = quality(dir, tet, "uniform 0.8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "dimension"), 3);
  EXPECT_EQ(valueOf(r.out, "edges"), 6);
  EXPECT_NEAR(valueOf(r.out, "volume"), 1.0 / 6.0, 1e-6);
  EXPECT_NEAR(valueOf(r.out, "edges of metric length in [1/sqrt2, sqrt2]"), 0.5, 1e-4);
  // 12 (3 V)^(2/3) / (3 + 6) with V = 1/6.
  EXPECT_NEAR(valueOf(r.out, "mean ratio worst"), 12.0 * std::pow(0.5, 2.0 / 3.0) / 9.0, 1e-4);
  // Metric volume (1/6) / 0.8^3 over the regular tetrahedron's 1 / (6 sqrt(2)).
  EXPECT_NEAR(valueOf(r.out, "elements expected by the metric"), std::sqrt(2.0) / 0.512, 0.05);
}

// Metric sizes far from the mesh's own: the mean ratio does not depend on
// the scale, yet it came out 0 (every element below 0.05) at size 1e100 and
// inf or nan at 1e-100 and below, where the squares of the sides overflowed
// or underflowed; the edge lengths read nan and inf, and the status was 0.
TEST(MeshQualityTool, MeasuresDoNotDependOnHowFarTheMetricSizeIsFromTheMesh) {
  const char* tet =
      "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n$ENDNOD\n"
      "$ELM\n1\n1 4 1 1 4 1 2 3 4\n$ENDELM\n";
  // Two right isosceles triangles: ratio sqrt(3)/2, metric area 1 / h^2 over
  // sqrt(3)/4. The corner tetrahedron: 12 (1/2)^(2/3) / 9, metric volume
  // (1/6) / h^3 over 1 / (6 sqrt(2)). The longest side is sqrt(2) / h.
  const double triRatio = std::sqrt(3.0) / 2.0, tetRatio = 12.0 * std::pow(0.5, 2.0 / 3.0) / 9.0;
  const struct {
    const char* mesh;
    const char* size;
    double h, ratio, elements, expected;
  } cases[] = {
      {kSquare, "1e-100", 1e-100, triRatio, 2, 4.0 / std::sqrt(3.0) * 1e200},
      {kSquare, "1e100", 1e100, triRatio, 2, 4.0 / std::sqrt(3.0) * 1e-200},
      {tet, "1e-100", 1e-100, tetRatio, 1, std::sqrt(2.0) * 1e300},
      {tet, "1e100", 1e100, tetRatio, 1, std::sqrt(2.0) * 1e-300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mesh == tet ? "tetrahedron" : "triangles") + ", size " + c.size);
    ScratchDir dir;
    const Result r = quality(dir, c.mesh, std::string("uniform ") + c.size);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(valueOf(r.out, "mean ratio worst"), c.ratio, 1e-4);
    EXPECT_NEAR(valueOf(r.out, "mean ratio mean"), c.ratio, 1e-4);
    EXPECT_EQ(valueOf(r.out, "elements of mean ratio below 0.05"), 0);
    const std::vector<double> q = valuesOf(r.out, "metric length min 10% 50% 90% max");
    ASSERT_EQ(q.size(), 5u);
    if (c.h < 1) {  // 1e-100 prints as 0.0000
      EXPECT_NEAR(q[4] * c.h, std::sqrt(2.0), 1e-6);
    }
    // Printed with one decimal: the large counts read in full, the small
    // ones through the count per expected element.
    if (c.expected > 1) {
      EXPECT_NEAR(valueOf(r.out, "elements expected by the metric") / c.expected, 1.0, 1e-6);
    } else {
      EXPECT_NEAR(valueOf(r.out, "elements over expected") * c.expected / c.elements, 1.0, 1e-6);
    }
  }
}

// Sizes so far from the mesh's that the expected count leaves the range of
// doubles (metric areas of 1e400 or 1e-400) have no result to print: the
// tool says so and fails, writing no view, instead of printing inf, nan or a
// count of 0.
TEST(MeshQualityTool, MeasuresBeyondDoublePrecisionFailTheRun) {
  for (const char* size : {"1e-200", "1e200"}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    const Result r = quality(dir, kSquare, std::string("uniform ") + size + " -view v.pos");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("mean ratio"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("beyond the range of double precision numbers"), std::string::npos) << r.err;
    EXPECT_NE(access((dir / "v.pos").c_str(), F_OK), 0);
  }
}

// A mesh written after hierarchical adaptation lists its refined elements
// beside their children. The quality tool measured the whole tree (the unit
// square came out of area 2.33, its parents counted among the elements); it
// measures the leaves, the mesh the solver runs. The adaptation driver,
// which changed nothing there and wrote the tree back with status 0,
// refuses it.
TEST(MeshQualityTool, AMeshWrittenAfterHierarchicalAdaptationIsMeasuredByItsLeaves) {
  ScratchDir dir;
  ASSERT_EQ(runIn(dir.path(), std::string("'") + DG_MESHGEN + "' tri 2 2 0 1 0 1 s.msh").status, 0);
  const Result run =
      runIn(dir.path(), std::string("'") + DG_PROGRAM + "' s.msh -problem 14 -tend 0.02 -href 1 -hrefdt 0.01");
  ASSERT_EQ(run.status, 0) << run.err;
  // Triangle records: a parent's child field is minus its number of
  // children, a leaf's is 0.
  long leaves = 0, parents = 0;
  bool elements = false;
  for (const std::string& l : lines(readFile(dir / "refined-0.msh"))) {
    const std::vector<std::string> w = words(l);
    if (!w.empty() && w[0] == "$ELM") elements = true;
    if (!elements || w.size() < 5 || w[1] != "2") continue;
    (w[3] == "0" ? leaves : parents) += 1;
  }
  ASSERT_GT(parents, 0);
  const Result r = runIn(dir.path(), tool() + " refined-0.msh uniform 0.25");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(valueOf(r.out, "elements"), leaves);
  EXPECT_NEAR(valueOf(r.out, "area"), 1.0, 1e-6);
  EXPECT_EQ(valueOf(r.out, "invalid elements"), 0);
  const Result a = runIn(dir.path(), std::string("'") + DG_ADAPTDRIVER + "' refined-0.msh out.msh uniform 0.25");
  EXPECT_EQ(a.status, 1) << a.out;
  EXPECT_NE(a.err.find("refined-0.msh holds a refinement hierarchy (" + std::to_string(parents) +
                       " elements split into children"),
            std::string::npos)
      << a.err;
  EXPECT_FALSE(exists(dir / "out.msh"));
}

// Quadrilaterals and hexahedra were measured by their first three or four
// vertices: the unit square came out of area 1/2, the unit cube of volume 0
// with every element invalid, and the status was 0. Such meshes are refused,
// the kinds named, and no view is written.
TEST(MeshQualityTool, RefusesMeshesOfOtherElementsThanSimplices) {
  struct Case {
    const char* name;
    std::string mesh;
    const char* kinds;
  };
  const Case cases[] = {
      {"two quadrilaterals",
       "$NOD\n6\n1 0 0 0\n2 0.5 0 0\n3 1 0 0\n4 0 1 0\n5 0.5 1 0\n6 1 1 0\n$ENDNOD\n"
       "$ELM\n2\n1 3 1 1 4 1 2 5 4\n2 3 1 1 4 2 3 6 5\n$ENDELM\n",
       "holds quadrilaterals;"},
      {"a quadrilateral beside a triangle",
       "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n$ENDNOD\n"
       "$ELM\n2\n1 3 1 1 4 1 2 3 4\n2 2 1 1 3 2 5 3\n$ENDELM\n",
       "holds quadrilaterals;"},
      {"the unit cube in hexahedra", readFile(std::string(DG_TEST_DATA) + "/cube_hexes.msh"),
       "holds hexahedra;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.mesh.empty());
    ScratchDir dir;
    const Result r = quality(dir, c.mesh, "uniform 0.5 -view v.pos");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(std::string("mesh_quality: m.msh ") + c.kinds), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("measures meshes of triangles or tetrahedra only"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("elements:"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dir / "v.pos"));
  }
}

// The unit square as a first-order triangle beside a six-node one (two blocks
// meshed at different orders): the tools made nothing of the second, the
// quality tool measured an area of 1/2 and the driver remeshed half the
// square, both with status 0. Both refuse the mesh, naming the records.
TEST(MeshQualityTool, ElementsOfOrderTwoBesideFirstOrderOnesStopBothTools) {
  const std::string mixed =
      "$NOD\n7\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0.5 0.5 0\n6 0.5 1 0\n7 0 0.5 0\n$ENDNOD\n"
      "$ELM\n2\n1 2 1 1 3 1 2 3\n2 9 1 1 6 1 3 4 5 6 7\n$ENDELM\n";
  ScratchDir dir;
  const Result r = quality(dir, mixed, "uniform 0.5 -view v.pos");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("mesh_quality: m.msh holds element records of kinds that are not read: 1 of type 9 "
                       "(second-order elements) from line 14"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("area"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(dir / "v.pos"));
  const Result a = runIn(dir.path(), std::string("'") + DG_ADAPTDRIVER + "' m.msh out.msh uniform 0.2");
  EXPECT_EQ(a.status, 1) << a.out;
  EXPECT_NE(a.err.find("adaptdriver: m.msh holds element records of kinds that are not read: 1 of type 9"),
            std::string::npos)
      << a.err;
  EXPECT_FALSE(exists(dir / "out.msh"));
}

// Areas and orientations are taken in the x-y plane: the unit square drawn
// in the x-z plane came out of area 0, both triangles invalid, status 0. It
// is refused, as the solver refuses it; in a plane z = 2 it is measured.
TEST(MeshQualityTool, ATwoDimensionalMeshOutsideThePlanesZConstantIsRefused) {
  ScratchDir dir;
  Result r = quality(dir,
                     "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 0 1\n4 0 0 1\n$ENDNOD\n"
                     "$ELM\n2\n1 2 1 1 3 1 2 3\n2 2 1 1 3 1 3 4\n$ENDELM\n",
                     "uniform 0.8");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("mesh_quality: m.msh is two-dimensional but does not lie in a plane z = constant (z from 0 "
                       "to 1)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("area:"), std::string::npos) << r.out;

  r = quality(dir,
              "$NOD\n4\n1 0 0 2\n2 1 0 2\n3 1 1 2\n4 0 1 2\n$ENDNOD\n"
              "$ELM\n2\n1 2 1 1 3 1 2 3\n2 2 1 1 3 1 3 4\n$ENDELM\n",
              "uniform 0.8");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NEAR(valueOf(r.out, "area"), 1.0, 1e-6);
  EXPECT_EQ(valueOf(r.out, "invalid elements"), 0);
}

TEST(MeshQualityTool, WritesTheMetricViewAndRefusesBadArguments) {
  ScratchDir dir;
  Result r = quality(dir, kSquare, "uniform 0.5 1 1 -view v.pos");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string view = readFile(dir / "v.pos");
  EXPECT_EQ(lines(view).size(), 4u);  // header, two triangles, end
  // The tensor at every vertex: 1/0.25 along x, 1 along y and z.
  EXPECT_NE(view.find("){4,0,0,0,1,0,0,0,1,4,0,0,0,1,0,0,0,1,4,0,0,0,1,0,0,0,1};"), std::string::npos) << view;
  for (const char* bad : {"", "uniform", "uniform -1", "band sideways 0.5 0.1 0.2 1", "uniform 1 -view"}) {
    r = quality(dir, kSquare, bad);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << bad;
  }
}

// A mesh the reader cannot take ends the run with the library's text and
// status 1, the mesh made for it freed (a build with the leak checker
// reports a lost one on standard error).
TEST(MeshQualityTool, AMeshThatCannotBeReadFailsWithTheReadersText) {
  const struct {
    const char* file;
    const char* text;  // the file's text, or null for none
    const char* message;
  } cases[] = {
      {"missing.msh", nullptr, "): cannot open the mesh file missing.msh"},
      {"format2.msh", "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n", "): mesh file layout not read: a \"$MeshFormat\" header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    if (c.text) writeFile(dir / c.file, c.text);
    const Result r = runIn(dir.path(), tool() + " " + c.file + " uniform 0.5");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("mesh_quality: mesh library error (src/mKORA:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  }
}

// A view that cannot be written fails the run, on a full disk (a link to
// /dev/full: the small view sits in the stream's buffer until the file is
// closed) as in a folder that does not exist.
TEST(MeshQualityTool, AViewThatCannotBeWrittenFailsTheRun) {
  const struct {
    const char* what;
    const char* view;
  } cases[] = {{"full disk", "full.pos"}, {"missing folder", "nothere/v.pos"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ASSERT_EQ(symlink("/dev/full", (dir / "full.pos").c_str()), 0);
    const Result r = quality(dir, kSquare, std::string("uniform 0.5 -view ") + c.view);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(std::string("cannot write ") + c.view), std::string::npos) << r.err;
  }
}

// A view named as the mesh (or reaching it through a link) is refused
// before anything is written: the mesh is left as it was.
TEST(MeshQualityTool, AViewNamedAsTheMeshIsRefusedAndTheMeshKept) {
  for (const char* view : {"m.msh", "./m.msh", "link.msh"}) {
    SCOPED_TRACE(view);
    ScratchDir dir;
    ASSERT_EQ(symlink("m.msh", (dir / "link.msh").c_str()), 0);
    const Result r = quality(dir, kSquare, std::string("uniform 0.5 -view ") + view);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("would replace the mesh"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "m.msh"), kSquare);
  }
}

// The printed measures are the tools' result: standard output on a full
// disk (/dev/full) loses them, and the tool fails instead of ending with 0.
TEST(MeshQualityTool, ResultsLostOnAFullDiskFailTheTools) {
  const std::string driver = std::string("'") + DG_ADAPTDRIVER + "'";
  const struct {
    const char* what;
    std::string command;
  } cases[] = {{"mesh quality", tool() + " m.msh uniform 0.5"},
               {"adaptation driver", driver + " m.msh out.msh uniform 0.5"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "m.msh", kSquare);
    const Result whole = runIn(dir.path(), c.command);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_FALSE(whole.out.empty());
    const Result lost = runIn(dir.path(), "(" + c.command + " > /dev/full)");
    EXPECT_EQ(lost.status, 1) << lost.err;
    EXPECT_NE(lost.err.find("cannot write the standard output"), std::string::npos) << lost.err;
  }
}

}  // namespace
