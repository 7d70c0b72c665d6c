#include "node/sync_command.h"

#include <cstdio>
#include <filesystem>
#include <optional>

#include "network/board_key.h"
#include "network/post.h"
#include "network/wall_sync.h"
#include "node/bridge_config.h"
#include "node/failure.h"
#include "node/options.h"
#include "node/shared_wall.h"

namespace node {

namespace {

int Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) FileFailure("cannot write standard output");
  return 0;
}

std::string Summary(const ftn::SyncReport& r) {
  return "sync: " + std::to_string(r.read) + " read, " + std::to_string(r.imported) + " new from the network, " +
         std::to_string(r.duplicates) + " already here, " + std::to_string(r.refused) + " refused, " +
         std::to_string(r.numbered) + " new here, " + std::to_string(r.exported) + " sent; the wall " +
         (r.wallRewritten ? "rewritten" : "unchanged") + "\n";
}

std::string Status(const ftn::SyncStatus& st) {
  auto when = [](const std::string& t) { return t.empty() ? std::string("never") : t; };
  std::string text = "last export: " + when(st.state.lastExport) + "\nlast import: " + when(st.state.lastImport) +
                     "\nposts waiting: " + std::to_string(st.waiting) + "\nboards seen: " +
                     std::to_string(st.boards.size()) + "\n";
  for (const auto& [board, seen] : st.boards)
    text += "  " + board + "  " + std::to_string(seen.posts) + " post(s), last " + ftn::IsoTime(seen.lastTime) + "\n";
  return text;
}

// A moderator's key pair, made when the file does not exist yet, and the
// line every board of the network puts in its trust file for it.
int ModeratorKey(const std::string& name, const std::string& path) {
  ftn::Post probe;
  probe.origin = probe.area = probe.moderator = name;
  probe.removes = "x:1";
  probe.signature.assign(64, '\0');
  if (!ftn::CheckFields(probe).empty()) Refuse("--moderator: '" + name + "' is no name (no blanks)");
  ftn::BoardKey key;
  bool created = false;
  if (std::string error = ftn::LoadBoardKey(path, true, key, created); !error.empty()) FileFailure(error);
  if (created) std::fprintf(stderr, "vorlith-node: made the moderator's key pair in %s\n", path.c_str());
  return Print("moderator " + name + " " + ftn::Hex(key.publicKey) + "\n");
}

}  // namespace

int SyncCommand(const std::vector<std::string>& args) {
  static constexpr OptionRule kOptions[] = {
      {"--status", false}, {"--public-key", false}, {"--moderator", true}, {"--moderator-key", true},
      {"--config", true}};
  const ParsedArgs parsed = ParseArgs(args, kOptions);
  const std::optional<std::string> moderator = parsed.Value("--moderator"), moderatorKey = parsed.Value("--moderator-key");
  if (parsed.operands.size() > 1 || (parsed.Flag("--status") && parsed.Flag("--public-key")) ||
      moderator.has_value() != moderatorKey.has_value() || (moderator && !parsed.Flag("--public-key")))
    Refuse(std::string("usage: ") + kSyncUsage);
  if (moderator) return ModeratorKey(*moderator, *moderatorKey);
  const std::string dir = parsed.operands.empty() ? "." : parsed.operands[0];
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) FileFailure("no directory " + dir);
  const ftn::SyncSettings settings =
      SharedWallSettings(dir, ConfiguredEnvironment(parsed.Value("--config").value_or("")));
  if (parsed.Flag("--public-key")) {
    ftn::BoardKey key;
    if (std::string error = ftn::LoadKeyFor(settings, key); !error.empty()) FileFailure(error);
    return Print("board " + settings.board + " " + ftn::Hex(key.publicKey) + "\n");
  }
  if (parsed.Flag("--status")) {
    ftn::SyncStatus status;
    if (std::string error = ftn::ReadSyncStatus(settings, status); !error.empty()) FileFailure(error);
    return Print(Status(status));
  }
  ftn::SyncReport report;
  const std::string error = ftn::RunSync(settings, report);
  Print(Summary(report));
  if (!error.empty()) FileFailure(error);
  return 0;
}

}  // namespace node
