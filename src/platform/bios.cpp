// The BIOS services: tick count, video (10h), system configuration (15h C0h).
#include "platform/bios.h"

#include "platform/pc/bios_rom.h"

namespace platform {

namespace {

bool IsVgaClass(VideoAdapter a) { return a == VideoAdapter::Vga; }
bool AnswersEgaInfo(VideoAdapter a) {
  return a == VideoAdapter::Vga || a == VideoAdapter::Ega || a == VideoAdapter::EgaMono;
}
bool AnswersVideoAddressing(VideoAdapter a) {
  return a == VideoAdapter::Vga || a == VideoAdapter::Mcga;
}

}  // namespace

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
      m.video.cursorStart = r.ch();
      m.video.cursorEnd = r.cl();
      SyncCursorToDataArea(m);
      break;
    case 0x02:  // cursor position; only page 0 is kept
      if (r.bh() == 0) {
        m.video.cursorRow = r.dh();
        m.video.cursorCol = r.dl();
        SyncCursorToDataArea(m);
      }
      break;
    case 0x03:  // read cursor position and shape
      r.dx = r.bh() == 0 ? static_cast<uint16_t>(m.video.cursorRow << 8 | m.video.cursorCol) : 0;
      r.cx = static_cast<uint16_t>(m.video.cursorStart << 8 | m.video.cursorEnd);
      break;
    case 0x0F:  // current mode
      r.ax = static_cast<uint16_t>(kTextColumns << 8 | m.video.mode);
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
