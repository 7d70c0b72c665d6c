// The interrupt service and the rings, driven through the UART and controller
// models: bytes from the modem, bytes to it, flow control both ways.
#include <string>

#include "comm_fixture.h"

namespace {

using comm::CommStatus;
using comm::PortOps;

uint8_t GetChar(comm::ComPort port) {
  uint8_t ch = 0;
  PortOps.ComGetChar(port, ch);
  return ch;
}

// Bytes straight into the UART, with an interrupt point after each, as a line
// that the handler keeps up with.
void Arrive(platform::UartModel& uart, const std::string& bytes, uint8_t errors = 0) {
  for (char c : bytes) {
    uart.ReceiveByte(static_cast<uint8_t>(c), errors);
    platform::TheMachine().InterruptPoint();
  }
}

class IsrTest : public CommTest {};

TEST_F(IsrTest, ByteFromTheModemReachesGetCharThroughTheInterrupt) {
  Wire(0);
  comm::ComPort port = Open(0);
  ASSERT_NE(port, nullptr);
  peer.Send("Hi!");
  ASSERT_TRUE(WaitFor([&] { return port->InCount == 3; }));
  EXPECT_TRUE(PortOps.ComCharReady(port));
  EXPECT_EQ(GetChar(port), 'H');
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(GetChar(port), 'i');
  EXPECT_EQ(GetChar(port), '!');
  EXPECT_FALSE(PortOps.ComCharReady(port));
  EXPECT_GT(tm.machine.interruptsDelivered, 0u);
  // Every interrupt ended: nothing left in service, the flag set again.
  EXPECT_EQ(Pics().master().Isr(), 0);
  EXPECT_EQ(Pics().slave().Isr(), 0);
  EXPECT_TRUE(tm.machine.InterruptFlag());
}

TEST_F(IsrTest, QueuedBytesReachTheModemInOrder) {
  testsupport::ScriptedLinePeer& pacedPeer = AnotherPeer();
  platform::WireComPort(tm.machine, 0, &peer, platform::UartVariant::k16550A, false);
  platform::WireComPort(tm.machine, 1, &pacedPeer, platform::UartVariant::k16550A, true);
  struct Row {
    const char* name;
    uint8_t com;
    testsupport::ScriptedLinePeer* modem;
  };
  const Row rows[] = {{"instant transmitter", 0, &peer}, {"paced transmitter", 1, &pacedPeer}};
  const std::string text = "The quick brown fox\r\n";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    comm::ComPort port = Open(r.com, 100, 100);
    ASSERT_NE(port, nullptr);
    PortOps.ComSetLine(port, 38400, 0, 8, 1);
    for (char c : text) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
    EXPECT_TRUE(WaitFor([&] { return r.modem->Received() == text; }));
    EXPECT_EQ(port->OutCount, 0);
    // The last transmit interrupt found the ring empty: transmitter idle again.
    EXPECT_TRUE(WaitFor([&] { return port->TxActive == 0; }, 10));
    EXPECT_EQ(port->TxIdle, 1);
    EXPECT_EQ(platform::PortIn(port->Base + uart::reg::kIer), 0x0D);
    EXPECT_EQ(Pics().master().Isr(), 0);
    EXPECT_TRUE(tm.machine.InterruptFlag());
    PortOps.ComClose(port);
  }
}

TEST_F(IsrTest, TenByteRingReceivingTwelveKeepsTheFirstTenAndReportsTheOverflowOnce) {
  Wire(0);
  comm::ComPort port = Open(0, 10, 10);
  peer.Send("ABCDEFGHIJKL");
  ASSERT_TRUE(WaitFor([&] { return peer.PendingToSend() == 0; }));
  WaitFor([&] { return port->Overflows == 2; }, 50);
  EXPECT_EQ(port->InCount, 10);
  EXPECT_EQ(port->Overflows, 2);
  EXPECT_EQ(GetChar(port), 'A');
  EXPECT_EQ(CommStatus, 12921);
  EXPECT_EQ(GetChar(port), 'B');
  EXPECT_EQ(CommStatus, 0);
  std::string rest;
  while (PortOps.ComCharReady(port)) rest.push_back(static_cast<char>(GetChar(port)));
  EXPECT_EQ(rest, "CDEFGHIJ");
}

