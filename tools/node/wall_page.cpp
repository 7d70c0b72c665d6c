#include "node/wall_page.h"

#include <ctime>

#include "charset/cp437.h"

namespace node {

namespace {

// The 16 PC text colours as a VGA shows them.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

std::string StyleSheet() {
  std::string css =
      "body{background:#000;color:#aaaaaa;margin:1em;"
      "font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",monospace;font-size:16px}"
      "h1,h2{font-size:16px;font-weight:normal;color:#55ffff;margin:1em 0 .5em}"
      "pre.wall{width:80ch;margin:0;padding:0;line-height:1.2;white-space:pre;font:inherit}"
      "table.posts{border-collapse:collapse}"
      "table.posts td,table.posts th{padding:0 1ch 0 0;text-align:left;vertical-align:top;"
      "white-space:pre}"
      "table.posts th{color:#ffffff;font-weight:normal}"
      "p.updated{color:#555555}";
  for (int c = 0; c < 16; ++c) css += ".f" + std::to_string(c) + "{color:" + kPalette[c] + "}";
  for (int c = 0; c < 8; ++c) css += ".b" + std::to_string(c) + "{background:" + kPalette[c] + "}";
  return css;
}

std::string ClassOf(uint8_t attr) {
  return "f" + std::to_string(attr & 0x0F) + " b" + std::to_string((attr >> 4) & 0x07);
}

// One screen row: a span for each run of one attribute, every glyph escaped.
std::string GridRow(const ScreenRow& row) {
  std::string out;
  size_t col = 0;
  while (col < row.size()) {
    const uint8_t attr = row[col].attr;
    std::string text;
    for (; col < row.size() && row[col].attr == attr; ++col) {
      std::string glyph;
      charset::AppendUtf8(glyph, charset::Cp437ToUnicode(row[col].ch));
      text += glyph;
    }
    out += "<span class=\"" + ClassOf(attr) + "\">" + HtmlEscape(text) + "</span>";
  }
  return out;
}

}  // namespace

std::string HtmlEscape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

PublicPostFilter::PublicPostFilter(std::set<std::string> removedIds) : removedIds_(std::move(removedIds)) {}

bool PublicPostFilter::Public(const history::Entry& e) {
  if (e.removed) {
    removedBytes_.insert(e.bytes);
    return false;
  }
  if (!e.removes.empty()) {
    removedIds_.insert(e.removes);
    return false;
  }
  return removedBytes_.count(e.bytes) == 0 && (e.id.empty() || removedIds_.count(e.id) == 0);
}

std::set<std::string> RemovedIds(const std::vector<history::Entry>& entries) {
  std::set<std::string> ids;
  for (const history::Entry& e : entries)
    if (!e.removes.empty()) ids.insert(e.removes);
  return ids;
}

std::vector<history::Entry> PublicPosts(const std::vector<history::Entry>& oldestFirst, size_t limit) {
  PublicPostFilter filter(RemovedIds(oldestFirst));
  std::vector<history::Entry> out;
  for (size_t i = oldestFirst.size(); i-- > 0 && out.size() < limit;)
    if (filter.Public(oldestFirst[i])) out.push_back(oldestFirst[i]);
  return out;
}

bool AnyFromABoard(const std::vector<history::Entry>& posts) {
  for (const history::Entry& e : posts)
    if (!e.origin.empty()) return true;
  return false;
}

std::string HtmlPageStart(const std::string& title, const WallView* wall) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // Nothing but the inline style may load or run, whatever the page holds.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>" + HtmlEscape(title) + "</title>\n<style>" + StyleSheet() + "</style>\n</head>\n<body>\n";
  page += "<h1>" + HtmlEscape(title) + "</h1>\n";
  if (wall != nullptr && wall->absent) {
    page += "<p>Nobody has written on the wall yet.</p>\n";
  } else if (wall != nullptr) {
    page += "<pre class=\"wall\">";
    for (const ScreenRow& row : wall->rows) page += GridRow(row) + "\n";
    page += "</pre>\n";
  }
  return page + "<h2>Last posts</h2>\n";
}

std::string HtmlPostsStart(bool boards) {
  return "<table class=\"posts\">\n<tr><th>Time (UTC)</th>" + std::string(boards ? "<th>Board</th>" : "") +
         "<th>Node</th><th>Author</th><th>Line</th></tr>\n";
}

std::string HtmlPostRow(const history::Entry& e, bool boards) {
  return "<tr><td>" + HtmlEscape(e.time) + "</td>" +
         (boards ? "<td>" + HtmlEscape(e.origin.empty() ? "here" : e.origin) + "</td>" : std::string()) + "<td>" +
         std::to_string(e.node) + "</td><td>" + HtmlEscape(e.user) + "</td><td>" +
         HtmlEscape(history::Cp437Text(e.bytes)) + "</td></tr>\n";
}

std::string HtmlPageEnd(bool anyPosts) {
  return std::string(anyPosts ? "</table>\n" : "<p>None yet.</p>\n") + "<p class=\"updated\">Updated " +
         HtmlEscape(history::IsoTime(std::time(nullptr))) + " by vorlith-node.</p>\n</body>\n</html>\n";
}

std::string HtmlPage(const std::string& title, const WallView* wall,
                     const std::vector<history::Entry>& newestFirst) {
  std::string page = HtmlPageStart(title, wall);
  // A shared wall's posts come from many boards: each names its own.
  const bool boards = AnyFromABoard(newestFirst);
  if (!newestFirst.empty()) page += HtmlPostsStart(boards);
  for (const history::Entry& e : newestFirst) page += HtmlPostRow(e, boards);
  return page + HtmlPageEnd(!newestFirst.empty());
}

}  // namespace node
