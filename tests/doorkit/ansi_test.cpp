// The local ANSI emulator: the cursor, cells and colours of the local console
// after raw output.
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "doorkit/ansi.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "support/kit_fixture.h"

namespace {

class AnsiTest : public testsupport::KitFixture {
 protected:
  static void Feed(const std::string& s) {
    for (char c : s) doorkit::AnsiFeed(c);
  }
  // The console cursor in window coordinates.
  static std::pair<int, int> Cursor() { return {platform::WhereX(), platform::WhereY()}; }
};

TEST_F(AnsiTest, StateMovesOnEscapeBracketParametersAndFinals) {
  struct Row {
    const char* name;
    std::string bytes;
    uint8_t state;
    std::string params;
  };
  const Row rows[] = {
      {"ground text", "ab", 0, ""},
      {"after ESC", "\x1b", 1, ""},
      {"in a sequence", "\x1b[", 2, ""},
      {"gathering parameters", "\x1b[12;3", 2, "12;3"},
      {"a final ends it", "\x1b[12m", 0, ""},
      {"a stray byte abandons it", "\x1b[1?", 0, ""},
      {"ESC then not a bracket", "\x1b(", 0, ""},
      {"parameters keep ten characters", "\x1b[1;2;3;4;5;6", 2, "1;2;3;4;5;"},
      {"FF stays in ground", "\x0c", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    Feed(row.bytes);
    EXPECT_EQ(row.state, doorkit::AnsiState);
    EXPECT_EQ(row.params, doorkit::AnsiParams);
  }
}

TEST_F(AnsiTest, NextParamTakesNumbersOffTheFront) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Row {
    std::string params;
    int32_t value;
    std::string rest;
  };
  const Row rows[] = {
      {"", 0, ""},          {"5", 5, ""},          {"12;34", 12, "34"},
      {";7", 0, "7"},       {"1;;2", 1, ";2"},     {"3;", 3, ""},
      // Ten digits that do not fit 32 bits read as the largest value.
      {"4294967297", kMax, ""}, {"2147483647", kMax, ""}, {"0000000009", 9, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("params \"" + row.params + "\"");
    doorkit::AnsiParams = row.params;
    EXPECT_EQ(row.value, doorkit::AnsiNextParam());
    EXPECT_EQ(row.rest, doorkit::AnsiParams);
  }
}

// Cursor moves on a whole-screen window: counts of 0 mean 1, the bounds are
// 25 rows and 80 columns, parameters use their low 8 bits.
TEST_F(AnsiTest, CursorMovesClampAndCountZeroAsOne) {
  struct Row {
    const char* name;
    std::string seq;
    int x, y;
  };
  const Row rows[] = {
      {"home", "\x1b[H", 1, 1},
      {"position", "\x1b[5;20H", 20, 5},
      {"position with f", "\x1b[6;21f", 21, 6},
      {"row only", "\x1b[7H", 1, 7},
      {"zeros", "\x1b[0;0H", 1, 1},
      {"position clamps", "\x1b[99;99H", 80, 25},
      {"low 8 bits", "\x1b[257;259H", 3, 1},
      {"up", "\x1b[3A", 10, 7},
      {"up zero moves one", "\x1b[0A", 10, 9},
      {"up past the top", "\x1b[20A", 10, 1},
      {"down", "\x1b[5B", 10, 15},
      {"down past the bottom", "\x1b[99B", 10, 25},
      {"right without count", "\x1b[C", 11, 10},
      {"right past the edge", "\x1b[99C", 80, 10},
      {"left", "\x1b[2D", 8, 10},
      {"left past the edge", "\x1b[99D", 1, 10},
      {"ten digits saturate", "\x1b[4294967297A", 10, 1},
      {"save, move, restore", "\x1b[s\x1b[3;3H\x1b[u", 10, 10},
      {"restore before any save", "\x1b[u", 10, 10},
      {"unknown final does nothing", "\x1b[5;5z", 10, 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    platform::GotoXY(10, 10);
    Feed(row.seq);
    EXPECT_EQ(std::make_pair(row.x, row.y), Cursor());
    EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(10));  // no sequence leaves a trace
  }
}

// With the status bar the window is rows 3..25 (23 rows), but the bounds stay
// 25 and 80, so a target below the window leaves the cursor where it was.
TEST_F(AnsiTest, MovesBelowTheWindowUnderTheStatusBarAreIgnored) {
  struct Row {
    const char* name;
    std::string seq;
    int x, y;
  };
  const Row rows[] = {
      {"last window row", "\x1b[23;1H", 1, 23},
      {"row 24", "\x1b[24;1H", 5, 20},
      {"row 25", "\x1b[25;1H", 5, 20},
      {"clamped down lands outside", "\x1b[10B", 5, 20},
      {"down within the window", "\x1b[3B", 5, 23},
      {"save and restore in window rows", "\x1b[s\x1b[H\x1b[u", 5, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({.statusBar = true});
    platform::GotoXY(5, 20);
    Feed(row.seq);
    EXPECT_EQ(std::make_pair(row.x, row.y), Cursor());
  }
}

TEST_F(AnsiTest, ColourSequencesChangeTheAttribute) {
  struct Row {
    const char* name;
    uint8_t before;
    std::string seq;
    uint8_t after;
  };
  const Row rows[] = {
      {"bright red", 0x07, "\x1b[1;31m", 0x0C},
      {"bright red keeps the background", 0x17, "\x1b[1;31m", 0x1C},
      {"bold then red in two sequences", 0x07, "\x1b[1m\x1b[31m", 0x0C},
      {"reset, bright blue on light grey", 0x4E, "\x1b[0;1;34;47m", 0x79},
      {"reverse light grey on black", 0x07, "\x1b[7m", 0x70},
      {"reverse bright white on blue", 0x1F, "\x1b[7m", 0x71},
      {"reverse keeps blink", 0x87, "\x1b[7m", 0xF0},
      {"brown background", 0x07, "\x1b[43m", 0x67},
      {"light grey background", 0x07, "\x1b[47m", 0x77},
      {"red background", 0x07, "\x1b[41m", 0x47},
      {"foregrounds in ANSI order", 0x0F, "\x1b[32m", 0x0A},
      {"cyan keeps bright and blink", 0x8F, "\x1b[36m", 0x8B},
      {"blue", 0x07, "\x1b[34m", 0x01},
      {"black", 0x07, "\x1b[30m", 0x00},
      {"blink", 0x07, "\x1b[5m", 0x87},
      {"reset", 0x9F, "\x1b[0m", 0x07},
      {"no parameters is not a reset", 0x1F, "\x1b[m", 0x1F},
      {"unknown numbers do nothing", 0x1F, "\x1b[2;8;39;48m", 0x1F},
      {"low 8 bits", 0x07, "\x1b[286m", 0x00},
      {"parameters past ten characters are lost", 0x07, "\x1b[1;2;3;4;5;31m", 0x8F},
      {"one to six: bright and blink", 0x07, "\x1b[1;2;3;4;5;6m", 0x8F},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    platform::SetTextAttr(row.before);
    Feed(row.seq);
    EXPECT_EQ(row.after, platform::TextAttr());
  }
}

TEST_F(AnsiTest, SequenceSplitAcrossRawWritesStillActs) {
  ASSERT_EQ(0, RunAsProgram([] {
    doorkit::WriteRaw("\x1b[");
    doorkit::WriteRaw("1;3");
    doorkit::WriteRaw("1mX");
  }));
  EXPECT_EQ('X', tm().Char(1, 1));
  EXPECT_EQ(0x0C, tm().Attr(1, 1));
}

TEST_F(AnsiTest, LocalMonoIgnoresColoursButNotMoves) {
  doorkit::NodeConfigRecord.SetBool(doorkit::cfg::LocalMono, true);
  platform::SetTextAttr(0x07);
  Feed("\x1b[1;31m\x1b[5;6HX\x1b[7m");
  EXPECT_EQ(0x07, platform::TextAttr());
  EXPECT_EQ('X', tm().Char(5, 6));
  EXPECT_EQ(0x07, tm().Attr(5, 6));
  EXPECT_EQ(std::make_pair(7, 5), Cursor());
}

TEST_F(AnsiTest, EraseDisplayOnlyWithTwo) {
  struct Row {
    const char* name;
    std::string seq;
    bool clears;
  };
  const Row rows[] = {
      {"2J", "\x1b[2J", true},   {"J", "\x1b[J", false},       {"0J", "\x1b[0J", false},
      {"1J", "\x1b[1J", false},  {"2;2J", "\x1b[2;2J", true},  {"0;2J", "\x1b[0;2J", true},
      {"FF", "\x0c", true},      {"65538J, low 16 bits", "\x1b[65538J", true},
  };
  for (bool statusBar : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (statusBar ? " with status bar" : ""));
      Start({.statusBar = statusBar});
      const int top = statusBar ? 3 : 1;
      platform::ConsoleWrite("first row");
      platform::GotoXY(30, 12);
      platform::ConsoleWrite("middle");
      doorkit::LocalX = 40;
      doorkit::LocalY = 14;
      Feed(row.seq);
      if (row.clears) {
        EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(top));
        EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(top + 11));
        EXPECT_EQ(std::make_pair(1, 1), Cursor());
        EXPECT_EQ(1, doorkit::LocalX);
        EXPECT_EQ(top, doorkit::LocalY);
      } else {
        EXPECT_EQ("first row", tm().ScreenRow(top).substr(0, 9));
        EXPECT_EQ("middle", tm().ScreenRow(top + 11).substr(29, 6));
        EXPECT_EQ(std::make_pair(36, 12), Cursor());
        EXPECT_EQ(40, doorkit::LocalX);
      }
    }
  }
}

