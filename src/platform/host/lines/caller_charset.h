// The caller's character set, translated on the line where bytes leave and
// enter: the door speaks CP437, a UTF-8 caller is sent each glyph as UTF-8 and
// what they type comes back as CP437. Everything inside (the UART, the wall,
// the capture file) stays CP437. `auto` asks the caller's terminal first.
// `Utf8Input` is for a host that converts the door's output for a UTF-8 caller
// itself but passes the caller's keys on as their terminal sends them: output
// stays CP437, and typing is read as UTF-8 where it forms well-formed UTF-8 and
// as CP437 otherwise, so both kinds of caller are stored right.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "charset/utf8_decoder.h"
#include "platform/host/settings/line_settings.h"

namespace host {

// One CP437 byte for a UTF-8 caller: its glyph, but a byte below 32 as it is,
// since on the line those are controls and the start of escape sequences.
void AppendCallerGlyph(uint8_t byte, std::string& out);
// A character a UTF-8 caller typed as its CP437 byte; '?' where the code page
// has no glyph for it above the controls.
uint8_t CallerCharacter(char32_t cp);

// Where translated bytes go: to the caller's line and into the UART.
struct CharsetSinks {
  std::string& toCaller;
  std::deque<uint8_t>& toUart;
};

class CallerCharset {
 public:
  // How long `auto` waits for the terminal's two answers (emulated time, from
  // the first update) before it takes the caller for a CP437 terminal.
  static constexpr uint64_t kAnswerWaitMicros = 1'000'000;
  // A late answer still comes out of the caller's input up to this long after
  // the question, so it is never read as typing.
  static constexpr uint64_t kLateAnswerMicros = 5'000'000;
  // What may look like the start of an answer is held at most this long.
  static constexpr uint64_t kPartialAnswerMicros = 100'000;
  // Utf8Input: the start of a UTF-8 character waits this long for the rest
  // before it is taken as the CP437 keys it also is.
  static constexpr uint64_t kPartialCharacterMicros = 100'000;
  // Most output and most typing held while the question is open; more output
  // ends the wait (CP437), more typing is dropped.
  static constexpr size_t kHeldOutputLimit = 65536;
  static constexpr size_t kHeldInputLimit = 4096;
  // Save the cursor, ask where it is, one character of two UTF-8 bytes, ask
  // again, then put the cursor back and clear what the character left.
  static constexpr const char* kQuestion = "\x1b[s\x1b[6n\xc3\xa9\x1b[6n\x1b[u\x1b[K";

  explicit CallerCharset(Charset charset = Charset::Cp437);

  // What goes to the caller before anything else: the question, for `auto`.
  std::string Opening();
  // Bytes pass both ways as they are (CP437, nothing being asked or taken out).
  // Asked at every update of the line: one flag, kept as the four it stands for change.
  bool Passes() const { return passes_; }
  bool Asking() const { return asking_; }
  bool Utf8() const { return utf8_; }

  // One byte from the UART for the caller (held while the question is open).
  void Out(uint8_t byte, CharsetSinks sinks);
  // Bytes from the caller, telnet commands already taken out.
  void In(const char* data, size_t size, CharsetSinks sinks);
  // The emulated time: starts the wait on the first call, ends it at its bound.
  void Update(uint64_t nowMicros, CharsetSinks sinks);
  // When Update next has something to do (0: now), or UINT64_MAX.
  uint64_t NextEventMicros() const;

 private:
  enum class Answer { None, Esc, Csi, Row, Col };
  struct Position {
    int row, col;
  };
  void Decide(bool utf8, CharsetSinks sinks);
  // Takes `byte` as the next of a cursor position report (ESC [ row ; col R) or
  // hands back what turns out to be none.
  void ReadCursorReport(uint8_t byte, CharsetSinks sinks);
  void ReleasePartial(CharsetSinks sinks);
  void Deliver(uint8_t byte, CharsetSinks sinks);
  void Translate(uint8_t byte, CharsetSinks sinks);
  void TakeMixed(uint8_t byte, CharsetSinks sinks);
  void ReleaseCharacter(CharsetSinks sinks);
  void NotePasses() { passes_ = !asking_ && !utf8_ && !mixedInput_ && answersDue_ == 0; }
  bool TakingAnswers() const {
    return (answersDue_ > 0 && (asking_ || nowMicros_ < lateUntil_)) || !partial_.empty();
  }

  Charset charset_;
  bool passes_ = true;
  bool utf8_ = false;
  bool asking_ = false;
  int answersDue_ = 0;
  Position answers_[2] = {};
  int answered_ = 0;
  uint64_t nowMicros_ = 0;
  uint64_t deadline_ = UINT64_MAX;   // set at the first update after the question
  uint64_t lateUntil_ = UINT64_MAX;
  // A wait whose start is the next update's time.
  static constexpr uint64_t kAtNextUpdate = UINT64_MAX;
  Answer answer_ = Answer::None;
  Position reading_ = {};
  int digits_ = 0;
  std::string partial_;  // bytes that may be an answer, not yet known
  uint64_t partialSince_ = 0;
  std::string heldOutput_;
  std::string heldInput_;
  charset::Utf8Decoder decoder_;
  bool mixedInput_ = false;      // Utf8Input
  std::string character_;        // the bytes so far of a UTF-8 character typed
  uint64_t characterSince_ = 0;
};

}  // namespace host
