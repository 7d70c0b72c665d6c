// The capture file when the door is killed: a capture the door made for this
// visit stays on disk with what reached it, as an older one appended to does.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RemoteVisit;

TEST(CaptureKillTest, ACaptureKilledMidVisitKeepsWhatReachedTheDisk) {
  for (const char* before : {"", "an earlier visit\r\n"}) {
    SCOPED_TRACE(*before ? "appended to an earlier capture" : "made for this visit");
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode({"CaptureOn=1"})) << visit.error;
    const fs::path capture = fs::path(visit.dir.path) / "NVCAP1.CAP";
    if (*before) testsupport::WriteFile(capture, before);
    ASSERT_TRUE(visit.Start(RemoteVisit::Line::TcpListen)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.door.Signal(SIGKILL));
    ASSERT_EQ(128 + SIGKILL, visit.door.WaitExit().value_or(-1));

    ASSERT_TRUE(fs::exists(capture)) << "the capture went with the door";
    const std::string text = testsupport::ReadFile(capture);
    EXPECT_EQ(0u, text.rfind(before, 0)) << "the earlier capture was not kept in front";
    // The title screen and the wall were sent before the input box: all of it
    // but what the 128-byte buffer still held is on disk.
    EXPECT_GT(text.size(), std::string(before).size() + 128);
    EXPECT_NE(std::string::npos, text.find("by Vorlith's contributors"));
    for (const auto& entry : fs::directory_iterator(visit.dir.path))
      EXPECT_NE(0u, entry.path().filename().string().rfind(".NVCAP1.CAP.", 0)) << "a temporary capture was left";
  }
}

}  // namespace
