// The sysop's trust file: every rule it may hold, and a line that is no rule
// refused with its number rather than half a trust list believed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/post.h"
#include "network/trust_file.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

const std::string kKey(64, 'a');

TEST(TrustFileTest, ReadsEveryRule) {
  ScratchDir dir;
  const std::string path = dir.path + "/vorlith.trust";
  WriteFile(path, "# who we believe\n\nboard 1:2/3 " + kKey + "   # the hub\nmoderator alice " + std::string(64, 'b') +
                      "\ntofu on\nlimit board 7 600\nlimit user 2 60\nblock 1:2/66\nblock 1:2/3  Some  User \nskew 90\n");
  ftn::TrustRules rules;
  ASSERT_EQ(ftn::ReadTrustFile(path, rules), "");
  ASSERT_EQ(rules.boards.size(), 1u);
  EXPECT_EQ(ftn::Hex(rules.boards.at("1:2/3")), kKey);
  EXPECT_EQ(ftn::Hex(rules.moderators.at("alice")), std::string(64, 'b'));
  EXPECT_TRUE(rules.tofu);
  EXPECT_EQ(rules.boardLimit.count, 7);
  EXPECT_EQ(rules.boardLimit.seconds, 600);
  EXPECT_EQ(rules.userLimit.count, 2);
  EXPECT_EQ(rules.userLimit.seconds, 60);
  EXPECT_EQ(rules.blockedBoards, std::set<std::string>{"1:2/66"});
  EXPECT_EQ(rules.blockedUsers, (std::set<std::pair<std::string, std::string>>{{"1:2/3", "Some  User"}}));
  EXPECT_EQ(rules.skew, 90);
}

TEST(TrustFileTest, AMissingFileTrustsNoOtherBoard) {
  ScratchDir dir;
  ftn::TrustRules rules;
  rules.tofu = true;
  ASSERT_EQ(ftn::ReadTrustFile(dir.path + "/none", rules), "");
  EXPECT_TRUE(rules.boards.empty());
  EXPECT_FALSE(rules.tofu);
}

TEST(TrustFileTest, RefusesALineThatIsNoRule) {
  ScratchDir dir;
  const std::string path = dir.path + "/vorlith.trust";
  for (const std::string& bad : std::vector<std::string>{"board 1:2/3", "board 1:2/3 abcd", "moderator alice " + std::string(64, 'z'),
                                "tofu maybe", "limit board 0 60", "limit user 5", "limit node 1 1", "skew -1",
                                "trust everyone"}) {
    WriteFile(path, "board 1:2/4 " + kKey + "\n" + bad + "\n");
    ftn::TrustRules rules;
    const std::string error = ftn::ReadTrustFile(path, rules);
    EXPECT_NE(error.find("line 2"), std::string::npos) << bad << ": " << error;
  }
}

TEST(TrustFileTest, ALearnedKeyIsAddedOnALineOfItsOwn) {
  ScratchDir dir;
  const std::string path = dir.path + "/vorlith.trust";
  WriteFile(path, "tofu on");  // no last line end
  std::string key;
  ASSERT_TRUE(ftn::FromHex(kKey, key));
  ASSERT_EQ(ftn::LearnBoardKey(path, "1:2/9", key, "2026-12-24T13:05:09Z"), "");
  ftn::TrustRules rules;
  ASSERT_EQ(ftn::ReadTrustFile(path, rules), "") << ReadFile(path);
  EXPECT_TRUE(rules.tofu);
  EXPECT_EQ(rules.boards.at("1:2/9"), key);
}

}  // namespace
