// The serial driver's register accesses and interrupts, recorded on the bus: a
// short visit's worth of traffic (open, line settings, bytes both ways, a carrier
// drop, close) on every UART variant must give exactly the trace checked in under
// data/uart_trace/. The emulated bus, UART and controllers may change inside;
// what the driver reads, writes and is interrupted by, and in what order, may not.
//
// To record the traces again after a deliberate change of what the chip does,
// run this test with VORLITH_RECORD_TRACES=1: it then writes the files instead
// of comparing, and the diff shows what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "platform/pc/com_port.h"
#include "support/driver_traffic.h"
#include "support/line_peer.h"
#include "platform/pc/machine.h"
#include "platform/program.h"
#include "support/test_machine.h"

namespace {

using platform::UartVariant;

// One line per event: "in  03FD 60", "out 03F9 0F", "int 0C".
class TraceRecorder : public platform::BusObserver {
 public:
  void PortRead(uint16_t port, uint8_t value) override { Add("in ", port, value); }
  void PortWritten(uint16_t port, uint8_t value) override { Add("out", port, value); }
  void InterruptDelivered(uint8_t vector) override {
    char line[16];
    std::snprintf(line, sizeof line, "int %02X", vector);
    lines.emplace_back(line);
  }
  std::vector<std::string> lines;

 private:
  void Add(const char* what, uint16_t port, uint8_t value) {
    char line[24];
    std::snprintf(line, sizeof line, "%s %04X %02X", what, port, value);
    lines.emplace_back(line);
  }
};

struct Row {
  const char* file;  // under data/uart_trace/
  UartVariant variant;
  bool pace;
  uint8_t fifoTrigger;  // 0: the driver's own FIFO set-up only
};

const Row kRows[] = {
    {"8250b.txt", UartVariant::k8250B, false, 0},
    {"8250b_paced.txt", UartVariant::k8250B, true, 0},
    {"16450.txt", UartVariant::k16450, false, 0},
    {"16450_paced.txt", UartVariant::k16450, true, 0},
    {"16550.txt", UartVariant::k16550, false, 0},
    {"16550_paced.txt", UartVariant::k16550, true, 0},
    {"16550a.txt", UartVariant::k16550A, false, 0},
    {"16550a_paced.txt", UartVariant::k16550A, true, 0},
    {"16550a_fifo8_paced.txt", UartVariant::k16550A, true, 8},
};

std::string TracePath(const Row& r) {
  return std::string(VORLITH_SOURCE_DIR) + "/tests/platform/pc/data/uart_trace/" + r.file;
}

// The traffic of one row through the driver, with the bus recorded throughout.
std::vector<std::string> RecordTraffic(const Row& r) {
  testsupport::ScriptedLinePeer modem;  // outlives the machine, whose device calls it
  testsupport::TestMachine tm;
  platform::ExitProc = nullptr;
  comm::PortOpsInit();
  comm::UartDriverInit();
  comm::TimersInit();
  platform::WireComPort(tm.machine, 0, &modem, r.variant, r.pace);
  TraceRecorder trace;
  tm.machine.SetBusObserver(&trace);

  const testsupport::DriverTraffic t = testsupport::RunDriverTraffic(tm.machine, modem, r.fifoTrigger);
  EXPECT_EQ(t.openStatus, 0);
  if (!t.opened) return trace.lines;
  EXPECT_TRUE(t.bothWays) << "in " << t.inCount << ", modem has \"" << t.modemReceived << "\"";
  EXPECT_EQ(t.read, testsupport::kTrafficFromCaller);
  EXPECT_FALSE(t.carrierAfterHangUp);
  tm.machine.SetBusObserver(nullptr);
  comm::ClosePortsAtExit();
  platform::ExitProc = nullptr;
  return trace.lines;
}

std::vector<std::string> ReadTrace(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first difference with a few lines of the recorded trace around it.
std::string FirstDifference(const std::vector<std::string>& want,
                            const std::vector<std::string>& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::ostringstream out;
  out << "first difference at event " << i + 1 << " of " << want.size() << " recorded, "
      << got.size() << " now\n";
  const size_t from = i >= 4 ? i - 4 : 0;
  for (size_t k = from; k < i + 4; ++k) {
    out << (k == i ? "> " : "  ") << (k < want.size() ? want[k] : "(end)") << "   |   "
        << (k < got.size() ? got[k] : "(end)") << "\n";
  }
  return out.str();
}

TEST(UartAccessTraceTest, TheDriversAccessesAndInterruptsOnEveryVariantAreThoseRecorded) {
  const bool record = std::getenv("VORLITH_RECORD_TRACES") != nullptr;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.file);
    const std::vector<std::string> got = RecordTraffic(r);
    if (record) {
      std::ofstream out(TracePath(r), std::ios::trunc);
      for (const std::string& line : got) out << line << "\n";
      ASSERT_TRUE(out.good()) << "cannot write " << TracePath(r);
      continue;
    }
    const std::vector<std::string> want = ReadTrace(TracePath(r));
    ASSERT_FALSE(want.empty()) << "no recorded trace at " << TracePath(r);
    EXPECT_TRUE(got == want) << FirstDifference(want, got);
  }
}

}  // namespace
