// The sysop's hot keys on the local keyboard; the caller reaches none of them.
#include "doorkit/hot_keys.h"

#include <string>

#include "doorkit/capture_file.h"
#include "doorkit/chat.h"
#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/online_time.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/status_line.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/program.h"

namespace doorkit {

namespace {

constexpr int16_t kTimeStep = 300;  // five minutes a press
constexpr uint8_t kBarFlagsField = 5;

void RedrawFlags() {
  if (StatusBarOn()) UpdateStatusLine(kBarFlagsField);
}

void ToggleFlag(const FieldDef& field) {
  DropFileRecord.SetBool(field, !DropFileRecord.GetBool(field));
  RedrawFlags();
}

void ToggleCapture() {
  const bool on = !CaptureOn();
  DropFileRecord.SetBool(drop::CaptureOn, on);
  if (on) {
    OpenCaptureFile();
  } else {
    platform::IoCheck(platform::Close(CaptureFile), "close", CaptureFile.name);
  }
  RedrawFlags();
}

void ToggleEmulation() {
  Emulation = Emulation == "ANS" ? "ASC" : "ANS";
  RedrawFlags();
}

void ToggleChat() {
  SysopInterrupt = true;
  ChatActive = !ChatActive;
  SysopChat();
  // The polls inside the chat cleared it.
  SysopInterrupt = true;
}

// The bar's rows join the window or leave it; the cursor keeps its place on the screen.
void ToggleStatusBar() {
  const int x = platform::WhereX();
  const int y = platform::WhereY();
  if (StatusBarOn()) {
    DropFileRecord.SetBool(drop::StatusBarOn, false);
    platform::Window(1, 1, 80, 25);
    UpdateStatusLine(6);
    platform::GotoXY(x, y + 2);
  } else {
    DropFileRecord.SetBool(drop::StatusBarOn, true);
    SetScrollWindow();
    UpdateStatusLine(4);
    UpdateStatusLine(1);
    platform::GotoXY(x, y - 2);
  }
}

void SendMacro(int k) {
  WriteCoded(NodeConfigRecord.GetString(cfg::Macro(k)));
  SysopInterrupt = true;
}

}  // namespace

void HandleHotKey(uint8_t scanCode) {
  switch (scanCode) {
    case scan::kAltQ: ToggleCapture(); break;
    case scan::kAltA: ToggleEmulation(); break;
    case scan::kAltS: ToggleFlag(drop::FlagS); break;
    case scan::kAltF: ToggleFlag(drop::FlagF); break;
    case scan::kAltC: ToggleFlag(drop::FlagC); break;
    case scan::kAltH:
    case scan::kAltX:
      DoorShutdown();
      platform::Halt(0);
    case scan::kF1: ToggleChat(); break;
    case scan::kF10: ToggleStatusBar(); break;
    case scan::kHome: KeyHome = true; break;
    case scan::kUp: KeyUp = true; break;
    case scan::kLeft: KeyLeft = true; break;
    case scan::kRight: KeyRight = true; break;
    case scan::kEnd: KeyEnd = true; break;
    case scan::kDown: KeyDown = true; break;
    case scan::kPgUp: AdjustTime(kTimeStep); break;
    case scan::kPgDn: AdjustTime(-kTimeStep); break;
    default:
      if (scanCode >= scan::kShiftF1 && scanCode <= scan::kCtrlF10) SendMacro(scanCode - scan::kShiftF1 + 1);
      break;
  }
}

}  // namespace doorkit
