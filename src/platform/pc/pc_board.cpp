#include "platform/pc/pc_board.h"

#include <map>
#include <memory>

#include "platform/pc/com_port.h"
#include "platform/pc/pic8259.h"
#include "platform/hw/uart_registers.h"

namespace platform {

namespace {

// The controller pair, owned by the machine it sits in. It deregisters itself
// when the machine goes, so a later machine at the same address starts clean.
class BoardPics : public PicPair {
 public:
  explicit BoardPics(Machine* machine);
  ~BoardPics() override;

 private:
  Machine* machine_;
};

std::map<const Machine*, PicPair*>& Boards() {
  static std::map<const Machine*, PicPair*> boards;
  return boards;
}

BoardPics::BoardPics(Machine* machine) : machine_(machine) { Boards()[machine_] = this; }
BoardPics::~BoardPics() { Boards().erase(machine_); }

// As the BIOS leaves them: vectors 08h and 70h, edge-triggered, cascaded on
// IRQ 2. Only the timer, the keyboard and the cascade are unmasked; a serial
// driver unmasks its own IRQ.
constexpr uint8_t kIcw1Cascade = 0x11;  // edge-triggered, cascade, ICW4 follows
constexpr uint8_t kMasterVectorBase = 0x08;
constexpr uint8_t kSlaveVectorBase = 0x70;
constexpr uint8_t kMasterSlaveOnIrq2 = 0x04;
constexpr uint8_t kSlaveId = 0x02;
constexpr uint8_t kIcw4Mode8086 = 0x01;
constexpr uint8_t kMasterMaskAtBoot = 0xF8;  // IRQ 0, 1 and 2 open
constexpr uint8_t kSlaveMaskAtBoot = 0xFF;

void InitialiseLikeBios(PicPair& pics) {
  pics.Out(pic::kMasterCommand, kIcw1Cascade);
  pics.Out(pic::kMasterMask, kMasterVectorBase);
  pics.Out(pic::kMasterMask, kMasterSlaveOnIrq2);
  pics.Out(pic::kMasterMask, kIcw4Mode8086);
  pics.Out(pic::kSlaveCommand, kIcw1Cascade);
  pics.Out(pic::kSlaveMask, kSlaveVectorBase);
  pics.Out(pic::kSlaveMask, kSlaveId);
  pics.Out(pic::kSlaveMask, kIcw4Mode8086);
  pics.Out(pic::kMasterMask, kMasterMaskAtBoot);
  pics.Out(pic::kSlaveMask, kSlaveMaskAtBoot);
}

}  // namespace

PicPair* InstalledPics(Machine& machine) {
  auto it = Boards().find(&machine);
  return it == Boards().end() ? nullptr : it->second;
}

void InstallBoard(Machine& machine) {
  if (InstalledPics(machine) != nullptr) return;
  auto pics = std::make_unique<BoardPics>(&machine);
  InitialiseLikeBios(*pics);
  machine.MapPorts(pic::kMasterCommand, pic::kMasterMask, pics.get());
  machine.MapPorts(pic::kSlaveCommand, pic::kSlaveMask, pics.get());
  machine.SetInterruptLine(pics.get());
  machine.AddDevice(std::move(pics));
}

}  // namespace platform
