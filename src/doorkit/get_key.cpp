// GetKey: the carrier test, one byte from the caller, one local key with the
// sysop's hot keys, then the time checks.
#include "doorkit/get_key.h"

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "doorkit/chat.h"
#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/online_time.h"
#include "doorkit/startup.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/hw/ticks.h"

namespace doorkit {

namespace {

constexpr uint8_t kEscape = 27;
// About a second for the rest of a caller's ESC sequence; a lone ESC from the
// caller must not hold up the door, its limits or the sysop's keys.
constexpr uint32_t kEscapeWaitTicks = 18;

void CheckCarrier() {
  if (!comm::ComCarrier(ComPort)) EndForLostCarrier();
}

// The next byte from the caller within the ESC bound, testing the carrier the
// while. Polling the tick count idles, so the wait uses no CPU.
bool NextCallerByte(uint32_t start, uint8_t& ch) {
  for (;;) {
    CheckCarrier();
    if (comm::PortOps.ComCharReady(ComPort)) {
      comm::PortOps.ComGetChar(ComPort, ch);
      return true;
    }
    if (platform::TicksSince(start, platform::TickCount()) >= kEscapeWaitTicks) return false;
  }
}

// The two bytes after a caller's ESC; a cursor sequence sets its flag.
void ReadCallerEscape() {
  const uint32_t start = platform::TickCount();
  uint8_t first = 0, second = 0;
  if (!NextCallerByte(start, first) || !NextCallerByte(start, second)) return;
  if (first != '[') return;
  switch (second) {
    case 'A': KeyUp = true; break;
    case 'B': KeyDown = true; break;
    case 'C': KeyRight = true; break;
    case 'D': KeyLeft = true; break;
    case 'H': KeyHome = true; break;
    case 'K': KeyEnd = true; break;
    default: break;
  }
}

}  // namespace

void EndForLostCarrier() {
  DropFileRecord.SetBool(drop::CarrierLost, true);
  DoorShutdown();
  platform::Halt(0);
}

uint8_t GetKey() {
  KeyUp = KeyDown = KeyLeft = KeyRight = KeyHome = KeyEnd = false;
  SysopInterrupt = false;
  uint8_t key = 0;
  bool fromCaller = false;

  if (!LocalOnly()) {
    CheckCarrier();
    // A waiting local key is served first and the caller's byte stays in the
    // receive buffer for the next call: neither side's key is ever lost, and a
    // caller who types fast cannot shut out the sysop's keys.
    if (!platform::KeyWaitingNow() && comm::PortOps.ComCharReady(ComPort)) {
      comm::PortOps.ComGetChar(ComPort, key);
      KeyFromLocal = false;
      fromCaller = true;
      if (key == kEscape) ReadCallerEscape();
    }
  }

  // After a caller's byte the keyboard is not polled again: that poll would
  // idle until the next tick and hold up the echo.
  if (!fromCaller && platform::KeyPressed()) {
    key = platform::ReadKey();
    KeyFromLocal = true;
    if (key == kEscape && ChatActive) {
      SysopInterrupt = true;
      ChatActive = false;
      SysopChat();
    } else if (key == 0 && platform::KeyPressed()) {
      HandleHotKey(platform::ReadKey());
      key = 0;
    }
  }

  // One reading of the clock for the activity time and the time checks: they
  // follow one another with nothing in between that could let time pass.
  const uint32_t now = platform::TickCount();
  if (key != 0) ActivityTicks = now;
  LimitCheckAt(now);
  return key;
}

}  // namespace doorkit
