// The dependency rule of the source folders, read from the #include lines of
// src/, tools/ and bench/. Every include is resolved as the compiler resolves
// it (a quoted one beside its file first, then in the include directories), so
// "../host/signals.h" counts where it lands; a quoted include that lands on no
// file of the tree is itself a break.
//   charset/ (CP437, UTF-8, ASCII case) stands at the bottom, seen by all;
//   platform/hw/ (the hardware's vocabulary) sees nothing but it;
//   the emulated PC (platform/pc/) sees the vocabulary only; the services
//   (platform/*.h) see the PC, but their headers show nothing of it;
//   system code (wall, doorkit, comm, screen) sees the services, the register
//   names and system code below it;
//   the drop-file readers (bbs/) and the wall's history (history/) stand on the
//   door kit and the services like system code; the shared wall (network/) on
//   the history and the services;
//   the host (platform/host/) sees the PC and the services, never system code:
//   main.cpp hands it the program; its base/ and settings/ sit below its
//   terminal/ and lines/, which sit below the rest of it;
//   the programs of tools/ and bench/ see all of src/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_files.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The folder a path of the checkout ("src/comm/uart_isr.cpp") belongs to.
std::string AreaOf(const std::string& path) {
  auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };
  if (starts("tools/")) return "tools";
  if (starts("bench/")) return "bench";
  if (!starts("src/")) return "outside";
  const std::string p = path.substr(4);
  auto under = [&](const char* prefix) { return p.rfind(prefix, 0) == 0; };
  if (under("platform/hw/")) return "hw";
  if (under("platform/pc/")) return "pc";
  if (under("platform/host/base/")) return "host/base";
  if (under("platform/host/settings/")) return "host/settings";
  if (under("platform/host/terminal/")) return "host/terminal";
  if (under("platform/host/lines/")) return "host/lines";
  if (under("platform/host/")) return "host";
  if (under("platform/")) return "services";
  for (const char* folder : {"charset/", "wall/", "doorkit/", "comm/", "screen/", "history/", "bbs/", "network/"}) {
    if (under(folder)) return std::string(folder, std::strlen(folder) - 1);
  }
  return p.find('/') == std::string::npos ? "root" : "unknown";
}

struct AreaRule {
  const char* area;
  std::set<std::string> sees;  // the areas its files may include, its own among them
  const char* says;            // the rule, for the message
};

const std::set<std::string> kAllOfSrc = {
    "charset", "hw", "pc", "services", "host/base", "host/settings", "host/terminal", "host/lines", "host",
    "screen", "comm", "doorkit", "wall", "history", "bbs", "network", "root"};

const std::vector<AreaRule>& Rules() {
  static const std::vector<AreaRule> kRules = {
      {"charset", {"charset"}, "the character sets see nothing else"},
      {"hw", {"hw"}, "the hardware's vocabulary sees nothing else"},
      {"pc", {"pc", "hw"}, "the emulated PC sees only the hardware's vocabulary"},
      {"services", {"services", "pc", "hw"}, "the platform services never see the host"},
      {"screen", {"screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the screen support"},
      {"comm", {"comm", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the serial layer"},
      {"doorkit", {"doorkit", "comm", "screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and the door kit, serial layer and screen"},
      {"wall", {"wall", "doorkit", "comm", "screen", "services", "hw"},
       "system code sees only platform/*.h, platform/hw/ and system code"},
      {"bbs", {"bbs", "doorkit", "comm", "screen", "services", "hw"},
       "the drop-file readers see the door kit and the services only"},
      {"history", {"history", "wall", "doorkit", "comm", "screen", "services", "hw", "charset"},
       "the wall's history sees the wall, the door kit, the services and the character sets only"},
      {"network", {"network", "history", "services", "hw", "charset"},
       "the shared wall sees the history, the services and the character sets only"},
      {"host/base", {"host/base", "pc", "services", "hw"},
       "the host's base sees the PC and the services only"},
      {"host/settings", {"host/settings", "pc", "hw"}, "the settings see the PC's configuration only"},
      {"host/terminal", {"host/terminal", "host/settings", "host/base", "pc", "services", "hw", "charset"},
       "the sysop's terminal sees the settings, the host's base, the PC and the services only"},
      {"host/lines", {"host/lines", "host/settings", "host/base", "pc", "services", "hw", "charset"},
       "the lines see the settings, the host's base, the PC and the services only"},
      {"host", {"host", "host/settings", "host/terminal", "host/lines", "host/base", "pc", "services", "hw",
                "charset"},
       "the host runs the program it is given, no system code"},
      {"root", kAllOfSrc, "main.cpp sees all of src/"},
      {"tools", [] { auto s = kAllOfSrc; s.insert("tools"); return s; }(), "the tools see src/ and tools/"},
      {"bench", [] { auto s = kAllOfSrc; s.insert({"tools", "bench"}); return s; }(),
       "the benchmarks see src/, tools/ and bench/"},
  };
  return kRules;
}

struct Include {
  std::string path;
  bool quoted;
};

// The include paths of a file's text.
std::vector<Include> IncludesOf(const std::string& text) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  std::vector<Include> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kInclude)) found.push_back({m[2], m[1] == "\""});
  }
  return found;
}

