#include "platform/pc/pc_board.h"

#include <memory>

#include "platform/pc/com_port.h"
#include "platform/pc/pic8259.h"
#include "platform/hw/pic_registers.h"

namespace platform {

namespace {

// As the BIOS leaves them: vectors 08h and 70h, edge-triggered, cascaded on
// IRQ 2. Only the timer, the keyboard and the cascade are unmasked; a serial
// driver unmasks its own IRQ.
constexpr uint8_t kIcw1Cascade = pic::icw1::kStart | pic::icw1::kNeedIcw4;  // edge-triggered, cascade
constexpr uint8_t kMasterMaskAtBoot = 0xF8;  // IRQ 0, 1 and 2 open
constexpr uint8_t kSlaveMaskAtBoot = 0xFF;

void InitialiseLikeBios(PicPair& pics) {
  pics.Out(pic::kMasterCommand, kIcw1Cascade);
  pics.Out(pic::kMasterMask, pic::kMasterVectorBase);
  pics.Out(pic::kMasterMask, pic::kMasterSlaveOnIrq2);
  pics.Out(pic::kMasterMask, pic::kIcw4Mode8086);
  pics.Out(pic::kSlaveCommand, kIcw1Cascade);
  pics.Out(pic::kSlaveMask, pic::kSlaveVectorBase);
  pics.Out(pic::kSlaveMask, pic::kSlaveId);
  pics.Out(pic::kSlaveMask, pic::kIcw4Mode8086);
  pics.Out(pic::kMasterMask, kMasterMaskAtBoot);
  pics.Out(pic::kSlaveMask, kSlaveMaskAtBoot);
}

}  // namespace

PicPair* InstalledPics(Machine& machine) { return dynamic_cast<PicPair*>(&machine.interruptLine()); }

void InstallBoard(Machine& machine) {
  if (InstalledPics(machine) != nullptr) return;
  auto pics = std::make_unique<PicPair>();
  InitialiseLikeBios(*pics);
  machine.MapPorts(pic::kMasterCommand, pic::kMasterMask, pics.get());
  machine.MapPorts(pic::kSlaveCommand, pic::kSlaveMask, pics.get());
  machine.SetInterruptLine(pics.get());
  machine.AddDevice(std::move(pics));
}

}  // namespace platform
