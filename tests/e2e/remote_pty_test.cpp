// The door on a pseudo-terminal as the BBSes start it: standard input and
// output are the caller's terminal, which is the door's controlling terminal
// (WWIV and Synchronet's forkpty) or a terminal in a session of its own
// (ENiGMA's 80x25 with TERM=xterm). With the sysop's screen left to decide
// for itself there is none: the caller sees nothing but the caller's screen,
// and only the line reads the terminal, so every typed line is stored as typed.
#include <gtest/gtest.h>

#include <string>

#include "support/door_process.h"

namespace {

using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;
using namespace std::chrono_literals;

std::string FirstRunWall(const std::string& line) {
  return " \r\n \r\n \r\n \r\n \r\n \r\n \r\n \r\n\r\n" + line + "\r\n";
}

TEST(RemotePtyTest, TheCallersTerminalGetsNoSysopsScreenAndEveryLineIsStoredAsTyped) {
  const struct {
    const char* how;
    Line line;
  } starts[] = {
      {"forkpty: the controlling terminal", Line::PtyStdio},
      {"setsid: a session without a controlling terminal", Line::SessionPty},
  };
  const struct {
    const char* name;
    std::vector<std::string> env;
  } screens[] = {
      {"VORLITH_SCREEN unset", {"VORLITH_SCREEN"}},
      {"VORLITH_SCREEN=auto", {"VORLITH_SCREEN=auto"}},
  };
  for (const auto& start : starts) {
    for (const auto& screen : screens) {
      for (const bool pasted : {false, true}) {
        SCOPED_TRACE(std::string(start.how) + ", " + screen.name + (pasted ? ", pasted" : ", typed"));
        RemoteVisit visit;
        ASSERT_TRUE(visit.MakeNode()) << visit.error;
        ASSERT_TRUE(visit.Start(start.line, "", screen.env)) << visit.error;
        ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
        const std::string line = "Hello from WWIV";
        if (pasted) {
          ASSERT_TRUE(visit.caller.Type(line + "\r"));  // one write, as a paste or a fast client
        } else {
          for (char c : line) {
            ASSERT_TRUE(visit.caller.Type(std::string(1, c)));
            visit.caller.Pump(1ms);
          }
          ASSERT_TRUE(visit.caller.WaitForScreen(line)) << visit.caller.Screen().Text();
          ASSERT_TRUE(visit.caller.Type("\r"));
        }
        std::optional<int> code = visit.door.WaitExit();
        ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
        EXPECT_EQ(0, *code) << visit.door.Stderr();
        visit.caller.Pump(10ms);
        EXPECT_EQ(FirstRunWall(line), testsupport::ReadFile(visit.WallPath()));
        const std::string& raw = visit.caller.Raw();
        EXPECT_EQ(std::string::npos, raw.find("\x1b[?1049h")) << "no alternate screen for the caller";
        EXPECT_EQ(std::string::npos, raw.find("SecLvl:[")) << "no status bar for the caller";
        EXPECT_EQ(std::string::npos, visit.caller.Screen().Text().find("SecLvl:["));
      }
    }
  }
}

}  // namespace
