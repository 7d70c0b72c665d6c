#include "network/sync_state.h"

#include <nlohmann/json.hpp>

#include "network/wall_files.h"

namespace ftn {

namespace {

using Json = nlohmann::ordered_json;

bool Number(const Json& j, const char* name, uint64_t& out) {
  const auto f = j.find(name);
  if (f == j.end()) return true;
  if (!f->is_number_unsigned()) return false;
  out = f->get<uint64_t>();
  return true;
}

bool Text(const Json& j, const char* name, std::string& out) {
  const auto f = j.find(name);
  if (f == j.end()) return true;
  if (!f->is_string()) return false;
  out = f->get<std::string>();
  return true;
}

}  // namespace

std::string ReadSyncState(const std::string& wallDir, SyncState& state) {
  const std::string path = FindInDirectory(wallDir, kSyncStateName);
  std::string bytes;
  if (std::string error = ReadWholeFile(path, 1 << 20, bytes, true); !error.empty()) return error;
  state = SyncState{};
  if (bytes.empty()) return {};
  const Json j = Json::parse(bytes, nullptr, false);
  SyncState s;
  if (!j.is_object() || !Number(j, "seq", s.seq) || !Number(j, "areaNext", s.areaNext) ||
      !Number(j, "exportedSeq", s.exportedSeq) || !Text(j, "lastExport", s.lastExport) ||
      !Text(j, "lastImport", s.lastImport))
    return path + " is damaged: move it away and the next sync reads the area again";
  state = s;
  return {};
}

std::string WriteSyncState(const std::string& wallDir, const SyncState& state) {
  Json j;
  j["seq"] = state.seq;
  j["areaNext"] = state.areaNext;
  j["exportedSeq"] = state.exportedSeq;
  j["lastExport"] = state.lastExport;
  j["lastImport"] = state.lastImport;
  return ReplaceFile(FindInDirectory(wallDir, kSyncStateName), j.dump(1) + "\n");
}

}  // namespace ftn
