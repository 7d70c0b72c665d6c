// UTF-8 read a byte at a time: whole characters out, broken and over-long
// forms dropped, and the byte that broke a character off read anew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charset/utf8_decoder.h"

namespace charset {
namespace {

std::vector<char32_t> Decode(const std::string& bytes) {
  Utf8Decoder d;
  std::vector<char32_t> out;
  for (char c : bytes) {
    char32_t cp = 0;
    if (d.Feed(static_cast<uint8_t>(c), cp)) out.push_back(cp);
  }
  return out;
}

TEST(Utf8DecoderTest, CharactersAndWhatIsDropped) {
  struct Row {
    const char* name;
    std::string bytes;
    std::vector<char32_t> chars;
  };
  const Row rows[] = {
      {"ASCII and controls", "a\x1b[A\x7f", {U'a', 0x1B, U'[', U'A', 0x7F}},
      {"two bytes", "\xc3\xbc", {0xFC}},
      {"three bytes", "\xe2\x96\x91", {0x2591}},
      {"four bytes", "\xf0\x9f\x98\x80", {0x1F600}},
      {"the last code point", "\xf4\x8f\xbf\xbf", {0x10FFFF}},
      {"past U+10FFFF", "\xf4\x90\x80\x80" "x", {U'x'}},
      {"over-long slash (C0 AF)", "\xc0\xaf" "x", {U'x'}},
      {"over-long in three bytes", "\xe0\x80\xaf" "x", {U'x'}},
      {"over-long in four bytes", "\xf0\x80\x80\xaf" "x", {U'x'}},
      {"a surrogate", "\xed\xa0\x80" "x", {U'x'}},
      {"a stray continuation byte", "\x80\xbf" "x", {U'x'}},
      {"bytes that start nothing", "\xf5\xfe\xff" "x", {U'x'}},
      {"cut short by ASCII: the ASCII stays", "\xe2\x96" "ab", {U'a', U'b'}},
      {"cut short by ESC: the key after it stays", "\xc3\x1b[B", {0x1B, U'[', U'B'}},
      {"cut short by a new character", "\xe2\xc3\xa9", {0xE9}},
      {"Gruesse", "Gr\xc3\xbc\xc3\x9f" "e", {U'G', U'r', 0xFC, 0xDF, U'e'}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Decode(r.bytes), r.chars);
  }
}

TEST(Utf8DecoderTest, PendingWhileACharacterIsUnfinished) {
  Utf8Decoder d;
  char32_t cp = 0;
  EXPECT_FALSE(d.Feed(0xE2, cp));
  EXPECT_TRUE(d.Pending());
  EXPECT_FALSE(d.Feed(0x96, cp));
  EXPECT_TRUE(d.Pending());
  EXPECT_TRUE(d.Feed(0x92, cp));
  EXPECT_EQ(cp, 0x2592u);
  EXPECT_FALSE(d.Pending());
  EXPECT_FALSE(d.Feed(0xC3, cp));
  d.Reset();
  EXPECT_FALSE(d.Pending());
  EXPECT_FALSE(d.Feed(0xA9, cp)) << "after a reset a continuation byte is a stray one";
}

}  // namespace
}  // namespace charset
