// The two-row status bar on the local screen, written straight into B800h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

void UpdateStatusLine(uint8_t mode);
void StatusWrite(uint8_t x, uint8_t y, std::string_view text, uint8_t fg, uint8_t bg);
std::string PadRight(std::string_view s, int w);
std::string PadLeft(std::string_view s, int w);
void SetScrollWindow();

}  // namespace doorkit
