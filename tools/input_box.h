// What a program driving the door as a caller watches for: the wall's input
// box on the caller's screen (the bench, the visits make build records).
#pragma once

#include <string_view>

namespace visit {

// The prompt and the box after it have arrived: three line ends after "x-IT".
inline bool InputBoxShown(std::string_view got) {
  const size_t prompt = got.find("x-IT");
  if (prompt == std::string_view::npos) return false;
  int lineEnds = 0;
  for (size_t at = got.find("\r\n", prompt); at != std::string_view::npos; at = got.find("\r\n", at + 2)) {
    if (++lineEnds == 3) return true;
  }
  return false;
}

}  // namespace visit
