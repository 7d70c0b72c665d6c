// The console window over video memory: what the sysop sees after each kind of
// output, and where the BIOS cursor ends up.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/hardware.h"
#include "support/test_machine.h"

namespace {

using namespace platform;

class ConsoleTest : public ::testing::Test {
 protected:
  explicit ConsoleTest(MachineConfig config = {}) : pc(std::move(config)) { ConsoleInit(); }

  // Fills the whole screen with one glyph and attribute, so that any cell the
  // console touches by mistake shows.
  void FillScreen(char ch, uint8_t attr) {
    for (int row = 1; row <= ScreenRowCount(); ++row)
      for (int col = 1; col <= 80; ++col)
        VideoStore(ConsoleSegment(), static_cast<uint16_t>(((row - 1) * 80 + col - 1) * 2),
                   static_cast<uint16_t>(static_cast<uint8_t>(ch) | attr << 8));
  }

  // Screen position of the BIOS cursor, from 1.
  int CursorCol() const { return pc.machine.video.cursorCol + 1; }
  int CursorRow() const { return pc.machine.video.cursorRow + 1; }

  testsupport::TestMachine pc;
};

TEST_F(ConsoleTest, InitGivesTheWholeScreenAndLightGreyButLeavesTheCursor) {
  pc.machine.video.cursorRow = 9;
  pc.machine.video.cursorCol = 4;
  Window(10, 5, 20, 8);
  SetTextAttr(0x4E);
  ConsoleInit();
  EXPECT_EQ(WindowLeft(), 1);
  EXPECT_EQ(WindowTop(), 1);
  EXPECT_EQ(WindowRight(), 80);
  EXPECT_EQ(WindowBottom(), 25);
  EXPECT_EQ(TextAttr(), 0x07);
  // Window() above moved it to (10, 5); start-up reads that place as it is.
  EXPECT_EQ(WhereX(), 10);
  EXPECT_EQ(WhereY(), 5);
}

TEST_F(ConsoleTest, WindowIsTakenOnlyWhenItLiesOnTheScreen) {
  struct Row {
    const char* name;
    int x1, y1, x2, y2;
    bool taken;
  };
  const Row rows[] = {
      {"whole screen", 1, 1, 80, 25, true},
      {"below a status bar", 1, 3, 80, 25, true},
      {"one cell", 40, 12, 40, 12, true},
      {"left edge 0", 0, 1, 80, 25, false},
      {"right edge 81", 1, 1, 81, 25, false},
      {"top row 0", 1, 0, 80, 25, false},
      {"bottom past the screen", 1, 1, 80, 26, false},
      {"left past right", 30, 1, 20, 25, false},
      {"top below bottom", 1, 10, 80, 9, false},
      {"negative", -5, -5, 10, 10, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ConsoleInit();
    Window(5, 6, 70, 20);
    GotoXY(3, 4);
    Window(r.x1, r.y1, r.x2, r.y2);
    if (r.taken) {
      EXPECT_EQ(WindowLeft(), r.x1);
      EXPECT_EQ(WindowTop(), r.y1);
      EXPECT_EQ(WindowRight(), r.x2);
      EXPECT_EQ(WindowBottom(), r.y2);
      EXPECT_EQ(CursorCol(), r.x1);
      EXPECT_EQ(CursorRow(), r.y1);
    } else {
      EXPECT_EQ(WindowLeft(), 5);
      EXPECT_EQ(WindowTop(), 6);
      EXPECT_EQ(WindowRight(), 70);
      EXPECT_EQ(WindowBottom(), 20);
      EXPECT_EQ(CursorCol(), 7);
      EXPECT_EQ(CursorRow(), 9);
    }
  }
}

class TallConsoleTest : public ConsoleTest {
 protected:
  TallConsoleTest() : ConsoleTest(Config()) {}
  static MachineConfig Config() {
    MachineConfig c;
    c.rows = 50;
    return c;
  }
};

TEST_F(TallConsoleTest, RowsFollowTheMachine) {
  EXPECT_EQ(ScreenRowCount(), 50);
  EXPECT_EQ(WindowBottom(), 50);
  Window(1, 3, 80, 50);
  EXPECT_EQ(WindowBottom(), 50);
  Window(1, 1, 80, 51);
  EXPECT_EQ(WindowTop(), 3);
}

TEST_F(ConsoleTest, GotoXYCountsInTheWindowAndIgnoresPlacesOutsideIt) {
  struct Row {
    const char* name;
    int x, y;
    bool moves;
    int screenCol, screenRow;
  };
  // Window columns 11..30, rows 5..10: 20 by 6.
  const Row rows[] = {
      {"top-left", 1, 1, true, 11, 5},
      {"bottom-right", 20, 6, true, 30, 10},
      {"middle", 7, 3, true, 17, 7},
      {"column 0", 0, 3, false, 0, 0},
      {"row 0", 3, 0, false, 0, 0},
      {"past the right edge", 21, 1, false, 0, 0},
      {"below the last row", 1, 7, false, 0, 0},
      {"negative", -1, -1, false, 0, 0},
      {"far out", 300, 300, false, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Window(11, 5, 30, 10);
    GotoXY(4, 2);
    GotoXY(r.x, r.y);
    if (r.moves) {
      EXPECT_EQ(CursorCol(), r.screenCol);
      EXPECT_EQ(CursorRow(), r.screenRow);
      EXPECT_EQ(WhereX(), r.x);
      EXPECT_EQ(WhereY(), r.y);
    } else {
      EXPECT_EQ(WhereX(), 4);
      EXPECT_EQ(WhereY(), 2);
    }
  }
}

TEST_F(ConsoleTest, WhereReadsTheBiosCursor) {
  Window(1, 3, 80, 25);
  pc.machine.video.cursorRow = 9;  // screen row 10
  pc.machine.video.cursorCol = 19;
  EXPECT_EQ(WhereX(), 20);
  EXPECT_EQ(WhereY(), 8);
  ConsoleWrite('Q');
  EXPECT_EQ(pc.Char(10, 20), 'Q');
}

TEST_F(ConsoleTest, GlyphsTakeTheCurrentAttributeAndAdvance) {
  SetTextAttr(0x1E);
  GotoXY(5, 2);
  ConsoleWrite(std::string_view("Hi\xFE"));
  EXPECT_EQ(pc.ScreenRow(2).substr(4, 3), "Hi\xFE");
  for (int col = 5; col <= 7; ++col) EXPECT_EQ(pc.Attr(2, col), 0x1E) << "column " << col;
  EXPECT_EQ(WhereX(), 8);
  EXPECT_EQ(WhereY(), 2);
  // Bytes that are not BEL, BS, CR or LF are glyphs too, NUL and ESC included.
  ConsoleWrite('\0');
  ConsoleWrite('\x1B');
  EXPECT_EQ(pc.Char(2, 8), '\0');
  EXPECT_EQ(pc.Char(2, 9), '\x1B');
  EXPECT_EQ(WhereX(), 10);
}

TEST_F(ConsoleTest, TheLastColumnWrapsAtOnceToTheWindowsNextRow) {
  FillScreen('.', 0x07);
  Window(11, 5, 20, 8);
  ConsoleWrite(std::string_view("0123456789"));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 2);
  ConsoleWrite('X');
  EXPECT_EQ(pc.ScreenRow(5), std::string(10, '.') + "0123456789" + std::string(60, '.'));
  EXPECT_EQ(pc.Char(6, 11), 'X');
  EXPECT_EQ(pc.Char(6, 21), '.');
}

TEST_F(ConsoleTest, AWholeScreenRowOfTextEndsAtColumnOneOfTheNextRow) {
  GotoXY(1, 4);
  ConsoleWrite(std::string(80, 'w'));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 5);
}

TEST_F(ConsoleTest, ControlBytesMoveTheCursorWithinTheWindow) {
  struct Row {
    const char* name;
    char byte;
    int fromX, fromY;
    int toX, toY;
    uint64_t bells;
  };
  // Window columns 11..30, rows 5..10.
  const Row rows[] = {
      {"BS in the middle", 8, 5, 3, 4, 3, 0},
      {"BS at the left edge", 8, 1, 3, 1, 3, 0},
      {"CR", 13, 12, 4, 1, 4, 0},
      {"CR at the left edge", 13, 1, 4, 1, 4, 0},
      {"LF keeps the column", 10, 7, 2, 7, 3, 0},
      {"BEL rings in place", 7, 9, 6, 9, 6, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ConsoleInit();
    FillScreen('.', 0x07);
    Window(11, 5, 30, 10);
    const uint64_t bellsBefore = pc.machine.video.bells;
    GotoXY(r.fromX, r.fromY);
    ConsoleWrite(r.byte);
    EXPECT_EQ(WhereX(), r.toX);
    EXPECT_EQ(WhereY(), r.toY);
    EXPECT_EQ(pc.machine.video.bells - bellsBefore, r.bells);
    // None of them leaves a glyph or erases one.
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(pc.ScreenRow(row), std::string(80, '.')) << "row " << row;
  }
}

TEST_F(ConsoleTest, WriteLnEndsTheLineAtTheWindowsFirstColumn) {
  Window(11, 5, 30, 10);
  GotoXY(3, 2);
  ConsoleWriteLn("ab");
  EXPECT_EQ(pc.ScreenRow(6).substr(12, 2), "ab");
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 3);
}

// The kit keeps its status bar on rows 1 and 2 and scrolls the window below it.
TEST_F(ConsoleTest, ScrollingMovesOnlyTheWindowsCells) {
  FillScreen('S', 0x70);
  SetTextAttr(0x07);
  Window(1, 3, 80, 25);
  ClrScr();
  for (int row = 1; row <= 23; ++row) {
    GotoXY(1, row);
    ConsoleWrite(static_cast<char>('A' + row - 1));
  }
  SetTextAttr(0x1F);
  GotoXY(5, 23);
  ConsoleWrite('\n');
  EXPECT_EQ(WhereX(), 5);
  EXPECT_EQ(WhereY(), 23);
  EXPECT_EQ(pc.ScreenRow(1), std::string(80, 'S'));
  EXPECT_EQ(pc.ScreenRow(2), std::string(80, 'S'));
  EXPECT_EQ(pc.Attr(2, 1), 0x70);
  EXPECT_EQ(pc.Char(3, 1), 'B');   // row A left the window
  EXPECT_EQ(pc.Char(24, 1), 'W');  // the last written row moved up one
  EXPECT_EQ(pc.Attr(24, 1), 0x07);
  EXPECT_EQ(pc.ScreenRow(25), std::string(80, ' '));
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(pc.Attr(25, col), 0x1F) << "column " << col;
}

TEST_F(ConsoleTest, ScrollingANarrowWindowLeavesTheCellsBesideIt) {
  FillScreen('#', 0x07);
  Window(11, 5, 20, 8);
  ClrScr();
  ConsoleWrite(std::string_view("row1\r\nrow2\r\nrow3\r\nrow4"));
  // Filling the window's last cell wraps, and the wrap at the last row scrolls.
  ConsoleWrite(std::string_view("......"));
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 4);
  const std::string side(10, '#'), rest(60, '#');
  EXPECT_EQ(pc.ScreenRow(4), std::string(80, '#'));
  EXPECT_EQ(pc.ScreenRow(5), side + "row2      " + rest);
  EXPECT_EQ(pc.ScreenRow(6), side + "row3      " + rest);
  EXPECT_EQ(pc.ScreenRow(7), side + "row4......" + rest);
  EXPECT_EQ(pc.ScreenRow(8), side + "          " + rest);
  EXPECT_EQ(pc.ScreenRow(9), std::string(80, '#'));
}

