// The node tool's own VORLITH_* settings, read in one place beside the door's
// (settings.h): the config file it reads, its log line a visit and the shared
// wall's sync. A bad value is refused with a one-line message naming the
// variable; an empty one leaves the setting unset.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace host {

struct ToolSettings {
  bool configNamed = false;            // VORLITH_CONFIG is set (empty: no config file)
  std::string configFile;              // VORLITH_CONFIG
  bool log = true;                     // VORLITH_LOG: one line a visit to the system log
  std::string logSocket = "/dev/log";  // VORLITH_LOG_SOCKET
  std::string board;                   // VORLITH_BOARD; empty: the wall is the board's own
  std::string area;                    // VORLITH_AREA: a message directory or jam:PATH
  std::string areaTag = "VORLITH";     // VORLITH_AREA_TAG
  std::string keyPath;                 // VORLITH_KEY; empty: beside the wall
  std::string trustPath;               // VORLITH_TRUST; empty: beside the wall
};

// The node tool's settings by what reads them.
inline constexpr const char* kConfigSetting = "VORLITH_CONFIG";
inline const std::vector<std::string> kLogSettings = {"VORLITH_LOG", "VORLITH_LOG_SOCKET"};
inline const std::vector<std::string> kSyncSettings = {"VORLITH_BOARD", "VORLITH_AREA", "VORLITH_AREA_TAG",
                                                       "VORLITH_KEY", "VORLITH_TRUST"};

// The variables of the node tool's table, in its order.
std::vector<std::string> ToolSettingNames();

// One variable of the table; false, `settings` as it was and `error` set for a
// bad value or a name the table does not have.
bool ReadToolSetting(const std::string& name, const std::string& value, ToolSettings& settings,
                     std::string& error);

// The variables `names` that `env` sets, over the values `settings` holds; on
// the first bad one false, `settings` as it was and `error` set.
bool ReadToolSettings(const std::map<std::string, std::string>& env, const std::vector<std::string>& names,
                      ToolSettings& settings, std::string& error);

}  // namespace host
