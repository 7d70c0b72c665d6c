// The telnet side of a remote caller's line: the door's option offers, client
// commands that must never reach the wall line, 255 bytes both ways, and the
// line ends of text-mode clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/door_process.h"

namespace {

using testsupport::Caller;
using testsupport::RemoteVisit;
using Line = RemoteVisit::Line;

std::string Iac(std::initializer_list<unsigned char> bytes) {
  std::string s(1, static_cast<char>(Caller::kIac));
  for (unsigned char b : bytes) s += static_cast<char>(b);
  return s;
}

// The wall after a first run that stored `line`.
std::string FirstRunWall(const std::string& line) {
  return " \r\n \r\n \r\n \r\n \r\n \r\n \r\n \r\n\r\n" + line + "\r\n";
}

class RemoteTelnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(visit_.MakeNode()) << visit_.error;
  }
  void Start() {
    ASSERT_TRUE(visit_.Start(Line::TcpListen)) << visit_.error;
    ASSERT_TRUE(visit_.WaitForInputBox()) << visit_.error;
  }
  void EnterAndExpectStored(const std::string& line) {
    ASSERT_TRUE(visit_.caller.SendRaw("\r"));
    std::optional<int> code = visit_.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
    EXPECT_EQ(0, *code) << visit_.door.Stderr();
    EXPECT_EQ(FirstRunWall(line), testsupport::ReadFile(visit_.WallPath()));
  }
  RemoteVisit visit_;
};

TEST_F(RemoteTelnetTest, DoorOffersEchoSuppressGoAheadAndBinary) {
  ASSERT_TRUE(visit_.Start(Line::TcpListen)) << visit_.error;
  struct Offer {
    const char* name;
    unsigned char verb, option;
  };
  for (const Offer& o : {Offer{"WILL ECHO", Caller::kWill, Caller::kOptEcho},
                         Offer{"WILL SGA", Caller::kWill, Caller::kOptSga},
                         Offer{"WILL BINARY", Caller::kWill, Caller::kOptBinary},
                         Offer{"DO BINARY", Caller::kDo, Caller::kOptBinary}}) {
    SCOPED_TRACE(o.name);
    EXPECT_TRUE(visit_.caller.WaitForCommand(o.verb, o.option));
  }
  EXPECT_EQ(static_cast<char>(Caller::kIac), visit_.caller.Raw().at(0))
      << "the offers come before the title";
  ASSERT_TRUE(visit_.WaitForInputBox()) << visit_.error;
  EXPECT_EQ(0u, visit_.caller.Data().find("\x1b[2J")) << "no option byte leaks into the caller's text";
}

TEST_F(RemoteTelnetTest, ClientCommandsAmongTheTypingNeverReachTheLine) {
  Start();
  Caller& caller = visit_.caller;
  // A client's answers to the offers, a NOP, and its window size in a
  // subnegotiation that arrives in two pieces.
  ASSERT_TRUE(caller.SendRaw(Iac({Caller::kDo, Caller::kOptEcho}) + Iac({Caller::kDo, Caller::kOptSga}) +
                             Iac({Caller::kWill, Caller::kOptBinary}) + Iac({Caller::kDo, Caller::kOptBinary})));
  ASSERT_TRUE(caller.Type("ab"));
  ASSERT_TRUE(caller.SendRaw(Iac({Caller::kNop})));
  ASSERT_TRUE(caller.Type("cd"));
  ASSERT_TRUE(caller.SendRaw(Iac({Caller::kSb, Caller::kOptNaws, 0, 80})));
  ASSERT_TRUE(caller.WaitForScreen("abcd"));
  ASSERT_TRUE(caller.SendRaw(std::string("\0\x19", 2) + Iac({Caller::kSe})));
  ASSERT_TRUE(caller.Type("ef"));
  ASSERT_TRUE(caller.WaitForScreen("abcdef")) << caller.Screen().Text();
  EnterAndExpectStored("abcdef");
}

TEST_F(RemoteTelnetTest, A255ByteTypedIsStoredOnceAndEchoedDoubled) {
  Start();
  ASSERT_TRUE(visit_.caller.Type("caf\xff!"));  // goes out as caf IAC IAC !
  ASSERT_TRUE(visit_.caller.WaitFor(
      [&] { return visit_.caller.Raw().find("caf\xff\xff!") != std::string::npos; }))
      << "the echo doubles the 255 byte";
  EXPECT_NE(std::string::npos, visit_.caller.Data().find("caf\xff!"));
  EnterAndExpectStored("caf\xff!");
}

TEST_F(RemoteTelnetTest, A255ByteOnTheWallGoesOutDoubled) {
  std::string wall;
  for (int i = 1; i <= 9; ++i) wall += "line " + std::to_string(i) + "\r\n";
  wall += "price\xff" "end\r\n";
  testsupport::WriteFile(visit_.WallPath(), wall);
  Start();
  const std::string& raw = visit_.caller.Raw();
  EXPECT_NE(std::string::npos, raw.find("price\xff\xff" "end")) << "IAC IAC on the wire";
  EXPECT_EQ(std::string::npos, raw.find("price\xff" "end")) << "never a lone IAC";
  EXPECT_NE(std::string::npos, visit_.caller.Data().find("price\xff" "end"));
}

TEST_F(RemoteTelnetTest, TextModeLineEndsEndTheLineAsOneCr) {
  struct Case {
    const char* name;
    std::string ending;
  };
  for (const Case& c : {Case{"CR NUL", std::string("\r\0", 2)}, Case{"CR LF", "\r\n"}, Case{"CR", "\r"}}) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(Line::TcpListen)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    // A text-mode client refuses binary.
    ASSERT_TRUE(visit.caller.SendRaw(Iac({Caller::kWont, Caller::kOptBinary}) +
                                     Iac({Caller::kDont, Caller::kOptBinary})));
    ASSERT_TRUE(visit.caller.SendRaw("one line" + c.ending));
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the line end did not end the line";
    EXPECT_EQ(0, *code);
    EXPECT_EQ(FirstRunWall("one line"), testsupport::ReadFile(visit.WallPath()));
  }
}

}  // namespace
