#include "support/program_run.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// In the child: the working directory, `out` as standard output and error,
// nothing else of the test's left open, then the program.
[[noreturn]] void ExecChild(const std::vector<std::string>& argv, const std::string& cwd, int out) {
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
  const int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, 0);
  dup2(out, 1);
  dup2(out, 2);
  close_range(3, ~0U, 0);
  setpgid(0, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for `pid` until `until`; true with its status when it ended.
bool WaitUntil(pid_t pid, Clock::time_point until, int& status) {
  while (true) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void KillAndReap(pid_t pid) {
  int status = 0;
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  if (WaitUntil(pid, Clock::now() + std::chrono::seconds(5), status)) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& cwd, int seconds) {
  ProgramRun run;
  int fds[2];
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) ExecChild(argv, cwd, fds[1]);
  close(fds[1]);
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  char buf[4096];
  while (pid > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (pid < 0) return run;
  int status = 0;
  if (run.timedOut || !WaitUntil(pid, Clock::now() + std::chrono::seconds(seconds), status)) {
    run.timedOut = true;
    KillAndReap(pid);
    return run;
  }
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Daemon::Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& logPath) {
  Stop();
  const int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0 || argv.empty()) return false;
  pid_ = fork();
  if (pid_ == 0) ExecChild(argv, cwd, out);
  close(out);
  return pid_ > 0;
}

void Daemon::Stop() {
  if (pid_ > 0) KillAndReap(pid_);
  pid_ = -1;
}

}  // namespace testsupport
