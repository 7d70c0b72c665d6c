// The history as the door process keeps it: a caller's stored line reaches
// vorlith.history.jsonl with their name and node, the node tool lists it, and
// a bad VORLITH_HISTORY stops the door before it starts.
#include <gtest/gtest.h>

#include <string>

#include "history/history_file.h"
#include "support/door_process.h"

namespace {

using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;

TEST(RemoteHistoryTest, ACallersLineGoesToTheHistoryWithTheirNameAndNode) {
  RemoteVisit visit;
  ASSERT_TRUE(visit.MakeNode({"UserName=Jane Caller"})) << visit.error;
  ASSERT_TRUE(visit.Start(Line::Fd)) << visit.error;
  ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
  ASSERT_TRUE(visit.caller.Type("hello history\r"));
  std::optional<int> code = visit.door.WaitExit();
  ASSERT_TRUE(code.has_value()) << "the door did not end";
  EXPECT_EQ(0, *code) << visit.door.Stderr();

  history::ReadResult h = history::Read(visit.dir.path + "/vorlith.history.jsonl");
  ASSERT_EQ(1u, h.entries.size()) << testsupport::ReadFile(visit.dir.path + "/vorlith.history.jsonl");
  EXPECT_EQ("hello history", h.entries[0].bytes);
  EXPECT_EQ("Jane Caller", h.entries[0].user);
  EXPECT_EQ(1, h.entries[0].node);
  EXPECT_NE(std::string::npos, testsupport::ReadFile(visit.WallPath()).find("hello history\r\n"));

  const std::string listed = testsupport::RunShell(testsupport::ShellQuote(testsupport::NodeTool()) + " history " +
                                           testsupport::ShellQuote(visit.dir.path));
  EXPECT_NE(std::string::npos, listed.find("  node 1  Jane Caller: hello history\n")) << listed;
}

TEST(RemoteHistoryTest, ABadSwitchStopsTheDoorBeforeItStarts) {
  RemoteVisit visit;
  ASSERT_TRUE(visit.MakeNode()) << visit.error;
  ASSERT_TRUE(visit.Start(Line::Fd, "", {"VORLITH_HISTORY=maybe"})) << visit.error;
  std::optional<int> code = visit.door.WaitExit();
  ASSERT_TRUE(code.has_value()) << "the door did not end";
  EXPECT_EQ(2, *code);
  EXPECT_NE(std::string::npos, visit.door.Stderr().find("VORLITH_HISTORY: must be on or off, not 'maybe'"))
      << visit.door.Stderr();
  EXPECT_FALSE(testsupport::FileExists(visit.WallPath()));
}

}  // namespace
