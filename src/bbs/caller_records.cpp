#include "bbs/caller_records.h"

namespace bbs {

void StoreCaller(const CallerInfo& caller, doorkit::DropFile& drop) {
  namespace f = doorkit::drop;
  drop.SetString(f::UserName, caller.userName);
  drop.SetString(f::UserInfo, caller.location);
  drop.SetByte(f::SecurityLevel, static_cast<uint8_t>(caller.securityLevel));
  drop.SetLong(f::TimeLeftSecs, caller.secondsLeft);
  drop.SetString(f::EmulationCode, caller.ansi ? "ANS" : "ASC");
  drop.SetBool(f::LocalOnly, caller.line == CallerLine::Local);
  drop.SetLong(f::ConnectBaud, caller.rate);
}

std::string ImpliedLineSetting(const CallerInfo& caller) {
  switch (caller.line) {
    case CallerLine::Telnet: return "fd:" + std::to_string(caller.handle) + ",telnet";
    case CallerLine::Serial: return "fd:" + std::to_string(caller.handle);
    case CallerLine::Local:
    case CallerLine::Remote: return {};
  }
  return {};
}

}  // namespace bbs
