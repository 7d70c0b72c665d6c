// The board's config file, /etc/vorlith/vorlith.conf (or --config FILE), read
// by the bridge and by the node tool's other commands that take settings
// (sync, remove), in the text form `show` prints: one setting a line,
//
//   Field=Value           a field of the node's records (ComPortNumber=2,
//                         StatusBarOn=0, Macros1=...), over the sample values
//   VORLITH_NAME=value    a setting of the door or of a command of the node
//                         tool (VORLITH_COM1=stdio,telnet, VORLITH_BOARD=1:2/3)
//
// with blank lines and lines starting with '#' left out and a CR before the
// line end taken off. Each command takes the lines it uses; every line is
// checked, and the environment wins over a VORLITH_ line. A bad line is
// refused with its line number, before anything runs.
//
// A file holding a NUL byte is not text: it is a node record made with
// create/set, taken whole as the node's configuration (as run --config has
// always taken one).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/record_fields.h"

namespace node {

inline constexpr const char* kSystemConfigFile = "/etc/vorlith/vorlith.conf";
// A config file is read up to this many bytes.
inline constexpr size_t kMaxConfigFileBytes = 64 * 1024;

struct ConfigText {
  std::vector<Assignment> fields;                             // in file order
  std::vector<std::pair<std::string, std::string>> settings;  // VORLITH_NAME, value
};

// Refuses (exit code 2) "PATH line N: why" for the first bad line.
ConfigText ParseConfigText(const std::string& path, std::string_view text);

// True for the bytes of a node record rather than the text form.
bool IsNodeRecord(std::string_view bytes);

}  // namespace node
