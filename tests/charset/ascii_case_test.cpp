// Letter case as DOS folds it: a..z and A..Z only, whatever else the byte is.
#include <gtest/gtest.h>

#include <string>

#include "charset/ascii_case.h"

namespace charset {
namespace {

TEST(AsciiCase, OnlyTheAsciiLettersChangeCase) {
  // The bytes beside the letter ranges, and CP437 letters that have a case
  // of their own (0x82 e acute, 0x90 E acute; 0x84 a umlaut, 0x8E A umlaut).
  const std::string mixed = "@AZ[`az{\x82\x90\x84\x8E\xFF 09";
  EXPECT_EQ("@AZ[`AZ{\x82\x90\x84\x8E\xFF 09", AsciiUpperText(mixed));
  EXPECT_EQ("@az[`az{\x82\x90\x84\x8E\xFF 09", AsciiLowerText(mixed));
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    if (!letter) {
      EXPECT_EQ(c, AsciiUpper(c)) << b;
      EXPECT_EQ(c, AsciiLower(c)) << b;
    }
  }
}

TEST(AsciiCase, NamesCompareAlikeInEitherCaseButNotAcrossOtherBytes) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"VORLITH.DAT", "vorlith.dat", true},
      {"Door32.Sys", "DOOR32.SYS", true},
      {"", "", true},
      {"\x82", "\x90", false},      // CP437's e acute and E acute are two names
      {"@", "`", false},            // the bytes before A and a
      {"vorlith.dat", "vorlith.da", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(row.same, SameIgnoringAsciiCase(row.a, row.b));
    EXPECT_EQ(row.same, SameIgnoringAsciiCase(row.b, row.a));
  }
}

}  // namespace
}  // namespace charset
