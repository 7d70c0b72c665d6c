// Calling the BBS's port: each address of the name in turn, IPv4 and IPv6, a
// bounded wait for a BBS that does not answer, and one-line errors.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/host/lines/tcp_connect.h"
#include "support/tcp_caller_support.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// A listening socket on a loopback address (port chosen by the system), or -1
// where the host has no such address.
struct Listener {
  Listener(int family, int backlog = 4) {
    fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&addr);
      in->sin_family = AF_INET;
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *in;
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      len = sizeof *in6;
    }
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, backlog) != 0) {
      Close();
      return;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&addr)->sin_port
                                   : reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd = -1;
  int port = 0;
};

// The door's call and the BBS's accept carry bytes both ways.
void ExpectConnected(int door, Listener& bbs) {
  ASSERT_GE(door, 0);
  const int joined = accept(bbs.fd, nullptr, nullptr);
  ASSERT_GE(joined, 0);
  ASSERT_EQ(write(door, "hi", 2), 2);
  char buf[2];
  EXPECT_EQ(read(joined, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  ASSERT_EQ(write(joined, "ok", 2), 2);
  EXPECT_EQ(read(door, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "ok");
  close(joined);
  close(door);
}

TEST(TcpConnectTest, CallsAListeningBbsOverIpv4AndIpv6) {
  struct Row {
    const char* host;
    int family;
  };
  // localhost may name ::1 before 127.0.0.1: the refused address is passed over.
  for (const Row& r : {Row{"127.0.0.1", AF_INET}, Row{"localhost", AF_INET}, Row{"::1", AF_INET6}}) {
    SCOPED_TRACE(r.host);
    Listener bbs(r.family);
    std::string error;
    if (bbs.fd < 0) {
      // No IPv6 loopback here: the call fails at once with a line naming it.
      EXPECT_EQ(ConnectToBbs(r.host, 2323, error, nullptr, 2s), -1);
      EXPECT_NE(error.find(r.host), std::string::npos) << error;
      continue;
    }
    const int door = ConnectToBbs(r.host, bbs.port, error);
    EXPECT_EQ(error, "");
    ExpectConnected(door, bbs);
  }
}

TEST(TcpConnectTest, NobodyListeningIsAOneLineErrorAtOnce) {
  struct Row {
    const char* host;
    int family;
    const char* shown;  // an IPv6 address in brackets, as the setting writes it
  };
  for (const Row& r : {Row{"127.0.0.1", AF_INET, "127.0.0.1"}, Row{"::1", AF_INET6, "[::1]"}}) {
    SCOPED_TRACE(r.host);
    Listener gone(r.family);
    const int port = gone.fd >= 0 ? gone.port : 2323;  // without IPv6 nobody listens anywhere
    gone.Close();
    std::string error;
    EXPECT_EQ(ConnectToBbs(r.host, port, error, nullptr, 2s), -1);
    const std::string head =
        std::string("cannot connect to ") + r.shown + ":" + std::to_string(port) + ": ";
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    if (gone.port != 0) {
      EXPECT_EQ(error, head + "Connection refused");
    }
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(TcpConnectTest, ANameThatDoesNotResolveIsAnError) {
  std::string error;
  EXPECT_EQ(ConnectToBbs("no-such-host.invalid", 23, error), -1);
  EXPECT_EQ(error.rfind("cannot resolve no-such-host.invalid", 0), 0u) << error;
}

// A BBS whose queue of calls is full never answers the next: its handshake is
// not completed, so the call waits, and the bound ends it.
TEST(TcpConnectTest, ABbsThatDoesNotAnswerIsGivenUpAtTheBound) {
  Listener bbs(AF_INET, /*backlog=*/0);
  ASSERT_GE(bbs.fd, 0);
  const int filler = testsupport::ConnectTo(bbs.port);
  ASSERT_GE(filler, 0);
  std::string error;
  EXPECT_EQ(ConnectToBbs("127.0.0.1", bbs.port, error, nullptr, 300ms), -1);
  EXPECT_EQ(error, "no answer from 127.0.0.1:" + std::to_string(bbs.port) + " within 300 ms");
  close(filler);
}

std::atomic<bool> g_stop{false};
bool StopAsked() { return g_stop.load(); }

TEST(TcpConnectTest, AStopRequestEndsTheWait) {
  Listener bbs(AF_INET, /*backlog=*/0);
  ASSERT_GE(bbs.fd, 0);
  const int filler = testsupport::ConnectTo(bbs.port);
  ASSERT_GE(filler, 0);
  g_stop = false;
  std::string error;
  int door = 0;
  std::thread call([&] { door = ConnectToBbs("127.0.0.1", bbs.port, error, &StopAsked, 60s); });
  // Most likely inside the wait by now; the outcome is the same either way.
  std::this_thread::sleep_for(50ms);
  g_stop = true;
  call.join();
  EXPECT_EQ(door, -1);
  EXPECT_EQ(error, "stopped while calling 127.0.0.1:" + std::to_string(bbs.port));
  close(filler);
}

}  // namespace
}  // namespace host
