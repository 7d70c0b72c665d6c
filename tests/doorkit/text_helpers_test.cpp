// The kit's text helpers: upper-casing, decimal text and the numeric conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "support/test_machine.h"

namespace {

TEST(UpStrTest, RaisesOnlyAsciiLetters) {
  EXPECT_EQ("C:\\BBS\\NODE1", doorkit::UpStr("c:\\bbs\\Node1"));
  // Code page 437 letters (a-acute, u-umlaut) and punctuation stay as they are.
  EXPECT_EQ("\xA0\x81{}`~@[", doorkit::UpStr("\xA0\x81{}`~@["));
  EXPECT_EQ("", doorkit::UpStr(""));
}

TEST(NumStrTest, DecimalWithoutPadding) {
  EXPECT_EQ("0", doorkit::NumStr(0));
  EXPECT_EQ("7", doorkit::NumStr(7));
  EXPECT_EQ("-300", doorkit::NumStr(-300));
  EXPECT_EQ("2147483647", doorkit::NumStr(INT32_MAX));
  EXPECT_EQ("-2147483648", doorkit::NumStr(INT32_MIN));
}

// Rule: optional sign, then decimal digits or "$" and hex digits; the whole text
// must be a number that fits 32 bits. StrNum gives 0 for every refused text.
TEST(ParseNumberTest, AcceptsDecimalAndDollarHexOnly) {
  struct Row {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Row rows[] = {
      {"0", true, 0},
      {"255", true, 255},
      {"007", true, 7},
      {"+12", true, 12},
      {"-1", true, -1},
      {"$0A", true, 10},
      {"$2f8", true, 0x2F8},
      {"-$10", true, -16},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"$FFFFFFFF", true, -1},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"abc", false, 0},
      {"3x", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"$G", false, 0},
      {"0x10", false, 0},
      {"1e3", false, 0},
      {"--1", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("\"") + row.text + "\"");
    int32_t value = 12345;
    EXPECT_EQ(row.ok, doorkit::ParseNumber(row.text, value));
    if (row.ok) {
      EXPECT_EQ(row.value, value);
    }
    EXPECT_EQ(row.value, doorkit::StrNum(row.text));
  }
}

TEST(FileExistsTest, FindsFilesButNotDirectories) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("h4-exists-" + std::to_string(::getpid()));
  fs::create_directories(dir / "SUB");
  std::ofstream(dir / "Wall.Dat") << "x";
  platform::MachineConfig config;
  config.currentDir = dir.string();
  {
    testsupport::TestMachine tm(config);
    EXPECT_TRUE(doorkit::FileExists("Wall.Dat"));
    EXPECT_TRUE(doorkit::FileExists(".\\WALL.DAT"));  // DOS names ignore case
    EXPECT_FALSE(doorkit::FileExists("SUB"));
    EXPECT_FALSE(doorkit::FileExists("missing.dat"));
  }
  fs::remove_all(dir);
}

}  // namespace
