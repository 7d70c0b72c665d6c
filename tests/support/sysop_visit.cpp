#include "support/sysop_visit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

Listener::Listener() {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port = ntohs(a.sin_port);
}

Listener::~Listener() {
  if (fd >= 0) close(fd);
}

int Listener::Accept(std::chrono::milliseconds bound) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(bound.count())) <= 0) return -1;
  return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SysopVisit::MakeNode(std::string& error, const std::vector<std::string>& fields) {
  return !dir.path.empty() && CreateRemoteNode(dir.path, fields, error);
}

void SysopVisit::StartDoorAndConnect(RemoteVisit::Line line,
                                     const std::vector<std::string>& settings) {
  const bool inherited = line == RemoteVisit::Line::Fd;
  const bool onStdio = line == RemoteVisit::Line::Stdio;
  std::string script = "cd " + ShellQuote(dir.path) + " || exit 1\n";
  std::string com1 = "tcp-listen:127.0.0.1:0";
  std::string redirect;
  if (inherited) {
    script += "exec 5<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port) + " || exit 1\n";
    com1 = "fd:5";
  } else if (onStdio) {
    redirect = " <>/dev/tcp/127.0.0.1/" + std::to_string(listener.port) + " >&0";
    com1 = "stdio";
  }
  script += "SYSTEM=" + ShellQuote(dir.path + "/") + " VORLITH_COM1=" + com1 + " VORLITH_SCREEN=tty ";
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    script += setting.substr(0, eq + 1) + ShellQuote(setting.substr(eq + 1)) + " ";
  }
  script += ShellQuote(DoorBinary()) + " 1" + redirect + " 2>door.err\n"
            "echo $? >door.exit.new && mv door.exit.new door.exit\n";
  if (inherited) script += "while [ ! -e release ]; do sleep 0.05; done\n";
  WriteFile(Path("start.sh"), script);
  ASSERT_TRUE(tmux.Start("bash " + ShellQuote(Path("start.sh"))));
  if (inherited || onStdio) {
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0) << "the shell did not connect\n" << tmux.Capture();
    caller.Adopt(fd, false);
  } else {
    int port = 0;
    ASSERT_TRUE(WaitUntil([&] { return (port = ListeningPort(ReadFile(Path("door.err")))) > 0; }))
        << "stderr: " << ReadFile(Path("door.err")) << "\nscreen:\n" << tmux.Capture();
    ASSERT_TRUE(caller.Connect(port, true));
  }
  ASSERT_TRUE(caller.WaitForScreen(kInputPrompt)) << caller.Screen().Text();
  ASSERT_TRUE(tmux.WaitForScreen(kInputPrompt)) << tmux.Capture();
}

void SysopVisit::Release() { WriteFile(Path("release"), ""); }

std::optional<int> SysopVisit::DoorExitCode() {
  std::string code;
  if (!WaitUntil([&] { return !(code = ReadFile(Path("door.exit"))).empty(); })) return std::nullopt;
  return std::atoi(code.c_str());
}

bool SysopVisit::BothShow(const std::string& text) {
  return caller.WaitForScreen(text) && tmux.WaitForScreen(text);
}

}  // namespace testsupport
