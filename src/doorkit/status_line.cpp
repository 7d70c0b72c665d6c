// The status bar on rows 1 and 2 of the local screen. It is stored straight into
// the colour text segment, so it never moves the cursor and no scroll touches it.
#include "doorkit/status_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "doorkit/globals.h"
#include "doorkit/online_time.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/heap.h"

namespace doorkit {

namespace {

constexpr uint16_t kColourTextSegment = 0xB800;
constexpr int kPadLimit = 50;
const std::string kFortyNineBlanks(49, ' ');
const std::string kBlankRow(80, ' ');

uint8_t BarFg() { return NodeConfigRecord.GetByte(cfg::StatusFg); }
uint8_t BarBg() { return NodeConfigRecord.GetByte(cfg::StatusBg); }

void BarWrite(uint8_t x, uint8_t y, std::string_view text) {
  StatusWrite(x, y, text, BarFg(), BarBg());
}

// A Double total as a whole number, rounded half away from zero. Whatever the
// drop file holds (huge, infinite, not a number) gives some bounded text.
std::string WholeNumber(double d) {
  double r = std::round(d);
  if (r == 0) r = 0;  // no "-0"
  const int n = std::snprintf(nullptr, 0, "%.0f", r);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, "%.0f", r);
  return text;
}

std::string TransferText(const FieldDef& total, const FieldDef& count) {
  return WholeNumber(DropFileRecord.GetDouble(total)) + "(" +
         NumStr(DropFileRecord.GetLong(count)) + ")";
}

std::string FlagsText() {
  const auto letter = [](bool on, char upper) {
    return on ? upper : static_cast<char>(upper - 'A' + 'a');
  };
  std::string flags = "Flags:[";
  flags += letter(Emulation == "ANS", 'A');
  flags += letter(DropFileRecord.GetBool(drop::FlagS), 'S');
  flags += letter(DropFileRecord.GetBool(drop::FlagC), 'C');
  flags += letter(CaptureOn(), 'Q');
  flags += letter(DropFileRecord.GetBool(drop::FlagF), 'F');
  return flags + "-]";
}

std::string MemoryText() {
  const auto thousands = static_cast<int32_t>(platform::HeapFreeBytes() / 1000.0);
  return PadLeft(NumStr(thousands) + "kb", 5);
}

}  // namespace

void StatusWrite(uint8_t x, uint8_t y, std::string_view text, uint8_t fg, uint8_t bg) {
  const auto attr = static_cast<uint8_t>(fg + 16 * bg);
  for (size_t i = 1; i <= text.size(); ++i) {
    const auto offset = static_cast<uint16_t>((y - 1) * 160 + (x + static_cast<int>(i) - 2) * 2);
    platform::VideoStore(kColourTextSegment, offset,
                         static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(text[i - 1])));
  }
}

std::string PadRight(std::string_view s, int w) {
  if (w > kPadLimit) w = kPadLimit;
  if (w <= 0) return {};
  return (std::string(s) + kFortyNineBlanks).substr(0, static_cast<size_t>(w));
}

std::string PadLeft(std::string_view s, int w) {
  if (w > kPadLimit) w = kPadLimit;
  if (w <= 0) return {};
  std::string padded = kFortyNineBlanks;
  int pos = w - static_cast<int>(s.size()) + 1;
  if (pos < 1) pos = 1;
  // A position past the blanks appends (an empty s at width 50 lands there).
  const size_t at = std::min(static_cast<size_t>(pos - 1), padded.size());
  padded.insert(at, s);
  return padded.substr(0, static_cast<size_t>(w));
}

void UpdateStatusLine(uint8_t mode) {
  const std::string userName = DropFileRecord.GetString(drop::UserName);
  if (mode == 1 || mode == 2) {
    const bool alert = DropFileRecord.GetBool(drop::ChatRequested);
    const auto nameFg = alert ? static_cast<uint8_t>(NodeConfigRecord.GetByte(cfg::AlertFg) + 128)
                              : BarFg();
    StatusWrite(1, 1, PadRight(userName, 28), nameFg, BarBg());
    BarWrite(1, 2, PadRight(DropFileRecord.GetString(drop::UserInfo), 28));
  }
  if (mode == 1 || (mode == 3 && !userName.empty())) {
    BarWrite(43, 1, "Left: " + PadRight(NumStr(TimeLeft() / 60), 11));
  }
  if (mode == 1 || mode == 5) BarWrite(61, 1, FlagsText());
  if (mode == 6) {
    StatusWrite(1, 1, kBlankRow, 0, 0);
    StatusWrite(1, 2, kBlankRow, 0, 0);
  }
  if (mode == 4) {
    BarWrite(1, 1, kBlankRow);
    BarWrite(1, 2, kBlankRow);
  }
  if (mode == 1) {
    BarWrite(30, 1,
             "SecLvl:[" + PadRight(NumStr(DropFileRecord.GetByte(drop::SecurityLevel)), 3) + "]");
    BarWrite(43, 2, "UL:" + PadRight(TransferText(drop::UploadTotal, drop::UploadCount), 16));
    BarWrite(62, 2, "DL:" + PadRight(TransferText(drop::DownloadTotal, drop::DownloadCount), 16));
    BarWrite(30, 2,
             "CnfAxs:[" + PadRight(UpStr(DropFileRecord.GetString(drop::ConfAccess)), 3) + "]");
  }
  if (mode == 1 || mode == 3) BarWrite(76, 1, MemoryText());
}

void SetScrollWindow() {
  const int x = platform::WhereX();
  const int y = platform::WhereY();
  platform::Window(1, StatusBarOn() ? 3 : 1, 80, ScreenRows);
  platform::GotoXY(x, y);
}

}  // namespace doorkit
