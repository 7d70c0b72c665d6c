//
// On the host clock the machine skips device updates at points where time
// stands and nothing is due; every way work can come (a host poll, a device
// added, a device that does not say what is due, an interrupt) still reaches
// the devices at the next point.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "platform/hardware.h"
#include "platform/pc/machine.h"
#include "support/held_host_clock.h"
#include "support/test_machine.h"

using platform::IoDevice;
using platform::Machine;

namespace {

// An interrupt controller stand-in: raises INTR while vectors are queued.
class FakeLine : public platform::InterruptLine {
 public:
  std::deque<uint8_t> queued;
  bool stuck = false;  // INTR held high for good
  void Queue(std::initializer_list<uint8_t> vectors) {
    queued.insert(queued.end(), vectors);
    Sync();
  }
  void Stick() {
    stuck = true;
    Sync();
  }
  uint8_t Acknowledge() override {
    uint8_t v = 0x60;
    if (!queued.empty()) {
      v = queued.front();
      queued.pop_front();
    }
    Sync();
    return v;
  }

 private:
  void Sync() { intr = stuck || !queued.empty(); }
};

// Records bus traffic and time updates; answers a fixed value.
class FakeDevice : public IoDevice {
 public:
  uint8_t answer = 0x5A;
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  std::vector<uint16_t> reads;
  std::vector<uint64_t> updates;
  uint64_t nextEvent = kNever;
  uint8_t In(uint16_t port) override {
    reads.push_back(port);
    return answer;
  }
  void Out(uint16_t port, uint8_t value) override { writes.emplace_back(port, value); }
  void Update(uint64_t now) override { updates.push_back(now); }
  uint64_t NextEventMicros() const override { return nextEvent; }
};

// What a handler saw when it ran; handlers are plain functions, so this is global.
struct HandlerLog {
  int runs = 0;
  bool flagInside = true;
  bool inInterruptInside = false;
};
HandlerLog g_log;
void RecordingHandler() {
  ++g_log.runs;
  g_log.flagInside = platform::InterruptsEnabled();
  g_log.inInterruptInside = platform::TheMachine().inInterrupt;
}
// A handler that tries to nest: it re-enables and touches the bus, as an
// STI inside a service routine would.
void ReenablingHandler() {
  ++g_log.runs;
  platform::EnableInterrupts();
  platform::PortIn(0x300);
}

struct MachineTest : ::testing::Test {
  void SetUp() override { g_log = HandlerLog{}; }
};

}  // namespace

// --- Memory

TEST_F(MachineTest, StartsWithBlankActivePageAndModelByte) {
  testsupport::TestMachine t;
  EXPECT_EQ(t.ScreenRow(1), std::string(80, ' '));
  EXPECT_EQ(t.ScreenRow(25), std::string(80, ' '));
  EXPECT_EQ(t.Attr(1, 1), 0x07);
  EXPECT_EQ(t.Attr(25, 80), 0x07);
  EXPECT_EQ(t.machine.Peek(0xF000, 0xFFFE), 0xFC);
}

TEST_F(MachineTest, AddressesFormFromSegmentAndOffsetAndWrapAtOneMegabyte) {
  testsupport::TestMachine t;
  t.machine.Poke(0x1234, 0x0010, 0xAB);
  EXPECT_EQ(t.machine.Peek(0x1235, 0x0000), 0xAB);  // same linear address 12350h
  EXPECT_EQ(*t.machine.Linear(0x12350), 0xAB);
  t.machine.Poke(0xFFFF, 0x0010, 0xCD);  // 100000h wraps to 0
  EXPECT_EQ(t.machine.Peek(0x0000, 0x0000), 0xCD);
}

TEST_F(MachineTest, OnlyStoresIntoVideoMemoryCountAsVideoWrites) {
  testsupport::TestMachine t;
  const uint64_t before = t.machine.videoWrites;
  t.machine.Poke(0xAFFF, 0x000F, 1);  // AFFFFh, just below
  t.machine.Poke(0xC000, 0x0000, 1);  // C0000h, just above
  EXPECT_EQ(t.machine.videoWrites, before);
  t.machine.Poke(0xB000, 0x0000, 1);
  t.machine.Poke(0xB000, 0xFFFF, 1);
  platform::VideoStore(0xB800, 0x0000, 0x1E41);
  EXPECT_EQ(t.machine.videoWrites, before + 3);
}

