// The text lines of a BBS drop file. A line ends in CR LF or LF, a DOS
// end-of-file mark (Ctrl-Z) ends the text, and the bytes stay CP437 as the
// BBS wrote them: the records the door reads hold CP437 too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bbs {

// The largest drop file read: the formats hold a few dozen short lines, and
// anything past this is not one.
constexpr size_t kMaxDropFileBytes = 64 * 1024;

// Lines 1..n as std::vector elements 0..n-1, each without its line end and
// without blanks or tabs around it (BBSes pad fields with blanks).
std::vector<std::string> SplitDropLines(std::string_view bytes);

// A value as it may be shown in a one-line message: controls become '?', and
// a long value is cut.
std::string ShownValue(std::string_view value);

}  // namespace bbs
