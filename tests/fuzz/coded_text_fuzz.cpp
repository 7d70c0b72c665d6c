// Coded text (colour codes, at-words, @CLS@, the pause mark) through the output
// pipeline, once for an ANS caller and once for an ASC caller. On both the
// kit's cursor stays on the screen inside the window, the status bar and what
// lies past the screen are never written (but for the bar's own refresh while
// a pause waits), and what the caller receives is
// bounded by the text. Where the text itself holds no ESC, the ASC caller
// receives exactly what the ANS caller does without its colour sequences, and
// both local screens show the same characters.
//
// Input: one byte of options (bit 0 status bar, bit 1 50 rows, bit 2 each piece
// as a line), then the text, written in pieces of at most 255 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr char kPauseMark = 1;

struct Seen {
  std::string sent;                 // the bytes meant for the caller
  std::vector<std::string> screen;  // the characters of every screen row
  uint8_t localX = 0, localY = 0;
};

Seen Run(bool ansi, uint8_t options, std::string_view text) {
  fuzz::KitSetup setup;
  setup.ansi = ansi;
  setup.statusBar = options & 1;
  setup.rows = options & 2 ? 50 : 25;
  const bool asLines = options & 4;
  fuzz::KitMachine kit(setup);
  const int top = setup.statusBar ? 3 : 1;
  if (setup.statusBar) kit.MarkRows(1, 2);
  kit.MarkRows(setup.rows + 1, setup.rows + 4);
  // Each pause waits for the sysop's Space.
  for (size_t i = 0; i < static_cast<size_t>(std::count(text.begin(), text.end(), kPauseMark)); ++i)
    kit.tm().Type(" ");
  kit.StartCapture();

  for (size_t at = 0; at < text.size(); at += 255) {
    const std::string_view piece = text.substr(at, 255);
    if (asLines) doorkit::WriteCodedLn(piece);
    else doorkit::WriteCoded(piece);
    FUZZ_CHECK(doorkit::LocalX >= 1 && doorkit::LocalX <= 80, "the kit's column left the screen");
    FUZZ_CHECK(doorkit::LocalY >= top && doorkit::LocalY <= setup.rows, "the kit's row left the window");
  }
  // A pause waits for a key, and the wait refreshes the status bar each second.
  const bool paused = text.find(kPauseMark) != std::string_view::npos;
  FUZZ_CHECK(!setup.statusBar || paused || kit.RowsStillMarked(1, 2), "coded text wrote over the status bar");
  FUZZ_CHECK(kit.RowsStillMarked(setup.rows + 1, setup.rows + 4), "coded text wrote past the screen");

  Seen seen;
  seen.sent = kit.StopCapture();
  for (int row = top; row <= setup.rows; ++row) seen.screen.push_back(kit.Row(row));
  seen.localX = doorkit::LocalX;
  seen.localY = doorkit::LocalY;
  return seen;
}

// The ANS caller's bytes without the colour sequences the kit adds: ESC "["
// digits and semicolons "m".
std::string WithoutColour(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) ++j;
      if (j < s.size() && s[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t options = in.Byte();
  const std::string_view text = in.Rest();
  const size_t pauses = static_cast<size_t>(std::count(text.begin(), text.end(), kPauseMark));
  const size_t pieces = text.size() / 255 + 1;

  const Seen ans = Run(true, options, text);
  const Seen asc = Run(false, options, text);

  // A byte gives at most a BS's three, a colour code of four at most two
  // sequences of seventeen; a pause its prompt and the erasing of a piece.
  const size_t bound = 5 * (text.size() + 2 * pieces) + pauses * (200 + 3 * 255);
  FUZZ_CHECK(ans.sent.size() <= bound, "the ANS caller gets more than the text can give");
  FUZZ_CHECK(asc.sent.size() <= bound, "the ASC caller gets more than the text can give");

  if (text.find('\x1b') == std::string_view::npos) {
    FUZZ_CHECK(WithoutColour(ans.sent) == asc.sent, "ASC gets other text than ANS without colours");
    FUZZ_CHECK(ans.screen == asc.screen, "the local screen shows other characters for ASC");
    FUZZ_CHECK(ans.localX == asc.localX && ans.localY == asc.localY, "the kit's cursor differs for ASC");
  }
  return 0;
}
