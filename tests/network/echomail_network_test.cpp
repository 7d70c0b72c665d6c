// Echomail through a network of real mailers and tossers on loopback: a hub
// and four boards, each with its own binkd and crashmail. Messages stored in
// a board's area (a *.MSG directory, or a JAM base) reach every other board's
// area once, and a board that is offline gets and sends its mail when it is
// back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "network/area_store.h"
#include "support/ftn_network.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FtnBoard;
using testsupport::FtnNetwork;

// Two boards on *.MSG, two on JAM bases: every board posts and receives.
const std::vector<bool> kBoards = {false, true, false, true};

class EchomailNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-ftn-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    net_ = std::make_unique<FtnNetwork>(root_, kBoards);
    ASSERT_EQ("", net_->Start());
  }
  void TearDown() override {
    net_.reset();
    fs::remove_all(root_);
  }

  // A plain echomail message from board `b`, as a board's software posts one.
  static ftn::Message Post(const FtnBoard& b, int seq, const std::string& line) {
    ftn::Message m;
    m.fromName = "Sysop";
    m.toName = "All";
    m.subject = "wall";
    m.dateTime = "24 Dec 26  13:05:09";
    m.orig = b.address;
    m.attributes = 0x0100;
    m.kludges = {"MSGID: " + testsupport::FormatAddress(b.address) + " " + std::to_string(1000 + seq)};
    m.text = line + "\r--- Vorlith\r * Origin: " + b.name + " (" + testsupport::FormatAddress(b.address) + ")\r";
    return m;
  }

  void Store(const FtnBoard& b, int seq, const std::string& line) {
    auto area = net_->Area(b);
    ASSERT_NE(nullptr, area);
    ASSERT_EQ("", area->Add(Post(b, seq, line)));
  }

  // How often each message (by its first text line) is in the board's area.
  std::map<std::string, int> Lines(const FtnBoard& b) {
    std::map<std::string, int> seen;
    auto area = net_->Area(b);
    std::vector<ftn::Message> all;
    uint64_t next = 0;
    size_t skipped = 0;
    EXPECT_EQ("", area->ReadFrom(0, all, next, skipped));
    EXPECT_EQ(0u, skipped) << b.name;
    for (const ftn::Message& m : all) ++seen[m.text.substr(0, m.text.find('\r'))];
    return seen;
  }

  std::string root_;
  std::unique_ptr<FtnNetwork> net_;
};

TEST_F(EchomailNetworkTest, EveryPostReachesEveryBoardOnce) {
  std::map<std::string, int> want;
  for (size_t i = 0; i < net_->BoardCount(); ++i) {
    const FtnBoard& b = net_->Board(i);
    for (int seq = 1; seq <= 2; ++seq) {
      const std::string line = b.name + " says hello " + std::to_string(seq);
      Store(b, seq, line);
      want[line] = 1;
    }
  }
  ASSERT_EQ("", net_->Round());
  EXPECT_EQ(want, Lines(net_->Hub()));
  for (size_t i = 0; i < net_->BoardCount(); ++i) EXPECT_EQ(want, Lines(net_->Board(i))) << net_->Board(i).name;
  ASSERT_EQ("", net_->Round());  // nothing is sent twice
  for (size_t i = 0; i < net_->BoardCount(); ++i) EXPECT_EQ(want, Lines(net_->Board(i))) << net_->Board(i).name;
}

TEST_F(EchomailNetworkTest, AnOfflineBoardsPostsWaitAndItsMailIsKeptForIt) {
  FtnBoard& away = net_->Board(2);
  away.online = false;
  Store(away, 1, "posted while offline");
  Store(net_->Board(0), 1, "posted meanwhile");
  ASSERT_EQ("", net_->Round());
  EXPECT_EQ(0u, Lines(net_->Board(1)).count("posted while offline"));
  EXPECT_EQ(1, Lines(net_->Board(1))["posted meanwhile"]);
  EXPECT_EQ(0u, Lines(away).count("posted meanwhile"));
  away.online = true;
  ASSERT_EQ("", net_->Round());
  const std::map<std::string, int> want = {{"posted meanwhile", 1}, {"posted while offline", 1}};
  for (size_t i = 0; i < net_->BoardCount(); ++i) EXPECT_EQ(want, Lines(net_->Board(i))) << net_->Board(i).name;
}

}  // namespace
