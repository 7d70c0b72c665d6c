// The two record layouts and the typed access to their bytes.
#include <gtest/gtest.h>

#include <set>
#include <string>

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
