// The caller of a wall with no BBS in front (vorlith-node guest, as the
// systemd service runs it for each telnet connection): a remote caller named
// "Guest", from the address systemd gives in REMOTE_ADDR, with the sample
// values of a drop file; the config file's drop-file fields (UserName,
// TimeLeftSecs, EmulationCode, ...) over those.
#pragma once

#include <string>
#include <vector>

#include "bbs/drop_file.h"
#include "node/bridge_config.h"

namespace node {

bbs::CallerInfo GuestCaller(const BridgeConfig& config, const std::vector<std::string>& env);

}  // namespace node
