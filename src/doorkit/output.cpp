// The bottom of the output pipeline: bytes to the caller's port and the capture
// file, raw text through the local ANSI emulator, erasing, the kit's own store
// of coded text into video memory, the pause prompt and the hardware cursor.
#include "doorkit/output.h"

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "doorkit/ansi.h"
#include "doorkit/globals.h"
#include "doorkit/keys.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "platform/shortstring.h"
#include "screen/video.h"

namespace doorkit {

char LastBackground = kNoBackground;
uint8_t VisibleCount = 0;
const std::string ClearSequence = "\x1b[2J";
std::string* RemoteRecord = nullptr;

namespace {

constexpr char kBackspace = 8;
constexpr int kScreenColumns = 80;
constexpr uint16_t kDrainTicks = 100;

void PutByte(char c) { comm::PortOps.ComPutChar(ComPort, static_cast<uint8_t>(c)); }

// Scrolls the console window up one line: an LF at its last row does exactly
// that. The console cursor is put back, as the kit keeps its own.
void ScrollWindowUp() {
  const int x = platform::WhereX();
  const int y = platform::WhereY();
  platform::GotoXY(1, platform::WindowBottom() - platform::WindowTop() + 1);
  platform::ConsoleWrite('\n');
  platform::GotoXY(x, y);
}

void StoreLocal(char c) {
  screen::FastWrite(std::string_view(&c, 1), LocalY, LocalX, platform::TextAttr());
}

}  // namespace

void ResetOutputState() {
  LastBackground = kNoBackground;
  VisibleCount = 0;
  RemoteRecord = nullptr;
}

void SendRemote(std::string_view text) {
  const std::string s = platform::Cut(text);
  if (!LocalOnly()) {
    for (char c : s) {
      // Wait for room rather than let the port drop bytes. An expanded BS is
      // checked once for its three bytes and needs room for all of them: with
      // one or two places left its last BS would be lost and the caller's
      // cursor would end a column off.
      const uint16_t needed = c == kBackspace ? 3 : 1;
      if (comm::ComOutputFree(ComPort) < needed) comm::ComDrainOutput(ComPort, kDrainTicks);
      if (c == kBackspace) {
        PutByte(kBackspace);
        PutByte(' ');
        PutByte(kBackspace);
      } else {
        PutByte(c);
      }
    }
  }
  if (CaptureOn()) {
    platform::IoCheck(platform::Write(CaptureFile, s), "write", CaptureFile.name);
  }
  if (RemoteRecord != nullptr) RemoteRecord->append(s);
}

void WriteRaw(std::string_view text) {
  const std::string s = platform::Cut(text);
  SendRemote(s);
  for (char c : s) AnsiFeed(c);
  LocalX = static_cast<uint8_t>(platform::WhereX());
  LocalY = static_cast<uint8_t>(platform::WhereY() + (StatusBarOn() ? 2 : 0));
}

void WriteRawLn(std::string_view s) { WriteRaw(platform::Cut(std::string(s) + "\r\n")); }

void EraseChars(uint8_t n) {
  for (int i = 0; i < n; ++i) {
    platform::ConsoleWrite(kBackspace);
    platform::ConsoleWrite(' ');
    platform::ConsoleWrite(kBackspace);
    SendRemote("\b \b");
  }
  LocalX = static_cast<uint8_t>(platform::WhereX());
}

void LocalWrite(std::string_view text) {
  const std::string p = platform::Cut(text);
  SendRemote(p);
  for (char c : p) {
    switch (c) {
      case '\n':
        break;
      case '\r':
        ++LocalY;
        LocalX = 1;
        break;
      case kBackspace:
        // At column 1 the cursor stays: the cell there is blanked, nothing is
        // stored left of the screen.
        if (LocalX > 1) --LocalX;
        StoreLocal(' ');
        break;
      default:
        StoreLocal(c);
        ++LocalX;
        break;
    }
    if (LocalX > kScreenColumns) {
      LocalX = 1;
      ++LocalY;
    }
    if (LocalY > ScreenRows) {
      LocalY = ScreenRows;
      ScrollWindowUp();
    }
  }
}

void PausePrompt() {
  SysopInterrupt = false;
  WriteCoded("@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ");
  for (;;) {
    const uint8_t key = GetKey();
    if (key == '\r' || key == ' ' || SysopInterrupt) break;
  }
  EraseChars(VisibleCount);
}

void HideCursor() {
  platform::Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;  // start line bit 5: cursor off
  platform::VideoInterrupt(r);
}

void ShowCursor() {
  platform::Regs r;
  r.ax = 0x0100;
  r.cx = 0x0607;
  platform::VideoInterrupt(r);
}

void PlaceCursor(uint8_t col, uint8_t row) {
  platform::Regs r;
  r.ax = 0x0200;
  r.bx = 0;  // display page 0
  r.dx = static_cast<uint16_t>(((row - 1) & 0xFF) << 8 | ((col - 1) & 0xFF));
  platform::VideoInterrupt(r);
}

}  // namespace doorkit
