// UTF-8 read one byte at a time, as it comes from a terminal: the sysop's keys
// and a UTF-8 caller's typing.
#pragma once

#include <cstdint>

namespace charset {

class Utf8Decoder {
 public:
  // Takes the next byte; true with `cp` set when it completes a character (an
  // ASCII byte is one on its own). A broken sequence, an over-long form, a
  // surrogate or a value past U+10FFFF is dropped; a byte that breaks a
  // sequence off is read anew, so a key typed after it is not lost.
  bool Feed(uint8_t byte, char32_t& cp);
  // Bytes of an unfinished character are held.
  bool Pending() const { return need_ > 0; }
  void Reset() { need_ = 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;    // continuation bytes still to come
  int length_ = 0;  // bytes of the whole character
};

}  // namespace charset
