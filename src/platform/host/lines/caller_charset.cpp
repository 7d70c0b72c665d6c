#include "platform/host/lines/caller_charset.h"

#include <algorithm>

#include "charset/cp437.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kMaxDigits = 4;  // of a row or column in an answer

// The length of the well-formed UTF-8 character `lead` starts, or 0.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `next` goes on with the bytes `held` of a well-formed character: no
// over-long form, no surrogate, nothing past U+10FFFF.
bool Continues(const std::string& held, uint8_t next) {
  if (next < 0x80 || next > 0xBF) return false;
  if (held.size() != 1) return true;
  switch (static_cast<uint8_t>(held[0])) {
    case 0xE0: return next >= 0xA0;
    case 0xED: return next <= 0x9F;
    case 0xF0: return next >= 0x90;
    case 0xF4: return next <= 0x8F;
    default: return true;
  }
}

}  // namespace

void AppendCallerGlyph(uint8_t byte, std::string& out) {
  if (byte < 0x7F) {
    out.push_back(static_cast<char>(byte));
  } else {
    charset::AppendUtf8(out, charset::Cp437ToUnicode(byte));
  }
}

uint8_t CallerCharacter(char32_t cp) {
  if (cp < 0x80) return static_cast<uint8_t>(cp);
  uint8_t b = 0;
  // Only the upper half: a glyph typed must not turn into a control byte.
  return charset::UnicodeToCp437(cp, b) && b >= 0x80 ? b : '?';
}

CallerCharset::CallerCharset(Charset charset) : charset_(charset) {
  utf8_ = charset == Charset::Utf8;
  mixedInput_ = charset == Charset::Utf8Input;
  if (charset == Charset::Auto) {
    asking_ = true;
    answersDue_ = 2;
  }
  NotePasses();
}

std::string CallerCharset::Opening() { return charset_ == Charset::Auto ? kQuestion : ""; }

void CallerCharset::Out(uint8_t byte, CharsetSinks sinks) {
  if (asking_) {
    heldOutput_.push_back(static_cast<char>(byte));
    if (heldOutput_.size() < kHeldOutputLimit) return;
    Decide(false, sinks);  // the door has said a lot meanwhile: no more waiting
    return;
  }
  if (utf8_) {
    AppendCallerGlyph(byte, sinks.toCaller);
  } else {
    sinks.toCaller.push_back(static_cast<char>(byte));
  }
}

void CallerCharset::In(const char* data, size_t size, CharsetSinks sinks) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<uint8_t>(data[i]);
    if (TakingAnswers()) {
      ReadCursorReport(byte, sinks);
    } else {
      Deliver(byte, sinks);
    }
  }
}

// A cursor position report: ESC [ row ; col R.
void CallerCharset::ReadCursorReport(uint8_t byte, CharsetSinks sinks) {
  const bool digit = byte >= '0' && byte <= '9';
  bool fits = false;
  switch (answer_) {
    case Answer::None:
      if (byte != kEsc) break;
      answer_ = Answer::Esc;
      partialSince_ = kAtNextUpdate;
      fits = true;
      break;
    case Answer::Esc:
      fits = byte == '[';
      answer_ = Answer::Csi;
      reading_ = {0, 0};
      digits_ = 0;
      break;
    case Answer::Csi:
    case Answer::Row:
      if (digit && digits_ < kMaxDigits) {
        reading_.row = reading_.row * 10 + (byte - '0');
        ++digits_;
        answer_ = Answer::Row;
        fits = true;
      } else if (byte == ';') {
        if (digits_ == 0) reading_.row = 1;  // a number left out is 1
        answer_ = Answer::Col;
        digits_ = 0;
        fits = true;
      }
      break;
    case Answer::Col:
      if (digit && digits_ < kMaxDigits) {
        reading_.col = reading_.col * 10 + (byte - '0');
        ++digits_;
        fits = true;
      } else if (byte == 'R') {
        // An answer: taken out of the input.
        if (digits_ == 0) reading_.col = 1;
        answer_ = Answer::None;
        partial_.clear();
        if (answered_ < 2) answers_[answered_++] = reading_;
        --answersDue_;
        NotePasses();
        if (asking_ && answered_ == 2) {
          const bool advancedOne =
              answers_[1].row == answers_[0].row && answers_[1].col == answers_[0].col + 1;
          Decide(advancedOne, sinks);
        }
        return;
      }
      break;
  }
  if (fits) {
    partial_.push_back(static_cast<char>(byte));
    return;
  }
  // Not an answer after all: what was held is typing, in order, and this byte
  // may start an answer of its own.
  ReleasePartial(sinks);
  if (byte == kEsc) {
    ReadCursorReport(byte, sinks);
  } else {
    Deliver(byte, sinks);
  }
}

