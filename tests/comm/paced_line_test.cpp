// A caller's burst both ways over a paced line through the whole chain (line
// peer, UART, controllers, handler, rings) on every UART variant, FIFO mode and
// trigger level: what the modem sends reaches the ring in order, what the
// program queues reaches the modem in order, and the controllers end idle.
#include <string>

#include "comm_fixture.h"

namespace {

using comm::PortOps;

class PacedLineTest : public CommTest {};

TEST_F(PacedLineTest, ABurstCrossesEachVariantAndTriggerLevelIntactBothWays) {
  struct Row {
    const char* name;
    platform::UartVariant variant;
    uint8_t trigger;  // 0: the FIFO stays off
  };
  const Row rows[] = {
      {"8250B", platform::UartVariant::k8250B, 0},
      {"16450", platform::UartVariant::k16450, 0},
      {"16550 with its FIFO asked for", platform::UartVariant::k16550, 1},
      {"16550A FIFO off", platform::UartVariant::k16550A, 0},
      {"16550A trigger 1", platform::UartVariant::k16550A, 1},
      {"16550A trigger 4", platform::UartVariant::k16550A, 4},
      {"16550A trigger 8", platform::UartVariant::k16550A, 8},
      {"16550A trigger 14", platform::UartVariant::k16550A, 14},
  };
  // Longer than the FIFO and no multiple of any trigger level, so the last
  // bytes of the burst arrive only through the character time-out.
  const std::string in = "Pack my box with five dozen liquor jugs, 0123456789!";
  const std::string out = "Sphinx of black quartz, judge my vow.\r\n";
  uint8_t com = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    testsupport::ScriptedLinePeer& modem = AnotherPeer();
    platform::UartModel& uart = platform::WireComPort(tm.machine, com, &modem, r.variant, true);
    comm::ComPort port = Open(com, 200, 200);
    ASSERT_NE(port, nullptr);
    PortOps.ComSetLine(port, 19200, 0, 8, 1);
    if (r.trigger != 0) comm::driver::SetFifo(port->Base, true, r.trigger);
    if (r.variant == platform::UartVariant::k16550A) {
      ASSERT_EQ(uart.FifoEnabled(), r.trigger != 0);
      if (r.trigger != 0) {
        ASSERT_EQ(uart.FifoTriggerLevel(), r.trigger);
      }
    }
    modem.Send(in);
    for (char c : out) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
    ASSERT_TRUE(WaitFor([&] { return port->InCount == in.size() && modem.Received() == out; }))
        << "in " << port->InCount << ", modem has \"" << modem.Received() << "\"";
    std::string got;
    for (size_t i = 0; i < in.size(); ++i) {
      uint8_t ch = 0;
      PortOps.ComGetChar(port, ch);
      got.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(got, in);
    EXPECT_EQ(port->OutCount, 0);
    EXPECT_EQ(Pics().master().Isr(), 0);
    EXPECT_TRUE(tm.machine.InterruptFlag());
    PortOps.ComClose(port);
    com = static_cast<uint8_t>(com + 1);  // a fresh card for the next row
  }
}

}  // namespace
