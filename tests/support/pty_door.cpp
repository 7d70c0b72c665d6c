#include "support/pty_door.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/host/door_process.h"

namespace testsupport {

PtyDoor::PtyDoor(void (*program)(), const char* screen, const char* term, int rows,
                 const std::vector<std::pair<std::string, std::string>>& env) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    for (int n = 1; n <= 8; ++n) unsetenv(("VORLITH_COM" + std::to_string(n)).c_str());
    setenv("VORLITH_SCREEN", screen, 1);
    setenv("TERM", term, 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    char name[] = "vorlith";
    char node[] = "1";
    char* argv[] = {name, node, nullptr};
    _exit(host::RunDoorProcess(2, argv, program));
  }
}

PtyDoor::~PtyDoor() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtyDoor::WaitForOutput(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (output_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline || !ReadSome(100)) {
      if (exited_ || std::chrono::steady_clock::now() > deadline) return false;
    }
  }
  return true;
}

std::optional<int> PtyDoor::WaitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      while (ReadSome(0)) {
      }
      return status;
    }
    ReadSome(50);
  }
  return std::nullopt;
}

bool PtyDoor::ReadSome(int millis) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, millis) <= 0) return false;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

void PtyDoor::Type(const std::string& bytes) {
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PtyDoor::Signal(int signo) { kill(pid_, signo); }

void PtyDoor::CloseTerminal() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

termios PtyDoor::Modes() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

}  // namespace testsupport
