// The sysop's chat: the two sides' colours, the shared line, the word wrap,
// TAB, BS, Ctrl-X, and the three ways to end it.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "comm/port_ops.h"
#include "doorkit/chat.h"
#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/get_key.h"
#include "doorkit/output.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;
using testsupport::CountOf;

const std::string kErase = "\b \b";
const std::string kGreeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
const std::string kEndedByKey = "\r\n\nEnding Chat.\r\n";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class ChatTest : public testsupport::DoorKitTest {
 protected:
  void StartLocal(bool ansi = true, int32_t timeLeft = 3600) {
    testsupport::KitSetup s;
    s.ansi = ansi;
    s.timeLeftSecs = timeLeft;
    Start(s);
    StartCapture();
  }
  // F1, then the sysop's keys; the chat runs inside the one GetKey call.
  std::string ChatWithSysopKeys(const std::string& keys, bool endWithF1 = true) {
    tm().Press(scan::kF1);
    tm().Type(keys);
    if (endWithF1) tm().Press(scan::kF1);
    RunAsProgram([&] {
      EXPECT_EQ(0, GetKey());
      EXPECT_TRUE(SysopInterrupt);
      EXPECT_FALSE(ChatActive);
    });
    return Captured();
  }
  // What the chat sent after its greeting and the sysop's colour.
  std::string Body(const std::string& sent, bool ansi = true) {
    const std::string head = kGreeting + (ansi ? "\x1b[0m\x1b[32m" : "");
    EXPECT_TRUE(sent.starts_with(head)) << sent;
    return sent.substr(std::min(head.size(), sent.size()));
  }
};

