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
#include "screen/video.h"
#include "support/kit_fixture.h"
#include "support/wall_fixture.h"

namespace {

// The caller's port as the output layer sees it: bytes queued, free room.
struct FakePort {
  std::string queued;
  std::string trace;  // of the ring: "?" a look at its room, then each byte it took
  std::string cursorShapeAtEachByte;  // the BIOS cursor start line when each byte went out
  uint16_t outFree = 1000;
};
FakePort fake;

void FakePutChar(comm::ComPort, uint8_t ch) {
  fake.queued.push_back(static_cast<char>(ch));
  fake.cursorShapeAtEachByte.push_back(static_cast<char>(platform::TheMachine().video.cursorStart));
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
  // Every cell of the screen and the row below it: characters, then attributes.
  std::string ScreenAndAttributes() {
    std::string cells;
    for (int row = 1; row <= 26; ++row) {
      cells += tm().ScreenRow(row);
      for (int col = 1; col <= 80; ++col) cells.push_back(static_cast<char>(tm().Attr(row, col)));
    }
    return cells;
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
  fake.trace.push_back(static_cast<char>(ch));
}

void RingBufferCounts(comm::ComPort port, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed) {
  inFree = 1000;
  inUsed = 0;
  outUsed = port->OutCount;
  outFree = static_cast<uint16_t>(port->OutSize - port->OutCount);
  fake.trace.push_back('?');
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

// The port is asked for its room once for a piece, and again only where the
// room it said runs out; a drain ("W") comes exactly where the ring is too full
// for the next byte, or for all three of an expanded BS.
TEST_F(OutputTest, TheRingIsAskedOncePerPieceAndAgainWhereItsRoomRunsOut) {
  struct Row {
    const char* name;
    uint16_t freeBefore;
    std::string text;
    std::string trace;
  };
  const Row rows[] = {
      {"a piece that fits", 1000, "abc\bd", "?abc\b \bd"},
      {"just fits", 5, "abcde", "?abcde"},
      {"runs out mid-piece", 5, "abcdefgh", "?abcde?Wf?gh"},
      {"a BS with two places left", 3, "a\bb", "?a?W\b \b?b"},
      {"a BS that just fits", 4, "a\bb", "?a\b \b?Wb"},
      {"full before", 0, "xy", "?Wx?y"},
      {"nothing to send", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartRemote();
    comm::PortOps.ComPutChar = RingPutChar;
    comm::PortOps.ComBufferCounts = RingBufferCounts;
    port_.OutSize = 1000;
    port_.OutCount = static_cast<uint16_t>(1000 - row.freeBefore);
    clock().onIdle = [&] {
      if (fake.trace.empty() || fake.trace.back() != 'W') fake.trace.push_back('W');
      port_.OutCount = 0;  // the line has sent everything meanwhile
    };
    ASSERT_EQ(0, RunAsProgram([&] { doorkit::SendRemote(row.text); }));
    clock().onIdle = nullptr;
    EXPECT_EQ(row.trace, fake.trace);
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
      seen.screen = ScreenAndAttributes();  // the row below the window too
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

// Coded text read by its rules one item at a time: the reference for the
// reader, which hands runs of plain characters on as one piece. Here every
// plain character, and every character of an at-word, is a LocalWrite of its
// own, and each colour code sends its own sequences from the table.
namespace one_item_at_a_time {

const char* const kBackground[8] = {"\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m",
                                    "\x1b[0;34;46m", "\x1b[0;34;41m", "\x1b[0;34;45m",
                                    "\x1b[0;34;43m", "\x1b[0;34;47m"};
const char* const kForeground[16] = {"\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",
                                     "\x1b[31m",   "\x1b[35m",   "\x1b[33m",   "\x1b[37m",
                                     "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                     "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m"};

void Characters(std::string_view p) {
  for (char c : p) {
    doorkit::LocalWrite(std::string_view(&c, 1));
    ++doorkit::VisibleCount;
  }
}

void ColourCode(const std::string& s, size_t at) {
  if (doorkit::Emulation != "ANS") return;
  if (at + 2 < s.size()) {
    const char b = s[at + 2];
    if (b != doorkit::LastBackground && b >= '0' && b <= '7') {
      doorkit::LastBackground = b;
      doorkit::SendRemote(kBackground[b - '0']);
      platform::TextBackground(static_cast<uint8_t>(b - '0'));
    }
  }
  if (at + 3 < s.size()) {
    const char f = s[at + 3];
    int colour = -1;
    if (f >= '0' && f <= '9') colour = f - '0';
    if (f >= 'A' && f <= 'F') colour = f - 'A' + 10;
    if (colour < 0) return;
    platform::TextColor(static_cast<uint8_t>(colour));
    doorkit::SendRemote(kForeground[colour]);
    if (colour >= 8) doorkit::LastBackground = ' ';
  }
}

size_t AtWord(const std::string& s, size_t at) {
  size_t end = at + 1;
  while (end < s.size() && s[end] != '@' && s[end] != ' ') ++end;
  if (end < s.size()) ++end;  // the closing "@" or space belongs to the word
  std::string word = "@";
  for (size_t i = at + 1; i < end; ++i) word += s[i] >= 'a' && s[i] <= 'z' ? char(s[i] - 32) : s[i];
  if (word.find(":A") != std::string::npos || word.find(":B") != std::string::npos) {
    word = word.substr(0, word.find(':')) + "@";
  }
  if (word == "@CLS@") {
    platform::ClrScr();
    doorkit::SendRemote(doorkit::ClearSequence);
    doorkit::LocalX = 1;
    doorkit::LocalY = doorkit::StatusBarOn() ? 3 : 1;
  } else {
    Characters(word);
  }
  return end - at;
}

void WriteCoded(std::string_view text) {
  const std::string s(text.substr(0, 255));
  doorkit::HideCursor();
  doorkit::VisibleCount = 0;
  for (size_t i = 0; i < s.size();) {
    const bool atBeforeMore = s[i] == '@' && i + 1 < s.size();
    if (atBeforeMore && (s[i + 1] == 'X' || s[i + 1] == 'x')) {
      ColourCode(s, i);
      i += 4;
    } else if (atBeforeMore) {
      i += AtWord(s, i);
    } else if (s[i] == '\x01') {
      doorkit::ShowCursor();
      doorkit::PausePrompt();
      doorkit::HideCursor();
      ++i;
    } else {
      Characters(std::string_view(s).substr(i, 1));
      ++i;
    }
  }
  doorkit::PlaceCursor(doorkit::LocalX, doorkit::LocalY);
  doorkit::ShowCursor();
}

}  // namespace one_item_at_a_time

uint8_t CarrierUp(comm::ComPort) { return uart::msr::kDcd; }

// What the caller receives (and the waits for room on the way), what the local
// screen shows, the colours, the kit's own state and the hardware cursor must be
// what reading the text one item at a time leaves, on input that cuts across
// the runs: codes at the ends of pieces, "@" at the end, pause marks, control
// bytes, wraps at column 80, scrolls at the last row, texts cut at 255.
TEST_F(OutputTest, CodedTextLeavesWhatReadingItOneItemAtATimeLeaves) {
  struct Row {
    const char* name;
    std::string text;
    bool lineEnd = false;  // WriteCodedLn
    uint8_t col = 1, row = 5;
    bool ansi = true, statusBar = false;
    uint16_t ringFree = 1000;
    std::string keys = "";  // for the pause prompts
    std::string then = "";  // a second piece of coded text, written after the first
  };
  const std::string words =
      "@X1FWelcome @X07to the @X0Ewall @X03of one-liners, written @X0Bby the callers ";
  const Row rows[] = {
      {.name = "words in colours", .text = words, .lineEnd = true},
      {.name = "plain caller", .text = words, .lineEnd = true, .ansi = false},
      {.name = "codes cut by the end", .text = "ab@X1"},
      {.name = "a code split across two pieces", .text = "ab@X", .then = "1Ecd"},
      {.name = "@ ending one piece", .text = "see @", .then = "X1Fhere@X0"},
      {.name = "a pause mark ending one piece", .text = "wait\x01", .keys = " ", .then = "@X0Cgo"},
      {.name = "code cut after the X", .text = "ab@x"},
      {.name = "@ at the end", .text = "mail me @"},
      {.name = "@ at the end of a line", .text = "mail me @", .lineEnd = true},
      {.name = "at-words", .text = "@user@ is @here now, a@b@c and @ @ @x"},
      {.name = "clear screen words", .text = "ab@cls@cd@CLS:A5@ef @Cls:B@ gh", .col = 30},
      {.name = "clear screen under the status bar", .text = "ab@CLS@cd", .row = 10,
       .statusBar = true},
      {.name = "bad colour characters", .text = "@X9a@X0g@XZZx@X77y@X78z"},
      {.name = "pause marks", .text = "@X1Ea\x01" "b@X0C\x01\x01" "c\x01",
       .keys = " \r  "},
      {.name = "a pause mark before a last @", .text = "ab\x01@", .keys = " "},
      {.name = "a pause mark inside an at-word", .text = "x@\x01y z\x01", .keys = " "},
      {.name = "control bytes", .text = "ab\bc\r\nd\n\re\b\b\bf\x07\x1b[0m\t|", .col = 2},
      {.name = "BS at column 1", .text = "\b\bxy\r\b", .col = 1},
      {.name = "wraps at column 80 inside a run", .text = "abcdefghijklmnop@X0Cqrstuvw",
       .col = 72},
      {.name = "a code right at column 80", .text = "12345678@X0E9abc", .col = 73},
      {.name = "scrolls at the last row", .text = words + words, .col = 50, .row = 25},
      {.name = "scrolls below the status bar", .text = words + "\r\n" + words, .lineEnd = true,
       .col = 60, .row = 25, .statusBar = true},
      {.name = "a long run cut at 255", .text = std::string(300, 'w'), .col = 5, .row = 24},
      {.name = "line end of 254", .text = std::string(254, 'a'), .lineEnd = true, .row = 20},
      {.name = "line end of 255", .text = "@X0E" + std::string(251, 'a'), .lineEnd = true},
      {.name = "from a row below the window", .text = "abc@X0Edef", .col = 5, .row = 26},
      {.name = "ring runs out mid-run", .text = words + "ab\bcd", .ringFree = 9},
      {.name = "ring runs out in a code", .text = "abcdefgh@X1Eij", .ringFree = 10},
      {.name = "ring full before", .text = "@X07xyz", .ringFree = 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    struct Seen {
      std::string sent, before, screen;
      int waits = 0;
      uint8_t attr = 0, x = 0, y = 0, visible = 0, cursorRow = 0, cursorCol = 0, cursorStart = 0;
      char lastBackground = 0;
    };
    auto write = [&](bool reference) {
      Start({.localOnly = false, .ansi = r.ansi, .statusBar = r.statusBar});
      fake = FakePort{};
      port_ = comm::PortRecord{};
      comm::PortOpsInit();
      comm::PortOps.ComPutChar = RingPutChar;
      comm::PortOps.ComBufferCounts = RingBufferCounts;
      comm::PortOps.ComModemStatus = CarrierUp;
      doorkit::ComPort = &port_;
      port_.OutSize = 1000;
      port_.OutCount = static_cast<uint16_t>(1000 - r.ringFree);
      tm().Type(r.keys);
      Seen seen;
      clock().onIdle = [&] {
        ++seen.waits;
        port_.OutCount = 0;  // the line has sent everything meanwhile
      };
      // A screen full of something, so a store, a scroll or a clear shows.
      for (int row = 1; row <= 26; ++row) {
        const std::string filler(80, static_cast<char>('A' + row));
        screen::FastWrite(filler, static_cast<uint8_t>(row), 1, static_cast<uint8_t>(row));
      }
      PlaceLocalCursor(r.col, r.row);
      platform::SetTextAttr(0x1E);
      seen.before = ScreenAndAttributes();
      EXPECT_EQ(0, RunAsProgram([&] {
        if (reference) {
          one_item_at_a_time::WriteCoded(r.lineEnd ? r.text + "\r\n" : r.text);
        } else if (r.lineEnd) {
          doorkit::WriteCodedLn(r.text);
        } else {
          doorkit::WriteCoded(r.text);
        }
        if (r.then.empty()) return;
        if (reference) {
          one_item_at_a_time::WriteCoded(r.then);
        } else {
          doorkit::WriteCoded(r.then);
        }
      }));
      clock().onIdle = nullptr;
      seen.sent = fake.queued;
      seen.screen = ScreenAndAttributes();
      seen.attr = platform::TextAttr();
      seen.x = doorkit::LocalX;
      seen.y = doorkit::LocalY;
      seen.visible = doorkit::VisibleCount;
      seen.lastBackground = doorkit::LastBackground;
      seen.cursorRow = tm().machine.video.cursorRow;
      seen.cursorCol = tm().machine.video.cursorCol;
      seen.cursorStart = tm().machine.video.cursorStart;
      return seen;
    };
    const Seen reader = write(false);
    const Seen reference = write(true);
    EXPECT_EQ(reader.sent, reference.sent);
    EXPECT_TRUE(reader.screen == reference.screen) << "video memory differs";
    EXPECT_EQ(reader.waits, reference.waits);
    EXPECT_EQ(reader.attr, reference.attr);
    EXPECT_EQ(reader.x, reference.x);
    EXPECT_EQ(reader.y, reference.y);
    EXPECT_EQ(reader.visible, reference.visible);
    EXPECT_EQ(reader.lastBackground, reference.lastBackground);
    EXPECT_EQ(reader.cursorRow, reference.cursorRow);
    EXPECT_EQ(reader.cursorCol, reference.cursorCol);
    EXPECT_EQ(reader.cursorStart, reference.cursorStart);
    EXPECT_NE(reader.before, reader.screen) << "the text left nothing on the screen";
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
  EXPECT_EQ(6, tm().machine.video.cursorStart);
  EXPECT_EQ(7, tm().machine.video.cursorEnd);
  EXPECT_EQ(4, tm().machine.video.cursorRow);
  EXPECT_EQ(13, tm().machine.video.cursorCol);
}

TEST_F(OutputTest, CursorShapeAndPlaceThroughTheVideoService) {
  doorkit::HideCursor();
  EXPECT_EQ(0x20, tm().machine.video.cursorStart);
  EXPECT_EQ(0, tm().machine.video.cursorEnd);
  doorkit::ShowCursor();
  EXPECT_EQ(6, tm().machine.video.cursorStart);
  EXPECT_EQ(7, tm().machine.video.cursorEnd);
  doorkit::PlaceCursor(80, 25);
  EXPECT_EQ(24, tm().machine.video.cursorRow);
  EXPECT_EQ(79, tm().machine.video.cursorCol);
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
    EXPECT_FALSE(tm().machine.keyboard.Waiting());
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
    tm().machine.program.fatalLineSink = [this](const std::string& line) { fatalLines.push_back(line); };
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
