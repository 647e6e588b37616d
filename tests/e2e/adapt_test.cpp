// Solution-driven adaptation in whole runs: the shock tube with hierarchical
// refinement (messages, snapshots, degrees of freedom, conservation, refined
// cells at the shock), the restart after an adaptation, order adaptation, a
// cube of tetrahedra, the views and snapshots of an adapted run, the mirror
// symmetry of an adapted run about a diagonal, and the settings refused
// before the run begins.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "KORA_Util.h"
#include "e2e_support.h"
#include "mEntity.h"
#include "mMesh.h"
#include "mVertex.h"

namespace {

using namespace e2e;

const char *kTube = "t.msh -problem 16 -subproblem 0 -limiter 1";
// Speed of the shock of this tube (states (1, 0, 1) and (0.125, 0, 0.1),
// gamma 1.4), from the exact Riemann solution.
constexpr double kShockSpeed = 1.7521557;

std::string tubeMesh() { return readFile(std::string(DG_EXAMPLES) + "/shock-tube/t.msh"); }

// The time column of a progress line.
double timeOf(const std::string &line) { return std::atof(words(line)[6].c_str()); }

// What a recovery file holds of the solution: the integral of every field
// over the cells (each cell's first coefficient times its measure) and the
// polynomial order of each cell record, keyed by its vertex ids.
struct Recovery {
  std::vector<double> total;
  int cells = 0;
  std::map<int, int> orders;  // order -> number of cells
};

// The cell records of a recovery file: each cell's element type (2
// triangle, 3 quadrilateral, 4 tetrahedron), corners, order and the first
// coefficient of each of its nbFields fields.
struct CellRecord {
  int type = 0, order = 0;
  std::vector<std::array<double, 3>> corners;
  std::vector<double> first;
  // Per field, the coefficients of u and v on a quadrilateral (its Legendre
  // products 1 and 2): a non-affine one's integral needs them.
  std::vector<std::array<double, 2>> linear;
};

std::vector<CellRecord> readCellRecords(const std::string &text, int nbFields) {
  std::vector<CellRecord> cells;
  std::istringstream in(text);
  std::string line;
  std::map<long, std::array<double, 3>> xyz;
  while (std::getline(in, line) && line != "$NOE" && line != "$NOD") {
  }
  int nv = 0;
  in >> nv;
  for (int i = 0; i < nv; ++i) {
    long id;
    double x, y, z;
    in >> id >> x >> y >> z;
    xyz[id] = {x, y, z};
  }
  while (std::getline(in, line) && line != "$FIN$") {
  }
  in >> std::ws;
  if (in.peek() == '$') std::getline(in, line);  // the vertex-id record
  int dim = 0, N = 0, M = 0;
  in >> dim >> N >> M;
  for (int c = 0; c < N && in; ++c) {
    CellRecord r;
    in >> r.type;
    const int corners = r.type == 2 ? 3 : 4;
    for (int k = 0; k < corners; ++k) {
      long id;
      in >> id;
      r.corners.push_back(xyz[id]);
    }
    in >> r.order;
    const int p = r.order;
    const int n = r.type == 2 ? (p + 1) * (p + 2) / 2
                  : r.type == 3 ? (p + 1) * (p + 1)
                                : (p + 1) * (p + 2) * (p + 3) / 6;
    for (int f = 0; f < nbFields; ++f)
      for (int j = 0; j < n; ++j) {
        double v;
        in >> v;
        if (j == 0) r.first.push_back(v);
        if (j == 0) r.linear.push_back({0.0, 0.0});
        if (r.type == 3 && (j == 1 || j == 2)) r.linear.back()[j - 1] = v;
      }
    if (in) cells.push_back(std::move(r));
  }
  return cells;
}

Recovery readRecovery(const std::string &text, int nbFields) {
  Recovery r;
  r.total.assign(nbFields, 0.0);
  for (const CellRecord &c : readCellRecords(text, nbFields)) {
    const auto &p = c.corners;
    if (c.type == 3) {
      // A plane quadrilateral mapped from [-1, 1]^2 by its corners has the
      // Jacobian a + b u + c v: the integral of the field is 4 a c0 +
      // 4/3 (b cu + c cv), the Legendre products above degree 1 adding none.
      auto jacobian = [&](double u, double v) {
        const double ru[4] = {-1, 1, 1, -1}, rv[4] = {-1, -1, 1, 1};
        double xu = 0, yu = 0, xv = 0, yv = 0;
        for (int k = 0; k < 4; ++k) {
          const double du = ru[k] * (1 + rv[k] * v) / 4, dv = rv[k] * (1 + ru[k] * u) / 4;
          xu += du * p[k][0], yu += du * p[k][1], xv += dv * p[k][0], yv += dv * p[k][1];
        }
        return xu * yv - xv * yu;
      };
      const double a = jacobian(0, 0), b = (jacobian(1, 0) - jacobian(-1, 0)) / 2,
                   cv = (jacobian(0, 1) - jacobian(0, -1)) / 2, sign = a > 0 ? 1.0 : -1.0;
      for (int f = 0; f < nbFields; ++f)
        r.total[f] += sign * (4 * a * c.first[f] + 4.0 / 3.0 * (b * c.linear[f][0] + cv * c.linear[f][1]));
      ++r.cells;
      ++r.orders[c.order];
      continue;
    }
    auto d = [&](int a, int i) { return p[a][i] - p[0][i]; };
    const double measure =
        c.type == 2 ? 0.5 * std::fabs(d(1, 0) * d(2, 1) - d(1, 1) * d(2, 0))
                    : std::fabs(d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) -
                                d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
                                d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0))) /
                          6.0;  // triangles or tetrahedra
    for (int f = 0; f < nbFields; ++f) r.total[f] += c.first[f] * measure;
    ++r.cells;
    ++r.orders[c.order];
  }
  return r;
}

