// The sysop's chat: both sides type into one shared line, each side in its
// own colour, with a word wrap at 80 columns.
#include "doorkit/chat.h"

#include <cstdint>

#include "doorkit/colour_codes.h"
#include "doorkit/globals.h"
#include "doorkit/get_key.h"
#include "doorkit/line_input.h"
#include "doorkit/output.h"
#include "doorkit/startup.h"
#include "doorkit/status_line.h"
#include "doorkit/text_helpers.h"
#include "platform/bios.h"

namespace doorkit {

namespace {

constexpr size_t kLineWidth = 80;
constexpr uint8_t kBackspace = 8, kTab = 9, kCarriageReturn = 13, kCancel = 24;
constexpr const char* kSysopColour = "@X02";
constexpr const char* kCallerColour = "@X05";

}  // namespace

bool WrapChatLine(std::string& line) {
  if (line.size() < kLineWidth) return false;
  if (line.size() > kLineWidth) {
    // A TAB filled the row to column 80 with blanks: what follows starts the
    // next row, where the terminal's own wrap puts the key's echo.
    line.erase(0, kLineWidth);
    return false;
  }
  const size_t lastSpace = line.rfind(' ');
  if (line.back() == ' ' || lastSpace == std::string::npos) {
    line.clear();
    return false;
  }
  // Take the unfinished word (after the last space) off this row, the space too;
  // the key just appended has not been echoed yet.
  const size_t p = lastSpace + 1;  // counted from 1
  for (size_t j = p; j < kLineWidth; ++j) WriteRaw("\b \b");
  line.erase(0, p);
  return true;
}

void SysopChat() {
  if (!ChatActive) {
    WriteCoded("\r\n\nEnding Chat.\r\n");
    return;
  }
  WriteCoded("\r\n\nThis is Sysop, How can I help you?\r\n");
  DropFileRecord.SetBool(drop::SysopChatted, true);
  DropFileRecord.SetBool(drop::ChatRequested, false);
  bool sysopSide = true;
  if (!DropFileRecord.GetString(drop::UserName).empty() && StatusBarOn()) UpdateStatusLine(1);
  // Looked at each time: Alt-A may switch the emulation during the chat.
  auto ansi = [] { return Emulation == "ANS"; };
  if (ansi()) WriteCoded(kSysopColour);

  std::string line;
  do {
    // A chat is activity enough: the idle limit never ends it.
    ActivityTicks = platform::TickCount();
    const uint8_t key = GetKey();
    if (KeyFromLocal && !sysopSide) {
      if (ansi()) WriteCoded(kSysopColour);
      sysopSide = true;
    }
    if (!KeyFromLocal && sysopSide) {
      if (ansi()) WriteCoded(kCallerColour);
      sysopSide = false;
    }
    if (EditKey(key) == kBackspace) {
      EraseChars(1);
      if (!line.empty()) line.pop_back();
    } else if (key == kTab) {
      if (line.size() < kLineWidth - 1) {
        const size_t n = 8 - line.size() % 8;
        for (size_t i = 0; i < n; ++i) WriteRaw(" ");
        line.append(n, ' ');
      }
    } else if (key == kCarriageReturn) {
      WriteRawLn("");
      if (UpStr(line) == "EXIT") {
        ChatActive = false;
        WriteCoded("\r\n\n@X07Ending Chat.\r\n");
      }
      line.clear();
    } else if (key >= 32) {
      line.push_back(static_cast<char>(key));
      if (WrapChatLine(line))
        WriteRaw("\r\n" + line);
      else
        WriteRaw(std::string(1, static_cast<char>(key)));
    } else if (key == kCancel) {
      EraseChars(static_cast<uint8_t>(line.size()));
      line.clear();
    }
  } while (ChatActive);
}

}  // namespace doorkit
