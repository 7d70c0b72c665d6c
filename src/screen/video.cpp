// Video adapter detection and direct stores into text video memory.
#include "screen/video.h"

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/hardware.h"
#include "platform/hw/display_status.h"

namespace screen {

uint16_t VideoSegment = 0xB800;
bool SnowCheck = false;

namespace {

// A real CGA flips the status bits thousands of times a frame; a port that never
// does must not hang the door, so each phase of the wait gives up after this.
constexpr int kRetracePollLimit = 100000;

// Waits for a moment when a store into CGA memory does not cause snow: any time
// in vertical retrace, or the very start of a horizontal retrace.
void WaitForRetrace() {
  uint8_t status = platform::PortIn(display::kColourStatusPort);
  if (status & display::status::kVerticalRetrace) return;
  for (int i = 0; i < kRetracePollLimit && (status & display::status::kDisplayOff); ++i)
    status = platform::PortIn(display::kColourStatusPort);
  for (int i = 0; i < kRetracePollLimit && !(status & display::status::kDisplayOff); ++i)
    status = platform::PortIn(display::kColourStatusPort);
}

platform::Regs Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0) {
  platform::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  platform::VideoInterrupt(r);
  return r;
}

}  // namespace

void VideoInit() {
  VideoSegment = 0xB800;
  SnowCheck = false;
  VideoSetup();
}

void VideoSetup() {
  VideoSegment = GetVideoMode() == 7 ? 0xB000 : 0xB800;
  SnowCheck = DetectAdapter() == 1;
}

uint8_t GetVideoMode() { return Video(0x0F00).al(); }

uint8_t DetectAdapter() {
  const uint8_t mode = GetVideoMode();

  // Video-state buffer size: only a VGA knows it.
  if (Video(0x1C00, 0, 0xFFFF).al() == 0x1C) return 4;

  // Video addressing of the alternate-select service: VGA and MCGA answer.
  if (Video(0x1200, 0x0032).al() == 0x12) return 3;

  // EGA information: CX changes on an EGA, and BH says colour (0) or mono (1),
  // which must agree with the mode in use.
  platform::Regs ega = Video(0x1200, 0xFF10, 0xFFFF);
  if (ega.cx != 0xFFFF && ((ega.bh() == 0 && mode != 7) || (ega.bh() == 1 && mode == 7)))
    return 2;

  return mode == 7 ? 0 : 1;
}

uint16_t ScreenOffset(uint8_t row, uint8_t col) {
  return static_cast<uint16_t>((row - 1) * 160 + (col - 1) * 2);
}

void FastWrite(std::string_view s, uint8_t row, uint8_t col, uint8_t attr) {
  uint16_t offset = ScreenOffset(row, col);
  if (!SnowCheck) {
    // Nothing to wait for between the stores: the whole string in one pass.
    platform::VideoStoreText(VideoSegment, offset, s, attr);
    return;
  }
  for (char ch : s) {
    WaitForRetrace();
    platform::VideoStore(VideoSegment, offset,
                         static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch)));
    offset = static_cast<uint16_t>(offset + 2);
  }
}

}  // namespace screen
