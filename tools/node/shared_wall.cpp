#include "node/shared_wall.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "network/trust_file.h"
#include "node/failure.h"
#include "platform/host/settings/settings.h"

namespace node {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

bool SharedWallOn() { return !Env("VORLITH_BOARD").empty(); }

ftn::SyncSettings SharedWallSettings(const std::string& dir) {
  namespace fs = std::filesystem;
  ftn::SyncSettings s;
  s.wallDir = fs::absolute(dir).lexically_normal().string();
  if (s.wallDir.size() > 1 && s.wallDir.back() == '/') s.wallDir.pop_back();
  s.board = Env("VORLITH_BOARD");
  if (s.board.empty()) Refuse("VORLITH_BOARD is not set: the wall is this board's own (set it to the board's address, e.g. 1:2/3)");
  // The history is the shared wall's log: a door that keeps none has lines
  // the sync cannot send, and its next rewrite of the wall would drop them.
  host::DoorSettings door;
  std::string error;
  if (const std::string history = Env("VORLITH_HISTORY"); !history.empty()) {
    if (!host::ReadSetting("VORLITH_HISTORY", history, door, error)) Refuse(error);
    if (!door.history) Refuse("VORLITH_HISTORY=off: a shared wall needs the history (the doors must keep it too)");
  }
  s.area = Env("VORLITH_AREA");
  if (const std::string tag = Env("VORLITH_AREA_TAG"); !tag.empty()) s.areaTag = tag;
  s.keyPath = Env("VORLITH_KEY");
  if (s.keyPath.empty()) s.keyPath = s.wallDir + "/vorlith.key";
  s.trustPath = Env("VORLITH_TRUST");
  if (s.trustPath.empty()) s.trustPath = s.wallDir + "/" + ftn::kTrustFileName;
  s.now = static_cast<int64_t>(std::time(nullptr));
  return s;
}

}  // namespace node
