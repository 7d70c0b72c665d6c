// One line from either side through GetKey, echoed as raw text.
#include "doorkit/line_input.h"

#include "doorkit/globals.h"
#include "doorkit/get_key.h"
#include "doorkit/output.h"

namespace doorkit {

namespace {
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kCancel = 24;  // Ctrl-X: the whole line
constexpr uint8_t kCallerDelete = 127;
}  // namespace

uint8_t EditKey(uint8_t key) {
  // Most Linux and Windows telnet clients send DEL for the Backspace key.
  return key == kCallerDelete && !KeyFromLocal ? kBackspace : key;
}

void EditLine(std::string& line, uint8_t key, uint8_t maxLen) {
  if (key == kBackspace) {
    if (!line.empty()) {
      line.pop_back();
      WriteRaw("\b \b");
    }
  } else if (key >= 32) {
    if (line.size() < maxLen) {
      line.push_back(static_cast<char>(key));
      WriteRaw(std::string_view(&line.back(), 1));
    }
  } else if (key == kCancel) {
    EraseChars(static_cast<uint8_t>(line.size()));
    line.clear();
  }
}

std::string LineInput(uint8_t maxLen) {
  std::string line;
  // The line is edited in place, in room taken once: a key costs no copy of
  // the line and no allocation.
  line.reserve(maxLen);
  for (;;) {
    const uint8_t key = GetKey();
    if (key == kCarriageReturn) {
      WriteRawLn("");
      break;
    }
    if (key != 0) EditLine(line, EditKey(key), maxLen);
    // A chat or a macro during that poll ends the input with what was typed.
    if (SysopInterrupt) break;
  }
  return line;
}

}  // namespace doorkit
