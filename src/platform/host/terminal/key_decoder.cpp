#include <optional>
#include <utility>

#include "charset/cp437.h"
#include "platform/host/terminal/key_decoder.h"

namespace host {
namespace {

constexpr uint8_t kEscByte = 0x1B;
constexpr uint8_t kCtrlC = 0x03;

// a..z on the PC keyboard's top, home and bottom rows.

PcKey Extended(uint8_t scanCode) { return PcKey{0, scanCode, false}; }

bool IsParam(uint8_t b) { return b >= 0x20 && b <= 0x3F; }  // parameters and intermediates
bool IsFinal(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
constexpr int kShiftBit = 1;
constexpr int kCtrlBit = 4;
int ModifierBits(int modifier) { return modifier > 1 ? modifier - 1 : 0; }

// Ctrl wins over Alt over Shift, as one PC scan code can carry only one of them.
uint8_t FunctionKeyScan(int n, int modifier) {
  const int bits = ModifierBits(modifier);
  if (bits & 4) return static_cast<uint8_t>(scan::kCtrlF1 + n - 1);
  if (bits & 2) return static_cast<uint8_t>(scan::kAltF1 + n - 1);
  if (bits & 1) return static_cast<uint8_t>(scan::kShiftF1 + n - 1);
  return static_cast<uint8_t>(scan::kF1 + n - 1);
}

// Splits "n;m" into numbers; nullopt for anything but up to two decimal fields.
// An empty field counts as 1, the terminals' default.
std::optional<std::pair<int, int>> ParseParams(const std::string& p) {
  int fields[2] = {1, 1};
  int index = 0;
  int value = -1;  // -1: no digit in this field yet
  for (char c : p) {
    if (c == ';') {
      if (value >= 0) fields[index] = value;
      if (++index > 1) return std::nullopt;
      value = -1;
    } else if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 999) return std::nullopt;
    } else {
      return std::nullopt;  // private markers, intermediates: nothing we know
    }
  }
  if (value >= 0) fields[index] = value;
  return std::make_pair(fields[0], fields[1]);
}

// Cursor and editing keys by their final letter (CSI or SS3 form).
std::optional<uint8_t> LetterKeyScan(uint8_t final) {
  switch (final) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    default: return std::nullopt;
  }
}

}  // namespace

uint8_t LetterScan(char c) {
  if (c >= 'a' && c <= 'z') return scan::kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return scan::kLetters[c - 'A'];
  return 0;
}

void KeyDecoder::Reset() {
  state_ = State::Ground;
  params_.clear();
  length_ = 0;
  utf8_.Reset();
}

bool KeyDecoder::AddParam(uint8_t byte) {
  if (++length_ > kMaxSequence) return false;
  params_ += static_cast<char>(byte);
  return true;
}

void KeyDecoder::Feed(uint8_t byte, std::vector<PcKey>& out) {
  switch (state_) {
    case State::Ground: Ground(byte, out); return;
    case State::Esc: AfterEsc(byte, out); return;
    case State::Csi: InCsi(byte, out); return;
    case State::Ss3: InSs3(byte, out); return;
    case State::LinuxFn: InLinuxFn(byte, out); return;
    case State::Utf8: InUtf8(byte, out); return;
    case State::Skip: InSkip(byte, out); return;
  }
}

void KeyDecoder::AfterEsc(uint8_t byte, std::vector<PcKey>& out) {
  if (byte == '[') {
    state_ = State::Csi;
    params_.clear();
    length_ = 2;
  } else if (byte == 'O') {
    state_ = State::Ss3;
    params_.clear();
    length_ = 2;
  } else if (byte == kEscByte) {
    // ESC ESC: the first was a key of its own; the second may start a sequence.
    out.push_back(PcKey{27, scan::kEsc, false});
  } else if (uint8_t s = LetterScan(static_cast<char>(byte)); s != 0) {
    state_ = State::Ground;
    out.push_back(Extended(s));  // Alt-letter
  } else if (byte >= '0' && byte <= '9') {
    state_ = State::Ground;
    out.push_back(Extended(static_cast<uint8_t>(scan::kAlt1 + (byte == '0' ? 9 : byte - '1'))));
  } else if (byte < 0x20) {
    // ESC, then Enter or Ctrl-C in the same burst: both count.
    out.push_back(PcKey{27, scan::kEsc, false});
    state_ = State::Ground;
    Ground(byte, out);
  } else {
    state_ = State::Ground;  // Alt with a key the PC has no code for
  }
}

void KeyDecoder::InCsi(uint8_t byte, std::vector<PcKey>& out) {
  if (byte == '[' && length_ == 2) {
    state_ = State::LinuxFn;
    length_ = 3;
  } else if (IsParam(byte)) {
    if (!AddParam(byte)) state_ = State::Skip;
  } else if (IsFinal(byte)) {
    state_ = State::Ground;
    FinishCsi(byte, out);
  } else {
    state_ = State::Ground;  // broken off: drop it, the byte stands on its own
    Ground(byte, out);
  }
}

void KeyDecoder::InSs3(uint8_t byte, std::vector<PcKey>& out) {
  if (IsParam(byte)) {
    if (!AddParam(byte)) state_ = State::Skip;
  } else if (IsFinal(byte)) {
    state_ = State::Ground;
    FinishSs3(byte, out);
  } else {
    state_ = State::Ground;
    Ground(byte, out);
  }
}

void KeyDecoder::InLinuxFn(uint8_t byte, std::vector<PcKey>& out) {
  state_ = State::Ground;
  if (byte >= 'A' && byte <= 'E') {
    out.push_back(Extended(static_cast<uint8_t>(scan::kF1 + (byte - 'A'))));
  } else if (!IsFinal(byte)) {
    Ground(byte, out);
  }
}

