// The sysop's terminal bytes through the key decoder. Whatever came before, a
// control key typed next is still read (Enter ends a line, Ctrl-C is the break)
// and the decoder is waiting on nothing after it; no byte gives more than one
// key beyond its own; every key is one the PC keyboard could give.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "platform/host/terminal/key_decoder.h"

namespace {

using host::KeyDecoder;
using host::PcKey;

void CheckKey(const PcKey& k) {
  if (k.ctrlBreak) {
    FUZZ_CHECK(k.ch == 0 && k.scan == 0, "the break carries no key");
  } else if (k.ch == 0) {
    FUZZ_CHECK(k.scan != 0 && k.scan <= 0x85, "an extended key has a PC scan code");
  } else if (k.ch >= 0x20 && k.ch != 0x7F) {
    FUZZ_CHECK(k.scan == 0, "a typed character has no scan code here");
  } else {
    FUZZ_CHECK(k.ch < 0x20, "DEL is read as Backspace, never as itself");
  }
}

// Feeds `bytes`, then the control byte `control`: the keys it gives must end
// with `expected`, and nothing may be pending afterwards.
void CheckControlAfter(const std::string& bytes, uint8_t control, const PcKey& expected) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c), keys);
  keys.clear();
  d.Feed(control, keys);
  FUZZ_CHECK(!keys.empty() && keys.back() == expected, "a control key after garbage is lost");
  FUZZ_CHECK(keys.size() <= 2, "one byte gives at most the ESC before it and itself");
  FUZZ_CHECK(!d.Pending(), "a control key leaves the decoder waiting");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  KeyDecoder d;
  std::vector<PcKey> keys;
  size_t fed = 0;
  for (char c : bytes) {
    const size_t before = keys.size();
    d.Feed(static_cast<uint8_t>(c), keys);
    ++fed;
    FUZZ_CHECK(keys.size() - before <= 2, "one byte completes at most two keys");
    FUZZ_CHECK(keys.size() <= fed, "more keys than bytes");
  }
  d.Flush(keys);
  FUZZ_CHECK(keys.size() <= fed, "more keys than bytes after the quiet flush");
  FUZZ_CHECK(!d.Pending(), "the quiet flush leaves a sequence waiting");
  for (const PcKey& k : keys) CheckKey(k);

  // After a flush the decoder reads as a fresh one.
  std::vector<PcKey> after;
  for (char c : std::string("\x1b[Aq")) d.Feed(static_cast<uint8_t>(c), after);
  FUZZ_CHECK(after.size() == 2 && after[0] == (PcKey{0, scan::kUp, false}) &&
                 after[1] == (PcKey{'q', 0, false}),
             "the decoder does not start afresh after a flush");

  CheckControlAfter(bytes, '\r', PcKey{13, scan::kEnter, false});
  CheckControlAfter(bytes, 0x03, PcKey{0, 0, true});
  return 0;
}
