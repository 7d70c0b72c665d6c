// The sysop's terminal goes away under a running door (the window is closed,
// the connection to it drops): the door must still end through its exit chain
// and not hang on the screen it can no longer draw.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/host/door_process.h"
#include "platform/keyboard.h"
#include "platform/program.h"

namespace host {
namespace {

// Set by the exit step; the door's exit code then tells the test it ran.
platform::ExitStep g_savedHead = nullptr;
constexpr int kChainRan = 77;

void NoteChainAndEnd() {
  platform::ExitProc = g_savedHead;
  // Only a step can change the code of an end that is already under way.
  platform::Halt(kChainRan);
}

// Keeps the screen busy, so the door goes on drawing on the vanished terminal.
void DrawForEver() {
  g_savedHead = platform::ExitProc;
  platform::ExitProc = NoteChainAndEnd;
  platform::ConsoleWrite("READY");
  for (;;) {
    platform::ConsoleWrite('.');
    platform::KeyPressed();
  }
}

bool ReadUntil(int fd, const std::string& text, std::string& seen) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::optional<int> WaitForExit(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  return std::nullopt;
}

TEST(TerminalGone, TheDoorEndsThroughItsExitChainAndDoesNotHang) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int n = 1; n <= 8; ++n) unsetenv(("VORLITH_COM" + std::to_string(n)).c_str());
    setenv("VORLITH_SCREEN", "tty", 1);
    setenv("TERM", "xterm-256color", 1);
    char name[] = "vorlith";
    char node[] = "1";
    char* argv[] = {name, node, nullptr};
    _exit(RunDoorProcess(2, argv, DrawForEver));
  }
  std::string seen;
  const bool ready = ReadUntil(master, "READY", seen);
  close(master);  // the terminal goes away: the door's side hangs up
  const std::optional<int> status = WaitForExit(pid);
  if (!status) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(ready) << seen;
  ASSERT_TRUE(status.has_value()) << "the door hung after its terminal went away";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), kChainRan) << "the exit chain did not run";
}

}  // namespace
}  // namespace host
