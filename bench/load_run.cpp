// A load run: 100 doors at once, each on its own node and socket, each caller
// typing a distinct line. Every door must end with exit code 0, the shared
// wall must be a valid ten-line file holding lines the callers typed, and the
// slowest door's time from its caller's Enter to its hang-up is set against
// one door's alone (doors storing at once wait for each other's lock).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kNodes = 100;
constexpr int kBoundMs = 60000;
constexpr int kAloneRuns = 7;

struct Caller {
  DoorProcess door;
  int fd = -1;
  std::string got;
  bool typed = false;
  bool ended = false;
  std::string line;
  Clock::time_point enter;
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

// Runs `count` doors on nodes 1..count at once; each caller types its line at
// the input box. Fills each caller's time from its Enter to the door's hang-up
// (end of file on the socket), in ms. The number of doors that ended with exit
// code 0, that never showed the input box and that could not start, as counts.
struct RunResult {
  int exitZero = 0, notTyped = 0, spawnFailures = 0;
  std::vector<double> enterToEndMs;
  std::vector<double> cpuMs;  // each door's CPU time, user and system
  double seconds = 0;
};

RunResult RunDoors(const NodeDir& dir, int count, std::set<std::string>& typed, int round) {
  RunResult r;
  std::vector<Caller> callers(count);
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    Caller& c = callers[i];
    c.line = "caller " + std::to_string(i + 1) + " was here" + (round ? " " + std::to_string(round) : "");
    typed.insert(c.line);
    int fds[2];
    if (!UnixPair(fds)) {
      ++r.spawnFailures;
      c.ended = true;
      continue;
    }
    if (!SpawnDoor(dir, i + 1, fds[1], "", c.door)) {
      ++r.spawnFailures;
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
        if (c.typed) r.enterToEndMs.push_back(MicrosBetween(c.enter, Clock::now()) / 1000.0);
        --open;
        continue;
      }
      if (!c.typed && PromptComplete(c.got)) {
        c.typed = true;
        c.enter = Clock::now();
        SendAll(c.fd, c.line + "\r");
      }
    }
  }
  for (Caller& c : callers) {
    double cpu = 0;
    if (c.door.pid > 0 && WaitChild(c.door.pid, c.ended ? 10000 : 1, nullptr, &cpu) == 0) {
      ++r.exitZero;
      r.cpuMs.push_back(cpu);
    }
    if (!c.typed) ++r.notTyped;
    if (c.fd >= 0) close(c.fd);
  }
  r.seconds = SecondsSince(t0);
  return r;
}

}  // namespace

void MeasureLoad(std::vector<Figure>& out) {
  std::fprintf(stderr, "load: one door alone, then %d doors at once ...\n", kNodes);
  NodeDir dir(kNodes);
  if (!dir.ok()) {
    out.push_back({"load run", "node set-up failed", "", "", "missed"});
    return;
  }
  // One door's time from Enter to hang-up: the median of some doors run alone.
  std::set<std::string> typed;
  std::vector<double> alone, aloneCpu;
  for (int round = 1; round <= kAloneRuns; ++round) {
    const RunResult one = RunDoors(dir, 1, typed, round);
    if (one.exitZero == 1 && one.enterToEndMs.size() == 1) alone.push_back(one.enterToEndMs[0]);
    aloneCpu.insert(aloneCpu.end(), one.cpuMs.begin(), one.cpuMs.end());
  }
  dir.WriteFreshWall();
  typed.clear();
  const RunResult r = RunDoors(dir, kNodes, typed, 0);
  const std::string wallFault = CheckWall(dir.WallPath(), typed);
  const bool ok = r.exitZero == kNodes && r.notTyped == 0 && r.spawnFailures == 0 && wallFault.empty();
  out.push_back({"load: " + std::to_string(kNodes) + " nodes at once, exit code 0",
                 std::to_string(r.exitZero) + " of " + std::to_string(kNodes) + " in " +
                     Fixed(r.seconds, 2) + " s",
                 r.notTyped ? std::to_string(r.notTyped) + " never showed the input box" : "",
                 "all exit 0", Verdict(r.exitZero == kNodes && r.notTyped == 0)});
  out.push_back({"load: the wall afterwards", wallFault.empty() ? "10 valid lines" : wallFault,
                 "callers' lines, CR LF, none twice", "valid ten-line file",
                 Verdict(ok)});
  const double oneMs = alone.empty() ? 0 : Median(alone);
  const double slowest =
      r.enterToEndMs.empty() ? 0 : *std::max_element(r.enterToEndMs.begin(), r.enterToEndMs.end());
  const bool allTimed = static_cast<int>(r.enterToEndMs.size()) == kNodes && oneMs > 0;
  out.push_back({"load: Enter to hang-up, slowest of " + std::to_string(kNodes),
                 Fixed(slowest, 1) + " ms = " + (oneMs > 0 ? Fixed(slowest / oneMs, 0) : "?") + "x",
                 "one door alone " + Fixed(oneMs, 2) + " ms (median of " +
                     std::to_string(alone.size()) + ")",
                 "<= 150x one door", Verdict(allTimed && slowest <= 150 * oneMs)});
  // Waiting for the lock costs a door its retries only, no spinning.
  out.push_back({"load: CPU time of a door, median of " + std::to_string(kNodes) + " at once",
                 r.cpuMs.empty() ? "?" : Fixed(Median(r.cpuMs), 2) + " ms",
                 "one door alone " + (aloneCpu.empty() ? std::string("?") : Fixed(Median(aloneCpu), 2)) +
                     " ms; the slowest of the 100 " +
                     (r.cpuMs.empty() ? std::string("?")
                                      : Fixed(*std::max_element(r.cpuMs.begin(), r.cpuMs.end()), 2)) +
                     " ms",
                 "-", "-"});
}

}  // namespace bench
