// Tick arithmetic, the host clock and the tests' virtual clock.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <stdexcept>

#include "platform/pc/host_poll.h"
#include "platform/pc/machine.h"

namespace platform {

uint32_t TicksAt(uint64_t micros) {
  // (microseconds of the day) * 1573040 stays below 2^57: no overflow.
  return static_cast<uint32_t>((micros % kMicrosPerDay) * kTicksPerDay / kMicrosPerDay);
}

namespace {

// The first time of the day-relative tick index `tick` (0 .. kTicksPerDay),
// rounded up to whole microseconds; kTicksPerDay is the next midnight.
uint64_t TickStartInDay(uint64_t tick) {
  return (tick * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

}  // namespace

uint64_t NextTickMicros(uint64_t micros) {
  const uint64_t dayStart = micros - micros % kMicrosPerDay;
  // The last tick of the day ends exactly at the next midnight, where the count is 0.
  return dayStart + TickStartInDay(uint64_t{TicksAt(micros)} + 1);
}

namespace {

// The few sources of a door (the sysop's terminal, the signal pipe, a line or
// two) fit here; every idle wait, once per key a caller types, then needs no
// heap. More sources than this go through the vector.
constexpr size_t kFewSources = 16;

// The sources the host clock's last idle wait polled, when no look at them has
// come since. The first look after such a wait is the wait's own: the program
// has not waited since it woke, and the next wait looks again (a program too
// busy to wait has no wait to stand for its looks, which poll as ever).
const std::vector<HostSource*>* waitedSources = nullptr;

}  // namespace

void PollHostSources(std::vector<HostSource*>& sources, int64_t timeoutMicros, bool beforeWait) {
  const bool look = timeoutMicros == 0 && !beforeWait;
  if (look && waitedSources == &sources) {
    waitedSources = nullptr;
    return;
  }
  waitedSources = beforeWait ? &sources : nullptr;
  const auto present = [&](HostSource* s) {
    return std::find(sources.begin(), sources.end(), s) != sources.end();
  };
  if (beforeWait) {
    // A BeforeWait may add or remove sources; walk a copy.
    const size_t count = sources.size();
    if (count <= kFewSources) {
      std::array<HostSource*, kFewSources> snapshot;
      std::copy(sources.begin(), sources.end(), snapshot.begin());
      for (size_t i = 0; i < count; ++i)
        if (present(snapshot[i])) snapshot[i]->BeforeWait();
    } else {
      const std::vector<HostSource*> snapshot = sources;
      for (HostSource* s : snapshot)
        if (present(s)) s->BeforeWait();
    }
  }
  std::array<pollfd, kFewSources> few;
  std::array<HostSource*, kFewSources> fewWatched;
  std::vector<pollfd> many;
  std::vector<HostSource*> manyWatched;
  const bool useFew = sources.size() <= kFewSources;
  pollfd* fds = useFew ? few.data() : nullptr;
  HostSource** watched = useFew ? fewWatched.data() : nullptr;
  if (!useFew) {
    many.resize(sources.size());
    manyWatched.resize(sources.size());
    fds = many.data();
    watched = manyWatched.data();
  }
  size_t n = 0;
  for (HostSource* s : sources) {
    const int fd = s->PollFd();
    if (fd < 0) continue;
    fds[n] = pollfd{fd, s->PollEvents(), 0};
    watched[n] = s;
    ++n;
  }
  const timespec ts{static_cast<time_t>(timeoutMicros / 1'000'000),
                    static_cast<long>(timeoutMicros % 1'000'000) * 1000L};
  if (n == 0) {
    if (timeoutMicros > 0) nanosleep(&ts, nullptr);  // EINTR: the caller looks again
    return;
  }
  // ppoll: a wait for a byte due in 40 us must not last a whole millisecond.
  if (ppoll(fds, n, &ts, nullptr) <= 0) return;  // time-out, or EINTR: nothing to hand on
  for (size_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    // An earlier OnPoll may have removed this source.
    if (!present(watched[i])) continue;
    watched[i]->OnPoll(fds[i].revents);
  }
}

namespace {

uint64_t MonotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// Microseconds since the last local midnight.
uint64_t LocalTimeOfDayMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  const uint64_t daySecs = static_cast<uint64_t>(local.tm_hour) * 3600 +
                           static_cast<uint64_t>(local.tm_min) * 60 +
                           static_cast<uint64_t>(std::min(local.tm_sec, 59));
  return daySecs * 1'000'000ULL + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

}  // namespace

int64_t HostWaitMicros(uint64_t deadlineMicros, uint64_t nowMicros, double rate) {
  if (deadlineMicros <= nowMicros) return 0;
  // Rounded up: a wait that ends a little early finds nothing due and waits again.
  const double real = std::ceil(static_cast<double>(deadlineMicros - nowMicros) / rate);
  return real >= static_cast<double>(kLongestHostWaitMicros) ? kLongestHostWaitMicros
                                                               : static_cast<int64_t>(real);
}

namespace {

class HostClock : public Clock {
 public:
  explicit HostClock(double rate)
      : rate_(std::isfinite(rate) && rate > 0 ? rate : 1.0),
        startOfRun_(LocalTimeOfDayMicros()),
        monotonicStart_(MonotonicMicros()) {}
  // Its machine's sources go with it; another's may come to lie where they were.
  ~HostClock() override { waitedSources = nullptr; }

  uint64_t NowMicros() override {
    const uint64_t real = MonotonicMicros() - monotonicStart_;
    // Mostly the host's own pace: no conversion through a double.
    if (realPace_) [[likely]] return startOfRun_ + real;
    return startOfRun_ + static_cast<uint64_t>(static_cast<double>(real) * rate_);
  }

  void WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) override {
    PollHostSources(sources, HostWaitMicros(deadlineMicros, NowMicros(), rate_), true);
  }

  bool IsVirtual() const override { return false; }

 private:
  double rate_;
  bool realPace_ = rate_ == 1.0;
  uint64_t startOfRun_;
  uint64_t monotonicStart_;
};

}  // namespace

std::unique_ptr<Clock> MakeHostClock(double rate) { return std::make_unique<HostClock>(rate); }

void VirtualClock::WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) {
  if (++idleWaits > idleLimit) throw std::runtime_error("virtual clock: idle limit reached");
  waitedSources = nullptr;  // this wait's look comes after its BeforeWait calls: it always polls
  std::vector<HostSource*> snapshot = sources;
  for (HostSource* s : snapshot)
    if (std::find(sources.begin(), sources.end(), s) != sources.end()) s->BeforeWait();
  if (onIdle) onIdle();
  PollHostSources(sources, 0, false);
  if (deadlineMicros > now_) now_ = deadlineMicros;
}

uint64_t MicrosAfterTicks(uint64_t micros, uint32_t ticks) {
  if (ticks == 0) return micros;
  const uint64_t day = micros / kMicrosPerDay;
  const uint64_t target = day * kTicksPerDay + TicksAt(micros) + ticks;  // ticks since day 0
  return (target / kTicksPerDay) * kMicrosPerDay + TickStartInDay(target % kTicksPerDay);
}

void VirtualClock::AdvanceTicks(uint32_t ticks) { now_ = MicrosAfterTicks(now_, ticks); }

}  // namespace platform
