// Finding the UART, opening and closing ports, line settings and the resource
// tables, against the UART and controller models.
#include <functional>
#include <string>

#include "comm_fixture.h"

namespace {

using comm::CommStatus;
using comm::PortOps;
using comm::PortTable;
using platform::UartVariant;
namespace driver = comm::driver;

int OpenPorts() {
  int n = 0;
  for (int i = 1; i <= comm::kPortTableSize; ++i) n += PortTable[i] != nullptr;
  return n;
}

void SentinelHandler() {}

class UartOpenTest : public CommTest {};

TEST_F(UartOpenTest, DetectionTellsEachMemberOfTheFamilyApart) {
  struct Row {
    const char* name;
    UartVariant variant;
    bool fifoOnBefore;
    uint8_t type;
    bool fifoOnAfter;
  };
  const Row rows[] = {
      {"8250B, no scratch register", UartVariant::k8250B, false, driver::k8250B, false},
      {"16450, no FIFO", UartVariant::k16450, false, driver::k16450, false},
      {"16550, broken FIFO", UartVariant::k16550, false, driver::k16550, false},
      {"16550A, FIFO off", UartVariant::k16550A, false, driver::k16550A, false},
      {"16550A, FIFO on before", UartVariant::k16550A, true, driver::k16550A, true},
  };
  uint16_t base = 0x100;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::UartModel& uart = platform::WireUart(tm.machine, base, 5, nullptr, r.variant);
    if (r.fifoOnBefore) uart.Write(uart::reg::kFcr, uart::fcr::kEnable | uart::fcr::kTrigger4);
    EXPECT_TRUE(driver::UartLooksPresent(base));
    EXPECT_TRUE(driver::UartIerClears(base));
    EXPECT_EQ(driver::DetectUartType(base), r.type);
    EXPECT_EQ(uart.FifoEnabled(), r.fifoOnAfter);
    if (r.fifoOnAfter) {
      EXPECT_EQ(uart.FifoTriggerLevel(), 14) << "the probe's trigger level stays";
    }
    base += 8;
  }
  EXPECT_FALSE(driver::UartLooksPresent(0x200)) << "an empty bus reads FFh";
}

TEST_F(UartOpenTest, AnOpenedPortIsMarked8250BOnlyWithoutAScratchRegister) {
  Wire(0, UartVariant::k8250B);
  Wire(1, UartVariant::k16450);
  comm::ComPort old = Open(0);
  comm::ComPort newer = Open(1);
  EXPECT_EQ(old->Is8250B, 1);
  EXPECT_EQ(newer->Is8250B, 0);
}

TEST_F(UartOpenTest, OpenTakesEverythingAndArmsTheInterrupt) {
  platform::UartModel& uart = Wire(0);
  const uint32_t heapBefore = tm.machine.heap.freeBytes;
  comm::ComPort port = Open(0, 2148, 4096);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(PortTable[1], port);
  EXPECT_EQ(port->PortSlot, 1);
  EXPECT_EQ(port->HandlerSlot, 1);
  EXPECT_TRUE(driver::HandlerSlots[1]);
  EXPECT_LE(tm.machine.heap.freeBytes, heapBefore - 2148 - 4096);
  EXPECT_EQ(port->Base, 0x3F8);
  EXPECT_EQ(port->Irq, 4);
  EXPECT_EQ(port->Options, 0x0077);
  EXPECT_EQ(port->XonChar, 0x11);
  EXPECT_EQ(port->XoffChar, 0x13);
  EXPECT_EQ(uart.InterruptEnable(), 0x0D);
  EXPECT_TRUE(uart.Out2());
  EXPECT_EQ(Pics().master().Imr() & 0x10, 0) << "IRQ 4 unmasked";
  EXPECT_EQ(platform::GetIntVec(0x0C), driver::HandlerEntry(1));
}

