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
#include <tuple>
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

// Vertices 1 to 600 on a lattice and two triangles of one id (the sum of
// their vertices' keys) on other vertices, (a, b, x) and (c, d, x) with
// key(a) + key(b) = key(c) + key(d), and a third triangle: faces of one id
// come in a large mesh (some 50 pairs in 100k triangles).
std::string twoFacesOfOneId() {
  const int n = 600;
  std::vector<std::tuple<long long, int, int>> sums;
  for (int a = 1; a <= n; ++a)
    for (int b = a + 1; b <= n; ++b)
      sums.emplace_back(static_cast<long long>(mVertex::quietKeyOf(a)) + mVertex::quietKeyOf(b), a, b);
  std::sort(sums.begin(), sums.end());
  int v[4] = {0, 0, 0, 0};
  for (std::size_t k = 1; k < sums.size() && !v[0]; ++k) {
    const auto [s0, a, b] = sums[k - 1];
    const auto [s1, c, d] = sums[k];
    if (s0 == s1 && a != c && a != d && b != c && b != d) v[0] = a, v[1] = b, v[2] = c, v[3] = d;
  }
  EXPECT_NE(v[0], 0) << "no two pairs of one key sum";
  int x = 1;
  while (std::count(v, v + 4, x)) ++x;
  std::ostringstream t;
  t << "$NOD\n" << n << "\n";
  for (int i = 1; i <= n; ++i) t << i << ' ' << (i % 25) / 24.0 << ' ' << (i / 25) / 24.0 << " 0\n";
  t << "$ENDNOD\n$ELM\n3\n";
  t << "1 2 100 0 3 " << v[0] << ' ' << v[1] << ' ' << x << '\n';
  t << "2 2 100 0 3 " << x + 1 << ' ' << x + 2 << ' ' << x + 26 << '\n';
  t << "3 2 100 0 3 " << v[2] << ' ' << v[3] << ' ' << x << '\n';
  t << "$ENDELM\n";
  return t.str();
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
      {"two faces of one id on other vertices", twoFacesOfOneId(), 1},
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
