// GetKey: the caller's bytes and cursor sequences, the carrier test, the bound
// on the wait after a caller's ESC, and the sysop's keys beside the caller's.
#include <gtest/gtest.h>

#include <functional>

#include "comm/port_ops.h"
#include "doorkit/globals.h"
#include "doorkit/get_key.h"
#include "platform/bios.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;

class KeysTest : public testsupport::DoorKitTest {
 protected:
  void SetUp() override {
    StartRemoteCaller();
  }
  // Polls until GetKey returns something, within a generous bound of polls.
  uint8_t NextKey() {
    for (int i = 0; i < 2000; ++i) {
      if (uint8_t k = GetKey()) return k;
    }
    ADD_FAILURE() << "no key arrived";
    return 0;
  }
  bool AnyDirection() { return KeyUp || KeyDown || KeyLeft || KeyRight || KeyHome || KeyEnd; }
  uint32_t TicksSince(uint32_t start) {
    uint32_t now = platform::TickCount();
    return now >= start ? now - start : now + platform::kTicksPerDay - start;
  }
};

TEST_F(KeysTest, CallerBytesComeBackUnchangedAndFromTheCaller) {
  RunAsProgram([&] {
    Caller().Send("a\r\n\x7f\xe4");
    for (uint8_t expected : {'a', '\r', '\n', '\x7f', '\xe4'}) {
      EXPECT_EQ(expected, NextKey());
      EXPECT_FALSE(KeyFromLocal);
    }
  });
}

TEST_F(KeysTest, CallerCursorSequencesSetTheirFlag) {
  struct Row {
    const char* sequence;
    bool* flag;
  };
  const Row rows[] = {{"\x1b[A", &KeyUp},    {"\x1b[B", &KeyDown}, {"\x1b[C", &KeyRight},
                      {"\x1b[D", &KeyLeft},  {"\x1b[H", &KeyHome}, {"\x1b[K", &KeyEnd},
                      {"\x1bOA", nullptr},   {"\x1b[Z", nullptr},  {"\x1b" "ab", nullptr}};
  bool* all[] = {&KeyUp, &KeyDown, &KeyLeft, &KeyRight, &KeyHome, &KeyEnd};
  RunAsProgram([&] {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.sequence + 1);
      Caller().Send(std::string(r.sequence) + "z");
      EXPECT_EQ(27, NextKey());
      for (bool* f : all) EXPECT_EQ(f == r.flag, *f);
      EXPECT_EQ('z', NextKey()) << "both bytes after ESC are consumed, no more";
      EXPECT_FALSE(AnyDirection()) << "the next call clears the flags";
    }
  });
}

TEST_F(KeysTest, LoneEscapeFromTheCallerReturnsAfterAboutASecond) {
  RunAsProgram([&] {
    Caller().Send("\x1b");
    const uint32_t start = platform::TickCount();
    EXPECT_EQ(27, NextKey());
    EXPECT_FALSE(AnyDirection());
    const uint32_t waited = TicksSince(start);
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 40u);
    Caller().Send("[Ax");
    EXPECT_EQ('[', NextKey()) << "late bytes are ordinary keys, not part of the sequence";
  });
}

TEST_F(KeysTest, EscapeWaitAcrossMidnightIsStillBounded) {
  clock().Set(platform::kMicrosPerDay - 300'000);  // a third of a second before midnight
  ActivityTicks = StatusTicks = platform::TickCount();
  StartTicks = ActivityTicks;
  RunAsProgram([&] {
    const uint32_t start = platform::TickCount();
    Caller().Send("\x1b[");
    EXPECT_EQ(27, NextKey());
    EXPECT_FALSE(AnyDirection());
    EXPECT_LT(platform::TickCount(), 40u) << "returned within the bound, past midnight";
    EXPECT_GE(TicksSince(start), 18u) << "midnight cut the wait short";
  });
}

TEST_F(KeysTest, CarrierLostEndsTheDoorBeforeAnythingIsRead) {
  bool returned = false;
  const int code = RunAsProgram([&] {
    Caller().Send("x");
    NextKey();
    Caller().SetDcd(false);
    platform::TickCount();  // an interrupt point: the modem-status interrupt runs
    tm().Type("q");
    GetKey();
    returned = true;
  });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(returned);
  ASSERT_TRUE(DropFileWritten());
  EXPECT_TRUE(WrittenDropFile().GetBool(drop::CarrierLost));
  EXPECT_TRUE(tm().machine.keyboard.Waiting()) << "the sysop's key was read before the carrier test";
}

TEST_F(KeysTest, LocalOnlyNeverTestsTheCarrierNorReadsTheCaller) {
  bool returned = false;
  const int code = RunAsProgram([&] {
    Caller().Send("x");
    for (int i = 0; i < 200 && !comm::PortOps.ComCharReady(ComPort); ++i) platform::TickCount();
    ASSERT_TRUE(comm::PortOps.ComCharReady(ComPort));
    Caller().SetDcd(false);
    platform::TickCount();  // the modem-status interrupt runs
    DropFileRecord.SetBool(drop::LocalOnly, true);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, GetKey());
    EXPECT_TRUE(comm::PortOps.ComCharReady(ComPort)) << "the caller's byte was read";
    tm().Type("s");
    EXPECT_EQ('s', GetKey());
    EXPECT_TRUE(KeyFromLocal);
    returned = true;
  });
  EXPECT_EQ(0, code);
  EXPECT_TRUE(returned) << "the carrier was tested";
  EXPECT_FALSE(DropFileWritten());
}

