#include "platform/pc/uart_model.h"

#include <algorithm>
#include <array>

#include "platform/hw/uart_registers.h"
#include "platform/pc/io_device.h"

namespace platform {

namespace {
// The character time-out of a 16550A: four character times without a byte moving.
constexpr uint64_t kTimeoutCharacters = 4;
}  // namespace

UartModel::UartModel(UartVariant variant, bool pace, uint16_t powerOnDivisor)
    : caps_(CapabilitiesOf(variant)), pace_(pace), divisor_(powerOnDivisor) {}

uint16_t DivisorForRate(uint32_t rate) {
  if (rate == 0) return 1;
  return static_cast<uint16_t>(std::clamp<uint32_t>(uart::kDivisorBase / rate, 1, 0xFFFF));
}

uint64_t UartModel::CharacterMicros() const {
  // A divisor of 0 counts as 65536, the slowest the latch can divide.
  uint64_t divisor = divisor_ == 0 ? 65536 : divisor_;
  uint64_t bits = 1 + 5 + (lcr_ & uart::lcr::kWordLengthMask) +
                  ((lcr_ & uart::lcr::kParityEnable) ? 1 : 0) +
                  ((lcr_ & uart::lcr::kTwoStopBits) ? 2 : 1);
  uint64_t micros = bits * divisor * 1'000'000ULL / uart::kDivisorBase;
  return std::max<uint64_t>(micros, 1);
}

uint8_t UartModel::FifoTriggerLevel() const {
  switch (fcr_ & uart::fcr::kTriggerMask) {
    case uart::fcr::kTrigger1: return 1;
    case uart::fcr::kTrigger4: return 4;
    case uart::fcr::kTrigger8: return 8;
    default: return 14;
  }
}

size_t UartModel::ReceiveCapacity() const {
  return (fifoOn_ && caps_.fifoWorks) ? caps_.fifoDepth : 1;
}

size_t UartModel::TransmitCapacity() const { return ReceiveCapacity(); }

namespace {

// IIR bits 3..1 for each set of enabled pending causes, by priority: line
// status, received data, the character time-out, THR empty, modem status.
constexpr std::array<uint8_t, 32> IirTable() {
  std::array<uint8_t, 32> table{};
  for (int causes = 0; causes < 32; ++causes) {
    uint8_t id = uart::iir::kNonePending;
    if (causes & 0x01) id = uart::iir::kLineStatus;
    else if (causes & 0x02) id = uart::iir::kReceivedData;
    else if (causes & 0x04) id = uart::iir::kCharTimeout;
    else if (causes & 0x08) id = uart::iir::kThrEmpty;
    else if (causes & 0x10) id = uart::iir::kModemStatus;
    table[static_cast<size_t>(causes)] = id;
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 32> UartModel::kIirOfCauses = IirTable();

namespace {

// The causes each IER bit lets through; received data also enables the time-out.
constexpr std::array<uint8_t, 16> EnabledCausesTable() {
  std::array<uint8_t, 16> table{};
  for (int ier = 0; ier < 16; ++ier) {
    table[static_cast<size_t>(ier)] =
        static_cast<uint8_t>(((ier & uart::ier::kLineStatus) ? 0x01 : 0) |
                             ((ier & uart::ier::kReceivedData) ? 0x06 : 0) |
                             ((ier & uart::ier::kThrEmpty) ? 0x08 : 0) |
                             ((ier & uart::ier::kModemStatus) ? 0x10 : 0));
  }
  return table;
}

}  // namespace

const std::array<uint8_t, 16> UartModel::kEnabledCauses = EnabledCausesTable();

namespace {

}  // namespace

void UartModel::RestartTimeout() {
  timeoutPending_ = false;
  timeoutAt_ = rx_.empty() ? IoDevice::kNever : now_ + kTimeoutCharacters * CharacterMicros();
}

uint8_t UartModel::ReadRbr() {
  if (rx_.empty()) return lastRbr_;  // nothing waiting: the register keeps the last byte
  uint8_t byte = rx_.front().byte;
  lastRbr_ = byte;
  rx_.pop_front();
  SyncPlainLsr();
  lineTouched_ = true;  // room for the line's next byte
  // The error bits of the next byte show in LSR once it reaches the top.
  if (!rx_.empty()) lineErrors_ |= rx_.front().errors;
  RestartTimeout();
  UpdateInterrupt();
  return byte;
}

uint8_t UartModel::ReadLsr() {
  if (LsrIsPlain()) return PlainLsr();
  uint8_t v = lineErrors_;
  if (!rx_.empty()) v |= uart::lsr::kDataReady;
  if (tx_.empty()) v |= uart::lsr::kThrEmpty;
  if (tx_.empty() && !shifting_) v |= uart::lsr::kTransmitterEmpty;
  if (fifoOn_ && caps_.fifoWorks) {
    for (size_t i = 0; i < rx_.size(); ++i) {
      if (rx_[i].errors != 0) v |= uart::lsr::kFifoError;
    }
  }
  // Reading LSR clears the overrun, parity, framing and break bits.
  if (lineErrors_ != 0) {
    lineErrors_ = 0;
    UpdateInterrupt();
  }
  return v;
}

uint8_t UartModel::Read(uint16_t offset) {
  const bool latch = (lcr_ & uart::lcr::kDivisorLatch) != 0;
  switch (offset & 7) {
    case uart::reg::kRbr:
      if (latch) return static_cast<uint8_t>(divisor_ & 0xFF);
      return ReadRbr();
    case uart::reg::kIer:
      return ReadIer();
    case uart::reg::kIir:
      return ReadIir();
    case uart::reg::kLcr:
      return lcr_;
    case uart::reg::kMcr:
      return mcr_;
    case uart::reg::kLsr:
      return ReadLsr();
    case uart::reg::kMsr: {
      const uint8_t v = msr_;
      // Reading MSR clears the change bits.
      if (msr_ & uart::msr::kChangeBits) {
        msr_ &= static_cast<uint8_t>(~uart::msr::kChangeBits);
        UpdateInterrupt();
      }
      return v;
    }
    default:  // scratch; the 8250B has none and the bus floats high
      return caps_.hasScratch ? scr_ : 0xFF;
  }
}

bool UartModel::WriteThrTheLongWay(uint8_t value) {
  if (pace_) {
    WritePacedThr(value);
    return TakeLineTouched();
  }
  const bool touched = DeliverNow(value);
  SetThrePending(true);
  DriveOutput();
  return touched;
}

void UartModel::WritePacedThr(uint8_t value) {
  SetThrePending(false);
  if (!shifting_) {
    // An idle transmitter takes the byte into its shift register at once, so the
    // holding register is free again for the next byte.
    StartShift(value);
    SetThrePending(true);
  } else if (tx_.size() < TransmitCapacity()) {
    tx_.push_back(value);
  } else if (TransmitCapacity() == 1) {
    tx_.back() = value;  // written over a full holding register: it replaces the byte there
  }
  // A full transmit FIFO loses the byte.
  SyncPlainLsr();
  DriveOutput();
}

void UartModel::StartShift(uint8_t byte) {
  tsr_ = byte;
  shifting_ = true;
  transmitDoneAt_ = now_ + CharacterMicros();
}

void UartModel::FinishTransmit() {
  const uint64_t doneAt = transmitDoneAt_;
  shifting_ = false;
  transmitDoneAt_ = IoDevice::kNever;
  Deliver(tsr_);
  if (!tx_.empty()) {
    tsr_ = tx_.front();
    tx_.pop_front();
    shifting_ = true;
    transmitDoneAt_ = doneAt + CharacterMicros();
    if (tx_.empty()) SetThrePending(true);
  }
  SyncPlainLsr();
}

void UartModel::WriteFcr(uint8_t value) {
  if (!caps_.hasFifo) return;
  lineTouched_ = true;  // emptied FIFOs make room for the line's bytes
  const bool enable = (value & uart::fcr::kEnable) != 0;
  if (enable != fifoOn_) {
    // Switching the FIFOs on or off empties both; a byte in the shift register
    // still goes out.
    rx_.clear();
    tx_.clear();
    RestartTimeout();
  }
  fifoOn_ = enable;
  if (enable) {
    fcr_ = value & uart::fcr::kTriggerMask;
    if (value & uart::fcr::kClearReceive) {
      rx_.clear();
      RestartTimeout();
    }
    if (value & uart::fcr::kClearTransmit) tx_.clear();
  }
  SyncPlainLsr();
  // What IIR needs of the FIFO mode, worked out once here.
  const bool fifoMode = fifoOn_ && caps_.fifoWorks;
  fifoMode_ = fifoMode;
  rxTrigger_ = fifoMode ? FifoTriggerLevel() : 1;
  const uint8_t fifoBits = !fifoOn_         ? 0
                           : caps_.fifoWorks ? uart::iir::kFifoWorking
                                             : uart::iir::kFifoBroken;
  for (size_t i = 0; i < iirOfCauses_.size(); ++i)
    iirOfCauses_[i] = static_cast<uint8_t>(kIirOfCauses[i] | fifoBits);
  UpdateInterrupt();
}

void UartModel::NotifyLineSettings() {
  lineTouched_ = true;
  line_->LineSettingsChanged(divisor_, lcr_);
}

void UartModel::Write(uint16_t offset, uint8_t value) {
  const bool latch = (lcr_ & uart::lcr::kDivisorLatch) != 0;
  switch (offset & 7) {
    case uart::reg::kThr:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        if (line_) NotifyLineSettings();
      } else if (WriteThr(value)) {
        lineTouched_ = true;
      }
      return;
    case uart::reg::kIer:
      if (latch) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        if (line_) NotifyLineSettings();
        return;
      }
      WriteIer(value);
      return;
    case uart::reg::kFcr:
      WriteFcr(value);
      return;
    case uart::reg::kLcr: {
      const bool breakWas = (lcr_ & uart::lcr::kBreak) != 0;
      const bool latchWas = DivisorLatchOn();
      lcr_ = value;
      SyncJoinLine();
      if (DivisorLatchOn() != latchWas && latchListener_) latchListener_->DivisorLatchSwitched();
      const bool breakNow = (lcr_ & uart::lcr::kBreak) != 0;
      if (line_ && breakWas != breakNow) {
        lineTouched_ = true;
        line_->BreakChanged(breakNow);
      }
      if (line_) NotifyLineSettings();
      return;
    }
    case uart::reg::kMcr:
      mcr_ = value & uart::mcr::kImplemented;
      if (line_) {
        lineTouched_ = true;
        line_->ModemControlChanged(mcr_);
      }
      DriveWireAndGate();  // OUT2 gates the interrupt line on the board
      return;
    case uart::reg::kScr:
      if (caps_.hasScratch) scr_ = value;
      return;
    default:  // LSR and MSR are read-only
      return;
  }
}

void UartModel::Update(uint64_t nowMicros) {
  now_ = nowMicros;
  bool changed = false;
  // Late updates catch up: each byte of the FIFO leaves one character after the last.
  while (now_ >= transmitDoneAt_) {
    FinishTransmit();
    changed = true;
  }
  if (!timeoutPending_ && fifoOn_ && caps_.fifoWorks && !rx_.empty() && now_ >= timeoutAt_) {
    timeoutPending_ = true;
    changed = true;
  }
  if (changed) UpdateInterrupt();
}

void UartModel::ReceiveByte(uint8_t byte, uint8_t errors) {
  errors &= uart::lsr::kByteErrors;
  if (rx_.size() >= ReceiveCapacity()) {
    lineErrors_ |= uart::lsr::kOverrun;
    if (ReceiveCapacity() == 1) {
      // Without a FIFO the new byte overwrites the one nobody read.
      rx_.front() = Received{byte, errors};
      lineErrors_ |= errors;
    }
    // With a FIFO the byte in the shift register is lost.
  } else {
    rx_.push_back(Received{byte, errors});
    SyncPlainLsr();
    if (rx_.size() == 1) lineErrors_ |= errors;
  }
  RestartTimeout();
  UpdateInterrupt();
}

void UartModel::SetModemInput(uint8_t bit, bool on) {
  const bool was = (msr_ & bit) != 0;
  if (was == on) return;
  msr_ = on ? static_cast<uint8_t>(msr_ | bit) : static_cast<uint8_t>(msr_ & ~bit);
  switch (bit) {
    case uart::msr::kCts: msr_ |= uart::msr::kCtsChanged; break;
    case uart::msr::kDsr: msr_ |= uart::msr::kDsrChanged; break;
    case uart::msr::kDcd: msr_ |= uart::msr::kDcdChanged; break;
    case uart::msr::kRi:
      if (!on) msr_ |= uart::msr::kRingEnded;  // only the trailing edge of a ring counts
      break;
    default: break;
  }
  UpdateInterrupt();
}

void UartModel::SetCts(bool on) { SetModemInput(uart::msr::kCts, on); }
void UartModel::SetDsr(bool on) { SetModemInput(uart::msr::kDsr, on); }
void UartModel::SetRi(bool on) { SetModemInput(uart::msr::kRi, on); }
void UartModel::SetDcd(bool on) { SetModemInput(uart::msr::kDcd, on); }

}  // namespace platform
