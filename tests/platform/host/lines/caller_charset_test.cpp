// The caller's character set on the line: CP437 glyphs to a UTF-8 caller and
// their typing back as CP437, and utf8=auto asking the terminal where its cursor
// is before and after one two-byte character.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/host/lines/caller_charset.h"

namespace host {
namespace {

// One charset with the two places its bytes go.
struct Line {
  explicit Line(Charset charset) : charset(charset) {}
  void Out(const std::string& bytes) {
    for (char c : bytes) charset.Out(static_cast<uint8_t>(c), Sinks());
  }
  void In(const std::string& bytes) { charset.In(bytes.data(), bytes.size(), Sinks()); }
  void At(uint64_t micros) { charset.Update(micros, Sinks()); }
  std::string TakeCaller() {
    std::string s;
    s.swap(toCaller);
    return s;
  }
  std::string TakeUart() {
    std::string s(toUart.begin(), toUart.end());
    toUart.clear();
    return s;
  }
  CharsetSinks Sinks() { return {toCaller, toUart}; }

  CallerCharset charset;
  std::string toCaller;
  std::deque<uint8_t> toUart;
};

constexpr uint64_t kStart = 7'000'000;  // the emulated clock when the line opens
constexpr uint64_t kWait = CallerCharset::kAnswerWaitMicros;

TEST(CallerCharsetTest, EveryGlyphGoesToAUtf8CallerAndControlsPassAsTheyAre) {
  struct Row {
    const char* name;
    std::string cp437;
    std::string utf8;
  };
  const Row rows[] = {
      {"a wall line", "\xb0\xb1\xb2\xdb Caf\x82", "\u2591\u2592\u2593\u2588 Caf\u00e9"},
      {"controls and an escape sequence", std::string("\r\n\b\x07\x1b[1;33m\0", 11),
       std::string("\r\n\b\x07\x1b[1;33m\0", 11)},
      {"DEL is the house glyph", "\x7f", "\u2302"},
      {"letters", "\x81\xe1\x9a", "\u00fc\u00df\u00dc"},
      {"box drawing", "\xc9\xcd\xbb", "\u2554\u2550\u2557"},
      {"255 is the no-break space, never a telnet IAC", "\xff", "\u00a0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Line line(Charset::Utf8);
    line.Out(r.cp437);
    EXPECT_EQ(line.TakeCaller(), r.utf8);
    std::string direct;
    for (char c : r.cp437) AppendCallerGlyph(static_cast<uint8_t>(c), direct);
    EXPECT_EQ(direct, r.utf8);
  }
}

TEST(CallerCharsetTest, WhatAUtf8CallerTypesArrivesAsCp437) {
  struct Row {
    const char* name;
    std::string typed;
    std::string cp437;
  };
  const Row rows[] = {
      {"Gruesse", "Gr\u00fc\u00dfe", "Gr\x81\xe1" "e"},
      {"ASCII, controls, DEL and cursor keys", "a\r\x7f\x1b[A", "a\r\x7f\x1b[A"},
      {"the full block", "\u2588", "\xdb"},
      {"no CP437 form: a question mark", "\u20ac\u4e2d\U0001F600", "???"},
      {"a glyph of a control byte is not a control", "\u263a\u2302\u2190", "???"},
      {"a C1 control", "\u0085", "?"},
      {"broken off: dropped, the key after it kept", "\xc3" "x\xe2\x96" "y", "xy"},
      {"over-long and stray bytes dropped", "\xc0\xaf\x80\xff" "z", "z"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Line line(Charset::Utf8);
    line.In(r.typed);
    EXPECT_EQ(line.TakeUart(), r.cp437);
    EXPECT_EQ(line.TakeCaller(), "") << "nothing is sent back";
  }
}

TEST(CallerCharsetTest, Cp437PassesUntouchedAndAsksNothing) {
  Line line(Charset::Cp437);
  EXPECT_TRUE(line.charset.Passes());
  EXPECT_EQ(line.charset.Opening(), "");
  line.Out("\xb0\xff");
  line.In("\x81\xc3\xbc");
  EXPECT_EQ(line.TakeCaller(), "\xb0\xff");
  EXPECT_EQ(line.TakeUart(), "\x81\xc3\xbc");
  EXPECT_EQ(line.charset.NextEventMicros(), UINT64_MAX);
}

// utf8=input: the host turns the door's CP437 into the caller's character set
// itself but passes their keys on as typed, so a key is UTF-8 where its bytes
// form UTF-8 and CP437 where they do not.
TEST(CallerCharsetTest, Utf8InputTakesEachKeyInTheCharacterSetItWasTypedIn) {
  struct Row {
    const char* name;
    std::string typed;
    std::string cp437;
  };
  const Row rows[] = {
      {"a UTF-8 caller", "Gr\u00fc\u00dfe", "Gr\x81\xe1" "e"},
      {"a CP437 caller: accents kept", "Gr\x81\xe1" "e", "Gr\x81\xe1" "e"},
      {"a CP437 caller's box drawing before a letter", "\xc4\xc4x\xdb", "\xc4\xc4x\xdb"},
      {"both in one line", "\u00e9\x82\u2588\xdb", "\x82\x82\xdb\xdb"},
      {"a UTF-8 character CP437 lacks", "\u20ac\U0001F600", "??"},
      {"an over-long form is CP437", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0\x80\xaf"},
      {"a surrogate is CP437", "\xed\xa0\x80", "\xed\xa0\x80"},
      {"past U+10FFFF is CP437", "\xf4\x90\x80\x80", "\xf4\x90\x80\x80"},
      {"broken off by a key: both kept", "\xe2\x96" "y\r", "\xe2\x96" "y\r"},
      {"broken off by the start of another", "\xc3\xc3\xbc", "\xc3\x81"},
      {"controls and cursor keys", "a\r\x7f\x1b[A\b", "a\r\x7f\x1b[A\b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Line line(Charset::Utf8Input);
    line.At(kStart);
    line.In(r.typed);
    line.At(kStart + 1);
    line.At(kStart + 1 + CallerCharset::kPartialCharacterMicros);  // whatever was held goes on
    EXPECT_EQ(line.TakeUart(), r.cp437);
    EXPECT_EQ(line.TakeCaller(), "") << "nothing is sent back";
  }
}

TEST(CallerCharsetTest, Utf8InputSendsTheDoorsBytesAsTheyAreAndAsksNothing) {
  Line line(Charset::Utf8Input);
  EXPECT_EQ(line.charset.Opening(), "");
  EXPECT_FALSE(line.charset.Asking());
  line.Out(std::string("\xb0\xb1\xdb Caf\x82\xff\r\n\x1b[0m", 15));
  EXPECT_EQ(line.TakeCaller(), std::string("\xb0\xb1\xdb Caf\x82\xff\r\n\x1b[0m", 15));
  EXPECT_EQ(line.charset.NextEventMicros(), UINT64_MAX);
}

TEST(CallerCharsetTest, Utf8InputWaitsBrieflyForTheRestOfACharacter) {
  Line line(Charset::Utf8Input);
  line.At(kStart);
  line.In("\xc3");  // a UTF-8 caller's first byte, or a CP437 caller's box piece
  EXPECT_EQ(line.TakeUart(), "");
  EXPECT_EQ(line.charset.NextEventMicros(), 0u) << "the next update starts the wait";
  line.At(kStart + 5);
  EXPECT_EQ(line.charset.NextEventMicros(), kStart + 5 + CallerCharset::kPartialCharacterMicros);
  line.At(kStart + 10);
  line.In("\xbc");  // the rest, in a later read
  EXPECT_EQ(line.TakeUart(), "\x81");
  EXPECT_EQ(line.charset.NextEventMicros(), UINT64_MAX);

  line.In("\xe1");  // CP437's sharp s, typed last
  line.At(kStart + 10);
  line.At(kStart + 10 + CallerCharset::kPartialCharacterMicros - 1);
  EXPECT_EQ(line.TakeUart(), "") << "still waiting";
  line.At(kStart + 10 + CallerCharset::kPartialCharacterMicros);
  EXPECT_EQ(line.TakeUart(), "\xe1") << "the key as typed, not lost";
  EXPECT_EQ(line.charset.NextEventMicros(), UINT64_MAX);
}

// A door waiting for the caller sleeps until their bytes come: the last update
// may lie seconds before them. The first bytes of a character that arrive
// after such a wait still wait for the rest of it, which comes in the next read.
TEST(CallerCharsetTest, APieceThatComesAfterALongQuietWaitsForTheRest) {
  const uint64_t quiet = kStart + 30'000'000;
  Line utf8Input(Charset::Utf8Input);
  utf8Input.At(kStart);
  utf8Input.In("\xe2");  // the first byte of U+2588, after half a minute of nothing
  utf8Input.At(quiet);
  utf8Input.In("\x96");
  utf8Input.At(quiet + 20);
  utf8Input.In("\x88");
  EXPECT_EQ(utf8Input.TakeUart(), "\xdb");

  // A terminal's late answer, its start in one read and its end in the next.
  Line asked(Charset::Auto);
  asked.At(kStart);
  asked.At(kStart + kWait);  // no answer in time: CP437
  const uint64_t late = kStart + kWait + 2'000'000;
  asked.In("\x1b[5");
  asked.At(late);
  asked.In(";10R\x1b[5;12R");
  asked.At(late + 20);
  EXPECT_EQ(asked.TakeUart(), "") << "the answers are no typing";
}

// utf8=auto: the terminal's two answers decide. Output and typing from the
// question until the decision are held, then go on in order, translated as decided.
TEST(CallerCharsetTest, AutoDecidesByHowFarTheCursorMoved) {
  struct Row {
    const char* name;
    std::string answers;
    bool both;  // both answers came: decided before the bound
    bool utf8;
  };
  const Row rows[] = {
      {"one column: a UTF-8 terminal", "\x1b[5;10R\x1b[5;11R", true, true},
      {"two columns: a CP437 terminal", "\x1b[5;10R\x1b[5;12R", true, false},
      {"no move", "\x1b[5;10R\x1b[5;10R", true, false},
      {"to the next row at the margin", "\x1b[5;80R\x1b[6;1R", true, false},
      {"an empty number is 1", "\x1b[;R\x1b[1;2R", true, true},
      {"one answer only", "\x1b[5;10R", false, false},
      {"no answer", "", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Line line(Charset::Auto);
    EXPECT_EQ(line.charset.Opening(), CallerCharset::kQuestion);
    EXPECT_TRUE(line.charset.Asking());
    EXPECT_EQ(line.charset.NextEventMicros(), 0u) << "the first update starts the wait";
    line.At(kStart);
    EXPECT_EQ(line.charset.NextEventMicros(), kStart + kWait);
    line.Out("\xb0" "A");
    line.In("G\xc3\xbc");  // typed before the answers
    EXPECT_EQ(line.TakeCaller(), "") << "held while the question is open";
    EXPECT_EQ(line.TakeUart(), "");
    // The answers come in pieces, as a network may cut them.
    for (char c : r.answers) line.In(std::string(1, c));
    line.At(kStart + kWait - 1);
    if (!r.both) {
      EXPECT_TRUE(line.charset.Asking()) << "no decision before the bound";
      line.At(kStart + kWait);
    }
    EXPECT_FALSE(line.charset.Asking());
    EXPECT_EQ(line.charset.Utf8(), r.utf8);
    // Bytes pass as they are to a CP437 terminal once no answer is due.
    EXPECT_EQ(line.charset.Passes(), !r.utf8 && r.both);
    EXPECT_EQ(line.TakeCaller(), r.utf8 ? "\u2591A" : "\xb0" "A");
    EXPECT_EQ(line.TakeUart(), r.utf8 ? "G\x81" : "G\xc3\xbc") << "the typing, in order";
    line.In("\xc3\xa9");
    EXPECT_EQ(line.TakeUart(), r.utf8 ? "\x82" : "\xc3\xa9");
  }
}

TEST(CallerCharsetTest, AutoKeepsKeysThatOnlyLookLikeAnAnswer) {
  Line line(Charset::Auto);
  line.At(kStart);
  // A cursor key, an ESC, a broken-off report and ESC ESC, between the answers.
  line.In("x\x1b[A\x1b[5;10Ry\x1b[5;1\x1b\x1b[5;11Rz\x1b[12;q");
  EXPECT_FALSE(line.charset.Asking());
  EXPECT_TRUE(line.charset.Utf8());
  EXPECT_EQ(line.TakeUart(), "x\x1b[Ay\x1b[5;1\x1bz\x1b[12;q");
}

TEST(CallerCharsetTest, AutoTakesOutALateAnswerButOnlyForAWhile) {
  Line line(Charset::Auto);
  line.At(kStart);
  line.At(kStart + kWait);  // nothing came: CP437
  ASSERT_FALSE(line.charset.Asking());
  EXPECT_FALSE(line.charset.Utf8());
  line.In("\x1b[5;10Rk\x1b[5;12R");
  EXPECT_EQ(line.TakeUart(), "k") << "the answers to the question are no typing";
  EXPECT_TRUE(line.charset.Passes()) << "both answers are in: nothing more to take out";

  Line later(Charset::Auto);
  later.At(kStart);
  later.At(kStart + CallerCharset::kLateAnswerMicros);
  later.In("\x1b[5;10R");
  EXPECT_EQ(later.TakeUart(), "\x1b[5;10R") << "long after the question it is the caller's";
  EXPECT_TRUE(later.charset.Passes());
}

TEST(CallerCharsetTest, AutoHoldsALoneEscOnlyBriefly) {
  Line line(Charset::Auto);
  line.At(kStart);
  line.At(kStart + kWait);
  const uint64_t t = kStart + kWait + 10;
  line.At(t);
  line.In("\x1b");  // the ESC key, while an answer may still come
  EXPECT_EQ(line.TakeUart(), "");
  EXPECT_EQ(line.charset.NextEventMicros(), 0u) << "the next update starts the wait";
  line.At(t);
  EXPECT_EQ(line.charset.NextEventMicros(), t + CallerCharset::kPartialAnswerMicros);
  line.At(t + CallerCharset::kPartialAnswerMicros);
  EXPECT_EQ(line.TakeUart(), "\x1b");
  EXPECT_EQ(line.charset.NextEventMicros(), UINT64_MAX);
}

TEST(CallerCharsetTest, AutoHoldsABoundedAmount) {
  // Output past the limit ends the wait (CP437); every byte goes out in order.
  Line talkative(Charset::Auto);
  talkative.At(kStart);
  std::string out;
  for (size_t i = 0; i < CallerCharset::kHeldOutputLimit; ++i) {
    out.push_back(static_cast<char>('a' + i % 26));
  }
  talkative.Out(out);
  EXPECT_FALSE(talkative.charset.Asking());
  talkative.Out("\xb0");
  EXPECT_EQ(talkative.TakeCaller(), out + "\xb0");

  // Typing past the limit while the question is open is dropped.
  Line typist(Charset::Auto);
  typist.At(kStart);
  typist.In(std::string(CallerCharset::kHeldInputLimit + 10, 'k'));
  typist.At(kStart + kWait);
  EXPECT_EQ(typist.TakeUart(), std::string(CallerCharset::kHeldInputLimit, 'k'));
}

}  // namespace
}  // namespace host
