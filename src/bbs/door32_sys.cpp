// DOOR32.SYS: eleven lines, the caller's line handed over as a descriptor
// (or -1: a remote caller on a line the file does not hand over).
#include <array>

#include "bbs/drop_rules.h"

namespace bbs::rules {

namespace {

constexpr std::array<LineRule, 11> kRules{{
    {1, "comm type", Reading::Number, Slot::CommType},
    {2, "comm handle", Reading::Number, Slot::Handle},
    {3, "line rate", Reading::LeadingNumber, Slot::Rate},
    {4, "BBS software", Reading::Present, Slot::None},
    {5, "user record", Reading::Present, Slot::None},
    {6, "real name", Reading::Text, Slot::RealName},
    {7, "alias", Reading::Text, Slot::Alias},
    {8, "security level", Reading::Number, Slot::Security},
    {9, "minutes left", Reading::Number, Slot::Minutes},
    {10, "emulation", Reading::Number, Slot::Emulation},
    {11, "node", Reading::Number, Slot::Node},
}};

bool Combine(const LineValues& v, CallerInfo& c, int& line, std::string& error) {
  switch (v.commType) {
    case 0: c.line = CallerLine::Local; break;
    case 1: c.line = CallerLine::Serial; break;
    case 2: c.line = CallerLine::Telnet; break;
    default:
      line = 1;
      error = "(comm type) " + std::to_string(v.commType) + " is none of 0 local, 1 serial, 2 telnet";
      return false;
  }
  if (c.line != CallerLine::Local && v.handle == -1) {
    // Remote, but the line is not handed over (ENiGMA's files always say so):
    // the sysop's own line setting says where the caller is.
    c.line = CallerLine::Remote;
  } else if (c.line != CallerLine::Local) {
    if (v.handle < 0 || v.handle > 65535) {
      line = 2;
      error = "(comm handle) " + std::to_string(v.handle) + " is not a descriptor";
      return false;
    }
    c.handle = static_cast<int>(v.handle);
  }
  if (!NodeInRange(v.node, 11, line, error)) return false;
  c.node = static_cast<int>(v.node);
  c.userName = v.alias.empty() ? v.realName : v.alias;
  c.securityLevel = SecurityByte(v.security);
  c.secondsLeft = SecondsOfMinutes(v.minutes);
  // 1 ANSI, 2 Avatar, 3 RIP, 4 the most graphics: all can show ANSI.
  c.ansi = v.emulation != 0;
  c.rate = ClampLongint(v.rate);
  return true;
}

}  // namespace

const FormatTable& Door32SysTable() {
  static const FormatTable table{kRules, Combine};
  return table;
}

}  // namespace bbs::rules
