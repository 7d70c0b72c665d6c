// The caller's port at start-up and at the orderly end, with the serial layer
// on the UART model and a scripted modem.
#include <list>
#include <string>
#include <vector>

#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "comm/uart_driver.h"
#include "comm/uart_isr.h"
#include "doorkit/caller_port.h"
#include "doorkit/globals.h"
#include "doorkit/startup.h"
#include "platform/bios.h"
#include "platform/pc/com_port.h"
#include "platform/hardware.h"
#include "support/line_peer.h"
#include "platform/program.h"
#include "support/kit_fixture.h"

namespace {

using doorkit::ComPort;
using doorkit::DropFileRecord;
using doorkit::NodeConfigRecord;
namespace cfg = doorkit::cfg;
namespace drop = doorkit::drop;

class CallerPortTest : public testsupport::KitFixture {
 protected:
  void SetUp() override {
    KitFixture::SetUp();
    testsupport::KitSetup setup;
    setup.localOnly = false;
    setup.serialLayer = true;
    Start(setup);
    DropFileRecord.SetLong(drop::ConnectBaud, 19200);
    tm().machine.program.fatalLineSink = [this](const std::string& line) { fatalLines.push_back(line); };
  }
  void TearDown() override {
    comm::ClosePortsAtExit();  // the ports of a test close while its machine stands
    platform::ExitProc = nullptr;
    KitFixture::TearDown();
  }

  testsupport::ScriptedLinePeer& WireCom1(bool pace = false) {
    return WireAt(0x3F8, 4, pace);
  }
  testsupport::ScriptedLinePeer& WireAt(uint16_t base, int irq, bool pace = false) {
    testsupport::ScriptedLinePeer& peer = peers.emplace_back();
    platform::WireUart(tm().machine, base, irq, &peer, platform::UartVariant::k16550A, pace);
    return peer;
  }

