// The display status port of the PC's video adapters, in hardware vocabulary:
// read by the screen support's retrace wait and answered by the emulated adapter.
#pragma once

#include <cstdint>

namespace display {

constexpr uint16_t kColourStatusPort = 0x3DA;
constexpr uint16_t kMonoStatusPort = 0x3BA;

namespace status {
constexpr uint8_t kDisplayOff = 0x01;  // horizontal retrace or off-screen
constexpr uint8_t kVerticalRetrace = 0x08;
}  // namespace status

}  // namespace display
