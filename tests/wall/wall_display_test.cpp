// What the wall shows: centring, the two colours of the wall lines, the title
// screen's and the input box's shapes, and the farewell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/globals.h"
#include "platform/console.h"
#include "platform/dosfile.h"
#include "support/wall_fixture.h"
#include "wall/wall.h"

namespace {

using testsupport::VisibleText;

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", start)) {
    lines.push_back(s.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(s.substr(start));
  return lines;
}

class WallDisplayTest : public testsupport::DoorKitTest {
 protected:
  void StartWith(bool ansi) {
    testsupport::KitSetup s;
    s.ansi = ansi;
    Start(s);
    wall::ResetWallState();
    StartCapture();
  }
  void TearDown() override {
    wall::ResetWallState();
    testsupport::DoorKitTest::TearDown();
  }
};

TEST_F(WallDisplayTest, CentrePadCentresOnEightyColumns) {
  struct Row {
    const char* name;
    std::string text;
    int pad;
  };
  const Row rows[] = {{"empty", "", 39},
                      {"25 characters", std::string(25, 'c'), 27},
                      {"67 characters", std::string(67, 'c'), 6},
                      {"79 characters", std::string(79, 'c'), 0},
                      {"80 characters wrap", std::string(80, 'c'), 39},
                      {"colour code counts", "@X0E" + std::string(21, 'c'), 27},
                      {"26 characters", std::string(26, 'c'), 26}};
  StartWith(true);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.pad, wall::CentrePad(r.text));
  }
  EXPECT_EQ("", Captured()) << "measuring sends nothing to the caller";
}

TEST_F(WallDisplayTest, CentrePadKeepsTheColourOfWhatFollows) {
  StartWith(false);
  platform::SetTextAttr(0x17);
  wall::CentrePad("measure");
  EXPECT_EQ(0x17, platform::TextAttr());
  // The measuring line itself is left on the local screen in black, on the
  // background that was set.
  const int row = platform::WindowTop() + platform::WhereY() - 1;
  EXPECT_EQ("measure", tm().ScreenRow(row).substr(0, 7));
  EXPECT_EQ(0x10, tm().Attr(row, 1));
}

TEST_F(WallDisplayTest, WallLinesAreCentredInAlternatingColours) {
  StartWith(true);
  std::vector<std::string> lines = {"one", std::string(25, 'x'), "", "@X0Ehot"};
  testsupport::WriteFile(TempDir() + "/vorlith.dat", testsupport::WallText(lines));
  platform::Assign(wall::WallFile, ".\\vorlith.dat");
  RunAsProgram([] { wall::ShowWall(); });
  const std::vector<std::string> sent = SplitLines(Captured());
  ASSERT_EQ(12u, sent.size());
  EXPECT_EQ("\x1b[0m\x1b[34m ", sent[0]) << "the line before the wall";
  const std::string expected[10] = {
      std::string(38, ' ') + "\x1b[33mone",
      std::string(27, ' ') + "\x1b[36m" + std::string(25, 'x'),
      std::string(39, ' ') + "\x1b[33m",
      std::string(36, ' ') + "\x1b[36m\x1b[1;33mhot",
      std::string(39, ' ') + "\x1b[0m\x1b[33m",  // a bright colour before: the background again
      std::string(39, ' ') + "\x1b[36m",
      std::string(39, ' ') + "\x1b[33m",
      std::string(39, ' ') + "\x1b[36m",
      std::string(39, ' ') + "\x1b[33m",
      std::string(39, ' ') + "\x1b[36m",
  };
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(expected[i], sent[i + 1]);
  }
}

TEST_F(WallDisplayTest, TitleScreenHasItsShape) {
  StartWith(false);
  wall::CreditLine = "by Vorlith's contributors";
  RunAsProgram([] { wall::ShowTitle(); });
  const std::vector<std::string> lines = SplitLines(Captured());
  ASSERT_EQ(10u, lines.size());
  EXPECT_TRUE(lines[0].starts_with("\x1b[2J"));
  for (int i = 1; i <= 5; ++i) EXPECT_LE(lines[i].size(), 78u) << "line " << i + 1;
  EXPECT_EQ(std::string(27, ' ') + "by Vorlith's contributors", lines[6]);
  EXPECT_EQ(68u, lines[7].size());
  EXPECT_EQ(68u, lines[8].size());
  EXPECT_EQ(" ", lines[9]) << "one blank, no line end";
  std::string letters;
  for (char c : lines[4])
    if (c >= 'A' && c <= 'Z') letters += c;
  EXPECT_EQ("VORLITH", letters);
}