TEST_F(AnsiTest, EraseLineClearsFromTheCursorInTheCurrentColour) {
  for (const std::string seq : {"\x1b[K", "\x1b[2K"}) {
    SCOPED_TRACE(seq.substr(1));
    Start({});
    platform::ConsoleWrite(std::string(80, 'x'));
    platform::GotoXY(5, 1);
    platform::SetTextAttr(0x1F);
    Feed(seq);
    EXPECT_EQ("xxxx" + std::string(76, ' '), tm().ScreenRow(1));
    EXPECT_EQ(0x07, tm().Attr(1, 4));
    EXPECT_EQ(0x1F, tm().Attr(1, 5));
    EXPECT_EQ(0x1F, tm().Attr(1, 80));
    EXPECT_EQ(std::make_pair(5, 1), Cursor());
  }
}

TEST_F(AnsiTest, BytesOutsideSequencesAreShown) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const Row rows[] = {
      {"question mark abandons the sequence", "\x1b[?7h", "7h"},
      {"ESC and the byte after it vanish", "a\x1b(Bc", "aBc"},
      {"ESC ESC drops both", "\x1b\x1bz", "z"},
      {"TAB, NUL and other controls are glyphs", std::string("\t\0\x1a", 3),
       std::string("\t\0\x1a", 3)},
      {"BS moves back over a glyph", "ab\bc", "ac"},
      {"BEL shows nothing", "a\x07z", "az"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    Feed(row.bytes);
    EXPECT_EQ(row.shown + std::string(80 - row.shown.size(), ' '), tm().ScreenRow(1));
  }
}

