// The bottom of the output pipeline: bytes to the caller's port and the capture
// file, raw text through the local ANSI emulator, erasing, the kit's own store
// of coded text into video memory, the pause prompt and the hardware cursor.
#include "doorkit/output.h"

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/status.h"
#include "doorkit/ansi.h"
#include "doorkit/caller_port.h"
#include "doorkit/colour_codes.h"
#include "doorkit/get_key.h"
#include "doorkit/globals.h"
#include "doorkit/online_time.h"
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

// After a wait for room that did not end with an empty ring, the visit ends
// when the caller has gone (the port's abort check saw the carrier fall), when
// nothing at all left the port for the whole wait, or when the caller's time
// ran out meanwhile: no wait of the output outlasts a hang-up or the limit.
void EndVisitIfTheWaitFailed(uint16_t freeBefore) {
  const uint16_t outcome = comm::CommStatus % comm::status::kReported;
  if (outcome == comm::status::kOk) return;
  if (outcome == comm::status::kAborted) EndForLostCarrier();
  if (outcome == comm::status::kTimeout && comm::ComOutputFree(ComPort) == freeBefore) EndForStalledPort();
  if (TimeLeft() <= 0) EndAtALimit();
}

// A string as the system's 255-byte strings hold it, without a copy.
std::string_view Short(std::string_view s) { return s.substr(0, s.size() < 255 ? s.size() : 255); }

// The port is asked for its room once for a run of bytes that fits: bytes are
// only added here, so room seen once stays at least that, less what was put
// since. Only where that would not cover a byte is the port asked again, and
// drained when it is too full, exactly where a check before every byte would.
void SendToPort(std::string_view s) {
  uint16_t room = 0;  // at least this much is free in the transmit ring
  for (char c : s) {
    // An expanded BS is checked once for its three bytes and needs room for all
    // of them: with one or two places left its last BS would be lost and the
    // caller's cursor would end a column off.
    const uint16_t needed = c == kBackspace ? 3 : 1;
    if (room < needed) {
      room = comm::ComOutputFree(ComPort);
      if (room < needed) {
        comm::ComDrainOutput(ComPort, kDrainTicks);
        EndVisitIfTheWaitFailed(room);
        room = needed;  // the bytes go in whether the drain emptied the ring or not
      }
    }
    room = static_cast<uint16_t>(room - needed);
    if (c == kBackspace) {
      PutByte(kBackspace);
      PutByte(' ');
      PutByte(kBackspace);
    } else {
      PutByte(c);
    }
  }
}

}  // namespace

void ResetOutputState() {
  LastBackground = kNoBackground;
  VisibleCount = 0;
  RemoteRecord = nullptr;
}

void SendRemote(std::string_view text) {
  const std::string_view s = Short(text);
  if (!LocalOnly()) SendToPort(s);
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
  const std::string_view p = Short(text);
  SendRemote(p);
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    switch (c) {
      case '\n':
        ++i;
        break;
      case '\r':
        ++LocalY;
        LocalX = 1;
        ++i;
        break;
      case kBackspace:
        // At column 1 the cursor stays: the cell there is blanked, nothing is
        // stored left of the screen.
        if (LocalX > 1) --LocalX;
        StoreLocal(' ');
        ++i;
        break;
      default: {
        // Plain characters up to the end of the row go to video memory in one
        // store, one cell each; from a row below the window, one at a time.
        size_t run = 1;
        if (LocalY <= ScreenRows && LocalX <= kScreenColumns) {
          const size_t rowLeft = static_cast<size_t>(kScreenColumns - LocalX + 1);
          while (run < rowLeft && i + run < p.size() && p[i + run] != '\n' &&
                 p[i + run] != '\r' && p[i + run] != kBackspace) {
            ++run;
          }
        }
        screen::FastWrite(p.substr(i, run), LocalY, LocalX, platform::TextAttr());
        LocalX = static_cast<uint8_t>(LocalX + run);
        i += run;
        break;
      }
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
