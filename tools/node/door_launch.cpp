#include "node/door_launch.h"

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // The door starts with the signal mask this program was started with; a
  // caught signal is back at its default in the door by exec itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

  // Held back while the door starts, so each one reaches the door exactly once.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGHUP);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
  const int before = g_endingSignal;
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc == 0) {
    g_doorPid = pid;
    if (before != 0) kill(pid, before);  // came before the door was there
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (rc != 0) {
    error = "cannot run " + program + ": " + std::strerror(rc);
    return -1;
  }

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

}  // namespace node
