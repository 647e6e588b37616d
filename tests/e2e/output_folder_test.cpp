// The output folder prefixes every output file ("FOLDER/DG.log"): an empty
// one, given on the command line or in a parameter file, is refused before
// the run writes anything, instead of putting the files at the root of the
// file system.

#include <string>

#include <sys/stat.h>
#include <unistd.h>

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

// An output folder the run cannot write in (not there, a file, a path
// through a file, read-only) is refused before the mesh is read, naming
// the folder as given and the reason; the working directory is left as it
// was (no "topo.dat"), which a refusal at the log after the set-up was not.
// A missing name that reads as an option or as the shell's "~" says so.
TEST(OutputFolder, AnOutputFolderThatCannotBeWrittenIsRefusedFirst) {
  struct Case {
    const char *what;
    const char *folder;
    bool parameterFile;
    const char *reason;
  };
  const Case cases[] = {
      {"not there", "nothere", false, "nothere/DG.log: No such file or directory"},
      {"not there, with a trailing slash", "nothere/", false, "nothere/DG.log: No such file or directory"},
      {"not there, in a parameter file", "nothere", true, "nothere/DG.log: No such file or directory"},
      {"a home folder in a parameter file", "~/nothere", true,
       "~/nothere/DG.log: No such file or directory (a name is taken as written: \"~\" is the shell's home folder "
       "only on a command line; write the folder's full path)"},
      {"a file", "afile", false, "afile/DG.log: Not a directory"},
      {"a path through a file", "afile/out", false, "afile/out/DG.log: Not a directory"},
      {"read-only", "readonly", false, "readonly/DG.log: Permission denied"},
      {"an option in its place", "-tend", false,
       "-tend/DG.log: No such file or directory (-tend looks like an option: the folder's name goes right after "
       "-chunkspace)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    makeMesh(dir / "square.msh", "tri", 2, 2, 0, 1, 0, 1);
    writeFile(dir / "afile", "not a folder\n");
    ASSERT_EQ(::mkdir((dir / "readonly").c_str(), 0555), 0);
    // A superuser writes in any folder: that case needs an ordinary user.
    if (std::string(c.folder) == "readonly" && ::access((dir / "readonly").c_str(), W_OK) == 0) continue;
    std::string args = std::string("square.msh -problem 14 -order 1 -tend 0.01 -chunkspace ") + c.folder;
    if (c.parameterFile) {
      writeFile(dir / "run.par", std::string("Mesh = \"square.msh\";\nTend = 0.01;\nChunkSpace = \"") + c.folder +
                                     "\";\n" + kUniformStream);
      args = "run.par";
    }
    const Result r = runProgram(dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string told = r.out + r.err;
    EXPECT_NE(find(told, std::string("the output folder ") + c.folder + " (option -chunkspace"), std::string::npos)
        << told;
    EXPECT_NE(find(told, c.reason), std::string::npos) << told;
    EXPECT_EQ(find(r.out, "Reading the mesh"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(dir / "topo.dat"));
    EXPECT_FALSE(exists(dir / "nothere"));
  }
}

// A parameter file run from another folder: its output folder, missing in
// the working directory, is found beside the file, and the message says
// where to run, as it does for the mesh.
TEST(OutputFolder, AnOutputFolderBesideTheParameterFileIsPointedTo) {
  ScratchDir dir;
  ASSERT_EQ(::mkdir((dir / "case").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "case/res").c_str(), 0755), 0);
  makeMesh(dir / "case/square.msh", "tri", 2, 2, 0, 1, 0, 1);
  writeFile(dir / "case/run.par",
            std::string("Mesh = \"square.msh\";\nTend = 0.01;\nChunkSpace = \"res\";\n") + kUniformStream);
  const Result r = runProgram(dir.path(), "case/run.par");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(find(r.out + r.err, "res/DG.log: No such file or directory (the names in a parameter file are read from "
                                "the working directory; case/res lies beside the parameter file: run dg in case)"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_FALSE(exists(dir / "topo.dat"));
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
