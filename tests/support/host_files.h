// Whole host files for tests: read, write, look for.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

std::string ReadFile(const std::string& path);  // "" when it cannot be read
void WriteFile(const std::string& path, std::string_view bytes);
bool FileExists(const std::string& path);

}  // namespace testsupport
