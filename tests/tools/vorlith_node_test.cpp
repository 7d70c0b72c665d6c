// vorlith-node as a sysop runs it: the built program on real files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/records.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::ToolRun;

class VorlithNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-nodetool-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    work_ = dir_ / "node";
    fs::create_directories(work_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Tool(const std::vector<std::string>& args, const std::string& shell = "") {
    return testsupport::RunNodeTool(args, dir_, shell);
  }

  // Field=Value lines of `show`, by field name.
  std::map<std::string, std::string> Show(const fs::path& file) {
    ToolRun r = Tool({"show", file.string()});
    EXPECT_EQ(0, r.code) << r.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      EXPECT_NE(std::string::npos, eq) << line;
      EXPECT_TRUE(fields.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
    }
    return fields;
  }

  // Every file of the node directory with its bytes.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(work_)) files[e.path().filename()] = ReadFile(e.path());
    return files;
  }

  fs::path dir_, work_;
};

TEST_F(VorlithNodeTest, CreateMakesBothRecordsForALocalCaller) {
  ToolRun r = Tool({"create", work_.string(), "3"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ(doorkit::kNodeConfigSize, fs::file_size(work_ / "CONFIG.3"));
  EXPECT_EQ(doorkit::kDropFileSize, fs::file_size(work_ / "RODIVO.3"));

  auto config = Show(work_ / "CONFIG.3");
  auto drop = Show(work_ / "RODIVO.3");
  // show lists every field of its record, each once.
  EXPECT_EQ(doorkit::NodeConfigFields().size(), config.size());
  for (const auto& f : doorkit::NodeConfigFields()) EXPECT_TRUE(config.count(f.name)) << f.name;
  EXPECT_EQ(doorkit::DropFileFields().size(), drop.size());
  for (const auto& f : doorkit::DropFileFields()) EXPECT_TRUE(drop.count(f.name)) << f.name;

  EXPECT_TRUE(fs::equivalent(work_, config["DropFileDir"])) << config["DropFileDir"];
  EXPECT_EQ(config["DropFileDir"], config["CaptureDir"]);
  EXPECT_EQ("1", config["ComPortNumber"]);
  EXPECT_EQ("14", config["StatusFg"]);
  EXPECT_EQ("1", config["StatusBg"]);
  EXPECT_EQ("12", config["AlertFg"]);
  EXPECT_EQ("", config["Macros20"]);
  EXPECT_EQ("1", drop["LocalOnly"]);
  EXPECT_EQ("1", drop["StatusBarOn"]);
  EXPECT_EQ("0", drop["CaptureOn"]);
  EXPECT_EQ("ANS", drop["EmulationCode"]);
  EXPECT_EQ("3600", drop["TimeLeftSecs"]);
  EXPECT_EQ("38400", drop["ConnectBaud"]);
  EXPECT_EQ("100", drop["SecurityLevel"]);
  EXPECT_EQ("0", drop["UploadTotal"]);
  EXPECT_FALSE(drop["UserName"].empty());
}

// A node directory whose path is too long for the capture field: create says
// so naming the field, and takes the directory a sysop gives instead.
TEST_F(VorlithNodeTest, CreateInADirectoryTooLongForAFieldTakesTheGivenOne) {
  const fs::path deep = work_ / std::string(130, 'd');
  fs::create_directories(deep);
  ToolRun refused = Tool({"create", deep.string(), "2"});
  EXPECT_EQ(2, refused.code);
  EXPECT_NE(std::string::npos, refused.err.find("CaptureDir")) << refused.err;
  EXPECT_FALSE(fs::exists(deep / "CONFIG.2"));

  ToolRun r = Tool({"create", deep.string(), "2", "CaptureDir=C:\\CAPTURE"});
  ASSERT_EQ(0, r.code) << r.err;
  auto config = Show(deep / "CONFIG.2");
  EXPECT_EQ("C:\\CAPTURE", config["CaptureDir"]);
  EXPECT_TRUE(fs::equivalent(deep, config["DropFileDir"])) << config["DropFileDir"];
}

// Round trip: fields of either record on the command line, then changed in place.
TEST_F(VorlithNodeTest, CreateShowSetShow) {
  const std::string name30(30, 'N');
  ToolRun r = Tool({"create", work_.string(), "12", "UserName=" + name30, "ComBase=$2F8",
                    "UploadTotal=1234.5", "ConnectBaud=-7", "Macros11=@X1Fhello", "LocalOnly=0"});
  ASSERT_EQ(0, r.code) << r.err;
  auto config = Show(work_ / "CONFIG.12");
  auto drop = Show(work_ / "RODIVO.12");
  EXPECT_EQ("$2F8", config["ComBase"]);
  EXPECT_EQ("@X1Fhello", config["Macros11"]);
  EXPECT_EQ(name30, drop["UserName"]);
  EXPECT_EQ("1234.5", drop["UploadTotal"]);
  EXPECT_EQ("-7", drop["ConnectBaud"]);
  EXPECT_EQ("0", drop["LocalOnly"]);

  r = Tool({"set", (work_ / "RODIVO.12").string(), "TimeLeftSecs=-60", "DownloadTotal=0.25",
            "FlagS=1", "UserName="});
  ASSERT_EQ(0, r.code) << r.err;
  auto after = Show(work_ / "RODIVO.12");
  EXPECT_EQ("-60", after["TimeLeftSecs"]);
  EXPECT_EQ("0.25", after["DownloadTotal"]);
  EXPECT_EQ("1", after["FlagS"]);
  EXPECT_EQ("", after["UserName"]);
  EXPECT_EQ("1234.5", after["UploadTotal"]);
  EXPECT_EQ("-7", after["ConnectBaud"]);
}

// A drop file of the BBS's own with bytes the tool knows nothing of, and longer
// than its record: set changes only the bytes of the named fields.
TEST_F(VorlithNodeTest, SetKeepsEveryOtherByte) {
  std::string original(1500, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 13 + 5);
  const fs::path file = work_ / "RODIVO.4";
  std::ofstream(file, std::ios::binary) << original;

  ToolRun r = Tool({"set", file.string(), "TimeLeftSecs=$01020304", "UserName=Al"});
  ASSERT_EQ(0, r.code) << r.err;
  const std::string after = ReadFile(file);
  ASSERT_EQ(original.size(), after.size());
  std::string expected = original;
  expected[0] = 2;
  expected[1] = 'A';
  expected[2] = 'l';
  expected[368] = 4;
  expected[369] = 3;
  expected[370] = 2;
  expected[371] = 1;
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(expected[i], after[i]) << "byte " << i;
  EXPECT_EQ(1u, Snapshot().size()) << "a temporary file was left behind";
}

// A run killed while it writes a record (here by the file size limit) leaves
// its temporary file beside it. The next rewrite of that record, the tool's
// or a door's, clears it, and leaves alone one that a live writer holds locked.
TEST_F(VorlithNodeTest, ARewriteClearsAKilledRunsTemporaryFileButNotALiveWritersOne) {
  ASSERT_EQ(0, Tool({"create", work_.string(), "1"}).code);
  const std::map<std::string, std::string> made = Snapshot();
  const auto temps = [&] {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Snapshot())
      if (name.rfind(".CONFIG.1.", 0) == 0) names.push_back(name);
    return names;
  };

  // A 512-byte limit: SIGXFSZ ends the run in the middle of the 10000 bytes.
  ToolRun killed = Tool({"set", (work_ / "CONFIG.1").string(), "Macros1=killed"}, "ulimit -f 1; exec ");
  EXPECT_EQ(-1, killed.code) << "the run was not killed";
  const std::vector<std::string> left = temps();
  ASSERT_EQ(1u, left.size()) << "the killed run left no temporary file";
  EXPECT_EQ(made.at("CONFIG.1"), ReadFile(work_ / "CONFIG.1"));

  // A writer still at work: its temporary file carries its write lock.
  const fs::path live = work_ / ".CONFIG.1.Live01";
  testsupport::HeldWriteLock liveLock(live);
  ASSERT_TRUE(liveLock.Held());

  ToolRun r = Tool({"set", (work_ / "CONFIG.1").string(), "Macros1=after"});
  liveLock.Release();
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("after", Show(work_ / "CONFIG.1")["Macros1"]);
  EXPECT_EQ(std::vector<std::string>{live.filename()}, temps()) << "the killed run's file stays, or the live one went";
  EXPECT_EQ(made.at("RODIVO.1"), ReadFile(work_ / "RODIVO.1"));
}

// Rule: a file that cannot be read or a directory that is not there is a file
// failure, exit code 1 with one line, and nothing is written anywhere.
TEST_F(VorlithNodeTest, FileFailuresEndWithCodeOne) {
  const std::string missing = (work_ / "RODIVO.9").string();
  const std::string noDir = (work_ / "no-such-dir").string();
  const std::vector<std::vector<std::string>> rows = {
      {"show", missing},
      {"set", missing, "FlagS=1"},
      {"create", noDir, "1"},
      {"show", work_.string()},  // a directory
      {"show", "/dev/null"},     // a device is no record file
      {"set", "/dev/null", "FlagS=1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0] + " " + row[1]);
    ToolRun r = Tool(row);
    EXPECT_EQ(1, r.code);
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "not one line: " << r.err;
    EXPECT_TRUE(Snapshot().empty());
  }
}

TEST_F(VorlithNodeTest, ShowOfAMissingFileSaysItDoesNotExist) {
  const std::string missing = (work_ / "RODIVO.9").string();
  ToolRun r = Tool({"show", missing});
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("vorlith-node: " + missing + ": No such file or directory\n", r.err);
}

TEST_F(VorlithNodeTest, HelpPrintsEveryCommandOnStandardOutput) {
  for (const char* help : {"--help", "-h", "help"}) {
    SCOPED_TRACE(help);
    ToolRun r = Tool({help});
    EXPECT_EQ(0, r.code);
    EXPECT_EQ("", r.err);
    for (const char* command : {"create DIR NODE", "show FILE", "set FILE", "run DROPFILE"})
      EXPECT_NE(std::string::npos, r.out.find(command)) << r.out;
  }
  ToolRun run = Tool({"run", "--help"});
  EXPECT_EQ(0, run.code);
  EXPECT_NE(std::string::npos, run.out.find("run DROPFILE [--wall DIR]")) << run.out;
  // Every command takes --help or -h in place of its arguments (not as a file, a wall line
  // number or an unknown option) and prints the usage.
  for (const char* command : {"create", "show", "set", "wall", "history", "remove"}) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(command) + " " + help);
      ToolRun r = Tool({command, help});
      EXPECT_EQ(0, r.code);
      EXPECT_EQ("", r.err);
      EXPECT_NE(std::string::npos, r.out.find(std::string("vorlith-node ") + command + " ")) << r.out;
    }
  }
}

