// The door kit's global state and its reset to program start.
#include "doorkit/globals.h"


#include "doorkit/ansi.h"
#include "doorkit/output.h"

namespace doorkit {

uint8_t NodeNumber = 0;
std::string BbsPath;
NodeConfig NodeConfigRecord;
DropFile DropFileRecord;
platform::TextFile CaptureFile;
comm::ComPort ComPort = nullptr;
uint8_t PortIndex = 0;
std::string Emulation;
uint8_t ScreenRows = 0;

uint8_t LocalX = 0;
uint8_t LocalY = 0;

uint32_t StartTicks = 0;
uint32_t ActivityTicks = 0;
uint32_t StatusTicks = 0;
bool TimeWarned = false;

bool SysopInterrupt = false;
bool KeyFromLocal = false;
bool ChatActive = false;
bool KeyUp = false, KeyDown = false, KeyLeft = false, KeyRight = false, KeyHome = false,
     KeyEnd = false;

void ResetKitGlobals() {
  NodeNumber = 0;
  BbsPath.clear();
  NodeConfigRecord.bytes.fill(0);
  DropFileRecord.bytes.fill(0);
  // A run that ended without closing its capture file (the runtime's stop) would
  // otherwise leak the descriptor into the next run of the same process.
  platform::Discard(CaptureFile);
  ComPort = nullptr;
  PortIndex = 0;
  Emulation.clear();
  ScreenRows = 0;
  LocalX = 0;
  LocalY = 0;
  StartTicks = 0;
  ActivityTicks = 0;
  StatusTicks = 0;
  TimeWarned = false;
  SysopInterrupt = false;
  KeyFromLocal = false;
  ChatActive = false;
  KeyUp = KeyDown = KeyLeft = KeyRight = KeyHome = KeyEnd = false;
  ResetOutputState();
  ResetAnsiState();
}

}  // namespace doorkit
