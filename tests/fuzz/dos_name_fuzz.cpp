// DOS names to host paths, over a small tree of the fuzzer's own. A name maps
// the same way every time; what it maps to maps to itself again; a drive's name
// never leaves the drive's directory (no "..", "." or empty part survives); a
// relative one starts in the current directory; case does not decide whether
// something is found.
//
// Input: the DOS name. A name from the host's root ("\X") is taken on drive C:,
// so the fuzzer walks its own tree and not the machine's.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "platform/dosfile.h"

namespace {

std::string DriveDir() { return fuzz::ScratchDir() + "/drive"; }
std::string CurrentDir() { return DriveDir() + "/BBS/Node1"; }
std::string MissingDriveDir() { return fuzz::ScratchDir() + "/no-such-drive"; }

void MakeTree() {
  namespace fs = std::filesystem;
  const std::string d = DriveDir();
  for (const char* dir : {"/BBS/Node1", "/BBS/Files", "/Doors/wall", "/lower/deeper"})
    fs::create_directories(d + dir);
  for (const char* file : {"/BBS/CONFIG.1", "/BBS/Node1/RODIVO.1", "/Doors/wall/vorlith.dat",
                           "/MixedCase.TXT", "/lower/readme.txt", "/lower/deeper/x", "/same.a",
                           "/SAME.A"})
    fuzz::WriteFileBytes(d + file, "x");
}

testsupport::TestMachine& Machine() {
  static std::unique_ptr<testsupport::TestMachine> tm = [] {
    MakeTree();
    platform::MachineConfig config;
    config.currentDir = CurrentDir();
    config.drives['C'] = DriveDir();
    config.drives['D'] = MissingDriveDir();
    return std::make_unique<testsupport::TestMachine>(config);
  }();
  return *tm;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Cased(std::string s, bool upper) {
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine();
  std::string name(reinterpret_cast<const char*>(data), size);
  if (!name.empty() && IsSeparator(name[0])) name = "C:" + name;

  std::string path;
  const int code = platform::MapDosName(name, path);
  FUZZ_CHECK(code == 0 || code == 2 || code == 3, "not a DOS error number of a name: " + std::to_string(code));
  std::string again;
  FUZZ_CHECK(platform::MapDosName(name, again) == code && again == path, "a name maps differently the second time");
  if (platform::FindFile(name)) {
    struct stat st;
    FUZZ_CHECK(code == 0 && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode), "found what is no file");
  }
  if (code != 0) return 0;

  FUZZ_CHECK(!path.empty() && path.find('\0') == std::string::npos, "an empty or cut host path");
  const bool onDrive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  const bool onC = onDrive && (name[0] == 'c' || name[0] == 'C');
  FUZZ_CHECK(!onDrive || onC || name[0] == 'd' || name[0] == 'D', "a drive that is not set up was found");
  const std::string base = !onDrive ? CurrentDir() : onC ? DriveDir() : MissingDriveDir();
  FUZZ_CHECK(path.rfind(base, 0) == 0, "the path leaves where the name starts: " + path);

  if (onC) {
    const std::string below = path.substr(base.size());
    FUZZ_CHECK(below.empty() || below[0] == '/', "the path runs into the drive's name: " + path);
    if (!below.empty()) {
      const std::vector<std::string> parts = Split(below.substr(1));
      for (const std::string& p : parts)
        FUZZ_CHECK(!p.empty() && p != "." && p != "..", "a drive's path climbs or has an empty part: " + path);
    }
    // What it maps to is its own DOS name.
    std::string dosAgain = "C:";
    for (char c : below) dosAgain += c == '/' ? '\\' : c;
    if (dosAgain == "C:") dosAgain = "C:\\";
    std::string path2;
    FUZZ_CHECK(platform::MapDosName(dosAgain, path2) == 0 && path2 == path,
               "the host path does not map to itself: " + dosAgain + " -> " + path2);
  }

  // Case never decides whether something is there (the tree has no two names
  // that differ in case only, but for two files).
  if (Exists(path)) {
    for (bool upper : {true, false}) {
      std::string other;
      FUZZ_CHECK(platform::MapDosName(Cased(name, upper), other) == 0 && Exists(other),
                 "found in one case, not in another: " + Cased(name, upper));
    }
  }
  return 0;
}
