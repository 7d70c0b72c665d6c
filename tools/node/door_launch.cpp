#include "node/door_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace node {

namespace {

volatile sig_atomic_t g_endingSignal = 0;
volatile sig_atomic_t g_doorPid = 0;

void OnEndingSignal(int signo) {
  if (signo == SIGINT || signo == SIGQUIT) return;  // the terminal sent the door its own
  if (g_endingSignal == 0) g_endingSignal = signo;
  if (g_doorPid > 0) kill(static_cast<pid_t>(g_doorPid), signo);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string OwnDirectory() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string self(buf, static_cast<size_t>(n));
  size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash);
}

}  // namespace

std::string FindDoorProgram() {
  const std::string own = OwnDirectory();
  if (!own.empty() && IsExecutableFile(own + "/vorlith")) return own + "/vorlith";
  const char* path = getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    if (dir.empty() || dir[0] != '/') continue;  // a relative PATH entry depends on where we stand
    if (IsExecutableFile(dir + "/vorlith")) return dir + "/vorlith";
  }
  return {};
}

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction old {};
    sigaction(signo, nullptr, &old);
    // An ignored signal stays ignored, for the door too (as a BBS may want).
    if (old.sa_handler != SIG_IGN) sigaction(signo, &action, nullptr);
  }
}

int EndingSignal() { return g_endingSignal; }

namespace {

// In the child between fork and exec, async-signal-safe calls only: the door
// gets SIGHUP, a hang-up, when the bridge dies (the BBS takes the door for
// ended and may give the node to the next caller), also when the bridge died
// before the child could ask for that. On failure the child sends errno.
[[noreturn]] void StartDoorInChild(pid_t bridge, const char* program, char* const* argv,
                                   char* const* envp, const char* cwd, const sigset_t& mask,
                                   int errorPipe) {
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (getppid() != bridge) _exit(128 + SIGHUP);
  int err = 0;
  if (chdir(cwd) == 0) {
    // The bridge's handlers are for the bridge; the door starts with the
    // dispositions it would get from exec, before any signal can come in.
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
      struct sigaction old {};
      sigaction(signo, nullptr, &old);
      if (old.sa_handler != SIG_IGN) signal(signo, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(program, argv, envp);
  }
  err = errno;
  ssize_t ignored = write(errorPipe, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// The errno the child sent before it could run the door; 0 once it runs it.
int StartError(int errorPipe) {
  int err = 0;
  ssize_t n;
  while ((n = read(errorPipe, &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(errorPipe);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

int WaitForDoor(pid_t pid, std::string& error) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      g_doorPid = 0;
      error = std::string("cannot wait for the door: ") + std::strerror(errno);
      return -1;
    }
  }
  g_doorPid = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace

int RunDoor(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& env, const std::string& cwd, std::string& error) {
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = env;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot run the door: ") + std::strerror(errno);
    return -1;
  }

  // Held back while the door starts, so each one reaches the door exactly
  // once; the door starts with the signal mask this program was started with.
  sigset_t mask, ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, &mask);
  const int before = g_endingSignal;
  const pid_t bridge = getpid();
  const pid_t pid = fork();
  if (pid == 0)
    StartDoorInChild(bridge, program.c_str(), argv.data(), envp.data(), cwd.c_str(), mask, errorPipe[1]);
  const int forkError = errno;
  close(errorPipe[1]);
  if (pid > 0) {
    g_doorPid = pid;
    if (before != 0) kill(pid, before);  // came before the door was there
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  const int err = pid > 0 ? StartError(errorPipe[0]) : (close(errorPipe[0]), forkError);
  if (err != 0) {
    if (pid > 0) WaitForDoor(pid, error);
    error = "cannot run " + program + ": " + std::strerror(err);
    return -1;
  }
  return WaitForDoor(pid, error);
}

}  // namespace node