// Leaves of a snapshot read back by the mesh reader, with their refinement
// levels and centroids (x only).
struct Leaf {
  int level;
  double x;
};

std::vector<Leaf> readSnapshot(const std::string &path, int dim) {
  KORA::mMesh mesh(1);
  KORA::KORA_Util::Instance()->import(path.c_str(), &mesh);
  std::vector<Leaf> leaves;
  for (auto it = mesh.begin(dim); it != mesh.end(dim); ++it) {
    KORA::mEntity *e = *it;
    double x = 0.0;
    const int nv = e->size(0);
    for (int i = 0; i < nv; ++i) x += static_cast<KORA::mVertex *>(e->get(0, i))->point().x();
    leaves.push_back({mesh.getRefinementLevel(e), x / nv});
  }
  return leaves;
}

class AdaptedShockTube : public ::testing::Test {
protected:
  static constexpr const char *kOptions = " -href 2 -hrefdt 0.005 -tend 0.03";
  void SetUp() override {
    writeFile(dir / "t.msh", tubeMesh());
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
    r = runProgram(dir.path(), std::string(kTube) + kOptions);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    progress = progressLines(r.out);
    ASSERT_GT(progress.size(), 30u);
  }
  ScratchDir dir;
  Result r;
  std::vector<std::string> progress;
};

TEST_F(AdaptedShockTube, RefinesAtStartAndAfterEachPeriod) {
  // Two initial passes (-href 2), before the loop starts.
  const std::size_t running = find(r.out, "DG running ...\n");
  ASSERT_NE(running, std::string::npos);
  const std::size_t first = find(r.out, "Initial mesh refinement ...\n");
  ASSERT_LT(first, running);
  const std::size_t second = find(r.out, "Initial mesh refinement ...\n", first + 1);
  ASSERT_LT(second, running);
  EXPECT_EQ(find(r.out, "Initial mesh refinement ...\n", second + 1), std::string::npos);

  // The first adaptation comes in the first iteration whose time reaches
  // past 0.005: right after the last progress line at or before it.
  std::size_t k = 0;
  while (k < progress.size() && timeOf(progress[k]) <= 0.005) ++k;
  ASSERT_GT(k, 0u);
  ASSERT_LT(k + 1, progress.size());
  const std::size_t at = find(r.out, progress[k]);
  const std::size_t message = find(r.out, "Doing Mesh Adaptation (1) ...\n");
  ASSERT_NE(message, std::string::npos);
  EXPECT_LT(at, message);
  EXPECT_LT(message, find(r.out, progress[k + 1]));
  EXPECT_EQ(find(r.out, "Doing Mesh Adaptation (1) ...\n", message + 1), std::string::npos);

  // One adaptation per period of 0.005 up to 0.03: the counts 1 to 5.
  int adaptations = 0;
  while (find(r.out, "Doing Mesh Adaptation (" + std::to_string(adaptations + 1) + ") ...\n") !=
         std::string::npos)
    ++adaptations;
  EXPECT_GE(adaptations, 5);

  // Snapshots refined-0 (initial passes) to refined-N, read back by the mesh
  // reader; the leaves of each are the cells of the progress line after the
  // adaptation (4 fields, 3 coefficients each).
  std::vector<int> dofs;
  for (const std::string &l : lines(readFile(dir / "DG.log"))) dofs.push_back(std::atoi(l.c_str()));
  ASSERT_EQ(dofs.size(), progress.size());
  EXPECT_EQ(readSnapshot(dir / "refined-0.msh", 2).size() * 12, static_cast<std::size_t>(dofs[0]));
  for (int n = 1; n <= adaptations; ++n) {
    SCOPED_TRACE(n);
    const std::string name = dir / ("refined-" + std::to_string(n) + ".msh");
    ASSERT_TRUE(exists(name));
    const std::size_t m = find(r.out, "Doing Mesh Adaptation (" + std::to_string(n) + ") ...\n");
    std::size_t line = 0;
    while (line < progress.size() && find(r.out, progress[line]) < m) ++line;
    ASSERT_LT(line, progress.size());
    EXPECT_EQ(readSnapshot(name, 2).size() * 12, static_cast<std::size_t>(dofs[line]));
  }
  // The degrees of freedom follow the leaves: 200 triangles of the mesh
  // (2400) at first, more once refined, and they change along the run.
  EXPECT_GT(dofs.front(), 2400);
  int changes = 0;
  for (std::size_t i = 1; i < dofs.size(); ++i) changes += dofs[i] != dofs[i - 1];
  EXPECT_GE(changes, 3);
}

