// The JAM message base: messages written and read back whole, the bytes on
// disk as the format lays them out (so that a tosser reads them), a base the
// real crashmail tossed into, removed and deleted messages, damage of every
// kind skipped or refused, the base's lock and the lastread records.
#include "network/jam_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "network/jam_files.h"
#include "network/jam_format.h"
#include "network/jam_message.h"
#include "support/crashmail_setup.h"
#include "support/host_files.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using ftn::Message;
using testsupport::ReadFile;
using testsupport::WriteFile;

Message Post(const std::string& line, int seq) {
  Message m;
  m.fromName = "Ann Caller";
  m.toName = "All";
  m.subject = "wall";
  m.dateTime = "24 Dec 26  13:05:09";
  m.orig = {1, 2, 3, 0};
  m.kludges = {"MSGID: 1:2/3 " + std::to_string(seq), "VORLITH: id=1:2/3:" + std::to_string(seq),
               "TZUTC: 0000"};
  m.text = line + "\r--- Vorlith\r * Origin: a board (1:2/3)\r";
  m.seenBy = {"2/1 3"};
  m.path = {"2/3"};
  return m;
}

class JamStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-jam-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    base_ = dir_ + "/vorlith";
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:
  std::vector<Message> ReadAll(ftn::JamStore& store, size_t* skipped = nullptr, uint64_t from = 0,
                               uint64_t* next = nullptr) {
    std::vector<Message> out;
    uint64_t n = 0;
    size_t s = 0;
    EXPECT_EQ("", store.ReadFrom(from, out, n, s));
    if (skipped) *skipped = s;
    if (next) *next = n;
    return out;
  }

  // Patches `bytes` into the base's file `ext` at `offset`.
  void Patch(const std::string& ext, size_t offset, const std::string& bytes) {
    std::string file = ReadFile(base_ + ext);
    ASSERT_LE(offset + bytes.size(), file.size());
    file.replace(offset, bytes.size(), bytes);
    WriteFile(base_ + ext, file);
  }

  std::string dir_, base_;
};

std::string Le32(uint32_t v) {
  std::string s;
  ftn::jam::Put32(s, v);
  return s;
}

TEST(JamCrcTest, IsTheSeededCrc32WithoutFinalInversionOverLowerCase) {
  EXPECT_EQ(0x340bc6d9u, ftn::jam::Crc32Lower("123456789"));  // the check value CBF43926h, not inverted
  EXPECT_EQ(ftn::jam::Crc32Lower("sysop"), ftn::jam::Crc32Lower("SysOp"));
  EXPECT_EQ(0xffffffffu, ftn::jam::Crc32Lower(""));
  EXPECT_NE(ftn::jam::Crc32Lower("\xc4"), ftn::jam::Crc32Lower("\xe4"));  // only A-Z fold
}

TEST(JamDateTest, StoredDatesConvertBothWays) {
  EXPECT_EQ(1798117509u, ftn::jam::DateToSeconds("24 Dec 26  13:05:09"));
  EXPECT_EQ("24 Dec 26  13:05:09", ftn::jam::SecondsToDate(1798117509u));
  EXPECT_EQ(915148800u, ftn::jam::DateToSeconds("01 Jan 99  00:00:00"));
  for (const char* bad : {"", "24 Dez 26  13:05:09", "32 Dec 26  13:05:09", "24 Dec 26  25:05:09", "garbage"}) {
    EXPECT_FALSE(ftn::jam::DateToSeconds(bad).has_value()) << bad;
  }
}

TEST(JamAddressTest, ParsesWhatTossersWriteAndRefusesTheRest) {
  EXPECT_EQ((ftn::Address{1, 2, 3, 0}), ftn::jam::ParseAddress("1:2/3"));
  EXPECT_EQ((ftn::Address{2, 200, 207, 6}), ftn::jam::ParseAddress("2:200/207.6@fidonet"));
  EXPECT_EQ("2:200/207.6", ftn::jam::FormatAddress({2, 200, 207, 6}));
  for (const char* bad : {"", "1:2", "1:2/", "1:2/3.", "70000:1/1", "1:2/3x", ":2/3"}) {
    EXPECT_FALSE(ftn::jam::ParseAddress(bad).has_value()) << bad;
  }
}

