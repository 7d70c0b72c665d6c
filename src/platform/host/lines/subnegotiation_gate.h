// Stands between a caller's telnet bytes and libtelnet: a subnegotiation is
// held back until its end, and one longer than libtelnet can hold is dropped
// whole up to its IAC SE. (libtelnet gives an overlong one up in the middle and
// reads the rest of it as the caller's typing.) Everything else goes on as it
// came, in order; an IAC goes on only together with the byte after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class SubnegotiationGate {
 public:
  // libtelnet's largest subnegotiation buffer: a doubled IAC counts once.
  static constexpr size_t kLongest = 16384;

  using Pass = void (*)(void* context, const char* data, size_t size);
  // Hands what may go on to `pass`, in order, in one or more pieces.
  void Feed(const char* data, size_t size, Pass pass, void* context);

  // Bytes held now (a subnegotiation not yet ended): bounded by about 2 x kLongest.
  size_t Held() const { return held_.size(); }

 private:
  enum class State : uint8_t { Data, Command, Option, SbOption, SbData, SbIac };
  // The byte after an IAC outside a subnegotiation.
  void Command(uint8_t b, Pass pass, void* context);
  void Hold(uint8_t b);
  void Count(uint8_t b);  // a byte of the subnegotiation's content

  State state_ = State::Data;
  std::string held_;
  size_t length_ = 0;      // content bytes of the subnegotiation so far
  bool dropping_ = false;  // it has grown past kLongest
};

}  // namespace host
