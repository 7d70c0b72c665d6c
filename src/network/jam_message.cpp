#include "network/jam_message.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

namespace ftn::jam {

namespace {

// Stored-message attribute bits and their JAM bits.
constexpr std::pair<uint16_t, uint32_t> kAttributeMap[] = {
    {0x0001, kPrivate},  {0x0002, kCrash},    {0x0004, kRead},        {0x0008, kSent},
    {0x0010, kFileAttach}, {0x0020, kInTransit}, {0x0040, kOrphan},   {0x0080, kKillSent},
    {0x0100, kLocal},    {0x0200, kHold},     {0x0800, kFileRequest}, {0x1000, kReceiptReq},
};

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The kludges that have a subfield of their own: the kludge's tag as it
// starts the line, and the subfield.
struct KludgeField {
  std::string_view tag;
  uint16_t id;
};
constexpr KludgeField kOwnFields[] = {
    {"MSGID: ", kMsgId}, {"REPLY: ", kReplyId}, {"PID: ", kPid}, {"FLAGS ", kFlags}, {"TZUTC: ", kTzUtcInfo}};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\x01')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0' || s.back() == '\r' ||
                        s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool ReadNumber(std::string_view& s, uint16_t& out) {
  uint32_t v = 0;
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 6) v = v * 10 + static_cast<uint32_t>(s[n++] - '0');
  if (n == 0 || v > 65535) return false;
  out = static_cast<uint16_t>(v);
  s.remove_prefix(n);
  return true;
}

bool Take(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

// A kludge line's subfield: its own one, or FTSKLUDGE; INTL, FMPT and TOPT
// are never stored (the addresses carry them).
std::optional<std::pair<uint16_t, std::string_view>> KludgeSubfield(std::string_view line) {
  line = Trim(line);
  for (std::string_view skip : {"INTL ", "FMPT ", "TOPT "}) {
    if (line.substr(0, skip.size()) == skip) return std::nullopt;
  }
  for (const KludgeField& f : kOwnFields) {
    if (line.substr(0, f.tag.size()) == f.tag) return std::make_pair(f.id, Trim(line.substr(f.tag.size())));
  }
  return std::make_pair(static_cast<uint16_t>(kFtsKludge), line);
}

uint32_t IdCrc(const Message& m, std::string_view tag) {
  for (const std::string& k : m.kludges) {
    std::string_view line = Trim(k);
    if (line.substr(0, tag.size()) == tag) return Crc32Lower(Trim(line.substr(tag.size())));
  }
  return kNoCrc;
}

}  // namespace

std::string FormatAddress(const Address& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::optional<Address> ParseAddress(std::string_view text) {
  std::string_view s = Trim(text);
  if (size_t at = s.find('@'); at != std::string_view::npos) s = s.substr(0, at);
  Address a;
  if (!ReadNumber(s, a.zone) || !Take(s, ':') || !ReadNumber(s, a.net) || !Take(s, '/') ||
      !ReadNumber(s, a.node)) {
    return std::nullopt;
  }
  if (Take(s, '.') && !ReadNumber(s, a.point)) return std::nullopt;
  if (!s.empty()) return std::nullopt;
  return a;
}

std::optional<uint32_t> DateToSeconds(std::string_view dateTime) {
  const std::string text(dateTime.substr(0, 40));
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = {};
  if (std::sscanf(text.c_str(), "%2d %3s %2d %2d:%2d:%2d", &day, month, &year, &hour, &minute, &second) != 6) {
    return std::nullopt;
  }
  int mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::string_view(month) == kMonths[i]) mon = i;
  }
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 0 || year > 99) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = (year < 80 ? 2000 + year : 1900 + year) - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const time_t t = timegm(&tm);
  if (t < 0 || t > static_cast<time_t>(0xffffffffu)) return std::nullopt;
  return static_cast<uint32_t>(t);
}

std::string SecondsToDate(uint32_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon % 12],
                tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

uint32_t ToJamAttributes(uint16_t storedAttributes) {
  uint32_t out = 0;
  for (auto [stored, jam] : kAttributeMap) {
    if (storedAttributes & stored) out |= jam;
  }
  return out;
}

uint16_t FromJamAttributes(uint32_t jamAttributes) {
  uint16_t out = 0;
  for (auto [stored, jam] : kAttributeMap) {
    if (jamAttributes & jam) out = static_cast<uint16_t>(out | stored);
  }
  return out;
}