TEST_F(VorlithNodeTest, RunRefusesAWrongCommandLineInOneLine) {
  const std::vector<std::vector<std::string>> rows = {
      {"run"},
      {"run", "DOOR.SYS", "CHAIN.TXT"},
      {"run", "DOOR.SYS", "--wall"},
      {"run", "DOOR.SYS", "--wall="},
      {"run", "DOOR.SYS", "--node", "3"},
      {"run", (work_ / "DOOR.SYS").string()},  // no such file
  };
  for (const auto& row : rows) {
    std::string name;
    for (const auto& a : row) name += a + " ";
    SCOPED_TRACE(name);
    ToolRun r = Tool(row);
    EXPECT_EQ(2, r.code);
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "not one line: " << r.err;
    EXPECT_EQ("", r.out);
  }
}

// A record reached through a symbolic link is changed where it lies: the link
// stays a link, the file behind it gets the change and keeps its mode.
TEST_F(VorlithNodeTest, SetThroughALinkChangesTheFileBehindItAndKeepsItsMode) {
  ASSERT_EQ(0, Tool({"create", work_.string(), "5"}).code);
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  fs::rename(work_ / "RODIVO.5", shared / "RODIVO.5");
  fs::create_symlink(shared / "RODIVO.5", work_ / "RODIVO.5");
  fs::permissions(shared / "RODIVO.5", fs::perms::owner_read | fs::perms::owner_write);

  ToolRun r = Tool({"set", (work_ / "RODIVO.5").string(), "TimeLeftSecs=77"});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_TRUE(fs::is_symlink(work_ / "RODIVO.5"));
  EXPECT_EQ("77", Show(shared / "RODIVO.5")["TimeLeftSecs"]);
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
            fs::status(shared / "RODIVO.5").permissions() & fs::perms::mask);
  size_t files = 0;
  for (auto& e : fs::directory_iterator(shared)) files += e.is_regular_file();
  EXPECT_EQ(1u, files) << "a temporary file was left behind";
}