TEST_F(UartOpenTest, APortStartsWithTheRateFramingAndLinesTheUartAlreadyHas) {
  platform::UartModel& uart = Wire(0);
  uart.Write(uart::reg::kLcr, 0x80);
  uart.Write(uart::reg::kDll, 48);
  uart.Write(uart::reg::kDlm, 0);
  uart.Write(uart::reg::kLcr, 0x1D);  // even parity, 6 data bits, 2 stop bits
  uart.Write(uart::reg::kMcr, 0x03);
  comm::ComPort port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Baud, 2400);
  EXPECT_EQ(port->Parity, 2);
  EXPECT_EQ(port->DataBits, 6);
  EXPECT_EQ(port->StopBits, 2);
  EXPECT_EQ(uart.Divisor(), 48) << "opening does not reprogram the rate";
  EXPECT_EQ(uart.LineControl(), 0x1D);
  EXPECT_EQ(uart.ModemControl(), 0x0B) << "DTR and RTS as they were, OUT2 added";
  EXPECT_EQ(port->ModemControl, 0x0B);
}

TEST_F(UartOpenTest, FailedOpensLeaveNothingBehind) {
  Wire(0);
  struct Row {
    const char* name;
    uint8_t com;
    uint16_t inSize, outSize;
    uint16_t status;
  };
  const Row rows[] = {
      {"receive ring of 9", 0, 9, 100, 8901},
      {"transmit ring of 65522", 0, 100, 65522, 8901},
      {"no UART behind COM2", 1, 100, 100, 8906},
      {"COM index 8", 8, 100, 100, 8904},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const uint32_t heapBefore = tm.machine.heap.freeBytes;
    comm::PortRecord stale;
    comm::ComPort port = &stale;  // not nil before the call
    PortOps.ComOpen(port, r.com, r.inSize, r.outSize);
    EXPECT_EQ(CommStatus, r.status);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(tm.machine.heap.freeBytes, heapBefore);
    EXPECT_EQ(OpenPorts(), 0);
    EXPECT_FALSE(driver::HandlerSlots[1]);
  }
}

TEST_F(UartOpenTest, RingSizesAtTheLimitsAreAccepted) {
  Wire(0);
  comm::ComPort port = Open(0, 10, 65521);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->InEnd - port->InBuffer, 10);
  EXPECT_EQ(port->OutEnd - port->OutBuffer, 65521);
}

