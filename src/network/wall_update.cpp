#include "network/wall_update.h"

#include <algorithm>
#include <unordered_set>

#include "history/history_file.h"
#include "network/post_log.h"
#include "network/wall_files.h"

namespace ftn {

namespace {

constexpr uint64_t kWallReadLimit = 64 * 1024;

// The log as the step works on it: the history's lines, what they decode to,
// and the ids it holds.
struct Working {
  LogLines file;
  std::vector<LoggedPost> log;
  std::unordered_set<std::string> ids;
  uint64_t nextSeq = 1;
  uint64_t lastGiven = 0;  // the last number this step gave
  bool changed = false;
};

void Sign(LoggedPost& p, const BoardKey& key) { p.post.signature = ftn::Sign(key, CanonicalBytes(p.post)); }

// The first number the board may give: past every number it gave or was seen
// giving, and never below the time (a board restored with its history and
// state from an old backup still numbers on past what it sent since).
uint64_t FirstFreeSeq(const Working& w, const std::vector<LoggedPost>& imports, const SyncSettings& s,
                      const SyncState& state) {
  uint64_t last = state.seq;
  for (const LoggedPost& p : w.log)
    if (p.post.origin == s.board) last = std::max(last, p.post.seq);
  for (const LoggedPost& p : imports)
    if (p.post.origin == s.board) last = std::max(last, p.post.seq);
  return std::max<uint64_t>(last + 1, s.now > 0 ? static_cast<uint64_t>(s.now) : 1);
}

// A door's line that waits for its number: its line in the log and its entry.
struct PendingLine {
  size_t index;
  history::Entry entry;
};

// Decodes the log line by line, keeping the posts, the door's lines that
// await a number and the removals that may take them off (not every entry).
void ReadLog(Working& w, std::vector<PendingLine>& pending, TakenOffBefore& takenOff) {
  for (size_t i = 0; i < w.file.lines.size(); ++i) {
    history::Entry e;
    if (!history::Decode(w.file.lines[i], e)) continue;
    takenOff.See(i, e);
    LoggedPost p;
    if (EntryToPost(e, p)) {
      if (w.ids.insert(p.post.Id()).second) w.log.push_back(std::move(p));
    } else if (AwaitsNumber(e)) {
      pending.push_back({i, std::move(e)});
    }
  }
}

// Numbers and signs the door's lines, in the order they were stored.
void NumberPending(Working& w, const std::vector<PendingLine>& pending, const TakenOffBefore& takenOff,
                   const SyncSettings& s, const BoardKey& key, SyncReport& report) {
  std::vector<LoggedPost> numbered;
  for (const PendingLine& line : pending) {
    const history::Entry& e = line.entry;
    LoggedPost p;
    if (takenOff.TakenOff(line.index, e.bytes) || !ParseIsoTime(e.time, p.post.time)) continue;
    p.post.origin = s.board;
    p.post.seq = w.lastGiven = w.nextSeq++;
    p.post.node = e.node;
    p.post.user = e.user.substr(0, kMaxUserBytes);
    p.post.bytes = e.bytes.substr(0, kMaxLineBytes);
    p.post.area = s.areaTag;
    p.received = p.post.time;
    Sign(p, key);
    w.file.lines[line.index] = history::Encode(PostToEntry(p, false));
    w.ids.insert(p.post.Id());
    numbered.push_back(std::move(p));
    ++report.numbered;
    w.changed = true;
  }
  for (LoggedPost& p : numbered) w.log.push_back(std::move(p));
}

void AddImports(Working& w, std::vector<LoggedPost>& imports, SyncReport& report) {
  for (LoggedPost& p : imports) {
    if (!w.ids.insert(p.post.Id()).second) {
      ++report.duplicates;
      continue;
    }
    w.file.lines.push_back(history::Encode(PostToEntry(p, true)));
    w.log.push_back(std::move(p));
    ++report.imported;
    w.changed = true;
  }
}

std::vector<std::string> WallLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The post shown as wall line `n` of vorlith.dat: the newest of the log's live
// posts with that line's bytes.
const LoggedPost* PostOnLine(const Working& w, const std::string& wallBytes, int n) {
  const std::vector<std::string> lines = WallLines(wallBytes);
  if (n < 1 || static_cast<size_t>(n) > lines.size()) return nullptr;
  std::unordered_set<std::string> removed;
  for (const LoggedPost& p : w.log)
    if (p.post.IsRemoval()) removed.insert(p.post.removes);
  for (size_t i = w.log.size(); i-- > 0;) {
    const Post& p = w.log[i].post;
    if (!p.IsRemoval() && p.bytes == lines[n - 1] && !removed.count(p.Id())) return &w.log[i];
  }
  return nullptr;
}

std::string AddRemoval(Working& w, const RemovalRequest& r, const std::string& wallBytes, const SyncSettings& s,
                       const BoardKey& key, const TrustRules& rules, WallUpdate& update) {
  const LoggedPost* target = PostOnLine(w, wallBytes, r.line);
  if (target == nullptr)
    return "wall line " + std::to_string(r.line) + " is no post of the shared wall; nothing changed";
  if (!r.moderator.empty()) {
    const auto listed = rules.moderators.find(r.moderator);
    if (listed == rules.moderators.end() || listed->second != r.moderatorKey.publicKey)
      return "moderator " + r.moderator + " with this key is not in the trust file; nothing changed";
  }
  LoggedPost p;
  p.post.origin = s.board;
  p.post.seq = w.lastGiven = w.nextSeq++;
  p.post.user = r.who.substr(0, kMaxUserBytes);
  p.post.time = s.now;
  p.post.bytes = target->post.bytes;
  p.post.area = s.areaTag;
  p.post.removes = target->post.Id();
  p.post.why = r.why.substr(0, kMaxLineBytes);
  p.received = s.now;
  p.post.moderator = r.moderator;
  p.localOnly = r.moderator.empty() && target->post.origin != s.board;
  Sign(p, r.moderator.empty() ? key : r.moderatorKey);
  update.removedId = p.post.removes;
  update.removalLocalOnly = p.localOnly;
  w.file.lines.push_back(history::Encode(PostToEntry(p, false)));
  w.ids.insert(p.post.Id());
  w.log.push_back(std::move(p));
  w.changed = true;
  return {};
}

std::string WriteLog(const std::string& path, const Working& w) {
  size_t size = 0;
  for (const std::string& line : w.file.lines) size += line.size() + 1;
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : w.file.lines) {
    bytes += line;
    bytes += '\n';
  }
  return ReplaceFile(path, bytes);
}

}  // namespace

