#include <gtest/gtest.h>

#include "platform/pc/settings.h"

using platform::ConfigFromEnvironment;
using platform::MachineConfig;
using platform::VideoAdapter;

TEST(Settings, UnsetVariablesKeepTheDefaults) {
  MachineConfig c;
  std::string error;
  ASSERT_TRUE(ConfigFromEnvironment({{"SYSTEM", "/bbs"}}, c, error));
  EXPECT_EQ(c.rows, 25);
  EXPECT_EQ(c.adapter, VideoAdapter::Vga);
  EXPECT_EQ(c.heapBytes, 600000u);
  EXPECT_EQ(c.clockRate, 1.0);
  EXPECT_EQ(c.env.at("SYSTEM"), "/bbs");
}

TEST(Settings, GoodValuesAreTaken) {
  struct Row {
    const char* var;
    const char* value;
    void (*check)(const MachineConfig&);
  };
  const Row rows[] = {
      {"VORLITH_ROWS", "25", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 25); }},
      {"VORLITH_ROWS", "43", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 43); }},
      {"VORLITH_ROWS", "50", [](const MachineConfig& c) { EXPECT_EQ(c.rows, 50); }},
      {"VORLITH_VIDEO", "vga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Vga); }},
      {"VORLITH_VIDEO", "mcga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Mcga); }},
      {"VORLITH_VIDEO", "ega", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Ega); }},
      {"VORLITH_VIDEO", "ega-mono", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::EgaMono); }},
      {"VORLITH_VIDEO", "cga", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Cga); }},
      {"VORLITH_VIDEO", "mono", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Mono); }},
      {"VORLITH_VIDEO", "CGA", [](const MachineConfig& c) { EXPECT_EQ(c.adapter, VideoAdapter::Cga); }},
      {"VORLITH_HEAP", "0", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 0u); }},
      {"VORLITH_HEAP", "16777216", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 16777216u); }},
      {"VORLITH_HEAP", "4096", [](const MachineConfig& c) { EXPECT_EQ(c.heapBytes, 4096u); }},
      {"VORLITH_CLOCK_RATE", "0.001", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 0.001); }},
      {"VORLITH_CLOCK_RATE", "1000000", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 1e6); }},
      {"VORLITH_CLOCK_RATE", "2.5", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 2.5); }},
      {"VORLITH_CLOCK_RATE", "60", [](const MachineConfig& c) { EXPECT_DOUBLE_EQ(c.clockRate, 60.0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.var) + "=" + row.value);
    MachineConfig c;
    std::string error;
    ASSERT_TRUE(ConfigFromEnvironment({{row.var, row.value}}, c, error)) << error;
    EXPECT_EQ(error, "");
    row.check(c);
    EXPECT_EQ(c.env.at(row.var), row.value);
  }
}

TEST(Settings, ABadValueIsAOneLineErrorNamingTheVariable) {
  struct Row {
    const char* var;
    const char* value;
    const char* error;
  };
  const Row rows[] = {
      {"VORLITH_ROWS", "30", "VORLITH_ROWS: must be 25, 43 or 50, not '30'"},
      {"VORLITH_ROWS", "", "VORLITH_ROWS: must be 25, 43 or 50, not ''"},
      {"VORLITH_ROWS", "25 ", "VORLITH_ROWS: must be 25, 43 or 50, not '25 '"},
      {"VORLITH_VIDEO", "hercules",
       "VORLITH_VIDEO: must be vga, mcga, ega, ega-mono, cga or mono, not 'hercules'"},
      {"VORLITH_HEAP", "16777217",
       "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '16777217'"},
      {"VORLITH_HEAP", "-1", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '-1'"},
      {"VORLITH_HEAP", "64k", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '64k'"},
      {"VORLITH_HEAP", "99999999999999999999",
       "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '99999999999999999999'"},
      {"VORLITH_CLOCK_RATE", "0", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0'"},
      {"VORLITH_CLOCK_RATE", "0.0009",
       "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0.0009'"},
      {"VORLITH_CLOCK_RATE", "1000001",
       "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '1000001'"},
      {"VORLITH_CLOCK_RATE", "-2", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '-2'"},
      {"VORLITH_CLOCK_RATE", "inf", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not 'inf'"},
      {"VORLITH_CLOCK_RATE", "nan", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not 'nan'"},
      {"VORLITH_CLOCK_RATE", "0x10", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '0x10'"},
      {"VORLITH_CLOCK_RATE", "1.2.3", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '1.2.3'"},
      {"VORLITH_CLOCK_RATE", ".", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '.'"},
      // Control characters would split or garble the line: each shows as '?'.
      {"VORLITH_ROWS", "43\r", "VORLITH_ROWS: must be 25, 43 or 50, not '43?'"},
      {"VORLITH_VIDEO", "vga\n", "VORLITH_VIDEO: must be vga, mcga, ega, ega-mono, cga or mono, not 'vga?'"},
      {"VORLITH_HEAP", "1\x1B[2J", "VORLITH_HEAP: must be a whole number of bytes from 0 to 16777216, not '1?[2J'"},
      {"VORLITH_CLOCK_RATE", "2\t\x7F", "VORLITH_CLOCK_RATE: must be a number from 0.001 to 1000000, not '2?" "?'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.var) + "=" + row.value);
    MachineConfig c;
    c.rows = 43;  // something a failed read must not disturb
    std::string error;
    EXPECT_FALSE(ConfigFromEnvironment({{row.var, row.value}, {"SYSTEM", "/bbs"}}, c, error));
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(c.rows, 43);
    EXPECT_TRUE(c.env.empty());
  }
}

TEST(Settings, SeveralVariablesAreReadTogether) {
  MachineConfig c;
  std::string error;
  ASSERT_TRUE(ConfigFromEnvironment({{"VORLITH_ROWS", "50"},
                                     {"VORLITH_VIDEO", "ega-mono"},
                                     {"VORLITH_HEAP", "12345"},
                                     {"VORLITH_CLOCK_RATE", "10"}},
                                    c, error));
  EXPECT_EQ(c.rows, 50);
  EXPECT_EQ(c.adapter, VideoAdapter::EgaMono);
  EXPECT_EQ(c.heapBytes, 12345u);
  EXPECT_DOUBLE_EQ(c.clockRate, 10.0);
  EXPECT_EQ(c.env.size(), 4u);
}
