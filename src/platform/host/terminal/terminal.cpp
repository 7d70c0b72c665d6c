#include "platform/host/terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "charset/cp437.h"
#include "platform/host/terminal/screen_text.h"
#include "platform/host/base/signals.h"
#include "platform/host/base/write_all.h"
#include "platform/hw/pc_colours.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace host {
namespace {

constexpr int kColumns = 80;
// The rows the door's screen uses whatever VORLITH_ROWS says (the status bar and
// the 25-row window); a taller mode is shown as far as the terminal reaches.
constexpr int kLeastRows = 25;
constexpr uint8_t kCursorHidden = 0x20;  // bit 5 of the BIOS cursor start line
// A flood of input is taken in portions so the door keeps running between them.
constexpr int kMaxReadsPerPoll = 64;
constexpr int kMaxEscRounds = 8;

// ncurses colour numbers for PC colours 0..7 (ANSI order, as the terminal has them).
short CursesColour(uint8_t pc, bool sixteen) {
  const short base = static_cast<short>(colour::AnsiOf(pc));
  return static_cast<short>(sixteen && pc >= 8 ? base + 8 : base);
}

// Pair 0 is ncurses' fixed light grey on black, so PC colour 7 on 0 must land
// there: the foreground index is flipped against 7.
short PairIndex(uint8_t fg, uint8_t bg, int colours) {
  if (colours == 16) return static_cast<short>(bg * 16 + (fg ^ 7));
  return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

FILE* AsFile(void* f) { return static_cast<FILE*>(f); }

}  // namespace

Terminal::Terminal(platform::Machine& machine, int inFd, int outFd)
    : machine_(machine), inFd_(inFd), outFd_(outFd) {}

Terminal::~Terminal() { Close(); }

bool Terminal::Open(std::string& error) {
  if (open_) return true;
  if (tcgetattr(inFd_, &saved_) != 0) {
    error = "VORLITH_SCREEN: the sysop's terminal is not a terminal";
    return false;
  }
  if (!CanShowTheScreen(error)) return false;
  const int inCopy = dup(inFd_);
  const int outCopy = dup(outFd_);
  FILE* in = inCopy >= 0 ? fdopen(inCopy, "r") : nullptr;
  FILE* out = outCopy >= 0 ? fdopen(outCopy, "w") : nullptr;
  if (!in || !out) {
    if (in) fclose(in); else if (inCopy >= 0) close(inCopy);
    if (out) fclose(out); else if (outCopy >= 0) close(outCopy);
    error = "VORLITH_SCREEN: cannot open the sysop's terminal";
    return false;
  }
  ArmTerminalRestore(inFd_, outFd_, saved_);
  screen_ = newterm(nullptr, out, in);
  if (!screen_) {
    DisarmTerminalRestore();
    tcsetattr(inFd_, TCSANOW, &saved_);
    fclose(in);
    fclose(out);
    const char* term = getenv("TERM");
    error = std::string("VORLITH_SCREEN: cannot drive the terminal (TERM=") + (term ? term : "") + ")";
    return false;
  }
  inFile_ = in;
  outFile_ = out;
  set_term(screen_);
  raw();      // Ctrl-C arrives as a byte: it is the Ctrl-Break key, not a signal
  noecho();
  nonl();
  meta(stdscr, TRUE);  // all eight bits of UTF-8 input
  keypad(stdscr, FALSE);
  SetUpColours();
  open_ = true;
  inputGone_ = false;
  decoder_.Reset();
  drawn_ = false;
  cursorVisible_ = -1;
  bellsSeen_ = machine_.video.bells;
  Draw();
  return true;
}

bool Terminal::CanShowTheScreen(std::string& error) const {
  // Asked of the terminal description before ncurses starts, which would
  // already switch the terminal's screen.
  int result = 0;
  if (setupterm(nullptr, outFd_, &result) != OK) return true;  // newterm says what is wrong
  const char* cup = tigetstr(const_cast<char*>("cup"));
  const bool placesCursor = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  // The size as ncurses will see it: the window's, or LINES and COLUMNS.
  const int rows = tigetnum(const_cast<char*>("lines"));
  const int cols = tigetnum(const_cast<char*>("cols"));
  del_curterm(cur_term);
  const char* term = getenv("TERM");
  if (!placesCursor) {
    error = std::string("VORLITH_SCREEN: the sysop's terminal (TERM=") + (term ? term : "") +
            ") cannot place the cursor, so it cannot show the screen";
    return false;
  }
  if (rows > 0 && cols > 0 && (cols < kColumns || rows < kLeastRows)) {
    error = "VORLITH_SCREEN: the sysop's terminal is " + std::to_string(cols) + " columns by " +
            std::to_string(rows) + " rows; the screen needs " + std::to_string(kColumns) + " by " +
            std::to_string(kLeastRows);
    return false;
  }
  return true;
}

void Terminal::SetUpColours() {
  colours_ = 0;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    colours_ = 16;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    colours_ = 8;
  } else {
    return;
  }
  const int fgCount = colours_ == 16 ? 16 : 8;
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < fgCount; ++fg) {
      const short pair = PairIndex(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), colours_);
      if (pair == 0) continue;
      init_pair(pair, CursesColour(static_cast<uint8_t>(fg), colours_ == 16),
                CursesColour(static_cast<uint8_t>(bg), false));
    }
  }
}

