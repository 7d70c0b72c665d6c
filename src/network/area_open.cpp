#include "network/area_open.h"

#include <sys/stat.h>

#include "network/jam_store.h"
#include "network/msg_area.h"

namespace ftn {

std::unique_ptr<AreaStore> OpenAreaStore(const std::string& setting, std::string& error) {
  error.clear();
  if (setting.empty()) {
    error = "VORLITH_AREA is not set: give the area's message directory or jam:PATH";
    return nullptr;
  }
  struct stat st {};
  if (setting.starts_with("jam:")) {
    const std::string base = setting.substr(4);
    const size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : base.substr(0, slash == 0 ? 1 : slash);
    if (base.empty() || base.back() == '/') {
      error = "VORLITH_AREA: jam: needs the base's path without its extension, e.g. jam:/var/spool/ftn/vorlith";
      return nullptr;
    }
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      error = "VORLITH_AREA: no directory " + dir + " for the JAM base " + base;
      return nullptr;
    }
    return std::make_unique<JamStore>(base);
  }
  if (::stat(setting.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = "VORLITH_AREA: no directory " + setting;
    return nullptr;
  }
  return std::make_unique<MsgArea>(setting);
}

}  // namespace ftn