TEST_F(JamStoreTest, MessagesReadBackAsWrittenFromAnyPosition) {
  ftn::JamStore store(base_);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ("", store.Add(Post("line " + std::to_string(i), i)));
  uint64_t next = 0;
  std::vector<Message> got = ReadAll(store, nullptr, 0, &next);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(3u, next);
  const Message want = Post("line 2", 2);
  const Message& m = got[1];
  EXPECT_EQ(want.fromName, m.fromName);
  EXPECT_EQ(want.toName, m.toName);
  EXPECT_EQ(want.subject, m.subject);
  EXPECT_EQ(want.dateTime, m.dateTime);
  EXPECT_EQ(want.orig, m.orig);
  EXPECT_EQ(want.kludges, m.kludges);
  EXPECT_EQ(want.text, m.text);
  EXPECT_EQ(want.seenBy, m.seenBy);
  EXPECT_EQ(want.path, m.path);
  EXPECT_EQ(0x0100, m.attributes & 0x0108);  // local, not sent: for the tosser to scan out

  EXPECT_TRUE(ReadAll(store, nullptr, next).empty());
  ASSERT_EQ("", store.Add(Post("line 4", 4)));
  got = ReadAll(store, nullptr, next, &next);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("line 4", got[0].text.substr(0, 6));
  EXPECT_EQ(4u, next);

  ftn::jam::BaseHeader h;
  bool missing = true;
  ASSERT_EQ("", store.ReadHeader(h, missing));
  EXPECT_EQ(4u, h.activeMsgs);
  EXPECT_EQ(4u, h.modCounter);
  EXPECT_EQ(1u, h.baseMsgNum);
}

// Index records that all point at one long message: one read takes no more
// than its budget, and the next goes on where it stopped.
TEST_F(JamStoreTest, AReadStopsAtItsBudgetAndTheNextGoesOn) {
  {
    ftn::JamStore writer(base_);
    ASSERT_EQ("", writer.Add(Post(std::string(30000, 'x'), 1)));
  }
  const std::string record = ReadFile(base_ + ".jdx");
  std::string index;
  for (int i = 0; i < 100; ++i) index += record;
  WriteFile(base_ + ".jdx", index);
  ftn::JamStore store(base_, 100000);
  uint64_t next = 0, position = 0;
  size_t total = 0, reads = 0;
  do {
    position = next;
    const std::vector<Message> got = ReadAll(store, nullptr, position, &next);
    EXPECT_LE(got.size(), 4u) << "more than the budget in one read";
    total += got.size();
    ++reads;
  } while (next != position && reads < 200);
  EXPECT_EQ(100u, total);
  EXPECT_EQ(100u, next);
}

TEST_F(JamStoreTest, TheFilesAreLaidOutAsTheFormatDefines) {
  {
    ftn::JamStore store(base_);
    Message m = Post("hello", 7);
    m.kludges.push_back("INTL 1:2/1 1:2/3");  // carried by the address subfields, never stored
    ASSERT_EQ("", store.Add(m));
  }
  const std::string jhr = ReadFile(base_ + ".jhr"), jdx = ReadFile(base_ + ".jdx"), jdt = ReadFile(base_ + ".jdt");
  EXPECT_TRUE(fs::exists(base_ + ".jlr"));
  ASSERT_GE(jhr.size(), 1024u + 76u);
  EXPECT_EQ(std::string("JAM\0", 4), jhr.substr(0, 4));
  EXPECT_EQ(Le32(1), jhr.substr(12, 4));           // active messages
  EXPECT_EQ(Le32(0xffffffffu), jhr.substr(16, 4));  // no password
  EXPECT_EQ(Le32(1), jhr.substr(20, 4));           // lowest message number
  EXPECT_EQ(std::string("JAM\0\1\0", 6), jhr.substr(1024, 6));
  EXPECT_EQ(Le32(static_cast<uint32_t>(jhr.size() - 1024 - 76)), jhr.substr(1032, 4));  // subfield length
  EXPECT_EQ(Le32(ftn::jam::Crc32Lower("1:2/3 7")), jhr.substr(1040, 4));               // MSGID crc
  EXPECT_EQ(Le32(1), jhr.substr(1072, 4));                                              // message number
  EXPECT_EQ(Le32(ftn::jam::kLocal | ftn::jam::kTypeEcho), jhr.substr(1076, 4));
  EXPECT_EQ(Le32(static_cast<uint32_t>(jdt.size())), jhr.substr(1088, 4));  // text length
  EXPECT_EQ(Le32(ftn::jam::Crc32Lower("all")) + Le32(1024), jdx);
  // Kludges without a subfield of their own lead the text as 01h lines; the
  // text's length is one every tosser reads right.
  const std::string kludges = "\x01VORLITH: id=1:2/3:7\r\x01TZUTC: 0000\r";
  EXPECT_EQ(kludges, jdt.substr(0, kludges.size()));
  EXPECT_TRUE(ftn::jam::TosserReadable(jdt.size())) << jdt.size();
  std::string text = Post("hello", 7).text;
  text.insert(text.size() - 1, jdt.size() - kludges.size() - text.size(), ' ');
  EXPECT_EQ(text, jdt.substr(kludges.size()));
  const std::string subfields = jhr.substr(1100);
  EXPECT_NE(std::string::npos, subfields.find(std::string("\x04\0\0\0\x07\0\0\0" "1:2/3 7", 15)));  // MSGID
  EXPECT_NE(std::string::npos, subfields.find(std::string("\xd1\x07\0\0\x05\0\0\0" "2/1 3", 13)));  // SEEN-BY
  EXPECT_NE(std::string::npos, subfields.find(std::string("\0\0\0\0\x05\0\0\0" "1:2/3", 13)));      // origin
  EXPECT_EQ(std::string::npos, subfields.find("INTL"));
}

