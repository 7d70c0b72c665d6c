// The BIOS services: tick count, video (10h), system configuration (15h C0h).
#include "platform/bios.h"

#include "platform/pc/bios_rom.h"

namespace platform {

namespace {

constexpr uint16_t kBdaSegment = 0x0040;
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;
constexpr uint16_t kBdaCursorPos = 0x50;
constexpr uint16_t kBdaCursorShape = 0x60;
constexpr uint16_t kBdaCrtcBase = 0x63;
constexpr uint16_t kBdaRowsLess1 = 0x84;
constexpr uint8_t kColumns = 80;

void PokeWord(Machine& m, uint16_t seg, uint16_t off, uint16_t v) {
  m.Poke(seg, off, static_cast<uint8_t>(v & 0xFF));
  m.Poke(seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

void SyncCursorToDataArea(Machine& m) {
  m.Poke(kBdaSegment, kBdaCursorPos, m.cursorCol);
  m.Poke(kBdaSegment, kBdaCursorPos + 1, m.cursorRow);
  m.Poke(kBdaSegment, kBdaCursorShape, m.cursorEnd);
  m.Poke(kBdaSegment, kBdaCursorShape + 1, m.cursorStart);
}

bool IsVgaClass(VideoAdapter a) { return a == VideoAdapter::Vga; }
bool AnswersEgaInfo(VideoAdapter a) {
  return a == VideoAdapter::Vga || a == VideoAdapter::Ega || a == VideoAdapter::EgaMono;
}
bool AnswersVideoAddressing(VideoAdapter a) {
  return a == VideoAdapter::Vga || a == VideoAdapter::Mcga;
}

}  // namespace

uint8_t StartVideoMode(VideoAdapter adapter) {
  return adapter == VideoAdapter::Mono || adapter == VideoAdapter::EgaMono ? 7 : 3;
}

void SetVideoMode(Machine& m, uint8_t mode) {
  m.videoMode = mode;
  m.cursorRow = 0;
  m.cursorCol = 0;
  // The BIOS's default underline cursor: the last two scan lines of the cell.
  m.cursorStart = mode == 7 ? 11 : 6;
  m.cursorEnd = mode == 7 ? 12 : 7;
  const int rows = m.config().rows > 0 && m.config().rows <= 50 ? m.config().rows : 25;
  const uint32_t base = uint32_t{m.VideoSegment()} << 4;
  for (uint32_t i = 0; i < uint32_t(rows) * kColumns * 2; i += 2) {
    *m.Linear(base + i) = ' ';
    *m.Linear(base + i + 1) = 0x07;
  }
  m.Poke(kBdaSegment, kBdaVideoMode, mode);
  PokeWord(m, kBdaSegment, kBdaColumns, kColumns);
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

uint32_t TickCount() { return TheMachine().TickCount(); }

void VideoInterrupt(Regs& r) {
  Machine& m = TheMachine();
  const VideoAdapter adapter = m.config().adapter;
  switch (r.ah()) {
    case 0x00: {  // set mode: only the two 80-column text modes exist here
      const uint8_t mode = r.al() & 0x7F;
      if (mode == 3 || mode == 7) SetVideoMode(m, mode);
      break;
    }
    case 0x01:  // cursor shape
      m.cursorStart = r.ch();
      m.cursorEnd = r.cl();
      SyncCursorToDataArea(m);
      break;
    case 0x02:  // cursor position; only page 0 is kept
      if (r.bh() == 0) {
        m.cursorRow = r.dh();
        m.cursorCol = r.dl();
        SyncCursorToDataArea(m);
      }
      break;
    case 0x03:  // read cursor position and shape
      r.dx = r.bh() == 0 ? static_cast<uint16_t>(m.cursorRow << 8 | m.cursorCol) : 0;
      r.cx = static_cast<uint16_t>(m.cursorStart << 8 | m.cursorEnd);
      break;
    case 0x0F:  // current mode
      r.ax = static_cast<uint16_t>(kColumns << 8 | m.videoMode);
      r.bx &= 0x00FF;  // page 0 in BH
      break;
    case 0x12:  // alternate select
      if (r.bl() == 0x32) {
        if (AnswersVideoAddressing(adapter)) r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | 0x12);
      } else if (r.bl() == 0x10) {
        if (AnswersEgaInfo(adapter)) {
          const bool mono = adapter == VideoAdapter::EgaMono;
          r.bx = static_cast<uint16_t>((mono ? 1 : 0) << 8 | 0x03);  // 256 KB
          // CH feature bits 0, CL the adapter's switch setting.
          r.cx = mono ? 0x000B : 0x0009;
        }
      }
      break;
    case 0x1C:  // video state buffer size, a VGA service
      if (r.al() == 0x00 && IsVgaClass(adapter)) {
        r.ax = static_cast<uint16_t>((r.ax & 0xFF00) | 0x1C);
        r.bx = 0x000C;  // 64-byte blocks needed for all states
      }
      break;
    default:
      break;
  }
}

void SystemConfigInterrupt(Regs& r) {
  Machine& m = TheMachine();
  if (r.ah() != 0xC0 || !m.config().sysConfigSupported) {
    r.carry = true;
    r.ax = static_cast<uint16_t>(0x8600 | r.al());  // function not supported
    return;
  }
  r.es = kRomSegment;
  r.bx = kSysConfigOffset;
  r.ax &= 0x00FF;
  r.carry = false;
}

uint8_t ModelByte() { return TheMachine().Peek(kRomSegment, kModelByteOffset); }

uint8_t PeekByte(uint16_t seg, uint16_t off) { return TheMachine().Peek(seg, off); }

}  // namespace platform
