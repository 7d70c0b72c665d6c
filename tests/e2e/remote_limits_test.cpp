// A remote caller at the edges of a visit: a paced line at a slow rate, each
// kind of UART behind the port, the idle and time limits under a fast clock,
// the sysop's hang-up keys, and what the caller's connection sees at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/sysop_visit.h"

namespace {

using testsupport::Caller;
using testsupport::RemoteVisit;
using testsupport::TmuxSession;
using Line = RemoteVisit::Line;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string TenLineWall() {
  std::string wall;
  for (int i = 1; i <= 10; ++i) wall += "wall line " + std::to_string(i) + "\r\n";
  return wall;
}

std::string FirstRunWall(const std::string& line) {
  return " \r\n \r\n \r\n \r\n \r\n \r\n \r\n \r\n\r\n" + line + "\r\n";
}

int FieldNumber(std::map<std::string, std::string>& record, const std::string& field) {
  return std::atoi(record[field].c_str());
}

// ---- pacing ----

// At 2400 bps and ten bits a byte, 240 bytes a second leave the line.
TEST(RemoteLimitsTest, PacedLineAt2400BpsDeliversNoFasterThanTheLineRate) {
  constexpr double kBytesPerSecond = 240.0;
  constexpr size_t kMeasured = 480;  // two seconds of line time
  RemoteVisit visit;
  ASSERT_TRUE(visit.MakeNode({"ConnectBaud=2400"})) << visit.error;
  const Clock::time_point spawned = Clock::now();
  ASSERT_TRUE(visit.Start(Line::Fd, ",pace")) << visit.error;

  Caller& caller = visit.caller;
  struct Sample {
    double sinceSpawn;
    size_t bytes;
  };
  std::vector<Sample> samples;
  ASSERT_TRUE(caller.WaitFor([&] {
    samples.push_back({SecondsSince(spawned), caller.Raw().size()});
    return caller.Raw().size() >= kMeasured || caller.Closed();
  }, 60s)) << "only " << caller.Raw().size() << " bytes arrived; stderr: " << visit.door.Stderr();
  ASSERT_FALSE(caller.Closed()) << visit.door.Stderr();

  // However the door or this test is delayed, the line can never have carried
  // more than its rate allows since the door was started (plus a FIFO's worth).
  for (const Sample& s : samples) {
    SCOPED_TRACE("after " + std::to_string(s.sinceSpawn) + " s");
    ASSERT_LE(static_cast<double>(s.bytes), 32.0 + 1.05 * kBytesPerSecond * s.sinceSpawn);
  }
  // From the first byte seen to the 480th: about two seconds of line time.
  size_t first = 0;
  while (first < samples.size() && samples[first].bytes == 0) ++first;
  ASSERT_LT(first, samples.size());
  const double span = samples.back().sinceSpawn - samples[first].sinceSpawn;
  EXPECT_GE(span, 1.5) << samples.back().bytes - samples[first].bytes << " bytes came in " << span << " s";
  EXPECT_EQ(0u, caller.Raw().find("\x1b[2J")) << "the title is what is being paced";

  caller.HangUp();
  std::optional<int> code = visit.door.WaitExit(60s);
  ASSERT_TRUE(code.has_value()) << "the door did not notice the hang-up on a paced line";
  EXPECT_EQ(0, *code) << visit.door.Stderr();
  EXPECT_EQ("1", testsupport::ShowRecord(visit.DropPath())["CarrierLost"]);
}

// A rate the serial layer refuses, or 0 ("keep the current rate"), leaves the
// port at the rate it started with: on a socket the fastest one, so a paced
// visit still runs at line speed instead of a byte every few seconds.
TEST(RemoteLimitsTest, APacedVisitWithARateLeftUnsetOrRefusedRunsAtTheLinesOwnRate) {
  for (const char* baud : {"0", "-1", "2147483647"}) {
    SCOPED_TRACE(std::string("ConnectBaud ") + baud);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode({std::string("ConnectBaud=") + baud})) << visit.error;
    ASSERT_TRUE(visit.Start(Line::Fd, ",pace")) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.caller.Type("at the line's own rate\r"));
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(FirstRunWall("at the line's own rate"), testsupport::ReadFile(visit.WallPath()));
  }
}

