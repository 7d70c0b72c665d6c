// The UART driver's flow control (XON/XOFF and the modem lines) and ring flushes.
#pragma once

#include <cstdint>

#include "comm/port_ops.h"

namespace comm::driver {

void ComFlush(ComPort port, bool flushIn, bool flushOut);
void ComSetSoftwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint8_t mode);
uint8_t ComSoftwareFlowState(ComPort port);
void ComSetHardwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint16_t lines);
uint8_t ComHardwareFlowState(ComPort port);
void ComSetFlowChars(ComPort port, uint8_t xonChar, uint8_t xoffChar, bool resume);

}  // namespace comm::driver
