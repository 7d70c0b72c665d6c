// Small text functions used throughout the kit.
#include "doorkit/text_helpers.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "charset/ascii_case.h"
#include "charset/hex_text.h"
#include "platform/dosfile.h"

namespace doorkit {

// Only ASCII a..z: code page 437 letters above 127 stay as they are.
std::string UpStr(std::string_view s) { return charset::AsciiUpperText(s); }

bool FileExists(std::string_view path) { return platform::FindFile(path); }

std::string NumStr(int32_t n) { return std::to_string(n); }

bool ParseNumber(std::string_view s, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  }
  if (i == s.size()) return false;  // nothing but a sign or "$"

  // Decimal may reach 2^31 in magnitude (for -2147483648); hexadecimal is a
  // 32-bit pattern, so $FFFFFFFF is -1 as it is for a Longint.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    int d = hex ? charset::HexDigitValue(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (magnitude > limit) return false;
  }
  uint32_t bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  value = static_cast<int32_t>(bits);
  return true;
}

int32_t StrNum(std::string_view s) {
  int32_t v = 0;
  return ParseNumber(s, v) ? v : 0;
}

}  // namespace doorkit
