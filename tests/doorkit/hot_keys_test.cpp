// The sysop's hot keys on the local keyboard, served by GetKey.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/get_key.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "support/wall_fixture.h"

namespace {

using namespace doorkit;
using testsupport::CountOf;
using testsupport::FileExists;
using testsupport::ReadFile;

class HotKeyTest : public testsupport::DoorKitTest {
 protected:
  void StartWith(bool statusBar, int rows = 25) {
    testsupport::KitSetup s;
    s.statusBar = statusBar;
    s.machine.rows = rows;
    Start(s);
  }
  std::string FlagsField() { return tm().ScreenRow(1).substr(60, 14); }
  std::string CapturePath() { return TempDir() + "/NVCAP1.CAP"; }
  // One poll with the sysop's extended key waiting.
  uint8_t Press(uint8_t scanCode) {
    tm().Press(scanCode);
    return GetKey();
  }
};

TEST_F(HotKeyTest, FlagKeysToggleTheirFlagAndRedrawTheFlagsField) {
  struct Row {
    const char* name;
    uint8_t scan;
    std::function<bool()> state;
    const char* flagsAfterOne;  // from A s c q f
  };
  const Row rows[] = {
      {"Alt-S", scan::kAltS, [] { return DropFileRecord.GetBool(drop::FlagS); }, "Flags:[ASc" "qf-]"},
      {"Alt-C", scan::kAltC, [] { return DropFileRecord.GetBool(drop::FlagC); }, "Flags:[AsC" "qf-]"},
      {"Alt-F", scan::kAltF, [] { return DropFileRecord.GetBool(drop::FlagF); }, "Flags:[Asc" "qF-]"},
      {"Alt-A", scan::kAltA, [] { return Emulation == "ASC"; }, "Flags:[asc" "qf-]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWith(/*statusBar=*/true);
    RunAsProgram([&] {
      EXPECT_EQ(0, Press(r.scan));
      EXPECT_TRUE(r.state());
      EXPECT_EQ(r.flagsAfterOne, FlagsField());
      EXPECT_EQ(0, Press(r.scan));
      EXPECT_FALSE(r.state()) << "a second press puts it back";
      EXPECT_EQ("Flags:[Ascqf-]", FlagsField());
    });
    EXPECT_EQ("ANS", DropFileRecord.GetString(drop::EmulationCode)) << "the drop file keeps its code";
  }
}

TEST_F(HotKeyTest, FlagKeysWithTheBarHiddenDrawNothing) {
  StartWith(/*statusBar=*/false);
  const std::string row1 = tm().ScreenRow(1);
  RunAsProgram([&] {
    Press(scan::kAltS);
    Press(scan::kAltA);
  });
  EXPECT_TRUE(DropFileRecord.GetBool(drop::FlagS));
  EXPECT_EQ("ASC", Emulation);
  EXPECT_EQ(row1, tm().ScreenRow(1));
}

TEST_F(HotKeyTest, AltQCreatesClosesThenAppendsTheCaptureFile) {
  StartWith(/*statusBar=*/true);
  RunAsProgram([&] {
    Press(scan::kAltQ);
    EXPECT_TRUE(CaptureOn());
    EXPECT_EQ("Flags:[AscQf-]", FlagsField());
    WriteRaw("first");
    Press(scan::kAltQ);
    EXPECT_FALSE(CaptureOn());
    EXPECT_EQ("Flags:[Ascqf-]", FlagsField());
    EXPECT_EQ("first", ReadFile(CapturePath())) << "closing puts the text on disk";
    WriteRaw("-not captured-");
    Press(scan::kAltQ);
    WriteRaw("second");
  });
  // The program's end closes the capture file through the exit chain.
  EXPECT_EQ("firstsecond", ReadFile(CapturePath()));
}

// A capture file that cannot be made stops the door with the I/O error; the
// orderly end does not run, so the drop file is not written back.
TEST_F(HotKeyTest, AltQThatCannotOpenTheCaptureFileIsAnIoStop) {
  struct Row {
    const char* name;
    std::function<void(const std::string& dir)> arrange;
    std::string captureDir;  // below the temp dir
    int code;
  };
  const Row rows[] = {
      {"capture directory missing", [](const std::string&) {}, "/no-such-dir", 3},
      {"capture name taken by a directory",
       [](const std::string& dir) { std::filesystem::create_directories(dir + "/NVCAP1.CAP"); }, "",
       5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWith(false);
    r.arrange(TempDir());
    NodeConfigRecord.SetString(cfg::CaptureDir, TempDir() + r.captureDir);
    bool returned = false;
    EXPECT_EQ(r.code, RunAsProgram([&] {
                Press(scan::kAltQ);
                returned = true;
              }));
    EXPECT_FALSE(returned);
    EXPECT_FALSE(DropFileWritten());
  }
}

TEST_F(HotKeyTest, HangUpKeysEndTheDoorThroughTheOrderlyEnd) {
  for (uint8_t key : {scan::kAltH, scan::kAltX}) {
    SCOPED_TRACE(int{key});
    StartWith(false);
    StartCapture();
    bool returned = false;
    EXPECT_EQ(0, RunAsProgram([&] {
                WriteRaw("bye");
                Press(key);
                returned = true;
              }));
    EXPECT_FALSE(returned);
    ASSERT_TRUE(DropFileWritten());
    EXPECT_FALSE(WrittenDropFile().GetBool(drop::CarrierLost));
    EXPECT_GT(WrittenDropFile().GetLong(drop::TimeLeftSecs), 3500);
    EXPECT_EQ("bye", ReadFile(CapturePath())) << "the capture file was closed";
  }
}

// At 2400 bps the last two echoes are still in the UART (shift and holding
// register) when the hang-up key closes the port; the caller still gets them.
TEST_F(HotKeyTest, AHangUpKeyOnAPacedLineLosesNoneOfTheLastBytes) {
  StartRemoteCaller({}, 2400, /*paced=*/true);
  StartCapture();
  EXPECT_EQ(0, RunAsProgram([&] {
              for (char c : std::string("abcdefghij")) WriteRaw(std::string(1, c));
              Press(scan::kAltH);
            }));
  EXPECT_EQ("abcdefghij", ReadFile(CapturePath()));
  EXPECT_EQ("abcdefghij", Caller().Received());
}

TEST_F(HotKeyTest, CursorKeysSetOneFlagForOnePoll) {
  struct Row {
    const char* name;
    uint8_t scan;
    bool* flag;
  };
  const Row rows[] = {{"Up", scan::kUp, &KeyUp},       {"Down", scan::kDown, &KeyDown},
                      {"Left", scan::kLeft, &KeyLeft}, {"Right", scan::kRight, &KeyRight},
                      {"Home", scan::kHome, &KeyHome}, {"End", scan::kEnd, &KeyEnd}};
  bool* all[] = {&KeyUp, &KeyDown, &KeyLeft, &KeyRight, &KeyHome, &KeyEnd};
  StartWith(false);
  RunAsProgram([&] {
    for (const Row& r : rows) {
      SCOPED_TRACE(r.name);
      const uint32_t activity = ActivityTicks;
      EXPECT_EQ(0, Press(r.scan));
      for (bool* f : all) EXPECT_EQ(f == r.flag, *f);
      EXPECT_EQ(activity, ActivityTicks) << "a cursor key of the sysop is no activity";
      GetKey();
      for (bool* f : all) EXPECT_FALSE(*f) << "flags live for one poll";
    }
  });
}

TEST_F(HotKeyTest, MacrosAreSentAsCodedTextAndInterrupt) {
  struct Row {
    const char* name;
    uint8_t scan;
    int macro;  // 0: a key next to the macro keys, which sends none
  };
  const Row rows[] = {{"Shift-F1", scan::kShiftF1, 1},
                      {"Shift-F10", scan::kShiftF10, 10},
                      {"Ctrl-F1", scan::kCtrlF1, 11},
                      {"Ctrl-F10", scan::kCtrlF10, 20},
                      {"Del, below Shift-F1", 83, 0},
                      {"Alt-F1, above Ctrl-F10", 104, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWith(false);
    for (int k = 1; k <= 20; ++k) NodeConfigRecord.SetString(cfg::Macro(k), "@X0Emacro" + std::to_string(k) + "!");
    StartCapture();
    RunAsProgram([&] {
      EXPECT_EQ(0, Press(r.scan));
      EXPECT_EQ(r.macro != 0, SysopInterrupt);
    });
    EXPECT_EQ(r.macro == 0 ? "" : "\x1b[0m\x1b[1;33mmacro" + std::to_string(r.macro) + "!", Captured());
  }
}

TEST_F(HotKeyTest, EmptyMacroPrintsNothingButStillInterrupts) {
  StartWith(false);
  StartCapture();
  RunAsProgram([&] {
    EXPECT_EQ(0, Press(scan::kShiftF1 + 4));
    EXPECT_TRUE(SysopInterrupt);
    GetKey();
    EXPECT_FALSE(SysopInterrupt) << "cleared by the next poll";
  });
  EXPECT_EQ("", Captured());
}

TEST_F(HotKeyTest, F10HidesAndShowsTheBarKeepingTheCursorOnItsScreenRow) {
  for (int rows : {25, 43}) {
    SCOPED_TRACE(rows);
    StartWith(/*statusBar=*/true, rows);
    RunAsProgram([&] {
      PlaceLocalCursor(10, 12);
      Press(scan::kF10);
      EXPECT_FALSE(StatusBarOn());
      EXPECT_EQ(1, platform::WindowTop());
      EXPECT_EQ(25, platform::WindowBottom()) << "hiding gives rows 1..25 only";
      EXPECT_EQ(std::string(80, ' '), tm().ScreenRow(1));
      EXPECT_EQ(0, tm().Attr(1, 1)) << "the bar is blanked in black";
      EXPECT_EQ(10, platform::WhereX());
      EXPECT_EQ(12, platform::WhereY());

      Press(scan::kF10);
      EXPECT_TRUE(StatusBarOn());
      EXPECT_EQ(3, platform::WindowTop());
      EXPECT_EQ(rows, platform::WindowBottom());
      EXPECT_EQ("Test Caller", tm().ScreenRow(1).substr(0, 11));
      EXPECT_EQ(14 + 16 * 1, tm().Attr(1, 29)) << "blanks in the bar colours";
      EXPECT_EQ(10, platform::WhereX());
      EXPECT_EQ(10, platform::WhereY()) << "row 12 of the screen is row 10 of the window";
    });
  }
}

// A cursor move to a row outside the new window is ignored: the cursor stays
// where the window change left it.
TEST_F(HotKeyTest, F10CursorMovesOutsideTheNewWindowAreIgnored) {
  struct Row {
    const char* name;
    int rows;
    bool barShown;  // before the press
    uint8_t col, screenRow;
    int x, y;  // the cursor afterwards, in the new window
  };
  const Row rows[] = {
      // Hiding: rows 1..25, the cursor at the window's top-left corner.
      {"hide, cursor on screen row 43 of 43", 43, true, 7, 43, 1, 1},
      {"hide, cursor on screen row 25", 25, true, 7, 25, 7, 25},
      // Showing: the window operation keeps window row 1 or 2, which the bar
      // has pushed down to screen row 3 or 4.
      {"show, cursor on screen row 1", 25, false, 7, 1, 7, 1},
      {"show, cursor on screen row 2", 25, false, 7, 2, 7, 2},
      {"show, cursor on screen row 43 of 43", 43, false, 7, 43, 7, 41},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartWith(r.barShown, r.rows);
    RunAsProgram([&] {
      PlaceLocalCursor(r.col, r.screenRow);
      EXPECT_EQ(0, Press(scan::kF10));
      EXPECT_NE(r.barShown, StatusBarOn());
      EXPECT_EQ(r.x, platform::WhereX());
      EXPECT_EQ(r.y, platform::WhereY());
    });
  }
}

TEST_F(HotKeyTest, F1RunsTheChatAndTheEndingPollInterrupts) {
  StartWith(false);
  StartCapture();
  RunAsProgram([&] {
    tm().Press(scan::kF1);
    // The chat's own polls read these: a line, then F1 again to end.
    tm().Type("hi\r");
    tm().Press(scan::kF1);
    EXPECT_EQ(0, GetKey());
    EXPECT_TRUE(SysopInterrupt);
    EXPECT_FALSE(ChatActive);
  });
  const std::string sent = Captured();
  EXPECT_EQ(1, CountOf(sent, "This is Sysop, How can I help you?"));
  EXPECT_NE(std::string::npos, sent.find("hi\r\n"));
  EXPECT_TRUE(sent.ends_with("\r\n\nEnding Chat.\r\n")) << sent;
  EXPECT_TRUE(DropFileRecord.GetBool(drop::SysopChatted));
}

}  // namespace
