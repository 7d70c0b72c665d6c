// The UART driver's bounded waits on LSR and its clearing of pending state.
#include "comm/uart_io.h"

#include "comm/port_utils.h"

namespace comm::driver {

namespace {
// How long a wait for the holding register may take (a few ticks, whatever the rate).
constexpr int32_t kLineStatusWaitTicks = 3;
}  // namespace

bool WaitLineStatus(uint16_t base, uint8_t bits) {
  if ((ReadReg(base, uart::reg::kLsr) & bits) == bits) return true;
  TickTimer timer;
  TimerStart(timer, kLineStatusWaitTicks);
  while (!TimerExpired(timer)) {
    if ((ReadReg(base, uart::reg::kLsr) & bits) == bits) return true;
  }
  return false;
}

void DiscardPending(uint16_t base) {
  ReadReg(base, uart::reg::kLsr);
  ReadReg(base, uart::reg::kMsr);
  ReadReg(base, uart::reg::kRbr);
  ReadReg(base, uart::reg::kIir);
}

}  // namespace comm::driver