TEST_F(WallDisplayTest, TitleLettersChangeColour) {
  StartWith(true);
  RunAsProgram([] { wall::ShowTitle(); });
  const std::vector<std::string> lines = SplitLines(Captured());
  ASSERT_GE(lines.size(), 5u);
  const std::string& title = lines[4];
  std::vector<std::string> colours;
  for (char letter : std::string("VORLITH")) {
    const size_t at = title.find(letter);
    ASSERT_NE(std::string::npos, at);
    const size_t esc = title.rfind('\x1b', at);
    ASSERT_NE(std::string::npos, esc);
    colours.push_back(title.substr(esc, at - esc));
  }
  for (size_t i = 1; i < colours.size(); ++i) EXPECT_NE(colours[i - 1], colours[i]);
}

TEST_F(WallDisplayTest, InputBoxAndFarewellHaveTheirWidths) {
  StartWith(false);
  tm().Type("\r");
  RunAsProgram([] { wall::AskLine(); });
  const std::vector<std::string> lines = SplitLines(Captured());
  ASSERT_EQ(8u, lines.size());
  EXPECT_EQ(68u, lines[0].size());
  EXPECT_EQ(std::string(12, ' '), lines[0].substr(0, 12));
  EXPECT_EQ(69u, lines[1].size()) << "68 columns of art and the blank after it";
  EXPECT_EQ(std::string(31, ' ') + "pUSH eNTER 2 x-IT ", lines[2]);
  EXPECT_EQ("____" + std::string(71, ' ') + "____", lines[3]);
  EXPECT_EQ("\\___\\ " + std::string(67, ' ') + " /___/", lines[4]);
  EXPECT_EQ("", lines[5]) << "the empty line's own CR LF";
  EXPECT_EQ(std::string(6, ' ') + " .oO" + std::string(18, ' ') + "tRY nEXT tiME mA fRiENd" +
                std::string(18, ' ') + "Oo.  ",
            lines[6]);
  EXPECT_TRUE(wall::NewLine.empty());
}

TEST_F(WallDisplayTest, TypedLineShowsLocallyInTheFieldInGreenOnBlue) {
  StartWith(true);
  tm().Type("hey\r");
  RunAsProgram([] { wall::AskLine(); });
  EXPECT_EQ("hey", wall::NewLine);
  // The field is the row above the cursor the box left, columns 7 onwards.
  int fieldRow = -1;
  for (int row = 1; row <= 25; ++row)
    if (tm().ScreenRow(row).substr(0, 5) == "\\___\\") fieldRow = row;
  ASSERT_GT(fieldRow, 0);
  EXPECT_EQ("hey", tm().ScreenRow(fieldRow).substr(6, 3));
  EXPECT_EQ(0x12, tm().Attr(fieldRow, 7));
}

TEST_F(WallDisplayTest, FieldTakesSixtySevenCharacters) {
  StartWith(false);
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  tm().Type(typed + "\r");
  RunAsProgram([] { wall::AskLine(); });
  EXPECT_EQ(typed.substr(0, 67), wall::NewLine);
  int fieldRow = -1;
  for (int row = 1; row <= 25; ++row)
    if (tm().ScreenRow(row).substr(0, 5) == "\\___\\") fieldRow = row;
  ASSERT_GT(fieldRow, 0);
  EXPECT_EQ(typed.substr(0, 67) + " /___/", tm().ScreenRow(fieldRow).substr(6, 73))
      << "the echo fills the field and leaves the box's right edge";
}

