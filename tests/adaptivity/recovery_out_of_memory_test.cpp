// A checkpoint written while memory runs out ("ulimit -v" on a cluster):
// whichever allocation fails, the write is refused with a message (or the
// std::bad_alloc reaches the caller), no file is left under the name or the
// temporary name, and the process goes on. The text made in memory for
// the mesh section used to be flushed by a destructor, where a failed
// allocation ended the process.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../common/failing_allocation.h"
#include "limit_fixture.h"
#include "mTextWriter.h"

using namespace lt;

namespace {

using dgtest::failAllocation;
using dgtest::stopFailing;

bool fileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A writer into a string whose last block cannot be handed on: at the end
// of its scope, while an exception unwinds it, and at an explicit flush
// (which tells the caller by throwing).
TEST(OutOfMemory, TextWriterIntoStringNeverThrowsFromItsDestructor) {
  std::string sink;
  {
    KORA::mTextWriter w(sink);
    w.put(std::string(200, 'x'));  // past the string's inline room
    failAllocation(0);
  }
  EXPECT_TRUE(stopFailing());

  bool caught = false;
  try {
    KORA::mTextWriter w(sink);
    w.put(std::string(300, 'y'));
    failAllocation(0);
    throw 7;
  } catch (int) {
    caught = true;
  }
  EXPECT_TRUE(stopFailing());
  EXPECT_TRUE(caught);

  caught = false;
  std::string flushed;
  try {
    KORA::mTextWriter w(flushed);
    w.put(std::string(400, 'z'));
    failAllocation(0);
    w.flush();
  } catch (const std::bad_alloc &) {
    caught = true;
  }
  EXPECT_TRUE(stopFailing());
  EXPECT_TRUE(caught);

  // With memory there, the text arrives whole.
  std::string fine;
  {
    KORA::mTextWriter w(fine);
    w.put("abc");
    w.putInt(-42);
    w.flush();
  }
  EXPECT_EQ(fine, "abc-42");
}

TEST(OutOfMemory, EveryFailedAllocationOfACheckpointLeavesNoFile) {
  Field flat{[](const mPoint &, double *U) { U[0] = U[1] = 1.0; }, 0};
  Scope scope(new TestLaw(2, &flat), grid(4, 4, 0.25, 0.25, false));
  DGAnalysis a;
  a.init(2, 1);
  char dir[] = "/tmp/dgrecoomXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/dg-recov-5.dat";

  // Files written in spite of a failed allocation (a part that does without
  // the memory it asked for), to be compared with the whole state below.
  std::vector<std::string> writtenAnyway;
  long which = 0;
  int refused = 0, thrown = 0;
  for (; which < 100000; ++which) {
    bool written = false, threw = false;
    std::string error;
    failAllocation(which);
    try {
      written = a.writeCheckpoint(path, error);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    const bool came = stopFailing();
    EXPECT_FALSE(fileExists(path + ".tmp")) << "allocation " << which;
    if (!came) {
      // Past the last allocation: the file is written.
      EXPECT_TRUE(written) << error;
      break;
    }
    if (written) {
      writtenAnyway.push_back(readText(path));
      std::remove(path.c_str());
    } else if (threw) {
      ++thrown;
    } else {
      ++refused;
      EXPECT_NE(error.find("out of memory"), std::string::npos) << "allocation " << which << ": " << error;
    }
    EXPECT_FALSE(fileExists(path)) << "allocation " << which;
    if (fileExists(path) || fileExists(path + ".tmp")) break;
  }
  RecordProperty("thrown", thrown);
  // The mesh section, the references and the cells were each cut short.
  EXPECT_GT(refused, 3);
  // Every file written is the whole state.
  std::ostringstream streamed;
  a.write(streamed);
  EXPECT_EQ(readText(path), streamed.str());
  for (const std::string &text : writtenAnyway) EXPECT_EQ(text, streamed.str());
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
