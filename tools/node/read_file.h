// The node tool's one whole-file reader, for records, drop files and the
// config file: a regular file only (a device or a pipe could be read for
// ever), at most a bound of bytes, and one error text style:
// "PATH: <the system's reason>" ("No such file or directory", "Permission
// denied", "not a file").
#pragma once

#include <cstddef>
#include <string>

namespace node {

// The bytes of `path`, at most `limit` + 1 (one more tells the caller it is
// longer). Throws a Failure with `code` (kFileError unless given) when the
// file cannot be read.
std::string ReadRegularFile(const std::string& path, size_t limit, int code = 1);

// "PATH: reason" for a failed call that left `errnum`.
std::string HostErrorText(const std::string& path, int errnum);

}  // namespace node
