// DOS names to host paths. DOS file names are case-blind, so each component is
// looked up in its directory; the host is never asked to expand anything (no
// shell, no wildcards), and a name only ever reaches what its components say.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "charset/ascii_case.h"
#include "platform/dos_errors.h"
#include "platform/dosfile.h"
#include "platform/pc/machine.h"
#include "platform/program.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

enum class Lookup { Found, Missing, NoDirectory };

// Finds `component` in `dir` ("" = the process's directory): the exact name
// first, else the first of the case-blind matches in byte order, so the choice
// does not depend on the order the host lists the directory in.
Lookup FindEntry(const std::string& dir, const std::string& component, std::string& found) {
  struct stat st;
  if (lstat(Join(dir, component).c_str(), &st) == 0) {
    found = component;
    return Lookup::Found;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    // An unreadable but searchable directory still holds what is named exactly.
    return (errno == ENOENT || errno == ENOTDIR) ? Lookup::NoDirectory : Lookup::Missing;
  }
  bool any = false;
  while (const dirent* entry = readdir(d)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (charset::SameIgnoringAsciiCase(name, component) && (!any || name < found)) {
      found = std::string(name);
      any = true;
    }
  }
  closedir(d);
  return any ? Lookup::Found : Lookup::Missing;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where a name starts: a drive's directory, the root, or the current
// directory. A drive and an absolute name have a root that ".." cannot climb
// above; a relative name climbs above the current directory as DOS's would.
// Takes the drive off `rest`. 0, or path not found for a drive with no setting.
int FindRoot(std::string_view& rest, std::string& base, bool& mayClimb) {
  mayClimb = false;
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    const std::map<char, std::string>& drives = TheMachine().config().drives;
    const auto drive = drives.find(charset::AsciiUpper(rest[0]));
    if (drive == drives.end() || drive->second.empty()) return dos::kPathNotFound;
    base = drive->second;
    rest.remove_prefix(2);
  } else if (IsSeparator(rest[0])) {
    base = "/";
  } else {
    base = HaveMachine() ? TheMachine().config().currentDir : std::string();
    mayClimb = true;
  }
  return 0;
}

// The components between separators; doubled separators count as one.
std::vector<std::string> SplitComponents(std::string_view rest) {
  std::vector<std::string> components;
  for (size_t i = 0; i < rest.size();) {
    if (IsSeparator(rest[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    components.emplace_back(rest.substr(i, end - i));
    i = end;
  }
  return components;
}

// The walk from the root down the components, one at a time.
class NameWalk {
 public:
  NameWalk(std::string base, bool mayClimb) : base_(std::move(base)), mayClimb_(mayClimb) {}

  // One component: 0, or path not found when the walk cannot go on.
  int Step(const std::string& component, bool last) {
    if (component == ".") return 0;
    if (component == "..") {
      if (!below_.empty()) {
        below_.pop_back();
      } else if (mayClimb_) {
        ++climbs_;
      }
      return 0;
    }
    std::string found;
    switch (FindEntry(Current(), component, found)) {
      case Lookup::Found:
        below_.push_back(found);
        if (!last && !IsDirectory(Current())) return dos::kPathNotFound;
        return 0;
      case Lookup::Missing:
        if (!last) return dos::kPathNotFound;
        below_.push_back(component);  // a new file takes its name as written
        return 0;
      case Lookup::NoDirectory:
        return dos::kPathNotFound;
    }
    return 0;
  }

  // The host path walked so far.
  std::string Current() const {
    std::string p = base_;
    for (size_t i = 0; i < climbs_; ++i) p = Join(p, "..");
    for (const std::string& c : below_) p = Join(p, c);
    return p;
  }

 private:
  std::string base_;
  bool mayClimb_;
  size_t climbs_ = 0;
  std::vector<std::string> below_;  // resolved host names under the base
};

}  // namespace

int MapDosName(std::string_view dosName, std::string& hostPath) {
  if (dosName.empty() || dosName.find('\0') != std::string_view::npos) return dos::kFileNotFound;
  std::string_view rest = dosName;
  std::string base;
  bool mayClimb = false;
  if (int err = FindRoot(rest, base, mayClimb)) return err;
  const std::vector<std::string> components = SplitComponents(rest);
  NameWalk walk(std::move(base), mayClimb);
  for (size_t i = 0; i < components.size(); ++i) {
    if (int err = walk.Step(components[i], i + 1 == components.size())) return err;
  }
  const std::string path = walk.Current();
  hostPath = path.empty() ? std::string(".") : path;
  return 0;
}

std::string FindInHostDirectory(const std::string& dir, const std::string& name) {
  std::string found;
  return Join(dir, FindEntry(dir, name, found) == Lookup::Found ? found : name);
}

bool FindFile(std::string_view dosName) {
  std::string hostPath;
  if (MapDosName(dosName, hostPath) != 0) return false;
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
