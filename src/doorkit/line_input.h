// One line of text from whoever types, echoed to both sides.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

std::string LineInput(uint8_t maxLen);
// What an editing key does to the line, with its echo to both sides.
void EditLine(std::string& line, uint8_t key, uint8_t maxLen);
// The editing key that the key GetKey just read stands for: DEL from the caller
// is Backspace; every other key is itself.
uint8_t EditKey(uint8_t key);

}  // namespace doorkit
