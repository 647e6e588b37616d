// The view writer: element text byte for byte, views, files and range filters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <unistd.h>

#include "GmshProcessor.h"
#include "views_fixture.h"

using viewtest::readFile;
using viewtest::TempDir;

namespace {

std::string text(const GmshDrawable &d) {
  std::ostringstream os;
  os << d;
  return os.str();
}

const double kX[4] = {0, 1, 0, 0};
const double kY[4] = {0, 0, 1, 0};
const double kZ[4] = {0, 0, 0, 1};

}  // namespace

TEST(GmshDrawable, ElementTextOfEveryKind) {
  const double v[12] = {1.5, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    GmshDrawable::gType type;
    int samples;
    const char *expected;
  } cases[] = {
      {GmshDrawable::ST, 1, "ST (0,0,0,1,0,0,0,1,0){1.5,2,3};\n"},
      {GmshDrawable::ST, 2, "ST (0,0,0,1,0,0,0,1,0){1.5,2,3,4,5,6};\n"},
      {GmshDrawable::SL, 1, "SL (0,0,0,1,0,0){1.5,2};\n"},
      {GmshDrawable::SS, 1, "SS (0,0,0,1,0,0,0,1,0,0,0,1){1.5,2,3,4};\n"},
      {GmshDrawable::VL, 1, "VL (0,0,0,1,0,0){1.5,2,3,4,5,6};\n"},
      {GmshDrawable::VT, 1, "VT (0,0,0,1,0,0,0,1,0){1.5,2,3,4,5,6,7,8,9};\n"},
      {GmshDrawable::VS, 1, "VS (0,0,0,1,0,0,0,1,0,0,0,1){1.5,2,3,4,5,6,7,8,9,10,11,12};\n"},
  };
  for (const Case &c : cases) {
    GmshDrawable d(c.type, c.samples, kX, kY, kZ, v);
    EXPECT_EQ(text(d), c.expected) << c.type;
    EXPECT_EQ(d.getNbValues(), d.getNbNod() * d.getSizeInfo() * c.samples);
  }
  EXPECT_EQ(text(GmshDrawable()), "");
}

TEST(GmshDrawable, NumbersUseSixSignificantDigits) {
  struct Case {
    double value;
    const char *written;
  } cases[] = {{0.5, "0.5"},       {100, "100"},          {1e-7, "1e-07"},
               {1234567, "1.23457e+06"}, {-2.25, "-2.25"}, {1.0 / 3.0, "0.333333"},
               {123456, "123456"}, {2.9999999999999996, "3"}};
  for (const Case &c : cases) {
    const double v[3] = {c.value, c.value, c.value};
    GmshDrawable d(GmshDrawable::ST, 1, kX, kY, kZ, v);
    const std::string w = c.written;
    EXPECT_EQ(text(d), "ST (0,0,0,1,0,0,0,1,0){" + w + "," + w + "," + w + "};\n");
  }
}

TEST(GmshDrawable, CopiesWhatItIsGiven) {
  double x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {0, 0, 0}, v[3] = {1, 2, 3};
  GmshDrawable d(GmshDrawable::ST, 1, x, y, z, v);
  x[1] = 99;
  v[0] = 99;
  EXPECT_EQ(text(d), "ST (0,0,0,1,0,0,0,1,0){1,2,3};\n");
}

