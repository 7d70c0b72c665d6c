#include "node/guest_caller.h"

#include "doorkit/records.h"
#include "node/node_defaults.h"

namespace node {

bbs::CallerInfo GuestCaller(const BridgeConfig& config, const std::vector<std::string>& env) {
  namespace f = doorkit::drop;
  doorkit::DropFile drop;
  ApplyDropFileDefaults(drop);
  drop.SetString(f::UserName, "Guest");
  drop.SetString(f::UserInfo, EnvValue(env, "REMOTE_ADDR"));
  for (const Assignment& a : config.dropFields) Store(drop, a);

  bbs::CallerInfo caller;
  caller.userName = drop.GetString(f::UserName);
  caller.location = drop.GetString(f::UserInfo);
  caller.securityLevel = drop.GetByte(f::SecurityLevel);
  caller.secondsLeft = drop.GetLong(f::TimeLeftSecs);
  caller.ansi = drop.GetString(f::EmulationCode) == "ANS";
  caller.rate = drop.GetLong(f::ConnectBaud);
  caller.line = bbs::CallerLine::Remote;
  caller.node = 1;
  return caller;
}

}  // namespace node
