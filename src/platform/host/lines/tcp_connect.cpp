#include "platform/host/lines/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

// HOST:PORT as a sysop would write it, brackets around an IPv6 address.
std::string Address(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

using Clock = std::chrono::steady_clock;

// One non-blocking connect, waited for until `deadline`. The connected socket,
// or -1 with `err` the reason (ETIMEDOUT at the deadline, EINTR when stopped).
int ConnectOne(const addrinfo* a, Clock::time_point deadline, bool (*interrupted)(), int& err) {
  const int fd =
      socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      close(fd);
      return -1;
    }
    for (;;) {
      if (interrupted && interrupted()) {
        err = EINTR;
        close(fd);
        return -1;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        err = ETIMEDOUT;
        close(fd);
        return -1;
      }
      pollfd pfd{fd, POLLOUT, 0};
      const int r = poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
      if (r > 0) break;
      if (r < 0 && errno != EINTR) {
        err = errno;
        close(fd);
        return -1;
      }
    }
    int soError = 0;
    socklen_t len = sizeof soError;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError != 0) {
      err = soError;
      close(fd);
      return -1;
    }
  }
  // The line does its own waiting: a blocking socket, as an accepted one is.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int ConnectToBbs(const std::string& host, int port, std::string& error, bool (*interrupted)(),
                 std::chrono::milliseconds limit) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  const auto deadline = Clock::now() + limit;
  int err = ECONNREFUSED;
  int fd = -1;
  for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ConnectOne(a, deadline, interrupted, err);
    if (err == EINTR || err == ETIMEDOUT) break;
  }
  freeaddrinfo(found);
  if (fd >= 0) return fd;
  if (err == EINTR) {
    error = "stopped while calling " + Address(host, port);
  } else if (err == ETIMEDOUT) {
    const auto ms = limit.count();
    error = "no answer from " + Address(host, port) + " within " +
            (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  } else {
    error = "cannot connect to " + Address(host, port) + ": " + std::strerror(err);
  }
  return -1;
}

}  // namespace host
