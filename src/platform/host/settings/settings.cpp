// The VORLITH_* settings: one table of variables, each with the reader of its value.
#include "platform/host/settings/settings.h"

#include "charset/ascii_case.h"
#include <cctype>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace host {

namespace {

using platform::UartVariant;
using platform::VideoAdapter;

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A whole decimal number in [low, high], nine digits at most (far from overflow).
bool ParseInt(const std::string& s, long low, long high, long& out) {
  if (!AllDigits(s) || s.size() > 9) return false;
  out = std::strtol(s.c_str(), nullptr, 10);
  return out >= low && out <= high;
}

// Digits with at most one decimal point and at least one digit: no sign,
// exponent, hex or "inf", which strtod alone would take.
bool PlainDecimal(const std::string& s) {
  int digits = 0, points = 0;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  return digits > 0 && points <= 1;
}

std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// The message for a value outside the few a setting takes.
bool Refuse(std::string& error, const char* name, const char* accepted, const std::string& value) {
  error = std::string(name) + ": must be " + accepted + ", not '" + PrintableSettingValue(value) + "'";
  return false;
}

// --- The emulated PC.

bool ReadRows(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  if (v != "25" && v != "43" && v != "50") return Refuse(error, name, "25, 43 or 50", v);
  s.machine.rows = std::atoi(v.c_str());
  return true;
}

bool ReadVideo(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  static const std::pair<const char*, VideoAdapter> kAdapters[] = {
      {"vga", VideoAdapter::Vga}, {"mcga", VideoAdapter::Mcga},
      {"ega", VideoAdapter::Ega}, {"ega-mono", VideoAdapter::EgaMono},
      {"cga", VideoAdapter::Cga}, {"mono", VideoAdapter::Mono},
  };
  const std::string lower = charset::AsciiLowerText(v);
  for (const auto& [text, adapter] : kAdapters) {
    if (lower == text) {
      s.machine.adapter = adapter;
      return true;
    }
  }
  return Refuse(error, name, "vga, mcga, ega, ega-mono, cga or mono", v);
}

bool ReadHeap(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  long bytes = 0;
  if (!ParseInt(v, 0, 16777216L, bytes))
    return Refuse(error, name, "a whole number of bytes from 0 to 16777216", v);
  s.machine.heapBytes = static_cast<uint32_t>(bytes);
  return true;
}

bool ReadClockRate(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  const double rate = PlainDecimal(v) ? std::strtod(v.c_str(), nullptr) : -1.0;
  if (!(rate >= 0.001 && rate <= 1000000.0))
    return Refuse(error, name, "a number from 0.001 to 1000000", v);
  s.machine.clockRate = rate;
  return true;
}

// --- The wall's history.

bool ReadHistory(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  const std::string lower = charset::AsciiLowerText(v);
  if (lower != "on" && lower != "off") return Refuse(error, name, "on or off", v);
  s.history = lower == "on";
  return true;
}

// --- The DOS drives: VORLITH_DRIVE_A .. VORLITH_DRIVE_Z, each a host directory.

constexpr char kDrivePrefix[] = "VORLITH_DRIVE_";

// The drive letter of a VORLITH_DRIVE_x name, or 0.
char DriveLetterOf(const std::string& name) {
  const size_t prefix = sizeof kDrivePrefix - 1;
  if (name.size() != prefix + 1 || name.compare(0, prefix, kDrivePrefix) != 0) return 0;
  return name.back() >= 'A' && name.back() <= 'Z' ? name.back() : 0;
}

// An absolute path, kept without its trailing separators; empty leaves the
// drive unset, as if the variable were not there.
bool ReadDrive(const std::string& name, const std::string& v, DoorSettings& s, std::string& error) {
  const char letter = DriveLetterOf(name);
  if (v.empty()) {
    s.machine.drives.erase(letter);
    return true;
  }
  if (v[0] != '/') return Refuse(error, name.c_str(), "an absolute directory path", v);
  std::string dir = v;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  s.machine.drives[letter] = dir;
  return true;
}

// --- The sysop's screen.

bool ReadScreen(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  static const std::pair<const char*, ScreenMode> kModes[] = {
      {"auto", ScreenMode::Auto}, {"tty", ScreenMode::Tty}, {"none", ScreenMode::None}};
  for (const auto& [text, mode] : kModes) {
    if (v == text) {
      s.screen = mode;
      return true;
    }
  }
  return Refuse(error, name, "auto, tty or none", v);
}

// --- The lines behind the COM ports.

// What stands behind the port: the part of the value before the options.
bool ReadLineTarget(const std::string& what, LineSetting& line, std::string& why) {
  const bool listen = what.rfind("tcp-listen:", 0) == 0;
  if (listen || what.rfind("tcp-connect:", 0) == 0) {
    const std::string kind = listen ? "tcp-listen" : "tcp-connect";
    std::string rest = what.substr(kind.size() + 1);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return why = "expected " + kind + ":HOST:PORT", false;
    line.kind = listen ? LineSetting::Kind::TcpListen : LineSetting::Kind::TcpConnect;
    line.host = rest.substr(0, colon);
    if (line.host.size() > 2 && line.host.front() == '[' && line.host.back() == ']') {
      line.host = line.host.substr(1, line.host.size() - 2);
    }
    // Port 0 picks a free port to listen on; nobody answers a call to it.
    long port;
    if (!ParseInt(rest.substr(colon + 1), listen ? 0 : 1, 65535, port)) {
      return why = listen ? "the port must be 0..65535" : "the port must be 1..65535", false;
    }
    line.port = static_cast<int>(port);
    // A caller who comes to the door's own port speaks telnet; a BBS joining
    // its caller to the door passes their bytes through.
    line.telnet = listen;
  } else if (what.rfind("fd:", 0) == 0) {
    long fd;
    if (!ParseInt(what.substr(3), 0, 65535, fd)) return why = "expected fd:N with a descriptor number", false;
    line.kind = LineSetting::Kind::Fd;
    line.fd = static_cast<int>(fd);
  } else if (what == "stdio") {
    line.kind = LineSetting::Kind::Stdio;
  } else if (!what.empty() && what[0] == '/') {
    line.kind = LineSetting::Kind::Device;
    line.path = what;
  } else {
    return why = "expected tcp-listen:HOST:PORT, tcp-connect:HOST:PORT, fd:N, stdio or a device path",
           false;
  }
  return true;
}

// The options after the commas; the last of two that disagree wins.
struct LineOption {
  const char* name;
  void (*apply)(LineSetting& line);
};
constexpr LineOption kLineOptions[] = {
    {"telnet", [](LineSetting& l) { l.telnet = true; }},
    {"raw", [](LineSetting& l) { l.telnet = false; }},
    {"utf8", [](LineSetting& l) { l.charset = Charset::Utf8; }},
    {"utf8=auto", [](LineSetting& l) { l.charset = Charset::Auto; }},
    {"utf8=input", [](LineSetting& l) { l.charset = Charset::Utf8Input; }},
    {"pace", [](LineSetting& l) { l.pace = true; }},
    {"nocarrier", [](LineSetting& l) { l.noCarrier = true; }},
    {"uart=8250b", [](LineSetting& l) { l.uart = UartVariant::k8250B; }},
    {"uart=16450", [](LineSetting& l) { l.uart = UartVariant::k16450; }},
    {"uart=16550", [](LineSetting& l) { l.uart = UartVariant::k16550; }},
    {"uart=16550a", [](LineSetting& l) { l.uart = UartVariant::k16550A; }},
};

// "telnet, raw, pace, uart=8250b|16450|16550|16550a": the options of the table,
// the values of one key=value option joined.
std::string LineOptionList() {
  std::string list, lastKey;
  for (const LineOption& o : kLineOptions) {
    const std::string name = o.name;
    const size_t eq = name.find('=');
    const std::string key = eq == std::string::npos ? "" : name.substr(0, eq + 1);
    if (!key.empty() && key == lastKey) {
      list += "|" + name.substr(eq + 1);
    } else {
      list += (list.empty() ? "" : ", ") + name;
    }
    lastKey = key;
  }
  return list;
}

bool ReadLineOption(const std::string& opt, LineSetting& line, std::string& why) {
  for (const LineOption& o : kLineOptions) {
    if (opt == o.name) {
      o.apply(line);
      return true;
    }
  }
  why = "unknown option '" + opt + "' (" + LineOptionList() + ")";
  return false;
}

template <int ComIndex>
bool ReadComLine(const char* name, const std::string& v, DoorSettings& s, std::string& error) {
  if (v.empty()) return true;  // an empty value leaves the port unset
  std::optional<LineSetting> line = ParseLineSetting(name, v, error);
  if (!line) return false;
  s.lines.push_back(ComLine{ComIndex, *line});
  return true;
}

// --- The table, read in this order: the first bad variable is the one reported.

struct Setting {
  const char* name;
  bool (*read)(const char* name, const std::string& value, DoorSettings& settings,
               std::string& error);
};
constexpr Setting kSettings[] = {
    {"VORLITH_ROWS", ReadRows},
    {"VORLITH_VIDEO", ReadVideo},
    {"VORLITH_HEAP", ReadHeap},
    {"VORLITH_CLOCK_RATE", ReadClockRate},
    {"VORLITH_COM1", ReadComLine<0>},
    {"VORLITH_COM2", ReadComLine<1>},
    {"VORLITH_COM3", ReadComLine<2>},
    {"VORLITH_COM4", ReadComLine<3>},
    {"VORLITH_COM5", ReadComLine<4>},
    {"VORLITH_COM6", ReadComLine<5>},
    {"VORLITH_COM7", ReadComLine<6>},
    {"VORLITH_COM8", ReadComLine<7>},
    {"VORLITH_SCREEN", ReadScreen},
    {"VORLITH_HISTORY", ReadHistory},
};

}  // namespace