TEST_F(ChatTest, WrapChatLineCarriesTheUnfinishedWord) {
  struct Row {
    const char* name;
    std::string line;  // as it stands after the latest key was appended
    bool wrapped;
    std::string after;
    int erased;
  };
  const std::string seventyFour(74, 'a');
  const Row rows[] = {
      {"79 characters", std::string(79, 'a'), false, std::string(79, 'a'), 0},
      {"last space at 75", seventyFour + " wordy", true, "wordy", 5},
      {"last space at 79", std::string(78, 'a') + " z", true, "z", 1},
      {"no space", std::string(80, 'a'), false, "", 0},
      {"ends in a space", std::string(79, 'a') + " ", false, "", 0},
      {"81 after a TAB to column 80", std::string(72, 'a') + std::string(8, ' ') + "q", false, "q", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartLocal();
    std::string line = r.line;
    EXPECT_EQ(r.wrapped, WrapChatLine(line));
    EXPECT_EQ(r.after, line);
    EXPECT_LE(line.size(), 80u);
    EXPECT_EQ(Repeat(kErase, r.erased), Captured());
  }
}

TEST_F(ChatTest, LongLineWrapsTheLastWordToTheNextRow) {
  StartLocal();
  // 74 letters, a space, four letters: 79; the fifth letter of the word wraps.
  const std::string sent = ChatWithSysopKeys(std::string(74, 'a') + " wordy\x18");
  EXPECT_EQ(std::string(74, 'a') + " word" + Repeat(kErase, 5) + "\r\nwordy" + Repeat(kErase, 5) +
                kEndedByKey,
            Body(sent))
      << "Ctrl-X then erases the five letters the line now holds";
}

TEST_F(ChatTest, TabToColumnEightyNeverLetsTheLineGrowPast80) {
  StartLocal();
  // 74 letters, TAB to 80, then a word: the word starts the next row's line.
  const std::string sent = ChatWithSysopKeys(std::string(74, 'a') + "\tword\x18");
  EXPECT_EQ(std::string(74, 'a') + std::string(6, ' ') + "word" + Repeat(kErase, 4) + kEndedByKey,
            Body(sent));
}

TEST_F(ChatTest, TabAdvancesToTheNextMultipleOfEight) {
  struct Row {
    const char* name;
    std::string before;
    int spaces;
  };
  const Row rows[] = {{"empty line", "", 8},
                      {"five characters", "abcde", 3},
                      {"eight characters", "abcdefgh", 8},
                      {"79 characters", std::string(79, 'b'), 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartLocal();
    // Ctrl-X shows how long the line became.
    const std::string sent = ChatWithSysopKeys(r.before + "\t\x18");
    const size_t length = r.before.size() + r.spaces;
    EXPECT_EQ(r.before + std::string(r.spaces, ' ') + Repeat(kErase, static_cast<int>(length)) + kEndedByKey,
              Body(sent));
  }
}

TEST_F(ChatTest, BackspaceErasesEvenOnAnEmptyLine) {
  StartLocal();
  const std::string sent = ChatWithSysopKeys("\bab\b\x18");
  EXPECT_EQ(kErase + "ab" + kErase + kErase + kEndedByKey, Body(sent));
}

TEST_F(ChatTest, ExitLineEndsTheChatOnlyWhenItIsExactlyExit) {
  struct Row {
    const char* typed;
    bool ends;
  };
  const Row rows[] = {{"exit", true}, {"Exit", true},   {"EXIT", true},
                      {" exit", false}, {"exit now", false}, {"exi", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed);
    StartLocal();
    const std::string sent = ChatWithSysopKeys(std::string(r.typed) + "\r", /*endWithF1=*/!r.ends);
    const std::string echo = std::string(r.typed) + "\r\n";
    if (r.ends)
      EXPECT_EQ(echo + "\r\n\n\x1b[37mEnding Chat.\r\n", Body(sent));
    else
      EXPECT_EQ(echo + kEndedByKey, Body(sent));
  }
}

TEST_F(ChatTest, PlainTextCallerGetsNoColourCodes) {
  StartLocal(/*ansi=*/false);
  const std::string sent = ChatWithSysopKeys("hi\rexit\r");
  EXPECT_EQ(kGreeting + "hi\r\nexit\r\n\r\n\nEnding Chat.\r\n", sent);
}

TEST_F(ChatTest, LocalEscapeEndsTheChatAndIsReturned) {
  StartLocal();
  tm().Press(scan::kF1);
  tm().Type("x\x1b" "after");
  std::string rest;
  RunAsProgram([&] {
    EXPECT_EQ(0, GetKey()) << "the F1 poll returns after the chat";
    EXPECT_TRUE(SysopInterrupt);
    EXPECT_FALSE(ChatActive);
    EXPECT_EQ('a', GetKey()) << "keys after the ESC are left for the door";
  });
  EXPECT_EQ("x" + kEndedByKey, Body(Captured()));
}

TEST_F(ChatTest, StartMarksTheDropFileAndRedrawsTheBar) {
  testsupport::KitSetup s;
  s.statusBar = true;
  Start(s);
  DropFileRecord.SetBool(drop::ChatRequested, true);
  tm().Press(scan::kF1);
  tm().Press(scan::kAltH);  // hang up from inside the chat
  EXPECT_EQ(0, RunAsProgram([&] { GetKey(); }));
  EXPECT_EQ("Test Caller", tm().ScreenRow(1).substr(0, 11));
  EXPECT_EQ(14 + 16, tm().Attr(1, 1)) << "the name no longer blinks in the alert colour";
  const DropFile written = WrittenDropFile();
  EXPECT_TRUE(written.GetBool(drop::SysopChatted));
  EXPECT_FALSE(written.GetBool(drop::ChatRequested));
}

TEST_F(ChatTest, IdleLimitNeverEndsAChatButTheTimeLimitDoes) {
  StartLocal(true, /*timeLeft=*/900);
  tm().Press(scan::kF1);
  const uint64_t start = clock().NowMicros();
  uint64_t last = start;
  const int code = RunWithIdle([&] { GetKey(); }, [&] { last = clock().NowMicros(); });
  EXPECT_EQ(0, code);
  EXPECT_GE(last - start, 890ull * 1'000'000) << "the chat ran until the time was up";
  EXPECT_EQ(1, CountOf(Captured(), "Warning only 2 minutes left!!!"));
  EXPECT_LE(WrittenDropFile().GetLong(drop::TimeLeftSecs), 0);
}

class TwoSidedChatTest : public testsupport::DoorKitTest {
 protected:
  void SetUp() override {
    testsupport::KitSetup s;
    s.ansi = ansi_;
    StartRemoteCaller(s);
    StartCapture();
  }
  // Each step is typed once the one before it has been read by the door.
  void Run(std::deque<std::function<void()>> steps) {
    // A byte handed to the UART reaches the receive buffer at the next
    // interrupt point, so the line must be quiet for two idle waits in a row.
    int quiet = 0;
    RunWithIdle(
        [&] {
          for (int i = 0; i < 1000 && !steps.empty(); ++i) GetKey();
        },
                [&] {
                  const bool busy = tm().machine.keyboard.Waiting() || Caller().PendingToSend() != 0 ||
                                    comm::PortOps.ComCharReady(ComPort);
                  quiet = busy ? 0 : quiet + 1;
                  if (steps.empty() || quiet < 2) return;
                  quiet = 0;
                  auto step = steps.front();
                  steps.pop_front();
                  step();
                });
  }
  bool ansi_ = true;
};

TEST_F(TwoSidedChatTest, EachSideTypesInItsOwnColourIntoOneLine) {
  Run({[&] { tm().Press(scan::kF1); },
       [&] { Caller().Send("e"); }, [&] { Caller().Send("x"); },
       [&] { tm().Type("i"); }, [&] { tm().Type("t"); }, [&] { tm().Type("\r"); }});
  EXPECT_EQ(kGreeting + "\x1b[0m\x1b[32m" + "\x1b[35me" + "x" + "\x1b[32mi" + "t" + "\r\n" +
                "\r\n\n\x1b[37mEnding Chat.\r\n",
            Captured());
  EXPECT_FALSE(ChatActive);
}


TEST_F(TwoSidedChatTest, DelFromTheCallerErasesLikeBackspace) {
  // The caller's x is taken back with DEL, so the sysop's "exit" makes the line
  // EXIT and ends the chat (an F1 ends it otherwise, so the test cannot hang).
  Run({[&] { tm().Press(scan::kF1); }, [&] { Caller().Send("x"); }, [&] { Caller().Send("\x7f"); },
       [&] { tm().Type("e"); }, [&] { tm().Type("x"); }, [&] { tm().Type("i"); },
       [&] { tm().Type("t"); }, [&] { tm().Type("\r"); },
       [&] { if (ChatActive) tm().Press(scan::kF1); }});
  EXPECT_EQ(kGreeting + "\x1b[0m\x1b[32m" + "\x1b[35mx" + kErase + "\x1b[32me" + "x" + "i" + "t" +
                "\r\n" + "\r\n\n\x1b[37mEnding Chat.\r\n",
            Captured());
  EXPECT_FALSE(ChatActive);
}

}  // namespace