TEST_F(ConsoleTest, ClrScrBlanksTheWindowInTheCurrentAttribute) {
  FillScreen('#', 0x07);
  Window(11, 5, 20, 8);
  GotoXY(4, 3);
  SetTextAttr(0x1E);
  ClrScr();
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(WhereY(), 1);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = row >= 5 && row <= 8 && col >= 11 && col <= 20;
      ASSERT_EQ(pc.Char(row, col), inside ? ' ' : '#') << row << "," << col;
      ASSERT_EQ(pc.Attr(row, col), inside ? 0x1E : 0x07) << row << "," << col;
    }
  }
}

TEST_F(ConsoleTest, ClrEolBlanksFromTheCursorToTheWindowsRightEdge) {
  FillScreen('#', 0x07);
  Window(11, 5, 20, 8);
  GotoXY(4, 2);
  SetTextAttr(0x4F);
  ClrEol();
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(pc.ScreenRow(6), std::string(13, '#') + std::string(7, ' ') + std::string(60, '#'));
  EXPECT_EQ(pc.Attr(6, 13), 0x07);
  EXPECT_EQ(pc.Attr(6, 14), 0x4F);
  EXPECT_EQ(pc.Attr(6, 20), 0x4F);
  EXPECT_EQ(pc.Attr(6, 21), 0x07);
  EXPECT_EQ(pc.ScreenRow(5), std::string(80, '#'));
  EXPECT_EQ(pc.ScreenRow(7), std::string(80, '#'));
}