// A port whose interrupt goes to another IRQ moves nothing: the visit ends as a
// carrier loss after one wait for room, with one line on standard error
// naming the IRQ, instead of hours of output that never drains.
TEST(RemoteLimitsTest, AWrongComIrqEndsTheVisitWithOneLineNamingIt) {
  for (const char* irq : {"3", "7", "15"}) {
    SCOPED_TRACE(std::string("ComIrq ") + irq);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode({std::string("ComIrq=") + irq})) << visit.error;
    ASSERT_TRUE(visit.Start(Line::Fd, ",pace", {"VORLITH_CLOCK_RATE=10"})) << visit.error;
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door still runs; stderr: " << visit.door.Stderr();
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ("\u25a0 COM1: no output moved in 5 s: no interrupt on IRQ " + std::string(irq) +
                  " (check ComIrq)\n",
              visit.door.Stderr());
    auto drop = testsupport::ShowRecord(visit.DropPath());
    EXPECT_EQ("1", drop["CarrierLost"]);
    EXPECT_GT(FieldNumber(drop, "TimeLeftSecs"), 3500);
  }
}

// ---- UART types ----

TEST(RemoteLimitsTest, EveryUartTypeCarriesAWholeVisit) {
  struct Case {
    const char* uart;
    Line line;
    bool paced;  // at 38400 bps the title still takes half a second
  };
  const Case cases[] = {
      {"8250b", Line::Fd, false},        {"16450", Line::Fd, false}, {"16550", Line::Fd, false},
      {"16550a", Line::Fd, false},       {"8250b", Line::Fd, true},  {"16550a", Line::Fd, true},
      {"8250b", Line::TcpListen, false}, {"16450", Line::Stdio, false},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.uart) +
                             (c.line == Line::Fd ? " on fd" : c.line == Line::Stdio ? " on stdio" : " on tcp-listen") +
                             (c.paced ? ", paced" : "");
    SCOPED_TRACE(name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(c.line, std::string(",uart=") + c.uart + (c.paced ? ",pace" : ""))) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    const std::string line = "through an " + name;
    ASSERT_TRUE(visit.caller.Type(line));
    ASSERT_TRUE(visit.caller.WaitForScreen(line)) << visit.caller.Screen().Text();
    ASSERT_TRUE(visit.caller.Type("\r"));
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door did not end after Enter";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(FirstRunWall(line), testsupport::ReadFile(visit.WallPath()));
  }
}

// A line option the door does not know stops it before the visit starts: one
// line naming the setting, a failing exit code, and nothing touched.
TEST(RemoteLimitsTest, UnknownLineOptionStopsTheDoorBeforeTheVisit) {
  const char* const options[] = {",uart=8250x", ",uart=", ",pace=2", ",16550a"};
  for (const char* option : options) {
    SCOPED_TRACE(option);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    const std::string dropBefore = testsupport::ReadFile(visit.DropPath());
    ASSERT_TRUE(visit.Start(Line::Fd, option)) << visit.error;
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value()) << "the door went on with a bad setting";
    EXPECT_NE(0, *code);
    const std::string err = visit.door.Stderr();
    EXPECT_EQ(0u, err.find("VORLITH_COM1: ")) << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << err;
    ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Closed(); }));
    EXPECT_EQ("", visit.caller.Raw()) << "the caller receives nothing";
    EXPECT_EQ(dropBefore, testsupport::ReadFile(visit.DropPath()));
    EXPECT_FALSE(testsupport::FileExists(visit.WallPath()));
  }
}

// ---- idle and time limits ----

// 50 emulated seconds pass in each real one: five idle minutes take six seconds.
const std::vector<std::string> kFastClock = {"VORLITH_CLOCK_RATE=50"};

