// Echo latency: a caller's byte to its echo, with the door waiting in the line
// input, beside a plain echo server thread on the same kind of connection (TCP
// on the loopback) driven by the same client code in the same run.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kSamples = 2000;
// A door that takes a tick per byte would need minutes for every sample; the
// figures then come from the samples taken in this long.
constexpr double kMaxSeconds = 15.0;

// Sends one printable byte and times its echo; then erases it again so the
// line never fills (the erase and its echo are not timed). `eraseEcho` is what
// the peer sends back for a BS. Returns the samples, empty on a failure.
std::vector<double> TimeEchoes(int fd, size_t eraseEcho) {
  std::vector<double> samples;
  samples.reserve(kSamples);
  const auto start = Clock::now();
  for (int i = 0; i < kSamples && SecondsSince(start) < kMaxSeconds; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    std::string got;
    const auto t0 = Clock::now();
    if (!SendAll(fd, std::string(1, c))) return {};
    if (!ReadUntil(fd, got, 5000, [](const std::string& g) { return !g.empty(); })) return {};
    const auto t1 = Clock::now();
    if (got[0] != c) return {};
    samples.push_back(MicrosBetween(t0, t1));
    got.erase(0, 1);
    if (!SendAll(fd, "\b")) return {};
    if (!ReadUntil(fd, got, 5000, [&](const std::string& g) { return g.size() >= eraseEcho; }))
      return {};
  }
  return samples;
}

void EchoServer(int fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    if (!SendAll(fd, std::string(buf, static_cast<size_t>(n)))) return;
  }
}

}  // namespace

void MeasureEchoLatency(std::vector<Figure>& out) {
  std::fprintf(stderr, "echo latency: %d samples of the door and of a plain echo server ...\n",
               kSamples);
  // Reference first: a thread echoing on a loopback TCP connection.
  std::vector<double> ref;
  {
    int fds[2];
    if (TcpLoopbackPair(fds)) {
      std::thread server(EchoServer, fds[1]);
      ref = TimeEchoes(fds[0], 1);
      shutdown(fds[0], SHUT_RDWR);
      server.join();
      close(fds[0]);
      close(fds[1]);
    }
  }

  std::vector<double> door;
  NodeDir dir(1);
  int fds[2];
  if (dir.ok() && TcpLoopbackPair(fds)) {
    DoorProcess p;
    const bool spawned = SpawnDoor(dir, 1, fds[1], "", p);
    close(fds[1]);
    std::string got;
    if (spawned && ReadUntil(fds[0], got, 10000, PromptComplete)) {
      // BS on a one-character line: BS SP BS, each BS sent as BS SP BS.
      door = TimeEchoes(fds[0], 7);
    }
    close(fds[0]);
    if (spawned) WaitChild(p.pid, 10000);
  }

  const double dMed = Median(door), rMed = Median(ref);
  const bool ok = !door.empty() && !ref.empty();
  const std::string count = door.size() == kSamples
                                ? std::to_string(kSamples) + " samples"
                                : std::to_string(door.size()) + " of " + std::to_string(kSamples) +
                                      " samples, cut at " + Fixed(kMaxSeconds, 0) + " s";
  out.push_back({"echo latency, median (" + count + ")",
                 Fixed(dMed, 1) + " us", "echo server " + Fixed(rMed, 1) + " us",
                 "< 2x reference (" + Fixed(2 * rMed, 1) + " us)", Verdict(ok && dMed < 2 * rMed)});
  out.push_back({"echo latency, 99th percentile", Fixed(Percentile(door, 99), 1) + " us",
                 "echo server " + Fixed(Percentile(ref, 99), 1) + " us", "-", ok ? "-" : "missed"});
}

}  // namespace bench
