// The 8259A programmable interrupt controller, and the AT's cascaded pair of them
// on the CPU's INTR line. Requests are edge-triggered, as on the ISA bus: a line
// that stays high after its request was acknowledged asks again only after it
// falls and rises.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/interrupt_line.h"
#include "platform/pc/io_device.h"
#include "platform/hw/pic_registers.h"

namespace platform {

class Pic8259 {
 public:
  // Input line `irq` (0..7) at `level`.
  void SetIrqLine(int irq, bool level) {
    if (irq < 0 || irq > 7) return;
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    if (level) {
      RaiseLine(bit);
    } else {
      LowerLine(bit);
    }
  }
  // A rising edge on the line of `bit`: true when it is a new request (the line was low).
  bool RaiseLine(uint8_t bit) {
    if (lines_ & bit) return false;
    lines_ |= bit;
    irr_ |= bit;
    return true;
  }
  bool LineHigh(uint8_t bit) const { return (lines_ & bit) != 0; }
  // The line falls: a request not yet acknowledged is withdrawn (no spurious interrupt).
  void LowerLine(uint8_t bit) {
    lines_ &= static_cast<uint8_t>(~bit);
    irr_ &= static_cast<uint8_t>(~bit);
  }
  // With no request passed on before, whether a new one at `bit` is: unmasked,
  // and no level at or above its priority in service.
  bool NewRequestPasses(uint8_t bit) const {
    return ((imr_ & bit) | (isr_ & (bit | (bit - 1)))) == 0;
  }
  bool Unmasked(uint8_t bit) const { return (imr_ & bit) == 0; }
  // INTA of a request known to be the one HighestRequest() finds: it moves
  // from IRR to ISR.
  void TakeRequest(uint8_t bit) {
    irr_ &= static_cast<uint8_t>(~bit);
    isr_ |= bit;
  }
  bool HasUnmaskedRequest() const { return (irr_ & static_cast<uint8_t>(~imr_)) != 0; }
  // The request the controller would pass to the CPU now, or -1: the highest
  // unmasked request above every level in service (fully nested mode).
  int HighestRequest() const {
    // The lowest-numbered level that is either in service (it blocks itself and
    // every lower priority) or requested and unmasked.
    const uint8_t candidates = irr_ & static_cast<uint8_t>(~imr_);
    const unsigned levels = static_cast<unsigned>(isr_ | candidates);
    if (levels == 0) return -1;
    const int i = __builtin_ctz(levels);
    return ((isr_ >> i) & 1) ? -1 : i;
  }
  // INTA: the request moves from IRR to ISR. Returns the IRQ, or 7 (spurious).
  int Acknowledge() {
    const int irq = HighestRequest();
    if (irq < 0) return kSpuriousIrq;
    AcknowledgeRequest(irq);
    return irq;
  }
  void AcknowledgeRequest(int irq) {
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    irr_ &= static_cast<uint8_t>(~bit);
    isr_ |= bit;
  }
  static constexpr int kSpuriousIrq = 7;

  uint8_t ReadCommand() const { return readIsr_ ? isr_ : irr_; }
  uint8_t ReadData() const { return imr_; }
  void WriteCommand(uint8_t value) {
    // The common command, inline: a non-specific EOI ends the highest priority
    // in service, the lowest bit set.
    if (value == pic::kEndOfInterrupt) [[likely]] {
      isr_ &= static_cast<uint8_t>(isr_ - 1);
      return;
    }
    WriteOtherCommand(value);
  }
  void WriteData(uint8_t value);

  uint8_t Irr() const { return irr_; }
  uint8_t Isr() const { return isr_; }
  uint8_t Imr() const { return imr_; }
  uint8_t VectorBase() const { return vectorBase_; }

