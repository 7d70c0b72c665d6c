// DORINFOn.DEF: twelve lines (a thirteenth in some BBSes' files); the node is
// the n of the file's name.
#include <array>

#include "bbs/drop_rules.h"

namespace bbs::rules {

namespace {

constexpr std::array<LineRule, 12> kRules{{
    {1, "BBS name", Reading::Present, Slot::None},
    {2, "sysop's first name", Reading::Present, Slot::None},
    {3, "sysop's last name", Reading::Present, Slot::None},
    {4, "COM port", Reading::ComPort, Slot::Local},
    {5, "line rate", Reading::LeadingNumber, Slot::Rate},
    {6, "networked", Reading::Present, Slot::None},
    {7, "first name", Reading::Text, Slot::FirstName},
    {8, "last name", Reading::Text, Slot::LastName},
    {9, "location", Reading::Text, Slot::Location},
    {10, "graphics", Reading::Number, Slot::Ansi},
    {11, "security level", Reading::Number, Slot::Security},
    {12, "minutes left", Reading::Number, Slot::Minutes},
}};

bool Combine(const LineValues& v, CallerInfo& c, int& line, std::string& error) {
  if (!NodeInRange(v.node, 0, line, error)) return false;
  c.node = static_cast<int>(v.node);
  c.line = v.local ? CallerLine::Local : CallerLine::Remote;
  c.userName = v.firstName;
  if (!v.lastName.empty()) c.userName += (c.userName.empty() ? "" : " ") + v.lastName;
  c.location = v.location;
  c.securityLevel = SecurityByte(v.security);
  c.secondsLeft = SecondsOfMinutes(v.minutes);
  c.ansi = v.ansi;  // 1 in most BBSes, 2 in some: any graphics is ANSI
  c.rate = ClampLongint(v.rate);
  return true;
}

}  // namespace

const FormatTable& DorInfoTable() {
  static const FormatTable table{kRules, Combine};
  return table;
}

}  // namespace bbs::rules
