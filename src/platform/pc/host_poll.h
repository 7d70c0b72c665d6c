// The one poll() of the host sources, shared by the idle wait and the
// look-without-waiting key poll.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/host_source.h"

namespace platform {

// Calls every source's BeforeWait, polls the descriptors for at most
// `timeoutMicros` (0: just look), then OnPoll for each ready one. An interrupted
// poll() simply returns: the caller's loop looks again. A look (0, no
// BeforeWait) that is the first at these sources since an idle wait polled them
// is that wait's look and makes no system call.
void PollHostSources(std::vector<HostSource*>& sources, int64_t timeoutMicros, bool beforeWait);

}  // namespace platform
