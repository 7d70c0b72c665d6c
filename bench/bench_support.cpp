#include "bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "input_box.h"

extern char** environ;

namespace bench {

double SecondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double MicrosBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

std::string Verdict(bool met) { return met ? "met" : "missed"; }

std::string Fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

namespace {

std::string InBinDir(const char* name) {
  std::string path = VORLITH_BIN_DIR;
  path += '/';
  path += name;
  return path;
}
std::string DoorBinary() { return InBinDir("vorlith"); }

}  // namespace

std::string NodeTool() { return InBinDir("vorlith-node"); }

std::string SelfBinary() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return InBinDir("vorlith-bench");
  return std::string(buf, static_cast<size_t>(n));
}

namespace {

// argv and envp are built before the spawn so that nothing allocates between
// the fork and the exec.
struct Command {
  std::vector<std::string> args, env;
  std::vector<char*> argv, envp;
  void Seal() {
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

pid_t Spawn(Command& cmd, int lineFd, const std::string& cwd) {
  cmd.Seal();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (lineFd >= 0) {
    if (lineFd == 3) {
      // dup2 onto itself would keep close-on-exec; go through a spare number.
      posix_spawn_file_actions_adddup2(&actions, lineFd, 100);
      posix_spawn_file_actions_adddup2(&actions, 100, 3);
      posix_spawn_file_actions_addclose(&actions, 100);
    } else {
      posix_spawn_file_actions_adddup2(&actions, lineFd, 3);
    }
  }
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, cmd.argv[0], &actions, nullptr, cmd.argv.data(), cmd.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

NodeDir::NodeDir(int nodes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlith-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  path_ = pattern;
  ok_ = true;
  for (int n = 1; n <= nodes && ok_; ++n) {
    std::string command = NodeTool();
    command.insert(command.begin(), '\'');
    command += "' create '";
    command += path_;
    command += "' ";
    command += std::to_string(n);
    command += " LocalOnly=0 ConnectBaud=115200";
    ok_ = RunQuiet(command) == 0;
  }
  if (ok_) WriteFreshWall();
}

NodeDir::~NodeDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void NodeDir::WriteFreshWall() const {
  std::ofstream out(WallPath(), std::ios::binary | std::ios::trunc);
  for (int i = 1; i <= 10; ++i) out << "old line " << i << "\r\n";
}

bool SpawnDoor(const NodeDir& dir, int node, int lineFd, const std::string& comOptions,
               DoorProcess& door) {
  return SpawnDoorUnder({}, dir, node, lineFd, comOptions, door);
}

bool SpawnDoorUnder(const std::vector<std::string>& wrapper, const NodeDir& dir, int node, int lineFd,
                    const std::string& comOptions, DoorProcess& door) {
  Command cmd;
  cmd.args = wrapper;
  cmd.args.push_back(DoorBinary());
  cmd.args.push_back(std::to_string(node));
  cmd.env = {"SYSTEM=" + dir.path() + "/", "VORLITH_SCREEN=none",
             "VORLITH_COM1=fd:3" + comOptions, "PATH=/usr/bin:/bin"};
  door.spawned = Clock::now();
  door.pid = Spawn(cmd, lineFd, dir.path());
  return door.pid > 0;
}

pid_t SpawnSelf(const std::string& mode, int lineFd) {
  Command cmd;
  cmd.args = {SelfBinary(), mode};
  cmd.env = {"PATH=/usr/bin:/bin"};
  return Spawn(cmd, lineFd, "");
}

bool UnixPair(int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0; }

bool TcpLoopbackPair(int fds[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  int client = -1, server = -1;
  if (ok) {
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ok = client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  if (ok) {
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ok = server >= 0;
  }
  close(listener);
  if (!ok) {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    return false;
  }
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fds[0] = client;
  fds[1] = server;
  return true;
}

bool ReadSome(int fd, std::string& got, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, timeoutMs);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  char buf[65536];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  got.append(buf, static_cast<size_t>(n));
  return true;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool PromptComplete(const std::string& got) { return visit::InputBoxShown(got); }

namespace {

void AddTask(const std::string& taskDir, ProcSample& s) {
  std::ifstream sched(taskDir + "/schedstat");
  uint64_t onCpu = 0;
  if (!(sched >> onCpu)) {
    s.ok = false;
    return;
  }
  s.cpuNanos += onCpu;
  std::ifstream status(taskDir + "/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream in(line);
    std::string key;
    uint64_t value = 0;
    in >> key >> value;
    if (key == "voluntary_ctxt_switches:") s.voluntarySwitches += value;
    if (key == "nonvoluntary_ctxt_switches:") s.involuntarySwitches += value;
  }
}

}  // namespace

ProcSample SampleProcess(pid_t pid) {
  ProcSample s;
  s.ok = true;
  const std::string base = "/proc/" + std::to_string(pid);
  DIR* tasks = opendir((base + "/task").c_str());
  if (!tasks) return ProcSample{};
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    AddTask(base + "/task/" + e->d_name, s);
  }
  closedir(tasks);
  std::ifstream status(base + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) s.hwmKb = std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return s;
}

int WaitChild(pid_t pid, int timeoutMs, long* maxRssKb, double* cpuMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (maxRssKb) *maxRssKb = usage.ru_maxrss;
  if (cpuMs) {
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    *cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 50.0); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  if (rank < 1) rank = 1;
  return v[rank - 1];
}

}  // namespace bench
