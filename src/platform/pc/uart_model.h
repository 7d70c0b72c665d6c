// A 16550-family UART at register level. The chip knows nothing of where it sits:
// the board maps it at a base address and wires its interrupt output (gated by
// OUT2 on the board) to an IRQ; a peripheral sits on its line side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/hw/uart_registers.h"
#include "platform/pc/io_device.h"
#include "platform/pc/irq_wire.h"

namespace platform {

enum class UartVariant { k8250B, k16450, k16550, k16550A };

// What sets the members of the family apart.
struct UartCapabilities {
  const char* name;
  bool hasScratch;      // the 8250B has no scratch register
  bool hasFifo;         // FCR takes effect
  bool fifoWorks;       // the first 16550's FIFO is unusable: it reads 10 in IIR bits 7..6
  uint8_t fifoDepth;
};

constexpr UartCapabilities kUartCapabilities[] = {
    {.name = "8250B", .hasScratch = false, .hasFifo = false, .fifoWorks = false, .fifoDepth = 1},
    {.name = "16450", .hasScratch = true, .hasFifo = false, .fifoWorks = false, .fifoDepth = 1},
    {.name = "16550", .hasScratch = true, .hasFifo = true, .fifoWorks = false, .fifoDepth = 1},
    {.name = "16550A", .hasScratch = true, .hasFifo = true, .fifoWorks = true, .fifoDepth = 16},
};

constexpr const UartCapabilities& CapabilitiesOf(UartVariant v) {
  return kUartCapabilities[static_cast<int>(v)];
}

class UartModel;

// The chip's FIFOs: at most sixteen entries, oldest first.
template <typename T>
class ChipFifo {
 public:
  static constexpr size_t kCapacity = 16;
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  T& front() { return items_[head_]; }
  const T& front() const { return items_[head_]; }
  T& back() { return items_[(head_ + count_ - 1) % kCapacity]; }
  const T& operator[](size_t i) const { return items_[(head_ + i) % kCapacity]; }
  void push_back(const T& item) {  // callers keep within their depth
    if (count_ == kCapacity) return;
    items_[(head_ + count_) % kCapacity] = item;
    ++count_;
  }
  void pop_front() {
    if (count_ == 0) return;
    head_ = (head_ + 1) % kCapacity;
    --count_;
  }
  void clear() { head_ = count_ = 0; }

 private:
  T items_[kCapacity]{};
  size_t head_ = 0;
  size_t count_ = 0;
};

// Where a line side queues bytes for the far end, open to a byte joining them
// without a call: while `tail` is below `end`, a byte below `limit` is stored
// at `tail`, and the line has nothing to do for it. Closed (tail == end), every
// byte goes through the line's TransmitByte.
struct ByteJoin {
  char* tail = nullptr;
  char* end = nullptr;
  unsigned limit = 0;
  bool Take(uint8_t byte) {
    if (byte >= limit || tail >= end) return false;
    *tail++ = static_cast<char>(byte);
    return true;
  }
};

// The line side: the modem or connection behind the UART. The UART calls these
// when its outputs change; the peripheral drives the UART's inputs itself.
class LineSide {
 public:
  // Kept by a line that queues its bytes (a socket's); closed in every other.
  ByteJoin join;
  virtual ~LineSide() = default;
  virtual void Attach(UartModel* uart) { (void)uart; }
  virtual void Transmit(uint8_t byte) = 0;            // a byte left the transmitter
  // The same, as the UART calls it: true when the line may have work at once
  // after the byte (a line that only queued it says false).
  virtual bool TransmitByte(uint8_t byte) {
    Transmit(byte);
    return true;
  }
  virtual void ModemControlChanged(uint8_t mcr) { (void)mcr; }  // DTR, RTS, OUT1, OUT2
  virtual void BreakChanged(bool on) { (void)on; }
  virtual void LineSettingsChanged(uint16_t divisor, uint8_t lcr) { (void)divisor; (void)lcr; }
  // Timed input (bytes arriving at the line rate).
  virtual void Update(uint64_t nowMicros) { (void)nowMicros; }
  virtual uint64_t NextEventMicros() const { return IoDevice::kNever; }
  // True when the line changes the UART's inputs only in its Update, its host
  // polls or when the UART calls it, and its Update at an unchanged time has work
  // only when NextEventMicros is due: the machine may then skip such updates.
  virtual bool ReportsDue() const { return false; }
  // The line's own rate, which the UART's divisor latch holds at power-on: a
  // serial device's speed as the BBS left it; a socket, pipe or pty has none of
  // its own and runs at the fastest rate the latch gives.
  virtual uint32_t PowerOnRate() const { return kFastestRate; }
  static constexpr uint32_t kFastestRate = 115200;
};

// Told when LCR switches the divisor latch on or off: registers 0 and 1 change
// meaning (the board's register map follows).
class DivisorLatchListener {
 public:
  virtual void DivisorLatchSwitched() = 0;

