#include "network/post.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "charset/hex_text.h"

namespace ftn {

namespace {

void PutField(std::string& out, const char* name, std::string_view value) {
  out += name;
  out += '=';
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

bool IsNumber(std::string_view s) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A board or area name: printable ASCII without blanks, so it fits a kludge.
bool IsName(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  for (char c : s)
    if (c <= ' ' || c > '~') return false;
  return true;
}

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool ParseId(std::string_view id, std::string& origin, uint64_t& seq) {
  const size_t colon = id.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view number = id.substr(colon + 1);
  if (!IsNumber(number)) return false;
  uint64_t n = 0;
  std::from_chars(number.data(), number.data() + number.size(), n);
  origin = std::string(id.substr(0, colon));
  seq = n;
  return true;
}

std::string CanonicalBytes(const Post& p) {
  std::string out = "vorlith-post 1\n";
  PutField(out, "origin", p.origin);
  PutField(out, "seq", std::to_string(p.seq));
  PutField(out, "node", std::to_string(p.node));
  PutField(out, "user", p.user);
  PutField(out, "time", std::to_string(p.time));
  PutField(out, "line", p.bytes);
  PutField(out, "area", p.area);
  PutField(out, "removes", p.removes);
  PutField(out, "why", p.why);
  PutField(out, "moderator", p.moderator);
  return out;
}

std::string CheckFields(const Post& p) {
  if (!IsName(p.origin, kMaxBoardBytes)) return "no board name";
  if (!IsName(p.area, kMaxBoardBytes)) return "no area tag";
  if (p.node < 0 || p.node > 255) return "node out of range";
  if (p.user.size() > kMaxUserBytes) return "user name too long";
  if (p.bytes.size() > kMaxLineBytes || p.why.size() > kMaxLineBytes) return "line too long";
  for (char c : p.bytes)
    if (static_cast<unsigned char>(c) < 32) return "control byte in the line";
  if (p.IsRemoval()) {
    std::string origin;
    uint64_t seq = 0;
    if (!ParseId(p.removes, origin, seq) || !IsName(origin, kMaxBoardBytes)) return "removal of no post id";
  } else if (!p.why.empty() || !p.moderator.empty()) {
    return "a reason or moderator on a post that removes nothing";
  }
  if (!p.moderator.empty() && !IsName(p.moderator, kMaxBoardBytes)) return "bad moderator name";
  if (p.signature.size() != 64) return "no signature";
  return {};
}

bool ParseIsoTime(std::string_view text, int64_t& t) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return false;
  auto number = [&](size_t at, size_t len, int& out) {
    const std::string_view s = text.substr(at, len);
    if (!IsNumber(s)) return false;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return true;
  };
  std::tm tm{};
  int year = 0, month = 0;
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, tm.tm_mday) || !number(11, 2, tm.tm_hour) ||
      !number(14, 2, tm.tm_min) || !number(17, 2, tm.tm_sec))
    return false;
  if (month < 1 || month > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return false;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  t = static_cast<int64_t>(timegm(&tm));
  return true;
}

std::string IsoTime(int64_t t) {
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(t);
  gmtime_r(&tt, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

std::string Hex(std::string_view bytes) { return charset::HexText(bytes); }

bool FromHex(std::string_view hex, std::string& bytes) { return charset::FromHexText(hex, bytes); }

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kBase64Digits[(v >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

bool FromBase64(std::string_view text, std::string& bytes) {
  if (text.size() % 4 != 0) return false;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t pad = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int d = k < 4 - pad ? Base64Digit(text[i + k]) : 0;
      if (d < 0) return false;
      v = v << 6 | static_cast<uint32_t>(d);
    }
    // The bits the padding leaves over are zero in the one encoding there is.
    if ((pad == 1 && (v & 0xff) != 0) || (pad == 2 && (v & 0xffff) != 0)) return false;
    for (size_t k = 0; k < 3 - pad; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xff);
  }
  bytes = std::move(out);
  return true;
}

}  // namespace ftn
