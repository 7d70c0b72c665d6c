// The machine's VORLITH_* settings.
#pragma once

#include <map>
#include <string>

#include "platform/pc/machine_config.h"

namespace platform {

// Reads the VORLITH_* settings from `env` into a config; on a bad value returns
// false and sets `error` to a one-line message naming the variable.
bool ConfigFromEnvironment(const std::map<std::string, std::string>& env, MachineConfig& config,
                           std::string& error);

// A setting's value as it may stand inside a one-line message: a control
// character (the CR of a setting written on DOS, a newline) shows as '?', so it
// cannot split or garble the line.
std::string PrintableSettingValue(const std::string& value);

}  // namespace platform
