// A post's fields, the bytes its signature covers, its key and signature, and
// the echomail message it travels as.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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

// A post as boards wrote it before fields were split: every field whole in
// one kludge, binary ones in hex.
ftn::Message FirstFormMessage(const ftn::Post& p, const std::string& signerKey) {
  ftn::Message m = ftn::PostToMessage(p, signerKey);
  m.kludges = {"MSGID: " + p.origin + " 0000002a", "CHRS: CP437 2", "VORLITH: 1", "VL-ID: " + p.Id(),
               "VL-TIME: " + ftn::IsoTime(p.time), "VL-NODE: " + std::to_string(p.node),
               "VL-USER: " + ftn::Hex(p.user), "VL-LINE: " + ftn::Hex(p.bytes), "VL-AREA: " + p.area};
  if (p.IsRemoval()) {
    m.kludges.push_back("VL-REMOVES: " + p.removes);
    if (!p.why.empty()) m.kludges.push_back("VL-WHY: " + ftn::Hex(p.why));
    if (!p.moderator.empty()) m.kludges.push_back("VL-MODERATOR: " + p.moderator);
  }
  m.kludges.push_back("VL-KEY: " + ftn::Hex(signerKey));
  m.kludges.push_back("VL-SIG: " + ftn::Hex(p.signature));
  return m;
}

// The longest fields a post may have: every value that can be split is.
ftn::Post Longest() {
  ftn::Post p = Sample();
  p.origin = std::string(ftn::kMaxBoardBytes - 6, 'b') + ":1/2.3";
  p.seq = 9999999999999999999u;  // the most digits an id takes
  p.user = std::string(ftn::kMaxUserBytes, '\xe9');
  p.bytes = std::string(ftn::kMaxLineBytes, '\xdb');
  p.area = std::string(ftn::kMaxBoardBytes, 'A');
  p.removes = std::string(ftn::kMaxBoardBytes, 'r') + ":9999999999999999999";
  p.why = std::string(ftn::kMaxLineBytes, '\xff');
  p.moderator = std::string(ftn::kMaxBoardBytes, 'm');
  return p;
}

TEST(PostTest, EveryKludgeLineStaysShortEnoughForATosser) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  ftn::Post p = Longest();
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  ASSERT_EQ(ftn::CheckFields(p), "");
  const ftn::Message m = ftn::PostToMessage(p, key.publicKey);
  bool split = false;
  for (const std::string& k : m.kludges) {
    // Tossers that keep kludges in a JAM base cut them at 99 bytes; the 01h
    // and the line's end come on top.
    EXPECT_LE(k.size(), 80u) << k;
    split = split || k.starts_with("VL-LINE-6: ");
  }
  EXPECT_TRUE(split) << "the line's 255 bytes are split over six kludges";
  ftn::Post back;
  std::string signer;
  ASSERT_EQ(ftn::MessageToPost(m, p.area, back, signer), "");
  EXPECT_EQ(ftn::CanonicalBytes(back), ftn::CanonicalBytes(p));
  EXPECT_TRUE(ftn::Verify(signer, ftn::CanonicalBytes(back), back.signature));
}

TEST(PostTest, APostOfTheFirstFormIsReadAndStaysVerifiable) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  for (ftn::Post p : {Sample(), Longest()}) {
    p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
    ftn::Post back;
    std::string signer;
    ASSERT_EQ(ftn::MessageToPost(FirstFormMessage(p, key.publicKey), p.area, back, signer), "");
    EXPECT_EQ(ftn::CanonicalBytes(back), ftn::CanonicalBytes(p));
    EXPECT_EQ(signer, key.publicKey);
    EXPECT_TRUE(ftn::Verify(signer, ftn::CanonicalBytes(back), back.signature));
  }
}

