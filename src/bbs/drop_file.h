// A BBS drop file read into what the door's records need about the caller.
// Four formats, told apart by the file's name and checked by their content:
// DOOR32.SYS, DOOR.SYS (31 and 52 lines), DORINFO1.DEF .. DORINFOn.DEF and
// CHAIN.TXT. Each format is a table of (line, what it holds, how it reads);
// one engine reads every table, and a format's own rule then combines what
// the lines gave (alias or real name, seconds or minutes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bbs {

enum class DropFormat { Door32Sys, DoorSys, DorInfo, ChainTxt };

// The format a file's name (without its directory, any case) stands for, and
// for DORINFOn.DEF the node n; nothing for a name of no known drop file.
struct NamedFormat {
  DropFormat format;
  int nodeFromName = 0;
};
std::optional<NamedFormat> FormatFromName(std::string_view fileName);
const char* FormatName(DropFormat format);

// How the caller reaches the door, as the drop file says.
enum class CallerLine {
  Local,       // at the BBS's own console: no line
  Remote,      // on a line the drop file does not hand over (the sysop's setting says which)
  Serial,      // an inherited serial handle (DOOR32.SYS comm type 1)
  Telnet,      // an inherited telnet socket (DOOR32.SYS comm type 2)
};

struct CallerInfo {
  std::string userName;  // alias where the format has one, else the real name
  std::string location;  // empty where the format has none
  int securityLevel = 0;  // held to 0..255, the record's byte
  int32_t secondsLeft = 0;
  bool ansi = false;
  CallerLine line = CallerLine::Local;
  int handle = -1;        // Serial and Telnet: the inherited descriptor
  int32_t rate = 0;       // bits per second; 0 where the file gives none
  int node = 1;           // 1..255
};

struct DropFileResult {
  std::optional<CallerInfo> caller;
  // Without a caller: the line at fault (0 for the file as a whole) and why.
  int line = 0;
  std::string error;
};

// Reads a drop file's bytes; `nodeFromName` is the node of a DORINFOn.DEF.
DropFileResult ReadDropFile(DropFormat format, std::string_view bytes, int nodeFromName = 1);

}  // namespace bbs
