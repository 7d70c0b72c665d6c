// The interrupt-driven driver for 8250-family UARTs behind the port operation
// table: its start-up, resource tables and set-up operations (open, close, line
// settings, modem control). Detection, the running half and flow control have
// headers of their own (uart_detect.h, uart_isr.h, uart_flow.h).
#pragma once

#include <array>
#include <cstdint>

#include "comm/port_ops.h"
#include "comm/port_record.h"

namespace comm {

// Module start-up: fills every slot of PortOps with the driver's routines, puts
// the driver's step into the end-of-program chain, frees the four handler slots
// and puts the default resource tables back.
void UartDriverInit();

namespace driver {

constexpr int kComCount = 8;
constexpr int kHandlerSlots = 4;

// The resources of each COM index. Initialised data that ComSetPortDefaults and
// the COM3/COM4 choice change at run time.
extern std::array<uint16_t, kComCount> DefaultBases;
extern std::array<uint8_t, kComCount> DefaultIrqs;
extern std::array<uint8_t, kComCount> DefaultVectors;
// 0 the PS/2 set, 1 the AT set, 2 by IsPs2Machine; anything else keeps the tables.
extern uint8_t Com34Select;
extern std::array<bool, kHandlerSlots + 1> HandlerSlots;  // 1..4 in use

// Set-up operations.
void ComOpen(ComPort& port, uint8_t com, uint16_t inSize, uint16_t outSize);
void ComOpenFull(ComPort& port, uint8_t com, int32_t baud, uint8_t parity, uint8_t dataBits,
                 uint8_t stopBits, uint16_t inSize, uint16_t outSize, uint16_t options);
void ComClose(ComPort& port);
void ComSetLine(ComPort port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void ComGetLine(ComPort port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                uint8_t& stopBits, bool fromHardware);
void ComSetModemControl(ComPort port, bool dtr, bool rts);
void ComGetModemControl(ComPort port, bool& dtr, bool& rts);
void ComSendBreak(ComPort port);
void ComActivate(ComPort port, bool installVector);
void ComDeactivate(ComPort port, bool restoreVector);
void ComSaveUart(ComPort port, UartState& state);
void ComRestoreUart(ComPort port, const UartState& state);
uint8_t ComLineStatus(ComPort port);
uint8_t ComModemStatus(ComPort port);
void ComSetPortDefaults(uint8_t com, uint16_t base, uint8_t irq, uint8_t vector);

}  // namespace driver
}  // namespace comm
