// The text console over video memory: a window (columns and rows from 1) in
// which the cursor counts, the current attribute, and character output with
// BEL, BS, CR, LF, wrap and scroll. Its cursor is the BIOS cursor.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Resets the console for the current machine: whole-screen window, attribute 07h.
void ConsoleInit();

int ScreenColumns();  // 80
int ScreenRowCount(); // 25, 43 or 50

// Window corners in screen coordinates (from 1). An invalid window is ignored.
// Setting it moves the cursor to the window's top-left corner.
void Window(int x1, int y1, int x2, int y2);
int WindowTop();     // screen row of the window's first row
int WindowBottom();  // screen row of the window's last row
int WindowLeft();
int WindowRight();

// Cursor within the window. A position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// The current text attribute: bits 0-3 foreground, 4-6 background, 7 blink.
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
// c in bits 0-3, blink cleared; a value above 15 stores its low four bits and sets blink.
void TextColor(uint8_t c);
// Low three bits of c in bits 4-6.
void TextBackground(uint8_t c);

void ClrScr();  // the window, with the current attribute; cursor to its top-left
void ClrEol();  // from the cursor to the window's right edge

// BEL rings, BS moves left within the window, CR to the window's first column,
// LF one row down (scrolling at the last row); any other byte is shown as its
// glyph and the cursor advances, wrapping at the right edge and scrolling.
void ConsoleWrite(char c);
void ConsoleWrite(std::string_view s);
void ConsoleWriteLn(std::string_view s);  // s, then CR LF

// The segment the console writes to: B000h in mode 7, else B800h.
uint16_t ConsoleSegment();

// Stores the characters of text with one attribute into consecutive cells from
// `offset` of `segment`: the same cells, and the same count of video stores, as
// a VideoStore of each cell, for the cost of one pass over the text.
void VideoStoreText(uint16_t segment, uint16_t offset, std::string_view text, uint8_t attr);

}  // namespace platform
