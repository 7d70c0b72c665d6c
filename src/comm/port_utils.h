// Port utilities the door kit uses, tick timers, and the driver's memory helpers.
#pragma once

#include <cstdint>

#include "comm/port_ops.h"

namespace comm {

struct TickTimer {
  int32_t StartTick = 0;
  int32_t EndTick = 0;
};

uint16_t ComOutputFree(ComPort port);
void ComDrainOutput(ComPort port, uint16_t ticks);
bool ComWaitStep(ComPort port, const TickTimer& timer);
void ComSetDtr(ComPort port, bool on);
void ComSetRts(ComPort port, bool on);
uint8_t ComTakeModemStatus(ComPort port, uint8_t keepMask);
bool ComCarrier(ComPort port);
void ComClearOptions(ComPort port, uint16_t mask);

void TimersInit();  // module start-up of the tick timers
void TimerStart(TickTimer& timer, int32_t ticks);
bool TimerExpired(const TickTimer& timer);

bool AllocBlock(void*& p, uint16_t size);
void FreeBlock(void*& p, uint16_t size);
bool InRange(uint16_t value, uint16_t low, uint16_t high);

}  // namespace comm