TEST_F(AnsiTest, BellRingsOnce) {
  const uint64_t before = tm().machine.video.bells;
  Feed("\x07");
  EXPECT_EQ(before + 1, tm().machine.video.bells);
}

TEST_F(AnsiTest, RawWriteTakesTheLocalCursorFromTheConsole) {
  Start({.statusBar = true});
  StartCapture();
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteRawLn("\x1b[5;10Hab"); }));
  EXPECT_EQ("\x1b[5;10Hab\r\n", StopCapture());
  EXPECT_EQ('a', tm().Char(7, 10));  // window row 5 is screen row 7
  EXPECT_EQ(1, doorkit::LocalX);
  EXPECT_EQ(8, doorkit::LocalY);
}

// Raw text fed as one string leaves what its bytes fed one at a time leave:
// cells and colours, cursor, the emulator's state and the bells, whether the
// text ends inside a sequence or not.
TEST_F(AnsiTest, AStringLeavesWhatItsBytesOneAtATimeLeave) {
  const std::string rows[] = {
      "plain text",
      "\x1b[1;31mred\x1b[0m grey \x1b[5;10Hthere",
      "a\x0c" "after the clear",
      "cut off in a sequence \x1b[1;3",
      "ESC at the very end \x1b",
      "ab\bc\x07\r\nnext row\x1b(Bz",
      std::string(200, 'w') + "\x1b[2J" + std::string(100, 'v'),
  };
  uint64_t bellsBefore = 0;
  const auto seen = [&] {
    std::string s;
    for (int row = 1; row <= 25; ++row) {
      s += tm().ScreenRow(row);
      for (int col = 1; col <= 80; ++col) s.push_back(static_cast<char>(tm().Attr(row, col)));
    }
    const auto [x, y] = Cursor();
    return s + "@" + std::to_string(x) + "," + std::to_string(y) + " state " +
           std::to_string(doorkit::AnsiState) + " params " + doorkit::AnsiParams + " attr " +
           std::to_string(platform::TextAttr()) + " bells " + std::to_string(tm().machine.video.bells - bellsBefore);
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    Start({});
    bellsBefore = tm().machine.video.bells;
    doorkit::AnsiFeed(std::string_view(text));
    const std::string asString = seen();
    Start({});
    bellsBefore = tm().machine.video.bells;
    Feed(text);
    const std::string oneAtATime = seen();
    EXPECT_TRUE(asString == oneAtATime) << asString.substr(4000) << "\n" << oneAtATime.substr(4000);
  }
}

}  // namespace
