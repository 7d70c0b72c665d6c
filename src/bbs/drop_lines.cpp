#include "bbs/drop_lines.h"

namespace bbs {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<std::string> SplitDropLines(std::string_view bytes) {
  if (size_t eof = bytes.find('\x1a'); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(Trimmed(line));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::string ShownValue(std::string_view value) {
  constexpr size_t kShown = 40;
  std::string shown;
  for (char c : value.substr(0, kShown)) {
    unsigned char b = static_cast<unsigned char>(c);
    shown += (b < 32 || b == 127) ? '?' : c;
  }
  if (value.size() > kShown) shown += "...";
  return shown;
}

}  // namespace bbs
