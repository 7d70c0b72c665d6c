// The sync's intake: the area's messages since the last run, each refused
// with one log line unless it is a well-formed post of this area signed by
// the key this board trusts for its author (its board's, or a moderator's for
// a removal). Nothing here touches the wall or its lock.
#pragma once

#include <string>
#include <vector>

#include "network/area_store.h"
#include "network/board_key.h"
#include "network/sync_settings.h"
#include "network/sync_state.h"
#include "network/trust_file.h"
#include "network/wall_order.h"

namespace ftn {

// "" when `p`, signed by `signerKey`, is believed. An unknown board's key is
// learned (added to the trust file, with a log line) when the rules say tofu.
std::string CheckSigner(const Post& p, const std::string& signerKey, const SyncSettings& settings,
                        const BoardKey& own, TrustRules& rules);

// Reads the area from state.areaNext on, moving it past what was read.
std::string ReadImports(AreaStore& area, const SyncSettings& settings, const BoardKey& own, TrustRules& rules,
                        SyncState& state, std::vector<LoggedPost>& imports, SyncReport& report);

}  // namespace ftn
