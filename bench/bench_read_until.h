// ReadUntil: reading the caller's side with a bound on the whole wait.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

template <typename Done>
bool ReadUntil(int fd, std::string& got, int timeoutMs, Done done) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done(got)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return done(got);
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return done(got);
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace bench
