// vorlith-node's commands on the node's two records, CONFIG.<node> (10000
// bytes) and RODIVO.<node> (1453 bytes):
//
//   vorlith-node create DIR NODE [Field=Value ...]   both records, sample values
//   vorlith-node show FILE                           every field as Field=Value
//   vorlith-node set FILE Field=Value ...            fields changed in place
//
// Every value is checked before any file is touched, and files are written
// beside their final name and renamed over it (node/pending_file.h), so a
// refused command or a full disk never leaves a half-written record. Each
// returns 0 or throws a Failure.
#pragma once

#include <string>
#include <vector>

namespace node {

int CreateCommand(const std::vector<std::string>& args);
int ShowCommand(const std::vector<std::string>& args);
int SetCommand(const std::vector<std::string>& args);

inline constexpr const char* kCreateUsage = "vorlith-node create DIR NODE [Field=Value ...]";
inline constexpr const char* kShowUsage = "vorlith-node show FILE";
inline constexpr const char* kSetUsage = "vorlith-node set FILE Field=Value ...";

// A record file (of the BBS's own, perhaps longer than its record) is read up to this.
inline constexpr size_t kMaxRecordFileBytes = 1 << 20;

// The bytes of the record file `path`, refused when longer than kMaxRecordFileBytes.
std::string ReadRecordFile(const std::string& path);

}  // namespace node