TEST_F(UartOpenTest, AllocationFailureAtEachStepLeavesNothingAllocated) {
  Wire(0);
  const uint32_t record = sizeof(comm::PortRecord);
  struct Row {
    const char* name;
    uint32_t heap;
  };
  const Row rows[] = {
      {"no room for the record", record - 1},
      {"no room for the receive ring", record + 100 - 1},
      {"no room for the transmit ring", record + 100 + 200 - 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tm.machine.heap.freeBytes = r.heap;
    comm::ComPort port = nullptr;
    PortOps.ComOpen(port, 0, 100, 200);
    EXPECT_EQ(CommStatus, 8);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(tm.machine.heap.freeBytes, r.heap);
    EXPECT_EQ(OpenPorts(), 0);
  }
  tm.machine.heap.freeBytes = record + 300;
  comm::ComPort port = Open(0, 100, 200);
  EXPECT_NE(port, nullptr) << "exactly enough";
}

TEST_F(UartOpenTest, AFifthPortFindsNoHandlerSlotAndTouchesNothing) {
  for (int com = 0; com < 4; ++com) Wire(com);
  platform::UartModel& fifthUart = Wire(4);
  for (uint8_t com = 0; com < 4; ++com) Open(com, 10, 10);
  const uint32_t heapBefore = tm.machine.heap.freeBytes;
  const uint8_t imrBefore = Pics().master().Imr();
  comm::ComPort fifth = nullptr;
  PortOps.ComOpen(fifth, 4, 10, 10);
  EXPECT_EQ(CommStatus, 2900);
  EXPECT_EQ(fifth, nullptr);
  EXPECT_EQ(tm.machine.heap.freeBytes, heapBefore);
  for (int i = 5; i <= comm::kPortTableSize; ++i) EXPECT_EQ(PortTable[i], nullptr) << "entry " << i;
  EXPECT_EQ(platform::GetIntVec(0x0B), driver::HandlerEntry(4)) << "COM4's handler keeps vector 0Bh";
  EXPECT_EQ(Pics().master().Imr(), imrBefore);
  EXPECT_EQ(fifthUart.InterruptEnable(), 0);
  EXPECT_FALSE(fifthUart.Out2());
}

TEST_F(UartOpenTest, AFullPortTableRefusesTheOpenAndTouchesNothing) {
  platform::UartModel& uart = Wire(0);
  platform::SetIntVec(0x0C, SentinelHandler);
  comm::PortRecord foreign;  // the ports of some other driver
  for (int i = 1; i <= comm::kPortTableSize; ++i) PortTable[i] = &foreign;
  const uint32_t heapBefore = tm.machine.heap.freeBytes;
  const uint8_t imrBefore = Pics().master().Imr();
  comm::ComPort port = nullptr;
  PortOps.ComOpen(port, 0, 100, 100);
  const uint16_t status = CommStatus;
  for (int i = 1; i <= comm::kPortTableSize; ++i) PortTable[i] = nullptr;
  EXPECT_EQ(status, 2900);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(tm.machine.heap.freeBytes, heapBefore);
  for (int j = 1; j <= driver::kHandlerSlots; ++j) EXPECT_FALSE(driver::HandlerSlots[j]) << j;
  EXPECT_EQ(platform::GetIntVec(0x0C), &SentinelHandler);
  EXPECT_EQ(Pics().master().Imr(), imrBefore);
  EXPECT_EQ(uart.InterruptEnable(), 0);
  EXPECT_FALSE(uart.Out2());
}

TEST_F(UartOpenTest, ClosingFreesTheSlotsForTheNextOpen) {
  Wire(0);
  Wire(1);
  comm::ComPort first = Open(0);
  comm::ComPort second = Open(1);
  const uint32_t heapWithBoth = tm.machine.heap.freeBytes;
  PortOps.ComClose(first);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(PortTable[1], nullptr);
  EXPECT_FALSE(driver::HandlerSlots[1]);
  EXPECT_GT(tm.machine.heap.freeBytes, heapWithBoth);
  comm::ComPort again = Open(0);
  EXPECT_EQ(again->PortSlot, 1);
  EXPECT_EQ(again->HandlerSlot, 1);
  EXPECT_EQ(second->PortSlot, 2);
}

TEST_F(UartOpenTest, CloseOnANilHandleDoesNothing) {
  comm::ComPort port = nullptr;
  CommStatus = 1234;
  PortOps.ComClose(port);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(port, nullptr);
}

TEST_F(UartOpenTest, CloseOptionsDecideWhatStaysOnTheLine) {
  platform::UartModel& uart = Wire(0);
  struct Row {
    uint16_t options;
    uint8_t mcrAfter;
    uint16_t divisorAfter;
  };
  // Before each open the UART runs at divisor 12 with DTR and RTS up.
  const Row rows[] = {
      {0x00, 0x03, 3},   // only OUT2 goes; the line and the rate stay
      {0x20, 0x00, 3},   // DTR, RTS and OUT2 dropped
      {0x10, 0x03, 12},  // the UART as it was before the open
      {0x30, 0x00, 12},
  };
  const uint8_t imrBefore = Pics().master().Imr();
  for (const Row& r : rows) {
    SCOPED_TRACE("options " + std::to_string(r.options));
    platform::SetIntVec(0x0C, SentinelHandler);
    uart.Write(uart::reg::kLcr, 0x83);
    uart.Write(uart::reg::kDll, 12);
    uart.Write(uart::reg::kDlm, 0);
    uart.Write(uart::reg::kLcr, 0x03);
    uart.Write(uart::reg::kMcr, 0x03);
    comm::ComPort port = Open(0);
    PortOps.ComSetLine(port, 38400, 0, 8, 1);
    PortOps.ComSetModemControl(port, true, true);
    port->Options = r.options;
    PortOps.ComClose(port);
    EXPECT_EQ(uart.ModemControl(), r.mcrAfter);
    EXPECT_EQ(uart.Divisor(), r.divisorAfter);
    EXPECT_EQ(uart.InterruptEnable(), 0) << "interrupts off after every close";
    EXPECT_EQ(platform::GetIntVec(0x0C), &SentinelHandler);
    EXPECT_EQ(Pics().master().Imr(), imrBefore) << "IRQ 4 masked again";
  }
}

TEST_F(UartOpenTest, OpenFullSetsTheLineAndTheModemLines) {
  Wire(0);
  struct Row {
    uint16_t options;
    bool linesUp;
  };
  for (const Row& r : {Row{0x0040, true}, Row{0x0000, false}, Row{0x0037, false}}) {
    SCOPED_TRACE("options " + std::to_string(r.options));
    comm::ComPort port = nullptr;
    PortOps.ComOpenFull(port, 0, 19200, 2, 7, 1, 100, 100, r.options);
    ASSERT_EQ(CommStatus, 0);
    EXPECT_EQ(peer.Dtr(), r.linesUp);
    EXPECT_EQ(peer.Rts(), r.linesUp);
    EXPECT_EQ(peer.Divisor(), 6);
    EXPECT_EQ(peer.LineControl(), 0x1A);
    EXPECT_EQ(port->Options, r.options);
    PortOps.ComClose(port);
  }
}

TEST_F(UartOpenTest, OpenFullWithABadRateTakesThePortDownAgain) {
  Wire(0);
  platform::SetIntVec(0x0C, SentinelHandler);
  const uint32_t heapBefore = tm.machine.heap.freeBytes;
  comm::ComPort port = nullptr;
  PortOps.ComOpenFull(port, 0, 200000, 0, 8, 1, 100, 100, 0x40);
  EXPECT_EQ(CommStatus, 18903);
  EXPECT_EQ(port, nullptr);
  EXPECT_EQ(tm.machine.heap.freeBytes, heapBefore);
  EXPECT_EQ(OpenPorts(), 0);
  EXPECT_FALSE(driver::HandlerSlots[1]);
  EXPECT_EQ(platform::GetIntVec(0x0C), &SentinelHandler);
}

TEST_F(UartOpenTest, SetLineWritesTheDivisorOfTheRateOrRefusesIt) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetLine(port, 2400, 0, 8, 1);
  struct Row {
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
    uint16_t status;
    uint16_t divisor;
    int32_t recordBaud;
  };
  // Every accepted row asks for odd parity, 7 data bits, 2 stop bits; every
  // refused row for another rate and another framing, neither of which may stick.
  const Row rows[] = {
      {38400, 1, 7, 2, 0, 3, 38400},
      {56000, 1, 7, 2, 0, 2, 56000},  // the remainder dropped
      {110, 1, 7, 2, 0, 1047, 110},
      {115200, 1, 7, 2, 0, 1, 115200},
      {109, 2, 8, 1, 18903, 1, 115200},
      {115201, 2, 8, 1, 18903, 1, 115200},
      {-9600, 2, 8, 1, 18903, 1, 115200},
      // framings no line control value stands for
      {9600, 5, 8, 1, 18904, 1, 115200},
      {9600, 0, 4, 1, 18904, 1, 115200},
      {9600, 0, 9, 1, 18904, 1, 115200},
      {9600, 0, 8, 0, 18904, 1, 115200},
      {9600, 0, 8, 3, 18904, 1, 115200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("baud " + std::to_string(r.baud) + " parity " + std::to_string(r.parity) +
                 " data " + std::to_string(r.dataBits) + " stop " + std::to_string(r.stopBits));
    PortOps.ComSetLine(port, r.baud, r.parity, r.dataBits, r.stopBits);
    EXPECT_EQ(CommStatus, r.status);
    EXPECT_EQ(uart.Divisor(), r.divisor);
    EXPECT_EQ(port->Baud, r.recordBaud);
    EXPECT_EQ(uart.LineControl(), 0x0E) << "odd parity, 7 data bits, 2 stop bits";
    EXPECT_EQ(port->Parity, 1);
    EXPECT_EQ(port->DataBits, 7);
    EXPECT_EQ(port->StopBits, 2);
  }
}

TEST_F(UartOpenTest, SetLineWithBaudZeroChangesOnlyTheFraming) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetLine(port, 9600, 0, 8, 1);
  PortOps.ComSetLine(port, 0, 2, 7, 2);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(uart.Divisor(), 12);
  EXPECT_EQ(port->Baud, 9600);
  EXPECT_EQ(uart.LineControl(), 0x1E);
}

