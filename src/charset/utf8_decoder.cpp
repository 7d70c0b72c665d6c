#include "charset/utf8_decoder.h"

namespace charset {
namespace {

// The smallest value each length may carry; anything less is an over-long form.
constexpr char32_t kShortest[5] = {0, 0, 0x80, 0x800, 0x10000};

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool Utf8Decoder::Feed(uint8_t byte, char32_t& cp) {
  if (need_ > 0) {
    if (IsContinuation(byte)) {
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--need_ > 0) return false;
      if (code_ < kShortest[length_] || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF)) {
        return false;
      }
      cp = code_;
      return true;
    }
    need_ = 0;  // broken off: the character is dropped, this byte stands on its own
  }
  if (byte < 0x80) {
    cp = byte;
    return true;
  }
  // C0 and C1 could only start over-long forms, F5..FF nothing at all; a stray
  // continuation byte belongs to no character.
  if (byte >= 0xC2 && byte <= 0xF4) {
    length_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    need_ = length_ - 1;
    code_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
  }
  return false;
}

}  // namespace charset
