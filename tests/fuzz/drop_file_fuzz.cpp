// A BBS's drop file as the bridge reads it (bbs::ReadDropFile) and stores it in
// the door's drop record. Whatever the bytes: either a caller within the
// door's ranges or one printable line naming a line of the file; the caller
// reads back from the record as stored; LF and CR LF line ends read alike.
//
// Input: the first byte picks the format (and a DORINFOn.DEF's n), the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbs/caller_records.h"
#include "bbs/drop_file.h"
#include "bbs/drop_lines.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr bbs::DropFormat kFormats[] = {bbs::DropFormat::Door32Sys, bbs::DropFormat::DoorSys,
                                        bbs::DropFormat::DorInfo, bbs::DropFormat::ChainTxt};

bool SameResult(const bbs::DropFileResult& a, const bbs::DropFileResult& b) {
  if (a.caller.has_value() != b.caller.has_value()) return false;
  if (!a.caller) return a.line == b.line && a.error == b.error;
  const bbs::CallerInfo &x = *a.caller, &y = *b.caller;
  return x.userName == y.userName && x.location == y.location &&
         x.securityLevel == y.securityLevel && x.secondsLeft == y.secondsLeft &&
         x.ansi == y.ansi && x.line == y.line && x.handle == y.handle && x.rate == y.rate &&
         x.node == y.node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bbs::DropFormat format = kFormats[data[0] % 4];
  const int nodeFromName = data[0] / 4;  // 0..63: DORINFO0.DEF names no node
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const bbs::DropFileResult result = bbs::ReadDropFile(format, bytes, nodeFromName);
  if (!result.caller) {
    FUZZ_CHECK(!result.error.empty(), "a refused file says why");
    FUZZ_CHECK(result.line >= 0 && result.line <= 36, "the line at fault is one the format has");
    FUZZ_CHECK(result.error.size() <= 200, "the error line is bounded");
    for (char c : result.error) {
      const auto u = static_cast<unsigned char>(c);
      FUZZ_CHECK(u >= 0x20 && u != 0x7F, "the error line holds a control character");
    }
  } else {
    const bbs::CallerInfo& c = *result.caller;
    FUZZ_CHECK(c.node >= 1 && c.node <= 255, "the node is one the door runs");
    FUZZ_CHECK(c.securityLevel >= 0 && c.securityLevel <= 255, "the security level fits its byte");
    const bool handed = c.line == bbs::CallerLine::Serial || c.line == bbs::CallerLine::Telnet;
    FUZZ_CHECK(!handed || (c.handle >= 0 && c.handle <= 65535), "a handle is a descriptor");
    FUZZ_CHECK(handed == !bbs::ImpliedLineSetting(c).empty(), "only a handle implies a line");

    doorkit::DropFile drop;
    bbs::StoreCaller(c, drop);
    namespace f = doorkit::drop;
    FUZZ_CHECK(drop.GetString(f::UserName) == c.userName.substr(0, f::UserName.maxLen),
               "the name reads back, cut to its field");
    FUZZ_CHECK(drop.GetString(f::UserInfo) == c.location.substr(0, f::UserInfo.maxLen),
               "the location reads back, cut to its field");
    FUZZ_CHECK(drop.GetByte(f::SecurityLevel) == c.securityLevel, "the security level reads back");
    FUZZ_CHECK(drop.GetLong(f::TimeLeftSecs) == c.secondsLeft, "the time left reads back");
    FUZZ_CHECK(drop.GetString(f::EmulationCode) == (c.ansi ? "ANS" : "ASC"), "the emulation");
    FUZZ_CHECK(drop.GetBool(f::LocalOnly) == (c.line == bbs::CallerLine::Local), "local or remote");
  }

  // A file written with LF alone reads as the same file written with CR LF.
  if (bytes.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char ch : bytes) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    if (crlf.size() <= bbs::kMaxDropFileBytes || bytes.size() > bbs::kMaxDropFileBytes)
      FUZZ_CHECK(SameResult(result, bbs::ReadDropFile(format, crlf, nodeFromName)),
                 "CR LF and LF line ends read alike");
  }
  return 0;
}
