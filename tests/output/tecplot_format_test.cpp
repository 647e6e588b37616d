// The Tecplot files of the sensors read as a strict reader of the ASCII
// format reads them: comment lines start with '#'; a TITLE and a VARIABLES
// record; then zones whose record gives the point count (I and J of an
// ordered zone, N and E of a finite-element one). An ordered zone without I
// holds one point, so the rows after it would be taken for records. Every
// row holds one number per variable, written so that a number parser takes
// the whole word. The solution is u = 1 + x + 2y on order-1 cells, so the
// values at the points are known from their coordinates.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LineSensors.h"
#include "PointSensors.h"
#include "TecplotSensor.h"
#include "probe_fixture.h"

using namespace probetest;

namespace {

// Holds one parsed zone. Element corners are the 1-based point numbers written in the file, each
// checked to lie in 1 to the zone's point count.
struct Zone {
  std::map<std::string, std::string> keys;   // upper-case key -> value
  std::vector<std::vector<double>> points;   // one row per point
  std::vector<std::vector<long>> elements;   // finite-element zones
};

struct TecplotFile {
  std::vector<std::string> variables;
  std::vector<Zone> zones;
};

// Succeeds only when strtod uses up the whole word, so "1.5x" and the empty word both fail.
bool isNumber(const std::string &word, double &value) {
  char *end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}

// The words of the records and rows, comment and empty lines left out.
std::vector<std::vector<std::string>> dataLines(const std::string &text) {
  // Each line that is kept has at least one word, because lines that are blank or start with '#'
  // are skipped, so callers can read [0].
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    lines.push_back({});
    // ZONE, TITLE and VARIABLES records stay whole as one word from their first non-blank
    // character, because their quoted text may hold spaces. The match is case-sensitive, so a
    // lower-case "zone" line is split into words like a data row.
    if (line.compare(first, 4, "ZONE") == 0 || line.compare(first, 5, "TITLE") == 0 ||
        line.compare(first, 9, "VARIABLES") == 0) {
      lines.back().push_back(line.substr(first));
      continue;
    }
    std::istringstream words(line);
    std::string w;
    while (words >> w) lines.back().push_back(w);
  }
  return lines;
}

// Key=value pairs of a zone record ("ZONE T=\" t= 1 \", F=POINT, I=3").
std::map<std::string, std::string> zoneKeys(const std::string &record) {
  std::map<std::string, std::string> keys;
  // Starts past "ZONE". For `ZONE T=" t= 1 ", F=POINT, I=3` this gives T -> " t= 1 ", F -> POINT
  // and I -> 3. The '=' inside the quotes starts no new key, because `at` jumps past the closing
  // quote.
  std::size_t at = 4;
  while (at < record.size()) {
    while (at < record.size() && (record[at] == ' ' || record[at] == ',')) ++at;
    const std::size_t eq = record.find('=', at);
    // Text after the last '=' is ignored.
    if (eq == std::string::npos) break;
    std::string key = record.substr(at, eq - at);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    std::size_t v = eq + 1;
    while (v < record.size() && record[v] == ' ') ++v;
    std::string value;
    if (v < record.size() && record[v] == '"') {
      const std::size_t close = record.find('"', v + 1);
      if (close == std::string::npos) throw std::runtime_error("unclosed text in " + record);
      value = record.substr(v + 1, close - v - 1);
      at = close + 1;
    } else {
      const std::size_t end = record.find_first_of(", ", v);
      value = record.substr(v, end == std::string::npos ? std::string::npos : end - v);
      at = end == std::string::npos ? record.size() : end;
    }
    // If a key repeats, the last value wins.
    keys[key] = value;
  }
  return keys;
}

// A missing key gives `otherwise`. A present value must be a whole number of at least 1, so I=0 or
// I=2.5 throws.
long count(const std::map<std::string, std::string> &keys, const char *key, long otherwise) {
  const auto it = keys.find(key);
  if (it == keys.end()) return otherwise;
  double v = 0;
  if (!isNumber(it->second, v) || v != static_cast<long>(v) || v < 1)
    throw std::runtime_error(std::string("bad count ") + key + "=" + it->second);
  return static_cast<long>(v);
}