// crashmail's JAM code stores the header fields and subfields as the format
// says; its index CRCs and the base header's date and password CRC it
// stores garbled on this machine, which a reader must not depend on.
TEST_F(JamStoreTest, ABaseTheRealTosserTossedIntoReadsBack) {
  testsupport::TosserSetup setup;
  setup.root = dir_ + "/tosser";
  setup.aka = {1, 2, 3, 0};
  setup.nodes = {{1, 2, 1, 0}};
  setup.areas = {{"VORLITH", true, base_, {{1, 2, 1, 0}}}};
  const std::string prefs = testsupport::WriteCrashmailPrefs(setup);
  for (int i = 0; i < 6; ++i) {  // enough headers for offsets with high bytes
    const std::string pkts = dir_ + "/pkt" + std::to_string(i);
    // From boards of their own: the tosser drops a second message with the
    // same MSGID (crashwrite's comes from the clock's second).
    const ftn::Address from{1, 2, static_cast<uint16_t>(10 + i), 0};
    ASSERT_EQ(0, testsupport::WritePacket(pkts, from, {1, 2, 3, 0}, "VORLITH", "Bob Remote",
                                          "All", "wall " + std::to_string(i), "line " + std::to_string(i) + "\n")
                     .code);
    const testsupport::ProgramRun toss = testsupport::RunCrashmail(prefs, {"TOSSDIR", pkts, "NOSECURITY"});
    ASSERT_EQ(0, toss.code) << toss.output;
  }
  ftn::JamStore store(base_);
  size_t skipped = 99;
  const std::vector<Message> got = ReadAll(store, &skipped);
  EXPECT_EQ(0u, skipped);
  ASSERT_EQ(6u, got.size());
  for (int i = 0; i < 6; ++i) {
    const Message& m = got[i];
    EXPECT_EQ("Bob Remote", m.fromName);
    EXPECT_EQ("All", m.toName);
    EXPECT_EQ("wall " + std::to_string(i), m.subject);
    const std::string node = std::to_string(10 + i);
    EXPECT_EQ((ftn::Address{1, 2, static_cast<uint16_t>(10 + i), 0}), m.orig);
    EXPECT_EQ("line " + std::to_string(i) + "\r", m.text.substr(0, 7));
    EXPECT_NE(std::string::npos, m.text.find(" * Origin: a test board (1:2/" + node));
    ASSERT_FALSE(m.kludges.empty());
    EXPECT_EQ("MSGID: 1:2/" + node, m.kludges[0].substr(0, 13));
    EXPECT_EQ(std::vector<std::string>{"2/1 3"}, m.seenBy);  // itself and the node it exports to
    EXPECT_EQ(std::vector<std::string>{"2/3"}, m.path);
    EXPECT_EQ(0x0008, m.attributes & 0x0108);  // tossed in: sent, not local
  }
  // Our own message goes on after what the tosser wrote.
  ASSERT_EQ("", store.Add(Post("ours", 1)));
  uint64_t next = 0;
  const std::vector<Message> after = ReadAll(store, nullptr, 6, &next);
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ("ours\r", after[0].text.substr(0, 5));
  EXPECT_EQ(7u, next);
}