TEST_F(MachineTest, VideoCellsAreLittleEndianCharacterThenAttribute) {
  testsupport::TestMachine t;
  platform::VideoStore(0xB800, 160 * 2 + 4, 0x1E41);  // row 3, column 3
  EXPECT_EQ(t.Char(3, 3), 'A');
  EXPECT_EQ(t.Attr(3, 3), 0x1E);
  EXPECT_EQ(platform::VideoLoad(0xB800, 160 * 2 + 4), 0x1E41);
}

// --- I/O bus

TEST_F(MachineTest, UnmappedPortsReadFFAndIgnoreWrites) {
  testsupport::TestMachine t;
  EXPECT_EQ(platform::PortIn(0x2F8), 0xFF);
  platform::PortOut(0x2F8, 0x12);
  EXPECT_EQ(platform::PortIn(0x2F8), 0xFF);
}

TEST_F(MachineTest, MappedDeviceAnswersItsPortsUntilUnmapped) {
  testsupport::TestMachine t;
  FakeDevice dev;
  t.machine.MapPorts(0x3F8, 0x3FF, &dev);
  EXPECT_EQ(platform::PortIn(0x3F8), 0x5A);
  EXPECT_EQ(platform::PortIn(0x3FF), 0x5A);
  EXPECT_EQ(platform::PortIn(0x400), 0xFF);
  platform::PortOut(0x3FB, 0x83);
  ASSERT_EQ(dev.writes.size(), 1u);
  EXPECT_EQ(dev.writes[0], (std::pair<uint16_t, uint8_t>{0x3FB, 0x83}));
  t.machine.UnmapPorts(0x3F8, 0x3FF);
  EXPECT_EQ(platform::PortIn(0x3F8), 0xFF);
  EXPECT_EQ(dev.reads, (std::vector<uint16_t>{0x3F8, 0x3FF}));
}

TEST_F(MachineTest, DevicesAreBroughtToTheCurrentTimeAtEveryPortAccess) {
  testsupport::TestMachine t;
  auto owned = std::make_unique<FakeDevice>();
  FakeDevice* ownedRaw = owned.get();
  t.machine.AddDevice(std::move(owned));
  FakeDevice timed;
  t.machine.AddTimedDevice(&timed);
  t.clock->Set(1000);
  platform::PortIn(0x300);
  t.clock->Set(2000);
  platform::PortOut(0x300, 0);
  EXPECT_EQ(ownedRaw->updates, (std::vector<uint64_t>{1000, 2000}));
  EXPECT_EQ(timed.updates, (std::vector<uint64_t>{1000, 2000}));
}

using testsupport::HeldHostClock;

// Reports what is due: an access may bring work due at once.
class DueReportingDevice : public FakeDevice {
 public:
  DueReportingDevice() { reportsDue = true; }
  bool workNowOnNextWrite = false;
  void Out(uint16_t port, uint8_t value) override {
    FakeDevice::Out(port, value);
    if (workNowOnNextWrite) NoteWorkDue(0);
  }
};