std::string PrintableSettingValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  return out;
}

std::optional<LineSetting> ParseLineSetting(const std::string& variable, const std::string& value,
                                            std::string& error) {
  const std::vector<std::string> parts = SplitCommas(value);
  LineSetting line;
  std::string why;
  bool ok = ReadLineTarget(parts[0], line, why);
  for (size_t i = 1; ok && i < parts.size(); ++i) ok = ReadLineOption(parts[i], line, why);
  // On the other kinds the carrier is the connection itself.
  if (ok && line.noCarrier && line.kind != LineSetting::Kind::Device) {
    ok = false;
    why = "nocarrier is for a serial device path";
  }
  if (ok) return line;
  error = variable + ": " + PrintableSettingValue(why) + " (in '" + PrintableSettingValue(value) + "')";
  return std::nullopt;
}

std::vector<std::string> SettingNames() {
  std::vector<std::string> names;
  for (const Setting& setting : kSettings) names.push_back(setting.name);
  for (char letter = 'A'; letter <= 'Z'; ++letter) names.push_back(kDrivePrefix + std::string(1, letter));
  return names;
}

bool ReadSetting(const std::string& name, const std::string& value, DoorSettings& settings,
                 std::string& error) {
  DoorSettings read = settings;
  bool known = false, ok = false;
  if (DriveLetterOf(name) != 0) {
    known = true;
    ok = ReadDrive(name, value, read, error);
  }
  for (const Setting& setting : kSettings) {
    if (name != setting.name) continue;
    known = true;
    ok = setting.read(setting.name, value, read, error);
  }
  if (!known) error = "unknown setting " + PrintableSettingValue(name);
  if (ok) settings = std::move(read);
  return ok;
}

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    env.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));  // the first one wins
  }
  return env;
}

bool ReadSettings(const std::map<std::string, std::string>& env, DoorSettings& settings,
                  std::string& error) {
  DoorSettings read = settings;
  for (const Setting& setting : kSettings) {
    auto it = env.find(setting.name);
    if (it != env.end() && !setting.read(setting.name, it->second, read, error)) return false;
  }
  for (const auto& [name, value] : env) {
    if (DriveLetterOf(name) != 0 && !ReadDrive(name, value, read, error)) return false;
  }
  read.machine.env = env;
  settings = std::move(read);
  return true;
}

}  // namespace host
