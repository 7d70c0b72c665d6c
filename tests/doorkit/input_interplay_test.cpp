// What real visits hit while the door waits in a line input or a chat: the
// caller hanging up, the time running out, the sysop's keys that must not end
// the input, and a chat opened while the caller is typing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "comm/port_ops.h"
#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/get_key.h"
#include "doorkit/line_input.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;

const std::string kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
const std::string kEndedByKey = "\r\n\nEnding Chat.\r\n";
const std::string kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";

class InterplayTest : public testsupport::DoorKitTest {
 protected:
  void StartRemote(int32_t timeLeft = 3600) {
    testsupport::KitSetup s;
    s.timeLeftSecs = timeLeft;
    StartRemoteCaller(s);
    StartCapture();
  }
  // The caller's keys, one step each: a step runs inside an idle wait, after
  // the wait's end was fixed, so two bytes sent in one step would both fall due
  // within that wait and overrun the UART.
  void CallerTypes(const std::string& keys) {
    for (char c : keys) Then([this, c] { Caller().SendByte(static_cast<uint8_t>(c)); });
  }
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Runs body as the program; each step is made once the door has read
  // everything the step before it typed (two quiet idle waits in a row: a byte
  // handed to the UART reaches the receive buffer at the next interrupt point).
  int RunSteps(const std::function<void()>& body) {
    int quiet = 0;
    return RunWithIdle(body, [&] {
      const bool busy = tm().machine.keyboard.Waiting() || Caller().PendingToSend() != 0 ||
                        comm::PortOps.ComCharReady(ComPort);
      quiet = busy ? 0 : quiet + 1;
      if (steps_.empty() || quiet < 2) return;
      quiet = 0;
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
    });
  }

 private:
  std::deque<std::function<void()>> steps_;
};

TEST_F(InterplayTest, CallerHangingUpInTheMiddleOfALineEndsTheDoor) {
  StartRemote();
  bool returned = false;
  CallerTypes("half a li");
  Then([&] { Caller().SetDcd(false); });
  const int code = RunSteps([&] {
    LineInput(67);
    returned = true;
  });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(returned) << "the line input went on without a carrier";
  ASSERT_TRUE(DropFileWritten());
  EXPECT_TRUE(WrittenDropFile().GetBool(drop::CarrierLost));
  EXPECT_GT(WrittenDropFile().GetLong(drop::TimeLeftSecs), 3500);
  EXPECT_EQ("half a li", Captured()) << "nothing is shown at the end";
}

TEST_F(InterplayTest, TimeRunningOutInTheMiddleOfALineWarnsOnceThenEndsTheDoor) {
  StartRemote(/*timeLeft=*/130);
  bool returned = false;
  CallerTypes("ab");
  const int code = RunSteps([&] {
    LineInput(67);
    returned = true;
  });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(returned);
  ASSERT_TRUE(DropFileWritten());
  const int32_t left = WrittenDropFile().GetLong(drop::TimeLeftSecs);
  EXPECT_LE(left, 0);
  EXPECT_GE(left, -1) << "ended later than the moment the time ran out";
  EXPECT_FALSE(WrittenDropFile().GetBool(drop::CarrierLost));
  // The echo, then the warning ten seconds in; nothing at the end.
  EXPECT_EQ("ab" + kWarning, Captured());
}

// The sysop's keys that neither chat nor send a macro must leave the caller's
// line going: only a chat or a macro ends the input early.
TEST_F(InterplayTest, OtherSysopKeysDuringALineInputDoNotEndIt) {
  struct Row {
    const char* name;
    uint8_t scan;
  };
  const Row rows[] = {{"Alt-S", scan::kAltS}, {"Alt-C", scan::kAltC}, {"Alt-F", scan::kAltF},
                      {"Alt-A", scan::kAltA}, {"PgUp", scan::kPgUp},  {"PgDn", scan::kPgDn},
                      {"F10", scan::kF10},    {"Up", scan::kUp},      {"End", scan::kEnd},
                      {"an unused key", 0x3C}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Start(testsupport::KitSetup{});
    StartCapture();
    tm().Type("ab");
    tm().Press(r.scan);
    tm().Type("cd\r");
    std::string got;
    EXPECT_EQ(0, RunAsProgram([&] { got = LineInput(67); }));
    EXPECT_EQ("abcd", got);
    EXPECT_EQ("abcd\r\n", Captured());
    EXPECT_FALSE(DropFileWritten());
  }
}

TEST_F(InterplayTest, CallersCursorKeysDuringALineInputChangeNothing) {
  StartRemote();
  std::string got;
  CallerTypes("a\x1b[Db\x1b[Ac\r");
  RunSteps([&] { got = LineInput(67); });
  EXPECT_EQ("abc", got);
  EXPECT_EQ("abc\r\n", Captured()) << "the sequences' bytes are neither added nor echoed";
}

// F1 while the caller's next keys are already on their way: the sysop's key
// is served first, and the caller's keys land in the chat in the caller's
// colour. The line typed before the chat is what the input returns.
TEST_F(InterplayTest, ChatOpenedWhileTheCallerTypes) {
  StartRemote();
  std::string got = "(not returned)";
  CallerTypes("ab");
  Then([&] {
    tm().Press(scan::kF1);
    Caller().SendByte('c');
  });
  CallerTypes("d");
  Then([&] { tm().Press(scan::kF1); });
  RunSteps([&] { got = LineInput(67); });
  EXPECT_EQ("ab", got);
  EXPECT_FALSE(ChatActive);
  EXPECT_TRUE(DropFileRecord.GetBool(drop::SysopChatted));
  EXPECT_EQ("ab" + kGreeting + "\x1b[0m\x1b[32m" + "\x1b[35mcd" + kEndedByKey + "\x1b[32m",
            Captured())
      << "the sysop's F1 switches back to the sysop's colour after the end line";
}

TEST_F(InterplayTest, CallerHangingUpInAChatEndsTheDoorWithTheChatRecorded) {
  StartRemote();
  DropFileRecord.SetBool(drop::ChatRequested, true);
  bool returned = false;
  Then([&] { tm().Press(scan::kF1); });
  CallerTypes("bye");
  Then([&] { Caller().SetDcd(false); });
  const int code = RunSteps([&] {
    for (int i = 0; i < 100000; ++i) GetKey();
    returned = true;
  });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(returned);
  ASSERT_TRUE(DropFileWritten());
  const DropFile written = WrittenDropFile();
  EXPECT_TRUE(written.GetBool(drop::CarrierLost));
  EXPECT_TRUE(written.GetBool(drop::SysopChatted));
  EXPECT_FALSE(written.GetBool(drop::ChatRequested));
  EXPECT_EQ(kGreeting + "\x1b[0m\x1b[32m" + "\x1b[35mbye", Captured()) << "no end line";
}

}  // namespace
