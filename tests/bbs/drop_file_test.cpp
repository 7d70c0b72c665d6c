// Reading BBS drop files: each format as a table of sample files (what BBSes
// write, and what they write oddly), and a table of files that are refused
// with the line at fault.
#include "bbs/drop_file.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbs/drop_lines.h"

namespace {

using bbs::CallerLine;
using bbs::DropFormat;

// A sample file of each format, line by line (index 0 is line 1).
std::vector<std::string> Door32Lines() {
  return {"2", "7", "38400", "Mystic BBS 1.12", "12", "Jane Real", "Jane", "50", "45", "1", "3"};
}

std::vector<std::string> DoorSysLines(int count) {
  std::vector<std::string> l = {
      "COM1:", "38400", "8", "4", "38400", "Y", "N", "Y", "Y", "John Smith", "Springfield, IL",
      "555-1212", "555-1213", "", "110", "42", "01/01/99", "3600", "60", "GR", "24", "Y", "",
      "", "12/31/99", "7", "Z", "0", "0", "0", "9999"};
  for (int i = 32; i <= count; ++i) l.push_back(i == 36 ? "Smithy" : "x");
  l.resize(static_cast<size_t>(count));
  return l;
}

std::vector<std::string> DorInfoLines() {
  return {"Vorlith Test BBS", "Sy", "Op", "COM1", "19200 BAUD,N,8,1", "0", "ANNA", "KARENINA",
          "Moscow", "1", "30", "25", "-1"};
}

std::vector<std::string> ChainLines() {
  return {"27",       "EDITOR",   "Bob Marx", "", "25",      "M",      "100", "10/14/91",
          "80",       "25",       "255",      "0", "0",     "1",      "0",   "86220.000",
          "C:\\G\\", "C:\\D\\", "911022.LOG", "2400", "1", "B.U.G. Bytes BBS",
          "Pat Marr", "64000"};
}

std::string Join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

std::vector<std::string> With(std::vector<std::string> lines, int line, const std::string& text) {
  lines[static_cast<size_t>(line - 1)] = text;
  return lines;
}

std::vector<std::string> FirstLines(std::vector<std::string> lines, size_t n) {
  lines.resize(n);
  return lines;
}

struct Accepted {
  const char* what;
  DropFormat format;
  std::string bytes;
  int nodeFromName;
  std::string userName, location;
  int security;
  int32_t seconds;
  bool ansi;
  CallerLine line;
  int handle;
  int32_t rate;
  int node;
};

TEST(DropFileTest, EachFormatGivesTheCallerAsTheRecordsNeedIt) {
  const Accepted rows[] = {
      {"DOOR32.SYS telnet, alias", DropFormat::Door32Sys, Join(Door32Lines()), 1, "Jane", "", 50,
       45 * 60, true, CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS serial", DropFormat::Door32Sys, Join(With(Door32Lines(), 1, "1")), 1, "Jane",
       "", 50, 2700, true, CallerLine::Serial, 7, 38400, 3},
      {"DOOR32.SYS local, no alias: the real name", DropFormat::Door32Sys,
       Join(With(With(Door32Lines(), 1, "0"), 7, "")), 1, "Jane Real", "", 50, 2700, true,
       CallerLine::Local, -1, 38400, 3},
      {"DOOR32.SYS handle -1: remote, the line not handed over", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 2, "-1")), 1, "Jane", "", 50, 2700, true, CallerLine::Remote, -1,
       38400, 3},
      {"DOOR32.SYS serial with handle -1 is remote too", DropFormat::Door32Sys,
       Join(With(With(Door32Lines(), 1, "1"), 2, "-1")), 1, "Jane", "", 50, 2700, true,
       CallerLine::Remote, -1, 38400, 3},
      {"DOOR32.SYS ASCII", DropFormat::Door32Sys, Join(With(Door32Lines(), 10, "0")), 1, "Jane",
       "", 50, 2700, false, CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS RIP is graphical", DropFormat::Door32Sys, Join(With(Door32Lines(), 10, "3")),
       1, "Jane", "", 50, 2700, true, CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS LF only, blanks around fields", DropFormat::Door32Sys,
       Join(With(With(Door32Lines(), 7, "  Jane  "), 8, "50 \t"), "\n"), 1, "Jane", "", 50,
       2700, true, CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS last line without a line end", DropFormat::Door32Sys,
       Join(FirstLines(Door32Lines(), 10)) + "3", 1, "Jane", "", 50, 2700, true,
       CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS security above a byte is held at 255", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 8, "32000")), 1, "Jane", "", 255, 2700, true,
       CallerLine::Telnet, 7, 38400, 3},
      {"DOOR32.SYS minutes past the record's seconds are held there", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 9, "251111111105555555")), 1, "Jane", "", 50, 2147483647, true,
       CallerLine::Telnet, 7, 38400, 3},
      {"DORINFO minutes below the record's seconds are held there", DropFormat::DorInfo,
       Join(With(DorInfoLines(), 12, "-999999999999999999")), 1, "ANNA KARENINA", "Moscow", 30,
       -2147483647 - 1, true, CallerLine::Remote, -1, 19200, 1},
      {"DOOR.SYS 52 lines: the alias", DropFormat::DoorSys, Join(DoorSysLines(52)), 1, "Smithy",
       "Springfield, IL", 110, 3600, true, CallerLine::Remote, -1, 38400, 4},
      {"DOOR.SYS 31 lines: the name", DropFormat::DoorSys, Join(DoorSysLines(31)), 1,
       "John Smith", "Springfield, IL", 110, 3600, true, CallerLine::Remote, -1, 38400, 4},
      {"DOOR.SYS blank alias: the name", DropFormat::DoorSys,
       Join(With(DoorSysLines(52), 36, "")), 1, "John Smith", "Springfield, IL", 110, 3600, true,
       CallerLine::Remote, -1, 38400, 4},
      {"DOOR.SYS local, no graphics, Ctrl-Z at the end", DropFormat::DoorSys,
       Join(With(With(DoorSysLines(31), 1, "COM0:"), 20, "NG")) + "\x1a", 1, "John Smith",
       "Springfield, IL", 110, 3600, false, CallerLine::Local, -1, 38400, 4},
      {"DOOR.SYS 7E caller, seconds not minutes", DropFormat::DoorSys,
       Join(With(With(DoorSysLines(31), 20, "7e"), 18, "100")), 1, "John Smith",
       "Springfield, IL", 110, 100, false, CallerLine::Remote, -1, 38400, 4},
      {"DOOR.SYS RIP, COM2 without colon", DropFormat::DoorSys,
       Join(With(With(DoorSysLines(31), 20, "RIP"), 1, "COM2")), 1, "John Smith",
       "Springfield, IL", 110, 3600, true, CallerLine::Remote, -1, 38400, 4},
      {"DORINFO1.DEF remote", DropFormat::DorInfo, Join(DorInfoLines()), 1, "ANNA KARENINA",
       "Moscow", 30, 1500, true, CallerLine::Remote, -1, 19200, 1},
      {"DORINFO7.DEF local: node from the name", DropFormat::DorInfo,
       Join(With(With(DorInfoLines(), 4, "COM0"), 10, "0")), 7, "ANNA KARENINA", "Moscow", 30,
       1500, false, CallerLine::Local, -1, 19200, 7},
      {"DORINFO graphics 2 is ANSI, twelve lines, no last name", DropFormat::DorInfo,
       Join(With(With(FirstLines(DorInfoLines(), 12), 10, "2"), 8, "")), 1, "ANNA", "Moscow", 30,
       1500, true, CallerLine::Remote, -1, 19200, 1},
      {"CHAIN.TXT remote, seconds with a fraction", DropFormat::ChainTxt, Join(ChainLines()), 1,
       "EDITOR", "", 255, 86220, true, CallerLine::Remote, -1, 2400, 1},
      {"CHAIN.TXT local KB, no ANSI, no alias", DropFormat::ChainTxt,
       Join(With(With(With(ChainLines(), 20, "KB"), 14, "0"), 2, "")), 1, "Bob Marx", "", 255,
       86220, false, CallerLine::Local, -1, 0, 1},
      {"CHAIN.TXT cut after the system name", DropFormat::ChainTxt,
       Join(FirstLines(ChainLines(), 22)), 1,
       "EDITOR", "", 255, 86220, true, CallerLine::Remote, -1, 2400, 1},
  };
  for (const Accepted& r : rows) {
    SCOPED_TRACE(r.what);
    bbs::DropFileResult result = bbs::ReadDropFile(r.format, r.bytes, r.nodeFromName);
    ASSERT_TRUE(result.caller) << "line " << result.line << " " << result.error;
    const bbs::CallerInfo& c = *result.caller;
    EXPECT_EQ(r.userName, c.userName);
    EXPECT_EQ(r.location, c.location);
    EXPECT_EQ(r.security, c.securityLevel);
    EXPECT_EQ(r.seconds, c.secondsLeft);
    EXPECT_EQ(r.ansi, c.ansi);
    EXPECT_EQ(r.line, c.line);
    if (r.line == CallerLine::Serial || r.line == CallerLine::Telnet) {
      EXPECT_EQ(r.handle, c.handle);
    }
    EXPECT_EQ(r.rate, c.rate);
    EXPECT_EQ(r.node, c.node);
  }
}

