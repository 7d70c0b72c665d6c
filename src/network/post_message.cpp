#include "network/post_message.h"

#include <charconv>
#include <cstdio>

#include "network/stored_message.h"

namespace ftn {

namespace {

// The first form carried each field whole, binary ones in hex; the second
// carries binary fields in base64 and splits any value longer than kPartChars
// over "NAME: ", "NAME-2: " ... "NAME-9: ", so that every kludge line stays
// well inside what tossers keep of one (some cut at 99 bytes, and a JAM
// subfield of 128 bytes or more is misread by some).
constexpr const char* kVersion1 = "VORLITH: 1";
constexpr const char* kVersion2 = "VORLITH: 2";
constexpr size_t kPartChars = 60;
constexpr int kMaxParts = 9;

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

std::string PartName(const std::string& name, int part) {
  return part == 1 ? name : name + "-" + std::to_string(part);
}

// The value of a field of the second form: its parts joined in order. A part
// missing before one that is there is a damaged field.
bool PartsValue(const Message& m, const std::string& name, std::string& value, bool& twice, bool& damaged) {
  value.clear();
  bool ended = false, found = false;
  for (int part = 1; part <= kMaxParts; ++part) {
    std::string piece;
    if (!KludgeValue(m, PartName(name, part), piece, twice)) {
      ended = true;
      continue;
    }
    if (ended) damaged = true;
    value += piece;
    found = true;
  }
  return found;
}

void PutParts(Message& m, const std::string& name, const std::string& value) {
  for (size_t at = 0, part = 1; at == 0 || at < value.size(); at += kPartChars, ++part) {
    m.kludges.push_back(PartName(name, static_cast<int>(part)) + ": " + value.substr(at, kPartChars));
  }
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
  m.kludges = {"MSGID: " + p.origin + " " + Serial(id), "CHRS: CP437 2", kVersion2};
  PutParts(m, "VL-ID", id);
  PutParts(m, "VL-TIME", IsoTime(p.time));
  PutParts(m, "VL-NODE", std::to_string(p.node));
  PutParts(m, "VL-USER", Base64(p.user));
  PutParts(m, "VL-LINE", Base64(p.bytes));
  PutParts(m, "VL-AREA", p.area);
  if (p.IsRemoval()) {
    PutParts(m, "VL-REMOVES", p.removes);
    if (!p.why.empty()) PutParts(m, "VL-WHY", Base64(p.why));
    if (!p.moderator.empty()) PutParts(m, "VL-MODERATOR", p.moderator);
  }
  PutParts(m, "VL-KEY", Base64(signerKey));
  PutParts(m, "VL-SIG", Base64(p.signature));
  m.text = (p.IsRemoval() ? "(removes " + p.removes + ") " : std::string()) + Readable(p.bytes) + "\r";
  m.text += "--- Vorlith\r * Origin: Vorlith wall (" + p.origin + ")\r";
  return m;
}

namespace {

// A post's fields as the message carries them, still encoded.
struct Fields {
  std::string id, time, node, user, line, tag, key, sig, removes, why, moderator;
  bool hasWhy = false, twice = false, damaged = false;
};

// Reads the fields of either form; "" or why not all are there.
std::string ReadFields(const Message& m, bool second, Fields& f) {
  auto get = [&](const char* name, std::string& value) {
    return second ? PartsValue(m, name, value, f.twice, f.damaged) : KludgeValue(m, name, value, f.twice);
  };
  if (!get("VL-ID", f.id) || !get("VL-TIME", f.time) || !get("VL-NODE", f.node) || !get("VL-USER", f.user) ||
      !get("VL-LINE", f.line) || !get("VL-AREA", f.tag) || !get("VL-KEY", f.key) || !get("VL-SIG", f.sig))
    return "a Vorlith post without all of its fields";
  get("VL-REMOVES", f.removes);
  get("VL-MODERATOR", f.moderator);
  f.hasWhy = get("VL-WHY", f.why);
  if (f.twice) return "a Vorlith post with a field given twice";
  return {};
}

}  // namespace

std::string MessageToPost(const Message& m, const std::string& area, Post& p, std::string& signerKey) {
  bool first = false, second = false;
  for (const std::string& k : m.kludges) {
    first = first || k == kVersion1;
    second = second || k == kVersion2;
  }
  if (!first && !second) return "not a Vorlith post";
  if (first && second) return "a Vorlith post of two forms";
  Fields f;
  if (std::string why = ReadFields(m, second, f); !why.empty()) return why;
  if (f.tag != area) return "a post of area " + f.tag.substr(0, 64) + ", not " + area;
  Post out;
  out.removes = f.removes;
  out.moderator = f.moderator;
  uint64_t nodeNumber = 0;
  if (!ParseId(f.id, out.origin, out.seq)) return "a post with no id";
  if (!ParseIsoTime(f.time, out.time)) return "a post with no time";
  if (!Unsigned(f.node, 255, nodeNumber)) return "a post with no node";
  out.node = static_cast<int>(nodeNumber);
  const auto decode = second ? FromBase64 : FromHex;
  if (f.damaged || !decode(f.user, out.user) || !decode(f.line, out.bytes) || (f.hasWhy && !decode(f.why, out.why)) ||
      !decode(f.key, signerKey) || !decode(f.sig, out.signature))
    return "a post with a damaged field";
  out.area = f.tag;
  if (std::string bad = CheckFields(out); !bad.empty()) return "a post with " + bad;
  if (signerKey.size() != 32) return "a post with no signer's key";
  p = std::move(out);
  return {};
}

}  // namespace ftn