// The include directories a file of the checkout is compiled with.
std::vector<std::string> IncludeDirsOf(const std::string& file) {
  const std::string area = AreaOf(file);
  if (area == "tools" || area == "bench") return {"src", "tools"};
  return {"src"};
}

// Where `include` of `file` lands, as a path of the checkout: beside the file
// first when quoted, then in its include directories; "" when on no file of
// the tree (a system header, or a quoted include that resolves nowhere).
using Exists = std::function<bool(const std::string&)>;
std::string Resolve(const std::string& file, const Include& include, const Exists& exists) {
  std::vector<fs::path> candidates;
  if (include.quoted) candidates.push_back(fs::path(file).parent_path() / include.path);
  for (const std::string& dir : IncludeDirsOf(file)) candidates.push_back(fs::path(dir) / include.path);
  for (const fs::path& c : candidates) {
    const std::string normal = c.lexically_normal().generic_string();
    if (normal.rfind("..", 0) != 0 && exists(normal)) return normal;
  }
  return "";
}

// What `file` (a path of the checkout) breaks with the includes in `text`: one
// message per forbidden or unresolved include, naming the file.
std::vector<std::string> RuleBreaks(const std::string& file, const std::string& text, const Exists& exists) {
  const std::string from = AreaOf(file);
  const bool serviceHeader = from == "services" && file.size() > 2 &&
                             file.compare(file.size() - 2, 2, ".h") == 0;
  const AreaRule* rule = nullptr;
  for (const AreaRule& r : Rules())
    if (from == r.area) rule = &r;
  std::vector<std::string> breaks;
  if (rule == nullptr) {
    breaks.push_back(file + " lies in no folder the rule knows");
    return breaks;
  }
  for (const Include& include : IncludesOf(text)) {
    const std::string target = Resolve(file, include, exists);
    if (target.empty()) {
      // An angled include found nowhere in the tree is the C++ or system library's.
      if (include.quoted) breaks.push_back(file + " includes \"" + include.path + "\", which is no file of the tree");
      continue;
    }
    const std::string to = AreaOf(target);
    const std::string what = file + " includes " + include.path + " (" + target + "): ";
    if (!rule->sees.count(to) && to != "charset") {  // the character sets are for all
      breaks.push_back(what + rule->says);
    } else if (serviceHeader && to == "pc") {
      breaks.push_back(what + "the services' headers show nothing of the emulated PC");
    }
  }
  return breaks;
}

TEST(IncludeRuleTest, EverySourceFileKeepsTheRule) {
  const fs::path root = fs::path(VORLITH_SOURCE_DIR);
  ASSERT_TRUE(fs::is_directory(root / "src")) << root;
  const Exists exists = [&](const std::string& path) { return fs::is_regular_file(root / path); };
  std::vector<std::string> breaks;
  std::map<std::string, size_t> files;
  for (const char* top : {"src", "tools", "bench"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files[top];
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      for (std::string& b : RuleBreaks(relative, ReadFile(entry.path().string()), exists))
        breaks.push_back(std::move(b));
    }
  }
  EXPECT_GT(files["src"], 50u) << "the source tree was not found whole";
  EXPECT_GT(files["tools"], 5u) << "tools/ was not found";
  EXPECT_GT(files["bench"], 3u) << "bench/ was not found";
  std::sort(breaks.begin(), breaks.end());
  std::string all;
  for (const std::string& b : breaks) all += b + "\n";
  EXPECT_TRUE(breaks.empty()) << all;
}