TEST_F(UartOpenTest, GetLineReadsTheUartOrTheRecord) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  struct Row {
    uint16_t divisor;
    uint8_t lcr;
    int32_t baud;
    uint8_t parity, dataBits, stopBits;
  };
  const Row rows[] = {
      {0, 0x03, 115200, 0, 8, 1},  // a divisor of 0 reads as the top rate
      {12, 0x0A, 9600, 1, 7, 1},  {48, 0x1D, 2400, 2, 6, 2},
      {1, 0x28, 115200, 3, 5, 1}, {3, 0x3B, 38400, 4, 8, 1},
      {6, 0x13, 19200, 0, 8, 1},  // even-parity bit without parity enable: none
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("divisor " + std::to_string(r.divisor) + " lcr " + std::to_string(r.lcr));
    uart.Write(uart::reg::kLcr, 0x80);
    uart.Write(uart::reg::kDll, static_cast<uint8_t>(r.divisor));
    uart.Write(uart::reg::kDlm, static_cast<uint8_t>(r.divisor >> 8));
    uart.Write(uart::reg::kLcr, r.lcr);
    int32_t baud = 0;
    uint8_t parity = 9, dataBits = 0, stopBits = 0;
    PortOps.ComGetLine(port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(baud, r.baud);
    EXPECT_EQ(parity, r.parity);
    EXPECT_EQ(dataBits, r.dataBits);
    EXPECT_EQ(stopBits, r.stopBits);
    EXPECT_EQ(uart.LineControl(), r.lcr) << "the line control is put back";
    int32_t recordBaud = 0;
    PortOps.ComGetLine(port, recordBaud, parity, dataBits, stopBits, false);
    EXPECT_EQ(recordBaud, r.baud);
  }
}

