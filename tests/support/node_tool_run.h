// Running the built vorlith-node as a sysop does, and holding a file's lock as
// a live node or writer holds it, for the node tool's tests.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ToolRun {
  int code = -1;  // the exit code; -1 when a signal ended the tool
  std::string out, err;
};

// Runs vorlith-node with `args` through the shell; `shell` goes before the
// program on its command line (variables, "ulimit -f 1; exec"). Standard
// output and error are caught in files of the directory `scratch`.
ToolRun RunNodeTool(const std::vector<std::string>& args, const std::string& scratch,
                    const std::string& shell = "");

// An exclusive POSIX record lock on the whole of `path` (created when absent),
// held by this process until destroyed: other processes see a live holder.
class HeldWriteLock {
 public:
  explicit HeldWriteLock(const std::string& path);
  ~HeldWriteLock();
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;
  bool Held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace testsupport
