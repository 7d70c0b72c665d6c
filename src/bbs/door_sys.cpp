// DOOR.SYS: 31 lines in the first form, 52 in the later one, which adds the
// alias on line 36.
#include <array>

#include "bbs/drop_rules.h"

namespace bbs::rules {

namespace {

constexpr std::array<LineRule, 22> kRules{{
    {1, "COM port", Reading::ComPort, Slot::Local},
    {2, "line rate", Reading::LeadingNumber, Slot::Rate},
    {3, "data bits", Reading::Present, Slot::None},
    {4, "node", Reading::Number, Slot::Node},
    {5, "locked rate", Reading::Present, Slot::None},
    {6, "screen display", Reading::Present, Slot::None},
    {7, "printer", Reading::Present, Slot::None},
    {8, "page bell", Reading::Present, Slot::None},
    {9, "caller alarm", Reading::Present, Slot::None},
    {10, "name", Reading::Text, Slot::RealName},
    {11, "location", Reading::Text, Slot::Location},
    {12, "home phone", Reading::Present, Slot::None},
    {13, "data phone", Reading::Present, Slot::None},
    {14, "password", Reading::Present, Slot::None},
    {15, "security level", Reading::Number, Slot::Security},
    {16, "times on", Reading::Present, Slot::None},
    {17, "last call", Reading::Present, Slot::None},
    {18, "seconds left", Reading::Number, Slot::Seconds},
    {19, "minutes left", Reading::Number, Slot::Minutes},
    {20, "graphics", Reading::Graphics, Slot::Ansi},
    {21, "page length", Reading::Present, Slot::None},
    {36, "alias", Reading::Text, Slot::Alias, /*optional=*/true},
}};

bool Combine(const LineValues& v, CallerInfo& c, int& line, std::string& error) {
  if (!NodeInRange(v.node, 4, line, error)) return false;
  c.node = static_cast<int>(v.node);
  c.line = v.local ? CallerLine::Local : CallerLine::Remote;
  c.userName = v.alias.empty() ? v.realName : v.alias;
  c.location = v.location;
  c.securityLevel = SecurityByte(v.security);
  c.secondsLeft = ClampLongint(v.seconds);  // line 19 says the same in whole minutes
  c.ansi = v.ansi;
  c.rate = ClampLongint(v.rate);
  return true;
}

}  // namespace

const FormatTable& DoorSysTable() {
  static const FormatTable table{kRules, Combine};
  return table;
}

}  // namespace bbs::rules
