// Every VORLITH_* setting of the door, read from its environment in one place:
// the emulated PC (rows, video, heap, clock rate), the lines behind the COM
// ports, where the sysop's screen goes and whether the wall keeps its history.
// A bad value stops the door before it starts, with a one-line message naming
// the variable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/settings/line_settings.h"
#include "platform/pc/machine_config.h"

namespace host {

// Where the sysop's screen goes (platform/host/terminal/screen_mode.h decides).
enum class ScreenMode { Auto, Tty, None };

struct DoorSettings {
  platform::MachineConfig machine;  // its env is the whole environment once read
  std::vector<ComLine> lines;       // in COM port order
  ScreenMode screen = ScreenMode::Auto;
  bool history = true;  // VORLITH_HISTORY: every stored line also goes to the wall's history
};

// Reads the VORLITH_* variables of `env` over the values `settings` holds. On a
// bad value returns false, leaves `settings` as it was, and sets `error` to a
// one-line message naming the variable.
bool ReadSettings(const std::map<std::string, std::string>& env, DoorSettings& settings,
                  std::string& error);

// The variables ReadSettings reads, in the order it reads them.
std::vector<std::string> SettingNames();

// One variable of the table, `name`, with `value`, read as ReadSettings reads
// it; false, `settings` as it was and `error` set for a bad value or a name
// the table does not have.
bool ReadSetting(const std::string& name, const std::string& value, DoorSettings& settings,
                 std::string& error);

// The process's environment as ReadSettings takes it (of a name given twice,
// the first, as getenv reads it).
std::map<std::string, std::string> ProcessEnvironment();

// One VORLITH_COMn value; on a malformed one returns nothing and sets `error` to a
// one-line message naming `variable`.
std::optional<LineSetting> ParseLineSetting(const std::string& variable, const std::string& value,
                                            std::string& error);

// A setting's value as it may stand inside a one-line message: a control
// character (the CR of a setting written on DOS, a newline) shows as '?', so it
// cannot split or garble the line.
std::string PrintableSettingValue(const std::string& value);

}  // namespace host