 protected:
  ~DivisorLatchListener() = default;
};

// The divisor that gives `rate` (115200 divided by it, at least 1).
uint16_t DivisorForRate(uint32_t rate);

class UartModel {
 public:
  // `pace`: a written byte takes one character time to leave; otherwise at once.
  // `powerOnDivisor`: what the divisor latch holds before anyone programs it.
  explicit UartModel(UartVariant variant, bool pace = false, uint16_t powerOnDivisor = 1);
  UartModel(const UartModel&) = delete;  // its wire may point into itself
  UartModel& operator=(const UartModel&) = delete;

  const UartCapabilities& capabilities() const { return caps_; }

  // Register access by offset 0..7.
  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);

  // The registers of the byte path, inline for the board's quick accesses; Read
  // and Write use the same code for them.
  bool DivisorLatchOn() const { return (lcr_ & uart::lcr::kDivisorLatch) != 0; }
  [[gnu::always_inline]] uint8_t ReadIir() {
    // IIR from the causes IER enables, worked out when read: every change of
    // them goes through UpdateInterrupt or the byte path's own updates.
    const uint8_t causes = causes_;
    const uint8_t iir = iirOfCauses_[causes & enabledCauses_];
    // Reading IIR clears a THR-empty interrupt when that is what it reports.
    if (iir == iirOfCauses_[kCauseThre]) {
      causes_ = static_cast<uint8_t>(causes & ~kCauseThre);
      DriveOutput();
    }
    return iir;
  }
  uint8_t ReadIer() const {
    return DivisorLatchOn() ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
  }
  // LSR with no error bits to clear and no FIFO to look through.
  bool LsrIsPlain() const { return lsrNotPlain_ == 0; }
  uint8_t PlainLsr() const {
    return plainLsr_;
  }
  // Outside the divisor latch. True when the line side may have work at once
  // after it (it hung up, say).
  bool WriteThr(uint8_t value) { return !WriteThrQuick(value) && WriteThrTheLongWay(value); }
  // The same when it needs no call: unpaced, the byte leaves at once and the
  // holding register is empty again, and a byte of a burst joins what the
  // line queued. False when it did nothing (WriteThr then does it all).
  [[gnu::always_inline]] bool WriteThrQuick(uint8_t value) {
    if (joinLine_ == nullptr || !joinLine_->Take(value)) [[unlikely]] return false;
    SetThrePending(true);
    DriveOutput();
    return true;
  }
  [[gnu::always_inline]] void WriteIer(uint8_t value) {  // outside the divisor latch
    const uint8_t ier = value & uart::ier::kImplemented;
    ier_ = ier;
    enabledCauses_ = enabledCausesOf_[ier];
    // Enabling the THR-empty interrupt while THR is empty raises it at once.
    if ((ier & uart::ier::kThrEmpty) && tx_.empty()) SetThrePending(true);
    DriveOutput();
  }

  // Time: the model's view of now; events due by then happen.
  void Update(uint64_t nowMicros);
  uint64_t NextEventMicros() const {
    uint64_t next = transmitDoneAt_;
    if (!timeoutPending_ && fifoOn_ && caps_.fifoWorks && !rx_.empty() && timeoutAt_ < next) {
      next = timeoutAt_;
    }
    return next;
  }

  // Line-side inputs. `errors`: lsr::kParityError, kFramingError, kBreak.
  void ReceiveByte(uint8_t byte, uint8_t errors = 0);
  void SetCts(bool on);
  void SetDsr(bool on);
  void SetRi(bool on);
  void SetDcd(bool on);

