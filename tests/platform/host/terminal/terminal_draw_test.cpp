// What the sysop's terminal shows is video memory: the door runs on a
// pseudo-terminal, and what it sends is fed into libvterm and read back cell by
// cell (glyph, colours, blink, underline, reverse) with the cursor's place.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vterm.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "support/pty_door.h"

namespace host {
namespace {

void Put(int row, int col, uint8_t ch, uint8_t attr) {
  platform::VideoStore(platform::ConsoleSegment(), static_cast<uint16_t>(((row - 1) * 80 + col - 1) * 2),
                       static_cast<uint16_t>(ch | attr << 8));
}

// Cells of every kind the screen must show, the cursor put at row 20 column 30
// through the BIOS, then a key ends the program.
void PaintThenWaitForAKey() {
  Put(1, 1, 0x01, 0x1E);   // smiley, yellow on blue
  Put(1, 2, 0xC4, 0x1E);   // horizontal line
  Put(1, 3, 0xFE, 0x1E);   // small square
  Put(1, 4, 0xB0, 0x1E);   // light shade
  Put(2, 1, 'B', 0x8C);    // blinking light red on black
  Put(3, 1, 'u', 0x01);    // blue on black, or underlined on a mono adapter
  Put(4, 1, 'r', 0x70);    // black on light grey: reverse on a mono adapter
  Put(platform::ScreenRowCount(), 80, 'Z', 0x4F);  // bottom-right: white on red
  platform::Regs r;
  r.ax = 0x0200;
  r.bx = 0;
  r.dx = (19 << 8) | 29;
  platform::VideoInterrupt(r);
  while (!platform::KeyPressed()) {
  }
  platform::Halt(platform::ReadKey());
}

class Vterm {
 public:
  Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Vterm() { vterm_free(vt_); }
  void Feed(const char* bytes, size_t n) { vterm_input_write(vt_, bytes, n); }
  VTermScreenCell Cell(int row, int col) const {  // 1-based, as the PC counts
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }
  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

int Indexed(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
}

struct Drawn {
  std::optional<int> status;
  bool settled = false;
};

// Runs the door on a pty of `rows` rows with the given adapter, feeds its output
// into `term` until `done` holds (bounded), then presses 'q' and waits for the end.
Drawn RunOnPty(int rows, const char* video, Vterm& term, const std::function<bool()>& done) {
  testsupport::PtyDoor door(PaintThenWaitForAKey, "tty", "xterm-256color", rows,
                            {{"VORLITH_ROWS", std::to_string(rows)}, {"VORLITH_VIDEO", video}});
  if (!door.started()) return {};
  Drawn result;
  size_t fed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(result.settled = done()) && std::chrono::steady_clock::now() < deadline) {
    door.ReadSome(50);
    term.Feed(door.output().data() + fed, door.output().size() - fed);
    fed = door.output().size();
  }
  door.Type("q");
  // Reading on keeps the door from blocking on a full pty while it ends; what it
  // prints after the end is not fed in (the test looks at the running screen).
  result.status = door.WaitForExit();
  return result;
}

TEST(TerminalDraw, ColourScreenOfFiftyRowsShowsVideoMemory) {
  Vterm term(50, 80);
  auto cursorPlaced = [&] {
    const VTermPos c = term.Cursor();
    return term.Cell(50, 80).chars[0] == U'Z' && term.Cell(1, 4).chars[0] == 0x2591 &&
           c.row == 19 && c.col == 29;
  };
  const Drawn d = RunOnPty(50, "vga", term, cursorPlaced);
  EXPECT_TRUE(d.settled) << "the screen never showed the painted cells and the cursor";
  ASSERT_TRUE(d.status.has_value()) << "the door did not end";
  EXPECT_TRUE(WIFEXITED(*d.status) && WEXITSTATUS(*d.status) == 'q') << *d.status;

  const struct {
    const char* name;
    int row, col;
    char32_t glyph;
    int fg, bg;  // ANSI palette indexes
    bool blink;
  } kCells[] = {
      {"smiley", 1, 1, 0x263A, 11, 4, false},
      {"line", 1, 2, 0x2500, 11, 4, false},
      {"square", 1, 3, 0x25A0, 11, 4, false},
      {"shade", 1, 4, 0x2591, 11, 4, false},
      {"blinking light red", 2, 1, U'B', 9, 0, true},
      {"blue", 3, 1, U'u', 4, 0, false},
      {"black on grey", 4, 1, U'r', 0, 7, false},
      {"bottom-right of row 50", 50, 80, U'Z', 15, 1, false},
  };
  for (const auto& c : kCells) {
    SCOPED_TRACE(c.name);
    const VTermScreenCell cell = term.Cell(c.row, c.col);
    EXPECT_EQ(cell.chars[0], c.glyph);
    EXPECT_EQ(Indexed(cell.fg, true), c.fg);
    EXPECT_EQ(Indexed(cell.bg, false), c.bg);
    EXPECT_EQ(cell.attrs.blink != 0, c.blink);
  }
}

TEST(TerminalDraw, MonochromeAdapterShowsUnderlineAndReverse) {
  Vterm term(25, 80);
  auto drawn = [&] {
    const VTermPos c = term.Cursor();
    return term.Cell(25, 80).chars[0] == U'Z' && term.Cell(4, 1).chars[0] == U'r' &&
           c.row == 19 && c.col == 29;
  };
  const Drawn d = RunOnPty(25, "mono", term, drawn);
  EXPECT_TRUE(d.settled) << "the screen never showed the painted cells and the cursor";
  ASSERT_TRUE(d.status.has_value()) << "the door did not end";

  const VTermScreenCell underlined = term.Cell(3, 1);
  EXPECT_TRUE(underlined.attrs.underline) << "attribute 01h underlines on a mono adapter";
  const VTermScreenCell reverse = term.Cell(4, 1);
  EXPECT_EQ(Indexed(reverse.fg, true), 0);
  EXPECT_EQ(Indexed(reverse.bg, false), 7);
  const VTermScreenCell blinking = term.Cell(2, 1);
  EXPECT_TRUE(blinking.attrs.blink);
  EXPECT_FALSE(underlined.attrs.blink);
}

}  // namespace
}  // namespace host
