// The standalone wall's systemd units: they pass systemd-analyze verify as
// installed, and the service's command line, run the way the socket runs it
// (the accepted connection on standard input and output), gives a real
// telnet client the wall and stores its line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/install_tree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

// The [Service] or [Socket] settings of a unit file: each name with its values in order.
std::multimap<std::string, std::string> UnitSettings(const std::string& text) {
  std::multimap<std::string, std::string> settings;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) settings.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return settings;
}

std::string One(const std::multimap<std::string, std::string>& settings, const std::string& name) {
  auto it = settings.find(name);
  return it == settings.end() ? "" : it->second;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class SystemdUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = scratch_.path + "/usr";
    const std::string out = testsupport::InstallBuildUnder(prefix_);
    ASSERT_NE(std::string::npos, out.find("exit=0")) << out;
    units_ = prefix_ + "/lib/systemd/system";
  }

  testsupport::ScratchDir scratch_;
  std::string prefix_, units_;
};

TEST_F(SystemdUnitsTest, TheInstalledUnitsVerify) {
  ASSERT_EQ(0, system("command -v systemd-analyze >/dev/null 2>&1")) << "systemd is not installed (make test installs it)";
  const std::string out = testsupport::RunShell("cd " + ShellQuote(units_) +
                                                " && systemd-analyze verify --man=no ./vorlith.socket ./vorlith@.service 2>&1;"
                                                " echo \"exit=$?\"");
  EXPECT_EQ("exit=0\n", out) << "systemd-analyze verify found something";

  // The check fails on a unit that names no program it can run.
  const std::string broken = scratch_.path + "/broken@.service";
  std::string text = testsupport::ReadFile(units_ + "/vorlith@.service");
  text.replace(text.find("ExecStart=") + 10, 0, "/nowhere");
  testsupport::WriteFile(broken, text);
  EXPECT_NE("exit=0\n", testsupport::RunShell("systemd-analyze verify --man=no " + ShellQuote(broken) + " 2>&1; echo \"exit=$?\""));

  // One service a connection, sandboxed, its wall in its state directory.
  const auto socket = UnitSettings(testsupport::ReadFile(units_ + "/vorlith.socket"));
  EXPECT_EQ("yes", One(socket, "Accept"));
  const auto service = UnitSettings(testsupport::ReadFile(units_ + "/vorlith@.service"));
  EXPECT_EQ("yes", One(service, "DynamicUser"));
  EXPECT_EQ("strict", One(service, "ProtectSystem"));
  EXPECT_NE(std::string::npos, One(service, "ExecStart").find(" --wall /var/lib/" + One(service, "StateDirectory") + " "));
}

// A listening socket on loopback, the service's command line started for the
// connection it accepts, and telnet(1) on a pseudo-terminal as the caller.
TEST_F(SystemdUnitsTest, ATelnetCallerOfTheServiceStoresALine) {
  ASSERT_EQ(0, system("command -v telnet >/dev/null 2>&1")) << "telnet is not installed (make test installs it)";
  const auto service = UnitSettings(testsupport::ReadFile(units_ + "/vorlith@.service"));
  ASSERT_EQ("socket", One(service, "StandardInput"));
  ASSERT_EQ("socket", One(service, "StandardOutput"));
  const std::string state = "/var/lib/" + One(service, "StateDirectory");
  const std::string wall = scratch_.path + "/state";
  fs::create_directory(wall);
  std::vector<std::string> command = Words(One(service, "ExecStart"));
  ASSERT_FALSE(command.empty());
  for (std::string& w : command)
    if (w == state) w = wall;  // systemd makes the state directory; here the test's
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TMPDIR=" + scratch_.path, "REMOTE_ADDR=127.0.0.1",
                                  "VORLITH_CONFIG=", "VORLITH_LOG=off"};
  for (auto [it, end] = service.equal_range("Environment"); it != end; ++it) env.push_back(it->second);
  if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  ASSERT_EQ(0, ::listen(listener, 1));
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));
  const int port = ntohs(addr.sin_port);

  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, &size));
  testsupport::DoorProcess telnet;
  testsupport::DoorProcess::Options t;
  t.args = {"127.0.0.1", std::to_string(port)};
  t.env = {"PATH=/usr/bin:/bin", "TERM=xterm", "HOME=" + scratch_.path};
  t.fds = {{0, slave}, {1, slave}, {2, slave}};
  t.newSession = true;
  t.controllingTerminal = slave;
  std::string error;
  ASSERT_TRUE(telnet.Start("/usr/bin/telnet", t, error)) << error;
  ::close(slave);

  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 30000)) << "telnet did not connect";
  const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  ASSERT_GE(connection, 0);
  testsupport::DoorProcess visit;
  testsupport::DoorProcess::Options v;
  v.args.assign(command.begin() + 1, command.end());
  v.env = env;
  v.fds = {{0, connection}, {1, connection}};
  ASSERT_TRUE(visit.Start(command[0] == prefix_ + "/bin/vorlith-node" ? command[0] : "", v, error))
      << error << ": the service runs " << command[0];
  ::close(connection);

  testsupport::Caller caller;
  caller.Adopt(master, /*telnet=*/false);  // telnet(1) speaks the protocol
  ASSERT_TRUE(caller.WaitForScreen(testsupport::kInputPrompt)) << caller.Screen().Text() << visit.Stderr();
  ASSERT_TRUE(caller.Type("typed over telnet"));
  ASSERT_TRUE(caller.WaitForScreen("typed over telnet")) << caller.Screen().Text();
  ASSERT_TRUE(caller.Type("\r"));
  const std::optional<int> code = visit.WaitExit();
  ASSERT_TRUE(code.has_value()) << "the visit did not end";
  EXPECT_EQ(0, *code) << visit.Stderr();
  EXPECT_TRUE(telnet.WaitExit().has_value()) << "telnet saw no end of the connection";

  const std::string lines = testsupport::ReadFile(wall + "/vorlith.dat");
  EXPECT_NE(std::string::npos, lines.find("typed over telnet\r\n")) << lines;
  const std::vector<history::Entry> h = history::Read(wall + "/vorlith.history.jsonl").entries;
  ASSERT_EQ(1u, h.size());
  EXPECT_EQ("Guest", h[0].user);
}

}  // namespace