TEST(PostTest, AMessageThatIsNoGoodPostIsRefused) {
  const ftn::BoardKey key = ftn::KeyFromSeed(std::string(32, 's'));
  ftn::Post p = Sample();
  p.signature = ftn::Sign(key, ftn::CanonicalBytes(p));
  ftn::Post longest = Longest();
  longest.area = "VORLITH";
  longest.signature = ftn::Sign(key, ftn::CanonicalBytes(longest));
  for (bool first : {false, true}) {
    const ftn::Message good = first ? FirstFormMessage(p, key.publicKey) : ftn::PostToMessage(p, key.publicKey);
    const ftn::Message split = ftn::PostToMessage(longest, key.publicKey);
    // The message with every kludge of the field `name` (all its parts) taken
    // out, and `with` in their place.
    auto replaced = [&](const ftn::Message& from, const std::string& name, std::vector<std::string> with) {
      ftn::Message m = from;
      std::erase_if(m.kludges, [&](const std::string& k) { return k.starts_with(name + ": ") || k.starts_with(name + "-"); });
      m.kludges.insert(m.kludges.end(), with.begin(), with.end());
      return m;
    };
    // A value in the message's own form.
    auto enc = [&](const std::string& bytes) { return first ? ftn::Hex(bytes) : ftn::Base64(bytes); };
    ftn::Message twice = good;
    twice.kludges.push_back("VL-LINE: " + enc("A"));
    ftn::Message bothForms = good;
    bothForms.kludges.push_back(first ? "VORLITH: 2" : "VORLITH: 1");
    ftn::Message gap = split, partTwice = split;
    std::erase(gap.kludges, *std::find_if(gap.kludges.begin(), gap.kludges.end(),
                                          [](const std::string& k) { return k.starts_with("VL-LINE-3: "); }));
    partTwice.kludges.push_back("VL-LINE-2: AAAA");
    struct Case {
      const char* what;
      ftn::Message m;
    };
    std::vector<Case> cases = {
        {"not a Vorlith post", replaced(good, "VORLITH", {})},
        {"two forms", bothForms},
        {"without all of its fields", replaced(good, "VL-SIG", {})},
        {"given twice", twice},
        {"damaged", replaced(good, "VL-LINE", {"VL-LINE: 4g"})},
        {"control byte", replaced(good, "VL-LINE", {"VL-LINE: " + enc("A\rA")})},
        {"line too long", replaced(good, "VL-LINE", {"VL-LINE: " + enc(std::string(256, 'a'))})},
        {"no time", replaced(good, "VL-TIME", {"VL-TIME: yesterday"})},
        {"no id", replaced(good, "VL-ID", {"VL-ID: 1:2/3"})},
        {"no board", replaced(good, "VL-ID", {"VL-ID: a b:1"})},
        {"no node", replaced(good, "VL-NODE", {"VL-NODE: 256"})},
        {"signer's key", replaced(good, "VL-KEY", {"VL-KEY: " + enc(std::string(1, '\0'))})},
        {"area OTHER", replaced(good, "VL-AREA", {"VL-AREA: OTHER"})},
        // A removal of an id no board could have: no board's name is that long.
        {"removal of no post id", replaced(good, "VL-REMOVES", {"VL-REMOVES: " + std::string(65, 'b') + ":5"})},
    };
    if (!first) {
      cases.push_back({"damaged", gap});
      cases.push_back({"given twice", partTwice});
      // One more byte in the signature than a signature has, split as a sender would.
      cases.push_back({"no signature", replaced(good, "VL-SIG", {"VL-SIG: " + ftn::Base64(std::string(60, 's')),
                                                                 "VL-SIG-2: " + ftn::Base64(std::string(5, 's'))})});
    }
    for (const Case& c : cases) {
      ftn::Post out = Sample();
      out.user = "untouched";
      std::string signer;
      const std::string error = ftn::MessageToPost(c.m, "VORLITH", out, signer);
      EXPECT_NE(error.find(c.what), std::string::npos) << (first ? "first form, " : "") << c.what << ": " << error;
      EXPECT_EQ(out.user, "untouched") << c.what;
    }
  }
}

TEST(PostTest, Base64IsTheOneEncodingOfTheBytes) {
  struct Case {
    const char* text;
    const char* bytes;  // nullptr: refused
  };
  const Case cases[] = {
      {"", ""},         {"Zg==", "f"},       {"Zm8=", "fo"},     {"Zm9v", "foo"},   {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"/+8=", "\xff\xef"},
      {"Zg=", nullptr},  {"Zh==", nullptr},   {"Zm9=", nullptr},  {"Zg==Zg==", nullptr},
      {"Z===", nullptr}, {"Zm9v\r", nullptr}, {"Zm-v", nullptr},  {"====", nullptr},
  };
  for (const Case& c : cases) {
    std::string bytes = "unchanged";
    EXPECT_EQ(ftn::FromBase64(c.text, bytes), c.bytes != nullptr) << c.text;
    if (c.bytes) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
      EXPECT_EQ(ftn::Base64(bytes), c.text);
    } else {
      EXPECT_EQ(bytes, "unchanged") << c.text;
    }
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t n = 0; n <= all.size(); n += 37) {
    std::string back;
    ASSERT_TRUE(ftn::FromBase64(ftn::Base64(all.substr(0, n)), back));
    EXPECT_EQ(back, all.substr(0, n));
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
