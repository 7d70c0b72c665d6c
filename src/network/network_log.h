// Where the shared wall's parts say what they refused or did: one line each,
// for the sysop (standard error of vorlith-node sync, unless a test listens).
#pragma once

#include <functional>
#include <string>

namespace ftn {

// Sends one line to the current listener (standard error by default).
void LogLine(const std::string& line);

// Replaces the listener; nullptr puts standard error back.
void SetLogListener(std::function<void(const std::string&)> listener);

}  // namespace ftn
