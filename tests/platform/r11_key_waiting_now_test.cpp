// The keyboard poll that never idles (the one made while a caller's bytes are
// also served): it must not sleep or move time, must still see the sysop's keys
// from the host within a few calls, and must still take the Ctrl-Break.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/test_machine.h"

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
    if (read(fds_[0], &c, 1) == 1) machine_.PushKey(static_cast<uint8_t>(c), 0);
  }

 private:
  Machine& machine_;
  int fds_[2] = {-1, -1};
};

struct QuickMachine : TestMachine {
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
  EXPECT_FALSE(pc.machine.KeyWaiting());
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
    ASSERT_TRUE(pc.machine.KeyWaiting());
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
    pc.machine.breakRequested = true;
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
    EXPECT_FALSE(pc.machine.breakRequested);
  }
}

}  // namespace
