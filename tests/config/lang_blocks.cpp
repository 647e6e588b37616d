// "Group" and "Sensor" blocks: tag sets of model entities and the checks of
// a sensor statement.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang_helpers.h"

namespace {

using langtest::parse;

const Group *group(const char *name) {
  for (int i = 0; i < List_Nbr(Problem_S.Groups); i++) {
    auto *g = static_cast<Group *>(List_Pointer_NoChange(Problem_S.Groups, i));
    if (std::string(g->Name) == name) return g;
  }
  ADD_FAILURE() << "no group " << name;
  return nullptr;
}

std::vector<int> tags(const Group *g) {
  std::vector<int> v(List_Nbr(g->Tags));
  for (int i = 0; i < List_Nbr(g->Tags); i++) List_Read(g->Tags, i, &v[i]);
  return v;
}

TEST(LangGroups, TagSetsOfModelEntities) {
  struct {
    const char *selection;
    int kind;
    std::vector<int> tags;
  } cases[] = {
      {"Region[{1:4, -2}]", 3, {1, 3, 4}},
      {"Region[{3, 1, 1}]", 3, {3, 1, 1}},
      {"Region[{5, 1, -9}]", 3, {1, 5}},  // a removal sorts the list
      {"Face[10:1:-3]", 2, {10, 7, 4, 1}},
      {"Surface[1:5:2]", 2, {1, 3, 5}},
      {"Edge[7]", 1, {7}},
      {"Vertex[5:3]", 0, {5, 4, 3}},
      {"Region[{}]", 3, {}},
      {"Region[{1 2 3}]", 3, {1, 2, 3}},
      {"Region[{, 1, 2}]", 3, {1, 2}},
      {"Region[1:n]", 3, {1, 2, 3}},
      {"Region[@ 4, 2 @]", 3, {4, 2}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.selection);
    auto r = parse(std::string("n = 3; Group { g = ") + c.selection + "; }");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    const Group *g = group("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->EntityKind, c.kind);
    ASSERT_NE(g->Tags, nullptr);
    EXPECT_EQ(tags(g), c.tags);
  }
  auto r = parse("Group { all = Vertex[All]; e = Edge[2]; same = [4]; c = 5; e = Region[3]; }");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(group("all")->Tags, nullptr);
  EXPECT_EQ(group("same")->EntityKind, 1);  // the previous selection's kind
  EXPECT_EQ(langtest::number("c"), 5);       // a constant inside the block
  EXPECT_EQ(List_Nbr(Problem_S.Groups), 3);  // e was replaced in place
  EXPECT_EQ(group("e")->EntityKind, 3);
  EXPECT_EQ(group("e")->Index, 1);
  // A fresh parse knows none of the earlier names: "e" is new again.
  r = parse("Group { e = Edge[1]; e = Face[2]; }");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(List_Nbr(Problem_S.Groups), 1);
  EXPECT_EQ(group("e")->Index, 0);
  EXPECT_EQ(tags(group("e")), (std::vector<int>{2}));
}

TEST(LangGroups, ErrorsInTagSets) {
  auto r = parse("Group { f = Face[1:10:-3]; k = Frame[2]; }");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Error ('test.par' line 0): Wrong increment in '1 : 10 : -3'\n"
            "Error ('test.par' line 0): Not a Name for a group of model entities: Frame\n\n");
  EXPECT_EQ(tags(group("f")), (std::vector<int>{1}));
  EXPECT_EQ(group("k")->EntityKind, 2);  // keeps the previous kind
  for (const char *bad : {"Group { g = Region[]; }", "Group { g = Region[n:5]; }",
                          "Group { g = Region[1.0:5]; }", "Group { g = Region[{1,,2}]; }"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse(std::string("n = 1;") + bad).status, 1);
  }
}

TEST(LangSensors, BlockChecksAndTheirMessages) {
  struct {
    const char *block;
    const char *report;
  } cases[] = {
      {"Type = \"Gmsh\"; Quantity = \"q\"; SampleRate = 0.1;", "Missing Gmsh Sensor Name\n"},
      {"Type = \"Gmsh\"; Name = \"\"; Quantity = \"q\"; SampleRate = 0.1;", "Empty Gmsh Sensor Name\n"},
      {"Type = \"Point\"; Name = \"\"; Quantity = \"q\"; SampleRate = 1; Point = (0, 0, 0);",
       "Empty Gmsh Sensor Name\n"},
      {"Type = \"Gmsh\"; Name = \"n\"; SampleRate = 0.1;", "Missing Gmsh Sensor Quantity\n"},
      {"Type = \"Gmsh\"; Name = \"n\"; Quantity = \"q\";", "Missing Gmsh Sensor Sample Rate\n"},
      {"Type = \"Ensight\"; Name = \"n\"; Quantity = \"q\";", "Missing Ensight Sensor Sample Rate\n"},
      // Given, but below 0: it was reported as missing.
      {"Type = \"Point\"; Name = \"n\"; Quantity = \"q\"; SampleRate = -0.5; Point = (0, 0, 0);",
       "Sensor n: the sample rate -0.5 is below 0 (it is the time between two samples)\n"},
      {"Type = \"Line\"; Quantity = \"q\"; SampleRate = 1; Point = (0, 0, 0); Point = (1, 0, 0);",
       "Missing Gmsh Sensor Name\n"},
      {"Type = \"Line\"; Name = \"n\"; Quantity = \"q\"; SampleRate = 1; Point = (0, 0, 0);",
       "2 points required for a line sensor\n"},
      {"Type = \"Point\"; Name = \"n\"; Quantity = \"q\"; SampleRate = 1;",
       "1 points required for a point sensor\n"},
      {"Type = \"Plot\"; Name = \"n\";", "Not a Valid Name for a sensor Type : Plot\n"},
      // A type in another case, and none at all in the file's first block,
      // were an unknown or a blank type, with no hint.
      {"Type = \"gmsh\"; Name = \"n\";",
       "Not a Valid Name for a sensor Type : gmsh (names are case-sensitive: Gmsh)\n"},
      {"Type = \"ENSIGHT\"; Name = \"n\";",
       "Not a Valid Name for a sensor Type : ENSIGHT (names are case-sensitive: Ensight)\n"},
      {"Name = \"n\"; Quantity = \"q\"; SampleRate = 1;",
       "Missing Sensor Type (\"Gmsh\", \"Line\", \"Point\" or \"Ensight\")\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.block);
    auto r = parse(std::string("Sensor {\n") + c.block + "\n}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Error ('test.par' line 2): ") + c.report + "\n");
  }
}

// An item named in another case, or given a value of the wrong kind, was
// "Not a Valid Name for a sensor: SampleRate" (a name the block knows), with
// no hint of the fault; the block is still refused.
TEST(LangSensors, AnItemOfTheWrongKindOrCaseSaysWhatItTakes) {
  struct {
    const char *item;
    const char *report;
  } cases[] = {
      {"SampleRate = \"0.1\";", "Sensor item SampleRate takes a number, not a text"},
      {"NbSamples = \"5\";", "Sensor item NbSamples takes a number, not a text"},
      {"Point = \"0\";", "Sensor item Point takes a point (x, y, z)"},
      {"Point = 3;", "Sensor item Point takes a point (x, y, z)"},
      {"Name = 3;", "Sensor item Name takes a text between double quotes"},
      {"Type = 1;", "Sensor item Type takes a text between double quotes"},
      {"samplerate = 0.1;", "Not a Valid Name for a sensor: samplerate (names are case-sensitive: SampleRate)"},
      {"NAME = \"n\";", "Not a Valid Name for a sensor: NAME (names are case-sensitive: Name)"},
      {"Rate = 0.1;", "Not a Valid Name for a sensor: Rate"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.item);
    auto r = parse(std::string("Sensor { Type = \"Gmsh\"; Name = \"n\"; Quantity = \"q\"; SampleRate = 1;\n") +
                   c.item + "\n}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(std::string("Error ('test.par' line 1): ") + c.report + "\n\n", 0), 0u) << r.out;
  }
}

TEST(LangSensors, ItemsAndStatementState) {
  auto r = parse(
      "Sensor { Type = \"Point\"; Name = \"p\"; Quantity = \"q\"; SampleRate = 0;\n"
      "  Colour = \"red\"; Size = 2; Corner = (1, 2, 3); Point = (1, 2, 3); NbSamples = (2.9); }\n"
      "Sensor { Name = \"p2\"; Quantity = \"q\"; SampleRate = 1; }\n");
  EXPECT_EQ(r.status, 0);
  // A rate of exactly 0 passes (without a sensor creator the block is
  // reported); the second block takes the first one's type and has no point
  // of its own.
  EXPECT_EQ(r.out,
            "Error ('test.par' line 1): Not a Valid Name for a sensor: Colour\n\n"
            "Error ('test.par' line 1): Not a Valid Name for a sensor: Size\n\n"
            "Error ('test.par' line 1): Syntax error\n\n"
            "Error ('test.par' line 1): Sensor p of type Point could not be created\n\n"
            "Error ('test.par' line 2): 1 points required for a point sensor\n\n");
}

TEST(LangSensors, AThirteenthPointIsRefused) {
  std::string block = "Sensor { Type = \"Line\"; Name = \"l\"; Quantity = \"q\"; SampleRate = 1;\n";
  for (int i = 0; i < 13; i++) block += "Point = (" + std::to_string(i) + ", 0, 0);";
  block += "\n}";
  auto r = parse(block);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Error ('test.par' line 1): Too many points in a sensor (at most 12)\n\n"
            "Error ('test.par' line 2): 2 points required for a line sensor\n\n");
}

}  // namespace

