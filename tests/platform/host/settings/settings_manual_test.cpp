// The door's manual page names every setting the door reads, and the node
// tool's every setting the tool reads, so a new VORLITH_* variable cannot go
// undocumented.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/settings/settings.h"
#include "platform/host/settings/tool_settings.h"
#include "support/host_files.h"

namespace host {
namespace {

// Roff as its reader sees it: font escapes and the quotes around macro
// arguments gone, "\-" and "\e" as the characters they stand for.
std::string PlainRoff(const std::string& roff) {
  std::string text = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
  return std::regex_replace(text, std::regex("\""), "");
}

// The names of `names` that `manual` (roff) leaves out. A name counts where it
// stands as a word of its own, or inside a numbered range such as
// "VORLITH_COM1 .. VORLITH_COM8".
std::vector<std::string> UnnamedSettings(const std::string& manual, const std::vector<std::string>& names) {
  const std::string text = PlainRoff(manual);
  struct Range {
    std::string prefix;
    long first, last;
    bool letters;
  };
  std::vector<Range> ranges;
  // "NAME1 .. NAME8" and "NAME_A .. NAME_Z": one prefix, then numbers or letters.
  static const std::regex kNumbers(R"(([A-Z][A-Z0-9_]*[A-Z_])([0-9]+)\s*\.\.\s*([A-Z][A-Z0-9_]*[A-Z_])([0-9]+))");
  static const std::regex kLetters(R"(([A-Z][A-Z0-9_]*_)([A-Z])\s*\.\.\s*([A-Z][A-Z0-9_]*_)([A-Z])\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kNumbers); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] == (*it)[3]) ranges.push_back({(*it)[1], std::stol((*it)[2]), std::stol((*it)[4]), false});
  }
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kLetters); it != std::sregex_iterator(); ++it) {
    if ((*it)[1] == (*it)[3]) ranges.push_back({(*it)[1], (*it)[2].str()[0], (*it)[4].str()[0], true});
  }
  std::vector<std::string> unnamed;
  for (const std::string& name : names) {
    if (std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + name + "($|[^A-Za-z0-9_])"))) continue;
    bool inRange = false;
    for (const Range& r : ranges) {
      if (name.size() <= r.prefix.size() || name.compare(0, r.prefix.size(), r.prefix) != 0) continue;
      const std::string rest = name.substr(r.prefix.size());
      const bool letter = rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z';
      const bool number = rest.find_first_not_of("0123456789") == std::string::npos && rest.size() <= 9;
      if (r.letters ? !letter : !number) continue;
      const long n = letter ? rest[0] : std::stol(rest);
      inRange = inRange || (n >= r.first && n <= r.last);
    }
    if (!inRange) unnamed.push_back(name);
  }
  return unnamed;
}

TEST(SettingsManualTest, TheDoorsManualNamesEverySettingTheDoorReads) {
  const std::vector<std::string> names = SettingNames();
  ASSERT_NE(std::find(names.begin(), names.end(), "VORLITH_COM8"), names.end());
  ASSERT_NE(std::find(names.begin(), names.end(), "VORLITH_HISTORY"), names.end());
  ASSERT_NE(std::find(names.begin(), names.end(), "VORLITH_DRIVE_Z"), names.end());
  const std::filesystem::path page = std::filesystem::path(VORLITH_SOURCE_DIR) / "man" / "vorlith.1";
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  std::string missing;
  for (const std::string& name : UnnamedSettings(testsupport::ReadFile(page.string()), names)) missing += " " + name;
  EXPECT_TRUE(missing.empty()) << "vorlith(1) does not name:" << missing;
}

TEST(SettingsManualTest, TheNodeToolsManualNamesEverySettingTheToolReads) {
  const std::vector<std::string> names = ToolSettingNames();
  ASSERT_NE(std::find(names.begin(), names.end(), "VORLITH_BOARD"), names.end());
  ASSERT_NE(std::find(names.begin(), names.end(), "VORLITH_LOG_SOCKET"), names.end());
  const std::filesystem::path page = std::filesystem::path(VORLITH_SOURCE_DIR) / "man" / "vorlith-node.1";
  ASSERT_TRUE(std::filesystem::is_regular_file(page)) << page;
  std::string missing;
  for (const std::string& name : UnnamedSettings(testsupport::ReadFile(page.string()), names)) missing += " " + name;
  EXPECT_TRUE(missing.empty()) << "vorlith-node(1) does not name:" << missing;
}

TEST(SettingsManualTest, ANameCountsAsAWordOfItsOwnOrInsideARange) {
  struct Row {
    const char* manual;
    const char* name;
    bool named;
  };
  const Row rows[] = {
      {".B VORLITH_ROWS\n25, 43 or 50.\n", "VORLITH_ROWS", true},
      {".TP\n.B VORLITH_ROWS\n", "VORLITH_VIDEO", false},
      {"\\fBVORLITH_HEAP\\fR bytes\n", "VORLITH_HEAP", true},
      {".B VORLITH_HEAPS\n", "VORLITH_HEAP", false},         // a longer name is another
      {".B XVORLITH_HEAP\n", "VORLITH_HEAP", false},
      {".BR VORLITH_COM1 \" .. \" VORLITH_COM8\n", "VORLITH_COM5", true},
      {".BR VORLITH_COM1 \" .. \" VORLITH_COM8\n", "VORLITH_COM8", true},
      {".BR VORLITH_COM1 \" .. \" VORLITH_COM4\n", "VORLITH_COM5", false},
      {".BR VORLITH_COM1 \" .. \" VORLITH_PORT8\n", "VORLITH_COM5", false},  // not one range
      {".BR VORLITH_COM1 \" .. \" VORLITH_COM8\n", "VORLITH_COMX", false},
      {"VORLITH_COM1\n", "VORLITH_COM12", false},
      {".BR VORLITH_DRIVE_A \" .. \" VORLITH_DRIVE_Z\n", "VORLITH_DRIVE_Q", true},
      {".BR VORLITH_DRIVE_A \" .. \" VORLITH_DRIVE_F\n", "VORLITH_DRIVE_Q", false},
      {".BR VORLITH_DRIVE_A \" .. \" VORLITH_DRIVE_Z\n", "VORLITH_DRIVE_12", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.manual) + " / " + r.name);
    const std::vector<std::string> unnamed = UnnamedSettings(r.manual, {r.name});
    EXPECT_EQ(r.named, unnamed.empty());
  }
}

}  // namespace
}  // namespace host
