// vorlith-profile-visit BINDIR: callers' visits to the door built in BINDIR,
// for the profile that lays out the release build (make build). Each visit
// reads the wall, types keys one at a time waiting for every echo as a person
// would, erases some, writes a line and ends; on a raw socket and on a telnet
// one, so both paths are measured as they run for sysops. Every wait is
// bounded: a door that stops answering fails the run instead of hanging it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input_box.h"

extern char** environ;

namespace {

constexpr int kReadLimitMs = 10000;

// Runs `args` with `cwd` (empty: ours) and, when lineFd >= 0, that descriptor
// as the child's 3. Returns the child's pid or -1.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& cwd, int lineFd) {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (lineFd >= 0) {
    // dup2 onto itself would keep close-on-exec: go through a spare number.
    posix_spawn_file_actions_adddup2(&actions, lineFd, 100);
    posix_spawn_file_actions_adddup2(&actions, 100, 3);
    posix_spawn_file_actions_addclose(&actions, 100);
  }
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull >= 0) {
    posix_spawn_file_actions_adddup2(&actions, devNull, 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (devNull >= 0) close(devNull);
  return rc == 0 ? pid : -1;
}

// The child's exit status, or -1 when it has not ended within `limitMs` (it is
// killed then).
int Finish(pid_t pid, int limitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(1000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads into `got` until `done(got)` or the end of the connection; false when
// neither came within the limit.
template <typename Done>
bool ReadUntil(int fd, std::string& got, Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Reads until the door closes the connection; false when it did not within the limit.
bool ReadToEnd(int fd) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    if (read(fd, buf, sizeof buf) <= 0) return true;
  }
  return false;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One visit on `lineOptions` ("" or ",telnet"): true when the door showed its
// prompt, echoed every key and ended by itself with exit code 0.
bool Visit(const std::string& binDir, const std::string& nodeDir, const std::string& lineOptions,
           int visit) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  const pid_t door = Start({binDir + "/vorlith", "1"},
                           {"SYSTEM=" + nodeDir + "/", "VORLITH_SCREEN=none",
                            "VORLITH_COM1=fd:3" + lineOptions, "PATH=/usr/bin:/bin"},
                           nodeDir, fds[1]);
  close(fds[1]);
  if (door < 0) {
    std::fprintf(stderr, "vorlith-profile-visit: cannot start %s/vorlith\n", binDir.c_str());
    close(fds[0]);
    return false;
  }
  const int caller = fds[0];
  std::string got;
  const char* step = "no prompt";
  bool ok = ReadUntil(caller, got, visit::InputBoxShown);
  if (ok) step = "a key was not echoed";
  // Keys one at a time, each echoed before the next; every fifth erased again.
  for (int i = 0; ok && i < 400; ++i) {
    got.clear();
    const char key = static_cast<char>('a' + i % 26);
    ok = SendAll(caller, std::string(1, key)) &&
         ReadUntil(caller, got, [&](const std::string& g) { return g.find(key) != std::string::npos; });
    if (ok && i % 5 == 4) {
      got.clear();
      // BS on the line: BS SP BS, each BS sent as BS SP BS.
      ok = SendAll(caller, "\b") &&
           ReadUntil(caller, got, [](const std::string& g) { return g.size() >= 7; });
    }
    if (ok && i % 50 == 49) {
      got.clear();
      ok = SendAll(caller, "\x18") &&  // Ctrl-X empties the line
           ReadUntil(caller, got, [](const std::string& g) { return !g.empty(); });
    }
  }
  if (ok) {
    step = "the door did not end after the line";
    ok = SendAll(caller, "Profile visit " + std::to_string(visit) + ": a line for the wall\r") &&
         ReadToEnd(caller);
  }
  close(caller);
  const int exitCode = Finish(door, kReadLimitMs);
  if (!ok) std::fprintf(stderr, "vorlith-profile-visit: %s\n", step);
  if (ok && exitCode != 0) std::fprintf(stderr, "vorlith-profile-visit: the door ended with %d\n", exitCode);
  return ok && exitCode == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorlith-profile-visit BINDIR\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // Absolute: the door starts in the node's directory.
  const std::string binDir = std::filesystem::absolute(argv[1]).string();
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-profile-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("vorlith-profile-visit: mkdtemp");
    return 1;
  }
  const std::string nodeDir = pattern;
  bool ok = Finish(Start({binDir + "/vorlith-node", "create", nodeDir, "1", "LocalOnly=0",
                          "ConnectBaud=115200"},
                         {"PATH=/usr/bin:/bin"}, "", -1),
                   kReadLimitMs) == 0;
  if (ok) {
    std::ofstream wall(nodeDir + "/vorlith.dat", std::ios::binary | std::ios::trunc);
    for (int i = 1; i <= 10; ++i) wall << "a line of the wall, number " << i << "\r\n";
  }
  int visit = 0;
  for (const char* options : {"", ",telnet", "", ",telnet"}) {
    if (!ok) break;
    ok = Visit(binDir, nodeDir, options, ++visit);
    if (!ok) std::fprintf(stderr, "vorlith-profile-visit: visit %d (fd:3%s) failed\n", visit, options);
  }
  std::error_code ec;
  std::filesystem::remove_all(nodeDir, ec);
  return ok ? 0 : 1;
}
