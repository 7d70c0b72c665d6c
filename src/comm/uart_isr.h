// The running half of the UART driver: the interrupt service, the rings and
// the byte operations on them.
#pragma once

#include <cstdint>

#include "comm/port_ops.h"
#include "platform/hw/registers.h"

namespace comm::driver {

void ComGetChar(ComPort port, uint8_t& ch);
void ComPeekChar(ComPort port, uint8_t& ch, uint16_t index);
void ComPutChar(ComPort port, uint8_t ch);
void ComKickTransmitter(ComPort port);
bool ComCharReady(ComPort port);
bool ComCanSend(ComPort port);
void ComBufferCounts(ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                     uint16_t& outUsed);

// The interrupt service: ComInterrupt for the port in PortTable entry `slot`,
// and the four entry points installed on the ports' vectors.
void ComInterrupt(int slot);
platform::InterruptHandler HandlerEntry(int slot);  // 1..4
void SendNext(ComPort port);
void SendNow(ComPort port, uint8_t byte);

}  // namespace comm::driver
