// A UTF-8 caller's bytes through the line's translation, as the door's line
// takes them. The decoder's characters are whole Unicode scalars, every ASCII
// byte comes through in order (a broken character never takes a key with it),
// what the caller is sent as glyphs comes back as the same CP437 bytes, and
// utf8=auto holds a bounded amount and decides by its bound, whatever arrives;
// utf8=input passes the door's bytes as they are, keeps every key, reads
// well-formed UTF-8 as utf8 does and bytes that form no UTF-8 as they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/lines/caller_charset.h"
#include "charset/cp437.h"
#include "charset/utf8_decoder.h"

namespace {

using host::CallerCharset;
using host::Charset;

// The ASCII bytes of `bytes` but '?', which also stands for a character CP437 lacks.
std::string AsciiOf(const std::string& bytes) {
  std::string ascii;
  for (char c : bytes) {
    if (static_cast<uint8_t>(c) < 0x80 && c != '?') ascii.push_back(c);
  }
  return ascii;
}

void CheckDecoder(const std::string& bytes) {
  charset::Utf8Decoder d;
  std::string reencoded;
  size_t chars = 0;
  for (char c : bytes) {
    char32_t cp = 0;
    if (!d.Feed(static_cast<uint8_t>(c), cp)) continue;
    ++chars;
    FUZZ_CHECK(cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF), "a character that is no scalar value");
    charset::AppendUtf8(reencoded, cp);
  }
  FUZZ_CHECK(chars <= bytes.size(), "more characters than bytes");
  // What was read is well-formed: read again, it gives itself.
  charset::Utf8Decoder again;
  std::string twice;
  for (char c : reencoded) {
    char32_t cp = 0;
    if (again.Feed(static_cast<uint8_t>(c), cp)) charset::AppendUtf8(twice, cp);
  }
  FUZZ_CHECK(twice == reencoded, "decoded text does not read back as itself");
  FUZZ_CHECK(!again.Pending(), "well-formed text leaves a character open");
}

void CheckUtf8Line(const std::string& bytes) {
  CallerCharset line(Charset::Utf8);
  std::string toCaller;
  std::deque<uint8_t> toUart;
  line.In(bytes.data(), bytes.size(), {toCaller, toUart});
  FUZZ_CHECK(toCaller.empty(), "typing made the line send something");
  FUZZ_CHECK(toUart.size() <= bytes.size(), "more CP437 bytes than the caller sent");
  const std::string typed(toUart.begin(), toUart.end());
  FUZZ_CHECK(AsciiOf(typed) == AsciiOf(bytes), "an ASCII key was lost, changed or added");

  // The input's bytes as CP437 out to the caller, and typed back.
  CallerCharset echo(Charset::Utf8);
  std::string glyphs;
  std::deque<uint8_t> none;
  for (char c : bytes) echo.Out(static_cast<uint8_t>(c), {glyphs, none});
  std::deque<uint8_t> back;
  std::string unused;
  echo.In(glyphs.data(), glyphs.size(), {unused, back});
  FUZZ_CHECK(back.size() == bytes.size(), "a glyph did not come back as one byte");
  for (size_t i = 0; i < bytes.size() && i < back.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    // DEL goes out as the house glyph, which a caller types as no control.
    FUZZ_CHECK(back[i] == (b == 0x7F ? '?' : b), "a glyph came back as another byte");
  }
}

// Whether `bytes` is well-formed UTF-8 throughout.
bool WellFormed(const std::string& bytes) {
  charset::Utf8Decoder d;
  std::string reencoded;
  for (char c : bytes) {
    char32_t cp = 0;
    if (d.Feed(static_cast<uint8_t>(c), cp)) charset::AppendUtf8(reencoded, cp);
  }
  return !d.Pending() && reencoded == bytes;
}

void CheckMixedInput(const std::string& bytes) {
  CallerCharset line(Charset::Utf8Input);
  std::string toCaller;
  std::deque<uint8_t> toUart;
  line.Update(1'000'000, {toCaller, toUart});
  // Cut into reads of up to three bytes, so a character may span two.
  for (size_t i = 0; i < bytes.size(); i += 3) {
    line.In(bytes.data() + i, std::min<size_t>(3, bytes.size() - i), {toCaller, toUart});
  }
  // The update after the last read starts the wait for a character left open.
  line.Update(1'000'000, {toCaller, toUart});
  line.Update(1'000'000 + CallerCharset::kPartialCharacterMicros, {toCaller, toUart});
  FUZZ_CHECK(line.NextEventMicros() == UINT64_MAX, "a key is still held after the bound");
  FUZZ_CHECK(toCaller.empty(), "typing made the line send something");
  FUZZ_CHECK(toUart.size() <= bytes.size(), "more CP437 bytes than the caller sent");
  const std::string typed(toUart.begin(), toUart.end());
  FUZZ_CHECK(AsciiOf(typed) == AsciiOf(bytes), "an ASCII key was lost, changed or added");
  bool startsNone = true;  // no byte that can start a UTF-8 character
  for (char c : bytes) startsNone = startsNone && !(static_cast<uint8_t>(c) >= 0xC2 && static_cast<uint8_t>(c) <= 0xF4);
  if (startsNone) FUZZ_CHECK(typed == bytes, "CP437 typing that forms no UTF-8 was changed");
  if (WellFormed(bytes)) {
    CallerCharset utf8(Charset::Utf8);
    std::string unused;
    std::deque<uint8_t> asUtf8;
    utf8.In(bytes.data(), bytes.size(), {unused, asUtf8});
    FUZZ_CHECK(toUart == asUtf8, "well-formed UTF-8 read otherwise than by utf8");
  }
  CallerCharset out(Charset::Utf8Input);
  std::string sent;
  std::deque<uint8_t> none;
  for (char c : bytes) out.Out(static_cast<uint8_t>(c), {sent, none});
  FUZZ_CHECK(sent == bytes, "the door's bytes were changed on their way out");
}

// The first byte chooses where the input is cut into reads and when time passes.
void CheckAuto(const std::string& bytes) {
  CallerCharset line(Charset::Auto);
  std::string toCaller;
  std::deque<uint8_t> toUart;
  const uint8_t pattern = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
  uint64_t now = 1'000'000;
  line.Update(now, {toCaller, toUart});
  size_t sentOut = 0;
  for (size_t i = 1; i < bytes.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(bytes[i]);
    if ((i + pattern) % 5 == 0) {
      line.Out(b, {toCaller, toUart});
      ++sentOut;
    } else {
      line.In(&bytes[i], 1, {toCaller, toUart});
    }
    if ((i * 7 + pattern) % 11 == 0) {
      now += 1 + (pattern & 0x3F) * 1000;
      line.Update(now, {toCaller, toUart});
    }
    FUZZ_CHECK(toUart.size() <= i, "more typing than bytes");
  }
  line.Update(now + CallerCharset::kAnswerWaitMicros, {toCaller, toUart});
  FUZZ_CHECK(!line.Asking(), "still asking after the bound");
  line.Update(now + CallerCharset::kLateAnswerMicros + CallerCharset::kAnswerWaitMicros,
              {toCaller, toUart});
  FUZZ_CHECK(line.NextEventMicros() == UINT64_MAX, "something still waits long after the question");
  if (!line.Utf8()) {
    FUZZ_CHECK(toCaller.size() == sentOut, "a CP437 caller was not sent exactly the door's bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckDecoder(bytes);
  CheckUtf8Line(bytes);
  CheckAuto(bytes);
  CheckMixedInput(bytes);
  return 0;
}
