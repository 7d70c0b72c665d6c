#include "network/stored_message.h"

#include <cstdio>
#include <ctime>

namespace ftn {

namespace {

constexpr size_t kFromRoom = 36, kToRoom = 36, kSubjectRoom = 72, kDateRoom = 20;
constexpr size_t kWordsAt = kFromRoom + kToRoom + kSubjectRoom + kDateRoom;  // 164

// The header's words, in the order they are stored.
enum Word {
  kTimesRead, kDestNode, kOrigNode, kCost, kOrigNet, kDestNet, kDestZone, kOrigZone,
  kDestPoint, kOrigPoint, kReplyTo, kAttributes, kNextReply, kWords
};

void PutField(std::string& out, const std::string& text, size_t room) {
  const size_t n = text.size() < room ? text.size() : room - 1;  // room for the NUL
  out.append(text, 0, n);
  out.append(room - n, '\0');
}

std::string GetField(std::string_view bytes, size_t at, size_t room) {
  std::string_view field = bytes.substr(at, room);
  return std::string(field.substr(0, field.find('\0')));
}

void PutWord(std::string& out, uint16_t w) {
  out += static_cast<char>(w & 0xff);
  out += static_cast<char>(w >> 8);
}

uint16_t GetWord(std::string_view bytes, int index) {
  const size_t at = kWordsAt + static_cast<size_t>(index) * 2;
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// One line of the text (without its CR) into the message's parts.
void TakeTextLine(std::string_view line, Message& m) {
  if (!line.empty() && line[0] == '\x01') {
    std::string_view kludge = line.substr(1);
    if (kludge.starts_with("PATH: ")) m.path.emplace_back(kludge.substr(6));
    else m.kludges.emplace_back(kludge);
  } else if (line.starts_with("SEEN-BY: ")) {
    m.seenBy.emplace_back(line.substr(9));
  } else {
    m.text.append(line);
    m.text += '\r';
  }
}

}  // namespace

std::string EncodeStoredMessage(const Message& m) {
  std::string out;
  out.reserve(kStoredHeaderSize + m.text.size() + 256);
  PutField(out, m.fromName, kFromRoom);
  PutField(out, m.toName, kToRoom);
  PutField(out, m.subject, kSubjectRoom);
  PutField(out, m.dateTime, kDateRoom);
  uint16_t words[kWords] = {};
  words[kDestNode] = m.dest.node;
  words[kOrigNode] = m.orig.node;
  words[kOrigNet] = m.orig.net;
  words[kDestNet] = m.dest.net;
  words[kDestZone] = m.dest.zone;
  words[kOrigZone] = m.orig.zone;
  words[kDestPoint] = m.dest.point;
  words[kOrigPoint] = m.orig.point;
  words[kAttributes] = m.attributes;
  for (uint16_t w : words) PutWord(out, w);
  for (const std::string& k : m.kludges) out += "\x01" + k + "\r";
  // The text without the NUL that ends it; a last line is ended by CR.
  for (char c : m.text)
    if (c != '\0') out += c;
  if (!m.text.empty() && m.text.back() != '\r') out += '\r';
  for (const std::string& s : m.seenBy) out += "SEEN-BY: " + s + "\r";
  for (const std::string& p : m.path) out += "\x01PATH: " + p + "\r";
  out += '\0';
  return out;
}

std::string DecodeStoredMessage(std::string_view bytes, Message& m) {
  if (bytes.size() < kStoredHeaderSize)
    return "shorter (" + std::to_string(bytes.size()) + " bytes) than a stored message's header";
  if (bytes.size() > kMaxStoredMessageSize)
    return "oversized (" + std::to_string(bytes.size()) + " bytes)";
  Message out;
  out.fromName = GetField(bytes, 0, kFromRoom);
  out.toName = GetField(bytes, kFromRoom, kToRoom);
  out.subject = GetField(bytes, kFromRoom + kToRoom, kSubjectRoom);
  out.dateTime = GetField(bytes, kFromRoom + kToRoom + kSubjectRoom, kDateRoom);
  out.dest = {GetWord(bytes, kDestZone), GetWord(bytes, kDestNet), GetWord(bytes, kDestNode), GetWord(bytes, kDestPoint)};
  out.orig = {GetWord(bytes, kOrigZone), GetWord(bytes, kOrigNet), GetWord(bytes, kOrigNode), GetWord(bytes, kOrigPoint)};
  out.attributes = GetWord(bytes, kAttributes);
  std::string_view text = bytes.substr(kStoredHeaderSize);
  text = text.substr(0, text.find('\0'));
  std::string line;
  for (char c : text) {
    if (c == '\n') continue;  // line feeds carry nothing in FTN text
    if (c == '\r') {
      TakeTextLine(line, out);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) TakeTextLine(line, out);
  m = std::move(out);
  return {};
}

std::string FtsDateTime(int64_t unixTime) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  gmtime_r(&t, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon % 12],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace ftn