  // Outputs.
  bool InterruptOutput() const { return interrupt_; }
  uint8_t ModemControl() const { return mcr_; }
  bool Out2() const { return (mcr_ & uart::mcr::kOut2) != 0; }
  void SetLineSide(LineSide* line) {
    line_ = line;
    SyncJoinLine();
  }
  void SetLatchListener(DivisorLatchListener* listener) { latchListener_ = listener; }
  // The board's wire from the interrupt output to a controller input (nullptr:
  // none), driven on every change of the output or of MCR, and once at once.
  void SetIrqWire(IrqWire* wire) {
    wire_ = wire != nullptr ? wire : &unwired_;
    DriveWireAndGate();
  }

  // True once since the last call if the line side may have work now: the UART
  // called it, or made room for its bytes.
  bool TakeLineTouched() {
    const bool touched = lineTouched_;
    lineTouched_ = false;
    return touched;
  }

  // Inspection for tests and the host backends.
  uint16_t Divisor() const { return divisor_; }
  uint8_t LineControl() const { return lcr_; }
  bool FifoEnabled() const { return fifoOn_; }
  uint8_t FifoTriggerLevel() const;
  uint8_t InterruptEnable() const { return ier_; }
  uint8_t ScratchValue() const { return scr_; }
  size_t ReceiveWaiting() const { return rx_.size(); }
  // Room for one more received byte without an overrun (RBR, or the FIFO when on).
  bool HasReceiveRoom() const { return rx_.size() < ReceiveCapacity(); }
  // Room below the point where the chip raises its data interrupt: an empty
  // RBR, or a FIFO holding fewer bytes than its trigger level.
  bool ReceiveBelowTrigger() const { return rx_.size() < rxTrigger_; }
  // Emulated microseconds one character takes at the programmed rate and framing.
  uint64_t CharacterMicros() const;
  // When the last byte the transmitter holds (shift register, holding register
  // or FIFO) will have left at the programmed rate; 0 when it holds none. It
  // goes on sending them with its interrupts off, as the chip does.
  uint64_t HeldTransmitDoneMicros() const {
    return shifting_ ? transmitDoneAt_ + tx_.size() * CharacterMicros() : 0;
  }

 private:
  struct Received {
    uint8_t byte;
    uint8_t errors;
  };

  // The causes the chip has pending, each a bit, whether IER enables them or not.
  static constexpr uint8_t kCauseLine = 0x01;     // LSR error bits not yet read
  static constexpr uint8_t kCauseData = 0x02;     // received bytes at the trigger level
  static constexpr uint8_t kCauseTimeout = 0x04;  // the character time-out
  static constexpr uint8_t kCauseThre = 0x08;     // THR empty, not yet reported
  static constexpr uint8_t kCauseModem = 0x10;    // MSR change bits
  uint8_t PendingCauses() const {
    return static_cast<uint8_t>((lineErrors_ != 0 ? kCauseLine : 0) |
                                (rx_.size() >= rxTrigger_ ? kCauseData : 0) |
                                (timeoutPending_ ? kCauseTimeout : 0) |
                                (causes_ & kCauseThre) |
                                ((msr_ & uart::msr::kChangeBits) != 0 ? kCauseModem : 0));
  }
  // After any change of what IIR reports: works out the causes again (and
  // whether LSR reads the plain way: error bits and the FIFO mode change only
  // where IIR may change too).
  void UpdateInterrupt() {
    causes_ = PendingCauses();
    lsrNotPlain_ = static_cast<uint8_t>(lineErrors_ | static_cast<uint8_t>(fifoMode_));
    DriveOutput();
  }
  // THR empty and not yet reported: the one cause kept only in causes_ (the
  // byte path sets and clears it there; the other causes stand as they were).
  [[gnu::always_inline]] void SetThrePending(bool on) {
    causes_ = static_cast<uint8_t>((causes_ & ~kCauseThre) | (on ? kCauseThre : 0));
  }
  // The interrupt output from the causes IER enables.
  [[gnu::always_inline]] void DriveOutput() {
    const uint8_t active = causes_ & enabledCauses_;
    const bool out = active != 0;
    if (out != interrupt_) [[unlikely]] {
      interrupt_ = out;
      wire_->OutputChanged(out);
    }
  }
  static const std::array<uint8_t, 32> kIirOfCauses;  // IIR bits 3..0 by enabled causes
  static const std::array<uint8_t, 16> kEnabledCauses;  // the causes of each IER value
  // The two tables again in each chip, where the byte path's registers find
  // them with one load (a table of the program's needs its address first);
  // the chip's IIR values with its FIFO bits 7..6 (kept by FCR writes).
  std::array<uint8_t, 32> iirOfCauses_ = kIirOfCauses;
  std::array<uint8_t, 16> enabledCausesOf_ = kEnabledCauses;
  void DriveWireAndGate() { wire_->Drive(interrupt_, mcr_); }
  uint8_t ReadRbr();
  uint8_t ReadLsr();
  void WritePacedThr(uint8_t value);
  // Where a THR write may join the line's queue with no call to make: the
  // line's, when the chip is not paced and break is off (while it is on, no
  // byte reaches the far end); otherwise none. Kept as the line and LCR change.
  ByteJoin* joinLine_ = nullptr;
  void SyncJoinLine() {
    joinLine_ = !pace_ && line_ != nullptr && (lcr_ & uart::lcr::kBreak) == 0 ? &line_->join : nullptr;
  }
  // Every other THR write (out of line, so the quick way has no call to make).
  [[gnu::noinline]] bool WriteThrTheLongWay(uint8_t value);
  void WriteFcr(uint8_t value);
  void SetModemInput(uint8_t bit, bool on);
  void StartShift(uint8_t byte);
  void FinishTransmit();
  // While break is on the line is held at space: the byte leaves the shift
  // register but the far end never sees it. True when the line may have work.
  bool DeliverNow(uint8_t byte) {
    if (line_ == nullptr || (lcr_ & uart::lcr::kBreak) != 0) return false;
    return !line_->join.Take(byte) && line_->TransmitByte(byte);
  }
  void Deliver(uint8_t byte) {
    if (DeliverNow(byte)) lineTouched_ = true;
  }
  void RestartTimeout();
  void NotifyLineSettings();
  size_t ReceiveCapacity() const;
  size_t TransmitCapacity() const;

