#include "platform/host/terminal/screen_mode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/pc/settings.h"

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

}  // namespace

bool ScreenModeFromEnvironment(const std::map<std::string, std::string>& env, ScreenMode& mode,
                               std::string& error) {
  mode = ScreenMode::Auto;
  auto it = env.find("VORLITH_SCREEN");
  if (it == env.end() || it->second == "auto") return true;
  if (it->second == "tty") {
    mode = ScreenMode::Tty;
    return true;
  }
  if (it->second == "none") {
    mode = ScreenMode::None;
    return true;
  }
  error = "VORLITH_SCREEN: must be auto, tty or none, not '" + platform::PrintableSettingValue(it->second) + "'";
  return false;
}

bool CallerLineIsStdio(const std::map<std::string, std::string>& env) {
  for (int n = 1; n <= 8; ++n) {
    auto it = env.find("VORLITH_COM" + std::to_string(n));
    if (it == env.end()) continue;
    const std::string target = it->second.substr(0, it->second.find(','));
    if (target == "stdio") return true;
    struct stat st {};
    if (target.rfind("fd:", 0) == 0) {
      char* end = nullptr;
      const long fd = std::strtol(target.c_str() + 3, &end, 10);
      if (end != target.c_str() + 3 && *end == '\0' && fd >= 0 && fd < 65536 &&
          fstat(static_cast<int>(fd), &st) == 0 && IsStdio(st)) {
        return true;
      }
    } else if (target.find('/') != std::string::npos && stat(target.c_str(), &st) == 0 &&
               IsStdio(st)) {
      return true;
    }
  }
  return false;
}

bool ChooseTerminal(ScreenMode mode, bool stdioIsTty, bool callerOnStdio, bool& useTerminal,
                    std::string& error) {
  useTerminal = false;
  switch (mode) {
    case ScreenMode::None:
      return true;
    case ScreenMode::Auto:
      useTerminal = stdioIsTty && !callerOnStdio;
      return true;
    case ScreenMode::Tty:
      if (!stdioIsTty) {
        error = "VORLITH_SCREEN: tty, but standard input and output are not a terminal";
        return false;
      }
      if (callerOnStdio) {
        error = "VORLITH_SCREEN: tty, but the terminal is the caller's line";
        return false;
      }
      useTerminal = true;
      return true;
  }
  return true;
}

}  // namespace host
