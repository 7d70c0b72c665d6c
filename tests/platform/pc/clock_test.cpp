#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

#include "platform/pc/host_poll.h"
#include "platform/pc/machine.h"

using platform::kMicrosPerDay;
using platform::kTicksPerDay;
using platform::NextTickMicros;
using platform::TicksAt;

namespace {

constexpr uint64_t kSecond = 1'000'000;

// A pipe end that the idle wait watches; records what poll() said.
class PipeSource : public platform::HostSource {
 public:
  PipeSource() {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~PipeSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void MakeReady() { (void)!write(fds_[1], "x", 1); }
  int PollFd() const override { return fd; }
  void OnPoll(short revents) override {
    ++polls;
    lastRevents = revents;
    char c;
    (void)!read(fds_[0], &c, 1);
  }
  void BeforeWait() override { ++beforeWaits; }
  int fd = -1;
  int polls = 0, beforeWaits = 0;
  short lastRevents = 0;
  int readEnd() const { return fds_[0]; }

 private:
  int fds_[2];
};

}  // namespace

TEST(TickArithmetic, TicksAtFollowsTheTimeOfDay) {
  struct Row {
    const char* name;
    uint64_t micros;
    uint32_t ticks;
  };
  const Row rows[] = {
      {"midnight", 0, 0},
      {"last microsecond of the first tick", 54925, 0},
      {"second tick begins", 54926, 1},
      {"noon", kMicrosPerDay / 2, kTicksPerDay / 2},
      {"one microsecond before midnight", kMicrosPerDay - 1, kTicksPerDay - 1},
      {"next midnight", kMicrosPerDay, 0},
      {"noon of the third day", 2 * kMicrosPerDay + kMicrosPerDay / 2, kTicksPerDay / 2},
      {"one hour", 3600 * kSecond, 65543},  // 1573040 / 24 = 65543.33
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TicksAt(row.micros), row.ticks);
  }
}

TEST(TickArithmetic, NextTickIsTheFirstMicrosecondOfTheFollowingTick) {
  // At many points of the day, and either side of two midnights: the next tick
  // differs from the current one, and the microsecond before it does not.
  std::mt19937_64 rng(7);
  std::vector<uint64_t> times = {0, 1, 54925, 54926, kMicrosPerDay - 54926, kMicrosPerDay - 2,
                                 kMicrosPerDay - 1, kMicrosPerDay, 2 * kMicrosPerDay - 1};
  for (int i = 0; i < 2000; ++i) times.push_back(rng() % (3 * kMicrosPerDay));
  for (uint64_t t : times) {
    SCOPED_TRACE(t);
    const uint64_t next = NextTickMicros(t);
    ASSERT_GT(next, t);
    EXPECT_NE(TicksAt(next), TicksAt(t));
    EXPECT_EQ(TicksAt(next - 1), TicksAt(t));
  }
}

TEST(TickArithmetic, TheLastTickOfTheDayEndsAtMidnight) {
  EXPECT_EQ(NextTickMicros(kMicrosPerDay - 1), kMicrosPerDay);
  EXPECT_EQ(NextTickMicros(2 * kMicrosPerDay - 1), 2 * kMicrosPerDay);
  EXPECT_EQ(TicksAt(NextTickMicros(kMicrosPerDay - 1)), 0u);
}

TEST(VirtualClock, AdvanceTicksLandsOnTickBoundaries) {
  struct Row {
    const char* name;
    uint64_t start;
    uint32_t ticks;
  };
  const Row rows[] = {
      {"one tick from noon", kMicrosPerDay / 2, 1},
      {"a minute of ticks", kMicrosPerDay / 2 + 12345, 1092},
      {"across midnight", kMicrosPerDay - 3 * kSecond, 200},
      {"a whole day", 5 * kSecond, kTicksPerDay},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    platform::VirtualClock clock(row.start);
    clock.AdvanceTicks(row.ticks);
    uint64_t expected = row.start;
    for (uint32_t i = 0; i < row.ticks; ++i) expected = NextTickMicros(expected);
    EXPECT_EQ(clock.NowMicros(), expected);
  }
}

TEST(VirtualClock, AdvanceZeroTicksStaysPut) {
  platform::VirtualClock clock(1234);
  clock.AdvanceTicks(0);
  EXPECT_EQ(clock.NowMicros(), 1234u);
}

TEST(VirtualClock, WaitMovesToTheDeadlineButNeverBack) {
  platform::VirtualClock clock(1000);
  std::vector<platform::HostSource*> none;
  clock.WaitUntil(5000, none);
  EXPECT_EQ(clock.NowMicros(), 5000u);
  clock.WaitUntil(10, none);
  EXPECT_EQ(clock.NowMicros(), 5000u);
  EXPECT_EQ(clock.idleWaits, 2u);
}

TEST(VirtualClock, OnIdleRunsBeforeTimeMoves) {
  platform::VirtualClock clock(1000);
  std::vector<platform::HostSource*> none;
  uint64_t seen = 0;
  clock.onIdle = [&] { seen = clock.NowMicros(); };
  clock.WaitUntil(9000, none);
  EXPECT_EQ(seen, 1000u);
}

TEST(VirtualClock, ReadySourcesAreHandedTheirEvents) {
  platform::VirtualClock clock;
  PipeSource src;
  src.fd = src.readEnd();
  std::vector<platform::HostSource*> sources = {&src};
  clock.WaitUntil(clock.NowMicros() + 10, sources);
  EXPECT_EQ(src.beforeWaits, 1);
  EXPECT_EQ(src.polls, 0);
  src.MakeReady();
  clock.WaitUntil(clock.NowMicros() + 10, sources);
  EXPECT_EQ(src.polls, 1);
  EXPECT_TRUE(src.lastRevents & POLLIN);
}

