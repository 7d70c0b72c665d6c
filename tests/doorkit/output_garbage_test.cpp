// Output of garbage: coded and raw text made of the markup's and the emulator's
// own bytes in random order must keep every store on the screen page, the kit's
// cursor on the screen and the emulator's state inside its bounds.
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "doorkit/ansi.h"
#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "screen/video.h"
#include "support/kit_fixture.h"

namespace {

// Bytes that mean something to the markup or the emulator, often; anything else
// now and then. The pause mark is left out: it would wait for a key.
std::string Garbage(std::mt19937& rng, size_t length) {
  static const std::string kMeaningful = "@@@XxX01789AF :\x1b\x1b[[[;;;0123456789HfABCDJKmsu\b\r\n\x0c\x07?";
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    char c;
    if (rng() % 4 == 0) {
      c = static_cast<char>(rng() % 256);
    } else {
      c = kMeaningful[rng() % kMeaningful.size()];
    }
    if (c == '\x01') c = '!';
    s.push_back(c);
  }
  return s;
}

class OutputGarbageTest : public testsupport::KitFixture {};

TEST_F(OutputGarbageTest, RandomMarkupAndSequencesStayOnTheScreen) {
  struct Row {
    const char* name;
    int rows;
    bool statusBar;
    bool ansi;
  };
  const Row rows[] = {
      {"25 rows", 25, false, true},
      {"25 rows below the status bar", 25, true, true},
      {"50 rows below the status bar", 50, true, true},
      {"43 rows, plain caller", 43, false, false},
  };
  constexpr uint16_t kSentinel = 0x5AA5;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::KitSetup setup{.ansi = row.ansi, .statusBar = row.statusBar};
    setup.machine.rows = row.rows;
    Start(setup);
    const uint16_t seg = screen::VideoSegment;
    const uint16_t pageEnd = static_cast<uint16_t>(row.rows * 160);
    // The cells just past the page and just before it must never be written.
    for (uint16_t off = pageEnd; off < pageEnd + 160; off += 2) platform::VideoStore(seg, off, kSentinel);
    platform::VideoStore(seg, 0xFFFE, kSentinel);

    std::mt19937 rng(12345u + static_cast<unsigned>(row.rows));
    const int lastRow = doorkit::ScreenRows;
    ASSERT_EQ(0, RunAsProgram([&] {
      for (int round = 0; round < 400; ++round) {
        const std::string text = Garbage(rng, 1 + rng() % 120);
        switch (rng() % 4) {
          case 0:
          case 1:
            doorkit::WriteCoded(text);
            break;
          case 2:
            doorkit::WriteRaw(text);
            break;
          default:
            doorkit::EraseChars(static_cast<uint8_t>(rng() % 90));
            break;
        }
        ASSERT_GE(int{doorkit::LocalX}, 1);
        ASSERT_LE(int{doorkit::LocalX}, 80);
        ASSERT_GE(int{doorkit::LocalY}, 1);
        ASSERT_LE(int{doorkit::LocalY}, lastRow);
        ASSERT_LE(int{doorkit::AnsiState}, 2);
        ASSERT_LE(doorkit::AnsiParams.size(), 10u);
      }
    }));
    for (uint16_t off = pageEnd; off < pageEnd + 160; off += 2)
      ASSERT_EQ(kSentinel, platform::VideoLoad(seg, off)) << "offset " << off;
    EXPECT_EQ(kSentinel, platform::VideoLoad(seg, 0xFFFE));
  }
}

}  // namespace