TEST_F(IsrTest, OverrunAndOverflowAreReportedOverTwoCalls) {
  platform::UartModel& uart = Wire(0, platform::UartVariant::k16450);
  comm::ComPort port = Open(0, 10, 10);
  uart.ReceiveByte('x');  // no FIFO: y overwrites x, unread, and sets overrun
  Arrive(uart, "y");
  Arrive(uart, "0123456789");  // fills the ring (y + 9), the last is dropped
  EXPECT_EQ(port->InCount, 10);
  EXPECT_EQ(port->Overflows, 1);
  EXPECT_EQ(GetChar(port), 'y');
  EXPECT_EQ(CommStatus, 12901);
  EXPECT_EQ(GetChar(port), '0');
  EXPECT_EQ(CommStatus, 12921);
  EXPECT_EQ(GetChar(port), '1');
  EXPECT_EQ(CommStatus, 0);
}

TEST_F(IsrTest, LineErrorsAreReportedInOrderOverrunParityFraming) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  Arrive(uart, "p", uart::lsr::kParityError);
  Arrive(uart, "f", uart::lsr::kFramingError);
  port->StripReported = 1;
  EXPECT_EQ(GetChar(port), 'p');
  EXPECT_EQ(CommStatus, 2902);  // parity before framing; StripReported takes the 10000 off
  EXPECT_EQ(GetChar(port), 'f');
  EXPECT_EQ(CommStatus, 0) << "both errors were collected before the first report";
}

TEST_F(IsrTest, EmptyRingGivesByte255AndTheErrorPathSees12922) {
  Wire(0);
  comm::ComPort port = Open(0);
  static uint16_t seen;
  seen = 0;
  port->OnError = [](void*, uint16_t& code) { seen = code; };
  EXPECT_EQ(GetChar(port), 255);
  EXPECT_EQ(CommStatus, 2922);
  EXPECT_EQ(seen, 12922);
}

TEST_F(IsrTest, PeekLooksWithoutTaking) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0, 10, 10);
  // Wrap the ring: 8 in, 8 out, then 5 more across the end.
  Arrive(uart, "........");
  for (int i = 0; i < 8; ++i) GetChar(port);
  Arrive(uart, "abcde");
  struct Row {
    uint16_t index;
    uint8_t ch;
    uint16_t status;
  };
  const Row rows[] = {
      {1, 'a', 0}, {3, 'c', 0}, {5, 'e', 0},  // across the ring's end
      {6, 255, 2922},                       // InCount + 1
      {0, 255, 18904},                      // there is no byte before the first
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("index " + std::to_string(r.index));
    uint8_t ch = 0;
    PortOps.ComPeekChar(port, ch, r.index);
    EXPECT_EQ(ch, r.ch);
    EXPECT_EQ(CommStatus, r.status);
  }
  EXPECT_EQ(port->InCount, 5);
  EXPECT_EQ(GetChar(port), 'a');
}

TEST_F(IsrTest, PutCharOnAFullRingReportsOverflowAndLeavesTheRing) {
  Wire(0);
  comm::ComPort port = Open(0, 10, 10);
  peer.SetCts(false);
  LetTimePass(1);  // the modem-status interrupt brings the news
  PortOps.ComSetHardwareFlow(port, true, 10, 10, 0x08);  // send only while CTS is up
  for (int i = 0; i < 10; ++i) PortOps.ComPutChar(port, static_cast<uint8_t>('0' + i));
  ASSERT_EQ(port->OutCount, 10);
  uint8_t* head = port->OutHead;
  PortOps.ComPutChar(port, 'X');
  EXPECT_EQ(CommStatus, 12921);
  EXPECT_EQ(port->OutCount, 10);
  EXPECT_EQ(port->OutHead, head);
  EXPECT_FALSE(PortOps.ComCanSend(port));
  EXPECT_EQ(comm::ComOutputFree(port), 0);
}

TEST_F(IsrTest, CtsGatingHoldsTheRingUntilTheModemStatusInterruptReportsCtsHigh) {
  Wire(0);
  comm::ComPort port = Open(0);
  peer.SetCts(false);
  LetTimePass(2);
  PortOps.ComSetHardwareFlow(port, true, 100, 50, 0x08);
  for (char c : std::string("held")) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  LetTimePass(5);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_EQ(port->OutCount, 4);
  EXPECT_EQ(PortOps.ComHardwareFlowState(port), 2);
  peer.SetCts(true);
  ASSERT_TRUE(WaitFor([&] { return peer.Received() == "held"; }));
  EXPECT_EQ(PortOps.ComHardwareFlowState(port), 1);
  EXPECT_EQ(port->OutCount, 0);
}

