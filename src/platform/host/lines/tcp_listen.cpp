#include "platform/host/lines/tcp_listen.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

int AcceptOneCaller(const std::string& host, int port, std::string& error, bool (*interrupted)()) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return -1;
  }
  int listener = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    listener = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (listener < 0) continue;
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listener, a->ai_addr, a->ai_addrlen) == 0 && listen(listener, 1) == 0) break;
    close(listener);
    listener = -1;
  }
  freeaddrinfo(found);
  if (listener < 0) {
    error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
    return -1;
  }
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
  char addr[INET6_ADDRSTRLEN] = "?";
  int boundPort = 0;
  if (bound.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &in->sin_addr, addr, sizeof addr);
    boundPort = ntohs(in->sin_port);
  } else if (bound.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &in6->sin6_addr, addr, sizeof addr);
    boundPort = ntohs(in6->sin6_port);
  }
  std::fprintf(stderr, "vorlith: waiting for a caller on %s:%d\n", addr, boundPort);
  std::fflush(stderr);
  for (;;) {
    if (interrupted && interrupted()) {
      close(listener);
      error = "stopped while waiting for a caller";
      return -1;
    }
    pollfd pfd{listener, POLLIN, 0};
    int r = poll(&pfd, 1, 200);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (caller >= 0) {
      close(listener);
      return caller;
    }
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) break;
  }
  error = std::string("accept failed: ") + std::strerror(errno);
  close(listener);
  return -1;
}

}  // namespace host
