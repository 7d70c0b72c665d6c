// BIOS tick arithmetic: the count at 0040:006Ch runs at 18.2 a second and starts
// again at 0 at midnight, so a difference of two counts may span midnight.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kTicksPerDay = 0x1800B0;  // 1,573,040

// The ticks from the count `start` to the later count `now`: a count below
// `start` was read after midnight. Negative only for a `start` beyond a day's
// count, which no BIOS gives.
constexpr int64_t TicksSince(uint32_t start, uint32_t now) {
  return now >= start ? int64_t{now} - start : int64_t{now} + kTicksPerDay - start;
}

}  // namespace platform
