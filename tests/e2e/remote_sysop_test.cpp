// A remote caller while the sysop watches: the door runs inside a private tmux
// server with the sysop's screen, the caller comes in over a telnet socket.
// The caller's terminal (libvterm) and the sysop's screen (tmux) must show the
// same wall, and a chat the sysop opens must reach both.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/sysop_visit.h"

namespace {

using testsupport::Caller;
using testsupport::TmuxSession;
using testsupport::VtermScreen;

constexpr int kAnsiGreen = 2;    // the sysop's chat colour
constexpr int kAnsiMagenta = 5;  // the caller's chat colour

std::string WallOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

const std::vector<std::string> kWall = {
    "first of ten", "second one here", "3", "the fourth line of the wall", "fifth",
    "sixth: " + std::string(60, '='), "seventh", "eighth line", "ninth", "tenth and newest"};

using testsupport::SysopVisit;

class RemoteSysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TmuxSession::Available()) << "tmux is missing: make test installs it";
  }
};

TEST_F(RemoteSysopTest, SysopScreenShowsTheSameWallLinesAsTheCaller) {
  SysopVisit visit;
  std::string error;
  ASSERT_TRUE(visit.MakeNode(error)) << error;
  testsupport::WriteFile(visit.Path("vorlith.dat"), WallOf(kWall));
  ASSERT_NO_FATAL_FAILURE(visit.StartDoorAndConnect());
  VtermScreen sysop(25, 80, true);
  visit.tmux.CaptureInto(sysop);
  std::vector<std::string> local;
  for (int r = 0; r < sysop.Rows(); ++r) local.push_back(sysop.VisibleRowText(r));
  const VtermScreen& remote = visit.caller.Screen();
  for (const std::string& wallLine : kWall) {
    SCOPED_TRACE(wallLine);
    // The caller's row: centring blanks, then the line.
    int row = -1;
    for (int r = 0; r < remote.Rows() && row < 0; ++r) {
      const std::string text = remote.RowText(r);
      size_t first = text.find_first_not_of(' ');
      if (first != std::string::npos && text.substr(first) == wallLine) row = r;
    }
    ASSERT_GE(row, 0) << "the caller's screen:\n" << remote.Text();
    const std::string callerRow = remote.RowText(row);
    EXPECT_NE(local.end(), std::find(local.begin(), local.end(), callerRow))
        << "the sysop's screen lacks \"" << callerRow << "\":\n" << visit.tmux.Capture();
  }
  // The sysop's status bar stands above it all.
  EXPECT_NE(std::string::npos, local.at(0).find("Vorlith Sysop")) << visit.tmux.Capture();

  ASSERT_TRUE(visit.caller.Type("seen on both"));
  EXPECT_TRUE(visit.BothShow("seen on both")) << visit.tmux.Capture();
  ASSERT_TRUE(visit.caller.Type("\r"));
  EXPECT_EQ(std::optional<int>(0), visit.DoorExitCode());
  EXPECT_EQ(WallOf({kWall.begin() + 1, kWall.end()}) + "seen on both\r\n",
            testsupport::ReadFile(visit.Path("vorlith.dat")));
}

// The door run by hand in the sysop's terminal with the caller on standard
// input and output (a socket): the controlling terminal is the sysop's, so
// the screen goes there by itself, and the caller still gets only theirs.
TEST_F(RemoteSysopTest, ACallerOnStandardInputAndOutputLeavesTheControllingTerminalToTheSysop) {
  SysopVisit visit;
  std::string error;
  ASSERT_TRUE(visit.MakeNode(error)) << error;
  ASSERT_NO_FATAL_FAILURE(
      visit.StartDoorAndConnect(testsupport::RemoteVisit::Line::Stdio, {"VORLITH_SCREEN=auto"}));
  EXPECT_NE(std::string::npos, visit.tmux.Capture().find("SecLvl:[")) << visit.tmux.Capture();
  ASSERT_TRUE(visit.caller.Type("typed by the caller"));
  EXPECT_TRUE(visit.BothShow("typed by the caller")) << visit.tmux.Capture();
  ASSERT_TRUE(visit.caller.Type("\r"));
  EXPECT_EQ(std::optional<int>(0), visit.DoorExitCode());
  EXPECT_EQ(std::string::npos, visit.caller.Raw().find("SecLvl:["));
  EXPECT_EQ(std::string::npos, visit.caller.Raw().find("\x1b[?1049h"));
  EXPECT_EQ(WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", "typed by the caller"}),
            testsupport::ReadFile(visit.Path("vorlith.dat")));
}

// The sysop opens a chat with F1 while the caller is halfway through a line;
// the chat ends in one of its three ways, and the part typed before it is the
// line the wall keeps.
TEST_F(RemoteSysopTest, SysopChatsWhileTheCallerTypes) {
  struct Case {
    const char* name;
    std::function<void(SysopVisit&)> end;
  };
  const std::vector<Case> cases = {
      {"the sysop presses F1 again", [](SysopVisit& v) { v.tmux.SendKeys("F1"); }},
      {"the sysop presses ESC", [](SysopVisit& v) { v.tmux.SendKeys("Escape"); }},
      {"the caller types EXIT", [](SysopVisit& v) { v.caller.Type("exit\r"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysopVisit visit;
    std::string error;
    ASSERT_TRUE(visit.MakeNode(error)) << error;
    ASSERT_NO_FATAL_FAILURE(visit.StartDoorAndConnect());
    Caller& caller = visit.caller;
    const VtermScreen& screen = caller.Screen();

    ASSERT_TRUE(caller.Type("half"));
    ASSERT_TRUE(visit.BothShow("half"));
    visit.tmux.SendKeys("F1");
    ASSERT_TRUE(visit.BothShow("This is Sysop, How can I help you?"))
        << screen.Text() << visit.tmux.Capture();

    ASSERT_TRUE(caller.Type("hello sysop"));
    ASSERT_TRUE(visit.BothShow("hello sysop")) << visit.tmux.Capture();
    ASSERT_TRUE(caller.Type("\r"));
    ASSERT_TRUE(caller.WaitFor([&] { return caller.Data().find("sysop\r\n") != std::string::npos; })) << testing::PrintToString(caller.Data().substr(caller.Data().find("This is")));
    visit.tmux.SendText("hi caller");
    visit.tmux.SendKeys("Enter");
    ASSERT_TRUE(visit.BothShow("hi caller")) << screen.Text() << visit.tmux.Capture();
    const int callerRow = screen.FindRow("hello sysop");
    const int sysopRow = screen.FindRow("hi caller");
    EXPECT_EQ(callerRow + 1, sysopRow) << screen.Text();
    EXPECT_EQ(kAnsiMagenta, screen.Foreground(callerRow, 0)) << "the caller's side colour";
    EXPECT_EQ(kAnsiGreen, screen.Foreground(sysopRow, 0)) << "the sysop's side colour";

    c.end(visit);
    ASSERT_TRUE(caller.WaitForScreen("Ending Chat.")) << screen.Text();
    EXPECT_EQ(std::optional<int>(0), visit.DoorExitCode()) << visit.tmux.Capture();
    EXPECT_EQ(WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", "half"}),
              testsupport::ReadFile(visit.Path("vorlith.dat")))
        << "the line typed before the chat";
    auto drop = testsupport::ShowRecord(visit.Path("RODIVO.1"));
    EXPECT_EQ("0", drop["SysopChatted"]) << "a normal end leaves the drop file as the BBS wrote it";
  }
}

}  // namespace