// The lock is the one crashmail takes: while this process holds the first
// byte of the .jhr, the tosser waits, and tosses once it is let go.
TEST_F(JamStoreTest, TheRealTosserWaitsForTheBasesLock) {
  testsupport::TosserSetup setup;
  setup.root = dir_ + "/tosser";
  setup.aka = {1, 2, 3, 0};
  setup.nodes = {{1, 2, 1, 0}};
  setup.areas = {{"VORLITH", true, base_, {{1, 2, 1, 0}}}};
  const std::string prefs = testsupport::WriteCrashmailPrefs(setup);
  {
    ftn::JamStore store(base_);
    ASSERT_EQ("", store.Add(Post("ours first", 1)));
  }
  const std::string pkts = dir_ + "/pkt";
  ASSERT_EQ(0, testsupport::WritePacket(pkts, {1, 2, 1, 0}, {1, 2, 3, 0}, "VORLITH", "Bob Remote", "All", "wall",
                                        "tossed while locked\n")
                   .code);
  ftn::jam::BaseFiles holder;
  ASSERT_EQ("", holder.OpenForWriting(base_));
  ASSERT_EQ("", holder.Lock(true));
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    holder.Unlock();
  });
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ProgramRun toss = testsupport::RunCrashmail(prefs, {"TOSSDIR", pkts, "NOSECURITY"});
  const auto waited = std::chrono::steady_clock::now() - start;
  release.join();
  ASSERT_EQ(0, toss.code) << toss.output;
  EXPECT_GE(waited, std::chrono::milliseconds(1000)) << toss.output;
  ftn::JamStore store(base_);
  const std::vector<Message> got = ReadAll(store);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ("tossed while locked\r", got[1].text.substr(0, 20));
}

TEST_F(JamStoreTest, RemovedAndDeletedMessagesArePassedOverUncounted) {
  ftn::JamStore store(base_);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ("", store.Add(Post("line " + std::to_string(i), i)));
  const std::string jdx = ReadFile(base_ + ".jdx");
  Patch(".jdx", 0, Le32(0xffffffffu) + Le32(0xffffffffu));  // message 1 removed by a maintenance run
  const uint32_t second = ftn::jam::Get32(jdx.data() + 12);
  Patch(".jhr", second + 52, Le32(ftn::jam::kLocal | ftn::jam::kTypeEcho | ftn::jam::kDeleted));
  size_t skipped = 99;
  const std::vector<Message> got = ReadAll(store, &skipped);
  EXPECT_EQ(0u, skipped);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("line 3", got[0].text.substr(0, 6));
  EXPECT_TRUE(store.SkipNotes().empty());
}