// Rule: a refused command says why in one line, exits with 2 and leaves every
// file as it was, also when its first assignments were good.
TEST_F(VorlithNodeTest, RefusedCommandsChangeNothing) {
  ASSERT_EQ(0, Tool({"create", work_.string(), "1"}).code);
  const std::string drop = (work_ / "RODIVO.1").string();
  const std::string config = (work_ / "CONFIG.1").string();
  const std::string w = work_.string();
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"frobnicate"},
      {"show"},
      {"set", drop},
      {"set", drop, "NoSuchField=1"},
      {"set", drop, "TimeLeftSecs"},
      {"set", drop, "SecurityLevel=256"},
      {"set", drop, "SecurityLevel=-1"},
      {"set", drop, "SecurityLevel=ten"},
      {"set", drop, "TimeLeftSecs=2147483648"},
      {"set", drop, "TimeLeftSecs=12abc"},
      {"set", drop, "LocalOnly=2"},
      {"set", drop, "LocalOnly=yes"},
      {"set", drop, "UploadTotal=nan"},
      {"set", drop, "UploadTotal=inf"},
      {"set", drop, "UploadTotal=1e999"},
      {"set", drop, "UploadTotal=12,5"},
      {"set", drop, "UserName=" + std::string(31, 'x')},
      {"set", drop, "EmulationCode=ANSI"},
      {"set", drop, "TimeLeftSecs=5", "FlagS=1", "Bogus=1"},
      {"set", drop, "StatusFg=3"},
      {"set", config, "Macros1=" + std::string(66, 'm')},
      {"create", w, "0"},
      {"create", w, "256"},
      {"create", w, "two"},
      {"create", w},
      {"create", w, "2", "UserName=ok", "ConnectBaud=fast"},
  };
  const auto before = Snapshot();
  for (const auto& row : rows) {
    std::string name;
    for (const auto& a : row) name += a.substr(0, 40) + " ";
    SCOPED_TRACE(name);
    ToolRun r = Tool(row);
    EXPECT_EQ(2, r.code);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "not one line: " << r.err;
    EXPECT_EQ(before, Snapshot());
  }
}

}  // namespace
