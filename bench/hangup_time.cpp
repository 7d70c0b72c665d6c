// A hang-up: the caller types a key at the input box, sees its echo, says
// nothing for a while longer than the carrier's hold after the last byte, and
// hangs up. Timed from the hang-up to the door's exit.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kRuns = 5;
// Longer than the line's carrier hold (1 s past the caller's last byte).
constexpr auto kQuietBeforeHangup = std::chrono::milliseconds(1100);

// Hang-up to exit in ms, or -1 when the visit went wrong.
double HangupToExitMs(const NodeDir& dir) {
  int fds[2];
  if (!UnixPair(fds)) return -1;
  DoorProcess door;
  const bool spawned = SpawnDoor(dir, 1, fds[1], "", door);
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return -1;
  }
  std::string got;
  bool ok = ReadUntil(fds[0], got, 10000, PromptComplete);
  if (ok) {
    SendAll(fds[0], "x");
    const size_t before = got.size();
    ok = ReadUntil(fds[0], got, 5000, [&](const std::string& g) { return g.find('x', before) != std::string::npos; });
  }
  if (ok) std::this_thread::sleep_for(kQuietBeforeHangup);
  const auto t0 = Clock::now();
  close(fds[0]);
  const int code = WaitChild(door.pid, 10000);
  const double ms = MicrosBetween(t0, Clock::now()) / 1000.0;
  return ok && code >= 0 ? ms : -1;
}

}  // namespace

void MeasureHangup(std::vector<Figure>& out) {
  std::fprintf(stderr, "hang-up: %d visits ...\n", kRuns);
  NodeDir dir(1);
  std::vector<double> ms;
  int failed = 0;
  for (int i = 0; i < kRuns && dir.ok(); ++i) {
    const double m = HangupToExitMs(dir);
    if (m < 0) {
      ++failed;
    } else {
      ms.push_back(m);
    }
  }
  const double slowest = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
  out.push_back({"hang-up after 1.1 s without a key, to the door's exit (slowest of " +
                     std::to_string(kRuns) + ")",
                 ms.empty() ? "no visit ended" : Fixed(slowest, 1) + " ms",
                 ms.empty() ? "" : "median " + Fixed(Median(ms), 1) + " ms" +
                                       (failed ? ", " + std::to_string(failed) + " failed" : ""),
                 "<= 20 ms", Verdict(failed == 0 && !ms.empty() && slowest <= 20.0)});
}

}  // namespace bench
