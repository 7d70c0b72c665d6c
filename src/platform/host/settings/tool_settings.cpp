// The node tool's VORLITH_* settings: a table of variables, each with the
// reader of its value, as the door's are read (settings.cpp).
#include "platform/host/settings/tool_settings.h"

#include <sys/un.h>

#include "charset/ascii_case.h"
#include "platform/host/settings/settings.h"

namespace host {

namespace {

bool Refuse(std::string& error, const std::string& name, const std::string& accepted, const std::string& value) {
  error = name + ": must be " + accepted + ", not '" + PrintableSettingValue(value) + "'";
  return false;
}

// A board's name or an area's tag as the shared wall's posts carry them:
// printable ASCII without blanks, 64 bytes at most.
constexpr size_t kMaxNameBytes = 64;
bool IsNetworkName(const std::string& v) {
  if (v.size() > kMaxNameBytes) return false;
  for (char c : v)
    if (c <= ' ' || c > '~') return false;
  return true;
}

bool ReadConfig(const std::string&, const std::string& v, ToolSettings& s, std::string&) {
  s.configNamed = true;
  s.configFile = v;
  return true;
}

bool ReadLog(const std::string& name, const std::string& v, ToolSettings& s, std::string& error) {
  const std::string lower = charset::AsciiLowerText(v);
  if (lower != "on" && lower != "off") return Refuse(error, name, "on or off", v);
  s.log = lower == "on";
  return true;
}

// An absolute path that fits a socket's address.
bool ReadLogSocket(const std::string& name, const std::string& v, ToolSettings& s, std::string& error) {
  if (v.empty()) {
    s.logSocket = ToolSettings().logSocket;
    return true;
  }
  const size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
  if (v[0] != '/' || v.size() > room)
    return Refuse(error, name, "the absolute path of a socket, at most " + std::to_string(room) + " bytes", v);
  s.logSocket = v;
  return true;
}

bool ReadBoard(const std::string& name, const std::string& v, ToolSettings& s, std::string& error) {
  if (!IsNetworkName(v))
    return Refuse(error, name, "the board's network address or tag (e.g. 1:2/3; no blanks, at most 64 bytes)", v);
  s.board = v;
  return true;
}

bool ReadArea(const std::string& name, const std::string& v, ToolSettings& s, std::string& error) {
  if (v.starts_with("jam:") && (v.size() == 4 || v.back() == '/'))
    return Refuse(error, name, "jam: and the base's path without its extension (jam:/var/spool/ftn/vorlith)", v);
  s.area = v;
  return true;
}

bool ReadAreaTag(const std::string& name, const std::string& v, ToolSettings& s, std::string& error) {
  if (v.empty()) {
    s.areaTag = ToolSettings().areaTag;
    return true;
  }
  if (!IsNetworkName(v)) return Refuse(error, name, "an echomail area's tag (no blanks, at most 64 bytes)", v);
  s.areaTag = v;
  return true;
}

bool ReadKey(const std::string&, const std::string& v, ToolSettings& s, std::string&) {
  s.keyPath = v;
  return true;
}

bool ReadTrust(const std::string&, const std::string& v, ToolSettings& s, std::string&) {
  s.trustPath = v;
  return true;
}

struct ToolSetting {
  const char* name;
  bool (*read)(const std::string& name, const std::string& value, ToolSettings& settings, std::string& error);
};
constexpr ToolSetting kToolSettings[] = {
    {"VORLITH_CONFIG", ReadConfig},     {"VORLITH_LOG", ReadLog},   {"VORLITH_LOG_SOCKET", ReadLogSocket},
    {"VORLITH_BOARD", ReadBoard},       {"VORLITH_AREA", ReadArea}, {"VORLITH_AREA_TAG", ReadAreaTag},
    {"VORLITH_KEY", ReadKey},           {"VORLITH_TRUST", ReadTrust},
};

}  // namespace

std::vector<std::string> ToolSettingNames() {
  std::vector<std::string> names;
  for (const ToolSetting& setting : kToolSettings) names.push_back(setting.name);
  return names;
}

bool ReadToolSetting(const std::string& name, const std::string& value, ToolSettings& settings,
                     std::string& error) {
  for (const ToolSetting& setting : kToolSettings) {
    if (name != setting.name) continue;
    ToolSettings read = settings;
    if (!setting.read(name, value, read, error)) return false;
    settings = std::move(read);
    return true;
  }
  error = "unknown setting " + PrintableSettingValue(name);
  return false;
}

bool ReadToolSettings(const std::map<std::string, std::string>& env, const std::vector<std::string>& names,
                      ToolSettings& settings, std::string& error) {
  ToolSettings read = settings;
  for (const std::string& name : names) {
    const auto it = env.find(name);
    if (it != env.end() && !ReadToolSetting(name, it->second, read, error)) return false;
  }
  settings = std::move(read);
  return true;
}

}  // namespace host
