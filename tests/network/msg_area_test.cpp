// The stored-message area: the FTS-0001 header laid out byte for byte as a
// tosser writes it, the text's kludges and control lines, and the directory
// of numbered messages read in order and added to without a reader ever
// seeing half a message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/area_open.h"
#include "network/jam_store.h"
#include "network/msg_area.h"
#include "network/network_log.h"
#include "network/stored_message.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

std::string Field(const std::string& text, size_t room) {
  std::string f = text;
  f.resize(room, '\0');
  return f;
}

std::string Word(uint16_t w) { return {static_cast<char>(w & 0xff), static_cast<char>(w >> 8)}; }

// A message as a tosser stores it, laid out from FTS-0001 field by field:
// from 1:2/3.4 to 5:6/7.8, "Sent" and "Local" set, times read 9, cost 11,
// reply-to 12, next reply 13.
std::string TosserMessage(const std::string& text) {
  std::string b = Field("Ann Other", 36) + Field("All", 36) + Field("one-liner", 72) +
                  Field("24 Dec 26  13:05:09", 20);
  b += Word(9) + Word(7) + Word(3) + Word(11) + Word(2) + Word(6) + Word(5) + Word(1) + Word(8) + Word(4) +
       Word(12) + Word(0x0108) + Word(13);
  return b + text + std::string(1, '\0');
}

class CaughtLog {
 public:
  CaughtLog() {
    ftn::SetLogListener([this](const std::string& l) { lines.push_back(l); });
  }
  ~CaughtLog() { ftn::SetLogListener(nullptr); }
  std::vector<std::string> lines;
};

TEST(StoredMessageTest, ReadsTheHeaderAndTextATosserWrote) {
  const std::string bytes = TosserMessage(
      "AREA:VORLITH\r\x01MSGID: 1:2/3.4 0000002a\rhello\r\n\x01Via x\r--- t\rSEEN-BY: 2/3 4\r\x01PATH: 2/3\r");
  ASSERT_EQ(bytes.size(), ftn::kStoredHeaderSize + bytes.size() - 190);
  ftn::Message m;
  ASSERT_EQ(ftn::DecodeStoredMessage(bytes, m), "");
  EXPECT_EQ(m.fromName, "Ann Other");
  EXPECT_EQ(m.toName, "All");
  EXPECT_EQ(m.subject, "one-liner");
  EXPECT_EQ(m.dateTime, "24 Dec 26  13:05:09");
  EXPECT_EQ(m.orig, (ftn::Address{1, 2, 3, 4}));
  EXPECT_EQ(m.dest, (ftn::Address{5, 6, 7, 8}));
  EXPECT_EQ(m.attributes, ftn::kAttrLocal | ftn::kAttrSent);
  EXPECT_EQ(m.kludges, (std::vector<std::string>{"MSGID: 1:2/3.4 0000002a", "Via x"}));
  EXPECT_EQ(m.text, "AREA:VORLITH\rhello\r--- t\r");
  EXPECT_EQ(m.seenBy, std::vector<std::string>{"2/3 4"});
  EXPECT_EQ(m.path, std::vector<std::string>{"2/3"});
}

TEST(StoredMessageTest, WritesEveryFieldWhereATosserLooksForIt) {
  ftn::Message m;
  m.fromName = "Ann Other";
  m.toName = "All";
  m.subject = "one-liner";
  m.dateTime = "24 Dec 26  13:05:09";
  m.orig = {1, 2, 3, 4};
  m.dest = {5, 6, 7, 8};
  m.attributes = 0x0108;
  m.kludges = {"MSGID: 1:2/3.4 0000002a"};
  m.text = "hello\r";
  m.seenBy = {"2/3 4"};
  m.path = {"2/3"};
  const std::string expected = TosserMessage("\x01MSGID: 1:2/3.4 0000002a\rhello\rSEEN-BY: 2/3 4\r\x01PATH: 2/3\r");
  // Times read, cost, reply-to and next reply are no fields of ours: zero.
  std::string zeroed = expected;
  for (size_t at : {164u, 170u, 184u, 188u}) zeroed[at] = zeroed[at + 1] = '\0';
  EXPECT_EQ(ftn::EncodeStoredMessage(m), zeroed);
}

