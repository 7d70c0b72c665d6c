// The two records as a BBS lays them out on disk: images built byte by byte at
// the offsets of the file format, read back through the field accessors, so a
// field at a wrong offset, of a wrong width or type, or with the wrong byte
// order shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "doorkit/records.h"

namespace {

using doorkit::FieldDef;

template <size_t N>
void PutBytes(doorkit::Record<N>& r, size_t offset, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) r.bytes[offset + i] = bytes[i];
}

template <size_t N>
void PutText(doorkit::Record<N>& r, size_t offset, const std::string& text) {
  r.bytes[offset] = static_cast<uint8_t>(text.size());
  for (size_t i = 0; i < text.size(); ++i) r.bytes[offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// Every byte not set by the test holds a marker, so a field read from the
// wrong place does not read as zero by luck.
template <size_t N>
doorkit::Record<N> Marked() {
  doorkit::Record<N> r;
  for (size_t i = 0; i < N; ++i) r.bytes[i] = static_cast<uint8_t>(0xA5 ^ (i * 31));
  return r;
}

TEST(RecordLayoutTest, DropFileFieldsReadFromTheirPlaces) {
  doorkit::DropFile r = Marked<doorkit::kDropFileSize>();
  PutText(r, 0, "Jane Caller");
  PutText(r, 31, "Somewhere, Earth");
  PutText(r, 202, "abcdefghijk");
  PutBytes(r, 214, {200});
  PutBytes(r, 227, {0x85, 0xFF, 0xFF, 0xFF});  // -123
  PutBytes(r, 231, {0x40, 0xE2, 0x01, 0x00});  // 123456
  PutBytes(r, 235, {0, 0, 0, 0, 0, 0x4A, 0x93, 0x40});  // 1234.5
  PutBytes(r, 243, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF});     // -0.5
  PutBytes(r, 368, {0x10, 0x0E, 0, 0});                 // 3600
  PutBytes(r, 1114, {0x00, 0x96, 0x00, 0x00});          // 38400
  PutText(r, 761, "ANS");
  // Booleans: any byte but 0 is true.
  const struct {
    const FieldDef& field;
    size_t offset;
    uint8_t byte;
    bool value;
  } booleans[] = {
      {doorkit::drop::SysopChatted, 737, 1, true}, {doorkit::drop::CarrierLost, 740, 0, false},
      {doorkit::drop::FlagS, 754, 0xFF, true},     {doorkit::drop::FlagC, 755, 0, false},
      {doorkit::drop::StatusBarOn, 756, 2, true},  {doorkit::drop::CaptureOn, 757, 0, false},
      {doorkit::drop::FlagF, 758, 0x80, true},     {doorkit::drop::ChatRequested, 760, 0, false},
      {doorkit::drop::LocalOnly, 765, 7, true},
  };
  for (const auto& b : booleans) PutBytes(r, b.offset, {b.byte});

  EXPECT_EQ("Jane Caller", r.GetString(doorkit::drop::UserName));
  EXPECT_EQ("Somewhere, Earth", r.GetString(doorkit::drop::UserInfo));
  EXPECT_EQ("abcdefghijk", r.GetString(doorkit::drop::ConfAccess));
  EXPECT_EQ(200, r.GetByte(doorkit::drop::SecurityLevel));
  EXPECT_EQ(-123, r.GetLong(doorkit::drop::UploadCount));
  EXPECT_EQ(123456, r.GetLong(doorkit::drop::DownloadCount));
  EXPECT_EQ(1234.5, r.GetDouble(doorkit::drop::UploadTotal));
  EXPECT_EQ(-0.5, r.GetDouble(doorkit::drop::DownloadTotal));
  EXPECT_EQ(3600, r.GetLong(doorkit::drop::TimeLeftSecs));
  EXPECT_EQ(38400, r.GetLong(doorkit::drop::ConnectBaud));
  EXPECT_EQ("ANS", r.GetString(doorkit::drop::EmulationCode));
  for (const auto& b : booleans) {
    SCOPED_TRACE(b.field.name);
    EXPECT_EQ(b.value, r.GetBool(b.field));
  }
}

TEST(RecordLayoutTest, NodeConfigFieldsReadFromTheirPlaces) {
  doorkit::NodeConfig r = Marked<doorkit::kNodeConfigSize>();
  PutText(r, 174, "C:\\BBS\\NODE1");
  PutText(r, 723, "C:\\BBS\\CAPTURE");
  PutBytes(r, 845, {5});
  PutText(r, 846, "13");
  PutText(r, 850, "$2F8");
  PutBytes(r, 857, {2});
  PutBytes(r, 1546, {14});
  PutBytes(r, 1547, {1});
  PutBytes(r, 1548, {12});
  PutBytes(r, 1553, {3});
  for (int k = 1; k <= doorkit::kMacroCount; ++k) {
    PutText(r, 2313 + 66 * (k - 1), "macro " + std::to_string(k));
  }

  EXPECT_EQ("C:\\BBS\\NODE1", r.GetString(doorkit::cfg::DropFileDir));
  EXPECT_EQ("C:\\BBS\\CAPTURE", r.GetString(doorkit::cfg::CaptureDir));
  EXPECT_EQ(5, r.GetByte(doorkit::cfg::ComIrq));
  EXPECT_EQ("13", r.GetString(doorkit::cfg::ComVector));
  EXPECT_EQ("$2F8", r.GetString(doorkit::cfg::ComBase));
  EXPECT_EQ(2, r.GetByte(doorkit::cfg::ComPortNumber));
  EXPECT_EQ(14, r.GetByte(doorkit::cfg::StatusFg));
  EXPECT_EQ(1, r.GetByte(doorkit::cfg::StatusBg));
  EXPECT_EQ(12, r.GetByte(doorkit::cfg::AlertFg));
  EXPECT_TRUE(r.GetBool(doorkit::cfg::LocalMono));
  for (int k = 1; k <= doorkit::kMacroCount; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ("macro " + std::to_string(k), r.GetString(doorkit::cfg::Macro(k)));
  }
}

// Rule: the fields the door changes while the caller is online are written as
// the file format has them (Booleans as 1 and 0, the time left as a
// little-endian Longint), and every other byte of the record stays as read.
TEST(RecordLayoutTest, ChangingADropFileFieldTouchesOnlyItsOwnBytes) {
  const doorkit::DropFile original = Marked<doorkit::kDropFileSize>();
  struct Row {
    const char* name;
    void (*change)(doorkit::DropFile&);
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Row rows[] = {
      {"TimeLeftSecs", [](doorkit::DropFile& r) { r.SetLong(doorkit::drop::TimeLeftSecs, -2); }, 368,
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"SysopChatted on", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::SysopChatted, true); },
       737, {1}},
      {"CarrierLost on", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::CarrierLost, true); }, 740,
       {1}},
      {"FlagS off", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::FlagS, false); }, 754, {0}},
      {"FlagC on", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::FlagC, true); }, 755, {1}},
      {"StatusBarOn off", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::StatusBarOn, false); },
       756, {0}},
      {"CaptureOn on", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::CaptureOn, true); }, 757,
       {1}},
      {"FlagF on", [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::FlagF, true); }, 758, {1}},
      {"ChatRequested off",
       [](doorkit::DropFile& r) { r.SetBool(doorkit::drop::ChatRequested, false); }, 760, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    doorkit::DropFile r = original;
    row.change(r);
    for (size_t i = 0; i < doorkit::kDropFileSize; ++i) {
      const bool inField = i >= row.offset && i < row.offset + row.bytes.size();
      const uint8_t expected = inField ? row.bytes[i - row.offset] : original.bytes[i];
      ASSERT_EQ(expected, r.bytes[i]) << "byte " << i;
    }
  }
}

// Garbage a BBS may leave: a length byte past its field is believed, and the
// text runs on into the fields that follow.
TEST(RecordLayoutTest, LengthBytesPastTheFieldAreBelieved) {
  doorkit::DropFile drop = Marked<doorkit::kDropFileSize>();
  drop.bytes[0] = 40;  // UserName has room for 30
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&drop.bytes[1]), 40),
            drop.GetString(doorkit::drop::UserName));
  drop.bytes[761] = 255;  // EmulationCode has room for 3
  const std::string emulation = drop.GetString(doorkit::drop::EmulationCode);
  ASSERT_EQ(255u, emulation.size());
  EXPECT_EQ(0, std::memcmp(emulation.data(), &drop.bytes[762], emulation.size()));
}

}  // namespace
