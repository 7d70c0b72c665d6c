// The dispatch level: the operations before a driver is in, the error path, and
// the closing of every open port at the end of the program.
#include <functional>
#include <string>
#include <vector>

#include "comm_fixture.h"

namespace {

using comm::CommStatus;
using comm::PortOps;

// What the calls of the operation table write into.
struct SlotArguments {
  uint8_t ch = 7;
  int32_t baud = 0;
  uint8_t a = 0, b = 0, c = 0;
  bool x = false, y = false;
  uint16_t w1 = 0, w2 = 0, w3 = 0, w4 = 0;
  comm::UartState state;
};

// One call of each of the table's 29 slots on `port`, in table order, each
// giving what the slot answers (0 for one that answers nothing).
struct SlotCall {
  const char* slot;
  std::function<int()> call;
};
std::vector<SlotCall> EverySlot(comm::ComPort& port, SlotArguments& o) {
  auto none = [](auto f) { return [f] { f(); return 0; }; };
  return {
      {"ComOpenFull", none([&] { PortOps.ComOpenFull(port, 0, 2400, 0, 8, 1, 100, 100, 0); })},
      {"ComOpen", none([&] { PortOps.ComOpen(port, 0, 100, 100); })},
      {"ComClose", none([&] { PortOps.ComClose(port); })},
      {"ComSetLine", none([&] { PortOps.ComSetLine(port, 2400, 0, 8, 1); })},
      {"ComGetLine", none([&] { PortOps.ComGetLine(port, o.baud, o.a, o.b, o.c, true); })},
      {"ComSetModemControl", none([&] { PortOps.ComSetModemControl(port, true, true); })},
      {"ComGetModemControl", none([&] { PortOps.ComGetModemControl(port, o.x, o.y); })},
      {"ComGetChar", none([&] { PortOps.ComGetChar(port, o.ch); })},
      {"ComPeekChar", none([&] { PortOps.ComPeekChar(port, o.ch, 1); })},
      {"ComPutChar", none([&] { PortOps.ComPutChar(port, 'a'); })},
      {"ComKickTransmitter", none([&] { PortOps.ComKickTransmitter(port); })},
      {"ComCharReady", [&] { return int{PortOps.ComCharReady(port)}; }},
      {"ComCanSend", [&] { return int{PortOps.ComCanSend(port)}; }},
      {"ComSendBreak", none([&] { PortOps.ComSendBreak(port); })},
      {"ComActivate", none([&] { PortOps.ComActivate(port, true); })},
      {"ComDeactivate", none([&] { PortOps.ComDeactivate(port, true); })},
      {"ComSaveUart", none([&] { PortOps.ComSaveUart(port, o.state); })},
      {"ComRestoreUart", none([&] { PortOps.ComRestoreUart(port, o.state); })},
      {"ComReportError", none([&] { PortOps.ComReportError(port, 12923); })},
      {"ComLineStatus", [&] { return int{PortOps.ComLineStatus(port)}; }},
      {"ComModemStatus", [&] { return int{PortOps.ComModemStatus(port)}; }},
      {"ComSetHardwareFlow", none([&] { PortOps.ComSetHardwareFlow(port, true, 10, 10, 1); })},
      {"ComHardwareFlowState", [&] { return int{PortOps.ComHardwareFlowState(port)}; }},
      {"ComSetSoftwareFlow", none([&] { PortOps.ComSetSoftwareFlow(port, true, 10, 10, 1); })},
      {"ComSoftwareFlowState", [&] { return int{PortOps.ComSoftwareFlowState(port)}; }},
      {"ComSetFlowChars", none([&] { PortOps.ComSetFlowChars(port, 1, 2, true); })},
      {"ComBufferCounts", none([&] { PortOps.ComBufferCounts(port, o.w1, o.w2, o.w3, o.w4); })},
      {"ComFlush", none([&] { PortOps.ComFlush(port, true, true); })},
      {"ComSetPortDefaults", none([&] { PortOps.ComSetPortDefaults(0, 0x3F8, 4, 0x0C); })},
  };
}

class NoDriverTest : public ::testing::Test {
 protected:
  NoDriverTest() { comm::PortOpsInit(); }
  ~NoDriverTest() override { platform::ExitProc = nullptr; }
  testsupport::TestMachine tm;
};

// The error path is the one slot that works without a driver (below).
TEST_F(NoDriverTest, EveryOperationReportsThatNoDriverIsThere) {
  comm::PortRecord record;
  comm::ComPort port = &record;
  SlotArguments args;
  for (const SlotCall& r : EverySlot(port, args)) {
    if (std::string(r.slot) == "ComReportError") continue;
    SCOPED_TRACE(r.slot);
    CommStatus = 0;
    EXPECT_EQ(0, r.call()) << "a question answers nothing";
    EXPECT_EQ(CommStatus, 8905);
    EXPECT_EQ(port, &record) << "the handle is left alone";
  }
  EXPECT_EQ(args.ch, 7);
}

TEST_F(NoDriverTest, TheErrorPathCallsTheHandlerAndStripsOnRequest) {
  comm::PortRecord record;
  record.OnError = comm::NoErrorHandler;
  static std::vector<uint16_t> seen;
  static void* dataSeen;
  seen.clear();
  int marker = 0;
  struct Row {
    bool handler;
    bool strip;
    uint16_t status;
    size_t calls;
  };
  const Row rows[] = {{false, false, 12923, 0}, {false, true, 2923, 0}, {true, false, 12923, 1},
                      {true, true, 2923, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.handler ? "handler" : "no handler") + (r.strip ? ", strip" : ""));
    seen.clear();
    record.OnError = r.handler ? [](void* data, uint16_t& code) {
      seen.push_back(code);
      dataSeen = data;
      EXPECT_EQ(CommStatus, code) << "the status is already set when the handler runs";
      code = 1;  // has no effect
    } : comm::NoErrorHandler;
    record.ErrorData = &marker;
    record.StripReported = r.strip ? 1 : 0;
    PortOps.ComReportError(&record, 12923);
    EXPECT_EQ(CommStatus, r.status);
    EXPECT_EQ(seen.size(), r.calls);
    if (r.calls) {
      EXPECT_EQ(dataSeen, &marker);
    }
  }
}

