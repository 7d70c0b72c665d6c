// The two record layouts and the typed access to their bytes.
//
// The two records as a BBS lays them out on disk: images built byte by byte at
// the offsets of the file format, read back through the field accessors, so a
// field at a wrong offset, of a wrong width or type, or with the wrong byte
// order shows here.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "doorkit/records.h"

namespace {

using doorkit::FieldDef;
using doorkit::FieldType;

size_t Width(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Byte:
    case FieldType::Boolean: return 1;
    case FieldType::Longint: return 4;
    case FieldType::Double: return 8;
    case FieldType::String: return 1u + f.maxLen;
  }
  return 0;
}

// Rule: each table runs in offset order, no field overlaps the next or leaves its
// record, and a name is never used twice (vorlith-node looks fields up by name
// across both records).
TEST(RecordTablesTest, FieldsAreOrderedDisjointAndUniquelyNamed) {
  struct Table {
    const char* name;
    std::span<const FieldDef> fields;
    size_t size;
  };
  const Table tables[] = {
      {"node configuration", doorkit::NodeConfigFields(), doorkit::kNodeConfigSize},
      {"drop file", doorkit::DropFileFields(), doorkit::kDropFileSize},
  };
  std::set<std::string> names;
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    ASSERT_FALSE(t.fields.empty());
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const FieldDef& f = t.fields[i];
      SCOPED_TRACE(f.name);
      EXPECT_TRUE(names.insert(f.name).second) << "name used twice";
      EXPECT_LE(f.offset + Width(f), t.size);
      if (i + 1 < t.fields.size()) {
        EXPECT_LE(f.offset + Width(f), t.fields[i + 1].offset);
      }
    }
  }
}

TEST(RecordTablesTest, MacrosSitInTwentySlotsOfSixtySixBytes) {
  auto fields = doorkit::NodeConfigFields();
  for (int k = 1; k <= doorkit::kMacroCount; ++k) {
    SCOPED_TRACE(k);
    FieldDef m = doorkit::cfg::Macro(k);
    EXPECT_EQ("Macros" + std::to_string(k), m.name);
    EXPECT_EQ(2313 + 66 * (k - 1), m.offset);
    EXPECT_EQ(FieldType::String, m.type);
    EXPECT_EQ(65, m.maxLen);
    bool listed = false;
    for (const FieldDef& f : fields) listed |= std::string(f.name) == m.name && f.offset == m.offset;
    EXPECT_TRUE(listed);
  }
}

TEST(RecordAccessTest, NumbersAreLittleEndianOnDisk) {
  doorkit::DropFile r;
  r.SetLong(doorkit::drop::TimeLeftSecs, 0x12345678);
  EXPECT_EQ(0x78, r.bytes[368]);
  EXPECT_EQ(0x12, r.bytes[371]);
  r.SetLong(doorkit::drop::ConnectBaud, -2);
  EXPECT_EQ(0xFE, r.bytes[1114]);
  EXPECT_EQ(0xFF, r.bytes[1117]);
  EXPECT_EQ(-2, r.GetLong(doorkit::drop::ConnectBaud));

  // 1234.5 is 4093 4A00 0000 0000 as an IEEE double.
  r.SetDouble(doorkit::drop::UploadTotal, 1234.5);
  const uint8_t expected[8] = {0, 0, 0, 0, 0, 0x4A, 0x93, 0x40};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], r.bytes[235 + i]) << "byte " << i;
  EXPECT_EQ(1234.5, r.GetDouble(doorkit::drop::UploadTotal));
  EXPECT_EQ(0, r.bytes[243]);  // the neighbour is untouched
}

TEST(RecordAccessTest, StringsAreCutToTheirRoomAndNeverReadPastTheRecord) {
  doorkit::DropFile r;
  r.SetString(doorkit::drop::EmulationCode, "ANSI");
  EXPECT_EQ(3, r.bytes[761]);
  EXPECT_EQ("ANS", r.GetString(doorkit::drop::EmulationCode));
  EXPECT_EQ(0, r.bytes[765]);  // LocalOnly, right after the field, stays clear

  // A length byte the BBS got wrong is believed, up to the record's end.
  const FieldDef nearEnd{"NearEnd", doorkit::kDropFileSize - 3, FieldType::String, 2};
  r.bytes[doorkit::kDropFileSize - 3] = 200;
  r.bytes[doorkit::kDropFileSize - 2] = 'x';
  r.bytes[doorkit::kDropFileSize - 1] = 'y';
  EXPECT_EQ("xy", r.GetString(nearEnd));
}

}  // namespace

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
