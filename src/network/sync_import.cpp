#include "network/sync_import.h"

#include "network/network_log.h"
#include "network/post_message.h"

namespace ftn {

namespace {

// The key a post's author signs with, as this board knows it ("" if none).
std::string KnownKey(const Post& p, const SyncSettings& settings, const BoardKey& own, const TrustRules& rules) {
  if (!p.moderator.empty()) {
    const auto m = rules.moderators.find(p.moderator);
    return m == rules.moderators.end() ? std::string() : m->second;
  }
  if (p.origin == settings.board) return own.publicKey;
  const auto b = rules.boards.find(p.origin);
  return b == rules.boards.end() ? std::string() : b->second;
}

}  // namespace

std::string CheckSigner(const Post& p, const std::string& signerKey, const SyncSettings& settings,
                        const BoardKey& own, TrustRules& rules) {
  if (p.IsRemoval() && p.moderator.empty()) {
    std::string target;
    uint64_t seq = 0;
    if (!ParseId(p.removes, target, seq) || target != p.origin)
      return "it removes a post of another board and no moderator signed it";
  }
  std::string known = KnownKey(p, settings, own, rules);
  const bool learn = known.empty() && p.moderator.empty() && rules.tofu;
  if (known.empty() && !learn) {
    if (!p.moderator.empty()) return "moderator " + p.moderator + " is unknown here";
    return "board " + p.origin + " is unknown here (add its key to the trust file)";
  }
  if (learn) known = signerKey;
  if (signerKey != known) return "signed by a key that is not " + (p.moderator.empty() ? p.origin : p.moderator) + "'s";
  if (!Verify(known, CanonicalBytes(p), p.signature)) return "its signature does not match it";
  if (learn) {
    rules.boards[p.origin] = signerKey;
    const std::string error = LearnBoardKey(settings.trustPath, p.origin, signerKey, IsoTime(settings.now));
    LogLine("board " + p.origin + " trusted on first use with key " + Hex(signerKey) +
            (error.empty() ? " (added to " + settings.trustPath + ")" : " (not kept: " + error + ")"));
  }
  return {};
}

namespace {

void TakeMessages(const std::vector<Message>& messages, const SyncSettings& settings, const BoardKey& own,
                  TrustRules& rules, std::vector<LoggedPost>& imports, SyncReport& report) {
  for (const Message& m : messages) {
    Post p;
    std::string signer;
    std::string why = MessageToPost(m, settings.areaTag, p, signer);
    const std::string what = why.empty() ? "post " + p.Id() : "a message from " + m.fromName.substr(0, 36);
    if (why.empty()) why = CheckSigner(p, signer, settings, own, rules);
    if (!why.empty()) {
      ++report.refused;
      LogLine(what + " refused: " + why);
      continue;
    }
    imports.push_back({std::move(p), settings.now, false});
  }
}

}  // namespace

std::string ReadImports(AreaStore& area, const SyncSettings& settings, const BoardKey& own, TrustRules& rules,
                        SyncState& state, std::vector<LoggedPost>& imports, SyncReport& report) {
  // A store may hand the area over in parts; each part's messages are let go
  // once they are posts.
  for (;;) {
    std::vector<Message> messages;
    uint64_t next = state.areaNext;
    size_t skipped = 0;
    if (std::string error = area.ReadFrom(state.areaNext, messages, next, skipped); !error.empty()) return error;
    report.read += messages.size() + skipped;
    report.refused += skipped;
    TakeMessages(messages, settings, own, rules, imports, report);
    const bool moved = next != state.areaNext;
    state.areaNext = next;
    if ((messages.empty() && skipped == 0) || !moved) return {};
  }
}

}  // namespace ftn
