// The dependency rule of the source folders, read from the #include lines:
//   system code (wall, doorkit, comm, screen) sees the platform services
//   (platform/*.h), the register names (platform/hw/) and system code below it;
//   the services' headers show nothing of the emulated PC or the host, and the
//   services themselves nothing of the host;
//   the emulated PC (platform/pc/) never sees the host (platform/host/), and the
//   host sees no system code: main.cpp hands it the program;
//   the drop-file readers (bbs/) and the wall's history (history/) stand on the
//   door kit and the services like the system code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_files.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The folder a source path (relative to src/) or an include path belongs to.
std::string AreaOf(const std::string& path) {
  auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  if (starts("platform/hw/")) return "hw";
  if (starts("platform/pc/")) return "pc";
  if (starts("platform/host/")) return "host";
  if (starts("platform/")) return "services";
  for (const char* system : {"wall/", "doorkit/", "comm/", "screen/", "history/", "bbs/"}) {
    if (starts(system)) return std::string(system, std::strlen(system) - 1);
  }
  return path.find('/') == std::string::npos ? "root" : "other";
}

struct AreaRule {
  const char* area;
  std::set<std::string> sees;  // the areas its files may include
  const char* says;            // the rule, for the message
  std::set<std::string> alsoSees = {};  // single headers of other areas
};

const std::vector<AreaRule>& Rules() {
  static const std::vector<AreaRule> kRules = {
      {"wall", {"wall", "doorkit", "comm", "screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and system code"},
      {"doorkit", {"doorkit", "comm", "screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the door kit, serial layer and screen"},
      {"comm", {"comm", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the serial layer"},
      {"screen", {"screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the screen support"},
      {"services", {"services", "hw", "pc"}, "the platform services never see the host"},
      {"hw", {"hw"}, "the register names see nothing else"},
      {"pc", {"pc", "services", "hw"}, "the emulated PC never sees the host"},
      {"host", {"host", "pc", "services", "hw"}, "the host runs the program it is given, no system code"},
      // The door's own parts beside the system code, built on the door kit.
      {"bbs", {"bbs", "doorkit", "comm", "screen", "services", "hw"},
       "the drop-file readers see the door kit and the services only"},
      {"history", {"history", "wall", "doorkit", "comm", "screen", "services", "hw"},
       "the wall's history sees the wall, the door kit and the services only",
       {"platform/host/terminal/cp437.h"}},  // CP437 as UTF-8 in the history file
  };
  return kRules;
}

// The quoted or angled include paths of a file's text.
std::vector<std::string> IncludesOf(const std::string& text) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^">]+)[">])");
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kInclude)) found.push_back(m[1]);
  }
  return found;
}

// What `file` (a path below src/) breaks with the includes in `text`: one
// message per forbidden include, naming the file.
std::vector<std::string> RuleBreaks(const std::string& file, const std::string& text) {
  const std::string from = AreaOf(file);
  const bool serviceHeader = from == "services" && file.size() > 2 &&
                             file.compare(file.size() - 2, 2, ".h") == 0;
  std::vector<std::string> breaks;
  for (const std::string& include : IncludesOf(text)) {
    const std::string to = AreaOf(include);
    if (to == "root" || to == "other") continue;  // the C++ and system libraries
    for (const AreaRule& rule : Rules()) {
      if (from != rule.area) continue;
      if (!rule.sees.count(to) && !rule.alsoSees.count(include)) {
        breaks.push_back("src/" + file + " includes " + include + ": " + rule.says);
      } else if (serviceHeader && to == "pc") {
        breaks.push_back("src/" + file + " includes " + include +
                         ": the services' headers show nothing of the emulated PC");
      }
    }
  }
  return breaks;
}

TEST(IncludeRuleTest, EverySourceFileKeepsTheRule) {
  const fs::path src = fs::path(VORLITH_SOURCE_DIR) / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::vector<std::string> breaks;
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    const std::string relative = fs::relative(entry.path(), src).generic_string();
    for (std::string& b : RuleBreaks(relative, ReadFile(entry.path()))) breaks.push_back(std::move(b));
  }
  EXPECT_GT(files, 50u) << "the source tree was not found whole";
  std::sort(breaks.begin(), breaks.end());
  std::string all;
  for (const std::string& b : breaks) all += b + "\n";
  EXPECT_TRUE(breaks.empty()) << all;
}

TEST(IncludeRuleTest, ForbiddenIncludesAreNamedWithTheirFile) {
  struct Row {
    const char* file;
    const char* include;
    bool allowed;
  };
  const Row rows[] = {
      {"comm/uart_isr.cpp", "#include \"platform/hardware.h\"", true},
      {"comm/uart_isr.cpp", "#include \"platform/hw/uart_registers.h\"", true},
      {"comm/uart_isr.cpp", "#include \"platform/pc/machine.h\"", false},
      {"comm/uart_isr.cpp", "#include <platform/pc/machine.h>", false},
      {"comm/uart_isr.cpp", "  #  include \"platform/host/signals.h\"", false},
      {"comm/port_ops.h", "#include \"doorkit/globals.h\"", false},  // below the door kit
      {"screen/video.cpp", "#include \"comm/status.h\"", false},
      {"doorkit/chat.cpp", "#include \"comm/port_ops.h\"", true},
      {"doorkit/chat.cpp", "#include \"wall/wall.h\"", false},
      {"wall/program.cpp", "#include \"doorkit/globals.h\"", true},
      {"wall/program.cpp", "#include \"platform/host/settings.h\"", false},
      {"platform/hardware.h", "#include \"platform/hw/registers.h\"", true},
      {"platform/hardware.h", "#include \"platform/pc/machine.h\"", false},
      {"platform/hardware.cpp", "#include \"platform/pc/machine.h\"", true},
      {"platform/hardware.cpp", "#include \"platform/host/signals.h\"", false},
      {"platform/hw/uart_registers.h", "#include \"platform/bios.h\"", false},
      {"platform/pc/machine.cpp", "#include \"platform/hardware.h\"", true},
      {"platform/pc/machine.cpp", "#include \"platform/host/lines/line_wiring.h\"", false},
      {"platform/host/door_process.cpp", "#include \"platform/pc/machine.h\"", true},
      {"platform/host/door_process.cpp", "#include \"wall/program.h\"", false},
      {"main.cpp", "#include \"wall/program.h\"", true},
      {"bbs/door_sys.cpp", "#include \"doorkit/records.h\"", true},
      {"bbs/door_sys.cpp", "#include \"wall/wall.h\"", false},
      {"history/history_file.cpp", "#include \"platform/host/terminal/cp437.h\"", true},
      {"history/history_file.cpp", "#include \"platform/host/signals.h\"", false},
      {"comm/uart_isr.cpp", "#include <cstdint>", true},
      {"comm/uart_isr.cpp", "// #include is how a header comes in", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + ": " + r.include);
    const std::vector<std::string> breaks = RuleBreaks(r.file, std::string(r.include) + "\n");
    if (r.allowed) {
      EXPECT_TRUE(breaks.empty()) << (breaks.empty() ? "" : breaks[0]);
    } else {
      ASSERT_EQ(breaks.size(), 1u);
      EXPECT_EQ(breaks[0].rfind("src/" + std::string(r.file) + " includes ", 0), 0u) << breaks[0];
    }
  }
}

}  // namespace
}  // namespace testsupport
