// A caller who types a line and hangs up at once: the bytes that came before
// the hang-up are the door's, as on a modem whose carrier drops after them.
// The same when the BBS says the caller has gone with SIGHUP, keeping its end
// of the line open.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/door_process.h"

namespace {

using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;

TEST(RemoteHangUpTest, ALineTypedRightBeforeTheHangUpIsStillStored) {
  struct Case {
    const char* name;
    Line line;
    std::string options;
    bool bySignal = false;
  };
  const Case cases[] = {
      {"tcp-listen, telnet", Line::TcpListen, ""},
      {"tcp-listen, raw", Line::TcpListen, ",raw"},
      {"inherited socket", Line::Fd, ""},
      {"inherited socket, 8250B", Line::Fd, ",uart=8250b"},
      {"inherited socket, SIGHUP", Line::Fd, "", true},
      // Not a pty whose master closes: the kernel throws away what the door
      // had not read yet when it hangs the terminal up.
      {"a pty, the controlling terminal, SIGHUP", Line::PtyStdio, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(c.line, c.options)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    // The whole line and the end of the connection in one go.
    ASSERT_TRUE(visit.caller.Type("typed then gone\r"));
    if (c.bySignal) {
      ASSERT_TRUE(visit.door.Signal(SIGHUP));
    } else {
      visit.caller.HangUp();
    }
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallPath());
    EXPECT_NE(wall.find("typed then gone\r\n"), std::string::npos) << wall;
    EXPECT_EQ("0", testsupport::ShowRecord(visit.DropPath())["CarrierLost"])
        << "the wall ended on its own, after the line";
  }
}

// The caller sends a line the moment the connection is up and hangs up at once,
// before the door has sent anything: the door's writes meet a closed
// connection, yet the line is read and stored, and the visit ends on its own.
TEST(RemoteHangUpTest, ALineSentOnConnectingThenGoneAtOnceIsStillStored) {
  for (const char* options : {"", ",raw"}) {
    SCOPED_TRACE(*options ? "raw" : "telnet");
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(Line::TcpListen, options)) << visit.error;
    ASSERT_TRUE(visit.caller.SendRaw("hello wall\r"));
    visit.caller.HangUp();
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    const std::string wall = testsupport::ReadFile(visit.WallPath());
    EXPECT_NE(wall.find("hello wall\r\n"), std::string::npos) << wall;
    EXPECT_EQ("0", testsupport::ShowRecord(visit.DropPath())["CarrierLost"]);
  }
}

}  // namespace
