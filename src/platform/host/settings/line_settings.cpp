#include "platform/host/settings/line_settings.h"

#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// The same open file or device as `fd`.
bool SameAs(const struct stat& a, int fd) {
  struct stat b {};
  if (fstat(fd, &b) != 0) return false;
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsStdio(const struct stat& st) { return SameAs(st, STDIN_FILENO) || SameAs(st, STDOUT_FILENO); }

bool OnStdio(const LineSetting& line) {
  struct stat st {};
  switch (line.kind) {
    case LineSetting::Kind::Stdio:
      return true;
    case LineSetting::Kind::Fd:
      return fstat(line.fd, &st) == 0 && IsStdio(st);
    case LineSetting::Kind::Device:
      return stat(line.path.c_str(), &st) == 0 && IsStdio(st);
    case LineSetting::Kind::TcpListen:
    case LineSetting::Kind::TcpConnect:
      return false;
  }
  return false;
}

void AddTerminal(const struct stat& st, std::vector<dev_t>& out) {
  if (S_ISCHR(st.st_mode)) out.push_back(st.st_rdev);
}

void AddTerminalOf(int fd, std::vector<dev_t>& out) {
  struct stat st {};
  if (fstat(fd, &st) == 0) AddTerminal(st, out);
}

}  // namespace

bool CallerLineIsStdio(const std::vector<ComLine>& lines) {
  for (const ComLine& line : lines) {
    if (OnStdio(line.setting)) return true;
  }
  return false;
}

std::vector<dev_t> CallerTerminals(const std::vector<ComLine>& lines) {
  std::vector<dev_t> out;
  for (const ComLine& line : lines) {
    const LineSetting& s = line.setting;
    struct stat st {};
    switch (s.kind) {
      case LineSetting::Kind::Stdio:
        AddTerminalOf(STDIN_FILENO, out);
        AddTerminalOf(STDOUT_FILENO, out);
        break;
      case LineSetting::Kind::Fd:
        AddTerminalOf(s.fd, out);
        break;
      case LineSetting::Kind::Device:
        if (stat(s.path.c_str(), &st) == 0) AddTerminal(st, out);
        break;
      case LineSetting::Kind::TcpListen:
      case LineSetting::Kind::TcpConnect:
        break;
    }
  }
  return out;
}

}  // namespace host