void KeyDecoder::InUtf8(uint8_t byte, std::vector<PcKey>& out) {
  // A byte that breaks the character off (it is dropped) is read anew.
  char32_t cp = 0;
  const bool done = utf8_.Feed(byte, cp);
  if (!utf8_.Pending()) state_ = State::Ground;
  if (done && cp < 0x80) {
    Ground(byte, out);
  } else if (done) {
    FinishUtf8(cp, out);
  }
}

void KeyDecoder::InSkip(uint8_t byte, std::vector<PcKey>& out) {
  // The rest of an over-long sequence, up to its final byte, goes unseen.
  if (IsFinal(byte)) {
    state_ = State::Ground;
  } else if (!IsParam(byte)) {
    state_ = State::Ground;
    Ground(byte, out);
  }
}

void KeyDecoder::Ground(uint8_t byte, std::vector<PcKey>& out) {
  if (byte == kEscByte) {
    state_ = State::Esc;
    length_ = 1;
    return;
  }
  if (byte >= 0x20 && byte < 0x7F) {
    out.push_back(PcKey{byte, 0, false});
    return;
  }
  switch (byte) {
    case kCtrlC: out.push_back(PcKey{0, 0, true}); return;
    case 0x0D:
    case 0x0A: out.push_back(PcKey{13, scan::kEnter, false}); return;
    case 0x09: out.push_back(PcKey{9, scan::kTab, false}); return;
    case 0x08:
    case 0x7F: out.push_back(PcKey{8, scan::kBackspace, false}); return;
    case 0x00: out.push_back(Extended(scan::kCtrlAt)); return;
    default: break;
  }
  if (byte <= 26) {
    out.push_back(PcKey{byte, LetterScan(static_cast<char>('a' + byte - 1)), false});
  } else if (byte < 0x20) {
    out.push_back(PcKey{byte, 0, false});  // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_
  } else if (byte >= 0x80) {
    // A lead byte starts a character; a stray continuation or invalid byte is dropped.
    char32_t cp = 0;
    utf8_.Reset();
    if (utf8_.Feed(byte, cp)) FinishUtf8(cp, out);
    if (utf8_.Pending()) state_ = State::Utf8;
  }
}

void KeyDecoder::FinishCsi(uint8_t final, std::vector<PcKey>& out) {
  const auto params = ParseParams(params_);
  if (!params) return;
  const auto [n, modifier] = *params;
  if (auto s = LetterKeyScan(final)) {
    out.push_back(Extended(*s));  // a modified cursor key is the plain one
    return;
  }
  if (final >= 'P' && final <= 'S') {
    out.push_back(Extended(FunctionKeyScan(final - 'P' + 1, modifier)));
    return;
  }
  if (final == 'Z' && params_.empty()) {
    out.push_back(Extended(scan::kTab));  // Shift-Tab
    return;
  }
  if (final != '~' && final != '^') return;
  // rxvt marks Ctrl with '^' in place of '~'.
  int bits = ModifierBits(modifier) | (final == '^' ? kCtrlBit : 0);
  switch (n) {
    case 1: case 7: out.push_back(Extended(scan::kHome)); return;
    case 4: case 8: out.push_back(Extended(scan::kEnd)); return;
    case 2: out.push_back(Extended(scan::kIns)); return;
    case 3: out.push_back(Extended(scan::kDel)); return;
    case 5: out.push_back(Extended(scan::kPgUp)); return;
    case 6: out.push_back(Extended(scan::kPgDn)); return;
    default: break;
  }
  // F1..F5 are 11~..15~, F6..F10 skip 16 and are 17~..21~. The Linux console
  // and rxvt send Shift-F3..F10 as F13..F20 (25~, 26~, 28~, 29~, 31~..34~);
  // their Shift-F1 and F2 are 23~ and 24~, which xterm's F11 and F12 also send,
  // so those two stay unread.
  int fn = 0;
  if (n >= 11 && n <= 15) fn = n - 10;
  if (n >= 17 && n <= 21) fn = n - 11;
  static constexpr std::pair<int, int> kShiftedFn[] = {{25, 3}, {26, 4}, {28, 5}, {29, 6},
                                                       {31, 7}, {32, 8}, {33, 9}, {34, 10}};
  for (const auto& [code, key] : kShiftedFn) {
    if (n == code) {
      fn = key;
      bits |= kShiftBit;
    }
  }
  if (fn != 0) out.push_back(Extended(FunctionKeyScan(fn, bits + 1)));
}

void KeyDecoder::FinishSs3(uint8_t final, std::vector<PcKey>& out) {
  // Some terminals put the modifier straight after O: ESC O 2 P is Shift-F1.
  const auto params = ParseParams(params_);
  if (!params || params_.find(';') != std::string::npos) return;
  const int modifier = params_.empty() ? 1 : params->first;
  if (auto s = LetterKeyScan(final)) {
    out.push_back(Extended(*s));
  } else if (final >= 'P' && final <= 'S') {
    out.push_back(Extended(FunctionKeyScan(final - 'P' + 1, modifier)));
  }
}

void KeyDecoder::FinishUtf8(char32_t cp, std::vector<PcKey>& out) {
  uint8_t b = 0;
  // Only the upper half: a typed glyph must not turn into a control byte.
  if (charset::UnicodeToCp437(cp, b) && b >= 0x80) out.push_back(PcKey{b, 0, false});
}

void KeyDecoder::Flush(std::vector<PcKey>& out) {
  if (state_ == State::Esc) {
    out.push_back(PcKey{27, scan::kEsc, false});
  } else if (state_ == State::Ss3 && params_.empty()) {
    out.push_back(Extended(LetterScan('O')));  // ESC O alone is Alt-O
  }
  Reset();
}

}  // namespace host
