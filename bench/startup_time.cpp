// Start-up and one whole visit of a caller on an inherited socket (fd:3, raw):
// exec to the caller's first byte, exec to the door's end after the title, the
// wall, a typed line and CR; and the peak resident memory of such a visit.
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kRuns = 40;
// A visit is timed less often: each one waits for the caller's typing to echo.
constexpr int kVisitEvery = 3;

// VmHWM of a running process, or 0 once it has ended.
uint64_t PeakKb(pid_t pid) { return SampleProcess(pid).hwmKb; }

// Exec to the first byte on the caller's end; -1 on a failure.
double FirstByteMicros(const NodeDir& dir, bool door) {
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
  if (pid > 0) WaitChild(pid, 10000);
  return ok ? MicrosBetween(t0, t1) : -1;
}

// VmHWM of the minimal C++ process (this binary), read while it waits.
uint64_t ReferencePeakKb() {
  int fds[2];
  if (!UnixPair(fds)) return 0;
  const pid_t pid = SpawnSelf("--peak-reference", fds[1]);
  close(fds[1]);
  std::string got;
  uint64_t kb = 0;
  if (pid > 0 && ReadSome(fds[0], got, 5000)) kb = PeakKb(pid);
  close(fds[0]);
  if (pid > 0) WaitChild(pid, 10000);
  return kb;
}

// Reads the caller's end until the door closes it, reading the door's VmHWM
// every millisecond meanwhile; the peak only grows, so the last reading is the
// nearest to the whole visit's. False when the door did not close in time.
bool ReadToEndWatchingPeak(int fd, pid_t pid, std::string& got, uint64_t& hwmKb) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (const uint64_t kb = PeakKb(pid)) hwmKb = std::max(hwmKb, kb);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return true;
    got.append(buf, static_cast<size_t>(n));
  }
  return false;
}

}  // namespace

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
  v.hwmKb = PeakKb(door.pid);
  ok = ok && SendAll(fds[0], "visit " + std::to_string(n) + " was here\r");
  // The door's end closes its copy of the socket: end of file here.
  ok = ok && ReadToEndWatchingPeak(fds[0], door.pid, got, v.hwmKb);
  const auto end = Clock::now();
  close(fds[0]);
  v.exitCode = WaitChild(door.pid, 10000);
  v.ok = ok && v.exitCode == 0;
  v.micros = MicrosBetween(door.spawned, end);
  return v;
}

void MeasureStartup(std::vector<Figure>& out) {
  std::fprintf(stderr, "start-up: %d runs of each ...\n", kRuns);
  NodeDir dir(1);
  if (!dir.ok()) {
    out.push_back({"start-up", "node set-up failed", "", "", "missed"});
    return;
  }
  std::vector<double> door, ref, visit;
  uint64_t hwmDoor = 0;
  int failures = 0;
  for (int i = 0; i < kRuns; ++i) {
    const double d = FirstByteMicros(dir, true);
    const double r = FirstByteMicros(dir, false);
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
    hwmDoor = std::max(hwmDoor, v.hwmKb);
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
  const uint64_t hwmRef = ReferencePeakKb();
  out.push_back({"peak resident memory of one node (visit, its own VmHWM)",
                 Fixed(static_cast<double>(hwmDoor) / 1024.0, 2) + " MB",
                 "the bench binary as a process: " + Fixed(static_cast<double>(hwmRef) / 1024.0, 2) + " MB",
                 "<= 2 MB", Verdict(hwmDoor > 0 && hwmDoor <= 2 * 1024)});
  if (failures) {
    out.push_back({"start-up runs that failed", std::to_string(failures), "", "0", "missed"});
  }
}

int RunPeakReference() {
  const char byte = '\x1b';
  if (write(3, &byte, 1) != 1) return 1;
  char buf[16];
  while (read(3, buf, sizeof buf) > 0) {
  }
  return 0;
}

int RunFirstByteReference() {
  const char byte = '\x1b';
  return write(3, &byte, 1) == 1 ? 0 : 1;
}

}  // namespace bench
