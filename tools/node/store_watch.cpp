#include "node/store_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "history/history_file.h"
#include "platform/dosfile.h"
#include "platform/plain_file.h"

namespace node {

namespace {

constexpr size_t kMaxRead = 1 << 20;
constexpr const char* kHistoryName = "vorlith.history.jsonl";
constexpr const char* kWallName = "vorlith.dat";

// The bytes of `path` from `offset` on, at most kMaxRead of them.
std::string ReadFrom(const std::string& path, uint64_t offset) {
  // A file of the wall's directory: never read through a link put there.
  const int fd = platform::OpenPlainFile(path, O_RDONLY).fd;
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[8192];
    while (bytes.size() < kMaxRead) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(offset + bytes.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

StoreWatch::StoreWatch(const std::string& wallDir, bool historyOn) : wallDir_(wallDir), historyOn_(historyOn) {
  if (historyOn_) {
    struct stat st {};
    if (::lstat(platform::FindInHostDirectory(wallDir_, kHistoryName).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      historySize_ = static_cast<uint64_t>(st.st_size);
  } else {
    wallBefore_ = ReadFrom(platform::FindInHostDirectory(wallDir_, kWallName), 0);
  }
}

bool StoreWatch::Stored(int node) const {
  if (!historyOn_) {
    const std::string after = ReadFrom(platform::FindInHostDirectory(wallDir_, kWallName), 0);
    return !after.empty() && after != wallBefore_;
  }
  // Only the lines appended during the visit (the file only grows).
  const std::string appended = ReadFrom(platform::FindInHostDirectory(wallDir_, kHistoryName), historySize_);
  std::string_view added = appended;
  while (!added.empty()) {
    const size_t end = added.find('\n');
    if (end == std::string_view::npos) break;  // a line still being written
    history::Entry e;
    if (history::Decode(added.substr(0, end), e) && e.node == node && !e.removed) return true;
    added.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace node
