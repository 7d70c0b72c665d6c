// vorlith-node run DROPFILE [--wall DIR] [--config FILE] [--line SETTING]
// [--node N]: the bridge from a BBS's drop file to the door. --line (else the
// sysop's VORLITH_COMn) decides the caller's line over what the drop file
// says, --node the node. It reads the drop file
// (never writing it), writes the node's CONFIG.<node> and RODIVO.<node> into
// a private directory, runs `vorlith <node>` in the wall's directory with
// SYSTEM and the caller's line set, and exits with the door's exit code.
#pragma once

#include <string>
#include <vector>

namespace node {

// `args` are the words after "run". Prints its own one-line errors; exit
// code 2 for a refused command line, drop file or template (nothing run),
// 1 when the machine fails it, else the door's.
int RunDropFile(const std::vector<std::string>& args);

// vorlith-node guest [--wall DIR] [--config FILE] [--line SETTING]: the same
// for a caller with no BBS in front (node/guest_caller.h).
int GuestCommand(const std::vector<std::string>& args);

inline constexpr const char* kGuestUsage =
    "vorlith-node guest [--wall DIR] [--config FILE] [--line SETTING] [--node N]";
inline constexpr const char* kRunUsage =
    "vorlith-node run DROPFILE [--wall DIR] [--config FILE] [--line SETTING] [--node N]";

}  // namespace node
