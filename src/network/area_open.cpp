#include "network/area_open.h"

#include <sys/stat.h>

#include "network/msg_area.h"

namespace ftn {

std::unique_ptr<AreaStore> OpenAreaStore(const std::string& setting, std::string& error) {
  error.clear();
  if (setting.empty()) {
    error = "VORLITH_AREA is not set: give the area's message directory or jam:PATH";
    return nullptr;
  }
  if (setting.starts_with("jam:")) {
    error = "VORLITH_AREA: JAM message bases are not built yet (" + setting + ")";
    return nullptr;
  }
  struct stat st {};
  if (::stat(setting.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "VORLITH_AREA: no directory " + setting;
    return nullptr;
  }
  return std::make_unique<MsgArea>(setting);
}

}  // namespace ftn
