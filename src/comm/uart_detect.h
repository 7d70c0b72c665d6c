// What UART answers at a base address, and its registers saved and put back.
#pragma once

#include <cstdint>

#include "comm/port_record.h"

namespace comm::driver {

enum UartType : uint8_t { kNoUart = 0, k8250B = 1, k16450 = 2, k16550 = 3, k16550A = 4 };
const char* UartTypeName(uint8_t type);

bool IsPs2Machine();
bool UartLooksPresent(uint16_t base);
bool UartIerClears(uint16_t base);
uint8_t DetectUartType(uint16_t base);
void SetFifo(uint16_t base, bool enable, uint8_t level);
void ReadUartState(uint16_t base, UartState& state);
void WriteUartState(uint16_t base, const UartState& state);

}  // namespace comm::driver