TEST_F(UartOpenTest, ModemControlAlwaysKeepsOut2) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetModemControl(port, true, false);
  EXPECT_EQ(uart.ModemControl(), 0x09);
  bool dtr = false, rts = true;
  PortOps.ComGetModemControl(port, dtr, rts);
  EXPECT_TRUE(dtr);
  EXPECT_FALSE(rts);
  comm::ComSetRts(port, true);
  EXPECT_EQ(uart.ModemControl(), 0x0B);
  comm::ComSetDtr(port, false);
  EXPECT_EQ(uart.ModemControl(), 0x0A);
}

TEST_F(UartOpenTest, SendBreakPutsTheLineInBreakAndBack) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  PortOps.ComSetLine(port, 9600, 0, 8, 1);
  PortOps.ComSendBreak(port);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(peer.Breaks(), 1);
  EXPECT_EQ(uart.LineControl(), 0x03);
  EXPECT_EQ(peer.Received(), std::string(1, '\0'));
}

TEST_F(UartOpenTest, InterruptDisabledStretchesPutTheFlagBackAsItWas) {
  Wire(0);
  comm::ComPort port = Open(0);
  comm::UartState state;
  PortOps.ComSaveUart(port, state);
  struct Row {
    const char* name;
    std::function<void()> call;
  };
  const Row rows[] = {
      {"ComSetLine", [&] { PortOps.ComSetLine(port, 9600, 0, 8, 1); }},
      {"ComGetLine", [&] {
         int32_t baud = 0;
         uint8_t parity = 0, dataBits = 0, stopBits = 0;
         PortOps.ComGetLine(port, baud, parity, dataBits, stopBits, true);
       }},
      {"ComSendBreak", [&] { PortOps.ComSendBreak(port); }},
      {"ComDeactivate", [&] { PortOps.ComDeactivate(port, false); }},
      {"ComActivate", [&] { PortOps.ComActivate(port, true); }},
      {"ComSaveUart", [&] { PortOps.ComSaveUart(port, state); }},
      {"ComRestoreUart", [&] { PortOps.ComRestoreUart(port, state); }},
      {"ComTakeModemStatus", [&] { comm::ComTakeModemStatus(port, 0xF0); }},
  };
  for (const Row& r : rows) {
    for (bool enabled : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (enabled ? ", interrupts on" : ", interrupts off"));
      if (enabled) {
        platform::EnableInterrupts();
      } else {
        platform::DisableInterrupts();
      }
      r.call();
      EXPECT_EQ(platform::InterruptsEnabled(), enabled);
    }
  }
}

