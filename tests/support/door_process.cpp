#include "support/door_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "support/tcp_caller_support.h"

namespace testsupport {

namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vorlith-remote-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path.empty()) fs::remove_all(path, ec);
}

std::string DoorBinary() { return VORLITH_BIN_DIR "/vorlith"; }
std::string NodeTool() { return VORLITH_BIN_DIR "/vorlith-node"; }

std::string ShellQuote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string RunShell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool CreateRemoteNode(const std::string& dir, const std::vector<std::string>& fields,
                      std::string& error, int node) {
  std::string command = ShellQuote(NodeTool()) + " create " + ShellQuote(dir) + " " +
                        std::to_string(node) + " LocalOnly=0 ConnectBaud=38400";
  for (const std::string& f : fields) command += " " + ShellQuote(f);
  command += " 2>&1; echo \"exit=$?\"";
  std::string out = RunShell(command);
  if (out.find("exit=0") != std::string::npos) return true;
  error = out;
  return false;
}

std::map<std::string, std::string> ShowRecord(const std::string& path) {
  std::map<std::string, std::string> fields;
  std::istringstream in(RunShell(ShellQuote(NodeTool()) + " show " + ShellQuote(path) + " 2>/dev/null"));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// ---- DoorProcess ----

DoorProcess::~DoorProcess() {
  Kill();
  if (stderrFd_ >= 0) close(stderrFd_);
}

bool DoorProcess::Start(const std::string& program, const Options& options, std::string& error) {
  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls run.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = options.env;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  const std::optional<uint64_t> fileSizeLimit = options.fileSizeLimit;
  const std::optional<uid_t> user = options.user;
  const bool newSession = options.newSession || options.controllingTerminal >= 0;
  const int controllingTerminal = options.controllingTerminal;
  std::vector<std::pair<int, int>> fds = options.fds;
  fds.push_back({2, errPipe[1]});

  pid_t pid = fork();
  if (pid < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    close(errPipe[0]);
    close(errPipe[1]);
    return false;
  }
  if (pid == 0) {
    if (newSession && setsid() < 0) _exit(126);
    if (controllingTerminal >= 0 && ioctl(controllingTerminal, TIOCSCTTY, 0) != 0) _exit(126);
    // Move every source out of the way of the targets first, so that one
    // mapping never overwrites the source of another.
    for (auto& [target, source] : fds) {
      if (source < 0) source = open("/dev/null", O_RDWR | O_CLOEXEC);
      source = fcntl(source, F_DUPFD_CLOEXEC, 100);
    }
    // Nothing else of the test's reaches the door (a BBS hands over only
    // what it means to): a descriptor left open by whatever ran the tests
    // would stand for one the door is told is closed.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    for (auto& [target, source] : fds) dup2(source, target);  // the copy has no close-on-exec
    if (cwd != nullptr && chdir(cwd) != 0) _exit(126);
    if (fileSizeLimit) {
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (user && (setgroups(0, nullptr) != 0 || setgid(*user) != 0 || setuid(*user) != 0)) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(errPipe[1]);
  stderrFd_ = errPipe[0];
  fcntl(stderrFd_, F_SETFL, O_NONBLOCK);
  pid_ = pid;
  return true;
}

void DoorProcess::DrainStderr() {
  if (stderrFd_ < 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = read(stderrFd_, buf, sizeof buf);
    if (n > 0) stderr_.append(buf, static_cast<size_t>(n));
    else break;
  }
}

const std::string& DoorProcess::Stderr() {
  DrainStderr();
  return stderr_;
}

bool DoorProcess::WaitForStderr(std::string_view needle, std::chrono::milliseconds bound) {
  return WaitUntil([&] { return Stderr().find(needle) != std::string::npos; }, bound);
}

bool DoorProcess::Exited() {
  if (status_) return true;
  if (pid_ < 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    DrainStderr();
  }
  return status_.has_value();
}

std::optional<int> DoorProcess::WaitExit(std::chrono::milliseconds bound) {
  WaitUntil([&] { return Exited(); }, bound);
  return status_;
}

bool DoorProcess::Signal(int signo) { return pid_ > 0 && !Exited() && kill(pid_, signo) == 0; }

bool DoorProcess::SignalGroup(int signo) {
  return pid_ > 0 && !Exited() && getpgid(pid_) == pid_ && kill(-pid_, signo) == 0;
}

void DoorProcess::Kill() {
  if (pid_ < 0 || Exited()) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  status_ = 128 + SIGKILL;
}

int ListeningPort(const std::string& stderrText) {
  const std::string marker = "vorlith: waiting for a caller on ";
  size_t at = stderrText.find(marker);
  if (at == std::string::npos) return 0;
  size_t eol = stderrText.find('\n', at);
  if (eol == std::string::npos) return 0;
  std::string address = stderrText.substr(at + marker.size(), eol - at - marker.size());
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return 0;
  return std::atoi(address.c_str() + colon + 1);
}

// ---- Caller ----

Caller::~Caller() { HangUp(); }

bool Caller::Connect(int port, bool telnet) {
  const int fd = testsupport::ConnectTo(port);
  if (fd < 0) return false;
  Adopt(fd, telnet);
  return true;
}

void Caller::Adopt(int fd, bool telnet) {
  HangUp();
  fd_ = fd;
  telnet_ = telnet;
  closed_ = false;
  struct stat st {};
  isSocket_ = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
  if (!isSocket_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool Caller::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    ssize_t n = isSocket_ ? send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                          : write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Caller::Type(std::string_view text) {
  if (!telnet_) return SendRaw(text);
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (static_cast<unsigned char>(c) == kIac) doubled += c;
  }
  return SendRaw(doubled);
}

void Caller::Pump(std::chrono::milliseconds wait) {
  if (fd_ < 0 || closed_) return;
  pollfd p{fd_, POLLIN, 0};
  int timeout = static_cast<int>(wait.count());
  while (poll(&p, 1, timeout) > 0) {
    char buf[4096];
    ssize_t n = isSocket_ ? recv(fd_, buf, sizeof buf, MSG_DONTWAIT) : read(fd_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(buf, static_cast<size_t>(n));
      Parse(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      closed_ = true;
      return;
    }
    timeout = 0;
  }
}

bool Caller::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    Pump(std::chrono::milliseconds(20));
    if (done()) return true;
    if (closed_) break;
  }
  Pump(std::chrono::milliseconds(0));
  return done();
}

bool Caller::WaitForScreen(std::string_view text, std::chrono::milliseconds bound) {
  return WaitFor([&] { return screen_.FindRow(text) >= 0; }, bound);
}

bool Caller::Received(unsigned char verb, unsigned char option) const {
  for (const Command& c : commands_)
    if (c.verb == verb && c.option == option) return true;
  return false;
}

bool Caller::WaitForCommand(unsigned char verb, unsigned char option, std::chrono::milliseconds bound) {
  return WaitFor([&] { return Received(verb, option); }, bound);
}

void Caller::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void Caller::Parse(const char* bytes, size_t n) {
  std::string data;
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (!telnet_) {
      data += static_cast<char>(b);
      continue;
    }
    switch (state_) {
      case State::Data:
        if (b == kIac) state_ = State::Iac;
        else data += static_cast<char>(b);
        break;
      case State::Iac:
        if (b == kIac) {
          data += static_cast<char>(b);
          state_ = State::Data;
        } else if (b >= kWill) {
          pendingVerb_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          pendingVerb_ = b;
          state_ = State::Option;
        } else {
          commands_.push_back({b, 0});
          state_ = State::Data;
        }
        break;
      case State::Option:
        commands_.push_back({pendingVerb_, b});
        state_ = pendingVerb_ == kSb ? State::Sub : State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = b == kSe ? State::Data : State::Sub;
        break;
    }
  }
  data_ += data;
  screen_.Feed(data);
  const std::string replies = screen_.TakeReplies();
  if (answersQueries_ && !replies.empty()) SendRaw(replies);
}

void Caller::SetTerminal(bool utf8, bool answersQueries) {
  screen_.SetUtf8(utf8);
  answersQueries_ = answersQueries;
}

bool SocketPair(int& doorEnd, int& callerEnd) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
  doorEnd = sv[0];
  callerEnd = sv[1];
  return true;
}

// ---- RemoteVisit ----

bool RemoteVisit::MakeNode(const std::vector<std::string>& fields) {
  if (dir.path.empty()) {
    error = "no scratch directory";
    return false;
  }
  return CreateRemoteNode(dir.path, fields, error);
}

std::vector<std::string> RemoteVisit::Environment(const std::string& com1,
                                                  const std::vector<std::string>& env) const {
  std::vector<std::string> all{"SYSTEM=" + dir.path + "/", "VORLITH_COM1=" + com1,
                               "VORLITH_SCREEN=none", "PATH=/usr/bin:/bin"};
  if (const char* options = getenv("ASAN_OPTIONS")) all.push_back(std::string("ASAN_OPTIONS=") + options);
  for (const std::string& setting : env) {
    const size_t eq = setting.find('=');
    const std::string name = (eq == std::string::npos ? setting : setting.substr(0, eq)) + "=";
    std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
    if (eq != std::string::npos) all.push_back(setting);
  }
  return all;
}

bool RemoteVisit::Start(Line line, const std::string& options, const std::vector<std::string>& env) {
  DoorProcess::Options spawn;
  spawn.cwd = dir.path;
  if (line == Line::TcpListen) {
    spawn.env = Environment("tcp-listen:127.0.0.1:0" + options, env);
    spawn.fds = {{0, -1}, {1, -1}};
    if (!door.Start(DoorBinary(), spawn, error)) return false;
    if (!door.WaitForStderr("waiting for a caller on")) {
      error = "the door did not report its address; stderr: " + door.Stderr();
      return false;
    }
    int port = ListeningPort(door.Stderr());
    if (port <= 0 || !caller.Connect(port, options.find("raw") == std::string::npos)) {
      error = "cannot connect to the door; stderr: " + door.Stderr();
      return false;
    }
    return true;
  }
  if (line == Line::TcpConnect) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (listener >= 0) close(listener);
      error = "the test BBS cannot listen";
      return false;
    }
    spawn.env = Environment("tcp-connect:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + options, env);
    spawn.fds = {{0, -1}, {1, -1}};
    const bool started = door.Start(DoorBinary(), spawn, error);
    pollfd p{listener, POLLIN, 0};
    const int joined = started && poll(&p, 1, static_cast<int>(kPatience.count())) > 0
                           ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                           : -1;
    close(listener);
    if (joined < 0) {
      if (started) error = "the door did not call; stderr: " + door.Stderr();
      return false;
    }
    caller.Adopt(joined, options.find("telnet") != std::string::npos);
    return true;
  }
  if (line == Line::SerialPty) {
    int master = -1;
    char name[128] = {};
    if (openpty(&master, &ptySlave_, name, nullptr, nullptr) != 0) {
      error = "openpty failed";
      return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(ptySlave_, F_SETFD, FD_CLOEXEC);
    spawn.env = Environment(name + options, env);
    spawn.fds = {{0, -1}, {1, -1}};
    caller.Adopt(master, false);
    return door.Start(DoorBinary(), spawn, error);
  }
  if (line == Line::PtyStdio || line == Line::SessionPty) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      error = "openpty failed";
      return false;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    std::vector<std::string> withTerm{"TERM=xterm"};
    withTerm.insert(withTerm.end(), env.begin(), env.end());
    spawn.env = Environment("stdio" + options, withTerm);
    spawn.fds = {{0, slave}, {1, slave}};
    spawn.newSession = true;
    if (line == Line::PtyStdio) spawn.controllingTerminal = slave;
    const bool started = door.Start(DoorBinary(), spawn, error);
    close(slave);  // the door's side only: closing the master hangs it up
    caller.Adopt(master, options.find("telnet") != std::string::npos);
    return started;
  }
  int doorEnd = -1, callerEnd = -1;
  if (!SocketPair(doorEnd, callerEnd)) {
    error = "socketpair failed";
    return false;
  }
  constexpr int kInheritedFd = 5;
  if (line == Line::Fd) {
    spawn.env = Environment("fd:" + std::to_string(kInheritedFd) + options, env);
    spawn.fds = {{0, -1}, {1, -1}, {kInheritedFd, doorEnd}};
  } else {
    spawn.env = Environment("stdio" + options, env);
    spawn.fds = {{0, doorEnd}, {1, doorEnd}};
  }
  bool started = door.Start(DoorBinary(), spawn, error);
  close(doorEnd);  // the door holds its own copy; the caller's hang-up must reach it
  caller.Adopt(callerEnd, options.find("telnet") != std::string::npos);
  return started;
}