namespace {

// The kludges that keep a subfield of their own in the layout written: those
// tossers read, with a length they read right.
bool KeepsSubfield(const std::pair<uint16_t, std::string_view>& field) {
  return (field.first == kMsgId || field.first == kReplyId || field.first == kPid) && field.second.size() < 0x80;
}

// The subfields of `m`; the kludges with a subfield of their own among them
// unless `idsInText`; `cut` bytes taken off the end of the subject, then of
// the sender's name. Names and subject no longer than a packet carries.
std::string Subfields(const Message& m, bool idsInText, size_t cut) {
  std::string_view from = std::string_view(m.fromName).substr(0, 35);
  std::string_view subject = std::string_view(m.subject).substr(0, 71);
  const size_t fromSubject = std::min(cut, subject.size());
  subject.remove_suffix(fromSubject);
  from.remove_suffix(std::min(cut - fromSubject, from.size()));
  std::string fields;
  if (m.orig != Address{}) PutSubfield(fields, kOrigAddress, FormatAddress(m.orig));
  if (m.dest != Address{}) PutSubfield(fields, kDestAddress, FormatAddress(m.dest));
  PutSubfield(fields, kSenderName, from);
  PutSubfield(fields, kReceiverName, std::string_view(m.toName).substr(0, 35));
  PutSubfield(fields, kSubject, subject);
  for (const std::string& k : m.kludges) {
    auto field = KludgeSubfield(k);
    if (field && KeepsSubfield(*field) && !idsInText) PutSubfield(fields, field->first, field->second);
  }
  for (const std::string& s : m.seenBy) PutSubfield(fields, kSeenBy2D, Trim(s));
  for (const std::string& p : m.path) PutSubfield(fields, kPath2D, Trim(p));
  return fields;
}

std::string TextOf(const Message& m, bool idsInText) {
  std::string text;
  for (const std::string& k : m.kludges) {
    auto field = KludgeSubfield(k);
    if (field && (!KeepsSubfield(*field) || idsInText)) text += "\x01" + std::string(Trim(k)) + "\r";
  }
  text += m.text;
  const size_t pad = NextTosserReadable(text.size()) - text.size();
  if (pad <= 128) text.insert(text.ends_with('\r') ? text.size() - 1 : text.size(), pad, ' ');
  return text;
}

}  // namespace

EncodedMessage EncodeMessage(const Message& m, uint32_t number, uint32_t textOffset, uint32_t now) {
  bool idsInText = false;
  std::string fields = Subfields(m, false, 0);
  for (size_t cut = 0; !TosserReadable(fields.size()) && cut <= m.subject.size() + m.fromName.size(); ++cut) {
    idsInText = true;
    fields = Subfields(m, true, cut);
  }
  EncodedMessage out;
  out.text = TextOf(m, idsInText);
  FixedHeader h;
  h.subfieldLen = static_cast<uint32_t>(fields.size());
  h.msgIdCrc = IdCrc(m, "MSGID:");
  h.replyCrc = IdCrc(m, "REPLY:");
  h.dateWritten = DateToSeconds(m.dateTime).value_or(now);
  h.messageNumber = number;
  h.attribute = (ToJamAttributes(m.attributes) | kLocal | kTypeEcho) & ~static_cast<uint32_t>(kSent);
  h.textOffset = textOffset;
  h.textLen = static_cast<uint32_t>(out.text.size());
  out.header = EncodeFixedHeader(h) + fields;
  return out;
}

std::string DecodeHeaderRecord(const FixedHeader& h, std::string_view subfields, Message& m) {
  m.dateTime = SecondsToDate(h.dateWritten);
  m.attributes = FromJamAttributes(h.attribute);
  while (!subfields.empty()) {
    if (subfields.size() < kSubfieldHeadSize) return "a subfield cut short";
    const uint16_t id = Get16(subfields.data());
    const uint32_t len = Get32(subfields.data() + 4);
    if (len > subfields.size() - kSubfieldHeadSize) return "a subfield longer than its header";
    const std::string_view data = subfields.substr(kSubfieldHeadSize, len);
    subfields.remove_prefix(kSubfieldHeadSize + len);
    const std::string_view text = Trim(data);
    switch (id) {
      case kOrigAddress:
        if (auto a = ParseAddress(text)) m.orig = *a;
        break;
      case kDestAddress:
        if (auto a = ParseAddress(text)) m.dest = *a;
        break;
      case kSenderName: m.fromName = std::string(text.substr(0, 35)); break;
      case kReceiverName: m.toName = std::string(text.substr(0, 35)); break;
      case kSubject: m.subject = std::string(text.substr(0, 71)); break;
      case kFtsKludge: m.kludges.emplace_back(text); break;
      case kSeenBy2D: m.seenBy.emplace_back(text); break;
      case kPath2D: m.path.emplace_back(text); break;
      default:
        for (const KludgeField& f : kOwnFields) {
          if (f.id == id) m.kludges.push_back(std::string(f.tag) + std::string(text));
        }
        break;
    }
  }
  return "";
}

void TakeTextKludges(Message& m) {
  std::string text;
  std::string_view rest = m.text;
  while (!rest.empty()) {
    const size_t end = rest.find('\r');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.starts_with('\x01')) {
      text.append(line);
      if (end != std::string_view::npos) text += '\r';
    } else if (line.substr(1).starts_with("PATH: ")) {
      m.path.emplace_back(Trim(line.substr(7)));
    } else {
      m.kludges.emplace_back(Trim(line));
    }
  }
  const bool endsLine = text.ends_with('\r');
  if (endsLine) text.pop_back();
  while (text.ends_with(' ')) text.pop_back();
  if (endsLine) text += '\r';
  m.text = std::move(text);
}

}  // namespace ftn::jam
