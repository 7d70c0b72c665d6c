// Output throughput of coded text through the whole pipeline (colour codes,
// the local video stores, the transmit ring, the UART model, telnet) to a
// caller on a socket, in process: the door's real start-up on a node
// directory, the host clock, and a reader thread draining the caller's end.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "platform/pc/com_port.h"
#include "platform/host/lines/stream_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc_board.h"
#include "platform/program.h"
#include "screen/video.h"

namespace bench {
namespace {

constexpr size_t kTextBytes = 10u * 1000 * 1000;  // coded text handed to WriteCoded
constexpr double kMaxSeconds = 4.0;  // a slow pipeline stops early; the rate is still real

// Lines of coded text as a door writes them: words in several colours.
std::vector<std::string> SampleText() {
  const char* words[] = {"@X1FWelcome ", "@X07to the ", "@X0Ewall ", "@X03of one-liners, ",
                         "written ", "@X0Bby the ", "callers ", "@X05of this board. "};
  std::vector<std::string> lines;
  for (int start = 0; start < 8; ++start) {
    std::string line;
    for (int i = start; line.size() < 200; ++i) line += words[i % 8];
    lines.push_back(line);
  }
  return lines;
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

}  // namespace

void MeasureThroughput(std::vector<Figure>& out) {
  std::fprintf(stderr, "throughput: %zu bytes of coded text to a telnet caller ...\n", kTextBytes);
  NodeDir dir(1);
  int fds[2];
  if (!dir.ok() || !UnixPair(fds)) {
    out.push_back({"output throughput", "set-up failed", "", "> 10 MB/s", "missed"});
    return;
  }
  Drain drain;
  std::thread reader(ReadAll, fds[0], &drain);

  uint64_t textSent = 0;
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
    const std::vector<std::string> text = SampleText();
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
      for (size_t i = 0; textSent < kTextBytes; ++i) {
        const std::string& s = text[i % text.size()];
        doorkit::WriteCodedLn(s);
        textSent += s.size() + 2;
        if ((i & 255) == 0 && SecondsSince(t0) > kMaxSeconds) break;
      }
      comm::ComDrainOutput(doorkit::ComPort, 100);
      line.FlushOutput();
    });
    machine.RemoveHostSource(&line);
  }
  // Everything written is on its way; the caller's end sees the close.
  shutdown(fds[1], SHUT_WR);
  reader.join();
  close(fds[0]);
  close(fds[1]);

  const double seconds = std::chrono::duration<double>(drain.last - t0).count();
  const double lineRate = static_cast<double>(drain.bytes - lineBytesAtStart) / seconds / 1e6;
  const double textRate = static_cast<double>(textSent) / seconds / 1e6;
  const bool ok = code == 0 && seconds > 0;
  out.push_back({"output throughput to a telnet caller (bytes on the line)",
                 Fixed(lineRate, 2) + " MB/s",
                 "115200 bps line: 0.0115 MB/s; coded text in: " + Fixed(textRate, 2) + " MB/s",
                 "> 10 MB/s", Verdict(ok && lineRate > 10.0)});
}

}  // namespace bench
