// A short visit's worth of traffic through the serial driver on COM1, whose UART
// the test has wired with `modem` on its line side: open, line settings, DTR and
// RTS, the caller's text coming in while the door's goes out, a carrier drop,
// close. What it saw comes back for the test to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc/machine.h"
#include "support/line_peer.h"

namespace testsupport {

// Longer than the FIFO and no multiple of its trigger levels: the tail arrives
// through the character time-out. The output holds a BS as the kit sends it.
inline const std::string kTrafficFromCaller = "ok, 0123456789 abcdefghij\r";
inline const std::string kTrafficToCaller = "Hi\b \bthere!\r\n";

struct DriverTraffic {
  uint16_t openStatus = 0;      // CommStatus after the open
  bool opened = false;          // nothing else is filled in without a port
  bool bothWays = false;        // all input in the ring and all output at the modem in time
  size_t inCount = 0;           // bytes in the receive ring at the end of that wait
  std::string modemReceived;    // what the modem got by then
  std::string read;             // the receive ring read out
  bool carrierAfterHangUp = true;
};

// `fifoTrigger`: 0 keeps the driver's own FIFO set-up. The driver and its
// tables must be initialised; the caller closes the ports at exit.
DriverTraffic RunDriverTraffic(platform::Machine& machine, ScriptedLinePeer& modem,
                               uint8_t fifoTrigger = 0);

}  // namespace testsupport
