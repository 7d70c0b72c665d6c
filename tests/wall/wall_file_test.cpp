// The wall file across whole visits of the door: first run, a ten-line wall,
// an empty line, walls of other sizes, and two nodes storing at one moment.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

using testsupport::ReadFile;
using testsupport::WallText;
using testsupport::WriteFile;

std::vector<std::string> Numbered(const std::string& prefix, int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Hidden files in a directory: what a rewrite written beside would leave.
std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' && name != "." && name != ".." && name != ".vorlith.lck") names.push_back(name);
  }
  closedir(d);
  return names;
}

class WallFileTest : public ::testing::Test {
 protected:
  // One whole visit of the door with the sysop typing `keys`; returns the exit code.
  int Visit(const std::string& keys, uint8_t thenScan = 0) {
    if (!testsupport::FileExists(node.DropPath())) node.Write();
    testsupport::TestMachine tm(node.MachineConfigFor());
    tm.Type(keys);
    if (thenScan != 0) tm.Press(thenScan);
    return testsupport::RunWallVisit(tm, screen);
  }
  bool ScreenShows(const std::string& text) { return screen.find(text) != std::string::npos; }
  // The same visit in a child process that first runs `setUp` (limits, another
  // user); returns the child's exit code, or -signal when a signal ended it.
  int VisitInChild(const std::string& keys, const std::function<void()>& setUp) {
    if (!testsupport::FileExists(node.DropPath())) node.Write();
    int out[2];
    if (pipe(out) != 0) return -1000;
    const pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      setUp();
      const int code = Visit(keys);
      const ssize_t n = write(out[1], screen.data(), screen.size());
      _exit(n == static_cast<ssize_t>(screen.size()) ? code : 90);
    }
    close(out[1]);
    screen.clear();
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) screen.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  testsupport::SampleNode node;
  std::string screen;
};

TEST_F(WallFileTest, FirstRunWithALineCreatesTheWall) {
  EXPECT_EQ(0, Visit("first words\r"));
  EXPECT_TRUE(ScreenShows("pUSH eNTER 2 x-IT"));
  std::vector<std::string> expected(8, " ");
  expected.push_back("");
  expected.push_back("first words");
  EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
}

TEST_F(WallFileTest, FirstRunWithAnEmptyLineCreatesNothing) {
  EXPECT_EQ(0, Visit("ab\b\b\r"));
  EXPECT_TRUE(ScreenShows("tRY nEXT tiME mA fRiENd"));
  EXPECT_FALSE(testsupport::FileExists(node.WallPath()));
}

TEST_F(WallFileTest, NewLineBecomesTheNewestOfTenAndTheOldestGoes) {
  WriteFile(node.WallPath(), WallText(Numbered("old ", 10)));
  EXPECT_EQ(0, Visit("brand new\r"));
  std::vector<std::string> expected = Numbered("old ", 10);
  expected.erase(expected.begin());
  expected.push_back("brand new");
  EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
  EXPECT_TRUE(ScreenShows("old 1")) << "the wall was shown before the input";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(node.drop.bytes.data()), doorkit::kDropFileSize),
            ReadFile(node.DropPath()))
      << "the normal end leaves the drop file as the BBS wrote it";
}

TEST_F(WallFileTest, EmptyLineLeavesTheWallUntouched) {
  const std::string before = WallText(Numbered("keep ", 10));
  WriteFile(node.WallPath(), before);
  struct stat st0;
  ASSERT_EQ(0, ::stat(node.WallPath().c_str(), &st0));
  sleep(1);  // so a rewrite would show in the modification time
  EXPECT_EQ(0, Visit("\r"));
  struct stat st1;
  ASSERT_EQ(0, ::stat(node.WallPath().c_str(), &st1));
  EXPECT_EQ(before, ReadFile(node.WallPath()));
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
    WriteFile(node.WallPath(), WallText(old));
    EXPECT_EQ(0, Visit("mine\r"));
    std::vector<std::string> expected = old;
    expected.push_back("mine");
    while (expected.size() > 10) expected.erase(expected.begin());
    expected.insert(expected.begin(), 10 - expected.size(), "");
    EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
  }
}

TEST_F(WallFileTest, EndThroughTheKitLeavesTheWallAsItWas) {
  const std::string before = WallText(Numbered("w", 10));
  WriteFile(node.WallPath(), before);
  node.Write();
  struct stat drop0;
  ASSERT_EQ(0, ::stat(node.DropPath().c_str(), &drop0));
  EXPECT_EQ(0, Visit("half a li", 35));  // Alt-H while typing
  EXPECT_EQ(before, ReadFile(node.WallPath()));
  EXPECT_TRUE(ScreenShows("half a li"));
  struct stat drop1;
  ASSERT_EQ(0, ::stat(node.DropPath().c_str(), &drop1));
  EXPECT_NE(drop0.st_ino, drop1.st_ino) << "the orderly end wrote the drop file anew";
}

