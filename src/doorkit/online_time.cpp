// The caller's clocks, all in whole seconds from the BIOS tick count.
#include "doorkit/online_time.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/status_line.h"
#include "platform/bios.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/hw/ticks.h"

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

// Ticks from the tick count `since` until `secs` whole seconds have passed
// since it (0 when they already have).
int64_t TicksUntilElapsed(uint32_t since, int64_t secs, uint32_t now) {
  const int64_t passed = platform::TicksSince(since, now);
  // ElapsedSeconds reaches secs at 10 * ticks / 182 >= secs: ticks >= 18.2 * secs, rounded up.
  const int64_t needed = (secs * 182 + 9) / 10;
  return needed > passed ? needed - passed : 0;
}

// Whole seconds from the tick count `since` to the tick count `now`.
int32_t SecondsBetween(uint32_t since, uint32_t now) {
  // The count starts again at midnight: a later count below an earlier one
  // means a day's ticks have passed in between.
  const int64_t ticks = platform::TicksSince(since, now);
  if (ticks < 0) return 0;  // an earlier count that no BIOS could have given
  // 18.2 ticks a second, exactly: 182 ticks are 10 seconds, 181 are 9.
  return Saturate(ticks * 10 / 182);
}

int32_t TimeLeftAt(uint32_t now) {
  return Saturate(int64_t{DropFileRecord.GetLong(drop::TimeLeftSecs)} - SecondsBetween(StartTicks, now));
}

// Tells the key poll how long nothing of the door's own falls due: the next
// refresh, the idle limit, the warning and the end of the time. A door waiting
// for a key then wakes about once a second instead of at every tick.
void HintNextDue(uint32_t now) {
  const int64_t timeLeftSecs = DropFileRecord.GetLong(drop::TimeLeftSecs);
  int64_t due = TicksUntilElapsed(StatusTicks, kRefreshSecs, now);
  due = std::min(due, TicksUntilElapsed(ActivityTicks, kIdleLimitSecs, now));
  if (!TimeWarned) due = std::min(due, TicksUntilElapsed(StartTicks, timeLeftSecs - kWarningSecs, now));
  due = std::min(due, TicksUntilElapsed(StartTicks, timeLeftSecs, now));
  platform::KeyIdleHint(now, static_cast<uint32_t>(std::max<int64_t>(due, 0)));
}

}  // namespace

int32_t ElapsedSeconds(uint32_t since) { return SecondsBetween(since, platform::TickCount()); }

int32_t TimeLeft() { return TimeLeftAt(platform::TickCount()); }

int32_t IdleLeft() { return Saturate(int64_t{kIdleLimitSecs} - ElapsedSeconds(ActivityTicks)); }

int32_t RefreshLeft() { return Saturate(int64_t{kRefreshSecs} - ElapsedSeconds(StatusTicks)); }

void AdjustTime(int16_t delta) {
  DropFileRecord.SetLong(drop::TimeLeftSecs,
                         Saturate(int64_t{DropFileRecord.GetLong(drop::TimeLeftSecs)} + delta));
  if (StatusBarOn()) UpdateStatusLine(3);
}

void EndAtALimit() {
  DoorShutdown();
  platform::Halt(0);
}

void LimitCheck() { LimitCheckAt(platform::TickCount()); }

// Every step looks at the clock as it is at that step. Until one of them has
// printed or drawn, no time can pass between them (a tick read is all they do),
// so the one reading serves them all; after output, which may wait for room in
// the port, the clock is read again. A key's echo then waits for one look at
// the clock instead of six, each of which updates every device.
void LimitCheckAt(uint32_t now) {
  const int32_t timeLeft = TimeLeftAt(now);
  if (timeLeft <= 0) EndAtALimit();
  if (timeLeft <= kWarningSecs && !TimeWarned) {
    TimeWarned = true;
    WriteCoded("\r\nWarning only 2 minutes left!!!\r\n\n");
    now = platform::TickCount();
  }
  if (TimeWarned && TimeLeftAt(now) > kWarningSecs) TimeWarned = false;
  if (kIdleLimitSecs - SecondsBetween(ActivityTicks, now) <= 0) EndAtALimit();
  if (kRefreshSecs - SecondsBetween(StatusTicks, now) <= 0) {
    if (StatusBarOn()) {
      UpdateStatusLine(3);
      now = platform::TickCount();
    }
    StatusTicks = now;
  }
  HintNextDue(now);
}

}  // namespace doorkit
