#include "network/wall_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dos_reason.h"
#include "platform/dosfile.h"
#include "platform/plain_file.h"

namespace ftn {

namespace {

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// What a failed open of a file of the wall's directory means.
std::string Refused(const std::string& what, const std::string& path) {
  const std::string why = platform::PlainFileRefusal(errno);
  return why.empty() ? Errno(what, path) : what + " " + path + ": " + why;
}

}  // namespace

std::string FindInDirectory(const std::string& dir, const std::string& name) {
  return platform::FindInHostDirectory(dir, name);
}

std::string ReadWholeFile(const std::string& path, uint64_t limit, std::string& bytes, bool missingIsEmpty) {
  bytes.clear();
  const int fd = platform::OpenPlainFile(path, O_RDONLY).fd;
  if (fd < 0 && errno == ENOENT && missingIsEmpty) return {};
  if (fd < 0) return Refused("cannot read", path);
  struct stat st {};
  std::string error;
  if (::fstat(fd, &st) != 0) error = Errno("cannot read", path);
  else if (static_cast<uint64_t>(st.st_size) > limit) error = "cannot read " + path + ": too big";
  char block[65536];
  while (error.empty()) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = Errno("cannot read", path);
    if (n <= 0) break;
    bytes.append(block, static_cast<size_t>(n));
    if (bytes.size() > limit) error = "cannot read " + path + ": too big";
  }
  ::close(fd);
  return error;
}

std::string ReplaceFile(const std::string& path, const std::string& bytes) {
  platform::RecordFile f;
  errno = 0;
  if (int err = platform::CreateRecordsAtHostPath(f, path, bytes.empty() ? 1 : bytes.size(), /*followLink=*/false))
    return "cannot write " + path + ": " + platform::DosReason(err, errno);
  if (!bytes.empty()) {
    errno = 0;
    if (int err = platform::WriteRecord(f, bytes.data())) {
      const std::string why = platform::DosReason(err, errno);
      platform::DiscardRecords(f);
      return "cannot write " + path + ": " + why + "; the old file stays";
    }
  }
  errno = 0;
  if (int err = platform::CloseRecords(f))
    return "cannot write " + path + ": " + platform::DosReason(err, errno) + "; the old file stays";
  return {};
}

std::string WallLock::Acquire(const std::string& wallDir, int waitMillis) {
  Release();
  const std::string path = FindInDirectory(wallDir, kWallLockName);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMillis);
  for (;;) {
    const int fd = platform::OpenPlainFile(path, O_RDWR | O_CREAT).fd;
    if (fd < 0) return Refused("cannot lock the wall:", path);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &lock) == 0) {
      // The holder may have replaced the lock file while we waited.
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
          held.st_ino == named.st_ino) {
        fd_ = fd;
        return {};
      }
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return "the wall stayed locked (" + path + "); nothing changed";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void WallLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the descriptor drops the record lock
  fd_ = -1;
}

}  // namespace ftn
