// The wall file across whole visits of the door: first run, a ten-line wall,
// an empty line, walls of other sizes, and two nodes storing at one moment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doorkit/globals.h"
#include "platform/pc/machine.h"
#include "platform/program.h"
#include "support/test_machine.h"
#include "support/wall_fixture.h"
#include "wall/program.h"
#include "wall/wall.h"

namespace {

using walltest::ReadHostFile;
using walltest::WallText;
using walltest::WriteHostFile;

std::vector<std::string> Numbered(const std::string& prefix, int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

class WallFileTest : public ::testing::Test {
 protected:
  // One whole visit of the door with the sysop typing `keys`; returns the exit code.
  int Visit(const std::string& keys, uint8_t thenScan = 0) {
    if (!walltest::HostFileExists(node.DropPath())) node.Write();
    TestMachine tm(node.MachineConfigFor());
    tm.Type(keys);
    if (thenScan != 0) tm.Press(thenScan);
    const int code = platform::RunProgram(wall::VorlithProgram);
    screen.clear();
    for (int row = 1; row <= 25; ++row) screen += tm.ScreenRow(row) + "\n";
    doorkit::ResetKitGlobals();
    wall::ResetWallState();
    return code;
  }
  bool ScreenShows(const std::string& text) { return screen.find(text) != std::string::npos; }

  walltest::SampleNode node;
  std::string screen;
};

TEST_F(WallFileTest, FirstRunWithALineCreatesTheWall) {
  EXPECT_EQ(0, Visit("first words\r"));
  EXPECT_TRUE(ScreenShows("pUSH eNTER 2 x-IT"));
  std::vector<std::string> expected(8, " ");
  expected.push_back("");
  expected.push_back("first words");
  EXPECT_EQ(WallText(expected), ReadHostFile(node.WallPath()));
}

TEST_F(WallFileTest, FirstRunWithAnEmptyLineCreatesNothing) {
  EXPECT_EQ(0, Visit("ab\b\b\r"));
  EXPECT_TRUE(ScreenShows("tRY nEXT tiME mA fRiENd"));
  EXPECT_FALSE(walltest::HostFileExists(node.WallPath()));
}

TEST_F(WallFileTest, NewLineBecomesTheNewestOfTenAndTheOldestGoes) {
  WriteHostFile(node.WallPath(), WallText(Numbered("old ", 10)));
  EXPECT_EQ(0, Visit("brand new\r"));
  std::vector<std::string> expected = Numbered("old ", 10);
  expected.erase(expected.begin());
  expected.push_back("brand new");
  EXPECT_EQ(WallText(expected), ReadHostFile(node.WallPath()));
  EXPECT_TRUE(ScreenShows("old 1")) << "the wall was shown before the input";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.drop.bytes.data()), doorkit::kDropFileSize),
            ReadHostFile(node.DropPath()))
      << "the normal end leaves the drop file as the BBS wrote it";
}

TEST_F(WallFileTest, EmptyLineLeavesTheWallUntouched) {
  const std::string before = WallText(Numbered("keep ", 10));
  WriteHostFile(node.WallPath(), before);
  struct stat st0;
  ASSERT_EQ(0, ::stat(node.WallPath().c_str(), &st0));
  sleep(1);  // so a rewrite would show in the modification time
  EXPECT_EQ(0, Visit("\r"));
  struct stat st1;
  ASSERT_EQ(0, ::stat(node.WallPath().c_str(), &st1));
  EXPECT_EQ(before, ReadHostFile(node.WallPath()));
  EXPECT_EQ(st0.st_ino, st1.st_ino) << "not rewritten either";
  EXPECT_EQ(st0.st_mtime, st1.st_mtime);
}

TEST_F(WallFileTest, WallsOfOtherSizesKeepTheNewLineNewest) {
  struct Row {
    const char* name;
    int oldLines;
  };
  for (const Row& r : {Row{"empty file", 0}, Row{"three lines", 3}, Row{"nine lines", 9},
                       Row{"fourteen lines", 14}}) {
    SCOPED_TRACE(r.name);
    const std::vector<std::string> old = Numbered("L", r.oldLines);
    WriteHostFile(node.WallPath(), WallText(old));
    EXPECT_EQ(0, Visit("mine\r"));
    std::vector<std::string> expected = old;
    expected.push_back("mine");
    while (expected.size() > 10) expected.erase(expected.begin());
    expected.insert(expected.begin(), 10 - expected.size(), "");
    EXPECT_EQ(WallText(expected), ReadHostFile(node.WallPath()));
  }
}

TEST_F(WallFileTest, EndThroughTheKitLeavesTheWallAsItWas) {
  const std::string before = WallText(Numbered("w", 10));
  WriteHostFile(node.WallPath(), before);
  node.Write();
  struct stat drop0;
  ASSERT_EQ(0, ::stat(node.DropPath().c_str(), &drop0));
  EXPECT_EQ(0, Visit("half a li", 35));  // Alt-H while typing
  EXPECT_EQ(before, ReadHostFile(node.WallPath()));
  EXPECT_TRUE(ScreenShows("half a li"));
  struct stat drop1;
  ASSERT_EQ(0, ::stat(node.DropPath().c_str(), &drop1));
  EXPECT_NE(drop0.st_ino, drop1.st_ino) << "the orderly end wrote the drop file anew";
}

// Each child process is one node storing its lines; the wall holds ten lines,
// so with five lines each the final wall must be exactly the ten new lines.
void StoreLinesAsANode(const std::string& dir, const std::string& name, int readFd) {
  platform::MachineConfig config;
  config.currentDir = dir;
  // A real clock: the lock's wait must let the other process finish its store.
  platform::Machine machine(config, platform::MakeHostClock(1.0));
  platform::MachineScope scope(machine);
  char go;
  if (read(readFd, &go, 1) != 1) _exit(90);
  const int code = platform::RunProgram([&] {
    for (int i = 1; i <= 5; ++i) {
      wall::ResetWallState();
      platform::Assign(wall::WallFile, ".\\vorlith.dat");
      wall::NewLine = name + std::to_string(i);
      wall::StoreNewLine();
      wall::RotateWall();
    }
  });
  wall::ResetWallState();
  _exit(code);
}

TEST(WallTwoNodes, StoringAtTheSameMomentLosesNoLine) {
  walltest::SampleNode node;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteHostFile(node.WallPath(), WallText(Numbered("seed", 10)));
    int gate[2];
    ASSERT_EQ(0, pipe(gate));
    pid_t pids[2];
    const char* names[2] = {"A", "B"};
    for (int n = 0; n < 2; ++n) {
      pids[n] = fork();
      ASSERT_GE(pids[n], 0);
      if (pids[n] == 0) {
        close(gate[1]);
        StoreLinesAsANode(node.dir, names[n], gate[0]);
      }
    }
    close(gate[0]);
    ASSERT_EQ(2, write(gate[1], "gg", 2));  // both start together
    close(gate[1]);
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string wallText = ReadHostFile(node.WallPath());
    EXPECT_EQ(-1, static_cast<int>(wallText.find("seed"))) << wallText;
    for (const char* name : names) {
      size_t last = 0;
      for (int i = 1; i <= 5; ++i) {
        const std::string line = std::string(name) + std::to_string(i) + "\r\n";
        const size_t at = wallText.find(line);
        ASSERT_NE(std::string::npos, at) << line << " lost in\n" << wallText;
        EXPECT_GE(at, last) << "each node's lines stay in its order";
        last = at;
      }
    }
    EXPECT_EQ(10, walltest::CountOf(wallText, "\r\n"));
  }
}

}  // namespace
