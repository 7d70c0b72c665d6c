#include <cstdio>

#include "node/failure.h"
#include "node/options.h"
#include "node/read_file.h"
#include "node/record_commands.h"
#include "node/record_fields.h"

namespace node {

std::string ReadRecordFile(const std::string& path) {
  std::string bytes = ReadRegularFile(path, kMaxRecordFileBytes);
  if (bytes.size() > kMaxRecordFileBytes)
    FileFailure(path + ": larger than " + std::to_string(kMaxRecordFileBytes) + " bytes, no record file");
  return bytes;
}

int ShowCommand(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  if (parsed.operands.size() != 1) Refuse(std::string("usage: ") + kShowUsage);
  const std::string& path = parsed.operands[0];
  const std::string bytes = ReadRecordFile(path);
  const std::string text = FormatRecord(Classify(path, bytes.size()), bytes);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    FileFailure("cannot write standard output");
  return 0;
}

}  // namespace node
