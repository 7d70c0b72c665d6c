// A local caller's visit of the real door in a real terminal: tmux runs
// build/vorlith on a sample node; the test reads the sysop's screen from tmux
// and the wall file from disk.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/door_process.h"
#include "support/wall_fixture.h"

namespace {

using testsupport::ShellQuote;
using testsupport::TmuxSession;

class LocalDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TmuxSession::Available()) << "tmux is missing: make test installs it";
    ASSERT_FALSE(dir_.path.empty());
    ASSERT_EQ(0, system((ShellQuote(testsupport::NodeTool()) + " create " + ShellQuote(dir_.path) +
                         " 1 LocalOnly=1 StatusBarOn=1 >/dev/null")
                            .c_str()));
  }
  void StartDoor() {
    const std::string door = "cd " + ShellQuote(dir_.path) + " && SYSTEM=" + ShellQuote(dir_.path) +
                             " exec " + ShellQuote(testsupport::DoorBinary()) + " 1";
    ASSERT_TRUE(tmux_.Start(door));
  }
  std::string Screen() { return tmux_.Capture(); }
  bool ScreenShows(const std::string& text) { return tmux_.WaitForScreen(text, kBound); }
  std::string WallPath() const { return dir_.path + "/vorlith.dat"; }

  static constexpr std::chrono::seconds kBound{30};
  testsupport::ScratchDir dir_;
  TmuxSession tmux_;
};

TEST_F(LocalDoorTest, CallerSeesTheWallTypesALineAndTheWallKeepsIt) {
  std::string wall;
  for (int i = 1; i <= 10; ++i) wall += "wall line " + std::to_string(i) + "\r\n";
  testsupport::WriteFile(WallPath(), wall);

  StartDoor();
  ASSERT_TRUE(ScreenShows("pUSH eNTER 2 x-IT")) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(std::string::npos, screen.find("by Vorlith's contributors")) << screen;
  EXPECT_NE(std::string::npos, screen.find("wall line 10")) << screen;
  EXPECT_NE(std::string::npos, screen.find("Vorlith Sysop")) << "the status bar: " << screen;
  EXPECT_NE(std::string::npos, screen.find("Left: ")) << screen;

  tmux_.SendText("hello from tmux");
  ASSERT_TRUE(ScreenShows("hello from tmux")) << "the echo: " << Screen();
  tmux_.SendKeys("Enter");

  std::string expected;
  for (int i = 2; i <= 10; ++i) expected += "wall line " + std::to_string(i) + "\r\n";
  expected += "hello from tmux\r\n";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::ReadFile(WallPath()) == expected; }, kBound))
      << testsupport::ReadFile(WallPath());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return tmux_.PaneDead(); }, kBound))
      << "the door ended by itself";
}

}  // namespace

namespace {

// A local node run without a sysop's screen (the BBS's own window closed, or
// VORLITH_SCREEN=none): nobody can type, and the door says so at once instead of
// waiting out its idle limit in silence.
TEST(LocalDoorWithoutScreenTest, SaysAtStartThatNobodyCanType) {
  testsupport::ScratchDir dir;
  ASSERT_EQ(testsupport::RunShell(testsupport::ShellQuote(testsupport::NodeTool()) + " create " + testsupport::ShellQuote(dir.path) +
                          " 1 LocalOnly=1 >/dev/null 2>&1; echo $?"),
            "0\n");
  testsupport::DoorProcess door;
  testsupport::DoorProcess::Options spawn;
  spawn.cwd = dir.path;
  spawn.env = {"SYSTEM=" + dir.path + "/", "VORLITH_SCREEN=none", "PATH=/usr/bin:/bin"};
  if (const char* options = getenv("ASAN_OPTIONS")) spawn.env.push_back(std::string("ASAN_OPTIONS=") + options);
  spawn.fds = {{0, -1}, {1, -1}};
  std::string error;
  ASSERT_TRUE(door.Start(testsupport::DoorBinary(), spawn, error)) << error;
  ASSERT_TRUE(door.WaitForStderr("nobody can type")) << door.Stderr();
  EXPECT_TRUE(door.WaitForStderr("\n"));
  EXPECT_EQ(door.Stderr(),
            "vorlith: the node is local (LocalOnly=1) and there is no sysop's screen: nobody can type; "
            "the visit ends at its idle limit\n");
  door.Kill();
}

}  // namespace
