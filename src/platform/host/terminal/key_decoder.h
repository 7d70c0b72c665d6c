// Decoding what the sysop's terminal sends into PC key codes: the bytes of an
// xterm, VT or Linux console keyboard in, (character, scan code) pairs out, as
// the PC's keyboard BIOS would give them. No terminal library is involved: the
// terminal delivers raw bytes and this decoder alone gives them meaning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charset/utf8_decoder.h"
#include "platform/hw/scan_codes.h"

namespace host {

// One key as the PC's keyboard buffer holds it. An extended key (function,
// cursor, Alt) has ch 0. ctrlBreak marks the sysop's Ctrl-Break instead of a key.
struct PcKey {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool ctrlBreak = false;
  bool operator==(const PcKey&) const = default;
};

// The scan code of a letter's key (either case); 0 for anything else.
uint8_t LetterScan(char c);

class KeyDecoder {
 public:
  // Longest escape sequence kept; a longer one is dropped whole.
  static constexpr int kMaxSequence = 16;

  // Takes the next byte from the terminal and appends the keys it completes.
  void Feed(uint8_t byte, std::vector<PcKey>& out);
  // The terminal has been quiet for a while: an ESC on its own is the ESC key,
  // and any unfinished sequence is dropped.
  void Flush(std::vector<PcKey>& out);
  // Bytes are held waiting for the rest of a sequence.
  bool Pending() const { return state_ != State::Ground; }
  void Reset();

 private:
  enum class State { Ground, Esc, Csi, Ss3, LinuxFn, Utf8, Skip };
  void Ground(uint8_t byte, std::vector<PcKey>& out);
  // One step for each state: what the byte means after what came before it.
  void AfterEsc(uint8_t byte, std::vector<PcKey>& out);
  void InCsi(uint8_t byte, std::vector<PcKey>& out);
  void InSs3(uint8_t byte, std::vector<PcKey>& out);
  void InLinuxFn(uint8_t byte, std::vector<PcKey>& out);
  void InUtf8(uint8_t byte, std::vector<PcKey>& out);
  void InSkip(uint8_t byte, std::vector<PcKey>& out);
  void FinishCsi(uint8_t final, std::vector<PcKey>& out);
  void FinishSs3(uint8_t final, std::vector<PcKey>& out);
  void FinishUtf8(char32_t cp, std::vector<PcKey>& out);
  // Appends a parameter byte; false once the sequence has grown too long.
  bool AddParam(uint8_t byte);

  State state_ = State::Ground;
  std::string params_;   // parameter bytes of a CSI or SS3 sequence
  int length_ = 0;       // bytes of the current sequence, ESC included
  charset::Utf8Decoder utf8_;
};

}  // namespace host
