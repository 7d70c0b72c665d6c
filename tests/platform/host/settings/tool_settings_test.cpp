// The node tool's own VORLITH_* settings: each value read into its field or
// refused with a one-line message naming the variable, an empty value as
// unset, and only the variables a command asks for read at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "platform/host/settings/settings.h"
#include "platform/host/settings/tool_settings.h"

namespace host {
namespace {

TEST(ToolSettingsTest, GoodValuesGoToTheirFields) {
  struct Row {
    const char* name;
    std::string value;
    std::function<bool(const ToolSettings&)> holds;
  };
  const Row rows[] = {
      {"VORLITH_CONFIG", "/srv/bbs/vorlith.conf",
       [](const ToolSettings& s) { return s.configNamed && s.configFile == "/srv/bbs/vorlith.conf"; }},
      {"VORLITH_CONFIG", "", [](const ToolSettings& s) { return s.configNamed && s.configFile.empty(); }},
      {"VORLITH_LOG", "off", [](const ToolSettings& s) { return !s.log; }},
      {"VORLITH_LOG", "OFF", [](const ToolSettings& s) { return !s.log; }},
      {"VORLITH_LOG", "on", [](const ToolSettings& s) { return s.log; }},
      {"VORLITH_LOG_SOCKET", "/run/test/log", [](const ToolSettings& s) { return s.logSocket == "/run/test/log"; }},
      {"VORLITH_LOG_SOCKET", "", [](const ToolSettings& s) { return s.logSocket == "/dev/log"; }},
      {"VORLITH_LOG_SOCKET", "/" + std::string(106, 's'),
       [](const ToolSettings& s) { return s.logSocket.size() == 107; }},  // the longest a socket address takes
      {"VORLITH_BOARD", "1:2/3", [](const ToolSettings& s) { return s.board == "1:2/3"; }},
      {"VORLITH_BOARD", "", [](const ToolSettings& s) { return s.board.empty(); }},
      {"VORLITH_BOARD", std::string(64, 'b'), [](const ToolSettings& s) { return s.board.size() == 64; }},
      {"VORLITH_AREA", "/var/spool/ftn/vorlith", [](const ToolSettings& s) { return s.area == "/var/spool/ftn/vorlith"; }},
      {"VORLITH_AREA", "jam:/mystic/msgs/vorlith", [](const ToolSettings& s) { return s.area == "jam:/mystic/msgs/vorlith"; }},
      {"VORLITH_AREA_TAG", "VORLITH.TEST", [](const ToolSettings& s) { return s.areaTag == "VORLITH.TEST"; }},
      {"VORLITH_AREA_TAG", "", [](const ToolSettings& s) { return s.areaTag == "VORLITH"; }},
      {"VORLITH_KEY", "/etc/vorlith/board.key", [](const ToolSettings& s) { return s.keyPath == "/etc/vorlith/board.key"; }},
      {"VORLITH_TRUST", "/etc/vorlith/trust", [](const ToolSettings& s) { return s.trustPath == "/etc/vorlith/trust"; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.value);
    ToolSettings s;
    s.areaTag = "OTHER";  // an empty tag must bring back the default, not keep this
    s.logSocket = "/elsewhere";
    std::string error;
    ASSERT_TRUE(ReadToolSetting(r.name, r.value, s, error)) << error;
    EXPECT_TRUE(r.holds(s));
  }
}

TEST(ToolSettingsTest, BadValuesAreRefusedNamingTheVariable) {
  struct Row {
    const char* name;
    std::string value;
    std::string says;
  };
  const Row rows[] = {
      {"VORLITH_LOG", "maybe", "VORLITH_LOG: must be on or off, not 'maybe'"},
      {"VORLITH_LOG", "", "VORLITH_LOG: must be on or off, not ''"},
      {"VORLITH_LOG_SOCKET", "dev/log", "VORLITH_LOG_SOCKET: must be the absolute path of a socket, at most 107 bytes, not 'dev/log'"},
      {"VORLITH_LOG_SOCKET", "/" + std::string(107, 's'),
       "VORLITH_LOG_SOCKET: must be the absolute path of a socket, at most 107 bytes, not '/" + std::string(107, 's') + "'"},
      {"VORLITH_BOARD", "my board",
       "VORLITH_BOARD: must be the board's network address or tag (e.g. 1:2/3; no blanks, at most 64 bytes), not 'my board'"},
      {"VORLITH_BOARD", "1:2/3\r", "VORLITH_BOARD: must be the board's network address or tag (e.g. 1:2/3; no blanks, at most 64 bytes), not '1:2/3?'"},
      {"VORLITH_BOARD", std::string(65, 'b'),
       "VORLITH_BOARD: must be the board's network address or tag (e.g. 1:2/3; no blanks, at most 64 bytes), not '" +
           std::string(65, 'b') + "'"},
      {"VORLITH_BOARD", "B\xc3\xa4r", "VORLITH_BOARD: must be the board's network address or tag (e.g. 1:2/3; no blanks, at most 64 bytes), not 'B\xc3\xa4r'"},
      {"VORLITH_AREA", "jam:", "VORLITH_AREA: must be jam: and the base's path without its extension (jam:/var/spool/ftn/vorlith), not 'jam:'"},
      {"VORLITH_AREA", "jam:/var/spool/ftn/",
       "VORLITH_AREA: must be jam: and the base's path without its extension (jam:/var/spool/ftn/vorlith), not 'jam:/var/spool/ftn/'"},
      {"VORLITH_AREA_TAG", "VORLITH TEST", "VORLITH_AREA_TAG: must be an echomail area's tag (no blanks, at most 64 bytes), not 'VORLITH TEST'"},
      {"VORLITH_ROWS", "25", "unknown setting VORLITH_ROWS"},  // the door's, not the tool's
      {"VORLITH_BORD", "1:2/3", "unknown setting VORLITH_BORD"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + "=" + r.value);
    ToolSettings s;
    s.board = "kept";
    std::string error;
    EXPECT_FALSE(ReadToolSetting(r.name, r.value, s, error));
    EXPECT_EQ(r.says, error);
    EXPECT_EQ("kept", s.board) << "a refused value changed the settings";
    EXPECT_TRUE(s.log);
  }
}

TEST(ToolSettingsTest, OnlyTheVariablesAskedForAreRead) {
  const std::map<std::string, std::string> env = {
      {"VORLITH_LOG", "off"}, {"VORLITH_LOG_SOCKET", "/run/log"}, {"VORLITH_BOARD", "not a board"}, {"HOME", "/root"}};
  ToolSettings s;
  std::string error;
  ASSERT_TRUE(ReadToolSettings(env, kLogSettings, s, error)) << error;
  EXPECT_FALSE(s.log);
  EXPECT_EQ("/run/log", s.logSocket);
  EXPECT_TRUE(s.board.empty());

  ToolSettings sync;
  EXPECT_FALSE(ReadToolSettings(env, kSyncSettings, sync, error));
  EXPECT_EQ(0u, error.find("VORLITH_BOARD: "));
  EXPECT_TRUE(sync.log) << "nothing is taken from a refused read";

  ToolSettings none;
  ASSERT_TRUE(ReadToolSettings({}, kSyncSettings, none, error)) << error;
  EXPECT_EQ("VORLITH", none.areaTag);
  EXPECT_FALSE(none.configNamed);
}

// Every variable a command asks for is in the table (else the command would
// refuse it as unknown), and the door's and the tool's tables share no name,
// so a config file's line is checked by exactly one of them.
TEST(ToolSettingsTest, EachNameBelongsToOneTable) {
  const std::vector<std::string> tool = ToolSettingNames(), door = SettingNames();
  for (const std::vector<std::string>& group : {kLogSettings, kSyncSettings, std::vector<std::string>{kConfigSetting}})
    for (const std::string& name : group) EXPECT_NE(std::find(tool.begin(), tool.end(), name), tool.end()) << name;
  for (const std::string& name : tool) EXPECT_EQ(std::find(door.begin(), door.end(), name), door.end()) << name;
}

}  // namespace
}  // namespace host