TEST(IncludeRuleTest, ForbiddenAndUnresolvedIncludesAreNamedWithTheirFile) {
  // A small tree: the files the rows' includes may land on.
  const std::set<std::string> tree = {
      "src/platform/hardware.h",          "src/platform/hw/uart_registers.h",
      "src/platform/hw/registers.h",      "src/platform/pc/machine.h",
      "src/platform/bios.h",              "src/platform/host/base/signals.h",
      "src/platform/host/settings/settings.h",     "src/platform/host/lines/line_wiring.h",
      "src/platform/host/terminal/terminal.h", "src/doorkit/globals.h",
      "src/doorkit/records.h",            "src/comm/status.h",
      "src/comm/port_ops.h",              "src/wall/wall.h",
      "src/wall/program.h",               "src/charset/cp437.h",
      "src/history/history_file.h",       "tools/input_box.h",   "src/charset/ascii_case.h",
      "bench/bench_support.h",            "tools/node/options.h",
  };
  const Exists exists = [&](const std::string& path) { return tree.count(path) > 0; };
  struct Row {
    const char* file;
    const char* include;
    bool allowed;
  };
  const Row rows[] = {
      {"src/comm/uart_isr.cpp", "#include \"platform/hardware.h\"", true},
      {"src/comm/uart_isr.cpp", "#include \"platform/hw/uart_registers.h\"", true},
      {"src/comm/uart_isr.cpp", "#include \"platform/pc/machine.h\"", false},
      {"src/comm/uart_isr.cpp", "#include <platform/pc/machine.h>", false},
      {"src/comm/uart_isr.cpp", "  #  include \"platform/host/base/signals.h\"", false},
      {"src/comm/uart_isr.cpp", "#include \"status.h\"", true},  // beside it
      {"src/comm/uart_isr.cpp", "#include \"../platform/pc/machine.h\"", false},
      {"src/comm/port_ops.h", "#include \"doorkit/globals.h\"", false},  // below the door kit
      {"src/screen/video.cpp", "#include \"comm/status.h\"", false},
      {"src/doorkit/chat.cpp", "#include \"comm/port_ops.h\"", true},
      {"src/doorkit/chat.cpp", "#include \"wall/wall.h\"", false},
      {"src/doorkit/chat.cpp", "#include \"../wall/wall.h\"", false},
      {"src/wall/program.cpp", "#include \"doorkit/globals.h\"", true},
      {"src/wall/program.cpp", "#include \"platform/host/settings/settings.h\"", false},
      {"src/platform/hardware.h", "#include \"platform/hw/registers.h\"", true},
      {"src/platform/hardware.h", "#include \"platform/pc/machine.h\"", false},
      {"src/platform/hardware.cpp", "#include \"platform/pc/machine.h\"", true},
      {"src/platform/hardware.cpp", "#include \"pc/machine.h\"", true},  // beside it, in pc/
      {"src/platform/hardware.cpp", "#include \"platform/host/base/signals.h\"", false},
      {"src/platform/hw/uart_registers.h", "#include \"platform/bios.h\"", false},
      {"src/platform/pc/uart_model.cpp", "#include \"platform/hardware.h\"", false},
      {"src/platform/pc/uart_model.cpp", "#include \"../hardware.h\"", false},
      {"src/platform/pc/uart_model.cpp", "#include \"../host/base/signals.h\"", false},
      {"src/platform/pc/machine.cpp", "#include \"platform/host/lines/line_wiring.h\"", false},
      {"src/platform/host/door_process.cpp", "#include \"platform/pc/machine.h\"", true},
      {"src/platform/host/door_process.cpp", "#include \"wall/program.h\"", false},
      {"src/platform/host/base/signals.cpp", "#include \"platform/host/terminal/terminal.h\"", false},
      {"src/platform/host/lines/stream_line.cpp", "#include \"platform/host/base/signals.h\"", true},
      {"src/platform/host/lines/stream_line.cpp", "#include \"platform/host/settings/settings.h\"", true},
      {"src/platform/host/settings/settings.cpp", "#include \"platform/host/lines/line_wiring.h\"", false},
      {"src/platform/host/lines/stream_line.cpp", "#include \"../terminal/terminal.h\"", false},
      {"src/main.cpp", "#include \"wall/program.h\"", true},
      {"src/bbs/door_sys.cpp", "#include \"doorkit/records.h\"", true},
      {"src/bbs/door_sys.cpp", "#include \"wall/wall.h\"", false},
      {"src/history/history_file.cpp", "#include \"charset/cp437.h\"", true},
      {"src/history/history_file.cpp", "#include \"platform/host/base/signals.h\"", false},
      {"src/charset/cp437.cpp", "#include \"platform/hw/registers.h\"", false},
      {"src/platform/dosname.cpp", "#include \"charset/ascii_case.h\"", true},
      {"src/platform/pc/uart_model.cpp", "#include \"charset/ascii_case.h\"", true},
      {"src/network/area_store.cpp", "#include \"history/history_file.h\"", true},
      {"src/network/area_store.cpp", "#include \"wall/wall.h\"", false},
      {"tools/node/wall_view.cpp", "#include \"platform/pc/machine.h\"", true},
      {"tools/node/wall_view.cpp", "#include \"node/options.h\"", true},
      {"tools/node/wall_view.cpp", "#include \"bench/bench_support.h\"", false},
      {"bench/main.cpp", "#include \"input_box.h\"", true},
      {"bench/main.cpp", "#include \"bench_support.h\"", true},
      {"src/comm/uart_isr.cpp", "#include \"no_such_header.h\"", false},
      {"src/comm/uart_isr.cpp", "#include \"../../outside.h\"", false},
      {"src/comm/uart_isr.cpp", "#include <cstdint>", true},
      {"src/comm/uart_isr.cpp", "// #include is how a header comes in", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.file) + ": " + r.include);
    const std::vector<std::string> breaks = RuleBreaks(r.file, std::string(r.include) + "\n", exists);
    if (r.allowed) {
      EXPECT_TRUE(breaks.empty()) << (breaks.empty() ? "" : breaks[0]);
    } else {
      ASSERT_EQ(breaks.size(), 1u);
      EXPECT_EQ(breaks[0].rfind(std::string(r.file) + " includes ", 0), 0u) << breaks[0];
    }
  }
}

TEST(IncludeRuleTest, AFileInAFolderTheRuleDoesNotKnowIsNamed) {
  const Exists none = [](const std::string&) { return false; };
  const std::vector<std::string> breaks = RuleBreaks("src/gui/window.cpp", "", none);
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_NE(std::string::npos, breaks[0].find("src/gui/window.cpp")) << breaks[0];
}

}  // namespace
}  // namespace testsupport
