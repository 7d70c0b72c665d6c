// The tables behind ReadDropFile: one table of line rules per format, read by
// one engine (drop_file.cpp). A format's file holds its table and the rule
// that combines what the lines gave into the caller.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "bbs/drop_file.h"

namespace bbs::rules {

// How a line's text reads.
enum class Reading {
  Present,        // only has to be there
  Text,           // any text
  Number,         // a whole number
  Decimal,        // a number that may have a fraction (cut off)
  LeadingNumber,  // a number at the start ("2400 BAUD,N,8,1")
  ComPort,        // COMn or COMn: (COM0 is the local console)
  Graphics,       // DOOR.SYS: GR, RIP (graphics) or NG, 7E (none)
  ChainRate,      // CHAIN.TXT: KB (local) or the line rate
};

// Where a line's value goes.
enum class Slot {
  None, Alias, RealName, FirstName, LastName, Location,
  Security, Seconds, Minutes, Rate, Node, Handle, CommType, Emulation,
  Local,        // ComPort: COM0 is local
  Ansi,         // a number, non-zero is ANSI; or Graphics
  LocalOrRate,  // ChainRate
};

struct LineRule {
  int line;          // 1-based
  const char* what;  // named in an error
  Reading reading;
  Slot slot;
  bool optional = false;  // a line only the longer form of a format has
};

// What the lines gave, before the format's rule combines it.
struct LineValues {
  std::string alias, realName, firstName, lastName, location;
  int64_t security = 0, seconds = 0, minutes = 0, rate = 0, node = 1, handle = -1,
          commType = 0, emulation = 0;
  bool local = false, ansi = false;
  bool hasAlias = false;  // the alias line is there (DOOR.SYS: the 52-line form)
};

// Fills `caller` from `values`; false with the line at fault and why.
using CombineRule = bool (*)(const LineValues& values, CallerInfo& caller, int& line,
                             std::string& error);

struct FormatTable {
  std::span<const LineRule> rules;
  CombineRule combine;
};

const FormatTable& Door32SysTable();
const FormatTable& DoorSysTable();
const FormatTable& DorInfoTable();
const FormatTable& ChainTxtTable();

// Shared by the combine rules.
int SecurityByte(int64_t level);            // 0..255
int32_t ClampLongint(int64_t value);        // the record's 32-bit range
int32_t SecondsOfMinutes(int64_t minutes);  // in that range too, whatever the minutes
bool NodeInRange(int64_t node, int line, int& errorLine, std::string& error);

}  // namespace bbs::rules
