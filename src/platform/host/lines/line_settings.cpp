#include "platform/host/lines/line_settings.h"

#include <cstdlib>
#include <vector>

#include "platform/pc/settings.h"

namespace host {
namespace {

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

// A whole decimal number in [low, high].
bool ParseInt(const std::string& s, long low, long high, long& out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  out = std::strtol(s.c_str(), nullptr, 10);
  return out >= low && out <= high;
}

}  // namespace

std::optional<LineSetting> ParseLineSetting(const std::string& variable, const std::string& value,
                                            std::string& error) {
  auto fail = [&](const std::string& why) -> std::optional<LineSetting> {
    error = variable + ": " + platform::PrintableSettingValue(why) + " (in '" + platform::PrintableSettingValue(value) + "')";
    return std::nullopt;
  };
  std::vector<std::string> parts = SplitCommas(value);
  const std::string& what = parts[0];
  LineSetting line;
  if (what.rfind("tcp-listen:", 0) == 0) {
    std::string rest = what.substr(11);
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) return fail("expected tcp-listen:HOST:PORT");
    line.kind = LineSetting::Kind::TcpListen;
    line.host = rest.substr(0, colon);
    if (line.host.size() > 2 && line.host.front() == '[' && line.host.back() == ']') {
      line.host = line.host.substr(1, line.host.size() - 2);
    }
    long port;
    if (!ParseInt(rest.substr(colon + 1), 0, 65535, port)) return fail("the port must be 0..65535");
    line.port = static_cast<int>(port);
    line.telnet = true;
  } else if (what.rfind("fd:", 0) == 0) {
    long fd;
    if (!ParseInt(what.substr(3), 0, 65535, fd)) return fail("expected fd:N with a descriptor number");
    line.kind = LineSetting::Kind::Fd;
    line.fd = static_cast<int>(fd);
  } else if (what == "stdio") {
    line.kind = LineSetting::Kind::Stdio;
  } else if (!what.empty() && what[0] == '/') {
    line.kind = LineSetting::Kind::Device;
    line.path = what;
  } else {
    return fail("expected tcp-listen:HOST:PORT, fd:N, stdio or a device path");
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& opt = parts[i];
    if (opt == "telnet") {
      line.telnet = true;
    } else if (opt == "raw") {
      line.telnet = false;
    } else if (opt == "pace") {
      line.pace = true;
    } else if (opt == "uart=8250b") {
      line.uart = platform::UartVariant::k8250B;
    } else if (opt == "uart=16450") {
      line.uart = platform::UartVariant::k16450;
    } else if (opt == "uart=16550") {
      line.uart = platform::UartVariant::k16550;
    } else if (opt == "uart=16550a") {
      line.uart = platform::UartVariant::k16550A;
    } else {
      return fail("unknown option '" + opt + "' (telnet, raw, pace, uart=8250b|16450|16550|16550a)");
    }
  }
  return line;
}

}  // namespace host
