// The bus's quick way: on the host clock, with the interrupt flag clear and no
// observer, a port access is no interrupt point and goes straight into the
// register code of its port. The access-trace test sees every access through an
// observer (the busy way); these tests hold the quick way to the same results.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "platform/hardware.h"
#include "platform/pc/bus_observer.h"
#include "platform/pc/com_port.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"
#include "support/driver_traffic.h"
#include "support/held_host_clock.h"
#include "support/line_peer.h"

namespace {

using platform::UartVariant;

using testsupport::HeldHostClock;

struct HostPc {
  HostPc()
      : clock(new HeldHostClock),
        machine(platform::MachineConfig{}, std::unique_ptr<platform::Clock>(clock)),
        scope(machine) {
    platform::InstallBoard(machine);
  }
  HeldHostClock* clock;  // owned by machine
  platform::Machine machine;
  platform::MachineScope scope;
};

class UpdateCounter : public platform::IoDevice {
 public:
  UpdateCounter() { reportsDue = false; }  // updated at every interrupt point
  size_t updates = 0;
  uint8_t In(uint16_t) override { return 0x5A; }
  void Out(uint16_t, uint8_t) override {}
  void Update(uint64_t) override { ++updates; }
};

class CountingObserver : public platform::BusObserver {
 public:
  void PortRead(uint16_t, uint8_t) override { ++accesses; }
  void PortWritten(uint16_t, uint8_t) override { ++accesses; }
  void InterruptDelivered(uint8_t) override {}
  int accesses = 0;
};

TEST(QuickBusTest, OnlyAnAccessWithTheFlagClearOnTheHostClockWithNoObserverSkipsItsPoint) {
  struct Row {
    const char* name;
    bool virtualClock;
    bool flagSet;
    bool observed;
    bool isPoint;
  };
  const Row rows[] = {
      {"host clock, flag clear", false, false, false, false},
      {"host clock, flag set", false, true, false, true},
      {"host clock, flag clear, observed", false, false, true, true},
      {"virtual clock, flag clear", true, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::unique_ptr<platform::Clock> clock;
    if (r.virtualClock) {
      clock = std::make_unique<platform::VirtualClock>();
    } else {
      clock = std::make_unique<HeldHostClock>();
    }
    platform::Machine machine(platform::MachineConfig{}, std::move(clock));
    platform::MachineScope scope(machine);
    UpdateCounter device;
    machine.MapPorts(0x300, 0x300, &device);
    machine.AddTimedDevice(&device);
    CountingObserver observer;
    if (r.observed) machine.SetBusObserver(&observer);

    platform::SaveFlagAndDisable();
    if (r.flagSet) platform::EnableInterrupts();
    const size_t before = device.updates;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(platform::PortIn(0x300), 0x5A);
    EXPECT_EQ(device.updates - before, r.isPoint ? 10u : 0u);
    if (r.observed) {
      EXPECT_EQ(observer.accesses, 10) << "an observer sees every access";
    }
    machine.SetBusObserver(nullptr);
  }
}

TEST(QuickBusTest, TheFlagComingBackIsAPointThatTakesWhatBecamePendingMeanwhile) {
  HostPc pc;
  testsupport::ScriptedLinePeer modem;
  platform::UartModel& uart = platform::WireComPort(pc.machine, 0, &modem);
  int delivered = 0;
  static int* counter;
  counter = &delivered;
  platform::SetIntVec(0x0C, [] {
    ++*counter;
    platform::PortIn(0x3FA);  // IIR: takes the THR-empty report
    platform::PortOut(0x20, 0x20);
  });
  platform::PortOut(0x21, 0xE8);  // IRQ 4 open
  platform::PortOut(0x3FC, 0x08);  // OUT2
  const bool saved = platform::SaveFlagAndDisable();
  platform::PortOut(0x3F9, 0x02);  // THR empty raises the line at once
  EXPECT_TRUE(uart.InterruptOutput());
  EXPECT_EQ(delivered, 0) << "nothing is delivered with the flag clear";
  platform::RestoreFlag(saved);
  EXPECT_EQ(delivered, 1);
  EXPECT_FALSE(uart.InterruptOutput());
}

// Registers 0 and 1 are the divisor latch's while LCR bit 7 is set, whichever
// way the access goes and whoever switches the latch.
TEST(QuickBusTest, RegistersZeroAndOneFollowTheDivisorLatch) {
  struct Row {
    const char* name;
    int com;       // 0: COM1 at 3F8h, below 400h; 4: COM5 at 4220h, above
    bool flagSet;  // the busy way
  };
  const Row rows[] = {{"COM1, quick", 0, false},
                      {"COM1, flag set", 0, true},
                      {"COM5, above 400h", 4, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HostPc pc;
    testsupport::ScriptedLinePeer modem;
    platform::UartModel& uart = platform::WireComPort(pc.machine, r.com, &modem);
    const uint16_t base = r.com == 0 ? 0x3F8 : 0x4220;
    const bool saved = platform::SaveFlagAndDisable();
    if (r.flagSet) platform::EnableInterrupts();

    platform::PortOut(base + 3, 0x83);
    platform::PortOut(base + 0, 0x0C);
    platform::PortOut(base + 1, 0x01);
    EXPECT_EQ(uart.Divisor(), 0x010C);
    EXPECT_EQ(platform::PortIn(base + 0), 0x0C);
    EXPECT_EQ(platform::PortIn(base + 1), 0x01);
    EXPECT_TRUE(modem.Received().empty()) << "a divisor byte went out as data";

    platform::PortOut(base + 3, 0x03);
    platform::PortOut(base + 1, 0x05);
    EXPECT_EQ(uart.InterruptEnable(), 0x05);
    EXPECT_EQ(platform::PortIn(base + 1), 0x05);
    EXPECT_EQ(uart.Divisor(), 0x010C);
    platform::PortOut(base + 0, 'A');
    EXPECT_EQ(modem.Received(), "A");

    // The chip's own Write switches the latch: the bus follows it too.
    uart.Write(3, 0x83);
    EXPECT_EQ(platform::PortIn(base + 0), 0x0C);
    uart.Write(3, 0x03);
    EXPECT_EQ(platform::PortIn(base + 1), 0x05);
    platform::RestoreFlag(saved);
  }
}

// The traffic of a short visit through the serial driver on every variant,
// taken the quick way: the same bytes both ways and the hang-up seen.
TEST(QuickBusTest, TheDriversTrafficOnEveryVariantGoesThrough) {
  const struct {
    UartVariant variant;
    bool pace;
  } rows[] = {{UartVariant::k8250B, false},  {UartVariant::k8250B, true},
              {UartVariant::k16450, false},  {UartVariant::k16450, true},
              {UartVariant::k16550, false},  {UartVariant::k16550, true},
              {UartVariant::k16550A, false}, {UartVariant::k16550A, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(platform::CapabilitiesOf(r.variant).name + std::string(r.pace ? " paced" : ""));
    testsupport::ScriptedLinePeer modem;
    HostPc pc;
    platform::ExitProc = nullptr;
    comm::PortOpsInit();
    comm::UartDriverInit();
    comm::TimersInit();
    platform::WireComPort(pc.machine, 0, &modem, r.variant, r.pace);
    const testsupport::DriverTraffic t = testsupport::RunDriverTraffic(pc.machine, modem);
    ASSERT_TRUE(t.opened);
    EXPECT_TRUE(t.bothWays) << "in " << t.inCount << ", modem has \"" << t.modemReceived << "\"";
    EXPECT_EQ(t.read, testsupport::kTrafficFromCaller);
    EXPECT_FALSE(t.carrierAfterHangUp);
    comm::ClosePortsAtExit();
    platform::ExitProc = nullptr;
  }
}

}  // namespace
