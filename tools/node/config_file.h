// The bridge's config file, /etc/vorlith/vorlith.conf (or --config FILE) in
// the text form `show` prints: one setting a line,
//
//   Field=Value           a field of the node's records (ComPortNumber=2,
//                         StatusBarOn=0, Macros1=...), over the sample values
//   VORLITH_NAME=value    a door or bridge setting (VORLITH_COM1=stdio,telnet)
//
// with blank lines and lines starting with '#' left out and a CR before the
// line end taken off. The environment wins over a VORLITH_ line. A bad line
// is refused with its line number, before anything runs.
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

// The settings of the bridge itself, which the door does not read.
inline constexpr const char* kLogSetting = "VORLITH_LOG";

}  // namespace node