TEST(StoredMessageTest, LongHeaderFieldsKeepTheirNul) {
  ftn::Message m;
  m.fromName = std::string(50, 'f');
  m.subject = std::string(100, 's');
  const std::string bytes = ftn::EncodeStoredMessage(m);
  ASSERT_EQ(bytes.size(), 191u);
  EXPECT_EQ(bytes[35], '\0');
  EXPECT_EQ(bytes[72 + 71], '\0');
  ftn::Message back;
  ASSERT_EQ(ftn::DecodeStoredMessage(bytes, back), "");
  EXPECT_EQ(back.fromName, std::string(35, 'f'));
  EXPECT_EQ(back.subject, std::string(71, 's'));
}

TEST(StoredMessageTest, RefusesWhatIsNoMessage) {
  ftn::Message m;
  m.fromName = "kept";
  EXPECT_NE(ftn::DecodeStoredMessage(std::string(189, 'x'), m), "");
  EXPECT_NE(ftn::DecodeStoredMessage(std::string(ftn::kMaxStoredMessageSize + 1, 'x'), m), "");
  EXPECT_EQ(m.fromName, "kept") << "a refused message changes nothing";
  // A header whose fields fill their room without a NUL still reads, bounded.
  ASSERT_EQ(ftn::DecodeStoredMessage(std::string(190, 'x'), m), "");
  EXPECT_EQ(m.fromName, std::string(36, 'x'));
  EXPECT_EQ(m.text, "");
}

TEST(StoredMessageTest, DatesAsStoredMessagesDoInUtc) {
  EXPECT_EQ(ftn::FtsDateTime(0), "01 Jan 70  00:00:00");
  EXPECT_EQ(ftn::FtsDateTime(1798117509), "24 Dec 26  13:05:09");
}

// An area's directory, and what its reads give: the messages, the number to
// read from next, and how many were passed over.
class MsgAreaTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::vector<ftn::Message> got;
  uint64_t next = 0;
  size_t skipped = 0;
};

TEST_F(MsgAreaTest, ReadsNumberedMessagesInOrderFromAPosition) {
  WriteFile(dir.path + "/2.msg", TosserMessage("two\r"));
  WriteFile(dir.path + "/10.MSG", TosserMessage("ten\r"));
  WriteFile(dir.path + "/3.msg", TosserMessage("three\r"));
  WriteFile(dir.path + "/notes.txt", "not a message");
  WriteFile(dir.path + "/x3.msg", TosserMessage("not numbered\r"));
  ftn::MsgArea area(dir.path);
  ASSERT_EQ(area.ReadFrom(0, got, next, skipped), "");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "two\r");
  EXPECT_EQ(got[1].text, "three\r");
  EXPECT_EQ(got[2].text, "ten\r");
  EXPECT_EQ(next, 11u);
  EXPECT_EQ(skipped, 0u);

  got.clear();
  ASSERT_EQ(area.ReadFrom(next, got, next, skipped), "");
  EXPECT_TRUE(got.empty()) << "nothing new, nothing read again";
  EXPECT_EQ(next, 11u);

  WriteFile(dir.path + "/11.msg", TosserMessage("eleven\r"));
  ASSERT_EQ(area.ReadFrom(next, got, next, skipped), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "eleven\r");
}

TEST_F(MsgAreaTest, AFullAreaIsReadInPartsOfBoundedSize) {
  const size_t count = ftn::kMaxMessagesPerRead + 5;
  for (size_t i = 1; i <= count; ++i) WriteFile(dir.path + "/" + std::to_string(i) + ".msg", TosserMessage("m\r"));
  ftn::MsgArea area(dir.path);
  ASSERT_EQ(area.ReadFrom(0, got, next, skipped), "");
  EXPECT_EQ(got.size(), ftn::kMaxMessagesPerRead);
  EXPECT_EQ(next, ftn::kMaxMessagesPerRead + 1);
  got.clear();
  ASSERT_EQ(area.ReadFrom(next, got, next, skipped), "");
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(next, count + 1);
}

