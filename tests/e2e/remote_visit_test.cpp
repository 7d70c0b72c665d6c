// A remote caller's visit of build/vorlith over a telnet socket: what the
// caller's terminal shows, what the typed line does to the wall file, and how
// the door ends when the caller hangs up.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"

namespace {

using testsupport::RemoteVisit;
using testsupport::VtermScreen;
using Line = RemoteVisit::Line;
using namespace std::chrono_literals;

// ANSI palette indexes as a caller's terminal has them.
constexpr int kAnsiBlue = 4;
constexpr int kAnsiBrown = 3;  // PC colour 6
constexpr int kAnsiCyan = 6;   // PC colour 3

std::string WallOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// Ten wall lines and the blanks that centre each on an 80-column row.
struct WallRow {
  std::string text;
  int pad;
};
const std::vector<WallRow> kWall = {
    {"a", 39},
    {"twenty-five characters..", 27},  // 24: column 25, half 12.5 rounds to 13
    {std::string(67, 'w'), 6},
    {"even", 37},
    {"odd-5", 37},
    {"wall line six", 33},
    {"Seventh line, 16", 31},
    {"line 8 of the wall", 30},
    {"line 9 of the wall", 30},
    {"line 10 of the wall", 30},
};

std::vector<std::string> WallTexts() {
  std::vector<std::string> lines;
  for (const WallRow& r : kWall) lines.push_back(r.text);
  return lines;
}

int RowEqualTo(const VtermScreen& screen, const std::string& text) {
  for (int row = 0; row < screen.Rows(); ++row)
    if (screen.RowText(row) == text) return row;
  return -1;
}

class RemoteVisitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(visit_.MakeNode(NodeFields())) << visit_.error; }
  virtual std::vector<std::string> NodeFields() const { return {}; }
  void StartDoor(const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(visit_.Start(Line::TcpListen, "", env)) << visit_.error;
    ASSERT_TRUE(visit_.WaitForInputBox()) << visit_.error;
  }
  VtermScreen& Screen() { return visit_.caller.Screen(); }
  // The caller types and waits until the door has echoed it.
  void TypeAndSeeEcho(const std::string& text) {
    ASSERT_TRUE(visit_.caller.Type(text));
    ASSERT_TRUE(visit_.caller.WaitForScreen(text)) << "no echo of \"" << text << "\":\n"
                                                   << Screen().Text();
  }
  void ExpectExitCode0() {
    std::optional<int> code = visit_.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door is still running";
    EXPECT_EQ(0, *code) << visit_.door.Stderr();
  }

  RemoteVisit visit_;
};

TEST_F(RemoteVisitTest, CallerSeesTheWallCentredInTwoColoursBelowTheTitleAndTheInputBox) {
  testsupport::WriteFile(visit_.WallPath(), WallOf(WallTexts()));
  StartDoor();
  const VtermScreen& screen = Screen();
  const std::string shown = screen.Text();

  int previous = -1;
  for (size_t i = 0; i < kWall.size(); ++i) {
    SCOPED_TRACE("wall line " + std::to_string(i + 1));
    int row = RowEqualTo(screen, std::string(kWall[i].pad, ' ') + kWall[i].text);
    ASSERT_GE(row, 0) << "not centred by " << kWall[i].pad << " blanks:\n" << shown;
    EXPECT_EQ(previous < 0 ? row : previous + 1, row) << "the wall keeps its order, one row each";
    previous = row;
    const int expectedFg = i % 2 == 0 ? kAnsiBrown : kAnsiCyan;
    for (int col = kWall[i].pad; col < kWall[i].pad + static_cast<int>(kWall[i].text.size()); ++col)
      ASSERT_EQ(expectedFg, screen.Foreground(row, col)) << "column " << col;
  }
  const int firstWallRow = previous - 9;

  // The title: its credit line stands above the wall, 25 characters centred
  // by 27 blanks, brown on blue.
  int creditRow = -1;
  for (int row = 0; row < firstWallRow && creditRow < 0; ++row)
    if (screen.Background(row, 27) == kAnsiBlue) creditRow = row;
  ASSERT_GE(creditRow, 0) << shown;
  EXPECT_EQ(std::string(27, ' '), screen.RowText(creditRow).substr(0, 27));
  EXPECT_EQ(52u, screen.RowText(creditRow).size()) << screen.RowText(creditRow);
  for (int col = 27; col < 52; ++col) {
    SCOPED_TRACE("credit column " + std::to_string(col));
    EXPECT_EQ(kAnsiBlue, screen.Background(creditRow, col));
    EXPECT_EQ(kAnsiBrown, screen.Foreground(creditRow, col));
  }
  EXPECT_NE(kAnsiBlue, screen.Background(creditRow, 26));
  EXPECT_NE(kAnsiBlue, screen.Background(creditRow, 52));

  // The input box below the wall: the prompt, the box top, then the field
  // of 67 blue cells from column 7 to 73.
  const int promptRow = screen.FindRow(testsupport::kInputPrompt);
  ASSERT_GT(promptRow, previous) << shown;
  EXPECT_EQ(std::string(31, ' ') + std::string(testsupport::kInputPrompt), screen.RowText(promptRow));
  EXPECT_EQ(kAnsiBrown, screen.Foreground(promptRow, 31));
  const std::string top = screen.RowText(promptRow + 1);
  EXPECT_EQ("____" + std::string(71, ' ') + "____", top);
  const int fieldRow = promptRow + 2;
  const std::string field = screen.RowText(fieldRow);
  ASSERT_EQ(79u, field.size()) << field;
  EXPECT_EQ("\\___\\ ", field.substr(0, 6));
  EXPECT_EQ(" /___/", field.substr(73));
  for (int col = 6; col < 73; ++col) {
    SCOPED_TRACE("field column " + std::to_string(col));
    EXPECT_EQ(' ', field[col]);
    EXPECT_EQ(kAnsiBlue, screen.Background(fieldRow, col));
  }
  EXPECT_NE(kAnsiBlue, screen.Background(fieldRow, 5));
  EXPECT_NE(kAnsiBlue, screen.Background(fieldRow, 73));
  // The caller's cursor waits at the start of the row below the box.
  EXPECT_EQ(fieldRow + 1, screen.CursorRow());
  EXPECT_EQ(0, screen.CursorCol());
}

