// For tests of a tcp-listen line: standard error caught in a pipe, so a test
// reads the address the door reports, and a loopback connect.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

class StderrPipe {
 public:
  StderrPipe() {
    std::fflush(stderr);
    EXPECT_EQ(pipe(fds_), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
  }
  ~StderrPipe() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;
  // One line, waited for with a generous bound.
  std::string Line() {
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
      pollfd pfd{fds_[0], POLLIN, 0};
      if (poll(&pfd, 1, 5000) <= 0 || read(fds_[0], &c, 1) != 1) break;
      line.push_back(c);
    }
    return line;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// A connected socket to 127.0.0.1:port, or -1.
inline int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace testsupport