TEST(GmshDrawable, RefusedKindsPrintAndThrowOne) {
  const double v[3] = {1, 2, 3};
  struct Case {
    int type;
    int samples;
  } cases[] = {{GmshDrawable::EMPTY, 1}, {7, 1}, {-1, 1}, {GmshDrawable::ST, -1}};
  for (const Case &c : cases) {
    testing::internal::CaptureStdout();
    int thrown = 0;
    try {
      GmshDrawable d(static_cast<GmshDrawable::gType>(c.type), c.samples, kX, kY, kZ, v);
    } catch (int e) {
      thrown = e;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error drawable\n") << c.type;
    EXPECT_EQ(thrown, 1) << c.type;
  }
}

TEST(GmshRangeFilter, KeepsElementsWithAValueStrictlyInside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double v[6];
    int samples;
    bool kept;
  } cases[] = {
      {{0, 1, 1}, 1, false},            // bounds do not count
      {{0, 0.5, 1}, 1, true},
      {{-3, 2, 7}, 1, false},           // all outside
      {{nan, nan, 1}, 1, false},        // NaN never counts
      {{nan, 0.25, nan}, 1, true},
      {{0, 1, 1, 0.5, 0.5, 0.5}, 2, false},  // only the first time step is examined
      {{2, 2, 0.75, 9, 9, 9}, 2, true},
  };
  for (const Case &c : cases) {
    GmshRangeFilter f(0.0, 1.0);
    auto out = f.filter(std::make_unique<GmshDrawable>(GmshDrawable::ST, c.samples, kX, kY, kZ, c.v));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getType() != GmshDrawable::EMPTY, c.kept) << c.v[0] << " " << c.v[1];
  }
}

TEST(GmshRangeFilter, AnEmptyDrawableStaysEmpty) {
  GmshRangeFilter f(-1e9, 1e9);
  auto out = f.filter(std::make_unique<GmshDrawable>());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->getType(), GmshDrawable::EMPTY);
  EXPECT_EQ(text(*out), "");
}

TEST(GmshProcessor, WritesViewsAndFilteredElementsToFiles) {
  TempDir dir;
  GmshProcessor p;
  p.addFilter(new GmshRangeFilter(0.0, 1.0));
  p.addFilter(new GmshRangeFilter(0.4, 10.0));
  EXPECT_EQ(p.nbFilters(), 2);
  const double in[3] = {0, 0.5, 1};      // passes both
  const double firstOut[3] = {0, 1, 1};  // dropped by the first filter
  const double secondOut[3] = {0.1, 0.2, 0.3};  // dropped by the second
  p.openFile("a.pos");
  EXPECT_TRUE(p.isFileOpen());
  p.startView("empty");
  p.endView();
  p.startView("density");
  p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, firstOut);
  p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, in);
  p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, secondOut);
  p.endView();
  p.closeFile();
  EXPECT_FALSE(p.isFileOpen());
  p.closeFile();  // closing twice does nothing
  EXPECT_EQ(readFile("a.pos"),
            "View \"empty\" {\n};\n"
            "View \"density\" {\nST (0,0,0,1,0,0,0,1,0){0,0.5,1};\n};\n");

  // The same processor writes further files in turn.
  p.openFile("b.pos");
  p.startView("b");
  p.endView();
  p.closeFile();
  EXPECT_EQ(readFile("b.pos"), "View \"b\" {\n};\n");
}

TEST(GmshProcessor, OpeningAgainClosesTheFileLeftOpen) {
  TempDir dir;
  const double v[3] = {1, 2, 3};
  {
    GmshProcessor p;
    p.openFile("first.pos");
    p.startView("one");
    p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, v);  // interrupted: no footer, no close
    p.openFile("second.pos");
    p.startView("two");
    p.endView();
    // The destructor closes the second file.
  }
  EXPECT_EQ(readFile("first.pos"), "View \"one\" {\nST (0,0,0,1,0,0,0,1,0){1,2,3};\n");
  EXPECT_EQ(readFile("second.pos"), "View \"two\" {\n};\n");
}

// The name holds a whole file at every moment: the text goes to a
// temporary file, renamed onto the name when the file is closed; an earlier
// file under the name stays until then. A write that fails leaves no
// temporary file behind.
// Writes a view of 2000 triangles into the file and closes it: the error
// the closing reports ("" when it reports none, a failure of the test).
std::string failureOfALargeView(GmshProcessor &p, const char *file, const double *v) {
  p.openFile(file);
  p.startView("large");
  for (int i = 0; i < 2000; ++i) p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, v);
  p.endView();
  try {
    p.closeFile();
  } catch (const std::string &e) {
    return e;
  }
  ADD_FAILURE() << "a write to a full disk passed";
  return "";
}

