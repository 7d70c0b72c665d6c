// On the host clock the machine skips device updates at points where time
// stands and nothing is due; every way work can come (a host poll, a device
// added, a device that does not say what is due, an interrupt) still reaches
// the devices at the next point.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/hardware.h"
#include "platform/machine.h"

namespace {

using platform::IoDevice;

class HeldHostClock : public platform::Clock {
 public:
  uint64_t now = 9ULL * 3600 * 1'000'000;
  uint64_t NowMicros() override { return now; }
  void WaitUntil(uint64_t deadline, std::vector<platform::HostSource*>&) override {
    now = std::max(now, deadline);
  }
  bool IsVirtual() const override { return false; }
};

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
      : clock(new HeldHostClock),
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

TEST(R12MachineQuietTest, StandingTimeIsSkippedOnlyUntilSomethingCanHaveChanged) {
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

TEST(R12MachineQuietTest, ADeviceThatDoesNotReportWhatIsDueIsUpdatedAtEveryPoint) {
  HostMachine h;
  h.Settle();
  CountingDevice silent{false};
  h.machine.AddTimedDevice(&silent);
  const size_t before = h.quiet.updates;
  for (int i = 0; i < 200; ++i) platform::PortIn(0x300);
  EXPECT_EQ(silent.updates, 200u);
  EXPECT_EQ(h.quiet.updates - before, 200u) << "with it, every device is updated at every point";
}

TEST(R12MachineQuietTest, TimeReachesTheDevicesWithinAFewHundredPoints) {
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
