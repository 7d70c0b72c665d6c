// The bottom of the output pipeline: bytes to the caller's port and the capture
// file, raw text through the local ANSI emulator, erasing, the kit's own store
// of coded text into video memory, the pause prompt and the hardware cursor.
#include "doorkit/output.h"

#include <algorithm>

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

// The bytes s puts into the transmit ring: an expanded BS takes three places.
size_t BytesInTheRing(std::string_view s) {
  return s.size() + 2 * static_cast<size_t>(std::count(s.begin(), s.end(), kBackspace));
}

// Every byte of s into the ring, a BS as BS, space, BS. The operation table and
// the port stay as they are while bytes go in, so both are read once.
void PutAll(std::string_view s) {
  const auto putChar = comm::PortOps.ComPutChar;
  const comm::ComPort port = ComPort;
  for (char c : s) {
    if (c == kBackspace) {
      putChar(port, kBackspace);
      putChar(port, ' ');
      putChar(port, kBackspace);
    } else {
      putChar(port, static_cast<uint8_t>(c));
    }
  }
}

// Room seen once stays at least that, less what was put since: bytes are only
// added here. So the port is asked again only where that would not cover a
// byte, and drained when it is too full, exactly where a check before every
// byte would. `room` is what the port said before the first byte. Out of
// line: the common case, all of s fitting, then saves fewer registers.
[[gnu::noinline]] void PutAsRoomAllows(std::string_view s, uint16_t room) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // An expanded BS is checked once for its three bytes and needs room for all
    // of them: with one or two places left its last BS would be lost and the
    // caller's cursor would end a column off.
    const uint16_t needed = c == kBackspace ? 3 : 1;
    if (room < needed) {
      if (i > 0) room = comm::ComOutputFree(ComPort);
      if (room < needed) {
        comm::ComDrainOutput(ComPort, kDrainTicks);
        EndVisitIfTheWaitFailed(room);
        room = needed;  // the bytes go in whether the drain emptied the ring or not
      }
    }
    room = static_cast<uint16_t>(room - needed);
    PutAll(s.substr(i, 1));
  }
}

// The port is asked for its room once; when all of s fits, as it nearly always
// does, it goes in without another look.
void SendToPort(std::string_view s) {
  if (s.empty()) return;
  const uint16_t room = comm::ComOutputFree(ComPort);
  if (s.size() * 3 <= room || BytesInTheRing(s) <= room) {
    PutAll(s);
  } else {
    PutAsRoomAllows(s, room);
  }
}

bool MovesLocalCursor(char c) { return c == '\n' || c == '\r' || c == kBackspace; }

// How many characters from p[i] on go to video memory in one store: plain ones
// up to the end of the local cursor's row; from a place off the screen, one.
size_t StoreRun(std::string_view p, size_t i) {
  if (LocalY > ScreenRows || LocalX > kScreenColumns) return 1;
  const size_t limit = std::min(p.size() - i, static_cast<size_t>(kScreenColumns - LocalX + 1));
  size_t run = 1;
  while (run < limit && !MovesLocalCursor(p[i + run])) ++run;
  return run;
}

// Acts on what stands at p[i] locally: an LF nothing, a CR or a BS moves the
// local cursor (a BS blanks the cell it lands on), and a run of plain
// characters is stored at the cursor, which moves past it. Returns how many
// characters it took.
size_t StoreLocalItem(std::string_view p, size_t i) {
  switch (p[i]) {
    case '\n':
      return 1;
    case '\r':
      ++LocalY;
      LocalX = 1;
      return 1;
    case kBackspace:
      // At column 1 the cursor stays: the cell there is blanked, nothing is
      // stored left of the screen.
      if (LocalX > 1) --LocalX;
      StoreLocal(' ');
      return 1;
    default: {
      const size_t run = StoreRun(p, i);
      screen::FastWrite(p.substr(i, run), LocalY, LocalX, platform::TextAttr());
      LocalX = static_cast<uint8_t>(LocalX + run);
      return run;
    }
  }
}

// Past column 80 the cursor goes to the next row; past the last row it stays
// on that row and the window scrolls up.
void WrapAndScroll() {
  if (LocalX > kScreenColumns) {
    LocalX = 1;
    ++LocalY;
  }
  if (LocalY > ScreenRows) {
    LocalY = ScreenRows;
    ScrollWindowUp();
  }
}

// The capture file and the node tool's record are off on a caller's usual
// visit: out of line, their code does not weigh on every piece of output.
[[gnu::cold]] void WriteToCapture(std::string_view s) {
  platform::IoCheck(platform::Write(CaptureFile, s), "write", CaptureFile.name);
}

[[gnu::cold]] void AppendToRecord(std::string_view s) { RemoteRecord->append(s); }

}  // namespace

void ResetOutputState() {
  LastBackground = kNoBackground;
  VisibleCount = 0;
  RemoteRecord = nullptr;
}

void SendRemote(std::string_view text) {
  const std::string_view s = Short(text);
  if (!LocalOnly()) SendToPort(s);
  if (CaptureOn()) WriteToCapture(s);
  if (RemoteRecord != nullptr) AppendToRecord(s);
}

void WriteRaw(std::string_view text) {
  const std::string_view s = Short(text);
  SendRemote(s);
  AnsiFeed(s);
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
    i += StoreLocalItem(p, i);
    WrapAndScroll();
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