TEST(GmshProcessor, TheNameHoldsOnlyWholeFiles) {
  TempDir dir;
  const double v[3] = {1, 2, 3};
  GmshProcessor p;
  p.openFile("w.pos");
  p.startView("first");
  p.endView();
  p.closeFile();
  EXPECT_EQ(readFile("w.pos"), "View \"first\" {\n};\n");

  p.openFile("w.pos");
  p.startView("second");
  p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, v);
  EXPECT_EQ(readFile("w.pos"), "View \"first\" {\n};\n");  // not yet replaced
  EXPECT_TRUE(viewtest::exists("w.pos.tmp"));
  p.endView();
  p.closeFile();
  EXPECT_EQ(readFile("w.pos"), "View \"second\" {\nST (0,0,0,1,0,0,0,1,0){1,2,3};\n};\n");
  EXPECT_FALSE(viewtest::exists("w.pos.tmp"));

  // The temporary file on a full disk: the error names the view and the
  // reason; the earlier file stays, the temporary one goes.
  ASSERT_EQ(symlink("/dev/full", "w.pos.tmp"), 0);
  EXPECT_NE(failureOfALargeView(p, "w.pos", v).find("w.pos: No space left on device"), std::string::npos);
  EXPECT_FALSE(viewtest::exists("w.pos.tmp"));
  EXPECT_EQ(readFile("w.pos"), "View \"second\" {\nST (0,0,0,1,0,0,0,1,0){1,2,3};\n};\n");
}

TEST(GmshProcessor, ARefusedElementThrowsAndWritesNothing) {
  TempDir dir;
  GmshProcessor p;
  p.openFile("c.pos");
  p.startView("c");
  const double v[3] = {1, 2, 3};
  testing::internal::CaptureStdout();
  EXPECT_THROW(p.addDrawable(GmshDrawable::EMPTY, 1, kX, kY, kZ, v), int);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error drawable\n");
  p.endView();
  p.closeFile();
  EXPECT_EQ(readFile("c.pos"), "View \"c\" {\n};\n");
}

TEST(GmshProcessor, AFileThatCannotBeCreatedOrWrittenIsReported) {
  TempDir dir;
  GmshProcessor p;
  const double v[3] = {1, 2, 3};
  try {
    p.openFile("no-such-directory/x.pos");
    ADD_FAILURE() << "a file in a missing folder was opened";
  } catch (const std::string &e) {
    EXPECT_NE(e.find("no-such-directory/x.pos"), std::string::npos) << e;
  }
  EXPECT_FALSE(p.isFileOpen());
  p.startView("lost");  // nothing open: nothing happens
  p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, v);
  p.endView();
  EXPECT_NO_THROW(p.closeFile());
  EXPECT_FALSE(viewtest::exists("no-such-directory/x.pos"));

  // A full disk: the writes fail, and closing tells it.
  EXPECT_NE(failureOfALargeView(p, "/dev/full", v).find("/dev/full"), std::string::npos);
  EXPECT_FALSE(p.isFileOpen());
}

// Gmsh refuses "inf" and "nan": such numbers are written as +-1e300 (NaN as
// +1e300), with one warning per file.
TEST(GmshProcessor, NumbersThatAreNotFiniteAreWrittenAsSubstitutes) {
  TempDir dir;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[3] = {inf, -inf, nan};
  const double good[3] = {1, 2, 3};
  const double x[3] = {0, 1, inf};
  GmshProcessor p;
  for (const char *name : {"a.pos", "b.pos"}) {
    testing::internal::CaptureStderr();
    p.openFile(name);
    p.startView("v");
    p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, good);
    p.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, bad);
    p.addDrawable(GmshDrawable::ST, 1, x, kY, kZ, bad);
    p.endView();
    p.closeFile();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning,
              std::string("warning: the view file ") + name +
                  " holds numbers that are not finite; they are written as +-1e+300\n");
    EXPECT_EQ(readFile(name),
              "View \"v\" {\n"
              "ST (0,0,0,1,0,0,0,1,0){1,2,3};\n"
              "ST (0,0,0,1,0,0,0,1,0){1e+300,-1e+300,1e+300};\n"
              "ST (0,0,0,1,0,0,1e+300,1,0){1e+300,-1e+300,1e+300};\n"
              "};\n");
  }
  // The range filter still sees the true values.
  GmshProcessor q;
  q.addFilter(new GmshRangeFilter(0, 10));
  q.openFile("c.pos");
  q.startView("c");
  q.addDrawable(GmshDrawable::ST, 1, kX, kY, kZ, bad);
  q.endView();
  q.closeFile();
  EXPECT_EQ(readFile("c.pos"), "View \"c\" {\n};\n");
}

