// Start-up and one whole visit of a caller on an inherited socket (fd:3, raw):
// exec to the caller's first byte, exec to the door's end after the title, the
// wall, a typed line and CR; and the peak resident memory of such a visit.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kRuns = 40;
// A visit is timed less often: each one waits for the caller's typing to echo.
constexpr int kVisitEvery = 3;

// Exec to the first byte on the caller's end; -1 on a failure.
double FirstByteMicros(const NodeDir& dir, bool door, long* maxRssKb) {
  int fds[2];
  if (!UnixPair(fds)) return -1;
  const auto t0 = Clock::now();
  pid_t pid;
  if (door) {
    DoorProcess p;
    pid = SpawnDoor(dir, 1, fds[1], "", p) ? p.pid : -1;
  } else {
    pid = SpawnSelf("--first-byte-reference", fds[1]);
  }
  close(fds[1]);
  std::string got;
  const bool ok = pid > 0 && ReadSome(fds[0], got, 5000);
  const auto t1 = Clock::now();
  close(fds[0]);  // the caller hangs up: the door ends on the carrier drop
  if (pid > 0) WaitChild(pid, 10000, maxRssKb);
  return ok ? MicrosBetween(t0, t1) : -1;
}

struct Visit {
  bool ok = false;
  double micros = 0;
  long maxRssKb = 0;
  int exitCode = -1;
};

// exec, title, wall, the input box; a line and CR; the door ends.
Visit ScriptedVisit(const NodeDir& dir, int n) {
  Visit v;
  int fds[2];
  if (!UnixPair(fds)) return v;
  DoorProcess door;
  const bool spawned = SpawnDoor(dir, 1, fds[1], "", door);
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return v;
  }
  std::string got;
  bool ok = ReadUntil(fds[0], got, 10000, PromptComplete);
  ok = ok && SendAll(fds[0], "visit " + std::to_string(n) + " was here\r");
  // The door's end closes its copy of the socket: end of file here.
  ok = ok && !ReadUntil(fds[0], got, 10000, [](const std::string&) { return false; });
  const auto end = Clock::now();
  close(fds[0]);
  v.exitCode = WaitChild(door.pid, 10000, &v.maxRssKb);
  v.ok = ok && v.exitCode == 0;
  v.micros = MicrosBetween(door.spawned, end);
  return v;
}

}  // namespace

void MeasureStartup(std::vector<Figure>& out) {
  std::fprintf(stderr, "start-up: %d runs of each ...\n", kRuns);
  NodeDir dir(1);
  if (!dir.ok()) {
    out.push_back({"start-up", "node set-up failed", "", "", "missed"});
    return;
  }
  std::vector<double> door, ref, visit;
  long rssDoor = 0, rssRef = 0;
  int failures = 0;
  for (int i = 0; i < kRuns; ++i) {
    long ignored = 0, refRss = 0;
    const double d = FirstByteMicros(dir, true, &ignored);
    const double r = FirstByteMicros(dir, false, &refRss);
    rssRef = std::max(rssRef, refRss);
    if (d < 0 || r < 0) ++failures;
    if (d >= 0) door.push_back(d);
    if (r >= 0) ref.push_back(r);
    if (i % kVisitEvery != 0) continue;
    dir.WriteFreshWall();
    const Visit v = ScriptedVisit(dir, i);
    if (!v.ok) {
      ++failures;
      continue;
    }
    visit.push_back(v.micros);
    rssDoor = std::max(rssDoor, v.maxRssKb);
  }
  const double startMs = Median(door) / 1000.0;
  const double visitMs = Median(visit) / 1000.0;
  out.push_back({"start-up: exec to first byte (median of " + std::to_string(door.size()) + ")",
                 Fixed(startMs, 2) + " ms",
                 "exec of a minimal C++ process: " + Fixed(Median(ref) / 1000.0, 2) + " ms",
                 "< 2 ms", Verdict(!door.empty() && startMs < 2.0)});
  out.push_back({"start-up: exec to first byte, 90th percentile",
                 Fixed(Percentile(door, 90) / 1000.0, 2) + " ms",
                 Fixed(Percentile(ref, 90) / 1000.0, 2) + " ms", "-", "-"});
  out.push_back({"whole scripted visit (median of " + std::to_string(visit.size()) + ")",
                 Fixed(visitMs, 2) + " ms", "max " + Fixed(Percentile(visit, 100) / 1000.0, 2) + " ms",
                 "< 20 ms", Verdict(!visit.empty() && visitMs < 20.0)});
  out.push_back({"peak resident memory of one node (visit)", Fixed(rssDoor / 1024.0, 2) + " MB",
                 "minimal C++ process: " + Fixed(rssRef / 1024.0, 2) + " MB", "< 4 MB", Verdict(rssDoor > 0 && rssDoor < 4 * 1024)});
  if (failures) {
    out.push_back({"start-up runs that failed", std::to_string(failures), "", "0", "missed"});
  }
}

int RunFirstByteReference() {
  const char byte = '\x1b';
  return write(3, &byte, 1) == 1 ? 0 : 1;
}

}  // namespace bench
