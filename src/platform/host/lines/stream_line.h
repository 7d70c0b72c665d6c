// A caller on a connected byte stream (a socket, stdin and stdout, an inherited
// descriptor) standing behind a UART's line side. Carrier detect is the
// connection: end of file, a reset or a hang-up drops DCD. With telnet on, the
// protocol is spoken here, so telnet commands never reach the UART.
#pragma once

#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/lines/caller_charset.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart_model.h"

struct telnet_t;
union telnet_event_t;

namespace host {

class StreamLine : public platform::LineSide, public platform::HostSource {
 public:
  // `ownsFds`: close the descriptors when the line ends (tcp-listen); an
  // inherited connection is never closed by the door. A caller who takes no
  // output for `writeStallLimit` has gone. `charset`: the caller's terminal's,
  // translated here (telnet speaks around it).
  StreamLine(int readFd, int writeFd, bool telnet, bool ownsFds,
             std::chrono::milliseconds writeStallLimit = kWriteStallLimit,
             Charset charset = Charset::Cp437);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  // LineSide.
  void Attach(platform::UartModel* uart) override;
  void Transmit(uint8_t byte) override { TransmitByte(byte); }
  bool TransmitByte(uint8_t byte) override;
  void Update(uint64_t nowMicros) override;
  uint64_t NextEventMicros() const override;
  // Caller bytes arrive only at host polls; at an unchanged time, Update has work
  // only when NextEventMicros is due (an output hold never ends at the time it began).
  bool ReportsDue() const override { return true; }

  // HostSource: input from the caller; pending output leaves before every wait.
  int PollFd() const override;
  void OnPoll(short revents) override;
  void BeforeWait() override { FlushOutput(); }

  // Writes out everything queued for the caller (bounded wait for a slow reader).
  void FlushOutput();
  bool Connected() const { return connected_; }
  bool RemoteBinary() const { return remoteBinary_; }

  // Most caller bytes held back while the UART has no room for them.
  static constexpr size_t kInputHold = 4096;
  // Caller bytes come in one character time apart; a look at the line that
  // comes late (the idle wait sleeps whole milliseconds) takes at most this
  // many at once, so they keep the line's rate without flooding the door.
  static constexpr uint64_t kInputCatchUpCharacters = 16;
  // Output is written at once when this much is queued, and before every idle wait.
  static constexpr size_t kOutputBatch = 8192;
  // ... and when its oldest byte has waited this long (emulated microseconds).
  static constexpr uint64_t kOutputHoldMicros = 200;
  // How long a flush waits for a caller who takes nothing before it hangs up.
  static constexpr std::chrono::milliseconds kWriteStallLimit{30000};
  // After a hang-up DCD stays up this long (emulated) past the last byte the
  // caller sent, as a modem's carrier-loss delay, so the door still takes what
  // was typed right before the hang-up; once the door has taken nothing for
  // kDropGraceMicros it falls regardless.
  static constexpr uint64_t kCarrierLossDelayMicros = 1'000'000;
  static constexpr uint64_t kDropGraceMicros = 2'000'000;

 private:
  static void TelnetEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void TelnetReceive(const char* data, size_t size);
  void Received(const char* data, size_t size);
  void FeedUart();
  void Hangup();
  void ApplyDrop();
  void WriteRaw(const char* data, size_t size);
  // A byte that starts a burst, fills the batch or needs telnet or the charset.
  [[gnu::noinline]] void TransmitAlone(uint8_t byte);
  // Data bytes for the caller (telnet doubles a 255 among them); empties `bytes`.
  void SendData(std::string& bytes);
  void LingerUntilTaken();

  int readFd_;
  int writeFd_;
  bool ownsFds_;
  bool isSocket_ = false;
  bool connected_ = true;   // the caller takes output
  bool readOpen_ = true;    // the caller's bytes may still come: until end of file or a reset
  bool remoteBinary_ = false;
  bool lastWasCr_ = false;
  bool afterIac_ = false;             // the caller's last byte was 255
  bool compressionStarted_ = false;   // libtelnet took a caller's COMPRESS2 start
  bool readsAnew_ = false;            // ... or read on after a subnegotiation as if anew
  bool dropPending_ = false;
  uint64_t dropDeadline_ = UINT64_MAX;  // emulated time; held input is given up then
  uint64_t carrierHoldUntil_ = UINT64_MAX;  // emulated time; DCD falls from then on once all is taken
  std::chrono::milliseconds writeStallLimit_;
  bool ttySaved_ = false;
  termios savedTty_{};
  telnet_t* telnet_ = nullptr;
  CallerCharset charset_;
  std::string translated_;  // what the charset gave for the caller, on its way out
  platform::UartModel* uart_ = nullptr;
  std::deque<uint8_t> input_;
  // Output on its way to the caller, oldest first: room for a whole batch from
  // the start, so a byte joining a burst is one store.
  class OutputQueue {
   public:
    OutputQueue() : bytes_(kOutputBatch) {}
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const char* data() const { return bytes_.data(); }
    void push_back(char c) { bytes_[size_++] = c; }  // callers keep below kOutputBatch
    void append(const char* data, size_t n) {
      if (size_ + n > bytes_.size()) bytes_.resize(size_ + n);
      std::copy(data, data + n, bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
      size_ += n;
    }
    void erase_front(size_t n) {  // what was written (all, if a hang-up emptied it meanwhile)
      n = std::min(n, size_);
      std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(n),
                bytes_.begin() + static_cast<std::ptrdiff_t>(size_), bytes_.begin());
      size_ -= n;
    }
    void clear() { size_ = 0; }

   private:
    std::vector<char> bytes_;
    size_t size_ = 0;
  };
  OutputQueue output_;
  uint64_t lastNowMicros_ = 0;       // the emulated time of the last update
  uint64_t nextFeedMicros_ = 0;      // when the UART may take the caller's next byte
  uint64_t firstPendingMicros_ = 0;  // when the oldest unwritten output byte came
  uint64_t lastFlushMicros_ = 0;
};

}  // namespace host
