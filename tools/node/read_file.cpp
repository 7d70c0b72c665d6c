#include "node/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "node/failure.h"

namespace node {

std::string HostErrorText(const std::string& path, int errnum) {
  return path + ": " + std::strerror(errnum);
}

std::string ReadRegularFile(const std::string& path, size_t limit, int code) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw Failure{code, HostErrorText(path, errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Failure{code, path + ": not a file"};
  }
  std::string bytes;
  char buf[8192];
  while (bytes.size() <= limit) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      throw Failure{code, HostErrorText(path, e)};
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > limit + 1) bytes.resize(limit + 1);
  return bytes;
}

}  // namespace node
