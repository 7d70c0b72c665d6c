// Coded text: what the caller receives (seen through the capture file), what
// the local screen shows, the local colours and the visible count.
#include <string>

#include <gtest/gtest.h>

#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "platform/console.h"
#include "screen/video.h"
#include "support/kit_fixture.h"

namespace {

using doorkit::kNoBackground;

class ColourCodeTest : public testsupport::KitFixture {
 protected:
  // Writes `text` as coded text and returns the bytes the caller was sent.
  std::string WriteCodedSent(const std::string& text) {
    StartCapture();
    EXPECT_EQ(0, RunAsProgram([&] { doorkit::WriteCoded(text); }));
    return StopCapture();
  }
  std::string RowText(int row, size_t n) { return tm().ScreenRow(row).substr(0, n); }
};

// The colour code rule: background first (only when it changed), then the
// foreground; the local attribute follows, and "LastBackground" remembers
// which background the caller has.
TEST_F(ColourCodeTest, ColourCodesSendSequencesAndSetLocalColours) {
  struct Row {
    const char* name;
    bool ansi;
    uint8_t attrBefore;
    std::string text;
    std::string sent;
    uint8_t attrAfter;
    char lastBackground;
  };
  const Row rows[] = {
      {"first code sends its background", true, 0x07, "@X07", "\x1b[0m\x1b[37m", 0x07, '0'},
      {"same background again is not sent", true, 0x07, "@X07@X07",
       "\x1b[0m\x1b[37m\x1b[37m", 0x07, '0'},
      {"bright white on blue", true, 0x07, "@X1F", "\x1b[0;34;44m\x1b[0;1m", 0x1F, ' '},
      {"after a bright foreground the background is sent again", true, 0x07, "@X1A@X17",
       "\x1b[0;34;44m\x1b[1;32m\x1b[0;34;44m\x1b[37m", 0x17, '1'},
      {"dark grey counts as bright", true, 0x07, "@X18@X17",
       "\x1b[0;34;44m\x1b[1;30m\x1b[0;34;44m\x1b[37m", 0x17, '1'},
      {"after a dark foreground the background is kept", true, 0x07, "@X14@X17",
       "\x1b[0;34;44m\x1b[31m\x1b[37m", 0x17, '1'},
      {"small x", true, 0x07, "@x07", "\x1b[0m\x1b[37m", 0x07, '0'},
      {"small foreground letter changes nothing", true, 0x1E, "@X0a", "\x1b[0m", 0x0E, '0'},
      {"background 9 is no background", true, 0x1E, "@X97", "\x1b[37m", 0x17, kNoBackground},
      {"every background reaches the caller", true, 0x07, "@X26@X36@X46@X56@X66@X76",
       "\x1b[0;34;42m\x1b[33m\x1b[0;34;46m\x1b[33m\x1b[0;34;41m\x1b[33m"
       "\x1b[0;34;45m\x1b[33m\x1b[0;34;43m\x1b[33m\x1b[0;34;47m\x1b[33m",
       0x76, '7'},
      {"every bright foreground", true, 0x07, "@X09@X0B@X0C@X0D@X0E",
       "\x1b[0m\x1b[1;34m\x1b[0m\x1b[1;36m\x1b[0m\x1b[1;31m\x1b[0m\x1b[1;35m\x1b[0m\x1b[1;33m",
       0x0E, ' '},
      {"dark foregrounds", true, 0x07, "@X00@X01@X02@X03@X05",
       "\x1b[0m\x1b[30m\x1b[34m\x1b[32m\x1b[36m\x1b[35m", 0x05, '0'},
      {"a foreground clears blink", true, 0x8F, "@X07", "\x1b[0m\x1b[37m", 0x07, '0'},
      {"plain text has no colours", false, 0x07, "@X1F", "", 0x07, kNoBackground},
      {"cut after the background", true, 0x07, "ab@X1", "ab\x1b[0;34;44m", 0x17, '1'},
      {"cut after the X", true, 0x07, "ab@X", "ab", 0x07, kNoBackground},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({.ansi = row.ansi});
    platform::SetTextAttr(row.attrBefore);
    EXPECT_EQ(row.sent, WriteCodedSent(row.text));
    EXPECT_EQ(row.attrAfter, platform::TextAttr());
    EXPECT_EQ(row.lastBackground, doorkit::LastBackground);
  }
}

TEST_F(ColourCodeTest, LastBackgroundSurvivesClearScreenAndEmulationSwitch) {
  EXPECT_EQ("\x1b[0m\x1b[37m", WriteCodedSent("@X07"));
  doorkit::Emulation = "ASC";
  EXPECT_EQ("\x1b[2J", WriteCodedSent("@CLS@"));
  doorkit::Emulation = "ANS";
  EXPECT_EQ("\x1b[37m", WriteCodedSent("@X07"));
}

// The markup rule: colour codes vanish, at-words are shown in capitals up to
// the next space or at sign, a lone final "@" is plain.
TEST_F(ColourCodeTest, MarkupDecidesWhatIsShownSentAndCounted) {
  struct Row {
    const char* name;
    bool ansi;
    std::string text;
    std::string sent;
    std::string shown;
    int visible;
  };
  const Row rows[] = {
      {"plain text", true, "Hello", "Hello", "Hello", 5},
      {"colour code inside a word", true, "ab@X07cd", "ab\x1b[0m\x1b[37mcd", "abcd", 4},
      {"colour code inside a word, plain caller", false, "ab@X07cd", "abcd", "abcd", 4},
      {"at-word up to and including the space", true, "@hi there", "@HI there", "@HI there", 9},
      {"at-word ends at the next at sign", true, "x@ab@cd", "x@AB@cd", "x@AB@cd", 7},
      {"two at signs", true, "@@", "@@", "@@", 2},
      {"at sign at the end", true, "a@", "a@", "a@", 2},
      {"@CLS at the end is text", true, "@CLS", "@CLS", "@CLS", 4},
      {"@CLS and a space is text", true, "@CLS x", "@CLS x", "@CLS x", 6},
      {"a colon option ends the word with an at sign", true, "@a:Bc d", "@A@d", "@A@d", 4},
      {"only a to z are capitalised", true, "@\x84z1 ", "@\x84Z1 ", "@\x84Z1 ", 5},
      {"control bytes are sent and shown as glyphs", true, "\x07\x1b\t", "\x07\x1b\t",
       "\x07\x1b\t", 3},
      {"line ends count", true, "a\r\nb", "a\r\nb", "a", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({.ansi = row.ansi});
    EXPECT_EQ(row.sent, WriteCodedSent(row.text));
    EXPECT_EQ(row.shown + std::string(80 - row.shown.size(), ' '), tm().ScreenRow(1));
    EXPECT_EQ(row.visible, doorkit::VisibleCount);
  }
}

TEST_F(ColourCodeTest, ClearWordClearsTheWindowInEveryEmulation) {
  struct Row {
    const char* name;
    bool ansi;
    bool statusBar;
    std::string text;
    std::string sent;
    int windowTop;
  };
  const Row rows[] = {
      {"capitals, ANSI caller", true, false, "ab@CLS@c", "ab\x1b[2Jc", 1},
      {"small letters, plain caller", false, false, "ab@cls@c", "ab\x1b[2Jc", 1},
      {"colon option", true, false, "ab@CLS:A5@c", "ab\x1b[2Jc", 1},
      {"below the status bar", true, true, "ab@Cls@c", "ab\x1b[2Jc", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({.ansi = row.ansi, .statusBar = row.statusBar});
    if (row.statusBar) doorkit::UpdateStatusLine(4);
    const std::string bar = tm().ScreenRow(1);
    screen::FastWrite("old text", 10, 1, 0x07);
    PlaceLocalCursor(5, 12);
    EXPECT_EQ(row.sent, WriteCodedSent(row.text));
    EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(10));
    EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(12));
    // Only the "c" after the clear is left, at the window's first cell.
    EXPECT_EQ('c', tm().Char(row.windowTop, 1));
    EXPECT_EQ(2, doorkit::LocalX);
    EXPECT_EQ(row.windowTop, doorkit::LocalY);
    EXPECT_EQ(3, doorkit::VisibleCount);  // "ab" and "c"; the clear word is not counted
    if (row.statusBar) {
      EXPECT_EQ(bar, tm().ScreenRow(1));
    }
  }
}

TEST_F(ColourCodeTest, BackspaceBlanksTheCellToTheLeft) {
  StartCapture();
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("abc\bd"); }));
  EXPECT_EQ("abc\bd", StopCapture());  // the capture keeps the BS as one byte
  EXPECT_EQ("abd ", RowText(1, 4));
  EXPECT_EQ(4, doorkit::LocalX);
  EXPECT_EQ(5, doorkit::VisibleCount);
}

