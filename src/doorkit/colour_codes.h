// Coded text: "@X" colour codes (background then foreground digit), at-words
// such as "@CLS@", and the pause mark, written through the output pipeline.
#pragma once

#include <string_view>

namespace doorkit {

void WriteCoded(std::string_view s);
void WriteCodedLn(std::string_view s);  // s, then CR LF

}  // namespace doorkit
