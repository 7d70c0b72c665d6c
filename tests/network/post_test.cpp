// A post's fields, the bytes its signature covers, its key and signature, and
// the echomail message it travels as.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "network/board_key.h"
#include "network/post.h"
#include "network/post_message.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

ftn::Post Sample() {
  ftn::Post p;
  p.origin = "1:2/3";
  p.seq = 1798117509;
  p.node = 4;
  p.user = "Zo\xc3\xab";
  p.time = 1798117509;
  p.bytes = "hi \x01 \x82\xff";
  p.bytes.erase(3, 2);  // no controls in a post's line
  p.area = "VORLITH";
  return p;
}

TEST(PostTest, IdsSplitAtTheLastColon) {
  struct Case {
    const char* id;
    bool ok;
    const char* origin;
    uint64_t seq;
  };
  const Case cases[] = {{"1:2/3:42", true, "1:2/3", 42},  {"1:2/3.4:7", true, "1:2/3.4", 7},
                        {"mybbs:1", true, "mybbs", 1},     {"1:2/3", false, "", 0},
                        {":5", false, "", 0},              {"a:", false, "", 0},
                        {"a:-1", false, "", 0},            {"a:99999999999999999999", false, "", 0}};
  for (const Case& c : cases) {
    std::string origin;
    uint64_t seq = 0;
    EXPECT_EQ(ftn::ParseId(c.id, origin, seq), c.ok) << c.id;
    if (c.ok) {
      EXPECT_EQ(origin + "/" + std::to_string(seq), std::string(c.origin) + "/" + std::to_string(c.seq));
    }
  }
}

TEST(PostTest, EveryFieldIsCoveredByTheSignature) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  ftn::Post p = Sample();
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  ASSERT_TRUE(ftn::Verify(key.publicKey, ftn::CanonicalBytes(p), p.signature));
  const std::vector<std::function<void(ftn::Post&)>> changes = {
      [](ftn::Post& q) { q.origin = "1:2/4"; },      [](ftn::Post& q) { q.seq++; },
      [](ftn::Post& q) { q.node = 5; },              [](ftn::Post& q) { q.user = "Zoe"; },
      [](ftn::Post& q) { q.time++; },                [](ftn::Post& q) { q.bytes += " "; },
      [](ftn::Post& q) { q.area = "OTHER"; },        [](ftn::Post& q) { q.removes = "1:2/3:1"; },
      [](ftn::Post& q) { q.why = "x"; },             [](ftn::Post& q) { q.moderator = "m"; },
      // Moving bytes between fields is a change too.
      [](ftn::Post& q) { q.user += "hi"; q.bytes.erase(0, 2); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    ftn::Post changed = p;
    changes[i](changed);
    EXPECT_FALSE(ftn::Verify(key.publicKey, ftn::CanonicalBytes(changed), p.signature)) << "change " << i;
  }
  EXPECT_FALSE(ftn::Verify(ftn::KeyFromSeed(std::string(32, 't')).publicKey, ftn::CanonicalBytes(p), p.signature))
      << "another board's key";
}

TEST(PostTest, TravelsAsAnEchomailMessageAndBack) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  for (bool removal : {false, true}) {
    ftn::Post p = Sample();
    if (removal) {
      p.removes = "1:2/3:9";
      p.why = "spam \xe9";
      p.moderator = "alice";
    }
    p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
    const ftn::Message m = ftn::PostToMessage(p, key.publicKey);
    EXPECT_EQ(m.orig, (ftn::Address{1, 2, 3, 0}));
    EXPECT_EQ(m.dateTime, "24 Dec 26  13:05:09");
    ASSERT_FALSE(m.kludges.empty());
    EXPECT_TRUE(std::regex_match(m.kludges[0], std::regex("MSGID: 1:2/3 [0-9a-f]{8}"))) << m.kludges[0];
    EXPECT_EQ(m.text.find('\x01'), std::string::npos);
    ftn::Post back;
    std::string signer;
    ASSERT_EQ(ftn::MessageToPost(m, "VORLITH", back, signer), "");
    EXPECT_EQ(ftn::CanonicalBytes(back), ftn::CanonicalBytes(p));
    EXPECT_EQ(back.signature, p.signature);
    EXPECT_EQ(signer, key.publicKey);
  }
}

