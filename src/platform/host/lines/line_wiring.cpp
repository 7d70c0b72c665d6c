#include "platform/host/lines/line_wiring.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/host/settings/line_settings.h"
#include "platform/host/lines/serial_line.h"
#include "platform/host/lines/stream_line.h"
#include "platform/host/lines/tcp_connect.h"
#include "platform/host/lines/tcp_listen.h"
#include "platform/pc/com_port.h"

namespace host {

HostLines::HostLines(std::vector<ComLine> lines) : planned_(std::move(lines)) {}

HostLines::~HostLines() = default;

bool HostLines::CheckInherited(std::string& error) const {
  return std::all_of(planned_.begin(), planned_.end(),
                     [&](const ComLine& plan) { return InheritedOpen(plan, error); });
}

namespace {

// What a descriptor is when it is no caller's line (a socket or a terminal):
// a pipe is the BBS's own output, a door writing its screens there would wait
// for a caller who can never type. Empty for a socket or a terminal.
std::string NotALine(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "not open";
  // A socket that waits for connections or carries datagrams has no caller on
  // it: the door would take it for a line whose carrier is already gone.
  int type = 0, listening = 0;
  socklen_t size = sizeof type;
  if (S_ISSOCK(st.st_mode) && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type != SOCK_STREAM)
    return "a socket that carries no connection, not a caller's line";
  size = sizeof listening;
  if (S_ISSOCK(st.st_mode) && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
    return "a listening socket, not a caller's line";
  if (S_ISSOCK(st.st_mode) || isatty(fd)) return {};
  if (S_ISFIFO(st.st_mode)) return "a pipe, not a socket or a terminal";
  if (S_ISREG(st.st_mode)) return "a file, not a socket or a terminal";
  return "neither a socket nor a terminal";
}

}  // namespace

bool HostLines::InheritedOpen(const ComLine& plan, std::string& error) {
  const LineSetting& s = plan.setting;
  if (s.kind != LineSetting::Kind::Fd) return true;
  const std::string what = NotALine(s.fd);
  if (what.empty()) return true;
  error = "VORLITH_COM" + std::to_string(plan.comIndex + 1) + ": descriptor " +
          std::to_string(s.fd) + " is " + what;
  return false;
}

bool HostLines::Wire(platform::Machine& machine, std::string& error, bool (*interrupted)()) {
  constexpr auto kStall = StreamLine::kWriteStallLimit;
  for (const auto& plan : planned_) {
    const LineSetting& s = plan.setting;
    const std::string name = "VORLITH_COM" + std::to_string(plan.comIndex + 1);
    platform::LineSide* line = nullptr;
    platform::HostSource* source = nullptr;
    switch (s.kind) {
      case LineSetting::Kind::TcpListen:
      case LineSetting::Kind::TcpConnect: {
        const int fd = s.kind == LineSetting::Kind::TcpListen
                           ? AcceptOneCaller(s.host, s.port, error, interrupted)
                           : ConnectToBbs(s.host, s.port, error, interrupted);
        if (fd < 0) {
          error = name + ": " + error;
          return false;
        }
        auto* stream = new StreamLine(fd, fd, s.telnet, /*ownsFds=*/true, kStall, s.charset);
        carrierLoss_.push_back([stream] { stream->LoseCarrier(); });
        line = stream;
        source = stream;
        break;
      }
      case LineSetting::Kind::Fd: {
        if (!InheritedOpen(plan, error)) return false;
        auto* stream = new StreamLine(s.fd, s.fd, s.telnet, /*ownsFds=*/false, kStall, s.charset);
        carrierLoss_.push_back([stream] { stream->LoseCarrier(); });
        line = stream;
        source = stream;
        break;
      }
      case LineSetting::Kind::Stdio: {
        auto* stream = new StreamLine(STDIN_FILENO, STDOUT_FILENO, s.telnet, /*ownsFds=*/false,
                                      kStall, s.charset);
        carrierLoss_.push_back([stream] { stream->LoseCarrier(); });
        line = stream;
        source = stream;
        break;
      }
      case LineSetting::Kind::Device: {
        SerialLine* serial = SerialLine::Open(s.path, s.noCarrier, s.charset, error);
        if (!serial) {
          error = name + ": " + error;
          return false;
        }
        carrierLoss_.push_back([serial] { serial->LoseCarrier(); });
        line = serial;
        source = serial;
        break;
      }
    }
    lines_.emplace_back(line);
    sources_.push_back(source);
    platform::WireComPort(machine, plan.comIndex, line, s.uart, s.pace);
    machine.AddHostSource(source);
  }
  return true;
}

void HostLines::Unwire(platform::Machine& machine) {
  for (platform::HostSource* s : sources_) machine.RemoveHostSource(s);
  sources_.clear();
  carrierLoss_.clear();
}

bool HostLines::LoseCarrier() {
  for (const auto& lose : carrierLoss_) lose();
  return !carrierLoss_.empty();
}

}  // namespace host
