// Output throughput of coded text through the whole pipeline (colour codes,
// the local video stores, the transmit ring, the UART model, telnet) to a
// caller on a socket, in process: the door's real start-up on a node
// directory, the host clock, and a reader thread draining the caller's end.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_support.h"
#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "platform/pc/com_port.h"
#include "platform/host/lines/stream_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"
#include "screen/video.h"

// The count runs under callgrind only; without valgrind's header it is left out.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace bench {
namespace {

constexpr size_t kTextBytes = 10u * 1000 * 1000;  // coded text handed to WriteCoded per run
constexpr double kMaxSeconds = 2.0;  // a slow pipeline stops early; the rate is still real
// Runs of the pipeline: the median is the figure, the fastest is shown beside it
// (other work on a shared machine only ever slows a run down).
constexpr int kThroughputRuns = 5;

// Eight lines of at least 200 bytes, each the eight words in turn from a
// word of its own.
std::vector<std::string> LinesOfWords(const char* const (&words)[8]) {
  std::vector<std::string> lines;
  for (int start = 0; start < 8; ++start) {
    std::string line;
    for (int i = start; line.size() < 200; ++i) line += words[i % 8];
    lines.push_back(line);
  }
  return lines;
}

// Lines of coded text as a door writes them: words in several colours.
std::vector<std::string> SampleText() {
  const char* words[] = {"@X1FWelcome ", "@X07to the ", "@X0Ewall ", "@X03of one-liners, ",
                         "written ", "@X0Bby the ", "callers ", "@X05of this board. "};
  return LinesOfWords(words);
}

// The same lines as raw text with ANSI colour sequences, as a door writes
// text it has in ANSI already (it reaches the local screen through the kit's
// ANSI emulation).
std::vector<std::string> SampleRawText() {
  const char* words[] = {"\x1b[1;44;33mWelcome ", "\x1b[0mto the ", "\x1b[1;33mwall ",
                         "\x1b[0;36mof one-liners, ", "written ", "\x1b[1;36mby the ", "callers ",
                         "\x1b[0;35mof this board. "};
  return LinesOfWords(words);
}

struct Drain {
  std::atomic<uint64_t> bytes{0};
  Clock::time_point last;
};

void ReadAll(int fd, Drain* drain) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    drain->bytes += static_cast<uint64_t>(n);
    drain->last = Clock::now();
  }
}

struct PipelineRun {
  bool ok = false;
  uint64_t textSent = 0;   // coded text handed to WriteCodedLn
  uint64_t lineBytes = 0;  // bytes the caller received while the text went out
  double seconds = 0;
};

// The door's start-up on a node, then coded text through WriteCodedLn until
// `textBytes` are written or `maxSeconds` pass. `counted` brackets the loop
// (and the final drain) when the instructions are being counted.
template <typename Counted>
PipelineRun RunPipeline(size_t textBytes, double maxSeconds, Counted counted, bool raw = false) {
  PipelineRun run;
  NodeDir dir(1);
  int fds[2];
  if (!dir.ok() || !UnixPair(fds)) return run;
  Drain drain;
  std::thread reader(ReadAll, fds[0], &drain);

  uint64_t lineBytesAtStart = 0;
  Clock::time_point t0;
  int code = -1;
  {
    // The line outlives the machine it is wired into.
    host::StreamLine line(fds[1], fds[1], /*telnet=*/true, /*ownsFds=*/false);
    platform::MachineConfig config;
    config.args = {"1"};
    config.env = {{"SYSTEM", dir.path() + "/"}};
    config.currentDir = dir.path();
    platform::Machine machine(config, platform::MakeHostClock(1.0));
    platform::MachineScope scope(machine);
    platform::InstallBoard(machine);
    platform::WireComPort(machine, 0, &line);
    machine.AddHostSource(&line);
    const std::vector<std::string> text = raw ? SampleRawText() : SampleText();
    code = platform::RunProgram([&] {
      screen::VideoInit();
      comm::PortOpsInit();
      comm::UartDriverInit();
      comm::TimersInit();
      doorkit::DoorKitInit();
      comm::ComDrainOutput(doorkit::ComPort, 100);
      line.FlushOutput();
      lineBytesAtStart = drain.bytes;
      t0 = Clock::now();
      counted(true);
      for (size_t i = 0; run.textSent < textBytes; ++i) {
        const std::string& s = text[i % text.size()];
        if (raw) {
          doorkit::WriteRawLn(s);
        } else {
          doorkit::WriteCodedLn(s);
        }
        run.textSent += s.size() + 2;
        if ((i & 255) == 0 && SecondsSince(t0) > maxSeconds) break;
      }
      comm::ComDrainOutput(doorkit::ComPort, 100);
      line.FlushOutput();
      counted(false);
    });
    machine.RemoveHostSource(&line);
  }
  // Everything written is on its way; the caller's end sees the close.
  shutdown(fds[1], SHUT_WR);
  reader.join();
  close(fds[0]);
  close(fds[1]);
  run.seconds = std::chrono::duration<double>(drain.last - t0).count();
  run.lineBytes = drain.bytes - lineBytesAtStart;
  run.ok = code == 0 && run.seconds > 0;
  return run;
}

