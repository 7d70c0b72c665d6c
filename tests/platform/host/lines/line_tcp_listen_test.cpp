// Waiting for one caller on a TCP address.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/host/lines/tcp_listen.h"
#include "support/tcp_caller_support.h"

namespace host {
namespace {

using testsupport::ConnectTo;
using testsupport::StderrPipe;

TEST(TcpListenTest, ReportsTheAddressAndAcceptsOneCallerThenStopsListening) {
  StderrPipe err;
  int caller = -1;
  std::string error;
  std::thread door([&] { caller = AcceptOneCaller("127.0.0.1", 0, error); });
  const std::string line = err.Line();
  int port = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "vorlith: waiting for a caller on 127.0.0.1:%d", &port), 1)
      << line;
  const int peer = ConnectTo(port);
  door.join();
  ASSERT_GE(peer, 0);
  ASSERT_GE(caller, 0) << error;
  ASSERT_EQ(write(peer, "hi", 2), 2);
  char buf[2];
  EXPECT_EQ(read(caller, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  EXPECT_EQ(ConnectTo(port), -1) << "a second caller finds nobody listening";
  close(peer);
  close(caller);
}

std::atomic<bool> g_stop{false};
bool StopAsked() { return g_stop.load(); }

TEST(TcpListenTest, AStopRequestEndsTheWait) {
  StderrPipe err;
  g_stop = false;
  int caller = 0;
  std::string error;
  std::thread door([&] { caller = AcceptOneCaller("127.0.0.1", 0, error, &StopAsked); });
  int port = 0;
  ASSERT_EQ(std::sscanf(err.Line().c_str(), "vorlith: waiting for a caller on 127.0.0.1:%d", &port), 1);
  g_stop = true;
  door.join();
  EXPECT_EQ(caller, -1);
  EXPECT_NE(error.find("stopped"), std::string::npos) << error;
  EXPECT_EQ(ConnectTo(port), -1) << "the listening socket is closed";
}

// Where the host has an IPv6 loopback the door listens there and carries bytes;
// where it has none, the literal is a clear error at once, not a wait.
TEST(TcpListenTest, AnIpv6LiteralListensThereOrFailsAtOnce) {
  const int probe = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_loopback;
  const bool usable = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  if (probe >= 0) close(probe);
  if (!usable) {
    std::string error;
    g_stop = false;
    EXPECT_EQ(AcceptOneCaller("::1", 0, error, &StopAsked), -1);
    EXPECT_NE(error.find("::1"), std::string::npos) << error;
    return;
  }
  StderrPipe err;
  int caller = -1;
  std::string error;
  g_stop = false;
  std::thread door([&] { caller = AcceptOneCaller("::1", 0, error, &StopAsked); });
  const std::string line = err.Line();
  int port = 0;
  if (std::sscanf(line.c_str(), "vorlith: waiting for a caller on ::1:%d", &port) != 1) {
    g_stop = true;
    door.join();
    FAIL() << line;
  }
  const int peer = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  const bool connected = connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!connected) g_stop = true;  // no wait without end
  door.join();
  ASSERT_TRUE(connected);
  ASSERT_GE(caller, 0) << error;
  ASSERT_EQ(write(peer, "v6", 2), 2);
  char buf[2];
  EXPECT_EQ(read(caller, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "v6");
  close(peer);
  close(caller);
}

TEST(TcpListenTest, AnAddressThatCannotBeUsedIsAnError) {
  struct Row {
    const char* host;
    const char* says;
  };
  const Row rows[] = {
      {"no-such-host.invalid", "cannot resolve"},
      {"192.0.2.1", "cannot listen"},  // an address this host does not have
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    std::string error;
    EXPECT_EQ(AcceptOneCaller(r.host, 0, error), -1);
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
