#include "node/visit_log.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "node/bridge_config.h"
#include "platform/dos_reason.h"
#include "platform/host/settings/tool_settings.h"

namespace node {

namespace {

// A text from the drop file or a setting, safe inside one log line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text.substr(0, 200)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += '\\';
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out + "\"";
}

// RFC 3164: <priority>Mmm dd hh:mm:ss tag[pid]: message; daemon.info or
// daemon.notice (a refused visit).
std::string SyslogDatagram(const std::string& message, bool notice) {
  const int priority = 3 * 8 + (notice ? 5 : 6);
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  return "<" + std::to_string(priority) + ">" + stamp + " vorlith[" + std::to_string(::getpid()) + "]: " + message;
}

void Send(const std::string& socketPath, const std::string& datagram) {
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  // A log that cannot take the line now loses it: the bridge never waits for it.
  (void)::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr),
                 sizeof addr);
  ::close(fd);
}

}  // namespace

std::string ExitInWords(int code) {
  if (code == 0) return "ended";
  if (code == 255) return "stopped by the sysop's Ctrl-Break";
  if (code > 128) {
    const char* name = ::strsignal(code - 128);
    return "killed by signal " + std::to_string(code - 128) + (name ? std::string(" (") + name + ")" : "");
  }
  return "runtime error " + std::to_string(code) + " (" + platform::DosReason(code, 0) + ")";
}

std::string VisitLogMessage(const VisitReport& r) {
  // A visit refused early knows no caller or line yet.
  std::string m = r.node > 0 ? "node " + std::to_string(r.node) + " user " + Quoted(r.user) : "visit";
  if (!r.line.empty()) m += " line " + Quoted(r.line);
  if (!r.refused.empty()) return m + ": refused: " + Quoted(r.refused);
  m += ": " + (r.exitCode ? ExitInWords(*r.exitCode) + " (exit " + std::to_string(*r.exitCode) + ")" : std::string("not run"));
  m += " after " + std::to_string(r.seconds) + " s, ";
  m += !r.stored ? "line stored unknown" : *r.stored ? "line stored" : "no line stored";
  return m;
}

void LogVisit(const VisitReport& report, const std::vector<std::string>& env) {
  // One at a time: a bad value (which refused the visit, a refusal logged
  // too) leaves its setting's default and the other setting as given.
  host::ToolSettings settings;
  const std::map<std::string, std::string> vars = EnvMap(env);
  for (const std::string& name : host::kLogSettings) {
    std::string error;
    (void)host::ReadToolSettings(vars, {name}, settings, error);
  }
  if (!settings.log) return;
  Send(settings.logSocket, SyslogDatagram(VisitLogMessage(report), !report.refused.empty()));
}

}  // namespace node