TEST_F(UartOpenTest, DeactivateAndActivateSwitchInterruptsWithoutClosing) {
  platform::UartModel& uart = Wire(0);
  comm::ComPort port = Open(0);
  platform::InterruptHandler mine = platform::GetIntVec(0x0C);
  PortOps.ComDeactivate(port, false);
  EXPECT_FALSE(uart.Out2());
  EXPECT_EQ(uart.InterruptEnable(), 0);
  EXPECT_NE(Pics().master().Imr() & 0x10, 0);
  EXPECT_EQ(platform::GetIntVec(0x0C), mine);
  peer.Send("z");
  LetTimePass(3);
  EXPECT_EQ(port->InCount, 0) << "nothing served while deactivated";
  PortOps.ComActivate(port, true);
  EXPECT_TRUE(uart.Out2());
  peer.Send("y");
  ASSERT_TRUE(WaitFor([&] { return port->InCount == 1; }));
}

TEST_F(UartOpenTest, AnIrqOnTheSecondControllerIsServedThroughTheCascade) {
  Wire(0);  // the UART sits on IRQ 4; point the driver at IRQ 10 and rewire
  PortOps.ComSetPortDefaults(0, 0, 10, 0x72);
  ASSERT_EQ(CommStatus, 0);
  testsupport::ScriptedLinePeer& other = AnotherPeer();
  platform::WireUart(tm.machine, 0x3E0, 10, &other);
  PortOps.ComSetPortDefaults(0, 0x3E0, 0, 0);
  comm::ComPort port = Open(0);
  ASSERT_NE(port, nullptr);
  EXPECT_NE(port->Options & 0x1000, 0);
  EXPECT_EQ(Pics().slave().Imr() & 0x04, 0);
  EXPECT_EQ(Pics().master().Imr() & 0x04, 0);
  other.Send("sl");
  ASSERT_TRUE(WaitFor([&] { return port->InCount == 2; }));
  EXPECT_EQ(Pics().slave().Isr(), 0);
  EXPECT_EQ(Pics().master().Isr(), 0);
  comm::ComClearOptions(port, 0xFFFF);
  EXPECT_EQ(port->Options, 0x1000) << "only IrqOnSecondPic survives";
}

TEST_F(UartOpenTest, OpenFullKeepsTheSecondControllerBitBesideTheCallersOptions) {
  testsupport::ScriptedLinePeer& other = AnotherPeer();
  platform::WireUart(tm.machine, 0x3E0, 10, &other);
  PortOps.ComSetPortDefaults(0, 0x3E0, 10, 0x72);
  comm::ComPort port = nullptr;
  PortOps.ComOpenFull(port, 0, 9600, 0, 8, 1, 100, 100, 0x0040);
  ASSERT_EQ(CommStatus, 0);
  EXPECT_EQ(port->Options, 0x1040);
  EXPECT_TRUE(other.Dtr());
}

TEST_F(UartOpenTest, SavedStateComesBackWithTheFifoAtTriggerEight) {
  platform::UartModel& uart = Wire(0);
  uart.Write(uart::reg::kFcr, uart::fcr::kEnable | uart::fcr::kTrigger4);
  comm::ComPort port = Open(0);
  comm::UartState state;
  PortOps.ComSaveUart(port, state);
  EXPECT_EQ(state.Fifo & 0xC0, 0xC0);
  EXPECT_EQ(state.Ier, 0x0D);
  driver::SetFifo(port->Base, false, 0);
  PortOps.ComSetLine(port, 1200, 0, 8, 1);
  state.DivisorLow = 12;
  state.DivisorHigh = 0;
  state.Lcr = 0x1B;
  PortOps.ComRestoreUart(port, state);
  EXPECT_TRUE(uart.FifoEnabled());
  EXPECT_EQ(uart.FifoTriggerLevel(), 8);
  EXPECT_EQ(uart.Divisor(), 12);
  EXPECT_EQ(uart.LineControl(), 0x1B);
  EXPECT_EQ(platform::GetIntVec(0x0C), driver::HandlerEntry(1)) << "the saved vector was ours";
}

