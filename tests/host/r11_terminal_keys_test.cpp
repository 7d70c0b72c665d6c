// Garbage from the sysop's terminal (broken, over-long and unfinished escape
// sequences, bytes that are no UTF-8) never hangs the door nor turns into keys:
// the first real key after it is the first key the program reads.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/door_process.h"
#include "platform/keyboard.h"
#include "platform/program.h"

namespace host {
namespace {

// Ends with the first key read: its character, or for an extended key its scan code.
void ReadyThenFirstKeyEnds() {
  platform::ConsoleWrite("READY");
  while (!platform::KeyPressed()) {
  }
  const uint8_t c = platform::ReadKey();
  platform::Halt(c == 0 ? platform::ReadKey() : c);
}

TEST(TerminalKeys, GarbageBeforeAKeyIsDroppedAndNeverHangs) {
  const struct {
    const char* name;
    // Written with a pause between them; each row's result is the same whether
    // the door reads the bursts apart or together.
    std::vector<std::string> bursts;
    int exitCode;
  } kRows[] = {
      {"unfinished CSI, then the key", {"\x1b[1;", "\x1b[21;5~"}, 103},
      {"over-long CSI in one burst", {"\x1b[" + std::string(300, '9') + "~x"}, 'x'},
      {"SS3 broken by a byte that is no UTF-8", {"\x1bO\xff\xfe", "y"}, 'y'},
      {"stray continuations and a cut UTF-8 character", {"\x80\xbf\xe2\x96", "z"}, 'z'},
      {"private reply and an unknown key", {"\x1b[?62;c\x1b[99~", "\x1b[5~"}, 73},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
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
      _exit(RunDoorProcess(2, argv, ReadyThenFirstKeyEnds));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string seen;
    auto readSome = [&](int millis) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, millis) <= 0) return;
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    };
    while (seen.find("READY") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      readSome(50);
    EXPECT_NE(seen.find("READY"), std::string::npos);
    for (const std::string& burst : row.bursts) {
      EXPECT_EQ(write(master, burst.data(), burst.size()), static_cast<ssize_t>(burst.size()));
      // Well past the door's wait for the rest of a sequence.
      for (int i = 0; i < 6; ++i) readSome(50);
    }
    std::optional<int> status;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      int s = 0;
      if (waitpid(pid, &s, WNOHANG) == pid) status = s;
      else readSome(20);
    }
    if (!status) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    ASSERT_TRUE(status.has_value()) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode);
  }
}

}  // namespace
}  // namespace host