TEST(RemoteLimitsTest, SilentCallerIsSentAwayAfterFiveIdleMinutesWithTheTimeLeftWrittenBack) {
  struct Case {
    const char* name;
    Line line;
    bool wallExists;
  };
  const Case cases[] = {
      {"fd, with a wall", Line::Fd, true},
      {"tcp-listen, first run", Line::TcpListen, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    if (c.wallExists) testsupport::WriteFile(visit.WallPath(), TenLineWall());
    const Clock::time_point spawned = Clock::now();
    ASSERT_TRUE(visit.Start(c.line, "", kFastClock)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    const std::string shownBeforeTheEnd = visit.caller.Data();

    std::optional<int> code = visit.door.WaitExit(90s);
    ASSERT_TRUE(code.has_value()) << "the idle limit did not end the door";
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_GE(SecondsSince(spawned), 4.0) << "300 emulated seconds are six real ones at rate 50";

    auto drop = testsupport::ShowRecord(visit.DropPath());
    EXPECT_EQ("0", drop["CarrierLost"]);
    const int left = FieldNumber(drop, "TimeLeftSecs");
    // 3300 when the door looks at the clock at once; a busy machine may
    // delay that look by a second or two, which are 50 to 100 emulated ones.
    EXPECT_LE(left, 3300);
    EXPECT_GE(left, 3200);
    if (c.wallExists) {
      EXPECT_EQ(TenLineWall(), testsupport::ReadFile(visit.WallPath()));
    } else {
      EXPECT_FALSE(testsupport::FileExists(visit.WallPath()));
    }
    // The door leaves without a word; the caller's end then reads end of file.
    ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Closed(); }))
        << "the caller's line stayed open after the door ended";
    EXPECT_EQ(shownBeforeTheEnd, visit.caller.Data());
  }
}

TEST(RemoteLimitsTest, TimeRunningOutWarnsOnceAtTwoMinutesThenEndsTheDoor) {
  RemoteVisit visit;
  ASSERT_TRUE(visit.MakeNode({"TimeLeftSecs=130"})) << visit.error;
  testsupport::WriteFile(visit.WallPath(), TenLineWall());
  ASSERT_TRUE(visit.Start(Line::Fd, "", kFastClock)) << visit.error;
  const std::string warning = "\r\nWarning only 2 minutes left!!!\r\n\n";
  ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Data().find(warning) != std::string::npos; }))
      << visit.caller.Screen().Text() << "stderr: " << visit.door.Stderr();

  std::optional<int> code = visit.door.WaitExit(60s);
  ASSERT_TRUE(code.has_value()) << "the time limit did not end the door";
  EXPECT_EQ(0, *code) << visit.door.Stderr();
  const std::string& data = visit.caller.Data();
  const size_t at = data.find(warning);
  EXPECT_EQ(std::string::npos, data.find(warning, at + 1)) << "the warning comes once";
  EXPECT_NE(std::string::npos, data.find(std::string(testsupport::kInputPrompt))) << "the visit reached the line input";

  auto drop = testsupport::ShowRecord(visit.DropPath());
  const int left = FieldNumber(drop, "TimeLeftSecs");
  EXPECT_LE(left, 0) << "time used up";
  EXPECT_GT(left, -100) << "the limit is checked while the door waits for keys";
  EXPECT_EQ("0", drop["CarrierLost"]);
  EXPECT_EQ(TenLineWall(), testsupport::ReadFile(visit.WallPath()));
}

// ---- the end of the caller's connection ----

