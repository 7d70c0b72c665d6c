#include "node/history_listing.h"

#include <cstdio>
#include <set>

#include "node/failure.h"
#include "node/wall_page.h"

namespace node {

namespace {

constexpr size_t kOutputBuffer = 64 * 1024;

// A history text from a record, safe on a terminal: controls show as '?'.
std::string Printable(const std::string& utf8) {
  std::string out;
  for (char c : utf8) out += static_cast<uint8_t>(c) < 32 || c == 127 ? '?' : c;
  return out;
}

std::string TextLine(const history::Entry& e) {
  const std::string line = Printable(history::Cp437Text(e.bytes));
  // A shared wall's posts name their board.
  const std::string board = e.origin.empty() ? std::string() : "  " + Printable(e.origin);
  if (!e.removes.empty())
    return e.time + board + "  removed " + Printable(e.removes) + (e.localOnly ? " here" : "") + " by " +
           Printable(e.user) + (e.why.empty() ? "" : " (" + Printable(e.why) + ")") + ": " + line + "\n";
  if (e.removed)
    return e.time + "  removed line " + std::to_string(*e.removed) + " by " + Printable(e.user) + ": " + line + "\n";
  return e.time + board + "  node " + std::to_string(e.node) + "  " + Printable(e.user) + ": " + line + "\n";
}

}  // namespace

Delivery::Delivery(const std::optional<std::string>& output, const std::string& absoluteOutput) {
  if (output) file_.emplace(absoluteOutput, PendingFile::Link::Refuse);
}

void Delivery::Write(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kOutputBuffer) Flush();
}

void Delivery::Flush() {
  if (file_) {
    file_->Write(buffer_);
  } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size()) {
    FileFailure("cannot write standard output");
  }
  buffer_.clear();
}

void Delivery::Finish() {
  Flush();
  if (file_) file_->Commit();
  else if (std::fflush(stdout) != 0) FileFailure("cannot write standard output");
}

void ScanNewestFirst(const std::string& path, const history::EntryVisitor& take, bool noteDamaged) {
  const history::ScanResult r = history::ForEachNewestFirst(path, take);
  if (!r.error.empty()) FileFailure(r.error);
  if (noteDamaged && r.damaged > 0)
    std::fprintf(stderr, "vorlith-node: %zu damaged line(s) of %s left out\n", r.damaged,
                 history::kHistoryFileName);
}

std::set<std::string> RemovedIdsOf(const std::string& path) {
  std::set<std::string> ids;
  // Only a removal's line holds this word (its key): the rest need no decoding.
  const history::ScanResult r = history::ForEachEntryMentioning(path, "\"removes\"", [&](history::Entry&& e) {
    if (!e.removes.empty()) ids.insert(e.removes);
    return true;
  });
  if (!r.error.empty()) FileFailure(r.error);
  return ids;
}

// The newest public posts, at most `limit`, each to `take`. A shared wall's
// removal may stand before its post: when a post with an id is among the
// newest, the ids of every removal are looked up first. The posts are read
// twice (to know that, then for `take`), and never held.
void ForEachNewestPublicPost(const std::string& path, size_t limit, const history::EntryVisitor& take,
                             bool noteDamaged) {
  if (limit == 0) return;
  bool ids = false;
  {
    PublicPostFilter filter;
    size_t count = 0;
    ScanNewestFirst(path, [&](history::Entry&& e) {
      if (!filter.Public(e)) return true;
      ids = !e.id.empty();
      return !ids && ++count < limit;
    }, false);
  }
  PublicPostFilter filter(ids ? RemovedIdsOf(path) : std::set<std::string>());
  size_t count = 0;
  ScanNewestFirst(path, [&](history::Entry&& e) {
    if (!filter.Public(e)) return true;
    return take(std::move(e)) && ++count < limit;
  }, noteDamaged);
}

std::vector<history::Entry> NewestPublicPosts(const std::string& path, size_t limit) {
  std::vector<history::Entry> posts;
  if (limit == 0) return posts;
  ForEachNewestPublicPost(path, limit, [&](history::Entry&& e) {
    posts.push_back(std::move(e));
    return true;
  }, true);
  return posts;
}

void WriteHistoryListing(const std::string& path, const std::string& format, size_t last, Delivery& out) {
  size_t written = 0;
  if (format == "html") {
    // The posts are read twice: once to know whether any names its board
    // (the table then has a column for it), once to write them.
    bool boards = false;
    ForEachNewestPublicPost(path, last, [&](history::Entry&& e) {
      boards = !e.origin.empty();
      return !boards;
    }, false);
    out.Write(HtmlPageStart("Vorlith: the wall's last posts", nullptr));
    ForEachNewestPublicPost(path, last, [&](history::Entry&& e) {
      if (written++ == 0) out.Write(HtmlPostsStart(boards));
      out.Write(HtmlPostRow(e, boards));
      return true;
    }, true);
    out.Write(HtmlPageEnd(written > 0));
    return;
  }
  const bool json = format == "json";
  if (json) out.Write("[");
  ScanNewestFirst(path, [&](history::Entry&& e) {
    if (json) out.Write((written ? ",\n " : "\n ") + history::Encode(e));
    else out.Write(TextLine(e));
    return ++written < last;
  }, true);
  if (json) out.Write(written == 0 ? "]\n" : "\n]\n");
}

}  // namespace node
