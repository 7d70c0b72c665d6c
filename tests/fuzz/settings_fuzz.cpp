// The door's settings as it reads them at start, in the same order: the PC's
// (rows, video, heap, clock rate), the COM lines, the sysop's screen, the
// history switch. A value is either taken, within its range, or refused with
// one printable line that names the variable; a refused setting changes
// nothing; a line setting that was taken reads back the same from its
// canonical form; a variable refused among others is refused alone, in the
// same words.
//
// Input: settings separated by NUL (which no environment value can hold); the
// first byte of each picks the variable, the rest is its value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/settings/settings.h"

namespace {

constexpr const char* kNames[] = {
    "VORLITH_ROWS", "VORLITH_VIDEO", "VORLITH_HEAP", "VORLITH_CLOCK_RATE", "VORLITH_SCREEN",
    "VORLITH_COM1", "VORLITH_COM2",  "VORLITH_COM3", "VORLITH_COM4",       "VORLITH_COM5",
    "VORLITH_COM6", "VORLITH_COM7",  "VORLITH_COM8", "VORLITH_HISTORY", "SYSTEM",
    "VORLITH_DRIVE_C", "VORLITH_DRIVE_Z",
};

void CheckError(const std::string& error, std::string_view variablePrefix, size_t valueSize) {
  FUZZ_CHECK(error.rfind(variablePrefix, 0) == 0, "the error names the variable: " + error);
  for (char c : error) {
    const auto u = static_cast<unsigned char>(c);
    FUZZ_CHECK(u >= 0x20 && u != 0x7F, "the error line holds a control character");
  }
  // The value at most twice (the line settings quote a bad option and the value).
  FUZZ_CHECK(error.size() <= 200 + 2 * valueSize, "the error line is unbounded");
}

std::string UartName(platform::UartVariant v) {
  switch (v) {
    case platform::UartVariant::k8250B: return "8250b";
    case platform::UartVariant::k16450: return "16450";
    case platform::UartVariant::k16550: return "16550";
    case platform::UartVariant::k16550A: return "16550a";
  }
  return "?";
}

// The one way of writing a line setting that says everything explicitly.
std::string Canonical(const host::LineSetting& s) {
  using Kind = host::LineSetting::Kind;
  std::string out;
  switch (s.kind) {
    case Kind::TcpListen: out = "tcp-listen:[" + s.host + "]:" + std::to_string(s.port); break;
    case Kind::TcpConnect: out = "tcp-connect:[" + s.host + "]:" + std::to_string(s.port); break;
    case Kind::Fd: out = "fd:" + std::to_string(s.fd); break;
    case Kind::Stdio: out = "stdio"; break;
    case Kind::Device: out = s.path; break;
  }
  out += s.telnet ? ",telnet" : ",raw";
  if (s.pace) out += ",pace";
  if (s.noCarrier) out += ",nocarrier";
  if (s.charset == host::Charset::Utf8) out += ",utf8";
  if (s.charset == host::Charset::Auto) out += ",utf8=auto";
  if (s.charset == host::Charset::Utf8Input) out += ",utf8=input";
  return out + ",uart=" + UartName(s.uart);
}

bool Same(const host::LineSetting& a, const host::LineSetting& b) {
  return a.kind == b.kind && a.host == b.host && a.port == b.port && a.fd == b.fd &&
         a.path == b.path && a.telnet == b.telnet && a.pace == b.pace &&
         a.noCarrier == b.noCarrier && a.charset == b.charset && a.uart == b.uart;
}

void CheckLineSetting(const std::string& name, const host::LineSetting& setting) {
  using Kind = host::LineSetting::Kind;
  const bool tcp = setting.kind == Kind::TcpListen || setting.kind == Kind::TcpConnect;
  FUZZ_CHECK(!tcp || (setting.port >= (setting.kind == Kind::TcpConnect ? 1 : 0) && setting.port <= 65535),
             "a port out of range was taken");
  FUZZ_CHECK(!tcp || !setting.host.empty(), "an empty host was taken");
  FUZZ_CHECK(setting.kind != Kind::Fd || (setting.fd >= 0 && setting.fd <= 65535),
             "a descriptor out of range was taken");
  FUZZ_CHECK(setting.kind != Kind::Device || (!setting.path.empty() && setting.path[0] == '/'),
             "a device that is not a path was taken");
  FUZZ_CHECK(!setting.noCarrier || setting.kind == Kind::Device, "nocarrier taken for a connection");
  const std::string canonical = Canonical(setting);
  std::string again;
  const auto reread = host::ParseLineSetting(name, canonical, again);
  FUZZ_CHECK(reread.has_value(), "the canonical form is refused: " + again);
  FUZZ_CHECK(Same(setting, *reread), "the canonical form reads back differently: " + canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> env;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t longest = 0;
  while (!input.empty()) {
    const size_t end = input.find('\0');
    std::string_view one = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (one.empty()) continue;
    const char* name = kNames[static_cast<uint8_t>(one[0]) % std::size(kNames)];
    env.emplace(name, std::string(one.substr(1)));  // the first one wins, as in the door
    longest = std::max(longest, one.size());
  }

  host::DoorSettings settings;
  const host::DoorSettings defaults;
  std::string error;
  if (!host::ReadSettings(env, settings, error)) {
    CheckError(error, "VORLITH_", longest);
    const platform::MachineConfig& m = settings.machine;
    FUZZ_CHECK(m.rows == defaults.machine.rows && m.heapBytes == defaults.machine.heapBytes &&
                   m.clockRate == defaults.machine.clockRate && m.adapter == defaults.machine.adapter &&
                   m.env.empty() && settings.lines.empty() && settings.screen == defaults.screen,
               "a refused setting changed the settings");
    // The same variable alone is refused in the same words.
    const std::string variable = error.substr(0, error.find(':'));
    auto it = env.find(variable);
    FUZZ_CHECK(it != env.end(), "the error names a variable that was not set: " + variable);
    host::DoorSettings alone;
    std::string aloneError;
    FUZZ_CHECK(!host::ReadSettings({*it}, alone, aloneError) && aloneError == error,
               "a variable is refused only beside others");
    return 0;
  }

  const platform::MachineConfig& m = settings.machine;
  FUZZ_CHECK(m.rows == 25 || m.rows == 43 || m.rows == 50, "rows out of range");
  FUZZ_CHECK(m.heapBytes <= 16777216u, "heap out of range");
  FUZZ_CHECK(m.clockRate >= 0.001 && m.clockRate <= 1000000.0, "clock rate out of range");
  FUZZ_CHECK(m.env == env, "the environment is not kept for the door");

  int lastCom = -1;
  for (const host::ComLine& line : settings.lines) {
    FUZZ_CHECK(line.comIndex > lastCom && line.comIndex < 8, "the COM lines are not one each, in order");
    lastCom = line.comIndex;
    const std::string name = "VORLITH_COM" + std::to_string(line.comIndex + 1);
    FUZZ_CHECK(env.count(name) && !env.at(name).empty(), "a line was wired that no variable names");
    CheckLineSetting(name, line.setting);
  }
  for (int com = 1; com <= 8; ++com) {
    auto it = env.find("VORLITH_COM" + std::to_string(com));
    const bool named = it != env.end() && !it->second.empty();
    const bool wired = std::any_of(settings.lines.begin(), settings.lines.end(),
                                   [&](const host::ComLine& l) { return l.comIndex == com - 1; });
    FUZZ_CHECK(named == wired, "a COM variable that was taken left its port unwired");
  }
  if (auto it = env.find("VORLITH_HISTORY"); it != env.end()) {
    std::string lower = it->second;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    FUZZ_CHECK(lower == "on" || lower == "off", "VORLITH_HISTORY taken though neither on nor off");
    FUZZ_CHECK(settings.history == (lower == "on"), "VORLITH_HISTORY read back otherwise than written");
  }
  for (const auto& [letter, dir] : settings.machine.drives) {
    const auto it = env.find(std::string("VORLITH_DRIVE_") + letter);
    FUZZ_CHECK(it != env.end(), "a drive was set that no variable names");
    FUZZ_CHECK(!dir.empty() && dir[0] == '/' && (dir.size() == 1 || dir.back() != '/'),
               "a drive's directory is not absolute or keeps a trailing separator: " + dir);
    FUZZ_CHECK(it->second.rfind(dir, 0) == 0, "a drive's directory is not its variable's value");
  }
  host::CallerLineIsStdio(settings.lines);
  return 0;
}
