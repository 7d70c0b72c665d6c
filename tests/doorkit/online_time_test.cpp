// The caller's clocks on the virtual clock: time left, the two-minute warning,
// the sysop's time steps, the idle limit, the refresh, and midnight.
#include <gtest/gtest.h>

#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/get_key.h"
#include "doorkit/line_input.h"
#include "doorkit/online_time.h"
#include "platform/bios.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;
using testsupport::CountOf;
using testsupport::TicksFor;

const std::string kWarning = "\r\nWarning only 2 minutes left!!!\r\n\n";

class OnlineTimeTest : public testsupport::DoorKitTest {
 protected:
  void StartWith(int32_t timeLeft, bool statusBar = false) {
    testsupport::KitSetup s;
    s.timeLeftSecs = timeLeft;
    s.statusBar = statusBar;
    Start(s);
    StartCapture();
  }
  // Moves the clock to the given time of day and restarts every kit clock there.
  void RestartClocksAt(uint64_t micros) {
    clock().Set(micros);
    StartTicks = ActivityTicks = StatusTicks = platform::TickCount();
  }
  int32_t DropTimeLeft() { return WrittenDropFile().GetLong(drop::TimeLeftSecs); }
};

TEST_F(OnlineTimeTest, ElapsedSecondsTruncatesAtEighteenPointTwoTicks) {
  struct Row {
    const char* name;
    uint32_t ticks;
    int32_t seconds;
  };
  const Row rows[] = {
      {"none", 0, 0},        {"one tick", 1, 0},      {"181 ticks", 181, 9},
      {"182 ticks", 182, 10}, {"an hour", 65520, 3600}, {"18 ticks", 18, 0},
      {"19 ticks", 19, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const uint32_t since = platform::TickCount();
    clock().AdvanceTicks(r.ticks);
    EXPECT_EQ(r.seconds, ElapsedSeconds(since));
  }
}

TEST_F(OnlineTimeTest, NinetyMinutesOnlineWithHundredMinutesLeavesTenMinutes) {
  StartWith(100 * 60);
  clock().AdvanceTicks(TicksFor(90 * 60));
  EXPECT_EQ(600, TimeLeft());
  EXPECT_EQ(6000, DropFileRecord.GetLong(drop::TimeLeftSecs)) << "elapsed time is never stored";
}

TEST_F(OnlineTimeTest, ClocksCountAcrossMidnight) {
  StartWith(1000);
  RestartClocksAt(platform::kMicrosPerDay - 10'000'000);  // 23:59:50
  clock().Advance(30'000'000);                            // 00:00:20 next day
  EXPECT_EQ(30, ElapsedSeconds(StartTicks));
  EXPECT_EQ(970, TimeLeft()) << "time left must not grow after midnight";
  EXPECT_EQ(270, IdleLeft());
  EXPECT_EQ(-29, RefreshLeft());
}

TEST_F(OnlineTimeTest, IdleLimitAndRefreshStillWorkAfterMidnight) {
  StartWith(3600);
  RestartClocksAt(platform::kMicrosPerDay - 100'000'000);  // 100 s before midnight
  bool stillRunning = false;
  const int code = RunAsProgram([&] {
    clock().Advance(150'000'000);  // 50 s past midnight
    GetKey();
    EXPECT_LT(platform::TickCount(), 2000u) << "the tick count restarted";
    EXPECT_LE(ElapsedSeconds(StatusTicks), 1) << "the refresh fell due across midnight";
    stillRunning = true;
    clock().Advance(151'000'000);  // 301 s idle in all
    GetKey();
    ADD_FAILURE() << "the idle limit did not end the door";
  });
  EXPECT_EQ(0, code);
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(DropFileWritten());
}

TEST_F(OnlineTimeTest, NoTimeLeftEndsTheFirstPollWithoutWarning) {
  StartWith(0);
  bool returned = false;
  EXPECT_EQ(0, RunAsProgram([&] {
              GetKey();
              returned = true;
            }));
  EXPECT_FALSE(returned);
  EXPECT_EQ("", Captured()) << "nothing is shown";
  EXPECT_LE(DropTimeLeft(), 0);
}

TEST_F(OnlineTimeTest, WarningAndIdleLimitFallDueExactlyAtTheirThresholds) {
  struct Row {
    const char* name;
    int32_t timeLeft;
    uint32_t idleTicks;  // before the poll, which may idle one tick more
    bool warned;
    bool ended;
  };
  const Row rows[] = {
      {"121 s left", 121, 0, false, false},
      {"120 s left", 120, 0, true, false},
      {"299 s idle", 3600, TicksFor(300) - 2, false, false},
      {"300 s idle", 3600, TicksFor(300), false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWith(r.timeLeft);
    // The idle rows move the door's start along, so only the idle clock runs.
    bool returned = false;
    EXPECT_EQ(0, RunAsProgram([&] {
                clock().AdvanceTicks(r.idleTicks);
                StartTicks = StatusTicks = platform::TickCount();
                GetKey();
                returned = true;
              }));
    EXPECT_EQ(!r.ended, returned);
    EXPECT_EQ(r.ended, DropFileWritten());
    EXPECT_EQ(r.warned ? 1 : 0, CountOf(Captured(), kWarning));
  }
}

TEST_F(OnlineTimeTest, WarningComesOnceThenAgainAfterTimeIsAdded) {
  StartWith(100);
  const int code = RunAsProgram([&] {
    for (int i = 0; i < 5; ++i) GetKey();
    EXPECT_TRUE(TimeWarned);
    tm().Press(scan::kPgUp);  // about 400 s left: the warning is re-armed
    GetKey();
    EXPECT_FALSE(TimeWarned);
    clock().AdvanceTicks(TicksFor(250));
    GetKey();
    EXPECT_FALSE(TimeWarned) << "still above 120 s";
    clock().AdvanceTicks(TicksFor(40));
    GetKey();
    EXPECT_TRUE(TimeWarned);
  });
  EXPECT_EQ(0, code);
  EXPECT_EQ(2, CountOf(Captured(), kWarning));
}

TEST_F(OnlineTimeTest, PageDownBelowZeroEndsTheDoorInThatPoll) {
  StartWith(200);
  tm().Press(scan::kPgDn);
  bool returned = false;
  EXPECT_EQ(0, RunAsProgram([&] {
              GetKey();
              returned = true;
            }));
  EXPECT_FALSE(returned);
  const int32_t left = DropTimeLeft();
  EXPECT_LE(left, -100);
  EXPECT_GE(left, -101);
}

TEST_F(OnlineTimeTest, IdleLimitEndsTheDoorAfterThreeHundredSeconds) {
  StartWith(3600);
  int polls = 0;
  const int code = RunAsProgram([&] {
    clock().AdvanceTicks(TicksFor(298));
    GetKey();
    ++polls;
    tm().Press(scan::kAltS);  // a hot key is not activity
    GetKey();
    ++polls;
    clock().AdvanceTicks(TicksFor(3));
    GetKey();
    ++polls;
  });
  EXPECT_EQ(0, code);
  EXPECT_EQ(2, polls);
  EXPECT_TRUE(DropFileWritten());
  EXPECT_EQ("", Captured());
}

TEST_F(OnlineTimeTest, AWaitingDoorWakesAboutOnceASecond) {
  StartWith(3600, /*statusBar=*/true);
  RunAsProgram([&] {
    const uint64_t idlesBefore = clock().idleWaits;
    const uint32_t start = platform::TickCount();
    while (platform::TickCount() - start < TicksFor(10)) GetKey();
    EXPECT_LE(clock().idleWaits - idlesBefore, 12u) << "the key poll slept only a tick at a time";
    EXPECT_EQ("Left: 59         ", tm().ScreenRow(1).substr(42, 17)) << "the refresh still ran";
  });
}

TEST_F(OnlineTimeTest, TheLongerWaitStillEndsTheDoorOnTheTickOfTheIdleLimit) {
  StartWith(3600);
  const uint32_t start = ActivityTicks;
  const int code = RunAsProgram([&] {
    for (int polls = 0; polls < 100000; ++polls) GetKey();
  });
  const uint32_t endedAt = platform::TicksAt(clock().NowMicros());
  EXPECT_EQ(0, code);
  EXPECT_EQ(static_cast<uint32_t>(TicksFor(300)), endedAt - start) << "the idle limit fell due late or early";
}

TEST_F(OnlineTimeTest, KeyRenewsActivityButNulDoesNot) {
  StartWith(3600);
  const int code = RunAsProgram([&] {
    clock().AdvanceTicks(TicksFor(200));
    tm().Type("a");
    EXPECT_EQ('a', GetKey());
    clock().AdvanceTicks(TicksFor(200));
    GetKey();  // 200 s since the key: still running
    EXPECT_GT(IdleLeft(), 0);
    tm().machine.keyboard.Push(0, 0);  // a bare NUL: read, returned as 0, no activity
    GetKey();
    EXPECT_LE(IdleLeft(), 100);
  });
  EXPECT_EQ(0, code);
  EXPECT_FALSE(DropFileWritten());
}

TEST_F(OnlineTimeTest, RefreshRedrawsTheTimeLeftOnceASecond) {
  StartWith(3600, /*statusBar=*/true);
  RunAsProgram([&] {
    clock().AdvanceTicks(TicksFor(1));
    GetKey();
    EXPECT_EQ("Left: 59         ", tm().ScreenRow(1).substr(42, 17));
    clock().AdvanceTicks(TicksFor(125));
    GetKey();
    EXPECT_EQ("Left: 57         ", tm().ScreenRow(1).substr(42, 17));
  });
}

TEST_F(OnlineTimeTest, RefreshMovesOnWithTheBarHidden) {
  StartWith(3600);
  const std::string barRow = tm().ScreenRow(1);
  RunAsProgram([&] {
    const uint32_t before = StatusTicks;
    clock().AdvanceTicks(TicksFor(2));
    GetKey();
    EXPECT_NE(before, StatusTicks);
    EXPECT_LE(ElapsedSeconds(StatusTicks), 0);
    EXPECT_EQ(barRow, tm().ScreenRow(1)) << "no bar is drawn while it is hidden";
  });
}

TEST_F(OnlineTimeTest, AdjustTimeRedrawsOnlyWithTheBarShown) {
  StartWith(3600);
  const std::string rowBefore = tm().ScreenRow(1);
  AdjustTime(300);
  EXPECT_EQ(3900, DropFileRecord.GetLong(drop::TimeLeftSecs));
  EXPECT_EQ(rowBefore, tm().ScreenRow(1)) << "PgUp with the bar hidden draws nothing";
  DropFileRecord.SetBool(drop::StatusBarOn, true);
  AdjustTime(-300);
  EXPECT_EQ(3600, DropFileRecord.GetLong(drop::TimeLeftSecs));
  EXPECT_EQ("Left: 60", tm().ScreenRow(1).substr(42, 8));
}

}  // namespace

// A caller typing a line at a person's pace: every key is renewed activity,
// the bar keeps its once-a-second refresh, and nothing but the echo goes out.
TEST_F(OnlineTimeTest, TypingALineKeepsTheClocksAndTheBarCurrent) {
  StartWith(3630, /*statusBar=*/true);  // 60 minutes and a half
  const std::string typed = "forty keys, one each time the door idles";
  ASSERT_EQ(40u, typed.size());
  size_t next = 0;
  std::string line;
  RunAsProgram([&] {
    clock().onIdle = [&] {
      if (next < typed.size()) tm().Type(std::string(1, typed[next++]));
      else if (next++ == typed.size()) tm().Type("\r");
    };
    line = LineInput(67);
    clock().onIdle = nullptr;
    EXPECT_GE(ElapsedSeconds(StartTicks), 31) << "the keys came too fast for the test";
    EXPECT_EQ(TimeLeft() / 60, 59);
    EXPECT_EQ("Left: 59         ", tm().ScreenRow(1).substr(42, 17));
    EXPECT_EQ(0, ElapsedSeconds(StatusTicks)) << "the refresh fell behind while keys came";
    EXPECT_EQ(300, IdleLeft()) << "the last key renewed the activity time";
  });
  EXPECT_EQ(typed, line);
  EXPECT_EQ(typed + "\r\n", Captured());
}
