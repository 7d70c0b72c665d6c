// One line a visit to the system log (journald or syslog read it from the
// socket /dev/log): the node, the caller, the line, how the visit ended, the
// time it took and whether the caller's line was stored; or why the bridge
// refused the visit. VORLITH_LOG=off (environment or config file) turns it
// off; VORLITH_LOG_SOCKET names another socket.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace node {

struct VisitReport {
  int node = 0;
  std::string user;         // as the drop file gives it
  std::string line;         // "local", or the caller's line setting
  std::optional<int> exitCode;  // the door's; none when it never ran
  long seconds = 0;
  std::optional<bool> stored;   // none: not known
  std::string refused;      // why the bridge refused or failed the visit
};

// The door's exit code in words: "ended", "runtime error 5 (Permission
// denied)", "stopped by the sysop's Ctrl-Break", "killed by signal 9 (Killed)".
std::string ExitInWords(int code);

// The message of the log line, without the syslog header.
std::string VisitLogMessage(const VisitReport& report);

// Sends the report's line, unless `env` turns the log off; a log that is not
// there or does not take it costs the visit nothing.
void LogVisit(const VisitReport& report, const std::vector<std::string>& env);

}  // namespace node
