// How a cell of PC text video memory looks, and the whole screen as text with
// SGR colours: what the sysop's terminal keeps once the door has ended.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The colours a cell is drawn in, as PC colours (fg 0..15, bg 0..7).
struct CellStyle {
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool blink = false;
  bool underline = false;
  bool operator==(const CellStyle&) const = default;
};

// `mono`: the monochrome adapter's meaning of the attribute (mode 7), where the
// colour bits only choose normal, bright, underlined, reverse or hidden.
CellStyle StyleOf(uint8_t attr, bool mono);

// `cells`: rows × columns pairs of (character, attribute) as in video memory.
// Each row becomes its CP437 glyphs in UTF-8 with SGR colour changes, trailing
// blanks left off; rows after the last one that shows anything are left out.
// `sixteen`: bright colours as SGR 90..97, else as bold.
std::string ScreenToAnsiText(const uint8_t* cells, int rows, int columns, bool mono,
                             bool sixteen);

}  // namespace host
