// The wall's web page: one self-contained HTML document (no script, no outside
// resource, UTF-8) with the wall on an 80-column grid in the PC's 16 colours
// and under it the last posts. Every character from a caller or a record is
// escaped, so nothing a caller writes can become markup.
#pragma once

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

// The posts the public page shows: every post, newest first, but those a sysop
// has since removed (a later removal of the same bytes), at most `limit`.
std::vector<history::Entry> PublicPosts(const std::vector<history::Entry>& oldestFirst, size_t limit);

}  // namespace node
