// The keyboard functions: key codes as the program reads them, the idle wait of
// a polling loop, and the sysop's Ctrl-Break.
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/program.h"
#include "support/test_machine.h"

namespace {

using namespace platform;

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanAltH = 0x23;

// A keyboard that fails to see a key would otherwise wait out the clock's
// default idle limit before the test fails.
struct KeyboardMachine : TestMachine {
  KeyboardMachine() { clock->idleLimit = clock->idleWaits + 1000; }
};

TEST(KeyboardTest, ExtendedKeysReadAsZeroThenTheirScanCode) {
  KeyboardMachine pc;
  pc.Type("a");
  pc.Press(kScanF1);
  pc.Type("\r");
  pc.Press(kScanAltH);
  const uint8_t expected[] = {'a', 0, kScanF1, '\r', 0, kScanAltH};
  for (uint8_t want : expected) {
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), want);
  }
}

TEST(KeyboardTest, KeyPressedWithAKeyWaitingDoesNotIdle) {
  KeyboardMachine pc;
  pc.Type("x");
  const uint64_t idles = pc.clock->idleWaits;
  const uint64_t now = pc.machine.NowMicros();
  EXPECT_TRUE(KeyPressed());
  EXPECT_TRUE(KeyPressed());
  EXPECT_EQ(pc.clock->idleWaits, idles);
  EXPECT_EQ(pc.machine.NowMicros(), now);
}

TEST(KeyboardTest, KeyPressedWithNothingWaitingIdlesOneTick) {
  KeyboardMachine pc;
  const uint64_t idles = pc.clock->idleWaits;
  const uint32_t ticks = TicksAt(pc.machine.NowMicros());
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(pc.clock->idleWaits, idles + 1);
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), ticks + 1);
}

// A device that has something of its own to do at a set time.
struct TimedEvent : IoDevice {
  uint64_t at;
  explicit TimedEvent(uint64_t when) : at(when) {}
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t, uint8_t) override {}
  uint64_t NextEventMicros() const override { return at; }
};

TEST(KeyboardTest, AnIdleHintLetsOneKeyPollSleepThatManyTicks) {
  KeyboardMachine pc;
  const uint32_t start = TicksAt(pc.machine.NowMicros());
  pc.machine.IdleHint(19);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), start + 19) << "one wait for the whole hint";
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), start + 20) << "the hint is taken once";
}

TEST(KeyboardTest, AnIdleHintNeverSleepsPastADeviceEvent) {
  KeyboardMachine pc;
  const uint64_t event = MicrosAfterTicks(pc.machine.NowMicros(), 5) + 10;
  TimedEvent device(event);
  pc.machine.AddTimedDevice(&device);
  pc.machine.IdleHint(19);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(pc.machine.NowMicros(), event);
}

TEST(KeyboardTest, TheTickPollDoesNotTakeAKeyPollsHint) {
  KeyboardMachine pc;
  const uint32_t start = TicksAt(pc.machine.NowMicros());
  pc.machine.IdleHint(19);
  pc.machine.Idle();
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), start + 1);
  EXPECT_FALSE(KeyPressed());
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), start + 2) << "a plain idle wait drops the hint";
}

TEST(KeyboardTest, AKeyTypedDuringTheIdleWaitIsSeenAtOnce) {
  KeyboardMachine pc;
  pc.clock->onIdle = [&] { pc.Type("k"); };
  EXPECT_TRUE(KeyPressed());
  pc.clock->onIdle = nullptr;
  EXPECT_EQ(ReadKey(), 'k');
}

TEST(KeyboardTest, ReadKeyIdlesUntilAKeyArrives) {
  KeyboardMachine pc;
  int waits = 0;
  pc.clock->onIdle = [&] {
    if (++waits == 3) pc.Type("z");
  };
  const uint32_t ticks = TicksAt(pc.machine.NowMicros());
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(waits, 3);
  // The third wait saw the key typed; time had moved by the waits before it and that one.
  EXPECT_EQ(TicksAt(pc.machine.NowMicros()), ticks + 3);
  EXPECT_FALSE(pc.machine.KeyWaiting());
}

// Ctrl-Break ends the program with 255 wherever the program looks at the keys.
TEST(KeyboardTest, CtrlBreakEndsTheProgramWith255) {
  struct Row {
    const char* name;
    bool requestedBefore;  // else the sysop presses it during the idle wait
    bool useReadKey;
    bool keyWaiting;
  };
  const Row rows[] = {
      {"KeyPressed, requested before", true, false, false},
      {"KeyPressed, requested before, a key waiting", true, false, true},
      {"KeyPressed, pressed while idling", false, false, false},
      {"ReadKey, requested before", true, true, false},
      {"ReadKey, pressed while idling", false, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KeyboardMachine pc;
    bool bodyGotPast = false;
    int chainRan = 0;
    static int* chainCounter;
    chainCounter = &chainRan;
    if (r.keyWaiting) pc.Type("q");
    if (r.requestedBefore) pc.machine.breakRequested = true;
    pc.clock->onIdle = [&] { pc.machine.breakRequested = true; };
    const int code = RunProgram([&] {
      ExitProc = [] { ++*chainCounter; };
      if (r.useReadKey)
        ReadKey();
      else
        KeyPressed();
      bodyGotPast = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(bodyGotPast);
    EXPECT_EQ(chainRan, 1);
    EXPECT_FALSE(pc.machine.breakRequested);
    EXPECT_EQ(pc.machine.exitCode, 255);
  }
}

}  // namespace
