// One FTN message to and from its JAM form: the fixed header's date and
// attributes, and the subfields that carry the names, the subject, the
// addresses, the kludges and the SEEN-BY and PATH lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "network/ftn_message.h"
#include "network/jam_format.h"

namespace ftn::jam {

// "Z:N/F.P" (".P" only when not 0); parsing also takes a trailing "@domain".
std::string FormatAddress(const Address& a);
std::optional<Address> ParseAddress(std::string_view text);

// The stored message's "DD Mon YY  HH:MM:SS" as the seconds count JAM keeps
// (the clock time taken as it reads, the way tossers store it), and back.
std::optional<uint32_t> DateToSeconds(std::string_view dateTime);
std::string SecondsToDate(uint32_t seconds);

// The attribute words of the two formats, for the bits both have.
uint32_t ToJamAttributes(uint16_t storedAttributes);
uint16_t FromJamAttributes(uint32_t jamAttributes);

// A message as it is written: its header record (fixed header and subfields)
// and its text for the .jdt.
struct EncodedMessage {
  std::string header;
  std::string text;
};

// `m` as message number `number` whose text lies at `textOffset` of the .jdt;
// `now` dates it when `m` has no readable date. A local echomail message, not
// yet sent. Laid out so that tossers that misread some headers scan it out
// whole (see TosserReadable): every kludge but MSGID, REPLY and PID (under 128
// bytes) is an 01h line at the head of the text (they pass over kludge
// subfields), and the subfields' and the text's lengths are numbers they read
// right (those three kludges moved into the text, then the subject and the
// sender's name cut, and the text's last line padded with up to 128 blanks, as
// needed).
EncodedMessage EncodeMessage(const Message& m, uint32_t number, uint32_t textOffset, uint32_t now);

// The message a header and its subfield bytes describe (the text is the
// caller's). Returns "" or why the subfields cannot be read.
std::string DecodeHeaderRecord(const FixedHeader& h, std::string_view subfields, Message& m);

// Takes the 01h kludge lines out of a message's text into its kludges (PATH
// into its path), and the blanks that pad the text's last line off it.
void TakeTextKludges(Message& m);

}  // namespace ftn::jam
