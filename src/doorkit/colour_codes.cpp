// Coded text: the "@X" colour codes, at-words with "@CLS@", and the pause mark.
#include "doorkit/colour_codes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"

namespace doorkit {

namespace {

using namespace std::string_view_literals;

constexpr char kPauseMark = 1;
constexpr size_t kShortStringMax = 255;

// Backgrounds "0".."7": every one but "0" resets and sets a blue foreground,
// which the foreground sequence of the same code then replaces.
constexpr std::array<std::string_view, 8> kBackgroundSequence = {
    "\x1b[0m"sv,       "\x1b[0;34;44m"sv, "\x1b[0;34;42m"sv, "\x1b[0;34;46m"sv,
    "\x1b[0;34;41m"sv, "\x1b[0;34;45m"sv, "\x1b[0;34;43m"sv, "\x1b[0;34;47m"sv,
};

// Foregrounds "0".."9", "A".."F" (colours 0..15). "F" is a reset and bold,
// which leaves the caller's background black.
constexpr std::array<std::string_view, 16> kForegroundSequence = {
    "\x1b[30m"sv,   "\x1b[34m"sv,   "\x1b[32m"sv,   "\x1b[36m"sv,   "\x1b[31m"sv,   "\x1b[35m"sv,
    "\x1b[33m"sv,   "\x1b[37m"sv,   "\x1b[1;30m"sv, "\x1b[1;34m"sv, "\x1b[1;32m"sv, "\x1b[1;36m"sv,
    "\x1b[1;31m"sv, "\x1b[1;35m"sv, "\x1b[1;33m"sv, "\x1b[0;1m"sv,
};

// Coded text held as the system's strings are passed, by value and cut at 255
// characters, in a buffer of its own: a pause runs the key routine, and nothing
// it changes may change the text being read.
class ShortText {
 public:
  void Append(std::string_view s) {
    const size_t n = std::min(s.size(), kShortStringMax - size_);
    std::memcpy(bytes_ + size_, s.data(), n);
    size_ += n;
  }
  std::string_view View() const { return {bytes_, size_}; }

 private:
  char bytes_[kShortStringMax];
  size_t size_ = 0;
};

bool AnsiCaller() { return std::string_view(Emulation) == "ANS"sv; }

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
void ColourCode(std::string_view s, size_t at) {
  if (!AnsiCaller()) return;
  if (at + 2 < s.size()) ApplyBackground(s[at + 2]);
  if (at + 3 < s.size()) ApplyForeground(s[at + 3]);
}

// The at-word that starts at `at`; returns its length in the text.
size_t AtWord(std::string_view s, size_t at) {
  size_t end = s.find_first_of("@ ", at + 1);
  end = end == std::string_view::npos ? s.size() : end + 1;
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

// Where the run of plain characters that starts at `from` ends: at the next
// pause mark, or at the next "@" that is not the text's last character.
size_t PlainRunEnd(std::string_view s, size_t from) {
  size_t end = s.find('@', from + 1);
  if (end == std::string_view::npos || end == s.size() - 1) end = s.size();
  const size_t pause = s.substr(0, end).find(kPauseMark, from + 1);
  return pause == std::string_view::npos ? end : pause;
}

// Reads coded text by the markup: colour codes, at-words, pause marks, and runs
// of plain characters, each run one piece to both sides.
void ReadCodedText(std::string_view s) {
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
      const size_t end = PlainRunEnd(s, i);
      LocalWrite(s.substr(i, end - i));
      VisibleCount = static_cast<uint8_t>(VisibleCount + (end - i));
      i = end;
    }
  }
}

void WriteCodedText(const ShortText& text) {
  HideCursor();
  VisibleCount = 0;
  ReadCodedText(text.View());
  PlaceCursor(LocalX, LocalY);
  ShowCursor();
}

}  // namespace

void WriteCoded(std::string_view s) {
  ShortText text;
  text.Append(s);
  WriteCodedText(text);
}

void WriteCodedLn(std::string_view s) {
  ShortText text;
  text.Append(s);
  text.Append("\r\n");
  WriteCodedText(text);
}

}  // namespace doorkit
