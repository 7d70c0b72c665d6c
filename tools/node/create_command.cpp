#include <filesystem>

#include "doorkit/text_helpers.h"
#include "node/failure.h"
#include "node/node_defaults.h"
#include "node/options.h"
#include "node/pending_file.h"
#include "node/record_commands.h"
#include "node/record_fields.h"

namespace node {

namespace fs = std::filesystem;

int CreateCommand(const std::vector<std::string>& args) {
  const ParsedArgs parsed = ParseArgs(args, {});
  const std::vector<std::string>& words = parsed.operands;
  if (words.size() < 2) Refuse(std::string("usage: ") + kCreateUsage);
  const fs::path dir = words[0];
  int32_t node = 0;
  if (!doorkit::ParseNumber(words[1], node) || node < 1 || node > 255)
    Refuse("node \"" + words[1] + "\" is not a number in 1..255");

  std::vector<Assignment> given;
  for (size_t i = 2; i < words.size(); ++i) given.push_back(ParseAssignment(words[i]));
  const auto isGiven = [&](std::string_view field) {
    for (const Assignment& a : given)
      if (field == a.field.def.name) return true;
    return false;
  };

  std::vector<Assignment> assignments;
  std::string dirText = fs::absolute(dir).lexically_normal().string();
  if (dirText.size() > 1 && dirText.back() == '/') dirText.pop_back();
  // The directories only where the command line names none (a directory too
  // long for a field can then be replaced); the sample values of a local
  // caller are overwritten by whatever the command line gives.
  for (std::string defaults : {"DropFileDir=" + dirText, "CaptureDir=" + dirText}) {
    if (!isGiven(std::string_view(defaults).substr(0, defaults.find('='))))
      assignments.push_back(ParseAssignment(defaults));
  }
  assignments.insert(assignments.end(), given.begin(), given.end());

  doorkit::NodeConfig config;
  doorkit::DropFile dropFile;
  ApplyNodeConfigDefaults(config);
  ApplyDropFileDefaults(dropFile);
  StoreAll(assignments, config, dropFile);

  std::error_code ec;
  if (!fs::is_directory(dir, ec)) FileFailure("no directory " + dir.string());
  const std::string n = std::to_string(node);
  PendingFile configFile((dir / ("CONFIG." + n)).string(), config.bytes);
  PendingFile dropFileOut((dir / ("RODIVO." + n)).string(), dropFile.bytes);
  configFile.Commit();
  dropFileOut.Commit();
  return 0;
}

}  // namespace node