namespace {

std::vector<SensorRequest> created;
bool recordSensor(const SensorRequest &r) {
  created.push_back(r);
  return true;
}

TEST(LangSensors, ACheckedBlockIsHandedToTheSensorCreator) {
  created.clear();
  Input_CreateSensor = recordSensor;
  auto r = parse(
      "Sensor { Type = \"Line\"; Name = \"cut\"; Quantity = \"rho\"; SampleRate = 0.5;\n"
      "  NbSamples = 2.9; Point = (0, 0, 0); Point = (1, 2, 3); }\n"
      "Sensor { Type = \"Gmsh\"; Name = \"view\"; Quantity = \"rho\"; }\n");
  Input_CreateSensor = nullptr;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "adding a sensor cut rho Line  5.00000E-01\n"
            "Error ('test.par' line 2): Missing Gmsh Sensor Sample Rate\n\n");
  ASSERT_EQ(created.size(), 1u);  // a reported block creates nothing
  const SensorRequest &s = created[0];
  EXPECT_EQ(s.type, "Line");
  EXPECT_EQ(s.nbSamples, 2);
  EXPECT_EQ(s.numPoint, 2);
  EXPECT_EQ(s.points[1](0), 1);
  EXPECT_EQ(s.points[1](2), 3);
}

// A sensor takes its function when its block is read. A quantity that the
// file defines only below the block left the sensor writing the law's own
// fields in place of the function, without a word; it is now told once the
// file is read, with the block's line. A quantity defined above, or named
// by no function at all (the law's fields asked for), is not.
TEST(LangSensors, AQuantityDefinedBelowItsSensorIsTold) {
  const std::string sensor = "Sensor { Type = \"Point\"; Name = \"p.dat\"; Quantity = \"q\"; SampleRate = 1;\n"
                             "  Point = (0, 0, 0); }\n";
  const std::string added = "adding a sensor p.dat q Point  1.00000E+00\n";
  const std::string told =
      "Warning ('test.par' line 2): the sensor p.dat asks for the quantity q, which the file defines only after "
      "the sensor's block: the sensor writes the law's own fields (define q above the block to write it)\n";
  const struct {
    const char *what;
    std::string file, out;
  } cases[] = {
      {"defined below", "x = 1;\n" + sensor + "Function { q[] = 2; }\n", added + told},
      {"defined below, piece-wise, in a second block",
       "Function { r[] = 1; }\n" + sensor + "Function { q[Region[1]] = 2; }\n", added + told},
      {"defined above", "Function { q[] = 2; }\n" + sensor, added},
      {"no function of the name", "x = 1;\n" + sensor + "Function { r[] = 2; }\n", added},
      // Function[q] gives q's formula another name: the sensor of q wrote
      // the law's own fields without a word.
      {"renamed above", "Function { q[] = 2;\n h[] = Function[q]; }\n" + sensor,
       added +
           "Warning ('test.par' line 3): the sensor p.dat asks for the quantity q, whose formula took another "
           "name through Function[q] on line 1: the sensor writes the law's own fields (ask for the function "
           "by its new name)\n"},
      {"renamed, then defined anew", "Function { q[] = 2; h[] = Function[q]; q[] = 3; }\n" + sensor, added},
  };
  Input_CreateSensor = recordSensor;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse(c.file);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  Input_CreateSensor = nullptr;
}

