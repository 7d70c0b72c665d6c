// The door waiting on tcp-listen for a caller who never comes: the sysop or the
// BBS ends it with a signal, and it ends at once, with the status that signal
// gives once the door runs, the drop file untouched and the port closed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/door_process.h"
#include "support/tcp_caller_support.h"

namespace {

using namespace std::chrono_literals;

// The door as a child whose pid the test holds, standard error in a pipe.
class WaitingDoor {
 public:
  explicit WaitingDoor(testsupport::RemoteVisit& visit) {
    std::vector<std::string> env = visit.Environment("tcp-listen:127.0.0.1:0", {});
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    const std::string program = testsupport::DoorBinary();
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err[1], 2);
      if (chdir(visit.dir.path.c_str()) != 0) _exit(126);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char* argv[] = {const_cast<char*>("vorlith"), const_cast<char*>("1"), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
  }
  ~WaitingDoor() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }

  // Waits for `needle` on standard error within a generous bound.
  bool WaitForStderr(const std::string& needle) {
    for (auto end = std::chrono::steady_clock::now() + testsupport::kPatience;
         std::chrono::steady_clock::now() < end && stderr_.find(needle) == std::string::npos;) {
      pollfd pfd{err_, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = read(err_, buf, sizeof buf);
      if (n <= 0) break;
      stderr_.append(buf, static_cast<size_t>(n));
    }
    return stderr_.find(needle) != std::string::npos;
  }
  void Signal(int signo) { kill(pid_, signo); }
  // The raw wait status, or nothing while still running at the bound.
  std::optional<int> WaitExit() {
    for (auto end = std::chrono::steady_clock::now() + testsupport::kPatience;
         !status_ && std::chrono::steady_clock::now() < end;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
      } else {
        std::this_thread::sleep_for(5ms);
      }
    }
    return status_;
  }
  bool started() const { return pid_ > 0 && err_ >= 0; }
  const std::string& Stderr() const { return stderr_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string stderr_;
  std::optional<int> status_;
};

TEST(RemoteWaitTest, ASignalWhileWaitingForACallerEndsTheDoorAtOnce) {
  const struct {
    const char* name;
    int signo;
    int exitCode;
  } rows[] = {
      {"SIGTERM from the BBS", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", SIGHUP, 128 + SIGHUP},
      {"Ctrl-C at the sysop's terminal is the break", SIGINT, 255},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::RemoteVisit visit;
    ASSERT_TRUE(visit.MakeNode()) << visit.error;
    const std::string drop = testsupport::ReadFile(visit.DropPath());
    WaitingDoor door(visit);
    ASSERT_TRUE(door.started());
    ASSERT_TRUE(door.WaitForStderr("waiting for a caller on")) << door.Stderr();
    const int port = testsupport::ListeningPort(door.Stderr());
    ASSERT_GT(port, 0) << door.Stderr();
    door.Signal(row.signo);
    const std::optional<int> status = door.WaitExit();
    ASSERT_TRUE(status.has_value()) << "the door still waits; stderr: " << door.Stderr();
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), row.exitCode) << door.Stderr();
    EXPECT_EQ(testsupport::ReadFile(visit.DropPath()), drop) << "the visit never began";
    EXPECT_EQ(testsupport::ConnectTo(port), -1) << "nobody listens any more";
  }
}

}  // namespace