// Each way one message's records can be damaged: that message alone is
// skipped with one note naming it, the others still read.
TEST_F(JamStoreTest, ADamagedMessageIsSkippedWithANote) {
  struct Case {
    const char* what;
    std::function<void(JamStoreTest&, uint32_t header)> damage;
  };
  const Case cases[] = {
      {"index past the end", [](JamStoreTest& t, uint32_t) { t.Patch(".jdx", 12, Le32(0x7fff0000)); }},
      {"index into the base header", [](JamStoreTest& t, uint32_t) { t.Patch(".jdx", 12, Le32(12)); }},
      {"signature", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h, "XAM"); }},
      {"revision", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 4, std::string("\x02\0", 2)); }},
      {"subfields past the end", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 8, Le32(0x10000)); }},
      {"huge subfields", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 8, Le32(0xfffffff0u)); }},
      {"subfield overrun", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 76 + 4, Le32(0x00ffffff)); }},
      {"text past the end", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 60, Le32(0x7ffffff0)); }},
      {"text too long", [](JamStoreTest& t, uint32_t h) { t.Patch(".jhr", h + 64, Le32(0xffffff00u)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    {
      ftn::JamStore writer(base_);
      for (int i = 1; i <= 3; ++i) ASSERT_EQ("", writer.Add(Post("line " + std::to_string(i), i)));
    }
    const std::string jdx = ReadFile(base_ + ".jdx");
    c.damage(*this, ftn::jam::Get32(jdx.data() + 12));
    ftn::JamStore store(base_);
    size_t skipped = 0;
    const std::vector<Message> got = ReadAll(store, &skipped);
    EXPECT_EQ(1u, skipped);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("line 1", got[0].text.substr(0, 6));
    EXPECT_EQ("line 3", got[1].text.substr(0, 6));
    ASSERT_EQ(1u, store.SkipNotes().size());
    EXPECT_NE(std::string::npos, store.SkipNotes()[0].find("message 2 skipped"));
  }
}

TEST_F(JamStoreTest, ADamagedBaseIsRefusedAndLeftAsItWas) {
  {
    ftn::JamStore writer(base_);
    ASSERT_EQ("", writer.Add(Post("line 1", 1)));
  }
  for (const std::string& damage : {std::string("XAM"), std::string(1, '\0')}) {
    SCOPED_TRACE(damage);
    std::string jhr = ReadFile(base_ + ".jhr");
    if (damage.size() == 1) jhr.resize(500);  // cut inside the base header
    else jhr.replace(0, 3, damage);
    WriteFile(base_ + ".jhr", jhr);
    const std::string jdx = ReadFile(base_ + ".jdx"), jdt = ReadFile(base_ + ".jdt");
    ftn::JamStore store(base_);
    std::vector<Message> out;
    uint64_t next = 5;
    size_t skipped = 0;
    EXPECT_NE(std::string::npos, store.ReadFrom(0, out, next, skipped).find("not a JAM base"));
    EXPECT_TRUE(out.empty());
    EXPECT_NE(std::string::npos, store.Add(Post("line 2", 2)).find("not written to"));
    EXPECT_EQ(jhr, ReadFile(base_ + ".jhr"));
    EXPECT_EQ(jdx, ReadFile(base_ + ".jdx"));
    EXPECT_EQ(jdt, ReadFile(base_ + ".jdt"));
  }
}

TEST_F(JamStoreTest, AFloodOfDamagedMessagesIsNamedAHundredTimesThenCounted) {
  {
    ftn::JamStore writer(base_);
    ASSERT_EQ("", writer.Add(Post("line 1", 1)));
  }
  WriteFile(base_ + ".jdx", ReadFile(base_ + ".jdx") + std::string(8 * 250, '\x05'));
  ftn::JamStore store(base_);
  size_t skipped = 0;
  EXPECT_EQ(1u, ReadAll(store, &skipped).size());
  EXPECT_EQ(250u, skipped);
  ASSERT_EQ(101u, store.SkipNotes().size());
  EXPECT_NE(std::string::npos, store.SkipNotes()[99].find("message 101 skipped"));
  EXPECT_NE(std::string::npos, store.SkipNotes()[100].find("150 more damaged messages skipped"));
}

TEST_F(JamStoreTest, AnIndexLeftWithoutItsHeadersIsNotAppendedTo) {
  WriteFile(base_ + ".jhr", "");
  WriteFile(base_ + ".jdx", std::string(16, '\x07'));
  ftn::JamStore store(base_);
  EXPECT_TRUE(ReadAll(store).empty());  // an empty .jhr: a base still being made
  EXPECT_NE(std::string::npos, store.Add(Post("x", 1)).find("not written to"));
  EXPECT_EQ("", ReadFile(base_ + ".jhr"));
  EXPECT_EQ(16u, fs::file_size(base_ + ".jdx"));
}

TEST_F(JamStoreTest, AnIndexCutShortIsReadToItsLastWholeRecordAndNotAppendedTo) {
  ftn::JamStore store(base_);
  for (int i = 1; i <= 2; ++i) ASSERT_EQ("", store.Add(Post("line " + std::to_string(i), i)));
  WriteFile(base_ + ".jdx", ReadFile(base_ + ".jdx") + "abc");
  uint64_t next = 0;
  EXPECT_EQ(2u, ReadAll(store, nullptr, 0, &next).size());
  EXPECT_EQ(2u, next);
  const std::string jhr = ReadFile(base_ + ".jhr");
  EXPECT_NE(std::string::npos, store.Add(Post("line 3", 3)).find("damaged"));
  EXPECT_EQ(jhr, ReadFile(base_ + ".jhr"));
}

TEST_F(JamStoreTest, AMissingBaseReadsEmptyAndIsMadeByTheFirstMessage) {
  ftn::JamStore store(base_);
  uint64_t next = 9;
  EXPECT_TRUE(ReadAll(store, nullptr, 0, &next).empty());
  EXPECT_EQ(0u, next);
  ASSERT_EQ("", store.Add(Post("first", 1)));
  EXPECT_EQ(1u, ReadAll(store).size());
  EXPECT_NE("", ftn::JamStore(dir_ + "/no/such/dir/base").Add(Post("x", 1)));
}

TEST_F(JamStoreTest, ABaseMadeAnewSinceTheLastReadIsReadFromItsStart) {
  ftn::JamStore store(base_);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ("", store.Add(Post("line " + std::to_string(i), i)));
  for (const char* ext : {".jhr", ".jdx", ".jdt", ".jlr"}) fs::remove(base_ + ext);
  ftn::JamStore fresh(base_);
  ASSERT_EQ("", fresh.Add(Post("new", 9)));
  uint64_t next = 0;
  const std::vector<Message> got = ReadAll(fresh, nullptr, 3, &next);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("new\r", got[0].text.substr(0, 4));
  EXPECT_EQ(1u, next);
}

TEST_F(JamStoreTest, AMessageLargerThanABaseHoldsIsRefusedUnwritten) {
  ftn::JamStore store(base_);
  ASSERT_EQ("", store.Add(Post("line 1", 1)));
  const std::string jhr = ReadFile(base_ + ".jhr"), jdt = ReadFile(base_ + ".jdt");
  Message big = Post("x", 2);
  big.text.assign(ftn::jam::kMaxTextBytes + 1, 'x');
  Message longKludge = Post("y", 3);
  longKludge.kludges.push_back(std::string(300, 'k'));
  Message longName = Post("z", 4);
  longName.fromName.assign(101, 'n');
  for (const Message* m : {&big, &longKludge, &longName}) EXPECT_NE("", store.Add(*m));
  EXPECT_EQ(jhr, ReadFile(base_ + ".jhr"));
  EXPECT_EQ(jdt, ReadFile(base_ + ".jdt"));
}

TEST_F(JamStoreTest, NoSymbolicLinkIsWrittenThrough) {
  const std::string target = dir_ + "/elsewhere";
  WriteFile(target, "precious");
  fs::create_symlink(target, base_ + ".jdt");
  ftn::JamStore store(base_);
  EXPECT_NE(std::string::npos, store.Add(Post("x", 1)).find("symbolic link"));
  EXPECT_EQ("precious", ReadFile(target));
}

TEST_F(JamStoreTest, AnAppendWaitsForTheLockAnotherProgramHolds) {
  {
    ftn::JamStore first(base_);
    ASSERT_EQ("", first.Add(Post("line 1", 1)));
  }
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  if (child == 0) {  // a tosser: the first byte of the .jhr locked for a while
    const int fd = open((base_ + ".jhr").c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    usleep(400 * 1000);
    _exit(0);
  }
  char c;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  const auto start = std::chrono::steady_clock::now();
  ftn::JamStore store(base_);
  EXPECT_EQ("", store.Add(Post("line 2", 2)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(2u, ReadAll(store).size());
  close(ready[0]);
  close(ready[1]);
}

TEST_F(JamStoreTest, LastReadRecordsAreKeptPerReader) {
  ftn::JamStore store(base_);
  ASSERT_EQ("", store.Add(Post("line 1", 1)));
  ftn::jam::LastRead r;
  bool found = true;
  ASSERT_EQ("", store.ReadLastRead("Vorlith", r, found));
  EXPECT_FALSE(found);
  ASSERT_EQ("", store.WriteLastRead("Vorlith", 1, 1));
  ASSERT_EQ("", store.WriteLastRead("Other Reader", 5, 6));
  ASSERT_EQ("", store.WriteLastRead("VORLITH", 3, 4));  // the same reader: names fold
  EXPECT_EQ(32u, fs::file_size(base_ + ".jlr"));
  ASSERT_EQ("", store.ReadLastRead("vorlith", r, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(3u, r.lastReadMsg);
  EXPECT_EQ(4u, r.highReadMsg);
  ftn::jam::LastRead other;
  ASSERT_EQ("", store.ReadLastRead("Other Reader", other, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(5u, other.lastReadMsg);
  EXPECT_NE(r.userId, other.userId);
}

}  // namespace

namespace {

TEST(JamLayoutTest, OffsetsAndLengthsAreNumbersEveryTosserReads) {
  const std::pair<uint64_t, uint64_t> cases[] = {
      {0, 0},           {0x7f, 0x7f},           {0x80, 0x100},           {0x17f, 0x17f},
      {0x1ff, 0x200},   {0x7f80, 0x10000},      {0x8000, 0x10000},       {0x7fff80, 0x1000000},
      {0x12345688, 0x12345700}, {0x12b45678, 0x13000000}, {0xff7f7f7f, 0xff7f7f7f}, {0xff7f7f80, 0x100000000}};
  for (auto [from, want] : cases) EXPECT_EQ(want, ftn::jam::NextTosserReadable(from)) << std::hex << from;
}

// Names, subjects and ids of every length: the subfields' length, and each
// one's, a length a tosser reads right, and the message read back as written.
TEST_F(JamStoreTest, EveryHeadersLengthIsOneTossersReadRight) {
  ftn::JamStore store(base_);
  std::vector<Message> written;
  for (size_t n = 0; n < 140; n += 3) {
    Message m = Post("line", static_cast<int>(n));
    m.fromName = std::string(n % 36, 'f');
    m.subject = std::string(n % 72, 's');
    m.kludges[0] = "MSGID: 1:2/3 1" + std::string(n, '7');
    m.seenBy.clear();
    m.path.clear();
    ASSERT_EQ("", store.Add(m));
    written.push_back(m);
  }
  const std::string jhr = ReadFile(base_ + ".jhr"), jdx = ReadFile(base_ + ".jdx");
  const std::vector<Message> got = ReadAll(store);
  ASSERT_EQ(written.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const uint32_t at = ftn::jam::Get32(jdx.data() + i * 8 + 4);
    ASSERT_LT(at + 76u, jhr.size());
    const uint32_t subfields = ftn::jam::Get32(jhr.data() + at + 8);
    EXPECT_TRUE(ftn::jam::TosserReadable(at)) << i;
    EXPECT_TRUE(ftn::jam::TosserReadable(subfields)) << i << ": " << subfields;
    for (uint32_t at2 = at + 76; at2 + 8 <= at + 76 + subfields;) {
      const uint32_t len = ftn::jam::Get32(jhr.data() + at2 + 4);
      EXPECT_LT(len, 0x80u) << i << ": a subfield's length";
      at2 += 8 + len;
    }
    EXPECT_EQ(written[i].kludges, got[i].kludges) << i;
    EXPECT_EQ(written[i].text, got[i].text) << i;
    EXPECT_EQ(written[i].fromName.substr(0, 3), got[i].fromName.substr(0, 3)) << i;
  }
}

// crashmail 1.7 as built for this machine reads a JAM header's numbers with
// sign-extended bytes and passes over kludge subfields when it scans. What we
// add it scans out whole all the same: many messages, so that offsets, text
// lengths and message numbers run through bytes of 80h and more, with
// kludges long and short and names and subjects of every length; and what it
// writes back into the base (the sent bit) leaves every message readable.
TEST_F(JamStoreTest, TheRealTosserScansOutWhatIsAddedWhole) {
  testsupport::TosserSetup setup;
  setup.root = dir_ + "/tosser";
  setup.aka = {1, 2, 3, 0};
  setup.nodes = {{1, 2, 1, 0}};
  setup.areas = {{"VORLITH", true, base_, {{1, 2, 1, 0}}}};
  const std::string prefs = testsupport::WriteCrashmailPrefs(setup);
  ftn::JamStore store(base_);
  constexpr int kCount = 150;
  auto message = [](int i) {
    Message m;
    m.fromName = std::string(1 + i % 35, 'a' + i % 26);
    m.toName = "All";
    m.subject = "wall " + std::string(static_cast<size_t>(i % 60), 's');
    m.dateTime = "24 Dec 26  13:05:09";
    m.orig = {1, 2, 3, 0};
    m.kludges = {"MSGID: 1:2/3 " + std::to_string(1000 + i), "TZUTC: 0000",
                 "VL-LINE-" + std::to_string(i) + ": " + std::string(static_cast<size_t>(1 + i % 70), 'k')};
    m.text = "scanned line " + std::to_string(i) + std::string(static_cast<size_t>(i * 7 % 300), '.') +
             "\r--- Vorlith\r * Origin: a board (1:2/3)\r";
    return m;
  };
  for (int i = 0; i < kCount; ++i) ASSERT_EQ("", store.Add(message(i)));
  const testsupport::ProgramRun scan = testsupport::RunCrashmail(prefs, {"SCAN"});
  ASSERT_EQ(0, scan.code) << scan.output;
  EXPECT_EQ(std::string::npos, scan.output.find("Failed")) << scan.output;
  std::string packets;
  for (const auto& e : fs::recursive_directory_iterator(testsupport::OutboundDir(setup))) {
    if (e.is_regular_file()) packets += ReadFile(e.path().string());
  }
  for (int i = 0; i < kCount; ++i) {
    const Message m = message(i);
    EXPECT_NE(std::string::npos, packets.find(m.text.substr(0, m.text.find('\r') + 1))) << i;
    for (const std::string& k : m.kludges) EXPECT_NE(std::string::npos, packets.find("\x01" + k + "\r")) << k;
  }
  size_t skipped = 0;
  const std::vector<Message> after = ReadAll(store, &skipped);
  EXPECT_EQ(0u, skipped);
  ASSERT_EQ(static_cast<size_t>(kCount), after.size());
  for (int i = 0; i < kCount; ++i) {
    const Message want = message(i);
    EXPECT_EQ(0x0008, after[i].attributes & 0x0008) << i;  // marked sent by the tosser
    EXPECT_EQ(want.kludges, after[i].kludges) << i;
    EXPECT_EQ(want.text, after[i].text) << i;
    EXPECT_EQ(want.fromName, after[i].fromName) << i;
  }
}

// The gaps our layout leaves between headers and texts are no trouble to the
// real tosser's maintenance: crashmaint takes the oldest message out and packs
// the base anew, and every other message reads back as written.
TEST_F(JamStoreTest, TheRealTossersPackKeepsEveryMessageItLeaves) {
  testsupport::TosserSetup setup;
  setup.root = dir_ + "/tosser";
  setup.aka = {1, 2, 3, 0};
  setup.nodes = {{1, 2, 1, 0}};
  setup.areas = {{"VORLITH", true, base_, {{1, 2, 1, 0}}}};
  const std::string prefs = testsupport::WriteCrashmailPrefs(setup);
  constexpr int kCount = 120;  // a count it reads right (below 80h)
  WriteFile(prefs, ReadFile(prefs) + "KEEPNUM " + std::to_string(kCount - 1) + "\n");
  ftn::JamStore store(base_);
  std::vector<Message> written;
  for (int i = 0; i < kCount; ++i) {
    Message m = Post("line " + std::to_string(i) + std::string(static_cast<size_t>(i * 7 % 300), '.'), i);
    m.fromName = std::string(static_cast<size_t>(1 + i % 30), 'a');
    // As the sync writes its posts: crashmaint's pack drops SEEN-BY and PATH subfields.
    m.seenBy.clear();
    m.path.clear();
    ASSERT_EQ("", store.Add(m));
    written.push_back(m);
  }
  const testsupport::ProgramRun maint =
      testsupport::RunProgram({"crashmaint", "SETTINGS", prefs, "MAINT", "PACK", "PATTERN", "VORLITH"});
  ASSERT_EQ(0, maint.code) << maint.output;
  ASSERT_NE(std::string::npos, maint.output.find("1 deleted messages removed")) << maint.output;
  size_t skipped = 0;
  const std::vector<Message> got = ReadAll(store, &skipped);
  EXPECT_EQ(0u, skipped);
  ASSERT_EQ(written.size() - 1, got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(written[i + 1].kludges, got[i].kludges) << i;
    EXPECT_EQ(written[i + 1].text, got[i].text) << i;
    EXPECT_EQ(written[i + 1].fromName, got[i].fromName) << i;
  }
}

}  // namespace