TEST_F(ConsoleTest, ColourSettersFollowThePcAttributeLayout) {
  enum class Op { Color, Background };
  struct Row {
    const char* name;
    uint8_t start;
    Op op;
    uint8_t value;
    uint8_t expected;
  };
  const Row rows[] = {
      {"foreground keeps the background", 0x17, Op::Color, 14, 0x1E},
      {"foreground clears blink", 0x9F, Op::Color, 4, 0x14},
      {"bright foreground", 0x07, Op::Color, 15, 0x0F},
      {"above 15 blinks with the low bits", 0x07, Op::Color, 17, 0x81},
      {"31 is blinking white", 0x20, Op::Color, 31, 0xAF},
      {"16 is blinking black", 0x07, Op::Color, 16, 0x80},
      {"background keeps foreground and blink", 0x8E, Op::Background, 1, 0x9E},
      {"background takes the low three bits", 0x07, Op::Background, 9, 0x17},
      {"background 15 is light grey, no blink", 0x07, Op::Background, 15, 0x77},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetTextAttr(r.start);
    if (r.op == Op::Color)
      TextColor(r.value);
    else
      TextBackground(r.value);
    EXPECT_EQ(TextAttr(), r.expected);
  }
}

// The BIOS cursor can be left above the window (the status bar rows); output
// must still land inside the window, not on the bar.
TEST_F(ConsoleTest, OutputFromACursorOutsideTheWindowStaysInTheWindow) {
  FillScreen('S', 0x70);
  Window(1, 3, 80, 25);
  pc.machine.video.cursorRow = 0;
  pc.machine.video.cursorCol = 9;
  ConsoleWrite('x');
  EXPECT_EQ(pc.ScreenRow(1), std::string(80, 'S'));
  EXPECT_EQ(pc.Char(3, 10), 'x');
  pc.machine.video.cursorRow = 1;
  ClrEol();
  EXPECT_EQ(pc.ScreenRow(2), std::string(80, 'S'));
}

