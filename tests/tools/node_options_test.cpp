// The node tool's command-line conventions, the same for every command: the
// value of an option after "=" or as the next word, "--" before operands,
// each command's own usage for --help, refusals that name the option as the
// sysop typed it, and the system's own words for a file it cannot read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ToolRun;

class NodeOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-options-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    wall_ = dir_ / "wall";
    fs::create_directories(wall_);
    std::string lines;
    for (int i = 1; i <= 10; ++i) lines += "line " + std::to_string(i) + "\r\n";
    testsupport::WriteFile(wall_ / "vorlith.dat", lines);
  }
  void TearDown() override { fs::remove_all(dir_); }

  ToolRun Tool(const std::vector<std::string>& args) { return testsupport::RunNodeTool(args, dir_); }

  fs::path dir_, wall_;
};

// "--name=value" and "--name value" mean the same, for every option.
TEST_F(NodeOptionsTest, AnOptionsValueMayFollowAnEqualsSign) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(0, Tool({"remove", wall_.string(), "1"}).code);  // four removals in the history
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
      {{"wall", wall_.string(), "--format=text"}, {"wall", wall_.string(), "--format", "text"}},
      {{"history", wall_.string(), "--last=3"}, {"history", wall_.string(), "--last", "3"}},
      {{"history", "--format=json", "--last=2", wall_.string()}, {"history", wall_.string(), "--format", "json", "--last", "2"}},
  };
  for (const auto& [joined, apart] : pairs) {
    SCOPED_TRACE(joined[1] + " " + joined.back());
    const ToolRun a = Tool(joined), b = Tool(apart);
    ASSERT_EQ(0, a.code) << a.err;
    ASSERT_EQ(0, b.code) << b.err;
    EXPECT_EQ(b.out, a.out);
    EXPECT_FALSE(a.out.empty());
  }
  const ToolRun three = Tool({"history", wall_.string(), "--last=3"});
  EXPECT_EQ(3, std::count(three.out.begin(), three.out.end(), '\n')) << three.out;
  // Given twice, the last value counts (a wrapper may put its own after a default).
  const ToolRun overridden = Tool({"history", wall_.string(), "--last=1", "--last", "2"});
  EXPECT_EQ(2, std::count(overridden.out.begin(), overridden.out.end(), '\n')) << overridden.out;
}

// After "--" a word that starts with "-" is an operand: here a directory
// named "-w" and a record file named "--help".
TEST_F(NodeOptionsTest, DoubleDashEndsTheOptions) {
  fs::create_directories(dir_ / "-w");
  fs::copy_file(wall_ / "vorlith.dat", dir_ / "-w" / "vorlith.dat");
  ToolRun r = testsupport::RunNodeTool({"wall", "--format", "text", "--", "-w"}, dir_, "cd " + testsupport::ShellQuote(dir_.string()) + " &&");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("line 10")) << r.out;

  ASSERT_EQ(0, Tool({"create", dir_.string(), "4"}).code);
  fs::rename(dir_ / "RODIVO.4", dir_ / "--help");
  r = testsupport::RunNodeTool({"show", "--", "--help"}, dir_, "cd " + testsupport::ShellQuote(dir_.string()) + " &&");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("TimeLeftSecs=3600\n")) << r.out;
  r = testsupport::RunNodeTool({"set", "--", "--help", "TimeLeftSecs=60"}, dir_, "cd " + testsupport::ShellQuote(dir_.string()) + " &&");
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_NE(std::string::npos, Tool({"show", (dir_ / "--help").string()}).out.find("TimeLeftSecs=60\n"));
}

// Each refusal is one line naming the option the sysop typed; nothing is run.
TEST_F(NodeOptionsTest, ARefusedOptionIsNamedAsTyped) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::string w = wall_.string();
  const Case cases[] = {
      {{"wall", w, "--colour=red"}, "unknown option --colour"},
      {{"wall", w, "--format="}, "--format needs a value"},
      {{"wall", w, "--output"}, "--output needs a value"},
      {{"wall", w, "--utf8=yes"}, "--utf8 takes no value"},
      {{"history", w, "--last=0"}, "--last must be"},
      {{"history", w, "--utf8"}, "unknown option --utf8"},
      {{"remove", w, "-x", "1"}, "unknown option -x"},
      {{"show", "--verbose", "FILE"}, "unknown option --verbose"},
      {{"create", dir_.string(), "1", "--force"}, "unknown option --force"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const ToolRun r = Tool(c.args);
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(0u, testsupport::ReadFile(wall_ / "vorlith.dat").find("line 1\r\n")) << "remove ran";
}

// A command's --help is its own usage, anywhere before "--", and nothing else.
TEST_F(NodeOptionsTest, EachCommandsHelpIsItsOwnUsage) {
  const std::vector<std::string> commands = {"create", "show", "set", "run", "wall", "history", "remove"};
  for (const std::string& command : commands) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"}, {command, "-h"}, {command, "x", "--format=y", "--help"}}) {
      SCOPED_TRACE(args.back() + " of " + command);
      const ToolRun r = Tool(args);
      EXPECT_EQ(0, r.code);
      EXPECT_EQ("", r.err);
      EXPECT_EQ(0u, r.out.find("usage: vorlith-node " + command + " ")) << r.out;
      EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
    }
  }
  const ToolRun all = Tool({"--help"});
  EXPECT_EQ(0, all.code);
  for (const std::string& command : commands)
    EXPECT_NE(std::string::npos, all.out.find("vorlith-node " + command + " ")) << all.out;
}

// The node tool always; the door, whose command line is the node number, in
// place of the start-up error a word that is no node number gets.
TEST_F(NodeOptionsTest, BothProgramsTellOneVersion) {
  const ToolRun r = Tool({"--version"});
  EXPECT_EQ(0, r.code);
  EXPECT_EQ("", r.err);
  ASSERT_EQ(0u, r.out.find("vorlith-node ")) << r.out;
  const std::string version = r.out.substr(13);
  EXPECT_TRUE(version.size() > 1 && std::isdigit(static_cast<unsigned char>(version[0])) && version.back() == '\n') << r.out;
  const std::string door = testsupport::RunShell("env -i " + testsupport::ShellQuote(testsupport::DoorBinary()) +
                                                 " --version 2>&1; echo \"exit=$?\"");
  EXPECT_EQ("vorlith " + version + "exit=0\n", door);
}

// A record file that cannot be read says why, in the system's words.
TEST_F(NodeOptionsTest, AnUnreadableFileGivesItsReason) {
  fs::create_symlink("loop", dir_ / "loop");
  testsupport::WriteFile(dir_ / "plain", "x");
  struct Case {
    fs::path file;
    const char* reason;
  };
  const Case cases[] = {
      {dir_ / "RODIVO.9", "No such file or directory"},
      {dir_ / "loop", "Too many levels of symbolic links"},
      {dir_ / "plain" / "RODIVO.1", "Not a directory"},
      {dir_, "not a file"},
      {"/dev/null", "not a file"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"show", "set"}) {
      SCOPED_TRACE(std::string(command) + " " + c.file.string());
      std::vector<std::string> args = {command, c.file.string()};
      if (std::string(command) == "set") args.push_back("FlagS=1");
      const ToolRun r = Tool(args);
      EXPECT_EQ(1, r.code);
      EXPECT_EQ("vorlith-node: " + c.file.string() + ": " + c.reason + "\n", r.err);
    }
  }
}

}  // namespace
