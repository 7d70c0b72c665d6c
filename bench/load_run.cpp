// A load run: 100 doors at once, each on its own node and socket, each caller
// typing a distinct line. Every door must end with exit code 0 and the shared
// wall must be a valid ten-line file holding lines the callers typed.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kNodes = 100;
constexpr int kBoundMs = 60000;

struct Caller {
  DoorProcess door;
  int fd = -1;
  std::string got;
  bool typed = false;
  bool ended = false;
  std::string line;
};

// The wall holds exactly ten CR LF lines, each one a caller typed, none twice.
std::string CheckWall(const std::string& path, const std::set<std::string>& typed) {
  std::ifstream in(path, std::ios::binary);
  const std::string wall((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> seen;
  size_t at = 0;
  int lines = 0;
  while (at < wall.size()) {
    const size_t end = wall.find("\r\n", at);
    if (end == std::string::npos) return "a line without CR LF";
    const std::string line = wall.substr(at, end - at);
    if (!typed.count(line)) return "line " + std::to_string(lines + 1) + " is not a caller's";
    if (!seen.insert(line).second) return "line " + std::to_string(lines + 1) + " twice";
    ++lines;
    at = end + 2;
  }
  if (lines != 10) return std::to_string(lines) + " lines";
  return "";
}

}  // namespace

void MeasureLoad(std::vector<Figure>& out) {
  std::fprintf(stderr, "load: %d doors at once ...\n", kNodes);
  NodeDir dir(kNodes);
  if (!dir.ok()) {
    out.push_back({"load run", "node set-up failed", "", "", "missed"});
    return;
  }
  std::vector<Caller> callers(kNodes);
  std::set<std::string> typed;
  const auto t0 = Clock::now();
  int spawnFailures = 0;
  for (int i = 0; i < kNodes; ++i) {
    Caller& c = callers[i];
    c.line = "caller " + std::to_string(i + 1) + " was here";
    typed.insert(c.line);
    int fds[2];
    if (!UnixPair(fds)) {
      ++spawnFailures;
      c.ended = true;
      continue;
    }
    if (!SpawnDoor(dir, i + 1, fds[1], "", c.door)) {
      ++spawnFailures;
      c.ended = true;
      close(fds[0]);
    } else {
      c.fd = fds[0];
    }
    close(fds[1]);
  }

  // One loop serves every caller: read until the input box, type, read to the end.
  const auto deadline = t0 + std::chrono::milliseconds(kBoundMs);
  int open = 0;
  for (const Caller& c : callers) open += c.ended ? 0 : 1;
  while (open > 0 && Clock::now() < deadline) {
    std::vector<pollfd> fds;
    std::vector<Caller*> who;
    for (Caller& c : callers) {
      if (c.ended) continue;
      fds.push_back({c.fd, POLLIN, 0});
      who.push_back(&c);
    }
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t k = 0; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      Caller& c = *who[k];
      if (!ReadSome(c.fd, c.got, 0)) {
        c.ended = true;  // end of file: the door has gone
        --open;
        continue;
      }
      if (!c.typed && PromptComplete(c.got)) {
        c.typed = true;
        SendAll(c.fd, c.line + "\r");
      }
    }
  }
  int exitZero = 0, notTyped = 0;
  for (Caller& c : callers) {
    if (c.door.pid > 0 && WaitChild(c.door.pid, c.ended ? 10000 : 1) == 0) ++exitZero;
    if (!c.typed) ++notTyped;
    if (c.fd >= 0) close(c.fd);
  }
  const double seconds = SecondsSince(t0);
  const std::string wallFault = CheckWall(dir.WallPath(), typed);
  const bool ok = exitZero == kNodes && notTyped == 0 && spawnFailures == 0 && wallFault.empty();
  out.push_back({"load: " + std::to_string(kNodes) + " nodes at once, exit code 0",
                 std::to_string(exitZero) + " of " + std::to_string(kNodes) + " in " +
                     Fixed(seconds, 2) + " s",
                 notTyped ? std::to_string(notTyped) + " never showed the input box" : "",
                 "all exit 0", Verdict(exitZero == kNodes && notTyped == 0)});
  out.push_back({"load: the wall afterwards", wallFault.empty() ? "10 valid lines" : wallFault,
                 "callers' lines, CR LF, none twice", "valid ten-line file",
                 Verdict(ok)});
}

}  // namespace bench
