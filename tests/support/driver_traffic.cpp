#include "support/driver_traffic.h"

#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "comm/port_utils.h"
#include "comm/uart_detect.h"

namespace testsupport {

DriverTraffic RunDriverTraffic(platform::Machine& machine, ScriptedLinePeer& modem,
                               uint8_t fifoTrigger) {
  DriverTraffic t;
  comm::ComPort port = nullptr;
  comm::PortOps.ComOpen(port, 0, 200, 200);
  t.openStatus = comm::CommStatus;
  if (port == nullptr) return t;
  t.opened = true;
  comm::PortOps.ComSetLine(port, 19200, 0, 8, 1);
  comm::ComSetDtr(port, true);
  comm::ComSetRts(port, true);
  if (fifoTrigger != 0) comm::driver::SetFifo(port->Base, true, fifoTrigger);

  modem.Send(kTrafficFromCaller);
  for (char c : kTrafficToCaller) comm::PortOps.ComPutChar(port, static_cast<uint8_t>(c));
  for (int i = 0; i < 2000 && !t.bothWays; ++i) {
    t.bothWays = port->InCount == kTrafficFromCaller.size() && modem.Received() == kTrafficToCaller;
    if (!t.bothWays) machine.Idle();
  }
  t.inCount = port->InCount;
  t.modemReceived = modem.Received();
  while (comm::PortOps.ComCharReady(port)) {
    uint8_t ch = 0;
    comm::PortOps.ComGetChar(port, ch);
    t.read.push_back(static_cast<char>(ch));
  }

  // The caller hangs up: a modem-status interrupt.
  modem.SetDcd(false);
  for (int i = 0; i < 3; ++i) machine.Idle();
  t.carrierAfterHangUp = comm::ComCarrier(port);
  comm::PortOps.ComClose(port);
  return t;
}

}  // namespace testsupport