TEST_F(MachineTest, OnTheHostClockStandingTimeLeavesDevicesAloneUntilWorkIsDue) {
  auto clock = std::make_unique<HeldHostClock>();
  HeldHostClock* held = clock.get();
  platform::Machine machine(platform::MachineConfig{}, std::move(clock));
  platform::MachineScope scope(machine);
  auto owned = std::make_unique<DueReportingDevice>();
  DueReportingDevice* dev = owned.get();
  machine.AddDevice(std::move(owned));
  machine.MapPorts(0x300, 0x300, dev);

  for (int i = 0; i < 1000; ++i) platform::PortIn(0x300);
  EXPECT_LE(dev->updates.size(), 20u) << "updated at every point though nothing was due";
  EXPECT_LE(held->reads, 20u);

  // Time moves: the next clock read, a bounded number of points away, brings it.
  held->now += 500;
  for (int i = 0; i < 1000 && (dev->updates.empty() || dev->updates.back() != held->now); ++i)
    platform::PortIn(0x300);
  ASSERT_FALSE(dev->updates.empty());
  EXPECT_EQ(dev->updates.back(), held->now);

  // An access that brings work due now is served at the very next point.
  const size_t before = dev->updates.size();
  dev->workNowOnNextWrite = true;
  platform::PortOut(0x300, 1);
  dev->workNowOnNextWrite = false;
  platform::PortIn(0x300);
  EXPECT_EQ(dev->updates.size(), before + 1);

  // An event a device reports falls due when time reaches it.
  dev->nextEvent = held->now + 100;
  platform::PortOut(0x300, 2);
  held->now += 100;
  const size_t beforeEvent = dev->updates.size();
  for (int i = 0; i < 1000 && dev->updates.size() == beforeEvent; ++i) platform::PortIn(0x300);
  EXPECT_GT(dev->updates.size(), beforeEvent);
}

// --- Interrupts

TEST_F(MachineTest, InterruptRunsAtAnInterruptPointWithTheFlagClear) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  line.Queue({0x0C});
  EXPECT_EQ(g_log.runs, 0);  // raising the line alone runs nothing
  platform::PortIn(0x300);
  EXPECT_EQ(g_log.runs, 1);
  EXPECT_FALSE(g_log.flagInside);
  EXPECT_TRUE(g_log.inInterruptInside);
  EXPECT_TRUE(platform::InterruptsEnabled());
  EXPECT_FALSE(t.machine.inInterrupt);
  EXPECT_EQ(t.machine.interruptsDelivered, 1u);
}

TEST_F(MachineTest, NothingIsDeliveredWhileTheFlagIsClear) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  line.Queue({0x0C});
  const bool saved = platform::SaveFlagAndDisable();
  EXPECT_TRUE(saved);
  platform::PortIn(0x300);
  t.machine.TickCount();
  EXPECT_EQ(g_log.runs, 0);
  platform::RestoreFlag(saved);  // setting the flag again is itself an interrupt point
  EXPECT_EQ(g_log.runs, 1);
}

TEST_F(MachineTest, RestoreFlagPutsBackWhatWasSavedRatherThanEnabling) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  platform::DisableInterrupts();
  const bool outer = platform::SaveFlagAndDisable();
  const bool inner = platform::SaveFlagAndDisable();
  EXPECT_FALSE(outer);
  EXPECT_FALSE(inner);
  line.Queue({0x0C});
  platform::RestoreFlag(inner);
  platform::RestoreFlag(outer);
  EXPECT_FALSE(platform::InterruptsEnabled());
  EXPECT_EQ(g_log.runs, 0);
  platform::EnableInterrupts();
  EXPECT_EQ(g_log.runs, 1);
}

TEST_F(MachineTest, AllPendingInterruptsRunAtOnePointAndAnEmptyVectorIsABareReturn) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0B, RecordingHandler);
  platform::SetIntVec(0x0C, RecordingHandler);
  platform::SetIntVec(0x60, nullptr);
  line.Queue({0x0B, 0x60, 0x0C});
  platform::PortIn(0x300);
  EXPECT_EQ(g_log.runs, 2);
  EXPECT_EQ(t.machine.interruptsDelivered, 3u);
  EXPECT_TRUE(line.queued.empty());
  EXPECT_EQ(platform::GetIntVec(0x60), nullptr) << "the empty vector still reads as none";
  EXPECT_EQ(platform::GetIntVec(0x61), nullptr) << "and so does one never set";
}

TEST_F(MachineTest, AHandlerThatReenablesDoesNotNest) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, ReenablingHandler);
  line.Queue({0x0C, 0x0C});
  platform::PortIn(0x300);
  // Both ran one after the other, not one inside the other.
  EXPECT_EQ(g_log.runs, 2);
  EXPECT_EQ(t.machine.interruptsDelivered, 2u);
}