struct Refused {
  const char* what;
  DropFormat format;
  std::string bytes;
  int nodeFromName;
  int line;
  const char* error;  // a part of the message
};

TEST(DropFileTest, AMissingOrUnreadableLineIsNamed) {
  const Refused rows[] = {
      {"empty file", DropFormat::Door32Sys, "", 1, 1, "(comm type) is missing"},
      {"DOOR32.SYS cut short", DropFormat::Door32Sys, Join(FirstLines(Door32Lines(), 8)), 1, 9,
       "(minutes left) is missing"},
      {"DOOR32.SYS comm type 7", DropFormat::Door32Sys, Join(With(Door32Lines(), 1, "7")), 1, 1,
       "7 is none of"},
      {"DOOR32.SYS handle not a number", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 2, "sock")), 1, 2, "\"sock\" is not a number"},
      {"DOOR32.SYS negative handle other than -1", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 2, "-2")), 1, 2, "not a descriptor"},
      {"DOOR32.SYS handle past any descriptor", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 2, "65536")), 1, 2, "not a descriptor"},
      {"DOOR32.SYS node 0", DropFormat::Door32Sys, Join(With(Door32Lines(), 11, "0")), 1, 11,
       "outside the door's nodes 1..255"},
      {"DOOR32.SYS node 300", DropFormat::Door32Sys, Join(With(Door32Lines(), 11, "300")), 1, 11,
       "300 is outside"},
      {"DOOR32.SYS minutes 12abc", DropFormat::Door32Sys, Join(With(Door32Lines(), 9, "12abc")),
       1, 9, "(minutes left) \"12abc\" is not a number"},
      {"a control character is shown as ?", DropFormat::Door32Sys,
       Join(With(Door32Lines(), 8, "5\x1b[2J")), 1, 8, "\"5?[2J\""},
      {"DOOR.SYS printer port", DropFormat::DoorSys, Join(With(DoorSysLines(31), 1, "LPT1:")), 1,
       1, "is not a COM port"},
      {"DOOR.SYS graphics XX", DropFormat::DoorSys, Join(With(DoorSysLines(31), 20, "XX")), 1, 20,
       "none of GR, NG, RIP, 7E"},
      {"DOOR.SYS of 20 lines", DropFormat::DoorSys, Join(FirstLines(DoorSysLines(31), 20)), 1, 21,
       "(page length) is missing"},
      {"DOOR.SYS security text", DropFormat::DoorSys, Join(With(DoorSysLines(31), 15, "high")), 1,
       15, "(security level)"},
      {"DOOR.SYS rate with no number", DropFormat::DoorSys, Join(With(DoorSysLines(31), 2, "fast")),
       1, 2, "does not start with a number"},
      {"DORINFO0.DEF names no node", DropFormat::DorInfo, Join(DorInfoLines()), 0, 0,
       "0 is outside"},
      {"DORINFO COM port blank", DropFormat::DorInfo, Join(With(DorInfoLines(), 4, "")), 1, 4,
       "is not a COM port"},
      {"DORINFO of 11 lines", DropFormat::DorInfo, Join(FirstLines(DorInfoLines(), 11)), 1, 12,
       "(minutes left) is missing"},
      {"CHAIN.TXT rate neither KB nor a number", DropFormat::ChainTxt,
       Join(With(ChainLines(), 20, "LOCAL")), 1, 20, "neither KB nor a line rate"},
      {"CHAIN.TXT seconds 1.5e3", DropFormat::ChainTxt, Join(With(ChainLines(), 16, "1.5e3")), 1,
       16, "is not a number"},
      {"CHAIN.TXT of 21 lines", DropFormat::ChainTxt, Join(FirstLines(ChainLines(), 21)), 1, 22,
       "(system name) is missing"},
      {"a file past the size of any drop file", DropFormat::Door32Sys,
       Join(Door32Lines()) + std::string(bbs::kMaxDropFileBytes, ' '), 1, 0, "not a drop file"},
  };
  for (const Refused& r : rows) {
    SCOPED_TRACE(r.what);
    bbs::DropFileResult result = bbs::ReadDropFile(r.format, r.bytes, r.nodeFromName);
    EXPECT_FALSE(result.caller);
    EXPECT_EQ(r.line, result.line) << result.error;
    EXPECT_NE(std::string::npos, result.error.find(r.error)) << result.error;
    EXPECT_EQ(std::string::npos, result.error.find('\n')) << "one line";
  }
}

