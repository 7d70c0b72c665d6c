// Emulated time: the clock interface, the host clock, the tests' virtual clock and
// the conversions between emulated microseconds and BIOS ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/pc/host_source.h"
#include "platform/hw/ticks.h"

namespace platform {

// Emulated time. Ticks derive from it: kTicksPerDay a day, restarting at midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  // Emulated microseconds since midnight of the day the clock started; keeps
  // counting past later midnights (the tick count wraps, this does not).
  virtual uint64_t NowMicros() = 0;
  // The idle wait: block until emulated time `deadlineMicros` or until a host
  // source is ready, whichever comes first. A virtual clock simply moves to the
  // deadline.
  virtual void WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) = 0;
  virtual bool IsVirtual() const = 0;
};

constexpr uint64_t kMicrosPerDay = 86'400'000'000ULL;
// The tick count at emulated time t: the BIOS count since the last midnight.
uint32_t TicksAt(uint64_t micros);
// The first emulated time at which the tick count has moved past the one at t.
uint64_t NextTickMicros(uint64_t micros);
// The time at which `ticks` more ticks have begun after the one at t (t itself for 0).
uint64_t MicrosAfterTicks(uint64_t micros, uint32_t ticks);

// The real time an idle wait on a host clock running at `rate` lasts until the
// emulated `deadlineMicros`, to the microsecond (a day at most).
constexpr int64_t kLongestHostWaitMicros = 86'400'000'000LL;
int64_t HostWaitMicros(uint64_t deadlineMicros, uint64_t nowMicros, double rate);

// The host clock: local time of day, sped up by `rate` (VORLITH_CLOCK_RATE).
std::unique_ptr<Clock> MakeHostClock(double rate);

// The tests' clock: time moves only when told, or by one tick at each idle wait.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t startMicros = 12ULL * 3600 * 1'000'000) : now_(startMicros) {}
  uint64_t NowMicros() override { return now_; }
  void WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) override;
  bool IsVirtual() const override { return true; }
  void Advance(uint64_t micros) { now_ += micros; }
  void AdvanceTicks(uint32_t ticks);
  void Set(uint64_t micros) { now_ = micros; }
  // Called at every idle wait before time moves: the test looks, types, checks.
  std::function<void()> onIdle;
  uint64_t idleWaits = 0;
  // An idle wait beyond this many ends the run with a test failure (no test hangs).
  uint64_t idleLimit = 50'000'000;

 private:
  uint64_t now_;
};

}  // namespace platform
