// The door's settings as it reads them at start, in the same order: the PC's
// (rows, video, heap, clock rate), the COM lines, the sysop's screen. A value
// is either taken, within its range, or refused with one printable line that
// names the variable; a refused setting changes nothing; a line setting that
// was taken reads back the same from its canonical form.
//
// Input: settings separated by NUL (which no environment value can hold); the
// first byte of each picks the variable, the rest is its value.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/line_settings.h"
#include "platform/host/line_wiring.h"
#include "platform/host/screen_mode.h"
#include "platform/machine.h"

namespace {

constexpr const char* kNames[] = {
    "VORLITH_ROWS", "VORLITH_VIDEO", "VORLITH_HEAP", "VORLITH_CLOCK_RATE", "VORLITH_SCREEN",
    "VORLITH_COM1", "VORLITH_COM2",  "VORLITH_COM3", "VORLITH_COM4",       "VORLITH_COM5",
    "VORLITH_COM6", "VORLITH_COM7",  "VORLITH_COM8",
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
  std::string out;
  switch (s.kind) {
    case host::LineSetting::Kind::TcpListen:
      out = "tcp-listen:[" + s.host + "]:" + std::to_string(s.port);
      break;
    case host::LineSetting::Kind::Fd: out = "fd:" + std::to_string(s.fd); break;
    case host::LineSetting::Kind::Stdio: out = "stdio"; break;
    case host::LineSetting::Kind::Device: out = s.path; break;
  }
  out += s.telnet ? ",telnet" : ",raw";
  if (s.pace) out += ",pace";
  return out + ",uart=" + UartName(s.uart);
}

bool Same(const host::LineSetting& a, const host::LineSetting& b) {
  return a.kind == b.kind && a.host == b.host && a.port == b.port && a.fd == b.fd &&
         a.path == b.path && a.telnet == b.telnet && a.pace == b.pace && a.uart == b.uart;
}

void CheckLineSetting(const std::string& name, const std::string& value) {
  std::string error;
  const auto setting = host::ParseLineSetting(name, value, error);
  if (!setting) {
    CheckError(error, name + ": ", value.size());
    return;
  }
  using Kind = host::LineSetting::Kind;
  FUZZ_CHECK(setting->kind != Kind::TcpListen || (setting->port >= 0 && setting->port <= 65535),
             "a port out of range was taken");
  FUZZ_CHECK(setting->kind != Kind::TcpListen || !setting->host.empty(), "an empty host was taken");
  FUZZ_CHECK(setting->kind != Kind::Fd || (setting->fd >= 0 && setting->fd <= 65535),
             "a descriptor out of range was taken");
  FUZZ_CHECK(setting->kind != Kind::Device || (!setting->path.empty() && setting->path[0] == '/'),
             "a device that is not a path was taken");
  const std::string canonical = Canonical(*setting);
  std::string again;
  const auto reread = host::ParseLineSetting(name, canonical, again);
  FUZZ_CHECK(reread.has_value(), "the canonical form is refused: " + again);
  FUZZ_CHECK(Same(*setting, *reread), "the canonical form reads back differently: " + canonical);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> env;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const size_t end = input.find('\0');
    std::string_view one = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    if (one.empty()) continue;
    const char* name = kNames[static_cast<uint8_t>(one[0]) % std::size(kNames)];
    env.emplace(name, std::string(one.substr(1)));  // the first one wins, as in the door
  }

  // The PC's settings: all or nothing.
  platform::MachineConfig config;
  const platform::MachineConfig defaults;
  std::string error;
  if (platform::ConfigFromEnvironment(env, config, error)) {
    FUZZ_CHECK(config.rows == 25 || config.rows == 43 || config.rows == 50, "rows out of range");
    FUZZ_CHECK(config.heapBytes <= 16777216u, "heap out of range");
    FUZZ_CHECK(config.clockRate >= 0.001 && config.clockRate <= 1000000.0, "clock rate out of range");
    FUZZ_CHECK(config.env == env, "the environment is not kept for the door");
  } else {
    size_t longest = 0;
    for (const auto& [n, v] : env) longest = std::max(longest, v.size());
    CheckError(error, "VORLITH_", longest);
    FUZZ_CHECK(config.rows == defaults.rows && config.heapBytes == defaults.heapBytes &&
                   config.clockRate == defaults.clockRate && config.adapter == defaults.adapter &&
                   config.env.empty(),
               "a refused setting changed the PC's settings");
  }

  // The COM lines, as the door checks them before it opens anything.
  host::HostLines lines;
  error.clear();
  if (lines.Parse(env, error)) {
    lines.CheckInherited(error);
    lines.UsesStdio();
  } else {
    size_t longest = 0;
    for (const auto& [n, v] : env) longest = std::max(longest, v.size());
    CheckError(error, "VORLITH_COM", longest);
  }
  for (const auto& [name, value] : env)
    if (name.rfind("VORLITH_COM", 0) == 0 && !value.empty()) CheckLineSetting(name, value);

  // The sysop's screen.
  host::ScreenMode mode;
  error.clear();
  const bool screenOk = host::ScreenModeFromEnvironment(env, mode, error);
  auto screen = env.find("VORLITH_SCREEN");
  const bool known = screen == env.end() || screen->second == "auto" || screen->second == "tty" ||
                     screen->second == "none";
  FUZZ_CHECK(screenOk == known, "VORLITH_SCREEN taken or refused wrongly");
  if (!screenOk) CheckError(error, "VORLITH_SCREEN: ", screen->second.size());
  host::CallerLineIsStdio(env);
  return 0;
}
