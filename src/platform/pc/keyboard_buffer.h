// The keyboard buffer of the emulated PC: (character, scan code) pairs that the
// sysop's keys (or a test) put in and the keyboard service reads, an extended
// key as 0 and then its scan code, as the BIOS gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class KeyboardBuffer {
 public:
  // A key more than the buffer holds is dropped.
  void Push(uint8_t ch, uint8_t scan = 0);
  void PushExtended(uint8_t scan) { Push(0, scan); }
  void PushText(const std::string& text);
  bool Waiting() const { return !keys_.empty() || pendingScan_ >= 0; }
  // The character; an extended key reads 0, then its scan code. 0 when empty.
  uint8_t ReadByte();

  uint32_t pollsSinceHostLook = 0;  // the keyboard service looks at the host every 16th poll

 private:
  static constexpr size_t kMaxPending = 4096;
  struct Key {
    uint8_t ch, scan;
  };
  std::vector<Key> keys_;
  size_t head_ = 0;
  int pendingScan_ = -1;
};

}  // namespace platform