std::string WallBytes(const std::vector<LoggedPost>& log, const WallChoice& choice) {
  std::string bytes;
  for (size_t i = choice.shown.size(); i < 10; ++i) bytes += " \r\n";
  for (size_t index : choice.shown) bytes += log[index].post.bytes + "\r\n";
  return bytes;
}

std::string UpdateWall(const SyncSettings& s, const BoardKey& key, const TrustRules& rules, SyncState& state,
                       WallUpdate& update, SyncReport& report) {
  const std::string historyPath = FindInDirectory(s.wallDir, history::kHistoryFileName);
  const std::string wallPath = FindInDirectory(s.wallDir, kWallFileName);
  Working w;
  if (std::string error = ReadLogLines(historyPath, w.file); !error.empty()) return error;
  std::vector<PendingLine> pending;
  TakenOffBefore takenOff;
  ReadLog(w, pending, takenOff);
  w.nextSeq = FirstFreeSeq(w, update.imports, s, state);
  NumberPending(w, pending, takenOff, s, key, report);
  AddImports(w, update.imports, report);
  std::string wallBytes;
  if (std::string error = ReadWholeFile(wallPath, kWallReadLimit, wallBytes, true); !error.empty()) return error;
  if (update.removal) {
    if (std::string error = AddRemoval(w, *update.removal, wallBytes, s, key, rules, update); !error.empty())
      return error;
  }
  if (w.changed || w.file.cutOff) {
    if (std::string error = WriteLog(historyPath, w); !error.empty()) return error;
  }
  state.seq = std::max(state.seq, w.lastGiven);
  const bool anyPost = std::any_of(w.log.begin(), w.log.end(), [](const LoggedPost& p) { return !p.post.IsRemoval(); });
  if (anyPost) {
    const std::string wall = WallBytes(w.log, ChooseWall(w.log, rules, s.board));
    if (wall != wallBytes) {
      if (std::string error = ReplaceFile(wallPath, wall); !error.empty()) return error;
      report.wallRewritten = true;
    }
  }
  update.log = std::move(w.log);
  return {};
}

}  // namespace ftn
