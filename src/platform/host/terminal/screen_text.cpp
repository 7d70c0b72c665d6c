#include "platform/host/terminal/screen_text.h"

#include "charset/cp437.h"
#include "platform/hw/pc_colours.h"

namespace host {

CellStyle StyleOf(uint8_t attr, bool mono) {
  CellStyle s;
  s.blink = (attr & 0x80) != 0;
  if (!mono) {
    s.fg = attr & 0x0F;
    s.bg = (attr >> 4) & 0x07;
    return s;
  }
  const uint8_t colours = attr & 0x77;
  if (colours == 0x00) {
    s.fg = 0;  // hidden
  } else if (colours == 0x70) {
    s.fg = 0;  // reverse video
    s.bg = 7;
  } else {
    s.fg = (attr & 0x08) ? 15 : 7;
    s.underline = (attr & 0x07) == 0x01;
  }
  return s;
}

namespace {

bool ShowsNothing(uint8_t ch, const CellStyle& s) {
  return (ch == 0x00 || ch == 0x20 || ch == 0xFF) && s.bg == 0 && !s.underline;
}

void AppendSgr(std::string& out, const CellStyle& s, bool sixteen) {
  out += "\033[0";
  const bool bright = s.fg >= 8;
  if (bright && sixteen) {
    out += ";" + std::to_string(90 + colour::AnsiOf(s.fg));
  } else {
    if (bright) out += ";1";
    out += ";" + std::to_string(30 + colour::AnsiOf(s.fg));
  }
  out += ";" + std::to_string(40 + colour::AnsiOf(s.bg));
  if (s.blink) out += ";5";
  if (s.underline) out += ";4";
  out += 'm';
}

}  // namespace

std::string ScreenToAnsiText(const uint8_t* cells, int rows, int columns, bool mono,
                             bool sixteen) {
  auto cellAt = [&](int r, int c) { return cells + 2 * (r * columns + c); };
  // Length of each row up to its last cell that shows anything.
  auto usedLength = [&](int r) {
    int len = columns;
    while (len > 0) {
      const uint8_t* cell = cellAt(r, len - 1);
      if (!ShowsNothing(cell[0], StyleOf(cell[1], mono))) break;
      --len;
    }
    return len;
  };
  int lastRow = rows - 1;
  while (lastRow >= 0 && usedLength(lastRow) == 0) --lastRow;

  std::string out;
  for (int r = 0; r <= lastRow; ++r) {
    const int len = usedLength(r);
    bool first = true;
    CellStyle current;
    for (int c = 0; c < len; ++c) {
      const uint8_t* cell = cellAt(r, c);
      const CellStyle s = StyleOf(cell[1], mono);
      if (first || !(s == current)) {
        AppendSgr(out, s, sixteen);
        current = s;
        first = false;
      }
      charset::AppendUtf8(out, charset::Cp437ToUnicode(cell[0]));
    }
    out += "\033[0m\r\n";
  }
  return out;
}

}  // namespace host
