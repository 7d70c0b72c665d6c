// The caller's clocks, all in whole seconds from the BIOS tick count.
#include "doorkit/online_time.h"

#include <cstdint>
#include <limits>

#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/status_line.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/program.h"

namespace doorkit {

namespace {

constexpr int32_t kWarningSecs = 120;
constexpr int32_t kIdleLimitSecs = 300;
constexpr int32_t kRefreshSecs = 1;

int32_t Saturate(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

[[noreturn]] void EndDoor() {
  DoorShutdown();
  platform::Halt(0);
}

}  // namespace

int32_t ElapsedSeconds(uint32_t since) {
  const uint32_t now = platform::TickCount();
  // The count starts again at midnight: a later count below an earlier one
  // means a day's ticks have passed in between.
  const int64_t ticks = now >= since ? int64_t{now} - since
                                     : int64_t{now} + platform::kTicksPerDay - since;
  if (ticks < 0) return 0;  // an earlier count that no BIOS could have given
  // 18.2 ticks a second, exactly: 182 ticks are 10 seconds, 181 are 9.
  return Saturate(ticks * 10 / 182);
}

int32_t TimeLeft() {
  return Saturate(int64_t{DropFileRecord.GetLong(drop::TimeLeftSecs)} - ElapsedSeconds(StartTicks));
}

int32_t IdleLeft() { return Saturate(int64_t{kIdleLimitSecs} - ElapsedSeconds(ActivityTicks)); }

int32_t RefreshLeft() { return Saturate(int64_t{kRefreshSecs} - ElapsedSeconds(StatusTicks)); }

void AdjustTime(int16_t delta) {
  DropFileRecord.SetLong(drop::TimeLeftSecs,
                         Saturate(int64_t{DropFileRecord.GetLong(drop::TimeLeftSecs)} + delta));
  if (StatusBarOn()) UpdateStatusLine(3);
}

void LimitCheck() {
  if (TimeLeft() <= 0) EndDoor();
  if (TimeLeft() <= kWarningSecs && !TimeWarned) {
    TimeWarned = true;
    WriteCoded("\r\nWarning only 2 minutes left!!!\r\n\n");
  }
  if (TimeLeft() > kWarningSecs && TimeWarned) TimeWarned = false;
  if (IdleLeft() <= 0) EndDoor();
  if (RefreshLeft() <= 0) {
    if (StatusBarOn()) UpdateStatusLine(3);
    StatusTicks = platform::TickCount();
  }
}

}  // namespace doorkit