TEST_F(UartOpenTest, PortDefaultsKeepZerosAndRefuseBadIndexes) {
  PortOps.ComSetPortDefaults(5, 0x1234, 0, 0x55);
  EXPECT_EQ(CommStatus, 0);
  EXPECT_EQ(driver::DefaultBases[5], 0x1234);
  EXPECT_EQ(driver::DefaultIrqs[5], 3);
  EXPECT_EQ(driver::DefaultVectors[5], 0x55);
  PortOps.ComSetPortDefaults(8, 0x1234, 4, 0x0C);
  EXPECT_EQ(CommStatus, 8904);
  PortOps.ComSetPortDefaults(0, 0, 16, 0);
  EXPECT_EQ(CommStatus, 8904);
  EXPECT_EQ(driver::DefaultIrqs[0], 4);
}

TEST(UartCom34Test, TheBiosDecidesBetweenThePs2AndTheAtSet) {
  struct Row {
    const char* name;
    uint8_t select;
    uint8_t modelByte;
    bool supported;
    uint8_t model, submodel;
    uint16_t base;
    uint8_t irq, vector;
  };
  const Row rows[] = {
      {"PS/2: model FC, submodel 04", 2, 0xFC, true, 0xFC, 0x04, 0x3220, 3, 0x0B},
      {"AT: model FC, submodel 01", 2, 0xFC, true, 0xFC, 0x01, 0x3E8, 4, 0x0C},
      {"no configuration service", 2, 0xFC, false, 0xFC, 0x04, 0x3E8, 4, 0x0C},
      {"PS/2 model below FC", 2, 0xFC, true, 0xF8, 0x00, 0x3220, 3, 0x0B},
      {"submodel bit 7 set", 2, 0xFC, true, 0xF8, 0x80, 0x3E8, 4, 0x0C},
      {"model byte above FC", 2, 0xFE, true, 0xF8, 0x00, 0x3E8, 4, 0x0C},
      {"always PS/2", 0, 0xFE, false, 0, 0, 0x3220, 3, 0x0B},
      {"always AT", 1, 0xFC, true, 0xFC, 0x04, 0x3E8, 4, 0x0C},
      {"other value keeps the table", 3, 0xFC, true, 0xFC, 0x04, 0x1111, 7, 0x77},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    platform::MachineConfig config;
    config.modelByte = r.modelByte;
    config.sysConfigSupported = r.supported;
    config.sysConfigModel = r.model;
    config.sysConfigSubmodel = r.submodel;
    testsupport::TestMachine tm(config);
    comm::PortOpsInit();
    comm::UartDriverInit();
    driver::Com34Select = r.select;
    PortOps.ComSetPortDefaults(2, 0x1111, 7, 0x77);
    comm::ComPort port = nullptr;
    PortOps.ComOpen(port, 2, 100, 100);
    EXPECT_EQ(CommStatus, 8906) << "nothing is wired there";
    EXPECT_EQ(driver::DefaultBases[2], r.base);
    EXPECT_EQ(driver::DefaultIrqs[2], r.irq);
    EXPECT_EQ(driver::DefaultVectors[2], r.vector);
  }
}

TEST(UartCom34Test, Com4TakesTheSecondEntryOfTheChosenSet) {
  testsupport::TestMachine tm;  // model FC, submodel 01: an AT
  comm::PortOpsInit();
  comm::UartDriverInit();
  comm::ComPort port = nullptr;
  driver::Com34Select = 0;
  PortOps.ComOpen(port, 3, 100, 100);
  EXPECT_EQ(driver::DefaultBases[3], 0x3228);
  driver::Com34Select = 1;
  PortOps.ComOpen(port, 3, 100, 100);
  EXPECT_EQ(driver::DefaultBases[3], 0x2E8);
  EXPECT_EQ(driver::DefaultIrqs[3], 3);
  EXPECT_EQ(driver::DefaultVectors[3], 0x0B);
}

}  // namespace