TEST_F(MsgAreaTest, ARenumberedAreaIsReadAgainFromItsStart) {
  WriteFile(dir.path + "/1.msg", TosserMessage("one\r"));
  WriteFile(dir.path + "/2.msg", TosserMessage("two\r"));
  ftn::MsgArea area(dir.path);
  ASSERT_EQ(area.ReadFrom(40, got, next, skipped), "");
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(next, 3u);
}

TEST_F(MsgAreaTest, SkipsEachUnreadableMessageWithOneLogLine) {
  CaughtLog log;
  WriteFile(dir.path + "/1.msg", "\x7f" "ELF garbage");
  WriteFile(dir.path + "/2.msg", TosserMessage("good\r"));
  WriteFile(dir.path + "/3.msg", std::string(ftn::kMaxStoredMessageSize + 10, 'A'));
  fs::create_directory(dir.path + "/4.msg");
  fs::create_symlink(dir.path + "/2.msg", dir.path + "/5.msg");
  ftn::MsgArea area(dir.path);
  ASSERT_EQ(area.ReadFrom(0, got, next, skipped), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "good\r");
  EXPECT_EQ(skipped, 4u);
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find("1.msg"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[1].find("oversized"), std::string::npos) << log.lines[1];
  EXPECT_EQ(next, 6u);
  EXPECT_EQ(ReadFile(dir.path + "/1.msg"), "\x7f" "ELF garbage") << "a refused message is left as it is";
}

TEST_F(MsgAreaTest, AddedMessagesAreLocalUnsentAndTakeTheNextNumber) {
  WriteFile(dir.path + "/7.msg", TosserMessage("seven\r"));
  ftn::MsgArea area(dir.path);
  ftn::Message m;
  m.fromName = "Vorlith";
  m.attributes = ftn::kAttrSent;
  m.text = "new\r";
  ASSERT_EQ(area.Add(m), "");
  ASSERT_EQ(area.Add(m), "");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"7.msg", "8.msg", "9.msg"})) << "no temporary file left";
  ftn::Message back;
  ASSERT_EQ(ftn::DecodeStoredMessage(ReadFile(dir.path + "/8.msg"), back), "");
  EXPECT_EQ(back.attributes, ftn::kAttrLocal);
  EXPECT_EQ(back.text, "new\r");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path + "/8.msg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// 1.MSG is where tossers keep their high-water mark; one stored there would
// never be scanned out (the network test shows crashmail leaving it).
TEST_F(MsgAreaTest, AnEmptyAreaGetsMessageTwo) {
  ftn::MsgArea area(dir.path);
  ASSERT_EQ(area.Add(ftn::Message{}), "");
  EXPECT_FALSE(testsupport::FileExists(dir.path + "/1.msg"));
  EXPECT_TRUE(testsupport::FileExists(dir.path + "/2.msg"));
}

TEST(AreaOpenTest, ChoosesTheStoreFromTheSetting) {
  ScratchDir dir;
  std::string error;
  EXPECT_NE(ftn::OpenAreaStore(dir.path, error), nullptr);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ftn::OpenAreaStore(dir.path + "/missing", error), nullptr);
  EXPECT_NE(error.find("VORLITH_AREA"), std::string::npos) << error;
  EXPECT_EQ(ftn::OpenAreaStore("", error), nullptr);
  EXPECT_NE(error.find("VORLITH_AREA"), std::string::npos) << error;
  const auto jam = ftn::OpenAreaStore("jam:" + dir.path + "/vorlith", error);
  EXPECT_NE(dynamic_cast<ftn::JamStore*>(jam.get()), nullptr);
  EXPECT_EQ(error, "");
  for (const std::string& bad : {std::string("jam:"), "jam:" + dir.path + "/", "jam:" + dir.path + "/missing/vorlith"}) {
    EXPECT_EQ(ftn::OpenAreaStore(bad, error), nullptr) << bad;
    EXPECT_NE(error.find("VORLITH_AREA"), std::string::npos) << error;
  }
}

}  // namespace
