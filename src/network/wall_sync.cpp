#include "network/wall_sync.h"

#include <algorithm>

#include "history/history_file.h"
#include "history/history_scan.h"
#include "network/area_open.h"
#include "network/network_log.h"
#include "network/post_log.h"
#include "network/post_message.h"
#include "network/sync_import.h"
#include "network/wall_files.h"

namespace ftn {

namespace {

std::string CheckSettings(const SyncSettings& s) {
  Post probe;
  probe.origin = s.board;
  probe.area = s.areaTag;
  probe.signature.assign(64, '\0');
  if (s.board.empty()) return "VORLITH_BOARD is not set: give the board's network address (e.g. 1:2/3) or tag";
  if (CheckFields(probe) == "no board name") return "VORLITH_BOARD: '" + s.board + "' is no board name (no blanks)";
  if (CheckFields(probe) == "no area tag") return "VORLITH_AREA_TAG: '" + s.areaTag + "' is no area tag";
  return {};
}

// The board's posts and removals past state.exportedSeq, by number.
std::vector<const LoggedPost*> Unsent(const std::vector<LoggedPost>& log, const SyncSettings& s,
                                      const SyncState& state) {
  std::vector<const LoggedPost*> unsent;
  for (const LoggedPost& p : log)
    if (p.post.origin == s.board && !p.localOnly && p.post.seq > state.exportedSeq) unsent.push_back(&p);
  std::sort(unsent.begin(), unsent.end(), [](const LoggedPost* a, const LoggedPost* b) { return a->post.seq < b->post.seq; });
  return unsent;
}

// The public key that signed one of the board's own entries: the board's, or
// for a moderator's removal the moderator's as the trust file lists it.
std::string SignerOf(const Post& p, const BoardKey& key, const TrustRules& rules) {
  if (p.moderator.empty()) return key.publicKey;
  const auto listed = rules.moderators.find(p.moderator);
  return listed == rules.moderators.end() ? std::string() : listed->second;
}

std::string Export(AreaStore& area, const std::vector<LoggedPost>& log, const SyncSettings& s, const BoardKey& key,
                   const TrustRules& rules, SyncState& state, SyncReport& report) {
  // Counted as sent once the area has them on disk: a crash before that
  // sends them again at the next run (the others drop the copies by id).
  uint64_t sentUpTo = state.exportedSeq;
  std::string error;
  for (const LoggedPost* p : Unsent(log, s, state)) {
    if (!(error = area.Add(PostToMessage(p->post, SignerOf(p->post, key, rules)))).empty()) {
      error += " (post " + p->post.Id() + " and later ones wait for the next sync)";
      break;
    }
    sentUpTo = p->post.seq;
    ++report.exported;
  }
  if (std::string flushError = area.Flush(); !flushError.empty()) {
    report.exported = 0;
    return flushError + " (the posts are sent again at the next sync)";
  }
  state.exportedSeq = sentUpTo;
  if (!error.empty()) return error;
  if (report.exported > 0) state.lastExport = IsoTime(s.now);
  return {};
}

}  // namespace

std::string LoadKeyFor(const SyncSettings& s, BoardKey& key) {
  bool created = false;
  if (std::string error = LoadBoardKey(s.keyPath, true, key, created); !error.empty()) return error;
  if (created)
    LogLine("made the board's key pair in " + s.keyPath + "; give other boards this line for their trust file: board " +
            s.board + " " + Hex(key.publicKey));
  return {};
}

std::string RunSync(const SyncSettings& s, SyncReport& report) {
  if (std::string error = CheckSettings(s); !error.empty()) return error;
  std::string error;
  std::unique_ptr<AreaStore> area = OpenAreaStore(s.area, error);
  if (!area) return error;
  BoardKey key;
  TrustRules rules;
  SyncState state;
  if (!(error = LoadKeyFor(s, key)).empty() || !(error = ReadTrustFile(s.trustPath, rules)).empty() ||
      !(error = ReadSyncState(s.wallDir, state)).empty())
    return error;
  WallUpdate update;
  if (!(error = ReadImports(*area, s, key, rules, state, update.imports, report)).empty()) return error;
  if (!update.imports.empty() || report.read > 0) state.lastImport = IsoTime(s.now);
  {
    WallLock lock;
    if (!(error = lock.Acquire(s.wallDir, s.lockWaitMillis)).empty()) return error;
    if (!(error = UpdateWall(s, key, rules, state, update, report)).empty()) return error;
  }
  const std::string exportError = Export(*area, update.log, s, key, rules, state, report);
  if (!(error = WriteSyncState(s.wallDir, state)).empty()) return error;
  return exportError;
}

std::string RemoveFromSharedWall(const SyncSettings& s, const RemovalRequest& request, WallUpdate& update) {
  if (std::string error = CheckSettings(s); !error.empty()) return error;
  BoardKey key;
  TrustRules rules;
  SyncState state;
  std::string error;
  if (!(error = LoadKeyFor(s, key)).empty() || !(error = ReadTrustFile(s.trustPath, rules)).empty() ||
      !(error = ReadSyncState(s.wallDir, state)).empty())
    return error;
  update.removal = request;
  SyncReport report;
  {
    WallLock lock;
    if (!(error = lock.Acquire(s.wallDir, s.lockWaitMillis)).empty()) return error;
    if (!(error = UpdateWall(s, key, rules, state, update, report)).empty()) return error;
  }
  return WriteSyncState(s.wallDir, state);
}

// Streamed: a status look at a long history holds only the door's lines that
// wait for a number and a count for each board, never the whole log.
std::string ReadSyncStatus(const SyncSettings& s, SyncStatus& status) {
  if (std::string error = ReadSyncState(s.wallDir, status.state); !error.empty()) return error;
  TakenOffBefore takenOff;
  std::vector<std::pair<size_t, std::string>> pending;  // entry index, bytes
  size_t index = 0, unsent = 0;
  const std::string path = FindInDirectory(s.wallDir, history::kHistoryFileName);
  const history::ScanResult scan = history::ForEachEntry(path, [&](history::Entry&& e) {
    takenOff.See(index, e);
    LoggedPost p;
    if (EntryToPost(e, p)) {
      if (p.post.origin == s.board && !p.localOnly && p.post.seq > status.state.exportedSeq) ++unsent;
      if (!p.post.IsRemoval()) {
        BoardSeen& seen = status.boards[p.post.origin];
        ++seen.posts;
        seen.lastTime = std::max(seen.lastTime, p.post.time);
      }
    } else if (AwaitsNumber(e)) {
      pending.emplace_back(index, std::move(e.bytes));
    }
    ++index;
    return true;
  });
  if (!scan.error.empty()) return scan.error;
  status.waiting = unsent;
  for (const auto& [at, bytes] : pending) status.waiting += !takenOff.TakenOff(at, bytes);
  return {};
}

}  // namespace ftn