TEST_F(WallFileTest, ALastLineWithoutItsLineEndStaysALineOfItsOwn) {
  std::string tenLines;
  for (int i = 1; i <= 9; ++i) tenLines += "L" + std::to_string(i) + "\r\n";
  std::string tenLf;
  for (int i = 1; i <= 9; ++i) tenLf += "L" + std::to_string(i) + "\n";
  struct Row {
    const char* name;
    std::string wall;
  };
  const Row rows[] = {
      {"no CR LF after the last line", tenLines + "L10"},
      {"a Ctrl-Z right after the last line", tenLines + "L10\x1A"},
      {"a Ctrl-Z and more after it", tenLines + "L10\x1A" + "hidden\r\n"},
      {"a CR LF, then a Ctrl-Z", tenLines + "L10\r\n\x1A"},
      {"LF-only lines, the last one without", tenLf + "L10"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WriteFile(node.WallPath(), r.wall);
    EXPECT_EQ(0, Visit("mine\r"));
    std::vector<std::string> expected = Numbered("L", 10);
    expected.erase(expected.begin());
    expected.push_back("mine");
    EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
  }
}

TEST_F(WallFileTest, AGigabyteOfNulsIsReadOnlyAsFarAsAWallGoes) {
  // One line of NULs with no end: read as one line, cut to 255 characters.
  WriteFile(node.WallPath(), "");
  ASSERT_EQ(0, ::truncate(node.WallPath().c_str(), off_t{1} << 30));
  EXPECT_EQ(0, Visit("still mine\r"));
  std::vector<std::string> expected(8, "");
  expected.push_back(std::string(255, '\0'));
  expected.push_back("still mine");
  EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
}

TEST_F(WallFileTest, AWallTheDoorCannotReadStopsTheDoorAndStaysAsItIs) {
  struct Row {
    const char* name;
    std::function<void()> make;
    bool asAnotherUser;
  };
  const std::string wall = node.WallPath();
  const std::string before = WallText(Numbered("w", 10));
  const Row rows[] = {
      {"a directory", [&] { ASSERT_EQ(0, mkdir(wall.c_str(), 0755)); }, false},
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(wall.c_str(), 0644)); }, false},
      // Written by the BBS's user, only writable for the door's.
      {"a file the door may write but not read",
       [&] {
         WriteFile(wall, before);
         ASSERT_EQ(0, chmod(wall.c_str(), 0200));
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    std::filesystem::remove_all(wall, ec);
    r.make();
    struct stat st0;
    ASSERT_EQ(0, ::lstat(wall.c_str(), &st0));
    const int code = VisitInChild("a line\r", [&] {
      if (!r.asAnotherUser || geteuid() != 0) return;
      // Root reads any file: the door runs as an ordinary user here.
      if (chmod(node.dir.c_str(), 0777) != 0 || chmod(node.DropPath().c_str(), 0666) != 0 ||
          chmod((node.dir + "/CONFIG.1").c_str(), 0666) != 0 || setgid(65534) != 0 ||
          setuid(65534) != 0) {
        _exit(91);
      }
    });
    EXPECT_EQ(5, code) << screen;
    EXPECT_TRUE(ScreenShows("Runtime error 5")) << screen;
    EXPECT_FALSE(ScreenShows("bE tHE fIRST")) << "no first run over a wall that is there:\n"
                                               << screen;
    struct stat st1;
    ASSERT_EQ(0, ::lstat(wall.c_str(), &st1));
    EXPECT_EQ(st0.st_ino, st1.st_ino);
    EXPECT_EQ(st0.st_mode, st1.st_mode);
    if (S_ISREG(st0.st_mode)) {
      ASSERT_EQ(0, chmod(wall.c_str(), 0644));
      EXPECT_EQ(before, ReadFile(wall));
    }
    EXPECT_TRUE(HiddenFiles(node.dir).empty());
  }
}

TEST_F(WallFileTest, AFullDiskLeavesTheOldWallAndNoTemporaryFile) {
  const std::string before = WallText(Numbered("old ", 10));
  WriteFile(node.WallPath(), before);
  // Room for what is there and a few bytes more: the new wall does not fit.
  const rlim_t room = before.size() + 4;
  const int code = VisitInChild("a line too long for the disk\r", [room] {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
    const rlimit limit{room, room};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(91);
  });
  EXPECT_EQ(101, code) << screen;
  EXPECT_TRUE(ScreenShows("Runtime error 101")) << screen;
  EXPECT_EQ(before, ReadFile(node.WallPath()));
  EXPECT_TRUE(HiddenFiles(node.dir).empty());
  EXPECT_EQ(0, Visit("the next caller\r")) << "the next store works";
  std::vector<std::string> expected = Numbered("old ", 10);
  expected.erase(expected.begin());
  expected.push_back("the next caller");
  EXPECT_EQ(WallText(expected), ReadFile(node.WallPath()));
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
    }
  });
  wall::ResetWallState();
  _exit(code);
}

TEST(WallTwoNodes, StoringAtTheSameMomentLosesNoLine) {
  testsupport::SampleNode node;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteFile(node.WallPath(), WallText(Numbered("seed", 10)));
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
    const std::string wallText = ReadFile(node.WallPath());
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
    EXPECT_EQ(10, testsupport::CountOf(wallText, "\r\n"));
  }
}

}  // namespace