void Terminal::ApplyStyle(uint8_t attr, unsigned& attrs, short& pair) const {
  const CellStyle s = StyleOf(attr, machine_.video.mode == 7);
  attrs = A_NORMAL;
  pair = 0;
  if (s.blink) attrs |= A_BLINK;
  if (s.underline) attrs |= A_UNDERLINE;
  if (colours_ == 0) {
    if (s.fg >= 8) attrs |= A_BOLD;
    if (s.bg != 0) attrs |= A_REVERSE;
    return;
  }
  if (colours_ == 8 && s.fg >= 8) attrs |= A_BOLD;
  pair = PairIndex(s.fg, s.bg, colours_);
}

void Terminal::Draw() {
  const int rows = std::min(machine_.config().rows, LINES);
  const int cols = std::min(kColumns, COLS);
  const uint8_t* video = machine_.Linear(static_cast<uint32_t>(machine_.video.Segment()) << 4);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const uint8_t* cell = video + 2 * (r * kColumns + c);
      wchar_t glyph[2] = {static_cast<wchar_t>(charset::Cp437ToUnicode(cell[0])), 0};
      unsigned attrs;
      short pair;
      ApplyStyle(cell[1], attrs, pair);
      cchar_t cc;
      setcchar(&cc, glyph, attrs, pair, nullptr);
      mvadd_wch(r, c, &cc);  // the last cell of a full-size screen reports ERR; it is drawn
    }
  }
  const int visible = (machine_.video.cursorStart & kCursorHidden) ? 0 : 1;
  if (visible != cursorVisible_) {
    curs_set(visible);
    cursorVisible_ = visible;
  }
  move(std::min<int>(machine_.video.cursorRow, std::max(0, LINES - 1)),
       std::min<int>(machine_.video.cursorCol, std::max(0, COLS - 1)));
  refresh();

  drawn_ = true;
  drawnWrites_ = machine_.videoWrites;
  drawnRow_ = machine_.video.cursorRow;
  drawnCol_ = machine_.video.cursorCol;
  drawnStart_ = machine_.video.cursorStart;
  drawnEnd_ = machine_.video.cursorEnd;
  drawnMode_ = machine_.video.mode;
}

void Terminal::BeforeWait() {
  if (!open_) return;
  // The sysop resized the window: ncurses learns the new size here, since the
  // door never asks it for keys (where it would look by itself).
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      is_term_resized(size.ws_row, size.ws_col)) {
    resizeterm(size.ws_row, size.ws_col);
    clear();
    drawn_ = false;
  }
  if (machine_.video.bells != bellsSeen_) {
    bellsSeen_ = machine_.video.bells;
    beep();
  }
  const bool changed = !drawn_ || machine_.videoWrites != drawnWrites_ ||
                       machine_.video.cursorRow != drawnRow_ || machine_.video.cursorCol != drawnCol_ ||
                       machine_.video.cursorStart != drawnStart_ || machine_.video.cursorEnd != drawnEnd_ ||
                       machine_.video.mode != drawnMode_;
  if (changed) Draw();
}

bool Terminal::WaitForInput(int millis) {
  pollfd p{inFd_, POLLIN, 0};
  for (;;) {
    const int n = poll(&p, 1, millis);
    if (n < 0 && errno == EINTR) continue;  // a signal: its own source will see it
    return n > 0;
  }
}

void Terminal::ReadAvailable(std::vector<PcKey>& keys) {
  for (int i = 0; i < kMaxReadsPerPoll && !inputGone_; ++i) {
    if (!WaitForInput(0)) return;
    uint8_t buf[256];
    const ssize_t n = read(inFd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      inputGone_ = true;  // the terminal has gone; the door carries on without keys
      return;
    }
    for (ssize_t k = 0; k < n; ++k) decoder_.Feed(buf[k], keys);
  }
}

void Terminal::OnPoll(short revents) {
  if (!open_ || inputGone_) return;
  if (!(revents & POLLIN) && (revents & (POLLERR | POLLHUP | POLLNVAL))) {
    inputGone_ = true;
    return;
  }
  std::vector<PcKey> keys;
  ReadAvailable(keys);
  // A terminal sends a key's sequence in one burst: what has not come within
  // the time-out is not coming, and a lone ESC is the ESC key.
  for (int round = 0; decoder_.Pending() && !inputGone_; ++round) {
    if (round >= kMaxEscRounds || !WaitForInput(kEscTimeoutMillis)) {
      decoder_.Flush(keys);
      break;
    }
    ReadAvailable(keys);
  }
  for (const PcKey& k : keys) {
    if (k.ctrlBreak) {
      machine_.program.breakRequested = true;
    } else {
      machine_.keyboard.Push(k.ch, k.scan);
    }
  }
}

void Terminal::Suspend() {
  if (open_) endwin();
}

void Terminal::Resume() {
  if (!open_) return;
  // The first refresh after endwin sets the modes again; the whole screen is
  // drawn anew, since whatever ran meanwhile drew over it.
  clearok(curscr, TRUE);
  Draw();
}

void Terminal::Close() {
  if (!open_) return;
  open_ = false;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  fclose(AsFile(inFile_));
  fclose(AsFile(outFile_));
  inFile_ = outFile_ = nullptr;
  tcsetattr(inFd_, TCSADRAIN, &saved_);
  DisarmTerminalRestore();

  // endwin has left the alternate screen on most terminals, taking the door's
  // last screen with it; print it once more where it stays.
  const uint8_t* video = machine_.Linear(static_cast<uint32_t>(machine_.video.Segment()) << 4);
  const std::string text = ScreenToAnsiText(video, machine_.config().rows, kColumns,
                                            machine_.video.mode == 7, colours_ == 16);
  WriteAll(outFd_, text);
}

}  // namespace host