TEST_F(ColourCodeTest, BackspaceAtColumnOneStaysOnTheScreen) {
  screen::FastWrite("Q", 1, 80, 0x07);
  screen::FastWrite("Z", 2, 1, 0x07);
  PlaceLocalCursor(1, 2);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("\b"); }));
  EXPECT_EQ('Q', tm().Char(1, 80));
  EXPECT_EQ(' ', tm().Char(2, 1));
  EXPECT_EQ(1, doorkit::LocalX);
  EXPECT_EQ(2, doorkit::LocalY);
}

// The kit's own cursor is not kept out of the bar: coded text at row 1 lands
// on the bar, as when the sysop switches it on while the cursor is up there.
TEST_F(ColourCodeTest, CodedTextAtTheTopIsStoredOverTheStatusBar) {
  Start({.statusBar = true});
  doorkit::UpdateStatusLine(4);
  PlaceLocalCursor(1, 1);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("hi"); }));
  EXPECT_EQ("hi ", RowText(1, 3));
  EXPECT_EQ(0x07, tm().Attr(1, 1));
  EXPECT_EQ(3, doorkit::LocalX);
  EXPECT_EQ(1, doorkit::LocalY);
}

TEST_F(ColourCodeTest, LocalStoresUseTheCurrentColour) {
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("a@X1Eb@X0Cc"); }));
  EXPECT_EQ(0x07, tm().Attr(1, 1));
  EXPECT_EQ(0x1E, tm().Attr(1, 2));
  EXPECT_EQ(0x0C, tm().Attr(1, 3));
}

