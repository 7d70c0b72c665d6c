// Running build/vorlith as a process for a remote caller: a scratch node on
// disk, the door spawned with its own environment, working directory and
// inherited descriptors, the caller's end of the connection (with a small
// telnet client), and the door inside a private tmux server when the sysop's
// screen is wanted. Every wait is a poll with a generous bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/host_files.h"
#include "support/vterm_screen.h"

namespace testsupport {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kPatience = 20s;

// Polls `done` every few milliseconds until it holds or `bound` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kPatience);

// A fresh directory under the temp directory, removed with everything in it.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

std::string DoorBinary();
std::string NodeTool();

// `vorlith-node create DIR 1 LocalOnly=0 ConnectBaud=38400 <fields>`; false with
// the tool's output in `error` when it refuses.
bool CreateRemoteNode(const std::string& dir, const std::vector<std::string>& fields,
                      std::string& error, int node = 1);
// `vorlith-node show FILE` as a map of Field -> Value; empty when it fails.
std::map<std::string, std::string> ShowRecord(const std::string& path);

// The door (or any program) as a child process. Standard error is a pipe that
// the test reads; the child is killed when this object goes.
class DoorProcess {
 public:
  struct Options {
    std::vector<std::string> args{"1"};
    std::vector<std::string> env;  // NAME=VALUE, the whole environment
    std::string cwd;
    // (descriptor in the child, descriptor of this process): dup2'd across exec
    // with close-on-exec cleared; -1 as the second closes nothing and maps /dev/null.
    std::vector<std::pair<int, int>> fds;
    // RLIMIT_FSIZE for the child (bytes), as `ulimit -f` sets it.
    std::optional<uint64_t> fileSizeLimit;
    // User and group the child runs as (a test run by root trying what
    // another user may do); unset keeps this process's.
    std::optional<uid_t> user;
    // The child starts a session of its own (setsid), as a BBS's door on a
    // pseudo-terminal does; with `controllingTerminal` (a descriptor of this
    // process, a terminal) that terminal becomes its controlling one, as
    // forkpty makes it.
    bool newSession = false;
    int controllingTerminal = -1;
  };

  DoorProcess() = default;
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  bool Start(const std::string& program, const Options& options, std::string& error);
  // Everything the child wrote on standard error so far.
  const std::string& Stderr();
  bool WaitForStderr(std::string_view needle, std::chrono::milliseconds bound = kPatience);
  // Exit code (128 + signal for a signal), or nothing if still running at the bound.
  std::optional<int> WaitExit(std::chrono::milliseconds bound = kPatience);
  bool Exited();
  // Sends `signo` to the child while it runs; to its process group (one it
  // leads: started with newSession).
  bool Signal(int signo);
  bool SignalGroup(int signo);
  void Kill();

 private:
  void DrainStderr();
  pid_t pid_ = -1;
  int stderrFd_ = -1;
  std::optional<int> status_;
  std::string stderr_;
};

// The TCP port from the door's "waiting for a caller on ADDR:PORT" line, or 0.
int ListeningPort(const std::string& stderrText);

// The caller's end of the connection. With telnet on, incoming commands are
// parsed out (IAC IAC is one 255 data byte) and the data goes to the caller's
// terminal; outgoing typing doubles 255 as a telnet client does.
class Caller {
 public:
  struct Command {
    unsigned char verb;    // WILL, WONT, DO, DONT, SB or another command byte
    unsigned char option;  // 0 for commands without an option
  };
  static constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                 kSb = 250, kSe = 240, kNop = 241;
  static constexpr unsigned char kOptBinary = 0, kOptEcho = 1, kOptSga = 3, kOptNaws = 31;

  Caller() = default;
  Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet) {}
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  bool Connect(int port, bool telnet);
  void Adopt(int fd, bool telnet);
  // The caller's terminal: UTF-8 or 8-bit, and whether it answers the door's
  // queries (where its cursor is) as a real terminal does. Default: 8-bit,
  // silent.
  void SetTerminal(bool utf8, bool answersQueries);
  int Fd() const { return fd_; }

