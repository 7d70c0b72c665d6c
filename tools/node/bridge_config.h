// What the bridge takes from its config file (node/config_file.h): the
// node's configuration, the drop file's values under what the BBS's drop
// file says, and the VORLITH_ settings for the door where the environment
// has none.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/records.h"
#include "node/record_fields.h"
#include "platform/host/settings/tool_settings.h"

namespace node {

struct BridgeConfig {
  std::string path;  // the file read; empty when there was none
  doorkit::NodeConfig config;
  std::vector<Assignment> dropFields;
  std::vector<std::pair<std::string, std::string>> settings;
};

// The file `given` (--config), else VORLITH_CONFIG of `env` (empty: none),
// else /etc/vorlith/vorlith.conf where it exists. A named file that cannot
// be read, a record too short and a bad line are refused.
BridgeConfig LoadBridgeConfig(const std::string& given, const std::vector<std::string>& env);

// The sample drop file with the config file's fields over it.
doorkit::DropFile ConfiguredDropFile(const BridgeConfig& config);

// Adds each VORLITH_ setting of the file that `env` does not set itself.
void AddConfigSettings(const BridgeConfig& config, std::vector<std::string>& env);

// This process's environment with the VORLITH_ settings of its config file
// (`given`, VORLITH_CONFIG or the system's) where it sets none: what a
// command that reads settings takes them from.
std::vector<std::string> ConfiguredEnvironment(const std::string& given);

// The node tool's settings `names` as `env` gives them; refuses a bad value.
host::ToolSettings ReadToolSettingsOf(const std::vector<std::string>& env, const std::vector<std::string>& names);

// Whether the door keeps the wall's history, as VORLITH_HISTORY of `env`
// says; refuses a bad value, as the door would.
bool HistoryOn(const std::vector<std::string>& env);

// `env` as a map (of a name given twice, the first).
std::map<std::string, std::string> EnvMap(const std::vector<std::string>& env);

// NAME's value in `env` ("NAME=value" strings); empty when unset.
std::string EnvValue(const std::vector<std::string>& env, const std::string& name);
bool EnvHas(const std::vector<std::string>& env, const std::string& name);
void SetEnv(std::vector<std::string>& env, const std::string& name, const std::string& value);

}  // namespace node
