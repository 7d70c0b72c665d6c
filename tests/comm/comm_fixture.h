// A fresh PC with the serial layer started as the program starts it, a scripted
// modem to wire to a COM port, and a bounded wait on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "comm/port_utils.h"
#include "comm/status.h"
#include "comm/uart_detect.h"
#include "comm/uart_driver.h"
#include "comm/uart_flow.h"
#include "comm/uart_isr.h"
#include "platform/bios.h"
#include "platform/pc/com_port.h"
#include "platform/pc/pc_board.h"
#include "platform/hardware.h"
#include "support/line_peer.h"
#include "platform/program.h"
#include "platform/hw/uart_registers.h"
#include "support/test_machine.h"

class CommTest : public ::testing::Test {
 protected:
  explicit CommTest(platform::MachineConfig config = {}) : tm(std::move(config)) {
    platform::ExitProc = nullptr;
    comm::PortOpsInit();
    comm::UartDriverInit();
    comm::TimersInit();
  }
  ~CommTest() override {
    // Close what a test left open while its machine still stands.
    comm::ClosePortsAtExit();
    platform::ExitProc = nullptr;
  }

  platform::UartModel& Wire(int com = 0,
                            platform::UartVariant variant = platform::UartVariant::k16550A,
                            bool pace = false) {
    return platform::WireComPort(tm.machine, com, &peer, variant, pace);
  }

  comm::ComPort Open(uint8_t com = 0, uint16_t inSize = 1000, uint16_t outSize = 1000) {
    comm::ComPort port = nullptr;
    comm::PortOps.ComOpen(port, com, inSize, outSize);
    EXPECT_EQ(comm::CommStatus, 0) << "open of COM index " << int(com);
    return port;
  }

  // Lets emulated time pass, one idle wait at a time, until `done` holds.
  bool WaitFor(const std::function<bool()>& done, int maxWaits = 20000) {
    for (int i = 0; i < maxWaits; ++i) {
      if (done()) return true;
      tm.machine.Idle();
    }
    return done();
  }

  // Lets `waits` idle waits of emulated time pass.
  void LetTimePass(int waits) {
    for (int i = 0; i < waits; ++i) tm.machine.Idle();
  }

  platform::PicPair& Pics() { return *platform::InstalledPics(tm.machine); }

  // A further modem for a second port; it lives as long as the machine.
  testsupport::ScriptedLinePeer& AnotherPeer() { return morePeers.emplace_back(); }

  // The modems outlive the machine, whose devices call them to the end.
  testsupport::ScriptedLinePeer peer;
  std::list<testsupport::ScriptedLinePeer> morePeers;
  testsupport::TestMachine tm;
};