class DriverSlotsTest : public CommTest {};

// Once the driver is in, no slot is left with its no-driver stub or empty (an empty
// slot would be a call through a nil routine). Nothing is wired, so the calls go
// to a nil handle or to a COM port without a UART.
TEST_F(DriverSlotsTest, TheDriverFillsEverySlot) {
  comm::ComPort port = nullptr;
  SlotArguments args;
  const std::vector<SlotCall> rows = EverySlot(port, args);
  ASSERT_EQ(rows.size(), sizeof(comm::PortOperations) / sizeof(void (*)()));
  for (const SlotCall& r : rows) {
    SCOPED_TRACE(r.slot);
    CommStatus = 1;
    r.call();
    EXPECT_NE(CommStatus, 8905);
    EXPECT_EQ(port, nullptr) << "no port was opened";
  }
  CommStatus = 1;
  PortOps.ComOpen(port, 0, 100, 100);
  EXPECT_EQ(CommStatus, 8906) << "no UART at the COM1 base";
}

int chainRuns = 0;
void EarlierExitStep() { ++chainRuns; }

class ExitCloseTest : public CommTest {};

std::vector<int> closeOrder;
void RecordingClose(comm::ComPort& port) {
  closeOrder.push_back(port->PortSlot);
  comm::driver::ComClose(port);
}

TEST_F(ExitCloseTest, EveryEndClosesOpenPortsInTableOrderAndRunsTheRestOfTheChain) {
  Wire(0);
  Wire(1);
  enum class End { kNormal, kHalt, kRunError };
  struct Row {
    const char* name;
    End end;
    int code;
  };
  for (const Row& r : {Row{"normal end", End::kNormal, 0}, Row{"halt", End::kHalt, 3},
                       Row{"runtime error", End::kRunError, 101}}) {
    SCOPED_TRACE(r.name);
    closeOrder.clear();
    chainRuns = 0;
    const int code = platform::RunProgram([&] {
      platform::ExitProc = EarlierExitStep;
      comm::PortOpsInit();
      comm::UartDriverInit();
      comm::ComPort second = nullptr, first = nullptr;
      PortOps.ComOpen(first, 0, 100, 100);
      PortOps.ComOpen(second, 1, 100, 100);
      ASSERT_EQ(CommStatus, 0);
      first->CloseProc = RecordingClose;
      second->CloseProc = RecordingClose;
      PortOps.ComPutChar(first, 'q');
      if (r.end == End::kHalt) platform::Halt(3);
      if (r.end == End::kRunError) platform::RunError(101, "Disk write error", "NODE1.LOG");
    });
    EXPECT_EQ(code, r.code);
    EXPECT_EQ(closeOrder, (std::vector<int>{1, 2}));
    EXPECT_EQ(comm::PortTable[1], nullptr);
    EXPECT_EQ(comm::PortTable[2], nullptr);
    EXPECT_EQ(chainRuns, 1) << "the step that was there before still runs";
    EXPECT_EQ(Pics().master().Imr() & 0x18, 0x18) << "IRQ 3 and 4 masked again";
  }
}

}  // namespace
