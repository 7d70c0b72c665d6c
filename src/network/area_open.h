// The area store a VORLITH_AREA setting names: a directory path is a
// directory of stored messages (NNN.MSG); "jam:PATH" is the JAM message base
// PATH.jhr, .jdt, .jdx and .jlr.
#pragma once

#include <memory>
#include <string>

#include "network/area_store.h"

namespace ftn {

// The store, or nullptr with `error` set to one line naming the setting.
std::unique_ptr<AreaStore> OpenAreaStore(const std::string& setting, std::string& error);

}  // namespace ftn