// Small elements far from the origin: six significant digits would move
// their nodes by a good part of their size (an element 1/64 wide at
// x = 1000 would be drawn 1/100 wide), so their coordinates get the digits
// that keep every node within a thousandth of the element's extent; the
// values keep six digits, and elements that six digits draw faithfully keep
// the usual text. With and without a filter (two writing paths).
TEST(GmshProcessor, CoordinatesKeepSmallElementsFarFromTheOriginInShape) {
  struct Case {
    double offset, size;
    bool sixDigits;
  } cases[] = {
      {0.0, 1.0, true},          {1000.0, 10.0, true},    {0.25, 1.0 / 64, true},
      {1000.0, 1.0, false},
      {1000.0, 1.0 / 64, false}, {1.0e6, 1.0e-3, false}, {-3.0e4, 1.0e-7, false},
  };
  for (const Case &c : cases)
    for (const bool filtered : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.offset << " " << c.size << " " << filtered);
      TempDir dir;
      double x[4], y[4], z[4];
      for (int i = 0; i < 4; ++i) {
        x[i] = c.offset + c.size * kX[i] / 3.0;
        y[i] = 0.5 + c.size * kY[i];
        z[i] = c.offset + c.size * kZ[i];
      }
      const double v[4] = {1.0 / 3.0, 2.0, 3.0, 4.0};
      GmshProcessor p;
      if (filtered) p.addFilter(new GmshRangeFilter(0.0, 10.0));
      p.openFile("f.pos");
      p.startView("v");
      p.addDrawable(GmshDrawable::SS, 1, x, y, z, v);
      p.endView();
      p.closeFile();
      const std::string file = readFile("f.pos");
      const std::size_t open = file.find("SS ("), close = file.find(")", open);
      ASSERT_NE(open, std::string::npos) << file;
      std::istringstream coords(file.substr(open + 4, close - open - 4));
      double worst = 0.0;
      bool sixDigits = true;
      for (int i = 0; i < 4; ++i)
        for (const double exact : {x[i], y[i], z[i]}) {
          std::string item;
          ASSERT_TRUE(std::getline(coords, item, ',')) << file;
          worst = std::max(worst, std::fabs(std::stod(item) - exact));
          char six[32];
          std::snprintf(six, sizeof six, "%g", exact);
          sixDigits = sixDigits && item == six;
        }
      EXPECT_LE(worst, 1.0e-3 * c.size) << file;
      EXPECT_EQ(sixDigits, c.sixDigits) << file;
      EXPECT_NE(file.find("){0.333333,2,3,4};"), std::string::npos) << file;
    }
}

