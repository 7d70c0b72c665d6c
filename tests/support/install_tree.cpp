#include "support/install_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/door_process.h"

namespace testsupport {

BuildDirTurn::BuildDirTurn() : fd_(::open(VORLITH_BIN_DIR "/.install-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

BuildDirTurn::~BuildDirTurn() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstallBuildUnder(const std::string& prefix) {
  BuildDirTurn turn;
  return RunShell("env -u DESTDIR cmake --install " + ShellQuote(VORLITH_BIN_DIR) + " --prefix " + ShellQuote(prefix) +
                  " 2>&1; echo \"exit=$?\"");
}

}  // namespace testsupport
