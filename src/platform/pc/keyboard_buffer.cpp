#include "platform/pc/keyboard_buffer.h"

namespace platform {

void KeyboardBuffer::Push(uint8_t ch, uint8_t scan) {
  if (keys_.size() - head_ >= kMaxPending) return;
  keys_.push_back(Key{ch, scan});
}

void KeyboardBuffer::PushText(const std::string& text) {
  for (char c : text) Push(static_cast<uint8_t>(c), 0);
}

uint8_t KeyboardBuffer::ReadByte() {
  if (pendingScan_ >= 0) {
    const uint8_t scan = static_cast<uint8_t>(pendingScan_);
    pendingScan_ = -1;
    return scan;
  }
  if (head_ >= keys_.size()) return 0;
  const Key k = keys_[head_++];
  if (head_ == keys_.size()) {
    keys_.clear();
    head_ = 0;
  } else if (head_ >= kMaxPending) {  // never emptied: drop the read part
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  if (k.ch == 0) pendingScan_ = k.scan;
  return k.ch;
}

}  // namespace platform
