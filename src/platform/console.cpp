// The text console: a window over video memory, the current attribute and
// character output. The cursor is the BIOS cursor of the current machine, so a
// move here is a move of the hardware cursor and the other way round.
#include "platform/console.h"

#include <cstring>

#include <algorithm>

#include "platform/hardware.h"
#include "platform/pc/machine.h"

namespace platform {

namespace {

constexpr int kColumns = 80;
// Rows beyond this do not exist on any adapter the machine emulates; the bound
// keeps a stray setting from reaching past the text page.
constexpr int kMaxRows = 50;
constexpr uint8_t kDefaultAttr = 0x07;
constexpr uint8_t kBlank = ' ';
// Video memory of the emulated adapters: B000h:0000 to BFFFh:000F.
constexpr uint32_t kVideoFirst = 0xB0000;
constexpr uint32_t kVideoLast = 0xBFFFF;

enum : char { kBell = 7, kBackspace = 8, kLineFeed = 10, kCarriageReturn = 13 };

// The window in screen coordinates, from 1.
struct ConsoleWindow {
  int left = 1, top = 1, right = kColumns, bottom = 25;
};

ConsoleWindow window;
uint8_t textAttr = kDefaultAttr;

uint16_t CellOffset(int screenRow, int screenCol) {
  return static_cast<uint16_t>(((screenRow - 1) * kColumns + (screenCol - 1)) * 2);
}

uint16_t Cell(uint8_t ch, uint8_t attr) { return static_cast<uint16_t>(ch | (attr << 8)); }

// Screen coordinates of the cursor, from 1.
int CursorScreenCol() { return TheMachine().video.cursorCol + 1; }
int CursorScreenRow() { return TheMachine().video.cursorRow + 1; }

void SetCursorScreen(int col, int row) {
  Machine& m = TheMachine();
  m.video.cursorCol = static_cast<uint8_t>(col - 1);
  m.video.cursorRow = static_cast<uint8_t>(row - 1);
}

// The BIOS cursor can be moved behind the console's back (interrupt 10h, or a
// window change of another module); output always starts from inside the window.
void BringCursorIntoWindow() {
  SetCursorScreen(std::clamp(CursorScreenCol(), window.left, window.right),
                  std::clamp(CursorScreenRow(), window.top, window.bottom));
}

// The cell at a screen position in the current machine's video memory. The
// text page lies whole inside its segment, so a stretch of cells from here
// within the page never wraps and can be written as one block.
uint8_t* CellAt(int screenRow, int screenCol) {
  return TheMachine().Linear((uint32_t{ConsoleSegment()} << 4) + CellOffset(screenRow, screenCol));
}

void FillRow(int screenRow, int fromCol, int toCol, uint8_t attr) {
  if (fromCol > toCol) return;
  uint8_t* cell = CellAt(screenRow, fromCol);
  for (int col = fromCol; col <= toCol; ++col, cell += 2) {
    cell[0] = kBlank;
    cell[1] = attr;
  }
  TheMachine().videoWrites += static_cast<uint64_t>(toCol - fromCol + 1);
}

// Only the window's cells move: whatever stands beside or above it (the status
// bar) stays where it is.
void ScrollWindowUp() {
  const int rowsMoving = window.bottom - window.top;
  const size_t rowBytes = static_cast<size_t>(window.right - window.left + 1) * 2;
  if (window.left == 1 && window.right == kColumns) {
    // Rows of the whole screen width follow one another in memory: one block.
    std::memmove(CellAt(window.top, 1), CellAt(window.top + 1, 1),
                 rowBytes * static_cast<size_t>(rowsMoving));
  } else {
    for (int row = window.top; row < window.bottom; ++row)
      std::memmove(CellAt(row, window.left), CellAt(row + 1, window.left), rowBytes);
  }
  TheMachine().videoWrites += static_cast<uint64_t>(rowsMoving);
  FillRow(window.bottom, window.left, window.right, textAttr);
}

void LineFeed() {
  if (CursorScreenRow() < window.bottom)
    SetCursorScreen(CursorScreenCol(), CursorScreenRow() + 1);
  else
    ScrollWindowUp();
}

}  // namespace

int ScreenColumns() { return kColumns; }

int ScreenRowCount() { return std::clamp(TheMachine().config().rows, 1, kMaxRows); }

void ConsoleInit() {
  // The cursor stays where the program found it: start-up reads it as the place
  // where the BBS left its output.
  window = ConsoleWindow{1, 1, kColumns, ScreenRowCount()};
  textAttr = kDefaultAttr;
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || x1 > x2 || x2 > kColumns) return;
  if (y1 < 1 || y1 > y2 || y2 > ScreenRowCount()) return;
  window = ConsoleWindow{x1, y1, x2, y2};
  SetCursorScreen(x1, y1);
}

