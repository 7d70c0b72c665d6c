// The caller's clocks: time left, idle time, the once-a-second refresh.
#pragma once

#include <cstdint>

namespace doorkit {

int32_t ElapsedSeconds(uint32_t since);  // counts across midnight
int32_t TimeLeft();
int32_t IdleLeft();
int32_t RefreshLeft();
void AdjustTime(int16_t delta);
void LimitCheck();  // may end the door
// LimitCheck with the clock read by its caller just before, at tick count `now`.
void LimitCheckAt(uint32_t now);
// The end at the time or idle limit, as LimitCheck makes it: DoorShutdown, exit code 0.
[[noreturn]] void EndAtALimit();

}  // namespace doorkit
