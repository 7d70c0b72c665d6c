#include "network/jam_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ftn::jam {

namespace {

constexpr const char* kLower[kPartCount] = {".jhr", ".jdt", ".jdx", ".jlr"};
constexpr const char* kUpper[kPartCount] = {".JHR", ".JDT", ".JDX", ".JLR"};
// How long a writer waits for a tosser that holds the base.
constexpr auto kLockWait = std::chrono::seconds(10);

bool Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

std::string Why(const std::string& name, const char* what) {
  return name + ": " + what + " (" + std::strerror(errno) + ")";
}

}  // namespace

BaseFiles::~BaseFiles() {
  if (written_) Sync();
  for (int& fd : fds_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

std::string BaseFiles::Open(const std::string& path, bool write, bool& missing) {
  // A base some DOS-born tool made has its extensions in capitals.
  const bool upper = !Exists(path + kLower[kHeaders]) && Exists(path + kUpper[kHeaders]);
  missing = false;
  for (int p = 0; p < kPartCount; ++p) {
    names_[p] = path + (upper ? kUpper[p] : kLower[p]);
    // Non-blocking, so that a FIFO put in the base's place cannot hold the open.
    const int flags = (write ? O_RDWR | O_CREAT | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    fds_[p] = open(names_[p].c_str(), flags, 0644);
    if (fds_[p] < 0) {
      if (!write && errno == ENOENT && p == kHeaders) {
        missing = true;
        return "";
      }
      // The rest of a base its first writer is still making reads as empty.
      if (!write && errno == ENOENT) continue;
      return Why(names_[p], errno == ELOOP ? "a symbolic link, not written through" : "cannot be opened");
    }
    struct stat st;
    if (fstat(fds_[p], &st) != 0 || !S_ISREG(st.st_mode)) return names_[p] + ": not a regular file";
    fcntl(fds_[p], F_SETFL, fcntl(fds_[p], F_GETFL) & ~O_NONBLOCK);
  }
  return "";
}

std::string BaseFiles::OpenForReading(const std::string& path, bool& missing) { return Open(path, false, missing); }

std::string BaseFiles::OpenForWriting(const std::string& path) {
  bool missing = false;
  return Open(path, true, missing);
}

std::string BaseFiles::Lock(bool exclusive) {
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  const auto until = std::chrono::steady_clock::now() + kLockWait;
  while (fcntl(fds_[kHeaders], F_SETLK, &fl) != 0) {
    if (errno != EACCES && errno != EAGAIN && errno != EINTR) return Why(names_[kHeaders], "cannot be locked");
    if (std::chrono::steady_clock::now() >= until) return names_[kHeaders] + ": locked by another program";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

void BaseFiles::Unlock() {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  fcntl(fds_[kHeaders], F_SETLK, &fl);
}

uint64_t BaseFiles::Size(Part part) const {
  struct stat st;
  if (fds_[part] < 0 || fstat(fds_[part], &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool BaseFiles::ReadAt(Part part, uint64_t offset, size_t len, std::string& out) const {
  out.resize(len);
  size_t done = 0;
  while (done < len) {
    const ssize_t n = pread(fds_[part], out.data() + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string BaseFiles::WriteAt(Part part, uint64_t offset, const std::string& bytes) {
  written_ = true;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pwrite(fds_[part], bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Why(names_[part], "cannot be written");
    done += static_cast<size_t>(n);
  }
  return "";
}

void BaseFiles::Sync() {
  for (int fd : fds_) {
    if (fd >= 0) fdatasync(fd);
  }
  written_ = false;
}

}  // namespace ftn::jam
