#include "node/config_file.h"

#include <algorithm>

#include "node/failure.h"
#include "platform/host/settings/settings.h"
#include "platform/host/settings/tool_settings.h"

namespace node {

namespace {

// A VORLITH_ line checked as the door, or the command of the node tool that
// reads it, checks the variable.
void CheckSetting(const std::string& name, const std::string& value) {
  if (name == host::kConfigSetting) Refuse(name + " names the config file: it is no line of one");
  const std::vector<std::string> tool = host::ToolSettingNames();
  host::ToolSettings toolSettings;
  host::DoorSettings door;
  std::string error;
  const bool ok = std::find(tool.begin(), tool.end(), name) != tool.end()
                      ? host::ReadToolSetting(name, value, toolSettings, error)
                      : host::ReadSetting(name, value, door, error);
  if (!ok) Refuse(error);
}

void ReadLine(std::string_view line, ConfigText& config) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) Refuse("expected Field=Value or VORLITH_NAME=value");
  const std::string name(line.substr(0, eq));
  const std::string value(line.substr(eq + 1));
  if (name.starts_with("VORLITH_")) {
    CheckSetting(name, value);
    config.settings.emplace_back(name, value);
  } else {
    config.fields.push_back(ParseAssignment(line));
  }
}

}  // namespace

ConfigText ParseConfigText(const std::string& path, std::string_view text) {
  ConfigText config;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;
    try {
      ReadLine(line, config);
    } catch (const Failure& f) {
      Refuse(path + " line " + std::to_string(number) + ": " + f.message);
    }
  }
  return config;
}

bool IsNodeRecord(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

}  // namespace node