TEST_F(IsrTest, ACauseLeftPendingByTheHandlersBoundGetsAFreshInterrupt) {
  Wire(0);
  comm::ComPort port = Open(0, 300, 300);
  // Queued with interrupts off, the ring needs far more transmit interrupts than
  // one handler pass serves; the IIR read that ends a pass clears the THR-empty
  // cause, and only dropping and restoring IER brings a new edge to the controller.
  std::string text;
  for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('A' + i % 26));
  platform::DisableInterrupts();
  for (char c : text) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  platform::EnableInterrupts();
  EXPECT_TRUE(WaitFor([&] { return peer.Received() == text; }, 100));
  EXPECT_EQ(port->OutCount, 0);
  EXPECT_EQ(Pics().master().Isr(), 0);
}

TEST_F(IsrTest, ModemLineGatingSendsOnlyWhileEachChosenLineIsAtItsAllowingLevel) {
  Wire(0);
  struct Row {
    const char* name;
    uint16_t lines;
    bool cts, dsr;
    bool sends;
  };
  const Row rows[] = {
      {"CTS high allows, CTS high", 0x08, true, false, true},
      {"CTS high allows, CTS low", 0x08, false, true, false},
      {"CTS low allows, CTS low", 0x88, false, true, true},
      {"CTS low allows, CTS high", 0x88, true, true, false},
      {"DSR high allows, DSR high", 0x04, false, true, true},
      {"DSR high allows, DSR low", 0x04, true, false, false},
      {"DSR low allows, DSR low", 0x44, true, false, true},
      {"both high, DSR low", 0x0C, true, false, false},
      {"both high, both high", 0x0C, true, true, true},
      {"CTS low and DSR high allow", 0x8C, false, true, true},
      {"pacing lines only: sending ungated", 0x03, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    comm::ComPort port = Open(0);
    ASSERT_NE(port, nullptr);
    peer.SetCts(r.cts);
    peer.SetDsr(r.dsr);
    LetTimePass(2);  // the modem-status interrupt brings the levels
    PortOps.ComSetHardwareFlow(port, true, 100, 50, r.lines);
    ASSERT_EQ(CommStatus, 0);
    peer.ClearReceived();
    PortOps.ComPutChar(port, 'g');
    LetTimePass(5);
    EXPECT_EQ(peer.Received(), r.sends ? "g" : "");
    EXPECT_EQ(port->OutCount, r.sends ? 0 : 1);
    EXPECT_EQ(PortOps.ComHardwareFlowState(port), r.sends ? 1 : 2);
    PortOps.ComClose(port);
  }
}

TEST_F(IsrTest, FlushingTheReceiveRingPutsPacedLinesBackAtTheirAllowingLevels) {
  platform::UartModel& uart = Wire(0);
  struct Row {
    const char* name;
    uint16_t lines;
    bool dtrBefore, rtsBefore;  // the allowing levels the caller set
    bool dtrHeld, rtsHeld;      // after the high-water mark
  };
  const Row rows[] = {
      {"RTS, high allows", 0x02, true, true, true, false},
      {"DTR, low allows", 0x11, false, true, true, true},
      {"DTR and RTS", 0x03, true, true, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    comm::ComPort port = Open(0, 100, 100);
    comm::ComSetDtr(port, r.dtrBefore);
    comm::ComSetRts(port, r.rtsBefore);
    PortOps.ComSetHardwareFlow(port, true, 20, 10, r.lines);
    Arrive(uart, std::string(21, 'h'));
    ASSERT_EQ(port->HwRxHeld, 1);
    EXPECT_EQ(peer.Dtr(), r.dtrHeld);
    EXPECT_EQ(peer.Rts(), r.rtsHeld);
    EXPECT_EQ(PortOps.ComHardwareFlowState(port), 3);
    PortOps.ComFlush(port, true, false);
    EXPECT_EQ(port->InCount, 0);
    EXPECT_EQ(port->HwRxHeld, 0);
    EXPECT_EQ(peer.Dtr(), r.dtrBefore);
    EXPECT_EQ(peer.Rts(), r.rtsBefore);
    EXPECT_EQ(PortOps.ComHardwareFlowState(port), 1);
    PortOps.ComClose(port);
  }
}

TEST_F(IsrTest, FlushingBothRingsDiscardsTheQueuedXonUnlessTheTransmitterSentItAtOnce) {
  platform::UartModel& uart = Wire(0);
  struct Row {
    const char* name;
    bool transmitterBusy;
    const char* xonSeen;
  };
  const Row rows[] = {{"idle transmitter sends it", false, "\x11"},
                      {"busy transmitter loses it", true, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    comm::ComPort port = Open(0, 100, 100);
    PortOps.ComSetSoftwareFlow(port, true, 10, 10, 0x01);
    Arrive(uart, std::string(11, 'q'));
    ASSERT_EQ(port->XoffSent, 1);
    if (r.transmitterBusy) port->TxIdle = 0;  // a transmit interrupt on its way
    peer.ClearReceived();
    PortOps.ComFlush(port, true, true);
    EXPECT_EQ(peer.Received(), r.xonSeen);
    EXPECT_EQ(port->OutCount, 0);
    EXPECT_EQ(port->XoffSent, 0);
    PortOps.ComClose(port);
  }
}

TEST_F(IsrTest, RemoteXoffHoldsSendingAndXonResumesIt) {
  Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetSoftwareFlow(port, true, 0, 0, 0x02);  // obey the remote only
  peer.SendByte(0x13);
  ASSERT_TRUE(WaitFor([&] { return port->RemoteXoff == 1; }));
  for (char c : std::string("wait")) PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  LetTimePass(5);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_EQ(PortOps.ComSoftwareFlowState(port), 2);
  peer.SendByte(0x11);
  ASSERT_TRUE(WaitFor([&] { return peer.Received() == "wait"; }));
  // Neither flow byte was stored.
  EXPECT_EQ(port->InCount, 0);
  EXPECT_EQ(PortOps.ComSoftwareFlowState(port), 1);
}

TEST_F(IsrTest, FlowBytesAreStoredLikeOthersWhenTheRemoteIsNotObeyed) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  Arrive(uart, "\x13\x11");
  EXPECT_EQ(port->InCount, 2);
  EXPECT_EQ(port->RemoteXoff, 0);
  EXPECT_EQ(GetChar(port), 0x13);
}

TEST_F(IsrTest, PacingTheRemoteSendsOneXoffAtHighWaterAndXonBelowLowWater) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0, 200, 200);
  PortOps.ComSetSoftwareFlow(port, true, 100, 20, 0x01);
  ASSERT_EQ(CommStatus, 0);
  Arrive(uart, std::string(100, 'a'));
  EXPECT_EQ(peer.Received(), "") << "no XOFF before the count reaches the high-water mark";
  Arrive(uart, "b");  // arrives while InCount = 100
  EXPECT_EQ(peer.Received(), "\x13");
  Arrive(uart, "cdef");
  EXPECT_EQ(peer.Received(), "\x13") << "one XOFF until an XON has gone out";
  EXPECT_EQ(PortOps.ComSoftwareFlowState(port), 3);
  while (port->InCount >= 20) GetChar(port);
  EXPECT_EQ(peer.Received(), "\x13\x11");
  EXPECT_EQ(port->XoffSent, 0);
}

