#include "support/node_tool_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "support/door_process.h"
#include "support/host_files.h"

namespace testsupport {

ToolRun RunNodeTool(const std::vector<std::string>& args, const std::string& scratch, const std::string& shell) {
  const std::string out = scratch + "/tool.out";
  const std::string err = scratch + "/tool.err";
  std::string cmd = shell + " " + testsupport::ShellQuote(testsupport::NodeTool());
  for (const std::string& a : args) cmd += " " + testsupport::ShellQuote(a);
  cmd += " >" + testsupport::ShellQuote(out) + " 2>" + testsupport::ShellQuote(err);
  const int status = std::system(cmd.c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testsupport::ReadFile(out);
  r.err = testsupport::ReadFile(err);
  return r;
}

HeldWriteLock::HeldWriteLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  held_ = ::fcntl(fd_, F_SETLK, &lock) == 0;
}

HeldWriteLock::~HeldWriteLock() { Release(); }

void HeldWriteLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  held_ = false;
}

}  // namespace testsupport
