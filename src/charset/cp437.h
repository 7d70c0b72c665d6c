// Code page 437, the PC's character set, as Unicode: the glyphs that video
// memory shows (the control range 0..31 and 127 included) and the way back for
// characters typed on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace charset {

// The glyph that a PC shows for `b` in text mode.
char32_t Cp437ToUnicode(uint8_t b);

// The CP437 byte whose glyph is `cp`; false when the code page has none.
bool UnicodeToCp437(char32_t cp, uint8_t& b);

// Appends the UTF-8 form of `cp` (a value above U+10FFFF or a surrogate gives U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Every byte of `text` as its glyph, in UTF-8.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace charset
