#include "node/bridge_config.h"

#include <unistd.h>

#include <algorithm>

#include "node/config_file.h"
#include "node/failure.h"
#include "node/node_defaults.h"
#include "node/read_file.h"
#include "platform/host/settings/settings.h"

extern char** environ;

namespace node {

namespace {

bool IsVariable(const std::string& entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

// Which file to read and whether it must be there.
std::pair<std::string, bool> ConfigPath(const std::string& given, const std::vector<std::string>& env) {
  if (!given.empty()) return {given, true};
  const host::ToolSettings settings = ReadToolSettingsOf(env, {host::kConfigSetting});
  if (settings.configNamed) return {settings.configFile, true};
  return {kSystemConfigFile, ::access(kSystemConfigFile, F_OK) == 0};
}

}  // namespace

std::map<std::string, std::string> EnvMap(const std::vector<std::string>& env) {
  std::map<std::string, std::string> map;
  for (const std::string& e : env)
    if (const size_t eq = e.find('='); eq != std::string::npos) map.emplace(e.substr(0, eq), e.substr(eq + 1));
  return map;
}

host::ToolSettings ReadToolSettingsOf(const std::vector<std::string>& env, const std::vector<std::string>& names) {
  host::ToolSettings settings;
  std::string error;
  if (!host::ReadToolSettings(EnvMap(env), names, settings, error)) Refuse(error);
  return settings;
}

bool HistoryOn(const std::vector<std::string>& env) {
  host::DoorSettings settings;
  std::string error;
  if (EnvHas(env, "VORLITH_HISTORY") && !host::ReadSetting("VORLITH_HISTORY", EnvValue(env, "VORLITH_HISTORY"), settings, error))
    Refuse(error);
  return settings.history;
}

std::vector<std::string> ConfiguredEnvironment(const std::string& given) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  AddConfigSettings(LoadBridgeConfig(given, env), env);
  return env;
}

std::string EnvValue(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (IsVariable(e, name)) return e.substr(name.size() + 1);
  return {};
}

bool EnvHas(const std::vector<std::string>& env, const std::string& name) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return IsVariable(e, name); });
}

void SetEnv(std::vector<std::string>& env, const std::string& name, const std::string& value) {
  std::erase_if(env, [&](const std::string& e) { return IsVariable(e, name); });
  env.push_back(name + "=" + value);
}

BridgeConfig LoadBridgeConfig(const std::string& given, const std::vector<std::string>& env) {
  BridgeConfig loaded;
  ApplyNodeConfigDefaults(loaded.config);
  const auto [path, needed] = ConfigPath(given, env);
  if (path.empty() || !needed) return loaded;
  const std::string what = given.empty() ? "config file " : "--config ";
  std::string bytes;
  try {
    bytes = ReadRegularFile(path, kMaxConfigFileBytes, kRefused);
  } catch (const Failure& f) {
    Refuse(what + f.message);
  }
  loaded.path = path;
  if (IsNodeRecord(bytes)) {
    if (bytes.size() < doorkit::kNodeConfigSize)
      Refuse(what + path + ": " + std::to_string(bytes.size()) +
             " bytes, shorter than a node configuration of " + std::to_string(doorkit::kNodeConfigSize));
    std::copy_n(bytes.begin(), doorkit::kNodeConfigSize, loaded.config.bytes.begin());
    return loaded;
  }
  if (bytes.size() > kMaxConfigFileBytes)
    Refuse(what + path + ": longer than " + std::to_string(kMaxConfigFileBytes) + " bytes");
  ConfigText text = ParseConfigText(path, bytes);
  for (const Assignment& a : text.fields) {
    if (a.field.which == Which::NodeConfig) Store(loaded.config, a);
    else loaded.dropFields.push_back(a);
  }
  loaded.settings = std::move(text.settings);
  return loaded;
}

doorkit::DropFile ConfiguredDropFile(const BridgeConfig& config) {
  doorkit::DropFile drop;
  ApplyDropFileDefaults(drop);
  for (const Assignment& a : config.dropFields) Store(drop, a);
  return drop;
}

void AddConfigSettings(const BridgeConfig& config, std::vector<std::string>& env) {
  for (const auto& [name, value] : config.settings)
    if (!EnvHas(env, name)) SetEnv(env, name, value);
}

}  // namespace node
