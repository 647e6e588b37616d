// The faces of a plain plane mesh file in the order of a walk over the faces
// of its import, read without making the mesh: each face's kind and corners
// are those of the import's walk, face by face, and the runtime's generator
// stands as the import leaves it. Files of any other layout are left to the
// import.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "KORA_MeshFiles.h"
#include "files_helpers.h"
#include "mFace.h"

namespace {

using namespace KORA;
using namespace filestest;

class FilesPlaneFaces : public InTempDir {};

struct Walk {
  std::vector<unsigned char> kinds;
  std::vector<mPoint> corners;
};

// The faces' kinds and corners as a walk over the imported mesh meets them;
// with the number of buckets that held more than one face.
Walk importedWalk(const char* file, int* sharedBuckets) {
  mMesh m(1);
  KORA_Util::Instance()->import(file, &m);
  Walk w;
  int shared = 0, lastBucket = -1;
  const mEntityHashTable& table = m.getEntities().table();
  for (auto it = m.beginall(2); it != m.endall(2); ++it) {
    mEntity* e = *it;
    w.kinds.push_back(static_cast<unsigned char>(e->getType()));
    for (int i = 0; i < e->size(0); ++i) w.corners.push_back(static_cast<mVertex*>(e->get(0, i))->point());
    const int b = table.bucketOf(e);
    if (b == lastBucket) ++shared;
    lastBucket = b;
  }
  *sharedBuckets = shared;
  return w;
}

void expectSameCorners(const std::vector<mPoint>& a, const std::vector<mPoint>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(a[i](c), b[i](c)) << "corner " << i;
}

// An n x n grid of the unit square, triangles on the left half and
// quadrilaterals on the right, with its boundary lines and corner points.
// Vertex ids are permuted and the element records shuffled with the seed
// (0: in the grid's order), so that the file's order is no sorted order.
// With repeatFirst the first vertex record comes again at the section's end.
std::string grid(int n, unsigned seed, const char* lineEnd = "\n", bool repeatFirst = false) {
  const int nv = (n + 1) * (n + 1);
  std::vector<int> id(static_cast<std::size_t>(nv));
  for (int i = 0; i < nv; ++i) id[static_cast<std::size_t>(i)] = i + 1;
  std::mt19937 rng(seed);
  if (seed) std::shuffle(id.begin(), id.end(), rng);
  const auto at = [&](int i, int j) { return id[static_cast<std::size_t>(j * (n + 1) + i)]; };
  std::string text = std::string("$NOD") + lineEnd + std::to_string(nv + (repeatFirst ? 1 : 0)) + lineEnd;
  std::string first;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      char row[96];
      // Coordinates whose digits need every bit of the double.
      std::snprintf(row, sizeof row, "%d %.17g %.17g 0%s", at(i, j), i / double(n), j / double(n) + 1e-3 * i / 7.0,
                    lineEnd);
      text += row;
      if (first.empty()) first = row;
    }
  if (repeatFirst) text += first;
  text += std::string("$ENDNOD") + lineEnd;
  std::vector<std::string> records;
  const auto record = [&](int type, int tag, std::vector<int> v) {
    std::ostringstream r;
    r << type << ' ' << tag << " 1 " << v.size();
    for (int x : v) r << ' ' << x;
    records.push_back(r.str());
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      if (i < n / 2) {
        record(2, 100, {a, b, c});
        record(2, 100, {a, c, d});
      } else {
        record(3, 100, {a, b, c, d});
      }
    }
  for (int i = 0; i < n; ++i) {
    record(1, 1, {at(i, 0), at(i + 1, 0)});
    record(1, 3, {at(i, n), at(i + 1, n)});
  }
  record(15, 5, {at(0, 0)});
  record(15, 6, {at(n, n)});
  if (seed) std::shuffle(records.begin(), records.end(), rng);
  text += std::string("$ELM") + lineEnd + std::to_string(records.size()) + lineEnd;
  for (std::size_t k = 0; k < records.size(); ++k) text += std::to_string(k + 1) + " " + records[k] + lineEnd;
  return text + "$ENDELM" + lineEnd;
}

TEST_F(FilesPlaneFaces, PlainFilesGiveTheFacesOfTheImportsWalkInItsOrder) {
  struct Case {
    const char* what;
    std::string text;
    int sharedBuckets;  // at least, in the walk
  };
  const Case cases[] = {
      {"records in the grid's order", grid(6, 0), 0},
      {"ids permuted, records shuffled", grid(6, 7), 0},
      // Faces that share a bucket come newest first.
      {"a larger grid, faces sharing buckets", grid(40, 11), 10},
      {"line ends CR LF, the first vertex given again at its point, $FIN after the elements",
       grid(5, 3, "\r\n", true) + "\n$FIN\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("s.msh", c.text);
    int shared = 0;
    const Walk imported = importedWalk("s.msh", &shared);
    ASSERT_FALSE(imported.kinds.empty());
    const int afterImport = std::rand();
    Walk read;
    ASSERT_TRUE(readPlaneFacesInWalkOrder("s.msh", read.kinds, read.corners));
    EXPECT_EQ(std::rand(), afterImport);
    EXPECT_EQ(read.kinds, imported.kinds);
    expectSameCorners(read.corners, imported.corners);
    EXPECT_GE(shared, c.sharedBuckets);
  }
}

TEST_F(FilesPlaneFaces, FilesOfOtherLayoutsAreLeftToTheImport) {
  const std::string nodes = "$NOD\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$ENDNOD\n";
  const auto elements = [](const std::string& records, int count) {
    return "$ELM\n" + std::to_string(count) + "\n" + records + "$ENDELM\n";
  };
  const std::string two = "1 2 100 0 3 1 2 3\n2 2 100 0 3 1 3 4\n";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a tetrahedron", nodes + elements(two + "3 4 200 0 4 1 2 3 4\n", 3)},
      {"a second-order triangle", nodes + elements(two + "3 9 100 0 6 1 2 3 4 1 2\n", 3)},
      {"a record with children", nodes + elements("1 2 100 -2 3 1 2 3\n 2 2 100 0 3 1 2 4\n 3 2 100 0 3 2 3 4\n", 3)},
      {"a triangle listed twice", nodes + elements(two + "3 2 101 0 3 2 3 1\n", 3)},
      {"a vertex no record gives", nodes + elements(two + "3 2 100 0 3 1 2 9\n", 3)},
      {"a vertex given twice at two points", "$NOD\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n1 0 0 1\n$ENDNOD\n" +
                                                   elements(two, 2)},
      {"lines alone", nodes + elements("1 1 1 0 2 1 2\n", 1)},
      {"more records than the count", nodes + elements(two, 1)},
      {"another section after the elements", nodes + elements(two, 2) + "$PRL\n0\n$ENDPRL\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + nodes + elements(two, 2)},
      {"no such file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove("s.msh");
    if (!c.text.empty()) writeFile("s.msh", c.text);
    std::vector<unsigned char> kinds{1};
    std::vector<mPoint> corners{mPoint(1, 2, 3)};
    EXPECT_FALSE(readPlaneFacesInWalkOrder("s.msh", kinds, corners));
    EXPECT_TRUE(kinds.empty());
    EXPECT_TRUE(corners.empty());
  }
}

}  // namespace