  // Bytes exactly as given (telnet commands included).
  bool SendRaw(std::string_view bytes);
  // Text typed by the caller: with telnet a 255 byte goes out doubled.
  bool Type(std::string_view text);
  // Reads what has arrived, waiting at most `wait` for the first byte.
  void Pump(std::chrono::milliseconds wait = std::chrono::milliseconds(20));
  // Pumps until `done` holds (true) or the bound passes (false).
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = kPatience);
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds bound = kPatience);
  bool WaitForCommand(unsigned char verb, unsigned char option,
                      std::chrono::milliseconds bound = kPatience);
  // The door closed its end.
  bool Closed() const { return closed_; }
  void HangUp();

  const std::string& Raw() const { return raw_; }    // every byte received
  const std::string& Data() const { return data_; }  // telnet commands taken out
  const std::vector<Command>& Commands() const { return commands_; }
  bool Received(unsigned char verb, unsigned char option) const;
  VtermScreen& Screen() { return screen_; }

 private:
  void Parse(const char* bytes, size_t n);
  enum class State { Data, Iac, Option, Sub, SubIac } state_ = State::Data;
  unsigned char pendingVerb_ = 0;
  int fd_ = -1;
  bool telnet_ = false;
  bool closed_ = false;
  bool isSocket_ = true;  // else a pty's master: read and write
  bool answersQueries_ = false;
  std::string raw_;
  std::string data_;
  std::vector<Command> commands_;
  VtermScreen screen_;
};

// A connected pair of stream sockets: first for the door, second for the caller.
bool SocketPair(int& doorEnd, int& callerEnd);

// A private tmux server running one 80x25 window; the pane stays after its
// program ends so the last picture can still be read.
class TmuxSession {
 public:
  TmuxSession();
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool Available();
  bool Start(const std::string& shellCommand);
  std::string Capture();
  // The pane's text and colours fed into `screen` (made with utf8 = true).
  void CaptureInto(VtermScreen& screen);
  bool WaitForScreen(std::string_view text, std::chrono::milliseconds bound = kPatience);
  void SendKeys(const std::string& keyNames);  // tmux key names, e.g. F1 Escape Enter
  void SendText(const std::string& literal);
  bool PaneDead();

 private:
  std::string Tmux(const std::string& args) const;
  std::string server_;
  bool started_ = false;
};

// One remote caller's visit: a node in a scratch directory that is also the
// door's working directory (so the wall file is DIR/vorlith.dat), the door and
// the caller's end of its line.
class RemoteVisit {
 public:
  // How the caller's line reaches the door: the door's own port, a port of the
  // test's that the door calls (as a BBS listening for its door), an inherited
  // socket, standard input and output, or a serial device (a pty's slave, its
  // master the caller's modem).
  // PtyStdio and SessionPty: standard input and output on a pseudo-terminal
  // (80x25, TERM=xterm), the caller at its master, as WWIV, Synchronet and
  // ENiGMA start a door: the first the door's controlling terminal (forkpty),
  // the second in a session of its own without one.
  enum class Line { TcpListen, TcpConnect, Fd, Stdio, SerialPty, PtyStdio, SessionPty };

  bool MakeNode(const std::vector<std::string>& fields = {});
  // Starts the door without the sysop's screen and connects the caller. `options`
  // is appended to the VORLITH_COM1 value (",telnet", ",raw" ...); `env` adds
  // NAME=VALUE settings. Telnet is on for tcp-listen unless ",raw" is given, and
  // on for the others only with ",telnet".
  bool Start(Line line, const std::string& options = "", const std::vector<std::string>& env = {});
  // Waits until the input box is on the caller's screen.
  bool WaitForInputBox();

  std::string WallPath() const { return dir.path + "/vorlith.dat"; }
  std::string DropPath() const { return dir.path + "/RODIVO.1"; }
  // The environment for the door: SYSTEM, VORLITH_COM1, VORLITH_SCREEN=none,
  // PATH; a setting in `env` takes the place of one of those, and a bare NAME
  // leaves that one out.
  std::vector<std::string> Environment(const std::string& com1, const std::vector<std::string>& env) const;

  RemoteVisit() = default;
  ~RemoteVisit();
  RemoteVisit(const RemoteVisit&) = delete;
  RemoteVisit& operator=(const RemoteVisit&) = delete;

  ScratchDir dir;
  DoorProcess door;
  Caller caller;
  std::string error;  // why MakeNode or Start failed

 private:
  int ptySlave_ = -1;  // held open for the visit, so the device stays there
};

// The prompt of the input box, a text every visit shows before the line input.
inline constexpr std::string_view kInputPrompt = "pUSH eNTER 2 x-IT";
// The input box is complete on the caller's screen: the line input is next.
bool InputBoxDrawn(const VtermScreen& screen);

std::string ShellQuote(const std::string& s);
std::string RunShell(const std::string& command);

}  // namespace testsupport
