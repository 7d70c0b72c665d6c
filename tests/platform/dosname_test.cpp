// DOS names on the host: separators, drives, case-blind lookup, new files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dosfile.h"
#include "support/test_machine.h"

namespace fs = std::filesystem;

namespace {

// A directory tree of a small BBS under a fresh temporary directory, with the
// machine's current directory there and drive C: on its "drive_c" folder.
class DosNameTest : public ::testing::Test {
 protected:
  DosNameTest() : root_(MakeRoot()), machine_(Config(root_)) {
    fs::create_directories(root_ / "BBS" / "Node1");
    fs::create_directories(root_ / "drive_c" / "Doors" / "Vorlith");
    Touch(root_ / "BBS" / "Node1" / "CONFIG.1");
    Touch(root_ / "Wall.DAT");
    Touch(root_ / "drive_c" / "Doors" / "Vorlith" / "vorlith.dat");
  }
  ~DosNameTest() override { fs::remove_all(root_); }

  static fs::path MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "dosname.XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return fs::path(pattern);
  }
  static platform::MachineConfig Config(const fs::path& root) {
    platform::MachineConfig config;
    config.currentDir = root.string();
    config.drives['C'] = (root / "drive_c").string();
    return config;
  }
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path root_;
  testsupport::TestMachine machine_;
};

// Host paths are compared after resolving "..", so the test does not care how
// the mapping spells a path, only where it leads.
std::string Canonical(const fs::path& p) { return fs::weakly_canonical(p).string(); }

TEST_F(DosNameTest, NamesLeadToTheFileTheyNameWhateverTheCase) {
  struct Row {
    std::string_view dosName;
    int err;
    const char* expected;  // under the root; "" when err != 0
  };
  const Row rows[] = {
      {"bbs\\node1\\config.1", 0, "BBS/Node1/CONFIG.1"},
      {"BBS\\\\NODE1\\\\CONFIG.1", 0, "BBS/Node1/CONFIG.1"},  // doubled separators
      {"bbs/node1\\config.1", 0, "BBS/Node1/CONFIG.1"},       // either separator
      {".\\wall.dat", 0, "Wall.DAT"},
      {"bbs\\node1\\..\\..\\WALL.DAT", 0, "Wall.DAT"},
      {"bbs\\.\\node1\\.\\config.1", 0, "BBS/Node1/CONFIG.1"},
      {"bbs\\node1\\NewFile.Txt", 0, "BBS/Node1/NewFile.Txt"},  // a new file as written
      {"bbs\\node1\\", 0, "BBS/Node1"},
      {"C:\\doors\\vorlith\\VORLITH.DAT", 0, "drive_c/Doors/Vorlith/vorlith.dat"},
      {"c:doors\\vorlith", 0, "drive_c/Doors/Vorlith"},  // lower-case drive, no root separator
      {"C:", 0, "drive_c"},
      {"C:\\..\\..\\doors", 0, "drive_c/Doors"},  // a drive's root cannot be climbed above
      {"C:\\nothere\\file", 3, ""},
      {"bbs\\missing\\config.1", 3, ""},
      {"bbs\\node1\\config.1\\x", 3, ""},  // a file is no directory
      {"missing\\..\\wall.dat", 3, ""},
      {"D:\\anything", 3, ""},  // no drive D:
      {"", 2, ""},
      {std::string_view("wall\0.dat", 9), 2, ""},  // garbage is not found
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("DOS name \"") + std::string(row.dosName) + "\"");
    std::string host;
    EXPECT_EQ(platform::MapDosName(row.dosName, host), row.err);
    if (row.err == 0) {
      EXPECT_EQ(Canonical(host), Canonical(root_ / row.expected));
    }
  }
}

TEST_F(DosNameTest, AbsoluteNamesStartAtTheHostRoot) {
  std::string dosName = root_.string();
  for (char& c : dosName) {
    if (c == '/') c = '\\';
  }
  std::string host;
  ASSERT_EQ(platform::MapDosName(dosName + "\\bbs\\NODE1\\config.1", host), 0);
  EXPECT_EQ(Canonical(host), Canonical(root_ / "BBS/Node1/CONFIG.1"));
}

TEST_F(DosNameTest, RelativeNamesMayClimbAboveTheCurrentDirectory) {
  machine_.machine.config().currentDir = (root_ / "BBS" / "Node1").string();
  std::string host;
  ASSERT_EQ(platform::MapDosName("..\\..\\wall.dat", host), 0);
  EXPECT_EQ(Canonical(host), Canonical(root_ / "Wall.DAT"));
}

TEST_F(DosNameTest, ExactSpellingWinsThenTheFirstMatchInByteOrder) {
  fs::create_directories(root_ / "twins");
  Touch(root_ / "twins" / "wall.dat");
  Touch(root_ / "twins" / "WALL.dat");
  Touch(root_ / "twins" / "Wall.Dat");
  struct Row {
    const char* dosName;
    const char* expected;
  };
  const Row rows[] = {
      {"twins\\wall.dat", "wall.dat"},
      {"twins\\Wall.Dat", "Wall.Dat"},
      {"twins\\WALL.DAT", "WALL.dat"},  // "WALL.dat" < "Wall.Dat" < "wall.dat"
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dosName);
    std::string host;
    ASSERT_EQ(platform::MapDosName(row.dosName, host), 0);
    EXPECT_EQ(fs::path(host).filename().string(), row.expected);
    // The host tools (the bridge's checks, the sync) find the same file.
    const std::string name = std::string(row.dosName).substr(6);
    EXPECT_EQ(platform::FindInHostDirectory((root_ / "twins").string(), name),
              (root_ / "twins" / row.expected).string());
  }
  EXPECT_EQ(platform::FindInHostDirectory((root_ / "twins").string(), "New.Dat"), (root_ / "twins" / "New.Dat").string())
      << "a name with no match is taken as written";
}

TEST_F(DosNameTest, FindFileSeesRegularFilesOnly) {
  struct Row {
    const char* dosName;
    bool found;
  };
  const Row rows[] = {
      {"BBS\\NODE1\\CONFIG.1", true},
      {"bbs\\\\node1\\\\config.1", true},
      {"C:\\DOORS\\VORLITH\\vorlith.dat", true},
      {"bbs\\node1", false},  // a directory
      {"bbs\\node1\\config.2", false},
      {"bbs\\nothere\\config.1", false},
      {"D:\\config.1", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dosName);
    EXPECT_EQ(platform::FindFile(row.dosName), row.found);
  }
}

}  // namespace