// Coded text for the instruction count: enough for the start-up to weigh nothing.
constexpr size_t kCountedTextBytes = 400u * 1000;

bool HaveValgrind() {
  return std::system("valgrind --version >/dev/null 2>&1") == 0;
}

// The instructions of the door's thread per byte on the line, counted by
// callgrind in a child run of this binary; -1 when that cannot be done.
double InstructionsPerByte(bool raw) {
  if (!HaveValgrind()) return -1;
  char dirName[] = "/tmp/vorlith-callgrind-XXXXXX";
  if (!mkdtemp(dirName)) return -1;
  const std::string dir = dirName;
  const std::string command = "valgrind --tool=callgrind --collect-atstart=no --separate-threads=yes"
                              " --callgrind-out-file=" + dir + "/out '" + SelfBinary() +
                              "' " + (raw ? "--count-raw-pipeline" : "--count-pipeline") + " > " + dir +
                              "/bytes 2>/dev/null";
  double perByte = -1;
  if (std::system(command.c_str()) == 0) {
    std::ifstream bytesFile(dir + "/bytes");
    uint64_t lineBytes = 0;
    bytesFile >> lineBytes;
    // Thread 1 is the door's; the reader thread draining the caller's end is not counted.
    std::ifstream counts(dir + "/out-01");
    uint64_t instructions = 0;
    for (std::string line; std::getline(counts, line);) {
      if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
        instructions = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    if (lineBytes > 0 && instructions > 0)
      perByte = static_cast<double>(instructions) / static_cast<double>(lineBytes);
  }
  std::filesystem::remove_all(dir);
  return perByte;
}

}  // namespace

int RunCountedPipeline(bool raw) {
  const PipelineRun run = RunPipeline(
      kCountedTextBytes, 1e9,
      [](bool on) {
        (void)on;
        CALLGRIND_TOGGLE_COLLECT;
      },
      raw);
  if (!run.ok) return 1;
  std::printf("%llu\n", static_cast<unsigned long long>(run.lineBytes));
  return 0;
}

void MeasureThroughput(std::vector<Figure>& out) {
  std::fprintf(stderr, "throughput: %d runs of up to %zu bytes of coded text to a telnet caller ...\n",
               kThroughputRuns, kTextBytes);
  std::vector<double> lineRates;
  std::vector<double> textRates;
  for (int i = 0; i < kThroughputRuns; ++i) {
    const PipelineRun run = RunPipeline(kTextBytes, kMaxSeconds, [](bool) {});
    if (!run.ok) continue;
    lineRates.push_back(static_cast<double>(run.lineBytes) / run.seconds / 1e6);
    textRates.push_back(static_cast<double>(run.textSent) / run.seconds / 1e6);
  }
  const bool ok = lineRates.size() == static_cast<size_t>(kThroughputRuns);
  const double lineRate = ok ? Median(lineRates) : 0;
  const double bestRate = ok ? *std::max_element(lineRates.begin(), lineRates.end()) : 0;
  out.push_back({"output throughput to a telnet caller (bytes on the line, median of " +
                     std::to_string(kThroughputRuns) + " runs)",
                 ok ? Fixed(lineRate, 2) + " MB/s" : "failed",
                 "fastest run " + Fixed(bestRate, 2) + " MB/s; coded text in: " +
                     Fixed(ok ? Median(textRates) : 0, 2) + " MB/s; 115200 bps line: 0.0115 MB/s",
                 ">= 10 MB/s", Verdict(ok && lineRate >= 10.0)});
  std::fprintf(stderr, "throughput: instructions per byte under callgrind ...\n");
  for (const bool raw : {false, true}) {
    const std::string what = raw ? "raw ANSI lines" : "coded lines";
    const double perByte = InstructionsPerByte(raw);
    if (perByte < 0) {
      out.push_back({"instructions per byte on the line, " + what + " (callgrind)", "valgrind not installed",
                     "", "<= 233", "-"});
      continue;
    }
    out.push_back({"instructions per byte on the line, " + what + " (callgrind, door's thread)",
                   Fixed(perByte, 0), "a native C door kit: 233", "<= 233", Verdict(perByte <= 233)});
  }
}

}  // namespace bench