TecplotFile readTecplot(const std::string &path) {
  const std::vector<std::vector<std::string>> lines = dataLines(readFile(path));
  TecplotFile file;
  std::size_t at = 0;
  // TITLE is optional and VARIABLES is required. Both are matched only at the start of the record.
  if (at < lines.size() && lines[at][0].rfind("TITLE", 0) == 0) ++at;
  if (at >= lines.size() || lines[at][0].rfind("VARIABLES", 0) != 0)
    throw std::runtime_error("no VARIABLES record");
  {
    const std::string &v = lines[at][0];
    // Each pair of quotes gives one name. After a name the search resumes past its closing quote,
    // so `VARIABLES = "X", "Y", "u"` yields X, Y, u.
    for (std::size_t q = v.find('"'); q != std::string::npos; q = v.find('"', q + 1)) {
      const std::size_t close = v.find('"', q + 1);
      if (close == std::string::npos) throw std::runtime_error("unclosed variable name");
      file.variables.push_back(v.substr(q + 1, close - q - 1));
      q = close;
    }
    ++at;
  }
  // Every point row must hold exactly this many words. With no quoted names this is 0, and any
  // point row then fails.
  const std::size_t nvars = file.variables.size();
  while (at < lines.size()) {
    if (lines[at][0].rfind("ZONE", 0) != 0)
      throw std::runtime_error("a record that is no zone: " + lines[at][0]);
    Zone z;
    z.keys = zoneKeys(lines[at][0]);
    ++at;
    // A zone without F is point-packed. Only POINT and FEPOINT are accepted.
    const std::string f = z.keys.count("F") ? z.keys["F"] : "POINT";
    const bool fe = f == "FEPOINT";
    if (!fe && f != "POINT") throw std::runtime_error("data packing " + f);
    const long points = fe ? count(z.keys, "N", 0) : count(z.keys, "I", 1) * count(z.keys, "J", 1) * count(z.keys, "K", 1);
    for (long p = 0; p < points; ++p, ++at) {
      if (at >= lines.size()) throw std::runtime_error("the zone ends before its points");
      if (lines[at].size() != nvars)
        throw std::runtime_error("a row of " + std::to_string(lines[at].size()) + " words for " +
                                 std::to_string(nvars) + " variables");
      z.points.push_back({});
      for (const std::string &w : lines[at]) {
        double v = 0;
        if (!isNumber(w, v)) throw std::runtime_error("not a number: " + w);
        z.points.back().push_back(v);
      }
    }
    if (fe) {
      // A missing ET reads as empty text, which gives 0 corners and throws.
      const std::string et = z.keys["ET"];
      const std::size_t corners = et == "TRIANGLE" ? 3 : et == "QUADRILATERAL" ? 4 : 0;
      if (corners == 0) throw std::runtime_error("element type " + et);
      // A zone without E lists no elements. Each element line must list exactly the corner count
      // of ET.
      for (long e = count(z.keys, "E", 0); e > 0; --e, ++at) {
        if (at >= lines.size() || lines[at].size() != corners)
          throw std::runtime_error("an element line that does not list its corners");
        z.elements.push_back({});
        for (const std::string &w : lines[at]) {
          double v = 0;
          if (!isNumber(w, v) || v != static_cast<long>(v) || v < 1 || v > points)
            throw std::runtime_error("corner " + w + " of " + std::to_string(points) + " nodes");
          z.elements.back().push_back(static_cast<long>(v));
        }
      }
    }
    file.zones.push_back(std::move(z));
  }
  return file;
}

// Returns -1 for an absent name. expectLinearValues asserts against that before indexing the rows.
int column(const TecplotFile &f, const std::string &name) {
  for (std::size_t i = 0; i < f.variables.size(); ++i)
    if (f.variables[i] == name) return static_cast<int>(i);
  return -1;
}

// Every point of every zone carries u = 1 + x + 2y.
void expectLinearValues(const TecplotFile &f) {
  // Only the X, Y and u columns are checked; any other columns are ignored.
  const int x = column(f, "X"), y = column(f, "Y"), u = column(f, "u");
  ASSERT_GE(x, 0);
  ASSERT_GE(y, 0);
  ASSERT_GE(u, 0);
  for (const Zone &z : f.zones)
    for (const std::vector<double> &p : z.points)
      EXPECT_NEAR(p[u], 1.0 + p[x] + 2.0 * p[y], 1e-5) << "at (" << p[x] << ", " << p[y] << ")";
}

}  // namespace