TEST_F(MachineTest, AStuckLineIsServedABoundedNumberOfTimesPerPoint) {
  testsupport::TestMachine t;
  FakeLine line;
  line.Stick();
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x60, RecordingHandler);
  platform::PortIn(0x300);  // returns instead of hanging
  EXPECT_GT(g_log.runs, 0);
  EXPECT_LE(g_log.runs, 1000);
}

TEST_F(MachineTest, BiosDefaultHandlersAcknowledgeTheController) {
  struct Row {
    uint8_t vector;
    std::vector<std::pair<uint16_t, uint8_t>> eoi;
  };
  const Row rows[] = {
      {0x08, {{0x20, 0x20}}},
      {0x0F, {{0x20, 0x20}}},
      {0x70, {{0xA0, 0x20}, {0x20, 0x20}}},
      {0x77, {{0xA0, 0x20}, {0x20, 0x20}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "vector " << std::hex << int(row.vector));
    testsupport::TestMachine t;
    FakeDevice master, slave;
    t.machine.MapPorts(0x20, 0x21, &master);
    t.machine.MapPorts(0xA0, 0xA1, &slave);
    FakeLine line;
    t.machine.SetInterruptLine(&line);
    ASSERT_NE(platform::GetIntVec(row.vector), nullptr);
    line.Queue({row.vector});
    platform::PortIn(0x300);
    std::vector<std::pair<uint16_t, uint8_t>> seen = slave.writes;
    seen.insert(seen.end(), master.writes.begin(), master.writes.end());
    EXPECT_EQ(seen, row.eoi);
  }
}

// --- Time

TEST_F(MachineTest, TickCountIsStoredInTheBiosDataArea) {
  testsupport::TestMachine t;
  t.clock->Set(3'600'000'000ULL);  // 01:00
  const uint32_t tick = t.machine.TickCount();
  EXPECT_EQ(tick, platform::TicksAt(3'600'000'000ULL));
  const uint32_t stored = t.machine.Peek(0x40, 0x6C) | t.machine.Peek(0x40, 0x6D) << 8 |
                          t.machine.Peek(0x40, 0x6E) << 16 | uint32_t(t.machine.Peek(0x40, 0x6F)) << 24;
  EXPECT_EQ(stored, tick);
}

TEST_F(MachineTest, PollingAnUnchangedTickCountIdlesToTheNextTick) {
  testsupport::TestMachine t;
  const uint64_t start = t.clock->NowMicros();
  const uint32_t first = t.machine.TickCount();
  uint32_t tick = first;
  int reads = 0;
  while (tick == first && reads < 1000) {
    tick = t.machine.TickCount();
    ++reads;
  }
  EXPECT_EQ(tick, first + 1);
  EXPECT_LE(reads, 100);  // idled after a bounded number of unchanged reads
  EXPECT_EQ(t.clock->idleWaits, 1u);
  EXPECT_EQ(t.clock->NowMicros(), platform::NextTickMicros(start));
}

TEST_F(MachineTest, AnInterruptBetweenTickReadsCountsAsAChange) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  for (int i = 0; i < 500; ++i) {
    line.Queue({0x0C});  // something happens on every poll: no reason to idle
    t.machine.TickCount();
  }
  EXPECT_EQ(t.clock->idleWaits, 0u);
}

TEST_F(MachineTest, IdleEndsAtATimedDevicesNextEventWhenThatComesFirst) {
  testsupport::TestMachine t;
  FakeDevice dev;
  t.machine.AddTimedDevice(&dev);
  const uint64_t start = t.clock->NowMicros();
  dev.nextEvent = start + 100;  // well before the next tick (about 55 ms away)
  t.machine.Idle();
  EXPECT_EQ(t.clock->NowMicros(), start + 100);
  ASSERT_FALSE(dev.updates.empty());
  EXPECT_EQ(dev.updates.back(), start + 100);  // updated at the end of the wait
  dev.nextEvent = IoDevice::kNever;
  t.machine.Idle();
  EXPECT_EQ(t.clock->NowMicros(), platform::NextTickMicros(start + 100));
}

TEST_F(MachineTest, IdleDeliversWhatBecamePendingDuringTheWait) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  t.clock->onIdle = [&] { line.Queue({0x0C}); };
  t.machine.Idle();
  EXPECT_EQ(g_log.runs, 1);
}

TEST_F(MachineTest, IdleTakesAnInterruptAlreadyWaitingInsteadOfSleepingOverIt) {
  testsupport::TestMachine t;
  FakeLine line;
  t.machine.SetInterruptLine(&line);
  platform::SetIntVec(0x0C, RecordingHandler);
  platform::DisableInterrupts();
  line.Queue({0x0C});  // raised while the program could not take it
  t.machine.SetInterruptFlag(true);  // the flag comes back without an interrupt point
  const uint64_t start = t.clock->NowMicros();
  t.machine.Idle();
  EXPECT_EQ(g_log.runs, 1);
  EXPECT_EQ(t.clock->NowMicros(), start) << "the idle wait slept with an interrupt waiting";
}

TEST_F(MachineTest, AStuckInterruptLineStillLetsEveryOtherIdleWait) {
  testsupport::TestMachine t;
  FakeLine line;
  line.Stick();
  t.machine.SetInterruptLine(&line);
  const uint64_t start = t.clock->NowMicros();
  for (int i = 0; i < 4; ++i) t.machine.Idle();
  EXPECT_GE(t.clock->NowMicros(), platform::MicrosAfterTicks(start, 2)) << "time stood still";
}

// --- Current machine

TEST_F(MachineTest, AScopeRestoresThePreviousMachine) {
  testsupport::TestMachine outer;
  EXPECT_EQ(&platform::TheMachine(), &outer.machine);
  {
    testsupport::TestMachine inner;
    EXPECT_EQ(&platform::TheMachine(), &inner.machine);
  }
  EXPECT_TRUE(platform::HaveMachine());
  EXPECT_EQ(&platform::TheMachine(), &outer.machine);
}

TEST_F(MachineTest, NoMachineOutsideAScope) {
  { testsupport::TestMachine t; }
  EXPECT_FALSE(platform::HaveMachine());
  EXPECT_THROW(platform::TheMachine(), std::logic_error);
}

// --- Host sources

namespace {

// A pipe that a test can make readable; it may remove itself when polled.
class PipeSource : public platform::HostSource {
 public:
  explicit PipeSource(Machine& m) : machine_(m) {
    if (pipe(fds_) != 0) throw std::runtime_error("pipe");
  }
  ~PipeSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  void MakeReady() { (void)!write(fds_[1], "x", 1); }
  int PollFd() const override { return fds_[0]; }
  void OnPoll(short) override {
    ++polls;
    char c;
    (void)!read(fds_[0], &c, 1);
    if (removeSelf) machine_.RemoveHostSource(this);
  }
  int polls = 0;
  bool removeSelf = false;

 private:
  Machine& machine_;
  int fds_[2];
};

}  // namespace

TEST_F(MachineTest, PollingTheHostHandsReadySourcesTheirInputUntilRemoved) {
  testsupport::TestMachine t;
  PipeSource a(t.machine), b(t.machine);
  t.machine.AddHostSource(&a);
  t.machine.AddHostSource(&b);
  t.machine.AddHostSource(&a);  // twice is once
  a.MakeReady();
  t.machine.PollHostNow();
  EXPECT_EQ(a.polls, 1);
  EXPECT_EQ(b.polls, 0);
  t.machine.RemoveHostSource(&a);
  a.MakeReady();
  b.MakeReady();
  t.machine.Idle();
  EXPECT_EQ(a.polls, 1);
  EXPECT_EQ(b.polls, 1);
}

TEST_F(MachineTest, ASourceMayRemoveItselfWhileOthersAreReady) {
  testsupport::TestMachine t;
  PipeSource a(t.machine), b(t.machine);
  a.removeSelf = true;
  t.machine.AddHostSource(&a);
  t.machine.AddHostSource(&b);
  a.MakeReady();
  b.MakeReady();
  t.machine.PollHostNow();
  EXPECT_EQ(a.polls, 1);
  EXPECT_EQ(b.polls, 1);
  a.MakeReady();
  t.machine.PollHostNow();
  EXPECT_EQ(a.polls, 1);
}

namespace {

using platform::IoDevice;

class CountingDevice : public IoDevice {
 public:
  explicit CountingDevice(bool reports) { reportsDue = reports; }
  size_t updates = 0;
  uint8_t In(uint16_t) override { return 0; }
  void Out(uint16_t, uint8_t) override {}
  void Update(uint64_t) override { ++updates; }
};

struct HostMachine {
  HostMachine()
      : clock(new HeldHostClock(9ULL * 3600 * 1'000'000)),
        machine(platform::MachineConfig{}, std::unique_ptr<platform::Clock>(clock)),
        scope(machine) {
    machine.MapPorts(0x300, 0x300, &bus);
    machine.AddTimedDevice(&quiet);
  }
  // Enough accesses to reach a standing state: nothing due, time read.
  void Settle() {
    for (int i = 0; i < 300; ++i) platform::PortIn(0x300);
  }
  HeldHostClock* clock;  // owned by machine
  platform::Machine machine;
  platform::MachineScope scope;
  CountingDevice bus{true};    // the port the test touches
  CountingDevice quiet{true};  // reports what is due, never has anything
};

TEST(MachineQuietPointsTest, StandingTimeIsSkippedOnlyUntilSomethingCanHaveChanged) {
  struct Row {
    const char* name;
    void (*bring)(HostMachine&, CountingDevice& added);
  };
  const Row rows[] = {
      {"a host poll", [](HostMachine& h, CountingDevice&) { h.machine.PollHostNow(); }},
      {"a timed device added",
       [](HostMachine& h, CountingDevice& added) { h.machine.AddTimedDevice(&added); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HostMachine h;
    CountingDevice added{true};
    h.Settle();
    const size_t settled = h.quiet.updates;
    for (int i = 0; i < 50; ++i) platform::PortIn(0x300);
    ASSERT_LE(h.quiet.updates, settled + 1) << "standing time updates the devices";
    const size_t before = h.quiet.updates;
    r.bring(h, added);
    platform::PortIn(0x300);
    EXPECT_EQ(h.quiet.updates, before + 1) << "the very next point updates";
  }
}

TEST(MachineQuietPointsTest, ADeviceThatDoesNotReportWhatIsDueIsUpdatedAtEveryPoint) {
  HostMachine h;
  h.Settle();
  CountingDevice silent{false};
  h.machine.AddTimedDevice(&silent);
  const size_t before = h.quiet.updates;
  for (int i = 0; i < 200; ++i) platform::PortIn(0x300);
  EXPECT_EQ(silent.updates, 200u);
  EXPECT_EQ(h.quiet.updates - before, 200u) << "with it, every device is updated at every point";
}

TEST(MachineQuietPointsTest, TimeReachesTheDevicesWithinAFewHundredPoints) {
  HostMachine h;
  h.Settle();
  struct TimeSeen : CountingDevice {
    TimeSeen() : CountingDevice(true) {}
    uint64_t seen = 0;
    void Update(uint64_t now) override { seen = now; }
  } timeSeen;
  h.machine.AddTimedDevice(&timeSeen);
  platform::PortIn(0x300);
  ASSERT_EQ(timeSeen.seen, h.clock->now);
  h.clock->now += 1000;
  int points = 0;
  while (timeSeen.seen != h.clock->now && points < 1000) {
    platform::PortIn(0x300);
    ++points;
  }
  EXPECT_EQ(timeSeen.seen, h.clock->now);
  EXPECT_LE(points, 256) << "the host clock is read only every so many points, but it is read";
  // A tick read is a fresh look at the clock at once.
  h.clock->now += 1000;
  (void)h.machine.TickCount();
  EXPECT_EQ(timeSeen.seen, h.clock->now);
}

}  // namespace
