// The wall's web page: one self-contained HTML document (no script, no outside
// resource, UTF-8) with the wall on an 80-column grid in the PC's 16 colours
// and under it the last posts. Every character from a caller or a record is
// escaped, so nothing a caller writes can become markup.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_file.h"
#include "node/wall_view.h"

namespace node {

// Text for an HTML text node or a quoted attribute value.
std::string HtmlEscape(std::string_view utf8);

// The wall (when given) and the posts, newest first. `title` heads the page.
std::string HtmlPage(const std::string& title, const WallView* wall,
                     const std::vector<history::Entry>& newestFirst);

// The page in pieces, for posts written as they are read: the start (up to
// the posts), the posts' table head before the first row, a row for each post,
// and the end (the table closed, or "None yet."). With `boards` (a shared
// wall's posts among them) each row names the board it was posted on.
std::string HtmlPageStart(const std::string& title, const WallView* wall);
std::string HtmlPostsStart(bool boards);
std::string HtmlPostRow(const history::Entry& e, bool boards);
std::string HtmlPageEnd(bool anyPosts);
bool AnyFromABoard(const std::vector<history::Entry>& posts);

// Which entries the public page shows, told the history newest first: every
// post but those a sysop has since removed (a later removal of the same bytes)
// and, on a shared wall, those a removal names by id (anywhere in the history:
// a removal may arrive before its post, so the ids of the whole history are
// given at the start, those met on the way are added). Holds only removals.
class PublicPostFilter {
 public:
  explicit PublicPostFilter(std::set<std::string> removedIds = {});
  bool Public(const history::Entry& e);

 private:
  std::set<std::string> removedBytes_;
  std::set<std::string> removedIds_;
};

// The ids a shared wall's removals name.
std::set<std::string> RemovedIds(const std::vector<history::Entry>& entries);

// The posts the public page shows, newest first, at most `limit`.
std::vector<history::Entry> PublicPosts(const std::vector<history::Entry>& oldestFirst, size_t limit);

}  // namespace node
