// The status bar as the sysop sees it: characters and attributes of rows 1 and
// 2 of the colour text segment.
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "doorkit/globals.h"
#include "doorkit/status_line.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "support/kit_fixture.h"

namespace {

using namespace doorkit;

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint8_t kBarAttr = 14 + 16 * 1;  // the fixture's yellow on blue

// An 80-column row of blanks with `fields` placed at their columns (from 1).
std::string Layout(const std::vector<std::pair<int, std::string>>& fields) {
  std::string row(80, ' ');
  for (const auto& [col, text] : fields) row.replace(col - 1, text.size(), text);
  return row;
}

class StatusLineTest : public testsupport::KitFixture {
 protected:
  std::string BarRow(int row) { return tm().ScreenRowAt(kColourSegment, row); }
  uint8_t BarAttr(int row, int col) {
    return tm().machine.Peek(kColourSegment, static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2 + 1));
  }
  void DrawWholeBar() {
    UpdateStatusLine(4);
    UpdateStatusLine(1);
  }
  // Both bar rows filled with '#' in attribute 0, so every store shows.
  void FillBarWithMarks() {
    StatusWrite(1, 1, std::string(80, '#'), 0, 0);
    StatusWrite(1, 2, std::string(80, '#'), 0, 0);
  }
};

TEST_F(StatusLineTest, WholeBarShowsTheCallerInBarColours) {
  DropFileRecord.SetString(drop::UserName, "Sysop Sam");
  DropFileRecord.SetString(drop::UserInfo, "From the north");
  DropFileRecord.SetByte(drop::SecurityLevel, 100);
  DropFileRecord.SetString(drop::ConfAccess, "xy");
  DropFileRecord.SetDouble(drop::UploadTotal, 12.0);
  DropFileRecord.SetLong(drop::UploadCount, 3);
  DropFileRecord.SetDouble(drop::DownloadTotal, 4500.25);
  DropFileRecord.SetLong(drop::DownloadCount, 41);
  DropFileRecord.SetBool(drop::FlagC, true);
  DropFileRecord.SetLong(drop::TimeLeftSecs, 1800);
  tm().machine.heap.freeBytes = 600000;
  const int cursorRow = tm().machine.video.cursorRow, cursorCol = tm().machine.video.cursorCol;

  DrawWholeBar();

  EXPECT_EQ(Layout({{1, "Sysop Sam"}, {30, "SecLvl:[100]"}, {43, "Left: 30"},
                    {61, "Flags:[AsCqf-]"}, {76, "600kb"}}),
            BarRow(1));
  EXPECT_EQ(Layout({{1, "From the north"}, {30, "CnfAxs:[XY ]"}, {43, "UL:12(3)"},
                    {62, "DL:4500(41)"}}),
            BarRow(2));
  for (int row = 1; row <= 2; ++row) {
    for (int col = 1; col <= 80; ++col) {
      SCOPED_TRACE("row " + std::to_string(row) + " col " + std::to_string(col));
      ASSERT_EQ(kBarAttr, BarAttr(row, col));
    }
  }
  // Drawn straight into video memory: the cursor has not moved.
  EXPECT_EQ(cursorRow, tm().machine.video.cursorRow);
  EXPECT_EQ(cursorCol, tm().machine.video.cursorCol);
}

