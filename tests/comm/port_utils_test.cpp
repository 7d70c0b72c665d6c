// The port utilities the door kit uses, the tick timers and the memory helpers.
#include <string>

#include "comm_fixture.h"

namespace {

using comm::CommStatus;
using comm::PortOps;
using comm::TickTimer;

constexpr int32_t kDay = 0x1800B0;

// The first emulated time at which the tick count reads `tick` on day `day`.
uint64_t MicrosAtTick(uint32_t tick, uint64_t day = 0) {
  uint64_t m = (static_cast<uint64_t>(tick) * platform::kMicrosPerDay + platform::kTicksPerDay - 1) /
               platform::kTicksPerDay;
  return day * platform::kMicrosPerDay + m;
}

class TimerTest : public CommTest {
 protected:
  void AtTick(uint32_t tick, uint64_t day = 0) {
    tm.clock->Set(MicrosAtTick(tick, day));
    ASSERT_EQ(platform::TickCount(), tick);
  }
};

TEST_F(TimerTest, NoTimerRunsLongerThanADay) {
  AtTick(500);
  TickTimer t;
  comm::TimerStart(t, kDay + 1);
  EXPECT_EQ(t.StartTick, 500);
  EXPECT_EQ(t.EndTick, 500 + kDay);
  comm::TimerStart(t, 18);
  EXPECT_EQ(t.EndTick, 518);
}

TEST_F(TimerTest, ExpiryCountsAcrossMidnight) {
  struct Row {
    const char* name;
    uint32_t startTick;
    int32_t ticks;
    uint32_t nowTick;
    uint64_t nowDay;
    bool expired;
  };
  const Row rows[] = {
      {"end tick not yet passed", 1000, 5, 1004, 0, false},
      {"end tick reached is not yet run out", 1000, 5, 1005, 0, false},
      {"one past the end", 1000, 5, 1006, 0, true},
      {"10 after midnight, end 180104h", 0x1800A0, 100, 10, 1, false},
      {"90 after midnight", 0x1800A0, 100, 90, 1, true},
      {"zero ticks, same tick", 2000, 0, 2000, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AtTick(r.startTick);
    TickTimer t;
    comm::TimerStart(t, r.ticks);
    AtTick(r.nowTick, r.nowDay);
    EXPECT_EQ(comm::TimerExpired(t), r.expired);
    TickTimer copy = t;
    EXPECT_EQ(comm::TimerExpired(copy), r.expired) << "a copy runs out at the same moment";
  }
}

TEST(InRangeTest, ComparesAsUnsignedWords) {
  struct Row {
    uint16_t value, low, high;
    bool in;
  };
  const Row rows[] = {{10, 10, 10, true},        {9, 10, 65521, false}, {65521, 10, 65521, true},
                      {65522, 10, 65521, false}, {0xFFFF, 0, 0xFFFF, true}, {5, 6, 4, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " in " + std::to_string(r.low) + ".." +
                 std::to_string(r.high));
    EXPECT_EQ(comm::InRange(r.value, r.low, r.high), r.in);
  }
}

TEST_F(TimerTest, BlocksComeFromThePlatformHeap) {
  const uint32_t before = tm.machine.heap.freeBytes;
  void* p = nullptr;
  ASSERT_TRUE(comm::AllocBlock(p, 300));
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(tm.machine.heap.freeBytes, before - 300);
  comm::FreeBlock(p, 300);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(tm.machine.heap.freeBytes, before);
  comm::FreeBlock(p, 300);  // nil: nothing happens
  EXPECT_EQ(tm.machine.heap.freeBytes, before);
  tm.machine.heap.freeBytes = 10;
  void* q = &p;
  EXPECT_FALSE(comm::AllocBlock(q, 11));
  EXPECT_EQ(q, nullptr);
}

class DrainTest : public CommTest {};

TEST_F(DrainTest, AnEmptyRingReturnsAtOnce) {
  Wire(0);
  comm::ComPort port = Open(0);
  const uint32_t tick = platform::TickCount();
  comm::ComDrainOutput(port, 100);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(platform::TickCount(), tick);
}

TEST_F(DrainTest, ThePacedTransmitterEmptiesTheRingInTime) {
  Wire(0, platform::UartVariant::k16550A, true);
  comm::ComPort port = Open(0);
  PortOps.ComSetLine(port, 2400, 0, 8, 1);
  const std::string text(100, 'd');  // about 0.4 s at 2400 baud
  for (char c : text) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  ASSERT_GT(port->OutCount, 90);
  comm::ComDrainOutput(port, 100);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(port->OutCount, 0);
}

TEST_F(DrainTest, AHeldRingTimesOutThroughTheErrorPath) {
  Wire(0);
  comm::ComPort port = Open(0);
  peer.SetCts(false);
  LetTimePass(1);
  PortOps.ComSetHardwareFlow(port, true, 10, 10, 0x08);
  for (char c : std::string("stuck")) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  static uint16_t seen;
  seen = 0;
  port->OnError = [](void*, uint16_t& code) { seen = code; };
  struct Row {
    uint16_t ticks;
    bool strip;
    uint16_t status;
  };
  for (const Row& r : {Row{0, false, 12923}, Row{5, false, 12923}, Row{0, true, 2923}}) {
    SCOPED_TRACE("ticks " + std::to_string(r.ticks) + (r.strip ? " strip" : ""));
    port->StripReported = r.strip;
    const uint32_t start = platform::TickCount();
    comm::ComDrainOutput(port, r.ticks);
    EXPECT_EQ(CommStatus, r.status);
    EXPECT_EQ(seen, 12923);
    EXPECT_LE(platform::TickCount() - start, r.ticks + 1u);
    EXPECT_EQ(port->OutCount, 5) << "bytes still queued stay queued";
  }
}

TEST_F(DrainTest, TheAbortCheckEndsTheWait) {
  Wire(0);
  comm::ComPort port = Open(0);
  peer.SetCts(false);
  LetTimePass(1);
  PortOps.ComSetHardwareFlow(port, true, 10, 10, 0x08);
  PortOps.ComPutChar(port, 'a');
  port->AbortCheck = [] { return true; };
  comm::ComDrainOutput(port, 100);
  EXPECT_EQ(CommStatus, 12926);
}

TEST_F(DrainTest, AWaitStepTestsTheTimerFirstAndLeavesTheStatusWhenItGoesOn) {
  Wire(0);
  comm::ComPort port = Open(0);
  static int abortCalls;
  static bool abortAnswer;
  port->AbortCheck = [] {
    ++abortCalls;
    return abortAnswer;
  };
  struct Row {
    const char* name;
    bool expired;
    bool abort;
    bool stop;
    uint16_t status;
    int abortCalls;
  };
  const Row rows[] = {
      {"running, no abort", false, false, false, 1, 1},
      {"running, abort asked", false, true, true, 2926, 1},
      {"run out, abort not asked", true, false, true, 2923, 0},
      {"run out wins over abort", true, true, true, 2923, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TickTimer t;
    comm::TimerStart(t, 0);
    if (r.expired) {
      const uint32_t start = platform::TickCount();
      ASSERT_TRUE(WaitFor([&] { return platform::TickCount() != start; }));
    }
    abortCalls = 0;
    abortAnswer = r.abort;
    CommStatus = 1;
    EXPECT_EQ(comm::ComWaitStep(port, t), r.stop);
    EXPECT_EQ(CommStatus, r.status);
    EXPECT_EQ(abortCalls, r.abortCalls);
  }
}

// A nil handle (no port open) is refused quietly: nothing to drain, no carrier,
// no room, and nothing written anywhere.
TEST_F(DrainTest, UtilitiesOnANilHandleDoNothing) {
  comm::ComPort none = nullptr;
  const uint32_t tick = platform::TickCount();
  CommStatus = 1;
  comm::ComDrainOutput(none, 100);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(platform::TickCount(), tick) << "returns at once";
  EXPECT_EQ(comm::ComOutputFree(none), 0);
  EXPECT_FALSE(comm::ComCarrier(none));
  EXPECT_EQ(comm::ComTakeModemStatus(none, 0xF0), 0);
  comm::ComSetDtr(none, true);
  comm::ComSetRts(none, true);
  comm::ComClearOptions(none, 0xFFFF);
  TickTimer t;
  comm::TimerStart(t, 0);
  CommStatus = 1;
  EXPECT_FALSE(comm::ComWaitStep(none, t)) << "no port, no abort check";
  EXPECT_EQ(CommStatus, 1);
}

class LinesTest : public CommTest {};

TEST_F(LinesTest, CarrierAndModemStatusComeFromTheInterruptsCopy) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  EXPECT_TRUE(comm::ComCarrier(port));
  comm::ComTakeModemStatus(port, 0xF0);  // clear whatever change bits collected
  peer.SetDcd(false);
  EXPECT_TRUE(comm::ComCarrier(port)) << "the copy changes only when the interrupt is served";
  LetTimePass(1);
  EXPECT_FALSE(comm::ComCarrier(port));
  EXPECT_EQ(uart.Read(uart::reg::kMsr) & uart::msr::kDcdChanged, 0) << "the handler read MSR";
  const uint8_t taken = comm::ComTakeModemStatus(port, 0xF0);
  EXPECT_EQ(taken & uart::msr::kDcdChanged, uart::msr::kDcdChanged);
  EXPECT_EQ(port->ModemStatus & 0x0F, 0) << "change bits read and cleared in one step";
  EXPECT_EQ(comm::ComTakeModemStatus(port, 0xFF) & uart::msr::kDcdChanged, 0);
}

TEST_F(LinesTest, ClearOptionsNeverClearsTheControllerBit) {
  Wire(0);
  comm::ComPort port = Open(0);
  struct Row {
    uint16_t before, mask, after;
  };
  const Row rows[] = {{0x0077, 0x0030, 0x0047}, {0x1077, 0xFFFF, 0x1000}, {0x0077, 0xFFFF, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE("mask " + std::to_string(r.mask) + " on " + std::to_string(r.before));
    port->Options = r.before;
    comm::ComClearOptions(port, r.mask);
    EXPECT_EQ(port->Options, r.after);
  }
}

}  // namespace
