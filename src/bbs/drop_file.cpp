// The engine that reads every drop file format's table (drop_rules.h).
#include "bbs/drop_file.h"

#include <charconv>
#include <limits>
#include <vector>

#include "bbs/drop_lines.h"
#include "bbs/drop_rules.h"
#include "charset/ascii_case.h"

namespace bbs {

namespace {

using rules::LineRule;
using rules::LineValues;
using rules::Reading;
using rules::Slot;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, at most 18 of them, so a value never overflows on its way into
// a record field, which then holds it to its own range.
bool ParseDigits(std::string_view s, int64_t& value) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return true;
}

// A whole number with an optional sign.
bool ParseWhole(std::string_view s, int64_t& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!ParseDigits(s, value)) return false;
  if (negative) value = -value;
  return true;
}

struct Value {
  std::string text;
  int64_t number = 0;
  bool flag = false;
};

// Reads one line's text; false with the reason in `why`.
bool ReadValue(Reading reading, const std::string& text, Value& v, std::string& why) {
  const std::string shown = "\"" + ShownValue(text) + "\"";
  switch (reading) {
    case Reading::Present:
      return true;
    case Reading::Text:
      v.text = text;
      return true;
    case Reading::Number:
      if (ParseWhole(text, v.number)) return true;
      why = shown + " is not a number";
      return false;
    case Reading::Decimal: {
      std::string_view whole = text;
      if (size_t dot = whole.find('.'); dot != std::string_view::npos) {
        for (char c : whole.substr(dot + 1))
          if (!IsDigit(c)) whole = {};
        whole = whole.substr(0, dot);
      }
      if (ParseWhole(whole, v.number)) return true;
      why = shown + " is not a number";
      return false;
    }
    case Reading::LeadingNumber: {
      size_t digits = 0;
      while (digits < text.size() && IsDigit(text[digits])) ++digits;
      if (ParseDigits(std::string_view(text).substr(0, digits), v.number)) return true;
      why = shown + " does not start with a number";
      return false;
    }
    case Reading::ComPort: {
      std::string u = charset::AsciiUpperText(text);
      std::string_view port = u;
      if (port.ends_with(':')) port.remove_suffix(1);
      if (port.starts_with("COM") && ParseDigits(port.substr(3), v.number)) {
        v.flag = v.number == 0;
        return true;
      }
      why = shown + " is not a COM port (COM0 for local, COM1 ...)";
      return false;
    }
    case Reading::Graphics: {
      std::string u = charset::AsciiUpperText(text);
      if (u == "GR" || u == "RIP") v.flag = true;
      else if (u == "NG" || u == "7E") v.flag = false;
      else {
        why = shown + " is none of GR, NG, RIP, 7E";
        return false;
      }
      return true;
    }
    case Reading::ChainRate:
      if (charset::AsciiUpperText(text) == "KB") {
        v.flag = true;
        return true;
      }
      if (ParseWhole(text, v.number)) return true;
      why = shown + " is neither KB nor a line rate";
      return false;
  }
  return false;
}

void Store(Slot slot, Value&& v, LineValues& values) {
  switch (slot) {
    case Slot::None: break;
    case Slot::Alias: values.alias = std::move(v.text); values.hasAlias = true; break;
    case Slot::RealName: values.realName = std::move(v.text); break;
    case Slot::FirstName: values.firstName = std::move(v.text); break;
    case Slot::LastName: values.lastName = std::move(v.text); break;
    case Slot::Location: values.location = std::move(v.text); break;
    case Slot::Security: values.security = v.number; break;
    case Slot::Seconds: values.seconds = v.number; break;
    case Slot::Minutes: values.minutes = v.number; break;
    case Slot::Rate: values.rate = v.number; break;
    case Slot::Node: values.node = v.number; break;
    case Slot::Handle: values.handle = v.number; break;
    case Slot::CommType: values.commType = v.number; break;
    case Slot::Emulation: values.emulation = v.number; break;
    case Slot::Local: values.local = v.flag; break;
    case Slot::Ansi: values.ansi = v.flag || v.number != 0; break;
    case Slot::LocalOrRate: values.local = v.flag; values.rate = v.number; break;
  }
}

