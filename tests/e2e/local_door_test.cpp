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

namespace fs = std::filesystem;

std::string Shell(const std::string& command) { return e2e::RunShell(command); }
std::string Quote(const std::string& s) { return e2e::ShellQuote(s); }

class LocalDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, system("command -v tmux >/dev/null 2>&1")) << "tmux is missing: make test installs it";
    std::string pattern = (fs::temp_directory_path() / "vorlith-e2e-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    socket_ = "vorlith-e2e-" + std::to_string(getpid());
    ASSERT_EQ(0, system((Quote(VORLITH_BIN_DIR "/vorlith-node") + " create " + Quote(dir_) +
                         " 1 LocalOnly=1 StatusBarOn=1 >/dev/null")
                            .c_str()));
  }
  void TearDown() override {
    if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  std::string Tmux(const std::string& args) { return "tmux -L " + Quote(socket_) + " " + args; }
  void StartDoor() {
    const std::string door = "cd " + Quote(dir_) + " && SYSTEM=" + Quote(dir_) +
                             " exec " + Quote(VORLITH_BIN_DIR "/vorlith") + " 1";
    ASSERT_EQ(0, system((Tmux("-f /dev/null new-session -d -x 80 -y 25 ") + Quote(door)).c_str()));
    Shell(Tmux("set-option -g remain-on-exit on"));
  }
  std::string Screen() { return Shell(Tmux("capture-pane -p -t 0")); }
  // Polls until `done` holds, for at most 30 seconds.
  bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool ScreenShows(const std::string& text) {
    return WaitFor([&] { return Screen().find(text) != std::string::npos; });
  }
  std::string WallPath() const { return dir_ + "/vorlith.dat"; }

  std::string dir_;
  std::string socket_;
};

TEST_F(LocalDoorTest, CallerSeesTheWallTypesALineAndTheWallKeepsIt) {
  std::string wall;
  for (int i = 1; i <= 10; ++i) wall += "wall line " + std::to_string(i) + "\r\n";
  walltest::WriteHostFile(WallPath(), wall);

  StartDoor();
  ASSERT_TRUE(ScreenShows("pUSH eNTER 2 x-IT")) << Screen();
  const std::string screen = Screen();
  EXPECT_NE(std::string::npos, screen.find("by Vorlith's contributors")) << screen;
  EXPECT_NE(std::string::npos, screen.find("wall line 10")) << screen;
  EXPECT_NE(std::string::npos, screen.find("Vorlith Sysop")) << "the status bar: " << screen;
  EXPECT_NE(std::string::npos, screen.find("Left: ")) << screen;

  Shell(Tmux("send-keys -t 0 -l 'hello from tmux'"));
  ASSERT_TRUE(ScreenShows("hello from tmux")) << "the echo: " << Screen();
  Shell(Tmux("send-keys -t 0 Enter"));

  std::string expected;
  for (int i = 2; i <= 10; ++i) expected += "wall line " + std::to_string(i) + "\r\n";
  expected += "hello from tmux\r\n";
  EXPECT_TRUE(WaitFor([&] { return walltest::ReadHostFile(WallPath()) == expected; }))
      << walltest::ReadHostFile(WallPath());
  EXPECT_TRUE(WaitFor([&] { return Shell(Tmux("list-panes -F '#{pane_dead}'")).find('1') != std::string::npos; }))
      << "the door ended by itself";
}

}  // namespace

namespace {

// A local node run without a sysop's screen (the BBS's own window closed, or
// VORLITH_SCREEN=none): nobody can type, and the door says so at once instead of
// waiting out its idle limit in silence.
TEST(LocalDoorWithoutScreenTest, SaysAtStartThatNobodyCanType) {
  e2e::ScratchDir dir;
  ASSERT_EQ(e2e::RunShell(e2e::ShellQuote(e2e::NodeTool()) + " create " + e2e::ShellQuote(dir.path) +
                          " 1 LocalOnly=1 >/dev/null 2>&1; echo $?"),
            "0\n");
  e2e::DoorProcess door;
  e2e::DoorProcess::Options spawn;
  spawn.cwd = dir.path;
  spawn.env = {"SYSTEM=" + dir.path + "/", "VORLITH_SCREEN=none", "PATH=/usr/bin:/bin"};
  if (const char* options = getenv("ASAN_OPTIONS")) spawn.env.push_back(std::string("ASAN_OPTIONS=") + options);
  spawn.fds = {{0, -1}, {1, -1}};
  std::string error;
  ASSERT_TRUE(door.Start(e2e::DoorBinary(), spawn, error)) << error;
  ASSERT_TRUE(door.WaitForStderr("nobody can type")) << door.Stderr();
  EXPECT_TRUE(door.WaitForStderr("\n"));
  EXPECT_EQ(door.Stderr(),
            "vorlith: the node is local (LocalOnly=1) and there is no sysop's screen: nobody can type; "
            "the visit ends at its idle limit\n");
  door.Kill();
}

}  // namespace