void CallerCharset::ReleasePartial(CharsetSinks sinks) {
  answer_ = Answer::None;
  std::string held;
  held.swap(partial_);
  for (char c : held) Deliver(static_cast<uint8_t>(c), sinks);
}

void CallerCharset::Deliver(uint8_t byte, CharsetSinks sinks) {
  if (asking_) {
    if (heldInput_.size() < kHeldInputLimit) heldInput_.push_back(static_cast<char>(byte));
    return;
  }
  Translate(byte, sinks);
}

void CallerCharset::Translate(uint8_t byte, CharsetSinks sinks) {
  if (mixedInput_) {
    TakeMixed(byte, sinks);
    return;
  }
  if (!utf8_) {
    sinks.toUart.push_back(byte);
    return;
  }
  char32_t cp = 0;
  if (decoder_.Feed(byte, cp)) sinks.toUart.push_back(CallerCharacter(cp));
}

// Utf8Input: a UTF-8 character is held until it is whole (then its CP437 byte
// goes on) or broken off (then its bytes go on as CP437, as typed).
void CallerCharset::TakeMixed(uint8_t byte, CharsetSinks sinks) {
  if (!character_.empty()) {
    if (Continues(character_, byte)) {
      character_.push_back(static_cast<char>(byte));
      if (character_.size() < Utf8Length(static_cast<uint8_t>(character_[0]))) return;
      charset::Utf8Decoder decoder;
      char32_t cp = 0;
      for (char c : character_) decoder.Feed(static_cast<uint8_t>(c), cp);
      character_.clear();
      sinks.toUart.push_back(CallerCharacter(cp));
      return;
    }
    ReleaseCharacter(sinks);
  }
  if (Utf8Length(byte) > 0) {
    character_.push_back(static_cast<char>(byte));
    characterSince_ = kAtNextUpdate;
    return;
  }
  sinks.toUart.push_back(byte);
}

void CallerCharset::ReleaseCharacter(CharsetSinks sinks) {
  for (char c : character_) sinks.toUart.push_back(static_cast<uint8_t>(c));
  character_.clear();
}

void CallerCharset::Decide(bool utf8, CharsetSinks sinks) {
  asking_ = false;
  utf8_ = utf8;
  NotePasses();
  std::string output;
  output.swap(heldOutput_);
  for (char c : output) Out(static_cast<uint8_t>(c), sinks);
  std::string input;
  input.swap(heldInput_);
  for (char c : input) Translate(static_cast<uint8_t>(c), sinks);
}

void CallerCharset::Update(uint64_t nowMicros, CharsetSinks sinks) {
  nowMicros_ = nowMicros;
  // Bytes come in between updates, and the last one may lie long before them
  // (a door asleep until the caller types): a wait starts at the update after.
  if (characterSince_ == kAtNextUpdate) characterSince_ = nowMicros;
  if (partialSince_ == kAtNextUpdate) partialSince_ = nowMicros;
  if (asking_ && deadline_ == UINT64_MAX) {
    deadline_ = nowMicros + kAnswerWaitMicros;
    lateUntil_ = nowMicros + kLateAnswerMicros;
    partialSince_ = nowMicros;
  }
  if (asking_ && nowMicros >= deadline_) Decide(false, sinks);  // no answer: a CP437 terminal
  if (!asking_ && !partial_.empty() &&
      (nowMicros - partialSince_ >= kPartialAnswerMicros || nowMicros >= lateUntil_)) {
    ReleasePartial(sinks);
  }
  if (!asking_ && answersDue_ > 0 && nowMicros >= lateUntil_ && partial_.empty()) {
    answersDue_ = 0;
    NotePasses();
  }
  if (!character_.empty() && nowMicros - characterSince_ >= kPartialCharacterMicros) {
    ReleaseCharacter(sinks);
  }
}

uint64_t CallerCharset::NextEventMicros() const {
  if (!character_.empty()) return characterSince_ == kAtNextUpdate ? 0 : characterSince_ + kPartialCharacterMicros;
  if (asking_) return deadline_ == UINT64_MAX ? 0 : deadline_;
  if (!partial_.empty())
    return partialSince_ == kAtNextUpdate ? 0 : std::min(partialSince_ + kPartialAnswerMicros, lateUntil_);
  return UINT64_MAX;
}

}  // namespace host
