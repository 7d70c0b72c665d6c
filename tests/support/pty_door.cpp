#include "support/pty_door.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>

#include "platform/host/door_process.h"
#include "support/host_files.h"

namespace testsupport {

namespace {

[[noreturn]] void RunTheDoor(void (*program)(), const char* screen, const char* term,
                             const std::vector<std::pair<std::string, std::string>>& env) {
  for (int n = 1; n <= 8; ++n) unsetenv(("VORLITH_COM" + std::to_string(n)).c_str());
  setenv("VORLITH_SCREEN", screen, 1);
  setenv("TERM", term, 1);
  for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  char name[] = "vorlith";
  char node[] = "1";
  char* argv[] = {name, node, nullptr};
  _exit(host::RunDoorProcess(2, argv, program));
}

// In the terminal's session leader: the door as a job of its own in the
// foreground, its pid sent on `pidPipe`, this process's status the door's.
[[noreturn]] void RunAsShellJob(void (*program)(), const char* screen, const char* term,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                int pidPipe) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(STDIN_FILENO, getpid());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    RunTheDoor(program, screen, term, env);
  }
  if (job > 0) setpgid(job, job);
  ssize_t ignored = write(pidPipe, &job, sizeof job);
  (void)ignored;
  int status = 0;
  while (job > 0 && waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(job < 0 ? 126 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

PtyDoor::PtyDoor(void (*program)(), const char* screen, const char* term, int rows,
                 const std::vector<std::pair<std::string, std::string>>& env, bool asShellJob) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  int pidPipe[2] = {-1, -1};
  if (asShellJob && pipe2(pidPipe, O_CLOEXEC) != 0) return;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    if (asShellJob) RunAsShellJob(program, screen, term, env, pidPipe[1]);
    RunTheDoor(program, screen, term, env);
  }
  doorPid_ = pid_;
  if (!asShellJob) return;
  close(pidPipe[1]);
  pid_t job = -1;
  if (pid_ <= 0 || read(pidPipe[0], &job, sizeof job) != static_cast<ssize_t>(sizeof job) || job <= 0) {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  doorPid_ = job;
  close(pidPipe[0]);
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

std::optional<int> PtyDoor::WaitForExit() { return WaitForExitWithin(std::chrono::seconds(30)); }

std::optional<int> PtyDoor::WaitForExitWithin(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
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

void PtyDoor::Signal(int signo) { kill(doorPid_, signo); }

bool PtyDoor::Stopped() const {
  // The state after the name in parentheses: T when stopped.
  const std::string stat = ReadFile("/proc/" + std::to_string(doorPid_) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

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