TEST_F(RemoteVisitTest, TypedLineIsEchoedAndStoredOnTheWall) {
  struct Case {
    const char* name;
    bool wallExists;
    std::string expectedWall;
  };
  const std::vector<std::string> wall = WallTexts();
  std::vector<std::string> rotated(wall.begin() + 1, wall.end());
  rotated.push_back("Hello, wall!");
  const std::vector<Case> cases = {
      {"a wall of ten lines loses its oldest", true, WallOf(rotated)},
      {"the first caller starts the wall", false,
       WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", "Hello, wall!"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    if (c.wallExists) testsupport::WriteFile(visit.WallPath(), WallOf(WallTexts()));
    const std::string dropBefore = testsupport::ReadFile(visit.DropPath());
    ASSERT_TRUE(visit.Start(Line::TcpListen)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    const int echoRow = visit.caller.Screen().CursorRow();

    ASSERT_TRUE(visit.caller.Type("Hello, wall!"));
    ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Screen().RowText(echoRow) == "Hello, wall!"; }))
        << "the echo stands where the caller's cursor waited:\n" << visit.caller.Screen().Text();
    EXPECT_FALSE(testsupport::FileExists(visit.WallPath()) && !c.wallExists) << "nothing stored before Enter";
    ASSERT_TRUE(visit.caller.Type("\r"));

    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(c.expectedWall, testsupport::ReadFile(visit.WallPath()));
    EXPECT_EQ(dropBefore, testsupport::ReadFile(visit.DropPath())) << "a normal end leaves the drop file as the BBS wrote it";
  }
}

TEST_F(RemoteVisitTest, EmptyLineShowsTheFarewellAndLeavesTheWallUntouched) {
  const std::string wall = WallOf(WallTexts());
  testsupport::WriteFile(visit_.WallPath(), wall);
  StartDoor();
  ASSERT_TRUE(visit_.caller.Type("oops"));
  ASSERT_TRUE(visit_.caller.WaitForScreen("oops"));
  ASSERT_TRUE(visit_.caller.Type("\x18\r"));  // Ctrl-X erases the line, Enter sends it empty
  EXPECT_TRUE(visit_.caller.WaitForScreen("tRY nEXT tiME mA fRiENd")) << Screen().Text();
  ExpectExitCode0();
  EXPECT_EQ(wall, testsupport::ReadFile(visit_.WallPath()));
}

class AscCallerTest : public RemoteVisitTest {
  std::vector<std::string> NodeFields() const override { return {"EmulationCode=ASC"}; }
};

TEST_F(AscCallerTest, ReceivesNoColourSequenceOnlyTheClearScreen) {
  testsupport::WriteFile(visit_.WallPath(), WallOf(WallTexts()));
  StartDoor();
  TypeAndSeeEcho("plain @X1F text");
  ASSERT_TRUE(visit_.caller.Type("\r"));
  ExpectExitCode0();
  visit_.caller.WaitFor([&] { return visit_.caller.Closed(); });

  const std::string& data = visit_.caller.Data();
  EXPECT_EQ(0u, data.find("\x1b[2J")) << "the title's clear-screen comes first";
  EXPECT_EQ(1u, std::count(data.begin(), data.end(), '\x1b')) << "no other escape sequence: " << data;
  EXPECT_GE(Screen().FindRow(std::string(kWall[9].pad, ' ') + kWall[9].text), 0) << Screen().Text();
  EXPECT_EQ(WallOf({kWall[1].text, kWall[2].text, kWall[3].text, kWall[4].text, kWall[5].text,
                    kWall[6].text, kWall[7].text, kWall[8].text, kWall[9].text, "plain @X1F text"}),
            testsupport::ReadFile(visit_.WallPath()))
      << "the line is stored as typed";
}

