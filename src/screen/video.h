// Video adapter detection and direct stores into text video memory.
#pragma once

#include <cstdint>
#include <string_view>

namespace screen {

extern uint16_t VideoSegment;  // B000h in mode 7, else B800h
extern bool SnowCheck;         // CGA: every store waits for a retrace

void VideoInit();
void VideoSetup();
uint8_t GetVideoMode();
uint8_t DetectAdapter();  // 0 mono, 1 CGA, 2 EGA, 3 MCGA, 4 VGA
uint16_t ScreenOffset(uint8_t row, uint8_t col);
void FastWrite(std::string_view s, uint8_t row, uint8_t col, uint8_t attr);

}  // namespace screen