// Each field of mode 1 for the values at the edges of its column range.
TEST_F(StatusLineTest, FieldsAreCutPaddedAndRounded) {
  struct Row {
    const char* name;
    std::function<void(testsupport::TestMachine&)> setup;
    int row, col;
    std::string shown;
  };
  const Row rows[] = {
      {"30-character name shows 28",
       [](auto&) { DropFileRecord.SetString(drop::UserName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"); },
       1, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ12 "},
      {"empty name is blanks",
       [](auto&) { DropFileRecord.SetString(drop::UserName, ""); }, 1, 1, std::string(29, ' ')},
      {"user info is cut to 28",
       [](auto&) { DropFileRecord.SetString(drop::UserInfo, std::string(40, 'i')); }, 2, 1,
       std::string(28, 'i') + " "},
      {"security level 255", [](auto&) { DropFileRecord.SetByte(drop::SecurityLevel, 255); }, 1,
       30, "SecLvl:[255] "},
      {"security level 5", [](auto&) { DropFileRecord.SetByte(drop::SecurityLevel, 5); }, 1, 30,
       "SecLvl:[5  ] "},
      {"conference access upper-cased, three shown",
       [](auto&) { DropFileRecord.SetString(drop::ConfAccess, "abcdef"); }, 2, 30,
       "CnfAxs:[ABC] "},
      {"upload total rounds up at .6",
       [](auto&) {
         DropFileRecord.SetDouble(drop::UploadTotal, 1234.6);
         DropFileRecord.SetLong(drop::UploadCount, 7);
       },
       2, 43, "UL:1235(7)         D"},
      {"a half rounds away from zero",
       [](auto&) {
         DropFileRecord.SetDouble(drop::UploadTotal, 2.5);
         DropFileRecord.SetDouble(drop::DownloadTotal, -2.5);
       },
       2, 43, "UL:3(0)            DL:-3(0)"},
      {"a negative total that rounds to zero has no sign",
       [](auto&) { DropFileRecord.SetDouble(drop::DownloadTotal, -0.4); }, 2, 62, "DL:0(0)"},
      {"negative count",
       [](auto&) { DropFileRecord.SetLong(drop::DownloadCount, -12); }, 2, 62, "DL:0(-12)  "},
      {"a long transfer text is cut to its field",
       [](auto&) {
         DropFileRecord.SetDouble(drop::DownloadTotal, 1e15);
         DropFileRecord.SetLong(drop::DownloadCount, 2000000000);
       },
       2, 62, "DL:1000000000000000"},
      {"totals no whole number can hold stay in their fields",
       [](auto&) {
         DropFileRecord.SetDouble(drop::UploadTotal, std::numeric_limits<double>::infinity());
         DropFileRecord.SetDouble(drop::DownloadTotal, 1e300);
       },
       2, 43, "UL:inf(0)          DL:1000000000000000"},
      {"119 seconds left is one minute",
       [](auto&) { DropFileRecord.SetLong(drop::TimeLeftSecs, 119); }, 1, 43,
       "Left: 1           "},
      {"-30 seconds is zero minutes",
       [](auto&) { DropFileRecord.SetLong(drop::TimeLeftSecs, -30); }, 1, 43, "Left: 0 "},
      {"-90 seconds is minus one", [](auto&) { DropFileRecord.SetLong(drop::TimeLeftSecs, -90); },
       1, 43, "Left: -1 "},
      {"560,000 free bytes", [](auto& m) { m.machine.heap.freeBytes = 560000; }, 1, 75,
       " 560kb"},
      {"9,999 free bytes", [](auto& m) { m.machine.heap.freeBytes = 9999; }, 1, 75, "   9kb"},
      {"flags all set, plain caller",
       [](auto&) {
         Emulation = "ASC";
         DropFileRecord.SetBool(drop::FlagS, true);
         DropFileRecord.SetBool(drop::FlagC, true);
         DropFileRecord.SetBool(drop::CaptureOn, true);
         DropFileRecord.SetBool(drop::FlagF, true);
       },
       1, 60, " Flags:[aSCQF-] "},
      {"flags all clear, ANSI caller", [](auto&) { Emulation = "ANS"; }, 1, 61,
       "Flags:[Ascqf-]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    row.setup(tm());
    DrawWholeBar();
    EXPECT_EQ(row.shown, BarRow(row.row).substr(row.col - 1, row.shown.size()));
  }
}

// Which columns each mode stores into; everything else keeps its marks.
TEST_F(StatusLineTest, EachModeDrawsOnlyItsFields) {
  using Ranges = std::vector<std::pair<int, int>>;
  struct Row {
    const char* name;
    uint8_t mode;
    bool emptyName;
    Ranges row1, row2;
  };
  const Ranges all = {{1, 80}};
  const Row rows[] = {
      {"1 everything but the gaps", 1, false,
       {{1, 28}, {30, 41}, {43, 59}, {61, 74}, {76, 80}}, {{1, 28}, {30, 41}, {43, 80}}},
      {"1 with an empty name still draws Left", 1, true,
       {{1, 28}, {30, 41}, {43, 59}, {61, 74}, {76, 80}}, {{1, 28}, {30, 41}, {43, 80}}},
      {"2 the name fields", 2, false, {{1, 28}}, {{1, 28}}},
      {"3 time and memory", 3, false, {{43, 59}, {76, 80}}, {}},
      {"3 memory only without a name", 3, true, {{76, 80}}, {}},
      {"5 flags", 5, false, {{61, 74}}, {}},
      {"0 nothing", 0, false, {}, {}},
      {"7 nothing", 7, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({});
    if (row.emptyName) DropFileRecord.SetString(drop::UserName, "");
    DrawWholeBar();
    const std::string full1 = BarRow(1), full2 = BarRow(2);
    FillBarWithMarks();
    UpdateStatusLine(row.mode);
    auto expected = [](const std::string& full, const Ranges& ranges) {
      std::string e(80, '#');
      for (auto [first, last] : ranges) e.replace(first - 1, last - first + 1, full.substr(first - 1, last - first + 1));
      return e;
    };
    EXPECT_EQ(expected(full1, row.row1), BarRow(1));
    EXPECT_EQ(expected(full2, row.row2), BarRow(2));
  }
}

TEST_F(StatusLineTest, BlankModesFillBothRows) {
  struct Row {
    uint8_t mode;
    uint8_t attr;
  };
  for (const Row& row : {Row{4, kBarAttr}, Row{6, 0}}) {
    SCOPED_TRACE("mode " + std::to_string(row.mode));
    Start({});
    FillBarWithMarks();
    UpdateStatusLine(row.mode);
    for (int r = 1; r <= 2; ++r) {
      EXPECT_EQ(std::string(80, ' '), BarRow(r));
      for (int col = 1; col <= 80; ++col) ASSERT_EQ(row.attr, BarAttr(r, col)) << r << "," << col;
    }
  }
}

TEST_F(StatusLineTest, ChatRequestBlinksTheNameInTheAlertColour) {
  DropFileRecord.SetBool(drop::ChatRequested, true);
  DrawWholeBar();
  for (int col = 1; col <= 28; ++col) ASSERT_EQ(156, BarAttr(1, col)) << col;
  EXPECT_EQ(kBarAttr, BarAttr(1, 29));
  EXPECT_EQ(kBarAttr, BarAttr(1, 30));
  for (int col = 1; col <= 28; ++col) ASSERT_EQ(kBarAttr, BarAttr(2, col)) << col;
}

TEST_F(StatusLineTest, BarColoursComeFromTheConfiguration) {
  NodeConfigRecord.SetByte(cfg::StatusFg, 0);
  NodeConfigRecord.SetByte(cfg::StatusBg, 7);
  UpdateStatusLine(4);
  EXPECT_EQ(0x70, BarAttr(1, 1));
  // fg + 16 * bg is taken modulo 256.
  NodeConfigRecord.SetByte(cfg::StatusFg, 0x1F);
  NodeConfigRecord.SetByte(cfg::StatusBg, 0x11);
  UpdateStatusLine(4);
  EXPECT_EQ(0x2F, BarAttr(2, 80));
}

TEST_F(StatusLineTest, OnceASecondRefreshFollowsTheClock) {
  DropFileRecord.SetLong(drop::TimeLeftSecs, 179);
  UpdateStatusLine(1);
  EXPECT_EQ("Left: 2 ", BarRow(1).substr(42, 8));
  clock().AdvanceTicks(182 * 6);  // 60 seconds
  UpdateStatusLine(3);
  EXPECT_EQ("Left: 1 ", BarRow(1).substr(42, 8));
}

TEST_F(StatusLineTest, BarGoesToTheColourSegmentOnAMonochromeAdapter) {
  testsupport::KitSetup setup;
  setup.machine.adapter = platform::VideoAdapter::Mono;
  Start(setup);
  ASSERT_EQ(0xB000, tm().machine.video.Segment());
  const std::string monoRow = tm().ScreenRowAt(0xB000, 1);
  DrawWholeBar();
  EXPECT_EQ("Test Caller", BarRow(1).substr(0, 11));
  EXPECT_EQ(monoRow, tm().ScreenRowAt(0xB000, 1));
}

TEST_F(StatusLineTest, PaddingCutsAndAligns) {
  struct Row {
    const char* name;
    std::string (*pad)(std::string_view, int);
    std::string s;
    int w;
    std::string result;
  };
  const Row rows[] = {
      {"right: short is filled", PadRight, "abc", 5, "abc  "},
      {"right: long is cut", PadRight, "abcdef", 3, "abc"},
      {"right: width 0", PadRight, "abc", 0, ""},
      {"right: width limited to 50", PadRight, std::string(60, 'x'), 60, std::string(50, 'x')},
      {"right: blanks run out at 49", PadRight, "a", 50, "a" + std::string(49, ' ')},
      {"left: short is right-aligned", PadLeft, "9kb", 5, "  9kb"},
      {"left: exact", PadLeft, "560kb", 5, "560kb"},
      {"left: long is cut to its first characters", PadLeft, "123456kb", 5, "12345"},
      {"left: empty", PadLeft, "", 3, "   "},
      {"left: width limited to 50", PadLeft, "a", 60, std::string(49, ' ') + "a"},
      // The insert position lies past the 49 blanks: s goes on the end.
      {"left: empty at width 50", PadLeft, "", 50, std::string(49, ' ')},
      {"left: empty past width 50", PadLeft, "", 80, std::string(49, ' ')},
      {"negative width", PadLeft, "abc", -4, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result, row.pad(row.s, row.w));
  }
}

TEST_F(StatusLineTest, ScrollWindowFollowsTheBarSwitch) {
  platform::GotoXY(5, 10);
  DropFileRecord.SetBool(drop::StatusBarOn, true);
  SetScrollWindow();
  EXPECT_EQ(3, platform::WindowTop());
  EXPECT_EQ(25, platform::WindowBottom());
  EXPECT_EQ(5, platform::WhereX());
  EXPECT_EQ(10, platform::WhereY());

  DropFileRecord.SetBool(drop::StatusBarOn, false);
  SetScrollWindow();
  EXPECT_EQ(1, platform::WindowTop());
  EXPECT_EQ(10, platform::WhereY());
}

}  // namespace