const rules::FormatTable& TableOf(DropFormat format) {
  switch (format) {
    case DropFormat::Door32Sys: return rules::Door32SysTable();
    case DropFormat::DoorSys: return rules::DoorSysTable();
    case DropFormat::DorInfo: return rules::DorInfoTable();
    case DropFormat::ChainTxt: return rules::ChainTxtTable();
  }
  return rules::Door32SysTable();
}

}  // namespace

std::optional<NamedFormat> FormatFromName(std::string_view fileName) {
  const std::string name = charset::AsciiUpperText(fileName);
  if (name == "DOOR32.SYS") return NamedFormat{DropFormat::Door32Sys, 0};
  if (name == "DOOR.SYS") return NamedFormat{DropFormat::DoorSys, 0};
  if (name == "CHAIN.TXT") return NamedFormat{DropFormat::ChainTxt, 0};
  std::string_view n = name;
  if (n.starts_with("DORINFO") && n.ends_with(".DEF")) {
    std::string_view digits = n.substr(7, n.size() - 7 - 4);
    int64_t node = 0;
    if (digits.size() <= 3 && ParseDigits(digits, node))
      return NamedFormat{DropFormat::DorInfo, static_cast<int>(node)};
  }
  return std::nullopt;
}

const char* FormatName(DropFormat format) {
  switch (format) {
    case DropFormat::Door32Sys: return "DOOR32.SYS";
    case DropFormat::DoorSys: return "DOOR.SYS";
    case DropFormat::DorInfo: return "DORINFOn.DEF";
    case DropFormat::ChainTxt: return "CHAIN.TXT";
  }
  return "";
}

DropFileResult ReadDropFile(DropFormat format, std::string_view bytes, int nodeFromName) {
  DropFileResult result;
  if (bytes.size() > kMaxDropFileBytes) {
    result.error = "longer than " + std::to_string(kMaxDropFileBytes) + " bytes: not a drop file";
    return result;
  }
  const std::vector<std::string> lines = SplitDropLines(bytes);
  const rules::FormatTable& table = TableOf(format);
  LineValues values;
  values.node = nodeFromName;
  for (const LineRule& rule : table.rules) {
    const size_t index = static_cast<size_t>(rule.line - 1);
    if (index >= lines.size()) {
      if (rule.optional) continue;
      result.line = rule.line;
      result.error = std::string("(") + rule.what + ") is missing";
      return result;
    }
    Value v;
    std::string why;
    if (!ReadValue(rule.reading, lines[index], v, why)) {
      result.line = rule.line;
      result.error = std::string("(") + rule.what + ") " + why;
      return result;
    }
    Store(rule.slot, std::move(v), values);
  }
  CallerInfo caller;
  if (!table.combine(values, caller, result.line, result.error)) return result;
  result.caller = std::move(caller);
  return result;
}

namespace rules {

int SecurityByte(int64_t level) { return level < 0 ? 0 : level > 255 ? 255 : static_cast<int>(level); }

int32_t ClampLongint(int64_t value) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value < lo ? lo : value > hi ? hi : value);
}

int32_t SecondsOfMinutes(int64_t minutes) {
  // A minute count is held to the record's range first, so the product stays
  // far inside 64 bits.
  return ClampLongint(static_cast<int64_t>(ClampLongint(minutes)) * 60);
}

bool NodeInRange(int64_t node, int line, int& errorLine, std::string& error) {
  if (node >= 1 && node <= 255) return true;
  errorLine = line;
  error = "(node) " + std::to_string(node) + " is outside the door's nodes 1..255";
  return false;
}

}  // namespace rules

}  // namespace bbs
