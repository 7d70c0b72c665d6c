// The COM ports that VORLITH_COMn names: checked before start-up, then wired to
// their host lines at the PC's usual addresses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/lines/line_wiring.h"
#include "platform/host/settings/settings.h"
#include "platform/hw/uart_registers.h"
#include "support/tcp_caller_support.h"
#include "support/test_machine.h"

namespace host {
namespace {

namespace reg = uart::reg;

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
  ~SocketPair() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  int fds[2] = {-1, -1};
};

// The lines that `env` names, read as the door reads its settings.
std::vector<ComLine> LinesOf(const std::map<std::string, std::string>& env) {
  DoorSettings s;
  std::string error;
  EXPECT_TRUE(ReadSettings(env, s, error)) << error;
  return s.lines;
}

std::string ReadAvailable(int fd) {
  std::string got;
  pollfd pfd{fd, POLLIN, 0};
  if (poll(&pfd, 1, 1000) <= 0) return got;
  char buf[256];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

TEST(HostLinesTest, AnFdLineAnswersAtItsComBaseWithTheChosenUart) {
  struct Row {
    const char* variable;
    const char* options;
    uint16_t base;
    bool scratch;  // the 8250B has no scratch register
  };
  const Row rows[] = {
      {"VORLITH_COM1", "", 0x3F8, true},
      {"VORLITH_COM2", ",uart=8250b", 0x2F8, false},
      {"VORLITH_COM4", ",uart=16450", 0x2E8, true},
      {"VORLITH_COM8", "", 0x5228, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.variable);
    SocketPair sp;
    HostLines lines(LinesOf({{r.variable, "fd:" + std::to_string(sp.fds[0]) + r.options}}));  // outlives the machine
    std::string error;
    testsupport::TestMachine tm;
    ASSERT_TRUE(lines.Wire(tm.machine, error)) << error;
    platform::Machine& m = tm.machine;

    m.Out(r.base + reg::kScr, 0x5A);
    EXPECT_EQ(m.In(r.base + reg::kScr), r.scratch ? 0x5A : 0xFF);
    EXPECT_NE(m.In(r.base + reg::kMsr) & uart::msr::kDcd, 0) << "the connection is the carrier";
    for (uint16_t other : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
      if (other != r.base) {
        EXPECT_EQ(m.In(other + reg::kLsr), 0xFF) << "nothing at " << other;
      }
    }

    // Both ways through the machine's own idle wait.
    m.Out(r.base + reg::kLcr, 0x03);
    m.Out(r.base + reg::kThr, 'W');
    ASSERT_EQ(write(sp.fds[1], "c", 1), 1);
    for (int i = 0; i < 100 && !(m.In(r.base + reg::kLsr) & uart::lsr::kDataReady); ++i) {
      pollfd pfd{sp.fds[0], POLLIN, 0};
      poll(&pfd, 1, 10);
      m.Idle();
    }
    EXPECT_EQ(m.In(r.base + reg::kRbr), 'c');
    EXPECT_EQ(ReadAvailable(sp.fds[1]), "W");

    lines.Unwire(m);
  }
}

// The caller of a tcp-listen line: reads the address the door reports on
// standard error, connects, and collects the first bytes the door sends.
struct TcpCaller {
  ~TcpCaller() {
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
  void Start() {
    thread = std::thread([this] {
      const std::string line = err.Line();
      int port = 0;
      if (std::sscanf(line.c_str(), "vorlith: waiting for a caller on 127.0.0.1:%d", &port) != 1) return;
      fd = testsupport::ConnectTo(port);
    });
  }
  testsupport::StderrPipe err;
  int fd = -1;
  std::thread thread;
};

TEST(HostLinesTest, ATcpListenLineSpeaksTelnetAndClosesWhenTheLinesGo) {
  TcpCaller caller;
  {
    HostLines lines(LinesOf({{"VORLITH_COM1", "tcp-listen:127.0.0.1:0"}}));
    std::string error;
    testsupport::TestMachine tm;
    caller.Start();
    ASSERT_TRUE(lines.Wire(tm.machine, error)) << error;
    caller.thread.join();
    ASSERT_GE(caller.fd, 0);
    EXPECT_EQ(ReadAvailable(caller.fd).substr(0, 3), "\xFF\xFB\x01") << "WILL ECHO first";
    EXPECT_NE(tm.machine.In(0x3F8 + reg::kMsr) & uart::msr::kDcd, 0);
    lines.Unwire(tm.machine);
  }
  char c;
  EXPECT_EQ(recv(caller.fd, &c, 1, 0), 0) << "the door's end of the connection closed";
}

TEST(HostLinesTest, AnInheritedDescriptorOutlivesTheLines) {
  SocketPair sp;
  {
    HostLines lines(LinesOf({{"VORLITH_COM1", "fd:" + std::to_string(sp.fds[0])}}));
    std::string error;
    testsupport::TestMachine tm;
    ASSERT_TRUE(lines.Wire(tm.machine, error)) << error;
    lines.Unwire(tm.machine);
  }
  EXPECT_GE(fcntl(sp.fds[0], F_GETFD), 0);
}

TEST(HostLinesTest, ALineThatCannotOpenIsAnErrorNamingTheVariable) {
  struct Row {
    const char* variable;
    std::string value;
    const char* says;
  };
  const Row rows[] = {
      {"VORLITH_COM2", "fd:1000", "not open"},
      {"VORLITH_COM3", "/nonexistent/ttyS0", "cannot open"},
      {"VORLITH_COM4", "/dev/null", "not a serial device"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    HostLines lines(LinesOf({{r.variable, r.value}}));
    std::string error;
    testsupport::TestMachine tm;
    EXPECT_FALSE(lines.Wire(tm.machine, error));
    EXPECT_EQ(error.rfind(r.variable, 0), 0u) << error;
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
    lines.Unwire(tm.machine);
  }
}

}  // namespace
}  // namespace host
