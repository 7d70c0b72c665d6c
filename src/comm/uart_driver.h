// The interrupt-driven driver for 8250-family UARTs behind the port operation
// table: set-up (open, close, line settings, modem control) and the running half
// (interrupt service, rings, flow control).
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

enum UartType : uint8_t { kNoUart = 0, k8250B = 1, k16450 = 2, k16550 = 3, k16550A = 4 };
const char* UartTypeName(uint8_t type);

// Detection.
bool IsPs2Machine();
bool UartLooksPresent(uint16_t base);
bool UartIerClears(uint16_t base);
uint8_t DetectUartType(uint16_t base);
void SetFifo(uint16_t base, bool enable, uint8_t level);
void ReadUartState(uint16_t base, UartState& state);
void WriteUartState(uint16_t base, const UartState& state);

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

// Running operations (interrupt service and buffers).
void ComGetChar(ComPort port, uint8_t& ch);
void ComPeekChar(ComPort port, uint8_t& ch, uint16_t index);
void ComPutChar(ComPort port, uint8_t ch);
void ComKickTransmitter(ComPort port);
bool ComCharReady(ComPort port);
bool ComCanSend(ComPort port);
void ComBufferCounts(ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                     uint16_t& outUsed);
void ComFlush(ComPort port, bool flushIn, bool flushOut);
void ComSetSoftwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint8_t mode);
uint8_t ComSoftwareFlowState(ComPort port);
void ComSetHardwareFlow(ComPort port, bool enable, uint16_t highWater, uint16_t lowWater,
                        uint16_t lines);
uint8_t ComHardwareFlowState(ComPort port);
void ComSetFlowChars(ComPort port, uint8_t xonChar, uint8_t xoffChar, bool resume);

// The interrupt service: ComInterrupt for the port in PortTable entry `slot`,
// and the four entry points installed on the ports' vectors.
void ComInterrupt(int slot);
platform::InterruptHandler HandlerEntry(int slot);  // 1..4
void SendNext(ComPort port);
void SendNow(ComPort port, uint8_t byte);

}  // namespace driver
}  // namespace comm
