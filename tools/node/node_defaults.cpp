#include "node/node_defaults.h"

namespace node {

void ApplyNodeConfigDefaults(doorkit::NodeConfig& config) {
  namespace f = doorkit::cfg;
  config.SetByte(f::ComPortNumber, 1);
  config.SetByte(f::StatusFg, 14);
  config.SetByte(f::StatusBg, 1);
  config.SetByte(f::AlertFg, 12);
}

void ApplyDropFileDefaults(doorkit::DropFile& drop) {
  namespace f = doorkit::drop;
  drop.SetString(f::UserName, "Vorlith Sysop");
  drop.SetString(f::UserInfo, "Somewhere, Earth");
  drop.SetByte(f::SecurityLevel, 100);
  drop.SetLong(f::TimeLeftSecs, 3600);
  drop.SetBool(f::StatusBarOn, true);
  drop.SetString(f::EmulationCode, "ANS");
  drop.SetBool(f::LocalOnly, true);
  drop.SetLong(f::ConnectBaud, 38400);
}

}  // namespace node