// A stretch of text stored in one pass must leave what a VideoStore of each
// cell leaves: the same bytes around it too, and the same count of video
// stores, also where the stretch wraps within its segment or leaves video memory.
TEST_F(ConsoleTest, StoredTextLeavesWhatACellAtATimeLeaves) {
  struct Row {
    const char* name;
    uint16_t segment, offset;
    size_t length;
  };
  const Row rows[] = {
      {"a row of the colour page", 0xB800, 160 * 3 + 20, 40},
      {"across rows", 0xB800, 150, 200},
      {"the monochrome page", 0xB000, 0, 80},
      {"an odd offset", 0xB800, 101, 7},
      {"wraps at the end of the segment", 0xB800, 0xFFFC, 5},
      {"wraps from video memory to below it", 0xA100, 0xFFFC, 5},
      {"runs past the end of video memory", 0xBFF0, 0xFF00, 200},
      {"below video memory", 0x1000, 0x20, 30},
      {"a single cell", 0xB800, 0, 1},
      {"nothing", 0xB800, 10, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text;
    for (size_t i = 0; i < r.length; ++i) text.push_back(static_cast<char>(i * 7 + 1));
    // The segment's bytes, and 16 on either side of it.
    const uint32_t first = (uint32_t{r.segment} << 4) - 16;
    const uint32_t end = first + 0x10000 + 32;
    auto memory = [&] { return std::string(reinterpret_cast<const char*>(pc.machine.Linear(first)), end - first); };
    const std::string untouched = memory();

    uint64_t before = pc.machine.videoWrites;
    uint16_t offset = r.offset;
    for (char c : text) {
      VideoStore(r.segment, offset, static_cast<uint16_t>(0x5A00 | static_cast<uint8_t>(c)));
      offset = static_cast<uint16_t>(offset + 2);
    }
    const std::string cellAtATime = memory();
    const uint64_t cellAtATimeWrites = pc.machine.videoWrites - before;

    std::memcpy(pc.machine.Linear(first), untouched.data(), untouched.size());
    before = pc.machine.videoWrites;
    VideoStoreText(r.segment, r.offset, text, 0x5A);
    EXPECT_TRUE(memory() == cellAtATime) << "memory differs";
    EXPECT_EQ(cellAtATimeWrites, pc.machine.videoWrites - before);
    EXPECT_EQ(text.empty(), memory() == untouched);
  }
}

// Text written as one string leaves what the same bytes written one at a time
// leave: the cells, the cursor, the count of video stores and the bells, where
// a run meets the window's edge, a control byte, or starts outside the window.
TEST_F(ConsoleTest, AStringLeavesWhatItsBytesOneAtATimeLeave) {
  struct Row {
    const char* name;
    int x1, y1, x2, y2;  // the window
    int cursorCol, cursorRow;  // BIOS cursor, screen positions from 1
    std::string text;
  };
  const Row rows[] = {
      {"a short run", 1, 1, 80, 25, 5, 2, "hello"},
      {"to the last column and wrap", 11, 5, 20, 8, 11, 5, "0123456789X"},
      {"one short of the edge", 11, 5, 20, 8, 11, 5, "012345678"},
      {"from the last column", 1, 1, 80, 25, 80, 4, "ab"},
      {"controls among glyphs", 1, 1, 80, 25, 70, 3, "ab\r\ncd\bx\ay\n\nz"},
      {"scrolls at the bottom", 1, 3, 80, 25, 75, 25, std::string(30, 'q') + "\r\nend"},
      {"a narrow window, many rows", 30, 10, 33, 12, 30, 10, "abcdefghijklmnopqrstuvwxyz"},
      {"cursor outside the window", 1, 3, 80, 25, 10, 1, "out"},
      {"NUL and ESC are glyphs", 1, 1, 80, 25, 1, 1, std::string("a\0b\x1B", 4)},
      {"nothing", 1, 1, 80, 25, 3, 3, ""},
  };
  const auto screen = [&] {
    std::string cells;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const uint16_t cell = VideoLoad(ConsoleSegment(), static_cast<uint16_t>(((row - 1) * 80 + col - 1) * 2));
        cells.push_back(static_cast<char>(cell & 0xFF));
        cells.push_back(static_cast<char>(cell >> 8));
      }
    return cells + "@" + std::to_string(CursorCol()) + "," + std::to_string(CursorRow()) + " writes " +
           std::to_string(pc.machine.videoWrites) + " bells " + std::to_string(pc.machine.video.bells);
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string after[2];
    for (int oneAtATime = 0; oneAtATime < 2; ++oneAtATime) {
      ConsoleInit();
      FillScreen('.', 0x07);
      pc.machine.videoWrites = 0;
      pc.machine.video.bells = 0;
      Window(r.x1, r.y1, r.x2, r.y2);
      SetTextAttr(0x1E);
      pc.machine.video.cursorCol = static_cast<uint8_t>(r.cursorCol - 1);
      pc.machine.video.cursorRow = static_cast<uint8_t>(r.cursorRow - 1);
      if (oneAtATime) {
        for (char c : r.text) ConsoleWrite(c);
      } else {
        ConsoleWrite(std::string_view(r.text));
      }
      after[oneAtATime] = screen();
    }
    EXPECT_TRUE(after[0] == after[1]) << "as a string: " << after[0].substr(4000) << "\none at a time: "
                                      << after[1].substr(4000);
  }
}

class MonoConsoleTest : public ConsoleTest {
 protected:
  MonoConsoleTest() : ConsoleTest(Config()) {}
  static MachineConfig Config() {
    MachineConfig c;
    c.adapter = VideoAdapter::Mono;
    return c;
  }
};

TEST_F(MonoConsoleTest, Mode7WritesToB000) {
  ASSERT_EQ(pc.machine.video.mode, 7);
  EXPECT_EQ(ConsoleSegment(), 0xB000);
  const std::string colourBefore = pc.ScreenRowAt(0xB800, 1);
  ConsoleWrite(std::string_view("mono"));
  EXPECT_EQ(pc.ScreenRowAt(0xB000, 1).substr(0, 4), "mono");
  EXPECT_EQ(pc.ScreenRowAt(0xB800, 1), colourBefore);
}

}  // namespace
