// The wall file as the door finds it (hand-edited, cut off, binary, huge)
// through a whole local visit in which the caller types a line. The door ends
// normally; an empty line leaves the file as it was; a stored line leaves a
// wall of exactly ten lines, each ended by CR LF, the newest the caller's, and
// no temporary file beside it; and the next visit's store rotates that wall by
// exactly one line.
//
// Input: one byte of options (bit 0: no wall file at all), one byte giving how
// many keys the caller types, the keys (each a printable character, Backspace
// or Ctrl-X), then the wall file (byte 1, the pause mark, taken as 2).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "doorkit/globals.h"
#include "doorkit/records.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/program.h"
#include "wall/program.h"
#include "wall/wall.h"

namespace {

const std::string& NodeDir() {
  static const std::string dir = [] {
    std::string d = fuzz::ScratchDir() + "/wall";
    std::filesystem::create_directories(d);
    doorkit::NodeConfig config;
    config.SetString(doorkit::cfg::DropFileDir, d);
    config.SetString(doorkit::cfg::CaptureDir, d);
    config.SetByte(doorkit::cfg::StatusFg, 14);
    config.SetByte(doorkit::cfg::StatusBg, 1);
    doorkit::DropFile drop;
    drop.SetString(doorkit::drop::UserName, "Fuzz Caller");
    drop.SetString(doorkit::drop::EmulationCode, "ANS");
    drop.SetLong(doorkit::drop::TimeLeftSecs, 3600);
    drop.SetBool(doorkit::drop::LocalOnly, true);
    drop.SetBool(doorkit::drop::StatusBarOn, true);
    fuzz::WriteFileBytes(d + "/CONFIG.1", std::string(config.bytes.begin(), config.bytes.end()));
    fuzz::WriteFileBytes(d + "/RODIVO.1", std::string(drop.bytes.begin(), drop.bytes.end()));
    return d;
  }();
  return dir;
}

std::string WallPath() { return NodeDir() + "/vorlith.dat"; }

struct Visit {
  int code = -1;
  std::string newLine;  // what the caller's line input gave
};

Visit RunVisit(const std::string& keys) {
  platform::MachineConfig config;
  config.args = {"1"};
  config.env["SYSTEM"] = NodeDir();
  config.currentDir = NodeDir();
  testsupport::TestMachine tm(config);
  tm.Type(keys);
  Visit v;
  v.code = platform::RunProgram(wall::VorlithProgram);
  v.newLine = wall::NewLine;
  doorkit::ResetKitGlobals();
  wall::ResetWallState();
  return v;
}

// The lines of a wall the system wrote; false unless every line ends in CR LF
// and holds neither CR nor LF.
bool WallLines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) return false;
    lines.push_back(line);
    start = end + 2;
  }
  return true;
}

void CheckNothingBeside() {
  static const std::set<std::string> kKnown = {"CONFIG.1", "RODIVO.1", "vorlith.dat", "vorlith.lck"};
  DIR* d = opendir(NodeDir().c_str());
  FUZZ_CHECK(d != nullptr, "the node directory is gone");
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!kKnown.count(name)) {
      closedir(d);
      FUZZ_CHECK(false, "a file was left beside the wall: " + name);
    }
  }
  closedir(d);
}

void CheckStoredWall(const std::string& newLine, std::vector<std::string>& lines) {
  bool readable = false;
  const std::string text = fuzz::ReadFileBytes(WallPath(), &readable);
  FUZZ_CHECK(readable, "a stored line left no wall");
  FUZZ_CHECK(WallLines(text, lines), "the wall is not whole lines ended by CR LF");
  FUZZ_CHECK(lines.size() == wall::kWallSize, "the wall holds " + std::to_string(lines.size()) + " lines");
  FUZZ_CHECK(lines.back() == newLine, "the caller's line \"" + newLine + "\" is not the newest: \"" + lines.back() + "\"");
  for (const std::string& line : lines) FUZZ_CHECK(line.size() <= 255, "a wall line longer than a line can be");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t options = in.Byte();
  const size_t keyCount = in.Byte() % 80;
  std::string keys;
  for (size_t i = 0; i < keyCount && in.Left() > 0; ++i) {
    const uint8_t b = in.Byte() % 100;
    keys += b < 95 ? static_cast<char>(' ' + b) : b < 98 ? '\b' : '\x18';
  }
  keys += '\r';
  // The wall is shown as coded text, where byte 1 is the pause mark, which
  // waits for a key of its own: the caller's keys would go to it.
  std::string wallBytes(in.Rest());
  for (char& c : wallBytes)
    if (c == '\x01') c = '\x02';

  unlink(WallPath().c_str());
  const bool noWall = options & 1;
  if (!noWall) fuzz::WriteFileBytes(WallPath(), wallBytes);

  const Visit first = RunVisit(keys);
  FUZZ_CHECK(first.code == 0, "the visit ended with code " + std::to_string(first.code));
  FUZZ_CHECK(first.newLine.size() <= 67, "the caller's line is longer than the box");
  for (char c : first.newLine)
    FUZZ_CHECK(static_cast<uint8_t>(c) >= 32, "the caller's line holds a control character");
  CheckNothingBeside();
  if (first.newLine.empty()) {
    bool exists = false;
    const std::string after = fuzz::ReadFileBytes(WallPath(), &exists);
    FUZZ_CHECK(exists == !noWall, "an empty line made or removed the wall");
    FUZZ_CHECK(noWall || after == wallBytes, "an empty line changed the wall");
    return 0;
  }
  std::vector<std::string> before;
  CheckStoredWall(first.newLine, before);

  // The wall is the system's own now: the next store rotates it by one.
  const Visit second = RunVisit("next\r");
  FUZZ_CHECK(second.code == 0, "the second visit ended with code " + std::to_string(second.code));
  std::vector<std::string> after;
  CheckStoredWall("next", after);
  for (size_t i = 0; i + 1 < wall::kWallSize; ++i)
    FUZZ_CHECK(after[i] == before[i + 1], "the second store did not rotate the wall by one line");
  CheckNothingBeside();
  return 0;
}
