// The file the sysop edits to say whom the board's wall believes (vorlith.trust
// beside the wall unless VORLITH_TRUST names another), one rule a line, '#'
// starting a comment:
//
//   board 1:2/3 <public key, 64 hex digits>     posts signed by this key are 1:2/3's
//   moderator alice <public key>                 removals signed by this key count
//   tofu on                                      learn an unknown board's key from its first post
//   limit board 20 3600                          at most 20 posts a board in any 3600 s
//   limit user 4 3600                            at most 4 posts an author (board and name)
//   block 1:2/99                                 no post of that board on this wall
//   block 1:2/3 Some User                        nor of that author
//   skew 300                                     how far ahead of receipt a post's time may be
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace ftn {

struct RateLimit {
  int count;
  int64_t seconds;
};

struct TrustRules {
  std::map<std::string, std::string> boards;      // board -> public key (32 bytes)
  std::map<std::string, std::string> moderators;  // name -> public key
  bool tofu = false;
  RateLimit boardLimit{20, 3600};
  RateLimit userLimit{4, 3600};
  std::set<std::string> blockedBoards;
  std::set<std::pair<std::string, std::string>> blockedUsers;  // board, user
  int64_t skew = 300;
};

inline constexpr const char* kTrustFileName = "vorlith.trust";

// Reads the rules at `path`; a missing file gives the defaults (no board but
// this one's own, no moderator, no learning). "" or the first bad line.
std::string ReadTrustFile(const std::string& path, TrustRules& rules);

// Adds "board ORIGIN KEY" for a key learned on first use to the file.
std::string LearnBoardKey(const std::string& path, const std::string& origin, const std::string& publicKey,
                          const std::string& when);

}  // namespace ftn
