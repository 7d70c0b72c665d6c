#include "support/line_peer.h"

namespace testsupport {

void ScriptedLinePeer::Attach(platform::UartModel* uart) {
  uart_ = uart;
  if (uart_ == nullptr) return;
  uart_->SetDcd(dcd_);
  uart_->SetCts(cts_);
  uart_->SetDsr(dsr_);
  uart_->SetRi(ri_);
}

void ScriptedLinePeer::SendByte(uint8_t byte, uint8_t errors) {
  if (toSend_.empty()) {
    nextArrival_ = now_ + (uart_ ? uart_->CharacterMicros() : 1);
  }
  toSend_.push_back(Outgoing{byte, errors});
}

void ScriptedLinePeer::Send(std::string_view bytes, uint8_t errors) {
  for (char c : bytes) SendByte(static_cast<uint8_t>(c), errors);
}

void ScriptedLinePeer::Update(uint64_t nowMicros) {
  now_ = nowMicros;
  if (toSend_.empty() || uart_ == nullptr || now_ < nextArrival_) return;
  const Outgoing next = toSend_.front();
  toSend_.pop_front();
  uart_->ReceiveByte(next.byte, next.errors);
  nextArrival_ = toSend_.empty() ? UINT64_MAX : nextArrival_ + uart_->CharacterMicros();
}

uint64_t ScriptedLinePeer::NextEventMicros() const {
  if (toSend_.empty()) return UINT64_MAX;
  // A byte overdue arrives at the next interrupt point.
  return nextArrival_ > now_ ? nextArrival_ : now_ + 1;
}

void ScriptedLinePeer::SetDcd(bool on) {
  dcd_ = on;
  if (uart_) uart_->SetDcd(on);
}
void ScriptedLinePeer::SetCts(bool on) {
  cts_ = on;
  if (uart_) uart_->SetCts(on);
}
void ScriptedLinePeer::SetDsr(bool on) {
  dsr_ = on;
  if (uart_) uart_->SetDsr(on);
}
void ScriptedLinePeer::SetRi(bool on) {
  ri_ = on;
  if (uart_) uart_->SetRi(on);
}

}  // namespace testsupport