TEST(DropFileTest, TheFileNameSaysTheFormatInAnyCase) {
  struct Row {
    const char* name;
    bool known;
    DropFormat format;
    int node;
  };
  const Row rows[] = {
      {"DOOR32.SYS", true, DropFormat::Door32Sys, 0}, {"door32.sys", true, DropFormat::Door32Sys, 0},
      {"Door.Sys", true, DropFormat::DoorSys, 0},     {"DORINFO1.DEF", true, DropFormat::DorInfo, 1},
      {"dorinfo12.def", true, DropFormat::DorInfo, 12}, {"chain.txt", true, DropFormat::ChainTxt, 0},
      {"DORINFO.DEF", false, DropFormat::DorInfo, 0}, {"DORINFOA.DEF", false, DropFormat::DorInfo, 0},
      {"DORINFO1234.DEF", false, DropFormat::DorInfo, 0},
      {"DORINFO-1.DEF", false, DropFormat::DorInfo, 0},
      {"DOOR32.SYS.bak", false, DropFormat::Door32Sys, 0}, {"RODIVO.1", false, DropFormat::DoorSys, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::optional<bbs::NamedFormat> named = bbs::FormatFromName(r.name);
    ASSERT_EQ(r.known, named.has_value());
    if (!named) continue;
    EXPECT_EQ(r.format, named->format);
    EXPECT_EQ(r.node, named->nodeFromName);
  }
}

TEST(DropLinesTest, LineEndsAndTheDosEndOfFile) {
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"no end on the last line", "a\r\nb", {"a", "b"}},
      {"an empty line stays a line", "a\r\n\r\nc\r\n", {"a", "", "c"}},
      {"Ctrl-Z ends the text", "a\r\n\x1a" "b\r\n", {"a"}},
      {"blanks and tabs around are dropped, CP437 kept", " \t\x81" "ber \r\n", {"\x81" "ber"}},
      {"a lone CR is part of the line", "a\rb\n", {"a\rb"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.lines, bbs::SplitDropLines(r.bytes));
  }
}

}  // namespace
