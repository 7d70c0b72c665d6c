// vorlith-node sync on a board whose area is a JAM base (VORLITH_AREA=jam:PATH),
// beside a board with a *.MSG area. The test carries the messages between the
// two areas as a tosser does (crashmail cannot: it cuts long kludge lines in
// JAM bases), so the posts travel both ways through the JAM store, and a
// damaged message in the base is refused with one log line.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "network/area_store.h"
#include "network/wall_network_fixture.h"
#include "support/host_files.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

class JamWallSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-jamwall-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    wall_ = std::make_unique<WallNetwork>(root_, std::vector<bool>{true, false});
    now_ = static_cast<int64_t>(std::time(nullptr));
  }
  void TearDown() override {
    wall_.reset();
    fs::remove_all(root_);
  }

  // Every message board `from` wrote into its area that has not gone yet goes
  // into board `to`'s area, as the tossers between them would carry it.
  void Carry(size_t from, size_t to) {
    auto source = wall_->net.Area(wall_->net.Board(from));
    auto target = wall_->net.Area(wall_->net.Board(to));
    ASSERT_TRUE(source && target);
    std::vector<ftn::Message> all;
    uint64_t next = 0;
    size_t skipped = 0;
    ASSERT_EQ("", source->ReadFrom(0, all, next, skipped));
    for (const ftn::Message& m : all) {
      if (m.orig != wall_->net.Board(from).address || !carried_.insert(m.kludges.at(0)).second) continue;
      ASSERT_EQ("", target->Add(m));
    }
  }

  void Round() {
    for (size_t i : {0, 1}) ASSERT_EQ(0, wall_->Sync(i).code) << wall_->Sync(i).output;
    Carry(0, 1);
    Carry(1, 0);
    for (size_t i : {0, 1}) ASSERT_EQ(0, wall_->Sync(i).code);
  }

  std::string root_;
  std::unique_ptr<WallNetwork> wall_;
  std::set<std::string> carried_;
  int64_t now_ = 0;
};

TEST_F(JamWallSyncTest, PostsTravelInAndOutOfAJamBase) {
  wall_->Post(0, "posted on the JAM board", now_ - 30);
  wall_->Post(1, "posted on the MSG board", now_ - 20);
  Round();
  const std::vector<std::string> expected = Padded({"posted on the JAM board", "posted on the MSG board"});
  EXPECT_EQ(expected, wall_->WallLines(0));
  EXPECT_EQ(expected, wall_->WallLines(1));
  EXPECT_TRUE(FileExists(wall_->net.Board(0).root + "/area/vorlith.jhr"));
  Round();  // nothing new: nothing sent or taken twice
  EXPECT_EQ(expected, wall_->WallLines(0));
  EXPECT_EQ(2u, wall_->Posts(0).size());
}

TEST_F(JamWallSyncTest, ADamagedMessageInTheBaseIsRefusedWithOneLine) {
  wall_->Post(1, "a good line", now_ - 20);
  Round();
  const std::string history = wall_->History(0);
  const std::string jam = wall_->net.Board(0).root + "/area/vorlith";
  WriteFile(jam + ".jdx", ReadFile(jam + ".jdx") + std::string("\0\0\0\0\xff\xff\xff\x7f", 8));
  const ProgramRun run = wall_->Sync(0);
  ASSERT_EQ(0, run.code) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("skipped: its header lies outside the .jhr")) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("1 refused")) << run.output;
  EXPECT_EQ(history, wall_->History(0));
  EXPECT_EQ(Padded({"a good line"}), wall_->WallLines(0));
}

}  // namespace
}  // namespace testsupport
