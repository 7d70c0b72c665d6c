// Raw output through the local ANSI emulator, byte by byte as the door feeds it.
// After every byte the cursor is inside the console window, the emulator's
// state and parameters stay within their bounds, nothing is written above the
// window (the status bar) or past the screen's last row, and with LocalMono no
// colour sequence changes the attribute.
//
// Input: one byte of options (bit 0 status bar, bit 1 LocalMono, bit 2 50 rows),
// then the raw text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doorkit/ansi.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t options = in.Byte();
  fuzz::KitSetup setup;
  setup.statusBar = options & 1;
  setup.localMono = options & 2;
  setup.rows = options & 4 ? 50 : 25;
  fuzz::KitMachine kit(setup);
  const int top = setup.statusBar ? 3 : 1;
  const int height = setup.rows - top + 1;
  if (setup.statusBar) kit.MarkRows(1, 2);
  kit.MarkRows(setup.rows + 1, setup.rows + 4);
  const uint8_t attr = platform::TextAttr();

  const std::string_view text = in.Rest();
  for (char c : text) {
    doorkit::AnsiFeed(c);
    FUZZ_CHECK(platform::WhereX() >= 1 && platform::WhereX() <= 80, "cursor column left the window");
    FUZZ_CHECK(platform::WhereY() >= 1 && platform::WhereY() <= height, "cursor row left the window");
    FUZZ_CHECK(doorkit::AnsiState <= 2, "the emulator is in no state of its own");
    FUZZ_CHECK(doorkit::AnsiParams.size() <= 10, "the parameters grew past ten characters");
    if (setup.localMono) FUZZ_CHECK(platform::TextAttr() == attr, "LocalMono, yet a colour was set");
  }
  FUZZ_CHECK(!setup.statusBar || kit.RowsStillMarked(1, 2), "raw output wrote over the status bar");
  FUZZ_CHECK(kit.RowsStillMarked(setup.rows + 1, setup.rows + 4), "raw output wrote past the screen");

  // The door's own way in: the same text once more through WriteRaw, which also
  // keeps the kit's cursor, in the window's screen rows.
  for (size_t at = 0; at < text.size(); at += 255) {
    doorkit::WriteRaw(text.substr(at, 255));
    FUZZ_CHECK(doorkit::LocalX >= 1 && doorkit::LocalX <= 80, "the kit's column left the screen");
    FUZZ_CHECK(doorkit::LocalY >= top && doorkit::LocalY <= setup.rows, "the kit's row left the window");
  }
  FUZZ_CHECK(!setup.statusBar || kit.RowsStillMarked(1, 2), "WriteRaw wrote over the status bar");
  return 0;
}
