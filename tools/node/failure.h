// How a vorlith-node command gives up: a Failure thrown with the exit code and
// the one line the tool prints ("vorlith-node: ..." on standard error).
#pragma once

#include <string>

namespace node {

inline constexpr int kFileError = 1;  // a file that cannot be read or written
inline constexpr int kRefused = 2;    // a command line or value refused

struct Failure {
  int code;
  std::string message;
};

[[noreturn]] inline void Refuse(const std::string& message) { throw Failure{kRefused, message}; }
[[noreturn]] inline void FileFailure(const std::string& message) { throw Failure{kFileError, message}; }

}  // namespace node
