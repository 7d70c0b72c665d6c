// Whether the wall of this board is shared with a network, and the sync's
// settings (platform/host/settings/tool_settings.h): VORLITH_BOARD (the
// board's address or tag; unset: the wall is the board's own), VORLITH_AREA
// (the area's message directory or jam:PATH), VORLITH_AREA_TAG (default
// VORLITH), VORLITH_KEY (default DIR/vorlith.key) and VORLITH_TRUST (default
// DIR/vorlith.trust), as `env` (node/bridge_config.h) gives them.
#pragma once

#include <string>
#include <vector>

#include "network/sync_settings.h"

namespace node {

bool SharedWallOn(const std::vector<std::string>& env);

// The settings for the wall directory `dir`; refuses a bad value.
ftn::SyncSettings SharedWallSettings(const std::string& dir, const std::vector<std::string>& env);

}  // namespace node
