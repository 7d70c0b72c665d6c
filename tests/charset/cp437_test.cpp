#include <gtest/gtest.h>

#include <string>

#include "charset/cp437.h"

namespace charset {
namespace {

TEST(Cp437, GlyphsOfThePcCharacterSet) {
  const struct {
    uint8_t byte;
    char32_t glyph;
  } kRows[] = {
      {0x01, 0x263A},  // smiley
      {0x03, 0x2665},  // heart
      {0x1A, 0x2192},  // right arrow
      {0x41, U'A'},
      {0x7F, 0x2302},  // house
      {0x82, 0x00E9},  // e acute
      {0x9E, 0x20A7},  // peseta
      {0xB0, 0x2591},  // light shade
      {0xC4, 0x2500},  // horizontal line
      {0xC9, 0x2554},  // double corner
      {0xDB, 0x2588},  // full block
      {0xE1, 0x00DF},  // sharp s
      {0xFE, 0x25A0},  // square
      {0xFF, 0x00A0},  // no-break space
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.byte));
    EXPECT_EQ(Cp437ToUnicode(row.byte), row.glyph);
  }
}

TEST(Cp437, EveryByteButNulComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    SCOPED_TRACE(b);
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b)), back));
    EXPECT_EQ(back, b);
  }
  uint8_t back = 0;
  EXPECT_FALSE(UnicodeToCp437(0x20AC, back));  // euro sign
  EXPECT_TRUE(UnicodeToCp437(0x03B2, back));    // Greek beta, drawn as byte E1h
  EXPECT_EQ(back, 0xE1);
}

TEST(Cp437, Utf8OfAScreenLine) {
  EXPECT_EQ(Cp437ToUtf8("\xC4\xFE A\x82"), "\u2500\u25A0 A\u00E9");
  std::string s;
  AppendUtf8(s, 0x1F600);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
  s.clear();
  AppendUtf8(s, 0xD800);  // a surrogate is no character
  EXPECT_EQ(s, "\uFFFD");
}

}  // namespace
}  // namespace charset
