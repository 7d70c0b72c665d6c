// The door's start-up from the command line, SYSTEM and the two BBS records, its
// fatal-error screen, and the drop file written back by the orderly end. Each
// run builds its own machine and runs the module start-ups as the program does.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "comm/port_ops.h"
#include "comm/port_utils.h"
#include "comm/uart_driver.h"
#include "doorkit/globals.h"
#include "doorkit/startup.h"
#include "doorkit/text_helpers.h"
#include "platform/console.h"
#include "support/host_files.h"
#include "support/line_peer.h"
#include "platform/pc/com_port.h"
#include "platform/program.h"
#include "screen/video.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;
using doorkit::DropFileRecord;
using doorkit::NodeConfigRecord;

const std::string kRule(75, '-');

using testsupport::ReadFile;

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

template <size_t N>
std::string Bytes(const doorkit::Record<N>& r) {
  return std::string(reinterpret_cast<const char*>(r.bytes.data()), N);
}

struct RunResult {
  int code = -1;
  std::vector<std::string> fatalLines;  // what the door reported at a fatal end
  std::vector<std::string> screen;      // rows 1..25 after the run
};

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "h4-startup-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    dropDir_ = dir_ / "drop";
    fs::create_directories(dropDir_);
    config.SetString(doorkit::cfg::DropFileDir, dropDir_.string());
    config.SetString(doorkit::cfg::CaptureDir, dir_.string());
    config.SetByte(doorkit::cfg::StatusFg, 14);
    config.SetByte(doorkit::cfg::StatusBg, 1);
    dropFile.SetString(doorkit::drop::UserName, "Test Caller");
    dropFile.SetString(doorkit::drop::EmulationCode, "ANS");
    dropFile.SetLong(doorkit::drop::TimeLeftSecs, 1234);
    dropFile.SetBool(doorkit::drop::LocalOnly, true);
    args = {"1"};
    env["SYSTEM"] = dir_.string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path ConfigPath(int node = 1) const { return dir_ / ("CONFIG." + std::to_string(node)); }
  fs::path DropPath(int node = 1) const { return dropDir_ / ("RODIVO." + std::to_string(node)); }
  void WriteConfig(int node = 1) { WriteFile(ConfigPath(node), Bytes(config)); }
  void WriteDropFile(int node = 1) { WriteFile(DropPath(node), Bytes(dropFile)); }
  void WriteBoth(int node = 1) {
    WriteConfig(node);
    WriteDropFile(node);
  }

  // The program's module start-ups up to the door kit, then `after`.
  RunResult Run(const std::function<void()>& before = {}, const std::function<void()>& after = {}) {
    platform::MachineConfig mc = machineConfig;
    mc.args = args;
    mc.env = env;
    testsupport::TestMachine tm(mc);
    RunResult result;
    tm.machine.program.fatalLineSink = [&](const std::string& line) { result.fatalLines.push_back(line); };
    if (prepare) prepare(tm);
    result.code = platform::RunProgram([&] {
      screen::VideoInit();
      comm::PortOpsInit();
      comm::UartDriverInit();
      comm::TimersInit();
      if (before) before();
      doorkit::DoorKitInit();
      if (after) after();
    });
    for (int row = 1; row <= 25; ++row) result.screen.push_back(tm.ScreenRow(row));
    if (inspect) inspect(tm);
    return result;
  }

  // Runs the door like Run, in a child process that first calls `prepare` (a
  // resource limit, giving up root), so this process keeps its own limits and
  // user. Gives the door's exit code and the first line of its fatal report.
  struct ChildResult {
    int code = -1;
    std::string fatal;
  };
  ChildResult RunInChild(const std::function<void()>& prepare, const std::function<void()>& after) {
    int results[2];
    if (pipe(results) != 0) return {};
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
      close(results[0]);
      prepare();
      RunResult r = Run({}, after);
      std::string message(reinterpret_cast<const char*>(&r.code), sizeof r.code);
      if (!r.fatalLines.empty()) message += r.fatalLines[0];
      ssize_t ignored = write(results[1], message.data(), message.size());
      (void)ignored;
      _exit(0);
    }
    close(results[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = read(results[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    close(results[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildResult result;
    if (message.size() < sizeof result.code) return result;
    std::memcpy(&result.code, message.data(), sizeof result.code);
    result.fatal = message.substr(sizeof result.code);
    return result;
  }

  // Access checks do not apply to root: as root the node's files and folders go
  // to the nobody user, whom `BecomeUnprivileged` (in the child) turns into.
  static constexpr uid_t kNobody = 65534;
  void HandTheNodeToNobody() {
    if (geteuid() != 0) return;
    chmod(dir_.c_str(), 0755);
    for (const fs::path& p : {dir_, dropDir_, ConfigPath(), DropPath()}) {
      if (chown(p.c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << p;
    }
  }
  static void BecomeUnprivileged() {
    if (geteuid() != 0) return;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
  }

  std::string DirText() const { return dir_.string(); }
  std::string DropDirText() const { return dropDir_.string(); }

  doorkit::NodeConfig config;
  doorkit::DropFile dropFile;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  platform::MachineConfig machineConfig;
  std::function<void(testsupport::TestMachine&)> inspect;  // looks at the machine before it goes
  std::function<void(testsupport::TestMachine&)> prepare;  // sets the machine up before the run
  fs::path dir_;
  fs::path dropDir_;
};

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Rule: every refused start shows the banner, the rule and the message on a
// cleared screen (or the runtime's one-line report for a file that is there but
// cannot be read) and ends with the code of the table; no refused start ever
// rewrites the drop file.
TEST_F(StartupTest, RefusedStartsShowTheirMessageAndEndCode) {
  const std::string upperDir = doorkit::UpStr(DirText());
  const std::string upperDropDir = doorkit::UpStr(DropDirText());
  struct Row {
    std::string name;
    std::function<void()> arrange;
    int code;
    std::vector<std::string> lines;  // for the runtime's stop: its line's start
    bool runtimeStop = false;
  };
  const std::vector<Row> rows = {
      {"no argument", [&] { args.clear(); WriteBoth(); }, 0,
       {doorkit::kKitBanner, kRule, "Usage  : DOORNAME <Node Number>"}},
      {"node not a number", [&] { args = {"abc"}; WriteBoth(); }, 0,
       {doorkit::kKitBanner, kRule, "\xFE Invalid Node Number!"}},
      {"SYSTEM unset", [&] { env.erase("SYSTEM"); WriteBoth(); }, 0,
       {doorkit::kKitBanner, kRule,
        "\xFE You Must have enviroment SYSTEM set to point to your bbs path!",
        "\xFE Example: SET SYSTEM=C:\\BBS\\"}},
      {"SYSTEM empty", [&] { env["SYSTEM"] = ""; WriteBoth(); }, 0,
       {doorkit::kKitBanner, kRule,
        "\xFE You Must have enviroment SYSTEM set to point to your bbs path!",
        "\xFE Example: SET SYSTEM=C:\\BBS\\"}},
      {"CONFIG missing", [&] { WriteDropFile(); }, 0,
       {doorkit::kKitBanner, kRule, "\xFE File Not Found: " + upperDir + "\\\\CONFIG.1"}},
      {"drop file missing", [&] { WriteConfig(); }, 0,
       {doorkit::kKitBanner, kRule, "\xFE File Not Found: " + upperDropDir + "\\RODIVO.1"}},
      {"CONFIG short",
       [&] {
         WriteDropFile();
         WriteFile(ConfigPath(), Bytes(config).substr(0, doorkit::kNodeConfigSize - 1));
       },
       100, {"Runtime error 100"}, true},
      {"drop file short",
       [&] {
         WriteConfig();
         WriteFile(DropPath(), Bytes(dropFile).substr(0, doorkit::kDropFileSize - 1));
       },
       100, {"Runtime error 100"}, true},
      {"capture directory missing",
       [&] {
         config.SetString(doorkit::cfg::CaptureDir, DirText() + "/no-such-dir");
         dropFile.SetBool(doorkit::drop::CaptureOn, true);
         WriteBoth();
       },
       3, {"Runtime error 3"}, true},
      {"capture name taken by a directory",
       [&] {
         fs::create_directories(dir_ / "NVCAP1.CAP");
         dropFile.SetBool(doorkit::drop::CaptureOn, true);
         WriteBoth();
       },
       5, {"Runtime error 5"}, true},
      // Never written through a link: whoever can write the capture directory
      // must not make the door append to a file elsewhere, or create one.
      {"capture name a symbolic link to a file elsewhere",
       [&] {
         fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "NVCAP1.CAP");
         dropFile.SetBool(doorkit::drop::CaptureOn, true);
         WriteBoth();
       },
       5, {"Runtime error 5"}, true},
      {"capture name a symbolic link to nowhere",
       [&] {
         fs::create_symlink(dir_ / "nowhere.txt", dir_ / "NVCAP1.CAP");
         dropFile.SetBool(doorkit::drop::CaptureOn, true);
         WriteBoth();
       },
       5, {"Runtime error 5"}, true},
      {"capture name a FIFO",
       [&] {
         ASSERT_EQ(0, mkfifo((dir_ / "NVCAP1.CAP").c_str(), 0644));
         dropFile.SetBool(doorkit::drop::CaptureOn, true);
         WriteBoth();
       },
       5, {"Runtime error 5"}, true},
  };
  WriteFile(dir_ / "elsewhere.txt", "not the door's\r\n");
  const doorkit::NodeConfig goodConfig = config;
  const doorkit::DropFile goodDropFile = dropFile;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    config = goodConfig;
    dropFile = goodDropFile;
    args = {"1"};
    env["SYSTEM"] = DirText();
    fs::remove(ConfigPath());
    fs::remove(DropPath());
    fs::remove(dir_ / "NVCAP1.CAP");
    row.arrange();
    const std::string dropBefore = ReadFile(DropPath());

    // Something on the screen beforehand shows whether the window was cleared;
    // the shutdown after start-up would rewrite the drop file if start-up went on.
    RunResult r = Run([] { platform::ConsoleWrite("LEFT OVER"); },
                      [] { doorkit::DoorShutdown(); });

    EXPECT_EQ(row.code, r.code);
    EXPECT_EQ(dropBefore, ReadFile(DropPath())) << "drop file changed";
    if (row.runtimeStop) {
      ASSERT_EQ(1u, r.fatalLines.size());
      EXPECT_EQ(0u, r.fatalLines[0].rfind(row.lines[0], 0)) << r.fatalLines[0];
      continue;
    }
    EXPECT_EQ(row.lines, r.fatalLines);
    for (size_t i = 0; i < row.lines.size(); ++i)
      EXPECT_EQ(row.lines[i], Trimmed(r.screen[i])) << "screen row " << i + 1;
    for (size_t i = row.lines.size(); i < r.screen.size(); ++i)
      EXPECT_EQ("", Trimmed(r.screen[i])) << "screen row " << i + 1;
  }
  EXPECT_EQ("not the door's\r\n", ReadFile(dir_ / "elsewhere.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere.txt")) << "made through a link";
}

// Rule: the node is a whole number 1..255 in decimal or "$" hex; anything after
// the first argument is ignored.
TEST_F(StartupTest, NodeArgument) {
  struct Row {
    std::vector<std::string> args;
    int node;  // 0: refused
  };
  const Row rows[] = {
      {{"0"}, 0},   {{"256"}, 0},  {{"-1"}, 0},   {{"abc"}, 0}, {{"3x"}, 0},
      {{""}, 0},    {{" 5"}, 0},   {{"1"}, 1},    {{"255"}, 255}, {{"$0A"}, 10},
      {{"007"}, 7}, {{"7", "junk"}, 7},
  };
  for (int node : {1, 7, 10, 255}) WriteBoth(node);
  for (const Row& row : rows) {
    SCOPED_TRACE("argument \"" + row.args[0] + "\"" + (row.args.size() > 1 ? " and more" : ""));
    args = row.args;
    int seen = -1;
    RunResult r = Run({}, [&] { seen = doorkit::NodeNumber; });
    EXPECT_EQ(0, r.code);
    if (row.node == 0) {
      ASSERT_EQ(3u, r.fatalLines.size());
      EXPECT_EQ("\xFE Invalid Node Number!", r.fatalLines[2]);
      EXPECT_EQ(-1, seen) << "start-up went on";
    } else {
      EXPECT_TRUE(r.fatalLines.empty()) << r.fatalLines[0];
      EXPECT_EQ(row.node, seen);
    }
  }
}

// Rule: SYSTEM gets exactly one backslash at its end, so the configuration is
// found with or without one; the "File Not Found" text shows the path
// upper-cased and the node without leading zeros.
TEST_F(StartupTest, SystemPathWithAndWithoutBackslashOnADrive) {
  fs::path bbs = dir_ / "BBS";
  fs::create_directories(bbs);
  WriteFile(bbs / "CONFIG.1", Bytes(config));
  WriteDropFile();
  machineConfig.drives['C'] = DirText();
  for (const char* system : {"C:\\BBS", "C:\\BBS\\"}) {
    SCOPED_TRACE(system);
    env["SYSTEM"] = system;
    std::string path;
    uint8_t statusFg = 0;
    RunResult r = Run({}, [&] {
      path = doorkit::BbsPath;
      statusFg = NodeConfigRecord.GetByte(doorkit::cfg::StatusFg);
    });
    EXPECT_EQ(0, r.code);
    EXPECT_TRUE(r.fatalLines.empty());
    EXPECT_EQ("C:\\BBS\\", path);
    EXPECT_EQ(14, statusFg);
  }

  env["SYSTEM"] = "c:\\bbs";
  args = {"007"};
  RunResult r = Run();
  ASSERT_EQ(3u, r.fatalLines.size());
  EXPECT_EQ("\xFE File Not Found: C:\\BBS\\\\CONFIG.7", r.fatalLines[2]);
}

// Rule: SYSTEM and the node argument are cut to 80 characters before they are
// looked at; the backslash is added only where it still fits.
TEST_F(StartupTest, SystemAndNodeArgumentAreCutToEighty) {
  const std::string a76(76, 'a');
  const struct {
    const char* name;
    std::string system;
    std::string shown;  // the path in the "File Not Found" line
  } kSystems[] = {
      {"79: the backslash fits", "x:\\" + a76, "X:\\" + doorkit::UpStr(a76) + "\\"},
      {"80: no room for the backslash", "x:\\" + a76 + "b", "X:\\" + doorkit::UpStr(a76) + "B"},
      {"85: the first 80 count", "x:\\" + a76 + "bcdef", "X:\\" + doorkit::UpStr(a76) + "B"},
      {"80 ending in a backslash", "x:\\" + a76 + "\\", "X:\\" + doorkit::UpStr(a76) + "\\"},
  };
  for (const auto& row : kSystems) {
    SCOPED_TRACE(row.name);
    env["SYSTEM"] = row.system;
    std::string path;
    RunResult r = Run({}, [&] { path = doorkit::BbsPath; });
    EXPECT_EQ(0, r.code);
    ASSERT_EQ(3u, r.fatalLines.size());
    EXPECT_EQ("\xFE File Not Found: " + row.shown + "\\CONFIG.1", r.fatalLines[2]);
    EXPECT_EQ("", path) << "start-up went on";
  }

  env["SYSTEM"] = DirText();
  WriteBoth(5);
  const struct {
    const char* name;
    std::string arg;
    int node;  // 0: refused
  } kArgs[] = {
      {"the node's digit is the 80th character", std::string(79, '0') + "5", 5},
      {"the node's digit is the 81st character", std::string(80, '0') + "5", 0},
  };
  for (const auto& row : kArgs) {
    SCOPED_TRACE(row.name);
    args = {row.arg};
    int seen = -1;
    RunResult r = Run({}, [&] { seen = doorkit::NodeNumber; });
    EXPECT_EQ(0, r.code);
    if (row.node == 0) {
      ASSERT_EQ(3u, r.fatalLines.size());
      EXPECT_EQ("\xFE Invalid Node Number!", r.fatalLines[2]);
      EXPECT_EQ(-1, seen);
    } else {
      EXPECT_TRUE(r.fatalLines.empty());
      EXPECT_EQ(row.node, seen);
    }
  }
}

// The mend of the orderly end: a drop file longer than its record comes back as
// exactly one record, byte for byte the same but for the time left, and no
// temporary file is left beside it.
TEST_F(StartupTest, ShutdownWritesBackOneRecordWithTheTimeLeft) {
  std::string original(1500, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7 + 3);
  // The switches the door acts on, set so that it starts for a local caller.
  original[756] = 0;  // StatusBarOn
  original[757] = 0;  // CaptureOn
  original[765] = 1;  // LocalOnly
  doorkit::DropFile d;
  std::copy(original.begin(), original.begin() + doorkit::kDropFileSize, d.bytes.begin());
  d.SetLong(doorkit::drop::TimeLeftSecs, 1234);
  std::copy(d.bytes.begin(), d.bytes.end(), original.begin());
  // Garbage port settings do not matter for a local caller.
  config.SetByte(doorkit::cfg::ComPortNumber, 0);
  config.SetString(doorkit::cfg::ComBase, "junk");
  WriteConfig();
  WriteFile(DropPath(), original);

  bool portOpened = true;
  RunResult r = Run({}, [&] {
    portOpened = doorkit::ComPort != nullptr;
    static_cast<platform::VirtualClock&>(platform::TheMachine().clock()).Advance(100'000'000);
    doorkit::DoorShutdown();
  });
  EXPECT_EQ(0, r.code);
  EXPECT_FALSE(portOpened);

  const std::string after = ReadFile(DropPath());
  ASSERT_EQ(doorkit::kDropFileSize, after.size());
  doorkit::DropFile written;
  std::copy(after.begin(), after.end(), written.bytes.begin());
  const int32_t timeLeft = written.GetLong(doorkit::drop::TimeLeftSecs);
  EXPECT_GE(timeLeft, 1234 - 101);
  EXPECT_LE(timeLeft, 1234 - 99);
  for (size_t i = 0; i < doorkit::kDropFileSize; ++i) {
    if (i >= 368 && i < 372) continue;
    ASSERT_EQ(original[i], after[i]) << "byte " << i;
  }
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dropDir_)) files += e.is_regular_file();
  EXPECT_EQ(1u, files);
}

TEST_F(StartupTest, ShutdownThatCannotRewriteTheDropFileIsAnIoStop) {
  WriteBoth();
  RunResult r = Run({}, [&] {
    fs::remove_all(dropDir_);
    doorkit::DoorShutdown();
  });
  EXPECT_EQ(3, r.code);
  ASSERT_EQ(1u, r.fatalLines.size());
  EXPECT_EQ(0u, r.fatalLines[0].rfind("Runtime error 3", 0)) << r.fatalLines[0];
}

// Rule: a drop file that cannot be written back leaves the one the BBS wrote
// exactly as it was, with nothing beside it, and ends with the I/O error stop
// of the cause: 101 for a full disk (here: the file size limit), 5 for a
// folder the door may not write in.
TEST_F(StartupTest, ShutdownThatCannotWriteKeepsTheOldDropFile) {
  struct Row {
    const char* name;
    std::function<void()> prepare;  // in the child, before the door runs
    mode_t dropDirMode;
    int code;
  };
  const Row rows[] = {
      {"full disk",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit = {1000, 1000};  // less than one record
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       0755, 101},
      {"read-only folder", [] { BecomeUnprivileged(); }, 0555, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBoth();
    const std::string before = ReadFile(DropPath());
    HandTheNodeToNobody();
    chmod(dropDir_.c_str(), row.dropDirMode);
    ChildResult r = RunInChild(row.prepare, [] { doorkit::DoorShutdown(); });
    chmod(dropDir_.c_str(), 0755);
    EXPECT_EQ(row.code, r.code);
    EXPECT_EQ(0u, r.fatal.rfind("Runtime error " + std::to_string(row.code) + ":", 0)) << r.fatal;
    EXPECT_EQ(before, ReadFile(DropPath()));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dropDir_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"RODIVO.1"}, names) << "a half-written file was left";
  }
}

// Rule: both records are opened for reading and writing, so a read-only drop
// file (which the door must write back) stops the door at start-up with access
// denied; the configuration is only ever read, so a read-only one is read.
TEST_F(StartupTest, ReadOnlyDropFileStopsTheStartReadOnlyConfigDoesNot) {
  struct Row {
    const char* name;
    bool configReadOnly, dropReadOnly;
    int code;
  };
  const Row rows[] = {
      {"read-only drop file", false, true, 5},
      {"read-only configuration", true, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBoth();
    HandTheNodeToNobody();
    chmod(ConfigPath().c_str(), row.configReadOnly ? 0444 : 0644);
    chmod(DropPath().c_str(), row.dropReadOnly ? 0444 : 0644);
    // Only start-up runs: a door that got past it ends with 0.
    ChildResult r = RunInChild([] { BecomeUnprivileged(); }, {});
    EXPECT_EQ(row.code, r.code);
    if (row.code != 0) {
      EXPECT_EQ(0u, r.fatal.rfind("Runtime error 5:", 0)) << r.fatal;
    } else {
      EXPECT_EQ("", r.fatal);
    }
  }
}

// An existing capture file is appended to, never truncated; a missing one is
// created empty.
TEST_F(StartupTest, CaptureFileIsAppendedOrCreated) {
  dropFile.SetBool(doorkit::drop::CaptureOn, true);
  WriteBoth();
  const fs::path capture = dir_ / "NVCAP1.CAP";
  for (const char* before : {"earlier visit\r\n", ""}) {
    SCOPED_TRACE(*before ? "existing" : "missing");
    fs::remove(capture);
    if (*before) WriteFile(capture, before);
    RunResult r = Run({}, [] { doorkit::DoorShutdown(); });
    EXPECT_EQ(0, r.code);
    ASSERT_TRUE(fs::exists(capture));
    EXPECT_EQ(before, ReadFile(capture));
  }
}

// Rule: with the status bar the window starts at row 3 and the cursor keeps its
// place on the screen; without it the window is the whole screen and output
// starts at column 1 of the cursor's row. A place above the window is ignored.
TEST_F(StartupTest, WindowAndCursorAfterStartup) {
  struct Row {
    const char* name;
    bool statusBar;
    int col, row;  // cursor before start-up (screen)
    int top;
    int expectCol, expectScreenRow;
    int screenRows = 25;
  };
  const Row rows[] = {
      {"bar off", false, 5, 10, 1, 1, 10},
      {"bar on", true, 5, 10, 3, 5, 10},
      {"bar on, cursor in row 1", true, 5, 1, 3, 1, 3},
      {"bar off, cursor in row 1", false, 5, 1, 1, 1, 2},
      {"bar on, 43 rows, cursor in the last row", true, 80, 43, 3, 80, 43, 43},
      {"bar off, 50 rows, cursor in row 49", false, 7, 49, 1, 1, 49, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    machineConfig.rows = row.screenRows;
    dropFile.SetBool(doorkit::drop::StatusBarOn, row.statusBar);
    WriteBoth();
    int top = 0, bottom = 0, x = 0, y = 0, screenRows = 0;
    uint8_t barAttr = 0;
    inspect = [&](testsupport::TestMachine& tm) { barAttr = tm.Attr(1, 1); };
    RunResult r = Run([&] { platform::GotoXY(row.col, row.row); },
                      [&] {
                        top = platform::WindowTop();
                        bottom = platform::WindowBottom();
                        x = platform::WhereX();
                        y = platform::WhereY() + platform::WindowTop() - 1;
                        screenRows = doorkit::ScreenRows;
                      });
    inspect = {};
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(row.top, top);
    EXPECT_EQ(row.screenRows, bottom);
    EXPECT_EQ(row.screenRows, screenRows);
    EXPECT_EQ(row.expectCol, x);
    EXPECT_EQ(row.expectScreenRow, y);
    if (row.statusBar) {
      EXPECT_EQ(14 + 16 * 1, barAttr) << "bar drawn in StatusFg on StatusBg";
    } else {
      EXPECT_EQ(0x07, barAttr) << "no bar drawn";
    }
  }
}

TEST_F(StartupTest, EmulationIsAnsiOnlyForExactlyANS) {
  struct Row {
    std::string code;  // raw field: length byte from the text, up to 4 bytes
    const char* emulation;
  };
  const Row rows[] = {{"ANS", "ANS"}, {"ans", "ASC"}, {"ANSI", "ASC"},
                      {"AN", "ASC"},  {"", "ASC"},    {"ASC", "ASC"}};
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.code + "\"");
    // Written as the BBS would, even past the field's room: "ANSI" runs into
    // LocalOnly, which then reads as set.
    dropFile.bytes[761] = static_cast<uint8_t>(row.code.size());
    for (size_t i = 0; i < row.code.size(); ++i) dropFile.bytes[762 + i] = row.code[i];
    dropFile.SetBool(doorkit::drop::LocalOnly, row.code.size() < 4 || row.code[3] != 0);
    WriteBoth();
    std::string emulation;
    RunResult r = Run({}, [&] { emulation = doorkit::Emulation; });
    EXPECT_EQ(0, r.code);
    EXPECT_EQ(row.emulation, emulation);
  }
}


// A local node serves the sysop's keyboard alone; the host is told, once, so a
// host without one can say that nobody can type. A remote node says nothing.
TEST_F(StartupTest, ALocalNodeTellsTheHostThatOnlyTheLocalKeyboardServes) {
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "remote");
    config.SetByte(doorkit::cfg::ComPortNumber, 1);
    dropFile.SetBool(doorkit::drop::LocalOnly, local);
    WriteBoth();
    int told = 0;
    testsupport::ScriptedLinePeer modem;
    prepare = [&](testsupport::TestMachine& tm) {
      tm.machine.program.onLocalKeysOnly = [&] { ++told; };
      platform::WireComPort(tm.machine, 0, &modem);
    };
    RunResult r = Run();
    EXPECT_EQ(0, r.code);
    EXPECT_TRUE(r.fatalLines.empty()) << r.fatalLines[0];
    EXPECT_EQ(told, local ? 1 : 0);
  }
}

}  // namespace