int WindowTop() { return window.top; }
int WindowBottom() { return window.bottom; }
int WindowLeft() { return window.left; }
int WindowRight() { return window.right; }

void GotoXY(int x, int y) {
  const int col = window.left + x - 1;
  const int row = window.top + y - 1;
  if (x < 1 || y < 1 || col > window.right || row > window.bottom) return;
  SetCursorScreen(col, row);
}

int WhereX() { return CursorScreenCol() - window.left + 1; }
int WhereY() { return CursorScreenRow() - window.top + 1; }

uint8_t TextAttr() { return textAttr; }
void SetTextAttr(uint8_t attr) { textAttr = attr; }

void TextColor(uint8_t c) {
  const uint8_t blink = c > 15 ? 0x80 : 0x00;
  textAttr = static_cast<uint8_t>((textAttr & 0x70) | (c & 0x0F) | blink);
}

void TextBackground(uint8_t c) {
  textAttr = static_cast<uint8_t>((textAttr & 0x8F) | ((c & 0x07) << 4));
}

void ClrScr() {
  for (int row = window.top; row <= window.bottom; ++row)
    FillRow(row, window.left, window.right, textAttr);
  SetCursorScreen(window.left, window.top);
}

void ClrEol() {
  BringCursorIntoWindow();
  FillRow(CursorScreenRow(), CursorScreenCol(), window.right, textAttr);
}

void ConsoleWrite(char c) {
  BringCursorIntoWindow();
  switch (c) {
    case kBell:
      ++TheMachine().video.bells;
      return;
    case kBackspace:
      if (CursorScreenCol() > window.left) SetCursorScreen(CursorScreenCol() - 1, CursorScreenRow());
      return;
    case kCarriageReturn:
      SetCursorScreen(window.left, CursorScreenRow());
      return;
    case kLineFeed:
      LineFeed();
      return;
    default:
      break;
  }
  VideoStore(ConsoleSegment(), CellOffset(CursorScreenRow(), CursorScreenCol()),
             Cell(static_cast<uint8_t>(c), textAttr));
  // The wrap happens at once, as on the PC: a glyph in the window's last column
  // leaves the cursor at the start of the next row.
  if (CursorScreenCol() < window.right) {
    SetCursorScreen(CursorScreenCol() + 1, CursorScreenRow());
  } else {
    SetCursorScreen(window.left, CursorScreenRow());
    LineFeed();
  }
}

namespace {

bool IsConsoleControl(char c) {
  return c == kBell || c == kBackspace || c == kLineFeed || c == kCarriageReturn;
}

}  // namespace

// Glyphs that stay on the cursor's row before its last column go in as one
// stretch of cells; controls and the glyph that wraps go one at a time.
void ConsoleWrite(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    BringCursorIntoWindow();
    const int col = CursorScreenCol();
    const size_t room = static_cast<size_t>(window.right - col);
    size_t n = 0;
    while (n < room && i + n < s.size() && !IsConsoleControl(s[i + n])) ++n;
    if (n < 2) {  // a lone glyph (a key's echo) or a control: one at a time costs less
      ConsoleWrite(s[i++]);
      continue;
    }
    const int row = CursorScreenRow();
    VideoStoreText(ConsoleSegment(), CellOffset(row, col), s.substr(i, n), textAttr);
    SetCursorScreen(col + static_cast<int>(n), row);
    i += n;
  }
}

void ConsoleWriteLn(std::string_view s) {
  ConsoleWrite(s);
  ConsoleWrite(static_cast<char>(kCarriageReturn));
  ConsoleWrite(static_cast<char>(kLineFeed));
}

uint16_t ConsoleSegment() { return TheMachine().video.Segment(); }

void VideoStoreText(uint16_t segment, uint16_t offset, std::string_view text, uint8_t attr) {
  if (text.empty()) return;
  const uint32_t first = (uint32_t{segment} << 4) + offset;
  const uint32_t bytes = static_cast<uint32_t>(text.size()) * 2;
  // A stretch that would wrap within its segment or reach outside video memory
  // is rare enough to go a cell at a time, with VideoStore's own wrap and count.
  if (offset + bytes > 0x10000 || first < kVideoFirst || first + bytes - 1 > kVideoLast) {
    for (char c : text) {
      VideoStore(segment, offset, Cell(static_cast<uint8_t>(c), attr));
      offset = static_cast<uint16_t>(offset + 2);
    }
    return;
  }
  Machine& m = TheMachine();
  uint8_t* cell = m.Linear(first);
  for (char c : text) {
    cell[0] = static_cast<uint8_t>(c);
    cell[1] = attr;
    cell += 2;
  }
  m.videoWrites += text.size();
}

}  // namespace platform