TEST_F(AdaptedShockTube, KeepsMassAndEnergyAcrossAdaptations) {
  // Walls all around: the total mass and energy of every checkpoint, before
  // and after each adaptation, are those of the first.
  const Recovery first = readRecovery(readFile(dir / "dg-recov-1.dat"), 4);
  EXPECT_NEAR(first.total[0], 0.04 * (0.5 + 0.5 * 0.125), 1e-3);
  int compared = 0;
  std::vector<int> cellCounts;
  for (int n = 2; exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")); ++n) {
    const Recovery now = readRecovery(readFile(dir / ("dg-recov-" + std::to_string(n) + ".dat")), 4);
    EXPECT_NEAR(now.total[0], first.total[0], 1e-13 * first.total[0]) << n;
    EXPECT_NEAR(now.total[3], first.total[3], 1e-13 * first.total[3]) << n;
    cellCounts.push_back(now.cells);
    ++compared;
  }
  EXPECT_GT(compared, 30);
  EXPECT_NE(cellCounts.front(), cellCounts.back());
}

TEST_F(AdaptedShockTube, FinestCellsFollowTheShock) {
  // The last snapshot against the exact shock position at its time.
  int last = 1;
  while (exists(dir / ("refined-" + std::to_string(last + 1) + ".msh"))) ++last;
  const std::size_t m = find(r.out, "Doing Mesh Adaptation (" + std::to_string(last) + ") ...\n");
  ASSERT_NE(m, std::string::npos);
  double t = 0.0;
  for (const std::string &l : progress)
    if (find(r.out, l) < m) t = timeOf(l);
  const double shock = 0.5 + kShockSpeed * t;
  const double h = 0.02;  // the cells of the mesh: 50 squares along x
  const std::vector<Leaf> leaves = readSnapshot(dir / ("refined-" + std::to_string(last) + ".msh"), 2);
  double rightmost = -1.0, nearest = 1.0;
  for (const Leaf &l : leaves)
    if (l.level == 2) {
      rightmost = std::max(rightmost, l.x);
      nearest = std::min(nearest, std::fabs(l.x - shock));
    }
  // Refined cells at the shock, and none ahead of it beyond a few cells.
  EXPECT_LT(nearest, h);
  EXPECT_NEAR(rightmost, shock, 3 * h);
  // Ahead of the shock the gas is at rest and uniform: coarse cells.
  for (const Leaf &l : leaves) {
    if (l.x > shock + 3 * h) {
      EXPECT_EQ(l.level, 0) << l.x;
    }
  }
}

TEST_F(AdaptedShockTube, RestartAfterAnAdaptationReproducesTheRun) {
  // Restart from a checkpoint written after the second adaptation.
  const std::size_t m = find(r.out, "Doing Mesh Adaptation (2) ...\n");
  ASSERT_NE(m, std::string::npos);
  int iteration = 0;
  for (const std::string &l : progress)
    if (find(r.out, l) < m) iteration = std::atoi(words(l)[2].c_str());
  iteration += 2;  // two steps past it
  const std::string name = "dg-recov-" + std::to_string(iteration) + ".dat";
  ScratchDir again;
  writeFile(again / "t.msh", tubeMesh());
  writeFile(again / ".dgrc", "time.recoverSamplingPeriod 1\n");
  writeFile(again / name, readFile(dir / name));
  const Result rr = runProgram(again.path(), std::string(kTube) + kOptions + " -restart " +
                                                 std::to_string(iteration));
  ASSERT_EQ(rr.status, 0) << rr.out << rr.err;
  int compared = 0;
  for (int n = iteration + 1; exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")); ++n) {
    const std::string later = "dg-recov-" + std::to_string(n) + ".dat";
    ASSERT_TRUE(exists(again / later)) << later;
    ASSERT_EQ(withoutCpuTime(readFile(again / later)), withoutCpuTime(readFile(dir / later))) << later;
    ++compared;
  }
  EXPECT_GT(compared, 20);
  // Adaptations 3, 4, ... happened in the restarted run as well.
  EXPECT_NE(find(rr.out, "Doing Mesh Adaptation (3) ...\n"), std::string::npos);
}

// The leaves of a two-dimensional recovery file of a gas run (triangles and
// quadrilaterals): each cell's centroid, area and four field means (the
// first coefficients, the means on straight cells).
struct LeafMeans {
  double x, y, area;
  double U[4];
};

std::vector<LeafMeans> readLeafMeans(const std::string &text) {
  std::vector<LeafMeans> leaves;
  for (const CellRecord &c : readCellRecords(text, 4)) {
    const int corners = static_cast<int>(c.corners.size());
    LeafMeans leaf{0.0, 0.0, 0.0, {}};
    for (int k = 0; k < corners; ++k) {
      const double ax = c.corners[k][0], ay = c.corners[k][1];
      const double bx = c.corners[(k + 1) % corners][0], by = c.corners[(k + 1) % corners][1];
      leaf.x += ax / corners;
      leaf.y += ay / corners;
      leaf.area += 0.5 * (ax * by - bx * ay);
    }
    leaf.area = std::fabs(leaf.area);
    for (int f = 0; f < 4; ++f) leaf.U[f] = c.first[f];
    leaves.push_back(leaf);
  }
  return leaves;
}