// A line sensor's count of points: 0 or fewer wrote empty samples, and a
// count past the int range (1e12) ran without end; both are refused.
TEST(LangSensors, LineSamplesOutsideTheirRangeAreRefused) {
  const std::string head =
      "Sensor {\nType = \"Line\"; Name = \"l\"; Quantity = \"q\"; SampleRate = 1;\n"
      "Point = (0, 0, 0); Point = (1, 0, 0); NbSamples = ";
  struct {
    const char *count;
    const char *shown;
  } refused[] = {{"0", "0"}, {"-5", "-5"}, {"0.5", "0.5"}, {"1e12", "1000000000000"},
                 {"1000001", "1000001"}, {"-1e300", "-1e+300"}};
  for (auto &c : refused) {
    SCOPED_TRACE(c.count);
    auto r = parse(head + c.count + ";\n}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Error ('test.par' line 3): Line sensor l: NbSamples is ") +
                         c.shown + "; it takes 1 to 1000000 points\n\n");
  }
  created.clear();
  Input_CreateSensor = recordSensor;
  for (const char *count : {"1", "1000000"}) {
    SCOPED_TRACE(count);
    auto r = parse(head + count + ";\n}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("adding a sensor l q Line  1.00000E+00\n"));
  }
  Input_CreateSensor = nullptr;
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].nbSamples, 1);
  EXPECT_EQ(created[1].nbSamples, 1000000);
}

