// A view file opened while memory runs out: whichever allocation of the
// opening fails, the failure reaches the caller, the processor stays
// closed and neither the view nor its temporary file is left behind (the
// stream's buffer, the writer's buffer and the number cache come after the
// file is made). Then the same processor writes the view whole.

#include <gtest/gtest.h>

#include <new>
#include <string>

#include <unistd.h>

#include "../common/failing_allocation.h"
#include "GmshProcessor.h"
#include "views_fixture.h"

using viewtest::TempDir;

namespace {

bool fileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(ViewOutOfMemory, AFailedOpeningLeavesNoFile) {
  TempDir dir;
  GmshProcessor p;
  const double x[3] = {0, 1, 0}, y[3] = {0, 0, 1}, z[3] = {0, 0, 0}, v[3] = {1, 2, 3};
  int failures = 0;
  for (long which = 0; which < 1000; ++which) {
    bool threw = false;
    dgtest::failAllocation(which);
    try {
      p.openFile("v.pos");
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    const bool came = dgtest::stopFailing();
    if (!came) break;  // past the opening's last allocation
    ++failures;
    EXPECT_TRUE(threw) << "allocation " << which;
    EXPECT_FALSE(p.isFileOpen()) << "allocation " << which;
    EXPECT_FALSE(fileExists("v.pos.tmp")) << "allocation " << which;
    EXPECT_FALSE(fileExists("v.pos")) << "allocation " << which;
    // A file opened in spite of it would be closed by the next opening.
    if (p.isFileOpen()) p.closeFile();
  }
  EXPECT_GE(failures, 3);
  ASSERT_TRUE(p.isFileOpen());
  p.startView("u");
  p.addDrawable(GmshDrawable::ST, 1, x, y, z, v);
  p.endView();
  p.closeFile();
  EXPECT_FALSE(fileExists("v.pos.tmp"));
  EXPECT_EQ(viewtest::readFile("v.pos"), "View \"u\" {\nST (0,0,0,1,0,0,0,1,0){1,2,3};\n};\n");
}

}  // namespace
