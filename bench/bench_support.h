// What every benchmark of the door needs: a node directory, the door started
// as a process on one end of a socket, reading the caller's bytes with a
// bound, and the kernel's accounting of a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0);
double MicrosBetween(Clock::time_point a, Clock::time_point b);

// One line of the printed table.
struct Figure {
  std::string name;
  std::string measured;
  std::string reference;  // measured in the same run, or the figure
  std::string goal;
  std::string verdict;  // "met", "missed", or "-" for a figure without a goal
};
std::string Verdict(bool met);
std::string Fixed(double value, int decimals);

// A temporary BBS directory with node files 1..nodes (remote callers at
// 115200 bps, status bar on) and a wall of ten lines. Removed on destruction.
class NodeDir {
 public:
  explicit NodeDir(int nodes);
  ~NodeDir();
  NodeDir(const NodeDir&) = delete;
  NodeDir& operator=(const NodeDir&) = delete;
  const std::string& path() const { return path_; }
  std::string WallPath() const { return path_ + "/vorlith.dat"; }
  // Ten lines "old line N", CR LF each.
  void WriteFreshWall() const;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
};

// The door on node `node` with the caller on descriptor 3 (a socket end the
// caller keeps the other side of). `callerFd` is the child's end; the parent
// closes its copy right after the spawn.
struct DoorProcess {
  pid_t pid = -1;
  int callerFd = -1;  // the caller's end, kept by the bench
  Clock::time_point spawned;
};
// `lineFd` becomes descriptor 3 of the door. False when the spawn failed.
bool SpawnDoor(const NodeDir& dir, int node, int lineFd, const std::string& comOptions,
               DoorProcess& door);
// The same, run by `wrapper` (a program and its arguments before the door's, as
// valgrind is); `wrapper[0]` is a path.
bool SpawnDoorUnder(const std::vector<std::string>& wrapper, const NodeDir& dir, int node, int lineFd,
                    const std::string& comOptions, DoorProcess& door);
// Runs this benchmark binary with `mode` as its only argument (the small
// reference processes); `lineFd`, when not -1, becomes descriptor 3.
pid_t SpawnSelf(const std::string& mode, int lineFd);

// This benchmark binary's own path, and the node tool's beside it.
std::string SelfBinary();
std::string NodeTool();

// A connected pair of sockets: AF_UNIX stream, or TCP on the loopback
// (listen on 127.0.0.1:0, connect, accept) with TCP_NODELAY on both ends.
bool UnixPair(int fds[2]);
bool TcpLoopbackPair(int fds[2]);

// Appends what arrives on fd to `got` until `done(got)` holds, the peer closes,
// or `timeoutMs` passes. True when `done` held.
template <typename Done>
bool ReadUntil(int fd, std::string& got, int timeoutMs, Done done);
bool ReadSome(int fd, std::string& got, int timeoutMs);  // one read; false on EOF/time-out
bool SendAll(int fd, const std::string& bytes);

// The input box is on the caller's screen: three line ends after the prompt.
bool PromptComplete(const std::string& got);

// Kernel accounting of a running process (all its threads).
struct ProcSample {
  bool ok = false;
  uint64_t cpuNanos = 0;  // schedstat: time on a CPU
  uint64_t voluntarySwitches = 0;
  uint64_t involuntarySwitches = 0;
  uint64_t hwmKb = 0;  // VmHWM
};
ProcSample SampleProcess(pid_t pid);

// Waits for the child with a bound; kills it (by its pid) when the bound passes.
// Returns the exit code, or -1 when it had to be killed or did not exit normally.
// `cpuMs`, when given, gets the child's user and system CPU time.
int WaitChild(pid_t pid, int timeoutMs, long* maxRssKb = nullptr, double* cpuMs = nullptr);

double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);

// One whole visit of a caller on node 1 of `dir` (exec, title, wall, the
// input box; line `n` typed and CR; the door ends), timed from the spawn.
struct Visit {
  bool ok = false;
  double micros = 0;
  uint64_t hwmKb = 0;  // the door's own VmHWM, last read before it ended
  int exitCode = -1;
};

Visit ScriptedVisit(const NodeDir& dir, int n);

// --- the figures, one procedure per section.
void MeasureIdle(std::vector<Figure>& out);
void MeasureEchoLatency(std::vector<Figure>& out);
void MeasureStartup(std::vector<Figure>& out);
void MeasureThroughput(std::vector<Figure>& out);
void MeasureLoad(std::vector<Figure>& out);
void MeasureHangup(std::vector<Figure>& out);
void MeasureKeyInstructions(std::vector<Figure>& out);
void MeasureHistory(std::vector<Figure>& out);
void MeasureSharedWall(std::vector<Figure>& out);
void MeasureSyncMemory(std::vector<Figure>& out);
void MeasureJamArea(std::vector<Figure>& out);

// Reference processes run by SpawnSelf; they return the process's exit code.
int RunIdleReference();   // sleeps in poll() with a 55 ms time-out
int RunFirstByteReference();  // writes one byte to descriptor 3 and ends
int RunPeakReference();  // writes one byte to descriptor 3 and waits for it to close
int RunEchoReference();  // echoes what descriptor 3 receives until it closes
// The output pipeline under callgrind: prints the bytes the caller received.
int RunCountedPipeline(bool raw);  // raw ANSI lines, or coded ones

}  // namespace bench

#include "bench_read_until.h"
