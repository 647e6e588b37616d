// A checkpoint at a high order: the Burgers problem on two hexahedra at
// order 5 (216 coefficients a cell), and Euler on distorted quadrilaterals at
// order 3 (each cell keeps its whole inverse mass matrix), checkpointed every
// 3 iterations, run straight through and again from the first checkpoint.
// The restarted run's later checkpoints and log lines are the uninterrupted
// run's, byte for byte apart from the measured processor time.

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

// Runs `run` (on the mesh `mesh`, also written as t.msh) straight through
// and from its checkpoint at iteration 3, and compares the two; every log
// line counts `dofs` coefficients.
void expectRestartByteForByte(const std::string &mesh, const std::string &run, const std::string &dofs) {
  ASSERT_FALSE(mesh.empty());
  const std::string rc = "time.recoverSamplingPeriod 3\n";

  ScratchDir full;
  writeFile(full / "m.msh", mesh);
  writeFile(full / "t.msh", mesh);
  writeFile(full / ".dgrc", rc);
  Result r = runProgram(full.path(), run);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> log = lines(readFile(full / "DG.log"));
  ASSERT_GE(log.size(), 9u);
  for (const std::string &l : log) EXPECT_EQ(words(l).front(), dofs) << l;

  const std::string first = readFile(full / "dg-recov-3.dat");
  ASSERT_NE(first.find("\n$FIN$\n"), std::string::npos);

  ScratchDir again;
  writeFile(again / "m.msh", mesh);
  writeFile(again / "t.msh", mesh);
  writeFile(again / ".dgrc", rc);
  writeFile(again / "dg-recov-3.dat", first);
  r = runProgram(again.path(), run + " -restart 3");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(find(r.out, "recover done at time "), std::string::npos);

  EXPECT_GE(expectSameCheckpoints(full, again, 6, 3), 2);

  // The log goes on from iteration 5 with the same solution columns
  // (processor times, columns 6, 7, 8 and 11, excepted).
  const std::vector<std::string> relog = lines(readFile(again / "DG.log"));
  ASSERT_EQ(relog.size() + 4, log.size());
  for (std::size_t i = 0; i < relog.size(); ++i) {
    std::vector<std::string> a = words(relog[i]), b = words(log[i + 4]);
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(b.size(), 11u);
    for (int k : {5, 6, 7, 10}) a[k] = b[k] = "";
    EXPECT_EQ(a, b) << relog[i];
  }
}

TEST(RecoveryHighOrder, OrderFiveHexahedraRestartByteForByte) {
  // 2 cells x 6^3 coefficients.
  expectRestartByteForByte(readFile(std::string(DG_TEST_DATA) + "/two_hexes.msh"),
                           "m.msh -problem 14 -order 5 -tend 0.17 -outputdt 100", "432");
}

// Euler in a box of 3 x 3 quadrilaterals whose four inner corners are moved
// (no cell is a parallelogram), at order 3.
TEST(RecoveryHighOrder, OrderThreeDistortedQuadrilateralsRestartByteForByte) {
  std::string mesh = "$NOD\n16\n";
  const double inner[4][2] = {{0.38, 0.30}, {0.64, 0.37}, {0.30, 0.69}, {0.70, 0.62}};
  for (int j = 0, id = 1, k = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i, ++id) {
      double x = i / 3.0, y = j / 3.0;
      if (i > 0 && i < 3 && j > 0 && j < 3) x = inner[k][0], y = inner[k][1], ++k;
      mesh += std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
    }
  mesh += "$ENDNOD\n$ELM\n21\n";
  // The boundary sides (walls), then the cells.
  const int sides[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 8}, {8, 12}, {12, 16},
                            {16, 15}, {15, 14}, {14, 13}, {13, 9}, {9, 5}, {5, 1}};
  int id = 1;
  for (const auto &e : sides)
    mesh += std::to_string(id++) + " 1 11 1 2 " + std::to_string(e[0]) + " " + std::to_string(e[1]) + "\n";
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int a = 4 * j + i + 1;
      mesh += std::to_string(id++) + " 3 100 1 4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
              std::to_string(a + 5) + " " + std::to_string(a + 4) + "\n";
    }
  mesh += "$ENDELM\n";
  // 9 cells x 16 functions x 4 fields.
  expectRestartByteForByte(mesh, "m.msh -problem 16 -subproblem 3 -order 3 -tend 0.14 -outputdt 0", "576");
}

}  // namespace
