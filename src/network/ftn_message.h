// One FTN echomail message as a tosser stores it in an area: the stored
// message's header fields, the kludge lines, the text, and the control lines
// the tosser keeps (SEEN-BY, PATH). Both kinds of area store (a directory of
// *.MSG files, a JAM message base) read into and write from this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ftn {

struct Address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  bool operator==(const Address&) const = default;
};

struct Message {
  std::string fromName;  // at most 35 bytes
  std::string toName;    // at most 35 bytes
  std::string subject;   // at most 71 bytes
  std::string dateTime;  // "DD Mon YY  HH:MM:SS", 19 bytes, as stored messages carry it
  Address orig;
  Address dest;
  uint16_t attributes = 0;             // the stored message's attribute word
  std::vector<std::string> kludges;    // each without its leading 01h, e.g. "MSGID: 1:2/3 0000002a"
  std::string text;                    // the body: lines ending in CR, without kludges and control lines
  std::vector<std::string> seenBy;     // "SEEN-BY: ..." lines' contents, as found
  std::vector<std::string> path;       // "PATH: ..." kludges' contents, as found
};

}  // namespace ftn