TEST(PostTest, AMessageThatIsNoGoodPostIsRefused) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  ftn::Post p = Sample();
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  const ftn::Message good = ftn::PostToMessage(p, key.publicKey);
  auto without = [&](const std::string& prefix) {
    ftn::Message m = good;
    std::erase_if(m.kludges, [&](const std::string& k) { return k.starts_with(prefix); });
    return m;
  };
  auto replaced = [&](const std::string& prefix, const std::string& with) {
    ftn::Message m = good;
    for (std::string& k : m.kludges)
      if (k.starts_with(prefix)) k = with;
    return m;
  };
  ftn::Message twice = good;
  twice.kludges.push_back("VL-LINE: 41");
  struct Case {
    const char* what;
    ftn::Message m;
  };
  const Case cases[] = {
      {"not a Vorlith post", without("VORLITH:")},
      {"without all of its fields", without("VL-SIG")},
      {"given twice", twice},
      {"damaged", replaced("VL-LINE", "VL-LINE: 4g")},
      {"control byte", replaced("VL-LINE", "VL-LINE: 410d41")},
      {"line too long", replaced("VL-LINE", "VL-LINE: " + std::string(512, 'a'))},
      {"no time", replaced("VL-TIME", "VL-TIME: yesterday")},
      {"no id", replaced("VL-ID", "VL-ID: 1:2/3")},
      {"no board", replaced("VL-ID", "VL-ID: a b:1")},
      {"no node", replaced("VL-NODE", "VL-NODE: 256")},
      {"signer's key", replaced("VL-KEY", "VL-KEY: 00")},
      {"area OTHER", replaced("VL-AREA", "VL-AREA: OTHER")},
  };
  for (const Case& c : cases) {
    ftn::Post out = Sample();
    out.user = "untouched";
    std::string signer;
    const std::string error = ftn::MessageToPost(c.m, "VORLITH", out, signer);
    EXPECT_NE(error.find(c.what), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(out.user, "untouched") << c.what;
  }
}

TEST(BoardKeyTest, IsMadeOnceWithMode0600AndReadBackTheSame) {
  ScratchDir dir;
  const std::string path = dir.path + "/vorlith.key";
  ftn::BoardKey made, read;
  bool created = false;
  ASSERT_EQ(ftn::LoadBoardKey(path, false, made, created), "no board key at " + path);
  ASSERT_EQ(ftn::LoadBoardKey(path, true, made, created), "");
  EXPECT_TRUE(created);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(ftn::LoadBoardKey(path, true, read, created), "");
  EXPECT_FALSE(created);
  EXPECT_EQ(read.publicKey, made.publicKey);
  EXPECT_EQ(read.publicKey.size(), 32u);
  EXPECT_TRUE(ftn::Verify(made.publicKey, "m", ftn::Sign(read, "m")));
  EXPECT_EQ(ReadFile(path).find(ftn::Hex(made.publicKey)), std::string::npos) << "only the seed is kept";
}

TEST(BoardKeyTest, RefusesAKeyFileThatIsNotSafe) {
  ScratchDir dir;
  const std::string path = dir.path + "/vorlith.key";
  ftn::BoardKey key;
  bool created = false;
  ASSERT_EQ(ftn::LoadBoardKey(path, true, key, created), "");
  const std::string text = ReadFile(path);
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the path to load
  };
  const Case cases[] = {
      {"chmod 600", [&] { ::chmod(path.c_str(), 0640); return path; }},
      {"damaged", [&] {
         const std::string p = dir.path + "/cut.key";
         WriteFile(p, text.substr(0, 30));
         ::chmod(p.c_str(), 0600);
         return p;
       }},
      {"not a Vorlith key", [&] {
         const std::string p = dir.path + "/other.key";
         WriteFile(p, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
         ::chmod(p.c_str(), 0600);
         return p;
       }},
      {"cannot read", [&] {
         const std::string p = dir.path + "/link.key";
         fs::create_symlink(path, p);
         return p;
       }},
  };
  for (const Case& c : cases) {
    const std::string p = c.make();
    ftn::BoardKey k;
    const std::string error = ftn::LoadBoardKey(p, true, k, created);
    EXPECT_NE(error.find(c.what), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(created);
  }
}

}  // namespace
