// Messages of a face, point or cell: printed in full once per step while a
// run gathers them, counted after that and summed up before the step's line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RepeatedMessage.h"

using KORA::RepeatedMessage;

namespace {

// What summarise writes, read back from a temporary file.
std::string summary() {
  std::FILE *f = std::tmpfile();
  if (!f) return "(no temporary file)";
  RepeatedMessage::summarise(f);
  std::rewind(f);
  std::string text;
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

// How many of n occurrences print.
int printed(RepeatedMessage &m, int n) {
  int count = 0;
  for (int i = 0; i < n; ++i) count += m.show() ? 1 : 0;
  return count;
}

}  // namespace

// Outside a run every occurrence prints and nothing is held back.
TEST(RepeatedMessage, OutsideARunEveryOccurrencePrints) {
  static RepeatedMessage m("outside");
  ASSERT_FALSE(RepeatedMessage::gathering());
  EXPECT_EQ(printed(m, 5), 5);
  EXPECT_EQ(m.heldBack(), 0u);
  EXPECT_EQ(summary(), "");
}

// Within a run: each kind prints once, the rest are counted; the summary
// lists the kinds held back in the order they first printed (a kind that
// came once has no line), with the singular for one; after it each kind
// prints again once, and its count starts from zero.
TEST(RepeatedMessage, WithinARunEachKindPrintsOnceAStepAndIsCounted) {
  static RepeatedMessage face("non physical field found...");
  static RepeatedMessage point("unphysical data's found");
  static RepeatedMessage cell("unphysical pressure");
  static RepeatedMessage once("once");
  {
    const RepeatedMessage::Gathering run;
    ASSERT_TRUE(RepeatedMessage::gathering());
    // Step 1: the point's message first, then faces, a single one, a cell.
    EXPECT_EQ(printed(point, 3), 1);
    EXPECT_EQ(printed(face, 264), 1);
    EXPECT_EQ(printed(once, 1), 1);
    EXPECT_EQ(printed(cell, 2), 1);
    EXPECT_EQ(face.heldBack(), 263u);
    EXPECT_EQ(summary(),
              "unphysical data's found (2 more times)\n"
              "non physical field found... (263 more times)\n"
              "unphysical pressure (1 more time)\n");
    EXPECT_EQ(face.heldBack(), 0u);
    // Step 2: the cells' message alone, then faces.
    EXPECT_EQ(printed(cell, 4), 1);
    EXPECT_EQ(printed(face, 2), 1);
    EXPECT_EQ(printed(once, 1), 1);
    EXPECT_EQ(summary(),
              "unphysical pressure (3 more times)\n"
              "non physical field found... (1 more time)\n");
    // Step 3: nothing held back, nothing said.
    EXPECT_EQ(printed(face, 1), 1);
    EXPECT_EQ(summary(), "");
    // A step that ends with the run (an error, or the last step) is summed
    // up when the gathering ends.
    EXPECT_EQ(printed(point, 7), 1);
    testing::internal::CaptureStdout();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unphysical data's found (6 more times)\n");
  EXPECT_FALSE(RepeatedMessage::gathering());
  EXPECT_EQ(printed(point, 2), 2);
  EXPECT_EQ(point.heldBack(), 0u);
}