// Each sensor is evaluated twice, at times 0 and 0.5, and every evaluation must add one zone to
// the same file.
TEST(TecplotFormat, EveryZoneHoldsThePointsItsRecordCounts) {
  struct Case {
    const char *what;
    std::function<mMesh *()> mesh;
    std::function<DGSensor *()> sensor;
    // The finite-element counts match one point per element corner: 8 triangles x 3 = 24, 4
    // quadrilaterals x 4 = 16, and one quadrilateral plus one triangle = 4 + 3 = 7.
    std::size_t points;    // per zone
    std::size_t elements;  // per zone (finite-element zones)
  } cases[] = {
      {"line of 5 points", [] { return square(); },
       [] { return new DGLineSensorTecplot("line.plt", mPoint(0.1, 0.2), mPoint(0.9, 0.6), 5, 0.5, "l"); }, 5, 0},
      {"line of 1 point", [] { return square(); },
       [] { return new DGLineSensorTecplot("one.plt", mPoint(0.3, 0.3), mPoint(0.9, 0.6), 1, 0.5, "o"); }, 1, 0},
      {"grid of 3 x 2 points", [] { return square(); },
       [] {
         return new DGQuadrangleSensorTecplot("grid.plt", mPoint(0.1, 0.1), mPoint(0.9, 0.1), mPoint(0.9, 0.8),
                                              mPoint(0.1, 0.8), 3, 2, 0.5, "g");
       },
       6, 0},
      {"triangles", [] { return grid(2, false); }, [] { return new DGTecplotmesh("tri.plt", 0.5); }, 24, 8},
      {"quadrilaterals", [] { return grid(2, true); }, [] { return new DGTecplotmesh("quad.plt", 0.5); }, 16, 4},
      {"mixed", [] { return faces({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}}, {{0, 1, 2, 3}, {1, 4, 2}}); },
       [] { return new DGTecplotmesh("mixed.plt", 0.5); }, 7, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The scene supplies order-1 cells with the linear field, so expectLinearValues can check
    // every written point.
    Scene scene(c.mesh(), 1, linearField());
    DGSensor *s = c.sensor();
    s->eval(&scene.analysis, 2, 0, 0.0);
    // The shared time is set to match the second evaluation. It is reset afterwards so the next
    // case starts again from 0.
    Scene::param().state.t = 0.5;
    s->eval(&scene.analysis, 2, 1, 0.5);
    Scene::param().state.t = 0.0;
    TecplotFile f;
    // If parsing throws, the whole file text is printed to show the faulty record.
    ASSERT_NO_THROW(f = readTecplot(s->getName())) << readFile(s->getName());
    // Two zones must appear, one for each evaluation.
    ASSERT_EQ(f.zones.size(), 2u) << readFile(s->getName());
    for (const Zone &z : f.zones) {
      EXPECT_EQ(z.points.size(), c.points);
      EXPECT_EQ(z.elements.size(), c.elements);
    }
    expectLinearValues(f);
    delete s;
  }
}

// ParaView's own Tecplot reader opens each kind of file without an error:
// the grid and the finite-element zones with every point and cell. Skipped
// where ParaView is not installed.
TEST(TecplotFormat, ParaViewReadsTheFilesWithoutErrors) {
  // A non-zero status from the shell means pvpython could not run, and the test is then skipped.
  if (std::system("pvpython --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pvpython (ParaView) is not installed";
  TempDir dir;
  Scene scene(grid(2, false), 1, linearField());
  DGLineSensorTecplot line("line.plt", mPoint(0.1, 0.2), mPoint(0.9, 0.6), 5, 0.5, "l");
  DGQuadrangleSensorTecplot quad("grid.plt", mPoint(0.1, 0.1), mPoint(0.9, 0.1), mPoint(0.9, 0.8),
                                 mPoint(0.1, 0.8), 3, 2, 0.5, "g");
  DGTecplotmesh mesh("mesh.plt", 0.5);
  // Two evaluations per sensor, as in the test above, give two zones in each file.
  for (DGSensor *s : std::initializer_list<DGSensor *>{&line, &quad, &mesh}) {
    s->eval(&scene.analysis, 2, 0, 0.0);
    s->eval(&scene.analysis, 2, 1, 0.5);
  }
  // For each file the script prints one line per block with its point and cell counts, then a
  // final "read" line. The test matches that text in the log.
  std::ofstream("load.py") << "from paraview.simple import *\n"
                              "from paraview import servermanager\n"
                              "for name in ('line.plt', 'grid.plt', 'mesh.plt'):\n"
                              "    r = TecplotReader(FileNames=[name])\n"
                              "    r.UpdatePipeline()\n"
                              "    d = servermanager.Fetch(r)\n"
                              "    for k in range(d.GetNumberOfBlocks()):\n"
                              "        b = d.GetBlock(k)\n"
                              "        print(name, 'block', b.GetNumberOfPoints(), b.GetNumberOfCells())\n"
                              "    print(name, 'read')\n";
  // A non-zero exit status fails the test and prints the log.
  ASSERT_EQ(std::system("pvpython load.py > load.log 2>&1"), 0) << readFile("load.log");
  const std::string log = readFile("load.log");
  // Any "ERR" anywhere in the reader's output fails the test.
  EXPECT_EQ(log.find("ERR"), std::string::npos) << log;
  EXPECT_NE(log.find("line.plt read\n"), std::string::npos) << log;
  // Two zones of 3 x 2 points (2 cells); two of 8 triangles by their corners.
  EXPECT_NE(log.find("grid.plt block 6 2\ngrid.plt block 6 2\ngrid.plt read\n"), std::string::npos) << log;
  // The mesh file must come out as two blocks of 24 points and 8 cells, one block per zone.
  EXPECT_NE(log.find("mesh.plt block 24 8\nmesh.plt block 24 8\nmesh.plt read\n"), std::string::npos) << log;
}