TEST(AdaptedFourShocks, StayMirrorSymmetricAboutTheDiagonal) {
  // The four quadrant states are symmetric about the diagonal y = x (the
  // states on either side of it swap their two velocities), and so are these
  // grids, with walls all round. Refining and coarsening, the fluxes across
  // faces between levels and the limiter beside them keep that symmetry:
  // every leaf has a mirror leaf of the same size holding the same density
  // and energy and the two momenta swapped, to round-off, at every
  // checkpoint. A child face taken in the wrong direction, a neighbour read
  // from the wrong level or a split that depends on how the corners are
  // numbered breaks it.
  struct Case {
    const char *kind;
    int order;
  };
  for (const Case c : {Case{"tri", 1}, Case{"tri", 2}, Case{"quad", 1}, Case{"quad", 2}}) {
    SCOPED_TRACE(std::string(c.kind) + " order " + std::to_string(c.order));
    ScratchDir dir;
    makeMesh(dir / "m.msh", c.kind, 12, 12, 0.0, 1.0, 0.0, 1.0);
    writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 10\n");
    const Result r = runProgram(dir.path(), "m.msh -problem 15 -limiter 1 -href 2 -hrefdt 0.01 "
                                            "-tend 0.05 -outputdt 0 -order " +
                                                std::to_string(c.order));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::size_t> counts;
    for (int n = 10; exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")); n += 10) {
      const std::string name = "dg-recov-" + std::to_string(n) + ".dat";
      const std::vector<LeafMeans> leaves = readLeafMeans(readFile(dir / name));
      ASSERT_FALSE(leaves.empty()) << n;
      counts.push_back(leaves.size());
      // Centroids on a grid far finer than the cells (1e-9) find the mirrors.
      const auto key = [](double x, double y) {
        return std::make_pair(std::llround(x * 1e9), std::llround(y * 1e9));
      };
      std::map<std::pair<long long, long long>, const LeafMeans *> at;
      double scale[4] = {};
      double smallest = 1.0, largest = 0.0;
      for (const LeafMeans &l : leaves) {
        at[key(l.x, l.y)] = &l;
        for (int f = 0; f < 4; ++f) scale[f] = std::max(scale[f], std::fabs(l.U[f]));
        smallest = std::min(smallest, l.area);
        largest = std::max(largest, l.area);
      }
      // Faces between levels: leaves of two sizes at least.
      EXPECT_LT(smallest, 0.5 * largest) << n;
      // The largest departure from the mirror, each field against its
      // largest mean: one report per checkpoint.
      double worst = 0.0;
      const LeafMeans *where = nullptr;
      for (const LeafMeans &l : leaves) {
        const auto m = at.find(key(l.y, l.x));
        ASSERT_NE(m, at.end()) << "no mirror of the leaf at (" << l.x << ", " << l.y << "), checkpoint "
                               << n;
        const LeafMeans &o = *m->second;
        const double off =
            std::max({std::fabs(o.area - l.area) / largest, std::fabs(o.U[0] - l.U[0]) / scale[0],
                      std::fabs(o.U[1] - l.U[2]) / scale[2], std::fabs(o.U[2] - l.U[1]) / scale[1],
                      std::fabs(o.U[3] - l.U[3]) / scale[3]});
        if (!(off <= worst)) {
          worst = off;
          where = &l;
        }
      }
      EXPECT_LT(worst, 1e-12) << "leaf at (" << where->x << ", " << where->y << "), checkpoint " << n;
    }
    ASSERT_GE(counts.size(), 3u);
    // The mesh changed between the checkpoints.
    EXPECT_NE(*std::min_element(counts.begin(), counts.end()),
              *std::max_element(counts.begin(), counts.end()));
  }
}

