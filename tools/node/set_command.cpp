#include <algorithm>
#include <filesystem>

#include "node/failure.h"
#include "node/options.h"
#include "node/pending_file.h"
#include "node/record_commands.h"
#include "node/record_fields.h"

namespace node {

namespace {

template <typename Record>
void ApplyInPlace(std::string& bytes, const std::vector<Assignment>& assignments) {
  Record r;
  std::copy_n(bytes.begin(), r.bytes.size(), r.bytes.begin());
  for (const Assignment& a : assignments) Store(r, a);
  std::copy(r.bytes.begin(), r.bytes.end(), bytes.begin());  // bytes past the record stay
}

}  // namespace

int SetCommand(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  const std::vector<std::string>& words = parsed.operands;
  if (words.size() < 2) Refuse(std::string("usage: ") + kSetUsage);
  const std::string& path = words[0];
  std::string bytes = ReadRecordFile(path);
  const Which which = Classify(path, bytes.size());

  std::vector<Assignment> assignments;
  for (size_t i = 1; i < words.size(); ++i) {
    Assignment a = ParseAssignment(words[i]);
    if (a.field.which != which)
      Refuse(std::string(a.field.def.name) + " is not a field of " +
             std::filesystem::path(path).filename().string());
    assignments.push_back(a);
  }

  if (which == Which::NodeConfig) ApplyInPlace<doorkit::NodeConfig>(bytes, assignments);
  else ApplyInPlace<doorkit::DropFile>(bytes, assignments);

  PendingFile out(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  out.Commit();
  return 0;
}

}  // namespace node
