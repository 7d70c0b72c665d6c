// vorlith-node sync: exchanges the shared wall's posts with the network
// (network/wall_sync.h), for cron or the mailer's hooks. Its settings come
// from the environment over the config file (--config FILE, VORLITH_CONFIG or
// /etc/vorlith/vorlith.conf).
//
//   vorlith-node sync [DIR]                 one exchange; a summary line
//   vorlith-node sync [DIR] --status        last exchange, posts waiting, boards seen
//   vorlith-node sync [DIR] --public-key    the trust-file line other boards need
//   vorlith-node sync --public-key --moderator NAME --moderator-key FILE
//                                           a moderator's key (made if absent) and its line
#pragma once

#include <string>
#include <vector>

namespace node {

int SyncCommand(const std::vector<std::string>& args);

inline constexpr const char* kSyncUsage =
    "vorlith-node sync [DIR] [--config FILE] [--status | --public-key [--moderator NAME --moderator-key FILE]]";

}  // namespace node