TEST_F(ColourCodeTest, EightyCharactersAndLineEndLeaveAnEmptyRow) {
  screen::FastWrite("old", 2, 1, 0x07);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCodedLn(std::string(80, 'a')); }));
  EXPECT_EQ(std::string(80, 'a'), tm().ScreenRow(1));
  EXPECT_EQ("old", RowText(2, 3));  // the wrap moved past row 2 without touching it
  EXPECT_EQ(1, doorkit::LocalX);
  EXPECT_EQ(3, doorkit::LocalY);
  // The hardware cursor is shown and placed once at the local cursor.
  EXPECT_EQ(2, tm().machine.video.cursorRow);
  EXPECT_EQ(0, tm().machine.video.cursorCol);
  EXPECT_EQ(6, tm().machine.video.cursorStart);
  EXPECT_EQ(7, tm().machine.video.cursorEnd);
}

TEST_F(ColourCodeTest, LineEndOnTheLastRowScrollsBelowTheStatusBar) {
  Start({.statusBar = true});
  doorkit::UpdateStatusLine(4);
  doorkit::UpdateStatusLine(1);
  const std::string bar1 = tm().ScreenRow(1), bar2 = tm().ScreenRow(2);
  screen::FastWrite("third", 3, 1, 0x07);
  screen::FastWrite("fourth", 4, 1, 0x07);
  PlaceLocalCursor(1, 25);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCodedLn("bottom"); }));
  EXPECT_EQ(bar1, tm().ScreenRow(1));
  EXPECT_EQ(bar2, tm().ScreenRow(2));
  EXPECT_EQ("fourth", RowText(3, 6));
  EXPECT_EQ("bottom", RowText(24, 6));
  EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(25));
  EXPECT_EQ(1, doorkit::LocalX);
  EXPECT_EQ(25, doorkit::LocalY);
}

// A joined line is a short string too: what does not fit is lost silently.
TEST_F(ColourCodeTest, LineEndIsCutAtTheShortStringLimit) {
  struct Row {
    size_t length;
    std::string tail;
  };
  const Row rows[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    Start({});
    StartCapture();
    ASSERT_EQ(0, RunAsProgram([&] { doorkit::WriteCodedLn(std::string(row.length, 'a')); }));
    EXPECT_EQ(std::string(row.length, 'a') + row.tail, StopCapture());
  }
}

}  // namespace
