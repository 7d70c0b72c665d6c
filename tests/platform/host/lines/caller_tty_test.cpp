// A caller on a tty (a pty the BBS hands over as fd:N, or a serial device named
// by its path) finds the tty as it was after every end of the door, a crash
// included.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/host/door_process.h"
#include "platform/keyboard.h"

namespace host {
namespace {

void WaitForever() {
  for (;;) platform::KeyPressed();
}

bool Raw(const termios& t) { return !(t.c_lflag & (ICANON | ECHO)); }

TEST(CallerTtyTest, EveryEndOfTheDoorGivesTheCallersTtyBack) {
  const struct {
    const char* name;
    int signo;
    bool signalled;  // the door ends by the signal itself
    bool device;     // VORLITH_COM1 names the tty's path, not an inherited fd
  } rows[] = {
      {"SIGTERM ends through the exit chain", SIGTERM, false, false},
      {"a crash", SIGSEGV, true, false},
      {"an abort", SIGABRT, true, false},
      {"a serial device, SIGTERM", SIGTERM, false, true},
      {"a serial device, a crash", SIGSEGV, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_FALSE(Raw(before));
    const pid_t pid = fork();
    if (pid == 0) {
      close(master);
      for (int n = 2; n <= 8; ++n) unsetenv(("VORLITH_COM" + std::to_string(n)).c_str());
      const std::string line = row.device ? std::string(ttyname(slave)) : "fd:" + std::to_string(slave);
      setenv("VORLITH_COM1", line.c_str(), 1);
      setenv("VORLITH_SCREEN", "none", 1);
      char name[] = "vorlith";
      char node[] = "1";
      char* argv[] = {name, node, nullptr};
      _exit(RunDoorProcess(2, argv, WaitForever));
    }
    ASSERT_GT(pid, 0);
    // The line runs the tty raw once the door is up.
    termios now{};
    bool raw = false;
    for (int i = 0; i < 2000 && !raw; ++i) {
      raw = tcgetattr(master, &now) == 0 && Raw(now);
      if (!raw) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(raw);
    kill(pid, row.signo);
    std::optional<int> status;
    for (int i = 0; i < 3000 && !status; ++i) {
      int s = 0;
      if (waitpid(pid, &s, WNOHANG) == pid) {
        status = s;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (!status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    if (row.signalled) {
      ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
      EXPECT_EQ(WTERMSIG(*status), row.signo);
    } else {
      ASSERT_TRUE(WIFEXITED(*status)) << *status;
      EXPECT_EQ(WEXITSTATUS(*status), 128 + row.signo);
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    close(master);
    close(slave);
  }
}

}  // namespace
}  // namespace host