  const UartCapabilities& caps_;
  bool pace_;
  LineSide* line_ = nullptr;
  uint64_t now_ = 0;

  uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, msr_ = 0, fcr_ = 0;
  uint16_t divisor_;
  bool fifoOn_ = false;
  bool fifoMode_ = false;  // the FIFOs on and working (a 16550A's)
  ChipFifo<Received> rx_;
  uint8_t lineErrors_ = 0;   // LSR bits 1..4 not yet read
  uint8_t lsrNotPlain_ = 0;  // lineErrors_ or the FIFO mode, as of the last UpdateInterrupt
  bool timeoutPending_ = false;
  uint64_t timeoutAt_ = IoDevice::kNever;
  // Paced transmitter: the holding register (the transmit FIFO in FIFO mode) and
  // the shift register behind it. THRE is "holding register empty", TEMT both.
  ChipFifo<uint8_t> tx_;
  bool shifting_ = false;
  // LSR's DR, THRE and TEMT as the receiver, the holding register (or
  // transmit FIFO) and the shift register stand; kept by every change of them.
  uint8_t plainLsr_ = uart::lsr::kThrEmpty | uart::lsr::kTransmitterEmpty;
  void SyncPlainLsr() {
    const uint8_t transmitter = !tx_.empty() ? 0
                                : shifting_  ? uart::lsr::kThrEmpty
                                             : uart::lsr::kThrEmpty | uart::lsr::kTransmitterEmpty;
    plainLsr_ = static_cast<uint8_t>(transmitter | (rx_.empty() ? 0 : uart::lsr::kDataReady));
  }
  uint8_t tsr_ = 0;
  uint8_t lastRbr_ = 0;
  uint64_t transmitDoneAt_ = IoDevice::kNever;
  bool interrupt_ = false;
  size_t rxTrigger_ = 1;     // received bytes that raise the data interrupt
  uint8_t enabledCauses_ = 0;  // the causes IER lets through
  uint8_t causes_ = 0;         // PendingCauses() as of the last update
  IrqWire unwired_{nullptr, -1, 0};  // a chip on no board: its output goes nowhere
  IrqWire* wire_ = &unwired_;        // never null
  DivisorLatchListener* latchListener_ = nullptr;
  bool lineTouched_ = false;
};

}  // namespace platform
