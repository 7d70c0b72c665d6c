// A board's tosser as its sysop sets it up: crashmail's configuration file
// with the board's address, the nodes it swaps mail with, its echomail areas
// (stored-message directories or JAM bases) and its directories, and the runs
// of crashmail and crashwrite the tests make.
#pragma once

#include <string>
#include <vector>

#include "network/ftn_message.h"
#include "support/program_run.h"

namespace testsupport {

struct TosserArea {
  std::string tag;   // e.g. "VORLITH"
  bool jam = false;  // a JAM base at `path`, else a *.MSG directory
  std::string path;
  std::vector<ftn::Address> links;  // the nodes the area is exported to
};

struct TosserSetup {
  std::string root;  // inbound/, outbound/, tmp/ and the tosser's own files below it
  ftn::Address aka;
  std::vector<ftn::Address> nodes;  // the nodes it swaps packets with (no passwords: a loopback network)
  std::vector<TosserArea> areas;
};

std::string FormatAddress(const ftn::Address& a);

// Writes root/crashmail.prefs (and makes the directories); returns its path.
std::string WriteCrashmailPrefs(const TosserSetup& setup);
std::string InboundDir(const TosserSetup& setup);
std::string OutboundDir(const TosserSetup& setup);

// crashmail SETTINGS prefs with `args` (TOSS, SCAN, TOSSDIR d NOSECURITY ...).
ProgramRun RunCrashmail(const std::string& prefs, const std::vector<std::string>& args);

// One echomail packet made by crashwrite in `dir`, as a board elsewhere would
// send it: from `from` to `to`, in `area`, with `text` as its body.
ProgramRun WritePacket(const std::string& dir, const ftn::Address& from, const ftn::Address& to,
                       const std::string& area, const std::string& fromName, const std::string& toName,
                       const std::string& subject, const std::string& text);

}  // namespace testsupport