TEST_F(IsrTest, DisablingXonXoffWhileXoffSentLeavesTheRemoteStopped) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0, 200, 200);
  PortOps.ComSetSoftwareFlow(port, true, 10, 10, 0x01);
  Arrive(uart, std::string(11, 'a'));
  ASSERT_EQ(peer.Received(), "\x13");
  PortOps.ComSetSoftwareFlow(port, false, 0, 0, 0);
  while (PortOps.ComCharReady(port)) GetChar(port);
  EXPECT_EQ(peer.Received(), "\x13");
  EXPECT_EQ(port->XoffSent, 1);
}

TEST_F(IsrTest, DtrPacingDropsTheLineAtHighWaterAndRaisesItBelowLowWater) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0, 100, 100);
  comm::ComSetDtr(port, true);
  comm::ComSetRts(port, true);
  PortOps.ComSetHardwareFlow(port, true, 50, 10, 0x01);
  Arrive(uart, std::string(51, 'z'));
  EXPECT_FALSE(peer.Dtr());
  EXPECT_TRUE(peer.Rts());
  EXPECT_EQ(PortOps.ComHardwareFlowState(port), 3);
  while (port->InCount >= 10) GetChar(port);
  EXPECT_TRUE(peer.Dtr());
  EXPECT_EQ(PortOps.ComHardwareFlowState(port), 1);
}

