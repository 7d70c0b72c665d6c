// A host-like clock (not virtual) whose time the test sets: it stands still
// between reads, as the host clock does over a few port accesses, so the machine
// reads it only now and then and may leave devices alone in between. An idle
// wait moves it to the wait's end. It counts its reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"

namespace testsupport {

class HeldHostClock : public platform::Clock {
 public:
  explicit HeldHostClock(uint64_t startMicros = 12ULL * 3600 * 1'000'000) : now(startMicros) {}
  uint64_t now;
  uint64_t reads = 0;
  uint64_t NowMicros() override {
    ++reads;
    return now;
  }
  void WaitUntil(uint64_t deadline, std::vector<platform::HostSource*>&) override {
    now = std::max(now, deadline);
  }
  bool IsVirtual() const override { return false; }
};

}  // namespace testsupport
