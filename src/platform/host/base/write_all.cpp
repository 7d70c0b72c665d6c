#include "platform/host/base/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace host {

bool WriteAll(int fd, std::string_view s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace host