// The main block as the caller sees it: the title, then the wall or the
// first-run banner, then the input box.
TEST_F(WallDisplayTest, MainBlockShowsTitleThenWallOrBannerThenTheBox) {
  struct Row {
    const char* name;
    bool wallPresent;
  };
  for (const Row& r : {Row{"wall present", true}, Row{"first run", false}}) {
    SCOPED_TRACE(r.name);
    StartWith(false);
    std::vector<std::string> wallLines;
    for (int i = 1; i <= 10; ++i) wallLines.push_back("w" + std::to_string(i));
    std::remove((TempDir() + "/vorlith.dat").c_str());
    if (r.wallPresent) testsupport::WriteFile(TempDir() + "/vorlith.dat", testsupport::WallText(wallLines));
    tm().Type("\r");
    EXPECT_EQ(0, RunAsProgram([] { wall::WallMain(); }));
    const std::vector<std::string> sent = SplitLines(Captured());
    ASSERT_EQ(28u, sent.size());
    EXPECT_TRUE(sent[0].starts_with("\x1b[2J"));
    EXPECT_EQ(std::string(27, ' ') + "by Vorlith's contributors", sent[6]);
    EXPECT_EQ("  ", sent[9]) << "the title's last blank, then the next line";
    for (int i = 0; i < 10; ++i) {
      SCOPED_TRACE(i + 1);
      const std::string shown = std::string(38, ' ') + wallLines[i];
      if (r.wallPresent)
        EXPECT_EQ(shown, sent[10 + i]);
      else
        EXPECT_EQ(std::string::npos, sent[10 + i].find(wallLines[i]));
    }
    if (!r.wallPresent) {
      EXPECT_EQ(" ", sent[10]) << "the banner's second line";
      EXPECT_EQ(" ", sent[19]) << "the banner's last line";
      EXPECT_FALSE(testsupport::FileExists(TempDir() + "/vorlith.dat"));
    }
    EXPECT_EQ(std::string(31, ' ') + "pUSH eNTER 2 x-IT ", sent[22]);
    EXPECT_NE(std::string::npos, sent[26].find("tRY nEXT tiME mA fRiENd"));
    wall::ResetWallState();
  }
}

TEST_F(WallDisplayTest, WallThatVanishesBeforeTheStoreStopsTheProgram) {
  StartWith(false);
  const std::string wallPath = TempDir() + "/vorlith.dat";
  testsupport::WriteFile(wallPath, testsupport::WallText(std::vector<std::string>(10, "x")));
  bool removed = false;
  const int code = RunWithIdle([] { wall::WallMain(); },
                               [&] {
                                 // Once the box waits for the line, the wall goes away.
                                 if (removed) return;
                                 for (int row = 1; row <= 25; ++row)
                                   if (tm().ScreenRow(row).find("pUSH eNTER") != std::string::npos) {
                                     std::remove(wallPath.c_str());
                                     tm().Type("late\r");
                                     removed = true;
                                   }
                               });
  EXPECT_TRUE(removed);
  EXPECT_EQ(2, code) << "the runtime's stop with the DOS error number";
  EXPECT_FALSE(testsupport::FileExists(wallPath)) << "the store does not make a wall of its own";
}

TEST_F(WallDisplayTest, FirstRunKeepsAWallAnotherNodeMadeMeanwhile) {
  StartWith(false);
  const std::string wallPath = TempDir() + "/vorlith.dat";
  std::remove(wallPath.c_str());
  std::vector<std::string> other;
  for (int i = 1; i <= 10; ++i) other.push_back("other " + std::to_string(i));
  bool made = false;
  const int code = RunWithIdle([] { wall::WallMain(); },
                               [&] {
                                 if (made) return;
                                 for (int row = 1; row <= 25; ++row)
                                   if (tm().ScreenRow(row).find("pUSH eNTER") != std::string::npos) {
                                     testsupport::WriteFile(wallPath, testsupport::WallText(other));
                                     tm().Type("mine\r");
                                     made = true;
                                   }
                               });
  EXPECT_TRUE(made);
  EXPECT_EQ(0, code);
  std::vector<std::string> expected(other.begin() + 1, other.end());
  expected.push_back("mine");
  EXPECT_EQ(testsupport::WallText(expected), testsupport::ReadFile(wallPath))
      << "the other node's lines are not blanked by a second creation";
}

TEST_F(WallDisplayTest, BannerHasElevenLines) {
  StartWith(false);
  RunAsProgram([] { wall::ShowBanner(); });
  const std::vector<std::string> lines = SplitLines(Captured());
  ASSERT_EQ(12u, lines.size());
  EXPECT_EQ(" ", lines[0]);
  EXPECT_EQ(" ", lines[1]);
  EXPECT_EQ(" ", lines[10]);
  EXPECT_EQ("", lines[11]);
  for (int i = 0; i < 11; ++i) EXPECT_LE(lines[i].size(), 79u);
}

}  // namespace
