#include "node/shared_wall.h"

#include <ctime>
#include <filesystem>

#include "network/trust_file.h"
#include "node/bridge_config.h"
#include "node/failure.h"
#include "platform/host/settings/tool_settings.h"

namespace node {

bool SharedWallOn(const std::vector<std::string>& env) {
  return !ReadToolSettingsOf(env, {"VORLITH_BOARD"}).board.empty();
}

ftn::SyncSettings SharedWallSettings(const std::string& dir, const std::vector<std::string>& env) {
  namespace fs = std::filesystem;
  const host::ToolSettings tool = ReadToolSettingsOf(env, host::kSyncSettings);
  ftn::SyncSettings s;
  s.wallDir = fs::absolute(dir).lexically_normal().string();
  if (s.wallDir.size() > 1 && s.wallDir.back() == '/') s.wallDir.pop_back();
  s.board = tool.board;
  if (s.board.empty()) Refuse("VORLITH_BOARD is not set: the wall is this board's own (set it to the board's address, e.g. 1:2/3)");
  // The history is the shared wall's log: a door that keeps none has lines
  // the sync cannot send, and its next rewrite of the wall would drop them.
  if (!HistoryOn(env)) Refuse("VORLITH_HISTORY=off: a shared wall needs the history (the doors must keep it too)");
  s.area = tool.area;
  s.areaTag = tool.areaTag;
  s.keyPath = tool.keyPath.empty() ? s.wallDir + "/vorlith.key" : tool.keyPath;
  s.trustPath = tool.trustPath.empty() ? s.wallDir + "/" + ftn::kTrustFileName : tool.trustPath;
  s.now = static_cast<int64_t>(std::time(nullptr));
  return s;
}

}  // namespace node
