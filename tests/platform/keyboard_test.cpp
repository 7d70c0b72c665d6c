// The keyboard functions: key codes as the program reads them, the idle wait of
// a polling loop, and the sysop's Ctrl-Break.
//
// The keyboard poll that never idles (the one made while a caller's bytes are
// also served): it must not sleep or move time, must still see the sysop's keys
// from the host within a few calls, and must still take the Ctrl-Break.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/test_machine.h"

namespace {

using namespace platform;

constexpr uint8_t kScanF1 = 0x3B;
constexpr uint8_t kScanAltH = 0x23;

// A keyboard that fails to see a key would otherwise wait out the clock's
// default idle limit before the test fails.
struct KeyboardMachine : testsupport::TestMachine {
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

// A hint given for a tick count the program read counts from that tick, also
// when the clock has moved on into the next one since.
TEST(KeyboardTest, AHintForATickReadCountsFromThatTick) {
  struct Row {
    const char* name;
    uint64_t laterMicros;  // how far the clock moves between the read and the hint
  };
  const Row rows[] = {{"within the tick", 1000}, {"into the next tick", 60'000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KeyboardMachine pc;
    const uint32_t read = TickCount();
    pc.clock->Set(pc.machine.NowMicros() + r.laterMicros);
    KeyIdleHint(read, 19);
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(TicksAt(pc.machine.NowMicros()), read + 19);
  }
}

// Hints given in the tick of the last wait each count their own length, also
// when another hint came before them in that tick.
TEST(KeyboardTest, HintsWithinOneTickEachCountTheirOwnLength) {
  KeyboardMachine pc;
  for (uint32_t ticks : {19u, 5u, 5u, 30u}) {
    SCOPED_TRACE(ticks);
    pc.machine.IdleAtMost(100);  // a wait early in this tick
    const uint32_t read = TickCount();
    KeyIdleHint(read, 19);
    KeyIdleHint(read, ticks);  // replaces the one before
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ(TicksAt(pc.machine.NowMicros()), read + ticks);
  }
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
  EXPECT_FALSE(pc.machine.keyboard.Waiting());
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
    if (r.requestedBefore) pc.machine.program.breakRequested = true;
    pc.clock->onIdle = [&] { pc.machine.program.breakRequested = true; };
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
    EXPECT_FALSE(pc.machine.program.breakRequested);
    EXPECT_EQ(pc.machine.program.exitCode, 255);
  }
}

}  // namespace

namespace {

using namespace platform;

// The sysop's keyboard on the host side: each byte written to the pipe is a key.
class PipeKeyboard : public HostSource {
 public:
  explicit PipeKeyboard(Machine& m) : machine_(m) {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeKeyboard() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  bool ok() const { return fds_[0] >= 0; }
  void Press(char c) { ASSERT_EQ(write(fds_[1], &c, 1), 1); }
  int PollFd() const override { return fds_[0]; }
  void OnPoll(short) override {
    char c;
    if (read(fds_[0], &c, 1) == 1) machine_.keyboard.Push(static_cast<uint8_t>(c), 0);
  }

 private:
  Machine& machine_;
  int fds_[2] = {-1, -1};
};

struct QuickMachine : testsupport::TestMachine {
  QuickMachine() { clock->idleLimit = clock->idleWaits + 100; }
};

TEST(KeyWaitingNow, NeverIdlesNorMovesTimeWhenNothingWaits) {
  QuickMachine pc;
  const uint64_t idles = pc.clock->idleWaits;
  const uint64_t now = pc.machine.NowMicros();
  for (int i = 0; i < 200; ++i) ASSERT_FALSE(KeyWaitingNow()) << "call " << i;
  EXPECT_EQ(pc.clock->idleWaits, idles);
  EXPECT_EQ(pc.machine.NowMicros(), now);
}

TEST(KeyWaitingNow, AKeyInTheBufferIsSeenAtOnceAndStaysThere) {
  QuickMachine pc;
  pc.Type("k");
  EXPECT_TRUE(KeyWaitingNow());
  EXPECT_TRUE(KeyWaitingNow());
  EXPECT_EQ(ReadKey(), 'k');
  EXPECT_FALSE(pc.machine.keyboard.Waiting());
}

TEST(KeyWaitingNow, ASysopKeyOnTheHostComesInWithinAFewCalls) {
  QuickMachine pc;
  PipeKeyboard keyboard(pc.machine);
  ASSERT_TRUE(keyboard.ok());
  pc.machine.AddHostSource(&keyboard);
  // Twice, so that where the poll counter stands when the key comes does not matter.
  for (char key : {'x', 'y'}) {
    SCOPED_TRACE(key);
    for (int i = 0; i < 5; ++i) KeyWaitingNow();
    keyboard.Press(key);
    int calls = 0;
    while (calls < 64 && !KeyWaitingNow()) ++calls;
    EXPECT_LE(calls, 16) << "the host is looked at often enough";
    ASSERT_TRUE(pc.machine.keyboard.Waiting());
    EXPECT_EQ(ReadKey(), key);
  }
  EXPECT_EQ(pc.clock->idleWaits, 0u);
  pc.machine.RemoveHostSource(&keyboard);
}

TEST(KeyWaitingNow, CtrlBreakEndsTheProgramWith255ThroughTheChain) {
  for (bool keyWaiting : {false, true}) {
    SCOPED_TRACE(keyWaiting ? "a key waiting too" : "nothing else waiting");
    QuickMachine pc;
    if (keyWaiting) pc.Type("q");
    pc.machine.program.breakRequested = true;
    static int chainRuns;
    chainRuns = 0;
    bool gotPast = false;
    const int code = RunProgram([&] {
      ExitProc = [] { ++chainRuns; };
      KeyWaitingNow();
      gotPast = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_EQ(chainRuns, 1);
    EXPECT_FALSE(gotPast);
    EXPECT_FALSE(pc.machine.program.breakRequested);
  }
}

}  // namespace