// A point with a coordinate that is not a finite number lies in no cell: its
// sensor wrote "nan" rows and the run ended as a success. It is refused at
// its item, and its block creates no sensor.
TEST(LangSensors, PointsThatAreNotFiniteAreRefused) {
  created.clear();
  Input_CreateSensor = recordSensor;
  struct {
    const char *block;
    const char *shown;
  } cases[] = {
      {"Type = \"Point\"; Name = \"p\"; Quantity = \"q\"; SampleRate = 1;\n"
       "Point = (1/0, 0, 0);",
       "(inf, 0, 0)"},
      {"Type = \"Line\"; Name = \"l\"; Quantity = \"q\"; SampleRate = 1;\n"
       "Point = (0, 0, 0); Point = (1, -1e300 * 1e300, 0);",
       "(1, -inf, 0)"},
      {"Type = \"Point\"; Name = \"p\"; Quantity = \"q\"; SampleRate = 1;\n"
       "Point = (0, 0, Sqrt[-1] * 0);",
       nullptr},  // a NaN, whatever its sign is printed as
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.block);
    auto r = parse(std::string("Sensor {\n") + c.block + "\n}");
    EXPECT_EQ(r.status, 0);
    const std::string head = "Error ('test.par' line 2): Sensor point (";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    if (c.shown)
      EXPECT_EQ(r.out, std::string("Error ('test.par' line 2): Sensor point ") + c.shown +
                           " is not a finite point\n\n");
    else
      EXPECT_NE(r.out.find("nan) is not a finite point\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("adding a sensor"), std::string::npos);
  }
  // The next block starts afresh.
  auto r = parse(
      "Sensor { Type = \"Point\"; Name = \"p\"; Quantity = \"q\"; SampleRate = 1;\n"
      "Point = (0/0, 0, 0); }\n"
      "Sensor { Type = \"Point\"; Name = \"p\"; Quantity = \"q\"; SampleRate = 1;\n"
      "Point = (0.5, 0.25, 0); }\n");
  Input_CreateSensor = nullptr;
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("adding a sensor p q Point  1.00000E+00\n"), std::string::npos) << r.out;
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].numPoint, 1);
  EXPECT_EQ(created[0].points[0](0), 0.5);
  EXPECT_EQ(created[0].points[0](1), 0.25);
}

}  // namespace