TEST_F(IsrTest, FlushEmptiesTheRingsAndQueuesTheXon) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0, 100, 100);
  PortOps.ComSetSoftwareFlow(port, true, 10, 10, 0x01);
  Arrive(uart, std::string(11, 'q'));
  ASSERT_EQ(port->XoffSent, 1);
  PortOps.ComFlush(port, true, false);
  EXPECT_EQ(port->InCount, 0);
  EXPECT_EQ(port->InTail, port->InHead);
  EXPECT_EQ(port->XoffSent, 0);
  EXPECT_EQ(peer.Received(), "\x13\x11");
}

TEST_F(IsrTest, SetFlowCharsWithEqualBytesChangesNothingAndResumeKicksTheRing) {
  Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetFlowChars(port, 0x41, 0x41, false);
  EXPECT_EQ(port->XonChar, 0x11);
  EXPECT_EQ(port->XoffChar, 0x13);
  PortOps.ComSetSoftwareFlow(port, true, 0, 0, 0x02);
  port->RemoteXoff = 1;
  PortOps.ComPutChar(port, 'r');
  EXPECT_EQ(peer.Received(), "");
  PortOps.ComSetFlowChars(port, 0x05, 0x06, true);
  EXPECT_EQ(peer.Received(), "r");
  EXPECT_EQ(port->XonChar, 0x05);
  EXPECT_EQ(port->XoffChar, 0x06);
}

TEST_F(IsrTest, KickOnAnEmptyRingSendsNothing) {
  Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComKickTransmitter(port);
  EXPECT_EQ(peer.Received(), "");
  EXPECT_EQ(port->OutCount, 0);
}

TEST_F(IsrTest, FifoBytesBelowTheTriggerArriveThroughTheCharacterTimeout) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetLine(port, 9600, 0, 8, 1);
  // The driver leaves the FIFO off; switch it on with trigger 14 as a caller might.
  comm::driver::SetFifo(port->Base, true, 14);
  ASSERT_TRUE(uart.FifoEnabled());
  Arrive(uart, "abc");
  EXPECT_EQ(port->InCount, 0) << "3 bytes stay in the FIFO below the trigger level";
  ASSERT_TRUE(WaitFor([&] { return port->InCount == 3; }, 100));
  EXPECT_EQ(GetChar(port), 'a');
}

// A UART that always reports received data with more bytes ready.
class StuckUart : public platform::IoDevice {
 public:
  uint8_t In(uint16_t port) override {
    switch (port & 7) {
      case uart::reg::kIir: return 0xC4;
      case uart::reg::kLsr: return uart::lsr::kDataReady;
      default: return 'x';
    }
  }
  void Out(uint16_t, uint8_t) override {}
};

TEST_F(IsrTest, AUartThatNeverStopsReportingCannotKeepTheHandlerFromReturning) {
  Wire(0);
  comm::ComPort port = Open(0, 100, 100);
  StuckUart stuck;
  tm.machine.MapPorts(0x500, 0x507, &stuck);
  port->Base = 0x500;
  const bool saved = platform::SaveFlagAndDisable();
  comm::driver::ComInterrupt(1);
  platform::RestoreFlag(saved);
  port->Base = 0x3F8;
  tm.machine.UnmapPorts(0x500, 0x507);
  EXPECT_EQ(port->InCount, 100);
  EXPECT_GT(port->Overflows, 0);
  EXPECT_LT(port->Overflows, 10000);
}

// A UART whose holding register never empties.
class JammedTransmitter : public platform::IoDevice {
 public:
  uint8_t In(uint16_t port) override { return (port & 7) == uart::reg::kIir ? 0x01 : 0x00; }
  void Out(uint16_t port, uint8_t value) override {
    if ((port & 7) == uart::reg::kThr) written.push_back(static_cast<char>(value));
  }
  std::string written;
};

TEST_F(IsrTest, AHoldingRegisterThatNeverEmptiesCannotHangTheProgram) {
  Wire(0);
  comm::ComPort port = Open(0);
  JammedTransmitter jammed;
  tm.machine.MapPorts(0x500, 0x507, &jammed);
  port->Base = 0x500;
  const uint32_t start = platform::TickCount();
  PortOps.ComPutChar(port, 'j');
  const uint32_t elapsed = platform::TickCount() - start;
  port->Base = 0x3F8;
  tm.machine.UnmapPorts(0x500, 0x507);
  EXPECT_EQ(jammed.written, "j") << "written after the wait gave up";
  EXPECT_LE(elapsed, 5u);
  EXPECT_TRUE(tm.machine.InterruptFlag());
}

}  // namespace
