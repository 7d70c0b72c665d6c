#include "platform/host/lines/line_settings.h"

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

}  // namespace

bool CallerLineIsStdio(const std::vector<ComLine>& lines) {
  for (const ComLine& line : lines) {
    if (OnStdio(line.setting)) return true;
  }
  return false;
}

}  // namespace host
