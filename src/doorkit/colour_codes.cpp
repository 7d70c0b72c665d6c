// Coded text: the "@X" colour codes, at-words with "@CLS@", and the pause mark.
#include "doorkit/colour_codes.h"

#include <array>
#include <optional>
#include <string>

#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"
#include "platform/shortstring.h"

namespace doorkit {

namespace {

constexpr char kPauseMark = 1;

// Backgrounds "0".."7": every one but "0" resets and sets a blue foreground,
// which the foreground sequence of the same code then replaces.
constexpr std::array<const char*, 8> kBackgroundSequence = {
    "\x1b[0m",       "\x1b[0;34;44m", "\x1b[0;34;42m", "\x1b[0;34;46m",
    "\x1b[0;34;41m", "\x1b[0;34;45m", "\x1b[0;34;43m", "\x1b[0;34;47m",
};

// Foregrounds "0".."9", "A".."F" (colours 0..15). "F" is a reset and bold,
// which leaves the caller's background black.
constexpr std::array<const char*, 16> kForegroundSequence = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[0;1m",
};

std::optional<int> ForegroundColour(char f) {
  if (f >= '0' && f <= '9') return f - '0';
  if (f >= 'A' && f <= 'F') return f - 'A' + 10;
  return std::nullopt;  // small letters included
}

void ApplyBackground(char b) {
  if (b == LastBackground) return;
  if (b < '0' || b > '7') return;
  LastBackground = b;
  SendRemote(kBackgroundSequence[b - '0']);
  platform::TextBackground(static_cast<uint8_t>(b - '0'));
}

void ApplyForeground(char f) {
  const std::optional<int> colour = ForegroundColour(f);
  if (!colour) return;
  platform::TextColor(static_cast<uint8_t>(*colour));
  SendRemote(kForegroundSequence[*colour]);
  if (*colour >= 8) LastBackground = ' ';
}

// The four characters "@X" b f at `at`; the end of the text may cut off b and f.
void ColourCode(const std::string& s, size_t at) {
  if (Emulation != "ANS") return;
  if (at + 2 < s.size()) ApplyBackground(s[at + 2]);
  if (at + 3 < s.size()) ApplyForeground(s[at + 3]);
}

// The at-word that starts at `at`; returns its length in the text.
size_t AtWord(const std::string& s, size_t at) {
  size_t end = s.find_first_of("@ ", at + 1);
  end = end == std::string::npos ? s.size() : end + 1;
  std::string word = "@" + UpStr(s.substr(at + 1, end - at - 1));
  if (word.find(":A") != std::string::npos || word.find(":B") != std::string::npos) {
    word = word.substr(0, word.find(':')) + "@";
  }
  if (word == "@CLS@") {
    platform::ClrScr();
    SendRemote(ClearSequence);
    LocalX = 1;
    LocalY = StatusBarOn() ? 3 : 1;
  } else {
    LocalWrite(word);
    VisibleCount = static_cast<uint8_t>(VisibleCount + word.size());
  }
  return end - at;
}

}  // namespace

void WriteCoded(std::string_view text) {
  const std::string s = platform::Cut(text);
  HideCursor();
  VisibleCount = 0;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const bool atBeforeMore = c == '@' && i + 1 < s.size();
    if (atBeforeMore && (s[i + 1] == 'X' || s[i + 1] == 'x')) {
      ColourCode(s, i);
      i += 4;
    } else if (atBeforeMore) {
      i += AtWord(s, i);
    } else if (c == kPauseMark) {
      ShowCursor();
      PausePrompt();
      HideCursor();
      ++i;
    } else {
      // A run of plain characters goes out as one piece: the same bytes to the
      // caller and the same cells locally as one character at a time.
      size_t end = i + 1;
      while (end < s.size() && s[end] != kPauseMark && !(s[end] == '@' && end + 1 < s.size())) {
        ++end;
      }
      LocalWrite(std::string_view(s).substr(i, end - i));
      VisibleCount = static_cast<uint8_t>(VisibleCount + (end - i));
      i = end;
    }
  }
  PlaceCursor(LocalX, LocalY);
  ShowCursor();
}

void WriteCodedLn(std::string_view s) { WriteCoded(platform::Cut(std::string(s) + "\r\n")); }

}  // namespace doorkit
