// The local ANSI emulator. Deliberately small: cursor moves, erase, colours and
// cursor save/restore; everything else inside a sequence abandons it.
#include "doorkit/ansi.h"

#include <cstdint>
#include <limits>

#include "doorkit/globals.h"
#include "platform/console.h"
#include "platform/hw/pc_colours.h"

namespace doorkit {

uint8_t AnsiState = 0;
std::string AnsiParams;
uint8_t AnsiSavedX = 0, AnsiSavedY = 0;

namespace {

enum State : uint8_t { kGround = 0, kEscape = 1, kControl = 2 };

constexpr char kEsc = 27;
constexpr char kFormFeed = 12;
constexpr size_t kMaxParams = 10;
// The cursor bounds are fixed; they do not follow the window.
constexpr int kMaxRow = 25;
constexpr int kMaxCol = 80;

// What a byte does in a state, and the state after it.
enum class Action { Show, ClearScreen, Drop, StartSequence, Dispatch, Nothing };
struct Step {
  Action action;
  State next;
};

Step Next(uint8_t state, char c) {
  switch (state) {
    case kGround:
      if (c == kEsc) return {Action::Nothing, kEscape};
      if (c == kFormFeed) return {Action::ClearScreen, kGround};
      return {Action::Show, kGround};
    case kEscape:
      if (c == '[') return {Action::StartSequence, kControl};
      return {Action::Drop, kGround};  // the ESC vanishes with it
    default:
      return {Action::Dispatch, kControl};  // AnsiDispatch decides the state
  }
}

void ClearWindow() {
  platform::ClrScr();
  LocalX = 1;
  LocalY = StatusBarOn() ? 3 : 1;
}

uint8_t CountOrOne(int32_t p) {
  const uint8_t n = static_cast<uint8_t>(p);
  return n == 0 ? 1 : n;
}

void ColourStep(uint8_t p) {
  uint8_t attr = platform::TextAttr();
  if (p == 0) {
    attr = 0x07;
  } else if (p == 1) {
    attr |= 0x08;
  } else if (p == 5) {
    attr |= 0x80;
  } else if (p == 7) {
    // Reverse: bright goes off, foreground and background swap, blink stays.
    attr = static_cast<uint8_t>((attr & 0x80) | (attr & 0x07) << 4 | (attr >> 4 & 0x07));
  } else if (p >= 30 && p <= 37) {
    attr = static_cast<uint8_t>((attr & ~0x07) | colour::PcOf(static_cast<uint8_t>(p - 30)));
  } else if (p >= 40 && p <= 47) {
    attr = static_cast<uint8_t>((attr & ~0x70) | colour::PcOf(static_cast<uint8_t>(p - 40)) << 4);
  }
  platform::SetTextAttr(attr);
}

void FinalAction(char c) {
  const int x = platform::WhereX();
  const int y = platform::WhereY();
  switch (c) {
    case 'H':
    case 'f': {
      int row = CountOrOne(AnsiNextParam());
      int col = CountOrOne(AnsiNextParam());
      if (row > kMaxRow) row = kMaxRow;
      if (col > kMaxCol) col = kMaxCol;
      platform::GotoXY(col, row);
      break;
    }
    case 'A': {
      const int n = CountOrOne(AnsiNextParam());
      platform::GotoXY(x, y - n < 1 ? 1 : y - n);
      break;
    }
    case 'B': {
      const int n = CountOrOne(AnsiNextParam());
      platform::GotoXY(x, y + n > kMaxRow ? kMaxRow : y + n);
      break;
    }
    case 'C': {
      const int n = CountOrOne(AnsiNextParam());
      platform::GotoXY(x + n > kMaxCol ? kMaxCol : x + n, y);
      break;
    }
    case 'D': {
      const int n = CountOrOne(AnsiNextParam());
      platform::GotoXY(x - n < 1 ? 1 : x - n, y);
      break;
    }
    case 'J':
      while (!AnsiParams.empty()) {
        if ((AnsiNextParam() & 0xFFFF) == 2) ClearWindow();
      }
      break;
    case 'K':
      platform::ClrEol();
      break;
    case 'm':
      if (NodeConfigRecord.GetBool(cfg::LocalMono)) break;
      while (!AnsiParams.empty()) ColourStep(static_cast<uint8_t>(AnsiNextParam()));
      break;
    case 's':
      AnsiSavedX = static_cast<uint8_t>(x);
      AnsiSavedY = static_cast<uint8_t>(y);
      break;
    case 'u':
      platform::GotoXY(AnsiSavedX, AnsiSavedY);
      break;
    default:
      break;
  }
}

bool IsFinal(char c) {
  switch (c) {
    case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 'J': case 'K': case 'm': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

// Digits as a decimal number; a value that does not fit 32 bits saturates, so
// a ten-digit parameter still reads as one (very large) number.
int32_t DigitsValue(std::string_view digits) {
  int64_t v = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') break;
    v = v * 10 + (d - '0');
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

}  // namespace

void ResetAnsiState() {
  AnsiState = kGround;
  AnsiParams.clear();
  AnsiSavedX = 0;
  AnsiSavedY = 0;
}

void AnsiReset() {
  AnsiState = kGround;
  AnsiParams.clear();
}

int32_t AnsiNextParam() {
  const size_t semi = AnsiParams.find(';');
  if (semi == std::string::npos) {
    // No separator left: the whole rest is one number (empty reads as 0).
    const int32_t v = DigitsValue(AnsiParams);
    AnsiParams.clear();
    return v;
  }
  const int32_t v = DigitsValue(std::string_view(AnsiParams).substr(0, semi));
  AnsiParams.erase(0, semi + 1);
  return v;
}

void AnsiDispatch(char c) {
  if ((c >= '0' && c <= '9') || c == ';') {
    if (AnsiParams.size() < kMaxParams) AnsiParams.push_back(c);
    return;
  }
  if (IsFinal(c)) FinalAction(c);
  AnsiReset();
}

void AnsiFeed(char c) {
  const Step step = Next(AnsiState, c);
  AnsiState = step.next;
  switch (step.action) {
    case Action::Show:
      platform::ConsoleWrite(c);
      break;
    case Action::ClearScreen:
      ClearWindow();
      break;
    case Action::StartSequence:
      AnsiParams.clear();
      break;
    case Action::Dispatch:
      AnsiDispatch(c);
      break;
    case Action::Drop:
    case Action::Nothing:
      break;
  }
}

// Outside a sequence every byte but ESC and form feed is shown: such a run goes
// to the console in one piece, the rest byte by byte.
void AnsiFeed(std::string_view text) {
  // A key's echo, a few bytes, costs less byte by byte than looking for a run.
  if (text.size() < 8) {
    for (char c : text) AnsiFeed(c);
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    if (AnsiState == kGround) {
      size_t end = i;
      while (end < text.size() && text[end] != kEsc && text[end] != kFormFeed) ++end;
      platform::ConsoleWrite(text.substr(i, end - i));
      i = end;
      if (i == text.size()) break;
    }
    AnsiFeed(text[i++]);
  }
}

}  // namespace doorkit
