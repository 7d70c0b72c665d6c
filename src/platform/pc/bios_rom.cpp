// The machine's ROM BIOS at power-on and in its own interrupt handlers: the
// model byte and configuration table, the video mode's data area, and the
// handlers of the hardware interrupts no program has taken over.
#include "platform/pc/bios_rom.h"

#include "platform/hw/pic_registers.h"
#include "platform/pc/bus_dispatch.h"

namespace platform {

namespace {

constexpr uint16_t kBdaSegment = 0x0040;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursorPos = 0x50;
constexpr uint16_t kBdaCursorShape = 0x60;
constexpr uint16_t kBdaCrtcBase = 0x63;
constexpr uint16_t kBdaRowsLess1 = 0x84;

void PokeWord(Machine& m, uint16_t seg, uint16_t off, uint16_t v) {
  m.Poke(seg, off, static_cast<uint8_t>(v & 0xFF));
  m.Poke(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

// The BIOS's own handlers of the hardware interrupts nobody has taken over:
// acknowledge at the controller and return.
void BiosMasterIrq() { QuickOut(pic::kMasterCommand, pic::kEndOfInterrupt); }
void BiosSlaveIrq() {
  QuickOut(pic::kSlaveCommand, pic::kEndOfInterrupt);
  QuickOut(pic::kMasterCommand, pic::kEndOfInterrupt);
}

}  // namespace

void SyncCursorToDataArea(Machine& m) {
  m.Poke(kBdaSegment, kBdaCursorPos, m.video.cursorCol);
  m.Poke(kBdaSegment, kBdaCursorPos + 1, m.video.cursorRow);
  m.Poke(kBdaSegment, kBdaCursorShape, m.video.cursorEnd);
  m.Poke(kBdaSegment, kBdaCursorShape + 1, m.video.cursorStart);
}

uint8_t StartVideoMode(VideoAdapter adapter) {
  return adapter == VideoAdapter::Mono || adapter == VideoAdapter::EgaMono ? 7 : 3;
}

void SetVideoMode(Machine& m, uint8_t mode) {
  m.video.mode = mode;
  m.video.cursorRow = 0;
  m.video.cursorCol = 0;
  // The BIOS's default underline cursor: the last two scan lines of the cell.
  m.video.cursorStart = mode == 7 ? 11 : 6;
  m.video.cursorEnd = mode == 7 ? 12 : 7;
  const int rows = m.config().rows > 0 && m.config().rows <= 50 ? m.config().rows : 25;
  const uint32_t base = uint32_t{m.video.Segment()} << 4;
  for (uint32_t i = 0; i < uint32_t(rows) * kTextColumns * 2; i += 2) {
    *m.Linear(base + i) = ' ';
    *m.Linear(base + i + 1) = 0x07;
  }
  m.Poke(kBdaSegment, kBdaVideoMode, mode);
  PokeWord(m, kBdaSegment, kBdaColumns, kTextColumns);
  PokeWord(m, kBdaSegment, kBdaCrtcBase, mode == 7 ? 0x3B4 : 0x3D4);
  m.Poke(kBdaSegment, kBdaRowsLess1, static_cast<uint8_t>(rows - 1));
  SyncCursorToDataArea(m);
}

void InstallBiosRom(Machine& m) {
  const MachineConfig& c = m.config();
  m.Poke(kRomSegment, kModelByteOffset, c.modelByte);
  const uint8_t table[10] = {
      8, 0,                  // length of what follows
      c.sysConfigModel,      // model
      c.sysConfigSubmodel,   // submodel
      0,                     // BIOS revision
      0x70,                  // second 8259, real-time clock, keyboard intercept
      0, 0, 0, 0,            // feature bytes 2..5
  };
  for (uint16_t i = 0; i < sizeof table; ++i)
    m.Poke(kRomSegment, static_cast<uint16_t>(kSysConfigOffset + i), table[i]);
}

void InstallBiosIrqHandlers(Machine& m) {
  for (int i = 0; i < pic::kIrqsPerController; ++i) {
    m.SetVector(static_cast<uint8_t>(pic::kMasterVectorBase + i), BiosMasterIrq);
    m.SetVector(static_cast<uint8_t>(pic::kSlaveVectorBase + i), BiosSlaveIrq);
  }
}

}  // namespace platform
