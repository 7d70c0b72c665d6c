// The caller's line reaching the door in each way a BBS can hand it over: a
// tcp-listen socket, a call to the BBS's port (tcp-connect), an inherited
// descriptor (fd:N) and standard input and output, each raw or with telnet,
// standard input and output on a pseudo-terminal (the door's controlling one,
// or in a session without one), and a serial device without modem lines (a
// pty, as socat makes one).
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <string>
#include <vector>

#include "support/door_process.h"

namespace {

using testsupport::Caller;
using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;
using namespace std::chrono_literals;

struct LineKind {
  const char* name;
  Line line;
  const char* options;
  bool telnet;
};

const LineKind kLineKinds[] = {
    {"tcp-listen", Line::TcpListen, "", true},
    {"tcp-listen,raw", Line::TcpListen, ",raw", false},
    {"fd", Line::Fd, "", false},
    {"fd,telnet", Line::Fd, ",telnet", true},
    {"stdio", Line::Stdio, "", false},
    {"stdio,telnet", Line::Stdio, ",telnet", true},
    {"tcp-connect", Line::TcpConnect, "", false},
    {"tcp-connect,telnet", Line::TcpConnect, ",telnet", true},
    {"a pty as the serial device", Line::SerialPty, "", false},
    {"stdio on a pty that is the controlling terminal", Line::PtyStdio, "", false},
    {"stdio on a pty in a session of its own", Line::SessionPty, "", false},
};

std::string FirstRunWall(const std::string& line) {
  return " \r\n \r\n \r\n \r\n \r\n \r\n \r\n \r\n\r\n" + line + "\r\n";
}

TEST(RemoteLineKindsTest, EveryKindOfLineCarriesAWholeVisit) {
  for (const LineKind& k : kLineKinds) {
    SCOPED_TRACE(k.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(k.line, k.options)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    EXPECT_EQ(k.telnet, visit.caller.Received(Caller::kWill, Caller::kOptEcho))
        << "telnet offers only on a telnet line";
    if (!k.telnet) {
      EXPECT_EQ(0u, visit.caller.Raw().find("\x1b[2J")) << "a raw line starts with the title";
    }

    const std::string line = std::string("typed over ") + k.name;
    ASSERT_TRUE(visit.caller.Type(line));
    ASSERT_TRUE(visit.caller.WaitForScreen(line)) << visit.caller.Screen().Text();
    ASSERT_TRUE(visit.caller.Type("\r"));
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(FirstRunWall(line), testsupport::ReadFile(visit.WallPath()));
    EXPECT_EQ("0", testsupport::ShowRecord(visit.DropPath())["CarrierLost"]);
  }
}

// The caller hangs up, or the BBS says they have with SIGHUP and keeps its end
// of the line open (as ENiGMA does with a pseudo-terminal's master): either is
// a carrier loss, the door's record written back with the time left, and the
// door gone well before any idle limit.
TEST(RemoteLineKindsTest, HangUpOrSighupOnEveryKindOfLineIsACarrierLoss) {
  for (const bool bySignal : {false, true}) {
    for (const LineKind& k : kLineKinds) {
      SCOPED_TRACE(std::string(k.name) + (bySignal ? ", SIGHUP" : ", hang-up"));
      RemoteVisit visit;
      ASSERT_TRUE(visit.MakeNode()) << visit.error;
      const int timeLeft = std::stoi(testsupport::ShowRecord(visit.DropPath())["TimeLeftSecs"]);
      ASSERT_TRUE(visit.Start(k.line, k.options)) << visit.error;
      ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
      ASSERT_TRUE(visit.caller.Type("gone"));
      ASSERT_TRUE(visit.caller.WaitForScreen("gone"));
      if (bySignal) {
        ASSERT_TRUE(visit.door.Signal(SIGHUP));
      } else {
        visit.caller.HangUp();
      }
      std::optional<int> code = visit.door.WaitExit(10s);
      ASSERT_TRUE(code.has_value()) << "the door did not notice the hang-up";
      EXPECT_EQ(0, *code) << visit.door.Stderr();
      std::map<std::string, std::string> record = testsupport::ShowRecord(visit.DropPath());
      EXPECT_EQ("1", record["CarrierLost"]);
      const int left = std::stoi(record["TimeLeftSecs"]);
      EXPECT_GT(left, 0);
      EXPECT_LE(left, timeLeft);
      EXPECT_FALSE(testsupport::FileExists(visit.WallPath()));
    }
  }
}

TEST(RemoteLineKindsTest, OnARawLineA255ByteIsOneByteBothWays) {
  for (const LineKind& k : kLineKinds) {
    if (k.telnet) continue;
    SCOPED_TRACE(k.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    std::string wall;
    for (int i = 1; i <= 9; ++i) wall += "line " + std::to_string(i) + "\r\n";
    testsupport::WriteFile(visit.WallPath(), wall + "price\xff" "end\r\n");
    ASSERT_TRUE(visit.Start(k.line, k.options)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    EXPECT_NE(std::string::npos, visit.caller.Raw().find("price\xff" "end"));
    EXPECT_EQ(std::string::npos, visit.caller.Raw().find("\xff\xff"));

    ASSERT_TRUE(visit.caller.SendRaw("x\xffy"));
    ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Raw().find("x\xffy") != std::string::npos; }));
    ASSERT_TRUE(visit.caller.SendRaw("\r"));
    ASSERT_TRUE(visit.door.WaitExit().has_value());
    std::string kept;
    for (int i = 2; i <= 9; ++i) kept += "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(kept + "price\xff" "end\r\nx\xffy\r\n", testsupport::ReadFile(visit.WallPath()));
  }
}

}  // namespace
