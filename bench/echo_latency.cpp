// Echo latency: a caller's byte to its echo, with the door waiting in the line
// input, beside a plain echo server on the same kind of connection (TCP on the
// loopback) driven by the same client code in the same run. The server is a
// process of its own, as the door is; an echo thread inside the bench is shown
// too, for what a wake-up within one process costs.
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <thread>

#include "bench_support.h"

namespace bench {
namespace {

constexpr int kSamples = 2000;
// The samples of each peer are taken in rounds, the peers one after the other
// in every round, so that a machine that speeds up or slows down during the run
// weighs on all of them alike.
constexpr int kRounds = 4;
// A door that takes a tick per byte would need minutes for every sample; the
// figures then come from the samples taken in this long.
constexpr double kMaxSeconds = 15.0;
// Keys as a person types them: 1 to 20 ms apart (seeded, the same every run).
// Fewer samples: each peer takes about 10 ms a key. The peers take turns key by
// key: how fast a process wakes from a pause changes from one second to the
// next on a shared machine (other work, CPU power states), and every peer's
// median must see the same seconds.
constexpr int kSpacedSamples = 450;
constexpr double kSpacedMaxSeconds = 40.0;  // a loaded machine oversleeps the gaps
constexpr int kMinGapMicros = 1000, kMaxGapMicros = 20000;
// Back to back, each key is sent as soon as the echo of the one before is in,
// as a caller's keys come in one at a time. The native C door kit measured
// beside the door on this machine echoed them in 11-20 us (pinned to one CPU).
constexpr double kKitBackToBackMicros = 20.0;

// One connection timed: its descriptor, what it echoes for a BS, its samples.
struct Peer {
  int fd = -1;
  size_t eraseEcho = 1;
  bool failed = false;
  std::vector<double> samples;
};

// Sends one printable byte and times its echo; then erases it again so the
// line never fills (the erase and its echo are not timed). A peer that answers
// wrongly or not at all is marked failed and timed no more.
// `gaps`, when given, draws the pause before each key.
void TimeEchoes(Peer& peer, int count, Clock::time_point start, std::mt19937* gaps = nullptr) {
  std::uniform_int_distribution<int> gap(kMinGapMicros, kMaxGapMicros);
  const double limit = gaps != nullptr ? kSpacedMaxSeconds : kMaxSeconds;
  for (int i = 0; i < count && !peer.failed && SecondsSince(start) < limit; ++i) {
    if (gaps != nullptr) std::this_thread::sleep_for(std::chrono::microseconds(gap(*gaps)));
    const char c = static_cast<char>('a' + peer.samples.size() % 26);
    std::string got;
    const auto t0 = Clock::now();
    peer.failed = !SendAll(peer.fd, std::string(1, c)) ||
                  !ReadUntil(peer.fd, got, 5000, [](const std::string& g) { return !g.empty(); });
    const auto t1 = Clock::now();
    if (peer.failed || got[0] != c) {
      peer.failed = true;
      return;
    }
    peer.samples.push_back(MicrosBetween(t0, t1));
    got.erase(0, 1);
    peer.failed = !SendAll(peer.fd, "\b") ||
                  !ReadUntil(peer.fd, got, 5000,
                             [&](const std::string& g) { return g.size() >= peer.eraseEcho; });
  }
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

int RunEchoReference() {
  EchoServer(3);
  return 0;
}

namespace {

struct EchoRun {
  // Each kind's samples over all its processes, and each process's median.
  Peer door, process, thread;
  std::string doorMedians, processMedians;
};

// How many door and server processes take the keys 1-20 ms apart: how fast a
// process wakes from a pause depends on the CPU it sleeps on, and three of each
// kind, wherever the kernel puts them, weigh that alike for both.
constexpr int kSpacedProcessesEach = 3;

// Both ends of a connection to one process: the door or an echo server.
struct Remote {
  Peer peer;
  pid_t pid = -1;
};

// `spaced`: keys 1-20 ms apart, else back to back.
EchoRun RunEchoPeers(bool spaced) {
  const int each = spaced ? kSpacedProcessesEach : 1;
  std::vector<Remote> processes(each), doors(each);
  Peer thread;

  // The reference server processes and the echo thread, each on its own connection.
  for (Remote& r : processes) {
    int fds[2] = {-1, -1};
    if (!TcpLoopbackPair(fds)) continue;
    r.pid = SpawnSelf("--echo-reference", fds[1]);
    close(fds[1]);
    r.peer.fd = fds[0];
  }
  int threadFds[2] = {-1, -1};
  std::thread server;
  if (TcpLoopbackPair(threadFds)) {
    server = std::thread(EchoServer, threadFds[1]);
    thread.fd = threadFds[0];
  }

  // The doors waiting in their line input, one node each.
  NodeDir dir(each);
  for (int i = 0; i < each && dir.ok(); ++i) {
    Remote& r = doors[i];
    r.peer.eraseEcho = 7;  // BS on a one-character line: BS SP BS, each BS sent as BS SP BS
    int fds[2] = {-1, -1};
    if (!TcpLoopbackPair(fds)) continue;
    DoorProcess p;
    const bool spawned = SpawnDoor(dir, i + 1, fds[1], "", p);
    close(fds[1]);
    if (spawned) r.pid = p.pid;
    std::string got;
    if (spawned && ReadUntil(fds[0], got, 10000, PromptComplete)) {
      r.peer.fd = fds[0];
    } else {
      close(fds[0]);
      r.peer.failed = true;
    }
  }

  // Key by key (or in rounds, back to back), a server and a door in turn.
  std::vector<Peer*> order;
  for (int i = 0; i < each; ++i) {
    order.push_back(&processes[i].peer);
    order.push_back(&doors[i].peer);
  }
  order.push_back(&thread);
  const auto start = Clock::now();
  std::mt19937 gaps(13);
  const int samples = spaced ? kSpacedSamples : kSamples;
  // Spaced, a key to each process in every round.
  const int rounds = spaced ? kSpacedSamples / each : kRounds;
  for (int round = 0; round < rounds; ++round) {
    for (Peer* peer : order) {
      // Each kind takes `samples` keys in all, spread over its processes.
      const int count = samples / rounds / each;
      if (peer->fd >= 0) TimeEchoes(*peer, count, start, spaced ? &gaps : nullptr);
    }
  }

  EchoRun run;
  const auto gather = [](std::vector<Remote>& remotes, Peer& into, std::string& medians) {
    for (Remote& r : remotes) {
      if (!r.peer.samples.empty()) {
        if (!medians.empty()) medians += ", ";
        medians += Fixed(Median(r.peer.samples), 1);
      }
      into.failed = into.failed || r.peer.failed || r.peer.fd < 0;
      into.samples.insert(into.samples.end(), r.peer.samples.begin(), r.peer.samples.end());
      if (r.peer.fd >= 0) close(r.peer.fd);
      if (r.pid > 0) WaitChild(r.pid, 10000);
    }
  };
  gather(doors, run.door, run.doorMedians);
  gather(processes, run.process, run.processMedians);
  if (server.joinable()) {
    shutdown(threadFds[0], SHUT_RDWR);
    server.join();
    close(threadFds[0]);
    close(threadFds[1]);
  }
  run.thread = thread;
  return run;
}

}  // namespace

void MeasureEchoLatency(std::vector<Figure>& out) {
  std::fprintf(stderr, "echo latency: %d samples each of the door and of plain echo servers ...\n",
               kSamples);
  const EchoRun run = RunEchoPeers(false);
  const std::vector<double>& d = run.door.samples;
  const std::vector<double>& r = run.process.samples;
  const double dMed = Median(d), rMed = Median(r);
  const bool ok = !run.door.failed && !run.process.failed && !d.empty() && !r.empty();
  const std::string count = d.size() == kSamples
                                ? std::to_string(kSamples) + " samples"
                                : std::to_string(d.size()) + " of " + std::to_string(kSamples) +
                                      " samples, cut at " + Fixed(kMaxSeconds, 0) + " s";
  out.push_back({"echo latency, median (" + count + ")", Fixed(dMed, 1) + " us",
                 "echo server process " + Fixed(rMed, 1) + " us",
                 "< 2x reference (" + Fixed(2 * rMed, 1) + " us)", Verdict(ok && dMed < 2 * rMed)});
  // Unpinned, how fast the machine wakes a process on another CPU weighs more
  // than any door's work: a plain echo server's figure, no higher than a kit's, is the bound.
  out.push_back({"echo latency back to back, median, against a native kit", Fixed(dMed, 1) + " us",
                 "echo server process " + Fixed(rMed, 1) + " us (a native kit's is no lower)",
                 "<= the server's", Verdict(ok && dMed <= rMed)});
  out.push_back({"echo latency, 99th percentile", Fixed(Percentile(d, 99), 1) + " us",
                 "echo server process " + Fixed(Percentile(r, 99), 1) + " us", "-",
                 ok ? "-" : "missed"});

  // As a person types: the door wakes from its idle wait for every key.
  std::fprintf(stderr, "echo latency: %d keys 1-20 ms apart to each kind, over %d processes of each ...\n",
               kSpacedSamples, kSpacedProcessesEach);
  const EchoRun spaced = RunEchoPeers(true);
  const std::vector<double>& sd = spaced.door.samples;
  const std::vector<double>& sr = spaced.process.samples;
  const bool spacedOk = !spaced.door.failed && !spaced.process.failed && !sd.empty() && !sr.empty();
  const double sdMed = Median(sd), srMed = Median(sr);
  out.push_back({"echo latency, keys 1-20 ms apart, median (" + std::to_string(sd.size()) + " samples)",
                 Fixed(sdMed, 1) + " us", "echo server process " + Fixed(srMed, 1) + " us",
                 "<= reference + 10 us (" + Fixed(srMed + 10, 1) + " us)",
                 Verdict(spacedOk && sdMed <= srMed + 10)});
  out.push_back({"echo latency, keys 1-20 ms apart, each process's median",
                 spaced.doorMedians + " us", "echo server processes " + spaced.processMedians + " us",
                 "-", "-"});
  // No native kit runs here; a kit wakes in the same way as a plain echo server
  // and does more work before it answers, so the server's is a bound below the kit's.
  const double sdP99 = Percentile(sd, 99), srP99 = Percentile(sr, 99);
  out.push_back({"echo latency, keys 1-20 ms apart, 99th percentile", Fixed(sdP99, 1) + " us",
                 "echo server process " + Fixed(srP99, 1) + " us (a native kit's is no lower)",
                 "<= 1.0x the server's", Verdict(spacedOk && sdP99 <= srP99)});
  if (!run.thread.samples.empty() && !run.thread.failed) {
    out.push_back({"echo latency: an echo thread in the bench, median",
                   Fixed(Median(run.thread.samples), 1) + " us",
                   "99th percentile " + Fixed(Percentile(run.thread.samples, 99), 1) + " us", "-",
                   "-"});
  }

  // Which CPU the scheduler wakes each side on moves these figures by more than
  // the door's own work; everyone on one CPU shows that work alone.
  cpu_set_t saved;
  const int cpu = sched_getcpu();
  if (cpu < 0 || sched_getaffinity(0, sizeof saved, &saved) != 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  std::fprintf(stderr, "echo latency: again with everything on CPU %d ...\n", cpu);
  const EchoRun pinned = RunEchoPeers(false);
  sched_setaffinity(0, sizeof saved, &saved);
  if (pinned.door.failed || pinned.process.failed || pinned.door.samples.empty()) return;
  const double pinnedMed = Median(pinned.door.samples);
  out.push_back({"echo latency on one CPU, median (door and servers pinned)",
                 Fixed(pinnedMed, 1) + " us",
                 "echo server process " + Fixed(Median(pinned.process.samples), 1) +
                     " us; thread " + Fixed(Median(pinned.thread.samples), 1) + " us; native kit 11-20 us",
                 "<= " + Fixed(kKitBackToBackMicros, 0) + " us", Verdict(pinnedMed <= kKitBackToBackMicros)});
}

}  // namespace bench
