// Line input: what each key does to the line and what both sides are sent.
#include <gtest/gtest.h>

#include "comm/port_ops.h"
#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/get_key.h"
#include "doorkit/line_input.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;

class LineInputTest : public testsupport::DoorKitTest {
 protected:
  void SetUp() override {
    testsupport::DoorKitTest::SetUp();
    StartCapture();
  }
};

const std::string kErase = "\b \b";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(LineInputTest, KeysEditTheLineAndEchoTheirEffect) {
  struct Row {
    const char* name;
    std::string typed;  // the sysop's keys, ending in CR
    uint8_t maxLen;
    std::string line;
    std::string sent;
  };
  const std::string seventy(70, 'k');
  const Row rows[] = {
      {"plain", "hello\r", 67, "hello", "hello\r\n"},
      {"beyond the maximum", seventy + "\r", 67, std::string(67, 'k'), std::string(67, 'k') + "\r\n"},
      {"BS on an empty line", "\b\r", 67, "", "\r\n"},
      {"BS after two", "ab\b\r", 67, "a", "ab" + kErase + "\r\n"},
      {"Ctrl-X after five", "abcde\x18\r", 67, "", "abcde" + Repeat(kErase, 5) + "\r\n"},
      {"Ctrl-X on an empty line", "\x18\r", 67, "", "\r\n"},
      {"Ctrl-X then more", "ab\x18" "cd\r", 67, "cd", "ab" + Repeat(kErase, 2) + "cd\r\n"},
      {"control keys ignored", "a\t\x1b\n\x01\x7\x1f" "b\r", 67, "ab", "ab\r\n"},
      {"DEL and high bytes are characters", "\x7f\xe4\xff\r", 67, "\x7f\xe4\xff", "\x7f\xe4\xff\r\n"},
      {"a colour code is echoed as typed", "@X0E\r", 67, "@X0E", "@X0E\r\n"},
      {"maximum 0", "abc\b\x18\r", 0, "", "\r\n"},
      {"full line, BS, then one more", "abc\bxy\r", 3, "abx", "abc" + kErase + "x\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Start(testsupport::KitSetup{});
    StartCapture();
    std::string got;
    tm().Type(r.typed);
    RunAsProgram([&] { got = LineInput(r.maxLen); });
    EXPECT_EQ(r.line, got);
    EXPECT_EQ(r.sent, Captured());
  }
}

TEST_F(LineInputTest, EchoShowsOnTheLocalScreenAtTheConsoleCursor) {
  PlaceLocalCursor(7, 10);
  tm().Type("wall\b\bx\r");
  RunAsProgram([&] { EXPECT_EQ("wax", LineInput(67)); });
  EXPECT_EQ("wax ", tm().ScreenRow(10).substr(6, 4));
  EXPECT_EQ(1, LocalX) << "CR LF leaves the cursor at the start of the next row";
  EXPECT_EQ(11, LocalY);
}

TEST_F(LineInputTest, LineFeedAfterEnterIsLeftForTheNextReader) {
  tm().Type("one\r\ntwo\r");
  RunAsProgram([&] {
    EXPECT_EQ("one", LineInput(67));
    EXPECT_EQ("two", LineInput(67)) << "the LF is read and ignored by the next line";
  });
}

TEST_F(LineInputTest, ExtendedKeysChangeNothing) {
  tm().Type("a");
  for (uint8_t key : {scan::kUp, scan::kLeft, scan::kHome, uint8_t{0x53}}) tm().Press(key);
  tm().Type("b\r");
  RunAsProgram([&] { EXPECT_EQ("ab", LineInput(67)); });
  EXPECT_EQ("ab\r\n", Captured());
}

TEST_F(LineInputTest, SysopInterruptEndsTheInputWithWhatWasTyped) {
  struct Row {
    const char* name;
    uint8_t scan;
    const char* lastSent;  // what the interrupting key itself sent last
  };
  // A chat (F1, a line, F1) or a macro during the input.
  for (const Row& r : {Row{"chat", scan::kF1, "chatting\r\n\r\n\nEnding Chat.\r\n"},
                       Row{"macro", scan::kShiftF1, "abc[macro]"}}) {
    SCOPED_TRACE(r.name);
    Start(testsupport::KitSetup{});
    NodeConfigRecord.SetString(cfg::Macro(1), "[macro]");
    StartCapture();
    tm().Type("abc");
    tm().Press(r.scan);
    if (r.scan == scan::kF1) {
      tm().Type("chatting\r");
      tm().Press(scan::kF1);
    }
    tm().Type("zz\r");
    std::string got;
    RunAsProgram([&] { got = LineInput(67); });
    EXPECT_EQ("abc", got);
    const std::string sent = Captured();
    EXPECT_TRUE(sent.starts_with("abc")) << sent;
    EXPECT_EQ(std::string::npos, sent.find("zz")) << "keys after the interrupt are not read";
    EXPECT_TRUE(sent.ends_with(r.lastSent)) << "no CR LF of its own: " << sent;
  }
}

}  // namespace

// A caller's terminal sends DEL (127) for Backspace (most Linux and Windows
// telnet clients do): it erases as BS does. The sysop's own 127 (Ctrl-BS on a
// PC keyboard) stays a character, as above.
class CallerLineInputTest : public testsupport::DoorKitTest {
 protected:
  void StartWithCaller() {
    if (ComPort != nullptr) comm::PortOps.ComClose(ComPort);  // the last row's, on its machine's heap
    StartRemoteCaller();
    StartCapture();
  }
};

TEST_F(CallerLineInputTest, DelFromTheCallerErasesLikeBackspace) {
  struct Row {
    const char* name;
    std::string typed;
    std::string line;
    std::string sent;
  };
  const Row rows[] = {
      {"DEL after three", "abc\x7f\x7f" "d\r", "ad", "abc" + kErase + kErase + "d\r\n"},
      {"DEL on an empty line", "\x7f" "x\r", "x", "x\r\n"},
      {"BS and DEL alike", "ab\b\x7f\r", "", "ab" + kErase + kErase + "\r\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWithCaller();
    std::string got;
    RunAsProgram([&] {
      Caller().Send(r.typed);
      got = LineInput(67);
    });
    EXPECT_EQ(r.line, got);
    EXPECT_EQ(r.sent, Captured());
    EXPECT_EQ(std::string::npos, got.find('\x7f'));
  }
}
