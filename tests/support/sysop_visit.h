// One visit with the sysop watching: a node in a scratch directory that is also
// the door's working directory, the door in tmux on the sysop's screen, and a
// remote caller who either connects to the door's tcp-listen port or is handed
// to it as an inherited descriptor by the shell that starts it (the way a BBS
// passes its line on).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/door_process.h"

namespace testsupport {

// A listening socket of the test's own on a free loopback port.
struct Listener {
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // The accepted connection, or -1 when nobody connects within the bound.
  int Accept(std::chrono::milliseconds bound = kPatience);
  int fd = -1;
  int port = 0;
};

struct SysopVisit {
  std::string Path(const std::string& name) const { return dir.path + "/" + name; }
  // The node; `fields` go into its drop file.
  bool MakeNode(std::string& error, const std::vector<std::string>& fields = {});
  // The door in tmux with `settings` (NAME=VALUE) in its environment and the
  // caller on `line` (TcpListen, Fd, or Stdio: the door's standard input and
  // output a socket, its controlling terminal the sysop's); returns once both
  // screens show the input box. For an inherited line the starting shell
  // keeps its own copy of the descriptor until Release().
  void StartDoorAndConnect(RemoteVisit::Line line = RemoteVisit::Line::TcpListen,
                           const std::vector<std::string>& settings = {});
  void Release();
  // The door's exit status, or nothing when it has not ended within the bound.
  std::optional<int> DoorExitCode();
  // Both screens show `text`.
  bool BothShow(const std::string& text);

  ScratchDir dir;
  Listener listener;
  TmuxSession tmux;
  Caller caller;
};

}  // namespace testsupport
