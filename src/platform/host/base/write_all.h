// Writing a whole text to a host descriptor.
#pragma once

#include <string_view>

namespace host {

// Writes all of `s` to `fd`, going on after interruptions; false when the
// descriptor stops taking it.
bool WriteAll(int fd, std::string_view s);

}  // namespace host
