// The door kit's global state, read across the kit. Every module of the kit keeps
// its own state here or in its own file; ResetKitGlobals puts all of it back to
// program start, so the whole door can run again inside one test process.
#pragma once

#include <cstdint>
#include <string>

#include "comm/port_ops.h"
#include "doorkit/records.h"
#include "platform/dosfile.h"

namespace doorkit {

// Start-up and records.
extern uint8_t NodeNumber;
extern std::string BbsPath;
extern NodeConfig NodeConfigRecord;
extern DropFile DropFileRecord;
extern platform::TextFile CaptureFile;
extern comm::ComPort ComPort;
extern uint8_t PortIndex;
extern std::string Emulation;  // "ANS" or "ASC"
extern uint8_t ScreenRows;

// The output layer's own local cursor (physical screen, from 1).
extern uint8_t LocalX;
extern uint8_t LocalY;

// Online time.
extern uint32_t StartTicks;
extern uint32_t ActivityTicks;
extern uint32_t StatusTicks;
extern bool TimeWarned;

// Key input.
extern bool SysopInterrupt;
extern bool KeyFromLocal;
extern bool ChatActive;
extern bool KeyUp, KeyDown, KeyLeft, KeyRight, KeyHome, KeyEnd;

// Back to program start: zeroed records, empty strings, false flags.
void ResetKitGlobals();

// Shorthands for the drop-file switches used on nearly every path.
inline bool LocalOnly() { return DropFileRecord.GetBool(drop::LocalOnly); }
inline bool StatusBarOn() { return DropFileRecord.GetBool(drop::StatusBarOn); }
inline bool CaptureOn() { return DropFileRecord.GetBool(drop::CaptureOn); }

}  // namespace doorkit
