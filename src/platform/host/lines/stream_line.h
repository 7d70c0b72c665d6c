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
#include "platform/host/lines/subnegotiation_gate.h"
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
  // The caller has gone (the BBS says so): what they sent until now is still
  // read and given to the door, nothing more is read or sent, and DCD falls
  // as on a hang-up.
  void LoseCarrier();
  bool Connected() const { return connected_; }
  bool RemoteBinary() const { return remoteBinary_; }

  // Most caller bytes held back while the UART has no room for them.
  static constexpr size_t kInputHold = 4096;
  // Caller bytes come in one character time apart; a look at the line that
  // comes late (a busy door, a loaded machine) takes at most this
  // many at once, so they keep the line's rate without flooding the door.
  static constexpr uint64_t kInputCatchUpCharacters = 16;
  // Output is written at once when this much is queued, and before every idle wait.
  static constexpr size_t kOutputBatch = 8192;
  // ... and when its oldest byte has waited this long (emulated microseconds):
  // a stream of output from a door too busy to idle goes out in whole batches
  // (one system call for each) and no byte waits for longer than a millisecond.
  static constexpr uint64_t kOutputHoldMicros = 1000;
  // The first byte after this long without a write leaves at once (an echo).
  static constexpr uint64_t kQuietSpellMicros = 200;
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
  // The caller's bytes through the gate, then to libtelnet in pieces.
  void TelnetReceive(const char* data, size_t size);
  void TelnetPass(const char* data, size_t size);
  void Received(const char* data, size_t size);
  void FeedUart();
  // An update's work for the caller's bytes, a hang-up and the charset.
  [[gnu::noinline]] void UpdateInput(uint64_t nowMicros);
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
  static constexpr uint64_t kNeverFed = UINT64_MAX;
  bool freshInput_ = false;  // the queued bytes found the queue empty; none went in yet
  uint64_t lastFedMicros_ = kNeverFed;  // emulated time the caller's last byte went into the UART
  std::chrono::milliseconds writeStallLimit_;
  bool ttySaved_ = false;
  termios savedTty_{};
  telnet_t* telnet_ = nullptr;
  SubnegotiationGate gate_;
  CallerCharset charset_;
  std::string translated_;  // what the charset gave for the caller, on its way out
  platform::UartModel* uart_ = nullptr;
  std::deque<uint8_t> input_;
  // Output on its way to the caller, oldest first: room for a whole batch from
  // the start. A byte joins a burst with two comparisons and one store while
  // the queue is open to joining: only a burst already queued, below the batch
  // size, with the line connected and the charset not holding output, and only
  // a byte that leaves as it is (below `limit`).
  // Every change of the queue but a join closes it; the line opens it again
  // once it has looked at its state (a closed queue only means the slow path).
  // The queue's end and its join limit are the line side's ByteJoin, which
  // the UART joins directly.
  class OutputQueue {
   public:
    explicit OutputQueue(platform::ByteJoin& join) : bytes_(kOutputBatch), join_(join) {
      join_.tail = join_.end = bytes_.data();
    }
    bool empty() const { return join_.tail == bytes_.data(); }
    size_t size() const { return static_cast<size_t>(join_.tail - bytes_.data()); }
    const char* data() const { return bytes_.data(); }
    // False when the byte needs the slow path: one at or above the limit, or a
    // queue closed to joining.
    bool Join(uint8_t byte) { return join_.Take(byte); }
    // Joining, of the bytes below `limit`, up to one byte below the batch size
    // (the byte that fills it goes the slow way and writes the batch out); none
    // into an empty queue (the first byte of a burst starts its hold).
    void OpenJoin(unsigned limit) {
      join_.limit = limit;
      join_.end = empty() ? bytes_.data() : bytes_.data() + kOutputBatch - 1;
    }
    void CloseJoin() { join_.end = bytes_.data(); }
    void append(const char* data, size_t n) {
      const size_t size = this->size();
      if (size + n > bytes_.size()) bytes_.resize(size + n);
      std::copy(data, data + n, bytes_.begin() + static_cast<std::ptrdiff_t>(size));
      join_.tail = bytes_.data() + size + n;
      CloseJoin();
    }
    void erase_front(size_t n) {  // what was written (all, if a hang-up emptied it meanwhile)
      n = std::min(n, size());
      std::copy(bytes_.data() + n, join_.tail, bytes_.data());
      join_.tail -= n;
      CloseJoin();
    }
    void clear() {
      join_.tail = bytes_.data();
      CloseJoin();
    }

   private:
    std::vector<char> bytes_;  // never smaller than kOutputBatch
    // tail: one past the newest byte; end: a byte joins while tail is below it.
    platform::ByteJoin& join_;
  };
  // Opens the output queue to joining when the line's state allows it, for the
  // bytes that leave as they are: a UTF-8 caller's below 127 (the others are
  // glyphs of several bytes), on telnet all but IAC (doubled), else all.
  void OpenJoinIfAllowed() {
    if (!connected_ || charset_.Asking()) return;
    output_.OpenJoin(charset_.Utf8() ? 0x7F : telnet_ ? 255 : 256);
  }
  // Nothing but output to look after: no caller bytes held, no hang-up under
  // way, the charset passing bytes as they are.
  bool OnlyOutput() const { return input_.empty() && !dropPending_ && charset_.Passes(); }
  OutputQueue output_{join};
  uint64_t lastNowMicros_ = 0;       // the emulated time of the last update
  uint64_t nextFeedMicros_ = 0;      // when the UART may take the caller's next byte
  uint64_t firstPendingMicros_ = 0;  // when the oldest unwritten output byte came
  uint64_t lastFlushMicros_ = 0;
};

}  // namespace host
