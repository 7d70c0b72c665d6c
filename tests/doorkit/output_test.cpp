// The bottom of the output pipeline: what reaches the caller's port (a
// recording fake in the port operation table), the capture file and the local
// screen, the pause prompt and the hardware cursor.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "comm/port_ops.h"
#include "comm/port_record.h"
#include "doorkit/caller_port.h"
#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/hot_keys.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "platform/bios.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/hw/uart_registers.h"
#include "platform/pc/machine.h"
#include "support/kit_fixture.h"
#include "support/wall_fixture.h"

namespace {

// The caller's port as the output layer sees it: bytes queued, free room.
struct FakePort {
  std::string queued;
  std::string cursorShapeAtEachByte;  // the BIOS cursor start line when each byte went out
  uint16_t outFree = 1000;
};
FakePort fake;

void FakePutChar(comm::ComPort, uint8_t ch) {
  fake.queued.push_back(static_cast<char>(ch));
  fake.cursorShapeAtEachByte.push_back(static_cast<char>(platform::TheMachine().cursorStart));
}

void FakeBufferCounts(comm::ComPort, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = 1000;
  inUsed = 0;
  outFree = fake.outFree;
  outUsed = static_cast<uint16_t>(1000 - fake.outFree);
}

class OutputTest : public testsupport::KitFixture {
 protected:
  void SetUp() override {
    savedOps_ = comm::PortOps;
    fake = FakePort{};
    KitFixture::SetUp();
  }
  void TearDown() override {
    KitFixture::TearDown();
    comm::PortOps = savedOps_;
  }
  // A remote caller whose port is the fake.
  void StartRemote(bool ansi = true) {
    Start({.localOnly = false, .ansi = ansi});
    fake = FakePort{};
    port_ = comm::PortRecord{};
    comm::PortOpsInit();
    comm::PortOps.ComPutChar = FakePutChar;
    comm::PortOps.ComBufferCounts = FakeBufferCounts;
    doorkit::ComPort = &port_;
  }
  comm::PortRecord port_;

