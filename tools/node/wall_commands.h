// vorlith-node's commands for the wall itself: show it, list its history,
// take a line off it.
//
//   vorlith-node wall [DIR] [--format ansi|text|html] [--charset utf8|cp437] [--utf8] [--output FILE]
//   vorlith-node history [DIR] [--last N] [--format text|html|json] [--output FILE]
//   vorlith-node remove [DIR] N [--config FILE] [--why TEXT] [--moderator NAME --moderator-key FILE]
//                                          (on a shared wall: a signed removal)
//
// Each returns the tool's exit code (0, 1 for a file that cannot be read or
// written, 2 for a refused command) and has printed its own one-line error.
#pragma once

#include <string>
#include <vector>

namespace node {

int WallCommand(const std::vector<std::string>& args);
int HistoryCommand(const std::vector<std::string>& args);
int RemoveCommand(const std::vector<std::string>& args);

inline constexpr const char* kWallUsage =
    "vorlith-node wall [DIR] [--format ansi|text|html] [--charset utf8|cp437] [--utf8] [--output FILE]";
inline constexpr const char* kHistoryUsage =
    "vorlith-node history [DIR] [--last N] [--format text|html|json] [--output FILE]";
inline constexpr const char* kRemoveUsage =
    "vorlith-node remove [DIR] N [--config FILE] [--why TEXT] [--moderator NAME --moderator-key FILE]";

}  // namespace node
