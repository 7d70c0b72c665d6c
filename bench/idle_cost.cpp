// The cost of a door that waits: a connected caller who types nothing while
// the door sits in the line input, for 10 seconds. Beside it, in the same
// window, a process that only sleeps in poll() with the BIOS tick's 55 ms.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "bench_support.h"

namespace bench {
namespace {

constexpr double kWindowSeconds = 10.0;

struct IdleFigures {
  bool ok = false;
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
};

IdleFigures Between(const ProcSample& a, const ProcSample& b, double seconds) {
  IdleFigures f;
  f.ok = a.ok && b.ok;
  f.cpuPercent = static_cast<double>(b.cpuNanos - a.cpuNanos) / 1e9 / seconds * 100.0;
  const uint64_t switches = (b.voluntarySwitches + b.involuntarySwitches) -
                            (a.voluntarySwitches + a.involuntarySwitches);
  f.wakeupsPerSecond = static_cast<double>(switches) / seconds;
  return f;
}

}  // namespace

void MeasureIdle(std::vector<Figure>& out) {
  std::fprintf(stderr, "idle: the door waits %.0f s for a key ...\n", kWindowSeconds);
  NodeDir dir(1);
  int fds[2];
  IdleFigures door, ref;
  if (dir.ok() && UnixPair(fds)) {
    DoorProcess p;
    const bool spawned = SpawnDoor(dir, 1, fds[1], "", p);
    close(fds[1]);
    const pid_t refPid = SpawnSelf("--idle-reference", -1);
    std::string got;
    if (spawned && refPid > 0 && ReadUntil(fds[0], got, 10000, PromptComplete)) {
      // Let the door settle into its wait after the last output.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const ProcSample d0 = SampleProcess(p.pid), r0 = SampleProcess(refPid);
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
      const ProcSample d1 = SampleProcess(p.pid), r1 = SampleProcess(refPid);
      const double seconds = SecondsSince(t0);
      door = Between(d0, d1, seconds);
      ref = Between(r0, r1, seconds);
    }
    close(fds[0]);  // the caller hangs up
    if (spawned) WaitChild(p.pid, 10000);
    if (refPid > 0) {
      kill(refPid, SIGTERM);
      WaitChild(refPid, 5000);
    }
  }
  out.push_back({"idle CPU, door waiting 10 s for a key", Fixed(door.cpuPercent, 4) + " %",
                 "C door kit <= 0.1 %; poll(55 ms) loop " + Fixed(ref.cpuPercent, 4) + " %",
                 "< 0.05 %", Verdict(door.ok && door.cpuPercent < 0.05)});
  out.push_back({"idle wake-ups per second", Fixed(door.wakeupsPerSecond, 1),
                 "C door kit 78; poll(55 ms) loop " + Fixed(ref.wakeupsPerSecond, 1), "<= 20",
                 Verdict(door.ok && door.wakeupsPerSecond <= 20.0)});
}

int RunIdleReference() {
  for (;;) {
    pollfd p{0, 0, 0};  // nothing to watch: only the time-out ends the wait
    poll(&p, 0, 55);
  }
}

}  // namespace bench