 private:
  comm::PortOperations savedOps_{};
};

TEST_F(OutputTest, BackspaceIsExpandedForThePortButNotTheCapture) {
  StartRemote();
  StartCapture();
  ASSERT_EQ(0, RunAsProgram([] { doorkit::SendRemote("a\bb"); }));
  EXPECT_EQ("a\b \bb", fake.queued);
  EXPECT_EQ("a\bb", StopCapture());
}

TEST_F(OutputTest, LocalCallerSendsNothingToThePortButEverythingToTheCapture) {
  Start({.localOnly = true});
  comm::PortOpsInit();
  comm::PortOps.ComPutChar = FakePutChar;
  comm::PortOps.ComBufferCounts = FakeBufferCounts;
  StartCapture();
  ASSERT_EQ(0, RunAsProgram([] {
    doorkit::WriteCoded("@X07hi");
    doorkit::WriteRaw("\x1b[1mX");
    doorkit::EraseChars(1);
  }));
  EXPECT_EQ("", fake.queued);
  EXPECT_EQ("\x1b[0m\x1b[37mhi\x1b[1mX\b \b", StopCapture());
}

// The transmit buffer is looked at before each character (once for the three
// bytes of a BS); when it is full the wait lasts until it drains, at most 100
// ticks, and the byte is queued in any case.
TEST_F(OutputTest, FullTransmitBufferWaitsForRoomWithATimeLimit) {
  struct Row {
    const char* name;
    uint16_t bytesStillQueued;
    const char* queued;
    bool ended;
    uint32_t minTicks, maxTicks;
  };
  const Row rows[] = {
      // Nothing left the port in a whole wait: it has stalled, and the visit ends
      // (the orderly end drains once more for its 100 ticks).
      {"never drains: one wait of 100 ticks, then the end", 5, "", true, 200, 210},
      {"already drained: no wait", 0, "\b \bx", false, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartRemote();
    fake.outFree = 0;
    port_.OutCount = row.bytesStillQueued;
    const uint32_t before = platform::TickCount();
    bool returned = false;
    ASSERT_EQ(0, RunAsProgram([&] {
                doorkit::SendRemote("\bx");
                returned = true;
              }));
    const uint32_t waited = platform::TickCount() - before;
    EXPECT_EQ(row.queued, fake.queued);
    EXPECT_EQ(!row.ended, returned);
    EXPECT_GE(waited, row.minTicks);
    EXPECT_LE(waited, row.maxTicks);
  }
}

// What the caller receives for n erased characters: each BS goes out expanded.
std::string WireErase(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b \b \b";
  return s;
}

// A transmit ring of the driver's kind: a byte that meets a full ring is lost.
// The line empties it only while the door waits (the test's idle hook).
void RingPutChar(comm::ComPort port, uint8_t ch) {
  if (port->OutCount >= port->OutSize) return;
  ++port->OutCount;
  fake.queued.push_back(static_cast<char>(ch));
}

void RingBufferCounts(comm::ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = 1000;
  inUsed = 0;
  outUsed = port->OutCount;
  outFree = static_cast<uint16_t>(port->OutSize - port->OutCount);
}

// An expanded BS needs room for all three of its bytes: with one or two places
// left it waits for the ring to drain instead of losing the last BS, which
// would leave the caller's cursor one column off. A caller who typed ahead
// through a pause on a slow line meets exactly this when the prompt is erased.
TEST_F(OutputTest, ExpandedBackspaceWaitsForRoomForAllThreeBytes) {
  struct Row {
    const char* name;
    uint16_t freeBefore;
    std::function<void()> write;
    std::string sent;
    bool waited;
  };
  const Row rows[] = {
      {"BS with two places", 2, [] { doorkit::SendRemote("\b"); }, "\b \b", true},
      {"BS with one place", 1, [] { doorkit::SendRemote("\b"); }, "\b \b", true},
      {"BS with three places", 3, [] { doorkit::SendRemote("\b"); }, "\b \b", false},
      {"plain byte with one place", 1, [] { doorkit::SendRemote("x"); }, "x", false},
      {"plain byte with none", 0, [] { doorkit::SendRemote("x"); }, "x", true},
      {"prompt erased into a nearly full ring", 100, [] { doorkit::EraseChars(27); },
       WireErase(27), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartRemote();
    comm::PortOps.ComPutChar = RingPutChar;
    comm::PortOps.ComBufferCounts = RingBufferCounts;
    port_.OutSize = 1000;
    port_.OutCount = static_cast<uint16_t>(1000 - row.freeBefore);
    bool waited = false;
    clock().onIdle = [&] {
      waited = true;
      port_.OutCount = 0;  // the line has sent everything meanwhile
    };
    ASSERT_EQ(0, RunAsProgram(row.write));
    clock().onIdle = nullptr;
    EXPECT_EQ(row.sent, fake.queued);
    EXPECT_EQ(row.waited, waited);
  }
}

// A piece of plain text goes to the port with one look at the room and to video
// memory a row's run at a time; what the caller and the sysop see must be what
// writing it one character at a time gives: the same bytes, the same cells and
// colours, the same cursor, wraps at column 80 and scrolls at the last row; and,
// with a ring too small for the piece, the same waits for it to drain.
TEST_F(OutputTest, APieceOfPlainTextLeavesWhatOneCharacterAtATimeLeaves) {
  struct Row {
    const char* name;
    std::string text;
    uint8_t col, row;     // where the local cursor stands before
    uint16_t ringFree;    // room in the transmit ring before
  };
  const std::string longText(300, 'w');
  const Row rows[] = {
      {"a few words mid-row", "Welcome to the wall", 10, 5, 1000},
      {"wraps at column 80", std::string(100, 'a') + "b", 70, 5, 1000},
      {"exactly to column 80, then CR LF", std::string(11, 'e') + "\r\n", 70, 5, 1000},
      {"BS, CR and LF inside", "ab\bc\r\ndef\b\bgh", 1, 8, 1000},
      {"BS at column 1 stays there", "\bxy", 1, 9, 1000},
      {"scrolls at the last row", std::string(30, 's') + "\r\nt", 60, 25, 1000},
      {"control bytes show as glyphs locally", "\x07\x1b[0m\t|", 40, 12, 1000},
      {"cut at 255", longText, 1, 3, 1000},
      {"from a row below the window", "abc", 5, 26, 1000},
      {"ring runs out mid-piece", "abcdefghij\bklmnop", 5, 6, 7},
      {"ring full before", "xyz", 5, 6, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    struct Seen {
      std::string sent, screen;
      int x = 0, y = 0, waits = 0;
    };
    auto write = [&](bool oneAtATime) {
      StartRemote();
      comm::PortOps.ComPutChar = RingPutChar;
      comm::PortOps.ComBufferCounts = RingBufferCounts;
      port_.OutSize = 1000;
      port_.OutCount = static_cast<uint16_t>(1000 - r.ringFree);
      Seen seen;
      clock().onIdle = [&] {
        ++seen.waits;
        port_.OutCount = 0;  // the line has sent everything meanwhile
      };
      PlaceLocalCursor(r.col, r.row);
      platform::TextColor(14);
      platform::TextBackground(1);
      EXPECT_EQ(0, RunAsProgram([&] {
        const std::string_view text = std::string_view(r.text).substr(0, 255);
        if (!oneAtATime) {
          doorkit::LocalWrite(text);
          return;
        }
        for (size_t i = 0; i < text.size(); ++i) doorkit::LocalWrite(text.substr(i, 1));
      }));
      clock().onIdle = nullptr;
      seen.sent = fake.queued;
      for (int row = 1; row <= 26; ++row) {  // the row below the window too
        seen.screen += tm().ScreenRow(row);
        for (int col = 1; col <= 80; ++col) seen.screen.push_back(static_cast<char>(tm().Attr(row, col)));
      }
      seen.x = doorkit::LocalX;
      seen.y = doorkit::LocalY;
      return seen;
    };
    const Seen piece = write(false);
    const Seen single = write(true);
    EXPECT_EQ(piece.sent, single.sent);
    EXPECT_TRUE(piece.screen == single.screen) << "video memory differs";
    EXPECT_EQ(piece.x, single.x);
    EXPECT_EQ(piece.y, single.y);
    EXPECT_EQ(piece.waits, single.waits);
    EXPECT_FALSE(piece.sent.empty());
  }
}

TEST_F(OutputTest, EraseCharsSendsSevenBytesAndCapturesThree) {
  struct Row {
    uint8_t n;
    std::string toPort, toCapture, shown;
    int localX;
  };
  const Row rows[] = {
      {0, "abc", "abc", "abc", 4},
      {1, "abc\b \b \b \b", "abc\b \b", "ab ", 3},
      {3, "abc\b \b \b \b\b \b \b \b\b \b \b \b", "abc\b \b\b \b\b \b", "   ", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("erase " + std::to_string(row.n));
    StartRemote();
    StartCapture();
    ASSERT_EQ(0, RunAsProgram([&] {
      doorkit::WriteRaw("abc");
      doorkit::LocalX = 60;  // stale: EraseChars takes it from the console
      doorkit::EraseChars(row.n);
    }));
    EXPECT_EQ(row.toPort, fake.queued);
    EXPECT_EQ(row.toCapture, StopCapture());
    EXPECT_EQ(row.shown, tm().ScreenRow(1).substr(0, 3));
    EXPECT_EQ(row.localX, doorkit::LocalX);
  }
}

TEST_F(OutputTest, CursorIsHiddenWhileCodedTextIsWrittenAndPlacedAtTheEnd) {
  StartRemote();
  PlaceLocalCursor(10, 5);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("abc@X07d"); }));
  EXPECT_EQ("abc\x1b[0m\x1b[37md", fake.queued);
  EXPECT_EQ(std::string(fake.queued.size(), '\x20'), fake.cursorShapeAtEachByte);
  EXPECT_EQ(6, tm().machine.cursorStart);
  EXPECT_EQ(7, tm().machine.cursorEnd);
  EXPECT_EQ(4, tm().machine.cursorRow);
  EXPECT_EQ(13, tm().machine.cursorCol);
}

TEST_F(OutputTest, CursorShapeAndPlaceThroughTheVideoService) {
  doorkit::HideCursor();
  EXPECT_EQ(0x20, tm().machine.cursorStart);
  EXPECT_EQ(0, tm().machine.cursorEnd);
  doorkit::ShowCursor();
  EXPECT_EQ(6, tm().machine.cursorStart);
  EXPECT_EQ(7, tm().machine.cursorEnd);
  doorkit::PlaceCursor(80, 25);
  EXPECT_EQ(24, tm().machine.cursorRow);
  EXPECT_EQ(79, tm().machine.cursorCol);
}

const std::string kAnsiPrompt =
    "\x1b[0m\x1b[32m(\x1b[33mPause\x1b[32m)\x1b[34m...\x1b[32mSpace to Resume\x1b[33m:\x1b[37m ";
const std::string kPlainPrompt = "(Pause)...Space to Resume: ";

std::string Erase(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// A pause mark shows the prompt, waits for Enter or Space, and erases the
// prompt's 27 characters; the text goes on in light grey on black.
TEST_F(OutputTest, PauseMarkWaitsForEnterOrSpaceAndErasesThePrompt) {
  struct Row {
    const char* name;
    bool ansi;
    std::string keys;
    std::string sent;
  };
  const Row rows[] = {
      {"space", true, " ", "\x1b[0;34;44m\x1b[1;33ma" + kAnsiPrompt + Erase(27) + "b"},
      {"enter", true, "\r", "\x1b[0;34;44m\x1b[1;33ma" + kAnsiPrompt + Erase(27) + "b"},
      {"other keys do not end it", true, "xq\r",
       "\x1b[0;34;44m\x1b[1;33ma" + kAnsiPrompt + Erase(27) + "b"},
      {"plain caller", false, " ", "a" + kPlainPrompt + Erase(27) + "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Start({.ansi = row.ansi});
    StartCapture();
    tm().Type(row.keys);
    ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("@X1Ea\x01" "b"); }));
    EXPECT_EQ(row.sent, StopCapture());
    EXPECT_FALSE(tm().machine.KeyWaiting());
    EXPECT_EQ("ab" + std::string(78, ' '), tm().ScreenRow(1));
    EXPECT_EQ(3, doorkit::LocalX);
    if (row.ansi) {
      EXPECT_EQ(0x1E, tm().Attr(1, 1));
      EXPECT_EQ(0x07, tm().Attr(1, 2));
      EXPECT_EQ('0', doorkit::LastBackground);
    }
    // The prompt's own call set the count to 27; the outer call counts on from there.
    EXPECT_EQ(28, doorkit::VisibleCount);
  }
}

// A sysop macro during the pause ends it without a key from the caller. The
// macro's own WriteCoded call leaves its count behind, so the erase removes the
// macro's five characters and the prompt stays on the screen.
TEST_F(OutputTest, MacroDuringThePauseEndsItAndTheEraseTakesTheMacrosCount) {
  Start({.ansi = false});
  doorkit::NodeConfigRecord.SetString(doorkit::cfg::Macro(1), "hello");
  StartCapture();
  tm().Press(scan::kShiftF1);
  ASSERT_EQ(0, RunAsProgram([] { doorkit::WriteCoded("a\x01" "b"); }));
  EXPECT_EQ("a" + kPlainPrompt + "hello" + Erase(5) + "b", StopCapture());
  const std::string shown = "a" + kPlainPrompt + "b";
  EXPECT_EQ(shown + std::string(80 - shown.size(), ' '), tm().ScreenRow(1));
  EXPECT_EQ(6, doorkit::VisibleCount);
}

// Every entry point takes a short string: what lies past 255 characters is lost,
// and a line end that does not fit is lost with it (254 characters keep the CR).
TEST_F(OutputTest, RawEntryPointsCutTheirTextAt255) {
  using Write = void (*)(std::string_view);
  struct Row {
    const char* name;
    Write write;
    size_t length;
    std::string expected;
    size_t shown;  // cells of the local screen that show the text
  };
  const Row rows[] = {
      {"SendRemote", doorkit::SendRemote, 300, std::string(255, 'a'), 0},
      {"WriteRaw", doorkit::WriteRaw, 300, std::string(255, 'a'), 255},
      {"LocalWrite", doorkit::LocalWrite, 300, std::string(255, 'a'), 255},
      {"WriteRawLn of 253", doorkit::WriteRawLn, 253, std::string(253, 'a') + "\r\n", 253},
      {"WriteRawLn of 254", doorkit::WriteRawLn, 254, std::string(254, 'a') + "\r", 254},
      {"WriteRawLn of 255", doorkit::WriteRawLn, 255, std::string(255, 'a'), 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartRemote();
    StartCapture();
    ASSERT_EQ(0, RunAsProgram([&] { row.write(std::string(row.length, 'a')); }));
    EXPECT_EQ(row.expected, fake.queued);
    EXPECT_EQ(row.expected, StopCapture());
    size_t shown = 0;
    for (int r = 1; r <= 25; ++r) {
      const std::string cells = tm().ScreenRow(r);
      shown += static_cast<size_t>(std::count(cells.begin(), cells.end(), 'a'));
    }
    EXPECT_EQ(row.shown, shown);
  }
}

// A capture file that cannot be written stops the program with the runtime's
// I/O error; nothing after the failing write runs.
TEST_F(OutputTest, CaptureWriteFailureStopsTheProgram) {
  StartCapture();
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ASSERT_GE(dup2(full, doorkit::CaptureFile.fd), 0);  // the disk is full from now on
  close(full);
  bool wentOn = false;
  // More than the 128-byte buffer, so the write reaches the disk.
  EXPECT_EQ(101, RunAsProgram([&] {
    doorkit::WriteRaw(std::string(200, 'x'));
    wentOn = true;
  }));
  EXPECT_FALSE(wentOn);
  bool reported = false;
  for (int row = 1; row <= 25; ++row) {
    reported = reported || tm().ScreenRow(row).find("Runtime error 101") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

// The output's wait for room on the caller's real port (driver, UART, modem):
// none of it may outlast a hang-up or the time limit, and a port on which
// nothing moves ends the visit.
using doorkit::DropFileRecord;
using doorkit::NodeConfigRecord;
namespace cfg = doorkit::cfg;
namespace drop = doorkit::drop;

class WaitForRoomTest : public testsupport::DoorKitTest {
 protected:
  void StartRemote(int32_t connectBaud, bool paced, uint8_t comIrq = 0, int32_t timeLeft = 3600) {
    testsupport::KitSetup s;
    s.localOnly = false;
    s.serialLayer = true;
    s.timeLeftSecs = timeLeft;
    Start(s);
    DropFileRecord.SetLong(drop::ConnectBaud, connectBaud);
    NodeConfigRecord.SetByte(cfg::ComIrq, comIrq);
    fatalLines.clear();
    tm().machine.fatalLineSink = [this](const std::string& line) { fatalLines.push_back(line); };
    ConnectCaller(paced);
  }
  // Three thousand bytes of output: far more than the transmit ring holds.
  static void LongOutput() {
    for (int i = 0; i < 30; ++i) doorkit::WriteRaw(std::string(98, 'a' + i % 26) + "\r\n");
  }
  uint64_t Seconds() { return clock().NowMicros() / 1'000'000; }
  // Runs body; `atSecond` runs once when the emulated clock has gone that far
  // past the start. A door still running a minute on has hung.
  int RunFor(const std::function<void()>& body, uint64_t atSecond = 0,
             const std::function<void()>& then = nullptr) {
    const uint64_t start = Seconds();
    bool done = false;
    const int code = RunWithIdle(body, [&] {
      if (then && !done && Seconds() >= start + atSecond) {
        done = true;
        then();
      }
      if (Seconds() > start + 60) throw std::runtime_error("the door still waits a minute on");
    });
    ended = Seconds() - start;
    return code;
  }
  std::vector<std::string> fatalLines;
  uint64_t ended = 0;  // emulated seconds the run took
};

TEST_F(WaitForRoomTest, AHangUpEndsTheWaitWithinAboutASecond) {
  StartRemote(300, /*paced=*/true);  // 30 bytes a second: the output needs 100 s
  const int code = RunFor(LongOutput, 3, [&] { Caller().SetDcd(false); });
  EXPECT_EQ(0, code);
  EXPECT_LE(ended, 4u) << "the hang-up came at 3 s";
  ASSERT_TRUE(DropFileWritten());
  EXPECT_TRUE(WrittenDropFile().GetBool(drop::CarrierLost));
  EXPECT_TRUE(fatalLines.empty()) << "a hang-up is no fault of the port";
}

TEST_F(WaitForRoomTest, AWaitEndsWhenTheTimeIsUsedUp) {
  StartRemote(300, /*paced=*/true, 0, /*timeLeft=*/8);
  const int code = RunFor(LongOutput);
  EXPECT_EQ(0, code);
  EXPECT_LE(ended, 8u + 6u + 6u) << "one wait for room past the limit, then the end's own drain";
  ASSERT_TRUE(DropFileWritten());
  EXPECT_FALSE(WrittenDropFile().GetBool(drop::CarrierLost));
  EXPECT_LE(WrittenDropFile().GetLong(drop::TimeLeftSecs), 0);
  EXPECT_GE(WrittenDropFile().GetLong(drop::TimeLeftSecs), -6);
}

// Nothing moves on the port while bytes wait: the visit ends as a carrier loss
// after one wait for room, with one line saying what is likely wrong.
TEST_F(WaitForRoomTest, APortOnWhichNothingMovesEndsTheVisitNamingTheLikelyCause) {
  struct Row {
    const char* name;
    uint8_t comIrq;
    bool slowestLatch;  // the UART left at divisor 65535 and ConnectBaud 0 (keep it)
    const char* cause;
  };
  const Row rows[] = {
      {"interrupt on another IRQ", 3, false, "no interrupt on IRQ 3 (check ComIrq)"},
      {"interrupt on a masked IRQ", 7, false, "no interrupt on IRQ 7 (check ComIrq)"},
      {"a rate under 2 bps", 0, true, "the line runs at 1 bps (check ConnectBaud)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    StartRemote(r.slowestLatch ? 0 : 38400, /*paced=*/true, r.comIrq);
    if (r.slowestLatch) {
      // Open again on a UART left at the slowest rate the latch divides to.
      platform::PortOut(0x3FB, uart::lcr::kDivisorLatch);
      platform::PortOut(0x3F8, 0xFF);
      platform::PortOut(0x3F9, 0xFF);
      platform::PortOut(0x3FB, 0x03);
      ASSERT_EQ(0, RunAsProgram([] { doorkit::ReopenPort(); }));
    }
    const int code = RunFor(LongOutput);
    EXPECT_EQ(0, code);
    EXPECT_LE(ended, 12u) << "about one wait for room";
    ASSERT_TRUE(DropFileWritten());
    EXPECT_TRUE(WrittenDropFile().GetBool(drop::CarrierLost));
    EXPECT_GT(WrittenDropFile().GetLong(drop::TimeLeftSecs), 3580);
    ASSERT_EQ(fatalLines.size(), 1u);
    EXPECT_NE(fatalLines[0].find("COM1"), std::string::npos) << fatalLines[0];
    EXPECT_NE(fatalLines[0].find(r.cause), std::string::npos) << fatalLines[0];
    bool shown = false;
    for (int row = 1; row <= 25; ++row) shown = shown || tm().ScreenRow(row).find(r.cause) != std::string::npos;
    EXPECT_TRUE(shown) << "the line is on the local console too";
  }
}

}  // namespace