 private:
  void WriteOtherCommand(uint8_t value);
  uint8_t irr_ = 0, isr_ = 0, imr_ = 0xFF, lines_ = 0;
  uint8_t vectorBase_ = 0;
  int initStep_ = 0;  // 0 running; 2, 3, 4: the ICW expected next on the data port
  bool needIcw4_ = false;
  bool single_ = false;
  bool readIsr_ = false;
};

// Master at 20h/21h for IRQ 0..7, slave at A0h/A1h for IRQ 8..15 on the master's IRQ 2.
class PicPair final : public IoDevice, public InterruptLine {
 public:
  PicPair();
  void SetIrq(int irq, bool level) {  // 0..15
    if (irq < 0 || irq > 15) return;
    if (irq < 8) {
      master_.SetIrqLine(irq, level);
      SyncIntr();
    } else {
      slave_.SetIrqLine(irq - 8, level);
      SyncCascade();
    }
  }
  // One card's drive of a line that several cards may share (COM1 and COM3 on
  // IRQ 4) has changed: a card whose gate is closed lets go of the line instead
  // of pulling it low, so the line is high while any card drives it high. Each
  // card calls this only when its own drive changes.
  void DriveIrq(int irq, bool level) {
    if (irq < 0 || irq > 15) return;
    DriveValidIrq(static_cast<unsigned>(irq), level);
  }
  // The same for an IRQ known to be 0..15 (a card's wire checks it once).
  void DriveValidIrq(unsigned irq, bool level) {
    if (irq < 8) {
      const uint8_t bit = static_cast<uint8_t>(1u << irq);
      CountDrivers(irq, bit);  // a driver the controllers know nothing of
      return DriveMasterIrq(irq, bit, level);
    }
    uint8_t& holding = drivers_[irq];
    if (level ? holding++ == 0 : (holding != 0 && --holding == 0)) SetIrq(static_cast<int>(irq), level);
  }
  // The same for IRQ 8..15, out of line: the PC's serial cards sit on the master.
  [[gnu::noinline]] void DriveSlaveIrq(unsigned irq, bool level);
  // The same for IRQ 0..7 with its bit, on a line whose drivers are counted:
  // the line's first driver raises it, its last lets it fall.
  [[gnu::always_inline]] void DriveMasterIrq(unsigned irq, uint8_t bit, bool level) {
    uint8_t& holding = drivers_[irq];
    if (level) {
      if (holding++ == 0) RaiseMasterLine(bit);
      return;
    }
    if (holding == 0 || --holding != 0) return;
    master_.LowerLine(bit);
    if (intr) SyncIntr();  // a withdrawn request can only lower it
  }

  // A card's wire to IRQ 0..7 is made (once, with the card). While it is the
  // line's only card its drive is the line's level and needs no count; a
  // second card, or a drive by number (DriveIrq), has the line's drivers
  // counted from then on, starting from the level the one card gives it.
  void AttachCard(unsigned irq) {
    if (irq < 8 && ++cards_[irq] == 2) CountDrivers(irq, static_cast<uint8_t>(1u << irq));
  }
  // A card's drive of IRQ 0..7 through its wire.
  [[gnu::always_inline]] void DriveCardLine(unsigned irq, uint8_t bit, bool level) {
    if (countedMaster_ & bit) [[unlikely]] return DriveMasterIrq(irq, bit, level);
    if (level) return RaiseMasterLine(bit);
    master_.LowerLine(bit);
    if (intr) SyncIntr();  // a withdrawn request can only lower it
  }

  bool Pending() const { return intr; }
  // INTA with INTR up, as an interrupt point sees it: the master holds the
  // request it passed on.
  uint8_t AcknowledgePassed() {
    const int irq = TakePassedRequest();
    return irq == pic::kCascadeIrq ? AcknowledgeSlave() : AcknowledgedAtMaster(irq);
  }
  uint8_t Acknowledge() override {
    const int irq = intr ? TakePassedRequest() : master_.Acknowledge();
    if (irq == pic::kCascadeIrq) [[unlikely]] return AcknowledgeSlave();
    return AcknowledgedAtMaster(irq);
  }

  // Through the same register code as the bus.
  uint8_t In(uint16_t port) override { return RegisterAt(port, 0)->read(this, port); }
  void Out(uint16_t port, uint8_t value) override { RegisterAt(port, 0)->write(this, port, value); }

  // Each of the four ports its own code: an EOI goes straight to its controller.
  const PortRegister* RegisterAt(uint16_t port, uint16_t offset) override;

  const Pic8259& master() const { return master_; }
  const Pic8259& slave() const { return slave_; }

