// The caller from a drop file in the door's drop record, and the line setting
// a drop file implies.
#include "bbs/caller_records.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using bbs::CallerInfo;
using bbs::CallerLine;
namespace f = doorkit::drop;

TEST(CallerRecordsTest, TheCallerGoesIntoItsFieldsAndNothingElseChanges) {
  doorkit::DropFile drop;
  for (size_t i = 0; i < drop.bytes.size(); ++i) drop.bytes[i] = static_cast<uint8_t>(i * 7);
  const doorkit::DropFile before = drop;
  CallerInfo c;
  c.userName = std::string(40, 'N');  // the field has room for 30
  c.location = "Z\x81rich";
  c.securityLevel = 200;
  c.secondsLeft = -5;
  c.ansi = false;
  c.line = CallerLine::Telnet;
  c.handle = 4;
  c.rate = 115200;
  bbs::StoreCaller(c, drop);

  EXPECT_EQ(std::string(30, 'N'), drop.GetString(f::UserName));
  EXPECT_EQ("Z\x81rich", drop.GetString(f::UserInfo));
  EXPECT_EQ(200, drop.GetByte(f::SecurityLevel));
  EXPECT_EQ(-5, drop.GetLong(f::TimeLeftSecs));
  EXPECT_EQ("ASC", drop.GetString(f::EmulationCode));
  EXPECT_FALSE(drop.GetBool(f::LocalOnly));
  EXPECT_EQ(115200, drop.GetLong(f::ConnectBaud));

  // Every byte outside the fields written is as it was.
  const doorkit::FieldDef written[] = {f::UserName, f::UserInfo, f::SecurityLevel, f::TimeLeftSecs,
                                       f::EmulationCode, f::LocalOnly, f::ConnectBaud};
  auto inWritten = [&](size_t at) {
    for (const doorkit::FieldDef& w : written) {
      size_t width = w.type == doorkit::FieldType::String ? 1 + w.maxLen
                     : w.type == doorkit::FieldType::Longint ? 4
                                                             : 1;
      if (at >= w.offset && at < w.offset + width) return true;
    }
    return false;
  };
  for (size_t i = 0; i < drop.bytes.size(); ++i) {
    if (!inWritten(i)) {
      ASSERT_EQ(before.bytes[i], drop.bytes[i]) << "byte " << i;
    }
  }

  c.ansi = true;
  c.line = CallerLine::Local;
  bbs::StoreCaller(c, drop);
  EXPECT_EQ("ANS", drop.GetString(f::EmulationCode));
  EXPECT_TRUE(drop.GetBool(f::LocalOnly));
}

TEST(CallerRecordsTest, OnlyAnInheritedHandleImpliesALine) {
  struct Row {
    CallerLine line;
    int handle;
    const char* setting;
  };
  const Row rows[] = {
      {CallerLine::Telnet, 5, "fd:5,telnet"},
      {CallerLine::Serial, 0, "fd:0"},
      {CallerLine::Remote, -1, ""},
      {CallerLine::Local, 3, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.setting);
    CallerInfo c;
    c.line = r.line;
    c.handle = r.handle;
    EXPECT_EQ(r.setting, bbs::ImpliedLineSetting(c));
  }
}

}  // namespace
