// The output pipeline: coded text (colour codes, at-words, "@CLS@", the pause
// mark) and raw text to the caller and the local screen, and the capture file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

extern char LastBackground;   // kNoBackground at program start
constexpr char kNoBackground = '\xFF';
extern uint8_t VisibleCount;
extern const std::string ClearSequence;  // ESC "[2J"
// When set, every byte SendRemote hands to the caller is also appended here:
// the node tool shows the wall by running the door's own display into it.
extern std::string* RemoteRecord;

void SendRemote(std::string_view s);
void WriteRaw(std::string_view s);
void WriteRawLn(std::string_view s);
void EraseChars(uint8_t n);
void LocalWrite(std::string_view p);
void PausePrompt();
void HideCursor();
void ShowCursor();
void PlaceCursor(uint8_t col, uint8_t row);

void ResetOutputState();  // program start: LastBackground none, VisibleCount 0, no record

}  // namespace doorkit