TEST_F(KeysTest, CarrierLostWhileWaitingAfterEscapeEndsTheDoor) {
  bool sawEscape = false;
  int idlesAfterSend = -1;
  const int code = RunWithIdle(
      [&] {
        Caller().Send("\x1b");
        idlesAfterSend = 0;
        for (int i = 0; i < 200; ++i) {
          if (GetKey() == 27) sawEscape = true;
        }
      },
      [&] {
        // A few idle waits after the ESC arrived the door is inside its wait.
        if (idlesAfterSend >= 0 && Caller().PendingToSend() == 0 && ++idlesAfterSend == 6)
          Caller().SetDcd(false);
      });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(sawEscape) << "the wait did not notice the carrier drop";
  ASSERT_TRUE(DropFileWritten());
  EXPECT_TRUE(WrittenDropFile().GetBool(drop::CarrierLost));
}

TEST_F(KeysTest, ALocalKeyGoesFirstAndTheCallersByteIsKept) {
  RunAsProgram([&] {
    Caller().Send("c");
    // Wait until the caller's byte is in the receive buffer.
    for (int i = 0; i < 200 && !comm::PortOps.ComCharReady(ComPort); ++i) platform::TickCount();
    ASSERT_TRUE(comm::PortOps.ComCharReady(ComPort));
    tm().Type("L");
    EXPECT_EQ('L', GetKey());
    EXPECT_TRUE(KeyFromLocal);
    EXPECT_EQ('c', GetKey()) << "the caller's byte waits for the next call";
    EXPECT_FALSE(KeyFromLocal);
  });
}

TEST_F(KeysTest, ACallersByteIsReturnedWithoutWaitingForATick) {
  RunAsProgram([&] {
    Caller().Send("xy");
    for (int i = 0; i < 200 && !comm::PortOps.ComCharReady(ComPort); ++i) platform::TickCount();
    ASSERT_TRUE(comm::PortOps.ComCharReady(ComPort));
    const uint64_t idleBefore = clock().idleWaits;
    EXPECT_EQ('x', GetKey());
    EXPECT_EQ(idleBefore, clock().idleWaits) << "GetKey idled after reading the caller's byte";
  });
}

TEST_F(KeysTest, ACallerTypingWithoutPauseDoesNotShutOutTheSysop) {
  RunAsProgram([&] {
    Caller().Send(std::string(40, 'a'));
    for (int i = 0; i < 200 && !comm::PortOps.ComCharReady(ComPort); ++i) platform::TickCount();
    const bool barBefore = StatusBarOn();
    tm().Press(68);  // F10 while the caller's bytes keep coming
    EXPECT_EQ(0, GetKey());
    EXPECT_NE(barBefore, StatusBarOn()) << "the hot key was not served at once";
    EXPECT_EQ('a', GetKey());
  });
}

TEST_F(KeysTest, SysopEscapeOutsideChatIsAKeyAndActivity) {
  RunAsProgram([&] {
    clock().AdvanceTicks(100);
    tm().Type("\x1b");
    EXPECT_EQ(27, GetKey());
    EXPECT_TRUE(KeyFromLocal);
    EXPECT_FALSE(SysopInterrupt);
    EXPECT_EQ(platform::TickCount(), ActivityTicks);
  });
}

}  // namespace
