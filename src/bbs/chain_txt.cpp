// CHAIN.TXT (WWIV, and Synchronet's copy of it): the caller's alias and real
// name, local when the rate line says KB. Line 19 is the log file, 20 the rate,
// 21 the COM port and 22 the system's name; the lines after those differ
// between BBSes and are not read. The file names no node: the caller is on
// node 1 unless the sysop says otherwise.
#include <array>

#include "bbs/drop_rules.h"

namespace bbs::rules {

namespace {

constexpr std::array<LineRule, 22> kRules{{
    {1, "user number", Reading::Present, Slot::None},
    {2, "alias", Reading::Text, Slot::Alias},
    {3, "real name", Reading::Text, Slot::RealName},
    {4, "call sign", Reading::Present, Slot::None},
    {5, "age", Reading::Present, Slot::None},
    {6, "gender", Reading::Present, Slot::None},
    {7, "gold", Reading::Present, Slot::None},
    {8, "last on", Reading::Present, Slot::None},
    {9, "screen columns", Reading::Present, Slot::None},
    {10, "screen rows", Reading::Present, Slot::None},
    {11, "security level", Reading::Number, Slot::Security},
    {12, "sysop flag", Reading::Present, Slot::None},
    {13, "co-sysop flag", Reading::Present, Slot::None},
    {14, "ANSI", Reading::Number, Slot::Ansi},
    {15, "remote flag", Reading::Present, Slot::None},
    {16, "seconds left", Reading::Decimal, Slot::Seconds},
    {17, "text directory", Reading::Present, Slot::None},
    {18, "data directory", Reading::Present, Slot::None},
    {19, "log file", Reading::Present, Slot::None},
    {20, "line rate", Reading::ChainRate, Slot::LocalOrRate},
    {21, "COM port", Reading::Present, Slot::None},
    {22, "system name", Reading::Present, Slot::None},
}};

bool Combine(const LineValues& v, CallerInfo& c, int&, std::string&) {
  c.node = 1;
  c.line = v.local ? CallerLine::Local : CallerLine::Remote;
  c.userName = v.alias.empty() ? v.realName : v.alias;
  c.securityLevel = SecurityByte(v.security);
  c.secondsLeft = ClampLongint(v.seconds);
  c.ansi = v.ansi;
  c.rate = ClampLongint(v.rate);
  return true;
}

}  // namespace

const FormatTable& ChainTxtTable() {
  static const FormatTable table{kRules, Combine};
  return table;
}

}  // namespace bbs::rules