RemoteVisit::~RemoteVisit() {
  caller.HangUp();
  if (ptySlave_ >= 0) close(ptySlave_);
}

bool InputBoxDrawn(const VtermScreen& screen) {
  // The box is complete when the field's right end stands on the row above the
  // caller's cursor and the cursor has gone back to the first column.
  if (screen.FindRow(kInputPrompt) < 0 || screen.CursorCol() != 0) return false;
  const std::string field = screen.RowText(screen.CursorRow() - 1);
  return field.size() >= 5 && field.compare(field.size() - 5, 5, "/___/") == 0;
}

bool RemoteVisit::WaitForInputBox() {
  if (caller.WaitFor([&] { return InputBoxDrawn(caller.Screen()); })) return true;
  error = "no input box; the caller's screen:\n" + caller.Screen().Text() + "stderr: " + door.Stderr();
  return false;
}

// ---- TmuxSession ----

TmuxSession::TmuxSession() {
  static std::atomic<int> serial{0};
  server_ = "vorlith-remote-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

TmuxSession::~TmuxSession() {
  if (started_) RunShell(Tmux("kill-server") + " 2>/dev/null");
}

bool TmuxSession::Available() { return system("command -v tmux >/dev/null 2>&1") == 0; }

std::string TmuxSession::Tmux(const std::string& args) const {
  return "tmux -L " + ShellQuote(server_) + " " + args;
}

bool TmuxSession::Start(const std::string& shellCommand) {
  // remain-on-exit is set before the program starts, so a door that ends at
  // once still leaves its last picture in the pane.
  std::string command = Tmux("-f /dev/null start-server \\; set-option -g remain-on-exit on \\; "
                             "new-session -d -x 80 -y 25 " + ShellQuote(shellCommand)) +
                        " >/dev/null 2>&1";
  started_ = system(command.c_str()) == 0;
  return started_;
}

std::string TmuxSession::Capture() { return RunShell(Tmux("capture-pane -p -t 0") + " 2>/dev/null"); }

void TmuxSession::CaptureInto(VtermScreen& screen) {
  std::string picture = RunShell(Tmux("capture-pane -p -e -t 0") + " 2>/dev/null");
  while (!picture.empty() && picture.back() == '\n') picture.pop_back();
  std::string fed = "\x1b[H";
  for (char c : picture) fed += c == '\n' ? std::string("\x1b[0m\r\n") : std::string(1, c);
  screen.Feed(fed);
}

bool TmuxSession::WaitForScreen(std::string_view text, std::chrono::milliseconds bound) {
  return WaitUntil([&] { return Capture().find(text) != std::string::npos; }, bound);
}

void TmuxSession::SendKeys(const std::string& keyNames) {
  RunShell(Tmux("send-keys -t 0 " + keyNames));
}

void TmuxSession::SendText(const std::string& literal) {
  RunShell(Tmux("send-keys -t 0 -l " + ShellQuote(literal)));
}

bool TmuxSession::PaneDead() {
  return RunShell(Tmux("list-panes -t 0 -F '#{pane_dead}'") + " 2>/dev/null").find('1') !=
         std::string::npos;
}

}  // namespace testsupport