  bool ScreenShows(const std::string& text) {
    for (int row = 1; row <= 25; ++row) {
      if (tm().ScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::list<testsupport::ScriptedLinePeer> peers;  // outlive the machine's devices
  std::vector<std::string> fatalLines;
};

TEST_F(CallerPortTest, StartUpOpensThePortAtTheCallersRateWithTheLineUp) {
  testsupport::ScriptedLinePeer& modem = WireCom1();
  const int code = RunAsProgram([] { doorkit::OpenCallerPort(); });
  EXPECT_EQ(code, 0);
  ASSERT_NE(ComPort, nullptr);
  EXPECT_EQ(comm::CommStatus, 0);
  EXPECT_EQ(doorkit::PortIndex, 0);
  EXPECT_EQ(ComPort->InSize, 1000) << "the second open's rings";
  EXPECT_EQ(ComPort->OutSize, 1000);
  EXPECT_EQ(modem.Divisor(), 6);
  EXPECT_EQ(modem.LineControl(), 0x03);
  EXPECT_TRUE(modem.Dtr());
  EXPECT_TRUE(modem.Rts());
  EXPECT_EQ(ComPort->Options & 0x30, 0) << "closing will keep the caller's line up";
  EXPECT_TRUE(fatalLines.empty());
}

TEST_F(CallerPortTest, TheConfigurationChoosesBaseIrqAndVector) {
  NodeConfigRecord.SetByte(cfg::ComPortNumber, 3);
  NodeConfigRecord.SetString(cfg::ComBase, "$2E0");
  NodeConfigRecord.SetByte(cfg::ComIrq, 5);
  NodeConfigRecord.SetString(cfg::ComVector, "13");
  comm::driver::Com34Select = 3;  // keep the tables as configured
  WireAt(0x2E0, 5);
  RunAsProgram([] { doorkit::OpenCallerPort(); });
  ASSERT_NE(ComPort, nullptr);
  EXPECT_EQ(doorkit::PortIndex, 2);
  EXPECT_EQ(ComPort->Base, 0x2E0);
  EXPECT_EQ(ComPort->Irq, 5);
  EXPECT_EQ(ComPort->Vector, 13);
  EXPECT_EQ(platform::GetIntVec(13), comm::driver::HandlerEntry(ComPort->HandlerSlot));
}

TEST_F(CallerPortTest, AFailedOpenEndsWithOneLineAndExitCodeZero) {
  struct Row {
    const char* name;
    uint8_t portNumber;
    const char* line;
  };
  const Row rows[] = {
      {"nothing wired to COM1", 1, "\xFE Failed to open port: 8906"},
      {"port number 0", 0, "\xFE Failed to open port: 8904"},
      {"port number 9", 9, "\xFE Failed to open port: 8904"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fatalLines.clear();
    NodeConfigRecord.SetByte(cfg::ComPortNumber, r.portNumber);
    bool returned = false;
    const int code = RunAsProgram([&] {
      doorkit::OpenCallerPort();
      returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(ComPort, nullptr);
    EXPECT_TRUE(ScreenShows(r.line));
    EXPECT_EQ(fatalLines, std::vector<std::string>{r.line});
  }
}

TEST_F(CallerPortTest, ARateTheLayerRefusesDoesNotStopStartUp) {
  testsupport::ScriptedLinePeer& modem = WireCom1();
  struct Row {
    int32_t connectBaud;
    uint16_t divisor;
  };
  // Before start-up the UART runs at 2400 baud, 7E1.
  for (const Row& r : {Row{0, 48}, Row{300000, 48}, Row{110, 1047}}) {
    SCOPED_TRACE("ConnectBaud " + std::to_string(r.connectBaud));
    const uint16_t base = 0x3F8;
    platform::PortOut(base + 3, 0x80);
    platform::PortOut(base + 0, 48);
    platform::PortOut(base + 1, 0);
    platform::PortOut(base + 3, 0x1A);
    DropFileRecord.SetLong(drop::ConnectBaud, r.connectBaud);
    const int code = RunAsProgram([] { doorkit::OpenCallerPort(); });
    EXPECT_EQ(code, 0);
    ASSERT_NE(ComPort, nullptr);
    EXPECT_EQ(modem.Divisor(), r.divisor);
    EXPECT_EQ(modem.LineControl(), r.connectBaud == 300000 ? 0x1A : 0x03)
        << "a refused rate leaves the framing too";
    comm::PortOps.ComClose(ComPort);
  }
}

TEST_F(CallerPortTest, ReopenGivesAFreshPortAndKeepsTheLineUp) {
  testsupport::ScriptedLinePeer& modem = WireCom1();
  RunAsProgram([] { doorkit::OpenCallerPort(); });
  ASSERT_NE(ComPort, nullptr);
  RunAsProgram([] { doorkit::ReopenPort(); });
  ASSERT_NE(ComPort, nullptr);
  EXPECT_EQ(comm::PortTable[1], ComPort);
  EXPECT_EQ(comm::PortTable[2], nullptr) << "the old port was closed first";
  EXPECT_TRUE(modem.Dtr());
  EXPECT_TRUE(modem.Rts());
  modem.Send("ok");
  for (int i = 0; i < 100 && ComPort->InCount < 2; ++i) tm().machine.Idle();
  EXPECT_EQ(ComPort->InCount, 2);
}

TEST_F(CallerPortTest, ShutdownDrainsThenClosesLeavingTheLineUp) {
  testsupport::ScriptedLinePeer& modem = WireCom1(true);
  RunAsProgram([] { doorkit::OpenCallerPort(); });
  ASSERT_NE(ComPort, nullptr);
  // More than the UART's FIFO holds, so most of it is still in the ring when
  // the shutdown begins and only the drain gets it out.
  std::string farewell;
  for (int i = 0; i < 20; ++i) farewell += "Bye for now!\r\n";
  for (char c : farewell) comm::PortOps.ComPutChar(ComPort, static_cast<uint8_t>(c));
  RunAsProgram([] { doorkit::CloseCallerPort(); });
  EXPECT_EQ(ComPort, nullptr);
  // The ring is empty; what is left in the UART finishes leaving by itself.
  for (int i = 0; i < 100 && modem.Received().size() < farewell.size(); ++i) tm().machine.Idle();
  EXPECT_EQ(modem.Received(), farewell);
  EXPECT_TRUE(modem.Dtr());
  EXPECT_TRUE(modem.Rts());
  EXPECT_EQ(modem.ModemControl() & 0x08, 0) << "OUT2 off: the port no longer interrupts";
}

TEST_F(CallerPortTest, ShutdownGivesUpDrainingAfterAHundredTicks) {
  testsupport::ScriptedLinePeer& modem = WireCom1(true);
  DropFileRecord.SetLong(drop::ConnectBaud, 110);  // about 11 bytes a second
  RunAsProgram([] { doorkit::OpenCallerPort(); });
  ASSERT_NE(ComPort, nullptr);
  for (int i = 0; i < 500; ++i) comm::PortOps.ComPutChar(ComPort, 'x');
  const uint32_t start = platform::TickCount();
  RunAsProgram([] { doorkit::CloseCallerPort(); });
  const uint32_t elapsed = platform::TickCount() - start;
  EXPECT_EQ(ComPort, nullptr);
  EXPECT_GE(elapsed, 100u);
  // After the close the UART still sends the two bytes it holds: 182 ms at 110 bps.
  EXPECT_LE(elapsed, 103u + 4u);
  EXPECT_LT(modem.Received().size(), 500u) << "bytes still queued are discarded";
}

TEST_F(CallerPortTest, ALocalCallerTouchesNoPort) {
  DropFileRecord.SetBool(drop::LocalOnly, true);
  NodeConfigRecord.SetByte(cfg::ComPortNumber, 0);  // would fail if looked at
  const int code = RunAsProgram([] {
    doorkit::OpenCallerPort();
    doorkit::CloseCallerPort();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ComPort, nullptr);
  EXPECT_TRUE(fatalLines.empty());
}

}  // namespace
