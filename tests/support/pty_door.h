// A whole door process (RunDoorProcess with a test's program) on a
// pseudo-terminal of its own, as a sysop runs it in a terminal window: the test
// holds the terminal's other end, reads what the door draws, types keys.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class PtyDoor {
 public:
  // No caller lines; VORLITH_SCREEN=`screen`, TERM=`term`, a terminal of `rows`
  // by 80, and `env` set in the door's process on top. `asShellJob`: the door
  // runs as a shell runs a job, in a process group of its own in the
  // terminal's foreground, under a parent in the terminal's session, so that
  // stop signals stop it (in an orphaned group the kernel drops them).
  explicit PtyDoor(void (*program)(), const char* screen = "tty",
                   const char* term = "xterm-256color", int rows = 25,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   bool asShellJob = false);
  ~PtyDoor();
  PtyDoor(const PtyDoor&) = delete;
  PtyDoor& operator=(const PtyDoor&) = delete;
  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads what the door sends until `text` has appeared (bounded).
  bool WaitForOutput(const std::string& text);
  // Waits for the door to end, reading its output meanwhile so it never blocks.
  std::optional<int> WaitForExit();
  std::optional<int> WaitForExitWithin(std::chrono::milliseconds bound);
  // One read of what the door sent, waiting at most `millis`; false when nothing came.
  bool ReadSome(int millis);

  void Type(const std::string& bytes);
  void Signal(int signo);
  // The door's process is stopped (job control).
  bool Stopped() const;
  // The terminal goes away: the test's end closes, the door's side hangs up.
  void CloseTerminal();

  // The terminal's modes as the door left them (the master sees the slave's).
  termios Modes() const;
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  pid_t doorPid_ = -1;  // pid_, or the job under it
  int master_ = -1;
  bool exited_ = false;
  std::string output_;
};

}  // namespace testsupport
