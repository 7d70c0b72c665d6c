#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/terminal/screen_text.h"

namespace host {
namespace {

// A small text screen: cells of (character, attribute), blank grey on black.
struct Screen {
  Screen(int rows, int columns) : rows(rows), columns(columns), cells(2 * rows * columns) {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  void Put(int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
      cells[2 * (row * columns + col + i)] = static_cast<uint8_t>(text[i]);
      cells[2 * (row * columns + col + i) + 1] = attr;
    }
  }
  std::string Text(bool mono = false, bool sixteen = true) const {
    return ScreenToAnsiText(cells.data(), rows, columns, mono, sixteen);
  }
  int rows, columns;
  std::vector<uint8_t> cells;
};

TEST(ScreenText, StopsAtTheLastRowThatShowsSomething) {
  Screen s(6, 10);
  s.Put(0, 0, "Hi", 0x07);
  s.Put(2, 3, "x", 0x07);
  EXPECT_EQ(s.Text(), "\033[0;37;40mHi\033[0m\r\n"
                      "\033[0m\r\n"
                      "\033[0;37;40m   x\033[0m\r\n");
}

TEST(ScreenText, BlankScreenPrintsNothing) {
  Screen s(25, 80);
  EXPECT_EQ(s.Text(), "");
}

TEST(ScreenText, ColourBackgroundCountsAsShown) {
  // A blue bar of blanks is something the sysop sees; it is kept.
  Screen s(3, 4);
  s.Put(1, 0, "  ", 0x17);
  EXPECT_EQ(s.Text(), "\033[0m\r\n\033[0;37;44m  \033[0m\r\n");
}

TEST(ScreenText, AttributesBecomeSgrChangesOnlyWhereTheyChange) {
  Screen s(1, 8);
  // Yellow on red, blinking white on blue, then CP437 box glyphs in cyan.
  s.Put(0, 0, "ab", 0x4E);
  s.Put(0, 2, "c", 0x9F);
  s.Put(0, 3, "\xC4\xFE", 0x03);
  EXPECT_EQ(s.Text(), "\033[0;93;41mab\033[0;97;44;5mc\033[0;36;40m\u2500\u25A0\033[0m\r\n");
  // Without sixteen colours, bright is bold.
  EXPECT_EQ(s.Text(false, false),
            "\033[0;1;33;41mab\033[0;1;37;44;5mc\033[0;36;40m\u2500\u25A0\033[0m\r\n");
}

TEST(ScreenText, MonochromeAttributes) {
  const struct {
    const char* name;
    uint8_t attr;
    CellStyle expected;
  } kRows[] = {
      {"normal", 0x07, {7, 0, false, false}},
      {"bright", 0x0F, {15, 0, false, false}},
      {"underline", 0x01, {7, 0, false, true}},
      {"bright underline", 0x09, {15, 0, false, true}},
      {"reverse", 0x70, {0, 7, false, false}},
      {"hidden", 0x00, {0, 0, false, false}},
      {"blinking normal", 0x87, {7, 0, true, false}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StyleOf(row.attr, true), row.expected);
  }
  // A colour adapter keeps every bit's own meaning.
  EXPECT_EQ(StyleOf(0xF1, false), (CellStyle{1, 7, true, false}));
}

}  // namespace
}  // namespace host
