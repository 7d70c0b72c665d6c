// Why a DOS file call of the platform failed, in the host's words
// ("Permission denied") rather than a DOS error number: the host's errno
// when it still tells that error (set errno to 0 before the call), else what
// the DOS number means.
#pragma once

#include <string>

namespace platform {

std::string DosReason(int dosError, int errnoAfterCall);

}  // namespace platform
