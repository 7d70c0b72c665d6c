#include "network/post_message.h"

#include <charconv>
#include <cstdio>

#include "network/stored_message.h"

namespace ftn {

namespace {

constexpr const char* kVersion = "VORLITH: 1";

// FTS-0009's serial: eight hex digits, unique for the id (FNV-1a of it).
std::string Serial(const std::string& id) {
  uint32_t h = 2166136261u;
  for (char c : id) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", h);
  return text;
}

// The line as a reader of the area shows it: controls and the soft CR kept out.
std::string Readable(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 0x8d ? '?' : c;
  return out;
}

bool Unsigned(const std::string& s, uint64_t max, uint64_t& out) {
  uint64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

// The value of kludge "NAME: value"; false when absent or given twice.
bool KludgeValue(const Message& m, const std::string& name, std::string& value, bool& twice) {
  const std::string prefix = name + ": ";
  bool found = false;
  for (const std::string& k : m.kludges) {
    if (!k.starts_with(prefix)) continue;
    if (found) twice = true;
    value = k.substr(prefix.size());
    found = true;
  }
  return found;
}

}  // namespace

bool ParseAddress(const std::string& text, Address& a) {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  int used = 0;
  const int n = std::sscanf(text.c_str(), "%5u:%5u/%5u%n.%5u%n", &zone, &net, &node, &used, &point, &used);
  if (n < 3 || static_cast<size_t>(used) != text.size() || zone > 65535 || net > 65535 || node > 65535 ||
      point > 65535)
    return false;
  a = {static_cast<uint16_t>(zone), static_cast<uint16_t>(net), static_cast<uint16_t>(node),
       static_cast<uint16_t>(n == 4 ? point : 0)};
  return true;
}

Message PostToMessage(const Post& p, const std::string& signerKey) {
  Message m;
  m.fromName = p.user.empty() ? "Vorlith" : p.user;
  m.toName = "All";
  m.subject = p.IsRemoval() ? "Vorlith wall: removal of " + p.removes : "Vorlith wall";
  m.dateTime = FtsDateTime(p.time);
  ParseAddress(p.origin, m.orig);
  const std::string id = p.Id();
  m.kludges = {"MSGID: " + p.origin + " " + Serial(id), "CHRS: CP437 2", kVersion, "VL-ID: " + id,
               "VL-TIME: " + IsoTime(p.time), "VL-NODE: " + std::to_string(p.node), "VL-USER: " + Hex(p.user),
               "VL-LINE: " + Hex(p.bytes), "VL-AREA: " + p.area};
  if (p.IsRemoval()) {
    m.kludges.push_back("VL-REMOVES: " + p.removes);
    if (!p.why.empty()) m.kludges.push_back("VL-WHY: " + Hex(p.why));
    if (!p.moderator.empty()) m.kludges.push_back("VL-MODERATOR: " + p.moderator);
  }
  m.kludges.push_back("VL-KEY: " + Hex(signerKey));
  m.kludges.push_back("VL-SIG: " + Hex(p.signature));
  m.text = (p.IsRemoval() ? "(removes " + p.removes + ") " : std::string()) + Readable(p.bytes) + "\r";
  m.text += "--- Vorlith\r * Origin: Vorlith wall (" + p.origin + ")\r";
  return m;
}

std::string MessageToPost(const Message& m, const std::string& area, Post& p, std::string& signerKey) {
  bool twice = false, ours = false;
  for (const std::string& k : m.kludges) ours = ours || k == kVersion;
  if (!ours) return "not a Vorlith post";
  std::string id, time, node, user, line, tag, key, sig;
  if (!KludgeValue(m, "VL-ID", id, twice) || !KludgeValue(m, "VL-TIME", time, twice) ||
      !KludgeValue(m, "VL-NODE", node, twice) || !KludgeValue(m, "VL-USER", user, twice) ||
      !KludgeValue(m, "VL-LINE", line, twice) || !KludgeValue(m, "VL-AREA", tag, twice) ||
      !KludgeValue(m, "VL-KEY", key, twice) || !KludgeValue(m, "VL-SIG", sig, twice))
    return "a Vorlith post without all of its fields";
  Post out;
  std::string why;
  KludgeValue(m, "VL-REMOVES", out.removes, twice);
  KludgeValue(m, "VL-MODERATOR", out.moderator, twice);
  const bool hasWhy = KludgeValue(m, "VL-WHY", why, twice);
  if (twice) return "a Vorlith post with a field given twice";
  if (tag != area) return "a post of area " + tag.substr(0, 64) + ", not " + area;
  uint64_t nodeNumber = 0;
  if (!ParseId(id, out.origin, out.seq)) return "a post with no id";
  if (!ParseIsoTime(time, out.time)) return "a post with no time";
  if (!Unsigned(node, 255, nodeNumber)) return "a post with no node";
  out.node = static_cast<int>(nodeNumber);
  if (!FromHex(user, out.user) || !FromHex(line, out.bytes) || (hasWhy && !FromHex(why, out.why)) ||
      !FromHex(key, signerKey) || !FromHex(sig, out.signature))
    return "a post with a damaged field";
  out.area = tag;
  if (std::string bad = CheckFields(out); !bad.empty()) return "a post with " + bad;
  if (signerKey.size() != 32) return "a post with no signer's key";
  p = std::move(out);
  return {};
}

}  // namespace ftn