TEST(RemoteLimitsTest, TcpListenCallerSeesTheConnectionClosedAfterTheVisit) {
  struct Case {
    const char* name;
    const char* typed;
    std::string expectedWall;
  };
  const Case cases[] = {
      {"a line for the wall", "closing words\r", FirstRunWall("closing words")},
      {"an empty line", "\r", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    ASSERT_TRUE(visit.Start(Line::TcpListen)) << visit.error;
    ASSERT_TRUE(visit.WaitForInputBox()) << visit.error;
    ASSERT_TRUE(visit.caller.Type(c.typed));
    ASSERT_TRUE(visit.caller.WaitFor([&] { return visit.caller.Closed(); }))
        << "no end of file after the visit; the caller's screen:\n" << visit.caller.Screen().Text();
    std::optional<int> code = visit.door.WaitExit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(0, *code) << visit.door.Stderr();
    EXPECT_EQ(c.expectedWall, testsupport::ReadFile(visit.WallPath()));
  }
}

// ---- the sysop's hang-up keys ----

using testsupport::SysopVisit;

TEST(RemoteLimitsTest, SysopHangUpKeysEndTheVisitWithTheDropFileRewritten) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is missing: make test installs it";
  struct Case {
    const char* name;
    const char* key;
    Line line;
  };
  const Case cases[] = {
      {"Alt-H, tcp-listen", "M-h", Line::TcpListen},
      {"Alt-X, tcp-listen", "M-x", Line::TcpListen},
      {"Alt-H, inherited fd", "M-h", Line::Fd},
      {"Alt-X, inherited fd", "M-x", Line::Fd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SysopVisit visit;
    std::string error;
    ASSERT_TRUE(visit.MakeNode(error)) << error;
    ASSERT_NO_FATAL_FAILURE(visit.StartDoorAndConnect(c.line));
    Caller& caller = visit.caller;
    ASSERT_TRUE(caller.Type("never sent"));
    ASSERT_TRUE(caller.WaitForScreen("never sent"));
    ASSERT_TRUE(visit.tmux.WaitForScreen("never sent")) << visit.tmux.Capture();
    const std::string shownBeforeTheKey = caller.Data();

    visit.tmux.SendKeys(c.key);
    EXPECT_EQ(std::optional<int>(0), visit.DoorExitCode())
        << testsupport::ReadFile(visit.Path("door.err")) << visit.tmux.Capture();
    auto drop = testsupport::ShowRecord(visit.Path("RODIVO.1"));
    EXPECT_EQ("0", drop["CarrierLost"]);
    const int left = FieldNumber(drop, "TimeLeftSecs");
    EXPECT_LE(left, 3600);
    EXPECT_GT(left, 3500);
    EXPECT_FALSE(testsupport::FileExists(visit.Path("vorlith.dat"))) << "no line is stored";

    if (c.line == Line::Fd) {
      // The door let go of its copy only: the line the BBS handed over is still
      // up, and the caller's end sees the close when the last holder goes.
      caller.Pump(200ms);
      EXPECT_FALSE(caller.Closed()) << "the door shut down an inherited connection";
      visit.Release();
    }
    ASSERT_TRUE(caller.WaitFor([&] { return caller.Closed(); })) << "the caller's line stayed open";
    EXPECT_EQ(shownBeforeTheKey, caller.Data()) << "nothing is shown at the hang-up";
  }
}

// A chat keeps the caller active, so five silent minutes in it do not end the
// door; the clock of the visit still runs and its warning reaches the chat.
TEST(RemoteLimitsTest, DuringAChatOnlyTheTimeLimitEndsTheDoor) {
  ASSERT_TRUE(TmuxSession::Available()) << "tmux is missing: make test installs it";
  SysopVisit visit;
  // 400 s left at 50 emulated seconds a real one: the warning after about
  // 5.6 real seconds, the idle limit (if it wrongly ran) after 6, the end after 8.
  std::string error;
  ASSERT_TRUE(visit.MakeNode(error, {"TimeLeftSecs=400"})) << error;
  ASSERT_NO_FATAL_FAILURE(visit.StartDoorAndConnect(Line::TcpListen, kFastClock));
  Caller& caller = visit.caller;
  visit.tmux.SendKeys("F1");
  const std::string greeting = "This is Sysop, How can I help you?";
  ASSERT_TRUE(caller.WaitForScreen(greeting)) << caller.Screen().Text();
  const std::string warning = "Warning only 2 minutes left!!!";
  ASSERT_TRUE(caller.WaitFor([&] { return caller.Data().find(warning) != std::string::npos; }, 60s))
      << caller.Screen().Text();
  EXPECT_GT(caller.Data().find(warning), caller.Data().find(greeting)) << "the warning comes inside the chat";
  EXPECT_TRUE(visit.tmux.WaitForScreen(warning)) << visit.tmux.Capture();

  EXPECT_EQ(std::optional<int>(0), visit.DoorExitCode())
      << testsupport::ReadFile(visit.Path("door.err")) << visit.tmux.Capture();
  auto drop = testsupport::ShowRecord(visit.Path("RODIVO.1"));
  const int left = FieldNumber(drop, "TimeLeftSecs");
  EXPECT_LE(left, 0) << "the idle limit must not have ended the chat";
  EXPECT_GT(left, -100);
  EXPECT_EQ("0", drop["CarrierLost"]);
  EXPECT_FALSE(testsupport::FileExists(visit.Path("vorlith.dat")));
  EXPECT_TRUE(caller.WaitFor([&] { return caller.Closed(); })) << "the caller's line stayed open";
}

}  // namespace
