// A real serial port (a modem on /dev/ttyS0) behind a UART's line side: the
// rate and framing follow the UART's divisor and line control, DTR and RTS its
// modem control, and DCD, CTS, DSR and RI come back into its modem status.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/host/lines/caller_charset.h"
#include "platform/pc/machine.h"
#include "platform/pc/uart_model.h"

namespace host {

class SerialLine : public platform::LineSide, public platform::HostSource {
 public:
  // Opens the device; on failure returns nullptr with `error` set. `noCarrier`:
  // DCD is taken as up whatever the device says (a cable without it).
  // `charset`: the caller's terminal's, translated here.
  static SerialLine* Open(const std::string& path, bool noCarrier, Charset charset,
                          std::string& error);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  void Attach(platform::UartModel* uart) override;
  void Transmit(uint8_t byte) override;
  void ModemControlChanged(uint8_t mcr) override;
  void BreakChanged(bool on) override;
  void LineSettingsChanged(uint16_t divisor, uint8_t lcr) override;
  void Update(uint64_t nowMicros) override;
  uint64_t NextEventMicros() const override;
  // The device's speed as the BBS left it.
  uint32_t PowerOnRate() const override { return RateOf(cfgetospeed(&saved_)); }

  int PollFd() const override { return !gone_ && input_.size() < kInputHold ? fd_ : -1; }
  void OnPoll(short revents) override;
  void BeforeWait() override;

  // The termios speed constant nearest to a rate.
  static speed_t SpeedFor(long baud);
  // The rate of a termios speed constant; one the UART cannot divide down to
  // (B0, above 115200) counts as 115200.
  static uint32_t RateOf(speed_t speed);
  // The character size, stop bits and parity (CSIZE, CSTOPB, PARENB, PARODD,
  // CMSPAR) that a line control value asks for.
  static tcflag_t FramingFor(uint8_t lcr);

  // The modem lines (TIOCM_*) the UART is shown: of a device that is `gone`,
  // whose TIOCMGET gave `lines` or failed with `readError` (0: it worked).
  static int LinesSeen(bool gone, int readError, int lines, bool noCarrier);

  // Most received bytes held back while the UART has no room for them.
  static constexpr size_t kInputHold = 4096;
  // Output goes to the device before every idle wait, at 1024 bytes, and when
  // its oldest byte has waited this long (emulated microseconds).
  static constexpr uint64_t kOutputHoldMicros = 200;
  // The device hung up or vanished: no longer watched.
  bool Gone() const { return gone_; }
  // The caller has gone (the BBS says so): DCD falls now.
  void LoseCarrier();

 private:
  SerialLine(int fd, const termios& saved, bool noCarrier, Charset charset);
  void ReadModemLines();
  void FeedUart();
  void Flush();

  int fd_;
  termios saved_;
  bool noCarrier_;
  CallerCharset charset_;
  platform::UartModel* uart_ = nullptr;
  std::deque<uint8_t> input_;
  std::string output_;
  uint64_t lastNowMicros_ = 0;
  uint64_t firstPendingMicros_ = 0;  // when the oldest unwritten output byte came
  int lastLines_ = -1;
  bool gone_ = false;
  std::chrono::steady_clock::time_point lastLinePoll_{};
};

}  // namespace host
