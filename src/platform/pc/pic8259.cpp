#include "platform/pc/pic8259.h"

#include "platform/hw/pic_registers.h"

namespace platform {

namespace {
constexpr int kSpuriousIrq = 7;
}  // namespace

int Pic8259::Acknowledge() {
  const int irq = HighestRequest();
  if (irq < 0) return kSpuriousIrq;
  const uint8_t bit = static_cast<uint8_t>(1u << irq);
  irr_ &= static_cast<uint8_t>(~bit);
  isr_ |= bit;
  return irq;
}

void Pic8259::WriteCommand(uint8_t value) {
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

uint8_t PicPair::Acknowledge() {
  const int irq = master_.Acknowledge();
  if (irq == pic::kCascadeIrq) {
    const int slaveIrq = slave_.Acknowledge();
    SyncCascade();
    return static_cast<uint8_t>(slave_.VectorBase() + slaveIrq);
  }
  SyncIntr();
  return static_cast<uint8_t>(master_.VectorBase() + irq);
}

uint8_t PicPair::In(uint16_t port) {
  switch (port) {
    case pic::kMasterCommand: return master_.ReadCommand();
    case pic::kMasterMask: return master_.ReadData();
    case pic::kSlaveCommand: return slave_.ReadCommand();
    case pic::kSlaveMask: return slave_.ReadData();
    default: return 0xFF;
  }
}

void PicPair::Out(uint16_t port, uint8_t value) {
  switch (port) {
    case pic::kMasterCommand: master_.WriteCommand(value); SyncIntr(); break;
    case pic::kMasterMask: master_.WriteData(value); SyncIntr(); break;
    case pic::kSlaveCommand: slave_.WriteCommand(value); SyncCascade(); break;
    case pic::kSlaveMask: slave_.WriteData(value); SyncCascade(); break;
    default: break;
  }
}

}  // namespace platform