TEST(OrderAdaptation, ChangesTheOrdersAndTheDegreesOfFreedom) {
  struct Case {
    const char *options;
    const char *rc;
  };
  std::vector<std::vector<int>> dofs;
  std::vector<Recovery> finals;
  for (const Case c : {Case{" -href 2 -hrefdt 0.005 -tend 0.012", ""},
                       Case{" -href 2 -hrefdt 0.005 -tend 0.012", "pref.doWe 1\n"},
                       Case{" -order 1 -tend 0.002", ""}, Case{" -order 1 -tend 0.002", "pref.doWe 1\n"}}) {
    SCOPED_TRACE(std::string(c.options) + c.rc);
    ScratchDir dir;
    writeFile(dir / "t.msh", tubeMesh());
    writeFile(dir / ".dgrc", std::string("time.recoverSamplingPeriod 1\n") + c.rc);
    const Result r = runProgram(dir.path(), std::string(kTube) + c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<int> d;
    for (const std::string &l : lines(readFile(dir / "DG.log"))) d.push_back(std::atoi(l.c_str()));
    ASSERT_FALSE(d.empty());
    dofs.push_back(d);
    int n = 1;
    while (exists(dir / ("dg-recov-" + std::to_string(n + 1) + ".dat"))) ++n;
    finals.push_back(readRecovery(readFile(dir / ("dg-recov-" + std::to_string(n) + ".dat")), 4));
  }
  // With h-adaptation: order 1 everywhere without pref; with it the level-1
  // leaves carry order 2 after the first in-loop adaptation (so the count of
  // degrees of freedom is no longer 12 per cell).
  EXPECT_EQ(finals[0].orders.size(), 1u);
  EXPECT_EQ(finals[0].orders.count(1), 1u);
  EXPECT_GT(finals[1].orders[2], 0);
  EXPECT_NE(dofs[1].back(), dofs[0].back());
  // Without h-adaptation the one order adaptation of the start gives every
  // cell order 1 or 2, more degrees of freedom than 200 cells of order 1.
  EXPECT_EQ(dofs[2].front(), 2400);
  EXPECT_GT(dofs[3].front(), 2400);
  for (const auto &[order, count] : finals[3].orders) EXPECT_TRUE(order == 1 || order == 2) << order;
}

// Walls all round (problem 15 on a mesh without its outflow tags) on
// triangles beside unstructured quadrilaterals that are not parallelograms,
// with order adaptation: the splits, the merges and the order changes project
// each cell's solution, so the total mass and energy of every checkpoint are
// those of the first to round-off.
TEST(OrderAdaptation, KeepsMassAndEnergyOnTrianglesAndQuadrilaterals) {
  ScratchDir dir;
  writeFile(dir / "m.msh", readFile(std::string(DG_TEST_DATA) + "/mixed_tri_quad.msh"));
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\npref.doWe 1\npref.maximumPolynomialOrder 3\n");
  const Result r = runProgram(dir.path(), "m.msh -problem 15 -limiter 1 -errest 2 -href 2 -hrefdt 0.01 "
                                          "-tend 0.03 -order 2 -cfl 0.2");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Recovery first = readRecovery(readFile(dir / "dg-recov-1.dat"), 4);
  std::vector<int> cellCounts;
  std::map<int, int> orders;
  for (int n = 2; exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")); ++n) {
    const Recovery now = readRecovery(readFile(dir / ("dg-recov-" + std::to_string(n) + ".dat")), 4);
    EXPECT_NEAR(now.total[0], first.total[0], 1e-13 * first.total[0]) << n;
    EXPECT_NEAR(now.total[3], first.total[3], 1e-13 * first.total[3]) << n;
    cellCounts.push_back(now.cells);
    for (const auto &[order, count] : now.orders) orders[order] += count;
  }
  ASSERT_GT(cellCounts.size(), 30u);
  EXPECT_NE(cellCounts.front(), cellCounts.back());  // adapted during the run
  EXPECT_GT(orders.size(), 1u);                      // and of several orders
}

// The one order adaptation of a fresh start without h-adaptation gives a
// cell order L + 1, L its target level clamped to one level about level 0.
// Sod's tube on a strip of 50 x 2 cells with its jump on the mesh line
// x = 0.5: only the four cells with a side on that line have a gradient
// quotient and a jump (both sides alike, the largest error); every other
// cell has neither. So those four get order 2 and the rest order 1, whatever
// the run's order: squares 96 x 4 x 4 + 4 x 9 x 4 = 1680 degrees of freedom
// (4 fields), triangles 196 x 3 x 4 + 4 x 6 x 4 = 2448.
TEST(OrderAdaptation, AtTheStartOnlyTheCellsAtTheJumpGetOrderTwo) {
  struct Case {
    const char *kind;
    int dofs;
  };
  for (const Case c : {Case{"quad", 1680}, Case{"tri", 2448}}) {
    for (const char *order : {" -order 1", " -order 3"}) {
      SCOPED_TRACE(std::string(c.kind) + order);
      ScratchDir dir;
      makeMesh(dir / "t.msh", c.kind, 50, 2, 0.0, 1.0, 0.0, 0.04);
      writeFile(dir / ".dgrc", "pref.doWe 1\npref.maximumPolynomialOrder 5\ntime.recoverSamplingPeriod 0\n");
      const Result r = runProgram(dir.path(), std::string(kTube) + order + " -tend 1e-4 -cfl 0.05");
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      const std::vector<std::string> log = lines(readFile(dir / "DG.log"));
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(std::atoi(log.front().c_str()), c.dofs);
    }
  }
}

// A mesh written after hierarchical adaptation (its snapshot refined-0.msh,
// leaves at levels 0 to 2) as the mesh of a run with order adaptation alone:
// its leaves take target levels about their own, whose orders (level + 1)
// reached 3 at the jump under a largest order of 2. The orders stay within
// it, and the projections keep the mass of Sod's states, 0.04 (0.5 + 0.0625),
// as the jump lies on the mesh line x = 0.5.
TEST(OrderAdaptation, ASnapshotMeshStaysWithinTheLargestOrder) {
  ScratchDir first, second;
  makeMesh(first / "t.msh", "tri", 20, 2, 0.0, 1.0, 0.0, 0.04);
  writeFile(first / ".dgrc", "time.recoverSamplingPeriod 0\n");
  const Result made = runProgram(first.path(), std::string(kTube) + " -href 2 -hrefdt 1 -tend 1e-4 -cfl 0.05");
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::map<int, int> levels;
  for (const Leaf &l : readSnapshot(first / "refined-0.msh", 2)) ++levels[l.level];
  ASSERT_GT(levels[2], 0);
  writeFile(second / "t.msh", readFile(first / "refined-0.msh"));
  writeFile(second / ".dgrc", "pref.doWe 1\npref.maximumPolynomialOrder 2\ntime.recoverSamplingPeriod 1\n");
  const Result r = runProgram(second.path(), std::string(kTube) + " -tend 1e-4 -cfl 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  Recovery rec = readRecovery(readFile(second / "dg-recov-1.dat"), 4);
  EXPECT_GT(rec.orders[2], 0);
  for (const auto &[order, count] : rec.orders) EXPECT_LE(order, 2) << count << " cells";
  EXPECT_NEAR(rec.total[0], 0.0225, 1e-14);
}

TEST(TetrahedraAdaptation, CubeRefinesAndKeepsItsMass) {
  ScratchDir dir;
  // A cube of 100 tetrahedra made by Gmsh (boundary group 200); the shock
  // tube's integration sensor reads "t.msh".
  writeFile(dir / "t.msh", readFile(std::string(DG_TEST_DATA) + "/cube_tets.msh"));
  writeFile(dir / ".dgrc", "time.recoverSamplingPeriod 1\n");
  const Result r = runProgram(dir.path(), std::string(kTube) + " -href 1 -hrefdt 0.01 -tend 0.05");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "Initial mesh refinement ...\n"), std::string::npos);
  EXPECT_NE(find(r.out, "Doing Mesh Adaptation (2) ...\n"), std::string::npos);
  const Recovery first = readRecovery(readFile(dir / "dg-recov-1.dat"), 5);
  EXPECT_GT(first.cells, 100);
  int n = 2;
  for (; exists(dir / ("dg-recov-" + std::to_string(n) + ".dat")); ++n) {
    const Recovery now = readRecovery(readFile(dir / ("dg-recov-" + std::to_string(n) + ".dat")), 5);
    EXPECT_NEAR(now.total[0], first.total[0], 1e-12 * first.total[0]) << n;
    EXPECT_NEAR(now.total[3], first.total[3], 1e-12 * first.total[3]) << n;
  }
  EXPECT_GT(n, 5);
  EXPECT_TRUE(exists(dir / "refined-1.msh"));
  EXPECT_GT(readSnapshot(dir / "refined-1.msh", 3).size(), 100u);
}

