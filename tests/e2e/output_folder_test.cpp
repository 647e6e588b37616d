// The output folder prefixes every output file ("FOLDER/DG.log"): an empty
// one, given on the command line or in a parameter file, is refused before
// the run writes anything, instead of putting the files at the root of the
// file system.

#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

TEST(OutputFolder, AnEmptyOutputFolderIsRefused) {
  struct Case {
    const char *what;
    const char *args;
    std::string parameterFile;  // run.par, when not empty
  };
  const Case cases[] = {
      {"the option", "square.msh -problem 14 -order 1 -tend 0.01 -chunkspace ''", ""},
      {"the parameter file", "run.par",
       std::string("Mesh = \"square.msh\";\nTend = 0.01;\nChunkSpace = \"\";\n") + kUniformStream},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    if (!c.parameterFile.empty()) writeFile(dir / "run.par", c.parameterFile);
    const Result r = runProgram(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(find(r.out + r.err, "the output folder (option -chunkspace, ChunkSpace in a parameter file) is empty"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
  }
}

// The same runs with the folder "." write their log where they run.
TEST(OutputFolder, TheWorkingDirectoryIsAnOutputFolder) {
  ScratchDir dir;
  makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
  const Result r = runProgram(dir.path(), "square.msh -problem 14 -order 1 -tend 0.01 -outputdt 1 -chunkspace .");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(exists(dir / "DG.log"));
}

}  // namespace