TEST(VirtualClock, ASourceWithoutADescriptorIsSkipped) {
  platform::VirtualClock clock;
  PipeSource src;  // fd stays -1
  src.MakeReady();
  std::vector<platform::HostSource*> sources = {&src};
  clock.WaitUntil(clock.NowMicros() + 10, sources);
  EXPECT_EQ(src.beforeWaits, 1);
  EXPECT_EQ(src.polls, 0);
}

TEST(VirtualClock, AWaitBeyondTheIdleLimitFailsTheRun) {
  platform::VirtualClock clock;
  clock.idleLimit = 3;
  std::vector<platform::HostSource*> none;
  for (int i = 0; i < 3; ++i) clock.WaitUntil(clock.NowMicros() + 1, none);
  EXPECT_THROW(clock.WaitUntil(clock.NowMicros() + 1, none), std::runtime_error);
}

TEST(HostClock, StartsAtTheLocalTimeOfDay) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  const int64_t expected = (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000;
  auto clock = platform::MakeHostClock(1.0);
  EXPECT_FALSE(clock->IsVirtual());
  int64_t diff = static_cast<int64_t>(clock->NowMicros()) - expected;
  // Seen from either side of a midnight that fell between the two readings.
  if (diff > int64_t(kMicrosPerDay / 2)) diff -= kMicrosPerDay;
  if (diff < -int64_t(kMicrosPerDay / 2)) diff += kMicrosPerDay;
  EXPECT_LT(std::llabs(diff), 5 * int64_t(kSecond));
}

TEST(HostClock, ARateRunsEmulatedTimeFaster) {
  auto clock = platform::MakeHostClock(1000.0);
  const uint64_t before = clock->NowMicros();
  timespec pause{0, 20'000'000};  // 20 ms of real time at least
  while (nanosleep(&pause, &pause) != 0) {}
  EXPECT_GE(clock->NowMicros() - before, 20 * kSecond);
}

// A byte due on the line in tens of microseconds must not wait a whole
// millisecond: the wait lasts to the microsecond, in real time.
TEST(HostClock, AnIdleWaitLastsToTheMicrosecond) {
  struct Row {
    const char* name;
    uint64_t deadline, now;
    double rate;
    int64_t micros;
  };
  const Row rows[] = {
      {"deadline passed", 100, 200, 1.0, 0},
      {"deadline now", 200, 200, 1.0, 0},
      {"40 us away", 240, 200, 1.0, 40},
      {"one microsecond", 201, 200, 1.0, 1},
      {"a second away", 1'000'200, 200, 1.0, 1'000'000},
      {"emulated time at ten times: a tenth of the real time", 1200, 200, 10.0, 100},
      {"a part of a real microsecond rounds up", 205, 200, 10.0, 1},
      {"emulated time at half speed: twice the real time", 300, 200, 0.5, 200},
      {"no deadline: the longest wait", UINT64_MAX, 0, 1.0, platform::kLongestHostWaitMicros},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(platform::HostWaitMicros(r.deadline, r.now, r.rate), r.micros) << r.name;
  }
}

TEST(HostClock, AReadySourceEndsTheWaitAtOnce) {
  auto clock = platform::MakeHostClock(1.0);
  PipeSource src;
  src.fd = src.readEnd();
  src.MakeReady();
  std::vector<platform::HostSource*> sources = {&src};
  // An hour's deadline: only the ready descriptor can end this wait.
  clock->WaitUntil(clock->NowMicros() + 3600 * kSecond, sources);
  EXPECT_EQ(src.beforeWaits, 1);
  EXPECT_EQ(src.polls, 1);
}

// The key poll looks at the host now and then while the program runs; the first
// look after an idle wait would find what that wait just found: no system call.
TEST(HostClock, TheFirstLookAfterAnIdleWaitIsTheWaitsOwn) {
  auto clock = platform::MakeHostClock(1.0);
  PipeSource src, other;
  src.fd = src.readEnd();
  other.fd = other.readEnd();
  std::vector<platform::HostSource*> sources = {&src}, others = {&other};
  src.MakeReady();
  clock->WaitUntil(clock->NowMicros() + 3600 * kSecond, sources);
  ASSERT_EQ(src.polls, 1);
  src.MakeReady();
  platform::PollHostSources(sources, 0, false);
  EXPECT_EQ(src.polls, 1) << "the wait's own look";
  platform::PollHostSources(sources, 0, false);
  EXPECT_EQ(src.polls, 2) << "every later look polls";
  platform::PollHostSources(sources, 0, false);
  EXPECT_EQ(src.polls, 2) << "nothing more was ready";

  // Only the sources the wait polled, and only while its clock lasts.
  src.MakeReady();
  other.MakeReady();
  clock->WaitUntil(clock->NowMicros() + 3600 * kSecond, sources);
  platform::PollHostSources(others, 0, false);
  EXPECT_EQ(other.polls, 1);
  src.MakeReady();
  platform::PollHostSources(sources, 0, false);
  EXPECT_EQ(src.polls, 4) << "a look at other sources came in between";
  clock->WaitUntil(clock->NowMicros(), sources);  // a wait whose deadline has come
  clock.reset();
  src.MakeReady();
  platform::PollHostSources(sources, 0, false);
  EXPECT_EQ(src.polls, 5) << "the clock is gone";

  // A virtual clock's waits look after their BeforeWait calls, every time.
  platform::VirtualClock vclock;
  src.MakeReady();
  vclock.WaitUntil(vclock.NowMicros() + kSecond, sources);
  EXPECT_EQ(src.polls, 6);
}