TEST(AdaptationSettings, RefusedBeforeTheRunBegins) {
  ScratchDir dir;
  // Conformal adaptation through the parameter file, on quadrilaterals that
  // the remesher cannot handle.
  makeMesh(dir / "t.msh", "quad", 10, 2, 0.0, 1.0, 0.0, 0.04);
  writeFile(dir / "c.par",
            "Mesh = \"t.msh\";\nTend = 0.01;\nH_Refinement = 1;\nH_Conforming = 1;\n"
            "Function {\n PressureInit[] = 1;\n DensityInit[] = 1;\n VelocityInit[] = Vector[0,0,0];\n"
            " PressureBnd[] = 1;\n DensityBnd[] = 1;\n VelocityBnd[] = Vector[0,0,0];\n}\n");
  Result r = runProgram(dir.path(), "c.par");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(find(r.out + r.err, "conformal h-adaptation"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  // h- or p-adaptation without an estimator (number 9 names none).
  writeFile(dir / "t.msh", tubeMesh());
  for (const char *rc : {"", "pref.doWe 1\n"}) {
    writeFile(dir / ".dgrc", rc);
    r = runProgram(dir.path(), std::string(kTube) + " -errest 9" + (*rc ? "" : " -href 1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(find(r.out + r.err, "adaptation needs an error estimator"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
}

}  // namespace

namespace {

// A negative period between adaptations, an error rate that no cell error
// can exceed, a largest order below the orders order adaptation gives or
// below the run's order (with levels) and the vorticity estimator on a law without a flow stop the run before it
// begins, whichever way they come; a period of 0 adapts after every step.
TEST(AdaptationSettings, PeriodErrorRateAndEstimator) {
  ScratchDir dir;
  writeFile(dir / "t.msh", tubeMesh());
  struct Case {
    const char *options, *rc, *shows;
  };
  const Case refused[] = {
      {" -href 1 -hrefdt -0.1", "", "H_SamplePeriod, option -hrefdt) is -0.1"},
      {" -href 1", "href.samplePeriod -1\n", "H_SamplePeriod, option -hrefdt) is -1"},
      {" -href 1 -errorrate 0", "", "error rate (option -errorrate) is 0;"},
      {" -href 1 -errorrate -1", "", "error rate (option -errorrate) is -1;"},
      {" -errorrate 0.5", "pref.doWe 1\n", "error rate (option -errorrate) is 0.5;"},
      {"", "pref.doWe 1\npref.maximumPolynomialOrder 1\n", "pref.maximumPolynomialOrder, which is 1:"},
      {" -href 1", "pref.doWe 1\npref.maximumPolynomialOrder 0\n", "pref.maximumPolynomialOrder, which is 0:"},
      // The finest level keeps the run's order: 3 above a largest order of 2.
      {" -href 2 -order 3", "pref.doWe 1\n", "the run's order (option -order) is 3"},
      {" -href 1", "pref.doWe 1\npref.maximumPolynomialOrder 3\ngeneral.order 5\n",
       "the run's order (option -order) is 5"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(std::string(c.options) + " / " + c.rc);
    writeFile(dir / ".dgrc", c.rc);
    const Result r = runProgram(dir.path(), std::string(kTube) + " -tend 0.002" + c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
  // Burgers' law has one field: no flow for the vorticity estimator, with
  // or without adaptation.
  writeFile(dir / ".dgrc", "");
  for (const char *adapt : {"", " -href 1"}) {
    SCOPED_TRACE(adapt);
    const Result r = runProgram(dir.path(), std::string("t.msh -problem 14 -tend 0.002 -errest 4") + adapt);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(find(r.out + r.err, "(-errest 4) needs a flow law"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(find(r.out, "DG begins"), std::string::npos);
  }
  const Result r = runProgram(dir.path(), std::string(kTube) + " -tend 0.002 -href 1 -hrefdt 0");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t steps = progressLines(r.out).size();
  std::size_t adaptations = 0;
  for (std::size_t at = find(r.out, "Doing Mesh Adaptation"); at != std::string::npos;
       at = find(r.out, "Doing Mesh Adaptation", at + 1))
    ++adaptations;
  // The schedule compares with the time a step starts from: every step but
  // the first (from t = 0) is followed by an adaptation.
  EXPECT_GT(steps, 2u);
  EXPECT_EQ(adaptations, steps - 1);
}

// The count of adaptations (href.nbDone, which ".dgrc" may set) stops the
// run at the largest int instead of wrapping round to a negative count: the
// adaptation that reaches it is made (its snapshot numbered 2147483647) and
// the run ends with status 1 where the count would pass it, after the initial
// passes or after an adaptation of the run; one below the limit has room for
// the initial passes' count and, with a period that puts the next one beyond
// the final time, runs to its end.
TEST(AdaptationSettings, TheCountOfAdaptationsNeverOverflows) {
  struct Case {
    const char *count, *period;
    int status;
    const char *shows;  // in the message, or "DG finishes"
    const char *lastSnapshot;
  };
  const Case cases[] = {
      {"2147483647", "0.1", 1, "the count of adaptations (href.nbDone) reached its limit, 2147483647",
       "refined-2147483647.msh"},
      {"2147483646", "0", 1,
       "time loop, iteration 1: the count of adaptations (href.nbDone) reached its limit, 2147483647",
       "refined-2147483647.msh"},
      {"2147483646", "0.1", 0, "DG finishes", "refined-2147483646.msh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.count) + " / " + c.period);
    ScratchDir dir;
    writeFile(dir / "t.msh", tubeMesh());
    writeFile(dir / ".dgrc", std::string("href.nbDone ") + c.count + "\n");
    const Result r = runProgram(dir.path(), std::string(kTube) + " -tend 0.002 -href 1 -hrefdt " + c.period);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, c.shows), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(exists(dir / c.lastSnapshot));
    EXPECT_EQ(find(r.out, "Doing Mesh Adaptation (-"), std::string::npos);
    EXPECT_FALSE(exists(dir / "refined--2147483648.msh"));
  }
}

}  // namespace

namespace {

// The leaves of a snapshot written with its refinement tree: the records of
// the mesh's dimension whose fourth number (minus the count of children) is
// 0, and the deepest indentation (the level) among them.
struct SnapshotLeaves {
  int leaves = 0, deepest = 0;
};

SnapshotLeaves snapshotLeaves(const std::string &text, int elementType) {
  SnapshotLeaves s;
  std::istringstream in(text);
  std::string line;
  bool elements = false;
  while (std::getline(in, line)) {
    if (line == "$ELM") {
      std::getline(in, line);  // the count
      elements = true;
      continue;
    }
    if (line == "$ENDELM") break;
    if (!elements) continue;
    const std::size_t indent = line.find_first_not_of(' ');
    std::istringstream w(line);
    int number, type, tag, children;
    if (!(w >> number >> type >> tag >> children) || type != elementType || children != 0) continue;
    ++s.leaves;
    s.deepest = std::max(s.deepest, static_cast<int>(indent));
  }
  return s;
}

// A density bump at rest under a uniform pressure, on triangles adapted
// hierarchically before and during the run: every Gmsh view shows the leaf
// cells of the mesh of its time, each once (its triangles cover the unit
// square exactly, and there are as many as a snapshot has leaves), no leaf
// is deeper than H_MaxLevelOfRefinement, and Gmsh reads the views and the
// snapshots.
TEST(AdaptedViews, ShowTheLeavesOfTheirMeshOnce) {
  ScratchDir dir;
  makeMesh(dir / "t.msh", "tri", 8, 8, 0, 1, 0, 1, {11, 12, 13, 14, 100});
  writeFile(dir / "v.par",
            "Mesh = \"t.msh\";\nTend = 0.02;\nLimiter = 0;\nRecoverSamplingPeriod = 0;\n"
            "H_Refinement = 1;\nH_SamplePeriod = 0.005;\nH_MaxLevelOfRefinement = 2;\n"
            "SamplePeriodExportMesh = 1;\n"
            "Function {\n DensityInit[] = 1 + 0.5 * Exp[-(($X - 0.4)^2 + ($Y - 0.45)^2) / 0.01];\n"
            " PressureInit[] = 1;\n VelocityInit[] = Vector[0, 0, 0];\n DensityBnd[] = 1;\n"
            " PressureBnd[Region[{}]] = 1;\n VelocityBnd[] = Vector[0, 0, 0];\n}\n"
            "Sensor { Type = \"Gmsh\"; Name = \"v\"; Quantity = \"density\"; SampleRate = 0.01; }\n");
  const Result r = runProgram(dir.path(), "v.par");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(find(r.out, "Doing Mesh Adaptation (1)"), std::string::npos);
  const bool gmsh = std::system("command -v gmsh > /dev/null 2>&1") == 0;
  std::vector<int> leafCounts;
  for (int n = 0; exists(dir / ("refined-" + std::to_string(n) + ".msh")); ++n) {
    const std::string name = "refined-" + std::to_string(n) + ".msh";
    const SnapshotLeaves s = snapshotLeaves(readFile(dir / name), 2);
    EXPECT_LE(s.deepest, 2) << name;
    leafCounts.push_back(s.leaves);
    if (gmsh) {
      const Result g = runIn(dir.path(), "gmsh -nopopup -parse_and_exit '" + name + "' 2>&1");
      EXPECT_EQ(g.status, 0) << name << g.out;
      EXPECT_EQ(find(g.out, "Error"), std::string::npos) << name << g.out;
    }
  }
  ASSERT_GE(leafCounts.size(), 3u);
  EXPECT_GT(leafCounts.front(), 2 * 8 * 8);  // refined before the run
  int views = 0;
  for (int k = 1; exists(dir / ("v-sample" + std::to_string(k) + "density.pos")); ++k, ++views) {
    const std::string name = "v-sample" + std::to_string(k) + "density.pos";
    std::istringstream in(readFile(dir / name));
    std::string line;
    int triangles = 0;
    double area = 0.0;
    while (std::getline(in, line)) {
      double p[9];
      if (line.rfind("ST", 0) != 0 ||
          std::sscanf(line.c_str(), "ST (%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf)", &p[0], &p[1], &p[2], &p[3], &p[4],
                      &p[5], &p[6], &p[7], &p[8]) != 9)
        continue;
      ++triangles;
      area += 0.5 * std::fabs((p[3] - p[0]) * (p[7] - p[1]) - (p[4] - p[1]) * (p[6] - p[0]));
    }
    EXPECT_NEAR(area, 1.0, 1e-9) << name;
    EXPECT_NE(std::find(leafCounts.begin(), leafCounts.end(), triangles), leafCounts.end())
        << name << ": " << triangles << " triangles";
    if (gmsh) {
      const Result g = runIn(dir.path(), "gmsh -nopopup -parse_and_exit '" + name + "' 2>&1");
      EXPECT_EQ(g.status, 0) << name << g.out;
      EXPECT_EQ(find(g.out, "Error"), std::string::npos) << name << g.out;
    }
  }
  EXPECT_GE(views, 3);
}

// Equal steps of 1e-4 dividing the adaptation period 1e-3, to 0.01: ten
// steps a period. Adaptation k is due once a step starts past k periods, so
// in the step from 10k + 1 steps on, between the progress lines of iterations
// 10k + 1 and 10k + 2, for k = 1 to 9 (the last step starts at 0.0099). The
// time, a sum of the steps, lies a little above 0.001, 0.002, 0.006, 0.007
// and 0.008 after 10, 20, ... steps: those adaptations came a step early,
// the others on time.
TEST(AdaptationSchedule, EqualStepsDividingThePeriodAdaptInTheStepAfterEachPeriod) {
  const struct {
    const char *what, *options, *settings;
  } cases[] = {
      {"global steps", "", "time.dtRef 0.0001\n"},
      {"levels", " -nbsub 2", "time.dtRef 0.00005\n"},
      {"goal step", " -goaldt 0.0001", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writeFile(dir / "t.msh", tubeMesh());
    writeFile(dir / ".dgrc", std::string("time.recoverSamplingPeriod 0\n") + c.settings);
    const Result r = runProgram(dir.path(), std::string(kTube) + " -href 1 -hrefdt 0.001 -tend 0.01 -outputdt -1" +
                                                c.options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The iteration of the progress line before each adaptation's message.
    std::vector<int> after;
    int iteration = 0, steps = 0;
    for (const std::string &line : lines(r.out)) {
      const std::vector<std::string> w = words(line);
      if (w.size() > 4 && w[1] == "iter") {
        iteration = std::atoi(w[2].c_str());
        ++steps;
        EXPECT_EQ(w[4], "1.00000E-04") << line;
      } else if (line.rfind("Doing Mesh Adaptation (", 0) == 0) {
        EXPECT_EQ(line, "Doing Mesh Adaptation (" + std::to_string(after.size() + 1) + ") ...");
        after.push_back(iteration);
      }
    }
    EXPECT_EQ(steps, 100);
    std::vector<int> expected;
    for (int k = 1; k <= 9; ++k) expected.push_back(10 * k + 1);
    EXPECT_EQ(after, expected);
  }
}

}  // namespace
