// The wire from a card's interrupt output to an IRQ input of the controllers,
// as the board wires it: what a chip such as the UART drives.
#pragma once

#include <cstdint>

#include "platform/pc/pic8259.h"

namespace platform {

// One card's drive of an IRQ input as the board wires it: the chip's interrupt
// output gated by a bit of its MCR (OUT2 on the PC's serial cards). The chip
// drives it itself on every change of either, straight into the controllers.
class IrqWire {
 public:
  // An IRQ outside 0..15 is wired to nothing.
  IrqWire(PicPair* pics, int irq, uint8_t gate)
      : onMaster_(irq >= 0 && irq <= 7 ? pics : nullptr),
        onSlave_(irq >= 8 && irq <= 15 ? pics : nullptr),
        irq_(static_cast<unsigned>(irq)),
        bit_(static_cast<uint8_t>(1u << (irq_ & 7))),
        gate_(gate) {
    if (onMaster_ != nullptr) onMaster_->AttachCard(irq_);
  }
  // The chip's output and MCR, whose gate bit may have changed.
  void Drive(bool output, uint8_t mcr) {
    gateOpen_ = (mcr & gate_) != 0;
    openToMaster_ = gateOpen_ ? onMaster_ : nullptr;
    const bool level = output && gateOpen_;
    if (level != driving_) SetLevel(level);
  }
  // The chip's output alone changed: it is not what it was at the last call.
  // With the gate shut the card goes on letting go of the line; open, the
  // line follows the output (which then differs from what the card drove).
  [[gnu::always_inline]] void OutputChanged(bool output) {
    if (openToMaster_ != nullptr) [[likely]] {
      driving_ = output;
      return openToMaster_->DriveCardLine(irq_, bit_, output);
    }
    if (gateOpen_) SetLevel(output);  // a line of the slave's, or none
  }
  bool level() const { return driving_; }

 private:
  [[gnu::always_inline]] void SetLevel(bool level) {
    driving_ = level;
    if (onMaster_ != nullptr) [[likely]] return onMaster_->DriveCardLine(irq_, bit_, level);
    if (onSlave_ != nullptr) onSlave_->DriveSlaveIrq(irq_, level);
  }
  // The controllers, as the one a line of the master or the slave leads to
  // (one of them null), so the common drive asks one question.
  PicPair* onMaster_;
  PicPair* onSlave_;
  PicPair* openToMaster_ = nullptr;  // onMaster_ while the gate is open: the common drive
  unsigned irq_;
  uint8_t bit_;  // the line's bit at its controller
  uint8_t gate_;
  bool gateOpen_ = false;  // the gate bit as of the last MCR seen
  bool driving_ = false;   // the level this card last put on its IRQ
};

}  // namespace platform
