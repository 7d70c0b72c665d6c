// The small text helpers the whole kit uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

std::string UpStr(std::string_view s);
bool FileExists(std::string_view path);
std::string NumStr(int32_t n);
int32_t StrNum(std::string_view s);  // decimal with sign, or "$" hex; 0 on an error
// The platform's numeric conversion behind StrNum: false on an error.
bool ParseNumber(std::string_view s, int32_t& value);

}  // namespace doorkit