TEST_F(RemoteVisitTest, CallerHangingUpMidLineEndsTheDoorWithCarrierLostAndTimeLeft) {
  struct Case {
    const char* name;
    bool wallExists;
  };
  for (const Case& c : {Case{"with a wall", true}, Case{"on the first run", false}}) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    const std::string wall = WallOf(WallTexts());
    if (c.wallExists) testsupport::WriteFile(visit.WallPath(), wall);
    ASSERT_TRUE(visit.Start(Line::TcpListen)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.caller.Type("half a li"));
    ASSERT_TRUE(visit.caller.WaitForScreen("half a li"));
    visit.caller.HangUp();

    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not notice the hang-up";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    auto drop = testsupport::ShowRecord(visit.DropPath());
    EXPECT_EQ("1", drop["CarrierLost"]);
    const int left = std::atoi(drop["TimeLeftSecs"].c_str());
    EXPECT_GT(left, 3500);
    EXPECT_LE(left, 3600);
    if (c.wallExists) {
      EXPECT_EQ(wall, testsupport::ReadFile(visit.WallPath()));
    } else {
      EXPECT_FALSE(testsupport::FileExists(visit.WallPath()));
    }
  }
}

// The emulated clock runs 20 times faster here, so the door's short wait for
// the rest of an ESC sequence is over long before the pause below ends.
const std::vector<std::string> kFastClock = {"VORLITH_CLOCK_RATE=20"};

TEST_F(RemoteVisitTest, LoneEscDoesNotSwallowTheLineTypedAfterIt) {
  StartDoor(kFastClock);
  ASSERT_TRUE(visit_.caller.Type("\x1b"));
  std::this_thread::sleep_for(1500ms);
  TypeAndSeeEcho("after the escape");
  ASSERT_TRUE(visit_.caller.Type("\r"));
  ExpectExitCode0();
  EXPECT_EQ(WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", "after the escape"}),
            testsupport::ReadFile(visit_.WallPath()));
}

TEST_F(RemoteVisitTest, HangUpAfterALoneEscIsStillNoticed) {
  StartDoor();
  ASSERT_TRUE(visit_.caller.Type("\x1b"));
  visit_.caller.HangUp();
  ExpectExitCode0();
  EXPECT_EQ("1", testsupport::ShowRecord(visit_.DropPath())["CarrierLost"]);
  EXPECT_FALSE(testsupport::FileExists(visit_.WallPath()));
}

TEST_F(RemoteVisitTest, CursorKeysFromTheCallerChangeNothingInTheLine) {
  StartDoor();
  ASSERT_TRUE(visit_.caller.Type("left\x1b[Dright\x1b[A"));
  ASSERT_TRUE(visit_.caller.WaitForScreen("leftright")) << Screen().Text();
  ASSERT_TRUE(visit_.caller.Type("\r"));
  ExpectExitCode0();
  EXPECT_EQ(WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", "leftright"}), testsupport::ReadFile(visit_.WallPath()));
}

// A burst the door takes more slowly than it arrives (every NUL and ESC costs
// it a poll) is held back on the line, not dropped: whatever the door's pace,
// the line it stores is the one typed.
TEST(RemoteInputTest, ABurstLongerThanTheReceiveBufferLosesNothing) {
  struct Case {
    const char* name;
    Line line;
    std::string burst;
    std::string stored;
  };
  std::string escapes;
  for (int i = 0; i < 350; ++i) escapes += "\x1b[Z";
  const Case cases[] = {
      {"995 NULs on a socket", Line::Fd, std::string(995, '\0') + "nul line\rsecond\r", "nul line"},
      {"995 NULs on pipes", Line::Stdio, std::string(995, '\0') + "nul line\rsecond\r", "nul line"},
      {"350 unknown ESC sequences", Line::Fd, escapes + "esc line\r", "esc line"},
      {"5000 characters and Enter", Line::Fd, std::string(5000, 'x') + "\r", std::string(67, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(c.line)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.caller.SendRaw(c.burst));
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end; it showed:\n" << visit.caller.Screen().Text();
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(WallOf({" ", " ", " ", " ", " ", " ", " ", " ", "", c.stored}),
              testsupport::ReadFile(visit.WallPath()));
  }
}

}  // namespace
