// The caller's bytes on a telnet line, through libtelnet and the stream line
// into the UART, as the door reads them. No telnet command ever reaches the
// UART: what arrives is exactly the data of the stream (IAC IAC as one 255,
// CR NUL and CR LF as CR while the caller is not in binary mode); how the bytes
// were cut into reads changes nothing; the door's answers stay bounded by the
// caller's commands; and when the caller hangs up, every byte sent before has
// been read when the carrier falls.
//
// Input: one byte that says where the caller's bytes are cut into two sends,
// then the bytes.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/lines/stream_line.h"
#include "platform/pc/uart_model.h"
#include "platform/hw/uart_registers.h"

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252;  // DO 253, DONT 254
constexpr uint8_t kBinary = 0;

// The data of a telnet stream as RFC 854 defines it. A subnegotiation broken
// off by a command other than SE ends there and the command counts; one longer
// than libtelnet holds is dropped whole all the same. A caller's COMPRESS2
// start is a subnegotiation like any other: the door never agrees to
// compression.
std::string StreamData(std::string_view in) {
  enum { kData, kCommand, kOption, kSbOption, kSbData, kSbIac } state = kData;
  uint8_t verb = 0;
  bool binary = false, lastWasCr = false;
  std::string out;
  auto command = [&](uint8_t b) {
    if (b >= kWill) {
      verb = b;
      state = kOption;
    } else if (b == kSb) {
      state = kSbOption;
    } else {
      state = kData;  // NOP, GA, AYT ... carry no data
    }
  };
  // In text mode a line ends in CR NUL, CR LF or a lone LF: each is one CR.
  auto data = [&](uint8_t b) {
    if (!binary && lastWasCr && (b == 0 || b == '\n')) {
      lastWasCr = false;
      return;
    }
    lastWasCr = b == '\r';
    out += static_cast<char>(!binary && b == '\n' ? '\r' : b);
  };
  for (char c : in) {
    const auto b = static_cast<uint8_t>(c);
    switch (state) {
      case kData:
        if (b == kIac) state = kCommand;
        else data(b);
        break;
      case kCommand:
        if (b == kIac) {
          data(b);
          state = kData;
        } else {
          command(b);
        }
        break;
      case kOption:
        if (b == kBinary && verb == kWill) binary = true;
        if (b == kBinary && verb == kWont) binary = false;
        state = kData;
        break;
      case kSbOption:
        state = kSbData;
        break;
      case kSbData:
        if (b == kIac) state = kSbIac;
        break;
      case kSbIac:
        if (b == kSe) {
          state = kData;
        } else if (b == kIac) {
          state = kSbData;
        } else {
          command(b);  // broken off: the subnegotiation ends, the command counts
        }
        break;
    }
  }
  return out;
}

struct Result {
  std::string received;  // what the UART gave the door
  std::string answers;   // what the door sent the caller
  bool carrierFell = false;
  bool allReadFirst = false;
};

class Run {
 public:
  Run() : uart_(platform::UartVariant::k16550A) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) abort();
    caller_ = fds[1];
    line_.emplace(fds[0], fds[0], /*telnet=*/true, /*ownsFds=*/true);
    uart_.SetLineSide(&*line_);
    line_->Attach(&uart_);
    uart_.Write(uart::reg::kFcr, uart::fcr::kEnable);
  }
  ~Run() {
    line_.reset();
    if (caller_ >= 0) close(caller_);
  }

  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(caller_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      Pump();
    }
  }

  // Lets the door take everything the caller has sent, reading the UART as
  // the driver would; a line that never settles is a fault of its own.
  void Pump() {
    for (int round = 0; round < 100000; ++round) {
      short revents = 0;
      pollfd p{line_->PollFd(), POLLIN, 0};
      if (p.fd >= 0 && poll(&p, 1, 0) > 0) revents = p.revents;
      if (revents) line_->OnPoll(revents);
      now_ += 1000;
      line_->Update(now_);
      uart_.Update(now_);
      bool read = false;
      while (uart_.Read(uart::reg::kLsr) & uart::lsr::kDataReady) {
        result_.received += static_cast<char>(uart_.Read(uart::reg::kRbr));
        read = true;
      }
      ReadAnswers();
      if (!revents && !read && line_->NextEventMicros() != 0) return;
    }
    FUZZ_CHECK(false, "the line never settles");
  }

  // The caller hangs up; the carrier must fall within a few seconds, and only
  // once every byte has been read.
  Result HangUp() {
    Pump();
    close(caller_);
    caller_ = -1;
    const size_t before = result_.received.size();
    for (int second = 0; second < 5 && !result_.carrierFell; ++second) {
      Pump();
      now_ += 1'000'000;
      line_->Update(now_);
      result_.carrierFell = !(uart_.Read(uart::reg::kMsr) & uart::msr::kDcd);
      result_.allReadFirst = !(uart_.Read(uart::reg::kLsr) & uart::lsr::kDataReady) &&
                             result_.received.size() == before;
    }
    return result_;
  }

 private:
  void ReadAnswers() {
    char buf[4096];
    for (ssize_t n; caller_ >= 0 && (n = recv(caller_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      result_.answers.append(buf, static_cast<size_t>(n));
  }

  platform::UartModel uart_;
  std::optional<host::StreamLine> line_;
  int caller_ = -1;
  uint64_t now_ = 1'000'000;
  Result result_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t cutAt = in.Byte();
  const std::string_view bytes = in.Rest();
  const size_t cut = bytes.size() * cutAt / 256;

  Result whole;
  {
    Run run;
    run.Send(bytes);
    whole = run.HangUp();
  }
  Result cutUp;
  {
    Run run;
    run.Send(bytes.substr(0, cut));
    run.Send(bytes.substr(cut));
    cutUp = run.HangUp();
  }

  FUZZ_CHECK(whole.received == cutUp.received, "how the bytes were cut into reads changed what the door got");
  FUZZ_CHECK(whole.received.size() <= bytes.size(), "the door got more bytes than the caller sent");
  FUZZ_CHECK(whole.received == StreamData(bytes), "the door got other bytes than the stream's data");

  // Our offers at the start (four commands), then at most one answer of three
  // bytes for each command of the caller's.
  size_t commands = 0;
  for (char c : bytes) commands += static_cast<uint8_t>(c) == kIac;
  FUZZ_CHECK(whole.answers.size() <= 12 + 3 * commands, "the door answers more than it was asked");
  for (const Result* r : {&whole, &cutUp}) {
    FUZZ_CHECK(r->carrierFell, "the carrier stayed up after the caller hung up");
    FUZZ_CHECK(r->allReadFirst, "the carrier fell before every byte was read");
  }
  return 0;
}