// A triangle handed as its coordinates' text (the text kept for a mesh that
// stands) gives the line of an element handed with its coordinates, for
// every kind a face view writes; non-finite values are still substituted
// and warned of once per file. Without an open file, or with a filter, no
// text is taken.
TEST(GmshProcessor, ATriangleGivenAsItsCoordinatesTextWritesTheElementsLine) {
  TempDir dir;
  const double x[3] = {0.5, 2, -1.25}, y[3] = {0, 1.0 / 3.0, 4}, z[3] = {0, 0, 1e-7};
  const double v[9] = {1.5, 2, 3, 4, 5, 6, 7, 8, 9};
  const double inf = std::numeric_limits<double>::infinity();
  const double bad[3] = {1, -inf, 3};
  struct Case {
    GmshDrawable::gType type;
    int samples;
    const double *values;
    const char *line;
  } cases[] = {
      {GmshDrawable::ST, 1, v, "ST (0.5,0,0,2,0.333333,0,-1.25,4,1e-07){1.5,2,3};\n"},
      {GmshDrawable::ST, 2, v, "ST (0.5,0,0,2,0.333333,0,-1.25,4,1e-07){1.5,2,3,4,5,6};\n"},
      {GmshDrawable::VT, 1, v, "VT (0.5,0,0,2,0.333333,0,-1.25,4,1e-07){1.5,2,3,4,5,6,7,8,9};\n"},
      {GmshDrawable::ST, 1, bad, "ST (0.5,0,0,2,0.333333,0,-1.25,4,1e-07){1,-1e+300,3};\n"},
  };
  GmshProcessor p;
  EXPECT_FALSE(p.takesTriangleText());
  std::string coordinates;
  p.appendTriangleCoordinates(x, y, z, coordinates);
  EXPECT_EQ(coordinates, "0.5,0,0,2,0.333333,0,-1.25,4,1e-07");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    testing::internal::CaptureStderr();
    p.openFile("t.pos");
    ASSERT_TRUE(p.takesTriangleText());
    p.startView("v");
    // Twice from the text, once from the coordinates: three equal lines.
    p.addTriangle(c.type, c.samples, coordinates, c.values);
    p.addTriangle(c.type, c.samples, coordinates, c.values);
    p.addDrawable(c.type, c.samples, x, y, z, c.values);
    p.endView();
    p.closeFile();
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning.empty(), c.values != bad) << warning;
    EXPECT_EQ(readFile("t.pos"),
              std::string("View \"v\" {\n") + c.line + c.line + c.line + "};\n");
  }
  GmshProcessor filtered;
  filtered.addFilter(new GmshRangeFilter(0, 10));
  filtered.openFile("f.pos");
  EXPECT_FALSE(filtered.takesTriangleText());
  filtered.closeFile();
}

// A tetrahedron handed as its coordinates' text gives the line of one handed
// with its coordinates, with one and two samples, also where six digits
// would move a node of a small element far from the origin (seven are
// written there).
TEST(GmshProcessor, ATetrahedronGivenAsItsCoordinatesTextWritesTheElementsLine) {
  TempDir dir;
  const double v[8] = {1.5, -2, 0.25, 4, 5, 6, 7, 8e9};
  struct Case {
    double x[4], y[4], z[4];
    int samples;
    const char *coordinates;
    const char *line;
  } cases[] = {
      {{0, 1, 0, 0}, {0, 0, 1.0 / 3.0, 0}, {0, 0, 0, -2.5}, 1, "0,0,0,1,0,0,0,0.333333,0,0,0,-2.5",
       "SS (0,0,0,1,0,0,0,0.333333,0,0,0,-2.5){1.5,-2,0.25,4};\n"},
      {{0, 1, 0, 0}, {0, 0, 1.0 / 3.0, 0}, {0, 0, 0, -2.5}, 2, "0,0,0,1,0,0,0,0.333333,0,0,0,-2.5",
       "SS (0,0,0,1,0,0,0,0.333333,0,0,0,-2.5){1.5,-2,0.25,4,5,6,7,8e+09};\n"},
      {{1000.001, 1000.002, 1000.001, 1000.001}, {0, 0, 0.001, 0}, {0, 0, 0, 0.001}, 1,
       "1000.001,0,0,1000.002,0,0,1000.001,0.001,0,1000.001,0,0.001",
       "SS (1000.001,0,0,1000.002,0,0,1000.001,0.001,0,1000.001,0,0.001){1.5,-2,0.25,4};\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    GmshProcessor p;
    std::string coordinates;
    p.appendTetrahedronCoordinates(c.x, c.y, c.z, coordinates);
    EXPECT_EQ(coordinates, c.coordinates);
    p.openFile("t.pos");
    ASSERT_TRUE(p.takesTriangleText());
    p.startView("v");
    p.addTetrahedron(c.samples, coordinates, v);
    p.addDrawable(GmshDrawable::SS, c.samples, c.x, c.y, c.z, v);
    p.addTetrahedron(c.samples, coordinates, v);
    p.endView();
    p.closeFile();
    EXPECT_EQ(readFile("t.pos"), std::string("View \"v\" {\n") + c.line + c.line + c.line + "};\n");
  }
}
