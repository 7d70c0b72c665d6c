// Length-prefixed strings of the system: at most 255 bytes of code page 437 text;
// storing a longer value cuts it to its declared maximum.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

using ShortString = std::string;

inline std::string Cut(std::string_view s, size_t max = 255) {
  return std::string(s.substr(0, s.size() < max ? s.size() : max));
}

}  // namespace platform
