// A scripted peripheral on a UART's line side, standing for the caller's modem in
// tests: it sends bytes to the port at the programmed line rate, records what
// the port transmitted, and raises or drops DCD, CTS and DSR.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc/uart_model.h"

namespace testsupport {

class ScriptedLinePeer : public platform::LineSide {
 public:
  // A connected modem: carrier, CTS and DSR up, unless told otherwise.
  explicit ScriptedLinePeer(bool dcd = true, bool cts = true, bool dsr = true)
      : dcd_(dcd), cts_(cts), dsr_(dsr) {}

  // Bytes to the port, one character time apart and never two at one interrupt
  // point, so a driver that keeps up never sees an overrun.
  void Send(std::string_view bytes, uint8_t errors = 0);
  void SendByte(uint8_t byte, uint8_t errors = 0);
  size_t PendingToSend() const { return toSend_.size(); }

  const std::string& Received() const { return received_; }
  void ClearReceived() { received_.clear(); }

  void SetDcd(bool on);
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetRi(bool on);

  // What the port drives.
  bool Dtr() const { return (mcr_ & 0x01) != 0; }
  bool Rts() const { return (mcr_ & 0x02) != 0; }
  uint8_t ModemControl() const { return mcr_; }
  int Breaks() const { return breaks_; }
  uint16_t Divisor() const { return divisor_; }
  uint8_t LineControl() const { return lcr_; }

  // LineSide.
  void Attach(platform::UartModel* uart) override;
  void Transmit(uint8_t byte) override { received_.push_back(static_cast<char>(byte)); }
  void ModemControlChanged(uint8_t mcr) override { mcr_ = mcr; }
  void BreakChanged(bool on) override {
    if (on) ++breaks_;
  }
  void LineSettingsChanged(uint16_t divisor, uint8_t lcr) override {
    divisor_ = divisor;
    lcr_ = lcr;
  }
  void Update(uint64_t nowMicros) override;
  uint64_t NextEventMicros() const override;

 private:
  struct Outgoing {
    uint8_t byte;
    uint8_t errors;
  };
  platform::UartModel* uart_ = nullptr;
  bool dcd_, cts_, dsr_, ri_ = false;
  std::deque<Outgoing> toSend_;
  uint64_t now_ = 0;
  uint64_t nextArrival_ = UINT64_MAX;
  std::string received_;
  uint8_t mcr_ = 0;
  int breaks_ = 0;
  uint16_t divisor_ = 0;
  uint8_t lcr_ = 0;
};

}  // namespace testsupport
