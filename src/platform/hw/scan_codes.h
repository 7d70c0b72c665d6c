// Scan codes of the PC keyboard as its BIOS puts them in the keyboard buffer,
// shared by the sysop's terminal (which makes them) and the door kit's hot keys
// (which act on them). An extended key reads character 0 and then its scan code.
#pragma once

#include <cstdint>

namespace scan {

constexpr uint8_t kEsc = 1;
constexpr uint8_t kCtrlAt = 3;     // Ctrl-@ reads as the extended key 3
constexpr uint8_t kBackspace = 14;
constexpr uint8_t kTab = 15;
constexpr uint8_t kEnter = 28;
constexpr uint8_t kF1 = 59;        // F1..F10: 59..68
constexpr uint8_t kF10 = 68;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
constexpr uint8_t kShiftF1 = 84;   // Shift-F1..F10: 84..93
constexpr uint8_t kShiftF10 = 93;
constexpr uint8_t kCtrlF1 = 94;    // Ctrl-F1..F10: 94..103
constexpr uint8_t kCtrlF10 = 103;
constexpr uint8_t kAltF1 = 104;    // Alt-F1..F10: 104..113
constexpr uint8_t kAlt1 = 120;     // Alt-1..Alt-9, Alt-0: 120..129

// The keys of the letters A..Z; Alt with a letter reads as that key's code.
constexpr uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
constexpr uint8_t Letter(char upper) { return kLetters[upper - 'A']; }
constexpr uint8_t kAltA = Letter('A');
constexpr uint8_t kAltC = Letter('C');
constexpr uint8_t kAltF = Letter('F');
constexpr uint8_t kAltH = Letter('H');
constexpr uint8_t kAltQ = Letter('Q');
constexpr uint8_t kAltS = Letter('S');
constexpr uint8_t kAltX = Letter('X');

}  // namespace scan