 private:
  // INTR from the master, which the next interrupt point looks at; after a
  // change of the slave (SyncCascade), its output into the master's IRQ 2 first.
  void SyncIntr() {
    const int irq = master_.HighestRequest();
    intr = irq >= 0;
    passedBit_ = static_cast<uint8_t>(intr ? 1u << irq : 0);
  }
  // The request passed on moves from IRR to ISR; returns its IRQ.
  int TakePassedRequest() {
    master_.TakeRequest(passedBit_);
    return __builtin_ctz(passedBit_);
  }
  [[gnu::noinline]] uint8_t AcknowledgeSlave();  // kept out of the one-interrupt way
  [[gnu::always_inline]] void RaiseMasterLine(uint8_t bit) {
    if (!master_.RaiseLine(bit)) return;
    // A new request can only raise INTR, or with INTR up take the place of
    // the request passed on when it ranks above it and is unmasked.
    if (!intr) {
      intr = master_.NewRequestPasses(bit);
      passedBit_ = bit;
    } else if (bit < passedBit_ && master_.Unmasked(bit)) {
      passedBit_ = bit;
    }
  }
  void CountDrivers(unsigned irq, uint8_t bit) {
    if (countedMaster_ & bit) return;
    countedMaster_ |= bit;
    drivers_[irq] = cards_[irq] != 0 && master_.LineHigh(bit) ? 1 : 0;
  }
  uint8_t AcknowledgedAtMaster(int irq) {
    // Fully nested: the level now in service blocks itself and every lower
    // one, and none above it was requested (or nothing was: spurious).
    intr = false;
    return static_cast<uint8_t>(master_.VectorBase() + irq);
  }
  static PicPair& Pair(IoDevice* device) { return *static_cast<PicPair*>(device); }
  // The register code of each chip's command and mask port.
  template <bool kMaster>
  Pic8259& Chip() {
    return kMaster ? master_ : slave_;
  }
  template <bool kMaster>
  void SyncAfterWrite() {
    if constexpr (kMaster) {
      SyncIntr();
    } else {
      SyncCascade();
    }
  }
  template <bool kMaster>
  static uint8_t ReadCommandPort(IoDevice* device, uint16_t) {
    return Pair(device).Chip<kMaster>().ReadCommand();
  }
  template <bool kMaster>
  static uint8_t ReadMaskPort(IoDevice* device, uint16_t) {
    return Pair(device).Chip<kMaster>().ReadData();
  }
  template <bool kMaster>
  static void WriteCommandPort(IoDevice* device, uint16_t, uint8_t value) {
    PicPair& pair = Pair(device);
    if constexpr (kMaster) {
      if (value == pic::kEndOfInterrupt) [[likely]] return pair.MasterEoi();
    }
    pair.Chip<kMaster>().WriteCommand(value);
    pair.SyncAfterWrite<kMaster>();
  }
  template <bool kMaster>
  static void WriteMaskPort(IoDevice* device, uint16_t, uint8_t value) {
    PicPair& pair = Pair(device);
    pair.Chip<kMaster>().WriteData(value);
    pair.SyncAfterWrite<kMaster>();
  }
  // A non-specific EOI at the master. With no request waiting, as mostly,
  // nothing can pass; a request passed on before still passes (it ranks above
  // every level in service); one that did not can pass now only if unmasked.
  void MasterEoi() {
    master_.WriteCommand(pic::kEndOfInterrupt);
    if (master_.Irr() == 0) [[likely]] return;
    if (!intr && master_.HasUnmaskedRequest()) SyncIntr();
  }
  void SyncCascade() {
    master_.SetIrqLine(pic::kCascadeIrq, slave_.HighestRequest() >= 0);
    SyncIntr();
  }
  Pic8259 master_;
  Pic8259 slave_;
  std::array<uint8_t, 16> drivers_{};  // how many cards hold each line high (counted lines)
  std::array<uint8_t, 8> cards_{};     // the cards wired to each master line
  uint8_t countedMaster_ = 0;          // the master lines whose drivers are counted
  // While INTR is up, the bit of the master's request it stands for: the
  // lowest unmasked request, above every level in service.
  uint8_t passedBit_ = 0;
  // Master command, master mask, slave command, slave mask.
  std::array<PortRegister, 4> registers_{};
};

}  // namespace platform
