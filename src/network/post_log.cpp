#include "network/post_log.h"

#include "network/wall_files.h"

namespace ftn {

namespace {

// A history of a million posts is some 400 MB: far past any wall's.
constexpr uint64_t kMaxLogBytes = 1ull << 30;

}  // namespace

bool EntryToPost(const history::Entry& e, LoggedPost& out) {
  if (e.id.empty()) return false;
  LoggedPost p;
  if (!ParseId(e.id, p.post.origin, p.post.seq) || p.post.origin != e.origin) return false;
  if (!ParseIsoTime(e.time, p.post.time)) return false;
  p.received = p.post.time;
  if (!e.received.empty() && !ParseIsoTime(e.received, p.received)) return false;
  if (!FromHex(e.sig, p.post.signature)) return false;
  p.post.node = e.node;
  p.post.user = e.user;
  p.post.bytes = e.bytes;
  p.post.area = e.area;
  p.post.removes = e.removes;
  p.post.why = e.why;
  p.post.moderator = e.moderator;
  p.localOnly = e.localOnly;
  out = std::move(p);
  return true;
}

history::Entry PostToEntry(const LoggedPost& p, bool fromElsewhere) {
  history::Entry e;
  e.time = IsoTime(p.post.time);
  e.node = p.post.node;
  e.user = p.post.user;
  e.bytes = p.post.bytes;
  e.id = p.post.Id();
  e.origin = p.post.origin;
  e.area = p.post.area;
  e.removes = p.post.removes;
  e.why = p.post.why;
  e.moderator = p.post.moderator;
  e.sig = Hex(p.post.signature);
  if (fromElsewhere) e.received = IsoTime(p.received);
  e.localOnly = p.localOnly;
  return e;
}

bool AwaitsNumber(const history::Entry& e) { return e.id.empty() && !e.removed && e.removes.empty(); }

void TakenOffBefore::See(size_t index, const history::Entry& e) {
  if (e.removed && e.removes.empty()) lastRemoval_[e.bytes] = index;
}

bool TakenOffBefore::TakenOff(size_t index, const std::string& bytes) const {
  const auto r = lastRemoval_.find(bytes);
  return r != lastRemoval_.end() && r->second > index;
}

std::string ReadLogLines(const std::string& path, LogLines& log) {
  std::string bytes;
  if (std::string error = ReadWholeFile(path, kMaxLogBytes, bytes, true); !error.empty()) return error;
  log = LogLines{};
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    log.lines.emplace_back(bytes, start, end - start);
  log.cutOff = start < bytes.size();
  return {};
}

}  // namespace ftn
