#include "platform/pc/pic8259.h"

#include "platform/hw/pic_registers.h"

namespace platform {

void Pic8259::WriteOtherCommand(uint8_t value) {
  if (value & pic::icw1::kStart) {
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    readIsr_ = false;
    needIcw4_ = (value & pic::icw1::kNeedIcw4) != 0;
    single_ = (value & pic::icw1::kSingle) != 0;
    initStep_ = 2;
    return;
  }
  if ((value & pic::kOcwSelect) == pic::kOcw3) {
    if (value & pic::ocw3::kReadRegister) readIsr_ = (value & pic::ocw3::kReadIsr) != 0;
    return;
  }
  switch (value & pic::ocw2::kCommandMask) {
    case pic::ocw2::kNonSpecificEoi:
      // The highest priority in service is the lowest bit set.
      isr_ &= static_cast<uint8_t>(isr_ - 1);
      break;
    case pic::ocw2::kSpecificEoi:
      isr_ &= static_cast<uint8_t>(~(1u << (value & pic::ocw2::kIrqMask)));
      break;
    default:  // rotation and priority commands are not used on the PC
      break;
  }
}

void Pic8259::WriteData(uint8_t value) {
  switch (initStep_) {
    case 2:
      vectorBase_ = value & pic::kVectorBaseMask;
      initStep_ = single_ ? (needIcw4_ ? 4 : 0) : 3;
      return;
    case 3:  // cascade wiring; the pair wires it by construction
      initStep_ = needIcw4_ ? 4 : 0;
      return;
    case 4:  // 8086 mode, normal EOI
      initStep_ = 0;
      return;
    default:
      imr_ = value;
      return;
  }
}

PicPair::PicPair()
    : registers_{{{ReadCommandPort<true>, WriteCommandPort<true>, this},
                  {ReadMaskPort<true>, WriteMaskPort<true>, this},
                  {ReadCommandPort<false>, WriteCommandPort<false>, this},
                  {ReadMaskPort<false>, WriteMaskPort<false>, this}}} {
  keepsTime = false;
}

const PortRegister* PicPair::RegisterAt(uint16_t port, uint16_t) {
  switch (port) {
    case pic::kMasterCommand: return &registers_[0];
    case pic::kMasterMask: return &registers_[1];
    case pic::kSlaveCommand: return &registers_[2];
    case pic::kSlaveMask: return &registers_[3];
    default: return &kFloatingBus;
  }
}

void PicPair::DriveSlaveIrq(unsigned irq, bool level) { DriveValidIrq(irq, level); }

uint8_t PicPair::AcknowledgeSlave() {
  const int slaveIrq = slave_.Acknowledge();
  SyncCascade();
  return static_cast<uint8_t>(slave_.VectorBase() + slaveIrq);
}

}  // namespace platform
